// SPDX-License-Identifier: MIT
// What the POSIX search asks of the system: reading the names in a directory
// and describing one entry. Linux answers with getdents64 and statx
// (access_linux.cc); other POSIX hosts with readdir and fstatat
// (access_portable.cc); the tests with directories in memory.
//
// The POSIX search's one convention, here and above: a call that can fail
// returns 0 for success, an errno value for failure (ENOMEM when memory runs
// out), and READ_END where there is nothing more to read.
//
// Threads: `describe`, `hash_position` and `prepare_helper` may run on
// several threads at once, `describe` on one open directory or on several.
// Every other call on an open directory runs on one thread at a time, while
// other threads make the same calls on open directories of their own: the
// helpers that read by ranges each read, seek, restart and ask
// `hash_ordered` or `index_dropped` of a directory opened again for it, all at once. `open`,
// `open_to_look_up`, `open_again`, `may_search`, `volume_label` and `close`
// run on the search's own thread.
//
// What a call gives stays valid: a DirName's name until the next read,
// seek, restart or close of its directory; a label in the caller's room.
#pragma once

#include <cstddef>
#include <cstdint>

// Nothing more: the normal end of reading, never an error.
constexpr int READ_END = -1;

enum class EntryKind : std::uint8_t { unknown, regular, directory, special, symlink };

// The file's own attributes, where its file system or the layer above it
// keeps them, in the bits of the DOS attribute byte.
constexpr std::uint8_t OWN_READ_ONLY = 0x01;
constexpr std::uint8_t OWN_HIDDEN = 0x02;
constexpr std::uint8_t OWN_SYSTEM = 0x04;
constexpr std::uint8_t OWN_ARCHIVE = 0x20;

// How those stand beside the flags made up from the entry's mode, kind and name.
enum class OwnAttributes : std::uint8_t {
  none,   // none kept: read-only, hidden, system and archive are made up
  added,  // read-only, hidden and system of `own_bits` are added to the made-up flags
  whole,  // the four flags are those of `own_bits`, whatever the mode and the name
};

struct EntryStat {
  EntryKind kind;
  bool read_only;  // the owner may not write it, or the host marks it immutable
  bool no_dump;    // the host marks it as not to be backed up
  std::uint64_t size;
  std::int64_t modified;                    // seconds since the epoch
  OwnAttributes own = OwnAttributes::none;  // none where the access reads no attributes of the file's own
  std::uint8_t own_bits = 0;                // OWN_ bits, as `own` says
};

struct DirName {
  const char* name;  // valid until the next read
  std::size_t length;
  EntryKind kind;               // as the directory tells it; unknown where it does not
  std::uint64_t next_position;  // where the name after it stands, as `seek` takes it; 0 where unknown
};

struct OpenDirectory;  // the access's own

constexpr int VOLUME_LABEL_MAX = 256;

struct DirectoryAccess {
  void* context;  // handed to each function as it is
  // Opens `path` for reading its names.
  int (*open)(void* context, const char* path, OpenDirectory** directory);
  // Opens `path` to look names up in it: as `open` does, `*readable` true;
  // where reading its names is refused (EACCES) but looking them up is not,
  // for that alone, `*readable` false: such a directory is never read, only
  // described in, asked whether it may be searched and for its label (none).
  int (*open_to_look_up)(void* context, const char* path, OpenDirectory** directory, bool* readable);
  // Opens the open directory once more, as an open file of its own (its own
  // position), through the one that is open: never by its path, which may
  // name another directory by now.
  int (*open_again)(void* context, OpenDirectory* directory, OpenDirectory** again);
  // 0 with the next name, READ_END at the end of the directory, or the error of a failed read.
  int (*read)(void* context, OpenDirectory* directory, DirName* name);
  void (*close)(void* context, OpenDirectory* directory);
  // Describes `name` in the open directory (null: `name` is a path from the
  // working directory), following a symbolic link; a link whose target is
  // missing, loops or may not be looked at is described itself
  // (link_target.h), and any other error of its target is the entry's.
  // Where the file system keeps the file's own attributes, they are read
  // here too, and an error in reading them, but for their absence, is the
  // entry's as well. ENOENT: the entry is gone. Runs on several threads at once.
  int (*describe)(void* context, OpenDirectory* directory, const char* name, EntryStat* entry);
  // Whether names may be looked up in the open directory (its search
  // permission, for this process): false only when that is refused. Where
  // they may not, every describe in it is refused, whatever the entry.
  bool (*may_search)(void* context, OpenDirectory* directory);
  // When the open directory is the root of a mounted file system with a
  // label: the label, NUL-terminated, and the directory's modification
  // time; returns the label's length, 0 when there is none. Where the file
  // system tells no label itself, the one its source device is known by.
  std::size_t (*volume_label)(void* context, OpenDirectory* directory, char label[VOLUME_LABEL_MAX],
                              std::int64_t* modified);
  // Readies a helper thread that will describe entries of an open directory
  // alongside other threads.
  void (*prepare_helper)(void* context);
  // When the directory yields its names in the order of their hashes, and
  // its positions can be set to any hash (an indexed ext4 directory), so
  // that it can be read in ranges of them: true, with about how many
  // entries it holds.
  bool (*hash_ordered)(void* context, OpenDirectory* directory, std::uint64_t* entries);
  // In such a directory: the position where part `part` of `parts` equal
  // parts of the hashes begins (`parts` a power of two, at most 2^31), as
  // `seek` takes it; for `part` == `parts`, a position past every entry.
  std::uint64_t (*hash_position)(void* context, std::uint64_t part, std::uint64_t parts);
  // Sets the position the next read starts from. As on ext4, that read
  // gives the first name at or after `position` only on an open file that
  // has not been read since it was opened or restarted: on one that has, a
  // seek to where its last read ended (and back there from elsewhere, with
  // no read between) goes on where that read stopped, which may be inside a
  // run of names of one hash.
  int (*seek)(void* context, OpenDirectory* directory, std::uint64_t position);
  // Puts a new open file of the same directory under `directory`, opened
  // through the old one, at the directory's start and not read yet.
  int (*restart)(void* context, OpenDirectory* directory);
  // Whether a directory that was read by its hashes reads by offsets now,
  // as ext4 does once it drops a damaged index: true only where it says so;
  // a question that fails tells nothing.
  bool (*index_dropped)(void* context, OpenDirectory* directory);
};

// The system's own, for this host.
const DirectoryAccess& host_directory_access();
