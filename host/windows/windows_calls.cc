#include "host/windows/windows_calls.h"

namespace {

DWORD error_unless(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

DWORD find_first(void*, const wchar_t* pattern, HANDLE* find, WIN32_FIND_DATAW* found) {
  *find = FindFirstFileExW(pattern, FindExInfoBasic, found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  return error_unless(*find != INVALID_HANDLE_VALUE);
}

DWORD find_next(void*, HANDLE find, WIN32_FIND_DATAW* found) { return error_unless(FindNextFileW(find, found)); }

void find_close(void*, HANDLE find) { FindClose(find); }

DWORD full_path(void*, const wchar_t* path, wchar_t* out, DWORD room) {
  const DWORD length = GetFullPathNameW(path, room, out, nullptr);
  if (length == 0) return GetLastError();
  return length < room ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

DWORD volume_label(void*, const wchar_t* root, wchar_t* label, DWORD room) {
  return error_unless(GetVolumeInformationW(root, label, room, nullptr, nullptr, nullptr, nullptr, 0));
}

DWORD last_written(void*, const wchar_t* path, FILETIME* written) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return GetLastError();
  *written = data.ftLastWriteTime;
  return 0;
}

DWORD zone_for_year(void*, USHORT year, TIME_ZONE_INFORMATION* zone) {
  return error_unless(GetTimeZoneInformationForYear(year, nullptr, zone));
}

const WindowsCalls HOST_CALLS = {nullptr,      find_first,   find_next,    find_close,
                                 full_path,    volume_label, last_written, zone_for_year};

}  // namespace

const WindowsCalls& host_windows_calls() { return HOST_CALLS; }
