#include "core/logs/LoggingUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/logs/RemoteServerLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::core {

// ---------------------------------------------------------------------------------------------
// TUncertaintyCalcFileLog

void TUncertaintyCalcFileLog::StartLog(const QString& AName)
{
    std::lock_guard guard(FSync);
    if (!FEnabled)
        return;
    if (FStarted)
        EndLog();
    UseNumberedLogFile(QStringLiteral("UncertaintyCalculation"), false, false);
}

// Only the started state counts here: a log disabled during a run keeps writing until it ends.
void TUncertaintyCalcFileLog::Write(const QString& ALogMessage)
{
    std::lock_guard guard(FSync);
    if (!FStarted)
        return;
    WriteLine(ALogMessage, false);
}

// ---------------------------------------------------------------------------------------------
// TAutomationModeFileLog

void TAutomationModeFileLog::StartLog(const QString& AName)
{
    std::lock_guard guard(FSync);
    if (!FEnabled)
        return;
    if (FStarted)
        EndLog();
    UseNumberedLogFile(QStringLiteral("AutomationMode"), false, false);
    IRemoteServerMessages& server = GetRemoteServer();
    server.SetLastErrorMessage(QString());
    server.SetLastInformationMessage(QString());
    server.SetLastWarningMessage(QString());
}

void TAutomationModeFileLog::Write(const QString& ALogMessage, int AMsgType)
{
    std::lock_guard guard(FSync);
    if (!FEnabled || !FStarted)
        return;
    const QString line = TimeStamp() + QStringLiteral(" [") + MsgTypeToStr(AMsgType) + QStringLiteral("] ") + ALogMessage;
    WriteLine(line, false);
    switch (AMsgType) {
    case 0:
        GetRemoteServer().SetLastWarningMessage(line);
        break;
    case 1:
        GetRemoteServer().SetLastErrorMessage(line);
        break;
    case 2:
        GetRemoteServer().SetLastInformationMessage(line);
        break;
    default:
        break;
    }
}

QString TAutomationModeFileLog::MsgTypeToStr(int AMsgType)
{
    switch (AMsgType) {
    case 0:
        return QStringLiteral("warning");
    case 1:
        return QStringLiteral("error");
    case 2:
        return QStringLiteral("information");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// TWendrixStatisticFileLog

void TWendrixStatisticFileLog::StartLog(const QString& AName)
{
    std::lock_guard guard(FSync);
    if (FStarted)
        EndLog();
    const QString folder = LogFolder() + QStringLiteral("/WendrixStatisticLogs");
    if (!QDir().mkpath(folder))
        throw EStreamError(QStringLiteral("Cannot create the log folder \"%1\".").arg(QDir::toNativeSeparators(folder)));
    const QString fileName = folder + QStringLiteral("/WendrixStatistic-")
                             + FormatDateTime(QStringLiteral("dd-mm-yyyy"), Now(), InvariantFormatSettings())
                             + QStringLiteral(".log");

    // A new file gets the header; the create is exclusive, so when another process creates the
    // day's file at the same moment this one appends to it instead of writing a second header.
    auto file = std::make_unique<QFile>(fileName);
    bool isNew = false;
    if (!QFileInfo::exists(fileName))
        isNew = file->open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!isNew && !file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw EStreamError(QStringLiteral("Cannot open the log file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(fileName), file->errorString()));
    UseLogFile(std::move(file));
    if (isNew)
        WriteLine(HeaderLine(), false);
}

void TWendrixStatisticFileLog::Write(const QString& ALogMessage)
{
    std::lock_guard guard(FSync);
    if (!FEnabled || !FStarted)
        return;
    // One record a line: a line break inside a value (a tray serial sent by a robot, a device
    // name) is written as the two characters "\r" or "\n" so that it cannot start a record.
    QString message = ALogMessage;
    message.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    WriteLine(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), Now(), InvariantFormatSettings())
                  + QLatin1Char('\t') + message,
              false);
}

QString TWendrixStatisticFileLog::TraySerialNumber() const
{
    std::lock_guard guard(FSync);
    return FTraySerialNumber;
}

void TWendrixStatisticFileLog::SetTraySerialNumber(const QString& AValue)
{
    std::lock_guard guard(FSync);
    FTraySerialNumber = AValue;
}

QString TWendrixStatisticFileLog::HeaderLine()
{
    return QStringLiteral("Date\tDevice name\tModule name\tSN\tChannel\tFailed tests\tStatus\tTray SN");
}

// ---------------------------------------------------------------------------------------------
// TVelmoraLogging

TVelmoraLogging::TVelmoraLogging()
    : FProcedureLog(std::make_unique<TFileLog>()),
      FUncertaintyCalcLog(std::make_unique<TUncertaintyCalcFileLog>()),
      FAutomationModeLog(std::make_unique<TAutomationModeFileLog>()),
      FWendrixStatisticLog(std::make_unique<TWendrixStatisticFileLog>())
{
}

// Uncertainty, automation and statistics log, then the procedure log; the general log goes
// with the inherited part.
TVelmoraLogging::~TVelmoraLogging()
{
    FUncertaintyCalcLog.reset();
    FAutomationModeLog.reset();
    FWendrixStatisticLog.reset();
    FProcedureLog.reset();
}

} // namespace velmora::core
