// The assembled station for the DAQ-application module's routines: the simulated DAQ application
// started through the standard instrument set's wrapper, the calibrator and the second-generation
// test board on pseudo-terminals, a 34401A multimeter on a pseudo-terminal, all behind the real
// drivers, with the shipped accuracy rows and a compressed clock (sleeps advance it at once).
// A module of the scripted unit with one analog channel on board channel 0 runs the routines.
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

#include <memory>

namespace velmora::procedure::proceduretests {

class MarokinRoutineStation : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        ASSERT_TRUE(FDir.isValid());
        const QDir shipped(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties"));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties")));
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name),
                                    FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + name));

        platform::station::TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        options.TimeSource = [] { return core::NowMs(); };
        options.Layout.SampleRate = 10000;
        options.CalibratorSettlingMs = 20;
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

    daq::TMarokin& Marokin() { return FDevices.Marokin(); }
    instruments::TDuvEziTestBoard& Board() { return *FDevices.TestBoard(); }
    platform::station::TStationChannel& StationChannel() { return FStation->Channel(0); }

    core::TScopedClock FClock{std::make_shared<instruments::drivertests::TCompressedClock>()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<platform::station::TStation> FStation;
    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<TMarokinFakeUnit> FUnit = MakeMarokinFakeUnit();
    TFakeMarokinModule FModule{FUnit.get()};
};

} // namespace velmora::procedure::proceduretests
