// Tests of building a template: the selector kinds and their messages, the erased memory, the
// manufacturer change, the header detection, the values from a settings node, and the other
// manufacturers' templates and standard template 43 read from images written by an independent
// bit writer.
#include "teds/Template.h"

#include "core/xml/XMLSetupUnit.h"
#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TemplateArray.h"
#include "teds/TedsTemplateDefs.h"
#include "teds/TedsUtilsUnit.h"

#include "TedsTestBitImage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::teds;
using velmora::teds::tedstest::TTestBitImage;

namespace {

// Fixture for templates built in three ways: read from a bit image, created empty, or rebuilt from
// their own values. Images start at bit 65, behind the 64 header bits, so the tests state cursor
// positions as 65 plus the bits consumed.
class TemplateBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The date format is reset because a test compares a date as text. With 106 as the
        // manufacturer in the header, templates of 23, 31 and 1109 count as foreign: selector 2
        // followed by a 14-bit manufacturer ID.
        ResetTedsDateFormat();
        Header.SetManufacturID(106);
    }

    // The template read from the image; AMsg gets its message.
    bool Read(const TTestBitImage& AImage, QString& AMsg)
    {
        AImage.WriteTo(Bits);
        return Tmpl.UpdateFromBitArray(AMsg, 0);
    }
    std::int64_t Integer(const char* AID)
    {
        // The start value -1 is what the caller gets when the record is missing. EXPECT notes the
        // failure but does not stop, so the comparison after it runs on that value.
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
    double Real(const char* AID)
    {
        // NaN equals nothing, so a missing record also fails the caller's own comparison, whatever
        // number that expects.
        double value = std::nan("");
        EXPECT_TRUE(Tmpl.GetRecordDouble(AID, value)) << AID;
        return value;
    }
    AnsiString Ansi(const char* AID)
    {
        AnsiString value;
        EXPECT_TRUE(Tmpl.GetRecordAnsi(AID, value)) << AID;
        return value;
    }
    // The bits of the built records after the selector and template-ID records.
    int BodyBits() const { return Tmpl.BitSize() - Tmpl.GetItem(0)->BitSize() - (Tmpl.RecordStartPos() > 1 ? Tmpl.GetItem(1)->BitSize() : 0) - 8; }
    // The records' bits as the image writer puts them, compared with the image.
    void ExpectSameBits(const TTestBitImage& AImage)
    {
        std::string written;
        // The loop starts at record 0, so the selector and the ID fields are compared too, not
        // just the body. Each value's bits are cut to the record's size, and a 0-bit record
        // therefore adds nothing to the text.
        for (int i = 0; i < Tmpl.RecordPos(); ++i) {
            const TRecordEntry& record = *Tmpl.GetItem(i);
            written += record.CalcBitsFromValue().left(record.BitSize()).toStdString();
        }
        std::string expected;
        for (std::uint8_t bit : AImage.Bits())
            expected += bit ? '1' : '0';
        EXPECT_EQ(written, expected);
    }

    // Tmpl takes the addresses of the two members above it, which must stay declared first.
    TTedsHeader Header;
    TDataBitArray Bits;
    TTemplate Tmpl{&Bits, &Header, 0};
};

} // namespace

