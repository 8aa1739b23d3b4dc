// The station's function generator on the wire.
#include "platform/station/instruments/SimulatedKeysightFunctionGenerator.h"

#include "platform/station/instruments/SimulatedScpiText.h"

#include <QHash>

#include <cmath>

namespace velmora::platform::station {

namespace {

// Plays a one-channel function generator that takes SCPI lines and answers them as text. A line
// goes from AnswerFunction to ReceiveLine, which takes the lock, has the line split into commands,
// records and executes them in turn and joins their answers into one reply. Settings live in
// FChannel; a refused or unknown command leaves an entry in FErrors for SYST:ERR? to fetch. The
// station reads the state through Channel, typically from the handler set with SetOnCommand, which
// runs after the lock is released.
QString LoadText(double ALoad)
{
    // Infinity is caught here because printf-style formatting would write it as INF, not as a
    // number a client can parse. A 50 ohm load reads +5.00000000E+01.
    return std::isinf(ALoad) ? QStringLiteral("9.9E+37") : FormatSimReal(ALoad);
}

} // namespace

TSimulatedKeysightFunctionGenerator::TSimulatedKeysightFunctionGenerator() = default;

TInstrumentAnswerFunction TSimulatedKeysightFunctionGenerator::AnswerFunction()
{
    return [this](const QByteArray& ALine) { return ReplyNow(ReceiveLine(QString::fromLatin1(ALine))); };
}

QByteArray TSimulatedKeysightFunctionGenerator::ReceiveLine(const QString& ALine)
{
    std::function<void()> onCommand;
    QByteArray result;
    {
        std::lock_guard lock(FLock);
        result = ReceiveLineLocked(ALine);
        // Copied under the lock and called after it: FLock is not recursive, so a handler calling
        // Channel() while it is held would deadlock, and the copy stays valid if another thread
        // replaces the handler meanwhile.
        onCommand = FOnCommand;
    }
    if (onCommand)
        onCommand();
    return result;
}

void TSimulatedKeysightFunctionGenerator::SetOnCommand(std::function<void()> AHandler)
{
    std::lock_guard lock(FLock);
    FOnCommand = std::move(AHandler);
}

QByteArray TSimulatedKeysightFunctionGenerator::ReceiveLineLocked(const QString& ALine)
{
    QStringList answers;
    // Relative headers are already resolved here: "SOUR1:VOLT 2;FREQ 50" runs as SOUR1:VOLT 2 and
    // then SOUR1:FREQ 50. Commands take effect in line order, so a query sees the settings made
    // before it on the same line.
    for (const QString& command : SplitScpiCommands(ALine)) {
        AppendReceivedCommand(FReceived, command);
        ExecuteLocked(command, answers);
    }
    // Silence suppresses the reply alone; the commands have been recorded and executed by now. A
    // line without queries gets no reply either, not even a line end.
    if (FSilent || answers.isEmpty())
        return {};
    // "VOLT?;FREQ?" after *RST gives +1.00000000E-01;+1.00000000E+03 and one LF.
    return answers.join(QLatin1Char(';')).toLatin1() + '\n';
}

void TSimulatedKeysightFunctionGenerator::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    const TScpiCommand command = ParseScpiCommand(ACommand);
    QString header = command.Header;
    const QString parameter = command.Parameter.toUpper();
    double number = 0;
    const auto outOfRange = [this] { FErrors.append(QStringLiteral("-222,\"Data out of range\"")); };
    const auto undefined = [this] { FErrors.append(QStringLiteral("-113,\"Undefined header\"")); };

