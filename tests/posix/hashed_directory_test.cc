// SPDX-License-Identifier: MIT
// An indexed ext4 directory read by ranges of its name hashes on helper
// threads: the same entries in the same order as one read from start to end,
// while entries come and go, and a failed read ends it as it ends that read.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/posix/system/directory_access.h"
#include "host/posix/find_posix.h"
#include "host/posix/source/reading.h"
#include "host/posix/system/usable_cpus.h"
#include "tests/posix/test_support.h"

namespace {

// A directory of `count` entries under the temporary directory, when that is
// ext4 and the directory comes out indexed: the reason otherwise.
std::string make_hashed_directory(const TempDir& root, int count, std::string* why_not) {
  const std::string dir = root / "hashed";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    // At most 12 bytes: every name is shown whole, so that no two lines share one.
    const std::string name = dir + "/f" + std::to_string(i * 7919 % 100003) + (i % 3 ? ".txt" : ".dat");
    if (i % 97 == 0) {
      mkdir(name.c_str(), 0755);
    } else {
      write_file(name, std::string(static_cast<std::size_t>(i % 50), 'x'));
    }
  }
  const DirectoryAccess& access = host_directory_access();
  OpenDirectory* directory = nullptr;
  if (access.open(access.context, dir.c_str(), &directory) != 0) {
    *why_not = "cannot open " + dir;
    return "";
  }
  std::uint64_t entries = 0;
  const bool hashed = access.hash_ordered(access.context, directory, &entries);
  access.close(access.context, directory);
  if (!hashed) *why_not = "the temporary directory is not on ext4, or its directories are not indexed";
  if (hashed && ranges_for(entries) == 0) *why_not = "the directory is too small to be read by ranges";
  return why_not->empty() ? dir : "";
}

std::vector<std::string> delivered(const std::string& pattern, const SearchTuning& tuning,
                                   std::uint16_t* end = nullptr) {
  std::vector<std::string> names;
  FindRecord record;
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context, tuning);
  std::uint16_t result = posix.find_first(posix.context, pattern.c_str(), ATTR_ALL_MASK, record);
  while (result == 0) {
    names.push_back(shown(record, true));
    result = posix.find_next(posix.context, record);
  }
  if (end != nullptr) *end = result;
  return names;
}

std::vector<std::string> delivered(const std::string& pattern, int helpers, std::uint16_t* end = nullptr) {
  return delivered(pattern, SearchTuning{helpers, 0}, end);
}

// The ways of reading by ranges whatever this machine's CPUs: the caller
// alone, and helpers up to the most the code starts.
const SearchTuning BY_RANGES[] = {{0, 0, ReadingWay::by_ranges},
                                  {RANGE_READING_HELPERS, 0, ReadingWay::by_ranges},
                                  {14, 0, ReadingWay::by_ranges},
                                  {HELPERS_MAX, 0, ReadingWay::by_ranges}};
const SearchTuning FROM_START = {0, 0, ReadingWay::from_start};

TEST(HashedDirectory, RangesGiveWhatOneReadGives) {
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  for (const std::string& pattern : {dir + "/*", dir + "/*1?.txt"}) {
    const std::vector<std::string> one_read = delivered(pattern, 0);
    EXPECT_GT(one_read.size(), 100u);
    // Few helpers describe ahead of one reader; from RANGE_READING_HELPERS on they read by ranges.
    for (int helpers : {1, 3, RANGE_READING_HELPERS, 7, 14}) {
      EXPECT_EQ(delivered(pattern, helpers), one_read) << pattern << ", " << helpers << " helpers";
    }
  }
  const std::vector<std::string> all = delivered(dir + "/*", 14);
  EXPECT_EQ(all.size(), 6002u);
  EXPECT_EQ(all[0].compare(0, 2, ". "), 0);
  EXPECT_EQ(all[1].compare(0, 3, ".. "), 0);
}

