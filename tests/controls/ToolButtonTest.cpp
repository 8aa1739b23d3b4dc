// The tool button and the icon button: sizes, colour rules, placement and auto width as plain
// functions; clicks, drop-down selection and modal results on a dialog; and the colours they paint
// offscreen (no hover or pressed feedback without a click handler).
#include "controls/KVIconButton.h"
#include "controls/KVToolButton.h"

#include "OwnerDrawnTestSupport.h"

#include <QDialog>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::SolidImage;
using velmora::controls::controltests::TOwnerDrawnTest;

namespace {

// #RRGGBB of the built-in container palette.
constexpr TColor White = HexColor(0xFFFFFF);
constexpr TColor HoverGrey = HexColor(0xF0F0F0);
constexpr TColor Orange = HexColor(0xF15D2D);
// The same value as HoverGrey, so a colour comparison alone can't tell the two apart. The paint
// tests read hover from a background pixel and the selected text from a pixel inside the icon.
constexpr TColor SelectedText = HexColor(0xF0F0F0);
constexpr TColor Black = HexColor(0x000000);
constexpr TColor Grey = HexColor(0x808080);

// Sets just the six colours that the tool button rules are tested against. Any other member keeps
// the default of TColorPalette, so a rule that starts to read one needs it set here as well.
TColorPalette BuiltInContainerPalette()
{
    TColorPalette palette;
    palette.Background = White;
    palette.Hover = HoverGrey;
    palette.Selected = Orange;
    palette.Text = Black;
    palette.SelectedText = SelectedText;
    palette.DisabledText = Grey;
    return palette;
}

} // namespace

// The base icon size is 24 in every case. The caption band is the font height plus the scaled
// padding, 11 + 4 = 15 or 16 + 6 = 22, and 0 without a caption. The drop-down reserve is half of
// the scaled 13 and drops to 0 only where there is neither an icon nor a drop-down. The drop-down
// icon size and zone are filled in even for a button without a drop-down.
TEST(ToolButtonRules, SizesFollowTheScaleFactor)
{
    struct TCase {
        const char* Name;
        bool HasIcon, HasDropdown, HasCaption;
        int FontHeight;
        float Factor;
        TToolButtonSizes Expected;
    };
    const TCase cases[] = {
        {"icon and caption at 96 dpi", true, false, true, 11, 1.0f, {24, 4, 6, 15, 10, 10}},
        // ScaleValue(13) = 19.5 -> 20 (ties to even), halved; 4 * 1.5 = 6.
        {"icon and caption at 144 dpi", true, false, true, 16, 1.5f, {36, 6, 10, 22, 15, 15}},
        {"caption only", false, false, true, 11, 1.0f, {0, 4, 0, 15, 10, 10}},
        {"drop-down without icon", false, true, false, 11, 1.0f, {0, 4, 6, 0, 10, 10}},
        // 4 * 1.25 = 5 truncated; 13 * 1.25 = 16.25 -> 16, halved.
        {"icon at 120 dpi", true, false, false, 14, 1.25f, {30, 5, 8, 0, 12, 12}},
    };
    for (const TCase& c : cases) {
        // Adds the case name to the message of any failed check in this pass; without it a failure
        // would show only the numbers.
        SCOPED_TRACE(c.Name);
        const TToolButtonSizes s = ToolButtonSizes(24, c.HasIcon, c.HasDropdown, c.HasCaption, c.FontHeight, c.Factor);
        EXPECT_EQ(s.IconSize, c.Expected.IconSize);
        EXPECT_EQ(s.Padding, c.Expected.Padding);
        EXPECT_EQ(s.DropdownReserve, c.Expected.DropdownReserve);
        EXPECT_EQ(s.CaptionBand, c.Expected.CaptionBand);
        EXPECT_EQ(s.DropdownIconSize, c.Expected.DropdownIconSize);
        EXPECT_EQ(s.DropdownZone, c.Expected.DropdownZone);
    }
}

