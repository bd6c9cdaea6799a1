// The diagnostic window as designed, without a job run: every control found by its name with its
// design text, SetLabel's table, the blinking of flagged tabs driven tick by tick, the anchored
// layout on a real resize, the folder text boxes fitted to their text, and grid rows copied to the
// clipboard. Runs on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>
#include <string>

#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "gui/colours.h"
#include "gui/fact_label.h"
#include "gui/grid_view.h"
#include "gui/main_window.h"
#include "gui/tab_blink.h"
#include "platform/testing/test_env.h"

namespace veldiag::gui {

class MainWindowFormTest : public QObject {
  Q_OBJECT

 private:
  // A missing name logs a warning naming the control and yields null, so the failing lookup shows
  // up in the output next to whatever check then fails.
  template <typename T>
  static T* control(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    if (!found) qWarning("no control %s", name);
    return found;
  }

  // Facts as a probe gives them for a machine with one course and two system files.
  static environment::ProbeFacts sampleFacts() {
    // The database location is marked invalid, the font is corrupt with btnFixFont shown and the
    // first two tabs are flagged; the second system file keeps its default size, so its row shows
    // zero bytes in red.
    environment::ProbeFacts facts;
    facts.programLocation = "C:\\Quenvale";
    facts.databaseLocation = "C:\\Data\\DB";
    facts.databaseLocationInvalid = true;
    facts.courses = {{"Algebra I", "C:\\Quenvale\\Databases\\Quenvale\\Math\\Algebra"}};
    facts.testMakerVersion = "6.2";
    facts.playerVersion = "(not installed)";
    facts.font = {"CORRUPT", environment::FactColour::kRed};
    facts.fixFontShown = true;
    facts.systemPermission = {"YES", environment::FactColour::kGreen};
    facts.installationType = {"NETWORK", environment::FactColour::kBlue};
    facts.adminRights = {"NO", environment::FactColour::kRed};
    facts.osVersion = "WinXP/.NET Server";
    environment::SystemFileRow present;
    present.name = "ATX45.OCX";
    present.registered = {"YES", environment::FactColour::kGreen};
    present.size = 1234;
    present.sizeColour = environment::FactColour::kBlue;
    environment::SystemFileRow missing;
    missing.name = "c4fox32.dll";
    missing.registered = {"N\\A", environment::FactColour::kGreen};
    missing.sizeColour = environment::FactColour::kRed;
    facts.systemFiles = {present, missing};
    facts.tabProblem = {true, true, false, false};
    return facts;
  }

 private slots:
  // The window is neither shown nor probed, so every check here is against the state the
  // constructor and buildMainWindowForm leave.
  void everyControlHasItsNameAndDesignText() {
    MainWindow window;
    QCOMPARE(window.windowTitle(), QString("Quenvale Diagnostic Utility "));
    auto* tabs = control<QTabWidget>(window, "C1Tab1");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 4);
    const char* captions[] = {"General Information", "Folders", "Databases", "System Files"};
    for (int i = 0; i < 4; ++i) QCOMPARE(tabs->tabText(i), QString(captions[i]));

