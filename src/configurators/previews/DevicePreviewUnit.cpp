// The device picture base, the missing-device picture and the picture resources (see the header).
#include "configurators/previews/DevicePreviewUnit.h"

#include "configurators/previews/PreviewLayoutTable.h"

#include "core/runtime/RangeCheck.h"

#include <QDirIterator>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

// The resources are compiled into this static library; their registration must be referenced from
// code that runs, or the linker leaves it out.
static void InitPreviewResources()
{
    // Q_INIT_RESOURCE declares the initialiser it calls, so it has to be expanded outside any
    // namespace; inside velmora it would name a function that does not exist.
    Q_INIT_RESOURCE(previews);
}

namespace velmora::configurators::previews {

namespace {

// Exclusive right edge. QRect::right() is left + width - 1, so a rectangle at left 10 with width 5
// gives 15 here but 14 there; hit test and scaling both need the exclusive one.
std::int32_t RightOf(const QRect& ARect) { return ARect.left() + ARect.width(); }
std::int32_t BottomOf(const QRect& ARect) { return ARect.top() + ARect.height(); }

std::int32_t Scaled(std::int32_t AValue, double AScaleFactor) { return RoundHalfEven(AValue * AScaleFactor); }

} // namespace

QRect LtrbRect(std::int32_t ALeft, std::int32_t ATop, std::int32_t ARight, std::int32_t ABottom)
{
    return QRect(ALeft, ATop, ARight - ALeft, ABottom - ATop);
}

TInterestPoint& TInterestPointsList::AddInterestPoint(TDevicePreviewType APreviewType, TInterestType AIntType,
                                                      std::int32_t AID, const QRect& ABoundsRect)
{
    auto point = std::make_unique<TInterestPoint>();
    point->PreviewType = APreviewType;
    point->InterestType = AIntType;
    point->ID = AID;
    point->BoundsRect = ABoundsRect;
    // Areas are held by pointer, so the returned reference stays valid while the list grows; Clear
    // ends its life.
    FItems.push_back(std::move(point));
    return *FItems.back();
}

TInterestPoint& TInterestPointsList::Item(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        core::RangeError();
    return *FItems[std::size_t(AIndex)];
}

TDevicePreview::TDevicePreview() : FBackColor(Qt::white) {}

TDevicePreview::~TDevicePreview() = default;

std::int32_t TDevicePreview::Width() const
{
    // The stored sizes are those of the unturned picture, so a rotated one swaps the axes here.
    // Unscaled mode answers the class's nominal size and ignores the last scale factor.
    if (FRotated)
        return FUnscaledMode ? GetUnscaledHeight() : FHeight;
    return FUnscaledMode ? GetUnscaledWidth() : FWidth;
}

std::int32_t TDevicePreview::Height() const
{
    if (FRotated)
        return FUnscaledMode ? GetUnscaledWidth() : FWidth;
    return FUnscaledMode ? GetUnscaledHeight() : FHeight;
}

void TDevicePreview::PreparePreview(double AScaleFactor, TDevicePreviewType APreviewType)
{
    FImage = QImage();
    FInterestPoints.Clear();
    // Set before BuildImages, because descendants read PreviewType() there to choose the view.
    FPreviewType = APreviewType;
    try {
        BuildImages();
    } catch (...) {
        // A build that failed half-way keeps nothing of it.
        FImage = QImage();
        FInterestPoints.Clear();
        throw;
    }
    ScalePreview(AScaleFactor);
}

// Turns the freshly built picture and its areas from unscaled to scaled pixels, in place. It may
// run only once per build, as a second call would multiply the factors. Without a bitmap the
// stored size stays as it was.
void TDevicePreview::ScalePreview(double AScaleFactor)
{
    if (FImage.isNull())
        return;
    // The box comes from the class's nominal size, not from the bitmap, so the two may differ;
    // DrawDevice centres one in the other. At 0.5 a nominal 290 x 120 becomes 145 x 60.
    FHeight = Scaled(GetUnscaledHeight(), AScaleFactor);
    FWidth = Scaled(GetUnscaledWidth(), AScaleFactor);
    const int width = Scaled(FImage.width(), AScaleFactor);
    const int height = Scaled(FImage.height(), AScaleFactor);
    if (width != FImage.width() || height != FImage.height()) {
        // A tiny factor can round a side to 0, and a QImage with a zero side is null and cannot be
        // painted on.
        QImage scaled(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
        scaled.fill(Qt::white);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), FImage);
        painter.end();
        FImage = scaled;
    }
    for (int i = 0; i < FInterestPoints.Count(); ++i) {
        QRect& r = FInterestPoints.Item(i).BoundsRect;
        // Edges are scaled rather than widths, so areas that share an edge still share it after
        // rounding. Left 10 and right 30 at 0.5 become 5 and 15. The new rectangle is complete
        // before r is overwritten.
        r = LtrbRect(Scaled(r.left(), AScaleFactor), Scaled(r.top(), AScaleFactor), Scaled(RightOf(r), AScaleFactor),
                     Scaled(BottomOf(r), AScaleFactor));
    }
}

