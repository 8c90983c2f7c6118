/*
 * Runs the command-line front end that drives a controller from scripts. Run installs a console
 * host, parses options wherever they stand and looks up the first positional word in the
 * Subcommands table. RunSubcommand checks the argument count and the input files before anything
 * else, then opens the configuration, turns the preset into link text, connects the terminal and
 * calls the handler with a TContext. Handlers write accepted replies to standard output and
 * messages through the host, and each one returns one of the kExit statuses.
 */
#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Version.h"
#include "app/AppPath.h"
#include "cli/ConsoleHost.h"
#include "common/ByteStream.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "document/TextDocument.h"
#include "document/TextTransfer.h"
#include "stations/StationTransfer.h"
#include "stations/Stations.h"
#include "terminal/FirmwareVersion.h"
#include "terminal/Terminal.h"

namespace rr::cli {

namespace {

// Used in the usage and version text and as the terminal's name.
constexpr const char* kProgram = "REZedadCli";
// A file of commands, stations or parameters is never this large; anything
// larger is not one.
constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// What the command line asked for.
struct TOptions {
  std::string preset;  // --preset: a preset's name in REZedad.ini
  std::string link;    // --link: a preset's text
  std::string home;    // --home: the program folder
  int timeoutMs = 0;   // --timeout: 0 is the usual 8 s
  bool noSave = false;
  bool keepGoing = false;
  bool help = false;
  bool version = false;
  std::string controllerFile;  // --controller-file
  std::vector<std::string> positional;
};

// Everything a subcommand works with.
struct TContext {
  TOptions& options;
  TConsoleHost& host;
  TConfiguration& config;
  TTerminal& terminal;
  const std::vector<std::string>& args;  // the subcommand's arguments
};

struct TSubcommand {
  const char* name;
  const char* arguments;  // as the usage line shows them
  const char* summary;
  const char* details;
  // Counted over the arguments after the subcommand's name; SIZE_MAX leaves "send" without an
  // upper limit.
  std::size_t minArgs;
  std::size_t maxArgs;
  // Files named by these argument positions must exist before the
  // controller is even asked.
  std::vector<std::size_t> inputFiles;
  // Left empty only for "paths", which Run sends to PrintPaths without connecting.
  std::function<int(TContext&)> run;
};

// "\r\n" and "\n\r" become "\n".
std::string ToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a pair of different characters collapses, so "\r\r" stays as two line ends.
    if ((c == '\r' || c == '\n') && i + 1 < text.size()) {
      const char next = text[i + 1];
      if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) ++i;
    }
    // A lone '\r' becomes '\n', as does the '\r' that starts a "\r\n" pair.
    out += c == '\r' ? '\n' : c;
  }
  return out;
}

// Only '/' counts as a separator, so a name such as "dir\\x" is returned whole.
std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed on every write so that replies appear in order with the messages the host writes to
  // standard error.
  std::fflush(stdout);
}

// A reply as lines on standard output: the controller ends its lines with
// CR LF, a script wants LF.
void PrintReply(const std::string& text) {
  if (text.empty()) return;
  std::string lines = ToLf(text);
  // Safe because the text is non-empty here, and ToLf never shortens a non-empty text to nothing.
  if (lines.back() != '\n') lines += '\n';
  Out(lines);
}

// The end of a command whose reply did not come: the link refused to carry
// it, the controller refused it, or the controller said nothing in time.
int ReplyOutcome(TContext& c, const std::string& command, const TReply& reply) {
  // The checks run in order: a link refusal is reported before a "?" prompt, and anything else
  // counts as a time-out.
  if (reply.Accepted()) return kExitOk;
  if (!c.terminal.CommandRefusal.empty()) {
    c.host.Say("Command not sent: " + c.terminal.CommandRefusal);
    return kExitBadInput;
  }
  if (reply.Prompt == "?") {
    c.host.Say("Invalid command. " + command);
    return kExitRefused;
  }
  c.host.Say("No reply from the controller.");
  return kExitTimeOut;
}

