// The program options: defaults of a fresh start, the stored layout and order, clamps and
// corrections, internal mode, the hashed settings password, automation mode, the ERP check, the
// environment server over real loopback TCP, and the texts built from the options.
#include "core/options/CalOptionsUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/options/ERPLink.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/options/VersionUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <thread>
#include <tuple>

using namespace velmora::core;

namespace {

// Reading and writing look up the element by this one name, so both helpers meet in the same node.
const QString KCalOptions = QStringLiteral("CalOptions");

// Reads the options from the "CalOptions" element of AXml (missing: every value its default).
void ReadOptions(TCalOptions& AOptions, const QString& AXml)
{
    TXMLSetup setup;
    // A failed parse leaves only this helper. The test goes on with the options as they were
    // before the read.
    ASSERT_TRUE(setup.LoadFromString(AXml, false));
    setup.SetWrite(false);
    AOptions.UpdateXML(setup, setup.UpdateNode(setup.StartNode(), KCalOptions));
}

// Writes the options into the document AXml and returns its "CalOptions" element as flat text.
QString WriteOptions(TCalOptions& AOptions, const QString& AXml = QStringLiteral("<Velmora></Velmora>"))
{
    TXMLSetup setup;
    EXPECT_TRUE(setup.LoadFromString(AXml, false));
    // Write mode is set before the node is looked up, since the document may have no CalOptions
    // element yet and it has to be created on the way.
    setup.SetWrite(true);
    PVzNode node = setup.UpdateNode(setup.StartNode(), KCalOptions);
    AOptions.UpdateXML(setup, node);
    QString text;
    // Passing the node limits the text to the CalOptions element. A test that wants to read the
    // result again has to put a Velmora root around it and take out the pipes.
    setup.SaveToString(text, false, node);
    return Flat(text);
}

// The options read from an empty document, bound to a fixed computer.
struct TFreshOptions {
    // Internal mode depends on the computer name, so the name is fixed before the read; the
    // results then do not vary with the machine that runs the tests. Reading at once also replaces
    // the constructor's values by the stored defaults, which differ in places such as the
    // tolerance mode.
    TCalOptions Options;
    explicit TFreshOptions(const QString& AComputer = QStringLiteral("BENCH-07"))
    {
        Options.SetComputerName(AComputer);
        ReadOptions(Options, QStringLiteral("<Velmora></Velmora>"));
    }
};

// The data folder a fresh installation in /opt/velmora uses: the drive folder of the original
// system on Windows, "Database" beside the program elsewhere.
#ifdef Q_OS_WIN
const QString KFreshDatabase = QStringLiteral("C:\\Velmora");
// On Windows the constructor's path has forward slashes while the default taken on reading has
// backslashes, so the two need separate constants.
const QString KFreshConstructorDatabase = QStringLiteral("C:/Velmora");
// Joins the data folder and the report folders in the expected defaults; it has to match the
// slashes in KFreshDatabase.
const QString KFreshSeparator = QStringLiteral("\\");
#else
const QString KFreshDatabase = QStringLiteral("/opt/velmora/Database");
// Here both ways of getting the default give the same text.
const QString KFreshConstructorDatabase = KFreshDatabase;
const QString KFreshSeparator = QStringLiteral("/");
#endif

// Puts the given elements inside CalOptions. An empty argument gives an element that is present
// but has no content, which is a different case from a document without it.
QString Doc(const QString& ACalOptionsContent)
{
    return QStringLiteral("<Velmora><CalOptions>") + ACalOptionsContent + QStringLiteral("</CalOptions></Velmora>");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Defaults and the stored layout

TEST(TCalOptions, DocumentWithoutOptionsGivesTheDefaultsTable)
{
    // The default data folder is derived from the program folder, so the folder has to be replaced
    // before the options are built and read, and stay replaced while they are checked.
    TScopedProgramFolder installation(QStringLiteral("/opt/velmora"));
    // A missing CalOptions element and an empty one must lead to the same defaults.
    for (const QString& xml : {QStringLiteral("<Velmora></Velmora>"), Doc(QString())}) {
        SCOPED_TRACE(xml.toStdString());
        TCalOptions o;
        o.SetComputerName(QStringLiteral("BENCH-07"));
        ReadOptions(o, xml);
        // QVariant lets texts, numbers and flags share one table. Enumerations and some numbers
        // are converted to int or double first, so that both sides hold the same type when they
        // are compared. Add a row here when an option gets a new default.
        const struct {
            const char* Name;
            QVariant Value;
            QVariant Expected;
        } rows[] = {
            {"FoundLeftEnabled", o.FoundLeftEnabled(), false},
            {"SoundEnabled", o.SoundEnabled(), false},
            {"CustomSerialNumbersEnabled", o.CustomSerialNumbersEnabled(), false},
            {"Location", o.Location(), QStringLiteral("Not defined")},
            {"InternalModeEnabled", o.InternalModeEnabled(), false},
            {"InternalModeKey", o.InternalModeKey(), QStringLiteral("Not defined")},
            {"ProtectedSettingsEnabled", o.ProtectedSettingsEnabled(), false},
            {"ProtectedSettingsPassword", o.ProtectedSettingsPasswordStored(), QString()},
            {"ProgramCaption", o.ProgramCaption(), QString()},
            {"CalibrationMode", int(o.CalibrationMode()), int(cmStandard)},
            {"ISO17025CalibrationEnabled", o.ISO17025CalibrationEnabled(), false},
            {"ISO17025SpecificationsEnabled", o.ISO17025SpecificationsEnabled(), false},
            {"UserSignatureType", int(o.UserSignatureType()), int(ustNever)},
            {"FrequencyTestsEnabled", o.FrequencyTestsEnabled(), true},
            {"GeneratePDFReportsEnabled", o.GeneratePDFReportsEnabled(), false},
            {"GenerateExcelReportsEnabled", o.GenerateExcelReportsEnabled(), false},
            {"DatabasePath", o.DatabasePath(), KFreshDatabase},
            {"OverviewXMLReportEnabled", o.OverviewXMLReportEnabled(), false},
            {"OverviewXMLReportRun", o.OverviewXMLReportRun(), QString()},
            {"OverviewPDFReportEnabled", o.OverviewPDFReportEnabled(), false},
            {"UseFailSuffixForPDFReports", o.UseFailSuffixForPDFReports(), false},
            {"CalibrationDateFormat", o.CalibrationDateFormat(), QStringLiteral("%dd.%mm.%yyyy <%hh:%nn:%ss>")},
            {"DateTimePickerFormat", o.DateTimePickerFormat(), QStringLiteral("dd.MM.yyyy")},
            {"OnlineMode", o.OnlineMode(), false},
            {"OverviewPDFReportFormat", o.OverviewPDFReportFormat(), QStringLiteral("%systemSN-%yy%mm%dd-%counter")},
            {"OverviewPDFReportFilePrefix", o.OverviewPDFReportFilePrefix(), QString()},
            {"OverviewPDFReportFolder", o.OverviewPDFReportFolder(), KFreshDatabase + KFreshSeparator + "OverviewReports"},
            {"OverviewArchiveReportFolder", o.OverviewArchiveReportFolder(), KFreshDatabase + KFreshSeparator + "ReportsArchive"},
            {"Temperature", o.Temperature(), 23.0},
            {"TemperatureUnit", o.TemperatureUnit(), QStringLiteral("\u00B0C")},
            {"Humidity", o.Humidity(), 45.0},
            {"EnvironmentServerEnabled", o.EnvironmentServerEnabled(), false},
            {"EnvironmentServerHost", o.EnvironmentServerHost(), QStringLiteral("localhost")},
            {"EnvironmentServerPort", o.EnvironmentServerPort(), 5001},
            {"ISO17025TemperatureAverage", o.ISO17025TemperatureAverage(), 23.0},
            {"ISO17025TemperatureTolerance", o.ISO17025TemperatureTolerance(), 2.5},
            {"ISO17025HumidityAverage", o.ISO17025HumidityAverage(), 45.0},
            {"ISO17025HumidityTolerance", o.ISO17025HumidityTolerance(), 33.0},
            {"WarmupEnabled", o.WarmupEnabled(), false},
            {"WarmupTimeLimit", int(o.WarmupTimeLimit()), 300},
            {"WarmupTemperatureLimit", double(o.WarmupTemperatureLimit()), 30.0},
            {"FirmwarePackageCheckForUpdates", o.FirmwarePackageCheckForUpdates(), false},
            {"FirmwarePackageFile", o.FirmwarePackageFile(), QString()},
            {"FirmwareUpgradeMode", int(o.FirmwareUpgradeMode()), int(fumUpgradeAndDowngrade)},
            {"RemoteServerEnabled", o.RemoteServerEnabled(), false},
            {"RemoteServerPort", int(o.RemoteServerPort()), 3239},
            {"RemoteServerAuthKeys", o.RemoteServerAuthKeys().Count(), 0},
            {"AutomationModeEnabled", o.AutomationModeEnabled(), false},
            {"RunInAutomationMode", o.RunInAutomationMode(), false},
            {"PreparedByFieldEnabled", o.PreparedByFieldEnabled(), false},
            {"SpecialCheck", int(o.SpecialCheck()), int(scDisabled)},
            {"MEMSTestEnabled", o.MEMSTestEnabled(), false},
            {"MEMSTestOneRangeAdjust", o.MEMSTestOneRangeAdjust(), false},
            {"ToleranceWarningLimit", o.ToleranceWarningLimit(), 70.0},
            {"ToleranceMode", int(o.Tolerances().ToleranceMode()), int(tmHardSpec)},
            {"CMRToleranceFactor", o.Tolerances().CMRToleranceFactor(), 2.0},
            {"AIToleranceFactor", o.Tolerances().AIToleranceFactor(), 1.0},
            {"CustomLogoFilename", o.CustomLogoFilename(), QString()},
            {"CustomFields", o.CustomFields().Count(), 0},
            {"AdvancedModeEnabled", o.AdvancedModeEnabled(), false},
            {"SimulationEnabled", o.SimulationEnabled(), false},
            {"LoggingEnabled", o.LoggingEnabled(), false},
            {"MeasurementStoringEnabled", o.MeasurementStoringEnabled(), false},
            {"ColorByPercentsEnabled", o.ColorByPercentsEnabled(), false},
            {"CalibrationProcedureProfilingEnabled", o.CalibrationProcedureProfilingEnabled(), false},
            {"VerifySerialNumbersEnabled", o.VerifySerialNumbersEnabled(), false},
            {"UncertaintyCalculationLoggingEnabled", o.UncertaintyCalculationLoggingEnabled(), false},
            {"ISO17025MultimeterTestEnabled", o.ISO17025MultimeterTestEnabled(), false},
            {"HighSampleRateCalibrationEnabled", o.HighSampleRateCalibrationEnabled(), true},
            {"ImprovedUncertaintyCalculationEnabled", o.ImprovedUncertaintyCalculationEnabled(), false},
            {"CurrentClampCalibrationEnabled", o.CurrentClampCalibrationEnabled(), false},
            {"MarokinRestartEnabled", o.MarokinRestartEnabled(), false},
            {"AutoRestartAcquisitionEnabled", o.AutoRestartAcquisitionEnabled(), true},
        };
        // The row's name is printed on a mismatch, and the loop runs on, so one run shows all
        // defaults that are off.
        for (const auto& row : rows)
            EXPECT_EQ(row.Value, row.Expected) << row.Name;
        // The list is not left empty: a document without users gives one "Unknown" user, who is
        // also the selected one.
        ASSERT_EQ(o.CalUsers().Count(), 1);
        EXPECT_EQ(o.CalUsers().Items(0)->DisplayName, QStringLiteral("Unknown"));
        EXPECT_EQ(o.CalUsers().SelectedCalUser(), o.CalUsers().Items(0));
    }
}

// The state between construction and the first read is not the same as the stored defaults.
// Tolerances start in production mode and turn to hard spec on reading an empty document, and the
// user list starts empty and gets its "Unknown" entry only then. Code that uses the options before
// a read has to expect this.
TEST(TCalOptions, ConstructorStartsWithItsOwnValuesBeforeTheFirstRead)
{
    TScopedProgramFolder installation(QStringLiteral("/opt/velmora"));
    TCalOptions o;
    EXPECT_EQ(o.DatabasePath(), KFreshConstructorDatabase);
    EXPECT_EQ(o.OverviewPDFReportFolder(), KFreshConstructorDatabase + QStringLiteral("/OverviewReports"));
    EXPECT_EQ(o.OverviewArchiveReportFolder(), KFreshConstructorDatabase + QStringLiteral("/ReportsArchive"));
    EXPECT_EQ(o.Tolerances().ToleranceMode(), tmProduction);
    EXPECT_EQ(o.WarmupTimeLimit(), 300);
    EXPECT_EQ(o.WarmupTemperatureLimit(), 30.0f);
    EXPECT_EQ(o.CalUsers().Count(), 0);
}

// Values equal to their default leave no element, yet all eleven nodes are created. The tolerance
// mode itself is the default and is missing, while four factors of 2 do appear: each factor is
// compared with its own default of 1, not with the preset. The single empty Item is the "Unknown"
// user.
TEST(TCalOptions, WritingAFreshStartCreatesTheElevenNodesWithOnlyThePresets)
{
    TFreshOptions fresh;
    EXPECT_EQ(WriteOptions(fresh.Options),
              QStringLiteral("<CalOptions>|<Main></Main>|<Database></Database>|<User></User>|<Users>|<Item></Item>|"
                             "</Users>|<Environment></Environment>|<Advanced></Advanced>|"
                             "<RemoteServerAuthKeys></RemoteServerAuthKeys>|<AutomationMode></AutomationMode>|"
                             "<Tolerances>|<NoiseFloor>2</NoiseFloor>|<CMR>2</CMR>|<Filters>2</Filters>|"
                             "<Bridge>2</Bridge>|</Tolerances>|<CustomFields></CustomFields>|<Features></Features>|"
                             "</CalOptions>|"));
}

TEST(TCalOptions, WritingRemovesOldElementsThatHoldTheDefaultAndKeepsUnknownOnes)
{
    // Needed because the old document names the default data folder, and LocalDBPath is removed
    // only if it equals the default worked out from the program folder.
    TScopedProgramFolder installation(QStringLiteral("/opt/velmora"));
    TFreshOptions fresh;
    // All known elements here hold their default value, as an older document might; only Extra is
    // unknown. The nodes are also in another order than a new document would get, with Features
    // first.
    const QString old = Doc(QStringLiteral(
        "<Features><VOVHighSRCalibration>True</VOVHighSRCalibration><Extra>x</Extra></Features>"
        "<Main><FrequencyTest>True</FrequencyTest><SoundEnabled>False</SoundEnabled></Main>"
        "<Database><LocalDBPath>%1</LocalDBPath></Database>"
        "<Environment><WarmupTimeLimit>300</WarmupTimeLimit><Temperature>23</Temperature></Environment>")
                                .arg(KFreshDatabase));
    const QString written = WriteOptions(fresh.Options, old);
    // The known elements are gone, Extra has survived, and the four nodes keep their old places.
    // The missing User node is added after them. The text is cut at Users, because the nodes after
    // it are covered by the test of a fresh start.
    EXPECT_EQ(written.left(written.indexOf(QStringLiteral("<Users>"))),
              QStringLiteral("<CalOptions>|<Features>|<Extra>x</Extra>|</Features>|<Main></Main>|"
                             "<Database></Database>|<Environment></Environment>|<User></User>|"));
}

// Every element with a value other than its default, in the order a new file gets them: read
// gives the properties, and writing the object into an empty document gives the same text back.
TEST(TCalOptions, EveryElementReadsIntoItsPropertyAndWritesBackInTheStoredOrder)
{
    // The text is in the flat form that WriteOptions returns, so it can serve as the expected
    // result unchanged. The order of nodes and elements is part of the check: moving an update
    // call in the options changes the stored layout and fails here.
    const QString options = QStringLiteral(
        "<CalOptions>|<Main>|<EnableFoundLeftComment>True</EnableFoundLeftComment>|<UseCustomSN>True</UseCustomSN>|"
        "<SoundEnabled>True</SoundEnabled>|<InternalCalMode>True</InternalCalMode>|"
        "<ProgramCaption>Line 2</ProgramCaption>|<CalibrationMode>1</CalibrationMode>|"
        "<ISO17025CalibrationEnabled>True</ISO17025CalibrationEnabled>|<FrequencyTest>False</FrequencyTest>|"
        "<UseFailSuffix>True</UseFailSuffix>|<FWUpdatePackageFile>pkg.zip</FWUpdatePackageFile>|"
        "<AutomationMode>True</AutomationMode>|<SpecialCheck>3</SpecialCheck>|<WarningLimit>80.5</WarningLimit>|"
        "<AdvancedMode>True</AdvancedMode>|<IgnoreHW>True</IgnoreHW>|<LogEnabled>True</LogEnabled>|"
        "<StoreMarokinData>True</StoreMarokinData>|<ColorByPercents>True</ColorByPercents>|"
        "<CheckSerialNumbers>True</CheckSerialNumbers>|<UncertaintyCalcCheckEnabled>True</UncertaintyCalcCheckEnabled>|"
        "<ISO17025DMMTestEnabled>True</ISO17025DMMTestEnabled>|"
        "<AdditionalUncertaintyCalcEnabled>True</AdditionalUncertaintyCalcEnabled>|</Main>|"
        "<Database>|<ISO17025ReportAddUserDefinedProps>True</ISO17025ReportAddUserDefinedProps>|"
        "<PDFReports>True</PDFReports>|<ExcelReports>True</ExcelReports>|<LocalDBPath>D:\\Data</LocalDBPath>|"
        "<OverviewReportEnabled>True</OverviewReportEnabled>|<OverviewReportRun>run.cmd</OverviewReportRun>|"
        "<PDFOverviewReportEnabled>True</PDFOverviewReportEnabled>|"
        "<CalibrationDateFormat>%yyyy-%mm-%dd</CalibrationDateFormat>|<UploadToDatabase>True</UploadToDatabase>|"
        "<OverviewReportFormat>%counter</OverviewReportFormat>|<OverviewReportFilePrefix>OV</OverviewReportFilePrefix>|"
        "<OverviewPDFReportFileLocation>E:\\Pdf</OverviewPDFReportFileLocation>|"
        "<OverviewZIPReportFileLocation>E:\\Zip</OverviewZIPReportFileLocation>|</Database>|"
        "<User>|<Location>Lab 3</Location>|<Password>vxyz</Password>|<ProtectSettings>True</ProtectSettings>|"
        "<UserSignatureType>2</UserSignatureType>|<LogoFilename>logo.png</LogoFilename>|</User>|"
        "<Users>|<Default>1</Default>|<Item>|<Username>Ann</Username>|</Item>|<Item>|<Username>Bob</Username>|"
        "<SignatureFileName>bob.png</SignatureFileName>|<DBUpload>True</DBUpload>|<DBUsername>bob</DBUsername>|"
        "</Item>|</Users>|"
        "<Environment>|<Temperature>21.5</Temperature>|<TempUnit>K</TempUnit>|<Humidity>50</Humidity>|"
        "<Server>True</Server>|<ServerHost>env.lab</ServerHost>|<ServerPort>6001</ServerPort>|"
        "<ISO17025TemperatureAverage>22</ISO17025TemperatureAverage>|"
        "<ISO17025TemperatureTolerance>1.5</ISO17025TemperatureTolerance>|"
        "<ISO17025HumidityAverage>40</ISO17025HumidityAverage>|<ISO17025HumidityTolerance>10</ISO17025HumidityTolerance>|"
        "<WarmupEnabled>True</WarmupEnabled>|<WarmupTimeLimit>900</WarmupTimeLimit>|"
        "<WarmupTemperatureLimit>45.5</WarmupTemperatureLimit>|</Environment>|"
        "<Advanced>|<CheckForFWUpgradePackageOnline>True</CheckForFWUpgradePackageOnline>|"
        "<AutomationFWUpgradeMode>1</AutomationFWUpgradeMode>|<RemoteServerEnabled>True</RemoteServerEnabled>|"
        "<RemoteServerPort>4000</RemoteServerPort>|<MemsTestEnabled>True</MemsTestEnabled>|"
        "<MemsOneRangeAdjustEnbled>True</MemsOneRangeAdjustEnbled>|</Advanced>|"
        "<RemoteServerAuthKeys>|<Item>|<Key>Zm9vYmFy</Key>|<Description>robot</Description>|"
        "<LastChange>2024-03-05 14:07:09</LastChange>|</Item>|</RemoteServerAuthKeys>|"
        "<AutomationMode>|<EnablePreparedByField>True</EnablePreparedByField>|</AutomationMode>|"
        "<Tolerances>|<ToleranceMode>2</ToleranceMode>|<AI>1.5</AI>|<AO>1.25</AO>|<Excitation>3</Excitation>|"
        "<NoiseFloor>4</NoiseFloor>|<CMR>5</CMR>|<Filters>6</Filters>|<Bridge>7</Bridge>|</Tolerances>|"
        "<CustomFields>|<Item>|<Name>Order</Name>|<Value>42</Value>|<Type>2</Type>|</Item>|</CustomFields>|"
        "<Features>|<CalibrationProcedureProfilingEnabled>True</CalibrationProcedureProfilingEnabled>|"
        "<VOVHighSRCalibration>False</VOVHighSRCalibration>|<CurrentClampCalibration>True</CurrentClampCalibration>|"
        "<MarokinRestartEnabled>True</MarokinRestartEnabled>|"
        "<AutoRestartAcquisitionEnabled>False</AutoRestartAcquisitionEnabled>|</Features>|</CalOptions>|");
    QString xml = QStringLiteral("<Velmora>") + options + QStringLiteral("</Velmora>");
    // Without the pipes the same text is a document that can be loaded. This works because none of
    // the values has a pipe.
    xml.remove(QLatin1Char('|'));

    TCalOptions o;
    // Makes the result of the internal-mode check certain. The key for the location "Lab 3" would
    // have six letters, a lead letter and one for each character, so the stored "vxyz" cannot
    // match.
    o.SetComputerName(QStringLiteral("BENCH-07"));
    ReadOptions(o, xml);

    EXPECT_TRUE(o.FoundLeftEnabled());
    EXPECT_TRUE(o.CustomSerialNumbersEnabled());
    EXPECT_TRUE(o.SoundEnabled());
    EXPECT_FALSE(o.InternalModeEnabled()); // the stored key is not the key of this computer
    EXPECT_EQ(o.ProgramCaption(), QStringLiteral("Line 2"));
    // The setter would refuse this mode while internal mode is off; reading takes the stored
    // number as it is, apart from the range check.
    EXPECT_EQ(o.CalibrationMode(), cmHighCurrent); // loaded as the plain field
    EXPECT_TRUE(o.ISO17025CalibrationEnabled());
    EXPECT_FALSE(o.FrequencyTestsEnabled());
    EXPECT_TRUE(o.UseFailSuffixForPDFReports());
    EXPECT_EQ(o.FirmwarePackageFile(), QStringLiteral("pkg.zip"));
    EXPECT_TRUE(o.AutomationModeEnabled());
    EXPECT_EQ(o.SpecialCheck(), scNoiseFloorProblemTest);
    EXPECT_EQ(o.ToleranceWarningLimit(), 80.5);
    EXPECT_TRUE(o.AdvancedModeEnabled());
    EXPECT_TRUE(o.SimulationEnabled());
    EXPECT_TRUE(o.LoggingEnabled());
    EXPECT_TRUE(o.MeasurementStoringEnabled());
    EXPECT_TRUE(o.ColorByPercentsEnabled());
    EXPECT_TRUE(o.VerifySerialNumbersEnabled());
    EXPECT_TRUE(o.UncertaintyCalculationLoggingEnabled());
    EXPECT_TRUE(o.ISO17025MultimeterTestEnabled());
    EXPECT_TRUE(o.ImprovedUncertaintyCalculationEnabled());
    EXPECT_TRUE(o.ISO17025SpecificationsEnabled());
    EXPECT_TRUE(o.GeneratePDFReportsEnabled());
    EXPECT_TRUE(o.GenerateExcelReportsEnabled());
    EXPECT_EQ(o.DatabasePath(), QStringLiteral("D:\\Data"));
    EXPECT_TRUE(o.OverviewXMLReportEnabled());
    EXPECT_EQ(o.OverviewXMLReportRun(), QStringLiteral("run.cmd"));
    EXPECT_TRUE(o.OverviewPDFReportEnabled());
    EXPECT_EQ(o.CalibrationDateFormat(), QStringLiteral("%yyyy-%mm-%dd"));
    // The picker format is not stored but derived from the calibration date format:
    // "%yyyy-%mm-%dd" becomes "yyyy-MM-dd", with a capital M because Qt uses the small one for
    // minutes. In the default format the time part is dropped as well.
    EXPECT_EQ(o.DateTimePickerFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(o.OnlineMode());
    EXPECT_EQ(o.OverviewPDFReportFormat(), QStringLiteral("%counter"));
    EXPECT_EQ(o.OverviewPDFReportFilePrefix(), QStringLiteral("OV"));
    EXPECT_EQ(o.OverviewPDFReportFolder(), QStringLiteral("E:\\Pdf"));
    EXPECT_EQ(o.OverviewArchiveReportFolder(), QStringLiteral("E:\\Zip"));
    EXPECT_EQ(o.Location(), QStringLiteral("Lab 3"));
    // The Password element holds the internal-mode key, not the settings password, which has an
    // element of its own named SettingsPassword.
    EXPECT_EQ(o.InternalModeKey(), QStringLiteral("vxyz"));
    EXPECT_TRUE(o.ProtectedSettingsEnabled());
    EXPECT_EQ(o.UserSignatureType(), ustISO17025);
    EXPECT_EQ(o.CustomLogoFilename(), QStringLiteral("logo.png"));
    ASSERT_EQ(o.CalUsers().Count(), 2);
    // Default is 1, and positions count from zero, so Bob is selected.
    EXPECT_EQ(o.CalUsers().SelectedCalUser()->DBUsername, QStringLiteral("bob"));
    EXPECT_EQ(o.Temperature(), 21.5);
    EXPECT_EQ(o.TemperatureUnit(), QStringLiteral("K"));
    EXPECT_EQ(o.Humidity(), 50.0);
    EXPECT_TRUE(o.EnvironmentServerEnabled());
    EXPECT_EQ(o.EnvironmentServerHost(), QStringLiteral("env.lab"));
    EXPECT_EQ(o.EnvironmentServerPort(), 6001);
    EXPECT_EQ(o.ISO17025TemperatureAverage(), 22.0);
    EXPECT_EQ(o.ISO17025TemperatureTolerance(), 1.5);
    EXPECT_EQ(o.ISO17025HumidityAverage(), 40.0);
    EXPECT_EQ(o.ISO17025HumidityTolerance(), 10.0);
    EXPECT_TRUE(o.WarmupEnabled());
    EXPECT_EQ(o.WarmupTimeLimit(), 900);
    // 45.5 has an exact binary form, so the float can be compared without a margin.
    EXPECT_EQ(o.WarmupTemperatureLimit(), 45.5f);
    EXPECT_TRUE(o.FirmwarePackageCheckForUpdates());
    EXPECT_EQ(o.FirmwareUpgradeMode(), fumUpgradeOnly);
    EXPECT_TRUE(o.RemoteServerEnabled());
    EXPECT_EQ(o.RemoteServerPort(), 4000);
    EXPECT_TRUE(o.MEMSTestEnabled());
    EXPECT_TRUE(o.MEMSTestOneRangeAdjust());
    ASSERT_EQ(o.RemoteServerAuthKeys().Count(), 1);
    EXPECT_EQ(o.RemoteServerAuthKeys().Items(0)->Key, QByteArray("foobar"));
    EXPECT_TRUE(o.PreparedByFieldEnabled());
    EXPECT_EQ(o.Tolerances().ToleranceMode(), tmCustom);
    EXPECT_EQ(o.Tolerances().AOToleranceFactor(), 1.25);
    EXPECT_EQ(o.Tolerances().BridgeToleranceFactor(), 7.0);
    ASSERT_EQ(o.CustomFields().Count(), 1);
    EXPECT_EQ(o.CustomFields().Items(0)->CFType, cfAfterCalibration);
    EXPECT_TRUE(o.CalibrationProcedureProfilingEnabled());
    EXPECT_FALSE(o.HighSampleRateCalibrationEnabled());
    EXPECT_TRUE(o.CurrentClampCalibrationEnabled());
    EXPECT_TRUE(o.MarokinRestartEnabled());
    EXPECT_FALSE(o.AutoRestartAcquisitionEnabled());

    // The one difference: the internal-mode key read in clear is written hashed.
    const QString written = WriteOptions(o);
    // Writing changes the object too: after it, InternalModeKey returns the hash and no longer the
    // text that was read.
    EXPECT_TRUE(TCalOptions::IsSettingsPasswordHash(o.InternalModeKey())) << o.InternalModeKey().toStdString();
    EXPECT_TRUE(TCalOptions::VerifySettingsPasswordText(o.InternalModeKey(), QStringLiteral("vxyz")));
    // The salt differs from run to run, so the hash is taken from the object and put into the
    // expected text. All the rest must match letter by letter.
    QString expected = options;
    expected.replace(QStringLiteral("<Password>vxyz</Password>"),
                     QStringLiteral("<Password>") + o.InternalModeKey() + QStringLiteral("</Password>"));
    EXPECT_EQ(written, expected);
}

// ---------------------------------------------------------------------------------------------
// Corrections on reading and writing

TEST(TCalOptions, ReadValuesOutOfRangeAreClampedToTheNearestEnd)
{
    // Each row puts one element into an otherwise empty document. Get returns double so that
    // seconds, degrees and enumerations fit one column. A value beyond a limit goes to the nearest
    // end and not to the default: a temperature limit of 10 becomes 20 and 75 becomes 60, although
    // the default is 30. NAN ends at the lower limit, and 3600 itself is still allowed.
    const struct {
        const char* Node;
        const char* Element;
        const char* Text;
        std::function<double(TCalOptions&)> Get;
        double Expected;
    } rows[] = {
        {"Environment", "WarmupTimeLimit", "5000", [](TCalOptions& o) { return o.WarmupTimeLimit(); }, 3600},
        {"Environment", "WarmupTimeLimit", "3600", [](TCalOptions& o) { return o.WarmupTimeLimit(); }, 3600},
        {"Environment", "WarmupTemperatureLimit", "10", [](TCalOptions& o) { return o.WarmupTemperatureLimit(); }, 20.0},
        {"Environment", "WarmupTemperatureLimit", "75", [](TCalOptions& o) { return o.WarmupTemperatureLimit(); }, 60.0},
        {"Environment", "WarmupTemperatureLimit", "NAN", [](TCalOptions& o) { return o.WarmupTemperatureLimit(); }, 20.0},
        {"Main", "SpecialCheck", "9", [](TCalOptions& o) { return o.SpecialCheck(); }, scCHGTest},
        {"Main", "SpecialCheck", "-1", [](TCalOptions& o) { return o.SpecialCheck(); }, scDisabled},
        {"Main", "CalibrationMode", "-3", [](TCalOptions& o) { return o.CalibrationMode(); }, cmStandard},
        {"Main", "CalibrationMode", "5", [](TCalOptions& o) { return o.CalibrationMode(); }, cmHighCurrent},
        {"User", "UserSignatureType", "7", [](TCalOptions& o) { return o.UserSignatureType(); }, ustAlways},
        {"Advanced", "AutomationFWUpgradeMode", "-2", [](TCalOptions& o) { return o.FirmwareUpgradeMode(); },
         fumUpgradeAndDowngrade},
        {"Advanced", "AutomationFWUpgradeMode", "2", [](TCalOptions& o) { return o.FirmwareUpgradeMode(); },
         fumUpgradeOnly},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Element) + " " + row.Text);
        // A new object for each row keeps one correction from hiding another.
        TCalOptions o;
        // The arg call with three texts fills all places in one step, so the node and element
        // names appear in both the opening and the closing tag.
        ReadOptions(o, Doc(QStringLiteral("<%1><%2>%3</%2></%1>")
                               .arg(QLatin1String(row.Node), QLatin1String(row.Element), QLatin1String(row.Text))));
        EXPECT_EQ(row.Get(o), row.Expected);
    }
}

TEST(TCalOptions, OverviewFoldersDefaultToTheDatabasePathReadOrWritten)
{
    TCalOptions o;
    // Only the database path is stored. The two report folders must follow it, not the default
    // data folder, so they have to be worked out after the path has been read.
    ReadOptions(o, Doc(QStringLiteral("<Database><LocalDBPath>D:\\Data</LocalDBPath></Database>")));
    // The folder is continued with the backslash already used in the path, also on systems where a
    // fresh data folder has forward slashes.
    EXPECT_EQ(o.OverviewPDFReportFolder(), QStringLiteral("D:\\Data\\OverviewReports"));
    EXPECT_EQ(o.OverviewArchiveReportFolder(), QStringLiteral("D:\\Data\\ReportsArchive"));
    EXPECT_EQ(o.GetDeviceReportFilePath(), QStringLiteral("D:\\Data\\Reports"));
    EXPECT_EQ(o.GetISO17025ReportFilePath(), QStringLiteral("D:\\Data\\ReportsISO17025"));
    // Folders that follow the database path are not stored.
    const QString written = WriteOptions(o);
    EXPECT_TRUE(written.contains(QStringLiteral("<Database>|<LocalDBPath>D:\\Data</LocalDBPath>|</Database>")))
        << written.toStdString();
}

TEST(TCalOptions, RestrictedLocationWithoutInternalModeBecomesNotDefined)
{
    // This text has both Marokin and Arvenia in it. The two texts checked after it have one of the
    // words each and are not restricted.
    const QString site = QStringLiteral("Marokin Arvenia, plant 2");
    EXPECT_TRUE(TCalOptions::IsRestrictedLocation(site));
    EXPECT_FALSE(TCalOptions::IsRestrictedLocation(QStringLiteral("Marokin service partner")));
    EXPECT_FALSE(TCalOptions::IsRestrictedLocation(QStringLiteral("Arvenia metrology lab")));

    // Reading applies the rule: internal mode is off, so the stored site is replaced in the object
    // by "Not defined".
    TCalOptions reader;
    ReadOptions(reader, Doc(QStringLiteral("<User><Location>") + site + QStringLiteral("</Location></User>")));
    EXPECT_EQ(reader.Location(), QStringLiteral("Not defined"));
    EXPECT_TRUE(reader.GetIsUndefinedLocation());

    // Writing applies the same rule to a site set by the program. The element is left out, and the
    // object itself is corrected too, so reading Location after a write can give another text than
    // was set.
    TFreshOptions writer;
    writer.Options.SetLocation(site);
    EXPECT_FALSE(WriteOptions(writer.Options).contains(QStringLiteral("<Location>")));
    EXPECT_EQ(writer.Options.Location(), QStringLiteral("Not defined"));

    // With internal mode on for this computer and the site, the site stays.
    TFreshOptions inside;
    // The location comes first because the internal-mode key is made from the computer name and
    // the location in force when the mode is switched on. Changing the location afterwards would
    // turn the mode off again.
    inside.Options.SetLocation(site);
    inside.Options.SetInternalModeEnabled(true);
    EXPECT_TRUE(WriteOptions(inside.Options).contains(QStringLiteral("<Location>") + site));
    EXPECT_EQ(inside.Options.Location(), site);
}

// ---------------------------------------------------------------------------------------------
// Internal mode

TEST(TCalOptions, InternalModeHoldsOnlyOnTheComputerAndLocationItWasSwitchedOnFor)
{
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    o.SetLocation(QStringLiteral("Lab 3"));
    // Outside internal mode the setter has no effect and raises nothing, so the mode stays at
    // cmStandard. The same call is repeated below with internal mode on, where it is accepted.
    o.SetCalibrationMode(cmHighCurrent);
    EXPECT_EQ(o.CalibrationMode(), cmStandard); // only in internal mode
    EXPECT_EQ(o.GetManufacturerID(), 1);

    o.SetInternalModeEnabled(true);
    EXPECT_TRUE(o.InternalModeEnabled());
    // The manufacturer ID follows internal mode: 1 with the mode off, 0 with it on.
    EXPECT_EQ(o.GetManufacturerID(), 0);
    o.SetCalibrationMode(cmHighCurrent);
    EXPECT_EQ(o.CalibrationMode(), cmHighCurrent);
    const QString key = o.InternalModeKey();
    // The key is the lead letter and one letter for each character of the location: "Lab 3" has
    // five, which makes six. The length of the computer name, eight, plays no part.
    EXPECT_EQ(key.size(), 1 + 5);
    for (const QChar c : key)
        EXPECT_TRUE(c >= QLatin1Char('a') && c <= QLatin1Char('z')) << key.toStdString();

    // Builds a document from the written options, to be read as if the file had been copied. It
    // carries the switch, the location and the key.
    const QString file = QStringLiteral("<Velmora>") + WriteOptions(o).remove(QLatin1Char('|')) +
                         QStringLiteral("</Velmora>");
    // A null location keeps the one read from the file. The third row changes it after the read,
    // which shows that the mode is judged by the present location and not once at reading time.
    const struct {
        const char* Computer;
        const char* Location;
        bool Expected;
    } rows[] = {
        {"BENCH-07", nullptr, true},
        {"QA-LAPTOP", nullptr, false}, // the file copied to another computer
        {"BENCH-07", "Lab 4", false}, // another location
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Computer);
        TCalOptions copy;
        // The computer name is set before the read, so that the stored key is judged against the
        // computer this row stands for.
        copy.SetComputerName(QString::fromLatin1(row.Computer));
        ReadOptions(copy, file);
        if (row.Location)
            copy.SetLocation(QString::fromLatin1(row.Location));
        EXPECT_EQ(copy.InternalModeEnabled(), row.Expected);
    }