void TDevicePreview::DrawDevice(QPainter& ACanvas, const QPoint& APosition)
{
    if (FImage.isNull())
        return;
    // FindInterestPoint repeats this centring; the two must stay equal or clicks miss the drawn
    // areas. A 101 pixel bitmap in a 145 pixel box starts 22 in; a larger bitmap sticks out on
    // both sides.
    const int x = APosition.x() + (Width() - FImage.width()) / 2;
    const int y = APosition.y() + (Height() - FImage.height()) / 2;
    ACanvas.save();
    // Behind an overlay text the picture is dimmed to 136/255, about 53 percent; the opacity goes
    // back to full before outlines and text are drawn.
    if (!FOverlayText.isEmpty())
        ACanvas.setOpacity(136.0 / 255.0);
    ACanvas.drawImage(QPoint(x, y), FImage);
    ACanvas.setOpacity(1.0);
    QPen pen(QColor(239, 114, 70));
    pen.setWidth(3);
    ACanvas.setPen(pen);
    ACanvas.setBrush(Qt::NoBrush);
    for (int i = 0; i < FInterestPoints.Count(); ++i) {
        const TInterestPoint& point = FInterestPoints.Item(i);
        if (point.PreviewType != dptDefault || !point.Visible)
            continue;
        const QRect r = point.BoundsRect.translated(x, y);
        if (point.Shape == itsRound)
            ACanvas.drawEllipse(r);
        else
            ACanvas.drawRect(r);
    }
    if (!FOverlayText.isEmpty()) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(12);
        font.setBold(true);
        ACanvas.setFont(font);
        const QFontMetrics metrics(font);
        const QRect box(APosition.x(), APosition.y() + metrics.height(), Width(), Height() - metrics.height());
        ACanvas.setPen(Qt::red);
        ACanvas.setBackgroundMode(Qt::OpaqueMode);
        ACanvas.setBackground(Qt::black);
        ACanvas.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         metrics.elidedText(FOverlayText.toUpper(), Qt::ElideRight, box.width()));
    }
    ACanvas.restore();
}

// An area containing the mouse counts as distance 0 and ends the search, so among overlapping
// areas the first in list order wins. Otherwise the nearest centre is taken if it is less than 100
// pixels away: centres at 40 and 30 give the second. Hidden areas can be hit too, since Visible is
// not looked at.
TInterestPointRec TDevicePreview::FindInterestPoint(const QPoint& AMousePoint, const QPoint& ADevicePos) const
{
    TInterestPointRec answer;
    const int imageWidth = FImage.isNull() ? Width() : FImage.width();
    const int imageHeight = FImage.isNull() ? Height() : FImage.height();
    const int x = ADevicePos.x() + (Width() - imageWidth) / 2;
    const int y = ADevicePos.y() + (Height() - imageHeight) / 2;
    double best = 100.0;
    for (int i = 0; i < FInterestPoints.Count() && best > 0.0; ++i) {
        const TInterestPoint& point = const_cast<TInterestPointsList&>(FInterestPoints).Item(i);
        if (point.PreviewType != dptDefault)
            continue;
        const QRect r = point.BoundsRect.translated(x, y);
        double distance = 0.0;
        const bool inside = AMousePoint.x() >= r.left() && AMousePoint.x() < RightOf(r) && AMousePoint.y() >= r.top() &&
                            AMousePoint.y() < BottomOf(r);
        if (!inside) {
            const int cx = r.left() + r.width() / 2;
            const int cy = r.top() + r.height() / 2;
            distance = std::hypot(double(AMousePoint.x() - cx), double(AMousePoint.y() - cy));
        }
        if (distance < best) {
            answer.ID = point.ID;
            answer.InterestType = point.InterestType;
            answer.IDOffset = InterestPointsOffset[point.InterestType];
            best = distance;
        }
    }
    return answer;
}

void TDevicePreview::ToggleInterestPoint(TInterestType AInterestType, std::int32_t AID, bool AVisible)
{
    // Later areas with the same kind and ID are left alone. AddInterestPoint creates areas hidden,
    // so PreparePreview undoes earlier calls, which have to be repeated after it.
    for (int i = 0; i < FInterestPoints.Count(); ++i) {
        TInterestPoint& point = FInterestPoints.Item(i);
        if (point.InterestType == AInterestType && point.ID == AID) {
            point.Visible = AVisible;
            return;
        }
    }
}

