// The pictures of the Orben slices, composed when prepared: a slice body, its covers and one
// connector part per amplifier module, placed in a column per module, numbered, and registered as
// interest points. User-interface thread only.
#pragma once

#include "configurators/previews/DevicePreviewUnit.h"

namespace velmora::configurators::previews {

// The connector of a module's input column (not the wiring-diagram connectors).
enum TConnectorType : std::uint8_t {
    ctNone,
    ctBNC,
    ctBNCNoBorder,
    ctHV,
    ctDSUB9Diag,
    ctDSUB9Vert,
    ctDSUB15Diag,
    ctLemo7,
    ctLemo1B8,
    ctLemo2B8,
    ctLemo10B1,
    ctLemo10B2,
    ctLV,
    ctDSUB9w,
    ctODU10,
    ctLemo9,
    ctLemo0B7,
    ctST
};

// One amplifier module of a slice: which connectors it shows and where.
class TKVOrbenModulePreview {
public:
    std::int32_t ModuleType = 0;
    // 0 or less: none.
    std::int32_t SubModuleType = 0;
    bool IsHD = false;
    // 0-based slot.
    std::int32_t Index = 0;

    TConnectorType AIConnectorType() const;
    QPoint AIConnectorOffset() const;
    TConnectorType CNTConnectorType() const;
    QPoint CNTConnectorOffset() const;
    // Staggered modules on a high-density slice: even slots low, odd slots high.
    bool HasUpDownModules() const;
    // The connector's picture resource name; nullptr for ctNone.
    static const char* ConnectorPictureName(TConnectorType AConnectorType);
    // The connector's picture over the background colour; null for ctNone.
    static QImage GetConnectorImage(TConnectorType AConnectorType, const QColor& ABackColor);
    static TInterestPointShape GetConnectorShape(TConnectorType AConnectorType);
};

class TKVOrbenBasePreview : public TDevicePreview {
public:
    std::vector<TKVOrbenModulePreview> Modules;
    std::vector<TKVOrbenModulePreview> BackSideModules;
    bool IsHD = false;

    // Some module needs the wide body extension.
    bool IsWideSlice() const;
    // The wide extension also shows the digital connector.
    bool IsDBSlice() const;
    bool HasBackView() const override { return true; }

protected:
    void BuildImages() override;
    virtual QImage GetBackBitmap() { return QImage(); }
    virtual QImage GetFrontBitmap() = 0;
    virtual std::int32_t GetTopOffset() const { return 0; }
    virtual std::int32_t GetBottomOffset() const { return GetUnscaledHeight(); }
    // Left edge of the first module column and vertical centre line of the connectors.
    virtual QPoint GetConnectorOrigin() const = 0;

private:
    void BuildFront();
    void BuildBack();
};

// A slice in a stack; the top and the bottom slice carry the covers.
class TKVOrbenDevicePreview : public TKVOrbenBasePreview {
public:
    bool IsTopSlice = true;
    bool IsBottomSlice = true;
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override { return 634; }

protected:
    void BuildImages() override;
    QImage GetBackBitmap() override;
    QImage GetFrontBitmap() override;
    std::int32_t GetTopOffset() const override { return IsTopSlice ? 24 : 0; }
    std::int32_t GetBottomOffset() const override;
    QPoint GetConnectorOrigin() const override;

private:
    QImage Compose(const char* ASliceName);
};

// A rack-mounted slice; a vertical one is drawn turned a quarter clockwise.
class TKVOrbenRackSlicePreview : public TKVOrbenBasePreview {
public:
    bool IsVRack = false;
    bool IsReversed = false;
    std::int32_t GetUnscaledHeight() const override { return 99; }
    std::int32_t GetUnscaledWidth() const override { return 623; }

protected:
    void BuildImages() override;
    QImage GetBackBitmap() override;
    QImage GetFrontBitmap() override;
    QPoint GetConnectorOrigin() const override { return QPoint(50, GetUnscaledHeight() / 2); }
};

class TKVOrbenMiniPreview : public TKVOrbenBasePreview {
public:
    std::int32_t GetUnscaledHeight() const override { return 134; }
    std::int32_t GetUnscaledWidth() const override { return 349; }

protected:
    void BuildImages() override;
    QImage GetBackBitmap() override;
    QImage GetFrontBitmap() override;
    std::int32_t GetTopOffset() const override { return 24; }
    QPoint GetConnectorOrigin() const override { return QPoint(70, GetUnscaledHeight() / 2); }
};

} // namespace velmora::configurators::previews
