// SPDX-License-Identifier: MIT
#include "search/dos_path.h"

#include <cstring>

std::size_t dos_directory_length(const char* file_spec) {
  std::size_t separator = std::strlen(file_spec);
  while (separator > 0 && file_spec[separator - 1] != '\\' && file_spec[separator - 1] != '/') --separator;
  if (separator == 0) return file_spec[0] != '\0' && file_spec[1] == ':' ? 2 : 0;  // "C:*.txt": the drive
  const std::size_t before = separator - 1;  // where the last separator stands
  // A root keeps its separator: "\x", "C:\x", and on Windows "\\?\C:\x" and "\\.\C:\x".
  const bool device_prefix = file_spec[0] == '\\' && file_spec[1] == '\\' && (file_spec[2] == '?' || file_spec[2] == '.') &&
                             file_spec[3] == '\\';
  // The prefix's own separator: "\\?\C:*" names the drive as "C:*" does.
  if (device_prefix && before == 3) return file_spec[4] != '\0' && file_spec[5] == ':' ? 6 : 4;
  if (before == 0 || (before == 2 && file_spec[1] == ':') || (before == 6 && device_prefix && file_spec[5] == ':')) {
    return before + 1;
  }
  return before;
}
