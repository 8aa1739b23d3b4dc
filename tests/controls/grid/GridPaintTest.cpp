// The data grid's painting, checked on rendered pixels and on the texts drawn: the caption row,
// group rows, the selection frames, the background rules of the cell types, check-box words, the
// quick-filter mark, and glyphs that keep or scale their size on a high-DPI screen.
#include "GridViewTestSupport.h"

#include "core/ui/ScaleUnit.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

class GridPaintTest : public TGridViewTest {
protected:
    TColor Pixel(const QImage& AImage, int AX, int AY) { return At(AImage, AX, AY); }
    static TColor At(const QImage& AImage, int AX, int AY) { return TOwnerDrawnTest::At(AImage, AX, AY); }
    QPoint At(int ACol, int ARow) const { return TGridViewTest::At(ACol, ARow); }
};

TEST_F(GridPaintTest, SmallTablePaintsCaptionRowGroupRowAndSelectedCell)
{
    MakeGrid({{"Group", ctGroupControl}, {"Name", ctText}, {"Value", ctText}},
             {{"", "head", "h"}, {"", "one", "1"}, {"", "two", "2"}});
    FOwner->SetGroups({{"G", 1, {2, 3}, true}});
    Grid().RefreshGroups();
    Grid().ApplyFilter(QString(), true);
    ClickCell(2, 2);
    TCanvasTrace trace;
    const QImage image = Render(&trace);

    // Caption: the header gradient runs from light at the top to darker at the bottom; the names
    // are drawn in it.
    const TRect caption = Grid().CellRect(1, 0);
    const TColor top = Pixel(image, caption.Left + 3, caption.Top + 2);
    const TColor bottom = Pixel(image, caption.Left + 3, caption.Bottom - 3);
    EXPECT_GT(ColorGreen(top), ColorGreen(bottom));
    EXPECT_GE(ColorGreen(top), 0xEE);
    EXPECT_LE(ColorGreen(bottom), 0xDA);
    EXPECT_TRUE(AllTexts(trace).contains(QStringLiteral("Name")));
    EXPECT_TRUE(AllTexts(trace).contains(QStringLiteral("Value")));

    // The header row of the open group: the group band and a black triangle.
    const TRect expander = Grid().CellRect(0, 1);
    EXPECT_EQ(Grid().ColWidths(0), 20);
    EXPECT_EQ(Pixel(image, expander.Right - 3, expander.Bottom - 3), CellColors.GroupBackground);
    const int cy = (expander.Top + expander.Bottom) / 2;
    EXPECT_EQ(Pixel(image, expander.Left + 6, cy + 1), clBlack);
    // A member (leaf) shows the grey square outline one level in.
    const TRect leaf = Grid().CellRect(0, 2);
    const int leafY = (leaf.Top + leaf.Bottom) / 2;
    EXPECT_EQ(Pixel(image, leaf.Left + 5 + 10 - 1, leafY - 1), clGray);

    // The selected cell: black double sides; its row framed black on top, silver inside.
    const TRect cell = Grid().CellRect(2, 2);
    const int midY = (cell.Top + cell.Bottom) / 2;
    for (int x : {cell.Left, cell.Left + 1, cell.Right - 2, cell.Right - 1})
        EXPECT_EQ(Pixel(image, x, midY), clBlack) << x;
    const TRect neighbour = Grid().CellRect(1, 2);
    EXPECT_EQ(Pixel(image, neighbour.Left + 20, neighbour.Top), clBlack);
    EXPECT_EQ(Pixel(image, neighbour.Left + 20, neighbour.Top + 1), clSilver);
    EXPECT_EQ(Pixel(image, neighbour.Left + 20, neighbour.Bottom - 1), clSilver);
    EXPECT_EQ(Pixel(image, neighbour.Left + 20, neighbour.Top + 8), CellColors.HighlightBackground);
    // An ordinary text cell of another row.
    const TRect plain = Grid().CellRect(1, 3);
    EXPECT_EQ(Pixel(image, plain.Left + 3, plain.Top + 8), CellColors.CellBackground);
}

