// Tests of the program's logs and the global log helpers: the general and procedure logs, the
// uncertainty log without time stamps, the automation-mode log and the remote-control server's
// last messages, the daily statistics file, and the event-log routing of the device-library code.
#include "core/logs/LoggingUnit.h"

#include "core/runtime/Exception.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/MKDebugUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/RemoteServerLink.h"

#include "support/QtPrinters.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::core;

namespace {

// The split at "\r\n" leaves an empty element after the last line break, and removeLast drops it:
// "a\r\nb\r\n" gives "a", "b", "" and so two lines, while an empty file gives an empty list. A
// file that cannot be opened gives one marker line instead, so a missing file is told apart from
// an empty one.
QStringList FileLines(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    const QString text = QString::fromUtf8(file.readAll());
    // Text without a final line break would lose its last line to removeLast below, so the ending
    // is checked first.
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n"))) << text.toStdString();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The text after "hh:nn:ss.zzz ", or "<no stamp>".
QString MessageOf(const QString& ALine)
{
    // The stamp must have exactly this width, with three digits of milliseconds. A line without it
    // yields the marker, so the caller's comparison fails with a readable text rather than an
    // empty one.
    static const QRegularExpression pattern(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    const auto match = pattern.match(ALine);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<no stamp>");
}

// Stands in for the remote-control server and keeps the last text of each kind. The fields start
// with "old ..." texts so that a test can tell a cleared message (empty) from an untouched one
// (old text) and from a new one.
class TFakeRemoteServer : public IRemoteServerMessages {
public:
    void SetLastErrorMessage(const QString& AMessage) override { FError = AMessage; }
    void SetLastInformationMessage(const QString& AMessage) override { FInformation = AMessage; }
    void SetLastWarningMessage(const QString& AMessage) override { FWarning = AMessage; }

    QString FError = QStringLiteral("old error");
    QString FInformation = QStringLiteral("old information");
    QString FWarning = QStringLiteral("old warning");
};

// Shared call-site data of the tests. In a log line it appears as the prefix
// "LoggingUnitTest.TProbe.Run: ", which the expected texts below repeat.
const TExtendedLogData Probe = TExtendedLogData::Create(QStringLiteral("LoggingUnitTest"), QStringLiteral("TProbe"),
                                                        QStringLiteral("Run"));

// A registered logging object and remote server in a temporary program folder.
class TProgramLogsTest : public ::testing::Test {
protected:
    // Registers raw pointers in global state; the fixture keeps ownership of both objects.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetRemoteServer(&FServer);
        SetLogging(FLogging.get());
    }
    // Runs before the fixture's members are destroyed, so the globals never point to a dead server
    // or logging object. It also leaves the state that the test without a logging object asserts
    // at its start.
    void TearDown() override
    {
        SetLogging(nullptr);
        SetRemoteServer(nullptr);
    }

    QString LogsPath() const { return FDir.path() + QStringLiteral("/Logs"); }
    // Builds the expected path Logs/<name>_<host>_<yyyy_MM_dd>-<number>.log. Only the first 15
    // characters of the host name count: "workstation-laboratory" becomes "workstation-lab".
    QString DatedLog(const QString& AName, int ANumber) const
    {
        return LogsPath() + QLatin1Char('/') + AName + QLatin1Char('_') + QSysInfo::machineHostName().left(15)
               + QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('-')
               + QString::number(ANumber) + QStringLiteral(".log");
    }
    // Unlike the dated logs, this name has no host and no running number, so every start on one
    // day leads to the same file. The date is also in day-month-year order here.
    QString StatisticsFile() const
    {
        return LogsPath() + QStringLiteral("/WendrixStatisticLogs/WendrixStatistic-")
               + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".log");
    }
    void StartGeneralLog()
    {
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("Velmora"));
    }
    // Needs a registered remote server, because starting this log clears the server's messages.
    // The name argument is empty since the file is called AutomationMode-<number>.log in any case.
    void StartAutomationLog()
    {
        FLogging->AutomationModeLog().SetEnabled(true);
        FLogging->AutomationModeLog().StartLog(QString());
    }

