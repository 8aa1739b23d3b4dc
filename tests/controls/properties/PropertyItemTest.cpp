// Property rows: height and text rectangles from the column width (fixed text metrics, 96 dpi),
// the stacked form, button hit tests, mouse events, filters and the button settings; the group's
// caption band and the layout panel's selection walk.
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"

#include "controls/OwnerDrawnTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

// Adds a solid black image for each icon name to FIcons before every test, after the base set-up
// has run. Rows and groups that draw an icon then paint the same pixels on every run.
class TPropertyRowTest : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        for (const char* name : {"PNG_ARROW_RIGHT_32", "PNG_CHECKBOX_32", "PNG_CHECKMARK_32", "PNG_BROWSE_32",
                                 "PNG_ARROW_UP_32", "PNG_ARROW_DOWN_32"})
            FIcons.Add(QString::fromLatin1(name), velmora::controls::controltests::SolidImage(32, Qt::black));
    }
};

// Records what a row reports: plain clicks, selections, and the buttons clicked in order. Counts
// add up over a whole test, so later checks include the earlier clicks.
struct TClicks {
    int Click = 0;
    int Selected = 0;
    std::vector<TKVPropButton*> Buttons;

    // The handlers capture this object's address, so it must neither move nor be destroyed while
    // the row can still fire events. Any handlers set on the row before are replaced.
    void Attach(TKVCustomPropertyItem& ARow)
    {
        ARow.OnClick = [this](TKVCustomPropertyItem*) { ++Click; };
        ARow.OnPropertySelected = [this](TKVCustomPropertyItem*) { ++Selected; };
        ARow.OnButtonClick = [this](TKVCustomPropertyItem*, TKVPropButton* AButton) { Buttons.push_back(AButton); };
    }
};

} // namespace

TEST_F(TPropertyRowTest, GeometryFromTheColumnWidth)
{
    TPropertyRowShape shape;
    shape.Text = QStringLiteral("Sample rate");
    TPropertyRowGeometry g = CalcPropertyRowGeometry(shape, 400, 1.0F);
    EXPECT_EQ(g.Height, 24); // one line of 13 px: 6 + 13 + 6 - 1
    // The margins take 36 px of the column, so the text runs from 12 to 12 + 364 = 376, and from 6
    // to 6 + 13 = 19 for a single line.
    EXPECT_EQ(g.TextRect, (TRect{12, 6, 12 + 400 - 36, 19}));
    EXPECT_FALSE(g.InputBelowText);

    // One line of description (10 px font, 12 px line) adds its height + 3.
    shape.Description = QStringLiteral("Samples per second");
    g = CalcPropertyRowGeometry(shape, 400, 1.0F);
    EXPECT_EQ(g.DescriptionRect.Top, 19 + 3);
    EXPECT_EQ(g.Height, 24 + 12 + 3);

    // Text wraps at blanks: "aaaa bbbb" (54 px) fits a 60 px text column, "aaaa bbbb cccc" not;
    // in 50 px every word takes a line.
    shape = TPropertyRowShape{};
    shape.Text = QStringLiteral("aaaa bbbb cccc");
    // The 36 px of margins are added back to give a text column of exactly 60 px. Two lines then
    // end at 6 + 26 = 32, three lines in the next check at 6 + 39 = 45.
    EXPECT_EQ(CalcPropertyRowGeometry(shape, 60 + 36, 1.0F).TextRect.Bottom, 6 + 2 * 13);
    EXPECT_EQ(CalcPropertyRowGeometry(shape, 50 + 36, 1.0F).TextRect.Bottom, 6 + 3 * 13);

    // An input band taller than the text sets the height.
    shape.Text = QStringLiteral("A");
    shape.InputHeight = 21;
    shape.InputWidth = 100;
    // The band needs 21 + 5 = 26 px, more than the 24 px of a one-line text, so the larger value
    // wins.
    EXPECT_EQ(CalcPropertyRowGeometry(shape, 400, 1.0F).Height, 21 + 5);
}

