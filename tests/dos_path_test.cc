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
      {"*.txt", ""},          {"C:*.txt", "C:"},      {"C:\\*.*", "C:\\"},     {"\\*", "\\"},
      {"C:\\DOS\\*.*", "C:\\DOS"}, {"src/*.c", "src"}, {"a\\b/c", "a\\b"},     {"", ""},
      {"\\\\?\\X:\\*", "\\\\?\\X:\\"}, {"\\\\.\\X:\\*", "\\\\.\\X:\\"}, {"\\\\?\\X:\\SUB\\*", "\\\\?\\X:\\SUB"},
      // A drive alone through the namespaces, as "C:" is one.
      {"\\\\?\\X:*", "\\\\?\\X:"}, {"\\\\?\\X:", "\\\\?\\X:"}, {"\\\\.\\X:*", "\\\\.\\X:"}, {"\\\\?\\*", "\\\\?\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(c.file_spec, dos_directory_length(c.file_spec)), c.directory) << c.file_spec;
  }
}

}  // namespace
