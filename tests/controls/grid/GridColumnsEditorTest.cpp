// The grid's columns editor: the list rules on a plain column array (positions, the fixed first
// column, search, moving, widths, decimals, defaults, undo) and the dialog on a real grid (OK with
// no visible column stays open, Cancel restores, the check box of the first row, typed fields).
#include "controls/grid/KVGridColumnsEditor.h"

#include "../InputControlsTestSupport.h"
#include "controls/KVEdit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVPropertyItem.h"
#include "controls/search/KVSearchEdit.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace velmora::controls {
namespace {

using controltests::TOwnerDrawnTest;

// A column as the grid's SetColumn leaves it, at display position APosition.
TKVGridColumn Column(const QString& AName, TKVGridColType AType, int APosition, bool AVisible = true)
{
    TKVGridColumn column;
    column.Name = AName;
    column.ColType = AType;
    column.NumberFormat = cfCustomFormat;
    column.Visible = AVisible;
    column.DefaultVisible = AVisible;
    column.SortIndex = APosition;
    column.DefaultSortIndex = APosition;
    column.Width = 80 + APosition;
    column.DefaultWidth = 80 + APosition;
    column.DefaultFormatStr = "%.2f";
    column.CustomFormatStr = "%.2f";
    return column;
}

// Names and check marks of the listed rows, "name" or "name*" when checked.
QStringList EditorRowTexts(const TKVDrawGridEditorModel& AModel)
{
    QStringList texts;
    for (const TKVColumnsListRow& row : AModel.Rows())
        texts << row.Name + (row.Checked ? "*" : "");
    return texts;
}

class GridColumnsEditor : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        // Real order differs from display order: Value is shown before Unit.
        FColumns = {Column("Name", ctText, 0), Column("Unit", ctText, 2), Column("Value", ctNumber, 1),
                    Column("Hidden", ctText, 3, false), Column("Internal", ctText, 4)};
        FColumns[4].Unavailable = true;
        FModel.Initiate(FColumns);
    }

    TKVGridColumns FColumns;
    TKVDrawGridEditorModel FModel;
};

TEST_F(GridColumnsEditor, DecimalsOnlyForNumberColumnsWithAPlainFixedFormat)
{
    struct TCase {
        TKVGridColType Type;
        TKVGridNumberFormat Format;
        QString FormatStr;
        int Decimals;
    };
    const TCase cases[] = {
        {ctNumber, cfCustomFormat, "%.3f", 3},  {ctEditNumber, cfCustomFormat, "%.0f", 0},
        {ctNumber, cfCustomFormat, "%.20f", 16}, {ctNumber, cfCustomFormat, "%.f", -1},
        {ctNumber, cfCustomFormat, "%.3g", -1},  {ctNumber, cfCustomFormat, "%.3f V", -1},
        {ctNumber, cfCustomFormat, "%.3ff", -1}, {ctNumber, cfCustomFormat, "%3f", -1},
        {ctNumber, cfInteger, "%.3f", -1},       {ctText, cfCustomFormat, "%.3f", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FormatStr.toStdString() + " type " + std::to_string(c.Type) + " format " +
                     std::to_string(c.Format));
        TKVGridColumn column = Column("c", c.Type, 0);
        column.NumberFormat = c.Format;
        column.CustomFormatStr = c.FormatStr;
        EXPECT_EQ(GridColumnDecimals(column), c.Decimals);
    }
}

TEST_F(GridColumnsEditor, ListsAvailableColumnsInDisplayOrderFilteredBySearch)
{
    EXPECT_EQ(EditorRowTexts(FModel), QStringList({"Name*", "Value*", "Unit*", "Hidden"}));
    EXPECT_EQ(FModel.SelectedRow(), 0);

    FModel.SetSearchText("nI");
    EXPECT_EQ(EditorRowTexts(FModel), QStringList({"Unit*"}));
    EXPECT_EQ(FModel.SelectedRow(), -1);
    EXPECT_EQ(FModel.SelectedWidth(), 0);
    EXPECT_EQ(FModel.SelectedDecimals(), -1);
    FModel.SetSearchText("internal");
    EXPECT_TRUE(FModel.Rows().empty());
    FModel.SetSearchText("");
    EXPECT_EQ(FModel.Rows().size(), 4u);
}

