/*
 * Tests the text-document helpers that need no window: unique and uploaded document names, reading
 * and writing text files and 256-byte line records, the caret's line and column text, and picking
 * file rows out of a controller's directory listing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "document/TextDocument.h"

namespace rr {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// UniqueName tries the base name with 1, 2, … appended and returns the first that the predicate
// reports free, so taken NoName1 and NoName3 give NoName2.
TEST(DocumentNaming, NumbersFromOneSkippingNamesInUse) {
  std::set<std::string> taken;
  const auto inUse = [&taken](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(UniqueName("NoName", inUse), "NoName1");  // a number even when alone
  taken = {"NoName1", "NoName3"};
  EXPECT_EQ(UniqueName("NoName", inUse), "NoName2");
  taken.clear();
  // With NoName1 to NoName999 all taken, the search stops at 999 and returns it even though it is
  // in use.
  for (int i = 1; i <= 999; ++i) taken.insert("NoName" + std::to_string(i));
  EXPECT_EQ(UniqueName("NoName", inUse), "NoName999");  // all taken: 999 regardless
}

TEST(DocumentNaming, UploadedNameCutsTheTerminalThenTheWhole) {
  EXPECT_EQ(UploadedName("Terminal1"), "(Uploaded from Terminal1) NoName");
  // The result is capped at 123 characters: the "(Uploaded from " part is cut to 115 and ")
  // NoName" (8) always follows; 15 + 100 + 8 = 123, so a 100-character terminal name fits exactly.
  const std::string longName(200, 'x');
  const std::string name = UploadedName(longName);
  EXPECT_EQ(name.size(), 123u);
  EXPECT_EQ(name.substr(0, 115), ("(Uploaded from " + longName).substr(0, 115));
  EXPECT_EQ(name.substr(115), ") NoName");
  // Just short enough for the whole tail, then one over.
  EXPECT_EQ(UploadedName(std::string(100, 'y')).size(), 115u + 8u);
}

TEST(TextFileForm, LinesEndAtCrLfLoneLfOrLoneCr) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
      // The end-of-file mark cuts the last line only.
      {"x\x1Ay\r\nlast\x1A junk", {"x\x1Ay", "last"}},
      {"only\x1A", {"only"}},
      // XModem pads the last block with the mark: no extra empty line.
      {"a\r\nb\r\n\x1A\x1A\x1A", {"a", "b"}},
      {"\x1A", {}},
  };
  // Each case's bytes are streamed on failure so the failing input is visible.
  for (const auto& c : cases) EXPECT_EQ(ReadTextLines(c.bytes), c.lines) << c.bytes;
  EXPECT_EQ(WriteTextLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(WriteTextLines({}), "");
  const Lines lines = {std::string(300, 'L'), "tab\there"};
  EXPECT_EQ(ReadTextLines(WriteTextLines(lines)), lines);  // long lines survive files
}

TEST(TextFileForm, LineRecordsAre256BytesAndCutAt255) {
  TByteWriter out;
  WriteLineRecords(out, {"abc", std::string(300, 'L'), ""});
  // A 4-byte count of 3 followed by three fixed 256-byte records: 4 + 3 × 256 = 772 bytes.
  ASSERT_EQ(out.Data().size(), 4u + 3 * 256);
  EXPECT_EQ(out.Data().substr(0, 4), "\x03\0\0\0"s);
  EXPECT_EQ(out.Data().substr(4, 4),
            "\x03"
            "abc"s);
  // The 300-character line keeps only 255 bytes, so its length byte reads 255.
  EXPECT_EQ(static_cast<unsigned char>(out.Data()[4 + 256]), 255u);
  TByteReader in(out.Data());
  EXPECT_EQ(ReadLineRecords(in), (Lines{"abc", std::string(255, 'L'), ""}));
  EXPECT_TRUE(in.AtEnd());
}

TEST(TextFileForm, DamagedLineRecordsAreReadErrorsNotAllocations) {
  // A huge count, a count of two with one short record, and a cut-off count must each throw
  // EReadError instead of reserving room for the count.
  for (const std::string& bytes :
       {"\xff\xff\xff\x7f"s, "\xff\xff\xff\xff"s, "\x02\0\0\0abc"s, "\x01"s}) {
    TByteReader in(bytes);
    EXPECT_THROW(ReadLineRecords(in), EReadError);
  }
}

TEST(CaretStatus, LineAndColumnFromOne) {
  const std::string text = "first\nsecond\nthird";
  const struct {
    std::size_t position;
    const char* status;
  } cases[] = {
      {0, "     1:   1 "},  {3, "     1:   4 "},           {6, "     2:   1 "},
      {13, "     3:   1 "}, {text.size(), "     3:   6 "}, {999, "     3:   6 "},
  };
  for (const auto& c : cases) EXPECT_EQ(CaretStatus(text, c.position), c.status) << c.position;
  EXPECT_EQ(CaretStatus("", 0), "");
}

TEST(ControllerFiles, RowsThatNameFilesAndTheirNames) {
  const Lines listing = {
      "Directory of /home/kernel/",          "BRIMLOK  EXE      1,234  01-02-2026",
      "KPLSAVE  MAC        512  01-02-2026", "<DIR>       ..",
      "3 file(s)          1,746 bytes",      "short",
      "abc      TXT         12  01-02-2026",
  };
  const Lines rows = ControllerFileRows(listing);
  // The heading, the <DIR> row, the totals row and "short" are all dropped; only rows 1, 2 and 6
  // name files.
  ASSERT_EQ(rows, (Lines{listing[1], listing[2], listing[6]}));
  EXPECT_EQ(ControllerFileName(rows[0]), "BRIMLOK.EXE");
  EXPECT_EQ(ControllerFileName(rows[2]), "abc.TXT");
}

// The first byte of a row is compared as a byte: names in a national
// code page (0x80 and above) are files like any other.
TEST(ControllerFiles, TheFirstByteCountsAsUnsigned) {
  // Only '@' is refused; every byte from 'A' up, 0x80 to 0xFF included, must be listed, which
  // fails if the byte is read as a signed char.
  const struct {
    char first;
    bool listed;
  } cases[] = {
      {'@', false},   {'A', true},    {'z', true},    {'\x7F', true},
      {'\x80', true}, {'\xC4', true}, {'\xFF', true},
  };
  for (const auto& c : cases) {
    const std::string row = std::string(1, c.first) + "BCDEFG  MAC        512  01-02-2026";
    EXPECT_EQ(ControllerFileRows({row}).size(), c.listed ? 1u : 0u)
        << static_cast<int>(static_cast<unsigned char>(c.first));
  }
  EXPECT_EQ(ControllerFileName("\xC4NDERN  MAC        512  01-02-2026"), "\xC4NDERN.MAC");
}

}  // namespace
}  // namespace rr
