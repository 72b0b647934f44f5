// Wildcard matching of directory entry names against the name part of a
// file specification.
#pragma once

#include <cstddef>

// True when the pattern holds a `*` or a `?`.
bool has_wildcards(const char* pattern);

// `*` matches any run of characters, none included; `?` matches exactly one
// character (a valid UTF-8 sequence, or any other single byte); every other
// byte matches itself. A pattern that ends in ".*" also matches a name without
// a dot, as on DOS, so "*.*" matches every name.
bool name_matches(const char* pattern, std::size_t pattern_length, const char* name,
                  std::size_t name_length);
