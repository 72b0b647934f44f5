// SPDX-License-Identifier: MIT
// The POSIX directory search against directories that the tests build,
// through the directory access it is linked with (Linux's own, or the
// portable one when FILVANE_PORTABLE_ACCESS is defined).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/posix/system/directory_access.h"
#include "host/posix/find_posix.h"
#include "search/find_record.h"
#include "tests/posix/test_support.h"

namespace {

// What one search delivered, in the order it came. The records are copies, so they stay usable
// after the search context and the directory are gone.
struct Found {
  std::vector<FindRecord> entries;
  std::uint16_t end_result;  // the first non-zero result
};

Found search(const std::string& pattern, unsigned char fill = 0, const SearchTuning* tuning = nullptr) {
  Found found;
  FindRecord record;
  std::memset(&record, fill, sizeof record);
  PosixSearchContext context = {};
  const DirectorySearch posix = tuning ? posix_directory_search(context, *tuning) : posix_directory_search(context);
  std::uint16_t result = posix.find_first(posix.context, pattern.c_str(), ATTR_ALL_MASK, record);
  while (result == 0) {
    found.entries.push_back(record);
    result = posix.find_next(posix.context, record);
  }
  found.end_result = result;
  return found;
}

// Sorts the records by name for tests that do not care about order. A name that comes twice fails
// the test but does not stop it, and the first record is kept, so a size check on the map alone
// would not show the duplicate.
std::map<std::string, FindRecord> by_name(const Found& found) {
  std::map<std::string, FindRecord> names;
  for (const FindRecord& record : found.entries) {
    EXPECT_TRUE(names.emplace(record.name, record).second) << "delivered twice: " << record.name;
  }
  return names;
}

std::string describe(const FindRecord& record) { return shown(record, true) + "\n"; }

// Nothing to deliver: "no more files" where the directory is there, else
// why it could not be looked at, as the error line will tell it.
TEST(FindPosix, NothingToDeliverIsTheResultThatSaysWhy) {
  TempDir dir;
  write_file(dir / "file", "x");
  const struct {
    std::string pattern;
    std::uint16_t result;
  } cases[] = {
      {"", FIND_NO_MORE_FILES},
      {dir.path() + "/", FIND_NO_MORE_FILES},
      {"/", FIND_NO_MORE_FILES},
      {dir / "*.none", FIND_NO_MORE_FILES},
      {dir / "missing", FIND_NO_MORE_FILES},
      {dir / "nodir/*", ENOENT},
      {dir / "nodir/x", ENOENT},
      {dir / "file/*", ENOTDIR},
      {dir / "file/x", ENOTDIR},
  };
  // Each case gets a fresh context and a record left uninitialised, since no case may depend on
  // what was in it. A missing name in a directory that exists ends as an empty listing, while a
  // missing or non-directory parent gives its errno value.
  for (const auto& c : cases) {
    FindRecord record;
    PosixSearchContext context = {};
    const DirectorySearch posix = posix_directory_search(context);
    EXPECT_EQ(posix.find_first(posix.context, c.pattern.c_str(), ATTR_ALL_MASK, record), c.result)
        << "'" << c.pattern << "'";
  }
}

TEST(FindPosix, ASingleNameIsDeliveredOnce) {
  TempDir dir;
  write_file(dir / "only.txt", "12345");
  // Begins with the name asked for, so a lookup that compared only the start of names would
  // deliver a second entry.
  write_file(dir / "only.txt.bak", "1");
  FindRecord record;
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context);
  ASSERT_EQ(posix.find_first(posix.context, (dir / "only.txt").c_str(), ATTR_ALL_MASK, record), 0);
  EXPECT_STREQ(record.name, "only.txt");
  EXPECT_EQ(record_size(record), 5u);
  EXPECT_EQ(record.attribute, ATTR_ARCHIVE);
  EXPECT_EQ(posix.find_next(posix.context, record), FIND_NO_MORE_FILES);
  EXPECT_EQ(posix.find_next(posix.context, record), FIND_NO_MORE_FILES);  // a call after the end stays at the end
}

