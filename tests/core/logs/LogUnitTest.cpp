// Tests of the file logs: numbered file names under "Logs" in the program folder, the line form,
// sections, what is not written, the exclusive creation of numbered files, file errors and the
// prefix of log lines.
#include "core/logs/LogUnit.h"

#include "core/runtime/Exception.h"
#include "core/ProgramFolder.h"

#include "support/QtPrinters.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace velmora::core;

namespace {

// A file that can't be opened yields a marker, not empty bytes, so a missing log can't pass for an
// empty one. The file is opened without the Text flag, so CR LF arrives unchanged.
QByteArray ReadLogFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// The lines of a CR LF file; the text must end with a line end.
QStringList LogLines(const QString& AFileName)
{
    const QString text = QString::fromUtf8(ReadLogFile(AFileName));
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n"))) << text.toStdString();
    // The text "a\r\nb\r\n" splits into "a", "b" and an empty tail, which removeLast drops. An
    // empty file splits into one empty string and so gives an empty list.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

const QRegularExpression& StampedLine()
{
    // Group 1 is the stamp, 12 characters such as 10:20:30.456, and group 2 is the message after
    // one space. The pattern is static, so it is built once.
    static const QRegularExpression pattern(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.*)$"));
    return pattern;
}

// The message of a time-stamped line, or "<no stamp>".
QString LineMessage(const QString& ALine)
{
    const auto match = StampedLine().match(ALine);
    return match.hasMatch() ? match.captured(2) : QStringLiteral("<no stamp>");
}

// Gives each test a fresh temporary directory as the program folder, so file numbers start at 1
// and logs of other tests are out of sight.
class TLogFolderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // usable directory.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString LogsPath() const { return FDir.path() + QStringLiteral("/Logs"); }
    // The name the log files of today get, computed independently of the log code.
    static QString DatedBase(const QString& AName)
    {
        // The host name is cut to 15 characters, the same limit the
        // ComputerNameFitsTheSystemBuffer test checks. For a host LAB-07 the name Procedure
        // becomes Procedure_LAB-07_2024_05_09 on 9 May 2024.
        return AName + QLatin1Char('_') + QSysInfo::machineHostName().left(15) + QLatin1Char('_')
               + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    }
    QString LogPath(const QString& ABase, int ANumber) const
    {
        return LogsPath() + QLatin1Char('/') + ABase + QLatin1Char('-') + QString::number(ANumber)
               + QStringLiteral(".log");
    }

    // Must stay declared before FProgramFolder: members are built in this order, and the program
    // folder takes its path from here. Destruction runs in reverse, so the directory outlives the
    // object that uses it.
    QTemporaryDir FDir;
    TScopedProgramFolder FProgramFolder{FDir.path()};
};

// A file log writing onto a device the test chooses (for write failures).
class TDeviceFileLog : public TFileLog {
public:
    void StartOn(const QString& APath)
    {
        // Ownership of the opened file moves to the log. The ASSERT below leaves this helper
        // alone, not the calling test, and the log then gets no file.
        auto file = std::make_unique<QFile>(APath);
        ASSERT_TRUE(file->open(QIODevice::WriteOnly));
        // Holds the log's lock while its file is exchanged.
        std::lock_guard guard(FSync);
        UseLogFile(std::move(file));
    }
};

} // namespace

TEST(TLogBase, AppendStringJoinsOnlyNonEmptyTexts)
{
    struct TCase {
        const char* Base;
        const char* Append;
        const char* Expected;
    };
    // The separator appears between two texts that both have content. One empty side leaves the
    // other unchanged, and two empty sides give an empty text, not a lone "_".
    const TCase cases[] = {
        {"Procedure", "LAB-07", "Procedure_LAB-07"},
        {"", "LAB-07", "LAB-07"},
        {"Procedure", "", "Procedure"},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Base) + " + " + c.Append);
        QString base = QString::fromLatin1(c.Base);
        // The text is changed in place, so base is both the input and the result.
        TLogBase::AppendString(base, QString::fromLatin1(c.Append), QStringLiteral("_"));
        EXPECT_EQ(base, QString::fromLatin1(c.Expected));
    }
}

