// The channel section readers: groups, sort indexes and row values of each family of test
// elements, the Bivane attribute, the attributes that must hold numbers, and a channel written by
// the procedure's own result writer read back.
#include "reports/ReportDataUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ProcedureXMLFile.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::reports {
namespace {

using reportstests::ReadReportsSection;
using reportstests::ReportsGroupNames;
using reportstests::ReportsOptionsFixture;

// Converts the UTF-8 literals of an expected list into a QStringList, so that a whole list can be
// compared in one EXPECT_EQ and a mismatch prints both lists.
QStringList ReaderList(std::initializer_list<const char*> ATexts)
{
    QStringList result;
    for (const char* text : ATexts)
        result << QString::fromUtf8(text);
    return result;
}

// Finds the group by its caption and gives back row AIndex, counted from 0, as the row class T. A
// missing group or an index past the end raises core::Exception with the caption and index, so a
// wrong expectation fails its test with a message and does not read past the rows. The reference
// points into ASection, which has to stay alive as long as the row is used.
template <typename T>
const T& ReaderRow(const TChannelSection& ASection, const char* AGroup, std::size_t AIndex = 0)
{
    const TTestGroup* group = ASection.FindGroupByName(QString::fromUtf8(AGroup));
    if (!group || AIndex >= group->Tests.size())
        throw core::Exception(QStringLiteral("no row %1 in %2").arg(AIndex).arg(QString::fromUtf8(AGroup)));
    // The cast is to a reference, so a row of another class throws std::bad_cast and no null
    // pointer can come out of it. A test that names T therefore also checks which row class the
    // reader created.
    return dynamic_cast<const T&>(*group->Tests[AIndex]);
}

// Gives the functionality rows as "name=PASS" or "name=FAIL" in the order they are stored, so one
// list comparison covers names, results and order together. A section without that group gives an
// empty list, not an error.
QStringList ReaderFunctionRows(const TChannelSection& ASection)
{
    QStringList result;
    const TTestGroup* group = ASection.FindGroupByName(QStringLiteral("Functionality tests"));
    if (!group)
        return result;
    // The + operators bind tighter than <<, so name, equals sign and result are joined first and
    // appended as one entry per row.
    for (const auto& row : group->Tests)
        result << dynamic_cast<const TFuncTestData&>(*row).Name + QLatin1Char('=') + row->PassString();
    return result;
}

class ChannelReaders : public ReportsOptionsFixture {};

// Each expected entry reads caption:sort index:number of rows. The number of rows follows the
// measurement points and not the test elements: the AITest with two points makes "Analog input
// accuracy:0:2".
TEST_F(ChannelReaders, AnalogInputTestsBelowAIOrTheChannel)
{
    // QString::arg replaces each occurrence of the marker, so %1%1 inside one test yields two
    // identical points and therefore two rows.
    const QString points = QStringLiteral("<SingleMeasurement><Reference>1</Reference><Output>1</Output></SingleMeasurement>");
    const auto section = ReadReportsSection(QStringLiteral("<Channel><AI><AITest>%1%1</AITest><LinearityTest>%1</LinearityTest>"
                                                           "</AI></Channel>")
                                                .arg(points));
    EXPECT_EQ(ReportsGroupNames(*section), ReaderList({"Analog input accuracy:0:2", "Analog input linearity:1:1"}));

    // These tests stand directly below Channel and are still found. The lower-case aitest lies
    // below a proper AI parent and holds a valid point, yet no "Analog input accuracy" group
    // appears, which shows that the test name itself is compared by case. The expected order is
    // also not that of the document, where AISenseTest comes first.
    const auto direct = ReadReportsSection(
        QStringLiteral("<Channel><AISenseTest>%1</AISenseTest><ISO17025AIDCTest>%1</ISO17025AIDCTest>"
                       "<AIACTest>%1</AIACTest><AI><aitest>%1</aitest></AI></Channel>")
            .arg(points));
    EXPECT_EQ(ReportsGroupNames(*direct),
              ReaderList({"Voltage (AC) accuracy:2:1", "Analog input - direct voltage:3:1", "Voltage sense accuracy:4:1"}))
        << "test names match exactly, parents ignoring case";
    EXPECT_TRUE(ReaderRow<TAnalogTestData>(*direct, "Voltage (AC) accuracy").IsAIACTest);
    EXPECT_TRUE(ReaderRow<TAnalogTestData>(*direct, "Analog input - direct voltage").IsISO17025AITest);
}

// One channel text is read three times: plainly, with the Bivane feature as second argument, and
// as an ISO 17025 section with the third. Only the flags differ between the reads, so a changed
// value must come from the flag.
TEST_F(ChannelReaders, AnalogRowValuesFromTheTestAndItsPoint)
{
    // The two AITest elements make three rows in one group: 0 and 1 are the points of the first
    // test, 2 is the point of the second. The values of 99 are decoys that would show up if the
    // plain Reference or Output were taken before the _V field.
    const QString channel = QStringLiteral(
        "<Channel><AI>"
        "<AITest Range=\"10V\" Description=\"\u00B110 V\" DescriptionColName=\"Span\" Samplerate=\"2000\" "
        "MeasurementIdx=\"2\" InputTypeIdx=\"1\" Bivane=\"enabled\">"
        "<AbsErr>0.002</AbsErr><RelErr>0,01</RelErr><RangeIdx>3</RangeIdx><Unit>V</Unit><Frequency>50</Frequency>"
        "<SingleMeasurement><Reference_V>10</Reference_V><Reference>99</Reference><Output_V>10.0012</Output_V>"
        "<Output>99</Output><Uncertainty>0.0012</Uncertainty><Pass>True</Pass></SingleMeasurement>"
        "<SingleMeasurement><Reference>2</Reference></SingleMeasurement>"
        "</AITest>"
        "<AITest Range=\"1V\"><Unit>dBuV</Unit><RelErr>0.5</RelErr>"
        "<SingleMeasurement><Reference>80</Reference><Output>80.2</Output><TypicalValue>80</TypicalValue>"
        "</SingleMeasurement></AITest>"
        "</AI></Channel>");
    const auto plain = ReadReportsSection(channel);
    const auto& row = ReaderRow<TAnalogTestData>(*plain, "Analog input accuracy");
    EXPECT_EQ(row.DescriptionColumnName, QStringLiteral("Span"));
    EXPECT_EQ(row.Description, QStringLiteral("\u00B110 V")) << "without the feature the Bivane attribute is ignored";
    EXPECT_FALSE(row.Bivane);
    EXPECT_EQ(row.Range, QStringLiteral("10V"));
    EXPECT_EQ(row.SR, 2000);
    EXPECT_EQ(row.MeasurementIdx, 2);
    EXPECT_EQ(row.InputTypeIdx, 1);
    EXPECT_EQ(row.RangeIdx, 3);
    EXPECT_EQ(row.Frequency, 50);
    EXPECT_DOUBLE_EQ(row.RelTol, 0.01) << "a comma as decimal separator";
    EXPECT_DOUBLE_EQ(row.Reference, 10) << "Reference_V first";
    EXPECT_DOUBLE_EQ(row.Measured, 10.0012) << "Output_V first";
    EXPECT_NEAR(row.AbsMeasurementError, 0.0012, 1e-12);
    // The absolute error plus the relative error in percent of the reference: 0.002 + 10 * 0.01 /
    // 100 = 0.003. The measured error of 0.0012 then takes up 0.0012 / 0.003 = 40 % of it, as the
    // next check expects.
    EXPECT_DOUBLE_EQ(row.MaxTol, 0.003);
    EXPECT_NEAR(row.PercOfTol, 40, 1e-9);
    EXPECT_TRUE(row.Pass);

    // A point with nothing but a reference still makes a row. Its missing output counts as 0 and
    // its missing Pass as not passed, so an unfinished point is reported as a failure and not
    // dropped.
    const auto& bare = ReaderRow<TAnalogTestData>(*plain, "Analog input accuracy", 1);
    EXPECT_DOUBLE_EQ(bare.Measured, 0) << "neither Output_V nor Output";
    EXPECT_FALSE(bare.Pass);

    // dBuV: the relative error is the whole tolerance, judged on the amplitude ratio.
    const auto& decibels = ReaderRow<TAnalogTestData>(*plain, "Analog input accuracy", 2);
    EXPECT_DOUBLE_EQ(decibels.MaxTol, 0.5);
    // The deviation 80.2 - 80 = 0.2 dB is a ratio of 10^0.01 = 1.0233, so 0.0233 off. The limit is
    // taken on the lower side, 10^-0.025 = 0.9441, so 0.0559 off, which is the narrower side of
    // the band. The limit term is negative, hence the fabs. 0.0233 / 0.0559 gives about 41.64 %.
    const double expected = std::fabs((std::pow(10, 0.2 / 20) - 1) / (std::pow(10, 0.5 / -20) - 1)) * 100;
    EXPECT_NEAR(decibels.PercOfTol, expected, 1e-9);
    // The plain number stands beside the formula so that a slip made in both the reader and the
    // expression above would still be noticed.
    EXPECT_NEAR(decibels.PercOfTol, 41.64, 0.01);
    EXPECT_EQ(decibels.Description, QStringLiteral("1V")) << "the range when there is no description";

    const auto bivane = ReadReportsSection(channel, true);
    const auto& withFeature = ReaderRow<TAnalogTestData>(*bivane, "Analog input accuracy");
    EXPECT_TRUE(withFeature.Bivane) << "\"enabled\" counts in any letter case";
    // For analog input the suffix goes onto the description; the rows of common mode rejection and
    // low pass filter, tested further down, carry it in Range.
    EXPECT_EQ(withFeature.Description, QStringLiteral("\u00B110 V Bivane"));

    // An ISO 17025 section narrows the band by the uncertainty: 0.0012 inside 0.003 - 0.0012.
    const auto iso = ReadReportsSection(channel, false, true);
    // Same point as in the plain read, where it took 40 %. The band shrinks from 0.003 to 0.0018
    // while the error stays at 0.0012, so the share rises to about 66.7 %.
    EXPECT_NEAR(ReaderRow<TAnalogTestData>(*iso, "Analog input accuracy").PercOfTol, 0.0012 / 0.0018 * 100, 1e-6);
}

// A test's own description fields are stored as elements; files that carry them as attributes keep
// reading the attributes.
// A point's fields are found as FindNode finds them, wherever they stand among its children: the
// first of a name, ignoring letter case, and a "_V" field before the plain one even when it comes
// after it; the analog input, analog output and resistance readers read points alike.
TEST_F(ChannelReaders, PointFieldsInAnyOrderAndCaseTheFirstOfANameCounting)
{
    // One point as XML together with the four values each reader must take from it. A field
    // missing from the point is expected as 0 or false.
    struct TCase {
        const char* Name;
        const char* Point;
        double Reference;
        double Measured;
        double Uncertainty;
        bool Pass;
    };
    // Where a name occurs twice or in two forms, the copies hold different values, so taking the
    // wrong one changes the result. In "the first of two", for example, a reader that kept the
    // last copy would give reference 6, output 7 and a pass. The Pass text counts in any of the
    // spellings True, true and TRUE.
    const TCase cases[] = {
        {"plain fields", "<Reference>2</Reference><Output>2.5</Output><Uncertainty>0.1</Uncertainty><Pass>True</Pass>", 2,
         2.5, 0.1, true},
        {"_V fields behind the plain ones",
         "<Output>9</Output><Reference>9</Reference><Pass>true</Pass><Output_V>3.5</Output_V><Reference_V>3</Reference_V>",
         3, 3.5, 0, true},
        {"other letter case", "<REFERENCE_v>4</REFERENCE_v><output>4.25</output><UNCERTAINTY>0.5</UNCERTAINTY><pass>TRUE</pass>",
         4, 4.25, 0.5, true},
        {"the first of two", "<Reference>5</Reference><Reference>6</Reference><Output>5</Output><Output>7</Output>"
                             "<Pass>False</Pass><Pass>True</Pass>",
         5, 5, 0, false},
        {"names that only begin alike", "<Ref>8</Ref><Output_Volt>8</Output_Volt><Passed>True</Passed><Reference>1</Reference>",
         1, 0, 0, false},
        {"fields nested deeper are not the point's", "<Extra><Reference>8</Reference><Pass>True</Pass></Extra>", 0, 0, 0,
         false},
    };
    // A channel that holds a single test with a single point, so the row to look at is the first
    // of the named group.
    struct TReader {
        const char* Group;
        const char* Channel; // %1 is the point
    };
    // The analog output test carries a sample rate because its reader raises a conversion error
    // without one, as AttributesThatMustHoldNumbers shows. The other two can do without.
    const TReader readers[] = {
        {"Analog input accuracy", "<Channel><AI><AITest><SingleMeasurement>%1</SingleMeasurement></AITest></AI></Channel>"},
        {"Analog output accuracy",
         "<Channel><AO><AOTest Samplerate=\"1\"><SingleMeasurement>%1</SingleMeasurement></AOTest></AO></Channel>"},
        {"Resistance input accuracy", "<Channel><Resistance><ResistanceTest Range=\"1 kOhm\"><SingleMeasurement>%1"
                                      "</SingleMeasurement></ResistanceTest></Resistance></Channel>"},
    };
    // Six points through three readers make 18 combinations. Each must give the same row values,
    // so a change to the field lookup in one reader alone fails here.
    for (const TReader& reader : readers)
        for (const TCase& c : cases) {
            // Adds reader and case to the message of any check that fails in this round; the line
            // number alone would not tell the 18 rounds apart.
            SCOPED_TRACE(std::string(reader.Group) + ": " + c.Name);
            const auto section = ReadReportsSection(QString::fromUtf8(reader.Channel).arg(QString::fromUtf8(c.Point)));
            const auto& row = ReaderRow<TAnalogTestData>(*section, reader.Group);
            EXPECT_DOUBLE_EQ(row.Reference, c.Reference);
            EXPECT_DOUBLE_EQ(row.Measured, c.Measured);
            EXPECT_DOUBLE_EQ(row.Uncertainty, c.Uncertainty);
            EXPECT_EQ(row.Pass, c.Pass);
        }
}

// Covers the order in which a description is looked for: the attribute first, then the child
// element, and the range when both are missing. The last step is checked in
// AnalogRowValuesFromTheTestAndItsPoint, where a test with only Range="1V" is described as 1V.
TEST_F(ChannelReaders, DescriptionsStoredAsElementsReadWhenTheAttributesAreMissing)
{
    const QString point = QStringLiteral("<SingleMeasurement><Reference>1</Reference><Output>1</Output></SingleMeasurement>");
    // The second AITest has both forms with different texts, so the result "attr" proves that the
    // attribute wins. The HighCurrentTest stands directly below Channel, without the HC parent
    // used in the next test, and is read all the same.
    const auto section = ReadReportsSection(
        QStringLiteral("<Channel><AI>"
                       "<AITest Range=\"10V\"><DescriptionColName>Span</DescriptionColName>"
                       "<Description>10 V</Description>%1</AITest>"
                       "<AITest Range=\"1V\" Description=\"attr\"><Description>element</Description>%1</AITest>"
                       "</AI><HighCurrentTest Range=\"20A\"><Description>20 A</Description>%1</HighCurrentTest>"
                       "</Channel>")
            .arg(point));
    const auto& fromElements = ReaderRow<TAnalogTestData>(*section, "Analog input accuracy");
    EXPECT_EQ(fromElements.DescriptionColumnName, QStringLiteral("Span"));
    EXPECT_EQ(fromElements.Description, QStringLiteral("10 V")) << "not the range";
    EXPECT_EQ(ReaderRow<TAnalogTestData>(*section, "Analog input accuracy", 1).Description, QStringLiteral("attr"));
    EXPECT_EQ(ReaderRow<THighCurrentTestData>(*section, "Current (DC) accuracy").Description, QStringLiteral("20 A"));
}

TEST_F(ChannelReaders, HighCurrentSkipsTheNegativeZeroMeasurement)
{
    // Three points give two rows. The zero measurement with polarity -1 is left out, while the one
    // with polarity 0 stays as row 0 and moves the 100 A point to index 1. Dropping all zero
    // measurements, or none, would change both the count and the row at that index.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel><HC><HighCurrentTest Samplerate=\"100\"><Unit>A</Unit><AbsErr>0.1</AbsErr>"
        "<SingleMeasurement><Polarity>-1</Polarity><IsZeroMeasurement>True</IsZeroMeasurement></SingleMeasurement>"
        "<SingleMeasurement><Polarity>0</Polarity><IsZeroMeasurement>True</IsZeroMeasurement>"
        "<Output>0.05</Output></SingleMeasurement>"
        "<SingleMeasurement><CurrentReference>100</CurrentReference><Output>100.05</Output></SingleMeasurement>"
        "</HighCurrentTest></HC></Channel>"));
    EXPECT_EQ(ReportsGroupNames(*section), ReaderList({"Current (DC) accuracy:0:2"}));
    // The reference comes from CurrentReference here, not from Reference. With the absolute error
    // alone as tolerance, 0.05 A off out of 0.1 A is 50 %.
    const auto& row = ReaderRow<THighCurrentTestData>(*section, "Current (DC) accuracy", 1);
    EXPECT_DOUBLE_EQ(row.Reference, 100);
    EXPECT_NEAR(row.PercOfTol, 50, 1e-9);
    EXPECT_EQ(row.SampleRate, 100);
}

