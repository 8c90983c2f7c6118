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

// An INI file read at its current content on every read. The parsed form is
// kept and parsed again only when the bytes on disk differ from the bytes it
// came from, so an edit made while the program runs is never missed.
class TIniFile {
 public:
  explicit TIniFile(std::string path);

  std::string ReadString(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  std::vector<std::string> Keys(std::string_view section) const;
  const std::string& Path() const { return path_; }

 private:
  const TIniText& Current() const;

  std::string path_;
  mutable std::string bytes_;
  mutable bool loaded_ = false;
  mutable TIniText parsed_;
};

}  // namespace rr