TEST(FindPosix, EveryMatchIsDeliveredOnceWhateverTheRecordHeld) {
  TempDir dir;
  for (int i = 0; i < 300; ++i)
    write_file(dir / ("f" + std::to_string(i)), std::string(static_cast<std::size_t>(i), 'x'));
  write_file(dir / "other", "");
  for (unsigned char fill : {0x00, 0xFF}) {
    const Found found = search(dir / "f*", fill);
    EXPECT_EQ(found.end_result, FIND_NO_MORE_FILES);
    const auto names = by_name(found);
    ASSERT_EQ(names.size(), 300u);
    for (int i = 0; i < 300; ++i) {
      const auto entry = names.find("f" + std::to_string(i));
      ASSERT_NE(entry, names.end()) << i;
      EXPECT_EQ(record_size(entry->second), static_cast<std::uint64_t>(i));
      EXPECT_EQ(entry->second.attribute, ATTR_ARCHIVE);
    }
  }
}

// Helper threads describe entries ahead of the listing; what is delivered,
// and in which order, must not depend on how many there are. The fixture is
// a directory below the test's own, so that its ".." is one that no other
// test changes while this one runs.
TEST(FindPosix, HelperThreadsChangeNothingThatIsDelivered) {
  TempDir root;
  const std::string dir = root / "d";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < 3000; ++i) {
    const std::string name = dir + "/" +
                             ((i % 7 == 0 ? "." : "") + std::string("entry_") + std::to_string(i) +
                              (i % 5 == 0 ? "_with_a_long_name.txt" : ".dat"));
    switch (i % 50) {
      case 1: mkdir(name.c_str(), 0755); break;
      case 2: ASSERT_EQ(symlink("missing", name.c_str()), 0); break;
      case 3: mkfifo(name.c_str(), 0644); break;
      default:
        write_file(name, "");
        set_size(name, static_cast<std::uint64_t>(i) * 1048583u);
        if (i % 11 == 0) chmod(name.c_str(), 0444);
    }
    set_mtime(name, utc_seconds(1985 + i % 40, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60), i % 50 == 2);
  }
  auto delivered = [&](const std::string& pattern, int helpers) {
    const SearchTuning tuning = {helpers, 0};
    std::string text;
    const Found found = search(pattern, 0, &tuning);
    for (const FindRecord& record : found.entries) text += describe(record);
    return text + "end " + std::to_string(found.end_result);
  };
  set_mtime(dir, utc_seconds(2001, 2, 3, 4, 5, 6));
  set_mtime(root.path(), utc_seconds(2002, 3, 4, 5, 6, 7));
  for (const std::string& pattern : {dir + "/*", dir + "/*1?.dat"}) {
    const std::string alone = delivered(pattern, 0);
    EXPECT_GT(alone.size(), 1000u);
    for (int helpers : {1, 3, 7})
      EXPECT_EQ(delivered(pattern, helpers), alone) << pattern << ", " << helpers << " helpers";
  }
}

