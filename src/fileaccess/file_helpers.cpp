#include "fileaccess/file_helpers.h"

#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/folder_listing.h"

namespace veldiag::fileaccess {

bool FolderExists(platform::Env& env, std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.ends_with('\\')) path.remove_suffix(1);
  return FileExists(env, path);
}

bool CreateFolder(platform::Env& env, std::string_view path) {
  Status made = env.createFolder(path);
  if (made.code() != StatusCode::kNotFound) return true;  // made, or failed for another reason
  // Path not found: make the parents, scanning back from the last character to position 3.
  for (size_t i = path.size(); i >= 3; --i) {
    if (path[i - 1] != '\\') continue;
    CreateFolder(env, path.substr(0, i - 1));
    (void)env.createFolder(path);  // errors ignored, as in every step
    return true;
  }
  return false;
}

std::string GetTempFolder(platform::Env& env) { return env.tempFolder(); }

Status DeleteFile(platform::Env& env, std::string_view path) {
  (void)env.setNormal(path);  // a failure here shows in the removal below
  return env.removeFile(path);
}

Status CopyFileReplacing(platform::Env& env, std::string_view source, std::string_view destination,
                         Durability durability) {
  // The copy reports what matters.
  if (FileExists(env, destination)) (void)DeleteFile(env, destination);
  return env.copyFile(source, destination, durability == Durability::kScratch);
}

Status CopyMatchingFiles(platform::Env& env, std::string_view pattern,
                         std::string_view destinationFolder, Durability durability) {
  size_t cut = pattern.rfind('\\');
  std::string sourceFolder(cut == std::string_view::npos ? std::string_view()
                                                         : pattern.substr(0, cut));
  auto names = platform::listFolder(env, pattern, platform::kMaskNormal);
  if (!names) return names.status();
  Status first;
  for (const platform::FolderEntry& entry : *names) {
    if (entry.name == "." || entry.name == "..") continue;
    Status copied =
        CopyFileReplacing(env, sourceFolder + "\\" + entry.name,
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
