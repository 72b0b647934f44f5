// The POSIX search with its threading chosen by the caller, for the tests
// and the benchmark; find_first uses default_search_tuning().
#pragma once

#include <cstdint>

#include "search/describe_ahead.h"
#include "search/find_record.h"

std::uint16_t find_first_tuned(const char* pattern, std::uint16_t attribute_mask, FindRecord& record,
                               const SearchTuning& tuning);