TEST(FindPosix, DeliversEntriesOfEveryKind) {
  TempDir dir;
  write_file(dir / ".hidden", "");
  write_file(dir / "..foo", "");
  write_file(dir / "readonly", "");
  chmod((dir / "readonly").c_str(), 0444);
  mkdir((dir / "sub").c_str(), 0755);
  mkfifo((dir / "fifo").c_str(), 0644);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // The strict comparison leaves room for the terminating null that strcpy writes.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Binding created the entry in the file system, and closing the socket does not remove it.
  close(sock);
  write_file(dir / "target", "four");
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  // A link to itself can never be resolved, which fails with ELOOP and not with ENOENT as for the
  // dangling link. Both must come out with attribute 0.
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  write_file(dir / "twelve_chars", "");
  write_file(dir / "big", "");
  // 5 << 32 has a low half of 0 and a high half of 5, so a size cut to 32 bits would look like an
  // empty file.
  set_size(dir / "big", 5ull << 32);

  const auto names = by_name(search(dir / "*"));
  const std::map<std::string, std::uint8_t> attributes = {
      {".", ATTR_DIRECTORY},
      {"..", ATTR_DIRECTORY},
      {".hidden", ATTR_HIDDEN | ATTR_ARCHIVE},
      {"..foo", ATTR_HIDDEN | ATTR_ARCHIVE},  // not "..", though it starts as ".." does
      {"readonly", ATTR_READ_ONLY | ATTR_ARCHIVE},
      {"sub", ATTR_DIRECTORY},
      {"fifo", ATTR_SYSTEM},
      {"sock", ATTR_SYSTEM},
      {"target", ATTR_ARCHIVE},
      {"link", ATTR_ARCHIVE},
      {"dangling", 0},
      {"loop", 0},
      {"twelve_chars", ATTR_ARCHIVE},
      {"big", ATTR_ARCHIVE},
  };
  // The equal count, together with the lookup of each expected name below, proves that nothing
  // else was delivered.
  ASSERT_EQ(names.size(), attributes.size());
  for (const auto& [name, attribute] : attributes) {
    ASSERT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.at(name).attribute, attribute) << name;
  }
  EXPECT_EQ(record_size(names.at("link")), 4u);      // the target's size
  EXPECT_EQ(record_size(names.at("dangling")), 7u);  // the link's own: "missing"
  EXPECT_EQ(record_size(names.at("sub")), 0u);
  EXPECT_EQ(record_size(names.at(".")), 0u);
  // Copied out: a packed field must not be bound to a reference.
  EXPECT_EQ(std::uint32_t{names.at("big").size}, 0u);
  EXPECT_EQ(std::uint32_t{names.at("big").size_high}, 5u);
  // The name has exactly 12 characters, so its terminator belongs at index 12 and no character may
  // be cut.
  EXPECT_EQ(names.at("twelve_chars").name[12], '\0');
  EXPECT_EQ(std::memcmp(names.at("twelve_chars").name, "twelve_chars", 12), 0);
}

TEST(DirectoryAccess, TellsAVanishedEntryFromALinkWithoutTarget) {
  TempDir dir;
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  write_file(dir / "file", "");
  const DirectoryAccess& access = host_directory_access();
  EntryStat entry;
  EXPECT_EQ(access.describe(access.context, nullptr, (dir / "gone").c_str(), &entry), ENOENT);
  // The system itself reports ENOTDIR for a path that leads through a file; describe is expected
  // to turn it into ENOENT. The search, in contrast, keeps ENOTDIR for such a directory part.
  EXPECT_EQ(access.describe(access.context, nullptr, (dir / "file/below").c_str(), &entry), ENOENT);
  // Following this link also fails with ENOENT, so only a look at the link itself tells it from
  // the vanished entry. The entry is read only after describe returned 0.
  ASSERT_EQ(access.describe(access.context, nullptr, (dir / "dangling").c_str(), &entry), 0);
  EXPECT_EQ(entry.kind, EntryKind::symlink);
}

TEST(FindPosix, DotAndDotDotOnlyWhenThePatternMatchesThem) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_EQ(by_name(search(dir / "f*")).size(), 1u);
  const auto dots = by_name(search(dir / ".*"));
  EXPECT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots.count("."), 1u);
  EXPECT_EQ(dots.count(".."), 1u);
}

