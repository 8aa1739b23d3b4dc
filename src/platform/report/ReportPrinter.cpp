// Preparing a report (bands over datasets, page breaks, reprinted headers) and exporting the
// prepared pages to PDF through QPainter on QPdfWriter.
#include "platform/report/PreparedPage.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace velmora::platform::report {

namespace {

// Space between a memo's frame and its text, left and right.
constexpr double ReportPrnTextGap = 2;
// What stands for the page number and total while a stretching memo is measured.
const QString ReportPrnNumberStandIn = QStringLiteral("9999");

QString ReportPrnPlainToHtml(const QString& AText)
{
    QString html = AText.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    return html;
}

QString ReportPrnTemplateHtml(const QString& AText)
{
    QString html = AText;
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

QString ReportPrnJoin(const std::vector<TReportTextPiece>& APieces, const QString& APageNo, const QString& ATotal)
{
    QString text;
    for (const TReportTextPiece& piece : APieces) {
        switch (piece.Kind) {
        case TReportTextPiece::tpText: text += piece.Text; break;
        case TReportTextPiece::tpPageNo: text += APageNo; break;
        case TReportTextPiece::tpTotalPages: text += ATotal; break;
        }
    }
    return text;
}

void ReportPrnSetUpDocument(QTextDocument& ADocument, const TReportPreparedItem& AItem, const QString& AHtml)
{
    ADocument.setDocumentMargin(0);
    ADocument.setDefaultFont(AItem.Font);
    QTextOption option;
    option.setAlignment(AItem.Alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(AItem.WordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    ADocument.setDefaultTextOption(option);
    ADocument.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(AItem.FontColor.name()));
    ADocument.setHtml(QStringLiteral("<body>") + AHtml + QStringLiteral("</body>"));
    ADocument.setTextWidth(AItem.WordWrap ? qMax(1.0, AItem.Rect.width() - 2 * ReportPrnTextGap) : -1);
}

int ReportPrnTextFlags(const TReportPreparedItem& AItem)
{
    int flags = static_cast<int>(AItem.Alignment);
    if (AItem.WordWrap)
        flags |= Qt::TextWordWrap;
    if (!AItem.Clipped)
        flags |= Qt::TextDontClip;
    return flags;
}

double ReportPrnTextHeight(const TReportPreparedItem& AItem)
{
    const QString text = ReportPrnJoin(AItem.Pieces, ReportPrnNumberStandIn, ReportPrnNumberStandIn);
    if (AItem.Html) {
        QTextDocument document;
        ReportPrnSetUpDocument(document, AItem, text);
        return document.size().height();
    }
    const QRectF bounds(0, 0, qMax(1.0, AItem.Rect.width() - 2 * ReportPrnTextGap), 1e6);
    return QFontMetricsF(AItem.Font).boundingRect(bounds, ReportPrnTextFlags(AItem) & ~Qt::AlignVertical_Mask, text).height();
}

// The text of a prepared item as it prints, tags removed.
QString ReportPrnPlainText(const TReportPreparedItem& AItem, const QString& APageNo, const QString& ATotal)
{
    const QString text = ReportPrnJoin(AItem.Pieces, APageNo, ATotal);
    if (!AItem.Html)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// AFont is the font last given to the painter (null: none yet, or it may have changed since): the
// painter resolves every font it is given for the device anew, so the same font is not given again.
// Draws a text item's text and frame; its fill is the caller's.
void ReportPrnDrawTextAndFrame(QPainter& APainter, const TReportPreparedItem& AItem, const QString& APageNo,
                               const QString& ATotal, const QFont*& AFont)
{
    const QRectF textRect = AItem.Rect.adjusted(ReportPrnTextGap, 0, -ReportPrnTextGap, 0);
    const QString text = ReportPrnJoin(AItem.Pieces, APageNo, ATotal);
    if (AItem.Html) {
        QTextDocument document;
        ReportPrnSetUpDocument(document, AItem, text);
        APainter.save();
        double top = textRect.top();
        const double height = document.size().height();
        if (AItem.Alignment & Qt::AlignVCenter)
            top += (textRect.height() - height) / 2;
        else if (AItem.Alignment & Qt::AlignBottom)
            top += textRect.height() - height;
        if (AItem.Clipped)
            APainter.setClipRect(AItem.Rect, Qt::IntersectClip);
        APainter.translate(textRect.left(), top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, AItem.FontColor);
        document.documentLayout()->draw(&APainter, context);
        APainter.restore();
    } else if (!text.isEmpty()) {
        if (AFont == nullptr || !(*AFont == AItem.Font) || AFont->resolveMask() != AItem.Font.resolveMask()) {
            APainter.setFont(AItem.Font);
            AFont = &AItem.Font;
        }
        APainter.setPen(AItem.FontColor);
        APainter.drawText(textRect, ReportPrnTextFlags(AItem), text);
    }
    if (AItem.FrameWidth > 0) {
        APainter.setPen(QPen(AItem.FrameColor, AItem.FrameWidth));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRect(AItem.Rect);
    }
}

void ReportPrnDrawItem(QPainter& APainter, const TReportPreparedItem& AItem, const QString& APageNo,
                       const QString& ATotal, const QFont*& AFont)
{
    switch (AItem.Kind) {
    case TReportPreparedItem::ikText:
        if (AItem.FillColor.isValid())
            APainter.fillRect(AItem.Rect, AItem.FillColor);
        ReportPrnDrawTextAndFrame(APainter, AItem, APageNo, ATotal, AFont);
        break;
    case TReportPreparedItem::ikImage: {
        if (AItem.Image.isNull())
            break;
        QRectF target = AItem.Rect;
        QSizeF size = AItem.Image.size();
        if (AItem.KeepAspect)
            size.scale(AItem.Rect.size(), Qt::KeepAspectRatio);
        else if (!AItem.Center)
            size = AItem.Rect.size();
        else if (size.width() > target.width() || size.height() > target.height())
            size.scale(AItem.Rect.size(), Qt::KeepAspectRatio);
        if (AItem.Center)
            target = QRectF(AItem.Rect.center().x() - size.width() / 2, AItem.Rect.center().y() - size.height() / 2,
                            size.width(), size.height());
        else
            target.setSize(size);
        APainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        APainter.drawImage(target, AItem.Image);
        break;
    }
    case TReportPreparedItem::ikLine:
        APainter.setPen(QPen(AItem.LineColor, AItem.PenWidth));
        APainter.drawLine(AItem.Rect.topLeft(), AItem.Rect.bottomRight());
        break;
    }
}

// Fills of a row ahead of its texts. The PDF writer starts its graphics state afresh whenever the
// pen turns from none to a colour and back, which a fill between two texts does twice; drawn
// together, the fills of a row of memos turn it once. That changes the order of a fill and the
// texts and frames of the items before it only, so an item joins a row only where its fill stays
// clear of what they draw, compared across the page (a row therefore ends where the fills of the
// next row begin): an unclipped text may reach anywhere; a clipped one keeps within its text
// rectangle when it does not fit and otherwise reaches beyond it by no more than the farthest
// overhang of its glyphs' outlines past their advances, plus a tenth of the font size for kerning;
// a frame reaches half its width beyond its item.
class TReportPrnFillRow {
public:
    // The items [AFirst, end) that print as one row (at least AFirst).
    std::size_t RowEnd(const std::vector<TReportPreparedItem>& AItems, std::size_t AFirst, const QString& APageNo,
                       const QString& ATotal)
    {
        FReach.clear();
        std::size_t end = AFirst;
        for (; end < AItems.size(); ++end) {
            const TReportPreparedItem& item = AItems[end];
            if (item.Kind != TReportPreparedItem::ikText || item.Html)
                break;
            if (item.FillColor.isValid() && Reached(item.Rect.left(), item.Rect.right()))
                break;
            AddReach(item, APageNo, ATotal);
        }
        return std::max(end, AFirst + 1);
    }

private:
    // Keeps the antialiased edges of a text or frame and of a fill off the same pixel at 96 dpi
    // and above.
    static constexpr double KClearance = 0.5;
    static constexpr double KKerningShare = 0.1;

    struct TFontOverhangs {
        QFont Font;
        QRawFont Raw;  // at KOutlineSize pixels, where hinting moves no outline noticeably
        double Scale;  // from KOutlineSize to the font's size
        QHash<char16_t, double> ByCharacter; // in the font's size; infinity: not known
        std::array<double, 128> Ascii;       // the same for the first 128 characters; -1: not looked at
    };
    static constexpr double KOutlineSize = 1024;

    bool Reached(double ALeft, double ARight) const
    {
        for (const auto& [left, right] : FReach)
            if (ALeft < right && left < ARight)
                return true;
        return false;
    }

    void AddReach(const TReportPreparedItem& AItem, const QString& APageNo, const QString& ATotal)
    {
        constexpr double unbounded = std::numeric_limits<double>::infinity();
        bool empty = true;
        for (const TReportTextPiece& piece : AItem.Pieces)
            empty = empty && (piece.Kind == TReportTextPiece::tpText ? piece.Text.isEmpty()
                                                                     : (piece.Kind == TReportTextPiece::tpPageNo ? APageNo : ATotal).isEmpty());
        if (!empty) {
            const double overhang = AItem.Clipped ? TextOverhang(AItem.Font, AItem.Pieces, APageNo, ATotal) : unbounded;
            if (std::isinf(overhang))
                FReach.emplace_back(-unbounded, unbounded);
            else
                FReach.emplace_back(AItem.Rect.left() + ReportPrnTextGap - overhang - KClearance,
                                    AItem.Rect.right() - ReportPrnTextGap + overhang + KClearance);
        }
        if (AItem.FrameWidth > 0)
            FReach.emplace_back(AItem.Rect.left() - AItem.FrameWidth / 2 - KClearance,
                                AItem.Rect.right() + AItem.FrameWidth / 2 + KClearance);
    }

    TFontOverhangs& OverhangsOf(const QFont& AFont)
    {
        for (TFontOverhangs& entry : FOverhangs)
            if (entry.Font == AFont && entry.Font.resolveMask() == AFont.resolveMask())
                return entry;
        TFontOverhangs& entry = FOverhangs.emplace_back();
        entry.Font = AFont;
        entry.Ascii.fill(-1);
        entry.Raw = QRawFont::fromFont(AFont);
        const double size = entry.Raw.isValid() ? entry.Raw.pixelSize() : 0;
        entry.Scale = size > 0 ? size / KOutlineSize : 0;
        if (entry.Scale > 0)
            entry.Raw.setPixelSize(KOutlineSize);
        return entry;
    }

    double TextOverhang(const QFont& AFont, const std::vector<TReportTextPiece>& APieces, const QString& APageNo,
                        const QString& ATotal)
    {
        TFontOverhangs& font = OverhangsOf(AFont);
        if (font.Scale <= 0)
            return std::numeric_limits<double>::infinity();
        double overhang = 0;
        for (const TReportTextPiece& piece : APieces) {
            const QString& text = piece.Kind == TReportTextPiece::tpText
                                      ? piece.Text
                                      : (piece.Kind == TReportTextPiece::tpPageNo ? APageNo : ATotal);
            for (const QChar character : text) {
                const char16_t unit = character.unicode();
                double glyph = unit < font.Ascii.size() ? font.Ascii[unit] : -1;
                if (glyph < 0) {
                    const auto known = font.ByCharacter.constFind(unit);
                    glyph = known != font.ByCharacter.cend() ? *known : CharacterOverhang(font, character);
                }
                overhang = std::max(overhang, glyph);
            }
        }
        return overhang + KKerningShare * font.Scale * KOutlineSize;
    }

    // Another font's glyph (a fallback), a mark drawn over its neighbour or a surrogate: not known.
    static double CharacterOverhang(TFontOverhangs& AFont, QChar ACharacter)
    {
        double overhang = std::numeric_limits<double>::infinity();
        if (!ACharacter.isSurrogate() && ACharacter.category() != QChar::Mark_NonSpacing
            && ACharacter.category() != QChar::Mark_Enclosing && AFont.Raw.supportsCharacter(ACharacter)) {
            const QList<quint32> glyphs = AFont.Raw.glyphIndexesForString(QString(ACharacter));
            if (glyphs.size() == 1) {
                const QList<QPointF> advances = AFont.Raw.advancesForGlyphIndexes(glyphs);
                const QRectF outline = AFont.Raw.boundingRect(glyphs.front());
                const double advance = advances.isEmpty() ? 0 : advances.front().x();
                overhang = std::max({0.0, -outline.left(), outline.right() - advance}) * AFont.Scale;
            }
        }
        if (ACharacter.unicode() < AFont.Ascii.size())
            AFont.Ascii[ACharacter.unicode()] = overhang;
        else
            AFont.ByCharacter.insert(ACharacter.unicode(), overhang);
        return overhang;
    }

    std::vector<std::pair<double, double>> FReach;
    std::vector<TFontOverhangs> FOverhangs;
};

// Draws the items [AFirst, AEnd) of one row: the fills first, with the pen and brush given back
// afterwards as a fill leaves them, then every text and frame.
void ReportPrnDrawFillRow(QPainter& APainter, const std::vector<TReportPreparedItem>& AItems, std::size_t AFirst,
                          std::size_t AEnd, const QString& APageNo, const QString& ATotal, const QFont*& AFont)
{
    bool filled = false;
    for (std::size_t i = AFirst; i < AEnd && !filled; ++i)
        filled = AItems[i].FillColor.isValid();
    if (filled) {
        const QPen pen = APainter.pen();
        const QBrush brush = APainter.brush();
        APainter.setPen(Qt::NoPen);
        // Without a pen the PDF writer wraps every rectangle under a scale in a transform of its
        // own; the rectangles of the row go in device units instead, under no transform. The
        // transform comes back with the pen, where the writer restates it anyway.
        const QTransform world = APainter.worldTransform();
        const bool scaled = world.type() == QTransform::TxScale;
        if (scaled)
            APainter.setWorldTransform(QTransform());
        // One fill each, as before: one fill of several rectangles would antialias their shared
        // edges otherwise.
        QColor color;
        for (std::size_t i = AFirst; i < AEnd; ++i) {
            const TReportPreparedItem& item = AItems[i];
            if (!item.FillColor.isValid())
                continue;
            if (item.FillColor != color)
                APainter.setBrush(item.FillColor);
            color = item.FillColor;
            const QRectF rect = scaled ? world.mapRect(item.Rect) : item.Rect;
            APainter.drawRects(&rect, 1);
        }
        if (scaled)
            APainter.setWorldTransform(world);
        APainter.setBrush(brush);
        APainter.setPen(pen);
    }
    for (std::size_t i = AFirst; i < AEnd; ++i)
        ReportPrnDrawTextAndFrame(APainter, AItems[i], APageNo, ATotal, AFont);
}

struct TReportBandLayout {
    double Height = 0;
    std::vector<TReportPreparedItem> Items; // relative to the band's top left corner
};

} // namespace

// One prepare: walks the visible pages and writes prepared pages into the report.
class TReportPrinter {
public:
    explicit TReportPrinter(TReport& AReport) : FReport(AReport) {}

    void RunPage(TReportPage& APage)
    {
        FPage = &APage;
        FReprint.clear();
        StartOutputPage();
        for (const auto& band : APage.Bands())
            if (band->Kind() == bkReportTitle)
                PrintBand(*band, true, 0);
        for (const auto& band : APage.Bands())
            if (band->Kind() == bkMasterData)
                PrintDataBand(*band);
        for (const auto& band : APage.Bands())
            if (band->Kind() == bkSummary)
                PrintBand(*band, true, 0);
        FinishOutputPage();
    }

private:
    void StartOutputPage()
    {
        auto page = std::make_unique<TReportPreparedPage>();
        page->Size = QSizeF(FPage->Width(), FPage->Height());
        FOut = page.get();
        FReport.FPrepared.push_back(std::move(page));
        FY = FPage->MarginTop();
        FLimit = FPage->Height() - FPage->MarginBottom();
        for (const auto& band : FPage->Bands())
            if (band->Kind() == bkPageFooter && band->Visible())
                FLimit -= band->Height();
        for (const auto& band : FPage->Bands())
            if (band->Kind() == bkPageHeader)
                PrintBand(*band, false, 0);
        const std::vector<TReportBand*> reprint = FReprint;
        for (TReportBand* header : reprint)
            PrintBand(*header, false, 0);
        FFresh = true;
    }

    void FinishOutputPage()
    {
        double bottom = FPage->Height() - FPage->MarginBottom();
        for (auto it = FPage->Bands().rbegin(); it != FPage->Bands().rend(); ++it) {
            if ((*it)->Kind() != bkPageFooter)
                continue;
            TReportBandLayout layout;
            if (!LayOut(**it, layout))
                continue;
            bottom -= layout.Height;
            Emit(layout, bottom);
        }
    }

    void PrintDataBand(TReportBand& ABand)
    {
        if (!ABand.Visible())
            return;
        TUserDataSet* dataSet = FReport.FindDataSet(ABand.DataSetName());
        if (dataSet == nullptr)
            throw EReportError(QStringLiteral("The dataset \"%1\" of the band \"%2\" is not defined.")
                                   .arg(ABand.DataSetName(), ABand.Name()));
        dataSet->FRecNo = 0;
        dataSet->FRowCount = 0;
        if (dataSet->OnOpen)
            dataSet->OnOpen(*dataSet);
        const int rows = dataSet->RowCount();
        bool reprinting = false;
        for (int row = 0; row < rows; ++row) {
            dataSet->FRecNo = row;
            if (row > 0 && dataSet->OnNext)
                dataSet->OnNext(*dataSet);
            if (row == 0 && ABand.Header() != nullptr) {
                PrintBand(*ABand.Header(), true, ABand.Height());
                if (ABand.Header()->ReprintOnNewPage()) {
                    FReprint.push_back(ABand.Header());
                    reprinting = true;
                }
            }
            PrintBand(ABand, true, 0);
            for (const auto& detail : ABand.Details())
                PrintDataBand(*detail);
            dataSet->FRecNo = row;
        }
        if (rows > 0 && ABand.Footer() != nullptr)
            PrintBand(*ABand.Footer(), true, 0);
        if (reprinting)
            FReprint.pop_back();
        dataSet->FRecNo = -1;
    }

    // AKeepWith: room needed below the band on the same page (a header's first row).
    void PrintBand(TReportBand& ABand, bool AAllowBreak, double AKeepWith)
    {
        TReportBandLayout layout;
        if (!LayOut(ABand, layout))
            return;
        if (AAllowBreak && !FFresh && FY + layout.Height + AKeepWith > FLimit + 0.01) {
            FinishOutputPage();
            StartOutputPage();
        }
        Emit(layout, FY);
        FY += layout.Height;
        if (AAllowBreak)
            FFresh = false;
    }

    // Moves the band's items onto the page.
    void Emit(TReportBandLayout& ALayout, double ATop)
    {
        for (TReportPreparedItem& item : ALayout.Items) {
            item.Rect.translate(FPage->MarginLeft(), ATop);
            FOut->Items.push_back(std::move(item));
        }
        ALayout.Items.clear();
    }

    void BeforePrint(TReportObject& AObject)
    {
        if (FReport.OnBeforePrint)
            FReport.OnBeforePrint(AObject);
    }

    // False when the band does not print.
    bool LayOut(TReportBand& ABand, TReportBandLayout& ALayout)
    {
        BeforePrint(ABand);
        if (!ABand.Visible())
            return false;
        struct TEvaluated {
            TReportView* View;
            std::vector<TReportTextPiece> Pieces;
        };
        std::vector<TEvaluated> evaluated;
        for (const auto& view : ABand.Views()) {
            BeforePrint(*view);
            if (!view->Visible())
                continue;
            TEvaluated entry{view.get(), {}};
            if (const auto* memo = dynamic_cast<const TMemoView*>(view.get()))
                entry.Pieces = Evaluate(*memo);
            evaluated.push_back(std::move(entry));
        }
        // Placement and styles only now: the value handlers above may have changed any view.
        std::vector<QRectF> rects;
        double leftEdge = 0;
        for (const TEvaluated& entry : evaluated) {
            QRectF rect(entry.View->Left(), entry.View->Top(), entry.View->Width(), entry.View->Height());
            if (entry.View->Visible() && entry.View->Align() == alLeft) {
                rect.moveLeft(leftEdge);
                leftEdge += rect.width();
            }
            rects.push_back(rect);
        }
        double rightEdge = ABand.Width();
        for (std::size_t i = evaluated.size(); i-- > 0;) {
            if (evaluated[i].View->Visible() && evaluated[i].View->Align() == alRight) {
                rects[i].moveLeft(rightEdge - rects[i].width());
                rightEdge = rects[i].left();
            }
        }
        ALayout.Height = ABand.Height();
        for (std::size_t i = 0; i < evaluated.size(); ++i) {
            TReportView* view = evaluated[i].View;
            if (!view->Visible())
                continue;
            TReportPreparedItem item;
            item.Rect = rects[i];
            if (const auto* memo = dynamic_cast<const TMemoView*>(view)) {
                item.Kind = TReportPreparedItem::ikText;
                item.Pieces = std::move(evaluated[i].Pieces);
                item.Font = memo->Font();
                item.FontColor = memo->FontColor();
                item.FillColor = memo->FillColor();
                item.FrameColor = memo->FrameColor();
                item.FrameWidth = memo->FrameWidth();
                item.Alignment = memo->Alignment();
                item.WordWrap = memo->WordWrap();
                item.Clipped = memo->Clipped();
                item.Html = memo->Html();
                if (memo->Stretch())
                    item.Rect.setHeight(qMax(item.Rect.height(), ReportPrnTextHeight(item)));
            } else if (const auto* picture = dynamic_cast<const TPictureView*>(view)) {
                item.Kind = TReportPreparedItem::ikImage;
                item.Image = picture->Image();
                item.Center = picture->Center();
                item.KeepAspect = picture->KeepAspect();
            } else if (const auto* line = dynamic_cast<const TLineView*>(view)) {
                item.Kind = TReportPreparedItem::ikLine;
                item.PenWidth = line->PenWidth();
                item.LineColor = line->Color();
            }
            if (item.Kind == TReportPreparedItem::ikText && dynamic_cast<const TMemoView*>(view)->Stretch())
                ALayout.Height = qMax(ALayout.Height, item.Rect.bottom());
            ALayout.Items.push_back(std::move(item));
        }
        return true;
    }

    // A memo's text split at its "[...]": literals (HTML-ready for a markup memo), the page number
    // and total, and names, each with the dataset and field it names when it is no variable.
    struct TTextToken {
        enum TKind : std::uint8_t { ttLiteral, ttPageNo, ttTotalPages, ttName };
        TKind Kind = ttLiteral;
        QString Text;  // the literal, or the name
        QString Field; // of a name with a dot
        TUserDataSet* DataSet = nullptr; // found at the first evaluation that needs it
        bool HasDot = false;
        QString DataSetName;
    };
    struct TParsedText {
        QString Text;
        bool Html = false;
        std::vector<TTextToken> Tokens;
    };

    static std::vector<TTextToken> Parse(const QString& AText, bool AHtml)
    {
        std::vector<TTextToken> tokens;
        const auto add = [&tokens](TTextToken::TKind AKind, const QString& AText) -> TTextToken& {
            TTextToken& token = tokens.emplace_back();
            token.Kind = AKind;
            token.Text = AText;
            return token;
        };
        QString literal;
        auto flush = [&] {
            if (!literal.isEmpty())
                add(TTextToken::ttLiteral, AHtml ? ReportPrnTemplateHtml(literal) : literal);
            literal.clear();
        };
        qsizetype at = 0;
        while (at < AText.size()) {
            const qsizetype open = AText.indexOf(QLatin1Char('['), at);
            const qsizetype close = open < 0 ? -1 : AText.indexOf(QLatin1Char(']'), open + 1);
            if (open < 0 || close < 0) {
                literal += AText.mid(at);
                break;
            }
            literal += AText.mid(at, open - at);
            at = close + 1;
            const QString name = AText.mid(open + 1, close - open - 1).trimmed();
            flush();
            if (name == QLatin1String("Page#")) {
                add(TTextToken::ttPageNo, QString());
                continue;
            }
            if (name == QLatin1String("TotalPages#")) {
                add(TTextToken::ttTotalPages, QString());
                continue;
            }
            TTextToken& token = add(TTextToken::ttName, name);
            const qsizetype dot = name.indexOf(QLatin1Char('.'));
            if (dot > 0) {
                token.HasDot = true;
                token.DataSetName = name.left(dot);
                QString field = name.mid(dot + 1).trimmed();
                if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
                    field = field.mid(1, field.size() - 2);
                token.Field = field;
            }
        }
        flush();
        return tokens;
    }

    // The memo's text with every "[...]" resolved; values go in as plain text. A name is looked up
    // anew every time, a variable first: only the splitting of the text is kept from one row to
    // the next.
    std::vector<TReportTextPiece> Evaluate(const TMemoView& AMemo)
    {
        const QString& text = AMemo.Text();
        const bool html = AMemo.Html();
        TParsedText& parsed = FParsed[&AMemo];
        if (parsed.Text != text || parsed.Html != html || (parsed.Tokens.empty() && !text.isEmpty())) {
            parsed.Text = text;
            parsed.Html = html;
            parsed.Tokens = Parse(text, html);
        }
        std::vector<TReportTextPiece> pieces;
        pieces.reserve(parsed.Tokens.size());
        for (TTextToken& token : parsed.Tokens) {
            switch (token.Kind) {
            case TTextToken::ttLiteral:
                pieces.push_back({TReportTextPiece::tpText, token.Text});
                continue;
            case TTextToken::ttPageNo:
                pieces.push_back({TReportTextPiece::tpPageNo, {}});
                continue;
            case TTextToken::ttTotalPages:
                pieces.push_back({TReportTextPiece::tpTotalPages, {}});
                continue;
            case TTextToken::ttName:
                break;
            }
            QString value;
            if (const auto variable = FReport.FVariables.find(token.Text); variable != FReport.FVariables.end()) {
                value = variable->second;
            } else {
                if (token.DataSet == nullptr && token.HasDot)
                    token.DataSet = FReport.FindDataSet(token.DataSetName); // datasets are never removed
                if (token.DataSet == nullptr)
                    throw EReportError(QStringLiteral("Unknown name \"%1\" in the text of \"%2\".").arg(token.Text, AMemo.Name()));
                if (token.DataSet->OnGetValue)
                    value = token.DataSet->OnGetValue(token.Field);
            }
            pieces.push_back({TReportTextPiece::tpText, html ? ReportPrnPlainToHtml(value) : value});
        }
        return pieces;
    }

    TReport& FReport;
    TReportPage* FPage = nullptr;
    TReportPreparedPage* FOut = nullptr;
    double FY = 0;
    double FLimit = 0;
    bool FFresh = true;
    std::vector<TReportBand*> FReprint;
    std::map<const TMemoView*, TParsedText> FParsed;
};

void TReport::PrepareReport(bool AClearLastReport)
{
    if (AClearLastReport)
        FPrepared.clear();
    const std::size_t before = FPrepared.size();
    for (const auto& dataSet : FDataSets)
        dataSet->FRecNo = -1;
    try {
        TReportPrinter printer(*this);
        for (const auto& page : FPages)
            if (page->Visible())
                printer.RunPage(*page);
    } catch (...) {
        FPrepared.resize(before);
        for (const auto& dataSet : FDataSets)
            dataSet->FRecNo = -1;
        throw;
    }
}

int TReport::PreparedPageCount() const
{
    return static_cast<int>(FPrepared.size());
}

QStringList TReport::PreparedTexts(int APage) const
{
    QStringList texts;
    if (APage < 0 || APage >= PreparedPageCount())
        return texts;
    const QString pageNo = QString::number(APage + 1);
    const QString total = QString::number(PreparedPageCount());
    for (const TReportPreparedItem& item : FPrepared[static_cast<std::size_t>(APage)]->Items)
        if (item.Kind == TReportPreparedItem::ikText)
            texts << ReportPrnPlainText(item, pageNo, total);
    return texts;
}

void TReport::ExportPDF(const QString& AFileName, const QString& ATitle) const
{
    constexpr int resolution = 1200;
    constexpr double scale = resolution / 96.0;
    // The pages go to a temporary file beside the target, which replaces the old file only once
    // it is complete: a crash or a failure half-way leaves the old certificate (or none) whole.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError(QStringLiteral("Cannot write the file \"%1\".").arg(AFileName));
    {
        QPdfWriter writer(&file);
        writer.setResolution(resolution);
        writer.setCreator(QStringLiteral("Velmora"));
        writer.setTitle(ATitle);
        auto layoutOf = [](const TReportPreparedPage& APage) {
            const QSizeF millimetres = APage.Size * (25.4 / 96.0);
            return QPageLayout(QPageSize(millimetres, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
        };
        if (!FPrepared.empty())
            writer.setPageLayout(layoutOf(*FPrepared.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EReportError(QStringLiteral("Cannot write the file \"%1\".").arg(AFileName));
        const QString total = QString::number(PreparedPageCount());
        TReportPrnFillRow rows;
        for (std::size_t i = 0; i < FPrepared.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(layoutOf(*FPrepared[i]));
                writer.newPage();
            }
            painter.save();
            painter.scale(scale, scale);
            const QString pageNo = QString::number(i + 1);
            const QFont* font = nullptr; // the page starts from the painter's state saved above
            const std::vector<TReportPreparedItem>& items = FPrepared[i]->Items;
            for (std::size_t first = 0; first < items.size();) {
                if (items[first].Kind != TReportPreparedItem::ikText || items[first].Html) {
                    ReportPrnDrawItem(painter, items[first], pageNo, total, font);
                    ++first;
                    continue;
                }
                const std::size_t end = rows.RowEnd(items, first, pageNo, total);
                ReportPrnDrawFillRow(painter, items, first, end, pageNo, total, font);
                first = end;
            }
            painter.restore();
        }
        if (!painter.end())
            throw EReportError(QStringLiteral("Cannot write the file \"%1\".").arg(AFileName));
    }
    if (file.size() == 0 || !file.commit())
        throw EReportError(QStringLiteral("Cannot write the file \"%1\".").arg(AFileName));
}

} // namespace velmora::platform::report
