// REZedadSim: a simulated robot controller on TCP or on a pseudo-terminal.
//
// It prints one line, "LISTENING TCP <port> FTP <ftp port>" (without the FTP
// part under --no-ftp) or "LISTENING PTY <path>", then serves hosts and reads
// control commands on standard input, answering each with "OK", "OK <data>"
// or "ERROR <why>" on standard output. It ends with "quit", when standard
// input closes, or on SIGINT, SIGTERM or SIGHUP.
//
// Options:
//   --tcp PORT | --pty      transport (TCP on 127.0.0.1, port 0 = any free one)
//   --model M --version V   identity "RFV" reports as "M-V"
//   --baud B                line speed on the pseudo-terminal
//   --lfcr                  end lines with "\n\r" instead of "\r\n"
//   --refuse-char ?|#       prompt of a refused command
//   --shell-version N       digit ".ver" reports; 4 or more: no shells, ".dir"
//                           in the robot interpreter, names listed as stored
//   --store DIR             the controller's files (kept); default: a fresh
//                           temporary folder removed at exit. "System.cfg" and
//                           "KPLSAVE.MAC" are written when missing; with a
//                           System.cfg written so also the parameters file its
//                           fifth line names, "PARAM.DAT".
//   --ftp-port P            FTP side on 127.0.0.1:P (TCP only; 0 = any free one,
//                           the default); user "kernel", files in "/home/kernel/".
//                           It serves the store itself as its root, with
//                           "home/kernel" in it, a link back to the store.
//   --no-ftp                no FTP side
//   --start-port P          hear the firmware start datagram on UDP
//                           127.0.0.1:P (TCP only; 0 = any free one, see
//                           "startport")
//   --secsi                 the dialogue travels in SECS-I blocks
//   --motion-ms N           how long a motion runs (0 to 3600000; default 300)
//   --stations-type N       station maps of 8 (1, the default), 16 (2) or 32 (3)
//                           lines
//
// Control commands:
//   silent on|off           neither answer nor act (a hung controller)
//   refuse M | accept M     refuse commands with mnemonic M / stop refusing
//   slow MS | bytewise on|off   pace output one byte per MS ms / one write a byte
//   dribble MS|off              a dot every MS ms for ever, never a prompt
//   zeros on|off                zero bytes for ever, as fast as the line takes
//   say TEXT                send TEXT and a line end unasked
//   garbage N               send N bytes of line noise (never framed)
//   reply M TEXT|off        answer every command with mnemonic M with TEXT and
//                           ">" (a firmware that says something unexpected) /
//                           answer it as usual again
//   drop                    close the TCP connection
//   status HHHH|auto        "STA" reports HHHH / the real status; a fixed
//                           word hides motions and the servo while it is set
//   motion MS               motions started from now on run MS ms (0 to 3600000)
//   motion forever          motions started from now on never end by themselves
//   motion stop             the current motion ends now
//   servo on|off            switch the servo, forgetting an off-after
//   servo off-after MS      the servo goes off MS ms after the next motion
//                           starts (once), the motion going on
//   baud B                  change the line speed under the host
//   model M | version V     change the identity
//   shellversion N          as --shell-version
//   shell 0|1|2             put the controller in its robot interpreter, the
//                           plain shell or the "DAD" shell
//   store                   "OK <folder of the file store>"
//   stats                   "OK lines=<command lines> noise=<bytes>"
//   stats transfers         "OK uploads=U downloads=D failed=F saves=S
//                           blocks=<of the current or last transfer>
//                           last=<none|running|ok|cancelled|interrupted|timeout|
//                           errors|out-of-sequence|faulted|store-failed|dropped>"
//   stats secs              "OK received=<blocks accepted> sent=<blocks acknowledged>
//                           repeats=<blocks with the header of the one before>"
//   stats params            "OK received=R stored=S rpr=K svp=V rmacro=M":
//                           parameter lines received (refused ones included),
//                           lines in the parameter table now, "RPR" and "SVP1"
//                           commands taken, macro loads by ".RMACRO 1"
//   stats motion            "OK motions=M moving=0|1 servo=on|off info=on|off":
//                           motions started, whether one runs now, the servo,
//                           the info mode
//   last                    "OK <the last command line received>"
//   history                 "OK " and every command line received since start
//                           or "history clear" (the last 10000), without their
//                           CRs, joined by "|"; a "|" inside a line stays as it
//                           is, an empty line is an empty field, a lone "~" is
//                           "~" (also for "last" and the count of "stats").
//                           "OK" when none.
//   history clear           forget them
//   params                  "OK " and the parameter table, the text after the
//                           dot of each line, joined by "|" as in history
//   refuseparam N           refuse the Nth parameter line from now on (1 = the
//                           next one) with "Invalid parameter"; several may be
//                           set, each counted from when it was given
//   refuseparam none        forget the refusals not used yet
//   stations                "OK " and the station names in order, joined by "|"
//   stations clear          remove every station (the backup "REP" would
//                           restore and the current station too)
//   station NAME            add a station with the defaults (ERROR when the
//                           name is taken or not valid)
//   stationstype 1|2|3      station maps of 8, 16 or 32 lines; existing maps
//                           keep the lines that fit
//   extrafield on|off       pickup coordinate replies carry an extra field as
//                           their third, scanning position lines as their
//                           fourth (999)
//   emptymap two|dash       an empty map entry replies "n traj" (the default)
//                           or "n - traj"
//   refusewrite M N         refuse the Nth station write command with mnemonic
//                           M from now on (1 = the next one) with "Command
//                           refused"; several may be set, each counted from
//                           when it was given
//   refusewrite none        forget the write refusals not used yet
//   stats stations          "OK count=N saves=S ent=E entblank=B rep=R clp=C
//                           writes=W refused=F": stations now, "SAV", "ENT1"
//                           and "ENT1 " commands taken, "REP" and "CLP"
//                           commands taken, station writes accepted and
//                           refused by refusewrite
//   stationvalue NAME M     "OK " and the reply read mnemonic M gives for
//                           station NAME, its lines joined by "|"
//   maps                    "OK " and every map entry in use, as "MAP" writes
//                           it: "S,k,E,p" (station, line from 0, end station,
//                           pattern), stations in order, lines by number,
//                           joined by "|"; ERROR when the model's stations
//                           have no map row
//   pattern N TYPE [P1 ... P16]
//                           pattern N (0 to 49) becomes TYPE with the
//                           parameters given, the others 0; any integer type,
//                           also one "TRP" would refuse; TYPE 0 deletes it
//   patternvalue N          "OK " and P0 ... P16 of pattern N, blank-separated
//                           (all 0 when it is not defined)
//   patterns                "OK " and the defined patterns as "N:TYPE" in
//                           number order, joined by "|"
//   patterns clear          delete every pattern
//   stats patterns          "OK defined=D reads=R types=T writes=W deletes=X":
//                           patterns defined now, "TRP" reads, type writes,
//                           writes of P1 ... P16 and deletes accepted
//   axes                    "OK " and each axis's position as "T=1000 R=2000 ..."
//   tool                    "OK x=X y=Y s=S a=A jogs=J": the sums of the "TLX",
//                           "TLY" and "MVS" distances, the last "MVS" angle,
//                           the jog commands taken
//   input NAME on|off       switch an input, or an axis's home switch by the
//                           axis name
//   inputs HHHH             set the whole input word
//   inputs | outputs        "OK outputs=HHHH inputs=HHHH"
//   output NAME             "OK on" or "OK off"
//   ccd WORD                what ".ASK" reports as the CCD sensor's reading
//   scanpos L N             the scan position of station L (".sScanPosZ[i]",
//                           and "RSZ L" where the stations keep none); 10000
//                           for every letter at start
//   scandata N [V ...]      data set N (1 or 2) of "RDS N" becomes V ...;
//                           without samples "OK " and the set, blank-separated
//                           (at start 10012 10190 10371 and 9995 10184 10380)
//   ccdsamples [V ...]      the prealigner's samples, which ".CCD" writes to
//                           CCD.BIN (16-bit little-endian); without samples
//                           "OK " and the samples, blank-separated (at start
//                           600 samples, the last four below 0)
//   pspr N | none           what ".PSPR" reports (none: the sample count)
//   prealigner C TEXT       the answer of C (RWD, RSR, RWI or RAI; at start
//                           200, PA-0042, 125,2710,900 and 0040)
//   fwfault F               the next firmware update meets fault F: none,
//                           delete ("del" refused, the file write-protected),
//                           flash ("lfdman" refused, the store write-protected),
//                           hang (silent from the next update command on),
//                           version (a restart keeps the old version),
//                           noreturn (a restart never ends)
//   fwrestart MS            how long a restart keeps the line down (default 300)
//   startport               "OK <UDP port of the start datagram>", listening
//                           on a free one first when none was given
//   stats firmware          "OK restarts=R boots=B starts=S down=0|1 deletes=D
//                           lfdman=L"
//   quit
//
// Firmware update: the old shells take "lfdman ..." and "del NAME" ("del
// *.EXT" too); "run" from the plain shell after files were changed there
// restarts the controller and is answered once it is back. Version 4 and
// later restart on ".quit 4" / ".quit 5" (no answer), putting a kernel sent
// as BRIMLOK.TMP in place. A restart takes the line down for the restart
// time (a TCP client is dropped and none accepted meanwhile); the controller
// comes back in its robot interpreter reporting the version on the first
// line of its kernel file ("Version 2.00"), the kernel being the file line 2
// of System.cfg names. Over TCP, "exit" in the robot interpreter of an old
// controller ends its firmware: the line stays down until the start
// datagram ("cmd start_firmware" and three zero bytes) arrives.
//
// Parameters: in the robot interpreter "." and a parameter assignment
// ("nAxes=4", "lHomeOffset[1]=-1250", as the parameters file holds them)
// sets a parameter; so does any dotted line that is none of the dotted
// commands (".fPause", ".bauds", ".ver", ".dir", ".upload", ".download",
// ".quit", ".dos", ".dad_save", ".RMACRO"), a lone "." included. Accepted
// lines go into the parameter table; "RPR" empties it, "SVP1" writes it into
// the file named on line 5 of System.cfg (CR LF after each line) and empties
// it, leaving the file alone when the table is empty. ".RMACRO 1" loads
// KPLSAVE.MAC: "File not found" when the store has none. "refuse .RMACRO"
// refuses it like any other mnemonic.
//
// Stations: the controller keeps an ordered list of named stations, each
// with one value set per station parameter row of the firmware profile that
// its model (as "RFV" reports it) stands for in the default configuration:
// the first FirmVer entry that lists the model, its rows taken from the
// profile its StatComm key names, if any. The model QX7P (the default)
// gives axes T R Z Z1 Z2 and 20 rows. Station names are case-sensitive,
// 1 to 100 characters without blanks or commas; values are integers (map
// entries: a station name or "-").
//   RNS                     number of stations
//   RNM i                   name of station i (1 = the first)
//   CLP                     remove every station; "REP" brings them back as
//                           they were before the last "CLP"
//   SAV                     counted
//   NTC name                makes the station current, creating it with the
//                           defaults when new
//   ENT1 | "ENT1 "          accepted when there is a current station, each
//                           form counted
//   RCP axis                current position: 1000 times the axis's place in
//                           the axis list (T 1000, R 2000, ...) at start, moved
//                           by the jog commands; "G" is "Y"
//   <read> S                the station's values, by the row's type code:
//     1                     value
//     7                     value (blank-separated as a longer reply would be)
//     2                     v1,v2,...,vN one per axis
//     3                     three lines "l,v1,...", l from 1, one value for
//                           each of the first V-1 axes, V-1 being the axes not
//                           beginning with "Y" plus one when there are such
//     4                     map lines "n name traj", n from 1; an empty entry
//                           "n traj"
//     5                     z,z1,z2
//     6                     t,r[,y],z (two more values for the CV series)
//   <write> ..., by the row's type code:
//     1, 7                  S,value
//     2                     axis,value for the current station ("NTC"); the
//                           axis named "Y" is "G"
//     3                     S,l,axis,value with l 1 to 3
//     4                     S,index,name,traj with index from 0; name "-"
//                           empties the entry
//     5                     S,1,Z|Z1|Z2,value
//     6                     S,K,T|R|Y|Z,value, K being what "RMS S" answers
//                           (empty while "RMS" is refused or missing)
// Rows that read and write with one mnemonic tell a write by its commas.
// Unknown stations: "Unknown station"; malformed arguments: "Invalid
// argument"; pickup coordinates or "ENT1" without a current station: "No
// current station".
//
// Trajectory patterns: numbers 0 to 49, each P0 (the type; 0: no pattern)
// to P16, integers. Which pattern leads from a station to another is the
// station's map row above ("MAP S,k,E,p" writes line k, "MAP S" reads them).
//   TRP n,i                 Pi of pattern n; "0" for P0 of an undefined one
//   TRP n,i,v               writes v into Pi; P0 takes 0 (deletes the pattern,
//                           clearing P1 ... P16) or a type 10, 30, 50 or 51
//                           ("Invalid pattern type"); P1 ... P16 are written
//                           only into a defined pattern ("Undefined pattern")
// Other numbers, indexes or forms: "Invalid argument".
//
// Status word ("STA", four hex digits): 0410 while the servo is off, 0080
// while a motion runs, both together when both hold.
//
// Motions: in the robot interpreter a command whose first three characters
// occur in the default MoveCommands list (as the host tests it: "HOM", "MVA 1",
// "_FEXZ 2"; never a command shorter than three characters) is accepted and
// starts a motion, with the servo on or off. A new motion starts the time
// again; "STP" ends it. "SVN" / "SVF" switch the servo on / off.
//
// Info mode: "INF12" opens it, "INF0" leaves it. A command beginning with
// "_FE" is accepted in any mode with "Started" and remembered (and starts a
// motion, being a move command). In the info mode a "~" that begins a line is
// answered at once, without waiting for a "\r", by the result of the last "_FE"
// command, chosen by that command's fifth character as sent:
//   "Z", "L" or "B"         X=12.5 Y=-3 Z=140 W=0      (e.g. "_FEXZ 1")
//   anything else           Result (42 units)          (e.g. "_FEX 2", "_FEZ 1")
// each followed by the line end and ">". A host reading fields 2 to 4 of the
// first at "=" up to their first blank gets 12.5, -3 and 140; field 2 of the
// second at "(" up to its first blank gives 42. The "~" is refused ("?") with
// "Not in info mode" outside the info mode, "No result" when no "_FE" command
// came since "INF0" (or start), and "Command refused" from "refuse ~" until
// "accept ~". A "~" further into a line is an ordinary character of that line.
//
// Notification mode: "INF1" opens it, "INF0" leaves it (and the info mode).
// A motion started in it is followed, when its time has run, by an unasked
// "Motion complete", the line end and ">"; a motion that "STP" ends is not,
// one that "motion stop" ends is, at once. Only the last of motions started
// one over the other is told.
//
// Axes, inputs and outputs (robot interpreter):
//   NAM                     the description, one field a line: the model, the
//                           axis count and each axis with its home switch mask
//                           (0001, 0002, ... in axis order), 4 inputs
//                           (VacSensor1 0100, VacSensor2 0200, FwdSensor 0400,
//                           TopSensor 0800), 3 outputs (CloseValue1 VacValue1
//                           0001, CloseValue2 VacValue2 0002, BrakeZ "Brake Z"
//                           0004), "1" for the CCD sensor
//   .ASK                    positions, error values (0), status words (0400 in
//                           position, 0001 while a motion of the axis runs,
//                           0080 with the servo off), then the output and input
//                           words as eight hex digits and the CCD reading
//   .OUT NAME=1|0           switch an output ("Unknown output")
//   MVRT,n MVRR,n MVRZ,n MVRY,n MVRV,n MVRR1,n MVRR2,n
//                           move that axis by n and start a motion ("Unknown
//                           axis" when the model has none of that name)
//   TLX n | TLY n | MVS n[,a]   tool motions: counted (control "tool") and a
//                           motion started
// Axes start at 1000 times their place in the list; a new model resets them.
//
// XModem faults, for the next transfer only (several may be combined; block
// numbers count the file's blocks from 1):
//   xfault corrupt-checksum N    sender: block N first goes with a wrong checksum
//   xfault corrupt-complement N  sender: ... with a wrong complement of its number
//   xfault drop-byte N           sender: ... with one data byte missing
//   xfault repeat-block N        sender: block N goes again after its ACK
//   xfault skip-block N          sender: block N is never sent
//   xfault eot-on-first-nak      sender: answers the first NAK with EOT
//   xfault can-on-first-nak      sender: answers the first NAK with CAN
//   xfault stall-after N         sender: sends nothing after block N's ACK;
//                                receiver: answers nothing after block N
//   xfault never-ack             receiver: asks for the file, then answers nothing
//   xfault none                  forget the faults set so far
// A stalled or silent side ends on the host's CAN; a sender also when the
// host sends "\r" (it has gone back to commands).
//
// SECS-I faults (with --secsi), each for one block:
//   secs wrong-checksum     the next block sent carries a wrong checksum
//   secs no-ack             the next block received is neither acknowledged nor taken
//   secs contention         the host's next ENQ is answered with ENQ
//   secs lost-ack           the next block received is taken, but its ACK is
//                           lost; our answer waits for the host's next block
//   secs dedup on|off       a block with the header of the block before it is
//                           acknowledged and not taken again / taken (default)

