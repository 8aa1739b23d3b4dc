// The cyclic thread's side of the received process data: which messages of a group's image are
// new and how many samples they carry, lost and repeated messages, the collection of the samples
// and status values into the slaves' rings, the start and sample times, the junction's time
// measurement, the GPS records and the forced drops of the retransmission test.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace velmora::ethercat {

namespace {

bool EccyIdIn(int AId, std::initializer_list<int> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }
bool EccyInRange(int AId, int ALow, int AHigh) { return AId >= ALow && AId <= AHigh; }

// True when ASize bytes from AOffset lie inside a group image.
bool EccyFits(int AOffset, int ASize) { return AOffset >= 0 && ASize >= 0 && AOffset + ASize <= IOMapGroupBytes; }

// On failure AValue is left untouched, so callers preset the value they want for a missing entry.
// Negative offsets mark entries a device does not have and fail here, which is why many callers
// pass offsets unchecked.
template <typename T>
bool EccyRead(const std::uint8_t* AImage, int AOffset, T& AValue)
{
    if (!EccyFits(AOffset, static_cast<int>(sizeof(T))))
        return false;
    std::memcpy(&AValue, AImage + AOffset, sizeof(T));
    return true;
}

// These ids are skipped by the sample loop of CollectData and handled in its own pass for time
// devices.
bool EccyIsTimeDevice(int AId) { return EccyIdIn(AId, {103, 245, 250}); }

bool EccyHasActive(const TPDOList& AList)
{
    return std::any_of(AList.begin(), AList.end(), [](const TPDO* APdo) { return APdo->Active; });
}

// Drops the part below a second, so that start times fall on full seconds: 5300000000 gives
// 5000000000.
std::int64_t EccyWholeSecond(std::int64_t ANs) { return ANs - ANs % 1000000000; }

// Samples per message of the collection, by device id.
int EccyCollectedSamples(int AId, int ACount)
{
    // For these ids the count field holds an exponent: 3 means 8 samples, 0 means one.
    if (EccyIdIn(AId, {110, 152, 157, 158, 161, 166, 169, 226, 227, 229, 231, 234, 240, 241}))
        return static_cast<int>(std::lround(std::pow(2.0, ACount)));
    // Here the field is the number of samples itself, so 0 collects nothing.
    if (EccyIdIn(AId, {101, 102, 104, 105, 107, 108, 109, 112, 113, 154, 155, 156, 159, 162, 165, 167, 168, 230, 232, 233, 235,
                       236, 239, 242, 243, 244, 246, 248, 249, 251, 252})
        || EccyInRange(AId, 170, 175))
        return ACount;
    return 1;
}

// The value of sample AK of a channel entry at AOffset into AValue (at most 828 bytes); its size,
// 0 when it lies outside the image.
int EccyChannelValue(int AId, const std::uint8_t* AImage, int AOffset, int AK, const TSlave& ASlave, std::uint8_t* AValue)
{
    auto copy = [&](int AAt, int ASize) {
        if (!EccyFits(AAt, ASize))
            return 0;
        std::memcpy(AValue, AImage + AAt, static_cast<std::size_t>(ASize));
        return ASize;
    };
    // These devices send 3-byte samples. They are placed in the upper three bytes of a 4-byte
    // integer, with the low byte 0, which puts the sign bit at the top and scales the value by
    // 256: 01 00 00 becomes 256 and FF FF FF becomes -256.
    if (EccyIdIn(AId, {101, 104, 108, 152, 157, 158, 161, 162, 165, 166, 169, 226, 227, 229, 231, 232, 233, 239, 240, 241, 244,
                       248, 249, 252})
        || EccyInRange(AId, 171, 175)) {
        const int at = AOffset + 3 * AK;
        if (!EccyFits(at, 3))
            return 0;
        AValue[0] = 0;
        std::memcpy(AValue + 1, AImage + at, 3);
        return 4;
    }
    switch (AId) {
    case 102:
        // Samples of the active channels are interleaved, so the next sample of one channel lies a
        // whole row further on: with 3 active channels sample 2 is at 4 * 2 * 3 = 24 bytes.
        return copy(AOffset + 4 * AK * ASlave.OrbenActiveChsCount, 4);
    case 110:
        return copy(AOffset + 2 * AK * ASlave.OrbenActiveChsCount, 2);
    case 105:
    case 155:
    case 156:
        return copy(AOffset + 2 * AK, 2);
    case 251:
        return copy(AOffset + 4 * AK, 4);
    case 112:
    case 243:
        // Entries are 8 bytes apart and the first 4 are stored; the other 4 hold the temperature
        // that the status part of CollectData reads.
        return copy(AOffset + 8 * AK, 4);
    case 154:
        return copy(AOffset + 22 * AK, 22);
    case 163:
        return copy(AOffset + 448 * AK, 448);
    case 236:
        // The record begins 8 bytes before the channel's own offset. At 828 bytes it is the
        // largest value copied here and sets the least size of the caller's buffer.
        return copy(AOffset - 8 + 828 * AK, 828);
    default:
        return copy(AOffset + 4 * AK, 4);
    }
}

} // namespace

// ---- checks of the received messages ---------------------------------------------------------------

