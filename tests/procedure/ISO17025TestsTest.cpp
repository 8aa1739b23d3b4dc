// The ISO 17025 analog input kinds: the amplitude limits of the low- and high-voltage outputs, the
// results columns with and without specifications, the description elements they write into the
// header (only where the module writer made room for them, once per name), a finished test's
// result fragment against its golden copy, the module's result and specifications files with and
// without ISO 17025 calibration, and which tests share a step.
#include "procedure/ISO17025TestsUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ProcedureXMLFile.h"
#include "support/QtPrinters.h"
#include "support/XmlLint.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// U+00A0 as UTF-8, spelled out so that the expected text does not depend on the program's source.
#define ISO17025_KIND_TEST_NBSP "\xC2\xA0"

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;

// The macro gives an absolute or build-time directory, and cleanPath folds the "/../" inside it,
// so the path printed when the fragment differs is a plain one.
const QString KISO17025KindGolden =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../procedure/golden/ISO17025AIDCTestResult.xml"));

// The order matters: the documents create their parents in this order, and the test of missing
// parents collects the filled ones by walking this list.
const QStringList KISO17025KindAllParents = {QStringLiteral("ProcedureDescription"),
                                             QStringLiteral("MeasurementDescription"),
                                             QStringLiteral("ParameterDescription"),
                                             QStringLiteral("ReportHeaderDescriptions")};

// A document as the module writer starts it (root "Velmora" with "Version", every value written)
// with "Header" and, unless AWithDescriptions is false, "ISO17025CalDescriptions" holding the
// parents named; the test's element below its channel and group.
class TISO17025KindDocument {
public:
    // Header is created whether or not descriptions are wanted, so a test without them can still
    // count the children of Header and expect none.
    TISO17025KindDocument(bool AWithDescriptions, const QStringList& AParents)
    {
        // The root has to exist first, because StartNode below is used as the parent of Header and
        // as the owner of the Version attribute.
        FXml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        FXml.SetWrite(true);
        FXml.SetWriteDefault(true);
        core::TVzNode* header = FXml.CreateNode(FXml.StartNode(), QStringLiteral("Header"));
        FXml.SetAttr(FXml.StartNode(), QStringLiteral("Version"), QStringLiteral("1.0"));
        // Returning here leaves Header empty, which is the state of a document whose writer asked
        // for no ISO 17025 descriptions.
        if (!AWithDescriptions)
            return;
        core::TVzNode* descriptions = FXml.CreateNode(header, QStringLiteral("ISO17025CalDescriptions"));
        for (const QString& parent : AParents)
            FXml.CreateNode(descriptions, parent);
    }

    // TestNode builds the path down to the test's element before the test writes into it. The test
    // gets the whole document as well as its own node, which is how it can reach the descriptions
    // in Header.
    void WriteResult(TSingleTest& ATest) { ATest.WriteXML(FXml, TestNode(ATest)); }
    void WriteSpecs(TSingleTest& ATest) { ATest.WriteSpecsXML(FXml, TestNode(ATest)); }