TEST_F(TPropertyRowTest, StackedFormInANarrowGroupColumnOrWithoutTexts)
{
    TPropertyRowShape shape;
    shape.Text = QStringLiteral("Name");
    shape.InputWidth = 134; // (280 - 12) div 2
    shape.InputHeight = 21;
    shape.GroupMinTextWidth = 150;
    // 280 - 134 = 146 < 150: the input goes under the text, which gets the full row.
    TPropertyRowGeometry g = CalcPropertyRowGeometry(shape, 280, 1.0F);
    EXPECT_TRUE(g.InputBelowText);
    // In the stacked form the input width is no longer taken off the text: only 24 px of margins
    // go, which leaves 268 as the right edge.
    EXPECT_EQ(g.TextRect.Right, 12 + 280 - 24);
    // Text bottom at 19, then the 21 px input, then 5 px below it: 45.
    EXPECT_EQ(g.Height, 19 + 21 + 5);
    shape.InputWidth = 139; // row 290: 151 left for the text
    EXPECT_FALSE(PropertyRowInputBelowText(shape, 290, 1.0F));
    // Outside a group the minimum does not apply.
    shape.GroupMinTextWidth = -1;
    shape.InputWidth = 134;
    EXPECT_FALSE(PropertyRowInputBelowText(shape, 280, 1.0F));
    // Without text and description the input always goes under them.
    shape.Text.clear();
    // Width plays no part here: the row is 1000 px wide and the group minimum is still switched
    // off, yet the input goes below.
    EXPECT_TRUE(PropertyRowInputBelowText(shape, 1000, 1.0F));
}

// Maps a mouse x to a button: first the strip at the right, then the default button for a position
// left of it.
TEST(PropertyRowGeometry, ButtonIndexAt)
{
    const std::vector<std::int32_t> widths{26, 26};
    // Buttons right-aligned at 200 - 12: [136, 162) and [162, 188); margin beyond.
    struct Case {
        int X, Default, Index;
    };
    // The margin at the right belongs to the last button, so 195 gives 1. At the left end 137 hits
    // button 0 while 136 still misses. A miss returns the default index if such a button exists: 1
    // is returned as it is, 2 is out of range for two buttons and becomes -1.
    const Case cases[] = {{195, -1, 1}, {170, -1, 1}, {150, -1, 0}, {137, -1, 0}, {136, -1, -1},
                          {10, -1, -1}, {10, 0, 0},   {10, 1, 1},   {10, 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.X << " default " << c.Default);
        EXPECT_EQ(PropertyRowButtonIndexAt(widths, 200, 12, c.Default, c.X), c.Index);
    }
    // With no buttons even default index 0 is out of range, so the result is -1.
    EXPECT_EQ(PropertyRowButtonIndexAt({}, 200, 12, 0, 190), -1);
}

TEST_F(TPropertyRowTest, RowHeightAndButtonStripOfARealRow)
{
    TKVLabelPropertyItem row;
    row.SetText(QStringLiteral("Enabled"));
    // The row has no layout panel as its parent, so the test hands it the column width itself.
    row.AdjustToColumnWidth(300);
    EXPECT_EQ(row.height(), 24);
    EXPECT_EQ(row.TextRect().Top, 6);

    TKVPropButton* box = row.Buttons().Add();
    box->SetButtonType(btCheckBox);
    EXPECT_EQ(box->IconName(), QStringLiteral("Checkmark"));
    box->SetButtonType(btButton);
    EXPECT_EQ(box->IconName(), QStringLiteral("Checkmark")); // also when switching back
    box->SetButtonType(btCheckBox);
    EXPECT_EQ(row.ButtonWidth(0), 26);
    // The strip is the sum of the button widths plus one 12 px margin.
    EXPECT_EQ(row.ButtonsWidth(), 26 + 12);
    box->SetCaption(QStringLiteral("On")); // 12 px of caption
    EXPECT_EQ(row.ButtonWidth(0), 38);
    row.AdjustToColumnWidth(300);
    EXPECT_EQ(row.height(), 24);
    // The whole strip of 38 + 12 px is taken off the text column: 12 + 300 - 36 - 50 = 226.
    EXPECT_EQ(row.TextRect().Right, 12 + 300 - 36 - 38 - 12);
}