// With the plain and popup styles the button and its drop-down part share one background. With
// bdsSelect only the part under the mouse lights up and the other stays white. The foreground goes
// with the main part, so a press in the zone keeps black text while a press above it switches to
// SelectedText. The zone shows hover even without a click handler, because it has an event of its
// own.
TEST(ToolButtonRules, ColoursShowFeedbackOnlyForButtonsThatReactToClicks)
{
    const TColorPalette palette = BuiltInContainerPalette();
    struct TCase {
        const char* Name;
        TToolButtonState State;
        TToolButtonColors Expected; // Bg, Bd, Fg
    };
    // Shortens the table rows. The values go into TToolButtonState by position, so the parameters
    // must stay in the order of its members; two swapped bools would still compile.
    auto state = [](bool AEnabled, bool ASelected, bool APressed, bool AHover, bool AZone, bool AHandler,
                    TKVToolButtonDropdownStyle AStyle) {
        return TToolButtonState{AEnabled, ASelected, APressed, AHover, AZone, AHandler, AStyle};
    };
    const TCase cases[] = {
        {"idle", state(true, false, false, false, false, true, bdsNone), {White, White, Black}},
        {"hover without handler", state(true, false, false, true, false, false, bdsNone), {White, White, Black}},
        {"hover with handler", state(true, false, false, true, false, true, bdsNone), {HoverGrey, HoverGrey, Black}},
        {"pressed without handler", state(true, false, true, true, false, false, bdsNone), {White, White, Black}},
        {"pressed with handler", state(true, false, true, true, false, true, bdsNone), {Orange, Orange, SelectedText}},
        {"selected without handler", state(true, true, false, false, false, false, bdsNone),
         {Orange, Orange, SelectedText}},
        {"disabled", state(false, false, false, false, false, true, bdsNone), {White, White, Grey}},
        {"popup style hover", state(true, false, false, true, true, true, bdsPopup), {HoverGrey, HoverGrey, Black}},
        {"select style hover in the zone", state(true, false, false, true, true, false, bdsSelect),
         {White, HoverGrey, Black}},
        {"select style hover above the zone", state(true, false, false, true, false, true, bdsSelect),
         {HoverGrey, White, Black}},
        {"select style pressed in the zone", state(true, false, true, true, true, true, bdsSelect),
         {White, Orange, Black}},
        {"select style pressed above the zone", state(true, false, true, true, false, true, bdsSelect),
         {Orange, White, SelectedText}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TToolButtonColors colors = ToolButtonColors(palette, c.State);
        EXPECT_EQ(colors.Background, c.Expected.Background);
        EXPECT_EQ(colors.DropdownBackground, c.Expected.DropdownBackground);
        EXPECT_EQ(colors.Foreground, c.Expected.Foreground);
    }
}

// Passes sizes from ToolButtonSizes on to PlaceToolButton, as numbers at scale 1: icon 24, padding
// 4, gap 6 and caption band 15. The last two arguments say whether there is an icon and a caption,
// and they have to agree with the flags the sizes were made with.
TEST(ToolButtonRules, PlacementByLayout)
{
    const TToolButtonSizes withIcon = ToolButtonSizes(24, true, false, true, 11, 1.0f);
    const TToolButtonSizes captionOnly = ToolButtonSizes(24, false, false, true, 11, 1.0f);
    const TToolButtonSizes iconOnly = ToolButtonSizes(24, true, false, false, 11, 1.0f);
    constexpr unsigned centred = tfCenter | tfVerticalCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix;

    // Icon, gap and caption are centred as one block: 24 + 6 + 15 = 45, and (60 - 45) / 2 gives 7
    // after truncation. The caption starts at 7 + 24 + 6 = 37 and ends at 37 + 15 = 52.
    TToolButtonPlacement p = PlaceToolButton(blIconTop, 60, 60, withIcon, true, true);
    EXPECT_EQ(p.IconPos, QPoint(18, 7));
    EXPECT_EQ(p.CaptionRect, (TRect{4, 37, 56, 52}));
    EXPECT_EQ(p.CaptionFormat, tfCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix);

    // Without an icon the caption gets the full height, so the format has to add tfVerticalCenter,
    // which the narrow band under an icon goes without.
    p = PlaceToolButton(blIconTop, 60, 60, captionOnly, false, true);
    EXPECT_EQ(p.CaptionRect, (TRect{4, 0, 56, 60}));
    EXPECT_EQ(p.CaptionFormat, centred);

    // An icon alone is centred only across the width. Its top is 4, the same as the padding, and
    // not the 18 that vertical centring would give.
    p = PlaceToolButton(blIconTop, 60, 60, iconOnly, true, false);
    EXPECT_EQ(p.IconPos, QPoint(18, 4));

    // The icon is centred in the height, (30 - 24) / 2 = 3, with 6 pixels on either side of it, so
    // the caption starts at 6 + 24 + 6 = 36. It runs to the right edge with no padding there.
    p = PlaceToolButton(blIconLeft, 80, 30, withIcon, true, true);
    EXPECT_EQ(p.IconPos, QPoint(6, 3));
    EXPECT_EQ(p.CaptionRect, (TRect{36, 0, 80, 30}));
    EXPECT_EQ(p.CaptionFormat, tfLeft | tfVerticalCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix);

    // Here the icon is centred on its own, (60 - 24) / 2 = 18 both ways, and the caption takes
    // what is left below it, from 18 + 24 = 42 to the bottom.
    p = PlaceToolButton(blIconCenter, 60, 60, withIcon, true, true);
    EXPECT_EQ(p.IconPos, QPoint(18, 18));
    EXPECT_EQ(p.CaptionRect, (TRect{4, 42, 56, 60}));
    p = PlaceToolButton(blIconCenter, 60, 60, captionOnly, false, true);
    EXPECT_EQ(p.CaptionRect, (TRect{4, 0, 56, 60}));
}

// PlaceToolButtonDropdown needs the result of PlaceToolButton for the same layout and size,
// because an arrow on the right is lined up with the icon that was placed there.
TEST(ToolButtonRules, DropdownStripBelowOrBesideTheIcon)
{
    const TToolButtonSizes sizes = ToolButtonSizes(24, true, true, true, 11, 1.0f);
    const TToolButtonPlacement top = PlaceToolButton(blIconTop, 60, 60, sizes, true, true);
    // At the bottom the strip spans the whole width and is 10 high, from 60 - 10 = 50. The arrow
    // is centred in it at (60 - 10) / 2 = 25.
    TToolButtonDropdownPlacement d = PlaceToolButtonDropdown(bppBottom, blIconTop, 60, 60, sizes, top, 10, 10, 1.0f);
    EXPECT_EQ(d.Strip, (TRect{0, 50, 60, 60}));
    EXPECT_EQ(d.IconPos, QPoint(25, 50));
    // On the right the strip is no larger than the arrow. It ends 5 pixels before the edge, so it
    // starts at 60 - 5 - 10 = 45, and it is centred on the icon's height: 7 + (24 - 10) / 2 = 14.
    d = PlaceToolButtonDropdown(bppRight, blIconTop, 60, 60, sizes, top, 10, 10, 1.0f);
    EXPECT_EQ(d.Strip, (TRect{45, 14, 55, 24}));
    EXPECT_EQ(d.IconPos, QPoint(45, 14));

    const TToolButtonPlacement left = PlaceToolButton(blIconLeft, 80, 30, sizes, true, true);
    // The same rule with the other layout: 80 - 5 - 10 = 65 across, and 3 + 7 = 10 down for an
    // icon whose top is 3.
    d = PlaceToolButtonDropdown(bppRight, blIconLeft, 80, 30, sizes, left, 10, 10, 1.0f);
    EXPECT_EQ(d.Strip, (TRect{65, 10, 75, 20}));

    // The zone is the last 10 pixels of the height, so in a button 40 high it begins at y 30, and
    // that row already belongs to it.
    EXPECT_TRUE(InToolButtonDropdownZone(30, 40, 1.0f));
    EXPECT_FALSE(InToolButtonDropdownZone(29, 40, 1.0f));
}

// With the icon on the left the width is text, icon and three gaps of 8, up to five times the
// height: 200 + 48 would be cut to 150. With the icon above, only the text and one 8 count, so 10
// + 8 = 18 is raised to the height of 30.
TEST(ToolButtonRules, AutoWidthIsLimitedByTheHeight)
{
    struct TCase {
        const char* Name;
        TKVButtonLayout Layout;
        int TextWidth;
        int Expected;
    };
    const TCase cases[] = {
        {"icon left", blIconLeft, 50, 90},           // 50 + 8 + 24 + 8
        {"icon left, long text", blIconLeft, 200, 150}, // five times 30
        {"icon top, short text", blIconTop, 10, 30},  // never narrower than the height
        {"icon top", blIconTop, 40, 48},
        {"icon centre, long text", blIconCenter, 100, 60}, // twice the height
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ToolButtonAutoWidth(c.Layout, c.TextWidth, 24, 30, 1.0f), c.Expected);
    }
}

