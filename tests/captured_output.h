// SPDX-License-Identifier: MIT
// A host output that keeps what the listing writes, for the tests: the
// report and the error lines in two strings, with write failures injected
// on demand: from one write on, or of that one write alone.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

struct CapturedOutput {
  std::string report;
  std::string errors;
  std::string both;         // the two as one terminal would show them
  int writes = 0;           // calls of write_report so far
  int closes = 0;           // calls of close_report so far
  int fail_from_write = 0;  // 1 and on: that call of write_report and every later one fails
  int fail_only_write = 0;  // 1 and on: that call of write_report fails, the others go out
  int failure = 28;         // with this error number
  int close_failure = 0;    // the error number of closing the report; 0: it closes
  bool line_at_a_time = false;
  bool errors_share_terminal = false;
  std::vector<char> buffer;

  explicit CapturedOutput(std::size_t buffer_bytes = 64 * 1024) : buffer(buffer_bytes) {}

  HostOutput host() {
    return {this,          write_report,  write_errors,   error_text,           close_report,
            buffer.data(), buffer.size(), line_at_a_time, errors_share_terminal};
  }

 private:
  static int write_report(void* context, const char* bytes, std::size_t length) {
    auto* self = static_cast<CapturedOutput*>(context);
    ++self->writes;
    if (self->writes == self->fail_only_write) return self->failure;
    if (self->writes >= self->fail_from_write && self->fail_from_write > 0) return self->failure;
    self->report.append(bytes, length);
    self->both.append(bytes, length);
    return 0;
  }
  static int write_errors(void* context, const char* bytes, std::size_t length) {
    auto* self = static_cast<CapturedOutput*>(context);
    self->errors.append(bytes, length);
    self->both.append(bytes, length);
    return 0;
  }
  static int close_report(void* context) {
    auto* self = static_cast<CapturedOutput*>(context);
    ++self->closes;
    return self->close_failure;
  }
  static const char* error_text(void*, int error) {
    return error == 28 ? "No space left on device" : error == 5 ? "Input/output error" : "some error";
  }
};
