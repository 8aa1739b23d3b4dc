// The upload request: wire texts, the unique id (SHA-512 through OpenSSL) and the copy of a
// result file's header.
#include "erp/ERPCalibrationReportUploadRequest.h"

#include "core/runtime/FormatSettingsUnit.h"
#include "erp/ERPCalibrationReportDataReader.h"

#include <QRandomGenerator>
#include <QUuid>

#include <openssl/evp.h>

#include <array>

namespace velmora::erp {
namespace {

// Collects the data of one report upload, converts its enumerations to and from text and gives
// each request a unique id. Values arrive through the chained setters or, for the part found in a
// result XML, through LoadXmlData, which runs a data reader and passes its fields to those same
// setters. Undefined is the resting state of each enumeration: parsing unknown text returns it
// quietly, whereas asking for its wire text throws. Clear resets all of this but leaves the unique
// id, which changes only through RegenerateUniqueId.
constexpr std::array<const char*, 5> ERPUploadFoundLeftTexts = {nullptr, "", "As-found", "As-left", "Found-left"};

} // namespace

// Making the id can throw when the digest fails, so construction can throw too.
TERPCalibrationReportUploadRequest::TERPCalibrationReportUploadRequest()
{
    Clear();
    RegenerateUniqueId();
}

// FUniqueId is left out on purpose of the reset: a request that is cleared or loaded again keeps
// its identity. A new field needs a line here, or its value would survive into the next report.
void TERPCalibrationReportUploadRequest::Clear()
{
    FFileNameXml.clear();
    FFileNamePdf.clear();
    FSerialNumber.clear();
    FCertificateNumber.clear();
    FCalibrationDate = 0;
    FReportType = ecrtUndefined;
    FReportResult = ecrrUndefined;
    FFoundLeftStatus = ecrfUndefined;
    FPerformedByAccount.clear();
    FUploadedByAccount.clear();
    FNotes.clear();
    FId.clear();
    FIdType = eitUndefined;
    FCollectionName.clear();
}

// Name is pasted into both the method and the field, so With##Name needs a field F##Name, and Type
// must match the parameter declared in the class. Returning *this is what lets the calls be
// chained.
#define VELMORA_ERP_UPLOAD_SETTER(Name, Type)                                                          \
    TERPCalibrationReportUploadRequest& TERPCalibrationReportUploadRequest::With##Name(Type AValue) \
    {                                                                                                \
        F##Name = AValue;                                                                            \
        return *this;                                                                                \
    }
VELMORA_ERP_UPLOAD_SETTER(FileNameXml, const QString&)
VELMORA_ERP_UPLOAD_SETTER(FileNamePdf, const QString&)
VELMORA_ERP_UPLOAD_SETTER(SerialNumber, const QString&)
VELMORA_ERP_UPLOAD_SETTER(CertificateNumber, const QString&)
VELMORA_ERP_UPLOAD_SETTER(CalibrationDate, core::TDateTime)
VELMORA_ERP_UPLOAD_SETTER(ReportType, TERPCalibrationReportType)
VELMORA_ERP_UPLOAD_SETTER(ReportResult, TERPCalibrationReportResult)
VELMORA_ERP_UPLOAD_SETTER(FoundLeftStatus, TERPCalibrationReportFoundLeftStatus)
VELMORA_ERP_UPLOAD_SETTER(PerformedByAccount, const QString&)
VELMORA_ERP_UPLOAD_SETTER(UploadedByAccount, const QString&)
VELMORA_ERP_UPLOAD_SETTER(Notes, const QString&)
VELMORA_ERP_UPLOAD_SETTER(Id, const QString&)
VELMORA_ERP_UPLOAD_SETTER(IdType, TERPIdType)
VELMORA_ERP_UPLOAD_SETTER(CollectionName, const QString&)
#undef VELMORA_ERP_UPLOAD_SETTER

QString TERPCalibrationReportUploadRequest::GetReportType(TERPCalibrationReportType AType)
{
    switch (AType) {
    case ecrtAdjustment: return QStringLiteral("Adjustment");
    // The wire text of a plain calibration is "Report", unlike the "Check" that result files use
    // for it, so the two vocabularies must not be mixed.
    case ecrtCalibration: return QStringLiteral("Report");
    case ecrtISO17025Calibration: return QStringLiteral("ISO17025");
    // A request can reach this after a successful load, because the reader accepts a header whose
    // procedure type it does not know and reports ecrtUndefined.
    default: throw EERPUploadRequestError(QStringLiteral("Undefined report type."));
    }
}

QString TERPCalibrationReportUploadRequest::GetReportResult(TERPCalibrationReportResult AResult)
{
    switch (AResult) {
    case ecrrPass: return QStringLiteral("Pass");
    case ecrrFail: return QStringLiteral("Fail");
    default: throw EERPUploadRequestError(QStringLiteral("Undefined report result."));
    }
}

QString TERPCalibrationReportUploadRequest::GetFoundLeftStatus(TERPCalibrationReportFoundLeftStatus AStatus)
{
    // The value is the index into the table. The undefined entry is a null pointer and is stopped
    // here, as is a number cast from beyond the last entry. ecrfNone passes and gives an empty
    // text, so an empty result is a valid status.
    if (AStatus == ecrfUndefined || AStatus >= ERPUploadFoundLeftTexts.size())
        throw EERPUploadRequestError(QStringLiteral("Undefined found-left status."));
    return QString::fromLatin1(ERPUploadFoundLeftTexts[AStatus]);
}

QString TERPCalibrationReportUploadRequest::GetIdType(TERPIdType AIdType)
{
    switch (AIdType) {
    case eitSerials: return QStringLiteral("serials");
    case eitIsoCalibrations: return QStringLiteral("iso_calibrations");
    default: throw EERPUploadRequestError(QStringLiteral("Undefined Id type."));
    }
}

QString TERPCalibrationReportUploadRequest::GetCalibrationDate(core::TDateTime ADate)
{
    // Zero stands for no date, the same limit HasCalibrationDate uses.
    if (ADate <= 0)
        return QString();
    return core::DateTimeToStr(ADate, core::DMYFormatSettings());
}

TERPCalibrationReportResult TERPCalibrationReportUploadRequest::GetReportResult(const QString& AText)
{
    if (AText.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0)
        return ecrrPass;
    if (AText.compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0)
        return ecrrFail;
    return ecrrUndefined;
}

TERPCalibrationReportFoundLeftStatus TERPCalibrationReportUploadRequest::GetFoundLeftStatus(const QString& AText)
{
    // Starts at 1 to step over the null entry. The position found is cast straight to the
    // enumeration, so the table and the enumeration must keep the same order: "as-left" matches
    // entry 3, which is ecrfAsLeft, and an empty text matches entry 1, ecrfNone.
    for (std::size_t status = ecrfNone; status < ERPUploadFoundLeftTexts.size(); ++status)
        if (AText.compare(QLatin1String(ERPUploadFoundLeftTexts[status]), Qt::CaseInsensitive) == 0)
            return static_cast<TERPCalibrationReportFoundLeftStatus>(status);
    return ecrfUndefined;
}

TERPIdType TERPCalibrationReportUploadRequest::GetIdType(const QString& AText)
{
    if (AText.compare(QLatin1String("serials"), Qt::CaseInsensitive) == 0)
        return eitSerials;
    if (AText.compare(QLatin1String("iso_calibrations"), Qt::CaseInsensitive) == 0)
        return eitIsoCalibrations;
    return eitUndefined;
}

QString TERPCalibrationReportUploadRequest::GenerateUniqueId()
{
    // The parts are 17 digits of local time, a number from 0 to 2147483646 and a GUID in braces,
    // joined by colons. The time alone would repeat for two requests made in the same millisecond;
    // the random parts keep them apart.
    const QString text = core::FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), core::Now()) + QLatin1Char(':') +
                         QString::number(QRandomGenerator::global()->bounded(2147483647)) + QLatin1Char(':') +
                         QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QByteArray utf8 = text.toUtf8();
    // The buffer has room for the largest digest OpenSSL produces; length then tells how much was
    // written. SHA-512 fills 64 bytes, which become 128 hex digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(utf8.constData(), static_cast<size_t>(utf8.size()), digest.data(), &length, EVP_sha512(),
                   nullptr) != 1)
        throw core::Exception(QStringLiteral("SHA-512 is not available"));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(length)).toHex());
}

