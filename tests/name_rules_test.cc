// The rules that the search bindings share for matching names against a
// pattern and shortening long names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "search/short_name.h"
#include "search/wildcard.h"

namespace {

bool matches(const std::string& pattern, const std::string& name) {
  return name_matches(pattern.data(), pattern.size(), name.data(), name.size());
}

TEST(NameMatches, Rules) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},
      {"*", ".hidden", true},
      {"*", ".", true},
      {"*", "..", true},
      {"*.txt", "a.txt", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "A.TXT", false},  // case counts, as on the host
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"a*b", "abab", true},
      {"a*b", "abba", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "\xc3\xa9", true},           // one UTF-8 character
      {"??", "\xc3\xa9", false},
      {"?", "\xff", true},               // one invalid byte is one character
      {"??", "\xc3", false},
      {"?x", "\xe6\x97\xa5x", true},
      {"*\xc3\xa9", "caf\xc3\xa9", true},
      {"caf?", "cafe", true},
      {"exact", "exact", true},
      {"exact", "exactly", false},
      {"ex\\act", "ex\\act", true},       // a backslash is an ordinary byte
      {"C:*", "C:x", true},
      // A pattern that ends in ".*" also matches a name without a dot.
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"*.*", ".profile", true},
      {"README.*", "README", true},
      {"README.*", "README.md", true},
      {"README.*", "READMEX", false},
      {"a.*", "a.b.c", true},
      {"*b.*", "a.b", false},  // the name has a dot: ".*" is no more than it says
      {"*b.*", "ab", true},
      {".*", "profile", false},
      {"**", "x", true},
      {"*?*", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.pattern, c.name), c.match) << "'" << c.pattern << "' against '" << c.name << "'";
  }
}

TEST(NameMatches, ManyStarsAgainstLongNamesStayCorrect) {
  std::string name(255, 'a');
  std::string stars;
  for (int i = 0; i < 30; ++i) stars += "*a";
  EXPECT_TRUE(matches(stars, name));
  EXPECT_FALSE(matches(stars + "b", name));
  EXPECT_TRUE(matches(stars + "*", name));
  EXPECT_FALSE(matches(std::string(30, '*') + "b", name));
  name.back() = 'b';
  EXPECT_TRUE(matches(stars + "*b", name));
}

TEST(HasWildcards, StarOrQuestionMark) {
  EXPECT_TRUE(has_wildcards("*.c"));
  EXPECT_TRUE(has_wildcards("a?c"));
  EXPECT_FALSE(has_wildcards("a.c"));
  EXPECT_FALSE(has_wildcards(""));
}

TEST(ShortenEntryName, KeepsTheExtensionAndMarksTheCut) {
  const struct {
    const char* name;
    const char* shortened;
  } cases[] = {
      {"short.txt", "short.txt"},
      {"TWELVECHARS1", "TWELVECHARS1"},
      {"verylongfilename.txt", "verylon~.txt"},
      {"a_long_directory_name", "a_long_dire~"},
      {"archive.tar.gz.partial", "archive.tar~"},
      {".verylonghiddenname", ".verylonghi~"},  // a leading dot starts no extension
      {"thirteen.char", "thirteen.ch~"},  // ".char" is too long to keep
      {"thirteen.abc", "thirteen.abc"},
      {"fourteenx.abc", "fourtee~.abc"},
      {"long_name_x.", "long_name_x."},
      {"long_name_xyz.", "long_name_~."},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac~.txt"},  // never half a character
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9~"},
      {"bad\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", "bad\xff\xff\xff\xff\xff\xff\xff\xff~"},
  };
  for (const auto& c : cases) {
    char out[13];
    std::memset(out, 'X', sizeof out);
    shorten_entry_name(c.name, std::strlen(c.name), out);
    EXPECT_STREQ(out, c.shortened) << c.name;
    EXPECT_LE(std::strlen(out), 12u);
  }
}

}  // namespace
