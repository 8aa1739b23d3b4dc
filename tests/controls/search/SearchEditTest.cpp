// The edit with an icon button: the character filter, the paste filter and the text fixed up on
// leaving as tables, then the same rules and the button driven by QTest keys and mouse input on an
// offscreen window.
#include "controls/search/SearchEdit.h"

#include "controls/InputControlsTestSupport.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TInputControlTest;

TEST(SearchEditRules, CharacterFilter)
{
    // Text is the content before the key and Caret the position where Ch would go in. Both matter,
    // since a minus or a digit may be allowed at one place and refused at another.
    struct TCase {
        const char* Name;
        TTextType Type;
        bool AcceptNegative;
        const char* AcceptList;
        const char* Text;
        int Caret;
        char16_t Ch;
        bool Accepted;
    };
    // A minus needs the caret at 0, a type that accepts negatives and no minus in the text yet, so
    // "-12" refuses a second one even at the start. Control characters arrive here as characters
    // too: Backspace, Ctrl+V and Enter pass, Ctrl+B does not. An accept list narrows the type
    // further: "a" is a valid identifier letter but fails against "xyz".
    const TCase cases[] = {
        {"integer digit", IntegerText, true, "", "12", 2, u'3', true},
        {"integer letter", IntegerText, true, "", "12", 2, u'a', false},
        {"integer point", IntegerText, true, "", "12", 2, u'.', false},
        {"integer minus at the start", IntegerText, true, "", "12", 0, u'-', true},
        {"integer minus after a digit", IntegerText, true, "", "12", 1, u'-', false},
        {"integer second minus", IntegerText, true, "", "-12", 0, u'-', false},
        {"integer minus not accepted", IntegerText, false, "", "", 0, u'-', false},
        {"integer backspace", IntegerText, true, "", "12", 2, u'\b', true},
        {"integer Ctrl+V", IntegerText, true, "", "12", 2, u'\x16', true},
        {"integer Ctrl+B", IntegerText, true, "", "12", 2, u'\x02', false},
        {"integer Enter", IntegerText, true, "", "12", 2, u'\r', true},
        {"float first point", FloatText, true, "", "12", 2, u'.', true},
        {"float second point", FloatText, true, "", "1.2", 3, u'.', false},
        {"float comma", FloatText, true, "", "1", 1, u',', false},
        {"float minus at the start", FloatText, true, "", "1.5", 0, u'-', true},
        {"ident digit first", IdentText, true, "", "", 0, u'1', false},
        {"ident digit after a letter", IdentText, true, "", "a", 1, u'1', true},
        {"ident underscore first", IdentText, true, "", "", 0, u'_', true},
        {"ident umlaut", IdentText, true, "", "a", 1, u'\u00E4', false},
        {"ident letter outside the list", IdentText, true, "xyz", "", 0, u'a', false},
        {"normal outside the list", NormalText, true, "ABC", "", 0, u'd', false},
        {"normal inside the list", NormalText, true, "ABC", "", 0, u'A', true},
        {"normal list is case-sensitive", NormalText, true, "ABC", "", 0, u'a', false},
        {"normal Ctrl+V with a list", NormalText, true, "ABC", "", 0, u'\x16', true},
        {"normal without a list", NormalText, true, "", "", 0, u'%', true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SearchEditAcceptsChar(c.Type, c.AcceptNegative, QString::fromUtf8(c.AcceptList),
                                        QString::fromUtf8(c.Text), c.Caret, QChar(c.Ch)),
                  c.Accepted);
    }
}

