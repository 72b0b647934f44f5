// SPDX-License-Identifier: MIT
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

#include "host/posix/system/usable_cpus.h"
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

// Only the calls injected into stop (--seccomp-bpf): a describe stopped for
// the tracer sleeps, and on a busy machine long enough that the search would
// take it for a slow file system and read another way.
RunResult run_injected(const std::string& injection, const std::vector<std::string>& args,
                       RunOptions options = RunOptions()) {
  // The calls named: "CALL:..." and each " -e inject=CALL:..." after it.
  std::string calls;
  for (std::size_t at = 0; at != std::string::npos;) {
    calls += (calls.empty() ? "" : ",") + injection.substr(at, injection.find(':', at) - at);
    at = injection.find("inject=", at);
    if (at != std::string::npos) at += 7;
  }
  options.tracer = "strace -f -qq --seccomp-bpf -o /dev/null -e trace=" + calls + " -e inject=" + injection;
  return run_filvane(args, options);
}

// The number of the first stat call whose name starts with `name`, counted
// as strace's `when=` counts them, in a run on one CPU (no helper threads):
// the loader and the C library make such calls too, more or fewer by build
// and version.
int stat_call_naming(const std::string& name, const std::vector<std::string>& args, const std::string& trace) {
  RunOptions traced;
  traced.cpus = 1;
  traced.tracer = "strace -f -qq -e trace=" + STAT_CALL + " -o " + trace;
  if (run_filvane(args, traced).status != 0) return 0;
  std::ifstream calls(trace);
  int index = 0;
  for (std::string line; std::getline(calls, line);) {
    if (line.find(STAT_CALL + "(") == std::string::npos) continue;
    ++index;
    if (line.find(", \"" + name) != std::string::npos) return index;
  }
  return 0;
}

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  }
  TempDir root;
};

// A name without wildcards is looked up without reading its directory, which
// here fails at its first read: found or not, it does not matter. Only when
// its stat is refused is the directory read for it, and then that read's
// failure is told.
TEST_F(FailureTest, ANameWithoutWildcardsIsReadForOnlyWhenItsStatIsRefused) {
  const std::string dir = make_files(root, "d", 300);
  const std::string named = dir + "/file_1.txt";
  const int call = stat_call_naming("file_1.txt", {named}, root / "stat-calls");
  ASSERT_GT(call, 0);
  const std::string unreadable = "getdents64:error=EIO:when=1";
  const std::string refused =
      unreadable + " -e inject=" + STAT_CALL + ":error=EACCES:when=" + std::to_string(call) + "+";
  const struct {
    std::string injection;
    std::string name;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {unreadable, named, 0,
       HEAD + "  file_1.txt           20    00:00 am   01/01/99   File         N   N   N   Y\n" + RULE +
           total_line("      20"),
       ""},
      {unreadable, dir + "/missing.txt", 1, SYNTAX_MESSAGE, ""},
      {refused, named, 2, SYNTAX_MESSAGE,
       "filvane: the directory '" + dir + "' could not be read to its end: Input/output error\n"},
  };
  for (const auto& c : cases) {
    RunOptions one_cpu;
    one_cpu.cpus = 1;
    const RunResult result = run_injected(c.injection, {c.name}, one_cpu);
    EXPECT_EQ(result.status, c.status) << c.injection << ", " << c.name;
    EXPECT_EQ(result.out, c.out) << c.injection << ", " << c.name;
    EXPECT_EQ(result.err, c.err) << c.injection << ", " << c.name;
  }
}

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

