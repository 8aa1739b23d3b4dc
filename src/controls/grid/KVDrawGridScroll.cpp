// The data grid's geometry and its window side: cell rectangles and hit tests over the fixed and
// scrolled columns and rows, column widths kept in the column records, auto widths, column moving,
// the border grab zone, the proportional scroll bars on the 0..127 scale, the mouse wheel, resizing
// and the cell hint. User-interface thread only.
#include "controls/grid/KVDrawGrid.h"

#include "controls/OverpaintUnit.h"
#include "controls/grid/KVDrawGridViewLogic.h"
#include "controls/search/SearchComboUnit.h"
#include "core/ui/ScaleUnit.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace velmora::controls {

struct TKVDrawGrid::TScrollState {
    // Set while UpdateScrollBars writes the bars, so that the value change is not read back.
    bool UpdatingBars = false;
    // Wheel deltas below one notch (high-resolution wheels).
    int WheelRemainder = 0;
};

void TKVDrawGrid::TStateDeleter::operator()(TScrollState* AState) const
{
    std::default_delete<TScrollState>()(AState);
}

TKVDrawGrid::TScrollState& TKVDrawGrid::ScrollState()
{
    if (!FScrollState)
        FScrollState.reset(new TScrollState);
    return *FScrollState;
}

struct TKVDrawGridScroller {
    static int FirstScrollCol(const TKVDrawGrid& AGrid) { return std::max(AGrid.FLeftCol, AGrid.FFixedCols); }
    static int FirstScrollRow(const TKVDrawGrid& AGrid) { return std::max(AGrid.FTopRow, AGrid.FFixedRows); }

    static int FixedWidth(const TKVDrawGrid& AGrid)
    {
        int width = 0;
        for (int i = 0; i < AGrid.FFixedCols && i < AGrid.ColCount(); ++i)
            width += AGrid.FColWidths[static_cast<std::size_t>(i)];
        return width;
    }
    static int FixedHeight(const TKVDrawGrid& AGrid)
    {
        int height = 0;
        for (int i = 0; i < AGrid.FFixedRows && i < AGrid.RowCount(); ++i)
            height += AGrid.FRowHeights[static_cast<std::size_t>(i)];
        return height;
    }

    // The smallest first scrollable index from which all remaining entries fit into AAvailable
    // pixels (the last possible scroll position).
    static int MaxFirst(const std::vector<int>& ASizes, int AFixedCount, int AAvailable)
    {
        const int count = static_cast<int>(ASizes.size());
        if (count <= AFixedCount)
            return AFixedCount;
        int used = 0;
        int first = count;
        while (first > AFixedCount) {
            const int size = ASizes[static_cast<std::size_t>(first - 1)];
            if (used + size > AAvailable)
                break;
            used += size;
            --first;
        }
        // Not even the last entry fits: the last entry is the furthest scroll position.
        return std::min(first, count - 1);
    }

    // Entries from AFirst that fit fully into AAvailable pixels.
    static int FullyVisible(const std::vector<int>& ASizes, int AFirst, int AAvailable)
    {
        int used = 0;
        int count = 0;
        for (std::size_t i = static_cast<std::size_t>(std::max(AFirst, 0)); i < ASizes.size(); ++i) {
            if (used + ASizes[i] > AAvailable)
                break;
            used += ASizes[i];
            ++count;
        }
        return count;
    }

    static int MaxLeftCol(const TKVDrawGrid& AGrid)
    {
        return MaxFirst(AGrid.FColWidths, AGrid.FFixedCols, AGrid.viewport()->width() - FixedWidth(AGrid));
    }
    static int MaxTopRow(const TKVDrawGrid& AGrid)
    {
        return MaxFirst(AGrid.FRowHeights, AGrid.FFixedRows, AGrid.viewport()->height() - FixedHeight(AGrid));
    }

    // The start and size of entry AIndex along one axis, or false when it is scrolled out.
    static bool AxisSpan(const std::vector<int>& ASizes, int AFixedCount, int AFirst, int AIndex, int& AStart)
    {
        if (AIndex < 0 || AIndex >= static_cast<int>(ASizes.size()))
            return false;
        int start = 0;
        if (AIndex < AFixedCount) {
            for (int i = 0; i < AIndex; ++i)
                start += ASizes[static_cast<std::size_t>(i)];
        } else {
            if (AIndex < AFirst)
                return false;
            for (int i = 0; i < AFixedCount && i < static_cast<int>(ASizes.size()); ++i)
                start += ASizes[static_cast<std::size_t>(i)];
            for (int i = AFirst; i < AIndex; ++i)
                start += ASizes[static_cast<std::size_t>(i)];
        }
        AStart = start;
        return true;
    }

