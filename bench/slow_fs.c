// SPDX-License-Identifier: MIT
// A slow file system: a read-only passthrough of one directory over FUSE
// that waits in every getattr and lookup, as a network mount does, and can be
// told to fail chosen requests. The benchmark and the tests mount it.
//
//   filvane_slow_fs [--latency T] [--latency-switch N] [--readdir-latency T]
//                   [--readdir-entries N] [--fail-getattr NAME=ERRNO]
//                   [--fail-readdir N=ERRNO] [--vanish NAME]
//                   [--long-name BACKING=SHOWN] [--zero-inode PREFIX] [--threads N]
//                   [--peak-file PATH] SOURCE MOUNTPOINT
//
// T is a duration such as 1ms, 0.2ms, 200us or 0 (the default). It runs in
// the foreground until the mount is taken away (fusermount3 -u MOUNTPOINT)
// or it is sent SIGTERM or SIGINT.
//
// --latency T          wait T in each getattr; the library looks entries up
//                      through getattr, so each lookup waits T too
// --latency-switch N   switch that wait on and off every N getattrs (and
//                      lookups): the first N wait, the next N do not, ...
// --readdir-latency T  wait T in each readdir request
// --readdir-entries N  answer a readdir request with at most N entries, as a
//                      server that reads directories in pages does
// --fail-getattr NAME=ERRNO  the getattr (and lookup) of every entry named
//                      NAME, in any directory, fails with ERRNO (EIO, ...)
// --fail-readdir N=ERRNO     the Nth readdir request of the mount fails
// --vanish NAME        once a readdir has delivered an entry named NAME, it
//                      is gone: its lookup finds nothing, later reads skip it
//                      (the source is left as it is)
// --long-name BACKING=SHOWN  the entry named BACKING, in any directory, is
//                      shown and looked up as SHOWN, which may be longer than
//                      the source's file system allows (FUSE takes names of
//                      up to 1,024 bytes); as many as are given
// --zero-inode PREFIX  readdir gives inode number 0 for the entries whose
//                      names begin with PREFIX (their getattr is as ever)
// --threads N          serve up to N requests at once (default 256), so
//                      that waits overlap as they do on a server
// --peak-file PATH     when it ends, write to PATH the most getattr (and
//                      lookup) requests it served at once, as a number
//
// Attributes and entries are not cached by the kernel (timeouts of 0), and
// reading directories with their attributes (readdirplus) is turned off, so
// that every stat a client makes is a request that waits.
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct Settings {
  int source;  // the source directory, opened
  long latency_ns;
  long latency_switch;  // 0: every getattr waits
  long readdir_latency_ns;
  long readdir_entries;  // 0: as many as fit
  const char* fail_getattr_name;
  int fail_getattr_errno;
  long fail_readdir_at;  // 1-based; 0: none
  int fail_readdir_errno;
  const char* vanish_name;
  unsigned threads;
  const char* peak_file;
  int long_names;
  const char** long_backing;  // room for one per argument
  const char** long_shown;
  const char* zero_inode_prefix;
};

static struct Settings settings = {-1, 0, 0, 0, 0, NULL, 0, 0, 0, NULL, 256, NULL, 0, NULL, NULL, NULL};
static atomic_long readdir_requests;
static atomic_long getattr_requests;
static atomic_long getattrs_in_flight;
static atomic_long getattrs_peak;
static atomic_int vanished;

