/*
 * Tests ComputeMenuState, which turns the main window's state into enabled flags and shortcuts for
 * menu and toolbar items. Each case gives the inputs (active child kind, document tag, whether a
 * terminal is current, busy, no printer, child count), the items that must be enabled, the items
 * that must be disabled, and the keys of the movable shortcuts. Check runs one case against the
 * computed state. Groups of names (saves, prints, uploads, downloads, window items, tools) are
 * joined to build each case's lists, and each test covers one axis: no child, terminal, busy,
 * printer, document kind, child count.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/MenuState.h"

namespace rr {
namespace {

using TNames = std::vector<std::string>;
using TKeys = std::map<std::string, std::string>;

// Builds the inputs from positional arguments in this order: active, tag, terminal, busy,
// noPrinter, children. Swapping two of the booleans would silently test another case.
TMenuInputs Inputs(TActiveChild active, int tag, bool terminal, bool busy, bool noPrinter,
                   int children) {
  TMenuInputs in;
  in.Active = active;
  in.DocumentTag = tag;
  in.HasCurrentTerminal = terminal;
  in.Busy = busy;
  in.NoPrinter = noPrinter;
  in.ChildCount = children;
  return in;
}

// Every item whose shortcut moves; a case lists only the ones that have a key.
const TNames kMovable = {"DownloadAll",     "UploadMacro1",     "UploadParameters1",
                         "UploadStations1", "UploadTrajectory", "mNewMacro",
                         "mNewParameters",  "mNewStations",     "NewTrajectory"};

const TNames kUploads = {"UploadMacro1", "UploadParameters1", "UploadStations1",
                         "UploadTrajectory"};
const TNames kDownloads = {"DownloadMacro1",     "DownloadParameters1",       "DownloadStations1",
                           "DownloadTrajectory", "DownloadCurrentTrajectory", "DownloadAll",
                           "DownloadCurrentAll", "DownloadCurrentStations"};

// Concatenates in order and keeps duplicates; a duplicate only makes Check test that item twice.
TNames Join(std::initializer_list<TNames> lists) {
  TNames all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}

struct TCase {
  const char* name;
  TMenuInputs in;
  TNames enabled;
  TNames disabled;
  TKeys keys;
};

// Presence is asserted before the enabled flag. An unlisted item reads as disabled (see the last
// test), so without this check a missing item would pass as disabled.
void Check(const TCase& c) {
  SCOPED_TRACE(c.name);
  const TMenuState s = ComputeMenuState(c.in);
  for (const auto& item : c.enabled) {
    ASSERT_TRUE(s.Enabled.count(item)) << item;
    EXPECT_TRUE(s.IsEnabled(item)) << item;
  }
  for (const auto& item : c.disabled) {
    ASSERT_TRUE(s.Enabled.count(item)) << item;
    EXPECT_FALSE(s.IsEnabled(item)) << item;
  }
  for (const auto& item : kMovable) {
    ASSERT_TRUE(s.Shortcuts.count(item)) << item;
    const auto it = c.keys.find(item);
    // For each movable item, the shortcut must equal the case's key, or be empty when the case
    // gives none.
    EXPECT_EQ(s.ShortcutOf(item), it == c.keys.end() ? "" : it->second) << item;
  }
}

const TNames kSaves = {"FileSaveItem",   "FileSaveAsItem",   "SaveMacro",    "SaveAsMacro",
                       "SaveParameters", "SaveAsParameters", "SaveStations", "SaveAsStations",
                       "SaveTrajectory", "SaveAsTrajectory", "btSave"};
const TNames kPrints = {"mPrint", "mPrintPreview", "btPrint", "btPrintPreview"};
const TNames kWindow = {"Window1", "WindowCascadeItem", "WindowTileItem", "WindowArrangeItem",
                        "WindowMinimizeItem"};
// In these cases the tool items are enabled only with a current terminal and no transfer running.
const TNames kLinkedOnly = {"Tools1", "System1", "PortSettings1", "Loging1"};

// With no child, only the script saves stay on. A current terminal also turns on the uploads, the
// whole-device downloads and the tools, and gives DownloadAll the key F8.
TEST(MenuState, NoChildWindow) {
  const TCase cases[] = {
      {"not linked",
       Inputs(TActiveChild::None, kTagPlainDocument, false, false, false, 0),
       {"SaveScript", "SaveAsScript"},
       Join({{"FileCloseItem"}, kSaves, kPrints, kWindow, kUploads, kDownloads, kLinkedOnly}),
       {}},
      {"linked: DownloadAll is enabled and takes F8",
       Inputs(TActiveChild::None, kTagPlainDocument, true, false, false, 0),
       Join({{"DownloadAll", "DownloadCurrentAll", "SaveScript", "SaveAsScript"},
             kUploads,
             kLinkedOnly}),
       Join({{"FileCloseItem", "DownloadMacro1", "DownloadParameters1", "DownloadStations1",
              "DownloadTrajectory", "DownloadCurrentTrajectory", "DownloadCurrentStations"},
             kSaves,
             kPrints,
             kWindow}),
       {{"DownloadAll", "F8"}}},
  };
  for (const auto& c : cases) Check(c);
}

// The terminal window keeps the uploads but none of the downloads, which need a document or no
// child at all.
TEST(MenuState, TerminalActive) {
  const TCase cases[] = {
      {"linked: uploads stay, downloads go",
       Inputs(TActiveChild::Terminal, kTagPlainDocument, true, false, false, 2),
       Join({{"FileCloseItem"}, kUploads, kLinkedOnly, kWindow}),
       Join({kSaves, kPrints, kDownloads}),
       {}},
      {"not linked",
       Inputs(TActiveChild::Terminal, kTagPlainDocument, false, false, false, 1),
       Join({{"FileCloseItem"}, kWindow}),
       Join({kSaves, kPrints, kUploads, kDownloads, kLinkedOnly}),
       {}},
  };
  for (const auto& c : cases) Check(c);
}

// A running transfer removes uploads, downloads and tools. The document's own save and print items
// stay, and so does the F2 key on its New item.
TEST(MenuState, BusyTakesToolsAndTransfersAway) {
  const TCase cases[] = {
      {"macro window during a transfer",
       Inputs(TActiveChild::Document, kTagMacro, true, true, false, 1),
       Join({{"FileCloseItem", "FileSaveItem", "SaveMacro", "SaveAsMacro", "mPrint"}, kWindow}),
       Join({kUploads, kDownloads, kLinkedOnly}),
       {{"mNewMacro", "F2"}}},
      {"terminal window during a transfer",
       Inputs(TActiveChild::Terminal, kTagPlainDocument, true, true, false, 1),
       {"FileCloseItem"},
       Join({kUploads, kDownloads, kLinkedOnly}),
       {}},
      {"no window during a transfer",
       Inputs(TActiveChild::None, kTagPlainDocument, true, true, false, 0),
       {},
       Join({kUploads, kDownloads, kLinkedOnly}),
       {}},
  };
  for (const auto& c : cases) Check(c);
}

// Printing needs a printer and a printable child. A macro can print but has no preview; a terminal
// or jogging window has neither, even with a printer.
TEST(MenuState, PrintNeedsAPrinterAndADocument) {
  const TCase cases[] = {
      {"stations, no printer",
       Inputs(TActiveChild::Document, kTagStations, false, false, true, 1),
       {"FileSaveItem"},
       kPrints,
       {{"mNewStations", "F2"}}},
      {"CCD graph, no printer",
       Inputs(TActiveChild::Document, kTagCcdGraph, false, false, true, 1),
       {"FileSaveItem"},
       kPrints,
       {}},
      {"macro, no printer",
       Inputs(TActiveChild::Document, kTagMacro, false, false, true, 1),
       {"FileSaveItem"},
       kPrints,
       {{"mNewMacro", "F2"}}},
      {"stations, printer",
       Inputs(TActiveChild::Document, kTagStations, false, false, false, 1),
       kPrints,
       {},
       {{"mNewStations", "F2"}}},
      {"CCD graph, printer",
       Inputs(TActiveChild::Document, kTagCcdGraph, false, false, false, 1),
       kPrints,
       {},
       {}},
      {"macro, printer: no preview",
       Inputs(TActiveChild::Document, kTagMacro, false, false, false, 1),
       {"mPrint", "btPrint"},
       {"mPrintPreview", "btPrintPreview"},
       {{"mNewMacro", "F2"}}},
      {"terminal, printer",
       Inputs(TActiveChild::Terminal, kTagPlainDocument, false, false, false, 1),
       {},
       kPrints,
       {}},
      {"jogging, printer",
       Inputs(TActiveChild::Jogging, kTagPlainDocument, false, false, false, 1),
       {"FileCloseItem"},
       Join({kPrints, kSaves}),
       {}},
  };
  for (const auto& c : cases) Check(c);
}

// Each document kind enables its own save and download items, puts F2 on its New item and F7 on
// its Upload item, and leaves F8 on DownloadAll. A script has no kind menu, so only the script
// saves and DownloadAll are enabled.
TEST(MenuState, LinkedDocumentOfEachKind) {
  const TCase cases[] = {
      {"macro",
       Inputs(TActiveChild::Document, kTagMacro, true, false, false, 1),
       Join({{"SaveMacro", "SaveAsMacro", "DownloadMacro1", "DownloadAll", "DownloadCurrentAll"},
             kUploads}),
       {"SaveParameters", "DownloadParameters1", "DownloadStations1", "DownloadTrajectory",
        "DownloadCurrentTrajectory", "DownloadCurrentStations"},
       {{"mNewMacro", "F2"}, {"UploadMacro1", "F7"}, {"DownloadAll", "F8"}}},
      {"parameters",
       Inputs(TActiveChild::Document, kTagParameters, true, false, false, 1),
       {"SaveParameters", "SaveAsParameters", "DownloadParameters1", "DownloadAll"},
       {"SaveMacro", "DownloadMacro1", "DownloadStations1", "DownloadCurrentStations"},
       {{"mNewParameters", "F2"}, {"UploadParameters1", "F7"}, {"DownloadAll", "F8"}}},
      {"stations",
       Inputs(TActiveChild::Document, kTagStations, true, false, false, 1),
       {"SaveStations", "SaveAsStations", "DownloadStations1", "DownloadCurrentStations"},
       {"SaveMacro", "DownloadMacro1", "DownloadTrajectory", "DownloadCurrentTrajectory"},
       {{"mNewStations", "F2"}, {"UploadStations1", "F7"}, {"DownloadAll", "F8"}}},
      {"trajectory",
       Inputs(TActiveChild::Document, kTagTrajectory, true, false, false, 1),
       {"SaveTrajectory", "SaveAsTrajectory", "DownloadTrajectory", "DownloadCurrentTrajectory"},
       {"SaveStations", "DownloadStations1", "DownloadCurrentStations"},
       {{"NewTrajectory", "F2"}, {"UploadTrajectory", "F7"}, {"DownloadAll", "F8"}}},
      {"script: no kind menu of its own",
       Inputs(TActiveChild::Document, kTagScript, true, false, false, 1),
       {"FileSaveItem", "SaveScript", "SaveAsScript", "DownloadAll"},
       {"SaveMacro", "SaveParameters", "SaveStations", "SaveTrajectory", "DownloadMacro1",
        "DownloadParameters1", "DownloadStations1", "DownloadTrajectory"},
       {{"DownloadAll", "F8"}}},
      {"diagnostic window is no document",
       Inputs(TActiveChild::Diagnostic, kTagPlainDocument, true, false, false, 1),
       Join({{"FileCloseItem", "DownloadAll", "DownloadCurrentAll"}, kUploads, kLinkedOnly}),
       Join({kSaves,
             kPrints,
             {"DownloadMacro1", "DownloadParameters1", "DownloadStations1", "DownloadTrajectory"}}),
       {{"DownloadAll", "F8"}}},
  };
  for (const auto& c : cases) Check(c);
}

// The window items follow the number of children, not the active one; with several children and
// none active, FileCloseItem stays disabled.
TEST(MenuState, WindowMenuFollowsTheNumberOfChildren) {
  const TCase cases[] = {
      {"none",
       Inputs(TActiveChild::None, kTagPlainDocument, false, false, true, 0),
       {},
       kWindow,
       {}},
      {"one",
       Inputs(TActiveChild::Terminal, kTagPlainDocument, false, false, true, 1),
       kWindow,
       {},
       {}},
      {"several, none active",
       Inputs(TActiveChild::None, kTagPlainDocument, false, false, true, 3),
       kWindow,
       {"FileCloseItem"},
       {}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MenuState, UnlistedItemsReadAsDisabledWithoutShortcut) {
  // Default inputs: an item that the state does not list reads as disabled and has no shortcut.
  const TMenuState s = ComputeMenuState({});
  EXPECT_FALSE(s.IsEnabled("FileOpenItem"));
  EXPECT_EQ(s.ShortcutOf("FileOpenItem"), "");
}

}  // namespace
}  // namespace rr
