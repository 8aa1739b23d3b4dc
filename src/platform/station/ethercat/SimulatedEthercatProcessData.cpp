// The process-data layouts of the simulated modules and their installation in a slave's dictionary.
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"

#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

constexpr std::uint16_t SpdBool = 0x0001;
constexpr std::uint16_t SpdInteger32 = 0x0004;
constexpr std::uint16_t SpdUnsigned8 = 0x0005;
constexpr std::uint16_t SpdUnsigned16 = 0x0006;
constexpr std::uint16_t SpdUnsigned32 = 0x0007;
constexpr std::uint16_t SpdReal32 = 0x0008;
constexpr std::uint16_t SpdOctets = 0x000A;
constexpr std::uint16_t SpdUnsigned64 = 0x001B;

// How a module's process data look; each kind is built by one function below.
enum TSpdKind : std::uint8_t {
    spdAnalogueInputs,  // "T AD n" channels, a status PDO, commands through the command groups
    spdSyncChannels,    // "CH n" channels sampled together
    spdTimeDevice,      // time stamps and the junction's switches and GPS buffer
    spdDigitalIO,       // one-bit inputs and LED outputs with PWM
    spdAnalogueOutput,  // one output line with its read-back
    spdAnalogueOutputs, // "AO n" output lines, a status PDO
    spdFrames,          // frame segments in both directions
    spdDigitalCounters, // counters and digital-input-only data, commands in its own area
    spdThermocoupleInputs, // "T AD n" channels of three converter readings each
};

struct TSpdRow {
    std::uint32_t DeviceId;
    TSpdKind Kind;
    int Channels;
};

// The simulated modules with process data. Channel counts follow the modules' own channel words.
constexpr TSpdRow SpdRows[] = {
    {162, spdAnalogueInputs, 3},
    {101, spdAnalogueInputs, 8},  {102, spdAnalogueInputs, 8},  {105, spdDigitalIO, 8},       {156, spdDigitalIO, 4},
    {153, spdAnalogueOutput, 1},  {226, spdSyncChannels, 16},   {231, spdAnalogueInputs, 8},
    {236, spdFrames, 2},          {240, spdAnalogueInputs, 4},  {246, spdDigitalCounters, 4},
    {241, spdAnalogueInputs, 8},  {247, spdAnalogueOutputs, 16},  {249, spdAnalogueInputs, 8},  {250, spdTimeDevice, 1},
    {158, spdAnalogueInputs, 1},  {244, spdAnalogueInputs, 8},  {104, spdAnalogueInputs, 6},
    {234, spdAnalogueInputs, 4},  {108, spdAnalogueInputs, 8},  {157, spdAnalogueInputs, 1},
    {248, spdAnalogueInputs, 16}, {239, spdAnalogueInputs, 8},  {161, spdAnalogueInputs, 1},  {152, spdAnalogueInputs, 1},
    {107, spdDigitalCounters, 4}, {159, spdDigitalCounters, 1}, {252, spdAnalogueInputs, 6},
    // both families' fast RTD modules (32-bit samples)
    {242, spdAnalogueInputs, 8},  {113, spdAnalogueInputs, 8},
};

// The modules whose command slots lie in their own process data, not in the command groups.
bool SpdHasOwnCommandArea(std::uint32_t AId)
{
    for (const std::uint32_t id : {107u, 157u, 158u, 159u, 161u, 162u, 165u, 166u, 246u})
        if (AId == id)
            return true;
    return AId >= 168 && AId <= 175;
}

TSimulatedPdoEntry SpdEntry(std::uint16_t AIndex, std::uint8_t ASubIndex, std::uint8_t ABits, std::uint16_t AType, const QString& AName)
{
    return {AIndex, ASubIndex, ABits, AType, AName};
}

TSimulatedPdoEntry SpdPadding(std::uint8_t ABits) { return {0, 0, ABits, 0, QString()}; }

