// SPDX-License-Identifier: MIT
// How the POSIX search splits a file specification into its directory and
// the name part it matches.
#include "search/posix_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SplitFileSpec, DirectoryBeforeTheLastSlash) {
  const struct {
    const char* spec;
    const char* directory;
    const char* name;
  } cases[] = {
      {"*.txt", "", "*.txt"},
      {"src/*.c", "src", "*.c"},
      {"/etc/passwd", "/etc", "passwd"},
      {"/x", "/", "x"},
      {"/", "/", ""},
      {"src/", "src", ""},
      {"", "", ""},
      {"a/b/c", "a/b", "c"},
      {"C:\\DOS\\*.*", "", "C:\\DOS\\*.*"},
      {"//x", "/", "x"},
  };
  for (const auto& c : cases) {
    const FileSpecParts parts = split_file_spec(c.spec);
    EXPECT_EQ(std::string(parts.directory, parts.directory_length), c.directory) << c.spec;
    EXPECT_STREQ(parts.name, c.name) << c.spec;
    EXPECT_EQ(parts.name_length, std::strlen(c.name)) << c.spec;
  }
}

}  // namespace
