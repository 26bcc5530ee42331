// tonecap: the desktop program. Every argument names a file or folder to
// process at start; arguments that name nothing are dropped silently.
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <string>
#include <vector>

#include "batch/app_state.hpp"
#include "ui/preferences_store.hpp"
#include "ui/win.hpp"
#include "ui/win_options.hpp"

int main(int argc, char** argv) {
  // The paths, taken before QApplication removes the options it knows
  // (-platform, -style, ...) from argv. They are UTF-8 bytes and stay as given.
  const std::vector<std::string> args(argv + 1, argv + argc);

  QApplication application(argc, argv);
  tonecap::AppState app;
  QCoreApplication::setOrganizationName(QString::fromStdString(app.name));
  QCoreApplication::setApplicationName(QString::fromStdString(app.name));
  QGuiApplication::setDesktopFileName(QStringLiteral("tonecap"));
  // The preferences of the last start (the user's configuration folder,
  // Tonecap/Tonecap.conf); a first start keeps the built-in defaults.
  QSettings store;
  tonecap::loadPreferences(store, app.settings, app.outputFolder);
  const std::vector<std::string> inputs = tonecap::selectInputs(args);

  tonecap::Win win(app);
  win.winOptions->setStore(&store);
  // The user's text dialects: templates in the configuration folder, beside
  // Tonecap.conf (~/.config/Tonecap/dialects).
  win.loadDialects(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
                   "/Tonecap/dialects");
  win.show();
  win.raise();
  win.activateWindow();
  win.setWindowTitle(QString::fromStdString(app.name));
  win.openMidiInputs();

  // The window is on screen while the command-line inputs are processed: let
  // it map and paint once (no user input yet) before the run holds the thread.
  if (!inputs.empty()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    win.openPaths(inputs);
  }

  QApplication::exec();
  return 0;
}