// Entries made and removed while the listing runs come out once or not at
// all; the others exactly once.
TEST(HashedDirectory, EntriesComingAndGoingDuringTheListing) {
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  std::set<std::string> staying;
  for (const std::string& entry : delivered(dir + "/*", FROM_START)) staying.insert(entry.substr(0, entry.find(' ')));
  staying.erase("..");  // its time changes with the churn
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string name = dir + "/churn-" + std::to_string(i % 500);
      if ((i / 500) % 2 == 0)
        write_file(name, "c");
      else
        unlink(name.c_str());
    }
  });
  for (int run = 0; run < 3; ++run) {
    for (const SearchTuning& tuning : BY_RANGES) {
      std::set<std::string> names;
      std::size_t kept = 0;
      for (const std::string& entry : delivered(dir + "/*", tuning)) {
        const std::string name = entry.substr(0, entry.find(' '));
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name << ", " << tuning.helper_threads << " helpers";
        kept += staying.count(name);
      }
      EXPECT_EQ(kept, staying.size()) << tuning.helper_threads << " helpers";
    }
  }
  stop = true;
  churn.join();
}

// The directory access of this host, with the Nth name read (by whichever
// thread) failing with EIO.
struct FailingRead {
  std::atomic<long> reads{0};
  long fails_at;
  DirectoryAccess access() {
    DirectoryAccess access = host_directory_access();
    access.context = this;
    access.read = [](void* context, OpenDirectory* directory, DirName* name) {
      auto* self = static_cast<FailingRead*>(context);
      if (++self->reads == self->fails_at) return EIO;
      return host_directory_access().read(host_directory_access().context, directory, name);
    };
    return access;
  }
};

// A read that fails inside a range ends the search as a failed read from
// start to end does: with the entries before it, in order, and the error.
TEST(HashedDirectory, AFailedReadInsideARangeEndsTheSearch) {
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  const std::vector<std::string> whole = delivered(dir + "/*", FROM_START);
  for (const SearchTuning& tuning : BY_RANGES) {
    for (long fails_at : {1L, 700L, 3000L}) {
      FailingRead failing;
      failing.fails_at = fails_at;
      const DirectoryAccess access = failing.access();
      std::vector<std::string> names;
      FindRecord record;
      PosixSearchContext context = {};
      const DirectorySearch posix = posix_directory_search(context, tuning, access);
      std::uint16_t result = posix.find_first(posix.context, (dir + "/*").c_str(), ATTR_ALL_MASK, record);
      for (; result == 0; result = posix.find_next(posix.context, record)) names.push_back(record.name);
      EXPECT_EQ(result, EIO) << tuning.helper_threads << " helpers, read " << fails_at << " failing";
      ASSERT_LT(names.size(), whole.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(names[i], whole[i].substr(0, whole[i].find(' ')))
            << "entry " << i << ", " << tuning.helper_threads << " helpers, read " << fails_at << " failing";
      }
    }
  }
}

// The directory access of this host, with the directory's mode set to
// `mode` at the Nth name read (by whichever thread).
struct ModeChangingRead {
  std::atomic<long> reads{0};
  long changes_at;
  std::string path;
  mode_t mode;
  DirectoryAccess access() {
    DirectoryAccess access = host_directory_access();
    access.context = this;
    access.read = [](void* context, OpenDirectory* directory, DirName* name) {
      auto* self = static_cast<ModeChangingRead*>(context);
      if (++self->reads == self->changes_at) chmod(self->path.c_str(), self->mode);
      return host_directory_access().read(host_directory_access().context, directory, name);
    };
    return access;
  }
};

