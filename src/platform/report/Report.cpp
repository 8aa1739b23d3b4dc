// The report template: its objects, datasets and variables, and reading the JSON template format.
// Preparing and exporting are in ReportPrinter.cpp.
#include "platform/report/Report.h"

#include "platform/report/PreparedPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace velmora::platform::report {

EReportError::EReportError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
{
}

TReportObject::~TReportObject() = default;

void TReportPage::SetMargins(double ALeft, double ATop, double ARight, double ABottom)
{
    FMarginLeft = ALeft;
    FMarginTop = ATop;
    FMarginRight = ARight;
    FMarginBottom = ABottom;
}

void TPictureView::LoadFromFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot read the picture \"%1\".").arg(AFileName));
    const QByteArray data = file.readAll();
    // JPEG goes through libjpeg-turbo only; Qt's readers take the other formats.
    const bool jpeg = data.startsWith("\xFF\xD8");
    const QImage image = jpeg ? DecodeJpeg(data) : QImage::fromData(data);
    if (image.isNull())
        throw EReportError(QStringLiteral("The file \"%1\" is no picture.").arg(AFileName));
    FImage = image;
}

namespace {

constexpr double ReportTplUnitsPerMm = 96.0 / 25.4;

void ReportTplLoadFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList folders;
        if (QCoreApplication::instance() != nullptr)
            folders << QCoreApplication::applicationDirPath() + QStringLiteral("/Fonts");
        folders << QStringLiteral("/usr/share/fonts/truetype/liberation2")
                << QStringLiteral("/usr/share/fonts/truetype/liberation");
        for (const QString& folder : folders) {
            const QStringList files = QDir(folder).entryList({QStringLiteral("LiberationSans-*.ttf")}, QDir::Files);
            if (files.isEmpty())
                continue;
            for (const QString& file : files)
                QFontDatabase::addApplicationFont(folder + QLatin1Char('/') + file);
            break;
        }
    });
}

// A length: a number in template units or a text with "mm" after the number.
double ReportTplLength(const QJsonValue& AValue, const QString& AWhere)
{
    if (AValue.isUndefined() || AValue.isNull())
        return 0;
    if (AValue.isDouble())
        return AValue.toDouble();
    QString text = AValue.toString().trimmed();
    double factor = 1;
    if (text.endsWith(QLatin1String("mm"))) {
        factor = ReportTplUnitsPerMm;
        text.chop(2);
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw EReportError(QStringLiteral("The length \"%1\" of \"%2\" is no number.").arg(AValue.toString(), AWhere));
    return value * factor;
}

QColor ReportTplColor(const QJsonValue& AValue, const QColor& ADefault, const QString& AWhere)
{
    if (AValue.isUndefined() || AValue.isNull())
        return ADefault;
    const QString text = AValue.toString();
    if (text == QLatin1String("transparent"))
        return {};
    const QColor color = QColor::fromString(text);
    if (!color.isValid())
        throw EReportError(QStringLiteral("The colour \"%1\" of \"%2\" is unknown.").arg(text, AWhere));
    return color;
}

QFont ReportTplFont(const QJsonObject& AObject, const QFont& ABase)
{
    QFont font = ABase;
    if (AObject.contains(QLatin1String("family"))) {
        // A family this machine lacks would leave the choice to fontconfig, and the PDF would embed
        // whatever it picks.
        const QString family = AObject.value(QLatin1String("family")).toString();
        font.setFamily(QFontDatabase::hasFamily(family) ? family : TReport::DefaultFontFamily());
    }
    if (AObject.contains(QLatin1String("size")))
        font.setPixelSize(qMax(1, AObject.value(QLatin1String("size")).toInt()));
    if (AObject.contains(QLatin1String("bold")))
        font.setBold(AObject.value(QLatin1String("bold")).toBool());
    if (AObject.contains(QLatin1String("italic")))
        font.setItalic(AObject.value(QLatin1String("italic")).toBool());
    return font;
}

Qt::Alignment ReportTplAlignment(const QJsonObject& AObject, const QString& AWhere)
{
    static const std::map<QString, Qt::Alignment> horizontal = {
        {QStringLiteral("left"), Qt::AlignLeft},
        {QStringLiteral("right"), Qt::AlignRight},
        {QStringLiteral("center"), Qt::AlignHCenter},
        {QStringLiteral("justify"), Qt::AlignJustify}};
    static const std::map<QString, Qt::Alignment> vertical = {
        {QStringLiteral("top"), Qt::AlignTop},
        {QStringLiteral("center"), Qt::AlignVCenter},
        {QStringLiteral("bottom"), Qt::AlignBottom}};
    const QString h = AObject.value(QLatin1String("hAlign")).toString(QStringLiteral("left"));
    const QString v = AObject.value(QLatin1String("vAlign")).toString(QStringLiteral("top"));
    const auto hi = horizontal.find(h);
    const auto vi = vertical.find(v);
    if (hi == horizontal.end() || vi == vertical.end())
        throw EReportError(QStringLiteral("The alignment of \"%1\" is unknown.").arg(AWhere));
    return hi->second | vi->second;
}

} // namespace

