// The certificate generator over the band-report engine and the certificate template, the rows its
// datasets print, the certificate file names, and the layout of the Excel certificate over the
// report model and the workbook writer.
#include "reports/ReportGeneratorUnit2.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/VelmoraUtils.h"
#include "platform/report/Report.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "reports/ExcelUnit.h"
#include "reports/ReportDataUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <cstdint>

namespace velmora::reports {

namespace {

// Sheet titles of the file format hold at most 31 characters.
constexpr int ExcelCertificateTitleLength = 31;

// A value text as the spreadsheet program takes a typed cell: a number becomes a number, shown
// with the text's digits; a date, or a date and a time, becomes a date shown as the text shows
// it; anything else stays text, where only a decimal comma at the start of a value with its unit
// ("1,5 V") becomes a point. Numbers and dates never depend on the regional settings that printed
// them.
struct TExcelCertificateCell {
    // Kind tells which members count: Text for ckText, Number together with Format for ckNumber.
    // The defaults describe an empty text cell.
    enum TKind { ckText, ckNumber } Kind = ckText;
    QString Text;
    double Number = 0;
    QString Format;
};

TExcelCertificateCell ExcelCertificateCellOf(const QString& AText)
{
    TExcelCertificateCell cell;
    // Numbers and dates are matched without outer blanks; the text reading at the end works on
    // AText itself and keeps them.
    const QString text = AText.trimmed();
    // A number: digits with one decimal point or comma and an exponent; no leading zeros (serial
    // numbers such as "007" stay texts) and at most 15 digits, which a spreadsheet number holds.
    static const QRegularExpression number(QStringLiteral("^([+-]?)(0|[1-9][0-9]*)(?:[.,]([0-9]+))?(?:[eE]([+-]?[0-9]+))?$"));
    // The limit counts the digits before and after the decimal sign, not those of the exponent. A
    // serial number of 16 digits therefore stays text and loses none of them.
    if (const QRegularExpressionMatch match = number.match(text);
        match.hasMatch() && match.captured(2).size() + match.captured(3).size() <= 15) {
        QString plain = text;
        plain.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = plain.toDouble(&ok);
        // An exponent such as in "1e999" fits the pattern but has no finite value; the text then
        // falls through and is written as text.
        if (ok && std::isfinite(value)) {
            cell.Kind = TExcelCertificateCell::ckNumber;
            cell.Number = value;
            // One zero for each decimal digit: "2.500" gets "0.000" and still shows its trailing
            // zeros, and "1.5e3" gets "0.0E+00".
            const QString decimals = match.captured(3).isEmpty() ? QString() : QStringLiteral(".") + QString(match.captured(3).size(), QLatin1Char('0'));
            cell.Format = QStringLiteral("0") + decimals + (match.captured(4).isEmpty() ? QString() : QStringLiteral("E+00"));
            return cell;
        }
    }
    // A date "dd.mm.yyyy" or "yyyy-mm-dd", with a time "hh:nn" or "hh:nn:ss" after a blank.
    static const QRegularExpression dmy(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})(?: ([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?$"));
    // The year-first form insists on two digits for month and day, and takes a "T" as well as a
    // blank before the time.
    static const QRegularExpression ymd(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?$"));
    const QRegularExpressionMatch byDay = dmy.match(text);
    // The second pattern is tried only when the first has failed, so the code below deals with one
    // match at most.
    const QRegularExpressionMatch byYear = byDay.hasMatch() ? QRegularExpressionMatch() : ymd.match(text);
    if (byDay.hasMatch() || byYear.hasMatch()) {
        const QRegularExpressionMatch& m = byDay.hasMatch() ? byDay : byYear;
        // Day and year change places between the two patterns; month and time have the same group
        // numbers in both.
        const int day = (byDay.hasMatch() ? m.captured(1) : m.captured(3)).toInt();
        const int month = m.captured(2).toInt();
        const int year = (byDay.hasMatch() ? m.captured(3) : m.captured(1)).toInt();
        const bool hasTime = !m.captured(4).isEmpty();
        const bool hasSeconds = !m.captured(6).isEmpty();
        core::TDateTime value = 0;
        // Missing time groups are empty and convert to 0, which gives midnight. An impossible date
        // such as "31.02.2024" cannot be encoded and stays text.
        if (core::TryEncodeDateTime(year, month, day, m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0,
                                    value) &&
            value >= 61) { // from 1 March 1900 on the day numbers of both calendars agree
            cell.Kind = TExcelCertificateCell::ckNumber;
            cell.Number = value;
            // The format copies the widths of the text: "5.03.2024" gets "d.mm.yyyy".
            cell.Format = byDay.hasMatch()
                              ? QStringLiteral("%1.%2.yyyy").arg(m.captured(1).size() == 1 ? QStringLiteral("d") : QStringLiteral("dd"),
                                                                 m.captured(2).size() == 1 ? QStringLiteral("m") : QStringLiteral("mm"))
                              : QStringLiteral("yyyy-mm-dd");
            // After an hour code the spreadsheet reads "mm" as minutes, not as the month.
            // "05.03.2024 9:07" gets "dd.mm.yyyy h:mm", and ":ss" follows only when the text has
            // seconds.
            if (hasTime)
                cell.Format += (m.captured(4).size() == 1 ? QStringLiteral(" h:mm") : QStringLiteral(" hh:mm")) +
                               (hasSeconds ? QStringLiteral(":ss") : QString());
            return cell;
        }
    }
    // The comma must stand between digits at the start, with a blank and more text behind: "1,5 V"
    // gives "1.5 V", while "A 1,5 V" and "1,5,7 V" are left alone.
    static const QRegularExpression valueWithUnit(QStringLiteral("^([+-]?[0-9]+),([0-9]+)(\\s+\\S.*)$"));
    cell.Text = AText;
    if (const QRegularExpressionMatch match = valueWithUnit.match(AText); match.hasMatch())
        cell.Text = match.captured(1) + QLatin1Char('.') + match.captured(2) + match.captured(3);
    return cell;
}

// Meant for values whose kind is known only from their text. Texts that must not turn into numbers
// are written with AbsWrite directly. Columns and rows count from 1.
void WriteExcelCertificateValue(TExcel& AExcel, const QString& ASheet, std::int32_t AColumn, std::int32_t ARow,
                                const QString& AText)
{
    const TExcelCertificateCell cell = ExcelCertificateCellOf(AText);
    if (cell.Kind == TExcelCertificateCell::ckNumber)
        AExcel.AbsWriteNumber(ASheet, AColumn, ARow, cell.Number, cell.Format);
    else
        AExcel.AbsWrite(ASheet, AColumn, ARow, cell.Text);
}

// The spreadsheet form of a date template of the options ("%dd.%mm.%yyyy <%hh:%nn:%ss>"): the
// same words, minutes as "mm", other letters quoted.
QString ExcelCertificateDateFormat(const QString& ATemplate)
{
    // The first match wins, so a longer word has to stand before a shorter one that begins it:
    // with "d" in front, "%dd" would leave a stray "d" behind.
    static const std::pair<const char*, const char*> words[] = {
        {"dd", "dd"}, {"d", "d"}, {"mmmm", "mmmm"}, {"mm", "mm"}, {"m", "m"}, {"yyyy", "yyyy"}, {"yy", "yy"},
        {"hh", "hh"}, {"h", "h"}, {"nn", "mm"}, {"n", "m"}, {"ss", "ss"}, {"s", "s"}};
    QString text = ATemplate;
    // The optional part is shown, as on the certificate.
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    const qsizetype close = text.indexOf(QLatin1Char('>'));
    // The brackets are removed only as a pair in the right order; otherwise both stay as ordinary
    // characters.
    if (open >= 0 && close > open) {
        // The closing bracket goes first, because removing the opening one would shift it by one
        // place.
        text.remove(close, 1);
        text.remove(open, 1);
    }
    QString result;
    // The index moves on inside the loop, by a whole word or by one character. "%dd.%mm.%yyyy
    // %hh:%nn:%ss" comes out as "dd.mm.yyyy hh:mm:ss".
    for (qsizetype i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == QLatin1Char('%'))
            for (const auto& [word, excel] : words)
                if (text.mid(i + 1).startsWith(QLatin1String(word))) {
                    result += QLatin1String(excel);
                    // The extra 1 is for the percent sign, so "%yyyy" moves on by five.
                    i += 1 + qsizetype(std::strlen(word));
                    matched = true;
                    break;
                }
        if (matched)
            continue;
        // A backslash makes the next character literal, so a plain letter is not taken for a
        // format code: "%hh h" becomes "hh \h". A "%" that starts no known word is treated the
        // same way.
        if (text[i].isLetter() || text[i] == QLatin1Char('%') || text[i] == QLatin1Char('"'))
            result += QLatin1Char('\\');
        result += text[i++];
    }
    return result.trimmed();
}

// Sheets are created by number but written to by title. This class keeps the running number and
// hands out the title, so callers need to know only the latter.
class TExcelCertificateSheets {
public:
    // Only a reference is kept, so the workbook object has to outlive this one.
    explicit TExcelCertificateSheets(TExcel& AExcel) : FExcel(AExcel) {}

    // Names the next sheet (adding one when the workbook has no more) and activates it.
    QString Add(const QString& ATitle)
    {
        // Callers have to write with the title returned here: a group name of 40 characters is
        // longer than the name its sheet really has.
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
    // The search passes over groups without rows, so an empty group in the first channel does not
    // hide the captions that a later channel can give.
    for (const auto& channel : AReport.Channels) {
        const TTestGroup* group = channel->FindGroupByName(AGroupName);
        if (group && !group->Tests.empty())
            return group->Tests.front().get();
    }
    return nullptr;
}

// Row 1 holds the captions, and below it comes one row per test, channel after channel. With three
// captions the channel name stands in column 1, the values in columns 2 to 4 and the pass mark in
// column 5.
void WriteExcelCertificateGroup(TExcel& AExcel, const QString& ASheet, const TDeviceReport& AReport,
                                const TGroupChannelConnection& AConnection)
{
    const TTestData* captionRow = ExcelCertificateCaptionRow(AReport, AConnection.GroupName);
    // When no channel has rows for the group, the sheet stays blank, without even a caption line.
    if (!captionRow)
        return;
    AExcel.AbsWrite(ASheet, 1, 1, QStringLiteral("Module"));
    std::int32_t captions = 0;
    // The counter is both the number of captions so far and the next index to ask for. The first
    // empty caption ends the list, and no unit is added to the text here.
    for (QString caption = captionRow->GetRealHeaderString(0); !caption.isEmpty();
         caption = captionRow->GetRealHeaderString(captions)) {
        AExcel.AbsWrite(ASheet, captions + 2, 1, caption);
        ++captions;
    }
    AExcel.AbsWrite(ASheet, captions + 2, 1, QStringLiteral("P/F"));

    // Runs on across the channels, so their rows follow one another without a gap.
    std::int32_t row = 2;
    for (const TChannelSection* channel : AConnection.Channels) {
        const TTestGroup* group = channel->FindGroupByName(AConnection.GroupName);
        if (!group)
            continue;
        for (const auto& test : group->Tests) {
            AExcel.AbsWrite(ASheet, 1, row, channel->ChannelName);
            // The number of values comes from the caption row, not from the test, which keeps each
            // row in line with the captions and the pass mark.
            for (std::int32_t j = 0; j < captions; ++j)
                WriteExcelCertificateValue(AExcel, ASheet, j + 2, row, test->GetRealDataString(j));
            AExcel.AbsWrite(ASheet, captions + 2, row, test->PassString());
            ++row;
        }
    }
}

} // namespace

// Writes the header lines, the instruments and one sheet for each group connection, then saves.
// The report has to be read before the call, since the first sheet prints the HeaderEntries that
// InitReport builds.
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
        // A date or a plain number among the header values becomes a real date or number cell,
        // while the name beside it stays text.
        WriteExcelCertificateValue(excel, header, 2, row, entry->Value);
        ++row;
    }

    const QString devices = sheets.Add(QStringLiteral("External devices"));
    // As the certificate lists them, with the serial number; the due date a date in the
    // certificate's date format when it is one.
    const char* deviceCaptions[] = {"Company", "Name", "Description", "Serial no.", "Certificate no.", "Due date"};
    // Six captions belong to six columns: the loop over the instruments fills columns 1 to 5, and
    // the due date goes to column 6 by itself.
    for (std::int32_t column = 0; column < 6; ++column)
        excel.AbsWrite(devices, column + 1, 1, QLatin1String(deviceCaptions[column]));
    // Worked out once, as it is the same for each instrument. When no options are assigned, the
    // fixed template gives "dd.mm.yyyy hh:mm:ss".
    const QString dueDateFormat =
        ExcelCertificateDateFormat(core::IsCalOptionsAssigned() ? core::CalOptions().CalibrationDateFormat() : QStringLiteral("%dd.%mm.%yyyy <%hh:%nn:%ss>"));
    row = 2;
    for (const auto& device : AReport.Header.ExtDevices) {
        const QString values[] = {device->Company, device->Name, device->Description, device->SerialNumber,
                                  device->CertificateNo};
        // Written as text without looking for numbers, so a serial number such as "1234" stays the
        // text it is.
        for (std::int32_t column = 0; column < 5; ++column)
            excel.AbsWrite(devices, column + 1, row, values[column]);
        core::TDateTime dueDate = 0;
        // Rounding down drops a time of day and leaves the whole day. A text that is no date, such
        // as the "/" of a missing one, is written as it stands.
        if (core::TryStrToDateDMY(device->DueDate, dueDate))
            excel.AbsWriteNumber(devices, 6, row, std::floor(dueDate), dueDateFormat);
        else
            excel.AbsWrite(devices, 6, row, device->DueDate);
        ++row;
    }

    // The sheet is added while the arguments are worked out, so it exists even when its group
    // turns out to have no rows.
    for (const auto& connection : AReport.TestGroups)
        WriteExcelCertificateGroup(excel, sheets.Add(connection->GroupName), AReport, *connection);

    // Each Add made its own sheet the active one; without this step the last group's sheet would
    // stay active instead of the first sheet.
    excel.SetActiveSheet(QStringLiteral("Header"));
    const QString folder = QFileInfo(AFilename).absolutePath();
    // mkpath also returns true for a folder that already exists, so false means that the folder
    // could not be made.
    if (!QDir().mkpath(folder))
        throw EExcelError(QStringLiteral("Cannot create the folder ") + folder);
    excel.SaveAs(AFilename);
    excel.ExitApp();
}

// ---------------------------------------------------------------------------------------------
// What the certificate's datasets print

namespace {

const QColor CertificateWhite(255, 255, 255);
const QColor CertificateLightGrey(240, 240, 240);
const QColor CertificateBlack(0, 0, 0);
const QColor CertificateRed(255, 0, 0);
// The answer of the group and test row getters to an unknown field or position. The header,
// channel, instrument and overview getters answer with an empty text instead.
const QString CertificateUnknownField = QStringLiteral("?");
// Has to repeat the words that BuildHeaderEntries and TOverviewReport::InitReport give the status
// line; otherwise a failed status would lose its red.
const QString CertificateStatusName = QStringLiteral("Calibration status");
const QString CertificatePass = QStringLiteral("PASS");

// The column index of a field name that is a whole number, -1 for any other name.
int CertificateColumnField(const QString& AField)
{
    bool ok = false;
    const int index = AField.toInt(&ok);
    // toInt also accepts "-3", so the sign needs its own test: "7" gives 7, while "-3" and "Pass"
    // give -1.
    return ok && index >= 0 ? index : -1;
}

template <class TList>
auto CertificateEntry(const TList& AList, int ARow) -> decltype(AList.front().get())
{
    // Returns a pointer that owns nothing, or null outside the list. The negative test has to come
    // before the cast, because -1 as std::size_t would be a huge index.
    if (ARow < 0 || ARow >= static_cast<int>(AList.size()))
        return nullptr;
    return AList[static_cast<std::size_t>(ARow)].get();
}

TCertificateRowColors CertificateRowColors(int ARow, bool APass)
{
    // Rows count from 0, so the first is white and the second grey. A failure changes only the
    // font. For row -1 the remainder is -1, which gives white.
    return {ARow % 2 == 1 ? CertificateLightGrey : CertificateWhite, APass ? CertificateBlack : CertificateRed};
}

} // namespace

int TCertificateDataSets::HeaderCount() const { return FDeviceReport.Header.HeaderEntries.Count(); }

QString TCertificateDataSets::HeaderValue(int ARow, const QString& AField) const
{
    // The list's index operator throws for a position outside it, so the range is checked
    // beforehand and a bad row gives an empty text.
    if (ARow < 0 || ARow >= HeaderCount())
        return QString();
    const THeaderLine& line = FDeviceReport.Header.HeaderEntries[ARow];
    if (AField == QLatin1String("Name"))
        return line.Name;
    if (AField == QLatin1String("Value"))
        return line.Value;
    return QString();
}

QColor TCertificateDataSets::HeaderFontColor(int ARow) const
{
    if (ARow < 0 || ARow >= HeaderCount())
        return CertificateBlack;
    const THeaderLine& line = FDeviceReport.Header.HeaderEntries[ARow];
    // Red needs both the status line's name and a value other than "PASS"; lines with other names
    // are black whatever they say.
    return line.Name == CertificateStatusName && line.Value != CertificatePass ? CertificateRed : CertificateBlack;
}

int TCertificateDataSets::ExtDevicesCount() const { return static_cast<int>(FDeviceReport.Header.ExtDevices.size()); }

QString TCertificateDataSets::ExtDevicesValue(int ARow, const QString& AField) const
{
    const TExtDeviceDesc* device = CertificateEntry(FDeviceReport.Header.ExtDevices, ARow);
    return device ? ExtDeviceValue(*device, AField) : QString();
}

// Serves the device page and the overview alike, as both keep their instruments as TExtDeviceDesc.
// The names it accepts are those of the datasets, such as "SN" and "CertNo", not those of the
// members.
QString TCertificateDataSets::ExtDeviceValue(const TExtDeviceDesc& ADevice, const QString& AField)
{
    if (AField == QLatin1String("Company"))
        return ADevice.Company;
    if (AField == QLatin1String("Name"))
        return ADevice.Name;
    if (AField == QLatin1String("Description"))
        return ADevice.Description;
    if (AField == QLatin1String("SN"))
        return ADevice.SerialNumber;
    if (AField == QLatin1String("CertNo"))
        return ADevice.CertificateNo;
    if (AField == QLatin1String("DueDate")) {
        core::TDateTime dueDate = 0;
        // A text that is no date prints as "/", whereas the workbook shows such a text unchanged.
        if (!core::TryStrToDateDMY(ADevice.DueDate, dueDate))
            return QStringLiteral("/");
        return core::ExpandDateTemplate(core::CalOptions().CalibrationDateFormat(), dueDate, true);
    }
    return QString();
}

int TCertificateDataSets::TestGroupCount() const { return FDeviceReport.TestGroups.Count(); }

// Checks the group row for the group, channel and test getters. They build on its null result, so
// a record number of -1 or one past the end leads to an empty or "?" answer.
const TGroupChannelConnection* TCertificateDataSets::GroupConnection(int AGroupRow) const
{
    if (AGroupRow < 0 || AGroupRow >= TestGroupCount())
        return nullptr;
    return &FDeviceReport.TestGroups[AGroupRow];
}

QString TCertificateDataSets::TestGroupValue(int AGroupRow, int AChannelRow, const QString& AField) const
{
    const TGroupChannelConnection* connection = GroupConnection(AGroupRow);
    if (!connection)
        return CertificateUnknownField;
    if (AField == QLatin1String("Name"))
        return connection->GroupName;
    const int column = CertificateColumnField(AField);
    // The captions come from the channel's own group, since each channel has its own list.
    // PrepareColumns fills it when LayoutGroupColumns runs, and before that the numbered fields
    // give "?".
    const TTestGroup* group = CurrentTestGroup(AGroupRow, AChannelRow);
    if (column < 0 || !group || column >= group->Columns.size())
        return CertificateUnknownField;
    return group->Columns.at(column);
}

int TCertificateDataSets::ChannelCount(int AGroupRow) const
{
    const TGroupChannelConnection* connection = GroupConnection(AGroupRow);
    return connection ? static_cast<int>(connection->Channels.size()) : 0;
}

const TChannelSection* TCertificateDataSets::CurrentChannelSection(int AGroupRow, int AChannelRow) const
{
    const TGroupChannelConnection* connection = GroupConnection(AGroupRow);
    if (!connection || AChannelRow < 0 || AChannelRow >= static_cast<int>(connection->Channels.size()))
        return nullptr;
    return connection->Channels[static_cast<std::size_t>(AChannelRow)];
}

const TTestGroup* TCertificateDataSets::CurrentTestGroup(int AGroupRow, int AChannelRow) const
{
    const TChannelSection* channel = CurrentChannelSection(AGroupRow, AChannelRow);
    // The second lookup cannot give null here, because a channel was only found by way of the same
    // connection.
    return channel ? channel->FindGroupByName(GroupConnection(AGroupRow)->GroupName) : nullptr;
}

QString TCertificateDataSets::ChannelValue(int AGroupRow, int AChannelRow, const QString& AField) const
{
    const TChannelSection* channel = CurrentChannelSection(AGroupRow, AChannelRow);
    return channel && AField == QLatin1String("ChannelName") ? channel->ChannelName : QString();
}

int TCertificateDataSets::TestDataCount(int AGroupRow, int AChannelRow) const
{
    const TTestGroup* group = CurrentTestGroup(AGroupRow, AChannelRow);
    // A missing group counts as zero rows, so the dataset simply opens empty.
    return group ? static_cast<int>(group->Tests.size()) : 0;
}

// Formats the value on each call. The row callback in LoadTemplate prefers the texts kept by
// LayoutGroupColumns and comes here for "Pass" and for whatever was not kept.
QString TCertificateDataSets::TestDataValue(int AGroupRow, int AChannelRow, int ADataRow, const QString& AField) const
{
    const TTestGroup* group = CurrentTestGroup(AGroupRow, AChannelRow);
    const TTestData* row = group ? CertificateEntry(group->Tests, ADataRow) : nullptr;
    if (!row)
        return CertificateUnknownField;
    if (AField == QLatin1String("Pass"))
        return row->PassString();
    const int column = CertificateColumnField(AField);
    return column < 0 ? CertificateUnknownField : row->GetRealDataString(column);
}

TCertificateRowColors TCertificateDataSets::TestDataColors(int AGroupRow, int AChannelRow, int ADataRow) const
{
    const TTestGroup* group = CurrentTestGroup(AGroupRow, AChannelRow);
    const TTestData* row = group ? CertificateEntry(group->Tests, ADataRow) : nullptr;
    // A row that does not exist counts as passed, so red always stands for a real failure.
    return CertificateRowColors(ADataRow, row ? row->Pass : true);
}

int TCertificateDataSets::OverviewHeaderCount() const { return FOverviewReport.HeaderEntries.Count(); }

QString TCertificateDataSets::OverviewHeaderValue(int ARow, const QString& AField) const
{
    if (ARow < 0 || ARow >= OverviewHeaderCount())
        return QString();
    const THeaderLine& line = FOverviewReport.HeaderEntries[ARow];
    if (AField == QLatin1String("Name"))
        return line.Name;
    if (AField == QLatin1String("Value"))
        return line.Value;
    return QString();
}

QColor TCertificateDataSets::OverviewHeaderFontColor(int ARow) const
{
    if (ARow < 0 || ARow >= OverviewHeaderCount() || FOverviewReport.HeaderEntries[ARow].Name != CertificateStatusName)
        return CertificateBlack;
    // The colour follows the merged result set on the overview and not the printed text, as it
    // does in HeaderFontColor. That result is false until it is set, which gives red.
    return FOverviewReport.MergedReportCalPass() ? CertificateBlack : CertificateRed;
}

int TCertificateDataSets::OverviewExtDevicesCount() const { return static_cast<int>(FOverviewReport.ExtDevicesDesc.size()); }

QString TCertificateDataSets::OverviewExtDevicesValue(int ARow, const QString& AField) const
{
    const TExtDeviceDesc* device = CertificateEntry(FOverviewReport.ExtDevicesDesc, ARow);
    return device ? ExtDeviceValue(*device, AField) : QString();
}

int TCertificateDataSets::OverviewReportCount() const { return static_cast<int>(FOverviewReport.OverviewReportData.size()); }

QString TCertificateDataSets::OverviewReportValue(int ARow, const QString& AField) const
{
    const TOverviewReportDesc* row = CertificateEntry(FOverviewReport.OverviewReportData, ARow);
    if (!row)
        return QString();
    if (AField == QLatin1String("ModuleName"))
        return row->ModuleName;
    if (AField == QLatin1String("SerialNumber"))
        return row->SerialNumber;
    if (AField == QLatin1String("CertificateNumber"))
        return row->CertificateNumber;
    if (AField == QLatin1String("CalibrationDate"))
        return row->CalDate;
    if (AField == QLatin1String("CalibrationStatus"))
        return row->CalStatus;
    return QString();
}

TCertificateRowColors TCertificateDataSets::OverviewReportColors(int ARow) const
{
    const TOverviewReportDesc* row = CertificateEntry(FOverviewReport.OverviewReportData, ARow);
    // Here a missing row counts as not passed and gets the red font, the reverse of
    // TestDataColors.
    return CertificateRowColors(ARow, row && row->CalStatus == CertificatePass);
}

// Gives one list per row, each with as many texts as the group has captions. Entry i belongs to
// row i only while the order of Tests stays the same, so PrepareColumns and Sort have to come
// before this.
std::vector<QStringList> CertificateColumnTexts(const TTestGroup& AGroup)
{
    const int count = static_cast<int>(AGroup.Columns.size());
    std::vector<QStringList> texts;
    texts.reserve(AGroup.Tests.size());
    for (const auto& row : AGroup.Tests) {
        QStringList& values = texts.emplace_back();
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values << row->GetRealDataString(i);
    }
    return texts;
}

// For callers that do not need the texts afterwards. LayoutGroupColumns takes the other overload,
// so that one formatting serves both measuring and printing.
std::vector<double> CalculateCertificateColumnWidths(const TTestGroup& AGroup, double AAvailableWidth,
                                                     const std::function<double(const QString&)>& ATextWidth)
{
    return CalculateCertificateColumnWidths(AGroup, CertificateColumnTexts(AGroup), AAvailableWidth, ATextWidth);
}

// Each column gets the width of its widest text, caption included, and spare room is shared out
// evenly. Widths of 50, 30 and 20 make 100; with 160 available each column gains 20, which gives
// 70, 50 and 40. With 90 available they stay as they are, as nothing is squeezed.
std::vector<double> CalculateCertificateColumnWidths(const TTestGroup& AGroup, const std::vector<QStringList>& ATexts,
                                                     double AAvailableWidth,
                                                     const std::function<double(const QString&)>& ATextWidth)
{
    const int count = static_cast<int>(AGroup.Columns.size());
    std::vector<double> widths;
    widths.reserve(static_cast<std::size_t>(count));
    for (const QString& caption : AGroup.Columns)
        widths.push_back(ATextWidth(caption));
    for (const QStringList& values : ATexts) {
        // The second bound lets a row hold fewer texts than there are captions, since the texts
        // come from the caller.
        for (int i = 0; i < count && i < values.size(); ++i)
            widths[static_cast<std::size_t>(i)] = std::max(widths[static_cast<std::size_t>(i)], ATextWidth(values[i]));
    }
    double sum = 0;
    for (double width : widths)
        sum += width;
    // The test on count keeps a group without columns out of the division below.
    if (count > 0 && AAvailableWidth > sum) {
        const double share = (AAvailableWidth - sum) / count;
        for (double& width : widths)
            width += share;
    }
    return widths;
}

// ---------------------------------------------------------------------------------------------
// Certificate file names

namespace {

// A folder or file name made of a serial or certificate number must stay inside its folder.
QString CertificateFileNamePart(const QString& AText)
{
    const QString part = TReportGenerator2::ConvertUnsafeFileNameCharacters(AText);
    // The conversion has already replaced separators, so "12/7" is "12_7", but it leaves dots
    // alone. A name of one or two dots would mean the folder itself or its parent, so it is
    // refused.
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        throw core::Exception(QStringLiteral("Invalid report file name: \"") + AText + QStringLiteral("\"."));
    return part;
}

} // namespace

// The path is the report folder, a folder for the serial number, then the certificate number with
// the extension. Modules of one system share a folder, because the system number is preferred to
// the motherboard's and that to the module's own.
QString BuildCertificateFileName(const THeaderSection& AHeader, const QString& AReportFolder, const QString& AExtension)
{
    QString serial = AHeader.SystemSN;
    if (serial.isEmpty())
        serial = AHeader.MotherboardSN;
    if (serial.isEmpty())
        serial = AHeader.SerialNumber;
    // Asked only after the fallbacks, so that the lookup is made for the number that was finally
    // chosen.
    serial = procedure::CustomSerialNumbers().GetCustomSerialNumber(serial);

    QString result = core::IncludeTrailingPathDelimiter(AReportFolder);
    result += CertificateFileNamePart(serial) + QLatin1Char('/');
    // An ISO calibration without a number has "/" here, which becomes "_" and so adds no folder
    // level.
    result += CertificateFileNamePart(AHeader.CertificateNo());
    if (core::CalOptions().UseFailSuffixForPDFReports() && !AHeader.CalibrationPass)
        result += QStringLiteral("_fail");
    return result + QLatin1Char('.') + AExtension;
}

// Characters are replaced one for one, so the length stays, but different names can meet: "a:b"
// and "a?b" both give "a_b". Slashes are replaced too, so it takes single parts of a name and not
// a whole path.
QString TReportGenerator2::ConvertUnsafeFileNameCharacters(const QString& AFileName)
{
    QString result = AFileName;
    for (QChar& character : result) {
        switch (character.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            character = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return result;
}

QString TReportGenerator2::BuildReportFileName(const QString& AReportFolder, const QString& AExtension) const
{
    return BuildCertificateFileName(FDeviceReport->Header, AReportFolder, AExtension);
}

// ---------------------------------------------------------------------------------------------
// TReportGenerator2

namespace certrpt = platform::report;

namespace {


// Both the numbered dataset fields and the numbered memos run from 0 to 9 by this count, so a
// larger count also needs more memos in the template.
constexpr int CertificateColumnCount = 10;

// A picture that does not load keeps the template's image.
void LoadCertificatePicture(certrpt::TReport& AReport, const QString& APictureName, const QString& AFileName)
{
    certrpt::TPictureView* picture = AReport.Find<certrpt::TPictureView>(APictureName);
    // A template without this picture, an empty name and a missing file all end here quietly,
    // which makes the logo and the signature optional.
    if (!picture || AFileName.isEmpty() || !QFileInfo(AFileName).isFile())
        return;
    try {
        picture->LoadFromFile(AFileName);
    } catch (const certrpt::EReportError&) {
        // An image that cannot be read is left out.
    }
}

void SetCertificateFontColor(certrpt::TReport& AReport, const QString& AMemoName, const QColor& AColor)
{
    if (certrpt::TMemoView* memo = AReport.Find<certrpt::TMemoView>(AMemoName))
        memo->SetFontColor(AColor);
}

void SetCertificateRowColors(certrpt::TReport& AReport, const QString& AMemoName, const TCertificateRowColors& AColors)
{
    if (certrpt::TMemoView* memo = AReport.Find<certrpt::TMemoView>(AMemoName)) {
        memo->SetFillColor(AColors.Fill);
        memo->SetFontColor(AColors.Font);
    }
}

// The -1 for a null dataset is refused by the range checks of the getters. The group callback
// needs this, as it is set up before FDSChannels is.
int CertificateRecNo(const certrpt::TUserDataSet* ADataSet) { return ADataSet ? ADataSet->RecNo() : -1; }

} // namespace

// FDataSets refers to the two reports, so both have to exist before it and must not be replaced by
// new objects later. InitReport refills the object that is there.
TReportGenerator2::TReportGenerator2()
    : FDeviceReport(std::make_unique<TDeviceReport>()), FOverviewReport(std::make_unique<TOverviewReport>()),
      FDataSets(*FDeviceReport, *FOverviewReport)
{
}

TReportGenerator2::~TReportGenerator2() = default;

QString TReportGenerator2::CertificateTemplateFileName()
{
    return core::IncludeTrailingPathDelimiter(core::GetTemplatesFolder()) + QStringLiteral("Reports/Certificate.json");
}

certrpt::TReport& TReportGenerator2::Report()
{
    LoadTemplate();
    return *FReport;
}

// Does its work once and returns at once afterwards. The report is built in a local and moved to
// FReport in the last step, so a template that fails to load leaves FReport null and the next call
// tries again.
void TReportGenerator2::LoadTemplate()
{
    if (FReport)
        return;
    auto report = std::make_unique<certrpt::TReport>();
    report->LoadFromFile(CertificateTemplateFileName());
    certrpt::TReport& r = *report;

    FDSHeader = &r.AddDataSet(QStringLiteral("DSHeader"), {QStringLiteral("Value"), QStringLiteral("Name")});
    // The count is asked for when the dataset opens and not here, since the template can be loaded
    // before the result file is read.
    FDSHeader->OnOpen = [this](certrpt::TUserDataSet& ADataSet) { ADataSet.SetRowCount(FDataSets.HeaderCount()); };
    FDSHeader->OnGetValue = [this](const QString& AField) {
        const int row = FDSHeader->RecNo();
        // Set again for each field, so the red of a failed status does not carry over to the next
        // line.
        const QColor color = FDataSets.HeaderFontColor(row);
        SetCertificateFontColor(*FReport, QStringLiteral("DSHeaderName"), color);
        SetCertificateFontColor(*FReport, QStringLiteral("DSHeaderValue"), color);
        return FDataSets.HeaderValue(row, AField);
    };

    const QStringList deviceFields{QStringLiteral("Company"), QStringLiteral("Name"),   QStringLiteral("Description"),
                                   QStringLiteral("SN"),      QStringLiteral("CertNo"), QStringLiteral("DueDate")};
    FDSExtDevices = &r.AddDataSet(QStringLiteral("DSExtDevices"), deviceFields);
    FDSExtDevices->OnOpen = [this](certrpt::TUserDataSet& ADataSet) { ADataSet.SetRowCount(FDataSets.ExtDevicesCount()); };
    FDSExtDevices->OnGetValue = [this](const QString& AField) {
        return FDataSets.ExtDevicesValue(FDSExtDevices->RecNo(), AField);
    };

    QStringList groupFields{QStringLiteral("Name")};
    QStringList dataFields{QStringLiteral("Pass")};
    // The names "0" to "9" stand for the columns, and CertificateColumnField turns them back into
    // indexes.
    for (int i = 0; i < CertificateColumnCount; ++i) {
        groupFields << QString::number(i);
        dataFields << QString::number(i);
    }
    FDSTestGroup = &r.AddDataSet(QStringLiteral("DSTestGroup"), groupFields);
    FDSTestGroup->OnOpen = [this](certrpt::TUserDataSet& ADataSet) { ADataSet.SetRowCount(FDataSets.TestGroupCount()); };
    FDSTestGroup->OnGetValue = [this](const QString& AField) {
        return FDataSets.TestGroupValue(FDSTestGroup->RecNo(), CertificateRecNo(FDSChannels), AField);
    };

    FDSChannels = &r.AddDataSet(QStringLiteral("GroupChannels"), {QStringLiteral("ChannelName")});
    // Opening the channels of a group lays out the first of them, and OnNext repeats the layout
    // for each further one, since captions, row order and widths belong to the channel's own
    // group.
    FDSChannels->OnOpen = [this](certrpt::TUserDataSet& ADataSet) {
        ADataSet.SetRowCount(FDataSets.ChannelCount(FDSTestGroup->RecNo()));
        UpdateChannelNameBand();
        LayoutGroupColumns();
    };
    FDSChannels->OnNext = [this](certrpt::TUserDataSet&) { LayoutGroupColumns(); };
    FDSChannels->OnGetValue = [this](const QString& AField) {
        return FDataSets.ChannelValue(FDSTestGroup->RecNo(), FDSChannels->RecNo(), AField);
    };

    FDSTestData = &r.AddDataSet(QStringLiteral("DSTestData"), dataFields);
    FDSTestData->OnOpen = [this](certrpt::TUserDataSet& ADataSet) {
        ADataSet.SetRowCount(FDataSets.TestDataCount(FDSTestGroup->RecNo(), FDSChannels->RecNo()));
    };
    FDSTestData->OnGetValue = [this](const QString& AField) {
        const int group = FDSTestGroup->RecNo();
        const int channel = FDSChannels->RecNo();
        const int row = FDSTestData->RecNo();
        // Every field of the row asks, so the colours are right whichever columns print.
        const TCertificateRowColors colors = FDataSets.TestDataColors(group, channel, row);
        for (certrpt::TMemoView* memo : FTestDataMemos) {
            memo->SetFillColor(colors.Fill);
            memo->SetFontColor(colors.Font);
        }
        // The texts the column layout formatted for this group, while it is the one printing.
        if (FColumnTextsGroup != nullptr && FColumnTextsGroup == FDataSets.CurrentTestGroup(group, channel) && row >= 0
            && row < static_cast<int>(FColumnTexts.size())) {
            // "Pass" gives -1 here and goes on to TestDataValue, and so does a column beyond the
            // kept texts.
            const int column = CertificateColumnField(AField);
            const QStringList& values = FColumnTexts[static_cast<std::size_t>(row)];
            if (column >= 0 && column < values.size())
                return values[column];
        }
        return FDataSets.TestDataValue(group, channel, row, AField);
    };

    FDSOverviewReportHeader = &r.AddDataSet(QStringLiteral("DSOverviewReportHeader"), {QStringLiteral("Name"), QStringLiteral("Value")});
    FDSOverviewReportHeader->OnOpen = [this](certrpt::TUserDataSet& ADataSet) { ADataSet.SetRowCount(FDataSets.OverviewHeaderCount()); };
    FDSOverviewReportHeader->OnGetValue = [this](const QString& AField) {
        const int row = FDSOverviewReportHeader->RecNo();
        // The colour is touched only for the status line. TOverviewReport::InitReport adds that
        // line last, so no later header line takes over its colour.
        if (AField == QLatin1String("Value") && FDataSets.OverviewHeaderValue(row, QStringLiteral("Name")) == CertificateStatusName) {
            const QColor color = FDataSets.OverviewHeaderFontColor(row);
            SetCertificateFontColor(*FReport, QStringLiteral("OverviewReportHeaderName"), color);
            SetCertificateFontColor(*FReport, QStringLiteral("OverviewReportHeaderValue"), color);
        }
        return FDataSets.OverviewHeaderValue(row, AField);
    };

    FDSOverviewReportExcDevices = &r.AddDataSet(QStringLiteral("DSOverviewReportExcDevices"), deviceFields);
    FDSOverviewReportExcDevices->OnOpen = [this](certrpt::TUserDataSet& ADataSet) {
        ADataSet.SetRowCount(FDataSets.OverviewExtDevicesCount());
    };
    FDSOverviewReportExcDevices->OnGetValue = [this](const QString& AField) {
        return FDataSets.OverviewExtDevicesValue(FDSOverviewReportExcDevices->RecNo(), AField);
    };

    FDSOverviewReport = &r.AddDataSet(QStringLiteral("DSOverviewReport"),
                                      {QStringLiteral("ModuleName"), QStringLiteral("SerialNumber"), QStringLiteral("CertificateNumber"),
                                       QStringLiteral("CalibrationDate"), QStringLiteral("CalibrationStatus")});
    FDSOverviewReport->OnOpen = [this](certrpt::TUserDataSet& ADataSet) { ADataSet.SetRowCount(FDataSets.OverviewReportCount()); };
    FDSOverviewReport->OnGetValue = [this](const QString& AField) {
        const int row = FDSOverviewReport->RecNo();
        const TCertificateRowColors colors = FDataSets.OverviewReportColors(row);
        for (int i = 0; i < 5; ++i)
            SetCertificateRowColors(*FReport, QStringLiteral("ReportsData%1").arg(i), colors);
        return FDataSets.OverviewReportValue(row, AField);
    };

    // The data memos whose colours follow each row, found once.
    FTestDataMemos.clear();
    // Runs one turn more than there are columns: at i = 10 the name is that of the pass memo, so
    // the pass mark is coloured with its row.
    for (int i = 0; i <= CertificateColumnCount; ++i) {
        const QString name = i < CertificateColumnCount ? QStringLiteral("MemoData%1").arg(i) : QStringLiteral("MemoDataPass");
        if (certrpt::TMemoView* memo = r.Find<certrpt::TMemoView>(name))
            FTestDataMemos.push_back(memo);
    }

    FReport = std::move(report);
}

void TReportGenerator2::UpdateChannelNameBand()
{
    certrpt::TMemoView* memo = FReport->Find<certrpt::TMemoView>(QStringLiteral("MemoChannelName"));
    certrpt::TReportBand* band = FReport->Find<certrpt::TReportBand>(QStringLiteral("DetailChannelName"));
    if (!memo || !band)
        return;
    // A group measured on one channel prints no channel line.
    const bool several = FDataSets.ChannelCount(FDSTestGroup->RecNo()) >= 2;
    memo->SetVisible(several);
    // For a memo at 4 with a height of 14, the band is 18 high with several channels and 4 high
    // with one, so just the space above the name remains.
    band->SetHeight(several ? memo->Top() + memo->Height() : memo->Top());
}

// Prepares the group of the current channel for printing. It changes the report model, as captions
// and row order are stored in the group itself. The steps depend on one another: the texts need
// the captions for their number and the sorted rows for their order, and the widths need the
// texts.
void TReportGenerator2::LayoutGroupColumns()
{
    const int groupRow = FDSTestGroup->RecNo();
    const TGroupChannelConnection* connection = FDataSets.GroupConnection(groupRow);
    const TChannelSection* channel = FDataSets.CurrentChannelSection(groupRow, FDSChannels->RecNo());
    TTestGroup* group = connection && channel ? channel->FindGroupByName(connection->GroupName) : nullptr;
    std::vector<double> widths;
    // The former group is forgotten first, so that the row callback finds no old texts when there
    // is no current group.
    FColumnTextsGroup = nullptr;
    FColumnTexts.clear();
    if (group) {
        group->PrepareColumns();
        group->Sort();
        // The room left of the pass column, which is packed against the right edge.
        const auto* page = FReport->Find<certrpt::TReportPage>(QStringLiteral("DeviceReportPage"));
        const certrpt::TMemoView* pass = FReport->Find<certrpt::TMemoView>(QStringLiteral("MemoHeaderPass"));
        const certrpt::TMemoView* first = FReport->Find<certrpt::TMemoView>(QStringLiteral("MemoData0"));
        // On a page 700 wide, with a pass column of 40 and the first memo at 10, 650 is left. If
        // one of the three objects is missing, the result is 0 and the columns keep the widths of
        // their texts.
        const double available =
            page && pass && first ? page->PrintableWidth() - pass->Width() - first->Left() : 0;
        // Many texts of a certificate repeat (ranges, units, reference points): each is measured once.
        if (!FTextWidthFont) {
            // FTextWidths is keyed by the text alone, so its entries hold for this font and size
            // only; a change of either would have to empty it.
            FTextWidthFont = std::make_unique<QFont>(certrpt::TReport::DefaultFontFamily());
            FTextWidthFont->setPixelSize(11);
        }
        FColumnTexts = CertificateColumnTexts(*group);
        // The row callback compares this pointer with the group being printed to tell whether the
        // kept texts belong to it.
        FColumnTextsGroup = group;
        widths = CalculateCertificateColumnWidths(*group, FColumnTexts, available, [this](const QString& AText) {
            const auto it = FTextWidths.constFind(AText);
            if (it != FTextWidths.cend())
                return *it;
            const double width = certrpt::TReport::TextWidth(*FTextWidthFont, AText);
            FTextWidths.insert(AText, width);
            return width;
        });
    }
    // Goes over all ten columns and not just those in use, so that columns shown for the former
    // group are hidden when this one has fewer. Without a group all of them are hidden.
    for (int i = 0; i < CertificateColumnCount; ++i) {
        const bool shown = i < static_cast<int>(widths.size());
        // Caption and value get the same width, which keeps them in line.
        for (const QString& name : {QStringLiteral("MemoHeader%1").arg(i), QStringLiteral("MemoData%1").arg(i)}) {
            certrpt::TMemoView* memo = FReport->Find<certrpt::TMemoView>(name);
            if (!memo)
                continue;
            memo->SetVisible(shown);
            if (shown)
                memo->SetWidth(widths[static_cast<std::size_t>(i)]);
        }
    }
}

// Expects a report that has already been read: the certificate number and the name are copied now,
// while the datasets fetch their rows during PrepareReport.
void TReportGenerator2::PrepareDevicePage(bool AClearLastReport)
{
    LoadTemplate();
    LoadCertificatePicture(*FReport, QStringLiteral("LogoPicture"), FLogoFileName);
    // Plain values: the engine prints them as they stand, quotes and brackets included.
    FReport->SetVariable(QStringLiteral("CertificateNo"), FDeviceReport->Header.CertificateNo());
    FReport->SetVariable(QStringLiteral("PerformedBy"), FDeviceReport->Header.PerformedBy);
    const QString signature = FDeviceReport->SignatureFileName();
    if (!signature.isEmpty() && QFileInfo(signature).isFile()) {
        if (certrpt::TReportObject* summary = FReport->FindObject(QStringLiteral("ReportSummary1")))
            summary->SetVisible(true);
        LoadCertificatePicture(*FReport, QStringLiteral("SignaturePicture"), signature);
    }
    // Needed each time, because an overview page prepared earlier leaves the device page hidden.
    ShowReportPage(true);
    // Rows read anew may take the place of those the texts were kept for.
    FColumnTextsGroup = nullptr;
    FColumnTexts.clear();
    // The old certificate stays until the new one replaces it whole (ExportPDF).
    FReport->PrepareReport(AClearLastReport);
}

// Fills the overview from its helper, then sets the logo and the number. It prepares no pages: the
// caller still has to choose the page and run PrepareReport.
void TReportGenerator2::PrepareOverviewReportPage()
{
    LoadTemplate();
    FOverviewReport->InitReport();
    LoadCertificatePicture(*FReport, QStringLiteral("OverviewReportLogoPicture"), FLogoFileName);
    FReport->SetVariable(QStringLiteral("OverviewReportCertNo"), FOverviewReport->CertificateNumber());
}

// Shows one of the two pages and hides the other. It uses FReport directly, so the template has to
// be loaded before the call.
void TReportGenerator2::ShowReportPage(bool ADevicePage)
{
    if (certrpt::TReportObject* page = FReport->FindObject(QStringLiteral("DeviceReportPage")))
        page->SetVisible(ADevicePage);
    if (certrpt::TReportObject* page = FReport->FindObject(QStringLiteral("OverviewReportFirstPage")))
        page->SetVisible(!ADevicePage);
}

void TReportGenerator2::CreateAndExportPDF(const QString& AReportFolder)
{
    CreateDeviceReportPDF(AReportFolder, true);
    ExportPDF();
}

// With AClearLastReport false the file name stays the one set earlier, for example by
// CreateFirstPageOverviewPDF, and a later ExportPDF still writes to that file.
void TReportGenerator2::CreateDeviceReportPDF(const QString& AReportFolder, bool AClearLastReport)
{
    // Comes first because the file name is made from the serial and certificate numbers in the
    // header.
    FDeviceReport->InitReport();
    if (AClearLastReport)
        FPDFFileName = BuildReportFileName(AReportFolder, QStringLiteral("pdf"));
    PrepareDevicePage(AClearLastReport);
}

void TReportGenerator2::CreateFirstPageOverviewPDF(const QString& AFileName)
{
    FPDFFileName = AFileName;
    PrepareOverviewReportPage();
    ShowReportPage(false);
    FReport->PrepareReport(true);
}

// Writes what was prepared before to FPDFFileName, so one of the methods that set the name and
// prepare pages has to run first.
void TReportGenerator2::ExportPDF()
{
    LoadTemplate();
    const QString folder = QFileInfo(FPDFFileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw core::Exception(QStringLiteral("Cannot create the folder ") + folder);
    FReport->ExportPDF(FPDFFileName);
}

void TReportGenerator2::CreateExcel(const QString& AReportFolder)
{
    // The workbook needs the report only, not the page.
    FDeviceReport->InitReport();
    // Follows the same naming rules as the PDF, so both files of one result lie side by side and
    // differ only in the extension.
    FExcelFileName = BuildReportFileName(AReportFolder, QStringLiteral("xlsx"));
    // The old workbook stays until the new one replaces it whole.
    TExcelReportGenerator().CreateExcel(FExcelFileName, *FDeviceReport);
}

} // namespace velmora::reports