TEST(TExtendedLogData, PrefixNamesUnitClassAndMethod)
{
    struct TCase {
        const char* Name;
        TExtendedLogData Data;
        const char* Expected;
    };
    // Create puts unit and class into the prefix, while CreateForClass contributes the method
    // alone. The closing ": " appears when there is something to name, so the last two cases give
    // an empty prefix.
    const TCase cases[] = {
        {"instance and method", TExtendedLogData::Create(QStringLiteral("CalUnit"), QStringLiteral("TCal"), QStringLiteral("Run")),
         "CalUnit.TCal.Run: "},
        {"instance without method", TExtendedLogData::Create(QStringLiteral("CalUnit"), QStringLiteral("TCal"), QString()),
         "CalUnit.TCal: "},
        {"class and method", TExtendedLogData::CreateForClass(QStringLiteral("TCal"), QStringLiteral("Run")), "Run: "},
        {"class without method", TExtendedLogData::CreateForClass(QStringLiteral("TCal"), QString()), ""},
        {"empty", TExtendedLogData::Empty(), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Data.GetPrefix(), QString::fromLatin1(c.Expected));
    }
    // The class is kept in the data even where the prefix leaves it out, so an empty prefix does
    // not mean empty data.
    EXPECT_EQ(TExtendedLogData::CreateForClass(QStringLiteral("TCal"), QString()).FClass, QStringLiteral("TCal"));
}

TEST(TLogBase, ComputerNameFitsTheSystemBuffer)
{
    const QString name = TLogBase::GetComputerName();
    EXPECT_LE(name.size(), 15);
    // A prefix comparison is needed because a host name longer than 15 characters comes back cut.
    EXPECT_TRUE(QSysInfo::machineHostName().startsWith(name));
}

TEST_F(TLogFolderTest, GenerateLogFileNameCreatesTheFolderAndTakesTheFirstFreeNumber)
{
    const QString base = DatedBase(QStringLiteral("Procedure"));
    EXPECT_EQ(TLogBase::GenerateLogFileName(QStringLiteral("Procedure"), true, true), LogPath(base, 1));
    EXPECT_TRUE(QFileInfo(LogsPath()).isDir());

    // Number 1 is occupied by hand here, so the next call with the same base has to move on to 2.
    QFile existing(LogPath(base, 1));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_EQ(TLogBase::GenerateLogFileName(QStringLiteral("Procedure"), true, true), LogPath(base, 2));
    // With both flags false the name carries neither computer nor date, just the number.
    EXPECT_EQ(TLogBase::GenerateLogFileName(QStringLiteral("Plain"), false, false),
              LogsPath() + QStringLiteral("/Plain-1.log"));
}

TEST_F(TLogFolderTest, WriteBeforeStartOrWhileDisabledWritesNothing)
{
    TFileLog log;
    EXPECT_NO_THROW(log.Write(QStringLiteral("before start")));
    log.StartLog(QStringLiteral("Velmora")); // not enabled: does not start
    EXPECT_FALSE(log.Started());
    EXPECT_NO_THROW(log.Write(QStringLiteral("disabled")));
    EXPECT_NO_THROW(log.WriteSection(QStringLiteral("H"), QStringLiteral("data")));
    // Holds whether the folder is missing or present without entries.
    EXPECT_TRUE(QDir(LogsPath()).isEmpty());
}

TEST_F(TLogFolderTest, LinesCarryTheLocalTimeAndAreOnDiskWhenWriteReturns)
{
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("Velmora"));
    ASSERT_TRUE(log.Started());
    EXPECT_EQ(log.FileName(), LogPath(DatedBase(QStringLiteral("Velmora")), 1));

    // The two times around the calls bracket the stamps that the log takes itself.
    const QTime before = QTime::currentTime();
    log.Write(QStringLiteral("first line"));
    log.Info(QStringLiteral("info"), nullptr);
    log.Warn(QStringLiteral("warn"), nullptr);
    // The exception's text must stay out of the file: the fourth line has to equal "error"
    // exactly, and four calls have to give four lines.
    const std::runtime_error error("not in the file");
    log.Error(QStringLiteral("error"), &error);
    const QTime after = QTime::currentTime();

    // Read while the log is still open: every line is flushed.
    const QStringList lines = LogLines(log.FileName());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(LineMessage(lines[0]), QStringLiteral("first line"));
    EXPECT_EQ(LineMessage(lines[1]), QStringLiteral("info"));
    EXPECT_EQ(LineMessage(lines[2]), QStringLiteral("warn"));
    EXPECT_EQ(LineMessage(lines[3]), QStringLiteral("error"));
    // The first 12 characters are the stamp in the form hh:mm:ss.zzz.
    const QTime stamp = QTime::fromString(lines[0].left(12), QStringLiteral("hh:mm:ss.zzz"));
    ASSERT_TRUE(stamp.isValid()) << lines[0].toStdString();
    if (before <= after) { // not across midnight
        // The lower limit is rounded down to the whole second: 10:20:30.456 becomes 10:20:30.000.
        // If midnight falls between the two readings, before is later than after and both
        // comparisons are skipped.
        EXPECT_GE(stamp, before.addMSecs(-before.msec()));
        EXPECT_LE(stamp, after);
    }
}

