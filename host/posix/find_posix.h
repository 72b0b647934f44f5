// The POSIX search with its threading and its directory access chosen by the
// caller, for the tests and the benchmark; find_first uses the defaults.
#pragma once

#include <cstdint>

#include "host/posix/describe_ahead.h"
#include "host/posix/directory_access.h"
#include "search/find_record.h"

std::uint16_t find_first_with(const char* pattern, std::uint16_t attribute_mask, FindRecord& record,
                              const SearchTuning& tuning, const DirectoryAccess& access);
