// SPDX-License-Identifier: MIT
// The argument vector of an MS-DOS program, built from the command tail of
// its program segment prefix the way the C runtimes of DOS build it.
#pragma once

#include <cstddef>

constexpr int MAX_ARGUMENTS = 64;
// The command tail holds at most 127 bytes, whatever its length byte says;
// each argument ends in a NUL.
constexpr std::size_t TAIL_BYTES = 127;
constexpr std::size_t ARGUMENT_BYTES = 2 * 128;

struct ArgumentVector {
  int count;
  char* arguments[MAX_ARGUMENTS + 1];  // ends with a null entry
  char text[ARGUMENT_BYTES];
};

// Blanks and tabs separate arguments; double quotes group blanks into an
// argument and are removed, and an empty pair gives an empty argument;
// backslashes stay as typed except in a run that ends at a double quote,
// where each pair gives one and an odd one makes the quote an ordinary
// character; nothing is expanded. The tail ends at its length (at most
// TAIL_BYTES: a parent may set the length byte higher) or at a carriage return. With no argument, the first reads as
// the empty string.
void parse_command_tail(const char* tail, std::size_t length, ArgumentVector& vector);
