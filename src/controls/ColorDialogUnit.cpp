// The colour picker: HSV and RGB conversions, the basic and custom colour grids, the
// saturation/value square and hue bar with their mouse input, and the fields kept in step with the
// working colour.
#include "controls/ColorDialogUnit.h"

#include "controls/ControlsText.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "core/i18n/GNUGetText.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora::controls {

namespace {

constexpr TColor FrameSilver = HexColor(0xC0C0C0);
constexpr TColor SwatchFrame = HexColor(0xA3A3A3);
constexpr TColor SwatchMark = HexColor(0x535353);
constexpr int SwatchesPerRow = 8;
constexpr int CustomColorCount = 16;

// Rounds to the nearest integer; truncation would let a colour drift by one step when it goes to
// HSV and back.
int Channel(double AValue) { return static_cast<int>(std::nearbyint(AValue * 255.0)); }

int S(int AValue) { return core::ScaleValue(AValue); }

} // namespace

// --- plain rules

TColor HSVToColor(const THSVColor& AColor)
{
    // Clamping keeps the sector between 0 and 6 and the channels between 0 and 255, so rounding
    // errors in a caller's arithmetic cannot spill over.
    const double h = std::clamp(AColor.Hue, 0.0, 1.0);
    const double s = std::clamp(AColor.Saturation, 0.0, 1.0);
    const double v = std::clamp(AColor.Value, 0.0, 1.0);
    double r = v, g = v, b = v;
    // Without saturation all three channels stay at the value and the hue has no influence.
    if (s != 0.0) {
        // The colour circle is cut into six sectors, and f is the position within one. In each
        // sector one channel stays at v, one at p, and the third falls along q or rises along t.
        // Hue 0.5 at full saturation and value gives sector 3 with f = 0, so red is 0, green and
        // blue are 1: cyan.
        const double sector = h * 6.0;
        int i = static_cast<int>(std::floor(sector));
        const double f = sector - i;
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - s * f);
        const double t = v * (1.0 - s * (1.0 - f));
        if (i >= 6)
            i = 0; // a hue of exactly 1 is a full turn
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return RGBColor(Channel(r), Channel(g), Channel(b));
}

THSVColor ColorToHSV(TColor AColor)
{
    const int r = ColorRed(AColor), g = ColorGreen(AColor), b = ColorBlue(AColor);
    const int maxC = std::max({r, g, b});
    const int minC = std::min({r, g, b});
    const double delta = maxC - minC;
    THSVColor hsv;
    // Black has a maximum of zero and is caught here before the division.
    hsv.Saturation = maxC == 0 ? 0.0 : delta / maxC;
    hsv.Value = maxC / 255.0;
    // A grey has no hue of its own, so a fixed 5/6 (300 degrees) is reported. The return also
    // protects the divisions by delta below, since delta is zero here.
    if (hsv.Saturation == 0.0) {
        hsv.Hue = 5.0 / 6.0;
        return hsv;
    }
    double sixths = 0.0;
    // The largest channel decides which third of the circle the hue lies in, and the difference of
    // the other two shifts it by at most one sixth either way. On a tie red goes before green and
    // green before blue.
    if (r == maxC)
        sixths = (g - b) / delta;
    else if (g == maxC)
        sixths = (b - r) / delta + 2.0;
    else
        sixths = (r - g) / delta + 4.0;
    double degrees = sixths * 60.0;
    // Only the red case can be negative. Magenta (255, 0, 255) gives -1 sixth, which is -60
    // degrees and becomes 300.
    if (degrees < 0)
        degrees += 360.0;
    hsv.Hue = degrees / 360.0;
    return hsv;
}

