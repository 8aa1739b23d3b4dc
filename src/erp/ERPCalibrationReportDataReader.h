// Reads the header of a module's result XML ("Velmora" document, version "1.0") for the report
// upload: serial numbers, certificate number, calibration time, report kind, result, found-left
// status, environment and the people involved. Used by one thread at a time.
#pragma once

#include "erp/ERPCalibrationReportUploadRequest.h"

namespace velmora::erp {

class TERPCalibrationReportDataReader {
public:
    TERPCalibrationReportDataReader() { Clear(); }

    void Clear();
    // True when the header was read; a file of another program or version, a file that does not
    // load or a "Time" that is no date give false. Loaded keeps the result.
    bool Load(const QString& AFileNameXml);

    const QString& FileNameXml() const { return FFileNameXml; }
    bool Loaded() const { return FLoaded; }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& SystemSerialNumber() const { return FSystemSerialNumber; }
    const QString& CertificateNumber() const { return FCertificateNumber; }
    core::TDateTime CalibrationDate() const { return FCalibrationDate; }
    const QString& ModuleName() const { return FModuleName; }
    TERPCalibrationReportType ReportType() const { return FReportType; }
    TERPCalibrationReportResult ReportResult() const { return FReportResult; }
    TERPCalibrationReportFoundLeftStatus FoundLeftStatus() const { return FFoundLeftStatus; }
    const QString& Temperature() const { return FTemperature; }
    const QString& Humidity() const { return FHumidity; }
    const QString& ConfidenceLevel() const { return FConfidenceLevel; }
    const QString& PerformedBy() const { return FPerformedBy; }
    const QString& PerformedByAccount() const { return FPerformedByAccount; }
    const QString& ApprovedBy() const { return FApprovedBy; }
    const QString& Notes() const { return FNotes; }
    const QString& Location() const { return FLocation; }

private:
    bool ReadHeader();

    QString FFileNameXml;
    bool FLoaded = false;
    QString FSerialNumber;
    QString FSystemSerialNumber;
    QString FCertificateNumber;
    core::TDateTime FCalibrationDate = 0;
    QString FModuleName;
    TERPCalibrationReportType FReportType = ecrtUndefined;
    TERPCalibrationReportResult FReportResult = ecrrUndefined;
    TERPCalibrationReportFoundLeftStatus FFoundLeftStatus = ecrfUndefined;
    QString FTemperature;
    QString FHumidity;
    QString FConfidenceLevel;
    QString FPerformedBy;
    QString FPerformedByAccount;
    QString FApprovedBy;
    QString FNotes;
    QString FLocation;
};

} // namespace velmora::erp