TEST_F(TPropertyRowTest, CheckBoxRowTogglesOnAClickAnywhere)
{
    TKVLabelPropertyItem row;
    row.SetText(QStringLiteral("Enabled"));
    TKVPropButton* box = row.Buttons().Add();
    box->SetButtonType(btCheckBox);
    row.SetDefaultButtonIndex(0);
    row.resize(300, 24);
    TClicks clicks;
    clicks.Attach(row);
    // The button covers x from 262 to 288, so 20 lies on the text and the click reaches the button
    // as the default one. The second click at 280 hits it directly.
    Click(row, QPoint(20, 10));
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks.Buttons, std::vector<TKVPropButton*>{box});
    // A click taken by a button does not raise OnClick as well, but the row is still reported as
    // selected.
    EXPECT_EQ(clicks.Click, 0);
    EXPECT_EQ(clicks.Selected, 1);
    Click(row, QPoint(280, 10));
    EXPECT_FALSE(box->Checked());

    // Released outside or exactly on the left or top edge: nothing at all.
    for (const QPoint& point : {QPoint(0, 10), QPoint(20, 0), QPoint(300, 10), QPoint(20, 24), QPoint(-5, 10)}) {
        // Only releases are sent, since the row acts on the release. In a row of 300 x 24 px, x =
        // 300 and y = 24 are already outside.
        Release(row, point);
    }
    EXPECT_EQ(clicks.Selected, 2);
    EXPECT_EQ(clicks.Buttons.size(), 2u);

    // A disabled button gives OnClick instead, and is painted grey under the mouse.
    box->SetEnabled(false);
    // Hover is set up first: a disabled button still counts as hovered, and the painting check
    // below relies on that state.
    Enter(row, QPoint(280, 10));
    Move(row, QPoint(280, 10));
    EXPECT_EQ(row.ButtonHover(), 0);
    Release(row, QPoint(280, 10));
    EXPECT_EQ(clicks.Click, 1);
    EXPECT_FALSE(box->Checked());
    const QImage image = Render(row);
    bool anyDisabled = false;
    // Scans the button's whole area for one pixel in the disabled colour, so the test does not
    // depend on where the glyph is drawn.
    for (int x = 300 - 12 - 26; x < 300 - 12; ++x)
        for (int y = 0; y < 24; ++y)
            anyDisabled = anyDisabled || At(image, x, y) == ContainerPalette().DisabledText;
    EXPECT_TRUE(anyDisabled);
}

TEST_F(TPropertyRowTest, ButtonRowGivesItsArrowButtonForAClickOnTheText)
{
    TKVButtonPropertyItem row;
    ASSERT_EQ(row.Buttons().Count(), 1);
    EXPECT_EQ(row.Buttons()[0]->IconName(), QStringLiteral("ARROW_RIGHT"));
    EXPECT_EQ(row.DefaultButtonIndex(), 0);
    EXPECT_EQ(row.DefaultButton(), row.Buttons()[0]);
    EXPECT_EQ(row.GetInputWidth(500), 16);
    row.SetText(QStringLiteral("Details"));
    row.resize(300, 24);
    TClicks clicks;
    clicks.Attach(row);
    Click(row, QPoint(15, 12));
    EXPECT_EQ(clicks.Buttons, std::vector<TKVPropButton*>{row.Buttons()[0]});
    EXPECT_EQ(clicks.Click, 0);
    // An index without a button is accepted by the setter; DefaultButton then returns null, so
    // callers must check it.
    row.SetDefaultButtonIndex(5);
    EXPECT_EQ(row.DefaultButton(), nullptr);
}

// The states pile up without being cleared, so each check proves that the newly set one wins over
// those still active. The sample at y = 2 lies in the band but above the text, which starts at 6.
TEST_F(TPropertyRowTest, PaintsSelectionOverInvalidOverHover)
{
    TKVLabelPropertyItem row;
    row.SetText(QStringLiteral("Row"));
    row.resize(200, 24);
    Enter(row);
    EXPECT_EQ(At(Render(row), 100, 2), ContainerPalette().Hover);
    row.SetInvalid(true);
    EXPECT_EQ(At(Render(row), 100, 2), ContainerPalette().Invalid);
    row.SetSelected(true);
    EXPECT_EQ(At(Render(row), 100, 2), ContainerPalette().Selected);
    // Outside the band (left margin) the row's own colour stays.
    EXPECT_NE(At(Render(row), 2, 2), ContainerPalette().Selected);
    row.SetEnabled(false);
    // The row is still flagged as selected here; being disabled alone keeps the selection colour
    // away.
    EXPECT_NE(At(Render(row), 100, 2), ContainerPalette().Selected);
}

// Row texts are lower-cased for the comparison but the filter is not, so callers must pass it in
// lower case, as the layout panel's SetFilter does. An empty filter matches.
TEST(PropertyRowFilter, MatchesLowerCasedTextsOnly)
{
    EXPECT_TRUE(PropertyRowMatchesFilter(QStringLiteral("Gain"), QString(), QString()));
    EXPECT_TRUE(PropertyRowMatchesFilter(QStringLiteral("Gain"), QString(), QStringLiteral("ai")));
    EXPECT_TRUE(PropertyRowMatchesFilter(QStringLiteral("X"), QStringLiteral("Amplifier GAIN"), QStringLiteral("gain")));
    EXPECT_FALSE(PropertyRowMatchesFilter(QStringLiteral("Gain"), QString(), QStringLiteral("Gain")));
}

