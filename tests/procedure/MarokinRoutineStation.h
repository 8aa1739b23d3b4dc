// The assembled station for the DAQ-application module's routines: the simulated DAQ application
// started through the standard instrument set's wrapper, the calibrator and the second-generation
// test board on pseudo-terminals, a 34401A multimeter on a pseudo-terminal, all behind the real
// drivers, with the shipped accuracy rows. A module of the scripted unit with one analog channel on
// board channel 0 runs the routines. Two forms: a compressed clock whose sleeps advance at once
// (MarokinRoutineStation, 10 kS/s), and a clock that also sleeps up to 15 ms for real so that every
// multimeter answer arrives before the driver's deadline (MarokinBenchStation, 1 kS/s).
#pragma once

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "platform/station/Station.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velmora::procedure::proceduretests {

// Moves its time by each sleep at once and sleeps up to 15 ms for real, so that an instrument's
// answer arrives before the driver's deadline runs out.
class TMarokinBenchClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        testsupport::LetTheStationCatchUp();
        FNow += step;
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }

private:
    std::atomic<std::int64_t> FNow{1000};
};

template <class AClock, std::int32_t ASampleRate>
class TMarokinRoutineStation : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        ASSERT_TRUE(FDir.isValid());
        const QDir shipped(
            QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties")));
        ASSERT_FALSE(shipped.entryList(QDir::Files).isEmpty()) << shipped.path().toStdString();
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties")));
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name),
                                    FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + name));

        platform::station::TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        options.TimeSource = [] { return core::NowMs(); };
        options.Layout.SampleRate = ASampleRate;
        options.CalibratorSettlingMs = 20;
        options.CalibratorModel = FCalibratorModel;
        options.MultimeterModel = platform::station::smm34401A;
        FStation = std::make_unique<platform::station::TStation>(options);
        ASSERT_TRUE(FStation->Start());

        FOptions.SetSimulationEnabled(false);
        FDevices.SigGenProps().SetComPort(FStation->CalibratorPort());
        FDevices.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        FDevices.MultimeterProps().SetComPort(FStation->MultimeterPort());
        FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        FDevices.DuvEziProps().SetComPort(FStation->TestBoardPort());
        FDevices.SetMarokinDefaultPath(false);
        FDevices.SetMarokinRelativePath(false);
        FDevices.SetMarokinFilename(FStation->MarokinExecutable());
        FDevices.ApplySettings();
        instruments::SetStandardExternalDevices(&FDevices);
        ASSERT_TRUE(FDevices.SigGen()->IsConnected());
        FDevices.SigGen()->Initialize();
        ASSERT_NE(FDevices.TestBoard(), nullptr);
        ASSERT_TRUE(FDevices.TestBoard()->Connect());
        ASSERT_TRUE(FDevices.Marokin().CheckMarokinSysFolder());
        ASSERT_TRUE(FDevices.Marokin().StartMarokin());
    }
    void TearDown() override
    {
        if (FDevices.Marokin().MarokinApp())
            FDevices.Marokin().StopMarokin();
        daq::SetMarokinAppReference(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        FStation.reset();
        core::SetLogging(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // Adds ATest on channel 0 in group AGroup.
    template <class T>
    T& AddChannelTest(std::unique_ptr<T> ATest, TTestGroupType AGroup)
    {
        ATest->SetTestGroupType(AGroup);
        ATest->SetModuleChIndex(0);
        return FModule.AddTest(std::move(ATest));
    }
    // Makes ATest the current test of step AStep.
    void Select(TSingleTest& ATest, std::int32_t AStep) { ASSERT_TRUE(FModule.FindCurrentTest(ATest, AStep)); }

    // The engine's steps for ATest until its perform routine answers true (at most AMaxSteps);
    // the number of steps taken.
    int RunSteps(TSingleTest& ATest, int AMaxSteps = 4) { return RunSteps(FModule, ATest, AMaxSteps); }
    int RunSteps(TMarokinTestModule& AModule, TSingleTest& ATest, int AMaxSteps = 4)
    {
        for (int step = 0; step < AMaxSteps; ++step) {
            if (!AModule.FindCurrentTest(ATest, step))
                return -1;
            AModule.PrepareCurrentTest();
            if (FAfterPrepare)
                FAfterPrepare();
            const bool done = AModule.PerformCurrentTest();
            AModule.FinishCurrentTest();
            if (done)
                return step + 1;
        }
        return AMaxSteps + 1;
    }

    daq::TMarokin& Marokin() { return FDevices.Marokin(); }
    instruments::TDuvEziTestBoard& Board() { return *FDevices.TestBoard(); }
    platform::station::TStationChannel& StationChannel() { return FStation->Channel(0); }
    platform::station::TStationChannel& Input() { return FStation->Channel(0); }

    // What the device family does between the module's prepare and perform routines.
    std::function<void()> FAfterPrepare;
    // The station's calibrator; a derived fixture may choose another before SetUp.
    QString FCalibratorModel = QStringLiteral("5520A");
    core::TScopedClock FClock{std::make_shared<AClock>()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<platform::station::TStation> FStation;
    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<TMarokinFakeUnit> FUnit = MakeMarokinFakeUnit();
    TFakeMarokinModule FModule{FUnit.get()};
};

using MarokinRoutineStation = TMarokinRoutineStation<instruments::drivertests::TCompressedClock, 10000>;
using MarokinBenchStation = TMarokinRoutineStation<TMarokinBenchClock, 1000>;

} // namespace velmora::procedure::proceduretests
