// The grid's cell editors: the in-place editor's commit, cancel and character filters, input to a
// multi-cell selection with automatic numbering, the merged combo lists of several cells and the
// shared search combo.
#include "GridInteractionOwner.h"

#include "controls/grid/KVDrawGridTextLogic.h"
#include "controls/grid/KVInplaceEdit.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

// Sends the text key by key through DoKeyPress without modifiers, so that each character passes
// the editor's filter. Setting the text directly would not test that.
void Type(TKVInplaceEdit& AEditor, const QString& AText)
{
    for (const QChar ch : AText)
        AEditor.DoKeyPress(ch, TShiftState{});
}

// The columns cover a text column that cannot be edited (0), an editable text (1) and an editable
// number (2), with NaN in row 3. FOwner.Rows counts from 0 while grid rows count from 1 after the
// caption row, so Rows[0] is grid row 1.
class GridEdit : public ::testing::Test {
protected:
    GridEdit()
        : FOwner({{"Name", ctText}, {"Label", ctEditText}, {"Value", ctEditNumber}})
    {
        FOwner.SetRows({{"a", "x1", 1.5}, {"b", "x2", 2.0}, {"c", "x3", NaN}, {"d", "x4", 4.0}, {"e", "x5", 5.0},
                        {"f", "x6", 6.0}});
    }
    TKVDrawGrid& Grid() { return *FOwner.Grid; }
    TInteractionOwner FOwner;
};

TEST_F(GridEdit, CharacterFilters)
{
    struct TCase {
        TEditCharFilter Filter;
        char16_t Key;
        bool Ctrl;
        char16_t Expected; // 0 = dropped
    };
    // With Ctrl held, a key passes even if the filter would drop it. Both "." and "," become the
    // given decimal separator under the number and unit filters, while efNone changes nothing. The
    // unit letters are case-sensitive: V passes and v does not.
    const TCase cases[] = {
        {efNumber, u'7', false, u'7'},     {efNumber, u'.', false, u','},   {efNumber, u',', false, u','},
        {efNumber, u'-', false, u'-'},     {efNumber, u'e', false, u'e'},   {efNumber, u'E', false, u'E'},
        {efNumber, u'\t', false, u'\t'},   {efNumber, u'\b', false, u'\b'}, {efNumber, u'x', false, 0},
        {efNumber, u' ', false, 0},        {efNumber, u'm', false, 0},      {efNumber, u'x', true, u'x'},
        {efUnit, u'm', false, u'm'},       {efUnit, u'V', false, u'V'},     {efUnit, u'A', false, u'A'},
        {efUnit, u' ', false, u' '},       {efUnit, u'.', false, u','},     {efUnit, u'v', false, 0},
        {efUnit, u'k', false, 0},          {efNone, u'k', false, u'k'},     {efNone, u'.', false, u'.'},
        {efNumber, u'\u0663', false, 0}, // an Arabic-Indic digit is no digit of the number parser
    };
    for (const TCase& c : cases) {
        const QChar got = FilterEditChar(c.Filter, QChar(c.Key), c.Ctrl, QLatin1Char(','));
        EXPECT_EQ(got.unicode(), c.Expected) << "filter " << int(c.Filter) << " key " << int(c.Key);
    }
    // "5.3 mV" typed with a full stop where the decimal separator is a comma.
    QString typed;
    for (QChar key : QStringLiteral("5.3 mV")) {
        const QChar ch = FilterEditChar(efUnit, key, false, QLatin1Char(','));
        // A dropped key comes back as a null character, which must not be appended to the text.
        if (!ch.isNull())
            typed += ch;
    }
    EXPECT_EQ(typed, QStringLiteral("5,3 mV"));
}

TEST_F(GridEdit, NumberEditTexts)
{
    // The unit is added only when it is asked for and not empty, so 12 with an empty unit has no
    // trailing space. Fifteen significant digits keep 0.1 from showing its binary rounding error.
    EXPECT_EQ(NumberEditText(0.1, false, QStringLiteral("V")), QStringLiteral("0.1"));
    EXPECT_EQ(NumberEditText(1.0 / 3.0, true, QStringLiteral("mV")), QStringLiteral("0.333333333333333 mV"));
    EXPECT_EQ(NumberEditText(12, true, QString()), QStringLiteral("12"));
}

