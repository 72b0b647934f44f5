// SPDX-License-Identifier: MIT
// The drive of a file specification as Windows counts it: a letter of one
// UTF-16 unit, whatever its bytes in the UTF-8 that the program holds.
#include "host/windows/search_path.h"

#include <gtest/gtest.h>

#include <string>

#include "search/dos_path.h"

namespace {

TEST(WindowsDriveLength, TheLetterIsOneUtf16Unit) {
  const struct {
    const char* file_spec;
    const char* directory;
  } cases[] = {
      {"C:\\*", "C:\\"},
      {"1:*", "1:"},
      {"\xC3\xA9:\\*", "\xC3\xA9:\\"},  // U+00E9
      {"\xC3\xA9:*", "\xC3\xA9:"},
      {"\xE2\x82\xAC:\\SUB\\*", "\xE2\x82\xAC:\\SUB"},  // U+20AC
      {"\xED\xA0\x80:\\*", "\xED\xA0\x80:\\"},          // an unpaired surrogate, kept as typed
      {"\xFF:\\*", "\xFF:\\"},                          // a stray byte, one U+FFFD
      {"\xF0\x9F\x98\x80:\\*", "\xF0\x9F\x98\x80:"},    // two units: no letter
      {"\xF0\x9F\x98\x80:*", ""},
      {"\xC3\xA9\xC3\xA9:\\*", "\xC3\xA9\xC3\xA9:"},  // two letters: no drive
      {"\\\\?\\\xC3\xA9:\\*", "\\\\?\\\xC3\xA9:\\"},
      {"\\\\?\\\xE2\x82\xAC:*", "\\\\?\\\xE2\x82\xAC:"},
      {"\\\\.\\\xC3\xA9:\\SUB\\*", "\\\\.\\\xC3\xA9:\\SUB"},
      {"\xC3", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(c.file_spec, dos_directory_length(c.file_spec, windows_drive_length)), c.directory)
        << c.file_spec;
  }
}

}  // namespace