// GoogleTest builds a new fixture for each test, so state set on FButton never reaches the next
// one. The base is constructed before the button and destroyed after it.
class TKVToolButtonTest : public TOwnerDrawnTest {
protected:
    TKVToolButton FButton;
};

TEST_F(TKVToolButtonTest, IsCreatedAs30By30WithTheContainerPalette)
{
    EXPECT_EQ(FButton.size(), QSize(30, 30));
    EXPECT_EQ(FButton.IconHeight(), 24);
    EXPECT_EQ(FButton.IconType(), itColor);
    // Compares addresses, not colours: the button has to refer to the shared container palette
    // itself, and a copy with equal values would fail.
    EXPECT_EQ(&FButton.ColorPalette(), &ContainerPalette());
    EXPECT_TRUE(FButton.CustomIcon().Empty());
    EXPECT_EQ(FButton.ModalResult(), 0);
    FButton.SetName(QStringLiteral("btnStart"));
    EXPECT_EQ(FButton.objectName(), QStringLiteral("btnStart"));
    EXPECT_EQ(FButton.windowTitle(), QStringLiteral("btnStart"));
}

// A caption changes the width only while AutoSize is on. Switching it on resizes at once for the
// caption already set, and later captions resize again. Forty characters go past the limit, which
// leaves five times the height, 5 * 30 = 150.
TEST_F(TKVToolButtonTest, AutoSizeFollowsTheCaption)
{
    FButton.SetLayout(blIconLeft);
    FButton.SetCaption(QStringLiteral("Start")); // 30 pixels with the fixed metrics
    EXPECT_EQ(FButton.width(), 30);              // AutoSize is off
    FButton.SetAutoSize(true);
    EXPECT_EQ(FButton.width(), 30 + 8 + 24 + 8);
    FButton.SetCaption(QString(40, QLatin1Char('x')));
    EXPECT_EQ(FButton.width(), 150);
}

