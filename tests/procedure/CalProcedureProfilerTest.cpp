// The procedure profiler on a clock the test steps by hand: what pauses, resumes and stops add to
// the running time in every state, the summaries the procedure window and log show, and the
// "Profiling" block of a result file as xmllint reads it, written alike under every locale.
#include "procedure/CalProcedureProfilerUnit.h"

#include "KindTestHelpers.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/XmlLint.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace velmora::procedure {
namespace {

constexpr double ProfilerTestSecond = 1.0 / 86400.0;

// Now() reads FNow, which the test moves with Advance; with ATickPerRead set, every read of the
// clock also moves it by one millisecond, so that two reads never see the same instant.
class CalProcedureProfilerTest : public ::testing::Test {
protected:
    void Advance(double ASeconds) { FNow += ASeconds * ProfilerTestSecond; }
    // Whole seconds of a duration, rounded: the stepped clock adds exact multiples of a second.
    static long long Seconds(core::TDateTime ADuration) { return std::llround(ADuration * 86400.0); }
    void ExpectFigures(long long ARunning, long long ATotal, const char* AWhen)
    {
        SCOPED_TRACE(AWhen);
        EXPECT_EQ(Seconds(FProfiler.RunningTime()), ARunning);
        EXPECT_EQ(Seconds(FProfiler.TotalTime()), ATotal);
    }

    core::TDateTime FNow = core::EncodeDateTime(2024, 3, 14, 14, 5, 7, 0);
    bool FTickPerRead = false;
    core::TScopedNowSource FClock{[this] {
        const core::TDateTime now = FNow;
        if (FTickPerRead)
            FNow += 0.001 * ProfilerTestSecond;
        return now;
    }};
    TCalProcedureProfiler FProfiler;
};

// --- state changes

TEST_F(CalProcedureProfilerTest, SecondPauseChangesNothingAndPausedTimeDoesNotRun)
{
    FProfiler.Start();
    Advance(10);
    FProfiler.Pause();
    Advance(5);
    ExpectFigures(10, 15, "first pause");
    FProfiler.Pause(); // a second pause must not add the 5 s since the first one
    Advance(7);
    ExpectFigures(10, 22, "second pause");
    EXPECT_TRUE(FProfiler.IsPaused());
    FProfiler.Resume();
    EXPECT_FALSE(FProfiler.IsPaused());
    Advance(3);
    ExpectFigures(13, 25, "running again");
    FProfiler.Stop();
    ExpectFigures(13, 25, "stopped");
    EXPECT_TRUE(FProfiler.IsFinished());
}

TEST_F(CalProcedureProfilerTest, StopWhilePausedAddsNothingAndKeepsTheFigures)
{
    FProfiler.Start();
    Advance(20);
    FProfiler.Pause();
    Advance(30);
    FProfiler.Stop();
    EXPECT_FALSE(FProfiler.IsStarted());
    EXPECT_FALSE(FProfiler.IsPaused());
    ExpectFigures(20, 50, "stopped while paused");
    // A stopped profiler keeps its figures for the window and the result files written later;
    // Pause and Resume after the stop change nothing.
    Advance(100);
    FProfiler.Resume();
    Advance(5);
    FProfiler.Pause();
    ExpectFigures(20, 50, "after the stop");
    FProfiler.Stop();
    ExpectFigures(20, 50, "second stop");
}

TEST_F(CalProcedureProfilerTest, PauseAndResumeBeforeStartChangeNothing)
{
    struct Case {
        const char* Name;
        bool Pause;
        bool Resume;
    };
    const Case cases[] = {{"pause", true, false}, {"resume", false, true}, {"pause, resume", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FProfiler.Reset();
        if (c.Pause)
            FProfiler.Pause();
        Advance(5);
        if (c.Resume)
            FProfiler.Resume();
        EXPECT_FALSE(FProfiler.IsStarted());
        EXPECT_FALSE(FProfiler.IsPaused());
        ExpectFigures(0, 0, "before start");
        EXPECT_EQ(FProfiler.StartTime(), 0);
        // An early pause that stuck would leave the run paused and its whole stretch uncounted.
        Advance(5);
        FProfiler.Start();
        Advance(10);
        FProfiler.Stop();
        ExpectFigures(10, 10, "after the run");
    }
}

TEST_F(CalProcedureProfilerTest, SecondStartKeepsTheFirstStartTime)
{
    FProfiler.Start();
    const core::TDateTime started = FNow;
    Advance(10);
    FProfiler.Start();
    Advance(10);
    EXPECT_EQ(FProfiler.StartTime(), started);
    ExpectFigures(20, 20, "restarted");
}

TEST_F(CalProcedureProfilerTest, RunWithoutPauseHasExactlyNoWaitingTime)
{
    // Every read of the clock moves it, so a start or stop that read it twice would leave a gap.
    FTickPerRead = true;
    FProfiler.Start();
    Advance(1234.567);
    FProfiler.Stop();
    FTickPerRead = false;
    EXPECT_EQ(FProfiler.TotalTime() - FProfiler.RunningTime(), 0.0);
    EXPECT_GT(FProfiler.RunningTime(), 1234 * ProfilerTestSecond);
    EXPECT_TRUE(FProfiler.GetTextSummary().contains(QStringLiteral("Waiting time: 00:00:00\r\n")));
}

// --- summaries

TEST_F(CalProcedureProfilerTest, TextAndLogSummaryOfAFinishedRun)
{
    // Started 14 March 2024 at 14:05:07; running 1 h 2 min 3 s, waiting 4 min 5 s. Durations, start
    // and stop are 24-hour "hh:nn:ss" even where the locale (here en-US) writes times with AM/PM,
    // and the dates day.month.year whatever the locale's order.
    FProfiler.Start();
    Advance(3600);
    FProfiler.Pause();
    Advance(245);
    FProfiler.Resume();
    Advance(123);
    FProfiler.Stop();
    EXPECT_EQ(FProfiler.GetTextSummary(),
              QStringLiteral("Running time: 01:02:03\r\nWaiting time: 00:04:05\r\nTotal time: 01:06:08\r\n"
                             "Start time: 14.03.2024 14:05:07\r\nStop time: 14.03.2024 15:11:15"));
    EXPECT_EQ(FProfiler.GetLogSummary(),
              QStringLiteral("RunningTime=01:02:03 WaitingTime=00:04:05 TotalTime=01:06:08 "
                             "StartTime=14.03.2024 14:05:07 StopTime=14.03.2024 15:11:15"));
    EXPECT_EQ(FProfiler.RunningTimeToString(), QStringLiteral("01:02:03"));
}

TEST_F(CalProcedureProfilerTest, StopTimeIsADashUntilTheRunIsFinished)
{
    FProfiler.Start();
    Advance(61);
    EXPECT_TRUE(FProfiler.GetTextSummary().endsWith(QStringLiteral("\r\nStop time: -")));
    FProfiler.Stop();
    EXPECT_TRUE(FProfiler.IsFinished());
    EXPECT_FALSE(FProfiler.GetTextSummary().endsWith(QStringLiteral("Stop time: -")));

    FProfiler.Reset();
    EXPECT_FALSE(FProfiler.IsFinished());
    EXPECT_FALSE(FProfiler.IsStarted());
    EXPECT_EQ(FProfiler.StopTime(), 0);
    const QString summary = FProfiler.GetTextSummary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Running time: 00:00:00\r\nWaiting time: 00:00:00\r\n"
                                                  "Total time: 00:00:00\r\n")))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("\r\nStop time: -"))) << summary.toStdString();
    EXPECT_TRUE(FProfiler.GetLogSummary().endsWith(QStringLiteral(" StopTime=-")));
}