// Reads one template; names are registered as objects are made, so that a duplicate stops the load.
class TReportTemplateReader {
public:
    TReportTemplateReader(std::map<QString, TReportObject*>& AObjects, QString ABaseFolder)
        : FObjects(AObjects), FBaseFolder(std::move(ABaseFolder))
    {
    }

    QFont FDefaultFont;

    void Register(TReportObject& AObject)
    {
        if (AObject.Name().isEmpty())
            return;
        if (!FObjects.emplace(AObject.Name(), &AObject).second)
            throw EReportError(QStringLiteral("The name \"%1\" is used twice in the template.").arg(AObject.Name()));
    }

    QString AnonymousName() { return QStringLiteral("#%1").arg(++FAnonymous); }

    std::unique_ptr<TReportPage> ReadPage(const QJsonObject& AJson)
    {
        auto page = std::make_unique<TReportPage>(AJson.value(QLatin1String("name")).toString(AnonymousName()));
        Register(*page);
        const QString where = page->Name();
        page->SetVisible(AJson.value(QLatin1String("visible")).toBool(true));
        page->SetWidth(AJson.contains(QLatin1String("width")) ? ReportTplLength(AJson.value(QLatin1String("width")), where)
                                                              : 210 * ReportTplUnitsPerMm);
        page->SetHeight(AJson.contains(QLatin1String("height")) ? ReportTplLength(AJson.value(QLatin1String("height")), where)
                                                                : 297 * ReportTplUnitsPerMm);
        const double margin = ReportTplLength(AJson.value(QLatin1String("margins")), where);
        page->SetMargins(margin, margin, margin, margin);
        for (const QJsonValue band : AJson.value(QLatin1String("bands")).toArray()) {
            const QJsonObject object = band.toObject();
            static const std::map<QString, TBandKind> kinds = {
                {QStringLiteral("reportTitle"), bkReportTitle}, {QStringLiteral("pageHeader"), bkPageHeader},
                {QStringLiteral("pageFooter"), bkPageFooter},   {QStringLiteral("masterData"), bkMasterData},
                {QStringLiteral("summary"), bkSummary}};
            const QString kindName = object.value(QLatin1String("kind")).toString();
            const auto kind = kinds.find(kindName);
            if (kind == kinds.end())
                throw EReportError(QStringLiteral("The band kind \"%1\" on the page \"%2\" is unknown.").arg(kindName, where));
            page->FBands.push_back(ReadBand(object, kind->second, *page));
        }
        return page;
    }

private:
    std::unique_ptr<TReportBand> ReadBand(const QJsonObject& AJson, TBandKind AKind, const TReportPage& APage)
    {
        auto band = std::make_unique<TReportBand>(AJson.value(QLatin1String("name")).toString(AnonymousName()), AKind);
        Register(*band);
        const QString where = band->Name();
        band->SetVisible(AJson.value(QLatin1String("visible")).toBool(true));
        band->SetLeft(APage.MarginLeft());
        band->SetWidth(APage.PrintableWidth());
        band->SetHeight(ReportTplLength(AJson.value(QLatin1String("height")), where));
        band->SetReprintOnNewPage(AJson.value(QLatin1String("reprintOnNewPage")).toBool(false));
        const bool data = AKind == bkMasterData || AKind == bkDetailData || AKind == bkSubDetailData;
        if (data) {
            band->SetDataSetName(AJson.value(QLatin1String("dataSet")).toString());
            if (band->DataSetName().isEmpty())
                throw EReportError(QStringLiteral("The data band \"%1\" names no dataset.").arg(where));
            if (AJson.contains(QLatin1String("header")))
                band->FHeader = ReadBand(AJson.value(QLatin1String("header")).toObject(), bkHeader, APage);
            if (AJson.contains(QLatin1String("footer")))
                band->FFooter = ReadBand(AJson.value(QLatin1String("footer")).toObject(), bkFooter, APage);
            const TBandKind detailKind = AKind == bkMasterData ? bkDetailData : bkSubDetailData;
            for (const QJsonValue detail : AJson.value(QLatin1String("details")).toArray())
                band->FDetails.push_back(ReadBand(detail.toObject(), detailKind, APage));
        }
        for (const QJsonValue view : AJson.value(QLatin1String("views")).toArray())
            band->FViews.push_back(ReadView(view.toObject(), band.get()));
        return band;
    }