// The position in this table is the swatch index that painting, hit testing and selection share.
// At eight per row the 48 entries fill six rows, so a change of order or length changes the grid.
const std::array<TColor, 48>& BasicColors()
{
    static const std::array<TColor, 48> colors = {
        HexColor(0xFF0000), HexColor(0x9E0B15), HexColor(0xBE032E), HexColor(0xE30D5E), HexColor(0xC93A95),
        HexColor(0xC763CF), HexColor(0xFF80FF), HexColor(0xFF00FF), HexColor(0xB305BC), HexColor(0x7C02AA),
        HexColor(0x5141BC), HexColor(0x8080FF), HexColor(0x9C9AF1), HexColor(0x6273C6), HexColor(0x0070FF),
        HexColor(0x0000FF), HexColor(0x1570B3), HexColor(0x618D8F), HexColor(0x00FFFF), HexColor(0x80FFFF),
        HexColor(0xA6E6AF), HexColor(0x00FF80), HexColor(0x00FF00), HexColor(0x02AA38), HexColor(0x008000),
        HexColor(0x92CD65), HexColor(0xAAE421), HexColor(0xEDFFBD), HexColor(0xF0FD93), HexColor(0xB9CA55),
        HexColor(0x93A240), HexColor(0x586402), HexColor(0x808000), HexColor(0xB1AB81), HexColor(0xD5D55E),
        HexColor(0xE6E613), HexColor(0xFFFF00), HexColor(0xF9BA04), HexColor(0xFF8000), HexColor(0xD3492C),
        HexColor(0xD25E4D), HexColor(0xEBADA0), HexColor(0xFFFFFF), HexColor(0xD6DAD6), HexColor(0xC0C0C0),
        HexColor(0xA29F9F), HexColor(0x696565), HexColor(0x000000),
    };
    return colors;
}

// Accepts exactly seven characters: '#' and six hexadecimal digits in either case. Short forms
// such as "#FFF" are refused.
bool IsValidHexColorText(const QString& AText)
{
    if (AText.size() != 7 || AText.at(0) != QLatin1Char('#'))
        return false;
    for (int i = 1; i < 7; ++i)
        if (!isxdigit(AText.at(i).toLatin1()) || AText.at(i).unicode() > 127)
            return false;
    return true;
}

// Expects a text that IsValidHexColorText has accepted, because a pair that cannot be read
// silently becomes 0. "#1570B3" gives red 21, green 112 and blue 179.
TColor HexColorTextToColor(const QString& AText)
{
    const int r = AText.mid(1, 2).toInt(nullptr, 16);
    const int g = AText.mid(3, 2).toInt(nullptr, 16);
    const int b = AText.mid(5, 2).toInt(nullptr, 16);
    return RGBColor(r, g, b);
}

QString ColorToHexColorText(TColor AColor)
{
    return QLatin1Char('#') + core::IntToHex(static_cast<std::uint64_t>(ColorRed(AColor)), 2) +
           core::IntToHex(static_cast<std::uint64_t>(ColorGreen(AColor)), 2) +
           core::IntToHex(static_cast<std::uint64_t>(ColorBlue(AColor)), 2);
}

// The position of the line decides which colour is meant; the name before '=' is not checked.
// AColor is written only on success, so the caller's value survives a missing, blank or malformed
// line.
bool CustomColorAt(const QStringList& ALines, int AIndex, TColor& AColor)
{
    if (AIndex < 0 || AIndex >= ALines.size())
        return false;
    const QString& line = ALines.at(AIndex);
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const QString value = line.mid(eq + 1).trimmed();
    std::int64_t number = 0;
    // The stored number is the colour integer itself, with blue in the high place: "ColorA=FF0000"
    // is blue, unlike the #RRGGBB text of the edit field. The range check refuses system colours
    // and anything else above three bytes.
    if (value.isEmpty() || !core::TryStrToInt64(QLatin1Char('$') + value, number) || number < 0 ||
        number > 0xFFFFFF)
        return false;
    AColor = static_cast<TColor>(number);
    return true;
}

void SetCustomColorAt(QStringList& ALines, int AIndex, TColor AColor)
{
    // Gaps are filled with empty lines, which CustomColorAt reads as unset. Writing index 2 into
    // an empty list leaves two blank lines followed by the entry for the third cell. AIndex must
    // not be negative.
    while (ALines.size() <= AIndex)
        ALines.append(QString());
    // The letter follows the index, A for 0 up to P for 15, the last of the sixteen custom cells.
    // The mask keeps the number to the six digits that CustomColorAt accepts.
    ALines[AIndex] = QStringLiteral("Color") + QChar(static_cast<char16_t>(65 + AIndex)) + QLatin1Char('=') +
                     core::IntToHex(static_cast<std::uint64_t>(AColor) & 0xFFFFFFu, 6);
}

