#include "core/ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace velmora::core {
namespace {

bool IsValueBox(const QObject* AObject)
{
    return qobject_cast<const QComboBox*>(AObject) != nullptr || qobject_cast<const QAbstractSpinBox*>(AObject) != nullptr;
}

void TakeWheelFocus(QWidget* AWidget)
{
    if ((AWidget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        AWidget->setFocusPolicy(Qt::StrongFocus);
}

class TWheelGuard : public QObject {
protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Polish && IsValueBox(AWatched))
            TakeWheelFocus(static_cast<QWidget*>(AWatched));
        else if (AEvent->type() == QEvent::Wheel && IsValueBox(AWatched) && !static_cast<QWidget*>(AWatched)->hasFocus()) {
            // Not taken here: the application hands it on to the box's parent.
            AEvent->ignore();
            return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

void GuardWheelOfInputs(QWidget* ARoot)
{
    static QPointer<QObject> installedOn;
    static QPointer<TWheelGuard> guard;
    if (qApp && installedOn.data() != qApp) {
        delete guard.data();
        guard = new TWheelGuard;
        guard->setParent(qApp);
        qApp->installEventFilter(guard.data());
        installedOn = qApp;
    }
    if (ARoot == nullptr)
        return;
    for (QComboBox* box : ARoot->findChildren<QComboBox*>())
        TakeWheelFocus(box);
    for (QAbstractSpinBox* box : ARoot->findChildren<QAbstractSpinBox*>())
        TakeWheelFocus(box);
}

} // namespace velmora::core
