/*
 * Builds the diagnostic window's controls at fixed design geometry and records which of them are
 * anchored. buildMainWindowForm sets the caption and menu, creates the central area and sizes the
 * window to its design size. It then creates the tab control with four empty pages, works out the
 * page size from the tab control's style and hands each page to its builder. The builders place
 * controls directly on a page or frame through small helpers that set objectName and geometry, and
 * push each anchored control into anchors with its container's design size at that moment, so the
 * anchor list follows creation order. Nothing here connects signals; every widget is created with
 * a Qt parent that owns it.
 */
#include "gui/main_window_form.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

#include "gui/grid_view.h"
#include "gui/result_grids.h"

namespace veldiag::gui {

namespace {

// The tab control, able to say how large its pages are at a given size of its own.
class TabControl : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
  // Asks the style for the content rectangle of a tab frame of the given size, so the page size is
  // known before any layout runs. initStyleOption copies the tab bar's shape and tabs from this
  // control, and only the rect is replaced. At 628x428 the result is that size less whatever the
  // style reserves for the tab bar and frame.
  QSize pageSizeAt(QSize size) const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
  }
};

// Shared by every helper below: the widget becomes a child of parent, which owns and deletes it,
// and it sits at absolute geometry with no layout manager, so later moves come only from the
// anchors.
template <typename W>
W* make(QWidget* parent, const char* name, QRect geometry) {
  W* w = new W(parent);
  w->setObjectName(name);
  w->setGeometry(geometry);
  return w;
}

// bold copies the label's current font and only turns on its weight, keeping the family and size
// it inherits.
QLabel* label(QWidget* parent, const char* name, const char* text, QRect geometry,
              bool bold = false) {
  QLabel* l = make<QLabel>(parent, name, geometry);
  l->setText(text);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, QRect geometry) {
  QPushButton* b = make<QPushButton>(parent, name, geometry);
  b->setText(text);
  return b;
}

QFrame* frame(QWidget* parent, const char* name, QRect geometry) {
  QFrame* f = make<QFrame>(parent, name, geometry);
  f->setFrameShape(QFrame::StyledPanel);
  return f;
}

GridView* grid(QWidget* parent, const char* name, QRect geometry, QStandardItemModel* model) {
  GridView* g = make<GridView>(parent, name, geometry);
  g->setModel(model);
  return g;
}

