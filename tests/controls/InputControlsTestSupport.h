// Shared fixture of the input-control tests (edits, search boxes, combo boxes, the colour dialog):
// a shown, active top-level window whose children really take and lose the keyboard focus on the
// offscreen platform, plus the owner-drawn fixture's 96 dpi, metrics and icons.
#pragma once

#include "OwnerDrawnTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {

class TInputControlTest : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(400, 300);
        // Somewhere to move the focus to.
        FOther = new QLineEdit(FWindow.get());
        FOther->setGeometry(250, 250, 100, 21);
    }

    void TearDown() override
    {
        FWindow.reset();
        TOwnerDrawnTest::TearDown();
    }

    // Shows the window and makes it the active one, so that focus changes deliver focus events.
    void ShowWindow()
    {
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        FWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }

    void Focus(QWidget* AWidget) { AWidget->setFocus(Qt::TabFocusReason); }
    void Leave() { FOther->setFocus(Qt::TabFocusReason); }

    std::unique_ptr<QWidget> FWindow;
    QLineEdit* FOther = nullptr;
};

} // namespace velmora::controls::controltests
