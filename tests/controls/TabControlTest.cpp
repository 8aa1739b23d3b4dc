// The tab strip: its geometry (tab rectangles sharing a column, offset clamping, scroll buttons),
// the mouse (scrolling, hover, selection with the OnChanging veto, the context menu) and the
// colours it paints, sampled from an offscreen rendering.
#include "controls/KVTabControl.h"

#include "OwnerDrawnTestSupport.h"
#include "core/runtime/Exception.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

std::vector<TTabStripTab> Tabs(std::initializer_list<int> AWidths)
{
    std::vector<TTabStripTab> tabs;
    for (int width : AWidths)
        tabs.push_back({width, true, true});
    return tabs;
}

} // namespace

TEST(TabStripLayout, TabsThatFitShareOneColumnAndShowNoButtons)
{
    // Widths 30 and 40 at 96 dpi: each tab is caption + 20 wide, the second starts on the first's
    // last column; a stale offset goes back to 0.
    const TTabStripLayout layout = LayoutTabStrip(Tabs({30, 40}), 1, 160, 50, 1.0f);
    EXPECT_EQ(layout.Total, 108);
    EXPECT_EQ(layout.Room, 130);
    EXPECT_EQ(layout.TabOffset, 0);
    EXPECT_FALSE(layout.ShowCtrlButtons);
    EXPECT_EQ(layout.TabRects[0], (TRect{0, 2, 50, 21}));
    // The selected tab reaches up to the top.
    EXPECT_EQ(layout.TabRects[1], (TRect{49, 0, 109, 21}));
    EXPECT_EQ(layout.LastRect, (TRect{49, 2, 109, 21}));
}

TEST(TabStripLayout, HiddenTabsTakeNoRoomAndADisabledSelectionIsNotLifted)
{
    std::vector<TTabStripTab> tabs = Tabs({30, 100, 40});
    tabs[1].Visible = false;
    tabs[2].Enabled = false;
    const TTabStripLayout layout = LayoutTabStrip(tabs, 2, 160, 0, 1.0f);
    EXPECT_EQ(layout.Total, 108);
    EXPECT_TRUE(layout.TabRects[1].IsEmpty());
    EXPECT_EQ(layout.TabRects[2], (TRect{49, 2, 109, 21}));
}

TEST(TabStripLayout, OffsetIsClampedSoThatTheLastTabEndsJustLeftOfTheButtons)
{
    struct TCase {
        const char* Name;
        int Offset;
        int ExpectedOffset;
    };
    // Five tabs of 40: total 5 * 59 = 295, room 160 - 30 = 130, so at most 165.
    const TCase cases[] = {
        {"start", 0, 0},
        {"inside", 120, 120},
        {"beyond the end", 1000, 165},
        {"just at the end", 165, 165},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTabStripLayout layout = LayoutTabStrip(Tabs({40, 40, 40, 40, 40}), 0, 160, c.Offset, 1.0f);
        EXPECT_EQ(layout.TabOffset, c.ExpectedOffset);
        EXPECT_TRUE(layout.ShowCtrlButtons);
        EXPECT_EQ(layout.RightBtnRect, (TRect{145, 0, 160, 21}));
        EXPECT_EQ(layout.LeftBtnRect, (TRect{131, 0, 146, 21}));
    }
    const TTabStripLayout end = LayoutTabStrip(Tabs({40, 40, 40, 40, 40}), 0, 160, 1000, 1.0f);
    // The last tab's last pixel column is the last column of the room, next to the left button.
    EXPECT_EQ(end.TabRects[4].Right - 1, 130);
    EXPECT_EQ(end.TabRects[4].Right, end.LeftBtnRect.Left);
    EXPECT_EQ(end.TabRects[0].Left, -165);
}

