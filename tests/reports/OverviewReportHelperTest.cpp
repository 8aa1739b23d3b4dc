// The overview selection and merge against result files written the way the procedure writes them
// (a settings document through the result-file writer), with the options registered and "now"
// pinned where the calibration age matters.
#include "reports/OverviewReportHelperUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/ProcedureXMLFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::reports::overviewtests {

namespace {

// One reference instrument in a fixture file. WriteOverviewFixture fills in the rest with fixed
// values (description "Reference", date 0, certificate "/"), so two fixture devices can differ in
// company, name and serial alone.
struct OverviewFixtureDevice {
    QString Company;
    QString Name;
    QString Serial;
};

// What one result file's header holds; an absent optional is an absent element.
struct OverviewFixtureHeader {
    // The defaults describe one complete, passing file, and two headers left at them agree in
    // every merged value. A mismatch in a test therefore comes from a field that test changed, and
    // an age warning from the date it pinned.
    QString SystemSN = QStringLiteral("S1");
    QString SN = QStringLiteral("M1");
    QString User = QStringLiteral("A");
    QString Location = QStringLiteral("Lab 1");
    QString Temperature = QStringLiteral("23.0 \u00B0C");
    QString Humidity = QStringLiteral("45%");
    QString ConfLevel = QStringLiteral("95% (sigma 2)");
    // Whole seconds on purpose: the file keeps the time as text down to the second, so a value
    // with milliseconds would not compare equal after reading.
    core::TDateTime Time = core::EncodeDateTime(2024, 3, 4, 10, 20, 30, 0);
    bool CalibrationPass = true;
    // With a value the element is written and gives the type. After reset() it is missing and the
    // type has to come from the file name, as ReadsTheHeaderOfAResultFile checks.
    std::optional<QString> ProcedureType = QStringLiteral("Check");
    // Unset by default, which leaves out the whole PerformedBy node and not just its UserName.
    std::optional<QString> PerformedBy;
    // 0 means that the element is not written at all; a nonzero value is written as it is.
    int ISOVersion = 0;
    std::vector<OverviewFixtureDevice> Devices;
    // The helper takes data from a root "Velmora" with version "1.0". Changing either one gives a
    // file that is selected but holds no data.
    QString Root = QStringLiteral("Velmora");
    QString Version = QStringLiteral("1.0");
};

// Builds the whole document in memory and commits it as one text at the end.
// CalibrationOlderThanAMonthWarns writes the same name six times in one folder, so a later commit
// has to replace the earlier content.
void WriteOverviewFixture(const QString& AFileName, const OverviewFixtureHeader& AHeader)
{
    core::TXMLSetup xml;
    xml.CreateXmlDocument(AHeader.Root, 1);
    // Both switches are set before the first value goes in. Some values below equal the default
    // passed beside them, such as CalibrationPass true with the default true, or an empty Location
    // with an empty default.
    xml.SetWrite(true);
    xml.SetWriteDefault(true);
    core::TVzNode* header = xml.CreateNode(xml.StartNode(), QStringLiteral("Header"));
    xml.SetAttr(xml.StartNode(), QStringLiteral("Version"), AHeader.Version);
    core::TVzNode* general = xml.CreateNode(header, QStringLiteral("General"));
    // The time goes in as day.month.year text with "nn" for the minutes, so the default time
    // becomes "04.03.2024 10:20:30". The reader has to use the same order, or 4 March would turn
    // into 3 April.
    xml.WriteString(general, QStringLiteral("Time"),
                    core::FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), AHeader.Time, core::DMYFormatSettings()),
                    QString());
    // Certificate number and module name are both derived from the SN, "M1" giving "C-M1" and
    // "Module M1". A test that sets one SN can thus tell which file a value came from.
    xml.WriteString(general, QStringLiteral("CertificateNo"), QStringLiteral("C-") + AHeader.SN, QString());
    xml.WriteString(general, QStringLiteral("Temperature"), AHeader.Temperature, QString());
    xml.WriteString(general, QStringLiteral("Humidity"), AHeader.Humidity, QString());
    core::TVzNode* user = xml.CreateNode(header, QStringLiteral("User"));
    xml.WriteString(user, QStringLiteral("Location"), AHeader.Location, QString());
    xml.WriteString(user, QStringLiteral("CalibratedBy"), AHeader.User, QString());
    if (AHeader.PerformedBy) {
        core::TVzNode* performedBy = xml.CreateNode(user, QStringLiteral("PerformedBy"));
        xml.WriteString(performedBy, QStringLiteral("UserName"), *AHeader.PerformedBy, QString());
    }
    core::TVzNode* procedure = xml.CreateNode(header, QStringLiteral("Procedure"));
    xml.WriteString(procedure, QStringLiteral("ConfLevel"), AHeader.ConfLevel, QString());
    xml.WriteString(procedure, QStringLiteral("FoundLeft"), QStringLiteral("Found"), QString());
    if (AHeader.ProcedureType)
        xml.WriteString(procedure, QStringLiteral("ProcedureType"), *AHeader.ProcedureType, QString());
    if (AHeader.ISOVersion != 0)
        xml.WriteInteger(procedure, QStringLiteral("ISO17025CalibrationVersion"), AHeader.ISOVersion, 0);
    core::TVzNode* module = xml.CreateNode(header, QStringLiteral("Module"));
    xml.WriteString(module, QStringLiteral("Name"), QStringLiteral("Module ") + AHeader.SN, QString());
    xml.WriteString(module, QStringLiteral("SN"), AHeader.SN, QString());
    xml.WriteString(module, QStringLiteral("SystemSN"), AHeader.SystemSN, QString());
    xml.WriteBoolean(module, QStringLiteral("CalibrationPass"), AHeader.CalibrationPass, true);
    core::TVzNode* devices = xml.CreateNode(header, QStringLiteral("ExternalDevices"));
    for (const OverviewFixtureDevice& fixtureDevice : AHeader.Devices) {
        // A device writes itself through UpdateXML, so the nodes have the form the device class
        // produces. Every device needs a node of its own:
        // InstrumentUnionHoldsEachInstrumentOnceSorted puts two into one file and expects to find
        // both.
        instruments::TExtDevice device;
        device.InitDevice(fixtureDevice.Company, fixtureDevice.Name, QStringLiteral("Reference"), fixtureDevice.Serial,
                          0, QStringLiteral("/"), QString(), QString());
        device.UpdateXML(xml, xml.CreateNode(devices, QStringLiteral("Device"), true));
    }
    // The text is taken from the document after the last node was added; anything written to xml
    // later would not reach the file.
    procedure::TProcedureXMLFile file(AFileName);
    file.Commit(procedure::ProcedureXMLText(xml));
}