TEST_F(TLogFolderTest, DebugAndTraceLeaveTheFileUnchanged)
{
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("Velmora"));
    log.Debug(QStringLiteral("debug"), nullptr);
    log.Trace(QStringLiteral("trace"), nullptr);
    // Comparing with empty bytes also shows that StartLog created the file, since an unreadable
    // one would give the marker.
    EXPECT_EQ(ReadLogFile(log.FileName()), QByteArray());
}

TEST_F(TLogFolderTest, SectionDataHasNoTimeStamps)
{
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("Velmora"));
    log.WriteSection(QStringLiteral("Setup"), QStringLiteral("one\r\ntwo\r\nthree"));
    const QStringList lines = LogLines(log.FileName());
    // Three data lines plus the stamped Begin and End lines make five. The data has no final line
    // end, yet "End Setup" must start on a line of its own.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(LineMessage(lines[0]), QStringLiteral("Begin Setup"));
    EXPECT_EQ(lines.mid(1, 3), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(LineMessage(lines[4]), QStringLiteral("End Setup"));
}

TEST_F(TLogFolderTest, EachStartGivesTheNextNumberAndKeepsEarlierFiles)
{
    const QString base = DatedBase(QStringLiteral("Procedure"));
    // No log has started yet, so the test has to create the folder itself.
    QDir().mkpath(LogsPath());
    QFile foreign(LogPath(base, 1)); // left by another process
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("keep me\r\n");
    foreign.close();

    TFileLog log;
    log.SetEnabled(true);
    // Number 1 is taken by the foreign file, so this start gets 2. The start below gets 3 although
    // the same log object is used again.
    log.StartLog(QStringLiteral("Procedure"));
    EXPECT_EQ(log.FileName(), LogPath(base, 2));
    log.Write(QStringLiteral("run one"));
    log.StartLog(QStringLiteral("Procedure")); // ends the first file
    EXPECT_EQ(log.FileName(), LogPath(base, 3));
    log.Write(QStringLiteral("run two"));
    log.EndLog();
    EXPECT_FALSE(log.Started());

    // A byte comparison shows that the foreign file was neither truncated nor appended to.
    EXPECT_EQ(ReadLogFile(LogPath(base, 1)), QByteArray("keep me\r\n"));
    EXPECT_EQ(LogLines(LogPath(base, 2)).size(), 1);
    ASSERT_EQ(LogLines(LogPath(base, 3)).size(), 1);
    EXPECT_EQ(LineMessage(LogLines(LogPath(base, 3))[0]), QStringLiteral("run two"));
}

TEST_F(TLogFolderTest, LogsStartedAtTheSameMomentNeverShareAFile)
{
    constexpr int Logs = 8;
    constexpr int Rounds = 10;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // A new name for each round makes every round compete for number 1 again.
        const QString name = QStringLiteral("Race%1").arg(round);
        std::vector<std::unique_ptr<TFileLog>> logs;
        for (int i = 0; i < Logs; ++i) {
            logs.push_back(std::make_unique<TFileLog>());
            logs.back()->SetEnabled(true);
        }
        // The count must equal the number of threads. With fewer arrivals they would wait for
        // ever; with the exact number they are released together, which makes collisions on a file
        // number likely.
        std::latch go(Logs);
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because all threads are joined before the round ends.
        for (int i = 0; i < Logs; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                logs[i]->StartLog(name);
                logs[i]->Write(QStringLiteral("log %1").arg(i));
            });
        for (std::thread& t : threads)
            t.join();

        // A set drops duplicates, so eight entries mean eight different files. The single matching
        // line in each file shows as well that no log wrote into another's.
        QSet<QString> names;
        for (int i = 0; i < Logs; ++i) {
            names.insert(logs[i]->FileName());
            const QStringList lines = LogLines(logs[i]->FileName());
            ASSERT_EQ(lines.size(), 1) << logs[i]->FileName().toStdString();
            EXPECT_EQ(LineMessage(lines[0]), QStringLiteral("log %1").arg(i));
        }
        EXPECT_EQ(names.size(), Logs);
    }
}