// In these images the leading fields already decide that no template follows. Each must return
// false, leave the template unused, and stop the cursor behind the fields that were really read.
TEST_F(TemplateBuild, LeadingFieldsEndTheChainWithTheirMessages)
{
    struct Case {
        const char* Name;
        TTestBitImage Image;
        QString Msg;
        int CursorAfter; // bits consumed from bit 65
    };
    // The cursor shows how far reading got. An unknown standard ID costs 2 + 8 = 10 bits. An
    // unknown manufacturer stops after 2 + 14 = 16, with the ID unread, while a known one goes on
    // to 24. Erased memory counts only the 2 selector bits, although the bits behind them were
    // looked at.
    const Case cases[] = {
        {"unknown standard ID", TTestBitImage().Put(0, 2).Put(13, 8).Put(0xFFFF, 16),
         QStringLiteral("Unknown standard template[0] - ID: 13"), 10},
        {"other manufacturer 83, no template ID read", TTestBitImage().Put(2, 2).Put(83, 14).Put(0xFF, 8),
         QStringLiteral("Unknown different manufacturer template[0] - ManufacturerID: 83"), 16},
        {"unknown template of a known manufacturer", TTestBitImage().Put(2, 2).Put(23, 14).Put(2, 8),
         QStringLiteral("Unknown user template[0] - ManufacturerID: 23"), 24},
        {"user data", TTestBitImage().Put(3, 2).Put(1, 1), QStringLiteral("User data to follow"), 3},
        {"end without user data", TTestBitImage().Put(3, 2).Put(0, 1), QString(), 3},
        {"erased memory", TTestBitImage().Put(0, 2).Put(0, 8).Put(0, 139), QString(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The images differ in length, so the memory is cleared to keep a longer earlier one from
        // showing behind a shorter one.
        Bits.Clear(false);
        // The text put in beforehand proves that the message is also overwritten where the
        // expected result is empty.
        QString msg = QStringLiteral("stale");
        EXPECT_FALSE(Read(c.Image, msg));
        EXPECT_EQ(msg, c.Msg);
        EXPECT_EQ(Bits.DataPos(), 65 + c.CursorAfter);
        EXPECT_FALSE(Tmpl.Used());
    }
}

TEST_F(TemplateBuild, TemplateZeroIsReadWhenOneOfTheNext139BitsIsSet)
{
    // The one set bit is the 139th behind the template ID, the last position that still counts. It
    // is the only difference from the erased image, where all 139 are zero.
    TTestBitImage image;
    image.Put(0, 2).Put(0, 8).Put(0, 138).Put(1, 1);
    QString msg;
    EXPECT_TRUE(Read(image, msg));
    EXPECT_EQ(Tmpl.TemplateID(), 0);
    EXPECT_EQ(Bits.DataPos(), 65 + Tmpl.BitSize());
}

TEST_F(TemplateBuild, ManufacturerTemplateSelectorFollowsTheBasicTeds)
{
    // Same manufacturer: selector 1 and a 0-bit manufacturer ID; another: selector 2 and 14 bits.
    Header.SetManufacturID(31);
    // The sizes follow from the selector: 2 + 0 + 8 + 88 = 98 bits as the sensor's own
    // manufacturer, 112 with the 14-bit ID.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(3, 31, 0), 0);
    EXPECT_EQ(Tmpl.SelectorID(), 1);
    EXPECT_EQ(Tmpl.ManufacturerID(), 31);
    EXPECT_EQ(Tmpl.BitSize(), 2 + 0 + 8 + 88);
    Header.SetManufacturID(106);
    // Changing the header is followed by this call, which turns the selector and the ID field over
    // to the new relation. It works in both directions, as the way back to 98 bits shows.
    Tmpl.UpdateManufacturerChanged();
    EXPECT_EQ(Tmpl.SelectorID(), 2);
    EXPECT_EQ(Tmpl.BitSize(), 2 + 14 + 8 + 88);
    Header.SetManufacturID(31);
    Tmpl.UpdateManufacturerChanged();
    EXPECT_EQ(Tmpl.SelectorID(), 1);
    EXPECT_EQ(Tmpl.BitSize(), 2 + 0 + 8 + 88);

    // A standard template is left alone.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(25, 0, 0), 0);
    // Standard templates carry no manufacturer ID field, so selector 0 and the size must come
    // through unchanged.
    const int size = Tmpl.BitSize();
    Tmpl.UpdateManufacturerChanged();
    EXPECT_EQ(Tmpl.SelectorID(), 0);
    EXPECT_EQ(Tmpl.BitSize(), size);
}

TEST_F(TemplateBuild, SelectorOneTakesTheBasicTedsManufacturer)
{
    Header.SetManufacturID(23);
    TTestBitImage image;
    // Behind selector 1 the template ID follows at once. The image holds no manufacturer, so the
    // 23 expected below can only come from the header.
    image.Put(1, 2).Put(1, 8).Put(0, 128);
    QString msg;
    ASSERT_TRUE(Read(image, msg)) << msg.toStdString();
    EXPECT_EQ(Tmpl.ManufacturerID(), 23);
    EXPECT_EQ(Bits.DataPos(), 65 + 10 + 128);
}

TEST_F(TemplateBuild, UnknownKindsAreNotCreated)
{
    // The pairs are template ID, then manufacturer; the trace prints them the other way round.
    for (const auto& [tid, mid] : {std::pair{2, 0}, std::pair{13, 0}, std::pair{2, 23}, std::pair{1, 83},
                                   std::pair{5, 31}, std::pair{1, 99}}) {
        SCOPED_TRACE(std::to_string(mid) + "/" + std::to_string(tid));
        // A valid template is created before each attempt, so that Used() being false afterwards
        // shows that a refused request also removes what was there.
        ASSERT_EQ(Tmpl.AddEmptyTemplate(25, 0, 0), 0);
        EXPECT_EQ(Tmpl.AddEmptyTemplate(tid, mid, 0), -1);
        EXPECT_FALSE(Tmpl.Used());
    }
}

TEST_F(TemplateBuild, AlternativeTemplate28SurvivesARebuild)
{
    // The third argument is the special key that picks the alternative layout. A rebuild has to
    // carry it along; the key, the size and the absence of %CalInitials together show that the
    // same layout came back.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(28, 0, 6), 0);
    const int size = Tmpl.BitSize();
    QString msg;
    ASSERT_TRUE(Tmpl.UpdateFromBackup(msg));
    EXPECT_EQ(Tmpl.TemplateSpecialKey(), 6);
    EXPECT_EQ(Tmpl.BitSize(), size);
    EXPECT_EQ(Tmpl.IndexOfRecord("%CalInitials"), -1);
}

TEST_F(TemplateBuild, FixedRecordKeepsItsValueInReadRebuildAndNew)
{
    TTestBitImage image;
    // The fields behind the template ID add up to 16 + 7 * 16 = 128 bits, the whole body.
    // %ACDCCoupling therefore takes no bits, and its value 1 comes from the definition.
    image.Put(2, 2).Put(23, 14).Put(1, 8).Put(0x1234, 16);
    for (int i = 0; i < 7; ++i)
        image.Put(100 + i, 16);
    QString msg;
    ASSERT_TRUE(Read(image, msg)) << msg.toStdString();
    EXPECT_EQ(Integer("%ACDCCoupling"), 1);
    // Setting the record succeeds, but the change does not last: the rebuild runs the definition
    // again, which puts the 1 back.
    ASSERT_TRUE(Tmpl.SetRecordInteger("%ACDCCoupling", 0));
    ASSERT_TRUE(Tmpl.UpdateFromBackup(msg));
    EXPECT_EQ(Integer("%ACDCCoupling"), 1);
    EXPECT_NEAR(Real("%Sens@Ref6"), 106e-6, 1e-12); // values by ID survive the rebuild
    ASSERT_EQ(Tmpl.AddEmptyTemplate(1, 23, 0), 0);
    EXPECT_EQ(Integer("%ACDCCoupling"), 1);
}

// The detection looks at the first template behind the header and decides whether it fits the
// classic layout. It is a probe only and must leave no template in use.
TEST_F(TemplateBuild, DetectHeaderTypeTellsClassicFromIeeeImages)
{
    struct Case {
        const char* Name;
        std::uint32_t ClassicMID;
        TTestBitImage Template;
        bool IsNew;
    };
    // A template known for the classic manufacturer speaks for classic: 23 with template 1 does,
    // 23 with template 5 or 24 with template 1 does not. Template 0 counts as classic only if data
    // follows, since erased memory looks the same up to that point.
    const Case cases[] = {
        {"classic manufacturer 23 with template 1", 23, TTestBitImage().Put(1, 2).Put(1, 8), false},
        {"classic manufacturer 23 with template 5", 23, TTestBitImage().Put(1, 2).Put(5, 8), true},
        {"selector 1 of another manufacturer", 24, TTestBitImage().Put(1, 2).Put(1, 8), true},
        {"standard template 24", 0, TTestBitImage().Put(0, 2).Put(24, 8), false},
        {"standard template 25", 0, TTestBitImage().Put(0, 2).Put(25, 8), true},
        {"template 0 over data", 0, TTestBitImage().Put(0, 2).Put(0, 8).Put(1, 1), false},
        {"erased memory", 0, TTestBitImage().Put(0, 2).Put(0, 8).Put(0, 139), true},
        {"selector 2", 0, TTestBitImage().Put(2, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bits.Clear(false);
        TTestBitImage header;
        // The classic header is 12 bits of manufacturer and 52 zero bits, 64 together from bit 1,
        // so the template behind it begins at bit 65.
        header.Put(c.ClassicMID, 12).Put(0, 52);
        header.WriteTo(Bits, 1);
        c.Template.WriteTo(Bits);
        EXPECT_EQ(Tmpl.DetectHeaderTypeIsNew(), c.IsNew);
        EXPECT_FALSE(Tmpl.Used());
    }
}

TEST_F(TemplateBuild, SettingsNodeFillsTheSensorAndShuntValues)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(1, 1109, 0), 0);
    velmora::core::TXMLSetup setup;
    // Element names are the record IDs without the percent sign, with the colon and the spaces of
    // the select's ID turned into underscores. %MDEF_BridgeShuntCD has no element on purpose.
    ASSERT_TRUE(setup.LoadFromString(
        QStringLiteral("<Root><Teds><MDEF_SensorID>S-42</MDEF_SensorID><MDEF_AxisNumber>3</MDEF_AxisNumber>"
                       "<MDEF_AxisLabel>Z axis</MDEF_AxisLabel><SELECTCASE_Bridge_Shunt_Cal>1</SELECTCASE_Bridge_Shunt_Cal>"
                       "<MDEF_BridgeShuntResistor>100000</MDEF_BridgeShuntResistor>"
                       "<MDEF_BridgeShuntAB>0.5</MDEF_BridgeShuntAB></Teds></Root>"),
        false));
    setup.SetWrite(false);
    // The shunt records exist only while the select is 1. The select's value must therefore take
    // effect, with the rebuild it causes, before the resistor and shunt values can find their
    // records.
    Tmpl.UpdateFromXML(setup, setup.FindNode(setup.StartNode(), QStringLiteral("Teds")));
    EXPECT_EQ(Ansi("%MDEF_SensorID"), "S-42");
    EXPECT_EQ(Integer("%MDEF_AxisNumber"), 3);
    EXPECT_EQ(Ansi("%MDEF_AxisLabel"), "Z axis");
    EXPECT_EQ(Integer("SELECTCASE:Bridge Shunt Cal"), 1);
    EXPECT_EQ(Real("%MDEF_BridgeShuntResistor"), 100000);
    EXPECT_EQ(Real("%MDEF_BridgeShuntAB"), 0.5);
    EXPECT_EQ(Real("%MDEF_BridgeShuntCD"), 0); // missing element: the default
    // The identification survived the rebuild that the shunt select started.
    EXPECT_EQ(Ansi("%MDEF_SensorID"), "S-42");

    // Other templates take nothing.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(3, 31, 0), 0);
    // The same node is offered to template 3 of manufacturer 31, whose size must stay at 2 + 14 +
    // 8 + 88 = 112 bits.
    Tmpl.UpdateFromXML(setup, setup.FindNode(setup.StartNode(), QStringLiteral("Teds")));
    EXPECT_EQ(Tmpl.BitSize(), 2 + 14 + 8 + 88);
}

// ---------------------------------------------------------------------------------------------
// Other manufacturers' templates and standard template 43

TEST_F(TemplateBuild, OtherManufacturersTemplatesHaveTheirFixedSizes)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(7, 31, 0), 0);
    EXPECT_EQ(BodyBits(), 315);
    // A short text in a fixed-length field must not shrink the body, so the size is checked again
    // after the value is set.
    ASSERT_TRUE(Tmpl.SetRecordString("%MDEF_Ucc", QStringLiteral("Ch 1")));
    EXPECT_EQ(BodyBits(), 315);
    ASSERT_EQ(Tmpl.AddEmptyTemplate(3, 31, 0), 0);
    EXPECT_EQ(BodyBits(), 88);
    ASSERT_EQ(Tmpl.AddEmptyTemplate(1, 23, 0), 0);
    EXPECT_EQ(BodyBits(), 128);
    ASSERT_EQ(Tmpl.AddEmptyTemplate(1, 1109, 0), 0);
    // The axis number takes 8 bits and the select 1, which leaves 16 for the two texts while they
    // are empty. These texts grow with their content, unlike the field checked above.
    EXPECT_EQ(BodyBits(), 25);
    EXPECT_EQ(Tmpl.GetItem(-2)->ID, "SELECTCASE:Bridge Shunt Cal");
    ASSERT_EQ(Tmpl.AddEmptyTemplate(43, 0, 0), 0);
    EXPECT_EQ(BodyBits(), 1 + 1 + 12 + 8 + 7 + 1 + 6 + 8 + 5 + 16 + 15 + 12 + 11);
    EXPECT_EQ(BodyBits(), 103);
}

