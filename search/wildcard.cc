// SPDX-License-Identifier: MIT
// The pattern becomes a nondeterministic automaton with one state per
// position in it (state j: the first j characters of the pattern are
// matched), held as a bit set: each character of the name moves every live
// state at once. A `*` is a state that stays live on any character and also
// lets the next one live; consecutive stars are one. No backtracking, so
// `*aaaa…ab` against a long run of `a` costs what `*` does.
#include "search/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "search/utf8.h"

namespace {

// A character as the matcher compares it: its code point, or for a byte
// that starts no valid UTF-8 sequence, a number past every code point.
constexpr std::uint32_t STRAY_BYTE = 0x110000;

std::uint32_t next_character(const unsigned char* text, std::size_t available, std::size_t* bytes) {
  std::uint32_t code_point;
  const std::size_t length = utf8_sequence_length(text, available, &code_point);
  if (length == 0) {
    *bytes = 1;
    return STRAY_BYTE + text[0];
  }
  *bytes = length;
  return code_point;
}

enum class Item : std::uint8_t { literal, any, star };

}  // namespace

struct WildcardPattern {
  bool matches_all;                 // a lone star: every name matches, unread
  std::size_t positions;            // pattern characters, stars collapsed; the accepting state is this one
  std::size_t words;                // 64-bit words in a state set
  std::size_t others;               // literal characters beyond ASCII
  bool dot_star;                    // ends in ".*": also accepts in state positions - 2 when the name has no dot
  std::uint32_t* other_characters;  // those characters, sorted
  std::uint64_t* stars;             // the star states
  // The states a character may move on from: 128 sets for the ASCII
  // characters, one for each of the others, one for every other character.
  std::uint64_t* moves;
};

namespace {

std::uint64_t* move_set(const WildcardPattern& pattern, std::size_t index) {
  return pattern.moves + index * pattern.words;
}

std::size_t move_index(const WildcardPattern& pattern, std::uint32_t character) {
  if (character < 128) return character;
  const std::uint32_t* first = pattern.other_characters;
  const std::uint32_t* end = first + pattern.others;
  const std::uint32_t* found = std::lower_bound(first, end, character);
  return found != end && *found == character ? 128 + static_cast<std::size_t>(found - pattern.other_characters)
                                             : 128 + pattern.others;
}

void set_bit(std::uint64_t* set, std::size_t bit) { set[bit / 64] |= std::uint64_t{1} << (bit % 64); }
bool bit_of(const std::uint64_t* set, std::size_t bit) { return (set[bit / 64] >> (bit % 64) & 1) != 0; }

// Lets the state after each live star live too.
void close_over_stars(const WildcardPattern& pattern, std::uint64_t* states) {
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < pattern.words; ++w) {
    const std::uint64_t at_star = states[w] & pattern.stars[w];
    states[w] |= at_star << 1 | carry;
    carry = at_star >> 63;
  }
}

}  // namespace

bool has_wildcards(const char* pattern) { return std::strpbrk(pattern, "*?") != nullptr; }

