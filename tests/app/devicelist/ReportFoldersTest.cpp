// The report folders the device list opens (through the recording shell) for the device, a module
// and a sensor-interface adapter, in the normal and the sensor-adapter mode, their fall-backs, the
// warning when there is none, and the calibration-data views.
#include "DeviceListFixture.h"

#include "controls/KVTabControl.h"
#include "controls/MemoFormUnit.h"
#include "controls/grid/KVDrawGrid.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace velmora::app::devicelisttest {
namespace {

class ReportFoldersTest : public DeviceListFrameTest {
protected:
    void SetUp() override
    {
        DeviceListFrameTest::SetUp();
        FUnit = AddUnit();
        FUnit->A.Name = QStringLiteral("Orben");
        FUnit->A.Serial = QStringLiteral("D0C45B01");
        FUnit->A.SystemSerial = QStringLiteral("D00000C45B02");
        FUnit->A.Amplifiers = true;
        FUnit->A.KVI = true;
        FUnit->A.MaxModules = 2;
        FUnit->AddModule(QStringLiteral("ORB-STG"), QStringLiteral("D0074AC2A5"));
        FUnit->AddModule(QStringLiteral("ORB-V"), QStringLiteral("D0074AC2A6"));
        InstallUnits(FUnit);
        MakeFrame();
    }
    QString Db(const QString& APath) const { return FDir.path() + QLatin1Char('/') + APath; }
    void MakeFolder(const QString& APath) const { ASSERT_TRUE(QDir().mkpath(Db(APath))); }
    void SelectRow(int ARow)
    {
        auto* grid = Find<controls::TKVDrawGrid>("ModulesGrid");
        grid->SetCurrentCellRaw(1, ARow, true);
        ASSERT_EQ(grid->Row(), ARow);
    }
    void ChooseMode(devices::TCalDeviceMode AMode)
    {
        auto* tabs = Find<controls::TKVTabControl>("ModeTabControl");
        tabs->SetTabIndex(AMode);
        tabs->OnChange(tabs);
    }
    // The folder the command opened, or the warning it showed instead.
    QString Open(TReportType AType, int ATag)
    {
        const auto before = FShell->Requests().size();
        FMessages.clear();
        FFrame->OpenXmlOrPdfReportFolder(AType, ATag);
        const auto requests = FShell->Requests();
        if (requests.size() > before) {
            EXPECT_EQ(requests.back().Kind, platform::srkOpenFolder);
            EXPECT_TRUE(FMessages.empty());
            return requests.back().Target;
        }
        EXPECT_EQ(FMessages.size(), 1u);
        if (FMessages.empty())
            return QString();
        EXPECT_EQ(FMessages.front().Type, core::mtWarning);
        return FMessages.front().Text;
    }
    QString Folder(const QString& APath) const { return Db(APath) + QLatin1Char('/'); }

    TFrameTestUnit* FUnit = nullptr;
};

const QString KDeviceListNoReports = QStringLiteral("No reports found.");

TEST_F(ReportFoldersTest, NormalModeFoldersOfTheDeviceAndItsModules)
{
    SelectRow(1);
    // Nothing on disk yet.
    EXPECT_EQ(Open(rtPdf, 0), KDeviceListNoReports);
    EXPECT_EQ(Open(rtXml, 1), KDeviceListNoReports);

    MakeFolder(QStringLiteral("Reports/D00000C45B02"));
    MakeFolder(QStringLiteral("Orben-ACC/D0074AC2A5"));
    MakeFolder(QStringLiteral("ORB-V/D0074AC2A6"));
    struct TCase {
        const char* Name;
        int Row;
        TReportType Type;
        int Tag;
        QString Expected;
    };
    const TCase cases[] = {
        // PDF reports by the system serial number, whatever row is chosen.
        {"device pdf", 1, rtPdf, 0, Folder(QStringLiteral("Reports/D00000C45B02"))},
        {"module pdf", 2, rtPdf, 1, Folder(QStringLiteral("Reports/D00000C45B02"))},
        // Module XML: name and serial, else the family folder of the serial number.
        {"module xml, own folder", 2, rtXml, 1, Folder(QStringLiteral("ORB-V/D0074AC2A6"))},
        {"module xml, family folder", 1, rtXml, 1, Folder(QStringLiteral("Orben-ACC/D0074AC2A5"))},
        // The device itself: its name and serial number, else its family folder (none here).
        {"device xml", 1, rtXml, 0, KDeviceListNoReports},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectRow(c.Row);
        EXPECT_EQ(Open(c.Type, c.Tag), c.Expected);
    }
    MakeFolder(QStringLiteral("Orben/D0C45B01"));
    EXPECT_EQ(Open(rtXml, 0), Folder(QStringLiteral("Orben/D0C45B01")));
    // A desktop without a file manager takes nothing: the operator is told.
    FShell->Result = false;
    FMessages.clear();
    FFrame->OpenXmlOrPdfReportFolder(rtXml, 0);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages.front().Type, core::mtWarning);
    EXPECT_EQ(FMessages.front().Text,
              QStringLiteral("No file manager is available to open %1.").arg(Folder(QStringLiteral("Orben/D0C45B01"))));
    FShell->Result = true;

