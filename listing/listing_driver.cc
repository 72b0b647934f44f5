// SPDX-License-Identifier: MIT
// The run of the program, from the file specification to the exit status:
// the search decides between the report and the syntax message, and every
// failure ends as one line on the host's error stream after the report.
#include <cstring>

#include "host/host.h"
#include "listing/entry_line.h"
#include "listing/entry_name.h"
#include "listing/report_output.h"

namespace {

const char BANNER[] = "  Filvane 1.0 - directory lister";
const char HEADER[] = "  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\n";
const char RULE[] = "  ----------------------------------------------------------------------------\n";
const char TOTAL_LABEL[] = "  Total Bytes This File/Directory(s)";
const char SYNTAX[] = "  SYNTAX: FILVANE <wildfilespec>\n  SYNTAX: FILVANE <singlefile>";

void put_total_line(ReportOutput& out, WideCount total_bytes) {
  output_reserve(out, REPORT_LINE_ROOM);
  put_left(out, TOTAL_LABEL, 12);
  put_blanks(out, 3);
  put_unsigned_right(out, total_bytes, 8);
  put_bytes(out, "\n\n", 2);
}

// One line for the error stream, gathered in the report buffer, which is
// free once the report has been flushed. What does not fit is cut. Every
// text goes through the host's name policy, as in the table: the
// argument, a name or a system's message may hold anything.
struct ErrorLine {
  ReportOutput* out;
  char* at;
  char* limit;  // room is kept behind it for the line feed
};

// `own_line`: the output so far ends inside a line that the error stream
// shares, so the line starts on a new one.
ErrorLine start_error_line(ReportOutput& out, bool own_line = false) {
  ErrorLine line = {&out, out.bytes, out.bytes + out.capacity - 1};
  if (own_line) *line.at++ = '\n';
  return line;
}

void add_bytes(ErrorLine& line, const char* text, std::size_t length) {
  line.at = put_clean_text(line.at, line.limit, text, length);
}

void add_text(ErrorLine& line, const char* text) { add_bytes(line, text, std::strlen(text)); }

void add_number(ErrorLine& line, std::uint64_t value) {
  char digits[20];
  add_bytes(line, digits, static_cast<std::size_t>(format_unsigned_right(digits, value, 0) - digits));
}

// The directory that was searched, quoted.
void add_directory(ErrorLine& line, const SearchOutcome& outcome) {
  add_text(line, "'");
  if (outcome.directory_length == 0) {
    add_text(line, ".");
  } else {
    add_bytes(line, outcome.directory, outcome.directory_length);
  }
  add_text(line, "'");
}

// Writes the line; a failure to write it has nowhere left to be told.
void end_error_line(ErrorLine& line) {
  *line.at++ = '\n';
  const HostOutput& host = *line.out->host;
  host.write_errors(host.context, line.out->bytes, static_cast<std::size_t>(line.at - line.out->bytes));
}

// A failed write or close of the report is told, and makes it incomplete.
ExitStatus told_of_write(ReportOutput& out, int write_error, ExitStatus status) {
  if (write_error == 0) return status;
  ErrorLine line = start_error_line(out);
  add_text(line, "filvane: the report could not be written: ");
  add_text(line, out.host->error_text(out.host->context, write_error));
  end_error_line(line);
  return EXIT_INCOMPLETE;
}

// The status of a run whose report has been flushed and whose other lines
// have been told: the report's stream is closed, and a failure to write it
// or to close it is told.
ExitStatus finish(ReportOutput& out, int write_error, ExitStatus status) {
  status = told_of_write(out, write_error, status);
  const HostOutput& host = *out.host;
  return told_of_write(out, host.close_report == nullptr ? 0 : host.close_report(host.context), status);
}

// Whether the search's end is told by a line of its own.
bool end_is_told(const SearchOutcome& outcome) {
  return outcome.end != SearchEnd::nothing_more && outcome.end != SearchEnd::stopped;
}

// Tells how a search that failed ended, after the report: the directory
// named (or the whole file specification, when the host cannot tell), and why. Returns whether entries were lost.
bool tell_search_end(ReportOutput& out, const SearchOutcome& outcome, const char* file_spec, bool own_line) {
  if (!end_is_told(outcome)) return false;
  ErrorLine line = start_error_line(out, own_line);
  if (outcome.end == SearchEnd::out_of_memory) {
    add_text(line, "filvane: out of memory");
    end_error_line(line);
    return true;
  }
  if (outcome.end == SearchEnd::not_searched) {
    add_text(line, "filvane: the file specification '");
    add_text(line, file_spec);
    add_text(line, "' could not be searched: ");
  } else {
    add_text(line, "filvane: the directory ");
    add_directory(line, outcome);
    add_text(line, outcome.end == SearchEnd::not_opened ? " could not be read: " : " could not be read to its end: ");
  }
  add_text(line, outcome.reason);
  end_error_line(line);
  return outcome.end == SearchEnd::cut_short;
}

// Tells of the entries listed with zeros because they could not be looked
// at; returns whether there were any.
bool tell_undescribed(ReportOutput& out, const SearchOutcome& outcome) {
  if (outcome.undescribed == 0) return false;
  ErrorLine line = start_error_line(out);
  add_text(line, "filvane: the entry '");
  add_text(line, outcome.undescribed_name);
  add_text(line, "'");
  if (outcome.undescribed > 1) {
    add_text(line, " and ");
    add_number(line, outcome.undescribed - 1);
    add_text(line, " more");
  }
  add_text(line, " could not be looked at: ");
  add_text(line, outcome.undescribed_reason);
  end_error_line(line);
  return true;
}

// Tells that the arguments after the file specification were not listed:
// where a shell expands an unquoted pattern, they are the rest of its matches.
void tell_further_arguments(ReportOutput& out, const char* file_spec, int further_arguments, bool own_line) {
  if (further_arguments <= 0) return;
  ErrorLine line = start_error_line(out, own_line);
  add_text(line, "filvane: only the first of ");
  add_number(line, static_cast<std::uint64_t>(further_arguments) + 1);
  add_text(line, " arguments, '");
  add_text(line, file_spec);
  add_text(line, "', was listed: a pattern is quoted to keep the shell from expanding it");
  end_error_line(line);
}

}  // namespace

