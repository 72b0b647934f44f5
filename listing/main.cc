// The filvane command: lists the directory entries matching the first
// argument, a file specification.
#include <cstdio>

#include "listing/listing_driver.h"
#include "listing/report_output.h"
#include "search/find_record.h"

int main(int argc, char** argv) {
  const char* file_spec = argc > 1 ? argv[1] : "";
  ReportOutput out;
  output_open(out, stdout);
  return run_listing(file_spec, host_directory_search(), out, stderr);
}
