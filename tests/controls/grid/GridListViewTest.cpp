// The list-view preset of the grid: its settings after construction, left-aligned columns, and the
// painting of text and number cells in the palette's colours (cursor and selected rows
// highlighted, the cell's own colours first, every quick-filter match red) while other column
// types keep the grid's own painting.
#include "controls/grid/KVDrawGrid.h"

#include "../OwnerDrawnTestSupport.h"

#include <QImage>
#include <QPainter>

namespace velmora::controls {
namespace {

using controltests::TOwnerDrawnTest;

// The five colours all differ from each other, so a sampled pixel or a traced text colour tells
// which source it came from.
constexpr TColor PaletteSelected = HexColor(0x2050A0);
constexpr TColor PaletteSelectedText = HexColor(0xF0F0E0);
constexpr TColor PaletteText = HexColor(0x303030);
constexpr TColor OwnCell = HexColor(0x10C020);
constexpr TColor OwnText = HexColor(0x8000FF);

class GridListView : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        MainPalette().Selected = PaletteSelected;
        MainPalette().SelectedText = PaletteSelectedText;
        MainPalette().Text = PaletteText;
        // Five rows, the caption row 0 included, and three columns, which leaves data rows 1 to 4
        // for the tests.
        FList.SetGridSize(5, 3);
        FList.SetColumn(0, "Name", ctText, true, 100);
        FList.SetColumn(1, "Size", ctNumber, true, 100);
        FList.SetColumn(2, "Go", ctButton, true, 100);
        // Data row 2, for example, gives "alpha 2 alpha", the number 2.5 and a button text. The
        // caption row is left as the grid prepared it.
        FList.OnCellGetProps = [](TKVDrawGrid*, int ACol, int ARow, TKVCellProps& AProps) {
            if (ARow == 0)
                return;
            if (ACol == 0)
                AProps.SetText(QString("alpha %1 alpha").arg(ARow));
            else if (ACol == 1)
                AProps.SetNumber(ARow + 0.5);
            else
                AProps.SetText("go");
            // Row 4 is the only one with colours of its own, so the other rows show what the list
            // view picks by itself.
            if (ARow == 4) {
                AProps.SetCellColor(OwnCell);
                AProps.SetTextColor(OwnText);
            }
        };
        FList.ApplyColumns();
    }

    // Paints the content of displayed cell (ACol, ARow) into a 100 x 16 image; the texts drawn are
    // in FTrace.
    QImage PaintCell(int ACol, int ARow)
    {
        QImage image(100, 16, QImage::Format_ARGB32);
        // Black marks pixels that were never painted, since no test expects it as a cell colour.
        image.fill(Qt::black);
        QPainter painter(&image);
        TCanvas canvas(painter);
        // Clears the texts of the previous cell, so the counts checked by the tests belong to this
        // call alone.
        FTrace.Texts.clear();
        canvas.SetTrace(&FTrace);
        // FillCellProps needs real coordinates and DrawCellContent displayed ones. The two differ
        // once rows are sorted or filtered, so the conversion must not be dropped.
        TKVCellProps& props = FList.FillCellProps(FList.GetRealCol(ACol), FList.GetRealRow(ARow));
        FList.DrawCellContent(canvas, ACol, ARow, TRect{0, 0, 100, 16}, props);
        return image;
    }

    TKVListView FList;
    TCanvasTrace FTrace;
};

TEST_F(GridListView, IsAPlainWhiteListWithQuickSortingAndRowHighlight)
{
    EXPECT_FALSE(FList.FixedColumn());
    EXPECT_EQ(FList.FixedCols(), 0);
    EXPECT_EQ(FList.Color(), clWhite);
    const TKVGridOptions options = FList.KVGridOptions();
    // Neither selection option is set, yet the tests below can still select through SelectCell and
    // SelectRows.
    EXPECT_FALSE(options.Contains(kvgCellSelect));
    EXPECT_FALSE(options.Contains(kvgRowSelect));
    EXPECT_TRUE(options.Contains(kvgQuickSorting));
    EXPECT_TRUE(options.Contains(kvgMouseAlwaysSelect));
    EXPECT_TRUE(options.Contains(kvgColSizing));
    EXPECT_EQ(FList.DefaultRowHeight(), 16);
    EXPECT_EQ(FList.CaptionRowHeight(), 26);
    EXPECT_EQ(FList.RowHeights(0), 26);
    // Covers the number and button columns as well, not just the text column.
    for (const TKVGridColumn& column : FList.Columns())
        EXPECT_EQ(column.TextAlign, teLeft);
    // Everything else as the grid's SetColumn leaves it.
    EXPECT_EQ(FList.Columns()[1].DefaultFormatStr, "%.2f");
    EXPECT_FALSE(FList.Columns()[2].AllowMultiselect);
}

