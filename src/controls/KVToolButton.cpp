// The tool-bar button: its sizes, colours and placement as plain functions, and the control that
// loads its icons, paints and turns mouse input into clicks and drop-down selections.
#include "controls/KVToolButton.h"

#include "controls/KVComponentsCommon.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace velmora::controls {

namespace {

int TruncScaled(int AValue, float AScaleFactor)
{
    return static_cast<int>(core::Trunc(static_cast<double>(AValue) * static_cast<double>(AScaleFactor)));
}

const char* const DropdownIconName = "dropdown";

} // namespace

// --- sizes, colours and placement

TToolButtonSizes ToolButtonSizes(int AIconHeight, bool AHasIcon, bool AHasDropdownStyle, bool AHasCaption,
                                 int AScaledFontHeight, float AScaleFactor)
{
    TToolButtonSizes sizes;
    sizes.IconSize = AHasIcon ? core::ScaleValueBy(AIconHeight, AScaleFactor) : 0;
    sizes.Padding = TruncScaled(4, AScaleFactor);
    sizes.DropdownReserve = (AHasIcon || AHasDropdownStyle) ? core::ScaleValueBy(13, AScaleFactor) / 2 : 0;
    sizes.CaptionBand = AHasCaption ? std::abs(AScaledFontHeight) + sizes.Padding : 0;
    sizes.DropdownIconSize = core::ScaleValueBy(10, AScaleFactor);
    sizes.DropdownZone = core::ScaleValueBy(10, AScaleFactor);
    return sizes;
}

TToolButtonColors ToolButtonColors(const TColorPalette& APalette, const TToolButtonState& AState)
{
    TToolButtonColors colors;
    colors.Background = APalette.Background;
    colors.DropdownBackground = APalette.Background;
    colors.Foreground = APalette.Text;
    if (!AState.Enabled)
        colors.Foreground = APalette.DisabledText;

    const bool selectStyle = AState.DropdownStyle == bdsSelect;
    if (!AState.Selected && !AState.Pressed) {
        if (AState.MouseHover) {
            if (selectStyle && AState.MouseDropdownHover)
                colors.DropdownBackground = APalette.Hover;
            else if (AState.HasClickHandler)
                colors.Background = APalette.Hover;
        }
    } else {
        if (selectStyle && AState.Pressed && AState.MouseDropdownHover) {
            colors.DropdownBackground = APalette.Selected;
        } else if ((AState.Pressed && AState.HasClickHandler) || AState.Selected) {
            colors.Background = APalette.Selected;
            colors.Foreground = APalette.SelectedText;
        }
    }
    if (!selectStyle)
        colors.DropdownBackground = colors.Background;
    return colors;
}

TToolButtonPlacement PlaceToolButton(TKVButtonLayout ALayout, int AWidth, int AHeight,
                                     const TToolButtonSizes& ASizes, bool AHasIcon, bool AHasCaption)
{
    const int a = ASizes.IconSize;
    const int p = ASizes.Padding;
    const int d = ASizes.DropdownReserve;
    const int t = ASizes.CaptionBand;
    constexpr unsigned centred = tfCenter | tfVerticalCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix;

    TToolButtonPlacement placement;
    placement.HasIcon = AHasIcon;
    placement.HasCaption = AHasCaption;
    switch (ALayout) {
    case blIconTop:
        if (AHasCaption && AHasIcon) {
            placement.IconPos = QPoint((AWidth - a) / 2, (AHeight - a - t - d) / 2);
            placement.CaptionRect = TRect{p, AHeight - t - d - p / 2, AWidth - p, AHeight - d - p / 2};
            placement.CaptionFormat = tfCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix;
        } else if (AHasCaption) {
            placement.CaptionRect = TRect{p, 0, AWidth - p, AHeight};
            placement.CaptionFormat = centred;
        } else {
            placement.IconPos = QPoint((AWidth - a) / 2, p);
        }
        break;
    case blIconLeft:
        placement.IconPos = QPoint(a / 4, (AHeight - a) / 2);
        placement.CaptionRect = TRect{a + 2 * (a / 4), 0, AWidth, AHeight};
        placement.CaptionFormat = tfLeft | tfVerticalCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix;
        break;
    case blIconCenter:
        placement.IconPos = QPoint((AWidth - a) / 2, (AHeight - a) / 2);
        placement.CaptionRect = TRect{p, AHasIcon ? placement.IconPos.y() + a : 0, AWidth - p, AHeight};
        placement.CaptionFormat = centred;
        break;
    }
    return placement;
}

