// The assertion failures of the amplifier layer: EAssertionFailed whose message is the text
// ("Assertion failure" when there is none), the source file and the line.
#pragma once

#include "core/runtime/Exception.h"

#include <QString>

namespace velmora::amplifiers {

[[noreturn]] inline void AmplAssertionFailure(const char* AText, const char* AFile, int ALine)
{
    QString file = QString::fromUtf8(AFile);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        file = file.mid(slash + 1);
    throw core::EAssertionFailed(QStringLiteral("%1 (%2, line %3)").arg(QString::fromUtf8(AText), file).arg(ALine));
}

} // namespace velmora::amplifiers

#define VELMORA_AMPL_FAIL(text) ::velmora::amplifiers::AmplAssertionFailure(text, __FILE__, __LINE__)
