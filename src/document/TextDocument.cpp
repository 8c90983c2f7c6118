#include "document/TextDocument.h"

#include <cstdio>

#include "common/Errors.h"
#include "common/Utils.h"

namespace rr {

namespace {

constexpr int kMaxUniqueNumber = 999;
constexpr std::size_t kUploadPrefixLength = 115;
constexpr std::size_t kUploadNameLength = 123;
constexpr char kEndOfFile = '\x1A';

}  // namespace

std::string UniqueName(const std::string& base,
                       const std::function<bool(const std::string&)>& taken) {
  std::string name;
  for (int i = 1; i <= kMaxUniqueNumber; ++i) {
    name = base + std::to_string(i);
    if (i == kMaxUniqueNumber || !taken(name)) break;
  }
  return name;
}

std::string UploadedName(const std::string& terminalName) {
  std::string name = ("(Uploaded from " + terminalName).substr(0, kUploadPrefixLength);
  return (name + ") NoName").substr(0, kUploadNameLength);
}

std::vector<std::string> ReadTextLines(std::string_view bytes) {
  std::vector<std::string> lines = SplitLines(bytes);
  if (!lines.empty()) {
    std::string& last = lines.back();
    if (const auto mark = last.find(kEndOfFile); mark != std::string::npos) {
      last.erase(mark);
      // A last line that was nothing but the mark (the padding of a file
      // that came by XModem) is no line of the text: kept, every round trip
      // through the controller would add an empty line.
      if (mark == 0) lines.pop_back();
    }
  }
  return lines;
}

std::string WriteTextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void WriteLineRecords(TByteWriter& out, const std::vector<std::string>& lines) {
  out.WriteI32(static_cast<std::int32_t>(lines.size()));
  for (const std::string& line : lines) out.WriteFixedStr(line, kLineRecordSize);
}

std::vector<std::string> ReadLineRecords(TByteReader& in) {
  const std::int32_t count = in.ReadI32();
  if (count < 0) throw EReadError();
  in.CheckCount(static_cast<std::uint64_t>(count), kLineRecordSize);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) lines.push_back(in.ReadFixedStr(kLineRecordSize));
  return lines;
}

std::string CaretStatus(std::string_view text, std::size_t position) {
  if (text.empty()) return {};
  if (position > text.size()) position = text.size();
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  const int column = 1 + static_cast<int>(position - lineStart);
  char status[32];
  std::snprintf(status, sizeof status, "%6d:%4d ", line, column);
  return status;
}

std::vector<std::string> ControllerFileRows(const std::vector<std::string>& listing) {
  std::vector<std::string> rows;
  for (const std::string& line : listing) {
    // As a byte: a name in a national code page starts at 0x80 or above and
    // must not turn negative in a signed char.
    if (line.size() >= 14 && line[12] == ' ' && line[13] == ' ' &&
        static_cast<unsigned char>(line[0]) >= 'A') {
      rows.push_back(line);
    }
  }
  return rows;
}

std::string ControllerFileName(const std::string& row) {
  return ExtractField(row, " ", 1) + "." + ExtractField(row, " ", 2);
}

}  // namespace rr
