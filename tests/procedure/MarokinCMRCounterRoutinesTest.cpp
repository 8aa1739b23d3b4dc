// The common-mode trim routines of the DAQ-application module against the simulated station: the
// station's channel leaks a DC common-mode voltage by its trim's distance from the best setting,
// so the three-point setting must land on the station's best setting (or on 127 when that lies
// outside the trim range), and the polynomial search over a coarse plan must end there too, each
// written volatile and then permanent; a unit that refuses the permanent write fails the test. The counter routine counts the board's burst on the counter
// channels and judges the encoder on both of its end channels.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "instruments/transports/ExternalDeviceInterface.h"
#include "platform/station/Station.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace velmora::procedure {
namespace {

namespace station = platform::station;

// Time that moves by what is slept on, while the station's transports get a few real
// milliseconds to answer.
class TMarokinCMRTestClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        FNow += step;
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }

private:
    std::atomic<std::int64_t> FNow{1000};
};

// A family whose trim settings reach the station's channel; the permanent write can be refused.
class TStationTrimModule : public proceduretests::TFakeMarokinModule {
public:
    TStationTrimModule(devices::TUnitUnderTest* AUUT, station::TStation& AStation)
        : TFakeMarokinModule(AUUT), FStation(AStation)
    {
    }
    bool SetCMRSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override
    {
        Writes << QStringLiteral("%1 %2").arg(AVolatile ? QStringLiteral("volatile") : QStringLiteral("permanent")).arg(AValue);
        if (!AVolatile && RefusePermanent)
            return false;
        return FStation.Channel(AChannel).WriteCmrSetting(AIndex, AVolatile, AValue);
    }

    QStringList Writes;
    bool RefusePermanent = false;

private:
    station::TStation& FStation;
};

class MarokinCMRRoutines : public proceduretests::ProcedureThreadFixture {
protected:
    void SetUp() override
    {
        ProcedureThreadFixture::SetUp();
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        FOptions.SetSimulationEnabled(false);
        station::TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        options.TimeSource = [] { return core::NowMs(); };
        options.Layout.SampleRate = 10000;
        options.CalibratorSettlingMs = 20;
        FStation = std::make_unique<station::TStation>(options);
        ASSERT_TRUE(FStation->Start());
        daq::TMarokin& marokin = FDevices.Marokin();
        marokin.Init(FStation->MarokinExecutable(), false, 7);
        ASSERT_TRUE(marokin.CheckMarokinSysFolder());
        ASSERT_TRUE(marokin.StartMarokin());
        marokin.MeasureMode();

        FSigGen.DeviceInterface()->SetSerialPort(FStation->CalibratorPort());
        ASSERT_TRUE(FSigGen.Connect());
        FSigGen.Initialize();
        FBoard.Interface().SetSerialPort(FStation->TestBoardPort());
        ASSERT_TRUE(FBoard.Connect());
        // The common-mode route, as the family sets it for the trim tests.
        ASSERT_TRUE(FBoard.SetMode(instruments::tbmCMR));
        FBoard.EnableChannel(0);
        ASSERT_TRUE(FBoard.Apply());

        station::TStationChannelErrors errors;
        errors.CmrSlope = 1e-4;
        errors.CmrFloor = 1e-6;
        FStation->Channel(0).SetErrors(errors);
    }
    void TearDown() override
    {
        if (FStation && FDevices.Marokin().MarokinApp())
            FDevices.Marokin().StopMarokin();
        daq::SetMarokinAppReference(nullptr);
        FStation.reset();
        ProcedureThreadFixture::TearDown();
    }

    // The five steps of the three-point setting; the common-mode voltage is off while the zero is
    // read and on for the two ends of the trim range.
    void RunThreePointSetting(TStationTrimModule& AModule, TCMRSetTest& ATest)
    {
        for (std::int32_t step = 0; step <= 4; ++step) {
            SCOPED_TRACE(step);
            FSigGen.SetVoltage(step == 1 ? 0.0 : 7.0);
            FSigGen.EnterOperateMode();
            ASSERT_TRUE(AModule.FindCurrentTest(ATest, step));
            AModule.PrepareCurrentTest();
            core::SleepMs(1500);
            EXPECT_EQ(AModule.PerformCurrentTest(), step == 4);
        }
    }

