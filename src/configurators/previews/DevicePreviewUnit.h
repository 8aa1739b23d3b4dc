// The device picture base: a picture of one device under test as the operator sees it on the
// bench, built from the program's picture resources, with clickable interest points over its
// connectors; the fallback picture of a device without one; the resource loader. Pictures are
// created, prepared, drawn and freed on the user-interface thread only.
#pragma once

#include "configurators/previews/PreviewTypes.h"

#include "core/runtime/Exception.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace velmora::configurators::previews {

// A picture name that is not among the program's picture resources.
class EResourceNotFound : public core::Exception {
public:
    using core::Exception::Exception;
};

// One clickable area.
class TInterestPoint {
public:
    TInterestType InterestType = itAIChannel;
    // Channel number within its kind, 0-based (power and data ports use 0).
    std::int32_t ID = 0;
    TDevicePreviewType PreviewType = dptDefault;
    TInterestPointShape Shape = itsRect;
    // Pixels of the picture, origin at its top left corner; right and bottom are exclusive.
    QRect BoundsRect;
    // Only visible areas are outlined.
    bool Visible = false;
};

// The owning list of a picture's areas, in the order they were added.
class TInterestPointsList {
public:
    // Appends a hidden rectangular area and answers it, so that the caller may set its shape.
    TInterestPoint& AddInterestPoint(TDevicePreviewType APreviewType, TInterestType AIntType, std::int32_t AID,
                                     const QRect& ABoundsRect);
    // ERangeError outside 0 .. Count - 1.
    TInterestPoint& Item(int AIndex);
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TInterestPoint>> FItems;
};

// The answer of a hit test; ID -1: nothing hit.
struct TInterestPointRec {
    TInterestType InterestType = itAIChannel;
    std::int32_t ID = -1;
    std::int32_t IDOffset = 0;
};

// left, top, right, bottom as picture pixels, right and bottom exclusive.
QRect LtrbRect(std::int32_t ALeft, std::int32_t ATop, std::int32_t ARight, std::int32_t ABottom);

class TDevicePreview : public devices::IDevicePreview {
public:
    TDevicePreview();
    ~TDevicePreview() override;
    TDevicePreview(const TDevicePreview&) = delete;
    TDevicePreview& operator=(const TDevicePreview&) = delete;

    // Builds the picture of the view at the scale from scratch: the bitmap and the areas. A missing
    // picture resource raises out of here and leaves neither bitmap nor areas.
    void PreparePreview(double AScaleFactor, TDevicePreviewType APreviewType) override;
    // Paints the prepared picture centred in the Width x Height box at APosition; nothing when
    // there is no bitmap.
    void DrawDevice(QPainter& ACanvas, const QPoint& APosition) override;
    // Hit test in canvas coordinates, ADevicePos as given to DrawDevice.
    TInterestPointRec FindInterestPoint(const QPoint& AMousePoint, const QPoint& ADevicePos) const;
    // Shows or hides the first area, in list order, of the kind and ID.
    void ToggleInterestPoint(TInterestType AInterestType, std::int32_t AID, bool AVisible);
    void HideInterestPoints();

    std::int32_t Width() const override;
    std::int32_t Height() const override;
    void SetBackColor(const QColor& AValue) override { FBackColor = AValue; }
    QColor BackColor() const { return FBackColor; }
    // The composed, scaled picture; null before the first preparation.
    const QImage& Image() const { return FImage; }
    TInterestPoint& InterestPoints(int AIndex) { return FInterestPoints.Item(AIndex); }
    int NumOfInterestPoints() const { return FInterestPoints.Count(); }
    bool HasGroupIndex() const { return FGroupIndex >= 0; }
    std::int32_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(std::int32_t AValue) { FGroupIndex = AValue; }
    std::int32_t ConnectorType() const { return FConnectorType; }
    void SetConnectorType(std::int32_t AValue) { FConnectorType = AValue; }
    const QString& OverlayText() const { return FOverlayText; }
    void SetOverlayText(const QString& AValue) { FOverlayText = AValue; }
    bool UnscaledMode() const { return FUnscaledMode; }
    void SetUnscaledMode(bool AValue) { FUnscaledMode = AValue; }
    bool Rotated() const { return FRotated; }
    void SetRotated(bool AValue) { FRotated = AValue; }
    TDevicePreviewType PreviewType() const { return FPreviewType; }
    TDevicePreviewOptions Options() const { return FOptions; }
    void SetOptions(TDevicePreviewOptions AValue) { FOptions = AValue; }
    bool Waterproof() const { return FWaterproof; }
    void SetWaterproof(bool AValue) { FWaterproof = AValue; }

    virtual std::int32_t GetUnscaledHeight() const = 0;
    virtual std::int32_t GetUnscaledWidth() const = 0;
    virtual bool HasBackView() const { return false; }
    virtual bool HasSideView() const { return false; }

    // The named picture resource (names compare without case) drawn over the background colour;
    // EResourceNotFound when there is none.
    static QImage GetBitmap(const QString& AResourceName, const QColor& ABackgroundColor);
    // A quarter turn clockwise: (x, y) goes to (old height - 1 - y, x); a null image is ignored.
    static void RotateBitmap90CW(QImage& ABitmap);
    static void RotateBitmap180(QImage& ABitmap);

    QString SerialNumber;
    // Per kind, added to channel IDs by the user of the picture; reported as IDOffset.
    std::array<std::int32_t, InterestTypeCount> InterestPointsOffset{};

protected:
    // Descendants call the base, then set FImage and add their areas in unscaled pixels.
    virtual void BuildImages() {}
    // Sets FImage to the named picture over BackColor and appends the table's areas of that
    // picture (of every view), shifted by AOffset.
    void LoadPicture(const char* AName, const QPoint& AOffset = QPoint());
    void AddLayoutPoints(const char* AName, const QPoint& AOffset = QPoint());

    QImage FImage;
    TInterestPointsList FInterestPoints;

private:
    void ScalePreview(double AScaleFactor);

    std::int32_t FHeight = 0;
    std::int32_t FWidth = 0;
    bool FUnscaledMode = false;
    QString FOverlayText;
    bool FRotated = false;
    std::int32_t FGroupIndex = -1;
    std::int32_t FConnectorType = 0;
    QColor FBackColor;
    TDevicePreviewType FPreviewType = dptDefault;
    TDevicePreviewOptions FOptions = dpoNone;
    bool FWaterproof = false;
};

// The picture of a device without one of its own: a framed box with the device's name.
class TMissingDevicePreview : public TDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override { return 100; }
    std::int32_t GetUnscaledWidth() const override { return 500; }
    QString DeviceName;

protected:
    void BuildImages() override;
};

// The upper-case index of the picture resources. A name taken out with Forget (a test's way to
// lose a picture) stays out until Reload.
class TPreviewResourceIndex {
public:
    static TPreviewResourceIndex& Instance();
    // The resource path of the name, compared without case; empty when there is none.
    QString PathOf(const QString& AName);
    // The decoded picture of the name, decoded once (the device list prepares a picture on every
    // selection); null when there is none.
    QImage Picture(const QString& AName);
    QStringList Names();
    void Forget(const QString& AName);
    void Reload();

private:
    void Load();
    bool FLoaded = false;
    std::vector<std::pair<QString, QString>> FEntries; // upper-case name, path; sorted by name
    std::vector<std::pair<QString, QImage>> FDecoded;  // upper-case name, picture
};

} // namespace velmora::configurators::previews
