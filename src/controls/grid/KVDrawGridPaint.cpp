// The data grid's painting: every visible cell is pulled from the owner and drawn by its type,
// state and colours with the shared cell painting routines and the grid colour set: the caption
// row with sort triangle and menu mark, text, buttons, check boxes, colours, live values, tags,
// group expanders, and the frames of the highlighted rows and selected cells. User-interface thread.
#include "controls/grid/KVDrawGrid.h"

#include "controls/IconLoaderUnit.h"
#include "controls/KVComponentsCommon.h"
#include "controls/OverpaintUnit.h"
#include "controls/grid/KVDrawGridViewLogic.h"
#include "controls/search/SearchComboUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace velmora::controls {

struct TKVDrawGrid::TPaintState {
    // The caption menu mark (16 x 13 design pixels), loaded on first use.
    QImage MenuImage;
    bool MenuImageLoaded = false;
};

void TKVDrawGrid::TStateDeleter::operator()(TPaintState* AState) const
{
    std::default_delete<TPaintState>()(AState);
}

TKVDrawGrid::TPaintState& TKVDrawGrid::PaintState()
{
    if (!FPaintState)
        FPaintState.reset(new TPaintState);
    return *FPaintState;
}

namespace {

constexpr TColor clHighlightRed = HexColor(0xFF0000);
constexpr TColor clLightRow = HexColor(0xEEF2F2);
constexpr TColor clDefaultTag = HexColor(0x4A4A4A);

bool IsSet(TColor AColor) { return AColor != KVGridNoColor; }

void DrawLines(TCanvas& ACanvas, const std::vector<gridview::TGridLine>& ALines)
{
    ACanvas.SetPenStyle(psSolid);
    ACanvas.SetPenWidth(1);
    for (const gridview::TGridLine& line : ALines) {
        ACanvas.SetPenColor(line.Color);
        ACanvas.MoveTo(line.From.x(), line.From.y());
        ACanvas.LineTo(line.To.x(), line.To.y());
    }
}

void DrawSeparators(TCanvas& ACanvas, const TRect& ARect, bool ATopOnly = false)
{
    DrawLines(ACanvas, gridview::CellSeparatorLines(ARect, clBtnShadow, ATopOnly));
}

// A polygon filled in ABrush (clNone: not filled) and outlined in APen, without antialiasing.
void DrawPolygon(TCanvas& ACanvas, const std::vector<QPoint>& APoints, TColor APen, TColor ABrush)
{
    QPainter& painter = ACanvas.Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ToQColor(APen), 1));
    if (ABrush == clNone)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(ToQColor(ABrush));
    QPolygon polygon;
    for (const QPoint& point : APoints)
        polygon << point;
    painter.drawPolygon(polygon);
    painter.restore();
}

// The built-in menu mark when the resources hold no "MENU_ICON": three bars.
QImage BuiltInMenuImage()
{
    QImage image(16, 13, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int y : {3, 6, 9})
        painter.fillRect(QRect(3, y, 10, 2), QColor(0x40, 0x40, 0x40));
    return image;
}

TColor StateBackground(TKVGridCellState AState, bool& AFound)
{
    AFound = true;
    switch (AState) {
    case csError:
        return CellColors.ErrorBackground;
    case csWarning:
        return CellColors.WarningBackground;
    case csOK:
        return CellColors.OKBackground;
    default:
        AFound = false;
        return 0;
    }
}

bool FilterMatches(const QString& AFilter, const QString& AText)
{
    return !AFilter.isEmpty() && core::AnsiLowerCase(AText).contains(AFilter);
}

} // namespace

struct TKVDrawGridPainter {
    static const QImage& MenuImage(TKVDrawGrid& AGrid)
    {
        TKVDrawGrid::TPaintState& state = AGrid.PaintState();
        if (!state.MenuImageLoaded) {
            state.MenuImage = IconResources().Load(QStringLiteral("MENU_ICON"));
            if (state.MenuImage.isNull())
                state.MenuImage = BuiltInMenuImage();
            state.MenuImageLoaded = true;
        }
        return state.MenuImage;
    }

