// The data grid's displayed rows: the active column filter and the quick filter text, sorting by
// one column (numbers, button states, colour hues or texts in natural order, ties by real row) and
// the row groups that keep members under their open headers.
#include "controls/grid/KVDrawGrid.h"

#include "controls/ControlsText.h"
#include "controls/FilterUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace velmora::controls {

namespace {

enum TSortKeyKind : std::uint8_t { skNone, skNumber, skButton, skColor, skText };

TSortKeyKind SortKeyKind(TKVGridColType AType)
{
    switch (AType) {
    case ctNumber:
    case ctEditNumber:
        return skNumber;
    case ctButton:
    case ctUDButton:
    case ctCheckBox:
        return skButton;
    case ctColor:
        return skColor;
    case ctManual:
    case ctText:
    case ctEditText:
    case ctCombobox:
    case ctSearchCombo:
    case ctTagsSearchCombo:
    case ctSearchEdit:
        return skText;
    default:
        return skNone;
    }
}

// Natural order: digit runs compare by value, other characters without case.
int NaturalCompare(const QString& AA, const QString& AB)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < AA.size() && j < AB.size()) {
        if (IsDigit(AA[i]) && IsDigit(AB[j])) {
            qsizetype si = i;
            qsizetype sj = j;
            while (si < AA.size() && AA[si] == QLatin1Char('0'))
                ++si;
            while (sj < AB.size() && AB[sj] == QLatin1Char('0'))
                ++sj;
            qsizetype ei = si;
            qsizetype ej = sj;
            while (ei < AA.size() && IsDigit(AA[ei]))
                ++ei;
            while (ej < AB.size() && IsDigit(AB[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (AA[si + k] != AB[sj + k])
                    return AA[si + k] < AB[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar a = AA[i].toCaseFolded();
        const QChar b = AB[j].toCaseFolded();
        if (a != b)
            return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < AA.size())
        return 1;
    if (j < AB.size())
        return -1;
    return 0;
}

double ColorKey(TColor AColor)
{
    double h = 0;
    double s = 0;
    double v = 0;
    RGBToHSV(ColorRed(AColor), ColorGreen(AColor), ColorBlue(AColor), h, s, v);
    if (std::isnan(h) || s == 0)
        return -1000.0;
    return static_cast<double>(core::Round(h * 1000.0));
}

} // namespace

// Private helpers of this file.
struct TKVDrawGridSorter {
    static int ColumnIndexByName(TKVDrawGrid& AGrid, const QString& AName)
    {
        const auto cached = AGrid.FCachedColumnIndices.constFind(AName);
        if (cached != AGrid.FCachedColumnIndices.constEnd())
            return cached.value();
        for (int i = 0; i < static_cast<int>(AGrid.FColumns.size()); ++i)
            if (AGrid.FColumns[static_cast<std::size_t>(i)].Name == AName) {
                AGrid.FCachedColumnIndices.insert(AName, i);
                return i;
            }
        return -1;
    }

    static bool PassesActiveFilter(TKVDrawGrid& AGrid, int ARow)
    {
        const TFilterItems& items = AGrid.FActiveFilter->Filters();
        for (int i = 0; i < items.Count(); ++i) {
            const TFilterItem* item = items.Items(i);
            const int col = ColumnIndexByName(AGrid, item->PropertyName());
            // An item naming no column cannot be evaluated; it does not hide rows.
            if (col < 0 || col >= AGrid.FStaticColCount)
                continue;
            const TKVCellProps& props = AGrid.FillCellProps(col, ARow);
            const QString value = item->PropertyType() == pftBoolean
                                      ? (props.ButtonDown() ? QStringLiteral("True") : QStringLiteral("False"))
                                      : core::AnsiLowerCase(props.Text());
            if (!item->ValueMatches(value))
                return false;
        }
        return true;
    }

    static bool CellMatches(TKVDrawGrid& AGrid, int ACol, int ARow, const QString& AText)
    {
        if (AGrid.OnCellGetFilterValue)
            return core::AnsiLowerCase(AGrid.OnCellGetFilterValue(&AGrid, ACol, ARow)).contains(AText);
        switch (AGrid.FColumns[static_cast<std::size_t>(ACol)].ColType) {
        case ctText:
        case ctEditText:
        case ctUDButton:
        case ctCombobox:
        case ctSearchCombo:
        case ctTagsSearchCombo:
        case ctTagButtons:
        case ctSearchEdit:
            return core::AnsiLowerCase(AGrid.FillCellProps(ACol, ARow).Text()).contains(AText);
        case ctNumber:
        case ctEditNumber: {
            const TKVCellProps& props = AGrid.FillCellProps(ACol, ARow);
            const QString text = core::AnsiLowerCase(props.Text());
            if (props.NumberFormat() == cfDateTime)
                return text.contains(AText);
            double filterValue = 0;
            if (!core::TryStrToFloat(AText, filterValue, core::FormatSettings()))
                filterValue = std::numeric_limits<double>::infinity();
            double cellValue = 0;
            if (!core::TryStrToFloat(text, cellValue, core::FormatSettings()))
                cellValue = -999;
            return filterValue == cellValue;
        }
        default:
            return false;
        }
    }

    // Members under their open headers, depth first in the current order; members of closed groups
    // (and of groups nested in them) are left out. A row whose header is not displayed at all stays
    // at the top level, so that a row the filter keeps is never lost.
    static void ApplyGroupOrder(TKVDrawGrid& AGrid)
    {
        TKVGridGroups& groups = *AGrid.FGridGroups;
        std::vector<int>& rows = AGrid.FSortedRows;
        if (!groups.HasGroups() || rows.empty())
            return;
        std::unordered_set<int> displayed(rows.begin() + 1, rows.end());
        std::unordered_map<int, std::vector<int>> children;
        std::vector<int> topLevel;
        for (auto it = rows.begin() + 1; it != rows.end(); ++it) {
            const int parent = groups.GetParent(*it);
            if (parent < 0 || parent == *it || !displayed.count(parent))
                topLevel.push_back(*it);
            else
                children[parent].push_back(*it);
        }
        std::unordered_set<int> openHeaders;
        for (const auto& group : groups.Groups())
            if (group->IsOpen())
                openHeaders.insert(group->Parent());
        std::vector<int> result{rows.front()};
        std::unordered_set<int> emitted;
        std::vector<int> stack;
        for (auto top = topLevel.rbegin(); top != topLevel.rend(); ++top)
            stack.push_back(*top);
        while (!stack.empty()) {
            const int row = stack.back();
            stack.pop_back();
            if (!emitted.insert(row).second)
                continue;
            result.push_back(row);
            if (!openHeaders.count(row))
                continue;
            const auto found = children.find(row);
            if (found == children.end())
                continue;
            for (auto child = found->second.rbegin(); child != found->second.rend(); ++child)
                stack.push_back(*child);
        }
        rows = std::move(result);
    }
};

// ------------------------------------------------------------------ sorting

void TKVDrawGrid::SetSortColumn(int AValue)
{
    if (AValue < 0) {
        FSortColumn = -1;
        FSortIncremental = true;
        ApplyFilter(FFilterStr, true);
    } else {
        FSortIncremental = AValue != FSortColumn || !FSortIncremental;
        FSortColumn = AValue;
        SortRows();
    }
    if (OnSortChanged)
        OnSortChanged(this);
    InvalidateGrid();
}

void TKVDrawGrid::Sort(int AColumn, bool AIncremental)
{
    if (AColumn < 0 || (AColumn == FSortColumn && AIncremental == FSortIncremental))
        return;
    FSortColumn = AColumn;
    FSortIncremental = AIncremental;
    SortRows();
    if (OnSortChanged)
        OnSortChanged(this);
    InvalidateGrid();
}

void TKVDrawGrid::Resort() { SortRows(); }

void TKVDrawGrid::SortRows()
{
    int rememberedRow = -1;
    if (FCursorRow >= 1 && FCursorRow < static_cast<int>(FSortedRows.size()))
        rememberedRow = FSortedRows[static_cast<std::size_t>(FCursorRow)];

    const bool sortColumnShown =
        FSortColumn >= 0 && FSortColumn < FStaticColCount && GetSortedCol(FSortColumn) >= 0;
    const TSortKeyKind kind =
        sortColumnShown ? SortKeyKind(FColumns[static_cast<std::size_t>(FSortColumn)].ColType) : skNone;
    // Without the owner's cell handler every key is the column default: nothing to sort by.
    if (kind != skNone && OnCellGetProps && FSortedRows.size() > 2) {
        struct TKey {
            int Row;
            double Number;
            QString Text;
        };
        std::vector<int> aside;
        std::vector<TKey> keys;
        keys.reserve(FSortedRows.size());
        for (auto it = FSortedRows.begin() + 1; it != FSortedRows.end(); ++it) {
            const TKVCellProps& props = FillCellProps(FSortColumn, *it);
            if (!props.IsSorted()) {
                aside.push_back(*it);
                continue;
            }
            TKey key{*it, 0, QString()};
            switch (kind) {
            case skNumber:
                key.Number = std::isnan(props.Number()) ? std::numeric_limits<double>::infinity() : props.Number();
                break;
            case skButton:
                key.Number = props.ButtonDown() ? 0 : 1;
                break;
            case skColor:
                key.Number = ColorKey(props.CellColor());
                break;
            default:
                key.Text = props.Text();
                break;
            }
            keys.push_back(std::move(key));
        }
        if (kind == skText) {
            std::sort(keys.begin(), keys.end(), [](const TKey& AA, const TKey& AB) {
                const int natural = NaturalCompare(AA.Text, AB.Text);
                if (natural != 0)
                    return natural < 0;
                const QString a = core::AnsiLowerCase(AA.Text);
                const QString b = core::AnsiLowerCase(AB.Text);
                if (a != b)
                    return a < b;
                return AA.Row < AB.Row;
            });
        } else {
            std::sort(keys.begin(), keys.end(), [](const TKey& AA, const TKey& AB) {
                if (AA.Number != AB.Number)
                    return AA.Number < AB.Number;
                return AA.Row < AB.Row;
            });
        }
        std::vector<int> rows{FSortedRows.front()};
        rows.insert(rows.end(), aside.begin(), aside.end());
        if (FSortIncremental)
            for (const TKey& key : keys)
                rows.push_back(key.Row);
        else
            for (auto it = keys.rbegin(); it != keys.rend(); ++it)
                rows.push_back(it->Row);
        FSortedRows = std::move(rows);
    }

    TKVDrawGridSorter::ApplyGroupOrder(*this);

    if (rememberedRow >= 0) {
        const int row = GetSortedRow(rememberedRow);
        if (row >= 0) {
            FCursorRow = row;
            if (FSelectedCellsCount < 2)
                SetCurrentCellRaw(FCursorCol >= 0 ? FCursorCol : FCol, row, false);
        }
    }
    ApplyColumns();
}

// ------------------------------------------------------------------ filtering

void TKVDrawGrid::ApplyFilter(const QString& AFilterStr, bool AForce)
{
    const QString filter = core::AnsiLowerCase(AFilterStr);
    if (!AForce && filter == FFilterStr)
        return;
    FFilterStr = filter;
    if (!OnCellGetProps)
        return;

    FSortedRows.assign(1, 0);
    if (FStaticRowCount < 1)
        FSortedRows.clear();
    SetBaseRowCount(std::max(FStaticRowCount, 2));

    if (!FFilterStr.isEmpty() && FStaticRowCount > 0) {
        QString text = FFilterStr;
        std::vector<int> searched;
        for (int c = 0; c < FStaticColCount; ++c) {
            const QString& name = FColumns[static_cast<std::size_t>(c)].Name;
            // A column without a name has no prefix ("" + ":" would claim every text with a colon).
            if (name.isEmpty())
                continue;
            const QString prefix = core::AnsiLowerCase(name) + QLatin1Char(':');
            const qsizetype at = text.indexOf(prefix);
            if (at >= 0) {
                text.remove(at, prefix.size());
                searched.push_back(c);
                break;
            }
        }
        if (searched.empty())
            searched = FSortedCols;

        std::unordered_set<int> added;
        std::vector<int> kept;
        const auto keep = [&](int ARow) {
            if (added.insert(ARow).second)
                kept.push_back(ARow);
        };
        for (int r = 1; r < FStaticRowCount; ++r) {
            if (!TKVDrawGridSorter::PassesActiveFilter(*this, r))
                continue;
            bool match = false;
            for (const int c : searched)
                if (TKVDrawGridSorter::CellMatches(*this, c, r, text)) {
                    match = true;
                    break;
                }
            if (!match)
                continue;
            keep(r);
            if (!FGridGroups->HasGroups())
                continue;
            // The header chain of the match, each group opened (bounded against a looping chain).
            int header = FGridGroups->GetParent(r);
            for (int steps = 0; header >= 1 && steps <= FStaticRowCount; ++steps) {
                keep(header);
                for (const auto& group : FGridGroups->Groups())
                    if (group->Parent() == header)
                        group->SetIsOpen(true);
                header = FGridGroups->GetParent(header);
            }
        }
        FSortedRows.insert(FSortedRows.end(), kept.begin(), kept.end());
    } else {
        for (int r = 1; r < FStaticRowCount; ++r)
            if (TKVDrawGridSorter::PassesActiveFilter(*this, r))
                FSortedRows.push_back(r);
    }

    ResetCursor();
    SortRows();
    UpdateScrollBars();
}

void TKVDrawGrid::SetFilterStr(const QString& AValue) { ApplyFilter(AValue, false); }

void TKVDrawGrid::InitFilterItems(TFilterItems& AGridFilter)
{
    AGridFilter.Clear();
    for (const TKVGridColumn& column : FColumns) {
        TPropertyFilterType type;
        switch (column.ColType) {
        case ctText:
        case ctEditText:
            type = pftText;
            break;
        case ctNumber:
        case ctEditNumber:
            type = pftNumber;
            break;
        case ctUDButton:
        case ctCheckBox:
            type = pftBoolean;
            break;
        case ctCombobox:
        case ctSearchCombo:
        case ctTagsSearchCombo:
        case ctSearchEdit:
            type = pftCombo;
            break;
        default:
            continue;
        }
        std::unique_ptr<TFilterItem> item = CreateFilterItem(type);
        item->SetPropertyName(column.Name);
        AGridFilter.Add(std::move(item));
    }
}

// ------------------------------------------------------------------ row groups

void TKVDrawGrid::RefreshGroups()
{
    if (!OnSetGroups)
        return;
    FGridGroups->ResetGroups();
    OnSetGroups(this, *FGridGroups);
    FGridGroups->UpdateHelper();
    const int level = FGridGroups->MaxLevel();
    const int width = level < 2 ? 20 : 10 * level + 10;
    FSelfChange = true;
    for (int c = 0; c < static_cast<int>(FColumns.size()); ++c) {
        TKVGridColumn& column = FColumns[static_cast<std::size_t>(c)];
        if (column.ColType != ctGroupControl)
            continue;
        column.DefaultWidth = width;
        column.Width = core::ScaleValue(width);
        const int shown = GetSortedCol(c);
        if (shown >= 0 && shown < ColCount())
            FColWidths[static_cast<std::size_t>(shown)] = column.Width;
    }
    ColWidthsChanged();
    FSelfChange = false;
}

void TKVDrawGrid::ToggleGroup(int ARealRow)
{
    TKVGridGroup* group = FGridGroups->FindGroup(ARealRow);
    if (!group)
        return;
    FGridGroups->SetGroupOpen(*group, !group->IsOpen(), false);
    ApplyFilter(FFilterStr, true);
}

void TKVDrawGrid::SetAllGroupsOpen(bool AOpen)
{
    if (AOpen)
        FGridGroups->ExpandAll();
    else
        FGridGroups->CollapseAll();
    ApplyFilter(FFilterStr, true);
}

} // namespace velmora::controls
