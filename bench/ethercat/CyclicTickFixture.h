// A master with 16 rack modules of 8 channels (device 231) in one group and a stand-in library
// that answers every frame asked for with a new message of every module: two in the first pass,
// then the 28 the modules report they still hold, 30 frames a tick as at 1 kHz and 30 ms. The
// bare copy moves the same payload bytes (8 channels x 4 bytes a module and frame) into plain rings.
#pragma once

#include "ethercat/KVDaqECATMasterModule.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::ethercat::bench {

constexpr int TickModules = 16;
constexpr int TickChannels = 8;
constexpr int TickFramesPerTick = 30;
constexpr int TickGroup = 1;
constexpr int TickOutputBytes = 8 * TickModules;
constexpr int TickModuleInputBytes = 12 + 4 * TickChannels;
constexpr int TickRingBytes = 1000 * 4 * TickChannels * 20;

// The stand-in library's state: the frames still to hand out and each module's running index.
struct TTickLibrary {
    int Pending = 0;
    int InPass = 0;
    std::array<std::uint32_t, TickModules> Next{};
    std::array<std::uint8_t, IOMapGroupBytes> Frame{};
};

inline TTickLibrary*& TickLibrary()
{
    static TTickLibrary* library = nullptr;
    return library;
}

inline std::int32_t TickSend(platform::soem::TECX_Context*, platform::soem::TEC_MarokinMsgInfo* AInfo, platform::soem::TEC_MarokinMsgOutputInfo*,
                             std::uint32_t* ACapacity)
{
    TickLibrary()->Pending = static_cast<int>(AInfo->NumOfSamples[TickGroup]);
    TickLibrary()->InPass = 0;
    if (ACapacity != nullptr)
        *ACapacity = 2000;
    return TickModules;
}

inline std::int32_t TickSendSingle(platform::soem::TECX_Context*, platform::soem::TEC_MarokinMsgInfo*, platform::soem::TEC_MarokinMsgOutputInfo*)
{
    return TickModules;
}

inline std::int32_t TickReceive(platform::soem::TECX_Context*, void* ABuffer, platform::soem::TEC_PdoPacketDesc* ADesc)
{
    TTickLibrary& library = *TickLibrary();
    if (library.Pending <= 0)
        return 0;
    --library.Pending;
    ++library.InPass;
    std::uint8_t* frame = library.Frame.data();
    for (int m = 0; m < TickModules; ++m) {
        std::uint8_t* in = frame + TickOutputBytes + m * TickModuleInputBytes;
        const std::uint32_t index = library.Next[static_cast<std::size_t>(m)]++;
        in[0] = static_cast<std::uint8_t>((index & 1) == 0 ? 4 : 0); // the toggle the master expects first is 1
        in[2] = 0;                                                    // 2^0 samples
        const std::uint32_t held = library.Pending + 1 + (library.InPass == 2 && library.Pending == 0 ? TickFramesPerTick - 2 : 0);
        std::memcpy(in + 4, &held, 4);
        std::memcpy(in + 8, &index, 4);
        for (int c = 0; c < TickChannels; ++c) {
            const std::uint32_t value = (index * 7 + static_cast<std::uint32_t>(c)) & 0xFFFFFF;
            std::memcpy(in + 12 + 4 * c, &value, 3);
        }
    }
    std::memcpy(ABuffer, frame, IOMapGroupBytes);
    *ADesc = platform::soem::TEC_PdoPacketDesc{};
    ADesc->Group = TickGroup;
    ADesc->NumOfSamples = 1;
    ADesc->SlavesAnswered = TickModules;
    ADesc->Length = static_cast<std::uint16_t>(TickOutputBytes + TickModules * TickModuleInputBytes);
    return 1;
}

inline std::int32_t TickCheckError(platform::soem::TECX_Context*, std::uint32_t* ACode)
{
    *ACode = 0;
    return 0;
}