ExitStatus run_listing(const char* file_spec, const DirectorySearch& search, const HostOutput& output,
                       int further_arguments) {
  ReportOutput out;
  output_open(out, output);
  FindRecord record;
  if (search.find_first(search.context, file_spec, ATTR_ALL_MASK, record) != 0) {
    put_text(out, SYNTAX);
    put_text(out, "  \n");
    put_text(out, BANNER);
    const int write_error = output_flush(out);
    // The message ends without a line end: on a terminal the line would run on from the banner.
    const bool own_line = write_error == 0 && output.errors_share_terminal;
    const SearchOutcome& outcome = *search.outcome(search.context);
    const bool lost = tell_search_end(out, outcome, file_spec, own_line);
    tell_further_arguments(out, file_spec, further_arguments, own_line && !end_is_told(outcome));
    return finish(out, write_error, lost ? EXIT_INCOMPLETE : EXIT_SYNTAX);
  }

  put_text(out, BANNER);
  put_text(out, "\n\n\n");
  put_text(out, HEADER);
  put_text(out, RULE);
  WideCount total_bytes = {0, 0};
  do {
    add_to(total_bytes, print_entry_line(record, out));
    output_line_done(out);
    // Once the report cannot be written, reading on would be work for nothing.
    if (out.write_error != 0) {
      search.end_search(search.context, record);
      break;
    }
  } while (search.find_next(search.context, record) == 0);
  put_text(out, RULE);
  put_total_line(out, total_bytes);

  const int write_error = output_flush(out);
  const SearchOutcome& outcome = *search.outcome(search.context);
  bool lost = tell_search_end(out, outcome, file_spec, false);
  lost = tell_undescribed(out, outcome) || lost;
  tell_further_arguments(out, file_spec, further_arguments, false);
  return finish(out, write_error, lost ? EXIT_INCOMPLETE : EXIT_LISTED);
}
