// SPDX-License-Identifier: MIT
// The file's own read-only, hidden, system and archive attributes as each
// file system that keeps them gives them: ntfs-3g's and the kernel's ntfs3's
// extended attributes, the word of the FAT ioctl, the kernel's SMB client's
// extended attribute, and the text of user.DOSATTRIB that wine and Samba
// write. Plain decoding, no system call: the Linux access reads the values,
// the tests hand them in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/system/directory_access.h"

// Where the entries of a directory keep their own attributes.
enum class AttributeSource : std::uint8_t {
  none,        // nowhere: the flags are made up from the mode, the kind and the name
  ntfs_be,     // system.ntfs_attrib_be: 32 bits, big-endian (ntfs-3g, and ntfs3 too)
  ntfs3_dos,   // system.dos_attrib: one byte (the kernel's ntfs3)
  fat_ioctl,   // FAT_IOCTL_GET_ATTRIBUTES: 32 bits in the host's order (vfat, msdos, exFAT)
  cifs,        // user.cifs.dosattrib: 32 bits in the host's order (the kernel's SMB client)
  dos_attrib,  // user.DOSATTRIB: "0x" and hex digits, then the end or a NUL (wine, Samba)
};

// The extended attribute that `source` is read from; null for the FAT
// ioctl, which reads none, and for none.
const char* attribute_name_of(AttributeSource source);

// Of a value of user.DOSATTRIB: the attributes it gives, or false where it
// is none (not "0x" followed by at least one and at most eight significant
// hex digits up to its end or a NUL).
bool dos_attrib_value(const unsigned char* value, std::size_t length, std::uint32_t* attributes);

// Describes in `entry` (its `own` and `own_bits`) the value `source` gave
// for it: the whole four flags from a file system's own attributes, the
// read-only, hidden and system bits added from user.DOSATTRIB. A value that
// is none of that source's (a length it never has, a text it never writes)
// leaves the entry as it was, as if there were no value: false.
bool take_own_attributes(AttributeSource source, const unsigned char* value, std::size_t length, EntryStat* entry);

// What describing an entry gives once its own attributes were asked of
// `source`: `error` 0 with the value read, else the errno value of the
// failed reading. 0 where the entry is described: its attributes taken, or
// made up where it has none (no such attribute, none of that kind on its
// file system, a value longer than any of ours); else `error`, a failure of
// looking at the entry like any other.
int take_read_attributes(AttributeSource source, int error, const unsigned char* value, std::size_t length,
                         EntryStat* entry);