    // The declaration order matters: the folder must exist before FProgramFolder takes its path.
    // Destruction runs backwards, so FLogging goes first, while the server and the folder are
    // still there.
    QTemporaryDir FDir;
    TScopedProgramFolder FProgramFolder{FDir.path()};
    TFakeRemoteServer FServer;
    std::unique_ptr<TVelmoraLogging> FLogging = std::make_unique<TVelmoraLogging>();
};

} // namespace

// Uses no fixture, so nothing is registered. The contract is split: Logging() itself throws, while
// the helpers silently drop the text, so code may log before the logging object exists or after it
// is gone.
TEST(LogUtils, WithoutALoggingObjectTheHelpersWriteNothingAndLoggingFails)
{
    ASSERT_FALSE(IsLoggingAssigned());
    try {
        Logging();
        FAIL() << "Logging() did not fail";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Logging object is not assigned."));
    }
    EXPECT_NO_THROW(LogInfo(Probe, QStringLiteral("x")));
    EXPECT_NO_THROW(LogProcedureError(Probe, QStringLiteral("x")));
    EXPECT_NO_THROW(LogUncertaintyWarn(Probe, QStringLiteral("x")));
    EXPECT_NO_THROW(LogAutomationMode(Probe, QStringLiteral("x"), 1));
    EXPECT_NO_THROW(LogWendrixStatistic(Probe, QStringLiteral("x")));
    EXPECT_NO_THROW(EventLogCritical(eg_STARTUP, QStringLiteral("src"), QStringLiteral("x")));
    // This helper takes its target log as an argument; a null target is ignored in the same way.
    EXPECT_NO_THROW(LogInfoTo(nullptr, Probe, QStringLiteral("x")));
}

TEST_F(TProgramLogsTest, GeneralLogGetsTimePrefixAndTextInANumberedDatedFile)
{
    LogInfo(Probe, QStringLiteral("not enabled"));
    // The folder may be missing or present but empty; what must not exist is a file from the call
    // made while the log was disabled.
    EXPECT_FALSE(QDir(LogsPath()).exists() && !QDir(LogsPath()).isEmpty());

    StartGeneralLog();
    EXPECT_EQ(FLogging->Log().FileName(), DatedLog(QStringLiteral("Velmora"), 1));
    LogInfo(Probe, QStringLiteral("text"));
    // Data made with CreateForClass prints only the method, so the prefix is "Check: " without the
    // class name.
    LogWarn(TExtendedLogData::CreateForClass(QStringLiteral("TProbe"), QStringLiteral("Check")), QStringLiteral("warned"));
    LogDebug(Probe, QStringLiteral("debug lines are not written"));
    // The log is still open here, so this also checks that its lines reach the file without
    // EndLog. Three calls give two lines because the debug text is dropped.
    const QStringList lines = FileLines(DatedLog(QStringLiteral("Velmora"), 1));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(MessageOf(lines[0]), QStringLiteral("LoggingUnitTest.TProbe.Run: text"));
    EXPECT_EQ(MessageOf(lines[1]), QStringLiteral("Check: warned"));

    // Starting again without EndLog moves on to the next number, as the file with number 1 already
    // exists.
    FLogging->Log().StartLog(QStringLiteral("Velmora"));
    EXPECT_EQ(FLogging->Log().FileName(), DatedLog(QStringLiteral("Velmora"), 2));
}

