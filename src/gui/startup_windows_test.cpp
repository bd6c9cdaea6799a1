// The start-up windows on the offscreen screen: the notice's texts and its one turn of the event
// loop, the picker with two installations driven as a user would, the centring, and the notice's
// question when no installation was found (with a folder chooser that answers at once).
#include "gui/startup_windows.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::gui {
namespace {

// Finds a child by object name. A missing one is reported with both names and comes back null, so
// the QVERIFY or the use that follows fails.
template <typename T>
T* child(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(name);
  if (found == nullptr) qWarning("no %s in %s", name, qPrintable(window.objectName()));
  return found;
}

QPoint screenCentre(const QWidget& window) { return window.screen()->geometry().center(); }

// Runs what once the modal loop about to start is running; closes window after a generous
// time if a failed check left it open, so that a failure never hangs the test.
void whenShown(QWidget& window, std::function<void()> what) {
  // A zero timeout fires only once events are processed again, which is inside the exec or nested
  // loop the caller starts next. Both timers belong to window and die with it.
  QTimer::singleShot(0, &window, std::move(what));
  // Closing ends either wait: the picker's exec returns, and the notice's closeEvent quits its
  // question.
  QTimer::singleShot(60000, &window, [&window] { window.close(); });
}

// A double-click as the system delivers it: press, release, double-click, release.
void doubleClick(QWidget* widget, QPoint pos) {
  QTest::mousePress(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

}  // namespace

// QTest runs each private slot as a test, and a slot with a _data partner runs once for each row
// that partner adds.
class StartupWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void noticeShowsItsTextsAndPaintsEachNotice();
  void pickerReturnsTheSelectedEntry_data();
  void pickerReturnsTheSelectedEntry();
  void centerFormPlacesTheFrameInTheMiddle_data();
  void centerFormPlacesTheFrameInTheMiddle();
  void noticeAsksUntilAFolderQualifies();
  void noticeClosedWhileAskingGivesNone_data();
  void noticeClosedWhileAskingGivesNone();
};

void StartupWindowsTest::noticeShowsItsTextsAndPaintsEachNotice() {
  OpeningNotice notice(platform::testing::systemEnv());
  QCOMPARE(notice.objectName(), QString("frmOpening"));
  QCOMPARE(notice.windowTitle(), QString("Quenvale Diagnostic Utility"));
  auto* label = child<QLabel>(notice, "Label1");
  QVERIFY(label);
  QCOMPARE(label->text(), QString("Please wait . . ."));
  QCOMPARE(label->font().family(), QString("Arial"));
  QVERIFY(label->font().bold());
  // Only the label shows while the notice waits.
  QVERIFY(!child<QPushButton>(notice, "cmdChooseFolder")->isVisibleTo(&notice));
  QVERIFY(!child<QPushButton>(notice, "cmdClose")->isVisibleTo(&notice));

  notice.show();
  QVERIFY(QTest::qWaitForWindowExposed(&notice));
  // Showing alone centres the notice, through showEvent.
  QCOMPARE(notice.frameGeometry().center(), screenCentre(notice));
  // Moved away, it comes back to the middle on its next activation.
  notice.move(0, 0);
  // The activation is sent directly, so the check does not wait on the window system.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&notice, &activate);
  QCOMPARE(notice.frameGeometry().center(), screenCentre(notice));

  // Each notice is shown and the event loop turns once (a queued call runs) although the caller
  // keeps the thread busy.
  bool turned = false;
  // Queued before notify, this call can only have run if notify turned the event loop.
  QMetaObject::invokeMethod(
      &notice, [&turned] { turned = true; }, Qt::QueuedConnection);
  notice.notify("Checking System Files . . .");
  QCOMPARE(label->text(), QString("Checking System Files . . ."));
  QVERIFY(turned);
}

enum class PickAction {
  kNextAtOnce,
  kClickSecondThenNext,
  kDoubleClickSecond,
  kClickThenTitleBar,
  kArrowDownThenEnter
};

void StartupWindowsTest::pickerReturnsTheSelectedEntry_data() {
  QTest::addColumn<PickAction>("action");
  QTest::addColumn<int>("expectedRow");
  // Each row names how the user ends the picker and which of the two paths must come back.
  QTest::newRow("Next at once") << PickAction::kNextAtOnce << 0;
  QTest::newRow("a click on the second, then Next") << PickAction::kClickSecondThenNext << 1;
  QTest::newRow("a double-click on the second") << PickAction::kDoubleClickSecond << 1;
  QTest::newRow("a click, then the title bar") << PickAction::kClickThenTitleBar << 1;
  QTest::newRow("arrow down, then Enter") << PickAction::kArrowDownThenEnter << 1;
}

void StartupWindowsTest::pickerReturnsTheSelectedEntry() {
  QFETCH(PickAction, action);
  QFETCH(int, expectedRow);
  const std::vector<std::string> paths = {"C:\\Quenvale", "C:\\Program Files\\Quenvale"};
  FolderPicker picker;
  QCOMPARE(picker.objectName(), QString("frmFolderPicka"));
  QCOMPARE(picker.windowTitle(), QString("Choose Folder Location"));
  QCOMPARE(child<QLabel>(picker, "Label1")->text(),
           QString("Quenvale software was found in multiple locations. Please select the location "
                   "you would like to diagnose:"));
  auto* next = child<QPushButton>(picker, "cmdNext");
  QCOMPARE(next->text(), QString("Next"));
  auto* list = child<QListWidget>(picker, "lstPaths");

  bool checked = false;
  // The checks run inside the picker's modal loop. A failing QVERIFY only leaves the lambda, so
  // checked shows whether it ran to the end.
  whenShown(picker, [&] {
    QVERIFY(picker.isVisible());
    QVERIFY(picker.isModal());
    QCOMPARE(picker.frameGeometry().center(), screenCentre(picker));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("C:\\Quenvale"));
    QCOMPARE(list->item(1)->text(), QString("C:\\Program Files\\Quenvale"));
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(list->item(0)->isSelected());
    const QPoint second = list->visualItemRect(list->item(1)).center();
    switch (action) {
      case PickAction::kNextAtOnce:
        QTest::mouseClick(next, Qt::LeftButton);
        break;
      case PickAction::kClickSecondThenNext:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
        QVERIFY(picker.isVisible());  // a click only selects
        QVERIFY(list->item(1)->isSelected());
        QTest::mouseClick(next, Qt::LeftButton);
        break;
      case PickAction::kDoubleClickSecond:
        doubleClick(list->viewport(), second);
        break;
      case PickAction::kClickThenTitleBar:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
        // Closing stands for the title bar. The dialog is rejected, yet the clicked entry is still
        // returned.
        picker.close();
        break;
      case PickAction::kArrowDownThenEnter:
        // Down makes row 1 current, and Return presses the default Next button.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        break;
    }
    // accept and close hide the picker at once, though exec only returns after this lambda ends.
    QVERIFY(!picker.isVisible());
    checked = true;
  });
  const std::string chosen = picker.showFoldaPicka(paths);
  QVERIFY(checked);
  QVERIFY(!picker.isVisible());
  QCOMPARE(chosen, paths[size_t(expectedRow)]);
}

