// The output frames of a cycle: queued CAN messages of the CAN-output modules packed into their
// output group's 80 frames, and the analog-output values spread over frames that carry a toggle,
// a running packet number and their value count.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora::ethercat {

namespace {

constexpr int EcopCanFrameBytes = 296;

bool EcopPut(std::uint8_t* AFrame, int AOffset, const void* AData, int ASize)
{
    if (AOffset < 0 || AOffset + ASize > IOMapGroupBytes)
        return false;
    std::memcpy(AFrame + AOffset, AData, static_cast<std::size_t>(ASize));
    return true;
}

} // namespace

int TEthercatMaster::OutputGroupIndex(int AGroup) const
{
    const auto it = std::find(FIOMapOutputGroups.begin(), FIOMapOutputGroups.end(), AGroup);
    return it == FIOMapOutputGroups.end() ? -1 : static_cast<int>(it - FIOMapOutputGroups.begin());
}

void TEthercatMaster::PrepareCANOutputBuffers()
{
    for (const auto& slave : FDetectedSlaves) {
        const int o = slave->SlaveId == 236 ? OutputGroupIndex(slave->Group) : -1;
        if (o >= 0)
            FIOMapOutputBuffers[static_cast<std::size_t>(o)].fill(0);
    }
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        if (slave.SlaveId != 236 || !slave.DataOutputBuffer)
            continue;
        const int o = OutputGroupIndex(slave.Group);
        const int m = slave.FChPDOTxDataList.empty() ? -1 : slave.FChPDOTxDataList.front()->AbsoluteByteOffset;
        if (o < 0 || m <= 0)
            continue;
        TSoemOutputBuffer& queue = *slave.DataOutputBuffer;
        std::uint8_t* frames = FIOMapOutputBuffers[static_cast<std::size_t>(o)].data();
        int frame = 0;
        int position = 0;
        for (int n = queue.Count(); n > 0; --n) {
            const int size = queue.Peek();
            if (size <= 0 || m + size > IOMapGroupBytes) {
                // A message no frame can carry is taken off the queue unsent.
                queue.Dequeue();
                if (size > 0) {
                    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(size));
                    queue.ReadSlice(scratch.data(), size);
                }
                continue;
            }
            if (position + size > EcopCanFrameBytes) {
                position = 0;
                ++frame;
            }
            if (frame >= OutputBufferSamples) {
                // The message stays queued for the next cycle, and so does every later one.
                core::EventLogDebug(core::eg_ECAT, QStringLiteral("TEthercatMaster.PrepareCANOutputBuffers"),
                                    QStringLiteral("ECAT bandwith limit... >80 messages"));
                return;
            }
            queue.Dequeue();
            queue.ReadSlice(frames + frame * IOMapGroupBytes + m + position, size);
            position += size;
            FMsgInfo.ActiveGroups[FIOMapOutputGroups[static_cast<std::size_t>(o)]] = 1;
            FOutputCurrentSample[static_cast<std::size_t>(o)] = 0;
            FOutputNumOfSamples[static_cast<std::size_t>(o)] = static_cast<std::uint32_t>(frame + 1);
        }
    }
}

void TEthercatMaster::PrepareAOOutputBuffers()
{
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        if ((slave.SlaveId != 153 && slave.SlaveId != 247) || !slave.DataOutputBuffer)
            continue;
        TSoemOutputBuffer& queue = *slave.DataOutputBuffer;
        const int g = GetOutputSampleSize(slave);
        if (g <= 0) {
            // No frame layout for this device: its values wait in the buffer.
            if (std::find(FAOSkippedSlaves.begin(), FAOSkippedSlaves.end(), slave.Index) == FAOSkippedSlaves.end()) {
                FAOSkippedSlaves.push_back(slave.Index);
                core::EventLogInfo(core::eg_ECAT, QStringLiteral("TEthercatMaster.PrepareAOOutputBuffers"),
                                   QStringLiteral("Slave: %1 SlaveId: %2 has no output frame layout, its outputs are not sent.")
                                       .arg(slave.Index)
                                       .arg(slave.SlaveId));
            }
            continue;
        }
        const int a = queue.SliceSize > 0 ? static_cast<int>(std::lround(static_cast<double>(queue.GetReadAvail()) / queue.SliceSize)) : 0;
        const int group = std::clamp(slave.Group, 0, IOMapGroups - 1);
        const int h = std::clamp(FMaxAllowedSamples[static_cast<std::size_t>(group)], 0, OutputBufferSamples);
        const int s = a == 0 ? 0 : std::min(a / g, h);
        const int v = std::min(a, s * g);
        const int o = OutputGroupIndex(slave.Group);
        const int base = slave.FChPDODataList.empty() ? -1 : slave.FChPDODataList.front()->AbsoluteByteOffset;
        if (o < 0 || base <= 0)
            continue;
        FOutputNumOfSamples[static_cast<std::size_t>(o)] = static_cast<std::uint32_t>(s);
        std::uint8_t* frames = FIOMapOutputBuffers[static_cast<std::size_t>(o)].data();
        const TControlPDOOffset& offsets = slave.FControlPDOOffset;
        for (int c = 0; c < v; ++c) {
            std::uint8_t* frame = frames + (c / g) * IOMapGroupBytes;
            if (c % g == 0) {
                const auto length = static_cast<std::uint8_t>(std::min(v - c, g));
                slave.OutputBufferToggle = InvertToggle(slave.OutputBufferToggle);
                EcopPut(frame, offsets.OutputWritePacketLength, &length, 1);
                EcopPut(frame, offsets.OutputWriteToggle, &slave.OutputBufferToggle, 1);
                EcopPut(frame, offsets.OutputWritePacketNumber, &slave.OutputBufferWriteIdx, 4);
                slave.OutputBufferWriteIdx += length;
            }
            const int offset = base + (c % g) * 4;
            if (offset + queue.SliceSize <= IOMapGroupBytes)
                queue.ReadSlice(frame + offset);
            else
                queue.IncrementSlicePos(1);
        }
    }
}

} // namespace velmora::ethercat
