// SPDX-License-Identifier: MIT
// The POSIX search's directory access over one directory in memory, for the
// tests: its entries, the ways its reads fail on demand, the limit of its
// open files, and what the search did through it (its reads, seeks, opens
// and describes, and on which threads).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/posix/source/describe_clock.h"
#include "host/posix/system/directory_access.h"
#include "host/posix/tuning.h"

struct FakeEntry {
  std::string name;
  EntryKind kind;          // as the directory tells it, and as it is described
  int describe_error = 0;  // what describing it gives instead of its stat
  std::uint64_t size = 0;
  std::uint64_t position = 0;      // in a hashed directory: its name's hash, in increasing order
  long describe_microseconds = 0;  // how long describing it takes, at least
  long read_microseconds = 0;      // how long the read that gives it takes, at least
};

constexpr std::uint64_t END_OF_HASHES = 0x7FFFFFFFFFFFFFFF;

// Clocks by which every describe takes 100 µs and sleeps in it, whatever
// thread describes: describing waits from the first group judged on.
inline std::int64_t always_waiting_now_ns() {
  static std::atomic<std::int64_t> now_ns{0};
  return now_ns.fetch_add(100 * 1000) + 100 * 1000;
}
inline long always_waiting_sleeps() {
  static std::atomic<long> sleeps{0};
  return sleeps.fetch_add(1) + 1;
}
inline const ClockSource ALWAYS_WAITING = {always_waiting_now_ns, always_waiting_sleeps};

// One directory, "d", in memory; a name with a '/' is looked up in it by its
// last part. Reading the names can fail at a given place. A hashed one
// yields them by their positions and can be read from any position, as
// ext4 does: each read of the system gives a few names, and an open file
// keeps its place in the hash order until a read starts where the last one
// did not end, so that a seek to where that read ended goes on inside a run
// of names of one position. A damaged index is found at the first read:
// from then on the directory is read by offsets, from start to end, and a
// seek to a hash position is refused; `damaged_from` puts the damage
// further on, at the first read from that hash position or past it.
//
// A seek can fail with `seek_error`: every seek to `seek_fails_from` or past
// it, or once, the `seek_fails_at`th of the search. The caller's own
// directory (not one opened again) can fail its first restart once the
// index is lost (`callers_restart_fails`), with EIO.
//
// Its open files can be limited, as a process's descriptors are: an open
// beyond the limit fails with EMFILE, and so does a restart, which opens the
// directory once more before it closes the file it had.
//
// A gated one holds its helpers: describing an entry through a directory
// opened again waits until the caller's thread is about to sleep, waiting
// for a range (before_sleep, with the pool's lock held); then every range
// being read ends at once, before the caller sleeps. Helpers going to sleep
// can be held too, the pool's lock held, while `hold_sleepers` is set, so
// that the search closes as they go to sleep.
//
// Each open file keeps the names of its last read of the system in one
// buffer of its own, as getdents64 leaves them: a name read stays there
// until the next read of the system, a seek, a restart or the close, which
// poison the whole buffer (the next read then writes its names over it), so
// that a name kept by its pointer past then shows as another. A read after
// the end, without a seek or a restart between, is counted.
//
// A read can fail once (`read_fails_once`), and read on after that, or fail
// once as the first helper readies itself, at the next read (as the search
// starts describing ahead). A helper that found no work can be held until
// the caller has read more names (`publish_while_idle`), which publishes
// them. The read of one entry can be held until a thread besides the
// caller's has described a given entry before it, a while at most. The
// first thread besides the caller's to read or describe takes one open file
// a moment, as the C library does with the first allocation of a thread of
// its own; `library_file_refused` tells when the limit left none.
struct FakeDirectory {
  std::vector<FakeEntry> entries;
  bool hashed = false;
  std::uint64_t said_entries = (1 << 15) - 1;  // what its size says it holds: 64 ranges
  bool index_damaged = false;
  std::uint64_t damaged_from = 0;  // else the first read from this hash position on finds the damage
  int seek_error = 0;
  std::uint64_t seek_fails_from = UINT64_MAX;
  int seek_fails_at = 0;  // 1-based; 0: none
  bool callers_restart_fails = false;
  int open_error = 0;
  bool readable = true;                              // its names may be read; else it opens only to look names up in
  bool searchable = true;                            // names may be looked up in it
  std::atomic<std::size_t> read_fails_at{SIZE_MAX};  // the read that would give this entry fails
  int read_error = 0;
  bool read_fails_once = false;                    // only the first time (of reads from one thread alone)
  std::atomic<bool> fail_as_helpers_start{false};  // the next read fails once, once a helper is readied
  std::atomic<bool> fail_next_read{false};
  std::atomic<std::size_t> failed_at{SIZE_MAX};  // the entry whose read failed once
  std::atomic<int> reads{0};                     // names read
  std::atomic<int> reads_after_end{0};           // reads of an open file that had given READ_END
  bool publish_while_idle = false;
  std::size_t hold_read_of = SIZE_MAX;            // the read that gives this entry waits until
  std::size_t until_described = 0;                // this entry, or one after it, is described on another thread
  std::atomic<bool> held_until_described{false};  // it waited no longer than that
  std::atomic<int> described_from_buffer{0};      // describes of a name that lay in its file's buffer
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  int path_lookups = 0;  // calls that name the directory by its path
  int searchable_asked = 0;
  int open_files_limit = INT_MAX;
  std::atomic<int> open_files{0};
  std::atomic<bool> index_lost{false};
  std::atomic<int> seeks{0};
  std::atomic<int> describing{0};                       // describes under way
  std::atomic<int> most_describing{0};                  // the most at once
  std::thread::id caller = std::this_thread::get_id();  // the thread that searches
  std::atomic<std::size_t> described_elsewhere{0};      // 1 + the last entry described on another thread
  std::atomic<std::size_t> described_by_caller{0};      // 1 + the last entry described on the caller's
  bool gated = false;
  std::atomic<bool> hold_sleepers{false};
  std::atomic<int> sleeps_told{0};   // calls of the sleep hook
  std::size_t late_from = SIZE_MAX;  // entries from this one to late_to are counted in most_describing_late
  std::size_t late_to = SIZE_MAX;
  std::atomic<int> most_describing_late{0};  // the most describes under way while one of those is described
  // Read by ranges alone, where one thread at a time reads and describes
  // through each open file: the most names read through one before one is described.
  bool count_read_undescribed = false;
  std::atomic<std::size_t> most_read_undescribed{0};
  std::atomic<bool> library_file_taken{false};
  std::atomic<bool> library_file_refused{false};

