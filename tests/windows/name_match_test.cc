// SPDX-License-Identifier: MIT
// Windows' rules for matching names, and the forms of a volume's root, as
// the label is found and matched by them.
#include "host/windows/name_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/windows/volume_root.h"

namespace {

// Tables of inputs and expected answers pin down two checks: whether a name matches a wildcard
// pattern, and whether a path is the root of a volume. The matcher works in a scratch array that
// its caller supplies, so this helper sizes one from the pattern's length and hands it over new
// for each call. It is held as chars because a std::vector<bool> packs its bits and has no bool
// array to point to.
bool matches(const std::u16string& pattern, const std::u16string& name) {
  std::vector<char> states(name_match_states(pattern.size()));
  return windows_name_matches(pattern.data(), pattern.size(), name.data(), name.size(),
                              reinterpret_cast<bool*>(states.data()));
}

TEST(WindowsNameMatch, MatchesAsWindowsMatchesNames) {
  const struct {
    std::u16string pattern;
    std::u16string name;
    bool matched;
  } cases[] = {
      {u"*", u"WORKDISK", true},
      {u"*.*", u"WORKDISK", true},
      {u"*.*", u"FILE.TXT", true},
      {u"*.*", u".PROFILE", true},
      {u"*.", u"WORKDISK", true},
      {u"*.", u"FILE.TXT", false},
      {u"WORK*", u"WORKDISK", true},
      {u"*DISK", u"WORKDISK", true},
      {u"*I*", u"WORKDISK", true},
      {u"*I*", u"FILE.TXT", true},
      {u"*X*", u"WORKDISK", false},
      {u"WORKDIS?", u"WORKDISK", true},
      {u"WORKDIS?", u"WORKDIS", true},  // '?' at the end matches nothing too
      {u"WORKDIS?", u"WORKDISKS", false},
      {u"????????", u"WORKDISK", true},
      {u"???", u"WORKDISK", false},
      {u"FILE????.TXT", u"FILE.TXT", true},  // and before a '.'
      {u"?ILE.TXT", u"FILE.TXT", true},
      {u"?FILE.TXT", u"FILE.TXT", false},
      {u"WORK?DISK", u"WORK.DISK", false},  // a '?' facing a '.' does not take it
      {u"WORK??DISK", u"WORK.DISK", false},
      {u"WORK?.DISK", u"WORK.DISK", true},
      {u"WORK.?ISK", u"WORK.DISK", true},
      {u"FILE.", u"FILE", true},
      {u"FILE.?", u"FILE", true},
      {u"FILE.TXT", u"FILE", false},
      {u"*.TXT", u"A.B.TXT", true},
      {u"*.B", u"A.B.C", false},
      {u"A*.C", u"A.B.C", true},
      {u"*.?", u"FILE.TX", false},
      {u"WORKDISK", u"WORKDISK", true},
      {u"WORKDISK", u"WORKDIS", false},
      {u"\u65E5*", u"\u65E5\u672C", true},
      {u"", u"WORKDISK", false},
      {u"*", u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.pattern, c.name), c.matched)
        << std::string(c.pattern.begin(), c.pattern.end()) << " / " << std::string(c.name.begin(), c.name.end());
  }
}

TEST(WindowsNameMatch, TakesTimeLinearInTheName) {
  // Stars and near-misses that a backtracking matcher takes exponential time over.
  std::u16string pattern;
  // Forty "*A" pairs can split 255 A's in a huge number of ways, and the closing "*B" fails them
  // all. No clock is read, so a matcher that backtracks shows up as a test that does not finish.
  for (int i = 0; i < 40; ++i) pattern += u"*A";
  pattern += u"*B";
  EXPECT_FALSE(matches(pattern, std::u16string(255, u'A')));
  EXPECT_TRUE(matches(pattern, std::u16string(254, u'A') + u"B"));
}

// A root must end in its backslash, and a share needs both names non-empty, so the doubled
// backslash before share fails.
TEST(VolumeRoot, KnowsEachFormOfARoot) {
  const struct {
    std::u16string path;
    bool root;
  } cases[] = {
      {u"L:\\", true},
      {u"l:\\", true},
      {u"\\\\?\\L:\\", true},
      {u"\\\\.\\L:\\", true},
      {u"\\\\server\\share\\", true},
      {u"\\\\?\\UNC\\server\\share\\", true},
      {u"\\\\?\\unc\\server\\share\\", true},
      {u"L:", false},
      {u"L:\\SUB\\", false},
      {u"\\\\?\\L:", false},
      {u"\\\\?\\L:\\SUB\\", false},
      {u"\\\\server\\", false},
      {u"\\\\server\\share\\SUB\\", false},
      {u"\\\\server\\\\share\\", false},
      {u"\\\\?\\UNC\\server\\", false},
      {u"1:\\", false},
      {u"\\", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_volume_root(c.path.data(), c.path.size()), c.root) << std::string(c.path.begin(), c.path.end());
  }
}

}  // namespace
