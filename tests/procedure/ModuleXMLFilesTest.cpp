// The XML files of a module and a procedure: the result file of a scripted check against its
// committed golden copy and against xmllint as an independent reader, the ISO 17025 header, the
// specifications file beside the result of a stopped run, files that cannot be made or written,
// the two-blank indentation, and the procedure overview with its day folder.
#include "procedure/DeviceModuleUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/VersionUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "erp/ERPSerial.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ProcedureXMLFile.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "support/QtPrinters.h"
#include "support/XmlLint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

namespace velmora::procedure {
namespace {

using proceduretests::MakeFakeAITest;
using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeModule;
using proceduretests::TFakeTest;

// Beside this file; the data folder need not exist, so ".." is resolved as text.
const QString KModuleXMLGolden = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../procedure/ModuleResultGolden.xml"));

// A file that cannot be opened reads as an empty array, not as an error. Callers therefore assert
// that the write succeeded before they check that some text is absent, since an empty array would
// pass such a check too.
QByteArray ReadModuleXMLFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result text with the build's own version texts (the program version in "General" and the
// program's block of "Software") replaced by "*", so that the golden copy holds for every build.
QByteArray NormalisedModuleXMLText(const QByteArray& AText)
{
    // Matches an element that opens and closes on one line. Group 1 is the indentation with the
    // start tag, 2 the name, 3 the value and 4 the end tag with its carriage return. The
    // back-reference demands the same name at both ends. Lines are split at the line feed alone,
    // so the carriage return is still there and has to be matched and kept.
    static const QRegularExpression leaf(QStringLiteral(R"(^(\s*<([A-Za-z0-9_]+)[^>]*>)(.*)(</\2>\r?)$)"));
    // A line holding nothing but a start tag, which begins a level. Empty elements have to arrive
    // as a start and end tag pair, which the leaf pattern takes; the short form would match here
    // and add a level that no line closes. The XML declaration does not match, as its name begins
    // with a question mark.
    static const QRegularExpression open(QStringLiteral(R"(^\s*<([A-Za-z0-9_]+)[^>]*>\r?$)"));
    static const QRegularExpression close(QStringLiteral(R"(^\s*</([A-Za-z0-9_]+)>\r?$)"));
    // Names of the elements open at the current line, outermost first. The loop appends on a start
    // tag and drops the last on an end tag, so a leaf can be judged by its full path and not by
    // its name alone.
    QStringList path;
    QList<QByteArray> lines = AText.split('\n');
    for (QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line);
        if (const QRegularExpressionMatch m = leaf.match(text); m.hasMatch()) {
            // With Velmora, Header and General open, the leaf Version gives
            // "Velmora/Header/General/Version" and its value becomes "*". A Version element
            // elsewhere keeps its value, unless it lies in the program's own block of Software,
            // where each one-line value is masked.
            const QString where = path.join(QLatin1Char('/')) + QLatin1Char('/') + m.captured(2);
            if (where == QLatin1String("Velmora/Header/General/Version")
                || where.startsWith(QLatin1String("Velmora/Header/Software/Velmora/")))
                line = (m.captured(1) + QLatin1Char('*') + m.captured(4)).toUtf8();
        } else if (close.match(text).hasMatch()) {
            // Removing from an empty list is not allowed in Qt, so an unmatched end tag in damaged
            // text is passed over and the text still reaches the comparison.
            if (!path.isEmpty())
                path.removeLast();
        } else if (const QRegularExpressionMatch o = open.match(text); o.hasMatch()) {
            path.append(o.captured(1));
        }
    }
    // The split took out only the line feeds, so joining with them restores each unmasked line
    // byte for byte, carriage returns included.
    return lines.join('\n');
}

// A fake module that reads two device temperatures.
class TModuleXMLModule : public TFakeModule {
public:
    using TFakeModule::TFakeModule;
    using TDeviceModule::UpdateTemperatureList;
    // Stands in for the sensors: 31.5 before calibration and 38.25 after it, both exact in a
    // float, so no rounding noise reaches the file. The number of an entry is the list's size
    // before the append, which numbers a list filled by both calls 0 and 1. This override would
    // hide the one-argument overload that ScriptCheckRun calls, hence the using-declaration above.
    void UpdateTemperatureList(TTemperatureType AType, std::vector<TTemperature>& AList) override
    {
        AList.push_back({static_cast<std::int32_t>(AList.size()), AType, true,
                         AType == ttBeforeCalibration ? 31.5f : 38.25f});
    }
};

// A kind that sets only a parent name and, like every kind, writes its own fields after the base
// ones; its "Description" replaces the base's.
class TModuleXMLTriggerTest : public TFakeTest {
public:
    // Channel index 1 is written as channel 2, because the file numbers from 1. "NotDefined"
    // becomes the name of the test's own element, which the golden test finds below
    // VariableTriggerCounterTest.
    TModuleXMLTriggerTest() : TFakeTest(tgCounters, 1, QStringLiteral("NotDefined"))
    {
        SetParentXMLName(QStringLiteral("VariableTriggerCounterTest"));
        SetReportDescription(QStringLiteral("Counter"));
    }
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override
    {
        // The base has to write first. It puts "Counter" into Description, and the write after it
        // replaces that value in the same element; in the reverse order the base's text would be
        // the one left.
        TFakeTest::WriteXML(AXML, ANode);
        AXML.WriteString(ANode, QStringLiteral("Description"), QStringLiteral("Trigger level 2.5 V"), QString());
        AXML.WriteDouble(ANode, QStringLiteral("TriggerLevel"), 2.5, 0);
    }
};

// Stops writes to regular files beyond ABytes for its lifetime, as a full disk or quota does: a
// write beyond fails (EFBIG) instead of raising the signal that would end the process.
class TModuleXMLFileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights. The limit holds for the whole process and hits
    // each regular file written meanwhile, so an object of this class should live only around the
    // write under test.
    explicit TModuleXMLFileSizeLimit(rlim_t ABytes)
    {
        // Comes before the limit is set: the default action of SIGXFSZ ends the process, so there
        // must be no moment with the limit in force and the signal not yet ignored.
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FLimit);
        rlimit limit = FLimit;
        limit.rlim_cur = ABytes;
        // A refused limit is only remembered here, since a constructor has no result to return.
        // The test asserts IsSet, as otherwise the write would simply succeed and the failure path
        // would not be tried.
        FSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: first the limit, then the signal handler, so that no
    // write can meet the low limit with the signal active again.
    ~TModuleXMLFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FLimit);
        std::signal(SIGXFSZ, FSignal);
    }
    // A copy would restore the limit and the handler a second time, possibly in the middle of
    // another object's lifetime.
    TModuleXMLFileSizeLimit(const TModuleXMLFileSizeLimit&) = delete;
    TModuleXMLFileSizeLimit& operator=(const TModuleXMLFileSizeLimit&) = delete;
    bool IsSet() const { return FSet; }