// Standard output holds the replies of accepted commands only; what the
// controller said when it refused one goes with the message.
int SendOne(TContext& c, const std::string& command) {
  // The controller's commands end with a CR.
  const TReply reply = c.terminal.SendCommand(command + "\r", c.options.timeoutMs);
  if (reply.Accepted()) {
    PrintReply(reply.Text);
  } else if (!reply.Text.empty()) {
    c.host.Say(ToLf(reply.Text));
  }
  return ReplyOutcome(c, command, reply);
}

// Reads a whole input file; says why not and gives nothing when it cannot.
std::optional<std::string> ReadInput(TConsoleHost& host, const std::string& path) {
  std::string bytes;
  std::string reason;
  if (ReadWholeFile(path, bytes, kMaxInputBytes, &reason)) return bytes;
  // A missing file gets the same message that RunSubcommand gives before connecting; any other
  // failure gets the reason from ReadWholeFile.
  if (errno == ENOENT) {
    host.Say("File " + path + " not exists.");
  } else {
    host.Say("Cannot read " + path + ": " + reason);
  }
  return std::nullopt;
}

bool WriteOutput(TConsoleHost& host, const std::string& path, std::string_view bytes) {
  try {
    // WriteFileAtomically reports failure by throwing, and its text becomes the message.
    WriteFileAtomically(path, bytes);
    return true;
  } catch (const std::exception& e) {
    host.Say(e.what());
    return false;
  }
}

// A transfer that ended without its result: the controller went quiet, or
// the transfer failed and said why.
int FailureOutcome(const TContext& c) { return c.terminal.Offline ? kExitTimeOut : kExitFailed; }

int CmdSend(TContext& c) {
  std::string command;
  // The words are joined with single blanks: {"MOV", "1"} gives "MOV 1".
  for (const std::string& word : c.args) command += (command.empty() ? "" : " ") + word;
  return SendOne(c, command);
}

int CmdRun(TContext& c) {
  const std::optional<std::string> bytes = ReadInput(c.host, c.args[0]);
  if (!bytes) return kExitBadInput;
  int outcome = kExitOk;
  for (const std::string& line : ReadTextLines(*bytes)) {
    if (Trim(line).empty()) continue;
    const int result = SendOne(c, line);
    if (result == kExitOk) continue;
    // A silent controller or a line the link cannot carry ends the run;
    // a refusal does unless the caller wants the rest sent anyway.
    if (result != kExitRefused || !c.options.keepGoing) return result;
    // With --keep-going the run still ends with the refused status, even when later lines succeed.
    outcome = result;
  }
  return outcome;
}

int CmdVersion(TContext& c) { return SendOne(c, "RFV"); }

int CmdFiles(TContext& c) {
  // If Offline is set afterwards, the controller did not answer the listing.
  c.terminal.ListDirectory();
  if (c.terminal.Offline) {
    c.host.Say("No reply from the controller.");
    return kExitTimeOut;
  }
  for (const std::string& line : c.terminal.DirListing) Out(line + "\n");
  return kExitOk;
}

int CmdUpload(TContext& c) {
  // Without LOCAL_FILE, the controller's name is used as the local path, as given.
  const std::string local = c.args.size() > 1 ? c.args[1] : c.args[0];
  if (c.terminal.UploadFile(c.args[0], local, true, true)) return kExitOk;
  return FailureOutcome(c);
}

int CmdDownload(TContext& c) {
  // Example: "out/a.bin" is sent to the controller as "a.bin".
  const std::string controllerName = c.args.size() > 1 ? c.args[1] : FileNameOf(c.args[0]);
  if (c.terminal.DownloadFile(c.args[0], controllerName, true)) return kExitOk;
  return FailureOutcome(c);
}

