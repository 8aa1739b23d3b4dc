// Descriptor memory: record layouts, reading a device's records from the simulated bridge chip's
// EEPROM (and from an EtherCAT slave's FPGA EEPROM), defaults and repairs of bad records, the
// device-kind questions, and the writes with their sizes, keys and copies.
#include "SimulatedUsbSlave.h"

#include "devices/KVDadezMemoryModule.h"

#include "core/runtime/DateTime.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace velmora::devices {
namespace {

using namespace devicetests;
using station::TSimFaultRule;

// TRecord needs a static Size and an Encode that fills that many bytes. Tests compare these
// encodings instead of the structs, which covers each stored byte and leaves out padding in
// memory.
template <typename TRecord>
QByteArray Encoded(const TRecord& ARecord)
{
    QByteArray bytes(static_cast<qsizetype>(TRecord::Size), '\0');
    ARecord.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// Short texts are padded with zeros. A text of N characters or more fills the field with no
// terminator, and the rest is cut off.
template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& ADest, const char* AText)
{
    ADest.fill(0);
    for (std::size_t i = 0; i < N && AText[i] != 0; ++i)
        ADest[i] = static_cast<std::uint8_t>(AText[i]);
}

// Least significant byte first: 0x1122 becomes 22 11 followed by six zeros. This is the numeric
// form of the field; text serials are put in with PutText instead.
TSerialNumberField SerialField(std::uint64_t AValue)
{
    TSerialNumberField field{};
    for (int i = 0; i < 8; ++i)
        field[i] = static_cast<std::uint8_t>(AValue >> (8 * i));
    return field;
}

// Records from 0x2000 on (the tail of the ADC2 calibration, channel offsets, GPS trim, default
// settings) need an EEPROM that holds the whole descriptor map, up to 0x2B00.
constexpr std::uint32_t DescriptorMapEnd = 0x2B00;

bool HoldsWholeMap(station::TSimulatedEeprom& AEeprom) { return AEeprom.Size() >= DescriptorMapEnd; }

// Where the simulated device's EEPROM is smaller than the descriptor map, the bridge chip's two
// EEPROM packets (0xA8 read, 0xA9 write, at most 16 bytes, writes wrapping inside their 64-byte
// page) are answered from a 16 KB EEPROM of the simulator's kind instead.
class TWholeMapEeprom {
public:
    std::int32_t Exchange(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                          std::uint32_t& AAnswerLength)
    {
        // The caller's answer buffer must hold 64 bytes. The full length is reported for writes as
        // well as for reads.
        std::fill(AAnswer, AAnswer + 64, 0);
        AAnswerLength = 64;
        // The address travels high byte first, unlike the record fields, which are little-endian:
        // 23 00 means 0x2300.
        const std::uint32_t address = (std::uint32_t(ACommand[1]) << 8) | ACommand[2];
        const std::uint32_t n = std::min<std::uint32_t>(ACommand[3], 16);
        if (ACommand[0] == fx2EEPROMRead) {
            const QByteArray bytes = Eeprom.Read(address, n);
            // A write carries four header bytes (command, two address bytes, count) before its
            // data. One shorter than it claims is skipped, so nothing is read past the command,
            // yet the answer is still DaqResultOk.
            std::memcpy(AAnswer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else if (ACommand[0] == fx2EEPROMWrite && ACommandLength >= 4 + n) {
            // WritePage rather than Write, so that a block running over a page end wraps. A module
            // that failed to split its writes would then read back wrong bytes.
            Eeprom.WritePage(address, QByteArray(reinterpret_cast<const char*>(ACommand + 4), static_cast<qsizetype>(n)));
        }
        return DaqResultOk;
    }

    station::TSimulatedEeprom Eeprom{0x4000};
};

// The descriptor memory of a simulated USB device, wired as the USB slave wires it. With
// AWholeMap the memory holds every record of the map.
class TMemorySlave {
public:
    // The callbacks set below capture this, so the object has to stay at its address. ADeviceId
    // goes to both the simulated device and the module, and the module's id decides which records
    // it reads.
    explicit TMemorySlave(std::int32_t ADeviceId, bool AWholeMap = false) : Slave(ADeviceId)
    {
        Memory.SetSyncCmd(&Slave.PortMutex);
        Memory.SetSyncPort(&Slave.PortMutex);
        Memory.SetFx2Module(&Slave.Fx2);
        Memory.SetFpgaModule(&Slave.Fpga);
        Memory.SetDeviceID(ADeviceId);
        Memory.SetOnReportDeveloper(
            [this](const QString& ASource, const QString& AMsg) { Developer.push_back({ASource, AMsg}); });
        // An EEPROM that is already large enough is left in place, so FWholeMap stays null and
        // Eeprom() keeps answering with the device's own memory.
        if (AWholeMap && !HoldsWholeMap(Slave.Device->Eeprom())) {
            FWholeMap = std::make_unique<TWholeMapEeprom>();
            // From here on Exchange answers the commands and passes nothing on to Slave.Device. A
            // test that looks at the packets the device received should not ask for the whole map.
            Slave.Fx2.SetOnSendCommand([this](const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                              std::uint8_t* AAnswer, std::uint32_t& AAnswerLength, std::uint32_t) {
                return FWholeMap->Exchange(ACommand, ACommandLength, AAnswer, AAnswerLength);
            });
        }
    }

    // The memory the module really reads, whichever of the two is in use. Tests must prepare and
    // check records through this and not through Slave.Device.
    station::TSimulatedEeprom& Eeprom() { return FWholeMap ? FWholeMap->Eeprom : Slave.Device->Eeprom(); }

    template <typename TRecord>
    void Put(std::uint16_t AAddress, const TRecord& ARecord)
    {
        // Writes straight into the image, past the packet protocol, so records prepared by a test
        // leave no trace among the received packets.
        Eeprom().Write(AAddress, Encoded(ARecord));
    }

    // A description naming the device type ADeviceText with the serial number field ASerial.
    void PutDescription(const char* ADeviceText, const TSerialNumberField& ASerial, int AHi = 1, int ALo = 0)
    {
        // Fields not set here keep the values of a default-constructed record. A text that names
        // no known type, such as "X", suits tests that connect with InitConnection(false) and keep
        // their device id.
        TRUVARED_Description desc;
        PutText(desc.DeviceID, ADeviceText);
        desc.SerialNumber = ASerial;
        desc.HWVersion_Hi = static_cast<std::uint8_t>(AHi);
        desc.HWVersion_Lo = static_cast<std::uint8_t>(ALo);
        Put(DescriptionAddress, desc);
    }

    // AProperties goes to CustomValue1 and AOptions to CustomValue3. The key is set too, since
    // without it the module ignores both words.
    void PutCustomDescription(std::uint32_t AProperties, std::uint32_t AOptions)
    {
        TRUVARED_CustomDescription custom;
        custom.Key = CustomDescriptionKey;
        custom.Version = 1;
        custom.CustomValue1 = AProperties;
        custom.CustomValue3 = AOptions;
        Put(CustomDescriptionAddress, custom);
    }

    // The bytes the simulated device received with EEPROM write packets: (address, data).
    std::vector<std::pair<int, QByteArray>> EepromWrites() const
    {
        std::vector<std::pair<int, QByteArray>> result;
        // The casts to unsigned keep bytes from 0x80 up from being sign-extended when the address
        // is put together. The data starts at byte 4 and its length is byte 3, so padding at the
        // end of a packet is left out.
        for (const QByteArray& p : Slave.Packets(fx2EEPROMWrite))
            result.push_back({(static_cast<std::uint8_t>(p[1]) << 8) | static_cast<std::uint8_t>(p[2]),
                              p.mid(4, static_cast<std::uint8_t>(p[3]))});
        return result;
    }

    // Declared before Memory and so destroyed after it: the module holds pointers to the mutex,
    // the bridge chip and the FPGA inside this member.
    TSimulatedUsbSlave Slave;
    TKVDadezMemoryModule Memory;
    std::vector<TReport> Developer;

private:
    std::unique_ptr<TWholeMapEeprom> FWholeMap;
};

// Exposes the raw memory access of the module.
class TRawMemory : public TKVDadezMemoryModule {
public:
    using TKVDadezMemoryModule::ReadDescriptorMemory;
    using TKVDadezMemoryModule::WriteDescriptorMemory;
};

TEST(DescriptorRecords, FieldsAreStoredLittleEndianAndPacked)
{
    TRUVARED_DescriptionEx ex;
    ex.Key = DescriptionExKey;
    ex.Version = 1;
    ex.LogicalID = 0x11223344;
    // The key 0x1905 takes four bytes with the low one first, and LogicalID 0x11223344 ends the
    // record as 44 33 22 11.
    EXPECT_EQ(Encoded(ex), Bytes({0x05, 0x19, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));

    TRUVARED_Desc_ADC4 adc4;
    adc4.Key = DescADC4Key;
    adc4.Version = 1;
    adc4.CalDay = 15;
    adc4.CalMonth = 3;
    adc4.CalYear = 2024;
    adc4.VCXOPulseWidth = 8192;
    adc4.CalManufacturerID = 7;
    // CalYear 2024 is 0x07E8 and is stored as E8 07; the pulse width 8192 is 0x2000 and is stored
    // as 00 20. The record is 12 bytes with no gaps between the fields.
    EXPECT_EQ(Encoded(adc4), Bytes({0x89, 0xA2, 0, 0, 1, 15, 3, 0xE8, 0x07, 0x00, 0x20, 7}));

    // The ADC2 record: 565 bytes with the fields at their offsets.
    TRUVARED_Desc_ADC2 adc2;
    // Four blocks of 8 x 4 floats follow the key, 128 bytes each, from 4, 132, 260 and 388. The
    // last element of a block lies 124 bytes after its start, which gives 384 and 512 for the two
    // offset tables.
    adc2.Key = DescADC2Key;
    adc2.SlowFactor[0][0] = 1.0f;   // 0x3F800000 at 4
    adc2.FastFactor[0][1] = -2.0f;  // 0xC0000000 at 132 + 4
    adc2.SlowOffset[7][3] = 0.5f;   // 0x3F000000 at 384
    adc2.FastOffset[7][3] = 0.25f;  // 0x3E800000 at 512
    adc2.VCXOPulseWidth = 0x1234;
    adc2.PositiveVoltage[0] = -2;
    adc2.NegativeVoltage[7] = 0x0102;
    adc2.CalDay = 9;
    adc2.CalMonth = 12;
    adc2.CalYear = 2023;
    adc2.Version = DescADC2Version2;
    adc2.CalManufacturerID = 0xAB;
    adc2.CalDateOffset = 0x0203;
    const QByteArray b = Encoded(adc2);
    ASSERT_EQ(b.size(), 565);
    EXPECT_EQ(b.mid(0, 4), Bytes({0x88, 0xA2, 0, 0}));
    EXPECT_EQ(b.mid(4, 4), Bytes({0, 0, 0x80, 0x3F}));
    EXPECT_EQ(b.mid(136, 4), Bytes({0, 0, 0, 0xC0}));
    EXPECT_EQ(b.mid(384, 4), Bytes({0, 0, 0, 0x3F}));
    EXPECT_EQ(b.mid(512, 4), Bytes({0, 0, 0x80, 0x3E}));
    // The pulse width at 516 is followed directly by the eight positive voltages from 518, where
    // -2 is stored as FE FF.
    EXPECT_EQ(b.mid(516, 4), Bytes({0x34, 0x12, 0xFE, 0xFF}));
    EXPECT_EQ(b.mid(548, 2), Bytes({0x02, 0x01}));
    // The tail from 550: day, month, year 0x07E7, the layout version 0x00FAF322, four bytes that
    // are zero here, the manufacturer at 562 and the date offset 0x0203 as 03 02.
    EXPECT_EQ(b.mid(550, 15), Bytes({9, 12, 0xE7, 0x07, 0x22, 0xF3, 0xFA, 0, 0, 0, 0, 0, 0xAB, 0x03, 0x02}));
    const TRUVARED_Desc_ADC2 back = TRUVARED_Desc_ADC2::Decode(reinterpret_cast<const std::uint8_t*>(b.constData()));
    EXPECT_EQ(Encoded(back), b);

    // Sizes of the channel-offset records and the default settings.
    TRUVARED_Desc_ADC4_BRO offsets4;
    // The last of 16 x 8 offsets. They take 256 bytes from 25 on, so this one lies at 279 and the
    // three reserved bytes close the record at 284.
    offsets4.Offset[15][7] = -1;
    offsets4.Reserved = {1, 2, 3};
    const QByteArray o4 = Encoded(offsets4);
    ASSERT_EQ(o4.size(), 284);
    EXPECT_EQ(o4.mid(279, 5), Bytes({0xFF, 0xFF, 1, 2, 3}));
    TRUVARED_Desc_ADC7_BRO offsets7;
    offsets7.Offset[0][0] = 0x0A0B;
    // The last field of the record: its two bytes at 213 bring the size to 215.
    offsets7.Temperatures[2] = 0x0C0D;
    const QByteArray o7 = Encoded(offsets7);
    ASSERT_EQ(o7.size(), 215);
    EXPECT_EQ(o7.mid(17, 2), Bytes({0x0B, 0x0A}));
    EXPECT_EQ(o7.mid(213, 2), Bytes({0x0D, 0x0C}));
}

TEST(DescriptorRecords, SerialFieldsShowAsTextOrHexadecimalNumber)
{
    // A last byte of 0 makes the field a number, lowest byte first and shown without leading
    // zeros: 01 02 is 0x0201, so "201". The value 0 gives an empty text, and a last byte other
    // than 0 makes all eight bytes characters.
    EXPECT_EQ(TKVDadezMemoryModule::ConvertSerialNumberToStr({1, 2, 0, 0, 0, 0, 0, 0}), QStringLiteral("201"));
    EXPECT_EQ(TKVDadezMemoryModule::ConvertSerialNumberToStr({}), QString());
    EXPECT_EQ(TKVDadezMemoryModule::ConvertSerialNumberToStr({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}),
              QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(TKVDadezMemoryModule::ConvertSerialNumberToStr(SerialField(0xD0074AC2A5ULL)), QStringLiteral("D0074AC2A5"));

    // The field starts with a known value to show that a refused text leaves it untouched. An
    // empty text is refused as well and does not count as 0.
    TSerialNumberField field = SerialField(0x1122);
    EXPECT_FALSE(TKVDadezMemoryModule::ConvertStrToSerialNumber(QStringLiteral("XYZ"), field));
    EXPECT_EQ(field, SerialField(0x1122));
    EXPECT_FALSE(TKVDadezMemoryModule::ConvertStrToSerialNumber(QString(), field));
    EXPECT_EQ(field, SerialField(0x1122));
    // Small hexadecimal letters are accepted, though the conversion back gives capitals.
    ASSERT_TRUE(TKVDadezMemoryModule::ConvertStrToSerialNumber(QStringLiteral("d0074ac2a5"), field));
    EXPECT_EQ(field, (TSerialNumberField{0xA5, 0xC2, 0x4A, 0x07, 0xD0, 0, 0, 0}));
}

TEST(DescriptorRecords, DeviceTextsNameTheDeviceId)
{
    // A match needs the exact prefix and at most one digit from 1 to 8. No digit means 1, while 0
    // and 9, another letter case or a character too many give 0, the answer for an unknown device.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"RUVARED4", 4}, {"VORIV3", 3}, {"", 0},         {"RUVARED", 1},   {"VORIV", 1},     {"RUVARED1", 1},
        {"VORIV1", 1},   {"RUVARED2", 2}, {"VORIV8", 8}, {"RUVARED9", 0},  {"RUVARED0", 0},  {"ruvared4", 0},
        {"RUVARED44", 0}, {"RUVARED4 ", 0}, {"VORIV7X", 0},
    };
    for (const auto& [text, id] : cases) {
        TRUVARED_Description desc;
        PutText(desc.DeviceID, text);
        EXPECT_EQ(TKVDadezMemoryModule::DeviceIDFromDescription(desc), id) << '"' << text << '"';
    }
}

TEST(TKVDadezMemoryModule, InitConnectionReadsTheRecordsOfAUsbDevice)
{
    // The slave starts with id 0, so the 4 checked below can only come from the description, which
    // InitConnection(true) evaluates.
    TMemorySlave dev(0);
    dev.PutDescription("RUVARED4", SerialField(0xD0074AC2A5ULL), 3, 1);
    // Both counts are stored plus one: 5 in the top byte means 4 modules and 3 in the next one
    // means 2 CANs, which leaves 0 free to mean "not stored".
    dev.PutCustomDescription((5u << 24) | (3u << 16) | PropRack | PropFanless, OptIsolated | OptCANFD | OptSyncConn);
    TRUVARED_GroupDescription group;
    group.Key = GroupDescriptionKey;
    // Eight letters fill the field up to its last byte, so it reads as text, while the box serial
    // below is stored as a number and shown in hexadecimal.
    PutText(group.SerialNumber, "GRP12345");
    dev.Put(GroupDescriptionAddress, group);
    TRUVARED_GroupDescriptionEx groupEx;
    groupEx.Key = GroupDescriptionExKey;
    groupEx.LogicalID = 9;
    groupEx.BoxSerialNumber = SerialField(0xD0C45B01);
    dev.Put(GroupDescriptionExAddress, groupEx);
    TRUVARED_DescriptionEx ex;
    ex.Key = DescriptionExKey;
    ex.Version = 1;
    ex.LogicalID = 77;
    dev.Put(DescriptionExAddress, ex);
    TRUVARED_CustomDeviceName name;
    name.Key = CustomDeviceNameKey;
    PutText(name.CustomName, "Bench rack 3");
    dev.Put(CustomDeviceNameAddress, name);
    TRUVARED_Desc_ADC4 adc4;
    adc4.Key = DescADC4Key;
    adc4.Version = 1;
    adc4.CalDay = 15;
    adc4.CalMonth = 3;
    adc4.CalYear = 2024;
    adc4.VCXOPulseWidth = 9000;
    adc4.CalManufacturerID = 7;
    dev.Put(ConverterDescAddress, adc4);

    ASSERT_EQ(dev.Memory.InitConnection(true), DaqResultOk);
    TKVDadezMemoryModule& m = dev.Memory;
    EXPECT_EQ(m.DeviceID(), 4);
    EXPECT_EQ(m.SerialNumber(), QStringLiteral("D0074AC2A5"));
    EXPECT_EQ(m.GroupSerialNumber(), QStringLiteral("GRP12345"));
    EXPECT_EQ(m.BoxSerialNumber(), QStringLiteral("D0C45B01"));
    EXPECT_EQ(m.HWVersion(), QStringLiteral("3.1"));
    EXPECT_EQ(m.CustomDeviceName(), QStringLiteral("Bench rack 3"));
    EXPECT_EQ(m.RUVARED_DescEx().LogicalID, 77u);
    EXPECT_EQ(m.RUVARED_GroupDescEx().LogicalID, 9u);
    // PropRack without the horizontal bit means a vertical rack.
    EXPECT_TRUE(m.IsVRack());
    EXPECT_FALSE(m.IsHRack());
    EXPECT_EQ(m.RackString(), QStringLiteral("Vertical"));
    EXPECT_TRUE(m.IsFanless());
    EXPECT_FALSE(m.IsCANOff());
    EXPECT_EQ(m.GetNoOfModules(), 4);
    EXPECT_EQ(m.GetNoOfCANs(), 255); // only device id 8 keeps a CAN count
    EXPECT_TRUE(m.IsCANFD());
    EXPECT_TRUE(m.IsIsolated());
    EXPECT_FALSE(m.IsWaterproof());
    EXPECT_FALSE(m.HasSyncConn()); // bit set: no connector on device id 4
    EXPECT_EQ(m.CalDate(), core::EncodeDate(2024, 3, 15));
    EXPECT_EQ(m.CalManufacturerID(), 7);
    // The 12 byte ADC4 record has no date offset, so there is no adjustment date and 0.0 stands
    // for that.
    EXPECT_EQ(m.AdjustDate(), 0.0);
    EXPECT_EQ(m.MKUSBADCDesc4().VCXOPulseWidth, 9000);
    // Missing channel offsets and default settings read as their defaults.
    EXPECT_EQ(m.MKUSBADCDesc4_BRO().Version, 0);
    EXPECT_EQ(m.SettingsOnDefault().Key, 0);
    // Everything came through the bridge chip's EEPROM; the FPGA was not asked.
    EXPECT_FALSE(dev.Slave.Packets(fx2EEPROMRead).empty());
    EXPECT_TRUE(dev.Slave.Device->Fpga().ReceivedCommands().empty());
    EXPECT_TRUE(dev.Developer.empty());
}

TEST(TKVDadezMemoryModule, AFailedDescriptionReadEndsTheConnectAndBadRecordsGetDefaults)
{
    TMemorySlave dev(4);
    // The fault strikes a single EEPROM read, which is why the second connect below succeeds
    // without any reset.
    dev.Slave.Device->InjectFault({station::sfTransportError, fx2EEPROMRead, -1, 1, 0});
    EXPECT_NE(dev.Memory.InitConnection(true), DaqResultOk);
    EXPECT_EQ(dev.Memory.DeviceID(), 4); // not changed
    // One packet shows that the first failure ends the connect; no further record is tried.
    EXPECT_EQ(dev.Slave.Packets(fx2EEPROMRead).size(), 1u);

    // An erased memory: no key is valid, every question answers its default.
    ASSERT_EQ(dev.Memory.InitConnection(true), DaqResultOk);
    TKVDadezMemoryModule& m = dev.Memory;
    // The id given at construction is replaced even when the text names no device: erased bytes
    // match no type, and the result is 0, not the former 4.
    EXPECT_EQ(m.DeviceID(), 0);
    // Erased bytes: a last byte that is not 0 makes the field a text.
    EXPECT_EQ(m.SerialNumber(), QString(8, QChar(0xFF)));
    EXPECT_EQ(m.CustomDeviceName(), QString());
    EXPECT_EQ(m.RUVARED_CustomDesc().Key, 0);
    EXPECT_EQ(m.RUVARED_GroupDesc().Key, 0);
    EXPECT_EQ(m.GroupSerialNumber(), QString());
    EXPECT_EQ(m.RackString(), QStringLiteral("No"));
    // 255 is the answer for a count that is not known, as distinct from a stored count of 0.
    EXPECT_EQ(m.GetNoOfModules(), 255);
    EXPECT_FALSE(m.HasSyncConn());
    EXPECT_EQ(m.CalDate(), 0.0);

    TRUVARED_Desc_GPS gps;
    // A missing record is not a failed read here: the answer is DaqResultOk and the caller gets
    // defaults, such as a scale of 1000000 in place of the erased bytes.
    EXPECT_EQ(m.GetDescGPS(gps), DaqResultOk);
    EXPECT_EQ(gps.DACScale, 1000000);
    EXPECT_EQ(gps.DACOffset, 0);
    TRUVARED_Desc_ADC adc;
    EXPECT_EQ(m.GetDescADC(adc), DaqResultOk);
    EXPECT_EQ(adc.FastFactor[0], 1.0f);
    // The neutral value of a slow offset in this older record is 500, whereas GetDescADC2 falls
    // back to 0.
    EXPECT_EQ(adc.SlowOffset[2], 500.0f);
    TSettingsOnDefault settings;
    // In contrast to the calibration getters, missing default settings are reported with 2, and
    // the record comes back with a size of 0.
    EXPECT_EQ(m.GetSettingsOnDefault(settings), 2);
    EXPECT_EQ(settings.StrucSize, 0);
}

TEST(TKVDadezMemoryModule, PropertyAndOptionWordsNeedTheKey)
{
    TRUVARED_CustomDescription desc;
    desc.Key = CustomDescriptionKey;
    // The module count sits in bits 24 to 31 and the CAN count in bits 16 to 23, each plus one, so
    // 5 and 3 read as 4 and 2.
    desc.CustomValue1 = (5u << 24) | (3u << 16);
    EXPECT_EQ(TKVDadezMemoryModule::GetNoOfModulesProps(desc), 4);
    EXPECT_EQ(TKVDadezMemoryModule::GetNoOfCANsProps(desc), 2);
    // The CAN byte is now 0, which reads as 255, "not stored".
    desc.CustomValue1 = 5u << 24;
    EXPECT_EQ(TKVDadezMemoryModule::GetNoOfCANsProps(desc), 255);
    // Stores 7 + 1 = 8 in its own byte and leaves the module byte alone.
    TKVDadezMemoryModule::SetNoOfCANsProps(desc, 7);
    EXPECT_EQ(desc.CustomValue1, (5u << 24) | (8u << 16));
    // 255 clears the module byte to 0, so it reads back as 255 again. The CAN byte stays at 8.
    TKVDadezMemoryModule::SetNoOfModulesProps(desc, 255);
    EXPECT_EQ(desc.CustomValue1, 8u << 16);

    using TGet = bool (*)(const TRUVARED_CustomDescription&);
    using TSet = void (*)(TRUVARED_CustomDescription&, bool);
    // Option tells which word holds the bit: CustomValue3 when true, CustomValue1 when false. The
    // two words reuse the same bit values (0x2 is rack in one and waterproof in the other), so a
    // flag put in the wrong word would change the meaning of another.
    const struct {
        const char* Name;
        TGet Get;
        TSet Set;
        bool Option;
        std::uint32_t Bit;
    } flags[] = {
        {"box", &TKVDadezMemoryModule::GetIsBoxProps, &TKVDadezMemoryModule::SetIsBoxProps, false, 0x1},
        {"rack", &TKVDadezMemoryModule::GetIsRackProps, &TKVDadezMemoryModule::SetIsRackProps, false, 0x2},
        {"hrack", &TKVDadezMemoryModule::GetIsHRackProps, &TKVDadezMemoryModule::SetIsHRackProps, false, 0x4},
        {"fanless", &TKVDadezMemoryModule::GetIsFanlessProps, &TKVDadezMemoryModule::SetIsFanlessProps, false, 0x8},
        {"canoff", &TKVDadezMemoryModule::GetIsCANOffProps, &TKVDadezMemoryModule::SetIsCANOffProps, false, 0x10},
        {"50k", &TKVDadezMemoryModule::GetIsMaxSR50kHzProps, &TKVDadezMemoryModule::SetIsMaxSR50kHzProps, false, 0x20},
        {"waterproof", &TKVDadezMemoryModule::GetIsWaterproof, &TKVDadezMemoryModule::SetIsWaterproof, true, 0x2},
        {"ethercat", &TKVDadezMemoryModule::GetIsEtherCAT, &TKVDadezMemoryModule::SetIsEtherCAT, true, 0x4},
        {"isopower", &TKVDadezMemoryModule::GetIsIsoPower, &TKVDadezMemoryModule::SetIsIsoPower, true, 0x8},
        {"isolated", &TKVDadezMemoryModule::GetIsIsolated, &TKVDadezMemoryModule::SetIsIsolated, true, 0x10},
        {"mini", &TKVDadezMemoryModule::GetIsMini, &TKVDadezMemoryModule::SetIsMini, true, 0x20},
        {"canusb", &TKVDadezMemoryModule::GetIsTavrenCANUSB, &TKVDadezMemoryModule::SetIsTavrenCANUSB, true, 0x40},
        {"pps", &TKVDadezMemoryModule::GetHasExternalPPSProps, &TKVDadezMemoryModule::SetHasExternalPPSProps, true, 0x80},
        {"hd", &TKVDadezMemoryModule::GetIsHD, &TKVDadezMemoryModule::SetIsHD, true, 0x100},
        {"demo", &TKVDadezMemoryModule::GetIsDemo, &TKVDadezMemoryModule::SetIsDemo, true, 0x200},
        {"canfd", &TKVDadezMemoryModule::GetIsCANFD, &TKVDadezMemoryModule::SetIsCANFD, true, 0x400},
        {"warranty", &TKVDadezMemoryModule::GetHas7YearWarranty, &TKVDadezMemoryModule::SetHas7YearWarranty, true, 0x800},
    };
    for (const auto& f : flags) {
        SCOPED_TRACE(f.Name);
        TRUVARED_CustomDescription d;
        d.Key = CustomDescriptionKey;
        f.Set(d, true);
        EXPECT_EQ(f.Option ? d.CustomValue3 : d.CustomValue1, f.Bit);
        // The other word must stay 0, which catches a setter that works on the wrong one.
        EXPECT_EQ(f.Option ? d.CustomValue1 : d.CustomValue3, 0u);
        EXPECT_TRUE(f.Get(d));
        // 0x1905 is the key of the extended description. The bit is still set, but a getter may
        // not believe it under a foreign key.
        d.Key = 0x1905;
        EXPECT_FALSE(f.Get(d));
        d.Key = CustomDescriptionKey;
        f.Set(d, false);
        EXPECT_FALSE(f.Get(d));
        // Clearing takes the bit out again and leaves no other bit behind in either word.
        EXPECT_EQ(d.CustomValue1 | d.CustomValue3, 0u);
    }
    desc.Key = 0;
    EXPECT_EQ(TKVDadezMemoryModule::GetNoOfModulesProps(desc), 255);
}

TEST(TKVDadezMemoryModule, CountsAndSyncConnectorDependOnTheDeviceId)
{
    struct TCase {
        std::int32_t Id;
        std::uint32_t Options;
        std::uint8_t CANs, Modules;
        bool Sync, CANOff, Rack;
    };
    // Each row stores the same 4 modules, 2 CANs, CAN switch and rack bit, so differences come
    // from the device id and the option word. The connector bit has opposite meanings: on 4 and
    // 202 a set bit means no connector, on 3 it means there is one.
    const TCase cases[] = {
        {8, 0, 2, 255, true, false, true},       // CAN count only on 8; no module count, no CAN switch
        {9, 0, 255, 255, true, false, false},    // GetNoOfCANs on 9: 255 whatever is stored
        {4, 0, 255, 4, true, true, true},        // option bit 0 clear: a connector on 4
        {3, 0, 255, 255, false, false, false},   // ... and none on 3
        {3, OptSyncConn, 255, 255, true, false, false},
        {202, OptSyncConn, 255, 4, false, true, true},
        {2, 0, 255, 255, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        TMemorySlave dev(c.Id);
        // "X" names no device and would turn the id into 0, so the connect below is made with
        // false and keeps c.Id.
        dev.PutDescription("X", {});
        dev.PutCustomDescription((5u << 24) | (3u << 16) | PropCANOff | PropRack, c.Options);
        ASSERT_EQ(dev.Memory.InitConnection(false), DaqResultOk);
        EXPECT_EQ(dev.Memory.GetNoOfCANs(), c.CANs);
        EXPECT_EQ(dev.Memory.GetNoOfModules(), c.Modules);
        EXPECT_EQ(dev.Memory.HasSyncConn(), c.Sync);
        EXPECT_EQ(dev.Memory.IsCANOff(), c.CANOff);
        EXPECT_EQ(dev.Memory.IsVRack(), c.Rack);
    }
}

TEST(TKVDadezMemoryModule, DeviceKindsFollowSerialNumbersAndFlags)
{
    // Eight-digit serials of product type AType (year 0, week 23, number 1), and a twelve-digit
    // one, which belongs to the new numbering.
    const auto oldSerial = [](std::uint32_t AType) { return 0xD0000000ULL + AType * 1000000ULL + 2301; };
    // Its low digits C45B01 are those of D0C45B01, an old serial of product type 12. The number of
    // digits decides which numbering applies, so this one does not count as type 12.
    const std::uint64_t newSerial = 0xD00000C45B01ULL;
    struct TCase {
        const char* Name;
        std::int32_t Id;
        std::uint64_t Serial;
        std::uint32_t Props, Options;
        bool Isolated, Mini, MK101, MKRack08, NewRI43, Kelbo;
    };
    // The same bit or type can mean different things on different ids: the box bit gives IsMK101
    // on 2 but IsKelbo on 202, the mini bit counts on 4 and 8 but not on 7, and the isolated bit
    // has no effect on 2. When a rule changes, compare the rows of the other ids as well.
    const TCase cases[] = {
        {"old 12 on 4: legacy isolated", 4, oldSerial(12), 0, 0, true, false, false, false, false, false},
        {"old 11 on 4: not isolated", 4, oldSerial(11), 0, 0, false, false, false, false, false, false},
        {"old 45 on 7", 7, oldSerial(45), 0, 0, false, false, false, false, false, false},
        {"new numbering on 4", 4, newSerial, 0, 0, false, false, false, false, false, false},
        {"isolated bit on 4", 4, newSerial, 0, OptIsolated, true, false, false, false, false, false},
        {"isolated bit on 2", 2, newSerial, 0, OptIsolated, false, false, false, false, true, false},
        {"old 43 on 4: mini", 4, oldSerial(43), 0, 0, true, true, false, false, false, false},
        {"mini bit on 8", 8, newSerial, 0, OptMini, false, true, false, false, false, false},
        {"mini bit on 7", 7, newSerial, 0, OptMini, false, false, false, false, false, false},
        {"old 4 on 2", 2, oldSerial(4), 0, 0, false, false, true, false, false, false},
        {"box bit on 2", 2, oldSerial(2), PropBox, 0, false, false, true, false, false, false},
        {"old 5 on 2", 2, oldSerial(5), 0, 0, false, false, false, true, false, false},
        {"old 8 on 2", 2, oldSerial(8), 0, 0, false, false, false, false, true, false},
        {"new numbering on 2", 2, newSerial, 0, 0, false, false, false, false, true, false},
        {"old 16 on 4", 4, oldSerial(16), 0, 0, true, false, false, false, false, true},
        {"old 17 on 8", 8, oldSerial(17), 0, 0, false, false, false, false, false, true},
        {"box bit on 202", 202, newSerial, PropBox, 0, false, false, false, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemorySlave dev(c.Id);
        dev.PutDescription("X", SerialField(c.Serial));
        dev.PutCustomDescription(c.Props, c.Options);
        ASSERT_EQ(dev.Memory.InitConnection(false), DaqResultOk);
        EXPECT_EQ(dev.Memory.IsIsolated(), c.Isolated);
        EXPECT_EQ(dev.Memory.IsMini(), c.Mini);
        EXPECT_EQ(dev.Memory.IsMK101(), c.MK101);
        EXPECT_EQ(dev.Memory.IsMKRack08(), c.MKRack08);
        EXPECT_EQ(dev.Memory.IsNewRI43(), c.NewRI43);
        EXPECT_EQ(dev.Memory.IsKelbo(), c.Kelbo);
    }
    // 0xC45B01 is 12868353, and divided by 1 000 000 this gives product type 12, which is
    // isolated.
    EXPECT_TRUE(TKVDadezMemoryModule::IsLegacyDeviceIsolated(QStringLiteral("D0C45B01")));
    // Ten digits put the type one decimal place higher: 0x074AC2A5 is 122340005, and divided by 10
    // 000 000 this is again type 12.
    EXPECT_TRUE(TKVDadezMemoryModule::IsLegacyDeviceIsolated(QStringLiteral("D0074AC2A5")));
    EXPECT_FALSE(TKVDadezMemoryModule::IsLegacyDeviceIsolated(QStringLiteral("D00000C45B01")));
    // Ten digits of product type 11 (0xD000000000 + 11 x 10 000 000 = 0xD0068E7780).
    EXPECT_FALSE(TKVDadezMemoryModule::IsLegacyDeviceIsolated(QStringLiteral("D0068E7780")));
    // A text that is not a hexadecimal number has no product type and answers false.
    EXPECT_FALSE(TKVDadezMemoryModule::IsLegacyDeviceIsolated(QStringLiteral("XYZ")));
}

TEST(TKVDadezMemoryModule, OlderADC2LayoutsAreRepaired)
{
    // The 565 byte record runs past 0x2000, so the test needs the EEPROM that holds the whole map.
    TMemorySlave dev(2, true);
    // Stores the record in the image and reads it through the module, so what comes back has
    // passed the repairs. The image itself still holds the record as it was stored.
    const auto readBack = [&](const TRUVARED_Desc_ADC2& AStored) {
        dev.Put(ConverterDescAddress, AStored);
        TRUVARED_Desc_ADC2 d;
        EXPECT_EQ(dev.Memory.GetDescADC2(d), DaqResultOk);
        return d;
    };

    // The oldest layout kept a key in the word at offset 512.
    TRUVARED_Desc_ADC2 stored;
    stored.Key = DescADC2Key;
    for (auto& channel : stored.SlowFactor)
        channel.fill(1.1f);
    for (auto& channel : stored.FastFactor)
        channel.fill(1.2f);
    stored.SlowOffset[7][3] = 12.5f;
    // Puts the bytes of the word 0xA28B where FastOffset[7][3] lies in the newer layout, at offset
    // 512. That word marks the old layout and is not a calibration value.
    stored.FastOffset[7][3] = std::bit_cast<float>(0xA28Bu);
    stored.VCXOPulseWidth = 1;
    stored.PositiveVoltage[3] = 44;
    stored.CalDay = 3;
    stored.CalMonth = 4;
    stored.CalYear = 2010;
    stored.CalManufacturerID = 5;
    TRUVARED_Desc_ADC2 d = readBack(stored);
    // The true fast offset was overwritten by the key, so the slow offset of the same channel and
    // range, 12.5, takes its place.
    EXPECT_EQ(d.FastOffset[7][3], 12.5f);
    // The fields behind the old key are not trusted: the pulse width gets 9100, while voltages,
    // date and manufacturer become 0.
    EXPECT_EQ(d.VCXOPulseWidth, 9100);
    EXPECT_EQ(d.PositiveVoltage[3], 0);
    EXPECT_EQ(d.Version, DescADC2Version2);
    EXPECT_EQ(d.CalYear, 0);
    EXPECT_EQ(d.CalManufacturerID, 0);
    EXPECT_EQ(d.FastFactor[5][1], 1.2f); // the factors stay
    // Converting an old layout is expected work and is not reported, unlike a pulse width out of
    // bounds in a current record.
    EXPECT_TRUE(dev.Developer.empty());

    // A record of that layout whose tail is all zero is recognised the same way.
    stored.FastOffset[7][3] = 0.0f;
    stored.VCXOPulseWidth = 0;
    stored.PositiveVoltage.fill(0);
    stored.CalDay = stored.CalMonth = 0;
    stored.CalYear = 0;
    stored.Version = 0;
    d = readBack(stored);
    EXPECT_EQ(d.FastOffset[7][3], 12.5f);
    EXPECT_EQ(d.VCXOPulseWidth, 9100);

    // Without a layout version: fast factors equal to slow ones above 1.3 are re-derived from the
    // slow calibration (factor x 0.99915, offset x 1.005) and the date fields cleared.
    TRUVARED_Desc_ADC2 unversioned;
    // The alternative key is accepted as an ADC2 record too, otherwise the neutral calibration
    // would come back in place of these factors.
    unversioned.Key = DescADC2AltKey;
    for (int ch = 0; ch < 8; ++ch)
        for (int r = 0; r < 4; ++r) {
            // Slow and fast factors are made equal and lie above 1.3, from 1.5 for channel 0 to
            // 8.5 for channel 7, which is the pattern that starts the new derivation.
            unversioned.SlowFactor[ch][r] = 1.5f + ch;
            unversioned.FastFactor[ch][r] = 1.5f + ch;
            unversioned.SlowOffset[ch][r] = 100.0f * r;
            unversioned.FastOffset[ch][r] = 7.0f;
        }
    unversioned.VCXOPulseWidth = 9000;
    unversioned.CalDay = 1;
    unversioned.CalMonth = 2;
    unversioned.CalYear = 2015;
    unversioned.Version = 0x1234;
    d = readBack(unversioned);
    // 1.5 x 0.99915 = 1.498725, and the line below has 3.5 x 0.99915 = 3.497025 for channel 2.
    EXPECT_FLOAT_EQ(d.FastFactor[0][3], 1.498725f);
    EXPECT_FLOAT_EQ(d.FastFactor[2][0], 3.497025f);
    // The slow offset 300 x 1.005 = 301.5 replaces the stored 7. For range 0 the slow offset is 0,
    // so the fast one becomes 0 as well.
    EXPECT_FLOAT_EQ(d.FastOffset[0][3], 301.5f);
    EXPECT_FLOAT_EQ(d.FastOffset[1][0], 0.0f);
    EXPECT_EQ(d.SlowFactor[0][3], 1.5f);
    EXPECT_EQ(d.CalYear, 0);
    // The unknown version stays as stored; the repair does not present the record as one of the
    // newer layouts.
    EXPECT_EQ(d.Version, 0x1234);
    // A fast factor that already differs is kept.
    unversioned.FastFactor[0][3] = 1.4f;
    // One differing factor stops the derivation for the whole record. Channel 3 still has equal
    // factors of 4.5, yet its fast offset keeps the stored 7.
    d = readBack(unversioned);
    EXPECT_EQ(d.FastFactor[0][3], 1.4f);
    EXPECT_EQ(d.FastOffset[3][3], 7.0f);
}

TEST(TKVDadezMemoryModule, ADC2FieldsFollowTheLayoutVersionAndBadValuesAreReplaced)
{
    TMemorySlave dev(2, true);
    TRUVARED_Desc_ADC2 stored;
    stored.Key = DescADC2Key;
    for (auto& channel : stored.SlowFactor)
        channel.fill(1.0f);
    for (auto& channel : stored.FastFactor)
        channel.fill(1.0f);
    // A factor of 0 or NaN would spoil any value multiplied by it, so both are read as 1.0. The
    // good factors around them are kept.
    stored.SlowFactor[1][2] = 0.0f;
    stored.FastFactor[6][0] = std::numeric_limits<float>::quiet_NaN();
    // A value other than 0 keeps this record apart from the old layout, which has a key or zero in
    // this word.
    stored.FastOffset[7][3] = 1.0f;
    // One above the largest accepted width, so the read replaces it by 8192 and tells the
    // developer callback once.
    stored.VCXOPulseWidth = 13001;
    stored.CalDay = 20;
    stored.CalMonth = 6;
    stored.CalYear = 2022;
    stored.Version = DescADC2Version1;
    stored.CalManufacturerID = 9;
    // Stored on purpose in a version that does not know the field: the read below must give 0 and
    // not 30.
    stored.CalDateOffset = 30;
    dev.Put(ConverterDescAddress, stored);

    TRUVARED_Desc_ADC2 d;
    ASSERT_EQ(dev.Memory.GetDescADC2(d), DaqResultOk);
    EXPECT_EQ(d.SlowFactor[1][2], 1.0f);
    EXPECT_EQ(d.FastFactor[6][0], 1.0f);
    EXPECT_EQ(d.VCXOPulseWidth, 8192);
    ASSERT_EQ(dev.Developer.size(), 1u);
    EXPECT_EQ(dev.Developer[0].Source, QStringLiteral("TKVDadezMemoryModule.GetDescADC2"));
    EXPECT_EQ(dev.Developer[0].Msg, QStringLiteral("VCXO is out of bounds"));
    EXPECT_EQ(d.CalManufacturerID, 9); // from version 0xFAF321
    EXPECT_EQ(d.CalDateOffset, 0);     // only from 0xFAF322
    EXPECT_EQ(d.CalYear, 2022);

    // With version 0xFAF322 the offset counts: the adjustment lies 30 days before calibration.
    stored.Version = DescADC2Version2;
    // The lowest accepted width, which has to come through unchanged and without being replaced.
    stored.VCXOPulseWidth = 3000;
    dev.Put(ConverterDescAddress, stored);
    // The connect takes the id from this text. With another id the record would not be read as an
    // ADC2 calibration.
    dev.PutDescription("RUVARED2", SerialField(0xD0C45B01));
    ASSERT_EQ(dev.Memory.InitConnection(true), DaqResultOk);
    EXPECT_EQ(dev.Memory.DeviceID(), 2);
    EXPECT_EQ(dev.Memory.CalDate(), core::EncodeDate(2022, 6, 20));
    // 30 days back from 20 June 2022 is 21 May 2022.
    EXPECT_EQ(dev.Memory.AdjustDate(), core::EncodeDate(2022, 5, 21));
    EXPECT_EQ(dev.Memory.CalManufacturerID(), 9);
    EXPECT_EQ(dev.Memory.MKUSBADCDesc2().VCXOPulseWidth, 3000);

    // Writing sets the key and the newest layout version; the record reads back as written.
    TRUVARED_Desc_ADC2 written = d;
    // Key and version are cleared to show that the write fills them in the caller's record as well
    // as in the memory.
    written.Key = 0;
    written.Version = 0;
    // 1.0625 is exact in binary, and since the comparison is made on bytes, a changed last bit
    // would be seen.
    written.SlowFactor[4][1] = 1.0625f;
    written.CalDateOffset = 12;
    ASSERT_EQ(dev.Memory.SetDescADC2(written), DaqResultOk);
    EXPECT_EQ(written.Key, DescADC2Key);
    EXPECT_EQ(written.Version, DescADC2Version2);
    EXPECT_EQ(dev.Eeprom().Read(ConverterDescAddress, 565), Encoded(written));
    // The module's own copy follows the write, so the getters answer with the new values without
    // another connect.
    EXPECT_EQ(Encoded(dev.Memory.MKUSBADCDesc2()), Encoded(written));
    TRUVARED_Desc_ADC2 reread;
    ASSERT_EQ(dev.Memory.GetDescADC2(reread), DaqResultOk);
    EXPECT_EQ(Encoded(reread), Encoded(written));

    // A foreign key gives a neutral calibration.
    stored.Key = DescADC4Key;
    dev.Put(ConverterDescAddress, stored);
    // d still holds the earlier calibration, so the neutral values show that the getter overwrites
    // the whole record and leaves nothing of the old one.
    ASSERT_EQ(dev.Memory.GetDescADC2(d), DaqResultOk);
    EXPECT_EQ(d.FastFactor[0][0], 1.0f);
    EXPECT_EQ(d.SlowOffset[3][3], 0.0f);
    EXPECT_EQ(d.FastOffset[7][3], 0.0f);
    EXPECT_EQ(d.VCXOPulseWidth, 8192);
    EXPECT_EQ(d.CalYear, 0);
}

TEST(TKVDadezMemoryModule, ADC4AndADC7PulseWidthBounds)
{
    struct TCase {
        std::int32_t Id;
        std::uint16_t Stored, Read;
        bool Message;
    };
    // The accepted range is 3000 to 13000 with both ends included: 2999 and 13001 become 8192 and
    // are reported, 3000 and 13000 pass. Ids 4 and 200 use the ADC4 getter, 7 and 202 the ADC7
    // one.
    const TCase cases[] = {{4, 2999, 8192, true},   {4, 3000, 3000, false}, {200, 13000, 13000, false},
                           {200, 13001, 8192, true}, {7, 2999, 8192, true},  {202, 12000, 12000, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Id << " " << c.Stored);
        TMemorySlave dev(c.Id);
        TRUVARED_Desc_ADC4 stored;
        // The key must suit the getter, or the defaults would come back and the pulse width under
        // test would not be looked at.
        stored.Key = (c.Id == 7 || c.Id == 202) ? DescADC7Key : DescADC4Key;
        stored.Version = 0;
        stored.VCXOPulseWidth = c.Stored;
        stored.CalManufacturerID = 3;
        dev.Put(ConverterDescAddress, stored);
        TRUVARED_Desc_ADC4 d;
        const bool seven = c.Id == 7 || c.Id == 202;
        // Both getters fill the same record type, so one variable serves both. They differ in the
        // key they accept and in the source named in the report.
        ASSERT_EQ(seven ? dev.Memory.GetDescADC7(d) : dev.Memory.GetDescADC4(d), DaqResultOk);
        EXPECT_EQ(d.VCXOPulseWidth, c.Read);
        // The manufacturer 3 is stored, but a record of version 0 does not have this field yet, so
        // it reads as 0.
        EXPECT_EQ(d.CalManufacturerID, 0); // version 0
        ASSERT_EQ(dev.Developer.size(), c.Message ? 1u : 0u);
        if (c.Message) {
            EXPECT_EQ(dev.Developer[0].Source, seven ? QStringLiteral("TKVDadezMemoryModule.GetDescADC7")
                                                     : QStringLiteral("TKVDadezMemoryModule.GetDescADC4"));
            EXPECT_EQ(dev.Developer[0].Msg, QStringLiteral("VCXO is out of bounds"));
        }
    }
    // A record with another key: version 1, 1 January 1900, pulse width 8192.
    TMemorySlave dev(7);
    TRUVARED_Desc_ADC4 other;
    other.Key = DescADC4Key;
    other.CalManufacturerID = 3;
    dev.Put(ConverterDescAddress, other);
    TRUVARED_Desc_ADC7 d;
    // Id 7 expects the ADC7 key, so the ADC4 record counts as missing, and the stored manufacturer
    // 3 does not come through.
    ASSERT_EQ(dev.Memory.GetDescADC7(d), DaqResultOk);
    EXPECT_EQ(d.Version, 1);
    EXPECT_EQ(d.VCXOPulseWidth, 8192);
    EXPECT_EQ(d.CalManufacturerID, 0);
    EXPECT_EQ(core::EncodeDate(d.CalYear, d.CalMonth, d.CalDay), core::EncodeDate(1900, 1, 1));
}

TEST(TKVDadezMemoryModule, WritesSetKeysStayInsideTheirPagesAndReadBack)
{
    TMemorySlave dev(4);
    TKVDadezMemoryModule& m = dev.Memory;

    TRUVARED_Description desc;
    PutText(desc.DeviceID, "RUVARED4");
    ASSERT_TRUE(TKVDadezMemoryModule::ConvertStrToSerialNumber(QStringLiteral("D0074AC2A5"), desc.SerialNumber));
    desc.HWVersion_Hi = 2;
    TRUVARED_DescriptionEx ex;
    ex.LogicalID = 5;
    TRUVARED_CustomDescription custom;
    // Nonzero reserved words show that the write clears them in the caller's record before it is
    // stored.
    custom.Reserved1 = 0xDEAD;
    custom.Reserved4 = 0xBEEF;
    // The setters work on a record that has no key yet, unlike the getters. The key is added by
    // SetCustomDescription.
    TKVDadezMemoryModule::SetIsHRackProps(custom, true);
    // Stored as 4 in the top byte, one more than the count, and read back as 3 by the fresh module
    // below.
    TKVDadezMemoryModule::SetNoOfModulesProps(custom, 3);
    TRUVARED_GroupDescription group;
    PutText(group.SerialNumber, "GROUP-01");
    TRUVARED_GroupDescriptionEx groupEx;
    groupEx.BoxSerialNumber = SerialField(0xD0C45B01);
    groupEx.Reserved3 = 1;
    TRUVARED_Desc_ADC4 adc4;
    adc4.CalYear = 2025;
    adc4.CalMonth = 1;
    adc4.CalDay = 31;
    adc4.VCXOPulseWidth = 5000;

    // Every record lies inside the pages the bridge chip writes in one go (it refuses with 9).
    EXPECT_EQ(m.SetDescription(desc), DaqResultOk);
    EXPECT_EQ(m.SetDescriptionEx(ex), DaqResultOk);
    EXPECT_EQ(m.SetCustomDescription(custom), DaqResultOk);
    // The name field holds 16 bytes. The 26 characters are cut to "A name longer th", which fills
    // it with no terminator, so reading must stop at the field's end and not look for a zero.
    EXPECT_EQ(m.SetCustomDeviceName(QStringLiteral("A name longer than sixteen")), DaqResultOk);
    EXPECT_EQ(m.SetGroupDescription(group), DaqResultOk);
    EXPECT_EQ(m.SetGroupDescriptionEx(groupEx), DaqResultOk);
    EXPECT_EQ(m.SetDescADC4(adc4), DaqResultOk);

    // Keys and versions were set in the records given, reserved words cleared.
    EXPECT_EQ(ex.Key, DescriptionExKey);
    EXPECT_EQ(ex.Version, 1);
    EXPECT_EQ(custom.Key, CustomDescriptionKey);
    EXPECT_EQ(custom.Reserved1 | custom.Reserved4, 0u);
    EXPECT_EQ(groupEx.Reserved3, 0u);
    EXPECT_EQ(adc4.Key, DescADC4Key);
    EXPECT_EQ(adc4.Version, 1);

    // The image holds the records byte for byte.
    EXPECT_EQ(dev.Eeprom().Read(DescriptionAddress, 20), Encoded(desc));
    EXPECT_EQ(dev.Eeprom().Read(CustomDescriptionAddress, 28), Encoded(custom));
    EXPECT_EQ(dev.Eeprom().Read(CustomDeviceNameAddress, 20),
              Bytes({0x09, 0x19, 0, 0}) + QByteArray("A name longer th"));
    EXPECT_EQ(dev.Eeprom().Read(ConverterDescAddress, 12), Encoded(adc4));

    // A fresh module reads them back.
    TMemorySlave fresh(0);
    fresh.Eeprom().Fill(dev.Eeprom().Image());
    ASSERT_EQ(fresh.Memory.InitConnection(true), DaqResultOk);
    EXPECT_EQ(fresh.Memory.DeviceID(), 4);
    EXPECT_EQ(fresh.Memory.SerialNumber(), QStringLiteral("D0074AC2A5"));
    EXPECT_EQ(fresh.Memory.GroupSerialNumber(), QStringLiteral("GROUP-01"));
    EXPECT_EQ(fresh.Memory.BoxSerialNumber(), QStringLiteral("D0C45B01"));
    EXPECT_EQ(fresh.Memory.CustomDeviceName(), QStringLiteral("A name longer th"));
    EXPECT_EQ(fresh.Memory.RUVARED_DescEx().LogicalID, 5u);
    // The horizontal bit is enough for this answer; PropRack was not set in the record.
    EXPECT_EQ(fresh.Memory.RackString(), QStringLiteral("Horizontal"));
    EXPECT_EQ(fresh.Memory.GetNoOfModules(), 3);
    EXPECT_EQ(fresh.Memory.CalDate(), core::EncodeDate(2025, 1, 31));
    EXPECT_TRUE(TKVDadezMemoryModule::IsSameTRUVARED_Description(fresh.Memory.RUVARED_Desc(), desc));
    // A difference in one byte, the low version number, is enough to make two descriptions
    // unequal.
    desc.HWVersion_Lo = 1;
    EXPECT_FALSE(TKVDadezMemoryModule::IsSameTRUVARED_Description(fresh.Memory.RUVARED_Desc(), desc));
}

TEST(TKVDadezMemoryModule, AFailedWriteIsReturnedAndTheCopyHoldsTheNewValues)
{
    TMemorySlave dev(4);
    dev.PutDescription("RUVARED4", {});
    dev.PutCustomDescription(0, 0);
    ASSERT_EQ(dev.Memory.InitConnection(true), DaqResultOk);
    EXPECT_FALSE(dev.Memory.HasExternalPPS());

    // The last number, 31, is the error code of the fault, and the setter hands it on unchanged.
    // The fault is used up by one write.
    dev.Slave.Device->InjectFault({station::sfTransportError, fx2EEPROMWrite, -1, 1, 31});
    EXPECT_EQ(dev.Memory.SetHasExternalPPS(true), 31);
    // The copy changes before the write and is not taken back on failure, so the getter may be
    // ahead of the device. A caller has to look at the returned code to know what is stored.
    EXPECT_TRUE(dev.Memory.HasExternalPPS());
    // The expected record is the one from the start of the test: key and version set, both words
    // 0. Nothing of the failed write has reached the memory.
    EXPECT_EQ(dev.Eeprom().Read(CustomDescriptionAddress, 28), Encoded([] {
                  TRUVARED_CustomDescription c;
                  c.Key = CustomDescriptionKey;
                  c.Version = 1;
                  return c;
              }()));
    // The next write goes through.
    EXPECT_EQ(dev.Memory.SetHasExternalPPS(true), DaqResultOk);
    // The pointer refers to a temporary byte array that lives to the end of the full expression.
    // Decode must finish with it in that expression, as it does here.
    EXPECT_EQ(TRUVARED_CustomDescription::Decode(reinterpret_cast<const std::uint8_t*>(
                  dev.Eeprom().Read(CustomDescriptionAddress, 28).constData()))
                  .CustomValue3,
              OptExternalPPS);
}

TEST(TKVDadezMemoryModule, DefaultSettingsAreWrittenInWholeWords)
{
    // Built without the whole map on purpose, so that the packet reaches the simulated device and
    // EepromWrites can see it.
    TMemorySlave dev(4);
    TSettingsOnDefault settings;
    settings.UniqueID = 0x0102;
    settings.StrucSize = 5;
    for (int i = 0; i < 5; ++i)
        settings.Data[i] = static_cast<std::uint8_t>(0x10 + i);
    ASSERT_EQ(dev.Memory.SetSettingsOnDefault(settings), DaqResultOk);
    // 6 header bytes and 5 data bytes, rounded up to 12, from 0x2300.
    const auto writes = dev.EepromWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].first, 0x2300);
    // Two bytes each for the key 0xA28D, the id 0x0102 and the size 5, then the five data bytes.
    // The last 0 is the padding that completes the third word.
    EXPECT_EQ(writes[0].second, Bytes({0x8D, 0xA2, 0x02, 0x01, 0x05, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x00}));
    EXPECT_EQ(settings.Key, SettingsOnDefaultKey);
    EXPECT_EQ(dev.Memory.SettingsOnDefault().StrucSize, 5);

    // The most is 2042 data bytes, which with the header of 6 makes 2048. One more is refused
    // before anything is sent, so the packet count stays at 1.
    settings.StrucSize = 2043;
    EXPECT_EQ(dev.Memory.SetSettingsOnDefault(settings), DaqResultNotEnoughRoom);
    EXPECT_EQ(dev.EepromWrites().size(), 1u);
}

TEST(TKVDadezMemoryModule, RecordsAboveEightKilobytesReadBack)
{
    TMemorySlave dev(4, true);

    TSettingsOnDefault settings;
    // 306 bytes with the header, rounded up to 308. At 16 bytes a packet this takes at least 20
    // packets and crosses several 64 byte pages, so it tests the splitting too.
    settings.StrucSize = 300;
    for (int i = 0; i < 300; ++i)
        settings.Data[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(dev.Memory.SetSettingsOnDefault(settings), DaqResultOk);
    TSettingsOnDefault read;
    ASSERT_EQ(dev.Memory.GetSettingsOnDefault(read), DaqResultOk);
    EXPECT_EQ(read.StrucSize, 300);
    // 299 x 7 = 2093, which leaves 45 in a byte. A pattern that does not repeat at packet or page
    // length shows blocks that land in the wrong place.
    EXPECT_EQ(read.Data[299], static_cast<std::uint8_t>(299 * 7));
    EXPECT_EQ(read.Data[300], 0);

    // A stored size above 2042 is refused with 2.
    dev.Eeprom().Write(SettingsOnDefaultAddress + 4, Bytes({0xFB, 0x07}));
    // FB 07 is 2043, written over the size, which follows the two byte key and the two byte id.
    // The key comes back as 0, so the earlier good contents are not left in the record.
    EXPECT_EQ(dev.Memory.GetSettingsOnDefault(read), 2);
    EXPECT_EQ(read.Key, 0);

    TRUVARED_Desc_ADC4_BRO offsets;
    offsets.Version = 2;
    offsets.CalYear = 2024;
    // The last offset of the table, so the comparison after reading covers its far end. The value
    // is negative to check the sign as well.
    offsets.Offset[15][7] = -321;
    offsets.ChCheckSum[3] = 0x5A;
    ASSERT_EQ(dev.Memory.SetDescADC4B(offsets), DaqResultOk);
    TRUVARED_Desc_ADC4_BRO offsetsRead;
    ASSERT_EQ(dev.Memory.GetDescADC4B(offsetsRead), DaqResultOk);
    EXPECT_EQ(Encoded(offsetsRead), Encoded(offsets));
    // Version 0: only the head is read and the defaults apply.
    dev.Eeprom().Write(ChannelOffsetsAddress + 4, Bytes({0}));
    // offsetsRead still holds -321 from the read before, so the 0 below shows that the defaults
    // overwrite the whole table although the old offsets are still in the memory.
    ASSERT_EQ(dev.Memory.GetDescADC4B(offsetsRead), DaqResultOk);
    EXPECT_EQ(offsetsRead.Offset[15][7], 0);
    EXPECT_EQ(offsetsRead.CalYear, 1900);

    TMemorySlave gpsDevice(3, true);
    TRUVARED_Desc_GPS gps;
    // A scale of 0 is written as given but read as 1000000. The offset -17 beside it is kept, so
    // the repair concerns this one field.
    gps.DACScale = 0;
    gps.DACOffset = -17;
    ASSERT_EQ(gpsDevice.Memory.SetDescGPS(gps), DaqResultOk);
    // Names id 3, the device for which the connect reads the GPS record. Without it the id would
    // become 0.
    gpsDevice.PutDescription("VORIV3", {});
    ASSERT_EQ(gpsDevice.Memory.InitConnection(true), DaqResultOk);
    EXPECT_EQ(gpsDevice.Memory.MKUSBGPSDesc().DACScale, 1000000);
    EXPECT_EQ(gpsDevice.Memory.MKUSBGPSDesc().DACOffset, -17);
}

TEST(TKVDadezMemoryModule, RawAccessAcrossAPageIsRefusedOnBothPaths)
{
    // USB: the bridge chip refuses 10 bytes at 0x3C with 9 and sends nothing.
    TSimulatedUsbSlave slave(4);
    TRawMemory usb;
    usb.SetFx2Module(&slave.Fx2);
    usb.SetDeviceID(4);
    const std::uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 0x3C + 10 = 0x46 lies beyond the page end at 0x40.
    EXPECT_EQ(usb.WriteDescriptorMemory(0x3C, data, 10), DaqResultInvalidBlock);
    // 0x1E3C + 4 = 0x1E40 ends exactly on the page boundary, which is still inside the page.
    EXPECT_EQ(usb.WriteDescriptorMemory(0x1E3C, data, 4), DaqResultOk);
    EXPECT_TRUE(slave.Packets(fx2EEPROMWrite).size() == 1u);

    // EtherCAT slave 110: the FPGA's EEPROM, the same rule; nothing reaches the bridge chip.
    TFakeEthercatMaster master;
    master.Connected[0] = true;
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 0);
    TKVDadezFpgaModule fpga;
    fpga.SetEt1100(&et1100);
    // The module and the FPGA both need id 110. For the module it selects the FPGA's EEPROM in
    // place of the bridge chip's.
    fpga.SetDeviceID(110);
    TRawMemory ecat;
    // The bridge chip is connected as well, so the unchanged packet count further down proves that
    // the id and not a missing module chose the path.
    ecat.SetFx2Module(&slave.Fx2);
    ecat.SetFpgaModule(&fpga);
    ecat.SetDeviceID(110);
    // Bytes 60 to 67 would cross the boundary at 64. The check comes before any transfer, so the
    // wire stays empty.
    EXPECT_EQ(ecat.WriteDescriptorMemory(60, data, 8), DaqResultInvalidBlock);
    EXPECT_TRUE(master.Wire.empty());
    EXPECT_EQ(ecat.WriteDescriptorMemory(64, data, 12), DaqResultOk);
    EXPECT_EQ(master.Slaves[0].Eeprom().Read(64, 12), QByteArray(reinterpret_cast<const char*>(data), 12));
    EXPECT_EQ(slave.Packets(fx2EEPROMWrite).size(), 1u);

    // A size that is not a multiple of 4 keeps the stored byte after it.
    master.Slaves[0].Eeprom().Write(0x1E00, Bytes({0, 0, 0, 0, 0, 0, 0, 0x77}));
    // Seven bytes do not fill the second word. Its last byte must be written back as it was, or
    // the 0x77 of a neighbouring record would be lost.
    EXPECT_EQ(ecat.WriteDescriptorMemory(0x1E00, data, 7), DaqResultOk);
    EXPECT_EQ(master.Slaves[0].Eeprom().Read(0x1E00, 8), Bytes({1, 2, 3, 4, 5, 6, 7, 0x77}));

    std::uint8_t back[12] = {};
    EXPECT_EQ(ecat.ReadDescriptorMemory(64, 12, back), DaqResultOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), 12), QByteArray(reinterpret_cast<const char*>(data), 12));

    // Without the module it needs: 1.
    TRawMemory none;
    // No module is set here, so an id of either path ends with the same code and not with a null
    // access.
    none.SetDeviceID(102);
    EXPECT_EQ(none.ReadDescriptorMemory(0, 4, back), DaqResultNoTransport);
    none.SetDeviceID(4);
    EXPECT_EQ(none.WriteDescriptorMemory(0, data, 4), DaqResultNoTransport);
}

TEST(TKVDadezMemoryModule, EtherCATSlavesReadTheirRecordsFromTheFpgaEeprom)
{
    TFakeEthercatMaster master;
    master.Connected[0] = true;
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 0);
    TKVDadezFpgaModule fpga;
    fpga.SetEt1100(&et1100);
    fpga.SetDeviceID(110);
    TKVDadezMemoryModule memory;
    // No bridge chip is given to this module, so each record read below has to come through the
    // FPGA.
    memory.SetFpgaModule(&fpga);
    memory.SetDeviceID(110);

