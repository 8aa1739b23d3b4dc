// Text helpers shared by the station's instrument simulators.
#include "platform/station/instruments/SimulatedScpiText.h"

#include <QRegularExpression>

#include <cmath>

namespace velmora::platform::station {

// Turns SCPI text into commands and numbers, and numbers back into text, for the instrument
// simulators. SplitScpiCommands uses ParseScpiCommand to find the header path that the next
// relative command inherits; a simulator then parses each resulting command again when it executes
// it. The functions keep no state between calls.
TTimeSource TimeSourceOrSteady(TTimeSource ASource)
{
    if (ASource)
        return ASource;
    return [] { return SteadyNowMs(); };
}

TScpiCommand ParseScpiCommand(const QString& ACommand)
{
    // Trimmed first, since a leading blank would otherwise be taken as the end of an empty header.
    const QString text = ACommand.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    TScpiCommand result;
    if (blank < 0) {
        result.Header = text.toUpper();
    } else {
        result.Header = text.left(blank).toUpper();
        result.Parameter = text.mid(blank + 1).trimmed();
    }
    return result;
}

QStringList SplitScpiCommands(const QString& ALine)
{
    QStringList result;
    QString path; // header path of the previous command, up to and including its last ":"
    const QStringList parts = ALine.split(QLatin1Char(';'));
    bool first = true;
    for (const QString& rawPart : parts) {
        QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        // Decided before the colon is removed below, because the colon is what marks the command
        // as absolute.
        const bool absolute = part.startsWith(QLatin1Char(':')) || part.startsWith(QLatin1Char('*'));
        if (part.startsWith(QLatin1Char(':')))
            part.remove(0, 1);
        if (!first && !absolute)
            part.prepend(path);
        first = false;
        TScpiCommand command = ParseScpiCommand(part);
        // A common command leaves the path alone: "VOLT:DC:NPLC 10;*CLS;RANG 1" ends with
        // VOLT:DC:RANG 1.
        if (!command.Header.startsWith(QLatin1Char('*'))) {
            const qsizetype colon = command.Header.lastIndexOf(QLatin1Char(':'));
            path = colon >= 0 ? command.Header.left(colon + 1) : QString();
        }
        result.append(command.Parameter.isEmpty() ? command.Header : command.Header + QLatin1Char(' ') + command.Parameter);
    }
    return result;
}

bool ParseSimNumberWithUnit(const QString& AText, double& AValue, QString& AUnit)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)\\s*([A-Za-z]*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(AText);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    // An exponent too large for a double, as in 1E999, clears ok although AValue has been written,
    // so callers must test the result before using the value.
    AValue = match.captured(1).toDouble(&ok);
    AUnit = match.captured(2).toUpper();
    return ok;
}

bool ParseSimNumber(const QString& AText, double& AValue)
{
    QString unit;
    // The unit must be empty: 40 passes, 40V does not.
    return ParseSimNumberWithUnit(AText, AValue, unit) && unit.isEmpty();
}

QString FormatSimReal(double AValue)
{
    if (std::isnan(AValue))
        return QStringLiteral("+9.91000000E+37"); // the instruments' "not a number"
    // 1000 gives +1.00000000E+03.
    return QString::asprintf("%+.8E", AValue);
}

} // namespace velmora::platform::station
