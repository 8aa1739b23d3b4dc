// The search combo box: the filter and descriptor rules as tables, then the combo driven by QTest
// keys and mouse input on an offscreen window: typing, the list's height, manual input, choosing
// by keyboard and mouse, leaving, and what the rows paint.
#include "controls/search/SearchComboUnit.h"

#include "controls/InputControlsTestSupport.h"
#include "core/runtime/SysUtils.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TInputControlTest;

namespace {

// An item with the always-shown descriptor S123 and the plain descriptor "old name".
TSearchItem* SensorItem()
{
    // The caller takes ownership: one test wraps the item in a unique_ptr, the others hand it to a
    // combo that owns its items.
    auto* item = new TSearchItem();
    item->Desc().AddDesc(QStringLiteral("S123"), true);
    item->Desc().Add(QStringLiteral("old name"));
    return item;
}

// Drops the item pointers and keeps the row order, so rows can be compared with a plain string
// list.
QStringList EntryTexts(const TSearchListEntries& ARows)
{
    QStringList texts;
    for (const TSearchListEntry& row : ARows)
        texts.append(row.Text);
    return texts;
}

} // namespace

TEST(SearchComboRules, DescriptionJoinsTheAlwaysShownDescriptors)
{
    TSearchItemDescriptors descriptors;
    EXPECT_EQ(descriptors.CreateDescription(), QString());
    // Adding returns the index of the new descriptor, here 0 and then 1 for the next one.
    EXPECT_EQ(descriptors.Add(QStringLiteral("hidden")), 0);
    // A plain descriptor alone gives an empty description, not a pair of empty parentheses.
    EXPECT_EQ(descriptors.CreateDescription(), QString());
    EXPECT_EQ(descriptors.AddDesc(QStringLiteral("S123"), true), 1);
    EXPECT_EQ(descriptors.CreateDescription(), QStringLiteral("(S123)"));
    descriptors.AddDesc(QStringLiteral("B 7"), true);
    // "hidden" still sits at index 0 but is left out. Only the two always-shown descriptors are
    // joined, in the order they were added.
    EXPECT_EQ(descriptors.CreateDescription(), QStringLiteral("(S123, B 7)"));
    EXPECT_FALSE(descriptors.Descriptor(0).AlwaysShow);

    TSearchItem item;
    EXPECT_TRUE(item.Enabled);
    EXPECT_FALSE(item.Error);
    EXPECT_FALSE(item.Checked);
    EXPECT_EQ(item.Desc().Count(), 0);
}

