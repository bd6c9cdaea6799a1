// The .fpt memo file: a 512-byte header (big-endian next free block and block size) and memos
// stored as an 8-byte block header (type, length, both big-endian) plus data in consecutive
// blocks. Reads check every pointer against the file before following it; writes replace a
// memo in place when the new text fits its blocks, else append at the end (the old blocks
// become dead space, as the format has no free list). Layout: src/dbf/formats.md, "Memo file".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dbf/codes.h"
#include "dbf/os_file.h"

namespace veldiag::dbf {

constexpr uint32_t kMemoHeaderSize = 512;
constexpr uint32_t kMemoBlockHeaderSize = 8;
constexpr uint16_t kDefaultMemoBlockSize = 64;
constexpr uint32_t kMemoTypePicture = 0;
constexpr uint32_t kMemoTypeText = 1;

class MemoFile {
 public:
  MemoFile() = default;

  // Opens (through env) and checks the header: at least 512 bytes, block size not 0. Fails with
  // kNoAccess, kErrMemoMissing (no file) or kErrMemoDamaged.
  static CodeStatus open(platform::Env& env, const std::filesystem::path& path, bool readOnly,
                         MemoFile* out);
  // Writes an empty memo file (header only) at path, replacing nothing: fails if it exists.
  static CodeStatus create(platform::Env& env, const std::filesystem::path& path,
                           uint16_t blockSize);

  bool isOpen() const { return m_file.isOpen(); }
  uint16_t blockSize() const { return m_blockSize; }
  uint32_t nextFreeBlock() const { return m_nextFree; }
  uint32_t firstDataBlock() const;
  const std::filesystem::path& path() const { return m_path; }
  OsFile& file() { return m_file; }  // for the table's flock on the whole memo file

  // Reads the memo at block into text. A block outside the file's memo area, a block header
  // that is not a memo, or a length that runs past the end of the file is kErrMemoDamaged
  // (nothing is read beyond the file). type may be null.
  CodeStatus read(uint32_t block, std::string* text, uint32_t* type = nullptr);
  // Only the length of the memo at block, with the checks of read().
  CodeStatus length(uint32_t block, uint32_t* length);

  // Stores text, reusing oldBlock's blocks when it is a valid memo and the text fits them,
  // otherwise appending. *block receives where the memo now is. Empty text still gets a block
  // here; the caller stores "no memo" instead of calling this for empty text.
  // Takes the memo file's allocation lock itself; the caller holds the table's header lock.
  CodeStatus write(uint32_t oldBlock, std::string_view text, uint32_t type, uint32_t* block);

  // Writes everything to disk.
  CodeStatus sync();
  void close() { m_file.close(); }

 private:
  CodeStatus refreshHeader();
  CodeStatus checkBlock(uint32_t block, uint32_t* type, uint32_t* length);
  CodeStatus append(std::string_view text, uint32_t type, uint32_t* block);

  OsFile m_file;
  std::filesystem::path m_path;
  uint16_t m_blockSize = kDefaultMemoBlockSize;
  uint32_t m_nextFree = 0;
  uint64_t m_fileSize = 0;
  bool m_readOnly = false;
};

}  // namespace veldiag::dbf