TEST_F(TProgramLogsTest, ProcedureHelpersWriteOnlyIntoTheProcedureLog)
{
    StartGeneralLog();
    FLogging->ProcedureLog().SetEnabled(true);
    FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    EXPECT_EQ(FLogging->ProcedureLog().FileName(), DatedLog(QStringLiteral("Procedure"), 1));

    // The exception is handed to the error helper, but its text must neither extend the line nor
    // add one: three calls give exactly three lines.
    const std::runtime_error error("not written");
    LogProcedureInfo(Probe, QStringLiteral("info"));
    LogProcedureWarn(Probe, QStringLiteral("warn"));
    LogProcedureError(Probe, QStringLiteral("error"), &error);
    const QStringList lines = FileLines(FLogging->ProcedureLog().FileName());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(MessageOf(lines[0]), QStringLiteral("LoggingUnitTest.TProbe.Run: info"));
    EXPECT_EQ(MessageOf(lines[1]), QStringLiteral("LoggingUnitTest.TProbe.Run: warn"));
    EXPECT_EQ(MessageOf(lines[2]), QStringLiteral("LoggingUnitTest.TProbe.Run: error"));
    // An empty list also proves that the general log's file was created at its start, since a
    // missing file would give the marker line.
    EXPECT_TRUE(FileLines(FLogging->Log().FileName()).isEmpty());
}

TEST_F(TProgramLogsTest, UncertaintyLinesCarryNoTimeStamp)
{
    TUncertaintyCalcFileLog& log = FLogging->UncertaintyLog();
    // For this log the enabled flag is tested at the start: a disabled StartLog opens nothing and
    // the log does not count as started.
    log.StartLog(QStringLiteral("ignored")); // not enabled
    EXPECT_FALSE(log.Started());

    log.SetEnabled(true);
    log.StartLog(QStringLiteral("ignored"));
    EXPECT_EQ(log.FileName(), LogsPath() + QStringLiteral("/UncertaintyCalculation-1.log"));
    LogUncertaintyInfo(Probe, QStringLiteral("u = 0.5"));
    // Empty call-site data gives no prefix at all, not even the colon, so the line is the bare
    // text.
    LogUncertaintyWarn(TExtendedLogData::Empty(), QStringLiteral("bare"));
    log.EndLog();
    // FileName still returns the last file after EndLog. The whole lines are compared, without
    // MessageOf, because a stamp would be an error here.
    EXPECT_EQ(FileLines(log.FileName()), (QStringList{QStringLiteral("LoggingUnitTest.TProbe.Run: u = 0.5"), QStringLiteral("bare")}));

    // The enabled flag outlives EndLog, so the log can be started again and takes the next free
    // number.
    log.StartLog(QString());
    EXPECT_EQ(log.FileName(), LogsPath() + QStringLiteral("/UncertaintyCalculation-2.log"));
}

// The "old ..." texts of the fake server must be empty after the start, so messages of an earlier
// run do not remain visible to the remote side.
TEST_F(TProgramLogsTest, AutomationStartClearsTheServerMessages)
{
    StartAutomationLog();
    EXPECT_EQ(FLogging->AutomationModeLog().FileName(), LogsPath() + QStringLiteral("/AutomationMode-1.log"));
    EXPECT_EQ(FServer.FError, QString());
    EXPECT_EQ(FServer.FInformation, QString());
    EXPECT_EQ(FServer.FWarning, QString());
    FLogging->AutomationModeLog().StartLog(QString());
    EXPECT_EQ(FLogging->AutomationModeLog().FileName(), LogsPath() + QStringLiteral("/AutomationMode-2.log"));
}

