// SPDX-License-Identifier: MIT
// The filvane command run as a user runs it, on a fixture directory that the
// test builds with its times, sizes and permissions set explicitly.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/tuning.h"
#include "tests/report_text.h"
#include "tests/posix/test_support.h"

namespace {

using namespace report_text;

void make_socket(const std::string& path) {
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
}

// root/list holds one entry of each sort that the report has to get right.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string list = root / "list";
    ASSERT_EQ(mkdir(list.c_str(), 0755), 0);
    auto at = [&](const std::string& name) { return list + "/" + name; };
    write_file(at("plain.txt"), "hello");
    set_mtime(at("plain.txt"), utc_seconds(1992, 5, 20, 9, 41, 6));
    write_file(at("readonly.txt"), "ro");
    set_mtime(at("readonly.txt"), utc_seconds(1991, 4, 9, 5, 0, 0));
    chmod(at("readonly.txt").c_str(), 0444);
    write_file(at(".hidden"), "");
    set_mtime(at(".hidden"), utc_seconds(1992, 3, 14, 13, 45, 22));
    mkdir(at("tools").c_str(), 0755);
    set_mtime(at("tools"), utc_seconds(1992, 6, 2, 12, 30, 0));
    mkfifo(at("fifo").c_str(), 0644);
    set_mtime(at("fifo"), utc_seconds(2000, 1, 1, 0, 5, 0));
    make_socket(at("sock"));
    set_mtime(at("sock"), utc_seconds(2025, 7, 4, 18, 0, 0));
    for (const char* name : {"big3.dat", "big5.dat"}) {
      write_file(at(name), "");
      set_size(at(name), (name[3] == '3' ? 3ull : 5ull) << 30);
      set_mtime(at(name), utc_seconds(1992, 11, 30, 23, 59, 58));
    }
    ASSERT_EQ(symlink("plain.txt", at("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
    set_mtime(at("dangling"), utc_seconds(1999, 12, 31, 23, 59, 0), true);
    write_file(at("verylongfilename.txt"), "");
    set_mtime(at("verylongfilename.txt"), utc_seconds(1980, 1, 1, 0, 0, 0));
    mkdir(at("a_long_directory_name").c_str(), 0755);
    set_mtime(at("a_long_directory_name"), utc_seconds(1970, 1, 1, 12, 0, 0));
    write_file(at("future.txt"), "");
    set_mtime(at("future.txt"), utc_seconds(2200, 1, 1, 0, 0, 0));
    const std::string awkward[] = {"new\nline", "esc\x1b[31m", "bad\xff\xfe.txt",
                                   "c1\xc2\x9b"
                                   "x",
                                   "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"};
    for (const std::string& name : awkward) {
      write_file(at(name), "");
      set_mtime(at(name), utc_seconds(1993, 1, 1, 10, 0, 0));
    }
    set_mtime(list, utc_seconds(1995, 1, 1, 0, 0, 0));
    set_mtime(root.path(), utc_seconds(1990, 2, 3, 4, 5, 6));
  }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions options;
    options.directory = root.path();
    return run_filvane(args, options);
  }

  TempDir root;
};

const std::vector<std::string> FIXTURE_LINES = {
    "  .                     0    00:00 am   01/01/95   Directory    N   N   N   N\n",
    "  ..                    0    04:05 am   02/03/90   Directory    N   N   N   N\n",
    "  plain.txt             5    09:41 am   05/20/92   File         N   N   N   Y\n",
    "  readonly.txt          2    05:00 am   04/09/91   File         Y   N   N   Y\n",
    "  .hidden               0    01:45 pm   03/14/92   File         N   Y   N   Y\n",
    "  tools                 0    00:30 pm   06/02/92   Directory    N   N   N   N\n",
    "  fifo                  0    00:05 am   01/01/100   File         N   N   Y   N\n",
    "  sock                  0    06:00 pm   07/04/125   File         N   N   Y   N\n",
    "  big3.dat       3221225472    11:59 pm   11/30/92   File         N   N   N   Y\n",
    "  big5.dat       5368709120    11:59 pm   11/30/92   File         N   N   N   Y\n",
    "  link.txt              5    09:41 am   05/20/92   File         N   N   N   Y\n",
    "  dangling              7    11:59 pm   12/31/99   File         N   N   N   N\n",
    "  verylon~.txt          0    00:00 am   01/01/80   File         N   N   N   Y\n",
    "  a_long_dire~          0    00:00 am   01/01/80   Directory    N   N   N   N\n",
    "  future.txt            0    11:59 pm   12/31/207   File         N   N   N   Y\n",
    "  new?line              0    10:00 am   01/01/93   File         N   N   N   Y\n",
    "  esc?[31m              0    10:00 am   01/01/93   File         N   N   N   Y\n",
    "  bad??.txt             0    10:00 am   01/01/93   File         N   N   N   Y\n",
    "  c1?x                  0    10:00 am   01/01/93   File         N   N   N   Y\n",
    "  \xe6\x97\xa5\xe6\x9c\xac~.txt             0    10:00 am   01/01/93   File         N   N   N   Y\n",
};
const std::string FIXTURE_TOTAL = total_line("8589934611");

// The report's fixed lines exactly, and its entry lines exactly, in whatever
// order the directory yields them.
void expect_fixture_report(const std::string& report) {
  ASSERT_EQ(report.compare(0, HEAD.size(), HEAD), 0) << report;
  const std::string tail = RULE + FIXTURE_TOTAL;
  ASSERT_GE(report.size(), HEAD.size() + tail.size());
  ASSERT_EQ(report.substr(report.size() - tail.size()), tail) << report;
  std::vector<std::string> lines = split_lines(report.substr(HEAD.size(), report.size() - HEAD.size() - tail.size()));
  std::vector<std::string> expected = FIXTURE_LINES;
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST_F(ProgramTest, ListsEveryKindOfEntryByteForByte) {
  const RunResult result = run({"list/*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  expect_fixture_report(result.out);
}

TEST_F(ProgramTest, ARedirectedReportIsComplete) {
  RunOptions options;
  options.directory = root.path();
  TempDir elsewhere;  // a file in root would change the time of ".."
  options.stdout_path = elsewhere / "report.txt";
  const RunResult result = run_filvane({"list/*.*"}, options);
  EXPECT_EQ(result.status, 0);
  std::ifstream file(options.stdout_path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  expect_fixture_report(contents.str());
}

TEST_F(ProgramTest, ASingleFileGivesOneLineAndItsSizeAsTheTotal) {
  const RunResult result = run({"list/big5.dat", "ignored", "*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, HEAD + FIXTURE_LINES[9] + RULE + total_line("5368709120"));
  EXPECT_EQ(result.err,
            "filvane: only the first of 3 arguments, 'list/big5.dat', was listed: a pattern is quoted to "
            "keep the shell from expanding it\n");
}

// The syntax message and status 1 whenever nothing is listed; a line on
// standard error, after the message, when the directory could not be read.
TEST_F(ProgramTest, NothingToListGivesTheSyntaxMessage) {
  const struct {
    std::vector<std::string> args;
    const char* error_line;
  } cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", "list/*"},
       "filvane: only the first of 2 arguments, '', was listed: a pattern is quoted to keep the shell "
       "from expanding it\n"},
      {{"list/*.none"}, ""},
      {{"list/"}, ""},
      {{"missing"}, ""},
      {{"list/missing"}, ""},
      // No options: these are file specifications that match nothing here.
      {{"--help"}, ""},
      {{"--version"}, ""},
      {{"-h"}, ""},
      {{"missing/*"}, "filvane: the directory 'missing' could not be read: No such file or directory\n"},
      {{"missing/x"}, "filvane: the directory 'missing' could not be read: No such file or directory\n"},
      {{"list/plain.txt/*"}, "filvane: the directory 'list/plain.txt' could not be read: Not a directory\n"},
      {{"list/plain.txt/x"}, "filvane: the directory 'list/plain.txt' could not be read: Not a directory\n"},
      // Shown as names in the table are: the U+202E would reorder the line.
      {{"no\xe2\x80\xaesuch/dir/*"},
       "filvane: the directory 'no?such/dir' could not be read: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.empty() ? "no argument" : "'" + c.args[0] + "'";
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << what;
    EXPECT_EQ(result.out, SYNTAX_MESSAGE) << what;
    EXPECT_EQ(result.err, c.error_line) << what;
  }
}

// A pattern left unquoted reaches the program as the names the shell found
// for it: the first is listed, as always, and a line says what became of
// the rest, whatever the report and its status.
TEST_F(ProgramTest, FurtherArgumentsAreToldNotListed) {
  const std::string told = "', was listed: a pattern is quoted to keep the shell from expanding it\n";
  const std::string not_read = "filvane: the directory 'missing' could not be read: No such file or directory\n";
  const struct {
    std::vector<std::string> args;
    bool terminal;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"list/plain.txt", "list/readonly.txt", "list/tools"},
       false,
       0,
       HEAD + FIXTURE_LINES[2] + RULE + total_line("       5"),
       "filvane: only the first of 3 arguments, 'list/plain.txt" + told},
      {{"list/*.none", "list/plain.txt"},
       false,
       1,
       SYNTAX_MESSAGE,
       "filvane: only the first of 2 arguments, 'list/*.none" + told},
      {{"missing/*", "x"},
       false,
       1,
       SYNTAX_MESSAGE,
       not_read + "filvane: only the first of 2 arguments, 'missing/*" + told},
      // On a terminal the first error line leaves the syntax message's last line.
      {{"list/*.none", "x"},
       true,
       1,
       SYNTAX_MESSAGE + "\nfilvane: only the first of 2 arguments, 'list/*.none" + told,
       ""},
      {{"missing/*", "x"},
       true,
       1,
       SYNTAX_MESSAGE + "\n" + not_read + "filvane: only the first of 2 arguments, 'missing/*" + told,
       ""},
      // Cleaned as every text on the error stream is.
      {{"list/new\nline", "x"},
       false,
       0,
       HEAD + FIXTURE_LINES[15] + RULE + total_line("       0"),
       "filvane: only the first of 2 arguments, 'list/new?line" + told},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.directory = root.path();
    options.terminal = c.terminal;
    const RunResult result = run_filvane(c.args, options);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
}

// The way the README tells scripts to read an entry line, whatever moves
// its fields: the flags are the last four words, the kind the fifth from
// last, the date the sixth, the time the eighth and seventh, the size the
// ninth; the name fills the 12 display columns after the two leading
// blanks, and the size is the first word after them. Only where no field
// widens (a date before 2000, a size of up to eight digits) do the nominal
// columns hold.
TEST(Program, EveryEntryLineReadsByTheRuleForScripts) {
  TempDir dir;
  const std::int64_t new_year_2000 = utc_seconds(2000, 1, 1, 0, 5, 0);
  const struct {
    const char* name;  // on disk
    std::uint64_t size;
    std::int64_t mtime;
    const char* shown;  // the name field, its padding included
    const char* date;
    bool nominal;  // the kind stands in column 52
  } files[] = {
      {"old.txt", 5, utc_seconds(1999, 6, 1, 9, 41, 6), "old.txt     ", "06/01/99", true},
      {"new.txt", 5, new_year_2000, "new.txt     ", "01/01/100", false},
      {"big.bin", 123456789, utc_seconds(1999, 6, 1, 9, 41, 6), "big.bin     ", "06/01/99", false},
      {"bigger.bin", 123456789, new_year_2000, "bigger.bin  ", "01/01/100", false},
      {"a b  c", 0, utc_seconds(1992, 5, 20, 9, 41, 6), "a b  c      ", "05/20/92", true},
      {"entry_name_utf8.cc", 7, new_year_2000, "entry_na~.cc", "01/01/100", false},
      {"entry_name_codepage.cc", 8, new_year_2000, "entry_na~.cc", "01/01/100", false},
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", 0, new_year_2000, "\xe6\x97\xa5\xe6\x9c\xac.txt    ", "01/01/100", false},
  };
  for (const auto& f : files) {
    write_file(dir / f.name, "");
    set_size(dir / f.name, f.size);
    set_mtime(dir / f.name, f.mtime);
  }
  RunOptions options;
  options.directory = dir.path();
  const RunResult result = run_filvane({"*.*"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = split_lines(result.out);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string size = std::to_string(f.size);
    const std::string line_start = std::string("  ") + f.shown + "   ";
    // The collided names are told apart by their sizes here.
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.compare(0, line_start.size(), line_start) == 0 && l.find(" " + size + " ") != std::string::npos;
    });
    ASSERT_NE(line, lines.end()) << result.out;
    std::vector<std::string> words;  // of the whole line: a name may hold blanks
    std::istringstream split(*line);
    for (std::string word; split >> word;) words.push_back(word);
    ASSERT_GE(words.size(), 10u) << *line;
    const std::size_t n = words.size();
    std::string after_name;
    std::istringstream(line->substr(line_start.size())) >> after_name;
    EXPECT_EQ(after_name, size) << "the size is the first word after the name";
    EXPECT_EQ(words[n - 9], size);
    EXPECT_EQ(words[n - 8] + " " + words[n - 7], f.mtime == new_year_2000 ? "00:05 am" : "09:41 am");
    EXPECT_EQ(words[n - 6], f.date);
    EXPECT_EQ(words[n - 5], "File");
    EXPECT_EQ(words[n - 4] + words[n - 3] + words[n - 2] + words[n - 1], "NNNY");
    const std::size_t kind_column = line->find(" File ") + 2;   // in bytes, counted from 1
    const std::size_t extra_bytes = std::strlen(f.shown) - 12;  // a wide character's bytes beyond its columns
    EXPECT_EQ(kind_column - extra_bytes == 52, f.nominal) << *line;
  }
}

// What other commands take for options is a file specification here, as
// on DOS: a file named --help is listed, and /? lists the root's names of
// one character, "." among them.
TEST_F(ProgramTest, WhatOtherCommandsTakeForOptionsIsListed) {
  write_file(root / "--help", "help");
  set_mtime(root / "--help", utc_seconds(1992, 5, 20, 9, 41, 6));
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, HEAD + "  --help                4    09:41 am   05/20/92   File         N   N   N   Y\n" + RULE +
                          total_line("       4"));
  const RunResult root_names = run({"/?"});
  EXPECT_EQ(root_names.status, 0);
  EXPECT_EQ(root_names.out.compare(0, HEAD.size(), HEAD), 0) << root_names.out;
  EXPECT_NE(root_names.out.find("\n  .                     0    "), std::string::npos) << root_names.out;
}

// On a terminal, which shows both streams as one, the line does not run on
// from the syntax message's last line, which has no line end.
TEST_F(ProgramTest, OnATerminalTheErrorLineStartsALineOfItsOwn) {
  RunOptions options;
  options.directory = root.path();
  options.terminal = true;
  const RunResult result = run_filvane({"missing/*"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            SYNTAX_MESSAGE + "\nfilvane: the directory 'missing' could not be read: No such file or directory\n");
}

// Only where both streams are terminals does the error line start with a
// line end of its own: anywhere else its stream holds it alone, as it was
// written (a terminal in raw mode passes the bytes as they are).
TEST_F(ProgramTest, TheErrorLineStartsALineOfItsOwnOnlyWhereBothStreamsAreTerminals) {
  const std::string line = "filvane: the directory 'missing' could not be read: No such file or directory\n";
  enum class Report { to_file, to_pipe, to_terminal };
  const struct {
    const char* what;
    Report report;
    bool error_terminal;
    std::string error;
  } cases[] = {
      {"report to a file, errors to a terminal", Report::to_file, true, line},
      {"report to a pipe, errors to a terminal", Report::to_pipe, true, line},
      {"report to a terminal, errors to a pipe", Report::to_terminal, false, line},
      {"report to a file, errors to a pipe", Report::to_file, false, line},
      {"report and errors to terminals of their own", Report::to_terminal, true, "\n" + line},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.directory = root.path();
    options.error_terminal = c.error_terminal;
    options.error_pipe = !c.error_terminal;
    options.terminal = c.report == Report::to_terminal;
    TempDir elsewhere;
    if (c.report == Report::to_file) options.stdout_path = elsewhere / "report.txt";
    RunResult result = run_filvane({"missing/*"}, options);
    if (c.report == Report::to_file) {
      std::ifstream file(options.stdout_path, std::ios::binary);
      std::stringstream contents;
      contents << file.rdbuf();
      result.out = contents.str();
    }
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out, SYNTAX_MESSAGE) << c.what;
    EXPECT_EQ(result.err, c.error) << c.what;
  }
}

// A copy of the program in `dir` (a fixture folder of mode 0755), which the
// user nobody can reach even where the build lies in a folder only its owner
// may enter; "" when nobody still cannot run it, with the reason in *why_not.
std::string program_nobody_can_run(const std::string& dir, std::string* why_not) {
  const std::string program = copy_of_program(dir);
  *why_not = as_unprivileged_user(
      [&] { return access(program.c_str(), X_OK) == 0 ? "" : program + ": " + std::strerror(errno); });
  return why_not->empty() ? program : "";
}

TEST_F(ProgramTest, ADirectoryThatMayNotBeReadIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "listing as another user needs root";
  const std::string shut = root / "shut";
  mkdir(shut.c_str(), 0311);  // may be searched, not read
  chmod(root.path().c_str(), 0755);
  RunOptions options;
  options.directory = root.path();
  options.user = 65534;
  std::string reach;
  options.program = program_nobody_can_run(root.path(), &reach);
  if (!reach.empty()) GTEST_SKIP() << "the user nobody cannot run a copy of the program in the fixture: " << reach;
  const RunResult result = run_filvane({"shut/*"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, SYNTAX_MESSAGE);
  EXPECT_EQ(result.err, "filvane: the directory 'shut' could not be read: Permission denied\n");
}

// In a directory that may be read but not searched every entry is refused:
// each is listed with zeros, nothing is told and the status is 0, however it
// is read (one name at a time, with helpers, by ranges of an indexed
// directory's hashes), and for a name without wildcards too.
TEST_F(ProgramTest, ADirectoryThatMayBeReadButNotSearchedListsZerosUntold) {
  if (geteuid() != 0) GTEST_SKIP() << "listing as another user needs root";
  const std::string shut = root / "shut";
  mkdir(shut.c_str(), 0755);
  constexpr int FILES = 3000;  // enough for an ext4 directory to be indexed, and read by ranges
  for (int i = 0; i < FILES; ++i) write_file(shut + "/file_" + std::to_string(i), "x");
  chmod(shut.c_str(), 0644);  // may be read, not searched
  chmod(root.path().c_str(), 0755);
  const std::string zeros = " 0    00:00 am   00/00/80   File         N   N   N   Y\n";
  const std::string one = "  file_7               " + zeros;
  std::string reach;
  const std::string program = program_nobody_can_run(root.path(), &reach);
  if (!reach.empty()) GTEST_SKIP() << "the user nobody cannot run a copy of the program in the fixture: " << reach;
  for (int cpus : {1, 2, 0}) {
    RunOptions options;
    options.directory = root.path();
    options.user = 65534;
    options.program = program;
    options.cpus = cpus;
    const RunResult all = run_filvane({"shut/file_*"}, options);
    EXPECT_EQ(all.status, 0) << cpus << " CPUs";
    EXPECT_EQ(all.err, "") << cpus << " CPUs";
    const std::vector<std::string> lines = split_lines(all.out);
    ASSERT_EQ(lines.size(), 5u + FILES + 3u) << cpus << " CPUs";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.size() > zeros.size() &&
                                     line.compare(line.size() - zeros.size(), zeros.size(), zeros) == 0;
                            }),
              FILES)
        << cpus << " CPUs";
    const RunResult named = run_filvane({"shut/file_7"}, options);
    EXPECT_EQ(named.status, 0) << cpus << " CPUs";
    EXPECT_EQ(named.err, "") << cpus << " CPUs";
    EXPECT_EQ(named.out, HEAD + one + RULE + total_line("       0")) << cpus << " CPUs";
  }
}

TEST_F(ProgramTest, LostOutputIsReportedWithStatusTwo) {
  for (const char* spec : {"list/*", "list/*.none"}) {
    RunOptions options;
    options.directory = root.path();
    options.stdout_path = "/dev/full";
    const RunResult result = run_filvane({spec}, options);
    EXPECT_EQ(result.status, 2) << spec;
    EXPECT_EQ(result.err, "filvane: the report could not be written: No space left on device\n") << spec;
  }
}

// A directory of `count` files with varied sizes and times.
void fill_directory(const std::string& dir, int count) {
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    const std::string name = dir + "/file_" + std::to_string(i) + (i % 3 ? ".txt" : "_with_a_long_name.dat");
    write_file(name, std::string(static_cast<std::size_t>(i % 97), 'x'));
    set_mtime(name, utc_seconds(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0));
  }
}

TEST(Program, TheReportIsTheSameOnOneCpuAndOnMany) {
  TempDir root;
  fill_directory(root / "many", 3000);
  RunOptions one_cpu;
  one_cpu.cpus = 1;
  const RunResult alone = run_filvane({root / "many/*"}, one_cpu);
  const RunResult helped = run_filvane({root / "many/*"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(split_lines(alone.out).size(), 3000u + 10u);
  EXPECT_EQ(helped.out, alone.out);
  EXPECT_EQ(helped.status, 0);
}

// Counts the system calls of a listing under strace, call by call: listing
// 500 more entries costs 500 more stat calls, one each, and not one other
// call (both directories are read in one getdents64, both reports go out in
// one write), whether helper threads describe the entries or not. Traced,
// every stat is stopped, which the listing may take for a wait or not, and
// start helpers beyond the CPUs for in one run and not the next: the calls a
// thread makes for itself as it starts, waits and ends are counted apart,
// and compared between listings that started as many threads. Waiting
// (futex, sched_yield) is left out: how often the threads wait for each
// other depends on what else the machine runs. A describe timed closely
// costs two getrusage calls; however long the stats take, no thread times
// more in a row than its first SAMPLED_FIRST describes and a group judged
// after them.
struct TracedCalls {
  std::map<std::string, long> listing;  // the listing's own; stat calls under the one name "stat"
  std::map<std::string, long> threads;  // the calls threads make for themselves, but the timings
  int most_timed_in_a_row = 0;          // describes one thread timed closely, one after another
};

// The calls of a thread's start and end (its stack, its signal mask, and the
// C library's set-up for threads as the first one starts), however many
// entries it describes.
bool a_threads_own(const std::string& call) {
  for (const char* own : {"clone", "clone3", "exit", "mmap", "munmap", "mprotect", "madvise", "rseq", "set_robust_list",
                          "unshare", "rt_sigprocmask", "rt_sigaction", "brk"}) {
    if (call == own) return true;
  }
  return false;
}

// In one thread's describes and timings, "S" a stat and "T" a getrusage:
// the most describes timed closely ("TST") one after another.
int most_timed_in_a_row(const std::string& calls) {
  int most = 0;
  int run = 0;
  for (std::size_t i = 0; i < calls.size();) {
    if (calls.compare(i, 3, "TST") == 0) {
      most = std::max(most, ++run);
      i += 3;
      continue;
    }
    if (calls[i++] == 'S') run = 0;
  }
  return most;
}

TracedCalls traced_calls(const std::string& trace_path) {
  TracedCalls traced;
  std::map<std::string, std::string> timed_by_thread;
  std::ifstream trace(trace_path);
  for (std::string line; std::getline(trace, line);) {
    // "1234 name(arguments ..." with -f; a call resumed after another
    // thread's was counted where it started.
    const std::size_t name_at = line.find_first_not_of("0123456789 ");
    const std::size_t name_end = line.find('(', name_at);
    if (name_at == std::string::npos || name_end == std::string::npos) continue;
    std::string name = line.substr(name_at, name_end - name_at);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
    if (name == "futex" || name == "sched_yield") continue;
    for (const char* stat_call : {"statx", "stat", "lstat", "fstatat", "newfstatat", "fstatat64"}) {
      if (name == stat_call) name = "stat";
    }
    if (name == "stat" || name == "getrusage") timed_by_thread[line.substr(0, name_at)] += name == "stat" ? 'S' : 'T';
    if (name != "getrusage") ++(a_threads_own(name) ? traced.threads : traced.listing)[name];
  }
  for (const auto& thread : timed_by_thread) {
    traced.most_timed_in_a_row = std::max(traced.most_timed_in_a_row, most_timed_in_a_row(thread.second));
  }
  return traced;
}

// The threads a traced listing started.
long started(const TracedCalls& calls) {
  long threads = 0;
  for (const char* call : {"clone", "clone3"}) {
    const auto found = calls.threads.find(call);
    if (found != calls.threads.end()) threads += found->second;
  }
  return threads;
}

TEST(Program, OneStatCallPerEntry) {
  std::string why_not;
  if (!can_trace(&why_not)) GTEST_SKIP() << why_not;
  TempDir root;
  // Both large enough that helper threads start, where there are CPUs for them.
  fill_directory(root / "small", 300);
  fill_directory(root / "large", 800);
  auto count = [&](const std::string& dir, int cpus) {
    RunOptions traced;
    traced.tracer = "strace -f -qq -o " + root / "trace";
    traced.cpus = cpus;
    const RunResult result = run_filvane({dir + "/*"}, traced);
    EXPECT_EQ(result.status, 0) << result.err;
    const TracedCalls calls = traced_calls(root / "trace");
    EXPECT_LE(calls.most_timed_in_a_row, static_cast<int>(SAMPLED_FIRST + SAMPLES_JUDGED))
        << dir << ", " << cpus << " CPUs";
    return calls;
  };
  for (int cpus : {1, 0}) {
    TracedCalls small = count(root / "small", cpus);
    TracedCalls large = count(root / "large", cpus);
    small.listing["stat"] += 500;
    EXPECT_EQ(large.listing, small.listing) << cpus << " CPUs";
    // The threads' own calls, once both listings started as many threads.
    for (int tries = 1; tries < 20 && started(large) != started(small); ++tries) {
      small = count(root / "small", cpus);
      large = count(root / "large", cpus);
    }
    EXPECT_EQ(started(large), started(small)) << cpus << " CPUs: never as many threads in 20 tries";
    if (started(large) == started(small)) {
      EXPECT_EQ(large.threads, small.threads) << cpus << " CPUs";
    }
  }
}

}  // namespace
