// Fuzz target result_files: the input is a module's result file, read by both of its readers.
// The report model: a file that reads has group connections in ascending sort order, each naming
// only sections of the report that hold a group of that name, each section once, and every section
// holds every group it names once; the texts of the report's rows are formed without failure.
// The upload header: the reader and the upload request agree on whether the file is a result file
// and on what they take from it. A damaged document raises core::EXMLError and a number that does
// not convert core::EConvertError, the readers' documented refusals.
#include "FuzzSupport.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "erp/ERPCalibrationReportDataReader.h"
#include "reports/ReportDataUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace resultfilesfuzz {
namespace {

using namespace velmora;

QString ResultFilesPut(const QByteArray& ABytes)
{
    static QTemporaryDir* folder = new QTemporaryDir; // kept for the whole run
    const QString path = folder->filePath(QStringLiteral("result.xml"));
    QFile file(path);
    VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ABytes) == ABytes.size());
    return path;
}

void ResultFilesReport(const QString& APath)
{
    reports::TDeviceReport report;
    report.SetXMLFileName(APath);
    try {
        report.InitReport();
    } catch (const core::EXMLError&) {
        return;
    } catch (const core::EConvertError&) {
        return;
    }
    std::set<const reports::TChannelSection*> sections;
    for (const auto& section : report.Channels) {
        sections.insert(section.get());
        std::set<QString> names;
        for (const auto& group : section->TestGroups) {
            VELMORA_FUZZ_CHECK_MSG(names.insert(group->Name).second, QStringLiteral("group twice: ") + velmora::fuzz::Visible(group->Name));
            group->PrepareColumns();
        }
    }
    std::int32_t previous = std::numeric_limits<std::int32_t>::min();
    for (const auto& connection : report.TestGroups) {
        VELMORA_FUZZ_CHECK(connection->SortIndex >= previous);
        previous = connection->SortIndex;
        std::set<const reports::TChannelSection*> seen;
        for (const reports::TChannelSection* section : connection->Channels) {
            VELMORA_FUZZ_CHECK(sections.count(section) == 1);
            VELMORA_FUZZ_CHECK(seen.insert(section).second);
            VELMORA_FUZZ_CHECK(section->FindGroupByName(connection->GroupName) != nullptr);
        }
    }
    (void)report.Header.CertificateNo();
    (void)report.Header.CalibrationDate();
    (void)report.Header.CalibrationStatus();
}

void ResultFilesUploadHeader(const QString& APath)
{
    erp::TERPCalibrationReportDataReader reader;
    const bool loaded = reader.Load(APath);
    VELMORA_FUZZ_CHECK(loaded == reader.Loaded());
    erp::TERPCalibrationReportUploadRequest request;
    VELMORA_FUZZ_CHECK(request.LoadXmlData(APath) == loaded);
    if (!loaded)
        return;
    VELMORA_FUZZ_CHECK(request.SerialNumber() == reader.SerialNumber());
    VELMORA_FUZZ_CHECK(request.CertificateNumber() == reader.CertificateNumber());
}

} // namespace
} // namespace resultfilesfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    // The program's options with their defaults, as the program registers them at its start.
    static velmora::core::TCalOptions* options = new velmora::core::TCalOptions;
    velmora::core::SetCalOptions(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace resultfilesfuzz;
    return velmora::fuzz::RunInput([&] {
        const QString path =
            ResultFilesPut(QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize)));
        ResultFilesReport(path);
        ResultFilesUploadHeader(path);
    });
}
