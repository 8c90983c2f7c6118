/*
 * Moves stations between the collection and the controller as text commands, each ending in a
 * carriage return. Upload asks for the station count ("RNS") and each name ("RNM"), then builds a
 * station per name and lets each parameter split the reply text into its cells. Download sends
 * "CLP", then "NTC"/"ENT1" for every name, and only then writes each station's parameters in row
 * order. A parameter's Write builds its commands from its Kind, and a refused command ends that
 * parameter with an Abort/Ignore question. The free functions wrap these in the busy handshake,
 * the terminal's CancelRequested flag and the "Save stations?" question.
 */
#include "stations/StationTransfer.h"

#include "terminal/FirmwareVersion.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "stations/Stations.h"
#include "terminal/OperationGuards.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

bool Accepted(const TReply& reply) { return reply.Accepted(); }

std::string WithoutCr(const std::string& command) {
  // Strips one trailing carriage return so the command reads cleanly in a message box: "SPD
  // A1,5\r" shows as "SPD A1,5".
  return !command.empty() && command.back() == '\r' ? command.substr(0, command.size() - 1)
                                                    : command;
}

void AskSaveStations(TTerminal& terminal) {
  // A pending cancel skips the question, so a cancelled transfer never offers to save; "SAV" goes
  // out only on Yes.
  if (!terminal.CancelRequested &&
      Host().MessageBox("Save stations?", TMsgIcon::Warning, mbYes | mbNo) == mbYes) {
    terminal.SendCommand("SAV\r", 0);
  }
}

}  // namespace

// --- One parameter ---

void TParam::Read(TTerminal& terminal) {
  // Kinds 4 and 7 answer with blank-separated fields, all other kinds with commas.
  const std::string separator = Kind == 4 || Kind == 7 ? " " : ",";
  // One read per parameter: ReadCommand "MAP" for station "A1" sends "MAP A1\r", and the reply
  // holds one CRLF-separated line per table line.
  const TReply reply = terminal.SendCommand(ReadCommand + " " + station_.Name() + "\r", 0);
  for (int l = 1; l <= LineCount; ++l) {
    const std::string line = ExtractField(reply.Text, "\r\n", l);
    const auto field = [&line, &separator](int i) { return ExtractField(line, separator, i); };
    // Fields are taken by position, counted from 1, into items 1..ItemCount of line l.
    for (int i = 1; i <= ItemCount; ++i) SetCell(i, l, field(i));
    if (!field(ItemCount + 1).empty()) {
      // One field more than the shape: the controller sent a field that is
      // not shown (the third for coordinates, the fourth for scanning).
      if (Kind == 2) {
        // Kind 2 skips the third field: with ItemCount 3 and the line "a,b,c,d", the cells become
        // a, b, d.
        for (int i = 3; i <= ItemCount; ++i) SetCell(i, l, field(i + 1));
      } else if (Kind == 3) {
        // Kind 3 skips the fourth field in the same way, so items from 4 on take the field after
        // their own.
        for (int i = 4; i <= ItemCount; ++i) SetCell(i, l, field(i + 1));
      }
    }
    // A Kind 4 line with only two fields moves the second into item 3 and puts "-" in item 2, the
    // marker that Write skips.
    if (Kind == 4 && field(3).empty()) {
      // "5 3": an empty entry with its trajectory.
      SetCell(3, l, GetCell(2, l));
      SetCell(2, l, "-");
    }
  }
}

// True means Ignore, so the caller carries on as if the command had been accepted. Abort gives
// false, which TStation::Download passes up as a stop.
bool TParam::AskAfterRefusal(const std::string& command) {
  return Host().MessageBox("Error line: " + WithoutCr(command), TMsgIcon::Warning,
                           mbAbort | mbIgnore) == mbIgnore;
}

