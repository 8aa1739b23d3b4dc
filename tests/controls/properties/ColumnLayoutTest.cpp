// The column layout of the settings pages: the rules as plain functions, then the layout panel
// placing real children, collapsing, parking hidden children and sitting in a scroll box.
#include "controls/properties/ColumnLayout.h"
#include "controls/properties/KVCustomControl.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"

#include "controls/OwnerDrawnTestSupport.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

TMeasureChild Heights(std::vector<std::int32_t> AHeights)
{
    return [AHeights](std::size_t AIndex, std::int32_t) { return AHeights[AIndex]; };
}

TKVPanel* AddPanel(QWidget& AParent, int AHeight, std::int32_t APositionIndex)
{
    auto* panel = new TKVPanel(&AParent);
    panel->resize(10, AHeight);
    panel->SetPositionIndex(APositionIndex);
    return panel;
}

} // namespace

TEST(ColumnLayout, ShiftPositionIndexes)
{
    struct Case {
        const char* Name;
        std::vector<std::int32_t> Before; // sorted, the child's entry already holding its new index
        std::size_t Child;
        std::int32_t Index;
        std::vector<std::int32_t> After;
        std::vector<std::size_t> Order;
    };
    const Case cases[] = {
        // C (at 2) takes 0: A and B move up by one.
        {"takes the first index", {0, 1, 0}, 2, 0, {1, 2, 0}, {2, 0, 1}},
        // A takes 1 from B: B and its direct neighbour C move, D behind a gap stays.
        {"shift ends at a gap", {1, 1, 2, 5}, 0, 1, {1, 2, 3, 5}, {0, 1, 2, 3}},
        {"free index moves nobody", {7, 1, 2}, 0, 7, {7, 1, 2}, {1, 2, 0}},
        {"equal indexes of unordered children are separated", {0, 0, 3}, 2, 3, {0, 1, 3}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::int32_t> indexes = c.Before;
        const auto order = ShiftPositionIndexes(indexes, c.Child, c.Index);
        EXPECT_EQ(indexes, c.After);
        EXPECT_EQ(order, c.Order);
    }
}

TEST(ColumnLayout, ColumnsForWidth)
{
    struct Case {
        std::int32_t Max, Min, Width, Columns;
    };
    const Case cases[] = {
        {3, 300, 500, 1}, {3, 300, 700, 2}, {3, 300, 900, 3}, {3, -1, 100, 3},
        {3, 0, 100, 3},   {0, 300, 900, 1}, {-4, -1, 900, 1}, {2, 300, 599, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Max << " " << c.Min << " " << c.Width);
        EXPECT_EQ(ColumnsForWidth(c.Max, c.Min, 1.0F, c.Width), c.Columns);
    }
    // The minimum is scaled and truncated: 300 * 1.5 = 450, so 800 px hold one column only.
    EXPECT_EQ(ColumnsForWidth(3, 300, 1.5F, 800), 1);
    EXPECT_EQ(NormalizedMaxNumOfColumns(0), 1);
}

TEST(ColumnLayout, SplitIntoColumns)
{
    // 10/10/10 in two columns: target 15, the third child starts column 2 at the top.
    TColumnSplit split = SplitIntoColumns(2, 400, 3, Heights({10, 10, 10}));
    EXPECT_EQ(split.Columns, 2);
    EXPECT_EQ(split.ColumnWidth, 200);
    EXPECT_EQ(split.Offsets, (std::vector<std::int32_t>{0, 10, 0}));
    EXPECT_EQ(split.ColumnOf, (std::vector<std::int32_t>{0, 0, 1}));

    // A short child before a tall one: one column of the full width.
    split = SplitIntoColumns(2, 400, 2, Heights({1, 100}));
    EXPECT_EQ(split.Columns, 1);
    EXPECT_EQ(split.ColumnWidth, 400);
    EXPECT_EQ(split.Offsets, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(split.ColumnOf, (std::vector<std::int32_t>{0, 0}));

    // Three columns asked for, the children fill two: the width is recomputed for two.
    split = SplitIntoColumns(3, 600, 4, Heights({10, 10, 40, 10}));
    EXPECT_EQ(split.Columns, 2);
    EXPECT_EQ(split.ColumnWidth, 300);
    EXPECT_EQ(split.ColumnOf, (std::vector<std::int32_t>{0, 0, 0, 1}));

    // Heights that grow as the columns narrow are measured again in every pass.
    int measured = 0;
    split = SplitIntoColumns(2, 400, 2, [&measured](std::size_t, std::int32_t AWidth) {
        ++measured;
        return AWidth < 400 ? 50 : 10;
    });
    EXPECT_EQ(split.ColumnOf, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(measured, 2);

    split = SplitIntoColumns(2, 400, 0, Heights({}));
    EXPECT_EQ(split.Columns, 1);
    EXPECT_TRUE(split.Offsets.empty());
}

class TLayoutPanelTest : public TOwnerDrawnTest {};

TEST_F(TLayoutPanelTest, PlacesChildrenInColumnsAndFitsItsHeight)
{
    TKVLayoutPanel panel;
    panel.resize(400, 1);
    panel.show(); // resize notifications reach shown widgets only
    TKVPanel* a = AddPanel(panel, 10, 0);
    TKVPanel* b = AddPanel(panel, 10, 1);
    TKVPanel* c = AddPanel(panel, 10, 2);
    panel.KVLayout().SetMaxNumOfColumns(2);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 10));
    EXPECT_EQ(b->geometry(), QRect(0, 10, 200, 10));
    EXPECT_EQ(c->geometry(), QRect(200, 0, 200, 10));
    EXPECT_EQ(panel.height(), 20 + 15); // lowest child + bottom padding

    // A child that grows asks for a new layout through the chain.
    b->resize(b->width(), 30);
    EXPECT_EQ(panel.height(), 40 + 15);

    panel.SetHasBottomPadding(false);
    panel.KVLayout().SetMaxNumOfColumns(1);
    EXPECT_EQ(c->geometry(), QRect(0, 40, 400, 10));
    EXPECT_EQ(panel.height(), 50);

    // The column minimum decides with the panel's width.
    panel.KVLayout().SetMaxNumOfColumns(3);
    panel.KVLayout().SetColumnWidthMin(300);
    panel.resize(500, panel.height());
    EXPECT_EQ(panel.ColumnWidth(), 500);
    panel.resize(700, panel.height());
    EXPECT_EQ(panel.ColumnWidth(), 350);
}

TEST_F(TLayoutPanelTest, EmptyPanelEndsWithItsHeaderHeight)
{
    TKVLayoutPanel panel;
    panel.resize(300, 80);
    panel.ArrangeControls();
    EXPECT_EQ(panel.height(), 0);

    TKVLayoutPanel page;
    page.resize(300, 10);
    auto* group = new TKVPropertyGroup(&page);
    group->SetCaption(QStringLiteral("Group"));
    group->SetPositionIndex(0);
    EXPECT_EQ(group->height(), 30);
    EXPECT_EQ(page.height(), 30 + 15);
}

TEST_F(TLayoutPanelTest, PositionIndexOrdersTheChildren)
{
    TKVLayoutPanel panel;
    panel.resize(100, 1);
    TKVPanel* a = AddPanel(panel, 10, 0);
    TKVPanel* b = AddPanel(panel, 10, 1);
    TKVPanel* c = AddPanel(panel, 10, 2);
    c->SetPositionIndex(0);
    EXPECT_EQ(panel.ChildControls(), (QList<TKVCustomControl*>{c, a, b}));
    EXPECT_EQ(a->PositionIndex(), 1);
    EXPECT_EQ(b->PositionIndex(), 2);
    EXPECT_EQ(c->y(), 0);
    EXPECT_EQ(b->y(), 20);
    EXPECT_EQ(panel.GetNewChildPositionIndex(), 3);

    // Moving a child to another parent unregisters it; destroying one removes it.
    TKVLayoutPanel other;
    a->setParent(&other);
    EXPECT_EQ(panel.ChildControls(), (QList<TKVCustomControl*>{c, b}));
    EXPECT_EQ(other.ChildControls(), (QList<TKVCustomControl*>{a}));
    delete b;
    EXPECT_EQ(panel.ChildControls(), (QList<TKVCustomControl*>{c}));
}

TEST_F(TLayoutPanelTest, HiddenAndCollapsedChildrenAreParkedBelowTheBottomEdge)
{
    TKVLayoutPanel page;
    page.resize(300, 1);
    auto* group = new TKVPropertyGroup(&page);
    group->SetCaption(QStringLiteral("Group"));
    group->SetPositionIndex(0);
    auto* first = new TKVLabelPropertyItem(group);
    first->SetText(QStringLiteral("First"));
    first->SetPositionIndex(0);
    auto* second = new TKVLabelPropertyItem(group);
    second->SetText(QStringLiteral("Second"));
    second->SetPositionIndex(1);
    EXPECT_EQ(group->height(), 30 + 24 + 24 + 15);
    EXPECT_EQ(second->y(), 30 + 24);

    second->setVisible(false);
    EXPECT_EQ(group->VisibleControls(), (QList<TKVCustomControl*>{first}));
    EXPECT_EQ(group->height(), 30 + 24 + 15);
    EXPECT_EQ(second->y(), group->height() + 5);

    group->SetCollapsed(true);
    EXPECT_TRUE(group->VisibleControls().isEmpty());
    EXPECT_EQ(group->HiddenControls(), (QList<TKVCustomControl*>{first, second}));
    EXPECT_EQ(group->height(), 30);
    EXPECT_EQ(first->y(), 35);
    EXPECT_EQ(page.height(), 30 + 15);
}

TEST_F(TLayoutPanelTest, ScrollBoxReservesTheScrollBarAndResetsItsPosition)
{
    TKVScrollBox box;
    box.resize(731, 200);
    auto* page = new TKVLayoutPanel;
    for (int i = 0; i < 30; ++i)
        AddPanel(*page, 40, i);
    box.setWidget(page);
    box.show();
    page->ArrangeControls();
    EXPECT_EQ(page->width(), box.viewport()->width());
    // The column keeps the same width whether or not the bar is shown.
    EXPECT_EQ(page->ColumnWidth(), 731 - TKVCustomLayoutPanel::VerticalScrollBarWidth());
    ASSERT_TRUE(box.VerticalScrollBarShown());

    // The wheel moves by half its delta.
    box.verticalScrollBar()->setValue(0);
    QWheelEvent wheel(QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &wheel);
    EXPECT_EQ(box.verticalScrollBar()->value(), 60);

    // A layout panel placed into the scroll box brings it back to the top.
    auto* other = new TKVLayoutPanel;
    other->resize(10, 5000);
    other->setParent(box.viewport());
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);
}

