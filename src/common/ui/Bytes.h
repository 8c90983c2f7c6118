#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace rr {

// Controller and file text is single bytes; on screen each byte is one
// character (Latin-1), so nothing is lost either way and nothing is ever
// taken for markup or an encoding.
inline QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters beyond Latin-1 become "?".
inline std::string ToBytes(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace rr
