// SPDX-License-Identifier: MIT
// The file's own attributes through the program, on the file systems that
// keep them as this machine can mount them: NTFS through ntfs-3g and FAT
// through the kernel's vfat, each on a loop image in a mount namespace of
// the test's own, and user.DOSATTRIB as wine and Samba write it on the file
// system of the temporary directory. Each skips with its reason where the
// machine cannot.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "tests/posix/test_support.h"

namespace {

// Each entry line of a report as its name and "KIND RDO HID SYS ARC" ("File YYNY").
std::map<std::string, std::string> flags_of(const std::string& report) {
  std::map<std::string, std::string> flags;
  for (const std::string& line : split_lines(report)) {
    std::istringstream words(line);
    std::string name, size, time, half, date, kind, r, h, s, a, rest;
    if (!(words >> name >> size >> time >> half >> date >> kind >> r >> h >> s >> a) || (words >> rest)) continue;
    if (half != "am" && half != "pm") continue;
    flags[name] = kind + " " + r + h + s + a;
  }
  return flags;
}

std::string shown(const std::map<std::string, std::string>& flags) {
  std::string text;
  for (const auto& [name, flag] : flags) text += name + " " + flag + ", ";
  return text;
}

bool has_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

void set_attribute(const std::string& path, const char* attribute, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), attribute, value.data(), value.size(), 0), 0)
      << path << " " << attribute << ": " << std::strerror(errno);
}

std::string big_endian(std::uint32_t word) {
  return {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
          static_cast<char>(word)};
}

// Mounts `image` with ntfs-3g in the foreground, as a child that ends with
// this process, so that a test killed while it is mounted leaves no process
// behind; its pid once the mount stands, or -1 where ntfs-3g gave up.
pid_t mount_with_ntfs3g(const std::string& image, const std::string& mount_point) {
  struct stat before;
  if (stat(mount_point.c_str(), &before) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("ntfs-3g", "ntfs-3g", "-o", "no_detach", image.c_str(), mount_point.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  // No deadline: ntfs-3g either mounts or ends.
  for (;;) {
    struct stat now;
    if (stat(mount_point.c_str(), &now) == 0 && now.st_dev != before.st_dev) return child;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return -1;
    usleep(10 * 1000);
  }
}

// ntfs-3g takes a file of 0 or 1 byte with the system bit for an Interix
// FIFO or socket: every file here has content.
TEST(OwnAttributesMount, NtfsThroughNtfs3gShowsEachFlagAndTheLabel) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: ntfs-3g cannot mount";
  if (!has_program("ntfs-3g") || !has_program("mkntfs")) GTEST_SKIP() << "ntfs-3g is not installed (Debian: ntfs-3g)";
  std::string why_not;
  if (!own_mount_namespace(&why_not)) GTEST_SKIP() << why_not;
  TempDir dir;
  const std::string image = dir / "ntfs.img";
  const std::string mount_point = dir / "mnt";
  mkdir(mount_point.c_str(), 0755);
  const std::string make = "truncate -s 8M '" + image + "' && mkntfs -F -q -L WINDISK '" + image + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const pid_t ntfs3g = mount_with_ntfs3g(image, mount_point);
  if (ntfs3g < 0) GTEST_SKIP() << "ntfs-3g could not mount an image here";
  const struct {
    const char* name;
    std::uint32_t attributes;  // 0: as ntfs-3g made it
  } entries[] = {{"r.txt", 0x01},    {"h.txt", 0x02}, {"s.txt", 0x04}, {"a.txt", 0x20}, {"all.txt", 0x27},
                 {"none.txt", 0x80}, {".dot", 0x20},  {"sub", 0},      {"hsub", 0x12},  {"ssub", 0x16}};
  for (const auto& entry : entries) {
    const std::string path = mount_point + "/" + entry.name;
    if (std::strstr(entry.name, "sub") != nullptr) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    } else {
      write_file(path, "content of " + std::string(entry.name));
    }
    if (entry.attributes != 0) set_attribute(path, "system.ntfs_attrib_be", big_endian(entry.attributes));
  }
  const RunResult all = run_filvane({mount_point + "/*"});
  const RunResult one_cpu = run_filvane({mount_point + "/*"}, [] {
    RunOptions options;
    options.cpus = 1;
    return options;
  }());
  const RunResult named = run_filvane({mount_point + "/hsub"});
  const RunResult label = run_filvane({mount_point + "/WIND*"});
  umount(mount_point.c_str());
  waitpid(ntfs3g, nullptr, 0);

  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  std::map<std::string, std::string> flags = flags_of(all.out);
  flags.erase("..");  // the mount's parent, on another file system
  // The mount's root keeps hidden and system, as Windows has it.
  EXPECT_EQ(shown(flags),
            ". Directory NYYY, .dot File NNNY, WINDISK Label NNNN, a.txt File NNNY, all.txt File YYYY, "
            "h.txt File NYNN, hsub Directory NYNN, none.txt File NNNN, r.txt File YNNN, s.txt File NNYN, "
            "ssub Directory NYYN, sub Directory NNNY, ");
  EXPECT_EQ(one_cpu.out, all.out);
  EXPECT_EQ(shown(flags_of(named.out)), "hsub Directory NYNN, ");
  EXPECT_EQ(shown(flags_of(label.out)), "WINDISK Label NNNN, ");
}

