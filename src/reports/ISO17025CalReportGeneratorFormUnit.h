// The ISO 17025 calibration certificate: one PDF of a first page (certificate header), a second
// page (calibration description, instruments) and one device page set per result file, laid out
// by the ISO 17025 template through the band-report engine. The generator feeds the template's
// datasets from one TISO17025Report, reloaded for every file added, and adjusts sizes, visibility
// and colours while the pages print. One generator per certificate, on one thread, which needs a
// QGuiApplication.
#pragma once

#include "reports/ISO17025ReportDataUnit.h"

#include <QFont>
#include <QString>

#include <memory>

namespace velmora::platform::report {
class TReport;
class TReportObject;
class TUserDataSet;
} // namespace velmora::platform::report

namespace velmora::reports {

class TISO17025CalReportGenerator {
public:
    // Loads the template (ISO17025Certificate.json of the templates folder when ATemplateFileName
    // is empty); a template that cannot be read raises platform::report::EReportError.
    explicit TISO17025CalReportGenerator(const QString& ATemplateFileName = QString());
    ~TISO17025CalReportGenerator();
    TISO17025CalReportGenerator(const TISO17025CalReportGenerator&) = delete;
    TISO17025CalReportGenerator& operator=(const TISO17025CalReportGenerator&) = delete;

    static QString DefaultTemplateFileName();

    // Adds the pages of one result file: with AClearLastReport a new document (first and second
    // page included) whose PDF name is fixed here, otherwise a device page set after the pages
    // before. A file that is not a result file of version 1.0 adds nothing: the answer is false
    // (the report data logged why) and the document stays as it was. Reading and engine errors
    // raise.
    bool AddDeviceReportToPDF(const QString& AReportFolder, const QString& AXMLFilename, bool AClearLastReport);
    bool AddFirstPageModularDeviceToPDF(const QString& AReportFolder, const QString& AXMLFilename);
    // Writes every prepared page to PDFFileName, making its folder first.
    void ExportPDF();

    // <folder>/<serial folder>/<certificate number>[_fail].<extension> of the report read last;
    // the serial and certificate numbers become safe names first.
    QString BuildReportFileName(const QString& AFolder, const QString& AExtension) const;
    // Lines AText takes in AWidth template units with the generator's font: one per CR LF part,
    // and for a part wider than 0.99 of the width its width over the width, rounded half to even,
    // more.
    int EstimateLineCount(const QString& AText, double AWidth) const;

    TISO17025Report& Report() { return *FReport; }
    platform::report::TReport& Engine() { return *FEngine; }
    const QString& LogoFileName() const { return FLogoFileName; }
    void SetLogoFileName(const QString& AValue) { FLogoFileName = AValue; }
    const QString& PDFFileName() const { return FPDFFileName; }

private:
    void WireDataSets();
    void PrepareReportData();
    void ShowReportPages();
    void SetReportVariables();
    void LoadPicture(const QString& APictureName, const QString& AFileName);
    void BeforePrintObject(platform::report::TReportObject& AObject);
    void LayoutHeaderRow(platform::report::TReportObject& ABand, const QString& AValue);
    void LayoutMeasurementDescription(platform::report::TReportObject& ABand);
    void LayoutCalibrationDescription(platform::report::TReportObject& ABand);
    void UpdateChannelNameBand();
    void LayoutGroupColumns();
    void SetDataRowColors(int ARow);
    TGroupChannelConnection* GetCurrentConnection() const;
    TChannelSection* GetCurrentChannelSection() const;
    TTestGroup* GetCurrentTestGroup() const;

    std::unique_ptr<platform::report::TReport> FEngine;
    std::unique_ptr<TISO17025Report> FReport;
    platform::report::TUserDataSet* FDSHeaderData = nullptr;
    platform::report::TUserDataSet* FDSModularDeviceHeaderData = nullptr;
    platform::report::TUserDataSet* FDSParameters = nullptr;
    platform::report::TUserDataSet* FDSExtDevices = nullptr;
    platform::report::TUserDataSet* FDSTestGroup = nullptr;
    platform::report::TUserDataSet* FDSChannels = nullptr;
    platform::report::TUserDataSet* FDSTestData = nullptr;
    bool FShouldReorderConstrols = true;
    QString FLogoFileName;
    QString FPDFFileName;
    bool FIsFirstPage = false;
    QFont FCanvasFont; // every text measurement of the layout steps
};

} // namespace velmora::reports