    // The entry at APos along one axis, -1 for none (zero sizes are never hit).
    static int AxisHit(const std::vector<int>& ASizes, int AFixedCount, int AFirst, int APos)
    {
        if (APos < 0)
            return -1;
        int start = 0;
        const int count = static_cast<int>(ASizes.size());
        for (int i = 0; i < count; ++i) {
            if (i >= AFixedCount && i < AFirst)
                continue;
            const int size = ASizes[static_cast<std::size_t>(i)];
            if (APos >= start && APos < start + size)
                return i;
            start += size;
        }
        return -1;
    }

    static void SetBar(QScrollBar* ABar, const gridview::TScrollBarSetup& ASetup, int APosition)
    {
        if (ASetup.Disabled) {
            ABar->setRange(0, 0);
            ABar->setPageStep(0);
            ABar->setEnabled(false);
            return;
        }
        // The bar's own range excludes the page: positions 0 .. Max - Page + 1, which is 127.
        ABar->setRange(0, ASetup.Max - ASetup.Page + 1);
        ABar->setPageStep(ASetup.Page);
        ABar->setValue(APosition);
        ABar->setEnabled(true);
    }
};

// --- geometry

TRect TKVDrawGrid::CellRect(int ACol, int ARow) const
{
    int left = 0;
    int top = 0;
    if (!TKVDrawGridScroller::AxisSpan(FColWidths, FFixedCols, TKVDrawGridScroller::FirstScrollCol(*this), ACol, left)
        || !TKVDrawGridScroller::AxisSpan(FRowHeights, FFixedRows, TKVDrawGridScroller::FirstScrollRow(*this), ARow,
                                          top))
        return TRect{};
    return TRect{left, top, left + FColWidths[static_cast<std::size_t>(ACol)],
                 top + FRowHeights[static_cast<std::size_t>(ARow)]};
}

QPoint TKVDrawGrid::MouseCoord(int AX, int AY) const
{
    const int col = TKVDrawGridScroller::AxisHit(FColWidths, FFixedCols, TKVDrawGridScroller::FirstScrollCol(*this), AX);
    const int row = TKVDrawGridScroller::AxisHit(FRowHeights, FFixedRows, TKVDrawGridScroller::FirstScrollRow(*this), AY);
    if (col < 0 || row < 0)
        return QPoint(-1, -1);
    return QPoint(col, row);
}

void TKVDrawGrid::SetLeftCol(int AValue)
{
    const int value = std::clamp(AValue, FFixedCols, std::max(FFixedCols, TKVDrawGridScroller::MaxLeftCol(*this)));
    if (value == FLeftCol)
        return;
    FLeftCol = value;
    UpdateScrollBars();
}

void TKVDrawGrid::SetTopRow(int AValue)
{
    const int value = std::clamp(AValue, FFixedRows, std::max(FFixedRows, TKVDrawGridScroller::MaxTopRow(*this)));
    if (value == FTopRow)
        return;
    FTopRow = value;
    UpdateScrollBars();
}

int TKVDrawGrid::VisibleColCount() const
{
    return TKVDrawGridScroller::FullyVisible(FColWidths, TKVDrawGridScroller::FirstScrollCol(*this),
                                             viewport()->width() - TKVDrawGridScroller::FixedWidth(*this));
}

int TKVDrawGrid::VisibleRowCount() const
{
    return TKVDrawGridScroller::FullyVisible(FRowHeights, TKVDrawGridScroller::FirstScrollRow(*this),
                                             viewport()->height() - TKVDrawGridScroller::FixedHeight(*this));
}

// --- scroll bars

void TKVDrawGrid::UpdateScrollBars()
{
    TScrollState& state = ScrollState();
    if (state.UpdatingBars)
        return;
    state.UpdatingBars = true;
    // A bar with nothing to scroll stays on screen, disabled.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    const int firstRow = TKVDrawGridScroller::FirstScrollRow(*this);
    const int rowTotal = std::max(RowCount() - FFixedRows, 0);
    const gridview::TScrollBarSetup vertical = gridview::ProportionalScrollBar(rowTotal, VisibleRowCount());
    TKVDrawGridScroller::SetBar(
        verticalScrollBar(), vertical,
        gridview::FirstToScrollPosition(firstRow, FFixedRows, TKVDrawGridScroller::MaxTopRow(*this)));

    const int firstCol = TKVDrawGridScroller::FirstScrollCol(*this);
    int colTotal = 0;
    for (int i = FFixedCols; i < ColCount(); ++i)
        colTotal += FColWidths[static_cast<std::size_t>(i)];
    int colVisible = 0;
    const int visibleCols = VisibleColCount();
    for (int i = firstCol; i < firstCol + visibleCols && i < ColCount(); ++i)
        colVisible += FColWidths[static_cast<std::size_t>(i)];
    const gridview::TScrollBarSetup horizontal = gridview::ProportionalScrollBar(colTotal, colVisible);
    TKVDrawGridScroller::SetBar(
        horizontalScrollBar(), horizontal,
        gridview::FirstToScrollPosition(firstCol, FFixedCols, TKVDrawGridScroller::MaxLeftCol(*this)));

    state.UpdatingBars = false;
    InvalidateGrid();
}

