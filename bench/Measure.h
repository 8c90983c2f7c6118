#pragma once

// What the benchmarks measure with: wall time, the CPU time and system calls
// of this process, memory from /proc, and the knobs that shorten a run.
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rr::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of this process so far, user and system, all threads.
inline double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// How often this process gave up the processor of its own accord: for a
// single-threaded event loop, how often it went to sleep and was woken.
inline long VoluntarySwitches() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "runs 0.912 to 1.104": how far apart the runs behind a median lie.
inline std::string RunRange(const std::vector<double>& values) {
  if (values.empty()) return "no runs";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "runs %.3f to %.3f", *low, *high);
  return text;
}

// The value below which `fraction` of the values lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// A knob from the environment: its value when set to a number, the quick
// value when REZEDAD_BENCH_QUICK is set, the full value otherwise.
inline double Knob(const char* name, double full, double quick) {
  if (const char* text = std::getenv(name); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end != text && value > 0) return value;
  }
  const char* q = std::getenv("REZEDAD_BENCH_QUICK");
  return q != nullptr && *q != '\0' && std::strcmp(q, "0") != 0 ? quick : full;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
inline long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream value(line.substr(field.size() + 1));
    long kib = -1;
    value >> kib;
    return kib;
  }
  return -1;
}

// Starts a new peak: VmHWM is the highest resident size since this call.
// False when the kernel does not allow it (VmHWM then counts from start).
inline bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Counts the system calls this thread makes, through the kernel's own
// counter on the raw_syscalls:sys_enter tracepoint (perf_event_open): exact,
// whichever library makes the call, and without slowing the calls the way
// tracing them would. Processes started before the counter are not counted,
// nor are those started after: it follows this thread only.
class TSyscallCounter {
 public:
  TSyscallCounter() {
    std::string id;
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
      std::ifstream in(path);
      if (in >> id) break;
    }
    if (id.empty()) {
      why_ = "the tracepoint raw_syscalls:sys_enter is not readable (tracefs)";
      return;
    }
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = std::strtoull(id.c_str(), nullptr, 10);
    attr.inherit = 0;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd_ < 0) why_ = std::string("perf_event_open: ") + std::strerror(errno);
  }
  ~TSyscallCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  TSyscallCounter(const TSyscallCounter&) = delete;
  TSyscallCounter& operator=(const TSyscallCounter&) = delete;

  bool Available() const { return fd_ >= 0; }
  // Why the count is not available.
  const std::string& Why() const { return why_; }
  // The calls so far (the read that fetches the count included).
  double Count() const {
    std::uint64_t value = 0;
    if (fd_ < 0 || ::read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
      return NAN;
    }
    return static_cast<double>(value);
  }

 private:
  int fd_ = -1;
  std::string why_;
};

// CPU time and system calls together, taken before and after a part.
struct TUsage {
  double Cpu = 0;
  double Calls = 0;
};

inline TUsage UsageNow(const TSyscallCounter& counter) { return {CpuSeconds(), counter.Count()}; }

inline TUsage operator-(const TUsage& a, const TUsage& b) {
  return {a.Cpu - b.Cpu, a.Calls - b.Calls};
}

inline TUsage& operator+=(TUsage& a, const TUsage& b) {
  a.Cpu += b.Cpu;
  a.Calls += b.Calls;
  return a;
}

}  // namespace rr::bench
