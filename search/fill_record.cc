// SPDX-License-Identifier: MIT
#include "search/fill_record.h"

#include "search/short_name.h"

void fill_find_record(FindRecord& record, const char* name, std::size_t name_length, std::uint8_t attribute,
                      std::uint64_t size, PackedDateTime when) {
  // A directory's size is its file system's business, not bytes in files: a
  // directory and a label show and count 0 on every host.
  if ((attribute & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) != 0) size = 0;
  record.attribute = attribute;
  record.packed_time = when.packed_time;
  record.packed_date = when.packed_date;
  record.size = static_cast<std::uint32_t>(size);
  record.size_high = static_cast<std::uint32_t>(size >> 32);
  shorten_entry_name(name, name_length, record.name);
}
