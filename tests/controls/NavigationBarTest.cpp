// The breadcrumb strip: layout of the trail, the first item's name, removal from the last item
// backwards, selection by index and by click, hover, and the colours of the painted names.
#include "controls/KVNavigationBar.h"

#include "OwnerDrawnTestSupport.h"
#include "core/runtime/Exception.h"

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

TEST(NavigationBarLayout, PlacesNamesAndSeparatorsWithGaps)
{
    // Six pixels per character, a bar 25 high, "X" 13 high: Y = 6, gap 5, start at 10.
    const auto width = [](const QString& AText) { return 6 * static_cast<int>(AText.size()); };
    const TNavigationBarLayout layout =
        LayoutNavigationBar({QStringLiteral("A"), QStringLiteral("BB"), QStringLiteral("CCC")}, 25, width, 13, 1.0f);
    EXPECT_EQ(layout.Y, 6);
    EXPECT_EQ(layout.Bottom, 19);
    ASSERT_EQ(layout.ItemRects.size(), 3u);
    EXPECT_EQ(layout.ItemRects[0], (TRect{10, 6, 16, 19}));
    EXPECT_EQ(layout.ItemRects[1], (TRect{32, 6, 44, 19}));
    EXPECT_EQ(layout.ItemRects[2], (TRect{60, 6, 78, 19}));
    EXPECT_EQ(layout.SeparatorPositions, (std::vector<QPoint>{QPoint(21, 6), QPoint(49, 6)}));

    // At 150 % the gap is 7 (7.5 truncated), so the first name starts at 14.
    const TNavigationBarLayout scaled = LayoutNavigationBar({QStringLiteral("A")}, 25, width, 13, 1.5f);
    EXPECT_EQ(scaled.ItemRects[0].Left, 14);
}

class TKVNavigationBarTest : public TOwnerDrawnTest {
protected:
    // Three levels; the bar measures with six pixels per character (upper case).
    void AddLevels()
    {
        FBar.SetFirstItemName(QStringLiteral("Settings"));
        FBar.AddNavigationItem(QStringLiteral("Channels"), nullptr);
        FBar.AddNavigationItem(QStringLiteral("Channel 3"), &FBar);
        FBar.UpdateLayout();
    }
    QPoint Centre(int AIndex) const
    {
        const TRect r = FBar.NavigationItems()[static_cast<std::size_t>(AIndex)]->BoundsRect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }

    // The bar's font is one pixel smaller than the standard font: six pixels per character there.
    TFixedTextMetrics FBarMetrics{6, 13, 10};
    TScopedTextMetrics FScopedBarMetrics{FBarMetrics};
    TKVNavigationBar FBar;
};

TEST_F(TKVNavigationBarTest, NewBarHasOneItemAndFirstItemNameFallsBackToEmpty)
{
    EXPECT_EQ(FBar.height(), 25);
    EXPECT_EQ(FBar.Align(), alTop);
    ASSERT_EQ(FBar.NavigationItems().size(), 1u);
    EXPECT_EQ(FBar.FirstItemName(), QStringLiteral("Navigation bar"));
    FBar.SetFirstItemName(QStringLiteral("Options"));
    EXPECT_EQ(FBar.NavigationItems()[0]->Name, QStringLiteral("Options"));

    FBar.RemoveItemsFrom(nullptr);
    EXPECT_TRUE(FBar.NavigationItems().empty());
    EXPECT_EQ(FBar.FirstItemName(), QStringLiteral("Empty"));
    FBar.SetFirstItemName(QStringLiteral("ignored"));
    EXPECT_EQ(FBar.FirstItemName(), QStringLiteral("Empty"));
}

TEST_F(TKVNavigationBarTest, RemoveItemsFromReportsTheRemovedItemsLastFirst)
{
    AddLevels();
    QStringList removed;
    std::vector<std::size_t> countsSeen;
    FBar.OnNavigationItemRemoved = [&](TNavigationItem* ASender) {
        removed.append(ASender->Name);
        // The item is reported while it is still in the list.
        countsSeen.push_back(FBar.NavigationItems().size());
    };
    FBar.RemoveItemsFrom(FBar.NavigationItems()[0].get());
    EXPECT_EQ(removed, (QStringList{QStringLiteral("Channel 3"), QStringLiteral("Channels")}));
    EXPECT_EQ(countsSeen, (std::vector<std::size_t>{3, 2}));
    ASSERT_EQ(FBar.NavigationItems().size(), 1u);
    EXPECT_EQ(FBar.FirstItemName(), QStringLiteral("Settings"));

    // The last item: nothing after it.
    removed.clear();
    FBar.RemoveItemsFrom(FBar.NavigationItems()[0].get());
    EXPECT_TRUE(removed.isEmpty());

    // An item that is not in the list removes every item.
    FBar.AddNavigationItem(QStringLiteral("Deeper"), nullptr);
    TNavigationItem stranger;
    FBar.RemoveItemsFrom(&stranger);
    EXPECT_EQ(removed, (QStringList{QStringLiteral("Deeper"), QStringLiteral("Settings")}));
    EXPECT_TRUE(FBar.NavigationItems().empty());
}