TEST(SearchComboRules, FilterMatchesTextsDescriptionsAndDescriptors)
{
    std::unique_ptr<TSearchItem> sensor(SensorItem());
    TSearchItem plain;
    // The list mixes entries without an item object, one whose object has no descriptors and one
    // with both kinds, so the filter has to cope with a null Item.
    const TSearchListEntries items = {
        {QStringLiteral("Alpha"), nullptr},
        {QStringLiteral("Beta"), &plain},
        {QStringLiteral("Sensor"), sensor.get()},
        {QString::fromUtf8("\u00C4rger"), nullptr},
    };
    // SelectedItem is an index into the unfiltered items, SelectedRow the matching index among the
    // filtered rows, or -1 when the item is not there. With the filter "123", item 2 becomes row
    // 0.
    struct TCase {
        const char* Name;
        const char* Match;
        int SelectedItem;
        QStringList Rows;
        int SelectedRow;
    };
    // A match on a plain descriptor shows that descriptor in square brackets in place of the usual
    // parentheses. The filter "s" hits both the text "Sensor" and the descriptor "S123", yet gives
    // one row with the normal description.
    const TCase cases[] = {
        {"empty filter shows all with descriptions", "", 2,
         {"Alpha", "Beta", "Sensor (S123)", QString::fromUtf8("\u00C4rger")}, 2},
        {"part of a text in another case", "al", -1, {"Alpha"}, -1},
        {"always-shown descriptor", "123", 2, {"Sensor (S123)"}, 0},
        {"plain descriptor", "old", 2, {"Sensor [old name]"}, 0},
        {"nothing", "xyz", 2, {}, -1},
        {"letter case under the user's locale", "\xC3\xA4r", -1,
         {QString::fromUtf8("\u00C4rger")}, -1},
        {"selected item filtered out", "et", 0, {"Beta"}, -1},
        {"text and descriptor both", "s", 2, {"Sensor (S123)"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // 99 is no possible result, so the check fails if the filter leaves the output untouched,
        // even when no row matches.
        int selectedRow = 99;
        const TSearchListEntries rows = FilterSearchItems(items, QString::fromUtf8(c.Match), c.SelectedItem,
                                                          selectedRow);
        EXPECT_EQ(EntryTexts(rows), c.Rows);
        EXPECT_EQ(selectedRow, c.SelectedRow);
    }
    int selectedRow = -1;
    const TSearchListEntries rows = FilterSearchItems(items, QStringLiteral("old"), -1, selectedRow);
    ASSERT_EQ(rows.size(), 1u);
    // The row text is decorated and no longer equals the item's text, so the row carries the item
    // pointer to lead back to its source.
    EXPECT_EQ(rows[0].Item, sensor.get());
}

// Records every reported choice in two parallel lists, the text in FSelected and the item object
// in FSelectedObjects. Tests that choose an item during setup clear the records before the part
// they check.
class SearchComboTest : public TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        FCombo = new TSearchComboBox(FWindow.get());
        FCombo->setGeometry(10, 10, 150, 21);
        FCombo->OnDropDownItemSelected = [this](TSearchComboBox*, const QString& AItem, TSearchItem* AItemObject) {
            FSelected.append(AItem);
            FSelectedObjects.push_back(AItemObject);
        };
    }

    TSearchListBox& List() { return *FCombo->DropDownList(); }
    QStringList Rows() { return EntryTexts(List().DisplayItems()); }
    // Alpha gets index 0 and Beta index 1. Neither has an item object, so a choice of them reports
    // a null object.
    void AddAlphaBeta()
    {
        FCombo->AddItem(QStringLiteral("Alpha"));
        FCombo->AddItem(QStringLiteral("Beta"));
    }

    TSearchComboBox* FCombo = nullptr;
    QStringList FSelected;
    std::vector<TSearchItem*> FSelectedObjects;
};

TEST_F(SearchComboTest, CreatedWithItsDefaults)
{
    EXPECT_EQ(FCombo->LinkStyle(), lsDropDown);
    EXPECT_EQ(FCombo->Style(), ssDropDownList);
    EXPECT_EQ(FCombo->ItemIndex(), -1);
    EXPECT_TRUE(FCombo->OwnsSearchItems());
    EXPECT_FALSE(FCombo->AllowManualInput());
    EXPECT_EQ(List().objectName(), QStringLiteral("DropDownList"));
    EXPECT_EQ(List().ItemHeight(), 16);
    // The list has its own width, twice that of the 150 pixel combo.
    EXPECT_EQ(List().width(), 300);
    // Before it first opens, the list already has its full height of twelve rows: 12 * 16 = 192
    // pixels plus the frame.
    EXPECT_EQ(List().height(), List().FrameHeight() + 12 * 16);
    EXPECT_FALSE(List().isVisible());
}

TEST_F(SearchComboTest, TypingFiltersAndPaintsTheMatchRed)
{
    AddAlphaBeta();
    ShowWindow();
    Focus(FCombo);
    QTest::keyClicks(FCombo, QStringLiteral("al"));
    EXPECT_TRUE(List().isVisible());
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Alpha")});
    // Without manual input the first row is selected, not as a click.
    EXPECT_EQ(List().ItemIndex(), 0);
    EXPECT_FALSE(List().DisableClickFlag());
    // Selecting the first row does not complete the text: the edit keeps what was typed, and
    // nothing is reported until the choice is confirmed.
    EXPECT_EQ(FCombo->text(), QStringLiteral("al"));
    EXPECT_TRUE(FSelected.isEmpty());
    // Placed under the combo, its border one pixel over the combo's edges.
    EXPECT_EQ(List().FrameHeight(), 4);
    // The combo is 21 pixels high, so the list starts at (-1, 20) relative to it and overlaps its
    // bottom line.
    EXPECT_EQ(List().pos(), FCombo->mapToGlobal(QPoint(-1, FCombo->height() - 1)));

    // The trace collects the texts drawn while grab() renders the list. It is a local object, so
    // it is detached again right after the grab.
    TCanvasTrace trace;
    List().SetCanvasTrace(&trace);
    List().grab();
    List().SetCanvasTrace(nullptr);
    bool redMatch = false;
    // The matching part is drawn as a text of its own, in the item's spelling "Al" although "al"
    // was typed. TColor keeps red in the lowest byte, so 0x0000FF is red.
    for (const TCanvasTextRecord& record : trace.Texts)
        if (record.Text == QLatin1String("Al") && ColorToRGB(record.Color) == 0x0000FF)
            redMatch = true;
    EXPECT_TRUE(redMatch);
}

