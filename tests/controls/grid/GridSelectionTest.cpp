// The data grid's cursor and selection under mouse and keyboard: column-oriented multi-selection
// with Shift and Ctrl, clicks inside a selection, a drag released on the caption, keyboard ranges,
// caption sorting clicks, the selection commands and their events.
#include "GridViewTestSupport.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora::controls::controltests {
namespace {

class GridSelectionTest : public TGridViewTest {
protected:
    void SetUp() override
    {
        TGridViewTest::SetUp();
        // Real column 2 is a push-button column: no multi-selection.
        MakeGrid({{"Name", ctText}, {"Value", ctText}, {"Push", ctButton}},
                 {{"a", "v1", false}, {"b", "v2", false}, {"c", "v3", false}, {"d", "v4", false}, {"e", "v5", false}});
    }
};

TEST_F(GridSelectionTest, ShiftAndCtrlSelectWithinOneColumnAndAnotherColumnClearsThem)
{
    int selectedEvents = 0;
    Grid().OnCellSelected = [&](TKVDrawGrid*, int, int, bool) { ++selectedEvents; };
    ClickCell(1, 1);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1}));
    EXPECT_EQ(Grid().CursorCol(), 1);
    EXPECT_EQ(Grid().CursorRow(), 1);

    ClickCell(1, 3, TShiftState{ssShift});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Grid().IsMultiSelect());
    ClickCell(1, 5, TShiftState{ssCtrl});
    ClickCell(1, 2, TShiftState{ssCtrl});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 3, 5}));
    // The cursor stays where the range started.
    EXPECT_EQ(Grid().CursorRow(), 1);
    EXPECT_GT(selectedEvents, 0);

    // A column without multi-selection takes the selection alone.
    ClickCell(2, 4);
    EXPECT_TRUE(SelectedRows(1).empty());
    EXPECT_EQ(SelectedRows(2), (std::vector<int>{4}));
    EXPECT_FALSE(Grid().IsMultiSelect());
}

TEST_F(GridSelectionTest, ClickInsideAMultiSelectionKeepsItUnlessMouseAlwaysSelects)
{
    ClickCell(1, 1);
    ClickCell(1, 3, TShiftState{ssShift});
    ClickCell(1, 2);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Grid().CursorRow(), 1);

    TKVGridOptions options = Grid().KVGridOptions();
    options.Include(kvgMouseAlwaysSelect);
    Grid().SetKVGridOptions(options);
    ClickCell(1, 2);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{2}));
    EXPECT_EQ(Grid().CursorRow(), 2);
}

TEST_F(GridSelectionTest, DragReleasedOnTheCaptionSelectsTheWholeColumn)
{
    std::vector<bool> startStop;
    Grid().OnCellMultiSelectStartStop = [&](TKVDrawGrid*, TKVCellMultiselectStartStop& APayload) {
        startStop.push_back(APayload.Start());
    };
    Down(At(1, 3));
    MoveTo(At(1, 2));
    MoveTo(At(1, 0));
    Up(At(1, 0));
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Grid().CursorCol(), 1);
    // One range selection: raised once during the drag, lowered once at the end.
    EXPECT_EQ(startStop, (std::vector<bool>{true, false}));

    // A press on the push-button column released on its caption selects nothing more.
    Down(At(2, 3));
    MoveTo(At(2, 0));
    Up(At(2, 0));
    EXPECT_EQ(Grid().CursorRow(), -99);
    EXPECT_TRUE(SelectedRows(1).empty());
}

TEST_F(GridSelectionTest, ShiftArrowsGrowTheRangeBetweenFirstAndLastRowWithoutMovingTheCursor)
{
    ClickCell(1, 3);
    Key(Qt::Key_Shift, TShiftState{ssShift});
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Up, TShiftState{ssShift});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    for (int i = 0; i < 10; ++i)
        Key(Qt::Key_Down, TShiftState{ssShift});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{3, 4, 5}));
    Key(Qt::Key_Home, TShiftState{ssShift});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Grid().CursorRow(), 3);
    EXPECT_EQ(Grid().CursorCol(), 1);

    // Esc collapses the range to the cursor cell; plain arrows move the cursor and select.
    Key(Qt::Key_Escape);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{3}));
    Key(Qt::Key_Down);
    EXPECT_EQ(Grid().CursorRow(), 4);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{4}));
    Key(Qt::Key_End);
    EXPECT_EQ(Grid().CursorRow(), 5);
    Key(Qt::Key_Home);
    EXPECT_EQ(Grid().CursorRow(), 1);
}