    static void DrawCaption(TKVDrawGrid& AGrid, TCanvas& ACanvas, int ACol, int ARealCol, const TRect& ARect)
    {
        const TKVGridColumn& column = AGrid.FColumns[static_cast<std::size_t>(ARealCol)];
        TColorPair colors;
        switch (column.CellState) {
        case csError:
            colors = {CellColors.ErrorBackground, CellColors.ErrorBackground};
            break;
        case csWarning:
            colors = {CellColors.WarningBackground, CellColors.WarningBackground};
            break;
        case csOK:
            colors = {CellColors.OKBackground, CellColors.OKBackground};
            break;
        default:
            colors = AGrid.FKVGridOptions.Contains(kvgCellSelect) && ACol == AGrid.FCursorCol
                         ? CellColors.CurrentHeaderGradient
                         : CellColors.HeaderGradient;
            break;
        }
        DrawFramedGradientBox(ACanvas, ARect, teCenter, QString(), colors, CellColors.HeaderFrame,
                              CellColors.HighlightText, true);
        if (ARealCol == AGrid.FSortColumn)
            DrawPolygon(ACanvas, gridview::SortTrianglePoints(ARect, AGrid.FSortIncremental), clGray, clGray);
        TRect textRect = ARect;
        if (ARealCol < static_cast<int>(AGrid.FHasPopupMenu.size()) && AGrid.FHasPopupMenu[static_cast<std::size_t>(ARealCol)]) {
            const TRect mark =
                gridview::CaptionMenuMarkRect(ARect, core::ScaleValue(18), core::ScaleValue(16), core::ScaleValue(13));
            ACanvas.StretchDraw(mark, MenuImage(AGrid));
            textRect.Right -= core::ScaleValue(18);
        }
        // The group column is only as wide as its expanders: its caption takes the whole cell.
        if (column.ColType == ctGroupControl) {
            textRect.Left -= TextMargin;
            textRect.Right += TextMargin;
        }
        DrawCellText(ACanvas, textRect, teCenter, column.Name, CellColors.HighlightText, false);
    }

    static TColorPair ButtonColors(const TKVCellProps& AProps)
    {
        if (IsSet(AProps.CellColor()))
            return {AProps.CellColor(), DarkenColor(AProps.CellColor(), 0.5f)};
        return AProps.ButtonDown() ? CellColors.ButtonDownGradient : CellColors.ButtonGradient;
    }

    static void DrawTags(TKVDrawGrid& AGrid, TCanvas& ACanvas, int ARealCol, int ARealRow, const TRect& ARect,
                         TKVCellProps& AProps, TColor ATextColor)
    {
        const QString text = AProps.Text();
        if (text.isEmpty())
            return;
        const QStringList tags = text.split(QLatin1Char(','));
        ACanvas.SetFont(core::ScaledFont());
        ACanvas.SetFontColor(ATextColor);
        ACanvas.SetBrushStyle(bsSolid);
        ACanvas.SetPenColor(clGray);
        const int margin = core::ScaleValue(6);
        if (AGrid.OnCellGetColors) {
            AGrid.FTagColors.clear();
            AGrid.OnCellGetColors(&AGrid, ARealCol, ARealRow, AProps, AGrid.FTagColors);
        }
        std::vector<int> widths;
        widths.reserve(static_cast<std::size_t>(tags.size()));
        for (const QString& tag : tags)
            widths.push_back(ACanvas.TextWidth(tag));
        const std::vector<TRect> rects = gridview::TagRects(ARect, widths, margin);
        QPainter& painter = ACanvas.Painter();
        painter.save();
        // Tags never spill into the neighbouring columns.
        painter.setClipRect(QRect(ARect.Left, 0, ARect.Width(), AGrid.viewport()->height()), Qt::IntersectClip);
        for (qsizetype i = 0; i < tags.size(); ++i) {
            const TRect& tagRect = rects[static_cast<std::size_t>(i)];
            if (tagRect.Right < ARect.Left)
                continue;
            const TColor color = AGrid.OnCellGetColors && i < static_cast<qsizetype>(AGrid.FTagColors.size())
                                     ? AGrid.FTagColors[static_cast<std::size_t>(i)]
                                     : clDefaultTag;
            DrawTag(ACanvas, ARect, tagRect, tags[i], clWhite, color, false);
        }
        painter.restore();
    }

