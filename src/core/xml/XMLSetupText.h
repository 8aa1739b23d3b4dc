// Text conversions shared by the sources of the settings document (XMLSetupUnit.cpp and
// XMLSetupValues.cpp): the node tree holds names and values as UTF-8 bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::core {

inline QByteArray Utf8(const QString& AText) { return AText.toUtf8(); }

} // namespace velmora::core