// General Information: two headings and seven facts, label beside value.
void buildGeneralTab(QWidget* page, MainWindowForm& f) {
  // Frame1 gets a fixed 560x300 rather than the page size and is never added to anchors, so it
  // keeps its size on a resize; its anchored children are measured against this fixed size.
  f.Frame1 = frame(page, "Frame1", QRect(6, 6, 560, 300));
  QWidget* p = f.Frame1;
  // Two columns, names at x 32 and values at x 230, each row 20 pixels tall; the rows below sit 24
  // pixels apart (40, 64, then 156 to 228).
  constexpr int kName = 32, kValue = 230, kNameWidth = 190, kValueWidth = 220, kHeight = 20;
  // Takes the form's fields by reference so both label pointers land in the form; the value label
  // shows valueText as a placeholder until the window fills it.
  auto row = [&](int y, QLabel*& name, const char* nameObject, const char* nameText, QLabel*& value,
                 const char* valueObject, const char* valueText) {
    name = label(p, nameObject, nameText, QRect(kName, y, kNameWidth, kHeight));
    value = label(p, valueObject, valueText, QRect(kValue, y, kValueWidth, kHeight));
  };
  f.Label6 = label(p, "Label6", "Program Information:", QRect(14, 12, 240, kHeight), true);
  row(40, f.Label2, "Label2", "Veldrin Version:", f.lblVelVer, "lblVelVer", "(NOT INSTALLED)");
  row(64, f.Label3, "Label3", "Quengame Version: ", f.lblQGVer, "lblQGVer", "(NOT INSTALLED)");
  f.Label4 = label(p, "Label4", "Quenvale Font:", QRect(kName, 88, kNameWidth, kHeight));
  f.lblFontStatus = label(p, "lblFontStatus", "...", QRect(kValue, 88, 90, kHeight));
  // btnFixFont sits 96 pixels right of the value column, at x 326, and starts hidden.
  f.btnFixFont = button(p, "btnFixFont", "Fix", QRect(kValue + 96, 85, 64, 26));
  f.btnFixFont->hide();
  // p->width() is already 560 because frame() set the geometry, so the width runs from x 32 to 12
  // pixels short of the right edge: 560 - 32 - 12 = 516.
  f.lblFixResult = label(p, "lblFixResult", "", QRect(kName, 110, p->width() - kName - 12, 18));
  f.lblFixResult->setWordWrap(false);
  f.Label9 = label(p, "Label9", "System Information:", QRect(14, 128, 240, kHeight), true);
  row(156, f.Label5, "Label5", "Permission to System32:", f.lblSysPermission, "lblSysPermission",
      "...");
  row(180, f.Label7, "Label7", "Admin Rights:", f.lblAdminRights, "lblAdminRights", "...");
  row(204, f.Label8, "Label8", "OS Version:", f.lblOSVer, "lblOSVer", "...");
  row(228, f.Label10, "Label10", "Installation Type:", f.lblInstType, "lblInstType", "...");
  // Measured against Frame1's design size; since Frame1 itself never moves or grows, these four
  // controls keep their place when the window is resized.
  const QSize frameSize = f.Frame1->size();
  f.anchors.push_back({f.Label4, "A{L}", frameSize});
  f.anchors.push_back({f.lblFontStatus, "A{L}", frameSize});
  f.anchors.push_back({f.btnFixFont, "A{L}", frameSize});
  f.anchors.push_back({f.lblFixResult, "A{LR}", frameSize});
}

// Folders: the program and database folders, then the course list.
void buildFoldersTab(QWidget* page, QSize pageSize, MainWindowForm& f) {
  // Each stretching tab fills its page with a 6-pixel margin; the frame's anchor is recorded
  // against the page size, while its children are anchored against the frame's own size, so each
  // level is resized against its own container.
  f.Frame3 = frame(page, "Frame3", QRect(6, 6, pageSize.width() - 12, pageSize.height() - 12));
  f.anchors.push_back({f.Frame3, "A{TBLR}", pageSize});
  QWidget* p = f.Frame3;
  // Read after setGeometry, so the children are placed against the frame's design size and not the
  // page's.
  const int w = f.Frame3->width(), h = f.Frame3->height();
  f.Label1 = label(p, "Label1", "Program Location:", QRect(12, 10, 200, 20));
  f.txtProgLoc = make<QLineEdit>(p, "txtProgLoc", QRect(12, 32, 300, 24));
  f.txtProgLoc->setReadOnly(true);
  f.btnGoToAppPath = button(p, "btnGoToAppPath", "Find Target", QRect(320, 31, 96, 26));
  f.Label12 = label(p, "Label12", "Database Location:", QRect(12, 64, 200, 20));
  f.txtDBLoc = make<QLineEdit>(p, "txtDBLoc", QRect(12, 86, 300, 24));
  f.txtDBLoc->setReadOnly(true);
  f.lblDatabasePathvalid = label(p, "lblDatabasePathvalid", "INVALID", QRect(320, 88, 80, 20));
  f.lblDatabasePathvalid->hide();
  f.Label11 = label(p, "Label11", "Subject Locations:", QRect(12, 120, 200, 20));
  f.lblSubjectsNote = label(p, "lblSubjectsNote", "", QRect(220, 120, w - 232, 20));
  f.lblSubjectsNote->hide();
  f.anchors.push_back({f.lblSubjectsNote, "A{LR}", f.Frame3->size()});
  f.courses = makeCourseGrid(p);
  // The course grid runs from y 142 to 12 pixels above the frame's bottom (height h - 154); its
  // model is made first so the grid shows its headers at once.
  f.flexFolders = grid(p, "flexFolders", QRect(12, 142, w - 24, h - 154), f.courses);
  f.anchors.push_back({f.flexFolders, "A{TBLR}", f.Frame3->size()});
  f.btnGoCourse = button(p, "btnGoCourse", "Find Target", QRect(w - 108, h - 38, 96, 26));
  f.btnGoCourse->hide();
  f.anchors.push_back({f.btnGoCourse, "A{BR}", f.Frame3->size()});
}

