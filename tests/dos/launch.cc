// LAUNCH.COM, for the DOSBox tests: runs a program with its handle 2 sent to
// a file, which COMMAND.COM cannot do, and ends with the program's status.
//   LAUNCH.COM ERRFILE PROGRAM [ARGUMENTS]
// ERRFILE is created (or emptied); the rest of the command tail, from the
// blank before ARGUMENTS, is the program's command tail as typed.
#include <cstdint>

namespace {

struct Result {
  std::uint16_t ax;
  bool failed;
};

// Interrupt 21h with AX, BX, CX and DX; DS and ES are the program's segment.
Result int21(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, const void* dx) {
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(carry), "+b"(bx), "+c"(cx) : "d"(dx) : "memory", "cc");
  return {ax, carry != 0};
}

// Function 4B00h: DOS 2 keeps no register over it, so SS:SP is saved in the
// code segment and DS, ES and BP on the stack.
Result exec(const char* program, const void* parameters) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile(
      "pushw %%bp\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movw %%sp, %%cs:saved_sp\n\t"
      "int $0x21\n\t"
      "cli\n\tmovw %%cs, %%bp\n\tmovw %%bp, %%ss\n\tmovw %%cs:saved_sp, %%sp\n\tsti\n\t"
      "setc %1\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopw %%bp\n\t"
      "jmp 1f\n"
      "saved_sp: .word 0\n"
      "1:"
      : "=a"(ax), "=q"(carry)
      : "a"(std::uint16_t{0x4B00}), "b"(parameters), "d"(program)
      : "memory", "cc", "cx", "si", "di");
  return {ax, carry != 0};
}

#pragma pack(push, 1)
struct ExecParameters {
  std::uint16_t environment;  // 0: a copy of ours
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};
#pragma pack(pop)

char error_file[128];
char program[128];
char tail[130];  // its length, up to 126 bytes, a carriage return
ExecParameters parameters;

void say(const char* text) {
  std::uint16_t length = 0;
  while (text[length] != '\0') ++length;
  int21(0x4000, 2, length, text);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The next word of the command tail into `word`, NUL-terminated.
std::uint16_t take_word(const char* text, std::uint16_t at, std::uint16_t length, char* word) {
  while (at < length && blank(text[at])) ++at;
  std::uint16_t used = 0;
  while (at < length && !blank(text[at]) && used < 127) word[used++] = text[at++];
  word[used] = '\0';
  return at;
}

std::uint16_t segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

}  // namespace

extern "C" char __program_paragraphs[];

extern "C" int dos_main() {
  const auto length = *reinterpret_cast<const volatile unsigned char*>(0x80);
  const auto* text = reinterpret_cast<const char*>(0x81);
  std::uint16_t at = take_word(text, 0, length, error_file);
  at = take_word(text, at, length, program);
  if (error_file[0] == '\0' || program[0] == '\0') {
    say("usage: LAUNCH.COM ERRFILE PROGRAM [ARGUMENTS]\r\n");
    return 254;
  }
  std::uint8_t used = 0;
  while (at < length && used < 126) tail[1 + used++] = text[at++];
  tail[0] = static_cast<char>(used);
  tail[1 + used] = '\r';

  // Function 4Ah: give back all of the block but what this program uses.
  asm volatile("int $0x21"
               :
               : "a"(std::uint16_t{0x4A00}), "b"(reinterpret_cast<std::uintptr_t>(__program_paragraphs))
               : "memory", "cc");
  const Result file = int21(0x3C00, 0, 0, error_file);
  if (file.failed) {
    say("LAUNCH.COM: the error file could not be created\r\n");
    return 254;
  }
  const Result saved = int21(0x4500, 2, 0, nullptr);
  int21(0x4600, file.ax, 2, nullptr);
  int21(0x3E00, file.ax, 0, nullptr);

  const std::uint16_t ds = segment();
  parameters = {0, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(tail)), ds, 0x5C, ds, 0x6C, ds};
  const Result run = exec(program, &parameters);

  int21(0x4600, saved.ax, 2, nullptr);
  int21(0x3E00, saved.ax, 0, nullptr);
  if (run.failed) {
    say("LAUNCH.COM: the program could not be started\r\n");
    return 254;
  }
  // Function 4Dh: the status the program ended with, in AL.
  return int21(0x4D00, 0, 0, nullptr).ax & 0xFF;
}