// The button is 40 high, so y 35 lies in the drop-down zone and y 10 above it. The same two points
// are used throughout, and only the style decides what a click at y 35 means.
TEST_F(TKVToolButtonTest, SelectDropdownZoneFiresOnlyOnDropdownSelect)
{
    QDialog dialog;
    auto* button = new TKVToolButton(&dialog);
    button->resize(60, 40);
    button->SetDropdownStyle(bdsSelect);
    button->SetModalResult(3);
    QStringList events;
    button->OnClick = [&](TKVToolButton*) { events.append(QStringLiteral("click")); };
    button->OnAfterClick = [&](TKVToolButton*) { events.append(QStringLiteral("after")); };
    button->OnDropdownSelect = [&](TKVToolButton*) { events.append(QStringLiteral("dropdown")); };
    // A marker that differs from the button's modal result of 3. If it is still 7 after the click
    // in the zone, that click did not touch the dialog.
    dialog.setResult(7);

    // The move goes first because the zone is tracked as a hover state. The assertion makes sure
    // it is set before the click depends on it.
    Move(*button, QPoint(30, 35));
    ASSERT_TRUE(button->MouseDropdownHover());
    Click(*button, QPoint(30, 35));
    EXPECT_EQ(events, QStringList{QStringLiteral("dropdown")});
    EXPECT_EQ(dialog.result(), 7);

    events.clear();
    Move(*button, QPoint(30, 10));
    Click(*button, QPoint(30, 10));
    EXPECT_EQ(events, (QStringList{QStringLiteral("click"), QStringLiteral("after")}));
    EXPECT_EQ(dialog.result(), 3);

    // A popup drop-down has no zone of its own.
    button->SetDropdownStyle(bdsPopup);
    events.clear();
    Move(*button, QPoint(30, 35));
    Click(*button, QPoint(30, 35));
    EXPECT_EQ(events, (QStringList{QStringLiteral("click"), QStringLiteral("after")}));
}

