// SPDX-License-Identifier: MIT
// The file's own attributes: the values each file system gives decoded, and
// the flags the search makes of them, over a small directory in memory whose
// entries answer as vfat, exFAT, ntfs3 and the SMB client answer where this
// kernel has none of them to mount.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/posix/find_posix.h"
#include "host/posix/system/own_attributes.h"
#include "search/find_record.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

std::string host_word(std::uint32_t word) { return std::string(reinterpret_cast<const char*>(&word), sizeof word); }

const unsigned char* data(const std::string& value) { return reinterpret_cast<const unsigned char*>(value.data()); }

// The own bits a value gives, or "none" where it gives none.
std::string taken(AttributeSource source, const std::string& value) {
  EntryStat entry{};
  if (!take_own_attributes(source, data(value), value.size(), &entry)) return "none";
  return (entry.own == OwnAttributes::whole ? "whole " : "added ") + std::to_string(entry.own_bits);
}

TEST(OwnAttributes, EachFileSystemsValueIsDecoded) {
  const struct {
    AttributeSource source;
    std::string value;
    const char* expected;
  } cases[] = {
      {AttributeSource::ntfs_be, bytes({0, 0, 0, 0x27}), "whole 39"},    // read-only, hidden, system, archive
      {AttributeSource::ntfs_be, bytes({0, 0, 0, 0x30}), "whole 32"},    // a directory's: its bit is the kind's
      {AttributeSource::ntfs_be, bytes({0, 0, 0x08, 0x02}), "whole 2"},  // compressed, hidden
      {AttributeSource::ntfs_be, bytes({0x27, 0, 0, 0}), "whole 0"},     // little-endian is not what it gives
      {AttributeSource::ntfs_be, bytes({0, 0, 0x27}), "none"},
      {AttributeSource::ntfs3_dos, bytes({0x06}), "whole 6"},
      {AttributeSource::ntfs3_dos, bytes({0x06, 0}), "none"},
      {AttributeSource::fat_ioctl, host_word(0x21), "whole 33"},
      {AttributeSource::fat_ioctl, host_word(0x18), "whole 0"},  // a volume label's and a directory's bits
      {AttributeSource::cifs, host_word(0x80), "whole 0"},       // "normal"
      {AttributeSource::cifs, host_word(0x2007), "whole 7"},
      {AttributeSource::cifs, "", "none"},
      {AttributeSource::none, host_word(0x27), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(taken(c.source, c.value), c.expected) << static_cast<int>(c.source);
}

// Wine writes "0x2"; Samba writes the same text, a NUL and a record of its
// own; anything else is no DOS attribute, and a hostile value changes nothing.
TEST(OwnAttributes, UserDosAttribIsReadAsWineAndSambaWriteIt) {
  const std::string megabyte_of_digits = "0x" + std::string(1 << 20, '2');
  const std::string megabyte_after_a_nul = "0x6" + std::string(1 << 20, '\0');
  const std::string megabyte_of_garbage(1 << 20, '\xff');
  const struct {
    std::string value;
    const char* expected;
  } cases[] = {
      {"0x2", "added 2"},
      {"0x6", "added 6"},
      {"0x27", "added 7"},  // archive is the kind's: wine shows every file so
      {"0x1", "added 1"},
      {"0x10", "added 0"},
      {"0x2" + bytes({0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x22}), "added 2"},  // Samba's
      {"0x000000000000002", "added 2"},                                     // leading zeros are no digits of the number
      {"0xFfFf", "added 7"},
      {"0x", "none"},
      {"0x" + bytes({0}), "none"},
      {"", "none"},
      {"0", "none"},
      {"2", "none"},
      {"0X2", "none"},
      {" 0x2", "none"},
      {"0x2 ", "none"},
      {"0x-2", "none"},
      {"0x+2", "none"},
      {"0x0x2", "none"},
      {"0xg", "none"},
      {"garbage", "none"},
      {"0xFFFFFFFF", "added 7"},
      {"0x100000002", "none"},  // past 32 bits
      {"0x99999999999999999999999999999999", "none"},
      {megabyte_of_digits, "none"},
      {megabyte_after_a_nul, "added 6"},
      {megabyte_of_garbage, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taken(AttributeSource::dos_attrib, c.value), c.expected) << c.value.substr(0, 40);
  }
}

// A directory in memory, its access's fields set by name: each entry answers
// its describe with a stat, then its own attributes as a file system of
// `source` gives them (a value, or the errno value of their reading).
struct OwnEntry {
  std::string name;
  EntryKind kind;
  std::string value;  // as the file system gives it
  int error = 0;      // of reading the attributes: 0 for the value
  bool read_only_mode = false;
};

struct OwnDirectory {
  AttributeSource source;
  std::vector<OwnEntry> entries;
  std::string label;
  std::size_t next = 0;
};

OwnDirectory& of(void* context) { return *static_cast<OwnDirectory*>(context); }

DirectoryAccess access_to(OwnDirectory& directory) {
  DirectoryAccess access{};
  access.context = &directory;
  access.open = [](void* context, const char*, OpenDirectory** opened) {
    of(context).next = 0;
    *opened = reinterpret_cast<OpenDirectory*>(context);
    return 0;
  };
  access.open_to_look_up = [](void* context, const char*, OpenDirectory** opened, bool* readable) {
    *readable = true;
    of(context).next = 0;
    *opened = reinterpret_cast<OpenDirectory*>(context);
    return 0;
  };
  access.open_again = [](void*, OpenDirectory*, OpenDirectory**) { return ENOTSUP; };
  access.read = [](void* context, OpenDirectory*, DirName* name) {
    OwnDirectory& read = of(context);
    if (read.next == read.entries.size()) return READ_END;
    const OwnEntry& entry = read.entries[read.next++];
    *name = DirName{entry.name.c_str(), entry.name.size(), entry.kind, 0};
    return 0;
  };
  access.close = [](void*, OpenDirectory*) {};
  access.describe = [](void* context, OpenDirectory*, const char* name, EntryStat* stat) {
    for (const OwnEntry& entry : of(context).entries) {
      if (entry.name != name) continue;
      *stat = EntryStat{entry.kind, entry.read_only_mode, false, 3, 700000000};
      if (of(context).source == AttributeSource::none) return 0;
      return take_read_attributes(of(context).source, entry.error, data(entry.value), entry.value.size(), stat);
    }
    return ENOENT;
  };
  access.may_search = [](void*, OpenDirectory*) { return true; };
  access.volume_label = [](void* context, OpenDirectory*, char label[VOLUME_LABEL_MAX], std::int64_t* modified) {
    const std::string& own = of(context).label;
    std::memcpy(label, own.c_str(), own.size() + 1);
    *modified = 700000000;
    return own.size();
  };
  access.prepare_helper = [](void*) {};
  access.hash_ordered = [](void*, OpenDirectory*, std::uint64_t*) { return false; };
  access.hash_position = [](void*, std::uint64_t, std::uint64_t) { return std::uint64_t{0}; };
  access.seek = [](void*, OpenDirectory*, std::uint64_t) { return ENOTSUP; };
  access.restart = [](void* context, OpenDirectory*) { return of(context).next = 0, 0; };
  return access;
}

// Each entry as "NAME RHSA-flags kind", the undescribed counted at the end.
std::string listed(OwnDirectory& directory, const char* pattern = "d/*") {
  const DirectoryAccess access = access_to(directory);
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context, SearchTuning{0, 0, ReadingWay::from_start}, access);
  FindRecord record;
  std::string text;
  for (std::uint16_t result = posix.find_first(posix.context, pattern, ATTR_ALL_MASK, record); result == 0;
       result = posix.find_next(posix.context, record)) {
    const std::uint8_t a = record.attribute;
    text += std::string(record.name) + " " + (a & ATTR_READ_ONLY ? "R" : "-") + (a & ATTR_HIDDEN ? "H" : "-") +
            (a & ATTR_SYSTEM ? "S" : "-") + (a & ATTR_ARCHIVE ? "A" : "-") +
            (a & ATTR_VOLUME_LABEL ? " label"
             : a & ATTR_DIRECTORY  ? " dir"
                                   : "") +
            (record.packed_date == 0 ? " zeros" : "") + ", ";
  }
  const SearchOutcome& outcome = *posix.outcome(posix.context);
  if (outcome.undescribed != 0)
    text += "undescribed " + std::to_string(outcome.undescribed) + " from " + outcome.undescribed_name;
  return text;
}

TEST(OwnAttributesSearch, TheFlagsAreTheFilesOwnOnEachFileSystemThatKeepsThem) {
  setenv("TZ", "UTC", 1);
  const struct {
    const char* what;
    OwnDirectory directory;
    const char* expected;
  } cases[] = {
      {"vfat: each flag alone and together, a directory, a hidden directory, the label as it was",
       {AttributeSource::fat_ioctl,
        {{"R.TXT", EntryKind::regular, host_word(0x01)},
         {"H.TXT", EntryKind::regular, host_word(0x02)},
         {"S.TXT", EntryKind::regular, host_word(0x04)},
         {"A.TXT", EntryKind::regular, host_word(0x20)},
         {"ALL.TXT", EntryKind::regular, host_word(0x27)},
         {"NONE.TXT", EntryKind::regular, host_word(0x00), 0, true},  // its mode's read-only is not its own
         {"DIR", EntryKind::directory, host_word(0x10)},
         {"HDIR", EntryKind::directory, host_word(0x12)},
         {".dot", EntryKind::regular, host_word(0x20)}},  // a dot hides nothing there
        "STICK"},
       "STICK ---- label, R.TXT R---, H.TXT -H--, S.TXT --S-, A.TXT ---A, ALL.TXT RHSA, NONE.TXT ----, DIR ---- dir, "
       "HDIR -H-- dir, .dot ---A, "},
      {"exFAT in a kernel whose exfat has no FAT ioctl: the attributes are made up",
       {AttributeSource::fat_ioctl,
        {{"a.txt", EntryKind::regular, "", ENOTTY},
         {".h", EntryKind::regular, "", ENOTTY, true},
         {"d", EntryKind::directory, "", ENOTTY}},
        ""},
       "a.txt ---A, .h RH-A, d ---- dir, "},
      {"ntfs3: system.dos_attrib, a byte; a file whose entry names no attribute made up",
       {AttributeSource::ntfs3_dos,
        {{"pagefile.sys", EntryKind::regular, bytes({0x26})},
         {"d", EntryKind::directory, bytes({0x12})},
         {"odd", EntryKind::regular, "", ENODATA}},
        ""},
       "pagefile.sys -HSA, d -H-- dir, odd ---A, "},
      {"cifs: user.cifs.dosattrib; a special file shows what the server keeps",
       {AttributeSource::cifs,
        {{"ro", EntryKind::regular, host_word(0x01)},
         {"fifo", EntryKind::special, host_word(0x20)},
         {"s", EntryKind::directory, host_word(0x16)}},
        ""},
       "ro R---, fifo ---A, s -HS- dir, "},
      {"user.DOSATTRIB: added to the made-up flags, garbage and a value too long changing nothing",
       {AttributeSource::dos_attrib,
        {{"h.txt", EntryKind::regular, "0x2"},
         {"s.txt", EntryKind::regular, "0x4"},
         {"r.txt", EntryKind::regular, "0x1"},
         {"m.txt", EntryKind::regular, "0x0", 0, true},
         {"g.txt", EntryKind::regular, "garbage"},
         {"x.txt", EntryKind::regular, "0x"},
         {"big.txt", EntryKind::regular, "", ERANGE},
         {"none", EntryKind::regular, "", ENODATA},
         {".dot", EntryKind::regular, "0x0"},
         {"d", EntryKind::directory, "0x12"}},
        ""},
       "h.txt -H-A, s.txt --SA, r.txt R--A, m.txt R--A, g.txt ---A, x.txt ---A, big.txt ---A, none ---A, .dot -H-A, "
       "d -H-- dir, "},
  };
  for (auto c : cases) EXPECT_EQ(listed(c.directory), c.expected) << c.what;
}

// A reading of the attributes that fails for another reason than their
// absence is a failure of looking at the entry: zeros, and told.
TEST(OwnAttributesSearch, AnAttributeThatCannotBeReadIsAFailureOfTheEntry) {
  setenv("TZ", "UTC", 1);
  for (AttributeSource source :
       {AttributeSource::ntfs_be, AttributeSource::fat_ioctl, AttributeSource::cifs, AttributeSource::dos_attrib}) {
    for (int error : {EIO, EACCES, ETIMEDOUT}) {
      const std::string hidden = source == AttributeSource::dos_attrib ? "0x2"
                                 : source == AttributeSource::ntfs_be  ? bytes({0, 0, 0, 0x02})
                                                                       : host_word(0x02);
      OwnDirectory directory{source,
                             {{"ok", EntryKind::regular, hidden},
                              {"bad", EntryKind::directory, "", error},
                              {"after", EntryKind::regular, "", ENODATA}},
                             ""};
      EXPECT_EQ(listed(directory), std::string("ok -H") + (source == AttributeSource::dos_attrib ? "-A" : "--") +
                                       ", bad ---- dir zeros, after ---A, undescribed 1 from bad")
          << static_cast<int>(source) << " " << error;
      // Named alone, as a pattern finds it.
      EXPECT_EQ(listed(directory, "d/bad"), "bad ---- dir zeros, undescribed 1 from bad") << error;
    }
  }
}

}  // namespace
