// SPDX-License-Identifier: MIT
// The program through the slow file system (bench/slow_fs.c), a mount that
// waits in every getattr and lookup as a network mount does and fails the
// requests it is told to: the report is the one the directory gives when
// listed directly, at one CPU and at many, and its faults are told.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/slow_mount.h"
#include "host/posix/find_posix.h"
#include "search/find_record.h"
#include "tests/posix/test_support.h"
#include "tests/report_text.h"

namespace {

using namespace report_text;

// One CPU (no helper threads), two, and all of them.
const int CPU_COUNTS[] = {1, 2, 0};

// root/source/d: entries of every kind the report shows, and enough files
// for helper threads to start. Remembers each entry's size as listed.
class SlowFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!can_mount_slow_fs(FILVANE_SLOW_FS_PATH, &why_not) || !own_mount_namespace(&why_not)) GTEST_SKIP() << why_not;
    const std::string source = root / "source";
    const std::string dir = source + "/d";
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "mnt").c_str(), 0755), 0);
    auto at = [&](const std::string& name) { return dir + "/" + name; };
    for (int i = 0; i < 300; ++i) {
      const std::string name = "file_" + std::to_string(i) + ".txt";
      write_file(at(name), std::string(static_cast<std::size_t>(i % 97), 'x'));
      set_mtime(at(name), utc_seconds(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0));
      sizes[name] = static_cast<std::uint64_t>(i % 97);
    }
    write_file(at("big.dat"), "");
    set_size(at("big.dat"), 5ull << 30);
    sizes["big.dat"] = 5ull << 30;
    write_file(at("readonly"), "ro");
    chmod(at("readonly").c_str(), 0444);
    sizes["readonly"] = 2;
    write_file(at(".hidden"), "");
    mkdir(at("tools").c_str(), 0755);
    mkfifo(at("fifo").c_str(), 0644);
    ASSERT_EQ(symlink("file_5.txt", at("link").c_str()), 0);
    sizes["link"] = 5;
    ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
    sizes["dangling"] = 7;
    write_file(at("verylongfilename.txt"), "");
    for (const char* name : {"big.dat", "readonly", ".hidden", "tools", "fifo", "verylongfilename.txt"}) {
      set_mtime(at(name), utc_seconds(2024, 2, 29, 23, 59, 58));
    }
    set_mtime(at("dangling"), utc_seconds(1999, 12, 31, 23, 59, 0), true);
    set_mtime(dir, utc_seconds(1995, 1, 1, 0, 0, 0));
    set_mtime(source, utc_seconds(1990, 2, 3, 4, 5, 6));
  }

  // The directory listed directly, on one CPU: what every listing through
  // the mount is held to.
  RunResult direct() {
    RunOptions one_cpu;
    one_cpu.cpus = 1;
    const RunResult result = run_filvane({root / "source/d/*"}, one_cpu);
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  }

  RunResult through_mount(int cpus) {
    RunOptions options;
    options.cpus = cpus;
    return run_filvane({root / "mnt/d/*"}, options);
  }

  // Mounts root/source at root/mnt, failing the test when it does not mount.
  // `on_first_cpu`: the file system runs on the CPU that a listing on one CPU
  // takes, so that a request that does not wait is answered at once, as on
  // a machine of one CPU, and not after a wake-up on another CPU, which is
  // a wait of its own.
  std::unique_ptr<SlowMount> mount(const std::vector<std::string>& options, bool on_first_cpu = false) {
    cpu_set_t allowed;
    EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (on_first_cpu) {
      cpu_set_t first;
      CPU_ZERO(&first);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &first);
          break;
        }
      }
      EXPECT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
    }
    auto slow = std::make_unique<SlowMount>(FILVANE_SLOW_FS_PATH, root / "source", root / "mnt", options);
    if (on_first_cpu) {
      EXPECT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }
    EXPECT_TRUE(slow->mounted()) << slow->why_not();
    return slow;
  }

  // The sum of the sizes of the entries of these entry lines.
  std::uint64_t total_of(const std::vector<std::string>& lines) const {
    std::uint64_t total = 0;
    for (const std::string& line : lines) {
      const std::string name = line.substr(2, line.find(' ', 2) - 2);
      const auto size = sizes.find(name);
      if (size != sizes.end()) total += size->second;
    }
    return total;
  }

  TempDir root;
  std::map<std::string, std::uint64_t> sizes;  // of the entries that are not 0
};

