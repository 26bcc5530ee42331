#pragma once
// Every message box and file dialog the windows open goes through one of
// these calls, so that tests can answer them without a dialog on screen.
#include <QString>
#include <QStringList>
#include <functional>

class QMessageBox;
class QWidget;

namespace tonecap {

struct Dialogs {
  // Information box with one OK button and no owner window; the windows
  // stay usable while it is open. Returns when it is closed.
  std::function<void(const QString& title, const QString& text)> information;
  // Warning box with one OK button, modal to the whole application. Returns
  // when it is closed.
  std::function<void(const QString& title, const QString& text)> warning;
  // Single existing file, modal to `parent`; the path with "/" separators,
  // or an empty string when cancelled. `filters` are "Name (patterns)" texts.
  std::function<QString(QWidget* parent, const QStringList& filters)> openFile;
  // Folder chooser, modal to `parent`; the folder's path, or an empty string
  // when cancelled. With `includeSubfolders` given, the dialog has an
  // "Include sub-folders" box that starts as it says and writes it back.
  std::function<QString(QWidget* parent, bool* includeSubfolders)> openFolder;

  // The real dialogs.
  static Dialogs system();
};

// The file dialog's filters, in order: the music logs (VGM, S98, GYM), then
// every file.
QStringList vgmFileFilters();

// The warning box as `Dialogs::system().warning` shows it (for inspection).
QMessageBox* makeWarningBox(const QString& title, const QString& text);

}  // namespace tonecap
