#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "search/dir_reader.h"

struct DirReader {
  DIR* directory;
};

namespace {

EntryKind kind_of(const dirent& entry) {
#ifdef DT_UNKNOWN
  switch (entry.d_type) {
    case DT_REG: return EntryKind::regular;
    case DT_DIR: return EntryKind::directory;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK: return EntryKind::special;
    case DT_LNK: return EntryKind::symlink;
    default: return EntryKind::unknown;
  }
#else
  (void)entry;
  return EntryKind::unknown;
#endif
}

}  // namespace

DirReader* dir_reader_open(int fd) {
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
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
  errno = 0;
  const dirent* entry = readdir(reader->directory);
  if (entry == nullptr) return errno == 0 ? -1 : errno;
  next->name = entry->d_name;
  next->length = std::strlen(entry->d_name);
  next->kind = kind_of(*entry);
  return 0;
}

void dir_reader_close(DirReader* reader) {
  closedir(reader->directory);
  std::free(reader);
}
