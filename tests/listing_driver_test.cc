// SPDX-License-Identifier: MIT
// The whole run of the listing, driven from a search in memory into a
// captured output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/captured_output.h"
#include "tests/record_builder.h"
#include "tests/report_text.h"
#include "tests/worked_example.h"

namespace {

// A search over an in-memory list of records: find_first and find_next walk
// it, keeping their position in the record's search state as a DOS search
// does, and end with `end_result`. Results other than 18 end it as
// `failed_end` says, its directory the first `directory_length` bytes of
// the file specification.
struct FakeDirectory {
  std::vector<FindRecord> entries;
  std::uint16_t nothing_result = FIND_NO_MORE_FILES;  // find_first's result when there are no entries
  std::uint16_t end_result = FIND_NO_MORE_FILES;
  SearchEnd failed_end = SearchEnd::cut_short;
  std::size_t directory_length = 0;
  std::uint64_t undescribed_count = 0;  // told after the search, with the entry `undescribed_name`
  const char* undescribed_name = "bad\nname";
  std::string pattern_seen;
  int calls = 0;
  bool abandoned = false;
  SearchOutcome told = {};

  DirectorySearch search() { return {this, first, next, end_search, outcome}; }

 private:
  std::uint16_t deliver(std::size_t index, FindRecord& record) {
    ++calls;
    if (index >= entries.size()) return end(entries.empty() ? nothing_result : end_result);
    record = entries[index];
    std::memset(record.search_state, 0, sizeof record.search_state);
    std::memcpy(record.search_state, &index, sizeof index);
    return 0;
  }
  std::uint16_t end(std::uint16_t result) {
    told.end = result == FIND_NO_MORE_FILES ? SearchEnd::nothing_more : failed_end;
    told.reason = result == FIND_NO_MORE_FILES ? ""
                  : result == 5                ? "Input/output error"
                  : result == 2                ? "No such file or directory"
                                               : "other error";
    told.undescribed = undescribed_count;
    told.undescribed_name = undescribed_name;
    told.undescribed_reason = "Input/output error";
    return result;
  }
  static std::uint16_t first(void* context, const char* pattern, std::uint16_t mask, FindRecord& record) {
    auto* self = static_cast<FakeDirectory*>(context);
    EXPECT_EQ(mask, ATTR_ALL_MASK);
    self->pattern_seen = pattern;
    self->told = SearchOutcome{};
    self->told.directory = pattern;
    self->told.directory_length = self->directory_length;
    return self->deliver(0, record);
  }
  static std::uint16_t next(void* context, FindRecord& record) {
    std::size_t index;
    std::memcpy(&index, record.search_state, sizeof index);
    return static_cast<FakeDirectory*>(context)->deliver(index + 1, record);
  }
  static void end_search(void* context, FindRecord&) {
    auto* self = static_cast<FakeDirectory*>(context);
    self->abandoned = true;
    self->end(FIND_NO_MORE_FILES);
    self->told.end = SearchEnd::stopped;
  }
  static const SearchOutcome* outcome(void* context) { return &static_cast<FakeDirectory*>(context)->told; }
};

struct ListingRun {
  ExitStatus status;
  CapturedOutput output;
};

ListingRun list(FakeDirectory& directory, const char* file_spec, CapturedOutput output = CapturedOutput()) {
  const HostOutput host = output.host();
  const ExitStatus status = run_listing(file_spec, directory.search(), host);
  return {status, output};
}

FindRecord file(const char* name, std::uint64_t size) { return make_record(name, size, 0, 0, 0, 1990, 1, 1, 0x20); }

using namespace report_text;

TEST(ListingDriver, WritesTheWorkedExampleReport) {
  FakeDirectory directory;
  std::string lines;
  for (const WorkedEntry& entry : worked_example()) {
    directory.entries.push_back(entry.record);
    lines += entry.line;
  }
  const ListingRun result = list(directory, "*.*");
  EXPECT_EQ(result.status, EXIT_LISTED);
  EXPECT_EQ(result.output.errors, "");
  EXPECT_EQ(directory.pattern_seen, "*.*");
  EXPECT_EQ(directory.calls, 7);
  EXPECT_EQ(result.output.report, HEAD + lines + RULE + total_line("123538076"));
}

TEST(ListingDriver, TotalsWithoutWrapping) {
  const struct {
    std::vector<std::uint64_t> sizes;
    const char* total;
  } cases[] = {
      {{0}, "       0"},
      {{0, 0, 0}, "       0"},
      {{12}, "      12"},
      {{0x7FFFFFFF, 1}, "2147483648"},
      {{0xFFFFFFFF, 1}, "4294967296"},
      {{3ull << 30, 5ull << 30}, "8589934592"},
      {{~0ull, 1}, "18446744073709551616"},  // past 64 bits
      {{~0ull, ~0ull, 5}, "36893488147419103235"},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    for (std::uint64_t size : c.sizes) directory.entries.push_back(file("F", size));
    const ListingRun result = list(directory, "F*");
    EXPECT_EQ(result.status, EXIT_LISTED);
    const std::string& report = result.output.report;
    const std::string tail = RULE + total_line(c.total);
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  }
}

// The syntax message whenever find_first delivers nothing; a line on the
// error stream, after the message, only when the search says why it failed.
TEST(ListingDriver, NothingFoundGivesTheSyntaxMessage) {
  const struct {
    const char* file_spec;
    std::uint16_t result;
    SearchEnd end;
    std::size_t directory_length;
    ExitStatus status;
    const char* error_line;
  } cases[] = {
      {"", FIND_NO_MORE_FILES, SearchEnd::nothing_more, 0, EXIT_SYNTAX, ""},
      {"*.none", FIND_NO_MORE_FILES, SearchEnd::nothing_more, 0, EXIT_SYNTAX, ""},
      {"src/*.c", 2, SearchEnd::not_opened, 3, EXIT_SYNTAX,
       "filvane: the directory 'src' could not be read: No such file or directory\n"},
      {"*.c", 2, SearchEnd::not_opened, 0, EXIT_SYNTAX,
       "filvane: the directory '.' could not be read: No such file or directory\n"},
      {"a\nb\x1b[2J/x", 5, SearchEnd::not_opened, 7, EXIT_SYNTAX,
       "filvane: the directory 'a?b?[2J' could not be read: Input/output error\n"},
      // Cleaned as names in the table are: no reordering of the line, no 8-bit CSI.
      {"no\xe2\x80\xaesuch/dir/*", 2, SearchEnd::not_opened, 13, EXIT_SYNTAX,
       "filvane: the directory 'no?such/dir' could not be read: No such file or directory\n"},
      {"a\xc2\x85"
       "b\xc2\x9b"
       "c\xe2\x80\xa8"
       "d\xe2\x80\x8e"
       "e\xe2\x81\xa6"
       "f\xff"
       "g/*",
       2, SearchEnd::not_opened, 21, EXIT_SYNTAX,
       "filvane: the directory 'a?b?c?d?e?f?g' could not be read: No such file or directory\n"},
      {"caf\xc3\xa9/*", 2, SearchEnd::not_opened, 5, EXIT_SYNTAX,
       "filvane: the directory 'caf\xc3\xa9' could not be read: No such file or directory\n"},
      // A host that cannot say which part it refused: the file specification as given.
      {"A:\\*.*;X", 5, SearchEnd::not_searched, 3, EXIT_SYNTAX,
       "filvane: the file specification 'A:\\*.*;X' could not be searched: Input/output error\n"},
      {"A:\\NOWHERE\\\x1b[2J*.*", 5, SearchEnd::not_searched, 10, EXIT_SYNTAX,
       "filvane: the file specification 'A:\\NOWHERE\\?[2J*.*' could not be searched: Input/output error\n"},
      // Read, but not to where an entry matched: whatever was there is lost.
      {"src/*.c", 5, SearchEnd::cut_short, 3, EXIT_INCOMPLETE,
       "filvane: the directory 'src' could not be read to its end: Input/output error\n"},
      // The program's own want of memory is no fault of the directory.
      {"src/*.c", 12, SearchEnd::out_of_memory, 3, EXIT_INCOMPLETE, "filvane: out of memory\n"},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.nothing_result = c.result;
    directory.failed_end = c.end;
    directory.directory_length = c.directory_length;
    const ListingRun result = list(directory, c.file_spec);
    EXPECT_EQ(result.status, c.status) << c.file_spec;
    EXPECT_EQ(result.output.both, SYNTAX_MESSAGE + c.error_line) << c.file_spec;
    EXPECT_EQ(directory.calls, 1);
  }
}

// Where both streams show on one terminal, an error line after the syntax
// message, which ends without a line end, starts on a line of its own;
// standard output is the same either way.
TEST(ListingDriver, AnErrorLineAfterTheSyntaxMessageStartsALineOnATerminal) {
  const std::string line = "filvane: the directory 'src' could not be read: No such file or directory\n";
  const struct {
    bool shared;
    std::uint16_t result;
    const char* errors;
  } cases[] = {
      {true, 2, "\n"}, {false, 2, ""}, {true, FIND_NO_MORE_FILES, nullptr},  // no line at all
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.nothing_result = c.result;
    directory.failed_end = SearchEnd::not_opened;
    directory.directory_length = 3;
    CapturedOutput output;
    output.errors_share_terminal = c.shared;
    const ListingRun result = list(directory, "src/*", output);
    EXPECT_EQ(result.status, EXIT_SYNTAX);
    EXPECT_EQ(result.output.report, SYNTAX_MESSAGE);
    EXPECT_EQ(result.output.errors, c.errors ? c.errors + line : "") << c.shared;
  }
  // After a report, which ends with a line end, and after a syntax message
  // that did not go out, the line needs none.
  FakeDirectory cut;
  cut.entries = {file("ONE", 10)};
  cut.end_result = 5;
  cut.directory_length = 3;
  CapturedOutput shared;
  shared.errors_share_terminal = true;
  EXPECT_EQ(list(cut, "src/*", shared).output.errors,
            "filvane: the directory 'src' could not be read to its end: Input/output error\n");
  FakeDirectory missing;
  missing.nothing_result = 2;
  missing.failed_end = SearchEnd::not_opened;
  missing.directory_length = 3;
  shared.fail_from_write = 1;
  EXPECT_EQ(list(missing, "src/*", shared).output.errors,
            line + "filvane: the report could not be written: No space left on device\n");
}

TEST(ListingDriver, AnErrorLineIsCutToTheBuffer) {
  FakeDirectory directory;
  directory.nothing_result = 2;
  directory.failed_end = SearchEnd::not_opened;
  const std::string long_directory(5000, 'd');
  const std::string file_spec = long_directory + "/*";
  directory.directory_length = long_directory.size();
  const ListingRun result = list(directory, file_spec.c_str(), CapturedOutput(REPORT_BUFFER_MIN));
  EXPECT_EQ(result.output.errors.size(), REPORT_BUFFER_MIN);
  EXPECT_EQ(result.output.errors.compare(0, 24, "filvane: the directory '"), 0);
  EXPECT_EQ(result.output.errors.back(), '\n');
}

// The table closes with the total of what was listed, and the line about the
// failure comes after the whole report.
TEST(ListingDriver, AFailureInsideTheDirectoryClosesTheTableAndIsReported) {
  FakeDirectory directory;
  directory.entries = {file("ONE", 10), file("TWO", 20)};
  directory.end_result = 5;
  directory.directory_length = 3;
  const ListingRun result = list(directory, "src/*");
  EXPECT_EQ(result.status, EXIT_INCOMPLETE);
  EXPECT_EQ(result.output.both, HEAD +
                                    "  ONE                  10    00:00 am   01/01/90   File         N   N   N   Y\n"
                                    "  TWO                  20    00:00 am   01/01/90   File         N   N   N   Y\n" +
                                    RULE + total_line("      30") +
                                    "filvane: the directory 'src' could not be read to its end: Input/output error\n");
}

// Entries that the search could only deliver with zeros are told after the
// report, by the first one's name and how many more, and make it incomplete.
TEST(ListingDriver, EntriesThatCouldNotBeLookedAtAreTold) {
  const struct {
    std::uint64_t count;
    ExitStatus status;
    const char* error_line;
    const char* name = nullptr;  // the first entry's name, when not "bad\nname"
  } cases[] = {
      {0, EXIT_LISTED, ""},
      {1, EXIT_INCOMPLETE, "filvane: the entry 'bad?name' could not be looked at: Input/output error\n"},
      {3, EXIT_INCOMPLETE, "filvane: the entry 'bad?name' and 2 more could not be looked at: Input/output error\n"},
      {1, EXIT_INCOMPLETE, "filvane: the entry 'evil?txt.exe' could not be looked at: Input/output error\n",
       "evil\xe2\x80\xaetxt.exe"},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.entries = {file("ONE", 10)};
    directory.undescribed_count = c.count;
    if (c.name != nullptr) directory.undescribed_name = c.name;
    const ListingRun result = list(directory, "*");
    EXPECT_EQ(result.status, c.status) << c.count;
    EXPECT_EQ(result.output.both,
              HEAD + "  ONE                  10    00:00 am   01/01/90   File         N   N   N   Y\n" + RULE +
                  total_line("      10") + c.error_line)
        << c.count;
  }
}

// A run that fails twice tells both: the read that ended the directory
// early, then the entries listed with zeros.
TEST(ListingDriver, AReadErrorAndEntriesNotLookedAtAreBothTold) {
  FakeDirectory directory;
  directory.entries = {file("ONE", 10), file("TWO", 20)};
  directory.end_result = 5;
  directory.directory_length = 3;
  directory.undescribed_count = 2;
  const ListingRun result = list(directory, "src/*");
  EXPECT_EQ(result.status, EXIT_INCOMPLETE);
  EXPECT_EQ(result.output.errors,
            "filvane: the directory 'src' could not be read to its end: Input/output error\n"
            "filvane: the entry 'bad?name' and 1 more could not be looked at: Input/output error\n");
}

// Once the report cannot be written, the search is given up rather than
// read to its end for nothing.
TEST(ListingDriver, AFailedWriteEndsTheSearch) {
  FakeDirectory directory;
  for (int i = 0; i < 1000; ++i) directory.entries.push_back(file("F", 1));
  CapturedOutput output(REPORT_BUFFER_MIN);
  output.fail_from_write = 1;
  const ListingRun result = list(directory, "*", output);
  EXPECT_EQ(result.status, EXIT_INCOMPLETE);
  EXPECT_TRUE(directory.abandoned);
  EXPECT_LT(directory.calls, 10);
}

// A host that wants each line at once gets it: one write a line.
TEST(ListingDriver, WritesLineByLineWhenTheHostAsks) {
  FakeDirectory directory;
  for (int i = 0; i < 5; ++i) directory.entries.push_back(file("F", 1));
  CapturedOutput output;
  output.line_at_a_time = true;
  const ListingRun result = list(directory, "*", output);
  EXPECT_EQ(result.output.writes, 6);  // the head with the first line, the others, the tail
  EXPECT_EQ(result.output.report, list(directory, "*").output.report);
}

// Every write failure gives status 2 and one line, wherever it comes: on the
// first block or a later one, on the report or on the syntax message, and
// whether the writes after it fail too or go out again.
TEST(ListingDriver, LostOutputIsReported) {
  FakeDirectory listed;
  for (int i = 0; i < 50; ++i) listed.entries.push_back(file("F", 1));
  FakeDirectory empty;
  for (FakeDirectory* directory : {&listed, &empty}) {
    const std::string whole = list(*directory, "*").output.report;
    for (int failing_write : {1, 2, 5}) {
      std::string before_failure;
      for (bool only_one : {false, true}) {
        CapturedOutput output(REPORT_BUFFER_MIN);
        (only_one ? output.fail_only_write : output.fail_from_write) = failing_write;
        const ListingRun result = list(*directory, "*", output);
        SCOPED_TRACE(std::string(only_one ? "only write " : "from write ") + std::to_string(failing_write));
        if (directory == &empty && failing_write > 1) {
          EXPECT_EQ(result.status, EXIT_SYNTAX);  // the message takes one write
          continue;
        }
        EXPECT_EQ(result.status, EXIT_INCOMPLETE);
        EXPECT_EQ(result.output.errors, "filvane: the report could not be written: No space left on device\n");
        // What went out before the failure is the start of the report, and
        // nothing is written after it, even where it would go out again.
        EXPECT_EQ(result.output.report.empty(), failing_write == 1);
        EXPECT_EQ(whole.compare(0, result.output.report.size(), result.output.report), 0);
        EXPECT_EQ(result.output.writes, failing_write);
        if (only_one) {
          EXPECT_EQ(result.output.report, before_failure);
        }
        before_failure = result.output.report;
      }
    }
  }
}

// The report's stream is closed once, after every other line is told; an
// error that only the close tells is told as a failed write, last.
TEST(ListingDriver, AFailedCloseIsToldLast) {
  const std::string cut = "filvane: the directory '.' could not be read to its end: Input/output error\n";
  const std::string no_space = "filvane: the report could not be written: No space left on device\n";
  const std::string close_failed = "filvane: the report could not be written: Input/output error\n";
  const struct {
    bool entries;
    std::uint16_t end_result;
    int fail_from_write;
    int close_failure;
    ExitStatus status;
    std::string errors;
  } cases[] = {
      {true, FIND_NO_MORE_FILES, 0, 0, EXIT_LISTED, ""},
      {true, FIND_NO_MORE_FILES, 0, 5, EXIT_INCOMPLETE, close_failed},
      {true, 5, 0, 5, EXIT_INCOMPLETE, cut + close_failed},
      {true, FIND_NO_MORE_FILES, 1, 5, EXIT_INCOMPLETE, no_space + close_failed},
      {false, FIND_NO_MORE_FILES, 0, 0, EXIT_SYNTAX, ""},
      {false, FIND_NO_MORE_FILES, 0, 5, EXIT_INCOMPLETE, close_failed},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    if (c.entries) directory.entries = {file("ONE", 10)};
    directory.end_result = c.end_result;
    CapturedOutput output;
    output.fail_from_write = c.fail_from_write;
    output.close_failure = c.close_failure;
    const ListingRun result = list(directory, "*", output);
    SCOPED_TRACE(c.errors);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output.errors, c.errors);
    EXPECT_EQ(result.output.closes, 1);
  }
}

// The report is the same, byte for byte, whatever buffer the host lends.
TEST(ListingDriver, StreamsAReportLargerThanItsBuffer) {
  FakeDirectory directory;
  for (int i = 0; i < 5000; ++i) directory.entries.push_back(file("F", 1));
  const std::string line = "  F                     1    00:00 am   01/01/90   File         N   N   N   Y\n";
  std::string expected = HEAD;
  for (int i = 0; i < 5000; ++i) expected += line;
  expected += RULE + total_line("    5000");
  for (std::size_t buffer_bytes : {REPORT_BUFFER_MIN, std::size_t{4096}, std::size_t{64 * 1024}}) {
    const ListingRun result = list(directory, "*", CapturedOutput(buffer_bytes));
    EXPECT_EQ(result.status, EXIT_LISTED);
    EXPECT_EQ(result.output.report, expected) << buffer_bytes;
    EXPECT_GE(result.output.writes, static_cast<int>(expected.size() / buffer_bytes)) << buffer_bytes;
  }
}

}  // namespace