// The lines between the head and the closing rule of a report.
std::vector<std::string> entry_lines(const std::string& report) {
  std::vector<std::string> lines = split_lines(report);
  if (lines.size() < 10) return {};
  return std::vector<std::string>(lines.begin() + 5, lines.end() - 3);
}

// A report of these entry lines, its total written out as the report writes it.
std::string report_of(const std::vector<std::string>& lines, std::uint64_t total) {
  std::string number = std::to_string(total);
  if (number.size() < 8) number.insert(0, 8 - number.size(), ' ');
  std::string report = HEAD;
  for (const std::string& line : lines) report += line;
  return report + RULE + total_line(number);
}

// The text of a file; empty when it cannot be read.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string ZEROS_LINE = "  file_7.txt            0    00:00 am   00/00/80   File         N   N   N   Y\n";

TEST_F(SlowFsTest, TheReportThroughTheMountIsTheDirectorysOwn) {
  const RunResult expected = direct();
  ASSERT_EQ(entry_lines(expected.out).size(), 310u) << expected.out;
  // Directories read in pages of 64 entries, each page a wait too.
  const auto slow = mount({"--latency", "0.2ms", "--readdir-latency", "0.2ms", "--readdir-entries", "64"});
  ASSERT_TRUE(slow->mounted());
  for (int cpus : CPU_COUNTS) {
    const RunResult result = through_mount(cpus);
    EXPECT_EQ(result.status, 0) << cpus << " CPUs";
    EXPECT_EQ(result.err, "") << cpus << " CPUs";
    EXPECT_EQ(result.out, expected.out) << cpus << " CPUs";
  }
}

// Where the waits come and go faster than helpers start and end (switched on
// and off every 50 getattrs), so that they may start and end in the middle
// of the listing, the report is still the directory's own, on one CPU and on
// many: 2500 entries, several windows of helpers.
TEST_F(SlowFsTest, WhereWaitsComeAndGoTheReportIsTheDirectorysOwn) {
  const std::string many = root / "source/many";
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  for (int i = 0; i < 2500; ++i) {
    const std::string path = many + "/entry_" + std::to_string(i);
    write_file(path, std::string(static_cast<std::size_t>(i % 13), 'x'));
    set_mtime(path, utc_seconds(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0));
  }
  set_mtime(many, utc_seconds(1995, 1, 1, 0, 0, 0));
  RunOptions one_cpu;
  one_cpu.cpus = 1;
  const RunResult expected = run_filvane({many + "/*"}, one_cpu);
  ASSERT_EQ(expected.status, 0) << expected.err;
  const auto slow = mount({"--latency", "1ms", "--latency-switch", "50"}, true);
  ASSERT_TRUE(slow->mounted());
  for (int cpus : CPU_COUNTS) {
    RunOptions options;
    options.cpus = cpus;
    for (int run = 0; run < 2; ++run) {
      const RunResult result = run_filvane({root / "mnt/many/*"}, options);
      EXPECT_EQ(result.status, 0) << cpus << " CPUs";
      EXPECT_EQ(result.err, "") << cpus << " CPUs";
      EXPECT_TRUE(result.out == expected.out) << cpus << " CPUs: not the directory's own report";
    }
  }
}

