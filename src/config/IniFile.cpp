#include "config/IniFile.h"

#include "common/FileUtil.h"
#include "common/Utils.h"

namespace rr {

TIniText::TIniText(std::string_view text) {
  Section* current = nullptr;  // entries before the first section belong nowhere
  for (const std::string& rawLine : SplitLines(text)) {
    const std::string line = Trim(rawLine);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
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
    if (eq == std::string::npos || current == nullptr) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty()) continue;
    std::string lower = LowerCase(key);
    auto [it, inserted] =
        current->entries.try_emplace(std::move(lower), Trim(std::string_view(line).substr(eq + 1)));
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

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

const TIniText& TIniFile::Current() const {
  // The file is small; reading it again is cheap and is the only check that
  // cannot miss an edit (time stamps can repeat within one tick).
  std::string bytes;
  if (!ReadWholeFile(path_, bytes, kMaxConfigBytes)) bytes.clear();
  if (!loaded_ || bytes != bytes_) {
    parsed_ = TIniText(bytes);
    bytes_ = std::move(bytes);
    loaded_ = true;
  }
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
