// find_first and find_next on Windows, over the heirs of the DOS services:
// FindFirstFileExW and FindNextFileW. The host matches (its own rules: case
// does not count, "*.*" matches every name) and tells the attributes; this
// binding brings names, sizes and times into the record, and puts the
// volume label first when the directory is the root of a labelled drive.
#include "host/windows/find_windows.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/windows/utf16.h"
#include "search/dos_path.h"
#include "search/dos_time.h"
#include "search/find_record.h"
#include "search/search_state.h"
#include "search/short_name.h"
#include "search/wildcard.h"

namespace {

// Everything a running search keeps between calls; the record's search_state
// holds a pointer to it.
struct WindowsSearch {
  HANDLE find;
  bool found_pending;  // `found` waits behind the label
  WIN32_FIND_DATAW found;
  WindowsSearchLog* log;  // may be null
};

void release(WindowsSearch* search) {
  if (search->find != INVALID_HANDLE_VALUE) FindClose(search->find);
  std::free(search);
}

// Host errors as results: 1 to 255, and never the "no more files" number.
std::uint16_t result_of(DWORD error, WindowsSearchLog* log) {
  if (log != nullptr) log->error = error;
  if (error == ERROR_NO_MORE_FILES || error == 0) return ERROR_GEN_FAILURE;
  return static_cast<std::uint16_t>(error > 255 ? 255 : error);
}

// The last write time, in the local time of its own date (not of today's,
// as FileTimeToLocalFileTime would give), packed and clamped to the DOS range.
PackedDateTime pack_file_time(const FILETIME& written) {
  SYSTEMTIME utc;
  SYSTEMTIME local;
  if (written.dwHighDateTime >= 0x80000000u || !FileTimeToSystemTime(&written, &utc)) return DOS_LATEST;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return pack_dos_time(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

void deliver_name(FindRecord& record, const wchar_t* name) {
  const std::size_t units = std::wcslen(name);
  char utf8[MAX_PATH * 3 + 1];
  const std::size_t length =
      utf16_to_utf8(reinterpret_cast<const char16_t*>(name), units < MAX_PATH ? units : MAX_PATH, utf8);
  shorten_entry_name(utf8, length, record.name);
}

void deliver(FindRecord& record, const WIN32_FIND_DATAW& data) {
  constexpr DWORD SHOWN = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const PackedDateTime when = pack_file_time(data.ftLastWriteTime);
  record.attribute = static_cast<std::uint8_t>(data.dwFileAttributes & SHOWN);
  record.packed_time = when.packed_time;
  record.packed_date = when.packed_date;
  record.size = directory ? 0 : data.nFileSizeLow;
  record.size_high = directory ? 0 : data.nFileSizeHigh;
  deliver_name(record, data.cFileName);
}

// UTF-8 to a new UTF-16 string; null when memory runs out.
wchar_t* wide_copy(const char* text, std::size_t length) {
  auto* wide = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return nullptr;
  std::size_t taken;
  const std::size_t units = utf8_to_utf16(text, length, reinterpret_cast<char16_t*>(wide), &taken);
  wide[units] = L'\0';
  return wide;
}

// ASCII letters in upper case, for comparing as the host does.
void fold_case(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

// When the file specification's directory is the root of a drive with a
// label that its name part matches, delivers the label and returns true.
bool deliver_label(const char* file_spec, FindRecord& record) {
  const std::size_t directory_length = dos_directory_length(file_spec);
  wchar_t* directory = wide_copy(directory_length == 0 ? "." : file_spec, directory_length == 0 ? 1 : directory_length);
  if (directory == nullptr) return false;
  wchar_t root[MAX_PATH + 1];
  const DWORD root_length = GetFullPathNameW(directory, MAX_PATH + 1, root, nullptr);
  std::free(directory);
  const bool is_root = root_length == 3 && root[1] == L':' && (root[2] == L'\\' || root[2] == L'/');
  wchar_t label[MAX_PATH + 1];
  if (!is_root || !GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) ||
      label[0] == L'\0') {
    return false;
  }
  char utf8[(MAX_PATH + 1) * 3];
  const std::size_t length = utf16_to_utf8(reinterpret_cast<const char16_t*>(label), std::wcslen(label), utf8);
  const char* name_part = file_spec;
  for (const char* at = file_spec; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/') name_part = at + 1;
  }
  if (name_part == file_spec && file_spec[0] != '\0' && file_spec[1] == ':') name_part = file_spec + 2;
  const std::size_t pattern_length = std::strlen(name_part);
  char* pattern = static_cast<char*>(std::malloc(pattern_length + 1));
  if (pattern == nullptr) return false;
  std::memcpy(pattern, name_part, pattern_length + 1);
  fold_case(pattern, pattern_length);
  char folded[sizeof utf8];
  std::memcpy(folded, utf8, length);
  fold_case(folded, length);
  const bool matched = name_matches(pattern, pattern_length, folded, length);
  std::free(pattern);
  if (!matched) return false;

  WIN32_FILE_ATTRIBUTE_DATA root_data;
  PackedDateTime when = {0, 0};
  if (GetFileAttributesExW(root, GetFileExInfoStandard, &root_data)) when = pack_file_time(root_data.ftLastWriteTime);
  record.attribute = ATTR_VOLUME_LABEL;
  record.packed_time = when.packed_time;
  record.packed_date = when.packed_date;
  record.size = 0;
  record.size_high = 0;
  shorten_entry_name(utf8, length, record.name);
  return true;
}

std::uint16_t find_first_logged(const char* pattern, FindRecord& record, WindowsSearchLog* log) {
  std::memset(&record, 0, sizeof record);
  if (log != nullptr) *log = WindowsSearchLog{};
  const std::size_t length = std::strlen(pattern);
  if (length == 0) return result_of(ERROR_FILE_NOT_FOUND, log);
  auto* search = static_cast<WindowsSearch*>(std::calloc(1, sizeof(WindowsSearch)));
  wchar_t* wide = wide_copy(pattern, length);
  if (search == nullptr || wide == nullptr) {
    std::free(search);
    std::free(wide);
    return result_of(ERROR_NOT_ENOUGH_MEMORY, log);
  }
  search->log = log;
  search->find = FindFirstFileExW(wide, FindExInfoBasic, &search->found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
  std::free(wide);
  if (search->find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    release(search);
    return result_of(error, log);
  }
  if (deliver_label(pattern, record)) {
    search->found_pending = true;
  } else {
    deliver(record, search->found);
  }
  if (log != nullptr) log->started = true;
  store_state(record, search);
  return 0;
}

std::uint16_t windows_find_first(void* context, const char* pattern, std::uint16_t, FindRecord& record) {
  return find_first_logged(pattern, record, static_cast<WindowsSearchLog*>(context));
}

std::uint16_t windows_find_next(void*, FindRecord& record) { return find_next(record); }

void windows_end_search(void*, FindRecord& record) {
  WindowsSearch* search = stored_state<WindowsSearch>(record);
  if (search != nullptr) release(search);
  store_state<WindowsSearch>(record, nullptr);
}

SearchEnd windows_ended(void* context, std::uint16_t result, const char** reason) {
  auto* log = static_cast<WindowsSearchLog*>(context);
  if (result == FIND_NO_MORE_FILES) return SearchEnd::nothing_more;
  const DWORD error = log->error;
  // Nothing matched: the host's answer for an empty directory or no match.
  if (!log->started && (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)) {
    return SearchEnd::nothing_more;
  }
  wchar_t text[256];
  const DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 256, nullptr);
  std::size_t length = 0;
  if (units != 0 && units < 80) length = utf16_to_utf8(reinterpret_cast<const char16_t*>(text), units, log->reason);
  while (length > 0 && (log->reason[length - 1] == '\n' || log->reason[length - 1] == '\r' ||
                        log->reason[length - 1] == ' ' || log->reason[length - 1] == '.')) {
    --length;
  }
  if (length == 0) {
    const char prefix[] = "error ";
    std::memcpy(log->reason, prefix, sizeof prefix - 1);
    length = sizeof prefix - 1;
    char digits[12];
    std::size_t count = 0;
    DWORD value = error;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) log->reason[length++] = digits[--count];
  }
  log->reason[length] = '\0';
  *reason = log->reason;
  return log->started ? SearchEnd::cut_short : SearchEnd::not_opened;
}

std::size_t windows_length_of_directory(void*, const char* file_spec) { return dos_directory_length(file_spec); }

std::uint64_t windows_undescribed(void*, const char**, const char**) { return 0; }

}  // namespace

std::uint16_t find_first(const char* pattern, std::uint16_t, FindRecord& record) {
  return find_first_logged(pattern, record, nullptr);
}

std::uint16_t find_next(FindRecord& record) {
  WindowsSearch* search = stored_state<WindowsSearch>(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;
  if (search->found_pending) {
    search->found_pending = false;
    deliver(record, search->found);
    return 0;
  }
  if (FindNextFileW(search->find, &search->found)) {
    deliver(record, search->found);
    return 0;
  }
  const DWORD error = GetLastError();
  WindowsSearchLog* log = search->log;
  release(search);
  store_state<WindowsSearch>(record, nullptr);
  return error == ERROR_NO_MORE_FILES ? FIND_NO_MORE_FILES : result_of(error, log);
}

DirectorySearch windows_directory_search(WindowsSearchLog& log) {
  return {&log,          windows_find_first,          windows_find_next,  windows_end_search,
          windows_ended, windows_length_of_directory, windows_undescribed};
}
