// The windows of start-up: the notice ("Quenvale Diagnostic Utility", "Please wait . . ." and the
// probe's stage texts), the installation picker ("Choose Folder Location") and the centring every
// activation of them does. With no installation found, the notice says so and offers to choose a
// folder (which must hold veldrin.exe or quengame.exe) or to close.
#pragma once

#include <QDialog>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag::gui {

// CenterForm: moves the window to the middle of its screen, keeping its size; width and height
// 0 stand for the window's own. A minimised or maximised window is first set back to normal.
void centerForm(QWidget& form, int width = 0, int height = 0);

class OpeningNotice : public QWidget {
  Q_OBJECT

 public:
  explicit OpeningNotice(QWidget* parent = nullptr);
  // Notify: shows msg and lets the event loop run once so it is painted.
  void notify(std::string_view msg);
  // No installation was found: says so, with "choose a folder" and "close" buttons. Returns the
  // chosen folder as Windows text once it qualifies; none when the user closed the notice.
  std::optional<std::string> askForInstallation();
};

class FolderPicker : public QDialog {
  Q_OBJECT

 public:
  explicit FolderPicker(QWidget* parent = nullptr);
  // ShowFoldaPicka: lists paths, the first highlighted, and returns the chosen entry when the
  // window closes (Next, a double-click or the title bar).
  std::string showFoldaPicka(const std::vector<std::string>& paths);
};

}  // namespace veldiag::gui