  static constexpr std::size_t NAMES_PER_READ = 3;
  static constexpr char POISON = '#';

  SleepHook sleep_hook() { return {before_sleep, this, no_work}; }

  // Every call of the seam, each set by its name.
  DirectoryAccess access() {
    DirectoryAccess access{};
    access.context = this;
    access.open = open_directory;
    access.open_to_look_up = open_to_look_up;
    access.open_again = open_again;
    access.read = read_name;
    access.close = close_directory;
    access.describe = describe;
    access.may_search = may_search;
    access.volume_label = volume_label;
    access.prepare_helper = prepare_helper;
    access.hash_ordered = hash_ordered;
    access.hash_position = hash_position;
    access.seek = seek;
    access.restart = restart;
    access.index_dropped = index_dropped;
    return access;
  }

 private:
  // One open file.
  struct Reading {
    std::uint64_t position = 0;  // the file's position
    bool read_yet = false;
    std::uint64_t last_end = 0;        // where the last read of the system ended
    std::size_t cursor = 0;            // the entry that read would have given next
    std::size_t buffered = 0;          // names of the last read still to be taken: from cursor - buffered on
    bool again = false;                // opened again: a helper's
    bool busy = false;                 // gated: sought, and its describing not over
    bool look_up_only = false;         // opened to look names up in alone: reading it fails, as on an O_PATH file
    std::size_t read_undescribed = 0;  // names read since the last describe through it
    bool ended = false;                // the last read gave READ_END
    // The names of the last read of the system, one after another, each
    // ending in '\0', from its first on; made at the first read, and never
    // moved, so that a pointer kept into it reads what is there now.
    std::vector<char> names;
    std::size_t name_at = 0;  // where the next name to be taken begins
  };
  // Where the helpers of a gated directory wait.
  std::mutex gate_lock;
  std::condition_variable gate_changed;
  bool gate_open = false;
  int busy = 0;     // helpers' readings between their seek and the end of their describing
  int at_gate = 0;  // of those, waiting to describe
  static FakeDirectory* self(void* context) { return static_cast<FakeDirectory*>(context); }
  static Reading* reading(OpenDirectory* directory) { return reinterpret_cast<Reading*>(directory); }
  // What a read, a seek, a restart or a close leaves of the names a read gave before.
  static void poison(Reading* at) {
    if (!at->names.empty()) std::fill(at->names.begin(), at->names.end() - 1, POISON);
    at->name_at = 0;
  }
  // Room for the longest names of the directory that one read gives, as
  // the system's buffer is large enough for them.
  std::size_t read_room() const {
    std::size_t longest = 0;
    for (const FakeEntry& entry : entries) longest = std::max(longest, entry.name.size());
    return NAMES_PER_READ * (longest + 1) + 1;
  }
  bool by_hash() const { return hashed && !index_lost.load(); }
  std::uint64_t position_of(std::size_t index) const {
    if (index == entries.size()) return by_hash() ? END_OF_HASHES : index;
    return by_hash() ? entries[index].position : index;
  }

