// Holds the index lock of a CdxFile for one operation (a no-op count in exclusive mode), so that
// every public entry point reads and writes pages under the lock in shared mode.
#pragma once

#include "dbf/cdx/cdx_file.h"

namespace veldiag::dbf::cdx {

class LockScope {
 public:
  explicit LockScope(CdxFile& file) : m_file(file), m_status(file.lock()) {}
  ~LockScope() {
    if (m_status.isOk()) {
      // An unlock failure leaves the byte locked until the file closes, which the system then
      // releases; nothing else can be done from a destructor.
      (void)m_file.unlock();
    }
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  const Status& status() const { return m_status; }

 private:
  CdxFile& m_file;
  Status m_status;
};

}  // namespace veldiag::dbf::cdx