int ColorSwatchAt(const QPoint& APoint, int ACount)
{
    // Negative coordinates have to go first: integer division rounds towards zero, so -5 / 26
    // would count as column 0.
    if (APoint.x() < 0 || APoint.y() < 0)
        return -1;
    const int pitch = S(20) + S(6);
    const int column = APoint.x() / pitch;
    const int row = APoint.y() / pitch;
    if (column >= SwatchesPerRow)
        return -1;
    // A point in the gap after a swatch belongs to none. Unscaled, the pitch is 26 and the swatch
    // 20: x = 30 is 4 pixels into column 1 and hits, x = 22 lies in the gap after column 0.
    if (APoint.x() - column * pitch >= pitch - S(6) || APoint.y() - row * pitch >= pitch - S(6))
        return -1;
    const int index = row * SwatchesPerRow + column;
    // Catches the rows below the grid and the unused end of a last row that is not full.
    return index < ACount ? index : -1;
}

QImage RenderSaturationValue(double AHue, int AWidth, int AHeight)
{
    QImage image(std::max(1, AWidth), std::max(1, AHeight), QImage::Format_RGB888);
    int lastPercent = -1;
    for (int r = 0; r < AHeight; ++r) {
        // Row 0 has the full value and the last row has 1 / AHeight, so the square darkens
        // downwards but does not quite reach black.
        const double value = static_cast<double>(AHeight - r) / AHeight;
        const int percent = static_cast<int>(value * 100.0);
        uchar* line = image.scanLine(r);
        // Rows whose value has the same whole percentage share one computed line, which saves most
        // of the conversions in a tall image. At a height of 172, rows 2 and 3 are at 98.8 and
        // 98.3 percent, so row 3 is a copy of row 2.
        if (r > 0 && percent == lastPercent) {
            std::copy(image.constScanLine(r - 1), image.constScanLine(r - 1) + 3 * AWidth, line);
            continue;
        }
        lastPercent = percent;
        for (int x = 0; x < AWidth; ++x) {
            const TColor c = HSVToColor(THSVColor{AHue, static_cast<double>(x) / AWidth, value});
            // Format_RGB888 stores red, green and blue as single bytes in this order. Rows are
            // padded to four bytes, which is why each one is fetched through scanLine and not
            // computed from the width.
            line[3 * x] = static_cast<uchar>(ColorRed(c));
            line[3 * x + 1] = static_cast<uchar>(ColorGreen(c));
            line[3 * x + 2] = static_cast<uchar>(ColorBlue(c));
        }
    }
    return image;
}

// --- the component

bool TKVColorDialog::Execute(QWidget* AParent)
{
    TColorDialogForm form(AParent);
    // Scaling comes before Initialize, because Initialize renders the bitmap at the current size
    // of its paint box.
    core::ScaleFormToScreen(&form);
    form.Initialize(*this);
    // The results are copied only on acceptance. The form works on its own copies, so cancelling
    // leaves the colour and the custom colours as they were.
    if (form.exec() != QDialog::Accepted)
        return false;
    FColor = form.SelectedColor();
    FCustomColors = form.CustomColors();
    return true;
}

// --- paint boxes

void TColorDialogPaintBox::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter painter(this);
    TCanvas canvas(painter);
    OnPaint(canvas);
}

void TColorDialogPaintBox::mousePressEvent(QMouseEvent* AEvent)
{
    // The base handler is not called, so the event stays accepted and a press does not travel on
    // to the dialog.
    if (OnMouseDown)
        OnMouseDown(AEvent);
}

void TColorDialogPaintBox::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (OnMouseMove)
        OnMouseMove(AEvent);
}

void TColorDialogPaintBox::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (OnMouseUp)
        OnMouseUp(AEvent);
}

void TColorDialogPaintBox::leaveEvent(QEvent*)
{
    if (OnMouseLeave)
        OnMouseLeave();
}

// --- the form

TColorDialogForm::TColorDialogForm(QWidget* AParent) : QDialog(AParent), FSelectionIcon(std::make_unique<TPNGIcon>())
{
    CreateControls();
}

TColorDialogForm::~TColorDialogForm() = default;

