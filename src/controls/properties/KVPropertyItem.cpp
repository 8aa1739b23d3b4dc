// Property rows: geometry, buttons, mouse handling and painting.
#include "controls/properties/KVPropertyItem.h"

#include "controls/IconLoaderUnit.h"
#include "controls/KVComponentsCommon.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/ui/ScaleUnit.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora::controls {

namespace {

std::int32_t TruncToInt32(double AValue)
{
    return static_cast<std::int32_t>(AValue);
}

// Designed pixels times the scale factor, truncated.
std::int32_t ScaledTrunc(std::int32_t AValue)
{
    return TruncToInt32(static_cast<double>(AValue) * core::ScaleFactor());
}

void DrawWrappedText(TCanvas& ACanvas, const TRect& ARect, const QString& AText)
{
    const QStringList lines = WrapTextLines(AText, ACanvas.Font(), ARect.Width());
    const int lineHeight = TextMetrics().TextHeight(QStringLiteral("X"), ACanvas.Font());
    int y = ARect.Top;
    for (const QString& line : lines) {
        ACanvas.TextRect(ARect, ARect.Left, y, line);
        y += lineHeight;
    }
}

} // namespace

// --- geometry

QStringList WrapTextLines(const QString& AText, const QFont& AFont, std::int32_t AWidth)
{
    QStringList lines;
    if (AText.isEmpty())
        return lines;
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const TTextMetrics& metrics = TextMetrics();
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const QStringList words = paragraph.split(QLatin1Char(' '));
        QString line;
        bool started = false;
        for (const QString& word : words) {
            if (!started) {
                line = word;
                started = true;
                continue;
            }
            const QString candidate = line + QLatin1Char(' ') + word;
            if (metrics.TextWidth(candidate, AFont) <= AWidth) {
                line = candidate;
            } else {
                lines.append(line);
                line = word;
            }
        }
        lines.append(line);
    }
    return lines;
}

std::int32_t WrappedTextHeight(const QString& AText, const QFont& AFont, std::int32_t AWidth)
{
    const auto count = static_cast<std::int32_t>(WrapTextLines(AText, AFont, AWidth).size());
    return count == 0 ? 0 : count * TextMetrics().TextHeight(QStringLiteral("X"), AFont);
}

QFont DescriptionFont()
{
    QFont font = core::ScaledFont();
    // One step smaller: the platform's negative character heights grow towards zero.
    const int step = static_cast<int>(std::lround(core::ScaleFactor()));
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, font.pixelSize() - step));
    return font;
}

bool PropertyRowInputBelowText(const TPropertyRowShape& AShape, std::int32_t AWidth, float AScaleFactor)
{
    if (AShape.Text.isEmpty() && AShape.Description.isEmpty())
        return true;
    if (AShape.GroupMinTextWidth < 0)
        return false;
    return static_cast<double>(AShape.GroupMinTextWidth) * AScaleFactor >
           static_cast<double>(AWidth - AShape.InputWidth);
}

TPropertyRowGeometry CalcPropertyRowGeometry(const TPropertyRowShape& AShape, std::int32_t AWidth,
                                             float AScaleFactor)
{
    TPropertyRowGeometry g;
    g.Border = TruncToInt32(12.0 * AScaleFactor);
    g.InputBelowText = PropertyRowInputBelowText(AShape, AWidth, AScaleFactor);
    const std::int32_t ind = AShape.IndentWidth;
    const std::int32_t textWidth = g.InputBelowText
                                       ? AWidth - 2 * g.Border - ind
                                       : AWidth - 3 * g.Border - AShape.InputWidth - AShape.ButtonsWidth - ind;
    const std::int32_t left = g.Border + ind;
    g.TextRect = TRect{left, g.Border / 2, left + textWidth, 20};
    g.TextRect.Bottom = g.TextRect.Top + WrappedTextHeight(AShape.Text, core::ScaledFont(), textWidth);
    g.TextBottom = g.TextRect.Bottom;
    if (!AShape.Description.isEmpty()) {
        const std::int32_t y = g.TextRect.Bottom + TruncToInt32(3.0 * AScaleFactor);
        // The right edge is the text width itself, so the description wraps Border + indent
        // earlier than the text.
        g.DescriptionRect = TRect{left, y, textWidth, y + 20};
        g.DescriptionRect.Bottom = y + WrappedTextHeight(AShape.Description, DescriptionFont(), textWidth - left);
        g.TextBottom = g.DescriptionRect.Bottom;
    }
    const std::int32_t h =
        g.InputBelowText ? g.TextBottom + AShape.InputHeight : std::max(AShape.InputHeight, g.TextBottom);
    g.Height = h + g.Border / 2 - 1;
    return g;
}

