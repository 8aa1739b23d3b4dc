// The colour picker: the HSV/RGB conversions, hexadecimal texts, custom-colour lines and the
// swatch hit test as tables; then the form driven offscreen: the fields for a colour, typing a
// component or a hexadecimal text, choosing swatches with the mouse, the hue bar, the views the
// options give, and Execute with OK and Cancel.
#include "controls/ColorDialogUnit.h"

#include "InputControlsTestSupport.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/properties/KVInputPropertyItems.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::TOwnerDrawnTest;

TEST(ColorDialogRules, ConvertsBetweenRGBAndHSV)
{
    struct TCase {
        const char* Name;
        std::uint32_t RRGGBB;
        double HueDegrees, Saturation, Value;
    };
    // Hue, saturation and value as any colour picker gives them for these colours, except grey,
    // whose hue this dialog puts at 300 degrees.
    const TCase cases[] = {
        {"azure", 0x0080FF, 209.88, 1.0, 1.0},
        {"red", 0xFF0000, 0.0, 1.0, 1.0},
        {"lime", 0x00FF00, 120.0, 1.0, 1.0},
        {"magenta", 0xFF00FF, 300.0, 1.0, 1.0},
        {"olive", 0x808000, 60.0, 1.0, 128 / 255.0},
        {"rose", 0xFF0080, 329.88, 1.0, 1.0},
        {"grey", 0x808080, 300.0, 0.0, 128 / 255.0},
        {"black", 0x000000, 300.0, 0.0, 0.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const THSVColor hsv = ColorToHSV(HexColor(c.RRGGBB));
        EXPECT_NEAR(hsv.Hue * 360.0, c.HueDegrees, 0.01);
        EXPECT_DOUBLE_EQ(hsv.Saturation, c.Saturation);
        EXPECT_DOUBLE_EQ(hsv.Value, c.Value);
        EXPECT_EQ(HSVToColor(hsv), HexColor(c.RRGGBB));
    }
    // Every basic colour survives the round trip.
    for (TColor color : BasicColors())
        EXPECT_EQ(HSVToColor(ColorToHSV(color)), color);
    // A full turn is red again; inputs beyond 0..1 are clamped.
    EXPECT_EQ(HSVToColor(THSVColor{1.0, 1.0, 1.0}), HexColor(0xFF0000));
    EXPECT_EQ(HSVToColor(THSVColor{1.5, 2.0, -1.0}), HexColor(0x000000));
    EXPECT_EQ(HSVToColor(THSVColor{0.25, 0.0, 0.5}), HexColor(0x808080));
}

TEST(ColorDialogRules, HexTextsCustomLinesAndSwatches)
{
    struct TText {
        const char* Text;
        bool Valid;
    };
    const TText texts[] = {{"#12345", false}, {"123456", false}, {"#12G456", false}, {"#1234567", false},
                           {"#a0B1c2", true}, {"#000000", true}};
    for (const TText& t : texts) {
        SCOPED_TRACE(t.Text);
        EXPECT_EQ(IsValidHexColorText(QString::fromUtf8(t.Text)), t.Valid);
    }
    EXPECT_EQ(HexColorTextToColor(QStringLiteral("#a0B1c2")), HexColor(0xA0B1C2));
    EXPECT_EQ(ColorToHexColorText(HexColor(0x0080FF)), QStringLiteral("#0080FF"));

    QStringList lines;
    SetCustomColorAt(lines, 0, HexColor(0xFF0000));
    EXPECT_EQ(lines, QStringList{QStringLiteral("ColorA=0000FF")});
    SetCustomColorAt(lines, 2, HexColor(0x00FF00));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ColorA=0000FF"), QString(), QStringLiteral("ColorC=00FF00")}));
    TColor color = 0;
    EXPECT_TRUE(CustomColorAt(lines, 0, color));
    EXPECT_EQ(color, HexColor(0xFF0000));
    EXPECT_FALSE(CustomColorAt(lines, 1, color));
    EXPECT_FALSE(CustomColorAt(lines, 3, color));
    EXPECT_FALSE(CustomColorAt({QStringLiteral("ColorA=")}, 0, color));

    struct TPoint {
        int X, Y, Count, Index;
    };
    // Pitch 26 at 96 dpi, hit within 20 pixels of each cell's start.
    const TPoint points[] = {{0, 0, 48, 0},   {19, 19, 48, 0}, {20, 5, 48, -1}, {26, 0, 48, 1},
                             {185, 0, 48, 7}, {201, 0, 48, 7}, {202, 0, 48, -1}, {5, 26, 48, 8},  {5, 27, 16, 8},  {5, 52, 16, -1},
                             {210, 5, 48, -1}, {-1, 5, 48, -1}};
    for (const TPoint& p : points) {
        SCOPED_TRACE(::testing::Message() << p.X << "," << p.Y);
        EXPECT_EQ(ColorSwatchAt(QPoint(p.X, p.Y), p.Count), p.Index);
    }
}

TEST(ColorDialogRules, SaturationValueSquare)
{
    const QImage square = RenderSaturationValue(0.0, 100, 100);
    EXPECT_EQ(square.format(), QImage::Format_RGB888);
    // Top right: full saturation and value; bottom row: value 1/100, left column: grey.
    EXPECT_EQ(square.pixelColor(99, 0), QColor(255, 3, 3));
    EXPECT_EQ(square.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(square.pixelColor(0, 50), QColor(128, 128, 128));
    EXPECT_EQ(square.pixelColor(0, 99), QColor(3, 3, 3));
}

class ColorDialogTest : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        FIcons.Add(QStringLiteral("PNG_CHECKBOX_32"), velmora::controls::controltests::SolidImage(32, Qt::black));
    }

    void UseHSV(TColorDialogForm& AForm) { AForm.ColorSpaceCombo()->setCurrentIndex(1); }
    static QStringList Fields(TColorDialogForm& AForm)
    {
        return {AForm.FirstComponentEdit()->text(), AForm.SecondComponentEdit()->text(),
                AForm.ThirdComponentEdit()->text()};
    }
    static QStringList Labels(TColorDialogForm& AForm)
    {
        return {AForm.FirstComponentLabel()->text(), AForm.SecondComponentLabel()->text(),
                AForm.ThirdComponentLabel()->text()};
    }
};

