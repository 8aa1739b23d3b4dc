// Finds the texts a shown window draws cut: every visible label, button, group-box title, tab and
// header section whose text (less its mnemonic "&") is wider than the room the widget gives it,
// and every text the control library's canvas drew past its clip or its widget, or shortened with
// an ellipsis. Each finding reads "<object name>: "<text>" needs N px, has M px".
#pragma once

#include "controls/Canvas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace velmora::testsupport {

// A caption as it is drawn: a single "&" marks the mnemonic and is not shown, "&&" shows one.
inline QString ShownCaption(const QString& AText)
{
    QString shown;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // An ampersand with a character after it is dropped and that character is copied unread,
        // so "Save && &Exit" becomes "Save & Exit". The bounds check keeps an ampersand that ends
        // the text.
        if (AText[i] == QLatin1Char('&') && i + 1 < AText.size()) {
            ++i;
        }
        shown += AText[i];
    }
    return shown;
}

// Splits at line breaks and measures each line by itself, because one measurement of the whole
// string would add the lines together. An empty text gives one empty line and so 0.
inline int WidestLine(const QFontMetrics& AMetrics, const QString& AText)
{
    int widest = 0;
    for (const QString& line : AText.split(QLatin1Char('\n')))
        widest = std::max(widest, AMetrics.horizontalAdvance(line));
    return widest;
}

// An unnamed widget borrows the name of its nearest named ancestor, followed by its own class: an
// unnamed QLabel somewhere inside "settingsPage" is reported as "settingsPage/QLabel". The loop
// ends at the first name found; with no named ancestor the class name stands alone.
inline QString WidgetName(const QWidget* AWidget)
{
    QString name = AWidget->objectName();
    for (const QWidget* parent = AWidget->parentWidget(); name.isEmpty() && parent != nullptr;
         parent = parent->parentWidget())
        if (!parent->objectName().isEmpty())
            name = parent->objectName() + QStringLiteral("/") + QString::fromLatin1(AWidget->metaObject()->className());
    return name.isEmpty() ? QString::fromLatin1(AWidget->metaObject()->className()) : name;
}

inline QString CutFinding(const QString& AWhere, const QString& AText, int ANeeded, int ARoom)
{
    return QStringLiteral("%1: \"%2\" needs %3 px, has %4 px").arg(AWhere, AText).arg(ANeeded).arg(ARoom);
}

