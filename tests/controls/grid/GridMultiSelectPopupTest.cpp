// The grid's value filter drop-down in a shown, active window: listing by the trimmed search text,
// sizing under the anchor, carrying check marks into the search items (disabled rows snap back),
// the context menu commands, the keys and the close-on-focus-loss rule; and the highlighted-text
// painter that marks every occurrence of the search text.
#include "controls/grid/KVMultiSelectSearchPopup.h"

#include "../InputControlsTestSupport.h"
#include "controls/search/SearchComboUnit.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include <memory>
#include <vector>

namespace velmora::controls {
namespace {

using controltests::TInputControlTest;

struct TToggle {
    QString Name;
    bool Checked;
};

class GridMultiSelectPopup : public TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        FPopup = new TKVMultiSelectSearchPopup(FWindow.get());
        FPopup->OnItemToggled = [this](TKVMultiSelectSearchPopup* ASender, const QString& AName, TSearchItem* AItem) {
            EXPECT_EQ(ASender, FPopup);
            FToggles.push_back({AName, AItem->Checked});
        };
        FPopup->OnCloseUp = [this](TKVMultiSelectSearchPopup*) { ++FCloseUps; };
    }

    // Adds a value with its own search item (kept by the fixture, as the grid keeps its items).
    TSearchItem& Add(const QString& AName, bool AChecked = false, bool AEnabled = true, bool AError = false)
    {
        FItems.push_back(std::make_unique<TSearchItem>());
        TSearchItem& item = *FItems.back();
        item.Checked = AChecked;
        item.Enabled = AEnabled;
        item.Error = AError;
        FPopup->AddItem(AName, &item);
        return item;
    }

    void Show(const QRect& AAnchor = QRect(0, 0, 10, 10))
    {
        ShowWindow();
        FPopup->ShowBelow(QRect(FWindow->mapToGlobal(AAnchor.topLeft()), AAnchor.size()));
        QApplication::processEvents();
    }

    QStringList ListedNames() const
    {
        QStringList names;
        for (int i = 0; i < FPopup->ListBox()->count(); ++i)
            names << FPopup->ListBox()->item(i)->text();
        return names;
    }
    bool RowChecked(int ARow) const { return FPopup->ListBox()->item(ARow)->checkState() == Qt::Checked; }

    // A left click on the check mark of a row.
    void ClickCheck(int ARow)
    {
        QListWidget* list = FPopup->ListBox();
        const QRect rect = list->visualItemRect(list->item(ARow));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 4, rect.center().y()));
    }

    void Key(QWidget* AWidget, Qt::Key AKey) { QTest::keyClick(AWidget, AKey); }

    TKVMultiSelectSearchPopup* FPopup = nullptr;
    std::vector<std::unique_ptr<TSearchItem>> FItems;
    std::vector<TToggle> FToggles;
    int FCloseUps = 0;
};

TEST_F(GridMultiSelectPopup, ListsValuesContainingTheTrimmedSearchTextIgnoringCase)
{
    Add("xABy", true);
    Add("b");
    Add("cab", false, false);
    Add("none");
    Show();
    // Shown: the search text is cleared and every value listed in master order, marks and enabled
    // states taken from the items, the first row current but not selected.
    EXPECT_EQ(ListedNames(), QStringList({"xABy", "b", "cab", "none"}));
    EXPECT_TRUE(RowChecked(0));
    EXPECT_FALSE(RowChecked(1));
    EXPECT_EQ(FPopup->ListBox()->currentRow(), 0);
    EXPECT_TRUE(FPopup->ListBox()->selectedItems().isEmpty());

    FPopup->SearchEdit()->setText("  ab ");
    EXPECT_EQ(ListedNames(), QStringList({"xABy", "cab"}));
    FPopup->SearchEdit()->setText("zzz");
    EXPECT_EQ(FPopup->ListBox()->count(), 0);
    EXPECT_EQ(FPopup->ListBox()->currentRow(), -1);

    // ShowBelow again starts from an empty search text.
    FPopup->ShowBelow(QRect(FWindow->mapToGlobal(QPoint(0, 0)), QSize(10, 10)));
    EXPECT_TRUE(FPopup->SearchEdit()->text().isEmpty());
    EXPECT_EQ(FPopup->ListBox()->count(), 4);
}

