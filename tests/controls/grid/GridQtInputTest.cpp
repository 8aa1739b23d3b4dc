// The data grid driven through real Qt mouse and key events on a shown, active window: clicks
// with Shift and Ctrl select, a click on the cursor cell and a typed character open the in-place
// editor (the first character lands in it), the editor's keys commit, cancel and move, a double
// click and the right button act on the cell, and Backspace, Esc, Shift+arrows, Ctrl+C and
// Ctrl+V do what they do from the keyboard.
#include "GridInteractionOwner.h"

#include "controls/grid/KVInplaceEdit.h"
#include "core/runtime/Utils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {
namespace {

class GridQtInput : public ::testing::Test {
protected:
    GridQtInput() : FOwner({{"Name", ctText}, {"Label", ctEditText}, {"Push", ctButton}})
    {
        FOwner.SetRows({{"a", "x1", false}, {"b", "x2", false}, {"c", "x3", false}, {"d", "x4", false}});
        FOwner.RecordActions();
        Grid().resize(300, 180);
        Grid().show();
        QApplication::setActiveWindow(&Grid());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Grid()));
    }
    TTestGrid& Grid() { return *FOwner.Grid; }
    QWidget* Viewport() { return Grid().viewport(); }
    QPoint At(int ACol, int ARow) { return Grid().CellRect(ACol, ARow).ToQRect().center(); }
    void Click(int ACol, int ARow, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
               Qt::MouseButton AButton = Qt::LeftButton)
    {
        QTest::mouseClick(Viewport(), AButton, AModifiers, At(ACol, ARow));
    }
    std::vector<int> SelectedRows(int ACol)
    {
        std::vector<int> rows;
        for (int row = 1; row < Grid().StaticRowCount(); ++row)
            if (Grid().IsCellSelected(ACol, row))
                rows.push_back(row);
        return rows;
    }
    // The action types the owner was asked for, in order.
    std::vector<TActionType> ActionTypes() const { return FActionTypes; }
    void RecordActionTypes()
    {
        FOwner.RecordActions([this](int, int, TKVCellAction& AAction) { FActionTypes.push_back(AAction.ActionType()); });
    }

    TInteractionOwner FOwner;
    std::vector<TActionType> FActionTypes;
};

TEST_F(GridQtInput, ClicksWithShiftAndCtrlSelectWithinTheColumn)
{
    Click(1, 1);
    EXPECT_EQ(Grid().CursorCol(), 1);
    EXPECT_EQ(Grid().CursorRow(), 1);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1}));
    Click(1, 3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    Click(1, 2, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 3}));
    Click(1, 4, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Grid().CursorRow(), 1);

    // A drag from row 1 to row 3 selects the range; a plain click then selects one cell.
    Click(0, 2);
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, At(1, 1));
    QTest::mouseMove(Viewport(), At(1, 3));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, At(1, 3));
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    Click(1, 4);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{4}));
    EXPECT_TRUE(FOwner.Inputs.empty());
}

TEST_F(GridQtInput, TheFirstTypedCharacterOpensTheEditorAndIsItsFirstCharacter)
{
    Click(1, 2);
    ASSERT_FALSE(Grid().EditorMode());
    QTest::keyClick(&Grid(), Qt::Key_N, Qt::NoModifier);
    TKVInplaceEdit* editor = Grid().InplaceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->text(), QStringLiteral("n"));
    ASSERT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClicks(editor, "ew");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), &Grid());
    ASSERT_EQ(FOwner.Inputs.size(), 1u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent{"input", 1, 2, QStringLiteral("new")}));
    EXPECT_EQ(FOwner.Rows[1][1].toString(), QStringLiteral("new"));
}

TEST_F(GridQtInput, EditorKeysCommitCancelAndMoveTheCursor)
{
    // A click on the cursor cell opens the editor with the text selected.
    Click(1, 1);
    Click(1, 1);
    TKVInplaceEdit* editor = Grid().InplaceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->selectedText(), QStringLiteral("x1"));
    QTest::keyClicks(editor, "gone");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_TRUE(FOwner.Inputs.empty());
    EXPECT_EQ(FOwner.Rows[0][1].toString(), QStringLiteral("x1"));

    // Enter on the grid opens the editor at the end of the text; Down commits and moves on.
    QTest::keyClick(&Grid(), Qt::Key_Return);
    ASSERT_TRUE(editor->IsOpen());
    EXPECT_FALSE(editor->hasSelectedText());
    QTest::keyClicks(editor, "+");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, "!");
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_EQ(Grid().CursorRow(), 2);
    ASSERT_EQ(FOwner.Inputs.size(), 1u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent{"input", 1, 1, QStringLiteral("x1!")}));

    // Leaving the editor by a click elsewhere commits what was typed.
    QTest::keyClick(&Grid(), Qt::Key_Z);
    ASSERT_TRUE(editor->IsOpen());
    Click(0, 4);
    EXPECT_FALSE(editor->IsOpen());
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[1], (TGridEvent{"input", 1, 2, QStringLiteral("z")}));
}