int CmdStationsUpload(TContext& c) {
  TStationsObject stations(c.config, "");
  UploadStationsDocument(c.terminal, stations, {});
  if (c.terminal.Offline) {
    c.host.Say("No reply from the controller.");
    return kExitTimeOut;
  }
  // Without a profile the stations have no parameters: such a file would
  // say nothing, and the warning has told why.
  if (stations.ProfilePointer.empty()) return kExitFailed;
  TByteWriter out;
  stations.SaveToStream(out);
  return WriteOutput(c.host, c.args[0], out.Data()) ? kExitOk : kExitFailed;
}

int CmdStationsDownload(TContext& c) {
  const std::optional<std::string> bytes = ReadInput(c.host, c.args[0]);
  if (!bytes) return kExitBadInput;
  TStationsObject stations(c.config, "");
  try {
    TByteReader in(*bytes);
    stations.LoadFromStream(in);
  } catch (const std::exception& e) {
    c.host.Say("Cannot load " + c.args[0] + ": " + e.what());
    return kExitBadInput;
  }
  // The coordinates of some rows depend on the controller's axes.
  ReadFirmwareVersion(c.terminal);
  DownloadStationsDocument(c.terminal, stations, {});
  if (c.terminal.Offline) {
    c.host.Say("No reply from the controller.");
    return kExitTimeOut;
  }
  // Any line refused during the transfer, as counted by the host, turns the result into status 3.
  return c.host.RefusalCount() > 0 ? kExitRefused : kExitOk;
}

int CmdParamsUpload(TContext& c) {
  const std::optional<std::string> name = ParametersFileName(c.terminal, c.options.controllerFile);
  // No parameters file name could be found, so the outcome depends on whether the controller went
  // quiet.
  if (!name) return FailureOutcome(c);
  std::vector<std::string> lines;
  if (UploadTextFile(c.terminal, *name, false, lines) != TUploadResult::Done) {
    return FailureOutcome(c);
  }
  return WriteOutput(c.host, c.args[0], WriteTextLines(lines)) ? kExitOk : kExitFailed;
}

int CmdParamsDownload(TContext& c) {
  const std::optional<std::string> bytes = ReadInput(c.host, c.args[0]);
  if (!bytes) return kExitBadInput;
  DownloadParameters(c.terminal, ReadTextLines(*bytes));
  if (c.terminal.Offline) {
    c.host.Say("No reply from the controller.");
    return kExitTimeOut;
  }
  return c.host.RefusalCount() > 0 ? kExitRefused : kExitOk;
}