TEST_F(GridEdit, FiveSelectedAutoEnumCellsGetNumberedTextsInRealRowOrder)
{
    FOwner.AutoEnum = true;
    // Display order reversed, so that real order and display order differ.
    Grid().SetSortColumn(0);
    // The second call on the same column reverses the sort direction.
    Grid().SetSortColumn(0);
    ASSERT_EQ(FOwner.DisplayedRows(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    // The cursor is on display row 2, which is real row 5, so the editor opens with x5.
    FOwner.SelectCells(1, 2, {1, 2, 3, 4, 5}); // real rows 6..2
    Grid().StartInplaceEdit(true);
    TKVInplaceEdit* editor = Grid().InplaceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->text(), QStringLiteral("x5"));
    EXPECT_TRUE(editor->hasSelectedText());
    // The editor was opened with its text selected, so the first typed character replaces x5.
    Type(*editor, QStringLiteral("Ch"));
    EXPECT_EQ(editor->text(), QStringLiteral("Ch"));
    int key = Qt::Key_Return;
    editor->DoKeyDown(key, TShiftState{});
    EXPECT_FALSE(editor->IsOpen());
    std::vector<TGridEvent> expected = {TGridEvent("start", 1, 5)};
    // Numbers follow the real rows: row 2 gets "Ch 1" and row 6 gets "Ch 5", although row 6 is
    // displayed first. The start and stop events around them name the cursor cell, real row 5.
    for (int row = 2; row <= 6; ++row)
        expected.push_back(TGridEvent("input", 1, row, QStringLiteral("Ch %1").arg(row - 1)));
    expected.push_back(TGridEvent("stop", 1, 5));
    EXPECT_EQ(FOwner.Events, expected);
}

TEST_F(GridEdit, WithoutAutoEnumEverySelectedCellGetsTheSameText)
{
    FOwner.SelectCells(1, 1, {1, 3});
    Grid().StartInplaceEdit(false);
    TKVInplaceEdit& editor = *Grid().InplaceEditor();
    EXPECT_FALSE(editor.hasSelectedText()); // opened by Enter: nothing selected
    // Without a selection the character is added to the cursor cell's text, giving x1!.
    Type(editor, QStringLiteral("!"));
    // Closing commits here because a key was typed. Row 3 receives the cursor cell's whole text,
    // not its own x3 with the character added.
    Grid().HideInplaceEditor();
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent{"input", 1, 1, QStringLiteral("x1!")}));
    EXPECT_EQ(FOwner.Inputs[1], (TGridEvent{"input", 1, 3, QStringLiteral("x1!")}));
}

TEST_F(GridEdit, EscDropsTheTextAndLeavingWithoutAKeyCommitsNothing)
{
    FOwner.SelectCells(1, 1, {1});
    Grid().StartInplaceEdit(true);
    TKVInplaceEdit& editor = *Grid().InplaceEditor();
    Type(editor, QStringLiteral("new"));
    int key = Qt::Key_Escape;
    editor.DoKeyDown(key, TShiftState{});
    // DoKeyDown takes the key by reference and sets it to 0 once it has dealt with it.
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(editor.IsOpen());
    EXPECT_FALSE(Grid().EditorMode());
    EXPECT_TRUE(FOwner.Events.empty());

    Grid().StartInplaceEdit(true);
    Grid().HideInplaceEditor(); // no key: DoApplyChanges is still off
    EXPECT_TRUE(FOwner.Events.empty());
}

TEST_F(GridEdit, UpCommitsAndHandsTheKeyToTheGrid)
{
    FOwner.SelectCells(1, 2, {2});
    Grid().StartInplaceEdit(true);
    TKVInplaceEdit& editor = *Grid().InplaceEditor();
    Type(editor, QStringLiteral("z"));
    int key = Qt::Key_Up;
    editor.DoKeyDown(key, TShiftState{});
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(editor.IsOpen());
    ASSERT_EQ(FOwner.Inputs.size(), 1u);
    // The text goes to row 2, where the editor was open, and the cursor moves to row 1 afterwards.
    // Moving first would send the text to the wrong cell.
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent{"input", 1, 2, QStringLiteral("z")}));
    EXPECT_EQ(Grid().CursorRow(), 1);
}

TEST_F(GridEdit, NumberCellsOpenWithFifteenDigitsAndFilterTheirKeys)
{
    FOwner.Rows[0][2] = 1.0 / 3.0;
    FOwner.SelectCells(2, 1, {1});
    Grid().StartInplaceEdit(true);
    TKVInplaceEdit& editor = *Grid().InplaceEditor();
    EXPECT_EQ(editor.text(), QStringLiteral("0.333333333333333"));
    editor.clear();
    // The letters and the space are dropped and the comma becomes a full stop, which leaves 1.5.
    Type(editor, QStringLiteral("1a,5 V"));
    EXPECT_EQ(editor.text(), QStringLiteral("1.5")); // the locale of the tests has "." as separator
    Grid().HideInplaceEditor();

    // NaN opens with the cell's edit text, the NaN text.
    Grid().Columns()[2].NanFieldText = QStringLiteral("n/a");
    FOwner.SelectCells(2, 3, {3});
    Grid().StartInplaceEdit(true);
    EXPECT_EQ(Grid().InplaceEditor()->text(), QStringLiteral("n/a"));
    Grid().HideInplaceEditor();

    // With the unit shown on edit, the unit filter lets the unit through.
    Grid().Columns()[2].ShowUnitOnEdit = true;
    FOwner.ShowUnit[2] = QStringLiteral("mV");
    FOwner.SelectCells(2, 2, {2});
    Grid().StartInplaceEdit(true);
    EXPECT_EQ(Grid().InplaceEditor()->text(), QStringLiteral("2 mV"));
    Grid().InplaceEditor()->clear();
    // The unit filter keeps the space, m and V, which the plain number filter would drop, but
    // still rejects k.
    Type(*Grid().InplaceEditor(), QStringLiteral("5.3 mVk"));
    EXPECT_EQ(Grid().InplaceEditor()->text(), QStringLiteral("5.3 mV"));
}

