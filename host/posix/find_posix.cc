// find_first and find_next on POSIX hosts. The search's steps: the names are
// read through the directory access, those that match the pattern are kept
// (here), described ahead of the listing (describe_ahead.cc, or, for a
// directory read by ranges of its name hashes, read_ranges.cc), and
// delivered into the record (here). A name without wildcards is described
// directly, without reading the directory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/host.h"
#include "host/posix/describe_ahead.h"
#include "host/posix/file_spec.h"
#include "host/posix/find_posix.h"
#include "host/posix/local_time.h"
#include "host/posix/read_ranges.h"
#include "search/fill_record.h"
#include "search/find_record.h"
#include "search/search_state.h"
#include "search/wildcard.h"

namespace {

// Everything a running search keeps between calls; the record's search_state
// holds a pointer to it.
struct PosixSearch {
  const DirectoryAccess* access;
  PosixSearchContext* context;  // where the outcome is told
  char* file_spec;       // a copy of the file specification
  const char* pattern;   // its name part
  std::size_t pattern_length;
  WildcardPattern* compiled;  // the pattern, ready to match
  char* directory_path;  // the directory it names, NUL-terminated
  bool match_all;        // the pattern is a lone `*`
  SearchTuning tuning;
  OpenDirectory* directory;  // while names are left to read
  DescribeAhead* ahead;      // likewise, when it is read from start to end
  RangeReading* ranges;      // likewise, when it is read by ranges of its name hashes
  bool label_pending;
  bool literal_pending;
  std::int64_t label_modified;
  std::size_t label_length;
  char label[VOLUME_LABEL_MAX];
  LocalTimeCache times;
};

// Ends the reading of the directory, with the helpers that describe it.
void close_directory(PosixSearch* search) {
  if (search->ahead != nullptr) describe_ahead_close(search->ahead);
  if (search->ranges != nullptr) read_ranges_close(search->ranges);
  if (search->directory != nullptr) search->access->close(search->access->context, search->directory);
  search->ahead = nullptr;
  search->ranges = nullptr;
  search->directory = nullptr;
}

void release(PosixSearch* search) {
  close_directory(search);
  std::free(search->file_spec);
  std::free(search->directory_path);
  free_wildcard(search->compiled);
  std::free(search);
}

// Host error numbers as results: 1 to 255, and never the "no more files"
// number, which Linux also uses for EXDEV.
std::uint16_t result_of(int error) {
  if (error <= 0 || error > 255 || error == FIND_NO_MORE_FILES) return EIO;
  return static_cast<std::uint16_t>(error);
}

bool keeps_name(void* context, const char* name, std::size_t length) {
  auto* search = static_cast<PosixSearch*>(context);
  return search->match_all || wildcard_matches(*search->compiled, name, length);
}

// The names of the directory that match the pattern, for describe_ahead.
int next_matching_name(void* context, DirName* name) {
  auto* search = static_cast<PosixSearch*>(context);
  for (;;) {
    const int result = search->access->read(search->access->context, search->directory, name);
    if (result != 0) return result;
    if (keeps_name(search, name->name, name->length)) return 0;
  }
}

// Reads the open directory from start to end, with helpers that describe ahead.
int read_from_start(PosixSearch* search) {
  search->ahead = describe_ahead_open(*search->access, search->directory, NameSource{search, next_matching_name},
                                      search->tuning);
  return search->ahead == nullptr ? ENOMEM : 0;
}

bool reads_by_ranges(const SearchTuning& tuning) {
  switch (tuning.way) {
    case ReadingWay::chosen: return tuning.helper_threads >= RANGE_READING_HELPERS;
    case ReadingWay::from_start: return false;
    case ReadingWay::by_ranges: return true;
  }
  return false;
}

// Opens the directory for reading its names, with the helpers that describe them.
int open_directory(PosixSearch* search) {
  const DirectoryAccess& access = *search->access;
  const int error = access.open(access.context, search->directory_path, &search->directory);
  if (error != 0) {
    search->directory = nullptr;
    return error;
  }
  search->context->opened = true;
  // With enough helpers, a directory whose positions are its name hashes is
  // read in ranges of them, many at once; any other from start to end, and
  // so is that one when there is no memory for the ranges or it cannot be
  // opened again.
  std::uint64_t bytes = 0;
  const std::uint64_t ranges =
      reads_by_ranges(search->tuning) && access.hash_ordered(access.context, search->directory, &bytes)
          ? ranges_for(bytes)
          : 0;
  if (ranges != 0) {
    search->ranges =
        read_ranges_open(access, search->directory, NameFilter{search, keeps_name}, ranges, search->tuning);
    if (search->ranges != nullptr) return 0;
  }
  return read_from_start(search);
}

// The directory could not be read by ranges after all, and nothing of it
// was delivered: it is read again from its start.
int read_again_from_start(PosixSearch* search) {
  read_ranges_close(search->ranges);
  search->ranges = nullptr;
  const int error = search->access->restart(search->access->context, search->directory);
  return error != 0 ? error : read_from_start(search);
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
  fill_find_record(record, name, name_length, attribute, size, when);
}

void deliver_described(PosixSearch* search, FindRecord& record, const char* name, std::size_t name_length,
                       const EntryStat& entry) {
  const std::uint64_t size = entry.kind == EntryKind::directory ? 0 : entry.size;
  deliver(record, name, name_length, attribute_of(name, entry), size, pack_local_time(search->times, entry.modified));
}

// An entry that cannot be looked at: its kind as far as the directory tells
// it, its size, time and date 0.
void deliver_undescribed(FindRecord& record, const char* name, std::size_t name_length, EntryKind kind) {
  deliver(record, name, name_length, attribute_of(name, EntryStat{kind, false, false, 0, 0}), 0, PackedDateTime{0, 0});
}

// Copies `length` bytes of `text` into `room`, cut to fit, NUL-terminated.
template <std::size_t N>
const char* keep_text(char (&room)[N], const char* text, std::size_t length) {
  if (length >= N) length = N - 1;
  std::memcpy(room, text, length);
  room[length] = '\0';
  return room;
}

void note_undescribed(PosixSearchContext& context, const char* name, std::size_t length, int error) {
  SearchOutcome& outcome = context.outcome;
  if (outcome.undescribed++ != 0) return;
  outcome.undescribed_name = keep_text(context.undescribed_name, name, length);
  const char* reason = std::strerror(error);
  outcome.undescribed_reason = keep_text(context.undescribed_reason, reason, std::strlen(reason));
}

// Why a name without wildcards was not delivered: nothing matched when its
// directory is there, or why the directory could not be looked at.
std::uint16_t literal_failure(PosixSearch* search, int error) {
  if (error != ENOENT) return result_of(error);
  EntryStat directory;
  const int directory_error =
      search->access->describe(search->access->context, nullptr, search->directory_path, &directory);
  if (directory_error != 0) return result_of(directory_error);
  return directory.kind == EntryKind::directory ? FIND_NO_MORE_FILES : ENOTDIR;
}

// Delivers the search's next entry into the record: 0, or the result that ends it.
std::uint16_t advance(PosixSearch* search, FindRecord& record) {
  if (search->label_pending) {
    search->label_pending = false;
    deliver(record, search->label, search->label_length, ATTR_VOLUME_LABEL, 0,
            pack_local_time(search->times, search->label_modified));
    return 0;
  }
  if (search->literal_pending) {
    search->literal_pending = false;
    EntryStat entry;
    const int error = search->access->describe(search->access->context, nullptr, search->file_spec, &entry);
    if (error == 0) {
      deliver_described(search, record, search->pattern, search->pattern_length, entry);
      return 0;
    }
    if (error == ENOENT || error == ENOTDIR) return literal_failure(search, error);
    // It may be there all the same (no search permission on its directory,
    // say): look for it as a pattern would find it, by reading the directory.
    const int open_error = open_directory(search);
    if (open_error != 0) return result_of(open_error);
  }
  if (search->ahead == nullptr && search->ranges == nullptr) return FIND_NO_MORE_FILES;
  AheadEntry found;
  int result =
      search->ranges != nullptr ? read_ranges_next(search->ranges, &found) : describe_ahead_next(search->ahead, &found);
  if (result == RANGES_READ_FROM_START) {
    result = read_again_from_start(search);
    if (result == 0) result = describe_ahead_next(search->ahead, &found);
  }
  if (result != 0) {
    close_directory(search);
    return result < 0 ? FIND_NO_MORE_FILES : result_of(result);
  }
  if (found.error == 0) {
    deliver_described(search, record, found.name, found.name_length, found.stat);
  } else {
    deliver_undescribed(record, found.name, found.name_length, found.dirent_kind);
    // A denied permission is the documented case; anything else is told.
    if (found.error != EACCES) note_undescribed(*search->context, found.name, found.name_length, found.error);
  }
  return 0;
}

// Copies `length` bytes of `text` into a new NUL-terminated string.
char* copy_of(const char* text, std::size_t length) {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

// The search for one file specification, its directory not yet opened; null
// when memory runs out.
PosixSearch* new_search(const char* file_spec, const FileSpecParts& parts, const SearchTuning& tuning,
                        const DirectoryAccess& access, PosixSearchContext* context) {
  auto* search = static_cast<PosixSearch*>(std::calloc(1, sizeof(PosixSearch)));
  if (search == nullptr) return nullptr;
  search->access = &access;
  search->tuning = tuning;
  search->context = context;
  const std::size_t spec_length = std::strlen(file_spec);
  search->file_spec = copy_of(file_spec, spec_length);
  search->directory_path =
      parts.directory_length == 0 ? copy_of(".", 1) : copy_of(parts.directory, parts.directory_length);
  if (search->file_spec == nullptr || search->directory_path == nullptr) {
    release(search);
    return nullptr;
  }
  search->pattern = search->file_spec + (spec_length - parts.name_length);
  search->pattern_length = parts.name_length;
  search->match_all = parts.name_length == 1 && parts.name[0] == '*';
  search->compiled = compile_wildcard(search->pattern, search->pattern_length);
  if (search->compiled == nullptr) {
    release(search);
    return nullptr;
  }
  local_time_cache_init(search->times);
  return search;
}

// Tells the search's end in its outcome: `result`, the number the seam gives for it.
std::uint16_t ended(PosixSearchContext& context, std::uint16_t result) {
  SearchOutcome& outcome = context.outcome;
  if (result == FIND_NO_MORE_FILES) {
    outcome.end = SearchEnd::nothing_more;
  } else if (result == ENOMEM) {
    // Whether the program's memory or the system's ran out, the directory is not to blame.
    outcome.end = SearchEnd::out_of_memory;
  } else {
    const char* reason = std::strerror(result);
    outcome.reason = keep_text(context.reason, reason, std::strlen(reason));
    outcome.end = context.opened ? SearchEnd::cut_short : SearchEnd::not_opened;
  }
  return result;
}

}  // namespace

namespace {

std::uint16_t posix_find_first(void* opaque, const char* pattern, std::uint16_t /*attribute_mask*/,
                               FindRecord& record) {
  PosixSearchContext& context = *static_cast<PosixSearchContext*>(opaque);
  const DirectoryAccess& access = *context.access;
  // Every kind of entry is always searched for: the host has no attribute
  // filter, and the listing asks for all of them.
  std::memset(&record, 0, sizeof record);
  context.outcome = SearchOutcome{SearchEnd::nothing_more, "", pattern, 0, 0, "", ""};
  context.opened = false;
  tzset();  // times are local, in the zone that TZ names now
  const FileSpecParts parts = split_file_spec(pattern);
  context.outcome.directory_length = parts.directory_length;
  if (parts.name_length == 0) return ended(context, FIND_NO_MORE_FILES);  // an empty name matches nothing
  PosixSearch* search = new_search(pattern, parts, context.tuning, access, &context);
  if (search == nullptr) return ended(context, ENOMEM);

  if (!has_wildcards(search->pattern)) {
    search->literal_pending = true;
  } else {
    const int error = open_directory(search);
    if (error != 0) {
      release(search);
      return ended(context, result_of(error));
    }
  }
  search->label_length = access.volume_label(access.context, search->directory, search->directory_path,
                                             search->label, &search->label_modified);
  search->label_pending =
      search->label_length != 0 &&
      wildcard_matches(*search->compiled, search->label, search->label_length);

  const std::uint16_t result = advance(search, record);
  if (result != 0) {
    release(search);
    return ended(context, result);
  }
  store_state(record, search);
  return 0;
}

std::uint16_t posix_find_next(void* context, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;  // a call after the end stays at the end
  const std::uint16_t result = advance(search, record);
  if (result != 0) {
    release(search);
    store_state<PosixSearch>(record, nullptr);
    ended(*static_cast<PosixSearchContext*>(context), result);
  }
  return result;
}

void posix_end_search(void* context, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search != nullptr) release(search);
  store_state<PosixSearch>(record, nullptr);
  static_cast<PosixSearchContext*>(context)->outcome.end = SearchEnd::stopped;
}

const SearchOutcome* posix_outcome(void* context) { return &static_cast<PosixSearchContext*>(context)->outcome; }

}  // namespace

DirectorySearch posix_directory_search(PosixSearchContext& context, const SearchTuning& tuning,
                                       const DirectoryAccess& access) {
  context.tuning = tuning;
  context.access = &access;
  return {&context, posix_find_first, posix_find_next, posix_end_search, posix_outcome};
}
