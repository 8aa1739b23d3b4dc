// The SDO wrappers and the accessors over them: the failure line of an unanswered read, the
// object and sub-index of each setting, the hardware id with its extension, the PDO mapping by
// entries and by complete access, PDO assignments, sync-manager types and the range errors.
#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"
#include "ethercat/AdditionalSoemFunctions.h"
#include "support/QtPrinters.h"

using namespace velmora;
using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

class TSdoHelpers : public TEthercatChainTest {
protected:
    void SetUp() override
    {
        TEthercatChainTest::SetUp();
        AddSlaves({103});
        ASSERT_EQ(Configure(), 1);
    }
    TSimulatedEthercatSlave& Device() { return Slave(0); }
    // A mapping object with the given 32-bit entries; every mapped entry is described in its object.
    void AddMapping(std::uint16_t AObject, const std::vector<std::uint32_t>& AEntries)
    {
        Device().AddObject(AObject, QStringLiteral("mapping"));
        Device().SetEntryValue(AObject, 0, QStringLiteral("count"), CoeTypeUnsigned8,
                               QByteArray(1, static_cast<char>(AEntries.size())));
        for (std::size_t i = 0; i < AEntries.size(); ++i) {
            const std::uint32_t e = AEntries[i];
            Device().SetEntryValue(AObject, static_cast<std::uint8_t>(i + 1), QString(), CoeTypeUnsigned32, LittleBytes(e));
            TSimulatedCoeEntry described;
            described.Name = QStringLiteral("Value %1").arg(i + 1);
            described.DataType = (e & 0xFF) == 1 ? 0x0001 : CoeTypeUnsigned16;
            described.BitLength = static_cast<std::uint16_t>(e & 0xFF);
            described.Value = QByteArray(std::max<int>(1, (e & 0xFF) / 8), '\0');
            Device().SetEntry(static_cast<std::uint16_t>(e >> 16), static_cast<std::uint8_t>((e >> 8) & 0xFF), described);
        }
    }
    void AddHardwareObjects(bool AWithExtension)
    {
        Device().AddObject(0x1009, QStringLiteral("Hardware version"));
        Device().SetEntryValue(0x1009, 0, QStringLiteral("Hardware version"), CoeTypeVisibleString,
                               QByteArray("1.2.3.4\0", 8));
        Device().AddObject(0x8000, QStringLiteral("Device info"));
        Device().SetEntryValue(0x8000, 10, QStringLiteral("HW ext 1"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        Device().SetEntryValue(0x8000, 11, QStringLiteral("HW ext 2"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        if (AWithExtension)
            Device().SetEntryValue(0x8000, 9, QStringLiteral("HW ext marker"), CoeTypeUnsigned16,
                                   LittleBytes<std::uint16_t>(0xA55A));
    }
    TEthercatLogCapture FLog;
};

} // namespace

TEST_F(TSdoHelpers, AnUnansweredTypeReadKeepsItsPresetAndLogsOneLineWithItsFourBytes)
{
    std::int32_t type = 5;
    EXPECT_EQ(ReadSDOTCType(Context(), 0, 2, type), 0);
    EXPECT_EQ(type, 999);
    const QStringList lines = FLog.LinesContaining(QStringLiteral("AdditionalSoemFunction.SDORead"));
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines[0];
    EXPECT_TRUE(line.startsWith(QStringLiteral("Ethercat AdditionalSoemFunction.SDORead Slave: Device103 Context: ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(", SlavePosition: 1, Index: 8042, SubIndex: 01, CA: False, Size: 4, P: ")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", Data: E7 03 00 00 , Timeout: 500000, Warning: True"))) << line.toStdString();

    // Answered, nothing is logged.
    Device().SetEntryValue(0x8042, 1, QStringLiteral("TC type"), CoeTypeUnsigned32, LittleBytes<std::int32_t>(3));
    EXPECT_EQ(ReadSDOTCType(Context(), 0, 2, type), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("AdditionalSoemFunction.SDO")).size(), 1);

    // A failed write names its size "PSize".
    EXPECT_EQ(WriteSDOVoltageGain(Context(), 0, 7, 12), 0);
    const QStringList writes = FLog.LinesContaining(QStringLiteral("AdditionalSoemFunction.SDOWrite"));
    ASSERT_EQ(writes.size(), 1);
    EXPECT_TRUE(writes[0].contains(QStringLiteral("Index: 8047, SubIndex: 05, CA: False, PSize: 2,"))) << writes[0].toStdString();
}

// The command slot carries the lock password (command 32); a failed download there must not log
// it, while any other object's bytes still show.
TEST_F(TSdoHelpers, AFailedCommandSlotDownloadHidesItsBytesOthersShowThem)
{
    const std::uint8_t slot[14] = {1, 0, 0, 0, 32, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    EXPECT_EQ(SDOWrite(Context(), 1, 0x7020, 1, true, 14, slot, SdoTimeout, true), 0);
    EXPECT_EQ(SDOWrite(Context(), 1, 0x7021, 1, true, 2, slot + 6, SdoTimeout, true), 0);
    const QStringList writes = FLog.LinesContaining(QStringLiteral("AdditionalSoemFunction.SDOWrite"));
    ASSERT_EQ(writes.size(), 2);
    EXPECT_TRUE(writes[0].contains(QStringLiteral("Index: 7020, SubIndex: 01, CA: True, PSize: 14,"))) << writes[0].toStdString();
    EXPECT_TRUE(writes[0].contains(QStringLiteral(", Data: -- -- -- -- -- -- -- -- -- -- -- -- -- -- , Timeout: ")))
        << writes[0].toStdString();
    EXPECT_FALSE(writes[0].contains(QStringLiteral("12 34 56 78")));
    EXPECT_TRUE(writes[1].contains(QStringLiteral(", Data: 12 34 , Timeout: "))) << writes[1].toStdString();
}

TEST_F(TSdoHelpers, AccessorsReachTheirObjectAndSubIndex)
{
    struct TCase {
        const char* Name;
        std::function<int()> Write;
        std::uint16_t Index;
        std::uint8_t Sub;
        QByteArray Bytes;
    };
    TECX_Context* c = Context();
    const TCase cases[] = {
        {"raw values", [c] { return WriteSDORawValues(c, 0, true); }, 0x8020, 3, LittleBytes<std::uint16_t>(1)},
        {"device word", [c] { return WriteSDODeviceWord(c, 0, 6, 0x1234); }, 0x8020, 6, LittleBytes<std::uint16_t>(0x1234)},
        {"adjust date", [c] { return WriteSDOSJAdjustDate(c, 0, 45000.5); }, 0x8020, 9, LittleBytes(45000.5)},
        {"calib date", [c] { return WriteSDOSJCalibDate(c, 0, 45001.25); }, 0x8020, 10, LittleBytes(45001.25)},
        {"serial of 103", [c] { return WriteSDOSerialNumber(c, 0, 103, 123456); }, 0x8020, 8, LittleBytes<std::uint64_t>(123456)},
        {"serial of 101", [c] { return WriteSDOSerialNumber(c, 0, 101, 77); }, 0x8020, 4, LittleBytes<std::uint64_t>(77)},
        {"tc type", [c] { return WriteSDOTCType(c, 0, 1, 4); }, 0x8041, 1, LittleBytes<std::int32_t>(4)},
        {"voltage gain", [c] { return WriteSDOVoltageGain(c, 0, 3, 9); }, 0x8043, 5, LittleBytes<std::uint16_t>(9)},
        {"th gain 32", [c] { return WriteSDOTHVoltageGain32(c, 0, 0, 1.5f); }, 0x8040, 3, LittleBytes(1.5f)},
        {"th gain 2", [c] { return WriteSDOTHVoltageGain2(c, 0, 0, 2.5f); }, 0x8040, 6, LittleBytes(2.5f)},
        {"pt1000 gain", [c] { return WriteSDOTHPt1000Gain(c, 0, 0, 0.5f); }, 0x8040, 4, LittleBytes(0.5f)},
        // 5 / 1000 / 2.5 × 2147483392 = 4294966.784, nearest float 4294966.75
        {"lv offset", [c] { return WriteSDOLVOffset(c, 0, 1, 5.0, 2.5); }, 0x8041, 2, LittleBytes(4294966.75f)},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        FChain.ClearJournal();
        Device().SetEntryValue(t.Index, t.Sub, QString::fromLatin1(t.Name), CoeTypeUnsigned32, QByteArray(t.Bytes.size(), '\0'));
        EXPECT_EQ(t.Write(), 1);
        const auto writes = Journal("ecx_SDOwrite");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].Address, t.Index);
        EXPECT_EQ(writes[0].SubIndex, t.Sub);
        EXPECT_EQ(writes[0].Bytes, t.Bytes);
    }

    float slow = 0, fast = 0;
    EXPECT_EQ(WriteSDOLVGains(c, 0, 2, 1.25f, 3.5f), 0); // neither entry exists yet
    Device().SetEntryValue(0x8042, 3, QStringLiteral("slow"), CoeTypeReal32, LittleBytes(0.0f));
    Device().SetEntryValue(0x8042, 4, QStringLiteral("fast"), CoeTypeReal32, LittleBytes(0.0f));
    EXPECT_EQ(WriteSDOLVGains(c, 0, 2, 1.25f, 3.5f), 2);
    EXPECT_EQ(ReadSDOLVGains(c, 0, 2, slow, fast), 2);
    EXPECT_EQ(slow, 1.25f);
    EXPECT_EQ(fast, 3.5f);

    double offset = 0;
    EXPECT_EQ(ReadSDOLVOffset(c, 0, 1, offset, 2.5), 1);
    EXPECT_NEAR(offset, 5.0, 1e-6);
    EXPECT_TRUE(ReadSDORawValues(c, 0));

    FChain.ClearJournal();
    EXPECT_EQ(WriteSDOSerialNumber(c, 0, 111, 5), 1);
    EXPECT_EQ(WriteSDOSerialNumber(c, 0, 228, 5), 1);
    EXPECT_TRUE(Journal("ecx_SDOwrite").empty());

    Device().SetEntryValue(0xF050, 3, QStringLiteral("Module 2"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(100));
    Device().SetEntryValue(0xF050, 4, QStringLiteral("Module 3"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0));
    EXPECT_TRUE(ReadSDOModuleDetected(c, 0, 2, true));
    EXPECT_FALSE(ReadSDOModuleDetected(c, 0, 3, true));
    EXPECT_FALSE(ReadSDOModuleDetected(c, 0, 4, false));
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Index: F050")).size(), 0);
}

TEST_F(TSdoHelpers, HardwareIdWithSixPartsWritesTheTextAndTheTwoNumbers)
{
    AddHardwareObjects(true);
    struct TCase {
        const char* Text;
        QByteArray Bytes; // what goes to 0x1009
        int Extension[2]; // -1: not written
    };
    const TCase cases[] = {
        {"1.2.3.4.5.6", QByteArray("1.2.3.4\0", 8), {5, 6}},
        {"1.2.3", QByteArray("1.2.3\0", 6), {-1, -1}},
        {" 7.8.9.10.x.65535 ", QByteArray("7.8.9.10\0", 9), {0, 65535}},
        {"12.345.678.90", QByteArray("12.345.678"), {-1, -1}}, // at most 10 bytes
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Text);
        FChain.ClearJournal();
        EXPECT_EQ(WriteSDOHardwareID(Context(), 0, QString::fromLatin1(t.Text)), 1);
        const auto writes = Journal("ecx_SDOwrite");
        ASSERT_EQ(writes.size(), t.Extension[0] < 0 ? 1u : 3u);
        EXPECT_EQ(writes[0].Address, 0x1009);
        EXPECT_EQ(writes[0].Bytes, t.Bytes);
        if (t.Extension[0] >= 0) {
            EXPECT_EQ(writes[1].Address, 0x8000);
            EXPECT_EQ(writes[1].SubIndex, 10);
            EXPECT_EQ(writes[1].Bytes, LittleBytes<std::uint16_t>(static_cast<std::uint16_t>(t.Extension[0])));
            EXPECT_EQ(writes[2].SubIndex, 11);
            EXPECT_EQ(writes[2].Bytes, LittleBytes<std::uint16_t>(static_cast<std::uint16_t>(t.Extension[1])));
        }
    }
    EXPECT_THROW(WriteSDOHardwareID(Context(), 0, QStringLiteral("1.2.3.4.65536.1")), core::ERangeError);
}

TEST_F(TSdoHelpers, HardwareIdReadAddsTheExtensionOnlyWhenTheFirmwareNamesItsMarker)
{
    AddHardwareObjects(false);
    Device().SetEntryValue(0x8000, 10, QStringLiteral("HW ext 1"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(5));
    Device().SetEntryValue(0x8000, 11, QStringLiteral("HW ext 2"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(6));
    QString id;
    EXPECT_EQ(ReadSDOHardwareID(Context(), 1, id), 1);
    EXPECT_EQ(id, QStringLiteral("1.2.3.4"));
    for (const auto& read : Journal("ecx_SDOread"))
        EXPECT_FALSE(read.Address == 0x8000 && read.SubIndex == 9);

    Device().SetEntryValue(0x8000, 9, QStringLiteral("HW ext marker"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0xA55A));
    EXPECT_EQ(ReadSDOHardwareID(Context(), 1, id), 1);
    EXPECT_EQ(id, QStringLiteral("1.2.3.4.5.6"));

    Device().SetEntryValue(0x8000, 9, QStringLiteral("HW ext marker"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x1234));
    EXPECT_EQ(ReadSDOHardwareID(Context(), 1, id), 1);
    EXPECT_EQ(id, QStringLiteral("1.2.3.4"));

    Device().SetEntryValue(0x100A, 0, QStringLiteral("Firmware"), CoeTypeVisibleString, QByteArray("2.10\0xx", 7));
    EXPECT_EQ(ReadSDOFirmwareID(Context(), 0, id), 1);
    EXPECT_EQ(id, QStringLiteral("2.10"));
}

TEST_F(TSdoHelpers, PdoMappingByCompleteAccessGivesByteAndBitOffsets)
{
    struct TCase {
        const char* Name;
        std::vector<std::uint32_t> Entries;
        std::vector<std::pair<int, int>> Offsets;
    };
    const TCase cases[] = {
        {"16, 8, 32 bits", {0x60000110, 0x60000208, 0x60000320}, {{0, 0}, {2, 0}, {3, 0}}},
        {"1, 1, 16 bits", {0x60100101, 0x60100201, 0x60100310}, {{0, 0}, {0, 1}, {0, 2}}},
    };
    auto od = std::make_unique<TEC_ODlist>();
    auto oe = std::make_unique<TEC_OElist>();
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        AddMapping(0x1A00, t.Entries);
        const std::vector<TPDOInfo> infos = GetPDOsInfoCA(Context(), 0, 0x1A00, *od, *oe);
        ASSERT_EQ(infos.size(), t.Entries.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(infos[i].ByteOffset, t.Offsets[i].first) << i;
            EXPECT_EQ(infos[i].BitOffset, t.Offsets[i].second) << i;
            EXPECT_EQ(infos[i].Index, t.Entries[i] >> 16);
            EXPECT_EQ(infos[i].SubIndex, (t.Entries[i] >> 8) & 0xFF);
            EXPECT_EQ(infos[i].BitLength, static_cast<int>(t.Entries[i] & 0xFF));
            EXPECT_EQ(infos[i].Name, QStringLiteral("Value %1").arg(i + 1));
        }
        // By entries: the same fields and offsets.
        const std::vector<TPDOInfo> plain = GetPDOsInfo(Context(), 0, 0x1A00, *od, *oe);
        ASSERT_EQ(plain.size(), t.Entries.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i].ByteOffset, t.Offsets[i].first) << i;
            EXPECT_EQ(plain[i].BitOffset, t.Offsets[i].second) << i;
        }
        EXPECT_EQ(plain[2].ECATDataType, infos[2].ECATDataType);
        EXPECT_EQ(plain[2].Name, QStringLiteral("Value 3"));
    }

    // A padding entry is not described; an entry without description keeps type 0 and no name.
    AddMapping(0x1A01, {0x00000008, 0x70000110});
    Device().SetEntryUnanswered(0x7000, 1);
    const std::vector<TPDOInfo> padded = GetPDOsInfoCA(Context(), 0, 0x1A01, *od, *oe);
    ASSERT_EQ(padded.size(), 2u);
    EXPECT_EQ(padded[1].ByteOffset, 1);
    EXPECT_EQ(padded[1].ECATDataType, 0);
    EXPECT_TRUE(padded[1].Name.isEmpty());

    // An unanswered mapping entry empties the result by entries.
    Device().SetEntryUnanswered(0x1A01, 2);
    EXPECT_TRUE(GetPDOsInfo(Context(), 0, 0x1A01, *od, *oe).empty());
}

TEST_F(TSdoHelpers, TooManyMappedEntriesOrASubIndexBeyondTheEntryListFail)
{
    auto od = std::make_unique<TEC_ODlist>();
    auto oe = std::make_unique<TEC_OElist>();
    Device().AddObject(0x1A02, QStringLiteral("mapping"));
    Device().SetEntryValue(0x1A02, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, '\x80'));
    EXPECT_TRUE(GetPDOsInfoCA(Context(), 0, 0x1A02, *od, *oe).empty());
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("AdditionalSoemFunction.GetPDOsInfoCA EcPDODesc.n count too high")).size(), 1);

