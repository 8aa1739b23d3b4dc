// Text conversions shared by the sources of the settings document (XMLSetupUnit.cpp and
// XMLSetupValues.cpp): the node tree holds names and values as UTF-8 bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace velmora::core {

inline QByteArray Utf8(const QString& AText) { return AText.toUtf8(); }

// The text of UTF-8 bytes from the tree. Unlike QString::fromUtf8 it keeps a leading U+FEFF: a
// value that begins with one (or is only one) reads back as it was written.
inline QString FromUtf8(const QByteArray& AUtf8)
{
    // Most names and values are ASCII, which reads the same as Latin-1, without a decoder.
    if (!AUtf8.isEmpty() && std::all_of(AUtf8.cbegin(), AUtf8.cend(), [](char AByte) { return static_cast<unsigned char>(AByte) < 0x80; }))
        return QString::fromLatin1(AUtf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(AUtf8);
}

} // namespace velmora::core