    // Switching off also clears the key, so an old key cannot bring the mode back by itself.
    o.SetInternalModeEnabled(false);
    EXPECT_FALSE(o.InternalModeEnabled());
    EXPECT_EQ(o.InternalModeKey(), QString());
}

namespace {

// The text of the element User/Password in the written options, or "<none>".
QString WrittenInternalModeKey(const QString& AWritten)
{
    // The pipe is part of the search text. It is there when User has elements inside, and an empty
    // element, written without a line break, is not found.
    const QString open = QStringLiteral("<User>|");
    const qsizetype user = AWritten.indexOf(open);
    // Searching from the User node on keeps a Password element in an earlier node from being taken
    // by mistake.
    const qsizetype start = AWritten.indexOf(QStringLiteral("<Password>"), user);
    const qsizetype end = AWritten.indexOf(QStringLiteral("</Password>"), start);
    // A start of -1 from a failed search is passed on to the next one, so the results mean
    // something only after all three have been checked here.
    if (user < 0 || start < 0 || end < 0)
        return QStringLiteral("<none>");
    // 10 is the length of the opening tag "<Password>", which is skipped at the front and taken
    // off the length.
    return AWritten.mid(start + 10, end - start - 10);
}

} // namespace

TEST(TCalOptions, InternalModeKeyIsWrittenHashedAndAClearKeyOfAnOldFileIsReadOnce)
{
    // The clear key is worked out apart from any options object, so the tests below can look for
    // it in the written text and check the hash against it.
    const QString key =
        TCalOptions::BuildInternalModeKey(TInternalModeKeyRule(), QStringLiteral("BENCH-07"), QStringLiteral("Lab 3"));

    // Switched on now: the key is never written in clear.
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    // The location is set before the mode is switched on, since the key covers both; with this
    // order it equals the key computed above.
    o.SetLocation(QStringLiteral("Lab 3"));
    o.SetInternalModeEnabled(true);
    const QString written = WriteOptions(o);
    const QString stored = WrittenInternalModeKey(written);
    EXPECT_FALSE(written.contains(key)) << written.toStdString();
    EXPECT_TRUE(TCalOptions::IsSettingsPasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(TCalOptions::VerifySettingsPasswordText(stored, key));
    EXPECT_TRUE(o.InternalModeEnabled());

    // A file written before hashing holds the key in clear: it still switches internal mode on,
    // and the next write stores it hashed, once: later writes keep the same text.
    const QString old = Doc(QStringLiteral("<Main><InternalCalMode>True</InternalCalMode></Main>"
                                           "<User><Location>Lab 3</Location><Password>%1</Password></User>")
                                .arg(key));
    // The name must match the one the key was made for. With another name the clear key would not
    // switch the mode on, and the rest of this part would prove nothing.
    TCalOptions reread;
    reread.SetComputerName(QStringLiteral("BENCH-07"));
    ReadOptions(reread, old);
    EXPECT_TRUE(reread.InternalModeEnabled());
    // The options are written over the old document, so the clear key already standing there has
    // to be replaced, not merely kept out of a new file.
    const QString rewritten = WriteOptions(reread, old);
    const QString hashed = WrittenInternalModeKey(rewritten);
    EXPECT_FALSE(rewritten.contains(key)) << rewritten.toStdString();
    EXPECT_TRUE(TCalOptions::IsSettingsPasswordHash(hashed)) << hashed.toStdString();
    EXPECT_EQ(reread.InternalModeKey(), hashed);
    EXPECT_TRUE(reread.InternalModeEnabled());
    // A stored hash must be passed through as it is. Hashing again would draw a new salt and
    // change the file on each save, or hash the hash, which would no longer match the key.
    EXPECT_EQ(WrittenInternalModeKey(WriteOptions(reread)), hashed);

    // The hashed file reads back as internal mode on this computer and location only.
    const QString file = QStringLiteral("<Velmora>") + QString(rewritten).remove(QLatin1Char('|')) + QStringLiteral("</Velmora>");
    for (const auto& [computer, location, expected] :
         {std::tuple{"BENCH-07", "Lab 3", true}, std::tuple{"QA-LAPTOP", "Lab 3", false},
          std::tuple{"BENCH-07", "Lab 4", false}}) {
        SCOPED_TRACE(computer);
        TCalOptions copy;
        copy.SetComputerName(QString::fromLatin1(computer));
        // The file is read with its own location, "Lab 3", and the row's location is set
        // afterwards. With "Lab 3" nothing changes; with "Lab 4" the hashed key no longer fits,
        // just as a clear one would not.
        ReadOptions(copy, file);
        copy.SetLocation(QString::fromLatin1(location));
        EXPECT_EQ(copy.InternalModeEnabled(), expected);
    }
}

TEST(TCalOptions, InternalModeKeyRuleIsASettingWhoseDefaultsWriteNothing)
{
    const TInternalModeKeyRule defaults;
    // The same three inputs give the key used as the reference below. Changing only the computer
    // name changes it, and an empty location leaves nothing but the lead letter, as there is no
    // character to add a letter for.
    const QString key = TCalOptions::BuildInternalModeKey(defaults, QStringLiteral("BENCH-07"), QStringLiteral("Lab"));
    EXPECT_NE(key, TCalOptions::BuildInternalModeKey(defaults, QStringLiteral("QA-LAPTOP"), QStringLiteral("Lab")));
    EXPECT_EQ(TCalOptions::BuildInternalModeKey(defaults, QStringLiteral("BENCH-07"), QString()), defaults.LeadLetter);

    // Stating the defaults in the file changes nothing; another constant changes the key.
    TCalOptions explicitDefaults;
    explicitDefaults.SetComputerName(QStringLiteral("BENCH-07"));
    // The values are taken from the rule object instead of being written out, so the test stays
    // valid if a default changes.
    ReadOptions(explicitDefaults,
                Doc(QStringLiteral("<User><InternalModeKeyLeadLetter>%1</InternalModeKeyLeadLetter>"
                                   "<InternalModeKeyCharFactor>%2</InternalModeKeyCharFactor>"
                                   "<InternalModeKeyNameFactor>%3</InternalModeKeyNameFactor>"
                                   "<InternalModeKeyPositionFactor>%4</InternalModeKeyPositionFactor>"
                                   "<InternalModeKeyOffset>%5</InternalModeKeyOffset></User>")
                        .arg(defaults.LeadLetter)
                        .arg(defaults.CharFactor)
                        .arg(defaults.NameFactor)
                        .arg(defaults.PositionFactor)
                        .arg(defaults.Offset)));
    EXPECT_EQ(explicitDefaults.InternalModeKeyRule(), defaults);
    // The search text is the common beginning of all five element names, so one check covers them
    // all.
    EXPECT_FALSE(WriteOptions(explicitDefaults).contains(QStringLiteral("InternalModeKey")));

    TCalOptions other;
    other.SetComputerName(QStringLiteral("BENCH-07"));
    // Only two of the five parts are given. The others keep their defaults, so the difference in
    // the key comes from the lead letter and the offset alone.
    ReadOptions(other, Doc(QStringLiteral("<User><InternalModeKeyLeadLetter>q</InternalModeKeyLeadLetter>"
                                          "<InternalModeKeyOffset>4</InternalModeKeyOffset></User>")));
    const QString otherKey = TCalOptions::BuildInternalModeKey(other.InternalModeKeyRule(),
                                                               QStringLiteral("BENCH-07"), QStringLiteral("Lab"));
    EXPECT_EQ(otherKey.left(1), QStringLiteral("q"));
    // The lead letter is left out of the comparison because it differs anyway; the remaining
    // letters show that the offset has an effect of its own.
    EXPECT_NE(otherKey.mid(1), key.mid(1));
    EXPECT_TRUE(WriteOptions(other).contains(QStringLiteral("<InternalModeKeyOffset>4</InternalModeKeyOffset>")));

    // A lead letter that is not one lower-case letter counts as the default.
    TInternalModeKeyRule bad;
    // Two capital letters break the rule in both ways. The key equals the default one exactly, so
    // the bad setting is replaced and not cut down to one letter.
    bad.LeadLetter = QStringLiteral("QQ");
    EXPECT_EQ(TCalOptions::BuildInternalModeKey(bad, QStringLiteral("BENCH-07"), QStringLiteral("Lab")), key);
}

// ---------------------------------------------------------------------------------------------
// Settings password

TEST(TCalOptions, SettingsPasswordIsStoredSaltedAndHashedAndVerified)
{
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    // With no password set, the empty text is accepted. Once one is set, the empty text is
    // refused, as checked further down.
    EXPECT_TRUE(o.VerifySettingsPassword(QString())); // no password set
    o.SetProtectedSettingsEnabled(true);
    o.SetProtectedSettingsPassword(QStringLiteral("s3cret"));
    const QString stored = o.ProtectedSettingsPasswordStored();
    // The stored text has four parts divided by '$': the method, the number of iterations, the
    // salt and the hash. Base64 has no '$' in its alphabet, so the split cannot fall inside the
    // last two parts.
    const QStringList parts = stored.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4) << stored.toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("pbkdf2-sha256"));
    // Only a lower bound is checked, so the number of iterations can be raised without touching
    // this test. It is stored with each hash, which keeps older ones readable.
    EXPECT_GE(parts[1].toInt(), 100000);
    // The sizes are those of the decoded bytes: 16 for the salt and 32 for the hash, the output
    // length of SHA-256.
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);

    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("s3cret")));
    EXPECT_FALSE(o.VerifySettingsPassword(QStringLiteral("S3cret")));
    EXPECT_FALSE(o.VerifySettingsPassword(QString()));
    EXPECT_NE(TCalOptions::HashSettingsPassword(QStringLiteral("s3cret")), stored); // a new salt each time

    const QString written = WriteOptions(o);
    EXPECT_FALSE(written.contains(QStringLiteral("s3cret")));
    // The stored text is written as it is, without hashing it again.
    EXPECT_TRUE(written.contains(QStringLiteral("<SettingsPassword>") + stored + QStringLiteral("</SettingsPassword>")));

    // No computer name is set here, because the settings password, unlike the internal-mode key,
    // is not bound to a computer.
    TCalOptions reread;
    ReadOptions(reread, QStringLiteral("<Velmora>") + QString(written).remove(QLatin1Char('|')) +
                            QStringLiteral("</Velmora>"));
    EXPECT_TRUE(reread.VerifySettingsPassword(QStringLiteral("s3cret")));
    EXPECT_FALSE(reread.VerifySettingsPassword(QStringLiteral("wrong")));
}

