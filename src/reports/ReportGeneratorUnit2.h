// The device certificate of one result file: its PDF, drawn by the band-report engine from the
// certificate template (the datasets below feed the template's rows), and its Excel workbook; and,
// for an overview, the overview first page followed by the device pages of several results in one
// PDF. Also the file-name rules of the certificates. A generator serves one job and belongs to the
// thread that made it, which needs a QGuiApplication for the PDF (fonts and text layout).
//
// The Excel certificate of a device report: a "Header" sheet with the certificate's name/value
// lines, an "External devices" sheet with the reference instruments and one sheet per test group
// with a row per measurement of every channel, numbers with "." as decimal separator. Written on
// the thread that makes the certificate; the writer keeps no state between workbooks.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QFont;

namespace velmora::platform::report {
class TMemoView;
class TReport;
class TUserDataSet;
} // namespace velmora::platform::report

namespace velmora::reports {

class TChannelSection;
class TDeviceReport;
class TExtDeviceDesc;
class TGroupChannelConnection;
class TOverviewReport;
class TTestGroup;

class TExcelReportGenerator {
public:
    // Writes the workbook of AReport to AFilename, creating its folder when missing. Sheet titles
    // are cut to 31 characters; EExcelError when a title is refused or the file cannot be written.
    void CreateExcel(const QString& AFilename, const TDeviceReport& AReport);
};

// The colours of one printed row.
struct TCertificateRowColors {
    QColor Fill;
    QColor Font;
};

// What the certificate template's datasets print, over one device report and one overview report,
// with the rows given by the datasets' 0-based record numbers (-1: the dataset has no current row).
// Field names and texts are those of the template; an unknown field of "DSTestGroup" or
// "DSTestData" gives "?", and so does a row that does not exist.
class TCertificateDataSets {
public:
    TCertificateDataSets(const TDeviceReport& ADeviceReport, const TOverviewReport& AOverviewReport)
        : FDeviceReport(ADeviceReport), FOverviewReport(AOverviewReport)
    {
    }

    // "DSHeader": "Name", "Value". Red when the entry is "Calibration status" with a value other
    // than "PASS".
    int HeaderCount() const;
    QString HeaderValue(int ARow, const QString& AField) const;
    QColor HeaderFontColor(int ARow) const;

    // "DSExtDevices": "Company", "Name", "Description", "SN", "CertNo", "DueDate".
    int ExtDevicesCount() const;
    QString ExtDevicesValue(int ARow, const QString& AField) const;
    // One instrument's field; "DueDate" is a day.month.year text written with the user's date
    // template, "/" when it is no such date.
    static QString ExtDeviceValue(const TExtDeviceDesc& ADevice, const QString& AField);

    // "DSTestGroup": "Name" the group's name, "0" .. "9" the current test group's column captions.
    int TestGroupCount() const;
    QString TestGroupValue(int AGroupRow, int AChannelRow, const QString& AField) const;
    const TGroupChannelConnection* GroupConnection(int AGroupRow) const;

    // "GroupChannels": "ChannelName", the sections of the current group connection.
    int ChannelCount(int AGroupRow) const;
    QString ChannelValue(int AGroupRow, int AChannelRow, const QString& AField) const;
    const TChannelSection* CurrentChannelSection(int AGroupRow, int AChannelRow) const;
    // The current section's group of the connection's name.
    const TTestGroup* CurrentTestGroup(int AGroupRow, int AChannelRow) const;

    // "DSTestData": "Pass" and "0" .. "9", the rows of the current test group. Even rows white,
    // odd light grey; the font red for a failed row.
    int TestDataCount(int AGroupRow, int AChannelRow) const;
    QString TestDataValue(int AGroupRow, int AChannelRow, int ADataRow, const QString& AField) const;
    TCertificateRowColors TestDataColors(int AGroupRow, int AChannelRow, int ADataRow) const;

    // "DSOverviewReportHeader": "Name", "Value"; red for "Calibration status" of a merged result
    // that failed.
    int OverviewHeaderCount() const;
    QString OverviewHeaderValue(int ARow, const QString& AField) const;
    QColor OverviewHeaderFontColor(int ARow) const;
    // "DSOverviewReportExcDevices": as "DSExtDevices", over the overview's instruments.
    int OverviewExtDevicesCount() const;
    QString OverviewExtDevicesValue(int ARow, const QString& AField) const;
    // "DSOverviewReport": "ModuleName", "SerialNumber", "CertificateNumber", "CalibrationDate",
    // "CalibrationStatus"; the font red for a status other than "PASS".
    int OverviewReportCount() const;
    QString OverviewReportValue(int ARow, const QString& AField) const;
    TCertificateRowColors OverviewReportColors(int ARow) const;

private:
    const TDeviceReport& FDeviceReport;
    const TOverviewReport& FOverviewReport;
};

// The widths of a group's value columns: each as wide as its caption and its widest value
// (ATextWidth measures a text in template units), the room left in AAvailableWidth shared
// equally; one width per column caption (more than ten may come back: only ten print).
std::vector<double> CalculateCertificateColumnWidths(const TTestGroup& AGroup, double AAvailableWidth,
                                                     const std::function<double(const QString&)>& ATextWidth);
// The same from the value texts of the group's rows as CertificateColumnTexts gives them.
std::vector<double> CalculateCertificateColumnWidths(const TTestGroup& AGroup, const std::vector<QStringList>& ATexts,
                                                     double AAvailableWidth,
                                                     const std::function<double(const QString&)>& ATextWidth);
// The value texts of every row of AGroup in its order, one for each column caption.
std::vector<QStringList> CertificateColumnTexts(const TTestGroup& AGroup);

class THeaderSection;

// The certificate file of AHeader under AReportFolder, the rule of TReportGenerator2::BuildReportFileName.
QString BuildCertificateFileName(const THeaderSection& AHeader, const QString& AReportFolder, const QString& AExtension);

// The certificate generator. Create, set the device report's XMLFileName (and SignatureFileName)
// and LogoFileName, call one job, read PDFFileName or ExcelFileName. The template is read at the
// first prepare from CertificateTemplateFileName.
class TReportGenerator2 {
public:
    TReportGenerator2();
    ~TReportGenerator2();
    TReportGenerator2(const TReportGenerator2&) = delete;
    TReportGenerator2& operator=(const TReportGenerator2&) = delete;