    QByteArray Text() { return ProcedureXMLText(FXml); }
    // The text saved for xmllint; empty when it could not be saved.
    QString Save()
    {
        // The fixed name cannot clash between documents, because each one owns its temporary
        // directory.
        const QString file = FDir.filePath(QStringLiteral("fragment.xml"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(Text()) < 0)
            return QString();
        // The file is closed, and its buffer flushed, when "out" is destroyed on return, so a
        // reader that opens the path afterwards sees the complete text.
        return file;
    }
    QString XPath(const QString& AExpression)
    {
        // The text is saved at the first query only, and later queries read that same file. All
        // writes to a document must therefore come before its first XPath call, or the later ones
        // go unseen. A failed save leaves the name empty, so the next query tries again.
        if (FFile.isEmpty())
            FFile = Save();
        return QString::fromUtf8(testsupport::XmlLintString(FFile, AExpression));
    }

private:
    // Creates Channel, then AI, then the element named by the test itself. Since the name comes
    // from XMLName, a high-voltage test ends up under the same element name as a low-voltage one.
    core::TVzNode* TestNode(TSingleTest& ATest)
    {
        // The module counts channels from 0 and the file from 1, so a test with ModuleChIndex 1
        // goes into the Channel whose Index is "2".
        core::TVzNode* channel =
            FXml.CreateIndexNode(FXml.StartNode(), QStringLiteral("Channel"), QStringLiteral("Index"),
                                 QString::number(ATest.ModuleChIndex() + 1));
        core::TVzNode* group = FXml.CreateNode(channel, QStringLiteral("AI"));
        return FXml.CreateNode(group, ATest.XMLName(), true);
    }

    core::TXMLSetup FXml;
    // The directory is removed with the document, so a path returned by Save is good only while
    // the document lives.
    QTemporaryDir FDir;
    QString FFile;
};

// The names of the children of the element at AXPath, in document order.
QStringList ISO17025KindChildNames(TISO17025KindDocument& ADocument, const QString& AXPath)
{
    // A missing element counts 0 children, and text that is no number also converts to 0, so
    // either gives an empty list rather than an error. XPath positions start at 1, hence the loop
    // bounds below.
    const int count = ADocument.XPath(QStringLiteral("count(%1/*)").arg(AXPath)).toInt();
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << ADocument.XPath(QStringLiteral("name(%1/*[%2])").arg(AXPath).arg(i));
    return names;
}

// Absolute path of the descriptions in these documents, put into the expressions as %1. The
// module's own files are read through a wildcard root instead.
const QString KISO17025KindDescriptions = QStringLiteral("/Velmora/Header/ISO17025CalDescriptions");

// The options that the tests switch through FOptions come from the base fixture.
class ISO17025Kinds : public ProcedureOptionsFixture {};

// --- amplitude limits

TEST_F(ISO17025Kinds, EachOutputRefusesMoreThanItsLimit)
{
    // The messages are compared in full, so a change to the wording or to the number in either
    // text has to be made here too.
    const char* const lv = "More than 200 V on LV output is not allowed.";
    const char* const hv = "More than 1000 V on HV output is not allowed.";
    struct Case {
        bool HighVoltage;
        double Reference;
        const char* Unit;
        const char* Error; // nullptr: passes
    };
    // Each limit is inclusive: 200 V passes and -200.001 V does not, and likewise 1000 and
    // 1000.001. The low-voltage limit looks only at values in volts, so 250 mV and 5000 A pass,
    // while the high-voltage limit ignores the unit, so even -1500 mV is refused.
    const Case cases[] = {
        {false, -250, " v ", lv}, // the magnitude, the unit trimmed and in upper case
        {false, 250, "mV", nullptr},
        {false, 200, "V", nullptr},
        {false, -200.001, "V", lv},
        {false, 5000, "A", nullptr},
        {false, 0.5, "V", nullptr}, // no thermocouple limit
        {true, 250, "V", nullptr},  // the high-voltage output has only its own limit
        {true, 1000, "V", nullptr},
        {true, -1000, "V", nullptr},
        {true, 1000.001, "V", hv},
        {true, -1500, "mV", hv}, // in any unit
        {true, 1001, "", hv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.HighVoltage ? "HV " : "LV ") << c.Reference << " '" << c.Unit << "'");
        // Both kinds are held by a pointer to the low-voltage class, from which the high-voltage
        // one derives. The high-voltage rows therefore also show that the check made through the
        // base class uses the derived limit.
        std::unique_ptr<TISO17025AIDCTest> test = c.HighVoltage ? std::make_unique<TISO17025AIHVDCTest>()
                                                                : std::make_unique<TISO17025AIDCTest>();
        const QString unit = QString::fromLatin1(c.Unit);
        if (!c.Error) {
            EXPECT_NO_THROW(test->CheckReferenceOutput(c.Reference, unit));
            continue;
        }
        // A try block is used instead of EXPECT_THROW because the message is checked too. The
        // failure after the call catches the case where nothing is thrown.
        try {
            test->CheckReferenceOutput(c.Reference, unit);
            ADD_FAILURE() << "no error";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Error));
        }
    }
}

TEST_F(ISO17025Kinds, ARefusedSetPointIsNeverAdded)
{
    TISO17025AIDCTest lowVoltage;
    // The count is taken from the fresh object, so the comparison after the refused call does not
    // depend on how many points a new test starts with.
    const std::int32_t initialPoints = lowVoltage.MeasGroup().NumOfMeasurements();
    // The set point of 250 V is over the 200 V limit. The checks that follow show that the refusal
    // comes before anything is stored: the point count, the kind of group and the range are still
    // those of a new test.
    EXPECT_THROW(lowVoltage.InitAITest(5, QStringLiteral("500 V"), 1000, 0.01, 0.01, 250, QStringLiteral("V")),
                 core::Exception);
    EXPECT_EQ(lowVoltage.MeasGroup().NumOfMeasurements(), initialPoints);
    EXPECT_FALSE(lowVoltage.MeasGroup().IsStandardGroup());
    EXPECT_TRUE(lowVoltage.Range().isEmpty());

    // This is accepted although the range is 500 V, since the limit applies to set points and not
    // to the range.
    lowVoltage.InitEmptyAITest(5, QStringLiteral("500 V"), 1000, 0.01, 0.01, QStringLiteral("V"));
    // Points are checked one at a time as they are added. 100 and -150 go in, 201 throws, and 0 is
    // never reached, which leaves two points. A caller that catches the error is left with a
    // partly filled group.
    EXPECT_THROW(lowVoltage.AddMeasurements({100, -150, 201, 0}), core::Exception);
    EXPECT_EQ(lowVoltage.MeasGroup().NumOfMeasurements(), 2);
    // A linearity sweep is checked by its largest magnitude, whichever end it is.
    EXPECT_THROW(lowVoltage.InitLinearityTest(5, QStringLiteral("500 V"), 1000, 0.01, 0.01, -300, 100, 100,
                                              QStringLiteral("V")),
                 core::Exception);

    TISO17025AIHVDCTest highVoltage;
    // From -900 to 900 in steps of 100 gives 1800 / 100 + 1 = 19 points, all within the 1000 V
    // limit.
    highVoltage.InitLinearityTest(0, QStringLiteral("1000 V"), 1000, 0.03, 0.2, -900, 900, 100, QStringLiteral("V"));
    EXPECT_EQ(highVoltage.MeasGroup().NumOfMeasurements(), 19);
    // 1200 V is over the limit, and the count of 19 afterwards shows that none of the low-gain
    // points was added before the refusal.
    EXPECT_THROW(highVoltage.AddLowGainTestMeasurements(1200, QStringLiteral("V")), core::Exception);
    EXPECT_EQ(highVoltage.MeasGroup().NumOfMeasurements(), 19);
}

