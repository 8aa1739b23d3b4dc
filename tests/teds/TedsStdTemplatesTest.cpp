// Tests of the standard template definitions: every layout's BitSize against the sizes a script
// computes from the layout table, the round trip of every layout through a bit image, the electrical
// range, measurand, RTD and calibration-table cases, the alternative layout of template 28 and the
// 2-bit direction of template 26 in an image of another writer.
#include "teds/Template.h"

#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsKnownTemplates.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/TemplateArray.h"

#include "TedsTestBitImage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace velmora::teds;
using velmora::teds::tedstest::TTestBitImage;

namespace {

// BitSize counts from the template's first bit, so the selector and the template ID are included.
// Selects are applied in the order given, since a select or count can bring in the record that a
// later entry names.
struct TStdLayoutRow {
    int TemplateID;
    int SpecialKey;
    const char* Layout;
    int BitSize;
    std::vector<std::pair<const char*, int>> Selects;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const TStdLayoutRow& ARow, std::ostream* AStream)
{
    *AStream << "template " << ARow.TemplateID << " key " << ARow.SpecialKey << " " << ARow.Layout;
}

const std::vector<TStdLayoutRow>& StdLayoutRows()
{
    // Built on the first call and then shared by the parameter generator and the tests that scan
    // the rows, so its use does not depend on the initialisation order of other globals.
    static const std::vector<TStdLayoutRow> rows = {
#include "StdTemplateSizes.inc"
    };
    return rows;
}

// Every record of 1 bit or more that is no select or count gets a value of its own, so that a field
// read from the wrong place shows.
void GiveStdRecordsValues(TTemplate& ATemplate)
{
    for (int i = 0; i < ATemplate.RecordPos(); ++i) {
        TRecordEntry& record = *ATemplate.GetItem(i);
        // A record without bits cannot carry a value through the image. A new select or count
        // would rebuild the record list under this loop, and the selector and template ID must
        // stay as they are for the reader to find the same template.
        if (record.NoOfBits == 0 || record.ID.startsWith("SELECTCASE:") || record.ID.startsWith("STRUCTARRAY:") ||
            record.ID.startsWith("%Selector") || record.ID == "%TID%")
            continue;
        // The code stays below MaxInt(), and the lower bound of 1 keeps the modulo defined when
        // MaxInt() is 0. Record 3 with a MaxInt() of 63 gets 116 % 63 = 53.
        const std::int64_t k = (i * 37 + 5) % std::max<std::int64_t>(1, record.MaxInt());
        switch (record.DataType) {
        case tdtUnInt:
            record.UpdateValueFromInteger(k);
            break;
        case tdtEnumerate:
            // An enumeration may have fewer entries than its bits allow, so the index wraps at the
            // entry count. Without an attached enumeration the plain code is used.
            record.UpdateValueFromInteger(record.Enum ? i % record.Enum->Count() : k);
            break;
        case tdtConRes:
            // The value lies on a step of the linear scale, so coding it should give k again. A
            // start of -20.48, a step of 0.02 and k = 1000 give -0.48.
            record.UpdateValueFromDouble(record.StartValue + record.Tolerance * k);
            break;
        case tdtConRelRes:
            // Here neighbouring codes differ by the constant factor 1 + 2 * Tolerance. With a
            // start of 1, a tolerance of 0.01 and k = 2 the value is 1.02 squared, 1.0404.
            record.UpdateValueFromDouble(record.StartValue * std::pow(1 + 2 * record.Tolerance, k));
            break;
        case tdtSingle:
            // Small multiples of 1.5 are exact in single precision, so the exact comparison after
            // the round trip holds.
            record.UpdateValueFromDouble(1.5 * (i + 1));
            break;
        case tdtDate:
            record.UpdateValueFromString(QStringLiteral("2.3.2004"));
            break;
        case tdtChr5:
            // Two letters are fewer than the three that the 15 bits of %CalInitials hold, so the
            // padding of a short text is covered too.
            record.UpdateValueFromString(QStringLiteral("AB"));
            break;
        case tdtBitBin:
            record.UpdateValueFromString(QStringLiteral("1x"));
            break;
        default:
            record.UpdateValueFromString(QStringLiteral("Hi"));
            break;
        }
    }
}

// The records' bits one after the other from bit 65 on, as the image writer puts them.
int WriteStdRecords(const TTemplate& ATemplate, TDataBitArray& AImage)
{
    // The header takes bits 1 to 64, so the template starts at 65.
    int pos = 65;
    for (int i = 0; i < ATemplate.RecordPos(); ++i) {
        const TRecordEntry& record = *ATemplate.GetItem(i);
        // Surplus bits are cut off here. Too few bits would shift the records behind this one,
        // which is why the length is checked for each record by name.
        const AnsiString bits = record.CalcBitsFromValue().left(record.BitSize());
        EXPECT_EQ(bits.size(), record.BitSize()) << record.ID.constData();
        for (char bit : bits)
            AImage.SetItem(pos++, bit == '1' ? 1 : 0);
    }
    // Rewinds the image to the first template bit, where the reader has to begin.
    AImage.SetDataPos(65);
    // This sum over the records is a second count, made without TTemplate::BitSize().
    return pos - 65;
}

// Numbers the same; texts the same bits (a fixed-width text reads back padded, a date in the
// "dd.mm.yyyy" form).
bool StdSameValue(const TRecordEntry& ARead, const TRecordEntry& AWritten)
{
    // Values of different variant alternatives count as different, even an integer and a real of
    // the same size. The check also keeps the std::get below from throwing.
    if (ARead.Value.index() != AWritten.Value.index())
        return false;
    if (const auto* a = std::get_if<double>(&ARead.Value)) {
        const double b = std::get<double>(AWritten.Value);
        // NaN never equals itself, so two NaN values have to be accepted explicitly.
        return (std::isnan(*a) && std::isnan(b)) || *a == b;
    }
    if (RecordValueIsString(ARead.Value))
        return ARead.CalcBitsFromValue() == AWritten.CalcBitsFromValue();
    return ARead.Value == AWritten.Value;
}

class StdTemplateLayout : public ::testing::TestWithParam<TStdLayoutRow> {};

} // namespace

