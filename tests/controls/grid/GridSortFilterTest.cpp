// The grid's displayed rows through a fake owner: sorting by the column kinds with ties, NaN and
// unsorted rows, the quick filter with column prefixes and number cells, the active column filter,
// and row groups (order under headers, closed groups, a match that opens its group).
#include "controls/FilterUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/GridFakeOwner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(GridSort, SameColumnTogglesNewColumnStartsAscendingNegativeUnsorts)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"b", 2.0}, {"c", 1.0}, {"a", 3.0}});

    owner.Grid->SetSortColumn(0);
    EXPECT_TRUE(owner.Grid->SortIncremental());
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3, 1, 2));
    owner.Grid->SetSortColumn(0);
    EXPECT_FALSE(owner.Grid->SortIncremental());
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 1, 3));
    // A different column starts ascending even when the previous order was descending.
    owner.Grid->SetSortColumn(1);
    EXPECT_TRUE(owner.Grid->SortIncremental());
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 1, 3));
    owner.Grid->SetSortColumn(1);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3, 1, 2));
    owner.Grid->SetSortColumn(-1);
    EXPECT_EQ(owner.Grid->SortColumn(), -1);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 2, 3));
    EXPECT_EQ(owner.SortChangedCalls, 5);

    // Sort with the current settings does nothing and raises no event.
    owner.Grid->Sort(1, true);
    const int calls = owner.SortChangedCalls;
    owner.Grid->Sort(1, true);
    EXPECT_EQ(owner.SortChangedCalls, calls);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 1, 3));
}

TEST(GridSort, EqualKeysKeepRealOrderAscendingAndReverseItDescending)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"x", 2.0}, {"y", 1.0}, {"z", 2.0}, {"w", 1.0}});
    owner.Grid->Sort(1, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 4, 1, 3));
    owner.Grid->Sort(1, false);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3, 1, 4, 2));

    // Texts equal without case are ties too.
    TGridOwner texts({{"Name", ctText}});
    texts.SetRows({{"Abc"}, {"abc"}, {"ABC"}, {"0"}});
    texts.Grid->Sort(0, true);
    EXPECT_THAT(texts.DisplayedRows(), ElementsAre(4, 1, 2, 3));
    texts.Grid->Sort(0, false);
    EXPECT_THAT(texts.DisplayedRows(), ElementsAre(3, 2, 1, 4));
}

TEST(GridSort, NaNSortsAfterEveryNumberAscending)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctEditNumber}});
    owner.SetRows({{"a", NaN}, {"b", 1e300}, {"c", -5.0}, {"d", NaN}});
    owner.Grid->Sort(1, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3, 2, 1, 4));
    owner.Grid->Sort(1, false);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(4, 1, 2, 3));
}

TEST(GridSort, RowsNotSortedStayOnTopInTheirPreviousOrder)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"a", 5.0}, {"b", 4.0}, {"c", 3.0}, {"d", 2.0}, {"e", 1.0}});
    owner.NotSorted = {4, 2};
    owner.Grid->Sort(1, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 4, 5, 3, 1));
    owner.Grid->Sort(1, false);
    // Set aside in the order they were displayed before (2 before 4).
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 4, 1, 3, 5));
}

TEST(GridSort, KeysByColumnKind)
{
    struct TCase {
        const char* Name;
        TKVGridColType Type;
        std::vector<QVariant> Values; // rows 1..n
        std::vector<int> Ascending;
    };
    const TCase cases[] = {
        // Digit runs compare by value, letters without case.
        {"natural text", ctText, {"ch 10", "Ch 9", "ch 1", "Ch 100", "b"}, {5, 3, 2, 1, 4}},
        {"pressed buttons first", ctUDButton, {false, true, false, true}, {2, 4, 1, 3}},
        {"check boxes", ctCheckBox, {true, false}, {1, 2}},
        // Hue order: greys (no hue) first, then red 0, yellow 60, green 120, blue 240.
        {"colour hue", ctColor,
         {HexColor(0x0000FF), HexColor(0x808080), HexColor(0x00FF00), HexColor(0xFF0000), HexColor(0xFFFF00)},
         {2, 4, 5, 3, 1}},
        // Live values have no key: the order stays as it is.
        {"no key", ctLiveValue, {1, 2, 3}, {1, 2, 3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGridOwner owner({{"Key", c.Type}});
        std::vector<std::vector<QVariant>> rows;
        for (const QVariant& value : c.Values)
            rows.push_back({value});
        owner.SetRows(rows);
        owner.Grid->Sort(0, true);
        EXPECT_THAT(owner.DisplayedRows(), ElementsAreArray(c.Ascending));
    }
}

TEST(GridSort, HiddenSortColumnOrOneRowLeavesTheOrder)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"b", 1.0}, {"a", 2.0}});
    owner.Grid->Columns()[0].Visible = false;
    owner.Grid->ApplyColumns();
    owner.Grid->Sort(0, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 2));

    TGridOwner single({{"Name", ctText}});
    single.SetRows({{"z"}});
    single.Grid->Sort(0, false);
    EXPECT_THAT(single.DisplayedRows(), ElementsAre(1));
}

