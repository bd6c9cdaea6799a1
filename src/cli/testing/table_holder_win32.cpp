// For the tests only: a Windows program that holds a table as another FoxPro-family program holds
// it while it changes a record. The file is opened for reading and writing, shared with readers
// and writers but not with a rename or delete, and one byte range is locked with LockFileEx. It
// writes "holding" once it holds both (or "failed: <error code>") and lets go when its input
// closes.
//
//   table_holder.exe FILE OFFSET LENGTH
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count != 4) {
    std::fprintf(stderr, "usage: table_holder FILE OFFSET LENGTH\n");
    return 2;
  }
  const uint64_t offset = std::wcstoull(argv[2], nullptr, 10);
  const uint64_t length = std::wcstoull(argv[3], nullptr, 10);
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("failed: open %lu\n", GetLastError());
    return 1;
  }
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, DWORD(length),
                  DWORD(length >> 32), &at)) {
    std::printf("failed: lock %lu\n", GetLastError());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  char c;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
  }
  UnlockFileEx(file, 0, DWORD(length), DWORD(length >> 32), &at);
  CloseHandle(file);
  return 0;
}