// Databases: the hint, the problem list with its progress bar, the detail, the repair option and
// the button.
void buildDatabasesTab(QWidget* page, QSize pageSize, MainWindowForm& f) {
  f.Frame2 = frame(page, "Frame2", QRect(6, 6, pageSize.width() - 12, pageSize.height() - 12));
  f.anchors.push_back({f.Frame2, "A{TBLR}", pageSize});
  QWidget* p = f.Frame2;
  // Bottom-row positions count up from h: progress bar at h - 136, detail box at h - 112 and 66
  // tall (ending at h - 46), check box and button about 38 pixels from the bottom.
  const int w = f.Frame2->width(), h = f.Frame2->height();
  const QSize size = f.Frame2->size();
  f.lblNothingMsg = label(p, "lblNothingMsg",
                          "Press Check Databases to perform a check of your data. The process "
                          "may take a few minutes.",
                          QRect(12, 10, w - 24, 34));
  f.lblNothingMsg->setWordWrap(true);
  f.anchors.push_back({f.lblNothingMsg, "A{LR}", size});
  f.vseDBProg = make<QProgressBar>(p, "vseDBProg", QRect(12, h - 136, w - 24, 18));
  f.vseDBProg->setRange(0, 100);
  f.vseDBProg->setValue(0);
  f.anchors.push_back({f.vseDBProg, "A{BLR}", size});
  f.problems = makeProblemGrid(p);
  // y 48 clears the two-line hint (10 + 34 = 44); height h - 190 ends the grid at h - 142, leaving
  // a 6-pixel gap above the progress bar.
  f.flexFeedback = grid(p, "flexFeedback", QRect(12, 48, w - 24, h - 48 - 142), f.problems);
  f.anchors.push_back({f.flexFeedback, "A{TBLR}", size});
  f.txtIssues = make<QPlainTextEdit>(p, "txtIssues", QRect(12, h - 112, w - 24, 66));
  f.txtIssues->setReadOnly(true);
  f.anchors.push_back({f.txtIssues, "A{BLR}", size});
  // The check box's right edge, w - 400 + 230 = w - 170, stays 8 pixels left of cmdTry at w - 162.
  f.chkAutoRepair = make<QCheckBox>(p, "chkAutoRepair", QRect(w - 400, h - 37, 230, 26));
  f.chkAutoRepair->setText("Automatically Repair Tables");
  f.anchors.push_back({f.chkAutoRepair, "A{BR}", size});
  f.cmdTry = button(p, "cmdTry", "Check Databases", QRect(w - 162, h - 38, 150, 28));
  f.anchors.push_back({f.cmdTry, "A{BR}", size});
}

