/*
 * Parses INI text into case-insensitive sections and keys, and serves reads of a file that may
 * change while the program runs. TIniText holds one parsed snapshot. TIniFile keeps the last
 * bytes, their parse, the file's stamp and the time of the read, and on each lookup Current
 * decides whether to reuse them, reread the file or reparse it. StampOf gets the stamp through
 * stat(2); a path that cannot be stat'ed gives an invalid stamp, which forces a read.
 */
#include "config/IniFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "common/FileUtil.h"
#include "common/Utils.h"

namespace rr {

TIniText::TIniText(std::string_view text) {
  Section* current = nullptr;  // entries before the first section belong nowhere
  for (const std::string& rawLine : SplitLines(text)) {
    const std::string line = Trim(rawLine);
    // A comment is recognised only when ";" is the first character after trimming, so a ";" later
    // in a line stays part of the value.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A "[" line without "]" is not a header and falls through to be read as a possible key
      // line.
      if (close != std::string::npos) {
        const std::string name = LowerCase(Trim(std::string_view(line).substr(1, close - 1)));
        // A section that appears again adds nothing: its first occurrence
        // is the one that counts, like a key's.
        auto [it, inserted] = sections_.try_emplace(name);
        current = inserted ? &it->second : nullptr;
        continue;
      }
    }
    const auto eq = line.find('=');
    // Lines before the first header, or inside a repeated section, have no current section and are
    // dropped.
    if (eq == std::string::npos || current == nullptr) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty()) continue;
    std::string lower = LowerCase(key);
    auto [it, inserted] =
        current->entries.try_emplace(std::move(lower), Trim(std::string_view(line).substr(eq + 1)));
    // A later duplicate key changes neither entries nor keys, so the first value and spelling
    // stay.
    if (inserted) current->keys.push_back(std::move(key));
  }
}

std::string TIniText::ReadString(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(LowerCase(Trim(section)));
  if (s == sections_.end()) return {};
  const auto e = s->second.entries.find(LowerCase(Trim(key)));
  return e == s->second.entries.end() ? std::string() : e->second;
}

bool TIniText::SectionExists(std::string_view section) const {
  return sections_.count(LowerCase(Trim(section))) != 0;
}

std::vector<std::string> TIniText::Keys(std::string_view section) const {
  const auto s = sections_.find(LowerCase(Trim(section)));
  return s == sections_.end() ? std::vector<std::string>() : s->second.keys;
}

TFileStamp StampOf(const std::string& path) {
  struct stat st {};
  TFileStamp stamp;
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.Valid = true;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.ModifiedSec = st.st_mtim.tv_sec;
  stamp.ModifiedNsec = st.st_mtim.tv_nsec;
  stamp.ChangedSec = st.st_ctim.tv_sec;
  stamp.ChangedNsec = st.st_ctim.tv_nsec;
  return stamp;
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

TIniFile TIniFile::FromText(std::string text) {
  // The empty path means nothing by itself; inMemory_ is what makes Current skip the file.
  TIniFile file{std::string()};
  file.inMemory_ = true;
  file.parsed_ = TIniText(text);
  file.bytes_ = std::move(text);
  file.loaded_ = true;
  return file;
}

const TIniText& TIniFile::Current() const {
  if (inMemory_) return parsed_;
  // The stamp is taken before the read: an edit that lands during the read
  // changes the stamp again and is read next time.
  const TFileStamp stamp = StampOf(path_);
  constexpr long long kSecondNs = 1'000'000'000;
  const long long modifiedNs = stamp.ModifiedSec * kSecondNs + stamp.ModifiedNsec;
  const long long changedNs = stamp.ChangedSec * kSecondNs + stamp.ChangedNsec;
  // Example: a file modified at 10.2 s and read at 10.9 s is not settled (10.2 + 1 is not below
  // 10.9), so each lookup rereads it until a read happens after 11.2 s.
  const bool settled = std::max(modifiedNs, changedNs) + kSecondNs < readAtNs_;
  if (loaded_ && stamp.Valid && stamp == stamp_ && settled) return parsed_;
  readAtNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  std::string bytes;
  // A failed read counts as an empty file, so every key reads empty instead of the lookup failing.
  if (!ReadWholeFile(path_, bytes, kMaxConfigBytes)) bytes.clear();
  // Equal bytes keep the old parse, so a touched but unchanged file costs one read and a compare
  // but no parse.
  if (!loaded_ || bytes != bytes_) {
    parsed_ = TIniText(bytes);
    bytes_ = std::move(bytes);
    loaded_ = true;
  }
  // The stamp from before the read is stored even when the bytes did not change, so the next
  // lookup can reuse the parse.
  stamp_ = stamp;
  return parsed_;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key) const {
  return Current().ReadString(section, key);
}

bool TIniFile::SectionExists(std::string_view section) const {
  return Current().SectionExists(section);
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  return Current().Keys(section);
}

}  // namespace rr