private:
    // The limits found at construction, soft and hard, put back unchanged by the destructor.
    rlimit FLimit{};
    // The handler that was installed before, as returned by std::signal.
    void (*FSignal)(int) = nullptr;
    bool FSet = false;
};

// The options, instruments, profiler and ERP record of a run on 14 March 2026, a dialog hook that
// records every message, and a module with three channels.
class ModuleXMLFiles : public ProcedureOptionsFixture {
protected:
    // Builds the state that the expected values in the tests refer to, so a change to a text or
    // number here usually means a change to the golden file and to the XPath tables. The base
    // fixture goes first, since FOptions is filled in afterwards.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // This and the profiler are registered globally by address. Both objects are members of
        // the fixture, so TearDown has to withdraw them before the fixture is destroyed.
        instruments::SetStandardExternalDevices(&FDevices);
        SetCalProcedureProfiler(&FProfiler);
        // Takes the place of real dialogs, so that nothing waits for an operator. Each message is
        // collected and answered with the dialog's default button. The tests then check FDialogs,
        // both for the expected message and for silence.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.append(AMessage);
            return ADefault;
        });
        FOptions.SetLocation(QStringLiteral("Lab 2"));
        // The degree sign lies outside ASCII, so the file has to carry it correctly as UTF-8.
        FOptions.SetTemperatureUnit(QStringLiteral("\u00B0C"));
        FOptions.SetHumidity(45.4);
        FOptions.SetPreparedByFieldEnabled(true);
        // The selected user is the one the plain header names in CalibratedBy. The ISO 17025
        // header names PerformedBy and ApprovedBy in its place.
        FOptions.CalUsers().SetSelectedCalUser(
            FOptions.CalUsers().CreateUser(QStringLiteral("Ann Example"), QString(), QStringLiteral("aexample"),
                                           QString(), false));
        FOptions.CustomFields().AddField(QStringLiteral("Order"), QStringLiteral("PO-77"), core::cfPredefined);
        // The ampersand and angle brackets must be escaped in the file; xmllint reads the value
        // back as Field[2] in its plain form.
        FOptions.CustomFields().AddField(QStringLiteral("Customer ref"), QStringLiteral("A&B <1>"),
                                         core::cfAfterCalibration);
        // Appears in the header as MarokinRestartCount with the value 2.
        FDevices.Marokin().Controller().SetRestartCount(2);
        FSerial.WithShortName(QStringLiteral("Demo module 8xAI"))
            .WithIsInWarranty(true)
            .WithCalibrationTrayPreparedByUser(QStringLiteral("jdoe"));
        // The module is handed the address of the record. FSerial is declared before FModule, so
        // it is destroyed after it.
        FModule.SetERPSerial(&FSerial);
        FModule.SetDeviceName(QStringLiteral("Demo rack"));
        FModule.SetHasBivane(true);
        FModule.SetProcedureVersion(QStringLiteral("3.1"));
        FModule.SetXLSTemplate(QStringLiteral("AI8.xlsx"));
    }
    // Withdraws what SetUp registered, in reverse order. The hook captures this fixture, and the
    // two globals point to its members, so leaving one in place would hand the next test a
    // dangling pointer.
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        SetCalProcedureProfiler(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // A standard analog input test of the plan, started, with each point finished at its value.
    TAITest& AddFinishedAITest(std::int32_t AChannel, double AReference, const double (&AValues)[3])
    {
        TAITest& test = FModule.AddTest(MakeFakeAITest(AChannel, AReference, 1000));
        // Takes the step the module is in now, so PrepareModule has to be called before this
        // helper, as each caller does.
        test.SetCalibrationStep(FModule.CalibrationStep());
        test.StartTest();
        // The points are held in the order +reference, -reference, 0, while the file lists them as
        // -reference, 0, +reference. For a reference of 10 the values {9.9996, -10.0003, 0.00002}
        // are thus written as third, first and second SingleMeasurement.
        for (int i = 0; i < 3; ++i) {
            TASingleMeasurement& point = test.MeasGroup().SingleMeasurements[static_cast<std::size_t>(i)];
            // Gives 0.00005, 0.0001 and 0.00015, a different figure for each point, so points
            // mixed up in the file would show against the golden copy.
            point.TypeAUncertainty = 0.00005 * (i + 1);
            point.SamplesCount = 1000;
            test.FinishMeasurement(i, AValues[i], i == 2 ? 0.0004 : 0.0012);
        }
        // The points are finished, but the test as a whole is not. The caller still has to settle
        // the outcome, through FinishTest or through the test's own CompensateOffset. The module
        // owns the test; the reference is only for further set-up.
        return test;
    }

    // The scripted check: a motherboard test, a standard 10 V group, a 1 V group that warns after
    // its offset compensation, a group with a NaN reading on a named channel, a waiting test, and a
    // counter kind below its parent element; a profiled run from 10:00 to 10:30.
    void ScriptCheckRun()
    {
        // The clock stands still until FNow is assigned again, so it has to be set before the
        // profiler reads its start time.
        FNow = core::EncodeDateTime(2026, 3, 14, 10, 0, 0, 0);
        FProfiler.Start();
        // Opens the check step. The tests come after it, as AddFinishedAITest copies the module's
        // step into each one.
        FModule.PrepareModule(csCheck);
        FModule.UpdateTemperatureList(ttBeforeCalibration);

        TFakeTest& board = FModule.AddFakeTest(tgMotherboard, 0, QStringLiteral("MotherboardTest"));
        board.SetReportDescription(QStringLiteral("Board supply"));
        board.StartTest();
        // The overload with a plain pass or fail. Such a test has no percentage of tolerance, and
        // the golden test checks that the file has no PercOfTolerance element for it.
        board.FinishTest(true);

        TAITest& standard = AddFinishedAITest(0, 10, {9.9996, -10.0003, 0.00002});
        standard.SetReportDescriptionColName(QStringLiteral("Range"));
        standard.SetReportDescription(QStringLiteral("10 V"));
        standard.SetUncertainty(0.0012);
        standard.SetTypeAUncertainty(0.00005);
        standard.SetSamplesCount(1000);
        // The group is judged by its worst point, the one that uses up the largest share of its
        // tolerance.
        standard.FinishTest(standard.MeasGroup().MaxPercOfTolerance());

        TAITest& warning = AddFinishedAITest(0, 1, {1.0007, -0.9993, 0.0001});
        warning.WithBivane(true, true).WithInputType(2);
        // No FinishTest follows: the test's own CompensateOffset settles the outcome. The golden
        // test expects a pass with a percentage between 70 and 100, the band in which a passing
        // result carries a warning.
        warning.CompensateOffset(0.0003);

        // The missing number is at index 0, the +10 V point, and so turns up as "NAN" in the third
        // SingleMeasurement of the file. The group fails because of it.
        TAITest& invalid = AddFinishedAITest(2, 10, {std::numeric_limits<double>::quiet_NaN(), -9.9999, 0.0001});
        invalid.SetModuleChName(QStringLiteral("AI 3"));
        invalid.FinishTest(invalid.MeasGroup().MaxPercOfTolerance());

        FModule.AddTest(MakeFakeAITest(2, 1, 1000)); // never started

        // The first test on channel index 1, added after those on 0 and 2. Channels are written in
        // order of first use and numbered from 1, which gives the sequence 1, 3, 2 that the golden
        // test reads as "132".
        auto& trigger = FModule.AddTest(std::make_unique<TModuleXMLTriggerTest>());
        trigger.StartTest();
        trigger.FinishTest(37.5);

        FModule.UpdateTemperatureList(ttAfterCalibration);
        instruments::TExtDevice shunt;
        shunt.InitDevice(QStringLiteral("Acme Instruments"), QStringLiteral("Shunt 10"), QStringLiteral("Current shunt"),
                         QStringLiteral("SH-1"), core::EncodeDate(2027, 1, 31), QStringLiteral("C-99"), QString(),
                         QString());
        FModule.AddExternalDevice(shunt);
        FModule.SetFoundLeftString(QStringLiteral("As found"));
        FModule.SetUserComment(QStringLiteral("Checked after repair"));
        // Moves the clock before the profiler stops, for a run of exactly 30 minutes. The clock
        // then stays at 10:30, which is the time the header shows when the file is written.
        FNow = core::EncodeDateTime(2026, 3, 14, 10, 30, 0, 0);
        FProfiler.Stop();
    }

    // Evaluates the expression with xmllint and not with the program's own reader, so a mistake
    // shared by writer and reader cannot hide. An empty answer does not tell an empty element from
    // an absent one; tests that need absence ask for count() and expect "0".
    QString XPath(const QString& AFile, const QString& AExpression) const
    {
        return QString::fromUtf8(testsupport::XmlLintString(AFile, AExpression));
    }

    QTemporaryDir FDir;
    // The time the run sees as now. Declared before FNowSource, whose function reads it, and
    // initialised here for the tests that do not call ScriptCheckRun.
    core::TDateTime FNow = core::EncodeDateTime(2026, 3, 14, 10, 30, 0, 0);
    // Redirects the program's clock to FNow while the fixture lives. It is declared ahead of the
    // profiler and the module, so those are already built under the fixed time and destroyed under
    // it.
    core::TScopedNowSource FNowSource{[this] { return FNow; }};
    instruments::TStandardExternalDevices FDevices;
    TCalProcedureProfiler FProfiler;
    erp::TERPSerial FSerial;
    QStringList FDialogs;
    // Declared last and so destroyed first, while the record, profiler and instruments it works
    // with still exist.
    TModuleXMLModule FModule{QStringLiteral("AI8"), nullptr, 3};
};