TEST_F(SearchComboTest, DescriptorsShowBesideTheItem)
{
    FCombo->AddItem(QStringLiteral("Sensor"), SensorItem());
    FCombo->AddItem(QStringLiteral("Other"));
    ShowWindow();
    Focus(FCombo);
    QTest::keyClicks(FCombo, QStringLiteral("123"));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Sensor (S123)")});
    // Selecting everything makes the next keys replace the filter. Without it the text would grow
    // to "123old" and match nothing.
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("old"));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Sensor [old name]")});
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("xyz"));
    EXPECT_EQ(Rows(), QStringList());
    // Without manual input the empty list stays open.
    EXPECT_TRUE(List().isVisible());
}

TEST_F(SearchComboTest, ListHeightIsTwoToTwelveRows)
{
    // The numbers are padded to two digits, giving "Item 00" to "Item 19". That fixes the match
    // counts below: "13" hits one item and "Item 0" hits ten.
    for (int i = 0; i < 20; ++i)
        FCombo->AddItem(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')));
    ShowWindow();
    Focus(FCombo);
    FCombo->ActivateDropDown();
    ASSERT_TRUE(List().isVisible());
    EXPECT_EQ(List().Count(), 20);
    EXPECT_EQ(List().height(), List().FrameHeight() + 12 * 16);
    // ActivateDropDown is a toggle: a second call on an open list closes it.
    FCombo->ActivateDropDown();
    EXPECT_FALSE(List().isVisible());

    QTest::keyClicks(FCombo, QStringLiteral("13"));
    EXPECT_EQ(List().Count(), 1);
    // One match still gets the room of two rows, 32 pixels plus the frame. Between the limits the
    // height follows the count, as the ten rows below show.
    EXPECT_EQ(List().height(), List().FrameHeight() + 2 * 16);
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("Item 0"));
    EXPECT_EQ(List().Count(), 10);
    EXPECT_EQ(List().height(), List().FrameHeight() + 10 * 16);
}

TEST_F(SearchComboTest, ManualInputIsConfirmedWithEnter)
{
    AddAlphaBeta();
    FCombo->SetAllowManualInput(true);
    FCombo->SetItemIndex(1);
    // SetItemIndex reports its choice like a user's, so the records are emptied before the part
    // under test.
    FSelected.clear();
    FSelectedObjects.clear();
    ShowWindow();
    Focus(FCombo);
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("Gamma"));
    // With manual input a text without matches shows no list, whereas without it the empty list
    // stays open.
    EXPECT_FALSE(List().isVisible());
    QTest::keyClick(FCombo, Qt::Key_Return);
    EXPECT_EQ(FSelected, QStringList{QStringLiteral("Gamma")});
    ASSERT_EQ(FSelectedObjects.size(), 1u);
    EXPECT_EQ(FSelectedObjects[0], nullptr);
    // Confirming a free text drops the earlier choice of Beta, so the index goes back to -1 and
    // the reported object is null.
    EXPECT_EQ(FCombo->ItemIndex(), -1);
    EXPECT_EQ(FCombo->text(), QStringLiteral("Gamma"));
    EXPECT_EQ(FCombo->selectedText(), QStringLiteral("Gamma"));

    // With manual input and the list open, Enter without a selected row confirms the text too.
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("a"));
    ASSERT_TRUE(List().isVisible());
    // "a" matches both Alpha and Beta, but with manual input no row is preselected. Otherwise
    // Enter would take Alpha instead of the typed text.
    EXPECT_EQ(List().ItemIndex(), -1);
    QTest::keyClick(FCombo, Qt::Key_Return);
    EXPECT_EQ(FSelected.last(), QStringLiteral("a"));
    EXPECT_FALSE(List().isVisible());
}