// The sample status every data module sends first: the toggle, the sample count, the messages it
// still holds and the index of the message's first sample.
TSimulatedPdo SpdStatusPdo()
{
    return {0x1A00,
            {SpdEntry(0x6001, 1, 8, SpdUnsigned8, QStringLiteral("ReadToggle")), SpdPadding(8),
             SpdEntry(0x6001, 3, 16, SpdUnsigned16, QStringLiteral("SampleCount")),
             SpdEntry(0x6001, 4, 32, SpdUnsigned32, QStringLiteral("BufCounter")),
             SpdEntry(0x6001, 5, 32, SpdUnsigned32, QStringLiteral("ReadPacketNumber"))}};
}

// What the master sends every module: the write toggle and the retransmit request (its counter,
// its length and the index of its first sample).
TSimulatedPdo SpdControlPdo()
{
    return {0x1600, {SpdEntry(0x7001, 1, 8, SpdUnsigned8, QStringLiteral("Write Toggle")),
                     SpdEntry(0x7001, 2, 8, SpdUnsigned8, QStringLiteral("RTRCount")),
                     SpdEntry(0x7001, 3, 8, SpdUnsigned8, QStringLiteral("RTR8count")), SpdPadding(8),
                     SpdEntry(0x7001, 4, 32, SpdUnsigned32, QStringLiteral("WritePacketNumber"))}};
}

// Sync managers 4 and 5 of a module that takes its commands through the shared command groups.
void SpdAddCommandGroupManagers(TSimulatedProcessDataLayout& ALayout)
{
    ALayout.SyncManagers.push_back({3, {{0x1601, {SpdEntry(0x7020, 1, 112, SpdOctets, QStringLiteral("MKTestOutput"))}}}});
    ALayout.SyncManagers.push_back({4, {{0x1A01, {SpdEntry(0x6004, 1, 112, SpdOctets, QStringLiteral("MKTestInput"))}}}});
}

std::vector<TSimulatedPdo> SpdChannelPdos(int AChannels, const char* AName, std::uint8_t ABits, std::uint16_t AType)
{
    std::vector<TSimulatedPdo> pdos;
    for (int n = 0; n < AChannels; ++n)
        pdos.push_back({static_cast<std::uint16_t>(0x1A40 + n),
                        {SpdEntry(static_cast<std::uint16_t>(0x6000 + 0x10 * (n + 1)), 1, ABits, AType,
                                  QStringLiteral("%1 %2").arg(QLatin1String(AName)).arg(n + 1))}});
    return pdos;
}