TEST_F(TemplateBuild, NewTemplate43HoldsItsBitBinPatterns)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(43, 0, 0), 0);
    // Setting a select rebuilds the template, and only then do the records of the chosen case
    // exist and can be asked for their patterns.
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Extended Functionality", 1));
    EXPECT_EQ(Ansi("passive[Function]"), "xx,00");
    EXPECT_EQ(Ansi("gain[Function1]"), "10");
    EXPECT_EQ(Ansi("gain[Function2]"), "01");
    EXPECT_EQ(Ansi("passive[CtrlFunctionMask]"), "11");
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Attached Transducer", 1));
    // The select is set once more after the switch to the attached transducer, because the
    // sens[Function1] record asked for next belongs to the extended case of that branch.
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Extended Functionality", 1));
    EXPECT_EQ(Ansi("sens[Function1]"), "10");
}

TEST_F(TemplateBuild, Manufacturer1109ImageReadsAndWritesBack)
{
    TTestBitImage image;
    image.Put(2, 2).Put(1109, 14).Put(1, 8);
    image.String7("SN-7", 8).Put(2, 8).String7("Y", 8).Put(1, 1);
    // The five values go in the order of the records: resistor, then the shunt values, with AC
    // third and CD last. Different numbers and signs make a swapped pair show.
    image.Single(120.0f).Single(0.25f).Single(-0.25f).Single(1.5f).Single(-1.5f);
    QString msg;
    ASSERT_TRUE(Read(image, msg)) << msg.toStdString();
    EXPECT_EQ(Bits.DataPos(), 65 + image.Size());
    EXPECT_EQ(Ansi("%MDEF_SensorID"), "SN-7");
    EXPECT_EQ(Integer("%MDEF_AxisNumber"), 2);
    EXPECT_EQ(Ansi("%MDEF_AxisLabel"), "Y");
    // These numbers have exact single-precision forms, so they can be compared for equality after
    // the conversion to double.
    EXPECT_EQ(Real("%MDEF_BridgeShuntResistor"), 120);
    EXPECT_EQ(Real("%MDEF_BridgeShuntAC"), -0.25);
    EXPECT_EQ(Real("%MDEF_BridgeShuntCD"), -1.5);
    ExpectSameBits(image);
}

