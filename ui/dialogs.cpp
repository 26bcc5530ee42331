#include "ui/dialogs.hpp"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <memory>

#include "presets/reader.hpp"

namespace tonecap {
namespace {

void showOwnerless(QMessageBox::Icon icon, const QString& title, const QString& text) {
  // Shown without owner and not modal; a local loop waits for it to close.
  auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok);
  box->setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(box.get(), &QDialog::finished, &loop, &QEventLoop::quit);
  box->show();
  loop.exec();
}

QString runOpenFile(QWidget* parent, const QStringList& filters) {
  QFileDialog dialog(parent, QStringLiteral("Open File"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList shown;
  for (const QString& f : filters) shown << withMatchPatterns(f);
  dialog.setNameFilters(shown);
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString runOpenFolder(QWidget* parent, bool* includeSubfolders) {
  QFileDialog dialog(parent, QStringLiteral("Open Folder"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setWindowModality(Qt::WindowModal);
  QCheckBox* subfolders = nullptr;
  // The dialog Qt draws itself lays out on a grid: the box takes a row below.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && includeSubfolders) {
    subfolders = new QCheckBox(QStringLiteral("Include sub-folders"), &dialog);
    subfolders->setChecked(*includeSubfolders);
    grid->addWidget(subfolders, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  if (subfolders) *includeSubfolders = subfolders->isChecked();
  return dialog.selectedFiles().constFirst();
}

}  // namespace

// The file dialog takes the patterns from the last parenthesised part of a
// filter and splits them at spaces, so "VGM Files (*.vgm, *.vgz)" would
// look for names ending in ".vgm,". Each filter is handed over with a
// second, space-separated pattern list appended, and the dialog is told to
// hide that part: it shows the text as given and matches the patterns.
QString withMatchPatterns(const QString& filter) {
  static const QRegularExpression parts(QStringLiteral(R"(\(([^()]*)\)\s*$)"));
  QRegularExpressionMatch m = parts.match(filter);
  if (!m.hasMatch()) return filter;
  QStringList patterns = m.captured(1).split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
  // S98, GYM and pack names are taken in any letter case: "*.[sS]98".
  static const QStringList anyLetterCase = {QStringLiteral("*.s98"), QStringLiteral("*.gym"), QStringLiteral("*.zip"),
                                            QStringLiteral("*.7z"),  QStringLiteral("*.tar"), QStringLiteral("*.tar.gz")};
  for (QString& p : patterns) {
    // The instrument files' extensions too: the reader table takes any case.
    const bool instrument = p.startsWith(QStringLiteral("*.")) &&
                            inputFormatByName(QStringLiteral("x%1").arg(p.mid(1)).toStdString()) != nullptr;
    if (!anyLetterCase.contains(p) && !instrument) continue;
    QString anyCase = QStringLiteral("*.");
    for (const QChar c : p.mid(2)) {
      if (c.isLetter())
        anyCase += QLatin1Char('[') + c + c.toUpper() + QLatin1Char(']');
      else
        anyCase += c;
    }
    p = anyCase;
  }
  return filter + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QStringList vgmFileFilters() {
  QStringList instruments;
  for (const InputFormat& f : inputFormats())
    for (std::string_view ext : f.extensions) instruments << QStringLiteral("*") + QString::fromUtf8(ext.data(), ext.size());
  return {QStringLiteral("VGM, S98 and GYM Files and packs of them (*.vgm, *.vgz, *.s98, *.gym, *.zip, *.7z, *.tar, "
                        "*.tar.gz)"),
          QStringLiteral("Instrument files and banks (") + instruments.join(QStringLiteral(", ")) + QLatin1Char(')'),
          QStringLiteral("All files (*)")};
}

QMessageBox* makeWarningBox(const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

Dialogs Dialogs::system() {
  Dialogs d;
  d.information = [](const QString& title, const QString& text) {
    showOwnerless(QMessageBox::Information, title, text);
  };
  d.warning = [](const QString& title, const QString& text) {
    std::unique_ptr<QMessageBox> box(makeWarningBox(title, text));
    box->exec();
  };
  d.openFile = runOpenFile;
  d.openFolder = runOpenFolder;
  return d;
}

}  // namespace tonecap