std::int32_t PropertyRowButtonIndexAt(const std::vector<std::int32_t>& AButtonWidths, std::int32_t AWidth,
                                      std::int32_t ABorder, std::int32_t ADefaultButtonIndex, std::int32_t AX)
{
    const auto count = static_cast<std::int32_t>(AButtonWidths.size());
    if (count > 0) {
        std::int32_t right = AWidth - ABorder;
        for (std::int32_t i = count - 1; i >= 0; --i) {
            right -= AButtonWidths[static_cast<std::size_t>(i)];
            if (AX > right)
                return i;
        }
    }
    return ADefaultButtonIndex >= 0 && ADefaultButtonIndex < count ? ADefaultButtonIndex : -1;
}

bool PropertyRowMatchesFilter(const QString& AText, const QString& ADescription, const QString& AFilter)
{
    if (AFilter.isEmpty())
        return true;
    return AText.toLower().contains(AFilter) || ADescription.toLower().contains(AFilter);
}

// --- TKVPropButton

TKVPropButton::TKVPropButton(TKVButtonsCollection* ACollection)
    : FCollection(ACollection), FIconName(QStringLiteral("BROWSE"))
{
}

TKVPropButton::~TKVPropButton() = default;

std::int32_t TKVPropButton::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TKVPropButton::FreeIcons()
{
    FIcon.reset();
    FCheckBoxIcon.reset();
}

void TKVPropButton::NotifyOwner()
{
    if (FCollection && FCollection->Owner()) {
        FCollection->Owner()->RealignKVLayout();
        FCollection->Owner()->update();
    }
}

void TKVPropButton::SetButtonType(TKVButtonType AValue)
{
    if (AValue == FButtonType)
        return;
    FreeIcons();
    FButtonType = AValue;
    FIconName = QStringLiteral("Checkmark");
    NotifyOwner();
}

void TKVPropButton::SetIconName(const QString& AValue)
{
    if (AValue == FIconName)
        return;
    FIconName = AValue;
    FreeIcons();
    NotifyOwner();
}

void TKVPropButton::SetEnabled(bool AValue)
{
    if (AValue == FEnabled)
        return;
    FEnabled = AValue;
    NotifyOwner();
}

void TKVPropButton::SetChecked(bool AValue)
{
    if (AValue == FChecked)
        return;
    FChecked = AValue;
    NotifyOwner();
}

void TKVPropButton::SetCaption(const QString& AValue)
{
    if (AValue == FCaption)
        return;
    FCaption = AValue;
    NotifyOwner();
}

void TKVPropButton::Toggle()
{
    if (FButtonType == btCheckBox)
        SetChecked(!FChecked);
}

void TKVPropButton::RefreshButtonIcon(std::int32_t ASize)
{
    if (FIcon && FIcon->Height() == ASize)
        return;
    FreeIcons();
    const TIconLoader loader;
    FIcon = loader.GetPNGIcon(FIconName, ASize);
    if (FButtonType == btCheckBox)
        FCheckBoxIcon = loader.GetPNGIcon(QStringLiteral("CHECKBOX"), ASize);
}

// --- TKVButtonsCollection

TKVButtonsCollection::TKVButtonsCollection(TKVCustomPropertyItem* AOwner) : FComp(AOwner) {}

TKVButtonsCollection::~TKVButtonsCollection() = default;

TKVPropButton* TKVButtonsCollection::Items(std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

std::int32_t TKVButtonsCollection::IndexOf(const TKVPropButton* AButton) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AButton)
            return static_cast<std::int32_t>(i);
    return -1;
}

TKVPropButton* TKVButtonsCollection::Add()
{
    FItems.push_back(std::make_unique<TKVPropButton>(this));
    Changed();
    return FItems.back().get();
}

void TKVButtonsCollection::Delete(std::int32_t AIndex)
{
    Items(AIndex); // range check
    FItems.erase(FItems.begin() + AIndex);
    Changed();
}

void TKVButtonsCollection::Clear()
{
    FItems.clear();
    Changed();
}

void TKVButtonsCollection::BeginUpdate()
{
    ++FUpdateCount;
}

void TKVButtonsCollection::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