TEST_F(GridListView, TextAndNumberCellsTakeThePaletteColoursOfTheirRow)
{
    // The cursor stands in column 0, but the cases below also paint column 1 of that row, which
    // shows that the highlight spans the row.
    ASSERT_TRUE(FList.SelectCell(0, 2)); // the cursor on row 2
    struct TCase {
        const char* Name;
        int Col;
        int Row;
        TColor Cell;
        TColor Text;
        QString FirstText;
    };
    // The number texts come from the row plus 0.5 in the "%.2f" format: row 1 gives 1.5 and so
    // "1.50". Row 4 is not the cursor row, so the last case sets the cell's own colours against
    // those of a plain row.
    const TCase cases[] = {
        {"plain text cell", 0, 1, clWhite, PaletteText, "alpha 1 alpha"},
        {"number cell", 1, 1, clWhite, PaletteText, "1.50"},
        {"cursor row", 0, 2, PaletteSelected, PaletteSelectedText, "alpha 2 alpha"},
        {"cursor row, number", 1, 2, PaletteSelected, PaletteSelectedText, "2.50"},
        {"own colours win", 1, 4, OwnCell, OwnText, "4.50"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage image = PaintCell(c.Col, c.Row);
        // Samples the background near the top right corner, clear of the left-aligned text: the 13
        // characters of "alpha 1 alpha" take 78 pixels at 6 each.
        EXPECT_EQ(At(image, 98, 1), c.Cell);
        // Without a filter text the cell is drawn as one piece. This has to be an ASSERT because
        // the checks below index the first entry.
        ASSERT_EQ(FTrace.Texts.size(), 1u);
        EXPECT_EQ(FTrace.Texts[0].Text, c.FirstText);
        EXPECT_EQ(FTrace.Texts[0].Color, c.Text);
        EXPECT_EQ(FTrace.Texts[0].X, FList.CellMargin()); // left-aligned inside the margin
    }
}

TEST_F(GridListView, RowsSelectedInTheCursorColumnAreHighlightedToo)
{
    // The cell painted below lies outside both the cursor's row and its column, so its highlight
    // can only come from row 3 being selected.
    ASSERT_TRUE(FList.SelectCell(0, 1));
    FList.SelectRows({1, 3});
    const QImage image = PaintCell(1, 3);
    EXPECT_EQ(At(image, 98, 1), PaletteSelected);
    ASSERT_FALSE(FTrace.Texts.empty());
    EXPECT_EQ(FTrace.Texts[0].Color, PaletteSelectedText);
}

TEST_F(GridListView, MarksEveryOccurrenceOfTheFilterText)
{
    // Upper case on purpose: the cells contain "alpha", so the matches below also show that case
    // is ignored.
    FList.SetFilterStr("ALPHA");
    // A filter can change which rows are displayed and where, so the test asks for the displayed
    // position of data row 1 instead of assuming it. The check that follows stops the test if that
    // is not a data row.
    const int row = FList.GetSortedRow(1);
    ASSERT_GT(row, 0);
    PaintCell(0, row);
    // "alpha 1 alpha" is drawn in three pieces: match, the rest between with both its spaces,
    // match.
    ASSERT_EQ(FTrace.Texts.size(), 3u);
    EXPECT_EQ(FTrace.Texts[0].Text, "alpha");
    EXPECT_EQ(FTrace.Texts[0].Color, clRed);
    EXPECT_EQ(FTrace.Texts[1].Text, " 1 ");
    EXPECT_EQ(FTrace.Texts[1].Color, PaletteText);
    EXPECT_EQ(FTrace.Texts[2].Text, "alpha");
    EXPECT_EQ(FTrace.Texts[2].Color, clRed);
    // Eight characters come before the second match, five of "alpha" and three of " 1 ", so at 6
    // pixels each it starts 48 pixels after the margin.
    EXPECT_EQ(FTrace.Texts[2].X, FList.CellMargin() + 8 * 6);
}

TEST_F(GridListView, OtherColumnTypesKeepTheGridsPainting)
{
    const QImage image = PaintCell(2, 1);
    // The grid's released button: a framed gradient, not the list's white.
    EXPECT_NE(At(image, 98, 1), clWhite);
    // Black is the fill of the untouched image, so this rules out that the first check passed
    // merely because nothing was painted.
    EXPECT_NE(At(image, 98, 1), clBlack);
}

} // namespace
} // namespace velmora::controls
