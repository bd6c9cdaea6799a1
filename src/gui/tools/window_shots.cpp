// veldiag-gui-shots OUTDIR: renders each window of veldiag-gui to PNG files in OUTDIR, on a sample
// machine it writes first (a Wine-prefix-shaped machine with the sample's damage planted: a
// corrupt font, a second installation, damaged tables). Run it where a display exists, or under
// xvfb-run (scripts/screenshots.sh), so a new user sees the windows on a machine with no screen.
//
// The shots: the start-up notice, the installation picker, the main window's four tabs after a
// check of the damaged tables, and the upload form.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "courses/marked_text.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "gui/main_window.h"
#include "gui/startup_windows.h"
#include "gui/upload_form.h"
#include "platform/posix/posix_env.h"
#include "sample/prefix_sample.h"
#include "startup/start_sequence.h"
#include "upload/upload_sequence.h"

namespace {

namespace fs = std::filesystem;
using namespace veldiag;

bool save(QWidget& widget, const fs::path& folder, const char* name) {
  const fs::path file = folder / name;
  if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) {
    std::fprintf(stderr, "veldiag-gui-shots: cannot write %s\n", file.c_str());
    return false;
  }
  std::printf("%s\n", file.c_str());
  return true;
}

// Runs the event loop until done() holds or the time is up; false on time-out.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Shoots the modal window that opens while open() runs, then closes it.
bool shootModal(const std::function<void()>& open, const fs::path& folder, const char* name) {
  bool saved = false;
  QTimer::singleShot(300, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    saved = save(*modal, folder, name);
    modal->close();
  });
  open();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veldiag-gui-shots OUTDIR\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path machine = out / "machine";
  const Settings settings = platform::loadRunSettings();
  {
    // The sample machine is written through this machine's Env; the windows below see it through
    // an Env of their own, made once it exists (an Env reads the drive map when it is made).
    const std::unique_ptr<platform::Env> host = platform::makeSystemEnv(settings);
    (void)host->removeTree(machine);
    (void)host->createFolders(out);
    sample::PrefixSampleOptions options;
    options.prefixFolder = machine;
    options.installation.rows = 2000;
    options.installation.plantDamage = true;
    options.installation.cipherKey = courses::courseCipherKey(settings);
    options.damage = true;
    if (auto written = sample::writePrefixSample(*host, options); !written.isOk()) {
      std::fprintf(stderr, "veldiag-gui-shots: %s\n", written.status().message().c_str());
      return 2;
    }
  }
  setenv("WINEPREFIX", machine.c_str(), 1);
  const std::unique_ptr<platform::Env> env = platform::makeSystemEnv(settings);

  QApplication app(argc, argv);
  bool ok = true;

  gui::OpeningNotice notice(*env);
  gui::centerForm(notice);
  notice.show();
  notice.notify("Checking System Files . . .");
  waitFor([&] { return notice.isVisible(); }, 2000);
  QApplication::processEvents();
  ok = save(notice, out, "startup-notice.png") && ok;

  const startup::Discovery found = startup::discoverInstallFolders(*env, "");
  gui::FolderPicker picker;
  ok = shootModal([&] { picker.showFoldaPicka(found.candidates); }, out, "picker.png") && ok;
  notice.close();

  const fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", *env);
  fileaccess::AccessState access(installation);
  const environment::ProbeFacts facts = environment::probeEnvironment(installation, access);

  gui::MainWindow window;
  window.showProbed(installation, facts);
  window.resize(820, 560);
  window.show();
  waitFor([&] { return window.isVisible(); }, 2000);

  auto* tabs = window.findChild<QTabWidget*>("C1Tab1");
  auto* check = window.findChild<QPushButton*>("cmdTry");
  if (!tabs || !check) {
    std::fprintf(stderr, "veldiag-gui-shots: the main window lacks C1Tab1 or cmdTry\n");
    return 2;
  }
  tabs->setCurrentIndex(2);
  check->click();
  if (!waitFor([&] { return check->text() == "Check Databases"; }, 120000)) {
    std::fprintf(stderr, "veldiag-gui-shots: the check did not end within two minutes\n");
    return 2;
  }
  // Flagged tabs in their red phase: the blink is stopped there for the shots.
  if (auto* blink = window.findChild<QTimer*>("tmrBlink")) {
    blink->stop();
    for (int tick = 0; tick < 2 && blink->property("Tag").toString() != "OFF"; ++tick) {
      window.blinkTick();
    }
  }
  const char* tabShots[] = {"main-general.png", "main-folders.png", "main-databases.png",
                            "main-system-files.png"};
  for (int tab = 0; tab < 4; ++tab) {
    tabs->setCurrentIndex(tab);
    QApplication::processEvents();
    ok = save(window, out, tabShots[tab]) && ok;
  }

  gui::UploadFormSetup setup;
  setup.endpoints = upload::uploadEndpointsFrom(installation.settings);
  setup.packagePath = machine / "drive_c" / "Quenvale" / "DiagnosticInfo" / "DiagnosticInfo.zip";
  setup.openPackageFolder = [] {};
  setup.env = env.get();
  gui::UploadForm form(setup, &window);
  ok = shootModal([&] { form.showTransferForm(); }, out, "upload-form.png") && ok;

  window.close();
  (void)env->removeTree(machine);
  return ok ? 0 : 2;
}