// --- what the kinds are

TEST_F(ISO17025Kinds, BothOutputsAreOneTestTypeEachWithItsOwnBudget)
{
    TISO17025AIDCTest lowVoltage;
    TISO17025AIHVDCTest highVoltage;
    // The test type is the same for both, so it cannot be used to tell the outputs apart; the
    // board mode checked below can.
    EXPECT_EQ(lowVoltage.TestType(), ttAIDCTest);
    EXPECT_EQ(highVoltage.TestType(), ttAIDCTest);
    EXPECT_EQ(lowVoltage.TestBoardMode(), instruments::tbmAI);
    EXPECT_EQ(highVoltage.TestBoardMode(), instruments::tbmAIHV);
    // The casts give both list items one pointer type. Without them the braces would hold two
    // different types and the loop could not deduce its element type.
    for (const TISO17025AIDCTest* test : {static_cast<TISO17025AIDCTest*>(&lowVoltage),
                                          static_cast<TISO17025AIDCTest*>(&highVoltage)}) {
        EXPECT_TRUE(test->AllowGroupTests);
        EXPECT_FALSE(test->SkipInternalShort);
        // The column list is empty until a write fills it, so reading it before the first write
        // tells nothing about the options.
        EXPECT_TRUE(test->CalParameterTypeList().empty());
        EXPECT_EQ(test->UncertaintyCalcHelper().ConnectionType(), instruments::ctUndefined);
    }
    // The builders configure each test's budget; the other test's stays as it was.
    lowVoltage.UncertaintyCalcHelper().WithConnectionType(instruments::ctDCV_LV).WithMaxDrift(5, 2);
    // Only the connection type is set on this test. Its gain drift staying at 0 while the other
    // test has 5 shows that the two helpers share no state.
    highVoltage.UncertaintyCalcHelper().WithConnectionType(instruments::ctDCV_HV);
    EXPECT_EQ(lowVoltage.UncertaintyCalcHelper().ConnectionType(), instruments::ctDCV_LV);
    EXPECT_EQ(lowVoltage.UncertaintyCalcHelper().MaxGainDrift(), 5);
    EXPECT_EQ(highVoltage.UncertaintyCalcHelper().ConnectionType(), instruments::ctDCV_HV);
    EXPECT_EQ(highVoltage.UncertaintyCalcHelper().MaxGainDrift(), 0);
}

// --- the descriptions

