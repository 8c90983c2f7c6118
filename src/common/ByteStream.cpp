#include "common/ByteStream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <system_error>

#include "common/Errors.h"
#include "common/FileUtil.h"

namespace rr {

namespace {

// Bytes are assembled by hand so the layout is little-endian on any host and
// no unaligned or type-punned access is needed.
std::uint64_t LoadLE(const char* p, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(p[i]);
  }
  return value;
}

void StoreLE(std::string& out, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(value & 0xFF));
    value >>= 8;
  }
}

}  // namespace

// ---- TByteReader -------------------------------------------------------

TByteReader::TByteReader(std::string_view data) : data_(data) {}

TByteReader TByteReader::FromFile(const std::string& path, std::string& storage) {
  std::string reason;
  if (!ReadWholeFile(path, storage, kMaxReadBytes, &reason)) {
    throw EFileError("Cannot read file " + path + ": " + reason);
  }
  return TByteReader(storage);
}

// Every read goes through here, so a failed read leaves the position where
// it was.
const char* TByteReader::Take(std::size_t count) {
  if (count > Remaining()) throw EReadError();
  const char* p = data_.data() + pos_;
  pos_ += count;
  return p;
}

std::uint8_t TByteReader::ReadU8() { return static_cast<std::uint8_t>(LoadLE(Take(1), 1)); }

std::int8_t TByteReader::ReadI8() { return static_cast<std::int8_t>(ReadU8()); }

std::uint16_t TByteReader::ReadU16() { return static_cast<std::uint16_t>(LoadLE(Take(2), 2)); }

std::int16_t TByteReader::ReadI16() { return static_cast<std::int16_t>(ReadU16()); }

std::uint32_t TByteReader::ReadU32() { return static_cast<std::uint32_t>(LoadLE(Take(4), 4)); }

std::int32_t TByteReader::ReadI32() { return static_cast<std::int32_t>(ReadU32()); }

std::int64_t TByteReader::ReadI64() { return static_cast<std::int64_t>(LoadLE(Take(8), 8)); }

double TByteReader::ReadDouble() { return std::bit_cast<double>(LoadLE(Take(8), 8)); }

bool TByteReader::ReadBool() { return ReadU8() != 0; }

std::string TByteReader::ReadBytes(std::size_t count) {
  const char* p = Take(count);
  return std::string(p, count);
}

void TByteReader::Skip(std::size_t count) { Take(count); }

std::string TByteReader::ReadShortStr() {
  // Length and text are checked together so a truncated field does not
  // leave the position after its length byte.
  if (AtEnd()) throw EReadError();
  const std::size_t length = static_cast<unsigned char>(data_[pos_]);
  const char* p = Take(1 + length);
  return std::string(p + 1, length);
}

std::string TByteReader::ReadFixedStr(std::size_t size) {
  if (size == 0) return {};
  const char* p = Take(size);
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(p[0]), size - 1);
  return std::string(p + 1, length);
}

void TByteReader::CheckCount(std::uint64_t count, std::size_t itemSize) const {
  // An item of no bytes would let any count through, and the caller would
  // then reserve or loop for it; every stored item takes at least a byte.
  const std::uint64_t size = std::max<std::size_t>(itemSize, 1);
  if (count > Remaining() / size) throw EReadError();
}

// ---- TByteWriter -------------------------------------------------------

void TByteWriter::WriteU8(std::uint8_t value) { StoreLE(data_, value, 1); }

void TByteWriter::WriteI8(std::int8_t value) { WriteU8(static_cast<std::uint8_t>(value)); }

void TByteWriter::WriteU16(std::uint16_t value) { StoreLE(data_, value, 2); }

void TByteWriter::WriteI16(std::int16_t value) { WriteU16(static_cast<std::uint16_t>(value)); }

void TByteWriter::WriteU32(std::uint32_t value) { StoreLE(data_, value, 4); }

void TByteWriter::WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }

void TByteWriter::WriteI64(std::int64_t value) {
  StoreLE(data_, static_cast<std::uint64_t>(value), 8);
}

void TByteWriter::WriteDouble(double value) {
  StoreLE(data_, std::bit_cast<std::uint64_t>(value), 8);
}

void TByteWriter::WriteBool(bool value) { WriteU8(value ? 1 : 0); }

void TByteWriter::WriteBytes(std::string_view bytes) { data_.append(bytes); }

void TByteWriter::WriteShortStr(std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  WriteU8(static_cast<std::uint8_t>(length));
  data_.append(text.substr(0, length));
}

void TByteWriter::WriteFixedStr(std::string_view text, std::size_t size) {
  if (size == 0) return;
  // The length byte cannot say more than 255, whatever the field size.
  const std::size_t length = std::min({text.size(), size - 1, std::size_t{255}});
  WriteU8(static_cast<std::uint8_t>(length));
  data_.append(text.substr(0, length));
  data_.append(size - 1 - length, '\0');
}

void TByteWriter::SaveToFile(const std::string& path) const { WriteFileAtomically(path, data_); }

// ---- Free functions ----------------------------------------------------

void WriteShortStr(TByteWriter& out, std::string_view text) { out.WriteShortStr(text); }

std::string ReadShortStr(TByteReader& in) { return in.ReadShortStr(); }

}  // namespace rr
