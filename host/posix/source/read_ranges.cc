// SPDX-License-Identifier: MIT
#include "host/posix/source/read_ranges.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/posix/source/aligned_memory.h"
#include "host/posix/source/helper_pool.h"

namespace {

// What a directory whose index went away while it was read is told to have.
#ifdef EUCLEAN
constexpr int INDEX_DAMAGED = EUCLEAN;
#else
constexpr int INDEX_DAMAGED = EIO;
#endif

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
  std::atomic<std::uint64_t> done{0};  // the range's number + 1 once it is read
  int read_error = 0;                  // the error that ended it early, or 0
  bool not_sought = false;             // it could not be sought
  bool order_lost = false;             // it ran out early, as the directory stopped yielding its names by their hashes
  bool too_large = false;              // its entries needed more memory than a range may take: read again as delivered
  std::uint64_t names_read = 0;        // matching or not
  RangeEntry* entries = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  char* names = nullptr;
  std::size_t names_used = 0;
  std::size_t names_capacity = 0;
};

// Where one thread's reading of one range stands.
struct RangeCursor {
  std::uint64_t end;       // the first position after the range
  std::uint64_t position;  // of the name read next, once the first is read
  bool first;
  bool over;
  bool ran_out;         // the directory's own end was read
  bool end_not_sought;  // the check of its end could not seek there
  int check_error;      // the check's read failed: the range ends with it after its first name
  // The first name, while it is checked and until the next read: the check
  // reads the directory again, over the name's buffer. One too long for the
  // cursor's own room is kept in memory of its own, which end_range frees.
  char first_name[NAME_BYTES];
  char* long_first_name;
};

}  // namespace

struct RangeReading {
  const DirectoryAccess* access = nullptr;
  OpenDirectory* directory = nullptr;  // the caller's
  const WildcardPattern* pattern = nullptr;
  std::uint64_t ranges = 0;
  std::uint64_t in_flight = 0;     // ranges read ahead of the one delivered, at most: two for each thread
  std::size_t first_capacity = 0;  // entries a range has room for at first: what one is expected to hold, and more
  std::size_t range_bytes = 0;
  unsigned caller_yields = 0;  // before the caller's thread sleeps, waiting for a range

  // Used by the caller's thread alone.
  std::uint64_t current = 0;     // the range being delivered
  std::size_t current_slot = 0;  // its slot
  std::size_t at = 0;            // its next entry
  bool streaming = false;        // the current range is read as it is delivered
  bool delivered_any = false;
  std::uint64_t names_read = 0;                    // in the ranges delivered, matching or not
  std::uint64_t stopped_at = 0;                    // after READ_ON_FROM_HERE
  int damage = 0;                                  // after NOT_BY_RANGES
  RangeCursor cursor;                              // of the range read as it is delivered
  OpenDirectory* helper_directories[HELPERS_MAX];  // helper n reads with the nth
  int helper_directories_opened = 0;