TEST_F(GridQtInput, DoubleClickAndRightClickActOnTheCell)
{
    RecordActionTypes();
    Click(2, 3);
    ASSERT_EQ(ActionTypes(), (std::vector<TActionType>{atPrimary}));
    FActionTypes.clear();
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 2));
    const std::vector<TActionType> types = ActionTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), atDouble), 1) << types.size() << " actions";
    EXPECT_EQ(FOwner.Actions.back().Row, 2);
    FActionTypes.clear();
    Click(0, 4, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(ActionTypes(), (std::vector<TActionType>{atSecondary}));
    EXPECT_EQ(FOwner.Actions.back().Row, 4);
}

TEST_F(GridQtInput, ContextKeysActCopyPasteAndSelect)
{
    RecordActionTypes();
    Click(0, 1);
    FActionTypes.clear();
    QTest::keyClick(&Grid(), Qt::Key_Backspace);
    QTest::keyClick(&Grid(), Qt::Key_Space);
    EXPECT_EQ(ActionTypes(), (std::vector<TActionType>{atSecondary, atPrimary}));
    EXPECT_FALSE(Grid().EditorMode());
    // On an edit cell Space, once no action took it, opens the editor and types itself.
    Click(1, 4);
    QTest::keyClick(&Grid(), Qt::Key_Space);
    ASSERT_TRUE(Grid().EditorMode());
    EXPECT_EQ(Grid().InplaceEditor()->text(), QStringLiteral(" "));
    QTest::keyClick(Grid().InplaceEditor(), Qt::Key_Escape);
    EXPECT_FALSE(Grid().EditorMode());
    Click(1, 1);

    // Shift+Down twice selects rows 1..3, the cursor stays; Ctrl+C copies them in display order.
    // Shift held down (one press of the Shift key) while Down is pressed twice.
    QTest::keyPress(&Grid(), Qt::Key_Shift);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
        QApplication::sendEvent(&Grid(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier);
        QApplication::sendEvent(&Grid(), &release);
    }
    QTest::keyRelease(&Grid(), Qt::Key_Shift);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Grid().CursorRow(), 1);
    QTest::keyClick(&Grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(core::GetClipboardText(), QStringLiteral("x1\r\nx2\r\nx3"));
    EXPECT_FALSE(Grid().EditorMode());
    // Esc collapses the selection to the cursor cell.
    QTest::keyClick(&Grid(), Qt::Key_Escape);
    EXPECT_EQ(SelectedRows(1), (std::vector<int>{1}));

    // Ctrl+V pastes line by line from the cursor down.
    core::SetClipboardText(QStringLiteral("p1\r\np2"));
    QTest::keyClick(&Grid(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(Grid().EditorMode());
    EXPECT_EQ(FOwner.Rows[0][1].toString(), QStringLiteral("p1"));
    EXPECT_EQ(FOwner.Rows[1][1].toString(), QStringLiteral("p2"));
    EXPECT_EQ(FOwner.Rows[2][1].toString(), QStringLiteral("x3"));
}

TEST_F(GridQtInput, RightClickOnTheCaptionOpensTheGridMenu)
{
    QStringList offered;
    Grid().ModalHooks.ExecMenu = [&](TKVDrawGrid*, QMenu* AMenu, const QPoint&) -> QAction* {
        for (QAction* action : AMenu->actions())
            offered << action->text();
        return nullptr;
    };
    Click(1, 0, Qt::NoModifier, Qt::RightButton);
    EXPECT_FALSE(offered.isEmpty());
    // A button the grid does not know (the back button) does nothing.
    QTest::mouseClick(Viewport(), Qt::BackButton, Qt::NoModifier, At(1, 2));
    EXPECT_EQ(Grid().CursorRow(), -99);
}

} // namespace
} // namespace velmora::controls::controltests