void TDevicePreview::HideInterestPoints()
{
    for (int i = 0; i < FInterestPoints.Count(); ++i)
        FInterestPoints.Item(i).Visible = false;
}

QImage TDevicePreview::GetBitmap(const QString& AResourceName, const QColor& ABackgroundColor)
{
    const QImage png = TPreviewResourceIndex::Instance().Picture(AResourceName);
    // A file that is indexed but does not decode also gives a null picture and ends up here.
    if (png.isNull())
        throw EResourceNotFound(QStringLiteral("Resource %1 not found").arg(AResourceName));
    // Format_RGB32 has no transparency: see-through parts of the PNG become the background colour,
    // and the result covers its whole rectangle when drawn over another picture.
    QImage bitmap(png.size(), QImage::Format_RGB32);
    bitmap.fill(ABackgroundColor);
    QPainter painter(&bitmap);
    painter.drawImage(QPoint(0, 0), png);
    return bitmap;
}

void TDevicePreview::RotateBitmap90CW(QImage& ABitmap)
{
    if (!ABitmap.isNull())
        ABitmap = ABitmap.transformed(QTransform().rotate(90));
}

void TDevicePreview::RotateBitmap180(QImage& ABitmap)
{
    if (!ABitmap.isNull())
        ABitmap = ABitmap.mirrored(true, true);
}

void TDevicePreview::LoadPicture(const char* AName, const QPoint& AOffset)
{
    FImage = GetBitmap(QLatin1String(AName), FBackColor);
    AddLayoutPoints(AName, AOffset);
}

void TDevicePreview::AddLayoutPoints(const char* AName, const QPoint& AOffset)
{
    const TPictureLayout* layout = FindPictureLayout(QLatin1String(AName));
    if (!layout)
        return;
    for (const TLayoutPoint& p : layout->Points) {
        FInterestPoints.AddInterestPoint(p.View, p.Kind, p.ID, LtrbRect(p.Left, p.Top, p.Right, p.Bottom).translated(AOffset))
            .Shape = p.Shape;
    }
}

void TMissingDevicePreview::BuildImages()
{
    TDevicePreview::BuildImages();
    // Must match GetUnscaledWidth and GetUnscaledHeight, from which the box is sized.
    QImage image(500, 100, QImage::Format_RGB32);
    image.fill(BackColor());
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // A one pixel outline reaches one pixel beyond the given size, so 399 x 59 covers 400 x 60 and
    // leaves margins of 50 and 20 on opposite sides.
    painter.drawRect(QRect(50, 20, 399, 59));
    painter.drawText(QRect(51, 21, 398, 58), Qt::AlignCenter | Qt::TextSingleLine, DeviceName);
    painter.end();
    FImage = image;
}

TPreviewResourceIndex& TPreviewResourceIndex::Instance()
{
    static TPreviewResourceIndex index;
    return index;
}

void TPreviewResourceIndex::Load()
{
    // Has to precede the iteration, which finds nothing under :/previews until the resources are
    // registered.
    InitPreviewResources();
    FEntries.clear();
    FDecoded.clear();
    QDirIterator it(QStringLiteral(":/previews"), {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        QString name = it.fileName();
        name.chop(4);
        FEntries.emplace_back(name.toUpper(), path);
    }
    // PathOf does a binary search and relies on this order.
    std::sort(FEntries.begin(), FEntries.end());
    FLoaded = true;
}

QString TPreviewResourceIndex::PathOf(const QString& AName)
{
    if (!FLoaded)
        Load();
    const QString key = AName.toUpper();
    const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                                     [](const auto& AEntry, const QString& AKey) { return AEntry.first < AKey; });
    return it != FEntries.end() && it->first == key ? it->second : QString();
}

QImage TPreviewResourceIndex::Picture(const QString& AName)
{
    // Asked before the cache, so a name taken out with Forget gives a null picture even if it was
    // decoded earlier.
    const QString path = PathOf(AName);
    if (path.isEmpty())
        return QImage();
    const QString key = AName.toUpper();
    for (const auto& entry : FDecoded)
        if (entry.first == key)
            return entry.second;
    const QImage picture(path, "PNG");
    if (!picture.isNull())
        FDecoded.emplace_back(key, picture);
    return picture;
}

QStringList TPreviewResourceIndex::Names()
{
    if (!FLoaded)
        Load();
    QStringList names;
    for (const auto& entry : FEntries)
        names << entry.first;
    return names;
}

void TPreviewResourceIndex::Forget(const QString& AName)
{
    // Loaded first, or a later lookup would load the index and bring the name back.
    if (!FLoaded)
        Load();
    const QString key = AName.toUpper();
    FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(), [&](const auto& AEntry) { return AEntry.first == key; }),
                   FEntries.end());
}

void TPreviewResourceIndex::Reload() { Load(); }

} // namespace velmora::configurators::previews