// The writer gets its layout from the row and the reader gets it from the image. The reader
// receives only the bits, the header and the special key, so it must follow the selects and counts
// it decodes to arrive at the same record list.
TEST_P(StdTemplateLayout, HasTheScriptsBitSizeAndReadsBackFromItsImage)
{
    const TStdLayoutRow& row = GetParam();
    // The date format lives outside the objects of this test, so it is reset before a date text is
    // converted.
    ResetTedsDateFormat();
    TTedsHeader header;
    TDataBitArray bits;
    TTemplate writer(&bits, &header, 0);
    ASSERT_EQ(writer.AddEmptyTemplate(row.TemplateID, 0, row.SpecialKey), 0);
    for (const auto& [id, value] : row.Selects)
        ASSERT_TRUE(writer.SetRecordInteger(id, value)) << id;
    EXPECT_EQ(writer.BitSize(), row.BitSize);
    EXPECT_EQ(writer.TemplateSpecialKey(), row.SpecialKey);

    GiveStdRecordsValues(writer);
    TDataBitArray image;
    EXPECT_EQ(WriteStdRecords(writer, image), row.BitSize);
    TTemplate reader(&image, &header, 0);
    QString msg;
    ASSERT_TRUE(reader.UpdateFromBitArray(msg, row.SpecialKey)) << msg.toStdString();
    // The read must end exactly behind the last written bit. A field of the wrong width would show
    // here even if the values happened to agree.
    EXPECT_EQ(image.DataPos(), 65 + row.BitSize);
    // Fatal on a mismatch, because the loop uses the writer's indices on the reader.
    ASSERT_EQ(reader.RecordPos(), writer.RecordPos());
    for (int i = 0; i < writer.RecordPos(); ++i) {
        const TRecordEntry& written = *writer.GetItem(i);
        const TRecordEntry& read = *reader.GetItem(i);
        SCOPED_TRACE(written.ID.toStdString());
        EXPECT_EQ(read.ID, written.ID);
        EXPECT_EQ(read.DataType, written.DataType);
        EXPECT_TRUE(StdSameValue(read, written)) << read.ValueAsStr().toStdString() << " read, "
                                                             << written.ValueAsStr().toStdString() << " written";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStandardTemplate, StdTemplateLayout, ::testing::ValuesIn(StdLayoutRows()),
                         [](const ::testing::TestParamInfo<TStdLayoutRow>& AInfo) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores. Template 28 with key 6 and a layout called "a b"
                             // becomes T28Alt_a_b, and the Alt part keeps it apart from the same
                             // layout with key 0.
                             std::string name = "T" + std::to_string(AInfo.param.TemplateID) +
                                                (AInfo.param.SpecialKey == 6 ? "Alt" : "") + "_" +
                                                AInfo.param.Layout;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST(StdTemplates, EveryStandardTemplateHasALayout)
{
    for (int id : {0, 1, 12, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43}) {
        bool found = false;
        // Only a row with special key 0 counts, so an alternative layout alone does not cover its
        // template.
        for (const TStdLayoutRow& row : StdLayoutRows())
            found = found || (row.TemplateID == id && row.SpecialKey == 0);
        EXPECT_TRUE(found) << id;
    }
}

// Where the known-template table's bit lengths agree with the layouts they confirm the script: the
// table counts the template ID but not the selector.
TEST(StdTemplates, ScriptSizesMatchTheKnownTableWhereItAgreesWithTheLayouts)
{
    for (int id : {30, 32, 33, 34, 36, 37, 39, 40, 42}) {
        SCOPED_TRACE(id);
        const TKnownTemplate& known = FindKnownTemplate(id, 0, 0);
        // If no row is labelled "smallest", the value -1 stays and the comparison is made with -3,
        // so a renamed label does not go unnoticed. The smallest size is taken by its label, the
        // largest by comparing the rows.
        int smallest = -1;
        int largest = -1;
        for (const TStdLayoutRow& row : StdLayoutRows()) {
            if (row.TemplateID != id)
                continue;
            if (std::string(row.Layout) == "smallest")
                smallest = row.BitSize;
            largest = std::max(largest, row.BitSize);
        }
        // The 2 bits taken off are the selector. A layout of 100 bits in the script stands as 98
        // in the known table.
        EXPECT_EQ(smallest - 2, known.MinBits);
        EXPECT_EQ(largest - 2, static_cast<int>(known.MaxBits));
    }
}

TEST(StdTemplates, KnownTableNamesEveryKindOnce)
{
    const auto rows = KnownTemplates();
    // Fatal, since the next line reads the first row.
    ASSERT_EQ(rows.size(), 39u);
    EXPECT_EQ(rows[0].TemplateID, -1);
    EXPECT_STREQ(FindKnownTemplate(28, 0, 6).Version, "IEEE 1451.4 V1.0 Wrong printed");
    EXPECT_STREQ(FindKnownTemplate(28, 0, 0).Version, "IEEE 1451.4 V1.0");
    EXPECT_STREQ(FindKnownTemplate(43, 0, 0).ShortName, "Charge Force");
    // An ID that is not in the table gives the row with template ID -1, the same ID that row 0
    // carries.
    EXPECT_EQ(FindKnownTemplate(13, 0, 0).TemplateID, -1);
    // Template ID, manufacturer and alternative layout together form the lookup key, so no two
    // rows may share all three. Starting j behind i compares each pair once, 741 pairs for 39
    // rows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_FALSE(rows[i].TemplateID == rows[j].TemplateID && rows[i].ManufacturerID == rows[j].ManufacturerID &&
                         rows[i].AltLayout == rows[j].AltLayout)
                << i << " " << j;
}

namespace {

class StdTemplateCases : public ::testing::Test {
protected:
    void SetUp() override { ResetTedsDateFormat(); }

    TTedsHeader Header;
    TDataBitArray Bits;
    // Declared last because it is built with the addresses of the two members above. Members are
    // destroyed in reverse order, so the template also goes before them.
    TTemplate Tmpl{&Bits, &Header, 0};

    // A missing record is reported and the first one returned instead, which keeps the index from
    // going negative. Fetch the reference again after setting a select, because that rebuilds the
    // records.
    const TRecordEntry& Record(const char* AID)
    {
        const int index = Tmpl.IndexOfRecord(AID);
        EXPECT_GE(index, 0) << AID;
        return *Tmpl.GetItem(std::max(index, 0));
    }
    double Real(const char* AID)
    {
        // If the read fails the result stays NaN, and the caller's comparison with a number fails
        // as well.
        double value = std::nan("");
        EXPECT_TRUE(Tmpl.GetRecordDouble(AID, value)) << AID;
        return value;
    }
    std::int64_t Integer(const char* AID)
    {
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
};

} // namespace

TEST_F(StdTemplateCases, Template30WithMeasurandFiftyReadsTheRangeSelectRightAfterIt)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(30, 0, 0), 0);
    const int withMeasurand = Tmpl.BitSize();
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Physical Measurand", 50));
    // Measurand 50 takes 64 bits out of the layout, %MinPhysVal among them, so the range select
    // follows the measurand directly.
    EXPECT_EQ(Tmpl.BitSize(), withMeasurand - 64);
    EXPECT_EQ(Tmpl.IndexOfRecord("%MinPhysVal"), -1);

    // Measurand 50, then the 20 mV case with the ConRes codes 1000 and 1500 (start -20.48, step 0.02).
    TTestBitImage image;
    // These 40 bits reach up to the second electrical limit, and the checks look no further.
    image.Put(0, 2).Put(30, 8).Put(50, 6).Put(2, 2).Put(1000, 11).Put(1500, 11);
    image.WriteTo(Bits);
    QString msg;
    ASSERT_TRUE(Tmpl.UpdateFromBitArray(msg, 0));
    EXPECT_EQ(Integer("SELECTCASE:Physical Measurand"), 50);
    // Code 1000 gives -20.48 + 1000 * 0.02 = -0.48 and code 1500 gives 9.52. A select read from
    // another place would shift both codes.
    EXPECT_NEAR(Real("%MinElecVal"), -20.48 + 20.0, 1e-9);
    EXPECT_NEAR(Real("%MaxElecVal"), -20.48 + 30.0, 1e-9);
}

