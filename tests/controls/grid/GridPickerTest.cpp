// The grid's pick list and colour picker: the colour gradient of several selected colour cells, the
// pick-list menu with its check mark and merged lists, the closing click on the same cell, and the
// owner's lock, which is free while a picker or menu opened by a mouse-up is on screen.
#include "GridInteractionOwner.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace velmora::controls::controltests {
namespace {

QStringList CheckedCaptions(const QMenu& AMenu)
{
    QStringList captions;
    for (const QAction* action : AMenu.actions())
        captions.append(action->isChecked() ? QStringLiteral("*") + action->text() : action->text());
    return captions;
}

// Whether another thread can take the mutex right now.
bool FreeForOtherThreads(std::recursive_mutex& AMutex)
{
    return std::async(std::launch::async, [&AMutex] {
               if (!AMutex.try_lock())
                   return false;
               AMutex.unlock();
               return true;
           }).get();
}

TEST(GridPickerGradient, StepsAndStartColours)
{
    struct TCase {
        int Count;
        int Step;
    };
    const TCase steps[] = {{1, 25}, {4, 25}, {5, 25}, {8, 16}, {10, 12}, {50, 2}, {250, 0}};
    for (const TCase& c : steps)
        EXPECT_EQ(TKVDrawGrid::ColorGradientStep(c.Count), c.Step) << c.Count;
    // Black: the value is raised to min(k, 5) x 25, a grey of that value.
    EXPECT_EQ(TKVDrawGrid::ColorGradientStart(0x000000, 1), 0x191919);
    EXPECT_EQ(TKVDrawGrid::ColorGradientStart(0x000000, 8), 0x7D7D7D);
    // A pure blue (0x00BBGGRR) keeps its hue: RGB(0, 0, 125).
    EXPECT_EQ(TKVDrawGrid::ColorGradientStart(0x000080, 8), 0x000080);
    EXPECT_EQ(TKVDrawGrid::ColorGradientNext(0x0000FF, 25), 0x0000E6);
    EXPECT_EQ(TKVDrawGrid::ColorGradientNext(0x101010, 25), 0x000000);
}

class GridPicker : public ::testing::Test {
protected:
    GridPicker() : FOwner({{"Name", ctText}, {"Colour", ctColor}, {"Pick", ctCombobox}})
    {
        std::vector<std::vector<QVariant>> rows;
        for (int i = 1; i <= 9; ++i)
            rows.push_back({QStringLiteral("r%1").arg(i), 0x000000, QStringLiteral("B")});
        FOwner.SetRows(rows);
        FOwner.SetComboLists({{1, {mstUnion, {"A", "B"}}},
                              {2, {mstIntersection, {"B", "C"}}},
                              {3, {mstUnion, {"C", "D"}}}});
        Grid().ModalHooks.PickColor = [this](TKVDrawGrid*, TColor& AColor) {
            DialogStart = AColor;
            AColor = Chosen;
            return !Cancel;
        };
    }
    TKVDrawGrid& Grid() { return *FOwner.Grid; }
    std::vector<int> InputValues() const
    {
        std::vector<int> values;
        for (const TGridEvent& event : FOwner.Inputs)
            values.push_back(event.Color & 0xFF); // greys: the red channel is the value
        return values;
    }
    TInteractionOwner FOwner;
    TColor Chosen = 0xFFFFFF;
    TColor DialogStart = KVGridNoColor;
    bool Cancel = false;
};

TEST_F(GridPicker, SelectedColourCellsReceiveAGradient)
{
    struct TCase {
        TColor Chosen;
        int Count;
        bool Gradient;
        std::vector<int> Values;
    };
    const TCase cases[] = {
        {0xFFFFFF, 4, true, {255, 230, 205, 180}},
        {0x000000, 8, true, {125, 109, 93, 77, 61, 45, 29, 13}},
        {0x000000, 1, true, {25}},
        {0x000000, 1, false, {25}},
        {0x404040, 3, false, {75, 75, 75}},
        {0x000000, 6, true, {125, 104, 83, 62, 41, 20}},
    };
    for (const TCase& c : cases) {
        FOwner.Inputs.clear();
        FOwner.Events.clear();
        Chosen = c.Chosen;
        Grid().SetMakeColorGradient(c.Gradient);
        std::vector<int> rows;
        for (int i = 1; i <= c.Count; ++i)
            rows.push_back(i);
        FOwner.SelectCells(1, 1, rows);
        Grid().PickCellColor(1, 1);
        EXPECT_EQ(InputValues(), c.Values) << c.Count << " cells from " << c.Chosen;
        EXPECT_EQ(FOwner.Count("start"), 1);
        EXPECT_EQ(FOwner.Count("stop"), 1);
    }
    EXPECT_EQ(FOwner.Inputs.back().Color, 0x141414); // the owner got whole colours, not only values
}

TEST_F(GridPicker, DialogStartsWithTheCellColourAndCancelSendsNothing)
{
    FOwner.Rows[1][1] = 0x123456;
    FOwner.SelectCells(1, 2, {2});
    Cancel = true;
    Grid().PickCellColor(1, 2);
    EXPECT_EQ(DialogStart, 0x123456);
    EXPECT_TRUE(FOwner.Events.empty());
}

TEST_F(GridPicker, ColourCellsThatAreNotSelectedGetNoInput)
{
    FOwner.SelectCells(0, 3, {3}); // the selection is in another column
    Grid().PickCellColor(1, 3);
    EXPECT_TRUE(FOwner.Inputs.empty());
    FOwner.Disabled.insert({1, 4});
    FOwner.SelectCells(1, 3, {3, 4, 5});
    Grid().PickCellColor(1, 3);
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[0].Row, 3);
    EXPECT_EQ(FOwner.Inputs[1].Row, 5);
    EXPECT_EQ(InputValues(), (std::vector<int>{255, 205})); // the skipped cell still took a step
}