TEST_F(ColorDialogTest, ShowsTheColourInBothColourSpaces)
{
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0x0080FF));
    TColorDialogForm form;
    form.Initialize(dialog);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Color"));
    EXPECT_EQ(form.CurrentColorEdit()->text(), QStringLiteral("#0080FF"));
    EXPECT_EQ(Fields(form), (QStringList{"0", "128", "255"}));
    EXPECT_EQ(Labels(form), (QStringList{"Red", "Green", "Blue"}));
    UseHSV(form);
    EXPECT_EQ(Fields(form), (QStringList{"210", "100", "100"}));
    EXPECT_EQ(Labels(form), (QStringList{"Hue", "Saturation", "Value"}));
    EXPECT_EQ(form.FirstComponentEdit()->Validator().MaxValue(), 360);
    EXPECT_EQ(form.SelectedColor(), HexColor(0x0080FF));
    // A dark colour: the marker on the square is white.
    EXPECT_EQ(form.SelectionIconColor(), clWhite);

    TColorDialogForm grey;
    dialog.SetColor(HexColor(0x808080));
    grey.Initialize(dialog);
    UseHSV(grey);
    EXPECT_EQ(Fields(grey), (QStringList{"300", "0", "50"}));
    EXPECT_EQ(grey.SelectedBasicColorIndex(), -1);
    dialog.SetColor(HexColor(0xFFFF00));
    grey.Initialize(dialog);
    EXPECT_EQ(grey.SelectedBasicColorIndex(), 36);
    EXPECT_EQ(grey.SelectionIconColor(), clBlack);
}

