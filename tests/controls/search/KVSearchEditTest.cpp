// The compact search box driven by QTest on an offscreen window: the placeholder and the icon,
// OnChange from typing, the delete button and Escape but never from code, the navigation keys,
// and where the popup form opens.
#include "controls/search/KVSearchEdit.h"

#include "controls/InputControlsTestSupport.h"
#include "controls/KVEdit.h"
#include "controls/KVIconButton.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TInputControlTest;

// Each test gets a fresh box on the shared window. FChanges counts the OnChange calls, so a test
// can tell a reported change from a silent one.
class KVSearchEditTest : public TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        // Both images are registered before the box is built. The tests later read the names back
        // as SEARCH and DELETE, without the prefix and the size.
        FIcons.Add(QStringLiteral("PNG_SEARCH_32"), velmora::controls::controltests::SolidImage(32, Qt::black));
        FIcons.Add(QStringLiteral("PNG_DELETE_32"), velmora::controls::controltests::SolidImage(32, Qt::black));
        FSearch = new TKVSearchEdit(FWindow.get());
        FSearch->move(10, 10);
        FSearch->OnChange = [this](TKVSearchEdit*) { ++FChanges; };
    }

    TKVSearchEdit* FSearch = nullptr;
    int FChanges = 0;
};

TEST_F(KVSearchEditTest, PlaceholderIconAndChanges)
{
    EXPECT_EQ(FSearch->size(), QSize(100, 19));
    ShowWindow();
    EXPECT_EQ(FSearch->Text(), QString());
    // The placeholder is real text inside the inner edit, drawn in grey, so Edit()->text() and
    // Text() differ here. Code that wants the search must read Text(), which stays empty.
    EXPECT_EQ(FSearch->Edit()->text(), QStringLiteral("Search"));
    EXPECT_EQ(FSearch->Edit()->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(FSearch->SearchButton()->IconName(), QStringLiteral("SEARCH"));

    FSearch->SetFocus();
    EXPECT_EQ(FSearch->Edit()->text(), QString());
    QTest::keyClicks(FSearch->Edit(), QStringLiteral("ab"));
    // Each typed character reports once, so "ab" makes two calls.
    EXPECT_EQ(FChanges, 2);
    EXPECT_EQ(FSearch->Text(), QStringLiteral("ab"));
    EXPECT_EQ(FSearch->SearchButton()->IconName(), QStringLiteral("DELETE"));

    // The same button serves both icons. With text in the box it clears the search, reports the
    // change and leaves the focus in the edit.
    Click(*FSearch->SearchButton(), QPoint(8, 8));
    EXPECT_EQ(FChanges, 3);
    EXPECT_EQ(FSearch->Text(), QString());
    EXPECT_TRUE(FSearch->Edit()->hasFocus());
    EXPECT_EQ(FSearch->SearchButton()->IconName(), QStringLiteral("SEARCH"));

    // Escape clears and reports even an empty search.
    QTest::keyClick(FSearch->Edit(), Qt::Key_Escape);
    EXPECT_EQ(FChanges, 4);
    // Code never fires OnChange.
    FSearch->SetText(QStringLiteral("xyz"));
    EXPECT_EQ(FChanges, 4);
    EXPECT_EQ(FSearch->Edit()->text(), QStringLiteral("xyz"));
    // Leaving with text keeps that text. The placeholder returns only for an empty search, and the
    // next step shows that SetText brings it back at once when the focus is elsewhere.
    Leave();
    EXPECT_EQ(FSearch->Edit()->text(), QStringLiteral("xyz"));
    FSearch->SetText(QString());
    EXPECT_EQ(FSearch->Edit()->text(), QStringLiteral("Search"));
    EXPECT_EQ(FChanges, 4);
}

TEST_F(KVSearchEditTest, NavigationKeysReachTheHandlerOnlyWhenAssigned)
{
    ShowWindow();
    FSearch->SetFocus();
    QTest::keyClicks(FSearch->Edit(), QStringLiteral("abc"));
    int returns = 0;
    QObject::connect(FSearch->Edit(), &QLineEdit::returnPressed, [&] { ++returns; });
    // Without a handler the keys go to the edit as usual.
    QTest::keyClick(FSearch->Edit(), Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    std::vector<int> keys;
    FSearch->OnNavigationKeyDown = [&](TKVSearchEdit*, int AKey, Qt::KeyboardModifiers) { keys.push_back(AKey); };
    QTest::keyClick(FSearch->Edit(), Qt::Key_Down);
    QTest::keyClick(FSearch->Edit(), Qt::Key_Return);
    QTest::keyClick(FSearch->Edit(), Qt::Key_Up);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Return, Qt::Key_Up}));
    // The count is still 1 because the assigned handler consumed the second Enter before the edit
    // could emit returnPressed.
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(FSearch->Text(), QStringLiteral("abc"));
}

TEST_F(KVSearchEditTest, PopupFormOpensWithTextAndCoversASenderWhenAsked)
{
    ShowWindow();
    TKVPopupForm popup;
    popup.resize(80, 40);
    FSearch->SetPopupForm(&popup);
    // Attaching the form switches StayVisible on, without the test setting it.
    EXPECT_TRUE(popup.StayVisible);
    FSearch->SetFocus();
    QTest::keyClicks(FSearch->Edit(), QStringLiteral("a"));
    EXPECT_TRUE(popup.isVisible());
    // The form hangs from the lower left corner of the box, in global coordinates. The focus must
    // stay in the edit, or the next key would not reach the search.
    EXPECT_EQ(popup.pos(), FSearch->mapToGlobal(QPoint(0, FSearch->height())));
    EXPECT_TRUE(FSearch->Edit()->hasFocus());
    QTest::keyClick(FSearch->Edit(), Qt::Key_Backspace);
    // Backspace removes the only character, and an empty search closes the form.
    EXPECT_FALSE(popup.isVisible());

    TKVPopupForm overlay;
    overlay.Popup(FSearch, true);
    EXPECT_TRUE(overlay.Overlayed());
    // With true as the second argument the form takes the sender's position and size instead of
    // opening below it.
    EXPECT_EQ(overlay.geometry(), QRect(FSearch->mapToGlobal(QPoint(0, 0)), FSearch->size()));
    overlay.hide();
}