TEST(TabStripLayout, LengthsAreScaledAndRoundedToEven)
{
    // At 144 dpi: S(2) = 3, S(20) = 30, S(21) = 31.5 -> 32, S(30) = 45 (buttons 22 wide).
    const TTabStripLayout layout = LayoutTabStrip(Tabs({30}), 0, 300, 0, 1.5f);
    EXPECT_EQ(layout.TabRects[0], (TRect{0, 0, 60, 32}));
    EXPECT_EQ(layout.Room, 255);
    EXPECT_EQ(layout.RightBtnRect, (TRect{278, 0, 300, 32}));
    EXPECT_EQ(layout.LeftBtnRect, (TRect{257, 0, 279, 32}));
    EXPECT_EQ(TabStripScrolledOffset(100, 0, 1.5f), 10);
    EXPECT_EQ(TabStripScrolledOffset(100, 1, 1.5f), 190);
}

TEST(TabStripLayout, ScrollButtonsAreHitOnlyWhenShownAndTheLeftStepStopsAtZero)
{
    const TRect left{131, 0, 146, 21};
    const TRect right{145, 0, 160, 21};
    EXPECT_EQ(TabStripCtrlButtonAt(true, left, right, QPoint(140, 5)), 0);
    EXPECT_EQ(TabStripCtrlButtonAt(true, left, right, QPoint(150, 5)), 1);
    EXPECT_EQ(TabStripCtrlButtonAt(true, left, right, QPoint(150, 21)), -1);
    EXPECT_EQ(TabStripCtrlButtonAt(false, left, right, QPoint(150, 5)), -1);
    EXPECT_EQ(TabStripScrolledOffset(40, 0, 1.0f), 0);
}

class TKVTabControlTest : public TOwnerDrawnTest {
protected:
    // Captions of 5 characters are 30 pixels wide with the fixed metrics: tabs of 50.
    void AddTabs(int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            FTabs.Tabs().Add(QStringLiteral("Tab %1").arg(i));
        FTabs.UpdateLayout();
    }
    QPoint Centre(int AIndex) const
    {
        const TRect r = FTabs.Tabs().Items(AIndex).TabRect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }

    TKVTabControl FTabs;
};

TEST_F(TKVTabControlTest, IsCreatedAt160By21WithoutHover)
{
    EXPECT_EQ(FTabs.size(), QSize(160, 21));
    EXPECT_EQ(FTabs.HoverIndex(), -1);
    EXPECT_EQ(FTabs.CtrlButtonHover(), -1);
    EXPECT_THROW(FTabs.Tabs().Items(0), velmora::core::ERangeError);
}

TEST_F(TKVTabControlTest, RightButtonScrollsBy60UntilTheLastTabEndsAtTheRoom)
{
    AddTabs(6); // total 6 * 49 = 294, room 130: at most 164
    ASSERT_TRUE(FTabs.ShowCtrlButtons());
    const QPoint right(152, 10);
    std::vector<int> offsets;
    for (int i = 0; i < 4; ++i) {
        Click(FTabs, right);
        FTabs.UpdateLayout(); // the paint that follows a click clamps the offset
        offsets.push_back(FTabs.TabOffset());
    }
    EXPECT_EQ(offsets, (std::vector<int>{60, 120, 164, 164}));
    Click(FTabs, QPoint(138, 10));
    FTabs.UpdateLayout();
    EXPECT_EQ(FTabs.TabOffset(), 104);
    for (int i = 0; i < 3; ++i)
        Click(FTabs, QPoint(138, 10));
    EXPECT_EQ(FTabs.TabOffset(), 0);
    // A click on a scroll button selects no tab, even where a scrolled tab lies under it.
    EXPECT_EQ(FTabs.TabIndex(), 0);
}

TEST_F(TKVTabControlTest, OnChangingVetoKeepsTheTabAndSuppressesOnChange)
{
    AddTabs(2);
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "vetoed");
        FTabs.SetTabIndex(0);
        int changing = 0;
        int changed = 0;
        FTabs.OnChanging = [&](TKVTabControl* ASender, bool& AAllowChange) {
            EXPECT_EQ(ASender, &FTabs);
            EXPECT_TRUE(AAllowChange);
            EXPECT_EQ(FTabs.TabIndex(), 0); // asked before the change
            ++changing;
            AAllowChange = allow;
        };
        FTabs.OnChange = [&](TKVTabControl*) {
            EXPECT_EQ(FTabs.TabIndex(), 1);
            ++changed;
        };
        Click(FTabs, Centre(1));
        EXPECT_EQ(changing, 1);
        EXPECT_EQ(changed, allow ? 1 : 0);
        EXPECT_EQ(FTabs.TabIndex(), allow ? 1 : 0);
    }
}

