// The grid's column model and its layout in the settings XML: display order and index maps, what
// SetGridSize and SetColumn keep, caption menus, and saving and restoring columns, groups and the
// gradient switch (defaults written nowhere, design pixels across screens, old index form,
// another grid version ignored).
#include "controls/grid/KVDrawGrid.h"

#include "controls/grid/GridFakeOwner.h"
#include "core/runtime/Exception.h"
#include "core/ui/ScaleUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <QMenu>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

using ::testing::ElementsAre;

// Pins the process-wide screen resolution to 96 for each test, where one design pixel equals one
// device pixel, and puts the earlier value back afterwards so that a test that switches to 144 or
// 192 does not affect later ones.
class GridColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value has to be read before the next line overwrites it.
        FPixelsPerInch = core::ScreenPixelsPerInch();
        core::SetScreenPixelsPerInch(96);
    }
    // GoogleTest runs TearDown after a failed ASSERT too, so the resolution is restored even when
    // a test body ends early.
    void TearDown() override { core::SetScreenPixelsPerInch(FPixelsPerInch); }

    // Builds the grid at the resolution in force at the time of the call, because column widths
    // are scaled while the columns are set up. A test that wants another resolution must set it
    // before calling this.
    static std::unique_ptr<TGridOwner> ThreeColumns()
    {
        auto owner = std::make_unique<TGridOwner>(
            std::vector<TGridColumnDef>{{"Name", ctText}, {"Value", ctNumber}, {"State", ctCheckBox}});
        // Row 0 is the caption row, so these become grid rows 1 and 2.
        owner->SetRows({{"a", 1.0, true}, {"b", 2.0, false}});
        return owner;
    }

private:
    int FPixelsPerInch = 96;
};

TEST_F(GridColumns, DisplayOrderFollowsSortIndexAndSkipsHiddenColumns)
{
    auto owner = ThreeColumns();
    TKVDrawGrid& grid = *owner->Grid;
    EXPECT_THAT(grid.SortedCols(), ElementsAre(0, 1, 2));
    // Positions need not be contiguous, since their order is what counts: column 1 has position 1
    // and column 0 now has 5, so column 1 comes first.
    grid.Columns()[0].SortIndex = 5;
    grid.Columns()[2].Unavailable = true;
    // The lines above write straight into the column records; this call brings the display maps in
    // line with them before they are read.
    grid.ApplyColumns();
    EXPECT_THAT(grid.SortedCols(), ElementsAre(1, 0));
    EXPECT_EQ(grid.ColCount(), 2);
    // GetSortedCol goes from real to display index and gives -1 for a hidden column, while
    // GetRealCol goes from display to real index: display column 1 is real column 0.
    EXPECT_EQ(grid.GetSortedCol(2), -1);
    EXPECT_EQ(grid.GetRealCol(1), 0);
    // GetCells takes display columns. The second displayed column is now Name, and display column
    // 0 is Value, whose 2.0 in row 2 is shown with the default two decimals.
    EXPECT_EQ(grid.GetCells(1, 0), QStringLiteral("Name"));
    EXPECT_EQ(grid.GetCells(0, 2), QStringLiteral("2.00"));
    EXPECT_EQ(grid.ColWidths(0), 80);
    // Two columns are displayed and the rows run from 0 to 2, so both arguments are one past the
    // end. These lookups raise, unlike GetSortedCol, which answers -1.
    EXPECT_THROW(grid.GetRealCol(2), core::ERangeError);
    EXPECT_THROW(grid.GetRealRow(3), core::ERangeError);
    EXPECT_EQ(grid.FirstSelectableColIndex(), 0);

    int row = 0;
    int col = 0;
    // Each displayed column is 80 pixels wide, so x = 85 lies in the second one. The column handed
    // back is the real index 0, not the display index 1.
    grid.GetCellAt(85, 30, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);
    // x = 500 is right of both columns. Row and column are then both -1, although y = 30 by itself
    // would hit row 1.
    grid.GetCellAt(500, 30, row, col);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
}