// GoogleTest creates a new fixture object for every test, so each one starts with default options,
// an empty folder and an empty selection. The registered options, the dialog hook and the custom
// serial numbers live outside the object, and TearDown has to reset them.
class OverviewReportHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registration holds the address of a member, so it must be taken back before this
        // object is destroyed.
        core::SetCalOptions(&FOptions);
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        // The hook set by CancelMergeAsksWhenTheSelectionIsUnfit refers to local variables of the
        // test body, which are gone by now. The custom serial numbers would otherwise rename
        // modules in later tests. TearDown also runs after a failed ASSERT in the test, so the
        // reset does not depend on the test's success.
        core::SetMessageDialogHook(nullptr);
        procedure::CustomSerialNumbers().Clear();
        core::SetCalOptions(nullptr);
    }

    QString Path(const QString& AName) const { return FDir.filePath(AName); }
    // Returns what AddDictElement returns: the new entry, or null when the selection refuses the
    // file because its name is already taken. The file is on disk in both cases. Tests use the
    // pointer without deleting it.
    TFileProp* Add(const QString& AName, const OverviewFixtureHeader& AHeader)
    {
        WriteOverviewFixture(Path(AName), AHeader);
        return FHelper.AddDictElement(Path(AName));
    }
    // For content the fixture writer cannot produce, such as cut-off XML, a PDF or a header
    // without a time. The file is closed before it is added, so that the buffered bytes are on
    // disk when the helper opens it.
    TFileProp* AddRaw(const QString& AName, const QByteArray& AContent)
    {
        QFile file(Path(AName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        file.close();
        return FHelper.AddDictElement(Path(AName));
    }
    // Walks the keys from 1 to the number of entries and so also checks that they have no holes.
    // With the keys 1, 3 and 4 the count is 3, and the result would be the first name, "<gap>" and
    // the name under key 3.
    std::vector<QString> FileNamesInKeyOrder() const
    {
        std::vector<QString> names;
        TFileProp* file = nullptr;
        for (int key = 1; key <= FHelper.DictElementsCount(); ++key)
            names.push_back(FHelper.GetElement(key, file) ? file->FileName() : QStringLiteral("<gap>"));
        return names;
    }

    // Members are destroyed in reverse order: the helper goes first, then the folder with its
    // files, then the options.
    core::TCalOptions FOptions;
    QTemporaryDir FDir;
    TOverviewReportHelper FHelper;
};

} // namespace

// Checks one file field by field. It also fixes the two values that do not come straight from the
// header: the serial number, which a custom number replaces, and the procedure type, which falls
// back to the file name.
TEST_F(OverviewReportHelperTest, ReadsTheHeaderOfAResultFile)
{
    OverviewFixtureHeader header;
    header.SN = QStringLiteral("12345");
    header.ProcedureType.reset();
    header.ISOVersion = 1;
    header.Devices = {{QStringLiteral("Maker"), QStringLiteral("Calibrator"), QStringLiteral("K1")}};
    // The option is switched on and the number registered before the file is added, so both are in
    // place when its header is read.
    FOptions.SetCustomSerialNumbersEnabled(true);
    procedure::TCustomSerialNumberProp custom;
    custom.SetCustomSerialNumber(QStringLiteral("CUST-1"));
    procedure::CustomSerialNumbers().AddOrSetValue(QStringLiteral("12345"), custom);

    TFileProp* file = Add(QStringLiteral("Report_Adjust_12345.xml"), header);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->HasData());
    // A new entry is not marked for merging. Tests that need marked files call SetMergeFile or
    // SetMergeAllFiles after adding.
    EXPECT_FALSE(file->MergeFile());
    // The path is absolute and ends with a slash, so a file name can be appended directly.
    EXPECT_EQ(file->FilePath(), QDir(FDir.path()).absolutePath() + QLatin1Char('/'));
    EXPECT_EQ(file->SerialNumber(), QStringLiteral("CUST-1"));
    EXPECT_EQ(file->ModuleName(), QStringLiteral("Module 12345"));
    EXPECT_EQ(file->CertificateNumber(), QStringLiteral("C-12345"));
    EXPECT_EQ(file->FoundLeftSatus(), QStringLiteral("Found"));
    EXPECT_EQ(file->ProcedureType(), QStringLiteral("Adjustment")); // from the name: no element
    EXPECT_TRUE(file->IsISO17025Calibration());
    EXPECT_EQ(file->HeaderData().CalDate(), header.Time);
    EXPECT_EQ(file->HeaderData().User(), QStringLiteral("A"));
    EXPECT_TRUE(file->HeaderData().CalPass());
    ASSERT_EQ(file->ExtDevices().size(), 1U);
    EXPECT_EQ(file->ExtDevices()[0]->Serial(), QStringLiteral("K1"));

    // The lookup goes by the serial number the entry shows. Once "CUST-1" has replaced "12345",
    // the module's own number finds nothing.
    TFileProp* found = nullptr;
    EXPECT_TRUE(FHelper.GetElementFromSN(QStringLiteral("CUST-1"), found));
    EXPECT_EQ(found, file);
    EXPECT_FALSE(FHelper.GetElementFromSN(QStringLiteral("12345"), found));

    header.ProcedureType.reset();
    // The same SN is used a second time and the file is still accepted, because the file name is
    // what has to be unique in the selection.
    TFileProp* check = Add(QStringLiteral("Report_Check_2.xml"), header);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->ProcedureType(), QStringLiteral("Check"));
}

