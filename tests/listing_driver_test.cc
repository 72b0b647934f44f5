#include "listing/listing_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/record_builder.h"
#include "tests/report_text.h"

namespace {

// A search over an in-memory list of records: find_first and find_next walk
// it, keeping their position in the record's search state as a DOS search
// does, and end with `end_result`.
struct FakeDirectory {
  std::vector<FindRecord> entries;
  std::uint16_t end_result = FIND_NO_MORE_FILES;
  std::string pattern_seen;
  int calls = 0;
};
FakeDirectory* fake = nullptr;

std::uint16_t deliver(std::size_t index, FindRecord& record) {
  ++fake->calls;
  if (index >= fake->entries.size()) return fake->entries.empty() ? 2 : fake->end_result;
  record = fake->entries[index];
  std::memset(record.search_state, 0, sizeof record.search_state);
  std::memcpy(record.search_state, &index, sizeof index);
  return 0;
}

std::uint16_t fake_first(const char* pattern, std::uint16_t mask, FindRecord& record) {
  EXPECT_EQ(mask, ATTR_ALL_MASK);
  fake->pattern_seen = pattern;
  return deliver(0, record);
}

std::uint16_t fake_next(FindRecord& record) {
  std::size_t index;
  std::memcpy(&index, record.search_state, sizeof index);
  return deliver(index + 1, record);
}

const char* fake_error_text(std::uint16_t code) { return code == 5 ? "Input/output error" : "other error"; }

const DirectorySearch FAKE_SEARCH = {fake_first, fake_next, fake_error_text};

struct ListingRun {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Runs the listing over the fake directory into memory streams.
ListingRun list(FakeDirectory& directory, const char* file_spec, std::FILE* out_stream = nullptr) {
  fake = &directory;
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out_memory = open_memstream(&out_text, &out_size);
  std::FILE* err_memory = open_memstream(&err_text, &err_size);
  auto out = std::make_unique<ReportOutput>();
  output_open(*out, out_stream ? out_stream : out_memory);
  ListingRun result;
  result.status = run_listing(file_spec, FAKE_SEARCH, *out, err_memory);
  std::fclose(out_memory);
  std::fclose(err_memory);
  result.out.assign(out_text, out_size);
  result.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  fake = nullptr;
  return result;
}

using namespace report_text;


TEST(ListingDriver, WritesTheWorkedExampleReport) {
  FakeDirectory directory;
  directory.entries = {
      make_record("LETTER.TXT", 47845, 9, 41, 6, 1992, 5, 20, 0x20),
      make_record("HIDDEN.SYS", 33430, 5, 0, 0, 1991, 4, 9, 0x27),
      make_record("TOOLS", 0, 13, 45, 22, 1992, 3, 14, 0x10),
      make_record("WORKDISK", 0, 12, 30, 0, 1992, 6, 2, 0x08),
      make_record("NEWYEAR.TXT", 12, 0, 5, 0, 2000, 1, 1, 0x00),
      make_record("BIG.DAT", 123456789, 23, 59, 58, 1992, 11, 30, 0x21),
  };
  const ListingRun result = list(directory, "*.*");
  EXPECT_EQ(result.status, EXIT_LISTED);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(directory.pattern_seen, "*.*");
  EXPECT_EQ(directory.calls, 7);
  EXPECT_EQ(result.out,
            HEAD +
                "  LETTER.TXT        47845    09:41 am   05/20/92   File         N   N   N   Y\n"
                "  HIDDEN.SYS        33430    05:00 am   04/09/91   File         Y   Y   Y   Y\n"
                "  TOOLS                 0    01:45 pm   03/14/92   Directory    N   N   N   N\n"
                "  WORKDISK              0    00:30 pm   06/02/92   Label        N   N   N   N\n"
                "  NEWYEAR.TXT          12    00:05 am   01/01/100   File         N   N   N   N\n"
                "  BIG.DAT        123456789    11:59 pm   11/30/92   File         Y   N   N   Y\n" +
                RULE + total_line("123538076"));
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
    for (std::uint64_t size : c.sizes) directory.entries.push_back(make_record("F", size, 0, 0, 0, 1990, 1, 1, 0x20));
    const ListingRun result = list(directory, "F*");
    EXPECT_EQ(result.status, EXIT_LISTED);
    const std::string tail = RULE + total_line(c.total);
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  }
}

TEST(ListingDriver, NothingFoundGivesTheSyntaxMessage) {
  for (const char* file_spec : {"", "*.none"}) {
    FakeDirectory directory;
    const ListingRun result = list(directory, file_spec);
    EXPECT_EQ(result.status, EXIT_SYNTAX);
    EXPECT_EQ(result.out, SYNTAX_MESSAGE);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(directory.calls, 1);
  }
}

TEST(ListingDriver, AFailureInsideTheDirectoryClosesTheTableAndIsReported) {
  FakeDirectory directory;
  directory.entries = {make_record("ONE", 10, 0, 0, 0, 1990, 1, 1, 0x20),
                       make_record("TWO", 20, 0, 0, 0, 1990, 1, 1, 0x20)};
  directory.end_result = 5;
  const ListingRun result = list(directory, "*");
  EXPECT_EQ(result.status, EXIT_INCOMPLETE);
  EXPECT_EQ(result.out,
            HEAD +
                "  ONE                  10    00:00 am   01/01/90   File         N   N   N   Y\n"
                "  TWO                  20    00:00 am   01/01/90   File         N   N   N   Y\n" +
                RULE + total_line("      30"));
  EXPECT_EQ(result.err, "filvane: the directory could not be read to its end: Input/output error\n");
}

TEST(ListingDriver, LostOutputIsReported) {
  FakeDirectory listed;
  listed.entries = {make_record("ONE", 10, 0, 0, 0, 1990, 1, 1, 0x20)};
  FakeDirectory empty;
  for (FakeDirectory* directory : {&listed, &empty}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const ListingRun result = list(*directory, "*", full);
    EXPECT_EQ(result.status, EXIT_INCOMPLETE);
    EXPECT_EQ(result.err, "filvane: the report could not be written: No space left on device\n");
    std::fclose(full);
  }
}

TEST(ListingDriver, StreamsAReportLargerThanItsBuffer) {
  FakeDirectory directory;
  for (int i = 0; i < 5000; ++i) directory.entries.push_back(make_record("F", 1, 0, 0, 0, 1990, 1, 1, 0x20));
  const ListingRun result = list(directory, "*");
  EXPECT_EQ(result.status, EXIT_LISTED);
  const std::string line = "  F                     1    00:00 am   01/01/90   File         N   N   N   Y\n";
  std::string expected = HEAD;
  for (int i = 0; i < 5000; ++i) expected += line;
  expected += RULE + total_line("    5000");
  EXPECT_EQ(result.out, expected);
}

}  // namespace
