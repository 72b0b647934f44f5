// SPDX-License-Identifier: MIT
// The Windows search over calls in memory: what wine cannot show (a search
// that fails part-way) and the label in each case a user meets.
#include "host/windows/find_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "host/windows/error_text.h"
#include "tests/captured_output.h"
#include "tests/report_text.h"
#include "tests/windows/fake_windows.h"

namespace {

struct ListingRun {
  ExitStatus status;
  CapturedOutput output;
};

ListingRun list(FakeWindows& fake, const char* file_spec) {
  const WindowsCalls calls = fake.calls();
  WindowsSearchContext context = {};
  ListingRun run = {EXIT_LISTED, CapturedOutput()};
  run.status = run_listing(file_spec, windows_directory_search(context, calls), run.output.host());
  return run;
}

// Entries as the table shows them, written out.
const std::string A_LINE = "  A.TXT                 0    10:00 am   01/01/93   File         N   N   N   Y\n";
const std::string B_LINE = "  B.TXT                 0    10:00 am   01/01/93   File         N   N   N   Y\n";
const std::string C_LINE = "  C.TXT                 0    10:00 am   01/01/93   File         N   N   N   Y\n";
const std::string FILE_LINE = "  FILE.TXT              0    10:00 am   01/01/93   File         N   N   N   Y\n";
const std::string LABEL_LINE = "  WORKDISK              0    00:30 pm   06/02/92   Label        N   N   N   N\n";

std::string error_text(DWORD error) {
  char text[256];
  windows_error_text(error, text);
  return text;
}

std::string report(const std::string& lines) {
  return report_text::HEAD + lines + report_text::RULE + report_text::total_line("       0");
}

TEST(FindWindows, AFailedFindNextIsToldNotTakenForTheEnd) {
  const struct {
    const char* file_spec;
    int fail_next_call;  // 0: none fails
    std::string lines;
  } cases[] = {
      {"M:\\*", 0, A_LINE + B_LINE + C_LINE},
      {"M:\\*", 1, A_LINE},
      {"M:\\*", 2, A_LINE + B_LINE},
      {"L:\\*", 1, LABEL_LINE + A_LINE},  // the first entry waited behind the label
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.add(L"A.TXT");
    fake.add(L"B.TXT");
    fake.add(L"C.TXT");
    fake.fail_next_call = c.fail_next_call;
    const ListingRun run = list(fake, c.file_spec);
    EXPECT_EQ(run.output.report, report(c.lines)) << c.file_spec << " " << c.fail_next_call;
    EXPECT_EQ(fake.open_searches, 0) << "the search was not closed";
    if (c.fail_next_call == 0) {
      EXPECT_EQ(run.status, EXIT_LISTED);
      EXPECT_EQ(run.output.errors, "");
      continue;
    }
    EXPECT_EQ(run.status, EXIT_INCOMPLETE) << c.fail_next_call;
    const std::string told =
        std::string("filvane: the directory '") + c.file_spec[0] + ":\\' could not be read to its end: ";
    EXPECT_EQ(run.output.errors.substr(0, told.size()), told) << c.fail_next_call;
    EXPECT_GT(run.output.errors.size(), told.size() + 1) << "no reason given";
  }
}

// A removed directory's search can end as a whole one does; only a directory
// that is no longer there makes the report incomplete. One renamed while it
// is read is no longer at its path, but the directory opened at the start
// still holds its entries; that is read only when the path finds nothing,
// gives another error, or finds another folder than the one opened, made
// there once it was removed or renamed.
TEST(FindWindows, ADirectoryRemovedWhileItIsReadIsToldAsCutShort) {
  const struct {
    DWORD looked_up_again;
    bool opens;          // the directory could be opened at the start
    bool holds_entries;  // and read again at the end, it holds an entry besides "." and ".."
    ExitStatus status;
    bool another = false;    // the path names another folder at the end
    bool identified = true;  // the identity of the directory opened was told
    DWORD read_again_error = 0;
  } cases[] = {
      {0, true, true, EXIT_LISTED},
      {0, true, false, EXIT_LISTED},  // emptied while it was read
      {0, false, false, EXIT_LISTED},
      {ERROR_FILE_NOT_FOUND, true, true, EXIT_LISTED},  // renamed or moved
      {ERROR_PATH_NOT_FOUND, true, true, EXIT_LISTED},
      {ERROR_FILE_NOT_FOUND, true, false, EXIT_INCOMPLETE},  // removed
      {ERROR_PATH_NOT_FOUND, true, false, EXIT_INCOMPLETE},
      {ERROR_FILE_NOT_FOUND, false, true, EXIT_INCOMPLETE},  // not opened: its path alone tells
      // Another error at its path (a parent made unreadable, a link loop put there) is no proof either way.
      {ERROR_ACCESS_DENIED, true, false, EXIT_INCOMPLETE},
      {ERROR_ACCESS_DENIED, true, true, EXIT_LISTED},
      {ERROR_CANT_RESOLVE_FILENAME, true, false, EXIT_INCOMPLETE},
      {ERROR_CANT_RESOLVE_FILENAME, true, true, EXIT_LISTED},
      {ERROR_ACCESS_DENIED, false, true, EXIT_INCOMPLETE},
      // Another folder at its path.
      {0, true, false, EXIT_INCOMPLETE, true},      // removed, and another made
      {0, true, true, EXIT_LISTED, true},           // renamed, and another made
      {0, true, false, EXIT_LISTED, true, false},   // the identity of the one opened unknown: its path alone tells
      {0, false, false, EXIT_LISTED, true, false},  // not opened
      {ERROR_ACCESS_DENIED, true, false, EXIT_INCOMPLETE, true},
      // The one opened cannot be read again: that shows none of its entries.
      {ERROR_FILE_NOT_FOUND, true, true, EXIT_INCOMPLETE, false, true, ERROR_ACCESS_DENIED},
      {ERROR_FILE_NOT_FOUND, true, false, EXIT_INCOMPLETE, false, true, ERROR_ACCESS_DENIED},
      {ERROR_CANT_RESOLVE_FILENAME, true, true, EXIT_INCOMPLETE, false, true, ERROR_NOT_ENOUGH_MEMORY},
      {0, true, true, EXIT_INCOMPLETE, true, true, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.add(L"A.TXT");
    fake.add(L"B.TXT");
    fake.lookup_error = c.looked_up_again;
    fake.another_at_path = c.another;
    fake.opens = c.opens;
    fake.holds_entries = c.holds_entries;
    fake.identity_error = c.identified ? 0 : ERROR_INVALID_FUNCTION;
    fake.read_again_error = c.read_again_error;
    const ListingRun run = list(fake, "M:\\SUB\\*");
    const std::string row = std::to_string(c.looked_up_again) + (c.opens ? " opens" : "") +
                            (c.holds_entries ? " holds entries" : "") + (c.another ? " another" : "") +
                            (c.identified ? " identified" : "") + " read again: " + std::to_string(c.read_again_error);
    EXPECT_EQ(run.output.report, report(A_LINE + B_LINE)) << row;
    EXPECT_EQ(run.status, c.status) << row;
    const std::string told =
        "filvane: the directory 'M:\\SUB' could not be read to its end: " +
        error_text(c.another && c.looked_up_again == 0 ? DWORD{ERROR_FILE_NOT_FOUND} : c.looked_up_again) + "\n";
    EXPECT_EQ(run.output.errors, c.status == EXIT_LISTED ? "" : told) << row;
    EXPECT_EQ(fake.opened, L"\\\\?\\M:\\SUB\\") << row;
    EXPECT_EQ(fake.open_searches, 0) << row;
    EXPECT_EQ(fake.open_directories, 0) << row << ": the directory was not closed";
    // Only a directory that its path no longer finds as it was is read again: a second read of every listing
    // costs.
    const bool another = c.looked_up_again == 0 && c.another && c.identified;
    EXPECT_EQ(fake.reads_again, (c.looked_up_again != 0 || another) && c.opens ? 1 : 0) << row;
  }
}

// The directory is searched through its full path in the "\\?\" form, so
// that a device name is a name in the folder like any other and no path is
// cut at MAX_PATH; the lines on standard error still name the directory as
// the file specification wrote it.
TEST(FindWindows, TheDirectoryIsSearchedThroughItsFullPathInTheLongForm) {
  const std::string deep = "L:\\" + std::string(250, 'D') + "\\" + std::string(250, 'E') + "\\" + std::string(100, 'F');
  const std::wstring deep_wide(deep.begin(), deep.end());
  const struct {
    std::string file_spec;
    const wchar_t* current;
    std::wstring searched;
    std::string named;  // the directory as the error line names it ("." for the current one)
  } cases[] = {
      // Device names, and one with an extension, are names in the folder.
      {"NUL", L"L:\\", L"\\\\?\\L:\\NUL", "."},
      {"CONIN$", L"L:\\", L"\\\\?\\L:\\CONIN$", "."},
      {"C:\\COM1", L"L:\\", L"\\\\?\\C:\\COM1", "C:\\"},
      {"Q:\\nul", L"L:\\", L"\\\\?\\Q:\\nul", "Q:\\"},
      {"G:\\nul.txt", L"L:\\", L"\\\\?\\G:\\nul.txt", "G:\\"},
      {"G:\\nul.txt\\*", L"L:\\", L"\\\\?\\G:\\nul.txt\\*", "G:\\nul.txt"},
      {"G:\\SUB\\con", L"L:\\", L"\\\\?\\G:\\SUB\\con", "G:\\SUB"},
      // Every form of a root, and the current directories.
      {"L:\\*", L"L:\\", L"\\\\?\\L:\\*", "L:\\"},
      {"L:*", L"L:\\", L"\\\\?\\L:\\*", "L:"},
      {"L:*", L"L:\\SUB", L"\\\\?\\L:\\SUB\\*", "L:"},
      {"*", L"L:\\", L"\\\\?\\L:\\*", "."},
      {"*", L"L:\\SUB", L"\\\\?\\L:\\SUB\\*", "."},
      {"\\\\?\\L:\\*", L"L:\\", L"\\\\?\\L:\\*", "\\\\?\\L:\\"},
      {"\\\\.\\L:\\*", L"L:\\", L"\\\\?\\L:\\*", "\\\\.\\L:\\"},
      {"\\\\SERVER\\SHARE\\*", L"L:\\", L"\\\\?\\UNC\\SERVER\\SHARE\\*", "\\\\SERVER\\SHARE"},
      {"\\\\?\\UNC\\SERVER\\SHARE\\*", L"L:\\", L"\\\\?\\UNC\\SERVER\\SHARE\\*", "\\\\?\\UNC\\SERVER\\SHARE"},
      // '/' separates as '\' does, a leading one too, in every form.
      {"/*", L"L:\\SUB", L"\\\\?\\L:\\*", "/"},
      {"/SUB\\*", L"L:\\", L"\\\\?\\L:\\SUB\\*", "/SUB"},
      {"/SUB/INNER/*", L"L:\\", L"\\\\?\\L:\\SUB\\INNER\\*", "/SUB/INNER"},
      {"\\SUB/*", L"L:\\", L"\\\\?\\L:\\SUB\\*", "\\SUB"},
      {"L:/SUB/*", L"L:\\", L"\\\\?\\L:\\SUB\\*", "L:/SUB"},
      {"//?/L:/*", L"L:\\", L"\\\\?\\L:\\*", "//?/L:"},
      {"//./L:/*", L"L:\\", L"\\\\?\\L:\\*", "//./L:"},
      {"//SERVER/SHARE/*", L"L:\\", L"\\\\?\\UNC\\SERVER\\SHARE\\*", "//SERVER/SHARE"},
      // Two separators alone, no server named: the root as typed.
      {"\\\\*", L"L:\\", L"\\\\?\\UNC\\*", "\\\\"},
      {"\\\\x", L"L:\\", L"\\\\?\\UNC\\x", "\\\\"},
      {"//x", L"L:\\", L"\\\\?\\UNC\\x", "//"},
      {"//*", L"L:\\", L"\\\\?\\UNC\\*", "//"},
      // A drive's letter is one UTF-16 unit, whatever its bytes in UTF-8.
      {"1:\\*", L"L:\\", L"\\\\?\\1:\\*", "1:\\"},
      {"é:\\*", L"L:\\", L"\\\\?\\é:\\*", "é:\\"},
      {"€:\\SUB\\*", L"L:\\", L"\\\\?\\€:\\SUB\\*", "€:\\SUB"},
      {"é:*", L"L:\\", L"\\\\?\\é:\\*", "é:"},
      {"\\\\?\\é:\\*", L"L:\\", L"\\\\?\\é:\\*", "\\\\?\\é:\\"},
      // A drive alone through the namespaces names the volume, not its root: named as written.
      {"\\\\?\\L:*", L"L:\\", L"\\\\?\\L:*", "\\\\?\\L:"},
      {"\\\\?\\L:", L"L:\\", L"\\\\?\\L:", "\\\\?\\L:"},
      {"\\\\.\\L:*", L"L:\\", L"\\\\?\\L:*", "\\\\.\\L:"},
      // A final name's trailing blanks go, and without wildcards its dots; the "\\?\" form keeps them.
      {"L:\\A.TXT .", L"L:\\", L"\\\\?\\L:\\A.TXT", "L:\\"},
      {"L:\\*.", L"L:\\", L"\\\\?\\L:\\*.", "L:\\"},
      {"L:\\SUB\\..", L"L:\\", L"\\\\?\\L:\\SUB\\..", "L:\\SUB"},
      {"\\\\?\\L:\\A.TXT .", L"L:\\", L"\\\\?\\L:\\A.TXT .", "\\\\?\\L:\\"},
      // Longer than MAX_PATH, and than the room first tried for the full path.
      {deep + "\\*", L"L:\\", L"\\\\?\\" + deep_wide + L"\\*", deep},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.current = c.current;
    fake.nothing_matched = ERROR_PATH_NOT_FOUND;
    const ListingRun run = list(fake, c.file_spec.c_str());
    EXPECT_EQ(fake.searched, c.searched) << c.file_spec;
    EXPECT_EQ(run.status, EXIT_SYNTAX) << c.file_spec;
    EXPECT_EQ(run.output.errors,
              "filvane: the directory '" + c.named + "' could not be read: " + error_text(ERROR_PATH_NOT_FOUND) + "\n")
        << c.file_spec;
    EXPECT_EQ(fake.open_directories, 0) << c.file_spec;
  }
}

// The reason told is the host's own error, also past the 255 that the
// search's results can hold, whether the directory could not be opened or
// not read to its end.
TEST(FindWindows, TheReasonIsTheHostsErrorUnclipped) {
  for (const DWORD error : {DWORD{ERROR_DIRECTORY}, DWORD{ERROR_CANT_RESOLVE_FILENAME}, DWORD{ERROR_NETNAME_DELETED}}) {
    char text[256];
    ASSERT_NE(windows_error_text(error, text), 0u) << error;
    const std::string reason = text;
    for (const DWORD clipped : {DWORD{255}, error & 0xFF}) {
      windows_error_text(clipped, text);
      if (error > 255) {
        ASSERT_NE(reason, text) << error << " cannot be told from " << clipped;
      }
    }
    for (const bool started : {false, true}) {
      FakeWindows fake;
      fake.add(L"A.TXT");
      if (started) {
        fake.fail_next_call = 1;
        fake.next_error = error;
      } else {
        fake.entries.clear();
        fake.nothing_matched = error;
      }
      const ListingRun run = list(fake, "M:\\DIR\\*");
      EXPECT_EQ(run.status, started ? EXIT_INCOMPLETE : EXIT_SYNTAX) << error;
      EXPECT_EQ(run.output.errors, std::string("filvane: the directory 'M:\\DIR' could not be read") +
                                       (started ? " to its end: " : ": ") + reason + "\n")
          << error;
    }
  }
}

TEST(FindWindows, TheLabelIsMatchedAndFoundAsWindowsMatchesAndFindsNames) {
  const struct {
    const char* file_spec;
    bool files;  // FILE.TXT matches too
    bool label;
    const wchar_t* current;
  } cases[] = {
      // The label alone matches: it is the report.
      {"L:\\WORK*", false, true, L"L:\\"},
      {"L:\\WORKDISK", false, true, L"L:\\"},
      {"L:\\*DISK", false, true, L"L:\\"},
      {"L:\\WORKDIS?", false, true, L"L:\\"},
      {"L:\\WORKDISK?", false, true, L"L:\\"},  // '?' at the end matches nothing too
      {"L:\\*.", false, true, L"L:\\"},
      {"L:\\*.*", false, true, L"L:\\"},
      {"l:\\workdisk", false, true, L"L:\\"},
      // A final name's trailing blanks go, and without wildcards its trailing dots.
      {"L:\\WORKDISK ", false, true, L"L:\\"},
      {"L:\\WORKDISK..", false, true, L"L:\\"},
      {"L:\\WORKDISK. .", false, true, L"L:\\"},
      {"L:\\WORK* ", false, true, L"L:\\"},
      {"L:\\* ", true, true, L"L:\\"},
      // The "\\?\" form is searched as written: its trailing dots and blanks stay, each a character of the name.
      {"\\\\?\\L:\\WORKDISK", false, true, L"L:\\"},
      {"\\\\?\\l:\\workdisk", false, true, L"L:\\"},
      {"\\\\?\\L:\\WORKDISK.", false, false, L"L:\\"},
      {"\\\\?\\L:\\WORKDISK ", false, false, L"L:\\"},
      {"\\\\?\\L:\\WORKDISK. .", false, false, L"L:\\"},
      {"\\\\?\\L:\\WORK* ", false, false, L"L:\\"},
      {"\\\\?\\L:\\WORK*", false, true, L"L:\\"},
      {"\\\\?\\L:\\WORK*.", false, true, L"L:\\"},
      {"\\\\.\\L:\\WORKDISK. ", false, true, L"L:\\"},  // the other forms go by the path rules
      {"//?/L:/WORKDISK.", false, true, L"L:\\"},
      {"L:\\WORK", false, false, L"L:\\"},
      {"L:\\WORKDISKS", false, false, L"L:\\"},
      {"L:\\*.TXT", false, false, L"L:\\"},
      {"L:\\?ORK", false, false, L"L:\\"},
      {"L:\\", false, false, L"L:\\"},
      // With the files, first.
      {"l:\\*i*", true, true, L"L:\\"},
      {"L:\\*", true, true, L"L:\\"},
      {"L:\\*.TXT", true, false, L"L:\\"},
      // Each form of a root, and what is not one.
      {"\\\\?\\L:\\*", true, true, L"L:\\"},
      {"\\\\.\\L:\\*", true, true, L"L:\\"},
      {"\\\\SERVER\\SHARE\\*", true, true, L"L:\\"},
      {"\\\\?\\UNC\\SERVER\\SHARE\\*", true, true, L"L:\\"},
      {"L:*", true, true, L"L:\\"},
      {"*", true, true, L"L:\\"},
      {"*", true, false, L"L:\\SUB"},
      {"L:\\SUB\\*", true, false, L"L:\\"},
      {"\\\\?\\L:\\SUB\\*", true, false, L"L:\\"},
      {"\\\\SERVER\\SHARE\\SUB\\*", true, false, L"L:\\"},
      // '/' separates as '\' does, a leading one too.
      {"/*", true, true, L"L:\\SUB"},
      {"/WORK*", false, true, L"L:\\SUB"},
      {"/SUB/*", true, false, L"L:\\"},
      {"//?/L:/*", true, true, L"L:\\"},
      {"//./L:/*", true, true, L"L:\\"},
      {"//SERVER/SHARE/*", true, true, L"L:\\"},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.label_roots = {L"L:\\", L"\\\\?\\L:\\", L"\\\\.\\L:\\", L"\\\\SERVER\\SHARE\\",
                        L"\\\\?\\UNC\\SERVER\\SHARE\\"};
    fake.current = c.current;
    if (c.files) fake.add(L"FILE.TXT");
    const ListingRun run = list(fake, c.file_spec);
    const std::string lines = (c.label ? LABEL_LINE : "") + (c.files ? FILE_LINE : "");
    if (lines.empty()) {
      EXPECT_EQ(run.status, EXIT_SYNTAX) << c.file_spec;
      EXPECT_EQ(run.output.report, report_text::SYNTAX_MESSAGE) << c.file_spec;
    } else {
      EXPECT_EQ(run.status, EXIT_LISTED) << c.file_spec;
      EXPECT_EQ(run.output.report, report(lines)) << c.file_spec;
    }
    EXPECT_EQ(run.output.errors, "") << c.file_spec;
  }
}

// wine refuses a file named as a folder as an invalid name; that it is no
// folder is told, as Windows tells it.
TEST(FindWindows, AFileNamedAsAFolderIsToldAsNoDirectory) {
  const struct {
    DWORD refused;
    DWORD attributes;
    DWORD attributes_error;
    DWORD told;
  } cases[] = {
      {ERROR_INVALID_NAME, FILE_ATTRIBUTE_ARCHIVE, 0, ERROR_DIRECTORY},
      {ERROR_INVALID_NAME, FILE_ATTRIBUTE_DIRECTORY, 0, ERROR_INVALID_NAME},
      {ERROR_INVALID_NAME, 0, ERROR_FILE_NOT_FOUND, ERROR_INVALID_NAME},
      {ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_ARCHIVE, 0, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    fake.nothing_matched = c.refused;
    fake.directory_attributes = c.attributes;
    fake.attributes_error = c.attributes_error;
    const ListingRun run = list(fake, "G:\\nul.txt\\*");
    EXPECT_EQ(run.status, EXIT_SYNTAX) << c.refused << " " << c.attributes;
    EXPECT_EQ(run.output.errors, "filvane: the directory 'G:\\nul.txt' could not be read: " + error_text(c.told) + "\n")
        << c.refused << " " << c.attributes;
    if (c.refused == ERROR_INVALID_NAME) {
      EXPECT_EQ(fake.attributes_asked, L"\\\\?\\G:\\nul.txt");
    }
  }
}

TEST(FindWindows, AMatchingLabelDoesNotHideARefusedDirectory) {
  FakeWindows fake;
  fake.nothing_matched = ERROR_ACCESS_DENIED;
  const ListingRun run = list(fake, "L:\\*");
  EXPECT_EQ(run.status, EXIT_SYNTAX);
  EXPECT_EQ(run.output.report, report_text::SYNTAX_MESSAGE);
  const std::string told = "filvane: the directory 'L:\\' could not be read: ";
  EXPECT_EQ(run.output.errors.substr(0, told.size()), told);
}

}  // namespace
