// The edit with an icon button and a character filter: the filter rules, the button tracked by the
// mouse and by Ctrl+Enter, the filtered paste and the text fixed up when the edit is left.
#include "controls/search/SearchEdit.h"

#include "controls/ControlsText.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVComponentsCommon.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "core/ui/ScaleUnit.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmora::controls {

namespace {

bool IsAlwaysPassingControlChar(QChar ACh)
{
    switch (ACh.unicode()) {
    case 1:  // Ctrl+A
    case 3:  // Ctrl+C
    case 8:  // backspace
    case 22: // Ctrl+V
    case 24: // Ctrl+X
    case 26: // Ctrl+Z
        return true;
    default:
        return false;
    }
}

// The grey of an idle button icon.
constexpr TColor ButtonIconColor = 0x808080;
// The button zone for the cursor starts this far left of the button strip.
constexpr int CursorZoneExtra = 4;

} // namespace

bool SearchEditAcceptsChar(TTextType ATextType, bool AAcceptNegative, const QString& AAcceptCharList,
                           const QString& AText, int ACaretPos, QChar ACh)
{
    if (IsAlwaysPassingControlChar(ACh) || ACh == QLatin1Char('\r'))
        return true;
    const QChar minus = QLatin1Char('-');
    switch (ATextType) {
    case IntegerText:
    case FloatText:
        if (ACh == minus)
            return AAcceptNegative && !AText.contains(minus) && ACaretPos == 0;
        if (ATextType == FloatText && ACh == QLatin1Char('.'))
            return !AText.contains(QLatin1Char('.'));
        return IsDigit(ACh);
    case IdentText:
        if (!IsIdentChar(ACh, ACaretPos == 0))
            return false;
        break;
    case NormalText:
        break;
    }
    return AAcceptCharList.isEmpty() || AAcceptCharList.contains(ACh);
}

QString SearchEditFilterPaste(TTextType ATextType, const QString& APasted)
{
    if (ATextType == NormalText)
        return APasted;
    QString result;
    for (int i = 0; i < APasted.size(); ++i) {
        const QChar ch = APasted.at(i);
        bool keep = false;
        switch (ATextType) {
        case IntegerText:
            keep = ch == QLatin1Char('-') || IsDigit(ch);
            break;
        case FloatText:
            keep = ch == QLatin1Char('-') || ch == QLatin1Char('.') || IsDigit(ch);
            break;
        case IdentText:
            keep = IsIdentChar(ch, i == 0);
            break;
        case NormalText:
            keep = true;
            break;
        }
        if (keep)
            result += ch;
    }
    return result;
}

QString SearchEditExitText(TTextType ATextType, const QString& AText)
{
    if (ATextType == IntegerText) {
        std::int32_t value = 0;
        return AText.isEmpty() || !core::TryStrToInt(AText, value) ? QStringLiteral("0") : AText;
    }
    if (ATextType != FloatText)
        return AText;
    QString text = AText;
    if (text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('0'));
    if (text.isEmpty() || text.endsWith(QLatin1Char('.')))
        text.append(QLatin1Char('0'));
    double value = 0.0;
    if (!core::TryStrToFloat(text, value, core::InvariantFormatSettings()))
        text = QStringLiteral("0");
    return text;
}

QString SearchEditIconName(TLinkStyle ALinkStyle)
{
    switch (ALinkStyle) {
    case lsEllipsis:
        return QStringLiteral("browse");
    case lsDropDown:
        return QStringLiteral("dropdown");
    default:
        return QStringLiteral("search");
    }
}

// --- TSearchEdit

TSearchEdit::TSearchEdit(QWidget* AParent)
    : QLineEdit(AParent), FButtonWidth(core::ScaleValue(16)), FIcon(std::make_unique<TPNGIcon>())
{
    resize(121, 21);
    setMouseTracking(true);
    FAcceptNegative = true;
    LoadIcon();
}

TSearchEdit::~TSearchEdit() = default;

void TSearchEdit::LoadIcon()
{
    try {
        TIconLoader::SetPNGIcon(*FIcon, SearchEditIconName(FLinkStyle), 11, itBlack);
    } catch (const EResNotFound&) {
        // No icon resources at all: the button stays blank but still works.
        FIcon = std::make_unique<TPNGIcon>();
    }
}

void TSearchEdit::SetLinkStyle(TLinkStyle AValue)
{
    if (AValue == FLinkStyle)
        return;
    FLinkStyle = AValue;
    LoadIcon();
    UpdateTextRect();
}

void TSearchEdit::SetButtonCursor(Qt::CursorShape AValue)
{
    if (AValue == FButtonCursor)
        return;
    FButtonCursor = AValue;
    UpdateCursor(mapFromGlobal(QCursor::pos()));
}

QVariant TSearchEdit::Value() const
{
    switch (FTextType) {
    case IntegerText:
        return QVariant(core::StrToInt(text()));
    case FloatText:
        return QVariant(core::StrToFloat(text(), core::FormatSettings()));
    default:
        return QVariant(text());
    }
}

QRect TSearchEdit::ButtonStrip() const { return QRect(width() - FButtonWidth, 0, FButtonWidth, height()); }