// A click passes the button's modal result to the dialog even when it is 0. That overwrites the
// earlier 5 but leaves the dialog open; a nonzero result closes a modal dialog too.
TEST_F(TKVToolButtonTest, ModalResultEndsAModalDialogAndZeroResetsIt)
{
    QDialog dialog;
    dialog.setModal(true);
    auto* button = new TKVToolButton(&dialog);
    // Shown with show() and not exec(), which would block in its own event loop and keep the test
    // from sending the clicks.
    dialog.show();
    dialog.setResult(5);
    int clicks = 0;
    button->OnClick = [&](TKVToolButton*) { ++clicks; };

    Click(*button, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());

    button->SetModalResult(QDialog::Accepted);
    Click(*button, QPoint(10, 10));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TKVToolButtonTest, ReleaseOutsideTheButtonIsNoClick)
{
    int clicks = 0;
    FButton.OnClick = [&](TKVToolButton*) { ++clicks; };
    Press(FButton, QPoint(10, 10));
    EXPECT_TRUE(FButton.MouseDown());
    // The button is 30 wide, so x 40 is outside. The release still has to clear the pressed state,
    // or the button would stay down after the mouse has gone.
    Release(FButton, QPoint(40, 10));
    EXPECT_FALSE(FButton.MouseDown());
    EXPECT_EQ(clicks, 0);
    // Fast clicks are separate clicks.
    Click(FButton, QPoint(10, 10));
    // Qt sends the second press of a quick pair as a double-click event in place of a normal
    // press. The button has to take it as a press, so that the release after it counts as the
    // second click.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(10, 10), FButton.mapToGlobal(QPointF(10, 10)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&FButton, &doubleClick);
    Release(FButton, QPoint(10, 10));
    EXPECT_EQ(clicks, 2);
}

// Pixel (1, 1) lies outside the icon and shows the background, while (15, 16) lies inside it and
// shows the foreground. An image is a snapshot, so each change of state needs a new Render before
// the pixels are read again.
TEST_F(TKVToolButtonTest, WithoutHandlersNoHoverOrPressedFeedbackButSelectedShows)
{
    FButton.SetIconType(itBlack);
    FButton.SetIconName(QStringLiteral("square"));
    Enter(FButton);
    QImage image = Render(FButton);
    EXPECT_EQ(At(image, 1, 1), White);
    EXPECT_EQ(At(image, 15, 16), Black); // the icon (3..27, 4..28) in the text colour
    Press(FButton, QPoint(10, 10));
    image = Render(FButton);
    EXPECT_EQ(At(image, 1, 1), White);
    EXPECT_EQ(At(image, 15, 16), Black);
    Release(FButton, QPoint(10, 10));

    FButton.SetSelected(true);
    image = Render(FButton);
    EXPECT_EQ(At(image, 1, 1), Orange);
    EXPECT_EQ(At(image, 15, 16), SelectedText);
}

