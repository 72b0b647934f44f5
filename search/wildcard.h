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

// Null when memory runs out. Freed with free_wildcard.
WildcardPattern* compile_wildcard(const char* pattern, std::size_t length);
bool wildcard_matches(const WildcardPattern& pattern, const char* name, std::size_t length);
void free_wildcard(WildcardPattern* pattern);

// Compiles the pattern for this one comparison; false also when memory runs out.
bool name_matches(const char* pattern, std::size_t pattern_length, const char* name, std::size_t name_length);