int TEthercatMaster::GetSampleCount(int ASlaveNo, const std::uint8_t* AImage) const
{
    const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    std::uint8_t byte = 0;
    if (!EccyRead(AImage, slave.FControlPDOOffset.SampleCount, byte))
        return 0;
    // The count occupies the upper five or four bits of the byte: 0x83 gives 16 with the shift by
    // 3 and 8 with the shift by 4. RetransmitTest repeats this id list and must change with it.
    // The low bits are separate flags; CollectData tests one of them.
    return EccyIdIn(static_cast<int>(slave.SlaveId), {105, 155, 156, 246, 251}) ? byte >> 3 : byte >> 4;
}

int TEthercatMaster::GetExpectedSampleCount(int ASlaveNo, const std::uint8_t* AImage) const
{
    // Gives the step by which the running number is taken to advance per message, which IsDataNew
    // needs to find the first number of a message.
    const int id = static_cast<int>(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId);
    if (EccyIdIn(id, {101, 102, 104, 105, 107, 108, 109, 112, 113, 154, 155, 156, 159, 162, 163, 165, 230, 232, 233, 235, 236,
                      239, 242, 243, 244, 246, 248, 249, 251, 252})
        || EccyInRange(id, 170, 175))
        return GetSampleCount(ASlaveNo, AImage);
    // The field is an exponent, so 3 gives 8. The cap at 30 keeps the shift inside a signed int,
    // since a five-bit field can reach 31.
    if (EccyIdIn(id, {110, 152, 157, 158, 161, 166, 167, 168, 169, 226, 227, 229, 231, 234, 240, 241}))
        return 1 << std::min(GetSampleCount(ASlaveNo, AImage), 30);
    // With 0 expected samples IsDataNew rejects the messages of id 247 before touching its
    // counters.
    return id == 247 ? 0 : 1;
}

// Sorts a message by the number of its first sample into expected, repeated, behind or ahead, and
// updates the slave's counters. ACounter is the number of the last sample. With 8 samples, counter
// 107 means first 100, and 108 is expected next; 100 again is a repeat, and 116 is a gap of 8. A
// gap or restart still returns true, as the data itself is new.
bool TEthercatMaster::IsDataNew(std::uint32_t ACounter, std::uint32_t ASamples, std::uint8_t AFirst, TSlave& ASlave)
{
    static const QString source = QStringLiteral("TEthercatMaster.IsDataNew");
    if (ASamples == 0)
        return false;
    const std::uint32_t first = ACounter - ASamples + 1;
    // A nonzero AFirst marks the start of counting: the expectation is set to this message, so the
    // first one is not reported as a gap whatever its number.
    if (!ASlave.FFirstSampleRecieved && AFirst != 0) {
        ASlave.FExpectedMsgCounter = first;
        ASlave.FFirstSampleRecieved = true;
    }
    bool result = true;
    if (first == ASlave.FExpectedMsgCounter) {
        ASlave.WrongSamplesInARow = 0;
        ASlave.FOldExpectedMsgCounter = first;
        ASlave.FExpectedMsgCounter = ACounter + 1;
    } else if (first == ASlave.FOldExpectedMsgCounter) {
        // Repeats count towards the stall warning below just for slaves with synchronous channels
        // and at least one active entry; others may rest without being reported.
        if (ASlave.FHasSyncChannels
            && (EccyHasActive(ASlave.FChPDODataList) || EccyHasActive(ASlave.FChPDOCntList) || EccyHasActive(ASlave.FChPDODIDataOnlyCntList)))
            ++ASlave.WrongSamplesInARow;
        result = false;
    } else {
        // Running numbers wrap at 2^32: a distance of more than half the range is a number behind
        // the expected one, a device that started counting anew.
        const std::uint32_t distance = first - ASlave.FExpectedMsgCounter;
        // With 5000 expected and 1 received, the unsigned distance is 4294962297, well above
        // 2147483647, so this is taken as a restart and LostMsgs stays as it was.
        if (distance > static_cast<std::uint32_t>(INT32_MAX)) {
            core::EventLogInfo(core::eg_ECAT, source,
                               QStringLiteral("MsgCounter went back, resynchronised. Slave: %1 MsgCounter: %2 ExpectedMsgCounter: %3 "
                                              "OldExpectedMsgCounter: %4 Port: %5 (%6)")
                                   .arg(ASlave.Index)
                                   .arg(first)
                                   .arg(ASlave.FExpectedMsgCounter)
                                   .arg(ASlave.FOldExpectedMsgCounter)
                                   .arg(FPortNo)
                                   .arg(FPortLinkName));
        } else {
            const int lost = static_cast<int>(distance);
            // Slaves that retransmit get 0 here, because their gaps are to be filled later and
            // must not make HasLostMessages true.
            ASlave.LostMsgs = ASlave.Retransmit ? 0 : lost;
            if (lost > 0)
                core::EventLogInfo(core::eg_ECAT, source,
                                   QStringLiteral("NumOfLostMsgs: %1 Slave: %2 MsgCounter: %3 ExpectedMsgCounter: %4 OldExpectedMsgCounter: %5 "
                                                  "Port: %6 (%7)")
                                       .arg(lost)
                                       .arg(ASlave.Index)
                                       .arg(first)
                                       .arg(ASlave.FExpectedMsgCounter)
                                       .arg(ASlave.FOldExpectedMsgCounter)
                                       .arg(FPortNo)
                                       .arg(FPortLinkName));
        }
        // Both numbers are realigned to this message, so one gap or restart is reported once and
        // the next message is measured from here.
        ASlave.FOldExpectedMsgCounter = first;
        ASlave.FExpectedMsgCounter = ACounter + 1;
    }
    // The 1001st counted repeat triggers the warning. Resetting the count makes it return after
    // another 1001 instead of with each further message.
    if (ASlave.WrongSamplesInARow > 1000) {
        core::EventLogWarning(core::eg_ECAT, source,
                              QStringLiteral("Device stopped receiving new samples! Name: %1 (%2)  Index: %3")
                                  .arg(ASlave.Name, GetQuickSerialNumber(ASlave.Index))
                                  .arg(ASlave.Index));
        ASlave.WrongSamplesInARow = 0;
    }
    return result;
}