TEST_F(GridColumnsEditor, FixedFirstColumnCanNeitherMoveNorHide)
{
    struct TState {
        bool Up, Down, Show, Hide;
    };
    auto state = [this] {
        return TState{FModel.CanMoveUp(), FModel.CanMoveDown(), FModel.CanShow(), FModel.CanHide()};
    };
    FModel.SelectRow(0);
    TState s = state();
    EXPECT_FALSE(s.Up || s.Down || s.Show || s.Hide);
    FModel.ToggleVisible();
    EXPECT_TRUE(FColumns[0].Visible);
    EXPECT_TRUE(FModel.Rows()[0].Checked);

    FModel.SelectRow(1); // Value, position 1
    s = state();
    EXPECT_FALSE(s.Up);
    EXPECT_TRUE(s.Down && s.Hide && !s.Show);
    FModel.MoveUp();
    EXPECT_EQ(FColumns[2].SortIndex, 1);

    FModel.SelectRow(3); // Hidden, the last position: counted among all five columns
    s = state();
    EXPECT_TRUE(s.Up && s.Down && s.Show && !s.Hide);

    // Without the fixed first column, the first row moves and hides like any other.
    FModel.SetFixedFirstColumn(false);
    FModel.SelectRow(0);
    s = state();
    EXPECT_TRUE(!s.Up && s.Down && s.Hide);
    FModel.ToggleVisible();
    EXPECT_FALSE(FColumns[0].Visible);
    EXPECT_EQ(EditorRowTexts(FModel)[0], "Name");
}

TEST_F(GridColumnsEditor, MovingExchangesPositionsAndFollowsTheColumn)
{
    FModel.SelectRow(1); // Value
    FModel.MoveDown();
    EXPECT_EQ(FColumns[2].SortIndex, 2);
    EXPECT_EQ(FColumns[1].SortIndex, 1);
    EXPECT_EQ(EditorRowTexts(FModel), QStringList({"Name*", "Unit*", "Value*", "Hidden"}));
    EXPECT_EQ(FModel.SelectedRow(), 2);

    // With a search text the moved column's row is found among the listed ones.
    FModel.SetSearchText("e");
    EXPECT_EQ(EditorRowTexts(FModel), QStringList({"Name*", "Value*", "Hidden"}));
    FModel.SelectRow(1);
    FModel.MoveUp(); // exchanges with Unit, which is not listed
    EXPECT_EQ(FColumns[2].SortIndex, 1);
    EXPECT_EQ(FColumns[1].SortIndex, 2);
    EXPECT_EQ(FModel.SelectedRow(), 1);
    EXPECT_EQ(FModel.SelectedPosition(), 1);
}

TEST_F(GridColumnsEditor, WidthAndDecimalsFieldsChangeTheSelectedColumn)
{
    FModel.SelectRow(1); // Value, "%.2f"
    EXPECT_EQ(FModel.SelectedDecimals(), 2);
    struct TCase {
        const char* Width;
        int Expected;
    };
    const TCase widths[] = {{"250", 250}, {"abc", 250}, {"", 250}, {"10001", 250}, {"0", 0}, {"10000", 10000}};
    for (const TCase& c : widths) {
        SCOPED_TRACE(c.Width);
        FModel.SetWidthText(c.Width);
        EXPECT_EQ(FColumns[2].Width, c.Expected);
    }
    const std::pair<const char*, const char*> digits[] = {{"3", "%.3f"}, {"20", "%.16f"}, {"x", "%.16f"}, {"-4", "%.0f"}};
    for (const auto& [text, format] : digits) {
        SCOPED_TRACE(text);
        FModel.SetDigitsText(text);
        EXPECT_EQ(FColumns[2].CustomFormatStr, format);
    }
    // Nothing selected: nothing changes.
    FModel.SelectRow(-1);
    FModel.SetWidthText("5");
    EXPECT_EQ(FColumns[2].Width, 10000);
}

