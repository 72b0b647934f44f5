// The program under injected faults (strace -e inject) and hostile
// conditions: every failure is told on standard error with status 2, or is
// the documented syntax message; nothing is lost silently.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host/posix/usable_cpus.h"
#include "tests/posix/test_support.h"
#include "tests/report_text.h"

namespace {

using namespace report_text;

// The call that describes an entry.
#ifdef FILVANE_PORTABLE_ACCESS
const std::string STAT_CALL = "newfstatat";
#else
const std::string STAT_CALL = "statx";
#endif

// `count` files in a directory of their own, each with a 20-byte size.
std::string make_files(const TempDir& root, const std::string& name, int count) {
  const std::string dir = root / name;
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    const std::string file = dir + "/file_" + std::to_string(i) + ".txt";
    write_file(file, std::string(20, 'x'));
    set_mtime(file, utc_seconds(1999, 1, 1, 0, 0, 0));
  }
  return dir;
}

RunResult run_injected(const std::string& injection, const std::vector<std::string>& args,
                       RunOptions options = RunOptions()) {
  options.tracer = "strace -f -qq -o /dev/null -e inject=" + injection;
  return run_filvane(args, options);
}

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  }
  TempDir root;
};

// A read that fails before any entry matched: the syntax message, as nothing
// was listed, but told, with status 2, wherever the match would have been.
TEST_F(FailureTest, AReadErrorBeforeTheFirstMatchIsTold) {
  const std::string dir = make_files(root, "d", 3);
  for (const char* pattern : {"/*", "/file_2*", "/nothing*"}) {
    const RunResult result = run_injected("getdents64:error=EIO:when=1", {dir + pattern});
    EXPECT_EQ(result.status, 2) << pattern;
    EXPECT_EQ(result.out, SYNTAX_MESSAGE) << pattern;
    EXPECT_EQ(result.err, "filvane: the directory '" + dir + "' could not be read to its end: Input/output error\n")
        << pattern;
  }
}

// The line about a failed read comes after the whole report, as a terminal
// shows the two streams.
TEST_F(FailureTest, TheFailureLineComesAfterTheReport) {
  const std::string dir = make_files(root, "d", 3);
  RunOptions merged;
  merged.merge_stderr = true;
  const RunResult result = run_injected("getdents64:error=EIO:when=2", {dir + "/*"}, merged);
  EXPECT_EQ(result.status, 2);
  const std::string line = "filvane: the directory '" + dir + "' could not be read to its end: Input/output error\n";
  ASSERT_GT(result.out.size(), line.size());
  EXPECT_EQ(result.out.substr(result.out.size() - line.size()), line);
  EXPECT_EQ(result.out.compare(0, HEAD.size(), HEAD), 0);
  EXPECT_NE(result.out.find(RULE + total_line("      60")), std::string::npos) << result.out;
}

// Entries that cannot be looked at are listed with zeros; unless only a
// permission was denied, the first of them and their number are told, with
// status 2. The first statx is the one that looks for a volume label.
TEST_F(FailureTest, EntriesThatCannotBeLookedAtAreToldUnlessPermissionWasDenied) {
#ifdef FILVANE_PORTABLE_ACCESS
  GTEST_SKIP() << "fstatat, the portable access's call, is also the loader's: its n-th call cannot be aimed at";
#endif
  const std::string dir = make_files(root, "d", 3);
  const struct {
    const char* error;
    int status;
    const char* reason;
  } cases[] = {
      {"EIO", 2, "Input/output error"},
      {"ENOMEM", 2, "Cannot allocate memory"},
      {"EPERM", 2, "Operation not permitted"},
      {"EACCES", 0, nullptr},
  };
  for (const auto& c : cases) {
    const RunResult result = run_injected(std::string("statx:error=") + c.error + ":when=2+", {dir + "/*.txt"});
    EXPECT_EQ(result.status, c.status) << c.error;
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_EQ(lines.size(), 5u + 3u + 3u) << c.error << "\n" << result.out;
    for (std::size_t i = 5; i < 8; ++i) {
      EXPECT_NE(lines[i].find("   0    00:00 am   00/00/80   File "), std::string::npos) << lines[i];
    }
    const std::string tail = RULE + total_line("       0");
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << c.error;
    if (c.reason == nullptr) {
      EXPECT_EQ(result.err, "") << c.error;
    } else {
      const std::string told = std::string("' and 2 more could not be looked at: ") + c.reason + "\n";
      ASSERT_GT(result.err.size(), told.size()) << c.error;
      EXPECT_EQ(result.err.substr(result.err.size() - told.size()), told) << c.error;
      EXPECT_EQ(result.err.compare(0, 20, "filvane: the entry '"), 0) << result.err;
    }
  }
}