TEST_F(ChannelReaders, ChargeGroupsTakeTheirReferenceByKind)
{
    // The outer Charge is the parent and the inner Charge is the accuracy test of the same name,
    // so the reader has to tell them apart by level. The drift test keeps its value in Measurement
    // where the others use Measured.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel><Charge>"
        "<Charge Range=\"1000 pC\" Samplerate=\"1000\" HPFilterIndex=\"2\"><Expected>1000</Expected>"
        "<Measured>1001</Measured><RelErr>0.5</RelErr><Uncertainty>0.3</Uncertainty></Charge>"
        "<ChargeInjection Range=\"1000 pC\"><Measured>1.02</Measured><Expected>1</Expected><AbsErr>0.1</AbsErr>"
        "</ChargeInjection>"
        "<ChargeOffset><Description>Offset</Description><Measured>0.2</Measured><AbsErr>0.5</AbsErr></ChargeOffset>"
        "<ChargeDrift><Measurement>0.01</Measurement></ChargeDrift>"
        "<ChargeAdapterTest><Expected>1000</Expected><Measured>1000</Measured></ChargeAdapterTest>"
        "</Charge></Channel>"));
    // Injection and capacitance share sort index 11, so the index does not identify a group; the
    // caption does. Capacitance also stands behind index 13, so the list is not ordered by index
    // at this stage.
    EXPECT_EQ(ReportsGroupNames(*section),
              ReaderList({"Charge accuracy:10:1", "Charge injection:11:1", "Charge offset:12:1", "Charge drift:13:1",
                          "Capacitance:11:1"}));
    const auto& accuracy = ReaderRow<TChargeTestData>(*section, "Charge accuracy");
    EXPECT_DOUBLE_EQ(accuracy.Reference, 1000) << "from Expected without a Reference element";
    // 0.5 % of 1000 pC is 5 pC, and 1001 is 1 pC off, hence 20 % of the tolerance. The uncertainty
    // of 0.3 does not narrow the band, as the section is not read as ISO 17025.
    EXPECT_DOUBLE_EQ(accuracy.MaxTol, 5);
    EXPECT_NEAR(accuracy.PercOfTol, 20, 1e-9);
    EXPECT_EQ(accuracy.HPFilterIdx, 2);
    EXPECT_EQ(accuracy.UnitStr, QStringLiteral("pC"));
    const auto& injection = ReaderRow<TChargeTestData>(*section, "Charge injection");
    EXPECT_EQ(injection.SR, 0) << "the writer gives an injection test no sample rate";
    // Here the tolerance is the absolute error: 1.02 against 1 is 0.02 off, and 0.02 / 0.1 = 20 %.
    EXPECT_NEAR(injection.PercOfTol, 20, 1e-9);
    EXPECT_DOUBLE_EQ(injection.Uncertainty, 0);
    const auto& offset = ReaderRow<TChargeTestData>(*section, "Charge offset");
    EXPECT_DOUBLE_EQ(offset.Reference, 0);
    EXPECT_DOUBLE_EQ(offset.MaxTol, 0.5) << "reference 0: the absolute error alone";
    EXPECT_EQ(offset.Description, QStringLiteral("Offset"));
    EXPECT_EQ(ReaderRow<TChargeTestData>(*section, "Charge drift").UnitStr, QStringLiteral("pC/s"));
    EXPECT_DOUBLE_EQ(ReaderRow<TChargeTestData>(*section, "Charge drift").Measured, 0.01);
    EXPECT_EQ(ReaderRow<TChargeTestData>(*section, "Capacitance").UnitStr, QStringLiteral("pF"));
}