void TColorDialogForm::CreateControls()
{
    setWindowTitle(Tr("Color"));
    resize(464, 349);
    // Positions and sizes in this method are unscaled design pixels; Execute scales the form
    // afterwards.
    auto place = [](QWidget* AWidget, int ALeft, int ATop, int AWidth, int AHeight) {
        AWidget->setGeometry(ALeft, ATop, AWidth, AHeight);
    };
    auto label = [this](QWidget* AParent, const QString& AText, int ALeft, int ATop) {
        auto* l = new TKVLabel(AText, AParent);
        l->move(ALeft, ATop);
        l->adjustSize();
        return l;
    };
    FBasicColorsLabel = label(this, Tr("Basic colors"), 13, 9);
    FBasicColorsPaintBox = new TColorDialogPaintBox(this);
    place(FBasicColorsPaintBox, 9, 28, 210, 160);
    FCustomColorsLabel = label(this, Tr("Custom colors"), 13, 199);
    FCustomColorsPaintBox = new TColorDialogPaintBox(this);
    place(FCustomColorsPaintBox, 9, 218, 210, 52);
    FAdvancedButton = new TKVButton(Tr("Advanced"), this);
    place(FAdvancedButton, 123, 275, 96, 25);
    FSaturationValuePaintBox = new TColorDialogPaintBox(this);
    place(FSaturationValuePaintBox, 232, 12, 172, 172);
    FHuePaintBox = new TColorDialogPaintBox(this);
    place(FHuePaintBox, 416, 12, 20, 172);

    FColorComponentsPanel = new QWidget(this);
    place(FColorComponentsPanel, 232, 185, 215, 115);
    FCurrentColorEdit = new TKVEdit(FColorComponentsPanel);
    place(FCurrentColorEdit, 0, 11, 68, 21);
    FColorSpaceCombo = new TKVComboBox(FColorComponentsPanel);
    place(FColorSpaceCombo, 81, 11, 64, 21);
    FColorSpaceCombo->addItems({QStringLiteral("RGB"), QStringLiteral("HSV")});
    FColorSpaceCombo->setCurrentIndex(0);
    FColorPreviewPaintBox = new TColorDialogPaintBox(FColorComponentsPanel);
    place(FColorPreviewPaintBox, 0, 38, 68, 68);
    TKVEdit** edits[] = {&FFirstComponentEdit, &FSecondComponentEdit, &FThirdComponentEdit};
    TKVLabel** labels[] = {&FFirstComponentLabel, &FSecondComponentLabel, &FThirdComponentLabel};
    for (int i = 0; i < 3; ++i) {
        auto* edit = new TKVEdit(FColorComponentsPanel);
        // The third row sits one pixel lower, giving tops of 38, 62 and 87; its label is shifted
        // alike.
        place(edit, 81, 38 + 24 * i + (i == 2 ? 1 : 0), 64, 21);
        edit->Validator().SetMinValue(0);
        // 255 suits the initial RGB mode; UpdateForm sets the limit again whenever it fills the
        // fields.
        edit->Validator().SetMaxValue(255);
        edit->Validator().SetValidateType(vtInteger);
        edit->OnChange = [this](TKVEdit* ASender) { ComponentChanged(ASender); };
        *edits[i] = edit;
        *labels[i] = label(FColorComponentsPanel, QString(), 152, 41 + 24 * i + (i == 2 ? 1 : 0));
    }
    FCurrentColorEdit->SetOnCustomValidate(
        [this](TKVInputValidator*, const QString& AInput, TCustomValidateProps& AProps) {
            if (IsValidHexColorText(AInput))
                return;
            AProps.ValidatePassed = false;
            AProps.ValidateMessage = Tr("Invalid hex color format");
            // The fallback is the text of the colour last shown, which UpdateForm keeps current.
            AProps.ClosestValue = FLastColorText;
        });
    FCurrentColorEdit->OnChange = [this](TKVEdit*) { HexChanged(); };
    // Switching the colour space only shows the same working colour in other units, so a refresh
    // is enough and the colour is not recalculated.
    connect(FColorSpaceCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!FSelfChange)
            UpdateForm();
    });

    FOKButton = new TKVButton(Tr("OK"), this);
    place(FOKButton, 296, 317, 75, 25);
    FOKButton->setDefault(true);
    connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
    FCancelButton = new TKVButton(Tr("Cancel"), this);
    place(FCancelButton, 379, 317, 75, 25);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FAdvancedButton, &QPushButton::clicked, this, [this] { ShowAdvanced(); });

    FBasicColorsPaintBox->OnPaint = [this](TCanvas& ACanvas) { PaintBasicColors(ACanvas); };
    FCustomColorsPaintBox->OnPaint = [this](TCanvas& ACanvas) { PaintCustomColors(ACanvas); };
    FSaturationValuePaintBox->OnPaint = [this](TCanvas& ACanvas) { PaintSaturationValue(ACanvas); };
    FHuePaintBox->OnPaint = [this](TCanvas& ACanvas) { PaintHue(ACanvas); };
    FColorPreviewPaintBox->OnPaint = [this](TCanvas& ACanvas) { PaintPreview(ACanvas); };

    // Builds the move handler for either grid. The inner lambda captures ACustom by value because
    // it outlives this call. A repaint is requested only when the hovered swatch changes, not on
    // every mouse movement.
    auto swatchMove = [this](bool ACustom) {
        return [this, ACustom](QMouseEvent* AEvent) {
            const int index = ColorSwatchAt(AEvent->position().toPoint(),
                                            ACustom ? CustomColorCount : static_cast<int>(BasicColors().size()));
            int& hover = ACustom ? FHoverCustomColorIndex : FHoverBasicColorIndex;
            if (index != hover) {
                hover = index;
                (ACustom ? FCustomColorsPaintBox : FBasicColorsPaintBox)->update();
            }
        };
    };
    FBasicColorsPaintBox->OnMouseMove = swatchMove(false);
    FCustomColorsPaintBox->OnMouseMove = swatchMove(true);
    // The release position is not looked at: ChooseSwatch takes the swatch that the last move left
    // hovered, and does nothing when that was a gap.
    FBasicColorsPaintBox->OnMouseUp = [this](QMouseEvent*) { ChooseSwatch(false); };
    FCustomColorsPaintBox->OnMouseUp = [this](QMouseEvent*) { ChooseSwatch(true); };
    FBasicColorsPaintBox->OnMouseLeave = [this] {
        FHoverBasicColorIndex = -1;
        FBasicColorsPaintBox->update();
    };
    FCustomColorsPaintBox->OnMouseLeave = [this] {
        FHoverCustomColorIndex = -1;
        FCustomColorsPaintBox->update();
    };
    FHuePaintBox->OnMouseDown = [this](QMouseEvent* AEvent) {
        if (AEvent->button() == Qt::LeftButton)
            HueMouse(AEvent->position().toPoint());
    };
    FHuePaintBox->OnMouseMove = [this](QMouseEvent* AEvent) {
        // A move event has no button of its own, so the held buttons are tested here, while the
        // press handler tests the one that caused it.
        if (AEvent->buttons().testFlag(Qt::LeftButton))
            HueMouse(AEvent->position().toPoint());
    };
    FSaturationValuePaintBox->OnMouseDown = [this](QMouseEvent* AEvent) {
        if (AEvent->button() == Qt::LeftButton)
            SaturationValueMouse(AEvent->position().toPoint());
    };
    FSaturationValuePaintBox->OnMouseMove = [this](QMouseEvent* AEvent) {
        if (AEvent->buttons().testFlag(Qt::LeftButton))
            SaturationValueMouse(AEvent->position().toPoint());
    };
}