// --- the result file

TEST_F(ModuleXMLFiles, AScriptedCheckMatchesItsGoldenFile)
{
    // Nearly all checks below run through xmllint. Without it they would fail one by one with
    // misleading differences, so the test ends here with the real cause.
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    ScriptCheckRun();
    QString file;
    std::int32_t index = 0;
    // Does more than choose a path: naming the report also gives the module its certificate
    // number, here "12345678-140326" from the serial number and the date. Tests that make up their
    // own file name get a header without CertificateNo.
    FModule.GetReportFileName(FDir.path(), file, index);
    ASSERT_TRUE(FModule.WriteXML(file));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();

    const QByteArray written = ReadModuleXMLFile(file);
    const QByteArray normalised = NormalisedModuleXMLText(written);
    const QByteArray golden = ReadModuleXMLFile(KModuleXMLGolden);
    // On a difference the normalised text, not the raw one, is saved, so it can be compared
    // directly with the golden copy. Version texts are already replaced in it.
    if (normalised != golden) {
        QFile actual(FDir.filePath(QStringLiteral("actual.xml")));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(normalised);
        // The folder would otherwise be deleted with the fixture, and the path given in the
        // failure message would lead nowhere.
        FDir.setAutoRemove(false);
        // Not fatal, so the checks by xmllint below still run and help to tell a changed value
        // from a broken file.
        ADD_FAILURE() << "the result differs from " << KModuleXMLGolden.toStdString() << "; written: "
                      << actual.fileName().toStdString();
    }
    QByteArray errors;
    EXPECT_TRUE(testsupport::XmlLintAccepts(file, &errors)) << errors.toStdString();

    // xmllint's own layout (two blanks per level, LF, empty elements in short form) is ours.
    const testsupport::TXmlLintRun formatted = testsupport::RunXmlLint({QStringLiteral("--format"), file});
    // The two permitted differences from xmllint's layout are evened out first, line ends here and
    // empty elements below. Whatever still differs is a fault in indentation, escaping or order of
    // the text.
    QString ours = QString::fromUtf8(written);
    ours.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Turns a start and end tag pair with nothing between into the short form, keeping the
    // attributes through the second group. The back-reference stops the pattern from joining tags
    // of different elements.
    ours.replace(QRegularExpression(QStringLiteral(R"(<([A-Za-z0-9_]+)([^<>]*)></\1>)")), QStringLiteral("<\\1\\2/>"));
    EXPECT_EQ(ours, QString::fromUtf8(formatted.Out));
    // Together with the next check this asks for exactly one line end after the root element.
    EXPECT_TRUE(written.endsWith("</Velmora>\r\n"));
    EXPECT_FALSE(written.endsWith("\r\n\r\n"));

    // The points the result readers rely on, read back by xmllint.
    const struct {
        const char* Expression;
        const char* Expected;
    } reads[] = {
        {"/Velmora/@Version", "1.0"},
        {"/Velmora/Header/General/CertificateNo", "12345678-140326"},
        {"/Velmora/Header/General/Time", "14.03.2026 10:30:00"},
        {"count(/Velmora/Header/Clients | /Velmora/Header/ISO17025CalDescriptions)", "0"},
        {"/Velmora/Header/User/CalibratedBy", "Ann Example"},
        {"/Velmora/Header/Custom/Field[2]/Value", "A&B <1>"},
        {"/Velmora/Header/Module/CalibrationPass", "False"},
        {"/Velmora/Header/Profiling/MarokinRestartCount", "2"},
        // Channels by first use, numbered from 1; motherboard tests directly under the root.
        {"count(/Velmora/Channel)", "3"},
        {"concat(/Velmora/Channel[1]/@Index, /Velmora/Channel[2]/@Index, /Velmora/Channel[3]/@Index)", "132"},
        {"/Velmora/Channel[@Index='3']/@Name", "AI 3"},
        {"count(/Velmora/Motherboard/MotherboardTest)", "1"},
        {"count(/Velmora/Channel/Motherboard)", "0"},
        {"count(/Velmora/Channel[@Index='1']/AI)", "1"},
        {"count(/Velmora/Channel[@Index='1']/AI/AITest)", "2"},
        // The waiting test is left out.
        {"count(/Velmora/Channel[@Index='3']/AI/AITest)", "1"},
        // -reference, 0, +reference.
        {"concat(//AITest[1]/SingleMeasurement[1]/Reference, ' ', //AITest[1]/SingleMeasurement[2]/Reference, ' ',"
         " //AITest[1]/SingleMeasurement[3]/Reference)",
         "-10 0 10"},
        // The warning passes.
        {"/Velmora/Channel[@Index='1']/AI/AITest[2]/Pass", "True"},
        {"/Velmora/Channel[@Index='1']/AI/AITest[2]/PercOfTolerance > 70", "true"},
        {"/Velmora/Channel[@Index='1']/AI/AITest[2]/PercOfTolerance < 100", "true"},
        {"/Velmora/Channel[@Index='1']/AI/AITest[2]/@Bivane", "Enabled"},
        {"/Velmora/Channel[@Index='3']/AI/AITest/SingleMeasurement[3]/Output", "NAN"},
        {"/Velmora/Channel[@Index='3']/AI/AITest/Pass", "False"},
        // A pass/fail outcome has no percentage; no uncertainty, no uncertainty fields.
        {"count(/Velmora/Motherboard/MotherboardTest/PercOfTolerance)", "0"},
        {"count(/Velmora/Motherboard/MotherboardTest/Uncertainty)", "0"},
        {"/Velmora/Channel[@Index='1']/AI/AITest[1]/SamplesCount", "1000"},
        // A kind's field written again by the kind occurs once, with the kind's value.
        {"count(/Velmora/Channel[@Index='2']/Counter/VariableTriggerCounterTest/NotDefined/Description)", "1"},
        {"/Velmora/Channel[@Index='2']/Counter/VariableTriggerCounterTest/NotDefined/Description",
         "Trigger level 2.5 V"},
    };
    // Each row is an expectation of its own, so one run reports all differing rows, with the
    // expression as the trace.
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Expression);
        EXPECT_EQ(XPath(file, QString::fromUtf8(read.Expression)), QString::fromUtf8(read.Expected));
    }
}

