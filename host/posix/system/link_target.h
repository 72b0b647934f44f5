// SPDX-License-Identifier: MIT
// When a symbolic link is described as the link itself rather than as its
// target: the rule both directory accesses follow.
#pragma once

#include <cerrno>

// Describes an entry with `stat(follow)`, which gives 0 or an errno value:
// first following a symbolic link; when its target is missing (ENOENT, or a
// path through something that is not a directory), loops or may not be
// looked at, the link itself. Any other error (EIO, EBADMSG from a damaged
// inode, a refused call) is the entry's own: it could not be looked at. When
// the link itself cannot be found either, the entry is gone: ENOENT.
template <typename Stat>
int describe_with_link_fallback(Stat stat) {
  const int error = stat(true);
  if (error != ENOENT && error != ENOTDIR && error != ELOOP && error != EACCES) return error;
  const int itself = stat(false);
  return itself == ENOENT || itself == ENOTDIR ? ENOENT : itself;
}
