// SPDX-License-Identifier: MIT
// The rules that the search bindings share for matching names against a
// pattern and shortening long names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "search/fill_record.h"
#include "search/short_name.h"
#include "search/wildcard.h"

namespace {

bool matches(const std::string& pattern, const std::string& name) {
  bool matched = false;
  EXPECT_EQ(name_matches(pattern.data(), pattern.size(), name.data(), name.size(), &matched), 0) << pattern;
  return matched;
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
      {"?", "\xc3\xa9", true},  // one UTF-8 character
      {"??", "\xc3\xa9", false},
      {"?", "\xff", true},  // one invalid byte is one character
      {"??", "\xc3", false},
      {"?x", "\xe6\x97\xa5x", true},
      {"*\xc3\xa9", "caf\xc3\xa9", true},
      {"caf?", "cafe", true},
      {"exact", "exact", true},
      {"exact", "exactly", false},
      {"ex\\act", "ex\\act", true},  // a backslash is an ordinary byte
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
      // A literal character matches only an equal character, never a byte of one.
      {"x\xf0*", "x\xf0\x9f\x98\x80", false},
      {"x\xf0\x9f\x98\x80", "x\xf0\x9f\x98\x80", true},
      {"x?", "x\xf0\x9f\x98\x80", true},
      {"x\xf0", "x\xf0", true},               // a stray byte matches the same stray byte
      {"caf\xe9", "caf\xc3\xa9", false},      // never a Latin-1 reading of it
      {"????", "\xf4\x90\x80\x80", true},     // past U+10FFFF: four stray bytes
      {"*\xc3*\x80", "\xc3\xc3\x80", false},  // the name is a stray 0xC3 and U+00C0
      {"?\xc3*\x80", "\xc3\xc3\x80", false},  // '*' and '?' read the name alike
      {"*\xc3\x80", "\xc3\xc3\x80", true},
      {"?\xc3\x80", "\xc3\xc3\x80", true},
      {"a.**", "a", true},  // stars after ".*" are one star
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

// A reference matcher that tries every way, over the same characters.
bool reference_match(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& name,
                     std::size_t n) {
  if (p == pattern.size()) return n == name.size();
  if (pattern[p] == "*") {
    for (std::size_t k = n; k <= name.size(); ++k) {
      if (reference_match(pattern, p + 1, name, k)) return true;
    }
    return false;
  }
  if (n == name.size()) return false;
  return (pattern[p] == "?" || pattern[p] == name[n]) && reference_match(pattern, p + 1, name, n + 1);
}

// Agrees with the reference on random patterns and names over an alphabet
// of ASCII, multi-byte characters and stray bytes (each piece below is one
// character, or, for the stray bytes, one byte that joins no sequence).
TEST(NameMatches, AgreesWithTryingEveryWay) {
  const std::vector<std::string> alphabet = {"a", "b", ".", "\xc3\xa9", "\xe6\x97\xa5", "\xff"};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  // How many pairs matched, and how many only by the DOS rule: the random
  // cases must reach both, or the comparison would prove little.
  int matched = 0;
  int by_dos_rule = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> pattern;
    std::vector<std::string> name;
    if (round % 4 == 0) {  // patterns of more than 64 characters take the automaton several words
      pattern.assign(64, "?");
      name.assign(64, "b");
    }
    const std::uint32_t pattern_length = next(7);
    for (std::uint32_t i = 0; i < pattern_length; ++i) {
      const std::uint32_t pick = next(10);
      pattern.push_back(pick < 2 ? "*" : pick < 3 ? "?" : alphabet[next(static_cast<std::uint32_t>(alphabet.size()))]);
    }
    const std::uint32_t name_length = next(8);
    for (std::uint32_t i = 0; i < name_length; ++i)
      name.push_back(alphabet[next(static_cast<std::uint32_t>(alphabet.size()))]);
    std::string pattern_text;
    std::string name_text;
    for (const std::string& piece : pattern) pattern_text += piece;
    for (const std::string& piece : name) name_text += piece;
    bool expected = reference_match(pattern, 0, name, 0);
    // The DOS rule, with a run of stars taken as one: a pattern ending in ".*" also takes a name without a dot.
    std::size_t end = pattern.size();
    while (end > 0 && pattern[end - 1] == "*") --end;
    const bool ends_in_dot_star = end < pattern.size() && end > 0 && pattern[end - 1] == ".";
    if (!expected && ends_in_dot_star && name_text.find('.') == std::string::npos) {
      expected = reference_match(std::vector<std::string>(pattern.begin(), pattern.begin() + (end - 1)), 0, name, 0);
      by_dos_rule += expected;
    }
    ASSERT_EQ(matches(pattern_text, name_text), expected) << "'" << pattern_text << "' against '" << name_text << "'";
    matched += expected;
  }
  EXPECT_GE(matched, 1000);    // 1687 with this seed
  EXPECT_GE(by_dos_rule, 20);  // 25
}

TEST(NameMatches, LongPatternsAgainstLongNames) {
  const std::string many_a(255, 'a');
  const std::string hard = "*" + std::string(128, 'a') + "b";
  EXPECT_FALSE(matches(hard, many_a));
  EXPECT_TRUE(matches(hard, std::string(254, 'a') + "b"));
  // Past four words of states, and up to the most a pattern may hold.
  for (std::size_t questions : {std::size_t{300}, WILDCARD_POSITIONS_MAX - 1}) {
    const std::string long_pattern = std::string(questions, '?') + "*";
    EXPECT_TRUE(matches(long_pattern, std::string(questions, 'x'))) << questions;
    EXPECT_FALSE(matches(long_pattern, std::string(questions - 1, 'x'))) << questions;
  }
}

// A pattern too long to compile is an error, never a name that does not
// match; a run of stars counts once.
TEST(NameMatches, APatternTooLongIsAnErrorNotANoMatch) {
  const struct {
    std::string pattern;
    int error;
  } cases[] = {
      {std::string(WILDCARD_POSITIONS_MAX, '?'), 0},
      {std::string(WILDCARD_POSITIONS_MAX + 1, '?'), ENAMETOOLONG},
      {std::string(WILDCARD_POSITIONS_MAX - 1, '?') + std::string(5000, '*'), 0},
      {"*" + std::string(WILDCARD_POSITIONS_MAX, 'a'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    bool matched = false;
    EXPECT_EQ(name_matches(c.pattern.data(), c.pattern.size(), "a", 1, &matched), c.error) << c.pattern.size();
    WildcardPattern* compiled = nullptr;
    EXPECT_EQ(compile_wildcard(c.pattern.data(), c.pattern.size(), &compiled), c.error) << c.pattern.size();
    if (compiled != nullptr) free_wildcard(compiled);
  }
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
      {"thirteen.char", "thirteen.ch~"},        // ".char" is too long to keep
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

// Only files' bytes make up the total: whatever size a host gives a
// directory (4096 on many file systems, any number on a crafted FAT entry) or
// a label, the record holds 0.
TEST(FillFindRecord, DirectoriesAndLabelsHoldSizeZero) {
  const struct {
    std::uint8_t attribute;
    std::uint64_t size;
    std::uint64_t held;
  } cases[] = {
      {ATTR_DIRECTORY, 4096, 0},
      {ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM, 255, 0},
      {ATTR_VOLUME_LABEL, 0xFFFFFFFFu, 0},
      {ATTR_ARCHIVE, 4096, 4096},
      {ATTR_READ_ONLY | ATTR_SYSTEM, 5368709120u, 5368709120u},
  };
  for (const auto& c : cases) {
    FindRecord record;
    std::memset(&record, 0xA5, sizeof record);
    fill_find_record(record, "entry", 5, c.attribute, c.size, PackedDateTime{0, 0});
    EXPECT_EQ(record_size(record), c.held) << int{c.attribute};
    EXPECT_EQ(record.attribute, c.attribute);
  }
}
