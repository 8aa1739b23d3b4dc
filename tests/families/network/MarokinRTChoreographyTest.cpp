// The network test device's instrument choreography on the DAQ-application station (simulated
// application, calibrator, test board and multimeter behind the real drivers): the settle waits of
// the analog-input kinds, the steps of a common-mode trim, and the calibrator around the
// noise-floor group, with the operator's prompts scripted and every sleep of the clock recorded.
#include "core/MessageDialogUnit.h"
#include "families/network/OrbenVovTestDevice.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/TestKindsUnit.h"

#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

// Moves at once, sleeps at most 15 ms for real and records every sleep.
class TRecordingClock : public core::IClock {
public:
    // The station template takes the clock as a type argument, so the instance publishes itself
    // here for Clock() to find. One instance at a time: a second would replace the pointer, and
    // destroying either clears it.
    TRecordingClock() { Current() = this; }
    ~TRecordingClock() override { Current() = nullptr; }
    std::int64_t NowMs() override { return FNow.load(); }
    // Virtual time advances by the whole request while the thread really sleeps 15 ms at most, so
    // a settle wait of 2000 ms costs the test about 15 ms. Zero or a negative request advances the
    // time by 1 ms, so a loop polling towards a deadline still gets there; the record keeps the
    // value as requested.
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        FNow += step;
        {
            // The lock covers the record alone and is released before the real sleep, so other
            // threads can record or read meanwhile.
            std::lock_guard<std::mutex> lock(FLock);
            FSleeps.push_back(AMilliseconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }
    // A position in the record, to be handed to WaitsSince later. It stays valid because sleeps
    // are appended and not removed.
    std::size_t Mark() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSleeps.size();
    }
    // The sleeps above 100 ms since AMark (the drivers poll in shorter steps).
    std::vector<std::int64_t> WaitsSince(std::size_t AMark) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<std::int64_t> waits;
        for (std::size_t i = AMark; i < FSleeps.size(); ++i)
            if (FSleeps[i] > 100)
                waits.push_back(FSleeps[i]);
        return waits;
    }
    // Returns a reference to the static pointer so that the constructor and destructor can assign
    // through it. It is null while no clock exists.
    static TRecordingClock*& Current()
    {
        static TRecordingClock* current = nullptr;
        return current;
    }

private:
    // Atomic, so NowMs can read it without taking FLock.
    std::atomic<std::int64_t> FNow{1000};
    mutable std::mutex FLock;
    std::vector<std::int64_t> FSleeps;
};

class MarokinRTChoreography
    : public proceduretests::TMarokinRoutineStation<TRecordingClock, 10000> {
protected:
    void SetUp() override
    {
        TMarokinRoutineStation::SetUp();
        // A fatal failure in the base SetUp returns from that function only; without this check
        // the device below would be built on a station that did not come up.
        if (HasFatalFailure())
            return;
        // Answers a prompt with its default button, or OK when it has none, so that no dialog
        // blocks the run. The hook captures the fixture and therefore has to be removed in
        // TearDown.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        FDevice = std::make_unique<TOrbenVovTestDevice>(FUnit.get());
    }
    void TearDown() override
    {
        // The device was built on the raw pointer of FUnit, so it is released before the base
        // class tears the station down.
        FDevice.reset();
        core::SetMessageDialogHook(nullptr);
        TMarokinRoutineStation::TearDown();
    }

    // Valid only while the station's clock is alive, as it dereferences Current().
    TRecordingClock& Clock() { return *TRecordingClock::Current(); }

    // The waits of AfterPrepareCurrentTest at each step of a test of APoints points and its short step.
    std::vector<std::vector<std::int64_t>> AfterPrepareWaits(TSingleTest& ATest, std::int32_t ASteps)
    {
        std::vector<std::vector<std::int64_t>> waits;
        for (std::int32_t step = 0; step < ASteps; ++step) {
            FDevice->BeforePrepareCurrentTest(ATest, step);
            // Marked after BeforePrepareCurrentTest, so the waits of that call stay out of the
            // result.
            const std::size_t mark = Clock().Mark();
            FDevice->AfterPrepareCurrentTest(ATest, step);
            waits.push_back(Clock().WaitsSince(mark));
        }
        return waits;
    }

    // AMark is the number of commands received earlier. Trimming and upper-casing let the tests
    // compare whole lines, and queries or other settings are dropped.
    QStringList CalibratorOutputsSince(qsizetype AMark) const
    {
        QStringList lines;
        const QStringList commands = FStation->Calibrator().ReceivedCommands();
        for (qsizetype i = AMark; i < commands.size(); ++i) {
            const QString line = commands.at(i).trimmed().toUpper();
            if (line.startsWith(QStringLiteral("OUT ")) || line == QStringLiteral("STBY")
                || line == QStringLiteral("OPER"))
                lines << line;
        }
        return lines;
    }

    std::unique_ptr<TOrbenVovTestDevice> FDevice;
    QStringList FDialogs;
};

