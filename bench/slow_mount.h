// SPDX-License-Identifier: MIT
// The slow file system (filvane_slow_fs) mounted over a directory for as long
// as a SlowMount lives, for the benchmark and the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Whether the slow file system can be mounted here: the program was built,
// this process is root and /dev/fuse can be opened. Says why not otherwise.
bool can_mount_slow_fs(const std::string& program, std::string* why_not);

class SlowMount {
 public:
  // Mounts `source` at `mountpoint` (an empty directory) with the file
  // system's options (--latency 1ms, ...), and waits until the mount is there.
  SlowMount(const std::string& program, const std::string& source, const std::string& mountpoint,
            const std::vector<std::string>& options);
  // Unmounts (fusermount3 -u) and waits for the file system to end.
  ~SlowMount();
  SlowMount(const SlowMount&) = delete;
  SlowMount& operator=(const SlowMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount failed: what the file system said, or the wait that ran out.
  const std::string& why_not() const { return why_not_; }

 private:
  std::string mountpoint_;
  pid_t process_ = -1;
  int messages_ = -1;  // the file system's standard error
  bool mounted_ = false;
  std::string why_not_;
};