// Where each stat waits, stats are in flight beyond the CPU count, on one
// CPU too: the file system sees many getattr requests at once (with helpers
// counted from the CPUs alone, one on one CPU and two on two), and the
// report is still the directory's own. The names are listed once before:
// through a fresh mount the lookup of a name not seen yet goes one at a
// time, whatever the client.
TEST_F(SlowFsTest, WhereStatsWaitManyAreInFlightWhateverTheCpus) {
#ifndef FILVANE_THREADS
  GTEST_SKIP() << "built without threads: one stat at a time";
#endif
  const RunResult expected = direct();
  for (int cpus : {1, 2}) {
    const std::string peak_file = root / ("peak-" + std::to_string(cpus));
    {
      const auto slow = mount({"--latency", "1ms", "--peak-file", peak_file});
      if (!slow->mounted()) return;
      EXPECT_EQ(through_mount(cpus).out, expected.out) << cpus << " CPUs, the first listing";
      const RunResult result = through_mount(cpus);
      EXPECT_EQ(result.status, 0) << cpus << " CPUs";
      EXPECT_EQ(result.err, "") << cpus << " CPUs";
      EXPECT_EQ(result.out, expected.out) << cpus << " CPUs";
    }
    // Written as the file system ends, once unmounted.
    const std::string peak = read_file(peak_file);
    ASSERT_FALSE(peak.empty()) << "no peak written";
    EXPECT_GE(std::stol(peak), 8) << cpus << " CPUs: getattr requests at once";
  }
}

// The entry is listed with zeros where it stands, named on standard error,
// and the status is 2: a refused permission too, as the directory may be
// searched. So is it when it is named alone.
TEST_F(SlowFsTest, AnEntryWhoseGetattrFailsIsListedWithZerosAndTold) {
  const RunResult plain = direct();
  std::vector<std::string> lines = entry_lines(plain.out);
  std::size_t faulty = 0;
  while (faulty < lines.size() && lines[faulty].compare(0, 13, "  file_7.txt ") != 0) ++faulty;
  ASSERT_LT(faulty, lines.size());
  lines[faulty] = ZEROS_LINE;
  const std::string expected = report_of(lines, total_of(lines) - 7);
  const struct {
    const char* error;
    int status;
    const char* told;
  } cases[] = {
      {"EIO", 2, "filvane: the entry 'file_7.txt' could not be looked at: Input/output error\n"},
      {"ETIMEDOUT", 2, "filvane: the entry 'file_7.txt' could not be looked at: Connection timed out\n"},
      {"EACCES", 2, "filvane: the entry 'file_7.txt' could not be looked at: Permission denied\n"},
  };
  const std::string alone = report_of({ZEROS_LINE}, 0);
  for (const auto& c : cases) {
    const auto slow = mount({"--latency", "50us", "--fail-getattr", std::string("file_7.txt=") + c.error});
    if (!slow->mounted()) return;
    for (int cpus : CPU_COUNTS) {
      const RunResult result = through_mount(cpus);
      EXPECT_EQ(result.status, c.status) << c.error << ", " << cpus << " CPUs";
      EXPECT_EQ(result.err, c.told) << c.error << ", " << cpus << " CPUs";
      EXPECT_EQ(result.out, expected) << c.error << ", " << cpus << " CPUs";
      RunOptions options;
      options.cpus = cpus;
      const RunResult named = run_filvane({root / "mnt/d/file_7.txt"}, options);
      EXPECT_EQ(named.status, c.status) << c.error << ", " << cpus << " CPUs, named alone";
      EXPECT_EQ(named.err, c.told) << c.error << ", " << cpus << " CPUs, named alone";
      EXPECT_EQ(named.out, alone) << c.error << ", " << cpus << " CPUs, named alone";
    }
  }
}

