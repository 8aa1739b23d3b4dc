// Test wiring of a USB device slave: a simulated measuring device opened through the driver seam,
// its bridge-chip and FPGA modules sharing the slave's command mutex the way the USB transport
// wires them, a fake EtherCAT master with simulated FPGAs, a clock that steps on every sleep, and
// byte arrays written as lists of values.
#pragma once

#include "core/runtime/Clock.h"
#include "devices/ET1100Module.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDaqConst.h"
#include "devices/KVDaqUtils.h"
#include "platform/station/usb/SimulatedFpga.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "support/SteppingClock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::devices::devicetests {

namespace station = velmora::platform::station;

using TSteppingClock = velmora::testsupport::TSteppingClock;

// The bytes AValues (0 to 255) in order, for records and packets written out in a test.
inline QByteArray Bytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

// One report as the module's handler received it.
struct TReport {
    QString Source;
    QString Msg;
};

class TReportLog {
public:
    void Attach(TKVDaqModule& AModule)
    {
        AModule.SetOnReportWarning([this](const QString& ASource, const QString& AMsg) { Add(FWarnings, ASource, AMsg); });
        AModule.SetOnReportError([this](const QString& ASource, const QString& AMsg) { Add(FErrors, ASource, AMsg); });
    }
    std::vector<TReport> Warnings()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FWarnings;
    }
    std::vector<TReport> Errors()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FErrors;
    }

private:
    void Add(std::vector<TReport>& AList, const QString& ASource, const QString& AMsg)
    {
        std::lock_guard<std::mutex> lock(FLock);
        AList.push_back({ASource, AMsg});
    }
    std::mutex FLock;
    std::vector<TReport> FWarnings;
    std::vector<TReport> FErrors;
};

// A USB slave in miniature: one handle on the device, the port mutex as the command mutex.
class TSimulatedUsbSlave {
public:
    explicit TSimulatedUsbSlave(std::int32_t ADeviceId = 4)
        : Device(std::make_shared<station::TSimulatedUsbDevice>(QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim1")))
    {
        Handle = Device->Open();
        Fx2.SetOnSendCommand([this](const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                                    std::uint32_t& AAnswerLength, std::uint32_t ATimeout) -> std::int32_t {
            std::lock_guard<IDaqMutex> lock(PortMutex);
            if (!Handle->IsOpen())
                return DaqResultNotConnected;
            return platform::usbdriver::ExchangePacket(*Handle, ACommand, ACommandLength, AAnswer, AAnswerLength,
                                                       ATimeout);
        });
        Fx2.SetOnIsConnected([this]() { return Handle->IsOpen(); });
        Fx2.SetOnIsReady([this]() { return Handle->IsOpen(); });
        for (TKVDaqModule* module : {static_cast<TKVDaqModule*>(&Fx2), static_cast<TKVDaqModule*>(&Fpga)}) {
            module->SetSyncCmd(&PortMutex);
            module->SetSyncPort(&PortMutex);
            module->SetDeviceID(ADeviceId);
            Reports.Attach(*module);
        }
        Fpga.SetFx2Module(&Fx2);
    }

    // The packets received with opcode AOpcode.
    std::vector<QByteArray> Packets(std::uint8_t AOpcode) const
    {
        std::vector<QByteArray> result;
        for (const QByteArray& p : Device->ReceivedPackets())
            if (!p.isEmpty() && static_cast<std::uint8_t>(p[0]) == AOpcode)
                result.push_back(p);
        return result;
    }

    std::shared_ptr<station::TSimulatedUsbDevice> Device;
    std::unique_ptr<platform::usbdriver::IUsbDevice> Handle;
    TDaqLocalMutex PortMutex;
    TReportLog Reports;
    TKVDadezFx2Module Fx2;
    TKVDadezFpgaModule Fpga; // declared last: its queue thread ends first
};

// The EtherCAT master's device command channel with one simulated FPGA per slave: it records the
// bytes on the wire and decodes them little-endian, as the master's command channel carries them.
class TFakeEthercatMaster : public IEthercatCommandChannel {
public:
    bool IsSlaveConnected(std::int32_t ASlaveNo) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return Connected[ASlaveNo];
    }
    std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                     std::uint8_t* AAnswer, std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        Wire.emplace_back(reinterpret_cast<const char*>(ACommand), static_cast<qsizetype>(ACommandLength));
        Timeouts.push_back(ATimeout);
        if (ACommandLength != 12 || AAnswerLength < 12)
            return DaqResultInvalidData;
        const station::TFpgaWords command = {GetUInt32LE(ACommand), GetUInt32LE(ACommand + 4), GetUInt32LE(ACommand + 8)};
        station::TFpgaWords answer{};
        if (!Slaves[ASlaveNo].Execute(command, answer))
            return DaqResultTimeout;
        for (int i = 0; i < 3; ++i)
            PutUInt32LE(AAnswer + 4 * i, answer[i]);
        AAnswerLength = 12;
        return DaqResultOk;
    }

    std::mutex FLock;
    std::map<std::int32_t, bool> Connected;
    std::map<std::int32_t, station::TSimulatedFpga> Slaves;
    std::vector<QByteArray> Wire;
    std::vector<std::uint32_t> Timeouts;
};

// Waits (real time, bounded) until ACondition holds.
inline bool WaitUntil(const std::function<bool()>& ACondition, int ATimeoutMs = 5000)
{
    for (int waited = 0; waited < ATimeoutMs; waited += 2) {
        if (ACondition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ACondition();
}

} // namespace velmora::devices::devicetests
