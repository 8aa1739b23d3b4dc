// TEDS images that real sensors carry, as their publishers print them with the decoded values: an
// accelerometer (template 25) and a bridge sensor (template 33). Every property reads as published
// and the image written back from the decoded model is the published one, bit for bit. A model the
// program writes is read by an independent reader (bridge_teds_reader.py, a few lines over the bit
// layout of the template), and the codings that public descriptions of the standard templates
// settle are checked row by row against them.
#include "teds/Teds.h"

#include "teds/RecordEntry.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/DataBitArray.h"
#include "teds/TedsTemplateConsts.h"
#include "teds/TedsUtilsUnit.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velmora::teds;

namespace {

AnsiString PublishedHexToBytes(const char* AHex) { return QByteArray::fromHex(QByteArray(AHex)); }

// Bits 1..ALast of the TEDS as "0"/"1".
std::string PublishedTedsBits(const TTeds& ATeds, int ALast)
{
    std::string text;
    for (int i = 1; i <= ALast; ++i)
        text += ATeds.GetDataBitArray(i) ? '1' : '0';
    return text;
}

// The bytes' bits, least significant first.
std::string PublishedByteBits(const AnsiString& ABytes)
{
    std::string text;
    for (const char c : ABytes)
        for (int i = 0; i < 8; ++i)
            text += (static_cast<unsigned char>(c) >> i) & 1 ? '1' : '0';
    return text;
}

const TRecordEntry* PublishedRecord(const TTemplate& ATemplate, const char* AID)
{
    for (int i = 0; i < ATemplate.RecordPos(); ++i)
        if (ATemplate.GetItem(i)->ID == AID)
            return ATemplate.GetItem(i);
    return nullptr;
}

// The record's code as the stream holds it (an unsigned integer, least significant bit first).
std::int64_t PublishedRaw(const TRecordEntry& ARecord)
{
    const AnsiString bits = ARecord.CalcBitsFromValue();
    std::int64_t raw = 0;
    for (int i = static_cast<int>(bits.size()) - 1; i >= 0; --i)
        raw = raw * 2 + (bits[i] == '1' ? 1 : 0);
    return raw;
}

QString PublishedValues(const TTemplate& ATemplate)
{
    QString text;
    for (int i = 0; i < ATemplate.RecordPos(); ++i) {
        const TRecordEntry& record = *ATemplate.GetItem(i);
        text += QString::fromLatin1(record.ID) + QLatin1Char('=') + record.ValueAsStr() + QLatin1Char('\n');
    }
    return text;
}

// One published property: its value (a number, or the enumeration text when AText is set), and for
// numbers the code the stream holds where the publisher states it (-1 for not stated).
struct TPublishedValue {
    const char* ID;
    double Value;
    double Within; // the publisher's rounding or the coding's resolution
    std::int64_t Raw = -1;
    const char* Text = nullptr;
};

void ExpectPublishedValues(const TTemplate& ATemplate, const std::vector<TPublishedValue>& AValues)
{
    SCOPED_TRACE(PublishedValues(ATemplate).toStdString());
    for (const TPublishedValue& v : AValues) {
        SCOPED_TRACE(v.ID);
        const TRecordEntry* record = PublishedRecord(ATemplate, v.ID);
        ASSERT_NE(record, nullptr);
        if (v.Text) {
            EXPECT_EQ(record->ValueAsStr(), QString::fromUtf8(v.Text));
            continue;
        }
        double value = 0;
        ASSERT_TRUE(ATemplate.GetRecordNumber(v.ID, value));
        EXPECT_NEAR(value, v.Value, v.Within);
        if (v.Raw >= 0) {
            EXPECT_EQ(PublishedRaw(*record), v.Raw);
        }
    }
}

// A published image decodes, and the image written back from the model is the same bits (the
// published bytes end with the end marker or its padding).
void ExpectWrittenBackBitForBit(TTeds& ATeds, const AnsiString& AImage)
{
    ATeds.WriteTData();
    const std::string published = PublishedByteBits(AImage);
    const std::string written = PublishedTedsBits(ATeds, ATeds.DataBitPos());
    const std::size_t common = std::min(published.size(), written.size());
    EXPECT_EQ(written.substr(0, common), published.substr(0, common));
    // What either holds beyond the other is zero bits (padding, or an empty user text's end).
    EXPECT_EQ(written.find('1', common), std::string::npos);
    EXPECT_EQ(published.find('1', common), std::string::npos);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The published images

// An accelerometer's template 25 without extended functionality, as its publisher decodes it.
TEST(TedsPublishedImages, AccelerometerTemplate25ReadsAsPublishedAndWritesBackTheSameBits)
{
    const AnsiString image = PublishedHexToBytes("11C06644140979006480E63944255BE14412290BE94610026D01800300");
    TTeds teds;
    ASSERT_TRUE(teds.DecodeData(image));
    EXPECT_EQ(teds.Header().ManufacturID(), 17);
    EXPECT_EQ(teds.Header().ModelNumber(), 4507);
    EXPECT_EQ(teds.Header().VersionLetter(), 'B');
    EXPECT_EQ(teds.Header().VersionNumber(), 5);
    EXPECT_EQ(teds.Header().SerialNr(), 30985);
    ASSERT_EQ(teds.TemplateID(), 25);
    const TTemplate& accelerometer = *teds.KVProps();
    ExpectPublishedValues(accelerometer, {
                                             {"%Sens@Ref", 0.09585849, 5e-8},
                                             {"%TF_HP_S", 0.24800645, 5e-8},
                                             {"%Direction", 0, 0, -1, "X"},
                                             {"%Weight", 4.600512, 5e-6},
                                             {"%Sign", 0, 0, -1, "Positive"},
                                             {"%TF_SP", 295399.7, 0.05},
                                             {"%TF_KPr", 19393.03, 0.005},
                                             {"%TF_KPq", 92.70587, 5e-6},
                                             {"%TF_SL", -2.7, 1e-9},
                                             {"%TempCoef", 0.1, 1e-9},
                                             {"%Reffreq", 159.7535, 5e-5},
                                             {"%RefTemp", 23, 1e-9},
                                             {"%CalPeriod", 365, 0},
                                             {"%MeasID", 0, 0},
                                         });
    QString initials;
    ASSERT_TRUE(accelerometer.GetRecordString("%CalInitials", initials));
    EXPECT_EQ(initials.trimmed(), QStringLiteral("HH"));
    const TRecordEntry* date = PublishedRecord(accelerometer, "%CalDate");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->ValueAsStr(), QStringLiteral("07.11.2022"));
    ExpectWrittenBackBitForBit(teds, image);
}

// A bridge sensor's template 33 (the memory of a 1-Wire EEPROM without page checksums), as its
// publisher decodes it: a half bridge of 40 ohm, excited with 2.5 V (1 V to 6 V).
TEST(TedsPublishedImages, BridgeSensorTemplate33ReadsAsPublishedAndWritesBackTheSameBits)
{
    const AnsiString image =
        PublishedHexToBytes("1F40620000000000841C000000000000000002000000000000006418008021C10EC34800000000E0");
    TTeds teds;
    ASSERT_TRUE(teds.DecodeData(image));
    EXPECT_EQ(teds.Header().ManufacturID(), 31);
    EXPECT_EQ(teds.Header().ModelNumber(), 393);
    EXPECT_EQ(teds.Header().VersionLetter(), ' ');
    EXPECT_EQ(teds.Header().VersionNumber(), 0);
    EXPECT_EQ(teds.Header().SerialNr(), 0);
    ASSERT_EQ(teds.TemplateID(), 33);
    const TTemplate& bridge = *teds.KVProps();
    ExpectPublishedValues(bridge, {
                                      {"%ElecSigType", 0, 0, -1, "Bridge Sensor"},
                                      {"%MinPhysVal", 0, 0},
                                      {"%MaxPhysVal", 0, 0},
                                      {"%MinElecVal", 0, 0},
                                      {"%MaxElecVal", 0, 0},
                                      {"%MapMeth", 0, 0, -1, "Linear"},
                                      {"%BridgeType", 0, 0, -1, "Half"},
                                      {"%SensorImped", 40, 1e-9, 390},
                                      {"%RespTime", 1e-6, 1e-15, 0},
                                      {"%ExciteAmplNom", 2.5, 1e-9, 24},
                                      {"%ExciteAmplMin", 1, 1e-9, 9},
                                      {"%ExciteAmplMax", 6, 1e-9, 59},
                                      {"%CalPeriod", 0, 0},
                                      {"%MeasID", 0, 0},
                                  });
    const TRecordEntry* date = PublishedRecord(bridge, "%CalDate");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(PublishedRaw(*date), 37254);
    ExpectWrittenBackBitForBit(teds, image);
}

// ---------------------------------------------------------------------------------------------
// Another reader of what the program writes

namespace {

// What the independent reader prints for the image's bytes; empty when it failed.
QString PublishedBridgeReader(const AnsiString& ABytes)
{
    QProcess reader;
    reader.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                 {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../teds/bridge_teds_reader.py")),
                  QString::fromLatin1(ABytes.toHex())});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) {
        ADD_FAILURE() << reader.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

} // namespace

// The program writes a template-33 half bridge of 350 ohm at 5 V (1 V to 10 V); a reader of its
// own over the public bit layout, which reads the published bridge image as its publisher does,
// reads 350.0 ohm and 5.0 V from the bytes.
TEST(TedsPublishedImages, BridgeImpedanceAndExcitationWrittenReadBackByAnIndependentReader)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(PublishedBridgeReader(PublishedHexToBytes(
                  "1F40620000000000841C000000000000000002000000000000006418008021C10EC34800000000E0")),
              QStringLiteral("template=33\nBridgeType=1\nSensorImped=40.0\nExciteAmplNom=2.5\nExciteAmplMin=1.0\n"
                             "ExciteAmplMax=6.0\n"));

