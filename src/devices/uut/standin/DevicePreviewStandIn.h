// STAND-IN for the device pictures of the configurators: the preview base with its size, back
// colour and drawing, and the preview shown when no picture exists (a framed box with the device's
// name). The configurator subsystem replaces this file with the real previews.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

class QPainter;
class QPoint;

namespace velmora::devices {

// Which picture PreparePreview builds; the stand-in draws every view alike.
enum TDevicePreviewType : std::uint8_t { dptDefault, dptFront, dptBack };

// The base of the device pictures; the caller of CreateDevicePreview owns the preview. Main thread.
class TDevicePreview {
public:
    TDevicePreview() = default;
    virtual ~TDevicePreview();
    TDevicePreview(const TDevicePreview&) = delete;
    TDevicePreview& operator=(const TDevicePreview&) = delete;

    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& AValue) { FBackColor = AValue; }
    // Builds the picture at AScaleFactor: Width and Height become the base size times the factor.
    virtual void PreparePreview(double AScaleFactor, TDevicePreviewType APreviewType);
    // Pixels; 0 before PreparePreview.
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Draws the picture with its top left corner at APosition (back colour, frame, caption).
    virtual void DrawDevice(QPainter& ACanvas, const QPoint& APosition);

    // The stand-in's unscaled picture size (the real previews take theirs from their artwork).
    int BaseWidth = 260;
    int BaseHeight = 90;
    // The text drawn inside the frame.
    QString Caption;

protected:
    QColor FBackColor = Qt::white;
    int FWidth = 0;
    int FHeight = 0;
};

// The preview shown when no picture exists: it shows DeviceName.
class TMissingDevicePreview : public TDevicePreview {
public:
    ~TMissingDevicePreview() override;
    void DrawDevice(QPainter& ACanvas, const QPoint& APosition) override;
    QString DeviceName;
};

} // namespace velmora::devices
