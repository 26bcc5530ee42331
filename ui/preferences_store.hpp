#pragma once
// The preferences kept between starts, in a QSettings store:
//
//   key                    value
//   formats/VGI .. BTI     bool, one per output format, by its box's label
//   formats/DMPVersion     7 or 11
//   comparison/extended    bool
//   chips/YM2612 .. YM2151 bool, one per chip choice
//   chips/dual             bool, the second chip of a pair
//   input/subfolders       bool, folders are searched with their sub-folders
//   output/folder          text, empty = beside the sources
//
// A key that is missing keeps the built-in default, so a first start looks
// like every start did before preferences were kept.
#include <string>

#include "batch/settings.hpp"

class QSettings;

namespace tonecap {

// `outputFolder`: where the dump writes; empty = beside each source.
void loadPreferences(const QSettings& store, Settings& settings, std::string& outputFolder);
void savePreferences(QSettings& store, const Settings& settings, const std::string& outputFolder);

}  // namespace tonecap
