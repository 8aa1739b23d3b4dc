// What a calibration report upload carries to the ERP: the result XML and certificate PDF, the
// record they are attached to (id, model, media collection) and the small description sent with
// each file (report kind, result, certificate number, found-left status), plus a unique id made
// at creation. The wire texts of the enumerations live here. Used by one thread at a time.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include <QString>

#include <cstdint>

namespace velmora::erp {

enum TERPCalibrationReportType : std::uint8_t {
    ecrtUndefined,
    ecrtAdjustment,
    ecrtCalibration,
    ecrtISO17025Calibration
};
enum TERPCalibrationReportResult : std::uint8_t { ecrrUndefined, ecrrPass, ecrrFail };
enum TERPCalibrationReportFoundLeftStatus : std::uint8_t { ecrfUndefined, ecrfNone, ecrfAsFound, ecrfAsLeft, ecrfFoundLeft };
enum TERPIdType : std::uint8_t { eitUndefined, eitSerials, eitIsoCalibrations };

// An undefined value where the upload needs its wire text ("Undefined report type." and the like).
class EERPUploadRequestError : public core::Exception {
public:
    using core::Exception::Exception;
};

class TERPCalibrationReportUploadRequest {
public:
    // Cleared, with a new unique id.
    TERPCalibrationReportUploadRequest();

    // Empties every field but the unique id.
    void Clear();

    TERPCalibrationReportUploadRequest& WithFileNameXml(const QString& AFileName);
    TERPCalibrationReportUploadRequest& WithFileNamePdf(const QString& AFileName);
    TERPCalibrationReportUploadRequest& WithSerialNumber(const QString& ASerialNumber);
    TERPCalibrationReportUploadRequest& WithCertificateNumber(const QString& ACertificateNumber);
    TERPCalibrationReportUploadRequest& WithCalibrationDate(core::TDateTime ADate);
    TERPCalibrationReportUploadRequest& WithReportType(TERPCalibrationReportType AType);
    TERPCalibrationReportUploadRequest& WithReportResult(TERPCalibrationReportResult AResult);
    TERPCalibrationReportUploadRequest& WithFoundLeftStatus(TERPCalibrationReportFoundLeftStatus AStatus);
    TERPCalibrationReportUploadRequest& WithPerformedByAccount(const QString& AAccount);
    TERPCalibrationReportUploadRequest& WithUploadedByAccount(const QString& AAccount);
    TERPCalibrationReportUploadRequest& WithNotes(const QString& ANotes);
    TERPCalibrationReportUploadRequest& WithId(const QString& AId);
    TERPCalibrationReportUploadRequest& WithIdType(TERPIdType AIdType);
    TERPCalibrationReportUploadRequest& WithCollectionName(const QString& ACollectionName);

    bool IsValid() const { return !FId.isEmpty(); }
    bool HasFileNameXml() const { return !FFileNameXml.isEmpty(); }
    bool HasFileNamePdf() const { return !FFileNamePdf.isEmpty(); }
    bool HasCertificateNumber() const { return !FCertificateNumber.isEmpty(); }
    bool HasPerformedByAccount() const { return !FPerformedByAccount.isEmpty(); }
    bool HasUploadedByAccount() const { return !FUploadedByAccount.isEmpty(); }
    bool HasNotes() const { return !FNotes.isEmpty(); }
    bool HasCalibrationDate() const { return FCalibrationDate > 0; }
    bool HasFoundLeftStatus() const { return FFoundLeftStatus != ecrfUndefined; }

    // Wire texts; the undefined values raise EERPUploadRequestError.
    static QString GetReportType(TERPCalibrationReportType AType);
    static QString GetReportResult(TERPCalibrationReportResult AResult);
    static QString GetFoundLeftStatus(TERPCalibrationReportFoundLeftStatus AStatus);
    static QString GetIdType(TERPIdType AIdType);
    // Empty for 0 and below; else "dd.mm.yyyy" and " hh:nn:ss" when the time of day is set (the
    // shared day.month.year settings: the texts of result files and reports, not the ERP's).
    static QString GetCalibrationDate(core::TDateTime ADate);
    // Texts to values, ignoring case; anything else gives the undefined value. The empty text is
    // the found-left status ecrfNone.
    static TERPCalibrationReportResult GetReportResult(const QString& AText);
    static TERPCalibrationReportFoundLeftStatus GetFoundLeftStatus(const QString& AText);
    static TERPIdType GetIdType(const QString& AText);

    QString GetCalibrationDate() const { return GetCalibrationDate(FCalibrationDate); }
    QString GetReportType() const { return GetReportType(FReportType); }
    QString GetReportResult() const { return GetReportResult(FReportResult); }
    QString GetFoundLeftStatus() const { return GetFoundLeftStatus(FFoundLeftStatus); }

    // SHA-512 (128 lower-case hex digits) of the local time to the millisecond, a random number
    // and a new GUID.
    static QString GenerateUniqueId();
    void RegenerateUniqueId();

    // Clears, reads the header of the result XML and copies what it gives (the file name, serial
    // and certificate numbers, date, kind, result, found-left status, performing account, notes);
    // the reader's result. Id, id type, collection, PDF and uploading account stay the caller's.
    bool LoadXmlData(const QString& AXmlReportFileName);
    static bool LoadXmlData(const QString& AXmlReportFileName, TERPCalibrationReportUploadRequest& ARequest);

    const QString& FileNameXml() const { return FFileNameXml; }
    const QString& FileNamePdf() const { return FFileNamePdf; }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& CertificateNumber() const { return FCertificateNumber; }
    core::TDateTime CalibrationDate() const { return FCalibrationDate; }
    TERPCalibrationReportType ReportType() const { return FReportType; }
    TERPCalibrationReportResult ReportResult() const { return FReportResult; }
    TERPCalibrationReportFoundLeftStatus FoundLeftStatus() const { return FFoundLeftStatus; }
    const QString& PerformedByAccount() const { return FPerformedByAccount; }
    const QString& UploadedByAccount() const { return FUploadedByAccount; }
    const QString& Notes() const { return FNotes; }
    const QString& Id() const { return FId; }
    TERPIdType IdType() const { return FIdType; }
    const QString& UniqueId() const { return FUniqueId; }
    const QString& CollectionName() const { return FCollectionName; }

private:
    QString FFileNameXml;
    QString FFileNamePdf;
    QString FSerialNumber;
    QString FCertificateNumber;
    core::TDateTime FCalibrationDate = 0;
    TERPCalibrationReportType FReportType = ecrtUndefined;
    TERPCalibrationReportResult FReportResult = ecrrUndefined;
    TERPCalibrationReportFoundLeftStatus FFoundLeftStatus = ecrfUndefined;
    QString FPerformedByAccount;
    QString FUploadedByAccount;
    QString FNotes;
    QString FId;
    TERPIdType FIdType = eitUndefined;
    QString FUniqueId;
    QString FCollectionName;
};

} // namespace velmora::erp