TEST(SearchEditRules, PasteAndExitTexts)
{
    struct TCase {
        TTextType Type;
        const char* Input;
        const char* Expected;
    };
    // The paste filter drops unsuitable characters but does not check where a minus stands:
    // "a1-2.3" becomes "1-2.3" as a float and "1-23" as an integer. For identifiers the digits
    // before the first letter or underscore go as well, so "1a b_2" turns into "ab_2".
    const TCase pastes[] = {
        {FloatText, "a1-2.3", "1-2.3"},    {IntegerText, "a1-2.3", "1-23"}, {IdentText, "1a b_2", "ab_2"},
        {IdentText, "_1", "_1"},           {NormalText, "a1-2.3", "a1-2.3"}, {IntegerText, "xyz", ""},
    };
    for (const TCase& c : pastes) {
        SCOPED_TRACE(c.Input);
        EXPECT_EQ(SearchEditFilterPaste(c.Type, QString::fromUtf8(c.Input)), QString::fromUtf8(c.Expected));
    }
    // A text that is no number becomes "0", which includes a minus in the middle. A float with a
    // bare point gets the missing zero on either side, so "." becomes "0.0". Normal and identifier
    // texts may stay empty.
    const TCase exits[] = {
        {IntegerText, "", "0"},   {IntegerText, "-", "0"},   {IntegerText, "-12", "-12"},
        {IntegerText, "1-2", "0"}, {FloatText, ".5", "0.5"}, {FloatText, "5.", "5.0"},
        {FloatText, "", "0"},     {FloatText, ".", "0.0"},   {FloatText, "1-2.3", "0"},
        {FloatText, "-2.5", "-2.5"}, {NormalText, "", ""},   {IdentText, "", ""},
    };
    for (const TCase& c : exits) {
        SCOPED_TRACE(c.Input);
        EXPECT_EQ(SearchEditExitText(c.Type, QString::fromUtf8(c.Input)), QString::fromUtf8(c.Expected));
    }
}

class SearchEditTest : public TInputControlTest {
protected:
    void SetUp() override
    {
        TInputControlTest::SetUp();
        FEdit = new TSearchEdit(FWindow.get());
        FEdit->setGeometry(10, 10, 120, 21);
        // The handler also checks that the sender is the edit itself, then counts the click.
        FEdit->OnButtonClick = [this](TSearchEdit* ASender) {
            EXPECT_EQ(ASender, FEdit);
            ++FClicks;
        };
    }

    TSearchEdit* FEdit = nullptr;
    int FClicks = 0;
};

TEST_F(SearchEditTest, TypedCharactersAreFilteredByTextType)
{
    ShowWindow();
    Focus(FEdit);
    FEdit->SetTextType(IntegerText);
    // Traced key by key: the minus is accepted at the start, 5 follows, the second minus and the
    // letter are dropped, and 3 gives "-53".
    QTest::keyClicks(FEdit, QStringLiteral("-5-a3"));
    EXPECT_EQ(FEdit->text(), QStringLiteral("-53"));
    EXPECT_EQ(FEdit->Value().toInt(), -53);

    FEdit->clear();
    FEdit->SetAcceptNegative(false);
    QTest::keyClicks(FEdit, QStringLiteral("-7"));
    EXPECT_EQ(FEdit->text(), QStringLiteral("7"));
    // Keys without a character still work.
    QTest::keyClick(FEdit, Qt::Key_Home);
    // Home puts the caret before the 7 and Delete removes it. The character filter must let such
    // keys through.
    QTest::keyClick(FEdit, Qt::Key_Delete);
    EXPECT_EQ(FEdit->text(), QString());

    FEdit->SetTextType(IdentText);
    // The first 1 is refused because an identifier cannot begin with a digit. After the "a" the
    // same key is accepted.
    QTest::keyClicks(FEdit, QStringLiteral("1a1"));
    EXPECT_EQ(FEdit->text(), QStringLiteral("a1"));

    FEdit->clear();
    FEdit->SetTextType(NormalText);
    FEdit->SetAcceptCharList(QStringLiteral("ABC"));
    // The list is compared with case, so of "dAb" only the A remains.
    QTest::keyClicks(FEdit, QStringLiteral("dAb"));
    EXPECT_EQ(FEdit->text(), QStringLiteral("A"));
    // Ctrl+V still pastes (unfiltered by the list).
    velmora::core::SetClipboardText(QStringLiteral("xy"));
    QTest::keyClick(FEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FEdit->text(), QStringLiteral("Axy"));
}

TEST_F(SearchEditTest, LeavingFixesUpNumbers)
{
    struct TCase {
        TTextType Type;
        const char* Typed;
        const char* Left;
    };
    const TCase cases[] = {
        {FloatText, ".5", "0.5"}, {FloatText, "5.", "5.0"}, {FloatText, "", "0"}, {IntegerText, "", "0"},
        {IntegerText, "-", "0"},  {NormalText, "", ""},
    };
    ShowWindow();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        FEdit->SetTextType(c.Type);
        // Each round ends by leaving the edit, so the focus has to be set again before typing.
        Focus(FEdit);
        FEdit->clear();
        // For an empty Typed no key is sent, which tests leaving an edit that was only cleared.
        QTest::keyClicks(FEdit, QString::fromUtf8(c.Typed));
        Leave();
        EXPECT_EQ(FEdit->text(), QString::fromUtf8(c.Left));
    }
}