TEST_F(GridColumns, SetUpKeepsPositionsAndHidesUndescribedColumns)
{
    TKVDrawGrid grid;
    // The second argument is the number of columns; column 1 is deliberately left undescribed
    // below.
    grid.SetGridSize(1, 3);
    grid.SetColumn(0, QStringLiteral("A"), ctText, true, 50);
    grid.SetColumn(2, QStringLiteral("C"), ctButton, true, 50);
    grid.ApplyColumns();
    // Column 1 was never described: not shown.
    EXPECT_THAT(grid.SortedCols(), ElementsAre(0, 2));
    // Column 2 is the second column to be described, so it gets position 1 and the undescribed
    // column 1 takes up no position.
    EXPECT_EQ(grid.Columns()[2].SortIndex, 1);
    EXPECT_FALSE(grid.Columns()[2].AllowMultiselect);
    EXPECT_EQ(grid.Columns()[0].CustomFormatStr, QStringLiteral("%.2f"));
    // A column described for the first time goes behind those already placed, while describing
    // column 0 again changes its caption and width but keeps its position. The display order
    // therefore ends as 0, 2, 1.
    grid.SetColumn(1, QStringLiteral("B"), ctText, true, 50);
    grid.SetColumn(0, QStringLiteral("A2"), ctText, true, 60);
    grid.ApplyColumns();
    EXPECT_EQ(grid.Columns()[0].SortIndex, 0);
    EXPECT_EQ(grid.Columns()[0].DefaultSortIndex, 0);
    EXPECT_THAT(grid.SortedCols(), ElementsAre(0, 2, 1));

    // No data rows: the caption row and a zero-height row 1.
    EXPECT_EQ(grid.RowCount(), 2);
    // Row 1 exists without data, so it is kept at height 0 and FilteredRowCount leaves it out.
    // Raising the row count gives it the default height again.
    EXPECT_EQ(grid.RowHeights(1), 0);
    EXPECT_EQ(grid.FilteredRowCount(), 1);
    grid.SetRowCount(4);
    EXPECT_EQ(grid.RowHeights(1), grid.DefaultRowHeight());
    EXPECT_EQ(grid.RowCount(), 4);
}

TEST_F(GridColumns, WidthsAreScaledFromDesignPixels)
{
    // The resolution must change before SetColumn, which is where the design width is turned into
    // device pixels.
    core::SetScreenPixelsPerInch(144);
    TKVDrawGrid grid;
    grid.SetColCount(1);
    grid.SetColumn(0, QStringLiteral("A"), ctText, true, 101);
    // DefaultWidth stays in design pixels, while Width holds device pixels: 101 * 144 / 96 =
    // 151.5.
    EXPECT_EQ(grid.Columns()[0].DefaultWidth, 101);
    // 151.5 rounds to even.
    EXPECT_EQ(grid.Columns()[0].Width, 152);
}

TEST_F(GridColumns, CaptionMenusAreAskedPerColumn)
{
    auto owner = ThreeColumns();
    QMenu menu;
    std::vector<int> asked;
    // The handler runs inside ApplyColumns, which asks once per column for the caption row. A
    // column for which no menu is set, such as column 0, counts as having none.
    owner->Grid->OnCellPopupMenu = [&](TKVDrawGrid*, int ACol, int ARow, TKVCellPopupMenu& AMenu) {
        asked.push_back(ACol);
        EXPECT_EQ(ARow, 0);
        if (ACol == 1)
            AMenu.SetPopupMenu(&menu);
    };
    owner->Grid->ApplyColumns();
    EXPECT_THAT(asked, ElementsAre(0, 1, 2));
    EXPECT_FALSE(owner->Grid->HasCaptionMenu(0));
    EXPECT_TRUE(owner->Grid->HasCaptionMenu(1));
}

// ------------------------------------------------------------------ layout XML