TEST_F(GridColumnsEditor, DefaultsRestoreOrderVisibilityFormatsAndScaledWidths)
{
    core::SetScreenPixelsPerInch(144);
    FModel.SelectRow(1);
    FModel.MoveDown();
    FModel.ToggleVisible();
    FModel.SetDigitsText("5");
    FModel.SelectRow(3);
    FModel.ToggleVisible(); // Hidden shown

    FModel.Defaults();
    EXPECT_EQ(EditorRowTexts(FModel), QStringList({"Name*", "Value*", "Unit*", "Hidden"}));
    EXPECT_EQ(FModel.SelectedRow(), -1);
    EXPECT_EQ(FColumns[2].CustomFormatStr, "%.2f");
    EXPECT_EQ(FColumns[2].Width, 122); // 81 x 1.5 = 121.5, to even
    EXPECT_EQ(FColumns[0].Width, 120);
    EXPECT_FALSE(FColumns[3].Visible);
}

TEST_F(GridColumnsEditor, RestoreGivesBackEveryRecordInTheSameArray)
{
    const TKVGridColumns before = FColumns;
    const TKVGridColumn* storage = FColumns.data();
    FModel.SetFixedFirstColumn(false);
    for (int row = 0; row < 4; ++row) {
        FModel.SelectRow(row);
        FModel.ToggleVisible();
        FModel.SetWidthText("7");
    }
    FModel.SelectRow(0);
    FModel.MoveDown();
    FModel.RestoreColumns();
    ASSERT_EQ(FColumns.size(), before.size());
    EXPECT_EQ(FColumns.data(), storage);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FColumns[i].Visible, before[i].Visible);
        EXPECT_EQ(FColumns[i].Width, before[i].Width);
        EXPECT_EQ(FColumns[i].SortIndex, before[i].SortIndex);
        EXPECT_EQ(FColumns[i].CustomFormatStr, before[i].CustomFormatStr);
    }
}

// --- the dialog over a real grid

class GridColumnsEditorDialog : public controltests::TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        FGrid = std::make_unique<TKVDrawGrid>();
        FGrid->SetGridSize(1, 3);
        FGrid->SetColumn(0, "Name", ctText, true, 100);
        FGrid->SetColumn(1, "Value", ctNumber, true, 60);
        FGrid->SetColumn(2, "Comment", ctText, false, 120);
        FGrid->Columns()[1].CustomFormatStr = "%.3f";
        FGrid->ApplyColumns();
        FDialog = std::make_unique<TKVDrawGridEditor>();
        FDialog->ShowMessage = [this](const QString& AText) { FMessages << AText; };
        FDialog->Initiate(*FGrid);
        FDialog->SetFixedFirstColumn(FGrid->FixedColumn());
        FDialog->show();
        QApplication::setActiveWindow(FDialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
    }

    void TearDown() override
    {
        FDialog.reset();
        FGrid.reset();
        TInputControlTest::TearDown();
    }

    void ClickCheckBox(int ARow)
    {
        QListWidget* list = FDialog->ListBoxColumns();
        const QRect rect = list->visualItemRect(list->item(ARow));
        // The style's check indicator sits at the left of the row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 8, rect.center().y()));
    }

    std::unique_ptr<TKVDrawGrid> FGrid;
    std::unique_ptr<TKVDrawGridEditor> FDialog;
    QStringList FMessages;
};

TEST_F(GridColumnsEditorDialog, OkWithoutVisibleColumnStaysOpenAndCancelRestores)
{
    FDialog->SetFixedFirstColumn(false);
    for (int row = 0; row < 2; ++row) {
        FDialog->ListBoxColumns()->setCurrentRow(row);
        FDialog->ButtonHide()->click();
    }
    FDialog->ListBoxColumns()->setCurrentRow(1);
    FDialog->ButtonMoveDown()->click();
    FDialog->ColorGradientProp()->Buttons().Items(0)->SetChecked(false);
    EXPECT_EQ(FDialog->Model().VisibleCount(), 0);

    FDialog->ButtonOK()->click();
    EXPECT_EQ(FMessages, QStringList({"At least one column must be visible"}));
    EXPECT_TRUE(FDialog->isVisible());

    FDialog->ButtonCancel()->click();
    EXPECT_FALSE(FDialog->isVisible());
    EXPECT_EQ(FDialog->result(), QDialog::Rejected);
    const TKVGridColumns& columns = FGrid->Columns();
    EXPECT_TRUE(columns[0].Visible && columns[1].Visible && !columns[2].Visible);
    EXPECT_EQ(columns[1].SortIndex, 1);
    EXPECT_EQ(columns[2].SortIndex, 2);
    EXPECT_TRUE(FGrid->MakeColorGradient());
}

