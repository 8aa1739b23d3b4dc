// The page control: hideable tabs, the swallowed context menu and the frameless page area.
#include "controls/KVPageControl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>

namespace velmora::controls {

TKVPageControl::TKVPageControl(QWidget* AParent)
    : QTabWidget(AParent)
{
    // No frame around the pages.
    setDocumentMode(true);
    connect(this, &QTabWidget::currentChanged, this, [this](int) { ApplyTabsVisible(); });
}

TKVPageControl::~TKVPageControl() = default;

void TKVPageControl::SetTabsVisible(bool AValue)
{
    FTabsVisible = AValue;
    ApplyTabsVisible();
    update();
}

void TKVPageControl::SetDesigning(bool AValue)
{
    FDesigning = AValue;
    ApplyTabsVisible();
}

void TKVPageControl::ApplyTabsVisible()
{
    const bool visible = FTabsVisible || FDesigning;
    const int current = currentIndex();
    {
        // Qt 6 moves the current tab off a tab it hides (and onto the first tab it shows again):
        // the tab bar's moves are kept from the pages, and the bar is put back on the current page.
        const QSignalBlocker blocker(tabBar());
        for (int i = 0; i < count(); ++i)
            setTabVisible(i, visible);
        tabBar()->setCurrentIndex(current);
    }
    // Qt 6 also hides a page together with its tab, the current one too: shown again, it stays the
    // one page in view (the stack hides the others).
    if (!visible) {
        if (QWidget* page = currentWidget())
            page->setVisible(true);
    }
    // Without a visible tab the bar itself goes, so that the pages reach the top.
    tabBar()->setVisible(visible);
    PlacePages();
}

QRect TKVPageControl::PageRect() const
{
    const auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return stack ? stack->geometry() : QRect();
}

void TKVPageControl::PlacePages()
{
    auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (!stack || tabPosition() != QTabWidget::North)
        return;
    // Tabs at the top: the pages span the whole width and reach the bottom, right under the tabs.
    const int top = tabBar()->isVisible() ? tabBar()->geometry().bottom() + 1 : 0;
    stack->setGeometry(0, top, width(), height() - top);
}

void TKVPageControl::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FIgnoreContextPopup) {
        AEvent->accept();
        return;
    }
    if (FPopupMenu) {
        FPopupMenu->popup(AEvent->globalPos());
        AEvent->accept();
        return;
    }
    QTabWidget::contextMenuEvent(AEvent);
}

void TKVPageControl::resizeEvent(QResizeEvent* AEvent)
{
    QTabWidget::resizeEvent(AEvent);
    PlacePages();
}

void TKVPageControl::showEvent(QShowEvent* AEvent)
{
    QTabWidget::showEvent(AEvent);
    ApplyTabsVisible();
}

void TKVPageControl::tabInserted(int AIndex)
{
    QTabWidget::tabInserted(AIndex);
    setTabVisible(AIndex, FTabsVisible || FDesigning);
    PlacePages();
}

void TKVPageControl::tabRemoved(int AIndex)
{
    QTabWidget::tabRemoved(AIndex);
    PlacePages();
}

} // namespace velmora::controls