void TKVDrawGrid::scrollContentsBy(int ADx, int ADy)
{
    // The bars carry positions on the 0..127 scale, not pixels: the first row and column are read
    // back from them.
    if (ScrollState().UpdatingBars)
        return;
    const int top = gridview::ScrollPositionToFirst(verticalScrollBar()->value(), FFixedRows,
                                                    TKVDrawGridScroller::MaxTopRow(*this));
    const int left = gridview::ScrollPositionToFirst(horizontalScrollBar()->value(), FFixedCols,
                                                     TKVDrawGridScroller::MaxLeftCol(*this));
    bool changed = false;
    if (ADy != 0 && top != TKVDrawGridScroller::FirstScrollRow(*this)) {
        FTopRow = top;
        changed = true;
    }
    if (ADx != 0 && left != TKVDrawGridScroller::FirstScrollCol(*this)) {
        FLeftCol = left;
        changed = true;
    }
    if (changed) {
        if (FSearchCombo != nullptr && FSearchCombo->isVisible())
            UpdateSearchCombo(true);
        InvalidateGrid();
    }
}

// --- column widths and order

void TKVDrawGrid::ColWidthsChanged()
{
    UpdateScrollBars();
    if (FSearchCombo != nullptr && FSearchCombo->isVisible() && FCursorCol >= 0 && FCursorRow >= 0) {
        const TRect cell = CellRect(FCursorCol, FCursorRow);
        const TRect inner = gridview::SearchComboRect(cell, core::ScaleFactor());
        const QPoint topLeft = gridview::MapViewportPoint(viewport(), FSearchCombo->parentWidget(),
                                                          QPoint(inner.Left, inner.Top));
        FSearchCombo->setGeometry(topLeft.x(), topLeft.y(), inner.Width(), inner.Height());
    }
    // Widths the grid sets itself are not the user's: only a drag (or the owner's direct change
    // of the base widths) is remembered in the column records.
    if (!FSelfChange && ColCount() == static_cast<int>(FSortedCols.size())) {
        for (int i = 0; i < ColCount(); ++i)
            FColumns[static_cast<std::size_t>(FSortedCols[static_cast<std::size_t>(i)])].Width =
                FColWidths[static_cast<std::size_t>(i)];
    }
}

void TKVDrawGrid::ColumnMoved(int AFromIndex, int AToIndex)
{
    // The mouse-up that ends the drag must not act on the cell it lands on.
    FPreventAction = true;
    gridview::MoveDisplayedColumn(FSortedCols, AFromIndex, AToIndex, [this](int AReal) -> int& {
        return FColumns[static_cast<std::size_t>(AReal)].SortIndex;
    });
    InvalidateGrid();
}

bool TKVDrawGrid::CalcSizingState(int AX, int AY)
{
    FSizingIndex = -1;
    if (!FBaseColSizing || FGridState != gsNormal)
        return false;
    // Borders are grabbed in the caption rows only; rows are never sized.
    if (AY < 0 || AY >= TKVDrawGridScroller::FixedHeight(*this))
        return false;
    std::vector<int> borders(static_cast<std::size_t>(ColCount()), -1);
    for (int i = 0; i < ColCount(); ++i) {
        const TRect cell = CellRect(i, 0);
        if (cell != TRect{} || FColWidths[static_cast<std::size_t>(i)] == 0)
            borders[static_cast<std::size_t>(i)] = cell.Right;
        if (i >= TKVDrawGridScroller::FirstScrollCol(*this) && cell.Left > viewport()->width())
            borders[static_cast<std::size_t>(i)] = -1;
    }
    const gridview::TSizingHit hit = gridview::ColumnSizingHit(borders, AX);
    if (hit.Index < 0)
        return false;
    FSizingIndex = hit.Index;
    FSizingPos = hit.Position;
    FSizingOfs = hit.Offset;
    return true;
}

