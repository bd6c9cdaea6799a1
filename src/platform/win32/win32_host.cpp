// See win32_host.h.
#include "platform/win32/win32_host.h"

#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

#include <cstring>
#include <initializer_list>
#include <map>

#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform::win32 {

namespace {

namespace fs = std::filesystem;

// Looks RtlGetVersion up in ntdll at run time and returns nullopt when ntdll is not loaded, the
// export is missing or the call reports failure; hostSystemName and hostKernel both read their
// numbers from here.
std::optional<RTL_OSVERSIONINFOEXW> windowsVersion() {
  using RtlGetVersionCall = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (call == nullptr) return std::nullopt;
  RTL_OSVERSIONINFOEXW info{};
  // The size field is set to the extended structure's size before the call, so the call fills the
  // extended fields, including the service-pack text that hostSystemName reads.
  info.dwOSVersionInfoSize = sizeof info;
  // The call returns an NTSTATUS, where 0 is success.
  if (call(&info) != 0) return std::nullopt;
  return info;
}

// Major 10, minor 0 and build 19045, for example, give "10.0.19045".
std::string versionText(const RTL_OSVERSIONINFOEXW& info) {
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

// The name of the executable a process runs ("python.exe"); "" when it cannot be asked.
std::string programOf(DWORD pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.isValid()) return "";
  std::wstring image(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = DWORD(image.size());
    // On success, length comes back as the number of characters written without the terminator, so
    // the resize trims the unused rest of the buffer.
    if (QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
      image.resize(length);
      break;
    }
    // The buffer doubles from 260 through 520, 1040 and so on; 33280 is the last size tried, and
    // any other error gives "" at once.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || image.size() >= 32768) return "";
    image.resize(image.size() * 2);
  }
  // Only the last component is kept, so a full image path ending in "\python.exe" gives
  // "python.exe".
  return pathText(fs::path(image).filename());
}

// The processes the Restart Manager knows to hold file open.
std::vector<RM_PROCESS_INFO> holdersOf(const std::wstring& file) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  // Each query opens its own session and ends it on every path below; a failed start or
  // registration gives an empty list.
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
  std::vector<RM_PROCESS_INFO> found;
  LPCWSTR names[] = {file.c_str()};
  if (RmRegisterResources(session, 1, names, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // The first call passes no buffer and learns how many entries are needed; on ERROR_MORE_DATA
    // the vector is grown to that number and the call repeated, at most four times in all.
    for (int attempt = 0; attempt < 4; ++attempt) {
      UINT needed = 0;
      UINT count = UINT(found.size());
      DWORD reasons = 0;
      const DWORD result =
          RmGetList(session, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
      if (result == ERROR_SUCCESS) {
        // count now holds the number of entries written, which may be fewer than the room given.
        found.resize(count);
        break;
      }
      // Cleared before the error is examined, so a failed call never leaves old entries behind.
      found.clear();
      // The list grew between the two calls: asked again with room for it.
      if (result != ERROR_MORE_DATA) break;
      found.resize(needed);
    }
  }
  RmEndSession(session);
  return found;
}

}  // namespace

std::string hostSystemName() {
  const auto info = windowsVersion();
  if (!info) return "";
  // Major 6, minor 1 and build 7601 with the text "Service Pack 1" give "Windows 6.1.7601 Service
  // Pack 1"; an empty service-pack text adds nothing.
  std::string name = "Windows " + versionText(*info);
  const std::string servicePack = utf8Of(std::wstring_view(info->szCSDVersion));
  if (!servicePack.empty()) name += " " + servicePack;
  return name;
}

std::string hostKernel() {
  using WineVersionCall = const char*(CDECL*)();
  using WineHostCall = void(CDECL*)(const char**, const char**);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr) {
    // Windows' own ntdll has no wine_get_version export, so a non-null address is taken to mean
    // Wine.
    auto wineVersion = reinterpret_cast<WineVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    auto wineHost = reinterpret_cast<WineHostCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
    if (wineVersion != nullptr) {
      std::string kernel = std::string("Wine ") + wineVersion();
      const char* system = nullptr;
      const char* release = nullptr;
      if (wineHost != nullptr) wineHost(&system, &release);
      // The host part is added only when both strings come back, so a Wine without
      // wine_get_host_version gives "Wine <version>" alone.
      if (system != nullptr && release != nullptr) {
        kernel += std::string(" on ") + system + " " + release;
      }
      return kernel;
    }
  }
  const auto info = windowsVersion();
  // Without Wine, the result is the same numbers as hostSystemName, without the service pack, or
  // "" when they cannot be read.
  return info ? "Windows NT " + versionText(*info) : "";
}

