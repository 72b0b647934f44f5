// SPDX-License-Identifier: MIT
// How the POSIX type codes of a directory entry and of a file mode map to
// the kinds the search tells apart.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include "host/posix/system/directory_access.h"

inline EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) return EntryKind::special;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::unknown;
}

// The d_type of a directory entry, where the host has one.
inline EntryKind kind_of_dirent_type(unsigned char type) {
#ifdef DT_UNKNOWN
  switch (type) {
    case DT_REG: return EntryKind::regular;
    case DT_DIR: return EntryKind::directory;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK: return EntryKind::special;
    case DT_LNK: return EntryKind::symlink;
    default: return EntryKind::unknown;
  }
#else
  (void)type;
  return EntryKind::unknown;
#endif
}
