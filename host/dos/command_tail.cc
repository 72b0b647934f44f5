// SPDX-License-Identifier: MIT
#include "host/dos/command_tail.h"

// Cuts the tail to its usable length, then in one pass copies each argument, unquoted and
// NUL-terminated, into vector.text and points vector.arguments at it.
void parse_command_tail(const char* tail, std::size_t length, ArgumentVector& vector) {
  std::size_t used = 0;
  vector.count = 0;
  std::size_t at = 0;
  auto blank = [&](std::size_t i) { return tail[i] == ' ' || tail[i] == '\t'; };
  if (length > TAIL_BYTES) length = TAIL_BYTES;
  for (std::size_t i = 0; i < length; ++i) {
    if (tail[i] == '\r') {
      length = i;
      break;
    }
  }
  for (;;) {
    while (at < length && blank(at)) ++at;
    // 127 bytes hold at most 64 arguments (64 letters, 63 blanks), so this limit drops none.
    if (at == length || vector.count == MAX_ARGUMENTS) break;
    char* argument = vector.text + used;
    bool quoted = false;
    while (at < length && (quoted || !blank(at))) {
      if (tail[at] == '\\') {
        std::size_t run = 0;
        while (at < length && tail[at] == '\\') ++run, ++at;
        const bool before_quote = at < length && tail[at] == '"';
        // Three backslashes before a quote give one and a literal quote; two give one, and the
        // quote then toggles grouping.
        const std::size_t kept = before_quote ? run / 2 : run;
        for (std::size_t k = 0; k < kept; ++k) vector.text[used++] = '\\';
        if (before_quote && run % 2 == 1) {
          vector.text[used++] = '"';  // an escaped quote
          ++at;
        }
        continue;
      }
      if (tail[at] == '"') {
        quoted = !quoted;
        ++at;
        continue;
      }
      vector.text[used++] = tail[at++];
    }
    vector.text[used++] = '\0';
    vector.arguments[vector.count++] = argument;
  }
  // The count stays 0, yet arguments[0] is readable and the null entry moves to index 1.
  if (vector.count == 0) {
    vector.text[used] = '\0';
    vector.arguments[0] = vector.text + used;
  }
  vector.arguments[vector.count == 0 ? 1 : vector.count] = nullptr;
}
