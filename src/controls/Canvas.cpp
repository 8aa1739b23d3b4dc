// The canvas adapter: the platform's pixel rules on top of QPainter, colour conversion and the
// text-metrics source that every measurement of the control set goes through.
#include "controls/Canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace velmora::controls {

// --- colours

namespace {

// The classic values of the system colours, for a process without a GUI application.
TColor ClassicSystemColor(int AIndex)
{
    // The indexes are the ones SystemColor packs into the clWindow to clBtnHighlight constants.
    // HexColor swaps red and blue on the way in, so the highlight 0x0078D7 is returned as the
    // colour integer 0xD77800. An index without a case comes out black.
    switch (AIndex) {
    case 5: return HexColor(0xFFFFFF);  // window
    case 8: return HexColor(0x000000);  // window text
    case 13: return HexColor(0x0078D7); // highlight
    case 14: return HexColor(0xFFFFFF); // highlight text
    case 15: return HexColor(0xF0F0F0); // button face
    case 16: return HexColor(0xA0A0A0); // button shadow
    case 17: return HexColor(0x6D6D6D); // grey text
    case 18: return HexColor(0x000000); // button text
    case 20: return HexColor(0xFFFFFF); // button highlight
    default: return HexColor(0x000000);
    }
}

// ARole is set only when the result is true, so a caller has to test the result before it reads
// the role.
bool PaletteRole(int AIndex, QPalette::ColorGroup& AGroup, QPalette::ColorRole& ARole)
{
    AGroup = QPalette::Active;
    switch (AIndex) {
    case 5: ARole = QPalette::Base; return true;
    case 8: ARole = QPalette::Text; return true;
    case 13: ARole = QPalette::Highlight; return true;
    case 14: ARole = QPalette::HighlightedText; return true;
    case 15: ARole = QPalette::Button; return true;
    case 16: ARole = QPalette::Dark; return true;
    // Grey text has no role of its own in QPalette; it is the ordinary text role taken from the
    // disabled group.
    case 17: AGroup = QPalette::Disabled; ARole = QPalette::Text; return true;
    case 18: ARole = QPalette::ButtonText; return true;
    case 20: ARole = QPalette::Light; return true;
    default: return false;
    }
}

} // namespace

TColor ColorToRGB(TColor AColor)
{
    // A plain colour loses its high byte here, so that results can be compared and split into
    // channels without stray bits.
    if (!IsSystemColor(AColor))
        return static_cast<TColor>(static_cast<std::uint32_t>(AColor) & 0x00FFFFFFu);
    const int index = static_cast<int>(static_cast<std::uint32_t>(AColor) & 0xFFu);
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // The order of the two tests matters: the palette is asked only after a GUI application is
    // known to exist, and group and role are read only once PaletteRole has filled them. If either
    // test fails, the classic table answers.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && PaletteRole(index, group, role))
        return FromQColor(QGuiApplication::palette().color(group, role));
    return ClassicSystemColor(index);
}