TSimulatedProcessDataLayout SpdBuild(const TSpdRow& ARow)
{
    TSimulatedProcessDataLayout layout;
    layout.DeviceId = ARow.DeviceId;
    layout.Channels = ARow.Channels;
    TSimulatedSyncManagerLayout outputs{3, {SpdControlPdo()}};
    TSimulatedSyncManagerLayout inputs{4, {SpdStatusPdo()}};
    switch (ARow.Kind) {
    case spdAnalogueInputs:
        for (TSimulatedPdo& pdo : SpdChannelPdos(ARow.Channels, "T AD", 32, SpdInteger32))
            inputs.Pdos.push_back(std::move(pdo));
        break;
    case spdThermocoupleInputs:
        // The first family's thermocouple module: each channel's PDO carries its input's three
        // converter readings, the thermocouple, its cold-junction sensor and that sensor's
        // reference resistor, each a data channel of its own (3 k, 3 k + 1, 3 k + 2).
        for (int n = 0; n < ARow.Channels; ++n) {
            const auto object = static_cast<std::uint16_t>(0x6000 + 0x10 * (n + 1));
            inputs.Pdos.push_back({static_cast<std::uint16_t>(0x1A40 + n),
                                   {SpdEntry(object, 1, 32, SpdInteger32, QStringLiteral("T AD %1").arg(n + 1)),
                                    SpdEntry(object, 2, 32, SpdInteger32, QStringLiteral("T AD %1 cold junction").arg(n + 1)),
                                    SpdEntry(object, 3, 32, SpdInteger32, QStringLiteral("T AD %1 reference").arg(n + 1))}});
        }
        break;
    case spdSyncChannels:
        for (TSimulatedPdo& pdo : SpdChannelPdos(ARow.Channels, "CH", 32, SpdReal32))
            inputs.Pdos.push_back(std::move(pdo));
        break;
    case spdTimeDevice:
        inputs.Pdos.push_back({0x1A40,
                               {SpdEntry(0x6010, 1, 32, SpdUnsigned32, QStringLiteral("Counter")),
                                SpdEntry(0x6010, 2, 64, SpdOctets, QStringLiteral("IntTimestamp")),
                                SpdEntry(0x6010, 3, 64, SpdOctets, QStringLiteral("ExtTimestamp")),
                                SpdEntry(0x6000, 1, 1, SpdBool, QStringLiteral("Switch 1")),
                                SpdEntry(0x6000, 2, 1, SpdBool, QStringLiteral("Switch 2")), SpdPadding(1),
                                SpdEntry(0x6000, 4, 1, SpdBool, QStringLiteral("Switch 4")), SpdPadding(4),
                                SpdEntry(0x6010, 4, 8, SpdUnsigned8, QStringLiteral("GPSdataSize")),
                                SpdEntry(0x6010, 5, 32, SpdOctets, QStringLiteral("GPSbuf0"))}});
        break;
    case spdDigitalIO: {
        TSimulatedPdo in{0x1A40, {}};
        for (int n = 0; n < ARow.Channels; ++n)
            in.Entries.push_back(SpdEntry(0x6010, static_cast<std::uint8_t>(n + 1), 1, SpdBool, QStringLiteral("DI %1").arg(n + 1)));
        inputs.Pdos.push_back(std::move(in));
        // Device 156 names its outputs "DOUT n", the others "LED n".
        const QString output = ARow.DeviceId == 156 ? QStringLiteral("DOUT %1") : QStringLiteral("LED %1");
        TSimulatedPdo leds{0x1640, {}};
        for (int n = 0; n < 8; ++n)
            leds.Entries.push_back(SpdEntry(0x7010, static_cast<std::uint8_t>(n + 1), 1, SpdBool, output.arg(n + 1)));
        leds.Entries.push_back(SpdEntry(0x7011, 1, 16, SpdUnsigned16, QStringLiteral("Duty Cycle 1")));
        leds.Entries.push_back(SpdEntry(0x7011, 2, 16, SpdUnsigned16, QStringLiteral("Period 1")));
        outputs.Pdos.push_back(std::move(leds));
        // Two output sub-modules and a digital-input sub-module in the first three slots.
        layout.ModuleTypes = {200, 201, 17, 0};
        break;
    }
    case spdAnalogueOutput:
        outputs.Pdos.push_back({0x1640, {SpdEntry(0x7010, 1, 32, SpdReal32, QStringLiteral("LED 1"))}});
        inputs.Pdos.push_back({0x1A40, {SpdEntry(0x6010, 1, 32, SpdReal32, QStringLiteral("AO 1"))}});
        break;
    case spdAnalogueOutputs:
        for (int n = 0; n < ARow.Channels; ++n)
            outputs.Pdos.push_back({static_cast<std::uint16_t>(0x1640 + n),
                                    {SpdEntry(static_cast<std::uint16_t>(0x7100 + 0x10 * n), 1, 32, SpdReal32,
                                              QStringLiteral("AO %1").arg(n + 1))}});
        break;
    case spdFrames:
        for (int n = 0; n < ARow.Channels; ++n) {
            const auto sub = static_cast<std::uint8_t>(n + 1);
            inputs.Pdos.push_back({static_cast<std::uint16_t>(0x1A40 + n),
                                   {SpdEntry(0x6050, sub, 64, SpdOctets, QStringLiteral("Frame seg %1").arg(n + 1))}});
            outputs.Pdos.push_back({static_cast<std::uint16_t>(0x1640 + n),
                                    {SpdEntry(0x7040, sub, 64, SpdOctets, QStringLiteral("Frame seg %1").arg(n + 1))}});
        }
        outputs.Pdos.push_back({0x1650, {SpdEntry(0x7041, 1, 8, SpdUnsigned8, QStringLiteral("TxFrame 1"))}});
        break;
    case spdDigitalCounters: {
        // The module carries its commands in its own area: behind the channels of each direction.
        inputs.Pdos.front().Entries.push_back(SpdEntry(0x6002, 1, 1, SpdBool, QStringLiteral("DIN 1")));
        inputs.Pdos.front().Entries.push_back(SpdEntry(0x6002, 2, 1, SpdBool, QStringLiteral("DIN 2")));
        inputs.Pdos.front().Entries.push_back(SpdPadding(6));
        // Each counter's value a sample: 64 bits, as the master reads it.
        for (int n = 0; n < ARow.Channels; ++n)
            inputs.Pdos.push_back({static_cast<std::uint16_t>(0x1A60 + n),
                                   {SpdEntry(static_cast<std::uint16_t>(0x6060 + n), 1, 64, SpdUnsigned64,
                                             QStringLiteral("CNT %1").arg(n + 1))}});
        inputs.Pdos.push_back({0x1A01, {SpdEntry(0x6004, 1, 112, SpdOctets, QStringLiteral("MKTestInput"))}});
        outputs.Pdos.push_back({0x1601, {SpdEntry(0x7020, 1, 112, SpdOctets, QStringLiteral("MKTestOutput"))}});
        break;
    }
    }
    // A module that carries its commands in its own area has its command slots behind its
    // channels in each direction (the counter module puts them there itself); the others take
    // theirs through the shared command groups.
    const bool ownCommandArea = SpdHasOwnCommandArea(ARow.DeviceId);
    if (ownCommandArea && ARow.Kind != spdDigitalCounters) {
        inputs.Pdos.push_back({0x1A01, {SpdEntry(0x6004, 1, 112, SpdOctets, QStringLiteral("MKTestInput"))}});
        outputs.Pdos.push_back({0x1601, {SpdEntry(0x7020, 1, 112, SpdOctets, QStringLiteral("MKTestOutput"))}});
    }
    layout.SyncManagers.push_back(std::move(outputs));
    layout.SyncManagers.push_back(std::move(inputs));
    if (!ownCommandArea)
        SpdAddCommandGroupManagers(layout);
    return layout;
}

