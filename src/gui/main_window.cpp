/*
 * Builds the diagnostic window from its form and wires up its helpers: anchored layout, tab
 * blinking, the Databases check, the program buttons and the upload menu. Parts holds the form,
 * these helpers and the probed state behind the unique_ptr. showProbed fills every tab from the
 * probe's facts and then hands the installation to the check and the program buttons, so checks
 * and program runs can start only after it. Later font measurements rewrite the stored facts, so
 * the upload menu packages what the window currently shows. Resizes, shows and activations reapply
 * the anchored layout, and the first activation emits firstActivated once.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <algorithm>
#include <optional>

#include "gui/anchored_widgets.h"
#include "gui/colours.h"
#include "gui/databases_check.h"
#include "gui/fact_label.h"
#include "gui/grid_view.h"
#include "gui/main_window_form.h"
#include "gui/program_buttons.h"
#include "gui/result_grids.h"
#include "gui/tab_blink.h"
#include "gui/text_box_width.h"
#include "gui/upload_menu.h"

namespace veldiag::gui {

struct MainWindow::Parts {
  MainWindowForm form;
  // Created with the window as parent, so the pointer does not own it.
  AnchoredWidgets* layout = nullptr;
  TabBlink* blink = nullptr;
  DatabasesCheck* check = nullptr;
  ProgramButtons* programs = nullptr;
  UploadMenu* upload = nullptr;
  std::optional<fileaccess::Installation> installation;
  // The facts as the window shows them (a Fix measures the font again): what a package says.
  environment::ProbeFacts facts;
  TransferFormOpener opener;
  // Set at the first WindowActivate, so firstActivated is emitted only once.
  bool activated = false;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_parts(std::make_unique<Parts>()) {
  Parts& p = *m_parts;
  MainWindowForm& f = p.form;
  // The form is built first; every later step uses its widgets.
  f = buildMainWindowForm(*this);

  // The layout is captured now, at the design sizes.
  p.layout = new AnchoredWidgets(this);
  // Captured before any resize, so each control's recorded geometry is its design geometry against
  // the design container size.
  for (const DesignAnchor& anchor : f.anchors) {
    p.layout->capture(*anchor.control, anchor.anchorText, anchor.containerSize);
  }

  p.blink = new TabBlink(*f.C1Tab1);
  // The braces fill DatabasesTabControls by position, so their order must follow the struct's
  // field order.
  p.check = new DatabasesCheck({f.cmdTry, f.chkAutoRepair, f.vseDBProg, f.flexFeedback, f.problems,
                                f.lblNothingMsg, f.txtIssues, f.txtLogout},
                               this);
  p.check->setObjectName("databasesCheck");
  // The Databases flag is raised when a finished check reports a critical row left unrepaired.
  connect(p.check, &DatabasesCheck::databasesProblem, this,
          [this] { m_parts->blink->raise(environment::kDatabasesTab); });

  p.programs = new ProgramButtons(*this);
  connect(f.btnFixFont, &QPushButton::clicked, this, [this] {
    Parts& parts = *m_parts;
    // Nothing changes on the label when runFontRepair returns false.
    if (!parts.programs->runFontRepair()) return;  // said by fontRepairEnded, or one still runs
    parts.form.lblFixResult->setText("Running the font repair program . . .");
    // An invalid colour returns the label to its style's colour while the repair runs.
    setTextColour(*parts.form.lblFixResult, QColor());
  });
  connect(p.programs, &ProgramButtons::fontMeasured, this, &MainWindow::showFontCheck);
  connect(p.programs, &ProgramButtons::fontRepairEnded, this,
          [this](const environment::FontRepairRun& run) {
            QLabel& result = *m_parts->form.lblFixResult;
            const environment::LabelFact report = environment::fontRepairReport(run);
            result.setText(QString::fromStdString(report.text));
            // The tooltip repeats the text, so a report too long for the label can still be read.
            result.setToolTip(result.text());
            setTextColour(result, toQColor(report.colour));
          });
  connect(f.btnGoToAppPath, &QPushButton::clicked, this,
          [this] { m_parts->programs->openFolder(m_parts->form.txtProgLoc->text()); });

  // The upload menu receives the check as well, so it can run the database check through it as an
  // outside check.
  p.upload = new UploadMenu({this, f.C1Tab1, f.chkAutoRepair, p.check}, this);
  p.upload->setObjectName("uploadMenu");
  connect(p.upload, &UploadMenu::finished, this, &MainWindow::uploadFinished);
  connect(f.mnuUpload, &QAction::triggered, this, &MainWindow::uploadDiagnosticData);
  connect(f.mnuAbout, &QAction::triggered, this, [this] {
    QMessageBox::about(this, "About",
                       QString("VelDiag %1\n\nThe diagnostic utility for Quenvale's products.")
                           .arg(VELDIAG_VERSION_TEXT));
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::showProbed(const fileaccess::Installation& installation,
                            const environment::ProbeFacts& facts) {
  Parts& p = *m_parts;
  MainWindowForm& f = p.form;
  p.installation = installation;
  p.facts = facts;
  // The probe's flags are copied and raised only after every tab is filled.
  TabProblems flags = facts.tabProblem;

  // Folders.
  f.txtProgLoc->setText(QString::fromStdString(facts.programLocation));
  fitTextBoxWidth(*f.txtProgLoc);
  // Placed after fitting, so the placement uses the box's final width.
  placeRightOf(*f.btnGoToAppPath, *f.txtProgLoc);
  f.txtDBLoc->setText(QString::fromStdString(facts.databaseLocation));
  fitTextBoxWidth(*f.txtDBLoc);
  placeRightOf(*f.lblDatabasePathvalid, *f.txtDBLoc);
  // The warning label is shown only for an invalid database location; it is coloured red either
  // way.
  f.lblDatabasePathvalid->setVisible(facts.databaseLocationInvalid);
  setTextColour(*f.lblDatabasePathvalid, QColor(kRed));
  showCourses(facts.courses);
  const std::string notListed = environment::subjectsNotListedText(facts);
  f.lblSubjectsNote->setText(QString::fromStdString(notListed));
  f.lblSubjectsNote->setToolTip(QString::fromStdString(notListed));
  setTextColour(*f.lblSubjectsNote, QColor(kRed));
  // An empty note hides the label rather than leaving a blank red line.
  f.lblSubjectsNote->setVisible(!notListed.empty());

  // General Information.
  f.lblVelVer->setText(QString::fromStdString(facts.testMakerVersion));
  f.lblQGVer->setText(QString::fromStdString(facts.playerVersion));
  showFact(*f.lblFontStatus, facts.font);
  f.btnFixFont->setVisible(facts.fixFontShown);
  // The texts, colours and the tab's flag are the probe's (environment::setLabel).
  showFact(*f.lblSysPermission, facts.systemPermission);
  showFact(*f.lblInstType, facts.installationType);
  showFact(*f.lblAdminRights, facts.adminRights);
  f.lblOSVer->setText(QString::fromStdString(facts.osVersion));

  // System Files.
  fillSystemFileGrid(*f.systemFiles, facts.systemFiles);
  autoSizeGridColumns(*f.flexSystemFiles);

  // Databases: the problem list is empty until a check ran.
  autoSizeGridColumns(*f.flexFeedback);

  // Raising the probe's flags starts the blinking of each flagged tab.
  p.blink->raise(flags);
  // Only from here is cmdTry enabled, so no database check can run before the probe's facts are
  // shown.
  p.check->setInstallation(installation);
  p.programs->setInstallation(installation);
}

void MainWindow::showCourses(const std::vector<courses::CourseListRow>& rows) {
  MainWindowForm& f = m_parts->form;
  fillCourseGrid(*f.courses, rows);
  // Each course row gets its own button in column 2.
  for (int row = 0; row < int(rows.size()); ++row) {
    QPushButton* button = makeCourseButton(f.flexFolders, row);
    // The row is captured by value and the folder is read from column 1 of the model when clicked,
    // so it reflects the model at click time.
    connect(button, &QPushButton::clicked, this, [this, row] {
      const QString folder = m_parts->form.courses->index(row, 1).data().toString();
      m_parts->programs->openFolder(folder);
    });
    f.flexFolders->setIndexWidget(f.courses->index(row, 2), button);
  }
  autoSizeGridColumns(*f.flexFolders);
  // The buttons' column is at least as wide as a button: fitting measures the cells, not the
  // buttons over them.
  if (!rows.empty()) {
    QHeaderView& header = *f.flexFolders->horizontalHeader();
    // Row 0's button size hint is taken as the width needed for the whole buttons column.
    const int buttonWidth = f.flexFolders->indexWidget(f.courses->index(0, 2))->sizeHint().width();
    header.resizeSection(2, std::max(header.sectionSize(2), buttonWidth));
    // Fitted again, because the widened buttons column can now push the total past the view's
    // width.
    fitGridColumnsToView(*f.flexFolders);
  }
}

void MainWindow::showFontCheck(const environment::FontCheck& check) {
  Parts& p = *m_parts;
  MainWindowForm& f = p.form;
  // The verdict is the probe's (environment::applyFontCheck); the window paints it.
  environment::applyFontCheck(p.facts, check);
  showFact(*f.lblFontStatus, p.facts.font);
  f.btnFixFont->setVisible(p.facts.fixFontShown);
  // Raising again is harmless: flags that are already raised stay raised.
  p.blink->raise(p.facts.tabProblem);
}

void MainWindow::setTransferFormOpener(
    std::function<void(const std::filesystem::path& zipPath)> opener) {
  m_parts->opener = std::move(opener);
}

bool MainWindow::openHostFolder(const std::filesystem::path& folder) {
  return m_parts->programs->openHostFolder(folder);
}

std::array<bool, 4> MainWindow::tabProblems() const { return m_parts->blink->flags(); }

void MainWindow::blinkTick() { m_parts->blink->tick(); }

void MainWindow::uploadDiagnosticData() {
  Parts& p = *m_parts;
  // p.installation is empty until showProbed has run; the upload menu gets it as an optional.
  p.upload->start(p.installation, p.facts, p.opener);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, so the new size is in effect before the controls are placed.
  QMainWindow::resizeEvent(event);
  m_parts->layout->apply();
}

bool MainWindow::event(QEvent* event) {
  // The base handling runs first, so the window's state is updated before the layout is applied.
  const bool handled = QMainWindow::event(event);
  // Both a show and every activation place the controls again, not only resizes.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
    m_parts->layout->apply();
    if (event->type() == QEvent::WindowActivate && !m_parts->activated) {
      // The flag is set before the emit, so an activation during a slot connected to
      // firstActivated cannot emit it again.
      m_parts->activated = true;
      emit firstActivated();
    }
  }
  return handled;
}

}  // namespace veldiag::gui