// A read that fails as the first page is asked for: the syntax message, told,
// with status 2. One that fails at the third page: the report of the two
// pages before it, their total, and the same line.
TEST_F(SlowFsTest, AFailedReadOfTheDirectoryIsToldWithStatusTwo) {
  const std::vector<std::string> lines = entry_lines(direct().out);
  ASSERT_GT(lines.size(), 100u);
  const std::vector<std::string> two_pages(lines.begin(), lines.begin() + 100);
  const std::string told =
      "filvane: the directory '" + root / "mnt/d" + "' could not be read to its end: Input/output error\n";
  const struct {
    const char* request;
    std::string report;
  } cases[] = {
      {"1", SYNTAX_MESSAGE},
      {"3", report_of(two_pages, total_of(two_pages))},
  };
  for (const auto& c : cases) {
    for (int cpus : CPU_COUNTS) {
      // A mount of its own for each run: the requests are counted from its start.
      const auto slow =
          mount({"--latency", "50us", "--readdir-entries", "50", "--fail-readdir", std::string(c.request) + "=EIO"});
      if (!slow->mounted()) return;
      const RunResult result = through_mount(cpus);
      EXPECT_EQ(result.status, 2) << "request " << c.request << ", " << cpus << " CPUs";
      EXPECT_EQ(result.err, told) << "request " << c.request << ", " << cpus << " CPUs";
      EXPECT_EQ(result.out, c.report) << "request " << c.request << ", " << cpus << " CPUs";
    }
  }
}

// Gone between the read of its name and its lookup: left out, nothing told.
TEST_F(SlowFsTest, AnEntryThatVanishesBeforeItIsLookedAtIsLeftOut) {
  std::vector<std::string> lines = entry_lines(direct().out);
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.compare(0, 13, "  file_7.txt ") != 0) kept.push_back(line);
  }
  ASSERT_EQ(kept.size() + 1, lines.size());
  const std::string expected = report_of(kept, total_of(kept));
  for (int cpus : CPU_COUNTS) {
    const auto slow = mount({"--latency", "50us", "--vanish", "file_7.txt"});
    if (!slow->mounted()) return;
    const RunResult result = through_mount(cpus);
    EXPECT_EQ(result.status, 0) << cpus << " CPUs";
    EXPECT_EQ(result.err, "") << cpus << " CPUs";
    EXPECT_EQ(result.out, expected) << cpus << " CPUs";
  }
}

// A slot that the directory gives with inode number 0 holds no entry, as
// readdir and `ls -f` take it, though a stat of its name succeeds: both
// builds leave it out, on one CPU and on many, and a pattern that only such
// slots match finds nothing.
TEST_F(SlowFsTest, ASlotOfInodeZeroIsLeftOut) {
  std::vector<std::string> lines = entry_lines(direct().out);
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.compare(0, 8, "  file_2") != 0) kept.push_back(line);
  }
  ASSERT_EQ(kept.size() + 111, lines.size());  // file_2, file_20 to 29, file_200 to 299
  const std::string expected = report_of(kept, total_of(kept));
  const auto slow = mount({"--zero-inode", "file_2"});
  if (!slow->mounted()) return;
  for (int cpus : CPU_COUNTS) {
    const RunResult result = through_mount(cpus);
    EXPECT_EQ(result.status, 0) << cpus << " CPUs";
    EXPECT_EQ(result.err, "") << cpus << " CPUs";
    EXPECT_EQ(result.out, expected) << cpus << " CPUs";
  }
  const RunResult only_those = run_filvane({root / "mnt/d/file_2*"});
  EXPECT_EQ(only_those.status, 1);
  EXPECT_EQ(only_those.out, SYNTAX_MESSAGE);
}

// Everything the search delivers for `pattern`, its end and the entries it
// could not look at, as one text.
std::string searched(const std::string& pattern, const SearchTuning& tuning) {
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context, tuning);
  FindRecord record;
  std::string text;
  std::uint16_t result = posix.find_first(posix.context, pattern.c_str(), ATTR_ALL_MASK, record);
  for (; result == 0; result = posix.find_next(posix.context, record)) text += shown(record, true) + "\n";
  const SearchOutcome& outcome = *posix.outcome(posix.context);
  text += "end " + std::to_string(result);
  if (outcome.undescribed != 0) text += ", undescribed from " + std::string(outcome.undescribed_name);
  return text;
}