TEST_F(TLogFolderTest, LinesFromSeveralThreadsNeverInterleave)
{
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("Velmora"));
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 200;
    // The length must agree with x{80} in the pattern below. That pattern also allows one digit
    // for the thread, so Threads can't go above 10.
    const QString payload = QString(80, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < LinesPerThread; ++i)
                log.Write(QStringLiteral("T%1 %2").arg(t).arg(payload));
        });
    for (std::thread& t : threads)
        t.join();
    const QStringList lines = LogLines(log.FileName());
    // 4 threads with 200 lines each must give 800 lines. A lost line changes the count, and a torn
    // or mixed one fails the pattern.
    ASSERT_EQ(lines.size(), Threads * LinesPerThread);
    for (const QString& line : lines)
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} T\\d x{80}$")).match(line).hasMatch())
            << line.toStdString();
}

TEST_F(TLogFolderTest, DisablingAStartedLogStopsLinesWithoutClosingTheFile)
{
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("Velmora"));
    log.SetEnabled(false);
    log.Write(QStringLiteral("dropped"));
    // Enabled decides whether lines are written, Started whether a file is open. Switching the
    // first off leaves the second true, and "kept" goes to the same file.
    EXPECT_TRUE(log.Started());
    log.SetEnabled(true);
    log.Write(QStringLiteral("kept"));
    const QStringList lines = LogLines(log.FileName());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(LineMessage(lines[0]), QStringLiteral("kept"));
}

TEST_F(TLogFolderTest, LoggingBaseEnablesTheLogItStarts)
{
    TLoggingBase logging;
    EXPECT_FALSE(logging.Log().Enabled());
    logging.StartLog(logging.Log(), QStringLiteral("Velmora"));
    EXPECT_TRUE(logging.Log().Enabled());
    EXPECT_TRUE(logging.Log().Started());
    logging.Log().Write(QStringLiteral("line"));
    logging.EndLog(logging.Log());
    EXPECT_FALSE(logging.Log().Started());
    // The file name can still be read after EndLog.
    EXPECT_EQ(LogLines(logging.Log().FileName()).size(), 1);
}

// Another thread can take the log's lock: the failing call released it.
static bool LockIsFree(TLogBase& ALog)
{
    // The attempt must come from another thread: the caller may itself still hold the lock, and
    // then trying it again there would prove nothing. The join makes the result visible before it
    // is returned.
    bool free = false;
    std::thread([&] {
        free = ALog.Sync().try_lock();
        if (free)
            ALog.Sync().unlock();
    }).join();
    return free;
}

TEST_F(TLogFolderTest, AFolderThatCannotBeCreatedRaisesAStreamErrorNamingIt)
{
    // A plain file of the same name makes creating the directory fail.
    QFile blocker(LogsPath()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TFileLog log;
    log.SetEnabled(true);
    // A try block is used because the message is examined too, not just the exception type.
    try {
        log.StartLog(QStringLiteral("Velmora"));
        FAIL() << "StartLog did not raise";
    } catch (const EStreamError& e) {
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(LogsPath()))) << e.what();
    }
    EXPECT_FALSE(log.Started());
    EXPECT_TRUE(LockIsFree(log));
}

TEST_F(TLogFolderTest, AFailedWriteRaisesAStreamErrorNamingTheFile)
{
    // On Linux this device opens normally and then refuses each write as if the disk were full, so
    // the error arises in Write and not when the file is opened.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full on this machine";
    TDeviceFileLog log;
    log.SetEnabled(true);
    log.StartOn(QStringLiteral("/dev/full"));
    try {
        log.Write(QStringLiteral("line"));
        FAIL() << "Write did not raise";
    } catch (const EStreamError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/dev/full"))) << e.what();
    }
    EXPECT_TRUE(LockIsFree(log));
    // The log still reports errors after a failed write. The lock is tested after each failure,
    // because one left held would block the next thread that logs.
    EXPECT_THROW(log.WriteSection(QStringLiteral("H"), QStringLiteral("data")), EStreamError);
    EXPECT_TRUE(LockIsFree(log));
}

namespace {

// Shortened bounds for one test, the program's restored afterwards.
class TLogBoundsTest : public TLogFolderTest {
protected:
    void SetUp() override
    {
        TLogFolderTest::SetUp();
        // The bounds are static and shared by all logs in the process, so without saving and
        // restoring them the small test values would reach later tests.
        FSaved = TLogBase::Bounds();
    }
    void TearDown() override { TLogBase::SetBounds(FSaved); }

    // Adds up the files directly in the log folder, whatever their extension.
    qint64 FolderBytes() const
    {
        qint64 total = 0;
        for (const QFileInfo& info : QDir(LogsPath()).entryInfoList(QDir::Files))
            total += info.size();
        return total;
    }
    void WriteOldFile(const QString& AName, int ADaysAgo, qint64 ASize)
    {
        QDir().mkpath(LogsPath());
        QFile file(LogsPath() + QLatin1Char('/') + AName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(ASize, 'x'));
        // The data must reach the disk before the time is set, or the buffered write on closing
        // would set the modification time back to now.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-ADaysAgo), QFileDevice::FileModificationTime));
    }