TEST(TCalOptions, SettingsPasswordHashFollowsPbkdf2HmacSha256)
{
    // RFC 7914, section 11: PBKDF2-HMAC-SHA256 of "passwd" with salt "salt" and one iteration,
    // first 32 bytes of the 64-byte output.
    const QByteArray expected = QByteArray::fromHex(
        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // The stored text is put together by hand with one iteration and a four-byte salt. That it
    // verifies shows that both are taken from the text and not from the values used for new
    // passwords.
    const QString stored = QStringLiteral("pbkdf2-sha256$1$") + QString::fromLatin1(QByteArray("salt").toBase64()) +
                           QLatin1Char('$') + QString::fromLatin1(expected.toBase64());
    EXPECT_TRUE(TCalOptions::IsSettingsPasswordHash(stored));
    EXPECT_TRUE(TCalOptions::VerifySettingsPasswordText(stored, QStringLiteral("passwd")));
    // One changed letter is enough to be refused, so a check that accepted anything well-formed
    // would fail here.
    EXPECT_FALSE(TCalOptions::VerifySettingsPasswordText(stored, QStringLiteral("passwe")));
}

TEST(TCalOptions, PasswordOfAnOldFileIsAcceptedOnceAndWrittenHashed)
{
    TCalOptions o;
    ReadOptions(o, Doc(QStringLiteral("<User><ProtectSettings>True</ProtectSettings>"
                                      "<SettingsPassword>open sesame</SettingsPassword></User>")));
    // Reading keeps the clear text as it is; the change to a hash happens when the options are
    // written.
    EXPECT_FALSE(TCalOptions::IsSettingsPasswordHash(o.ProtectedSettingsPasswordStored()));
    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("open sesame")));
    // The whole text has to match: "open" is only the beginning of the stored password.
    EXPECT_FALSE(o.VerifySettingsPassword(QStringLiteral("open")));

    const QString written = WriteOptions(o);
    EXPECT_FALSE(written.contains(QStringLiteral("open sesame")));
    // The object now holds the hash as well, so the password is checked against it from here on
    // and still accepted.
    EXPECT_TRUE(TCalOptions::IsSettingsPasswordHash(o.ProtectedSettingsPasswordStored()));
    EXPECT_TRUE(written.contains(o.ProtectedSettingsPasswordStored()));
    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("open sesame")));

    // A text that only looks like a hash is taken as a password of its own.
    for (const QString& text : {QStringLiteral("pbkdf2-sha256$x$AAAA$AAAA"), QStringLiteral("pbkdf2-sha256$1$$")}) {
        EXPECT_FALSE(TCalOptions::IsSettingsPasswordHash(text));
        EXPECT_TRUE(TCalOptions::VerifySettingsPasswordText(text, text));
    }
}