TEST_F(StdTemplateCases, Template31StandardRangeIsFourToTwentyMilliampereWithoutBits)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(31, 0, 0), 0);
    EXPECT_EQ(Integer("SELECTCASE:Full Scale Electrical Value Precision"), 0);
    EXPECT_EQ(Real("%MinElecVal"), 4);
    EXPECT_EQ(Real("%MaxElecVal"), 20);
    EXPECT_EQ(Record("%MinElecVal").NoOfBits, 0);
    EXPECT_EQ(Record("%MaxElecVal").PUnit, "mA");
    // The other case stores both limits as 32-bit values and changes the unit from mA to A, so a
    // limit means nothing without its record's unit.
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Full Scale Electrical Value Precision", 1));
    EXPECT_EQ(Record("%MinElecVal").NoOfBits, 32);
    EXPECT_EQ(Record("%MaxElecVal").PUnit, "A");
}

TEST_F(StdTemplateCases, Template37StandardCurvesAreConstantsOfIec60751)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(37, 0, 0), 0);
    const int plain = Tmpl.BitSize();
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:R0 resistance", 1));
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:RTDCurve", 1));
    // The chosen resistance and curve are constants of the layout, so the choice costs no bits
    // beyond the selects themselves.
    EXPECT_EQ(Tmpl.BitSize(), plain);
    EXPECT_EQ(Real("%RTDCoef_R0"), 120);
    // Callendar-Van Dusen coefficients of IEC 60751 (alpha 0.00385055).
    EXPECT_FLOAT_EQ(Real("%RTDCoef_A"), 3.9083e-3);
    EXPECT_FLOAT_EQ(Real("%RTDCoef_B"), -5.775e-7);
    EXPECT_FLOAT_EQ(Real("%RTDCoef_C"), -4.183e-12);
    for (const char* id : {"%RTDCoef_R0", "%RTDCoef_A", "%RTDCoef_B", "%RTDCoef_C"})
        EXPECT_EQ(Record(id).NoOfBits, 0) << id;
}

