// Tests of the maker's own templates (manufacturer 106) other than the adapter template: sizes of
// new templates, the select cases read from images written by an independent bit writer, the
// rebuild after a select changed, the version handling of the obsolete templates and the TDL text of
// the four described templates against reviewed golden files.
#include "teds/Template.h"

#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TemplateArray.h"
#include "teds/TedsTemplateDefs.h"
#include "teds/TedsUtilsUnit.h"

#include "TedsTestBitImage.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace velmora::teds;
using velmora::teds::tedstest::TTestBitImage;

namespace {

// Runs one TTemplate through two routes and checks the records it ends up with. In the first,
// Start writes selector and ID, the test appends the body, and Read copies the image into Bits,
// from which Tmpl builds its records. In the second, AddEmptyTemplate builds a default template
// and SetRecord calls change it. Bits, Header and Tmpl are shared by the helpers, and several
// tests loop over cases with the same objects, so a read or a new template must replace what the
// previous case left. The last test compares the TDL text of template definitions with golden
// files.
class MakerTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTedsDateFormat();
        // Selector 1 puts no manufacturer into the bits, so a template read from an image here
        // takes its manufacturer from this header.
        Header.SetManufacturID(106);
    }

    // The template of the maker's own manufacturer: selector 1, no manufacturer bits, the ID.
    static TTestBitImage Start(int ATemplateID)
    {
        TTestBitImage image;
        image.Put(1, 2).Put(ATemplateID, 8);
        return image;
    }
    // Gives back the result and message of the reader without judging them, so tests of refused
    // images can use it as well as ReadWhole.
    bool Read(const TTestBitImage& AImage, QString& AMsg)
    {
        Bits.Clear(false);
        AImage.WriteTo(Bits);
        return Tmpl.UpdateFromBitArray(AMsg, 0);
    }
    // Reads the image and expects the template to end exactly at its last bit.
    void ReadWhole(const TTestBitImage& AImage)
    {
        // The 64 header bits come first, so the template starts at bit 65 and the cursor must stop
        // on the first bit behind it: an image of 32 bits ends at 97. A select that takes too many
        // or too few bits shows up here even if the values checked later look right. A failed
        // ASSERT leaves just this helper; the calling test goes on.
        QString msg;
        ASSERT_TRUE(Read(AImage, msg)) << msg.toStdString();
        EXPECT_EQ(Bits.DataPos(), 65 + AImage.Size());
    }
    std::int64_t Integer(const char* AID)
    {
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
    double Real(const char* AID)
    {
        // NaN equals no number, so a value the getter left unset cannot pass a later comparison.
        // -1 would not do here, since it is an expected value of "%MDEF_ChannelWarnLowValue".
        double value = std::nan("");
        EXPECT_TRUE(Tmpl.GetRecordDouble(AID, value)) << AID;
        return value;
    }
    QString Unit(const char* AID)
    {
        QString value;
        EXPECT_TRUE(Tmpl.GetRecordUnit(AID, value)) << AID;
        return value;
    }
    bool Has(const char* AID) const { return Tmpl.IndexOfRecord(AID) >= 0; }
    // The record must have been built; use Has first where that depends on the case.
    const TRecordEntry& Record(const char* AID) const { return *Tmpl.GetItem(Tmpl.IndexOfRecord(AID)); }
    // Takes off the 2 selector bits and 8 ID bits. This holds for selector 1; a selector with
    // manufacturer bits would need those taken off too.
    int BodyBits() const { return Tmpl.BitSize() - 2 - 8; }
    // The built records' bits as they would be written.
    std::string WrittenBits() const
    {
        // Starts at record 0, so selector and ID are included and the result can be compared with
        // a whole image from Start. Each text is cut to the record's BitSize, so a record of size
        // 0 adds nothing.
        std::string written;
        for (int i = 0; i < Tmpl.RecordPos(); ++i) {
            const TRecordEntry& record = *Tmpl.GetItem(i);
            written += record.CalcBitsFromValue().left(record.BitSize()).toStdString();
        }
        return written;
    }
    static std::string ImageBits(const TTestBitImage& AImage)
    {
        std::string bits;
        for (std::uint8_t bit : AImage.Bits())
            bits += bit ? '1' : '0';
        return bits;
    }

    TTedsHeader Header;
    TDataBitArray Bits;
    // Holds the addresses of Bits and Header, so it is declared after them: it is constructed last
    // and destroyed first.
    TTemplate Tmpl{&Bits, &Header, 0};
};

} // namespace

