// SPDX-License-Identifier: MIT
// Critical errors on MS-DOS, taken by the program itself (critical_error.S):
// the user's answer to DOS's question stands, but Abort is taken as Fail, so
// that the search or the write that met the error tells it, with its line
// and status, instead of DOS ending the program where it stands with status 0;
// and an error answered Ignore is noted, for the run to tell at its end.
#pragma once

#include <cstdint>

// Makes the program's handler that of interrupt 24h; DOS puts the one it
// found back when the program ends.
extern "C" void dos_catch_critical_errors();

// DOS's extended error number (19 and on: 21 drive not ready, 31 general
// failure) of the last critical error answered Fail since the last call,
// or 0; the note is cleared.
extern "C" std::uint16_t dos_take_failed_critical_error();

// The critical errors answered Ignore since the last call, as the bits
// below, or 0; the note is cleared.
constexpr std::uint8_t IGNORED_READ = 1;
constexpr std::uint8_t IGNORED_WRITE = 2;
extern "C" std::uint8_t dos_take_ignored_critical_errors();