TEST_F(SearchEditTest, PasteIsFilteredAndTheClipboardKeepsTheFilteredText)
{
    ShowWindow();
    Focus(FEdit);
    FEdit->SetTextType(FloatText);
    velmora::core::SetClipboardText(QStringLiteral("a1-2.3"));
    QTest::keyClick(FEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FEdit->text(), QStringLiteral("1-2.3"));
    // The filtered text is written back to the clipboard, so a later paste elsewhere gets "1-2.3"
    // and not the original.
    EXPECT_EQ(velmora::core::GetClipboardText(), QStringLiteral("1-2.3"));
    // Shift+Insert is the same paste.
    FEdit->clear();
    velmora::core::SetClipboardText(QStringLiteral("x4"));
    QTest::keyClick(FEdit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(FEdit->text(), QStringLiteral("4"));
    // An empty clipboard pastes nothing and stays empty.
    velmora::core::SetClipboardText(QString());
    QTest::keyClick(FEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FEdit->text(), QStringLiteral("4"));
}

TEST_F(SearchEditTest, ValueConvertsOrRaises)
{
    FEdit->SetTextType(FloatText);
    FEdit->setText(QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(FEdit->Value().toDouble(), 2.5);
    FEdit->setText(QStringLiteral("2.5x"));
    // A single character too many is enough to raise; the valid part "2.5" is not returned.
    EXPECT_THROW(FEdit->Value(), velmora::core::EConvertError);
    FEdit->SetTextType(IntegerText);
    FEdit->setText(QString());
    // The empty text becomes "0" only on leaving. Reading the value before that raises, so callers
    // must expect the exception.
    EXPECT_THROW(FEdit->Value(), velmora::core::EConvertError);
    FEdit->SetTextType(NormalText);
    // A normal text is returned as it stands, so an empty one is a valid value.
    EXPECT_EQ(FEdit->Value().toString(), QString());
}

TEST_F(SearchEditTest, ButtonClicksByMouseAndCtrlEnter)
{
    ShowWindow();
    Focus(FEdit);
    // Without a link style there is no button.
    QTest::keyClick(FEdit, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(115, 10));
    EXPECT_EQ(FClicks, 0);

    FEdit->SetLinkStyle(lsEllipsis);
    // The right text margin equals the button's width, which keeps the text from running under the
    // button.
    EXPECT_EQ(FEdit->textMargins().right(), FEdit->ButtonWidth());
    QTest::keyClick(FEdit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(FClicks, 1);
    // A plain Enter is no click.
    QTest::keyClick(FEdit, Qt::Key_Return);
    EXPECT_EQ(FClicks, 1);

    QTest::mousePress(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(112, 10));
    // The press only sets the pressed state. The click is counted on release, as the next lines
    // show.
    EXPECT_TRUE(FEdit->Pressed());
    QTest::mouseRelease(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(112, 10));
    EXPECT_EQ(FClicks, 2);
    EXPECT_FALSE(FEdit->Pressed());

    // Pressed on the button, released outside it: nothing.
    QTest::mousePress(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(112, 10));
    // Moving off the button ends the pressed state, so the release does not count. The search
    // combo differs here, as it still takes such a release as a click.
    Move(*FEdit, QPoint(50, 10));
    EXPECT_FALSE(FEdit->Pressed());
    QTest::mouseRelease(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    EXPECT_EQ(FClicks, 2);

    // A click on the text is no click.
    QTest::mouseClick(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(FClicks, 2);
}

TEST_F(SearchEditTest, ButtonCursorOverTheButtonZone)
{
    FEdit->SetLinkStyle(lsSearch);
    FEdit->SetButtonCursor(Qt::PointingHandCursor);
    ShowWindow();
    // The edit is 120 pixels wide, so this is x = 100, the first pixel of the button zone.
    Move(*FEdit, QPoint(120 - 16 - 4, 10));
    EXPECT_EQ(FEdit->cursor().shape(), Qt::PointingHandCursor);
    // One pixel further left, at x = 99, the text cursor is back. The two positions pin the border
    // of the zone exactly.
    Move(*FEdit, QPoint(120 - 16 - 5, 10));
    EXPECT_EQ(FEdit->cursor().shape(), Qt::IBeamCursor);
}