TEST_F(TemplateBuild, Manufacturer31And23ImagesReadAndWriteBack)
{
    {
        SCOPED_TRACE("31/3");
        TTestBitImage image;
        // The 88 body bits are eight characters of 7 bits plus a 32-bit single. A shorter text is
        // filled up with spaces and is read back with them. 9.80665 has no exact single form,
        // hence the float comparison below.
        image.Put(2, 2).Put(31, 14).Put(3, 8).Ascii("kN", 8).Single(9.80665f);
        QString msg;
        ASSERT_TRUE(Read(image, msg));
        EXPECT_EQ(Ansi("%MDEF_ConversionUnit"), "kN      ");
        EXPECT_FLOAT_EQ(Real("%MDEF_UnitconversionFactor"), 9.80665f);
        ExpectSameBits(image);
    }
    {
        SCOPED_TRACE("23/1");
        TTestBitImage image;
        // Dates are stored as days from 1 January 1998: ten years of 365 days plus the leap days
        // of 2000 and 2004 make 3652.
        image.Put(2, 2).Put(23, 14).Put(1, 8).Put(3652, 16); // 1 January 2008
        for (int i = 0; i < 7; ++i)
            image.Put(2250 + i, 16);
        QString msg;
        ASSERT_TRUE(Read(image, msg));
        EXPECT_EQ(Ansi("%CalDate"), "01.01.2008");
        EXPECT_NEAR(Real("%Sens@Ref"), 2.25e-3, 1e-12);
        EXPECT_NEAR(Real("%Sens@Ref6"), 2.256e-3, 1e-12);
        EXPECT_EQ(Bits.DataPos(), 65 + 24 + 128);
        ExpectSameBits(image);
    }
}

