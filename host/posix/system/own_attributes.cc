// SPDX-License-Identifier: MIT
#include "host/posix/system/own_attributes.h"

#include <cerrno>
#include <cstring>

namespace {

// Turns the raw bytes read for an entry's own attributes into its `own` and `own_bits`.
// take_read_attributes sorts the reading's error first; only a successful reading goes on to
// take_own_attributes, which picks the byte layout by source and leaves the text form to
// dos_attrib_value. No state is kept between calls, so threads may decode at once, each into an
// entry of its own.
constexpr std::uint32_t FOUR_FLAGS = OWN_READ_ONLY | OWN_HIDDEN | OWN_SYSTEM | OWN_ARCHIVE;
// Wine shows every file as to be archived and writes only hidden and system
// into user.DOSATTRIB; read-only is Samba's where it keeps it there.
constexpr std::uint32_t ADDED_FLAGS = OWN_READ_ONLY | OWN_HIDDEN | OWN_SYSTEM;
constexpr std::size_t HEX_DIGITS_MAX = 8;  // 32 bits

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t big_endian(const unsigned char* value) {
  // Each byte is widened before its shift: promoted to a signed int, a first byte of 0x80 or more
  // would not fit after << 24.
  return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 | value[3];
}

std::uint32_t host_order(const unsigned char* value) {
  std::uint32_t word;
  // Copied rather than read through a cast pointer, since the bytes need not be aligned for a
  // 32-bit word.
  std::memcpy(&word, value, sizeof word);
  return word;
}

}  // namespace

const char* attribute_name_of(AttributeSource source) {
  switch (source) {
    case AttributeSource::ntfs_be: return "system.ntfs_attrib_be";
    case AttributeSource::ntfs3_dos: return "system.dos_attrib";
    case AttributeSource::cifs: return "user.cifs.dosattrib";
    case AttributeSource::dos_attrib: return "user.DOSATTRIB";
    case AttributeSource::fat_ioctl:
    case AttributeSource::none: break;
  }
  return nullptr;
}

bool dos_attrib_value(const unsigned char* value, std::size_t length, std::uint32_t* attributes) {
  if (length < 3 || value[0] != '0' || value[1] != 'x') return false;
  std::uint32_t number = 0;
  std::size_t significant = 0;
  std::size_t at = 2;
  // Samba's value goes on after a NUL with a binary record of its own.
  for (; at < length && value[at] != '\0'; ++at) {
    const int digit = hex_digit(value[at]);
    if (digit < 0) return false;
    // Leading zeros do not count: "0x0000000021" has ten digits but two significant ones, and
    // gives 0x21. With at most eight that count, the shift below loses no bits.
    if (number != 0 || digit != 0) ++significant;
    if (significant > HEX_DIGITS_MAX) return false;
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  // "0x" with a NUL right after it passes the length check but holds no digit.
  if (at == 2) return false;
  *attributes = number;
  return true;
}

bool take_own_attributes(AttributeSource source, const unsigned char* value, std::size_t length, EntryStat* entry) {
  std::uint32_t attributes = 0;
  OwnAttributes own = OwnAttributes::whole;
  switch (source) {
    case AttributeSource::ntfs_be:
      if (length != 4) return false;
      attributes = big_endian(value);
      break;
    case AttributeSource::ntfs3_dos:
      if (length != 1) return false;
      attributes = value[0];
      break;
    case AttributeSource::fat_ioctl:
    case AttributeSource::cifs:
      if (length != 4) return false;
      attributes = host_order(value);
      break;
    case AttributeSource::dos_attrib:
      if (!dos_attrib_value(value, length, &attributes)) return false;
      own = OwnAttributes::added;
      break;
    case AttributeSource::none: return false;
  }
  // Written only once the value is decoded, so each refusal above leaves the entry untouched.
  entry->own = own;
  // 0x23 keeps 0x23 under the whole mask (0x27), but 0x03 under the added one (0x07). Both masks
  // fit a byte, so the cast drops nothing.
  entry->own_bits = static_cast<std::uint8_t>(attributes & (own == OwnAttributes::whole ? FOUR_FLAGS : ADDED_FLAGS));
  return true;
}

int take_read_attributes(AttributeSource source, int error, const unsigned char* value, std::size_t length,
                         EntryStat* entry) {
  if (error == ENODATA || error == EOPNOTSUPP || error == ENOTTY || error == ERANGE) return 0;
  if (error != 0) return error;
  // The result is ignored on purpose: a value that does not decode counts as no attributes, not as
  // a failure.
  take_own_attributes(source, value, length, entry);
  return 0;
}
