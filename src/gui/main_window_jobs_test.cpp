// The diagnostic window driving the core on sample machines: the probe's facts and the database
// check's problem rows as the window shows them are held against what the built veldiag prints
// for the same machine (`probe --format json`, `check --format csv`), the check's captions and
// Cancel while it runs on a big installation, a row's detail text, and the menu's upload with its
// question answered from the test: the package job on its worker thread, its check shown on the
// Databases tab, a cancelled check asked about again, the facts as the window shows them, and the
// event loop turning while a big package is built. Message boxes are answered or closed by the
// test, never left waiting.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/testing/veldiag_child.h"
#include "courses/marked_text.h"
#include "diagnosis/grid_csv.h"
#include "environment/probe.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "gui/colours.h"
#include "gui/databases_check.h"
#include "gui/fact_label.h"
#include "gui/grid_view.h"
#include "gui/main_window.h"
#include "gui/package_runner.h"
#include "gui/upload_menu.h"
#include "package/package_job.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/prefix_sample.h"
#include "sample/sample_installation.h"
#include "sample/truetype_writer.h"

namespace veldiag::gui {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr int kCheckTimeoutMs = 300'000;

std::string colourText(const QColor& c) {
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// Answers the next modal message box with button (recording its title, text and icon), and closes
// any box still open after a while so that nothing waits forever.
class BoxAnswerer : public QObject {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button) : m_button(button) {
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == m_answered) return;
      m_answered = box;
      ++m_seen;
      m_title = box->windowTitle();
      m_text = box->text();
      m_icon = box->icon();
      m_buttons = box->standardButtons();
      QAbstractButton* answer = box->button(m_button);
      if (answer) {
        answer->click();
      } else {
        box->reject();
      }
    });
    m_poll.start();
  }
  int m_seen = 0;  // boxes answered
  QString m_title, m_text;
  QMessageBox::Icon m_icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons m_buttons;

 private:
  QMessageBox::StandardButton m_button;
  QPointer<QMessageBox> m_answered;
  QTimer m_poll;
};

// The question as the core words it, lines as a message box shows them.
QString coreQuestion() {
  QString text =
      QString::fromUtf8(package::kCheckQuestion.data(), qsizetype(package::kCheckQuestion.size()));
  text.replace("\r\n", "\n");
  return text;
}