    AddMapping(0x1A03, {0x60008010}); // sub-index 0x80
    EXPECT_THROW(GetPDOsInfoCA(Context(), 0, 0x1A03, *od, *oe), core::ERangeError);
}

TEST_F(TSdoHelpers, PdoAssignmentsAndMappingsWriteAndReadBack)
{
    Device().AddObject(0x1C12, QStringLiteral("RxPDO assign"));
    Device().SetEntryValue(0x1C12, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, '\0'));
    for (std::uint8_t sub = 1; sub <= 3; ++sub)
        Device().SetEntryValue(0x1C12, sub, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
    EXPECT_EQ(WritePDOAssignment(Context(), 0, 0x1C12, {0x1600, 0x1601}), 4);
    EXPECT_EQ(ReadPDOAssignment(Context(), 0, 0x1C12), (std::vector<std::uint16_t>{0x1600, 0x1601}));

    FChain.ClearJournal();
    EXPECT_EQ(WritePDOAssignmentCA(Context(), 0, 0x1C12, {0x1602, 0x1603, 0x1604}), 1);
    const auto ca = Journal("ecx_SDOwrite");
    ASSERT_EQ(ca.size(), 1u);
    EXPECT_EQ(ca[0].Bytes, QByteArray::fromHex("030002160316041" "6"));
    EXPECT_EQ(ReadPDOAssignmentCA(Context(), 0, 0x1C12), (std::vector<std::uint16_t>{0x1602, 0x1603, 0x1604}));

    AddMapping(0x1600, {0, 0});
    FChain.ClearJournal();
    TPDOInfo a;
    a.Index = 0x7000;
    a.SubIndex = 1;
    a.BitLength = 16;
    TPDOInfo b = a;
    b.SubIndex = 2;
    b.BitLength = 8;
    EXPECT_EQ(WritePDOMappingCA(Context(), 0, 0x1600, {a, b}), 1);
    EXPECT_EQ(Journal("ecx_SDOwrite")[0].Bytes, QByteArray::fromHex("0200100100700802007" "0"));

    Device().SetEntryUnanswered(0x1C12, 0);
    EXPECT_TRUE(ReadPDOAssignment(Context(), 0, 0x1C12).empty());
    EXPECT_TRUE(ReadPDOAssignmentCA(Context(), 0, 0x1C12).empty());
}

