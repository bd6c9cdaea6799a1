// The Windows build's shortcut reader (shell_link.h): the shell itself reads the link
// (IShellLinkW loaded through IPersistFile), so the target is the path Explorer shows. COM is
// started on the calling thread for the call when it is not started already.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shelllink/shell_link.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform {
namespace {

using win32::systemMessage;
using win32::utf8Of;

// COM on this thread for the lifetime of the value, when it was not there already. A thread that
// runs COM in the other apartment model keeps it: the shell link object works in both.
class ComScope {
 public:
  ComScope() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_started = SUCCEEDED(result);  // S_FALSE (already started) is counted and undone too
    m_usable = m_started || result == RPC_E_CHANGED_MODE;
    m_result = result;
  }
  ~ComScope() {
    if (m_started) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return m_usable; }
  HRESULT result() const { return m_result; }

 private:
  bool m_started = false;
  bool m_usable = false;
  HRESULT m_result = S_OK;
};

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (m_p != nullptr) m_p->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return m_p; }
  Interface** out() { return &m_p; }
  void** outVoid() { return reinterpret_cast<void**>(&m_p); }

 private:
  Interface* m_p = nullptr;
};

}  // namespace

Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath) {
  const std::string shown = win32::pathText(hostPath);
  const DWORD attributes = GetFileAttributesW(hostPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH) {
      return Status::notFound("no such shortcut: " + shown);
    }
    return Status::ioError("cannot read the shortcut " + shown + ": " + systemMessage(error));
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Status::invalidArgument("not a file: " + shown);
  }
  // A pipe or a device named *.lnk would block or never end; only files on a disk are read.
  HANDLE handle = CreateFileW(hostPath.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status::notFound("no such shortcut: " + shown);
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return Status::accessDenied("cannot read the shortcut " + shown + ": " +
                                  systemMessage(error));
    }
    return Status::ioError("cannot read the shortcut " + shown + ": " + systemMessage(error));
  }
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type != FILE_TYPE_DISK) return Status::invalidArgument("not a file: " + shown);

  ComScope com;
  if (!com.usable()) {
    return Status::ioError("cannot set up the shortcut reader: " +
                           systemMessage(DWORD(com.result())));
  }
  ComPtr<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    link.outVoid());
  if (FAILED(result)) {
    return Status::ioError("cannot set up the shortcut reader: " + systemMessage(DWORD(result)));
  }
  ComPtr<IPersistFile> file;
  result = link->QueryInterface(IID_IPersistFile, file.outVoid());
  if (FAILED(result)) {
    return Status::ioError("cannot set up the shortcut reader: " + systemMessage(DWORD(result)));
  }
  result = file->Load(hostPath.c_str(), STGM_READ);
  if (FAILED(result)) {
    return Status::corruption("not a readable shortcut: " + systemMessage(DWORD(result)));
  }
  // The long path as the shell shows it (environment variables in it expanded; no search for a
  // target that moved, which only Resolve does): the local path, or the network one for a link
  // to a share.
  std::vector<wchar_t> target(32768, L'\0');
  result = link->GetPath(target.data(), int(target.size()), nullptr, 0);
  if (FAILED(result)) {
    return Status::corruption("cannot read the shortcut's path: " + systemMessage(DWORD(result)));
  }
  // S_FALSE: the link names no path (only an item id list, say).
  if (result == S_FALSE) return std::string();
  return utf8Of(std::wstring_view(target.data(), wcsnlen(target.data(), target.size())));
}

}  // namespace veldiag::platform