void TColorDialogForm::Initialize(const TKVColorDialog& AColorDialog)
{
    try {
        TIconLoader::SetPNGIcon(*FSelectionIcon, QStringLiteral("CHECKBOX"), 16, itBlack);
    } catch (const EResNotFound&) {
        // A missing icon must not stop the dialog. The pointer stays valid, as later code uses it
        // without a null test, and PaintSaturationValue skips an icon that is empty.
        FSelectionIcon = std::make_unique<TPNGIcon>();
    }
    FSelectionIcon->SetForeColor(clWhite);
    FCustomColors = AColorDialog.CustomColors();
    FHSVColor = ColorToHSV(AColorDialog.Color());
    FSelectedColor = HSVToColor(FHSVColor);
    const auto& basic = BasicColors();
    const auto found = std::find(basic.begin(), basic.end(), FSelectedColor);
    FSelectedBasicColorIndex = found == basic.end() ? -1 : static_cast<int>(found - basic.begin());
    // SetWorkingColor renders only when the hue changes, so the first bitmap has to be made here.
    RenderSatValueBitmap();
    UpdateForm();
    FLastColorText = FCurrentColorEdit->text();

    const bool buttonVisible = !AColorDialog.Options().Contains(cdPreventFullOpen);
    FAdvancedButton->setVisible(buttonVisible);
    // With cdFullOpen the form is already expanded, which leaves the visible button nothing to do.
    FAdvancedButton->setEnabled(!(buttonVisible && AColorDialog.Options().Contains(cdFullOpen)));
    // The local flag is used because isVisible would still be false while the dialog is not shown.
    // With neither option set the form starts 245 design pixels wide with the right-hand controls
    // hidden; with cdFullOpen alone it starts at 470.
    const bool compact = buttonVisible && FAdvancedButton->isEnabled();
    FColorComponentsPanel->setVisible(!compact);
    FSaturationValuePaintBox->setVisible(!compact);
    FHuePaintBox->setVisible(!compact);
    resize(core::ScaleValue(compact ? 245 : 470), height());
}

