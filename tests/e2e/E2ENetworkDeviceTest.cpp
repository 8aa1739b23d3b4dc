// The main window on the default station finds the station's network device at 192.168.10.1 over
// a real SSH wire (the deployment's root password on both sides): the device list names it, and
// chosen, its modules grid lists its two LV modules as the device describes them. Taken off the
// station, it leaves the list at the next refresh.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"

#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

using E2ENetworkDevice = E2EProgram;

TEST_F(E2ENetworkDevice, TheStationsDeviceIsListedWithItsTwoModulesAndLeavesWhenRemoved)
{
    QStringList before;
    QStringList after;
    std::vector<QStringList> rows;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        before = DeviceEntries(AForm);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = before.indexOf(QRegularExpression(QStringLiteral(".*OrbenVOV \\(VOV0001023\\).*")));
        ASSERT_GE(index, 0) << before.join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* grid = AForm.findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->isVisible());
        for (int row = 1; row <= 3; ++row) {
            QStringList cells;
            for (int col = 0; col <= 6; ++col)
                cells << grid->FillCellProps(col, row).Text();
            rows.push_back(cells);
        }
        Shoot(AForm, QStringLiteral("network-device"));

        ASSERT_TRUE(Station().SetNetworkDevicePresent(false));
        AForm.MKUSBDeviceFrame()->ButtonRefreshClick();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
        after = DeviceEntries(AForm);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rows.size(), 3u);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const QStringList& cells = rows[std::size_t(slot)];
        EXPECT_EQ(cells[0], QStringLiteral("Ch %1").arg(slot + 1));
        EXPECT_EQ(cells[1], QStringLiteral("LV")) << cells.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(cells[2].contains(QStringLiteral("LV350010%1").arg(slot + 1))) << cells[2].toStdString();
        EXPECT_TRUE(cells[3].contains(QStringLiteral("2024"))) << cells[3].toStdString();
        EXPECT_EQ(cells[4], QStringLiteral("35.0.1.0"));
        EXPECT_EQ(cells[5], QStringLiteral("1.3.0.0"));
        EXPECT_EQ(cells[6], QStringLiteral("2.4.1"));
    }
    EXPECT_EQ(rows[2][1], QStringLiteral("/")) << "the device has two modules";
    EXPECT_EQ(after.size(), before.size() - 1) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral("VOV0001023")).isEmpty()) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