bool TEthercatMaster::IsToggleNew(std::uint8_t AToggle, TSlave& ASlave)
{
    // The expectation flips on a match alone. A repeated message still carries the old toggle, is
    // refused, and leaves the slave waiting for the other value.
    if (AToggle != ASlave.FExpectedToggle)
        return false;
    ASlave.FExpectedToggle = InvertToggle(ASlave.FExpectedToggle);
    return true;
}

// True when the number is neither the one seen last nor the one 16 beyond it. Bit 31 is masked off
// before comparing. The expected number restarts at 0 past the 31-bit range: after 0x7FFFFFF0 the
// sum would be 0x80000000, so 0 is expected.
bool TEthercatMaster::IsNewPacketNumber(int AGroup, TSlave& ASlave)
{
    std::uint32_t packet = 0;
    EccyRead(IOmaps.Group(AGroup), ASlave.FControlPDOOffset.ReadPacketNumber, packet);
    packet &= 0x7FFFFFFFu;
    const bool result = packet != ASlave.FOldExpectedMsgCounter && packet != ASlave.FExpectedMsgCounter;
    ASlave.FOldExpectedMsgCounter = packet;
    ASlave.FExpectedMsgCounter = packet + 16 > 0x7FFFFFFFu ? 0 : packet + 16;
    return result;
}

// True means a gap in the junction's packet numbers. It keeps its state in the same two counter
// fields as IsDataNew and IsNewPacketNumber, so running more than one of these on a slave would
// spoil their comparisons.
bool TEthercatMaster::CheckSyncJunctionSample(const std::uint8_t* AImage, int /*AGroup*/, TSlave& ASlave)
{
    std::uint32_t counter = 0;
    EccyRead(AImage, ASlave.FControlPDOOffset.ReadPacketNumber, counter);
    counter &= 0x7FFFFFFFu;
    const bool lost = counter != ASlave.FExpectedMsgCounter && counter != ASlave.FOldExpectedMsgCounter;
    ASlave.FOldExpectedMsgCounter = counter;
    ASlave.FExpectedMsgCounter = counter + 16;
    return lost;
}

// Sets ValidData for CollectData and GetBufCountOffsetWithHighestValue, so it has to run before
// them. It advances the counters and toggles of the slaves: a second call for the same image would
// see repeats and mark the data as old.
void TEthercatMaster::ValidateGroupData(const std::uint8_t* AImage, int AGroup)
{
    for (std::size_t k = 0; k < FDetectedSlaves.size(); ++k) {
        TSlave& slave = *FDetectedSlaves[k];
        const TControlPDOOffset& offsets = slave.FControlPDOOffset;
        // Slaves of other groups are cleared, so the flags describe the group validated last.
        if (slave.Group != AGroup) {
            slave.ValidData = false;
        } else if (offsets.ReadPacketNumber >= 0 && offsets.MsgCounter >= 0) {
            // With both entries present the 32-bit packet number is the running number, and the
            // message counter byte merely says whether counting has begun.
            std::uint32_t packet = 0;
            std::uint8_t flag = 0;
            EccyRead(IOmaps.Group(AGroup), offsets.ReadPacketNumber, packet);
            EccyRead(AImage, offsets.MsgCounter, flag);
            const int n = GetExpectedSampleCount(static_cast<int>(k), AImage);
            slave.ValidData = IsDataNew(packet, static_cast<std::uint32_t>(n), flag, slave);
        } else if (offsets.MsgCounter < 0) {
            std::uint8_t toggle = 0;
            // Without a message counter the toggle bit decides, bit 2 of its byte: 0x04 gives 1. A
            // slave with neither entry never becomes valid.
            slave.ValidData = offsets.RToggle >= 0 && EccyRead(AImage, offsets.RToggle, toggle)
                              && IsToggleNew(static_cast<std::uint8_t>((toggle >> 2) & 1), slave);
        } else {
            std::uint8_t counter = 0;
            EccyRead(AImage, offsets.MsgCounter, counter);
            // The byte serves as running number and as start mark at once, so a counter of 0 does
            // not begin the counting.
            slave.ValidData = IsDataNew(counter, static_cast<std::uint32_t>(GetExpectedSampleCount(static_cast<int>(k), AImage)), counter, slave);
        }
    }
}