    std::unique_ptr<TReportView> ReadView(const QJsonObject& AJson, TReportBand* ABand)
    {
        const QString type = AJson.value(QLatin1String("type")).toString();
        const QString name = AJson.value(QLatin1String("name")).toString(AnonymousName());
        std::unique_ptr<TReportView> view;
        if (type == QLatin1String("memo")) {
            auto memo = std::make_unique<TMemoView>(name, ABand);
            memo->SetText(AJson.value(QLatin1String("text")).toString());
            memo->SetFont(ReportTplFont(AJson.value(QLatin1String("font")).toObject(), FDefaultFont));
            memo->SetFontColor(ReportTplColor(AJson.value(QLatin1String("font")).toObject().value(QLatin1String("color")),
                                              Qt::black, name));
            memo->SetFillColor(ReportTplColor(AJson.value(QLatin1String("fill")), QColor(), name));
            const QJsonObject frame = AJson.value(QLatin1String("frame")).toObject();
            memo->SetFrameWidth(frame.value(QLatin1String("width")).toDouble(0));
            memo->SetFrameColor(ReportTplColor(frame.value(QLatin1String("color")), Qt::black, name));
            memo->SetAlignment(ReportTplAlignment(AJson, name));
            memo->SetWordWrap(AJson.value(QLatin1String("wordWrap")).toBool(true));
            memo->SetClipped(AJson.value(QLatin1String("clipped")).toBool(true));
            memo->SetHtml(AJson.value(QLatin1String("html")).toBool(false));
            memo->SetStretch(AJson.value(QLatin1String("stretch")).toBool(false));
            view = std::move(memo);
        } else if (type == QLatin1String("picture")) {
            auto picture = std::make_unique<TPictureView>(name, ABand);
            picture->SetCenter(AJson.value(QLatin1String("center")).toBool(false));
            picture->SetKeepAspect(AJson.value(QLatin1String("keepAspect")).toBool(false));
            const QString file = AJson.value(QLatin1String("file")).toString();
            if (!file.isEmpty())
                picture->LoadFromFile(QDir(FBaseFolder).absoluteFilePath(file));
            view = std::move(picture);
        } else if (type == QLatin1String("line")) {
            auto line = std::make_unique<TLineView>(name, ABand);
            line->SetPenWidth(AJson.value(QLatin1String("penWidth")).toDouble(1));
            line->SetColor(ReportTplColor(AJson.value(QLatin1String("color")), Qt::black, name));
            view = std::move(line);
        } else {
            throw EReportError(QStringLiteral("The view \"%1\" has the unknown type \"%2\".").arg(name, type));
        }
        view->SetVisible(AJson.value(QLatin1String("visible")).toBool(true));
        view->SetLeft(ReportTplLength(AJson.value(QLatin1String("left")), name));
        view->SetTop(ReportTplLength(AJson.value(QLatin1String("top")), name));
        view->SetWidth(ReportTplLength(AJson.value(QLatin1String("width")), name));
        view->SetHeight(ReportTplLength(AJson.value(QLatin1String("height")), name));
        const QString align = AJson.value(QLatin1String("align")).toString(QStringLiteral("none"));
        if (align == QLatin1String("left"))
            view->SetAlign(alLeft);
        else if (align == QLatin1String("right"))
            view->SetAlign(alRight);
        else if (align != QLatin1String("none"))
            throw EReportError(QStringLiteral("The view \"%1\" has the unknown alignment \"%2\".").arg(name, align));
        Register(*view);
        return view;
    }

