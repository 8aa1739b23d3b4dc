// The main window on the default station, drawn offscreen into
// build/<preset>/screenshots/main-window-*.png: a device selected, no device at all, KVI mode.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "controls/KVTabControl.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "platform/station/DefaultStation.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace velmora::app::maintests {
namespace {

class MainWindowScreenshot : public MainFormFixture {
protected:
    static QString ScreenshotFile(const QString& AName)
    {
        // The test executable lives in build/<preset>/tests.
        QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        dir.mkpath(QStringLiteral("."));
        return dir.absoluteFilePath(QStringLiteral("main-window-%1.png").arg(AName));
    }
    // Shows the window at its minimum size, draws it and checks the file holds that picture.
    void Shoot(TMainForm& AForm, const QString& AName)
    {
        AForm.resize(AForm.minimumSize());
        AForm.show();
        QCoreApplication::processEvents();
        const QPixmap picture = AForm.grab();
        const QString file = ScreenshotFile(AName);
        ASSERT_TRUE(picture.save(file)) << file.toStdString();
        const QImage back(file);
        EXPECT_EQ(back.size(), picture.size());
        EXPECT_GE(back.width(), 750);
        EXPECT_GE(back.height(), 640);
    }
    template <typename TWidget>
    TWidget* Find(TMainForm& AForm, const char* AName) const
    {
        auto* widget = AForm.findChild<TWidget*>(QString::fromLatin1(AName));
        EXPECT_NE(widget, nullptr) << AName;
        return widget;
    }
    std::unique_ptr<platform::station::TDefaultStation> StartStation()
    {
        platform::station::TDefaultStationOptions options;
        options.InstallFolder = FDir.filePath(QStringLiteral("Station/Marokin"));
        options.WriteDeviceMemory = &WriteStationDeviceMemory;
        auto station = std::make_unique<platform::station::TDefaultStation>(options);
        EXPECT_TRUE(station->Start());
        return station;
    }
};

TEST_F(MainWindowScreenshot, NoDevice)
{
    TMainForm& form = CreateForm();
    auto* combo = Find<QComboBox>(form, "ComboBoxDeviceSelect");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("-"));
    EXPECT_TRUE(Find<QWidget>(form, "PanelDeviceInformation")->isHidden());
    EXPECT_TRUE(Find<QWidget>(form, "PanelDeviceModules")->isHidden());
    Shoot(form, QStringLiteral("no-device"));
}

TEST_F(MainWindowScreenshot, DeviceSelectedOnTheDefaultStation)
{
    auto station = StartStation();
    // As the program starts for the first time: every instrument points at the station.
    TMainForm& form = ConstructForm();
    form.OnSettingsRead = [&station](TMainForm&, bool AFirstStart) {
        EXPECT_TRUE(AFirstStart);
        PointInstrumentsAt(StationEndpointsOf(station->Station()), instruments::StandardExternalDevices(),
                           instruments::HighCurrentExternalDevices());
    };
    form.FormCreate();
    EXPECT_FALSE(form.LabelErr()->text().contains(QLatin1String("not connected"))) << form.LabelErr()->text().toStdString();
    ASSERT_EQ(form.UUTController().UUTList().Count(), 2);
    auto* combo = Find<QComboBox>(form, "ComboBoxDeviceSelect");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_TRUE(combo->itemText(i).startsWith(QStringLiteral("%1 - ").arg(i + 1))) << combo->itemText(i).toStdString();
    EXPECT_TRUE(combo->itemText(0).endsWith(QStringLiteral(")")));
    EXPECT_NE(form.UUTController().SelectedUUT(), nullptr);
    EXPECT_FALSE(Find<QWidget>(form, "PanelDeviceInformation")->isHidden());
    Shoot(form, QStringLiteral("device-selected"));
}

// In automation mode the window does not scan at creation: the station's devices stay unlisted.
TEST_F(MainWindowScreenshot, AutomationModeDoesNotScanAtCreation)
{
    auto station = StartStation();
    TMainForm& form = CreateForm({QStringLiteral("--mode=automation")});
    EXPECT_EQ(form.UUTController().UUTList().Count(), 0);
    EXPECT_EQ(Find<QComboBox>(form, "ComboBoxDeviceSelect")->currentText(), QStringLiteral("-"));
}

// No unit of the default station can calibrate sensor adapters yet: a unit that can stands in.
TEST_F(MainWindowScreenshot, KVIMode)
{
    TMainForm& form = CreateForm();
    auto unit = devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>();
    unit->A.Name = QStringLiteral("ORBEN-CDA");
    unit->A.Serial = QStringLiteral("D00000C45B01");
    unit->A.KVI = true;
    unit->A.MaxModules = 4;
    devices::TUnitUnderTest* raw = unit.get();
    auto list = std::make_unique<devices::TUnitUnderTestList>(true);
    list->Add(std::move(unit));
    form.UUTController().SetUUTList(std::move(list));
    form.UUTController().SetSelectedUUT(raw);
    form.MKUSBDeviceFrame()->RefreshDevices(false);
    auto* tabs = Find<controls::TKVTabControl>(form, "ModeTabControl");
    ASSERT_NE(tabs, nullptr);
    tabs->SetTabIndex(devices::cdmTEDS);
    tabs->OnChange(tabs); // as a click on the tab
    EXPECT_EQ(form.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
    Shoot(form, QStringLiteral("kvi-mode"));
}

} // namespace
} // namespace velmora::app::maintests