    core::TScopedClock FClock{std::make_shared<TMarokinCMRTestClock>()};
    std::unique_ptr<station::TStation> FStation;
    instruments::TFlukeSignalGenerator FSigGen;
    instruments::TDuvEziV2 FBoard;
    std::unique_ptr<proceduretests::TMarokinFakeUnit> FUnit = proceduretests::MakeMarokinFakeUnit();
};

TEST_F(MarokinCMRRoutines, CheckJudgesTheRejectionInDecibels)
{
    // 7 V at 50 Hz in common mode; typical 100 dB, 100 % at 20 dB below it. A trim d steps from
    // the input's best setting leaks d x 1e-5 of the signal, in quadrature with the 1e-6 floor.
    station::TStationChannelErrors errors;
    errors.CmrSlope = 1e-5;
    errors.CmrFloor = 1e-6;
    FStation->Channel(0).SetErrors(errors);
    FSigGen.SetACVoltage(7, 50);
    FSigGen.EnterOperateMode();
    const struct {
        double Steps;
        TTestResult Result;
    } cases[] = {{0, trPass}, {3, trPass}, {20, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Steps);
        FStation->Channel(0).SetCmrOptimum(0, 127 + c.Steps);
        proceduretests::TFakeMarokinModule module(FUnit.get());
        TCMRCheckTest& test = module.AddCMRCheckTest(0, 10000, 7, 50);
        test.SetModuleChIndex(0);
        test.TypicalCMR = 100;
        test.MaxErr = 20;
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        module.PrepareCurrentTest();
        core::SleepMs(1500);
        EXPECT_TRUE(module.PerformCurrentTest());

        const double decibels = -20 * std::log10(std::hypot(c.Steps * 1e-5, 1e-6));
        EXPECT_NEAR(test.MeasuredACRMS, 7 * std::hypot(c.Steps * 1e-5, 1e-6), 7e-8);
        EXPECT_NEAR(test.MeasuredCMR(), decibels, 0.05);
        EXPECT_NEAR(test.PercentOfTolerance(), std::max(0.0, (100 - decibels) / 20 * 100), 0.3);
        EXPECT_GT(test.SamplesCount(), 0);
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
    }
}

TEST_F(MarokinCMRRoutines, ThreePointSettingLandsOnTheBestTrimOr127OutsideTheRange)
{
    const struct {
        double Optimum;       // the station's best setting
        std::uint16_t Stored; // what must end in the unit
        bool Passed;
    } cases[] = {{140, 140, true}, {30, 30, true}, {400, 127, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Optimum);
        TStationTrimModule module(FUnit.get(), *FStation);
        TCMRSetTest& test = module.AddCMRSetTest(0, 10000, 7);
        ASSERT_EQ(test.PotMin, 5);
        ASSERT_EQ(test.PotMax, 250);
        FStation->Channel(0).SetCmrOptimum(test.Index(), c.Optimum);
        RunThreePointSetting(module, test);

        EXPECT_EQ(module.Writes, (QStringList{QStringLiteral("volatile 5"), QStringLiteral("volatile 250"),
                                               QStringLiteral("volatile %1").arg(c.Stored),
                                               QStringLiteral("permanent %1").arg(c.Stored)}));
        EXPECT_EQ(FStation->Channel(0).PermanentCmrSetting(test.Index()), std::optional<std::uint16_t>(c.Stored));
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult() == trPass, c.Passed) << test.PotValue;
    }
}

TEST_F(MarokinCMRRoutines, ARefusedPermanentSettingFailsTheTestWithItsMessage)
{
    TStationTrimModule module(FUnit.get(), *FStation);
    module.RefusePermanent = true;
    TCMRSetTest& test = module.AddCMRSetTest(0, 10000, 7);
    FStation->Channel(0).SetCmrOptimum(test.Index(), 140);
    RunThreePointSetting(module, test);

    EXPECT_EQ(FStation->Channel(0).PermanentCmrSetting(test.Index()), std::nullopt);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trFail) << "the setting found is lost at the next power cycle";
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("CMR setting 140 could not be stored permanently")))
        << ProcedureLogText().toStdString();
}

