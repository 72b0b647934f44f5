#include "host/dos/output_dos.h"

#include <cstdint>

#include "host/crlf.h"
#include "host/dos/int21.h"

namespace {

constexpr int DISK_FULL = 0x27;  // DOS's number for it; function 40h itself reports a short count

int write_all(std::uint16_t handle, const char* bytes, std::size_t length) {
  while (length != 0) {
    const std::uint16_t part = length > 0x4000 ? 0x4000 : static_cast<std::uint16_t>(length);
    const Int21Result result = dos_write(handle, bytes, part);
    if (result.failed) return result.ax;
    if (result.ax < part) return DISK_FULL;
    bytes += part;
    length -= part;
  }
  return 0;
}

// The bytes, each line feed as CR LF, in pieces through a small buffer.
int write_text(std::uint16_t handle, const char* bytes, std::size_t length) {
  char translated[256];
  return write_with_crlf(bytes, length, translated, sizeof translated,
                         [handle](const char* part, std::size_t part_length) {
                           return write_all(handle, part, part_length);
                         });
}

int write_report(void*, const char* bytes, std::size_t length) { return write_text(1, bytes, length); }
int write_errors(void*, const char* bytes, std::size_t length) { return write_text(2, bytes, length); }

const char* error_text(void*, int error) {
  switch (error) {
    case 5: return "access denied";
    case 6: return "invalid handle";
    case DISK_FULL: return "disk full";
    default: return "write error";
  }
}

bool is_character_device(std::uint16_t handle) {
  std::uint16_t information;
  return dos_device_information(handle, &information) && (information & 0x80) != 0;
}

}  // namespace

HostOutput dos_output(char* buffer, std::size_t buffer_bytes) {
  return {nullptr, write_report, write_errors, error_text, nullptr, buffer, buffer_bytes, false,
          is_character_device(1) && is_character_device(2)};
}