TEST_F(MarokinRTChoreography, HVSettleWaitsAreCutTo500msWhileAIWaitsAreKept)
{
    // 20000 / 10 S/s: a wait of 2000 ms.
    auto& hv = AddChannelTest(std::make_unique<TAIHVTest>(), tgAIHV);
    hv.InitAITest(0, QStringLiteral("10V"), 10, 0.05, 0.002, 5.0, QStringLiteral("V"));
    ASSERT_EQ(hv.GetWaitTime(), 2000);
    const std::int32_t points = hv.MeasGroup().NumOfMeasurements();
    ASSERT_GE(points, 1);
    const auto hvWaits = AfterPrepareWaits(hv, points + 1);
    // Comparing the whole vector also fails on a second wait above 100 ms, not just on a wrong
    // length.
    for (std::int32_t step = 0; step < points; ++step)
        EXPECT_EQ(hvWaits[step], (std::vector<std::int64_t>{500})) << step;
    // Index points is the short step after the last point, which has a wait of its own.
    EXPECT_EQ(hvWaits[points], (std::vector<std::int64_t>{800}));

    auto& ai = AddChannelTest(std::make_unique<TAITest>(), tgAI);
    ai.InitAITest(0, QStringLiteral("10V"), 10, 0.05, 0.002, 5.0, QStringLiteral("V"));
    ASSERT_EQ(ai.GetWaitTime(), 2000);
    const auto aiWaits = AfterPrepareWaits(ai, 1);
    // The settle wait in full, then the measuring time (0.5 s when the test sets none).
    EXPECT_EQ(aiWaits[0], (std::vector<std::int64_t>{2000, 500}));
}

TEST_F(MarokinRTChoreography, ACMRTrimStopsTheAcquisitionAfterItsFirstStepAndSetsDCAtStepTwo)
{
    auto& trim = AddChannelTest(std::make_unique<TCMRSetTest>(), tgPrepare);
    trim.InitSRRangeTest(0, QStringLiteral("10V"), 10000);
    // The check for "OUT 3" below looks for this voltage, so the two have to change together.
    trim.InV = 3.0;
    const platform::station::TSimulatedMarokinPtr app = FStation->App();
    ASSERT_NE(app, nullptr);
    for (std::int32_t step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        // Cleared at each step, so a StopAcquisition found below was sent by this step's
        // BeforePrepareCurrentTest and not by an earlier one. Step 0 must not have it, steps 1 to
        // 3 must.
        app->ClearCalls();
        FDevice->BeforePrepareCurrentTest(trim, step);
        EXPECT_EQ(app->Calls().contains(QStringLiteral("IApp.StopAcquisition")), step > 0) << app->Calls().join(QLatin1Char(' ')).toStdString();
        // Taken between the two calls, so only the calibrator commands of AfterPrepareCurrentTest
        // count.
        const qsizetype mark = FStation->Calibrator().ReceivedCommands().size();
        FDevice->AfterPrepareCurrentTest(trim, step);
        const QStringList outputs = CalibratorOutputsSince(mark);
        const bool dc = std::any_of(outputs.begin(), outputs.end(),
                                    [](const QString& ALine) { return ALine.startsWith(QStringLiteral("OUT 3")); });
        EXPECT_EQ(dc, step == 2) << outputs.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(MarokinRTChoreography, ANoiseFloorGroupWithoutTerminatorsLeavesTheCalibratorAt0VOperating)
{
    const qsizetype mark = FStation->Calibrator().ReceivedCommands().size();
    FDevice->BeforePrepareTestGroupModules(tgNoiseFloor);
    FDevice->AfterFinishTestGroupModules(tgNoiseFloor);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    const QStringList outputs = CalibratorOutputsSince(mark);
    // Stops here on an empty list, on which back() below would be invalid.
    ASSERT_FALSE(outputs.isEmpty());
    EXPECT_TRUE(outputs.contains(QStringLiteral("STBY"))) << outputs.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(outputs.back(), QStringLiteral("OPER")) << outputs.join(QLatin1Char(' ')).toStdString();
    // With the two checks above this fixes the order: standby, then 0 V, then operate as the last
    // command. The pattern accepts forms such as "OUT 0 V", "OUT 0.000V" and "OUT 0E+00 V".
    // Without a match lastIndexOf gives -1, which cannot exceed the index of STBY, so a missing 0
    // V fails too.
    EXPECT_GT(outputs.lastIndexOf(QRegularExpression(QStringLiteral("^OUT 0(\\.0*)?(E\\+?0+)? ?V.*"))), outputs.lastIndexOf(QStringLiteral("STBY")))
        << outputs.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace velmora::families::network::networktests