// Not for the portable access: fstatat tells no nodump or immutable flag on Linux.
#ifndef FILVANE_PORTABLE_ACCESS
TEST(FindPosix, TheHostsNoDumpAndImmutableFlagsShow) {
  TempDir dir;
  write_file(dir / "nodump", "");
  write_file(dir / "immutable", "");
  // Reads the file's flags, changes the one bit and writes them back, so the other flags survive.
  // Any step that fails ends the chain and gives false, and the descriptor is closed either way.
  auto set_flag = [](const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | flag : flags & ~flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return done;
  };
  if (!set_flag(dir / "nodump", FS_NODUMP_FL, true)) GTEST_SKIP() << "this file system keeps no nodump flag";
  const bool immutable = set_flag(dir / "immutable", FS_IMMUTABLE_FL, true);
  const auto names = by_name(search(dir / "*"));
  // Cleared right after the search, since not even root can delete a file while it is immutable.
  if (immutable) set_flag(dir / "immutable", FS_IMMUTABLE_FL, false);
  // A plain file shows ATTR_ARCHIVE, so 0 means that the nodump flag took it away. This is checked
  // before the skip below, so it also runs without root.
  EXPECT_EQ(names.at("nodump").attribute, 0);
  if (!immutable) GTEST_SKIP() << "setting the immutable flag needs root";
  EXPECT_EQ(names.at("immutable").attribute, ATTR_READ_ONLY | ATTR_ARCHIVE);
}
#endif

TEST(FindPosix, ANameWithoutWildcardsIsLookedUpWithoutReadingTheDirectory) {
  TempDir dir;
  const std::string locked = dir / "locked";
  mkdir(locked.c_str(), 0755);
  write_file(locked + "/file", "abc");
  chmod(locked.c_str(), 0311);  // may be searched, not read
  chmod(dir.path().c_str(), 0755);
  // Root passes permission checks on directories, so the searches must run as another user to meet
  // the refusal. The 0755 on the outer directory lets that user reach the locked one.
  const std::string seen = as_unprivileged_user([&] {
    const Found single = search(locked + "/file");
    const Found all = search(locked + "/*");
    return std::to_string(single.entries.size()) + " " + std::to_string(all.entries.size()) + " " +
           std::to_string(all.end_result != 0);
  });
  EXPECT_EQ(seen, "1 0 1");
}

// In a directory that may be searched but not read, only "not found", or a
// name too long for any entry, means that a name without wildcards is not
// there: any other failure of its lookup is told as the entry's, listed with
// zeros, as where the directory can be read; where it may not be searched
// either, the directory is told.
TEST(FindPosix, ALookupThatFailsInADirectoryThatMayNotBeReadIsTheEntrysFailure) {
  TempDir dir;
  const std::string locked = dir / "locked";
  const std::string shut = dir / "shut";
  mkdir(locked.c_str(), 0755);
  mkdir(shut.c_str(), 0755);
  write_file(locked + "/a", "abc");
  // A link whose target's path has a name too long to look up: it is there, and cannot be looked at.
  ASSERT_EQ(symlink(std::string(300, 'x').c_str(), (locked + "/longlink").c_str()), 0);
  write_file(shut + "/a", "abc");
  chmod(locked.c_str(), 0311);  // may be searched, not read
  chmod(shut.c_str(), 0200);    // neither
  chmod(dir.path().c_str(), 0755);
  const std::string seen = as_unprivileged_user([&] {
    std::string text;
    for (const std::string& pattern :
         {locked + "/longlink", locked + "/" + std::string(300, 'a'), locked + "/b", shut + "/a"}) {
      PosixSearchContext context = {};
      const DirectorySearch posix = posix_directory_search(context);
      FindRecord record;
      std::uint16_t result = posix.find_first(posix.context, pattern.c_str(), ATTR_ALL_MASK, record);
      for (; result == 0; result = posix.find_next(posix.context, record)) text += describe(record);
      const SearchOutcome& outcome = *posix.outcome(posix.context);
      text += "end " + std::to_string(result) + ", " + std::to_string(outcome.undescribed) + " undescribed " +
              outcome.undescribed_reason + ", " + (outcome.end == SearchEnd::not_opened ? "not opened " : "") +
              outcome.reason + "\n";
    }
    return text;
  });
  EXPECT_EQ(seen,
            "longlink 00 0 0000 0000 zeros\n"
            "end 18, 1 undescribed File name too long, \n"
            "end 18, 0 undescribed , \n"
            "end 18, 0 undescribed , \n"
            "end 13, 0 undescribed , not opened Permission denied\n");
}
TEST(FindPosix, EntriesThatCannotBeLookedAtAreStillListed) {
  TempDir dir;
  const std::string shut = dir / "shut";
  mkdir(shut.c_str(), 0755);
  write_file(shut + "/inner", "abc");
  mkdir((shut + "/subdir").c_str(), 0755);
  chmod(shut.c_str(), 0644);  // may be read, not searched
  chmod(dir.path().c_str(), 0755);
  const std::string seen = as_unprivileged_user([&] {
    std::string text;
    for (const auto& [name, record] : by_name(search(shut + "/*"))) text += describe(record);
    return text;
  });
  EXPECT_EQ(seen,
            ". 10 0 0000 0000 zeros\n"
            ".. 10 0 0000 0000 zeros\n"
            "inner 20 0 0000 0000 zeros\n"
            "subdir 10 0 0000 0000 zeros\n");
}

