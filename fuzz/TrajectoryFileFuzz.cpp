// Any bytes as a trajectory file: a damaged file ends in a read error and
// leaves the open sheet's content as it was; what loads writes back, and
// that form reads again to the same bytes. A loaded sheet is then used as
// the window uses it: drawn, hovered, dragged, and its patterns laid onto
// trajectories between its stations and read back from them. Damaged
// numbers (NaN, infinities, huge values) must come through all of it
// without undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

namespace {

using rr::fuzz::Check;

std::string Bytes(const rr::TTrajectoryFile& file) {
  rr::TByteWriter out;
  rr::WriteTrajectoryFile(out, file);
  return out.Take();
}

// An open sheet with something in every item, so a failed load that
// touched any of it shows.
rr::TTrajectoryFile OpenSheet() {
  rr::TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  file.ViewScale = 0.01;
  rr::TTrajectoryPattern pattern(51, 4, 1000, 100);
  file.Patterns.push_back({pattern.ListText(), pattern});
  file.Stations.Add("KEEP", std::make_unique<rr::TFStation>("KEEP", 0.5, 20000, 0));
  file.StartStationIndex = 0;
  file.StationMap.Add(rr::TStationMAP("KEEP", "KEEP", 4));
  file.BackgroundFile = "keep.emf";
  return file;
}

// A canvas that takes every call and draws nothing: the coordinates it is
// handed are what matters.
class TNullCanvas final : public rr::TCanvas {
 public:
  void SetPenColor(rr::TColor /*color*/) override {}
  void SetPenStyle(rr::TPenStyle /*style*/) override {}
  void SetPenWidth(int /*width*/) override {}
  void SetBrushStyle(rr::TBrushStyle /*style*/) override {}
  void SetFontColor(rr::TColor /*color*/) override {}
  void Ellipse(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) override {}
  void MoveTo(int /*x*/, int /*y*/) override {}
  void LineTo(int /*x*/, int /*y*/) override {}
  void Polygon(const std::vector<rr::TPixel>& /*points*/) override {}
  void TextOut(int /*x*/, int /*y*/, std::string_view /*text*/) override {}
};

std::unique_ptr<rr::TPLine> Segment() {
  return std::make_unique<rr::TPLine>(
      std::make_unique<rr::TFPoint>("T1", 0, 0), std::make_unique<rr::TFPoint>("A1", 0, 0),
      std::make_unique<rr::TFPoint>("A2", 0, 0), std::make_unique<rr::TFPoint>("T2", 0, 0));
}

// Patterns laid onto trajectories per input: the window shows one at a time.
constexpr std::size_t kPatternsPerInput = 4;

void UseSheet(rr::TTrajectoryFile& file) {
  const rr::TView view{file.ViewOriginX, file.ViewOriginY, file.ViewScale, file.ViewAngle};
  TNullCanvas canvas;

  // The first two station markers, between which the sheet lays patterns.
  std::vector<const rr::TFStation*> stations;
  for (int i = 0; i < file.Stations.Count() && stations.size() < 2; ++i) {
    if (const auto* s = dynamic_cast<const rr::TFStation*>(&file.Stations.Get(i))) {
      stations.push_back(s);
    }
  }
  for (std::size_t i = 0; i < file.Patterns.size() && i < kPatternsPerInput; ++i) {
    rr::TTrajectoryPattern pattern = file.Patterns[i].Pattern;
    (void)rr::PatternGridSlots(pattern.TypeFromP0());
    for (int p = 0; p < rr::TTrajectoryPattern::kParamCount; ++p) {
      (void)rr::PatternParamKind(pattern.PatternType, p);
    }
    pattern.ToWorldUnits(file.AnDim, file.LnDim);
    pattern.ToControllerUnits(file.AnDim, file.LnDim);
    if (stations.size() == 2) {
      rr::TTrajectory trajectory(pattern.TypeFromP0(), Segment(), Segment(), Segment());
      pattern.ApplyToTrajectory(*stations[0], *stations[1], file.AnDim, file.LnDim, trajectory);
      trajectory.Drag(rr::TView{}, 0, 0);
      trajectory.Draw(canvas, view);
      pattern.ReadFromTrajectory(*stations[0], *stations[1], file.AnDim, file.LnDim, trajectory);
      pattern.Radialize();
    }
  }

  // The mouse over the world origin and then a little beside it.
  file.Stations.Draw(canvas, view);
  (void)file.Stations.DragOver(view, file.ViewOriginX, file.ViewOriginY);
  if (file.Stations.StartMove(view, file.ViewOriginX, file.ViewOriginY)) {
    file.Stations.TrMove(view, file.ViewOriginX + 7, file.ViewOriginY - 5);
  }
  file.Stations.EndMove();
  file.Stations.Draw(canvas, view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made once: only a load that succeeds changes the sheet, and then it is
  // made again.
  static rr::TTrajectoryFile open = OpenSheet();
  static const std::string before = Bytes(open);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TByteReader in(bytes);
  try {
    rr::ReadTrajectoryFile(in, open);
  } catch (const rr::EReadError&) {
    Check(Bytes(open) == before);
    return 0;
  }
  rr::TTrajectoryFile file = std::move(open);
  open = OpenSheet();

  // The reader stops at the end of its form, never past the data.
  Check(in.Position() <= bytes.size());
  for (const rr::TPatternListEntry& entry : file.Patterns) {
    Check(entry.Text == entry.Pattern.ListText());
  }

  const std::string saved = Bytes(file);
  rr::TTrajectoryFile again;
  rr::TByteReader back(saved);
  rr::ReadTrajectoryFile(back, again);
  Check(back.AtEnd());
  Check(Bytes(again) == saved);

  UseSheet(file);
  return 0;
}