QByteArray SpdLittle(std::uint64_t AValue, int ABytes)
{
    QByteArray bytes;
    for (int i = 0; i < ABytes; ++i)
        bytes.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

bool SimulatedProcessDataLayout(std::uint32_t ADeviceId, TSimulatedProcessDataLayout& ALayout)
{
    for (const TSpdRow& row : SpdRows)
        if (row.DeviceId == ADeviceId) {
            ALayout = SpdBuild(row);
            return true;
        }
    return false;
}

TSimulatedProcessDataLayout SimulatedThermocoupleProcessDataLayout(int AChannels)
{
    return SpdBuild({100, spdThermocoupleInputs, AChannels});
}

TSimulatedProcessDataLayout SimulatedRtdProcessDataLayout(int AChannels)
{
    return SpdBuild({106, spdAnalogueInputs, AChannels});
}

std::vector<std::uint32_t> SimulatedProcessDataDeviceIds()
{
    std::vector<std::uint32_t> ids;
    for (const TSpdRow& row : SpdRows)
        ids.push_back(row.DeviceId);
    return ids;
}

void InstallProcessData(TSimulatedEthercatSlave& ASlave, const TSimulatedProcessDataLayout& ALayout)
{
    // Sync managers 0 and 1 are the mailbox (types 1 and 2); the process managers follow.
    const auto managers = static_cast<std::uint8_t>(2 + ALayout.SyncManagers.size());
    ASlave.AddObject(0x1C00, QStringLiteral("Sync manager type"), 8);
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("SubIndex 000"), SpdUnsigned8, SpdLittle(managers, 1));
    ASlave.SetEntryValue(0x1C00, 1, QStringLiteral("SubIndex 001"), SpdUnsigned8, SpdLittle(1, 1));
    ASlave.SetEntryValue(0x1C00, 2, QStringLiteral("SubIndex 002"), SpdUnsigned8, SpdLittle(2, 1));
    for (std::size_t m = 0; m < ALayout.SyncManagers.size(); ++m) {
        const TSimulatedSyncManagerLayout& manager = ALayout.SyncManagers[m];
        const auto number = static_cast<std::uint8_t>(2 + m);
        ASlave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(number + 1), QStringLiteral("SubIndex %1").arg(number + 1, 3, 10, QLatin1Char('0')),
                             SpdUnsigned8, SpdLittle(manager.Type, 1));
        const auto assignment = static_cast<std::uint16_t>(0x1C10 + number);
        ASlave.AddObject(assignment, manager.Type == 3 ? QStringLiteral("RxPDO assign") : QStringLiteral("TxPDO assign"), 8);
        ASlave.SetEntryValue(assignment, 0, QStringLiteral("SubIndex 000"), SpdUnsigned8, SpdLittle(manager.Pdos.size(), 1));
        for (std::size_t p = 0; p < manager.Pdos.size(); ++p) {
            const TSimulatedPdo& pdo = manager.Pdos[p];
            ASlave.SetEntryValue(assignment, static_cast<std::uint8_t>(p + 1), QStringLiteral("SubIndex %1").arg(p + 1, 3, 10, QLatin1Char('0')),
                                 SpdUnsigned16, SpdLittle(pdo.Index, 2));
            ASlave.AddObject(pdo.Index, QStringLiteral("PDO mapping %1").arg(pdo.Index, 4, 16, QLatin1Char('0')).toUpper(), 9);
            ASlave.SetEntryValue(pdo.Index, 0, QStringLiteral("SubIndex 000"), SpdUnsigned8, SpdLittle(pdo.Entries.size(), 1));
            for (std::size_t e = 0; e < pdo.Entries.size(); ++e) {
                const TSimulatedPdoEntry& entry = pdo.Entries[e];
                const std::uint32_t mapping = (std::uint32_t(entry.Index) << 16) | (std::uint32_t(entry.SubIndex) << 8) | entry.BitLength;
                ASlave.SetEntryValue(pdo.Index, static_cast<std::uint8_t>(e + 1), QStringLiteral("SubIndex %1").arg(e + 1, 3, 10, QLatin1Char('0')),
                                     SpdUnsigned32, SpdLittle(mapping, 4));
                if (entry.Index == 0)
                    continue; // padding has no object
                TSimulatedCoeEntry described;
                described.Name = entry.Name;
                described.DataType = entry.DataType;
                described.BitLength = entry.BitLength;
                described.Value = QByteArray(std::max(1, entry.BitLength / 8), '\0');
                ASlave.SetEntry(entry.Index, entry.SubIndex, described);
            }
        }
    }
    if (!ALayout.ModuleTypes.empty()) {
        ASlave.AddObject(0xF030, QStringLiteral("Module ident list"), 8);
        ASlave.SetEntryValue(0xF030, 0, QStringLiteral("SubIndex 000"), SpdUnsigned8, SpdLittle(ALayout.ModuleTypes.size(), 1));
        for (std::size_t i = 0; i < ALayout.ModuleTypes.size(); ++i)
            ASlave.SetEntryValue(0xF030, static_cast<std::uint8_t>(i + 1), QStringLiteral("SubIndex %1").arg(i + 1, 3, 10, QLatin1Char('0')),
                                 SpdInteger32, SpdLittle(static_cast<std::uint32_t>(ALayout.ModuleTypes[i]), 4));
    }
    // The timing devices' extra start delay in 10 ms steps (none); the data modules' sample-rate
    // setting, which the master writes before an acquisition and the cyclic messages follow.
    if (ALayout.DeviceId == 103 || ALayout.DeviceId == 245 || ALayout.DeviceId == 250)
        ASlave.SetEntryValue(0x6000, 6, QStringLiteral("Extra delay"), SpdUnsigned8, SpdLittle(0, 1));
    else if (!ASlave.HasEntry(0x8020, 1))
        ASlave.SetEntryValue(0x8020, 1, QStringLiteral("Sample Rate"), SpdUnsigned16, SpdLittle(0, 2));
    if (ASlave.SiiWord(0x200) == 0)
        ASlave.SetSiiWord(0x200, static_cast<std::uint16_t>(ALayout.Channels));
}

} // namespace velmora::platform::station
