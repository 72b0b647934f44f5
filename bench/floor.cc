// SPDX-License-Identifier: MIT
// The least a lister can do on Linux: read the directory with getdents64 and
// describe every entry with one statx relative to it, printing nothing. The
// benchmark holds filvane's time against this one's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: filvane_floor DIRECTORY\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  alignas(8) static char buffer[256 * 1024];
  unsigned long long described = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      struct statx info;
      if (statx(fd, entry->d_name, AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &info) == 0) {
        ++described;
      }
      at += entry->d_reclen;
    }
  }
  close(fd);
  return described == 0 ? 1 : 0;
}
