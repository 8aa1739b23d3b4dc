// The simulated EtherCAT chain of the EtherCAT targets: one slave of the maker on adapter "sim0"
// whose information EEPROM words and CoE entries come from the fuzzer's bytes, brought up by the
// real master on a clock that advances by the master's own waits (no real sleeping).
//
// The records after the target's own bytes, each led by a kind byte (kind % 3):
//   0  SII word: address (2 bytes, % 1024), word (2 bytes)
//   1  CoE entry: object (a byte: below 0x80 one of the objects the master and the coefficient
//      sets read, else 2 more bytes give any index), sub-index, data type (1 byte from a small
//      table), value (a piece: length byte, then the bytes)
//   2  CoE entry that never answers: object and sub-index as above
#pragma once

#include "FuzzSupport.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/soem.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"

#include <atomic>
#include <memory>
#include <set>

namespace velmora::fuzz {

class TEthercatFuzzChain {
public:
    explicit TEthercatFuzzChain(std::uint32_t ADeviceId)
    {
        platform::station::TSimulatedSlaveIdentity id;
        id.VendorId = ethercat::MarokinVendorIds[0];
        id.DeviceId = ADeviceId;
        id.Revision = 0x00010002;
        id.SerialNumber = 1000 + ADeviceId;
        id.Name = QStringLiteral("Device%1").arg(ADeviceId);
        FSlave = &FChain.AddSlave(id, [this] { return FNowNs.load(); });
        FSlave->SetEntryValue(0x100A, 0, QStringLiteral("fw"), platform::station::CoeTypeVisibleString, QByteArray("1.2.3"));
        FSlave->SetEntryValue(0x1009, 0, QStringLiteral("hw"), platform::station::CoeTypeVisibleString, QByteArray("3.4"));
        // Sync-manager types that give the slave the shared command group.
        FSlave->SetEntryValue(0x1C00, 0, QStringLiteral("count"), platform::station::CoeTypeUnsigned8, QByteArray(1, 6));
        const char types[6] = {1, 2, 3, 4, 3, 4};
        for (int sub = 1; sub <= 6; ++sub)
            FSlave->SetEntryValue(0x1C00, static_cast<std::uint8_t>(sub), QString(), platform::station::CoeTypeUnsigned8,
                                  QByteArray(1, types[sub - 1]));
        FSlave->SetDeviceCommandHandler(platform::station::TSimulatedEthercatSlave::NotSupportedHandler());
    }
    ~TEthercatFuzzChain()
    {
        FMaster.reset();
        ethercat::UnloadSoemLibrary();
    }

    platform::station::TSimulatedEthercatSlave& Slave() { return *FSlave; }
    // The SII word addresses the records wrote.
    const std::set<std::uint16_t>& SiiWritten() const { return FSiiWritten; }

    // Applies every record left in AInput.
    void ApplyRecords(TFuzzInput& AInput)
    {
        while (!AInput.Empty()) {
            const std::uint8_t kind = AInput.Byte() % 3;
            if (kind == 0) {
                const auto address = static_cast<std::uint16_t>(AInput.Raw<std::uint16_t>() % platform::station::SiiWordCount);
                FSlave->SetSiiWord(address, AInput.Raw<std::uint16_t>());
                FSiiWritten.insert(address);
                continue;
            }
            const std::uint16_t index = Object(AInput);
            const std::uint8_t sub = AInput.Byte();
            if (kind == 2) {
                FSlave->SetEntryUnanswered(index, sub);
                continue;
            }
            static const std::uint16_t types[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                                  0x0008, 0x0009, 0x0011, 0x0015, 0x001B, 0x000A};
            const std::uint16_t type = types[AInput.Byte() % (sizeof(types) / sizeof(types[0]))];
            FSlave->SetEntryValue(index, sub, QStringLiteral("fuzz"), type, AInput.Piece());
        }
    }

    // The master connected to the chain and brought up; the code of InitConnection, or -1 when
    // the library or the adapter failed (the caller's oracle then has nothing to say).
    int BringUp()
    {
        if (!ethercat::InitSoemLibrary(QString()))
            return -1;
        FMaster = std::make_unique<ethercat::TEthercatMaster>();
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        if (!FMaster->FConnected)
            return -1;
        const int result = FMaster->InitConnection();
        FMaster->SetClock({}, {});
        return result;
    }
    ethercat::TEthercatMaster& Master() { return *FMaster; }
    // Makes every wait of the master take no time (the reads of a coefficient set after the bring-up).
    void KeepClock()
    {
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
    }

private:
    static std::uint16_t Object(TFuzzInput& AInput)
    {
        // The objects of the identity, the sync managers and PDO assignments, the module's
        // device words, dates and the first channels' coefficients.
        static const std::uint16_t known[] = {0x1000, 0x1008, 0x1009, 0x100A, 0x1018, 0x1C00, 0x1C12, 0x1C13, 0x1600, 0x1601,
                                              0x1A00, 0x1A01, 0x1A02, 0x1A03, 0x2000, 0x2001, 0x2002, 0x6000, 0x7000, 0x8000,
                                              0x8001, 0x8010, 0x8020, 0x8030, 0x8040, 0x8041, 0x8042, 0x8043, 0x8044, 0x8045,
                                              0x8046, 0x8047, 0xF000, 0xF008, 0xF010, 0xF030, 0xF050, 0xF100};
        const std::uint8_t choice = AInput.Byte();
        if (choice < 0x80)
            return known[choice % (sizeof(known) / sizeof(known[0]))];
        return AInput.Raw<std::uint16_t>();
    }

    std::atomic<std::int64_t> FNowNs{0};
    platform::station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    platform::station::TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    platform::station::TSimulatedEthercatSlave* FSlave = nullptr;
    std::set<std::uint16_t> FSiiWritten;
    std::unique_ptr<ethercat::TEthercatMaster> FMaster;
};

} // namespace velmora::fuzz
