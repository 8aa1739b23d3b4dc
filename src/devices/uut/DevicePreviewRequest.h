// The seam between the units under test and the device pictures: a unit describes the picture it
// wants in a TDevicePreviewRequest (the picture class and what the class needs to know), and the
// hook that the program installs at start-up turns it into a picture. Without a hook a unit has no
// picture, and the device list says so. User-interface thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QColor;
class QPainter;
class QPoint;

namespace velmora::devices {

// Which view of the device a picture shows: the front, the back or the side.
enum TDevicePreviewType : std::uint8_t { dptDefault, dptBack, dptSide };

// What the device list needs of a picture: it sets the background, prepares it and paints it.
class IDevicePreview {
public:
    virtual ~IDevicePreview();
    virtual void SetBackColor(const QColor& AValue) = 0;
    // Builds the picture of the view at the scale; Width and Height are valid afterwards.
    virtual void PreparePreview(double AScaleFactor, TDevicePreviewType APreviewType) = 0;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // Paints the prepared picture into the Width x Height box whose top left corner is APosition.
    virtual void DrawDevice(QPainter& ACanvas, const QPoint& APosition) = 0;
};

// One plug-in amplifier module of a slice picture, in slot order.
struct TDevicePreviewModule {
    std::int32_t Index = 0;
    std::int32_t ModuleType = 0;
    std::int32_t SubModuleType = 0;
    bool IsHD = false;
};

// The picture a unit asks for.
struct TDevicePreviewRequest {
    // The picture class, e.g. "TKVPelmirUNI4DevicePreview"; empty: no picture at all.
    QString ClassName;
    // Shown by the missing-device picture.
    QString DeviceName;
    // The connector variant of the models that have several; 0 = the standard variant.
    std::int32_t ConnectorType = 0;
    // Position of a slice in its stack: it carries the top or the bottom cover.
    bool IsTopSlice = false;
    bool IsBottomSlice = false;
    // A rack-mounted slice stands vertically (drawn turned).
    bool IsVRack = false;
    // The slice carries high-density modules.
    bool IsHD = false;
    std::vector<TDevicePreviewModule> Modules;
};

using TDevicePreviewHook = std::function<std::unique_ptr<IDevicePreview>(const TDevicePreviewRequest&)>;

// Installs the hook (an empty one removes it) and answers the previous one.
TDevicePreviewHook InstallDevicePreviewHook(TDevicePreviewHook AHook);
// The hook's picture for the request; nullptr without a hook or for an empty class name.
std::unique_ptr<IDevicePreview> CreateDevicePreviewFor(const TDevicePreviewRequest& ARequest);

} // namespace velmora::devices