// Finds the slave of the group with the fullest buffer and returns the image offset of its count.
// The result is -1 if no slave qualifies; ASlaveIdx is then 0, which is also a real index, so test
// the result first.
int TEthercatMaster::GetBufCountOffsetWithHighestValue(const std::uint8_t* AImage, int AGroup, int& ASlaveIdx) const
{
    ASlaveIdx = 0;
    int result = -1;
    std::int64_t highest = -1;
    for (std::size_t k = 0; k < FDetectedSlaves.size(); ++k) {
        const TSlave& slave = *FDetectedSlaves[k];
        if (slave.Group != AGroup || slave.Offline || EccyIdIn(static_cast<int>(slave.SlaveId), {153, 156, 247}))
            continue;
        std::int32_t value = 0;
        if (!EccyRead(AImage, slave.FControlPDOOffset.BufCount, value))
            continue;
        if (value < 0) {
            core::EventLogInfo(core::eg_ECAT, QStringLiteral("TEthercatMaster.GetBufCountOffsetWithHighestValue"),
                               QStringLiteral("CurrentValue: range check error"));
            value = 0;
        }
        // The comparison is strict and starts from -1: a count of 0 can win, and among equal
        // counts such as 12, 40, 40 the earlier slave stays.
        if (slave.ValidData && value > highest) {
            highest = value;
            result = slave.FControlPDOOffset.BufCount;
            ASlaveIdx = static_cast<int>(k);
        }
    }
    return result;
}

bool TEthercatMaster::AnyGroupHasSamples(const TEC_MarokinMsgInfo& AInfo)
{
    // The record is packed: its entries are read by value, one at a time.
    for (int g = 0; g < IOMapGroups; ++g) {
        const std::uint32_t count = AInfo.NumOfSamples[g];
        if (count != 0)
            return true;
    }
    return false;
}

bool TEthercatMaster::GroupHasTimeDevice(int AGroup) const
{
    return std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(), [AGroup](const auto& ASlave) {
        return ASlave->Group == AGroup && EccyIsTimeDevice(static_cast<int>(ASlave->SlaveId));
    });
}

bool TEthercatMaster::HasLostMessages() const
{
    // Slaves that retransmit are passed over, in line with IsDataNew, which does not record losses
    // for them.
    return std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(),
                       [](const auto& ASlave) { return !ASlave->Retransmit && ASlave->LostMsgs > 0; });
}

// One slave without output buffer support rules out the whole group, and a group without slaves
// gives false as well.
bool TEthercatMaster::GroupSupportsOutputBuffer(int AGroup, const TSlaveList& ASlaves)
{
    bool any = false;
    for (const auto& slave : ASlaves) {
        if (slave->Group != AGroup)
            continue;
        if (!SupportsOutputBuffer(*slave))
            return false;
        any = true;
    }
    return any;
}

// ---- input collection -----------------------------------------------------------------------------

