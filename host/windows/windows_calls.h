// SPDX-License-Identifier: MIT
// What the Windows search asks of the system: the directory search, the
// directory itself for the search's end, the volume's label and the zone's
// rules. The program uses the system's own;
// the tests stand in for it, to reach what wine cannot show (a search that
// fails part-way, times before 1601, rules that change at new year).
//
// Every call that can fail returns 0 for success or the system's error number.
#pragma once

#include <windows.h>

// What a file or directory is, whatever its path: its volume's serial number
// and its file index, which no other file of the volume has while it is open
// (under wine the index is the inode).
struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
};

struct WindowsCalls {
  void* context;  // handed to each function as it is
  // FindFirstFileExW: the search's handle and its first entry.
  DWORD (*find_first)(void* context, const wchar_t* pattern, HANDLE* find, WIN32_FIND_DATAW* found);
  // FindNextFileW: the next entry; ERROR_NO_MORE_FILES at the end.
  DWORD (*find_next)(void* context, HANDLE find, WIN32_FIND_DATAW* found);
  void (*find_close)(void* context, HANDLE find);
  // A handle on a directory that blocks nothing (sharing read, write and
  // delete), which follows it when it is renamed or moved.
  DWORD (*open_directory)(void* context, const wchar_t* path, HANDLE* directory);
  // Whether the directory, read again from its start, holds an entry other
  // than "." and "..": one removed does not, under wine nor on Windows.
  DWORD (*holds_entries)(void* context, HANDLE directory, bool* holds);
  void (*close_directory)(void* context, HANDLE directory);
  // GetFileInformationByHandle: the identity of what `file` is open on.
  DWORD (*identity)(void* context, HANDLE file, FileIdentity* identity);
  // The identity of what `path` names now; ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND when it names nothing.
  DWORD (*identity_at)(void* context, const wchar_t* path, FileIdentity* identity);
  // GetFullPathNameW into `room` units; ERROR_INSUFFICIENT_BUFFER when they are too few.
  DWORD (*full_path)(void* context, const wchar_t* path, wchar_t* out, DWORD room);
  // The label of the volume whose root is `root` (ending in '\'), into `room` units.
  DWORD (*volume_label)(void* context, const wchar_t* root, wchar_t* label, DWORD room);
  // GetFileAttributesW: the attributes of a file or directory.
  DWORD (*attributes)(void* context, const wchar_t* path, DWORD* attributes);
  // The last write time of a file or directory.
  DWORD (*last_written)(void* context, const wchar_t* path, FILETIME* written);
  // The local zone's rules as they stood in `year`.
  DWORD (*zone_for_year)(void* context, USHORT year, TIME_ZONE_INFORMATION* zone);
};

// The system's own.
const WindowsCalls& host_windows_calls();
