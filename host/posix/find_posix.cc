// find_first and find_next on POSIX hosts: the pipeline of posix_search.h
// behind the record, its results as the seam gives them, and what it tells
// besides them kept in the log.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/posix/find_posix.h"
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

void note_undescribed(SearchLog* log, const char* name, std::size_t length, int error) {
  if (log == nullptr || log->undescribed++ != 0) return;
  log->undescribed_error = error;
  if (length >= sizeof log->undescribed_name) length = sizeof log->undescribed_name - 1;
  std::memcpy(log->undescribed_name, name, length);
  log->undescribed_name[length] = '\0';
}

// What a step told, into the log.
void note(SearchLog* log, const SearchNotes& notes) {
  if (log == nullptr) return;
  if (notes.opened) log->opened = true;
  if (notes.undescribed_error != 0) {
    note_undescribed(log, notes.undescribed_name, notes.undescribed_length, notes.undescribed_error);
  }
}

// Where a search keeps its log, beside the pipeline the record points to.
struct PosixFind {
  PosixSearch* search;
  SearchLog* log;  // may be null
};

std::uint16_t posix_find_first(void* context, const char* pattern, std::uint16_t attribute_mask,
                               FindRecord& record) {
  return find_first_with(pattern, attribute_mask, record, default_search_tuning(), host_directory_access(),
                         static_cast<SearchLog*>(context));
}

std::uint16_t posix_find_next(void*, FindRecord& record) { return find_next(record); }

void posix_end_search(void*, FindRecord& record) { find_abandon(record); }

SearchEnd posix_ended(void* context, std::uint16_t result, const char** reason) {
  if (result == FIND_NO_MORE_FILES) return SearchEnd::nothing_more;
  // Whether the program's memory or the system's ran out, the directory is not to blame.
  if (result == ENOMEM) return SearchEnd::out_of_memory;
  *reason = std::strerror(result);
  return static_cast<SearchLog*>(context)->opened ? SearchEnd::cut_short : SearchEnd::not_opened;
}

std::size_t posix_directory_length(void*, const char* file_spec) {
  return split_file_spec(file_spec).directory_length;
}

std::uint64_t posix_undescribed(void* context, const char** first_name, const char** reason) {
  const auto* log = static_cast<SearchLog*>(context);
  if (log->undescribed != 0) {
    *first_name = log->undescribed_name;
    *reason = std::strerror(log->undescribed_error);
  }
  return log->undescribed;
}

}  // namespace

std::uint16_t find_first(const char* pattern, std::uint16_t attribute_mask, FindRecord& record) {
  return find_first_with(pattern, attribute_mask, record, default_search_tuning(), host_directory_access(), nullptr);
}

std::uint16_t find_first_with(const char* pattern, std::uint16_t /*attribute_mask*/, FindRecord& record,
                              const SearchTuning& tuning, const DirectoryAccess& access, SearchLog* log) {
  // Every kind of entry is always searched for: the host has no attribute
  // filter, and the listing asks for all of them.
  std::memset(&record, 0, sizeof record);
  if (log != nullptr) *log = SearchLog{};
  auto* find = static_cast<PosixFind*>(std::malloc(sizeof(PosixFind)));
  if (find == nullptr) return ENOMEM;
  find->log = log;
  SearchNotes notes = {};
  int result = posix_search_open(pattern, tuning, access, &find->search, &notes);
  note(log, notes);
  if (result != 0) {
    std::free(find);
    return result_of(result);
  }
  result = posix_search_next(find->search, record, &notes);
  note(log, notes);
  if (result != 0) {
    posix_search_close(find->search);
    std::free(find);
    return result_of(result);
  }
  store_state(record, find);
  return 0;
}

std::uint16_t find_next(FindRecord& record) {
  PosixFind* find = stored_state<PosixFind>(record);
  if (find == nullptr) return FIND_NO_MORE_FILES;
  SearchNotes notes = {};
  const int result = posix_search_next(find->search, record, &notes);
  note(find->log, notes);
  if (result != 0) {
    find_abandon(record);
    return result_of(result);
  }
  return 0;
}

void find_abandon(FindRecord& record) {
  PosixFind* find = stored_state<PosixFind>(record);
  if (find != nullptr) {
    posix_search_close(find->search);
    std::free(find);
  }
  store_state<PosixFind>(record, nullptr);
}

DirectorySearch posix_directory_search(SearchLog& log) {
  return {&log, posix_find_first, posix_find_next, posix_end_search, posix_ended, posix_directory_length,
          posix_undescribed};
}