void TEthercatMaster::CollectData(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket, bool ASetupMode)
{
    static const QString source = QStringLiteral("TEthercatMaster.CollectData");
    if (FAcqStopping)
        return;
    if (HasLostMessages())
        HandleLostMessages();
    // Without FTimeSync the lock object stays empty and the work runs unlocked; otherwise the
    // mutex is held until the method returns. Lost messages are handled before it is taken.
    std::unique_lock<std::mutex> lock;
    if (FTimeSync)
        lock = std::unique_lock<std::mutex>(*FTimeSync);
    const std::uint8_t* image = IOmaps.Group(AGroup);

    // Hardware data lost.
    for (std::size_t s = 0; s < FDetectedSlaves.size(); ++s) {
        TSlave& slave = *FDetectedSlaves[s];
        std::uint8_t count = 0;
        // Bit 1 of the sample count byte is the loss flag on these ids; the count sits in higher
        // bits and does not disturb the test.
        if (slave.Group != AGroup || !EccyIdIn(static_cast<int>(slave.SlaveId), {226, 231, 235, 240})
            || !EccyRead(image, slave.FControlPDOOffset.SampleCount, count) || (count & 2) == 0)
            continue;
        const QString prefix = QStringLiteral("SlaveNo: %1 SlaveId: %2").arg(s).arg(slave.SlaveId);
        if (!slave.OnHWDataLost)
            core::EventLogInfo(core::eg_ECAT, source, prefix + QStringLiteral(" Warning:  OnHWDataLost not assigned."));
        else
            TriggerHWDataLoss(slave);
        core::EventLogWarning(core::eg_ECAT, source, prefix + QStringLiteral(" Warning:  Channel communication lost."));
    }

    // Samples.
    std::array<std::uint8_t, 832> value{};
    for (std::size_t s = 0; s < FDetectedSlaves.size(); ++s) {
        TSlave& slave = *FDetectedSlaves[s];
        const int id = static_cast<int>(slave.SlaveId);
        if (slave.Group != AGroup || !slave.ValidData || EccyIsTimeDevice(id))
            continue;
        const int n = EccyCollectedSamples(id, GetSampleCount(static_cast<int>(s), image));
        std::uint32_t packet = 0;
        const bool hasPacket = EccyRead(image, slave.FControlPDOOffset.ReadPacketNumber, packet);
        // A message chosen by the drop test is skipped as a whole, before DataReceived is set, as
        // if it had not come. Setup mode is exempt.
        if (hasPacket && !ASetupMode && FTestProcedures.ActivateDataLost && RetransmitTest(slave, packet))
            continue;
        slave.DataReceived = true;
        // One mark per ring, data, counter and digital, limits the full-ring warning to one per
        // slave, ring and message.
        bool reportedFull[3] = {false, false, false};
        auto roomFor = [&](TSoemBuffer& ABuffer, int AKind, const char* AText) {
            // The free space must exceed one value: a ring with exactly DataSize bytes left
            // already counts as full.
            if (ABuffer.GetWriteAvail() > ABuffer.DataSize)
                return true;
            // A full ring keeps its unread bytes: the value is dropped and counts as lost.
            if (!reportedFull[AKind])
                core::EventLogWarning(core::eg_ECAT, source, QString::fromLatin1(AText) + FNICName);
            reportedFull[AKind] = true;
            slave.MissingSamples = true;
            return false;
        };
        for (int k = 0; k < n; ++k) {
            // The sum wraps in 32 bits before it is widened, like the number on the wire:
            // 0xFFFFFFFF plus 1 gives 0. So -1 stays free to mean that the slave sends no packet
            // number.
            const std::int64_t index = hasPacket ? static_cast<std::int64_t>(static_cast<std::uint32_t>(packet + static_cast<std::uint32_t>(k))) : -1;
            bool lost = false;
            // Byte position of a value within one sample row. It moves on even when a value was
            // unreadable or found no room, so later channels keep their columns; inactive channels
            // take no place.
            int offset = 0;
            if (slave.DataBuffer) {
                TSoemBuffer& buffer = *slave.DataBuffer;
                for (std::size_t c = 0; c < slave.FChPDODataList.size(); ++c) {
                    const TPDO& pdo = *slave.FChPDODataList[c];
                    if (!pdo.Active)
                        continue;
                    if (EccyIdIn(id, {105, 155, 156, 251}) && c > 0)
                        break; // these store the first channel only
                    if (id == 109) {
                        // The optical interrogator's record: the time of the reading, the channel
                        // it came from and its value, once per message.
                        if (offset != 0)
                            continue;
                        std::uint32_t raw = 0;
                        std::int64_t stamp = 0;
                        if (!EccyRead(image, slave.FControlPDOOffset.FiberOpticSwitchChannel, raw)
                            || !EccyRead(image, slave.FControlPDOOffset.FiberTimeStamp, stamp))
                            continue;
                        // The start time is set in a later pass, so at the first message it is
                        // still -1 and the same rule is applied here in advance. Both places must
                        // stay alike, or the first readings would count from another origin.
                        const std::int64_t start =
                            slave.StartTime != -1 ? slave.StartTime
                                                  : (SupportsSoftSyncFastStart() ? slave.SoftSyncFastStartTime : EccyWholeSecond(APacket.Time));
                        // Readings stamped before the start would get a negative time and are left
                        // out.
                        if (stamp < start)
                            continue;
                        // Raw channels count from 1: raw 3 is entry 2, and raw 0 gives -1 and is
                        // rejected.
                        const int entry = static_cast<int>(raw) - 1;
                        if (entry < 0 || entry >= static_cast<int>(slave.FChPDODataList.size())) {
                            core::EventLogInfo(core::eg_ECAT, source, QStringLiteral("TavrenFBG wrong raw channel: %1").arg(entry));
                            continue;
                        }
                        const double seconds = static_cast<double>(stamp - start) / 1e9;
                        const std::int32_t position = ActiveChannelIndex(slave.FChPDODataList, static_cast<int>(raw));
                        // Record layout: seconds since the start in bytes 0 to 7, the channel
                        // position in 8 to 11, the raw reading in 12 to 15. A stamp 2500000000 ns
                        // after the start is stored as 2.5.
                        std::memcpy(value.data(), &seconds, 8);
                        std::memcpy(value.data() + 8, &position, 4);
                        std::uint32_t reading = 0;
                        const bool read = EccyRead(image, slave.FChPDODataList[static_cast<std::size_t>(entry)]->AbsoluteByteOffset + 4 * k, reading);
                        std::memcpy(value.data() + 12, &reading, 4);
                        if (read && roomFor(buffer, 0, "Data Lost, NIC:")) {
                            buffer.WriteSample(value.data(), offset, lost, index);
                            slave.MissingSamples = slave.MissingSamples || lost;
                        }
                        // The advanced offset makes the remaining channels skip this branch, which
                        // gives the single record per row.
                        offset += buffer.DataSize;
                        continue;
                    }
                    const int size = EccyChannelValue(id, image, pdo.AbsoluteByteOffset, k, slave, value.data());
                    // A size of 0 means that the value lay outside the image; nothing is written
                    // then, and the old bytes in the buffer are not reused.
                    if (size > 0 && roomFor(buffer, 0, "Data Lost, NIC:")) {
                        buffer.WriteSample(value.data(), offset, lost, id == 236 && ASetupMode ? -1 : index);
                        slave.MissingSamples = slave.MissingSamples || lost;
                    }
                    offset += buffer.DataSize;
                }
            }
            offset = 0;
            if (slave.CNTBuffer) {
                TSoemBuffer& buffer = *slave.CNTBuffer;
                // Ids 102 and 110 interleave their counters like their channels: with 2 active
                // counters the second sample lies 16 bytes on, otherwise 8.
                const int stride = EccyIdIn(id, {102, 110}) ? 8 * slave.OrbenActiveCntChsCount : 8;
                for (const TPDO* pdo : slave.FChPDOCntList) {
                    if (!pdo->Active)
                        continue;
                    std::uint64_t counter = 0;
                    if (EccyRead(image, pdo->AbsoluteByteOffset + k * stride, counter) && roomFor(buffer, 1, "Cnt Data Lost, NIC:")) {
                        buffer.WriteSample(&counter, offset, lost, index);
                        slave.MissingSamples = slave.MissingSamples || lost;
                    }
                    offset += 8;
                }
            }
            offset = 0;
            if (slave.CNTDIDataOnlyBuffer) {
                TSoemBuffer& buffer = *slave.CNTDIDataOnlyBuffer;
                // Two devices send 16 digital bits per sample, the others 8. The narrow form is
                // widened, so that the ring always receives a 16-bit value.
                const bool wide = EccyIdIn(id, {107, 246});
                for (const TPDO* pdo : slave.FChPDODIDataOnlyCntList) {
                    if (!pdo->Active)
                        continue;
                    std::uint16_t digital = 0;
                    std::uint8_t narrow = 0;
                    const bool read = wide ? EccyRead(image, pdo->AbsoluteByteOffset + 2 * k, digital)
                                           : EccyRead(image, pdo->AbsoluteByteOffset + k, narrow);
                    if (!wide)
                        digital = narrow;
                    if (read && roomFor(buffer, 2, "Cnt DI Data Only Lost, NIC:")) {
                        buffer.WriteSample(&digital, offset, lost, index);
                        slave.MissingSamples = slave.MissingSamples || lost;
                    }
                    offset += buffer.DataSize;
                }
            }
        }

        // Status values.
        auto readFloat = [&](int AOffset, float& AValue) { return EccyRead(image, AOffset, AValue) && !std::isnan(AValue); };
        // The hottest reading of the active channels is kept. -999 stands for no reading while
        // searching, also for NaN, and turns into DBL_MAX if nothing better is found.
        if (EccyIdIn(id, {100, 112, 160, 235, 243})) {
            double highest = -999;
            for (const TPDO* pdo : slave.FChPDODataList) {
                if (!pdo->Active)
                    continue;
                // At least one entry is looked at, so a temperature is found even when the message
                // has no samples.
                for (int k = 0; k < std::max(n, 1); ++k) {
                    float t = 0;
                    highest = std::max(highest, readFloat(pdo->AbsoluteByteOffset + 8 * k + 4, t) ? static_cast<double>(t) : -999.0);
                }
            }
            slave.MaxInternalTemperature = highest == -999 ? DBL_MAX : highest;
        } else if (EccyIdIn(id, {162, 165, 168}) || EccyInRange(id, 170, 175)) {
            float t = 0;
            slave.MaxInternalTemperature = readFloat(slave.FControlPDOOffset.SensorTemperature, t) ? t : DBL_MAX;
        } else if (id == 166) {
            // Nine floats lie one after another in the image, in the order of this table, so its
            // order must not change. One unreadable or NaN value sets all nine to -999, which
            // avoids mixing old and new readings.
            float* targets[9] = {&slave.SensorTemperature1, &slave.OrientationX1, &slave.OrientationY1,
                                 &slave.OrientationZ1,      &slave.SensorTemperature2, &slave.OrientationX2,
                                 &slave.OrientationY2,      &slave.OrientationZ2,      &slave.RPMSensorPeriod};
            float read[9] = {};
            bool ok = true;
            for (int j = 0; j < 9 && ok; ++j)
                ok = readFloat(slave.FControlPDOOffset.SensorTemperature1 >= 0 ? slave.FControlPDOOffset.SensorTemperature1 + 4 * j : -1, read[j]);
            for (int j = 0; j < 9; ++j)
                *targets[j] = ok ? read[j] : -999.0f;
        } else if (id == 167) {
            std::uint32_t errors = 0;
            // 999999 marks an error count that could not be read.
            slave.LENCEncoderErrors = EccyRead(image, slave.FControlPDOOffset.LENCEncoderErrors, errors) ? errors : 999999;
        }
    }

    // Start and sample times of the data slaves.
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        const int id = static_cast<int>(slave.SlaveId);
        if (slave.Group != AGroup || EccyIsTimeDevice(id) || APacket.StartFlag != 1 || !(slave.DataReceived || IsECATNotDataSlave(id)))
            continue;
        // Set once and kept. Without the soft sync start a packet at 12.3 s gives a start of 12 s,
        // so the first Timer.Time is 0.3.
        if (slave.StartTime == -1)
            slave.StartTime = SupportsSoftSyncFastStart() ? slave.SoftSyncFastStartTime : EccyWholeSecond(APacket.Time);
        slave.Timer.Time = static_cast<double>(APacket.Time - slave.StartTime) / 1e9;
        slave.Timer.QPCOfSample = static_cast<std::int64_t>(APacket.Counter);
        // The pass for time devices below reads this flag, which is why data slaves come first.
        slave.Timer.AcqStarted = true;
    }

    // Time devices.
    for (std::size_t s = 0; s < FDetectedSlaves.size(); ++s) {
        TSlave& slave = *FDetectedSlaves[s];
        if (slave.Group != AGroup || !EccyIsTimeDevice(static_cast<int>(slave.SlaveId)))
            continue;
        // A time device starts together with the data slave it is tied to; a negative index means
        // no tie and it starts at once. Until then the whole device is skipped.
        if (!slave.Timer.AcqStarted) {
            const int data = slave.SyncJunctionDataSlave;
            if (data < 0 || (data < static_cast<int>(FDetectedSlaves.size()) && FDetectedSlaves[static_cast<std::size_t>(data)]->Timer.AcqStarted))
                slave.Timer.AcqStarted = true;
            else
                continue;
        }
        for (std::size_t j = 0; j < slave.FChPDODataList.size(); ++j) {
            const int at = slave.FChPDODataList[j]->AbsoluteByteOffset;
            // With NTP active the junction's times are not taken from the image. Otherwise entry 0
            // is the measured and entry 1 the wanted time used by the regulation below.
            if (!FActivateNTP && static_cast<int>(s) == FSyncJunctionDevicePosition) {
                if (j == 0)
                    EccyRead(image, at, FTimeMeasurement.MeasuredTime);
                else if (j == 1)
                    EccyRead(image, at, FTimeMeasurement.WantedTime);
                // The junction's flags are ignored until its start time is known: bit 1 of one
                // byte is the warning, bit 3 of the other the error.
                if (slave.StartTime != -1) {
                    std::uint8_t warning = 0, error = 0;
                    if (EccyRead(image, slave.FControlPDOOffset.JBWarning, warning))
                        slave.SyncJunctionWarning = (warning & 2) != 0;
                    if (EccyRead(image, slave.FControlPDOOffset.JBError, error))
                        slave.SyncJunctionError = (error & 8) != 0;
                }
            }
            // Tied to the second entry, so the times are set once per message.
            if (j == 1 && APacket.StartFlag == 1) {
                if (slave.StartTime == -1) {
                    // Setup mode starts at the exact packet time, so Timer.Time begins at 0. A
                    // junction without a data slave takes the second of FMaxStartTime, unless it
                    // has GPS and runs in mode 3; the remaining cases use the packet's own second.
                    if (ASetupMode)
                        slave.StartTime = APacket.Time;
                    else if (slave.SyncJunctionDataSlave < 0 && !(slave.DeviceFlags.HasGPS && slave.JBMode == 3))
                        slave.StartTime = EccyWholeSecond(FMaxStartTime);
                    else
                        slave.StartTime = EccyWholeSecond(APacket.Time);
                }
                slave.Timer.QPCOfSample = static_cast<std::int64_t>(APacket.Counter);
                slave.Timer.Time = static_cast<double>(APacket.Time - slave.StartTime) / 1e9;
            }
        }
    }

    // Time regulation.
    for (const auto& slave : FDetectedSlaves) {
        if (slave->Group != AGroup || !slave->TimeRegulationSlave)
            continue;
        if (FTimeDeviceInfo.TimeRegulationValues.Enabled) {
            // Regulation waits for the start. Without NTP it also needs a time device in this
            // group, since that is where the measured times come from.
            if (!slave->Timer.AcqStarted)
                continue;
            if (FActivateNTP)
                UpdateTimeRegulation(FTimeMeasurement, true);
            else if (GroupHasTimeDevice(AGroup))
                UpdateTimeRegulation(FTimeMeasurement, false);
        } else {
            // Switched off, the control values are zeroed so that the last correction does not
            // stay in the message.
            std::memset(FMsgInfo.TimeRegInfo.BurstControlValues, 0, sizeof(FMsgInfo.TimeRegInfo.BurstControlValues));
        }
    }
}