  alignas(64) std::atomic<std::uint64_t> next_claim{0};  // the first range nobody has taken
  alignas(64) std::atomic<std::uint64_t> released{0};    // ranges delivered: their slots are free
  alignas(64) std::atomic<std::uint64_t> described{0};   // entries described by every thread, in ranges read ahead
  HelperPool pool;                                       // woken as slots are released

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
int seek_on_a_new_file(RangeReading* reading, OpenDirectory* directory, std::uint64_t position) {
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
  cursor.ran_out = false;
  cursor.end_not_sought = false;
  cursor.check_error = 0;
  cursor.long_first_name = nullptr;
  return seek_on_a_new_file(reading, directory, begin);
}

// Frees what the cursor kept for its range, once its names are taken.
void end_range(RangeCursor& cursor) {
  std::free(cursor.long_first_name);
  cursor.long_first_name = nullptr;
}

// Whether the name read first from the range's end on is `name`: then that
// entry stands at or after the end. 0 or the error of a failed read.
int first_name_from_end_is(RangeReading* reading, OpenDirectory* directory, RangeCursor& cursor, const char* name,
                           std::size_t length, bool* is) {
  DirName next;
  int result = seek_on_a_new_file(reading, directory, cursor.end);
  cursor.end_not_sought = result != 0;
  if (result == 0) result = reading->access->read(reading->access->context, directory, &next);
  cursor.ran_out = result == READ_END;
  *is = result == 0 && next.length == length && std::memcmp(next.name, name, length) == 0;
  return result == READ_END ? 0 : result;
}

// The range's next name, matching or not: 0, READ_END after its last, or the
// error of a failed read. An entry's position is the one its predecessor
// gives as the next; the first one read lies at or after the range's start.
int next_in_range(RangeReading* reading, OpenDirectory* directory, RangeCursor& cursor, DirName* name) {
  if (cursor.over) return cursor.check_error != 0 ? cursor.check_error : READ_END;
  const int result = reading->access->read(reading->access->context, directory, name);
  if (result != 0) {
    cursor.over = true;
    cursor.ran_out = result == READ_END;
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
  const int error = first_name_from_end_is(reading, directory, cursor, kept, name->length, &outside);
  // A read of the check that failed ends the range after its first name, as
  // a read from start to end fails after it; a refused seek leaves it in doubt.
  if (error != 0 && !cursor.end_not_sought) {
    cursor.check_error = error;
    return 0;
  }
  return error != 0 ? error : outside ? READ_END : 0;
}

// Whether a range that ended as `cursor` did ended early because the
// directory stopped yielding its names by their hashes (as ext4 does once it
// finds its index damaged): then its last read found nothing where later
// names stand, or a seek to its end was refused, or, read from the
// directory's start, it gave names in another order. A range that ends on a
// name past its end is whole.
bool order_lost(RangeReading* reading, OpenDirectory* directory, const RangeCursor& cursor) {
  return (cursor.ran_out || cursor.end_not_sought) &&
         reading->access->index_dropped(reading->access->context, directory);
}

// Empties a slot for the range read into it next; the memory it took stays for that one.
void clear_range(Range& range) {
  range.names_read = 0;
  range.count = 0;
  range.names_used = 0;
  range.read_error = 0;
  range.not_sought = false;
  range.order_lost = false;
  range.too_large = false;
}

// Reads and describes range `number` into its slot with `directory`.
void read_range(RangeReading* reading, OpenDirectory* directory, std::uint64_t number) {
  const DirectoryAccess& access = *reading->access;
  Range& range = slot_of(reading, number);
  clear_range(range);
  RangeCursor cursor;
  int result = start_range(reading, directory, number, cursor);
  if (result != 0) {
    // A directory that dropped its index refuses a seek to a hash.
    range.order_lost = access.index_dropped(access.context, directory);
    range.not_sought = !range.order_lost;
    range.read_error = range.not_sought ? result : 0;
    return;
  }
  DirName name;
  while ((result = next_matching(*reading->pattern, &name, [&](DirName* found) {
            const int read = next_in_range(reading, directory, cursor, found);
            if (read == 0) ++range.names_read;
            return read;
          })) == 0) {
    if (!add_entry(range, name, reading->first_capacity, reading->range_bytes)) {
      range.too_large = true;
      break;
    }
  }
  end_range(cursor);
  // A failed read keeps the entries before it, as it does read from start to
  // end; a seek refused once the index is gone says only that it is.
  if (result != 0) range.order_lost = order_lost(reading, directory, cursor);
  if (result != READ_END && !range.order_lost) range.read_error = result;
  range.not_sought = range.read_error != 0 && cursor.end_not_sought;
  if (range.too_large) {
    // Read again as it is delivered, unless what was read of it already
    // came in another order.
    range.order_lost = access.index_dropped(access.context, directory);
    // A failed read of its first name's check is not read again: it ends the range as delivered.
    range.read_error = cursor.check_error;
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
  reading->described.fetch_add(range.count, std::memory_order_relaxed);
}

// Takes the next range when there is one and its slot is free.
bool claim_range(RangeReading* reading, std::uint64_t* number) {
  const std::uint64_t free_below = reading->released.load(std::memory_order_acquire) + reading->in_flight;
  std::uint64_t end;
  return claim_items(reading->next_claim, free_below < reading->ranges ? free_below : reading->ranges, 1, number, &end);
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
  // The first is open already, as the directory was tried: it starts no helper of itself.
  while (reading->helper_directories_opened > count) {
    access.close(access.context, reading->helper_directories[--reading->helper_directories_opened]);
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

// The error of the first failed read among the ranges after range `number`
// that were taken, once they are read; 0 where none failed.
int first_failed_read_after(RangeReading* reading, std::uint64_t number) {
  const std::uint64_t claimed = reading->next_claim.load(std::memory_order_acquire);
  for (std::uint64_t later = number + 1; later < claimed && later < reading->ranges; ++later) {
    wait_for(reading, later);
    const Range& range = slot_of(reading, later);
    if (range.read_error != 0) return range.read_error;
  }
  return 0;
}

// Why the directory stopped yielding its names by their hashes while range
// `number` was read, once its entries are delivered: the failed read of a
// range after it that found the index damaged (ext4 drops the index as it
// tells that), else that the index is damaged.
int why_order_was_lost(RangeReading* reading, std::uint64_t number) {
  const int error = first_failed_read_after(reading, number);
  return error != 0 ? error : INDEX_DAMAGED;
}

// Ends the reading by ranges before range `number`, of which nothing was
// delivered, for the reading one name at a time from its start on.
int stop_at(RangeReading* reading, std::uint64_t number) {
  reading->current = reading->ranges;
  // Read by offsets now, the directory cannot be read on from a hash.
  if (reading->access->index_dropped(reading->access->context, reading->directory)) {
    return why_order_was_lost(reading, number);
  }
  reading->stopped_at = reading->access->hash_position(reading->access->context, number, reading->ranges);
  return READ_ON_FROM_HERE;
}

// Whether the ranges delivered so far, `delivered` of them, held so few names
// that the directory holds far fewer than its size says (ext4 never shrinks
// a directory: one that held many names and now holds few is mostly empty
// blocks), judged once, after the first SPARSE_JUDGED_AFTER_SHARE-th of
// them: each range's read goes on past its end through the empty blocks
// after it, and reading from start to end is many times faster.
bool fewer_than_said(const RangeReading* reading, std::uint64_t delivered) {
  return reading->ranges >= SPARSE_RANGES_AT_LEAST && delivered == reading->ranges / SPARSE_JUDGED_AFTER_SHARE &&
         reading->names_read < delivered * ENTRIES_PER_RANGE / SPARSE_BELOW_SHARE;
}

// The next entry of the current range, read as it is delivered: 0, READ_END
// after its last, or the error of a failed read.
int next_streamed(RangeReading* reading, DescribedEntry* entry) {
  const DirectoryAccess& access = *reading->access;
  return next_described(
      *reading->pattern, entry,
      [&](DirName* name) { return next_in_range(reading, reading->directory, reading->cursor, name); },
      [&](const char* name, EntryStat* stat) {
        return access.describe(access.context, reading->directory, name, stat);
      });
}

}  // namespace

int range_reading_next(RangeReading* reading, DescribedEntry* entry) {
  while (reading->current < reading->ranges) {
    const std::uint64_t number = reading->current;
    Range& range = reading->slots[reading->current_slot];
    if (reading->at == 0 && !reading->streaming) {
      wait_for(reading, number);
      if ((range.not_sought || range.order_lost) && !reading->delivered_any) {
        // The index went away while it was read: ext4 drops one only once it finds it damaged.
        if (range.order_lost) reading->damage = why_order_was_lost(reading, number);
        return NOT_BY_RANGES;
      }
      if (range.not_sought) return stop_at(reading, number);
      if (range.too_large && range.order_lost) {
        reading->current = reading->ranges;
        return why_order_was_lost(reading, number);
      }
      if (range.too_large) {
        if (start_range(reading, reading->directory, number, reading->cursor) != 0) return stop_at(reading, number);
        reading->streaming = true;
      }
    }
    if (reading->streaming) {
      const int result = next_streamed(reading, entry);
      if (result == 0) {
        reading->delivered_any = true;
        return 0;
      }
      reading->streaming = false;
      const bool lost = order_lost(reading, reading->directory, reading->cursor);
      end_range(reading->cursor);
      // Only the first name's check seeks: nothing of the range was delivered then.
      if (result != READ_END && reading->cursor.end_not_sought && !lost) return stop_at(reading, number);
      if (result != READ_END || lost || range.read_error != 0) {
        reading->current = reading->ranges;
        return lost ? why_order_was_lost(reading, number) : result != READ_END ? result : range.read_error;
      }
    } else if (reading->at < range.count) {
      const RangeEntry& found = range.entries[reading->at++];
      hand_over(entry, range.names + found.name_at, found.name_length, found.dirent_kind, found.error, found.stat);
      reading->delivered_any = true;
      return 0;
    } else if (range.read_error != 0 || range.order_lost) {
      reading->current = reading->ranges;
      return range.order_lost ? why_order_was_lost(reading, number) : range.read_error;
    }
    // The range is delivered: its slot is free for a range further on.
    reading->names_read += range.names_read;
    reading->current = number + 1;
    reading->current_slot = reading->current_slot + 1 == reading->in_flight ? 0 : reading->current_slot + 1;
    reading->at = 0;
    reading->released.store(number + 1, std::memory_order_release);
    helper_pool_wake_helpers(reading->pool);
    if (fewer_than_said(reading, number + 1)) return stop_at(reading, number + 1);
  }
  return READ_END;
}

std::uint64_t range_reading_stopped_at(const RangeReading* reading) { return reading->stopped_at; }

int range_reading_damage(const RangeReading* reading) { return reading->damage; }

int range_reading_helpers(const RangeReading* reading) { return reading->pool.started; }

std::uint64_t range_reading_described(const RangeReading* reading) {
  return reading->described.load(std::memory_order_relaxed);
}

void range_reading_set_helpers(RangeReading* reading, int count) { helper_pool_set_active(reading->pool, count); }

int range_reading_helpers_set_aside(RangeReading* reading) { return helper_pool_set_aside(reading->pool); }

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
  delete_aligned(reading);
}

int open_range_reading(const SourceInput& input, std::uint64_t entries, std::uint64_t ranges, int helpers,
                       const SearchTuning& tuning, RangeReading** result) {
  const DirectoryAccess& access = *input.access;
  auto* reading = new_aligned<RangeReading>();
  if (reading == nullptr) return ENOMEM;
  // Each range is read from the directory opened again through this one,
  // sought to where the range begins. A directory that refuses either is
  // read from start to end: one whose positions are no hashes after all (an
  // ext4 directory that keeps the flag of an index that its file system no
  // longer uses) refuses a seek past its end.
  OpenDirectory* tried = nullptr;
  int error = access.open_again(access.context, input.directory, &tried);
  if (error == 0) error = access.seek(access.context, tried, access.hash_position(access.context, ranges - 1, ranges));
  if (error != 0) {
    if (tried != nullptr) access.close(access.context, tried);
    delete_aligned(reading);
    return error;
  }
  reading->helper_directories[0] = tried;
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
  helper_pool_init(reading->pool, HelperWork{reading, prepare_helper, read_a_range, all_ranges_claimed,
                                             &reading->released, tuning.seams.before_sleep});
  start_helpers(reading, helpers);
  *result = reading;
  return 0;
}