QRect TSearchEdit::ButtonRect() const { return ButtonStrip(); }

void TSearchEdit::ButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
}

void TSearchEdit::UpdateTextRect()
{
    // The text stops where the button strip begins.
    setTextMargins(0, 0, FLinkStyle != lsNone ? FButtonWidth : 0, 0);
    update();
}

void TSearchEdit::paintEvent(QPaintEvent* AEvent)
{
    QLineEdit::paintEvent(AEvent);
    if (FLinkStyle == lsNone || FIcon->Empty())
        return;
    QPainter painter(this);
    TCanvas canvas(painter);
    FIcon->SetForeColor(FPressed ? ContainerPalette().Selected : ButtonIconColor);
    const QRect strip = ButtonStrip();
    const int x = strip.left() + (strip.width() - FIcon->Width()) / 2;
    const int y = strip.top() + (strip.height() - FIcon->Height()) / 2;
    FIcon->Draw(canvas, TRect{x, y, x + FIcon->Width(), y + FIcon->Height()});
}

void TSearchEdit::UpdatePressed(const QPoint& APoint)
{
    const bool pressed = ButtonRect().contains(APoint);
    if (pressed == FPressed)
        return;
    FPressed = pressed;
    update(ButtonStrip());
}

void TSearchEdit::UpdateCursor(const QPoint& APoint)
{
    const bool overButton = FLinkStyle != lsNone && APoint.x() >= width() - FButtonWidth - CursorZoneExtra &&
                            rect().contains(APoint);
    setCursor(overButton ? QCursor(FButtonCursor) : QCursor(Qt::IBeamCursor));
}

void TSearchEdit::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton && FLinkStyle != lsNone && ButtonStrip().contains(pos)) {
        FTracking = true;
        UpdatePressed(pos);
        AEvent->accept();
        return;
    }
    QLineEdit::mousePressEvent(AEvent);
}

void TSearchEdit::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    UpdateCursor(pos);
    if (FTracking) {
        UpdatePressed(pos);
        AEvent->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(AEvent);
}

void TSearchEdit::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (!FTracking) {
        QLineEdit::mouseReleaseEvent(AEvent);
        return;
    }
    const bool wasPressed = FPressed;
    FTracking = false;
    UpdatePressed(QPoint(-1, -1));
    AEvent->accept();
    if (AEvent->button() == Qt::LeftButton && wasPressed && FLinkStyle != lsNone)
        ButtonClick();
}

void TSearchEdit::leaveEvent(QEvent* AEvent)
{
    if (FTracking) {
        FTracking = false;
        UpdatePressed(QPoint(-1, -1));
    }
    QLineEdit::leaveEvent(AEvent);
}

void TSearchEdit::keyPressEvent(QKeyEvent* AEvent)
{
    const bool enter = AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter;
    if (enter && AEvent->modifiers().testFlag(Qt::ControlModifier) && FLinkStyle != lsNone) {
        ButtonClick();
        AEvent->accept();
        return;
    }
    if (AEvent->matches(QKeySequence::Paste)) {
        PasteFiltered();
        AEvent->accept();
        return;
    }
    // The character the key types: a control character for Ctrl plus a letter.
    QChar ch;
    const int key = AEvent->key();
    if (AEvent->modifiers().testFlag(Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        ch = QChar(static_cast<char16_t>(key - Qt::Key_A + 1));
    else if (enter)
        ch = QLatin1Char('\r');
    else if (key == Qt::Key_Backspace)
        ch = QChar(8);
    else if (AEvent->text().size() == 1 && AEvent->text().at(0).unicode() >= 32 &&
             AEvent->text().at(0).unicode() != 127)
        ch = AEvent->text().at(0); // Delete and the other keys without a character are not filtered
    if (!ch.isNull()) {
        if (ch == QLatin1Char('\r')) {
            QApplication::beep();
        } else {
            const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
            if (!SearchEditAcceptsChar(FTextType, FAcceptNegative, FAcceptCharList, text(), caret, ch)) {
                AEvent->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TSearchEdit::PasteFiltered()
{
    if (isReadOnly())
        return;
    const QString pasted = core::GetClipboardText();
    if (pasted.isEmpty())
        return;
    const QString filtered = SearchEditFilterPaste(FTextType, pasted);
    core::SetClipboardText(filtered);
    paste();
}

void TSearchEdit::focusInEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusInEvent(AEvent);
    if (FLinkStyle != lsNone)
        UpdateTextRect();
}

void TSearchEdit::focusOutEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // Leaving means the focus went to another control; a context menu or another application
    // taking the focus for a while does not leave the edit.
    if (AEvent->reason() == Qt::PopupFocusReason || AEvent->reason() == Qt::ActiveWindowFocusReason)
        return;
    const QString fixed = SearchEditExitText(FTextType, text());
    if (fixed != text())
        setText(fixed);
    update();
}

void TSearchEdit::resizeEvent(QResizeEvent* AEvent)
{
    QLineEdit::resizeEvent(AEvent);
    update();
}

} // namespace velmora::controls