// One member of a zip as Debian's unzip extracts it.
std::string zipMember(const fs::path& zip, const char* name) {
  return platform::testing::commandOutput("unzip -p '" + zip.string() + "' " + name);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

class MainWindowJobsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<platform::testing::TestFolder> m_root;
  // The sample machine with the settings beside the test, as the built veldiag sees them.
  std::unique_ptr<platform::PosixEnv> m_env;

  fs::path machine() const { return m_root->path() / "machine"; }
  fileaccess::Installation installation(const char* appPath) {
    return fileaccess::Installation::atAppPath(appPath, *m_env);
  }
  static void writeSample(const fs::path& folder, uint64_t rows, bool damage) {
    sample::SampleOptions o;
    o.installFolder = folder;
    o.rows = rows;
    o.seed = 11;
    o.plantDamage = damage;
    o.today = std::chrono::year(2026) / 12 / 12;
    o.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
    auto written = sample::writeSampleInstallation(platform::testing::systemEnv(), o);
    QVERIFY2(written.isOk(), written.status().message().c_str());
  }
  cli::testing::ChildRun runVeldiag(const std::vector<std::string>& args) {
    cli::testing::ChildSettings settings;
    settings.environment = {"WINEPREFIX=" + machine().string()};
    settings.outputFolder = m_root->path();
    return cli::testing::runVeldiag(args, settings);
  }
  template <typename T>
  static T* control(QWidget& window, const char* name) {
    return window.findChild<T*>(name);
  }
  static DatabasesCheck& checkOf(MainWindow& window) {
    return *window.findChild<DatabasesCheck*>("databasesCheck");
  }
  // Clicks cmdTry and waits for the check's end.
  static bool runCheck(MainWindow& window) {
    QSignalSpy ended(&checkOf(window), &DatabasesCheck::checkEnded);
    QTest::mouseClick(control<QPushButton>(window, "cmdTry"), Qt::LeftButton);
    return ended.wait(kCheckTimeoutMs);
  }
  static PackageRunner& packageRunnerOf(MainWindow& window) {
    return window.findChild<UploadMenu*>("uploadMenu")->runner();
  }
  // The menu's upload, waited for to its end.
  static bool upload(MainWindow& window) {
    QSignalSpy over(&window, &MainWindow::uploadFinished);
    window.findChild<QAction*>("mnuUpload")->trigger();
    return !over.isEmpty() || over.wait(kCheckTimeoutMs);
  }

 private slots:
  void initTestCase() {
    m_root = std::make_unique<platform::testing::TestFolder>(
        platform::testing::TestFolder::Backing::kMemory);
    sample::PrefixSampleOptions o;
    o.prefixFolder = machine();
    o.installation.rows = 40;
    o.installation.today = std::chrono::year(2026) / 12 / 12;
    o.installation.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
    o.damage = true;
    auto written = sample::writePrefixSample(platform::testing::systemEnv(), o);
    QVERIFY2(written.isOk(), written.status().message().c_str());
    // The damaged installation twice, byte for byte: the window checks one, veldiag the other.
    writeSample(machine() / "drive_c" / "Damaged", 60, true);
    writeSample(m_root->path() / "cli" / "Damaged", 60, true);
    // Big enough that a check is still under way when Cancel is clicked.
    writeSample(machine() / "drive_c" / "Big", 4000, false);
    // Damaged, for the upload's check with repair, which leaves the other copies as they are.
    writeSample(machine() / "drive_c" / "DamagedUpload", 60, true);
    // Big and damaged: a check cancelled halfway has listed problems already.
    writeSample(machine() / "drive_c" / "BigDamaged", 2000, true);
    m_root->folder("tmp");

    platform::HostConfig config;
    config.drives['C'] = machine() / "drive_c";
    config.drives['Z'] = "/";
    config.currentFolder = machine() / "drive_c";
    config.winePrefix = machine();
    config.tempFolder = m_root->path() / "tmp";
    m_env = std::make_unique<platform::PosixEnv>(config, platform::loadRunSettings());
  }

  void cleanupTestCase() {
    m_env.reset();
    m_root.reset();
  }

  // The labels, the course list, the system files and the blinking tabs equal `veldiag probe`'s.
  void probedFactsEqualTheCommandLine() {
    fileaccess::Installation quenvale = installation("C:\\Quenvale");
    fileaccess::AccessState access(quenvale);
    environment::ProbeFacts facts = environment::probeEnvironment(quenvale, access);
    MainWindow window;
    window.showProbed(quenvale, facts);

    cli::testing::ChildRun run = runVeldiag(
        {"probe", "--install", (machine() / "drive_c" / "Quenvale").string(), "--format", "json"});
    QVERIFY2(run.exitCode == 0 || run.exitCode == 1, cli::testing::describe(run).c_str());
    Json j = Json::parse(run.out);

    const char* generalLabels[] = {"lblVelVer",        "lblQGVer",       "lblFontStatus",
                                   "lblSysPermission", "lblAdminRights", "lblOSVer",
                                   "lblInstType"};
    QCOMPARE(j["general"].size(), size_t(7));
    for (size_t i = 0; i < 7; ++i) {
      QLabel* label = control<QLabel>(window, generalLabels[i]);
      const Json& fact = j["general"][i];
      QCOMPARE(label->text().toStdString(), fact["text"].get<std::string>());
      if (!fact["colour"].is_null()) {
        QCOMPARE(colourText(textColour(*label)), fact["colour"].get<std::string>());
      }
    }
    QCOMPARE(control<QLabel>(window, "lblFontStatus")->text(), QString("CORRUPT"));
    QCOMPARE(!control<QPushButton>(window, "btnFixFont")->isHidden(),
             j["general"][2]["fix_shown"].get<bool>());

    const Json& folders = j["folders"];
    QCOMPARE(control<QLineEdit>(window, "txtProgLoc")->text().toStdString(),
             folders["program_location"]["text"].get<std::string>());
    QCOMPARE(control<QLineEdit>(window, "txtDBLoc")->text().toStdString(),
             folders["database_location"]["text"].get<std::string>());
    QCOMPARE(!control<QLabel>(window, "lblDatabasePathvalid")->isHidden(),
             folders["database_location"]["invalid"].get<bool>());
    QAbstractItemModel* courses = control<GridView>(window, "flexFolders")->model();
    QCOMPARE(size_t(courses->rowCount()), folders["subject_locations"].size());
    QVERIFY(courses->rowCount() > 0);
    for (int r = 0; r < courses->rowCount(); ++r) {
      const Json& row = folders["subject_locations"][size_t(r)];
      QCOMPARE(courses->index(r, 0).data().toString().toStdString(),
               row["subject"].get<std::string>());
      QCOMPARE(courses->index(r, 1).data().toString().toStdString(),
               row["location"].get<std::string>());
    }

    QAbstractItemModel* files = control<GridView>(window, "flexSystemFiles")->model();
    const Json& list = j["system_files"];
    QCOMPARE(size_t(files->rowCount()), list.size());
    for (int r = 0; r < files->rowCount(); ++r) {
      const Json& row = list[size_t(r)];
      QCOMPARE(files->index(r, 0).data().toString().toStdString(), row["file"].get<std::string>());
      QCOMPARE(files->index(r, 1).data().toString().toStdString(),
               row["registered"]["text"].get<std::string>());
      QCOMPARE(files->index(r, 2).data().toString().toStdString(),
               row["size_text"].get<std::string>());
      QCOMPARE(colourText(files->index(r, 1).data(Qt::ForegroundRole).value<QBrush>().color()),
               row["registered"]["colour"].get<std::string>());
      QCOMPARE(colourText(files->index(r, 2).data(Qt::ForegroundRole).value<QBrush>().color()),
               row["size_colour"].get<std::string>());
    }
    for (size_t i = 0; i < 4; ++i) {
      QCOMPARE(window.tabProblems()[i], j["tabs"][i]["blinks"].get<bool>());
    }
  }

  // The problem list after "Check Databases" equals `veldiag check --format csv`'s rows for an
  // identical copy; selecting a row shows its detail.
  void checkedRowsEqualTheCommandLine() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showProbed(installation("C:\\Damaged"), environment::ProbeFacts{});
    QVERIFY(runCheck(window));
    auto* grid = control<GridView>(window, "flexFeedback");
    QAbstractItemModel* model = grid->model();
    QVERIFY(model->rowCount() > 0);
    // At the designed size every column, Action Taken the last, is seen without scrolling.
    const QHeaderView& columns = *grid->horizontalHeader();
    const int lastColumn = model->columnCount() - 1;
    QVERIFY2(columns.sectionViewportPosition(lastColumn) + columns.sectionSize(lastColumn) <=
                 grid->viewport()->width(),
             qPrintable(QString("Action Taken ends at %1 of %2")
                            .arg(columns.sectionViewportPosition(lastColumn) +
                                 columns.sectionSize(lastColumn))
                            .arg(grid->viewport()->width())));
    QVERIFY(control<QLabel>(window, "lblNothingMsg")->isHidden());

    std::vector<diagnosis::GridRow> rows;
    diagnosis::GridRow header;
    for (int c = 0; c < model->columnCount(); ++c) {
      header.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    rows.push_back(header);
    bool anyRed = false;
    for (int r = 0; r < model->rowCount(); ++r) {
      diagnosis::GridRow row;
      for (int c = 0; c < model->columnCount(); ++c) {
        row.push_back(model->index(r, c).data().toString().toStdString());
      }
      anyRed = anyRed ||
               model->index(r, 0).data(Qt::ForegroundRole).value<QBrush>().color() == QColor(kRed);
      rows.push_back(row);
    }
    cli::testing::ChildRun run = runVeldiag(
        {"check", "--install", (m_root->path() / "cli" / "Damaged").string(), "--format", "csv"});
    QVERIFY2(run.exitCode == 1, cli::testing::describe(run).c_str());
    QCOMPARE(diagnosis::GridToCsv(rows), run.out);
    QCOMPARE(window.tabProblems()[2], anyRed);

    // The check ends with the command line's summary line under the grid.
    auto* issues = control<QPlainTextEdit>(window, "txtIssues");
    QVERIFY(checkOf(window).lastReport().has_value());
    QCOMPARE(issues->toPlainText().toStdString(),
             diagnosis::summaryLine(*checkOf(window).lastReport()));
    QVERIFY(issues->toPlainText().contains(" tables checked, "));

    // The detail of the selected row; nothing when no row is selected.
    const int last = model->rowCount() - 1;
    grid->setCurrentIndex(model->index(last, 1));
    const std::vector<std::string>& row = rows[size_t(last) + 1];
    QCOMPARE(issues->toPlainText().toStdString(), row[0] + "\n\n" + row[1] + "\n\n" + row[2]);
    grid->setCurrentIndex(QModelIndex());
    QCOMPARE(issues->toPlainText(), QString());
  }

  // cmdTry reads "Cancel" while the check runs; a click stops it after the table under way and
  // the window is idle again with the rows found so far.
  void cancelStopsARunningCheck() {
    MainWindow window;
    auto* cmdTry = control<QPushButton>(window, "cmdTry");
    auto* logout = control<QLineEdit>(window, "txtLogout");
    // Without an installation cmdTry is disabled, and Enter in txtLogout starts nothing.
    QTest::keyClick(logout, Qt::Key_Return);
    QCOMPARE(checkOf(window).diagnoseState(), 0);

    window.showProbed(installation("C:\\Big"), environment::ProbeFacts{});
    DatabasesCheck& check = checkOf(window);
    QSignalSpy progress(&check.runner(), &CheckRunner::progress);
    QSignalSpy ended(&check, &DatabasesCheck::checkEnded);
    QCOMPARE(cmdTry->text(), QString("Check Databases"));
    QTest::keyClick(logout, Qt::Key_Return);  // Enter starts it as a click does
    QCOMPARE(check.diagnoseState(), 1);
    QCOMPARE(cmdTry->text(), QString("Cancel"));
    // Clicked at once, while the worker is still on its first tables of hundreds.
    QTest::mouseClick(cmdTry, Qt::LeftButton);
    QVERIFY(ended.wait(kCheckTimeoutMs));
    QCOMPARE(check.diagnoseState(), 0);
    QCOMPARE(cmdTry->text(), QString("Check Databases"));
    QVERIFY(check.lastReport().has_value());
    QVERIFY(check.lastReport()->cancelled);
    QVERIFY(check.lastReport()->tablesChecked >= 1);
    QCOMPARE(qsizetype(check.lastReport()->tablesChecked), progress.size());
    QCOMPARE(control<QProgressBar>(window, "vseDBProg")->value(), progress.last().at(0).toInt());
    auto* issues = control<QPlainTextEdit>(window, "txtIssues");
    QVERIFY2(issues->toPlainText().startsWith("The check was cancelled: only the tables checked "
                                              "before the cancel are listed.\nCancelled: "),
             qPrintable(issues->toPlainText()));

    // A second run goes to its end: every table, one progress step each.
    progress.clear();
    QTest::mouseClick(cmdTry, Qt::LeftButton);
    QVERIFY(ended.wait(kCheckTimeoutMs));
    QVERIFY(!check.lastReport()->cancelled);
    QVERIFY(check.lastReport()->tablesChecked > 1);
    QCOMPARE(qsizetype(check.lastReport()->tablesChecked), progress.size());
    QCOMPARE(control<QProgressBar>(window, "vseDBProg")->value(), progress.last().at(0).toInt());
    // The clean installation: said in words, not only by an empty grid at 100%.
    QCOMPARE(issues->toPlainText().toStdString(),
             "No problems found.\n" + diagnosis::summaryLine(*check.lastReport()));
  }

  // One run at a time; a runner going away mid-run stops its check and waits for it.
  void runnerRunsOneCheckAtATime() {
    fileaccess::Installation big = installation("C:\\Big");
    {
      CheckRunner runner;
      QSignalSpy finished(&runner, &CheckRunner::finished);
      QVERIFY(runner.start(big, {}));
      QVERIFY(runner.running());
      QVERIFY(!runner.start(big, {}));
      QVERIFY(finished.wait(kCheckTimeoutMs));
      QCOMPARE(finished.size(), 1);
      QVERIFY(!runner.running());
      QVERIFY(runner.start(big, {}));  // and again once it ended
    }
    // The second run's runner was destroyed while it ran: nothing is left behind to finish.
    QCoreApplication::processEvents();
  }

  // A check that cannot run is said in a message box, and the window is idle again; the same for
  // the upload's check.
  void aCheckThatCannotRunIsSaid() {
    MainWindow window;
    window.show();
    window.showProbed(installation("C:\\Nowhere"), environment::ProbeFacts{});
    QVERIFY(runCheck(window));
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = window.findChild<QMessageBox*>("checkFailedBox")) != nullptr);
    QVERIFY(box->text().contains("could not be checked"));
    box->close();
    QCOMPARE(control<QPushButton>(window, "cmdTry")->text(), QString("Check Databases"));
    QVERIFY(!checkOf(window).lastReport().has_value());

    // The upload's check is said the same way; the package goes on without it, saying so.
    std::vector<fs::path> opened;
    window.setTransferFormOpener([&](const fs::path& zip) { opened.push_back(zip); });
    {
      BoxAnswerer yes(QMessageBox::Yes);
      QVERIFY(upload(window));
    }
    QTRY_VERIFY((box = window.findChild<QMessageBox*>("checkFailedBox")) != nullptr);
    QVERIFY(box->text().contains("could not be checked"));
    box->close();
    QCOMPARE(control<QPushButton>(window, "cmdTry")->text(), QString("Check Databases"));
    QVERIFY(!checkOf(window).lastReport().has_value());
    QCOMPARE(opened.size(), size_t(1));
    const std::string manifest = zipMember(opened[0], "manifest.txt");
    QVERIFY2(contains(manifest, "Database check: not run: no database folder"), manifest.c_str());
  }

  // The menu's upload with no check shown: the core's question; Yes runs the check with repair
  // on the package job, shown on the Databases tab as a check of its own (cmdTry reads "Cancel"),
  // and the package carries it whole; No goes straight to the package, without a check. A second
  // click while the first is under way does nothing.
  void uploadAsksToCheckFirst() {
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
      MainWindow window;
      window.show();
      fileaccess::Installation damaged = installation("C:\\DamagedUpload");
      fileaccess::AccessState access(damaged);
      window.showProbed(damaged, environment::probeEnvironment(damaged, access));
      auto* tabs = control<QTabWidget>(window, "C1Tab1");
      auto* cmdTry = control<QPushButton>(window, "cmdTry");
      QAbstractItemModel* problems = control<GridView>(window, "flexFeedback")->model();
      std::vector<fs::path> opened;
      int tabWhenOpened = -1;
      int rowsWhenOpened = -1;
      window.setTransferFormOpener([&](const fs::path& zip) {
        opened.push_back(zip);
        tabWhenOpened = tabs->currentIndex();
        rowsWhenOpened = problems->rowCount();
      });
      QStringList captionsWhileChecking;
      connect(&packageRunnerOf(window), &PackageRunner::checkProgress, &window,
              [&] { captionsWhileChecking << cmdTry->text(); });
      BoxAnswerer answerer(answer);
      QSignalSpy over(&window, &MainWindow::uploadFinished);
      window.findChild<QAction*>("mnuUpload")->trigger();
      window.findChild<QAction*>("mnuUpload")->trigger();
      QVERIFY(over.wait(kCheckTimeoutMs));
      QTest::qWait(50);  // a second operation would have begun by now
      QCOMPARE(over.size(), 1);

      QCOMPARE(answerer.m_seen, 1);
      QCOMPARE(answerer.m_title, QString("Diagnostic"));
      QCOMPARE(answerer.m_text, coreQuestion());
      QCOMPARE(answerer.m_icon, QMessageBox::Critical);
      QCOMPARE(answerer.m_buttons, QMessageBox::Yes | QMessageBox::No);

      const bool checked = answer == QMessageBox::Yes;
      DatabasesCheck& check = checkOf(window);
      QCOMPARE(check.lastReport().has_value(), checked);
      QCOMPARE(control<QCheckBox>(window, "chkAutoRepair")->isChecked(), checked);
      QCOMPARE(tabWhenOpened, checked ? 2 : 0);
      QCOMPARE(cmdTry->text(), QString("Check Databases"));
      if (checked) {
        QVERIFY(!check.lastReport()->cancelled);
        QVERIFY(rowsWhenOpened > 0);
        QCOMPARE(size_t(rowsWhenOpened), check.lastReport()->shown);
        QVERIFY(!captionsWhileChecking.isEmpty());
        QCOMPARE(captionsWhileChecking.count("Cancel"), captionsWhileChecking.size());
      } else {
        QVERIFY(captionsWhileChecking.isEmpty());
      }
      QCOMPARE(opened.size(), size_t(1));
      QCOMPARE(opened[0],
               machine() / "drive_c" / "DamagedUpload" / "DiagnosticInfo" / "DiagnosticInfo.zip");
      QVERIFY(fs::exists(opened[0]));
      const std::string manifest = zipMember(opened[0], "manifest.txt");
      QVERIFY2(contains(manifest, checked ? "Database check: complete" : "Database check: not run"),
               manifest.c_str());
      QCOMPARE(tabs->currentIndex(), 0);
    }
  }

  // A cancelled check is never packaged as a whole one, however it was cancelled (cmdTry during
  // the tab's own check, or during the upload's check, which then ends the upload with nothing
  // opened): the next upload asks again although problems are listed, and No packages the check
  // as partial.
  void aCancelledCheckIsAskedAgain() {
    enum class CancelledBy { kOwnCheck, kUploadsCheck };
    for (CancelledBy by : {CancelledBy::kOwnCheck, CancelledBy::kUploadsCheck}) {
      MainWindow window;
      window.show();
      window.showProbed(installation("C:\\BigDamaged"), environment::ProbeFacts{});
      auto* cmdTry = control<QPushButton>(window, "cmdTry");
      auto* tabs = control<QTabWidget>(window, "C1Tab1");
      DatabasesCheck& check = checkOf(window);
      std::vector<fs::path> opened;
      window.setTransferFormOpener([&](const fs::path& zip) { opened.push_back(zip); });
      // Cancelled halfway, when the report has listed problems already.
      bool cancelled = false;
      auto cancelHalfway = [&](int percent) {
        if (percent < 50 || cancelled) return;
        cancelled = true;
        QCOMPARE(cmdTry->text(), QString("Cancel"));
        QTest::mouseClick(cmdTry, Qt::LeftButton);
      };
      if (by == CancelledBy::kOwnCheck) {
        connect(&check.runner(), &CheckRunner::progress, &window, cancelHalfway);
        QVERIFY(runCheck(window));
      } else {
        connect(&packageRunnerOf(window), &PackageRunner::checkProgress, &window, cancelHalfway);
        BoxAnswerer yes(QMessageBox::Yes);
        QVERIFY(upload(window));
        QCOMPARE(yes.m_seen, 1);  // the question only: a cancel is no failure
        QVERIFY(opened.empty());
        QCOMPARE(tabs->currentIndex(), 0);
      }
      QVERIFY(cancelled);
      QVERIFY(check.lastReport().has_value());
      QVERIFY(check.lastReport()->cancelled);
      QVERIFY(check.lastReport()->shown > 0);
      QCOMPARE(size_t(control<GridView>(window, "flexFeedback")->model()->rowCount()),
               check.lastReport()->shown);
      QCOMPARE(cmdTry->text(), QString("Check Databases"));

      BoxAnswerer no(QMessageBox::No);
      QVERIFY(upload(window));
      QCOMPARE(no.m_seen, 1);
      QCOMPARE(no.m_text, coreQuestion());
      QCOMPARE(opened.size(), size_t(1));
      const std::string manifest = zipMember(opened[0], "manifest.txt");
      QVERIFY2(contains(manifest, "Database check: partial"), manifest.c_str());
      QVERIFY(check.lastReport()->cancelled);  // the tab still shows the cancelled check
    }
  }

  // The event loop keeps turning while a package with a big log is built on the worker thread: a
  // 1 ms timer ticks during the build (how long the loop may wait is measured by
  // bench/gui_responsiveness_bench.cpp, not here). The build's steps show in a window-modal
  // progress dialog whose Cancel stops the build, leaving the earlier zip as it was and opening
  // nothing.
  void eventLoopTurnsWhileAPackageBuilds() {
    const fs::path folder = machine() / "drive_c" / "Logs";
    writeSample(folder, 40, false);
    fs::create_directories(folder / "logs");
    {
      std::ofstream(folder / "logs" / "big.txt").put('x');
      fs::resize_file(folder / "logs" / "big.txt", uint64_t(200) << 20);  // sparse
    }
    MainWindow window;
    window.show();
    window.showProbed(installation("C:\\Logs"), environment::ProbeFacts{});
    std::vector<fs::path> opened;
    window.setTransferFormOpener([&](const fs::path& zip) { opened.push_back(zip); });
    BoxAnswerer no(QMessageBox::No);

    struct Seen {
      bool modal = false;
      QString title;
      QStringList steps;
      int barMaximum = 0;
      int barValue = 0;
    } seen;
    int ticksWhileBuilding = 0;
    QTimer ticks;
    ticks.setInterval(1);
    connect(&ticks, &QTimer::timeout, &window, [&] {
      if (auto* dialog = window.findChild<QProgressDialog*>("packageProgress")) {
        seen.modal = seen.modal || dialog->windowModality() == Qt::WindowModal;
        seen.title = dialog->windowTitle();
        if (seen.steps.isEmpty() || seen.steps.last() != dialog->labelText()) {
          seen.steps << dialog->labelText();
        }
        if (auto* bar = dialog->findChild<QProgressBar*>()) {
          seen.barMaximum = bar->maximum();
          seen.barValue = std::max(seen.barValue, bar->value());
        }
        if (dialog->isVisible()) ++ticksWhileBuilding;
      }
    });
    ticks.start();
    QVERIFY(upload(window));
    ticks.stop();
    QVERIFY2(ticksWhileBuilding > 1, "the interface thread waited for the build");
    QCOMPARE(opened.size(), size_t(1));
    QVERIFY(seen.modal);
    QCOMPARE(seen.title, QString("Diagnostic"));
    QVERIFY2(seen.steps.contains("Copying the logs"), qPrintable(seen.steps.join(" | ")));
    QVERIFY(seen.barMaximum > 0);
    QVERIFY(seen.barValue > 0);
    QVERIFY(window.findChild<QProgressDialog*>("packageProgress") == nullptr ||
            window.findChild<QProgressDialog*>("packageProgress")->isHidden());
    const std::string manifest = zipMember(opened[0], "manifest.txt");
    QVERIFY2(contains(manifest, "big.txt"), manifest.c_str());

    // Cancel in the dialog at its first bytes: the build stops, nothing opens, no failure is
    // said (the only box is the question), and the earlier zip stays.
    const std::string earlier = platform::testing::readBytes(opened[0]);
    bool clicked = false;
    connect(&packageRunnerOf(window), &PackageRunner::bytes, &window, [&] {
      auto* dialog = window.findChild<QProgressDialog*>("packageProgress");
      if (clicked || !dialog) return;
      clicked = true;
      QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    std::vector<StatusCode> ends;
    connect(&packageRunnerOf(window), &PackageRunner::finished, &window,
            [&](const Result<package::PackageJobResult>& result) {
              ends.push_back(result.status().code());
            });
    QVERIFY(upload(window));
    QVERIFY(clicked);
    QCOMPARE(ends.size(), size_t(1));
    QCOMPARE(int(ends[0]), int(StatusCode::kCancelled));
    QCOMPARE(no.m_seen, 2);
    QCOMPARE(opened.size(), size_t(1));
    QVERIFY(platform::testing::readBytes(opened[0]) == earlier);
    QCOMPARE(control<QTabWidget>(window, "C1Tab1")->currentIndex(), 0);
  }

  // A package that cannot be built (the work folder is a link) is said in the critical box,
  // nothing is opened, and the operation ends on the first tab.
  void aPackageThatCannotBeBuiltIsSaid() {
    const fs::path work = m_root->path() / "tmp" / "quentemp";
    fs::remove_all(work);
    fs::create_directory_symlink(m_root->folder("elsewhere"), work);
    struct Unlink {
      fs::path link;
      ~Unlink() { fs::remove(link); }
    } unlink{work};
    MainWindow window;
    window.show();
    window.showProbed(installation("C:\\Quenvale"), environment::ProbeFacts{});
    std::vector<fs::path> opened;
    window.setTransferFormOpener([&](const fs::path& zip) { opened.push_back(zip); });
    BoxAnswerer no(QMessageBox::No);
    QVERIFY(upload(window));
    QCOMPARE(no.m_seen, 2);
    QCOMPARE(no.m_icon, QMessageBox::Critical);
    QCOMPARE(no.m_title, QString("Diagnostic"));
    QVERIFY2(no.m_text.startsWith("The diagnostic package could not be built:\n"),
             qPrintable(no.m_text));
    QVERIFY(opened.empty());
    QCOMPARE(control<QTabWidget>(window, "C1Tab1")->currentIndex(), 0);
  }

  // "Fix" runs AppPath\Ruvavure.exe through the runner of Windows programs without blocking the
  // window, measures the font again (a package built after it says so) and says beside the button
  // how it ended: a runner missing, one that fails, one that repairs, a program missing. "Find
  // Target" opens folders through one launcher that refuses a second start while its last program
  // runs. The runners (named by the setting) and xdg-open (on PATH) are scripts of the test.
  void fixAndFindTargetStartPrograms() {
    const fs::path bin = m_root->folder("bin");
    const fs::path scratch = m_root->folder("programs");
    const fs::path font = machine() / sample::kPrefixFontFile;
    const std::vector<uint8_t> good = sample::trueTypeFont({});
    platform::testing::writeBytes(
        scratch / "good.ttf",
        std::string_view(reinterpret_cast<const char*>(good.data()), good.size()));
    m_root->file("machine/drive_c/Quenvale/Ruvavure.exe", "MZ");
    auto script = [&](const char* name, const std::string& body) {
      const fs::path path = bin / name;
      platform::testing::writeBytes(path, "#!/bin/sh\n" + body);
      fs::permissions(path, fs::perms::owner_all);
    };
    script("wine", "printf '%s\\n' \"$@\" > '" + (scratch / "wine-args").string() + "'\ncp '" +
                       (scratch / "good.ttf").string() + "' '" + font.string() + "'\n");
    // The stand-in file manager runs until the test releases it; it also ends when the test's
    // folder is gone or after a minute, so a failed test never leaves it holding the test's output.
    script("xdg-open", "printf '%s\\n' \"$@\" >> '" + (scratch / "opened").string() +
                           "'\ni=0\nwhile [ ! -e '" + (scratch / "release").string() +
                           "' ] && [ -d '" + scratch.string() +
                           "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto lines = [](const fs::path& file) {
      std::vector<std::string> out;
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out;
    };

    MainWindow window;
    window.show();
    fileaccess::Installation quenvale = installation("C:\\Quenvale");
    fileaccess::AccessState access(quenvale);
    window.showProbed(quenvale, environment::probeEnvironment(quenvale, access));
    auto* fix = control<QPushButton>(window, "btnFixFont");
    auto* fontStatus = control<QLabel>(window, "lblFontStatus");
    QCOMPARE(fontStatus->text(), QString("CORRUPT"));
    QVERIFY(!fix->isHidden());

    auto* result = control<QLabel>(window, "lblFixResult");
    auto useRunner = [](const fs::path& runner) {
      setenv("VELDIAG_WINDOWS_PROGRAM_RUNNER", runner.c_str(), 1);
    };
    // The runner the setting names is not there: said beside the button, nothing run.
    useRunner(m_root->path() / "empty-bin" / "wine");
    QTest::mouseClick(fix, Qt::LeftButton);
    QVERIFY2(result->text().startsWith("Could not start C:\\Quenvale\\Ruvavure.exe: nothing on "
                                       "this machine runs Windows programs"),
             qPrintable(result->text()));
    QCOMPARE(colourText(textColour(*result)), std::string("200,0,0"));
    QVERIFY(window.findChild<QMessageBox*>("programMessageBox") == nullptr);

    // A runner that fails and leaves the font as it was: its exit code and the next step.
    script("failing-wine", "exit 3\n");
    useRunner(bin / "failing-wine");
    QTest::mouseClick(fix, Qt::LeftButton);
    QCOMPARE(result->text(), QString("Running the font repair program . . ."));
    QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith("Finished"), 30000);
    QCOMPARE(result->text(), QString("Finished with exit code 3, font still CORRUPT. Reinstall the "
                                     "Quenvale font from the product's setup."));
    QCOMPARE(fontStatus->text(), QString("CORRUPT"));

    // A runner that repairs the font.
    useRunner(bin / "wine");
    QTest::mouseClick(fix, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fontStatus->text(), QString("OKAY"), 30000);
    QCOMPARE(result->text(), QString("Finished, font OKAY."));
    QCOMPARE(colourText(textColour(*result)), std::string("0,200,0"));
    QCOMPARE(colourText(textColour(*fontStatus)), std::string("0,200,0"));
    QVERIFY(!fix->isHidden());         // the button stays
    QVERIFY(window.tabProblems()[0]);  // and so does the flag
    const std::vector<std::string> wineArgs = lines(scratch / "wine-args");
    QCOMPARE(wineArgs.size(), size_t(1));
    QVERIFY(fs::equivalent(wineArgs[0], machine() / "drive_c" / "Quenvale" / "Ruvavure.exe"));

    // Without the program there is nothing to run.
    fs::rename(machine() / "drive_c" / "Quenvale" / "Ruvavure.exe", scratch / "Ruvavure.exe");
    QTest::mouseClick(fix, Qt::LeftButton);
    QCOMPARE(result->text(), QString("Repair program not found: C:\\Quenvale\\Ruvavure.exe. "
                                     "Reinstall the Quenvale font from the product's setup."));
    fs::rename(scratch / "Ruvavure.exe", machine() / "drive_c" / "Quenvale" / "Ruvavure.exe");
    unsetenv("VELDIAG_WINDOWS_PROGRAM_RUNNER");
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    // A package built now says what the window shows: the font as measured after the repair.
    {
      std::vector<fs::path> opened;
      window.setTransferFormOpener([&](const fs::path& zip) { opened.push_back(zip); });
      BoxAnswerer no(QMessageBox::No);
      QVERIFY(upload(window));
      QCOMPARE(opened.size(), size_t(1));
      const std::string general = zipMember(opened[0], "general.txt");
      QVERIFY2(contains(general, "Quenvale Font = OKAY"), general.c_str());
    }

    // The program folder; a second click while the file manager still runs starts nothing.
    auto* goTo = control<QPushButton>(window, "btnGoToAppPath");
    QTest::mouseClick(goTo, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(lines(scratch / "opened").size(), size_t(1), 30000);
    QTest::mouseClick(goTo, Qt::LeftButton);
    QVERIFY(window.findChild<QMessageBox*>("programMessageBox") == nullptr);
    m_root->file("programs/release");
    // Once it has ended, a course's button opens that course's folder.
    auto* courses = control<GridView>(window, "flexFolders");
    auto* course = qobject_cast<QPushButton*>(courses->indexWidget(courses->model()->index(0, 2)));
    QVERIFY(course);
    QTRY_VERIFY_WITH_TIMEOUT(
        (QTest::mouseClick(course, Qt::LeftButton), lines(scratch / "opened").size() >= 2), 30000);
    setenv("PATH", oldPath.c_str(), 1);
    const std::vector<std::string> opened = lines(scratch / "opened");
    QVERIFY(fs::equivalent(opened[0], machine() / "drive_c" / "Quenvale"));
    fileaccess::Installation courseInstall = installation("C:\\Quenvale");
    const std::string courseFolder = courses->model()->index(0, 1).data().toString().toStdString();
    QVERIFY(fs::equivalent(opened[1], *courseInstall.env->resolve(courseFolder)));
  }
};

}  // namespace veldiag::gui

QTEST_MAIN(veldiag::gui::MainWindowJobsTest)
#include "main_window_jobs_test.moc"
