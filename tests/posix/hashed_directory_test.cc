// An indexed ext4 directory read by ranges of its name hashes on helper
// threads: the same entries in the same order as one read from start to end,
// while entries come and go, and a failed read ends it as it ends that read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/posix/directory_access.h"
#include "host/posix/find_posix.h"
#include "host/posix/read_ranges.h"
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
  std::uint64_t bytes = 0;
  const bool hashed = access.hash_ordered(access.context, directory, &bytes);
  access.close(access.context, directory);
  if (!hashed) *why_not = "the temporary directory is not on ext4, or its directories are not indexed";
  if (hashed && ranges_for(bytes) == 0) *why_not = "the directory is too small to be read by ranges";
  return why_not->empty() ? dir : "";
}

std::vector<std::string> delivered(const std::string& pattern, int helpers, std::uint16_t* end = nullptr) {
  const SearchTuning tuning = {helpers, 0};
  std::vector<std::string> names;
  FindRecord record;
  std::uint16_t result = find_first_with(pattern.c_str(), ATTR_ALL_MASK, record, tuning, host_directory_access(), nullptr);
  while (result == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %02x %llu %04x %04x", record.name, record.attribute,
                  static_cast<unsigned long long>(record_size(record)), record.packed_time, record.packed_date);
    names.push_back(text);
    result = find_next(record);
  }
  if (end != nullptr) *end = result;
  return names;
}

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
// all, and every line of the report stays whole.
TEST(HashedDirectory, EntriesComingAndGoingDuringTheListing) {
  TempDir root;
  std::string why_not;
  const std::string dir = make_hashed_directory(root, 6000, &why_not);
  if (dir.empty()) GTEST_SKIP() << why_not;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string name = dir + "/churn-" + std::to_string(i % 500);
      if ((i / 500) % 2 == 0) write_file(name, "c"); else unlink(name.c_str());
    }
  });
  const std::regex line("  .{0,40}\\s+\\d+    \\d\\d:\\d\\d [ap]m   \\d\\d/\\d\\d/\\d+   (File     |Directory)    [YN]   [YN]   [YN]   [YN]\n");
  for (int run = 0; run < 5; ++run) {
    const RunResult result = run_filvane({dir + "/*"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_GT(lines.size(), 6000u);
    std::set<std::string> names;
    for (std::size_t i = 5; i + 3 < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], line)) << "line " << i << ": " << lines[i];
      EXPECT_TRUE(names.insert(lines[i].substr(0, 14)).second) << "twice: " << lines[i];
    }
  }
  stop = true;
  churn.join();
}

// A read that fails in one range ends the report as a failed read from
// start to end does: what came before it, the closing lines, the failure
// told. (strace counts calls per thread: each reader's second read fails.)
TEST(HashedDirectory, AFailedReadInOneRangeEndsTheReport) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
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

}  // namespace
