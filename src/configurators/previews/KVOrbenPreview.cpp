// The Orben slice pictures (see the header).
#include "configurators/previews/KVOrbenPreview.h"

#include "configurators/previews/PreviewLayoutTable.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <initializer_list>

namespace velmora::configurators::previews {

namespace {

bool In(std::int32_t AValue, std::initializer_list<std::int32_t> AValues)
{
    return std::find(AValues.begin(), AValues.end(), AValue) != AValues.end();
}

// The picture of each connector type, in the enumeration's order.
constexpr const char* ConnectorPictures[] = {
    nullptr,
    "CONNECTOR_BNC",
    "CONNECTOR_BNC2",
    "CONNECTOR_HV",
    "CONNECTOR_DSUB9_DIAG",
    "CONNECTOR_DSUB9_VERT",
    "CONNECTOR_DSUB15_DIAG",
    "CONNECTOR_LEMO7",
    "CONNECTOR_LEMO_1B8",
    "CONNECTOR_LEMO_2B8",
    "CONNECTOR_LEMO10_B1",
    "CONNECTOR_LEMO10_B2",
    "CONNECTOR_LV",
    "CONNECTOR_DSUB9_VERT_BLACK",
    "CONNECTOR_ODU10",
    "CONNECTOR_LEMO9",
    "CONNECTOR_LEMO7", // the 0B plug looks like the 7-pin one
    "CONNECTOR_ST",
};
// Ties the table to the enumeration: ctST has to stay the last type, and a new type needs its
// picture at the same position.
static_assert(std::size(ConnectorPictures) == ctST + 1);

} // namespace

// A SubModuleType above 0 decides alone, except 17, which is ctHV on module types 3 and 15 and
// ctLV on others. With 0 or less, ModuleType decides. An unlisted number gives ctNone, and
// BuildFront then draws neither analogue connector nor channel number.
TConnectorType TKVOrbenModulePreview::AIConnectorType() const
{
    TConnectorType type = ctNone;
    const std::int32_t s = SubModuleType;
    if (s > 0) {
        if (In(s, {1, 13, 14, 18, 19}))
            type = ctBNC;
        else if (In(s, {2, 4, 6, 8}))
            type = ctDSUB9Diag;
        else if (s == 3)
            type = ctDSUB15Diag;
        else if (In(s, {5, 10, 11, 12, 15}))
            type = ctLemo10B2;
        else if (In(s, {7, 16, 21, 28}))
            type = ctLemo7;
        else if (In(s, {9, 29}))
            type = ctLemo2B8;
        else if (s == 17)
            type = In(ModuleType, {3, 15}) ? ctHV : ctLV;
        else if (s == 20)
            type = ctDSUB9Vert;
        else if (In(s, {22, 34}))
            type = ctLemo10B1;
        else if (s == 23)
            type = ctLV;
        else if (In(s, {24, 25, 27}))
            type = ctDSUB9w;
        else if (s == 26)
            type = ctODU10;
        else if (s == 30)
            type = ctLemo9;
        else if (s == 31)
            type = ctLemo1B8;
        else if (s == 32)
            type = ctLemo0B7;
        else if (s == 33)
            type = ctST;
    } else {
        const std::int32_t m = ModuleType;
        if (In(m, {1, 5, 7, 10, 11, 12, 19, 20, 22, 23, 40}))
            type = ctBNC;
        else if (m == 2)
            type = ctDSUB15Diag;
        else if (In(m, {3, 15}))
            type = ctHV;
        else if (In(m, {4, 6, 8, 14, 17, 18, 21}))
            type = ctDSUB9Diag;
        else if (In(m, {9, 13}))
            type = ctDSUB9Vert;
        else if (m == 38)
            type = ctLemo7;
    }
    // Both diagonal D-sub types become the upright 9-pin one on an HD slice, so SubModuleType 3
    // gives ctDSUB15Diag on a standard slice but ctDSUB9Vert on an HD one.
    if (IsHD && (type == ctDSUB9Diag || type == ctDSUB15Diag))
        type = ctDSUB9Vert;
    return type;
}

bool TKVOrbenModulePreview::HasUpDownModules() const
{
    // Looks at the type after the HD replacement. AIConnectorOffset and the number position in
    // BuildFront both depend on the answer, so a type added here changes both.
    const TConnectorType type = AIConnectorType();
    return IsHD && (type == ctBNC || type == ctBNCNoBorder || type == ctLemo7 || type == ctLemo1B8 || type == ctLemo2B8 ||
                    type == ctLemo10B1 || type == ctLemo10B2 || type == ctLemo9 || type == ctLemo0B7);
}

TConnectorType TKVOrbenModulePreview::CNTConnectorType() const
{
    if (In(ModuleType, {5, 11, 23}) || In(SubModuleType, {4, 9, 12, 18, 20, 21, 22, 23, 25, 28, 34}))
        return ctLemo7;
    return ctNone;
}

// Moves the connector from the centre of its column; positive y is down. The order of the tests
// matters: the fixed places come before the staggering, so SubModuleType 18 on an HD slice gets
// (-13, 17) for every Index although HasUpDownModules is true.
QPoint TKVOrbenModulePreview::AIConnectorOffset() const
{
    const std::int32_t s = SubModuleType;
    // BuildFront takes the column from the position in Modules and this from Index, so both must
    // have the same parity or numbers and connectors no longer alternate together.
    const bool even = Index % 2 == 0;
    if (In(ModuleType, {5, 11, 23}) || s == 18)
        return {-13, 17};
    if (s == 4)
        return {0, -5};
    if (In(s, {9, 12, 21, 22, 28, 34, 29}))
        return {15, -19};
    if (s == 24 || s == 25)
        return {0, 20};
    if (s == 20)
        return even ? QPoint(-3, 0) : QPoint(23, 0);
    if (s == 23)
        return {0, 0};
    if (HasUpDownModules())
        return even ? QPoint(0, 17) : QPoint(0, -17);
    return {0, 0};
}

QPoint TKVOrbenModulePreview::CNTConnectorOffset() const
{
    const std::int32_t s = SubModuleType;
    const bool even = Index % 2 == 0;
    if (In(ModuleType, {5, 11, 23}) || s == 18)
        return {13, -17};
    if (s == 4)
        return {0, 52};
    if (In(s, {9, 12, 21, 22, 28, 34}))
        return {-15, 19};
    // Offsets count from the module's own column. With columns 61 apart, Index 1 lands at 61 - 130
    // = -69 from the centre of column 0, one pixel beside the -68 of Index 0 and 50 lower, so the
    // pair stands stacked.
    if (s == 25)
        return even ? QPoint(-68, 0) : QPoint(-130, 50);
    if (s == 20)
        return even ? QPoint(42, -22) : QPoint(-20, 22);
    if (s == 23)
        return {0, 62};
    return {0, 0};
}

const char* TKVOrbenModulePreview::ConnectorPictureName(TConnectorType AConnectorType)
{
    // No range check: the value must be one of the enumeration. The first entry is null and stands
    // for no connector.
    return ConnectorPictures[AConnectorType];
}

QImage TKVOrbenModulePreview::GetConnectorImage(TConnectorType AConnectorType, const QColor& ABackColor)
{
    const char* name = ConnectorPictureName(AConnectorType);
    return name ? TDevicePreview::GetBitmap(QLatin1String(name), ABackColor) : QImage();
}

TInterestPointShape TKVOrbenModulePreview::GetConnectorShape(TConnectorType AConnectorType)
{
    const char* name = ConnectorPictureName(AConnectorType);
    const TPictureLayout* layout = name ? FindPictureLayout(QLatin1String(name)) : nullptr;
    return layout && !layout->Points.empty() ? layout->Points.front().Shape : itsRect;
}

bool TKVOrbenBasePreview::IsWideSlice() const
{
    // One module of these types is enough to add the extension below the slice. The types of
    // IsDBSlice are among them and must stay so: Compose draws the DB connector at t + 90, within
    // the extension.
    return std::any_of(Modules.begin(), Modules.end(),
                       [](const TKVOrbenModulePreview& AModule) { return In(AModule.SubModuleType, {4, 6, 19, 23, 24, 25}); });
}

bool TKVOrbenBasePreview::IsDBSlice() const
{
    return std::any_of(Modules.begin(), Modules.end(),
                       [](const TKVOrbenModulePreview& AModule) { return In(AModule.SubModuleType, {6, 19}); });
}

void TKVOrbenBasePreview::BuildImages()
{
    TDevicePreview::BuildImages();
    if (PreviewType() == dptDefault)
        BuildFront();
    else
        BuildBack();
}

void TKVOrbenBasePreview::BuildFront()
{
    FImage = GetFrontBitmap();
    if (FImage.isNull())
        return;
    const std::int32_t t = GetTopOffset();
    const QPoint origin = GetConnectorOrigin();
    const std::int32_t p = IsHD ? 35 : 61;
    const std::int32_t c = RoundHalfEven(p / 2.0);
    QPainter painter(&FImage);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(font);
    // Draws the connector centred on the column, moved by the offset, and registers its area.
    const auto place = [&](TConnectorType AType, const QPoint& AOffset, std::int32_t x, TInterestType AKind, std::int32_t AID) {
        const QImage part = TKVOrbenModulePreview::GetConnectorImage(AType, BackColor());
        if (part.isNull())
            return false;
        const QRect r = QRect(x + c - part.width() / 2, origin.y() - part.height() / 2, part.width(), part.height())
                            .translated(AOffset);
        painter.drawImage(r.topLeft(), part);
        FInterestPoints.AddInterestPoint(dptDefault, AKind, AID, r).Shape = TKVOrbenModulePreview::GetConnectorShape(AType);
        return true;
    };
    for (std::size_t n = 0; n < Modules.size(); ++n) {
        const TKVOrbenModulePreview& module = Modules[n];
        const auto i = static_cast<std::int32_t>(n);
        // A module takes its column even if it draws nothing: on a TKVOrbenDevicePreview the third
        // starts at 38 + 2 * 35 = 108 when HD and at 100 + 2 * 61 = 222 otherwise.
        const std::int32_t x = origin.x() + i * p;
        if (place(module.AIConnectorType(), module.AIConnectorOffset(), x, itAIChannel, i)) {
            const QString number = QString::number(i + 1);
            const int tw = metrics.horizontalAdvance(number);
            QPoint at;
            // Even staggered connectors sit low and odd ones high, so the number goes to the
            // opposite end. Other HD types get it at the top, centred on the column's right edge;
            // standard slices at the bottom, 5 pixels right of the middle.
            if (IsHD && module.HasUpDownModules())
                at = QPoint(x + p / 2 - tw / 2, i % 2 == 0 ? t + 5 : GetBottomOffset() - metrics.height());
            else if (IsHD)
                at = QPoint(x + p - tw / 2, t + 5);
            else
                at = QPoint(x + p / 2 + 5, GetBottomOffset() - metrics.height());
            painter.drawText(QRect(at, QSize(tw + 1, metrics.height())), Qt::AlignLeft | Qt::AlignTop, number);
        }
        place(module.CNTConnectorType(), module.CNTConnectorOffset(), x, itCNTChannel, i);
    }
}

void TKVOrbenBasePreview::BuildBack()
{
    FImage = GetBackBitmap();
    if (FImage.isNull())
        return;
    const std::int32_t t = GetTopOffset();
    // Sockets are drawn only for exactly one back module of type 7; the size test comes first
    // because front() on an empty list is undefined.
    if (BackSideModules.size() != 1 || BackSideModules.front().ModuleType != 7)
        return;
    QPainter painter(&FImage);
    for (std::int32_t i = 0; i < 8; ++i) {
        const QImage socket = TKVOrbenModulePreview::GetConnectorImage(ctBNCNoBorder, BackColor());
        // Cells of 44 pixels from 165, each socket centred 22 in: centres run from 187 for i = 0
        // to 495 for i = 7.
        const std::int32_t x = 165 + 44 * i;
        const QRect r(x + 22 - socket.width() / 2, t + 62 - socket.height() / 2, socket.width(), socket.height());
        painter.drawImage(r.topLeft(), socket);
        FInterestPoints.AddInterestPoint(dptBack, itAOChannel, i, r).Shape = itsRound;
    }
}

std::int32_t TKVOrbenDevicePreview::GetUnscaledHeight() const
{
    // 86 for the slice, 44 for the extension and 24 for each cover: a wide slice with both covers
    // is 178 high. Compose takes the bitmap height from here.
    return 86 + (IsWideSlice() ? 44 : 0) + (IsTopSlice ? 24 : 0) + (IsBottomSlice ? 24 : 0);
}

std::int32_t TKVOrbenDevicePreview::GetBottomOffset() const
{
    // 86 + 44 = 130 is the end of a wide slice. A DB slice stays at 86, which keeps the channel
    // numbers above the DB connector drawn at t + 90.
    return GetTopOffset() + (IsWideSlice() && !IsDBSlice() ? 130 : 86);
}

QPoint TKVOrbenDevicePreview::GetConnectorOrigin() const { return QPoint(IsHD ? 38 : 100, GetTopOffset() + 42); }

QImage TKVOrbenDevicePreview::Compose(const char* ASliceName)
{
    const QImage slice = GetBitmap(QLatin1String(ASliceName), BackColor());
    const std::int32_t t = GetTopOffset();
    QImage image(slice.width(), GetUnscaledHeight(), QImage::Format_RGB32);
    image.fill(BackColor());
    QPainter painter(&image);
    painter.drawImage(QPoint(0, t), slice);
    // Parts are opaque and painted from back to front; the DB connector lies on the extension, so
    // it has to follow it.
    if (IsWideSlice())
        painter.drawImage(QPoint(0, t + 84), GetBitmap(QStringLiteral("ORBEN_STANDARD_WIDE_EXT"), BackColor()));
    if (IsDBSlice()) {
        const QImage db = GetBitmap(QStringLiteral("CONNECTOR_DIO_DB"), BackColor());
        painter.drawImage(QPoint((image.width() - db.width()) / 2, t + 90), db);
    }
    if (IsTopSlice)
        painter.drawImage(QPoint(0, 0), GetBitmap(QStringLiteral("ORBEN_STANDARD_TOP"), BackColor()));
    if (IsBottomSlice) {
        const QImage bottom = GetBitmap(QStringLiteral("ORBEN_STANDARD_BOTTOM"), BackColor());
        painter.drawImage(QPoint(0, image.height() - bottom.height()), bottom);
    }
    return image;
}

QImage TKVOrbenDevicePreview::GetFrontBitmap()
{
    return Compose(IsHD ? "ORBEN_STANDARD_HD_SLICE" : "ORBEN_STANDARD_SLICE");
}

QImage TKVOrbenDevicePreview::GetBackBitmap()
{
    // Only the slice with the bottom cover carries the power and data sockets on its back.
    return Compose(IsBottomSlice ? "ORBEN_STANDARD_SLICE_BACK" : "ORBEN_STANDARD_SLICE_BACK_CANONLY");
}

void TKVOrbenDevicePreview::BuildImages()
{
    TKVOrbenBasePreview::BuildImages();
    // Added whichever view is built, since each table area carries its own view. They follow the
    // channel areas in the list and move down with the slice, which Compose draws at the top
    // offset.
    if (IsBottomSlice)
        AddLayoutPoints("ORBEN_STANDARD_SLICE_BACK", QPoint(0, GetTopOffset()));
}

QImage TKVOrbenRackSlicePreview::GetFrontBitmap() { return GetBitmap(QStringLiteral("RACK_SLICE"), BackColor()); }
QImage TKVOrbenRackSlicePreview::GetBackBitmap() { return GetBitmap(QStringLiteral("RACK_SLICE"), BackColor()); }

void TKVOrbenRackSlicePreview::BuildImages()
{
    // Connectors and numbers are already in the bitmap when it is turned, so they turn with it;
    // the areas have to be moved by the same turn below.
    TKVOrbenBasePreview::BuildImages();
    SetRotated(IsVRack);
    if (FImage.isNull())
        return;
    const int width = FImage.width();
    const int height = FImage.height();
    if (IsReversed) {
        RotateBitmap180(FImage);
        for (int i = 0; i < FInterestPoints.Count(); ++i) {
            QRect& r = FInterestPoints.Item(i).BoundsRect;
            // A half turn exchanges opposite edges: in a picture 100 wide, an area from 10 to 30
            // ends at 100 - 10 = 90 and starts at 70.
            const int right = width - r.left();
            const int bottom = height - r.top();
            r = LtrbRect(right - r.width(), bottom - r.height(), right, bottom);
        }
    } else if (IsVRack) {
        RotateBitmap90CW(FImage);
        const int w = FImage.width(); // the old height
        for (int i = 0; i < FInterestPoints.Count(); ++i) {
            QRect& r = FInterestPoints.Item(i).BoundsRect;
            // The old bottom edge becomes the left one and the old left the top. With an old
            // height of 50, left 10, top 5, right 30, bottom 15 becomes left 35, top 10, right 45,
            // bottom 30.
            r = LtrbRect(w - (r.top() + r.height()), r.left(), w - r.top(), r.left() + r.width());
        }
    }
}

QImage TKVOrbenMiniPreview::GetFrontBitmap() { return GetBitmap(QStringLiteral("ORBEN_MINI_0"), BackColor()); }
QImage TKVOrbenMiniPreview::GetBackBitmap() { return GetBitmap(QStringLiteral("ORBEN_MINI_1"), BackColor()); }

void TKVOrbenMiniPreview::BuildImages()
{
    TKVOrbenBasePreview::BuildImages();
    // The table areas of this picture are added in both views, without a shift because the picture
    // is used whole from its origin.
    AddLayoutPoints("ORBEN_MINI_1");
}

} // namespace velmora::configurators::previews