TEST_F(TSdoHelpers, SyncManagerTypesGiveTheAssignmentObjectsOfOutputsAndInputs)
{
    Device().AddObject(0x1C00, QStringLiteral("SM types"));
    const std::uint8_t types[] = {6, 1, 2, 3, 4, 0, 4};
    for (std::uint8_t sub = 0; sub < sizeof(types); ++sub)
        Device().SetEntryValue(0x1C00, sub, QString(), CoeTypeUnsigned8, QByteArray(1, static_cast<char>(types[sub])));
    Device().SetEntryUnanswered(0x1C00, 6);
    const TArraySMInfo infos = ReadSMTypes(Context(), 0);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].Index, 0x1C12);
    EXPECT_EQ(infos[0].IO, 3);
    EXPECT_EQ(infos[1].Index, 0x1C13);
    EXPECT_EQ(infos[1].IO, 4);

    Device().SetEntryValue(0x1C00, 0, QString(), CoeTypeUnsigned8, QByteArray(1, '\2'));
    EXPECT_TRUE(ReadSMTypes(Context(), 0).empty());
}

TEST_F(TSdoHelpers, PositionsAndObjectsOutsideTheirRangesAreRangeErrors)
{
    std::int32_t type = 0;
    std::uint16_t word = 0;
    EXPECT_THROW(ReadSDOTCType(Context(), 65535, 0, type), core::ERangeError);      // position 65536
    EXPECT_THROW(ReadSDOTCType(Context(), 0, 0x10000 - 0x8040, type), core::ERangeError); // object 0x10000
    EXPECT_NO_THROW(ReadSDOVoltageGain(Context(), 0, 0xFFFF - 0x8040, word));
    EXPECT_THROW(ReadSDOHWVersionExt(Context(), 70000, word, word), core::ERangeError);
}