void TKVButtonsCollection::Changed()
{
    if (FUpdateCount > 0 || !FComp)
        return;
    FComp->RealignKVLayout();
    FComp->update();
}

// --- TKVCustomPropertyItem

TKVCustomPropertyItem::TKVCustomPropertyItem(QWidget* AParent)
    : TKVCustomControl(AParent), FButtons(std::make_unique<TKVButtonsCollection>(this))
{
    setMouseTracking(true);
    FBorder = ScaledTrunc(12);
}

TKVCustomPropertyItem::~TKVCustomPropertyItem()
{
    // The collection must not notify a row that is going away.
    FButtons.reset();
}

TKVPropertyGroup* TKVCustomPropertyItem::ParentGroup() const
{
    return dynamic_cast<TKVPropertyGroup*>(parentWidget());
}

void TKVCustomPropertyItem::LayoutChanged()
{
    RealignKVLayout();
    update();
}

void TKVCustomPropertyItem::SetDefaultButtonIndex(std::int32_t AValue)
{
    FDefaultButtonIndex = AValue;
    update();
}

void TKVCustomPropertyItem::SetRightTextMinWidth(std::int32_t AValue)
{
    if (AValue == FRightTextMinWidth)
        return;
    FRightTextMinWidth = AValue;
    LayoutChanged();
}

void TKVCustomPropertyItem::SetText(const QString& AValue)
{
    if (AValue == FText)
        return;
    FText = AValue;
    LayoutChanged();
}

void TKVCustomPropertyItem::SetRightText(const QString& AValue)
{
    if (AValue == FRightText)
        return;
    FRightText = AValue;
    LayoutChanged();
}

void TKVCustomPropertyItem::SetDescription(const QString& AValue)
{
    if (AValue == FDescription)
        return;
    FDescription = AValue;
    LayoutChanged();
}

void TKVCustomPropertyItem::SetIndent(std::int32_t AValue)
{
    if (AValue == FIndent)
        return;
    FIndent = AValue;
    LayoutChanged();
}

void TKVCustomPropertyItem::SetSelected(bool AValue)
{
    if (AValue == FSelected)
        return;
    FSelected = AValue;
    update();
}

void TKVCustomPropertyItem::SetInvalid(bool AValue)
{
    if (AValue == FInvalid)
        return;
    FInvalid = AValue;
    update();
}

void TKVCustomPropertyItem::SetEnabled(bool AValue)
{
    setEnabled(AValue);
    update();
}

std::int32_t TKVCustomPropertyItem::GetInputWidth(std::int32_t AWidth) const
{
    return 0;
}

std::int32_t TKVCustomPropertyItem::GetInputHeight() const
{
    return 0;
}

std::int32_t TKVCustomPropertyItem::GetMaxInputWidth() const
{
    return -1;
}

void TKVCustomPropertyItem::RowMouseDown() {}

void TKVCustomPropertyItem::RowClick() {}

bool TKVCustomPropertyItem::MatchesFilter(const QString& AFilter) const
{
    return PropertyRowMatchesFilter(FText, FDescription, AFilter);
}

std::int32_t TKVCustomPropertyItem::ButtonIconSize()
{
    return core::ScaleValue(16);
}

std::int32_t TKVCustomPropertyItem::ButtonWidth(std::int32_t AIndex) const
{
    const TKVPropButton* button = FButtons->Items(AIndex);
    const double s = core::ScaleFactor();
    const int caption = TextMetrics().TextWidth(button->Caption(), core::ScaledFont());
    return TruncToInt32(ButtonIconSize() + 5.0 * s + caption + 5.0 * s);
}

std::int32_t TKVCustomPropertyItem::ButtonsWidth() const
{
    if (FButtons->Count() == 0)
        return 0;
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < FButtons->Count(); ++i)
        total += ButtonWidth(i);
    return total + FBorder;
}

std::int32_t TKVCustomPropertyItem::IndentWidth() const
{
    return FIndent == 0 ? 0 : core::ScaleValue(FIndent * 12);
}

std::int32_t TKVCustomPropertyItem::RightTextWidth() const
{
    if (FRightText.isEmpty())
        return 0;
    return std::max(ScaledTrunc(FRightTextMinWidth), TextMetrics().TextWidth(FRightText, core::ScaledFont())) +
           ScaledTrunc(8);
}

