// The modules grid's menu of the device list as the operator opens it: a device chosen in the
// list, its module's row clicked, then right-clicked; and the text window an entry shows.
#pragma once

#include "app/main/MainFormUnit.h"
#include "controls/MemoFormUnit.h"
#include "controls/grid/KVDrawGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora::e2etests {

// Chooses the device whose list entry matches ADevice and clicks, then right-clicks, its module
// ASlot's row: the module menu opens (null when the device, the grid or the menu is missing).
inline QMenu* E2EOpenModuleMenu(app::TMainForm& AForm, const QString& ADevice, int ASlot)
{
    auto* combo = AForm.findChild<QComboBox*>(QStringLiteral("ComboBoxDeviceSelect"));
    QStringList entries;
    for (int i = 0; combo != nullptr && i < combo->count(); ++i)
        entries << combo->itemText(i);
    const int index = entries.indexOf(QRegularExpression(ADevice));
    EXPECT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
    if (index < 0)
        return nullptr;
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    QCoreApplication::processEvents();
    auto* grid = AForm.findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
    auto* menu = AForm.findChild<QMenu*>(QStringLiteral("ModulePopup"));
    if (grid == nullptr || menu == nullptr)
        return nullptr;
    const controls::TRect cell = grid->CellRect(0, ASlot + 1);
    const QPoint centre((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, centre);
    EXPECT_EQ(grid->Row(), ASlot + 1);
    EXPECT_TRUE(menu->isVisible());
    return menu;
}

// Triggers AAction and returns the lines of the text window it shows modally (closed at once).
inline QStringList E2EShownLines(QAction& AAction)
{
    QStringList seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* memo = dynamic_cast<controls::TMemoForm*>(QApplication::activeModalWidget());
        if (memo == nullptr || !memo->isVisible())
            return;
        timer.stop();
        seen = memo->Lines();
        memo->reject();
    });
    timer.start();
    AAction.trigger();
    return seen;
}

} // namespace velmora::e2etests
