// SPDX-License-Identifier: MIT
// The code-page name policy of MS-DOS: bytes as they are, one column each,
// controls as '?'.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "listing/entry_name.h"

namespace {

std::string shown_name(const std::string& name, std::size_t width = 12) {
  char text[32];
  return std::string(text, put_entry_name(text, name.c_str(), width));
}

TEST(PutEntryNameCodePage, BytesShowAsTheyAreButControls) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"LETTER.TXT", "LETTER.TXT  "},
      {"TWELVECHARS1", "TWELVECHARS1"},
      {"CAF\x82.TXT", "CAF\x82.TXT    "},                // code page 437's e acute: one column
      {"\x80\x9b\xff\xe1", "\x80\x9b\xff\xe1        "},  // every byte from 0x80 up shows
      {"A\x01"
       "B\x1f"
       "C",
       "A?B?C       "},
      {"DEL\x7f", "DEL?        "},
      {"\x1b[2J", "?[2J        "},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

TEST(PutEntryNameCodePage, ReadsAtMostTwelveBytes) {
  char name[13];
  std::memcpy(name, "ABCDEFGHIJKLXYZ", 13);  // no NUL in the first twelve
  char text[32];
  EXPECT_EQ(std::string(text, put_entry_name(text, name, 12)), "ABCDEFGHIJKL");
  EXPECT_EQ(shown_name("AB", 0), "AB");
}

// Texts of any length, for the error lines: cleaned byte by byte, cut at the limit.
TEST(PutCleanTextCodePage, CleansAsNamesAre) {
  const std::string text =
      "A:\\LONG\x82"
      "DIRECTORY\x1b[2J\x7f\\";
  char shown[64];
  EXPECT_EQ(std::string(shown, put_clean_text(shown, shown + sizeof shown, text.data(), text.size())),
            "A:\\LONG\x82"
            "DIRECTORY?[2J?\\");
  EXPECT_EQ(std::string(shown, put_clean_text(shown, shown + 4, text.data(), text.size())), "A:\\L");
}

}  // namespace
