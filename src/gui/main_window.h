// The diagnostic window ("Quenvale Diagnostic Utility "): four tabs (General Information, Folders,
// Databases, System Files) showing the probe's facts and the database check's problems, the
// blinking of the tabs that show a problem, the anchored layout, and the menu's upload. Jobs run
// through the core's entries; the database check runs on a worker thread.
//
// Start-up creates the window hidden (its layout is captured then), probes the installation, and
// hands the window the installation and its facts before showing it. Every control's objectName
// is its name in the product (cmdTry, lblOSVer, flexFeedback, ...).
#pragma once

#include <QMainWindow>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "environment/probe.h"
#include "fileaccess/installation.h"

namespace veldiag::gui {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Fills the window from the probe of the chosen installation (labels, folders, course list,
  // system files, problem flags).
  void showProbed(const fileaccess::Installation& installation,
                  const environment::ProbeFacts& facts);

  // The upload form the menu's "Upload Information to Quenvale" opens with the built package's
  // zip (host path); it returns when the form closes. Start-up sets it (the window alone does not
  // know the vendor's endpoints).
  void setTransferFormOpener(std::function<void(const std::filesystem::path& zipPath)> opener);

  // Opens a host folder in the desktop's file manager through the window's launcher (the
  // package's folder when the upload failed); false when nothing was started.
  bool openHostFolder(const std::filesystem::path& folder);

  // The problem flags of the four tabs (only ever raised).
  std::array<bool, 4> tabProblems() const;

 public slots:
  // One tick of the blink timer tmrBlink.
  void blinkTick();
  // The menu's "Upload Information to Quenvale"; returns at once, the package job running on a
  // worker thread (uploadFinished says when it is over). Nothing while one is under way.
  void uploadDiagnosticData();

 signals:
  // The first activation: start-up closes its notice.
  void firstActivated();
  // The menu's upload is over: the upload form has closed, or the failure was said, or it was
  // cancelled.
  void uploadFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void showFontCheck(const environment::FontCheck& check);
  void showCourses(const std::vector<courses::CourseListRow>& rows);

  struct Parts;
  std::unique_ptr<Parts> m_parts;
};

}  // namespace veldiag::gui