TToolButtonDropdownPlacement PlaceToolButtonDropdown(TButtonPopupPosition APosition, TKVButtonLayout ALayout,
                                                     int AWidth, int AHeight, const TToolButtonSizes& ASizes,
                                                     const TToolButtonPlacement& APlacement, int AIconWidth,
                                                     int AIconHeight, float AScaleFactor)
{
    const int d = ASizes.DropdownReserve;
    const int one = core::ScaleValueBy(1, AScaleFactor);
    const bool leftWithCaption = ALayout == blIconLeft && APlacement.HasCaption;
    TToolButtonDropdownPlacement result;
    if (APosition == bppBottom) {
        const int centreX = AWidth / 2;
        const int centreY = leftWithCaption ? APlacement.CaptionRect.Bottom - d + one : AHeight - d + one;
        result.Strip = TRect{0, centreY - AIconHeight / 2, AWidth, centreY + AIconHeight / 2};
        result.IconPos = QPoint(centreX - AIconWidth / 2, centreY - AIconHeight / 2);
    } else {
        const int rightEdge = AWidth - d + one;
        const int centreY = leftWithCaption ? AHeight / 2 : APlacement.IconPos.y() + ASizes.IconSize / 2;
        result.Strip = TRect{rightEdge - AIconWidth, centreY - AIconHeight / 2, rightEdge, centreY + AIconHeight / 2};
        result.IconPos = QPoint(rightEdge - AIconWidth, centreY - AIconHeight / 2);
    }
    return result;
}

int ToolButtonAutoWidth(TKVButtonLayout ALayout, int ATextWidth, int AIconHeight, int AHeight, float AScaleFactor)
{
    const int textWidth = ATextWidth + TruncScaled(8, AScaleFactor);
    int wanted = 0;
    int limit = 0;
    if (ALayout == blIconLeft) {
        wanted = textWidth + AIconHeight + TruncScaled(8, AScaleFactor);
        limit = 5 * AHeight;
    } else {
        wanted = std::max(textWidth, AHeight);
        limit = 2 * AHeight;
    }
    return std::min(wanted, limit);
}

bool InToolButtonDropdownZone(int AY, int AHeight, float AScaleFactor)
{
    return AY >= AHeight - core::ScaleValueBy(10, AScaleFactor);
}

// --- the button

TKVToolButton::TKVToolButton(QWidget* AParent)
    : QWidget(AParent)
    , FCustomIcon(std::make_unique<TPNGIcon>())
    , FColorPalette(&ContainerPalette())
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    resize(30, 30);
}

TKVToolButton::~TKVToolButton() = default;

QSize TKVToolButton::sizeHint() const
{
    return QSize(30, 30);
}

TToolButtonSizes TKVToolButton::Sizes() const
{
    return ToolButtonSizes(FIconHeight, WantsIcon(), FDropdownStyle != bdsNone, !FCaption.isEmpty(),
                           core::ScaledFont().pixelSize(), core::ScaleFactor());
}

bool TKVToolButton::WantsIcon() const
{
    return !FCustomIcon->Empty() || !FIconName.isEmpty();
}

void TKVToolButton::LoadIcon()
{
    const int size = Sizes().IconSize;
    if (FCustomIcon->Empty()) {
        if (FIconName.isEmpty()) {
            FIcon.reset();
            return;
        }
        TIconLoader loader;
        loader.SetIconType(FIconType);
        FIcon = loader.GetPNGIcon(FIconName, size);
    } else {
        auto icon = std::make_unique<TPNGIcon>();
        icon->SetIconType(FIconType);
        icon->Assign(*FCustomIcon);
        icon->ResizeIcon(size);
        FIcon = std::move(icon);
    }
}

void TKVToolButton::SetIconHeight(int AValue)
{
    FIconHeight = AValue;
    LoadIcon();
    update();
}