TEST_F(ChannelReaders, NoiseFloorCommonModeAndFilterRows)
{
    // The second argument turns the Bivane feature on, which the suffixes checked below depend on.
    // The SNR test and the first CMR are there to be ignored: each would add a group or a row if
    // its condition were dropped.
    const auto section = ReadReportsSection(
        QStringLiteral("<Channel>"
                       "<SNR><SNRTest Samplerate=\"1\"/></SNR>"
                       "<NoiseFloor><NoiseFloorTest Samplerate=\"1000\" Range=\"10 V\" LPFilterIndex=\"1\">"
                       "<Description>Short</Description><Typical>-120</Typical><MaxErr>10</MaxErr>"
                       "<Measured>-118</Measured></NoiseFloorTest></NoiseFloor>"
                       "<CMR Samplerate=\"1\"/>"
                       "<Init><CMR Range=\"10 V\" Bivane=\"Enabled\"><Frequency>50.5</Frequency><Typical>100</Typical>"
                       "<MaxErr>20</MaxErr><Measured>130</Measured><MaxCMR>120</MaxCMR></CMR></Init>"
                       "<Filter><HPFilter Samplerate=\"1000\" FilterName=\"HP 1Hz\"><Measured>1.1</Measured>"
                       "<Expected>1</Expected><MaxErr>0.2</MaxErr></HPFilter>"
                       "<LPFilter FilterName=\"LP 1kHz\" Bivane=\"Enabled\"><FilterPoint Frequency=\"100\"/></LPFilter>"
                       "</Filter></Channel>"),
        true);
    // The low pass group comes before the high pass group although HPFilter is first in the
    // document, so the order of groups is set by the reader and not by the file.
    EXPECT_EQ(ReportsGroupNames(*section), ReaderList({"Noise floor:30:1", "Common mode rejection:40:1",
                                                       "Low pass filter:50:1", "High pass filter:51:1"}))
        << "SNR only without NoiseFloor; CMR only below Init";
    const auto& noise = ReaderRow<TNoiseFloorTestData>(*section, "Noise floor");
    EXPECT_EQ(noise.DescriptionColumnName, QString()) << "no DescriptionColName: an empty caption";
    EXPECT_EQ(noise.Description, QStringLiteral("Short"));
    EXPECT_EQ(noise.LPFilterIdx, 1);
    EXPECT_EQ(noise.PercOfTol, 0) << "above the typical value";
    const auto& cmr = ReaderRow<TCMRTestData>(*section, "Common mode rejection");
    EXPECT_EQ(cmr.Range, QStringLiteral("10 V Bivane"));
    EXPECT_TRUE(cmr.Bivane);
    EXPECT_DOUBLE_EQ(cmr.Frequency, 50.5);
    EXPECT_DOUBLE_EQ(cmr.MaxCMR, 120);
    EXPECT_EQ(cmr.SR, 0);
    const auto& highPass = ReaderRow<THPFilterTestData>(*section, "High pass filter");
    // 1.1 measured against 1 expected is 0.1 off, half of the permitted 0.2.
    EXPECT_NEAR(highPass.PercOfTol, 50, 1e-9);
    EXPECT_EQ(highPass.FilterName, QStringLiteral("HP 1Hz"));
    // This filter has no Range, and the suffix is added to the empty text together with its
    // leading space. A change that trims or skips it for an empty range shows up here.
    EXPECT_EQ(ReaderRow<TLPFilterTestData>(*section, "Low pass filter").Range, QStringLiteral(" Bivane"));
}

