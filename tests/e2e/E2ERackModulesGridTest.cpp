// The main window on the default station with the first rack device chosen: its modules grid
// lists the rack's two amplifier modules (type, serial number, calibration date, hardware and
// firmware versions) as their EEPROMs and the modules themselves answer, not "/" in every cell.
#include "e2e/E2EFixture.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"

namespace velmora::e2etests {
namespace {

using E2ERackModulesGrid = E2EProgram;

TEST_F(E2ERackModulesGrid, TheFirstRacksGridListsItsTwoModules)
{
    std::vector<QStringList> rows;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->count(), 2);
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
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
        Shoot(AForm, QStringLiteral("rack-modules-grid"));
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rows.size(), 3u);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const QStringList& cells = rows[std::size_t(slot)];
        EXPECT_EQ(cells[0], QStringLiteral("Ch %1").arg(slot + 1));
        for (int col = 1; col <= 6; ++col) {
            if (col == 4)
                continue; // the module id column
            EXPECT_FALSE(cells[col].isEmpty() || cells[col] == QStringLiteral("/"))
                << col << ": " << cells.join(QStringLiteral(" | ")).toStdString();
        }
        // The factory date of both modules' EEPROMs (15.03.2024), in the program's date format.
        EXPECT_TRUE(cells[3].contains(QStringLiteral("2024"))) << cells[3].toStdString();
    }
    // Slot 0 holds serial 0x00C45B11, slot 1 0x00C45B12: eight hexadecimal digits each, as the
    // serial numbers printed on the modules.
    EXPECT_EQ(rows[0][2], QStringLiteral("00C45B11"));
    EXPECT_EQ(rows[1][2], QStringLiteral("00C45B12"));
    EXPECT_EQ(rows[2][1], QStringLiteral("/")) << "slot 2 is empty";
}

} // namespace
} // namespace velmora::e2etests
