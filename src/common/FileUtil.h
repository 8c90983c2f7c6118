#pragma once

#include <string>
#include <string_view>

namespace rr {

// Writes `bytes` to `path` whole or not at all: a temporary file in the same
// folder, flushed to disk, then renamed over the target. On failure the old
// file is untouched, the temporary is removed and EFileError is thrown with a
// message naming the file and the system's reason.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

bool FileExists(const std::string& path);
bool IsWritableDirectory(const std::string& path);

// Ensures a trailing "/" on a folder name.
std::string WithTrailingSlash(std::string folder);

}  // namespace rr