class GridLayout : public GridColumns {
protected:
    // All nodes that a test saves or builds by hand live in this one document, so a node from Save
    // can be handed directly to Restore on another grid.
    GridLayout() { Setup.CreateXmlDocument(QStringLiteral("Test"), 1); }

    // UpdateXML serves both directions, and the write switch on Setup selects which one. It has to
    // be set before the call; Restore sets it the other way.
    core::PVzNode Save(TKVDrawGrid& AGrid, bool AGroups = false)
    {
        Setup.SetWrite(true);
        core::PVzNode node = Setup.CreateNode(Setup.StartNode(), QStringLiteral("Form"));
        AGrid.UpdateXML(Setup, node, AGroups);
        return node;
    }
    void Restore(TKVDrawGrid& AGrid, core::PVzNode ANode, bool AGroups = false)
    {
        Setup.SetWrite(false);
        AGrid.UpdateXML(Setup, ANode, AGroups);
    }
    // Follows a slash-separated path of element names, such as "Grid/Columns", one level per step.
    // The result is null as soon as a step is not found, and a null start node gives null as well.
    core::PVzNode Child(core::PVzNode ANode, const char* APath)
    {
        for (const QString& name : QString::fromLatin1(APath).split(QLatin1Char('/'))) {
            if (!ANode)
                return nullptr;
            ANode = Setup.FindNode(ANode, name);
        }
        return ANode;
    }

    core::TXMLSetup Setup;
};

