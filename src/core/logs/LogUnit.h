// File logging that every program log rests on: the abstract log, the plain text-file log with
// numbered files under "Logs" beside the executable, the owner class holding the general log,
// and the record naming where a log line comes from. Each log has its own lock: any thread may
// write; a line is on the disk (flushed to the operating system) when Write returns.
#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <mutex>

class QFile;

namespace velmora::core {

// Where a log line comes from. Built from an object (its unit and class name) or from a class
// alone; the line prefix is unit, class and method joined by "." and followed by ": ".
struct TExtendedLogData {
    QString FUnit;     // unit of the logging object's class; empty without an instance
    QString FClass;    // class name; filled by both constructors
    QString FMethod;
    bool FHasInstance = false;

    static TExtendedLogData Empty();
    // From an instance: AUnit and AClass name the object's class.
    static TExtendedLogData Create(const QString& AUnit, const QString& AClass, const QString& AMethod);
    // From a class without an instance: the prefix is the method alone.
    static TExtendedLogData CreateForClass(const QString& AClass, const QString& AMethod);

    // "Unit.Class.Method: ", "Method: " or empty.
    QString GetPrefix() const;
    static QString GetPrefix(bool AHasInstance, const QString& AUnit, const QString& AClass,
                             const QString& AMethod);
};

// The bounds of the log files in "Logs" (not its sub-folders): a file that reaches MaxFileBytes
// is continued in the next numbered file; whenever a log file is begun, files older than
// KeepDays are removed, then the oldest while the folder holds more than MaxFolderBytes. Files
// a log of this program has open are never removed.
struct TLogBounds {
    qint64 MaxFileBytes = 10 * 1024 * 1024;
    qint64 MaxFolderBytes = 200 * 1024 * 1024;
    int KeepDays = 30;
};

class TLogBase {
public:
    TLogBase();
    virtual ~TLogBase();
    TLogBase(const TLogBase&) = delete;
    TLogBase& operator=(const TLogBase&) = delete;

    virtual void StartLog(const QString& AName) = 0;
    virtual void EndLog();
    virtual void Write(const QString& ALogMessage) = 0;
    virtual void Trace(const QString& ALogMessage, const std::exception* AErr) = 0;
    virtual void Debug(const QString& ALogMessage, const std::exception* AErr) = 0;
    virtual void Info(const QString& ALogMessage, const std::exception* AErr) = 0;
    virtual void Warn(const QString& ALogMessage, const std::exception* AErr) = 0;
    virtual void Error(const QString& ALogMessage, const std::exception* AErr) = 0;

    std::recursive_mutex& Sync() { return FSync; }
    QString FileName() const;
    bool Enabled() const;
    void SetEnabled(bool AValue);
    bool Started() const;

    // ABase + ADelimiter + AAppend when both are non-empty; AAppend when ABase is empty.
    static void AppendString(QString& ABase, const QString& AAppend, const QString& ADelimiter);
    // The full path of a new numbered log file in "Logs" beside the executable (created when
    // missing): AName, "_" computer name, "_" yyyy_mm_dd, "-" n, ".log".
    static QString GenerateLogFileName(const QString& AName, bool AIncludeDate, bool AIncludeMachineName);
    static QString GetComputerName();
    // The folder "Logs" beside the executable, created with any missing parents; EStreamError
    // when it cannot be created.
    static QString LogFolder();
    // The current local time "hh:nn:ss.zzz" (invariant format settings), the stamp of log lines.
    static QString TimeStamp();
    // The bounds every log follows; a test shortens them.
    static TLogBounds Bounds();
    static void SetBounds(const TLogBounds& AValue);
    // Removes the files of the log folder past the bounds (see TLogBounds).
    static void PruneLogFolder();

protected:
    // Creates the next numbered file of GenerateLogFileName exclusively, opened for writing: a
    // number whose file exists, or appears meanwhile (another process starting the same log),
    // is skipped, so no log is ever truncated. EStreamError when the file cannot be created.
    // The numbers tried begin at AFirstNumber.
    static std::unique_ptr<QFile> CreateNumberedLogFile(const QString& AName, bool AIncludeDate,
                                                        bool AIncludeMachineName, int AFirstNumber = 1);

    mutable std::recursive_mutex FSync;
    QString FFileName;
    bool FEnabled = false;
    bool FStarted = false;
};

class TFileLog : public TLogBase {
public:
    TFileLog();
    ~TFileLog() override;

    void StartLog(const QString& AName) override;
    void EndLog() override;
    void Write(const QString& ALogMessage) override;
    void Trace(const QString& ALogMessage, const std::exception* AErr) override;
    void Debug(const QString& ALogMessage, const std::exception* AErr) override;
    void Info(const QString& ALogMessage, const std::exception* AErr) override;
    void Warn(const QString& ALogMessage, const std::exception* AErr) override;
    void Error(const QString& ALogMessage, const std::exception* AErr) override;
    // "Begin " + header, the data unchanged without time stamps, "End " + header.
    void WriteSection(const QString& AHeader, const QString& AData);

    // The line end of every log file (the program's text files are Windows-style).
    static constexpr const char* LineEnd = "\r\n";

protected:
    // Takes AFile (open for writing) as the current file: FileName and Started follow it; the
    // log folder is pruned. The caller holds Sync.
    void UseLogFile(std::unique_ptr<QFile> AFile);
    // Creates the next numbered file (CreateNumberedLogFile) and takes it; a file that reaches
    // the bound is continued in the next one of the same name. The caller holds Sync.
    void UseNumberedLogFile(const QString& AName, bool AIncludeDate, bool AIncludeMachineName);
    // Writes AText and a line end into the open file, handing it to the operating system with
    // AFlush; EStreamError naming the file when that fails. The caller holds Sync.
    void WriteLine(const QString& AText, bool AFlush);

    std::unique_ptr<QFile> FLogFile;

private:
    // Ends the current file with a line naming the next one and begins that one.
    void ContinueInNextFile();

    bool FRotates = false;
    QString FRotateName;
    bool FRotateDate = false;
    bool FRotateMachine = false;
};

// Holds the general log; descendants add the program's further logs.
class TLoggingBase {
public:
    TLoggingBase();
    virtual ~TLoggingBase();
    TLoggingBase(const TLoggingBase&) = delete;
    TLoggingBase& operator=(const TLoggingBase&) = delete;

    TFileLog& Log() { return *FLog; }
    // Enables ALog and starts it under AName.
    void StartLog(TLogBase& ALog, const QString& AName);
    void EndLog(TLogBase& ALog);

protected:
    std::unique_ptr<TFileLog> FLog;
};

} // namespace velmora::core
