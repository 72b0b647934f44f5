// SPDX-License-Identifier: MIT
// A DOS program that checks the search binding itself: a disk transfer
// address that the caller set before find_first or find_next is in force
// again after it, after success and after failure alike. Prints one line
// per check and ends with status 0 when all held.
#include <cstdint>
#include <cstring>

#include "host/dos/find_dos.h"
#include "host/dos/int21.h"
#include "host/host.h"

namespace {

unsigned char transfer_area[128];

void say(const char* text) { dos_write(1, text, static_cast<std::uint16_t>(std::strlen(text))); }

// Sets the caller's transfer address, runs the call, and checks the address after it.
template <typename Call>
bool kept(const char* what, Call call, bool expect_success) {
  const auto offset = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(transfer_area));
  dos_set_transfer_address(dos_data_segment(), offset);
  const bool succeeded = call() == 0;
  std::uint16_t segment_after;
  std::uint16_t offset_after;
  dos_get_transfer_address(&segment_after, &offset_after);
  const bool held = segment_after == dos_data_segment() && offset_after == offset && succeeded == expect_success;
  say(held ? "ok   " : "FAIL ");
  say(what);
  say("\r\n");
  return held;
}

}  // namespace

extern "C" int dos_main() {
  FindRecord record;
  DosSearchContext context = {};
  const DirectorySearch dos = dos_directory_search(context);
  const auto first = [&](const char* pattern) { return dos.find_first(dos.context, pattern, ATTR_ALL_MASK, record); };
  const auto next = [&] { return dos.find_next(dos.context, record); };
  bool all = true;
  all = kept(
            "find_first, found", [&] { return first("*.*"); }, true) &&
        all;
  all = kept("find_next, found", next, true) && all;
  for (int i = 0; i < 100 && next() == 0; ++i) {
  }
  all = kept("find_next, at the end", next, false) && all;
  all = kept(
            "find_first, nothing", [&] { return first("NOSUCH.XYZ"); }, false) &&
        all;
  all = kept(
            "find_first, no path", [&] { return first("\\NO\\SUCH\\*.*"); }, false) &&
        all;
  return all ? 0 : 1;
}