TEST_F(ColorDialogTest, TypingComponentsAndHexTexts)
{
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0x0080FF));
    TColorDialogForm form;
    form.Initialize(dialog);
    // RGB: all three fields make the colour.
    form.SecondComponentEdit()->setText(QStringLiteral("255"));
    EXPECT_EQ(form.SelectedColor(), HexColor(0x00FFFF));
    EXPECT_EQ(form.CurrentColorEdit()->text(), QStringLiteral("#00FFFF"));
    // An invalid component changes nothing.
    form.SecondComponentEdit()->setText(QStringLiteral("256"));
    EXPECT_EQ(form.SelectedColor(), HexColor(0x00FFFF));

    UseHSV(form);
    form.FirstComponentEdit()->setText(QStringLiteral("360"));
    EXPECT_EQ(form.SelectedColor(), HexColor(0xFF0000));
    EXPECT_EQ(form.CurrentColorEdit()->text(), QStringLiteral("#FF0000"));
    form.FirstComponentEdit()->setText(QStringLiteral("0"));
    EXPECT_EQ(form.SelectedColor(), HexColor(0xFF0000));

    TKVEdit* hex = form.CurrentColorEdit();
    for (const char* bad : {"#12345", "123456", "#12G456"}) {
        SCOPED_TRACE(bad);
        hex->setText(QString::fromUtf8(bad));
        EXPECT_FALSE(hex->Validator().ValidatePassed());
        EXPECT_EQ(hex->Validator().ValidateMessage(), QStringLiteral("Invalid hex color format"));
        EXPECT_EQ(hex->Validator().ClosestValidValue(), QStringLiteral("#FF0000"));
        EXPECT_EQ(form.SelectedColor(), HexColor(0xFF0000));
    }
    hex->setText(QStringLiteral("#a0B1c2"));
    EXPECT_TRUE(hex->Validator().ValidatePassed());
    EXPECT_EQ(form.SelectedColor(), HexColor(0xA0B1C2));
    // The text keeps its letter case.
    EXPECT_EQ(hex->text(), QStringLiteral("#a0B1c2"));
}

TEST_F(ColorDialogTest, CustomSlotFollowsTheChosenColour)
{
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0x0080FF));
    TColorDialogForm form;
    form.Initialize(dialog);
    TColorDialogPaintBox& custom = *form.CustomColorsPaintBox();
    TColorDialogPaintBox& basic = *form.BasicColorsPaintBox();
    // Slot C (the third), then the basic colour #00FF00 (row 3, column 7).
    Move(custom, QPoint(2 * 26 + 5, 5));
    EXPECT_EQ(form.HoverCustomColorIndex(), 2);
    Release(custom, QPoint(2 * 26 + 5, 5));
    EXPECT_EQ(form.SelectedCustomColorIndex(), 2);
    Leave(custom);
    EXPECT_EQ(form.HoverCustomColorIndex(), -1);
    Move(basic, QPoint(6 * 26 + 5, 2 * 26 + 5));
    Release(basic, QPoint(6 * 26 + 5, 2 * 26 + 5));
    EXPECT_EQ(form.SelectedColor(), HexColor(0x00FF00));
    EXPECT_EQ(form.SelectedBasicColorIndex(), 22);
    EXPECT_EQ(form.CustomColors(), (QStringList{QString(), QString(), QStringLiteral("ColorC=00FF00")}));

    // Choosing a filled slot makes its colour the working colour.
    TKVColorDialog other;
    other.SetCustomColors({QStringLiteral("ColorA=0000FF")});
    TColorDialogForm second;
    second.Initialize(other);
    Move(*second.CustomColorsPaintBox(), QPoint(5, 5));
    Release(*second.CustomColorsPaintBox(), QPoint(5, 5));
    EXPECT_EQ(second.SelectedColor(), HexColor(0xFF0000));
}

TEST_F(ColorDialogTest, HueBarAndSquareFollowTheMouse)
{
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0xFF0000));
    dialog.SetOptions({cdFullOpen});
    TColorDialogForm form;
    form.Initialize(dialog);
    TColorDialogPaintBox& hue = *form.HuePaintBox();
    ASSERT_EQ(hue.height(), 172);
    Press(hue, QPoint(5, -20));
    EXPECT_DOUBLE_EQ(form.HSVColor().Hue, 171.0 / 172.0);
    // Half way down: hue 85/172 of a turn (cyan-ish green).
    Press(hue, QPoint(5, 86));
    EXPECT_DOUBLE_EQ(form.HSVColor().Hue, 85.0 / 172.0);
    Release(hue, QPoint(5, 86));

    TColorDialogPaintBox& square = *form.SaturationValuePaintBox();
    Press(square, QPoint(86, 43));
    EXPECT_DOUBLE_EQ(form.HSVColor().Saturation, 0.5);
    EXPECT_DOUBLE_EQ(form.HSVColor().Value, 129.0 / 172.0);
    Press(square, QPoint(500, 500));
    EXPECT_DOUBLE_EQ(form.HSVColor().Saturation, 1.0);
    EXPECT_DOUBLE_EQ(form.HSVColor().Value, 0.0);
    EXPECT_EQ(form.SelectedColor(), HexColor(0x000000));
}

