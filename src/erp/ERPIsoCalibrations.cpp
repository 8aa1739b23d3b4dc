// Reading and clearing ISO calibration tasks.
#include "erp/ERPIsoCalibrations.h"

namespace velmora::erp {
namespace {

// The text as a decimal integer: digits with an optional sign, nothing else.
bool ERPIsoCalibrationsInteger(const QString& AText, int& AValue)
{
    // QString::toInt ignores white space around the number, so the comparison with the trimmed
    // text is what turns " 6" away. Empty text fails the conversion itself. On failure AValue
    // keeps what the caller put there.
    bool ok = false;
    const int value = AText.toInt(&ok, 10);
    if (!ok || AText.trimmed() != AText)
        return false;
    AValue = value;
    return true;
}

} // namespace

// The qualified name states which Clear runs: during construction a call cannot reach an override
// in a derived class.
TERPIsoCalibrations::TERPIsoCalibrations() { TERPIsoCalibrations::Clear(); }

void TERPIsoCalibrations::Clear()
{
    FId.clear();
    FSerialId.clear();
    FDocumentNumber.clear();
    FHandlingCountry.clear();
    FStatusId.clear();
    FStatusName.clear();
    FCalibrationTypeId.clear();
    FCalibrationTypeName.clear();
    FPartnerId.clear();
    FEndCustomerId.clear();
    FMediaFiles.clear();
    // The base part is reset by its qualified name; a plain Clear() here would call this method
    // again without end.
    TERPJsonRequestObject::Clear();
}

// The fields are read only when CanReadFields agrees, but the result is IsValid() either way, so a
// caller has to look at it before using the fields.
bool TERPIsoCalibrations::FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    TERPJsonRequestObject::FromRequest(ARequest, AValue);
    if (CanReadFields(ARequest, AValue)) {
        const TJsonParser& json = ARequest->Json();
        const QString none;
        const QString order = QStringLiteral("order");
        const QString item = QStringLiteral("order_sale_item");
        FId = json.Get(AValue, QStringLiteral("id"), none);
        FSerialId = json.Get(AValue, QStringLiteral("serial_id"), none);
        FDocumentNumber = json.Get(AValue, QStringLiteral("document_number"), none);
        FHandlingCountry = json.Get(AValue, QStringLiteral("handling_country_id"), none);
        // A list of keys is a path into nested objects: here "status", then "status_id" within it.
        FStatusId = json.Get(AValue, {QStringLiteral("status"), QStringLiteral("status_id")}, none);
        FStatusName = json.Get(AValue, {QStringLiteral("status"), QStringLiteral("status_slug")}, none);
        FCalibrationTypeId = json.Get(AValue, {QStringLiteral("calibration_type"), QStringLiteral("id")}, none);
        FCalibrationTypeName = json.Get(AValue, {QStringLiteral("calibration_type"), QStringLiteral("name")}, none);
        FPartnerId = json.Get(AValue, {item, order, QStringLiteral("partner_id")}, none);
        FEndCustomerId = json.Get(AValue, {item, order, QStringLiteral("end_customer_id")}, none);
        const QString media = QStringLiteral("media");
        const int count = json.GetArrayCount(AValue, media);
        // The index goes into the path as text, so a count of 2 reads media/0/file_name and
        // media/1/file_name. Each pass appends, so names already in the list stay in front.
        for (int index = 0; index < count; ++index)
            FMediaFiles.append(json.Get(AValue, {media, QString::number(index), QStringLiteral("file_name")}, none));
    }
    return IsValid();
}

// Works from the status id alone, not the status name. "5" is open, "6" and "9" are not, and an id
// that is empty or no plain integer counts as not open.
bool TERPIsoCalibrations::IsOpen() const
{
    int status = 0;
    return ERPIsoCalibrationsInteger(FStatusId, status) && status != 6 && status != 9;
}

// The id is compared as a number, so "1" and "01" both match, while an empty id matches neither
// this test nor the factory one.
bool TERPIsoCalibrations::IsISO17025Calibration() const
{
    int type = 0;
    return ERPIsoCalibrationsInteger(FCalibrationTypeId, type) && type == 1;
}

bool TERPIsoCalibrations::IsFactoryCalibration() const
{
    int type = 0;
    return ERPIsoCalibrationsInteger(FCalibrationTypeId, type) && type == 4;
}

// Drops the first four characters without checking what they are: "ABCD123" gives "123", and a
// number of four characters or fewer gives an empty text.
QString TERPIsoCalibrations::IsoCalibrationsId() const { return FDocumentNumber.size() < 5 ? QString() : FDocumentNumber.mid(4); }

// Returns the object itself so that calls can be chained; the text is stored unchecked.
TERPIsoCalibrations& TERPIsoCalibrations::WithId(const QString& AId)
{
    FId = AId;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithSerialId(const QString& ASerialId)
{
    FSerialId = ASerialId;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithDocumentNumber(const QString& ADocumentNumber)
{
    FDocumentNumber = ADocumentNumber;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithHandlingCountry(const QString& AHandlingCountry)
{
    FHandlingCountry = AHandlingCountry;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithStatusId(const QString& AStatusId)
{
    FStatusId = AStatusId;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithStatusName(const QString& AStatusName)
{
    FStatusName = AStatusName;
    return *this;
}

// Sets the id only; the type's name keeps its value until it is set separately.
TERPIsoCalibrations& TERPIsoCalibrations::WithCalibrationTypeId(const QString& ACalibrationTypeId)
{
    FCalibrationTypeId = ACalibrationTypeId;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithCalibrationTypeName(const QString& ACalibrationTypeName)
{
    FCalibrationTypeName = ACalibrationTypeName;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithPartnerId(const QString& APartnerId)
{
    FPartnerId = APartnerId;
    return *this;
}

TERPIsoCalibrations& TERPIsoCalibrations::WithEndCustomerId(const QString& AEndCustomerId)
{
    FEndCustomerId = AEndCustomerId;
    return *this;
}

// Adds to the list where the other setters replace, so two calls keep both names.
TERPIsoCalibrations& TERPIsoCalibrations::WithMediaFile(const QString& AMediaFile)
{
    FMediaFiles.append(AMediaFile);
    return *this;
}

} // namespace velmora::erp
