// The windows of start-up: the notice ("Quenvale Diagnostic Utility", "Please wait . . ." and the
// probe's stage texts), the installation picker ("Choose Folder Location") and the centring every
// activation of them does. With no installation found, the notice says so and offers to choose a
// folder (which must hold veldrin.exe or quengame.exe) or to close.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace veldiag::gui {

// CenterForm: moves the window to the middle of its screen, keeping its size; width and height
// 0 stand for the window's own. A minimised or maximised window is first set back to normal.
void centerForm(QWidget& form, int width = 0, int height = 0);

// The text the notice starts with.
inline constexpr const char* kPleaseWait = "Please wait . . .";

class OpeningNotice : public QWidget {
  Q_OBJECT

 public:
  // Asks for a host folder; an empty text when the user chose none. The notice's own is a folder
  // dialog; tests give one that answers at once.
  using FolderChooser = std::function<QString(QWidget* parent)>;

  // A chosen folder is tested through env, which must outlive the notice.
  explicit OpeningNotice(platform::Env& env, QWidget* parent = nullptr);
  // Notify: shows msg and lets the event loop run once so it is painted.
  void notify(std::string_view msg);
  // No installation was found: says so, with "choose a folder" and "close" buttons. Returns the
  // chosen folder as Windows text once it qualifies; none when the user closed the notice.
  std::optional<std::string> askForInstallation();
  void setFolderChooser(FolderChooser chooser);

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void chooseFolder();

  platform::Env& m_env;
  QLabel* m_label;
  QLabel* m_detail;
  QPushButton* m_choose;
  QPushButton* m_close;
  FolderChooser m_chooser;
  // While askForInstallation waits: the qualifying folder, once chosen.
  std::optional<std::string> m_chosen;
  std::function<void()> m_stopAsking;
};

class FolderPicker : public QDialog {
  Q_OBJECT

 public:
  explicit FolderPicker(QWidget* parent = nullptr);
  // ShowFoldaPicka: lists paths, the first highlighted, and returns the chosen entry when the
  // window closes (Next, a double-click or the title bar).
  std::string showFoldaPicka(const std::vector<std::string>& paths);

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* m_label;
  QListWidget* m_paths;
  QPushButton* m_next;
  std::string m_selected;  // SelectedPath
};

}  // namespace veldiag::gui
