/*
 * Tests the byte stream and file helpers of the program through their public calls only. A
 * TByteWriter builds a little-endian byte string that is read back with Data() or Take(). A
 * TByteReader walks such bytes with a position that moves forward only on success. Failures are
 * checked by their exact message texts: EReadError for short reads and EFileError for file access.
 * The atomic-write tests use a temporary folder, lowered file size limits and a forked, stopped
 * process to show what each save leaves on disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "common/FileUtil.h"
#include "support/TempDir.h"

namespace rr {
namespace {

using namespace std::string_literals;

// What a reader operation threw, or "no error".
std::string ReadErrorText(const std::function<void()>& read) {
  // Only EReadError is caught, so any other exception still escapes and fails the test. Returning
  // "no error" lets a case table compare one string for both outcomes.
  try {
    read();
  } catch (const EReadError& e) {
    return e.what();
  }
  return "no error";
}

// The names are sorted so that comparisons do not depend on directory order, and so that the
// binary_search over this result in the cleanup test works.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Writer: exact bytes ----------------------------------------------

TEST(ByteStreamWriter, WritesLittleEndianBytes) {
  // Each case runs on a fresh writer, so the bytes show one call alone. For example, "Fixed 11"
  // gives length byte 8, then the 8 text bytes, then 2 zero bytes, 11 in all. "Fixed 11 cut" keeps
  // only the 10 bytes a field of 11 has room for after its length byte.
  const struct {
    const char* name;
    std::function<void(TByteWriter&)> write;
    std::string bytes;
  } cases[] = {
      {"U8", [](TByteWriter& w) { w.WriteU8(0xAB); }, "\xAB"s},
      {"I8", [](TByteWriter& w) { w.WriteI8(-2); }, "\xFE"s},
      {"U16", [](TByteWriter& w) { w.WriteU16(0x1234); }, "\x34\x12"s},
      {"I16", [](TByteWriter& w) { w.WriteI16(-2); }, "\xFE\xFF"s},
      {"U32", [](TByteWriter& w) { w.WriteU32(0x12345678); }, "\x78\x56\x34\x12"s},
      {"I32", [](TByteWriter& w) { w.WriteI32(-2); }, "\xFE\xFF\xFF\xFF"s},
      {"I32 min", [](TByteWriter& w) { w.WriteI32(INT32_MIN); }, "\x00\x00\x00\x80"s},
      {"I64", [](TByteWriter& w) { w.WriteI64(0x0102030405060708); },
       "\x08\x07\x06\x05\x04\x03\x02\x01"s},
      {"I64 -2", [](TByteWriter& w) { w.WriteI64(-2); }, "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
      {"Double 1.0", [](TByteWriter& w) { w.WriteDouble(1.0); },
       "\x00\x00\x00\x00\x00\x00\xF0\x3F"s},
      {"Double -2.5", [](TByteWriter& w) { w.WriteDouble(-2.5); },
       "\x00\x00\x00\x00\x00\x00\x04\xC0"s},
      {"Bool true", [](TByteWriter& w) { w.WriteBool(true); }, "\x01"s},
      {"Bool false", [](TByteWriter& w) { w.WriteBool(false); }, "\x00"s},
      {"Bytes", [](TByteWriter& w) { w.WriteBytes("a\0b"s); }, "a\0b"s},
      {"ShortStr", [](TByteWriter& w) { w.WriteShortStr("abc"); }, "\x03"s + "abc"s},
      {"ShortStr empty", [](TByteWriter& w) { w.WriteShortStr(""); }, "\x00"s},
      {"ShortStr free", [](TByteWriter& w) { WriteShortStr(w, "xy"); }, "\x02"s + "xy"s},
      {"ShortStr 255", [](TByteWriter& w) { w.WriteShortStr(std::string(255, 'q')); },
       "\xFF"s + std::string(255, 'q')},
      {"ShortStr cut", [](TByteWriter& w) { w.WriteShortStr(std::string(300, 'q')); },
       "\xFF"s + std::string(255, 'q')},
      {"Fixed 11", [](TByteWriter& w) { w.WriteFixedStr("Station1", 11); },
       "\x08"s + "Station1\0\0"s},
      {"Fixed 11 empty", [](TByteWriter& w) { w.WriteFixedStr("", 11); }, std::string(11, '\0')},
      {"Fixed 11 full", [](TByteWriter& w) { w.WriteFixedStr("ABCDEFGHIJ", 11); },
       "\x0A"s + "ABCDEFGHIJ"s},
      {"Fixed 11 cut", [](TByteWriter& w) { w.WriteFixedStr("ABCDEFGHIJKLM", 11); },
       "\x0A"s + "ABCDEFGHIJ"s},
      {"Fixed 101", [](TByteWriter& w) { w.WriteFixedStr("note", 101); },
       "\x04"s + "note"s + std::string(96, '\0')},
      {"Fixed 101 cut", [](TByteWriter& w) { w.WriteFixedStr(std::string(150, 'n'), 101); },
       "\x64"s + std::string(100, 'n')},
      // The length byte holds at most 255 whatever the field size.
      {"Fixed 301", [](TByteWriter& w) { w.WriteFixedStr(std::string(300, 'z'), 301); },
       "\xFF"s + std::string(255, 'z') + std::string(45, '\0')},
  };
  for (const auto& c : cases) {
    // Names the failing case in the gtest output, since all cases share one test.
    SCOPED_TRACE(c.name);
    TByteWriter writer;
    c.write(writer);
    EXPECT_EQ(writer.Data(), c.bytes);
  }
}

// The U16 value 2 takes two bytes with its low byte first. Take hands over the same bytes that
// Data shows.
TEST(ByteStreamWriter, AppendsAndTakeHandsOverTheBytes) {
  TByteWriter writer;
  writer.WriteU8(1);
  writer.WriteU16(2);
  writer.WriteShortStr("x");
  EXPECT_EQ(writer.Data(), "\x01\x02\x00\x01x"s);
  EXPECT_EQ(writer.Take(), "\x01\x02\x00\x01x"s);
}

// ---- Reader --------------------------------------------------------------

TEST(ByteStreamReader, ReadsLittleEndianBytes) {
  // The values lie in the order they are read: 1+1+2+2+4+4+8+8+1+1 bytes, 32 in all. The last I64
  // byte has its top bit set, so a negative 64-bit value must come back.
  const std::string bytes =
      "\xAB\xFE\x34\x12\xFE\xFF\x78\x56\x34\x12\xFE\xFF\xFF\xFF"
      "\x08\x07\x06\x05\x04\x03\x02\x81"
      "\x00\x00\x00\x00\x00\x00\x04\xC0"
      "\x00\x02"s;
  TByteReader in(bytes);
  EXPECT_EQ(in.ReadU8(), 0xAB);
  EXPECT_EQ(in.ReadI8(), -2);
  EXPECT_EQ(in.ReadU16(), 0x1234);
  EXPECT_EQ(in.ReadI16(), -2);
  EXPECT_EQ(in.ReadU32(), 0x12345678u);
  EXPECT_EQ(in.ReadI32(), -2);
  EXPECT_EQ(in.ReadI64(), static_cast<std::int64_t>(0x8102030405060708ull));
  EXPECT_EQ(in.ReadDouble(), -2.5);
  EXPECT_FALSE(in.ReadBool());
  EXPECT_TRUE(in.ReadBool());  // any non-zero byte
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.Position(), bytes.size());
}

TEST(ByteStreamReader, UnsignedReadsDoNotSignExtend) {
  const std::string bytes = "\xFE\xFF\xFF\xFF"s;
  TByteReader in(bytes);
  // The top byte 0xFF must give 0xFFFFFFFE and not a value built from sign-extended bytes.
  EXPECT_EQ(in.ReadU32(), 0xFFFFFFFEu);
}

TEST(ByteStreamRoundTrip, ExtremesSurviveBitForBit) {
  // The values are compared by their bits, because -0.0 equals 0.0 and a NaN never equals itself
  // under ==. The last entry is a NaN with a payload, whose bits must also survive.
  const std::vector<double> doubles = {0.0,
                                       -0.0,
                                       1e-310,  // subnormal
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::bit_cast<double>(0x7FF8000000000123ull)};
  TByteWriter out;
  out.WriteI8(INT8_MIN);
  out.WriteI16(INT16_MIN);
  out.WriteU16(UINT16_MAX);
  out.WriteI32(INT32_MIN);
  out.WriteI32(INT32_MAX);
  out.WriteU32(UINT32_MAX);
  out.WriteI64(INT64_MIN);
  out.WriteI64(INT64_MAX);
  for (const double d : doubles) out.WriteDouble(d);
  // Holds every byte value once. Its first and last 255 bytes fill two short strings that together
  // carry 0 and 255 as text bytes.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  out.WriteShortStr(all.substr(0, 255));
  out.WriteShortStr(all.substr(1, 255));
  // The embedded NUL survives because the length byte, not a terminator, ends the text: 1 length
  // byte, 7 text bytes and 3 padding bytes fill the field of 11.
  out.WriteFixedStr("Wafer\0A"s, 11);

  TByteReader in(out.Data());
  EXPECT_EQ(in.ReadI8(), INT8_MIN);
  EXPECT_EQ(in.ReadI16(), INT16_MIN);
  EXPECT_EQ(in.ReadU16(), UINT16_MAX);
  EXPECT_EQ(in.ReadI32(), INT32_MIN);
  EXPECT_EQ(in.ReadI32(), INT32_MAX);
  EXPECT_EQ(in.ReadU32(), UINT32_MAX);
  EXPECT_EQ(in.ReadI64(), INT64_MIN);
  EXPECT_EQ(in.ReadI64(), INT64_MAX);
  for (const double d : doubles) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(in.ReadDouble()), std::bit_cast<std::uint64_t>(d));
  }
  EXPECT_EQ(in.ReadShortStr(), all.substr(0, 255));
  // The free function reads the same format as the member.
  EXPECT_EQ(ReadShortStr(in), all.substr(1, 255));
  EXPECT_EQ(in.ReadFixedStr(11), "Wafer\0A"s);
  EXPECT_TRUE(in.AtEnd());
}

TEST(ByteStreamReader, ShortReadsThrowAndKeepThePosition) {
  // In each case one byte fewer than the read needs is available, or none at all. The SIZE_MAX
  // cases check that a count too large to add to the position is still refused.
  const struct {
    const char* name;
    std::size_t available;
    std::function<void(TByteReader&)> read;
  } cases[] = {
      {"U8", 0, [](TByteReader& r) { r.ReadU8(); }},
      {"I8", 0, [](TByteReader& r) { r.ReadI8(); }},
      {"Bool", 0, [](TByteReader& r) { r.ReadBool(); }},
      {"U16", 1, [](TByteReader& r) { r.ReadU16(); }},
      {"I16", 1, [](TByteReader& r) { r.ReadI16(); }},
      {"U32", 3, [](TByteReader& r) { r.ReadU32(); }},
      {"I32", 3, [](TByteReader& r) { r.ReadI32(); }},
      {"I64", 7, [](TByteReader& r) { r.ReadI64(); }},
      {"Double", 7, [](TByteReader& r) { r.ReadDouble(); }},
      {"Bytes", 4, [](TByteReader& r) { r.ReadBytes(5); }},
      {"Bytes huge", 4, [](TByteReader& r) { r.ReadBytes(SIZE_MAX); }},
      {"Skip", 4, [](TByteReader& r) { r.Skip(5); }},
      {"Skip huge", 4, [](TByteReader& r) { r.Skip(SIZE_MAX); }},
      {"ShortStr no length", 0, [](TByteReader& r) { r.ReadShortStr(); }},
      {"ShortStr free", 0, [](TByteReader& r) { ReadShortStr(r); }},
      {"Fixed 11", 10, [](TByteReader& r) { r.ReadFixedStr(11); }},
      {"Fixed 101", 100, [](TByteReader& r) { r.ReadFixedStr(101); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bytes already read in front, so "position kept" is not just 0.
    const std::string bytes = "\x01\x02"s + std::string(c.available, '\x07');
    TByteReader in(bytes);
    in.Skip(2);
    // The exact message text is part of what is checked.
    EXPECT_EQ(ReadErrorText([&] { c.read(in); }), "Stream read error");
    EXPECT_EQ(in.Position(), 2u);
  }
}

// The length byte claims 5 text bytes but only 4 follow. The read fails as a whole, so even the
// length byte stays unread.
TEST(ByteStreamReader, ShortStrWithTooFewTextBytesThrows) {
  const std::string bytes = "\x05"s + "abcd"s;
  TByteReader in(bytes);
  EXPECT_EQ(ReadErrorText([&] { in.ReadShortStr(); }), "Stream read error");
  EXPECT_EQ(in.Position(), 0u);
  EXPECT_EQ(in.Remaining(), 5u);
}

// The reader always consumes all `size` bytes of the field and returns at most size-1 text bytes.
// For example, length 0xFF in a field of 11 gives 10 bytes, and 0xC8 (200) in a field of 101 gives
// 100. The 0x42 after each field shows that the next read starts right behind it.
TEST(ByteStreamReader, FixedFieldsAreConsumedWholeAndClamped) {
  const struct {
    const char* name;
    std::string field;
    std::size_t size;
    std::string text;
  } cases[] = {
      {"11 short text, garbage after", "\x03"s + "abcXXXXXXX"s, 11, "abc"},
      {"11 full", "\x0A"s + "ABCDEFGHIJ"s, 11, "ABCDEFGHIJ"},
      {"11 empty", std::string(11, '\0'), 11, ""},
      {"11 damaged length", "\xFF"s + "ABCDEFGHIJ"s, 11, "ABCDEFGHIJ"},
      {"11 length one too many", "\x0B"s + "ABCDEFGHIJ"s, 11, "ABCDEFGHIJ"},
      {"101", "\x04"s + "note"s + std::string(96, '\0'), 101, "note"},
      {"101 damaged length", "\xC8"s + std::string(100, 'n'), 101, std::string(100, 'n')},
      {"301 long", "\xFF"s + std::string(255, 'z') + std::string(45, '\0'), 301,
       std::string(255, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.field + "\x42"s;
    TByteReader in(bytes);
    EXPECT_EQ(in.ReadFixedStr(c.size), c.text);
    EXPECT_EQ(in.Position(), c.size);
    EXPECT_EQ(in.ReadU8(), 0x42);
  }
}

TEST(ByteStreamReader, CheckCountRefusesWhatTheBytesCannotHold) {
  const std::string bytes(12, '\0');
  TByteReader in(bytes);
  in.Skip(2);  // 10 bytes remain
  // CheckCount throws unless count times itemSize fits the 10 remaining bytes, with the product
  // computed so that it cannot wrap. For example, 2x5 is 10 and passes, while 3x4 is 12 and fails.
  // Each of 2^61x8, which wraps to 0 in 64 bits, and (2^63+1)x2, which wraps to 2, must fail. A
  // size of 0 is counted as if each item took one byte, so 10 passes and 11 fails.
  const struct {
    std::uint64_t count;
    std::size_t itemSize;
    bool ok;
  } cases[] = {
      {0, 1, true},
      {0, SIZE_MAX, true},
      {10, 1, true},
      {11, 1, false},
      {2, 5, true},
      {3, 4, false},
      {1, 10, true},
      {1, 11, false},
      {1, SIZE_MAX, false},
      // Products that wrap around to a small number.
      {UINT64_MAX, 1, false},
      {UINT64_MAX, 8, false},
      {std::uint64_t{1} << 61, 8, false},
      {(std::uint64_t{1} << 63) + 1, 2, false},
      // An item of no bytes would let any count through.
      {10, 0, true},
      {11, 0, false},
      {UINT64_MAX, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.itemSize));
    const std::string error = ReadErrorText([&] { in.CheckCount(c.count, c.itemSize); });
    EXPECT_EQ(error, c.ok ? "no error" : "Stream read error");
  }
  // No check moves the position, whether it passed or threw.
  EXPECT_EQ(in.Position(), 2u);
}

TEST(ByteStreamReader, ReportsPositionAndRemaining) {
  const std::string bytes = "abcdef";
  TByteReader in(bytes);
  // Size is the whole input, not what remains.
  EXPECT_EQ(in.Size(), 6u);
  EXPECT_EQ(in.ReadBytes(2), "ab");
  EXPECT_EQ(in.Position(), 2u);
  EXPECT_EQ(in.Remaining(), 4u);
  EXPECT_FALSE(in.AtEnd());
  in.Skip(4);
  EXPECT_TRUE(in.AtEnd());
  // A read of zero bytes at the end succeeds and returns nothing.
  EXPECT_EQ(in.ReadBytes(0), "");

  // A reader over no bytes at all is at its end, and zero items of any size pass CheckCount.
  TByteReader empty{std::string_view{}};
  EXPECT_TRUE(empty.AtEnd());
  EXPECT_EQ(empty.ReadBytes(0), "");
  empty.CheckCount(0, 4);
}

// ---- Files -------------------------------------------------------------

TEST(ByteStreamFile, SaveAndLoadRoundTrip) {
  test::TTempDir dir;
  TByteWriter out;
  out.WriteI32(-2);
  out.WriteShortStr("Robot");
  out.SaveToFile(dir.File("desk.bin"));

  std::string storage;
  // The caller's storage string receives the file's bytes, as the next line checks, and the reader
  // reads those bytes.
  TByteReader in = TByteReader::FromFile(dir.File("desk.bin"), storage);
  // An I32 of -2, then length byte 5, then the 5 text bytes.
  EXPECT_EQ(storage, "\xFE\xFF\xFF\xFF\x05Robot"s);
  EXPECT_EQ(in.ReadI32(), -2);
  EXPECT_EQ(in.ReadShortStr(), "Robot");
  EXPECT_TRUE(in.AtEnd());
}

// The message has the form "Cannot read file <path>: <reason>", where the reason is the C
// library's text for the error.
TEST(ByteStreamFile, UnreadableFileNamesPathAndReason) {
  test::TTempDir dir;
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.File("missing.bin"), "No such file or directory"},
      {dir.Path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string storage;
    try {
      TByteReader::FromFile(c.path, storage);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read file " + c.path + ": " + c.reason);
    }
  }
}

// ---- FileUtil ------------------------------------------------------------

std::string WriteErrorText(const std::string& path, const std::string& bytes) {
  // WriteFileAtomically reports failure by throwing EFileError, and the message is returned for
  // comparison.
  try {
    WriteFileAtomically(path, bytes);
  } catch (const EFileError& e) {
    return e.what();
  }
  return "no error";
}

// The mask keeps only the permission bits and drops the file type bits, so the result compares
// with plain modes such as 0600. A failed stat is recorded, but the helper still returns.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A shorter save must not keep the tail of a longer one, and an empty save gives an empty file.
// The final folder listing shows that no temporary is left after any save.
TEST(FileUtilAtomicWrite, CreatesAndReplacesWithExactBytesLeavingNoTemporary) {
  test::TTempDir dir;
  const std::string path = dir.File("Stations.dat");
  WriteFileAtomically(path, "first version, longer\0\xFF"s);
  EXPECT_EQ(dir.Read("Stations.dat"), "first version, longer\0\xFF"s);

  WriteFileAtomically(path, "v2");
  EXPECT_EQ(dir.Read("Stations.dat"), "v2");

  WriteFileAtomically(path, "");
  EXPECT_EQ(dir.Read("Stations.dat"), "");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Stations.dat"});
}

TEST(FileUtilAtomicWrite, LargeContentRoundTrips) {
  test::TTempDir dir;
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, which is prime, so a dropped or repeated chunk of any
  // power-of-two size breaks the match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  WriteFileAtomically(dir.File("big"), bytes);
  std::string back;
  ASSERT_TRUE(ReadWholeFile(dir.File("big"), back));
  // EXPECT_TRUE on == keeps gtest from printing 3 MiB of bytes when the check fails.
  EXPECT_TRUE(back == bytes);
}

// A replaced file keeps its mode, whether that is private 0600 or group-writable 0664.
TEST(FileUtilAtomicWrite, KeepsThePermissionsOfTheFileItReplaces) {
  test::TTempDir dir;
  dir.Write("private.ini", "old");
  ASSERT_EQ(::chmod(dir.File("private.ini").c_str(), 0600), 0);
  WriteFileAtomically(dir.File("private.ini"), "new");
  EXPECT_EQ(ModeOf(dir.File("private.ini")), 0600u);

  dir.Write("shared.ini", "old");
  ASSERT_EQ(::chmod(dir.File("shared.ini").c_str(), 0664), 0);
  WriteFileAtomically(dir.File("shared.ini"), "new");
  EXPECT_EQ(ModeOf(dir.File("shared.ini")), 0664u);
}

TEST(FileUtilAtomicWrite, NewFileGetsUsualPermissions) {
  test::TTempDir dir;
  // A fixed umask of 022 makes the expected mode 0666 & ~022 = 0644 whatever umask the test runner
  // has. The old mask is restored before the check.
  const mode_t mask = ::umask(022);
  WriteFileAtomically(dir.File("new.ini"), "x");
  ::umask(mask);
  // Not the 0600 of a bare temporary file.
  EXPECT_EQ(ModeOf(dir.File("new.ini")), 0644u);
}

TEST(FileUtilAtomicWrite, MissingFolderThrowsNamingFileAndReason) {
  test::TTempDir dir;
  const std::string path = dir.File("no-such-folder/file.dat");
  // A missing parent folder gives the ENOENT text.
  EXPECT_EQ(WriteErrorText(path, "x"), "Cannot write file " + path + ": No such file or directory");
}

TEST(FileUtilAtomicWrite, FailedRenameRemovesTheTemporary) {
  test::TTempDir dir;
  // A folder in the way of the target: the rename is refused.
  ASSERT_EQ(::mkdir(dir.File("target").c_str(), 0755), 0);
  // A file inside shows that the folder in the way is left untouched.
  dir.Write("target/inside", "kept");
  EXPECT_EQ(WriteErrorText(dir.File("target"), "x"),
            "Cannot write file " + dir.File("target") + ": Is a directory");
  // Only the folder remains, so the temporary written before the refused rename was removed.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"target"});
  EXPECT_EQ(dir.Read("target/inside"), "kept");
}

// Lowers the file size limit so that writing more fails with EFBIG, a
// write failure that holds for root as well.
class TFileSizeLimit {
 public:
  // Saves the current limit, then ignores SIGXFSZ so that a write past the limit fails with EFBIG
  // instead of ending the process. Only the soft limit is lowered. Ok() reports whether that step
  // succeeded.
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Restores the saved limit first, then the earlier SIGXFSZ handler.
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  // The limit as it was before construction, put back on destruction.
  rlimit saved_{};
  // The SIGXFSZ handler that was in place before construction.
  void (*previousHandler_)(int) = SIG_DFL;
  // False until setrlimit has succeeded.
  bool ok_ = false;
};

TEST(FileUtilAtomicWrite, FailedWriteLeavesTheOldFileIntact) {
  test::TTempDir dir;
  dir.Write("Macro.txt", "old content");
  std::string error;
  {
    // 10000 bytes exceed the 4096 limit. The inner scope ends before the checks, so the limit is
    // lifted before the old file is read.
    TFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    error = WriteErrorText(dir.File("Macro.txt"), std::string(10000, 'n'));
  }
  EXPECT_EQ(error, "Cannot write file " + dir.File("Macro.txt") + ": File too large");
  EXPECT_EQ(dir.Read("Macro.txt"), "old content");
  // The failed save leaves no temporary behind.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Macro.txt"});
}

TEST(FileUtilAtomicWrite, ReadOnlyFolderLeavesTheOldFileIntact) {
  test::TTempDir dir;
  ASSERT_EQ(::mkdir(dir.File("ro").c_str(), 0755), 0);
  dir.Write("ro/Config.ini", "old");
  ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
  // When access still grants write despite mode 0555, permissions do not apply to this user. The
  // folder is opened again before skipping.
  if (::access(dir.File("ro").c_str(), W_OK) == 0) {
    ::chmod(dir.File("ro").c_str(), 0755);
    GTEST_SKIP() << "permissions do not bind this user (root)";
  }
  const std::string error = WriteErrorText(dir.File("ro/Config.ini"), "new");
  ::chmod(dir.File("ro").c_str(), 0755);
  EXPECT_EQ(error, "Cannot write file " + dir.File("ro/Config.ini") + ": Permission denied");
  EXPECT_EQ(dir.Read("ro/Config.ini"), "old");
  EXPECT_EQ(FolderEntries(dir.File("ro")), std::vector<std::string>{"Config.ini"});
}

TEST(FileUtilAtomicWrite, AFileWrittenInPiecesAppearsOnlyOnCommit) {
  test::TTempDir dir;
  dir.Write("Download.bin", "old");
  {
    // Writes through Fd() go elsewhere, and the target keeps its old content until Commit.
    TAtomicFile file(dir.File("Download.bin"));
    ASSERT_EQ(::write(file.Fd(), "new ", 4), 4);
    ASSERT_EQ(::write(file.Fd(), "bytes", 5), 5);
    EXPECT_EQ(dir.Read("Download.bin"), "old");
    file.Commit();
  }
  EXPECT_EQ(dir.Read("Download.bin"), "new bytes");
  {
    // Abandoned half-way, as a failed download is.
    TAtomicFile file(dir.File("Download.bin"));
    ASSERT_EQ(::write(file.Fd(), "partial", 7), 7);
  }
  // Dropped without Commit, the file leaves the target as it was, and the listing shows that its
  // partial bytes are gone too.
  EXPECT_EQ(dir.Read("Download.bin"), "new bytes");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Download.bin"});
}

// A save of the same file in another process, caught in the middle of
// writing: it writes past a 4 KiB file size limit, and the SIGXFSZ that
// follows stops it with its temporary open and half-written. Killing it then
// is what the user or the system does to a save that hangs.
class TInterruptedSave {
 public:
  // fork returns the child's pid to the parent, which returns at once. If fork fails, pid_ is -1,
  // so Stopped is false and Kill does nothing. The child turns off core dumps and caps files at
  // 4096 bytes, both soft and hard. Its SIGXFSZ handler stops the child itself, with the write
  // still in progress. _exit leaves the child without running the destructors and exit handlers it
  // shares with the test process.
  TInterruptedSave(const std::string& path, std::size_t bytes) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    struct sigaction stop {};
    // A lambda without captures converts to the plain function pointer that sa_handler takes.
    stop.sa_handler = [](int) { ::raise(SIGSTOP); };
    ::sigaction(SIGXFSZ, &stop, nullptr);
    try {
      WriteFileAtomically(path, std::string(bytes, 's'));
    } catch (...) {
    }
    ::_exit(0);
  }
  ~TInterruptedSave() { Kill(); }
  TInterruptedSave(const TInterruptedSave&) = delete;
  TInterruptedSave& operator=(const TInterruptedSave&) = delete;

  // Blocks until the child changes state. The result is true only if the child stopped and did not
  // exit.
  bool Stopped() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  // SIGKILL also ends a stopped process. The waitpid reaps it, and pid_ = -1 makes the
  // destructor's call do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(FileUtilAtomicWrite, TheNextSaveRemovesTemporariesOfKilledSavesAndNothingElse) {
  test::TTempDir dir;
  const std::string target = dir.File("Robot.mac");
  dir.Write("Robot.mac", "old");
  // Names no save of Robot.mac makes, and entries that are not plain files
  // of ours even where the name fits.
  std::vector<std::string> kept = {
      "Robot.mac.backup",    // a copy of the user's own
      "Robot.mac.AbC123",    // the same without the mark
      "Robot.mac.~Ab12C",    // one character short
      "Robot.mac.~Ab12Cde",  // one too many
      "Robot.mac.~Ab-2Cd",   // not a letter or digit
      "Robot.mac~",          // an editor's backup
      "Other.mac.~Ab12Cd",   // another file's temporary
      "xRobot.mac.~Ab12Cd",
  };
  for (const std::string& name : kept) dir.Write(name, "keep " + name);
  // These names fit the pattern but belong to a folder, a FIFO and a symbolic link, so they must
  // stay. The link's target must also stay unchanged.
  ASSERT_EQ(::mkdir(dir.File("Robot.mac.~Dir123").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("Robot.mac.~Fifo12").c_str(), 0600), 0);
  dir.Write("outside", "kept behind a link");
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("Robot.mac.~Link12").c_str()), 0);
  if (::geteuid() == 0) {
    // Someone else's file, which only root can put here for the test.
    dir.Write("Robot.mac.~Uid123", "keep Robot.mac.~Uid123");
    // Handing the file to another owner needs root, which is why the entry is added to the kept
    // list only here.
    ASSERT_EQ(::chown(dir.File("Robot.mac.~Uid123").c_str(), 65534, 65534), 0);
    kept.push_back("Robot.mac.~Uid123");
  }
  // What a save killed long ago left.
  dir.Write("Robot.mac.~Zz0099", "left over");
  // Lists what must remain after cleanup: everything now present except the stale temporary.
  // FolderEntries sorts the names, and erase keeps that order for binary_search.
  std::vector<std::string> expected = FolderEntries(dir.Path());
  expected.erase(std::find(expected.begin(), expected.end(), "Robot.mac.~Zz0099"));

  // 10000 bytes exceed the child's 4096-byte cap, so the child stops with its temporary open.
  TInterruptedSave other(target, 10000);
  ASSERT_TRUE(other.Stopped());
  std::vector<std::string> running;
  // The one name that is new since `expected` was taken, apart from the stale temporary, is the
  // stopped child's temporary.
  for (const std::string& name : FolderEntries(dir.Path())) {
    if (!std::binary_search(expected.begin(), expected.end(), name) &&
        name != "Robot.mac.~Zz0099") {
      running.push_back(name);
    }
  }
  ASSERT_EQ(running.size(), 1u);

  // The temporary of a save still under way is not ours to take.
  WriteFileAtomically(target, "second");
  EXPECT_EQ(dir.Read("Robot.mac"), "second");
  // Sorted to match the order FolderEntries returns.
  std::vector<std::string> withRunning = expected;
  withRunning.push_back(running[0]);
  std::sort(withRunning.begin(), withRunning.end());
  EXPECT_EQ(FolderEntries(dir.Path()), withRunning);

  // Killed, it is a leftover like any other.
  other.Kill();
  WriteFileAtomically(target, "third");
  EXPECT_EQ(dir.Read("Robot.mac"), "third");
  // With the child gone, its temporary is removed like the stale one, and only the expected
  // entries remain.
  EXPECT_EQ(FolderEntries(dir.Path()), expected);
  // Each kept file still has its own content, so none was removed or overwritten.
  for (const std::string& name : kept) EXPECT_EQ(dir.Read(name), "keep " + name);
  EXPECT_EQ(dir.Read("outside"), "kept behind a link");
}

// On success the output string is replaced, even by empty content. On failure it is left as it
// was.
TEST(FileUtilReadWholeFile, ReadsAnySizeAndReportsFailure) {
  test::TTempDir dir;
  dir.Write("empty", "");
  std::string bytes = "stale";
  ASSERT_TRUE(ReadWholeFile(dir.File("empty"), bytes));
  EXPECT_EQ(bytes, "");

  // Files in /proc report a size of 0 yet have content.
  ASSERT_TRUE(ReadWholeFile("/proc/self/status", bytes));
  // The content really was read despite the size of 0.
  EXPECT_NE(bytes.find("Name:"), std::string::npos);

  bytes = "kept";
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), bytes));
  EXPECT_FALSE(ReadWholeFile(dir.Path(), bytes));
  EXPECT_EQ(bytes, "kept");
}

// The optional reason string receives the cause of a refusal. A link to /dev/zero is judged by
// what it points to.
TEST(FileUtilReadWholeFile, SpecialFilesAndOversizedFilesAreRefusedAtOnce) {
  test::TTempDir dir;
  // A FIFO with no writer would block open(2) for ever; /dev/zero never ends.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero").c_str()), 0);
  dir.Write("big", std::string(4097, 'x'));
  const struct {
    std::string path;
    std::size_t limit;
    std::string reason;
  } cases[] = {
      {dir.File("fifo"), kMaxReadBytes, "Not a regular file"},
      {dir.File("zero"), kMaxReadBytes, "Not a regular file"},
      {"/dev/null", kMaxReadBytes, "Not a regular file"},
      {dir.Path(), kMaxReadBytes, "Is a directory"},
      {dir.File("big"), 4096, "Larger than 4 KiB"},
      {dir.File("missing"), kMaxReadBytes, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes = "kept";
    std::string reason;
    EXPECT_FALSE(ReadWholeFile(c.path, bytes, c.limit, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(bytes, "kept");
  }
  std::string bytes;
  // The limit is inclusive: a file of exactly 4097 bytes passes a limit of 4097.
  EXPECT_TRUE(ReadWholeFile(dir.File("big"), bytes, 4097));
  EXPECT_EQ(bytes.size(), 4097u);
  // SizeInWords gives the wording seen in the reasons, with a singular for 1 byte.
  EXPECT_EQ(SizeInWords(kMaxReadBytes), "256 MiB");
  EXPECT_EQ(SizeInWords(1), "1 byte");
  EXPECT_EQ(SizeInWords(1500), "1500 bytes");
}

TEST(FileUtilPaths, ExistsAndWritableFolder) {
  test::TTempDir dir;
  dir.Write("file", "x");
  EXPECT_TRUE(FileExists(dir.File("file")));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  // A folder does not count as an existing file.
  EXPECT_FALSE(FileExists(dir.Path()));

  EXPECT_TRUE(IsWritableDirectory(dir.Path()));
  // Both a plain file and a missing path fail the check.
  EXPECT_FALSE(IsWritableDirectory(dir.File("file")));
  EXPECT_FALSE(IsWritableDirectory(dir.File("missing")));
}

TEST(FileUtilPaths, WithTrailingSlash) {
  // A slash is added only when one is missing, so "/" stays as it is.
  EXPECT_EQ(WithTrailingSlash("/opt/app"), "/opt/app/");
  EXPECT_EQ(WithTrailingSlash("/opt/app/"), "/opt/app/");
  EXPECT_EQ(WithTrailingSlash("/"), "/");
  EXPECT_EQ(WithTrailingSlash("rel"), "rel/");
  // Not "/": a file name appended must stay relative.
  EXPECT_EQ(WithTrailingSlash(""), "");
}

}  // namespace
}  // namespace rr
