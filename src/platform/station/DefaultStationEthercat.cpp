// The default station's EtherCAT rack: one wired adapter of the station with a chain behind it, a
// gate heading a universal module and a banana-socket voltage module. Each module carries what
// the program reads of it: identity, versions, serial number and dates, its channel count in the
// information EEPROM and its coefficient objects (gains 1, offsets 0 as the factory leaves them).
// The modules' channels are station inputs on the test board's channels, listed by the DAQ
// application under the modules' serial numbers (SimulatedRackInputs.h).
#include "platform/station/DefaultStation.h"

#include "platform/network/NetworkAdapters.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <QByteArray>

#include <cstring>

namespace velmora::platform::station {

namespace {

constexpr std::uint32_t StationEthercatVendorId = 0x00000A5Bu;
constexpr std::uint16_t CoeTypeReal64 = 0x0011;
constexpr std::uint16_t CoeTypeInteger32 = 0x0004;

template <typename T>
QByteArray StationLittle(T AValue)
{
    QByteArray bytes(static_cast<int>(sizeof(T)), '\0');
    std::memcpy(bytes.data(), &AValue, sizeof(T)); // the station runs little-endian
    return bytes;
}

struct TStationEthercatModule {
    std::uint32_t DeviceId;
    const char* Name;
    std::uint64_t Serial;
    std::uint16_t Channels;
    const char* HWVersion;
};

// The rack as it leaves the factory: the gate (device 250, sub type 0, distributed clocks,
// firmware 1.30, system serial number), the 4-channel universal module (231, front version 1) and
// the 4-channel LV-BAN module (226).
const TStationEthercatModule StationEthercatModules[] = {
    {250, "PELMIRr-GATE", 0x0FA0000101ULL, 0, "1.0.0.1"},
    {231, "PELMIRr-4xUNI", 0x0E70000102ULL, 4, "1.0.0.1"},
    {226, "PELMIRr-4xLV-BAN", 0x0E20000103ULL, 4, "1.0.0.1"},
};
constexpr std::uint64_t StationRackSystemSerial = 0x0FA0000100ULL;

// The voltage ranges of the universal and the LV-BAN module by range index (V).
const std::vector<double> StationRackRanges{100, 10, 1, 0.1};

// A module's serial number as the program names it (and the DAQ application lists it): the high
// half in hexadecimal, then the low half in eight hexadecimal digits.
QString StationRackSerialText(std::uint64_t ASerial)
{
    return QString::number(static_cast<std::uint32_t>(ASerial >> 32), 16).toUpper()
           + QString::number(static_cast<std::uint32_t>(ASerial), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void FillStationModule(TSimulatedEthercatSlave& ASlave, const TStationEthercatModule& AModule)
{
    ASlave.SetEntryValue(0x100A, 0, QStringLiteral("Manufacturer software version"), CoeTypeVisibleString,
                         QByteArray("1.30"));
    ASlave.SetEntryValue(0x1009, 0, QStringLiteral("Manufacturer hardware version"), CoeTypeVisibleString,
                         QByteArray(AModule.HWVersion));
    // Serial number (the gate's at sub-index 8, the modules' at 4) and the two dates.
    const bool gate = AModule.DeviceId == 250;
    ASlave.SetEntryValue(0x8020, gate ? 8 : 4, QStringLiteral("Serial number"), CoeTypeUnsigned64,
                         StationLittle<std::uint64_t>(AModule.Serial));
    ASlave.SetEntryValue(0x8020, 5, QStringLiteral("Adjustment date"), CoeTypeReal64, StationLittle<double>(0.0));
    ASlave.SetEntryValue(0x8020, 6, QStringLiteral("Calibration date"), CoeTypeReal64, StationLittle<double>(0.0));
    if (gate)
        ASlave.SetEntryValue(0x8000, 8, QStringLiteral("System serial number"), CoeTypeUnsigned64,
                             StationLittle<std::uint64_t>(StationRackSystemSerial));
    // The information EEPROM: channel count, sub type 0, no device flag (the flags are active-low).
    ASlave.SetSiiWord(0x200, AModule.Channels);
    ASlave.SetSiiWord(0x202, 0);
    ASlave.SetSiiWord(0x204, 0xFFFF);
    // The coefficient objects 0x8040 + channel.
    for (std::uint16_t ch = 0; ch < AModule.Channels; ++ch) {
        const auto index = static_cast<std::uint16_t>(0x8040 + ch);
        ASlave.AddObject(index, QStringLiteral("Channel %1 settings").arg(ch + 1));
        if (AModule.DeviceId == 226) {
            // Offset and gain per range: 12 + 2r and 13 + 2r.
            for (std::uint8_t r = 0; r < 4; ++r) {
                ASlave.SetEntryValue(index, static_cast<std::uint8_t>(12 + 2 * r), QStringLiteral("Voltage offset"),
                                     CoeTypeReal32, StationLittle<float>(0.0f));
                ASlave.SetEntryValue(index, static_cast<std::uint8_t>(13 + 2 * r), QStringLiteral("Voltage gain"),
                                     CoeTypeReal32, StationLittle<float>(1.0f));
            }
        } else {
            // Offset and gain pairs from sub-index 23 to 46 (odd offsets, even gains), the CMR
            // settings at 47 (stored) and 52 (volatile).
            for (std::uint8_t sub = 23; sub <= 46; ++sub)
                ASlave.SetEntryValue(index, sub, sub % 2 ? QStringLiteral("Offset") : QStringLiteral("Gain"),
                                     CoeTypeReal32, StationLittle<float>(sub % 2 ? 0.0f : 1.0f));
            ASlave.SetEntryValue(index, 47, QStringLiteral("CMR setting"), CoeTypeInteger32, StationLittle<std::int32_t>(0));
            ASlave.SetEntryValue(index, 52, QStringLiteral("CMR setting volatile"), CoeTypeInteger32,
                                 StationLittle<std::int32_t>(0));
        }
    }
    // The command channel's sync managers: mailbox out and in, process data out and in twice.
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("Sync manager types"), CoeTypeUnsigned8, QByteArray(1, 6));
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (std::uint8_t sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, sub, QString(), CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
    ASlave.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
}

} // namespace

QString TDefaultStation::EthercatAdapterGuid()
{
    return QStringLiteral("{5E7A7100-0EC0-4A1B-9C2D-00000000EC01}");
}

QString TDefaultStation::EthercatLinkName()
{
    return platform::network::TSimulatedNetworkAdapters::LinkName(EthercatAdapterGuid());
}

void TDefaultStation::StartEthercatRack()
{
    if (!FOptions.EthercatRack)
        return;
    FEthercatChain = std::make_unique<TSimulatedEthercatChain>(EthercatLinkName());
    for (const TStationEthercatModule& module : StationEthercatModules) {
        TSimulatedSlaveIdentity identity;
        identity.VendorId = StationEthercatVendorId;
        identity.DeviceId = module.DeviceId;
        identity.Revision = 0x00010002;
        identity.SerialNumber = static_cast<std::uint32_t>(module.Serial);
        identity.Name = QString::fromLatin1(module.Name);
        identity.HasDC = true;
        TSimulatedEthercatSlave& slave = FEthercatChain->AddSlave(identity);
        if (module.Channels > 0)
            WidenRackModuleMessages(slave);
        FillStationModule(slave, module);
        if (module.Channels > 0)
            WireStationRackModule(*FStation, slave, StationRackSerialText(module.Serial), module.Channels, StationRackRanges);
    }
    platform::network::TSimulatedNetworkAdapter adapter;
    adapter.Guid = EthercatAdapterGuid();
    adapter.Description = "Station EtherCAT adapter";
    adapter.OperStatus = platform::network::AdapterStatusOperational;
    platform::network::StationNetworkAdapters().AddAdapter(adapter);
}

void TDefaultStation::StopEthercatRack()
{
    if (!FEthercatChain)
        return;
    platform::network::StationNetworkAdapters().RemoveAdapter(EthercatAdapterGuid());
    FEthercatChain.reset();
}

bool TDefaultStation::SetEthercatLinkPlugged(bool APlugged)
{
    if (!FRunning || !FEthercatChain)
        return false;
    // A pulled cable: the chain answers no frame, and the adapter reports its link down.
    for (int i = 0; i < FEthercatChain->SlaveCount(); ++i)
        FEthercatChain->Slave(i).SetOffRing(!APlugged);
    // The DAQ application loses the modules with the cable, as it loses an unplugged USB device.
    for (const TStationEthercatModule& module : StationEthercatModules)
        if (module.Channels > 0)
            FStation->SetDeviceConnected(StationRackSerialText(module.Serial), APlugged);
    return platform::network::StationNetworkAdapters().SetLinkUp(EthercatAdapterGuid(), APlugged);
}

} // namespace velmora::platform::station
