// The run of the program, from the file specification to the exit status:
// the search decides between the report and the syntax message, and every
// failure ends as one line on the host's error stream after the report.
#include <cstring>

#include "host/host.h"
#include "listing/entry_line.h"
#include "listing/report_output.h"

namespace {

const char BANNER[] = "  Filvane 1.0 - directory lister";
const char HEADER[] =
    "  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\n";
const char RULE[] =
    "  ----------------------------------------------------------------------------\n";
const char TOTAL_LABEL[] = "  Total Bytes This File/Directory(s)";
const char SYNTAX[] = "  SYNTAX: FILVANE <wildfilespec>\n  SYNTAX: FILVANE <singlefile>";

void put_total_line(ReportOutput& out, std::uint64_t total_bytes) {
  output_reserve(out, REPORT_LINE_ROOM);
  put_left(out, TOTAL_LABEL, 12);
  put_blanks(out, 3);
  put_unsigned_right(out, total_bytes, 8);
  put_bytes(out, "\n\n", 2);
}

// One line for the error stream, gathered in the report buffer, which is
// free once the report has been flushed. What does not fit is cut; control
// bytes show as '?', as a file specification may hold any.
struct ErrorLine {
  ReportOutput* out;
  char* at;
  char* limit;  // room is kept behind it for the line feed
};

ErrorLine start_error_line(ReportOutput& out) { return {&out, out.bytes, out.bytes + out.capacity - 1}; }

void add_bytes(ErrorLine& line, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length && line.at != line.limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    *line.at++ = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
}

void add_text(ErrorLine& line, const char* text) { add_bytes(line, text, std::strlen(text)); }

// Writes the line; a failure to write it has nowhere left to be told.
void end_error_line(ErrorLine& line) {
  *line.at++ = '\n';
  const HostOutput& host = *line.out->host;
  host.write_errors(host.context, line.out->bytes, static_cast<std::size_t>(line.at - line.out->bytes));
}

// The status of a run whose report has been flushed: a failed write of
// the report is told, and makes it incomplete.
ExitStatus told_of_write(ReportOutput& out, int write_error, ExitStatus status) {
  if (write_error == 0) return status;
  ErrorLine line = start_error_line(out);
  add_text(line, "filvane: the report could not be written: ");
  add_text(line, out.host->error_text(out.host->context, write_error));
  end_error_line(line);
  return EXIT_INCOMPLETE;
}

}  // namespace

ExitStatus run_listing(const char* file_spec, const DirectorySearch& search, const HostOutput& output) {
  ReportOutput out;
  output_open(out, output);
  FindRecord record;
  const std::uint16_t first = search.find_first(search.context, file_spec, ATTR_ALL_MASK, record);
  if (first != 0) {
    put_text(out, SYNTAX);
    put_text(out, "  \n");
    put_text(out, BANNER);
    const int write_error = output_flush(out);
    // Nothing matched, or the directory could not be opened: only the second is told.
    const char* failure = search.failure_text(search.context, first);
    if (failure != nullptr) {
      const std::size_t directory_length = search.directory_length(search.context, file_spec);
      ErrorLine line = start_error_line(out);
      add_text(line, "filvane: the directory '");
      if (directory_length == 0) {
        add_text(line, ".");
      } else {
        add_bytes(line, file_spec, directory_length);
      }
      add_text(line, "' could not be read: ");
      add_text(line, failure);
      end_error_line(line);
    }
    return told_of_write(out, write_error, EXIT_SYNTAX);
  }

  put_text(out, BANNER);
  put_text(out, "\n\n\n");
  put_text(out, HEADER);
  put_text(out, RULE);
  std::uint64_t total_bytes = print_entry_line(record, out);
  std::uint16_t result;
  while ((result = search.find_next(search.context, record)) == 0) total_bytes += print_entry_line(record, out);
  put_text(out, RULE);
  put_total_line(out, total_bytes);

  const int write_error = output_flush(out);
  const char* failure = search.failure_text(search.context, result);
  if (failure != nullptr) {
    ErrorLine line = start_error_line(out);
    add_text(line, "filvane: the directory could not be read to its end: ");
    add_text(line, failure);
    end_error_line(line);
  }
  return told_of_write(out, write_error, failure ? EXIT_INCOMPLETE : EXIT_LISTED);
}
