// SPDX-License-Identifier: MIT
// Fixtures on disk and runs of the filvane command, and how a search's
// records and long texts are shown, for the tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/find_record.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Seconds since the epoch of a UTC date and time.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second);

void write_file(const std::string& path, const std::string& content);
void set_size(const std::string& path, std::uint64_t size);  // sparse
void set_mtime(const std::string& path, std::int64_t seconds, bool of_link_itself = false);

struct RunResult {
  std::string out;
  std::string err;
  int status;  // the exit status, or -1 when the program did not exit normally
};

struct RunOptions {
  std::string stdout_path;              // where standard output goes; empty: captured
  std::string directory;                // the working directory; empty: this process's
  uid_t user = static_cast<uid_t>(-1);  // run as this user (when running as root)
  const char* tz = "UTC";
  int cpus = 0;                     // run on this many of this process's CPUs; 0: on all of them
  std::string tracer;               // run under this command (strace and its options); empty: directly
  bool merge_stderr = false;        // standard error into the same pipe as standard output, as on a terminal
  bool terminal = false;            // standard output (and error) a pseudo-terminal, in raw mode
  bool error_terminal = false;      // standard error a pseudo-terminal of its own, in raw mode
  bool error_pipe = false;          // standard error a pipe of its own, whatever standard output is
  bool nonblocking_stdout = false;  // the pipe set non-blocking, and read only after a pause
  std::size_t slow_read_bytes = 0;  // read the output this much at a time, a read a millisecond; 0: at once
  long stack_kib = 0;               // the stack limit; 0: as it is
  long data_kib = 0;                // the data limit (the heap, and mappings of memory); 0: as it is
  std::string cgroup_procs;         // join the cgroup whose cgroup.procs file this is
  std::string program;              // the program to run; empty: the one built (FILVANE_PATH)
};

// Copies the program built into `dir` as `dir`/filvane, which any user may
// run, and returns its path: the build's own may lie in a folder that only
// its owner may enter (a checkout under /root, or in a folder of mktemp -d).
std::string copy_of_program(const std::string& dir);

// Runs the filvane binary with exactly these arguments after its name.
RunResult run_filvane(const std::vector<std::string>& args, const RunOptions& options = RunOptions());

// Whether the program can be traced with strace: it is installed, and the
// program is not built with a sanitizer (whose own system calls would count,
// and whose leak check fails under ptrace). Tests that trace skip otherwise.
bool can_trace(std::string* why_not);

// Runs `body` in a child process that, when this one is root, has given up
// root for the user nobody, so that permissions apply; returns what it
// printed, and says so when the child did not end well.
std::string as_unprivileged_user(const std::function<std::string()>& body);

// Moves this process into a mount namespace of its own, from which no mount
// propagates out, so that what it mounts ends with it, even when it is
// killed: the namespace, and its mounts, end with its last process (a loop
// device that `mount -o loop` set up then detaches itself). Returns whether
// it did, and says why not.
bool own_mount_namespace(std::string* why_not);

// The lines of a text, each with its line end.
std::vector<std::string> split_lines(const std::string& text);

// The threads of this process now; -1 where /proc/self/task cannot tell.
int threads_now();

// A delivered record as one text: its name, attribute, size and date (and
// with `with_time` its time), then " zeros" where its date is 0, as for an
// entry that could not be looked at.
std::string shown(const FindRecord& record, bool with_time = false);

// Two long texts compared whole, told from where they part.
std::string from_first_difference(const std::string& delivered, const std::string& expected);