TEST_F(MakerTemplate, NewTemplatesTakeTheirDefaultSizeAfterTheSelectorRecords)
{
    // Template ID and body size. Template 2 has just its 7-bit point count, and template 11 its
    // selects and reserved bits: 2 + 2 + 2 + 3 + 5 + 8 + 6 = 28.
    const std::pair<int, int> cases[] = {{2, 7}, {3, 22}, {4, 5}, {5, 9}, {6, 22}, {7, 29}, {8, 118}, {9, 84}, {11, 28}};
    for (const auto& [id, bits] : cases) {
        SCOPED_TRACE(id);
        ASSERT_EQ(Tmpl.AddEmptyTemplate(id, 106, 0), 0);
        EXPECT_EQ(Tmpl.SelectorID(), 1);
        EXPECT_EQ(BodyBits(), bits);
    }
    // Template 8 is fixed-size whatever its values; the version of a new template 3 is 1.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(8, 106, 0), 0);
    EXPECT_TRUE(Tmpl.SetRecordDouble("%MinPhysVal", -12.5));
    EXPECT_EQ(BodyBits(), 118);
    EXPECT_EQ(Real("%MinElecVal"), -5);
    ASSERT_EQ(Tmpl.AddEmptyTemplate(3, 106, 0), 0);
    EXPECT_EQ(Integer("%MDEF_TemplateVer"), 1);
}

// ---------------------------------------------------------------------------------------------
// Template 6

TEST_F(MakerTemplate, AmplifierPrecisionChoosesSingleOrCompactLowPassValue)
{
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full);
        // The precision bit decides how the low-pass value behind the filter select is coded: 32
        // bits as a Single, or a 25-bit whole number.
        TTestBitImage image = Start(6);
        image.Put(full ? 1 : 0, 1).Put(1, 2); // precision, LP filter "Yes"
        if (full)
            image.Single(1234.5f);
        else
            image.Put(100000, 25);
        // The rest of a plain amplifier template: no high-pass filter, measurement 0, no
        // excitation, voltage input select, range, user data and reserved bits, 19 bits together.
        image.Put(0, 2).Put(0, 4).Put(0, 2).Put(0, 2).Put(0, 2).Put(0, 1).Put(0, 6);
        ReadWhole(image);
        EXPECT_EQ(Record("%MDEF_LPFilterValue").NoOfBits, full ? 32 : 25);
        EXPECT_EQ(Record("%MDEF_LPFilterValue").DataType, full ? tdtSingle : tdtUnInt);
        if (full) {
            // 1234.5 has an exact Single form, so it can be compared without a tolerance.
            EXPECT_EQ(Real("%MDEF_LPFilterValue"), 1234.5);
        } else {
            EXPECT_EQ(Integer("%MDEF_LPFilterValue"), 100000);
        }
        EXPECT_EQ(WrittenBits(), ImageBits(image));
    }
}

