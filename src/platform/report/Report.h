// The band-report engine: a template of pages, bands and views (memo, picture, line) read from a
// JSON file of our own format (described in resources/Templates/Reports/README.md), user datasets
// that the caller feeds through handlers, variables holding plain values, a before-print event,
// several prepares into one document, and export of the prepared pages to PDF with embedded fonts.
// Not thread-safe: a report and its datasets belong to one thread, and that thread needs a
// QGuiApplication (fonts and text layout).
//
// Lengths are in the template's unit, the 96-dpi pixel (1 mm = 3.7795 units); font sizes are in
// pixels of that unit.
//
// How a prepare prints a page of the template (pages in template order, hidden pages skipped):
// the report title once, then every master data band in order, each with its header before the
// first row, its rows, its detail bands after each row (recursively) and its footer after the last
// row, then the summary. A band that does not fit above the page footer starts a new page: the
// page footer closes the old page, the page header opens the new one, and the headers marked
// "reprintOnNewPage" of the data bands still printing are printed again. A header is kept on the
// page of its first row.
//
// A data band runs over its dataset: the engine opens the dataset (RecNo 0, then OnOpen sets the
// row count), prints rows 0 .. count-1 (RecNo set to the row and, from the second row on, OnNext
// called before the row prints) and closes it (RecNo -1). A detail dataset is opened afresh for
// every row of its master.
//
// For every band, and then for every view of it, OnBeforePrint is called just before it prints;
// the handler may change anything (visibility, position, size, text, colours, pictures) and the
// changes stay for the rest of the report. The texts of all views of a band are evaluated before
// any of them takes its colours and size, so a value handler may colour the other views of the
// row it is asked for.
//
// Texts: "[Name]" prints the variable Name, "[DataSet.Field]" (or "[DataSet."Field"]") the value
// that DataSet's OnGetValue gives for Field, "[Page#]" the page number within the document and
// "[TotalPages#]" the number of pages of the whole document, known once every prepare is done (it
// is filled in at export). Values are plain text and are never evaluated again: a quote or a
// bracket in a value prints as it stands. A name that is no variable of the template, no variable
// set and no dataset stops the prepare with EReportError.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora::platform::report {

// A template that cannot be read, an unknown name in a text, a picture that cannot be loaded, a PDF
// that cannot be written.
class EReportError : public std::runtime_error {
public:
    explicit EReportError(const QString& AMessage);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class TReportBand;
class TReportPrinter;
class TReportTemplateReader;
struct TReportPreparedPage;

// What pages, bands and views share: a name unique in the template, visibility and a rectangle.
// A view's rectangle is relative to its band's top left corner; a band's left and width follow its
// page's printable area and its top is where it prints.
class TReportObject {
public:
    virtual ~TReportObject();
    TReportObject(const TReportObject&) = delete;
    TReportObject& operator=(const TReportObject&) = delete;

    const QString& Name() const { return FName; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool AVisible) { FVisible = AVisible; }
    double Left() const { return FLeft; }
    void SetLeft(double ALeft) { FLeft = ALeft; }
    double Top() const { return FTop; }
    void SetTop(double ATop) { FTop = ATop; }
    double Width() const { return FWidth; }
    void SetWidth(double AWidth) { FWidth = AWidth; }
    double Height() const { return FHeight; }
    void SetHeight(double AHeight) { FHeight = AHeight; }
    double Right() const { return FLeft + FWidth; }
    double Bottom() const { return FTop + FHeight; }

protected:
    explicit TReportObject(QString AName) : FName(std::move(AName)) {}

private:
    QString FName;
    bool FVisible = true;
    double FLeft = 0;
    double FTop = 0;
    double FWidth = 0;
    double FHeight = 0;
};

// How a view is placed across its band at print time: alNone at its own left edge; alLeft packed
// against the band's left edge after the visible alLeft views before it (in template order);
// alRight packed against the right edge before the visible alRight views after it. An invisible
// view takes no space.
enum TViewAlign : std::uint8_t { alNone, alLeft, alRight };

class TReportView : public TReportObject {
public:
    TReportBand* Band() const { return FBand; }
    TViewAlign Align() const { return FAlign; }
    void SetAlign(TViewAlign AAlign) { FAlign = AAlign; }

protected:
    TReportView(QString AName, TReportBand* ABand) : TReportObject(std::move(AName)), FBand(ABand) {}

private:
    TReportBand* FBand;
    TViewAlign FAlign = alNone;
};

// A text field. The font's size is a pixel size; FillColor invalid means transparent; FrameWidth 0
// means no frame. Html allows the tags of Qt's rich text (<b>, <i>, <u>, <br>) in the template
// text; values put into such a text are escaped, but a text given to SetText is markup, so outside
// text in it must be escaped by the caller (QString::toHtmlEscaped). Stretch grows the memo (and
// its band) to the height its text needs.
class TMemoView : public TReportView {
public:
    TMemoView(QString AName, TReportBand* ABand) : TReportView(std::move(AName), ABand) {}

