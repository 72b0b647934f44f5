// SPDX-License-Identifier: MIT
#include "host/posix/source/read_ranges.h"

#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/posix/source/helper_pool.h"

namespace {

struct RangeEntry {
  std::uint32_t name_at;  // in the range's names
  std::uint32_t name_length;
  EntryKind dirent_kind;
  int error;
  EntryStat stat;
};

// One range in flight. The thread that claimed it fills it; `done` hands it
// over to the caller's thread.
struct alignas(64) Range {
  std::atomic<std::uint64_t> done;  // the range's number + 1 once it is read
  int read_error;                   // the error that ended it early, or 0
  bool unplaced;   // it could not be sought, or the directory stopped yielding its names by their hashes
  bool too_large;  // its entries needed more memory than a range may take: read again as delivered
  RangeEntry* entries;
  std::size_t count;
  std::size_t capacity;
  char* names;
  std::size_t names_used;
  std::size_t names_capacity;
};

// Where one thread's reading of one range stands.
struct RangeCursor {
  std::uint64_t end;       // the first position after the range
  std::uint64_t position;  // of the name read next, once the first is read
  bool first;
  bool over;
  // The first name, while it is checked and until the next read: the check
  // reads the directory again, over the name's buffer. One too long for the
  // cursor's own room is kept in memory of its own, which end_range frees.
  char first_name[NAME_BYTES];
  char* long_first_name;
};

}  // namespace

struct RangeReading {
  const DirectoryAccess* access;
  OpenDirectory* directory;  // the caller's
  const WildcardPattern* pattern;
  std::uint64_t ranges;
  std::uint64_t in_flight;  // ranges read ahead of the one delivered, at most: two for each thread
  std::size_t first_capacity;  // entries a range has room for at first: what one is expected to hold, and more
  std::size_t range_bytes;
  unsigned caller_yields;  // before the caller's thread sleeps, waiting for a range

  // Used by the caller's thread alone.
  std::uint64_t current;  // the range being delivered
  std::size_t current_slot;  // its slot
  std::size_t at;         // its next entry
  bool streaming;         // the current range is read as it is delivered
  bool delivered_any;
  RangeCursor cursor;     // of the range read as it is delivered
  OpenDirectory* helper_directories[HELPERS_MAX];  // helper n reads with the nth
  int helper_directories_opened;

  alignas(64) std::atomic<std::uint64_t> next_claim;  // the first range nobody has taken
  alignas(64) std::atomic<std::uint64_t> released;    // ranges delivered: their slots are free
  HelperPool pool;  // woken as slots are released

  Range slots[RANGES_IN_FLIGHT_MAX];
};