#include <signal.h>
#include <sys/signalfd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Utils.h"
#include "sim/FileStore.h"
#include "sim/SimServer.h"
#include "sim/UniqueFd.h"

namespace {

constexpr const char* kUsage =
    "usage: REZedadSim [--tcp PORT | --pty] [--model M] [--version V] [--baud B]\n"
    "                  [--lfcr] [--refuse-char ?|#] [--shell-version N] [--store DIR]\n"
    "                  [--ftp-port P | --no-ftp] [--start-port P] [--secsi]\n"
    "                  [--motion-ms N]\n"
    "                  [--stations-type N]\n";

struct TOptions {
  bool pty = false;
  int port = 0;
  std::string model = rr::sim::TControllerModel::kDefaultModel;
  std::string version = rr::sim::TControllerModel::kDefaultVersion;
  int baud = 9600;
  bool lfcr = false;
  char refusalPrompt = '?';
  int shellVersion = rr::sim::TControllerModel::kDefaultShellVersion;
  std::string store;
  int ftpPort = 0;
  bool ftp = true;
  bool secsi = false;
  std::optional<int> startPort;
  int motionMs = static_cast<int>(rr::sim::TControllerModel::kDefaultMotionTime.count());
  int stationsType = 1;
};

bool PortNumber(const std::string& text, int& port) {
  return rr::TryStrToInt(text, port) && port >= 0 && port <= 65535;
}

std::optional<TOptions> ParseOptions(const std::vector<std::string>& args) {
  TOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--lfcr") {
      options.lfcr = true;
    } else if (arg == "--no-ftp") {
      options.ftp = false;
    } else if (arg == "--secsi") {
      options.secsi = true;
    } else if (!hasValue) {
      return std::nullopt;
    } else if (arg == "--tcp") {
      options.pty = false;
      if (!PortNumber(args[++i], options.port)) return std::nullopt;
    } else if (arg == "--start-port") {
      int port = 0;
      if (!PortNumber(args[++i], port)) return std::nullopt;
      options.startPort = port;
    } else if (arg == "--ftp-port") {
      if (!PortNumber(args[++i], options.ftpPort)) return std::nullopt;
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
    } else if (arg == "--shell-version") {
      const std::string& digit = args[++i];
      if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') return std::nullopt;
      options.shellVersion = digit[0] - '0';
    } else if (arg == "--motion-ms") {
      if (!rr::TryStrToInt(args[++i], options.motionMs) || options.motionMs < 0 ||
          options.motionMs > 3600000) {
        return std::nullopt;
      }
    } else if (arg == "--stations-type") {
      if (!rr::TryStrToInt(args[++i], options.stationsType) || options.stationsType < 1 ||
          options.stationsType > 3) {
        return std::nullopt;
      }
    } else if (arg == "--store") {
      options.store = args[++i];
      if (options.store.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The signals that end us arrive through a descriptor the server's loop
// polls, so that we leave through the front door: the FTP child stopped and
// a temporary store removed.
rr::sim::TUniqueFd StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return rr::sim::TUniqueFd();
  return rr::sim::TUniqueFd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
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
    const rr::sim::TUniqueFd stop = StopSignals();
    rr::sim::TSimServer server;
    server.Model().SetModel(options->model);
    server.Model().SetVersion(options->version);
    server.Model().SetLfCr(options->lfcr);
    server.Model().SetRefusalPrompt(options->refusalPrompt);
    server.Model().SetShellVersion(options->shellVersion);
    server.Model().SetMotionTime(std::chrono::milliseconds(options->motionMs));
    server.Model().Stations().SetStationsType(options->stationsType);
    auto store = options->store.empty() ? std::make_unique<rr::sim::TFileStore>()
                                        : std::make_unique<rr::sim::TFileStore>(options->store);
    store->Seed();
    server.Model().SetStore(std::move(store));
    server.SetBaud(options->baud);
    server.SetSecsi(options->secsi);
    if (options->pty) {
      server.OpenPty();
    } else {
      server.ListenTcp(options->port);
      if (options->ftp) server.StartFtp(options->ftpPort);
      if (options->startPort) server.ListenStartDatagram(*options->startPort);
    }
    if (stop.Valid()) server.WatchStop(stop.Get());
    std::cout << server.ListeningLine() << std::endl;
    server.Run(0, 1);
  } catch (const std::exception& e) {
    std::cerr << "REZedadSim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