TEST_F(GridPicker, PickListShowsTheItemsAndSendsTheChoice)
{
    QStringList shown;
    QPoint shownAt;
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu* AMenu, const QPoint& APos) {
        shown = CheckedCaptions(*AMenu);
        shownAt = APos;
        return AMenu->actions().at(0);
    };
    FOwner.SelectCells(2, 1, {1});
    Grid().ShowComboMenu(2, 1);
    EXPECT_EQ(shown, (QStringList{"A", "*B"}));
    const TRect rect = Grid().CellRect(2, 1);
    EXPECT_EQ(shownAt, Grid().viewport()->mapToGlobal(QPoint(rect.Left, rect.Bottom)));
    ASSERT_EQ(FOwner.Inputs.size(), 1u);
    EXPECT_EQ(FOwner.Inputs[0], TGridEvent("input", 2, 1, QStringLiteral("A")));
    EXPECT_EQ(Grid().CellInput().ItemIndex(), 0);
    EXPECT_NE(Grid().CellInput().SearchItem(), nullptr);

    // Several cells: the first non-empty list decides (union here) and all selected cells get it.
    FOwner.Inputs.clear();
    FOwner.SelectCells(2, 1, {1, 2, 3});
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu* AMenu, const QPoint&) {
        shown = CheckedCaptions(*AMenu);
        return AMenu->actions().at(3);
    };
    Grid().ShowComboMenu(2, 1);
    EXPECT_EQ(shown, (QStringList{"*A", "B", "C", "D"})); // the cursor cell now shows "A"
    ASSERT_EQ(FOwner.Inputs.size(), 3u);
    for (const TGridEvent& event : FOwner.Inputs)
        EXPECT_EQ(event.Text, QStringLiteral("D"));
}

TEST_F(GridPicker, ClickThatClosedTheListOnItsCellDoesNotReopenIt)
{
    int openings = 0;
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu*, const QPoint&) -> QAction* {
        ++openings;
        return nullptr; // closed by a click ...
    };
    FOwner.SelectCells(2, 1, {1});
    const TRect rect = Grid().CellRect(2, 1);
    QCursor::setPos(Grid().viewport()->mapToGlobal(QPoint(rect.Left + 3, rect.Top + 3))); // ... on the cell
    if (Grid().viewport()->mapFromGlobal(QCursor::pos()) != QPoint(rect.Left + 3, rect.Top + 3))
        GTEST_SKIP() << "the platform does not move the pointer";
    Grid().ShowComboMenu(2, 1);
    Grid().ShowComboMenu(2, 1); // that click: no list
    Grid().ShowComboMenu(2, 1); // the next click opens it again
    EXPECT_EQ(openings, 2);
    EXPECT_TRUE(FOwner.Inputs.empty());
}

TEST_F(GridPicker, OwnersLockIsFreeWhileAPickerOpenedByAMouseUpIsShown)
{
    std::recursive_mutex ownerLock;
    Grid().SetSyncObject(&ownerLock);
    std::vector<bool> freeWhileOpen;
    Grid().ModalHooks.PickColor = [&](TKVDrawGrid*, TColor& AColor) {
        freeWhileOpen.push_back(FreeForOtherThreads(ownerLock));
        AColor = 0x00FF00;
        return true;
    };
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu* AMenu, const QPoint&) {
        freeWhileOpen.push_back(FreeForOtherThreads(ownerLock));
        return AMenu->actions().isEmpty() ? nullptr : AMenu->actions().at(0);
    };
    FOwner.SelectCells(2, 1, {1});
    std::lock_guard<std::recursive_mutex> held(ownerLock); // the owner holds it while the grid works
    const auto click = [&](int ACol, int ARow) {
        const TRect rect = Grid().CellRect(ACol, ARow);
        const int x = (rect.Left + rect.Right) / 2;
        const int y = (rect.Top + rect.Bottom) / 2;
        Grid().DoMouseDown(mbLeft, TShiftState{ssLeft}, x, y);
        Grid().DoMouseUp(mbLeft, TShiftState{}, x, y);
    };
    click(1, 2); // the colour dialog
    click(2, 1);
    click(2, 1); // the pick list on the cursor cell
    ASSERT_GE(freeWhileOpen.size(), 2u);
    for (const bool free : freeWhileOpen)
        EXPECT_TRUE(free);
    EXPECT_FALSE(FreeForOtherThreads(ownerLock)); // taken back afterwards
    EXPECT_FALSE(FOwner.Inputs.empty());
}

TEST_F(GridPicker, OwnersLockIsTakenBackWhenThePickerThrows)
{
    std::recursive_mutex ownerLock;
    Grid().SetSyncObject(&ownerLock);
    Grid().ModalHooks.PickColor = [&](TKVDrawGrid*, TColor&) -> bool {
        throw core::Exception(QStringLiteral("dialog failed"));
    };
    std::lock_guard<std::recursive_mutex> held(ownerLock);
    const TRect rect = Grid().CellRect(1, 2);
    Grid().DoMouseDown(mbLeft, TShiftState{ssLeft}, rect.Left + 5, rect.Top + 5);
    EXPECT_THROW(Grid().DoMouseUp(mbLeft, TShiftState{}, rect.Left + 5, rect.Top + 5), core::Exception);
    EXPECT_FALSE(FreeForOtherThreads(ownerLock));
}

} // namespace
} // namespace velmora::controls::controltests
