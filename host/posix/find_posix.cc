// SPDX-License-Identifier: MIT
// find_first and find_next on POSIX hosts. The file specification is split
// into directory and name part (search/posix_path.h) and the pattern
// compiled once; then come the volume label, a name without wildcards
// looked up directly, or the entries of the directory's reading
// (source/reading.h: read, matched, described there), each delivered into
// the record here. The search's end, its reasons and the entries it could
// not look at are told in the outcome.
#include "host/posix/find_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/posix/local_time.h"
#include "host/posix/source/reading.h"
#include "search/fill_record.h"
#include "search/find_record.h"
#include "search/posix_path.h"
#include "search/search_state.h"
#include "search/wildcard.h"

namespace {

// Whether names may be looked up in the directory: asked once, at the first refusal.
enum class Searchable : unsigned char { not_asked, yes, no };

// Everything a running search keeps between calls.
struct PosixSearch {
  PosixSearchContext* context;  // its outcome is told there
  const DirectoryAccess* access;
  char* file_spec;      // a copy of the file specification
  const char* pattern;  // its name part
  std::size_t pattern_length;
  WildcardPattern* compiled;  // the pattern, ready to match
  char* directory_path;       // the directory it names, NUL-terminated
  OpenDirectory* directory;   // while names are left to read, or to look up
  bool readable;              // its names may be read (false only where a name without wildcards is looked up)
  bool reading;               // the entries come from `entries`
  bool reading_began;         // a failure since is one of reading the directory, not of opening it
  Searchable searchable;
  DirectoryReading entries;
  bool label_pending;
  bool literal_pending;
  std::int64_t label_modified;
  std::size_t label_length;
  char label[VOLUME_LABEL_MAX];
  LocalTimeCache times;
};

// The search's results as the seam's: the "no more files" number at the
// end alone, which Linux also uses for EXDEV.
std::uint16_t result_of(int error) { return error == READ_END ? FIND_NO_MORE_FILES : find_failure(error, EIO); }

// Copies `length` bytes of `text` into `room`, cut to fit, NUL-terminated.
template <std::size_t N>
const char* keep_text(char (&room)[N], const char* text, std::size_t length) {
  if (length >= N) length = N - 1;
  std::memcpy(room, text, length);
  room[length] = '\0';
  return room;
}

// The first entry that could not be looked at, for `error`, told in the
// outcome; the others counted.
void note_undescribed(PosixSearchContext& context, const char* name, std::size_t length, int error) {
  SearchOutcome& outcome = context.outcome;
  if (outcome.undescribed++ != 0) return;
  outcome.undescribed_name = keep_text(context.undescribed_name, name, length);
  const char* reason = std::strerror(error);
  outcome.undescribed_reason = keep_text(context.undescribed_reason, reason, std::strlen(reason));
}

// Tells the search's end, `error` (READ_END or an errno value), in the
// outcome, and gives the seam's result for it; a failure but for memory
// ends as `failure`.
std::uint16_t ended(PosixSearchContext& context, int error, SearchEnd failure) {
  SearchOutcome& outcome = context.outcome;
  if (error == READ_END) {
    outcome.end = SearchEnd::nothing_more;
    return FIND_NO_MORE_FILES;
  }
  if (error == ENOMEM) {
    // Whether the program's memory or the system's ran out, the directory is not to blame.
    outcome.end = SearchEnd::out_of_memory;
  } else {
    const char* reason = std::strerror(error);
    outcome.reason = keep_text(context.reason, reason, std::strlen(reason));
    outcome.end = failure;
  }
  return result_of(error);
}

// How a failure of the running search ends it.
SearchEnd failure_of(const PosixSearch* search) {
  return search->reading_began ? SearchEnd::cut_short : SearchEnd::not_opened;
}

// Ends the reading of the directory, with the helpers that describe it.
void close_directory(PosixSearch* search) {
  if (search->reading) close_reading(search->entries);
  if (search->directory != nullptr) search->access->close(search->access->context, search->directory);
  search->reading = false;
  search->directory = nullptr;
}

// Reads the open directory's entries from its start, the way the tuning
// chooses: a failure since is one of reading it.
void start_reading(PosixSearch* search) {
  search->reading_began = true;
  open_reading(search->entries, SourceInput{search->access, search->directory, search->compiled},
               search->context->tuning);
  search->reading = true;
}

// Opens the directory: for reading its entries where the name part has
// wildcards, else for looking the name up in it (and reading it, should
// that be refused), so that every step of the search takes the one
// directory the path named at the start, whatever it names since.
int open_directory(PosixSearch* search) {
  const DirectoryAccess& access = *search->access;
  int error = 0;
  if (search->literal_pending) {
    error = access.open_to_look_up(access.context, search->directory_path, &search->directory, &search->readable);
  } else {
    error = access.open(access.context, search->directory_path, &search->directory);
    search->readable = true;
  }
  if (error != 0) {
    search->directory = nullptr;
    return error;
  }
  if (!search->literal_pending) start_reading(search);
  return 0;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static_assert(OWN_READ_ONLY == ATTR_READ_ONLY && OWN_HIDDEN == ATTR_HIDDEN && OWN_SYSTEM == ATTR_SYSTEM &&
                  OWN_ARCHIVE == ATTR_ARCHIVE,
              "the file's own attributes are kept in the bits of the attribute byte");

// The kind always from the entry; read-only, hidden, system and archive from
// the file's own attributes where its file system keeps them, else made up
// from its mode, kind and name, with those of user.DOSATTRIB added.
std::uint8_t attribute_of(const char* name, const EntryStat& entry) {
  const std::uint8_t own_flags = OWN_READ_ONLY | OWN_HIDDEN | OWN_SYSTEM | OWN_ARCHIVE;
  std::uint8_t attribute = entry.kind == EntryKind::directory ? ATTR_DIRECTORY : 0;
  if (entry.own == OwnAttributes::whole) return attribute | (entry.own_bits & own_flags);
  if (entry.own == OwnAttributes::added) attribute |= entry.own_bits & (OWN_READ_ONLY | OWN_HIDDEN | OWN_SYSTEM);
  switch (entry.kind) {
    case EntryKind::directory: break;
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

void deliver_described(PosixSearch* search, FindRecord& record, const char* name, std::size_t name_length,
                       const EntryStat& entry) {
  fill_find_record(record, name, name_length, attribute_of(name, entry), entry.size,
                   pack_local_time(search->times, entry.modified));
}

// An entry that cannot be looked at: its kind as far as the directory tells
// it, its size, time and date 0.
void deliver_undescribed(FindRecord& record, const char* name, std::size_t name_length, EntryKind kind) {
  fill_find_record(record, name, name_length, attribute_of(name, EntryStat{kind, false, false, 0, 0}), 0,
                   PackedDateTime{0, 0});
}

// Whether an entry that could not be looked at for `error` goes untold: in a
// directory that may be read but not searched every entry is refused, and
// the zeros say so. A refusal anywhere else (a server's, an ACL's, a security
// module's) is a failure like any other.
bool refused_by_the_directory(PosixSearch* search, int error) {
  if (error != EACCES) return false;
  if (search->searchable == Searchable::not_asked) {
    const DirectoryAccess& access = *search->access;
    search->searchable = access.may_search(access.context, search->directory) ? Searchable::yes : Searchable::no;
  }
  return search->searchable == Searchable::no;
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

void search_close(PosixSearch* search);

// The search for one file specification, its directory not yet opened.
int new_search(PosixSearchContext& context, const char* file_spec, const FileSpecParts& parts, PosixSearch** result) {
  auto* search = static_cast<PosixSearch*>(std::calloc(1, sizeof(PosixSearch)));
  if (search == nullptr) return ENOMEM;
  search->context = &context;
  search->access = context.access;
  const std::size_t spec_length = std::strlen(file_spec);
  search->file_spec = copy_of(file_spec, spec_length);
  search->directory_path =
      parts.directory_length == 0 ? copy_of(".", 1) : copy_of(parts.directory, parts.directory_length);
  if (search->file_spec == nullptr || search->directory_path == nullptr) {
    search_close(search);
    return ENOMEM;
  }
  search->pattern = search->file_spec + (spec_length - parts.name_length);
  search->pattern_length = parts.name_length;
  const int error = compile_wildcard(search->pattern, search->pattern_length, &search->compiled);
  if (error != 0) {
    search_close(search);
    return error;
  }
  local_time_cache_init(search->times);
  *result = search;
  return 0;
}

// Starts the search for `file_spec`: 0 with the search, else nothing is
// kept, and a failure ends as `*failure` says. READ_END for an empty name
// part, which matches nothing.
int search_open(PosixSearchContext& context, const char* file_spec, PosixSearch** result, SearchEnd* failure) {
  tzset();  // times are local, in the zone that TZ names now
  const FileSpecParts parts = split_file_spec(file_spec);
  if (parts.name_length == 0) return READ_END;  // an empty name matches nothing
  PosixSearch* search = nullptr;
  const int error = new_search(context, file_spec, parts, &search);
  // Only the pattern can be too long here: it has more positions than matching
  // keeps. That is the file specification's fault, not the directory's.
  if (error == ENAMETOOLONG) *failure = SearchEnd::not_searched;
  if (error != 0) return error;
  search->literal_pending = !has_wildcards(search->pattern);
  const int open_error = open_directory(search);
  if (open_error != 0) {
    search_close(search);
    return open_error;
  }
  const DirectoryAccess& access = *context.access;
  search->label_length = access.volume_label(access.context, search->directory, search->label, &search->label_modified);
  search->label_pending =
      search->label_length != 0 && wildcard_matches(*search->compiled, search->label, search->label_length);
  *result = search;
  return 0;
}

// Delivers the next entry into `record`: 0, READ_END after the last, or an errno value.
int search_next(PosixSearch* search, FindRecord& record) {
  if (search->label_pending) {
    search->label_pending = false;
    fill_find_record(record, search->label, search->label_length, ATTR_VOLUME_LABEL, 0,
                     pack_local_time(search->times, search->label_modified));
    return 0;
  }
  if (search->literal_pending) {
    search->literal_pending = false;
    EntryStat entry;
    const DirectoryAccess& access = *search->access;
    const int error = access.describe(access.context, search->directory, search->pattern, &entry);
    if (error == 0) {
      deliver_described(search, record, search->pattern, search->pattern_length, entry);
      return 0;
    }
    // Nor is a name longer than names are on most file systems, where the
    // lookup says it is too long: reading the directory would not find it.
    if (error == ENOENT || (error == ENAMETOOLONG && search->pattern_length >= NAME_BYTES)) return READ_END;
    // It may be there all the same (no search permission on its directory,
    // say): look for it as a pattern would find it, by reading the directory.
    // Where that was refused as it was opened, a refusal by the directory is
    // told as its own, and any other failure as the entry's.
    if (!search->readable) {
      if (refused_by_the_directory(search, error)) return EACCES;
      deliver_undescribed(record, search->pattern, search->pattern_length, EntryKind::unknown);
      note_undescribed(*search->context, search->pattern, search->pattern_length, error);
      return 0;
    }
    start_reading(search);
  }
  if (!search->reading) return READ_END;
  DescribedEntry found;
  const int result = reading_next(search->entries, &found);
  if (result != 0) {
    close_directory(search);
    return result;
  }
  if (found.error == 0) {
    deliver_described(search, record, found.name, found.name_length, found.stat);
  } else {
    deliver_undescribed(record, found.name, found.name_length, found.dirent_kind);
    if (!refused_by_the_directory(search, found.error)) {
      note_undescribed(*search->context, found.name, found.name_length, found.error);
    }
  }
  return 0;
}

void search_close(PosixSearch* search) {
  close_directory(search);
  std::free(search->file_spec);
  std::free(search->directory_path);
  free_wildcard(search->compiled);
  std::free(search);
}
std::uint16_t posix_find_first(void* opaque, const char* pattern, std::uint16_t /*attribute_mask*/,
                               FindRecord& record) {
  PosixSearchContext& context = *static_cast<PosixSearchContext*>(opaque);
  // Every kind of entry is always searched for: the host has no attribute
  // filter, and the listing asks for all of them.
  std::memset(&record, 0, sizeof record);
  context.outcome =
      SearchOutcome{SearchEnd::nothing_more, "", pattern, split_file_spec(pattern).directory_length, 0, "", ""};
  PosixSearch* search = nullptr;
  SearchEnd failure = SearchEnd::not_opened;
  int error = search_open(context, pattern, &search, &failure);
  if (error != 0) return ended(context, error, failure);
  error = search_next(search, record);
  if (error != 0) {
    failure = failure_of(search);
    search_close(search);
    return ended(context, error, failure);
  }
  store_state(record, search);
  return 0;
}

std::uint16_t posix_find_next(void* opaque, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;  // a call after the end stays at the end
  PosixSearchContext& context = *static_cast<PosixSearchContext*>(opaque);
  const int error = search_next(search, record);
  if (error == 0) return 0;
  const SearchEnd failure = failure_of(search);
  search_close(search);
  store_state<PosixSearch>(record, nullptr);
  return ended(context, error, failure);
}

void posix_end_search(void* context, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search != nullptr) search_close(search);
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
