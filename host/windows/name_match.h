// SPDX-License-Identifier: MIT
// Names matched by the rules by which Windows matches them in a directory
// search: FindFirstFileExW hands the file systems its name part with the DOS
// forms of the wildcards, and they match it unit by unit.
#pragma once

#include <cstddef>

// Room, in states, that windows_name_matches needs for a pattern.
inline std::size_t name_match_states(std::size_t pattern_length) { return 2 * (pattern_length + 1); }

// True when `name` matches `pattern`, both UTF-16 in one case, in time
// linear in name times pattern and with `states` (name_match_states of
// them) as its room. '*' matches any run of units; '?' one unit, or none
// before a '.' and at the end; a '*' before a '.' matches any run that
// leaves the name's last '.' to it; a '.' before '?' or '*' or at the end
// matches a '.' or the end. So "*.*" matches every name, "*." those without
// a dot, "A?" "A" too. An empty name or pattern matches nothing.
bool windows_name_matches(const char16_t* pattern, std::size_t pattern_length, const char16_t* name,
                          std::size_t name_length, bool* states);
