// SPDX-License-Identifier: MIT
// The Linux system's directory access: names read with getdents64 into a
// large buffer, entries described with one statx each relative to the open
// directory, and the file's own attributes where the file system keeps them
// (own_attributes_linux.h), the volume label asked of the file system or
// found for its source device (volume_source.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/system/directory_access.h"
#include "host/posix/system/entry_kind.h"
#include "host/posix/system/link_target.h"
#include "host/posix/system/own_attributes_linux.h"
#include "host/posix/system/volume_source.h"
#include "host/posix/tuning.h"  // READ_BUFFER_BYTES, RANGE_READ_BYTES

struct OpenDirectory {
  int fd;
  std::size_t at;
  std::size_t end;
  std::size_t read_bytes;
  AttributeSource attributes;  // where its entries keep their own attributes
  alignas(8) char buffer[READ_BUFFER_BYTES];
};

namespace {

constexpr unsigned WANTED = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;

constexpr int OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
// For looking names up alone: a directory that may be searched but not read opens so.
constexpr int LOOK_UP_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

int adopt_directory(int fd, OpenDirectory** directory) {
  auto* opened = static_cast<OpenDirectory*>(std::malloc(sizeof(OpenDirectory)));
  if (opened == nullptr) {
    close(fd);
    return ENOMEM;
  }
  opened->fd = fd;
  opened->at = 0;
  opened->end = 0;
  opened->read_bytes = READ_BUFFER_BYTES;
  opened->attributes = attribute_source_of(fd);
  *directory = opened;
  return 0;
}

int open_directory_at(int at, const char* path, OpenDirectory** directory, int flags = OPEN_FLAGS) {
  const int fd = openat(at, path, flags);
  if (fd < 0) return errno;
  return adopt_directory(fd, directory);
}

int open_directory(void*, const char* path, OpenDirectory** directory) {
  return open_directory_at(AT_FDCWD, path, directory);
}

int open_to_look_up(void*, const char* path, OpenDirectory** directory, bool* readable) {
  *readable = true;
  const int error = open_directory_at(AT_FDCWD, path, directory);
  if (error != EACCES) return error;
  *readable = false;
  return open_directory_at(AT_FDCWD, path, directory, LOOK_UP_FLAGS);
}

// A new open file of the directory open as `fd`. Through "." that takes
// search permission on it, which may have gone since it was opened; the
// thread's own link to the open file takes only read permission, as
// reading it by another open file would.
int open_anew(int fd) {
  const int fresh = openat(fd, ".", OPEN_FLAGS);
  if (fresh >= 0 || errno != EACCES) return fresh;
  char link[48];
  std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
  const int again = open(link, OPEN_FLAGS);
  if (again >= 0) return again;
  errno = EACCES;
  return -1;
}

int open_again(void*, OpenDirectory* directory, OpenDirectory** again) {
  const int fd = open_anew(directory->fd);
  if (fd < 0) return errno;
  return adopt_directory(fd, again);
}

int read_name(void*, OpenDirectory* directory, DirName* name) {
  const struct dirent64* entry = nullptr;
  // A slot of inode 0 holds no entry, as readdir and ls take it.
  do {
    if (directory->at == directory->end) {
      const ssize_t got = getdents64(directory->fd, directory->buffer, directory->read_bytes);
      if (got < 0) return errno != 0 ? errno : EIO;
      if (got == 0) return READ_END;
      directory->at = 0;
      directory->end = static_cast<std::size_t>(got);
    }
    entry = reinterpret_cast<const struct dirent64*>(directory->buffer + directory->at);
    directory->at += entry->d_reclen;
  } while (entry->d_ino == 0);
  name->name = entry->d_name;
  name->length = std::strlen(entry->d_name);
  name->kind = kind_of_dirent_type(entry->d_type);
  name->next_position = static_cast<std::uint64_t>(entry->d_off);
  return 0;
}

void close_directory(void*, OpenDirectory* directory) {
  close(directory->fd);
  std::free(directory);
}

int describe(void*, OpenDirectory* directory, const char* name, EntryStat* entry) {
  const int dir_fd = directory ? directory->fd : AT_FDCWD;
  struct statx info;
  // AT_NO_AUTOMOUNT: describing an autofs mount point must not mount it.
  const int error = describe_with_link_fallback([&](bool follow) {
    const int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    return statx(dir_fd, name, flags, WANTED, &info) == 0 ? 0 : errno;
  });
  if (error != 0) return error;
  const unsigned attributes = info.stx_attributes & info.stx_attributes_mask;
  entry->kind = kind_of_mode(info.stx_mode);
  entry->read_only = (info.stx_mode & S_IWUSR) == 0 || (attributes & STATX_ATTR_IMMUTABLE) != 0;
  entry->no_dump = (attributes & STATX_ATTR_NODUMP) != 0;
  entry->size = info.stx_size;
  entry->modified = info.stx_mtime.tv_sec;
  entry->own = OwnAttributes::none;
  entry->own_bits = 0;
  // A link described itself has no attributes of the file's: they are its target's.
  if (directory == nullptr || directory->attributes == AttributeSource::none || entry->kind == EntryKind::symlink) {
    return 0;
  }
  return read_own_attributes(dir_fd, name, directory->attributes, entry);
}

// The search permission as the kernel grants it to this process (its
// effective user, groups and capabilities). Where the question itself fails,
// the directory is taken to be searchable, so that refusals are told.
bool may_search(void*, OpenDirectory* directory) {
  return faccessat(directory->fd, ".", X_OK, AT_EACCESS) == 0 || errno != EACCES;
}

std::size_t volume_label(void*, OpenDirectory* directory, char label[VOLUME_LABEL_MAX], std::int64_t* modified) {
  struct statx info;
  if (statx(directory->fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_MTIME, &info) != 0) return 0;
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0) {
    return 0;
  }
  // A directory opened only to look names up in (O_PATH) takes no ioctl: it shows no label.
  char found[FSLABEL_MAX] = {};
  static_assert(VOLUME_LABEL_MAX == FSLABEL_MAX, "label buffer");
  std::size_t length = 0;
  if (ioctl(directory->fd, FS_IOC_GETFSLABEL, found) == 0) {
    found[FSLABEL_MAX - 1] = '\0';
    length = std::strlen(found);
    std::memcpy(label, found, length + 1);
  } else if (errno != EBADF) {
    // The file system tells none itself: its source device may.
    length = label_of_mount_source(info.stx_dev_major, info.stx_dev_minor, label);
  }
  if (length != 0) *modified = info.stx_mtime.tv_sec;
  return length;
}