namespace {

// The ranges in flight are never more than the slots used, so each has one
// of its own; only those slots ever take memory, whatever the directory's size.
Range& slot_of(RangeReading* reading, std::uint64_t range) { return reading->slots[range % reading->in_flight]; }

// False when the name does not fit in the memory a range may take.
bool add_entry(Range& range, const DirName& name, std::size_t first_capacity, std::size_t range_bytes) {
  if (range.count == range.capacity) {
    const std::size_t capacity = range.capacity ? 2 * range.capacity : first_capacity;
    if (capacity * sizeof(RangeEntry) + range.names_capacity > range_bytes) return false;
    auto* entries = static_cast<RangeEntry*>(std::realloc(range.entries, capacity * sizeof(RangeEntry)));
    if (entries == nullptr) return false;
    range.entries = entries;
    range.capacity = capacity;
  }
  if (range.names_capacity - range.names_used < name.length + 1) {
    std::size_t capacity = range.names_capacity ? 2 * range.names_capacity : 16 * 1024;
    while (capacity - range.names_used < name.length + 1) capacity *= 2;
    if (range.capacity * sizeof(RangeEntry) + capacity > range_bytes) return false;
    auto* names = static_cast<char*>(std::realloc(range.names, capacity));
    if (names == nullptr) return false;
    range.names = names;
    range.names_capacity = capacity;
  }
  RangeEntry& entry = range.entries[range.count++];
  entry.name_at = static_cast<std::uint32_t>(range.names_used);
  entry.name_length = static_cast<std::uint32_t>(name.length);
  entry.dirent_kind = name.kind;
  entry.error = 0;
  std::memcpy(range.names + range.names_used, name.name, name.length);
  range.names[range.names_used + name.length] = '\0';
  range.names_used += name.length + 1;
  return true;
}

// Puts `directory` at `position` on a new open file: on the one it has, a
// seek to where its last read ended would go on inside a run of names of
// one hash instead of starting that run again.
int place(RangeReading* reading, OpenDirectory* directory, std::uint64_t position) {
  const DirectoryAccess& access = *reading->access;
  const int error = access.restart(access.context, directory);
  return error != 0 ? error : access.seek(access.context, directory, position);
}

int start_range(RangeReading* reading, OpenDirectory* directory, std::uint64_t number, RangeCursor& cursor) {
  const DirectoryAccess& access = *reading->access;
  const std::uint64_t begin = access.hash_position(access.context, number, reading->ranges);
  cursor.end = access.hash_position(access.context, number + 1, reading->ranges);
  cursor.position = begin;
  cursor.first = true;
  cursor.over = false;
  cursor.long_first_name = nullptr;
  return place(reading, directory, begin);
}

// Frees what the cursor kept for its range, once its names are taken.
void end_range(RangeCursor& cursor) {
  std::free(cursor.long_first_name);
  cursor.long_first_name = nullptr;
}

// Whether the name read first from `end` on is `name`: then that entry
// stands at or after `end`. 0 or the error of a failed read.
int first_at(RangeReading* reading, OpenDirectory* directory, std::uint64_t end, const char* name,
             std::size_t length, bool* is) {
  DirName next;
  int result = place(reading, directory, end);
  if (result == 0) result = reading->access->read(reading->access->context, directory, &next);
  *is = result == 0 && next.length == length && std::memcmp(next.name, name, length) == 0;
  return result == READ_END ? 0 : result;
}

// The range's next name, matching or not: 0, READ_END after its last, or the
// error of a failed read. An entry's position is the one its predecessor
// gives as the next; the first one read lies at or after the range's start.
int next_in_range(RangeReading* reading, OpenDirectory* directory, RangeCursor& cursor, DirName* name) {
  if (cursor.over) return READ_END;
  const int result = reading->access->read(reading->access->context, directory, name);
  if (result != 0) {
    cursor.over = true;
    return result;
  }
  if (!cursor.first) {
    if (cursor.position >= cursor.end) {
      cursor.over = true;
      return READ_END;
    }
    cursor.position = name->next_position;
    return 0;
  }
  cursor.first = false;
  cursor.position = name->next_position;
  if (name->next_position < cursor.end) return 0;
  // The name after it lies outside the range, and the first may too, when
  // the range is empty: it is inside unless it is also the first at the end.
  cursor.over = true;
  char* kept = cursor.first_name;
  if (!fits_own_room(name->length)) {
    kept = cursor.long_first_name = static_cast<char*>(std::malloc(name->length + 1));
    if (kept == nullptr) return ENOMEM;
  }
  std::memcpy(kept, name->name, name->length);
  kept[name->length] = '\0';
  name->name = kept;
  bool outside = false;
  const int error = first_at(reading, directory, cursor.end, kept, name->length, &outside);
  return error != 0 ? error : outside ? READ_END : 0;
}

// Reads and describes range `number` into its slot with `directory`.
void read_range(RangeReading* reading, OpenDirectory* directory, std::uint64_t number) {
  const DirectoryAccess& access = *reading->access;
  Range& range = slot_of(reading, number);
  range.count = 0;
  range.names_used = 0;
  range.read_error = 0;
  range.unplaced = false;
  range.too_large = false;
  RangeCursor cursor;
  int result = start_range(reading, directory, number, cursor);
  if (result != 0) {
    range.read_error = result;
    range.unplaced = true;
    return;
  }
  DirName name;
  while ((result = next_matching(*reading->pattern, &name, [&](DirName* found) {
            return next_in_range(reading, directory, cursor, found);
          })) == 0) {
    if (!add_entry(range, name, reading->first_capacity, reading->range_bytes)) {
      range.too_large = true;
      break;
    }
  }
  end_range(cursor);
  if (result != READ_END) range.read_error = result;
  // A directory that no longer yields its names by their hashes gave this
  // range whatever its reading from the range's start found.
  std::uint64_t bytes = 0;
  if (!access.hash_ordered(access.context, directory, &bytes)) {
    range.unplaced = true;
    range.read_error = EINVAL;
  }
  if (range.unplaced || range.too_large) {
    range.count = 0;
    return;
  }
  // Described after the read, so that a name's buffer is not needed meanwhile.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < range.count; ++i) {
    RangeEntry& entry = range.entries[i];
    entry.error = access.describe(access.context, directory, range.names + entry.name_at, &entry.stat);
    if (!gone_since_read(entry.error)) range.entries[kept++] = entry;
  }
  range.count = kept;
}

