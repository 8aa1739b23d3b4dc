// Readable gtest output for colours read back from drawn pixels: #rrggbb.
#pragma once

#include <QColor>

#include <ostream>

inline void PrintTo(const QColor& AColor, std::ostream* AStream) { *AStream << AColor.name().toStdString(); }
