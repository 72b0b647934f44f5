/*
 * Takes the smaller of two figures: the CPUs the process may be scheduled on and the CPU quota of
 * its control groups. usable_cpus gets the first from the affinity mask or sysconf, then on Linux
 * hands the texts of two /proc files to cgroup_cpu_limit. That pairs each group line with the
 * mounts of its hierarchy, and limit_along climbs from the group's directory to the mount's root,
 * reading quotas on the way. Throughout, 0 means no limit, so an unreadable file never lowers the
 * count.
 */
#include "host/posix/usable_cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole of a small file, or "" when it cannot be read.
std::string file_text(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Fields count from 0, and a line with too few separators gives "", just as an empty field does.
// With `rest`, "0::/a:b" at index 2 gives "/a:b": a colon inside a group's path is kept.
std::string field(const std::string& line, char separator, int index, bool rest = false) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.find(separator, start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const std::size_t end = rest ? std::string::npos : line.find(separator, start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool has_word(const std::string& list, const char* word) {
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find(',', start);
    // Compares the whole item, so "cpuacct" does not pass for "cpu".
    if (list.compare(start, end == std::string::npos ? std::string::npos : end - start, word) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// CPUs, rounded up, for a quota and period in microseconds; 0 for no limit.
long cpus_for(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // 150000 over 100000 gives 2, and 50000 over 100000 gives 1: a real quota never rounds down to
  // the 0 that means no limit.
  return static_cast<long>((quota + period - 1) / period);
}

long smaller_limit(long a, long b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

// The limit of the group at `path` (relative to its hierarchy's root) and
// of every group above it, under the hierarchy mounted at `mount` whose own
// root is `mount_root`.
long limit_along(const std::string& mount, const std::string& mount_root, std::string path, bool v2) {
  // A mount may show only a subtree of its hierarchy: with root "/x" and path "/x/app", the
  // group's directory is "/app" below the mount point.
  if (mount_root != "/" && path.compare(0, mount_root.size(), mount_root) == 0) path = path.substr(mount_root.size());
  long limit = 0;
  for (;;) {
    const std::string dir = mount + (path == "/" ? "" : path);
    if (v2) {
      const std::string text = file_text(dir + "/cpu.max");  // "max 100000" or "QUOTA PERIOD"
      if (!text.empty() && text.compare(0, 3, "max") != 0) {
        limit = smaller_limit(limit, cpus_for(std::atoll(text.c_str()), std::atoll(field(text, ' ', 1).c_str())));
      }
    } else {
      const std::string quota = file_text(dir + "/cpu.cfs_quota_us");
      const std::string period = file_text(dir + "/cpu.cfs_period_us");
      if (!quota.empty() && !period.empty()) {
        limit = smaller_limit(limit, cpus_for(std::atoll(quota.c_str()), std::atoll(period.c_str())));
      }
    }
    // Tested after the reading, so that the mount's own directory counts too: "/a/b", "/a", "/",
    // then the end.
    if (path.empty() || path == "/") return limit;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

}  // namespace

long cgroup_cpu_limit(const char* cgroup, const char* mountinfo) {
  const std::string groups = cgroup;
  const std::string mounts = mountinfo;
  long limit = 0;
  for (std::size_t at = 0; at < groups.size();) {
    std::size_t end = groups.find('\n', at);
    if (end == std::string::npos) end = groups.size();
    const std::string line = groups.substr(at, end - at);
    at = end + 1;
    // "0::/path" under v2; "3:cpu,cpuacct:/path" under v1.
    const std::string controllers = field(line, ':', 1);
    const std::string path = field(line, ':', 2, true);
    const bool v2 = field(line, ':', 0) == "0" && controllers.empty();
    if (path.empty() || (!v2 && !has_word(controllers, "cpu"))) continue;
    // mountinfo: "ID PARENT DEV ROOT MOUNT OPTIONS ... - TYPE SOURCE SUPER_OPTIONS".
    for (std::size_t m = 0; m < mounts.size();) {
      std::size_t m_end = mounts.find('\n', m);
      if (m_end == std::string::npos) m_end = mounts.size();
      const std::string mount_line = mounts.substr(m, m_end - m);
      m = m_end + 1;
      // The number of optional fields before the dash varies, so the type and super options are
      // counted from the dash, the root and mount point from the line's start.
      const std::size_t dash = mount_line.find(" - ");
      if (dash == std::string::npos) continue;
      const std::string tail = mount_line.substr(dash + 3);
      const std::string type = field(tail, ' ', 0);
      if (v2 ? type != "cgroup2" : (type != "cgroup" || !has_word(field(tail, ' ', 2), "cpu"))) continue;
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
  // Also covers a sysconf that fails with -1; a single CPU cannot be lowered further, so no group
  // file is read.
  if (cpus <= 1) return 1;
#ifdef __linux__
  const long quota = cgroup_cpu_limit(file_text("/proc/self/cgroup").c_str(), file_text("/proc/self/mountinfo").c_str());
  if (quota > 0 && quota < cpus) cpus = quota;
#endif
  return cpus;
}