void TKVDrawGrid::ApplyAutoWidths()
{
    int fixedSum = 0;
    int autoCount = 0;
    for (int real : FSortedCols) {
        const TKVGridColumn& column = FColumns[static_cast<std::size_t>(real)];
        if (column.AutoWidth)
            ++autoCount;
        else
            fixedSum += column.Width;
    }
    if (autoCount == 0)
        return;
    // No column is narrower than its caption or a cell's text: the columns that need more than an
    // equal share keep what they need, the others share what is left, and a narrow window
    // scrolls sideways.
    QFont captionFont = core::ScaledFont();
    captionFont.setBold(true);
    const QFontMetrics captionMetrics(captionFont);
    const QFontMetrics cellMetrics(core::ScaledFont());
    const int padding = 2 * TextMargin + core::ScaleValue(4);
    // The rows as sorted now (a grid whose rows are not sorted yet has no cells to read).
    const int rows = std::min(RowCount(), static_cast<int>(FSortedRows.size()));
    std::vector<int> needed(FSortedCols.size(), 0);
    for (std::size_t i = 0; i < FSortedCols.size(); ++i) {
        const TKVGridColumn& column = FColumns[static_cast<std::size_t>(FSortedCols[i])];
        if (!column.AutoWidth)
            continue;
        int widest = captionMetrics.horizontalAdvance(column.Name);
        if (static_cast<int>(i) < ColCount())
            for (int row = 1; row < rows; ++row)
                widest = std::max(widest, cellMetrics.horizontalAdvance(GetCells(static_cast<int>(i), row)));
        needed[i] = widest + padding;
    }
    std::vector<bool> kept(FSortedCols.size(), false);
    int keptSum = 0;
    int sharing = autoCount;
    int share = gridview::AutoColumnWidth(viewport()->width(), fixedSum, sharing);
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        for (std::size_t i = 0; i < FSortedCols.size(); ++i) {
            if (kept[i] || !FColumns[static_cast<std::size_t>(FSortedCols[i])].AutoWidth || needed[i] <= share)
                continue;
            kept[i] = true;
            keptSum += needed[i];
            --sharing;
            changed = true;
        }
        if (changed && sharing > 0)
            share = gridview::AutoColumnWidth(viewport()->width(), fixedSum + keptSum, sharing);
    }
    for (std::size_t i = 0; i < FSortedCols.size(); ++i) {
        TKVGridColumn& column = FColumns[static_cast<std::size_t>(FSortedCols[i])];
        if (!column.AutoWidth)
            continue;
        const int width = std::max(share, needed[i]);
        column.Width = width;
        if (static_cast<int>(i) < ColCount() && FColWidths[i] != width)
            SetColWidths(static_cast<int>(i), width);
    }
}

// --- window events

bool TKVDrawGrid::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ParentChange)
        ParentChanged();
    return QAbstractScrollArea::event(AEvent);
}

void TKVDrawGrid::wheelEvent(QWheelEvent* AEvent)
{
    // One notch is one line; the cursor cell stays where it is.
    TScrollState& state = ScrollState();
    state.WheelRemainder += AEvent->angleDelta().y();
    const int notches = state.WheelRemainder / 120;
    state.WheelRemainder -= notches * 120;
    if (notches != 0)
        SetTopRow(TKVDrawGridScroller::FirstScrollRow(*this) - notches);
    AEvent->accept();
}

void TKVDrawGrid::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    ApplyAutoWidths();
    // A smaller window may leave the first row or column beyond the last scroll position.
    FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FFixedRows, TKVDrawGridScroller::MaxTopRow(*this)));
    FLeftCol = std::clamp(FLeftCol, FFixedCols, std::max(FFixedCols, TKVDrawGridScroller::MaxLeftCol(*this)));
    UpdateScrollBars();
    FSelectingCells = false;
}

void TKVDrawGrid::showEvent(QShowEvent* AEvent)
{
    QAbstractScrollArea::showEvent(AEvent);
    // The grid paints every pixel itself (no background erase) and follows the mouse for hints and
    // the caption menu mark.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    UpdateScrollBars();
}

void TKVDrawGrid::leaveEvent(QEvent* AEvent)
{
    viewport()->unsetCursor();
    QAbstractScrollArea::leaveEvent(AEvent);
}

bool TKVDrawGrid::viewportEvent(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ToolTip: {
        // The hint sits at the top-right corner of its cell.
        if (FHintHelper.Text.isEmpty()) {
            QToolTip::hideText();
            AEvent->ignore();
            return true;
        }
        const QPoint corner = viewport()->mapToGlobal(QPoint(FHintHelper.CellRect.Right, FHintHelper.CellRect.Top));
        QToolTip::showText(corner, FHintHelper.Text, viewport(), QRect());
        return true;
    }
    case QEvent::Leave:
        viewport()->unsetCursor();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(AEvent);
}

} // namespace velmora::controls