    static void PlaceSearchCombo(TKVDrawGrid& AGrid, const TRect& ARect)
    {
        if (AGrid.FSearchCombo == nullptr)
            return;
        const TRect inner = gridview::SearchComboRect(ARect, core::ScaleFactor());
        const QPoint topLeft = gridview::MapViewportPoint(AGrid.viewport(), AGrid.FSearchCombo->parentWidget(),
                                                          QPoint(inner.Left, inner.Top));
        const QRect geometry(topLeft.x(), topLeft.y(), inner.Width(), inner.Height());
        if (AGrid.FSearchCombo->geometry() != geometry)
            AGrid.FSearchCombo->setGeometry(geometry);
    }

    static void DrawGroupExpander(TKVDrawGrid& AGrid, TCanvas& ACanvas, int ARealRow, const TRect& ARect)
    {
        const TKVGridGroups& groups = *AGrid.FGridGroups;
        const TKVGridGroup* group = groups.FindGroup(ARealRow);
        const gridview::TExpanderGlyph glyph =
            group == nullptr ? gridview::egLeaf : (group->IsOpen() ? gridview::egOpenGroup : gridview::egClosedGroup);
        const int level = ARealRow >= 0 ? groups.GetLevel(ARealRow) : 0;
        const gridview::TExpanderGeometry geometry = gridview::ExpanderGeometry(
            ARect, level, glyph, core::ScaleValue(5), glyph == gridview::egLeaf ? core::ScaleValue(1) : core::ScaleValue(2));
        ACanvas.FillRect(ARect, AGrid.FColor);
        if (ColorToRGB(AGrid.FColor) != clWhite) {
            const TRect band{geometry.BandLeft, ARect.Top, ARect.Right, ARect.Bottom};
            ACanvas.FillRect(band, CellColors.GroupBackground);
            DrawSeparators(ACanvas, band);
        }
        if (glyph == gridview::egLeaf)
            DrawPolygon(ACanvas, geometry.Points, clGray, clNone);
        else
            DrawPolygon(ACanvas, geometry.Points, clBlack, clBlack);
    }

    // Edit, combo, search and tags cells.
    static void DrawEditCell(TKVDrawGrid& AGrid, TCanvas& ACanvas, int ACol, int ARow, int ARealCol, int ARealRow,
                             const TRect& ARect, TKVCellProps& AProps, bool ASelectedCell)
    {
        const TKVGridColType type = AProps.KVGridColType();
        const bool enabled = AProps.Enabled();
        const bool tags = type == ctTagsSearchCombo || type == ctTagButtons;
        if (ASelectedCell && enabled && (type == ctSearchCombo || type == ctSearchEdit)) {
            DrawFlatBox(ACanvas, ARect, teCenter, QString(), clWhite, clWhite, false);
            PlaceSearchCombo(AGrid, ARect);
            return;
        }
        const TColor textColor = IsSet(AProps.TextColor()) ? AProps.TextColor() : CellColors.HighlightText;
        if (ASelectedCell && enabled && tags) {
            DrawFlatBox(ACanvas, ARect, teCenter, QString(), clWhite, textColor, false);
            DrawTags(AGrid, ACanvas, ARealCol, ARealRow, ARect, AProps, textColor);
            return;
        }
        TColor background;
        bool byState = false;
        if (IsSet(AProps.CellColor())) {
            background = AProps.CellColor();
        } else if (background = StateBackground(AProps.CellState(), byState); byState) {
        } else if (enabled) {
            background = AGrid.IsRowHighlighted(ARow) ? clLightRow : clWhite;
        } else if (AGrid.FKVGridOptions.Contains(kvgCellSelect)) {
            background = ACol == 0 && ARow == AGrid.FCursorRow ? CellColors.HighlightBackground : CellColors.CellBackground;
        } else {
            background = CellColors.CellBackground;
        }
        if (AProps.TextAlign() == teDefault)
            AProps.SetTextAlign(teLeft);
        DrawFlatBox(ACanvas, ARect, AProps.TextAlign(), QString(), background, textColor, false);
        if (tags) {
            DrawFlatBox(ACanvas, ARect, AProps.TextAlign(), QString(), background, textColor, false);
            DrawTags(AGrid, ACanvas, ARealCol, ARealRow, ARect, AProps, textColor);
        } else {
            DrawHighlightedText(ACanvas, ARect, AProps.TextAlign(), AProps.Text(), AGrid.FFilterStr, textColor,
                                clHighlightRed, false);
        }
        DrawSeparators(ACanvas, ARect);
        ACanvas.SetBrushStyle(bsClear);
        if (ASelectedCell && enabled && type == ctCombobox)
            DrawPolygon(ACanvas, gridview::ComboArrowPoints(ARect), clSilver, clSilver);
    }
};

