#include "core/logs/LogUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <set>
#include <vector>

namespace velmora::core {

namespace {

// The computer name is cut where the operating system's buffer of 17 characters (terminator
// included) would cut it.
constexpr qsizetype MaxComputerNameLength = 15;

// A name is taken when anything is there, a dangling symbolic link included (an exclusive
// create fails on it too).
bool PathTaken(const QString& APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}

QString LogBaseName(const QString& AName, bool AIncludeDate, bool AIncludeMachineName)
{
    QString base = AName;
    if (AIncludeMachineName)
        TLogBase::AppendString(base, TLogBase::GetComputerName(), QStringLiteral("_"));
    if (AIncludeDate)
        TLogBase::AppendString(base, FormatDateTime(QStringLiteral("yyyy_mm_dd"), Now(), InvariantFormatSettings()),
                               QStringLiteral("_"));
    return base;
}

QString NumberedCandidate(const QString& AFolder, const QString& ABase, int ANumber)
{
    return AFolder + QLatin1Char('/') + ABase + QLatin1Char('-') + QString::number(ANumber) + QStringLiteral(".log");
}

std::mutex GLogBoundsLock;
TLogBounds GLogBounds;            // guarded by GLogBoundsLock
std::multiset<QString> GOpenLogs; // guarded by GLogBoundsLock: the files the logs have open

QString LogFileKey(const QString& AFileName)
{
    return QFileInfo(AFileName).absoluteFilePath();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TExtendedLogData

TExtendedLogData TExtendedLogData::Empty()
{
    return TExtendedLogData{};
}

TExtendedLogData TExtendedLogData::Create(const QString& AUnit, const QString& AClass, const QString& AMethod)
{
    TExtendedLogData data;
    data.FUnit = AUnit;
    data.FClass = AClass;
    data.FMethod = AMethod;
    data.FHasInstance = true;
    return data;
}

TExtendedLogData TExtendedLogData::CreateForClass(const QString& AClass, const QString& AMethod)
{
    TExtendedLogData data;
    data.FClass = AClass;
    data.FMethod = AMethod;
    data.FHasInstance = false;
    return data;
}

QString TExtendedLogData::GetPrefix() const
{
    return GetPrefix(FHasInstance, FUnit, FClass, FMethod);
}

QString TExtendedLogData::GetPrefix(bool AHasInstance, const QString& AUnit, const QString& AClass,
                                    const QString& AMethod)
{
    QString prefix;
    if (AHasInstance) {
        prefix = AUnit;
        TLogBase::AppendString(prefix, AClass, QStringLiteral("."));
    }
    TLogBase::AppendString(prefix, AMethod, QStringLiteral("."));
    if (!prefix.isEmpty())
        prefix += QStringLiteral(": ");
    return prefix;
}

// ---------------------------------------------------------------------------------------------
// TLogBase

TLogBase::TLogBase() = default;

// The base has no file to end; TFileLog ends its own in its destructor, where its EndLog is
// still the one called.
TLogBase::~TLogBase() = default;

void TLogBase::EndLog() {}

QString TLogBase::FileName() const
{
    std::lock_guard guard(FSync);
    return FFileName;
}

bool TLogBase::Enabled() const
{
    std::lock_guard guard(FSync);
    return FEnabled;
}

void TLogBase::SetEnabled(bool AValue)
{
    std::lock_guard guard(FSync);
    FEnabled = AValue;
}

bool TLogBase::Started() const
{
    std::lock_guard guard(FSync);
    return FStarted;
}

void TLogBase::AppendString(QString& ABase, const QString& AAppend, const QString& ADelimiter)
{
    if (AAppend.isEmpty())
        return;
    if (ABase.isEmpty())
        ABase = AAppend;
    else
        ABase += ADelimiter + AAppend;
}

QString TLogBase::LogFolder()
{
    const QString folder = ProgramFolder() + QStringLiteral("/Logs");
    if (!QDir().mkpath(folder))
        throw EStreamError(QStringLiteral("Cannot create the log folder \"%1\".").arg(QDir::toNativeSeparators(folder)));
    return folder;
}

TLogBounds TLogBase::Bounds()
{
    const std::lock_guard lock(GLogBoundsLock);
    return GLogBounds;
}

void TLogBase::SetBounds(const TLogBounds& AValue)
{
    const std::lock_guard lock(GLogBoundsLock);
    GLogBounds = AValue;
}

void TLogBase::PruneLogFolder()
{
    struct TLogFileEntry {
        QString Path;
        qint64 Size = 0;
        QDateTime Modified;
    };
    const QString folder = LogFolder();
    std::vector<TLogFileEntry> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden))
        files.push_back({info.absoluteFilePath(), info.size(), info.lastModified()});
    std::sort(files.begin(), files.end(),
              [](const TLogFileEntry& A, const TLogFileEntry& B) { return A.Modified < B.Modified; });
    const std::lock_guard lock(GLogBoundsLock);
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-GLogBounds.KeepDays);
    qint64 total = 0;
    for (const TLogFileEntry& file : files)
        total += file.Size;
    for (const TLogFileEntry& file : files) {
        if (GOpenLogs.count(file.Path) != 0)
            continue;
        if ((file.Modified < oldest || total > GLogBounds.MaxFolderBytes) && QFile::remove(file.Path))
            total -= file.Size;
    }
}

