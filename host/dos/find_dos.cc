// SPDX-License-Identifier: MIT
// find_first and find_next on MS-DOS: bindings to the find-first and
// find-next services. Around each call the caller's record becomes the disk
// transfer address, and the address found before is put back afterwards,
// after success and after failure alike. DOS does the matching, the
// attributes, the 8.3 names and the volume label; the binding passes over
// the entries that are no file, directory or label, and ends a search that
// has given more entries than its directory can hold.
#include "host/dos/find_dos.h"

#include "host/dos/critical_error.h"
#include "host/dos/int21.h"
#include "search/dos_path.h"

namespace {

// The six attribute bits DOS defines, which DOS is handed for ATTR_ALL_MASK:
// DOSBox-X's DOS 5 takes FFFFh (and FFh, 1Eh) as a search for the volume
// label in the root, whatever directory the pattern names.
constexpr std::uint16_t DOS_ALL_ATTRIBUTES = 0x3F;

// A long name is kept in directory entries whose six attribute bits are
// these (read-only, hidden, system, label), whatever bits 40h and 80h hold,
// which DOS before 7 hands to every search whose mask has the label bit, as
// DOS_ALL_ATTRIBUTES has.
constexpr std::uint8_t LONG_NAME_ATTRIBUTES = 0x0F;

// Whether an entry DOS found is one to list: a file, a directory or a label.
// DOSBox-X hands a folder it mounts without a label a label of no name.
bool listed(const FindRecord& record) {
  if ((record.attribute & DOS_ALL_ATTRIBUTES) == LONG_NAME_ATTRIBUTES) return false;
  return (record.attribute & ATTR_VOLUME_LABEL) == 0 || record.name[0] != '\0';
}

// A FAT directory holds at most 65,536 entries, of 32 bytes each.
constexpr std::uint32_t FAT_DIRECTORY_ENTRIES_MOST = 65536;
constexpr std::uint32_t DIRECTORY_ENTRY_BYTES = 32;

// What a search that has given more entries than its directory can hold
// answers: DOS's "read fault".
constexpr std::uint16_t READ_FAULT = 30;
// DOS's "general failure".
constexpr std::uint16_t GENERAL_FAILURE = 31;

// Bit 12 of a drive's device attribute word (function 4409h): a remote drive.
constexpr std::uint16_t DRIVE_REMOTE = 0x1000;

// The most entries the directory that the pattern names can hold: those of a
// FAT directory, and, where it is a chain of clusters of a local drive, no
// more than the drive's clusters hold. A FAT12 or FAT16 root lies outside the
// clusters and may hold more than they do; a remote drive's geometry is not
// that of its directories. The root is told by the canonical form of the
// pattern (function 60h), whose directory part is then "X:\" alone; where
// DOS gives no such form the bound is that of a FAT directory alone.
std::uint32_t directory_entries_most(const char* pattern) {
  // A network name (\\SERVER\SHARE), which a redirector may take, is on no
  // drive; DOSBox gives it the current drive's canonical form.
  const bool separator = pattern[0] == '\\' || pattern[0] == '/';
  if (separator && (pattern[1] == '\\' || pattern[1] == '/')) return FAT_DIRECTORY_ENTRIES_MOST;
  char canonical[CANONICAL_NAME_BYTES];
  canonical[0] = '\0';  // a DOS before 3 answers 60h with nothing
  if (!dos_canonical_name(pattern, canonical)) return FAT_DIRECTORY_ENTRIES_MOST;
  const char letter = static_cast<char>(canonical[0] | 0x20);
  if (letter < 'a' || letter > 'z' || canonical[1] != ':' || canonical[2] != '\\') return FAT_DIRECTORY_ENTRIES_MOST;
  bool root = true;
  for (const char* c = canonical + 3; *c != '\0'; ++c) {
    if (*c == '\\') root = false;
  }
  if (root) return FAT_DIRECTORY_ENTRIES_MOST;
  // 1 A:, 2 B:, ...
  const auto drive = static_cast<std::uint8_t>(letter - 'a' + 1);
  std::uint16_t attributes;
  if (!dos_drive_attributes(drive, &attributes) || (attributes & DRIVE_REMOTE) != 0) return FAT_DIRECTORY_ENTRIES_MOST;
  DiskGeometry geometry;
  if (!dos_disk_geometry(drive, &geometry)) return FAT_DIRECTORY_ENTRIES_MOST;
  const std::uint32_t per_cluster =
      std::uint32_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector / DIRECTORY_ENTRY_BYTES;
  if (per_cluster == 0 || geometry.clusters == 0 || geometry.clusters >= FAT_DIRECTORY_ENTRIES_MOST / per_cluster) {
    return FAT_DIRECTORY_ENTRIES_MOST;
  }
  return geometry.clusters * per_cluster;
}

// DOS's error numbers and their texts.
const char* error_text(std::uint16_t error) {
  switch (error) {
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 15: return "invalid drive";
    case 21: return "drive not ready";
    case 23: return "data error";
    case 26: return "unknown media type";
    case 27: return "sector not found";
    case 30: return "read fault";
    case 31: return "general failure";
    default: return "DOS error";
  }
}

// Runs one find service with the record as the transfer address, then find
// next until DOS gives an entry to list: 0, or the error number with its
// upper 8 bits cleared, after telling in the outcome how the search ended.
template <typename Service>
std::uint16_t find_listed_entry(DosSearchContext& context, FindRecord& record, Service service) {
  std::uint16_t saved_segment;
  std::uint16_t saved_offset;
  dos_get_transfer_address(&saved_segment, &saved_offset);
  dos_set_transfer_address(dos_data_segment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&record)));
  dos_take_failed_critical_error();
  Int21Result result = service();
  bool too_many = false;
  while (!result.failed) {
    too_many = ++context.entries_given > context.entries_most;
    if (too_many || listed(record)) break;
    result = dos_find_next();
  }
  dos_set_transfer_address(saved_segment, saved_offset);
  // A critical error answered Fail (or Abort, which the program takes as
  // Fail) is the search's failure, whatever DOS answers for it: "path not
  // found", or "no more files" from the FreeDOS kernel, as if the directory
  // had ended.
  const std::uint16_t failed_critical_error = dos_take_failed_critical_error();
  if (result.failed && failed_critical_error != 0) result.ax = failed_critical_error;
  SearchOutcome& outcome = context.outcome;
  if (too_many) {
    outcome.end = SearchEnd::cut_short;
    outcome.reason = "more entries than the directory can hold";
    return READ_FAULT;
  }
  if (!result.failed) {
    record.size_high = 0;  // DOS fills the 43 bytes before it
    // What DOS gives as a directory's or a label's size (a mounted folder's
    // 4096, a damaged entry's bytes) is no file's bytes: it counts as 0.
    if ((record.attribute & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) != 0) record.size = 0;
    return 0;
  }
  // 2 "file not found" and 18 "no more files": nothing (more) matched. A
  // refused find_first ("path not found" for "A:\*.*;X" as for a missing
  // directory) does not say which part of the file specification DOS
  // refused: the whole file specification is named. After DOS has given an
  // entry, a failure is the directory's.
  const bool nothing_more = failed_critical_error == 0 && (result.ax == 2 || result.ax == FIND_NO_MORE_FILES);
  outcome.end = nothing_more                ? SearchEnd::nothing_more
                : context.entries_given > 0 ? SearchEnd::cut_short
                                            : SearchEnd::not_searched;
  outcome.reason = nothing_more ? "" : error_text(result.ax);
  return nothing_more ? result.ax : find_failure(result.ax, GENERAL_FAILURE);
}

