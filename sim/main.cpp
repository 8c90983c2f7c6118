// REZedadSim: a simulated robot controller on TCP or on a pseudo-terminal.
//
// It prints one line, "LISTENING TCP <port>" or "LISTENING PTY <path>", then
// serves hosts and reads control commands on standard input, answering each
// with "OK" or "ERROR <why>" on standard output. It ends with "quit" or when
// standard input closes.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/Utils.h"
#include "sim/SimServer.h"

namespace {

constexpr const char* kUsage =
    "usage: REZedadSim [--tcp PORT | --pty] [--model M] [--version V] [--baud B]\n"
    "                  [--lfcr] [--refuse-char ?|#]\n";

struct TOptions {
  bool pty = false;
  int port = 0;
  std::string model = rr::sim::TControllerModel::kDefaultModel;
  std::string version = rr::sim::TControllerModel::kDefaultVersion;
  int baud = 9600;
  bool lfcr = false;
  char refusalPrompt = '?';
};

std::optional<TOptions> ParseOptions(const std::vector<std::string>& args) {
  TOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--lfcr") {
      options.lfcr = true;
    } else if (!hasValue) {
      return std::nullopt;
    } else if (arg == "--tcp") {
      options.pty = false;
      if (!rr::TryStrToInt(args[++i], options.port) || options.port < 0 || options.port > 65535) {
        return std::nullopt;
      }
    } else if (arg == "--model") {
      options.model = args[++i];
    } else if (arg == "--version") {
      options.version = args[++i];
    } else if (arg == "--baud") {
      if (!rr::TryStrToInt(args[++i], options.baud) ||
          !rr::sim::TControllerModel::IsBaudRate(options.baud)) {
        return std::nullopt;
      }
    } else if (arg == "--refuse-char") {
      const std::string& prompt = args[++i];
      if (prompt != "?" && prompt != "#") return std::nullopt;
      options.refusalPrompt = prompt[0];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that vanishes mid-reply must cost us that client, not our life.
  std::signal(SIGPIPE, SIG_IGN);

  const std::optional<TOptions> options =
      ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  try {
    rr::sim::TSimServer server;
    server.Model().SetModel(options->model);
    server.Model().SetVersion(options->version);
    server.Model().SetLfCr(options->lfcr);
    server.Model().SetRefusalPrompt(options->refusalPrompt);
    server.SetBaud(options->baud);
    if (options->pty) {
      server.OpenPty();
    } else {
      server.ListenTcp(options->port);
    }
    std::cout << server.ListeningLine() << std::endl;
    server.Run(0, 1);
  } catch (const std::exception& e) {
    std::cerr << "REZedadSim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