TEST_F(GridMultiSelectPopup, SizesToItsRowsAndWidestValueUnderTheAnchor)
{
    // Fixed metrics: 6 pixels per character. At 96 dpi: a 1-pixel border on both sides, the search
    // box 21, the list margins 3 and 2, rows 14 high; width = widest + 21 + 16 + 2 (+ scroll bar).
    const int scrollBar = FPopup->ListBox()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                   FPopup->ListBox());
    struct TCase {
        const char* Name;
        int Values;
        int AnchorWidth;
        int Rows;
        int Width;
    };
    const TCase cases[] = {
        {"no values: one row", 0, 10, 1, 39},
        {"five values", 5, 10, 5, 10 * 6 + 39},
        {"fifteen values: ten rows and a scroll bar", 15, 10, 10, 10 * 6 + 39 + scrollBar},
        {"a wider anchor gives its width", 5, 300, 5, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FPopup->ClearItems();
        FItems.clear();
        for (int i = 0; i < c.Values; ++i)
            Add(QString("value %1").arg(i, 4, 10, QChar('0'))); // 10 characters each
        Show(QRect(20, 30, c.AnchorWidth, 24));
        EXPECT_EQ(FPopup->height(), 2 + 21 + 3 + 2 + 14 * c.Rows);
        EXPECT_EQ(FPopup->width(), c.Width);
        EXPECT_EQ(FPopup->pos(), QPoint(20, 30));
        EXPECT_EQ(FPopup->ListBox()->viewport()->height(), 14 * c.Rows);
        EXPECT_TRUE(FPopup->isVisible());
        EXPECT_TRUE(FPopup->SearchEdit()->hasFocus());
    }
}

TEST_F(GridMultiSelectPopup, WithoutParentShowBelowDoesNothing)
{
    TKVMultiSelectSearchPopup orphan;
    orphan.ShowBelow(QRect(0, 0, 100, 20));
    EXPECT_TRUE(orphan.isHidden());
}

TEST_F(GridMultiSelectPopup, ContextMenuCommandsChangeEnabledRowsOnlyAndReportEachChange)
{
    TSearchItem& a = Add("a", true);
    TSearchItem& b = Add("b", false);
    TSearchItem& off = Add("off", true, false);
    TSearchItem& d = Add("d", false);
    Show();

    FPopup->InvertSelection();
    EXPECT_FALSE(a.Checked);
    EXPECT_TRUE(b.Checked);
    EXPECT_TRUE(off.Checked); // disabled: left alone
    EXPECT_TRUE(RowChecked(2));
    EXPECT_TRUE(d.Checked);
    ASSERT_EQ(FToggles.size(), 3u);
    EXPECT_EQ(FToggles[0].Name, "a");
    EXPECT_FALSE(FToggles[0].Checked);
    EXPECT_EQ(FToggles[2].Name, "d");

    FToggles.clear();
    FPopup->UncheckAll();
    EXPECT_FALSE(b.Checked || d.Checked);
    EXPECT_TRUE(off.Checked);
    EXPECT_EQ(FToggles.size(), 2u);

    // Only selected rows: select b and the disabled row.
    FToggles.clear();
    FPopup->ListBox()->item(1)->setSelected(true);
    FPopup->ListBox()->item(2)->setSelected(true);
    FPopup->CheckSelected();
    EXPECT_TRUE(b.Checked);
    EXPECT_FALSE(a.Checked || d.Checked);
    ASSERT_EQ(FToggles.size(), 1u);
    EXPECT_EQ(FToggles[0].Name, "b");
    FPopup->UncheckSelected();
    EXPECT_FALSE(b.Checked);
    EXPECT_TRUE(off.Checked);

    // Nothing changed: no event.
    FToggles.clear();
    FPopup->UncheckAll();
    EXPECT_TRUE(FToggles.empty());
}

