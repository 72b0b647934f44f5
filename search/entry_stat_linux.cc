#include <fcntl.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "search/entry_kind.h"
#include "search/entry_stat.h"

namespace {

constexpr unsigned WANTED = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;


}  // namespace

StatOutcome stat_entry(int dir_fd, const char* name, EntryStat* out) {
  struct statx info;
  // AT_NO_AUTOMOUNT: describing an autofs mount point must not mount it.
  if (statx(dir_fd, name, AT_NO_AUTOMOUNT, WANTED, &info) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ELOOP) return StatOutcome::unreadable;
    // A dangling or looping link is described as the link itself; when that
    // fails too, the entry has gone since the directory was read.
    if (statx(dir_fd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, WANTED, &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? StatOutcome::vanished : StatOutcome::unreadable;
    }
  }
  const unsigned attributes = info.stx_attributes & info.stx_attributes_mask;
  out->kind = kind_of_mode(info.stx_mode);
  out->read_only = (info.stx_mode & S_IWUSR) == 0 || (attributes & STATX_ATTR_IMMUTABLE) != 0;
  out->no_dump = (attributes & STATX_ATTR_NODUMP) != 0;
  out->size = info.stx_size;
  out->modified = info.stx_mtime.tv_sec;
  return StatOutcome::described;
}

void prepare_describing_thread() {
  // Without it the thread works as well, only slower.
  (void)unshare(CLONE_FILES);
}

bool read_volume_label(int dir_fd, const char* path, char label[VOLUME_LABEL_MAX],
                       std::int64_t* modified) {
  struct statx info;
  const int flags = AT_NO_AUTOMOUNT | (path[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(dir_fd, path, flags, STATX_MTIME, &info) != 0) return false;
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
      (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0) {
    return false;
  }
  const int fd =
      path[0] == '\0' ? dir_fd : openat(dir_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char found[FSLABEL_MAX] = {};
  const bool labelled = ioctl(fd, FS_IOC_GETFSLABEL, found) == 0 && found[0] != '\0';
  if (fd != dir_fd) close(fd);
  if (!labelled) return false;
  static_assert(VOLUME_LABEL_MAX == FSLABEL_MAX, "label buffer");
  std::memcpy(label, found, FSLABEL_MAX);
  label[FSLABEL_MAX - 1] = '\0';
  *modified = info.stx_mtime.tv_sec;
  return true;
}