// The master of the tick, its library functions installed while it lives.
class TTickMaster {
public:
    TTickMaster()
    {
        TickLibrary() = &FLibrary;
        soem_send_processdata = &TickSend;
        soem_send_processdata_single = &TickSendSingle;
        soem_recv_pdo_packet = &TickReceive;
        soem_check_error = &TickCheckError;
        Master.FTimeSync = std::make_unique<std::mutex>();
        Master.FMsgInfo.TimeRegInfo.Group = NoTimeRegulationGroup;
        Master.FMaxAllowedSamples.fill(100);
        Master.FUsedGroups[TickGroup] = true;
        Master.ec_group[TickGroup].Obytes = TickOutputBytes;
        for (int m = 0; m < TickModules; ++m) {
            auto slave = std::make_unique<TSlave>();
            slave->SlaveId = 231;
            slave->Group = TickGroup;
            slave->Index = m;
            slave->FExpectedToggle = 1;
            const int in = TickOutputBytes + m * TickModuleInputBytes;
            slave->FControlPDOOffset.RToggle = in;
            slave->FControlPDOOffset.SampleCount = in + 2;
            slave->FControlPDOOffset.BufCount = in + 4;
            slave->FControlPDOOffset.ReadPacketNumber = in + 8;
            auto manager = std::make_unique<TSyncManager>();
            manager->IO = 4;
            auto assign = std::make_unique<TPDOAssign>();
            assign->Active = true;
            for (int c = 0; c < TickChannels; ++c) {
                auto pdo = std::make_unique<TPDO>();
                pdo->Active = true;
                pdo->BitLength = 32;
                pdo->AbsoluteByteOffset = in + 12 + 4 * c;
                pdo->ParentAssign = assign.get();
                slave->FChPDODataList.push_back(pdo.get());
                assign->FPDOList.push_back(std::move(pdo));
            }
            manager->FPDOAssignList.push_back(std::move(assign));
            slave->FSyncManagerList.push_back(std::move(manager));
            TSoemBuffer& ring = *slave->DataBuffer;
            ring.DataSize = 4;
            ring.SliceSize = 4 * TickChannels;
            ring.SampleRate = 1000;
            ring.ReserveMem(TickRingBytes);
            ring.Reset();
            Master.FDetectedSlaves.push_back(std::move(slave));
        }
        Master.StartLoopTime = PerformanceCounterNs();
    }
    ~TTickMaster()
    {
        soem_send_processdata = nullptr;
        soem_send_processdata_single = nullptr;
        soem_recv_pdo_packet = nullptr;
        soem_check_error = nullptr;
        TickLibrary() = nullptr;
    }
    // One tick as the timer thread runs it; the reader then takes everything.
    void Tick()
    {
        Master.SoemTimerFunc(nullptr, false);
        for (const auto& slave : Master.FDetectedSlaves)
            slave->DataBuffer->ReadPos.store(slave->DataBuffer->WriteCheckedPos.load());
    }
    // The samples the rings took so far.
    std::int64_t Samples() const
    {
        std::int64_t total = 0;
        for (const auto& slave : Master.FDetectedSlaves)
            total += slave->DataBuffer->FTotalSamples.load();
        return total;
    }

    TTickLibrary FLibrary;
    TEthercatMaster Master;
};

// The same payload bytes copied straight into plain rings, frame by frame.
class TBareCopy {
public:
    TBareCopy() : FRings(TickModules, std::vector<std::uint8_t>(TickRingBytes)) {}
    void Tick(const std::uint8_t* AFrame)
    {
        for (int f = 0; f < TickFramesPerTick; ++f) {
            for (int m = 0; m < TickModules; ++m) {
                const std::uint8_t* in = AFrame + TickOutputBytes + m * TickModuleInputBytes + 12;
                std::uint8_t* ring = FRings[static_cast<std::size_t>(m)].data();
                for (int c = 0; c < TickChannels; ++c) {
                    ring[FPosition + 4 * c] = 0;
                    std::memcpy(ring + FPosition + 4 * c + 1, in + 4 * c, 3);
                }
            }
            FPosition = (FPosition + 4 * TickChannels) % (TickRingBytes - 4 * TickChannels);
        }
    }
    std::vector<std::vector<std::uint8_t>> FRings;
    int FPosition = 0;
};

} // namespace velmora::ethercat::bench