TPropertyRowShape TKVCustomPropertyItem::Shape(std::int32_t AWidth) const
{
    TPropertyRowShape shape;
    shape.Text = FText;
    shape.Description = FDescription;
    shape.IndentWidth = IndentWidth();
    shape.InputWidth = GetInputWidth(AWidth);
    shape.InputHeight = GetInputHeight();
    shape.ButtonsWidth = ButtonsWidth();
    const TKVPropertyGroup* group = ParentGroup();
    shape.GroupMinTextWidth = group ? group->MinPropertyTextWidth() : -1;
    return shape;
}

bool TKVCustomPropertyItem::InputBelowText(std::int32_t AWidth) const
{
    return PropertyRowInputBelowText(Shape(AWidth), AWidth, core::ScaleFactor());
}

std::int32_t TKVCustomPropertyItem::CalcTextRects(std::int32_t AWidth)
{
    const TPropertyRowGeometry g = CalcPropertyRowGeometry(Shape(AWidth), AWidth, core::ScaleFactor());
    FBorder = g.Border;
    FTextRect = g.TextRect;
    FDescriptionRect = g.DescriptionRect;
    return g.TextBottom;
}

void TKVCustomPropertyItem::AdjustToColumnWidth(std::int32_t AWidth)
{
    const TPropertyRowGeometry g = CalcPropertyRowGeometry(Shape(AWidth), AWidth, core::ScaleFactor());
    FBorder = g.Border;
    FTextRect = g.TextRect;
    FDescriptionRect = g.DescriptionRect;
    if (g.Height != height())
        resize(width(), g.Height);
}

std::int32_t TKVCustomPropertyItem::GetButtonIndexAt(std::int32_t AX) const
{
    std::vector<std::int32_t> widths;
    widths.reserve(static_cast<std::size_t>(FButtons->Count()));
    for (std::int32_t i = 0; i < FButtons->Count(); ++i)
        widths.push_back(ButtonWidth(i));
    return PropertyRowButtonIndexAt(widths, width(), FBorder, FDefaultButtonIndex, AX);
}

void TKVCustomPropertyItem::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(this);
    TCanvas canvas(painter);
    PaintRow(canvas);
}

void TKVCustomPropertyItem::PaintRow(TCanvas& ACanvas)
{
    const TColorPalette& palette = ContainerPalette();
    const TColor rowColor = FromQColor(this->palette().color(backgroundRole()));
    const int w = width();
    const int h = height();
    const int ind = IndentWidth();
    const bool enabled = isEnabled();
    const double s = core::ScaleFactor();

    ACanvas.FillRect(TRect{0, 0, w, h}, rowColor);
    if (enabled) {
        const TRect band{ind + FBorder / 2, 0, w - FBorder / 2, h};
        if (FSelected)
            ACanvas.FillRect(band, palette.Selected);
        else if (FInvalid)
            ACanvas.FillRect(band, palette.Invalid);
        else if (FHover)
            ACanvas.FillRect(band, palette.Hover);
    }

    ACanvas.SetBrushStyle(bsClear);
    ACanvas.SetFont(core::ScaledFont());
    ACanvas.SetFontColor(enabled ? palette.Text : palette.DisabledText);
    DrawWrappedText(ACanvas, FTextRect, FText);
    if (!FDescription.isEmpty()) {
        ACanvas.SetFont(DescriptionFont());
        ACanvas.SetFontColor(enabled ? palette.LightText : palette.DisabledText);
        DrawWrappedText(ACanvas, FDescriptionRect, FDescription);
        ACanvas.SetFont(core::ScaledFont());
    }

    ACanvas.SetPenStyle(psSolid);
    ACanvas.SetPenWidth(1);
    ACanvas.SetPenColor((rowColor & 0xFFFFFF) == clWhite ? TColor(13421772) : TColor(11184810));
    ACanvas.MoveTo(ind + FBorder / 2, h - 1);
    ACanvas.LineTo(w - FBorder / 2, h - 1);

    const bool below = InputBelowText(w);
    const int inputHeight = GetInputHeight();
    const int buttonsWidth = ButtonsWidth();
    if (!FRightText.isEmpty()) {
        const int textWidth = ACanvas.TextWidth(FRightText);
        const int textHeight = ACanvas.TextHeight(FRightText);
        const int x = w - FBorder - textWidth - buttonsWidth - TruncToInt32(5 * s);
        const int y = below ? (h - inputHeight - TruncToInt32(5 * s)) + (inputHeight - textHeight) / 2
                            : (h - textHeight) / 2;
        ACanvas.SetFontColor(enabled ? clBlack : TColor(8421504));
        ACanvas.TextOut(x + TruncToInt32(3 * s), y, FRightText);
    }

    const int iconSize = ButtonIconSize();
    for (std::int32_t i = 0; i < FButtons->Count(); ++i) {
        TKVPropButton* button = FButtons->Items(i);
        try {
            button->RefreshButtonIcon(iconSize);
        } catch (const core::Exception&) {
            continue; // no icon resource: the button stays blank
        }
        int x = w - FBorder;
        for (std::int32_t j = i; j < FButtons->Count(); ++j)
            x -= ButtonWidth(j);
        const int y = below ? (h - TruncToInt32(5 * s) - inputHeight) + (inputHeight - iconSize) / 2 : (h - iconSize) / 2;
        TColor color = palette.DisabledText;
        if (enabled && button->Enabled())
            color = (FHover && i == FButtonHover && !FSelected) ? palette.Selected : palette.Text;
        const TRect iconRect{x, y, x + iconSize, y + iconSize};
        if (button->ButtonType() == btButton) {
            if (TPNGIcon* icon = button->Icon()) {
                icon->SetForeColor(color);
                icon->Draw(ACanvas, iconRect);
            }
            if (!button->Caption().isEmpty()) {
                ACanvas.SetFontColor(color);
                ACanvas.TextOut(x + iconSize + TruncToInt32(5 * s), (h - ACanvas.TextHeight(button->Caption())) / 2,
                                button->Caption());
            }
        } else {
            if (TPNGIcon* box = button->CheckBoxIcon()) {
                box->SetForeColor(color);
                box->Draw(ACanvas, iconRect);
            }
            if (button->Checked()) {
                if (TPNGIcon* mark = button->Icon()) {
                    mark->SetForeColor(color);
                    mark->Draw(ACanvas, iconRect);
                }
            }
        }
    }
}