TEST_F(GridLayout, DefaultsWriteOnlyTheGridElement)
{
    auto owner = ThreeColumns();
    // Groups are included in this save, but the grid has none, so no group element appears either.
    core::PVzNode node = Save(*owner->Grid, true);
    core::PVzNode grid = Child(node, "Grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Setup.GetChildCount(grid), 0);

    // Both settings now differ from their defaults, and each adds exactly one child element.
    owner->Grid->SetGridVersion(3);
    owner->Grid->SetMakeColorGradient(false);
    grid = Child(Save(*owner->Grid), "Grid");
    EXPECT_EQ(Setup.GetChildCount(grid), 2);
    EXPECT_EQ(Setup.GetNodeText(Child(grid, "Version")), QStringLiteral("3"));
    EXPECT_EQ(Setup.GetNodeText(Child(grid, "ColorGradient")), QStringLiteral("False"));
}

TEST_F(GridLayout, ColumnsRoundTripAndReturnToDefaultsWithoutAnElement)
{
    auto source = ThreeColumns();
    TKVGridColumns& columns = source->Grid->Columns();
    // Each change departs from a default, as unchanged values are not written. Swapping the
    // positions of columns 1 and 2 keeps all positions distinct.
    columns[0].Visible = false;
    columns[1].Width = 123;
    columns[1].CustomFormatStr = QStringLiteral("%.4f");
    columns[1].SortIndex = 2;
    columns[2].SortIndex = 1;
    source->Grid->SetMakeColorGradient(false);
    core::PVzNode node = Save(*source->Grid);
    // Column elements are found by a key made of "K" and the column's name, not by index.
    core::PVzNode keyed = Setup.FindIndexNode(Child(node, "Grid/Columns"), QStringLiteral("Column"),
                                              QStringLiteral("Key"), QStringLiteral("KValue"));
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(Setup.GetNodeText(Child(keyed, "Width")), QStringLiteral("123"));
    EXPECT_EQ(Setup.GetNodeText(Child(keyed, "CustomNumberFormat")), QStringLiteral("%.4f"));

    auto target = ThreeColumns();
    // The odd width is set before restoring to show that a missing element resets the column to
    // its default instead of leaving the current value alone.
    target->Grid->Columns()[2].Width = 999;
    Restore(*target->Grid, node);
    const TKVGridColumns& restored = target->Grid->Columns();
    EXPECT_FALSE(restored[0].Visible);
    EXPECT_EQ(restored[1].Width, 123);
    EXPECT_EQ(restored[1].CustomFormatStr, QStringLiteral("%.4f"));
    // Column 2 has no stored width: back to its default.
    EXPECT_EQ(restored[2].Width, 80);
    // Column 0 is hidden, and the restored positions 1 and 2 put column 2 before column 1.
    EXPECT_THAT(target->Grid->SortedCols(), ElementsAre(2, 1));
    EXPECT_FALSE(target->Grid->MakeColorGradient());
}

TEST_F(GridLayout, WidthsSavedAtHighDpiRestoreAtDesignDpi)
{
    core::SetScreenPixelsPerInch(144);
    auto wide = ThreeColumns();
    // The default of 80 design pixels becomes 80 * 144 / 96 = 120 device pixels.
    EXPECT_EQ(wide->Grid->Columns()[0].Width, 120);
    // The user dragged column 0 to 180 device pixels, column 1 to 135.
    wide->Grid->Columns()[0].Width = 180;
    wide->Grid->Columns()[1].Width = 135;
    // Saving converts to design pixels: 180 / 1.5 = 120 and 135 / 1.5 = 90. Column 2 still has its
    // default width.
    core::PVzNode node = Save(*wide->Grid);

    // The second grid must be built after the switch, so that its defaults and the restored widths
    // use the same scale. At 96 the stored design widths apply unchanged.
    core::SetScreenPixelsPerInch(96);
    auto narrow = ThreeColumns();
    Restore(*narrow->Grid, node);
    EXPECT_EQ(narrow->Grid->Columns()[0].Width, 120);
    EXPECT_EQ(narrow->Grid->Columns()[1].Width, 90);
    EXPECT_EQ(narrow->Grid->Columns()[2].Width, 80);
    EXPECT_EQ(narrow->Grid->ColWidths(0), 120);
}

TEST_F(GridLayout, EqualStoredPositionsEndAdjacentAndDistinct)
{
    auto owner = ThreeColumns();
    core::PVzNode node = Setup.CreateNode(Setup.StartNode(), QStringLiteral("Form"));
    core::PVzNode columns = Setup.CreateNode(Setup.CreateNode(node, QStringLiteral("Grid")), QStringLiteral("Columns"));
    // Name and State both claim position 7, while Value has no element and keeps its default
    // position 1.
    for (const char* key : {"KName", "KState"}) {
        core::PVzNode column =
            Setup.CreateIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Key"), QString::fromLatin1(key), true);
        Setup.CreateNodeWithText(column, QStringLiteral("SortPosition"), QStringLiteral("7"));
    }
    Restore(*owner->Grid, node);
    // Value comes first with 1, and the tie at 7 is settled by column index, so Name precedes
    // State.
    EXPECT_THAT(owner->Grid->SortedCols(), ElementsAre(1, 0, 2));
    std::vector<int> indexes;
    for (const TKVGridColumn& column : owner->Grid->Columns())
        indexes.push_back(column.SortIndex);
    // The positions are renumbered from 0 without gaps or duplicates; the list is in real column
    // order, so Name has 1, Value 0 and State 2.
    EXPECT_THAT(indexes, ElementsAre(1, 0, 2));
}

TEST_F(GridLayout, OlderFormMatchesColumnsByIndex)
{
    auto owner = ThreeColumns();
    core::PVzNode node = Setup.CreateNode(Setup.StartNode(), QStringLiteral("Form"));
    core::PVzNode columns = Setup.CreateNode(Setup.CreateNode(node, QStringLiteral("Grid")), QStringLiteral("Columns"));
    // The older form lists the visible columns by index. Column 2 is missing from the list, and
    // its own Idx element below also says it is hidden.
    Setup.CreateNodeWithText(columns, QStringLiteral("VisibleColumns"), QStringLiteral("0,1"));
    core::PVzNode column =
        Setup.CreateIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Idx"), QStringLiteral("2"), true);
    Setup.CreateNodeWithText(column, QStringLiteral("Visible"), QStringLiteral("False"));
    // A keyed element is not read in the older form.
    column = Setup.CreateIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Key"), QStringLiteral("KName"),
                                   true);
    Setup.CreateNodeWithText(column, QStringLiteral("Visible"), QStringLiteral("False"));
    Restore(*owner->Grid, node);
    // Column 0 stays visible although the element with key KName says False, which shows that the
    // keyed element was skipped.
    EXPECT_TRUE(owner->Grid->Columns()[0].Visible);
    EXPECT_FALSE(owner->Grid->Columns()[2].Visible);
    EXPECT_THAT(owner->Grid->SortedCols(), ElementsAre(0, 1));
}

