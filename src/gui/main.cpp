// veldiag-gui: the window over the VelDiag core. Creates the diagnostic window hidden, shows the
// start-up notice, finds (and when several, lets the user pick) the installation, probes it and
// shows the window, whose first activation closes the notice.
#include <QApplication>
#include <filesystem>
#include <memory>

#include "gui/main_window.h"
#include "gui/start_up.h"
#include "gui/startup_windows.h"
#include "gui/upload_form.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  using namespace veldiag;
  QApplication app(argc, argv);
  // The title of the upload form's closing messages. Only the name is set: a display name would be
  // appended to every window's title on X11, and the windows' captions are the product's own.
  QApplication::setApplicationName("VelDiag");

  // The settings are read once for the whole run; the one Env made from them is how the start
  // sequence, the windows and the check's worker thread reach the machine.
  const std::unique_ptr<platform::Env> env = platform::makeSystemEnv(platform::loadRunSettings());

  gui::MainWindow window;
  gui::OpeningNotice notice(*env);
  notice.show();
  QCoreApplication::processEvents();

  gui::FolderPicker picker;
  gui::StartWindows windows;
  windows.notify = [&notice](std::string_view text) { notice.notify(text); };
  windows.pick = [&picker](const std::vector<std::string>& paths) {
    return picker.showFoldaPicka(paths);
  };
  windows.askForInstallation = [&notice] { return notice.askForInstallation(); };
  std::optional<gui::StartedInstallation> started = gui::runStartSequence(*env, windows);
  // The user closed the notice instead of choosing an installation.
  if (!started) return 0;

  window.showProbed(started->installation, started->facts);
  // The package's folder opens through the window's launcher, as its folder buttons do: one
  // file manager starting at a time.
  window.setTransferFormOpener([&](const std::filesystem::path& zipPath) {
    gui::UploadForm form(gui::uploadFormSetup(started->installation, zipPath,
                                              [&window](const std::filesystem::path& folder) {
                                                (void)window.openHostFolder(folder);
                                              }),
                         &window);
    form.showTransferForm();
  });
  QObject::connect(&window, &gui::MainWindow::firstActivated, &notice, &QWidget::close);
  window.show();
  return QApplication::exec();
}
