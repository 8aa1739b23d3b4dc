// The main window on the default station lists the adapter carrier; chosen and switched to "KVI",
// its grid names the adapter on each input by the type its TEDS holds, with the serial number the
// factory TEDS carries, as the device list reads the carrier's chips through the device layer.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/main/StationSettings.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"

#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

using E2EAdapterCarrier = E2EProgram;

TEST_F(E2EAdapterCarrier, TheCarrierInKVIModeListsTheAdaptersOnItsInputs)
{
    std::vector<QStringList> rows;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        const QStringList entries = DeviceEntries(AForm);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*D00000C45B03.*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        tabs->SetTabIndex(devices::cdmTEDS);
        tabs->OnChange(tabs);
        QCoreApplication::processEvents();
        ASSERT_EQ(AForm.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
        auto* grid = AForm.findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
        ASSERT_NE(grid, nullptr);
        for (int row = 1; row <= 8; ++row) {
            QStringList cells;
            for (int col = 0; col <= 2; ++col)
                cells << grid->FillCellProps(col, row).Text();
            rows.push_back(cells);
        }
        Shoot(AForm, QStringLiteral("adapter-carrier-kvi"));
        tabs->SetTabIndex(devices::cdmNormal);
        tabs->OnChange(tabs);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& cells = rows[i];
        EXPECT_EQ(cells[1], QLatin1String(app::StationCarrierAdapters[i].ModelName)) << cells.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(cells[2], QLatin1String(app::StationCarrierAdapters[i].SerialNumber));
    }
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