void TKVToolButton::SetIconName(const QString& AValue)
{
    FIconName = AValue;
    LoadIcon();
    update();
}

void TKVToolButton::SetIconType(TIconType AValue)
{
    if (AValue == FIconType)
        return;
    FIconType = AValue;
    LoadIcon();
    update();
}

void TKVToolButton::SetCustomIcon(const QImage& AImage)
{
    FCustomIcon->SetImage(AImage);
    LoadIcon();
    update();
}

void TKVToolButton::SetCustomIcon(const TPNGIcon& AIcon)
{
    FCustomIcon->Assign(AIcon);
    LoadIcon();
    update();
}

void TKVToolButton::LoadIconFromResource(const QString& AIconName)
{
    FCustomIcon->LoadFromResourceName(AIconName);
    LoadIcon();
    update();
}

void TKVToolButton::SetCaption(const QString& AValue)
{
    if (AValue == FCaption)
        return;
    FCaption = AValue;
    update();
    if (FAutoSize)
        AdjustWidth();
}

void TKVToolButton::SetSelected(bool AValue)
{
    FSelected = AValue;
    FMouseDown = AValue;
    update();
}

void TKVToolButton::SetLayout(TKVButtonLayout AValue)
{
    FLayout = AValue;
    update();
}

void TKVToolButton::SetDropdownStyle(TKVToolButtonDropdownStyle AValue)
{
    if (AValue == FDropdownStyle)
        return;
    FDropdownStyle = AValue;
    if (FDropdownStyle == bdsNone) {
        FDropDownIcon.reset();
    } else if (!FDropDownIcon) {
        TIconLoader loader;
        FDropDownIcon = loader.GetPNGIcon(QString::fromLatin1(DropdownIconName), Sizes().DropdownIconSize);
    }
    update();
}

void TKVToolButton::SetPopupPosition(TButtonPopupPosition AValue)
{
    FPopupPosition = AValue;
    update();
}

void TKVToolButton::SetAutoSize(bool AValue)
{
    if (AValue == FAutoSize)
        return;
    FAutoSize = AValue;
    if (FAutoSize)
        AdjustWidth();
}

void TKVToolButton::AdjustWidth()
{
    // The caption is measured in the unscaled font and the result scaled by the padding only, as
    // the form designer sized these buttons.
    const int textWidth = TextMetrics().TextWidth(FCaption, core::UnscaledFont());
    resize(ToolButtonAutoWidth(FLayout, textWidth, FIconHeight, height(), core::ScaleFactor()), height());
    updateGeometry();
}

void TKVToolButton::SetColorPalette(const TColorPalette& APalette)
{
    FColorPalette = &APalette;
    update();
}

void TKVToolButton::SetShowColorIconWhenDisabled(bool AValue)
{
    FShowColorIconWhenDisabled = AValue;
    update();
}

void TKVToolButton::SetName(const QString& AName)
{
    setObjectName(AName);
    setWindowTitle(AName);
}