// Separates a missing attribute from a malformed one. Noise floor, analog output, filter point and
// excitation need theirs; a charge injection may leave out the sample rate, but one that is
// present must still be a number.
TEST_F(ChannelReaders, AttributesThatMustHoldNumbers)
{
    struct Case {
        const char* name;
        const char* channel;
        bool raises;
    };
    // The value 3e9 is a valid number but exceeds 2147483647, the largest 32-bit signed integer,
    // so it has to raise and not wrap round. The shunt reference of 350,5 is the counterpart: a
    // comma as decimal separator is no error.
    const Case cases[] = {
        {"noise floor without sample rate", "<NoiseFloor><NoiseFloorTest/></NoiseFloor>", true},
        {"sample rate not a whole number", "<AI><AITest Samplerate=\"1000.5\"/></AI>", true},
        {"analog output without sample rate", "<AO><AOTest/></AO>", true},
        {"filter point without frequency", "<Filter><LPFilter><FilterPoint/></LPFilter></Filter>", true},
        {"filter point frequency no number", "<Filter><LPFilter><FilterPoint Frequency=\"abc\"/></LPFilter></Filter>", true},
        {"filter point frequency beyond an integer",
         "<Filter><LPFilter><FilterPoint Frequency=\"3e9\"/></LPFilter></Filter>", true},
        {"excitation without reference", "<Excitation><ExcVoltage/></Excitation>", true},
        {"shunt reference with comma", "<Bridge><ShuntResistance Reference=\"350,5\"/></Bridge>", false},
        {"injection without sample rate", "<Charge><ChargeInjection/></Charge>", false},
        {"injection with a bad sample rate", "<Charge><ChargeInjection Samplerate=\"x\"/></Charge>", true},
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("<Channel>") + QString::fromUtf8(c.channel) + QStringLiteral("</Channel>");
        // EXPECT_THROW asks for EConvertError or a class derived from it, so a failure of another
        // kind, such as a parse error in the test text, does not pass as the expected one.
        if (c.raises)
            EXPECT_THROW(ReadReportsSection(text), core::EConvertError) << c.name;
        else
            EXPECT_NO_THROW(ReadReportsSection(text)) << c.name;
    }
}