void TColorDialogForm::ShowAdvanced()
{
    FColorComponentsPanel->setVisible(true);
    FSaturationValuePaintBox->setVisible(true);
    FHuePaintBox->setVisible(true);
    resize(core::ScaleValue(470), height());
    // Expanding is one way: the button is disabled and nothing in the form folds it back.
    FAdvancedButton->setEnabled(false);
}

TColor TColorDialogForm::SelectionIconColor() const { return FSelectionIcon->ForeColor(); }

void TColorDialogForm::RenderSatValueBitmap()
{
    FSatValueBitmap =
        RenderSaturationValue(FHSVColor.Hue, FSaturationValuePaintBox->width(), FSaturationValuePaintBox->height());
}

void TColorDialogForm::SetWorkingColor(const THSVColor& AColor)
{
    // Has to be compared before the assignment below. The bitmap depends on the hue alone, so
    // dragging in the saturation/value square skips the costly rendering. The exact comparison
    // works because an untouched hue is a plain copy.
    const bool hueChanged = AColor.Hue != FHSVColor.Hue;
    FHSVColor = AColor;
    if (hueChanged)
        RenderSatValueBitmap();
    UpdateForm();
}

void TColorDialogForm::UpdateForm()
{
    // Filling the fields below can fire their change handlers, which would read half-updated
    // fields and call back into this method; the flag makes them return at once. An early return
    // added before it is cleared would leave the handlers mute.
    FSelfChange = true;
    FSelectedColor = HSVToColor(FHSVColor);
    const double luminance = 0.21 * ColorRed(FSelectedColor) / 255.0 + 0.72 * ColorGreen(FSelectedColor) / 255.0 +
                             0.07 * ColorBlue(FSelectedColor) / 255.0;
    // The weights add up to 1, with green counting most. Yellow reaches 0.93 and gets a black
    // marker, pure blue only 0.07 and gets a white one.
    FSelectionIcon->SetForeColor(luminance > 0.5 ? clBlack : clWhite);
    // A chosen custom cell follows the working colour from then on, so every later change is
    // stored in it without a separate command.
    if (FSelectedCustomColorIndex >= 0)
        SetCustomColorAt(FCustomColors, FSelectedCustomColorIndex, FSelectedColor);
    const auto& basic = BasicColors();
    const auto found = std::find(basic.begin(), basic.end(), FSelectedColor);
    FSelectedBasicColorIndex = found == basic.end() ? -1 : static_cast<int>(found - basic.begin());

    TKVEdit* edits[] = {FFirstComponentEdit, FSecondComponentEdit, FThirdComponentEdit};
    TKVLabel* labels[] = {FFirstComponentLabel, FSecondComponentLabel, FThirdComponentLabel};
    // Pure green shows as 0, 255, 0 in RGB and as 120, 100, 100 in HSV. The fields hold rounded
    // numbers; the exact colour stays in FHSVColor.
    const bool hsv = FColorSpaceCombo->currentIndex() == 1;
    const int values[] = {
        hsv ? static_cast<int>(core::Round(FHSVColor.Hue * 360.0)) : ColorRed(FSelectedColor),
        hsv ? static_cast<int>(core::Round(FHSVColor.Saturation * 100.0)) : ColorGreen(FSelectedColor),
        hsv ? static_cast<int>(core::Round(FHSVColor.Value * 100.0)) : ColorBlue(FSelectedColor),
    };
    const int maxima[] = {hsv ? 360 : 255, hsv ? 100 : 255, hsv ? 100 : 255};
    const char* names[] = {hsv ? "Hue" : "Red", hsv ? "Saturation" : "Green", hsv ? "Value" : "Blue"};
    for (int i = 0; i < 3; ++i) {
        // The limit goes in before the value, so that a hue of 300 is not set against the 255 left
        // over from RGB.
        edits[i]->Validator().SetMaxValue(maxima[i]);
        edits[i]->SetIntegerValue(values[i]);
        labels[i]->setText(Tr(names[i]));
        labels[i]->adjustSize();
    }
    const QString hexText = ColorToHexColorText(FSelectedColor);
    // Ignoring the case leaves a text such as "#ff8000" as the user typed it when it already names
    // the current colour.
    if (FCurrentColorEdit->text().compare(hexText, Qt::CaseInsensitive) != 0)
        FCurrentColorEdit->setText(hexText);
    // The field's fallback follows the colour shown: an invalid text put back on leaving must not
    // bring an older colour back.
    FLastColorText = FCurrentColorEdit->text();
    FSelfChange = false;

    FBasicColorsPaintBox->update();
    FCustomColorsPaintBox->update();
    FSaturationValuePaintBox->update();
    FHuePaintBox->update();
    FColorPreviewPaintBox->update();
}