// FAT's attributes set on the image with mtools, before the kernel mounts it;
// vfat shows the short names mtools writes as they are.
TEST(OwnAttributesMount, FatThroughVfatShowsEachFlagAndTheLabel) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (!has_program("mkfs.vfat") || !has_program("mattrib")) {
    GTEST_SKIP() << "mkfs.vfat or mtools is not installed (Debian: dosfstools, mtools)";
  }
  std::string why_not;
  if (!own_mount_namespace(&why_not)) GTEST_SKIP() << why_not;
  TempDir dir;
  const std::string image = dir / "fat.img";
  const std::string mount_point = dir / "mnt";
  mkdir(mount_point.c_str(), 0755);
  write_file(dir / "content", "content");
  std::string make = "truncate -s 8M '" + image + "' && mkfs.vfat -n STICK '" + image + "' >/dev/null";
  const char* files[] = {"R.TXT", "H.TXT", "S.TXT", "A.TXT", "ALL.TXT", "NONE.TXT"};
  for (const char* file : files) make += " && mcopy -i '" + image + "' '" + dir / "content" + "' ::/" + file;
  make += " && mmd -i '" + image + "' ::/DIR ::/HDIR";
  make += " && mattrib -i '" + image + "' -a ::/R.TXT ::/H.TXT ::/S.TXT ::/NONE.TXT ::/DIR ::/HDIR";
  make += " && mattrib -i '" + image + "' +r ::/R.TXT && mattrib -i '" + image + "' +h ::/H.TXT ::/HDIR";
  make += " && mattrib -i '" + image + "' +s ::/S.TXT && mattrib -i '" + image + "' +r +h +s +a ::/ALL.TXT";
  ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 sh -c \"" + make + "\"").c_str()), 0) << make;
  const std::string mount = "mount -t vfat -o loop '" + image + "' '" + mount_point + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0)
    GTEST_SKIP() << "the kernel here mounts no vfat image (no vfat, or no loop device)";
  const RunResult all = run_filvane({mount_point + "/*"});
  umount(mount_point.c_str());

  EXPECT_EQ(all.status, 0) << all.err;
  std::map<std::string, std::string> flags = flags_of(all.out);
  flags.erase("..");
  flags.erase(".");
  EXPECT_EQ(shown(flags),
            "A.TXT File NNNY, ALL.TXT File YYYY, DIR Directory NNNN, H.TXT File NYNN, HDIR Directory NYNN, "
            "NONE.TXT File NNNN, R.TXT File YNNN, S.TXT File NNYN, STICK Label NNNN, ");
}