    // A device with amplifiers but no system serial number has no PDF folder.
    FUnit->A.SystemSerial.clear();
    EXPECT_EQ(Open(rtPdf, 0), KDeviceListNoReports);
}

TEST_F(ReportFoldersTest, SensorModeFoldersOfTheDeviceAndItsAdapters)
{
    ChooseMode(devices::cdmTEDS);
    // Input 1: the station's accelerometer TEDS (serial 240315), which no adapter type matches;
    // input 2: a charge calibration adapter.
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*FUnit);
    ASSERT_NE(helper, nullptr);
    TFrameTestTedsChips chips(2);
    chips.Load(0, platform::station::StationSensorTedsPage());
    chips.Write(*helper, 2, {{-1, 2, 'A', 1, QStringLiteral("T200"), core::EncodeDate(2022, 5, 4)}}, 1);
    for (const char* path : {"KVI", "Reports", "JWQ/JWQ-NOT-FOUND/240315", "QRN-PEL-ADAPTER/T200", "Reports/240315"})
        MakeFolder(QString::fromLatin1(path));

    struct TCase {
        const char* Name;
        int Row;
        TReportType Type;
        int Tag;
        QString Expected;
    };
    const TCase cases[] = {
        {"device xml", 1, rtXml, 0, Folder(QStringLiteral("KVI"))},
        {"device pdf", 2, rtPdf, 0, Folder(QStringLiteral("Reports"))},
        {"older adapter line falls back to JWQ", 1, rtXml, 1, Folder(QStringLiteral("JWQ/JWQ-NOT-FOUND/240315"))},
        {"adapter xml, own folder", 2, rtXml, 1, Folder(QStringLiteral("QRN-PEL-ADAPTER/T200"))},
        {"adapter pdf", 1, rtPdf, 1, Folder(QStringLiteral("Reports/240315"))},
        {"adapter pdf, none yet", 2, rtPdf, 1, KDeviceListNoReports},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectRow(c.Row);
        EXPECT_EQ(Open(c.Type, c.Tag), c.Expected);
    }
    // Without a TEDS on the input there is no name to form a folder with.
    chips.Unplug(1);
    helper->ScanTeds();
    SelectRow(2);
    EXPECT_EQ(Open(rtXml, 1), KDeviceListNoReports);
    EXPECT_EQ(Open(rtPdf, 1), KDeviceListNoReports);
}

TEST_F(ReportFoldersTest, CalibrationDataWithoutEntriesIsReportedAndManualEntryFailureIsToldOnlyForModules)
{
    SelectRow(0);
    FFrame->MenuItemViewCalibrationDataClick();
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("No calibration data available to show.")});

    FMessages.clear();
    FFrame->MenuItemViewModuleEnterCalibrationDataManuallyClick();
    EXPECT_TRUE(FMessages.empty()) << "the caption row is outside the module list";
    SelectRow(1);
    FFrame->MenuItemViewModuleEnterCalibrationDataManuallyClick();
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Operation has failed or is not supported on this module.")});
}

TEST_F(ReportFoldersTest, CalibrationDataComeFromTheRowsModuleOrOnTheCaptionRowFromTheDevice)
{
    FUnit->A.CalibrationData = {QStringLiteral("device gain 1.0001")};
    static_cast<TFrameTestModule*>(FUnit->Modules().GetModule(1))->CalibrationData = {QStringLiteral("module offset 3"),
                                                                                        QStringLiteral("module gain 2")};
    struct TCase {
        int Row;
        QStringList Lines;
    };
    const TCase cases[] = {{0, {QStringLiteral("device gain 1.0001")}},
                           {2, {QStringLiteral("module offset 3"), QStringLiteral("module gain 2")}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row);
        SelectRow(c.Row);
        QString title;
        QStringList lines;
        // The text window is modal: read it and close it from the event loop it runs.
        QTimer::singleShot(0, [&] {
            if (auto* form = dynamic_cast<controls::TMemoForm*>(QApplication::activeModalWidget())) {
                title = form->windowTitle();
                lines = form->Lines();
                form->reject();
            }
        });
        FFrame->MenuItemViewCalibrationDataClick();
        EXPECT_EQ(title, QStringLiteral("Calibration info"));
        EXPECT_EQ(lines, c.Lines);
        EXPECT_TRUE(FMessages.empty());
    }
}

} // namespace
} // namespace velmora::app::devicelisttest