  // One more open file, if the limit allows it.
  bool take_open_file() {
    for (int now = open_files.load(); now < open_files_limit;) {
      if (open_files.compare_exchange_weak(now, now + 1)) return true;
    }
    return false;
  }
  // The C library's own file, opened and closed again by the first thread besides the caller's.
  void c_library_file() {
    if (std::this_thread::get_id() == caller || library_file_taken.exchange(true)) return;
    if (!take_open_file()) {
      library_file_refused = true;
      return;
    }
    std::this_thread::yield();
    --open_files;
  }
  static void raise_to(std::atomic<int>& most, int now) {
    for (int seen = most.load(); now > seen;) {
      if (most.compare_exchange_weak(seen, now)) break;
    }
  }
  // Opens "d" by its path, to read it or to look names up in it.
  static int open_named(FakeDirectory* fake, const char* path, OpenDirectory** directory) {
    ++fake->path_lookups;
    if (fake->open_error != 0) return fake->open_error;
    if (std::string(path) != "d") return ENOENT;
    if (!fake->take_open_file()) return EMFILE;
    ++fake->opened;
    *directory = reinterpret_cast<OpenDirectory*>(new Reading);
    return 0;
  }
  static int open_directory(void* context, const char* path, OpenDirectory** directory) {
    FakeDirectory* fake = self(context);
    if (!fake->readable && fake->open_error == 0 && std::string(path) == "d") {
      ++fake->path_lookups;
      return EACCES;
    }
    return open_named(fake, path, directory);
  }
  static int open_to_look_up(void* context, const char* path, OpenDirectory** directory, bool* readable) {
    *readable = self(context)->readable;
    const int error = open_named(self(context), path, directory);
    if (error == 0) reading(*directory)->look_up_only = !*readable;
    return error;
  }
  static int open_again(void* context, OpenDirectory*, OpenDirectory** again) {
    if (!self(context)->take_open_file()) return EMFILE;
    ++self(context)->opened;
    auto* reading = new Reading;
    reading->again = true;
    *again = reinterpret_cast<OpenDirectory*>(reading);
    return 0;
  }
  // One read of the system: the next few names into the buffer.
  static bool fill(FakeDirectory* fake, Reading* at) {
    if (at->names.empty()) at->names.assign(fake->read_room(), '\0');
    poison(at);
    const bool finds_damage =
        fake->index_damaged &&
        (fake->damaged_from == 0 ? !fake->index_lost.exchange(true) && at->position != 0
                                 : at->position >= fake->damaged_from && !fake->index_lost.exchange(true));
    if (finds_damage) {
      at->read_yet = true;
      at->last_end = at->position;
      at->cursor = fake->entries.size();  // read by offsets from a hash position: past the end
      return false;
    }
    if (!at->read_yet || at->position != at->last_end) {
      std::size_t next = 0;
      while (next < fake->entries.size() && fake->position_of(next) < at->position) ++next;
      at->cursor = next;
    }
    at->read_yet = true;
    at->buffered = std::min(NAMES_PER_READ, fake->entries.size() - at->cursor);
    char* into = at->names.data();
    for (std::size_t i = at->cursor; i < at->cursor + at->buffered; ++i) {
      const std::string& name = fake->entries[i].name;
      std::memcpy(into, name.data(), name.size());
      into[name.size()] = '\0';
      into += name.size() + 1;
    }
    at->cursor += at->buffered;
    at->position = at->last_end = fake->position_of(at->cursor);
    return at->buffered != 0;
  }
  static int read_name(void* context, OpenDirectory* directory, DirName* name) {
    FakeDirectory* fake = self(context);
    Reading* at = reading(directory);
    if (at->look_up_only) return EBADF;
    fake->c_library_file();
    if (at->ended) ++fake->reads_after_end;
    if (at->buffered == 0 && !fill(fake, at)) {
      at->ended = true;
      return READ_END;
    }
    const std::size_t index = at->cursor - at->buffered;
    if (fake->fail_next_read.exchange(false)) {
      fake->failed_at = index;
      return EIO;
    }
    if (index == fake->read_fails_at) {
      if (fake->read_fails_once) fake->read_fails_at = SIZE_MAX;
      return fake->read_error;
    }
    if (index == fake->hold_read_of) fake->hold_until_described();
    --at->buffered;
    ++fake->reads;
    if (fake->entries[index].read_microseconds != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(fake->entries[index].read_microseconds));
    }
    for (std::size_t now = fake->count_read_undescribed ? ++at->read_undescribed : 0,
                     most = fake->most_read_undescribed.load();
         now > most;) {
      if (fake->most_read_undescribed.compare_exchange_weak(most, now)) break;
    }
    const FakeEntry& entry = fake->entries[index];
    *name = {at->names.data() + at->name_at, entry.name.size(), entry.kind,
             fake->hashed ? fake->position_of(index + 1) : 0};
    at->name_at += entry.name.size() + 1;
    return 0;
  }
  static bool index_dropped(void* context, OpenDirectory*) {
    return self(context)->hashed && !self(context)->by_hash();
  }
  static bool hash_ordered(void* context, OpenDirectory*, std::uint64_t* entries) {
    *entries = self(context)->said_entries;
    return self(context)->by_hash();
  }
  // As ext4's: 31 bits of hash in the upper 32 bits, so that the 64 ranges
  // each start at a multiple of 2^57.
  static std::uint64_t hash_position(void*, std::uint64_t part, std::uint64_t parts) {
    return part >= parts ? ~std::uint64_t{0} : part * ((std::uint64_t{1} << 31) / parts) << 32;
  }
  static int seek(void* context, OpenDirectory* directory, std::uint64_t position) {
    FakeDirectory* fake = self(context);
    ++fake->seeks;
    if (fake->gated && reading(directory)->again && !reading(directory)->busy) {
      std::lock_guard<std::mutex> hold(fake->gate_lock);
      reading(directory)->busy = true;
      ++fake->busy;
    }
    if (!self(context)->by_hash() && position > self(context)->entries.size()) return EINVAL;
    if (position >= fake->seek_fails_from || fake->seeks.load() == fake->seek_fails_at) return fake->seek_error;
    reading(directory)->position = position;
    reading(directory)->buffered = 0;
    reading(directory)->ended = false;
    poison(reading(directory));
    return 0;
  }
  static int restart(void* context, OpenDirectory* directory) {
    FakeDirectory* fake = self(context);
    if (fake->callers_restart_fails && fake->index_lost.load() && !reading(directory)->again) {
      fake->callers_restart_fails = false;
      return EIO;
    }
    if (!self(context)->take_open_file()) return EMFILE;
    std::this_thread::yield();  // both files open a while, as between the open and the close
    --self(context)->open_files;
    Reading* at = reading(directory);
    poison(at);
    Reading restarted;
    restarted.again = at->again;
    restarted.names = std::move(at->names);  // the same buffer, as getdents64 reads into
    *at = std::move(restarted);
    return 0;
  }
  static void close_directory(void* context, OpenDirectory* directory) {
    --self(context)->open_files;
    ++self(context)->closed;
    poison(reading(directory));
    delete reading(directory);
  }
  static int describe(void* context, OpenDirectory* directory, const char* name, EntryStat* stat) {
    FakeDirectory* fake = self(context);
    if (fake->gated && directory != nullptr && reading(directory)->busy) {
      std::unique_lock<std::mutex> hold(fake->gate_lock);
      ++fake->at_gate;
      fake->gate_changed.notify_all();
      // Not for ever: a helper that comes after the caller went to sleep ends its range anyway.
      fake->gate_changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return fake->gate_open; });
      --fake->at_gate;
      --fake->busy;
      reading(directory)->busy = false;
      fake->gate_changed.notify_all();
    }
    fake->c_library_file();
    if (fake->count_read_undescribed && directory != nullptr) reading(directory)->read_undescribed = 0;
    if (directory != nullptr) {
      const std::vector<char>& names = reading(directory)->names;
      if (!names.empty() && name >= names.data() && name < names.data() + names.size()) ++fake->described_from_buffer;
    }
    std::string wanted = name;
    if (directory == nullptr) {
      ++fake->path_lookups;
      if (wanted == "d") {
        *stat = {EntryKind::directory, false, false, 0, 0};
        return 0;
      }
      if (wanted.compare(0, 2, "d/") != 0) return ENOENT;
      wanted = wanted.substr(2);
    }
    for (const FakeEntry& entry : self(context)->entries) {
      if (entry.name != wanted) continue;
      const int now = ++self(context)->describing;
      raise_to(self(context)->most_describing, now);
      const std::size_t at = static_cast<std::size_t>(&entry - self(context)->entries.data());
      if (at >= self(context)->late_from && at < self(context)->late_to) {
        raise_to(self(context)->most_describing_late, now);
      }
      {
        const std::size_t index = static_cast<std::size_t>(&entry - self(context)->entries.data()) + 1;
        std::atomic<std::size_t>& last_described = std::this_thread::get_id() != self(context)->caller
                                                       ? self(context)->described_elsewhere
                                                       : self(context)->described_by_caller;
        for (std::size_t last = last_described.load(); index > last;) {
          if (last_described.compare_exchange_weak(last, index)) break;
        }
      }
      if (entry.describe_microseconds != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(entry.describe_microseconds));
      }
      --self(context)->describing;
      if (entry.describe_error != 0) return entry.describe_error;
      *stat = {entry.kind, false, false, entry.size, 700000000};  // 1992-03-07
      return 0;
    }
    // As in a directory that may not be searched: its names cannot be looked up.
    if (wanted == "a-not") return EACCES;
    return ENOENT;
  }
  static bool may_search(void* context, OpenDirectory*) {
    ++self(context)->searchable_asked;
    return self(context)->searchable;
  }
  static std::size_t volume_label(void*, OpenDirectory*, char*, std::int64_t*) { return 0; }
  static void prepare_helper(void* context) {
    if (self(context)->fail_as_helpers_start.exchange(false)) self(context)->fail_next_read = true;
  }
  // Holds a helper that found no work until the caller has read more names
  // and stopped reading (it publishes them as it goes), a while at most.
  static void no_work(void* context, int) {
    FakeDirectory* fake = self(context);
    if (!fake->publish_while_idle) return;
    const int before = fake->reads.load();
    const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (int last = before; std::chrono::steady_clock::now() < latest;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const int now = fake->reads.load();
      if (now != before && now == last) return;
      last = now;
    }
  }
  // Ten seconds at most: a helper that can describe does so within moments, however busy the machine.
  void hold_until_described() {
    const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (described_elsewhere.load() <= until_described && std::chrono::steady_clock::now() < latest) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    held_until_described = described_elsewhere.load() > until_described;
  }
  static void before_sleep(void* context, int sleeper) {
    FakeDirectory* fake = self(context);
    ++fake->sleeps_told;
    if (sleeper >= 0) {
      if (fake->hold_sleepers.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      return;
    }
    if (!fake->gated) return;
    // Once every helper that reads a range waits, all are let through, and
    // the ranges they read end, with those they go on to, until none is
    // being read; only then does the caller sleep.
    std::unique_lock<std::mutex> hold(fake->gate_lock);
    const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    fake->gate_changed.wait_until(hold, latest, [&] { return fake->at_gate == fake->busy; });
    fake->gate_open = true;
    fake->gate_changed.notify_all();
    for (int round = 0; round < 20; ++round) {
      fake->gate_changed.wait_until(hold, latest, [&] { return fake->busy == 0; });
      hold.unlock();
      // Time for the helpers let through to publish their ranges and wake the caller.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      hold.lock();
      if (fake->busy == 0) break;
    }
    fake->gate_open = false;
  }
};