    const struct {
      const char* name;
      const char* text;
    } labels[] = {
        {"Label6", "Program Information:"},
        {"Label9", "System Information:"},
        {"Label2", "Veldrin Version:"},
        {"lblVelVer", "(NOT INSTALLED)"},
        {"Label3", "Quengame Version: "},
        {"lblQGVer", "(NOT INSTALLED)"},
        {"Label4", "Quenvale Font:"},
        {"lblFontStatus", "..."},
        {"Label5", "Permission to System32:"},
        {"lblSysPermission", "..."},
        {"Label7", "Admin Rights:"},
        {"lblAdminRights", "..."},
        {"Label8", "OS Version:"},
        {"lblOSVer", "..."},
        {"Label10", "Installation Type:"},
        {"lblInstType", "..."},
        {"Label1", "Program Location:"},
        {"Label12", "Database Location:"},
        {"lblDatabasePathvalid", "INVALID"},
        {"Label11", "Subject Locations:"},
        {"lblNothingMsg",
         "Press Check Databases to perform a check of your data. The process may take a few "
         "minutes."},
    };
    // Each label must carry its exact design text, the trailing space of Label3's included.
    for (const auto& c : labels) {
      auto* l = control<QLabel>(window, c.name);
      QVERIFY2(l, c.name);
      QCOMPARE(l->text(), QString(c.text));
    }
    const struct {
      const char* name;
      const char* text;
    } buttons[] = {{"btnFixFont", "Fix"},
                   {"btnGoToAppPath", "Find Target"},
                   {"btnGoCourse", "Find Target"},
                   {"cmdTry", "Check Databases"}};
    for (const auto& c : buttons) {
      auto* b = control<QPushButton>(window, c.name);
      QVERIFY2(b, c.name);
      QCOMPARE(b->text(), QString(c.text));
    }
    // Controls that only appear for some probe results start hidden.
    QVERIFY(control<QPushButton>(window, "btnFixFont")->isHidden());
    QVERIFY(control<QPushButton>(window, "btnGoCourse")->isHidden());
    QVERIFY(control<QLabel>(window, "lblDatabasePathvalid")->isHidden());
    QVERIFY(control<QLabel>(window, "lblSubjectsNote")->isHidden());
    QCOMPARE(control<QCheckBox>(window, "chkAutoRepair")->text(),
             QString("Automatically Repair Tables"));
    for (const char* name : {"Frame1", "Frame2", "Frame3", "vseSystem"}) {
      QVERIFY2(control<QWidget>(window, name), name);
    }
    for (const char* name : {"txtProgLoc", "txtDBLoc", "txtLogout"}) {
      QVERIFY2(control<QLineEdit>(window, name), name);
    }
    QVERIFY(control<QPlainTextEdit>(window, "txtIssues"));
    QVERIFY(control<QProgressBar>(window, "vseDBProg"));
    for (const char* name : {"flexFolders", "flexFeedback", "flexSystemFiles"}) {
      QVERIFY2(control<GridView>(window, name), name);
    }
    const struct {
      const char* grid;
      QStringList headers;
    } grids[] = {{"flexFolders", {"Subject", "Location", ""}},
                 {"flexFeedback", {"Location", "Table Name", "Error", "Action Taken"}},
                 {"flexSystemFiles", {"File", "Registered", "File Size"}}};
    // Each grid's model starts with its header row and no data rows.
    for (const auto& g : grids) {
      QAbstractItemModel* model = control<GridView>(window, g.grid)->model();
      QCOMPARE(model->columnCount(), int(g.headers.size()));
      QCOMPARE(model->rowCount(), 0);
      for (int c = 0; c < g.headers.size(); ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), g.headers[c]);
      }
    }
    // The blink timer exists and runs from construction at a 500 ms interval, before any tab is
    // flagged.
    auto* timer = window.findChild<QTimer*>("tmrBlink");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);
    QVERIFY(timer->isActive());
    auto* menu = window.findChild<QMenu*>("mnuD");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QString("Diagnostic"));
    auto* upload = window.findChild<QAction*>("mnuUpload");
    auto* about = window.findChild<QAction*>("mnuAbout");
    QVERIFY(upload && about);
    QCOMPARE(upload->text(), QString("Upload Information to Quenvale"));
    QCOMPARE(about->text(), QString("About"));
    // Nothing to check before an installation is shown.
    QVERIFY(!control<QPushButton>(window, "cmdTry")->isEnabled());
  }

  // Fills one window from sampleFacts and reads each tab back: the labels, the fitted folder boxes
  // and the controls placed after them, the course grid with its row button, and the system-file
  // grid with its colours, widths and copy.
  void showProbedFillsEveryTab() {
    MainWindow window;
    window.showProbed(
        fileaccess::Installation::atAppPath("C:\\Quenvale", platform::testing::systemEnv()),
        sampleFacts());
    const struct {
      const char* name;
      const char* text;
      QRgb colour;
    } facts[] = {
        {"lblVelVer", "6.2", 0},
        {"lblQGVer", "(not installed)", 0},
        {"lblFontStatus", "CORRUPT", kRed},
        {"lblSysPermission", "YES", kGreen},
        {"lblInstType", "NETWORK", kBlue},
        {"lblAdminRights", "NO", kRed},
        {"lblOSVer", "WinXP/.NET Server", 0},
    };
    // A colour of zero means only the text is compared for that label.
    for (const auto& f : facts) {
      auto* l = control<QLabel>(window, f.name);
      QCOMPARE(l->text(), QString(f.text));
      if (f.colour) QCOMPARE(textColour(*l).rgb(), f.colour);
    }
    QVERIFY(!control<QPushButton>(window, "btnFixFont")->isHidden());
    // tabProblems returns the flags exactly as the probe's tabProblem set them.
    QVERIFY(window.tabProblems() == (TabProblems{true, true, false, false}));

    // The folder boxes fit their text; the mark and the button sit 8 pixels to their right.
    auto* program = control<QLineEdit>(window, "txtProgLoc");
    auto* database = control<QLineEdit>(window, "txtDBLoc");
    QCOMPARE(program->text(), QString("C:\\Quenvale"));
    QCOMPARE(database->text(), QString("C:\\Data\\DB"));
    for (QLineEdit* box : {program, database}) {
      // The box is its text's advance plus 16 pixels: if "C:\Quenvale" measures 70 pixels, the box
      // is 86 wide.
      QCOMPARE(box->width(), QFontMetrics(box->font()).horizontalAdvance(box->text()) + 16);
    }
    auto* invalid = control<QLabel>(window, "lblDatabasePathvalid");
    QVERIFY(!invalid->isHidden());
    // The mark is visible because databaseLocationInvalid is true, and it follows the fitted box
    // rather than its design x of 320.
    QCOMPARE(invalid->x(), database->x() + database->width() + 8);
    auto* goTo = control<QPushButton>(window, "btnGoToAppPath");
    QCOMPARE(goTo->x(), program->x() + program->width() + 8);

    auto* courses = control<GridView>(window, "flexFolders");
    QCOMPARE(courses->model()->rowCount(), 1);
    QCOMPARE(courses->model()->index(0, 0).data().toString(), QString("Algebra I"));
    // The row's button is an index widget in column 2, the grid's untitled third column.
    auto* rowButton =
        qobject_cast<QPushButton*>(courses->indexWidget(courses->model()->index(0, 2)));
    QVERIFY(rowButton);
    QCOMPARE(rowButton->objectName(), QString("btnGoCourse"));
    QCOMPARE(rowButton->text(), QString("Find Target"));
    QVERIFY(control<QLabel>(window, "lblSubjectsNote")->isHidden());

    // A course list that could not be read: the tab says why instead of an unexplained empty list.
    {
      // A second window, so clearing the course list leaves the first window's checks untouched.
      MainWindow unread;
      environment::ProbeFacts noList = sampleFacts();
      noList.courses.clear();
      noList.catalogueError = "the course cipher key must have exactly 7 letters";
      unread.showProbed(
          fileaccess::Installation::atAppPath("C:\\Quenvale", platform::testing::systemEnv()),
          noList);
      auto* note = control<QLabel>(unread, "lblSubjectsNote");
      QVERIFY(!note->isHidden());
      // The note must match the text the environment module builds from the facts, so wording
      // changes there need no change here.
      QCOMPARE(note->text().toStdString(), environment::subjectsNotListedText(noList));
      QVERIFY(note->text().contains("course cipher key"));
    }

    auto* files = control<GridView>(window, "flexSystemFiles");
    QAbstractItemModel* model = files->model();
    QCOMPARE(model->rowCount(), 2);
    const struct {
      int row, column;
      const char* text;
      QRgb colour;
    } cells[] = {{0, 0, "ATX45.OCX", 0},   {0, 1, "YES", kGreen},  {0, 2, "1234 bytes", kBlue},
                 {1, 0, "c4fox32.dll", 0}, {1, 1, "N\\A", kGreen}, {1, 2, "0 bytes", kRed}};
    // Zero colour again means only the cell's text is compared.
    for (const auto& c : cells) {
      QModelIndex index = model->index(c.row, c.column);
      QCOMPARE(index.data().toString(), QString(c.text));
      if (c.colour)
        QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color().rgb(), c.colour);
    }
    // Columns fitted to their contents plus 8 pixels: never narrower than the widest text.
    const int nameWidth = files->fontMetrics().horizontalAdvance("c4fox32.dll");
    // Only a lower bound, since the fitted width also depends on the header text and the style.
    QVERIFY(files->columnWidth(0) >= nameWidth + 8);

    // Whole rows to the clipboard, tab-separated.
    files->selectAll();
    // Sent as the platform's copy shortcut, so the grid's own key handling is exercised; each row
    // ends with a newline, the last one too.
    QTest::keySequence(files, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("ATX45.OCX\tYES\t1234 bytes\nc4fox32.dll\tN\\A\t0 bytes\n"));
  }

  // Flags tabs 0 and 3 directly, so the blink follows tabProblem alone, and checks that flagged
  // tabs change colour together while unflagged ones keep theirs.
  void flaggedTabsBlinkInOnePhase() {
    MainWindow window;
    environment::ProbeFacts facts = sampleFacts();
    facts.tabProblem = {true, false, false, true};
    facts.databaseLocationInvalid = false;
    facts.adminRights = {"YES", environment::FactColour::kGreen};
    window.showProbed(
        fileaccess::Installation::atAppPath("C:\\Quenvale", platform::testing::systemEnv()), facts);
    auto* tabs = control<QTabWidget>(window, "C1Tab1");
    auto* timer = window.findChild<QTimer*>("tmrBlink");
    // Tabs 1 and 2 are unflagged; their colours are taken before any tick and must stay the same
    // through every phase.
    const QColor untouched[] = {tabs->tabBar()->tabTextColor(1), tabs->tabBar()->tabTextColor(2)};
    const struct {
      const char* phase;
      QRgb colour;
    } ticks[] = {{"ON", TabBlink::greyPhaseColour(*tabs->tabBar()).rgb()},
                 {"OFF", kBlinkRed},
                 {"ON", TabBlink::greyPhaseColour(*tabs->tabBar()).rgb()}};
    for (const auto& t : ticks) {
      // Ticks are driven by direct calls, so each phase is checked in a known order.
      window.blinkTick();
      QCOMPARE(timer->property("Tag").toString(), QString(t.phase));
      QCOMPARE(tabs->tabBar()->tabTextColor(0).rgb(), t.colour);
      QCOMPARE(tabs->tabBar()->tabTextColor(3).rgb(), t.colour);
      QCOMPARE(tabs->tabBar()->tabTextColor(1), untouched[0]);
      QCOMPARE(tabs->tabBar()->tabTextColor(2), untouched[1]);
    }
  }

  // Read from a rendering: in both phases every flagged caption, the selected tab's among them,
  // stands out from its tab's background at 3:1 or better (WCAG's figure for large text).
  void blinkingCaptionsStayReadable() {
    // All four tabs are flagged so the selected tab's caption is covered too; the window has to be
    // shown and exposed for grab to render real pixels.
    MainWindow window;
    environment::ProbeFacts facts = sampleFacts();
    facts.tabProblem = {true, true, true, true};
    window.showProbed(
        fileaccess::Installation::atAppPath("C:\\Quenvale", platform::testing::systemEnv()), facts);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = control<QTabWidget>(window, "C1Tab1");
    for (const char* phase : {"ON", "OFF"}) {
      window.blinkTick();
      QCOMPARE(window.findChild<QTimer*>("tmrBlink")->property("Tag").toString(), QString(phase));
      for (int i = 0; i < tabs->count(); ++i) {
        // The caption's middle band, clear of the tab's frame.
        const QRect rect = tabs->tabBar()->tabRect(i).adjusted(6, 5, -6, -5);
        const QImage image = tabs->tabBar()->grab(rect).toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        }
        // The most frequent pixel colour in the band is taken as the background, since the
        // caption's glyphs cover less of it.
        const QColor background(
            std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
              return a.second < b.second;
            })->first);
        // Starts at 1.0, the lowest ratio there is; the strongest pixel against the background
        // counts, so the lighter anti-aliased edges of the glyphs cannot lower the result.
        double strongest = 1.0;
        for (const auto& [pixel, count] : counts) {
          strongest = std::max(strongest, contrastRatio(QColor(pixel), background));
        }
        QVERIFY2(strongest >= kReadableContrast,
                 qPrintable(QString("%1 phase, tab %2: caption contrast %3 on %4")
                                .arg(phase)
                                .arg(i)
                                .arg(strongest)
                                .arg(background.name())));
      }
    }
  }

  // Shows the window and selects the Databases tab so its controls have real geometry, then
  // records each control's rect before growing the window by 120x70.
  void anchoredControlsFollowAResize() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = control<QTabWidget>(window, "C1Tab1");
    tabs->setCurrentIndex(2);
    const char* names[] = {"C1Tab1",    "Frame2", "flexFeedback",  "lblNothingMsg", "vseDBProg",
                           "txtIssues", "cmdTry", "chkAutoRepair", "Label4"};
    std::map<std::string, QRect> before;
    for (const char* name : names) before[name] = control<QWidget>(window, name)->geometry();

    const int dw = 120, dh = 70;
    window.resize(window.width() + dw, window.height() + dh);
    // QTRY keeps retrying until the resize event has been processed and the anchored layout has
    // moved the controls.
    QTRY_COMPARE(control<QWidget>(window, "C1Tab1")->size(),
                 before["C1Tab1"].size() + QSize(dw, dh));
    const struct {
      const char* name;
      int dx, dy, dwidth, dheight;
    } moves[] = {
        {"C1Tab1", 0, 0, dw, dh},         // A{TLBR}: stretches both ways
        {"Frame2", 0, 0, dw, dh},         // A{TBLR} in its page
        {"flexFeedback", 0, 0, dw, dh},   // A{TBLR}
        {"lblNothingMsg", 0, 0, dw, 0},   // A{LR}: only wider
        {"vseDBProg", 0, dh, dw, 0},      // A{BLR}: down and wider
        {"txtIssues", 0, dh, dw, 0},      // A{BLR}
        {"cmdTry", dw, dh, 0, 0},         // A{BR}: moves, keeps its size
        {"chkAutoRepair", dw, dh, 0, 0},  // A{BR}
        {"Label4", 0, 0, 0, 0},           // A{L} in a frame that keeps its size
    };
    // Each control's new rect must be the old one shifted and grown by exactly what its anchor
    // implies, with no rounding drift.
    for (const auto& m : moves) {
      const QRect was = before[m.name];
      const QRect now = control<QWidget>(window, m.name)->geometry();
      QCOMPARE(now, QRect(was.x() + m.dx, was.y() + m.dy, was.width() + m.dwidth,
                          was.height() + m.dheight));
    }

    // It cannot be made smaller than designed: every control is back in its designed place.
    window.resize(40, 40);
    // A 40x40 request is clamped to the minimum, which is the design size, and every control must
    // come back to its recorded rect after growing and shrinking.
    QTRY_COMPARE(window.size(), window.minimumSize());
    for (const char* name : names) {
      QTRY_COMPARE(control<QWidget>(window, name)->geometry(), before[name]);
    }
  }
};

}  // namespace veldiag::gui

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as one test.
QTEST_MAIN(veldiag::gui::MainWindowFormTest)
#include "main_window_form_test.moc"
