#pragma once

#include <string>

#include "scanning/ScanningData.h"

// Reading a station's scan from a controller: its scan position, pitch and
// slot count, then the samples of both data sets.
namespace rr {

class TTerminal;

// The index ".sScanPosZ[i]" names a station by: 0 to 25 for "A" to "Z",
// 26 to 51 for "a" to "z", -1 for anything else.
int ScanStationIndex(char letter);

// The command that reads the scan position of station `letter`, without
// its "\r": "RSZ x" for firmware whose version text sorts before "QX7",
// ".sScanPosZ[i]" otherwise.
std::string ScanPositionCommand(const std::string& firmwareVersion, char letter);

// Pitch in controller units from the "RPI" reply and the profile's LnDim,
// truncated towards zero and held to the 32-bit range.
std::int32_t ScanPitch(std::int32_t lnDim, std::int32_t rpi);

// How a scan ended: the window keeps what it shows, or closes.
enum class TScanEnd { Shown, Close };

// Reads the scan of station `letter` from `terminal` into `data`: the
// letter, scan position, pitch and slot count first, then the samples of
// data sets 1 and 2 (Samples is cleared first). Each value is stored as
// soon as it is read, so a reply that is not an integer (EConvertError,
// which propagates) leaves what came before it. A letter no station index
// stands for is refused before anything is sent. Messages go through the
// Host: "No comunication.", "Unknown station name.", "Can't read data
// scanned.".
TScanEnd StartScan(TTerminal& terminal, char letter, TScanningData& data);

// Reads data set `set` (1 or 2) and appends its samples. A refused query
// says "Can't read data scanned." and adds nothing. Only the sample lines
// the reply holds are taken, however many its first line announces.
void ReadScanDataSet(TTerminal& terminal, int set, TScanningData& data);

}  // namespace rr
