// SPDX-License-Identifier: MIT
#include "host/posix/output_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Writes all of it: on after a partial write or a signal, and after waiting
// when the descriptor was made non-blocking by whoever reads it.
int write_all(int fd, const char* bytes, std::size_t length) {
  while (length != 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    if (written == 0) return EIO;  // nothing taken: trying again would not end
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

int write_report(void*, const char* bytes, std::size_t length) { return write_all(1, bytes, length); }
int write_errors(void*, const char* bytes, std::size_t length) { return write_all(2, bytes, length); }
const char* error_text(void*, int error) { return std::strerror(error); }

// Closing tells an error that the file system reports only then.
int close_report(void*) {
  // EBADF: there was no standard output, and the first write has told so.
  return close(1) == 0 || errno == EBADF ? 0 : errno;
}

}  // namespace

HostOutput posix_output(char* buffer, std::size_t buffer_bytes) {
  const bool report_to_terminal = isatty(1) == 1;
  return {nullptr,      write_report,       write_errors,
          error_text,   close_report,       buffer,
          buffer_bytes, report_to_terminal, report_to_terminal && isatty(2) == 1};
}
