// SPDX-License-Identifier: MIT
// How many terminal columns a character takes, from the Unicode tables alone:
// the program reads no locale and takes every name as UTF-8.
#pragma once

#include <cstdint>

// 0 for combining marks and zero-width characters, 2 for East Asian wide and
// fullwidth characters, 1 for the rest.
int char_columns(std::uint32_t code_point);
