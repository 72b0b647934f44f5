/*
 * Reads directory entries in blocks of up to 64 KiB and hands them out one at a time straight from
 * the buffer. Names point into that buffer, and the next read from the host overwrites them.
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "search/dir_reader.h"
#include "search/entry_kind.h"

namespace {

// Large enough that a directory of a million entries takes a few hundred reads.
constexpr std::size_t BUFFER_BYTES = 64 * 1024;


}  // namespace

struct DirReader {
  int fd;
  std::size_t at;
  std::size_t end;
  // Entries are read in place as dirent64, whose 64-bit fields need this alignment.
  alignas(8) char buffer[BUFFER_BYTES];
};

DirReader* dir_reader_open(int fd) {
  auto* reader = static_cast<DirReader*>(std::malloc(sizeof(DirReader)));
  if (reader == nullptr) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  reader->fd = fd;
  reader->at = 0;
  reader->end = 0;
  return reader;
}

int dir_reader_fd(const DirReader* reader) { return reader->fd; }

int dir_reader_next(DirReader* reader, DirName* next) {
  if (reader->at == reader->end) {
    const ssize_t got = getdents64(reader->fd, reader->buffer, BUFFER_BYTES);
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) return -1;
    reader->at = 0;
    reader->end = static_cast<std::size_t>(got);
  }
  const auto* entry = reinterpret_cast<const struct dirent64*>(reader->buffer + reader->at);
  // Records vary in length; this leads to the next one, or to end, which makes the next call
  // refill.
  reader->at += entry->d_reclen;
  next->name = entry->d_name;
  next->length = std::strlen(entry->d_name);
  next->kind = kind_of_dirent_type(entry->d_type);
  return 0;
}

void dir_reader_close(DirReader* reader) {
  close(reader->fd);
  std::free(reader);
}