TEST_F(TLayoutPanelTest, FilterHidesGroupsWithoutAMatchingRow)
{
    TKVLayoutPanel page;
    page.resize(400, 1);
    auto* units = new TKVPropertyGroup(&page);
    units->SetCaption(QStringLiteral("Units"));
    units->SetPositionIndex(0);
    auto* gain = new TKVLabelPropertyItem(units);
    gain->SetText(QStringLiteral("Gain"));
    gain->SetDescription(QStringLiteral("Amplifier GAIN in dB"));
    gain->SetPositionIndex(0);
    auto* offset = new TKVLabelPropertyItem(units);
    offset->SetText(QStringLiteral("Offset"));
    offset->SetPositionIndex(1);
    auto* other = new TKVPropertyGroup(&page);
    other->SetCaption(QStringLiteral("Other"));
    other->SetPositionIndex(1);
    other->SetCollapsed(true);
    auto* colour = new TKVLabelPropertyItem(other);
    colour->SetText(QStringLiteral("Colour"));
    colour->SetPositionIndex(0);
    auto* onlyPanel = new TKVPropertyGroup(&page);
    onlyPanel->SetPositionIndex(2);
    AddPanel(*onlyPanel, 20, 0);
    auto* empty = new TKVPropertyGroup(&page);
    empty->SetPositionIndex(3);

    // Trimmed and lower-cased: "gain" is found in the description's "GAIN" too.
    page.SetFilter(QStringLiteral("  GAIN "));
    EXPECT_EQ(page.Filter(), QStringLiteral("gain"));
    EXPECT_TRUE(units->Visible());
    EXPECT_TRUE(gain->Visible());
    EXPECT_FALSE(offset->Visible());
    EXPECT_FALSE(other->Visible());
    EXPECT_FALSE(empty->Visible());
    EXPECT_EQ(page.VisibleControls(), (QList<TKVCustomControl*>{units}));
    EXPECT_EQ(page.height(), units->height() + 15);

    page.SetFilter(QString());
    EXPECT_TRUE(other->Visible());
    EXPECT_FALSE(other->Collapsed()); // a filtered group is always expanded
    EXPECT_FALSE(onlyPanel->Visible()); // no property row, so nothing matches
    EXPECT_TRUE(empty->Visible());      // an empty group stays for an empty filter
    EXPECT_TRUE(offset->Visible());
}