void TColorDialogForm::ComponentChanged(TKVEdit* AEdit)
{
    if (FSelfChange || !AEdit->Validator().ValidatePassed())
        return;
    THSVColor color = FHSVColor;
    if (FColorSpaceCombo->currentIndex() == 0) {
        // In RGB a single channel can alter hue, saturation and value together, so all three
        // fields are read and converted as one colour.
        color = ColorToHSV(RGBColor(FFirstComponentEdit->GetIntegerValue(), FSecondComponentEdit->GetIntegerValue(),
                                    FThirdComponentEdit->GetIntegerValue()));
    } else {
        // In HSV only the edited field is taken over. Reading the other two back would replace
        // their exact values with the rounded numbers on display.
        const double value = AEdit->GetIntegerValue();
        if (AEdit == FFirstComponentEdit)
            color.Hue = value / 360.0;
        else if (AEdit == FSecondComponentEdit)
            color.Saturation = value / 100.0;
        else
            color.Value = value / 100.0;
    }
    FHSVColor = color;
    RenderSatValueBitmap();
    UpdateForm();
}

void TColorDialogForm::HexChanged()
{
    if (FSelfChange || !FCurrentColorEdit->Validator().ValidatePassed())
        return;
    FLastColorText = FCurrentColorEdit->text();
    SetWorkingColor(ColorToHSV(HexColorTextToColor(FLastColorText)));
}

void TColorDialogForm::ChooseSwatch(bool ACustom)
{
    if (!ACustom) {
        if (FHoverBasicColorIndex < 0)
            return;
        // The custom selection is not cleared, so when a custom cell is chosen, UpdateForm also
        // writes this basic colour into it. That is how a basic colour gets into the custom grid.
        SetWorkingColor(ColorToHSV(BasicColors()[static_cast<std::size_t>(FHoverBasicColorIndex)]));
        return;
    }
    if (FHoverCustomColorIndex < 0)
        return;
    // The index has to change before SetWorkingColor runs; otherwise UpdateForm would store the
    // new colour in the previously chosen cell.
    FSelectedCustomColorIndex = FHoverCustomColorIndex;
    TColor color = 0;
    // An unset cell has no colour to load, so it is only marked. It receives its colour with the
    // next change of the working colour.
    if (CustomColorAt(FCustomColors, FSelectedCustomColorIndex, color))
        SetWorkingColor(ColorToHSV(color));
    else
        FCustomColorsPaintBox->update();
}

void TColorDialogForm::HueMouse(const QPoint& APoint)
{
    const int height = FHuePaintBox->height();
    // While a button is held, Qt keeps sending moves from outside the box, so the position is
    // limited to the rows of the bar.
    const int y = std::clamp(APoint.y(), 0, height - 1);
    THSVColor color = FHSVColor;
    // The hue grows upwards, from 0 in the last row to just under 1 in the first. In a bar 172
    // high, y = 85 gives 86 / 172 = 0.5, which is cyan.
    color.Hue = static_cast<double>(height - y - 1) / height;
    SetWorkingColor(color);
}

void TColorDialogForm::SaturationValueMouse(const QPoint& APoint)
{
    const int width = FSaturationValuePaintBox->width();
    const int height = FSaturationValuePaintBox->height();
    THSVColor color = FHSVColor;
    // The limit is the width itself, not the last column, so dragging past the right edge reaches
    // full saturation. In the same way, dragging below the square reaches a value of exactly 0.
    color.Saturation = static_cast<double>(std::clamp(APoint.x(), 0, width)) / width;
    color.Value = static_cast<double>(height - std::clamp(APoint.y(), 0, height)) / height;
    SetWorkingColor(color);
}

// --- painting