// Two switches are turned on, one in the options and one in the calibration data. The second half
// of the test turns off only the one in the data and already expects the plain header again.
TEST_F(ModuleXMLFiles, ISO17025AddsUsersClientsDescriptionsAndTheProtocol)
{
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    // Has to be a reference: a copy would take the names below without the options, and so the
    // file, seeing them.
    core::TISO17025CalibrationData& iso = FOptions.ISO17025Calibration();
    // The file holds an address on one line, with "|" in place of the line break, so this one is
    // read back as "Street 1|Town".
    iso.Owner().WithName(QStringLiteral("Owner Ltd")).WithAddress(QStringLiteral("Street 1\r\nTown"));
    iso.Applicant().WithName(QStringLiteral("Applicant Inc")).WithAddress(QStringLiteral("Road 2"));
    iso.PerformedBy().DisplayName = QStringLiteral("Pat Performer");
    iso.PerformedBy().DBUsername = QStringLiteral("pperformer");
    iso.ApprovedBy().DisplayName = QStringLiteral("Alex Approver");
    ScriptCheckRun();
    // Never named: the certificate number stays empty.
    const QString file = FDir.filePath(QStringLiteral("ISO.xml"));
    ASSERT_TRUE(FModule.WriteXML(file));
    ASSERT_TRUE(testsupport::XmlLintAccepts(file));

    const QString descriptions = QStringLiteral("/Velmora/Header/ISO17025CalDescriptions");
    // QString rather than plain character pointers, because several expressions are put together
    // at run time from the common path of the descriptions.
    const struct {
        QString Expression;
        QString Expected;
    } reads[] = {
        {QStringLiteral("count(/Velmora/Header/General/CertificateNo)"), QStringLiteral("0")},
        {QStringLiteral("/Velmora/Header/User/PerformedBy/Location"), QStringLiteral("Lab 2")},
        {QStringLiteral("/Velmora/Header/User/PerformedBy/UserName"), QStringLiteral("Pat Performer")},
        {QStringLiteral("/Velmora/Header/User/PerformedBy/DBUser"), QStringLiteral("pperformer")},
        {QStringLiteral("/Velmora/Header/User/ApprovedBy/UserName"), QStringLiteral("Alex Approver")},
        {QStringLiteral("count(/Velmora/Header/User/CalibratedBy)"), QStringLiteral("0")},
        // The additions close the one Procedure element.
        {QStringLiteral("count(/Velmora/Header/Procedure)"), QStringLiteral("1")},
        {QStringLiteral("name(/Velmora/Header/Procedure/*[8])"), QStringLiteral("ProtocolName")},
        {QStringLiteral("/Velmora/Header/Procedure/ProtocolName"),
         QStringLiteral("ZUZ 10.3 Calibration instruction with DUV-EZI")},
        {QStringLiteral("/Velmora/Header/Procedure/ISO17025CalibrationVersion"), QStringLiteral("1")},
        // Header order: ... Custom, Clients, descriptions, Module ...
        {QStringLiteral("name(/Velmora/Header/Custom/following-sibling::*[1])"), QStringLiteral("Clients")},
        {QStringLiteral("name(/Velmora/Header/Clients/following-sibling::*[1])"),
         QStringLiteral("ISO17025CalDescriptions")},
        {QStringLiteral("name(%1/following-sibling::*[1])").arg(descriptions), QStringLiteral("Module")},
        {QStringLiteral("/Velmora/Header/Clients/Owner/Name"), QStringLiteral("Owner Ltd")},
        {QStringLiteral("/Velmora/Header/Clients/Owner/Address"), QStringLiteral("Street 1|Town")},
        {QStringLiteral("/Velmora/Header/Clients/Applicant/Name"), QStringLiteral("Applicant Inc")},
        {QStringLiteral("count(%1/*)").arg(descriptions), QStringLiteral("4")},
        {QStringLiteral("concat(name(%1/*[1]), ' ', name(%1/*[2]), ' ', name(%1/*[3]), ' ', name(%1/*[4]))")
             .arg(descriptions),
         QStringLiteral("ProcedureDescription MeasurementDescription ParameterDescription ReportHeaderDescriptions")},
        {QStringLiteral("count(%1//text()[normalize-space(.) != ''])").arg(descriptions), QStringLiteral("0")},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Expression.toStdString());
        EXPECT_EQ(XPath(file, read.Expression), read.Expected);
    }

    // A plain check of the same laboratory writes the plain header.
    FOptions.ISO17025Calibration().Enabled = false;
    // The same finished run is written a second time. The header follows the options at the moment
    // of writing, not those in force while the tests ran.
    const QString plain = FDir.filePath(QStringLiteral("Plain.xml"));
    ASSERT_TRUE(FModule.WriteXML(plain));
    // Checks by count that the additions are gone altogether and not merely empty. The line after
    // the loop checks that the ordinary CalibratedBy has come back in their place.
    for (const char* absent : {"/Velmora/Header/User/PerformedBy", "/Velmora/Header/Procedure/ProtocolName",
                               "/Velmora/Header/Procedure/ISO17025CalibrationVersion", "/Velmora/Header/Clients",
                               "/Velmora/Header/ISO17025CalDescriptions"})
        EXPECT_EQ(XPath(plain, QStringLiteral("count(%1)").arg(QString::fromUtf8(absent))), QStringLiteral("0")) << absent;
    EXPECT_EQ(XPath(plain, QStringLiteral("count(/Velmora/Header/User/CalibratedBy)")), QStringLiteral("1"));
}