TEST_F(ChannelReaders, FilterPointFrequencyRoundsTiesToEven)
{
    // The ties show the rule: rounding half away from zero would give 13 for 12.5, 3 for 2.5 and
    // -1 for -0.5. 13.5 goes up to 14 because 14 is the even neighbour, and 0,75 is no tie and
    // also covers the comma.
    const struct {
        const char* frequency;
        std::int32_t expected;
    } cases[] = {{"12.5", 12}, {"13.5", 14}, {"2.5", 2}, {"1000", 1000}, {"0,75", 1}, {"-0.5", 0}};
    for (const auto& c : cases) {
        const auto section = ReadReportsSection(
            QStringLiteral("<Channel><Filter><LPFilter><FilterPoint Frequency=\"%1\"/></LPFilter></Filter></Channel>")
                .arg(QString::fromLatin1(c.frequency)));
        EXPECT_EQ(ReaderRow<TLPFilterTestData>(*section, "Low pass filter").Freq, c.expected) << c.frequency;
    }
}

// A bridge row shows one text per sub-test: PASS or FAIL when the element exists and "-" when it
// does not, so a test that was not run is never shown as failed.
TEST_F(ChannelReaders, BridgeRowsFromTheirSubTests)
{
    // The inputs are chosen so that a shortcut would show. The failed shunt follows a passed one,
    // and of the three BridgeResistanceTest elements the failed one is in the middle, so neither
    // the first nor the last result may decide alone.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel><Bridge>"
        "<BridgeTest BridgeMode=\"Full bridge\" Resistance=\"350\"><Voltage><Pass>True</Pass></Voltage>"
        "<Short><Pass>False</Pass></Short></BridgeTest>"
        "<BridgeTest BridgeMode=\"Half bridge\"><Description>Half 120</Description><Balanced><PASS>True</PASS></Balanced>"
        "<Shunts><Shunt><Pass>True</Pass></Shunt><Shunt><Pass>False</Pass></Shunt></Shunts></BridgeTest>"
        "<BridgeTest BridgeMode=\"Quarter\"><Shunts/></BridgeTest>"
        "<ShuntResistance Reference=\"350\"><Measured>350.35</Measured><AbsErr>0.7</AbsErr></ShuntResistance>"
        "<BridgeResistanceTest><Pass>True</Pass></BridgeResistanceTest>"
        "<BridgeResistanceTest><Pass>False</Pass></BridgeResistanceTest>"
        "<BridgeResistanceTest><Pass>True</Pass></BridgeResistanceTest>"
        "</Bridge></Channel>"));
    EXPECT_EQ(ReportsGroupNames(*section),
              ReaderList({"Resistance:2:1", "Bridge:80:3", "Functionality tests:100:1"}));
    // Collects the columns of one bridge row in a fixed order: mode, voltage, balanced,
    // debalanced, short, shunts. The expected lists below must keep that order.
    const auto texts = [&](std::size_t AIndex) {
        const auto& row = ReaderRow<TBridgeTestData>(*section, "Bridge", AIndex);
        return QStringList({row.BridgeMode, row.VoltageTest, row.BalancedTest, row.DebalancedTest, row.ShortTest,
                            row.ShuntsTest});
    };
    EXPECT_EQ(texts(0), ReaderList({"Full bridge 350Ohm", "PASS", "-", "-", "FAIL", "-"}));
    // The description takes the place of the mode text, PASS is found although the element is
    // written in capitals, and one failed shunt fails the whole column.
    EXPECT_EQ(texts(1), ReaderList({"Half 120", "-", "PASS", "-", "-", "FAIL"}));
    // An empty Shunts element counts as passed, since no shunt in it failed; without the element
    // the column would show "-".
    EXPECT_EQ(texts(2), ReaderList({"", "-", "-", "-", "-", "PASS"})) << "a mode needs both attributes";
    const auto& shunt = ReaderRow<TAnalogTestData>(*section, "Resistance");
    EXPECT_EQ(shunt.UnitStr, QStringLiteral("Ohm"));
    // The reference is the attribute 350 and the measured value 350.35, so 0.35 off out of 0.7 is
    // 50 %.
    EXPECT_NEAR(shunt.PercOfTol, 50, 1e-9);
    // The three resistance tests are folded into a single row that passes when all of them pass.
    EXPECT_EQ(ReaderFunctionRows(*section), ReaderList({"Bridge resistance indication=FAIL"}));
}

