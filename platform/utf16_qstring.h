#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace qm {

// Texts cross between the Qt-free core (UTF-16 strings) and the widgets (QString) through these
// two.
inline QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string toU16String(const QString& text) {
    return text.toStdU16String();
}

} // namespace qm