// --- painting operations

void TKVDrawGrid::DrawCell(TCanvas& ACanvas, int ACol, int ARow, const TRect& ARect, TGridDrawState AState)
{
    if (FSortedRows.empty() || ARow < 0 || ARow >= static_cast<int>(FSortedRows.size()) || FSortedCols.empty()
        || ACol < 0 || ACol >= static_cast<int>(FSortedCols.size())) {
        ACanvas.SetPenWidth(1);
        ACanvas.SetPenColor(FColor);
        ACanvas.SetBrushColor(FColor);
        ACanvas.FillRect(ARect);
        return;
    }
    const int col = GetRealCol(ACol);
    const int row = GetRealRow(ARow);
    if (ARow > 0) {
        if (FColumns[static_cast<std::size_t>(col)].ColType != ctManual) {
            TKVCellProps& props = FillCellProps(col, row);
            DrawCellContent(ACanvas, ACol, ARow, ARect, props);
            if (!props.Hint().isEmpty())
                DrawHintMarker(ACanvas, ACol, ARow, ARect);
        }
    } else {
        TKVDrawGridPainter::DrawCaption(*this, ACanvas, ACol, col, ARect);
    }
    if (ARow > 0 && OnCellDrawManual)
        OnCellDrawManual(this, col, row, ACanvas, ARect, AState);
    if (FKVGridOptions.Contains(kvgRowSelect))
        DrawRowSelection(ACanvas, ACol, ARow, ARect);
    if (FKVGridOptions.Contains(kvgCellSelect))
        DrawCellSelection(ACanvas, ACol, ARow, ARect);
}