void TColorDialogForm::PaintSwatches(TCanvas& ACanvas, int ACount, bool ACustom)
{
    const int size = S(20);
    const int pitch = S(20) + S(6);
    const int origin = S(4);
    const int markGap = S(2);
    const int hover = ACustom ? FHoverCustomColorIndex : FHoverBasicColorIndex;
    const int chosen = ACustom ? FSelectedCustomColorIndex : FSelectedBasicColorIndex;
    for (int i = 0; i < ACount; ++i) {
        // Unscaled, swatch 9 is in column 1 of row 1 and starts at 4 + 26 = 30 in both directions.
        const int left = origin + (i % SwatchesPerRow) * pitch;
        const int top = origin + (i / SwatchesPerRow) * pitch;
        const TRect rect{left, top, left + size, top + size};
        TColor color = 0;
        // A custom cell may be unset and then shows its frame only; a basic swatch always has a
        // colour, which the comma expression assigns before it yields true.
        const bool filled = ACustom ? CustomColorAt(FCustomColors, i, color)
                                    : (color = BasicColors()[static_cast<std::size_t>(i)], true);
        if (filled)
            ACanvas.FillRect(rect, color);
        ACanvas.SetBrushColor(SwatchFrame);
        ACanvas.FrameRect(rect);
        if (i == hover || i == chosen) {
            ACanvas.SetBrushColor(SwatchMark);
            // The mark lies 2 pixels outside the swatch, before scaling. The gap of 6 leaves room
            // for it, so marks on two neighbouring swatches do not touch.
            ACanvas.FrameRect(TRect{left - markGap, top - markGap, left + size + markGap, top + size + markGap});
        }
    }
}

void TColorDialogForm::PaintBasicColors(TCanvas& ACanvas)
{
    PaintSwatches(ACanvas, static_cast<int>(BasicColors().size()), false);
}

void TColorDialogForm::PaintCustomColors(TCanvas& ACanvas) { PaintSwatches(ACanvas, CustomColorCount, true); }

void TColorDialogForm::PaintSaturationValue(TCanvas& ACanvas)
{
    const int width = FSaturationValuePaintBox->width();
    const int height = FSaturationValuePaintBox->height();
    ACanvas.Draw(0, 0, FSatValueBitmap);
    if (!FSelectionIcon->Empty()) {
        // The inverse of the mouse mapping: saturation runs to the right and value upwards, so a
        // fully saturated, full-value colour sits in the top right corner.
        const int x = static_cast<int>(core::Round(FHSVColor.Saturation * width));
        const int y = static_cast<int>(core::Round(height - FHSVColor.Value * height));
        const int w = FSelectionIcon->Width(), h = FSelectionIcon->Height();
        // The icon is centred on the point and may hang over the edge, where the widget cuts it
        // off. Adding the full width to the halved start keeps an odd size intact.
        FSelectionIcon->Draw(ACanvas, TRect{x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h});
    }
    // The frame comes last, so that neither the bitmap nor the marker covers it.
    ACanvas.SetBrushColor(FrameSilver);
    ACanvas.FrameRect(TRect{0, 0, width, height});
}

void TColorDialogForm::PaintHue(TCanvas& ACanvas)
{
    const int width = FHuePaintBox->width();
    const int height = FHuePaintBox->height();
    const int left = S(2);
    // The strip is narrower than the box so that the marker stands out on both sides: unscaled, a
    // box 20 wide gets a strip from column 2 to 18.
    const int right = left + width - S(4) + 1;
    for (int i = 0; i < height; ++i)
        ACanvas.FillRect(TRect{left, i, right, i + 1},
                         HSVToColor(THSVColor{static_cast<double>(height - i) / height, 1.0, 1.0}));
    ACanvas.SetBrushColor(FrameSilver);
    ACanvas.FrameRect(TRect{left, 0, right, height});
    int y = static_cast<int>(core::Round(height - FHSVColor.Hue * height));
    // Keeps the whole marker inside the bar at both ends; the height has to be at least twice S(3)
    // for the two limits to stay in order. At a height of 172, hue 0.5 puts the marker on rows 83
    // to 88.
    y = std::clamp(y, S(3), height - S(3));
    const TRect marker{0, y - S(3), width, y + S(3)};
    ACanvas.FillRect(marker, clWhite);
    ACanvas.SetBrushColor(FrameSilver);
    ACanvas.FrameRect(marker);
}

void TColorDialogForm::PaintPreview(TCanvas& ACanvas)
{
    const TRect rect{0, 0, FColorPreviewPaintBox->width(), FColorPreviewPaintBox->height()};
    // FSelectedColor is set by UpdateForm, which also requests this repaint, so the preview
    // matches the fields.
    ACanvas.FillRect(rect, FSelectedColor);
    ACanvas.SetBrushColor(FrameSilver);
    ACanvas.FrameRect(rect);
}

} // namespace velmora::controls