TEST_F(ISO17025Kinds, ResultsColumnsFollowTheSpecificationsOptionAtEveryWrite)
{
    // ASSERT ends the test here, since without the tool none of the queries below could give a
    // meaningful answer.
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    // The names are in the order in which the elements are expected in the file. Dropping MaxTol,
    // PercOfTol and PassFail, the three that need specifications, gives the list of six.
    const QStringList nine = {QStringLiteral("Measured"), QStringLiteral("Reference"), QStringLiteral("Range"),
                              QStringLiteral("SR"),       QStringLiteral("AbsMeasError"), QStringLiteral("MaxTol"),
                              QStringLiteral("PercOfTol"), QStringLiteral("Uncert"),   QStringLiteral("PassFail")};
    const QStringList six = {QStringLiteral("Measured"), QStringLiteral("Reference"),   QStringLiteral("Range"),
                             QStringLiteral("SR"),       QStringLiteral("AbsMeasError"), QStringLiteral("Uncert")};
    // These are the same columns as the element names above, in the same order. The two pairs of
    // lists have to be changed together.
    const std::vector<TISO17025CalParameterType> nineTypes = {
        ptMeasured, ptReference, ptRange, ptSR, ptAbsMeasError, ptMaxTol, ptPercOfTol, ptUncertainty, ptPassFail};
    const std::vector<TISO17025CalParameterType> sixTypes = {ptMeasured, ptReference,    ptRange,
                                                             ptSR,       ptAbsMeasError, ptUncertainty};
    TISO17025AIHVDCTest test; // one test, the option changed between its writes
    // Going back to true shows that the list is rebuilt at each write: the third round must give
    // nine columns again, not the six of the second round with more appended.
    for (const bool specifications : {true, false, true}) {
        SCOPED_TRACE(specifications ? "with specifications" : "without specifications");
        FOptions.SetISO17025SpecificationsEnabled(specifications);
        // Each round needs a new document, because description elements already written stay there
        // and would hide what this write adds.
        TISO17025KindDocument document(true, KISO17025KindAllParents);
        document.WriteResult(test);
        EXPECT_EQ(test.CalParameterTypeList(), specifications ? nineTypes : sixTypes);
        const QString parameters = KISO17025KindDescriptions + QStringLiteral("/ParameterDescription");
        EXPECT_EQ(ISO17025KindChildNames(document, parameters), specifications ? nine : six);
        QStringList ordinals;
        for (const QString& name : specifications ? nine : six)
            ordinals << document.XPath(parameters + QLatin1Char('/') + name + QStringLiteral("/ParamType"));
        // ParamType is a fixed number for each column and not its position. AbsMeasError has 6 and
        // MaxTol has 5 although AbsMeasError is written first, so the nine read 1 2 3 4 6 5 7 8 9.
        // Without specifications 5, 7 and 9 drop out and the rest keep their numbers.
        EXPECT_EQ(ordinals.join(QLatin1Char(' ')),
                  specifications ? QStringLiteral("1 2 3 4 6 5 7 8 9") : QStringLiteral("1 2 3 4 6 8"));
    }
}

TEST_F(ISO17025Kinds, TheHighVoltageTestDescribesItselfAsTheDirectVoltageTest)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    TISO17025AIHVDCTest test;
    TISO17025KindDocument document(true, KISO17025KindAllParents);
    document.WriteResult(test);
    const QString& d = KISO17025KindDescriptions;
    // Each row is one XPath expression and the text expected for it. Counts come back as digits
    // and boolean functions as "true", so everything can be compared as a string. Long
    // descriptions are checked by their opening words only.
    const struct {
        QString Expression;
        QString Expected;
    } reads[] = {
        {QStringLiteral("count(//ISO17025AIHVDCTest)"), QStringLiteral("0")},
        {QStringLiteral("count(/Velmora/Channel/AI/ISO17025AIDCTest)"), QStringLiteral("1")},
        {QStringLiteral("count(%1/ProcedureDescription/*)").arg(d), QStringLiteral("1")},
        {QStringLiteral("%1/ProcedureDescription/ISO17025AIDCTest/Description").arg(d),
         QStringLiteral("Direct voltage was calibrated by comparison of values indicated, or set, on the unit under "
                        "calibration, with values of measures, realized with measurement standards.")},
        {QStringLiteral("count(%1/MeasurementDescription/*)").arg(d), QStringLiteral("1")},
        {QStringLiteral("%1/MeasurementDescription/ISO17025AIDCTest/TestType").arg(d), QStringLiteral("1")},
        {QStringLiteral("name(%1/MeasurementDescription/ISO17025AIDCTest/*[2])").arg(d), QStringLiteral("Description")},
        {QStringLiteral("starts-with(%1/MeasurementDescription/ISO17025AIDCTest/Description, "
                        "'A signal generator is connected to the VO-REZ test board')")
             .arg(d),
         QStringLiteral("true")},
        // Multi-line texts keep their line break as "|".
        {QStringLiteral("%1/ParameterDescription/AbsMeasError/Description").arg(d),
         QStringLiteral("error of measurement of unit under calibration.|Error = Measured - Reference")},
        {QStringLiteral("%1/ParameterDescription/Measured/Description").arg(d),
         QStringLiteral("represents values indicated or set on the calibrated unit.")},
        {QStringLiteral("concat(name(%1/ReportHeaderDescriptions/*[1]), ' ', name(%1/ReportHeaderDescriptions/*[2]),"
                        " ' ', name(%1/ReportHeaderDescriptions/*[3]))")
             .arg(d),
         QStringLiteral("CalMethodDesc EnvConditionsDesc UncertaintyDesc")},
        {QStringLiteral("%1/ReportHeaderDescriptions/EnvConditionsDesc").arg(d),
         QString::fromUtf8("Temperature: 23" ISO17025_KIND_TEST_NBSP "°C ± 3" ISO17025_KIND_TEST_NBSP
                           "°C|Humidity: 45" ISO17025_KIND_TEST_NBSP "% ± 33" ISO17025_KIND_TEST_NBSP "%")},
        {QStringLiteral("starts-with(%1/ReportHeaderDescriptions/CalMethodDesc, 'Calibration was carried out')")
             .arg(d),
         QStringLiteral("true")},
        {QStringLiteral("starts-with(%1/ReportHeaderDescriptions/UncertaintyDesc, 'The reported expanded')").arg(d),
         QStringLiteral("true")},
    };
    // All rows query the one file saved at the first of them, so they describe a single write.
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Expression.toStdString());
        EXPECT_EQ(document.XPath(read.Expression), read.Expected);
    }
}