// Entries that cannot be looked at in a directory that may be searched are
// listed with zeros, and the first of them and their number are told, with
// status 2, a refused permission too. Every stat call from that of the
// first entry on fails.
TEST_F(FailureTest, EntriesThatCannotBeLookedAtAreTold) {
  const std::string dir = make_files(root, "d", 3);
  const int first = stat_call_naming("file_", {dir + "/*.txt"}, root / "stat-calls");
  ASSERT_GT(first, 0);
  const struct {
    const char* error;
    int status;
    const char* reason;
  } cases[] = {
      {"EIO", 2, "Input/output error"},
      {"ENOMEM", 2, "Cannot allocate memory"},
      {"EPERM", 2, "Operation not permitted"},
      {"EACCES", 2, "Permission denied"},
  };
  for (const auto& c : cases) {
    RunOptions one_cpu;
    one_cpu.cpus = 1;
    const RunResult result = run_injected(STAT_CALL + ":error=" + c.error + ":when=" + std::to_string(first) + "+",
                                          {dir + "/*.txt"}, one_cpu);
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

// A link is described as itself only when its target is missing, loops or
// may not be looked at; any other failure of the target (a damaged inode's
// "Bad message", an I/O error) leaves the entry undescribed, and is told.
// The error is injected into the stat call that follows the link.
TEST_F(FailureTest, OnlyAMissingLoopingOrRefusedTargetGetsTheLinkDescribedItself) {
  const std::string dir = root / "d";
  mkdir(dir.c_str(), 0755);
  write_file(dir + "/target", "four");
  ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
  set_mtime(dir + "/link", utc_seconds(1999, 12, 31, 23, 59, 0), true);
  const std::vector<std::string> args = {dir + "/l*"};
  const int call = stat_call_naming("link", args, root / "stat-calls");
  ASSERT_GT(call, 0);
  const std::string itself = "  link                  6    11:59 pm   12/31/99   File         N   N   N   N\n";
  const std::string undescribed = "  link                  0    00:00 am   00/00/80   File         N   N   N   N\n";
  const struct {
    const char* error;
    const std::string& line;
    int status;
    const char* told;
  } cases[] = {
      {"ENOENT", itself, 0, ""},
      {"ENOTDIR", itself, 0, ""},
      {"ELOOP", itself, 0, ""},
      {"EACCES", itself, 0, ""},
      {"EBADMSG", undescribed, 2, "filvane: the entry 'link' could not be looked at: Bad message\n"},
      {"EIO", undescribed, 2, "filvane: the entry 'link' could not be looked at: Input/output error\n"},
      {"EPERM", undescribed, 2, "filvane: the entry 'link' could not be looked at: Operation not permitted\n"},
  };
  for (const auto& c : cases) {
    RunOptions one_cpu;
    one_cpu.cpus = 1;
    const RunResult result =
        run_injected(STAT_CALL + ":error=" + c.error + ":when=" + std::to_string(call), args, one_cpu);
    EXPECT_EQ(result.status, c.status) << c.error;
    EXPECT_EQ(result.out, HEAD + c.line + RULE + total_line(c.status == 0 ? "       6" : "       0")) << c.error;
    EXPECT_EQ(result.err, c.told) << c.error;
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
    GTEST_SKIP()
        << "the 6-CPU pass read from start to end: the program reads by ranges only with 6 CPUs or more "
           "(FindPosixThreads.ManySearchesWithHelpersNeverHang gives up range reading part-way on any machine)";
  }
}

// An error that the file system reports only when standard output is
// closed is told as a failed write.
TEST_F(FailureTest, AFailureToCloseTheReportIsTold) {
  const std::string dir = make_files(root, "d", 3);
  // Which close is that of descriptor 1: the count differs with the C library.
  RunOptions traced;
  traced.tracer = "strace -f -qq --seccomp-bpf -e trace=close -o " + root / "closes";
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
  const RunResult result = run_injected("close:error=EIO:when=" + std::to_string(of_stdout), {dir + "/*"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "filvane: the report could not be written: Input/output error\n");
}

// A pipe that its reader made non-blocking takes, once full, only what the
// reader has taken out: read in small pieces, it makes every write partial.
TEST(Hostile, ANonBlockingPipeIsWaitedFor) {
  TempDir root;
  const std::string dir = make_files(root, "d", 3000);  // a report of over 200 KiB, past what a pipe holds
  const RunResult blocking = run_filvane({dir + "/*"});
  ASSERT_EQ(split_lines(blocking.out).size(), 3000u + 10u);
  for (std::size_t read_bytes : {0, 4096}) {
    RunOptions options;
    options.nonblocking_stdout = true;
    options.slow_read_bytes = read_bytes;
    const RunResult result = run_filvane({dir + "/*"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == blocking.out)
        << "read " << read_bytes << " bytes at a time: " << split_lines(result.out).size() << " lines";
  }
}

// One write of the report that goes wrong, the writes around it right: an
// interrupted one is made again, a short one is followed by the rest, and
// one that takes nothing is a failure, told (to go on would never end).
TEST_F(FailureTest, OneWriteGoneWrongAmongGoodOnes) {
  const std::string dir = make_files(root, "d", 3000);  // four blocks of report
  RunOptions one_cpu;
  one_cpu.cpus = 1;
  RunOptions traced = one_cpu;
  // The writes alone stop, as in run_injected: the entries are read one at
  // a time, as on one CPU they are on a local disk.
  traced.tracer = "strace -f -qq --seccomp-bpf -e trace=write -o " + root / "writes";
  const std::string whole = run_filvane({dir + "/*"}, traced).out;
  ASSERT_EQ(split_lines(whole).size(), 3000u + 10u);
  std::ifstream writes(root / "writes");
  std::size_t first_block = 0;  // what the first write took: "PID write(1, ..., N) = N"
  for (std::string line; first_block == 0 && std::getline(writes, line);) {
    if (line.find(" write(1,") != std::string::npos) first_block = std::stoul(line.substr(line.rfind("= ") + 2));
  }
  ASSERT_GT(first_block, 0u);
  ASSERT_LT(first_block, whole.size());

  // Injected, the write is not made: the second block comes out without its first 100 bytes.
  const RunResult short_count = run_injected("write:retval=100:when=2", {dir + "/*"}, one_cpu);
  EXPECT_EQ(short_count.status, 0);
  EXPECT_EQ(short_count.err, "");
  EXPECT_TRUE(short_count.out == whole.substr(0, first_block) + whole.substr(first_block + 100))
      << short_count.out.size() << " bytes";

  const RunResult interrupted = run_injected("write:error=EINTR:when=2", {dir + "/*"}, one_cpu);
  EXPECT_EQ(interrupted.status, 0);
  EXPECT_EQ(interrupted.err, "");
  EXPECT_TRUE(interrupted.out == whole);

  const RunResult nothing_taken = run_injected("write:retval=0:when=2", {dir + "/*"}, one_cpu);
  EXPECT_EQ(nothing_taken.status, 2);
  EXPECT_EQ(nothing_taken.err, "filvane: the report could not be written: Input/output error\n");
  EXPECT_LT(nothing_taken.out.size(), whole.size());
  EXPECT_TRUE(whole.compare(0, nothing_taken.out.size(), nothing_taken.out) == 0);
}

// Two failures in one run are both told, in the order they came: the read
// that ended the directory early, then the entries listed with zeros.
TEST_F(FailureTest, AFailedReadAndEntriesNotLookedAtAreBothTold) {
#ifdef FILVANE_PORTABLE_ACCESS
  GTEST_SKIP() << "fstatat, the portable access's call, is also the loader's: its n-th call cannot be aimed at";
#endif
  const std::string dir = make_files(root, "d", 3);
  RunOptions one_cpu;
  one_cpu.cpus = 1;
  const RunResult result =
      run_injected("getdents64:error=EIO:when=2 -e inject=statx:error=EIO:when=2+", {dir + "/*.txt"}, one_cpu);
  EXPECT_EQ(result.status, 2);
  const std::vector<std::string> lines = split_lines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0], "filvane: the directory '" + dir + "' could not be read to its end: Input/output error\n");
  EXPECT_EQ(lines[1].compare(0, 20, "filvane: the entry '"), 0) << lines[1];
  const std::string told = "' and 2 more could not be looked at: Input/output error\n";
  ASSERT_GT(lines[1].size(), told.size());
  EXPECT_EQ(lines[1].substr(lines[1].size() - told.size()), told);
}

// The first entry that could not be looked at is named as the table shows
// names: a U+202E would reorder the line.
TEST_F(FailureTest, TheEntryNotLookedAtIsNamedAsInTheTable) {
#ifdef FILVANE_PORTABLE_ACCESS
  GTEST_SKIP() << "fstatat, the portable access's call, is also the loader's: its n-th call cannot be aimed at";
#endif
  const std::string dir = root / "d";
  mkdir(dir.c_str(), 0755);
  write_file(dir + "/evil\xe2\x80\xaetxt.exe", "");
  const RunResult result = run_injected("statx:error=EIO:when=2+", {dir + "/*.exe"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "filvane: the entry 'evil?txt.exe' could not be looked at: Input/output error\n");
}

// Memory that runs out once the directory is open (a read of it failing
// with ENOMEM, as the kernel's does when it cannot take the memory for it)
// is told as out of memory, as anywhere else, never as a directory that
// could not be read to its end: at the first read and at a later one, on
// one CPU and on all of them.
TEST_F(FailureTest, MemoryThatRunsOutOnceTheDirectoryIsOpenIsToldAsSuch) {
  const std::string dir = make_files(root, "d", 3000);
  for (int cpus : {1, 0}) {
    for (const char* when : {"1", "2"}) {
      RunOptions options;
      options.cpus = cpus;
      const RunResult result = run_injected(std::string("getdents64:error=ENOMEM:when=") + when, {dir + "/*"}, options);
      EXPECT_EQ(result.status, 2) << cpus << " CPUs, read " << when;
      EXPECT_EQ(result.err, "filvane: out of memory\n") << cpus << " CPUs, read " << when;
      if (cpus == 1 && std::string(when) == "1") {
        EXPECT_EQ(result.out, SYNTAX_MESSAGE);
      }
    }
  }
}

// The pattern is compiled once, with all the memory matching will need: a
// pattern whose compiled form does not fit in the memory there is is told as
// out of memory, never taken for one that matches nothing (the syntax
// message). Of 4000 distinct characters between stars, it matches no name
// here either way; compiled, it takes about 2 MiB.
TEST(Hostile, NoMemoryToCompileThePatternIsToldNotTakenForNoMatch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized program reserves memory of its own far beyond this limit";
#endif
  TempDir root;
  const std::string dir = make_files(root, "d", 3);
  std::string pattern = "*";
  for (char32_t c = 0x4E00; c < 0x4E00 + 4000; ++c) {  // each three bytes in UTF-8
    pattern += static_cast<char>(0xE0 | (c >> 12));
    pattern += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    pattern += static_cast<char>(0x80 | (c & 0x3F));
  }
  pattern += "*";
  const RunResult unlimited = run_filvane({dir + "/" + pattern});
  EXPECT_EQ(unlimited.status, 1);
  EXPECT_EQ(unlimited.out, SYNTAX_MESSAGE);
  EXPECT_EQ(unlimited.err, "");
  for (int cpus : {1, 0}) {
    RunOptions limited;
    limited.data_kib = 1024;
    limited.cpus = cpus;
    // The limit leaves room for the listing itself.
    ASSERT_EQ(run_filvane({dir + "/*"}, limited).status, 0) << cpus << " CPUs";
    const RunResult short_of_memory = run_filvane({dir + "/" + pattern}, limited);
    EXPECT_EQ(short_of_memory.status, 2) << cpus << " CPUs";
    EXPECT_EQ(short_of_memory.err, "filvane: out of memory\n") << cpus << " CPUs";
  }
}

// A name part longer than matching keeps is the file specification's fault:
// told as such, with the syntax message, never taken for no match.
TEST(Hostile, APatternTooLongToMatchIsTold) {
  TempDir root;
  const std::string dir = make_files(root, "d", 3);
  for (const std::string& pattern : {std::string(5000, 'a') + "*", "*" + std::string(4096, '?')}) {
    const RunResult result = run_filvane({dir + "/" + pattern});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, SYNTAX_MESSAGE);
    EXPECT_EQ(result.err, "filvane: the file specification '" + dir + "/" + pattern +
                              "' could not be searched: File name too long\n");
  }
  // At the limit it is matched.
  const RunResult matched = run_filvane({dir + "/*" + std::string(4094, '*') + "?"});
  EXPECT_EQ(matched.status, 0);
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
