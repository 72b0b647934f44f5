// SPDX-License-Identifier: MIT
// The label of a mounted file system that tells none itself (ntfs-3g, vfat,
// exFAT answer no FS_IOC_GETFSLABEL): the mount's source, from
// /proc/self/mountinfo, and the label that udev's /dev/disk/by-label links
// give that device, or else the one util-linux's libblkid finds on the
// source, where this process may read it.
#pragma once

#include <cstddef>

#include "host/posix/system/directory_access.h"

// For the file system of device `major`:`minor` (statx's stx_dev): the
// label, NUL-terminated, and its length; 0 where none is found.
std::size_t label_of_mount_source(unsigned major, unsigned minor, char label[VOLUME_LABEL_MAX]);
