// SPDX-License-Identifier: MIT
// The directory part of a DOS or Windows file specification.
#include "search/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DosDirectoryLength, TheDirectoryBeforeTheLastSeparator) {
  const struct {
    const char* file_spec;
    const char* directory;
  } cases[] = {
      {"*.txt", ""},
      {"C:*.txt", "C:"},
      {"C:\\*.*", "C:\\"},
      {"\\*", "\\"},
      {"C:\\DOS\\*.*", "C:\\DOS"},
      {"src/*.c", "src"},
      {"a\\b/c", "a\\b"},
      {"", ""},
      {"\\\\?\\X:\\*", "\\\\?\\X:\\"},
      {"\\\\.\\X:\\*", "\\\\.\\X:\\"},
      {"\\\\?\\X:\\SUB\\*", "\\\\?\\X:\\SUB"},
      // A drive alone through the namespaces, as "C:" is one.
      {"\\\\?\\X:*", "\\\\?\\X:"},
      {"\\\\?\\X:", "\\\\?\\X:"},
      {"\\\\.\\X:*", "\\\\.\\X:"},
      {"\\\\?\\*", "\\\\?\\"},
      // Only separators before the last: they are the root, as typed.
      {"\\\\*", "\\\\"},
      {"\\\\x", "\\\\"},
      {"//x", "//"},
      {"//*", "//"},
      {"\\/x", "\\/"},
      {"\\\\\\x", "\\\\\\"},
      {"\\\\SERVER\\*", "\\\\SERVER"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(c.file_spec, dos_directory_length(c.file_spec)), c.directory) << c.file_spec;
  }
}

// A drive's letter is one character as the host counts them: on DOS a byte
// of the code page; on another host as its drive length tells, at the start
// and after the namespace prefix alike.
TEST(DosDirectoryLength, TheDriveLetterIsOneCharacterOfTheHost) {
  const auto two_byte_letter = [](const char* text) -> std::size_t {
    return text[0] != '\0' && text[1] != '\0' && text[2] == ':' ? 3 : 0;
  };
  const struct {
    const char* file_spec;
    std::size_t (*drive_length)(const char*);
    const char* directory;
  } cases[] = {
      {"\x82:\\*", dos_drive_length, "\x82:\\"},
      {"\x82:*", dos_drive_length, "\x82:"},
      {"\xC3\xA9:\\*", dos_drive_length, "\xC3\xA9:"},  // two characters of a code page: no drive
      {"\xC3\xA9:*", dos_drive_length, ""},
      {"\\\\?\\\xC3\xA9:\\*", dos_drive_length, "\\\\?\\\xC3\xA9:"},
      {"\xC3\xA9:\\*", two_byte_letter, "\xC3\xA9:\\"},
      {"\xC3\xA9:*", two_byte_letter, "\xC3\xA9:"},
      {"\xC3\xA9:\\SUB\\*", two_byte_letter, "\xC3\xA9:\\SUB"},
      {"\\\\?\\\xC3\xA9:\\*", two_byte_letter, "\\\\?\\\xC3\xA9:\\"},
      {"\\\\?\\\xC3\xA9:*", two_byte_letter, "\\\\?\\\xC3\xA9:"},
      {"\\\\.\\\xC3\xA9:\\SUB\\*", two_byte_letter, "\\\\.\\\xC3\xA9:\\SUB"},
      {"C:\\*", two_byte_letter, "C:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(c.file_spec, dos_directory_length(c.file_spec, c.drive_length)), c.directory) << c.file_spec;
  }
}

}  // namespace
