// DOS file attributes (read-only, hidden, system, directory, archive): the bits every build's Env
// reports (env.h's readAttributes and FileFacts). Windows keeps them itself; how the Linux build
// finds them on its host is in posix/dos_attributes.h, included here on that build only.
#pragma once

#include <cstdint>

namespace veldiag::platform {

inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeSystem = 0x04;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
// The bits that setting "normal" clears.
inline constexpr uint32_t kAttributesClearedByNormal =
    kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive;

}  // namespace veldiag::platform

#ifndef _WIN32
#include "platform/posix/dos_attributes.h"
#endif
