// SPDX-License-Identifier: MIT
// find_first and find_next on Windows, over the heirs of the DOS services:
// FindFirstFileExW and FindNextFileW, given the directory's full path in the
// "\\?\" form (search_path.h). The host matches (its own rules: case
// does not count, "*.*" matches every name) and tells the attributes; this
// binding brings names, sizes and times into the record, and puts the
// volume label first when the directory is the root of a labelled volume and
// the name part matches the label by the host's rules.
#include "host/windows/find_windows.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/windows/error_text.h"
#include "host/windows/file_time.h"
#include "host/windows/name_match.h"
#include "host/windows/search_path.h"
#include "host/windows/utf16.h"
#include "host/windows/volume_root.h"
#include "host/windows/windows_calls.h"
#include "search/dos_path.h"
#include "search/fill_record.h"
#include "search/find_record.h"
#include "search/search_state.h"

namespace {

// Everything a running search keeps between calls; the record's search_state
// holds a pointer to it.
struct WindowsSearch {
  const WindowsCalls* calls;
  HANDLE find;       // INVALID_HANDLE_VALUE once the files are done, or when none matched
  HANDLE directory;  // the directory itself, to tell at the end whether it is still there; or INVALID_HANDLE_VALUE
  // `identity` is the directory's, taken through `directory` as the search starts, while the path still names
  // it: wine tells the volume of a folder removed as serial 0.
  bool identified;
  FileIdentity identity;
  bool found_pending;  // `found` waits behind the label
  WIN32_FIND_DATAW found;
  ZoneRules rules;
  SearchPaths paths;  // the directory's among them, looked for again at the end
};

void release(WindowsSearch* search) {
  if (search->find != INVALID_HANDLE_VALUE) search->calls->find_close(search->calls->context, search->find);
  if (search->directory != INVALID_HANDLE_VALUE) {
    search->calls->close_directory(search->calls->context, search->directory);
  }
  release_search_paths(&search->paths);
  std::free(search);
}

// Ends the search with the host's `error` (`started`: after an entry was
// delivered), told in full in the outcome; returns the seam's number for it.
std::uint16_t failed(WindowsSearchContext& context, DWORD error, bool started) {
  SearchOutcome& outcome = context.outcome;
  // Nothing matched: the host's answer for an empty directory or no match.
  if (!started && (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)) {
    outcome.end = SearchEnd::nothing_more;
  } else {
    outcome.end = started ? SearchEnd::cut_short : SearchEnd::not_opened;
    if (windows_error_text(error, context.reason) == 0) {
      const char prefix[] = "error ";
      std::memcpy(context.reason, prefix, sizeof prefix - 1);
      std::size_t length = sizeof prefix - 1;
      char digits[12];
      std::size_t count = 0;
      DWORD value = error;
      do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      while (count > 0) context.reason[length++] = digits[--count];
      context.reason[length] = '\0';
    }
    outcome.reason = context.reason;
  }
  return find_failure(error, ERROR_GEN_FAILURE);
}

// Delivers an entry whose name is `units` UTF-16 units.
void deliver(FindRecord& record, const wchar_t* name, std::size_t units, std::uint8_t attribute, std::uint64_t size,
             PackedDateTime when) {
  char utf8[MAX_PATH * 3 + 1];
  const std::size_t length =
      utf16_to_utf8(reinterpret_cast<const char16_t*>(name), units < MAX_PATH ? units : MAX_PATH, utf8);
  fill_find_record(record, utf8, length, attribute, size, when);
}

void deliver(FindRecord& record, const WIN32_FIND_DATAW& data, const WindowsCalls& calls, ZoneRules& rules) {
  constexpr DWORD SHOWN = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  const std::uint64_t size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  deliver(record, data.cFileName, wcsnlen(data.cFileName, MAX_PATH),
          static_cast<std::uint8_t>(data.dwFileAttributes & SHOWN), size,
          pack_file_time(data.ftLastWriteTime, calls, rules));
}

// UTF-8 to a new UTF-16 string; null when memory runs out.
wchar_t* wide_copy(const char* text, std::size_t length, std::size_t* units = nullptr) {
  auto* wide = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return nullptr;
  std::size_t taken;
  const std::size_t written = utf8_to_utf16(text, length, reinterpret_cast<char16_t*>(wide), &taken);
  wide[written] = L'\0';
  if (units != nullptr) *units = written;
  return wide;
}

// What a file specification's label lookup found: the label was delivered,
// there was none to deliver, or memory ran out.
enum class LabelFound { delivered, none, out_of_memory };

// True when the `name_length` bytes of the name part, as they are searched
// for, match the label as the host matches names: by its rules for
// wildcards, and with case not counting. A name without wildcards is the
// one name it spells: a dot at its end, which the "\\?\" form keeps, is
// one of its characters.
bool label_matches(const char* name_part, std::size_t name_length, const wchar_t* label, std::size_t label_units,
                   bool* out_of_memory) {
  wchar_t folded[MAX_PATH + 1];
  std::memcpy(folded, label, label_units * sizeof(wchar_t));
  CharUpperBuffW(folded, static_cast<DWORD>(label_units));
  std::size_t pattern_units;
  wchar_t* pattern = wide_copy(name_part, name_length, &pattern_units);
  bool* states = pattern == nullptr ? nullptr : static_cast<bool*>(std::malloc(name_match_states(pattern_units)));
  *out_of_memory = states == nullptr;
  bool matched = false;
  if (states != nullptr) {
    CharUpperBuffW(pattern, static_cast<DWORD>(pattern_units));
    const bool wildcards = wcspbrk(pattern, L"*?") != nullptr;
    matched = wildcards ? windows_name_matches(reinterpret_cast<const char16_t*>(pattern), pattern_units,
                                               reinterpret_cast<const char16_t*>(folded), label_units, states)
                        : pattern_units == label_units && std::wmemcmp(pattern, folded, label_units) == 0;
  }
  std::free(states);
  std::free(pattern);
  return matched;
}

// When the file specification's directory, `paths.full_directory`, is the
// root of a volume with a label that its name part matches, delivers the label.
LabelFound deliver_label(const char* file_spec, const SearchPaths& paths, FindRecord& record, const WindowsCalls& calls,
                         ZoneRules& rules) {
  const wchar_t* full_directory = paths.full_directory;
  // "\\?\C:\" is a root, "\\?\C:" is not.
  if (!is_volume_root(reinterpret_cast<const char16_t*>(full_directory), std::wcslen(full_directory))) {
    return LabelFound::none;
  }
  wchar_t label[MAX_PATH + 1];
  if (calls.volume_label(calls.context, full_directory, label, MAX_PATH + 1) != 0 || label[0] == L'\0') {
    return LabelFound::none;
  }
  const std::size_t label_units = wcsnlen(label, MAX_PATH);
  bool out_of_memory;
  if (!label_matches(name_part_of(file_spec), paths.name_length, label, label_units, &out_of_memory)) {
    return out_of_memory ? LabelFound::out_of_memory : LabelFound::none;
  }

  FILETIME written;
  PackedDateTime when = {0, 0};
  if (calls.last_written(calls.context, full_directory, &written) == 0) when = pack_file_time(written, calls, rules);
  deliver(record, label, label_units, ATTR_VOLUME_LABEL, 0, when);
  return LabelFound::delivered;
}

bool same_identity(const FileIdentity& one, const FileIdentity& other) {
  return one.volume == other.volume && one.index_high == other.index_high && one.index_low == other.index_low;
}

// A directory removed while it was read can end its search as though it
// were read to its end, so it is looked for again at its path. One renamed
// or moved is not found there, yet it is still there: the handle opened at
// the start still reads its entries, where one removed reads none but "."
// and "..". What the path finds may be another folder, made there once the
// one listed was removed or renamed: its identity tells, and the one listed
// is then read through the handle as when the path finds nothing. A path
// that gives another error (a link loop put there, a parent made unreadable)
// proves nothing either way, and the handle tells too. (Read first, the
// handle would cost a second read of every directory: wine reads it whole.
// The attributes are asked before the identity, as for a path that now names
// a file wine tells no folder found, where opening it fails as an invalid
// name.) Returns 0 when the directory is still there, or the error that says
// it is gone.
DWORD looked_up_again(const WindowsSearch& search) {
  const WindowsCalls& calls = *search.calls;
  FILETIME written;
  DWORD gone = calls.last_written(calls.context, search.paths.directory, &written);
  FileIdentity found;
  if (gone == 0 && search.identified && calls.identity_at(calls.context, search.paths.directory, &found) == 0 &&
      !same_identity(found, search.identity)) {
    gone = ERROR_FILE_NOT_FOUND;
  }
  if (gone == 0) return 0;
  // A handle that cannot be read again shows no entries.
  bool holds = false;
  if (search.directory != INVALID_HANDLE_VALUE && calls.holds_entries(calls.context, search.directory, &holds) == 0 &&
      holds) {
    return 0;
  }
  return gone;
}

// True when `directory` (ending in a separator) names a file, not a folder.
bool names_a_file(wchar_t* directory, const WindowsCalls& calls) {
  const std::size_t length = std::wcslen(directory);
  if (length == 0 || directory[length - 1] != L'\\') return false;
  directory[length - 1] = L'\0';
  DWORD attributes;
  const bool file =
      calls.attributes(calls.context, directory, &attributes) == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  directory[length - 1] = L'\\';
  return file;
}

std::uint16_t windows_find_first(void* opaque, const char* pattern, std::uint16_t, FindRecord& record) {
  WindowsSearchContext& context = *static_cast<WindowsSearchContext*>(opaque);
  const WindowsCalls& calls = *context.calls;
  std::memset(&record, 0, sizeof record);
  context.outcome = SearchOutcome{
      SearchEnd::nothing_more, "", pattern, dos_directory_length(pattern, windows_drive_length), 0, "", ""};
  if (pattern[0] == '\0') return failed(context, ERROR_FILE_NOT_FOUND, false);
  auto* search = static_cast<WindowsSearch*>(std::calloc(1, sizeof(WindowsSearch)));
  if (search == nullptr) return failed(context, ERROR_NOT_ENOUGH_MEMORY, false);
  search->calls = &calls;
  const DWORD path_error = make_search_paths(pattern, calls, &search->paths);
  if (path_error != 0) {
    std::free(search);
    return failed(context, path_error, false);
  }
  // Opened before the search, so that it is the directory searched; without it the end is told by the path alone.
  if (calls.open_directory(calls.context, search->paths.directory, &search->directory) != 0) {
    search->directory = INVALID_HANDLE_VALUE;
  } else {
    search->identified = calls.identity(calls.context, search->directory, &search->identity) == 0;
  }
  DWORD error = calls.find_first(calls.context, search->paths.pattern, &search->find, &search->found);
  if (error != 0) search->find = INVALID_HANDLE_VALUE;
  // wine refuses a file named as a folder as an invalid name, whatever the file's name; Windows tells it is no folder.
  if (error == ERROR_INVALID_NAME && names_a_file(search->paths.directory, calls)) error = ERROR_DIRECTORY;
  // No file matched: the label, when it matches, is the report alone.
  const bool nothing_matched = error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
  const LabelFound label = error == 0 || nothing_matched
                               ? deliver_label(pattern, search->paths, record, calls, search->rules)
                               : LabelFound::none;
  if (label == LabelFound::out_of_memory || (error != 0 && label != LabelFound::delivered)) {
    release(search);
    return failed(context, label == LabelFound::out_of_memory ? ERROR_NOT_ENOUGH_MEMORY : error, false);
  }
  if (label == LabelFound::delivered) {
    search->found_pending = error == 0;
  } else {
    deliver(record, search->found, calls, search->rules);
  }
  store_state(record, search);
  return 0;
}

std::uint16_t windows_find_next(void* context, FindRecord& record) {
  WindowsSearch* search = stored_state<WindowsSearch>(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;
  const WindowsCalls& calls = *search->calls;
  if (search->found_pending) {
    search->found_pending = false;
    deliver(record, search->found, calls, search->rules);
    return 0;
  }
  const DWORD error = search->find == INVALID_HANDLE_VALUE
                          ? ERROR_NO_MORE_FILES
                          : calls.find_next(calls.context, search->find, &search->found);
  if (error == 0) {
    deliver(record, search->found, calls, search->rules);
    return 0;
  }
  DWORD gone = 0;
  if (error == ERROR_NO_MORE_FILES && search->find != INVALID_HANDLE_VALUE) gone = looked_up_again(*search);
  release(search);
  store_state<WindowsSearch>(record, nullptr);
  if (gone != 0) return failed(*static_cast<WindowsSearchContext*>(context), gone, true);
  if (error == ERROR_NO_MORE_FILES) return FIND_NO_MORE_FILES;  // the outcome stays nothing_more
  return failed(*static_cast<WindowsSearchContext*>(context), error, true);
}

void windows_end_search(void* context, FindRecord& record) {
  WindowsSearch* search = stored_state<WindowsSearch>(record);
  if (search != nullptr) release(search);
  store_state<WindowsSearch>(record, nullptr);
  static_cast<WindowsSearchContext*>(context)->outcome.end = SearchEnd::stopped;
}

const SearchOutcome* windows_outcome(void* context) { return &static_cast<WindowsSearchContext*>(context)->outcome; }

}  // namespace

DirectorySearch windows_directory_search(WindowsSearchContext& context, const WindowsCalls& calls) {
  context.calls = &calls;
  return {&context, windows_find_first, windows_find_next, windows_end_search, windows_outcome};
}
