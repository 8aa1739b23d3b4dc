// The data grid's column widths and scroll bars: the proportional bars on the 0..127 scale, the
// column-border grab zone, auto widths, column moving by drag, and the same rules driven through
// an offscreen grid.
#include "controls/grid/KVDrawGridViewLogic.h"

#include "GridViewTestSupport.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::controls::gridview {
namespace {

// The thumb must show the visible share of the whole, and the positions must still run 0..127
// (the last thumb position is Max - Page + 1).
TEST(GridScrollLogic, ProportionalThumbKeepsThePositionScale)
{
    struct TCase {
        double Total;
        double Visible;
    };
    const TCase cases[] = {{100, 20}, {30, 29}, {1000, 10}, {5, 1}, {12000, 800}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Total << " / " << c.Visible);
        const TScrollBarSetup bar = ProportionalScrollBar(c.Total, c.Visible);
        EXPECT_FALSE(bar.Disabled);
        EXPECT_EQ(bar.Max - bar.Page + 1, 127);
        const double share = static_cast<double>(bar.Page) / (bar.Max + 1);
        EXPECT_NEAR(share, c.Visible / c.Total, 0.02);
    }
    // 100 rows with 20 visible: r = 4, range 0 .. round(127 / 4 + 127) = 159, page 33.
    EXPECT_EQ(ProportionalScrollBar(100, 20), (TScrollBarSetup{false, 159, 33}));
}

TEST(GridScrollLogic, BarsThatShowEverythingAreDisabledOrPlain)
{
    EXPECT_EQ(ProportionalScrollBar(40, 40), (TScrollBarSetup{true, 127, 0}));
    // Nothing visible, or more room than content: the plain 0..127 bar without a page.
    EXPECT_EQ(ProportionalScrollBar(40, 0), (TScrollBarSetup{false, 127, 0}));
    EXPECT_EQ(ProportionalScrollBar(10, 40), (TScrollBarSetup{false, 127, 0}));
}

TEST(GridScrollLogic, PositionsMapToFirstIndexAndBack)
{
    EXPECT_EQ(ScrollPositionToFirst(0, 1, 81), 1);
    EXPECT_EQ(ScrollPositionToFirst(127, 1, 81), 81);
    EXPECT_EQ(ScrollPositionToFirst(200, 1, 81), 81);
    EXPECT_EQ(ScrollPositionToFirst(50, 1, 1), 1);
    for (int first = 1; first <= 81; ++first)
        EXPECT_EQ(ScrollPositionToFirst(FirstToScrollPosition(first, 1, 81), 1, 81), first) << first;
}

TEST(GridScrollLogic, BorderGrabZoneRunsFromThreeLeftToFourRight)
{
    // Borders of three displayed columns at x = 50, 120 and 200; the second is scrolled away.
    const std::vector<int> borders = {50, -1, 200};
    struct TCase {
        int X;
        int Index;
    };
    const TCase cases[] = {{46, -1}, {47, 0}, {50, 0}, {53, 0}, {54, -1}, {120, -1}, {197, 2}, {203, 2}, {204, -1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.X);
        const TSizingHit hit = ColumnSizingHit(borders, c.X);
        EXPECT_EQ(hit.Index, c.Index);
        if (hit.Index >= 0) {
            // Dragging with the offset keeps the border under the grab point.
            EXPECT_EQ(c.X + hit.Offset, hit.Position);
            EXPECT_EQ(hit.Position, borders[static_cast<std::size_t>(hit.Index)]);
        }
    }
}

TEST(GridScrollLogic, AutoWidthColumnsShareTheFreeWidthRoundedDown)
{
    EXPECT_EQ(AutoColumnWidth(500, 199, 2), 150);   // 301 / 2 = 150.5
    EXPECT_EQ(AutoColumnWidth(500, 100, 3), 133);
    EXPECT_EQ(AutoColumnWidth(500, 100, 0), 0);
    EXPECT_EQ(AutoColumnWidth(100, 250, 2), 0);     // never negative
}

// A drag over several positions in either direction: the map and the sort indexes move together,
// so that ordering the shown columns by SortIndex again gives the map.
TEST(GridScrollLogic, MovingAColumnCarriesItsSortIndexAlong)
{
    struct TCase {
        int From;
        int To;
        std::vector<int> Expected;
    };
    const TCase cases[] = {{0, 3, {2, 3, 4, 0, 1}}, {4, 1, {0, 1, 2, 3, 4}}, {2, 2, {0, 2, 3, 4, 1}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.From << " -> " << c.To);
        // Real columns 0..4 with sort indexes putting them in the order 0, 2, 3, 4, 1.
        std::vector<int> sortIndex = {10, 40, 11, 12, 13};
        std::vector<int> map = {0, 2, 3, 4, 1};
        MoveDisplayedColumn(map, c.From, c.To, [&](int AReal) -> int& { return sortIndex[AReal]; });
        EXPECT_EQ(map, c.Expected);
        for (std::size_t i = 1; i < map.size(); ++i)
            EXPECT_LT(sortIndex[map[i - 1]], sortIndex[map[i]]) << i;
    }
}

} // namespace
} // namespace velmora::controls::gridview

