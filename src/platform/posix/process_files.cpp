// See process_files.h.
#include "platform/posix/process_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

#include "base/text.h"

namespace veldiag::platform {
namespace {

struct Target {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // the file's own name, as a descriptor's link ends
};

// The name a process shows for itself: comm (Wine sets it to the Windows program's name), else
// the first word of its command line.
std::string programName(const std::string& pid) {
  std::string name;
  {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::getline(comm, name);
  }
  if (!name.empty()) return name;
  std::ifstream cmdline("/proc/" + pid + "/cmdline");
  std::getline(cmdline, name, '\0');
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool isNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<ProcessHoldingFile> processesHoldingFiles(
    const std::vector<std::filesystem::path>& files) {
  std::vector<Target> targets;
  for (const auto& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;
    std::error_code ec;
    auto real = std::filesystem::canonical(file, ec);
    targets.push_back({st.st_dev, st.st_ino, (ec ? file : real).filename().string()});
  }
  std::vector<ProcessHoldingFile> holders;
  if (targets.empty()) return holders;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    if (!isNumber(entry->d_name) || self == entry->d_name) continue;
    std::string pid = entry->d_name;
    int folder = ::open(("/proc/" + pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;  // gone, or another account's process
    DIR* fds = ::fdopendir(folder);
    if (fds == nullptr) {
      ::close(folder);
      continue;
    }
    std::string program;
    size_t firstOfProcess = holders.size();
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char link[4096];
      ssize_t n = ::readlinkat(folder, fd->d_name, link, sizeof link);
      if (n <= 0 || link[0] != '/') continue;  // sockets, pipes, anonymous files
      std::string_view text(link, size_t(n));
      std::string_view base = text.substr(text.rfind('/') + 1);
      // Only a descriptor whose name matches is asked for its file's identity: asking every one
      // would reach into every file system the host has mounted.
      bool named = false;
      for (const auto& t : targets) named = named || equalsIgnoreCase(base, t.name);
      if (!named) continue;
      struct stat st {};
      if (::fstatat(folder, fd->d_name, &st, 0) != 0) continue;
      for (const auto& t : targets) {
        if (st.st_dev != t.device || st.st_ino != t.inode) continue;
        bool seen = false;
        for (size_t i = firstOfProcess; i < holders.size(); ++i) {
          seen = seen || holders[i].file == t.name;
        }
        if (seen) continue;
        if (program.empty()) program = programName(pid);
        holders.push_back({std::stoi(pid), program, t.name});
      }
    }
    ::closedir(fds);  // closes folder too
  }
  ::closedir(proc);
  return holders;
}

}  // namespace veldiag::platform
