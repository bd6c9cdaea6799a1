// The window's start sequence over sample machines shaped as Wine prefixes (the Env made from
// the prefix as the program makes it from WINEPREFIX), driven through the real notice and picker:
// one installation is probed without asking, two bring the picker, none the notice's question.
// Then the package folder opener with a stand-in file manager on PATH.
#include "gui/start_up.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "courses/marked_text.h"
#include "gui/startup_windows.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/prefix_sample.h"

namespace veldiag::gui {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;
using Strings = std::vector<std::string>;

const Strings kProbeNotices = {"Please wait . . .", "Preparing databases . . .",
                               "Checking Quenvale Font . . .", "Checking System Files . . .",
                               "Gathering Information . . ."};

// A sample machine in a folder of its own, its Env made from it as from WINEPREFIX; the
// desktops outside the prefix are an empty folder of the machine's.
class Machine {
 public:
  explicit Machine(bool damage) {
    sample::PrefixSampleOptions options;
    options.prefixFolder = m_tree / "prefix";
    options.installation.rows = 20;
    options.installation.seed = 5;
    options.installation.courseCount = 1;
    options.installation.today = std::chrono::year(2026) / 12 / 12;
    options.installation.cipherKey =
        courses::courseCipherKey(platform::testing::systemEnv().settings());
    options.damage = damage;
    Result<sample::PrefixSampleReport> written =
        sample::writePrefixSample(platform::testing::systemEnv(), options);
    m_written = written.isOk();
    if (!m_written) qWarning("%s", written.status().toString().c_str());
  }
  bool written() const { return m_written; }
  fs::path driveC() const { return m_tree.path() / "prefix" / "drive_c"; }

  // Makes the machine's Env as the program makes it; changes to the tree come before.
  void start() {
    m_prefix = std::make_unique<ScopedEnv>("WINEPREFIX", (m_tree.path() / "prefix").string());
    m_desktop = std::make_unique<ScopedEnv>("XDG_DESKTOP_DIR", m_tree.folder("Desktop").string());
    m_env = platform::makeSystemEnv(platform::loadRunSettings());
  }
  // REQUIRES: start().
  platform::Env& env() { return *m_env; }

 private:
  platform::testing::TestFolder m_tree{platform::testing::TestFolder::Backing::kMemory};
  bool m_written = false;
  std::unique_ptr<ScopedEnv> m_prefix, m_desktop;
  std::unique_ptr<platform::Env> m_env;
};

// The real windows behind the sequence's hooks, with what each was asked.
struct Windows {
  explicit Windows(platform::Env& env) : notice(env) {}

  OpeningNotice notice;
  FolderPicker picker;
  Strings shown;  // the notice's label after each notice
  std::optional<Strings> offered;
  int asked = 0;
  // What the picker's user does once it is shown (the default: Next at once).
  std::function<void()> pickerUser;
  // The folder the question's folder chooser answers (a host path).
  QString chooserAnswer;

  StartWindows hooks() {
    StartWindows w;
    w.notify = [this](std::string_view text) {
      notice.notify(text);
      shown.push_back(notice.findChild<QLabel*>("Label1")->text().toStdString());
    };
    w.pick = [this](const Strings& paths) {
      offered = paths;
      QTimer::singleShot(0, &picker, [this] {
        if (pickerUser) {
          pickerUser();
        } else {
          QTest::mouseClick(picker.findChild<QPushButton*>("cmdNext"), Qt::LeftButton);
        }
      });
      QTimer::singleShot(60000, &picker, [this] { picker.close(); });  // never hang
      return picker.showFoldaPicka(paths);
    };
    w.askForInstallation = [this] {
      ++asked;
      notice.setFolderChooser([this](QWidget*) { return chooserAnswer; });
      QTimer::singleShot(0, &notice, [this] {
        QTest::mouseClick(notice.findChild<QPushButton*>("cmdChooseFolder"), Qt::LeftButton);
      });
      QTimer::singleShot(60000, &notice, [this] { notice.close(); });  // never hang
      return notice.askForInstallation();
    };
    notice.show();
    return w;
  }
};

}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void oneInstallationIsProbedWithoutAsking();
  void twoInstallationsBringThePicker();
  void noInstallationBringsTheQuestion();
  void closingTheQuestionEndsTheStart();
  void packageFolderOpensInTheFileManager();
};

void StartUpTest::oneInstallationIsProbedWithoutAsking() {
  Machine machine(false);
  QVERIFY(machine.written());
  machine.start();
  Windows windows(machine.env());
  std::optional<StartedInstallation> started = runStartSequence(machine.env(), windows.hooks());
  QVERIFY(started);
  QCOMPARE(started->installation.appPath, std::string("C:\\Quenvale"));
  QCOMPARE(started->installation.databasesPath, std::string("C:\\Quenvale\\Databases"));
  QCOMPARE(started->facts.programLocation, std::string("C:\\Quenvale"));
  QCOMPARE(windows.shown, kProbeNotices);
  QVERIFY(!windows.offered);
  QCOMPARE(windows.asked, 0);
}

