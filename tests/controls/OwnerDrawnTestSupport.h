// Shared fixture of the owner-drawn control tests: 96 dpi, fixed text metrics, a small icon
// resource set, the palettes restored after each test, and mouse events sent straight to a widget
// (enter, leave, move, press and release) so that no pointer position of the platform is involved.
#pragma once

#include "controls/Canvas.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVComponentsCommon.h"
#include "core/ui/ScaleUnit.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::controls::controltests {

// A size x size image, every pixel AColor at full opacity.
inline QImage SolidImage(int ASize, QColor AColor)
{
    QImage image(ASize, ASize, QImage::Format_ARGB32);
    image.fill(AColor);
    return image;
}

class TOwnerDrawnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPixelsPerInch = core::ScreenPixelsPerInch();
        core::SetScreenPixelsPerInch(96);
        FMain.Assign(MainPalette());
        FContainer.Assign(ContainerPalette());
        // Monochrome icons are black shapes with alpha; "DARK" is a coloured icon of black pixels
        // (fully opaque as a silhouette), "RED" one of red pixels.
        FIcons.Add(QStringLiteral("PNG_DROPDOWN_32"), SolidImage(32, Qt::black));
        FIcons.Add(QStringLiteral("PNG_QUESTION_32"), SolidImage(32, Qt::black));
        FIcons.Add(QStringLiteral("PNG_SQUARE_32"), SolidImage(32, Qt::black));
        FIcons.Add(QStringLiteral("ICO32_DARK"), SolidImage(32, Qt::black));
        FIcons.Add(QStringLiteral("ICO32_RED"), SolidImage(32, Qt::red));
        FIcons.Add(QStringLiteral("ICO16_ICON"), SolidImage(16, Qt::blue));
        FIcons.Add(QStringLiteral("ICO32_ICON"), SolidImage(32, Qt::blue));
        FIcons.Add(QStringLiteral("ICO64_ICON"), SolidImage(64, Qt::blue));
    }

    void TearDown() override
    {
        MainPalette().Assign(FMain);
        ContainerPalette().Assign(FContainer);
        core::SetScreenPixelsPerInch(FPixelsPerInch);
    }

    static QImage Render(QWidget& AWidget) { return AWidget.grab().toImage(); }
    static TColor At(const QImage& AImage, int AX, int AY) { return FromQColor(AImage.pixelColor(AX, AY)); }

    static void Enter(QWidget& AWidget, const QPoint& APoint = QPoint(1, 1))
    {
        QEnterEvent event(APoint, AWidget.mapToGlobal(APoint), AWidget.mapToGlobal(APoint));
        QApplication::sendEvent(&AWidget, &event);
    }
    static void Leave(QWidget& AWidget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&AWidget, &event);
    }
    static void Move(QWidget& AWidget, const QPoint& APoint)
    {
        QMouseEvent event(QEvent::MouseMove, APoint, AWidget.mapToGlobal(APoint), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&AWidget, &event);
    }
    static void Press(QWidget& AWidget, const QPoint& APoint, Qt::MouseButton AButton = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonPress, APoint, AWidget.mapToGlobal(APoint), AButton, AButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&AWidget, &event);
    }
    static void Release(QWidget& AWidget, const QPoint& APoint, Qt::MouseButton AButton = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, APoint, AWidget.mapToGlobal(APoint), AButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&AWidget, &event);
    }
    static void Click(QWidget& AWidget, const QPoint& APoint, Qt::MouseButton AButton = Qt::LeftButton)
    {
        Press(AWidget, APoint, AButton);
        Release(AWidget, APoint, AButton);
    }

    // Every character 6 pixels wide, a text cell 13 pixels high (at the standard font's 11 pixels).
    TFixedTextMetrics FMetrics{6, 13, 11};
    TScopedTextMetrics FScopedMetrics{FMetrics};
    TMemoryIconResources FIcons;
    TScopedIconResources FScopedIcons{FIcons};

private:
    int FPixelsPerInch = 96;
    TColorPalette FMain;
    TColorPalette FContainer;
};

} // namespace velmora::controls::controltests