TEST_F(TemplateBuild, Template43ImageWithAttachedTransducerReadsAndWritesBack)
{
    TTestBitImage image;
    image.Put(0, 2).Put(43, 8).Put(1, 1);
    // The attached transducer's identification comes first: 14 + 15 + 5 + 6 + 24 = 64 bits, with
    // the version letter as one 5-bit character.
    image.Put(300, 14).Put(2000, 15).Chr5("B", 1).Put(3, 6).Put(98765, 24);
    image.Put(0, 1).Put(5000, 16).Put(20, 8).Put(30, 7); // no extended functionality
    image.Put(1, 2).Put(1, 1);                           // direction Y, transfer function given
    image.Put(10, 9).Put(11, 9).Put(12, 7).Put(13, 6).Put(14, 6).Put(15, 6);
    image.Put(0, 1).Put(32, 6).Put(20, 8).Put(10, 5).Put(7000, 16).Chr5("XYZ", 3).Put(730, 12).Put(5, 11);
    QString msg;
    ASSERT_TRUE(Read(image, msg)) << msg.toStdString();
    EXPECT_EQ(Bits.DataPos(), 65 + image.Size());
    EXPECT_EQ(Integer("%Attached_SerialNum"), 98765);
    EXPECT_EQ(Ansi("%Attached_VersionLetter"), "B");
    // This value is stored on a relative scale: start value times 1.0003 to the power of the
    // stored 5000, about 2.24e-6. The tolerance is scaled with the value, because an absolute
    // 1e-12 would be coarse for so small a number.
    EXPECT_NEAR(Real("%Sens@Ref"), 5e-7 * std::pow(1.0003, 5000), 1e-12 * 5e-7 * std::pow(1.0003, 5000));
    EXPECT_EQ(Integer("%Direction"), 1);
    // Linear records read as start plus stored number times step. The stored 12 gives -6.3 + 12 *
    // 0.1 = -5.1, and the 13 on the next line gives -0.8 + 0.325 = -0.475.
    EXPECT_NEAR(Real("%TF_SL"), -6.3 + 1.2, 1e-9);
    EXPECT_NEAR(Real("%TempCoef"), -0.8 + 13 * 0.025, 1e-9);
    // The stored 32 is the point in the middle of the 6-bit range where the phase correction is
    // zero.
    EXPECT_NEAR(Real("%PhaseCorrection"), 0, 1e-12);
    EXPECT_NEAR(Real("%Reffreq"), 0.35 + 20 * 0.0175, 1e-12);
    EXPECT_EQ(Ansi("%CalInitials"), "XYZ");
    EXPECT_EQ(Integer("%CalPeriod"), 730);
    EXPECT_EQ(Integer("%MeasID"), 5);
    EXPECT_EQ(Integer("%ElecSigType"), 0);
    ExpectSameBits(image);
}

