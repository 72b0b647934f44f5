// SPDX-License-Identifier: MIT
#include "host/windows/windows_calls.h"

#include <cwchar>

namespace {

// Carries the calls of the WindowsCalls table to the Win32 API and turns the API's ways of
// reporting failure, a zero result or a marker value, into an error number, with 0 for success. No
// state is kept between calls, and the context is not used. Search handles end in find_close and
// directory handles in close_directory, since the system closes the two kinds by different
// functions.
DWORD error_unless(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

DWORD find_first(void*, const wchar_t* pattern, HANDLE* find, WIN32_FIND_DATAW* found) {
  *find = FindFirstFileExW(pattern, FindExInfoBasic, found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  return error_unless(*find != INVALID_HANDLE_VALUE);
}

DWORD find_next(void*, HANDLE find, WIN32_FIND_DATAW* found) { return error_unless(FindNextFileW(find, found)); }

void find_close(void*, HANDLE find) { FindClose(find); }

// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS; without it the call fails.
DWORD open_directory(void*, const wchar_t* path, HANDLE* directory) {
  *directory = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return error_unless(*directory != INVALID_HANDLE_VALUE);
}

bool is_dot_or_dot_dot(const FILE_FULL_DIR_INFO& entry) {
  // FileNameLength counts bytes: ".." has 4, so `units` is 2, and only then is the second unit
  // read.
  const DWORD units = entry.FileNameLength / sizeof(wchar_t);
  return (units == 1 || units == 2) && entry.FileName[0] == L'.' && (units == 1 || entry.FileName[1] == L'.');
}

DWORD holds_entries(void*, HANDLE directory, bool* holds) {
  *holds = false;
  // The entries are read in place and have 64-bit members, hence the alignment.
  alignas(8) unsigned char entries[4096];
  // The first read restarts the enumeration, so an earlier call on the same handle does not
  // matter. The later ones must continue: restarting each time would loop forever on a batch
  // holding only "." and "..".
  FILE_INFO_BY_HANDLE_CLASS read = FileFullDirectoryRestartInfo;
  while (!*holds) {
    if (!GetFileInformationByHandleEx(directory, read, entries, sizeof entries)) {
      const DWORD error = GetLastError();
      // Running out of entries is an answer, with `*holds` still false, and not a failure.
      return error == ERROR_NO_MORE_FILES ? 0 : error;
    }
    read = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto& entry = *reinterpret_cast<const FILE_FULL_DIR_INFO*>(entries + at);
      *holds = *holds || !is_dot_or_dot_dot(entry);
      if (entry.NextEntryOffset == 0) break;
      // The offset counts from the current entry, not from the start of the buffer.
      at += entry.NextEntryOffset;
    }
  }
  return 0;
}

void close_directory(void*, HANDLE directory) { CloseHandle(directory); }

DWORD identity(void*, HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return GetLastError();
  *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return 0;
}

// Opened for its attributes alone, blocking nothing, a folder or a file alike.
DWORD identity_at(void* context, const wchar_t* path, FileIdentity* found) {
  const HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  // The error is taken before CloseHandle, which could replace the thread's last error.
  const DWORD error = identity(context, file, found);
  CloseHandle(file);
  return error;
}

DWORD full_path(void*, const wchar_t* path, wchar_t* out, DWORD room) {
  const DWORD length = GetFullPathNameW(path, room, out, nullptr);
  if (length == 0) return GetLastError();
  // A result that fits is counted without its terminator, one that does not fit with it: "C:\A"
  // returns 4 for a room of 5, but 5 for a room of 4. A length equal to `room` therefore means too
  // small.
  return length < room ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

DWORD volume_label(void*, const wchar_t* root, wchar_t* label, DWORD room) {
  return error_unless(GetVolumeInformationW(root, label, room, nullptr, nullptr, nullptr, nullptr, 0));
}

DWORD attributes(void*, const wchar_t* path, DWORD* attributes) {
  *attributes = GetFileAttributesW(path);
  return error_unless(*attributes != INVALID_FILE_ATTRIBUTES);
}

DWORD last_written(void*, const wchar_t* path, FILETIME* written) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return GetLastError();
  *written = data.ftLastWriteTime;
  return 0;
}

// The registry holds a zone's rules by year from FirstEntry to LastEntry,
// and the first year's rules stand for the years before it, the last's for
// those after it. wine answers a year outside the table with today's rules
// instead (New York in 1992 with those of 2007), so the year is brought
// into the table first.
USHORT year_in_table(const DYNAMIC_TIME_ZONE_INFORMATION& local, USHORT year) {
  wchar_t key[224] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
  const std::size_t prefix = std::wcslen(key);
  const std::size_t name = wcsnlen(local.TimeZoneKeyName, 128);
  std::wmemcpy(key + prefix, local.TimeZoneKeyName, name);
  // The longest key is 56 + 128 + 12 units and a terminator, 197 of the 224.
  std::wcscpy(key + prefix + name, L"\\Dynamic DST");
  DWORD first;
  DWORD last;
  DWORD size = sizeof first;
  // A zone whose table cannot be read keeps the year as asked.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"FirstEntry", RRF_RT_REG_DWORD, nullptr, &first, &size) != 0) return year;
  // RegGetValueW overwrites `size` with the bytes it stored, so it is set anew for each value.
  size = sizeof last;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"LastEntry", RRF_RT_REG_DWORD, nullptr, &last, &size) != 0) return year;
  if (year < first) return static_cast<USHORT>(first);
  if (year > last) return static_cast<USHORT>(last);
  return year;
}

DWORD zone_for_year(void*, USHORT year, TIME_ZONE_INFORMATION* zone) {
  DYNAMIC_TIME_ZONE_INFORMATION local;
  if (GetDynamicTimeZoneInformation(&local) == TIME_ZONE_ID_INVALID) return GetLastError();
  return error_unless(GetTimeZoneInformationForYear(year_in_table(local, year), &local, zone));
}

// Matched to the fields by position. find_close and close_directory have the same type, so
// swapping them would still compile.
const WindowsCalls HOST_CALLS = {nullptr,       find_first,      find_next,    find_close,   open_directory,
                                 holds_entries, close_directory, identity,     identity_at,  full_path,
                                 volume_label,  attributes,      last_written, zone_for_year};

}  // namespace

const WindowsCalls& host_windows_calls() { return HOST_CALLS; }
