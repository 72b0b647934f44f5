// find_first and find_next on POSIX hosts: the pipeline of posix_search.h
// behind the record, its results as the seam gives them, and its end, its
// reasons and the entries it could not look at told in the outcome.
#include "host/posix/find_posix.h"

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "host/posix/posix_search.h"
#include "search/find_record.h"
#include "search/posix_path.h"
#include "search/search_state.h"

namespace {

// The search's results as the seam's: 1 to 255, and never the "no more
// files" number, which Linux also uses for EXDEV.
std::uint16_t result_of(int error) {
  if (error == READ_END) return FIND_NO_MORE_FILES;
  if (error <= 0 || error > 255 || error == FIND_NO_MORE_FILES) return EIO;
  return static_cast<std::uint16_t>(error);
}

// Copies `length` bytes of `text` into `room`, cut to fit, NUL-terminated.
template <std::size_t N>
const char* keep_text(char (&room)[N], const char* text, std::size_t length) {
  if (length >= N) length = N - 1;
  std::memcpy(room, text, length);
  room[length] = '\0';
  return room;
}

// What a step told besides its entry, into the outcome.
void note(PosixSearchContext& context, const SearchNotes& notes) {
  if (notes.opened) context.opened = true;
  if (notes.pattern_refused) context.pattern_refused = true;
  if (notes.undescribed_error == 0) return;
  SearchOutcome& outcome = context.outcome;
  if (outcome.undescribed++ != 0) return;
  outcome.undescribed_name = keep_text(context.undescribed_name, notes.undescribed_name, notes.undescribed_length);
  const char* reason = std::strerror(notes.undescribed_error);
  outcome.undescribed_reason = keep_text(context.undescribed_reason, reason, std::strlen(reason));
}

// Tells the search's end, `error` (READ_END or an errno value), in the
// outcome, and gives the seam's result for it.
std::uint16_t ended(PosixSearchContext& context, int error) {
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
    // A pattern that cannot be matched is the file specification's fault, not the directory's.
    outcome.end = context.opened            ? SearchEnd::cut_short
                  : context.pattern_refused ? SearchEnd::not_searched
                                            : SearchEnd::not_opened;
  }
  return result_of(error);
}

std::uint16_t posix_find_first(void* opaque, const char* pattern, std::uint16_t /*attribute_mask*/,
                               FindRecord& record) {
  PosixSearchContext& context = *static_cast<PosixSearchContext*>(opaque);
  // Every kind of entry is always searched for: the host has no attribute
  // filter, and the listing asks for all of them.
  std::memset(&record, 0, sizeof record);
  context.outcome = SearchOutcome{SearchEnd::nothing_more, "", pattern, split_file_spec(pattern).directory_length,
                                  0, "", ""};
  context.opened = false;
  context.pattern_refused = false;
  PosixSearch* search = nullptr;
  SearchNotes notes = {};
  int error = posix_search_open(pattern, context.tuning, *context.access, &search, &notes);
  note(context, notes);
  if (error != 0) return ended(context, error);
  notes = SearchNotes{};
  error = posix_search_next(search, record, &notes);
  note(context, notes);
  if (error != 0) {
    posix_search_close(search);
    return ended(context, error);
  }
  store_state(record, search);
  return 0;
}

std::uint16_t posix_find_next(void* opaque, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search == nullptr) return FIND_NO_MORE_FILES;  // a call after the end stays at the end
  PosixSearchContext& context = *static_cast<PosixSearchContext*>(opaque);
  SearchNotes notes = {};
  const int error = posix_search_next(search, record, &notes);
  note(context, notes);
  if (error == 0) return 0;
  posix_search_close(search);
  store_state<PosixSearch>(record, nullptr);
  return ended(context, error);
}

void posix_end_search(void* context, FindRecord& record) {
  PosixSearch* search = stored_state<PosixSearch>(record);
  if (search != nullptr) posix_search_close(search);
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