TEST_F(GridLayout, AnotherGridVersionIsIgnored)
{
    auto source = ThreeColumns();
    source->Grid->Columns()[1].Visible = false;
    source->Grid->SetGridVersion(2);
    core::PVzNode node = Save(*source->Grid);
    auto target = ThreeColumns();
    // The target still has its default version, which differs from the stored 2, so the hidden
    // state of column 1 is not taken over.
    Restore(*target->Grid, node);
    EXPECT_TRUE(target->Grid->Columns()[1].Visible);
    // The version has to be set before restoring. With matching versions the same node now takes
    // effect.
    target->Grid->SetGridVersion(2);
    Restore(*target->Grid, node);
    EXPECT_FALSE(target->Grid->Columns()[1].Visible);
}

TEST_F(GridLayout, GroupStatesRoundTripWhenIncluded)
{
    // Builds a fresh grid on each call, so the restored states can come only from the XML and not
    // from the source grid.
    const auto make = [] {
        auto owner = std::make_unique<TGridOwner>(
            std::vector<TGridColumnDef>{{"Group", ctGroupControl}, {"Name", ctText}});
        // Each group gives its name, its header row and its member rows: First has header 1 and
        // member 2, Second has header 3 and member 4.
        owner->SetGroups({{"First", 1, {2}}, {"Second", 3, {4}}});
        owner->SetRows({{0, "h1"}, {0, "m2"}, {0, "h3"}, {0, "m4"}});
        return owner;
    };
    auto source = make();
    // Takes the row of the group's header, so this closes Second, which starts open.
    source->Grid->ToggleGroup(3);
    core::PVzNode node = Save(*source->Grid, true);
    core::PVzNode group = Setup.FindIndexNode(Child(node, "Grid/Groups"), QStringLiteral("Group"),
                                              QStringLiteral("ID"), QStringLiteral("Second"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Setup.GetNodeText(Child(group, "IsOpen")), QStringLiteral("False"));

    auto target = make();
    // With groups excluded, the stored state is left unread even though the element is in the
    // node.
    Restore(*target->Grid, node, false);
    EXPECT_TRUE(target->Grid->GridGroups().FindGroup(QStringLiteral("Second"))->IsOpen());
    Restore(*target->Grid, node, true);
    EXPECT_TRUE(target->Grid->GridGroups().FindGroup(QStringLiteral("First"))->IsOpen());
    EXPECT_FALSE(target->Grid->GridGroups().FindGroup(QStringLiteral("Second"))->IsOpen());
    // Restoring does not re-filter; the next filter pass hides the closed members.
    target->Grid->ApplyFilter(QString(), true);
    // Row 4 is the one member of the closed group Second. Its header, row 3, stays on display so
    // that the group can be opened again.
    EXPECT_THAT(target->DisplayedRows(), ElementsAre(1, 2, 3));
}


// Counts the warnings the program logs while it lives.
class TGridWarnings {
public:
    // Only one instance may live at a time, because constructing another would reset the shared
    // count. Messages are not passed on to the previous handler while this one is installed.
    TGridWarnings() : FPrevious(qInstallMessageHandler(&TGridWarnings::Collect)) { GCount = 0; }
    ~TGridWarnings() { qInstallMessageHandler(FPrevious); }
    int Count() const { return GCount; }

private:
    static void Collect(QtMsgType AType, const QMessageLogContext&, const QString&)
    {
        if (AType == QtWarningMsg)
            ++GCount;
    }
    // Static because Qt takes a plain function pointer as message handler, which cannot carry an
    // object.
    static inline int GCount = 0;
    QtMessageHandler FPrevious;
};

TEST_F(GridLayout, StoredNumberFormatsThatCannotFormatANumberFallBackToTheDefault)
{
    // A format is accepted when it has exactly one conversion and that one takes a floating-point
    // number; literal text and %% may surround it. Rejected are other types, a second conversion,
    // a * that would need an extra argument, a lone % and an unknown conversion letter.
    const struct {
        const char* Stored;
        const char* Restored;
        const char* Cell; // row 1 holds 1.0
        int Warnings;
    } cases[] = {
        {"%.4f", "%.4f", "1.0000", 0},
        {"%.1f V", "%.1f V", "1.0 V", 0},
        {"%g", "%g", "1", 0},
        {"100%%: %.0f", "100%%: %.0f", "100%: 1", 0},
        {"%d", "%.2f", "1.00", 1},
        {"%s", "%.2f", "1.00", 1},
        {"%.2f %f", "%.2f", "1.00", 1},
        {"%*f", "%.2f", "1.00", 1},
        {"100%", "%.2f", "1.00", 1},
        {"%.2q", "%.2f", "1.00", 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Stored);
        auto owner = ThreeColumns();
        core::PVzNode node = Setup.CreateNode(Setup.StartNode(), QStringLiteral("Form"));
        core::PVzNode columns =
            Setup.CreateNode(Setup.CreateNode(node, QStringLiteral("Grid")), QStringLiteral("Columns"));
        core::PVzNode column = Setup.CreateIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Key"),
                                                     QStringLiteral("KValue"), true);
        Setup.CreateNodeWithText(column, QStringLiteral("CustomNumberFormat"), QString::fromLatin1(tc.Stored));
        // Installed just before restoring, and read right after it, so that only warnings from
        // Restore are counted.
        TGridWarnings warnings;
        Restore(*owner->Grid, node);
        EXPECT_EQ(warnings.Count(), tc.Warnings);
        EXPECT_EQ(owner->Grid->Columns()[1].CustomFormatStr, QString::fromLatin1(tc.Restored));
        // The cell text is what painting shows; it must not raise.
        QString cell;
        EXPECT_NO_THROW(cell = owner->Grid->GetCells(1, 1));
        EXPECT_EQ(cell, QString::fromLatin1(tc.Cell));
        // Removes this case's element so that the next case starts without it in the document.
        Setup.DeleteNode(Setup.StartNode(), node);
    }
}

