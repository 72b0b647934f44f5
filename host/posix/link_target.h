// When a symbolic link is described as the link itself rather than as its
// target: the rule both directory accesses follow.
#pragma once

#include <cerrno>

// Whether a stat call that follows a link and fails with `error` is answered
// by describing the link itself: its target is missing (ENOENT, or a path
// through something that is not a directory), loops, or may not be looked
// at. Any other error (EIO, EBADMSG from a damaged inode, a refused call) is
// the entry's own: it could not be looked at.
inline bool describe_link_itself(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES;
}
