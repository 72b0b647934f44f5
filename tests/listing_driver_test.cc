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
// does, and end with `end_result`.
struct FakeDirectory {
  std::vector<FindRecord> entries;
  std::uint16_t nothing_result = FIND_NO_MORE_FILES;  // find_first's result when there are no entries
  std::uint16_t end_result = FIND_NO_MORE_FILES;
  std::size_t directory_length = 0;
  std::string pattern_seen;
  int calls = 0;

  DirectorySearch search() { return {this, first, next, failure_text, directory_of}; }

 private:
  std::uint16_t deliver(std::size_t index, FindRecord& record) {
    ++calls;
    if (index >= entries.size()) return entries.empty() ? nothing_result : end_result;
    record = entries[index];
    std::memset(record.search_state, 0, sizeof record.search_state);
    std::memcpy(record.search_state, &index, sizeof index);
    return 0;
  }
  static std::uint16_t first(void* context, const char* pattern, std::uint16_t mask, FindRecord& record) {
    auto* self = static_cast<FakeDirectory*>(context);
    EXPECT_EQ(mask, ATTR_ALL_MASK);
    self->pattern_seen = pattern;
    return self->deliver(0, record);
  }
  static std::uint16_t next(void* context, FindRecord& record) {
    std::size_t index;
    std::memcpy(&index, record.search_state, sizeof index);
    return static_cast<FakeDirectory*>(context)->deliver(index + 1, record);
  }
  static const char* failure_text(void*, std::uint16_t result) {
    if (result == FIND_NO_MORE_FILES) return nullptr;
    return result == 5 ? "Input/output error" : result == 2 ? "No such file or directory" : "other error";
  }
  static std::size_t directory_of(void* context, const char*) {
    return static_cast<FakeDirectory*>(context)->directory_length;
  }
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

TEST(ListingDriver, TotalsInSixtyFourBitsWithoutWrapping) {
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
    std::size_t directory_length;
    const char* error_line;
  } cases[] = {
      {"", FIND_NO_MORE_FILES, 0, ""},
      {"*.none", FIND_NO_MORE_FILES, 0, ""},
      {"src/*.c", 2, 3, "filvane: the directory 'src' could not be read: No such file or directory\n"},
      {"*.c", 2, 0, "filvane: the directory '.' could not be read: No such file or directory\n"},
      {"a\nb\x1b[2J/x", 5, 7, "filvane: the directory 'a?b?[2J' could not be read: Input/output error\n"},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.nothing_result = c.result;
    directory.directory_length = c.directory_length;
    const ListingRun result = list(directory, c.file_spec);
    EXPECT_EQ(result.status, EXIT_SYNTAX) << c.file_spec;
    EXPECT_EQ(result.output.both, SYNTAX_MESSAGE + c.error_line) << c.file_spec;
    EXPECT_EQ(directory.calls, 1);
  }
}

TEST(ListingDriver, AnErrorLineIsCutToTheBuffer) {
  FakeDirectory directory;
  directory.nothing_result = 2;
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
  const ListingRun result = list(directory, "*");
  EXPECT_EQ(result.status, EXIT_INCOMPLETE);
  EXPECT_EQ(result.output.both,
            HEAD +
                "  ONE                  10    00:00 am   01/01/90   File         N   N   N   Y\n"
                "  TWO                  20    00:00 am   01/01/90   File         N   N   N   Y\n" +
                RULE + total_line("      30") +
                "filvane: the directory could not be read to its end: Input/output error\n");
}

// Every write failure gives status 2 and one line, wherever it comes: on the
// first block or a later one, on the report or on the syntax message.
TEST(ListingDriver, LostOutputIsReported) {
  FakeDirectory listed;
  for (int i = 0; i < 50; ++i) listed.entries.push_back(file("F", 1));
  FakeDirectory empty;
  for (FakeDirectory* directory : {&listed, &empty}) {
    const std::string whole = list(*directory, "*").output.report;
    for (int failing_write : {1, 2, 5}) {
      CapturedOutput output(REPORT_BUFFER_MIN);
      output.fail_from_write = failing_write;
      const ListingRun result = list(*directory, "*", output);
      if (directory == &empty && failing_write > 1) {
        EXPECT_EQ(result.status, EXIT_SYNTAX);  // the message takes one write
        continue;
      }
      EXPECT_EQ(result.status, EXIT_INCOMPLETE) << failing_write;
      EXPECT_EQ(result.output.errors, "filvane: the report could not be written: No space left on device\n");
      // What went out before the failure is the start of the report.
      EXPECT_EQ(result.output.report.empty(), failing_write == 1) << failing_write;
      EXPECT_EQ(whole.compare(0, result.output.report.size(), result.output.report), 0) << failing_write;
    }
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
