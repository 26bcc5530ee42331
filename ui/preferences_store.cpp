/*
 * Copies the user's settings between a QSettings store and the program's Settings, with the output
 * folder as a separate string. Loading and saving build the format and chip keys through the same
 * two helpers, so a flag is read back under the name it was written with. Loading overwrites the
 * caller's values in place.
 */
#include "ui/preferences_store.hpp"

#include <QSettings>

#include "presets/format.hpp"

namespace tonecap {
namespace {

// The value passed in is also the fallback, so it must already hold its default: a missing key
// leaves it unchanged.
void load(const QSettings& store, const QString& key, bool& value) { value = store.value(key, value).toBool(); }

// "chips/YM2612", ... by the chip's name.
QString chipKey(ChipType c) {
  const std::string_view name = chipName(c);
  return QStringLiteral("chips/") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// "formats/VGI", ... by the format's Preferences label.
QString formatKey(Format f) {
  const std::string_view label = formatSpec(f).label;
  return QStringLiteral("formats/") + QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

}  // namespace

void loadPreferences(const QSettings& store, Settings& s, std::string& outputFolder) {
  for (unsigned f = 0; f < FormatCount; ++f) load(store, formatKey(Format(f)), s.formatFlags[f]);
  // Only 7 or 11 can result: a stored 9, or text that is no number (read as 0), gives 7, and 12
  // gives 11.
  s.dmpVersion = store.value("formats/DMPVersion", s.dmpVersion).toUInt() >= 11 ? 11 : 7;
  load(store, QStringLiteral("comparison/extended"), s.extendedComparison);
  for (ChipType c : kChoices) {
    // Seeded with the present choice, so that a missing key puts the same choice back.
    bool on = s.chips.chosen(c);
    load(store, chipKey(c), on);
    s.chips.set(c, on);
  }
  load(store, QStringLiteral("chips/dual"), s.chips.dual);
  load(store, QStringLiteral("input/subfolders"), s.includeSubfolders);
  outputFolder = store.value("output/folder", QString::fromStdString(outputFolder)).toString().toStdString();
}

void savePreferences(QSettings& store, const Settings& s, const std::string& outputFolder) {
  for (unsigned f = 0; f < FormatCount; ++f) store.setValue(formatKey(Format(f)), s.formatFlags[f]);
  store.setValue("formats/DMPVersion", s.dmpVersion);
  store.setValue("comparison/extended", s.extendedComparison);
  for (ChipType c : kChoices) store.setValue(chipKey(c), s.chips.chosen(c));
  store.setValue("chips/dual", s.chips.dual);
  store.setValue("input/subfolders", s.includeSubfolders);
  store.setValue("output/folder", QString::fromStdString(outputFolder));
  store.sync();
}

}  // namespace tonecap
