// A folder of this user's own inside a folder that others share (the temporary folder): made
// private (0700) when it is missing, used only when it is a real folder (a link planted under its
// name is never followed) and this user owns it, and emptied of its regular files only. Inside a
// folder only its owner may write, no one else can plant a name, so what this program writes and
// reads there is its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/status.h"
#include "platform/env.h"

namespace veldiag::platform {

// Makes folder (mode 0700) when it is missing; an existing one must be a folder, not a link, and
// belong to this process's user, and is then narrowed to 0700. kAccessDenied names the reason
// (a link, another owner); kNotFound when the parent is missing; kIoError otherwise.
Status preparePrivateFolder(const std::filesystem::path& folder);

// The regular files directly in folder (links, subfolders and other kinds left out), in the order
// a Windows folder lists them.
Result<std::vector<RegularFile>> listRegularFiles(const std::filesystem::path& folder);

// Deletes the regular files directly in folder; links, subfolders and what they hold stay. Goes
// on past a failure and returns the first one.
Status removeRegularFiles(const std::filesystem::path& folder);

}  // namespace veldiag::platform