TEST_F(TemplateBuild, ChainReadsTwoTemplatesAndStopsAtUserData)
{
    Header.SetHeaderType(1); // the IEEE layout: the chain goes on after a template
    // The chain works on the fixture's memory and header but holds templates of its own; Tmpl
    // takes no part in this test.
    TTemplateArray chain(&Bits, &Header, GetTedsChipProps(-1));
    TTestBitImage image;
    // The zero fields add up to 1 + 1 + 27 + 1 + 73 = 103 bits, the body of template 43 with its
    // selects at 0. One bit more or less would shift the start of the second template and break
    // the rest of the chain.
    image.Put(0, 2).Put(43, 8).Put(0, 1).Put(0, 1).Put(0, 12 + 8 + 7).Put(0, 1).Put(0, 6 + 8 + 5 + 16 + 15 + 12 + 11);
    image.Put(2, 2).Put(31, 14).Put(3, 8).Ascii("V", 8).Single(2.0f);
    image.Put(3, 2).Put(1, 1);
    image.WriteTo(Bits);
    EXPECT_EQ(chain.UpdateFromBitArray(), QStringLiteral("User data to follow"));
    EXPECT_EQ(chain.GetItem(0)->TemplateID(), 43);
    EXPECT_EQ(chain.GetItem(1)->ManufacturerID(), 31);
    // The user data ends the chain without taking a slot, so the third template stays unused.
    EXPECT_FALSE(chain.GetItem(2)->Used());
}