// Takes the next range when there is one and its slot is free.
bool claim_range(RangeReading* reading, std::uint64_t* number) {
  const std::uint64_t free_below = reading->released.load(std::memory_order_acquire) + reading->in_flight;
  std::uint64_t end;
  return claim_items(reading->next_claim, free_below < reading->ranges ? free_below : reading->ranges, 1, number,
                     &end);
}

void prepare_helper(void*, int) {}

// A helper reads through a directory of its own: the stat calls through it
// contend with nobody's.
bool read_a_range(void* source, int helper) {
  auto* reading = static_cast<RangeReading*>(source);
  std::uint64_t number;
  if (!claim_range(reading, &number)) return false;
  read_range(reading, reading->helper_directories[helper], number);
  slot_of(reading, number).done.store(number + 1, std::memory_order_release);
  helper_pool_wake_caller(reading->pool);
  return true;
}

bool all_ranges_claimed(void* source) {
  auto* reading = static_cast<RangeReading*>(source);
  return reading->next_claim.load(std::memory_order_acquire) >= reading->ranges;
}

// Each helper reads through a directory of its own, opened again through the
// caller's (the first is open already). As many start as could be opened and
// still leave the open files that every thread needs to spare; the others'
// directories are closed again. Without enough to spare even for the caller,
// its first range cannot be sought, and the directory is read from start to
// end. The open files kept free: SPARE_FILES_PER_THREAD and SPARE_FILES_BESIDES.
void start_helpers(RangeReading* reading, int count) {
  const DirectoryAccess& access = *reading->access;
  while (reading->helper_directories_opened < count &&
         access.open_again(access.context, reading->directory,
                           &reading->helper_directories[reading->helper_directories_opened]) == 0) {
    ++reading->helper_directories_opened;
  }
  const int opened = reading->helper_directories_opened;
  // The open files left: as many as can be opened now, up to what all would need.
  OpenDirectory* spares[(HELPERS_MAX + 1) * SPARE_FILES_PER_THREAD + SPARE_FILES_BESIDES];
  const int wanted = (opened + 1) * SPARE_FILES_PER_THREAD + SPARE_FILES_BESIDES;
  int free_files = 0;
  while (free_files < wanted && access.open_again(access.context, reading->directory, &spares[free_files]) == 0) {
    ++free_files;
  }
  for (int i = 0; i < free_files; ++i) access.close(access.context, spares[i]);
  // A helper not started leaves its directory's file free too.
  int helpers = opened;
  while (helpers > 0 &&
         free_files + (opened - helpers) < (helpers + 1) * SPARE_FILES_PER_THREAD + SPARE_FILES_BESIDES) {
    --helpers;
  }
  while (reading->helper_directories_opened > helpers) {
    access.close(access.context, reading->helper_directories[--reading->helper_directories_opened]);
  }
  helper_pool_start(reading->pool, helpers);
}

// Waits until range `number` is read, reading ranges itself meanwhile: that
// one when nobody took it, else the next that nobody took.
void wait_for(RangeReading* reading, std::uint64_t number) {
  Range& range = slot_of(reading, number);
  for (unsigned spins = 0; range.done.load(std::memory_order_acquire) != number + 1;) {
    std::uint64_t claimed;
    if (claim_range(reading, &claimed)) {
      read_range(reading, reading->directory, claimed);
      slot_of(reading, claimed).done.store(claimed + 1, std::memory_order_release);
      continue;
    }
    if (spins++ < reading->caller_yields) {
      sched_yield();
      continue;
    }
    helper_pool_wait(reading->pool, range.done, number + 1);
  }
}

// The next entry of the current range, read as it is delivered: 0, READ_END
// after its last, or the error of a failed read.
int next_streamed(RangeReading* reading, DescribedEntry* entry) {
  const DirectoryAccess& access = *reading->access;
  return next_described(
      *reading->pattern, entry,
      [&](DirName* name) { return next_in_range(reading, reading->directory, reading->cursor, name); },
      [&](const char* name, EntryStat* stat) { return access.describe(access.context, reading->directory, name, stat); });
}

}  // namespace