TEST_F(ISO17025Kinds, DescriptionsGoOnlyWhereTheModuleWriterMadeTheirParents)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    // Parents lists what the document offers before the write, and also what must be there, and
    // filled, after it.
    struct Case {
        const char* Name;
        bool WithDescriptions;
        QStringList Parents;
    };
    // Parents must be listed in the order of KISO17025KindAllParents, as ProcedureDescription
    // before ReportHeaderDescriptions is here, because the filled ones are collected in that order
    // and compared as lists.
    const Case cases[] = {
        {"no descriptions element", false, {}},
        {"an empty descriptions element", true, {}},
        {"only the parameters", true, {QStringLiteral("ParameterDescription")}},
        {"procedure and report header", true,
         {QStringLiteral("ProcedureDescription"), QStringLiteral("ReportHeaderDescriptions")}},
        {"only the measurement", true, {QStringLiteral("MeasurementDescription")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TISO17025AIDCTest test;
        TISO17025KindDocument document(c.WithDescriptions, c.Parents);
        // The specifications are written here rather than the result, so the rule is checked on
        // that path too.
        document.WriteSpecs(test);
        // The parents stay what they were, in their order; each present one is filled.
        QStringList filled;
        for (const QString& parent : KISO17025KindAllParents)
            if (document.XPath(QStringLiteral("count(%1/%2/*)").arg(KISO17025KindDescriptions, parent)).toInt() > 0)
                filled << parent;
        // A parent that was offered but left empty would be missing from this list. The next check
        // finds the opposite error, a parent that the test created itself.
        EXPECT_EQ(filled, c.Parents);
        EXPECT_EQ(ISO17025KindChildNames(document, KISO17025KindDescriptions), c.Parents);
        EXPECT_EQ(document.XPath(QStringLiteral("count(/Velmora/Header/*)")),
                  c.WithDescriptions ? QStringLiteral("1") : QStringLiteral("0"));
        // The test element itself is written either way.
        EXPECT_EQ(document.XPath(QStringLiteral("count(/Velmora/Channel/AI/ISO17025AIDCTest)")), QStringLiteral("1"));
    }
}

TEST_F(ISO17025Kinds, ManyTestsShareOneElementPerName)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    TISO17025KindDocument document(true, KISO17025KindAllParents);
    TISO17025AIDCTest first;
    TISO17025AIHVDCTest second;
    // Indices 0, 1 and 2 put the three tests under channels 1, 2 and 3, so their elements are
    // counted separately while their descriptions meet in the one Header.
    second.SetModuleChIndex(1);
    TISO17025AIDCTest third;
    third.SetModuleChIndex(2);
    // This write comes before specifications are turned on, so it leaves six columns. The second
    // test then finds those six present and adds only its three missing ones at the end, which is
    // why the order differs from that of a first write with nine.
    document.WriteResult(first);
    FOptions.SetISO17025SpecificationsEnabled(true);
    document.WriteResult(second);
    document.WriteSpecs(third);
    const QString& d = KISO17025KindDescriptions;
    EXPECT_EQ(ISO17025KindChildNames(document, d + QStringLiteral("/ProcedureDescription")),
              QStringList{QStringLiteral("ISO17025AIDCTest")});
    EXPECT_EQ(ISO17025KindChildNames(document, d + QStringLiteral("/MeasurementDescription")),
              QStringList{QStringLiteral("ISO17025AIDCTest")});
    // One Description under the procedure, plus TestType and Description under the measurement,
    // make three. A repeated write that added children to an existing element would raise the
    // count.
    EXPECT_EQ(document.XPath(QStringLiteral("count(%1/*/ISO17025AIDCTest/*)").arg(d)), QStringLiteral("3"));
    EXPECT_EQ(document.XPath(QStringLiteral("count(%1/ReportHeaderDescriptions/*)").arg(d)), QStringLiteral("3"));
    // The columns added once specifications are on follow the six already there.
    EXPECT_EQ(ISO17025KindChildNames(document, d + QStringLiteral("/ParameterDescription")),
              (QStringList{QStringLiteral("Measured"), QStringLiteral("Reference"), QStringLiteral("Range"),
                           QStringLiteral("SR"), QStringLiteral("AbsMeasError"), QStringLiteral("Uncert"),
                           QStringLiteral("MaxTol"), QStringLiteral("PercOfTol"), QStringLiteral("PassFail")}));
    // Nine columns with two children each make 18, so the six columns met again by the later tests
    // were not filled a second time.
    EXPECT_EQ(document.XPath(QStringLiteral("count(%1/ParameterDescription/*/*)").arg(d)), QStringLiteral("18"));
    EXPECT_EQ(document.XPath(QStringLiteral("count(/Velmora/Channel/AI/ISO17025AIDCTest)")), QStringLiteral("3"));
}

