// The grid's cell actions (one start and one stop signal around every action, the multi-cell rule,
// disabled cells, throwing handlers), the tag-button clicks and the context menu.
#include "GridInteractionOwner.h"

#include "controls/grid/KVDrawGridTextLogic.h"
#include "core/ui/ScaleUnit.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

// Writes separators as "-", so a comparison covers the grouping as well as the entries. A submenu
// appears only by its own caption; its entries need a second call on its menu().
QStringList MenuCaptions(const QMenu& AMenu)
{
    QStringList captions;
    for (const QAction* action : AMenu.actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

// Looks at the top level only and returns the first exact match, or null. Most callers use the
// result straight away, so the caption they ask for has to exist.
QAction* FindAction(const QMenu& AMenu, const QString& AText)
{
    for (QAction* action : AMenu.actions())
        if (action->text() == AText)
            return action;
    return nullptr;
}

// Column 1 holds toggle buttons, column 2 push buttons and column 3 a group control. The data rows
// count from 1, so "b" and "e", which start with the button down, are rows 2 and 5.
class GridActions : public ::testing::Test {
protected:
    GridActions() : FOwner({{"Name", ctText}, {"On", ctUDButton}, {"Go", ctButton}, {"Tree", ctGroupControl}})
    {
        FOwner.SetRows({{"a", false, false, 0}, {"b", true, false, 0}, {"c", false, false, 0}, {"d", false, false, 0},
                        {"e", true, false, 0}, {"f", false, false, 0}});
    }
    TKVDrawGrid& Grid() { return *FOwner.Grid; }
    // Keeps the order in which the handler was called, so comparing with a list checks the
    // sequence and not just the set of rows.
    std::vector<int> ActionRows() const
    {
        std::vector<int> rows;
        for (const TGridEvent& event : FOwner.Actions)
            rows.push_back(event.Row);
        return rows;
    }
    TInteractionOwner FOwner;
};

// The selection is given in display rows and the actions report real rows. Sorted downwards,
// display row n shows real row 7 - n, so 1 to 5 arrive as 6, 5, 4, 3, 2. The flag handled starts
// as true to show that the call resets it when no handler overrides the action.
TEST_F(GridActions, MultiCellActionReachesTheSelectedCellsInDisplayOrder)
{
    FOwner.RecordActions();
    Grid().SetSortColumn(0);
    Grid().SetSortColumn(0); // descending: display order 6, 5, ... 1
    FOwner.SelectCells(1, 2, {1, 2, 3, 4, 5});
    bool handled = true;
    Grid().DoCellAction(1, 5, atPrimary, TShiftState{}, handled, true);
    EXPECT_FALSE(handled);
    EXPECT_EQ(ActionRows(), (std::vector<int>{6, 5, 4, 3, 2}));
    // The state a toggle gets is the clicked cell's (real row 5 is down) inverted, for all cells.
    for (const TGridEvent& event : FOwner.Actions)
        EXPECT_FALSE(event.ButtonDownState);
    EXPECT_EQ(FOwner.Events.front(), TGridEvent("start", 1, 5));
    EXPECT_EQ(FOwner.Events.back(), TGridEvent("stop", 1, 5));
    EXPECT_EQ(FOwner.Count("start"), 1);
    EXPECT_EQ(FOwner.Count("stop"), 1);
}

// The handler aborts on its second call. That cell has already had its action, so rows 1 and 2 are
// recorded and 3 to 5 are never reached. An override by one cell is enough to set handled,
// although the first cell did not ask for it.
TEST_F(GridActions, AbortMultiActionStopsAfterTheCellThatSetsIt)
{
    int calls = 0;
    FOwner.RecordActions([&](int, int, TKVCellAction& AAction) {
        if (++calls == 2) {
            AAction.SetAbortMultiAction(true);
            AAction.SetOverrideAction(true);
        }
    });
    FOwner.SelectCells(1, 1, {1, 2, 3, 4, 5});
    bool handled = false;
    Grid().DoCellAction(1, 1, atSecondary, TShiftState{}, handled, true);
    EXPECT_EQ(ActionRows(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(handled);
}

// Two separate limits: a push button column ignores the selection even when the last argument
// allows several cells, and a toggle column ignores it when that argument is false. Row 3 starts
// with its button up, so its inverted state is true.
TEST_F(GridActions, PushButtonsAndSingleCellActionsReachOnlyTheClickedCell)
{
    FOwner.RecordActions();
    FOwner.SelectCells(2, 1, {1, 2, 3});
    bool handled = false;
    Grid().DoCellAction(2, 2, atPrimary, TShiftState{}, handled, true);
    EXPECT_EQ(ActionRows(), (std::vector<int>{2}));
    FOwner.Actions.clear();
    FOwner.SelectCells(1, 1, {1, 2, 3});
    Grid().DoCellAction(1, 3, atPrimary, TShiftState{}, handled, false);
    EXPECT_EQ(ActionRows(), (std::vector<int>{3}));
    EXPECT_TRUE(FOwner.Actions[0].ButtonDownState);
}

// When the clicked cell is disabled the call returns before the start signal and before handled is
// reset. When only another selected cell is disabled, the action goes on and leaves out just that
// row.
TEST_F(GridActions, DisabledCellsGetNoActionAndNoSignals)
{
    FOwner.RecordActions();
    FOwner.Disabled.insert({1, 2});
    FOwner.SelectCells(1, 1, {1, 2, 3});
    bool handled = true;
    Grid().DoCellAction(1, 2, atPrimary, TShiftState{}, handled, true);
    EXPECT_TRUE(FOwner.Events.empty());
    EXPECT_TRUE(handled); // unchanged
    // A disabled cell inside the selection is skipped by an action on another cell.
    Grid().DoCellAction(1, 1, atPrimary, TShiftState{}, handled, true);
    EXPECT_EQ(ActionRows(), (std::vector<int>{1, 3}));
}

// The exception has to reach the caller, yet the stop signal must come first. An owner that pairs
// start and stop, say around a batch of changes, would otherwise stay in the started state.
TEST_F(GridActions, ThrowingHandlerStillGetsExactlyOneStop)
{
    FOwner.RecordActions([](int, int ARow, TKVCellAction&) {
        if (ARow == 2)
            throw core::Exception(QStringLiteral("owner failed"));
    });
    FOwner.SelectCells(1, 1, {1, 2, 3});
    bool handled = false;
    EXPECT_THROW(Grid().DoCellAction(1, 1, atPrimary, TShiftState{}, handled, true), core::Exception);
    EXPECT_EQ(FOwner.Count("start"), 1);
    EXPECT_EQ(FOwner.Count("stop"), 1);
    EXPECT_EQ(FOwner.Events.back().Kind, QStringLiteral("stop"));
}

TEST_F(GridActions, WithoutAHandlerTheSignalsStillPair)
{
    bool handled = true;
    Grid().DoCellAction(1, 1, atPrimary, TShiftState{}, handled, true);
    EXPECT_FALSE(handled);
    EXPECT_EQ(FOwner.Events, (std::vector<TGridEvent>{TGridEvent("start", 1, 1), TGridEvent("stop", 1, 1)}));
}

TEST_F(GridActions, ContextMenuEntriesDependOnTheColumn)
{
    // Changes a copy of the current options and sets it back, so the other options keep their
    // values and Paste is the only addition.
    TKVGridOptions options = Grid().KVGridOptions();
    options.Include(kvgPasteTable);
    Grid().SetKVGridOptions(options);
    const QStringList copy = {"-", "Copy", "Paste"};
    const QStringList sorting = {"Edit columns", "-", "Sort by this column", "Unsort"};
    // Only the text column and the call without a column, -1, offer copying. The group column adds
    // the tree entries, and -1 leaves out sorting because there is no column to sort by.
    EXPECT_EQ(MenuCaptions(*Grid().BuildGridMenu(0)), sorting + copy);
    EXPECT_EQ(MenuCaptions(*Grid().BuildGridMenu(1)), sorting);
    EXPECT_EQ(MenuCaptions(*Grid().BuildGridMenu(3)), sorting + QStringList({"-", "Expand all", "Collapse all"}));
    EXPECT_EQ(MenuCaptions(*Grid().BuildGridMenu(-1)), QStringList{"Edit columns"} + copy);
    QMenu* copyMenu = FindAction(*Grid().BuildGridMenu(0), QStringLiteral("Copy"))->menu();
    ASSERT_NE(copyMenu, nullptr);
    EXPECT_EQ(MenuCaptions(*copyMenu), (QStringList{"Visible columns", "All columns"}));

    // "Sort by this column" twice toggles the direction; "Unsort" removes the sorting.
    FindAction(*Grid().BuildGridMenu(1), QStringLiteral("Sort by this column"))->trigger();
    // The menu is built again for each choice, so the second trigger works from the sort state
    // that the first one left behind: incremental first, then reversed.
    EXPECT_EQ(Grid().SortColumn(), 1);
    EXPECT_TRUE(Grid().SortIncremental());
    FindAction(*Grid().BuildGridMenu(1), QStringLiteral("Sort by this column"))->trigger();
    EXPECT_FALSE(Grid().SortIncremental());
    FindAction(*Grid().BuildGridMenu(1), QStringLiteral("Unsort"))->trigger();
    EXPECT_EQ(Grid().SortColumn(), -1);
}

// The copies keep data, enabled state and submenus, and triggering a copy runs the handler
// connected to the original. The owner's entries come first, then a separator and the grid's own
// entries, and whatever OnGridPopupMenu adds comes last.
TEST_F(GridActions, OwnerMenuItemsAreCopiedInFront)
{
    QMenu ownerMenu;
    int clicks = 0;
    QAction* own = ownerMenu.addAction(QStringLiteral("Rename"));
    own->setData(7);
    ownerMenu.addAction(QStringLiteral("Off"))->setEnabled(false);
    QObject::connect(own, &QAction::triggered, [&] { ++clicks; });
    QMenu* sub = ownerMenu.addMenu(QStringLiteral("More"));
    sub->addAction(QStringLiteral("Deep"));
    bool abort = false;
    // Catches abort by reference, so changing the variable later in the test changes what the next
    // menu gets without setting a new handler.
    Grid().OnCellPopupMenu = [&](TKVDrawGrid*, int, int ARow, TKVCellPopupMenu& AMenu) {
        if (ARow == 0 || ARow == -1) {
            AMenu.SetPopupMenu(&ownerMenu);
            AMenu.SetAbortPopup(abort);
        }
    };
    // Starts at -2 because -1 already stands for no column; a value of -2 afterwards proves that
    // the handler was not called.
    int gridMenuColumn = -2;
    Grid().OnGridPopupMenu = [&](TKVDrawGrid*, QMenu*& AMenu, int ASortedCol) {
        gridMenuColumn = ASortedCol;
        AMenu->addAction(QStringLiteral("Owner extra"));
    };
    QMenu& menu = *Grid().BuildGridMenu(1);
    EXPECT_EQ(MenuCaptions(menu), (QStringList{"Rename", "Off", "More", "-", "Edit columns", "-", "Sort by this column", "Unsort",
                                               "Owner extra"}));
    EXPECT_EQ(gridMenuColumn, 1);
    QAction* copied = FindAction(menu, QStringLiteral("Rename"));
    EXPECT_EQ(copied->data().toInt(), 7);
    EXPECT_FALSE(FindAction(menu, QStringLiteral("Off"))->isEnabled());
    copied->trigger();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(MenuCaptions(*FindAction(menu, QStringLiteral("More"))->menu()), QStringList{"Deep"});

    // With the abort flag only the owner's entries remain. There is no trailing separator, and
    // OnGridPopupMenu is not asked.
    abort = true;
    gridMenuColumn = -2;
    EXPECT_EQ(MenuCaptions(*Grid().BuildGridMenu(0)), (QStringList{"Rename", "Off", "More"}));
    EXPECT_EQ(gridMenuColumn, -2);
}

TEST_F(GridActions, ShowGridMenuRunsTheChosenEntry)
{
    QPoint shownAt;
    // Takes the place of showing the menu, which would wait for a user. ShowGridMenu passes the
    // position through unchanged and carries out the returned action, as the sort column shows
    // afterwards.
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu* AMenu, const QPoint& APos) {
        shownAt = APos;
        return FindAction(*AMenu, QStringLiteral("Sort by this column"));
    };
    Grid().ShowGridMenu(QPoint(40, 50), 0);
    EXPECT_EQ(shownAt, QPoint(40, 50));
    EXPECT_EQ(Grid().SortColumn(), 0);
}

// The cell starts at (100, 10). The first button covers x 106 to 137, which is 32 pixels, the gap
// of 6 runs from 138 to 143, and the second covers 144 to 165. Each range includes its first pixel
// and ends before left plus width; the y checks at 38 and 39 show the same for the height.
TEST(GridActionsTags, TagButtonHitTest)
{
    // m = 6, text height 14: buttons from y = 13 to 13 + 26; widths 20 + 12 and 10 + 12.
    const std::vector<int> widths = {20, 10};
    struct TCase {
        int X;
        int Y;
        int Expected;
    };
    const TCase cases[] = {
        {105, 20, -1}, // inside the first margin
        {106, 20, 0},  {137, 20, 0}, {138, 20, -1}, // the gap between the buttons
        {144, 20, 1},  {165, 20, 1}, {166, 20, -1}, {120, 12, -1}, {120, 13, 0},
        {120, 38, 0},  {120, 39, -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HitTagButton(widths, 14, 100, 10, 6, QPoint(c.X, c.Y)), c.Expected) << c.X << "," << c.Y;
}

// The tag comes from the clicked cell, but the handler runs for each selected row. Row 3 gets a
// call although its own text is just "x", and the unselected row 2 gets none.
TEST(GridActionsTags, ClickOnATagReportsItForEverySelectedCell)
{
    const TFixedTextMetrics fixed(6, 13);
    // Created before the owner and so destroyed after it, which keeps the fixed character width of
    // 6 in force for as long as the grid exists. The pixel positions below depend on it.
    TScopedTextMetrics metrics(fixed);
    TInteractionOwner owner({{"Name", ctText}, {"Tags", ctTagButtons}});
    owner.SetRows({{"a", "red,green"}, {"b", "blue"}, {"c", "x"}});
    std::vector<std::pair<int, TKVCellTagClick>> clicks;
    owner.Grid->OnCellTagClick = [&](TKVDrawGrid*, int, int ARow, TKVCellTagClick& ATag) {
        clicks.push_back({ARow, ATag});
    };
    owner.SelectCells(1, 1, {1, 3});
    const TRect rect = owner.Grid->CellRect(1, 1);
    // Scaled in the same way as the grid's margin, so that the click positions hold at other
    // screen scales too.
    const int m = core::ScaleValue(6);
    // "red" is 18 pixels wide: its button spans m + 18 + 2m; the second starts m further right.
    const int secondLeft = rect.Left + m + 18 + 2 * m + m;
    owner.Grid->DoTagClick(1, 1, secondLeft + 1, rect.Top + m);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].first, 1);
    EXPECT_EQ(clicks[1].first, 3);
    EXPECT_EQ(clicks[0].second.Tag, QStringLiteral("green"));
    // Tag positions count from 0, so "green" in "red,green" is 1.
    EXPECT_EQ(clicks[0].second.TagPos, 1);
    EXPECT_FALSE(clicks[0].second.DeleteButtonClicked);
    clicks.clear();
    owner.Grid->DoTagClick(1, 1, rect.Left + 1, rect.Top + m); // the margin: no tag
    EXPECT_TRUE(clicks.empty());
}

} // namespace
} // namespace velmora::controls::controltests