// Stores the GPS record of each slave in the group that has one, stamped with seconds since its
// start. It does not look at ValidData; a length of 0 means there is no record.
void TEthercatMaster::CollectGPSData(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket)
{
    std::unique_lock<std::mutex> lock;
    if (FTimeSync)
        lock = std::unique_lock<std::mutex>(*FTimeSync);
    const std::uint8_t* image = IOmaps.Group(AGroup);
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        std::uint16_t length = 0;
        if (slave.Group != AGroup || slave.FControlPDOOffset.JBGPSData < 0
            || !EccyRead(image, slave.FControlPDOOffset.JBGPSLength, length) || length == 0)
            continue;
        // The 2-byte length field is kept in front of its data, so a record of 80 bytes copies 82.
        const int bytes = length + 2;
        if (!EccyFits(slave.FControlPDOOffset.JBGPSLength, bytes) || bytes > static_cast<int>(FGPSSample.Data.size())) {
            core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatMaster.CollectGPSData"),
                                  QStringLiteral("GPS record of %1 bytes does not fit the process image, Slave: %2").arg(length).arg(slave.Index));
            continue;
        }
        // The full array goes into the ring, so without clearing a short record would carry the
        // tail of a longer one before it.
        FGPSSample.Data.fill(0);
        std::memcpy(FGPSSample.Data.data(), image + slave.FControlPDOOffset.JBGPSLength, static_cast<std::size_t>(bytes));
        // -1 marks a record that came before the start time was known.
        FGPSSample.Time = slave.StartTime == -1 ? -1.0 : static_cast<double>(APacket.Time - slave.StartTime) / 1e9;
        if (slave.DataBuffer && slave.DataBuffer->DataSize <= static_cast<int>(sizeof(FGPSSample))) {
            // Time and data are joined without padding, so the layout does not depend on how the
            // compiler arranges FGPSSample.
            std::array<std::uint8_t, sizeof(double) + IOMapGroupBytes> record{};
            std::memcpy(record.data(), &FGPSSample.Time, sizeof(double));
            std::memcpy(record.data() + sizeof(double), FGPSSample.Data.data(), FGPSSample.Data.size());
            bool lost = false;
            slave.DataBuffer->WriteSample(record.data(), 0, lost, -1);
        }
    }
}