TEST_F(TProgramLogsTest, AutomationLineOfEachTypeBecomesTheMatchingServerMessage)
{
    // The pointer to member names the one field of the fake server that the case may change, so a
    // single loop can check the changed field and the two untouched ones.
    struct TCase {
        int Type;
        const char* TypeText;
        QString TFakeRemoteServer::*Changed; // nullptr: no message changes
    };
    // Types 0 to 2 have a name and a matching server message. Other values still write a line,
    // with empty brackets: type 5 gives "[] LoggingUnitTest.TProbe.Run: message".
    const TCase cases[] = {
        {0, "warning", &TFakeRemoteServer::FWarning},
        {1, "error", &TFakeRemoteServer::FError},
        {2, "information", &TFakeRemoteServer::FInformation},
        {3, "", nullptr},
        {5, "", nullptr},
        {-1, "", nullptr},
    };
    StartAutomationLog();
    int lineCount = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        // Each StartLog empties the server's messages, so the "old ..." texts are put back after
        // it; otherwise an untouched field could not be told from a cleared one.
        FServer = TFakeRemoteServer();
        const TFakeRemoteServer before = FServer;
        LogAutomationMode(Probe, QStringLiteral("message"), c.Type);
        FLogging->AutomationModeLog().EndLog(); // the typed lines are not flushed one by one
        const QStringList lines = FileLines(FLogging->AutomationModeLog().FileName());
        ASSERT_EQ(lines.size(), 1);
        ++lineCount;
        const QString line = lines[0];
        EXPECT_EQ(MessageOf(line), QStringLiteral("[%1] LoggingUnitTest.TProbe.Run: message").arg(QLatin1String(c.TypeText)));
        for (QString TFakeRemoteServer::*field :
             {&TFakeRemoteServer::FWarning, &TFakeRemoteServer::FError, &TFakeRemoteServer::FInformation}) {
            if (field == c.Changed) {
                // The server receives the complete line with time stamp, type and prefix, not just
                // the message text.
                EXPECT_EQ(FServer.*field, line);
            } else {
                EXPECT_EQ(FServer.*field, before.*field);
            }
        }
        FLogging->AutomationModeLog().StartLog(QString()); // a new file for the next case
    }
    EXPECT_EQ(lineCount, 6);
}

TEST_F(TProgramLogsTest, AutomationPlainWriteHandsNothingToTheServer)
{
    StartAutomationLog();
    // Must come after the start, which clears the messages; the checks below need the old texts
    // back.
    FServer = TFakeRemoteServer();
    FLogging->AutomationModeLog().Write(QStringLiteral("plain"));
    // A plain Write is readable without EndLog, unlike the typed lines, and carries no type in
    // brackets. value(0) gives an empty string for an empty file, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(MessageOf(FileLines(FLogging->AutomationModeLog().FileName()).value(0)), QStringLiteral("plain"));
    EXPECT_EQ(FServer.FError, QStringLiteral("old error"));
    EXPECT_EQ(FServer.FWarning, QStringLiteral("old warning"));
    EXPECT_EQ(FServer.FInformation, QStringLiteral("old information"));
}

TEST_F(TProgramLogsTest, AutomationLogNeedsTheRemoteServer)
{
    SetRemoteServer(nullptr);
    FLogging->AutomationModeLog().SetEnabled(true);
    try {
        FLogging->AutomationModeLog().StartLog(QString());
        FAIL() << "StartLog did not fail";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("RemoteServer object is not assigned."));
    }
    // Only the types that are passed on to the server need one: type 2 fails without it, type 4
    // does not.
    EXPECT_THROW(LogAutomationMode(Probe, QStringLiteral("x"), 2), EAssertionFailed);
    EXPECT_NO_THROW(LogAutomationMode(Probe, QStringLiteral("x"), 4)); // hands nothing over

    // Checks that the failed calls above released the log's lock. A second thread has to try it,
    // since a try_lock by a thread that already owns the lock proves nothing. The join comes
    // before lockFree is read.
    bool lockFree = false;
    std::thread([&] {
        lockFree = FLogging->AutomationModeLog().Sync().try_lock();
        if (lockFree)
            FLogging->AutomationModeLog().Sync().unlock();
    }).join();
    EXPECT_TRUE(lockFree);
}