// ---------------------------------------------------------------------------------------------
// Automation mode, the ERP check and the global object

TEST(TCalOptions, CommandLineAutomationModeIsOnWithoutBeingStored)
{
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    // Without the command line the setter works as a plain stored option: it is on and is written.
    o.SetAutomationModeEnabled(true);
    EXPECT_TRUE(o.AutomationModeEnabled());
    EXPECT_TRUE(WriteOptions(o).contains(QStringLiteral("<AutomationMode>True</AutomationMode>")));

    // There are two sources for the mode, the stored option and the command line, and the getter
    // is true if the command line sets it. Setting the option meanwhile stores false, so a run
    // started this way does not leave the mode switched on in the file.
    o.SetRunInAutomationMode(true);
    o.SetAutomationModeEnabled(true); // stored as false while the command line sets the mode
    EXPECT_TRUE(o.AutomationModeEnabled());
    EXPECT_FALSE(WriteOptions(o).contains(QStringLiteral("<AutomationMode>True")));
    // With the command-line flag taken back, only the stored option counts. It is false although
    // it was true before, because the setter call two steps earlier replaced it.
    o.SetRunInAutomationMode(false);
    EXPECT_FALSE(o.AutomationModeEnabled());
}

TEST(TCalOptions, ERPConnectionIsCheckedOnlyInOnlineMode)
{
    // The connection test is shared by the whole process. It is cleared first, so that one left by
    // another test cannot change the result.
    SetERPConnectionTest(nullptr);
    TCalOptions o;
    EXPECT_TRUE(o.CheckERPConnection()); // offline: no ERP client needed
    o.SetOnlineMode(true);
    // A try block is used instead of EXPECT_THROW because the message is checked too. ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        o.CheckERPConnection();
        ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Marokin ERP object is not assigned."));
    }
    int calls = 0;
    for (const bool answer : {true, false}) {
        // The answer is captured by value, as the loop variable ends with each round, and the
        // counter by reference, so that its count can be checked after the loop.
        SetERPConnectionTest([&calls, answer] {
            ++calls;
            return answer;
        });
        EXPECT_EQ(o.CheckERPConnection(), answer);
    }
    EXPECT_EQ(calls, 2);
    // The last function stored holds a reference to calls, which ends with this test, so it has to
    // be removed before the return.
    SetERPConnectionTest(nullptr);
    EXPECT_FALSE(IsERPConnectionTestAssigned());
}