// A report that cannot be written ends the work: far fewer entries are
// looked at than the directory holds, whether it is read from start to end
// (one CPU) or, on ext4, in ranges of its name hashes, a few ranges ahead of
// the report (six CPUs, where there are).
TEST_F(FailureTest, AFailedWriteStopsTheSearch) {
  const std::string dir = make_files(root, "d", 20000);
  for (int cpus : {1, 6}) {
    RunOptions options;
    options.stdout_path = "/dev/full";
    options.cpus = cpus;
    options.tracer = "strace -f -qq -c -e trace=" + STAT_CALL + " -o " + root / "counts";
    const RunResult result = run_filvane({dir + "/*"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "filvane: the report could not be written: No space left on device\n");
    std::ifstream counts(root / "counts");
    long calls = 0;
    for (std::string line; std::getline(counts, line);) {
      // "% time  seconds  usecs/call  calls  errors syscall": the calls before the name.
      std::vector<std::string> words;
      for (std::size_t at = 0, end; at < line.size(); at = end) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
      }
      if (words.size() >= 5 && words.back() == STAT_CALL) calls = std::stol(words[3]);
    }
    EXPECT_GT(calls, 0) << cpus << " CPUs";
    EXPECT_LT(calls, 10000) << "stat calls for 20000 entries after the first write failed, " << cpus << " CPUs";
  }
  if (usable_cpus() < 6) {
    GTEST_SKIP() << "the 6-CPU pass read from start to end: the program reads by ranges only with 6 CPUs or more "
                    "(FindPosixThreads.ManySearchesWithHelpersNeverHang gives up range reading part-way on any machine)";
  }
}

// An error that the file system reports only when standard output is
// closed is told as a failed write.
TEST_F(FailureTest, AFailureToCloseTheReportIsTold) {
  const std::string dir = make_files(root, "d", 3);
  // Which close is that of descriptor 1: the count differs with the C library.
  RunOptions traced;
  traced.tracer = "strace -f -qq -e trace=close -o " + root / "closes";
  ASSERT_EQ(run_filvane({dir + "/*"}, traced).status, 0);
  std::ifstream closes(root / "closes");
  int index = 0;
  int of_stdout = 0;
  for (std::string line; std::getline(closes, line);) {
    if (line.find("close(") == std::string::npos) continue;
    ++index;
    if (line.find("close(1)") != std::string::npos) of_stdout = index;
  }
  ASSERT_GT(of_stdout, 0) << "standard output is never closed";
  const RunResult result =
      run_injected("close:error=EIO:when=" + std::to_string(of_stdout), {dir + "/*"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "filvane: the report could not be written: Input/output error\n");
}

TEST(Hostile, ANonBlockingPipeIsWaitedFor) {
  TempDir root;
  const std::string dir = make_files(root, "d", 3000);  // a report of over 200 KiB, past what a pipe holds
  RunOptions options;
  options.nonblocking_stdout = true;
  const RunResult result = run_filvane({dir + "/*"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(split_lines(result.out).size(), 3000u + 10u);
}

TEST(Hostile, ASmallStackIsEnough) {
  TempDir root;
  const std::string dir = make_files(root, "d", 3);
  RunOptions options;
  options.stack_kib = 64;
  const RunResult listed = run_filvane({dir + "/*"}, options);
  EXPECT_EQ(listed.status, 0) << "-1: the program crashed";
  EXPECT_EQ(split_lines(listed.out).size(), 3u + 10u);
  const RunResult syntax = run_filvane({}, options);
  EXPECT_EQ(syntax.status, 1);
  EXPECT_EQ(syntax.out, SYNTAX_MESSAGE);
}

// To a terminal every line goes out when it is complete; to a pipe the
// report goes in large blocks.
TEST(Hostile, ATerminalSeesLinesAsTheyAreMade) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  TempDir root;
  const std::string dir = make_files(root, "d", 40);
  auto writes_of_report = [&](bool terminal) {
    RunOptions options;
    options.terminal = terminal;
    options.tracer = "strace -qq -e trace=write -o " + root / "writes";
    const RunResult result = run_filvane({dir + "/*"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(split_lines(result.out).size(), 40u + 10u);
    std::ifstream writes(root / "writes");
    int count = 0;
    for (std::string line; std::getline(writes, line);) count += line.compare(0, 8, "write(1,") == 0;
    return count;
  };
  EXPECT_GE(writes_of_report(true), 40);
  EXPECT_EQ(writes_of_report(false), 1);
}

}  // namespace
