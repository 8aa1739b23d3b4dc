// A wheel notch as the mouse gives it, over the middle of a combo box or a spin box, and the
// box's value read back; for the tests that the wheel changes nothing unless the box has focus.
#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <QWidget>

namespace velmora::apptests {

inline QString WheelBoxValue(QWidget* ABox)
{
    if (auto* combo = qobject_cast<QComboBox*>(ABox))
        return QString::number(combo->currentIndex());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(ABox))
        return spin->text();
    return QString();
}

// One notch down (towards the next entry, the smaller number) over ABox; its value afterwards.
inline QString WheelNotchOver(QWidget* ABox)
{
    const QPointF centre(ABox->rect().center());
    QWheelEvent event(centre, QPointF(ABox->mapToGlobal(centre.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(ABox, &event);
    return WheelBoxValue(ABox);
}

// The visible, enabled boxes under ARoot whose value a notch could change.
inline QList<QWidget*> WheelableBoxes(QWidget* ARoot)
{
    QList<QWidget*> boxes;
    for (QComboBox* combo : ARoot->findChildren<QComboBox*>())
        if (combo->isVisible() && combo->isEnabled() && combo->count() > 1)
            boxes << combo;
    for (QAbstractSpinBox* spin : ARoot->findChildren<QAbstractSpinBox*>())
        if (spin->isVisible() && spin->isEnabled() && !spin->isReadOnly())
            boxes << spin;
    return boxes;
}

} // namespace velmora::apptests
