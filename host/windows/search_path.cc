// SPDX-License-Identifier: MIT
#include "host/windows/search_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/windows/utf16.h"
#include "search/dos_path.h"
#include "search/utf8.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_prefix(const wchar_t* path, const wchar_t* prefix) {
  return std::wcsncmp(path, prefix, std::wcslen(prefix)) == 0;
}

// `length` bytes of UTF-8 as a new UTF-16 string; null when memory runs out.
wchar_t* wide_copy(const char* text, std::size_t length) {
  auto* wide = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return nullptr;
  std::size_t taken;
  wide[utf8_to_utf16(text, length, reinterpret_cast<char16_t*>(wide), &taken)] = L'\0';
  return wide;
}

// GetFullPathNameW's answer for `path` in a new string, in as much room as
// it takes: a path may hold 32,767 units.
wchar_t* full_path_of(const wchar_t* path, const WindowsCalls& calls, DWORD* error) {
  for (DWORD room = 512;; room *= 2) {
    auto* full = static_cast<wchar_t*>(std::malloc(room * sizeof(wchar_t)));
    if (full == nullptr) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    *error = calls.full_path(calls.context, path, full, room);
    if (*error == 0) return full;
    std::free(full);
    if (*error != ERROR_INSUFFICIENT_BUFFER || room >= 65536) return nullptr;
  }
}

// A full path in the "\\?\" form: "C:\x" is "\\?\C:\x", "\\.\C:\x"
// "\\?\C:\x" and "\\server\share\x" "\\?\UNC\server\share\x".
wchar_t* long_form_of(const wchar_t* full) {
  const wchar_t* prefix = L"\\\\?\\";
  const wchar_t* rest = full;
  if (has_prefix(full, L"\\\\?\\")) {
    prefix = L"";
  } else if (has_prefix(full, L"\\\\.\\")) {
    rest = full + 4;
  } else if (has_prefix(full, L"\\\\")) {
    prefix = L"\\\\?\\UNC\\";
    rest = full + 2;
  }
  const std::size_t prefix_length = std::wcslen(prefix);
  const std::size_t rest_length = std::wcslen(rest);
  auto* long_form = static_cast<wchar_t*>(std::malloc((prefix_length + rest_length + 1) * sizeof(wchar_t)));
  if (long_form == nullptr) return nullptr;
  std::wmemcpy(long_form, prefix, prefix_length);
  std::wmemcpy(long_form + prefix_length, rest, rest_length + 1);
  return long_form;
}

}  // namespace

std::size_t windows_drive_length(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t available = 0;
  while (available < 4 && bytes[available] != '\0') ++available;
  if (available == 0) return 0;
  std::uint32_t code_point;
  std::size_t letter = utf8_sequence_length(bytes, available, &code_point);
  if (letter == 4) return 0;
  // An unpaired surrogate kept as typed is one unit too; any other stray byte becomes one U+FFFD.
  const bool surrogate =
      available >= 3 && bytes[0] == 0xED && bytes[1] >= 0xA0 && bytes[1] <= 0xBF && (bytes[2] & 0xC0) == 0x80;
  if (letter == 0) letter = surrogate ? 3 : 1;
  return text[letter] == ':' ? letter + 1 : 0;
}

const char* name_part_of(const char* file_spec) {
  const char* name_part = file_spec + dos_directory_length(file_spec, windows_drive_length);
  return is_separator(*name_part) ? name_part + 1 : name_part;
}

std::size_t final_name_length(const char* name_part) {
  std::size_t length = std::strlen(name_part);
  if (std::strcmp(name_part, ".") == 0 || std::strcmp(name_part, "..") == 0) return length;
  const bool wildcards = std::strpbrk(name_part, "*?") != nullptr;
  while (length > 0 && (name_part[length - 1] == ' ' || (!wildcards && name_part[length - 1] == '.'))) --length;
  return length;
}

DWORD make_search_paths(const char* file_spec, const WindowsCalls& calls, SearchPaths* paths) {
  *paths = SearchPaths{nullptr, nullptr, nullptr, 0};
  const char* name_part = name_part_of(file_spec);
  // The directory with its last separator, which keeps GetFullPathNameW from
  // taking a folder named "nul.txt" for a device; the current directory
  // stands alone as ".", a drive's as "C:".
  const std::size_t typed_length = static_cast<std::size_t>(name_part - file_spec);
  const bool current_directory = typed_length == 0 || typed_length == windows_drive_length(file_spec);
  wchar_t* typed = wide_copy(typed_length == 0 ? "." : file_spec, typed_length == 0 ? 1 : typed_length);
  if (typed == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD error = 0;
  // A path in the "\\?\" form is the file system's own already: the path rules do not apply to it.
  const bool as_typed = has_prefix(typed, L"\\\\?\\");
  // '/' separates as '\' does, but wine takes a path that begins with one for
  // a path of its Unix host, on the drive of the Unix root.
  if (!as_typed) std::replace(typed, typed + std::wcslen(typed), L'/', L'\\');
  paths->full_directory = as_typed ? typed : full_path_of(typed, calls, &error);
  if (!as_typed) std::free(typed);
  if (paths->full_directory == nullptr) return error;

  paths->directory = long_form_of(paths->full_directory);
  const std::size_t name_length = as_typed ? std::strlen(name_part) : final_name_length(name_part);
  paths->name_length = name_length;
  wchar_t* name = wide_copy(name_part, name_length);
  if (paths->directory != nullptr && name != nullptr) {
    const std::size_t directory_units = std::wcslen(paths->directory);
    const bool separator = current_directory && directory_units > 0 && paths->directory[directory_units - 1] != L'\\';
    const std::size_t name_units = std::wcslen(name);
    paths->pattern =
        static_cast<wchar_t*>(std::malloc((directory_units + separator + name_units + 1) * sizeof(wchar_t)));
    if (paths->pattern != nullptr) {
      std::wmemcpy(paths->pattern, paths->directory, directory_units);
      if (separator) paths->pattern[directory_units] = L'\\';
      std::wmemcpy(paths->pattern + directory_units + separator, name, name_units + 1);
    }
  }
  std::free(name);
  if (paths->pattern == nullptr) {
    release_search_paths(paths);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

void release_search_paths(SearchPaths* paths) {
  std::free(paths->full_directory);
  std::free(paths->directory);
  std::free(paths->pattern);
  *paths = SearchPaths{nullptr, nullptr, nullptr, 0};
}