// On a file system that keeps no attributes of its own, user.DOSATTRIB is
// read where the folder itself carries it, as Samba has it on every folder
// of a share; hostile values change nothing, and crash nothing.
TEST(OwnAttributesMount, UserDosAttribIsReadWhereTheFolderCarriesIt) {
  TempDir dir;
  const std::string folder = dir / "share";
  mkdir(folder.c_str(), 0755);
  if (setxattr(folder.c_str(), "user.DOSATTRIB", "0x10", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes: " << std::strerror(errno);
  }
  const struct {
    const char* name;
    std::string value;  // empty: none
    const char* expected;
  } cases[] = {
      {"h.txt", "0x2", "File NYNY"},
      {"s.txt", "0x4", "File NNYY"},
      {"hs.txt", "0x6", "File NYYY"},
      {"r.txt", "0x1", "File YNNY"},
      {"samba.txt", std::string("0x22\0\4\0\4\0\0\0\x11\0\0\0\x22\0\0\0", 19), "File NYNY"},
      {"plain.txt", "", "File NNNY"},
      {"garbage.txt", "\xff\xfe garbage", "File NNNY"},
      {"empty.txt", "0x", "File NNNY"},
      {"huge.txt", "0x" + std::string(60, '7'), "File NNNY"},
      {"long.txt", "0x6" + std::string(3000, ' '), "File NNNY"},
      {"longer.txt", "0x2" + std::string(3000, '\0'), "File NNNY"},  // longer than any value of ours
      {"nul.txt", std::string("\0", 1), "File NNNY"},
      {".dot", "0x0", "File NYNY"},
  };
  for (const auto& c : cases) {
    write_file(folder + "/" + c.name, "content");
    if (!c.value.empty()) set_attribute(folder + "/" + c.name, "user.DOSATTRIB", c.value);
  }
  const std::string sub = folder + "/sub";
  mkdir(sub.c_str(), 0755);
  set_attribute(sub, "user.DOSATTRIB", "0x12");
  const RunResult all = run_filvane({folder + "/*"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  std::map<std::string, std::string> flags = flags_of(all.out);
  for (const auto& c : cases) EXPECT_EQ(flags[c.name], c.expected) << c.name;
  EXPECT_EQ(flags["sub"], "Directory NYNN");
  EXPECT_EQ(flags["."], "Directory NNNN");
  for (const auto& c : cases) {
    EXPECT_EQ(shown(flags_of(run_filvane({folder + "/" + c.name}).out)), std::string(c.name) + " " + c.expected + ", ");
  }
}

// Where the folder carries none, nothing is asked of its entries: listing
// it costs what it cost before attributes were read anywhere.
TEST(OwnAttributesMount, AFolderWithoutUserDosAttribIsListedWithoutAskingItsEntries) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  TempDir dir;
  const std::string folder = dir / "plain";
  mkdir(folder.c_str(), 0755);
  for (int i = 0; i < 300; ++i) write_file(folder + "/f" + std::to_string(i), "");
  if (setxattr((folder + "/f7").c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) {
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes: " << std::strerror(errno);
  }
  RunOptions options;
  options.tracer = "strace -f -qq";  // its trace on standard error
  const RunResult all = run_filvane({folder + "/*"}, options);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(flags_of(all.out)["f7"], "File NNNY");
  int asked = 0;
  for (const std::string& line : split_lines(all.err)) {
    // Linux 6.13's getxattrat, which strace 6.1 names by its number.
    asked += line.find("xattr") != std::string::npos || line.find("syscall_0x1d0(") != std::string::npos;
  }
  EXPECT_EQ(asked, 1) << all.err.substr(0, 2000);  // the folder itself
}

}  // namespace
