// Reading the names in an open directory, in the order the host yields
// them. Linux reads with getdents64 into a large buffer; other POSIX hosts
// use readdir.
#pragma once

#include <cstddef>

#include "search/entry_stat.h"

struct DirName {
  const char* name;  // valid until the next read
  std::size_t length;
  EntryKind kind;  // as the directory tells it; unknown where it does not
};

struct DirReader;

// Takes over the open directory `fd`; null, with errno set and the
// directory closed, when that fails.
DirReader* dir_reader_open(int fd);
// The directory's descriptor, for looking at entries relative to it.
int dir_reader_fd(const DirReader* reader);
// 0 with the next name; -1 at the end of the directory; else the error number
// of a failed read.
int dir_reader_next(DirReader* reader, DirName* next);
void dir_reader_close(DirReader* reader);
