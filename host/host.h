// SPDX-License-Identifier: MIT
// The boundary between the listing, which is the same source on every host,
// and the host it runs on. The listing reaches its host only through what this
// header names; a host reaches the listing only through run_listing.
//
// A host is one folder beside this header (host/posix/, ...) holding:
//   - its start-up: calls run_listing with the first argument (the empty
//     string when there is none), its search and its output, and the count
//     of the arguments after it where a shell may have expanded a pattern
//     into them, then ends the process with the status returned;
//   - its output: the write functions and the report buffer of HostOutput;
//   - its search: the DirectorySearch below, over its own directory
//     services, with a context in which it keeps the outcome it tells;
//   - its source list (CMakeLists.txt in its folder), which also picks its
//     name policy: one definition of put_entry_name (listing/entry_name.h),
//     UTF-8 (listing/entry_name_utf8.cc) or code-page bytes
//     (listing/entry_name_codepage.cc).
// What the bindings may share (the wildcard matcher, the shortening of long
// names, the packing of a broken-down time into the DOS words, UTF-8
// decoding) is in search/, beside FindRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/find_record.h"

// ---- What a host gets ----

// The program's exit statuses.
enum ExitStatus {
  EXIT_LISTED = 0,      // the report was written
  EXIT_SYNTAX = 1,      // nothing matched, no file specification, or the directory could not be opened:
                        // the syntax message was written
  EXIT_INCOMPLETE = 2,  // the directory could not be read to its end, entries could not be looked at, or the
                        // report was not all written
};

struct HostOutput;
struct DirectorySearch;

// The whole run, from the file specification to the exit status: the report
// or the syntax message through output.write_report, a line for each failure
// through output.write_errors. Allocates nothing and keeps nothing.
// `further_arguments`, the arguments given after the file specification, are
// not listed; when there are any a line on the error stream says so, as a
// pattern that the shell expanded comes as many arguments. The status stays
// the report's.
ExitStatus run_listing(const char* file_spec, const DirectorySearch& search, const HostOutput& output,
                       int further_arguments = 0);

// ---- What a host supplies ----

// Where the report and the error lines go. A write function writes all
// `length` bytes, turning each line feed into the host's line end, and
// returns 0, or the host's error number when it could not.
struct HostOutput {
  void* context;  // handed to each function as it is
  int (*write_report)(void* context, const char* bytes, std::size_t length);
  int (*write_errors)(void* context, const char* bytes, std::size_t length);
  // A short text naming an error number of write_report or close_report.
  const char* (*error_text)(void* context, int error);
  // Closes the report's stream once the listing has written all, so that an
  // error told only then is told too: 0, or the host's error number. Null
  // where closing tells nothing.
  int (*close_report)(void* context);
  // The report is gathered here and written in blocks of up to this size.
  char* buffer;
  std::size_t buffer_bytes;  // at least REPORT_BUFFER_MIN
  // Write each line as soon as it is complete (for a terminal), not only
  // when the buffer is full.
  bool line_at_a_time;
  // Both streams are terminals, which show them as one: an error line after
  // the syntax message, which ends without a line end, starts a line of its own.
  bool errors_share_terminal;
};

constexpr std::size_t REPORT_BUFFER_MIN = 512;

// How a search ended, as far as the listing tells endings apart.
enum class SearchEnd {
  nothing_more,   // nothing (more) matched: the normal end
  not_opened,     // the directory could not be opened; no entry was read
  cut_short,      // the directory could not be read to its end
  not_searched,   // the file specification was refused as a whole: by a host whose error does not say
                  // which part it refused (DOS's "path not found"), or a name part too long to be
                  // matched; no entry was read
  out_of_memory,  // memory ran out: nothing more could be read
  stopped,        // given up by end_search, after a failed write
};

// How a search ended, and what the listing tells of it after the report.
struct SearchOutcome {
  SearchEnd end;
  const char* reason;            // a short text naming the error; "" when nothing_more
  const char* directory;         // the directory as searched, as the file specification wrote it
  std::size_t directory_length;  //   (length 0: the current directory), not NUL-terminated
  std::uint64_t undescribed;     // entries delivered with zeros: could not be looked at, not for a denied permission
  const char* undescribed_name;  // the first of them, and why
  const char* undescribed_reason;
};

// The directory search as the listing sees it: find_first and find_next as
// they are specified beside FindRecord (0 when an entry was delivered into
// the record, else a number from 1 to 255, FIND_NO_MORE_FILES at the normal
// end), with a context, so that a search in memory can stand in for the
// host's. How the search ended is told once, by its outcome.
struct DirectorySearch {
  void* context;
  std::uint16_t (*find_first)(void* context, const char* pattern, std::uint16_t attribute_mask, FindRecord& record);
  std::uint16_t (*find_next)(void* context, FindRecord& record);
  // Gives up a search that has not ended, releasing what it holds; its outcome's end is then `stopped`.
  void (*end_search)(void* context, FindRecord& record);
  // Valid once the search has ended (a non-zero result, or end_search), until the next find_first.
  const SearchOutcome* (*outcome)(void* context);
};
