// The one place through which every owner-drawn control paints: a canvas over QPainter that keeps
// the platform's drawing rules (rectangles exclude their right and bottom edge, a line's end point
// is not drawn, text is placed by the top of its cell, end ellipsis), the colour integers and the
// system colours, and the injectable text-metrics source that layouts measure with.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QColor;
class QImage;
class QPainter;

namespace velmora::controls {

using core::TColor;
using core::clNone;
using core::clDefault;

// --- colours (0x00BBGGRR; a high byte of 0xFF names a system colour)

constexpr TColor RGBColor(int ARed, int AGreen, int ABlue)
{
    return static_cast<TColor>((ARed & 0xFF) | ((AGreen & 0xFF) << 8) | ((ABlue & 0xFF) << 16));
}
// The colour written #RRGGBB as the hexadecimal number 0xRRGGBB.
constexpr TColor HexColor(std::uint32_t ARRGGBB)
{
    return RGBColor(static_cast<int>((ARRGGBB >> 16) & 0xFF), static_cast<int>((ARRGGBB >> 8) & 0xFF),
                    static_cast<int>(ARRGGBB & 0xFF));
}
constexpr int ColorRed(TColor AColor) { return AColor & 0xFF; }
constexpr int ColorGreen(TColor AColor) { return (AColor >> 8) & 0xFF; }
constexpr int ColorBlue(TColor AColor) { return (AColor >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;

constexpr TColor SystemColor(int AIndex) { return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(AIndex)); }
constexpr bool IsSystemColor(TColor AColor) { return (static_cast<std::uint32_t>(AColor) >> 24) == 0xFF; }
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);

// The RGB value of a colour: a system colour is resolved to its current value (from the
// application palette when a GUI application runs, else the platform's classic defaults); an RGB
// colour keeps its three channels (high byte cleared).
TColor ColorToRGB(TColor AColor);
// An opaque QColor of ColorToRGB(AColor).
QColor ToQColor(TColor AColor);
TColor FromQColor(const QColor& AColor);

// --- rectangles as the platform has them: Right and Bottom lie just outside

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Left <= x < Right and Top <= y < Bottom.
    constexpr bool Contains(const QPoint& APoint) const
    {
        return APoint.x() >= Left && APoint.x() < Right && APoint.y() >= Top && APoint.y() < Bottom;
    }
    // The same pixels as a QRect (empty when Right <= Left or Bottom <= Top).
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect FromQRect(const QRect& ARect)
    {
        return TRect{ARect.left(), ARect.top(), ARect.left() + ARect.width(), ARect.top() + ARect.height()};
    }
    constexpr bool operator==(const TRect&) const = default;
};

// --- text metrics

// Where every width and height of a text comes from. The default measures with the font itself;
// tests install fixed metrics so that layouts can be checked without a font. Measuring may run on
// any thread; the measured font is passed in, never taken from shared state.
class TTextMetrics {
public:
    virtual ~TTextMetrics() = default;
    // The advance width in pixels of AText in AFont; 0 for an empty text.
    virtual int TextWidth(const QString& AText, const QFont& AFont) const;
    // The height of a text cell (ascent plus descent) in AFont; the same for every text.
    virtual int TextHeight(const QString& AText, const QFont& AFont) const;
    // Distance from the top of a text cell to its base line, for placing glyphs.
    virtual int Ascent(const QFont& AFont) const;
};

// Metrics that ignore the face: every character is ACharWidth pixels wide in a font of the pixel
// size ADesignPixelSize (other sizes scale it), a text cell is ALineHeight high (scaled alike),
// bold adds ABoldExtra per character.
class TFixedTextMetrics : public TTextMetrics {
public:
    TFixedTextMetrics(int ACharWidth = 6, int ALineHeight = 13, int ADesignPixelSize = 11, int ABoldExtra = 0);
    int TextWidth(const QString& AText, const QFont& AFont) const override;
    int TextHeight(const QString& AText, const QFont& AFont) const override;
    int Ascent(const QFont& AFont) const override;

private:
    double Scale(const QFont& AFont) const;
    int FCharWidth;
    int FLineHeight;
    int FDesignPixelSize;
    int FBoldExtra;
};

// The metrics in use (the font's own unless a test installed others).
const TTextMetrics& TextMetrics();
// Installs AMetrics (not owned; nullptr goes back to the font's own). Not for use while other
// threads measure.
void SetTextMetrics(const TTextMetrics* AMetrics);

class TScopedTextMetrics {
public:
    explicit TScopedTextMetrics(const TTextMetrics& AMetrics);
    ~TScopedTextMetrics();
    TScopedTextMetrics(const TScopedTextMetrics&) = delete;
    TScopedTextMetrics& operator=(const TScopedTextMetrics&) = delete;

private:
    const TTextMetrics* FPrevious;
};

// The longest start of AText that, followed by "...", fits into AWidth pixels in AFont, with the
// "..." appended; AText itself when it fits. When not even "..." fits, "..." alone.
QString EllipsizeEnd(const QString& AText, const QFont& AFont, int AWidth);

// --- the canvas

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };
enum TPenStyle : std::uint8_t { psSolid, psClear };

// Text formats of DrawText (the platform's flags, by the same names' meaning).
enum TTextFormatFlag : unsigned {
    tfLeft = 0x0000,
    tfTop = 0x0000,
    tfCenter = 0x0001,
    tfRight = 0x0002,
    tfVerticalCenter = 0x0004,
    tfBottom = 0x0008,
    tfSingleLine = 0x0020,
    tfNoClip = 0x0100,
    tfNoPrefix = 0x0800,
    tfEndEllipsis = 0x8000,
    tfWordEllipsis = 0x40000,
};

