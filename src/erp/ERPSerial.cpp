// Reading and clearing the serial records.
#include "erp/ERPSerial.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::erp {

// Fills serial and bill-of-material records from one JSON object of an answer and tracks which
// parts of a serial were edited afterwards. A read lets the base class take the object's JSON text
// first, copies the fields when CanReadFields agrees, and answers whether the record holds an id.
// The With setters return the record itself for chaining; those for the parent id and the data
// values also raise a change flag, which the next completed read lowers. The constructors call
// Clear by its qualified name, because virtual dispatch does not reach a further derived class
// during construction.
TERPSerial::TERPSerial() { TERPSerial::Clear(); }

void TERPSerial::Clear()
{
    FId.clear();
    FParentId.clear();
    FShortName.clear();
    FSerialNumber.clear();
    FSerialNumberAlias.clear();
    FIsInWarranty = false;
    FCalibrationTrayPreparedByUser.clear();
    // Zero means no date is held; it stays zero after a read whose date is missing or does not
    // parse.
    FDateLastCalibration = 0;
    FDataJson.clear();
    FDataInfo.clear();
    FDataDeviceId.clear();
    FDataHWVersion.clear();
    FDataFWVersion.clear();
    FDataModuleName.clear();
    FDataPositionIndex.clear();
    FDataCalibrationDate.clear();
    FDataChanged = false;
    FParentIdChanged = false;
    TERPJsonRequestObject::Clear();
}

// When CanReadFields refuses, this function leaves the fields and both flags as they were, so the
// answer then reflects the id already held. Call Clear first when old values must not survive.
bool TERPSerial::FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    TERPJsonRequestObject::FromRequest(ARequest, AValue);
    if (CanReadFields(ARequest, AValue)) {
        const TJsonParser& json = ARequest->Json();
        const QString none;
        FId = json.Get(AValue, QStringLiteral("id"), none);
        FParentId = json.Get(AValue, QStringLiteral("parent_id"), none);
        // The list is a path through nested objects: {"product":{"short_name":"X"}} gives "X".
        FShortName = json.Get(AValue, {QStringLiteral("product"), QStringLiteral("short_name")}, none);
        FSerialNumber = json.Get(AValue, QStringLiteral("serial_number"), none);
        FSerialNumberAlias = json.Get(AValue, QStringLiteral("serial_number_alias"), none);
        // Compared as text, so only the exact lowercase "true" counts; a missing value (empty) and
        // JSON null ("null") both give false.
        FIsInWarranty = json.Get(AValue, QStringLiteral("is_in_warranty"), none) == QLatin1String("true");
        FCalibrationTrayPreparedByUser = json.Get(AValue, QStringLiteral("calibration_tray_prepared_by_user"), none);
        // Only a date that parses replaces the one held.
        TERPConsts::TryParseDateTime(json.Get(AValue, QStringLiteral("date_last_calibration"), none),
                                     FDateLastCalibration);
        // Kept as one compact text besides the single fields below. A "data" that is missing, null
        // or an array gives an empty text.
        const QJsonValue data = json.GetValue(AValue, {QStringLiteral("data")});
        FDataJson = data.isObject()
                        ? QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact))
                        : QString();
        const QString dataKey = QStringLiteral("data");
        FDataInfo = json.Get(AValue, {dataKey, QStringLiteral("info")}, none);
        FDataDeviceId = json.Get(AValue, {dataKey, QStringLiteral("device_id")}, none);
        FDataHWVersion = json.Get(AValue, {dataKey, QStringLiteral("hw_version")}, none);
        FDataFWVersion = json.Get(AValue, {dataKey, QStringLiteral("fw_version")}, none);
        FDataModuleName = json.Get(AValue, {dataKey, QStringLiteral("modul_name")}, none);
        FDataPositionIndex = json.Get(AValue, {dataKey, QStringLiteral("position_index")}, none);
        FDataCalibrationDate = json.Get(AValue, {dataKey, QStringLiteral("calibration_date")}, none);
        // A record just read has nothing to send.
        FDataChanged = false;
        FParentIdChanged = false;
    }
    return IsValid();
}