// Which colour fills a cell, by type and by what the owner set.
TEST_F(GridPaintTest, CellBackgroundFollowsColourThenStateThenHighlightAndEnabled)
{
    MakeGrid({{"Text", ctText}, {"Edit", ctEditText}}, {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}});
    const TColor custom = HexColor(0x123456);
    Grid().OnCellGetProps = [&](TKVDrawGrid*, int, int ARow, TKVCellProps& AProps) {
        if (ARow == 0)
            return;
        AProps.SetText(QStringLiteral("x"));
        switch (ARow) {
        case 1:
            AProps.SetCellColor(custom);
            AProps.SetCellState(csError);
            break;
        case 2:
            AProps.SetCellState(csWarning);
            break;
        case 4:
            AProps.SetEnabled(false);
            break;
        default:
            break;
        }
    };
    ClickCell(0, 1);
    Grid().SetKVGridOptions(TKVGridOptions{kvgColSizing, kvgCellSelect});
    const QImage image = Render();
    struct TCase {
        int Col;
        int Row;
        TColor Expected;
    };
    const TCase cases[] = {
        {0, 1, custom},                                 // the owner's colour beats state and highlight
        {1, 1, custom},
        {0, 2, CellColors.WarningBackground},
        {1, 2, CellColors.WarningBackground},
        {0, 3, CellColors.CellBackground},
        {1, 3, clWhite},                                // an enabled edit cell is white
        {1, 4, CellColors.CellBackground},              // a disabled one is not
        {1, 5, clWhite},
    };
    for (const TCase& c : cases) {
        const TRect rect = Grid().CellRect(c.Col, c.Row);
        EXPECT_EQ(Pixel(image, rect.Right - 8, rect.Top + 8), c.Expected) << c.Col << "," << c.Row;
    }

    // The cursor row highlights: text cells in the highlight colour, edit cells in the light row colour.
    Grid().OnCellGetProps = [](TKVDrawGrid*, int, int ARow, TKVCellProps& AProps) {
        if (ARow > 0)
            AProps.SetText(QStringLiteral("x"));
    };
    ClickCell(0, 3);
    const QImage highlighted = Render();
    EXPECT_EQ(Pixel(highlighted, Grid().CellRect(0, 3).Right - 8, Grid().CellRect(0, 3).Top + 8),
              CellColors.HighlightBackground);
    EXPECT_EQ(Pixel(highlighted, Grid().CellRect(1, 3).Right - 8, Grid().CellRect(1, 3).Top + 8), HexColor(0xEEF2F2));
}

TEST_F(GridPaintTest, CheckBoxesShowTheWordsAndTheQuickFilterIsMarkedInRed)
{
    MakeGrid({{"Name", ctText}, {"On", ctCheckBox}}, {{"Help", true}, {"Hold", false}});
    TCanvasTrace trace;
    Render(&trace);
    const QStringList texts = AllTexts(trace);
    EXPECT_TRUE(texts.contains(QStringLiteral("True")));
    EXPECT_TRUE(texts.contains(QStringLiteral("False")));

    Grid().SetFilterStr(QStringLiteral("LP"));
    EXPECT_EQ(FOwner->DisplayedRows(), (std::vector<int>{1}));
    TCanvasTrace filtered;
    Render(&filtered);
    EXPECT_EQ(TextsIn(filtered, HexColor(0xFF0000)).join(QString()).toLower(), QStringLiteral("lp"));
}

TEST_F(GridPaintTest, AWhiteGridDrawsTheGlyphsWithoutTheGroupBand)
{
    MakeGrid({{"Group", ctGroupControl}, {"Name", ctText}}, {{"", "head"}, {"", "one"}});
    FOwner->SetGroups({{"G", 1, {2}, false}});
    Grid().RefreshGroups();
    Grid().ApplyFilter(QString(), true);
    Grid().SetColor(clWhite);
    const QImage image = Render();
    const TRect expander = Grid().CellRect(0, 1);
    EXPECT_EQ(Pixel(image, expander.Right - 3, expander.Bottom - 3), clWhite);
    // The closed group's triangle points right: its tip at (x + e, cy).
    const int cy = (expander.Top + expander.Bottom) / 2;
    EXPECT_EQ(Pixel(image, expander.Left + 5 + 1, cy), clBlack);
    EXPECT_EQ(FOwner->DisplayedRows(), (std::vector<int>{1}));
}

