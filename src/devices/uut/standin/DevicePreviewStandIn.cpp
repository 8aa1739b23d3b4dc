// STAND-IN device previews (see the header).
#include "devices/uut/standin/DevicePreviewStandIn.h"

#include <QPainter>
#include <QPoint>

#include <cmath>

namespace velmora::devices {

TDevicePreview::~TDevicePreview() = default;

void TDevicePreview::PreparePreview(double AScaleFactor, TDevicePreviewType)
{
    // Halves round away from zero: a factor of 0.25 turns the default 260 by 90 into 65 by 23.
    FWidth = int(std::lround(BaseWidth * AScaleFactor));
    FHeight = int(std::lround(BaseHeight * AScaleFactor));
}

void TDevicePreview::DrawDevice(QPainter& ACanvas, const QPoint& APosition)
{
    // Both sizes are 0 until PreparePreview has run, so drawing before it leaves the canvas
    // untouched.
    if (FWidth <= 0 || FHeight <= 0)
        return;
    ACanvas.save();
    const QRect box(APosition.x(), APosition.y(), FWidth, FHeight);
    ACanvas.fillRect(box, FBackColor);
    ACanvas.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    ACanvas.setBrush(QColor(0xE8, 0xE8, 0xE8));
    // The inset of 2 keeps the whole 2-pixel stroke inside the box.
    ACanvas.drawRoundedRect(box.adjusted(2, 2, -2, -2), 8, 8);
    ACanvas.setPen(QColor(0x20, 0x20, 0x20));
    ACanvas.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, Caption);
    ACanvas.restore();
}

TMissingDevicePreview::~TMissingDevicePreview() = default;

void TMissingDevicePreview::DrawDevice(QPainter& ACanvas, const QPoint& APosition)
{
    // Copied at each draw, so a changed DeviceName shows and a Caption set by the caller is lost.
    Caption = DeviceName;
    TDevicePreview::DrawDevice(ACanvas, APosition);
}

} // namespace velmora::devices
