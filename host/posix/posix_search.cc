#include "host/posix/posix_search.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/posix/local_time.h"
#include "search/fill_record.h"
#include "search/posix_path.h"
#include "search/wildcard.h"

// Whether names may be looked up in the directory: asked once, at the first refusal.
enum class Searchable : unsigned char { not_asked, yes, no };

// Everything a running search keeps between calls.
struct PosixSearch {
  const DirectoryAccess* access;
  char* file_spec;       // a copy of the file specification
  const char* pattern;   // its name part
  std::size_t pattern_length;
  WildcardPattern* compiled;  // the pattern, ready to match
  char* directory_path;  // the directory it names, NUL-terminated
  SearchTuning tuning;
  OpenDirectory* directory;  // while names are left to read, or to look up
  bool readable;             // its names may be read (false only where a name without wildcards is looked up)
  bool reading;              // the source is open: entries come from it
  Searchable searchable;
  EntrySource source;
  bool label_pending;
  bool literal_pending;
  std::int64_t label_modified;
  std::size_t label_length;
  char label[VOLUME_LABEL_MAX];
  LocalTimeCache times;
};

namespace {

// Ends the reading of the directory, with the helpers that describe it.
void close_directory(PosixSearch* search) {
  if (search->reading) search->source.close(search->source.state);
  if (search->directory != nullptr) search->access->close(search->access->context, search->directory);
  search->reading = false;
  search->directory = nullptr;
}

SourceInput input_of(const PosixSearch* search) { return SourceInput{search->access, search->directory, search->compiled}; }

// Reads the open directory's entries from its start, the way the tuning chooses.
int start_reading(PosixSearch* search, SearchNotes* notes) {
  notes->opened = true;
  const int source_error = open_entry_source(input_of(search), search->tuning, &search->source);
  search->reading = source_error == 0;
  return source_error;
}

// Opens the directory: for reading its entries where the name part has
// wildcards, else for looking the name up in it (and reading it, should
// that be refused), so that every step of the search takes the one
// directory the path named at the start, whatever it names since.
int open_directory(PosixSearch* search, SearchNotes* notes) {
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
  return search->literal_pending ? 0 : start_reading(search, notes);
}

// The directory could not be read its first way after all, and nothing of
// it was delivered: it is read again from its start.
int read_again_from_start(PosixSearch* search) {
  search->source.close(search->source.state);
  search->reading = false;
  const int error = search->access->restart(search->access->context, search->directory);
  if (error != 0) return error;
  const int source_error = open_source_from_start(input_of(search), search->tuning, &search->source);
  search->reading = source_error == 0;
  return source_error;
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

// The search for one file specification, its directory not yet opened.
int new_search(const char* file_spec, const FileSpecParts& parts, const SearchTuning& tuning,
               const DirectoryAccess& access, PosixSearch** result) {
  auto* search = static_cast<PosixSearch*>(std::calloc(1, sizeof(PosixSearch)));
  if (search == nullptr) return ENOMEM;
  search->access = &access;
  search->tuning = tuning;
  const std::size_t spec_length = std::strlen(file_spec);
  search->file_spec = copy_of(file_spec, spec_length);
  search->directory_path =
      parts.directory_length == 0 ? copy_of(".", 1) : copy_of(parts.directory, parts.directory_length);
  if (search->file_spec == nullptr || search->directory_path == nullptr) {
    posix_search_close(search);
    return ENOMEM;
  }
  search->pattern = search->file_spec + (spec_length - parts.name_length);
  search->pattern_length = parts.name_length;
  const int error = compile_wildcard(search->pattern, search->pattern_length, &search->compiled);
  if (error != 0) {
    posix_search_close(search);
    return error;
  }
  local_time_cache_init(search->times);
  *result = search;
  return 0;
}

}  // namespace

int posix_search_open(const char* file_spec, const SearchTuning& tuning, const DirectoryAccess& access,
                      PosixSearch** result, SearchNotes* notes) {
  tzset();  // times are local, in the zone that TZ names now
  const FileSpecParts parts = split_file_spec(file_spec);
  if (parts.name_length == 0) return READ_END;  // an empty name matches nothing
  PosixSearch* search = nullptr;
  const int error = new_search(file_spec, parts, tuning, access, &search);
  // Only the pattern can be too long here: it has more positions than matching keeps.
  notes->pattern_refused = error == ENAMETOOLONG;
  if (error != 0) return error;
  search->literal_pending = !has_wildcards(search->pattern);
  const int open_error = open_directory(search, notes);
  if (open_error != 0) {
    posix_search_close(search);
    return open_error;
  }
  search->label_length =
      access.volume_label(access.context, search->directory, search->label, &search->label_modified);
  search->label_pending =
      search->label_length != 0 && wildcard_matches(*search->compiled, search->label, search->label_length);
  *result = search;
  return 0;
}

int posix_search_next(PosixSearch* search, FindRecord& record, SearchNotes* notes) {
  notes->undescribed_error = 0;
  if (search->label_pending) {
    search->label_pending = false;
    deliver(record, search->label, search->label_length, ATTR_VOLUME_LABEL, 0,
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
    if (error == ENOENT) return READ_END;
    // It may be there all the same (no search permission on its directory,
    // say): look for it as a pattern would find it, by reading the directory,
    // unless that was refused as it was opened.
    if (!search->readable) return EACCES;
    const int read_error = start_reading(search, notes);
    if (read_error != 0) return read_error;
  }
  if (!search->reading) return READ_END;
  DescribedEntry found;
  int result = search->source.next(search->source.state, &found);
  if (result == READ_AGAIN_FROM_START) {
    result = read_again_from_start(search);
    if (result == 0) result = search->source.next(search->source.state, &found);
  }
  if (result != 0) {
    close_directory(search);
    return result;
  }
  if (found.error == 0) {
    deliver_described(search, record, found.name, found.name_length, found.stat);
  } else {
    deliver_undescribed(record, found.name, found.name_length, found.dirent_kind);
    if (!refused_by_the_directory(search, found.error)) {
      notes->undescribed_error = found.error;
      notes->undescribed_name = found.name;
      notes->undescribed_length = found.name_length;
    }
  }
  return 0;
}

void posix_search_close(PosixSearch* search) {
  close_directory(search);
  std::free(search->file_spec);
  std::free(search->directory_path);
  free_wildcard(search->compiled);
  std::free(search);
}