// Returns true when CollectData is to drop the message, to provoke a retransmission. The ring's
// Retransmitted flag ends a series of drops and lets later messages pass until it is cleared.
bool TEthercatMaster::RetransmitTest(TSlave& ASlave, std::uint32_t AIdx)
{
    const int id = static_cast<int>(ASlave.SlaveId);
    // Ids 107, 159 and 246 are judged by their counter ring, the others by the data ring.
    TSoemBuffer* buffer = EccyIdIn(id, {107, 159, 246}) ? ASlave.CNTBuffer.get() : ASlave.DataBuffer.get();
    if (!buffer)
        return false;
    // Numbers not above the write index are let through, so a message sent again for data already
    // passed is not dropped.
    const bool beyond = static_cast<std::int64_t>(AIdx) > buffer->WriteIdx;
    if (id == 236) {
        // Number 5100 is dropped once; when it arrives again the flag is set and it passes, and
        // 5101 clears the flag for 6100.
        if (AIdx % 1000 == 100 && beyond && !buffer->Retransmitted) {
            core::EventLogDebug(core::eg_ECAT, QStringLiteral(" ForceRetransmit "), QStringLiteral("ForceRetransmit Idx:: %1").arg(AIdx));
            buffer->Retransmitted = true;
            return true;
        }
        if (AIdx % 1000 != 100 || !beyond)
            buffer->Retransmitted = false;
        return false;
    }
    const int rate = FTestProcedures.ForceDataLostRateMs;
    if (rate <= 0)
        return false;
    // The period in samples: 500 ms at a rate of 2000 gives 1000.
    const std::int64_t period = static_cast<std::int64_t>(rate) * buffer->SampleRate / 1000;
    if (period < 1)
        return false; // a period below one sample has no second half to drop
    const std::int64_t phase = static_cast<std::int64_t>(AIdx) % period;
    // Drops fall in the second half of a period: with 1000 samples, at phases 501 to 999.
    if (phase > period / 2 && beyond) {
        if (buffer->Retransmitted)
            return false;
        core::EventLogDebug(core::eg_ECAT, QStringLiteral("RetransmitTest(Slave: TSlave; CurrentIdx: LongWord)"),
                            QStringLiteral("%1 RetransmitIdx:  %2    PeriodInSamples: %3  MaxForceDataLostCnt: %4 ForceDataLostRateMs: %5 "
                                           "CurrentForceRetransmitedMax: %6")
                                .arg(ASlave.Name)
                                .arg(AIdx)
                                .arg(period)
                                .arg(FTestProcedures.MaxForceDataLostCnt)
                                .arg(rate)
                                .arg(buffer->ForceRetransmitedMax));
        // The series grow by one message: with a maximum of 2 the third drop ends the series, sets
        // the flag and raises the maximum to 3. Once the maximum is above MaxForceDataLostCnt it
        // falls back to 1, so a limit of 3 repeats maxima 1, 2, 3, 4.
        if (++buffer->ForceRetransmitedCounter > buffer->ForceRetransmitedMax) {
            buffer->ForceRetransmitedCounter = 0;
            if (buffer->ForceRetransmitedMax > FTestProcedures.MaxForceDataLostCnt)
                buffer->ForceRetransmitedMax = 0;
            ++buffer->ForceRetransmitedMax;
            buffer->Retransmitted = true;
        }
        return true;
    }
    std::uint8_t count = 0;
    // The clamp keeps the group index valid for the image access; an unreadable count stays 0.
    EccyRead(IOmaps.Group(std::clamp(ASlave.Group, 0, IOMapGroups - 1)), ASlave.FControlPDOOffset.SampleCount, count);
    const int shift = EccyIdIn(id, {105, 155, 156, 246, 251}) ? 3 : 4;
    // Clears the flag at the start of a period: with 8 samples per message that is phase 0 to 7,
    // which one message of an unbroken sequence hits. The next second half can then drop again.
    if (phase < EccyCollectedSamples(id, count >> shift))
        buffer->Retransmitted = false;
    return false;
}

// Spins on the clock instead of sleeping, since a sleep could overrun a short wait by far. The
// thread occupies its core meanwhile, so keep the times short: 50 waits until more than 50000 ns
// have passed.
void TEthercatMaster::WaitMicroseconds(int AMicroseconds)
{
    const std::int64_t target = FNowNs() + static_cast<std::int64_t>(AMicroseconds) * 1000;
    while (FNowNs() <= target) {
    }
}

} // namespace velmora::ethercat