// One piece of text the canvas drew, recorded when a trace is attached: where (the top-left of the
// text cell), what (after ellipsis), in which colour and font, and the clip it was drawn into
// (an empty clip when unclipped). Whole is the text before an ellipsis shortened it; Width and
// Height are the size of the widget painted on (0 when the canvas paints on anything else) and
// Widget its object name.
struct TCanvasTextRecord {
    int X = 0;
    int Y = 0;
    QString Text;
    TColor Color = 0;
    QFont Font;
    TRect Clip;
    bool Opaque = false;
    QString Whole;
    int Width = 0;
    int Height = 0;
    QString Widget;
};

struct TCanvasTrace {
    std::vector<TCanvasTextRecord> Texts;
};

// Paints on a QPainter that the caller began (on a widget or an image). The canvas sets the
// painter's pen, brush and font itself for each operation; antialiasing stays off for shapes.
// Not thread-safe; one painter per thread.
class TCanvas {
public:
    explicit TCanvas(QPainter& APainter);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    QPainter& Painter() { return FPainter; }

    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& AFont) { FFont = AFont; }
    void SetFontBold(bool ABold) { FFont.setBold(ABold); }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor AColor) { FFontColor = AColor; }

    TColor PenColor() const { return FPenColor; }
    void SetPenColor(TColor AColor) { FPenColor = AColor; }
    TPenStyle PenStyle() const { return FPenStyle; }
    void SetPenStyle(TPenStyle AStyle) { FPenStyle = AStyle; }
    int PenWidth() const { return FPenWidth; }
    void SetPenWidth(int AWidth) { FPenWidth = AWidth < 1 ? 1 : AWidth; }

    TColor BrushColor() const { return FBrushColor; }
    // Setting the brush colour makes the brush solid, as on the platform.
    void SetBrushColor(TColor AColor)
    {
        FBrushColor = AColor;
        FBrushStyle = bsSolid;
    }
    TBrushStyle BrushStyle() const { return FBrushStyle; }
    void SetBrushStyle(TBrushStyle AStyle) { FBrushStyle = AStyle; }

    QPoint PenPos() const { return FPenPos; }
    void MoveTo(int AX, int AY) { FPenPos = QPoint(AX, AY); }
    // A line from the pen position to (AX, AY) in the pen, without its end point; the pen position
    // moves there.
    void LineTo(int AX, int AY);

    // The rectangle's pixels (right and bottom edge excluded) in the brush; nothing for a clear brush.
    void FillRect(const TRect& ARect);
    void FillRect(const TRect& ARect, TColor AColor);
    // Outline in the pen on the outermost pixel ring, inside in the brush.
    void Rectangle(const TRect& ARect);
    // Rectangle with corners rounded by ellipses of AEllipseWidth x AEllipseHeight.
    void RoundRect(const TRect& ARect, int AEllipseWidth, int AEllipseHeight);
    // A one-pixel ring in the brush colour.
    void FrameRect(const TRect& ARect);
    // A three-dimensional frame AWidth pixels wide: ATopLeft on the top and left edges,
    // ABottomRight on the bottom and right; ARect shrinks by AWidth on every side.
    void Frame3D(TRect& ARect, TColor ATopLeft, TColor ABottomRight, int AWidth);

    int TextWidth(const QString& AText) const;
    int TextHeight(const QString& AText) const;

    // AText with the top-left of its cell at (AX, AY), in the font colour; over a solid brush the
    // cell is filled first.
    void TextOut(int AX, int AY, const QString& AText);
    // TextOut clipped to AClip.
    void TextRect(const TRect& AClip, int AX, int AY, const QString& AText);
    // AText placed in ARect by AFormat (TTextFormatFlag). Single-line texts only (line breaks are
    // drawn as they come); clipped to ARect unless tfNoClip.
    void DrawText(const TRect& ARect, const QString& AText, unsigned AFormat);

    void Draw(int AX, int AY, const QImage& AImage);
    // AImage stretched into ARect, smoothly when AHalftone.
    void StretchDraw(const TRect& ARect, const QImage& AImage, bool AHalftone = true);

    // Records every text drawn from now on into ATrace (not owned; nullptr stops).
    void SetTrace(TCanvasTrace* ATrace) { FTrace = ATrace; }
    // Records every text any canvas of the user-interface thread draws into ATrace, besides the
    // canvas's own trace (not owned; nullptr stops). For checks of whole windows.
    static void SetThreadTrace(TCanvasTrace* ATrace);

private:
    void ApplyPen();
    void ApplyBrush();
    void DrawTextAt(int AX, int AY, const QString& AText, const TRect* AClip, bool AOpaque,
                    const QString* AWhole = nullptr);

    QPainter& FPainter;
    QFont FFont;
    TColor FFontColor = clBlack;
    TColor FPenColor = clBlack;
    TPenStyle FPenStyle = psSolid;
    int FPenWidth = 1;
    TColor FBrushColor = clWhite;
    TBrushStyle FBrushStyle = bsSolid;
    QPoint FPenPos;
    TCanvasTrace* FTrace = nullptr;
};

// Anything that draws itself stretched into a rectangle: icons and pictures of the controls.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    virtual void Draw(TCanvas& ACanvas, const TRect& ARect) const = 0;
};

} // namespace velmora::controls