void TERPCalibrationReportUploadRequest::RegenerateUniqueId() { FUniqueId = GenerateUniqueId(); }

bool TERPCalibrationReportUploadRequest::LoadXmlData(const QString& AXmlReportFileName)
{
    return LoadXmlData(AXmlReportFileName, *this);
}

bool TERPCalibrationReportUploadRequest::LoadXmlData(const QString& AXmlReportFileName,
                                                     TERPCalibrationReportUploadRequest& ARequest)
{
    // Runs before the file is tried, so a failed load leaves the request empty apart from its
    // unique id. Id, id type, collection, PDF name and uploading account set earlier are lost as
    // well; set them after this call. IsValid stays false until WithId has supplied an id.
    ARequest.Clear();
    TERPCalibrationReportDataReader reader;
    const bool loaded = reader.Load(AXmlReportFileName);
    if (loaded) {
        // Only these fields travel on. The reader's system serial number, module name, environment
        // values, confidence level, people's names and location have no counterpart in the request
        // and end with the local reader.
        ARequest.WithFileNameXml(AXmlReportFileName)
            .WithSerialNumber(reader.SerialNumber())
            .WithCertificateNumber(reader.CertificateNumber())
            .WithCalibrationDate(reader.CalibrationDate())
            .WithReportType(reader.ReportType())
            .WithReportResult(reader.ReportResult())
            .WithFoundLeftStatus(reader.FoundLeftStatus())
            .WithPerformedByAccount(reader.PerformedByAccount())
            .WithNotes(reader.Notes());
    }
    return loaded;
}

} // namespace velmora::erp
