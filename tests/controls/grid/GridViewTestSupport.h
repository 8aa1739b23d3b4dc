// Shared fixture of the grid view tests: a shown grid at 96 dpi over the fake owner, the mouse
// and keys driven through the grid's headless input operations, and the grid rendered into an
// image with a text trace.
#pragma once

#include "controls/grid/KVDrawGrid.h"
#include "controls/OwnerDrawnTestSupport.h"
#include "GridFakeOwner.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace velmora::controls::controltests {

class TGridViewTest : public TOwnerDrawnTest {
protected:
    // Columns of 80 pixels, rows and caption 24 pixels high.
    void MakeGrid(std::vector<TGridColumnDef> AColumns, std::vector<std::vector<QVariant>> ARows,
                  QSize ASize = QSize(420, 260))
    {
        FOwner = std::make_unique<TGridOwner>(std::move(AColumns));
        FOwner->SetRows(std::move(ARows));
        Grid().resize(ASize);
        Grid().show();
        QApplication::processEvents();
    }

    TTestGrid& Grid() { return *FOwner->Grid; }

    // The centre of displayed cell (ACol, ARow).
    QPoint At(int ACol, int ARow) const
    {
        const TRect rect = FOwner->Grid->CellRect(ACol, ARow);
        return QPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
    }

    void Down(const QPoint& APoint, TShiftState AShift = {}, TMouseButton AButton = mbLeft)
    {
        Grid().DoMouseDown(AButton, AShift, APoint.x(), APoint.y());
    }
    void MoveTo(const QPoint& APoint, TShiftState AShift = {}) { Grid().DoMouseMove(AShift, APoint.x(), APoint.y()); }
    void Up(const QPoint& APoint, TShiftState AShift = {}, TMouseButton AButton = mbLeft)
    {
        Grid().DoMouseUp(AButton, AShift, APoint.x(), APoint.y());
    }
    void ClickCell(int ACol, int ARow, TShiftState AShift = {}, TMouseButton AButton = mbLeft)
    {
        Down(At(ACol, ARow), AShift, AButton);
        Up(At(ACol, ARow), AShift, AButton);
    }
    void Key(int AKey, TShiftState AShift = {})
    {
        int key = AKey;
        Grid().DoKeyDown(key, AShift);
    }

    // The real rows selected in real column ACol.
    std::vector<int> SelectedRows(int ACol)
    {
        std::vector<int> rows;
        for (int row = 0; row < Grid().StaticRowCount(); ++row)
            if (Grid().IsCellSelected(ACol, row))
                rows.push_back(row);
        return rows;
    }

    // Every visible cell drawn into an image of the viewport's size, the texts recorded.
    QImage Render(TCanvasTrace* ATrace = nullptr)
    {
        QImage image(Grid().viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        if (ATrace == nullptr) {
            Grid().PaintCells(painter);
        } else {
            TCanvas canvas(painter);
            canvas.SetTrace(ATrace);
            for (int row = 0; row < Grid().RowCount(); ++row)
                for (int col = 0; col < Grid().ColCount(); ++col) {
                    const TRect rect = Grid().CellRect(col, row);
                    if (!rect.IsEmpty())
                        Grid().DrawCell(canvas, col, row, rect, TGridDrawState{});
                }
        }
        return image;
    }

    // The texts of a trace drawn in AColor.
    static QStringList TextsIn(const TCanvasTrace& ATrace, TColor AColor)
    {
        QStringList texts;
        for (const TCanvasTextRecord& record : ATrace.Texts)
            if (ColorToRGB(record.Color) == ColorToRGB(AColor))
                texts << record.Text;
        return texts;
    }
    static QStringList AllTexts(const TCanvasTrace& ATrace)
    {
        QStringList texts;
        for (const TCanvasTextRecord& record : ATrace.Texts)
            texts << record.Text;
        return texts;
    }

    std::unique_ptr<TGridOwner> FOwner;
};

} // namespace velmora::controls::controltests
