// SPDX-License-Identifier: MIT
// For a host's search that keeps its state outside the record: a pointer to
// that state, held in the record's search_state between the calls.
#pragma once

#include <cstring>

#include "search/find_record.h"

static_assert(sizeof(void*) <= sizeof(FindRecord{}.search_state), "a pointer fits the search state");

template <typename State>
State* stored_state(const FindRecord& record) {
  State* state;
  std::memcpy(&state, record.search_state, sizeof state);
  return state;
}

// Null marks a search that has ended.
template <typename State>
void store_state(FindRecord& record, State* state) {
  std::memset(record.search_state, 0, sizeof record.search_state);
  std::memcpy(record.search_state, &state, sizeof state);
}