TEST_F(TProgramLogsTest, StatisticsFileOfTheDayHasOneHeader)
{
    TWendrixStatisticFileLog& log = FLogging->WendrixStatisticLog();
    FLogging->StartLog(log, QString()); // enables it
    log.SetTraySerialNumber(QStringLiteral("TRAY-1"));
    LogWendrixStatistic(Probe, QStringLiteral("MX840\tM1\t123\t1\t0\tPassed\t") + log.TraySerialNumber());
    FLogging->EndLog(log);
    // The second start on the same day continues the same file and must not repeat the header: one
    // header and two records give three lines.
    FLogging->StartLog(log, QString());
    log.Write(QStringLiteral("second"));
    FLogging->EndLog(log);

    EXPECT_EQ(log.FileName(), StatisticsFile());
    const QStringList lines = FileLines(StatisticsFile());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Date\tDevice name\tModule name\tSN\tChannel\tFailed tests\tStatus\tTray SN"));
    // A record starts with date and time to the minute, then a tab; group 2 is everything after
    // that tab.
    const QRegularExpression row(QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4}) \\d\\d:\\d\\d\\t(.*)$"));
    const auto first = row.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(first.captured(1), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    // The call-site prefix stands in front of the first value, within the device name column. A
    // direct Write, as for the second record, has none.
    EXPECT_EQ(first.captured(2), QStringLiteral("LoggingUnitTest.TProbe.Run: MX840\tM1\t123\t1\t0\tPassed\tTRAY-1"));
    EXPECT_EQ(row.match(lines[2]).captured(2), QStringLiteral("second"));
}

// The tray number contains "\r\n" and a lone "\n". In the file they must appear as visible
// backslash sequences, so that one call stays one record.
TEST_F(TProgramLogsTest, ALineBreakInAStatisticsValueCannotStartARecord)
{
    TWendrixStatisticFileLog& log = FLogging->WendrixStatisticLog();
    FLogging->StartLog(log, QString());
    log.SetTraySerialNumber(QStringLiteral("TRAY-1\r\n01.01.2026 00:00\tFAKE\tM\t1\t0\t0\tPassed\nX"));
    LogWendrixStatistic(Probe, QStringLiteral("MX840\tM1\t123\t1\t0\tPassed\t") + log.TraySerialNumber());
    FLogging->EndLog(log);

    const QStringList lines = FileLines(StatisticsFile());
    // A raw "\r\n" would give a third line here. A raw "\n" would not, because FileLines splits
    // only at "\r\n", so the check of the line's end covers that one.
    ASSERT_EQ(lines.size(), 2); // the header and the one record
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tPassed\tTRAY-1\\r\\n01.01.2026 00:00\tFAKE\tM\t1\t0\t0\tPassed\\nX")))
        << lines[1].toStdString();
}

TEST_F(TProgramLogsTest, StatisticsLogStartsWhateverTheFlagButWritesOnlyWhenEnabled)
{
    TWendrixStatisticFileLog& log = FLogging->WendrixStatisticLog();
    // Called on the log directly, because FLogging->StartLog would also set the enabled flag. The
    // header is written at the start even when the log is disabled; only the records depend on the
    // flag.
    log.StartLog(QString());
    EXPECT_TRUE(log.Started());
    log.Write(QStringLiteral("dropped"));
    log.EndLog();
    EXPECT_EQ(FileLines(StatisticsFile()).size(), 1); // the header alone
}

TEST_F(TProgramLogsTest, DestroyingTheLoggingObjectEndsEveryLog)
{
    StartAutomationLog();
    FLogging->UncertaintyLog().SetEnabled(true);
    FLogging->UncertaintyLog().StartLog(QString());
    LogAutomationMode(Probe, QStringLiteral("last"), 2);
    LogUncertaintyInfo(Probe, QStringLiteral("last"));
    // The names are copied now, since the log objects are gone when the files are read.
    const QString automation = FLogging->AutomationModeLog().FileName();
    const QString uncertainty = FLogging->UncertaintyLog().FileName();
    // Unregistering comes before the destruction, so the global helpers never see a destroyed
    // object.
    SetLogging(nullptr);
    FLogging.reset();
    // Typed automation lines are not flushed when written, so finding the line shows that the
    // destructor closed the file properly.
    EXPECT_EQ(FileLines(automation).size(), 1);
    EXPECT_EQ(FileLines(uncertainty), QStringList{QStringLiteral("LoggingUnitTest.TProbe.Run: last")});
}