QString TLogBase::TimeStamp()
{
    return FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), Now(), InvariantFormatSettings());
}

QString TLogBase::GenerateLogFileName(const QString& AName, bool AIncludeDate, bool AIncludeMachineName)
{
    const QString folder = LogFolder();
    const QString base = LogBaseName(AName, AIncludeDate, AIncludeMachineName);
    for (int n = 1;; ++n) {
        const QString candidate = NumberedCandidate(folder, base, n);
        if (!PathTaken(candidate))
            return candidate;
    }
}

std::unique_ptr<QFile> TLogBase::CreateNumberedLogFile(const QString& AName, bool AIncludeDate,
                                                       bool AIncludeMachineName, int AFirstNumber)
{
    const QString folder = LogFolder();
    const QString base = LogBaseName(AName, AIncludeDate, AIncludeMachineName);
    for (int n = std::max(1, AFirstNumber);; ++n) {
        const QString candidate = NumberedCandidate(folder, base, n);
        if (PathTaken(candidate))
            continue;
        auto file = std::make_unique<QFile>(candidate);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Another process took this number between the look and the create: go on to the next.
        if (PathTaken(candidate))
            continue;
        throw EStreamError(QStringLiteral("Cannot create the log file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(candidate), file->errorString()));
    }
}

QString TLogBase::GetComputerName()
{
    return QSysInfo::machineHostName().left(MaxComputerNameLength);
}

// ---------------------------------------------------------------------------------------------
// TFileLog

TFileLog::TFileLog() = default;

TFileLog::~TFileLog()
{
    try {
        EndLog();
    } catch (...) {
        // A destructor cannot report the failed last write; the file is closed all the same.
    }
}

void TFileLog::StartLog(const QString& AName)
{
    std::lock_guard guard(FSync);
    if (!FEnabled)
        return;
    if (FStarted)
        EndLog();
    UseNumberedLogFile(AName, true, true);
}

void TFileLog::EndLog()
{
    std::lock_guard guard(FSync);
    if (!FStarted)
        return;
    FStarted = false;
    FRotates = false;
    {
        const std::lock_guard lock(GLogBoundsLock);
        const auto open = GOpenLogs.find(LogFileKey(FFileName));
        if (open != GOpenLogs.end())
            GOpenLogs.erase(open);
    }
    std::unique_ptr<QFile> file = std::move(FLogFile);
    const bool flushed = file->flush();
    const QString error = file->errorString();
    file->close();
    if (!flushed)
        throw EStreamError(QStringLiteral("Cannot write to the log file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(FFileName), error));
}

void TFileLog::Write(const QString& ALogMessage)
{
    std::lock_guard guard(FSync);
    if (!FEnabled || !FStarted)
        return;
    WriteLine(TimeStamp() + QLatin1Char(' ') + ALogMessage, true);
}

void TFileLog::Trace(const QString& ALogMessage, const std::exception* AErr) {}

void TFileLog::Debug(const QString& ALogMessage, const std::exception* AErr) {}

void TFileLog::Info(const QString& ALogMessage, const std::exception* AErr)
{
    Write(ALogMessage);
}

void TFileLog::Warn(const QString& ALogMessage, const std::exception* AErr)
{
    Write(ALogMessage);
}

void TFileLog::Error(const QString& ALogMessage, const std::exception* AErr)
{
    Write(ALogMessage);
}

void TFileLog::WriteSection(const QString& AHeader, const QString& AData)
{
    Write(QStringLiteral("Begin ") + AHeader);
    {
        std::lock_guard guard(FSync);
        if (FEnabled && FStarted)
            WriteLine(AData, true);
    }
    Write(QStringLiteral("End ") + AHeader);
}

void TFileLog::UseLogFile(std::unique_ptr<QFile> AFile)
{
    FFileName = AFile->fileName();
    FLogFile = std::move(AFile);
    FStarted = true;
    {
        const std::lock_guard lock(GLogBoundsLock);
        GOpenLogs.insert(LogFileKey(FFileName));
    }
    PruneLogFolder();
}

void TFileLog::UseNumberedLogFile(const QString& AName, bool AIncludeDate, bool AIncludeMachineName)
{
    UseLogFile(CreateNumberedLogFile(AName, AIncludeDate, AIncludeMachineName));
    FRotates = true;
    FRotateName = AName;
    FRotateDate = AIncludeDate;
    FRotateMachine = AIncludeMachineName;
}

void TFileLog::ContinueInNextFile()
{
    // The next number after this file's (those before may have been removed): "<base>-<n>.log".
    const QString current = QFileInfo(FFileName).completeBaseName();
    const int number = current.mid(current.lastIndexOf(QLatin1Char('-')) + 1).toInt();
    std::unique_ptr<QFile> next = CreateNumberedLogFile(FRotateName, FRotateDate, FRotateMachine, number + 1);
    const QString previous = QFileInfo(FFileName).fileName();
    const QByteArray last =
        (TimeStamp() + QStringLiteral(" Continued in ") + QFileInfo(next->fileName()).fileName() + QLatin1String(LineEnd)).toUtf8();
    FLogFile->write(last);
    TFileLog::EndLog();
    UseLogFile(std::move(next));
    FRotates = true;
    const QByteArray first = (TimeStamp() + QStringLiteral(" Continued from ") + previous + QLatin1String(LineEnd)).toUtf8();
    FLogFile->write(first);
}

void TFileLog::WriteLine(const QString& AText, bool AFlush)
{
    const QByteArray bytes = (AText + QLatin1String(LineEnd)).toUtf8();
    if (FRotates && FLogFile->pos() > 0 && FLogFile->pos() + bytes.size() > Bounds().MaxFileBytes)
        ContinueInNextFile();
    if (FLogFile->write(bytes) != bytes.size() || (AFlush && !FLogFile->flush()))
        throw EStreamError(QStringLiteral("Cannot write to the log file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(FFileName), FLogFile->errorString()));
}

// ---------------------------------------------------------------------------------------------
// TLoggingBase

TLoggingBase::TLoggingBase() : FLog(std::make_unique<TFileLog>()) {}

TLoggingBase::~TLoggingBase() = default;

void TLoggingBase::StartLog(TLogBase& ALog, const QString& AName)
{
    ALog.SetEnabled(true);
    ALog.StartLog(AName);
}

void TLoggingBase::EndLog(TLogBase& ALog)
{
    ALog.EndLog();
}

} // namespace velmora::core