TEST_F(MakerTemplate, AmplifierBridgeWithCurrentExcitationUsesMilliVoltPerMilliAmpere)
{
    TTestBitImage image = Start(6);
    image.Put(0, 1).Put(0, 2).Put(0, 2).Put(6, 4); // compact, no LP, no HP, BRIDGE
    image.Put(2, 2).Put(99, 16);                   // Current DC, 0.01 + 99 * 0.01 mA
    image.Put(0, 2).Put(0, 3);                     // no bridge input, no shunt
    image.Put(1, 1).Put(500000, 20);               // gage offset -0.5 + 0.5
    image.Put(1, 2).Single(2.5f).Put(1, 1);        // bipolar range, bivane
    image.Put(0, 1).Put(0, 6);
    ReadWhole(image);
    // Scaled codes are compared with a tolerance because steps such as 0.01 have no exact binary
    // form. The range of 2.5 is stored as a Single without loss and is compared exactly. The units
    // of gage offset and range follow from the current excitation.
    EXPECT_NEAR(Real("%ExciteAmplNom"), 1.0, 1e-12);
    EXPECT_EQ(Unit("%ExciteAmplNom"), QStringLiteral("mA"));
    EXPECT_NEAR(Real("%GageOffset"), 0.0, 1e-9);
    EXPECT_EQ(Unit("%GageOffset"), QStringLiteral("mV/mA"));
    EXPECT_EQ(Unit("%MDEF_RangeBipolarValue"), QStringLiteral("mV/mA"));
    EXPECT_EQ(Real("%MDEF_RangeBipolarValue"), 2.5);
    EXPECT_EQ(Integer("%MDEF_RangeBivane"), 1);
}

TEST_F(MakerTemplate, AmplifierBridgeShuntTypesAddMountAndValueOnlyWhenFitted)
{
    struct Case {
        int Type;
        bool Fitted;
    };
    // Types 0 and 2 add nothing, types 3 and 5 add the 3-bit mount select and the 17-bit value.
    // Those 20 bits lie directly behind the shunt type, so a type put in the wrong group would
    // shift the gage offset select and what follows.
    for (const Case c : {Case{2, false}, Case{0, false}, Case{5, true}, Case{3, true}}) {
        SCOPED_TRACE(c.Type);
        TTestBitImage image = Start(6);
        image.Put(0, 1).Put(0, 2).Put(0, 2).Put(6, 4).Put(0, 2); // BRIDGE, no excitation
        image.Put(0, 2).Put(c.Type, 3);
        if (c.Fitted)
            image.Put(2, 3).Put(35, 17); // Sense- to In+, 500 + 350 Ohm
        image.Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 6);
        ReadWhole(image);
        EXPECT_EQ(Has("KV_SELECTCASE:Bridge_%MDEF_Shunt mount direction"), c.Fitted);
        EXPECT_EQ(Has("%MDEF_BridgeShuntValue"), c.Fitted);
        if (c.Fitted) {
            // Code 35 in steps of 10 Ohm from 500 gives 850.
            EXPECT_NEAR(Real("%MDEF_BridgeShuntValue"), 850, 1e-9);
        }
    }
}

TEST_F(MakerTemplate, AmplifierSelectsRebuildWithNewCasesAndKeptValues)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(6, 106, 0), 0);
    // The order of these calls matters. Setting a select rebuilds the records, so the low-pass
    // value can be set once its filter select is 1, and the shunt type exists once the measurement
    // is 6 (BRIDGE).
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User LP filter", 1));
    ASSERT_TRUE(Tmpl.SetRecordInteger("%MDEF_LPFilterValue", 5000));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", 6));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Bridge_%MDEF_Shunt type", 5));
    // The value was set before two further selects changed, so it has to be carried over both
    // rebuilds.
    EXPECT_EQ(Integer("%MDEF_LPFilterValue"), 5000);
    EXPECT_EQ(Integer("KV_SELECTCASE:Bridge_%MDEF_Shunt mount direction"), 1);
    EXPECT_FALSE(Has("%MDEF_BrCustomShuntDirection"));
    EXPECT_TRUE(Has("%MDEF_BridgeShuntValue"));
    // The bridge brings an input select of 2 bits, a shunt type of 3 and an offset select of 1 in
    // place of this 2-bit select, which makes the net 4 in the sum below.
    EXPECT_FALSE(Has("KV_SELECTCASE:%MDEF_Voltage input type"));
    // 22 bits, + 25 (LP value), + 4 (the bridge's input, shunt and offset selects against the
    // voltage input select), + 3 (mount) + 17 (shunt value).
    EXPECT_EQ(BodyBits(), 22 + 25 + 4 + 3 + 17);
}

