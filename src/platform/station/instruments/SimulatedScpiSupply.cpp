// The common part of the station's simulated SCPI power sources.
#include "platform/station/instruments/SimulatedScpiSupply.h"

#include "platform/station/instruments/SimulatedScpiText.h"

namespace velmora::platform::station {

// Runs the SCPI commands that the simulated power sources have in common and passes the others to
// the concrete model. ReceiveLine holds the lock for a whole line, so the virtual hooks run under
// it and must not call the public getters, which lock again. For each command the model may first
// intercept it, then the common commands are tried, then the model's own. The dialect is kept by
// reference and supplies the terminator and error texts, so it must outlive the supply.
TSimulatedScpiSupply::TSimulatedScpiSupply(const TScpiSupplyDialect& ADialect, const QString& ACompany,
                                           const QString& AModel, const QString& ASerial, const QString& AFirmware)
    : FDialect(ADialect), FCompany(ACompany), FModel(AModel), FSerial(ASerial), FFirmware(AFirmware)
{
}

TSimulatedScpiSupply::~TSimulatedScpiSupply() = default;

TInstrumentAnswerFunction TSimulatedScpiSupply::AnswerFunction()
{
    return [this](const QByteArray& ALine) { return ReplyNow(ReceiveLine(QString::fromLatin1(ALine))); };
}

QByteArray TSimulatedScpiSupply::ReceiveLine(const QString& ALine)
{
    std::lock_guard lock(FLock);
    QStringList answers;
    for (const QString& command : SplitScpiCommands(ALine)) {
        // Recorded before execution, so a command that the model swallows or refuses still appears
        // in the received list.
        AppendReceivedCommand(FReceived, command);
        ExecuteLocked(command, answers);
    }
    // The commands have taken effect by now; silence drops just their answers.
    if (FSilent)
        return {};
    QByteArray result;
    // Answers are not joined with ";": a line with two queries gives two terminated answers, one
    // after the other.
    for (const QString& answer : answers)
        result.append(answer.toLatin1()).append(FDialect.Terminator);
    return result;
}

bool TSimulatedScpiSupply::InterceptLocked(const QString&, const TScpiCommand&) { return false; }

void TSimulatedScpiSupply::OutOfRangeLocked() { FErrors.append(QString::fromLatin1(FDialect.OutOfRange)); }

void TSimulatedScpiSupply::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    const TScpiCommand command = ParseScpiCommand(ACommand);
    QString header = command.Header;
    // SOUR: is optional, so SOUR:VOLT 5 and VOLT 5 reach the model as the same header.
    if (header.startsWith(QLatin1String("SOUR:")))
        header.remove(0, 5);
    // An intercepted command ends here without an answer or an error entry, unless the model's
    // hook queued one itself.
    if (InterceptLocked(header, command))
        return;
    const QString parameter = command.Parameter.toUpper();

    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModel + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*RST")) {
        FOutputOn = false;
        FVoltage = 0;
        // Output and voltage are cleared before the model's hook runs. Remote state, error queue
        // and identity survive a reset.
        ResetModelLocked();
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("SYST:ERR?")) {
        // Reading takes the oldest entry out of the queue; once it is empty the dialect's no-error
        // text is the answer.
        AAnswers.append(FErrors.isEmpty() ? QString::fromLatin1(FDialect.NoError) : FErrors.takeFirst());
    } else if (header == QLatin1String("OUTP:STAT") || header == QLatin1String("OUTP")) {
        if (parameter == QLatin1String("ON") || parameter == QLatin1String("1"))
            FOutputOn = true;
        else if (parameter == QLatin1String("OFF") || parameter == QLatin1String("0"))
            FOutputOn = false;
        else
            OutOfRangeLocked();
    } else if (!ExecuteModelLocked(header, command, parameter, AAnswers)) {
        // Reached when neither the common commands nor the model know the header. A known header
        // with a bad parameter queues the out-of-range entry instead.
        FErrors.append(QString::fromLatin1(FDialect.CommandError));
    }
}

bool TSimulatedScpiSupply::IsOutputOn() const
{
    std::lock_guard lock(FLock);
    return FOutputOn;
}

bool TSimulatedScpiSupply::IsRemote() const
{
    std::lock_guard lock(FLock);
    return FRemote;
}

QStringList TSimulatedScpiSupply::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedScpiSupply::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

void TSimulatedScpiSupply::SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial,
                                       const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModel = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
}

void TSimulatedScpiSupply::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

} // namespace velmora::platform::station