TEST_F(GridEdit, DisabledAndReadOnlyCellsOpenNoEditor)
{
    // Two separate reasons are covered: cell (1, 1) is disabled by the owner, and column 0 is of a
    // type that takes no input.
    FOwner.Disabled.insert({1, 1});
    FOwner.SelectCells(1, 1, {1});
    Grid().StartInplaceEdit(true);
    // The editor may not have been created yet, so the pointer is tested before IsOpen is called.
    EXPECT_FALSE(Grid().InplaceEditor() && Grid().InplaceEditor()->IsOpen());
    FOwner.SelectCells(0, 2, {2});
    Grid().StartInplaceEdit(true);
    EXPECT_FALSE(Grid().InplaceEditor() && Grid().InplaceEditor()->IsOpen());
    EXPECT_FALSE(Grid().EditorMode());
}

TEST_F(GridEdit, ThrowingInputHandlerStillGetsTheStopSignal)
{
    FOwner.InputThrows = true;
    FOwner.SelectCells(1, 1, {1, 2, 3});
    // Fills the pending input directly, so that sending to the selection runs without an open
    // editor.
    Grid().CellInput().Reset();
    Grid().CellInput().SetText(QStringLiteral("v"));
    EXPECT_THROW(Grid().SendInputToSelection(), core::Exception);
    EXPECT_EQ(FOwner.Count("start"), 1);
    // The stop event has to follow a start even when the input handler throws, so that an owner
    // that begins something on start can end it.
    EXPECT_EQ(FOwner.Count("stop"), 1);
    EXPECT_EQ(FOwner.Events.back().Kind, QStringLiteral("stop"));
}

TEST_F(GridEdit, InputToTheSelectionSkipsCellsThatTakeNoInput)
{
    FOwner.Disabled.insert({1, 2});
    FOwner.SelectCells(1, 1, {1, 2, 3});
    Grid().CellInput().Reset();
    Grid().CellInput().SetText(QStringLiteral("v"));
    Grid().SendInputToSelection();
    // The disabled row 2 is passed over without ending the run, and row 3 still receives the text.
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[0].Row, 1);
    EXPECT_EQ(FOwner.Inputs[1].Row, 3);
}

TEST_F(GridEdit, ComboListsOfSeveralCellsAreUnitedOrIntersected)
{
    struct TCase {
        TMultiSelectType Type;
        std::vector<QString> Expected;
    };
    // The union keeps the order of first appearance and drops repeats: A, B from row 2, then C,
    // then D. The intersection keeps B, the one name found in rows 2, 3 and 4.
    const TCase cases[] = {
        {mstUnion, {"A", "B", "C", "D"}},
        {mstIntersection, {"B"}},
    };
    for (const TCase& c : cases) {
        // Row 1 has no items: the first non-empty list (row 2) decides the type; row 5's empty list is
        // ignored by the intersection.
        FOwner.SetComboLists({{1, {mstUnion, {}}},
                              {2, {c.Type, {"A", "B"}}},
                              {3, {mstUnion, {"B", "C", "C"}}},
                              {4, {mstUnion, {"D", "B"}}},
                              {5, {mstUnion, {}}}});
        FOwner.SelectCells(1, 1, {1, 2, 3, 4, 5});
        Grid().FetchComboItems();
        EXPECT_EQ(TInteractionOwner::Names(Grid().CellComboItems()), c.Expected) << int(c.Type);
    }
    // A single cell lists its own items only.
    FOwner.SelectCells(1, 3, {3});
    Grid().FetchComboItems();
    // A single cell's list is taken as it is, so the repeated C stays.
    EXPECT_EQ(TInteractionOwner::Names(Grid().CellComboItems()), (std::vector<QString>{"B", "C", "C"}));
}