    TTeds teds;
    teds.Header().SetHeaderType(KTedsHeaderIEEE);
    teds.Header().SetManufacturID(31);
    teds.Header().SetModelNumber(393);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(33, 0, 0), 0);
    TTemplate& bridge = *teds.KVProps();
    ASSERT_TRUE(bridge.SetRecordInteger("%BridgeType", 1));
    ASSERT_TRUE(bridge.SetRecordDouble("%SensorImped", 350));
    ASSERT_TRUE(bridge.SetRecordDouble("%ExciteAmplNom", 5));
    ASSERT_TRUE(bridge.SetRecordDouble("%ExciteAmplMin", 1));
    ASSERT_TRUE(bridge.SetRecordDouble("%ExciteAmplMax", 10));
    teds.WriteTData();
    EXPECT_EQ(PublishedBridgeReader(teds.BinDataToStr(1, teds.DataBitPos(), false)),
              QStringLiteral("template=33\nBridgeType=1\nSensorImped=350.0\nExciteAmplNom=5.0\nExciteAmplMin=1.0\n"
                             "ExciteAmplMax=10.0\n"));
}

// ---------------------------------------------------------------------------------------------
// Codings that public descriptions of the standard templates settle

namespace {

// The kinds of source a coding was checked against.
constexpr const char* KSourceReader = "an open-source TEDS reader (length, start, step)";
constexpr const char* KSourceQuote = "a published quote of the template table (range and tolerance)";
constexpr const char* KSourceBridgeImage = "the 9-bit excitation coding of a maker's decoded bridge image";

// An unsigned integer of the width, an enumeration or not.
constexpr std::uint8_t KAnyInteger = 0;

struct TSettledCoding {
    const char* Source;
    int TemplateID;
    std::vector<std::pair<const char*, int>> Selects; // set in order before the record is looked at
    const char* ID;
    std::uint8_t DataType; // KAnyInteger where the source gives only an integer of that width
    int Bits;
    double Start;
    double Step; // ConRes: the step; ConRelRes: the tolerance (a code step is a factor 1 + 2 x tolerance)
};

} // namespace

