// What the main window shows of the default station's devices as the factory left them: each
// rack's calibration date from its converter record (the single box, whose record holds none,
// shows "/"), and in the "KVI" view the adapters as the maker's initialisation wrote them
// (hardware version 1-A-1, no calibration yet: the TEDS date record's day 0, 1 January 1998), the
// clamp carrier's calibrated transducer adapter with its calibration date, and a current clamp,
// which is no adapter type, as the adapter table's not-found row that cannot be calibrated there.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/station/StationClamps.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"

#include <QLabel>
#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

using E2EDeviceIdentity = E2EProgram;

struct TShownDevice {
    QString CalDate;                // the device information's "Cal. date:"
    std::vector<QStringList> Teds;  // the "KVI" view's rows 1-3, columns 1-5
    std::vector<QString> TedsHints; // column 1's hint, rows 1-3
};

TEST_F(E2EDeviceIdentity, FactoryDatesVersionsAndAdapterNamesAsShown)
{
    std::map<QString, TShownDevice> shown;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        for (const char* serial : {"D00000C45B00", "D00000C45B01", "D00000C45B03", "D00000C4A004"}) {
            const int index = DeviceEntries(AForm).indexOf(QRegularExpression(QStringLiteral(".*%1.*").arg(QLatin1String(serial))));
            ASSERT_GE(index, 0) << serial;
            combo->setCurrentIndex(index);
            Q_EMIT combo->activated(index);
            QCoreApplication::processEvents();
            TShownDevice& device = shown[QString::fromLatin1(serial)];
            auto* label = AForm.findChild<QLabel*>(QStringLiteral("LabelCalibrationDate"));
            ASSERT_NE(label, nullptr);
            device.CalDate = label->text();
            tabs->SetTabIndex(devices::cdmTEDS);
            tabs->OnChange(tabs);
            QCoreApplication::processEvents();
            if (AForm.MKUSBDeviceFrame()->CalDeviceMode() == devices::cdmTEDS) {
                auto* grid = AForm.findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
                ASSERT_NE(grid, nullptr);
                for (int row = 1; row <= 3; ++row) {
                    QStringList cells;
                    for (int col = 1; col <= 5; ++col)
                        cells << grid->FillCellProps(col, row).Text();
                    device.Teds.push_back(cells);
                    device.TedsHints.push_back(grid->FillCellProps(1, row).Hint());
                }
            }
            tabs->SetTabIndex(0);
            tabs->OnChange(tabs);
            QCoreApplication::processEvents();
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown[QStringLiteral("D00000C45B00")].CalDate, QStringLiteral("/"));
    for (const char* rack : {"D00000C45B01", "D00000C45B03", "D00000C4A004"})
        EXPECT_EQ(shown[QString::fromLatin1(rack)].CalDate, QStringLiteral("15.03.2024")) << rack;

    const TShownDevice& carrier = shown[QStringLiteral("D00000C45B03")];
    ASSERT_EQ(carrier.Teds.size(), 3u);
    const QStringList models = {QStringLiteral("KVI-V-200"), QStringLiteral("KVIi-10A"), QStringLiteral("KVI-TH-K")};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(carrier.Teds[i][0], models[qsizetype(i)]);
        EXPECT_EQ(carrier.Teds[i][1], QStringLiteral("KV1700020%1").arg(i + 1));
        EXPECT_EQ(carrier.Teds[i][2], QStringLiteral("01.01.1998"));
        EXPECT_EQ(carrier.Teds[i][4], QStringLiteral("1-A-1"));
        EXPECT_TRUE(carrier.TedsHints[i].isEmpty()) << carrier.TedsHints[i].toStdString();
    }

    const TShownDevice& clamps = shown[QStringLiteral("D00000C4A004")];
    ASSERT_EQ(clamps.Teds.size(), 3u);
    EXPECT_EQ(clamps.Teds[0], QStringList({QStringLiteral("KVI-NOLVO-CUSTOM"), QString::fromLatin1(app::StationClampAdapterSerial),
                                           QStringLiteral("15.03.2024"), QStringLiteral("/"), QStringLiteral("1-A-1")}));
    // The current clamp's chip: its own header (150-E-1) and serial number, no adapter type.
    EXPECT_EQ(clamps.Teds[1][0], QStringLiteral("JWQ-NOT-FOUND"));
    EXPECT_EQ(clamps.Teds[1][4], QStringLiteral("150-E-1"));
    EXPECT_EQ(clamps.TedsHints[1], QStringLiteral("Calibration of this module is not supported on this device."));
}

} // namespace
} // namespace velmora::e2etests
