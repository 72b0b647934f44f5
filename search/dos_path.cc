// SPDX-License-Identifier: MIT
#include "search/dos_path.h"

#include <cstring>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::size_t dos_drive_length(const char* text) { return text[0] != '\0' && text[1] == ':' ? 2 : 0; }

std::size_t dos_directory_length(const char* file_spec, std::size_t (*drive_length)(const char* text)) {
  std::size_t separator = std::strlen(file_spec);
  while (separator > 0 && !is_separator(file_spec[separator - 1])) --separator;
  const std::size_t drive = drive_length(file_spec);
  if (separator == 0) return drive;          // "C:*.txt": the drive
  const std::size_t before = separator - 1;  // where the last separator stands
  // A root keeps its separator: "\x", "\\x", "C:\x", and on Windows "\\?\C:\x" and "\\.\C:\x".
  const bool device_prefix = file_spec[0] == '\\' && file_spec[1] == '\\' &&
                             (file_spec[2] == '?' || file_spec[2] == '.') && file_spec[3] == '\\';
  const std::size_t prefixed_drive = device_prefix ? drive_length(file_spec + 4) : 0;
  // The prefix's own separator: "\\?\C:*" names the drive as "C:*" does.
  if (device_prefix && before == 3) return 4 + prefixed_drive;
  std::size_t leading_separators = 0;
  while (is_separator(file_spec[leading_separators])) ++leading_separators;
  if (before < leading_separators || (drive != 0 && before == drive) ||
      (prefixed_drive != 0 && before == 4 + prefixed_drive)) {
    return before + 1;
  }
  return before;
}
