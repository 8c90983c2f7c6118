#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The controller's file store: one folder on this machine, one file in it per
// controller file. File names arrive from the host, so none of them is ever
// used as a path before IsValidName has passed it.
namespace rr::sim {

class TFileStore {
 public:
  struct TEntry {
    std::string name;  // as stored
    std::uint64_t size = 0;
  };

  // The files every controller has; Seed writes them when they are missing.
  static constexpr const char* kSystemConfig = "System.cfg";
  static constexpr const char* kMacros = "KPLSAVE.MAC";
  // The parameters file the seeded System.cfg names.
  static constexpr const char* kParameters = "PARAM.DAT";
  // System.cfg names the controller's firmware files, one a line: line 2
  // the kernel, 3 the system macros, 4 the mechanical configuration and 5
  // the (calibration) parameters file.
  static constexpr int kParametersLine = 5;

  // A fresh folder under $TMPDIR (or /tmp), removed with everything in it
  // when the store goes.
  TFileStore();
  // Keeps its files in `folder`, which is created when missing and left in
  // place at the end. Both throw std::system_error when the folder cannot
  // be had.
  explicit TFileStore(std::string folder);
  ~TFileStore();
  TFileStore(const TFileStore&) = delete;
  TFileStore& operator=(const TFileStore&) = delete;

  // Without a trailing "/".
  const std::string& Folder() const { return folder_; }

  // A plain name of printable characters. Refused: anything that could
  // leave the folder or hide in it ("/", "\\", "..", a leading "."), blanks
  // (a listing line is split at them) and the prompt characters, which
  // would end the host's read of a listing in the middle.
  static bool IsValidName(std::string_view name);

  // The stored name of the file the controller knows as `name`. Its file
  // system ignores case, so "system.CFG" finds "System.cfg"; an exact match
  // wins over one that differs in case.
  std::optional<std::string> Find(std::string_view name) const;
  // The content of the file `name` (found as Find does).
  std::optional<std::string> Read(std::string_view name) const;
  // Creates or replaces the file `name` whole or not at all. A file that
  // differs only in case is replaced under its stored name. False when the
  // name is invalid or the file could not be written.
  bool Write(std::string_view name, std::string_view bytes);
  // Removes the file `name` (found as Find does). False when there is none.
  bool Remove(std::string_view name);
  // Every regular file with a valid name, in byte order of the name.
  std::vector<TEntry> List() const;

  // The name on line kParametersLine of System.cfg, exactly as written
  // there (a host reads it so too). None when System.cfg is missing, has
  // fewer lines, or the line holds no valid name.
  std::optional<std::string> ParametersFile() const;

  // Writes System.cfg and KPLSAVE.MAC unless the store has them already.
  // The parameters file comes with a System.cfg written here (when it is
  // missing too); a store that brought its own configuration gets no
  // parameters file it did not ask for.
  void Seed();

 private:
  std::string PathOf(const std::string& storedName) const { return folder_ + "/" + storedName; }

  std::string folder_;
  bool owned_ = false;
};

}  // namespace rr::sim
