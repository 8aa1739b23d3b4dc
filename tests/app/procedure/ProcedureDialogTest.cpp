// The procedure dialog on a scripted device: caption, test groups and modules with the select-all
// rule, the measurement conditions from the station's environment server (answering and silent),
// the report status, the ISO 17025 refusal of a condition that is no number, what Start copies
// into a procedure, and the screenshot build/<preset>/screenshots/procedure-dialog.png.
#include "app/main/MainFormFixtures.h"

#include "app/procedure/ReportParametersFrameUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "app/main/StationSettings.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/SimulatedEnvironmentServer.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/FakeDeviceModules.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>

namespace velmora::app::maintests {
namespace {

using procedure::proceduretests::TFakeDevice;
using procedure::proceduretests::TFakeModule;

class ProcedureDialog : public MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        CreateForm();
        FPlatform.Clear();
        // Modules "AI 1" (AI tests), "AI 2" (AI and bridge tests) and "Empty" (no tests).
        FDevice = std::make_unique<TFakeDevice>();
        TFakeModule& first = FDevice->AddFakeModule(QStringLiteral("AI 1"));
        first.AddFakeTest(procedure::tgAI, 0, QStringLiteral("A1"));
        TFakeModule& second = FDevice->AddFakeModule(QStringLiteral("AI 2"));
        second.AddFakeTest(procedure::tgAI, 0, QStringLiteral("A2"));
        second.AddFakeTest(procedure::tgBridge, 0, QStringLiteral("B2"));
        FDevice->AddFakeModule(QStringLiteral("Empty"));
        FDevice->PrepareDevice(procedure::csCheck);
        FProcedure = core::TThreadEx::Create<procedure::TTestProcedure>(true);
        FProcedure->SetTestDevice(FDevice.get());
    }
    void TearDown() override
    {
        FProcedure.reset();
        FDevice.reset();
        MainFormFixture::TearDown();
        core::ResetUserLocale();
    }
    core::TCalOptions& Options() { return FForm->CalOptions(); }
    static QStringList Checked(QListWidget* AList)
    {
        QStringList items;
        for (int i = 0; i < AList->count(); ++i)
            if (AList->item(i)->checkState() == Qt::Checked)
                items << AList->item(i)->text();
        return items;
    }
    static QStringList Enabled(QListWidget* AList)
    {
        QStringList items;
        for (int i = 0; i < AList->count(); ++i)
            if (AList->item(i)->flags() & Qt::ItemIsEnabled)
                items << AList->item(i)->text();
        return items;
    }

    std::unique_ptr<TFakeDevice> FDevice;
    core::TThreadExPtr<procedure::TTestProcedure> FProcedure;
};

TEST_F(ProcedureDialog, ACheckListsOnlyTheDevicesGroupsAndTheModulesWithTests)
{
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Prepare check"));
    ASSERT_EQ(form.TestGroupList()->count(), 19);
    const QString ai = procedure::TestGroupTypeToString(procedure::tgAI);
    const QString bridge = procedure::TestGroupTypeToString(procedure::tgBridge);
    const QString teds = procedure::TestGroupTypeToString(procedure::tgTEDS);
    EXPECT_EQ(Enabled(form.TestGroupList()), (QStringList{ai, bridge}));
    EXPECT_EQ(Checked(form.TestGroupList()), (QStringList{ai, bridge}));
    EXPECT_EQ(form.TestGroupList()->item(int(procedure::tgTEDS))->text(), teds);
    EXPECT_EQ(form.ModulesList()->count(), 3);
    EXPECT_EQ(form.ModulesList()->item(0)->text(), QStringLiteral("AI 1 [AI 1]"));
    EXPECT_EQ(Enabled(form.ModulesList()).size(), 2);
    EXPECT_EQ(Checked(form.ModulesList()).size(), 2);

    // "Select all" off and on again: the disabled items stay unchecked.
    form.CBSelectGroups()->click();
    EXPECT_TRUE(Checked(form.TestGroupList()).isEmpty());
    form.CBSelectGroups()->click();
    EXPECT_EQ(Checked(form.TestGroupList()), (QStringList{ai, bridge}));
    // A list with an unchecked item never shows "Select all" checked.
    form.ModulesList()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form.CBSelectModules()->isChecked());
}

TEST_F(ProcedureDialog, AnAdjustmentFollowedByACheckOffersAndChecksAllNineteenGroups)
{
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, true);
    EXPECT_EQ(Enabled(form.TestGroupList()).size(), 19);
    EXPECT_EQ(Checked(form.TestGroupList()).size(), 19);
}

TEST_F(ProcedureDialog, StartRemovesTheModulesWithoutTestsOrWithoutACheckedGroup)
{
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    form.ButtonStartClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Bridge unchecked: "AI 1" keeps its AI tests, "AI 2" too; the empty module goes.
    form.TestGroupList()->item(int(procedure::tgBridge))->setCheckState(Qt::Unchecked);
    form.ApplyInitToProcedure(*FProcedure);
    QStringList names;
    for (const procedure::TDeviceModule* module : FDevice->EnabledModules())
        names << module->ModuleName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("AI 1"), QStringLiteral("AI 2")}));
    EXPECT_FALSE(FProcedure->TestGroupEnabled(procedure::tgBridge));
    EXPECT_TRUE(FProcedure->TestGroupEnabled(procedure::tgAI));
    EXPECT_EQ(FDevice->Modules().size(), 3u);
}