TEST_F(ChannelReaders, ExcitationRowsAndTheirDescriptions)
{
    // Excitation tests keep the reference, type, range and unit in attributes, while the measured
    // value and the error are elements. The tacho supply lies outside the Excitation parent and
    // has a type the reader does not know.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel><Excitation>"
        "<ExcVoltage ExcitationType=\"BIPOLAR\" Reference=\"5\"><Measured>5.001</Measured><AbsErr>0.002</AbsErr>"
        "</ExcVoltage>"
        "<ExcVoltage ExcitationType=\"UNIPOLAR\" Range=\"10 V\" Reference=\"10\"/>"
        "<ExcCurrent PortIndex=\"2\" Unit=\"mA\" Samplerate=\"100\" Reference=\"4,5\"/>"
        "</Excitation><TachoSupplyVoltage ExcitationType=\"other\" Reference=\"12\"/></Channel>"));
    EXPECT_EQ(ReportsGroupNames(*section),
              ReaderList({"Excitation voltage:60:2", "Excitation current:61:1", "Tacho sensor supply:68:1"}));
    const auto& bipolar = ReaderRow<TAnalogTestData>(*section, "Excitation voltage");
    EXPECT_EQ(bipolar.DescriptionColumnName, QStringLiteral("Exc. type"));
    EXPECT_EQ(bipolar.Description, QStringLiteral("Bipolar"));
    // The sort index comes from the excitation type: 2 for bipolar, 1 for unipolar and 0 for an
    // unknown type, as the tacho row below shows. It is kept apart from the description, so rows
    // can be ordered by type whatever text they show.
    EXPECT_EQ(bipolar.CustomSortIdx, 2);
    EXPECT_EQ(bipolar.UnitStr, QStringLiteral("V"));
    // 5.001 against 5 is 0.001 off, half of the absolute error of 0.002.
    EXPECT_NEAR(bipolar.PercOfTol, 50, 1e-9);
    const auto& ranged = ReaderRow<TAnalogTestData>(*section, "Excitation voltage", 1);
    EXPECT_EQ(ranged.DescriptionColumnName, QStringLiteral("Range"));
    EXPECT_EQ(ranged.Description, QStringLiteral("10 V"));
    EXPECT_EQ(ranged.CustomSortIdx, 1) << "the range replaces the description, not the sort index";
    const auto& current = ReaderRow<TAnalogTestData>(*section, "Excitation current");
    EXPECT_EQ(current.DescriptionColumnName, QStringLiteral("Port index"));
    EXPECT_EQ(current.Description, QStringLiteral("2"));
    EXPECT_EQ(current.UnitStr, QStringLiteral("mA"));
    EXPECT_EQ(current.SR, 100);
    EXPECT_DOUBLE_EQ(current.Reference, 4.5);
    const auto& tacho = ReaderRow<TAnalogTestData>(*section, "Tacho sensor supply");
    // An unknown type leaves the description empty; the raw attribute text "other" is not shown.
    EXPECT_EQ(tacho.Description, QString());
    EXPECT_EQ(tacho.CustomSortIdx, 0);
}

// Fixes the names and the order of the functionality rows in one comparison. The elements are
// deliberately placed in another order than the rows: the retransmit test is first in the document
// and last in the list.
TEST_F(ChannelReaders, FunctionalityRowsInTheirOrder)
{
    // Most elements have no Pass child, and those must come out as FAIL, so a missing result is
    // not taken for a good one. The empty EncoderPass does not fail its row: its presence extends
    // the name to "Counter test, encoder test", and Pass gives the result.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel>"
        "<ECATRetransmitTest><Pass>True</Pass></ECATRetransmitTest>"
        "<DO><Alarm><Pass>True</Pass></Alarm></DO>"
        "<Counter><TachoInputTest/><CounterTest><EncoderPass/><Pass>True</Pass></CounterTest></Counter>"
        "<TEDS><TEDS><Pass>True</Pass></TEDS><I2CSensor/><TEDS><Description>Adapter</Description></TEDS></TEDS>"
        "<Excitation><ACExcCheck/><PolarizationVoltage/>"
        "<ExcitationMonitoringTest/><ExcVoltageLoad ExcitationType=\"UNIPOLAR\"><Pass>True</Pass></ExcVoltageLoad>"
        "<ExcitationReferenceTest Range=\"5 V\"/><ExcVoltageLoad ExcitationType=\"BIPOLAR\"/>"
        "<ExcVoltageLoad HasMultimeterReference=\"True\" Range=\"10 V\"/><ExcVoltageLoad Range=\"10 V\"/>"
        "<ExcitationStatus><Pass>True</Pass></ExcitationStatus></Excitation>"
        "<AI><StatusInput/><InputTypeTest><SingleEnded/></InputTypeTest><OverloadIndication/></AI>"
        "<Resistance><Resistance3WireCheck><Pass>True</Pass></Resistance3WireCheck></Resistance>"
        "<CANData/><Sync/>"
        "</Channel>"));
    // Excitation status and sense monitoring come first in their block, but the load and reference
    // tests after them keep their document order, mixed as they were. A load is named by its type
    // if it has one. Its range appears only when HasMultimeterReference is True, so the last load,
    // with the same 10 V range, has no suffix. TEDS and I2C rows keep document order too.
    EXPECT_EQ(ReaderFunctionRows(*section),
              ReaderList({"Analog input overload indication=FAIL", "Single ended/differential mode=FAIL",
                          "Status input pin=FAIL", "Excitation status=PASS", "Excitation sense monitoring=FAIL",
                          "Excitation voltage load (Unipolar)=PASS", "Excitation voltage (5 V)=FAIL",
                          "Excitation voltage load (Bipolar)=FAIL", "Excitation voltage load (10 V)=FAIL",
                          "Excitation voltage load=FAIL", "Polarization voltage=FAIL", "AC excitation=FAIL",
                          "TEDS=PASS", "I2C sensor interface=FAIL", "TEDS (Adapter)=FAIL",
                          "Counter test, encoder test=PASS", "Tacho input test=FAIL", "Alarm (digital out)=PASS",
                          "3-wire resistance check=PASS", "CAN port(s) read/write=FAIL",
                          "Sync connector(s) in/out=FAIL", "Connection (retransmit) test=PASS"}));
}