    std::map<QString, TReportObject*>& FObjects;
    QString FBaseFolder;
    int FAnonymous = 0;
};

TReport::TReport()
{
    ReportTplLoadFonts();
}

TReport::~TReport() = default;

void TReport::LoadFromFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot read the report template \"%1\".").arg(AFileName));
    LoadFromData(file.readAll(), QFileInfo(AFileName).absolutePath());
}

void TReport::LoadFromData(const QByteArray& AJson, const QString& ABaseFolder)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(AJson, &error);
    if (document.isNull() || !document.isObject())
        throw EReportError(QStringLiteral("The report template is no JSON object: %1.").arg(error.errorString()));
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String("velmora-report"))
        throw EReportError(QStringLiteral("The file is no report template."));

    std::map<QString, TReportObject*> objects;
    std::vector<std::unique_ptr<TReportPage>> pages;
    TReportTemplateReader reader(objects, ABaseFolder);
    QFont base(DefaultFontFamily());
    base.setPixelSize(11);
    reader.FDefaultFont = ReportTplFont(root.value(QLatin1String("font")).toObject(), base);
    for (const QJsonValue page : root.value(QLatin1String("pages")).toArray())
        pages.push_back(reader.ReadPage(page.toObject()));

    FPages = std::move(pages);
    FObjects = std::move(objects);
    FPrepared.clear();
    for (const QJsonValue name : root.value(QLatin1String("variables")).toArray())
        FVariables.emplace(name.toString(), QString());
}

TReportObject* TReport::FindObject(const QString& AName) const
{
    const auto found = FObjects.find(AName);
    return found == FObjects.end() ? nullptr : found->second;
}

TUserDataSet& TReport::AddDataSet(const QString& AName, const QStringList& AFields)
{
    if (TUserDataSet* existing = FindDataSet(AName))
        return *existing;
    FDataSets.push_back(std::make_unique<TUserDataSet>(AName, AFields));
    return *FDataSets.back();
}

TUserDataSet* TReport::FindDataSet(const QString& AName) const
{
    for (const auto& dataSet : FDataSets)
        if (dataSet->Name() == AName)
            return dataSet.get();
    return nullptr;
}

void TReport::SetVariable(const QString& AName, const QString& AValue)
{
    FVariables[AName] = AValue;
}

QString TReport::Variable(const QString& AName) const
{
    const auto found = FVariables.find(AName);
    return found == FVariables.end() ? QString() : found->second;
}

QString TReport::DefaultFontFamily()
{
    ReportTplLoadFonts();
    return QStringLiteral("Liberation Sans");
}

double TReport::TextWidth(const QFont& AFont, const QString& AText)
{
    return QFontMetricsF(AFont).horizontalAdvance(AText);
}

double TReport::LineHeight(const QFont& AFont)
{
    return QFontMetricsF(AFont).height();
}

} // namespace velmora::platform::report
