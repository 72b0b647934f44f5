// SPDX-License-Identifier: MIT
#include "bench/slow_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Runs fusermount3 with these arguments; returns whether it succeeded.
bool run_fusermount(const char* option, const std::string& mountpoint) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execlp("fusermount3", "fusermount3", option, "-q", mountpoint.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits up to `seconds` for the process to end; returns whether it did.
bool reaped(pid_t process, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.01) {
    int status = 0;
    const pid_t done = waitpid(process, &status, WNOHANG);
    if (done == process || (done < 0 && errno == ECHILD)) return true;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

std::string text_of(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

bool can_mount_slow_fs(const std::string& program, std::string* why_not) {
  if (program.empty()) {
    *why_not = "the slow file system was not built: libfuse3 (Debian: libfuse3-dev) was not found";
    return false;
  }
  if (geteuid() != 0) {
    *why_not = "mounting the slow file system needs root";
    return false;
  }
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    *why_not = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    return false;
  }
  close(fuse);
  return true;
}

SlowMount::SlowMount(const std::string& program, const std::string& source, const std::string& mountpoint,
                     const std::vector<std::string>& options)
    : mountpoint_(mountpoint) {
  struct stat before;
  if (stat(mountpoint.c_str(), &before) != 0) {
    why_not_ = mountpoint + ": " + std::strerror(errno);
    return;
  }
  messages_ = memfd_create("filvane_slow_fs-stderr", MFD_CLOEXEC);
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(source);
  args.push_back(mountpoint);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  process_ = fork();
  if (process_ < 0) {
    why_not_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  if (process_ == 0) {
    // The file system ends with the process that mounted it, even one that
    // is killed, so that nothing holds its mount (or a namespace it is in).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (messages_ >= 0) dup2(messages_, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Mounted once the mount point is on a device of its own.
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    if (waitpid(process_, &status, WNOHANG) == process_) {
      process_ = -1;
      const std::string said = messages_ >= 0 ? text_of(messages_) : "";
      why_not_ = "the slow file system did not mount" + (said.empty() ? std::string() : ": " + said);
      return;
    }
    struct stat now;
    if (stat(mountpoint.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
      mounted_ = true;
      return;
    }
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  why_not_ = "the slow file system was not mounted after 10 seconds";
}

SlowMount::~SlowMount() {
  if (process_ > 0) {
    // Lazily, should a listing still hold it; the file system ends once its
    // mount is gone, or is told to.
    if (!run_fusermount("-u", mountpoint_)) run_fusermount("-uz", mountpoint_);
    if (!reaped(process_, 10)) {
      kill(process_, SIGTERM);
      if (!reaped(process_, 5)) {
        kill(process_, SIGKILL);
        reaped(process_, 5);
      }
      run_fusermount("-uz", mountpoint_);
    }
  }
  if (messages_ >= 0) close(messages_);
}