TEST(TCalOptions, GlobalAccessorFailsUntilAnObjectIsRegistered)
{
    // Starts from a known state, since the registered object is shared by all tests in the
    // process.
    SetCalOptions(nullptr);
    try {
        // The accessor returns a reference and has no way to say "none", so it throws when no
        // object is registered.
        CalOptions();
        ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("CalOptions object is not assigned."));
    }
    TCalOptions o;
    // Only the address is registered: the accessor returns this very object, which lives on the
    // stack. It therefore has to be unregistered before the test ends, or the accessor would refer
    // to a destroyed object.
    SetCalOptions(&o);
    EXPECT_EQ(&CalOptions(), &o);
    SetCalOptions(nullptr);
    EXPECT_FALSE(IsCalOptionsAssigned());
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(TCalOptions, TitleAndFormattedConditions)
{
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    EXPECT_EQ(o.GetProgramTitle(false), QStringLiteral("Velmora"));
    // The version is asked for instead of being written out, so the test does not need a change
    // with each release.
    const QString version = TVersionInformation::GetVelmoraVersion(true);
    EXPECT_EQ(o.GetProgramTitle(true), QStringLiteral("Velmora (") + version + QLatin1Char(')'));
    // The caption is added only to the long title. The short one stays "Velmora" with a caption
    // set.
    o.SetProgramCaption(QStringLiteral("Line 2"));
    EXPECT_EQ(o.GetProgramTitle(true), QStringLiteral("Velmora (") + version + QStringLiteral(") - Line 2"));
    EXPECT_EQ(o.GetProgramTitle(false), QStringLiteral("Velmora"));

    EXPECT_EQ(o.GetFormattedTemperature(), QStringLiteral("23.0 \u00B0C"));
    EXPECT_EQ(o.GetFormattedHumidity(), QStringLiteral("45%"));
    // The first two values lie exactly between two whole numbers and go to the even one: 45.5
    // gives 46, but 44.5 gives 44. 44.51 is past the middle and gives 45, so nothing is simply cut
    // off.
    const struct {
        double Humidity;
        const char* Expected;
    } humidities[] = {{45.5, "46%"}, {44.5, "44%"}, {44.51, "45%"}}; // halves to the even neighbour
    for (const auto& row : humidities) {
        o.SetHumidity(row.Humidity);
        EXPECT_EQ(o.GetFormattedHumidity(), QString::fromLatin1(row.Expected)) << row.Humidity;
    }

    // The locale is shared by the process, so the text is taken under the German one and compared
    // after the English one is back. The decimal comma shows that the user's locale is used.
    SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    o.SetTemperature(21.2);
    const QString german = o.GetFormattedTemperature();
    SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(german, QStringLiteral("21,2 \u00B0C"));

    // The message shows the allowed window, not the present readings: at this point the
    // temperature is 21.2 and the humidity 44.51, yet it gives 23 and 45 with their tolerances.
    // The spaces before the units are non-breaking ones, so a comparison with ordinary spaces
    // would fail.
    EXPECT_EQ(o.GetEnvironmentInfoOutOfRangeErrorString(),
              QStringLiteral("Environmental conditions out of range!\r\n"
                             "Temperature: 23\u00A0\u00B0C \u00B1 2.5\u00A0\u00B0C\r\n"
                             "Humidity: 45\u00A0% \u00B1 33\u00A0%"));
}