TEST(TedsPublishedCodings, RowsThatPublicSourcesSettleAreCodedAsTheySay)
{
    const std::pair<const char*, int> transfer{"SELECTCASE:Transfer Function", 1};
    const TSettledCoding rows[] = {
        {KSourceReader, 25, {}, "%Sens@Ref", tdtConRelRes, 16, 5e-7, 0.00015},
        {KSourceReader, 25, {}, "%TF_HP_S", tdtConRelRes, 8, 0.005, 0.03},
        {KSourceReader, 25, {}, "%Direction", KAnyInteger, 2, 0, 0},
        {KSourceReader, 25, {}, "%Weight", tdtConRelRes, 6, 0.1, 0.1},
        {KSourceReader, 25, {}, "%Sign", KAnyInteger, 1, 0, 0},
        {KSourceReader, 25, {transfer}, "%TF_SP", tdtConRelRes, 7, 10, 0.05},
        {KSourceReader, 25, {transfer}, "%TF_KPr", tdtConRelRes, 9, 100, 0.01},
        {KSourceReader, 25, {transfer}, "%TF_KPq", tdtConRelRes, 9, 0.4, 0.01},
        {KSourceReader, 25, {transfer}, "%TF_SL", tdtConRes, 7, -6.3, 0.1},
        {KSourceReader, 25, {transfer}, "%TempCoef", tdtConRes, 6, -0.8, 0.025},
        {KSourceReader, 25, {}, "%Reffreq", tdtConRelRes, 8, 0.35, 0.0175},
        {KSourceReader, 25, {}, "%RefTemp", tdtConRes, 5, 15, 0.5},
        {KSourceReader, 25, {}, "%CalDate", tdtDate, 16, 0, 0},
        {KSourceReader, 25, {}, "%CalInitials", tdtChr5, 15, 0, 0},
        {KSourceReader, 25, {}, "%CalPeriod", tdtUnInt, 12, 0, 0},
        {KSourceReader, 25, {}, "%MeasID", tdtUnInt, 11, 0, 0},
        {KSourceReader, 36, {}, "%MinPhysVal", tdtConRes, 11, -273, 1},
        {KSourceReader, 36, {}, "%MaxPhysVal", tdtConRes, 11, -273, 1},
        {KSourceReader, 36, {}, "%MinElecVal", tdtConRes, 7, -0.025, 0.001},
        {KSourceReader, 36, {}, "%MaxElecVal", tdtConRes, 7, -0.025, 0.001},
        {KSourceReader, 36, {}, "%TCType", KAnyInteger, 4, 0, 0},
        {KSourceReader, 36, {}, "%CJSource", KAnyInteger, 1, 0, 0},
        {KSourceBridgeImage, 30, {{"SELECTCASE:Excitation/Power Requirements", 1}}, "%ExciteAmplNom", tdtConRes, 9,
         0.1, 0.1},
        {KSourceBridgeImage, 30, {{"SELECTCASE:Excitation/Power Requirements", 1}}, "%ExciteAmplMax", tdtConRes, 9,
         0.1, 0.1},
        {KSourceBridgeImage, 39, {}, "%ExciteAmplMin", tdtConRes, 9, 0.1, 0.1},
    };
    for (const TSettledCoding& row : rows) {
        SCOPED_TRACE(std::string(row.Source) + ": template " + std::to_string(row.TemplateID) + " " + row.ID);
        TTedsHeader header;
        TDataBitArray bits;
        TTemplate tmpl(&bits, &header, 0);
        ASSERT_EQ(tmpl.AddEmptyTemplate(row.TemplateID, 0, 0), 0);
        for (const auto& [select, value] : row.Selects)
            ASSERT_TRUE(tmpl.SetRecordInteger(select, value));
        const TRecordEntry* record = PublishedRecord(tmpl, row.ID);
        ASSERT_NE(record, nullptr);
        if (row.DataType == KAnyInteger) {
            EXPECT_TRUE(record->DataType == tdtUnInt || record->DataType == tdtEnumerate) << int(record->DataType);
        } else {
            EXPECT_EQ(record->DataType, row.DataType);
        }
        EXPECT_EQ(record->NoOfBits, row.Bits);
        if (row.DataType == tdtConRes || row.DataType == tdtConRelRes) {
            EXPECT_DOUBLE_EQ(record->StartValue, row.Start);
            EXPECT_DOUBLE_EQ(record->Tolerance, row.Step);
        }
    }

    // The quoted table of template 25 in its own terms: the sensitivity from 5E-7 to 172 V/(m/s2)
    // at +-0.015 %, the high-pass cut-off from 0.005 Hz at +-3 % (the tolerance is half a code step).
    SCOPED_TRACE(KSourceQuote);
    TTedsHeader header;
    TDataBitArray bits;
    TTemplate accelerometer(&bits, &header, 0);
    ASSERT_EQ(accelerometer.AddEmptyTemplate(25, 0, 0), 0);
    const TRecordEntry& sensitivity = *PublishedRecord(accelerometer, "%Sens@Ref");
    EXPECT_DOUBLE_EQ(sensitivity.MinConRelRes(), 5e-7);
    EXPECT_NEAR(sensitivity.MaxConRelRes(), 172, 0.5);
    EXPECT_NEAR(sensitivity.Tolerance * 100, 0.015, 1e-12);
    const TRecordEntry& highPass = *PublishedRecord(accelerometer, "%TF_HP_S");
    EXPECT_DOUBLE_EQ(highPass.MinConRelRes(), 0.005);
    EXPECT_NEAR(highPass.Tolerance * 100, 3, 1e-12);
}