    const QString& Text() const { return FText; }
    void SetText(const QString& AText) { FText = AText; }
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& AFont) { FFont = AFont; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& AColor) { FFontColor = AColor; }
    QColor FillColor() const { return FFillColor; }
    void SetFillColor(const QColor& AColor) { FFillColor = AColor; }
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& AColor) { FFrameColor = AColor; }
    double FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(double AWidth) { FFrameWidth = AWidth; }
    // Qt::AlignLeft, AlignRight, AlignHCenter or AlignJustify, combined with AlignTop, AlignVCenter or AlignBottom.
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment AAlignment) { FAlignment = AAlignment; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AWordWrap) { FWordWrap = AWordWrap; }
    bool Clipped() const { return FClipped; }
    void SetClipped(bool AClipped) { FClipped = AClipped; }
    bool Html() const { return FHtml; }
    void SetHtml(bool AHtml) { FHtml = AHtml; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool AStretch) { FStretch = AStretch; }

private:
    QString FText;
    QFont FFont;
    QColor FFontColor = Qt::black;
    QColor FFillColor;
    QColor FFrameColor = Qt::black;
    double FFrameWidth = 0;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignTop;
    bool FWordWrap = true;
    bool FClipped = true;
    bool FHtml = false;
    bool FStretch = false;
};

// A picture: JPEG (decoded with libjpeg-turbo), PNG, BMP or GIF. Center draws the image centred in
// the rectangle, KeepAspect scales it without distortion; otherwise it fills the rectangle. An
// empty picture prints nothing.
class TPictureView : public TReportView {
public:
    TPictureView(QString AName, TReportBand* ABand) : TReportView(std::move(AName), ABand) {}

    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& AImage) { FImage = AImage; }
    // Throws EReportError when the file cannot be read or decoded; the picture then keeps its image.
    void LoadFromFile(const QString& AFileName);
    bool Center() const { return FCenter; }
    void SetCenter(bool ACenter) { FCenter = ACenter; }
    bool KeepAspect() const { return FKeepAspect; }
    void SetKeepAspect(bool AKeepAspect) { FKeepAspect = AKeepAspect; }

private:
    QImage FImage;
    bool FCenter = false;
    bool FKeepAspect = false;
};

// A straight line from the top left to the bottom right corner of its rectangle (a horizontal line
// has height 0).
class TLineView : public TReportView {
public:
    TLineView(QString AName, TReportBand* ABand) : TReportView(std::move(AName), ABand) {}

    double PenWidth() const { return FPenWidth; }
    void SetPenWidth(double AWidth) { FPenWidth = AWidth; }
    QColor Color() const { return FColor; }
    void SetColor(const QColor& AColor) { FColor = AColor; }

private:
    double FPenWidth = 1;
    QColor FColor = Qt::black;
};

enum TBandKind : std::uint8_t {
    bkReportTitle, // once at the top of the page's first output page
    bkPageHeader,  // at the top of every output page of its page
    bkPageFooter,  // at the bottom of every output page of its page
    bkMasterData,  // once per row of its dataset
    bkDetailData,  // once per row of its dataset, for every row of its master
    bkSubDetailData,
    bkHeader,      // before the first row of its data band
    bkFooter,      // after the last row of its data band
    bkSummary      // once after all data bands of its page
};

class TReportBand : public TReportObject {
public:
    TReportBand(QString AName, TBandKind AKind) : TReportObject(std::move(AName)), FKind(AKind) {}

    TBandKind Kind() const { return FKind; }
    // The dataset a data band runs over.
    const QString& DataSetName() const { return FDataSetName; }
    void SetDataSetName(const QString& AName) { FDataSetName = AName; }
    // A header printed again at the top of every new page while its data band is printing.
    bool ReprintOnNewPage() const { return FReprintOnNewPage; }
    void SetReprintOnNewPage(bool AReprint) { FReprintOnNewPage = AReprint; }

    const std::vector<std::unique_ptr<TReportView>>& Views() const { return FViews; }
    TReportBand* Header() const { return FHeader.get(); }
    TReportBand* Footer() const { return FFooter.get(); }
    const std::vector<std::unique_ptr<TReportBand>>& Details() const { return FDetails; }

private:
    friend class TReportTemplateReader;
    TBandKind FKind;
    QString FDataSetName;
    bool FReprintOnNewPage = false;
    std::vector<std::unique_ptr<TReportView>> FViews;
    std::unique_ptr<TReportBand> FHeader;
    std::unique_ptr<TReportBand> FFooter;
    std::vector<std::unique_ptr<TReportBand>> FDetails;
};

