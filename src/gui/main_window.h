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

 signals:
  // The first activation: start-up closes its notice.
  void firstActivated();

 private:
  struct Parts;
  std::unique_ptr<Parts> m_parts;
};

}  // namespace veldiag::gui
