#pragma once

#include <map>
#include <string>

namespace rr {

// What the active child window of the main window is.
enum class TActiveChild {
  None,
  Terminal,
  Diagnostic,
  Jogging,
  Document,
};

// Kind tags of the document windows.
inline constexpr int kTagPlainDocument = 100;
inline constexpr int kTagCcdGraph = 101;
inline constexpr int kTagMacro = 102;
inline constexpr int kTagParameters = 103;
inline constexpr int kTagStations = 104;
inline constexpr int kTagScanning = 105;
inline constexpr int kTagScript = 106;
inline constexpr int kTagTrajectory = 110;

// Everything the menu enabling looks at, gathered from the main window.
struct TMenuInputs {
  TActiveChild Active = TActiveChild::None;
  int DocumentTag = kTagPlainDocument;  // kind tag of the active document
  bool HasCurrentTerminal = false;
  bool Busy = false;
  bool NoPrinter = true;
  int ChildCount = 0;
};

// The result: enabled flags of the items (and tool buttons) that depend on
// the state, and the keys of the items whose shortcut moves with it. Items
// not listed keep their own state.
struct TMenuState {
  std::map<std::string, bool> Enabled;
  // Every movable item is present; "" means no shortcut.
  std::map<std::string, std::string> Shortcuts;

  // False for an item that is not listed.
  bool IsEnabled(const std::string& item) const;
  // "" for an item that is not listed.
  std::string ShortcutOf(const std::string& item) const;
};

// The menu enabling of the main window.
TMenuState ComputeMenuState(const TMenuInputs& in);

}  // namespace rr