TEST_F(GridLayout, FarOutOfRangeStoredWidthsAreClampedAndRestoringCompletes)
{
    // At 192 one design pixel is two device pixels, which makes the large stored widths double
    // during conversion.
    core::SetScreenPixelsPerInch(192);
    auto owner = ThreeColumns();
    core::PVzNode node = Setup.CreateNode(Setup.StartNode(), QStringLiteral("Form"));
    core::PVzNode grid = Setup.CreateNode(node, QStringLiteral("Grid"));
    core::PVzNode columns = Setup.CreateNode(grid, QStringLiteral("Columns"));
    // Reuses the column's element if it exists, so that the width and visibility of KState end up
    // in one element rather than in two with the same key.
    const auto store = [&](const char* AKey, const char* AName, const char* AValue) {
        core::PVzNode column = Setup.FindIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Key"),
                                                   QString::fromLatin1(AKey));
        if (!column)
            column = Setup.CreateIndexNode(columns, QStringLiteral("Column"), QStringLiteral("Key"),
                                           QString::fromLatin1(AKey), true);
        Setup.CreateNodeWithText(column, QString::fromLatin1(AName), QString::fromLatin1(AValue));
    };
    // Twice 2000000000 does not fit 32 bits; the editor allows 0 to 10000 pixels.
    store("KName", "Width", "2000000000");
    store("KValue", "Width", "-2000000000");
    store("KState", "Width", "60");
    store("KState", "Visible", "False");
    // This setting and the values of KState accompany the extreme widths to show that the rest of
    // the layout is still applied.
    Setup.CreateNodeWithText(grid, QStringLiteral("ColorGradient"), QStringLiteral("False"));
    EXPECT_NO_THROW(Restore(*owner->Grid, node));
    const TKVGridColumns& restored = owner->Grid->Columns();
    // The limits hold for device pixels: the result is 10000, not 20000, on the doubled screen.
    // The ordinary width 60 becomes 120.
    EXPECT_EQ(restored[0].Width, 10000);
    EXPECT_EQ(restored[1].Width, 0);
    EXPECT_EQ(restored[2].Width, 120);
    EXPECT_FALSE(restored[2].Visible);
    EXPECT_THAT(owner->Grid->SortedCols(), ElementsAre(0, 1));
    EXPECT_EQ(owner->Grid->ColWidths(0), 10000);
    EXPECT_FALSE(owner->Grid->MakeColorGradient());
}