TEST_F(TPropertyRowTest, GroupCaptionBandTogglesAndShowsTheArrow)
{
    TKVLayoutPanel page;
    page.resize(300, 1);
    page.show();
    auto* group = new TKVPropertyGroup(&page);
    group->SetCaption(QStringLiteral("General"));
    group->SetPositionIndex(0);
    auto* row = new TKVLabelPropertyItem(group);
    row->SetText(QStringLiteral("Row"));
    row->SetPositionIndex(0);
    EXPECT_EQ(row->y(), 30);

    Render(*group);
    ASSERT_NE(group->CollapseIcon(), nullptr);
    EXPECT_EQ(group->CollapseIconIdx(), 0);
    EXPECT_EQ(group->CollapseIcon()->Height(), 10); // 0.8 x 13, rounded

    // A click on the row area does not toggle; anywhere in the band does.
    Move(*group, QPoint(150, 40));
    // y = 40 is below the 30 px caption band and so belongs to the rows.
    Release(*group, QPoint(150, 40));
    EXPECT_FALSE(group->Collapsed());
    Move(*group, QPoint(290, 5));
    // The hover flag covers the full width of the band, not just the arrow.
    EXPECT_TRUE(group->CollapseIconHover());
    Release(*group, QPoint(290, 5));
    EXPECT_TRUE(group->Collapsed());
    // Collapsed, the group is exactly as high as its band, with no bottom padding.
    EXPECT_EQ(group->height(), 30);
    Render(*group);
    EXPECT_EQ(group->CollapseIconIdx(), 1);
    Leave(*group);
    EXPECT_FALSE(group->CollapseIconHover());

    // Without caption there is no band and no toggle.
    group->SetCollapsed(false);
    group->SetCaption(QString());
    EXPECT_EQ(row->y(), 0);
    Move(*group, QPoint(10, 2));
    Release(*group, QPoint(10, 2));
    EXPECT_FALSE(group->Collapsed());
}

TEST_F(TPropertyRowTest, SelectionWalksRowsAcrossGroups)
{
    TKVLayoutPanel page;
    page.resize(300, 1);
    std::vector<TKVLabelPropertyItem*> rows;
    std::vector<TKVPropertyGroup*> groups;
    for (int g = 0; g < 2; ++g) {
        auto* group = new TKVPropertyGroup(&page);
        group->SetCaption(QStringLiteral("G%1").arg(g));
        group->SetPositionIndex(g);
        groups.push_back(group);
        for (int r = 0; r < 2; ++r) {
            auto* row = new TKVLabelPropertyItem(group);
            row->SetText(QStringLiteral("Row %1.%2").arg(g).arg(r));
            row->SetPositionIndex(r);
            rows.push_back(row);
        }
    }
    // Returns the indexes of all selected rows, not just the first, so a row left selected by
    // mistake fails the check. Rows are numbered through both groups: 0 and 1 in the first, 2 and
    // 3 in the second.
    auto selected = [&rows] {
        std::vector<int> result;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->Selected())
                result.push_back(static_cast<int>(i));
        return result;
    };
    page.SelectNextProperty(); // nothing selected: nothing happens
    EXPECT_TRUE(selected().empty());
    rows[3]->SetSelected(true);
    // Row 3 must lose its selection here, as the walk keeps a single row selected.
    page.SelectFirstProperty();
    EXPECT_EQ(selected(), std::vector<int>{0});
    // Two steps from row 0 go to 1 and then over the group border to 2.
    page.SelectNextProperty();
    page.SelectNextProperty();
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(page.GetSelectedProperty(), rows[2]);
    page.SelectNextProperty();
    page.SelectNextProperty(); // no wrap-around
    EXPECT_EQ(selected(), std::vector<int>{3});
    page.SelectPreviousProperty();
    page.SelectPreviousProperty();
    EXPECT_EQ(selected(), std::vector<int>{1});

    groups[1]->SetCollapsed(true);
    // The text is matched without regard to case, and a row inside a collapsed group is found too;
    // its group is expanded so that the selection can be seen.
    page.SelectProperty(QStringLiteral("ROW 1.0"));
    EXPECT_FALSE(groups[1]->Collapsed());
    EXPECT_EQ(selected(), std::vector<int>{2});
}