    // the channel suffix: SOUR1/OUTP1 or none; the 33509B has channel 1 only
    for (const QString& node : {QStringLiteral("SOUR"), QStringLiteral("OUTP")}) {
        // SOUR1:VOLT becomes SOUR:VOLT here and VOLT below; OUTP1:LOAD becomes OUTP:LOAD.
        // SOUR2:VOLT? queues -113 and returns without an answer.
        if (header.startsWith(node)) {
            const QString rest = header.mid(node.size());
            if (rest.startsWith(QLatin1Char('1')))
                header = node + rest.mid(1);
            else if (!rest.isEmpty() && rest.at(0).isDigit())
                return undefined();
        }
    }
    if (header.startsWith(QLatin1String("SOUR:")))
        header.remove(0, 5);

    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModel + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*RST")) {
        // Back to the member defaults: SIN, 0.1 Vpp, 1 kHz, no offset, 50 ohm, output off. The
        // error queue and the identity are kept.
        FChannel = TSimFunctionGeneratorChannel();
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("SYST:ERR?")) {
        // The oldest entry comes first and reading removes it, so a client drains the queue by
        // asking until it gets +0.
        AAnswers.append(FErrors.isEmpty() ? QStringLiteral("+0,\"No error\"") : FErrors.takeFirst());
    } else if (header == QLatin1String("OUTP")) {
        if (parameter == QLatin1String("ON") || parameter == QLatin1String("1"))
            FChannel.OutputOn = true;
        else if (parameter == QLatin1String("OFF") || parameter == QLatin1String("0"))
            FChannel.OutputOn = false;
        else
            outOfRange();
    } else if (header == QLatin1String("OUTP?")) {
        AAnswers.append(FChannel.OutputOn ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (header == QLatin1String("OUTP:LOAD")) {
        // INF is compared first because ParseSimNumber does not accept it as a number.
        if (parameter == QLatin1String("INF"))
            FChannel.Load = std::numeric_limits<double>::infinity();
        else if (ParseSimNumber(parameter, number) && number >= 1 && number <= 10000)
            FChannel.Load = number;
        else
            outOfRange();
    } else if (header == QLatin1String("OUTP:LOAD?")) {
        AAnswers.append(LoadText(FChannel.Load));
    } else if (header == QLatin1String("FUNC")) {
        // Long and short names both map to the short one, so FUNC SQUARE is read back as SQU.
        static const QHash<QString, QString> shapes{
            {QStringLiteral("SIN"), QStringLiteral("SIN")},   {QStringLiteral("SINUSOID"), QStringLiteral("SIN")},
            {QStringLiteral("SQU"), QStringLiteral("SQU")},   {QStringLiteral("SQUARE"), QStringLiteral("SQU")},
            {QStringLiteral("TRI"), QStringLiteral("TRI")},   {QStringLiteral("TRIANGLE"), QStringLiteral("TRI")},
            {QStringLiteral("RAMP"), QStringLiteral("RAMP")}, {QStringLiteral("DC"), QStringLiteral("DC")},
        };
        if (shapes.contains(parameter))
            FChannel.Function = shapes.value(parameter);
        else
            outOfRange();
    } else if (header == QLatin1String("FUNC?")) {
        AAnswers.append(FChannel.Function);
    } else if (header == QLatin1String("VOLT")) {
        // A number with a unit, such as 2 VPP, fails ParseSimNumber and is refused like one beyond
        // the limits; the old amplitude then stays.
        if (ParseSimNumber(parameter, number) && std::fabs(number) <= 20)
            FChannel.Amplitude = number;
        else
            outOfRange();
    } else if (header == QLatin1String("VOLT?")) {
        AAnswers.append(FormatSimReal(FChannel.Amplitude));
    } else if (header == QLatin1String("VOLT:OFFS")) {
        if (ParseSimNumber(parameter, number) && std::fabs(number) <= 10)
            FChannel.Offset = number;
        else
            outOfRange();
    } else if (header == QLatin1String("VOLT:OFFS?")) {
        AAnswers.append(FormatSimReal(FChannel.Offset));
    } else if (header == QLatin1String("FREQ")) {
        if (ParseSimNumber(parameter, number) && number >= 1e-6 && number <= 2e7)
            FChannel.Frequency = number;
        else
            outOfRange();
    } else if (header == QLatin1String("FREQ?")) {
        AAnswers.append(FormatSimReal(FChannel.Frequency));
    } else {
        undefined();
    }
}

TSimFunctionGeneratorChannel TSimulatedKeysightFunctionGenerator::Channel() const
{
    std::lock_guard lock(FLock);
    return FChannel;
}

QStringList TSimulatedKeysightFunctionGenerator::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedKeysightFunctionGenerator::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

void TSimulatedKeysightFunctionGenerator::SetIdentity(const QString& ACompany, const QString& AModel,
                                                      const QString& ASerial, const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModel = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
}

void TSimulatedKeysightFunctionGenerator::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

} // namespace velmora::platform::station