// Compares two tests with the same limits on two channels, one without samples and one with a real
// reading. The outcome is checked on the objects first and then in the file, where the missing
// figure must be an empty element.
TEST_F(ModuleXMLFiles, ANoiseFloorTestWhoseReadingGotNoSamplesFailsSaysSoAndWritesNoUnknownNumber)
{
    FModule.PrepareModule(csCheck);
    // The return type is spelled out because a deduced one would drop the reference and return a
    // copy, and the calls that finish the test would then not reach the module's object. Once the
    // pointer is moved into AddTest, only the returned reference may be used.
    auto make = [this](std::int32_t AChannel) -> TNoiseFloorTest& {
        auto test = std::make_unique<TNoiseFloorTest>();
        test->InitNoiseFloorTest(0, QStringLiteral("100V"), 100, 135, 6);
        test->SetModuleChIndex(AChannel);
        TNoiseFloorTest& added = FModule.AddTest(std::move(test));
        added.SetCalibrationStep(csCheck);
        added.StartTest();
        return added;
    };
    // The reading found no samples (the wrapper's count stays -1, the AC RMS no number) ...
    TNoiseFloorTest& none = make(0);
    // The count is set before the finishing call, so that it is in place when the outcome is
    // judged. The -1 is what separates "nothing was read" from a reading that is merely bad.
    none.SetSamplesCount(-1);
    none.FinishNoiseFloorTest(100 / std::sqrt(2.0), std::numeric_limits<double>::quiet_NaN());
    // ... or did, at a real noise figure.
    TNoiseFloorTest& real = make(1);
    real.SetSamplesCount(2000);
    // Works back from the wanted figure: 100 / sqrt(2) is about 70.71, and 10^(-133/20) is about
    // 2.24e-7, which gives about 1.58e-5. Twenty times the decimal logarithm of 70.71 / 1.58e-5 is
    // 133 dB again.
    real.FinishNoiseFloorTest(100 / std::sqrt(2.0), 100 / std::sqrt(2.0) * std::pow(10.0, -133.0 / 20));
    EXPECT_EQ(none.TestResult(), trFail);
    EXPECT_TRUE(none.NoSamples());
    EXPECT_EQ(none.ResultDetail(), QStringLiteral("No samples received from the channel: nothing was measured"));
    EXPECT_EQ(real.TestResult(), trPass);
    EXPECT_FALSE(real.NoSamples());
    EXPECT_TRUE(real.ResultDetail().contains(QStringLiteral("Measured: 133.0 dB"))) << real.ResultDetail().toStdString();

    const QString file = FDir.filePath(QStringLiteral("NoSamples.xml"));
    ASSERT_TRUE(FModule.WriteXML(file));
    // The check on the raw bytes covers the whole file, including fields that the XPath reads
    // below do not name.
    const QByteArray written = ReadModuleXMLFile(file);
    EXPECT_FALSE(written.contains("NAN")) << written.toStdString();
    EXPECT_EQ(XPath(file, QStringLiteral("count(//NoiseFloorTest)")), QStringLiteral("2"));
    EXPECT_EQ(XPath(file, QStringLiteral("(//NoiseFloorTest)[1]/Pass")), QStringLiteral("False"));
    EXPECT_EQ(XPath(file, QStringLiteral("(//NoiseFloorTest)[1]/Measured")), QString());
    // Only the leading digits are compared, as the last decimals depend on rounding in the
    // logarithm.
    EXPECT_EQ(XPath(file, QStringLiteral("(//NoiseFloorTest)[2]/Measured")).left(3), QStringLiteral("133"));
}

// A common-mode rejection check whose reading got no samples (the count of -1, no AC RMS value)
// fails as one without a measured value, and its file holds no unknown number; a reading of the
// other sign, which has no rejection either, is a measured value and fails as such.
TEST_F(ModuleXMLFiles, ACMRCheckWhoseReadingGotNoSamplesFailsSaysSoAndWritesNoUnknownNumber)
{
    FModule.PrepareModule(csCheck);
    // Takes a test from set-up to outcome in one call, so that the three cases differ only in
    // channel, number of samples and AC RMS value.
    auto make = [this](std::int32_t AChannel, std::int32_t ASamples, double AACRMS) -> TCMRCheckTest& {
        auto test = std::make_unique<TCMRCheckTest>();
        test->InitCMRTest(0, 50000, QStringLiteral("10 V"), 7, 400);
        test->TypicalCMR = 60;
        test->MaxErr = 10;
        test->SetModuleChIndex(AChannel);
        TCMRCheckTest& added = FModule.AddTest(std::move(test));
        added.SetCalibrationStep(csCheck);
        added.StartTest();
        added.SetSamplesCount(ASamples);
        added.FinishCMRCheck(AACRMS);
        return added;
    };
    const TCMRCheckTest& none = make(0, -1, std::numeric_limits<double>::quiet_NaN());
    // The negative value leaves a negative ratio, which has no logarithm and so no rejection in
    // dB. The count of 5000 shows that it was measured all the same, so it must not be reported as
    // lacking samples.
    const TCMRCheckTest& inverted = make(1, 5000, -0.007);
    // 7 / 0.007 is 1000, and 20 * log10(1000) is 60 dB, just the typical value set above. The
    // file's third CMR element is expected to begin with "60".
    const TCMRCheckTest& good = make(2, 5000, 0.007);
    EXPECT_EQ(none.TestResult(), trFail);
    EXPECT_TRUE(none.NoSamples());
    EXPECT_EQ(none.ResultDetail(), QStringLiteral("No samples received from the channel: nothing was measured"));
    EXPECT_EQ(inverted.TestResult(), trFail);
    EXPECT_FALSE(inverted.NoSamples());
    EXPECT_EQ(good.TestResult(), trPass);

    const QString file = FDir.filePath(QStringLiteral("NoCMRSamples.xml"));
    ASSERT_TRUE(FModule.WriteXML(file));
    EXPECT_EQ(XPath(file, QStringLiteral("count(//CMR)")), QStringLiteral("3"));
    EXPECT_EQ(XPath(file, QStringLiteral("(//CMR)[1]/Pass")), QStringLiteral("False"));
    EXPECT_EQ(XPath(file, QStringLiteral("(//CMR)[1]/Measured")), QString());
    // Neither the derived rejection nor the reading it comes from may leave a number behind, so
    // both elements are read and expected to be empty.
    EXPECT_EQ(XPath(file, QStringLiteral("(//CMR)[1]/MeasuredACRMS")), QString());
    EXPECT_EQ(XPath(file, QStringLiteral("(//CMR)[3]/Measured")).left(2), QStringLiteral("60"));
}

