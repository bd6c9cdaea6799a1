// See table_in_use.h.
#include "tablestore/table_in_use.h"

#include <fcntl.h>
#include <unistd.h>

#include "dbf/lock_layout.h"

namespace veldiag::tablestore {
namespace {

bool conflicts(int fd, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
#else
  if (::fcntl(fd, F_GETLK, &fl) != 0) return false;
#endif
  return fl.l_type != F_UNLCK;
}

}  // namespace

bool heldByAnotherProgram(const std::filesystem::path& dbf) {
  int fd = ::open(dbf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = conflicts(fd, dbf::openMarker().offset, dbf::openMarker().length);
  for (bool withIndex : {false, true}) {
    dbf::LockRange whole = dbf::fileLock(withIndex);
    held = held || conflicts(fd, whole.offset, whole.length);
  }
  ::close(fd);
  return held;
}

}  // namespace veldiag::tablestore
