// Win32 implementation of terminal.h.
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_text.h"

namespace veldiag::platform {

namespace {

std::atomic<bool> g_interrupted{false};
UINT g_consoleOutputPage = 0;  // the console's own code page, given back at exit

void restoreConsoleOutputPage() {
  if (g_consoleOutputPage != 0) SetConsoleOutputCP(g_consoleOutputPage);
}

// Runs on a thread the console starts for the event. Ctrl-C and Ctrl-Break are taken; closing the
// console or logging off still ends the process as before.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_interrupted = true;
  return TRUE;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(size_t(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}

void useUtf8StandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  if (isTerminal(StandardStream::kOutput) || isTerminal(StandardStream::kError)) {
    const UINT page = GetConsoleOutputCP();
    if (page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      g_consoleOutputPage = page;
      std::atexit(restoreConsoleOutputPage);
    }
  }
}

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