TERPSerial& TERPSerial::WithId(const QString& AId)
{
    FId = AId;
    return *this;
}

// Raises the flag without comparing, so setting the same parent again also counts as a change.
TERPSerial& TERPSerial::WithParentId(const QString& AParentId)
{
    FParentId = AParentId;
    FParentIdChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithShortName(const QString& AShortName)
{
    FShortName = AShortName;
    return *this;
}

TERPSerial& TERPSerial::WithSerialNumber(const QString& ASerialNumber)
{
    FSerialNumber = ASerialNumber;
    return *this;
}

TERPSerial& TERPSerial::WithSerialNumberAlias(const QString& ASerialNumberAlias)
{
    FSerialNumberAlias = ASerialNumberAlias;
    return *this;
}

TERPSerial& TERPSerial::WithIsInWarranty(bool AIsInWarranty)
{
    FIsInWarranty = AIsInWarranty;
    return *this;
}

TERPSerial& TERPSerial::WithCalibrationTrayPreparedByUser(const QString& AUser)
{
    FCalibrationTrayPreparedByUser = AUser;
    return *this;
}

TERPSerial& TERPSerial::WithDateLastCalibration(core::TDateTime ADate)
{
    FDateLastCalibration = ADate;
    return *this;
}

// Replaces only the whole text; the single data fields are not parsed from it, and their setters
// do not rewrite it.
TERPSerial& TERPSerial::WithDataJson(const QString& ADataJson)
{
    FDataJson = ADataJson;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataInfo(const QString& AInfo)
{
    FDataInfo = AInfo;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataDeviceId(const QString& ADeviceId)
{
    FDataDeviceId = ADeviceId;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataHWVersion(const QString& AHWVersion)
{
    FDataHWVersion = AHWVersion;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataFWVersion(const QString& AFWVersion)
{
    FDataFWVersion = AFWVersion;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataModuleName(const QString& AModuleName)
{
    FDataModuleName = AModuleName;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataPositionIndex(const QString& APositionIndex)
{
    FDataPositionIndex = APositionIndex;
    FDataChanged = true;
    return *this;
}

TERPSerial& TERPSerial::WithDataCalibrationDate(const QString& ACalibrationDate)
{
    FDataCalibrationDate = ACalibrationDate;
    FDataChanged = true;
    return *this;
}

// Overrides the flag, so its place in a chain matters: WithParentId followed by
// WithParentIdChanged(false) leaves no change marked, the reverse order leaves one.
TERPSerial& TERPSerial::WithParentIdChanged(bool AChanged)
{
    FParentIdChanged = AChanged;
    return *this;
}

TERPSerial& TERPSerial::WithDataChanged(bool AChanged)
{
    FDataChanged = AChanged;
    return *this;
}

TTERPSerialList::TTERPSerialList() { TTERPSerialList::Clear(); }

// Destroys the serials the list owns, so pointers and references to them taken through List end
// here.
void TTERPSerialList::Clear()
{
    FList.clear();
    TERPRequestObject::Clear();
}

TERPSerialBom::TERPSerialBom() { TERPSerialBom::Clear(); }

void TERPSerialBom::Clear()
{
    FId.clear();
    TERPJsonRequestObject::Clear();
}

// Only the id becomes a field of its own. As with a serial, a refused read keeps the id held
// before, and an empty id makes the entry invalid.
bool TERPSerialBom::FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    TERPJsonRequestObject::FromRequest(ARequest, AValue);
    if (CanReadFields(ARequest, AValue))
        FId = ARequest->Json().Get(AValue, QStringLiteral("id"), QString());
    return IsValid();
}

TERPSerialBom& TERPSerialBom::WithId(const QString& AId)
{
    FId = AId;
    return *this;
}

} // namespace velmora::erp