TEST_F(GridSelectionTest, CaptionClicksRotateAscendingDescendingUnsortedForColumnZeroOnly)
{
    TKVGridOptions options = Grid().KVGridOptions();
    options.Include(kvgQuickSorting);
    Grid().SetKVGridOptions(options);
    auto clicks = [&](int ACol) {
        std::vector<std::pair<int, bool>> seen;
        for (int i = 0; i < 3; ++i) {
            ClickCell(ACol, 0);
            seen.emplace_back(Grid().SortColumn(), Grid().SortIncremental());
        }
        return seen;
    };
    const std::vector<std::pair<int, bool>> first = clicks(0);
    EXPECT_EQ(first[0], std::make_pair(0, true));
    EXPECT_EQ(first[1], std::make_pair(0, false));
    EXPECT_EQ(first[2].first, -1);
    const std::vector<std::pair<int, bool>> second = clicks(1);
    EXPECT_EQ(second[0], std::make_pair(1, true));
    EXPECT_EQ(second[1], std::make_pair(1, false));
    EXPECT_EQ(second[2], std::make_pair(1, true));
    // Descending by the name column puts "e" first.
    EXPECT_EQ(FOwner->DisplayedRows(), (std::vector<int>{1, 2, 3, 4, 5}));
    ClickCell(1, 0);
    EXPECT_EQ(FOwner->DisplayedRows(), (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(GridSelectionTest, SelectionCommandsAndTheirEvents)
{
    int deselects = 0;
    Grid().OnCellsDeselect = [&](TKVDrawGrid*) { ++deselects; };
    Grid().ClearSelection();
    EXPECT_EQ(deselects, 1) << "also when nothing was selected";

    Grid().SelectRows({4});
    EXPECT_EQ(Grid().CursorRow(), 4);
    EXPECT_EQ(Grid().CursorCol(), 1);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{4}));

    std::vector<bool> startStop;
    Grid().OnCellMultiSelectStartStop = [&](TKVDrawGrid*, TKVCellMultiselectStartStop& APayload) {
        startStop.push_back(APayload.Start());
    };
    Grid().SelectRows({1, 2});
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(Grid().MultilineSelect());
    EXPECT_EQ(startStop, (std::vector<bool>{true}));
    EXPECT_TRUE(Grid().IsRowSelected(2));
    EXPECT_FALSE(Grid().IsRowSelected(3));
    EXPECT_TRUE(Grid().IsColumnSelected(1));
    EXPECT_FALSE(Grid().IsColumnSelected(0));
    EXPECT_THROW(Grid().IsCellSelected(1, 6), core::ERangeError);

    // A filtered-out row cannot be selected as a row.
    Grid().ResetCursor();
    Grid().SetFilterStr(QStringLiteral("v2"));
    Grid().SelectRow(4);
    EXPECT_EQ(Grid().CursorRow(), -99);
    Grid().SelectRow(2);
    EXPECT_EQ(Grid().CursorRow(), 1);
}

// The owner's lock is free while a modal picker opened by a click is showing, and held again
// afterwards, also when the picker throws.
TEST_F(GridSelectionTest, OwnersLockIsReleasedAroundTheColourPicker)
{
    MakeGrid({{"Name", ctText}, {"Colour", ctColor}}, {{"a", 0x0000FF}, {"b", 0x00FF00}});
    Grid().OnCellInput = [](TKVDrawGrid*, int, int, TKVCellInput&) {};
    std::recursive_mutex sync;
    Grid().SetSyncObject(&sync);
    std::lock_guard<std::recursive_mutex> held(sync);
    bool freeWhilePicking = false;
    int picks = 0;
    Grid().ModalHooks.PickColor = [&](TKVDrawGrid*, TColor&) {
        ++picks;
        std::thread probe([&] {
            freeWhilePicking = sync.try_lock();
            if (freeWhilePicking)
                sync.unlock();
        });
        probe.join();
        if (picks == 2)
            throw std::runtime_error("picker failed");
        return false;
    };
    ClickCell(1, 1);
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(freeWhilePicking);
    EXPECT_THROW(ClickCell(1, 1), std::runtime_error);
    EXPECT_EQ(picks, 2);
    // Held again by this thread: another thread cannot take it.
    bool freeAfterwards = true;
    std::thread probe([&] {
        freeAfterwards = sync.try_lock();
        if (freeAfterwards)
            sync.unlock();
    });
    probe.join();
    EXPECT_FALSE(freeAfterwards);
}

} // namespace
} // namespace velmora::controls::controltests
