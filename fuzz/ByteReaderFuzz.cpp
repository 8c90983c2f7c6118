// Drives TByteReader with reads chosen by the input itself: every record
// starts with an operation byte, and counts and sizes come from the data
// that follows, as they would from a damaged file. A short or over-large
// field must end in EReadError, never in a crash, a hang or an allocation
// larger than the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "common/FormPlacement.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// What is read must survive being written and read again unchanged.
void CheckShortStrRoundTrip(const std::string& text) {
  rr::TByteWriter out;
  out.WriteShortStr(text);
  rr::TByteReader again(out.Data());
  Check(again.ReadShortStr() == text && again.AtEnd());
}

void CheckFixedStrRoundTrip(const std::string& text, std::size_t size) {
  Check(text.size() < size);
  rr::TByteWriter out;
  out.WriteFixedStr(text, size);
  Check(out.Data().size() == size);
  rr::TByteReader again(out.Data());
  Check(again.ReadFixedStr(size) == text && again.AtEnd());
}

void RunOne(rr::TByteReader& in) {
  switch (in.ReadU8() % 18) {
    case 0:
      in.ReadU8();
      break;
    case 1:
      in.ReadI8();
      break;
    case 2:
      in.ReadU16();
      break;
    case 3:
      in.ReadI16();
      break;
    case 4:
      in.ReadU32();
      break;
    case 5:
      in.ReadI32();
      break;
    case 6:
      in.ReadI64();
      break;
    case 7:
      in.ReadDouble();
      break;
    case 8:
      in.ReadBool();
      break;
    case 9: {
      const std::size_t count = in.ReadU16();
      Check(in.ReadBytes(count).size() == count);
      break;
    }
    case 10:
      in.Skip(in.ReadU32());
      break;
    case 11:
      CheckShortStrRoundTrip(in.ReadShortStr());
      break;
    case 12:
      CheckShortStrRoundTrip(rr::ReadShortStr(in));
      break;
    case 13:
      CheckFixedStrRoundTrip(in.ReadFixedStr(11), 11);
      break;
    case 14:
      CheckFixedStrRoundTrip(in.ReadFixedStr(101), 101);
      break;
    case 15: {
      // A stored count followed by that many 32-bit items: room is only
      // reserved once the count has been checked against what remains.
      const std::uint32_t count = in.ReadU32();
      in.CheckCount(count, sizeof(std::int32_t));
      std::vector<std::int32_t> items;
      items.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) items.push_back(in.ReadI32());
      break;
    }
    case 16: {
      // A 64-bit count and an item size from the data: the check itself
      // must not overflow.
      const auto count = static_cast<std::uint64_t>(in.ReadI64());
      const std::size_t itemSize = in.ReadU8();
      in.CheckCount(count, itemSize);
      Check(count <= in.Remaining());
      for (std::uint64_t i = 0; i < count && !in.AtEnd(); ++i) in.ReadShortStr();
      break;
    }
    case 17: {
      const rr::TFormPlacement placement = rr::ReadFormPlacement(in);
      rr::TByteWriter out;
      rr::WriteFormPlacement(out, placement);
      Check(out.Data().size() == rr::kFormPlacementSize);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TByteReader in(bytes);
  while (!in.AtEnd()) {
    const std::size_t before = in.Position();
    try {
      RunOne(in);
    } catch (const rr::EError&) {
      // The expected end of a damaged field; the operation byte was read,
      // so the loop still moves on.
    }
    Check(in.Position() > before && in.Position() <= in.Size());
  }
  return 0;
}