std::uint16_t dos_first(void* context, const char* pattern, std::uint16_t attribute_mask, FindRecord& record) {
  DosSearchContext& search = *static_cast<DosSearchContext*>(context);
  search.outcome = SearchOutcome{SearchEnd::nothing_more, "", pattern, dos_directory_length(pattern), 0, "", ""};
  search.entries_given = 0;
  if (attribute_mask == ATTR_ALL_MASK) attribute_mask = DOS_ALL_ATTRIBUTES;
  return find_listed_entry(search, record, [&] {
    const Int21Result result = dos_find_first(pattern, attribute_mask);
    // Asked once DOS has found the drive, so that a drive without a disk is not asked twice.
    if (!result.failed) search.entries_most = directory_entries_most(pattern);
    return result;
  });
}

std::uint16_t dos_next(void* context, FindRecord& record) {
  return find_listed_entry(*static_cast<DosSearchContext*>(context), record, [] { return dos_find_next(); });
}

// A DOS search holds nothing outside the record.
void dos_end_search(void* context, FindRecord&) {
  static_cast<DosSearchContext*>(context)->outcome.end = SearchEnd::stopped;
}

const SearchOutcome* dos_outcome(void* context) { return &static_cast<DosSearchContext*>(context)->outcome; }

}  // namespace

DirectorySearch dos_directory_search(DosSearchContext& context) {
  return {&context, dos_first, dos_next, dos_end_search, dos_outcome};
}