TEST_F(TKVNavigationBarTest, SelectItemReportsTheItemAndRejectsIndexesOutsideTheList)
{
    AddLevels();
    std::vector<TNavigationItem*> selected;
    FBar.OnNavigationItemSelected = [&](TNavigationItem* ASender) { selected.push_back(ASender); };
    FBar.SelectItem(2);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], FBar.NavigationItems()[2].get());
    EXPECT_EQ(selected[0]->ControlRef, &FBar);
    EXPECT_THROW(FBar.SelectItem(3), velmora::core::ERangeError);
    EXPECT_THROW(FBar.SelectItem(-1), velmora::core::ERangeError);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(TKVNavigationBarTest, ClickOnANameSelectsItAndBetweenNamesNothing)
{
    AddLevels();
    std::vector<TNavigationItem*> selected;
    FBar.OnNavigationItemSelected = [&](TNavigationItem* ASender) { selected.push_back(ASender); };
    // "SETTINGS" spans 10..58; the separator ">" lies at 63..69, "CHANNELS" from 74.
    EXPECT_EQ(FBar.NavigationItems()[0]->BoundsRect, (TRect{10, 6, 58, 19}));
    EXPECT_EQ(FBar.NavigationItems()[1]->BoundsRect.Left, 74);
    for (const QPoint& between : {QPoint(60, 12), QPoint(66, 12), QPoint(72, 12), QPoint(20, 3), QPoint(20, 19)})
        Click(FBar, between);
    EXPECT_TRUE(selected.empty());
    Click(FBar, Centre(1));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->Name, QStringLiteral("Channels"));
}

TEST_F(TKVNavigationBarTest, HoverFollowsTheMouseAndLeavingClearsIt)
{
    AddLevels();
    Move(FBar, Centre(0));
    EXPECT_TRUE(FBar.NavigationItems()[0]->Hovering);
    EXPECT_FALSE(FBar.NavigationItems()[1]->Hovering);
    Move(FBar, Centre(1));
    EXPECT_FALSE(FBar.NavigationItems()[0]->Hovering);
    EXPECT_TRUE(FBar.NavigationItems()[1]->Hovering);
    Leave(FBar);
    for (const auto& item : FBar.NavigationItems())
        EXPECT_FALSE(item->Hovering);
}

TEST_F(TKVNavigationBarTest, PaintsTheTrailGreyTheCurrentLevelWhiteAndAHoveredLevelSelected)
{
    // A distinct selected colour, so that it cannot be mistaken for the white of the last level.
    MainPalette().Selected = HexColor(0x3366CC);
    FBar.resize(300, 25);
    AddLevels();
    Move(FBar, Centre(0));
    Move(FBar, Centre(2)); // hovering the last level keeps it white
    Move(FBar, Centre(0));
    TCanvasTrace trace;
    FBar.SetCanvasTrace(&trace);
    const QImage image = Render(FBar);

    EXPECT_EQ(At(image, 2, 2), MainPalette().Caption);
    struct TExpected {
        QString Text;
        TColor Color;
    };
    const std::vector<TExpected> expected = {
        {QStringLiteral("SETTINGS"), HexColor(0x3366CC)}, {QStringLiteral(">"), HexColor(0xC0C0C0)},
        {QStringLiteral("CHANNELS"), HexColor(0xC0C0C0)}, {QStringLiteral(">"), HexColor(0xC0C0C0)},
        {QStringLiteral("CHANNEL 3"), clWhite},
    };
    ASSERT_EQ(trace.Texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace.Texts[i].Text, expected[i].Text);
        EXPECT_EQ(trace.Texts[i].Color, expected[i].Color);
        EXPECT_TRUE(trace.Texts[i].Font.bold());
        // One pixel smaller than the standard font at 96 dpi.
        EXPECT_EQ(trace.Texts[i].Font.pixelSize(), 10);
    }
    EXPECT_EQ(trace.Texts[0].X, 10);
    EXPECT_EQ(trace.Texts[1].X, FBar.NavigationItems()[0]->BoundsRect.Right + 5);

    // Hovering the last level changes nothing.
    Move(FBar, Centre(2));
    trace.Texts.clear();
    Render(FBar);
    ASSERT_EQ(trace.Texts.size(), expected.size());
    EXPECT_EQ(trace.Texts[0].Color, HexColor(0xC0C0C0));
    EXPECT_EQ(trace.Texts[4].Color, clWhite);
}

TEST_F(TKVNavigationBarTest, NewBarPaintsItsNameInUpperCaseWhite)
{
    TCanvasTrace trace;
    FBar.SetCanvasTrace(&trace);
    Render(FBar);
    ASSERT_EQ(trace.Texts.size(), 1u);
    EXPECT_EQ(trace.Texts[0].Text, QStringLiteral("NAVIGATION BAR"));
    EXPECT_EQ(trace.Texts[0].Color, clWhite);
}
