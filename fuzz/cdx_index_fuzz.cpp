// Fuzz target: arbitrary bytes opened as a compound index. Every tag is walked both ways,
// seeked, checked, and changed a little (insert, remove) in a scratch copy; none of it may crash,
// hang, leak or read outside the file, whatever the bytes say.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

using namespace veldiag::dbf::cdx;
using veldiag::platform::testing::systemEnv;

namespace {

std::string scratchPath() {
  static const veldiag::platform::testing::TestFolder folder(
      veldiag::platform::testing::TestFolder::Backing::kMemory);  // removed at the end
  static const std::string path = (folder / "fuzz.cdx").string();
  return path;
}

void exercise(CdxFile& cdx, const uint8_t* data, size_t size, bool isWritable) {
  size_t tags = std::min<size_t>(cdx.tags().size(), 16);
  // A valid file cannot hold more entries than its pages can; a walk past that would be a hang.
  const size_t maxEntries = (size / 512 + 1) * 500 + 10;
  for (size_t t = 0; t < tags && t < cdx.tags().size(); ++t) {
    KeyType type = (data[t % size] & 1) ? KeyType::kCharacter : KeyType::kNumeric;
    if (cdx.tags()[t].keyLength == 8) cdx.setKeyType(t, type);
    for (bool forward : {true, false}) {
      TagCursor cursor(cdx, t);
      veldiag::Status st = forward ? cursor.top() : cursor.bottom();
      size_t steps = 0;
      while (st.isOk() && cursor.isOnEntry()) {
        if (++steps > maxEntries) __builtin_trap();
        st = forward ? cursor.next() : cursor.prev();
      }
    }
    uint16_t keyLength = cdx.tags()[t].keyLength;
    std::string key(keyLength, ' ');
    for (size_t i = 0; i < keyLength; ++i) key[i] = char(data[(i * 31 + t) % size]);
    TagCursor cursor(cdx, t);
    (void)cursor.seek(key);
    (void)cursor.seek(std::string_view(key).substr(0, keyLength / 2));
    if (cursor.isOnEntry()) (void)cursor.next();
    (void)cdx.verifyTag(t, VerifyExpectations{size, uint32_t(size)});
    if (isWritable) {
      (void)cdx.insert(t, key, uint32_t(size));
      (void)cdx.remove(t, key, uint32_t(size));
      if (cursor.isOnEntry()) {
        std::string current(cursor.key());
        (void)cdx.remove(t, current, cursor.recordNumber());
      }
      (void)cdx.verifyTag(t);
    }
  }
  (void)cdx.verifyFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const std::string path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite}) {
    auto cdx = CdxFile::open(systemEnv(), path, OpenOptions{mode, Sharing::kExclusive});
    if (!cdx.isOk()) break;
    exercise(**cdx, data, size, mode == OpenMode::kReadWrite);
  }
  std::remove(path.c_str());
  return 0;
}
