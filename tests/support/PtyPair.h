#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rr::test {

// A pseudo-terminal standing in for a serial cable: the link under test
// opens SlavePath() as its port, the test plays the controller on Master().
// The master is raw, so bytes pass unchanged both ways.
class TPtyPair {
 public:
  TPtyPair();  // throws std::runtime_error when the system has no ptys
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes all of `bytes` on the master.
  void Write(std::string_view bytes) const;
  // What the slave side sent, waiting up to `realMs` real milliseconds for
  // `count` bytes; returns fewer when they do not come.
  std::string Read(std::size_t count, int realMs = 1000) const;
  // Closes the master: the slave side sees the line hang up.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace rr::test
