// Text helpers shared by the station's instrument simulators: splitting a line into SCPI commands
// with their relative headers resolved, reading a number with an optional unit suffix and writing
// numbers the way the instruments answer them; the length of their received-command lists.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/station/instruments/InstrumentHost.h"

namespace velmora::platform::station {

// The most commands an instrument simulator keeps in its received list; the oldest go first.
constexpr qsizetype MaxReceivedCommands = 4096;

// Adds ACommand to AReceived, dropping the oldest one beyond MaxReceivedCommands.
inline void AppendReceivedCommand(QStringList& AReceived, const QString& ACommand)
{
    AReceived.append(ACommand);
    if (AReceived.size() > MaxReceivedCommands)
        AReceived.removeFirst();
}

// ASource when it is set, else the steady clock: the simulators' only notion of time.
TTimeSource TimeSourceOrSteady(TTimeSource ASource);

// Splits ALine at ";" into commands (blanks around them dropped, empty ones skipped). A command
// after a ";" that starts neither with ":" nor "*" is relative to the path of the one before it:
// "TRIG:SOUR EXT;SLOP POS" gives "TRIG:SOUR EXT" and "TRIG:SLOP POS". Headers are upper-cased,
// a leading ":" is dropped; the parameters keep their case.
QStringList SplitScpiCommands(const QString& ALine);

// Header and parameter text of one command ("VOLT:DC:NPLC 10" gives "VOLT:DC:NPLC" and "10").
struct TScpiCommand {
    QString Header;
    QString Parameter;
};
TScpiCommand ParseScpiCommand(const QString& ACommand);

// A decimal number (sign, digits, point, exponent) at the start of AText, blanks around allowed;
// AUnit receives the upper-cased letters that follow it ("40V" gives 40 and "V", "1E-5A" gives
// 1e-05 and "A"). False when AText does not start with a number or holds more after the unit.
bool ParseSimNumberWithUnit(const QString& AText, double& AValue, QString& AUnit);
// A plain decimal number, blanks around allowed; "INF", "DEF", "MIN" and "MAX" are not numbers.
bool ParseSimNumber(const QString& AText, double& AValue);

// "+1.00000000E+01": sign, one digit, eight decimals and a signed two-digit exponent, as the
// multimeters and the calibrator write their readings.
QString FormatSimReal(double AValue);

} // namespace velmora::platform::station