TEST_F(GridMultiSelectPopup, MenuCaptionsInOrder)
{
    QStringList captions;
    for (QAction* action : FPopup->PopupMenu()->actions())
        captions << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(captions, QStringList({"Check all", "Uncheck all", "-", "Check selected", "Uncheck selected", "-",
                                     "Invert selection"}));
}

TEST_F(GridMultiSelectPopup, ClickingACheckMarkTogglesEnabledRowsAndSnapsDisabledRowsBack)
{
    TSearchItem& on = Add("on");
    TSearchItem& off = Add("off", false, false);
    Show();

    ClickCheck(1);
    EXPECT_FALSE(RowChecked(1));
    EXPECT_FALSE(off.Checked);
    EXPECT_TRUE(FToggles.empty());

    ClickCheck(0);
    EXPECT_TRUE(on.Checked);
    EXPECT_TRUE(RowChecked(0));
    ASSERT_EQ(FToggles.size(), 1u);
    EXPECT_EQ(FToggles[0].Name, "on");
    EXPECT_TRUE(FToggles[0].Checked);
}

TEST_F(GridMultiSelectPopup, KeysOfSearchBoxAndList)
{
    TSearchItem& first = Add("first");
    Add("second");
    Show();
    QLineEdit* search = FPopup->SearchEdit();

    // Enter toggles the current row (the first) and keeps the text.
    Key(search, Qt::Key_Return);
    EXPECT_TRUE(first.Checked);
    ASSERT_EQ(FToggles.size(), 1u);

    // Down moves into the list; the popup stays open.
    Key(search, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_TRUE(FPopup->ListBox()->hasFocus());
    EXPECT_TRUE(FPopup->isVisible());
    EXPECT_EQ(FCloseUps, 0);

    // Escape in the list closes.
    Key(FPopup->ListBox(), Qt::Key_Escape);
    EXPECT_TRUE(FPopup->isHidden());
    EXPECT_EQ(FCloseUps, 1);

    // Escape in the search box closes too; Enter on a disabled current row does nothing.
    FPopup->ClearItems();
    FItems.clear();
    TSearchItem& off = Add("off", false, false);
    Show();
    Key(search, Qt::Key_Enter);
    EXPECT_FALSE(off.Checked);
    EXPECT_FALSE(RowChecked(0));
    Key(search, Qt::Key_Escape);
    EXPECT_TRUE(FPopup->isHidden());
    EXPECT_EQ(FCloseUps, 2);
}

TEST_F(GridMultiSelectPopup, ClosesOnceWhenTheFocusLeavesThePopup)
{
    Add("a");
    Show();
    Focus(FPopup->ListBox());
    QApplication::processEvents();
    Focus(FPopup->SearchEdit());
    QApplication::processEvents();
    EXPECT_TRUE(FPopup->isVisible());
    EXPECT_EQ(FCloseUps, 0);

    Leave();
    QApplication::processEvents();
    EXPECT_TRUE(FPopup->isHidden());
    EXPECT_EQ(FCloseUps, 1);

    // Hidden: CloseUp does nothing.
    FPopup->CloseUp();
    EXPECT_EQ(FCloseUps, 1);
}

TEST_F(GridMultiSelectPopup, CloseUpIsGuardedAgainstReentryAndClearsTheGuardOnThrow)
{
    Add("a");
    Show();
    FPopup->OnCloseUp = [this](TKVMultiSelectSearchPopup* ASender) {
        ++FCloseUps;
        EXPECT_TRUE(ASender->Closing());
        ASender->show(); // a handler that shows the popup again and closes it: no second event
        ASender->CloseUp();
        throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(FPopup->CloseUp(), std::runtime_error);
    EXPECT_EQ(FCloseUps, 1);
    EXPECT_FALSE(FPopup->Closing());
}

TEST_F(GridMultiSelectPopup, OwnsItsOwnWindowAndChildrenOnly)
{
    EXPECT_TRUE(FPopup->OwnsWindow(FPopup));
    EXPECT_TRUE(FPopup->OwnsWindow(FPopup->SearchEdit()));
    EXPECT_TRUE(FPopup->OwnsWindow(FPopup->ListBox()->viewport()));
    EXPECT_FALSE(FPopup->OwnsWindow(FOther));
    EXPECT_FALSE(FPopup->OwnsWindow(FWindow.get()));
    EXPECT_FALSE(FPopup->OwnsWindow(nullptr));
}

TEST_F(GridMultiSelectPopup, RowsPaintInTheirStateColoursWithTheSearchTextMarked)
{
    Add("normal ab");
    Add("off ab", false, false);
    Add("error ab", false, true, true);
    Add("chosen ab");
    Show();
    FPopup->SearchEdit()->setText("AB");
    FPopup->ListBox()->item(3)->setSelected(true);
    TCanvasTrace trace;
    FPopup->SetCanvasTrace(&trace);
    FPopup->ListBox()->viewport()->grab();
    FPopup->SetCanvasTrace(nullptr);

    struct TExpect {
        QString Text;
        TColor Color;
    };
    const TExpect expected[] = {
        {"normal ", clWindowText}, {"ab", clRed}, {"off ", clGrayText},          {"ab", clRed},
        {"error ", clRed},         {"ab", clRed}, {"chosen ", clHighlightText}, {"ab", clRed},
    };
    ASSERT_EQ(trace.Texts.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Text.toStdString());
        EXPECT_EQ(trace.Texts[i].Text, expected[i].Text);
        EXPECT_EQ(trace.Texts[i].Color, expected[i].Color);
    }
    // The text starts 2 pixels right of the row's text area (after the 16-pixel check mark).
    EXPECT_EQ(trace.Texts[0].X, 16 + 2);
}

TEST(GridHighlightedText, MarksEveryOccurrenceAtItsPlace)
{
    TFixedTextMetrics metrics{6, 13, 11};
    TScopedTextMetrics scoped{metrics};
    QImage image(200, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    TCanvas canvas(painter);
    // The fixed metrics scale with the font's pixel size: pin it to their design size, whatever
    // font the application happens to have.
    QFont font = canvas.Font();
    font.setPixelSize(11);
    canvas.SetFont(font);
    TCanvasTrace trace;
    canvas.SetTrace(&trace);

    struct TCase {
        const char* Name;
        TTextAlign Align;
        QString Text;
        QString Search;
        std::vector<std::pair<QString, int>> Parts; // text, x
    };
    const TCase cases[] = {
        {"two matches, case ignored", teLeft, "abXAb", "ab", {{"ab", 10}, {"X", 22}, {"Ab", 28}}},
        {"no search text", teLeft, "abc", "", {{"abc", 10}}},
        {"right aligned", teRight, "xab", "AB", {{"x", 92}, {"ab", 98}}},
        {"centred", teCenter, "ab", "zz", {{"ab", 54}}},
        {"wider than the rectangle starts left", teRight, QString(20, 'a'), "", {{QString(20, 'a'), 10}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        trace.Texts.clear();
        PaintHighlightedText(canvas, TRect{10, 0, 110, 20}, c.Align, c.Text, c.Search, clBlack, clRed);
        ASSERT_EQ(trace.Texts.size(), c.Parts.size());
        for (std::size_t i = 0; i < c.Parts.size(); ++i) {
            EXPECT_EQ(trace.Texts[i].Text, c.Parts[i].first);
            EXPECT_EQ(trace.Texts[i].X, c.Parts[i].second);
            const bool match = !c.Search.isEmpty() && c.Parts[i].first.compare(c.Search, Qt::CaseInsensitive) == 0;
            EXPECT_EQ(trace.Texts[i].Color, match ? clRed : clBlack);
        }
    }
}

} // namespace
} // namespace velmora::controls
