// SPDX-License-Identifier: MIT
#include "tests/posix/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace {

// Prepares files on disk for tests, runs the filvane program as a child process, and turns results
// into text a test can compare. A run goes from the options to a pipe or pseudo-terminal for each
// stream, then to fork, the child's setup, exec, and a loop that drains both streams before the
// exit status is collected. Setup calls that go wrong in the parent end in fail, which reads errno
// and so must come right after the failed call. The forked child cannot throw to the test, so it
// reports trouble through its exit code.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Returning 0 keeps the walk going, so one entry that cannot be removed does not stop the others.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);  // fixtures may hold directories that deny their owner
  remove(path);
  return 0;
}

int open_entry(const char* path, const struct stat* info, int flag, struct FTW*) {
  if (flag == FTW_D || flag == FTW_DNR) chmod(path, 0700);
  (void)info;
  return 0;
}

// A pseudo-terminal in raw mode, which passes the bytes written as they are:
// ends[0] the side read, ends[1] the terminal.
void open_raw_terminal(int ends[2]) {
  struct termios raw;
  std::memset(&raw, 0, sizeof raw);
  // Raw mode turns off output processing, which would otherwise make each "\n" arrive as "\r\n".
  cfmakeraw(&raw);
  if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0) fail("openpty");
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the chosen name over the X's in this string.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/filvane-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The first walk goes from the top down to open directories, the second deletes contents before
  // the directory holding them. FTW_PHYS keeps both from following symbolic links out of the tree.
  nftw(path_.c_str(), open_entry, 16, FTW_PHYS);
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Years count from 1900 and months from 0 in std::tm, so March 2024 becomes 124 and 2. timegm
// reads the fields as UTC whatever TZ says.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm moment = {};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&moment));
}

void write_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + path);
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) fail("write " + path);
  close(fd);
}

void set_size(const std::string& path, std::uint64_t size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) fail("truncate " + path);
}

// Sets the access time to the same whole second as the modification time.
void set_mtime(const std::string& path, std::int64_t seconds, bool of_link_itself) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (utimensat(AT_FDCWD, path.c_str(), times, of_link_itself ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    fail("utimensat " + path);
  }
}

bool can_trace(std::string* why_not) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  *why_not = "a sanitized program makes system calls of its own, and its leak check fails under ptrace";
  return false;
#endif
  if (std::system("strace -V >/dev/null 2>&1") == 0) return true;
  *why_not = "strace is not installed";
  return false;
}

