// The master of the module-accessor tests: one simulated slave of a given device id on adapter "sim0",
// brought to PreOp by the real bring-up with a clock the test drives, its commands through the shared
// command group, and a pump that stands in for the cyclic thread in SafeOp and Op.
#pragma once

#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace velmora::ethercat::ethercattests {

// Sync-manager types that make a slave take commands through the shared command group.
inline void GiveCommandManagers(platform::station::TSimulatedEthercatSlave& ASlave)
{
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("count"), platform::station::CoeTypeUnsigned8, QByteArray(1, 6));
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (int sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(sub), QString(), platform::station::CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
}

// The cyclic thread of the test in Op: pending commands of the shared group go to the simulated
// slaves, their replies come back in the reply slots.
class TCyclicCommandPump {
public:
    TCyclicCommandPump(TEthercatMaster& AMaster, platform::station::TSimulatedEthercatChain& AChain) : FMaster(AMaster), FChain(AChain)
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TCyclicCommandPump()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        const int n = FMaster.GetCmdSlaveCount();
        const int p = std::min(n, 51);
        std::vector<std::uint16_t> answered(static_cast<std::size_t>(n), 0);
        while (!FStop) {
            FMaster.CopyPendingCommandSlots();
            for (int s = 0; s < n && s < 51; ++s) {
                std::uint8_t* send = FMaster.IOmaps.Group(CmdGroup1) + s * CmdSlotSize;
                std::uint8_t* reply = FMaster.IOmaps.Group(CmdGroup1) + (p + s) * CmdSlotSize;
                const auto id = static_cast<std::uint16_t>(send[0] | (send[1] << 8));
                if (id == 0 || id == answered[static_cast<std::size_t>(s)])
                    continue;
                answered[static_cast<std::size_t>(s)] = id;
                QByteArray echo;
                platform::station::TSimulatedEthercatSlave& slave = FChain.Slave(s);
                if (slave.DeviceCommandDownload(QByteArray(reinterpret_cast<const char*>(send), CmdSlotSize))
                    && slave.DeviceCommandUpload(echo) && echo.size() == CmdSlotSize
                    && static_cast<std::uint16_t>(static_cast<std::uint8_t>(echo[0]) | (static_cast<std::uint8_t>(echo[1]) << 8)) == id)
                    std::memcpy(reply, echo.constData(), CmdSlotSize);
            }
            FMaster.CollectCmd();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    TEthercatMaster& FMaster;
    platform::station::TSimulatedEthercatChain& FChain;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class TEthercatMasterChainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        FMaster.reset();
        UnloadSoemLibrary();
    }
    void Bring(std::uint32_t ADeviceId = 100)
    {
        platform::station::TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(ADeviceId), [this] { return FNowNs.load(); });
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), platform::station::CoeTypeVisibleString, QByteArray("1.2.3"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), platform::station::CoeTypeVisibleString, QByteArray("3.4"));
        GiveCommandManagers(slave);
        slave.SetDeviceCommandHandler(platform::station::TSimulatedEthercatSlave::NotSupportedHandler());
        FMaster = std::make_unique<TEthercatMaster>();
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(FMaster->FConnected);
        ASSERT_EQ(FMaster->InitConnection(), 0);
        FMaster->SetClock({}, {});
        FMaster->FDetectedSlaves[0]->CmdGroup = CmdGroup1;
        FChain.ClearJournal();
    }
    platform::station::TSimulatedEthercatSlave& Sim() { return FChain.Slave(0); }
    std::size_t Commands() { return Sim().DeviceCommands().size(); }
    // The SDO transfers of the slave, the command slots of the PreOp transport left out.
    std::vector<platform::station::TSimulatedEthercatTransfer> Sdo(const char* AFunction)
    {
        std::vector<platform::station::TSimulatedEthercatTransfer> result;
        for (const auto& t : FChain.Journal(QString::fromLatin1(AFunction)))
            if (t.Address != CmdSlotObject && t.Address != CmdEchoObject)
                result.push_back(t);
        return result;
    }

    platform::station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    platform::station::TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
};

} // namespace velmora::ethercat::ethercattests
