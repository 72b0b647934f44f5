// find_first and find_next on MS-DOS: thin bindings to the find-first and
// find-next services. Around each call the caller's record becomes the disk
// transfer address, and the address found before is put back afterwards,
// after success and after failure alike. DOS does the matching, the
// attributes, the 8.3 names and the volume label.
#include "host/dos/find_dos.h"

#include "host/dos/int21.h"
#include "search/dos_path.h"

namespace {

// The six attribute bits DOS defines, which DOS is handed for ATTR_ALL_MASK:
// DOSBox-X's DOS 5 takes FFFFh (and FFh, 1Eh) as a search for the volume
// label in the root, whatever directory the pattern names.
constexpr std::uint16_t DOS_ALL_ATTRIBUTES = 0x3F;

// Runs one find service with the record as the transfer address: 0, or the
// error number with its upper 8 bits cleared.
template <typename Service>
std::uint16_t with_record_as_transfer_address(FindRecord& record, Service service) {
  std::uint16_t saved_segment;
  std::uint16_t saved_offset;
  dos_get_transfer_address(&saved_segment, &saved_offset);
  dos_set_transfer_address(dos_data_segment(),
                           static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&record)));
  const Int21Result result = service();
  dos_set_transfer_address(saved_segment, saved_offset);
  if (result.failed) return static_cast<std::uint16_t>(result.ax & 0xFF);
  record.size_high = 0;  // DOS fills the 43 bytes before it
  return 0;
}

std::uint16_t dos_first(void* context, const char* pattern, std::uint16_t attribute_mask, FindRecord& record) {
  const std::uint16_t result = find_first(pattern, attribute_mask, record);
  static_cast<DosSearchLog*>(context)->started = result == 0;
  return result;
}

std::uint16_t dos_next(void*, FindRecord& record) { return find_next(record); }

void dos_end_search(void*, FindRecord&) {}  // a DOS search holds nothing outside the record

// DOS's error numbers and their texts.
const char* error_text(std::uint16_t result) {
  switch (result) {
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 15: return "invalid drive";
    case 21: return "drive not ready";
    case 23: return "data error";
    case 30: return "read fault";
    default: return "DOS error";
  }
}

SearchEnd dos_ended(void* context, std::uint16_t result, const char** reason) {
  // 2 "file not found" and 18 "no more files": nothing (more) matched.
  if (result == FIND_NO_MORE_FILES || result == 2) return SearchEnd::nothing_more;
  *reason = error_text(result);
  // A refused find_first ("path not found" for "A:\*.*;X" as for a missing
  // directory) does not say which part of the specification DOS refused.
  return static_cast<DosSearchLog*>(context)->started ? SearchEnd::cut_short : SearchEnd::not_searched;
}

std::size_t dos_length_of_directory(void*, const char* file_spec) { return dos_directory_length(file_spec); }

std::uint64_t dos_undescribed(void*, const char**, const char**) { return 0; }

}  // namespace

std::uint16_t find_first(const char* pattern, std::uint16_t attribute_mask, FindRecord& record) {
  if (attribute_mask == ATTR_ALL_MASK) attribute_mask = DOS_ALL_ATTRIBUTES;
  return with_record_as_transfer_address(record, [&] { return dos_find_first(pattern, attribute_mask); });
}

std::uint16_t find_next(FindRecord& record) {
  return with_record_as_transfer_address(record, [] { return dos_find_next(); });
}

DirectorySearch dos_directory_search(DosSearchLog& log) {
  return {&log, dos_first, dos_next, dos_end_search, dos_ended, dos_length_of_directory, dos_undescribed};
}