TEST_F(TProgramLogsTest, EventLogRoutesByLevelWithoutPrefix)
{
    struct TCase {
        int Level;
        bool Written;
    };
    // Levels 0 to 3 reach the general log; 4, 5 and the negative value are dropped.
    const TCase cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {-1, false}};
    StartGeneralLog();
    int expectedLines = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Level);
        // The line consists of group name, source and text: level 2 gives "Ethercat Slave1 level
        // 2", with no call-site prefix.
        EventLog(c.Level, eg_ECAT, QStringLiteral("Slave1"), QStringLiteral("level %1").arg(c.Level));
        if (c.Written)
            ++expectedLines;
        const QStringList lines = FileLines(FLogging->Log().FileName());
        ASSERT_EQ(lines.size(), expectedLines);
        if (c.Written) {
            EXPECT_EQ(MessageOf(lines.last()), QStringLiteral("Ethercat Slave1 level %1").arg(c.Level));
        }
    }

    EventLogCritical(eg_STARTUP, QStringLiteral("Main"), QStringLiteral("boot failed"));
    EventLogDebug(eg_STARTUP, QStringLiteral("Main"), QStringLiteral("not written"));
    // That the critical text is still the last line shows that the debug call after it wrote
    // nothing. In all there are five lines, four from the loop and this one.
    EXPECT_EQ(MessageOf(FileLines(FLogging->Log().FileName()).last()), QStringLiteral("Startup Main boot failed"));
    EXPECT_EQ(FileLines(FLogging->Log().FileName()).size(), expectedLines + 1);
}

TEST(TEventLogBase, GroupNamesInTheirOrder)
{
    const char* const names[] = {
        "Undefined",     "Actions",       "Data acquisition", "Amplifiers",     "Analog input",  "Analog output",
        "Math module",   "CAN bus",       "Timing",           "Video",          "Net",           "Plugins",
        "GPS receiver",  "Visual controls", "Sequencer",      "Storing",        "System monitor", "Startup",
        "Loading",       "Offline calculation", "Math scripts", "RTC",          "Memory management", "Ethercat",
        "Digital input", "Counters",      "Firmware upgrade", "Production tools", "Tarvik"};
    // The table is indexed by the group's number, so a name added or left out would shift all
    // later ones.
    static_assert(std::size(names) == 29);
    for (int i = 0; i < 29; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TEventLogBase::EventGroupToStr(static_cast<TEventLogGroup>(i)), QString::fromLatin1(names[i]));
    }
    // Fixed numbers at several places catch a moved enumerator even if the name table were moved
    // along with it.
    EXPECT_EQ(eq_VIDEO, 9);
    EXPECT_EQ(eq_NET, 10);
    EXPECT_EQ(eg_SEQUENCER, 14);
    EXPECT_EQ(eg_TARVIK, 28);
    try {
        // 29 is the first number after the last name and must fail instead of giving some text.
        TEventLogBase::EventGroupToStr(static_cast<TEventLogGroup>(29));
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown event group"));
    }
}

TEST(MKDebug, EventTimeToStr)
{
    struct TCase {
        std::int64_t Time;
        bool From2000;
        const char* Expected;
    };
    // The input is in nanoseconds. The text shows milliseconds followed directly by the nine
    // digits of nanoseconds within the second, so the milliseconds appear twice: 1500000000 ns is
    // 1.5 s and ends in "01.500" plus "500000000". The flag moves only the start of the calendar
    // to 2000; the leading number stays as given.
    const TCase cases[] = {
        {1500000000, false, " 1500000000ns   01.01.1970 00:00:01.500500000000   "},
        {0, true, " 0ns   01.01.2000 00:00:00.000000000000   "},
        {86400000000005LL, true, " 86400000000005ns   02.01.2000 00:00:00.000000000005   "},
        // 2026-12-14 10:20:30.250 UTC, a plausible device time (1 797 243 630.25 s since 1970).
        {1797243630250000123LL, false, " 1797243630250000123ns   14.12.2026 10:20:30.250250000123   "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Time);
        EXPECT_EQ(EventTimeToStr(c.Time, c.From2000), QString::fromLatin1(c.Expected));
    }
}