TEST_F(GridLayout, AUserOpenedGroupThatIsClosedByDefaultComesBackOpen)
{
    const auto make = [] {
        auto owner = std::make_unique<TGridOwner>(
            std::vector<TGridColumnDef>{{"Group", ctGroupControl}, {"Name", ctText}});
        // The last value is the group's default open state, so First and Second start closed and
        // Third starts open.
        owner->SetGroups({{"First", 1, {2}, false}, {"Second", 3, {4}, false}, {"Third", 5, {6}, true}});
        owner->SetRows({{0, "h1"}, {0, "m2"}, {0, "h3"}, {0, "m4"}, {0, "h5"}, {0, "m6"}});
        return owner;
    };
    auto source = make();
    source->Grid->ToggleGroup(1);
    ASSERT_TRUE(source->Grid->GridGroups().FindGroup(QStringLiteral("First"))->IsOpen());
    core::PVzNode node = Save(*source->Grid, true);
    core::PVzNode groups = Child(node, "Grid/Groups");
    // Returns a marker text for a group without an element, so that absence can be compared like
    // any other value.
    const auto stored = [&](const char* AName) {
        core::PVzNode group =
            Setup.FindIndexNode(groups, QStringLiteral("Group"), QStringLiteral("ID"), QString::fromLatin1(AName));
        return group ? Setup.GetNodeText(Child(group, "IsOpen")) : QStringLiteral("(none)");
    };
    // A state is written unless the group is open by default and still open. Second is therefore
    // stored as False even though that equals its default.
    EXPECT_EQ(stored("First"), QStringLiteral("True"));
    EXPECT_EQ(stored("Second"), QStringLiteral("False"));
    // A group open by default and open writes nothing, as before.
    EXPECT_EQ(stored("Third"), QStringLiteral("(none)"));

    auto target = make();
    // The target's First starts closed, so finding it open afterwards proves that the stored True
    // was applied.
    Restore(*target->Grid, node, true);
    const TKVGridGroups& restored = target->Grid->GridGroups();
    EXPECT_TRUE(restored.FindGroup(QStringLiteral("First"))->IsOpen());
    EXPECT_FALSE(restored.FindGroup(QStringLiteral("Second"))->IsOpen());
    EXPECT_TRUE(restored.FindGroup(QStringLiteral("Third"))->IsOpen());

    // A file written before open states of such groups were kept has no element: the default stays.
    if (core::PVzNode first =
            Setup.FindIndexNode(groups, QStringLiteral("Group"), QStringLiteral("ID"), QStringLiteral("First")))
        Setup.DeleteNode(groups, first);
    // A new grid is needed here, since First is already open in the target.
    auto older = make();
    Restore(*older->Grid, node, true);
    EXPECT_FALSE(older->Grid->GridGroups().FindGroup(QStringLiteral("First"))->IsOpen());
}

} // namespace
} // namespace velmora::controls::controltests