TEST_F(ChannelReaders, FrequencyAccuracyAndVariableTriggerRows)
{
    // Each child of VariableTriggerCounterTest makes a row whatever its name, which is why the
    // element called Other gives a second one. It holds nothing but a limit, so it also shows that
    // the default limit is replaced by a stored one.
    const auto section = ReadReportsSection(QStringLiteral(
        "<Channel><FreqAccuracy><Max>50</Max><Measured>25</Measured><Pass>True</Pass></FreqAccuracy>"
        "<Counter><VariableTriggerCounterTest>"
        "<Point><ChannelName>CNT 1</ChannelName><PinName>A</PinName><LevelType>High</LevelType>"
        "<Measured>2.53</Measured><Reference>2.5</Reference><PercOfTolerance>30</PercOfTolerance>"
        "<Unit>V</Unit><Pass>True</Pass></Point>"
        "<Other><ToleranceLimit>0.2</ToleranceLimit></Other>"
        "</VariableTriggerCounterTest></Counter></Channel>"));
    EXPECT_EQ(ReportsGroupNames(*section), ReaderList({"Frequency accuracy:90:1", "Variable trigger accuracy:110:2"}));
    // The share is the measured value in relation to the maximum: 25 / 50 = 50 %.
    EXPECT_DOUBLE_EQ(ReaderRow<TFreqAccuracyTestData>(*section, "Frequency accuracy").PercOfTol, 50);
    const auto& trigger = ReaderRow<TVariableTrigTestData>(*section, "Variable trigger accuracy");
    EXPECT_EQ(trigger.ChannelName(), QStringLiteral("CNT 1"));
    EXPECT_NEAR(trigger.Error(), 0.03, 1e-12);
    EXPECT_DOUBLE_EQ(trigger.Limit(), 100) << "the default limit";
    // With an error of 0.03 and a limit of 100, a computed share would be far from 30, so this
    // value can only be the one in the file.
    EXPECT_DOUBLE_EQ(trigger.PercOfTol(), 30) << "stored, not computed";
    EXPECT_EQ(trigger.UnitVoltage(), QStringLiteral("V"));
    EXPECT_DOUBLE_EQ(ReaderRow<TVariableTrigTestData>(*section, "Variable trigger accuracy", 1).Limit(), 0.2);
}

TEST_F(ChannelReaders, TemperatureResistanceAndOutputRows)
{
    // The fields do not stand at the same level in each family: temperature has AbsErr inside the
    // point, while resistance, output and MEMS have it in the test. The errors are all half of the
    // tolerance, for example 0.25 of 0.5 for temperature and 0.005 of 0.01 for the output, so each
    // share must be 50 %.
    const auto section = ReadReportsSection(
        QStringLiteral("<Channel>"
                       "<Temperature><Temperature Range=\"Type K\" Samplerate=\"10\" Bivane=\"Enabled\">"
                       "<RangeIdx>4</RangeIdx><SingleMeasurement><AbsErr>0.5</AbsErr><Reference>100</Reference>"
                       "<Output>100.25</Output><Pass>True</Pass></SingleMeasurement></Temperature></Temperature>"
                       "<Resistance><ResistanceTest Range=\"1 kOhm\"><ACExcitationEnabled>True</ACExcitationEnabled>"
                       "<AbsErr>1</AbsErr><SingleMeasurement><Reference_V>1000</Reference_V><Output_V>1000.5</Output_V>"
                       "</SingleMeasurement></ResistanceTest>"
                       "<ResistanceTest Range=\"100 Ohm\"><ACExcitationEnabled>False</ACExcitationEnabled>"
                       "<SingleMeasurement/></ResistanceTest></Resistance>"
                       "<AO><AOTest Samplerate=\"1000\"><AbsErr>0.01</AbsErr><SingleMeasurement><Reference>5</Reference>"
                       "<Output>5.005</Output></SingleMeasurement></AOTest></AO>"
                       "<MEMS><MemsAcc><Unit>g</Unit><AbsErr>0.01</AbsErr><SingleMeasurement><Reference>1</Reference>"
                       "<Output>1.005</Output></SingleMeasurement></MemsAcc></MEMS>"
                       "</Channel>"),
        true);
    // The second resistance test holds an empty SingleMeasurement and still counts as a row.
    EXPECT_EQ(ReportsGroupNames(*section),
              ReaderList({"Temperature input accuracy:1:1", "Static acceleration:3:1", "Resistance input accuracy:20:2",
                          "Analog output accuracy:70:1"}));
    const auto& temperature = ReaderRow<TAnalogTestData>(*section, "Temperature input accuracy");
    // A temperature row moves its range, here the sensor type, into the description with the
    // Bivane suffix and leaves Range empty. The unit is filled in by the reader, as the element
    // names none.
    EXPECT_EQ(temperature.Description, QStringLiteral("Type K Bivane"));
    EXPECT_EQ(temperature.Range, QString());
    EXPECT_EQ(temperature.UnitStr, QStringLiteral("\u00B0C"));
    EXPECT_EQ(temperature.RangeIdx, 4);
    EXPECT_NEAR(temperature.PercOfTol, 50, 1e-9);
    // The excitation suffix follows ACExcitationEnabled: True gives "(AC exc.)" and False gives
    // "(DC exc.)".
    EXPECT_EQ(ReaderRow<TAnalogTestData>(*section, "Resistance input accuracy").Description,
              QStringLiteral("1 kOhm (AC exc.)"));
    EXPECT_NEAR(ReaderRow<TAnalogTestData>(*section, "Resistance input accuracy").PercOfTol, 50, 1e-9);
    EXPECT_EQ(ReaderRow<TAnalogTestData>(*section, "Resistance input accuracy", 1).Description,
              QStringLiteral("100 Ohm (DC exc.)"));
    const auto& output = ReaderRow<TAnalogTestData>(*section, "Analog output accuracy");
    EXPECT_EQ(output.SR, 1000);
    EXPECT_NEAR(output.PercOfTol, 50, 1e-9);
    const auto& mems = ReaderRow<TAnalogTestData>(*section, "Static acceleration");
    EXPECT_NEAR(mems.PercOfTol, 50, 1e-9);
    EXPECT_DOUBLE_EQ(mems.AbsMeasurementError, 0);
}