int compile_wildcard(const char* pattern, std::size_t length, WildcardPattern** result) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pattern);
  // First the items, counted; each literal character at most once beyond ASCII.
  std::size_t positions = 0;
  std::size_t others = 0;
  for (std::size_t at = 0, step; at < length; at += step) {
    const std::uint32_t character = next_character(bytes + at, length - at, &step);
    if (character == '*' && at > 0 && bytes[at - 1] == '*') continue;
    ++positions;
    others += character >= 128;
  }
  if (positions > WILDCARD_POSITIONS_MAX) return ENAMETOOLONG;
  const std::size_t words = positions / 64 + 1;
  const std::size_t sets = 128 + others + 1;
  const std::size_t size =
      sizeof(WildcardPattern) + (words * (1 + sets)) * sizeof(std::uint64_t) + others * sizeof(std::uint32_t);
  auto* compiled = static_cast<WildcardPattern*>(std::calloc(1, size));
  if (compiled == nullptr) return ENOMEM;
  compiled->matches_all = length == 1 && pattern[0] == '*';
  compiled->positions = positions;
  compiled->words = words;
  compiled->stars = reinterpret_cast<std::uint64_t*>(compiled + 1);
  compiled->moves = compiled->stars + words;
  compiled->other_characters = reinterpret_cast<std::uint32_t*>(compiled->moves + words * sets);

  std::size_t found_others = 0;
  for (std::size_t at = 0, step; at < length; at += step) {
    const std::uint32_t character = next_character(bytes + at, length - at, &step);
    if (character >= 128) compiled->other_characters[found_others++] = character;
  }
  std::sort(compiled->other_characters, compiled->other_characters + found_others);
  compiled->others = static_cast<std::size_t>(
      std::unique(compiled->other_characters, compiled->other_characters + found_others) - compiled->other_characters);

  std::size_t position = 0;
  Item last = Item::literal;
  Item before_last = Item::literal;
  for (std::size_t at = 0, step; at < length; at += step) {
    const std::uint32_t character = next_character(bytes + at, length - at, &step);
    if (character == '*' && at > 0 && bytes[at - 1] == '*') continue;
    const Item item = character == '*' ? Item::star : character == '?' ? Item::any : Item::literal;
    if (item == Item::star) {
      set_bit(compiled->stars, position);
    } else if (item == Item::any) {
      for (std::size_t set = 0; set < sets; ++set) set_bit(move_set(*compiled, set), position);
    } else {
      set_bit(move_set(*compiled, move_index(*compiled, character)), position);
    }
    before_last = last;
    last = item;
    ++position;
  }
  if (positions >= 2 && last == Item::star && before_last == Item::literal) {
    // Whether that literal is a '.': the byte before the closing stars.
    std::size_t end = length;
    while (end > 0 && bytes[end - 1] == '*') --end;
    compiled->dot_star = end > 0 && bytes[end - 1] == '.';
  }
  *result = compiled;
  return 0;
}

namespace {

// The usual case, a pattern of fewer than 64 characters: the states in one word.
bool matches_in_one_word(const WildcardPattern& pattern, const unsigned char* name, std::size_t length) {
  const std::uint64_t stars = pattern.stars[0];
  std::uint64_t states = 1;
  states |= (states & stars) << 1;
  for (std::size_t at = 0, step; at < length && states != 0; at += step) {
    std::size_t index;
    if (name[at] < 0x80) {
      index = name[at];
      step = 1;
    } else {
      index = move_index(pattern, next_character(name + at, length - at, &step));
    }
    states = (states & pattern.moves[index]) << 1 | (states & stars);
    states |= (states & stars) << 1;
  }
  if (states >> pattern.positions & 1) return true;
  return states != 0 && pattern.dot_star && std::memchr(name, '.', length) == nullptr &&
         (states >> (pattern.positions - 2) & 1) != 0;
}

}  // namespace

bool wildcard_matches(const WildcardPattern& pattern, const char* name, std::size_t length) {
  if (pattern.matches_all) return true;
  if (pattern.words == 1) return matches_in_one_word(pattern, reinterpret_cast<const unsigned char*>(name), length);
  std::uint64_t states[WILDCARD_POSITIONS_MAX / 64 + 1];
  std::memset(states, 0, pattern.words * sizeof(std::uint64_t));
  states[0] = 1;
  close_over_stars(pattern, states);

  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  bool alive = true;
  for (std::size_t at = 0, step = 1; at < length && alive; at += step) {
    const std::uint32_t character =
        bytes[at] < 0x80 ? (step = 1, bytes[at]) : next_character(bytes + at, length - at, &step);
    const std::uint64_t* moves = move_set(pattern, move_index(pattern, character));
    std::uint64_t carry = 0;
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < pattern.words; ++w) {
      const std::uint64_t stars = pattern.stars[w];
      const std::uint64_t moving = states[w] & ~stars & moves[w];
      const std::uint64_t next = moving << 1 | carry | (states[w] & stars);
      carry = moving >> 63;
      states[w] = next;
      any |= next;
    }
    close_over_stars(pattern, states);
    alive = any != 0;
  }
  bool matched = alive && bit_of(states, pattern.positions);
  if (!matched && alive && pattern.dot_star && std::memchr(name, '.', length) == nullptr) {
    matched = bit_of(states, pattern.positions - 2);
  }
  return matched;
}

void free_wildcard(WildcardPattern* pattern) { std::free(pattern); }

int name_matches(const char* pattern, std::size_t pattern_length, const char* name, std::size_t name_length,
                 bool* matched) {
  WildcardPattern* compiled = nullptr;
  const int error = compile_wildcard(pattern, pattern_length, &compiled);
  if (error != 0) return error;
  *matched = wildcard_matches(*compiled, name, name_length);
  free_wildcard(compiled);
  return 0;
}
