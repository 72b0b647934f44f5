// SPDX-License-Identifier: MIT
// The directory access of POSIX hosts other than Linux: names read with
// readdir, entries described with fstatat relative to the open directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/posix/system/directory_access.h"
#include "host/posix/system/entry_kind.h"
#include "host/posix/system/link_target.h"

struct OpenDirectory {
  DIR* stream;  // null in a directory opened to look names up alone
  int fd;       // the stream's, or that one
};

namespace {

OpenDirectory* new_open_directory(DIR* stream, int fd) {
  auto* opened = static_cast<OpenDirectory*>(std::malloc(sizeof(OpenDirectory)));
  if (opened != nullptr) *opened = OpenDirectory{stream, fd};
  return opened;
}

int open_directory_at(int at, const char* path, OpenDirectory** directory) {
  const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  OpenDirectory* opened = new_open_directory(stream, fd);
  if (opened == nullptr) {
    closedir(stream);
    return ENOMEM;
  }
  *directory = opened;
  return 0;
}

int open_directory(void*, const char* path, OpenDirectory** directory) {
  return open_directory_at(AT_FDCWD, path, directory);
}

// POSIX opens a directory for searching alone with O_SEARCH; Linux has O_PATH.
#if defined(O_SEARCH)
#define FILVANE_LOOK_UP_ONLY O_SEARCH
#elif defined(O_PATH)
#define FILVANE_LOOK_UP_ONLY O_PATH
#endif

int open_to_look_up(void*, const char* path, OpenDirectory** directory, bool* readable) {
  *readable = true;
  const int error = open_directory_at(AT_FDCWD, path, directory);
#ifdef FILVANE_LOOK_UP_ONLY
  if (error != EACCES) return error;
  const int fd = open(path, FILVANE_LOOK_UP_ONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  OpenDirectory* opened = new_open_directory(nullptr, fd);
  if (opened == nullptr) {
    close(fd);
    return ENOMEM;
  }
  *readable = false;
  *directory = opened;
  return 0;
#else
  return error;  // without a way to open it for searching alone, it is not opened
#endif
}

int open_again(void*, OpenDirectory* directory, OpenDirectory** again) {
  return open_directory_at(directory->fd, ".", again);
}

int read_name(void*, OpenDirectory* directory, DirName* name) {
  const dirent* entry = nullptr;
  // A slot of inode 0 holds no entry: most readdirs skip it themselves.
  do {
    errno = 0;
    entry = readdir(directory->stream);
    if (entry == nullptr) return errno == 0 ? READ_END : errno;
  } while (entry->d_ino == 0);
  name->name = entry->d_name;
  name->length = std::strlen(entry->d_name);
#ifdef DT_UNKNOWN
  name->kind = kind_of_dirent_type(entry->d_type);
#else
  name->kind = EntryKind::unknown;
#endif
  name->next_position = 0;
  return 0;
}

void close_directory(void*, OpenDirectory* directory) {
  if (directory->stream != nullptr) {
    closedir(directory->stream);
  } else {
    close(directory->fd);
  }
  std::free(directory);
}

int describe(void*, OpenDirectory* directory, const char* name, EntryStat* entry) {
  const int dir_fd = directory ? directory->fd : AT_FDCWD;
  struct stat info;
  const int error = describe_with_link_fallback(
      [&](bool follow) { return fstatat(dir_fd, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno; });
  if (error != 0) return error;
  entry->kind = kind_of_mode(info.st_mode);
  entry->read_only = (info.st_mode & S_IWUSR) == 0;
  entry->no_dump = false;
#if defined(UF_IMMUTABLE) && defined(UF_NODUMP)
  entry->read_only = entry->read_only || (info.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE)) != 0;
  entry->no_dump = (info.st_flags & UF_NODUMP) != 0;
#endif
  entry->size = static_cast<std::uint64_t>(info.st_size);
  entry->modified = info.st_mtime;
  entry->own = OwnAttributes::none;  // the flags are made up from the mode, the kind and the name
  entry->own_bits = 0;
  return 0;
}

// The search permission as this process has it (its effective user and
// groups). Where the question itself fails, the directory is taken to be
// searchable, so that refusals are told.
bool may_search(void*, OpenDirectory* directory) {
  return faccessat(directory->fd, ".", X_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// Volume labels are read only where the host offers a call for it.
std::size_t volume_label(void*, OpenDirectory*, char*, std::int64_t*) { return 0; }

void prepare_helper(void*) {}

// readdir's positions are opaque: the directory is read from start to end.
bool hash_ordered(void*, OpenDirectory*, std::uint64_t*) { return false; }
bool index_dropped(void*, OpenDirectory*) { return false; }
std::uint64_t hash_position(void*, std::uint64_t, std::uint64_t) { return 0; }
int seek(void*, OpenDirectory*, std::uint64_t) { return ESPIPE; }

int restart(void*, OpenDirectory* directory) {
  OpenDirectory* fresh = nullptr;
  const int error = open_again(nullptr, directory, &fresh);
  if (error != 0) return error;
  closedir(directory->stream);
  *directory = *fresh;
  std::free(fresh);
  return 0;
}

const DirectoryAccess PORTABLE_ACCESS = {
    nullptr,      open_directory, open_to_look_up, open_again,    read_name, close_directory, describe,     may_search,
    volume_label, prepare_helper, hash_ordered,    hash_position, seek,      restart,         index_dropped};

}  // namespace

const DirectoryAccess& host_directory_access() { return PORTABLE_ACCESS; }
