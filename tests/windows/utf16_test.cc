// SPDX-License-Identifier: MIT
// Windows' UTF-16 names and arguments to the listing's UTF-8 and back.
#include "host/windows/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string to_utf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  out.resize(utf16_to_utf8(text.data(), text.size(), &out[0]));
  return out;
}

TEST(Utf16ToUtf8, ConvertsAndMarksUnpairedSurrogates) {
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"LETTER.TXT", "LETTER.TXT"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                                          // a surrogate pair
      {std::u16string(u"a") + char16_t(0xD83D) + u"b", "a?b"},                      // a high surrogate alone
      {std::u16string(u"a") + char16_t(0xDE00), "a?"},                              // a low surrogate alone
      {std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D), "??"},               // in the wrong order
      {std::u16string(u"a") + char16_t(0xDE00) + char16_t(0xDE01) + u"b", "a??b"},  // two lows in a row
      {std::u16string(1, char16_t(0xDC00)) + u"\U0001F600", "?\xf0\x9f\x98\x80"},   // a low before a pair
      {std::u16string(1, char16_t(0xDFFF)) + char16_t(0xDFFF) + char16_t(0xD83D), "???"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.text), c.utf8);
}

TEST(Utf8ToUtf16, ConvertsAndWaitsForACutSequence) {
  const struct {
    std::string utf8;
    std::u16string text;
    std::size_t taken;
  } cases[] = {
      {"caf\xc3\xa9", u"caf\u00e9", 5},
      {"\xf0\x9f\x98\x80", u"\U0001F600", 4},
      {"ab\xe6\x97", u"ab", 2},  // the rest of the character comes with the next write
      {"a\xff"
       "b",
       u"a\ufffdb", 3},  // a byte that starts nothing
  };
  for (const auto& c : cases) {
    std::u16string out(c.utf8.size(), u'\0');
    std::size_t taken = 0;
    out.resize(utf8_to_utf16(c.utf8.data(), c.utf8.size(), &out[0], &taken));
    EXPECT_EQ(out, c.text) << c.utf8;
    EXPECT_EQ(taken, c.taken) << c.utf8;
  }
}

// An argument keeps an unpaired surrogate, which a name may hold, and gets
// it back whole: shown as '?', it would be a wildcard matching any character.
TEST(Utf16ToUtf8, AnArgumentKeepsAnUnpairedSurrogateForTheWayBack) {
  const std::u16string arguments[] = {
      std::u16string(u"D:\\ab") + char16_t(0xD800) + u".txt",
      std::u16string(1, char16_t(0xDFFF)),
      std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D),
      std::u16string(u"D:\\x") + char16_t(0xDC00) + char16_t(0xDFFF) + u"*",  // two lows in a row
      std::u16string(1, char16_t(0xDE00)) + u"\U0001F600",                    // a low before a pair
      u"\U0001F600\u65e5*.?",
  };
  for (const auto& argument : arguments) {
    std::string utf8(argument.size() * 3, '\0');
    utf8.resize(utf16_to_utf8(argument.data(), argument.size(), &utf8[0], UnpairedSurrogate::kept));
    EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '?'), std::count(argument.begin(), argument.end(), u'?'))
        << "a surrogate became a wildcard";
    std::u16string back(utf8.size(), u'\0');
    std::size_t taken = 0;
    back.resize(utf8_to_utf16(utf8.data(), utf8.size(), &back[0], &taken));
    EXPECT_EQ(back, argument);
    EXPECT_EQ(taken, utf8.size());
  }
}

}  // namespace