// System Files: the panel and its grid.
void buildSystemFilesTab(QWidget* page, QSize pageSize, MainWindowForm& f) {
  // Unlike the other tabs' frames, vseSystem gets no StyledPanel shape, and its grid fills it edge
  // to edge from (0, 0).
  f.vseSystem =
      make<QFrame>(page, "vseSystem", QRect(6, 6, pageSize.width() - 12, pageSize.height() - 12));
  f.anchors.push_back({f.vseSystem, "A{TLBR}", pageSize});
  f.systemFiles = makeSystemFileGrid(f.vseSystem);
  const QSize size = f.vseSystem->size();
  f.flexSystemFiles =
      grid(f.vseSystem, "flexSystemFiles", QRect(0, 0, size.width(), size.height()), f.systemFiles);
  // The design widths of the three columns (1380, 1590 and 1380 twips).
  f.flexSystemFiles->horizontalHeader()->resizeSection(0, 92);
  f.flexSystemFiles->horizontalHeader()->resizeSection(1, 106);
  f.flexSystemFiles->horizontalHeader()->resizeSection(2, 92);
  f.anchors.push_back({f.flexSystemFiles, "A{TBLR}", size});
}

}  // namespace

// Each course row gets its own button with the template's name and text; the row number is stored
// as a dynamic property so it can be read back from the button itself.
QPushButton* makeCourseButton(QWidget* parent, int row) {
  QPushButton* b = new QPushButton("Find Target", parent);
  b->setObjectName("btnGoCourse");
  b->setProperty("row", row);
  return b;
}

// The menu bar is created before sizing so its height can be added: with a menu bar hinting 22
// pixels the window becomes 640x462, and setMinimumSize then fixes that as the smallest size.
MainWindowForm buildMainWindowForm(QMainWindow& window) {
  MainWindowForm f;
  window.setObjectName("frmMainDiag");
  window.setWindowTitle(kWindowCaption);

  f.mnuD = window.menuBar()->addMenu("Diagnostic");
  f.mnuD->setObjectName("mnuD");
  f.mnuUpload = f.mnuD->addAction("Upload Information to Quenvale");
  f.mnuUpload->setObjectName("mnuUpload");
  f.mnuAbout = f.mnuD->addAction("About");
  f.mnuAbout->setObjectName("mnuAbout");

  f.central = new QWidget(&window);
  f.central->setObjectName("frmMainDiagArea");
  window.setCentralWidget(f.central);
  f.central->resize(kDesignCentralSize);
  window.resize(kDesignCentralSize.width(),
                kDesignCentralSize.height() + window.menuBar()->sizeHint().height());
  // Smaller than its design the window has no room for its controls: anchored ones would slide
  // over each other and the grids would vanish.
  window.setMinimumSize(window.size());

  // Behind the tab control: never filled by the program; Enter in it starts the check.
  f.txtLogout = make<QLineEdit>(f.central, "txtLogout", QRect(12, 410, 120, 22));

  // The tab control fills the central area less 6 pixels on every side: 628x428 at the 640x440
  // design size.
  const QRect tabGeometry(6, 6, kDesignCentralSize.width() - 12, kDesignCentralSize.height() - 12);
  auto* tabs = new TabControl(f.central);
  f.C1Tab1 = tabs;
  tabs->setObjectName("C1Tab1");
  tabs->setGeometry(tabGeometry);
  // Pages start without a parent; addTab reparents each into the tab control.
  QWidget* pages[4];
  for (int i = 0; i < 4; ++i) {
    pages[i] = new QWidget();
    pages[i]->setObjectName(QString("C1Tab1Page%1").arg(i));
    tabs->addTab(pages[i], kTabCaptions[i]);
  }
  // The tab control is the first anchor, ahead of every control on its pages.
  f.anchors.push_back({tabs, "A{TLBR}", kDesignCentralSize});
  // Computed from the design geometry because the pages have not been laid out yet; every page is
  // resized to it so the builders' width() and height() reads give design values.
  const QSize pageSize = tabs->pageSizeAt(tabGeometry.size());
  for (QWidget* page : pages) page->resize(pageSize);

  // Only General Information takes no pageSize, since its frame has a fixed size.
  buildGeneralTab(pages[0], f);
  buildFoldersTab(pages[1], pageSize, f);
  buildDatabasesTab(pages[2], pageSize, f);
  buildSystemFilesTab(pages[3], pageSize, f);
  return f;
}

}  // namespace veldiag::gui