const std::vector<TSubcommand>& Subcommands() {
  // Built once on the first call. The order here is the order of the help listing, and names are
  // matched exactly.
  static const std::vector<TSubcommand> list = {
      {"send",
       "COMMAND [WORD...]",
       "send one command and print its reply",
       "The words are joined by blanks into one command line. The reply goes to\n"
       "standard output; a refused command ends with status 3.\n",
       1,
       SIZE_MAX,
       {},
       CmdSend},
      {"run",
       "FILE",
       "send every line of FILE as a command, printing each reply",
       "Blank lines are skipped. The run stops at the first refused command\n"
       "(status 3) unless --keep-going is given, and at the first command the\n"
       "controller does not answer (status 4).\n",
       1,
       1,
       {0},
       CmdRun},
      {"version", "", "print the controller's firmware version", "", 0, 0, {}, CmdVersion},
      {"files", "", "list the controller's files", "", 0, 0, {}, CmdFiles},
      {"paths",
       "",
       "print where the program keeps its files and finds its data",
       "No controller is needed.\n",
       0,
       0,
       {},
       nullptr},
      {"upload",
       "CONTROLLER_FILE [LOCAL_FILE]",
       "copy a file from the controller to this computer",
       "XModem on serial links, FTP on TCP/IP links. LOCAL_FILE defaults to the\n"
       "controller's name in the current folder; it is replaced only once the\n"
       "whole file has arrived.\n",
       1,
       2,
       {},
       CmdUpload},
      {"download",
       "LOCAL_FILE [CONTROLLER_FILE]",
       "copy a file from this computer to the controller",
       "CONTROLLER_FILE defaults to the name of LOCAL_FILE without its folder.\n",
       1,
       2,
       {0},
       CmdDownload},
      {"stations-upload",
       "FILE",
       "read the controller's stations into a stations file",
       "FILE is written in the format of the program's stations window (.sta).\n",
       1,
       1,
       {},
       CmdStationsUpload},
      {"stations-download",
       "FILE",
       "send the stations of a stations file to the controller",
       "The controller's stations are replaced by those of FILE, then saved\n"
       "(\"Save stations?\" is answered Yes; --no-save answers No). A refused\n"
       "line ends the transfer with status 3.\n",
       1,
       1,
       {0},
       CmdStationsDownload},
      {"params-upload",
       "FILE",
       "read the controller's parameters file into FILE",
       "The controller's \"System.cfg\" names the parameters file; --controller-file\n"
       "NAME is asked for when it names none.\n",
       1,
       1,
       {},
       CmdParamsUpload},
      {"params-download",
       "FILE",
       "send the parameter lines of FILE to the controller",
       "Each line is sent as a parameter assignment, then the parameters are\n"
       "saved (--no-save: not saved). A refused line ends the transfer with\n"
       "status 3.\n",
       1,
       1,
       {0},
       CmdParamsDownload},
  };
  return list;
}

const char* const kConnectionHelp =
    "Connection (one of them is needed):\n"
    "  --preset NAME      a preset of REZedad.ini: its key (Port17) or number (17)\n"
    "  --link TEXT        a preset's text: \"TCP/IP,127.0.0.1,3000\", \"COM1,9600,8,1\",\n"
    "                     \"/dev/ttyUSB0,38400,8,1\", \"SECSI,COM2,9600,8,1\"\n"
    "Options:\n"
    "  --home DIR         the program folder holding REZedad.ini (default: as the\n"
    "                     windowed program finds it; REZEDAD_HOME also works)\n"
    "  --timeout MS       reply time-out of a command (default 8000)\n"
    "  --no-save          answer No when asked whether to save on the controller\n"
    "  --keep-going       run: go on after a refused command\n"
    "  --controller-file NAME  params-upload: the parameters file to read when\n"
    "                     System.cfg names none\n"
    "  --help             this text, or a subcommand's\n"
    "  --version          the program's version\n";

const char* const kExitHelp =
    "Exit status: 0 done, 1 transfer failed, 2 bad input (usage, unknown preset,\n"
    "missing file), 3 command refused, 4 time-out, 5 no connection.\n";

std::string Usage(const TSubcommand& sub) {
  std::string text = std::string("Usage: ") + kProgram + " [options] " + sub.name;
  // A subcommand without arguments gets no trailing blank: "Usage: REZedadCli [options] version".
  if (*sub.arguments != '\0') text += std::string(" ") + sub.arguments;
  return text + "\n";
}

void PrintHelp() {
  std::string text = std::string("Usage: ") + kProgram +
                     " [options] SUBCOMMAND [arguments]\n"
                     "Talks to a robot controller from scripts.\n\nSubcommands:\n";
  for (const TSubcommand& sub : Subcommands()) {
    std::string name = sub.name;
    // Names are padded to 19 columns so the summaries line up; resize would cut a longer name.
    name.resize(19, ' ');
    text += "  " + name + sub.summary + "\n";
  }
  text += "\n";
  text += kConnectionHelp;
  text += "\n";
  text += kExitHelp;
  text += std::string("\n") + kProgram + " SUBCOMMAND --help tells more.\n";
  Out(text);
}