TEST_F(StdTemplateCases, CalibrationTemplatesStartWithoutElements)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(41, 0, 0), 0);
    EXPECT_EQ(Integer("STRUCTARRAY:CalCurve"), 0);
    EXPECT_EQ(Tmpl.IndexOfRecord("%CalCurve_PieceStart1"), -1);
    // The outer count comes first, because the count for the second piece exists only once there
    // are two pieces. Piece 1 keeps no coefficients, so %CalCurve_Coef1_1 stays absent.
    ASSERT_TRUE(Tmpl.SetRecordInteger("STRUCTARRAY:CalCurve", 2));
    ASSERT_TRUE(Tmpl.SetRecordInteger("STRUCTARRAY:CalCurve_Poly2", 1));
    EXPECT_GE(Tmpl.IndexOfRecord("%CalCurve_Coef2_1"), 0);
    EXPECT_EQ(Tmpl.IndexOfRecord("%CalCurve_Coef1_1"), -1);

    // Loading another template into the same object replaces the records of template 41.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(40, 0, 0), 0);
    ASSERT_TRUE(Tmpl.SetRecordInteger("STRUCTARRAY:CalTable", 3));
    EXPECT_GE(Tmpl.IndexOfRecord("%CalPoint_RangeValue3"), 0);
    EXPECT_EQ(Tmpl.IndexOfRecord("%CalPoint_RangeValue4"), -1);
}

