// SPDX-License-Identifier: MIT
// The DOS host's portable pieces, on the build host: the argument vector
// built from a command tail, and the 64-bit division of its runtime.
#include "host/dos/command_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/dos/wide_division.h"

namespace {

std::vector<std::string> arguments_of(const std::string& tail) {
  ArgumentVector vector;
  parse_command_tail(tail.data(), tail.size(), vector);
  std::vector<std::string> arguments;
  for (int i = 0; i < vector.count; ++i) arguments.push_back(vector.arguments[i]);
  EXPECT_EQ(vector.arguments[vector.count == 0 ? 1 : vector.count], nullptr) << "the vector ends with a null entry";
  if (vector.count == 0) {
    EXPECT_STREQ(vector.arguments[0], "") << "the first argument reads as empty";
  }
  return arguments;
}

TEST(CommandTail, SplitsGroupsAndKeepsWhatIsTyped) {
  using Args = std::vector<std::string>;
  const struct {
    std::string tail;
    Args arguments;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {" *.TXT", {"*.TXT"}},
      {" A:\\DOS\\*.* extra", {"A:\\DOS\\*.*", "extra"}},
      {"\t*.C\t\tB:*.H ", {"*.C", "B:*.H"}},
      {" \"A B\" C", {"A B", "C"}},  // quotes group blanks and are removed
      {" \"\"", {""}},               // an empty pair: an empty argument
      {" \"\" X", {"", "X"}},
      {" x\"y z\"w", {"xy zw"}},          // quotes inside an argument
      {" \"open ended", {"open ended"}},  // a quote left open runs to the end
      {" a\\b\\\\c", {"a\\b\\\\c"}},      // backslashes stay as typed
      {" a\\\\\"b c\"", {"a\\b c"}},      // a pair before a quote gives one, the quote groups
      {" a\\\"b", {"a\"b"}},              // an odd one makes the quote ordinary
      {" a\\\\\\\"b", {"a\\\"b"}},
      {" *.TXT\rignored", {"*.TXT"}},  // the tail ends at a carriage return
      {" ?x* [y]", {"?x*", "[y]"}},    // nothing is expanded
  };
  for (const auto& c : cases) EXPECT_EQ(arguments_of(c.tail), c.arguments) << "'" << c.tail << "'";
}

TEST(CommandTail, AFullTailFits) {
  std::string tail;
  while (tail.size() + 2 <= 127) tail += " x";
  EXPECT_EQ(arguments_of(tail).size(), 63u);
  const std::string quoted = " \"" + std::string(124, 'q') + "\"";
  EXPECT_EQ(arguments_of(quoted), std::vector<std::string>{std::string(124, 'q')});
  EXPECT_EQ(arguments_of(std::string(127, '"')).size(), 1u);
}

// A parent may set the length byte past the 127 bytes the tail holds: what
// follows the tail in memory, the program's own code, is not read.
TEST(CommandTail, ALengthPastTheTailIsCut) {
  const std::string memory = " *.*" + std::string(123, 'A') + "\xBC\x12\x35\xA1" + std::string(124, 'C');
  ArgumentVector vector;
  parse_command_tail(memory.data(), 0xFF, vector);
  ASSERT_EQ(vector.count, 1);
  EXPECT_EQ(std::string(vector.arguments[0]), "*.*" + std::string(123, 'A'));
}

TEST(DivideWide, AgreesWithTheCompiler) {
  const std::uint64_t values[] = {0,
                                  1,
                                  2,
                                  9,
                                  10,
                                  11,
                                  0xFFFFFFFFu,
                                  0x100000000u,
                                  0x100000001u,
                                  1000000000u,
                                  10000000000u,
                                  123456789012345678u,
                                  0x8000000000000000u,
                                  ~std::uint64_t{0}};
  for (std::uint64_t dividend : values) {
    for (std::uint64_t divisor : values) {
      if (divisor == 0) continue;
      std::uint64_t remainder = 0;
      ASSERT_EQ(divide_wide(dividend, divisor, &remainder), dividend / divisor) << dividend << " / " << divisor;
      ASSERT_EQ(remainder, dividend % divisor) << dividend << " % " << divisor;
    }
  }
  std::uint64_t remainder = 0;
  EXPECT_EQ(divide_wide(7, 0, &remainder), ~std::uint64_t{0});
  EXPECT_EQ(remainder, 7u);
}

}  // namespace