TEST_F(MakerTemplate, AmplifierExternalShuntHoldsItsFixedValuesBehindItsSelect)
{
    TTestBitImage image = Start(6);
    image.Put(0, 1).Put(0, 2).Put(0, 2).Put(1, 4).Put(0, 2); // CURRENT, no excitation
    image.Put(4, 3).Put(1, 1).Put(6, 4);                     // Shunt external, current loop, Maxi-0.2mR
    image.Put(0, 2).Put(0, 1).Put(0, 6);
    ReadWhole(image);
    EXPECT_DOUBLE_EQ(Real("%MDEF_CurrShuntValue"), 0.0002);
    EXPECT_DOUBLE_EQ(Real("%MDEF_CurrShuntPower"), 0.32);
    // Both values come from the chosen shunt and take no bits from the stream, so the range select
    // follows the 4-bit shunt code at once.
    EXPECT_EQ(Record("%MDEF_CurrShuntValue").NoOfBits, 0);
    EXPECT_EQ(Record("%MDEF_CurrShuntPower").NoOfBits, 0);
}

TEST_F(MakerTemplate, AmplifierRangeCaseWithoutRecordsLeavesTheNextBitsToTheNextRecord)
{
    TTestBitImage image = Start(6);
    image.Put(0, 1).Put(0, 2).Put(0, 2).Put(0, 4).Put(0, 2).Put(0, 2);
    image.Put(3, 2);                  // "User Range" 3: outside its list
    image.Put(1, 1).String7("AB", 4); // user data
    image.Put(0, 6);
    ReadWhole(image);
    // The unlisted code is kept as read. Had the case taken bits of its own, the user data flag
    // and text behind it would be read from the wrong place.
    EXPECT_EQ(Integer("KV_SELECTCASE:User Range"), 3);
    QString text;
    ASSERT_TRUE(Tmpl.GetRecordString("%MDEF_UserDataValue", text));
    EXPECT_EQ(text, QStringLiteral("AB"));
}

// ---------------------------------------------------------------------------------------------
// Template 7

TEST_F(MakerTemplate, SensorMeasurandAndModelNameCases)
{
    struct Case {
        const char* Name;
        int Measurand;
        int ModelType;
        bool CustomText;
    };
    // Measurand 1 brings a further select with a custom text, and model type 3 a name in 16-bit
    // characters. The remaining fields are the same in the three cases.
    for (const Case c : {Case{"acceleration", 10, 0, false}, Case{"custom measurand", 1, 0, true},
                         Case{"16-bit model name", 0, 3, false}}) {
        SCOPED_TRACE(c.Name);
        TTestBitImage image = Start(7);
        image.Put(0, 2).Put(c.ModelType, 2);
        if (c.ModelType == 3)
            image.Put(2, 4).Put(0x00E9, 16).Put(0x20AC, 16); // "é€"
        image.Put(0, 2).Put(c.Measurand, 5);
        if (c.CustomText)
            image.Put(1, 2).String7("N", 4);
        image.Put(0, 2).Put(0, 1).Put(0, 2).Put(0, 2).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 6);
        ReadWhole(image);
        EXPECT_EQ(Has("KV_SELECTCASE:User custom physical measurand"), c.CustomText);
        EXPECT_EQ(Has("%MDEF_UserCustomPhysMeasurement"), c.CustomText);
        if (c.ModelType == 3) {
            EXPECT_EQ(Record("%MDEF_UserModelName").DataType, tdtString16);
            // For a text, NoOfBits is the width of the length field, not of the whole record: this
            // name takes 4 + 2 * 16 = 36 bits.
            EXPECT_EQ(Record("%MDEF_UserModelName").NoOfBits, 4);
            QString text;
            ASSERT_TRUE(Tmpl.GetRecordString("%MDEF_UserModelName", text));
            EXPECT_EQ(text, QString::fromUtf8("\u00E9\u20AC"));
        }
        // User scale 0 still holds the 1-bit sensor-limits select.
        EXPECT_EQ(Record("KV_SELECTCASE:User Sensor Limits").NoOfBits, 1);
        EXPECT_EQ(WrittenBits(), ImageBits(image));
    }
}

