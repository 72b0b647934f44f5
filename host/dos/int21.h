// SPDX-License-Identifier: MIT
// The MS-DOS services the program calls, interrupt 21h, as small inline
// functions. The program is a .COM: code, data and stack share one segment,
// so every near pointer is an offset in DS.
#pragma once

#include <cstdint>

struct Int21Result {
  std::uint16_t ax;
  bool failed;  // the carry flag: AX holds the error number
};

// Function 40h: writes `count` bytes to `handle`; AX is the count written.
// CX may come back changed: the Ctrl-C handler changes it for the write
// that DOS runs again after the key (ctrl_c.S).
inline Int21Result dos_write(std::uint16_t handle, const void* bytes, std::uint16_t count) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1"
               : "=a"(ax), "=qm"(carry), "+c"(count)
               : "a"(std::uint16_t{0x4000}), "b"(handle), "d"(bytes)
               : "memory", "cc");
  return {ax, carry != 0};
}

// Function 4400h: the device information word of `handle` (bit 7 set for a
// character device such as the console); false when DOS refused.
inline bool dos_device_information(std::uint16_t handle, std::uint16_t* information) {
  std::uint16_t ax;
  std::uint16_t dx;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %2"
               : "=a"(ax), "=d"(dx), "=qm"(carry)
               : "a"(std::uint16_t{0x4400}), "b"(handle)
               : "cc");
  *information = dx;
  return carry == 0;
}

// Function 68h: writes what DOS holds of `handle`'s file in its buffers to
// the disk (DOS 3.3 and later), so that an error met only then is told.
inline Int21Result dos_commit(std::uint16_t handle) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "=a"(ax), "=qm"(carry) : "a"(std::uint16_t{0x6800}), "b"(handle) : "cc");
  return {ax, carry != 0};
}

// Function 3Eh: closes `handle`; DOS writes what it holds of the file to
// the disk, for the FreeDOS kernel even while another handle (the shell's)
// keeps the file open.
inline Int21Result dos_close(std::uint16_t handle) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "=a"(ax), "=qm"(carry) : "a"(std::uint16_t{0x3E00}), "b"(handle) : "cc");
  return {ax, carry != 0};
}

// Function 59h (BX 0): DOS's extended error number for the call that failed
// last, which for a call failed by a critical error answered Fail names the
// error itself (19 a write-protected disk, 21 a drive not ready). It changes
// every register but SS:SP: DS, ES, SI, DI and BP are kept here.
inline std::uint16_t dos_extended_error() {
  std::uint16_t ax;
  std::uint16_t bx = 0;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpushw %%bp\n\tpushw %%si\n\tpushw %%di\n\tint $0x21\n\t"
      "popw %%di\n\tpopw %%si\n\tpopw %%bp\n\tpopw %%es\n\tpopw %%ds"
      : "=a"(ax), "+b"(bx)
      : "a"(std::uint16_t{0x5900})
      : "cx", "dx", "memory", "cc");
  return ax;
}

// Function 2Fh: the current disk transfer address, as segment and offset.
inline void dos_get_transfer_address(std::uint16_t* segment, std::uint16_t* offset) {
  std::uint16_t es;
  std::uint16_t bx;
  // The answer comes in ES, which the compiler's string instructions take to
  // be DS: it is put back.
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(es), "=b"(bx)
               : "a"(std::uint16_t{0x2F00})
               : "cc");
  *segment = es;
  *offset = bx;
}

// Function 1Ah: makes segment:offset the disk transfer address.
inline void dos_set_transfer_address(std::uint16_t segment, std::uint16_t offset) {
  asm volatile("pushw %%ds\n\tmovw %0, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "r"(segment), "a"(std::uint16_t{0x1A00}), "d"(offset)
               : "memory", "cc");
}

// The data segment, which is the program's one segment.
inline std::uint16_t dos_data_segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

// Function 36h: the geometry of a drive (0 the current one, 1 A:, 2 B:, ...);
// false when DOS refused it, an invalid drive.
struct DiskGeometry {
  std::uint16_t sectors_per_cluster;
  std::uint16_t bytes_per_sector;
  std::uint16_t clusters;
};
inline bool dos_disk_geometry(std::uint8_t drive, DiskGeometry* geometry) {
  std::uint16_t ax = 0x3600;
  std::uint16_t bx;  // the free clusters
  std::uint16_t cx;
  std::uint16_t dx = drive;
  asm volatile("int $0x21" : "+a"(ax), "=b"(bx), "=c"(cx), "+d"(dx) : : "cc");
  *geometry = {ax, cx, dx};
  return ax != 0xFFFF;
}

// Function 4409h: the device attribute word of a drive (0 the current one,
// 1 A:, ...), bit 12 set for a remote drive; false when DOS refused it.
inline bool dos_drive_attributes(std::uint8_t drive, std::uint16_t* attributes) {
  std::uint16_t ax;
  std::uint16_t dx;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %2"
               : "=a"(ax), "=d"(dx), "=qm"(carry)
               : "a"(std::uint16_t{0x4409}), "b"(std::uint16_t{drive})
               : "cc");
  *attributes = dx;
  return carry == 0;
}

// Function 60h (DOS 3 and later): the canonical form of `path`, drive and
// full path from the root with "." and ".." resolved, into `canonical`, which
// holds 128 bytes; false when DOS refused it.
constexpr unsigned CANONICAL_NAME_BYTES = 128;
inline bool dos_canonical_name(const char* path, char* canonical) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1"
               : "=a"(ax), "=qm"(carry), "+S"(path), "+D"(canonical)
               : "a"(std::uint16_t{0x6000})
               : "memory", "cc");
  return carry == 0;
}

// Function 4Eh: finds the first entry matching the pattern and the attribute mask.
inline Int21Result dos_find_first(const char* pattern, std::uint16_t attribute_mask) {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1"
               : "=a"(ax), "=qm"(carry)
               : "a"(std::uint16_t{0x4E00}), "c"(attribute_mask), "d"(pattern)
               : "memory", "cc");
  return {ax, carry != 0};
}

// Function 4Fh: finds the next entry, from the state at the head of the transfer area.
inline Int21Result dos_find_next() {
  std::uint16_t ax;
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "=a"(ax), "=qm"(carry) : "a"(std::uint16_t{0x4F00}) : "memory", "cc");
  return {ax, carry != 0};
}