// An analog-input group whose points were read but whose reading on the internal short got no
// samples: the offset compensation makes every output and the factor no number; the routine
// finishes the test as one without a measured value (the reading's count of -1, no percentage),
// and its file holds no unknown number.
TEST_F(ModuleXMLFiles, AnAITestWhoseShortReadingGotNoSamplesFailsSaysSoAndWritesNoUnknownNumber)
{
    FModule.PrepareModule(csCheck);
    // Each point gets 1000 samples from the helper. The lack of samples is thus known only to the
    // test as a whole, and the detail text is the one for the channel, not the one for a single
    // point.
    TAITest& test = AddFinishedAITest(0, 10, {9.9996, -10.0003, 0.00002});
    // Called on the group and not on the test, so no outcome is settled yet and the two lines
    // below can finish the test as the routine does. Arithmetic with NaN gives NaN, so the
    // compensation spoils all three outputs, though their readings were good.
    test.MeasGroup().CompensateOffset(std::numeric_limits<double>::quiet_NaN());
    test.SetSamplesCount(-1);
    test.FinishTest(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(test.TestResult(), trFail);
    EXPECT_TRUE(test.NoSamples());
    EXPECT_EQ(test.ResultDetail(), QStringLiteral("No samples received from the channel: nothing was measured"));

    const QString file = FDir.filePath(QStringLiteral("NoShortSamples.xml"));
    ASSERT_TRUE(FModule.WriteXML(file));
    const QByteArray written = ReadModuleXMLFile(file);
    // Raised to upper case first, so a number printed as "nan" by another path is caught as well.
    EXPECT_FALSE(written.toUpper().contains("NAN")) << written.toStdString();
    EXPECT_EQ(XPath(file, QStringLiteral("count(//AITest)")), QStringLiteral("1"));
    EXPECT_EQ(XPath(file, QStringLiteral("//AITest/Pass")), QStringLiteral("False"));
}

// Kinds that read several points: one point's reading got no samples (its count -1, its mean no
// number) while the others were read. The test fails as one without a measured value, saying it
// was a point, and the file keeps the points that were read and holds no unknown number. A point
// read as no number from real samples stays what the file format writes for it.
TEST_F(ModuleXMLFiles, ATestWithAPointWhoseReadingGotNoSamplesFailsSaysSoAndWritesNoUnknownNumber)
{
    FModule.PrepareModule(csCheck);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Differs from the text for a test with no samples at all: here the operator is told that only
    // a point is affected. Both the analog input and the temperature kind are expected to use it.
    const QString pointDetail =
        QStringLiteral("No samples received from the channel at a point of the test: it has no measured value");

    TAITest& group = AddFinishedAITest(0, 10, {9.9996, -10.0003, 0.00002});
    TASingleMeasurement& starved = group.MeasGroup().SingleMeasurements[1];
    // The count is changed before the point is finished anew. FinishMeasurement then overwrites
    // the -10.0003 that the helper had stored for this index.
    starved.SamplesCount = -1;
    group.FinishMeasurement(1, nan, 0.0012);
    group.FinishTest(group.MeasGroup().MaxPercOfTolerance());
    EXPECT_EQ(group.TestResult(), trFail);
    EXPECT_TRUE(group.NoSamples());
    EXPECT_EQ(group.ResultDetail(), pointDetail);

    // The counterpart: the same NaN at the same point, but with the helper's 1000 samples. It
    // fails too, yet NoSamples must stay false, because the count decides and not the value.
    TAITest& sampledNaN = AddFinishedAITest(1, 10, {9.9996, -10.0003, 0.00002});
    sampledNaN.FinishMeasurement(1, nan, 0.0012);
    sampledNaN.FinishTest(sampledNaN.MeasGroup().MaxPercOfTolerance());
    EXPECT_EQ(sampledNaN.TestResult(), trFail);
    EXPECT_FALSE(sampledNaN.NoSamples());

    auto temperature = std::make_unique<TTemperatureTest>();
    temperature->SetModuleChIndex(2);
    temperature->SetCalibrationStep(csCheck);
    const double references[3] = {-100, 0, 300};
    for (int i = 0; i < 3; ++i) {
        TTempSinglePoint& point = temperature->AddMeasPoint(references[i], 0.5, 0);
        // Points one and two get 500 samples and read 0.1 above their references, -99.9 and 0.1.
        // The third, at 300, has the count of -1 and no number.
        point.SamplesCount = i == 2 ? -1 : 500;
        point.SetMeasuredValue(i == 2 ? nan : references[i] + 0.1);
    }
    // The points already hold their readings when the test is added and started. The file check
    // for -99.9 below relies on StartTest leaving them in place.
    TTemperatureTest& thermo = FModule.AddTest(std::move(temperature));
    thermo.StartTest();
    // Takes no percentage: this kind judges its own points and has to notice by itself that one
    // has no samples.
    thermo.FinishTemperatureTest();
    EXPECT_EQ(thermo.TestResult(), trFail);
    EXPECT_TRUE(thermo.NoSamples());
    EXPECT_EQ(thermo.ResultDetail(), pointDetail);

    const QString file = FDir.filePath(QStringLiteral("NoPointSamples.xml"));
    ASSERT_TRUE(FModule.WriteXML(file));
    ASSERT_TRUE(testsupport::XmlLintAccepts(file));
    EXPECT_EQ(XPath(file, QStringLiteral("count(//AITest)")), QStringLiteral("2"));
    EXPECT_EQ(XPath(file, QStringLiteral("(//AITest)[1]/Pass")), QStringLiteral("False"));
    // Picks the point by its count and not by its position, as the file lists the points in
    // another order than the group holds them.
    EXPECT_EQ(XPath(file, QStringLiteral("(//AITest)[1]/SingleMeasurement[SamplesCount='-1']/Output")), QString());
    EXPECT_EQ(XPath(file, QStringLiteral("count((//AITest)[1]/SingleMeasurement[Output!=''])")), QStringLiteral("2"));
    EXPECT_EQ(XPath(file, QStringLiteral("count((//AITest)[2]/SingleMeasurement[SamplesCount='1000' and Output='NAN'])")),
              QStringLiteral("1"));
    EXPECT_EQ(XPath(file, QStringLiteral("//Temperature/Pass")), QStringLiteral("False"));
    EXPECT_EQ(XPath(file, QStringLiteral("//Temperature/SingleMeasurement[3]/Output")), QString());
    // number() strips the file's way of writing the figure, such as trailing zeros, so that only
    // the value is compared.
    EXPECT_EQ(XPath(file, QStringLiteral("number(//Temperature/SingleMeasurement[1]/Output)")), QStringLiteral("-99.9"));
    // Only the group read from real samples writes "NAN": its point's output and the factor of it.
    const QByteArray written = ReadModuleXMLFile(file);
    // The exact count also covers the two tests that lack samples: a single "NAN" from one of them
    // would bring the total above two.
    EXPECT_EQ(written.count("NAN"), 2) << written.toStdString();
    EXPECT_EQ(XPath(file, QStringLiteral("(//AITest)[2]/Factor")), QStringLiteral("NAN"));
}

// Sets up the four states a stop can leave: a finished test, one started but not finished, one
// waiting analog input test and one waiting motherboard test. The specifications must list all
// four, the result only the first two.
TEST_F(ModuleXMLFiles, AfterAUserStopTheSpecificationsListThePlanAndTheResultOnlyTheStartedTests)
{
    FModule.PrepareModule(csCheck);
    const double values[3] = {9.9999, -10.0001, 0.0};
    AddFinishedAITest(0, 10, values).FinishTest(10.0);
    // Started without a finishing call. The result keeps it and writes Pass as False, so a test
    // cut short cannot be read as passed.
    FModule.AddTest(MakeFakeAITest(1, 10, 1000)).StartTest(); // stopped while measuring
    FModule.AddTest(MakeFakeAITest(2, 10, 1000));
    FModule.AddFakeTest(tgMotherboard, 0, QStringLiteral("MotherboardTest"));
    const QString specs = FDir.filePath(QStringLiteral("Specs.xml"));
    const QString result = FDir.filePath(QStringLiteral("Result.xml"));
    // Written from the same module as the result, without a separate plan. The rows below
    // therefore check that no measured value slips in: points carry a Reference and nothing else,
    // and tests have neither Output nor Pass.
    FModule.WriteSpecsXML(specs);
    ASSERT_TRUE(FModule.WriteXML(result));
    ASSERT_TRUE(testsupport::XmlLintAccepts(specs));
    ASSERT_TRUE(testsupport::XmlLintAccepts(result));

    EXPECT_EQ(XPath(specs, QStringLiteral("count(//AITest | //MotherboardTest)")), QStringLiteral("4"));
    EXPECT_EQ(XPath(result, QStringLiteral("count(//AITest | //MotherboardTest)")), QStringLiteral("2"));
    EXPECT_EQ(XPath(result, QStringLiteral("/Velmora/Channel[@Index='2']/AI/AITest/Pass")), QStringLiteral("False"));

    const struct {
        const char* Expression;
        const char* Expected;
    } reads[] = {
        {"/VelmoraSpecs/@Version", "1.0"},
        {"concat(name(/VelmoraSpecs/Header/*[1]), ' ', name(/VelmoraSpecs/Header/*[2]), ' ',"
         " name(/VelmoraSpecs/Header/*[3]), ' ', name(/VelmoraSpecs/Header/*[4]))",
         "General Procedure Module Software"},
        {"/VelmoraSpecs/Header/Procedure/Name", "AI8 check"},
        {"/VelmoraSpecs/Header/Procedure/ProcedureType", "Check"},
        {"/VelmoraSpecs/Header/Module/UnderWarranty", "True"},
        {"count(/VelmoraSpecs/Header/ISO17025CalDescriptions)", "0"},
        {"/VelmoraSpecs/Channel[@Index='3']/AI/AITest/@Samplerate", "1000"},
        {"/VelmoraSpecs/Channel[@Index='3']/AI/AITest/@Range", "10V"},
        {"count(/VelmoraSpecs/Channel/AI/AITest/RangeIdx)", "0"},
        {"/VelmoraSpecs/Channel[@Index='1']/AI/AITest/Unit", "V"},
        {"/VelmoraSpecs/Channel[@Index='1']/AI/AITest/RelErr", "0.01"},
        {"concat(//AITest[1]/SingleMeasurement[1]/Reference, ' ', //AITest[1]/SingleMeasurement[2]/Reference, ' ',"
         " //AITest[1]/SingleMeasurement[3]/Reference)",
         "-10 0 10"},
        {"count(//SingleMeasurement/*[name() != 'Reference'])", "0"},
        {"count(//AITest[1]/Output | //AITest[1]/Pass)", "0"},
    };
    // The references of the first test are again expected as -10, 0, 10, the same order as in the
    // result file.
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Expression);
        EXPECT_EQ(XPath(specs, QString::fromUtf8(read.Expression)), QString::fromUtf8(read.Expected));
    }
}