TEST_F(TKVTabControlTest, SettingTabIndexFiresNothingAndIsNotChecked)
{
    AddTabs(2);
    int events = 0;
    FTabs.OnChange = [&](TKVTabControl*) { ++events; };
    FTabs.OnChanging = [&](TKVTabControl*, bool&) { ++events; };
    FTabs.SetTabIndex(7);
    EXPECT_EQ(FTabs.TabIndex(), 7);
    FTabs.UpdateLayout();
    EXPECT_EQ(events, 0);
}

TEST_F(TKVTabControlTest, DisabledAndHiddenTabsAreNeitherHoveredNorSelected)
{
    AddTabs(3);
    FTabs.Tabs()[1].SetEnabled(false);
    const QPoint disabledCentre = Centre(1);
    const QPoint thirdCentre = Centre(2);
    FTabs.Tabs()[2].SetVisible(false);
    FTabs.UpdateLayout();

    Move(FTabs, disabledCentre);
    EXPECT_EQ(FTabs.HoverIndex(), -1);
    Click(FTabs, disabledCentre);
    EXPECT_EQ(FTabs.TabIndex(), 0);
    // The hidden tab's old place is empty now.
    Move(FTabs, thirdCentre);
    EXPECT_EQ(FTabs.HoverIndex(), -1);
    Click(FTabs, thirdCentre);
    EXPECT_EQ(FTabs.TabIndex(), 0);

    Move(FTabs, Centre(0));
    EXPECT_EQ(FTabs.HoverIndex(), 0);
    Leave(FTabs);
    EXPECT_EQ(FTabs.HoverIndex(), -1);
}

TEST_F(TKVTabControlTest, HoverOverAScrollButtonClearsTheTabHover)
{
    AddTabs(6);
    Move(FTabs, Centre(0));
    EXPECT_EQ(FTabs.HoverIndex(), 0);
    Move(FTabs, QPoint(152, 10));
    EXPECT_EQ(FTabs.CtrlButtonHover(), 1);
    EXPECT_EQ(FTabs.HoverIndex(), -1);
    Move(FTabs, QPoint(138, 10));
    EXPECT_EQ(FTabs.CtrlButtonHover(), 0);
    Leave(FTabs);
    EXPECT_EQ(FTabs.CtrlButtonHover(), -1);
}