TEST_F(GridColumnsEditorDialog, OkKeepsTheChangesAndTakesTheColourGradientSetting)
{
    EXPECT_TRUE(FDialog->ColorGradientChecked()); // from the grid
    FDialog->ListBoxColumns()->setCurrentRow(2);
    EXPECT_TRUE(FDialog->ButtonShow()->isEnabled());
    EXPECT_FALSE(FDialog->ButtonHide()->isEnabled());
    FDialog->ButtonShow()->click();
    FDialog->ColorGradientProp()->Buttons().Items(0)->SetChecked(false);
    FDialog->ButtonOK()->click();
    EXPECT_EQ(FDialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_TRUE(FGrid->Columns()[2].Visible);
    EXPECT_FALSE(FGrid->MakeColorGradient());
}

TEST_F(GridColumnsEditorDialog, FieldsFollowTheSelectedRowAndWriteTheColumn)
{
    // First row selected on Initiate: the fixed first column's buttons are off; a text column has
    // no decimals.
    EXPECT_EQ(FDialog->ListBoxColumns()->currentRow(), 0);
    EXPECT_FALSE(FDialog->ButtonMoveUp()->isEnabled() || FDialog->ButtonMoveDown()->isEnabled() ||
                 FDialog->ButtonShow()->isEnabled() || FDialog->ButtonHide()->isEnabled());
    EXPECT_EQ(FDialog->EditColumnWidth()->text(), "100");
    EXPECT_FALSE(FDialog->EditNumOfDigits()->isEnabled());
    EXPECT_EQ(FDialog->EditNumOfDigits()->text(), "0");

    FDialog->ListBoxColumns()->setCurrentRow(1);
    EXPECT_TRUE(FDialog->EditNumOfDigits()->isEnabled());
    EXPECT_EQ(FDialog->EditNumOfDigits()->text(), "3");
    EXPECT_EQ(FDialog->EditColumnWidth()->text(), "60");

    FDialog->EditNumOfDigits()->selectAll();
    QTest::keyClicks(FDialog->EditNumOfDigits(), "20");
    EXPECT_EQ(FGrid->Columns()[1].CustomFormatStr, "%.16f");
    FDialog->EditColumnWidth()->selectAll();
    QTest::keyClicks(FDialog->EditColumnWidth(), "7x5");
    EXPECT_EQ(FGrid->Columns()[1].Width, 75);
}

TEST_F(GridColumnsEditorDialog, CheckBoxOfTheFixedFirstColumnStaysCheckedAndOthersToggle)
{
    ClickCheckBox(0);
    EXPECT_EQ(FDialog->ListBoxColumns()->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(FGrid->Columns()[0].Visible);

    ClickCheckBox(2);
    EXPECT_EQ(FDialog->ListBoxColumns()->currentRow(), 2);
    EXPECT_EQ(FDialog->ListBoxColumns()->item(2)->checkState(), Qt::Checked);
    EXPECT_TRUE(FGrid->Columns()[2].Visible);
    EXPECT_TRUE(FDialog->ButtonHide()->isEnabled());
}

TEST_F(GridColumnsEditorDialog, SearchBoxIsFocusedAndFiltersTheList)
{
    EXPECT_TRUE(FDialog->SearchEdit()->Edit()->hasFocus());
    QTest::keyClicks(FDialog->SearchEdit()->Edit(), "ALU");
    ASSERT_EQ(FDialog->ListBoxColumns()->count(), 1);
    EXPECT_EQ(FDialog->ListBoxColumns()->item(0)->text(), "Value");
    EXPECT_EQ(FDialog->ListBoxColumns()->currentRow(), -1);
    EXPECT_FALSE(FDialog->ButtonMoveDown()->isEnabled());
}

} // namespace
} // namespace velmora::controls