TEST_F(StdTemplateCases, AlternativeTemplate28LacksFifteenBitsPerCalInitials)
{
    // Each pair holds a selection and the number of %CalInitials records it brings: 15 bits fewer
    // for selection 0, 30 fewer for selection 2.
    for (const auto& [selection, records] : {std::pair{0, 1}, std::pair{2, 2}}) {
        SCOPED_TRACE(selection);
        ASSERT_EQ(Tmpl.AddEmptyTemplate(28, 0, 0), 0);
        ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:TEDS selection", selection));
        const int plain = Tmpl.BitSize();
        ASSERT_EQ(Tmpl.AddEmptyTemplate(28, 0, 6), 0);
        EXPECT_EQ(Tmpl.TemplateSpecialKey(), 6);
        // A newly added template starts with its default selects, so the selection is made again
        // before the sizes are compared.
        ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:TEDS selection", selection));
        EXPECT_EQ(Tmpl.BitSize(), plain - 15 * records);
        EXPECT_EQ(Tmpl.IndexOfRecord("%CalInitials"), -1);
        EXPECT_EQ(Tmpl.TemplateSpecialKey(), 6); // the rebuild keeps the layout
    }
}

// An image of template 26 with an attached accelerometer as another writer lays it out: the
// direction takes 2 bits, so with 1 bit every later field was read shifted.
TEST_F(StdTemplateCases, Template26ReadsTheTwoBitDirectionOfOtherWriters)
{
    TTestBitImage image;
    image.Put(0, 2).Put(26, 8).Put(1, 1);                          // selector, ID, attached transducer
    // The identity of the attached transducer takes 14 + 15 + 5 + 6 + 24 = 64 bits.
    image.Put(1234, 14).Put(4321, 15).Chr5("C", 1).Put(7, 6).Put(123456, 24);
    image.Put(0, 1).Put(1000, 16).Put(10, 8).Put(20, 7);           // no extended functionality
    image.Put(2, 2);                                               // direction Z
    image.Put(0, 1);                                               // no transfer function
    image.Put(1, 1);                                               // negative sign
    image.Put(40, 6).Put(50, 8).Put(10, 5);                        // phase correction, ref. freq., ref. temp.
    image.Put(9000, 16).Chr5("ABC", 3).Put(365, 12).Put(77, 11);   // calibration tail
    image.WriteTo(Bits);
    QString msg;
    ASSERT_TRUE(Tmpl.UpdateFromBitArray(msg, 0));
    // The fields add up to 184 bits, so the read has to end at position 249.
    EXPECT_EQ(Bits.DataPos(), 65 + image.Size());
    EXPECT_EQ(Integer("%Attached_SerialNum"), 123456);
    EXPECT_EQ(Integer("%Direction"), 2);
    // The fields from here on lie behind the direction and would come out wrong if its width were
    // wrong. The serial number above lies in front of it.
    EXPECT_EQ(Integer("%Sign"), 1);
    EXPECT_NEAR(Real("%PhaseCorrection"), 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(Real("%RefTemp"), 20);
    AnsiString text;
    EXPECT_TRUE(Tmpl.GetRecordAnsi("%CalDate", text));
    // Compared through the same conversion from days to text, so the expectation does not depend
    // on the date format.
    EXPECT_EQ(text, TedsDaysToDateStr(9000));
    EXPECT_TRUE(Tmpl.GetRecordAnsi("%CalInitials", text));
    EXPECT_EQ(text, "ABC");
    EXPECT_EQ(Integer("%CalPeriod"), 365);
    EXPECT_EQ(Integer("%MeasID"), 77);
}
