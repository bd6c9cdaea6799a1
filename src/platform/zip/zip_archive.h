// Zip archives written with the system's libzip: every item deflated, stored under the name given
// (no folders), with the modification time of its source file. The archive is built in a
// temporary file beside the target, flushed, and renamed over the target only when it is whole:
// an archive already at the target is replaced, never updated, and stays as it was until then, so
// a failed build never leaves half an archive behind. The sources are read and the archive put in
// place through an Env (env.h), so a fault-injecting Env can fail their opens, reads and the
// rename; libzip itself writes the temporary archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/env.h"

namespace veldiag::platform {

struct ZipItem {
  std::filesystem::path source;  // the file whose bytes and modification time go in
  std::string name;              // its name in the archive
};

// How a long archive reports and stops: read is called with the bytes of the sources read so
// far; a stop request ends the build (kCancelled) at the next read.
struct ZipWriteControl {
  std::stop_token stop;
  std::function<void(uint64_t read)> read;
};

// Writes the archive at zipPath holding items in order. kInvalidArgument with no items (no
// archive is written then, and one already there stays); the source's Status when one cannot be
// read; kCancelled on a stop request; kIoError when libzip fails; the rename's Status when the
// archive cannot take its name. Memory stays bounded whatever the sources' sizes: libzip reads
// each source piece by piece as it deflates it into the file.
Status writeZipArchive(Env& env, const std::filesystem::path& zipPath,
                       const std::vector<ZipItem>& items, const ZipWriteControl& control = {});

}  // namespace veldiag::platform