bool currentUserHasAdminRights() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the built-in Administrators group's SID from its two subauthorities: the built-in
  // domain and the administrators alias.
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                0, 0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A null token makes the check use the caller's own token, and a failed check counts as not a
  // member.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  // The SID is freed whichever way the check went.
  FreeSid(administrators);
  return member != FALSE;
}

std::optional<std::string> registryValue(RegistryHive hive, std::string_view keyPath,
                                         std::string_view valueName) {
  // Any hive other than kLocalMachine maps to HKEY_CURRENT_USER.
  HKEY root = hive == RegistryHive::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring key = wideOf(keyPath);
  const std::wstring name = wideOf(valueName);
  // The 32-bit view is tried first, then the process's default view; a key that will not open, a
  // missing value or one of another type moves on to the next view.
  for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(0)}) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
      continue;
    }
    // Values of other types make RegGetValueW fail, and RRF_NOEXPAND leaves REG_EXPAND_SZ text
    // unexpanded.
    constexpr DWORD kTypes = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_DWORD | RRF_NOEXPAND;
    std::vector<BYTE> data(256);
    DWORD type = 0;
    LSTATUS result = ERROR_MORE_DATA;
    // The buffer starts at 256 bytes; on ERROR_MORE_DATA, size holds the bytes needed, and one
    // extra wide character of room is added before retrying, at most four times.
    for (int attempt = 0; attempt < 4 && result == ERROR_MORE_DATA; ++attempt) {
      DWORD size = DWORD(data.size());
      result = RegGetValueW(opened, nullptr, name.c_str(), kTypes, &type, data.data(), &size);
      if (result == ERROR_MORE_DATA) data.resize(size + sizeof(wchar_t));
      if (result == ERROR_SUCCESS) data.resize(size);
    }
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS) continue;
    if (type == REG_DWORD && data.size() >= sizeof(DWORD)) {
      DWORD number = 0;
      memcpy(&number, data.data(), sizeof number);
      return std::to_string(number);
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // The bytes are read as UTF-16 units, and the trailing NULs counted in size are dropped, so
      // "abc" stored in 8 bytes gives "abc".
      std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                             data.size() / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      return utf8Of(text);
    }
  }
  return std::nullopt;
}

std::vector<ProcessHoldingFile> processesHoldingFiles(const std::vector<fs::path>& files) {
  const DWORD self = GetCurrentProcessId();
  // By process, in the order they are met; each (process, file) once.
  std::vector<DWORD> order;
  std::map<DWORD, std::vector<ProcessHoldingFile>> byProcess;
  for (const fs::path& file : files) {
    const std::wstring text = callPath(file);
    // A file whose attributes cannot be read, a missing one included, is skipped before any
    // session is opened for it.
    if (GetFileAttributesW(text.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const std::string name = pathText(file.filename());
    for (const RM_PROCESS_INFO& holder : holdersOf(text)) {
      const DWORD pid = holder.Process.dwProcessId;
      // This process is left out even when it holds the file.
      if (pid == self) continue;
      auto& held = byProcess[pid];
      // held is empty only the first time a process is met, so each pid enters order once.
      if (held.empty()) order.push_back(pid);
      bool seen = false;
      // Duplicates are judged by file name alone, so two files of the same name in different
      // folders held by one process give one entry.
      for (const ProcessHoldingFile& h : held) seen = seen || h.file == name;
      if (seen) continue;
      std::string program = programOf(pid);
      // The executable's file name is preferred; the Restart Manager's application name is used
      // only when the process cannot be queried.
      if (program.empty()) program = utf8Of(std::wstring_view(holder.strAppName));
      held.push_back({int(pid), std::move(program), name});
    }
  }
  std::vector<ProcessHoldingFile> holders;
  // The output lists processes in the order first met, and each process's files in the order they
  // were found.
  for (DWORD pid : order) {
    for (ProcessHoldingFile& h : byProcess[pid]) holders.push_back(std::move(h));
  }
  return holders;
}

}  // namespace veldiag::platform::win32