// The cut texts of AWindow as it is shown now; AIgnore leaves out texts that may be shortened
// (long values elided on purpose). The window is painted once to see the canvas's texts.
inline QStringList CutCaptions(QWidget& AWindow, const std::function<bool(const QString&)>& AIgnore = {})
{
    QStringList found;
    // With a room of 80 px, a text of 81 px passes and one of 82 px is reported. AIgnore is tested
    // before it is called, since calling an empty std::function throws.
    const auto note = [&](const QString& AWhere, const QString& AText, int ANeeded, int ARoom) {
        // A pixel of rounding either way is no cut.
        if (ANeeded > ARoom + 1 && !(AIgnore && AIgnore(AText)))
            found << CutFinding(AWhere, AText, ANeeded, ARoom);
    };
    QList<QWidget*> widgets = AWindow.findChildren<QWidget*>();
    // findChildren goes through all descendants but leaves out the window itself, which may be a
    // label or button too.
    widgets.prepend(&AWindow);
    for (QWidget* widget : widgets) {
        // Visibility is asked relative to AWindow, so pages behind the current tab and other
        // hidden children are passed over.
        if (!widget->isVisibleTo(&AWindow) || widget->width() <= 0)
            continue;
        const QFontMetrics metrics(widget->font());
        QStyle* style = widget->style();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // QLabel treats "&" as a mnemonic only when it has a buddy; without one the character
            // is drawn and must be measured.
            const QString text = label->buddy() != nullptr ? ShownCaption(label->text()) : label->text();
            // Markup would be measured as if its tags were drawn, so rich text is left out. A text
            // that already holds an ellipsis character is passed over as well.
            if (text.isEmpty() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)) || text.contains(QChar(0x2026)))
                continue;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            // A wrapped label adapts its lines to its width, so what can run short is the height.
            // Both figures in this finding are heights.
            if (label->wordWrap()) {
                note(WidgetName(label), text, label->heightForWidth(label->width()), label->height());
                continue;
            }
            // Without wrapping, width and height are checked separately and one label can give two
            // findings. Two lines in a font 16 px high need 32 px.
            const int lines = int(text.count(QLatin1Char('\n'))) + 1;
            note(WidgetName(label), text, WidestLine(metrics, text), room.width());
            note(WidgetName(label) + QStringLiteral(" (height)"), text, metrics.height() * lines, room.height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = ShownCaption(button->text());
            if (text.isEmpty())
                continue;
            int needed = WidestLine(metrics, text);
            // The full width is the room for button classes not handled below; for the known ones
            // the style says what is left beside frame or indicator.
            int room = button->width();
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            // The icon shares the room with the text, with 4 px between them: a 60 px text beside
            // a 16 px icon needs 80 px.
            if (!button->icon().isNull())
                needed += button->iconSize().width() + 4;
            if (qobject_cast<QPushButton*>(button) != nullptr)
                room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            else if (qobject_cast<QCheckBox*>(button) != nullptr)
                room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
            else if (qobject_cast<QRadioButton*>(button) != nullptr)
                room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
            else if (auto* tool = qobject_cast<QToolButton*>(button)) {
                // An icon-only tool button may carry a text that it never draws.
                if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                    continue;
                room = button->width() - 6;
            }
            note(WidgetName(button), text, needed, room);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            const QString text = ShownCaption(box->title());
            if (text.isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            if (box->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            // Only the left edge of the style's rectangle is used, so the indent and a check box
            // before the title count as needed width. A 100 px title starting at 24 needs 124 px
            // of the box.
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            note(WidgetName(box), text, label.left() + metrics.horizontalAdvance(text), box->width());
        } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            const int frame = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            for (int i = 0; i < bar->count(); ++i) {
                if (!bar->isTabVisible(i))
                    continue;
                const QString text = ShownCaption(bar->tabText(i));
                const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
                // A 50 px text with 24 px of tab padding and a 16 px icon needs 50 + 24 + 20 = 94
                // px of its tab.
                note(WidgetName(bar) + QStringLiteral(" tab"), text, metrics.horizontalAdvance(text) + frame + icon,
                     bar->tabRect(i).width());
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->orientation() != Qt::Horizontal || header->model() == nullptr)
                continue;
            const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                    continue;
                const QString text = header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                // The margin counts on both sides, and the sorted section also needs its arrow and
                // one more margin. With a 60 px text, margin 4 and arrow 10, that is 68 px
                // unsorted and 82 px sorted.
                int needed = WidestLine(metrics, text) + 2 * margin;
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
                    needed += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
                note(WidgetName(header) + QStringLiteral(" section"), text, needed, header->sectionSize(i));
            }
        }
    }

    // The control library paints its own texts: each must lie within its clip and its widget.
    controls::TCanvasTrace trace;
    // The trace must be set before grab(), which paints the window at once and so fills it.
    controls::TCanvas::SetThreadTrace(&trace);
    (void)AWindow.grab();
    // Taken back right after the painting, because the trace is a local variable and the canvas
    // must not keep a pointer to it.
    controls::TCanvas::SetThreadTrace(nullptr);
    for (const controls::TCanvasTextRecord& record : trace.Texts) {
        if (record.Text.trimmed().isEmpty())
            continue;
        const QString where = record.Widget.isEmpty() ? QStringLiteral("canvas") : record.Widget;
        const int width = QFontMetrics(record.Font).horizontalAdvance(record.Text);
        // A shortened text is reported without the one-pixel allowance, and AIgnore is given the
        // full text. The room shown is the clip's width, or the width of the shortened text when
        // there is no clip.
        if (record.Whole != record.Text) {
            if (!(AIgnore && AIgnore(record.Whole)))
                found << CutFinding(where + QStringLiteral(" (shortened to \"") + record.Text + QStringLiteral("\")"),
                                    record.Whole, QFontMetrics(record.Font).horizontalAdvance(record.Whole),
                                    record.Clip.IsEmpty() ? width : record.Clip.Width());
            continue;
        }
        // The room starts as the widget's width and is narrowed by the clip: width 200 with a clip
        // from 20 to 150 leaves 20 to 150. An unknown width leaves the right side open.
        int left = 0;
        int right = record.Width > 0 ? record.Width : INT_MAX;
        if (!record.Clip.IsEmpty()) {
            left = std::max(left, record.Clip.Left);
            right = std::min(right, record.Clip.Right);
        }
        // A text that starts right of its room is not drawn at all (scrolled away); one that
        // starts left of it loses its beginning.
        if (record.X >= right)
            continue;
        // Each record gives at most one finding. A text that starts inside its room has only the
        // part from its start to the right edge: at 100 with the edge at 150, a 60 px text has 50
        // px.
        if (record.X < left - 1 && !(AIgnore && AIgnore(record.Text)))
            found << CutFinding(where + QStringLiteral(" (starts left of its room)"), record.Text, width,
                                right - left);
        else
            note(where, record.Text, width, right - record.X);
    }
    return found;
}

} // namespace velmora::testsupport
