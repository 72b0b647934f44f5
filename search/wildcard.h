// SPDX-License-Identifier: MIT
// Wildcard matching of directory entry names against the name part of a
// file specification, character by character: a valid UTF-8 sequence is one
// character, any other byte is one on its own.
#pragma once

#include <cstddef>

// True when the pattern holds a `*` or a `?`.
bool has_wildcards(const char* pattern);

// `*` matches any run of characters, none included; `?` matches exactly one
// character; every other character matches only an equal one. A pattern
// that ends in ".*" also matches a name without a dot, as on DOS, so "*.*"
// matches every name. The cost is linear in the name's length, whatever the
// pattern: it runs as one bit-parallel automaton over the pattern.
struct WildcardPattern;

// The most characters a pattern may hold, a run of stars counted as one: the
// automaton's states for a name then fit on the stack, so that matching a
// name allocates nothing.
constexpr std::size_t WILDCARD_POSITIONS_MAX = 4095;

// 0 with the pattern compiled, to be freed with free_wildcard; ENOMEM when
// memory runs out; ENAMETOOLONG when it holds more than
// WILDCARD_POSITIONS_MAX characters.
int compile_wildcard(const char* pattern, std::size_t length, WildcardPattern** compiled);
// Allocates nothing; safe to call from several threads at once.
bool wildcard_matches(const WildcardPattern& pattern, const char* name, std::size_t length);
void free_wildcard(WildcardPattern* pattern);

// Compiles the pattern for this one comparison: 0 with `*matched`, or the
// error of compile_wildcard.
int name_matches(const char* pattern, std::size_t pattern_length, const char* name, std::size_t name_length,
                 bool* matched);
