// The whole run of the program, from the file specification to the exit status.
#pragma once

#include <cstdio>

#include "listing/report_output.h"
#include "search/find_record.h"

// The program's exit statuses.
enum ExitStatus {
  EXIT_LISTED = 0,      // the report was written
  EXIT_SYNTAX = 1,      // nothing matched, or no file specification: the syntax message was written
  EXIT_INCOMPLETE = 2,  // the directory could not be read to its end, or the report was not all written
};

// Lists the entries that match the file specification, using the search
// given, into `out`; a failure line, if any, goes to `errors`.
ExitStatus run_listing(const char* file_spec, const DirectorySearch& search, ReportOutput& out,
                       std::FILE* errors);
