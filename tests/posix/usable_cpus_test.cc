// SPDX-License-Identifier: MIT
// The CPUs a process may use: its affinity, bounded by its control groups'
// quotas, read from files laid out as the kernel lays them out.
#include "host/posix/system/usable_cpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/posix/test_support.h"

namespace {

void make_group(const std::string& dir, const std::string& file, const std::string& text) {
  mkdir(dir.c_str(), 0755);
  if (!file.empty()) write_file(dir + "/" + file, text);
}

TEST(CgroupCpuLimit, TakesTheSmallestQuotaFromTheGroupUpToTheRoot) {
  TempDir root;
  const std::string v2 = root / "unified";
  make_group(v2, "cpu.max", "max 100000\n");
  make_group(v2 + "/a", "cpu.max", "250000 100000\n");
  make_group(v2 + "/a/b", "cpu.max", "max 100000\n");
  make_group(v2 + "/a/b/c", "cpu.max", "400000 100000\n");
  const std::string v1 = root / "cpu";
  make_group(v1, "cpu.cfs_quota_us", "-1\n");
  write_file(v1 + "/cpu.cfs_period_us", "100000\n");
  make_group(v1 + "/box", "cpu.cfs_quota_us", "50000\n");
  write_file(v1 + "/box/cpu.cfs_period_us", "100000\n");
  const std::string mountinfo =
      "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "33 32 0:30 / " +
      v1 +
      " rw,relatime - cgroup cgroup rw,cpu\n"
      "34 32 0:31 / " +
      root / "cpuacct" +
      " rw,relatime - cgroup cgroup rw,cpuacct\n"
      "42 32 0:39 / " +
      v2 + " rw,relatime - cgroup2 cgroup2 rw\n";
  const struct {
    const char* cgroup;
    long limit;
  } cases[] = {
      {"0::/\n", 0},               // no quota anywhere
      {"0::/a\n", 3},              // 2.5 CPUs, rounded up
      {"0::/a/b\n", 3},            // the parent's quota holds below it
      {"0::/a/b/c\n", 3},          // a larger quota below does not lift it
      {"1:cpu:/box\n0::/\n", 1},   // cgroup v1
      {"1:cpu:/\n", 0},            // quota -1: none
      {"2:cpuacct:/box\n", 0},     // not the cpu controller
      {"1:cpu:/box\n0::/a\n", 1},  // both: the smaller
      {"0::/missing/group\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cgroup_cpu_limit(c.cgroup, mountinfo.c_str()), c.limit) << c.cgroup;
}

TEST(CgroupCpuLimit, AMountOfPartOfTheHierarchyIsFollowed) {
  TempDir root;
  make_group(root / "cg", "cpu.max", "max 100000\n");
  make_group(root / "cg/inner", "cpu.max", "100000 100000\n");
  // The container sees its own group mounted as the root.
  const std::string mountinfo = "42 32 0:39 /docker/x " + root / "cg" + " rw - cgroup2 cgroup2 rw\n";
  EXPECT_EQ(cgroup_cpu_limit("0::/docker/x/inner\n", mountinfo.c_str()), 1);
}

// A real control group with a quota of one CPU: the listing starts no helper
// thread, where without the quota it starts some.
TEST(UsableCpus, AQuotaOfOneCpuStartsNoHelper) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  if (geteuid() != 0) GTEST_SKIP() << "making a control group needs root";
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU: there are no helpers to leave out";
  std::string group;
  std::string quota_file;
  std::string quota_text;
  for (const char* v1 : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    struct stat info;
    if (stat((std::string(v1) + "/cpu.cfs_quota_us").c_str(), &info) == 0) {
      group = std::string(v1) + "/filvane-test-" + std::to_string(getpid());
      quota_file = group + "/cpu.cfs_quota_us";
      quota_text = "100000";
    }
  }
  struct stat info;
  if (group.empty() && stat("/sys/fs/cgroup/cgroup.subtree_control", &info) == 0) {
    group = "/sys/fs/cgroup/filvane-test-" + std::to_string(getpid());
    quota_file = group + "/cpu.max";
    quota_text = "100000 100000";
  }
  if (group.empty() || mkdir(group.c_str(), 0755) != 0)
    GTEST_SKIP() << "no control group with a CPU quota can be made here";
  {
    std::ofstream quota(quota_file);
    quota << quota_text;
  }
  TempDir root;
  const std::string dir = root / "d";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < 1000; ++i) write_file(dir + "/f" + std::to_string(i), "");
  auto threads_started = [&](const std::string& procs) {
    RunOptions options;
    options.cgroup_procs = procs;
    // Only the calls counted stop (--seccomp-bpf): stopped at every stat,
    // the listing would see its describes wait, and deepen its helpers.
    options.tracer = "strace -f -qq --seccomp-bpf -e trace=clone,clone3 -o " + root / "clones";
    EXPECT_EQ(run_filvane({dir + "/*"}, options).status, 0);
    std::ifstream clones(root / "clones");
    int count = 0;
    for (std::string line; std::getline(clones, line);) count += line.find("clone") != std::string::npos;
    return count;
  };
  const int limited = threads_started(group + "/cgroup.procs");
  const int free_to_run = threads_started("");
  rmdir(group.c_str());
  EXPECT_EQ(limited, 0);
  EXPECT_GT(free_to_run, 0);
}

}  // namespace