TEST_F(SearchComboTest, WithoutManualInputEnterOnAnEmptyListRestoresTheChoice)
{
    AddAlphaBeta();
    FCombo->SetItemIndex(0);
    FSelected.clear();
    ShowWindow();
    Focus(FCombo);
    FCombo->selectAll();
    // No row matches, so Enter has nothing to choose. The combo returns to Alpha and reports
    // nothing, because the choice never changed.
    QTest::keyClicks(FCombo, QStringLiteral("zz"));
    ASSERT_TRUE(List().isVisible());
    QTest::keyClick(FCombo, Qt::Key_Return);
    EXPECT_TRUE(FSelected.isEmpty());
    EXPECT_EQ(FCombo->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(FCombo->ItemIndex(), 0);
}

TEST_F(SearchComboTest, LeavingPutsTheChosenTextBack)
{
    AddAlphaBeta();
    int killFocus = 0;
    FCombo->OnKillFocus = [&](TSearchComboBox*) { ++killFocus; };
    FCombo->SetItemIndex(1);
    EXPECT_EQ(FCombo->text(), QStringLiteral("Beta"));
    ShowWindow();
    Focus(FCombo);
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("Alp"));
    ASSERT_TRUE(List().isVisible());
    // Typing "Alp" had filtered the list down to Alpha, but a row marked in the list is no choice
    // yet. Leaving closes the list and brings back Beta with index 1.
    Leave();
    EXPECT_EQ(killFocus, 1);
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(FCombo->text(), QStringLiteral("Beta"));
    EXPECT_EQ(FCombo->ItemIndex(), 1);

    // ssDropDown keeps the typed text.
    FCombo->SetStyle(ssDropDown);
    Focus(FCombo);
    FCombo->selectAll();
    QTest::keyClicks(FCombo, QStringLiteral("Alp"));
    Leave();
    EXPECT_EQ(FCombo->text(), QStringLiteral("Alp"));
}