TEST_F(TemplateBuild, VersionRecordRefusesAReadVersionAboveTheKnownOnes)
{
    // The first number is the version in the memory, the second the highest one the definition
    // knows. Equal versions pass; 1 of 0 and 2 of 1 are refused.
    for (const auto& [stored, known] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 0}, std::pair{2, 1}}) {
        SCOPED_TRACE(std::to_string(stored) + " of " + std::to_string(known));
        // With the template cleared there are no leading records, so the 3-bit version is the
        // first field and is read at bit 65 in each pass.
        Tmpl.Clear();
        TTestBitImage().Put(stored, 3).WriteTo(Bits);
        Tmpl.SetUpdateType(tutRead);
        EXPECT_EQ(AddTemplateVersion(Tmpl, 1, known), stored <= known);
        // A refused version is still recorded and its 3 bits are consumed, so a caller can see
        // which version was found.
        EXPECT_EQ(Integer("%MDEF_TemplateVer"), stored);
        EXPECT_EQ(Bits.DataPos(), 65 + 3);
    }
    Tmpl.Clear();
    // The limit applies to reading only: here the default 1 lies above the known 0 and is accepted
    // all the same.
    Tmpl.SetUpdateType(tutNew);
    EXPECT_TRUE(AddTemplateVersion(Tmpl, 1, 0)); // a new template takes its default unchecked
    EXPECT_EQ(Integer("%MDEF_TemplateVer"), 1);
}