// Returns true when the deciding command was accepted or its refusal was ignored. Kinds 5 and 6
// have earlier commands whose results are not checked.
bool TParam::Write(TTerminal& terminal) {
  const std::string& s = station_.Name();
  const std::string& w = WriteCommand;
  const auto send = [&terminal](const std::string& command) {
    return Accepted(terminal.SendCommand(command, 0));
  };
  switch (Kind) {
    case 1:
    case 7: {
      // A single value. For example, w "SPD", station "A1" and cell "5" give "SPD A1,5\r".
      const std::string command = w + " " + s + "," + GetCell(1, 1) + "\r";
      return send(command) || AskAfterRefusal(command);
    }
    case 2:
      for (int b = 1; b <= ItemCount; ++b) {
        const std::string& axis = AxisNames[static_cast<std::size_t>(b - 1)];
        // One command per axis, without the station name; axis "Y" is sent as "G". The first
        // refusal ends the loop with the user's answer.
        const std::string command = w + " " + (axis == "Y" ? "G" : axis) + "," + GetCell(b, 1) + "\r";
        if (!send(command)) return AskAfterRefusal(command);
      }
      return true;
    case 3:
      // Three lines, each sending items 2..ItemCount. Item d names axis d-2, and an item past the
      // axis list sends an empty axis name. Item 1 is never sent.
      for (int l = 1; l <= 3; ++l) {
        for (int d = 2; d <= ItemCount; ++d) {
          const std::size_t axis = static_cast<std::size_t>(d - 2);
          const std::string command = w + " " + s + "," + std::to_string(l) + "," +
                                      (axis < AxisNames.size() ? AxisNames[axis] : std::string()) +
                                      "," + GetCell(d, l) + "\r";
          if (!send(command)) return AskAfterRefusal(command);
        }
      }
      return true;
    case 4:
      for (int l = 1; l <= LineCount; ++l) {
        // Entries marked "-" are empty and are not sent. The entry number sent is l-1, so entries
        // count from 0.
        if (GetCell(2, l) == "-") continue;
        const std::string command = w + " " + s + "," + std::to_string(l - 1) + "," +
                                    GetCell(2, l) + "," + GetCell(3, l) + "\r";
        if (!send(command)) return AskAfterRefusal(command);
      }
      return true;
    case 5: {
      // Only the Z2 command decides the result; refusals of Z and Z1 pass unnoticed.
      send(w + " " + s + ",1,Z," + GetCell(1, 1) + "\r");
      send(w + " " + s + ",1,Z1," + GetCell(2, 1) + "\r");
      const std::string last = w + " " + s + ",1,Z2," + GetCell(3, 1) + "\r";
      return send(last) || AskAfterRefusal(last);
    }
    case 6: {
      // The "RMS" reply text goes into every command. If that reply is refused, the field is left
      // empty, as in "w A1,,T,5\r".
      const TReply slots = terminal.SendCommand("RMS " + s + "\r", 0);
      const std::string k = slots.Accepted() ? slots.Text : std::string();
      const std::string prefix = w + " " + s + "," + k + ",";
      send(prefix + "T," + GetCell(1, 1) + "\r");
      send(prefix + "R," + GetCell(2, 1) + "\r");
      std::string z = GetCell(3, 1);
      // When the terminal lists a Y axis, cell 3 is sent as Y and cell 4 as Z; otherwise cell 3 is
      // Z.
      if (terminal.AxisList.find('Y') != std::string::npos) {
        send(prefix + "Y," + GetCell(3, 1) + "\r");
        z = GetCell(4, 1);
      }
      const std::string last = prefix + "Z," + z + "\r";
      return send(last) || AskAfterRefusal(last);
    }
    default:
      // Unknown kinds send nothing and count as accepted.
      return true;
  }
}

// --- One station ---

void TStation::Upload(TTerminal& terminal) {
  // One progress step per parameter.
  Host().ShowProgress(&terminal, ParamCount(), "Uploading ...  " + name_, 1);
  for (auto& param : params_) {
    Host().AddStepsDone(1);
    Host().ProcessEvents();
    param->Read(terminal);
  }
}

bool TStation::Download(TTerminal& terminal) {
  Host().ShowProgress(&terminal, ParamCount(), "Downloading ...  " + name_, 1);
  // "NTC" names the station before any of its parameters is written.
  terminal.SendCommand("NTC " + name_ + "\r", 0);
  if (params_.empty()) return true;
  // The coordinates come first; a station whose coordinates were refused
  // is left as it is and the next one follows.
  if (!params_.front()->Write(terminal)) return true;
  // "ENT1" follows only once the first parameter was accepted or its refusal ignored.
  terminal.SendCommand("ENT1\r", 0);
  for (std::size_t i = 1; i < params_.size(); ++i) {
    Host().AddStepsDone(1);
    Host().ProcessEvents();
    // An Abort on any later parameter returns false, which the collection's Download turns into a
    // cancel.
    if (!params_[i]->Write(terminal)) return false;
  }
  return true;
}

// --- The collection ---

