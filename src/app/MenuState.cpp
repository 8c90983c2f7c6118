/*
 * Works out which menu items and toolbar buttons are enabled, and which shortcut keys they show.
 * It uses the kind of the active child window, its document tag, the link state and the child
 * count. ComputeMenuState fills a map keyed by item name in a fixed order, and later entries copy
 * earlier ones. The save items must therefore be set before the download, print and toolbar items
 * that read them. TMenuState's lookups treat a name missing from the map as disabled or without a
 * shortcut.
 */
#include "app/MenuState.h"

#include <array>

namespace rr {

bool TMenuState::IsEnabled(const std::string& item) const {
  const auto it = Enabled.find(item);
  return it != Enabled.end() && it->second;
}

std::string TMenuState::ShortcutOf(const std::string& item) const {
  const auto it = Shortcuts.find(item);
  return it == Shortcuts.end() ? std::string() : it->second;
}

namespace {

// One document kind with a menu of its own.
struct TKindItems {
  int Tag;
  const char* Save;
  const char* SaveAs;
  const char* New;
  const char* Upload;
  const char* Download;
};

// The four kinds name their items differently, so each entry spells out its own names, and the
// loops treat the kinds alike.
constexpr std::array<TKindItems, 4> kKinds{{
    {kTagMacro, "SaveMacro", "SaveAsMacro", "mNewMacro", "UploadMacro1", "DownloadMacro1"},
    {kTagParameters, "SaveParameters", "SaveAsParameters", "mNewParameters", "UploadParameters1",
     "DownloadParameters1"},
    {kTagStations, "SaveStations", "SaveAsStations", "mNewStations", "UploadStations1",
     "DownloadStations1"},
    {kTagTrajectory, "SaveTrajectory", "SaveAsTrajectory", "NewTrajectory", "UploadTrajectory",
     "DownloadTrajectory"},
}};

}  // namespace

TMenuState ComputeMenuState(const TMenuInputs& in) {
  TMenuState s;
  auto& e = s.Enabled;
  const bool exists = in.Active != TActiveChild::None;
  const bool document = in.Active == TActiveChild::Document;
  const bool terminal = in.Active == TActiveChild::Terminal;
  // Link actions need a current terminal that is not busy.
  const bool linked = in.HasCurrentTerminal && !in.Busy;

  e["FileCloseItem"] = exists;
  e["FileSaveItem"] = document;
  e["FileSaveAsItem"] = document;

  for (const auto& k : kKinds) {
    // Only the kind of the active document gets its save items, for example SaveStations when a
    // stations document is active.
    e[k.Save] = e["FileSaveItem"] && in.DocumentTag == k.Tag;
    e[k.SaveAs] = e[k.Save];
  }
  // The script menu does not depend on the active window.
  e["SaveScript"] = true;
  e["SaveAsScript"] = true;

  e["mPrint"] = !in.NoPrinter && document;
  e["mPrintPreview"] =
      e["mPrint"] && (in.DocumentTag == kTagCcdGraph || in.DocumentTag == kTagStations);

  // Every link item starts off, so only the linked branch below turns any on.
  for (const auto& k : kKinds) {
    e[k.Upload] = false;
    e[k.Download] = false;
  }
  e["DownloadCurrentTrajectory"] = false;
  e["DownloadAll"] = false;
  e["System1"] = false;
  e["PortSettings1"] = false;
  e["Loging1"] = false;

  if (!linked) {
    e["Tools1"] = false;
  } else {
    if (!terminal) {
      // Downloads follow the save items, so only the active document's kind can be downloaded, and
      // none while a terminal is active.
      for (const auto& k : kKinds) e[k.Download] = e[k.Save];
      e["DownloadCurrentTrajectory"] = e["SaveTrajectory"];
      e["DownloadAll"] = true;
    }
    e["System1"] = true;
    // Uploads are enabled for every kind whenever linked, whatever window is active.
    for (const auto& k : kKinds) e[k.Upload] = true;
    e["Tools1"] = true;
    e["PortSettings1"] = true;
    e["Loging1"] = true;
  }

  e["DownloadCurrentAll"] = e["DownloadAll"];
  e["DownloadCurrentStations"] = e["DownloadStations1"];

  e["Window1"] = in.ChildCount > 0;
  e["WindowCascadeItem"] = in.ChildCount > 0;
  e["WindowTileItem"] = e["WindowCascadeItem"];
  e["WindowArrangeItem"] = e["WindowCascadeItem"];
  e["WindowMinimizeItem"] = e["WindowCascadeItem"];

  e["btSave"] = e["FileSaveItem"];
  e["btPrintPreview"] = e["mPrintPreview"];
  e["btPrint"] = e["mPrint"];

  auto& keys = s.Shortcuts;
  keys["DownloadAll"] = e["DownloadAll"] ? "F8" : "";
  for (const auto& k : kKinds) {
    // F7 follows the kind's download item, not its upload item, so a linked terminal window shows
    // uploads enabled but no F7. An empty string means no shortcut.
    keys[k.Upload] = e[k.Download] ? "F7" : "";
    keys[k.New] = e[k.Save] ? "F2" : "";
  }
  return s;
}

}  // namespace rr
