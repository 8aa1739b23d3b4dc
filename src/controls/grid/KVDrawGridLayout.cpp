// The data grid's layout in a settings document: column visibility, widths in design pixels,
// number formats and positions, the open states of row groups and the colour-gradient switch,
// each written only when it differs from its default; layouts of another grid version are ignored.
#include "controls/grid/KVDrawGrid.h"

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora::controls {

namespace {

// Save and Restore share these names, so renaming one leaves the values already stored under it
// unread, and the defaults take their place.
const QString GridName = QStringLiteral("Grid");
const QString VersionName = QStringLiteral("Version");
const QString ColumnsName = QStringLiteral("Columns");
const QString ColumnName = QStringLiteral("Column");
const QString KeyName = QStringLiteral("Key");
const QString IdxName = QStringLiteral("Idx");
const QString OldColumnsName = QStringLiteral("VisibleColumns");
const QString VisibleName = QStringLiteral("Visible");
const QString WidthName = QStringLiteral("Width");
const QString NumberFormatName = QStringLiteral("CustomNumberFormat");
const QString SortPositionName = QStringLiteral("SortPosition");
const QString GroupsName = QStringLiteral("Groups");
const QString ColorGradientName = QStringLiteral("ColorGradient");

Q_LOGGING_CATEGORY(lcGridLayout, "velmora.controls.grid", QtWarningMsg)

// A stored width in design pixels on this screen, within what the grid allows: a settings file
// may hold any integer, and scaling one far out of range would raise.
std::int32_t GridLayoutScreenWidth(std::int32_t ADesignWidth)
{
    // Rounded as ScaleValue rounds: to nearest, ties to even.
    const double scaled = std::nearbyint(static_cast<double>(ADesignWidth) * static_cast<double>(core::ScaleFactor()));
    // The clamp comes before the cast because converting a double outside the range of int32 is
    // undefined behaviour. At a scale of 1.5 a stored 100 gives 150, while a stored -20 gives -30
    // and is raised to 0.
    return static_cast<std::int32_t>(std::clamp(scaled, 0.0, static_cast<double>(GridMaxColumnWidth)));
}

// Whether the cell formatting takes AFormat with a number; it raises otherwise, and a raise while
// painting would end the program.
bool GridLayoutFormatsNumbers(const QString& AFormat)
{
    // The only test is a trial run with 0.0, its result discarded. Just EConvertError counts as a
    // refusal; any other exception passes on to the caller.
    try {
        core::Format(AFormat, {0.0});
        return true;
    } catch (const core::EConvertError&) {
        return false;
    }
}

} // namespace

struct TKVDrawGridLayouter {
    static void Save(TKVDrawGrid& AGrid, core::TXMLSetup& ASetup, core::PVzNode ANode, bool AGroupUpdate)
    {
        core::PVzNode grid = ASetup.FindNode(ANode, GridName);
        if (!grid)
            grid = ASetup.CreateNode(ANode, GridName, true);
        // Clearing the old children first keeps elements of columns that the grid no longer has
        // from surviving in the document.
        ASetup.DeleteAllChildNodes(grid);
        // The default of 1 must match the one in Restore, where a layout without a version counts
        // as version 1.
        ASetup.UpdateInteger(grid, VersionName, AGrid.FGridVersion, 1);

        core::PVzNode columns = ASetup.CreateNode(grid, ColumnsName, true);
        const float scale = core::ScaleFactor();
        for (TKVGridColumn& column : AGrid.FColumns) {
            // Elements are found by UniqueKey and not by position, so stored settings still reach
            // their column after columns are added or reordered.
            core::PVzNode node = ASetup.CreateIndexNode(columns, ColumnName, KeyName, column.UniqueKey, true);
            ASetup.UpdateBoolean(node, VisibleName, column.Visible, column.DefaultVisible);
            // Design pixels, so that another screen restores the same size.
            std::int32_t width = static_cast<std::int32_t>(core::Round(column.Width / static_cast<double>(scale)));
            // DefaultWidth is in design pixels too, so the comparison only works on the unscaled
            // width: at a scale of 1.5, a column 150 wide with a default of 100 counts as
            // unchanged.
            ASetup.UpdateInteger(node, WidthName, width, column.DefaultWidth);
            ASetup.UpdateString(node, NumberFormatName, column.CustomFormatStr, column.DefaultFormatStr);
            ASetup.UpdateInteger(node, SortPositionName, column.SortIndex, column.DefaultSortIndex);
            ASetup.CheckNodeForDelete(node);
        }
        // This check has to follow the loop, since whether the parent is still needed depends on
        // which column elements remained.
        ASetup.CheckNodeForDelete(columns);

        if (AGroupUpdate) {
            core::PVzNode groups = ASetup.FindNode(grid, GroupsName);
            if (!groups)
                groups = ASetup.CreateNode(grid, GroupsName, true);
            AGrid.FGridGroups->UpdateXML(ASetup, groups);
            ASetup.CheckNodeForDelete(groups);
        }
        ASetup.UpdateBoolean(grid, ColorGradientName, AGrid.FMakeColorGradient, true);
    }

    static void Restore(TKVDrawGrid& AGrid, core::TXMLSetup& ASetup, core::PVzNode ANode, bool AGroupUpdate)
    {
        core::PVzNode grid = ASetup.FindNode(ANode, GridName);
        if (!grid)
            return;
        std::int32_t version = 1;
        ASetup.ReadInteger(grid, VersionName, version, 1);
        // The version is compared before anything is assigned, so a layout of another version
        // leaves the grid exactly as it was.
        if (version != AGrid.FGridVersion)
            return;

        if (core::PVzNode columns = ASetup.FindNode(grid, ColumnsName)) {
            // A VisibleColumns child marks the older form of the layout, whose column elements are
            // identified by their position in FColumns instead of by key.
            const bool byIndex = ASetup.FindNode(columns, OldColumnsName) != nullptr;
            for (int i = 0; i < static_cast<int>(AGrid.FColumns.size()); ++i) {
                TKVGridColumn& column = AGrid.FColumns[static_cast<std::size_t>(i)];
                // A column without an element (nullptr) reads every value as its default.
                core::PVzNode node = byIndex ? ASetup.FindIndexNode(columns, ColumnName, IdxName, QString::number(i))
                                             : ASetup.FindIndexNode(columns, ColumnName, KeyName, column.UniqueKey);
                ASetup.ReadBoolean(node, VisibleName, column.Visible, column.DefaultVisible);
                // The fallback is in design pixels like a stored value, so both go through the
                // same scaling: a default of 80 becomes 100 at a scale of 1.25.
                std::int32_t width = column.DefaultWidth;
                ASetup.ReadInteger(node, WidthName, width, column.DefaultWidth);
                column.Width = GridLayoutScreenWidth(width);
                ASetup.ReadString(node, NumberFormatName, column.CustomFormatStr, column.DefaultFormatStr);
                // Only a format that differs from the default is tried out; the default itself is
                // taken as it is.
                if (column.CustomFormatStr != column.DefaultFormatStr &&
                    !GridLayoutFormatsNumbers(column.CustomFormatStr)) {
                    qCWarning(lcGridLayout, "Grid column %s: stored number format \"%s\" does not format a "
                                            "number; the default \"%s\" is used",
                              qUtf8Printable(column.UniqueKey), qUtf8Printable(column.CustomFormatStr),
                              qUtf8Printable(column.DefaultFormatStr));
                    // Replaced only after the warning, which still has to print the rejected text.
                    column.CustomFormatStr = column.DefaultFormatStr;
                }
                ASetup.ReadInteger(node, SortPositionName, column.SortIndex, column.DefaultSortIndex);
                // A stored -1 is not kept as a position; the column goes back to its default one.
                if (column.SortIndex == -1)
                    column.SortIndex = column.DefaultSortIndex;
            }
        }
        // Stored and default positions can mix into duplicates or gaps, so they are renumbered
        // once all columns are read and before ApplyColumns runs.
        AGrid.FixSortIndexes();
        AGrid.ApplyColumns();

        if (AGroupUpdate)
            if (core::PVzNode groups = ASetup.FindNode(grid, GroupsName))
                AGrid.FGridGroups->UpdateXML(ASetup, groups);
        ASetup.ReadBoolean(grid, ColorGradientName, AGrid.FMakeColorGradient, true);
    }
};

// Saves or restores depending on the mode of ASetup; a null node does nothing in either direction.
void TKVDrawGrid::UpdateXML(core::TXMLSetup& ASetup, core::PVzNode ANode, bool AGroupUpdate)
{
    if (!ANode)
        return;
    if (ASetup.Write())
        TKVDrawGridLayouter::Save(*this, ASetup, ANode, AGroupUpdate);
    else
        TKVDrawGridLayouter::Restore(*this, ASetup, ANode, AGroupUpdate);
}

// Turns the sort positions into 0 to n-1 without gaps or duplicates, keeping their relative order.
// Positions 5, 2, 2, 9 become 2, 0, 1, 3: the stable sort leaves the two equal ones in column
// order.
void TKVDrawGrid::FixSortIndexes()
{
    // Indexes are sorted instead of the columns, because FColumns must keep its own order for the
    // lookup by position in Restore.
    std::vector<int> order(FColumns.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int AA, int AB) {
        return FColumns[static_cast<std::size_t>(AA)].SortIndex < FColumns[static_cast<std::size_t>(AB)].SortIndex;
    });
    // Here order[i] is the column that belongs at position i, so the new number is written through
    // it and not to FColumns[i].
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        FColumns[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])].SortIndex = i;
}

} // namespace velmora::controls