TEST_F(MakerTemplate, SensorStressWithCompactPrecisionHoldsItsCodingsInOrder)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(7, 106, 0), 0);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Additional Bridge props", 3));
    const int first = Tmpl.IndexOfRecord("KV_SELECTCASE:User FullPrecision");
    // Also stops on a missing record, whose negative index would make the offsets below
    // meaningless.
    ASSERT_GT(first, 0);
    const std::pair<const char*, int> expected[] = {{"KV_SELECTCASE:User FullPrecision", 1},
                                                    {"%MDEF_BridgeWireCompensation", 18},
                                                    {"%MDEF_Bridge_Kfactor", 13},
                                                    {"%MDEF_BrigdeFactor", 14},
                                                    {"%YoungsMod", 14},
                                                    {"KV_SELECTCASE:User Shunt cal", 1},
                                                    {"%MDEF_Sign", 2}};
    // Going by position from the first record checks the order and also that no other record lies
    // in between.
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
        const TRecordEntry& record = *Tmpl.GetItem(first + i);
        EXPECT_EQ(record.ID, expected[i].first);
        EXPECT_EQ(record.NoOfBits, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(Record("%MDEF_Bridge_Kfactor").DataType, tdtConRelRes);
    EXPECT_EQ(Unit("%YoungsMod"), QStringLiteral("MPa"));
    // Full precision: Singles; the shunt-cal resistor defaults to 500 Ohm.
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User FullPrecision", 1));
    // The resistor record exists only while this select is set, so it must come before the default
    // is read.
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Shunt cal", 1));
    EXPECT_EQ(Record("%YoungsMod").NoOfBits, 32);
    EXPECT_EQ(Real("%MDEF_BridgeShuntCalResistor"), 500);
}

// ---------------------------------------------------------------------------------------------
// Template 11

TEST_F(MakerTemplate, ChannelSettingsAppearWithTheirLockedFlags)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(11, 106, 0), 0);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Channel name", 2));
    EXPECT_EQ(Record("%MDEF_ChannelName").DataType, tdtString7);
    EXPECT_EQ(Record("%MDEF_ChannelName").NoOfBits, 5);
    EXPECT_EQ(Integer("%MDEF_ChannelNameLocked"), 1);
    ASSERT_TRUE(Tmpl.SetRecordString("%MDEF_ChannelName", QStringLiteral("Force")));
    // The 2-bit name select is already part of the 28 bits. Added are the 5-bit length, five
    // characters of 7 bits and the locked flag: 69 in all.
    EXPECT_EQ(BodyBits(), 28 + 5 + 5 * 7 + 1);

    // Two more selects change after the name was set, so the name read at the end shows that it
    // outlives the rebuilds.
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Channel warn low", 1));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Channel warn high", 1));
    EXPECT_EQ(Real("%MDEF_ChannelWarnLowValue"), -1);
    EXPECT_EQ(Real("%MDEF_ChannelWarnHighValue"), 1);
    QString name;
    ASSERT_TRUE(Tmpl.GetRecordString("%MDEF_ChannelName", name));
    EXPECT_EQ(name, QStringLiteral("Force"));
}