void StartupWindowsTest::centerFormPlacesTheFrameInTheMiddle_data() {
  QTest::addColumn<int>("givenWidth");
  QTest::addColumn<int>("givenHeight");
  QTest::addColumn<Qt::WindowState>("state");
  // Each row gives the width and height as passed to centerForm, where 0 means the frame's own.
  QTest::newRow("its own size") << 0 << 0 << Qt::WindowNoState;
  QTest::newRow("a given size, the window's kept") << 100 << 50 << Qt::WindowNoState;
  QTest::newRow("a given width only") << 120 << 0 << Qt::WindowNoState;
  // The normal size comes back as the platform restores it (the offscreen one keeps the
  // maximised size), so these rows look at the state and the place only.
  QTest::newRow("maximised: set back to normal first") << 0 << 0 << Qt::WindowMaximized;
  QTest::newRow("minimised: set back to normal first") << 0 << 0 << Qt::WindowMinimized;
}

void StartupWindowsTest::centerFormPlacesTheFrameInTheMiddle() {
  QFETCH(int, givenWidth);
  QFETCH(int, givenHeight);
  QFETCH(Qt::WindowState, state);
  QWidget window;
  // The window gets a known size away from the centre, so both the move and any resize would show.
  window.resize(300, 200);
  window.move(3, 7);
  window.setWindowState(state);
  window.show();
  // A minimised window may never be exposed, so that row goes on without it.
  QVERIFY(QTest::qWaitForWindowExposed(&window) || state == Qt::WindowMinimized);

  centerForm(window, givenWidth, givenHeight);
  // The state change can arrive later, so the test waits for it.
  QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
  const QRect screen = window.screen()->geometry();
  const QRect frame = window.frameGeometry();
  // The expected size follows centerForm's zero rule: the row 120, 0 uses 120 and the frame's
  // height.
  const int width = givenWidth != 0 ? givenWidth : frame.width();
  const int height = givenHeight != 0 ? givenHeight : frame.height();
  // A given size only steers the placing: with 100, 50 the window still measures 300 by 200.
  if (state == Qt::WindowNoState) QCOMPARE(window.size(), QSize(300, 200));
  // For example, with 100, 50 on a 1920x1080 screen at the origin, the frame's top left is (910,
  // 515).
  QCOMPARE(frame.topLeft(), QPoint(screen.x() + (screen.width() - width) / 2,
                                   screen.y() + (screen.height() - height) / 2));
}

