/*
 * Wraps the C library's directory stream: opening turns the descriptor into a stream that owns it,
 * reading hands out names that lie in the stream's own entry, and closing the stream closes the
 * descriptor too.
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "search/dir_reader.h"
#include "search/entry_kind.h"

struct DirReader {
  DIR* directory;
};


DirReader* dir_reader_open(int fd) {
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    // close may change errno, so the cause from fdopendir is kept across it.
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  auto* reader = static_cast<DirReader*>(std::malloc(sizeof(DirReader)));
  if (reader == nullptr) {
    closedir(directory);
    errno = ENOMEM;
    return nullptr;
  }
  reader->directory = directory;
  return reader;
}

int dir_reader_fd(const DirReader* reader) { return dirfd(reader->directory); }

int dir_reader_next(DirReader* reader, DirName* next) {
  // readdir returns null both at the end and on failure; only a changed errno tells them apart.
  errno = 0;
  const dirent* entry = readdir(reader->directory);
  if (entry == nullptr) return errno == 0 ? -1 : errno;
  next->name = entry->d_name;
  next->length = std::strlen(entry->d_name);
  #ifdef DT_UNKNOWN
  next->kind = kind_of_dirent_type(entry->d_type);
#else
  next->kind = EntryKind::unknown;
#endif
  return 0;
}

void dir_reader_close(DirReader* reader) {
  closedir(reader->directory);
  std::free(reader);
}