// A channel written by the procedure's own kinds and file writer: a charge injection test, whose
// builder sets no sample rate, and a low-pass test with a point at 12.5 Hz.
TEST_F(ChannelReaders, AResultWrittenByTheProcedureReadsBack)
{
    // Declared at the top of the test because the directory is deleted with this object: it has to
    // outlast both the writing in the block below and the reading after it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("written.xml"));
    {
        // The writing side lives in its own block, so the document, the tests and the file object
        // are gone before the report opens the file. From there on the file is the only link
        // between the two sides.
        core::TXMLSetup xml;
        xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        xml.SetWrite(true);
        xml.SetWriteDefault(true);
        core::TVzNode* root = xml.StartNode();
        xml.SetAttr(root, QStringLiteral("Version"), QStringLiteral("1.0"));
        core::TVzNode* module = xml.CreateNode(xml.CreateNode(root, QStringLiteral("Header")), QStringLiteral("Module"));
        xml.WriteString(module, QStringLiteral("Name"), QStringLiteral("CHG4"), QString());
        // The index 1 of this node comes back as the section name "Channel 1".
        core::TVzNode* channel = xml.CreateIndexNode(root, QStringLiteral("Channel"), QStringLiteral("Index"),
                                                     QStringLiteral("1"));

        // Reference capacitance 1000 and internal capacitance 10 make the reference 1010 that is
        // read back below; 1 % of it is a tolerance of 10.1. The value 1012.02 is 2.02 off, which
        // is exactly 20 % of that.
        procedure::TChargeInjectionTest injection;
        injection.InitChargeInjectionTest(0, QStringLiteral("1000 pC"))
            .WithReferenceCapacitance(1000)
            .WithInternalCapacitance(10)
            .WithRelativeError(1);
        injection.StartTest();
        injection.FinishChargeInjectionTest(1012.02);
        // Guards the premise of the test: if the builder ever set a sample rate, the file would no
        // longer cover an injection without one, so the test stops here.
        ASSERT_FALSE(injection.HasSampleRate());
        core::TVzNode* charge = xml.CreateNode(channel, QStringLiteral("Charge"));
        // The element name is taken from the test object and not typed in, so a name changed on
        // the writing side that the reader does not know makes the group disappear below.
        injection.WriteXML(xml, xml.CreateNode(charge, injection.XMLName(), true));

        procedure::TLPFilterTest lowPass;
        lowPass.InitSRRangeTest(0, QStringLiteral("10 V"), 20000);
        // Since C++17 the call left of the dot is evaluated before the arguments of the next one,
        // so the frequency is already set when PrepareFilterName runs. Splitting or reordering the
        // chain must keep this; the name read back is "LP 1kHz".
        lowPass.WithFilterFrequency(1000).WithFilterName(lowPass.PrepareFilterName());
        lowPass.InV = 1;
        // The arguments are frequency, expected value and permitted error. The finish calls below
        // address the points by the order in which they were added, so point 0 gets -0.1 against 0
        // with 0.5 permitted, a share of 20 %.
        lowPass.AddFilterPoint(12.5, 0, 0.5);
        lowPass.AddFilterPoint(1000, -3, 1);
        lowPass.StartTest();
        lowPass.FinishFilterPoint(0, -0.1);
        lowPass.FinishFilterPoint(1, -3.5);
        core::TVzNode* filter = xml.CreateNode(channel, QStringLiteral("Filter"));
        lowPass.WriteXML(xml, xml.CreateNode(filter, lowPass.XMLName(), true));

        procedure::TProcedureXMLFile file(fileName);
        // The file has to be committed inside this block, since the report reads it from disk by
        // name.
        file.Commit(procedure::ProcedureXMLText(xml));
    }

    // The file name has to be set before InitReport, which does the reading. The two ASSERT checks
    // end the test on a failed read or a wrong channel count, because the code after them uses
    // Channels[0].
    TDeviceReport report;
    report.SetXMLFileName(fileName);
    ASSERT_NO_THROW(report.InitReport());
    ASSERT_EQ(report.Channels.size(), 1u);
    const TChannelSection& section = *report.Channels[0];
    EXPECT_EQ(section.ChannelName, QStringLiteral("Channel 1"));
    // Two filter points make two rows of one group, while the injection test makes one.
    EXPECT_EQ(ReportsGroupNames(section), ReaderList({"Charge injection:11:1", "Low pass filter:50:2"}));

    const auto& injection = ReaderRow<TChargeTestData>(section, "Charge injection");
    // The missing sample rate comes back as 0 after the full round trip, the same result as for
    // the hand-written channel in ChargeGroupsTakeTheirReferenceByKind.
    EXPECT_EQ(injection.SR, 0);
    EXPECT_EQ(injection.Range, QStringLiteral("1000 pC"));
    EXPECT_DOUBLE_EQ(injection.Reference, 1010);
    EXPECT_DOUBLE_EQ(injection.MaxTol, 10.1);
    EXPECT_NEAR(injection.PercOfTol, 20, 1e-6);
    EXPECT_TRUE(injection.Pass);

    const auto& point12 = ReaderRow<TLPFilterTestData>(section, "Low pass filter");
    // The 12.5 Hz point is shown as 12 through rounding ties to even. This holds for a frequency
    // as the procedure writes it, not just for the typed texts in
    // FilterPointFrequencyRoundsTiesToEven.
    EXPECT_EQ(point12.Freq, 12);
    EXPECT_EQ(point12.FilterName, QStringLiteral("LP 1kHz"));
    EXPECT_EQ(point12.Range, QStringLiteral("10 V"));
    EXPECT_EQ(point12.SR, 20000);
    EXPECT_NEAR(point12.PercOfTol, 20, 1e-9);
    EXPECT_EQ(ReaderRow<TLPFilterTestData>(section, "Low pass filter", 1).Freq, 1000);
    // The module name written under Header comes back as the first header entry.
    EXPECT_EQ(report.Header.HeaderEntries[0].Value, QStringLiteral("CHG4"));
}

} // namespace
} // namespace velmora::reports