// --- files that cannot be made or written

TEST_F(ModuleXMLFiles, AFailedWriteLeavesNoFileUnderTheNameAndTellsTheOperator)
{
    ScriptCheckRun();
    TProcedureXMLOverviewReport overview;
    // Connects an overview although the write is to fail: a successful write adds the file to it,
    // so an overview that stays empty shows that a failed one is not listed.
    FModule.SetOverviewReport(&overview);
    // The second pass puts a small file under the name first. It must be gone after the failure as
    // well, or an old result could be taken for the one of this run.
    for (const bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "an earlier file under the name" : "a new name");
        FDialogs.clear();
        const QString file = FDir.filePath(QStringLiteral("Full.xml"));
        if (earlierFile) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("<Velmora/>");
        }
        bool written = true;
        {
            // The scripted result is longer than 1024 bytes, so the file can be created and the
            // write breaks off part way. The inner block ends the limit before the expectations,
            // whose own output might go to a file.
            TModuleXMLFileSizeLimit limit(1024);
            ASSERT_TRUE(limit.IsSet());
            written = FModule.WriteXML(file);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Failed to create file: ") + file});
        EXPECT_FALSE(QFileInfo::exists(file));
        // No temporary file is left beside it either, and the overview does not list it.
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_TRUE(overview.Modules().empty());
    }
}