void TKVCustomPropertyItem::enterEvent(QEnterEvent* AEvent)
{
    TKVCustomControl::enterEvent(AEvent);
    FHover = true;
    update();
}

void TKVCustomPropertyItem::leaveEvent(QEvent* AEvent)
{
    TKVCustomControl::leaveEvent(AEvent);
    FHover = false;
    FButtonHover = -1;
    update();
}

void TKVCustomPropertyItem::mouseMoveEvent(QMouseEvent* AEvent)
{
    TKVCustomControl::mouseMoveEvent(AEvent);
    const std::int32_t index = GetButtonIndexAt(AEvent->position().toPoint().x());
    if (index != FButtonHover) {
        FButtonHover = index;
        update();
    }
}

void TKVCustomPropertyItem::mousePressEvent(QMouseEvent* AEvent)
{
    TKVCustomControl::mousePressEvent(AEvent);
    if (FButtonHover < 0)
        RowMouseDown();
}

void TKVCustomPropertyItem::mouseReleaseEvent(QMouseEvent* AEvent)
{
    TKVCustomControl::mouseReleaseEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    if (pos.x() <= 0 || pos.y() <= 0 || pos.x() >= width() || pos.y() >= height())
        return;
    if (OnPropertySelected)
        OnPropertySelected(this);
    const std::int32_t index = GetButtonIndexAt(pos.x());
    if (index < 0) {
        RowClick();
        if (OnClick)
            OnClick(this);
        return;
    }
    TKVPropButton* button = FButtons->Items(index);
    if (button->Enabled()) {
        button->Toggle();
        if (OnButtonClick)
            OnButtonClick(this, button);
    } else if (OnClick) {
        OnClick(this);
    }
}

void TKVCustomPropertyItem::changeEvent(QEvent* AEvent)
{
    TKVCustomControl::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange)
        update();
}

// --- TKVButtonPropertyItem

TKVButtonPropertyItem::TKVButtonPropertyItem(QWidget* AParent) : TKVCustomPropertyItem(AParent)
{
    Buttons().Add()->SetIconName(QStringLiteral("ARROW_RIGHT"));
    SetDefaultButtonIndex(0);
}

TKVPropButton* TKVButtonPropertyItem::DefaultButton() const
{
    const std::int32_t index = DefaultButtonIndex();
    return index >= 0 && index < Buttons().Count() ? Buttons().Items(index) : nullptr;
}

std::int32_t TKVButtonPropertyItem::GetInputWidth(std::int32_t AWidth) const
{
    return ButtonIconSize();
}

std::int32_t TKVButtonPropertyItem::GetInputHeight() const
{
    return ButtonIconSize();
}

} // namespace velmora::controls