// Names of 256, 300 and 1,000 bytes, which FUSE allows, shown by the mount
// for entries of short names in the source: each is listed under its
// shortened name with its own size, time and date, the same by the program
// on one CPU and on many, and by the search on 0, 1, 5 and 63 helpers as
// when it reads one name at a time; the one whose getattr fails is named
// whole on standard error.
TEST_F(SlowFsTest, NamesLongerThan255BytesAreListedWhole) {
  const struct {
    const char* source_name;
    std::string name;
    const char* shown;
    std::size_t size;
  } entries[] = {
      {"long-256", std::string(256, 'a'), "aaaaaaaaaaa~", 3},
      {"long-300.txt", std::string(296, 'b') + ".txt", "bbbbbbb~.txt", 42},
      {"long1000.dat", std::string(996, 'c') + ".dat", "ccccccc~.dat", 1000},
  };
  std::vector<std::string> options;
  for (const auto& entry : entries) {
    const std::string path = root / "source/d/" + entry.source_name;
    write_file(path, std::string(entry.size, 'x'));
    set_mtime(path, utc_seconds(2001, 9, 9, 1, 46, 40));
    sizes[entry.shown] = entry.size;
    options.insert(options.end(), {"--long-name", std::string(entry.source_name) + "=" + entry.name});
  }
  // The directory's own report, each of those entries under its long name.
  std::vector<std::string> lines = entry_lines(direct().out);
  ASSERT_EQ(lines.size(), 313u);
  std::size_t replaced = 0;
  for (std::string& line : lines) {
    for (const auto& entry : entries) {
      const std::string name_field = (entry.source_name + std::string(12, ' ')).substr(0, 12);
      if (line.compare(2, 12, name_field) == 0 && line[14] == ' ') line.replace(2, 12, entry.shown), ++replaced;
    }
  }
  ASSERT_EQ(replaced, 3u);
  const std::string expected = report_of(lines, total_of(lines));
  SearchTuning one_at_a_time{0, 0, ReadingWay::from_start};
  one_at_a_time.waiting_helpers = 0;
  for (const char* latency : {"0", "0.3ms"}) {
    std::vector<std::string> mount_options = {"--latency", latency};
    mount_options.insert(mount_options.end(), options.begin(), options.end());
    const auto slow = mount(mount_options);
    if (!slow->mounted()) return;
    for (int cpus : CPU_COUNTS) {
      const RunResult result = through_mount(cpus);
      EXPECT_EQ(result.status, 0) << latency << ", " << cpus << " CPUs";
      EXPECT_EQ(result.err, "") << latency << ", " << cpus << " CPUs";
      EXPECT_EQ(result.out, expected) << latency << ", " << cpus << " CPUs";
    }
    const std::string one_name = searched(root / "mnt/d/*", one_at_a_time);
    EXPECT_NE(one_name.find("\nbbbbbbb~.txt 20 42 "), std::string::npos) << one_name;
    for (int helpers : {0, 1, 5, HELPERS_MAX}) {
      EXPECT_EQ(searched(root / "mnt/d/*", SearchTuning{helpers, 0, ReadingWay::from_start}), one_name)
          << latency << ", " << helpers << " helpers";
    }
  }
  std::vector<std::string> failed = lines;
  for (std::string& line : failed) {
    if (line.compare(2, 12, "bbbbbbb~.txt") == 0)
      line = "  bbbbbbb~.txt          0    00:00 am   00/00/80   File         N   N   N   Y\n";
  }
  std::vector<std::string> mount_options = {"--latency", "50us", "--fail-getattr", entries[1].name + "=EIO"};
  mount_options.insert(mount_options.end(), options.begin(), options.end());
  const auto slow = mount(mount_options);
  if (!slow->mounted()) return;
  for (int cpus : CPU_COUNTS) {
    const RunResult result = through_mount(cpus);
    EXPECT_EQ(result.status, 2) << cpus << " CPUs";
    EXPECT_EQ(result.err, "filvane: the entry '" + entries[1].name + "' could not be looked at: Input/output error\n")
        << cpus << " CPUs";
    EXPECT_EQ(result.out, report_of(failed, total_of(lines) - 42)) << cpus << " CPUs";
  }
}

}  // namespace