// A name without wildcards whose one stat is refused is looked for by
// reading its directory, and listed as a pattern would list it.
TEST(FindPosix, ANameThatMayNotBeLookedAtIsFoundByReadingItsDirectory) {
  TempDir dir;
  const std::string shut = dir / "shut";
  mkdir(shut.c_str(), 0755);
  write_file(shut + "/file1", "abc");
  chmod(shut.c_str(), 0644);  // may be read, not searched
  chmod(dir.path().c_str(), 0755);
  const std::string seen = as_unprivileged_user([&] {
    const Found named = search(shut + "/file1");
    const Found missing = search(shut + "/file2");
    std::string text;
    for (const FindRecord& record : named.entries) text += describe(record);
    return text + "end " + std::to_string(named.end_result) + ", missing: " + std::to_string(missing.entries.size()) +
           " end " + std::to_string(missing.end_result);
  });
  EXPECT_EQ(seen, "file1 20 0 0000 0000 zeros\nend 18, missing: 0 end 18");
}

// A link whose target may not be looked at is described as the link itself,
// as a link without target is.
TEST(FindPosix, ALinkWhoseTargetMayNotBeLookedAtIsDescribedItself) {
  TempDir dir;
  const std::string shut = dir / "shut";
  const std::string open_dir = dir / "open";
  mkdir(shut.c_str(), 0755);
  mkdir(open_dir.c_str(), 0755);
  write_file(shut + "/inner", "abc");
  ASSERT_EQ(symlink("../shut/inner", (open_dir + "/link").c_str()), 0);
  set_mtime(open_dir + "/link", utc_seconds(1999, 12, 31, 23, 59, 0), true);
  chmod(shut.c_str(), 0644);
  chmod(dir.path().c_str(), 0755);
  setenv("TZ", "UTC", 1);
  const std::string seen = as_unprivileged_user([&] { return describe(search(open_dir + "/link").entries.at(0)); });
  EXPECT_EQ(seen, "link 00 13 279f bf60\n");
}

// Not for the portable access, which reads no volume label.
#ifndef FILVANE_PORTABLE_ACCESS
TEST(FindPosix, TheVolumeLabelComesFirstAtTheRootOfALabelledFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a labelled ext4 image on a loop device needs root";
  std::string why_not;
  if (!own_mount_namespace(&why_not)) GTEST_SKIP() << why_not;
  TempDir dir;
  const std::string image = dir / "disk.img";
  const std::string mount_point = dir / "mnt";
  mkdir(mount_point.c_str(), 0755);
  const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -L WORKDISK_LABEL '" + image +
                           "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mount_point + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop mount of an ext4 image on this machine";
  write_file(mount_point + "/file.txt", "abc");
  const Found all = search(mount_point + "/*");
  const Found files = search(mount_point + "/*.txt");
  const Found label = search(mount_point + "/WORKDISK_LABEL");
  const Found below = search(mount_point + "/lost+found/*");
  umount(mount_point.c_str());

  ASSERT_FALSE(all.entries.empty());
  EXPECT_STREQ(all.entries[0].name, "WORKDISK_LA~");
  EXPECT_EQ(all.entries[0].attribute, ATTR_VOLUME_LABEL);
  EXPECT_EQ(record_size(all.entries[0]), 0u);
  EXPECT_EQ(by_name(all).size(), 5u);  // the label, ".", "..", lost+found and file.txt
  ASSERT_EQ(files.entries.size(), 1u);
  EXPECT_STREQ(files.entries[0].name, "file.txt");
  ASSERT_EQ(label.entries.size(), 1u);
  EXPECT_EQ(label.entries[0].attribute, ATTR_VOLUME_LABEL);
  for (const FindRecord& record : below.entries) EXPECT_NE(record.attribute, ATTR_VOLUME_LABEL) << record.name;
}