// The polynomial search over a coarse plan of trim settings with a 7 V, 50 Hz common-mode signal:
// it ends on the station's best setting, written volatile and then permanent, and logs its count.
TEST_F(MarokinCMRRoutines, PolynomialSearchEndsOnTheBestTrim)
{
    const struct {
        bool RefusePermanent;
        TTestResult Result;
    } cases[] = {{false, trPass}, {true, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.RefusePermanent);
        TStationTrimModule module(FUnit.get(), *FStation);
        module.RefusePermanent = c.RefusePermanent;
        TCMRPolynomialSetTest& test = module.AddCMRPolynomialSetTest(0, 10000, 7, 50);
        test.WithMeasureTime(500);
        auto plan = std::make_unique<TCMRSetMeasurements>();
        plan->MinReference = 0;
        plan->MaxReference = 255;
        for (std::int32_t setting = 0; setting <= 250; setting += 50)
            plan->Add(setting);
        test.SetMeasurements(std::move(plan));
        FStation->Channel(0).SetCmrOptimum(test.Index(), 140);
        FSigGen.SetACVoltage(7, 50);
        FSigGen.EnterOperateMode();

        const std::int32_t planned = test.Measurements().Count();
        for (std::int32_t step = 0; step <= planned + 1; ++step) {
            SCOPED_TRACE(step);
            ASSERT_TRUE(module.FindCurrentTest(test, step));
            module.PrepareCurrentTest();
            core::SleepMs(1500);
            EXPECT_EQ(module.PerformCurrentTest(), step == planned + 1);
        }
        EXPECT_EQ(test.PotApproximated, 140);
        ASSERT_GE(module.Writes.size(), 2);
        EXPECT_EQ(module.Writes.mid(module.Writes.size() - 2),
                  (QStringList{QStringLiteral("volatile 140"), QStringLiteral("permanent 140")}));
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("Index=0 Count=%1 Value=140").arg(test.Measurements().Count())))
            << ProcedureLogText().toStdString();
    }
}

// The counter inputs through the application's counter channels, counted from the board's burst
// of 1000 pulses and the encoder's turns (0 at its MIN channel, 360 at its MAX channel).
class MarokinCounterRoutines : public MarokinCMRRoutines {
protected:
    // Steps 0 to 2 of a two-line counter on counter channel 0.
    TCounterTest& RunCounter(proceduretests::TFakeMarokinModule& AModule)
    {
        AModule.Serial = FStation->App()->AnalogInputs().front()->DeviceSerial();
        TCounterTest& test = AModule.AddCounterTests(0, false);
        FDevices.Marokin().MeasureMode();
        for (std::int32_t step = 0; step <= 2; ++step) {
            SCOPED_TRACE(step);
            EXPECT_TRUE(FBoard.PerformCounterTest());
            if (step == 2) {
                EXPECT_TRUE(FBoard.EnableEncoderTest(true));
            }
            core::SleepMs(1000);
            EXPECT_TRUE(AModule.FindCurrentTest(test, step));
            AModule.PrepareCurrentTest();
            EXPECT_EQ(AModule.PerformCurrentTest(), step == 2);
        }
        return test;
    }
    // Marks the application's channel AName used or unused.
    void SetCounterChannelUsed(const QString& AName, bool AUsed)
    {
        daq::TChannelListHelper& channels = FDevices.Marokin().Channels();
        channels.Acquire();
        channels.Fill(FStation->App()->AnalogInputs().front()->DeviceSerial(), 6);
        const platform::daqapp::IChannelPtr channel = channels.GetChannelFromName(AName);
        ASSERT_TRUE(channel) << AName.toStdString();
        channel->SetUsed(AUsed);
        channels.Release();
    }
};

TEST_F(MarokinCounterRoutines, BothLinesAndTheEncoderPassOnTheBoardsBurst)
{
    proceduretests::TFakeMarokinModule module(FUnit.get());
    TCounterTest& test = RunCounter(module);
    EXPECT_EQ(test.CountA, 1000);
    EXPECT_TRUE(test.EncoderPass);
    EXPECT_EQ(test.TestStatus(), tsDone);
}

TEST_F(MarokinCounterRoutines, AnEncoderWithoutItsMinOrMaxChannelFails)
{
    for (const char* name : {"CNT 1/MIN", "CNT 1/MAX"}) {
        SCOPED_TRACE(name);
        SetCounterChannelUsed(QString::fromLatin1(name), false);
        proceduretests::TFakeMarokinModule module(FUnit.get());
        TCounterTest& test = RunCounter(module);
        EXPECT_FALSE(test.EncoderPass);
        EXPECT_EQ(test.TestResult(), trFail);
        SetCounterChannelUsed(QString::fromLatin1(name), true);
    }
}

} // namespace
} // namespace velmora::procedure