// A page of the template; Width and Height are the paper size, the margins bound the bands.
class TReportPage : public TReportObject {
public:
    explicit TReportPage(QString AName) : TReportObject(std::move(AName)) {}

    double MarginLeft() const { return FMarginLeft; }
    double MarginTop() const { return FMarginTop; }
    double MarginRight() const { return FMarginRight; }
    double MarginBottom() const { return FMarginBottom; }
    void SetMargins(double ALeft, double ATop, double ARight, double ABottom);
    double PrintableWidth() const { return Width() - FMarginLeft - FMarginRight; }
    // Bands in template order (data bands carry their headers, footers and details).
    const std::vector<std::unique_ptr<TReportBand>>& Bands() const { return FBands; }

private:
    friend class TReportTemplateReader;
    double FMarginLeft = 0;
    double FMarginTop = 0;
    double FMarginRight = 0;
    double FMarginBottom = 0;
    std::vector<std::unique_ptr<TReportBand>> FBands;
};

// A dataset whose rows the caller supplies. Owned by its report.
class TUserDataSet {
public:
    TUserDataSet(QString AName, QStringList AFields) : FName(std::move(AName)), FFields(std::move(AFields)) {}

    const QString& Name() const { return FName; }
    const QStringList& Fields() const { return FFields; }
    int RowCount() const { return FRowCount; }
    void SetRowCount(int ACount) { FRowCount = ACount < 0 ? 0 : ACount; }
    // The 0-based current row while the dataset is open, -1 otherwise.
    int RecNo() const { return FRecNo; }
    bool IsOpen() const { return FRecNo >= 0; }

    // Called when the engine opens the dataset (RecNo is 0): sets the row count.
    std::function<void(TUserDataSet&)> OnOpen;
    // Called after the engine moved to rows 1 .. count-1, before the row prints.
    std::function<void(TUserDataSet&)> OnNext;
    // The text of a field of the current row; called for every field a printing view shows.
    std::function<QString(const QString& AField)> OnGetValue;

private:
    friend class TReport;
    friend class TReportPrinter;
    QString FName;
    QStringList FFields;
    int FRowCount = 0;
    int FRecNo = -1;
};

class TReport {
public:
    TReport();
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // Replaces the template (and drops the prepared pages); pictures named by file are read from
    // the template's folder. Throws EReportError with the reason when the file is not a template.
    void LoadFromFile(const QString& AFileName);
    void LoadFromData(const QByteArray& AJson, const QString& ABaseFolder);

    // A page, band or view of the template by name; null when there is none of that name and type.
    TReportObject* FindObject(const QString& AName) const;
    template <class T>
    T* Find(const QString& AName) const
    {
        return dynamic_cast<T*>(FindObject(AName));
    }
    const std::vector<std::unique_ptr<TReportPage>>& Pages() const { return FPages; }

    // Adds a dataset (or returns the one of that name); the reference lives as long as the report.
    TUserDataSet& AddDataSet(const QString& AName, const QStringList& AFields);
    TUserDataSet* FindDataSet(const QString& AName) const;

    // Variables hold plain text. The template declares the names its texts may use unset (they
    // print empty); SetVariable adds any other.
    void SetVariable(const QString& AName, const QString& AValue);
    QString Variable(const QString& AName) const;

    // Called with every band and view just before it prints.
    std::function<void(TReportObject&)> OnBeforePrint;

    // Prints the visible pages of the template. AClearLastReport false appends the new pages to
    // those prepared before, so that several prepares make one document. Errors propagate.
    void PrepareReport(bool AClearLastReport = true);
    int PreparedPageCount() const;
    // The text printed on a prepared page, views in print order, one line each (for checks).
    QStringList PreparedTexts(int APage) const;

    // Writes every prepared page to AFileName (replacing a file of that name) with the fonts
    // embedded; the folder must exist. Throws EReportError when the file cannot be written.
    void ExportPDF(const QString& AFileName, const QString& ATitle = QString()) const;

    // The family every template font falls back to: Liberation Sans, loaded from the font files
    // (a "Fonts" folder beside the executable, else the system's Liberation folder) so that the
    // PDF embeds the same font on every machine.
    static QString DefaultFontFamily();
    // Width and line height of a text in template units, as the engine lays it out.
    static double TextWidth(const QFont& AFont, const QString& AText);
    static double LineHeight(const QFont& AFont);

private:
    friend class TReportPrinter;
    std::vector<std::unique_ptr<TReportPage>> FPages;
    std::map<QString, TReportObject*> FObjects;
    std::vector<std::unique_ptr<TUserDataSet>> FDataSets;
    std::map<QString, QString> FVariables;
    std::vector<std::unique_ptr<TReportPreparedPage>> FPrepared;
};

// Decodes a JPEG file's bytes with libjpeg-turbo; a null image when they are no JPEG it can read.
QImage DecodeJpeg(const QByteArray& AData);

} // namespace velmora::platform::report