// --- the result fragment

TEST_F(ISO17025Kinds, AFinishedTestsResultFragmentMatchesItsGoldenFile)
{
    // The general option and the Enabled flag of the calibration settings are separate, and both
    // are set; the module test below switches them as a pair as well.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    TISO17025AIDCTest test;
    test.InitAITest(3, QStringLiteral("10 V"), 10000, 0.01, 0.0005, 10, QStringLiteral("V"));
    test.SetModuleChIndex(0);
    test.SetCalibrationStep(csCheck);
    test.StartTest();
    // A fixed time keeps the fragment the same on every run, which a byte-for-byte comparison
    // needs.
    test.SetTestTime(core::EncodeDateTime(2026, 3, 14, 10, 0, 0, 0));
    // Points +10, -10, 0, judged with the guard band of their uncertainty.
    const double measured[3] = {10.0004, -9.9991, 0.00002};
    // Against the references the errors are 0.0004, 0.0009 and 0.00002, so each point has its own
    // error. The uncertainties belong to the points by index.
    const double uncertainty[3] = {0.0003, 0.0003, 0.00004};
    for (int i = 0; i < 3; ++i) {
        // This must be a reference: the values set below have to reach the point in the group, not
        // a copy of it.
        TASingleMeasurement& point = test.MeasGroup().SingleMeasurements[static_cast<std::size_t>(i)];
        // Gives 0.00001, 0.00002 and 0.00003, different for each point so that values written to
        // the wrong point would show in the comparison.
        point.TypeAUncertainty = 0.00001 * (i + 1);
        point.SamplesCount = 5000;
        test.FinishMeasurement(i, measured[i], uncertainty[i]);
    }
    // The test is finished with the largest percentage of tolerance in the group, so this has to
    // follow the loop that finishes the points.
    test.FinishTest(test.MeasGroup().MaxPercOfTolerance());

    TISO17025KindDocument document(true, KISO17025KindAllParents);
    document.WriteResult(test);
    const QByteArray written = document.Text();
    QFile goldenFile(KISO17025KindGolden);
    // A golden file that cannot be opened reads as empty, so it counts as a difference and the
    // written text is kept, which also helps when the file does not exist yet.
    const QByteArray golden = goldenFile.open(QIODevice::ReadOnly) ? goldenFile.readAll() : QByteArray();
    if (written != golden) {
        QTemporaryDir keep;
        // Keeps the directory after the test ends, so the written fragment can be compared with
        // the golden file by hand.
        keep.setAutoRemove(false);
        QFile actual(keep.filePath(QStringLiteral("actual.xml")));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(written);
        ADD_FAILURE() << "the fragment differs from " << KISO17025KindGolden.toStdString() << "; written: "
                      << actual.fileName().toStdString();
    }
}

// --- the module's files