TEST_F(GridPaintTest, AdjacentSelectedCellsShareOneFrame)
{
    MakeGrid({{"Name", ctText}, {"Value", ctText}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    ClickCell(1, 1);
    ClickCell(1, 3, TShiftState{ssShift});
    const QImage image = Render();
    const TRect first = Grid().CellRect(1, 1);
    const TRect second = Grid().CellRect(1, 2);
    const TRect third = Grid().CellRect(1, 3);
    const int x = first.Left + 20;
    EXPECT_EQ(Pixel(image, x, first.Top), clBlack);
    EXPECT_EQ(Pixel(image, x, first.Top + 1), clBlack);
    EXPECT_NE(Pixel(image, x, second.Top), clBlack);
    EXPECT_NE(Pixel(image, x, second.Top + 1), clBlack);
    EXPECT_EQ(Pixel(image, x, third.Bottom - 1), clBlack);
    // The row below the block gets the black line on its top edge.
    EXPECT_EQ(Pixel(image, Grid().CellRect(0, 4).Left + 20, Grid().CellRect(0, 4).Top), clBlack);
}

// At 144 dpi the sort triangle keeps its 7 x 4 pixels; the caption menu mark is scaled to 24 x 20.
TEST_F(GridPaintTest, SortTriangleKeepsItsPixelsAndTheMenuMarkScales)
{
    core::SetScreenPixelsPerInch(144);
    FIcons.Add(QStringLiteral("MENU_ICON"), [] {
        QImage image(16, 13, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }());
    QMenu menu;
    MakeGrid({{"Name", ctText}, {"Value", ctText}}, {{"b", "1"}, {"a", "2"}});
    Grid().OnCellPopupMenu = [&](TKVDrawGrid*, int ACol, int, TKVCellPopupMenu& APayload) {
        if (ACol == 1)
            APayload.SetPopupMenu(&menu);
    };
    Grid().ApplyColumns();
    Grid().SetSortColumn(0);
    const QImage image = Render();

    const TRect sorted = Grid().CellRect(0, 0);
    const int mx = (sorted.Left + sorted.Right) / 2;
    const int b = sorted.Bottom;
    EXPECT_EQ(Pixel(image, mx, b - 7), clGray);
    EXPECT_NE(Pixel(image, mx, b - 9), clGray);
    EXPECT_EQ(Pixel(image, mx - 3, b - 3), clGray);
    EXPECT_NE(Pixel(image, mx - 5, b - 3), clGray);

    const TRect caption = Grid().CellRect(1, 0);
    const int left = caption.Right - 27;
    const int top = caption.Top + 6;
    EXPECT_EQ(Pixel(image, left + 2, top + 2), clRed);
    EXPECT_EQ(Pixel(image, left + 21, top + 17), clRed);
    EXPECT_NE(Pixel(image, left - 2, top + 8), clRed);
    EXPECT_NE(Pixel(image, left + 8, top + 22), clRed);
}

TEST_F(GridPaintTest, TagCellsDrawEachTagAndBusSpeedCellsAskTheOwnerForAFreshPayload)
{
    MakeGrid({{"Name", ctText}, {"Tags", ctTagButtons}, {"Speed", ctBusSpeed}},
             {{"one", "alpha,beta", ""}, {"two", "gamma", ""}});
    std::vector<int> asked;
    Grid().OnCellBusSpeed = [&](TKVDrawGrid*, int ACol, int ARow, TKVCellBusSpeedProps& ASpeed) {
        EXPECT_EQ(ACol, 2);
        // every cell starts from the reset payload, whatever the last one set
        EXPECT_EQ(ASpeed.MsgCount(), 0);
        EXPECT_EQ(ASpeed.Rate(), 0.0);
        EXPECT_EQ(ASpeed.Mode(), bsmDefault);
        asked.push_back(ARow);
        ASpeed.SetMsgCount(123456);
        ASpeed.SetRate(ARow == 1 ? 250 : 12.5);
        ASpeed.SetMode(ARow == 1 ? bsmRateText : bsmProgressBar);
    };
    TCanvasTrace trace;
    const QImage image = Render(&trace);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    const QStringList texts = AllTexts(trace);
    for (const char* text : {"alpha", "beta", "gamma", "250Hz", "12.5Hz"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text << ": " << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("alpha,beta"))) << "one tag per part";
    // The progress bar's band under the rate text is not the plain white of the cell.
    const TRect bar = Grid().CellRect(2, 2);
    bool marked = false;
    for (int x = bar.Left + 1; x < bar.Right - 1; ++x)
        marked = marked || Pixel(image, x, bar.Bottom - 3) != clWhite;
    EXPECT_TRUE(marked);
}

} // namespace
} // namespace velmora::controls::controltests