TEST_F(TKVTabControlTest, RightClickSelectsTheTabAndOpensTheMenuOnlyOverTheSelectedTab)
{
    AddTabs(2);
    QMenu menu;
    FTabs.SetPopupMenu(&menu);
    int opened = 0;
    FTabs.OnShowPopupMenu = [&](QMenu* AMenu, const QPoint&) {
        EXPECT_EQ(AMenu, &menu);
        ++opened;
    };
    Click(FTabs, Centre(1), Qt::RightButton);
    EXPECT_EQ(FTabs.TabIndex(), 1);
    EXPECT_EQ(opened, 1);

    // Vetoed: the tab under the mouse is not the selected one, so no menu.
    FTabs.OnChanging = [](TKVTabControl*, bool& AAllowChange) { AAllowChange = false; };
    Click(FTabs, Centre(0), Qt::RightButton);
    EXPECT_EQ(FTabs.TabIndex(), 1);
    EXPECT_EQ(opened, 1);
    // The left button never opens it.
    Click(FTabs, Centre(1), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(TKVTabControlTest, PaintsTabsButtonsAndCaptionsInThePaletteColours)
{
    FTabs.resize(160, 30);
    AddTabs(6);
    FTabs.Tabs()[0].SetHasError(true);
    FTabs.Tabs()[1].SetHasError(true);
    FTabs.SetTabIndex(1);
    Move(FTabs, Centre(2));
    Move(FTabs, QPoint(152, 10));
    Move(FTabs, Centre(2));
    ASSERT_EQ(FTabs.HoverIndex(), 2);
    TCanvasTrace trace;
    FTabs.SetCanvasTrace(&trace);
    const QImage image = Render(FTabs);
    const TColorPalette& palette = MainPalette();

    // Below the strip: the control colour; the normal tab #E8E8E8 with a grey frame.
    EXPECT_EQ(At(image, 5, 25), HexColor(0xF0F0F0));
    EXPECT_EQ(At(image, 10, 5), HexColor(0xE8E8E8));
    EXPECT_EQ(At(image, 0, 5), HexColor(0x808080));
    EXPECT_EQ(At(image, 10, 2), HexColor(0x808080));
    EXPECT_EQ(At(image, 10, 20), HexColor(0x808080));
    // Hovered tab.
    const TRect hovered = FTabs.Tabs()[2].TabRect;
    EXPECT_EQ(At(image, hovered.Left + 3, 5), palette.Hover);
    // The selected tab: lifted to the top, grey on three sides, open at the bottom.
    const TRect selected = FTabs.Tabs()[1].TabRect;
    ASSERT_EQ(selected.Top, 0);
    EXPECT_EQ(At(image, selected.Left + 3, 5), palette.Selected);
    EXPECT_EQ(At(image, selected.Left + 3, 0), HexColor(0x808080));
    EXPECT_EQ(At(image, selected.Left, 10), HexColor(0x808080));
    EXPECT_EQ(At(image, selected.Right - 1, 10), HexColor(0x808080));
    EXPECT_EQ(At(image, selected.Left + 3, 20), palette.Selected);
    // Scroll buttons in the normal tab colour, grey framed.
    EXPECT_EQ(At(image, 155, 3), HexColor(0xE8E8E8));
    EXPECT_EQ(At(image, 138, 3), HexColor(0xE8E8E8));
    EXPECT_EQ(At(image, 159, 3), HexColor(0x808080));

    // Captions: the error tab red, the selected error tab in the selected text colour.
    auto colourOf = [&trace](const QString& AText) {
        for (const TCanvasTextRecord& record : trace.Texts)
            if (record.Text == AText)
                return record.Color;
        return clNone;
    };
    EXPECT_EQ(colourOf(QStringLiteral("Tab 0")), HexColor(0xFF0000));
    EXPECT_EQ(colourOf(QStringLiteral("Tab 1")), palette.SelectedText);
    EXPECT_EQ(colourOf(QStringLiteral("Tab 4")), palette.Text);
    EXPECT_EQ(colourOf(QStringLiteral(">")), clBlack);
    EXPECT_EQ(colourOf(QStringLiteral("<")), clBlack);
}

TEST_F(TKVTabControlTest, DisabledTabIsGreyAndAHoveredScrollButtonLights)
{
    FTabs.resize(160, 30);
    AddTabs(6);
    FTabs.Tabs()[0].SetEnabled(false);
    FTabs.SetTabIndex(0); // a disabled selection is not lifted
    Move(FTabs, QPoint(152, 10));
    TCanvasTrace trace;
    FTabs.SetCanvasTrace(&trace);
    const QImage image = Render(FTabs);
    EXPECT_EQ(At(image, 5, 1), HexColor(0xF0F0F0));
    EXPECT_EQ(At(image, 5, 5), HexColor(0xE8E8E8));
    EXPECT_EQ(At(image, 155, 3), MainPalette().Hover);
    ASSERT_FALSE(trace.Texts.empty());
    EXPECT_EQ(trace.Texts.front().Text, QStringLiteral("Tab 0"));
    EXPECT_EQ(trace.Texts.front().Color, HexColor(0x808080));
}

TEST_F(TKVTabControlTest, WhiteControlUsesWhiteTabs)
{
    FTabs.resize(160, 30);
    FTabs.SetColor(clWhite);
    AddTabs(2);
    FTabs.SetTabIndex(1);
    const QImage image = Render(FTabs);
    EXPECT_EQ(At(image, 10, 5), clWhite);
    EXPECT_EQ(At(image, 5, 25), clWhite);
}