class ISO17025KindModuleFiles : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // The library keeps a pointer to a member of this fixture, so it must be set back to null
        // before the fixture is destroyed.
        instruments::SetStandardExternalDevices(&FDevices);
        // Records each message and answers with its default button, so nothing waits for a user.
        // The lambda captures the fixture and must not outlive it.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.append(AMessage);
            return ADefault;
        });
    }
    void TearDown() override
    {
        // The hook and the device pointer both refer to this object and are released before the
        // base class tears down, in the reverse order of SetUp. gtest calls this even when an
        // ASSERT in SetUp has failed.
        core::SetMessageDialogHook({});
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // A finished low-voltage test on channel 1 and a finished high-voltage test on channel 2.
    void AddFinishedISOTests()
    {
        // The module takes ownership of the test and hands back a reference, which is used below
        // to set up and finish the test in place.
        auto& lowVoltage = FModule.AddTest(std::make_unique<TISO17025AIDCTest>());
        lowVoltage.InitAITest(2, QStringLiteral("10 V"), 1000, 0.01, 0.001, 10, QStringLiteral("V"));
        auto& highVoltage = FModule.AddTest(std::make_unique<TISO17025AIHVDCTest>());
        // 900 V would be refused on the low-voltage output but lies within the 1000 V limit of
        // this one.
        highVoltage.InitAITest(0, QStringLiteral("1000 V"), 1000, 0.03, 0.2, 900, QStringLiteral("V"));
        highVoltage.SetModuleChIndex(1);
        for (TISO17025AIDCTest* test : {static_cast<TISO17025AIDCTest*>(&lowVoltage),
                                        static_cast<TISO17025AIDCTest*>(&highVoltage)}) {
            test->StartTest();
            // Each point is finished with its own reference as the measured value, so every error
            // is zero and the outcome does not depend on the limits chosen above.
            for (int i = 0; i < test->MeasGroup().NumOfMeasurements(); ++i)
                test->FinishMeasurement(i, test->MeasGroup().SingleMeasurements[static_cast<std::size_t>(i)].Reference,
                                        0.0001);
            test->FinishTest(test->MeasGroup().MaxPercOfTolerance());
        }
    }
    QString XPath(const QString& AFile, const QString& AExpression) const
    {
        // Nothing is cached here, unlike in TISO17025KindDocument, because the module writes its
        // files itself and each query names the one it reads.
        return QString::fromUtf8(testsupport::XmlLintString(AFile, AExpression));
    }

    QTemporaryDir FDir;
    instruments::TStandardExternalDevices FDevices;
    QStringList FDialogs;
    proceduretests::TFakeModule FModule{QStringLiteral("AI8"), nullptr, 2};
};

TEST_F(ISO17025KindModuleFiles, ResultAndSpecificationsCarryOneSetOfDescriptionsOnlyWithISO17025)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    // The tests are finished once, before any option is set. The same module is then written four
    // times, so differences between the files come from the options at the time of writing.
    AddFinishedISOTests();
    // With ISO 17025 first and without it second, the plain files also show that nothing from the
    // earlier write is carried over.
    for (const bool iso : {true, false}) {
        FOptions.SetISO17025CalibrationEnabled(iso);
        FOptions.ISO17025Calibration().Enabled = iso;
        const QString result = FDir.filePath(iso ? QStringLiteral("ISO.xml") : QStringLiteral("Plain.xml"));
        const QString specs = FDir.filePath(iso ? QStringLiteral("ISOSpecs.xml") : QStringLiteral("PlainSpecs.xml"));
        ASSERT_TRUE(FModule.WriteXML(result));
        FModule.WriteSpecsXML(specs);
        for (const QString& file : {result, specs}) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(testsupport::XmlLintAccepts(file));
            // Both tests are written with and without ISO 17025; only the descriptions depend on
            // the option. The high-voltage one again appears under the low-voltage name.
            EXPECT_EQ(XPath(file, QStringLiteral("count(/*/Channel/AI/ISO17025AIDCTest)")), QStringLiteral("2"));
            EXPECT_EQ(XPath(file, QStringLiteral("count(//ISO17025AIHVDCTest)")), QStringLiteral("0"));
            const QString d = QStringLiteral("/*/Header/ISO17025CalDescriptions");
            if (!iso) {
                // The union counts the descriptions element and several of its typical contents
                // anywhere in the file, so a stray one outside Header would be found too.
                EXPECT_EQ(XPath(file, QStringLiteral("count(%1 | //ProcedureDescription | //ParameterDescription |"
                                                     " //CalMethodDesc | //ParamType)")
                                          .arg(d)),
                          QStringLiteral("0"));
                continue;
            }
            EXPECT_EQ(XPath(file, QStringLiteral("count(%1/ProcedureDescription/*)").arg(d)), QStringLiteral("1"));
            EXPECT_EQ(XPath(file, QStringLiteral("name(%1/ProcedureDescription/*)").arg(d)),
                      QStringLiteral("ISO17025AIDCTest"));
            EXPECT_EQ(XPath(file, QStringLiteral("count(%1/MeasurementDescription/*)").arg(d)), QStringLiteral("1"));
            EXPECT_EQ(XPath(file, QStringLiteral("%1/MeasurementDescription/ISO17025AIDCTest/TestType").arg(d)),
                      QStringLiteral("1"));
            // Six and not nine columns, since this test leaves the specifications option alone.
            EXPECT_EQ(XPath(file, QStringLiteral("count(%1/ParameterDescription/*)").arg(d)), QStringLiteral("6"));
            EXPECT_EQ(XPath(file, QStringLiteral("count(%1/ReportHeaderDescriptions/*)").arg(d)), QStringLiteral("3"));
        }
    }
    // None of the four writes may raise a message; if one did, its text is printed with the
    // failure.
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();
}

// --- shared steps

