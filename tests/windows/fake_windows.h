// SPDX-License-Identifier: MIT
// The Windows calls of the search over a directory in memory, for the tests:
// its entries (those that match, in the order the host yields them), the
// label of the root it stands for, the zone's rules by year, what became of
// the directory while it was read, and a failure injected on demand.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "host/windows/windows_calls.h"

// A FILETIME from 100-nanosecond ticks since 1601.
inline FILETIME file_time(std::uint64_t ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// A FILETIME from a UTC date and time.
inline FILETIME file_time(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME utc = {};
  utc.wYear = year;
  utc.wMonth = month;
  utc.wDay = day;
  utc.wHour = hour;
  utc.wMinute = minute;
  FILETIME written = {};
  SystemTimeToFileTime(&utc, &written);
  return written;
}

struct FakeWindows {
  std::vector<WIN32_FIND_DATAW> entries;
  DWORD nothing_matched = ERROR_FILE_NOT_FOUND;  // FindFirstFileExW's error when there are no entries
  int fail_next_call = 0;                        // 1 and on: that call of FindNextFileW fails
  DWORD next_error = ERROR_NETNAME_DELETED;
  std::wstring current = L"L:\\";                     // the current directory, for relative paths
  std::vector<std::wstring> label_roots = {L"L:\\"};  // the roots whose volume has `label`, in any case
  std::wstring label = L"WORKDISK";
  FILETIME root_written = file_time(1992, 6, 2, 12, 30);
  // What the directory's path names when it is looked up again at the end:
  // nothing (the error: it was removed or renamed), the directory opened at
  // the start, or another folder made there.
  DWORD lookup_error = 0;
  bool another_at_path = false;
  // What the directory opened at the start holds when it is read again: its
  // entries (it was renamed, say), or none but "." and ".." (it was removed).
  bool opens = true;
  bool holds_entries = true;
  DWORD read_again_error = 0;                             // reading it again fails, `holds_entries` told all the same
  DWORD identity_error = 0;                               // what asking the identity of the directory opened gives
  std::wstring searched;                                  // the pattern FindFirstFileExW was given
  std::wstring opened;                                    // the directory opened beside it
  DWORD directory_attributes = FILE_ATTRIBUTE_DIRECTORY;  // what the directory is: a file, say
  DWORD attributes_error = 0;
  std::wstring attributes_asked;
  int open_directories = 0;
  int reads_again = 0;                            // of the directory opened, which reads it anew, whole under wine
  std::map<USHORT, TIME_ZONE_INFORMATION> zones;  // by year; UTC for the others
  int next_calls = 0;
  int open_searches = 0;
  std::size_t position = 0;  // of the entry FindNextFileW gives next

  void add(const wchar_t* name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE, std::uint64_t size = 0,
           FILETIME written = file_time(1993, 1, 1, 10, 0)) {
    WIN32_FIND_DATAW data = {};
    data.dwFileAttributes = attributes;
    data.ftLastWriteTime = written;
    data.nFileSizeLow = static_cast<DWORD>(size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    std::wcsncpy(data.cFileName, name, MAX_PATH - 1);
    entries.push_back(data);
  }

  WindowsCalls calls() {
    return {this,
            find_first,
            find_next,
            find_close,
            open_directory,
            directory_holds_entries,
            close_directory,
            identity,
            identity_at,
            full_path,
            volume_label,
            attributes,
            last_written,
            zone_for_year};
  }

 private:
  static FakeWindows& self(void* context) { return *static_cast<FakeWindows*>(context); }

  static DWORD find_first(void* context, const wchar_t* pattern, HANDLE* find, WIN32_FIND_DATAW* found) {
    FakeWindows& fake = self(context);
    fake.searched = pattern;
    if (fake.entries.empty()) return fake.nothing_matched;
    *found = fake.entries[0];
    *find = &fake;
    fake.position = 1;
    ++fake.open_searches;
    return 0;
  }
  static DWORD find_next(void* context, HANDLE, WIN32_FIND_DATAW* found) {
    FakeWindows& fake = self(context);
    if (++fake.next_calls == fake.fail_next_call) return fake.next_error;
    if (fake.position >= fake.entries.size()) return ERROR_NO_MORE_FILES;
    *found = fake.entries[fake.position++];
    return 0;
  }
  static void find_close(void* context, HANDLE) { --self(context).open_searches; }
  static DWORD open_directory(void* context, const wchar_t* path, HANDLE* directory) {
    FakeWindows& fake = self(context);
    fake.opened = path;
    if (!fake.opens) return ERROR_ACCESS_DENIED;
    *directory = &fake.opened;
    ++fake.open_directories;
    return 0;
  }
  static DWORD directory_holds_entries(void* context, HANDLE, bool* holds) {
    ++self(context).reads_again;
    *holds = self(context).holds_entries;
    return self(context).read_again_error;
  }
  static void close_directory(void* context, HANDLE) { --self(context).open_directories; }
  static constexpr FileIdentity LISTED = {0x50000000, 0, 7};
  static constexpr FileIdentity ANOTHER = {0x50000000, 0, 8};
  static DWORD identity(void* context, HANDLE, FileIdentity* identity) {
    if (self(context).identity_error != 0) return self(context).identity_error;
    *identity = LISTED;
    return 0;
  }
  static DWORD identity_at(void* context, const wchar_t*, FileIdentity* identity) {
    FakeWindows& fake = self(context);
    if (fake.lookup_error != 0) return fake.lookup_error;
    *identity = fake.another_at_path ? ANOTHER : LISTED;
    return 0;
  }
  static DWORD full_path(void* context, const wchar_t* path, wchar_t* out, DWORD room) {
    std::wstring full = path;
    const std::wstring& current = self(context).current;
    // '/' is '\', but wine takes a path that begins with one '/' for its Unix host's, on Z:.
    const bool unix_path = full[0] == L'/' && full[1] != L'/' && full[1] != L'\\';
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (unix_path) full = L"Z:" + full;
    // A path from the root is on the current directory's drive.
    if (!unix_path && full[0] == L'\\' && full[1] != L'\\') full = current.substr(0, 2) + full;
    // "." and the current directory's drive alone ("L:") name the current directory.
    if (full == L"." || (full.size() == 2 && full[1] == L':' && current.compare(0, 2, full) == 0)) full = current;
    if (full.size() >= room) return ERROR_INSUFFICIENT_BUFFER;
    std::wcscpy(out, full.c_str());
    return 0;
  }
  static DWORD volume_label(void* context, const wchar_t* root, wchar_t* label, DWORD room) {
    FakeWindows& fake = self(context);
    bool labelled = false;
    for (const std::wstring& labelled_root : fake.label_roots) {
      labelled = labelled || _wcsicmp(root, labelled_root.c_str()) == 0;
    }
    if (!labelled || fake.label.size() >= room) return ERROR_INVALID_NAME;
    std::wcscpy(label, fake.label.c_str());
    return 0;
  }
  static DWORD attributes(void* context, const wchar_t* path, DWORD* attributes) {
    FakeWindows& fake = self(context);
    fake.attributes_asked = path;
    *attributes = fake.directory_attributes;
    return fake.attributes_error;
  }
  static DWORD last_written(void* context, const wchar_t*, FILETIME* written) {
    if (self(context).lookup_error != 0) return self(context).lookup_error;
    *written = self(context).root_written;
    return 0;
  }
  static DWORD zone_for_year(void* context, USHORT year, TIME_ZONE_INFORMATION* zone) {
    FakeWindows& fake = self(context);
    const auto rules = fake.zones.find(year);
    *zone = rules == fake.zones.end() ? TIME_ZONE_INFORMATION{} : rules->second;
    return 0;
  }
};