TEST_F(ProcedureDialog, TheEnvironmentServerFillsReadOnlyEditsInTheLocalesFormatOrLeavesThemEditable)
{
    core::SetUserLocale(QLocale(QLocale::French, QLocale::France));
    platform::station::TSimulatedEnvironmentServer server;
    server.SetReading(23.50, 41.00);
    Options().SetEnvironmentServerEnabled(true);
    Options().SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    Options().SetEnvironmentServerPort(server.Port());
    {
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        EXPECT_EQ(form.TemperatureEdit()->text(), QStringLiteral("23,5"));
        EXPECT_EQ(form.HumidityEdit()->text(), QStringLiteral("41"));
        EXPECT_FALSE(form.TemperatureEdit()->isEnabled());
        EXPECT_FALSE(form.HumidityEdit()->isEnabled());
        EXPECT_FALSE(form.LabelWarning()->text().contains(QStringLiteral("Could not get environment info")));
    }
    server.SetMode(platform::station::TSimulatedEnvironmentServer::emRefuse);
    {
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        EXPECT_TRUE(form.TemperatureEdit()->isEnabled());
        EXPECT_TRUE(form.HumidityEdit()->isEnabled());
        EXPECT_TRUE(form.LabelWarning()->text().split(QLatin1Char('\n')).contains(
            QStringLiteral("Could not get environment info - check server!")));
        EXPECT_EQ(form.TemperatureEdit()->text(), QStringLiteral("23,5"));
    }
}

TEST_F(ProcedureDialog, TheReportStatusListsTheGeneratedKindsAndIsEmptyWithoutReports)
{
    Options().SetGeneratePDFReportsEnabled(true);
    Options().SetGenerateExcelReportsEnabled(true);
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    TInitProcedureReportFrame& frame = *form.ReportParametersFrame();
    // Nobody is logged in to the ERP: nothing is uploaded.
    EXPECT_TRUE(frame.CheckBoxDontUpload()->isChecked());
    EXPECT_EQ(frame.LabelReportStatus()->text(), QStringLiteral("Generate: XML, PDF, Excel"));
    frame.CheckBoxDisableReports()->click();
    EXPECT_EQ(frame.LabelReportStatus()->text(), QString());
    EXPECT_TRUE(frame.CheckBoxDisableCalDate()->isChecked());
    EXPECT_FALSE(frame.CheckBoxDisableCalDate()->isEnabled());
    EXPECT_FALSE(frame.CheckBoxDontUpload()->isEnabled());
}

TEST_F(ProcedureDialog, AnISO17025StartWithAConditionThatIsNoNumberIsRefusedNamingTheField)
{
    core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    Options().ISO17025Calibration().Enabled = true;
    Options().SetTemperature(21.0);
    Options().SetHumidity(40.0);
    struct TConditionCase {
        const char* Temperature;
        const char* Humidity;
        QString Error;
    };
    for (const TConditionCase& row : {TConditionCase{"23.x", "45", QStringLiteral("Temperature is not a valid number.")},
                                      TConditionCase{"23.5", "", QStringLiteral("Humidity is not a valid number.")}}) {
        SCOPED_TRACE(row.Error.toStdString());
        FPlatform.Clear();
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        form.TemperatureEdit()->setText(QString::fromLatin1(row.Temperature));
        form.HumidityEdit()->setText(QString::fromLatin1(row.Humidity));
        form.ButtonStartClick();
        EXPECT_EQ(FPlatform.Messages(), QStringList{row.Error});
        EXPECT_EQ(form.result(), 0); // still open
        EXPECT_EQ(Options().Temperature(), 21.0);
        EXPECT_EQ(Options().Humidity(), 40.0);
    }
    // Outside ISO 17025 a text that is no number is ignored.
    Options().ISO17025Calibration().Enabled = false;
    FPlatform.Clear();
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    form.TemperatureEdit()->setText(QStringLiteral("warm"));
    form.HumidityEdit()->setText(QStringLiteral("42.5"));
    form.ButtonStartClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Options().Temperature(), 21.0);
    EXPECT_EQ(Options().Humidity(), 42.5);
}

TEST_F(ProcedureDialog, ScreenshotOfTheDialog)
{
    Options().SetSpecialCheck(core::scCHGTest);
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    form.resize(form.minimumSize());
    form.show();
    QCoreApplication::processEvents();
    const QPixmap picture = form.grab();
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    dir.mkpath(QStringLiteral("."));
    const QString file = dir.absoluteFilePath(QStringLiteral("procedure-dialog.png"));
    ASSERT_TRUE(picture.save(file));
    EXPECT_EQ(QImage(file).size(), picture.size());
    EXPECT_TRUE(form.LabelWarning()->text().split(QLatin1Char('\n')).contains(QStringLiteral("Special check is enabled!")));
}

TEST_F(ProcedureDialog, TheDefaultStationRunsItsEnvironmentServerWhileStarted)
{
    platform::station::TDefaultStationOptions options;
    options.InstallFolder = FDir.filePath(QStringLiteral("Station/Marokin"));
    options.WriteDeviceMemory = &WriteStationDeviceMemory;
    platform::station::TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    station.EnvironmentServer().SetReading(22.25, 38.5);
    const int port = station.EnvironmentServer().Port();
    double temperature = 0;
    double humidity = 0;
    EXPECT_EQ(core::TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), port, temperature, humidity), QString());
    EXPECT_EQ(temperature, 22.25);
    EXPECT_EQ(humidity, 38.5);
    station.Stop();
    EXPECT_NE(core::TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), port, temperature, humidity), QString());
}

} // namespace
} // namespace velmora::app::maintests