// The other kind of failure. A file that cannot be created raises EStreamError from both writers
// and shows no dialog, whereas a write that breaks off returns false and tells the operator.
// Callers have to handle both.
TEST_F(ModuleXMLFiles, AFileThatCannotBeCreatedRaisesAndWritesNothing)
{
    ScriptCheckRun();
    // A folder under the very name of the file is in the way for an ordinary user and an
    // administrator alike, unlike a write-protected folder, which does not stop the latter.
    const QString folderInTheWay = FDir.filePath(QStringLiteral("Taken.xml"));
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    const QString missingFolder = FDir.filePath(QStringLiteral("missing/Result.xml"));
    for (const QString& file : {missingFolder, folderInTheWay}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_THROW(FModule.WriteXML(file), core::EStreamError);
        EXPECT_THROW(FModule.WriteSpecsXML(file), core::EStreamError);
    }
    EXPECT_TRUE(FDialogs.isEmpty());
    // The writers must not make the missing folder on their own; the folder in the way must
    // likewise still be a folder afterwards.
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(QFileInfo(folderInTheWay).isDir());
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// --- the two-blank text

TEST(ProcedureXMLText, OnlyTheIndentationChangesValuesReadBackExactly)
{
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Root"), 1);
    core::TVzNode* outer = xml.CreateNode(xml.StartNode(), QStringLiteral("Outer"));
    // Has tabs right after line breaks, which look just like indentation. A replacement that
    // treats each tab at the start of a line as indentation would damage this value.
    const QString multiLine = QStringLiteral("line 1\n\t\tline 2\r\n\tline 3");
    const QString leadingTab = QStringLiteral("\tafter a tab");
    xml.WriteString(outer, QStringLiteral("MultiLine"), multiLine, QString());
    xml.WriteString(outer, QStringLiteral("LeadingTab"), leadingTab, QString());
    // An XML reader turns a raw tab or line break in an attribute into a blank, so both survive
    // only if they are written as character references.
    xml.SetAttr(outer, QStringLiteral("Attr"), QStringLiteral("a\tb\nc"));

    const QByteArray text = ProcedureXMLText(xml);
    // Besides the indentation this covers the value above, which itself holds a carriage return,
    // line feed and tab in a row. The text may not contain that sequence raw.
    EXPECT_FALSE(text.contains("\r\n\t"));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\r\n  <Outer Attr="));
    // The blanks before the element are indentation, two for each of two levels, while the tab
    // after the start tag belongs to the value and stays.
    EXPECT_TRUE(text.contains("\r\n    <LeadingTab>\tafter a tab</LeadingTab>\r\n"));
    EXPECT_TRUE(text.endsWith("\r\n  </Outer>\r\n</Root>\r\n"));

    // A second document object, so the values compared below come from the text and not from the
    // nodes that were written.
    core::TXMLSetup back;
    ASSERT_TRUE(back.LoadFromString(text, false));
    core::TVzNode* readOuter = back.FindNode(back.StartNode(), QStringLiteral("Outer"));
    QString value;
    back.ReadString(readOuter, QStringLiteral("MultiLine"), value, QString());
    EXPECT_EQ(value, multiLine);
    back.ReadString(readOuter, QStringLiteral("LeadingTab"), value, QString());
    EXPECT_EQ(value, leadingTab);
    EXPECT_EQ(back.ReadNodePropStr(readOuter, QStringLiteral("Attr"), QString()), QStringLiteral("a\tb\nc"));
}

// --- the procedure overview

class ProcedureXMLOverview : public ModuleXMLFiles {
protected:
    // The overview is connected after the base has prepared the module. From then on a successful
    // WriteXML enters its file in FOverview without a further call.
    void SetUp() override
    {
        ModuleXMLFiles::SetUp();
        FOverview.SetSystemSerialNumber(QStringLiteral("SYS-7"));
        FModule.SetOverviewReport(&FOverview);
        // Becomes the Index attribute of the module's entry. It differs from 0 and 1, so a
        // position in the list written by mistake would be noticed.
        FModule.SetModuleIndex(4);
    }
    // The folder does not exist at first; WriteReport has to make it, with the folders for the
    // system and the day below it.
    QString Root() const { return FDir.filePath(QStringLiteral("Procedures")); }

    TProcedureXMLOverviewReport FOverview;
};

TEST_F(ProcedureXMLOverview, AnAdjustmentThenACheckGiveOneModuleWithTwoSteps)
{
    const QString adjustment = FDir.filePath(QStringLiteral("Adjustment.xml"));
    const QString check = FDir.filePath(QStringLiteral("Check.xml"));
    // The step the module is in when WriteXML runs decides the type of the overview's entry.
    // Preparing the module again for the check therefore leads to a second step in the same
    // module, not to a replaced first one.
    FModule.PrepareModule(csAdjustment);
    ASSERT_TRUE(FModule.WriteXML(adjustment));
    FModule.PrepareModule(csCheck);
    ASSERT_TRUE(FModule.WriteXML(check));
    // Finds the step that WriteXML entered and adds the PDF name to it. Were a new one created,
    // the module would have three steps and not the two expected below.
    FOverview.FindOrCreateStep(FModule, csCheck).PDFReportFileName = QStringLiteral("C:/Reports/12345678.pdf");
    // A second module with the same serial number shares the first one's entry.
    TFakeModule twin(QStringLiteral("Twin"));
    // A different name and index show that the serial number alone decides. The shared entry keeps
    // the first module's values, "AI8" and 4, as the table below confirms.
    twin.SetModuleIndex(9);
    EXPECT_EQ(&FOverview.FindOrCreateModule(twin), FOverview.Modules().front().get());

    FOverview.WriteReport(Root());
    const QString file = FOverview.FileName();
    // The path is the root, the system's serial number, the day as year_month_day and then the
    // name from serial number, day as ddmmyy and a running number. For 14 March 2026 that gives
    // 2026_03_14 and 140326.
    EXPECT_EQ(file, Root() + QStringLiteral("/SYS-7/2026_03_14/SYS-7_140326_1.xml"));
    ASSERT_TRUE(testsupport::XmlLintAccepts(file));
    const QString module = QStringLiteral("/VelmoraProcedure/Modules/Module");
    const struct {
        QString Expression;
        QString Expected;
    } reads[] = {
        {QStringLiteral("/VelmoraProcedure/@Version"), QStringLiteral("1.0")},
        {QStringLiteral("/VelmoraProcedure/System/SystemSerialNumber"), QStringLiteral("SYS-7")},
        {QStringLiteral("count(%1)").arg(module), QStringLiteral("1")},
        {module + QStringLiteral("/@Index"), QStringLiteral("4")},
        {module + QStringLiteral("/ModuleName"), QStringLiteral("AI8")},
        {module + QStringLiteral("/SerialNumber"), QStringLiteral("12345678")},
        {QStringLiteral("count(%1/Steps/Step)").arg(module), QStringLiteral("2")},
        {module + QStringLiteral("/Steps/Step[1]/@Type"), QStringLiteral("Adjustment")},
        {module + QStringLiteral("/Steps/Step[1]/XML"), adjustment},
        {QStringLiteral("count(%1/Steps/Step[1]/PDF | %1/Steps/Step[1]/Excel)").arg(module), QStringLiteral("0")},
        {module + QStringLiteral("/Steps/Step[2]/@Type"), QStringLiteral("Check")},
        {module + QStringLiteral("/Steps/Step[2]/XML"), check},
        {module + QStringLiteral("/Steps/Step[2]/PDF"), QStringLiteral("C:/Reports/12345678.pdf")},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Expression.toStdString());
        EXPECT_EQ(XPath(file, read.Expression), read.Expected);
    }
    // Checked on the raw bytes because XPath does not see layout: four blanks for the second level
    // below the root, and CR LF line ends.
    EXPECT_TRUE(ReadModuleXMLFile(file).contains("\r\n    <Module Index=\"4\">\r\n"));
}

// Clear also forgets the file name, so the next WriteReport looks for a new one. As number 1 is
// already in the day's folder, it takes 2, and the first file stays as it was.
TEST_F(ProcedureXMLOverview, TheDaysSecondFileTakesTheNextNumber)
{
    FOverview.WriteReport(Root());
    const QString first = FOverview.FileName();
    FOverview.Clear();
    EXPECT_TRUE(FOverview.FileName().isEmpty());
    FOverview.WriteReport(Root());
    const QString day = Root() + QStringLiteral("/SYS-7/2026_03_14/");
    EXPECT_EQ(first, day + QStringLiteral("SYS-7_140326_1.xml"));
    EXPECT_EQ(FOverview.FileName(), day + QStringLiteral("SYS-7_140326_2.xml"));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(XPath(FOverview.FileName(), QStringLiteral("count(/VelmoraProcedure/Modules/*)")), QStringLiteral("0"));
}

} // namespace
} // namespace velmora::procedure