// Drive C is mapped onto drive_c of a tree holding an empty folder and a Player folder with
// quengame.exe, so the player's host folder should come back as C:\Player.
void StartupWindowsTest::noticeAsksUntilAFolderQualifies() {
  platform::testing::TestFolder tree;
  platform::HostConfig config;
  config.drives['C'] = tree.folder("drive_c");
  std::unique_ptr<platform::PosixEnv> env = platform::testing::mappedEnv(config);
  const QString notInstalled = QString::fromStdString(tree.folder("drive_c/Empty").string());
  tree.file("drive_c/Player/quengame.exe", "MZ");
  const QString player = QString::fromStdString((tree / "drive_c/Player").string());

  OpeningNotice notice(*env);
  // The chooser answers in turn: cancelled, then a folder without either executable, then the
  // player's folder. offered records whether each call got the notice as parent.
  std::deque<QString> answers = {QString(), notInstalled, player};
  QStringList offered;
  notice.setFolderChooser([&](QWidget* parent) {
    offered << (parent == &notice ? "notice" : "other");
    QString answer = answers.front();
    answers.pop_front();
    return answer;
  });
  // The notice is shown first, so askForInstallation skips its own show and only recentres.
  notice.show();
  auto* label = child<QLabel>(notice, "Label1");
  auto* detail = child<QLabel>(notice, "lblDetail");
  auto* choose = child<QPushButton>(notice, "cmdChooseFolder");
  auto* close = child<QPushButton>(notice, "cmdClose");

  bool checked = false;
  whenShown(notice, [&] {
    QCOMPARE(label->text(), QString("No Quenvale installation was found."));
    QVERIFY(choose->isVisible());
    QVERIFY(close->isVisible());
    QCOMPARE(choose->text(), QString("Choose Folder..."));
    QCOMPARE(close->text(), QString("Close"));
    QCOMPARE(notice.frameGeometry().center(), screenCentre(notice));
    const QString hint = detail->text();
    QVERIFY(hint.contains("veldrin.exe") && hint.contains("quengame.exe"));

    QTest::mouseClick(choose, Qt::LeftButton);  // the dialog cancelled: nothing changes
    QVERIFY(notice.isVisible());
    QCOMPARE(detail->text(), hint);

    QTest::mouseClick(choose, Qt::LeftButton);  // a folder without either executable
    QVERIFY(notice.isVisible());
    QVERIFY(choose->isVisible());
    QVERIFY(detail->text().startsWith(notInstalled + " is not a Quenvale installation"));

    checked = true;
    QTest::mouseClick(choose, Qt::LeftButton);  // the player's folder qualifies
  });
  // This returns only after the third click quits the nested loop.
  const std::optional<std::string> chosen = notice.askForInstallation();
  QVERIFY(checked);
  // The chooser was called three times, each time with the notice as its parent.
  QCOMPARE(offered, QStringList({"notice", "notice", "notice"}));
  QCOMPARE(chosen, std::optional<std::string>("C:\\Player"));
  // The notice goes on as the notice of the probe that follows.
  QVERIFY(notice.isVisible());
  QCOMPARE(label->text(), QString("Please wait . . ."));
  QVERIFY(!choose->isVisible());
  QVERIFY(!close->isVisible());
}

void StartupWindowsTest::noticeClosedWhileAskingGivesNone_data() {
  QTest::addColumn<bool>("byButton");
  // Both ways of closing go through closeEvent, which ends the question without a folder.
  QTest::newRow("Close") << true;
  QTest::newRow("the title bar") << false;
}

void StartupWindowsTest::noticeClosedWhileAskingGivesNone() {
  QFETCH(bool, byButton);
  OpeningNotice notice(platform::testing::systemEnv());
  bool asked = false;
  notice.setFolderChooser([&](QWidget*) {
    asked = true;
    return QString();
  });
  notice.show();
  whenShown(notice, [&] {
    if (byButton) {
      QTest::mouseClick(child<QPushButton>(notice, "cmdClose"), Qt::LeftButton);
    } else {
      notice.close();
    }
  });
  QCOMPARE(notice.askForInstallation(), std::optional<std::string>());
  // The chooser was never called, so only the close ended the question.
  QVERIFY(!asked);
  QVERIFY(!notice.isVisible());
}

}  // namespace veldiag::gui

// QTEST_MAIN supplies a main with a QApplication. The moc include is needed because a Q_OBJECT
// class is declared in this file.
QTEST_MAIN(veldiag::gui::StartupWindowsTest)
#include "startup_windows_test.moc"