// Unsuitable files do not raise and are not refused. Each gets an entry with HasData() false, and
// the merge passes over it later, so callers have to test HasData() and not just the pointer.
TEST_F(OverviewReportHelperTest, FilesThatAreNoResultFilesStayWithoutData)
{
    OverviewFixtureHeader otherRoot;
    otherRoot.Root = QStringLiteral("VelmoraSpecs");
    OverviewFixtureHeader newerVersion;
    newerVersion.Version = QStringLiteral("1.1");
    OverviewFixtureHeader badTime;
    // The adding step is stored as a function and runs inside the loop, where SCOPED_TRACE can
    // name the case that failed. The cases need this because they add files in three different
    // ways.
    struct Case {
        const char* Name;
        std::function<TFileProp*()> Add;
    } cases[] = {
        {"other root", [&] { return Add(QStringLiteral("a.xml"), otherRoot); }},
        {"version 1.1", [&] { return Add(QStringLiteral("b.xml"), newerVersion); }},
        {"not XML", [&] { return AddRaw(QStringLiteral("c.xml"), "<Velmora Version=\"1.0\"><Header>"); }},
        {"time no date",
         [&] {
             // This XML is complete and has the right root and version; the text "soon", which is
             // no date, is what sets it apart from a readable file.
             return AddRaw(QStringLiteral("d.XML"), "<Velmora Version=\"1.0\"><Header><General><Time>soon</Time>"
                                                    "</General></Header></Velmora>");
         }},
        {"overview PDF", [&] { return AddRaw(QStringLiteral("Overview.pdf"), "%PDF-1.4"); }},
        {"missing file", [&] { return FHelper.AddDictElement(Path(QStringLiteral("gone.xml"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileProp* file = c.Add();
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(file->HasData());
    }
    // All six cases are counted as entries, the missing file included. Marking them below still
    // leaves nothing to merge, since a mark counts only together with data.
    EXPECT_EQ(FHelper.DictElementsCount(), 6);
    FHelper.SetMergeAllFiles();
    EXPECT_FALSE(FHelper.HasXmlFilesToMerge());
}

// Three files that differ in user, system serial, temperature and date but agree in location. The
// merged header is read first, then the warnings drawn from it.
TEST_F(OverviewReportHelperTest, MergesTextsRangesAndDates)
{
    struct FileCase {
        QString User;
        QString SystemSN;
        QString Temperature;
        QString Humidity;
        // Days before the common base date. The newest file stands in the middle of the table, so
        // the range cannot come out right by taking the first and last file.
        int DaysBack;
    };
    const FileCase files[] = {
        {QStringLiteral("A"), QStringLiteral("S1"), QStringLiteral("23.0 \u00B0C"), QStringLiteral("45.9%"), 2},
        {QStringLiteral("B"), QStringLiteral("S2"), QStringLiteral("23,5 \u00B0C"), QStringLiteral("45 %"), 0},
        {QStringLiteral("A"), QStringLiteral("S3"), QStringLiteral("23.0\u00B0C"), QStringLiteral("45%"), 1},
    };
    const core::TDateTime base = core::EncodeDateTime(2024, 3, 10, 9, 0, 0, 0);
    // Three days after the newest file, five after the oldest. That is well below a month, which
    // keeps the age warning out of the expected list.
    core::TScopedNowSource now([&] { return base + 3; });
    int index = 0;
    for (const FileCase& f : files) {
        OverviewFixtureHeader header;
        header.User = f.User;
        header.SystemSN = f.SystemSN;
        header.Temperature = f.Temperature;
        header.Humidity = f.Humidity;
        header.Time = base - f.DaysBack;
        ASSERT_NE(Add(QStringLiteral("Report_%1.xml").arg(++index), header), nullptr);
    }

    const TOverviewReportHeader& merged = FHelper.OverviewReportHeader();
    // The third file repeats "A", which is already in the text and is not added again.
    EXPECT_EQ(merged.User(), QStringLiteral("A, B"));
    EXPECT_TRUE(merged.MultipleUsers());
    // The third serial, S3, does not appear: this text stays at two values. The user text, in
    // contrast, goes on growing with further users, as AnAdditionMergesAsTheWholeSelectionWould
    // shows.
    EXPECT_EQ(merged.SystemSN(), QStringLiteral("S1, S2"));
    EXPECT_TRUE(merged.MultipleSystemSN());
    EXPECT_EQ(merged.Location(), QStringLiteral("Lab 1"));
    EXPECT_FALSE(merged.MultipleLocations());
    EXPECT_DOUBLE_EQ(merged.MinTemp(), 23.0);
    // The maximum comes from "23,5", so a decimal comma is read like a point. The third file has
    // no space before the unit and must still give 23.0. In the merged text a zero fraction is
    // dropped, hence "23 - 23.5".
    EXPECT_DOUBLE_EQ(merged.MaxTemp(), 23.5);
    EXPECT_TRUE(merged.MultipleTemps());
    EXPECT_EQ(merged.TempString(), QStringLiteral("23 - 23.5 \u00B0C"));
    // "45.9%" counts as 45 because the fraction is cut off. Rounding would give 46, and with it a
    // range and a humidity warning.
    EXPECT_EQ(merged.MinHumidity(), 45);
    EXPECT_EQ(merged.MaxHumidity(), 45);
    EXPECT_FALSE(merged.MultipleHumidity());
    EXPECT_EQ(merged.HumidityString(), QStringLiteral("45 %"));
    EXPECT_TRUE(merged.MultipleCalDates());
    // The ends are base - 2 and base, 8 and 10 March. The file of 9 March lies between them and
    // leaves no trace in the text.
    EXPECT_EQ(merged.CalDateString(), QStringLiteral("08.03.2024 - 10.03.2024"));
    EXPECT_TRUE(merged.CalPass());

    // Differing system serials set MultipleSystemSN() but add no warning, so three entries are
    // expected although four values differ.
    const std::vector<TWarningType> expected{wtUsersMismatch, wtTemperatureMismatch, wtCalDatesMismatch};
    EXPECT_EQ(FHelper.WarningsList(), expected);

    // The warnings for an overview count only the files marked for merging.
    EXPECT_EQ(FHelper.GetWarnings(), QString());
    // With the files marked, the three warnings come back as text in the order of the list, each
    // line starting with "- " and ending with a carriage return and line feed.
    FHelper.SetMergeAllFiles();
    EXPECT_EQ(FHelper.GetWarnings(), QStringLiteral("- calibration was performed by a different user.\r\n"
                                                    "- has a different temperature.\r\n"
                                                    "- has different calibration date.\r\n"));
}

// Feeds the setters of a header directly, without files, to fix the rules for joining texts and
// for reading temperature and humidity.
TEST_F(OverviewReportHelperTest, TextMergeRules)
{
    struct Case {
        // Values go in from left to right. In "contained" the header already holds "AB" when "A"
        // arrives; "A" is found inside that text, so nothing is added and the value does not count
        // as a second one. Upper and lower case differ, so "a" and "A" are both kept.
        const char* Name;
        std::vector<QString> Values;
        QString Merged;
        bool Multiple;
    } cases[] = {
        {"repeat", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}, QStringLiteral("A, B"), true},
        {"contained", {QStringLiteral("AB"), QStringLiteral("A")}, QStringLiteral("AB"), false},
        {"case kept", {QStringLiteral("a"), QStringLiteral("A")}, QStringLiteral("a, A"), true},
        {"empty first", {QString(), QStringLiteral("A")}, QStringLiteral("A"), false},
        {"empty later", {QStringLiteral("A"), QString(), QStringLiteral("A")}, QStringLiteral("A"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOverviewReportHeader header;
        for (const QString& value : c.Values) {
            // Location and confidence level get the same values because both follow the same rule;
            // a change to one setter alone fails here.
            header.SetLocation(value);
            header.SetConfidenceLevel(value);
        }
        EXPECT_EQ(header.Location(), c.Merged);
        EXPECT_EQ(header.MultipleLocations(), c.Multiple);
        EXPECT_EQ(header.ConfidenceLevel(), c.Merged);
        EXPECT_EQ(header.MultipleConfLevels(), c.Multiple);
    }

    TOverviewReportHeader header;
    // An empty text is skipped and leaves the header without a temperature or humidity, which
    // shows as an empty string and not as 0. A text that holds no number raises instead.
    header.SetTemperature(QString());
    header.SetHumidity(QString());
    EXPECT_EQ(header.TempString(), QString());
    EXPECT_EQ(header.HumidityString(), QString());
    EXPECT_THROW(header.SetTemperature(QStringLiteral("warm")), core::EConvertError);
    EXPECT_THROW(header.SetHumidity(QStringLiteral("n/a %")), core::EConvertError);
}

// A file that was not read as a result file (the overview PDF added to its own selection, a damaged
// file) used to enter the merge with empty texts, a date of 0 and a failed verdict.
TEST_F(OverviewReportHelperTest, AFileWithoutDataChangesNothing)
{
    const core::TDateTime calDate = core::EncodeDateTime(2024, 3, 10, 9, 0, 0, 0);
    // One day after the calibration, so the expected number of warnings can be 0.
    core::TScopedNowSource now([&] { return calDate + 1; });
    OverviewFixtureHeader first;
    first.Time = calDate;
    OverviewFixtureHeader second = first;
    // A different SN makes the second file another module. SN is not one of the merged texts, so
    // it causes no mismatch.
    second.SN = QStringLiteral("M2");
    second.Location.clear(); // an empty value is ignored as well
    ASSERT_NE(Add(QStringLiteral("Report_1.xml"), first), nullptr);
    ASSERT_NE(Add(QStringLiteral("Report_2.xml"), second), nullptr);
    FHelper.SetMergeAllFiles();

    // Rebuilds the header, over the marked files when AOnlyMerge is true and over the whole
    // selection otherwise, and flattens it into twelve strings. One comparison then covers texts,
    // flags, verdict and number of warnings. The flags come out as "0" or "1".
    const auto snapshot = [this](bool AOnlyMerge) {
        FHelper.UpdateOverviewReportHeader(AOnlyMerge);
        const TOverviewReportHeader& h = FHelper.OverviewReportHeader();
        return QStringList{h.SystemSN(),       h.User(),          h.Location(),
                           h.ConfidenceLevel(), h.CalDateString(), h.TempString(),
                           h.HumidityString(),  QString::number(h.MultipleSystemSN()),
                           QString::number(h.MultipleUsers()), QString::number(h.MultipleLocations()),
                           QString::number(h.CalPass()), QString::number(FHelper.WarningsList().size())};
    };
    // Same order as in the snapshot. The last five are the three Multiple flags, the verdict "1"
    // for passed, and the number of warnings.
    const QStringList expected{QStringLiteral("S1"), QStringLiteral("A"), QStringLiteral("Lab 1"),
                               QStringLiteral("95% (sigma 2)"), QStringLiteral("10.03.2024"),
                               QStringLiteral("23 \u00B0C"), QStringLiteral("45 %"), QStringLiteral("0"),
                               QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")};
    // The starting state has to be right first; otherwise the equal snapshots further down would
    // prove nothing.
    ASSERT_EQ(snapshot(false), expected);

    AddRaw(QStringLiteral("Overview-S1.pdf"), "%PDF-1.4");
    AddRaw(QStringLiteral("Report_broken.xml"), "<Velmora");
    // New entries start unmarked, so the marking is repeated. Without it the snapshot over the
    // marked files would never meet the two files without data.
    FHelper.SetMergeAllFiles();
    EXPECT_EQ(snapshot(false), expected);
    EXPECT_EQ(snapshot(true), expected);
    // The verdict also leaves out files without data, although their own result was never read as
    // passed.
    EXPECT_TRUE(FHelper.AllReportsCalPass(false));
    EXPECT_EQ(FHelper.GetWarnings(), QString());
}

// The limit is one calendar month and not a fixed number of days. The three cases at the end of
// March show where the two would differ.
TEST_F(OverviewReportHelperTest, CalibrationOlderThanAMonthWarns)
{
    const QDate midMonth(2024, 3, 15);
    const QDate endOfMonth(2024, 3, 31);
    // For 15 March the limit is 15 February: that day does not warn, 14 February does. For 31
    // March, 29 February plus one month is 29 March, already past, so it warns; 1 March plus one
    // month is 1 April and does not.
    struct Case {
        const char* Name;
        QDate Today;
        QDate CalDate;
        bool Warns;
    } cases[] = {
        {"one month and one day", midMonth, midMonth.addMonths(-1).addDays(-1), true},
        {"one month", midMonth, midMonth.addMonths(-1), false},
        {"yesterday", midMonth, midMonth.addDays(-1), false},
        // 31 January plus one month is the last day of February, which lies before 31 March.
        {"end of January", endOfMonth, QDate(2024, 1, 31), true},
        {"end of February", endOfMonth, QDate(2024, 2, 29), true},
        {"first of March", endOfMonth, QDate(2024, 3, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Today is set to noon and the calibration to 8 o'clock. In the case "one month" the file
        // is therefore a month and four hours old and still must not warn: days are compared, not
        // times. The source lives for one pass of the loop, so each case has its own date.
        core::TScopedNowSource now([&] { return core::EncodeDateTime(c.Today.year(), c.Today.month(), c.Today.day(), 12, 0, 0, 0); });
        // Every case uses the name Report.xml. Without clearing, the second Add would return null
        // because the name is taken.
        FHelper.ClearDict();
        OverviewFixtureHeader header;
        header.Time = core::EncodeDateTime(c.CalDate.year(), c.CalDate.month(), c.CalDate.day(), 8, 0, 0, 0);
        ASSERT_NE(Add(QStringLiteral("Report.xml"), header), nullptr);
        const std::vector<TWarningType>& warnings = FHelper.WarningsList();
        // Looks for the age warning alone, since that is what the case decides.
        EXPECT_EQ(std::find(warnings.cbegin(), warnings.cend(), wtCalDateInterval) != warnings.cend(), c.Warns);
    }
}

// Three files that together raise nine warnings, which must appear in the order of the expected
// list whatever order the files cause them in.
TEST_F(OverviewReportHelperTest, WarningsComeInTheirFixedOrder)
{
    // An empty selection counts as passed and has no warnings, so callers have to check separately
    // whether there is anything to merge.
    EXPECT_TRUE(FHelper.AllReportsCalPass(false));
    FHelper.UpdateOverviewReportHeader(false);
    EXPECT_TRUE(FHelper.WarningsList().empty());

    // Three months after the files, so the age warning belongs to the expected ones.
    core::TScopedNowSource now([&] { return core::EncodeDateTime(2024, 6, 1, 12, 0, 0, 0); });
    OverviewFixtureHeader first;
    first.Time = core::EncodeDateTime(2024, 3, 1, 12, 0, 0, 0);
    first.PerformedBy = QStringLiteral("P1");
    // This file leaves PerformedBy unset. The mismatch in that field comes from the first and
    // third file, P1 against P2, because an absent name does not count as another user.
    OverviewFixtureHeader second;
    second.Time = core::EncodeDateTime(2024, 3, 2, 12, 0, 0, 0);
    second.CalibrationPass = false;
    second.User = QStringLiteral("B");
    second.Location = QStringLiteral("Lab 2");
    second.ConfLevel = QStringLiteral("99%");
    second.Temperature = QStringLiteral("25.0 \u00B0C");
    second.Humidity = QStringLiteral("30%");
    // A copy of the first file that differs in PerformedBy alone, so it adds just the last
    // warning.
    OverviewFixtureHeader third = first;
    third.PerformedBy = QStringLiteral("P2");
    Add(QStringLiteral("R1.xml"), first);
    Add(QStringLiteral("R2.xml"), second);
    Add(QStringLiteral("R3.xml"), third);
    const std::vector<TWarningType> expected{wtCalStatus,         wtUsersMismatch,       wtLocationsMismatch,
                                             wtConfLevelMismatch, wtTemperatureMismatch, wtHumidityMismatch,
                                             wtCalDatesMismatch,  wtCalDateInterval,     wtPerformedByUsersMismatch};
    EXPECT_EQ(FHelper.WarningsList(), expected);
    EXPECT_FALSE(FHelper.AllReportsCalPass(false));
    // No fixture file holds an approval, so this warning is missing from the list above and its
    // text is checked directly. The text functions are static and need no selection. A value
    // without a text gives an empty string.
    EXPECT_EQ(TOverviewReportHelper::GetWarningShortText(wtApprovedByUsersMismatch),
              QStringLiteral("approved by users mismatch"));
    EXPECT_EQ(TOverviewReportHelper::GetWarningText(static_cast<TWarningType>(10)), QString());
}

// Entries have consecutive keys from 1, and the key decides the order of the merge. The test
// follows them through adding, removing and switching.
TEST_F(OverviewReportHelperTest, SelectionKeysFollowAddRemoveAndSwitch)
{
    OverviewFixtureHeader header;
    for (const char* name : {"R1.xml", "R2.xml", "R3.xml", "R4.xml"})
        ASSERT_NE(Add(QLatin1String(name), header), nullptr);
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("other")));
    // The folder does not count: R2.xml is already selected, so a file of that name from another
    // folder is refused. The comparison respects case, which is why r2.xml is accepted as the
    // fifth entry.
    EXPECT_EQ(Add(QStringLiteral("other/R2.xml"), header), nullptr);
    EXPECT_NE(Add(QStringLiteral("other/r2.xml"), header), nullptr);
    // Key 5 is the last one, so its removal leaves no hole and needs no renumbering.
    FHelper.RemoveDictElement(5);

    // Removing from the middle takes two steps. UpdateDictKeys gets the removed key and closes the
    // hole, so R3 moves from 3 to 2 and R4 from 4 to 3. Without it FileNamesInKeyOrder would have
    // no basis for its count.
    FHelper.RemoveDictElement(2);
    FHelper.UpdateDictKeys(2);
    EXPECT_EQ(FileNamesInKeyOrder(), (std::vector<QString>{QStringLiteral("R1.xml"), QStringLiteral("R3.xml"),
                                                           QStringLiteral("R4.xml")}));
    FHelper.SwitchDictElements(1, 3);
    EXPECT_EQ(FileNamesInKeyOrder(), (std::vector<QString>{QStringLiteral("R4.xml"), QStringLiteral("R3.xml"),
                                                           QStringLiteral("R1.xml")}));
    // The highest key equals the number of entries, which holds as long as there are no holes.
    EXPECT_EQ(FHelper.Files().GetMaxKey(), 3);
    TFileProp* file = nullptr;
    EXPECT_FALSE(FHelper.GetElement(4, file));
    // A failed lookup leaves the pointer null, so the result can be tested either way.
    EXPECT_EQ(file, nullptr);
    // A new entry goes behind the last key, here 4, and so stands at the end of the order.
    EXPECT_NE(Add(QStringLiteral("R5.xml"), header), nullptr);
    EXPECT_EQ(FileNamesInKeyOrder().back(), QStringLiteral("R5.xml"));
    FHelper.ClearDict();
    EXPECT_EQ(FHelper.DictElementsCount(), 0);
    // An empty selection reports -1 as its highest key, not 0.
    EXPECT_EQ(FHelper.Files().GetMaxKey(), -1);
}

// An addition merges the new file into the header of the files before it; after a removal, a
// switch or a merge of the marked files only, the header must still be that of the whole selection
// in key order, its age warning judged today and its date without files that of now.
TEST_F(OverviewReportHelperTest, AnAdditionMergesAsTheWholeSelectionWould)
{
    core::TDateTime today = core::EncodeDateTime(2024, 3, 10, 9, 0, 0, 0);
    // The source refers to the variable, so adding to it later moves the current date for the
    // helper without a new source.
    core::TScopedNowSource now([&] { return today; });
    const QByteArray undated = "<Velmora Version=\"1.0\"><Header><Module><CalibrationPass>True</CalibrationPass>"
                               "</Module></Header></Velmora>";
    ASSERT_NE(AddRaw(QStringLiteral("U1.xml"), undated), nullptr);
    // Two days on, the second undated file is added. The expected text is the new day alone;
    // keeping the date of the first addition would give 10.03.2024 or a range from it.
    today += 2;
    ASSERT_NE(AddRaw(QStringLiteral("U2.xml"), undated), nullptr);
    EXPECT_EQ(FHelper.OverviewReportHeader().CalDateString(), QStringLiteral("12.03.2024"));
    FHelper.ClearDict();

    OverviewFixtureHeader header;
    header.Time = today;
    // The users A, B and C get the keys 1 to 3, so the merged user text shows the key order.
    for (const char* user : {"A", "B", "C"}) {
        header.User = QLatin1String(user);
        ASSERT_NE(Add(QStringLiteral("R%1.xml").arg(QLatin1String(user)), header), nullptr);
    }
    // After the switch the order is C, B, A. Joining D to the header built earlier would give "A,
    // B, C, D", so the expected text shows that the header was built anew.
    FHelper.SwitchDictElements(1, 3);
    header.User = QStringLiteral("D");
    ASSERT_NE(Add(QStringLiteral("RD.xml"), header), nullptr);
    EXPECT_EQ(FHelper.OverviewReportHeader().User(), QStringLiteral("C, B, A, D"));

    // Takes out B, which leaves C, A, D. When a file of user B is added again it comes last, so
    // its place shows that the old entry no longer counts.
    FHelper.RemoveDictElement(2);
    FHelper.UpdateDictKeys(2);
    header.User = QStringLiteral("B"); // its file was removed: the name is free again
    ASSERT_NE(Add(QStringLiteral("RB.xml"), header), nullptr);
    EXPECT_EQ(FHelper.OverviewReportHeader().User(), QStringLiteral("C, A, D, B"));

    // This call merges the marked files, of which there are none. The addition that follows must
    // not continue from that empty result, so the users of the whole selection are expected
    // afterwards.
    EXPECT_EQ(FHelper.GetWarnings(), QString()); // none is marked for merging
    header.User = QStringLiteral("E");
    header.CalibrationPass = false;
    ASSERT_NE(Add(QStringLiteral("RE.xml"), header), nullptr);
    EXPECT_EQ(FHelper.OverviewReportHeader().User(), QStringLiteral("C, A, D, B, E"));
    EXPECT_FALSE(FHelper.OverviewReportHeader().CalPass());

    // Two months on, the next addition finds every file too old.
    today += 61;
    header.CalibrationPass = true;
    header.Time = today;
    ASSERT_NE(Add(QStringLiteral("RF.xml"), header), nullptr);
    const std::vector<TWarningType> expected{wtCalStatus, wtUsersMismatch, wtCalDatesMismatch, wtCalDateInterval};
    EXPECT_EQ(FHelper.WarningsList(), expected);
    EXPECT_EQ(FHelper.DictElementsCount(), 6);
}

// The union is built from the devices of the selected files. A device is a duplicate if it matches
// in company, name and serial; the same name and serial from another company stays a separate
// instrument.
TEST_F(OverviewReportHelperTest, InstrumentUnionHoldsEachInstrumentOnceSorted)
{
    OverviewFixtureHeader first;
    first.Devices = {{QStringLiteral("Maker"), QStringLiteral("Meter"), QStringLiteral("K2")},
                     {QStringLiteral("Maker"), QStringLiteral("Calibrator"), QStringLiteral("K1")}};
    OverviewFixtureHeader second;
    second.Devices = {{QStringLiteral("Maker"), QStringLiteral("Calibrator"), QStringLiteral("K1")},
                      {QStringLiteral("Other"), QStringLiteral("Calibrator"), QStringLiteral("K1")}};
    Add(QStringLiteral("R1.xml"), first);
    Add(QStringLiteral("R2.xml"), second);
    const TExtDeviceList& devices = FHelper.ExtDevicesUnion();
    ASSERT_EQ(devices.size(), 3U);
    // R1 lists the Meter first, yet both Calibrators stand before it, Maker ahead of Other. The
    // order therefore comes from sorting and not from the files.
    EXPECT_EQ(devices[0]->Company() + devices[0]->Serial(), QStringLiteral("MakerK1"));
    EXPECT_EQ(devices[1]->Company() + devices[1]->Serial(), QStringLiteral("OtherK1"));
    EXPECT_EQ(devices[2]->Company() + devices[2]->Serial(), QStringLiteral("MakerK2"));
    EXPECT_EQ(FHelper.ExtDevicesUnion().size(), 3U); // rebuilt, not grown
}

// CancelMerge returns true when the merge should not go on. It covers no marked file, one file,
// and two files with a mismatch under both answers.
TEST_F(OverviewReportHelperTest, CancelMergeAsksWhenTheSelectionIsUnfit)
{
    // One day after the default calibration time, so the different user is the one thing to warn
    // about.
    core::TScopedNowSource now([] { return core::EncodeDateTime(2024, 3, 5, 12, 0, 0, 0); });
    std::vector<QString> messages;
    core::TModalResult answer = core::mrIgnore;
    // Takes the place of the dialog: it records the text and returns the current answer. The
    // answer is captured by reference, so the test can change it between two calls.
    core::SetMessageDialogHook([&](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                   core::TModalResult, core::TSoundFile) {
        messages.push_back(AMessage);
        return answer;
    });
    OverviewFixtureHeader first;
    OverviewFixtureHeader second;
    second.User = QStringLiteral("B");
    Add(QStringLiteral("R1.xml"), first);
    Add(QStringLiteral("R2.xml"), second);

    // With nothing marked the merge is cancelled although the answer is mrIgnore; here the message
    // informs and the answer decides nothing.
    EXPECT_TRUE(FHelper.CancelMerge());
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], QStringLiteral("No files selected for merging."));

    TFileProp* file = nullptr;
    ASSERT_TRUE(FHelper.GetElement(1, file));
    file->SetMergeFile(true);
    messages.clear();
    EXPECT_FALSE(FHelper.CancelMerge()); // one file: nothing to warn about
    EXPECT_TRUE(messages.empty());

    // With both files marked the users differ and each call asks once. mrIgnore lets the merge go
    // on, mrAbort cancels it, and the two calls give the two recorded messages.
    FHelper.SetMergeAllFiles();
    EXPECT_FALSE(FHelper.CancelMerge());
    answer = core::mrAbort;
    EXPECT_TRUE(FHelper.CancelMerge());
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[1], QStringLiteral("At least one unit\r\n- calibration was performed by a different user.\r\n"));
}

// The search has two stages: first the entry of the folder that was modified last, then the newest
// fitting result file inside it. The file times are set by hand so that the order does not depend
// on how fast the test runs.
TEST_F(OverviewReportHelperTest, NewestResultFileOfTheNewestEntry)
{
    const std::time_t base = 1714564800; // 1 May 2024 12:00 UTC
    // Sets the modification time to the given minutes after the base. The path is absolute, so
    // AT_FDCWD has no influence. A failed ASSERT in a lambda leaves the lambda and not the test.
    const auto stamp = [&](const QString& AName, int AMinutes) {
        const timespec times[2] = {{base, 0}, {base + 60 * AMinutes, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(AName)).constData(), times, 0), 0);
    };
    // The time is set after closing, since writing would change it again.
    const auto touch = [&](const QString& AName, int AMinutes) {
        QFile file(Path(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        stamp(AName, AMinutes);
    };
    QDir dir(FDir.path());
    const QString device = QStringLiteral("device");
    ASSERT_TRUE(dir.mkpath(device + QStringLiteral("/old")));
    ASSERT_TRUE(dir.mkpath(device + QStringLiteral("/new")));
    // The newest result file overall, at 50 minutes, lies in the older folder and must not be
    // found: the folder is chosen by its own time.
    touch(device + QStringLiteral("/old/Report_z.xml"), 50);
    touch(device + QStringLiteral("/new/Report_a.xml"), 10);
    touch(device + QStringLiteral("/new/ReportISO17025_b.xml"), 20);
    touch(device + QStringLiteral("/new/Report_c.xml"), 15);
    // This file and the PDF are newer than the result files beside them. They are passed over, one
    // for its name and the other for its extension.
    touch(device + QStringLiteral("/new/Notes.xml"), 30);
    touch(device + QStringLiteral("/new/Report_d.pdf"), 40);
    const auto stampFolder = [&](const QString& AName, int AMinutes) { stamp(device + QLatin1Char('/') + AName, AMinutes); };
    // The folders are stamped after their files, because creating a file in a folder changes the
    // folder's modification time.
    stampFolder(QStringLiteral("old"), 60);
    stampFolder(QStringLiteral("new"), 70);

    // The folder is passed with a closing slash, and the answer is a name relative to it, such as
    // "new/Report_c.xml".
    const QString folder = Path(device) + QLatin1Char('/');
    EXPECT_EQ(FHelper.GetLastModifiedFileName(folder), QStringLiteral("new/ReportISO17025_b.xml"));
    // The ISO file is the answer in both modes: first as the newest of all result files, now
    // because its name has the ISO form.
    FOptions.SetISO17025CalibrationEnabled(true);
    EXPECT_EQ(FHelper.GetLastModifiedFileName(folder), QStringLiteral("new/ReportISO17025_b.xml"));
    FOptions.SetISO17025CalibrationEnabled(false);
    QFile::remove(Path(device + QStringLiteral("/new/ReportISO17025_b.xml")));
    // Deleting a file also changes the folder's time, to the real current one. Stamping it again
    // keeps it below the 90 minutes given to the loose file later.
    stampFolder(QStringLiteral("new"), 70);
    EXPECT_EQ(FHelper.GetLastModifiedFileName(folder), QStringLiteral("new/Report_c.xml"));
    // Just plain result files are left, and with ISO calibration on they do not count, not even as
    // a fallback.
    FOptions.SetISO17025CalibrationEnabled(true);
    EXPECT_EQ(FHelper.GetLastModifiedFileName(folder), QString());

    touch(device + QStringLiteral("/loose.xml"), 90); // the newest entry is a file: nothing inside
    EXPECT_EQ(FHelper.GetLastModifiedFileName(folder), QString());
    EXPECT_EQ(FHelper.GetLastModifiedFileName(Path(QStringLiteral("none/"))), QString());
}

} // namespace velmora::reports::overviewtests