namespace velmora::controls::controltests {
namespace {

class GridScrollTest : public TGridViewTest {
protected:
    void SetUp() override
    {
        TGridViewTest::SetUp();
        MakeGrid({{"Name", ctText}, {"Value", ctText}, {"Push", ctButton}},
                 {{"a", "v1", false}, {"b", "v2", false}, {"c", "v3", false}});
        Grid().OnCellAction = [this](TKVDrawGrid*, int, int, TKVCellAction&) { ++FActions; };
    }
    int FActions = 0;
};

TEST_F(GridScrollTest, DraggingACaptionMovesTheColumnKeepsTheOrderAndActsOnNothing)
{
    TKVGridOptions options = Grid().KVGridOptions();
    options.Include(kvgColMoving);
    Grid().SetKVGridOptions(options);
    Down(At(1, 0));
    MoveTo(At(2, 0));
    Up(At(2, 0));
    EXPECT_EQ(Grid().SortedCols(), (std::vector<int>{0, 2, 1}));
    EXPECT_LT(Grid().Columns()[2].SortIndex, Grid().Columns()[1].SortIndex);
    EXPECT_EQ(FActions, 0) << "the mouse-up that ends a drag performs no action";
    Grid().ApplyColumns();
    EXPECT_EQ(Grid().SortedCols(), (std::vector<int>{0, 2, 1}));
    // The next click acts again.
    ClickCell(1, 1);
    EXPECT_EQ(FActions, 1);
}

TEST_F(GridScrollTest, DraggingABorderRemembersTheWidthAndADoubleClickRestoresTheDesignWidth)
{
    const int border = Grid().CellRect(1, 0).Right;
    Down(QPoint(border + 2, 10));
    MoveTo(QPoint(border + 32, 10));
    Up(QPoint(border + 32, 10));
    EXPECT_EQ(Grid().Columns()[1].Width, 110);
    EXPECT_EQ(Grid().ColWidths(1), 110);
    EXPECT_EQ(FActions, 0);
    // A border below the caption cannot be grabbed.
    Down(QPoint(Grid().CellRect(1, 1).Right, 30));
    Up(QPoint(Grid().CellRect(1, 1).Right, 30));
    EXPECT_EQ(Grid().Columns()[1].Width, 110);

    Down(QPoint(Grid().CellRect(1, 0).Right - 1, 10), TShiftState{ssDouble});
    Up(QPoint(Grid().CellRect(1, 0).Right - 1, 10));
    EXPECT_EQ(Grid().Columns()[1].Width, 80);
    EXPECT_EQ(Grid().ColWidths(1), 80);
}

TEST_F(GridScrollTest, AutoWidthColumnsShareTheFreeClientWidth)
{
    Grid().Columns()[1].AutoWidth = true;
    Grid().Columns()[2].AutoWidth = true;
    Grid().resize(401, 260);
    QApplication::processEvents();
    const int expected = (Grid().viewport()->width() - 80) / 2;
    EXPECT_EQ(Grid().Columns()[1].Width, expected);
    EXPECT_EQ(Grid().Columns()[2].Width, expected);
    EXPECT_EQ(Grid().ColWidths(2), expected);
    EXPECT_EQ(Grid().Columns()[0].Width, 80);
}

TEST_F(GridScrollTest, AVerticalBarWithNothingToScrollIsDisabledNotHidden)
{
    QScrollBar* bar = Grid().verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isEnabled());

    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("v%1").arg(i), false});
    FOwner->SetRows(rows);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 127);
    const int visible = Grid().VisibleRowCount();
    EXPECT_NEAR(static_cast<double>(bar->pageStep()) / (bar->maximum() + bar->pageStep()), visible / 60.0, 0.02);

    // The wheel scrolls one line per notch and leaves the cursor alone.
    ClickCell(1, 2);
    QWheelEvent notch(QPointF(50, 50), Grid().mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Grid().viewport(), &notch);
    EXPECT_EQ(Grid().TopRow(), 2);
    EXPECT_EQ(Grid().CursorRow(), 2);

    // The end of the bar shows the last row in full.
    bar->setValue(127);
    EXPECT_EQ(Grid().TopRow() + Grid().VisibleRowCount() - 1, 60);
    bar->setValue(0);
    EXPECT_EQ(Grid().TopRow(), 1);
}

} // namespace
} // namespace velmora::controls::controltests