TEST_F(TKVToolButtonTest, WithAClickHandlerHoverAndPressedShow)
{
    // A handler for OnMouseUp counts as reacting to clicks just as OnClick does. Each pass makes
    // its own button so that only one of the two is ever set.
    for (const bool useMouseUp : {false, true}) {
        SCOPED_TRACE(useMouseUp ? "OnMouseUp" : "OnClick");
        TKVToolButton button;
        if (useMouseUp)
            button.OnMouseUp = [](TKVToolButton*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {};
        else
            button.OnClick = [](TKVToolButton*) {};
        EXPECT_EQ(At(Render(button), 1, 1), White);
        Enter(button);
        EXPECT_EQ(At(Render(button), 1, 1), HoverGrey);
        Press(button, QPoint(10, 10));
        EXPECT_EQ(At(Render(button), 1, 1), Orange);
        Release(button, QPoint(10, 10));
        // After the release the mouse is still over the button, so the hover colour goes away only
        // with the leave event.
        Leave(button);
        EXPECT_EQ(At(Render(button), 1, 1), White);
    }
}

// At 30 by 30 the zone starts at y 20, so the move to y 25 lights the strip. Pixel (1, 28) is in
// the strip beside the arrow and (1, 1) is in the main part, which stays white although OnClick is
// set.
TEST_F(TKVToolButtonTest, SelectDropdownStripLightsAlone)
{
    FButton.SetIconType(itBlack);
    FButton.SetIconName(QStringLiteral("SQUARE"));
    FButton.SetDropdownStyle(bdsSelect);
    FButton.OnClick = [](TKVToolButton*) {};
    Enter(FButton);
    Move(FButton, QPoint(5, 25));
    const QImage image = Render(FButton);
    // Strip (0, 20, 30, 30) around the arrow centred at (15, 25).
    EXPECT_EQ(At(image, 1, 28), HoverGrey);
    EXPECT_EQ(At(image, 1, 1), White);
    EXPECT_EQ(At(image, 15, 25), Black);
    // ASSERT and not EXPECT, because the next line dereferences the pointer and the test must stop
    // here if it is null.
    ASSERT_NE(FButton.DropDownIcon(), nullptr);
    EXPECT_EQ(FButton.DropDownIcon()->Width(), 10);
}

// The icon keeps the default type itColor. Disabling repaints even such an icon in the grey for
// disabled text, unless SetShowColorIconWhenDisabled asks for its own colours.
TEST_F(TKVToolButtonTest, DisabledColourIconKeepsItsColoursOnlyWhenAsked)
{
    FButton.SetIconName(QStringLiteral("Dark")); // a coloured icon of black pixels
    EXPECT_EQ(At(Render(FButton), 15, 16), Black);
    FButton.setEnabled(false);
    EXPECT_EQ(At(Render(FButton), 15, 16), Grey);
    FButton.SetShowColorIconWhenDisabled(true);
    EXPECT_EQ(At(Render(FButton), 15, 16), Black);
    ASSERT_NE(FButton.Icon(), nullptr);
    EXPECT_EQ(FButton.Icon()->Height(), 24);
}

// The image of 12 pixels is scaled up to the icon height of 24, unlike in the icon button, which
// keeps a custom icon at its own size. Icon() is read before any Render, so the resized icon has
// to be ready without painting. A null QImage removes the custom icon.
TEST_F(TKVToolButtonTest, CustomIconIsResizedToTheIconSize)
{
    FButton.SetCustomIcon(SolidImage(12, Qt::red));
    ASSERT_NE(FButton.Icon(), nullptr);
    EXPECT_EQ(FButton.Icon()->Width(), 24);
    EXPECT_EQ(At(Render(FButton), 15, 16), HexColor(0xFF0000));
    FButton.SetCustomIcon(QImage());
    EXPECT_EQ(FButton.Icon(), nullptr); // no IconName either
}

// The cases fix the order of precedence: disabled beats everything, then hover with OnClick, then
// the custom foreground. If none applies the result is clNone. The disabled case has every other
// flag set to show that it wins.
TEST(IconButtonRules, IconColour)
{
    TColorPalette palette;
    palette.SelectedText = Orange;
    const TColor hover = HexColor(0x0000FF);
    const TColor fore = HexColor(0x00FF00);
    struct TCase {
        const char* Name;
        bool Enabled, Hover, HasOnClick, Custom;
        TColor Expected;
    };
    const TCase cases[] = {
        {"disabled", false, true, true, true, HexColor(0xC0C0C0)},
        {"hover with OnClick", true, true, true, false, Orange},
        {"hover with OnClick, custom colours", true, true, true, true, hover},
        {"hover without OnClick", true, true, false, false, clNone},
        {"idle, custom colours", true, false, true, true, fore},
        {"idle", true, false, true, false, clNone},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IconButtonIconColor(palette, c.Enabled, c.Hover, c.HasOnClick, c.Custom, hover, fore), c.Expected);
    }
}

// With a caption the icon starts a quarter of its height from the left, 16 / 4 = 4, and the same
// gap follows it: 4 + 16 + 4 = 24. Its top is (21 - 16) / 2, truncated to 2. Without a caption it
// is centred both ways.
TEST(IconButtonRules, PlacementWithAndWithoutCaption)
{
    TIconButtonPlacement p = PlaceIconButton(60, 21, 16, 16, true);
    EXPECT_EQ(p.IconPos, QPoint(4, 2));
    EXPECT_EQ(p.CaptionRect, (TRect{24, 0, 60, 21}));
    p = PlaceIconButton(21, 21, 15, 15, false);
    EXPECT_EQ(p.IconPos, QPoint(3, 3));
}

