// SPDX-License-Identifier: MIT
#include "host/posix/system/usable_cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// A piece of a text: not NUL-terminated.
struct Span {
  const char* at;
  std::size_t length;
};

bool same(Span span, const char* text) {
  return span.length == std::strlen(text) && std::memcmp(span.at, text, span.length) == 0;
}

// The `index`th field of a line split at `separator` (the rest of the line
// for the last one asked with `rest`).
Span field(Span line, char separator, int index, bool rest = false) {
  const char* at = line.at;
  const char* end = line.at + line.length;
  for (int i = 0; i < index; ++i) {
    const void* found = std::memchr(at, separator, static_cast<std::size_t>(end - at));
    if (found == nullptr) return {end, 0};
    at = static_cast<const char*>(found) + 1;
  }
  const void* stop = rest ? nullptr : std::memchr(at, separator, static_cast<std::size_t>(end - at));
  return {at, static_cast<std::size_t>((stop ? static_cast<const char*>(stop) : end) - at)};
}

// Whether a comma-separated list holds the word.
bool has_word(Span list, const char* word) {
  for (int i = 0;; ++i) {
    const Span item = field(list, ',', i);
    if (same(item, word)) return true;
    if (item.at + item.length >= list.at + list.length) return false;
  }
}

// The next line of a text, advancing `rest` past it; false at the end.
bool next_line(Span* rest, Span* line) {
  if (rest->length == 0) return false;
  const void* newline = std::memchr(rest->at, '\n', rest->length);
  const std::size_t length =
      newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - rest->at) : rest->length;
  *line = {rest->at, length};
  const std::size_t taken = newline ? length + 1 : length;
  rest->at += taken;
  rest->length -= taken;
  return true;
}

// The number at the start of a small file, or `missing` when it cannot be
// read; `second` also the number after the first blank, where asked.
long long number_in(const char* path, long long missing, long long* second = nullptr) {
  char text[64];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return missing;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return missing;
  text[got] = '\0';
  if (std::strncmp(text, "max", 3) == 0) return missing;  // cgroup v2: no quota
  char* end;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return missing;
  if (second != nullptr) *second = std::strtoll(end, nullptr, 10);
  return value;
}

// CPUs, rounded up, for a quota and period in microseconds; 0 for no limit.
long cpus_for(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<long>((quota + period - 1) / period);
}

long smaller_limit(long a, long b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

// The limit of the group at `path` (from its hierarchy's root) and of every
// group above it, in the hierarchy mounted at `mount` whose own root is
// `mount_root`.
long limit_along(Span mount, Span mount_root, Span path, bool v2) {
  if (!same(mount_root, "/") && path.length >= mount_root.length &&
      std::memcmp(path.at, mount_root.at, mount_root.length) == 0) {
    path.at += mount_root.length;
    path.length -= mount_root.length;
  }
  char dir[4096];
  if (mount.length + path.length + 32 > sizeof dir) return 0;
  long limit = 0;
  for (;;) {
    std::memcpy(dir, mount.at, mount.length);
    std::memcpy(dir + mount.length, path.at, path.length);
    char* end = dir + mount.length + path.length;
    if (v2) {
      std::strcpy(end, "/cpu.max");  // "max 100000" or "QUOTA PERIOD"
      long long period = 0;
      const long long quota = number_in(dir, -1, &period);
      limit = smaller_limit(limit, cpus_for(quota, period));
    } else {
      std::strcpy(end, "/cpu.cfs_quota_us");
      const long long quota = number_in(dir, -1);
      std::strcpy(end, "/cpu.cfs_period_us");
      limit = smaller_limit(limit, cpus_for(quota, number_in(dir, 0)));
    }
    // Up to the parent group, until the root has been read.
    while (path.length > 0 && path.at[path.length - 1] == '/') --path.length;
    if (path.length == 0) return limit;
    while (path.length > 0 && path.at[path.length - 1] != '/') --path.length;
  }
}

// The whole of a file, NUL-terminated, in memory of its own; null when it
// cannot be read.
char* read_whole(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t size = 0;
  std::size_t room = 4096;
  char* text = static_cast<char*>(std::malloc(room));
  for (ssize_t got; text != nullptr; size += static_cast<std::size_t>(got)) {
    if (room - size < 1024) {
      char* larger = static_cast<char*>(std::realloc(text, room *= 2));
      if (larger == nullptr) std::free(text);
      text = larger;
      if (text == nullptr) break;
    }
    got = read(fd, text + size, room - size - 1);
    if (got <= 0) {
      text[size] = '\0';
      break;
    }
  }
  close(fd);
  return text;
}

}  // namespace

long cgroup_cpu_limit(const char* cgroup, const char* mountinfo) {
  long limit = 0;
  Span groups = {cgroup, std::strlen(cgroup)};
  for (Span line; next_line(&groups, &line);) {
    // "0::/path" under v2; "3:cpu,cpuacct:/path" under v1.
    const Span controllers = field(line, ':', 1);
    const Span path = field(line, ':', 2, true);
    const bool v2 = same(field(line, ':', 0), "0") && controllers.length == 0;
    if (path.length == 0 || (!v2 && !has_word(controllers, "cpu"))) continue;
    // "ID PARENT DEVICE ROOT MOUNT OPTIONS ... - TYPE SOURCE SUPER_OPTIONS"
    Span mounts = {mountinfo, std::strlen(mountinfo)};
    for (Span mount_line; next_line(&mounts, &mount_line);) {
      const char* dash = nullptr;
      for (std::size_t i = 0; i + 3 <= mount_line.length; ++i) {
        if (std::memcmp(mount_line.at + i, " - ", 3) == 0) {
          dash = mount_line.at + i;
          break;
        }
      }
      if (dash == nullptr) continue;
      const Span tail = {dash + 3, static_cast<std::size_t>(mount_line.at + mount_line.length - dash - 3)};
      const Span type = field(tail, ' ', 0);
      if (v2 ? !same(type, "cgroup2") : (!same(type, "cgroup") || !has_word(field(tail, ' ', 2), "cpu"))) continue;
      limit = smaller_limit(limit, limit_along(field(mount_line, ' ', 4), field(mount_line, ' ', 3), path, v2));
    }
  }
  return limit;
}

long usable_cpus() {
  long cpus = 0;
#ifdef CPU_COUNT
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus <= 0) cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus <= 1) return 1;
#ifdef __linux__
  char* cgroup = read_whole("/proc/self/cgroup");
  char* mountinfo = cgroup ? read_whole("/proc/self/mountinfo") : nullptr;
  const long quota = mountinfo ? cgroup_cpu_limit(cgroup, mountinfo) : 0;
  std::free(cgroup);
  std::free(mountinfo);
  if (quota > 0 && quota < cpus) cpus = quota;
#endif
  return cpus;
}
