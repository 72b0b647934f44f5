// SPDX-License-Identifier: MIT
#include "search/posix_path.h"

#include <cstring>

// Cuts at the last '/' without copying, so both parts point into the caller's string.
FileSpecParts split_file_spec(const char* file_spec) {
  FileSpecParts parts;
  const char* last_slash = std::strrchr(file_spec, '/');
  if (last_slash == nullptr) {
    parts.directory = file_spec;
    parts.directory_length = 0;
    parts.name = file_spec;
  } else {
    parts.directory = file_spec;
    // The slash itself is dropped, "a/b" giving "a", except when it is the root.
    parts.directory_length = last_slash == file_spec ? 1 : static_cast<std::size_t>(last_slash - file_spec);
    parts.name = last_slash + 1;
  }
  parts.name_length = std::strlen(parts.name);
  return parts;
}
