#include "fileaccess/file_helpers.h"

#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/folder_listing.h"
#include "platform/host.h"

namespace veldiag::fileaccess {

bool FolderExists(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.ends_with('\\')) path.remove_suffix(1);
  return FileExists(path);
}

bool CreateFolder(std::string_view path) {
  Status made = platform::createFolder(path);
  if (made.code() != StatusCode::kNotFound) return true;  // made, or failed for another reason
  // Path not found: make the parents, scanning back from the last character to position 3.
  for (size_t i = path.size(); i >= 3; --i) {
    if (path[i - 1] != '\\') continue;
    CreateFolder(path.substr(0, i - 1));
    (void)platform::createFolder(path);  // errors ignored, as in every step
    return true;
  }
  return false;
}

std::string GetTempFolder() { return platform::currentHost().tempFolder(); }

Status DeleteFile(std::string_view path) {
  platform::Host& host = platform::currentHost();
  (void)host.setNormal(path);  // a failure here shows in the removal below
  return host.removeFile(path);
}

Status CopyFileReplacing(std::string_view source, std::string_view destination,
                         Durability durability) {
  if (FileExists(destination)) (void)DeleteFile(destination);  // the copy reports what matters
  return platform::currentHost().copyFile(source, destination, durability == Durability::kScratch);
}

Status CopyMatchingFiles(std::string_view pattern, std::string_view destinationFolder,
                         Durability durability) {
  size_t cut = pattern.rfind('\\');
  std::string sourceFolder(cut == std::string_view::npos ? std::string_view()
                                                         : pattern.substr(0, cut));
  auto names = platform::listFolder(pattern, platform::kMaskNormal);
  if (!names) return names.status();
  Status first;
  for (const platform::FolderEntry& entry : *names) {
    if (entry.name == "." || entry.name == "..") continue;
    Status copied =
        CopyFileReplacing(sourceFolder + "\\" + entry.name,
                          std::string(destinationFolder) + "\\" + entry.name, durability);
    if (first.isOk()) first = copied;  // go on with the others, as the product did
  }
  return first;
}

Status WriteTextFile(AccessState& state, std::string_view path, std::string_view text,
                     Durability durability) {
  auto file = SafeOpen(state, path, FileMode::kOutput);
  if (!file) return file.status();
  if (durability == Durability::kScratch) file->setScratch();
  Status written = file->write(std::string(text) + "\r\n");
  Status closed = file->close();
  return written.isOk() ? closed : written;
}

}  // namespace veldiag::fileaccess
