// SPDX-License-Identifier: MIT
#include "host/windows/name_match.h"

#include <cstring>

namespace {

// Matches a name by running the pattern as a state machine, in which state n means that n units of
// the pattern are used up. windows_name_matches follows the live states together, in two rows of
// the caller's room that swap after each unit of the name. unit_at tells from the following unit
// how a pattern unit behaves, and close_over adds the states that need no unit of the name.
enum class Unit { literal, star, dos_star, dos_qm, dos_dot };

// The DOS form FindFirstFileExW gives the unit at `at`, by what follows it.
Unit unit_at(const char16_t* pattern, std::size_t length, std::size_t at) {
  const char16_t next = at + 1 < length ? pattern[at + 1] : u'\0';
  switch (pattern[at]) {
    case u'*': return next == u'.' ? Unit::dos_star : Unit::star;
    case u'?': return Unit::dos_qm;
    case u'.': return next == u'?' || next == u'*' || at + 1 == length ? Unit::dos_dot : Unit::literal;
    default: return Unit::literal;
  }
}

// Adds the states reached without taking a unit of the name, before `unit`
// (the end of the name when null).
void close_over(const char16_t* pattern, std::size_t length, bool* states, const char16_t* unit) {
  // One ascending pass is enough, as a state opens only the one after it.
  for (std::size_t at = 0; at < length; ++at) {
    if (!states[at]) continue;
    switch (unit_at(pattern, length, at)) {
      case Unit::star:
      case Unit::dos_star: states[at + 1] = true; break;
      case Unit::dos_qm: states[at + 1] = states[at + 1] || unit == nullptr || *unit == u'.'; break;
      case Unit::dos_dot: states[at + 1] = states[at + 1] || unit == nullptr; break;
      case Unit::literal: break;
    }
  }
}

}  // namespace

bool windows_name_matches(const char16_t* pattern, std::size_t pattern_length, const char16_t* name,
                          std::size_t name_length, bool* states) {
  if (pattern_length == 0 || name_length == 0) return false;
  // Without a dot this stays beyond every i, so a '*' before a '.' may run to the end.
  std::size_t last_dot = name_length;
  for (std::size_t i = 0; i < name_length; ++i) {
    if (name[i] == u'.') last_dot = i;
  }
  bool* current = states;
  bool* next = states + pattern_length + 1;
  std::memset(current, 0, pattern_length + 1);
  current[0] = true;
  close_over(pattern, pattern_length, current, name);
  for (std::size_t i = 0; i < name_length; ++i) {
    const char16_t unit = name[i];
    std::memset(next, 0, pattern_length + 1);
    bool alive = false;
    for (std::size_t at = 0; at < pattern_length; ++at) {
      if (!current[at]) continue;
      switch (unit_at(pattern, pattern_length, at)) {
        case Unit::star: next[at] = true; break;
        // For "*." and "a.b" the star may not take the '.', so only state 2 is left, and 'b' finds
        // the pattern used up: no match.
        case Unit::dos_star: next[at] = next[at] || unit != u'.' || i != last_dot; break;
        case Unit::dos_qm: next[at + 1] = next[at + 1] || unit != u'.'; break;
        case Unit::dos_dot: next[at + 1] = next[at + 1] || unit == u'.'; break;
        case Unit::literal: next[at + 1] = next[at + 1] || pattern[at] == unit; break;
      }
    }
    // Closed with the unit still to come, since a '?' gives way only before a '.' or at the end.
    close_over(pattern, pattern_length, next, i + 1 < name_length ? name + i + 1 : nullptr);
    for (std::size_t at = 0; at <= pattern_length; ++at) alive = alive || next[at];
    if (!alive) return false;
    bool* swap = current;
    current = next;
    next = swap;
  }
  return current[pattern_length];
}
