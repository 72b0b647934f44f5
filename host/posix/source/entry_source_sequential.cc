// The source of described entries with no threads: each name is read,
// matched and described in turn, straight from the directory's buffer.
#include <cerrno>
#include <cstdlib>

#include "host/posix/source/entry_source.h"

namespace {

int next_entry(void* state, DescribedEntry* entry) {
  const SourceInput& input = *static_cast<const SourceInput*>(state);
  const DirectoryAccess& access = *input.access;
  return read_next_described(input, entry, [&](const char* name, EntryStat* stat) {
    return access.describe(access.context, input.directory, name, stat);
  });
}

void close_source(void* state) { std::free(state); }

}  // namespace

int open_sequential_source(const SourceInput& input, EntrySource* source) {
  auto* state = static_cast<SourceInput*>(std::malloc(sizeof(SourceInput)));
  if (state == nullptr) return ENOMEM;
  *state = input;
  *source = EntrySource{state, next_entry, close_source};
  return 0;
}
