// SPDX-License-Identifier: MIT
#include "host/posix/system/volume_source.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t LINE_BYTES = 8192;
constexpr char BY_LABEL[] = "/dev/disk/by-label";

// Calls `take(line, length)` for each line of the open file, NUL-terminated
// in place, until it returns true; a line longer than the buffer is skipped.
template <typename Take>
bool each_line(int fd, Take take) {
  char buffer[LINE_BYTES + 1];
  std::size_t kept = 0;
  bool skipping = false;
  for (;;) {
    const ssize_t got = read(fd, buffer + kept, LINE_BYTES - kept);
    if (got <= 0) return false;
    std::size_t end = kept + static_cast<std::size_t>(got);
    std::size_t start = 0;
    for (std::size_t at = kept; at < end; ++at) {
      if (buffer[at] != '\n') continue;
      buffer[at] = '\0';
      if (!skipping && take(buffer + start, at - start)) return true;
      skipping = false;
      start = at + 1;
    }
    kept = end - start;
    std::memmove(buffer, buffer + start, kept);
    if (kept == LINE_BYTES) {  // a line too long for the buffer
      skipping = true;
      kept = 0;
    }
  }
}

// The field after `count` blanks, up to the next, NUL-terminated in place.
char* field(char* line, int count) {
  for (; count > 0 && line != nullptr; --count) {
    line = std::strchr(line, ' ');
    if (line != nullptr) ++line;
  }
  if (line == nullptr) return nullptr;
  char* end = std::strchr(line, ' ');
  if (end != nullptr) *end = '\0';
  return line;
}

// mountinfo writes a blank, a tab, a line end and a backslash as \ and three octal digits.
void unescape_octal(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' && in[3] <= '7') {
      *out++ = static_cast<char>((in[1] - '0') << 6 | (in[2] - '0') << 3 | (in[3] - '0'));
      in += 4;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// The source of the mount of device `major`:`minor`, into `source`; false where none is named.
bool mount_source(unsigned major, unsigned minor, char* source, std::size_t size) {
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char device[32];
  std::snprintf(device, sizeof device, "%u:%u", major, minor);
  // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
  const bool found = each_line(fd, [&](char* line, std::size_t) {
    char* separator = std::strstr(line, " - ");
    if (separator == nullptr) return false;
    *separator = '\0';
    const char* its_device = field(line, 2);
    if (its_device == nullptr || std::strcmp(its_device, device) != 0) return false;
    char* its_source = field(separator + 3, 1);
    if (its_source == nullptr) return false;
    unescape_octal(its_source);
    const std::size_t length = std::strlen(its_source);
    if (length >= size) return false;
    std::memcpy(source, its_source, length + 1);
    return true;
  });
  close(fd);
  return found;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes what may not stand in a link's name as \x and two hex digits.
std::size_t unescape_hex(const char* name, char label[VOLUME_LABEL_MAX]) {
  std::size_t length = 0;
  for (const char* in = name; *in != '\0' && length < VOLUME_LABEL_MAX - 1;) {
    if (in[0] == '\\' && in[1] == 'x' && hex_value(in[2]) >= 0 && hex_value(in[3]) >= 0) {
      label[length++] = static_cast<char>(hex_value(in[2]) << 4 | hex_value(in[3]));
      in += 4;
    } else {
      label[length++] = *in++;
    }
  }
  label[length] = '\0';
  return length;
}

// The name of the link in /dev/disk/by-label that leads to block device `device`.
std::size_t label_by_link(dev_t device, char label[VOLUME_LABEL_MAX]) {
  const int fd = open(BY_LABEL, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  alignas(8) char buffer[4096];
  std::size_t length = 0;
  for (ssize_t got; length == 0 && (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got && length == 0;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      struct stat target;
      if (entry->d_name[0] == '.' || fstatat(fd, entry->d_name, &target, 0) != 0) continue;
      if (S_ISBLK(target.st_mode) && target.st_rdev == device) length = unescape_hex(entry->d_name, label);
    }
  }
  close(fd);
  return length;
}

// libblkid, as util-linux installs it on every Linux system; loaded when a
// label is asked for, so that the program needs it neither to build nor to run.
struct Blkid {
  void* (*new_probe)();
  int (*set_device)(void* probe, int fd, long long offset, long long size);
  int (*do_safeprobe)(void* probe);
  int (*lookup_value)(void* probe, const char* name, const char** data, std::size_t* length);
  void (*free_probe)(void* probe);
};

template <typename Function>
bool bind(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

// The label that libblkid finds on the open device or image.
std::size_t label_by_probe(int fd, char label[VOLUME_LABEL_MAX]) {
  void* library = dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 0;
  Blkid blkid;
  std::size_t length = 0;
  if (bind(library, "blkid_new_probe", &blkid.new_probe) &&
      bind(library, "blkid_probe_set_device", &blkid.set_device) &&
      bind(library, "blkid_do_safeprobe", &blkid.do_safeprobe) &&
      bind(library, "blkid_probe_lookup_value", &blkid.lookup_value) &&
      bind(library, "blkid_free_probe", &blkid.free_probe)) {
    void* probe = blkid.new_probe();
    const char* data = nullptr;
    std::size_t size = 0;
    if (probe != nullptr && blkid.set_device(probe, fd, 0, 0) == 0 && blkid.do_safeprobe(probe) == 0 &&
        blkid.lookup_value(probe, "LABEL", &data, &size) == 0 && data != nullptr) {
      // The size counts the NUL.
      length = strnlen(data, size < VOLUME_LABEL_MAX ? size : VOLUME_LABEL_MAX - 1);
      std::memcpy(label, data, length);
      label[length] = '\0';
    }
    if (probe != nullptr) blkid.free_probe(probe);
  }
  dlclose(library);
  return length;
}

}  // namespace

std::size_t label_of_mount_source(unsigned major, unsigned minor, char label[VOLUME_LABEL_MAX]) {
  char source[4096];
  if (!mount_source(major, minor, source, sizeof source) || source[0] != '/') return 0;
  struct stat named;
  if (stat(source, &named) != 0) return 0;
  if (S_ISBLK(named.st_mode)) {
    const std::size_t length = label_by_link(named.st_rdev, label);
    if (length != 0) return length;
  } else if (!S_ISREG(named.st_mode)) {
    return 0;
  }
  // Not blocking on what the path may name by now (a FIFO, say), and only a device or an image.
  const int fd = open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat opened;
  std::size_t length = 0;
  if (fstat(fd, &opened) == 0 && (S_ISBLK(opened.st_mode) || S_ISREG(opened.st_mode)))
    length = label_by_probe(fd, label);
  close(fd);
  return length;
}
