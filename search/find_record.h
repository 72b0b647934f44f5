// SPDX-License-Identifier: MIT
// The record in which every host's directory search delivers each entry, and
// its attribute bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "FindRecord stores its numbers least significant byte first; add accessors for this host"
#endif

// Byte for byte the block that the DOS find-first and find-next services fill,
// followed by the upper half of the size for hosts whose files outgrow 32 bits.
#pragma pack(push, 1)
struct FindRecord {
  unsigned char search_state[21];  // the search's own position; callers never touch it
  std::uint8_t attribute;
  std::uint16_t packed_time;  // hour << 11 | minute << 5 | seconds / 2
  std::uint16_t packed_date;  // (year - 1980) << 9 | month << 5 | day
  std::uint32_t size;         // lower 32 bits of the size in bytes
  char name[13];              // at most 12 bytes and a NUL
  std::uint32_t size_high;    // upper 32 bits of the size in bytes
};
#pragma pack(pop)

static_assert(offsetof(FindRecord, attribute) == 21, "DOS layout");
static_assert(offsetof(FindRecord, packed_time) == 22, "DOS layout");
static_assert(offsetof(FindRecord, packed_date) == 24, "DOS layout");
static_assert(offsetof(FindRecord, size) == 26, "DOS layout");
static_assert(offsetof(FindRecord, name) == 30, "DOS layout");
static_assert(offsetof(FindRecord, size_high) == 43, "DOS layout");
static_assert(sizeof(FindRecord) == 47, "DOS layout");

constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

// Asks the search for entries of every kind.
constexpr std::uint16_t ATTR_ALL_MASK = 0xFFFF;

// The DOS "no more files" error: the normal end of a search.
constexpr std::uint16_t FIND_NO_MORE_FILES = 18;

// A host's error as a failed search's result: the number itself where it
// lies in 1 to 255 and is not FIND_NO_MORE_FILES, which the normal end
// alone gives; else `otherwise`, the host's number for a failure in general.
constexpr std::uint16_t find_failure(long long error, std::uint16_t otherwise) {
  return error >= 1 && error <= 255 && error != FIND_NO_MORE_FILES ? static_cast<std::uint16_t>(error) : otherwise;
}

inline std::uint64_t record_size(const FindRecord& record) {
  return static_cast<std::uint64_t>(record.size_high) << 32 | record.size;
}
