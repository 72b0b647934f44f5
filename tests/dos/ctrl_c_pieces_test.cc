// SPDX-License-Identifier: MIT
// The report's pieces on MS-DOS that Ctrl-C stops, on the build host: a
// fake console that has the key pressed while it writes one of them.
#include "host/dos/ctrl_c_pieces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

constexpr int DISK_FULL = 0x27;

struct FakeConsole {
  bool pressed = false;  // by the start
  int press_during = 0;  // the piece, from 1, during whose write the key is pressed; 0: none
  int fail_during = 0;   // the piece whose write fails, as DOS's nothing written after the key; 0: none
  int pieces = 0;        // written
  std::string shown;     // what the pieces held
};

int write_report(FakeConsole& console, const std::string& text) {
  char room[256];
  return write_until_ctrl_c(
      text.data(), text.size(), room, sizeof room,
      [&console](const char* part, std::size_t length) {
        ++console.pieces;
        console.shown.append(part, length);
        if (console.pieces == console.press_during) console.pressed = true;
        return console.pieces == console.fail_during ? DISK_FULL : 0;
      },
      [&console] { return console.pressed; });
}

TEST(CtrlCPieces, ThePieceInHandFailsAndNoneGoesOutAfterIt) {
  std::string text;
  std::string with_crlf;
  for (int line = 0; line < 40; ++line) {
    text += "  F00" + std::to_string(10 + line) + ".DAT      0\n";
    with_crlf += "  F00" + std::to_string(10 + line) + ".DAT      0\r\n";
  }
  FakeConsole whole;
  ASSERT_EQ(write_report(whole, text), 0);
  ASSERT_EQ(whole.shown, with_crlf);
  const int last = whole.pieces;
  ASSERT_GE(last, 3) << "a first, a middle and a last piece";

  const struct {
    const char* name;
    bool pressed_before;
    int press_during;
    int fail_during;
    int result;
    int pieces;
  } cases[] = {
      {"pressed before the first piece", true, 0, 0, INTERRUPTED, 0},
      {"pressed during the first piece", false, 1, 0, INTERRUPTED, 1},
      {"pressed during a middle piece", false, 2, 0, INTERRUPTED, 2},
      // The total's line, the report's last piece: no later piece would tell it.
      {"pressed during the last piece", false, last, 0, INTERRUPTED, last},
      // DOS wrote the piece again after the key, made to write nothing.
      {"pressed during a piece whose write came back short", false, 2, 2, INTERRUPTED, 2},
      {"pressed during the last piece, its write short", false, last, last, INTERRUPTED, last},
      {"a piece failed, no key", false, 0, 2, DISK_FULL, 2},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.pressed = c.pressed_before;
    console.press_during = c.press_during;
    console.fail_during = c.fail_during;
    EXPECT_EQ(write_report(console, text), c.result) << c.name;
    EXPECT_EQ(console.pieces, c.pieces) << c.name;
    EXPECT_EQ(console.shown, with_crlf.substr(0, console.shown.size())) << c.name;
  }
}

}  // namespace