// A name without wildcards, its directory a link flipped between two
// directories while the searches run: each search takes one of them whole.
// One is the root of a file system labelled with the name, holding no such
// file (the label alone); the other holds the file (the file alone). A label
// of one with the file of the other, or nothing at all, is a search that
// looked the path up more than once.
TEST(FindPosix, ANameWithoutWildcardsIsLookedUpInOneDirectoryWhileItsPathChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a labelled ext4 image on a loop device needs root";
  std::string why_not;
  if (!own_mount_namespace(&why_not)) GTEST_SKIP() << why_not;
  TempDir dir;
  const std::string image = dir / "disk.img";
  const std::string labelled = dir / "L";
  const std::string holding = dir / "X";
  mkdir(labelled.c_str(), 0755);
  mkdir(holding.c_str(), 0755);
  const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -L x_00001 '" + image +
                           "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + labelled + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop mount of an ext4 image on this machine";
  // Names much like the one asked for, x_10000 to x_10299, which must never be delivered in its
  // place.
  for (int i = 0; i < 300; ++i) write_file(holding + "/x_" + std::to_string(10000 + i), "");
  // Its 3 bytes are how the loop below recognises the file, as the label is recognised by its
  // attribute.
  write_file(holding + "/x_00001", "abc");
  const std::string link = dir / "cur";
  const std::string next = dir / "cur.tmp";
  ASSERT_EQ(symlink("L", link.c_str()), 0);
  std::atomic<bool> stop{false};
  // The link starts at L, so the first flip goes to X. symlink cannot replace an existing name, so
  // each new link is made beside the old one and renamed over it. The rename is atomic, so the
  // path exists at every moment and an empty search cannot be blamed on a gap.
  std::thread flipper([&] {
    for (bool to_labelled = false; !stop.load(); to_labelled = !to_labelled) {
      unlink(next.c_str());
      if (symlink(to_labelled ? "L" : "X", next.c_str()) != 0 || rename(next.c_str(), link.c_str()) != 0) return;
    }
  });
  int labels = 0;
  int files = 0;
  int others = 0;
  std::string first_other;
  constexpr int SEARCHES = 4000;
  for (int i = 0; i < SEARCHES; ++i) {
    const Found found = search(link + "/x_00001");
    // Exactly one record and a normal end; anything else counts among the others, of which only
    // the first is kept as text.
    const bool one = found.entries.size() == 1 && found.end_result == FIND_NO_MORE_FILES;
    if (one && found.entries[0].attribute == ATTR_VOLUME_LABEL) {
      ++labels;
    } else if (one && record_size(found.entries[0]) == 3) {
      ++files;
    } else if (others++ == 0) {
      for (const FindRecord& record : found.entries) first_other += describe(record);
      first_other += "end " + std::to_string(found.end_result);
    }
  }
  // The thread uses local variables by reference and must be joined before they go, since
  // destroying a joinable thread ends the program. No ASSERT may therefore stand between its start
  // and this join.
  stop = true;
  flipper.join();
  // If the file system is still busy, it is detached now and released once its last user is done.
  if (umount(labelled.c_str()) != 0) umount2(labelled.c_str(), MNT_DETACH);
  EXPECT_EQ(others, 0) << "of " << SEARCHES << " searches, the first:\n" << first_other;
  // The link did flip between the searches.
  EXPECT_GT(labels, 0);
  EXPECT_GT(files, 0);
}
#endif

}  // namespace