int range_reading_next(RangeReading* reading, DescribedEntry* entry) {
  while (reading->current < reading->ranges) {
    const std::uint64_t number = reading->current;
    Range& range = reading->slots[reading->current_slot];
    if (reading->at == 0 && !reading->streaming) {
      wait_for(reading, number);
      if (range.unplaced) {
        if (!reading->delivered_any) return NOT_BY_RANGES;
        reading->current = reading->ranges;  // nothing after a failed read
        return range.read_error;
      }
      if (range.too_large) {
        const int error = start_range(reading, reading->directory, number, reading->cursor);
        if (error != 0) {
          reading->current = reading->ranges;
          return error;
        }
        reading->streaming = true;
      }
    }
    if (reading->streaming) {
      const int result = next_streamed(reading, entry);
      if (result == 0) {
        reading->delivered_any = true;
        return 0;
      }
      end_range(reading->cursor);
      reading->streaming = false;
      if (result != READ_END) {
        reading->current = reading->ranges;
        return result;
      }
    } else if (reading->at < range.count) {
      const RangeEntry& found = range.entries[reading->at++];
      entry->name = range.names + found.name_at;
      entry->name_length = found.name_length;
      entry->dirent_kind = found.dirent_kind;
      entry->error = found.error;
      entry->stat = found.stat;
      reading->delivered_any = true;
      return 0;
    } else if (range.read_error != 0) {
      reading->current = reading->ranges;
      return range.read_error;
    }
    // The range is delivered: its slot is free for a range further on.
    reading->current = number + 1;
    reading->current_slot = reading->current_slot + 1 == reading->in_flight ? 0 : reading->current_slot + 1;
    reading->at = 0;
    reading->released.store(number + 1, std::memory_order_release);
    helper_pool_wake_helpers(reading->pool);
  }
  return READ_END;
}

void close_range_reading(RangeReading* reading) {
  helper_pool_stop(reading->pool);
  if (reading->streaming) end_range(reading->cursor);
  for (int i = 0; i < reading->helper_directories_opened; ++i) {
    reading->access->close(reading->access->context, reading->helper_directories[i]);
  }
  for (Range& range : reading->slots) {
    std::free(range.entries);
    std::free(range.names);
  }
  std::free(reading);
}

int open_range_reading(const SourceInput& input, std::uint64_t entries, std::uint64_t ranges, int helpers,
                       const SearchTuning& tuning, RangeReading** result) {
  const DirectoryAccess& access = *input.access;
  void* memory = nullptr;
  if (posix_memalign(&memory, alignof(RangeReading), sizeof(RangeReading)) != 0) return ENOMEM;
  auto* reading = static_cast<RangeReading*>(memory);
  // Each range is read from the directory opened again through this one,
  // which a directory that may be read but not searched refuses.
  const int error = access.open_again(access.context, input.directory, &reading->helper_directories[0]);
  if (error != 0) {
    std::free(reading);
    return error;
  }
  reading->helper_directories_opened = 1;
  reading->access = &access;
  reading->directory = input.directory;
  reading->pattern = input.pattern;
  reading->ranges = ranges;
  const std::uint64_t threads = static_cast<std::uint64_t>(helpers) + 1;
  reading->in_flight = 2 * threads < 4 ? 4 : 2 * threads > RANGES_IN_FLIGHT_MAX ? RANGES_IN_FLIGHT_MAX : 2 * threads;
  // A range holds about its share of the entries, give or take what the
  // hashes scatter: room for a quarter more, so that a range seldom grows,
  // and a range's memory follows its share, not how the largest grew.
  const std::uint64_t share = entries / ranges;
  reading->first_capacity = static_cast<std::size_t>(share + share / 4 + 16);
  reading->range_bytes = tuning.range_bytes;
  reading->caller_yields = tuning.caller_yields;
  reading->current = 0;
  reading->current_slot = 0;
  reading->at = 0;
  reading->streaming = false;
  reading->delivered_any = false;
  new (&reading->next_claim) std::atomic<std::uint64_t>(0);
  new (&reading->released) std::atomic<std::uint64_t>(0);
  new (&reading->pool) HelperPool;
  helper_pool_init(reading->pool, HelperWork{reading, prepare_helper, read_a_range, all_ranges_claimed, &reading->released,
                                                 tuning.before_sleep});
  for (Range& range : reading->slots) {
    new (&range.done) std::atomic<std::uint64_t>(0);
    range.entries = nullptr;
    range.count = 0;
    range.capacity = 0;
    range.names = nullptr;
    range.names_used = 0;
    range.names_capacity = 0;
    range.read_error = 0;
    range.unplaced = false;
    range.too_large = false;
  }
  start_helpers(reading, helpers);
  *result = reading;
  return 0;
}
