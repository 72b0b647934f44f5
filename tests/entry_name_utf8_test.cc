// SPDX-License-Identifier: MIT
// The UTF-8 name policy: what a name shows as, and how wide.
#include <gtest/gtest.h>

#include <string>

#include "listing/entry_name.h"

namespace {

std::string shown_name(const char* name) {
  char text[32];
  return std::string(text, put_entry_name(text, name, 12));
}

TEST(PutEntryName, ReplacesWhatCouldBreakTheTableAndPadsByColumns) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain", "plain       "},
      {"TWELVECHARS1", "TWELVECHARS1"},
      {"new\nline", "new?line    "},
      {"tab\there", "tab?here    "},
      {"\x1b[31mred", "?[31mred    "},
      {"del\x7f", "del?        "},
      {"c1\xc2\x9b"
       "x",
       "c1?x        "},                     // U+009B, the C1 escape: one '?'
      {"bad\xff\xfe", "bad??       "},      // each invalid byte one '?'
      {"cut\xe6\x97", "cut??       "},      // a sequence cut short
      {"over\xc0\xaf", "over??      "},     // an overlong '/'
      {"sur\xed\xa0\x80", "sur?        "},  // a lone UTF-16 surrogate: one character
      {"lo\xed\xbf\xbf"
       "x",
       "lo?x        "},                                // the last of them, U+DFFF
      {"hi\xed\xb0\x80\xed\xa0\x80", "hi??        "},  // two, each one '?'
      {"cut\xed\xa0", "cut??       "},                 // one cut short is two stray bytes
      {"x\xed\xa0"
       "AB.txt",
       "x??AB.txt   "},                                  // one whose third byte is no continuation: two, then the rest
      {"nsur\xed\x9f\xbf", "nsur\xed\x9f\xbf        "},  // U+D7FF, just before them, shows
      {"big\xf4\x90\x80\x80", "big????     "},           // U+110000, past the last code point
      {"caf\xc3\xa9", "caf\xc3\xa9        "},            // one column for two bytes
      {"cafe\xcc\x81", "cafe\xcc\x81        "},          // a combining accent takes none
      {"\xe6\x97\xa5\xe6\x9c\xac~.txt", "\xe6\x97\xa5\xe6\x9c\xac~.txt   "},  // wide: two columns each
      {"\xf0\x9f\x98\x80.png", "\xf0\x9f\x98\x80.png      "},                 // an emoji is wide
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp       "},  // U+00A0, just past the C1 controls, shows
      {"line\xe2\x80\xa8"
       "2",
       "line?2      "},  // U+2028, a line separator
      {"para\xe2\x80\xa9"
       "2",
       "para?2      "},                                                    // U+2029, a paragraph separator
      {"\xe1\x84\x80\xed\x9e\xb0", "\xe1\x84\x80\xed\x9e\xb0          "},  // a Jamo Extended-B vowel joins: 2 columns
      {"\xe1\x84\x80\xed\x9f\xbf", "\xe1\x84\x80\xed\x9f\xbf          "},  // U+D7FF too
      {"a\xcd\xb8"
       "b",
       "a\xcd\xb8"
       "b         "},  // U+0378, unassigned: one column
      // The prepended concatenation marks are drawn, one column each, though
      // they are format characters; the marks around them take none.
      {"\xd8\x80"
       "1",
       "\xd8\x80"
       "1          "},  // U+0600 arabic number sign
      {"\xd8\x85"
       "1",
       "\xd8\x85"
       "1          "},  // U+0605
      {"\xdb\x9d"
       "1",
       "\xdb\x9d"
       "1          "},  // U+06DD
      {"\xdc\x8f"
       "1",
       "\xdc\x8f"
       "1          "},                                                     // U+070F syriac abbreviation mark
      {"\xe0\xa2\x90\xe0\xa2\x91", "\xe0\xa2\x90\xe0\xa2\x91          "},  // U+0890, U+0891
      {"\xe0\xa3\xa2"
       "1",
       "\xe0\xa3\xa2"
       "1          "},  // U+08E2
      {"\xf0\x91\x82\xbd"
       "1",
       "\xf0\x91\x82\xbd"
       "1          "},  // U+110BD kaithi number sign
      {"\xf0\x91\x83\x8d"
       "1",
       "\xf0\x91\x83\x8d"
       "1          "},                                                // U+110CD
      {"1\xdb\x9c\xe0\xa3\xa3", "1\xdb\x9c\xe0\xa3\xa3           "},  // U+06DC, U+08E3: marks
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

// The controls that reorder a line show as '?': "evil\u202Etxt.exe" must not
// read as a text file. Their neighbours show as they are.
TEST(PutEntryName, BidirectionalControlsShowAsQuestionMarks) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"a\xd8\x9c"
       "b",
       "a?b         "},  // U+061C arabic letter mark
      {"a\xe2\x80\x8e"
       "b",
       "a?b         "},  // U+200E left-to-right mark
      {"a\xe2\x80\x8f"
       "b",
       "a?b         "},  // U+200F right-to-left mark
      {"a\xe2\x80\xaa"
       "b",
       "a?b         "},                         // U+202A
      {"evil\xe2\x80\xaetxt", "evil?txt    "},  // U+202E right-to-left override
      {"a\xe2\x81\xa6"
       "b",
       "a?b         "},  // U+2066
      {"a\xe2\x81\xa9"
       "b",
       "a?b         "},  // U+2069
      {"a\xd8\x9b"
       "b",
       "a\xd8\x9b"
       "b         "},  // U+061B, a punctuation mark
      {"a\xe2\x80\xaf"
       "b",
       "a\xe2\x80\xaf"
       "b         "},  // U+202F, a narrow space
      {"a\xe2\x81\xaa"
       "b",
       "a\xe2\x81\xaa"
       "b          "},  // U+206A, deprecated, takes no column
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

}  // namespace

// Texts of any length, for the error lines: cleaned by the same rules, not
// padded, and cut at the limit only between characters.
TEST(PutCleanText, CleansAsNamesAreAndCutsBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t room;
    std::string shown;
  } cases[] = {
      {"a/long/directory/no\xe2\x80\xaesuch", 64, "a/long/directory/no?such"},
      {"\xc2\x85\xc2\x9b\xe2\x80\xa8\xe2\x80\x8e\xe2\x81\xa6\x1b\xff", 64, "???????"},
      {"caf\xc3\xa9 \xe6\x97\xa5", 64, "caf\xc3\xa9 \xe6\x97\xa5"},
      {"ab\xe6\x97\xa5", 4, "ab"},  // the wide character does not fit whole
      {"ab\xe6\x97\xa5", 5, "ab\xe6\x97\xa5"},
      {"ab\xe2\x80\xae"
       "cd",
       4, "ab?c"},  // a '?' takes one byte of room
      // A directory with a lone surrogate, a reordering control and an escape:
      // one '?' for each character, whatever its bytes.
      {"C:\\nodir\xed\xa0\x80\xe2\x80\xae\x1b", 64, "C:\\nodir???"},
  };
  for (const auto& c : cases) {
    char text[64];
    EXPECT_EQ(std::string(text, put_clean_text(text, text + c.room, c.text.data(), c.text.size())), c.shown) << c.text;
  }
}