QColor ToQColor(TColor AColor)
{
    const TColor rgb = ColorToRGB(AColor);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor FromQColor(const QColor& AColor)
{
    // Alpha is dropped, because the colour integer has no place for it.
    return RGBColor(AColor.red(), AColor.green(), AColor.blue());
}

// --- text metrics

int TTextMetrics::TextWidth(const QString& AText, const QFont& AFont) const
{
    // Returning before QFontMetrics is built means that an empty text needs no font lookup.
    if (AText.isEmpty())
        return 0;
    return QFontMetrics(AFont).horizontalAdvance(AText);
}

int TTextMetrics::TextHeight(const QString& AText, const QFont& AFont) const
{
    return QFontMetrics(AFont).height();
}

int TTextMetrics::Ascent(const QFont& AFont) const
{
    return QFontMetrics(AFont).ascent();
}

TFixedTextMetrics::TFixedTextMetrics(int ACharWidth, int ALineHeight, int ADesignPixelSize, int ABoldExtra)
    : FCharWidth(ACharWidth), FLineHeight(ALineHeight), FDesignPixelSize(ADesignPixelSize), FBoldExtra(ABoldExtra)
{
}

double TFixedTextMetrics::Scale(const QFont& AFont) const
{
    double size = AFont.pixelSize();
    // QFont reports a pixel size of -1 when the font was set in points. The points are then
    // converted at 96 dots per inch, so 9 pt counts as 12 pixels and, with a design size of 11,
    // scales by 12/11.
    if (size <= 0)
        size = AFont.pointSizeF() * 96.0 / 72.0;
    // A scale of 1 also covers a design size of zero, which would otherwise be a division by zero.
    if (size <= 0 || FDesignPixelSize <= 0)
        return 1.0;
    return size / FDesignPixelSize;
}

int TFixedTextMetrics::TextWidth(const QString& AText, const QFont& AFont) const
{
    // The length counts UTF-16 units, so a surrogate pair is two characters wide. With the default
    // 6 pixels, "abc" measures 18 at 11 pixels and 36 at 22 pixels. Rounding happens once, on the
    // total.
    const int perChar = FCharWidth + (AFont.bold() ? FBoldExtra : 0);
    return static_cast<int>(std::lround(AText.size() * perChar * Scale(AFont)));
}

int TFixedTextMetrics::TextHeight(const QString& AText, const QFont& AFont) const
{
    return static_cast<int>(std::lround(FLineHeight * Scale(AFont)));
}

int TFixedTextMetrics::Ascent(const QFont& AFont) const
{
    // The base line is put at 80 percent of the cell: a height of 13 gives 10.4, rounded to 10.
    return static_cast<int>(std::lround(FLineHeight * Scale(AFont) * 0.8));
}

namespace {

const TTextMetrics& FontMetricsSource()
{
    // Built on first use, which C++ makes thread-safe, so measuring does not depend on the order
    // in which other globals are initialised.
    static const TTextMetrics metrics;
    return metrics;
}

// Null means that the font's own metrics are in use. The atomic protects the pointer only; the
// installed object has to outlive its use.
std::atomic<const TTextMetrics*> GTextMetrics{nullptr};

} // namespace

const TTextMetrics& TextMetrics()
{
    const TTextMetrics* metrics = GTextMetrics.load();
    return metrics != nullptr ? *metrics : FontMetricsSource();
}

void SetTextMetrics(const TTextMetrics* AMetrics)
{
    GTextMetrics.store(AMetrics);
}

// The previous source is read in the initialiser, before the body replaces it. Nested scopes
// therefore have to end in reverse order, or an outer source is put back too early.
TScopedTextMetrics::TScopedTextMetrics(const TTextMetrics& AMetrics) : FPrevious(GTextMetrics.load())
{
    SetTextMetrics(&AMetrics);
}

TScopedTextMetrics::~TScopedTextMetrics()
{
    SetTextMetrics(FPrevious);
}

QString EllipsizeEnd(const QString& AText, const QFont& AFont, int AWidth)
{
    const TTextMetrics& metrics = TextMetrics();
    if (metrics.TextWidth(AText, AFont) <= AWidth)
        return AText;
    const QString dots = QStringLiteral("...");
    // The longest start that still fits; widths grow with the length, so search by halves.
    qsizetype low = 0;
    // The full length is left out, since the whole text is already known not to fit. With 6-pixel
    // characters, "Filename" in 40 pixels tries 3 (36, fits), 5 (48) and 4 (42), and the result is
    // "Fil...".
    qsizetype high = AText.size() - 1;
    qsizetype best = -1;
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        if (metrics.TextWidth(AText.left(mid) + dots, AFont) <= AWidth) {
            best = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return best < 0 ? dots : AText.left(best) + dots;
}

// --- the canvas

TCanvas::TCanvas(QPainter& APainter) : FPainter(APainter), FFont(APainter.font())
{
    FPainter.setRenderHint(QPainter::Antialiasing, false);
}

TCanvas::~TCanvas() = default;

void TCanvas::ApplyPen()
{
    if (FPenStyle == psClear) {
        FPainter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(FPenColor));
    pen.setWidth(FPenWidth);
    // Flat caps keep a wide line from reaching past its ends, and mitre joins keep the corners of
    // a wide rectangle square.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    FPainter.setPen(pen);
}

void TCanvas::ApplyBrush()
{
    if (FBrushStyle == bsClear)
        FPainter.setBrush(Qt::NoBrush);
    else
        FPainter.setBrush(ToQColor(FBrushColor));
}

void TCanvas::LineTo(int AX, int AY)
{
    const QPoint from = FPenPos;
    // The position moves before the early return, so an invisible pen still advances it and the
    // next line starts in the right place.
    FPenPos = QPoint(AX, AY);
    if (FPenStyle == psClear || from == FPenPos)
        return;
    if (FPenWidth > 1) {
        ApplyPen();
        FPainter.drawLine(from, FPenPos);
        return;
    }
    // One-pixel lines are rasterised here so that the end point stays out, as on the platform.
    QPolygon points;
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(AX - x);
    const int dy = -std::abs(AY - y);
    const int sx = x < AX ? 1 : -1;
    const int sy = y < AY ? 1 : -1;
    // Integer error stepping; a step may move in x, in y or in both. From (0,0) to (3,1) it
    // collects (0,0), (1,0) and (2,1), then stops on reaching (3,1) without adding it. Consecutive
    // lines thus share no pixel at the joint.
    int err = dx + dy;
    while (x != AX || y != AY) {
        points << QPoint(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    FPainter.setPen(QPen(ToQColor(FPenColor), 1));
    FPainter.drawPoints(points);
}

void TCanvas::FillRect(const TRect& ARect)
{
    if (FBrushStyle == bsClear || ARect.IsEmpty())
        return;
    FPainter.fillRect(ARect.ToQRect(), ToQColor(FBrushColor));
}

void TCanvas::FillRect(const TRect& ARect, TColor AColor)
{
    if (ARect.IsEmpty())
        return;
    FPainter.fillRect(ARect.ToQRect(), ToQColor(AColor));
}

void TCanvas::Rectangle(const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    if (FPenStyle == psClear) {
        // Without a pen the platform fills one pixel less on the right and at the bottom.
        if (FBrushStyle != bsClear)
            FPainter.fillRect(QRect(ARect.Left, ARect.Top, ARect.Width() - 1, ARect.Height() - 1),
                              ToQColor(FBrushColor));
        return;
    }
    ApplyPen();
    ApplyBrush();
    // QPainter's one-pixel outline reaches one pixel beyond the given size, hence the minus one: a
    // 10 by 5 rectangle is passed as 9 by 4 and covers columns 0 to 9. A wider pen is centred on
    // its path, so the path moves inwards by about half the pen width to keep the ink inside
    // ARect.
    if (FPenWidth == 1)
        FPainter.drawRect(QRect(ARect.Left, ARect.Top, ARect.Width() - 1, ARect.Height() - 1));
    else
        FPainter.drawRect(ARect.ToQRect().adjusted(FPenWidth / 2, FPenWidth / 2, -(FPenWidth + 1) / 2, -(FPenWidth + 1) / 2));
}

void TCanvas::RoundRect(const TRect& ARect, int AEllipseWidth, int AEllipseHeight)
{
    if (ARect.IsEmpty())
        return;
    ApplyPen();
    ApplyBrush();
    // The radii are half of the ellipse's axes, and AbsoluteSize makes QPainter read them as
    // pixels, not as percentages.
    FPainter.drawRoundedRect(QRectF(ARect.Left, ARect.Top, ARect.Width() - 1, ARect.Height() - 1),
                             AEllipseWidth / 2.0, AEllipseHeight / 2.0, Qt::AbsoluteSize);
}

void TCanvas::FrameRect(const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    // Only the brush colour counts here; a clear brush style does not suppress the frame.
    const QColor color = ToQColor(FBrushColor);
    FPainter.fillRect(QRect(ARect.Left, ARect.Top, ARect.Width(), 1), color);
    FPainter.fillRect(QRect(ARect.Left, ARect.Bottom - 1, ARect.Width(), 1), color);
    FPainter.fillRect(QRect(ARect.Left, ARect.Top, 1, ARect.Height()), color);
    FPainter.fillRect(QRect(ARect.Right - 1, ARect.Top, 1, ARect.Height()), color);
}

void TCanvas::Frame3D(TRect& ARect, TColor ATopLeft, TColor ABottomRight, int AWidth)
{
    const QColor topLeft = ToQColor(ATopLeft);
    const QColor bottomRight = ToQColor(ABottomRight);
    // Each ring shrinks ARect, so the loop stops early once nothing is left inside, however large
    // AWidth is.
    for (int ring = 0; ring < AWidth && !ARect.IsEmpty(); ++ring) {
        const int l = ARect.Left;
        const int t = ARect.Top;
        const int r = ARect.Right - 1; // the last column and row of the ring
        const int b = ARect.Bottom - 1;
        FPainter.fillRect(QRect(l, t, 1, b - t), topLeft);            // left edge down to above the corner
        FPainter.fillRect(QRect(l, t, r - l, 1), topLeft);            // top edge up to before the corner
        FPainter.fillRect(QRect(r, t, 1, b - t + 1), bottomRight);    // right edge, both corners
        FPainter.fillRect(QRect(l, b, r - l + 1, 1), bottomRight);    // bottom edge, both corners
        ARect = TRect{l + 1, t + 1, ARect.Right - 1, ARect.Bottom - 1};
    }
}

int TCanvas::TextWidth(const QString& AText) const
{
    return TextMetrics().TextWidth(AText, FFont);
}

int TCanvas::TextHeight(const QString& AText) const
{
    return TextMetrics().TextHeight(AText, FFont);
}

namespace {
// Each thread has its own pointer, so a trace set on one thread does not collect texts drawn on
// another.
thread_local TCanvasTrace* ThreadTrace = nullptr;
}

void TCanvas::SetThreadTrace(TCanvasTrace* ATrace)
{
    ThreadTrace = ATrace;
}

void TCanvas::DrawTextAt(int AX, int AY, const QString& AText, const TRect* AClip, bool AOpaque, const QString* AWhole)
{
    if (FTrace != nullptr || ThreadTrace != nullptr) {
        TCanvasTextRecord record{AX, AY, AText, FFontColor, FFont, AClip != nullptr ? *AClip : TRect{}, AOpaque,
                                 AWhole != nullptr ? *AWhole : AText, 0, 0, QString()};
        // The device is a QWidget only when painting goes straight to one; for an image the cast
        // gives null and the record keeps size 0 and an empty name.
        if (const auto* widget = dynamic_cast<const QWidget*>(FPainter.device())) {
            record.Width = widget->width();
            record.Height = widget->height();
            record.Widget = widget->objectName();
        }
        // This trace takes a copy because the thread's trace moves the record away afterwards; the
        // order must not be swapped.
        if (FTrace != nullptr)
            FTrace->Texts.push_back(record);
        if (ThreadTrace != nullptr)
            ThreadTrace->Texts.push_back(std::move(record));
    }
    // Saving and restoring keeps the clip, font and pen set below from leaking into the caller's
    // later painting.
    FPainter.save();
    // Intersecting keeps a clip that the caller has already set; replacing it would let text
    // escape that area.
    if (AClip != nullptr)
        FPainter.setClipRect(AClip->ToQRect(), Qt::IntersectClip);
    if (AOpaque)
        FPainter.fillRect(QRect(AX, AY, TextWidth(AText), TextHeight(AText)), ToQColor(FBrushColor));
    FPainter.setFont(FFont);
    FPainter.setPen(ToQColor(FFontColor));
    // QPainter places text by its base line, while AY is the top of the cell, so the ascent is
    // added. It comes from the same metrics source that layouts measure with.
    FPainter.drawText(QPoint(AX, AY + TextMetrics().Ascent(FFont)), AText);
    FPainter.restore();
}

void TCanvas::TextOut(int AX, int AY, const QString& AText)
{
    DrawTextAt(AX, AY, AText, nullptr, FBrushStyle != bsClear);
    FPenPos = QPoint(AX + TextWidth(AText), AY);
}

void TCanvas::TextRect(const TRect& AClip, int AX, int AY, const QString& AText)
{
    // An opaque brush fills the whole clip rectangle, as the platform's clipped text output does.
    if (FBrushStyle != bsClear)
        FillRect(AClip);
    // The background is already filled over the whole clip, so the cell is not filled a second
    // time.
    DrawTextAt(AX, AY, AText, &AClip, false);
}

void TCanvas::DrawText(const TRect& ARect, const QString& AText, unsigned AFormat)
{
    if (AText.isEmpty())
        return;
    QString text = AText;
    // Both ellipsis flags take the same path and cut between characters.
    if ((AFormat & (tfEndEllipsis | tfWordEllipsis)) != 0)
        text = EllipsizeEnd(AText, FFont, ARect.Width());
    const int width = TextWidth(text);
    const int height = TextHeight(text);
    int x = ARect.Left;
    // Centring wins when tfRight is set as well. A text wider than ARect gets a start left of it:
    // 10 pixels of room for a width of 14 gives an offset of -2.
    if ((AFormat & tfCenter) != 0)
        x = ARect.Left + (ARect.Width() - width) / 2;
    else if ((AFormat & tfRight) != 0)
        x = ARect.Right - width;
    int y = ARect.Top;
    // The vertical flags have an effect only together with tfSingleLine; otherwise the text stays
    // at the top.
    if ((AFormat & tfSingleLine) != 0) {
        if ((AFormat & tfVerticalCenter) != 0)
            y = ARect.Top + (ARect.Height() - height) / 2;
        else if ((AFormat & tfBottom) != 0)
            y = ARect.Bottom - height;
    }
    const bool clip = (AFormat & tfNoClip) == 0;
    DrawTextAt(x, y, text, clip ? &ARect : nullptr, FBrushStyle != bsClear, &AText);
}

void TCanvas::Draw(int AX, int AY, const QImage& AImage)
{
    FPainter.drawImage(QPoint(AX, AY), AImage);
}

void TCanvas::StretchDraw(const TRect& ARect, const QImage& AImage, bool AHalftone)
{
    if (ARect.IsEmpty() || AImage.isNull())
        return;
    // The smoothing hint belongs to the painter, so it is restored after this one image.
    FPainter.save();
    FPainter.setRenderHint(QPainter::SmoothPixmapTransform, AHalftone);
    FPainter.drawImage(ARect.ToQRect(), AImage);
    FPainter.restore();
}

} // namespace velmora::controls
