// The layout of the Excel certificate over the report model and the workbook writer.
#include "reports/ReportGeneratorUnit2.h"

#include "reports/ExcelUnit.h"
#include "reports/ReportDataUnit.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>

namespace velmora::reports {

namespace {

// Sheet titles of the file format hold at most 31 characters.
constexpr int ExcelCertificateTitleLength = 31;

// The workbook shows numbers with "." whatever the regional settings that printed them.
QString ExcelCertificateValue(QString AText)
{
    AText.replace(QLatin1Char(','), QLatin1Char('.'));
    return AText;
}

class TExcelCertificateSheets {
public:
    explicit TExcelCertificateSheets(TExcel& AExcel) : FExcel(AExcel) {}

    // Names the next sheet (adding one when the workbook has no more) and activates it.
    QString Add(const QString& ATitle)
    {
        const QString title = ATitle.left(ExcelCertificateTitleLength);
        FExcel.SetSheet(FNextIndex, title);
        FExcel.SetActiveSheet(title);
        ++FNextIndex;
        return title;
    }

private:
    TExcel& FExcel;
    std::int32_t FNextIndex = 1;
};

// The first row of a group: in the order of the report's channels, the first section whose group
// of that name has rows.
const TTestData* ExcelCertificateCaptionRow(const TDeviceReport& AReport, const QString& AGroupName)
{
    for (const auto& channel : AReport.Channels) {
        const TTestGroup* group = channel->FindGroupByName(AGroupName);
        if (group && !group->Tests.empty())
            return group->Tests.front().get();
    }
    return nullptr;
}

void WriteExcelCertificateGroup(TExcel& AExcel, const QString& ASheet, const TDeviceReport& AReport,
                                const TGroupChannelConnection& AConnection)
{
    const TTestData* captionRow = ExcelCertificateCaptionRow(AReport, AConnection.GroupName);
    if (!captionRow)
        return;
    AExcel.AbsWrite(ASheet, 1, 1, QStringLiteral("Module"));
    std::int32_t captions = 0;
    for (QString caption = captionRow->GetRealHeaderString(0); !caption.isEmpty();
         caption = captionRow->GetRealHeaderString(captions)) {
        AExcel.AbsWrite(ASheet, captions + 2, 1, caption);
        ++captions;
    }
    AExcel.AbsWrite(ASheet, captions + 2, 1, QStringLiteral("P/F"));

    std::int32_t row = 2;
    for (const TChannelSection* channel : AConnection.Channels) {
        const TTestGroup* group = channel->FindGroupByName(AConnection.GroupName);
        if (!group)
            continue;
        for (const auto& test : group->Tests) {
            AExcel.AbsWrite(ASheet, 1, row, channel->ChannelName);
            for (std::int32_t j = 0; j < captions; ++j)
                AExcel.AbsWrite(ASheet, j + 2, row, ExcelCertificateValue(test->GetRealDataString(j)));
            AExcel.AbsWrite(ASheet, captions + 2, row, test->PassString());
            ++row;
        }
    }
}

} // namespace

void TExcelReportGenerator::CreateExcel(const QString& AFilename, const TDeviceReport& AReport)
{
    TExcel excel;
    excel.Init();
    excel.SetVisible(false);
    excel.NewWorkBook();
    TExcelCertificateSheets sheets(excel);

    const QString header = sheets.Add(QStringLiteral("Header"));
    excel.AbsWrite(header, 1, 1, QStringLiteral("Name"));
    excel.AbsWrite(header, 2, 1, QStringLiteral("Value"));
    std::int32_t row = 2;
    for (const auto& entry : AReport.Header.HeaderEntries) {
        excel.AbsWrite(header, 1, row, entry->Name);
        excel.AbsWrite(header, 2, row, ExcelCertificateValue(entry->Value));
        ++row;
    }

    const QString devices = sheets.Add(QStringLiteral("External devices"));
    const char* deviceCaptions[] = {"Company", "Name", "Description", "Certificate no.", "Due date"};
    for (std::int32_t column = 0; column < 5; ++column)
        excel.AbsWrite(devices, column + 1, 1, QLatin1String(deviceCaptions[column]));
    row = 2;
    for (const auto& device : AReport.Header.ExtDevices) {
        const QString values[] = {device->Company, device->Name, device->Description, device->CertificateNo,
                                  device->DueDate};
        for (std::int32_t column = 0; column < 5; ++column)
            excel.AbsWrite(devices, column + 1, row, values[column]);
        ++row;
    }

    for (const auto& connection : AReport.TestGroups)
        WriteExcelCertificateGroup(excel, sheets.Add(connection->GroupName), AReport, *connection);

    excel.SetActiveSheet(QStringLiteral("Header"));
    const QString folder = QFileInfo(AFilename).absolutePath();
    if (!QDir().mkpath(folder))
        throw EExcelError(QStringLiteral("Cannot create the folder ") + folder);
    excel.SaveAs(AFilename);
    excel.ExitApp();
}

} // namespace velmora::reports