TEST(GridSort, CursorFollowsItsRealRow)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"c", 1.0}, {"a", 2.0}, {"b", 3.0}});
    // Displayed row 1 is real row 1 ("c"); after sorting by name it is the last row.
    owner.Grid->SetSortColumn(-1);
    owner.Grid->PlaceCursor(1, 1);
    owner.Grid->Sort(0, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 3, 1));
    EXPECT_EQ(owner.Grid->CursorRow(), 3);
    EXPECT_EQ(owner.Grid->Row(), 3);
}

// ------------------------------------------------------------------ quick filter

TEST(GridFilter, QuickFilterSearchesDisplayedColumnsWithoutCase)
{
    TGridOwner owner({{"Name", ctText}, {"Place", ctEditText}, {"Hidden", ctText}});
    owner.SetRows({{"Amp 1", "Lab", ""}, {"Scope", "LAB 2", "amp"}, {"Meter", "Store", "amp"}, {"AMPLIFIER", "x", ""}});
    owner.Grid->Columns()[2].Visible = false;
    owner.Grid->ApplyColumns();
    owner.Grid->SetFilterStr(QStringLiteral("aMp"));
    EXPECT_EQ(owner.Grid->FilterStr(), QStringLiteral("amp"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 4));
    owner.Grid->SetFilterStr(QStringLiteral("lab"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 2));
    owner.Grid->SetFilterStr(QString());
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(owner.Grid->FilteredRowCount(), 5);
}

TEST(GridFilter, ColumnPrefixSearchesOnlyThatColumnWithTheRestVerbatim)
{
    TGridOwner owner({{"Name", ctText}, {"Serial", ctText}});
    owner.SetRows({{"123", "x"}, {"a", "123"}, {"b", "x 123"}, {"Name 123", "y"}});
    owner.Grid->SetFilterStr(QStringLiteral("Serial:123"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2, 3));
    // A blank after the colon is part of the searched text.
    owner.Grid->SetFilterStr(QStringLiteral("serial: 123"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3));
    // Without a prefix every displayed column is searched.
    owner.Grid->SetFilterStr(QStringLiteral("123"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 2, 3, 4));
}

TEST(GridFilter, NumberCellsMatchByValue)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}});
    owner.SetRows({{"a", 5.0}, {"b", 15.0}, {"c", 5.004}, {"d", 50.0}});
    owner.Grid->Columns()[1].DefaultFormatStr = QStringLiteral("%.1f");
    owner.Grid->Columns()[1].CustomFormatStr.clear();
    owner.Grid->ApplyColumns();
    // Cell texts are "5.0", "15.0", "5.0", "50.0": the filter 5 equals two of them as a number.
    owner.Grid->SetFilterStr(QStringLiteral("Value:5"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 3));
    owner.Grid->SetFilterStr(QStringLiteral("Value:five"));
    EXPECT_TRUE(owner.DisplayedRows().empty());
    EXPECT_EQ(owner.Grid->RowCount(), 2);
    EXPECT_EQ(owner.Grid->RowHeights(1), 0);
}

TEST(GridFilter, FilterValueHandlerReplacesTheCellText)
{
    TGridOwner owner({{"Name", ctText}});
    owner.SetRows({{"a"}, {"b"}, {"c"}});
    owner.Grid->OnCellGetFilterValue = [](TKVDrawGrid*, int, int ARow) {
        return ARow == 2 ? QStringLiteral("SECRET") : QStringLiteral("plain");
    };
    owner.Grid->SetFilterStr(QStringLiteral("secret"));
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2));
}

TEST(GridFilter, WithoutCellHandlerOnlyTheTextIsStored)
{
    TKVDrawGrid grid;
    grid.SetColCount(1);
    grid.SetColumn(0, QStringLiteral("Name"), ctText, true, 50);
    grid.SetRowCount(4);
    const std::vector<int> before = grid.SortedRows();
    grid.SetFilterStr(QStringLiteral("ABC"));
    EXPECT_EQ(grid.FilterStr(), QStringLiteral("abc"));
    EXPECT_EQ(grid.SortedRows(), before);
}

