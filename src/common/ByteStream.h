#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bounds-checked little-endian binary reading and writing. Every file format
// of the program goes through these two classes: a short read throws
// EReadError("Stream read error") and a stored count is checked against the
// bytes that remain before anything is allocated for it.
namespace rr {

class TByteReader {
 public:
  // Reads from `data`, which must outlive the reader.
  explicit TByteReader(std::string_view data);

  // Reads the whole file into `storage` and returns a reader over it.
  // Throws EFileError when the file cannot be read.
  static TByteReader FromFile(const std::string& path, std::string& storage);

  std::uint8_t ReadU8();
  std::int8_t ReadI8();
  std::uint16_t ReadU16();
  std::int16_t ReadI16();
  std::uint32_t ReadU32();
  std::int32_t ReadI32();
  std::int64_t ReadI64();
  double ReadDouble();  // IEEE 754 binary64, little-endian
  bool ReadBool();      // one byte, any non-zero value is true

  std::string ReadBytes(std::size_t count);
  void Skip(std::size_t count);

  // One length byte N, then N bytes of text.
  std::string ReadShortStr();
  // One length byte and `size - 1` text bytes (size 11 holds at most 10
  // characters). A length byte larger than the field is clamped to it. The
  // whole field is consumed either way.
  std::string ReadFixedStr(std::size_t size);

  // Throws EReadError unless `count` items of `itemSize` bytes each can
  // still be read. Call it before reserving room for a stored count.
  void CheckCount(std::uint64_t count, std::size_t itemSize) const;

  std::size_t Position() const { return pos_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  const char* Take(std::size_t count);

  std::string_view data_;
  std::size_t pos_ = 0;
};

class TByteWriter {
 public:
  void WriteU8(std::uint8_t value);
  void WriteI8(std::int8_t value);
  void WriteU16(std::uint16_t value);
  void WriteI16(std::int16_t value);
  void WriteU32(std::uint32_t value);
  void WriteI32(std::int32_t value);
  void WriteI64(std::int64_t value);
  void WriteDouble(double value);
  void WriteBool(bool value);
  void WriteBytes(std::string_view bytes);

  // One length byte, then the text; text over 255 bytes is cut to 255.
  void WriteShortStr(std::string_view text);
  // One length byte and `size - 1` text bytes, the unused ones zero; text
  // longer than `size - 1` is cut.
  void WriteFixedStr(std::string_view text, std::size_t size);

  const std::string& Data() const { return data_; }
  std::string Take() { return std::move(data_); }

  // Writes everything written so far to `path` atomically (FileUtil).
  void SaveToFile(const std::string& path) const;

 private:
  std::string data_;
};

// Free-function forms of the length-prefixed text fields, for readers that
// name them as the file layouts do.
void WriteShortStr(TByteWriter& out, std::string_view text);
std::string ReadShortStr(TByteReader& in);

}  // namespace rr