struct TISO17025KindSharedCase {
    // Test is the one asked and Example the one passed to it. Keeping the two sides apart matters
    // where only one of them is changed.
    const char* Name;
    std::unique_ptr<TSingleTest> Test;
    std::unique_ptr<TSingleTest> Example;
    bool Shares;
};

// A low-voltage test at sample rate 1000 with points +10, -10, 0, changed by AChange.
template <typename T = TISO17025AIDCTest>
std::unique_ptr<TSingleTest> ISO17025KindSharedTest(std::function<void(T&)> AChange = {})
{
    // T is the low-voltage test unless named. A caller passing a lambda has to name it, since T
    // cannot be deduced from a lambda through std::function.
    auto test = std::make_unique<T>();
    test->InitAITest(1, QStringLiteral("10 V"), 1000, 0.01, 0.001, 10, QStringLiteral("V"));
    // Calling an empty std::function throws, so the default argument is skipped. The change runs
    // after the common set-up and can therefore replace any part of it.
    if (AChange)
        AChange(*test);
    return test;
}

TEST_F(ISO17025Kinds, DirectVoltageTestsShareAStepWhenTheirStimulusAgrees)
{
    using LV = TISO17025AIDCTest;
    // The rows are pushed one by one because they own their tests and can only be moved, while a
    // braced list for the vector would have to copy them.
    std::vector<TISO17025KindSharedCase> cases;
    cases.push_back({"same set-up", ISO17025KindSharedTest(), ISO17025KindSharedTest(), true});
    cases.push_back({"range and limits do not matter", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) {
                         // The range and both limits differ, but the sample rate and the points
                         // stay the same, and these are what decides.
                         t.InitAITest(4, QStringLiteral("20 V"), 1000, 0.05, 0.01, 10, QStringLiteral("V"));
                     }),
                     true});
    cases.push_back({"first reference within 1e-4", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) {
                         // The reference becomes 10.00009, which is 0.00009 off and just inside
                         // the tolerance of 0.0001; the next case moves it by 0.0002 and falls
                         // outside.
                         t.MeasGroup().SingleMeasurements[0].Reference += 0.00009;
                     }),
                     true});
    cases.push_back({"first reference further off", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.MeasGroup().SingleMeasurements[0].Reference -= 0.0002; }),
                     false});
    // The second point moves from -10 to -5 and the tests still share, because the number of
    // points and the first reference are unchanged.
    cases.push_back({"only the first reference counts", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.MeasGroup().SingleMeasurements[1].Reference = -5; }),
                     true});
    cases.push_back({"other sample rate", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.WithSampleRate(10000); }), false});
    cases.push_back({"other short", ISO17025KindSharedTest<LV>([](LV& t) { t.WithShortType(instruments::stNoGnd); }),
                     ISO17025KindSharedTest(), false});
    // Four points against three, with the first reference still equal, so the count alone keeps
    // these apart.
    cases.push_back({"one point more", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.AddMeasurement(5); }), false});
    cases.push_back({"the same points in a group of another shape", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) {
                         // The example has the same three values in the same order, so neither the
                         // count nor the first reference can explain the refusal; the way the
                         // group was built does.
                         t.InitEmptyAITest(1, QStringLiteral("10 V"), 1000, 0.01, 0.001, QStringLiteral("V"));
                         t.AddMeasurements({10, -10, 0});
                     }),
                     false});
    // Either side can refuse to share, so the flag is cleared once on the test and once on the
    // example.
    cases.push_back({"test kept apart", ISO17025KindSharedTest<LV>([](LV& t) { t.AllowGroupTests = false; }),
                     ISO17025KindSharedTest(), false});
    cases.push_back({"example kept apart", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.AllowGroupTests = false; }), false});
    cases.push_back({"two high-voltage tests", ISO17025KindSharedTest<TISO17025AIHVDCTest>(),
                     ISO17025KindSharedTest<TISO17025AIHVDCTest>(), true});
    // Both sides get the same change and still agree with each other, so the refusal comes from
    // the group type itself.
    cases.push_back({"outside the analog input groups",
                     ISO17025KindSharedTest<LV>([](LV& t) { t.SetTestGroupType(tgResistance); }),
                     ISO17025KindSharedTest<LV>([](LV& t) { t.SetTestGroupType(tgResistance); }), false});
    // TAITest is set up with the same values, yet the kinds do not mix. The next case swaps the
    // roles, since the answer comes from whichever test is asked.
    cases.push_back({"an analog input example", ISO17025KindSharedTest(),
                     ISO17025KindSharedTest<TAITest>(), false});
    cases.push_back({"an analog input test with an ISO 17025 example", ISO17025KindSharedTest<TAITest>(),
                     ISO17025KindSharedTest(), false});
    for (const TISO17025KindSharedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Test->SharesSetupWith(*c.Example), c.Shares);
    }
}

} // namespace
} // namespace velmora::procedure
