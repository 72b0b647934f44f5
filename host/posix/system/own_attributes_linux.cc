// SPDX-License-Identifier: MIT
// The reading of the file's own attributes on Linux: extended attributes
// asked relative to the open directory (getxattrat; before Linux 6.13
// through the directory's link in /proc), and the FAT ioctl on the file
// opened for it.
#include "host/posix/system/own_attributes_linux.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Linux 6.13's getxattrat, which the C library may not name yet.
#if defined(SYS_getxattrat)
constexpr long GETXATTRAT = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__riscv) || defined(__arm__)
constexpr long GETXATTRAT = 464;
#else
constexpr long GETXATTRAT = -1;
#endif

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

constexpr std::uint32_t FUSE_MAGIC = 0x65735546;
constexpr std::uint32_t MSDOS_MAGIC = 0x4d44;
constexpr std::uint32_t EXFAT_MAGIC = 0x2011BAB0;
constexpr std::uint32_t NTFS_MAGIC = 0x5346544e;
constexpr std::uint32_t CIFS_MAGIC = 0xFF534D42;
constexpr std::uint32_t SMB2_MAGIC = 0xFE534D42;

// Longer than any value of the attributes read: Samba's user.DOSATTRIB,
// its text and its record, takes well under a hundred bytes.
constexpr std::size_t VALUE_BYTES = 256;

// getxattr of `name` in the directory (an empty name: the directory
// itself): the value's length, or -1 with errno.
ssize_t attribute_at(int directory_fd, const char* name, bool follow, const char* attribute, void* value,
                     std::size_t size) {
  if (GETXATTRAT >= 0) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    const unsigned at_flags = (follow ? 0u : unsigned{AT_SYMLINK_NOFOLLOW}) | (name[0] == '\0' ? AT_EMPTY_PATH : 0u);
    const long got = syscall(GETXATTRAT, directory_fd, name, at_flags, attribute, &args, sizeof args);
    // ENOSYS before Linux 6.13; EPERM where a sandbox refuses calls it does not know.
    if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return got;
  }
  // The thread's own table of files: a helper's may hold directories the process's does not.
  char path[PATH_MAX + 64];
  const int length = std::snprintf(path, sizeof path, "/proc/thread-self/fd/%d/%s", directory_fd, name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const ssize_t got = follow ? getxattr(path, attribute, value, size) : lgetxattr(path, attribute, value, size);
  // Without /proc the entry is not gone: its attributes cannot be read.
  if (got < 0 && errno == ENOENT && access("/proc/thread-self/fd", F_OK) != 0) errno = ENOSYS;
  return got;
}

bool carries(int directory_fd, const char* name, const char* attribute) {
  return attribute_at(directory_fd, name, false, attribute, nullptr, 0) >= 0;
}

}  // namespace

AttributeSource attribute_source_of(int directory_fd) {
  struct statfs file_system;
  if (fstatfs(directory_fd, &file_system) != 0) return AttributeSource::none;
  const auto type = static_cast<std::uint32_t>(file_system.f_type);
  std::uint32_t fat_attributes = 0;
  switch (type) {
    case FUSE_MAGIC:
      if (carries(directory_fd, "", "system.ntfs_attrib_be")) return AttributeSource::ntfs_be;
      break;
    case NTFS_MAGIC:
      return carries(directory_fd, "", "system.dos_attrib") ? AttributeSource::ntfs3_dos : AttributeSource::none;
    case MSDOS_MAGIC:
    case EXFAT_MAGIC:
      // exFAT answers the FAT ioctl only in recent kernels; before, it kept its attributes to itself.
      return ioctl(directory_fd, FAT_IOCTL_GET_ATTRIBUTES, &fat_attributes) == 0 ? AttributeSource::fat_ioctl
                                                                                 : AttributeSource::none;
    case CIFS_MAGIC:
    case SMB2_MAGIC:
      return carries(directory_fd, "", "user.cifs.dosattrib") ? AttributeSource::cifs : AttributeSource::none;
    default: break;
  }
  // Samba keeps user.DOSATTRIB on every file and folder of a share, wine on
  // the files and folders whose attributes it set. Nothing tells without a
  // call per entry whether an entry carries it, which would cost where none
  // does: the folder itself is asked, once.
  return carries(directory_fd, "", "user.DOSATTRIB") ? AttributeSource::dos_attrib : AttributeSource::none;
}

int read_own_attributes(int directory_fd, const char* name, AttributeSource source, EntryStat* entry) {
  unsigned char value[VALUE_BYTES];
  if (source == AttributeSource::fat_ioctl) {
    const int fd = openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::uint32_t attributes = 0;
    const int error = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 ? 0 : errno;
    close(fd);
    std::memcpy(value, &attributes, sizeof attributes);
    return take_read_attributes(source, error, value, sizeof attributes, entry);
  }
  const ssize_t length = attribute_at(directory_fd, name, true, attribute_name_of(source), value, sizeof value);
  if (length < 0) return take_read_attributes(source, errno, value, 0, entry);
  return take_read_attributes(source, 0, value, static_cast<std::size_t>(length), entry);
}