TEST_F(SearchComboTest, ItemIndexOutOfRangeChangesNothingAndSetIndexWithoutChangeIsSilent)
{
    AddAlphaBeta();
    // With two items the valid indexes are 0 and 1, so 2 is just past the end. Neither call may
    // select or report anything.
    FCombo->SetItemIndex(2);
    FCombo->SetItemIndex(-1);
    EXPECT_EQ(FCombo->ItemIndex(), -1);
    EXPECT_TRUE(FSelected.isEmpty());
    // This call moves the index and the text together without the callback, while SetItemIndex
    // further down does the same and reports it.
    FCombo->SetIndexWithoutChange(1);
    EXPECT_EQ(FCombo->ItemIndex(), 1);
    EXPECT_EQ(FCombo->text(), QStringLiteral("Beta"));
    EXPECT_TRUE(FSelected.isEmpty());
    FCombo->SetItemIndex(0);
    EXPECT_EQ(FSelected, QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(FCombo->text(), QStringLiteral("Alpha"));
    // An index past the end gives null, so callers have to check the result.
    EXPECT_EQ(FCombo->GetItemByIndex(5), nullptr);
}

TEST_F(SearchComboTest, KeyboardChoosesOnlyWithEnter)
{
    AddAlphaBeta();
    FCombo->AddItem(QStringLiteral("Gamma"));
    FCombo->SetItemIndex(0);
    FSelected.clear();
    ShowWindow();
    Focus(FCombo);
    // Down with the whole text selected opens the full list on the chosen item.
    FCombo->selectAll();
    // This first key only opens the list, with row 0 marked for the chosen Alpha. The second one
    // moves the mark to row 1.
    QTest::keyClick(FCombo, Qt::Key_Down);
    ASSERT_TRUE(List().isVisible());
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(List().ItemIndex(), 0);
    QTest::keyClick(FCombo, Qt::Key_Down);
    EXPECT_EQ(List().ItemIndex(), 1);
    QTest::keyClick(FCombo, Qt::Key_Escape);
    EXPECT_FALSE(List().isVisible());
    EXPECT_TRUE(FSelected.isEmpty());
    EXPECT_EQ(FCombo->text(), QStringLiteral("Alpha"));
    // Escape restores the chosen text and selects all of it, which is the state in which the next
    // Down opens the full list again.
    EXPECT_EQ(FCombo->selectedText(), QStringLiteral("Alpha"));

    // The first of the three keys opens the list on row 0, and the other two move to rows 1 and 2.
    QTest::keyClick(FCombo, Qt::Key_Down);
    QTest::keyClick(FCombo, Qt::Key_Down);
    QTest::keyClick(FCombo, Qt::Key_Down);
    EXPECT_EQ(List().ItemIndex(), 2);
    // The keyboard moves leave no click pending.
    EXPECT_FALSE(List().DisableClickFlag());
    QTest::keyClick(FCombo, Qt::Key_Return);
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(FSelected, QStringList{QStringLiteral("Gamma")});
    EXPECT_EQ(FCombo->ItemIndex(), 2);
    EXPECT_EQ(FCombo->text(), QStringLiteral("Gamma"));
}

TEST_F(SearchComboTest, DisabledItemIsGreyButCanBeChosenAndAnErrorItemIsRed)
{
    auto* disabled = new TSearchItem();
    disabled->Enabled = false;
    auto* failing = new TSearchItem();
    failing->Error = true;
    // The combo owns its items by default, so both objects now belong to it and the test never
    // deletes them.
    FCombo->AddItem(QStringLiteral("Off"), disabled);
    FCombo->AddItem(QStringLiteral("Broken"), failing);
    ShowWindow();
    Focus(FCombo);
    FCombo->ActivateDropDown();
    ASSERT_TRUE(List().isVisible());
    TCanvasTrace trace;
    // With no row selected, both rows are painted in the colours of their own state rather than as
    // a selection.
    List().SetItemIndex(-1);
    List().SetCanvasTrace(&trace);
    List().grab();
    List().SetCanvasTrace(nullptr);
    // The start value 1 matches neither expected colour, so a row that is never drawn fails the
    // checks below.
    TColor offColor = 1, brokenColor = 1;
    for (const TCanvasTextRecord& record : trace.Texts) {
        if (record.Text == QLatin1String("Off"))
            offColor = ColorToRGB(record.Color);
        if (record.Text == QLatin1String("Broken"))
            brokenColor = ColorToRGB(record.Color);
    }
    EXPECT_EQ(offColor, ColorToRGB(clGrayText));
    EXPECT_EQ(brokenColor, 0x0000FFu);

    // From no selection, Down goes to the first row, "Off".
    QTest::keyClick(FCombo, Qt::Key_Down);
    QTest::keyClick(FCombo, Qt::Key_Return);
    EXPECT_EQ(FSelected, QStringList{QStringLiteral("Off")});
    ASSERT_EQ(FSelectedObjects.size(), 1u);
    EXPECT_EQ(FSelectedObjects[0], disabled);
    EXPECT_EQ(FCombo->palette().color(QPalette::Text), ToQColor(clGrayText));
    // The combo's own text takes the colour of the chosen item as well: grey for the disabled one,
    // red for the one with an error.
    FCombo->SetItemIndex(1);
    EXPECT_EQ(FCombo->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST_F(SearchComboTest, MouseHotTracksAndAClickChooses)
{
    AddAlphaBeta();
    ShowWindow();
    Focus(FCombo);
    FCombo->ActivateDropDown();
    ASSERT_TRUE(List().isVisible());
    QWidget* rows = List().viewport();
    // Rows are 16 pixels high, so y = 24 is the middle of the second row, index 1. Moving there
    // marks the row but chooses nothing.
    Move(*rows, QPoint(10, 16 + 8));
    EXPECT_EQ(List().ItemIndex(), 1);
    EXPECT_EQ(List().LastItem(), 1);
    EXPECT_TRUE(FSelected.isEmpty());
    Click(*rows, QPoint(10, 16 + 8));
    // The click posts an Enter to the combo.
    EXPECT_TRUE(FSelected.isEmpty());
    // The posted Enter is handled only when events are processed, so the choice and the closing of
    // the list become visible after this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(FSelected, QStringList{QStringLiteral("Beta")});
    EXPECT_FALSE(List().isVisible());
    EXPECT_TRUE(FCombo->hasFocus());
}

TEST_F(SearchComboTest, DropDownButtonOpensAndClosesTheList)
{
    AddAlphaBeta();
    FCombo->SetItemIndex(1);
    int buttonClicks = 0;
    FCombo->OnButtonClick = [&](TSearchEdit*) { ++buttonClicks; };
    ShowWindow();
    Focus(FCombo);
    // The combo is 150 pixels wide, so x = 145 lies on the button at the right edge.
    const QPoint button(FCombo->width() - 5, 10);
    QTest::mouseClick(FCombo, Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(buttonClicks, 1);
    ASSERT_TRUE(List().isVisible());
    // Opening by the button empties the text, but the chosen Beta stays marked in the list.
    // Closing without a choice puts the text back.
    EXPECT_EQ(FCombo->text(), QString());
    EXPECT_EQ(List().ItemIndex(), 1);
    // Pressed on the button, released over the text: still a click (the whole combo counts).
    QTest::mousePress(FCombo, Qt::LeftButton, Qt::NoModifier, button);
    Move(*FCombo, QPoint(20, 10));
    QTest::mouseRelease(FCombo, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(buttonClicks, 2);
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(FCombo->text(), QStringLiteral("Beta"));
    // Ctrl+Enter is the button too.
    QTest::keyClick(FCombo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(List().isVisible());
}

TEST_F(SearchComboTest, TypingAsksTheOwnerForItemsBeforeTheListOpens)
{
    std::vector<bool> changeDown;
    // The handler fills the combo on demand. ChangeDown() is true during this call, which tells it
    // that typing asked and not the button, and the count check keeps the items from being added
    // twice.
    FCombo->OnButtonClick = [&](TSearchEdit*) {
        changeDown.push_back(FCombo->ChangeDown());
        if (FCombo->ItemCount() == 0)
            AddAlphaBeta();
    };
    ShowWindow();
    Focus(FCombo);
    QTest::keyClicks(FCombo, QStringLiteral("b"));
    ASSERT_EQ(changeDown.size(), 1u);
    EXPECT_TRUE(changeDown[0]);
    EXPECT_FALSE(FCombo->ChangeDown());
    // The items added inside the handler are already filtered by the typed "b" when the list
    // opens.
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Beta")});
    // The list is open now: further typing does not ask again.
    QTest::keyClicks(FCombo, QStringLiteral("e"));
    EXPECT_EQ(changeDown.size(), 1u);
}

TEST_F(SearchComboTest, ClearItemsHonoursOwnership)
{
    auto borrowed = std::make_unique<TSearchItem>();
    int marker = 0;
    borrowed->AObject = &marker;
    // Ownership is switched off before the item is added, since the unique_ptr keeps it and a
    // second owner would free it twice.
    FCombo->SetOwnsSearchItems(false);
    FCombo->AddItem(QStringLiteral("Borrowed"), borrowed.get());
    // The lookup compares the AObject pointer stored in the item, not the item itself. A null
    // object finds nothing.
    EXPECT_EQ(FCombo->GetIndexByObject(&marker), 0);
    EXPECT_EQ(FCombo->GetIndexByObject(nullptr), -1);
    FCombo->SetItemIndex(0);
    FCombo->ClearItems();
    EXPECT_EQ(FCombo->ItemCount(), 0);
    // Clearing also resets the choice and the text, so nothing refers to an item that is gone.
    EXPECT_EQ(FCombo->ItemIndex(), -1);
    EXPECT_EQ(FCombo->text(), QString());
    EXPECT_EQ(borrowed->AObject, &marker); // still alive (the sanitizer would catch a use after free)

    FCombo->SetOwnsSearchItems(true);
    FCombo->AddItem(QStringLiteral("Owned"), SensorItem());
    FCombo->ClearItems(); // freed here; a leak would be reported at exit
    // The rows hold item pointers too, so they must go together with the freed items.
    EXPECT_TRUE(List().DisplayItems().empty());
}
