// SPDX-License-Identifier: MIT
// The report's fixed lines as a user sees them, for the tests that read
// whole reports.
#pragma once

#include <string>

namespace report_text {

const std::string BANNER = "  Filvane " FILVANE_SHORT_VERSION " - directory lister";
// The banner, two empty lines, the column header and the rule.
const std::string HEAD = BANNER + "\n\n\n" +
                         "  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\n"
                         "  ----------------------------------------------------------------------------\n";
const std::string RULE = "  ----------------------------------------------------------------------------\n";
// Ends without a line end.
const std::string SYNTAX_MESSAGE = "  SYNTAX: FILVANE <wildfilespec>\n  SYNTAX: FILVANE <singlefile>  \n" + BANNER;

// The total line and the empty line after it; `number` as it stands in the
// line, blanks included.
inline std::string total_line(const std::string& number) {
  return "  Total Bytes This File/Directory(s)   " + number + "\n\n";
}

}  // namespace report_text
