// The side menu: entry heights, selection by mouse and arrow keys in PositionIndex order, the linked
// page, lookup by caption and the colours of invalid entries.
#include "controls/KVMenu.h"

#include "controls/OwnerDrawnTestSupport.h"

#include <QKeyEvent>
#include <QTabWidget>

#include <set>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

class TKVMenuTest : public TOwnerDrawnTest {
protected:
    TKVMenuItem* Add(const QString& ACaption, std::int32_t APositionIndex, std::int32_t APage = 0)
    {
        auto* item = new TKVMenuItem(&FMenu);
        item->SetCaption(ACaption);
        item->SetPageControlIndex(APage);
        item->SetPositionIndex(APositionIndex);
        return item;
    }
    static void Key(QWidget& AWidget, int AKey)
    {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QApplication::sendEvent(&AWidget, &event);
    }

    TKVMenu FMenu;
};

} // namespace

TEST_F(TKVMenuTest, EntriesStackByPositionIndexWithTheirHeights)
{
    FMenu.resize(150, 1);
    TKVMenuItem* second = Add(QStringLiteral("Second"), 2);
    TKVMenuItem* header = Add(QStringLiteral("Section"), 0);
    header->SetDividerItem(true);
    TKVMenuItem* line = Add(QStringLiteral("-"), 1);
    EXPECT_TRUE(header->IsDelimiter());
    EXPECT_TRUE(line->IsDelimiter());
    EXPECT_EQ(header->geometry(), QRect(0, 0, 150, 30));
    EXPECT_EQ(line->geometry(), QRect(0, 30, 150, 10));
    EXPECT_EQ(second->y(), 40);
    EXPECT_EQ(FMenu.height(), 70 + 15);
    EXPECT_EQ(FMenu.ColumnWidth(), 150); // no scroll-bar reservation
}

TEST_F(TKVMenuTest, ArrowKeysSkipDelimitersAndHiddenEntriesWithoutWrapping)
{
    FMenu.resize(150, 1);
    // Created out of order: the walk follows PositionIndex.
    TKVMenuItem* last = Add(QStringLiteral("Last"), 5, 3);
    TKVMenuItem* first = Add(QStringLiteral("First"), 0, 0);
    Add(QStringLiteral("-"), 1);
    TKVMenuItem* hidden = Add(QStringLiteral("Hidden"), 2);
    hidden->setVisible(false);
    Add(QStringLiteral("Header"), 3)->SetDividerItem(true);
    TKVMenuItem* middle = Add(QStringLiteral("Middle"), 4, 2);

    QTabWidget pages;
    for (int i = 0; i < 4; ++i)
        pages.addTab(new QWidget, QStringLiteral("P%1").arg(i));
    FMenu.SetPageControl(&pages);
    std::vector<TKVMenuItem*> events;
    FMenu.OnChangeSelectedItem = [&events](TKVMenuItem* AItem) { events.push_back(AItem); };

    Press(*first, QPoint(5, 5));
    EXPECT_EQ(FMenu.SelectedItem(), first);
    EXPECT_TRUE(first->IsSelected());
    Key(*first, Qt::Key_Up); // the first stays
    EXPECT_EQ(FMenu.SelectedItem(), first);
    Key(*first, Qt::Key_Down);
    EXPECT_EQ(FMenu.SelectedItem(), middle);
    EXPECT_EQ(pages.currentIndex(), 2);
    Key(*middle, Qt::Key_Down);
    Key(*last, Qt::Key_Down); // the last stays
    EXPECT_EQ(FMenu.SelectedItem(), last);
    EXPECT_EQ(pages.currentIndex(), 3);
    EXPECT_EQ(events, (std::vector<TKVMenuItem*>{first, middle, last}));

    // Section headers and separators cannot be selected by a click.
    Press(*FMenu.FindMenuItemByName(QStringLiteral("Header")), QPoint(5, 5));
    Press(*FMenu.FindMenuItemByName(QStringLiteral("-")), QPoint(5, 5));
    EXPECT_EQ(FMenu.SelectedItem(), last);

    // None: no event, no page change.
    FMenu.SetSelectedItem(nullptr);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(pages.currentIndex(), 3);
}

TEST_F(TKVMenuTest, FindMenuItemByNameComparesVisibleCaptionsExactly)
{
    TKVMenuItem* general = Add(QStringLiteral("General"), 0);
    general->setObjectName(QStringLiteral("miGeneral"));
    Add(QStringLiteral("Hidden"), 1)->setVisible(false);
    EXPECT_EQ(FMenu.FindMenuItemByName(QStringLiteral("General")), general);
    EXPECT_EQ(FMenu.FindMenuItemByName(QStringLiteral("general")), nullptr);
    EXPECT_EQ(FMenu.FindMenuItemByName(QStringLiteral("miGeneral")), nullptr);
    EXPECT_EQ(FMenu.FindMenuItemByName(QStringLiteral("Hidden")), nullptr);
}

TEST_F(TKVMenuTest, InvalidEntriesShowTheirTextInRedOrInTheInvalidColour)
{
    FMenu.resize(150, 1);
    TKVMenuItem* item = Add(QStringLiteral("WWWW"), 0);
    item->SetInvalid(true);
    auto textColours = [](const QImage& AImage, TColor ABackground) {
        std::set<TColor> colours;
        for (int x = 0; x < AImage.width(); ++x)
            for (int y = 0; y < AImage.height(); ++y)
                if (At(AImage, x, y) != ABackground)
                    colours.insert(At(AImage, x, y));
        return colours;
    };
    EXPECT_TRUE(textColours(Render(*item), ContainerPalette().Background).count(clRed));
    FMenu.SetSelectedItem(item);
    const auto selected = textColours(Render(*item), ContainerPalette().Selected);
    EXPECT_TRUE(selected.count(ContainerPalette().Invalid));
    EXPECT_FALSE(selected.count(clRed));
    EXPECT_EQ(ContainerPalette().Invalid, HexColor(0xFFBBBB));

    delete item; // the menu forgets a destroyed selection
    EXPECT_EQ(FMenu.SelectedItem(), nullptr);
}
