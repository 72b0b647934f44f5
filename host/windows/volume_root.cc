// SPDX-License-Identifier: MIT
#include "host/windows/volume_root.h"

namespace {

// Decides from the path's text alone, without asking the system, whether it names a volume root.
// is_volume_root takes off the prefix it recognizes and hands the rest to the check for a drive or
// for a share.
char16_t lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit | 0x20) : unit; }

bool is_drive_root(const char16_t* path, std::size_t length) {
  return length == 3 && lower(path[0]) >= u'a' && lower(path[0]) <= u'z' && path[1] == u':' && path[2] == u'\\';
}

// "server\share\": two names, each ended by one '\'.
bool is_share_root(const char16_t* path, std::size_t length) {
  std::size_t names = 0;
  std::size_t name_length = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (path[i] != u'\\') {
      ++name_length;
      continue;
    }
    if (name_length == 0) return false;
    ++names;
    name_length = 0;
  }
  // "server\share\" passes; "server\share" ends with name_length at 5, and "server\share\SUB\"
  // counts three names.
  return names == 2 && name_length == 0;
}

// The prefixes' letters in either case: "\\?\unc\" is the same as "\\?\UNC\".
bool starts_with(const char16_t* path, std::size_t length, const char16_t* prefix) {
  for (std::size_t i = 0; prefix[i] != u'\0'; ++i) {
    if (i == length || lower(path[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool is_volume_root(const char16_t* path, std::size_t length) {
  if (starts_with(path, length, u"\\\\?\\") || starts_with(path, length, u"\\\\.\\")) {
    // Both prefixes are four units long, and a match proves `length` is at least 4, so the
    // subtraction cannot wrap.
    if (starts_with(path + 4, length - 4, u"UNC\\")) return is_share_root(path + 8, length - 8);
    return is_drive_root(path + 4, length - 4);
  }
  if (starts_with(path, length, u"\\\\")) return is_share_root(path + 2, length - 2);
  return is_drive_root(path, length);
}