// A directory whose search permission goes while it is read by ranges (its
// mode made 0644 by its owner) is read to its end as from start to end:
// every entry, those looked at since the change with zeros, as in any
// directory that may be read but not searched, and the status of a whole
// listing.
TEST(HashedDirectory, ADirectoryThatMayNoLongerBeSearchedIsReadToItsEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "listing as the user nobody needs root";
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  chmod(root.path().c_str(), 0755);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  std::vector<std::string> names;
  for (const std::string& entry : delivered(dir + "/*", FROM_START)) names.push_back(entry.substr(0, entry.find(' ')));
  const std::string seen = as_unprivileged_user([&] {
    std::string text;
    for (const SearchTuning& tuning : BY_RANGES) {
      for (long changes_at : {1L, 2L, 700L, 3000L}) {
        chmod(dir.c_str(), 0755);
        ModeChangingRead changing;
        changing.changes_at = changes_at;
        changing.path = dir;
        changing.mode = 0644;
        const DirectoryAccess access = changing.access();
        FindRecord record;
        PosixSearchContext context = {};
        const DirectorySearch posix = posix_directory_search(context, tuning, access);
        std::vector<std::string> listed;
        std::size_t zeros = 0;
        std::uint16_t result = posix.find_first(posix.context, (dir + "/*").c_str(), ATTR_ALL_MASK, record);
        for (; result == 0; result = posix.find_next(posix.context, record)) {
          listed.push_back(record.name);
          zeros += record.packed_date == 0;
        }
        const SearchOutcome& outcome = *posix.outcome(posix.context);
        if (result != FIND_NO_MORE_FILES || outcome.undescribed != 0 || listed != names || zeros == 0) {
          text += std::to_string(tuning.helper_threads) + " helpers, mode changed at read " +
                  std::to_string(changes_at) + ": end " + std::to_string(result) + " " + outcome.reason + ", " +
                  std::to_string(listed.size()) + " of " + std::to_string(names.size()) + " entries, " +
                  std::to_string(zeros) + " with zeros, " + std::to_string(outcome.undescribed) + " undescribed\n";
        }
      }
    }
    return text;
  });
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(seen, "");
}

// A read that fails in one range ends the report as a failed read from
// start to end does: what came before it, the closing lines, the failure
// told. (strace counts calls per thread: each reader's second read fails.)
TEST(HashedDirectory, AFailedReadInOneRangeEndsTheReport) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  if (usable_cpus() <= RANGE_READING_HELPERS) {
    GTEST_SKIP() << "the program reads by ranges only with " << RANGE_READING_HELPERS + 1
                 << " CPUs or more; AFailedReadInsideARangeEndsTheSearch reads by ranges on any machine";
  }
  TempDir root;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  const RunResult whole = run_filvane({dir + "/*"});
  RunOptions injected;
  injected.tracer = "strace -f -qq -o /dev/null -e inject=getdents64:error=EIO:when=2";
  const RunResult cut = run_filvane({dir + "/*"}, injected);
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err, "filvane: the directory '" + dir + "' could not be read to its end: Input/output error\n");
  const std::vector<std::string> whole_lines = split_lines(whole.out);
  const std::vector<std::string> cut_lines = split_lines(cut.out);
  ASSERT_GT(cut_lines.size(), 8u);
  ASSERT_LT(cut_lines.size(), whole_lines.size());
  for (std::size_t i = 0; i + 3 < cut_lines.size(); ++i) ASSERT_EQ(cut_lines[i], whole_lines[i]) << "line " << i;
  EXPECT_EQ(cut_lines[cut_lines.size() - 3], whole_lines[whole_lines.size() - 3]);  // the closing rule
}

// A question about the directory that fails (whether it is indexed, how
// large it is, where its end is) or seeks that fail, once or from some call
// on, are no damage: the report is whole, as one read from start to end
// gives it, and whole is told.
TEST(HashedDirectory, FailedQuestionsAndSeeksAreNoDamage) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  if (usable_cpus() <= RANGE_READING_HELPERS) {
    GTEST_SKIP() << "the program reads by ranges only with " << RANGE_READING_HELPERS + 1 << " CPUs or more";
  }
  TempDir root;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  const RunResult whole = run_filvane({dir + "/*"});
  ASSERT_EQ(whole.status, 0);
  for (const char* injected : {"ioctl:error=EIO:when=1", "fstatfs:error=EIO:when=2", "newfstatat:error=EIO:when=1",
                               "lseek:error=EINVAL:when=3", "lseek:error=EINVAL:when=5+", "lseek:error=EIO:when=9+"}) {
    RunOptions options;
    const std::string call = std::string(injected).substr(0, std::string(injected).find(':'));
    options.tracer = "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + injected;
    const RunResult result = run_filvane({dir + "/*"}, options);
    EXPECT_EQ(result.status, 0) << injected << ": " << result.err;
    EXPECT_EQ(result.out, whole.out) << injected;
  }
}