class GridEditSearchCombo : public ::testing::Test {
protected:
    GridEditSearchCombo() : FOwner({{"Name", ctText}, {"Choice", ctSearchCombo}, {"Free", ctSearchEdit}})
    {
        FOwner.Grid->setParent(&FForm);
        FOwner.SetRows({{"a", "two", "zzz"}, {"b", "one", "one"}});
        FOwner.SetComboLists({{1, {mstUnion, {"one", "two"}}}, {2, {mstUnion, {"one", "two"}}}});
        FForm.resize(600, 300);
        FOwner.Grid->setGeometry(0, 0, 600, 300);
    }
    // The grid is held by FOwner.Grid and is also a child widget of the form. Deleting it while
    // the form exists removes it from the form's children, so it is not deleted twice.
    ~GridEditSearchCombo() override { FOwner.Grid.reset(); }
    // Declared before FOwner so that the form is destroyed after it.
    QWidget FForm;
    TInteractionOwner FOwner;
};

TEST_F(GridEditSearchCombo, GridsOnOneParentShareOneCombo)
{
    // A local grid is destroyed at the end of the test body, before the form, and so leaves the
    // form's child list in time.
    TTestGrid second;
    second.setParent(&FForm);
    ASSERT_NE(FOwner.Grid->SearchCombo(), nullptr);
    // The combo belongs to the common parent and not to one grid, so the second grid finds the
    // existing one instead of adding another.
    EXPECT_EQ(second.SearchCombo(), FOwner.Grid->SearchCombo());
    EXPECT_EQ(FOwner.Grid->SearchCombo()->objectName(), QStringLiteral("KVDrawGrid_SearchCombo"));
    EXPECT_EQ(FForm.findChildren<TSearchComboBox*>().size(), 1);
}

TEST_F(GridEditSearchCombo, ComboShowsTheCellTextOnlyForFreeTextColumns)
{
    TSearchComboBox& combo = *FOwner.Grid->SearchCombo();
    FOwner.SelectCells(1, 1, {1});
    FOwner.Grid->UpdateSearchCombo(true);
    EXPECT_FALSE(combo.isHidden());
    EXPECT_EQ(combo.ItemCount(), 2);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(combo.text(), QStringLiteral("two"));

    // The new text is not among the items of the Choice column, so no item is selected and the
    // combo does not show it.
    FOwner.Rows[0][1] = QStringLiteral("three");
    FOwner.Grid->UpdateSearchCombo(true);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_NE(combo.text(), QStringLiteral("three"));

    FOwner.SelectCells(2, 1, {1});
    FOwner.Grid->UpdateSearchCombo(true);
    EXPECT_TRUE(combo.AllowManualInput());
    // The Free column allows manual input, so its text is shown although zzz is not in the list.
    EXPECT_EQ(combo.text(), QStringLiteral("zzz"));

    FOwner.Grid->UpdateSearchCombo(false);
    EXPECT_TRUE(combo.isHidden());
}

TEST_F(GridEditSearchCombo, ChoosingAnItemCommitsItAndFreeTextCommitsOnLeaving)
{
    TSearchComboBox& combo = *FOwner.Grid->SearchCombo();
    FOwner.SelectCells(1, 1, {1});
    FOwner.Grid->UpdateSearchCombo(true);
    combo.SetItemIndex(0); // the item-selected event
    ASSERT_EQ(FOwner.Inputs.size(), 1u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent{"input", 1, 1, QStringLiteral("one")}));
    EXPECT_EQ(FOwner.Rows[0][1].toString(), QStringLiteral("one"));
    EXPECT_EQ(FOwner.Count("start"), 1);
    EXPECT_EQ(FOwner.Count("stop"), 1);

    FOwner.SelectCells(2, 1, {1});
    FOwner.Grid->UpdateSearchCombo(true);
    combo.setText(QStringLiteral("typed"));
    ASSERT_TRUE(combo.OnKillFocus);
    // The handler is called directly, which stands for leaving the combo without needing real
    // keyboard focus.
    combo.OnKillFocus(&combo);
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[1], (TGridEvent{"input", 2, 1, QStringLiteral("typed")}));
    // Shown again for the cursor cell with the stored text: leaving again sends nothing.
    EXPECT_EQ(combo.text(), QStringLiteral("typed"));
    combo.OnKillFocus(&combo);
    EXPECT_EQ(FOwner.Inputs.size(), 2u);
}

TEST_F(GridEditSearchCombo, ComboOutlivesItsGridWithoutCallingIt)
{
    TSearchComboBox* combo = FOwner.Grid->SearchCombo();
    FOwner.SelectCells(2, 1, {1});
    FOwner.Grid->UpdateSearchCombo(true);
    // The combo is a child of the form and outlives the grid. The grid must therefore clear its
    // handlers on destruction, or a later focus change or item choice would call into a deleted
    // object.
    FOwner.Grid.reset();
    EXPECT_FALSE(combo->OnKillFocus);
    EXPECT_FALSE(combo->OnDropDownItemSelected);
    combo->hide();
}

} // namespace
} // namespace velmora::controls::controltests
