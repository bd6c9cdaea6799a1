// A folder listing as the Windows directory functions give it, which the product's code relies on:
// a pattern ("C:\x\*.*", "C:\x\*.txt", "C:\x\") and an attribute mask select the names, and the
// names come in the order of an NTFS folder (by their upper-case form), never in the host's
// arbitrary order, because the problem list, the catalogue and the package follow that order.
//
// The mask works as the platform's: 0 gives normal files (read-only and archive ones included;
// hidden, system and folders not); each of hidden (2), system (4) and directory (16) in the mask
// lets entries with that attribute in too. With the directory bit, "." and ".." come first (except
// at the root of a drive or share, which has neither), as on Windows, where callers skip the
// first name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/dos_attributes.h"
#include "platform/env.h"

namespace veldiag::platform {

inline constexpr uint32_t kMaskNormal = 0;
inline constexpr uint32_t kMaskDirectory = kAttributeDirectory;

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;
  uint64_t length = 0;
  std::chrono::system_clock::time_point modified;
  FileIdentity identity;  // of what the name leads to (links followed); zero for "." and ".."
};

// Splits a listing pattern into its folder text and its name pattern ("*" when the pattern ends in
// a separator). "C:*.txt" gives "C:" and "*.txt"; "*.txt" gives "" (the current folder).
void splitPattern(std::string_view pattern, std::string& folderText, std::string& namePattern);

// The matching entries. kInvalidArgument for bad path text, kNotFound when the folder does not
// exist or is not mapped, kAccessDenied when it cannot be read.
Result<std::vector<FolderEntry>> listFolder(Env& env, std::string_view pattern,
                                            uint32_t attributeMask);

// NTFS order: by the upper-case form of the name, then by the name itself.
bool comesBeforeInFolder(std::string_view a, std::string_view b);

}  // namespace veldiag::platform