void PrintHelp(const TSubcommand& sub) {
  std::string text = Usage(sub);
  text += std::string(sub.summary) + ".\n";
  if (*sub.details != '\0') text += std::string("\n") + sub.details;
  text += "\n";
  text += kConnectionHelp;
  text += "\n";
  text += kExitHelp;
  Out(text);
}

// Parses the options wherever they stand; false with a message on a bad one.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error) {
  bool positionalOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any word not starting with '-' are positional, as is everything after "--".
    if (positionalOnly || arg.size() < 2 || arg[0] != '-') {
      options.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positionalOnly = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // The value comes from the "=value" part, or else from the next argument, which is consumed by
    // advancing `i`; so "--timeout 500" and "--timeout=500" both give 500.
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      error = "Option " + name + " needs a value.";
      return std::nullopt;
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--no-save") {
      options.noSave = true;
    } else if (name == "--keep-going") {
      options.keepGoing = true;
    } else if (name == "--preset" || name == "--link" || name == "--home" ||
               name == "--controller-file" || name == "--timeout") {
      const std::optional<std::string> v = takeValue();
      if (!v) return false;
      if (name == "--preset") options.preset = *v;
      if (name == "--link") options.link = *v;
      if (name == "--home") options.home = *v;
      if (name == "--controller-file") options.controllerFile = *v;
      if (name == "--timeout") {
        std::int32_t ms = 0;
        // Rejects "0", negative numbers and text that is not a number.
        if (!TryStrToInt(*v, ms) || ms <= 0) {
          error = "Option --timeout needs a number of milliseconds above 0.";
          return false;
        }
        options.timeoutMs = ms;
      }
    } else {
      error = "Unknown option: " + arg;
      return false;
    }
  }
  return true;
}

// The preset text the options name; says why and gives nothing when none.
std::optional<std::string> PresetText(TConsoleHost& host, const TConfiguration& config,
                                      const TOptions& options) {
  // --link takes precedence when both --link and --preset are given.
  if (!options.link.empty()) return options.link;
  if (options.preset.empty()) {
    host.Say("No connection given: use --preset NAME or --link TEXT.");
    return std::nullopt;
  }
  std::int32_t number = 0;
  // "17" looks up the key "Port17"; a text that is not a number, such as "Port17", is used as the
  // key itself.
  const std::string key =
      TryStrToInt(options.preset, number) ? "Port" + Trim(options.preset) : options.preset;
  const std::string text = config.ReadCommon(key);
  if (text.empty()) {
    host.Say("Unknown preset: " + options.preset + " (no key " + key + " in [Common] of " +
             config.Path() + ")");
    return std::nullopt;
  }
  return text;
}

std::string ProgramFolder(const TOptions& options) {
  // The trailing slash lets file names be appended directly, as PrintPaths does.
  return options.home.empty() ? ResolveAppPath() : WithTrailingSlash(options.home);
}

int PrintPaths(const TOptions& options, TConsoleHost& host) {
  // The positional list includes "paths" itself, so more than one entry means extra arguments.
  if (options.positional.size() > 1) {
    host.Say(std::string("Usage: ") + kProgram + " [options] paths");
    return kExitBadInput;
  }
  const std::string appPath = ProgramFolder(options);
  const std::string hints = FindDataFile(appPath, "CommandHints.txt");
  Out("program folder: " + appPath + "\n");
  Out("configuration: " + appPath + "REZedad.ini\n");
  // The data folder is the path to CommandHints.txt up to and including its last '/'; without that
  // file the status is 1.
  Out("data folder: " + (hints.empty() ? "(none)" : hints.substr(0, hints.rfind('/') + 1)) + "\n");
  return hints.empty() ? kExitFailed : kExitOk;
}