void TKVDrawGrid::DrawCellContent(TCanvas& ACanvas, int ACol, int ARow, const TRect& ARect, TKVCellProps& ACellProps)
{
    const int col = GetRealCol(ACol);
    const int row = GetRealRow(ARow);
    const bool selectedCell = ACol == FCursorCol && ARow == FCursorRow;
    const TKVGridColType type = ACellProps.KVGridColType();
    switch (type) {
    case ctManual:
        return;
    case ctText:
    case ctNumber: {
        const bool highlighted = IsRowHighlighted(ARow);
        const bool plainGroup = ACellProps.IsGroup() && !ACellProps.IsSelectableGroup();
        TColor background;
        bool byState = false;
        if (IsSet(ACellProps.CellColor()))
            background = ACellProps.CellColor();
        else if (background = StateBackground(ACellProps.CellState(), byState); byState) {
        } else if (!plainGroup)
            background = highlighted ? CellColors.HighlightBackground : CellColors.CellBackground;
        else
            background = CellColors.GroupBackground;
        const TColor textColor = IsSet(ACellProps.TextColor()) ? ACellProps.TextColor()
                                 : highlighted                  ? CellColors.HighlightText
                                                                : CellColors.Text;
        const QString text = ACellProps.Text();
        if (FilterMatches(FFilterStr, text)) {
            DrawFlatBox(ACanvas, ARect, ACellProps.TextAlign(), QString(), background, textColor, false);
            DrawHighlightedText(ACanvas, ARect, ACellProps.TextAlign(), text, FFilterStr, textColor, clHighlightRed,
                                false);
        } else {
            DrawFlatBox(ACanvas, ARect, ACellProps.TextAlign(), text, background, textColor, false);
        }
        DrawSeparators(ACanvas, ARect, plainGroup);
        return;
    }
    case ctButton:
    case ctUDButton: {
        const TColorPair colors = TKVDrawGridPainter::ButtonColors(ACellProps);
        const TColor textColor = IsSet(ACellProps.TextColor()) ? ACellProps.TextColor()
                                 : ACellProps.Enabled()         ? CellColors.Text
                                                                : clGrayText;
        if (ACellProps.ButtonDown()) {
            DrawGradientBox(ACanvas, ARect, teCenter, QString(), colors, textColor, false);
            DrawSeparators(ACanvas, ARect);
        } else {
            DrawFramedGradientBox(ACanvas, ARect, teCenter, QString(), colors, CellColors.ButtonFrame, textColor, false);
        }
        const QString text = ACellProps.Text();
        if (type == ctUDButton && FilterMatches(FFilterStr, text))
            DrawHighlightedText(ACanvas, ARect, ACellProps.TextAlign(), text, FFilterStr, textColor, clHighlightRed,
                                false);
        else
            DrawCellText(ACanvas, ARect, ACellProps.TextAlign(), text, textColor, false);
        return;
    }
    case ctColor:
        DrawFlatBox(ACanvas, ARect, teCenter, QString(), ACellProps.CellColor(), ACellProps.CellColor(), false);
        DrawSeparators(ACanvas, ARect);
        return;
    case ctLiveValue: {
        TLiveValuesProps& live = *FCellLiveValue;
        live.SetDefaults();
        if (OnCellGetLiveValue)
            OnCellGetLiveValue(this, col, row, live);
        const bool known = row >= 0 && row < static_cast<int>(FShowAverage.size());
        if (known)
            live.SetShowAverage(FShowAverage[static_cast<std::size_t>(row)]);
        live.DrawOnCanvas(ACanvas, ARect);
        if (known)
            FShowAverage[static_cast<std::size_t>(row)] = live.ShowAverage();
        DrawSeparators(ACanvas, ARect);
        return;
    }
    case ctCheckBox: {
        const TColorPair colors = TKVDrawGridPainter::ButtonColors(ACellProps);
        const TColor textColor = IsSet(ACellProps.TextColor()) ? ACellProps.TextColor() : CellColors.Text;
        if (ACellProps.ButtonDown()) {
            DrawGradientBox(ACanvas, ARect, teCenter, QStringLiteral("True"), colors, textColor, false);
            DrawLines(ACanvas, {{clBtnShadow, QPoint(ARect.Left, ARect.Bottom), QPoint(ARect.Left, ARect.Top + 1)},
                                {clBtnShadow, QPoint(ARect.Left, ARect.Top + 1), QPoint(ARect.Right, ARect.Top + 1)}});
        } else {
            DrawFramedGradientBox(ACanvas, ARect, teCenter, QStringLiteral("False"), colors, CellColors.ButtonFrame,
                                  textColor, false);
        }
        return;
    }
    case ctGroupControl:
        TKVDrawGridPainter::DrawGroupExpander(*this, ACanvas, row, ARect);
        return;
    case ct2DLiveValue: {
        T2DLiveValuesProps& live = *FCell2DLiveValue;
        live.Init(ARect);
        if (OnCellGet2DLiveValue)
            OnCellGet2DLiveValue(this, col, row, live);
        live.DrawOnCanvas(ACanvas, ARect);
        DrawSeparators(ACanvas, ARect);
        return;
    }
    case ctBusSpeed:
        FCellBusSpeed.Reset();
        if (OnCellBusSpeed)
            OnCellBusSpeed(this, col, row, FCellBusSpeed);
        FCellBusSpeed.DrawOnCanvas(ACanvas, ARect, selectedCell);
        return;
    case ctEditText:
    case ctEditNumber:
    case ctCombobox:
    case ctSearchCombo:
    case ctTagsSearchCombo:
    case ctTagButtons:
    case ctSearchEdit:
        TKVDrawGridPainter::DrawEditCell(*this, ACanvas, ACol, ARow, col, row, ARect, ACellProps, selectedCell);
        return;
    }
}

