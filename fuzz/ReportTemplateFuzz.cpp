// Fuzz target report_template: a report template with its picture. The input is a 4-byte length
// (little-endian), that many bytes of template JSON, and the rest the picture file "Logo.jpg" in
// the template's folder. The picture goes through the picture decoder (a decoded image is never
// empty and no side exceeds 8000 pixels) and the template through the template reader; a template
// that loads prepares with three rows in every dataset it names. EReportError is the documented
// refusal of a template, a picture or a text that cannot be used.
#include "FuzzSupport.h"

#include "platform/report/Report.h"

#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace reporttemplatefuzz {
namespace {

using namespace velmora;

QString ReportTemplateFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir; // kept for the whole run
    return folder->path();
}

void ReportTemplateDataSets(const platform::report::TReportBand& ABand, std::set<QString>& ANames)
{
    if (!ABand.DataSetName().isEmpty())
        ANames.insert(ABand.DataSetName());
    for (const auto& detail : ABand.Details())
        ReportTemplateDataSets(*detail, ANames);
}

void ReportTemplatePicture(const QByteArray& APicture)
{
    const QImage image = platform::report::DecodeJpeg(APicture);
    if (image.isNull())
        return;
    VELMORA_FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    VELMORA_FUZZ_CHECK_MSG(image.width() <= 8000 && image.height() <= 8000,
                           QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()));
}

void ReportTemplateLoad(const QByteArray& ATemplate, const QByteArray& APicture)
{
    const QString folder = ReportTemplateFolder();
    QFile picture(folder + QStringLiteral("/Logo.jpg"));
    VELMORA_FUZZ_CHECK(picture.open(QIODevice::WriteOnly | QIODevice::Truncate) && picture.write(APicture) == APicture.size());
    picture.close();

    platform::report::TReport report;
    try {
        report.LoadFromData(ATemplate, folder);
    } catch (const platform::report::EReportError&) {
        return;
    }
    std::set<QString> names;
    for (const auto& page : report.Pages())
        for (const auto& band : page->Bands())
            ReportTemplateDataSets(*band, names);
    for (const QString& name : names) {
        platform::report::TUserDataSet& dataSet = report.AddDataSet(name, {QStringLiteral("Value")});
        dataSet.OnOpen = [](platform::report::TUserDataSet& ASet) { ASet.SetRowCount(3); };
        dataSet.OnGetValue = [](const QString& AField) { return QStringLiteral("[%1]").arg(AField); };
    }
    try {
        report.PrepareReport();
    } catch (const platform::report::EReportError&) {
        return;
    }
    for (int page = 0; page < report.PreparedPageCount(); ++page)
        (void)report.PreparedTexts(page);
}

} // namespace
} // namespace reporttemplatefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace reporttemplatefuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint32_t length = input.Raw<std::uint32_t>();
        const QByteArray templ = input.Bytes(length);
        const QByteArray picture = input.Rest();
        ReportTemplatePicture(picture);
        ReportTemplateLoad(templ, picture);
    });
}