void StartUpTest::twoInstallationsBringThePicker() {
  Machine machine(true);
  QVERIFY(machine.written());
  machine.start();
  Windows windows(machine.env());
  windows.pickerUser = [&windows] {
    auto* list = windows.picker.findChild<QListWidget*>("lstPaths");
    // A double-click as the system delivers it: press, release, double-click, release.
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second);
  };
  std::optional<StartedInstallation> started = runStartSequence(machine.env(), windows.hooks());
  QCOMPARE(windows.offered,
           std::optional<Strings>({"C:\\Quenvale", "C:\\Program Files\\Quenvale"}));
  QVERIFY(started);
  QCOMPARE(started->installation.appPath, std::string("C:\\Program Files\\Quenvale"));
  QCOMPARE(started->facts.programLocation, std::string("C:\\Program Files\\Quenvale"));
  QCOMPARE(windows.shown, kProbeNotices);
  QCOMPARE(windows.asked, 0);
}

void StartUpTest::noInstallationBringsTheQuestion() {
  Machine machine(false);
  QVERIFY(machine.written());
  // The installation moved where the finder does not look, its shortcut gone.
  fs::rename(machine.driveC() / "Quenvale", machine.driveC() / "Elsewhere");
  fs::remove(machine.driveC().parent_path() / sample::kPrefixShortcut);
  machine.start();
  Windows windows(machine.env());
  windows.chooserAnswer = QString::fromStdString((machine.driveC() / "Elsewhere").string());
  std::optional<StartedInstallation> started = runStartSequence(machine.env(), windows.hooks());
  QCOMPARE(windows.asked, 1);
  QVERIFY(!windows.offered);
  QVERIFY(started);
  QCOMPARE(started->installation.appPath, std::string("C:\\Elsewhere"));
  QCOMPARE(started->facts.programLocation, std::string("C:\\Elsewhere"));
  // "Please wait . . ." before the search; after the question, the probe's stages.
  QCOMPARE(windows.shown, kProbeNotices);
  QCOMPARE(windows.notice.findChild<QLabel*>("Label1")->text(),
           QString("Gathering Information . . ."));
}

void StartUpTest::closingTheQuestionEndsTheStart() {
  Machine machine(false);
  QVERIFY(machine.written());
  fs::remove_all(machine.driveC() / "Quenvale");
  fs::remove(machine.driveC().parent_path() / sample::kPrefixShortcut);
  machine.start();
  Windows windows(machine.env());
  StartWindows hooks = windows.hooks();
  hooks.askForInstallation = [&windows] {
    ++windows.asked;
    QTimer::singleShot(0, &windows.notice, [&windows] { windows.notice.close(); });
    return windows.notice.askForInstallation();
  };
  QVERIFY(!runStartSequence(machine.env(), hooks));
  QCOMPARE(windows.asked, 1);
  QCOMPARE(windows.shown, Strings{"Please wait . . ."});
}

void StartUpTest::packageFolderOpensInTheFileManager() {
  platform::testing::TestFolder tree;
  platform::HostConfig config;
  config.drives['C'] = tree.folder("drive_c");
  std::unique_ptr<platform::PosixEnv> env = platform::testing::mappedEnv(config);
  tree.folder("drive_c/Quenvale/DiagnosticInfo");
  const fs::path record = tree / "opened.txt";
  const fs::path fileManager =
      tree.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
  fs::permissions(fileManager, fs::perms::owner_all);
  const fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", *env);
  platform::ProgramLauncher launcher;
  {
    ScopedEnv path("PATH", (tree / "bin").string());
    UploadFormSetup setup =
        uploadFormSetup(installation, tree / "x.zip", launcherFolderOpener(*env, launcher));
    QCOMPARE(setup.packagePath, tree / "x.zip");
    QVERIFY(setup.openPackageFolder);
    setup.openPackageFolder();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!launcher.lastStillRunning(), 30000);
  QCOMPARE(platform::testing::readBytes(record),
           (tree / "drive_c/Quenvale/DiagnosticInfo").string() + "\n");

  // Without a file manager on PATH nothing is started.
  fs::remove(record);
  ScopedEnv path("PATH", tree.folder("empty").string());
  packageFolderOpener(installation, launcherFolderOpener(*env, launcher))();
  QVERIFY(!launcher.lastStillRunning());
  QVERIFY(!fs::exists(record));
}

}  // namespace veldiag::gui

QTEST_MAIN(veldiag::gui::StartUpTest)
#include "start_up_test.moc"