class TKVIconButtonTest : public TOwnerDrawnTest {
protected:
    TKVIconButton FButton;
};

TEST_F(TKVIconButtonTest, IsCreated21By21WithMainPaletteColours)
{
    EXPECT_EQ(FButton.size(), QSize(21, 21));
    EXPECT_EQ(FButton.HoverColor(), MainPalette().Selected);
    EXPECT_EQ(FButton.BackColor(), MainPalette().Selected);
    EXPECT_EQ(FButton.ForeColor(), Black);
    EXPECT_EQ(&FButton.ColorPalette(), &MainPalette());
}

// Walks one button through its states in sequence, so the order matters: each check relies on the
// hover, handler and enabled state left by the steps before it.
TEST_F(TKVIconButtonTest, PaintsTheIconInTheColourOfItsState)
{
    FButton.SetIconName(QStringLiteral("SQUARE"));
    EXPECT_EQ(At(Render(FButton), 10, 10), Black);
    Enter(FButton);
    EXPECT_EQ(At(Render(FButton), 10, 10), Black); // no OnClick: no accent
    int clicks = 0;
    FButton.OnClick = [&](TKVIconButton*) { ++clicks; };
    // The handler was set while the mouse was already inside. The accent appears at the next paint
    // without another mouse event, so the colour is worked out from the current state when
    // painting.
    EXPECT_EQ(At(Render(FButton), 10, 10), MainPalette().SelectedText);
    Leave(FButton);
    EXPECT_EQ(At(Render(FButton), 10, 10), Black);
    FButton.setEnabled(false);
    EXPECT_EQ(At(Render(FButton), 10, 10), HexColor(0xC0C0C0));
    FButton.setEnabled(true);

    FButton.SetCustomColors(true);
    FButton.SetForeColor(HexColor(0x00FF00));
    FButton.SetHoverColor(HexColor(0x0000FF));
    EXPECT_EQ(At(Render(FButton), 10, 10), HexColor(0x00FF00));
    Enter(FButton);
    EXPECT_EQ(At(Render(FButton), 10, 10), HexColor(0x0000FF));

    Click(FButton, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST_F(TKVIconButtonTest, CustomColoursFillTheBackground)
{
    FButton.resize(60, 21);
    FButton.SetIconName(QStringLiteral("SQUARE"));
    FButton.SetCaption(QStringLiteral("Open"));
    FButton.SetCustomColors(true);
    FButton.SetBackColor(HexColor(0x123456));
    const QImage image = Render(FButton);
    EXPECT_EQ(At(image, 59, 1), HexColor(0x123456));
    // The icon, 21 pixels, begins a quarter of its height (5) from the left.
    EXPECT_EQ(At(image, 5, 10), Black);
    EXPECT_EQ(At(image, 4, 10), HexColor(0x123456));
}

// The icon of 10 pixels is centred at (21 - 10) / 2 = 5, so (10, 10) hits it and (2, 2) misses it.
// Once it is cleared, the named icon returns at the full height of 21. Render runs before each
// look at Icon(), so the test doesn't depend on when the icon is loaded.
TEST_F(TKVIconButtonTest, CustomIconShowsAtItsOwnSizeAndClearingFallsBackToTheName)
{
    FButton.SetIconName(QStringLiteral("SQUARE"));
    FButton.SetCustomIcon(SolidImage(10, Qt::red));
    const QImage image = Render(FButton);
    ASSERT_NE(FButton.Icon(), nullptr);
    EXPECT_EQ(FButton.Icon()->Width(), 10);
    EXPECT_EQ(At(image, 10, 10), HexColor(0xFF0000));
    EXPECT_NE(At(image, 2, 2), HexColor(0xFF0000)); // centred: 5..14
    FButton.SetCustomIcon(QImage());
    Render(FButton);
    EXPECT_EQ(FButton.Icon()->Width(), 21);
}
