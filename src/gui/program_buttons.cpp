/*
 * Starts the outside programs behind the window's buttons through the Env of the installation set
 * by setInstallation. Folder buttons resolve Windows folder text to a host path and pass the file
 * manager's command to one shared launcher, telling failures in a message box. "Fix" starts the
 * font repair program and a repeating timer polls it; once it exits, the font is measured again
 * and fontMeasured, then fontRepairEnded, are emitted. Whether the timer is active is the only
 * record of a running repair.
 */
#include "gui/program_buttons.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "fileaccess/folder_access.h"
#include "platform/env.h"
#include "platform/program_launch.h"

namespace veldiag::gui {

namespace {
// How often, in milliseconds, pollFontRepair checks whether the repair program has exited.
constexpr int kPollIntervalMs = 100;
// Appended to the installation's appPath as Windows text, so it starts with a backslash:
// "C:\Quenvale" gives "C:\Quenvale\Ruvavure.exe".
constexpr const char* kFontRepairProgram = "\\Ruvavure.exe";
}  // namespace

struct ProgramButtons::Programs {
  platform::ProgramLauncher folders;
  std::optional<platform::RunningProgram> fontRepair;
  std::string fontRepairProgram;  // its Windows path text
};

ProgramButtons::ProgramButtons(QWidget& window)
    : QObject(&window),
      m_window(window),
      m_programs(std::make_unique<Programs>()),
      m_poll(new QTimer(this)) {
  m_poll->setInterval(kPollIntervalMs);
  connect(m_poll, &QTimer::timeout, this, &ProgramButtons::pollFontRepair);
}

ProgramButtons::~ProgramButtons() = default;

void ProgramButtons::setInstallation(const fileaccess::Installation& installation) {
  m_installation = installation;
}

void ProgramButtons::tell(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, "Quenvale Diagnostic Utility", text,
                              QMessageBox::Ok, &m_window);
  box->setObjectName("programMessageBox");
  // Qt deletes the box when it is closed, and open() returns at once, so the caller never waits
  // for the user.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool ProgramButtons::openFolder(const QString& folder) {
  if (!m_installation) return false;
  platform::Env& env = *m_installation->env;
  const std::string canonical = fileaccess::CanonicalFolder(env, folder.toStdString());
  Result<std::filesystem::path> host = env.resolve(canonical);
  if (!host) {
    tell("The folder " + QString::fromStdString(canonical) + " is not on this machine:\n" +
         QString::fromStdString(host.status().message()));
    return false;
  }
  return openHostFolder(*host);
}

bool ProgramButtons::openHostFolder(const std::filesystem::path& folder) {
  if (!m_installation) return false;
  std::vector<std::string> command = m_installation->env->fileManagerCommand(folder);
  if (command.empty()) {
    tell("This machine has no file manager to open the folder (xdg-open is not installed):\n" +
         QString::fromStdString(folder.string()));
    return false;
  }
  // An error result means the launch failed and is told; a false value is returned as it is,
  // without a message.
  Result<bool> started = m_programs->folders.launch(command);
  if (!started) {
    tell("The file manager could not be started:\n" +
         QString::fromStdString(started.status().message()));
    return false;
  }
  return *started;
}

bool ProgramButtons::runFontRepair() {
  // Refused with no fontRepairEnded signal; every later failure does emit one through notRun.
  if (!m_installation || fontRepairRunning()) return false;
  platform::Env& env = *m_installation->env;
  environment::FontRepairRun run;
  run.program = m_installation->appPath + kFontRepairProgram;
  auto notRun = [&](environment::FontRepairRun::End end, std::string reason = {}) {
    run.end = end;
    run.reason = std::move(reason);
    emit fontRepairEnded(run);
    return false;
  };
  Result<std::filesystem::path> host = env.resolve(run.program);
  // Both checks are needed: a path that resolves may still name no file.
  if (!host || !env.exists(run.program)) {
    return notRun(environment::FontRepairRun::End::kProgramMissing);
  }
  std::vector<std::string> command = env.windowsProgramCommand(*host);
  if (command.empty()) return notRun(environment::FontRepairRun::End::kNoRunner);
  Result<platform::RunningProgram> started = env.startProgram(command);
  if (!started) {
    return notRun(environment::FontRepairRun::End::kNotStarted, started.status().message());
  }
  m_programs->fontRepair = std::move(started.value());
  m_programs->fontRepairProgram = run.program;
  // Starting the timer is what makes fontRepairRunning true and blocks a second "Fix".
  m_poll->start();
  return true;
}

bool ProgramButtons::fontRepairRunning() const { return m_poll->isActive(); }

void ProgramButtons::pollFontRepair() {
  // Still running, so keep polling; the timer is stopped before the signals, so a handler may
  // start another repair.
  if (m_programs->fontRepair && m_programs->fontRepair->stillRunning()) return;
  m_poll->stop();
  environment::FontRepairRun run;
  run.program = m_programs->fontRepairProgram;
  // A program with no exit status reports 0.
  if (m_programs->fontRepair) run.exitCode = m_programs->fontRepair->exitStatus().value_or(0);
  m_programs->fontRepair.reset();
  run.after = environment::checkFont(*m_installation);
  emit fontMeasured(run.after);
  emit fontRepairEnded(run);
}

}  // namespace veldiag::gui
