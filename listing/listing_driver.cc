#include "listing/listing_driver.h"

#include <cstring>

#include "listing/entry_line.h"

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

// Closes the output and tells of a failure to write it.
ExitStatus finish(ReportOutput& out, ExitStatus status, std::FILE* errors) {
  const int write_error = output_close(out);
  if (write_error == 0) return status;
  std::fprintf(errors, "filvane: the report could not be written: %s\n", std::strerror(write_error));
  return EXIT_INCOMPLETE;
}

}  // namespace

ExitStatus run_listing(const char* file_spec, const DirectorySearch& search, ReportOutput& out,
                       std::FILE* errors) {
  FindRecord record;
  if (search.find_first(file_spec, ATTR_ALL_MASK, record) != 0) {
    put_text(out, SYNTAX);
    put_text(out, "  \n");
    put_text(out, BANNER);
    return finish(out, EXIT_SYNTAX, errors);
  }

  put_text(out, BANNER);
  put_text(out, "\n\n\n");
  put_text(out, HEADER);
  put_text(out, RULE);
  std::uint64_t total_bytes = print_entry_line(record, out);
  std::uint16_t result;
  while ((result = search.find_next(record)) == 0) total_bytes += print_entry_line(record, out);
  put_text(out, RULE);
  put_total_line(out, total_bytes);

  ExitStatus status = EXIT_LISTED;
  if (result != FIND_NO_MORE_FILES) {
    std::fprintf(errors, "filvane: the directory could not be read to its end: %s\n",
                 search.error_text(result));
    status = EXIT_INCOMPLETE;
  }
  return finish(out, status, errors);
}
