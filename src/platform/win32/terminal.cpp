// Win32 implementation of terminal.h.
#include "platform/terminal.h"

#include <windows.h>

#include <atomic>

namespace veldiag::platform {

namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread the console starts for the event. Ctrl-C and Ctrl-Break are taken; closing the
// console or logging off still ends the process as before.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_interrupted = true;
  return TRUE;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  const DWORD which = stream == StandardStream::kOutput  ? STD_OUTPUT_HANDLE
                      : stream == StandardStream::kError ? STD_ERROR_HANDLE
                                                         : STD_INPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  // A console answers GetConsoleMode; the NUL device is a character device that does not.
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

InterruptCatcher::InterruptCatcher() {
  g_interrupted = false;
  // Handlers are asked last added first; removing this one lets the ones before answer again.
  SetConsoleCtrlHandler(onControl, TRUE);
  m_active = true;
}

void InterruptCatcher::release() {
  if (!m_active) return;
  SetConsoleCtrlHandler(onControl, FALSE);
  m_active = false;
}

bool interruptRequested() { return g_interrupted.load(); }

}  // namespace veldiag::platform
