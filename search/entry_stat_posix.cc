/*
 * Describes an entry with fstatat, following a link first and falling back to the link itself when
 * its target is missing or loops. Preparing a thread does nothing here, and no volume label is
 * ever reported.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "search/entry_kind.h"
#include "search/entry_stat.h"


StatOutcome stat_entry(int dir_fd, const char* name, EntryStat* out) {
  struct stat info;
  if (fstatat(dir_fd, name, &info, 0) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ELOOP) return StatOutcome::unreadable;
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? StatOutcome::vanished : StatOutcome::unreadable;
    }
  }
  out->kind = kind_of_mode(info.st_mode);
  // Only the owner's write bit counts: mode 0444 is read-only, 0644 is not.
  out->read_only = (info.st_mode & S_IWUSR) == 0;
  out->no_dump = false;
#if defined(UF_IMMUTABLE) && defined(UF_NODUMP)
  // Either immutable flag, the owner's or the superuser's, overrides a writable mode.
  out->read_only = out->read_only || (info.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE)) != 0;
  out->no_dump = (info.st_flags & UF_NODUMP) != 0;
#endif
  out->size = static_cast<std::uint64_t>(info.st_size);
  out->modified = info.st_mtime;
  return StatOutcome::described;
}

void prepare_describing_thread() {}

// Volume labels are read only where the host offers a call for it.
bool read_volume_label(int, const char*, char*, std::int64_t*) { return false; }
