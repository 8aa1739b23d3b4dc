// Tests of the TEDS image as a bit stream: blank memories, the basic header's two layouts and the
// accepted manufacturers, header-type detection, end markers, padding and the user text, the
// amplifier template as bare bytes, whole images of known templates read and written back bit for
// bit, the deep copy, and damaged images that must fail without a crash. Fixture images come from
// an independent LSB-first bit writer, never from the writer under test.
#include "teds/Teds.h"

#include "teds/RecordEntry.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "TedsTestBitImage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace velmora::teds;
using velmora::teds::tedstest::TTestBitImage;

namespace {

// The basic TEDS from bit 1: IEEE 14/15/5/6/24 bits, classic 12/16/5/6/25 bits. ALetter is the
// Chr5 code of the version letter.
TTestBitImage ImageHeader(bool AIEEE, int AMid, int AModel, int ALetter, int AVersion, int ASerial)
{
    TTestBitImage image;
    if (AIEEE)
        image.Put(AMid, 14).Put(AModel, 15).Put(ALetter, 5).Put(AVersion, 6).Put(ASerial, 24);
    else
        image.Put(AMid, 12).Put(AModel, 16).Put(ALetter, 5).Put(AVersion, 6).Put(ASerial, 25);
    return image;
}

// Seven bits a character, then the terminator of seven 0 bits.
TTestBitImage& ImageUserText(TTestBitImage& AImage, const std::string& AText)
{
    for (char c : AText)
        AImage.Put(static_cast<unsigned char>(c), 7);
    return AImage.Put(0, 7);
}

// Zero bits up to the end of the byte; a whole byte when the image ends on one.
TTestBitImage& ImagePad(TTestBitImage& AImage)
{
    return AImage.Put(0, 8 - AImage.Size() % 8);
}

std::string ImageBitText(const TTestBitImage& AImage)
{
    std::string text;
    for (std::uint8_t bit : AImage.Bits())
        text += bit ? '1' : '0';
    return text;
}

// Bits AFirst..ALast of the TEDS as "0"/"1".
std::string ImageTedsBitText(const TTeds& ATeds, int AFirst, int ALast)
{
    std::string text;
    for (int i = AFirst; i <= ALast; ++i)
        text += ATeds.GetDataBitArray(i) ? '1' : '0';
    return text;
}

// The template's records behind its selector records, as they lie in the stream.
TTestBitImage ImageTemplateBody(const TTemplate& ATemplate)
{
    TTestBitImage body;
    for (int i = ATemplate.RecordStartPos() + 1; i < ATemplate.RecordPos(); ++i) {
        const TRecordEntry& record = *ATemplate.GetItem(i);
        const AnsiString bits = record.CalcBitsFromValue();
        for (int b = 0; b < record.BitSize(); ++b)
            body.Put(b < bits.size() && bits[b] == '1' ? 1 : 0, 1);
    }
    return body;
}

// The amplifier template (106/6) of a bridge with current excitation, behind its selector and ID:
// compact, no filters, BRIDGE; Current DC 1 mA; no bridge input, no shunt; gage offset 0; bipolar
// range 2.5, bivane; no user data, 6 reserved bits. 95 bits.
TTestBitImage ImageAmplifierBridgeBody()
{
    TTestBitImage image;
    image.Put(0, 1).Put(0, 2).Put(0, 2).Put(6, 4);
    image.Put(2, 2).Put(99, 16);
    image.Put(0, 2).Put(0, 3);
    image.Put(1, 1).Put(500000, 20);
    image.Put(1, 2).Single(2.5f).Put(1, 1);
    image.Put(0, 1).Put(0, 6);
    return image;
}

// ID, value and unit of every built record; fixed-width texts read back filled with blanks, so
// trailing blanks do not count.
QString ImageTemplateValues(const TTemplate& ATemplate)
{
    QString text;
    for (int i = 0; i < ATemplate.RecordPos(); ++i) {
        const TRecordEntry& record = *ATemplate.GetItem(i);
        QString value = record.ValueAsStr();
        while (value.endsWith(QLatin1Char(' ')))
            value.chop(1);
        text += QString::fromLatin1(record.ID) + QLatin1Char('=') + value + QLatin1Char(' ') +
                QString::fromLatin1(record.PUnit) + QLatin1Char('\n');
    }
    return text;
}

double ImageTemplateReal(const TTemplate& ATemplate, const char* AID)
{
    double value = -1;
    EXPECT_TRUE(ATemplate.GetRecordDouble(AID, value)) << AID;
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Blank memories, header layouts and manufacturers

TEST(TedsStream, BlankMemoryDecodesAsAnEmptyClearedTeds)
{
    struct Case {
        const char* Name;
        AnsiString Bytes;
    };
    const Case cases[] = {
        {"32 bytes 0xFF", AnsiString(32, '\xFF')},
        {"32 bytes 0x00", AnsiString(32, '\0')},
        {"0x00 and 0xFF mixed", AnsiString("\xFF\x00\xFF\xFF", 4)},
        {"no bytes", AnsiString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTeds teds;
        teds.KVProps_Create();
        teds.TemplateArray().SetUserdata("OLD");
        teds.TedsDevProps = GetTedsChipProps(0x2D);
        teds.TedsDevProps.PageData[0] = AnsiString(31, '\xFF');
        teds.TedsDevProps.PageChkSum[0] = AnsiString(1, '\xFF');
        EXPECT_FALSE(teds.DecodeData(c.Bytes));
        EXPECT_EQ(teds.Header().ManufacturID(), -1);
        EXPECT_EQ(teds.Header().HeaderType(), KTedsHeaderIEEE);
        EXPECT_FALSE(teds.TemplateArray().Found());
        EXPECT_EQ(teds.GetUserData(), QString());
        EXPECT_EQ(teds.DataBitArray().DataSize(), 8 * c.Bytes.size());
        EXPECT_TRUE(teds.IsEmptyTeds());
        teds.Info().Acquire();
        EXPECT_TRUE(teds.Info().IsEmptyTeds());
        EXPECT_EQ(teds.Info().UserData(), QString());
        teds.Info().Release();
    }
}

TEST(TedsStream, HeaderFieldsReadInTheDetectedLayout)
{
    struct Case {
        const char* Name;
        bool IEEE;
    };
    for (const Case c : {Case{"IEEE", true}, Case{"classic", false}}) {
        SCOPED_TRACE(c.Name);
        // IEEE: selector 3 ends the chain at once; classic: selector 0 with template ID 1..24 names
        // the layout, here the unknown standard template 2, which stops the read with its message.
        TTestBitImage image = ImageHeader(c.IEEE, 1109, 4660, 2, 37, 0x123456);
        if (c.IEEE)
            image.Put(3, 2).Put(1, 1);
        else
            image.Put(0, 2).Put(2, 8);
        ImageUserText(image, "");
        TTeds teds;
        const bool result = teds.DecodeData(image.PackBytes());
        EXPECT_EQ(result, c.IEEE);
        EXPECT_EQ(teds.Header().HeaderType(), c.IEEE ? KTedsHeaderIEEE : KTedsHeaderClassic);
        EXPECT_EQ(teds.Header().ManufacturID(), 1109);
        EXPECT_EQ(teds.Header().ModelNumber(), 4660);
        EXPECT_EQ(teds.Header().VersionLetter(), 'B');
        EXPECT_EQ(teds.Header().VersionNumber(), 37);
        EXPECT_EQ(teds.Header().SerialNr(), 0x123456);
        if (!c.IEEE) {
            EXPECT_EQ(teds.UpdateFromBitArray(), QStringLiteral("Unknown standard template[0] - ID: 2"));
        }
    }
}

TEST(TedsStream, OnlyAcceptedManufacturersAreReadFurther)
{
    struct Case {
        int ID;
        bool Accepted;
    };
    const Case cases[] = {{0, false}, {1, true}, {16, false}, {17, true}, {106, true}, {16382, true}, {16383, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.ID);
        TTestBitImage image = ImageHeader(true, c.ID, 5, 3, 2, 99);
        image.Put(3, 2).Put(1, 1);
        ImageUserText(image, "OK");
        TTeds teds;
        EXPECT_EQ(teds.DecodeData(image.PackBytes()), c.Accepted);
        EXPECT_EQ(teds.Header().ManufacturID(), c.ID);
        // Outside the accepted IDs the other fields keep their cleared values.
        EXPECT_EQ(teds.Header().ModelNumber(), c.Accepted ? 5 : 0);
        EXPECT_EQ(teds.Header().VersionLetter(), c.Accepted ? 'C' : '@');
        EXPECT_EQ(teds.Header().SerialNr(), c.Accepted ? 99 : 0);
        EXPECT_EQ(teds.GetUserData(), c.Accepted ? QStringLiteral("OK") : QString());
        EXPECT_EQ(teds.UpdateFromBitArray(),
                  c.Accepted ? QString() : QStringLiteral("Unknown ManufacturerID: %1").arg(c.ID));
    }
}

TEST(TedsStream, ZeroTemplateFollowedByZeroBitsIsNoTemplate)
{
    struct Case {
        const char* Name;
        int OneBitAt; // offset behind the template ID, -1 for none
        bool Template;
    };
    const Case cases[] = {{"139 zero bits", -1, false}, {"a 1 as the 139th bit", 138, true}, {"a 1 first", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A classic header of manufacturer 106 and model 0 reads as 106 in both layouts.
        TTestBitImage image = ImageHeader(false, 106, 0, 0, 0, 0);
        image.Put(0, 2).Put(0, 8);
        for (int i = 0; i < 139 + 200; ++i)
            image.Put(i == c.OneBitAt ? 1 : 0, 1);
        TTeds teds;
        teds.DecodeData(image.PackBytes());
        EXPECT_EQ(teds.TemplateArray().Found(), c.Template);
        EXPECT_EQ(teds.Header().HeaderType(), c.Template ? KTedsHeaderClassic : KTedsHeaderIEEE);
        EXPECT_EQ(teds.Header().ManufacturID(), 106);
        EXPECT_EQ(teds.GetUserData(), QString());
        if (c.Template) {
            EXPECT_EQ(teds.TemplateID(), 0);
            EXPECT_EQ(teds.KVProps()->SelectorID(), 0);
        }
    }
}

TEST(TedsStream, Manufacturer23TemplateIDTellsClassicFromIEEE)
{
    struct Case {
        int TemplateID;
        std::uint8_t Type;
    };
    for (const Case c : {Case{1, KTedsHeaderClassic}, Case{2, KTedsHeaderIEEE}, Case{0, KTedsHeaderClassic}}) {
        SCOPED_TRACE(c.TemplateID);
        TTestBitImage image = ImageHeader(false, 23, 0, 0, 0, 0);
        image.Put(1, 2).Put(c.TemplateID, 8).Put(0, 300);
        TTeds teds;
        const bool result = teds.DecodeData(image.PackBytes());
        EXPECT_EQ(teds.Header().HeaderType(), c.Type);
        EXPECT_EQ(teds.Header().ManufacturID(), 23);
        if (c.TemplateID == 1) {
            EXPECT_TRUE(result);
            EXPECT_EQ(teds.KVProps()->ManufacturerID(), 23);
            EXPECT_EQ(teds.TemplateID(), 1);
        } else {
            EXPECT_FALSE(result); // templates 0 and 2 of manufacturer 23 are not known
        }
    }
}

// ---------------------------------------------------------------------------------------------
// End markers, padding and the user text

TEST(TedsStream, ClassicEndMarkerPadsToTheByteBeforeTheUserText)
{
    struct Case {
        int RecordsEndAt;
        int ExtraBits;
    };
    for (const Case c : {Case{80, 6}, Case{78, 4}, Case{79, 5}, Case{81, 7}}) {
        SCOPED_TRACE(c.RecordsEndAt);
        TTeds teds;
        TTedsHeader& header = teds.Header();
        header.SetHeaderType(KTedsHeaderClassic);
        header.SetManufacturID(106);
        header.SetModelNumber(5);
        header.SetVersionLetter('B');
        header.SetVersionNumber(2);
        header.SetSerialNr(777);
        // Template 0 by hand: standard, template ID 12, one record up to the wanted end.
        TTemplate& first = *teds.KVProps();
        first.Clear();
        first.SetUpdateType(tutNew);
        first.AddRecord("%Selector%", "Selector", tdtUnInt, 2, 0, 0, KTedsAccessInternal);
        first.AddRecord("%TID%", "Template ID", tdtUnInt, 8, 12, 0, KTedsAccessCAL);
        first.AddRecord("%Value", "Value", tdtUnInt, c.ExtraBits, 5, 0, KTedsAccessCAL);
        teds.TemplateArray().SetUserdata("AB");
        teds.WriteTData();

        TTestBitImage expected = ImageHeader(false, 106, 5, 2, 2, 777);
        expected.Put(0, 2).Put(12, 8).Put(5, c.ExtraBits);
        ASSERT_EQ(expected.Size(), c.RecordsEndAt);
        expected.Put(0, 2);
        ImagePad(expected);
        ASSERT_EQ(expected.Size(), 88); // a whole zero byte when the marker ends one
        ImageUserText(expected, "AB");
        EXPECT_EQ(teds.DataBitPos(), expected.Size());
        EXPECT_EQ(ImageTedsBitText(teds, 1, teds.DataBitPos()), ImageBitText(expected));
        EXPECT_EQ(ImageTedsBitText(teds, 89, 95), "1000001");
    }
}

TEST(TedsStream, ClassicTemplate24FlagsItsUserText)
{
    for (const std::string text : {"", "HI"}) {
        SCOPED_TRACE(text);
        TTeds teds;
        teds.Header().SetHeaderType(KTedsHeaderClassic);
        teds.Header().SetManufacturID(106);
        ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(24, 0, 0), 0);
        teds.TemplateArray().SetUserdata(AnsiString(text.c_str()));
        teds.WriteTData();
        const int end = 64 + teds.KVProps()->BitSize();
        TTestBitImage tail;
        tail.Put(1, 1).Put(1, 1).Put(text.empty() ? 0 : 1, 1);
        tail.Put(0, 8 - (end + 3) % 8);
        ImageUserText(tail, text);
        EXPECT_EQ(teds.DataBitPos(), end + tail.Size());
        EXPECT_EQ(ImageTedsBitText(teds, end + 1, teds.DataBitPos()), ImageBitText(tail));

        TTeds reader;
        EXPECT_TRUE(reader.DecodeData(teds.BinDataToStr(1, teds.DataBitPos())));
        EXPECT_EQ(reader.TemplateID(), 24);
        EXPECT_EQ(reader.GetUserData(), QString::fromStdString(text));
        EXPECT_EQ(reader.UserDataBitSize(), 7 * static_cast<int>(text.size()));
    }
}

TEST(TedsStream, IEEEUserTextFollowsTheEndMarkerDirectly)
{
    TTeds teds;
    teds.KVProps_Create();
    teds.TemplateArray().SetUserdata("AB");
    teds.WriteTData();
    const int end = 64 + teds.KVProps()->BitSize();
    EXPECT_EQ(ImageTedsBitText(teds, end + 1, end + 3), "111");
    EXPECT_EQ(ImageTedsBitText(teds, end + 4, end + 10), "1000001");
    EXPECT_EQ(ImageTedsBitText(teds, end + 11, end + 17), "0100001");
    EXPECT_EQ(ImageTedsBitText(teds, end + 18, end + 24), "0000000");
    EXPECT_EQ(teds.DataBitPos(), end + 24);
}

TEST(TedsStream, UserTextEndsAtSevenZerosOrSevenOnes)
{
    struct Case {
        const char* Name;
        int Terminator;
        int Fill;
    };
    for (const Case c : {Case{"zeros", 0, 0}, Case{"ones", 0x7F, 1}}) {
        SCOPED_TRACE(c.Name);
        TTestBitImage image = ImageHeader(true, 106, 0, 0, 0, 0);
        image.Put(3, 2).Put(1, 1).Put('A', 7).Put('B', 7).Put(c.Terminator, 7);
        for (int i = 0; i < 30; ++i)
            image.Put(c.Fill, 1);
        TTeds teds;
        EXPECT_TRUE(teds.DecodeData(image.PackBytes()));
        EXPECT_EQ(teds.GetUserData(), QStringLiteral("AB"));
        // The cursor rests on the first bit of the last character read.
        EXPECT_EQ(teds.DataBitPos(), 64 + 3 + 7 + 1);
        teds.Info().Acquire();
        EXPECT_EQ(teds.Info().UserData(), QStringLiteral("AB"));
        teds.Info().Release();
    }
}

TEST(TedsStream, UserTextWithoutTerminatorStopsAtTheLoadedData)
{
    // Header, end marker and four characters fill 12 bytes but one bit; no terminator follows.
    TTestBitImage image = ImageHeader(true, 106, 0, 0, 0, 0);
    image.Put(3, 2).Put(1, 1);
    for (int i = 0; i < 4; ++i)
        image.Put('a' + i, 7);
    ASSERT_EQ(image.Size(), 95);
    image.Put(1, 1);
    TTeds teds;
    EXPECT_TRUE(teds.DecodeData(image.PackBytes()));
    EXPECT_EQ(teds.GetUserData(), QStringLiteral("abcd"));
    EXPECT_EQ(teds.DataBitPos(), 96);
}

// ---------------------------------------------------------------------------------------------
// The amplifier template as bare bytes

TEST(TedsStream, AmplifierTemplateBytesDecodeAndEncodeAgain)
{
    TTestBitImage body = ImageAmplifierBridgeBody();
    ASSERT_EQ(body.Size(), 95);
    // The last byte is filled with the first bit of the end marker.
    TTestBitImage filled = body;
    filled.Put(7, 3).Put(0, 7);
    const AnsiString bytes = filled.PackBytes().left(12);

    TTeds teds;
    ASSERT_TRUE(teds.KVProps_DecodeData(bytes));
    const TTemplate& amplifier = *teds.KVProps();
    EXPECT_EQ(amplifier.ManufacturerID(), 106);
    EXPECT_EQ(amplifier.TemplateID(), 6);
    EXPECT_NEAR(ImageTemplateReal(amplifier, "%ExciteAmplNom"), 1.0, 1e-12);
    EXPECT_EQ(ImageTemplateReal(amplifier, "%MDEF_RangeBipolarValue"), 2.5);
    EXPECT_EQ(teds.Header().ManufacturID(), 106);
    EXPECT_EQ(teds.KVProps_EncodeData(), bytes);

    // What the encoder gives, the decoder restores in another TEDS.
    TTeds other;
    ASSERT_TRUE(other.KVProps_DecodeData(teds.KVProps_EncodeData()));
    EXPECT_EQ(other.KVProps()->RecordDataAsString(), amplifier.RecordDataAsString());

    TTeds empty;
    EXPECT_EQ(empty.KVProps_EncodeData(), AnsiString());
    EXPECT_FALSE(empty.KVProps_DecodeData(AnsiString()));
}

TEST(TedsStream, AmplifierTemplateBytesWithMoreBehindFail)
{
    TTeds teds;
    // A standard template 255 behind the amplifier template is not the end marker.
    TTestBitImage longer = ImageAmplifierBridgeBody();
    longer.Put(0, 2).Put(255, 8).Put(0, 7);
    EXPECT_FALSE(teds.KVProps_DecodeData(longer.PackBytes()));
}

// ---------------------------------------------------------------------------------------------
// Whole images of known templates

namespace {

struct TImageCase {
    const char* Name;
    bool IEEE;
    int HeaderMid;
    int TemplateMid;
    int TemplateID;
};

// The image of the case: independent header, selector and end marker around the body of a new
// template of that kind, then the user text "TX".
struct TImageFixture {
    explicit TImageFixture(const TImageCase& ACase)
    {
        Source.Header().SetHeaderType(ACase.IEEE ? KTedsHeaderIEEE : KTedsHeaderClassic);
        Source.Header().SetManufacturID(ACase.HeaderMid);
        Source.Header().SetModelNumber(321);
        Source.Header().SetVersionLetter('D');
        Source.Header().SetVersionNumber(9);
        Source.Header().SetSerialNr(654321);
        Built = Source.TemplateArray().AddEmptyTemplate(ACase.TemplateID, ACase.TemplateMid, 0) == 0;
        Image = ImageHeader(ACase.IEEE, ACase.HeaderMid, 321, 4, 9, 654321);
        if (ACase.TemplateMid == 0)
            Image.Put(0, 2);
        else if (ACase.TemplateMid == ACase.HeaderMid)
            Image.Put(1, 2);
        else
            Image.Put(2, 2).Put(ACase.TemplateMid, 14);
        Image.Put(ACase.TemplateID, 8).Append(ImageTemplateBody(*Source.KVProps()));
        if (ACase.IEEE)
            Image.Put(7, 3);
        else
            ImagePad(Image); // manufacturer 23 template 1: padding only
        ImageUserText(Image, "TX");
    }

    TTeds Source;
    bool Built = false;
    TTestBitImage Image;
};

const TImageCase KImageCases[] = {
    {"standard 43", true, 106, 0, 43},      {"31/7 of another maker", true, 106, 31, 7},
    {"23/1 classic", false, 23, 23, 1},     {"1109/1", true, 1109, 1109, 1},
    {"maker 2", true, 106, 106, 2},         {"maker 3", true, 106, 106, 3},
    {"maker 4", true, 106, 106, 4},         {"maker 5", true, 106, 106, 5},
    {"maker 6", true, 106, 106, 6},         {"maker 7", true, 106, 106, 7},
    {"maker 8", true, 106, 106, 8},         {"maker 9", true, 106, 106, 9},
    {"maker 10", true, 106, 106, 10},       {"maker 11", true, 106, 106, 11},
};

} // namespace

TEST(TedsImages, KnownTemplatesDecodeAndWriteBackBitForBit)
{
    for (const TImageCase& c : KImageCases) {
        SCOPED_TRACE(c.Name);
        TImageFixture fixture(c);
        ASSERT_TRUE(fixture.Built);
        TTeds teds;
        ASSERT_TRUE(teds.DecodeData(fixture.Image.PackBytes()));
        EXPECT_EQ(teds.Header().HeaderType(), c.IEEE ? KTedsHeaderIEEE : KTedsHeaderClassic);
        EXPECT_EQ(teds.Header().ModelNumber(), 321);
        EXPECT_EQ(teds.Header().VersionLetter(), 'D');
        EXPECT_EQ(teds.Header().SerialNr(), 654321);
        EXPECT_EQ(teds.KVProps()->ManufacturerID(), c.TemplateMid);
        EXPECT_EQ(teds.TemplateID(), c.TemplateID);
        EXPECT_EQ(ImageTemplateValues(*teds.KVProps()), ImageTemplateValues(*fixture.Source.KVProps()));
        EXPECT_FALSE(teds.TemplateArray().Items(1)->Used());
        EXPECT_EQ(teds.GetUserData(), QStringLiteral("TX"));

        teds.WriteTData();
        EXPECT_EQ(teds.DataBitPos(), fixture.Image.Size());
        EXPECT_EQ(ImageTedsBitText(teds, 1, teds.DataBitPos()), ImageBitText(fixture.Image));
    }
}

TEST(TedsImages, CopyTedsGivesAnEqualImageAndChipRecords)
{
    for (const TImageCase& c : {KImageCases[0], KImageCases[2], KImageCases[8]}) {
        SCOPED_TRACE(c.Name);
        TImageFixture fixture(c);
        TTeds source;
        ASSERT_TRUE(source.DecodeData(fixture.Image.PackBytes()));
        source.TedsDevProps = GetTedsChipProps(0x43);
        source.TedsDevProps.SN = QStringLiteral("43000012345678");
        source.TedsDevProps.PageData[79] = AnsiString("\x01\x02", 2);
        source.TedsDevProps.OTPData[1] = AnsiString("otp");
        source.PrevTedsDevProps = GetTedsChipProps(0x2D);

        TTeds dest;
        dest.KVProps_Create();
        dest.TemplateArray().SetUserdata("OLD");
        TTeds::CopyTeds(source, dest);
        EXPECT_EQ(dest.Header().ManufacturID(), c.HeaderMid);
        EXPECT_EQ(dest.Header().SerialNr(), 654321);
        EXPECT_EQ(dest.KVProps()->RecordDataAsString(), source.KVProps()->RecordDataAsString());
        EXPECT_EQ(dest.GetUserData(), QStringLiteral("TX"));
        EXPECT_EQ(dest.DataBitArray().DataSize(), source.DataBitArray().DataSize());
        EXPECT_EQ(dest.TedsDevProps.FamilyCode, 0x43);
        EXPECT_EQ(dest.TedsDevProps.SN, source.TedsDevProps.SN);
        EXPECT_EQ(dest.TedsDevProps.PageData[79], source.TedsDevProps.PageData[79]);
        EXPECT_EQ(dest.TedsDevProps.OTPData[1], AnsiString("otp"));
        EXPECT_EQ(dest.PrevTedsDevProps.FamilyCode, 0x2D);
        dest.WriteTData();
        EXPECT_EQ(ImageTedsBitText(dest, 1, dest.DataBitPos()), ImageBitText(fixture.Image));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged images

TEST(TedsDamaged, EveryTruncationOfAValidImageDecodesWithoutEscaping)
{
    for (const TImageCase& c : KImageCases) {
        SCOPED_TRACE(c.Name);
        const AnsiString bytes = TImageFixture(c).Image.PackBytes();
        TTeds teds;
        for (qsizetype n = 0; n <= bytes.size(); ++n) {
            EXPECT_NO_THROW(teds.DecodeData(bytes.left(n))) << n;
            EXPECT_NO_THROW(teds.KVProps_DecodeData(bytes.left(n))) << n;
        }
    }
}

TEST(TedsDamaged, RandomImagesDecodeWithoutEscaping)
{
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byteOf(0, 255);
    std::uniform_int_distribution<int> lengthOf(0, 400);
    const std::uint8_t starts[][2] = {{0x6A, 0x00}, {0x17, 0x00}, {0x55, 0x04}, {0x01, 0x00}, {0xFF, 0x3F}};
    TTeds teds;
    for (int i = 0; i < 300; ++i) {
        AnsiString bytes(lengthOf(random), '\0');
        for (char& b : bytes)
            b = static_cast<char>(byteOf(random));
        // Most images start with a header the reader accepts, so that templates are read.
        if (bytes.size() >= 2 && i % 5 != 4) {
            bytes[0] = static_cast<char>(starts[i % 5][0]);
            bytes[1] = static_cast<char>(starts[i % 5][1]);
        }
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(teds.DecodeData(bytes));
        EXPECT_NO_THROW(teds.KVProps_DecodeData(bytes));
    }
}
