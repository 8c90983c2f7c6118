#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rr {

// The parsed form of an INI text. Section names and keys compare without
// regard to ASCII letter case; blanks around keys and values are dropped;
// lines beginning with ";" and lines without "=" hold no entry; the first
// occurrence of a section and of a key within it counts.
class TIniText {
 public:
  TIniText() = default;
  explicit TIniText(std::string_view text);

  // The value, or the empty text when the section or key is absent. An
  // empty value reads the same as an absent one.
  std::string ReadString(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  // The keys of a section in file order, as written, each once.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Section {
    std::vector<std::string> keys;                         // as written, file order
    std::unordered_map<std::string, std::string> entries;  // lower-case key -> value
  };
  std::unordered_map<std::string, Section> sections_;  // lower-case name -> section
};

// The most an INI file may hold: a hundred times what the default
// configuration takes, and a bound on what a damaged file can cost.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;

// What tells one state of a file from another without reading it: device,
// inode, size and the nanosecond modification and change times. An edit,
// a replacement by rename and a restored modification time all change it.
struct TFileStamp {
  bool Valid = false;
  unsigned long long Device = 0, Inode = 0;
  long long Size = 0, ModifiedSec = 0, ModifiedNsec = 0, ChangedSec = 0, ChangedNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& path);

// An INI file read at its current content. The file is read again only when
// its stamp changed since the last read, and parsed again only when its
// bytes changed, so an edit made while the program runs is never missed and
// a lookup costs one stat(2). File times move in steps of a clock tick, so
// two edits of the same size within one tick can leave the same stamp: a
// file modified less than a second before it was last read is read again
// until that second has passed.
class TIniFile {
 public:
  explicit TIniFile(std::string path);
  // A file that lives in memory only (no path): `text` is its content.
  static TIniFile FromText(std::string text);

  std::string ReadString(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  std::vector<std::string> Keys(std::string_view section) const;
  const std::string& Path() const { return path_; }

 private:
  const TIniText& Current() const;

  std::string path_;
  bool inMemory_ = false;
  mutable std::string bytes_;
  mutable bool loaded_ = false;
  mutable TFileStamp stamp_;
  mutable long long readAtNs_ = 0;  // real time of the last read
  mutable TIniText parsed_;
};

}  // namespace rr