TEST(GridFilter, ActiveFilterWithEmptyTextShowsPassingRowsInRealOrderBeforeSorting)
{
    TGridOwner owner({{"Name", ctText}, {"Value", ctNumber}, {"On", ctCheckBox}});
    owner.SetRows({{"alpha", 3.0, true}, {"beta", 1.0, false}, {"alphabet", 2.0, true}, {"gamma", 3.0, true}});
    TFilterItems& items = owner.Grid->ActiveFilter().Filters();
    owner.Grid->InitFilterItems(items);
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Items(0)->PropertyType(), pftText);
    EXPECT_EQ(items.Items(1)->PropertyType(), pftNumber);
    EXPECT_EQ(items.Items(2)->PropertyType(), pftBoolean);
    items.Clear();
    TFilterItem* text = items.AddNewFilter(CreateFilterItem(pftText));
    ASSERT_NE(text, nullptr);
    // A fresh item has no name yet: name it after the column.
    text->SetPropertyName(QStringLiteral("Name"));
    text->UpdateValue(0, QStringLiteral("ALPHA"));
    owner.Grid->ApplyFilter(QString(), true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(1, 3));

    owner.Grid->Sort(1, true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(3, 1));

    // Boolean items see "True" / "False" from the button state.
    items.Clear();
    auto boolean = CreateFilterItem(pftBoolean);
    boolean->SetPropertyName(QStringLiteral("On"));
    TFilterItem* on = items.AddNewFilter(std::move(boolean));
    on->UpdateValue(0, QStringLiteral("false"));
    owner.Grid->ApplyFilter(QString(), true);
    EXPECT_THAT(owner.DisplayedRows(), ElementsAre(2));
}

// ------------------------------------------------------------------ groups

class GridGroups : public ::testing::Test {
protected:
    // Row 1 heads "A" (2, 3); row 3 heads the nested "B" (4); row 5 heads "C" (6); row 7 is alone.
    GridGroups() : Owner({{"Group", ctGroupControl}, {"Name", ctText}, {"Value", ctNumber}})
    {
        Owner.SetGroups({{"A", 1, {2, 3}}, {"B", 3, {4}}, {"C", 5, {6}}});
        Owner.SetRows({{0, "head A", 9.0},
                       {0, "a2", 3.0},
                       {0, "head B", 1.0},
                       {0, "b4", 0.0},
                       {0, "head C", 2.0},
                       {0, "c6", 7.0},
                       {0, "loose", 5.0}});
    }
    TGridOwner Owner;
};

TEST_F(GridGroups, MembersFollowTheirHeadersAndClosedGroupsHideThem)
{
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(Owner.Grid->GridGroups().GetLevel(4), 2);
    // Group-control columns widen with the nesting: 10 x level + 10 from level 2 on.
    EXPECT_EQ(Owner.Grid->Columns()[0].DefaultWidth, 30);

    // Sorted by value, members stay under their headers, sorted among themselves.
    Owner.Grid->Sort(2, true);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(5, 6, 7, 1, 3, 4, 2));
    Owner.Grid->Sort(2, false);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 4, 7, 5, 6));

    // Closing A hides its members and the nested group's members too.
    Owner.Grid->ToggleGroup(1);
    EXPECT_FALSE(Owner.Grid->GridGroups().FindGroup(QStringLiteral("B"))->IsOpen());
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 7, 5, 6));
    // Opening A opens only A.
    Owner.Grid->ToggleGroup(1);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 7, 5, 6));
    Owner.Grid->SetAllGroupsOpen(true);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 4, 7, 5, 6));
    Owner.Grid->SetAllGroupsOpen(false);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 7, 5));
}

TEST_F(GridGroups, NestedGroupDeclaredBeforeItsParentKeepsItsMembers)
{
    Owner.SetGroups({{"B", 3, {4}}, {"A", 1, {2, 3}}});
    Owner.Grid->RefreshGroups();
    Owner.Grid->ApplyFilter(QString(), true);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

TEST_F(GridGroups, AMatchInsideAClosedGroupOpensItAndShowsItsHeaders)
{
    Owner.Grid->SetAllGroupsOpen(false);
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 5, 7));
    Owner.Grid->SetFilterStr(QStringLiteral("b4"));
    EXPECT_TRUE(Owner.Grid->GridGroups().FindGroup(QStringLiteral("A"))->IsOpen());
    EXPECT_TRUE(Owner.Grid->GridGroups().FindGroup(QStringLiteral("B"))->IsOpen());
    EXPECT_FALSE(Owner.Grid->GridGroups().FindGroup(QStringLiteral("C"))->IsOpen());
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 3, 4));
}

TEST_F(GridGroups, OpenStatesSurviveARefreshThatKeepsTheNames)
{
    Owner.Grid->ToggleGroup(5);
    Owner.SetRows(Owner.Rows);
    EXPECT_FALSE(Owner.Grid->GridGroups().FindGroup(QStringLiteral("C"))->IsOpen());
    EXPECT_THAT(Owner.DisplayedRows(), ElementsAre(1, 2, 3, 4, 5, 7));
    // A group no longer declared is dropped.
    Owner.SetGroups({{"A", 1, {2, 3}}});
    Owner.Grid->RefreshGroups();
    EXPECT_EQ(Owner.Grid->GridGroups().Count(), 1);
    EXPECT_EQ(Owner.Grid->Columns()[0].DefaultWidth, 20);
}

} // namespace
} // namespace velmora::controls::controltests
