#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

namespace rr {

// --- Naming of document windows ---

// `base` followed by the first number from 1 that `taken` refuses; 999 when
// 1 to 998 are all taken ("NoName" gives NoName1, then NoName2, ...).
std::string UniqueName(const std::string& base,
                       const std::function<bool(const std::string&)>& taken);

// The name of a document fresh from a controller, before unique naming:
// "(Uploaded from <terminal>) NoName", the first part cut to 115 characters,
// the whole to 123.
std::string UploadedName(const std::string& terminalName);

// --- Text documents (macros, parameters, scripts) ---

// The lines of a text file: a line ends at CR LF, a lone LF or a lone CR;
// a last line holding the end-of-file mark 0x1A is cut before it.
std::vector<std::string> ReadTextLines(std::string_view bytes);
// Each line followed by CR LF.
std::string WriteTextLines(const std::vector<std::string>& lines);

// The lines as the desktop file keeps them: a 32-bit count, then one
// 256-byte record a line (length byte, at most 255 text bytes, zeros).
inline constexpr std::size_t kLineRecordSize = 256;
void WriteLineRecords(TByteWriter& out, const std::vector<std::string>& lines);
// A count the remaining bytes cannot hold is a read error, before any
// allocation.
std::vector<std::string> ReadLineRecords(TByteReader& in);

// The caret status of a text editor: "%6d:%4d " with the line (1 + the line
// feeds before `position`) and the column (1 + the characters after the last
// of them). Empty for an empty text.
std::string CaretStatus(std::string_view text, std::size_t position);

// --- Controller files ---

// The rows of a controller listing that name files: the 13th and 14th
// characters are blanks and the first is "A" or later.
std::vector<std::string> ControllerFileRows(const std::vector<std::string>& listing);
// A row's file name: its first blank-separated field, ".", its second
// ("BRIMLOK  EXE ..." gives "BRIMLOK.EXE").
std::string ControllerFileName(const std::string& row);

}  // namespace rr
