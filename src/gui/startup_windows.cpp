// See startup_windows.h.
#include "gui/startup_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "fileaccess/installation.h"
#include "startup/start_sequence.h"

namespace veldiag::gui {
namespace {

constexpr const char* kNoticeCaption = "Quenvale Diagnostic Utility";
constexpr const char* kNotFound = "No Quenvale installation was found.";
constexpr const char* kChooseHint =
    "Choose the folder in which Veldrin or QuenGame is installed (the folder that holds "
    "veldrin.exe or quengame.exe), or close this window.";
constexpr const char* kPickerCaption = "Choose Folder Location";
constexpr const char* kPickerLabel =
    "Quenvale software was found in multiple locations. Please select the location you would "
    "like to diagnose:";

// Builds a label that its parent owns through Qt's parent tree; the tests find it by its object
// name with findChild.
QLabel* plainLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Folder names are shown as they are, never read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The notice's default folder chooser. getExistingDirectory gives an empty string on cancel, and
// chooseFolder takes that as a reason to keep asking.
QString folderDialog(QWidget* parent) {
  return QFileDialog::getExistingDirectory(parent, "Choose the Quenvale installation folder",
                                           QString(), QFileDialog::ShowDirsOnly);
}

}  // namespace

void centerForm(QWidget& form, int width, int height) {
  // A maximised or minimised window is first set back to normal, so that the move below applies to
  // the window in its normal state.
  if (form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
    form.setWindowState(form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  }
  // The frame, title bar included, is what gets centred, since move() on a top-level widget places
  // that frame. For example, a 360x100 frame on a 1920x1080 screen at the origin goes to (780,
  // 490).
  const QRect frame = form.frameGeometry();
  if (width == 0) width = frame.width();
  if (height == 0) height = frame.height();
  QScreen* screen = form.screen();
  // With no screen of its own the window uses the primary screen; with no screen at all it stays
  // where it is.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  form.move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
}

// ---- the start-up notice -------------------------------------------------------------------

OpeningNotice::OpeningNotice(platform::Env& env, QWidget* parent)
    : QWidget(parent, Qt::Window), m_env(env), m_chooser(folderDialog) {
  // The notice starts in its waiting state: only the label shows, and the detail and both buttons
  // stay hidden until askForInstallation.
  setObjectName("frmOpening");
  setWindowTitle(kNoticeCaption);
  m_label = plainLabel("Label1", kPleaseWait, this);
  QFont font("Arial");
  font.setBold(true);
  font.setPointSize(12);
  m_label->setFont(font);
  m_label->setAlignment(Qt::AlignCenter);
  m_label->setWordWrap(true);
  m_detail = plainLabel("lblDetail", kChooseHint, this);
  m_detail->setWordWrap(true);
  m_detail->hide();
  m_choose = new QPushButton("Choose Folder...", this);
  m_choose->setObjectName("cmdChooseFolder");
  m_choose->hide();
  m_close = new QPushButton("Close", this);
  m_close->setObjectName("cmdClose");
  m_close->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_choose);
  buttons->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label, 1);
  layout->addWidget(m_detail);
  layout->addLayout(buttons);
  setMinimumSize(360, 100);
  resize(360, 100);