TEST_F(MakerTemplate, ChannelGroupAndDecimalsCasesOutsideOrAtTheListEnds)
{
    struct Case {
        int Group;
        int Decimals;
        bool GroupLocked;
        bool DecimalsLocked;
    };
    // Code 0 adds no locked flag, while the non-zero codes used here, listed or not, each add one
    // bit directly behind their select.
    for (const Case c : {Case{7, 1, true, true}, Case{0, 0, false, false}, Case{1, 17, true, true}}) {
        SCOPED_TRACE(c.Group);
        TTestBitImage image = Start(11);
        image.Put(0, 2).Put(0, 2).Put(0, 2).Put(c.Group, 3);
        if (c.GroupLocked)
            image.Put(0, 1);
        image.Put(c.Decimals, 5);
        if (c.DecimalsLocked)
            image.Put(1, 1);
        image.Put(0, 8).Put(0, 6);
        ReadWhole(image);
        EXPECT_EQ(Has("%MDEF_ChannelGroupLocked"), c.GroupLocked);
        EXPECT_EQ(Has("%MDEF_ChannelDecimalsLocked"), c.DecimalsLocked);
        if (c.GroupLocked) {
            // The image holds 0 for this flag and 1 for the decimals flag, so mixing up the two
            // would show.
            EXPECT_EQ(Integer("%MDEF_ChannelGroupLocked"), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Templates 3 and 5

TEST_F(MakerTemplate, AdditionalPropertiesVersion0ShuntIsConvertedAndWrittenBackAsVersion1)
{
    // Both versions share one layout and differ here just in the version field and the shunt code,
    // so the same builder gives the input and the expected output.
    auto bridgeImage = [](int AVersion, int AShuntCode) {
        TTestBitImage image = Start(3);
        image.Put(AVersion, 3).Put(6, 4).Put(0, 4).Put(0, 1).Put(0, 3); // BRIDGE, no LP, DC, no excitation
        image.Put(0, 1).Put(0, 3).Put(0, 2).Put(0, 18).Put(0, 18);       // strain, wire, type, impedance, wire comp.
        image.Put(0, 20).Put(0, 2).Put(0, 2);                            // gage offset, scale, range
        image.Put(1, 1).Put(AShuntCode, 17).Put(0, 1).Put(0, 1).Put(0, 1);
        return image;
    };
    // In version 0 code 850 means 500 + 850 = 1350 Ohm. The reader turns the record into the
    // version 1 coding with steps of 10 and reports version 1 from then on.
    ReadWhole(bridgeImage(0, 850));
    EXPECT_EQ(Integer("%MDEF_TemplateVer"), 1);
    const TRecordEntry& shunt = Record("%MDEF_BridgeShuntValue");
    EXPECT_EQ(shunt.DataType, tdtConRes);
    EXPECT_EQ(shunt.NoOfBits, 17);
    EXPECT_EQ(shunt.StartValue, 500);
    EXPECT_EQ(shunt.Tolerance, 10);
    EXPECT_DOUBLE_EQ(Real("%MDEF_BridgeShuntValue"), 1350);
    EXPECT_EQ(Unit("%GageOffset"), QStringLiteral("V/V"));
    // Written back: version 1 with the ConRes code (1350 - 500) / 10.
    EXPECT_EQ(WrittenBits(), ImageBits(bridgeImage(1, 85)));
}

TEST_F(MakerTemplate, UnknownVersionsOfTheObsoleteTemplatesEndTheChain)
{
    for (const auto& [id, version] : {std::pair{3, 2}, std::pair{3, 7}, std::pair{5, 1}}) {
        SCOPED_TRACE(id);
        TTestBitImage image = Start(id);
        // The 60 zero bits leave enough data behind the version, so the refusal comes from the
        // version and not from a short image.
        image.Put(version, 3).Put(0, 60);
        QString msg;
        EXPECT_FALSE(Read(image, msg));
        EXPECT_EQ(msg, QStringLiteral("Unknown version of Marokin template[0]"));
        EXPECT_FALSE(Tmpl.Used());
    }
}

TEST_F(MakerTemplate, AdditionalPropertiesBridgeExcitationOutsideItsListHoldsOnlyTheGageOffset)
{
    TTestBitImage image = Start(3);
    image.Put(1, 3).Put(6, 4).Put(0, 4).Put(0, 1).Put(5, 3);
    // The strain, wire count, bridge type, impedance and wire compensation fields, 1 + 3 + 2 + 18
    // + 18 = 42 bits, are left out for this code, so the gage offset follows the excitation select
    // directly. With no known excitation it has no unit.
    image.Put(7, 20).Put(0, 2).Put(0, 2).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);
    ReadWhole(image);
    EXPECT_TRUE(Has("%GageOffset"));
    EXPECT_EQ(Unit("%GageOffset"), QString());
    EXPECT_FALSE(Has("%MDEF_BridgeWireCount"));
    EXPECT_FALSE(Has("%BridgeType"));
    EXPECT_FALSE(Has("%SensorImped"));
}

// ---------------------------------------------------------------------------------------------
// Template 2

TEST_F(MakerTemplate, FrequencyResponseTableReadsEveryPointWithNumberedIDs)
{
    TTestBitImage image = Start(2);
    image.Put(127, 7);
    // 127 is the largest count 7 bits can hold. A point takes 16 + 21 + 16 = 53 bits, and
    // frequency and phase codes change with k, so points read in the wrong order or shifted would
    // differ.
    for (int k = 1; k <= 127; ++k)
        image.Put(k, 16).Put(1000000, 21).Put(18000 + k, 16);
    ReadWhole(image);
    EXPECT_EQ(BodyBits(), 7 + 127 * 53);
    EXPECT_TRUE(Has("%TF_Table_Freq1"));
    EXPECT_TRUE(Has("%TF_Table_Ampl127"));
    EXPECT_FALSE(Has("%TF_Table_Freq128"));
    EXPECT_FALSE(Has("%TF_Table_Freq0"));
    // The last phase code is 18127, which gives -180 + 181.27 = 1.27.
    EXPECT_NEAR(Real("%MDEF_TF_Table_Phase127"), -180 + 0.01 * (18000 + 127), 1e-9);
    EXPECT_NEAR(Real("%TF_Table_Ampl5"), 0.0, 1e-9);
    EXPECT_EQ(WrittenBits(), ImageBits(image));
}

// ---------------------------------------------------------------------------------------------
// TDL text of the described templates

namespace {

QString MakerGoldenFile(int ATemplateID)
{
    // VELMORA_TEST_DATA_DIR must be a string literal, as it is joined with the rest of the path at
    // compile time; cleanPath then resolves the "..".
    return QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../teds/golden/template_106_%1.tdl").arg(ATemplateID));
}

QStringList MakerGoldenLines(int ATemplateID)
{
    QFile file(MakerGoldenFile(ATemplateID));
    // A file that cannot be opened gives one telling line instead of an empty list, so the
    // comparison fails and shows why.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("missing golden file")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting text that ends in a line break leaves an empty last piece: "a\nb\n" gives "a", "b"
    // and "". That one piece is dropped, while empty lines inside the text stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TEST_F(MakerTemplate, DescribedTemplatesWriteTheirReviewedTdlText)
{
    for (const int id : {2, 6, 7, 11}) {
        SCOPED_TRACE(id);
        // The update type is set before the definition runs, so that the run writes text instead
        // of building records, which is why RecordPos stays 0. The text is cleared for each ID, or
        // the lines of the previous template would still be there.
        Tmpl.SetUpdateType(tutTDL);
        Tmpl.MakeTDL().Clear(true);
        ASSERT_TRUE(RunTemplateDefinitionOf(Tmpl, 106, id));
        EXPECT_EQ(Tmpl.MakeTDL().MType(), -1);
        EXPECT_EQ(Tmpl.RecordPos(), 0);
        const QStringList lines = Tmpl.MakeTDL().MStr();
        EXPECT_EQ(lines, MakerGoldenLines(id));
    }
}