void TKVDrawGrid::DrawRowSelection(TCanvas& ACanvas, int ACol, int ARow, const TRect& ARect)
{
    const bool highlighted = IsRowHighlighted(ARow);
    const bool above = ARow > 0 && IsRowHighlighted(ARow - 1);
    const bool below = ARow + 1 < static_cast<int>(FSortedRows.size()) && IsRowHighlighted(ARow + 1);
    ACanvas.SetBrushStyle(bsClear);
    DrawLines(ACanvas, gridview::RowSelectionLines(ARect, highlighted, above, below));
}

void TKVDrawGrid::DrawCellSelection(TCanvas& ACanvas, int ACol, int ARow, const TRect& ARect)
{
    const int col = GetRealCol(ACol);
    const int row = GetRealRow(ARow);
    if (col >= static_cast<int>(FSelectedCells.size()) || row >= static_cast<int>(FSelectedCells[static_cast<std::size_t>(col)].size())
        || !FSelectedCells[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)])
        return;
    const std::vector<bool>& column = FSelectedCells[static_cast<std::size_t>(col)];
    auto selectedAt = [&](int ADisplayedRow) {
        if (ADisplayedRow < 0 || ADisplayedRow >= static_cast<int>(FSortedRows.size()))
            return false;
        const int real = FSortedRows[static_cast<std::size_t>(ADisplayedRow)];
        return real < static_cast<int>(column.size()) && column[static_cast<std::size_t>(real)];
    };
    const bool topOpen = ARow > 1 && selectedAt(ARow - 1);
    const bool bottomOpen = selectedAt(ARow + 1);
    ACanvas.SetBrushStyle(bsClear);
    DrawLines(ACanvas, gridview::CellSelectionLines(ARect, topOpen, bottomOpen, FKVGridOptions.Contains(kvgRowSelect)));
}

void TKVDrawGrid::DrawHintMarker(TCanvas& ACanvas, int ACol, int ARow, const TRect& ARect)
{
    DrawPolygon(ACanvas, gridview::HintMarkerPoints(ARect), clGray, clGray);
}

void TKVDrawGrid::PaintCells(QPainter& APainter)
{
    TCanvas canvas(APainter);
    const int width = viewport()->width();
    const int height = viewport()->height();
    // Every pixel is painted: the grid's colour first, then the cells over it.
    canvas.FillRect(TRect{0, 0, width, height}, FColor);
    for (int row = 0; row < RowCount(); ++row) {
        for (int col = 0; col < ColCount(); ++col) {
            const TRect rect = CellRect(col, row);
            if (rect.IsEmpty() || rect.Left >= width || rect.Top >= height)
                continue;
            TGridDrawState state;
            if (col < FFixedCols || row < FFixedRows)
                state.Include(gdFixed);
            if (col == FCol && row == FRow) {
                state.Include(gdSelected);
                if (hasFocus())
                    state.Include(gdFocused);
            }
            DrawCell(canvas, col, row, rect, state);
        }
    }
}

void TKVDrawGrid::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(viewport());
    painter.setClipRegion(AEvent->region());
    PaintCells(painter);
}

} // namespace velmora::controls