// A stat call through a descriptor of a file table shared by several threads
// bumps a reference count that they all contend for; a table of its own (the
// same open files) spares the helper that. Without it the helper works as
// well, only slower.
void prepare_helper(void*) { (void)unshare(CLONE_FILES); }

constexpr long EXT4_MAGIC = 0xEF53;
// An indexed ext4 directory's position holds its name's major hash, 31 bits
// of it, in the upper 32 bits; it takes about this many bytes per entry.
constexpr std::uint64_t MAJOR_HASHES = std::uint64_t{1} << 31;
constexpr std::uint64_t BYTES_PER_ENTRY = 32;
// Where ext4 puts the end of a directory it reads by its index: past the
// last 63-bit or 31-bit hash.
constexpr off_t INDEX_END_64 = 0x7fffffffffffffff;
constexpr off_t INDEX_END_32 = 0x7fffffff;

enum class ReadBy : std::uint8_t { index, offsets, unknown };

// How ext4 reads an indexed directory now. Its index flag alone does not
// tell: a file system without dir_index keeps it, and a kernel that stops
// using a damaged index may keep it. The end of a directory read by its index
// is the last hash, of one read by offsets its size: asked of an open file
// of its own, so that no reader's position moves. A question that fails
// tells nothing.
ReadBy read_by(int fd) {
  if (struct statfs file_system; fstatfs(fd, &file_system) != 0 || file_system.f_type != EXT4_MAGIC) {
    return ReadBy::unknown;
  }
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return ReadBy::unknown;
  if ((flags & FS_INDEX_FL) == 0) return ReadBy::offsets;
  const int own = open_anew(fd);
  if (own < 0) return ReadBy::unknown;
  const off_t end = lseek(own, 0, SEEK_END);
  close(own);
  if (end < 0) return ReadBy::unknown;
  return end == INDEX_END_64 || end == INDEX_END_32 ? ReadBy::index : ReadBy::offsets;
}

// An indexed ext4 directory: its positions are the hashes of its names.
bool hash_ordered(void*, OpenDirectory* directory, std::uint64_t* entries) {
  struct stat info;
  if (read_by(directory->fd) != ReadBy::index || fstat(directory->fd, &info) != 0) return false;
  *entries = static_cast<std::uint64_t>(info.st_size) / BYTES_PER_ENTRY;
  return true;
}

bool index_dropped(void*, OpenDirectory* directory) { return read_by(directory->fd) == ReadBy::offsets; }

std::uint64_t hash_position(void*, std::uint64_t part, std::uint64_t parts) {
  if (part >= parts) return ~std::uint64_t{0};
  return part * (MAJOR_HASHES / parts) << 32;
}

int seek(void*, OpenDirectory* directory, std::uint64_t position) {
  if (lseek(directory->fd, static_cast<off_t>(position), SEEK_SET) < 0) return errno;
  directory->at = 0;
  directory->end = 0;
  directory->read_bytes = RANGE_READ_BYTES;
  return 0;
}

// ext4 keeps its place in the hash order per open file and resets it only
// when a read starts where the last one did not end; a new open file has
// no place yet.
int restart(void*, OpenDirectory* directory) {
  const int fresh = open_anew(directory->fd);
  if (fresh < 0) return errno;
  close(directory->fd);
  directory->fd = fresh;
  directory->at = 0;
  directory->end = 0;
  directory->read_bytes = READ_BUFFER_BYTES;
  return 0;
}

const DirectoryAccess LINUX_ACCESS = {
    nullptr,      open_directory, open_to_look_up, open_again,    read_name, close_directory, describe,     may_search,
    volume_label, prepare_helper, hash_ordered,    hash_position, seek,      restart,         index_dropped};

}  // namespace

const DirectoryAccess& host_directory_access() { return LINUX_ACCESS; }