TEST_F(CalProcedureProfilerTest, RunningTimeShowsHoursModuloADay)
{
    FProfiler.Start();
    Advance(25 * 3600 + 2 * 60 + 3);
    EXPECT_EQ(FProfiler.RunningTimeToString(), QStringLiteral("01:02:03"));
}

// --- the result file block

TEST_F(CalProcedureProfilerTest, WritesTheProfilingBlockOfAResultFile)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    FProfiler.Start();
    Advance(90);
    FProfiler.Pause();
    Advance(30);
    FProfiler.Resume();
    Advance(15);
    FProfiler.Stop();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Result.xml"));
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    core::TVzNode* profiling = xml.CreateNode(xml.StartNode(), QStringLiteral("Profiling"));
    FProfiler.WriteProcedureXml(xml, profiling);
    xml.SaveToFile(file, true);

    ASSERT_TRUE(testsupport::XmlLintAccepts(file));
    const QString block = QStringLiteral("/Velmora/Profiling");
    EXPECT_EQ(testsupport::XmlLintString(file, block + QStringLiteral("/@Version")), "1.0");
    EXPECT_EQ(testsupport::XmlLintString(file, QStringLiteral("count(%1/*)").arg(block)), "5");
    struct Child {
        const char* Name;
        const char* Text;
    };
    const Child children[] = {
        {"RunningTime", "00:01:45"},
        {"WaitingTime", "00:00:30"},
        {"TotalTime", "00:02:15"},
        {"StartTime", "14.03.2024 14:05:07"},
        {"StopTime", "14.03.2024 14:07:22"},
    };
    int position = 1;
    for (const Child& c : children) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(testsupport::XmlLintString(file, QStringLiteral("name(%1/*[%2])").arg(block).arg(position)),
                  c.Name);
        EXPECT_EQ(testsupport::XmlLintString(file, block + QStringLiteral("/") + QString::fromUtf8(c.Name)), c.Text);
        ++position;
    }
}

TEST_F(CalProcedureProfilerTest, TheProfilingTimesOfAResultFileDoNotFollowTheLocale)
{
    FProfiler.Start();
    const core::TDateTime started = FNow;
    Advance(135);
    FProfiler.Stop();
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::English, QLocale::UnitedKingdom)};
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        QString start;
        QString stop;
        {
            const proceduretests::TKindScopedLocale scoped(locale);
            core::TXMLSetup xml;
            xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
            xml.SetWrite(true);
            core::TVzNode* profiling = xml.CreateNode(xml.StartNode(), QStringLiteral("Profiling"));
            FProfiler.WriteProcedureXml(xml, profiling);
            xml.ReadString(profiling, QStringLiteral("StartTime"), start, QString());
            xml.ReadString(profiling, QStringLiteral("StopTime"), stop, QString());
        }
        EXPECT_EQ(start, QStringLiteral("14.03.2024 14:05:07"));
        EXPECT_EQ(stop, QStringLiteral("14.03.2024 14:07:22"));
        // Read back (here under en-US) as the result file's "Time" is.
        core::TDateTime read = 0;
        ASSERT_TRUE(core::TryStrToDateTime(start, read, core::DMYFormatSettings()));
        EXPECT_EQ(Seconds(read - started), 0);
    }
}

} // namespace
} // namespace velmora::procedure
