# SPDX-License-Identifier: MIT
# What the tests of the search and the program need beyond the build, as
# labels for ctest -L and -LE. ctest reads this after it has added the tests
# that it found in the two test programs (the portable one's prefixed).
set(needs_root
  FindPosix.ANameWithoutWildcardsIsLookedUpInOneDirectoryWhileItsPathChanges
  FindPosix.TheHostsNoDumpAndImmutableFlagsShow
  FindPosix.TheVolumeLabelComesFirstAtTheRootOfALabelledFileSystem
  FindPosix.ALookupThatFailsInADirectoryThatMayNotBeReadIsTheEntrysFailure
  HashedDirectory.ADamagedIndexEndsTheReportWithTheKernelsReason
  HashedDirectory.ADirectoryThatMayNoLongerBeSearchedIsReadToItsEnd
  HashedDirectory.ADirectoryThatMayNotBeSearchedGivesWhatOneReadGives
  HashedDirectory.AnIndexFlagWithoutDirIndexIsReadFromStartToEnd
  HashedDirectory.ARunOfNamesOfOneHashOnARangeBoundaryIsListedOnce
  OwnAttributesMount.FatThroughVfatShowsEachFlagAndTheLabel
  ProgramTest.ADirectoryThatMayBeReadButNotSearchedListsZerosUntold
  ProgramTest.ADirectoryThatMayNotBeReadIsNamed
  UsableCpus.AQuotaOfOneCpuStartsNoHelper)
foreach(test IN LISTS filvane_posix_tests_TESTS filvane_portable_tests_TESTS)
  string(REGEX REPLACE "^portable\\." "" name "${test}")
  list(FIND needs_root "${name}" at)
  if(name MATCHES "^SlowFsTest\\.|^OwnAttributesMount\\.NtfsThroughNtfs3g")  # mounted through FUSE
    set_tests_properties("${test}" PROPERTIES LABELS "root;FUSE")
  elseif(at GREATER -1)
    set_tests_properties("${test}" PROPERTIES LABELS root)
  endif()
endforeach()