void TStationsObject::Upload(TTerminal& terminal) {
  // Binds the terminal's profile first so new stations are built on its rows; Clear drops every
  // existing station.
  LoadProfile(terminal.ProfileKey);
  Clear();
  terminal.CancelRequested = false;
  const THideProgress hide;
  // The loop runs count times, so a count of zero or less uploads nothing.
  const std::int32_t count = StrToInt(terminal.SendCommand("RNS\r", 0).Text);
  Host().ShowProgress(&terminal, count, "Uploading ... ", 1);
  for (std::int32_t i = 1; i <= count; ++i) {
    Host().AddStepsDone(1);
    Host().ProcessEvents();
    // A terminal that went offline answers nothing: no use asking for the
    // rest of a count it may have made up.
    if (terminal.CancelRequested || terminal.Offline) break;
    const std::string name = terminal.SendCommand("RNM " + std::to_string(i) + "\r", 0).Text;
    // Each station gets one parameter per current row and is filled before it is appended.
    auto station = std::make_unique<TStation>(Rows, name, *this);
    station->Upload(terminal);
    stations_.push_back(std::move(station));
  }
}

void TStationsObject::Download(TTerminal& terminal) {
  terminal.CancelRequested = false;
  const THideProgress hide;
  Host().ShowProgress(&terminal, Count(), "Deleting old stations...", 1);
  // First pass: "CLP", then "NTC" and "ENT1" for every name, with no parameters. The second pass
  // writes the parameters.
  terminal.SendCommand("CLP\r", 0);
  for (const auto& station : stations_) {
    Host().AddStepsDone(1);
    Host().ProcessEvents();
    terminal.SendCommand("NTC " + station->Name() + "\r", 0);
    terminal.SendCommand("ENT1\r", 0);
  }
  Host().ShowProgress(&terminal, Count(), "Downloading ... ", 1);
  for (const auto& station : stations_) {
    Host().AddStepsDone(1);
    Host().ProcessEvents();
    // A false from a station sets the cancel flag, which ends the loop and leads to "REP".
    if (!station->Download(terminal)) terminal.CancelRequested = true;
    if (terminal.CancelRequested) break;
  }
  if (terminal.CancelRequested) terminal.SendCommand("REP\r", 0);
}

// --- The window's operations ---

bool UploadStationsDocument(TTerminal& terminal, TStationsObject& stations,
                            const TStationsWindowHooks& hooks) {
  // An offline terminal gets no handshake and no commands.
  if (terminal.Offline) return false;
  const TBusyHandshake busy(terminal, hooks.DiagnosticWindowOpen);
  ReadFirmwareVersion(terminal);
  // A profile is asked for only when the terminal has none and the hook is set; an empty pick
  // leaves the key empty.
  if (terminal.ProfileKey.empty() && hooks.PickProfile) {
    const std::string picked = hooks.PickProfile();
    if (!picked.empty()) terminal.ProfileKey = picked;
  }
  if (hooks.SetUpColumns) hooks.SetUpColumns(terminal.ProfileKey);
  stations.Upload(terminal);
  // The profile is bound once more after the upload and then handed to the window through
  // BindProfile.
  stations.LoadProfile(terminal.ProfileKey);
  if (hooks.BindProfile) hooks.BindProfile(terminal.ProfileKey);
  return true;
}

bool DownloadStationsDocument(TTerminal& terminal, TStationsObject& stations,
                              const TStationsWindowHooks& hooks) {
  if (terminal.Offline) return false;
  const TBusyHandshake busy(terminal, hooks.DiagnosticWindowOpen);
  stations.Download(terminal);
  AskSaveStations(terminal);
  // Clears the flag after the question so the next operation starts uncancelled.
  terminal.CancelRequested = false;
  return true;
}

void DownloadCurrentStation(TTerminal& terminal, TStationsObject& stations, int stationIndex,
                            const TStationsWindowHooks& hooks) {
  const TBusyHandshake busy(terminal, hooks.DiagnosticWindowOpen);
  // An index with no station sends nothing, but the save question is still asked.
  if (stationIndex >= 0 && stationIndex < stations.Count()) {
    stations.Get(stationIndex).Download(terminal);
  }
  AskSaveStations(terminal);
  terminal.CancelRequested = false;
  Host().HideProgress();
}

void DownloadCurrentParameter(TTerminal& terminal, TStationsObject& stations, int paramIndex,
                              const std::vector<std::string>& shownNames) {
  for (int i = 0; i < stations.Count(); ++i) {
    TStation& station = stations.Get(i);
    // Checked per station, so the first station lacking this parameter index ends the whole loop.
    if (paramIndex < 0 || paramIndex >= station.ParamCount()) return;
    // Sends the name the grid shows for this position when there is one, and the station's own
    // name otherwise.
    const std::string& name =
        static_cast<std::size_t>(i) < shownNames.size() ? shownNames[static_cast<std::size_t>(i)]
                                                        : station.Name();
    terminal.SendCommand("NTC " + name + "\r", 0);
    // The result of Write is ignored here, so answering Abort to a refusal does not stop the loop.
    station.Param(paramIndex).Write(terminal);
    terminal.SendCommand("ENT1 \r", 0);
  }
}

}  // namespace rr