// ext4's legacy directory hash of a name of ASCII bytes (where its signed
// and unsigned forms agree): the value whose upper 31 bits are a position's
// upper 32.
struct LegacyHash {
  std::uint32_t hash0 = 0x12a3fe2d;
  std::uint32_t hash1 = 0x37abe8f9;
  void add(unsigned char c) {
    std::uint32_t next = hash1 + (hash0 ^ static_cast<std::uint32_t>(c * 7152373));
    if (next & 0x80000000u) next -= 0x7fffffff;
    hash1 = hash0;
    hash0 = next;
  }
};

// `count` names of 255 bytes whose legacy hash puts them all at `position`:
// a common start, four bytes tried in turn, and the last two solved for.
std::vector<std::string> names_of_one_legacy_hash(std::uint64_t position, std::size_t count) {
  const std::uint32_t target = static_cast<std::uint32_t>(position >> 32);
  const std::string start(249, 'h');
  LegacyHash common;
  for (char c : start) common.add(static_cast<unsigned char>(c));
  auto usable = [](std::uint32_t c) { return c >= 0x21 && c <= 0x7e && c != '/'; };
  std::vector<std::string> found;
  std::mutex lock;
  std::vector<std::thread> threads;
  const unsigned thread_count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t a = 0x21 + t; a <= 0x7e; a += thread_count) {
        for (std::uint32_t b = 0x21; b <= 0x7e; ++b) {
          for (std::uint32_t c = 0x21; c <= 0x7e; ++c) {
            {
              std::lock_guard<std::mutex> hold(lock);
              if (found.size() >= count) return;
            }
            for (std::uint32_t d = 0x21; d <= 0x7e; ++d) {
              if (!usable(a) || !usable(b) || !usable(c) || !usable(d)) continue;
              LegacyHash h = common;
              for (std::uint32_t x : {a, b, c, d}) h.add(static_cast<unsigned char>(x));
              for (std::uint32_t e = 0x21; e <= 0x7e; ++e) {
                if (!usable(e)) continue;
                LegacyHash g = h;
                g.add(static_cast<unsigned char>(e));
                // The last byte f makes hash1 + (hash0 ^ f * 7152373) the target, or the target + 0x7fffffff.
                for (std::uint32_t sum : {target, target + 0x7fffffffu}) {
                  const std::uint32_t product = g.hash0 ^ (sum - g.hash1);
                  if (product % 7152373 != 0 || !usable(product / 7152373)) continue;
                  LegacyHash last = g;
                  last.add(static_cast<unsigned char>(product / 7152373));
                  if (last.hash0 != target) continue;
                  const std::string name =
                      start + char(a) + char(b) + char(c) + char(d) + char(e) + char(product / 7152373);
                  std::lock_guard<std::mutex> hold(lock);
                  found.push_back(name);
                }
              }
            }
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  found.resize(std::min(found.size(), count));
  std::sort(found.begin(), found.end());
  return found;
}

// An ext4 image with the legacy hash, mounted on a loop device for the test.
class LegacyHashFileSystem {
 public:
  explicit LegacyHashFileSystem(const TempDir& root) : mount_point_(root / "mnt") {
    if (geteuid() != 0) {
      why_not_ = "mounting an ext4 image on a loop device needs root";
      return;
    }
    if (!own_mount_namespace(&why_not_)) return;
    const std::string image = root / "legacy.img";
    mkdir(mount_point_.c_str(), 0755);
    const std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q -N 32768 -O ^metadata_csum '" + image +
                             "' >/dev/null 2>&1 && tune2fs -E hash_alg=legacy '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mount_point_ + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      why_not_ =
          "no loop mount of an ext4 image with the legacy hash on this machine (mkfs.ext4, tune2fs, a loop device)";
      return;
    }
    mounted_ = true;
  }
  ~LegacyHashFileSystem() {
    if (mounted_) umount(mount_point_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return mount_point_; }

 private:
  std::string mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

void create_empty(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// A run of names of one legacy hash, longer than one read of the system
// (50 entries of 255-byte names), on the position where a range starts
// (every power-of-two count of ranges has one at 2^62): every name of it is
// listed once, as one read from start to end lists it, by every way of
// reading by ranges. Each name's size tells it apart in the listing, where
// all show shortened alike.
TEST(HashedDirectory, ARunOfNamesOfOneHashOnARangeBoundaryIsListedOnce) {
  TempDir root;
  LegacyHashFileSystem file_system(root);
  if (!file_system.mounted()) GTEST_SKIP() << file_system.why_not();
  const std::string dir = file_system.path() + "/d";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (int i = 0; i < 20000; ++i) create_empty(dir + "/f" + std::to_string(i));
  constexpr std::uint64_t BOUNDARY = std::uint64_t{1} << 62;
  const std::vector<std::string> run = names_of_one_legacy_hash(BOUNDARY, 50);
  ASSERT_EQ(run.size(), 50u);
  for (std::size_t i = 0; i < run.size(); ++i) {
    write_file(dir + "/" + run[i], std::string(i + 1, 'x'));
  }

  // The kernel agrees: the run stands at the boundary, and the directory is read by ranges.
  const DirectoryAccess& access = host_directory_access();
  OpenDirectory* directory = nullptr;
  ASSERT_EQ(access.open(access.context, dir.c_str(), &directory), 0);
  std::uint64_t entries = 0;
  ASSERT_TRUE(access.hash_ordered(access.context, directory, &entries)) << "not an indexed ext4 directory";
  EXPECT_GE(ranges_for(entries), 8u);
  std::size_t at_boundary = 0;
  DirName name;
  while (access.read(access.context, directory, &name) == 0) at_boundary += name.next_position == BOUNDARY;
  access.close(access.context, directory);
  // The name before the run and each of the run but its last give the boundary as the next position.
  EXPECT_EQ(at_boundary, run.size()) << "the legacy hash here and ext4's differ";

  const std::vector<std::string> one_read = delivered(dir + "/*", FROM_START);
  ASSERT_EQ(one_read.size(), 20052u);
  for (const SearchTuning& tuning : BY_RANGES) {
    const std::vector<std::string> listed = delivered(dir + "/*", tuning);
    EXPECT_TRUE(listed == one_read) << tuning.helper_threads << " helpers: " << listed.size() << " entries";
  }
}

// The path of the directory comes to name another one during the listing,
// by a rename swap or a symbolic link flipped: every name listed comes from
// the directory that was opened.
TEST(HashedDirectory, EveryLineComesFromTheDirectoryOpenedWhileItsPathChanges) {
  TempDir root;
  std::string why_not;
  const std::string first = make_hashed_directory(root, 6000, &why_not);
  if (first.empty()) GTEST_SKIP() << why_not;
  const std::string second = root / "second";
  mkdir(second.c_str(), 0755);
  for (int i = 0; i < 3000; ++i) write_file(second + "/s" + std::to_string(i), "");
  // Without `..`: the swaps change the time of the directory above.
  auto listing = [](const std::string& pattern, const SearchTuning& tuning) {
    std::vector<std::string> names = delivered(pattern, tuning);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind(".. ", 0) == 0; }),
                names.end());
    return names;
  };
  const std::vector<std::string> of_first = listing(first + "/*", FROM_START);
  const std::vector<std::string> of_second = listing(second + "/*", FROM_START);

  // The link first: the rename swap leaves the two directories swapped.
  for (const bool by_link : {true, false}) {
    const std::string path = root / "current";
    std::atomic<bool> stop{false};
    std::thread swap;
    if (by_link) {
      ASSERT_EQ(symlink(first.c_str(), path.c_str()), 0);
      swap = std::thread([&] {
        const std::string next = root / "current.next";
        for (int i = 0; !stop.load(); ++i) {
          unlink(next.c_str());
          if (symlink(i % 2 ? first.c_str() : second.c_str(), next.c_str()) == 0) rename(next.c_str(), path.c_str());
        }
      });
    } else {
      ASSERT_EQ(rename(first.c_str(), path.c_str()), 0);
      swap = std::thread([&] {
        while (!stop.load()) renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
      });
    }
    for (int run = 0; run < 20; ++run) {
      for (const SearchTuning& tuning : BY_RANGES) {
        if (tuning.helper_threads == 0) continue;
        const std::vector<std::string> listed = listing(path + "/*", tuning);
        EXPECT_TRUE(listed == of_first || listed == of_second)
            << (by_link ? "link flipped" : "renamed") << ", " << tuning.helper_threads << " helpers: " << listed.size()
            << " entries, not " << of_first.size() << " or " << of_second.size();
      }
    }
    stop = true;
    swap.join();
    if (by_link) unlink(path.c_str());
  }
}

// Under a tight limit of memory the program either lists the directory
// whole, as without the limit, or says that memory ran out and names no
// directory; on all CPUs, where it reads by ranges, it lists it whole
// wherever it does on one, reading the ranges it has no memory for as they
// are delivered.
TEST(HashedDirectory, ShortOfMemoryTheListingIsWholeOrSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized program reserves memory of its own far beyond these limits";
#endif
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  const RunResult whole = run_filvane({dir + "/*"});
  ASSERT_EQ(whole.status, 0);
  for (long kib : {300L, 500L, 700L, 900L, 1100L, 1500L, 2000L, 3000L}) {
    RunOptions limited;
    limited.data_kib = kib;
    limited.cpus = 1;
    const RunResult alone = run_filvane({dir + "/*"}, limited);
    limited.cpus = 0;
    const RunResult all = run_filvane({dir + "/*"}, limited);
    for (const RunResult* run : {&alone, &all}) {
      const char* which = run == &alone ? "1 CPU" : "all CPUs";
      if (run->status == 0) {
        EXPECT_TRUE(run->out == whole.out) << kib << " KiB, " << which;
        EXPECT_EQ(run->err, "") << kib << " KiB, " << which;
      } else {
        EXPECT_EQ(run->status, 2) << kib << " KiB, " << which;
        EXPECT_EQ(run->err, "filvane: out of memory\n") << kib << " KiB, " << which;
      }
    }
    if (alone.status == 0) {
      EXPECT_EQ(all.status, 0) << kib << " KiB: whole on 1 CPU, not on all";
    }
  }
  if (usable_cpus() <= RANGE_READING_HELPERS) {
    GTEST_SKIP() << "checked on one CPU; the program reads by ranges only with " << RANGE_READING_HELPERS + 1
                 << " CPUs or more, and FindPosixFailures.AHashedDirectoryReadByRangesGivesWhatOneReadGives reads "
                    "ranges too large for their memory on any machine";
  }
}

// A directory that the user may read but not search gives by ranges what one
// read from start to end gives, its entries listed with zeros, as always there.
TEST(HashedDirectory, ADirectoryThatMayNotBeSearchedGivesWhatOneReadGives) {
  if (geteuid() != 0) GTEST_SKIP() << "listing as another user needs root";
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  chmod(root.path().c_str(), 0755);
  chmod(dir.c_str(), 0744);
  const std::string text = as_unprivileged_user([&] {
    std::string told;
    std::uint16_t end = 0;
    const std::vector<std::string> one_read = delivered(dir + "/*", FROM_START, &end);
    if (end != FIND_NO_MORE_FILES || one_read.size() != 6002)
      told += "one read: " + std::to_string(one_read.size()) + "\n";
    for (const SearchTuning& tuning : BY_RANGES) {
      if (delivered(dir + "/*", tuning, &end) != one_read || end != FIND_NO_MORE_FILES) {
        told += std::to_string(tuning.helper_threads) + " helpers: ended by " + std::to_string(end) + "\n";
      }
    }
    return told;
  });
  EXPECT_EQ(text, "");
}

// An ext4 image on a loop device, made for the test and mounted at `mnt`
// under the test's directory; each step a command of e2fsprogs or mount.
class Ext4Image {
 public:
  Ext4Image(const TempDir& root, const std::string& make_options)
      : image_(root / "disk.img"), mount_point_(root / "mnt") {
    if (geteuid() != 0) {
      why_not_ = "mounting an ext4 image on a loop device needs root";
      return;
    }
    if (!own_mount_namespace(&why_not_)) return;
    mkdir(mount_point_.c_str(), 0755);
    if (!run("truncate -s 96M '" + image_ + "' && mkfs.ext4 -q " + make_options + " '" + image_ + "'") || !mount("")) {
      why_not_ = "no loop mount of an ext4 image on this machine (mkfs.ext4, a loop device)";
    }
  }
  ~Ext4Image() { unmount(); }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  bool mount(const std::string& options) {
    mounted_ = run("mount -o loop" + options + " '" + image_ + "' '" + mount_point_ + "'");
    return mounted_;
  }
  void unmount() {
    if (mounted_) umount(mount_point_.c_str());
    mounted_ = false;
  }
  const std::string& why_not() const { return why_not_; }
  const std::string& image() const { return image_; }
  const std::string& path() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

bool keeps_index_flag(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool kept = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
  if (fd >= 0) close(fd);
  return kept;
}

// A directory that keeps the flag of an index on a file system whose
// dir_index was turned off since: its positions are offsets, and a seek to
// a hash is refused. It is read from start to end, the report whole and
// told as whole.
TEST(HashedDirectory, AnIndexFlagWithoutDirIndexIsReadFromStartToEnd) {
  TempDir root;
  Ext4Image disk(root, "-N 40000 -O ^metadata_csum");
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const std::string dir = disk.path() + "/d";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (int i = 0; i < 6000; ++i) create_empty(dir + "/f" + std::to_string(i * 7919 % 100003));
  disk.unmount();
  ASSERT_TRUE(Ext4Image::run("tune2fs -O ^dir_index '" + disk.image() + "'"));
  ASSERT_TRUE(disk.mount(",ro"));
  if (!keeps_index_flag(dir)) GTEST_SKIP() << "the directory lost its index flag with dir_index";
  std::uint16_t end = 0;
  const std::vector<std::string> one_read = delivered(dir + "/*", FROM_START, &end);
  EXPECT_EQ(end, FIND_NO_MORE_FILES);
  EXPECT_EQ(one_read.size(), 6002u);
  for (const SearchTuning& tuning : BY_RANGES) {
    EXPECT_EQ(delivered(dir + "/*", tuning, &end), one_read) << tuning.helper_threads << " helpers";
    EXPECT_EQ(end, FIND_NO_MORE_FILES) << tuning.helper_threads << " helpers";
  }
}

std::uint32_t little_endian(const unsigned char* bytes, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Damages the index of `dir` (a path inside the image) on the unmounted
// image: the count of the interior node under the middle of the root set
// past its limit. False where the index has no interior nodes.
bool damage_an_interior_node(const std::string& image, const std::string& dir, std::string* why_not) {
  auto block_of = [&](std::uint32_t logical, std::uint32_t* physical) {
    const std::string command =
        "debugfs -R 'bmap " + dir + " " + std::to_string(logical) + "' '" + image + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    unsigned long value = 0;
    const bool read = std::fscanf(pipe, "%lu", &value) == 1;
    pclose(pipe);
    *physical = static_cast<std::uint32_t>(value);
    return read && value != 0;
  };
  constexpr std::size_t BLOCK = 1024;
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::uint32_t root_block = 0;
  if (!file || !block_of(0, &root_block)) {
    *why_not = "debugfs (e2fsprogs) cannot map the directory's blocks";
    return false;
  }
  unsigned char root[BLOCK];
  file.seekg(static_cast<std::streamoff>(root_block) * BLOCK);
  file.read(reinterpret_cast<char*>(root), BLOCK);
  // After "." and "..": the root's info (its levels at byte 30), then its count and its entries.
  const std::uint32_t levels = root[30];
  const std::uint32_t count = little_endian(root + 34, 2);
  if (levels < 1 || count < 2) {
    *why_not = "the directory's index has no interior nodes";
    return false;
  }
  const std::uint32_t node = little_endian(root + 36 + 8 * (count / 2), 4);
  std::uint32_t node_block = 0;
  if (!block_of(node, &node_block)) {
    *why_not = "debugfs (e2fsprogs) cannot map the directory's blocks";
    return false;
  }
  // After the node's empty entry: its limit, then its count.
  const unsigned char past_limit[2] = {200, 0};
  file.seekp(static_cast<std::streamoff>(node_block) * BLOCK + 10);
  file.write(reinterpret_cast<const char*>(past_limit), 2);
  return static_cast<bool>(file);
}

// A damaged index on a file system without checksums: ext4 tells the damage
// to the read that meets it from the node before, and drops the index, as
// long as the directory is cached, where a lookup starts inside it, as a
// range's seek does. So where the reading by ranges stops depends on which
// range meets it first. It ends with the kernel's reason, never the refused
// seeks that follow the drop, after names in the order of their hashes from
// the first on, as one read from start to end gives them; where the index
// was dropped before anything was delivered, after every name, read again
// from the start by offsets. The image is mounted anew for each reading, so
// that each meets the index as the disk has it.
TEST(HashedDirectory, ADamagedIndexEndsTheReportWithTheKernelsReason) {
  TempDir root;
  Ext4Image disk(root, "-b 1024 -N 40000 -O ^metadata_csum");
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const std::string dir = disk.path() + "/d";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (int i = 0; i < 30000; ++i) create_empty(dir + "/f" + std::to_string(i * 7919 % 100003));
  std::uint16_t end = 0;
  // Every name in the order of its hash, before the damage.
  const std::vector<std::string> in_order = delivered(dir + "/*", FROM_START, &end);
  ASSERT_EQ(in_order.size(), 30002u);
  const std::set<std::string> names_there(in_order.begin(), in_order.end());
  disk.unmount();
  std::string why_not;
  if (!damage_an_interior_node(disk.image(), "/d", &why_not)) GTEST_SKIP() << why_not;
  auto read_anew = [&](const SearchTuning& tuning, std::uint16_t* result) {
    disk.unmount();
    EXPECT_TRUE(disk.mount(",ro"));
    return delivered(dir + "/*", tuning, result);
  };
  auto leads = [&](const std::vector<std::string>& names) {
    return names.size() <= in_order.size() && std::equal(names.begin(), names.end(), in_order.begin());
  };
  const std::vector<std::string> one_read = read_anew(FROM_START, &end);
  ASSERT_EQ(end, EUCLEAN) << "the kernel did not tell the damage";
  ASSERT_GT(one_read.size(), 1000u);
  ASSERT_LT(one_read.size(), 29000u);
  ASSERT_TRUE(leads(one_read)) << "this kernel reads a damaged node's entries before it tells the damage";
  for (int run = 0; run < 3; ++run) {
    for (const SearchTuning& tuning : BY_RANGES) {
      const std::vector<std::string> names = read_anew(tuning, &end);
      const std::string how = std::to_string(tuning.helper_threads) + " helpers, run " + std::to_string(run);
      EXPECT_EQ(end, EUCLEAN) << how;
      // Where the index was dropped before anything was delivered, every
      // name, read again from the start by offsets; else those before the
      // damage, in the order of their hashes.
      if (names.size() == in_order.size()) {
        EXPECT_TRUE(std::set<std::string>(names.begin(), names.end()) == names_there) << how;
      } else {
        EXPECT_TRUE(leads(names)) << how << ": " << names.size() << " names, not those before the damage";
      }
    }
  }
}

}  // namespace