// ---------------------------------------------------------------------------------------------
// Environment server

namespace {

// A blocking TCP server on 127.0.0.1 that answers one connection after the other with APayload
// (nothing for an empty one) and keeps each connection open until the client closes it.
class TEnvironmentServer {
public:
    // ADelayMs: real time between a client's connection and the reading.
    explicit TEnvironmentServer(QByteArray APayload, int ADelayMs = 0) : FPayload(std::move(APayload)), FDelayMs(ADelayMs)
    {
        // The socket is set up here and not in the thread, so a client can connect as soon as the
        // constructor has returned; until Run accepts it, the connection waits in the listen
        // queue.
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so tests that run at the same time do not
        // collide. The number is known only after bind and is read back with getsockname.
        address.sin_port = 0;
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(FSocket, 4), 0);
        socklen_t length = sizeof(address);
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        // The port comes back in network byte order and is turned into the host's order for the
        // client call.
        FPort = ntohs(address.sin_port);
        // The thread starts last, because Run uses the socket, which has to be bound and listening
        // by then.
        FThread = std::thread([this] { Run(); });
    }
    // The order matters: first the stop flag, then the wait for the thread, then closing the
    // socket. Closed earlier, the descriptor could still be in use in Run. The wait is short,
    // because Run looks at the flag after polls of 20 ms, but a reply delay that is running is
    // slept to its end.
    ~TEnvironmentServer()
    {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }

    // Set once in the constructor before the thread starts and not changed after that, so it can
    // be read without a lock.
    int Port() const { return FPort; }
    // The number of connections accepted so far. It is raised by the server thread and read by the
    // test, hence the atomic.
    int Connections() const { return FConnections; }

private:
    // Serves one client at a time; another one waits in the queue until the present one has gone
    // or its time is up.
    void Run()
    {
        while (!FStop) {
            pollfd listening{FSocket, POLLIN, 0};
            // Waits at most 20 ms for a connection and then looks at FStop again. A plain accept
            // would block with no client, and the destructor would wait for the thread without
            // end.
            if (::poll(&listening, 1, 20) <= 0)
                continue;
            const int client = ::accept(FSocket, nullptr, nullptr);
            if (client < 0)
                continue;
            // Counted before the delay and the answer, so a client that has got its reading is
            // sure to be in the count.
            ++FConnections;
            if (FDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
            // With an empty payload nothing is sent and the connection stays open, so the client
            // sees silence and not a closed connection. MSG_NOSIGNAL keeps a client that has
            // already gone from ending the test program with SIGPIPE.
            if (!FPayload.isEmpty())
                ::send(client, FPayload.constData(), static_cast<size_t>(FPayload.size()), MSG_NOSIGNAL);
            // Until the client has gone (or two seconds have passed).
            pollfd peer{client, POLLIN, 0};
            char buffer[16];
            // 100 rounds of up to 20 ms make the two seconds. A recv result of 0 means that the
            // client has closed, a negative one an error; both end the wait. Bytes that do arrive
            // are read and dropped.
            for (int i = 0; i < 100 && !FStop; ++i) {
                if (::poll(&peer, 1, 20) > 0 && ::recv(client, buffer, sizeof(buffer), 0) <= 0)
                    break;
            }
            ::close(client);
        }
    }

    QByteArray FPayload;
    int FDelayMs = 0;
    int FSocket = -1;
    int FPort = 0;
    // Set by the destructor and read by the thread, so it has to be atomic for the thread to see
    // the change reliably.
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

} // namespace

TEST(TCalOptionsEnvironment, ServerAnswersAreParsedOrReportedAsSpecified)
{
    // An empty Error marks an answer that is accepted. Two numbers with a decimal point and
    // exactly one colon between them are needed: a decimal comma, a third part or a blank in place
    // of the colon is refused, and the message quotes the answer. "-5:0" is accepted, so the sign
    // and zero are no errors.
    const struct {
        const char* Answer;
        const char* Error;
        double Temperature;
        double Humidity;
    } rows[] = {
        {"22.7:41.3", "", 22.7, 41.3},
        {"22,7:41", "Invalid data received (\"22,7:41\")", -1, -1},
        {"22.7:x", "Invalid data received (\"22.7:x\")", -1, -1}, // neither value taken
        {"22.7:41.3:5", "Invalid data received (\"22.7:41.3:5\")", -1, -1},
        {"22.7 41.3", "Invalid data received (\"22.7 41.3\")", -1, -1}, // blanks do not split
        {"-5:0", "", -5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Answer);
        // Each row gets its own server on its own port, so no answer can come from the row before.
        TEnvironmentServer server{QByteArray(row.Answer)};
        // Both start at -1, a value that no accepted row gives for both. If they are still -1
        // after an error, the call has not touched them; "22.7:x" shows that a good first number
        // alone is not passed on.
        double temperature = -1;
        double humidity = -1;
        const QString error =
            TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), server.Port(), temperature, humidity);
        EXPECT_EQ(error, QString::fromLatin1(row.Error));
        EXPECT_EQ(temperature, row.Temperature);
        EXPECT_EQ(humidity, row.Humidity);
    }
}