std::string copy_of_program(const std::string& dir) {
  const std::string copy = dir + "/filvane";
  // Overwriting lets a second call for the same directory succeed.
  std::filesystem::copy_file(FILVANE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  if (chmod(copy.c_str(), 0755) != 0) fail("chmod " + copy);
  return copy;
}

RunResult run_filvane(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (options.terminal) {
    open_raw_terminal(out_pipe);
  } else if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  if (options.error_terminal) {
    open_raw_terminal(err_pipe);
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  if (options.nonblocking_stdout) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
  std::vector<char*> argv;
  std::vector<std::string> copies;
  // Splits at each single space, with no quoting: "strace -f" gives "strace" and "-f", while two
  // spaces in a row would give an empty argument.
  for (std::size_t at = 0; at < options.tracer.size();) {
    const std::size_t blank = std::min(options.tracer.find(' ', at), options.tracer.size());
    copies.push_back(options.tracer.substr(at, blank - at));
    at = blank + 1;
  }
  copies.push_back(options.program.empty() ? FILVANE_PATH : options.program);
  copies.insert(copies.end(), args.begin(), args.end());
  // Pointers are taken only once copies is complete, since a growing vector moves its strings and
  // would leave them dangling.
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    int out_fd = out_pipe[1];
    if (!options.stdout_path.empty()) out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, 1);
    const bool apart = options.error_terminal || options.error_pipe;
    // Standard error shares standard output's target, even a file, when merged or on a terminal,
    // unless it was given a pipe or terminal of its own.
    dup2((options.merge_stderr || options.terminal) && !apart ? out_fd : err_pipe[1], 2);
    if (options.stack_kib > 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.stack_kib) * 1024,
                                   static_cast<rlim_t>(options.stack_kib) * 1024};
      // Exit codes tell the failed step: 123 the cgroup, 124 a limit, 125 the user, 126 the
      // directory, 127 the exec.
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(124);
    }
    if (options.data_kib > 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.data_kib) * 1024,
                                   static_cast<rlim_t>(options.data_kib) * 1024};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(124);
    }
    // Joined before exec, so the program is in the group from its start, and before the user
    // change below takes away the right to join.
    if (!options.cgroup_procs.empty()) {
      const std::string pid = std::to_string(getpid());
      const int procs = open(options.cgroup_procs.c_str(), O_WRONLY);
      if (procs < 0 || write(procs, pid.data(), pid.size()) < 0) _exit(123);
      close(procs);
    }
    if (options.tz)
      setenv("TZ", options.tz, 1);
    else
      unsetenv("TZ");
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.cpus > 0) {
      cpu_set_t allowed;
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      sched_getaffinity(0, sizeof allowed, &allowed);
      // Takes the lowest-numbered allowed CPUs: with 2, 3 and 5 allowed and cpus 2, it picks 2 and
      // 3.
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < options.cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
      }
      sched_setaffinity(0, sizeof chosen, &chosen);
    }
    // The groups go first, because after setuid the process may no longer change them. The user's
    // number also serves as the group's.
    if (options.user != static_cast<uid_t>(-1) &&
        (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0)) {
      _exit(125);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never meet the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.nonblocking_stdout) usleep(200 * 1000);  // the program meets a full pipe
  RunResult result;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  // Both streams are read in one loop, since a program blocked on one full pipe would never close
  // the other.
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, options.slow_read_bytes ? options.slow_read_bytes : sizeof buffer);
      if (options.slow_read_bytes) usleep(1000);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {  // the end, or EIO once a terminal's other side has closed
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream is not polled again.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; death by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool own_mount_namespace(std::string* why_not) {
  if (unshare(CLONE_NEWNS) != 0) {
    *why_not = std::string("a mount namespace of the test's own: unshare: ") + std::strerror(errno);
    return false;
  }
  // The new namespace starts with copies of the mounts and their propagation, so without this a
  // mount made under a shared one would spread back.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why_not = std::string("a mount namespace of the test's own: mount --make-rprivate /: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The newline stays with its line: "a\nb" gives "a\n" and "b", and an empty text gives no
    // lines.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string as_unprivileged_user(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    // Runs in the child, so only the returned text reaches the caller; changes to captured
    // variables do not.
    const std::string text = body();
    _exit(write(channel[1], text.data(), text.size()) < 0 ? 1 : 0);
  }
  close(channel[1]);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // This is the raw wait status, so an exit code of 1 shows as 256.
  if (status != 0) text += "the child ended with status " + std::to_string(status) + "\n";
  return text;
}

int threads_now() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* task = readdir(tasks)) count += task->d_name[0] != '.';
  closedir(tasks);
  return count;
}

std::string shown(const FindRecord& record, bool with_time) {
  char text[64];
  // A name a.txt with attribute 0x20, size 5 and date 0x5821 becomes "a.txt 20 5 5821".
  std::snprintf(text, sizeof text, "%s %02x %llu %04x", record.name, record.attribute,
                static_cast<unsigned long long>(record_size(record)), record.packed_date);
  std::string shown = text;
  if (with_time) {
    std::snprintf(text, sizeof text, " %04x", record.packed_time);
    shown += text;
  }
  return record.packed_date == 0 ? shown + " zeros" : shown;
}

std::string from_first_difference(const std::string& delivered, const std::string& expected) {
  // Stops at the end of the shorter text, so when one begins the other, its excerpt is empty.
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(delivered.begin(), delivered.end(), expected.begin(), expected.end()).first - delivered.begin());
  return "from byte " + std::to_string(same) + ": " + delivered.substr(same, 200) +
         "\nexpected: " + expected.substr(same, 200);
}
