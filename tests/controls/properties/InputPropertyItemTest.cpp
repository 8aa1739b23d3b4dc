// Input rows: where the control goes, the enabled hand-over, the row clicks that reach the control,
// the combo row's paint-time rules, and the combo box of the set.
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"

#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/search/SearchComboUnit.h"
#include "controls/OwnerDrawnTestSupport.h"

#include <QAbstractItemView>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

class TInputRowTest : public TOwnerDrawnTest {};

// A shown page with one group holding ARow (created by the caller with the group as parent).
struct TPage {
    TKVLayoutPanel Panel;
    TKVPropertyGroup* Group;
    explicit TPage(int AWidth)
    {
        Panel.resize(AWidth, 1);
        Panel.show();
        Group = new TKVPropertyGroup(&Panel);
        Group->SetPositionIndex(0);
    }
};

} // namespace

TEST_F(TInputRowTest, EditSitsInTheRightHalfAndMovesUnderTheTextWhenNarrow)
{
    TPage page(714);
    auto* row = new TKVEditPropertyItem(page.Group);
    row->SetText(QStringLiteral("Host name"));
    row->SetPositionIndex(0);
    EXPECT_EQ(row->Edit()->objectName(), QStringLiteral("Edit"));
    EXPECT_EQ(row->GetInputHeight(), 21);
    EXPECT_EQ(row->height(), 21 + 5);
    EXPECT_EQ(row->Edit()->geometry(), QRect(351, 2, 351, 21));

    // A button and a right text shorten the edit from the right.
    row->Buttons().Add();
    row->SetRightText(QStringLiteral("ms")); // 12 px + 8
    EXPECT_EQ(row->Edit()->x(), 351);
    EXPECT_EQ(row->Edit()->width(), 351 - (26 + 12) - 20);

    // 280 px: 280 - 134 < 150, so the edit goes under the text at the row margin.
    page.Panel.resize(280, page.Panel.height());
    EXPECT_EQ(row->width(), 280);
    EXPECT_EQ(row->height(), 19 + 21 + 5);
    EXPECT_EQ(row->Edit()->x(), 12);
    EXPECT_EQ(row->Edit()->y(), row->height() - 21 - 5);
}

TEST_F(TInputRowTest, RowKindsCreateTheirNamedControls)
{
    TKVComboBoxPropertyItem combo;
    TKVSearchComboPropertyItem search;
    TKVStdButtonPropertyItem button;
    TKVProgressBarPropertyItem progress;
    EXPECT_EQ(combo.ComboBox()->objectName(), QStringLiteral("Combo"));
    EXPECT_EQ(search.SearchCombo()->objectName(), QStringLiteral("SearchCombo"));
    EXPECT_EQ(search.SearchCombo()->parentWidget(), &search);
    EXPECT_EQ(button.Button()->objectName(), QStringLiteral("Button"));
    EXPECT_EQ(button.GetInputWidth(700), 120);
    EXPECT_EQ(progress.ProgressBar()->objectName(), QStringLiteral("ProgressBar"));
    EXPECT_EQ(combo.GetInputHeight(), 21);
    EXPECT_EQ(combo.GetInputWidth(714), 351);
}

TEST_F(TInputRowTest, EnabledIsHandedToTheControlOnlyWhenItDiffers)
{
    TKVEditPropertyItem row;
    row.SetEnabled(false);
    EXPECT_FALSE(row.Enabled());
    EXPECT_FALSE(row.Edit()->isEnabled());
    row.SetEnabled(true);
    EXPECT_TRUE(row.Enabled());

    // The control was disabled directly: the row itself stays enabled.
    row.Edit()->setEnabled(false);
    row.SetEnabled(false);
    EXPECT_TRUE(row.Enabled());
}

TEST_F(TInputRowTest, PressOnTheRowTextFocusesTheControl)
{
    TPage page(500);
    auto* edit = new TKVEditPropertyItem(page.Group);
    edit->SetText(QStringLiteral("Edit"));
    edit->SetPositionIndex(0);
    auto* search = new TKVSearchComboPropertyItem(page.Group);
    search->SetText(QStringLiteral("Search"));
    search->SetPositionIndex(1);
    page.Panel.activateWindow();

    Press(*edit, QPoint(20, 10));
    EXPECT_EQ(page.Panel.focusWidget(), edit->Edit());
    Click(*search, QPoint(20, 10));
    EXPECT_EQ(page.Panel.focusWidget(), search->SearchCombo());

    // A disabled control is not focused.
    edit->SetEnabled(false);
    Press(*edit, QPoint(20, 10));
    EXPECT_EQ(page.Panel.focusWidget(), search->SearchCombo());
}

TEST_F(TInputRowTest, ComboRowPaintRules)
{
    TKVComboBoxPropertyItem row;
    row.resize(400, 26);
    TKVComboBox* combo = row.ComboBox();
    combo->SetStyle(TKVComboBox::csDropDownList);
    combo->addItem(QStringLiteral("Only"));
    combo->SetItemIndex(-1);

    // A drop-down list without selection marks the row invalid at the next paint.
    Render(row);
    EXPECT_TRUE(row.Invalid());
    combo->SetItemIndex(0);
    Render(row);
    EXPECT_FALSE(row.Invalid());
    // One selected item and no alternative: the combo is shown disabled ...
    EXPECT_FALSE(combo->isEnabled());
    // ... until a second item is added.
    combo->addItem(QStringLiteral("Second"));
    Render(row);
    EXPECT_TRUE(combo->isEnabled());

    // Without AutoInvalid the mark is left alone; a drop-down edit is never marked.
    row.SetAutoInvalid(false);
    row.SetInvalid(true);
    Render(row);
    EXPECT_TRUE(row.Invalid());
    row.SetAutoInvalid(true);
    combo->SetStyle(TKVComboBox::csDropDown);
    combo->SetItemIndex(-1);
    Render(row);
    EXPECT_FALSE(row.Invalid());

    // A disabled row never touches the combo's state while painting.
    combo->SetStyle(TKVComboBox::csDropDownList);
    combo->removeItem(1);
    combo->SetItemIndex(0);
    row.setEnabled(false);
    combo->setEnabled(true);
    row.UpdatePaintState();
    EXPECT_FALSE(combo->testAttribute(Qt::WA_ForceDisabled));
}

TEST_F(TInputRowTest, ComboBoxContainsAndDroppedWidth)
{
    TKVComboBox combo;
    EXPECT_EQ(combo.height(), 21);
    EXPECT_EQ(combo.DropDownCount(), 15);
    EXPECT_FALSE(combo.Contains(QString()));
    combo.addItem(QStringLiteral("Volt"));
    EXPECT_TRUE(combo.Contains(QStringLiteral("Volt")));
    EXPECT_FALSE(combo.Contains(QStringLiteral("volt")));

    combo.addItem(QStringLiteral("Millivolt")); // 9 characters in the combo's font
    const int widest = TextMetrics().TextWidth(QStringLiteral("Millivolt"), combo.font());
    EXPECT_EQ(combo.DroppedWidth(), widest + 8);
    for (int i = 0; i < 14; ++i)
        combo.addItem(QStringLiteral("V%1").arg(i));
    ASSERT_GT(combo.count(), 15);
    EXPECT_EQ(combo.DroppedWidth(), widest + 8 + TKVCustomLayoutPanel::VerticalScrollBarWidth());
}
