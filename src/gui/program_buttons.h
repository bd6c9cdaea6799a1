// The outside programs the window starts: the font repair program (AppPath\Ruvavure.exe, a
// Windows program, run through wine) behind "Fix", waited for without blocking the window (the
// program is polled every 100 ms from a timer) before the font is measured again; and the
// desktop's file manager on a folder behind every "Find Target" button, started through one
// launcher, so a second click while the last file manager is still starting does nothing.
// Windows path text is resolved, and the programs are found and started, through the
// installation's Env; nothing opens before setInstallation. A folder that cannot be opened is
// said in a message box that does not wait for the user; how "Fix" ended is a signal the window
// shows beside the button.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "environment/font_check.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"

class QTimer;
class QWidget;

namespace veldiag::gui {

class ProgramButtons : public QObject {
  Q_OBJECT

 public:
  // Messages are shown over window.
  explicit ProgramButtons(QWidget& window);
  ~ProgramButtons() override;

  void setInstallation(const fileaccess::Installation& installation);

  // "Find Target": opens CanonicalFolder(folder) in the file manager. False when nothing was
  // started (the last one still runs, or it could not start; the latter is said).
  bool openFolder(const QString& folder);
  // The same for a host folder (the package's folder after a failed upload); false before
  // setInstallation.
  bool openHostFolder(const std::filesystem::path& folder);
  // "Fix": starts the font repair program; false when it could not start or one is still
  // running. How it ended, started or not, comes through fontRepairEnded.
  bool runFontRepair();
  bool fontRepairRunning() const;

 signals:
  // The font repair program ended and the font was measured again.
  void fontMeasured(const veldiag::environment::FontCheck& check);
  // A "Fix" ended: the program was missing, could not start, or ran (after fontMeasured).
  void fontRepairEnded(const veldiag::environment::FontRepairRun& run);

 private:
  void pollFontRepair();
  void tell(const QString& text);

  struct Programs;
  QWidget& m_window;
  std::optional<fileaccess::Installation> m_installation;
  std::unique_ptr<Programs> m_programs;
  QTimer* m_poll;
};

}  // namespace veldiag::gui
