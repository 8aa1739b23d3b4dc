// Test wiring of an amplifier bus: a simulated USB device whose FPGA carries the simulated
// amplifier bus, the device's FPGA module, and the bus under test on it with its reports
// recorded; a clock that steps on every sleep; helpers for frames and queued work.
#pragma once

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "devices/SimulatedUsbSlave.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::amplifiers::ampltests {

namespace station = velmora::platform::station;
using devices::devicetests::TSimulatedUsbSlave;
using devices::devicetests::TSteppingClock;
using devices::devicetests::WaitUntil;

// The bytes AValues (0 to 255) in order.
inline QByteArray AmplBytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

inline station::TSimAmplFrame Frame(std::uint8_t ACmd, std::initializer_list<int> AData = {})
{
    return station::TSimAmplFrame{ACmd, AmplBytes(AData)};
}

struct TAmplReport {
    QString Source;
    QString Msg;
    bool Warning = false;
};

class TAmplBusStation {
public:
    explicit TAmplBusStation(std::int32_t ADeviceId = 4) : Slave(ADeviceId)
    {
        Slave.Fx2.SetI2CInterrupt(0x3F);
        Bus.SetFPGA(&Slave.Fpga);
        Bus.SetDeviceID(ADeviceId);
        Bus.SetSyncCmd(&Slave.PortMutex);
        Bus.SetSyncPort(&Slave.PortMutex);
        Bus.SetOnReportDeveloper([this](const QString& ASource, const QString& AMsg) { Add(ASource, AMsg, false); });
        Bus.SetOnReportWarning([this](const QString& ASource, const QString& AMsg) { Add(ASource, AMsg, true); });
        // The slots are already powered: the bus's power-up has nothing to switch on.
        Slave.Fpga.SendFPGACmd(21, 0xFF, devices::FpgaUnusedParam);
    }

    station::TSimulatedAmplBus& Sim() { return Slave.Device->Fpga().AmplBus(); }
    station::TSimulatedFpga& Fpga() { return Slave.Device->Fpga(); }
    void Plug(std::int32_t ASlot, std::uint8_t AType, std::uint16_t AFWVersion = 0x0100)
    {
        station::TSimAmplModule module;
        module.ModuleType = AType;
        module.FWVersion = AFWVersion;
        module.Serial = 0x1000u + static_cast<std::uint32_t>(ASlot);
        Sim().Plug(ASlot, module);
    }
    // Builds the bus and forgets the frames and reports of the build.
    void Init()
    {
        Bus.InitConnection();
        Sim().ClearFrames();
        ClearReports();
        Clock->ClearSleeps();
    }
    // The entry's working record equals what the module holds.
    static void InLine(TKVAmplStatus& AEntry) { *AEntry.AmplStrucOnModulePtr() = *AEntry.AmplStrucPtr(); }

    std::vector<TAmplReport> Reports()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FReports;
    }
    std::vector<QString> Messages(const QString& ASource)
    {
        std::vector<QString> result;
        for (const TAmplReport& r : Reports())
            if (r.Source == ASource)
                result.push_back(r.Msg);
        return result;
    }
    void ClearReports()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReports.clear();
    }

    std::shared_ptr<TSteppingClock> Clock = std::make_shared<TSteppingClock>();
    core::TScopedClock Scoped{Clock};
    TSimulatedUsbSlave Slave;
    TKVAmplModule Bus; // after the slave: its queue thread ends first

private:
    void Add(const QString& ASource, const QString& AMsg, bool AWarning)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReports.push_back({ASource, AMsg, AWarning});
    }
    std::mutex FLock;
    std::vector<TAmplReport> FReports;
};

} // namespace velmora::amplifiers::ampltests