  connect(m_choose, &QPushButton::clicked, this, &OpeningNotice::chooseFolder);
  // Close goes through QWidget::close and so through closeEvent, which ends a pending question
  // without a folder.
  connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

void OpeningNotice::notify(std::string_view msg) {
  m_label->setText(QString::fromUtf8(msg.data(), qsizetype(msg.size())));
  // One turn of the event loop paints the new text and runs queued calls before the caller goes
  // back to blocking work.
  QCoreApplication::processEvents();
}

void OpeningNotice::setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

// Switches the notice to its question, then blocks in a nested event loop. The loop ends when
// chooseFolder accepts a folder or closeEvent closes the notice; both quit it through
// m_stopAsking.
std::optional<std::string> OpeningNotice::askForInstallation() {
  m_label->setText(kNotFound);
  m_detail->setText(kChooseHint);
  m_detail->show();
  m_choose->show();
  m_close->show();
  adjustSize();
  // A folder left over from an earlier question must not be returned by this one.
  m_chosen.reset();
  if (!isVisible()) show();
  // showEvent centres only a hidden notice as it is shown. An already visible notice needs this
  // call, because adjustSize has changed its size.
  centerForm(*this);
  m_choose->setFocus();

  QEventLoop loop;
  m_stopAsking = [&loop] { loop.quit(); };
  loop.exec();
  // The lambda refers to the local loop, so it is dropped before the loop goes out of scope; a
  // later close then finds no loop to quit.
  m_stopAsking = nullptr;

  m_detail->hide();
  m_choose->hide();
  m_close->hide();
  // With a folder, the notice goes back to waiting and stays visible for the probe that follows;
  // without one, it was closed.
  if (m_chosen) {
    m_label->setText(kPleaseWait);
    adjustSize();
  }
  return std::exchange(m_chosen, std::nullopt);
}

void OpeningNotice::chooseFolder() {
  // An empty chooser, as setFolderChooser can install, leaves the question open.
  if (!m_chooser) return;
  const QString hostFolder = m_chooser(this);
  if (hostFolder.isEmpty()) return;  // the dialog was cancelled: keep asking
  // The folder as Windows text, as the command line's --install turns a host folder into it,
  // then the finder's own test of an installation.
  const std::string folder =
      fileaccess::Installation::fromArgument(hostFolder.toStdString(), m_env).appPath;
  std::vector<std::string> found;
  // A folder that fromArgument could not convert is not tested and counts as no installation. Only
  // the first entry found is taken.
  if (!folder.empty()) startup::addIfInstallFolder(m_env, folder, found);
  // A rejected folder keeps the buttons up and the loop running, and the reason is shown before
  // the hint.
  if (found.empty()) {
    m_detail->setText(QString("%1 is not a Quenvale installation: it holds neither veldrin.exe "
                              "nor quengame.exe. %2")
                          .arg(hostFolder, kChooseHint));
    return;
  }
  m_chosen = found.front();
  // Outside askForInstallation, m_stopAsking is empty, and the next question's reset discards the
  // stored folder.
  if (m_stopAsking) m_stopAsking();
}

bool OpeningNotice::event(QEvent* e) {
  // Every activation recentres, so a notice moved away returns to the middle the next time it is
  // activated.
  if (e->type() == QEvent::WindowActivate) centerForm(*this);
  return QWidget::event(e);
}

void OpeningNotice::showEvent(QShowEvent* e) {
  centerForm(*this);
  QWidget::showEvent(e);
}

void OpeningNotice::closeEvent(QCloseEvent* e) {
  // Closing while asking means no installation: the question ends without a folder.
  if (m_stopAsking) m_stopAsking();
  QWidget::closeEvent(e);
}

// ---- the installation picker ---------------------------------------------------------------

FolderPicker::FolderPicker(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFolderPicka");
  setWindowTitle(kPickerCaption);
  setModal(true);
  m_label = plainLabel("Label1", kPickerLabel, this);
  m_label->setWordWrap(true);
  m_paths = new QListWidget(this);
  m_paths->setObjectName("lstPaths");
  m_paths->setSelectionMode(QAbstractItemView::SingleSelection);
  m_next = new QPushButton("Next", this);
  m_next->setObjectName("cmdNext");
  // As the default button, Next is pressed by Enter, so the arrow keys and Enter can choose
  // without the mouse.
  m_next->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_next);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  layout->addWidget(m_paths, 1);
  layout->addLayout(buttons);
  resize(420, 260);

  // The selected entry is the one the picker returns, however it was selected (a click, or the
  // arrow keys, which move the selection as a click does).
  connect(m_paths, &QListWidget::currentTextChanged, this,
          [this](const QString& text) { m_selected = text.toStdString(); });
  // A double-click records the entry and closes at once, where a single click only selects.
  connect(m_paths, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    m_selected = item->text().toStdString();
    accept();
  });
  connect(m_next, &QPushButton::clicked, this, &QDialog::accept);
}

std::string FolderPicker::showFoldaPicka(const std::vector<std::string>& paths) {
  m_paths->clear();
  // m_selected is cleared after the list, so anything the clearing signals left in it is
  // discarded. With no paths it stays empty, and an empty string is returned.
  m_selected.clear();
  for (const std::string& path : paths) m_paths->addItem(QString::fromStdString(path));
  // Making row 0 current fires currentTextChanged, so closing at once returns the first path.
  if (m_paths->count() > 0) m_paths->setCurrentRow(0);
  m_paths->setFocus();
  // There is no cancel: however the window closes, the selection is the answer.
  (void)exec();
  return m_selected;
}

bool FolderPicker::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) centerForm(*this);
  return QDialog::event(e);
}

void FolderPicker::showEvent(QShowEvent* e) {
  centerForm(*this);
  QDialog::showEvent(e);
}

}  // namespace veldiag::gui
