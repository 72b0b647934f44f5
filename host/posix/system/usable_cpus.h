// SPDX-License-Identifier: MIT
// How many CPUs the process may really use: those of its affinity mask, and
// on Linux no more than its control group's CPU quota pays for.
#pragma once

// At least 1. Reads the quota of every control group from the process's own
// up to the root, under cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us and
// cpu.cfs_period_us), rounded up.
long usable_cpus();

// The quota alone, in CPUs rounded up; 0 when no group limits it. `cgroup`
// and `mountinfo` are the texts of /proc/self/cgroup and /proc/self/mountinfo.
long cgroup_cpu_limit(const char* cgroup, const char* mountinfo);