TEST_F(ColorDialogTest, OptionsChooseTheView)
{
    struct TCase {
        const char* Name;
        TColorDialogOptions Options;
        bool ButtonVisible, ButtonEnabled, Advanced;
        int Width;
    };
    const TCase cases[] = {
        {"default: compact", {}, true, true, false, 245},
        {"full open", {cdFullOpen}, true, false, true, 470},
        {"full open prevented", {cdPreventFullOpen}, false, true, true, 470},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVColorDialog dialog;
        dialog.SetOptions(c.Options);
        TColorDialogForm form;
        form.Initialize(dialog);
        EXPECT_EQ(!form.AdvancedButton()->isHidden(), c.ButtonVisible);
        EXPECT_EQ(form.AdvancedButton()->isEnabled(), c.ButtonEnabled);
        EXPECT_EQ(!form.ColorComponentsPanel()->isHidden(), c.Advanced);
        EXPECT_EQ(!form.HuePaintBox()->isHidden(), c.Advanced);
        EXPECT_EQ(form.width(), c.Width);
    }
    TKVColorDialog dialog;
    TColorDialogForm form;
    form.Initialize(dialog);
    form.AdvancedButton()->click();
    EXPECT_EQ(form.width(), 470);
    EXPECT_FALSE(form.AdvancedButton()->isEnabled());
    EXPECT_FALSE(form.SaturationValuePaintBox()->isHidden());
}

TEST_F(ColorDialogTest, ExecuteReturnsTheColourOnlyOnOK)
{
    auto pressLater = [](bool AOK, std::function<void(TColorDialogForm&)> AAction) {
        QTimer::singleShot(0, [AOK, AAction] {
            auto* form = dynamic_cast<TColorDialogForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            if (AAction)
                AAction(*form);
            (AOK ? form->OKButton() : form->CancelButton())->click();
        });
    };
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0x0080FF));
    dialog.SetCustomColors({QStringLiteral("ColorA=0000FF")});
    pressLater(true, nullptr);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), HexColor(0x0080FF));

    auto chooseSlotCThenGreen = [](TColorDialogForm& AForm) {
        Move(*AForm.CustomColorsPaintBox(), QPoint(2 * 26 + 5, 5));
        Release(*AForm.CustomColorsPaintBox(), QPoint(2 * 26 + 5, 5));
        Move(*AForm.BasicColorsPaintBox(), QPoint(6 * 26 + 5, 2 * 26 + 5));
        Release(*AForm.BasicColorsPaintBox(), QPoint(6 * 26 + 5, 2 * 26 + 5));
    };
    pressLater(false, chooseSlotCThenGreen);
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), HexColor(0x0080FF));
    EXPECT_EQ(dialog.CustomColors(), QStringList{QStringLiteral("ColorA=0000FF")});

    pressLater(true, chooseSlotCThenGreen);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), HexColor(0x00FF00));
    EXPECT_EQ(dialog.CustomColors(),
              (QStringList{QStringLiteral("ColorA=0000FF"), QString(), QStringLiteral("ColorC=00FF00")}));
}

TEST_F(ColorDialogTest, LeavingAnInvalidHexTextKeepsTheCurrentColour)
{
    TKVColorDialog dialog;
    dialog.SetColor(HexColor(0x0080FF));
    dialog.SetOptions({cdFullOpen});
    TColorDialogForm form;
    form.Initialize(dialog);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.SecondComponentEdit()->setText(QStringLiteral("0"));
    form.ThirdComponentEdit()->setText(QStringLiteral("0"));
    ASSERT_EQ(form.SelectedColor(), HexColor(0x000000));
    form.CurrentColorEdit()->setFocus(Qt::TabFocusReason);
    form.CurrentColorEdit()->selectAll();
    QTest::keyClicks(form.CurrentColorEdit(), QStringLiteral("#12G"));
    form.FirstComponentEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form.CurrentColorEdit()->text(), QStringLiteral("#000000"));
    EXPECT_EQ(form.SelectedColor(), HexColor(0x000000));
}
