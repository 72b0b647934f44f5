// What the POSIX search needs to know of one entry, asked of the host in one
// call. Linux answers through statx (which also tells the immutable and nodump
// flags and the volume label); other POSIX hosts through fstatat.
#pragma once

#include <cstdint>

enum class EntryKind : std::uint8_t { unknown, regular, directory, special, symlink };

struct EntryStat {
  EntryKind kind;
  bool read_only;  // the owner may not write it, or the host marks it immutable
  bool no_dump;    // the host marks it as not to be backed up
  std::uint64_t size;
  std::int64_t modified;  // seconds since the epoch
};

enum class StatOutcome { described, vanished, unreadable };

// Describes `name` relative to the open directory `dir_fd` (or AT_FDCWD),
// following a symbolic link; a link whose target is missing or loops is
// described itself. `vanished`: the entry no longer exists. `unreadable`: it
// exists but cannot be looked at (no search permission on its directory).
StatOutcome stat_entry(int dir_fd, const char* name, EntryStat* out);

// Readies a helper thread that will describe entries relative to a
// directory descriptor it shares with other threads. On Linux the thread
// takes a file table of its own (the same open files), since a stat call
// through a descriptor of a shared table bumps a reference count that all
// threads then contend for.
void prepare_describing_thread();

constexpr int VOLUME_LABEL_MAX = 256;

// When the directory `path` relative to `dir_fd` (an empty path: `dir_fd`
// itself) is the root of a mounted file system with a label, stores the label
// and the directory's modification time and returns true.
bool read_volume_label(int dir_fd, const char* path, char label[VOLUME_LABEL_MAX],
                       std::int64_t* modified);
