#include "search/wildcard.h"

#include <cstring>

#include "search/utf8.h"

bool has_wildcards(const char* pattern) { return std::strpbrk(pattern, "*?") != nullptr; }

namespace {

// Greedy matching with one resume point, the last `*` seen: an earlier star
// never needs to be revisited, because the leftmost place where the text after
// it matches leaves the most room for the rest. The cost stays within the
// name's length times the length of one star-free piece of the pattern, with
// no exponential backtracking however many stars there are.
bool glob_match(const unsigned char* pattern, std::size_t pattern_length,
                const unsigned char* name, std::size_t name_length) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t resume_p = 0;
  std::size_t resume_n = 0;
  bool have_star = false;
  while (n < name_length) {
    if (p < pattern_length) {
      const unsigned char c = pattern[p];
      if (c == '*') {
        have_star = true;
        resume_p = ++p;
        resume_n = n;
        continue;
      }
      if (c == '?') {
        ++p;
        n += utf8_character_bytes(name + n, name_length - n);
        continue;
      }
      if (c == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (!have_star) return false;
    // Let the last star take one more character and try the rest again.
    resume_n += utf8_character_bytes(name + resume_n, name_length - resume_n);
    p = resume_p;
    n = resume_n;
  }
  while (p < pattern_length && pattern[p] == '*') ++p;
  return p == pattern_length;
}

}  // namespace

bool name_matches(const char* pattern, std::size_t pattern_length, const char* name,
                  std::size_t name_length) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern);
  const auto* n = reinterpret_cast<const unsigned char*>(name);
  if (glob_match(p, pattern_length, n, name_length)) return true;
  const bool ends_in_dot_star =
      pattern_length >= 2 && pattern[pattern_length - 2] == '.' && pattern[pattern_length - 1] == '*';
  return ends_in_dot_star && std::memchr(name, '.', name_length) == nullptr &&
         glob_match(p, pattern_length - 2, n, name_length);
}
