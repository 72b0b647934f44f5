// SPDX-License-Identifier: MIT
// The filvane command on POSIX hosts: lists the directory entries matching
// the first argument, a file specification.
#include "host/host.h"
#include "host/posix/find_posix.h"
#include "host/posix/output_posix.h"

namespace {

// In static storage, not on the stack: some systems give a process a stack
// smaller than this.
char report_buffer[64 * 1024];

}  // namespace

int main(int argc, char** argv) {
  const char* file_spec = argc > 1 ? argv[1] : "";
  PosixSearchContext search = {};
  return run_listing(file_spec, posix_directory_search(search), posix_output(report_buffer, sizeof report_buffer),
                     argc > 2 ? argc - 2 : 0);
}
