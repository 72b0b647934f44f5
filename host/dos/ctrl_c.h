// SPDX-License-Identifier: MIT
// Ctrl-C and Ctrl-Break on MS-DOS, taken by the program itself (ctrl_c.S):
// the key ends a listing as a failed write does, with its line and status 2,
// never as DOS's own handler does, which ends the program where it stands.
#pragma once

// Makes the program's handler that of interrupt 23h, once the start-up has
// zeroed the data; DOS puts DOS's own back when the program ends.
extern "C" void dos_catch_ctrl_c();

// Whether DOS has called the handler since.
extern "C" bool dos_ctrl_c_pressed();
