#include "host/posix/output_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Writes all of it, going on after a partial write or a signal.
int write_all(int fd, const char* bytes, std::size_t length) {
  while (length != 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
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

}  // namespace

HostOutput posix_output(char* buffer, std::size_t buffer_bytes) {
  return {nullptr, write_report, write_errors, error_text, buffer, buffer_bytes};
}