int RunSubcommand(TOptions& options, TConsoleHost& host, const TSubcommand& sub) {
  // Entry 0 is the subcommand's name; Run has already made sure the list is not empty.
  const std::vector<std::string> subArgs(options.positional.begin() + 1, options.positional.end());
  if (subArgs.size() < sub.minArgs || subArgs.size() > sub.maxArgs) {
    host.Say(Usage(sub) + "Try: " + kProgram + " " + sub.name + " --help");
    return kExitBadInput;
  }
  // A missing input file is found before the controller is disturbed.
  for (const std::size_t index : sub.inputFiles) {
    // An index beyond the given arguments belongs to an optional argument that was left out, and
    // is skipped.
    if (index < subArgs.size() && !FileExists(subArgs[index])) {
      host.Say("File " + subArgs[index] + " not exists.");
      return kExitBadInput;
    }
  }

  const std::string appPath = ProgramFolder(options);
  host.SetAppPath(appPath);
  std::unique_ptr<TConfiguration> config = TConfiguration::Open(appPath, {});
  host.SetConfiguration(config.get());
  // Declared after `config`, so it is destroyed first: on every return the host drops the
  // configuration pointer before the configuration is freed.
  struct TForget {
    TConsoleHost& host;
    ~TForget() { host.SetConfiguration(nullptr); }
  } forget{host};

  const std::optional<std::string> preset = PresetText(host, *config, options);
  if (!preset) return kExitBadInput;

  // The view outlives the terminal that writes into it.
  TConsoleView view(host);
  TTerminal terminal;
  terminal.SetView(&view);
  terminal.TerminalName = kProgram;
  try {
    // A link text that Connect cannot use throws and is treated as bad input; a link that could
    // not be opened is status 5.
    if (!terminal.Connect(kProgram, *preset, true)) return kExitNoConnection;
  } catch (const std::exception& e) {
    host.Say(e.what());
    return kExitBadInput;
  }
  // The link opened but nobody answered its first line.
  if (terminal.Offline) {
    host.Warning(kNoConnectionMessage);
    return kExitNoConnection;
  }
  // Save questions asked on the controller are answered without a user, Yes unless --no-save is
  // given.
  host.SetYesNoAnswer(options.noSave ? mbNo : mbYes);
  TContext context{options, host, *config, terminal, subArgs};
  const int result = sub.run(context);
  terminal.CloseLink();
  terminal.SetView(nullptr);
  return result;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  // The host writes to standard error and is told whether that stream is a terminal.
  TConsoleHost host(stderr, ::isatty(STDERR_FILENO) == 1);
  // The console host stays installed while Run works, and TRestore puts the previous host back on
  // every return.
  THost* previous = SetHost(&host);
  struct TRestore {
    THost* previous;
    ~TRestore() { SetHost(previous); }
  } restore{previous};

  try {
    TOptions options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
      host.Say(error + "\nTry: " + kProgram + " --help");
      return kExitBadInput;
    }
    // --version takes precedence over everything else, including an unknown subcommand.
    if (options.version) {
      Out(std::string(kProgram) + " " + kFileVersion + "\n");
      return kExitOk;
    }
    if (options.positional.empty()) {
      if (options.help) {
        PrintHelp();
        return kExitOk;
      }
      host.Say(std::string("No subcommand given.\nTry: ") + kProgram + " --help");
      return kExitBadInput;
    }
    const std::string& name = options.positional.front();
    if (name == "help") {
      PrintHelp();
      return kExitOk;
    }
    for (const TSubcommand& sub : Subcommands()) {
      if (name != sub.name) continue;
      // --help after a subcommand prints that subcommand's help without connecting.
      if (options.help) {
        PrintHelp(sub);
        return kExitOk;
      }
      if (!sub.run) return PrintPaths(options, host);
      return RunSubcommand(options, host, sub);
    }
    host.Say("Unknown subcommand: " + name + "\nTry: " + kProgram + " --help");
    return kExitBadInput;
  } catch (const std::exception& e) {
    host.Say(e.what());
  } catch (...) {
    host.Say("Unknown error.");
  }
  // Reached only when an exception escaped; its message has already been given.
  return kExitFailed;
}

}  // namespace rr::cli