TEST(TCalOptionsEnvironment, SilentServerGivesNoDataReceivedAfterTheWait)
{
    // With the fake clock the wait costs no real time, and the time slept can be read afterwards.
    auto clock = std::make_shared<TFakeClock>();
    // The fake clock is in force until this object goes out of scope, so it has to live as long as
    // the call under test.
    TScopedClock scoped(clock);
    // The braces are needed: with round ones the compiler would read the line as the declaration
    // of a function. The empty payload makes the server accept and then stay silent.
    TEnvironmentServer server{QByteArray()};
    double temperature = -1;
    double humidity = -1;
    EXPECT_EQ(TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), server.Port(), temperature, humidity),
              QStringLiteral("No data received"));
    // Shows that the call really waited for an answer before giving up, 100 in all on the fake
    // clock.
    EXPECT_EQ(clock->Slept(), 100);
    EXPECT_EQ(temperature, -1);
}

TEST(TCalOptionsEnvironment, AReadingThatComesAfterTheWaitIsStillRead)
{
    // The program's clock passes the wait at once (as a hurried or loaded machine may); the
    // server answers 200 ms of real time after the connection.
    auto clock = std::make_shared<TFakeClock>();
    TScopedClock scoped(clock);
    // The answer comes after the fake wait is long over, so the reading can only arrive if the
    // call still looks at the connection in real time.
    TEnvironmentServer server{QByteArray("23.5:41"), 200};
    double temperature = -1;
    double humidity = -1;
    EXPECT_EQ(TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), server.Port(), temperature, humidity),
              QString());
    EXPECT_EQ(temperature, 23.5);
    EXPECT_EQ(humidity, 41.0);
}

TEST(TCalOptionsEnvironment, RefusedConnectionGivesTheSocketErrorText)
{
    int port = 0;
    {
        // The server is built just to get a port number. At the end of this block its destructor
        // closes the socket, so nobody listens on that port and the connection is refused.
        TEnvironmentServer closed{QByteArray()};
        port = closed.Port();
    }
    double temperature = -1;
    double humidity = -1;
    const QString error = TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), port, temperature, humidity);
    // The text comes from the system and differs between platforms, so only two things are
    // checked: there is one, and it is not the message for a server that stays silent.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("No data received"));
    EXPECT_EQ(temperature, -1);
}

TEST(TCalOptionsEnvironment, InstanceReadsOnlyWithTheServerOnAndChecksTheISOWindow)
{
    // The answer is chosen to lie exactly on the upper limits of the default window: 23 + 2.5 =
    // 25.5 degrees and 45 + 33 = 78 percent.
    TEnvironmentServer server{QByteArray("25.5:78")};
    TFreshOptions fresh;
    TCalOptions& o = fresh.Options;
    o.SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    o.SetEnvironmentServerPort(server.Port());

    // With the server switched off both calls return false without connecting, and the stored
    // temperature stays at 23. A false from the range check can therefore also mean that there was
    // no reading.
    EXPECT_FALSE(o.GetEnvironmentInfo());
    EXPECT_FALSE(o.IsISO17025EnvironmentInfoInRange());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(o.Temperature(), 23.0);

    o.SetEnvironmentServerEnabled(true);
    // The check fetches a reading itself, as no other call is made between switching the server on
    // and the new values below.
    EXPECT_TRUE(o.IsISO17025EnvironmentInfoInRange()); // 23 + 2.5 and 45 + 33: the bounds count
    EXPECT_EQ(o.Temperature(), 25.5);
    EXPECT_EQ(o.Humidity(), 78.0);
    // The upper limit is now 45 + 32.9 = 77.9, just under the 78 the server reports, so the
    // humidity alone puts the result out of range; the temperature is still on its limit.
    o.SetISO17025HumidityTolerance(32.9);
    EXPECT_FALSE(o.IsISO17025EnvironmentInfoInRange());
}
