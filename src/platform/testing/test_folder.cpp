/*
 * Implements TestFolder. The constructor makes a uniquely named folder with mkdtemp, under
 * /dev/shm or the temporary folder, and aborts the test program when it cannot. The destructor
 * clears any immutable flags a test set, gives the owner full rights on the top folder and removes
 * the tree, ignoring every error. The helpers build paths below m_path. readBytes and writeBytes
 * do whole-file binary reads and writes.
 */
#include "platform/testing/test_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace veldiag::platform::testing {
namespace {

// kMemory uses /dev/shm only when it is a directory this process may write to. Otherwise, and for
// kDisk, the system's temporary folder is used.
std::filesystem::path baseFolder(TestFolder::Backing backing) {
  if (backing == TestFolder::Backing::kMemory) {
    std::error_code ec;
    std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

TestFolder::TestFolder(Backing backing) {
  // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the folder it
  // made.
  std::string pattern = (baseFolder(backing) / "veldiag_test_XXXXXX").string();
  // A test writing into the current folder instead would be worse than stopping here.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  m_path = pattern;
}

TestFolder::~TestFolder() {
  if (m_setImmutable) {
    // Runs only when makeImmutable was called. -R clears flags anywhere in the tree.
    std::string clear = "chattr -R -i '" + m_path.string() + "' 2>/dev/null";
    (void)std::system(clear.c_str());  // best effort: the removal below says nothing either way
  }
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing. Adding owner rights to the top
  // folder lets remove_all enter it even after a test took them away.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TestFolder::file(std::string_view relative, std::string_view contents) const {
  std::filesystem::path p = m_path / relative;
  // The throwing overload is used here, so a failure to make the folders ends the test with an
  // exception.
  std::filesystem::create_directories(p.parent_path());
  writeBytes(p, contents);
  return p;
}

std::filesystem::path TestFolder::folder(std::string_view relative) const {
  std::filesystem::path p = m_path / relative;
  std::filesystem::create_directories(p);
  return p;
}

std::string TestFolder::read(std::string_view relative) const {
  return readBytes(m_path / relative);
}

bool TestFolder::exists(std::string_view relative) const {
  return std::filesystem::exists(m_path / relative);
}

bool TestFolder::makeImmutable(std::string_view relative) {
  // Set before the command runs, so the destructor clears flags even when chattr fails part way.
  m_setImmutable = true;
  std::string cmd = "chattr +i '" + (m_path / relative).string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable file leaves the stream failed, the iterator range empty and the result "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // trunc replaces any old contents. Write errors are not reported.
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace veldiag::platform::testing
