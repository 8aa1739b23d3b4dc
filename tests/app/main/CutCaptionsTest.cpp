// Every caption drawn whole at 96 dpi and as a 192-dpi screen draws it (text and the control
// library's pixel sizes twice as large): the main window with a device of the default station
// selected, each page of the settings dialog, the procedure dialog and the firmware window.
#include "app/main/MainFormFixtures.h"
#include "app/settings/SettingsFormFixture.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "core/ui/ScaleUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "firmware/ui/FWUpgradeFormUnit.h"
#include "platform/station/DefaultStation.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "support/CutCaptions.h"
#include "support/ZipFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTabWidget>

namespace velmora::app::maintests {
namespace {

// The application font and the screen's pixels per inch of one scale, given back afterwards.
class TScreenScale {
public:
    explicit TScreenScale(int ADpi) : FFont(QApplication::font()), FDpi(core::ScreenPixelsPerInch())
    {
        QFont font = FFont;
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * ADpi / 96);
        else
            font.setPointSizeF(font.pointSizeF() * ADpi / 96);
        QApplication::setFont(font);
        core::SetScreenPixelsPerInch(ADpi);
    }
    ~TScreenScale()
    {
        QApplication::setFont(FFont);
        core::SetScreenPixelsPerInch(FDpi);
    }

private:
    QFont FFont;
    int FDpi;
};

constexpr int CutCaptionScales[] = {96, 192};

std::string Findings(const QStringList& AFound)
{
    return AFound.join(QStringLiteral("\n")).toStdString();
}

class CutCaptions : public MainFormFixture {};

TEST_F(CutCaptions, TheMainWindowWithAStationDeviceAndItsFirmwareWindowDrawEveryCaptionWhole)
{
    platform::station::TDefaultStationOptions options;
    options.InstallFolder = FDir.filePath(QStringLiteral("Station/Marokin"));
    options.WriteDeviceMemory = &WriteStationDeviceMemory;
    platform::station::TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    // The firmware window extracts into the user's cache location.
    qputenv("XDG_CACHE_HOME", FDir.filePath(QStringLiteral("cache")).toUtf8());
    const QString package = FDir.filePath(QStringLiteral("Firmware.vzu"));
    QString error;
    ASSERT_TRUE(testsupport::MakeZipFixture(
        package,
        {{QStringLiteral("updates.xml"),
          "<updates><firmwares><item id=\"ORBEN-CDA\" name=\"ORBEN-CDA\"><versions stage=\"release\">"
          "<v version=\"7.3.14.200\"><files><file ind=\"0\">fx2.iic</file></files></v></versions></item>"
          "</firmwares></updates>"},
         {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fx2.iic"), QByteArray(1024, '\x5a')}},
        error))
        << error.toStdString();
    for (const int dpi : CutCaptionScales) {
        SCOPED_TRACE(dpi);
        TScreenScale scale(dpi);
        // The window is made on a screen of that scale, as the program starts.
        TMainForm& form = ConstructForm();
        form.OnSettingsRead = [&station](TMainForm&, bool) {
            PointInstrumentsAt(StationEndpointsOf(station.Station()), instruments::StandardExternalDevices(),
                               instruments::HighCurrentExternalDevices());
        };
        form.FormCreate();
        ASSERT_GT(form.UUTController().UUTList().Count(), 0);
        form.resize(form.minimumSize());
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(Findings(testsupport::CutCaptions(form)), std::string());

        {
        firmware::ui::TFWUpgradeForm firmware(&form);
        firmware.SetKVDaqController(&devices::KVDaqController());
        firmware.Initiate(QString());
        firmware.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(Findings(testsupport::CutCaptions(firmware)), std::string());
        // The revision columns as devices with an EEPROM revision show them (the EtherCAT
        // devices): the shared columns get narrower, but not narrower than their captions.
        {
            controls::TKVDrawGrid& grid = *firmware.FirmwareUpgradeFrame()->DevicesKVGrid();
            grid.Columns()[std::size_t(firmware::ui::fgcRevision)].Visible = true;
            grid.Columns()[std::size_t(firmware::ui::fgcNewRevision)].Visible = true;
            grid.ApplyColumns();
            const QSize designed = firmware.size();
            firmware.resize(designed + QSize(1, 0));
            firmware.resize(designed);
            firmware.FirmwareUpgradeFrame()->FitWindowToGrid();
            QCoreApplication::processEvents();
            // No text is shortened; on this small test screen the last columns may lie beyond the
            // window's edge, where the grid scrolls sideways to them.
            const QStringList shortened =
                testsupport::CutCaptions(firmware).filter(QStringLiteral("shortened to"));
            EXPECT_EQ(Findings(shortened), std::string());
        }
        // With a package that offers the rack devices new firmware: versions and states in the grid.
        firmware.FirmwareUpgradeFrame()->LoadFirmwarePackage(package);
        QCoreApplication::processEvents();
        ASSERT_EQ(firmware.FirmwareUpgradeFrame()->CellText(firmware::ui::fgcStatus, 1), QStringLiteral("New version available"));
        EXPECT_EQ(Findings(testsupport::CutCaptions(firmware)), std::string());
        }
        FForm.reset();
    }
}

TEST_F(CutCaptions, TheProcedureDialogDrawsEveryCaptionWhole)
{
    TMainForm& form = CreateForm();
    procedure::proceduretests::TFakeDevice device;
    device.AddFakeModule(QStringLiteral("AI 1")).AddFakeTest(procedure::tgAI, 0, QStringLiteral("A1"));
    device.PrepareDevice(procedure::csCheck);
    auto run = core::TThreadEx::Create<procedure::TTestProcedure>(true);
    run->SetTestDevice(&device);
    for (const int dpi : CutCaptionScales) {
        for (const bool iso : {false, true}) {
            SCOPED_TRACE(testing::Message() << dpi << (iso ? " ISO 17025" : ""));
            TScreenScale scale(dpi);
            // The ISO 17025 kind adds its report boxes.
            form.CalOptions().ISO17025Calibration().Enabled = iso;
            TProcedureInitForm dialog(form.CalOptions(), nullptr);
            dialog.Init(*run, !iso);
            dialog.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(Findings(testsupport::CutCaptions(dialog)), std::string());
        }
    }
}

class CutSettingsCaptions : public settingstests::SettingsFormFixture {};

TEST_F(CutSettingsCaptions, EveryPageOfTheSettingsDialogDrawsEveryCaptionWhole)
{
    FObjects->Options.SetAdvancedModeEnabled(true);
    for (const int dpi : CutCaptionScales) {
        SCOPED_TRACE(dpi);
        TScreenScale scale(dpi);
        TSettingsForm& form = OpenForm();
        form.show();
        for (int page = 0; page < form.Pages->count(); ++page) {
            SCOPED_TRACE(page);
            form.ShowPage(page);
            QCoreApplication::processEvents();
            EXPECT_EQ(Findings(testsupport::CutCaptions(form)), std::string());
        }
        FForm.reset();
    }
}

} // namespace
} // namespace velmora::app::maintests
