// A fake owner of a data grid for the headless grid tests: a small table of cell values (texts,
// numbers, button states, colours) that answers the grid's cell pull, with per-row "not sorted"
// flags, declared row groups and counters of the events the grid raised.
#pragma once

#include "controls/grid/KVDrawGrid.h"
#include "support/QtPrinters.h"

#include <QVariant>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace velmora::controls::controltests {

struct TGridColumnDef {
    QString Name;
    TKVGridColType Type;
};

struct TGridGroupDef {
    QString Name;
    int Header;
    std::vector<int> Members;
    bool DefaultOpen = true;
};

// The grid with a test-only way to place its cursor (the selection code normally does it).
class TTestGrid : public TKVDrawGrid {
public:
    void PlaceCursor(int ACol, int ARow)
    {
        FCursorCol = ACol;
        FCursorRow = ARow;
    }
};

class TGridOwner {
public:
    // AColumns described in order, visible, 80 design pixels wide, key "K" + name.
    explicit TGridOwner(std::vector<TGridColumnDef> AColumns) : FColumns(std::move(AColumns))
    {
        Grid = std::make_unique<TTestGrid>();
        Grid->SetColCount(static_cast<int>(FColumns.size()));
        for (int i = 0; i < static_cast<int>(FColumns.size()); ++i)
            Grid->SetColumn(i, FColumns[static_cast<std::size_t>(i)].Name, FColumns[static_cast<std::size_t>(i)].Type,
                            true, 80, QStringLiteral("K") + FColumns[static_cast<std::size_t>(i)].Name);
        Grid->ApplyColumns();
        Grid->OnCellGetProps = [this](TKVDrawGrid*, int ACol, int ARow, TKVCellProps& AProps) {
            ++GetPropsCalls;
            if (ARow <= 0 || ARow > static_cast<int>(Rows.size()))
                return;
            const QVariant& value = Rows[static_cast<std::size_t>(ARow - 1)][static_cast<std::size_t>(ACol)];
            AProps.SetIsSorted(!NotSorted.count(ARow));
            switch (AProps.KVGridColType()) {
            case ctNumber:
            case ctEditNumber:
                AProps.SetNumber(value.toDouble());
                break;
            case ctButton:
            case ctUDButton:
            case ctCheckBox:
                AProps.SetButtonDown(value.toBool());
                break;
            case ctColor:
                AProps.SetCellColor(static_cast<TColor>(value.toInt()));
                break;
            default:
                AProps.SetText(value.toString());
                break;
            }
        };
        Grid->OnSortChanged = [this](TKVDrawGrid*) { ++SortChangedCalls; };
    }

    // Replaces the data (one inner list per data row) and tells the grid the row count.
    void SetRows(std::vector<std::vector<QVariant>> ARows)
    {
        Rows = std::move(ARows);
        Grid->SetRowCount(static_cast<int>(Rows.size()) + 1);
    }

    // Declares groups through OnSetGroups (a row-count change or RefreshGroups asks for them).
    void SetGroups(std::vector<TGridGroupDef> AGroups)
    {
        Groups = std::move(AGroups);
        Grid->OnSetGroups = [this](TKVDrawGrid*, TKVGridGroups& AGroups) {
            for (const TGridGroupDef& group : Groups) {
                AGroups.SetGroup(group.Name, group.Header, group.DefaultOpen);
                for (const int member : group.Members)
                    AGroups.AddElement(group.Name, member);
            }
        };
    }

    // The real rows in display order, caption row left out.
    std::vector<int> DisplayedRows() const
    {
        const std::vector<int>& rows = Grid->SortedRows();
        return rows.empty() ? std::vector<int>{} : std::vector<int>(rows.begin() + 1, rows.end());
    }

    std::unique_ptr<TTestGrid> Grid;
    std::vector<std::vector<QVariant>> Rows;
    std::set<int> NotSorted;
    std::vector<TGridGroupDef> Groups;
    int GetPropsCalls = 0;
    int SortChangedCalls = 0;

private:
    std::vector<TGridColumnDef> FColumns;
};

inline const double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace velmora::controls::controltests
