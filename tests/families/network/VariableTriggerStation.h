// The default station's network device with its 24 counter inputs of variable trigger levels,
// behind the real drivers: calibrator and board on pseudo-terminals, the 34410A on its loopback
// port, the DAQ application started through the instrument set, the unit connected over SSH. The
// station's time is a virtual clock: sleeps and each multimeter reading advance it, so a 0.01 Hz
// sine costs no wall time.
#pragma once

#include "OrbenVovStation.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/transports/ExternalDeviceInterface.h"
#include "platform/station/network/StationVariableCounters.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::families::network::networktests {

// Moves by each sleep at once (and sleeps a little for real, so that answers on the
// pseudo-terminals arrive before the drivers' deadlines); the station spends time on it too.
class TVirtualStationClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        FNow += step;
        std::this_thread::sleep_for(std::chrono::microseconds(step < 5 ? step * 200 : 1000));
    }
    void Spend(std::int64_t AMilliseconds) { FNow += AMilliseconds; }

private:
    std::atomic<std::int64_t> FNow{100000};
};

class VariableTriggerStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        core::SetLogging(FLogging.get());
        ASSERT_TRUE(FDir.isValid());
        velmora::network::SetSshKnownHostsFileName(FDir.filePath(QStringLiteral("known_hosts")));
        const QDir shipped(
            QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties")));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties")));
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name),
                                    FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + name));

        platform::station::TDefaultStationOptions options;
        options.InstallFolder = FDir.filePath(QStringLiteral("Marokin"));
        options.DeviceCount = 0;
        options.EthercatRack = false;
        options.TimeSource = [clock = FClock] { return clock->NowMs(); };
        options.SpendStationTime = [clock = FClock](std::int64_t AMs) { clock->Spend(AMs); };
        options.NetworkDevicePassword = StationUnitPassword;
        options.NetworkVariableCounters = true;
        // The device's modules keep the neutral records of their classes, as on the program's station.
        options.NetworkModuleRecord = [](int AModuleType) { return FreshRecord(AModuleType); };
        FStation = std::make_unique<platform::station::TDefaultStation>(options);
        ASSERT_TRUE(FStation->Start());
        ASSERT_NE(FStation->NetworkVariableCounters(), nullptr);

        FUnit = devices::TUnitUnderTest::Create<velmora::network::TKVRTUnitUnderTest>();
        FUnit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
        FUnit->RTLinux().SetTempFolder(FDir.path());
        FUnit->SetIPAddress(QStringLiteral("192.168.10.1"));
        ASSERT_TRUE(FUnit->Connect());

        platform::station::TStation& station = FStation->Station();
        FOptions.SetSimulationEnabled(false);
        FDevices.SigGenProps().SetComPort(station.CalibratorPort());
        FDevices.MultimeterProps().SetMultimeterType(instruments::mtAgilent34410A);
        FDevices.MultimeterProps().SetIPAddress(station.MultimeterAddress());
        FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        FDevices.DuvEziProps().SetComPort(station.TestBoardPort());
        FDevices.SetMarokinDefaultPath(false);
        FDevices.SetMarokinRelativePath(false);
        FDevices.SetMarokinFilename(station.MarokinExecutable());
        FDevices.ApplySettings();
        // The station's multimeter listens on a free loopback port.
        ASSERT_NE(FDevices.Multimeter(), nullptr);
        FDevices.Multimeter()->DeviceInterface()->SetPort(station.MultimeterTcpPort());
        ASSERT_TRUE(FDevices.Multimeter()->Connect());
        instruments::SetStandardExternalDevices(&FDevices);
        ASSERT_TRUE(FDevices.SigGen()->IsConnected());
        ASSERT_NE(FDevices.TestBoard(), nullptr);
        ASSERT_TRUE(FDevices.TestBoard()->Connect());
        ASSERT_TRUE(FDevices.Marokin().CheckMarokinSysFolder());
        FDevices.Marokin().SetVariableCntCalibrationMode(true);
        ASSERT_TRUE(FDevices.Marokin().StartMarokin());
    }
    void TearDown() override
    {
        if (FDevices.Marokin().MarokinApp())
            FDevices.Marokin().StopMarokin();
        daq::SetMarokinAppReference(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        FUnit.reset();
        FStation.reset();
        velmora::network::SetSshKnownHostsFileName(QString());
        core::SetLogging(nullptr);
        core::SetCalOptions(nullptr);
    }

    platform::station::network::TStationVariableCounters& Counters() { return *FStation->NetworkVariableCounters(); }
    platform::station::network::TStationNetworkDevice& Device() { return FStation->NetworkDevice()->Device(); }
    int Register(int AInput, const char* AKey) const
    {
        return FStation->NetworkDevice()->Device().ToolValue(QString::number(AInput), QLatin1String(AKey)).toInt();
    }

    std::shared_ptr<TVirtualStationClock> FClock = std::make_shared<TVirtualStationClock>();
    core::TScopedClock FScopedClock{FClock};
    core::TCalOptions FOptions;
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<platform::station::TDefaultStation> FStation;
    std::unique_ptr<velmora::network::TKVRTUnitUnderTest> FUnit;
    instruments::TStandardExternalDevices FDevices;
};

} // namespace velmora::families::network::networktests
