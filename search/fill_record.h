// SPDX-License-Identifier: MIT
// Delivering one entry into the record, for the hosts whose search brings
// the entry's fields in itself (DOS's services fill the record themselves).
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/dos_time.h"
#include "search/find_record.h"

// Every field but search_state: the name shortened to fit (short_name.h),
// the size in both halves, 0 for a directory or a label.
void fill_find_record(FindRecord& record, const char* name, std::size_t name_length, std::uint8_t attribute,
                      std::uint64_t size, PackedDateTime when);