    TDeviceReport& DeviceReport() { return *FDeviceReport; }
    TOverviewReport& OverviewReport() { return *FOverviewReport; }
    const QString& PDFFileName() const { return FPDFFileName; }
    void SetPDFFileName(const QString& AValue) { FPDFFileName = AValue; }
    const QString& ExcelFileName() const { return FExcelFileName; }
    const QString& LogoFileName() const { return FLogoFileName; }
    void SetLogoFileName(const QString& AValue) { FLogoFileName = AValue; }

    // CreateDeviceReportPDF (a new document) and ExportPDF.
    void CreateAndExportPDF(const QString& AReportFolder);
    // Prepares the device page of DeviceReport's result file. With AClearLastReport the target
    // name is computed into PDFFileName (an existing file is deleted) and a new document starts;
    // without, the page is appended to the pages prepared before.
    void CreateDeviceReportPDF(const QString& AReportFolder, bool AClearLastReport);
    // The device page of DeviceReport as it stands (read already), with the logo, the variables and
    // the signature; deletes an existing file PDFFileName; a new document with AClearLastReport.
    void PrepareDevicePage(bool AClearLastReport);
    // PDFFileName := AFileName (an existing file is deleted); prepares the overview first page of
    // OverviewReport as a new document.
    void CreateFirstPageOverviewPDF(const QString& AFileName);
    // Writes the prepared pages to PDFFileName, creating its folder.
    void ExportPDF();
    // Reads the result file and writes its Excel certificate under AReportFolder.
    void CreateExcel(const QString& AReportFolder);

    // Every "/", "\", ":", "*", "?", double quote, "<", ">" and "|" becomes "_".
    static QString ConvertUnsafeFileNameCharacters(const QString& AFileName);
    // AReportFolder / serial folder / certificate number [+ "_fail"] + "." + AExtension. The serial
    // folder is the customer serial of the first non-empty system, motherboard or device serial;
    // folder and certificate number are sanitised, and one that is "." or ".." raises
    // core::Exception, so that no name leaves the report folder.
    QString BuildReportFileName(const QString& AReportFolder, const QString& AExtension) const;

    // "<templates folder>/Reports/Certificate.json".
    static QString CertificateTemplateFileName();
    // The engine, with the template loaded (for checks of what was prepared).
    platform::report::TReport& Report();

private:
    void LoadTemplate();
    void PrepareOverviewReportPage();
    void ShowReportPage(bool ADevicePage);
    void UpdateChannelNameBand();
    void LayoutGroupColumns();

    std::unique_ptr<TDeviceReport> FDeviceReport;
    std::unique_ptr<TOverviewReport> FOverviewReport;
    TCertificateDataSets FDataSets;
    std::unique_ptr<platform::report::TReport> FReport;
    std::vector<platform::report::TMemoView*> FTestDataMemos;
    // The widths of the texts measured for the column layout, in the data font.
    std::unique_ptr<QFont> FTextWidthFont;
    QHash<QString, double> FTextWidths;
    // The value texts of the group the column layout was made for, as its rows print them: each
    // value is formatted once for both.
    const TTestGroup* FColumnTextsGroup = nullptr;
    std::vector<QStringList> FColumnTexts;
    platform::report::TUserDataSet* FDSHeader = nullptr;
    platform::report::TUserDataSet* FDSExtDevices = nullptr;
    platform::report::TUserDataSet* FDSTestGroup = nullptr;
    platform::report::TUserDataSet* FDSChannels = nullptr;
    platform::report::TUserDataSet* FDSTestData = nullptr;
    platform::report::TUserDataSet* FDSOverviewReport = nullptr;
    platform::report::TUserDataSet* FDSOverviewReportHeader = nullptr;
    platform::report::TUserDataSet* FDSOverviewReportExcDevices = nullptr;
    QString FPDFFileName;
    QString FExcelFileName;
    QString FLogoFileName;
};

} // namespace velmora::reports
