// One ISO calibration task of the ERP: its document number, status, calibration type, the order's
// partner and end customer, and the names of the media files attached. Used by one thread at a time.
#pragma once

#include "erp/ERPRequest.h"

#include <QStringList>

namespace velmora::erp {

class TERPIsoCalibrations : public TERPJsonRequestObject {
public:
    TERPIsoCalibrations();
    void Clear() override;
    // Reads the fields and appends the "file_name" of every "media" element to MediaFiles (the
    // list is not emptied first); answers IsValid.
    bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue) override;

    // Id and document number both set.
    bool IsValid() const { return !FId.isEmpty() && !FDocumentNumber.isEmpty(); }
    // The status id is a decimal integer other than 6 and 9.
    bool IsOpen() const;
    // The calibration type id is 1 (ISO 17025) or 4 (factory calibration).
    bool IsISO17025Calibration() const;
    bool IsFactoryCalibration() const;
    // The document number without its first four characters.
    QString IsoCalibrationsId() const;

    const QString& Id() const { return FId; }
    const QString& SerialId() const { return FSerialId; }
    const QString& DocumentNumber() const { return FDocumentNumber; }
    const QString& HandlingCountry() const { return FHandlingCountry; }
    const QString& StatusId() const { return FStatusId; }
    const QString& StatusName() const { return FStatusName; }
    const QString& CalibrationTypeId() const { return FCalibrationTypeId; }
    const QString& CalibrationTypeName() const { return FCalibrationTypeName; }
    const QString& PartnerId() const { return FPartnerId; }
    const QString& EndCustomerId() const { return FEndCustomerId; }
    const QStringList& MediaFiles() const { return FMediaFiles; }

    TERPIsoCalibrations& WithId(const QString& AId);
    TERPIsoCalibrations& WithSerialId(const QString& ASerialId);
    TERPIsoCalibrations& WithDocumentNumber(const QString& ADocumentNumber);
    TERPIsoCalibrations& WithHandlingCountry(const QString& AHandlingCountry);
    TERPIsoCalibrations& WithStatusId(const QString& AStatusId);
    TERPIsoCalibrations& WithStatusName(const QString& AStatusName);
    TERPIsoCalibrations& WithCalibrationTypeId(const QString& ACalibrationTypeId);
    TERPIsoCalibrations& WithCalibrationTypeName(const QString& ACalibrationTypeName);
    TERPIsoCalibrations& WithPartnerId(const QString& APartnerId);
    TERPIsoCalibrations& WithEndCustomerId(const QString& AEndCustomerId);
    TERPIsoCalibrations& WithMediaFile(const QString& AMediaFile);

private:
    QString FId;
    QString FSerialId;
    QString FDocumentNumber;
    QString FHandlingCountry;
    QString FStatusId;
    QString FStatusName;
    QString FCalibrationTypeId;
    QString FCalibrationTypeName;
    QString FPartnerId;
    QString FEndCustomerId;
    QStringList FMediaFiles;
};

} // namespace velmora::erp