    station::TSimulatedEeprom& eeprom = master.Slaves[0].Eeprom();
    TRUVARED_Description desc;
    // Names device type 7. The connect with false must not take it over, or the id would change
    // from 110 and with it the path to the memory.
    PutText(desc.DeviceID, "RUVARED7");
    desc.SerialNumber = SerialField(0xD0074AC2A5ULL);
    eeprom.Write(DescriptionAddress, Encoded(desc));
    TRUVARED_CustomDescription custom;
    custom.Key = CustomDescriptionKey;
    custom.Version = 1;
    custom.CustomValue3 = OptEtherCAT | OptIsolated;
    eeprom.Write(CustomDescriptionAddress, Encoded(custom));
    // Id 110 reads its calibration as an ADC7 record, so the ADC7 key is needed for the date and
    // the pulse width to come through.
    TRUVARED_Desc_ADC7 adc7;
    adc7.Key = DescADC7Key;
    adc7.Version = 1;
    adc7.CalYear = 2021;
    adc7.CalMonth = 11;
    adc7.CalDay = 2;
    adc7.VCXOPulseWidth = 4000;
    eeprom.Write(ConverterDescAddress, Encoded(adc7));

    // The device id of the slave stays: it is not read from the description here.
    ASSERT_EQ(memory.InitConnection(false), DaqResultOk);
    EXPECT_EQ(memory.DeviceID(), 110);
    EXPECT_EQ(memory.SerialNumber(), QStringLiteral("D0074AC2A5"));
    EXPECT_TRUE(memory.IsEtherCAT());
    EXPECT_TRUE(memory.IsIsolated());
    EXPECT_EQ(memory.CalDate(), core::EncodeDate(2021, 11, 2));
    EXPECT_EQ(memory.MKUSBADCDesc7().VCXOPulseWidth, 4000);
    // Shows that the values came over the simulated slave and were not defaults that happened to
    // match.
    EXPECT_FALSE(master.Slaves[0].ReceivedCommands(29).empty());
}

} // namespace
} // namespace velmora::devices
