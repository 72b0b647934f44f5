// find_first and find_next on POSIX hosts: the directory is read through the
// host's directory reader, each entry whose name matches is described with
// one stat call relative to the open directory (ahead of the listing, on
// helper threads where there are CPUs for them), and a name without wildcards
// is looked up directly, without reading the directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "search/describe_ahead.h"
#include "search/dos_time.h"
#include "search/entry_stat.h"
#include "search/file_spec.h"
#include "search/find_posix.h"
#include "search/find_record.h"
#include "search/short_name.h"
#include "search/wildcard.h"

namespace {

// Everything a running search keeps between calls; the record's search_state
// holds a pointer to it.
struct PosixSearch {
  DescribeAhead* ahead;  // the open directory, while entries are left to read
  bool label_pending;
  bool literal_pending;
  std::int64_t label_modified;
  char label[VOLUME_LABEL_MAX];
  std::size_t pattern_length;
  char* pattern;       // the name part of the file specification
  char* literal_path;  // the whole file specification, for a name without wildcards
  LocalTimeCache times;
};

PosixSearch* stored_search(const FindRecord& record) {
  PosixSearch* search;
  std::memcpy(&search, record.search_state, sizeof search);
  return search;
}

void store_search(FindRecord& record, PosixSearch* search) {
  std::memset(record.search_state, 0, sizeof record.search_state);
  std::memcpy(record.search_state, &search, sizeof search);
}

void release(PosixSearch* search) {
  if (search->ahead != nullptr) describe_ahead_close(search->ahead);
  std::free(search);
}

// Host error numbers as results: 1 to 255, and never the "no more files"
// number, which Linux also uses for EXDEV.
std::uint16_t result_of(int error) {
  if (error <= 0 || error > 255 || error == FIND_NO_MORE_FILES) return EIO;
  return static_cast<std::uint16_t>(error);
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::uint8_t attribute_of(const char* name, const EntryStat& entry) {
  std::uint8_t attribute = 0;
  switch (entry.kind) {
    case EntryKind::directory: attribute |= ATTR_DIRECTORY; break;
    case EntryKind::special: attribute |= ATTR_SYSTEM; break;
    case EntryKind::regular:
      if (!entry.no_dump) attribute |= ATTR_ARCHIVE;
      break;
    case EntryKind::symlink:
    case EntryKind::unknown: break;
  }
  if (entry.read_only) attribute |= ATTR_READ_ONLY;
  if (name[0] == '.' && !is_dot_or_dot_dot(name)) attribute |= ATTR_HIDDEN;
  return attribute;
}

void deliver(FindRecord& record, const char* name, std::size_t name_length, std::uint8_t attribute,
             std::uint64_t size, PackedDateTime when) {
  record.attribute = attribute;
  record.packed_time = when.packed_time;
  record.packed_date = when.packed_date;
  record.size = static_cast<std::uint32_t>(size);
  record.size_high = static_cast<std::uint32_t>(size >> 32);
  shorten_entry_name(name, name_length, record.name);
}

// `times` is null for an entry that could not be looked at: its time and date words stay 0.
void deliver_entry(FindRecord& record, const char* name, std::size_t name_length, const EntryStat& entry,
                   LocalTimeCache* times) {
  const std::uint64_t size = entry.kind == EntryKind::directory ? 0 : entry.size;
  const PackedDateTime when = times ? pack_local_time(*times, entry.modified) : PackedDateTime{0, 0};
  deliver(record, name, name_length, attribute_of(name, entry), size, when);
}

// Delivers the search's next entry into the record: 0, or the result that ends it.
std::uint16_t advance(PosixSearch* search, FindRecord& record) {
  if (search->label_pending) {
    search->label_pending = false;
    deliver(record, search->label, std::strlen(search->label), ATTR_VOLUME_LABEL, 0,
            pack_local_time(search->times, search->label_modified));
    return 0;
  }
  if (search->literal_pending) {
    search->literal_pending = false;
    EntryStat entry;
    if (stat_entry(AT_FDCWD, search->literal_path, &entry) == StatOutcome::described) {
      deliver_entry(record, search->pattern, search->pattern_length, entry, &search->times);
      return 0;
    }
    return FIND_NO_MORE_FILES;
  }
  if (search->ahead == nullptr) return FIND_NO_MORE_FILES;
  AheadEntry found;
  const int result = describe_ahead_next(search->ahead, &found);
  if (result != 0) {
    describe_ahead_close(search->ahead);
    search->ahead = nullptr;
    return result < 0 ? FIND_NO_MORE_FILES : result_of(result);
  }
  if (found.outcome == StatOutcome::described) {
    deliver_entry(record, found.name, found.name_length, found.stat, &search->times);
  } else {
    deliver_entry(record, found.name, found.name_length, EntryStat{found.dirent_kind, false, false, 0, 0},
                  nullptr);
  }
  return 0;
}

}  // namespace

std::uint16_t find_first(const char* pattern, std::uint16_t attribute_mask, FindRecord& record) {
  return find_first_tuned(pattern, attribute_mask, record, default_search_tuning());
}

std::uint16_t find_first_tuned(const char* pattern, std::uint16_t /*attribute_mask*/, FindRecord& record,
                               const SearchTuning& tuning) {
  // Every kind of entry is always searched for: the host has no attribute
  // filter, and the listing asks for all of them.
  std::memset(&record, 0, sizeof record);
  tzset();  // times are local, in the zone that TZ names now
  const FileSpecParts parts = split_file_spec(pattern);
  if (parts.name_length == 0) return ENOENT;

  const std::size_t spec_length = std::strlen(pattern);
  const std::size_t directory_length = parts.directory_length == 0 ? 1 : parts.directory_length;
  auto* search = static_cast<PosixSearch*>(
      std::malloc(sizeof(PosixSearch) + parts.name_length + 1 + spec_length + 1 + directory_length + 1));
  if (search == nullptr) return ENOMEM;
  search->ahead = nullptr;
  local_time_cache_init(search->times);
  search->label_pending = false;
  search->literal_pending = false;
  search->pattern_length = parts.name_length;
  search->pattern = reinterpret_cast<char*>(search + 1);
  std::memcpy(search->pattern, parts.name, parts.name_length + 1);
  search->literal_path = search->pattern + parts.name_length + 1;
  std::memcpy(search->literal_path, pattern, spec_length + 1);
  char* directory_path = search->literal_path + spec_length + 1;
  if (parts.directory_length == 0) {
    std::memcpy(directory_path, ".", 2);
  } else {
    std::memcpy(directory_path, parts.directory, parts.directory_length);
    directory_path[parts.directory_length] = '\0';
  }

  int label_dir_fd = AT_FDCWD;
  const char* label_path = directory_path;
  if (!has_wildcards(search->pattern)) {
    search->literal_pending = true;
  } else {
    const int fd = open(directory_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      release(search);
      return result_of(error);
    }
    DirReader* directory = dir_reader_open(fd);
    if (directory == nullptr) {
      const int error = errno;
      release(search);
      return result_of(error);
    }
    search->ahead = describe_ahead_open(directory, search->pattern, search->pattern_length, tuning);
    if (search->ahead == nullptr) {
      release(search);
      return ENOMEM;
    }
    label_dir_fd = fd;
    label_path = "";
  }
  search->label_pending =
      read_volume_label(label_dir_fd, label_path, search->label, &search->label_modified) &&
      name_matches(search->pattern, search->pattern_length, search->label, std::strlen(search->label));

  const std::uint16_t result = advance(search, record);
  if (result != 0) {
    release(search);
    return result;
  }
  store_search(record, search);
  return 0;
}

std::uint16_t find_next(FindRecord& record) {
  PosixSearch* search = stored_search(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;
  const std::uint16_t result = advance(search, record);
  if (result != 0) {
    release(search);
    store_search(record, nullptr);
  }
  return result;
}

const char* find_error_text(std::uint16_t code) {
  if (code == FIND_NO_MORE_FILES) return "no more files";
  return std::strerror(code);
}
