// The diagnostic window's design: every control with its name (objectName), its design text and
// its fixed design geometry in pixels, as the product's form placed them, and each anchored
// control's anchor text. The window's central area is designed at kDesignCentralSize; a tab
// page's design size follows from the tab control's (the style decides the tab bar's height).
// Only creation and placement live here; the window wires the behaviour.
#pragma once

#include <QSize>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QWidget;

namespace veldiag::gui {

class GridView;

inline constexpr QSize kDesignCentralSize(640, 440);
inline constexpr const char* kWindowCaption = "Quenvale Diagnostic Utility ";
inline constexpr const char* kTabCaptions[4] = {"General Information", "Folders", "Databases",
                                                "System Files"};

// An anchored control with its anchor text and its container's design size.
struct DesignAnchor {
  QWidget* control;
  std::string_view anchorText;
  QSize containerSize;
};

struct MainWindowForm {
  QWidget* central = nullptr;
  QTabWidget* C1Tab1 = nullptr;
  // General Information.
  QFrame* Frame1 = nullptr;
  QLabel *Label6 = nullptr, *Label9 = nullptr;
  QLabel *Label2 = nullptr, *lblVelVer = nullptr;
  QLabel *Label3 = nullptr, *lblQGVer = nullptr;
  QLabel *Label4 = nullptr, *lblFontStatus = nullptr;
  QPushButton* btnFixFont = nullptr;
  QLabel* lblFixResult = nullptr;  // how the last "Fix" ended; empty until one ran
  QLabel *Label5 = nullptr, *lblSysPermission = nullptr;
  QLabel *Label7 = nullptr, *lblAdminRights = nullptr;
  QLabel *Label8 = nullptr, *lblOSVer = nullptr;
  QLabel *Label10 = nullptr, *lblInstType = nullptr;
  // Folders.
  QFrame* Frame3 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* txtProgLoc = nullptr;
  QPushButton* btnGoToAppPath = nullptr;
  QLabel* Label12 = nullptr;
  QLineEdit* txtDBLoc = nullptr;
  QLabel* lblDatabasePathvalid = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* lblSubjectsNote = nullptr;  // why no subject is listed, when none could be
  GridView* flexFolders = nullptr;
  QStandardItemModel* courses = nullptr;
  QPushButton* btnGoCourse = nullptr;  // the hidden template of the rows' buttons
  // Databases.
  QFrame* Frame2 = nullptr;
  QLabel* lblNothingMsg = nullptr;
  GridView* flexFeedback = nullptr;
  QStandardItemModel* problems = nullptr;
  QProgressBar* vseDBProg = nullptr;
  QPlainTextEdit* txtIssues = nullptr;
  QCheckBox* chkAutoRepair = nullptr;
  QPushButton* cmdTry = nullptr;
  // System Files.
  QFrame* vseSystem = nullptr;
  GridView* flexSystemFiles = nullptr;
  QStandardItemModel* systemFiles = nullptr;
  // Window-level.
  QLineEdit* txtLogout = nullptr;
  QMenu* mnuD = nullptr;
  QAction* mnuUpload = nullptr;
  QAction* mnuAbout = nullptr;

  // The anchored controls in the window's control order.
  std::vector<DesignAnchor> anchors;
};

// Creates every control on window (its caption, central area, tabs, menu) at design geometry.
MainWindowForm buildMainWindowForm(QMainWindow& window);

// A "Find Target" button of a course row (objectName "btnGoCourse", property "row").
QPushButton* makeCourseButton(QWidget* parent, int row);

}  // namespace veldiag::gui