void TKVToolButton::Click()
{
    if (FMouseDropdownHover && FDropdownStyle == bdsSelect) {
        if (OnDropdownSelect)
            OnDropdownSelect(this);
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(window());
    if (dialog)
        dialog->setResult(FModalResult);
    if (OnClick)
        OnClick(this);
    if (OnAfterClick)
        OnAfterClick(this);
    // A modal dialog ends once the click has left it a result, as a dialog button does; the
    // handlers may still have reset it to 0 to keep the dialog open.
    if (dialog && dialog->isModal() && dialog->isVisible() && dialog->result() != 0)
        dialog->done(dialog->result());
}

void TKVToolButton::paintEvent(QPaintEvent*)
{
    const TToolButtonSizes sizes = Sizes();
    if (WantsIcon() && (!FIcon || FIcon->Height() != sizes.IconSize))
        LoadIcon();
    if (FDropdownStyle != bdsNone && !FDropDownIcon) {
        TIconLoader loader;
        FDropDownIcon = loader.GetPNGIcon(QString::fromLatin1(DropdownIconName), sizes.DropdownIconSize);
    }

    TToolButtonState state;
    state.Enabled = isEnabled();
    state.Selected = FSelected;
    state.Pressed = FMouseDown;
    state.MouseHover = FMouseHover;
    state.MouseDropdownHover = FMouseDropdownHover;
    state.HasClickHandler = static_cast<bool>(OnClick) || static_cast<bool>(OnMouseUp);
    state.DropdownStyle = FDropdownStyle;
    const TToolButtonColors colors = ToolButtonColors(*FColorPalette, state);

    QPainter painter(this);
    TCanvas canvas(painter);
    canvas.SetTrace(FCanvasTrace);
    canvas.FillRect(TRect{0, 0, width(), height()}, colors.Background);

    const bool hasIcon = FIcon != nullptr;
    const TToolButtonPlacement placement =
        PlaceToolButton(FLayout, width(), height(), sizes, hasIcon, !FCaption.isEmpty());
    if (hasIcon) {
        const bool ownColours = FIconType == itColor && (isEnabled() || FShowColorIconWhenDisabled);
        FIcon->SetForeColor(ownColours ? clNone : colors.Foreground);
        const QPoint at = placement.IconPos;
        FIcon->Draw(canvas, TRect{at.x(), at.y(), at.x() + FIcon->Width(), at.y() + FIcon->Height()});
    }
    if (placement.HasCaption) {
        canvas.SetFont(core::ScaledFont());
        canvas.SetFontColor(colors.Foreground);
        canvas.SetBrushStyle(bsClear);
        canvas.DrawText(placement.CaptionRect, FCaption, placement.CaptionFormat);
    }

    if (FDropdownStyle != bdsNone && FDropDownIcon) {
        FDropDownIcon->SetForeColor(colors.Foreground);
        const TToolButtonDropdownPlacement dropdown =
            PlaceToolButtonDropdown(FPopupPosition, FLayout, width(), height(), sizes, placement,
                                    FDropDownIcon->Width(), FDropDownIcon->Height(), core::ScaleFactor());
        canvas.FillRect(dropdown.Strip, colors.DropdownBackground);
        const QPoint at = dropdown.IconPos;
        FDropDownIcon->Draw(canvas, TRect{at.x(), at.y(), at.x() + FDropDownIcon->Width(),
                                          at.y() + FDropDownIcon->Height()});
    }
}

void TKVToolButton::enterEvent(QEnterEvent* AEvent)
{
    FMouseHover = true;
    repaint();
    if (OnMouseEnter)
        OnMouseEnter(this);
    QWidget::enterEvent(AEvent);
}

void TKVToolButton::leaveEvent(QEvent* AEvent)
{
    FMouseHover = false;
    FMouseDropdownHover = false;
    update();
    if (OnMouseLeave)
        OnMouseLeave(this);
    QWidget::leaveEvent(AEvent);
}

void TKVToolButton::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    const bool inZone = InToolButtonDropdownZone(point.y(), height(), core::ScaleFactor());
    if (inZone != FMouseDropdownHover) {
        FMouseDropdownHover = inZone;
        update();
    }
    if (OnMouseMove)
        OnMouseMove(this, AEvent->modifiers(), point.x(), point.y());
    QWidget::mouseMoveEvent(AEvent);
}

void TKVToolButton::MousePressed(QMouseEvent* AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        FMouseDown = true;
        FClicking = true;
        repaint();
    }
    if (OnMouseDown)
        OnMouseDown(this, AEvent->button(), AEvent->modifiers(), point.x(), point.y());
}

void TKVToolButton::mousePressEvent(QMouseEvent* AEvent)
{
    MousePressed(AEvent);
}

void TKVToolButton::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // No double-click style: the second press of a fast pair is one more press.
    MousePressed(AEvent);
}

void TKVToolButton::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton) {
        const bool click = FClicking && rect().contains(point);
        FClicking = false;
        if (click)
            Click();
        FMouseDown = false;
        update();
    }
    if (OnMouseUp)
        OnMouseUp(this, AEvent->button(), AEvent->modifiers(), point.x(), point.y());
}

void TKVToolButton::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FPopupMenu) {
        FPopupMenu->popup(AEvent->globalPos());
        AEvent->accept();
        return;
    }
    QWidget::contextMenuEvent(AEvent);
}

void TKVToolButton::changeEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(AEvent);
}

} // namespace velmora::controls