static void wait_for(long ns) {
  if (ns <= 0) return;
  struct timespec left = {ns / 1000000000L, ns % 1000000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The name an entry of the source is shown as.
static const char* shown_name(const char* backing) {
  for (int i = 0; i < settings.long_names; ++i) {
    if (strcmp(backing, settings.long_backing[i]) == 0) return settings.long_shown[i];
  }
  return backing;
}

// The path below the source directory, each shown name put back as the
// entry's name in the source, in `room`: "." is the source itself. NULL
// when it does not fit.
static const char* relative(const char* path, char room[PATH_MAX]) {
  size_t used = 0;
  for (;;) {
    while (*path == '/') ++path;
    if (*path == '\0') break;
    const size_t length = strcspn(path, "/");
    const char* part = path;
    size_t part_length = length;
    for (int i = 0; i < settings.long_names; ++i) {
      if (strlen(settings.long_shown[i]) == length && memcmp(path, settings.long_shown[i], length) == 0) {
        part = settings.long_backing[i];
        part_length = strlen(part);
      }
    }
    if (used + (used != 0) + part_length + 1 > PATH_MAX) return NULL;
    if (used != 0) room[used++] = '/';
    memcpy(room + used, part, part_length);
    used += part_length;
    path += length;
  }
  if (used == 0) room[used++] = '.';
  room[used] = '\0';
  return room;
}

static const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static int is_vanished(const char* name) {
  return settings.vanish_name && atomic_load(&vanished) && strcmp(name, settings.vanish_name) == 0;
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* config) {
  conn->want &= ~(unsigned)FUSE_CAP_READDIRPLUS;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return NULL;
}

static int slow_getattr(const char* path, struct stat* info, struct fuse_file_info* file) {
  (void)file;
  const long in_flight = atomic_fetch_add(&getattrs_in_flight, 1) + 1;
  for (long peak = atomic_load(&getattrs_peak); in_flight > peak;) {
    if (atomic_compare_exchange_weak(&getattrs_peak, &peak, in_flight)) break;
  }
  const long request = atomic_fetch_add(&getattr_requests, 1);
  if (settings.latency_switch == 0 || request / settings.latency_switch % 2 == 0) wait_for(settings.latency_ns);
  atomic_fetch_sub(&getattrs_in_flight, 1);
  const char* name = base_name(path);
  if (settings.fail_getattr_name && strcmp(name, settings.fail_getattr_name) == 0) {
    return -settings.fail_getattr_errno;
  }
  if (is_vanished(name)) return -ENOENT;
  char room[PATH_MAX];
  const char* source_path = relative(path, room);
  if (source_path == NULL) return -ENAMETOOLONG;
  return fstatat(settings.source, source_path, info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int slow_readlink(const char* path, char* target, size_t size) {
  if (size == 0) return -EINVAL;
  char room[PATH_MAX];
  const char* source_path = relative(path, room);
  if (source_path == NULL) return -ENAMETOOLONG;
  const ssize_t length = readlinkat(settings.source, source_path, target, size - 1);
  if (length < 0) return -errno;
  target[length] = '\0';
  return 0;
}

static int slow_open(const char* path, struct fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  char room[PATH_MAX];
  const char* source_path = relative(path, room);
  if (source_path == NULL) return -ENAMETOOLONG;
  const int fd = openat(settings.source, source_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int slow_read(const char* path, char* data, size_t size, off_t offset, struct fuse_file_info* file) {
  (void)path;
  const ssize_t got = pread((int)file->fh, data, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int slow_release(const char* path, struct fuse_file_info* file) {
  (void)path;
  close((int)file->fh);
  return 0;
}

static int slow_opendir(const char* path, struct fuse_file_info* file) {
  char room[PATH_MAX];
  const char* source_path = relative(path, room);
  if (source_path == NULL) return -ENAMETOOLONG;
  const int fd = openat(settings.source, source_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* stream = fdopendir(fd);
  if (stream == NULL) {
    const int error = errno;
    close(fd);
    return -error;
  }
  file->fh = (uint64_t)(uintptr_t)stream;
  return 0;
}

// Delivers entries from `offset` on, each with the offset of the one after
// it, so that every request of the kernel is one call here (and can be
// failed, waited for or cut short on its own).
static int slow_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  wait_for(settings.readdir_latency_ns);
  const long request = atomic_fetch_add(&readdir_requests, 1) + 1;
  if (request == settings.fail_readdir_at) return -settings.fail_readdir_errno;
  DIR* stream = (DIR*)(uintptr_t)file->fh;
  if (offset != telldir(stream)) seekdir(stream, offset);
  long delivered = 0;
  while (settings.readdir_entries == 0 || delivered < settings.readdir_entries) {
    const long here = telldir(stream);
    errno = 0;
    const struct dirent* entry = readdir(stream);
    if (entry == NULL) {
      if (errno != 0) return -errno;
      break;
    }
    const char* name = shown_name(entry->d_name);
    if (is_vanished(name)) continue;
    struct stat kind;
    memset(&kind, 0, sizeof kind);
    kind.st_ino = entry->d_ino;
    if (settings.zero_inode_prefix && strncmp(name, settings.zero_inode_prefix, strlen(settings.zero_inode_prefix)) == 0) {
      kind.st_ino = 0;
    }
    kind.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, name, &kind, telldir(stream), 0) != 0) {
      seekdir(stream, here);  // the reply is full: this entry goes in the next
      break;
    }
    ++delivered;
    if (settings.vanish_name && strcmp(name, settings.vanish_name) == 0) atomic_store(&vanished, 1);
  }
  return 0;
}

static int slow_releasedir(const char* path, struct fuse_file_info* file) {
  (void)path;
  closedir((DIR*)(uintptr_t)file->fh);
  return 0;
}

static int slow_statfs(const char* path, struct statvfs* info) {
  (void)path;
  return fstatvfs(settings.source, info) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = slow_init,
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .open = slow_open,
    .read = slow_read,
    .release = slow_release,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .statfs = slow_statfs,
};

static void usage(void) {
  fprintf(stderr,
          "usage: filvane_slow_fs [--latency T] [--latency-switch N] [--readdir-latency T] [--readdir-entries N]\n"
          "                       [--fail-getattr NAME=ERRNO] [--fail-readdir N=ERRNO] [--vanish NAME]\n"
          "                       [--long-name BACKING=SHOWN] [--zero-inode PREFIX] [--threads N] [--peak-file PATH]\n"
          "                       SOURCE MOUNTPOINT\n");
  exit(2);
}

// "1ms", "0.2ms", "200us", "2s", "0": nanoseconds, or -1.
static long parse_duration(const char* text) {
  char* unit;
  errno = 0;
  const double value = strtod(text, &unit);
  if (unit == text || errno != 0 || value < 0) return -1;
  double scale;
  if (strcmp(unit, "s") == 0) {
    scale = 1e9;
  } else if (strcmp(unit, "ms") == 0) {
    scale = 1e6;
  } else if (strcmp(unit, "us") == 0) {
    scale = 1e3;
  } else if (strcmp(unit, "ns") == 0 || (*unit == '\0' && value == 0)) {
    scale = 1;
  } else {
    return -1;
  }
  return value * scale > 60e9 ? -1 : (long)(value * scale + 0.5);
}

static long parse_count(const char* text) {
  char* end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  return end == text || *end != '\0' || errno != 0 || value < 1 ? -1 : value;
}

static int parse_errno(const char* text) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},         {"ENOMEM", ENOMEM},       {"EACCES", EACCES},       {"EPERM", EPERM},
               {"ENOENT", ENOENT},   {"ESTALE", ESTALE},       {"ETIMEDOUT", ETIMEDOUT}, {"ENOTCONN", ENOTCONN},
               {"EBADMSG", EBADMSG}, {"EHOSTDOWN", EHOSTDOWN}, {"EINVAL", EINVAL}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(text, names[i].name) == 0) return names[i].value;
  }
  const long number = parse_count(text);
  return number > 0 && number < 4096 ? (int)number : -1;
}

// NAME=ERRNO: NAME, cut off in place, and the error number.
static int split_fault(char* text, int* error) {
  char* equals = strrchr(text, '=');
  if (equals == NULL || equals == text) return -1;
  *equals = '\0';
  *error = parse_errno(equals + 1);
  return *error > 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  settings.long_backing = calloc((size_t)argc, sizeof *settings.long_backing);
  settings.long_shown = calloc((size_t)argc, sizeof *settings.long_shown);
  if (settings.long_backing == NULL || settings.long_shown == NULL) {
    fprintf(stderr, "filvane_slow_fs: out of memory\n");
    return 1;
  }
  const char* operands[2];
  int operand_count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (option[0] != '-' || strcmp(option, "-") == 0) {
      if (operand_count == 2) usage();
      operands[operand_count++] = option;
      continue;
    }
    if (value == NULL) usage();
    ++i;
    if (strcmp(option, "--latency") == 0) {
      if ((settings.latency_ns = parse_duration(value)) < 0) usage();
    } else if (strcmp(option, "--latency-switch") == 0) {
      if ((settings.latency_switch = parse_count(value)) < 0) usage();
    } else if (strcmp(option, "--readdir-latency") == 0) {
      if ((settings.readdir_latency_ns = parse_duration(value)) < 0) usage();
    } else if (strcmp(option, "--readdir-entries") == 0) {
      if ((settings.readdir_entries = parse_count(value)) < 0) usage();
    } else if (strcmp(option, "--fail-getattr") == 0) {
      if (split_fault(value, &settings.fail_getattr_errno) != 0) usage();
      settings.fail_getattr_name = value;
    } else if (strcmp(option, "--fail-readdir") == 0) {
      if (split_fault(value, &settings.fail_readdir_errno) != 0) usage();
      if ((settings.fail_readdir_at = parse_count(value)) < 0) usage();
    } else if (strcmp(option, "--vanish") == 0) {
      settings.vanish_name = value;
    } else if (strcmp(option, "--long-name") == 0) {
      char* equals = strchr(value, '=');
      if (equals == NULL || equals == value || equals[1] == '\0') usage();
      *equals = '\0';
      settings.long_backing[settings.long_names] = value;
      settings.long_shown[settings.long_names++] = equals + 1;
    } else if (strcmp(option, "--zero-inode") == 0) {
      settings.zero_inode_prefix = value;
    } else if (strcmp(option, "--threads") == 0) {
      const long threads = parse_count(value);
      if (threads < 0 || threads > 4096) usage();
      settings.threads = (unsigned)threads;
    } else if (strcmp(option, "--peak-file") == 0) {
      settings.peak_file = value;
    } else {
      usage();
    }
  }
  if (operand_count != 2) usage();
  settings.source = open(operands[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (settings.source < 0) {
    fprintf(stderr, "filvane_slow_fs: %s: %s\n", operands[0], strerror(errno));
    return 1;
  }
  // Waits of a fifth of a millisecond are only that with the timer's slack
  // (50 us by default) taken away; the request threads inherit it.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
  if (fuse_opt_add_arg(&args, argv[0]) != 0 || fuse_opt_add_arg(&args, "-o") != 0 ||
      fuse_opt_add_arg(&args, "ro,fsname=filvane_slow_fs,subtype=filvane_slow_fs") != 0) {
    fprintf(stderr, "filvane_slow_fs: out of memory\n");
    return 1;
  }
  struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, NULL);
  if (fuse == NULL) return 1;
  if (fuse_mount(fuse, operands[1]) != 0) {
    fuse_destroy(fuse);
    return 1;
  }
  int status = 1;
  struct fuse_session* session = fuse_get_session(fuse);
  struct fuse_loop_config* loop = fuse_loop_cfg_create();
  if (loop != NULL && fuse_set_signal_handlers(session) == 0) {
    fuse_loop_cfg_set_max_threads(loop, settings.threads);
    fuse_loop_cfg_set_idle_threads(loop, settings.threads);
    status = fuse_loop_mt(fuse, loop) == 0 ? 0 : 1;
    fuse_remove_signal_handlers(session);
  }
  if (loop != NULL) fuse_loop_cfg_destroy(loop);
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  fuse_opt_free_args(&args);
  if (settings.peak_file != NULL) {
    FILE* peak = fopen(settings.peak_file, "w");
    if (peak == NULL || fprintf(peak, "%ld\n", atomic_load(&getattrs_peak)) < 0 || fclose(peak) != 0) status = 1;
  }
  return status;
}