    TLogBounds FSaved;
};

} // namespace

TEST_F(TLogBoundsTest, AFullFileIsContinuedInTheNextAndTheFolderStaysUnderItsBound)
{
    // The values are the bytes per file, the bytes for the folder and the days kept.
    TLogBase::SetBounds({4096, 16384, 30});
    const QString base = DatedBase(QStringLiteral("General"));
    TFileLog log;
    log.SetEnabled(true);
    log.StartLog(QStringLiteral("General"));
    // The message has 95 characters. With stamp, space and CR LF a line takes 110 bytes, so 37
    // lines fit into 4096 bytes and the 2000 lines need more than fifty files.
    const QString line = QStringLiteral("Connection from 127.0.0.9 refused: ") + QString(60, QLatin1Char('r'));
    for (int i = 0; i < 2000; ++i) // some 200 KiB of lines
        log.Write(line);
    // One full file above the folder bound is allowed, 20480 bytes in all.
    EXPECT_LE(FolderBytes(), 16384 + 4096);
    EXPECT_LE(QFileInfo(log.FileName()).size(), 4096);
    // The first files are gone; each file ends naming the next, which begins naming it.
    EXPECT_FALSE(QFileInfo::exists(LogPath(base, 1)));
    const QStringList current = LogLines(log.FileName());
    ASSERT_FALSE(current.isEmpty());
    // What follows the phrase is a bare file name, so the folder is put in front of it below. The
    // next check confirms that the phrase was there.
    const QString previous = LineMessage(current.first()).mid(QStringLiteral("Continued from ").size());
    EXPECT_TRUE(LineMessage(current.first()).startsWith(QStringLiteral("Continued from "))) << current.first().toStdString();
    const QStringList before = LogLines(LogsPath() + QLatin1Char('/') + previous);
    ASSERT_FALSE(before.isEmpty()) << previous.toStdString();
    EXPECT_EQ(LineMessage(before.last()), QStringLiteral("Continued in ") + QFileInfo(log.FileName()).fileName());
    // The newest file ends with an ordinary message, so the last line written was not lost in a
    // change of file.
    EXPECT_EQ(LineMessage(current.last()), line);
    log.EndLog();
}

TEST_F(TLogBoundsTest, AStartRemovesOldFilesAndThenTheOldestButNeverAnOpenOne)
{
    // One MiB per file rules out a change of file here, which leaves the folder bound of 5000
    // bytes and the 30 days to decide what is removed.
    TLogBase::SetBounds({1024 * 1024, 5000, 30});
    WriteOldFile(QStringLiteral("General_old-1.log"), 40, 10); // past the days kept
    WriteOldFile(QStringLiteral("General_a-1.log"), 3, 2000);  // the oldest of the rest
    WriteOldFile(QStringLiteral("General_b-1.log"), 2, 2000);
    WriteOldFile(QStringLiteral("notes.txt"), 50, 10); // no log file
    TFileLog open;
    open.SetEnabled(true);
    open.StartLog(QStringLiteral("Open"));
    // With stamp and line end this makes 2015 bytes. Together with the a and b files the folder
    // then holds over 6000, above its bound.
    open.Write(QString(2000, QLatin1Char('o')));
    // Make the open file the oldest of all.
    {
        // Append keeps the content, where WriteOnly alone would empty the file. Nothing may be
        // written to this log afterwards, as that would renew its time.
        QFile file(open.FileName());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-5), QFileDevice::FileModificationTime));
    }

    TFileLog log;
    log.SetEnabled(true);
    // By age the open file, 5 days old, would go first, but it is in use. General_a-1.log at 3
    // days goes instead, which brings the folder to about 4000 bytes, so General_b-1.log may stay.
    log.StartLog(QStringLiteral("General"));
    EXPECT_FALSE(QFileInfo::exists(LogsPath() + QStringLiteral("/General_old-1.log")));
    EXPECT_FALSE(QFileInfo::exists(LogsPath() + QStringLiteral("/General_a-1.log")));
    EXPECT_TRUE(QFileInfo::exists(LogsPath() + QStringLiteral("/General_b-1.log")));
    // At 50 days this file is past the limit too, but it is not a log file and must be left alone.
    EXPECT_TRUE(QFileInfo::exists(LogsPath() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(open.FileName()));
    EXPECT_TRUE(QFileInfo::exists(log.FileName()));
}
