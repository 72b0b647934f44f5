// Critical errors on MS-DOS, taken by the program itself (critical_error.S):
// the user's answer to DOS's question stands, but Abort is taken as Fail, so
// that the search or the write that met the error tells it, with its line
// and status, instead of DOS ending the program where it stands with status 0.
#pragma once

// Makes the program's handler that of interrupt 24h; DOS puts the one it
// found back when the program ends.
extern "C" void dos_catch_critical_errors();
