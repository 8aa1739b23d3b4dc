// The serial records of the ERP: one serial (a device or module known by its serial number), a
// list of serials and a bill-of-material entry. Each reads its fields from one JSON object of an
// answer through its request's reader; texts keep what the reader gives (missing: empty, JSON
// null: "null"). Used by one thread at a time.
#pragma once

#include "erp/ERPRequest.h"

#include <memory>
#include <vector>

namespace velmora::erp {

class TERPSerial : public TERPJsonRequestObject {
public:
    TERPSerial();

    void Clear() override;
    // Reads the fields of AValue (when ARequest holds an answer) and clears both change flags;
    // answers IsValid.
    bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue) override;

    bool IsValid() const { return !FId.isEmpty(); }

    const QString& Id() const { return FId; }
    const QString& ParentId() const { return FParentId; }
    const QString& ShortName() const { return FShortName; }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& SerialNumberAlias() const { return FSerialNumberAlias; }
    bool IsInWarranty() const { return FIsInWarranty; }
    const QString& CalibrationTrayPreparedByUser() const { return FCalibrationTrayPreparedByUser; }
    core::TDateTime DateLastCalibration() const { return FDateLastCalibration; }
    const QString& DataJson() const { return FDataJson; }
    const QString& DataInfo() const { return FDataInfo; }
    const QString& DataDeviceId() const { return FDataDeviceId; }
    const QString& DataHWVersion() const { return FDataHWVersion; }
    const QString& DataFWVersion() const { return FDataFWVersion; }
    const QString& DataModuleName() const { return FDataModuleName; }
    const QString& DataPositionIndex() const { return FDataPositionIndex; }
    const QString& DataCalibrationDate() const { return FDataCalibrationDate; }
    bool DataChanged() const { return FDataChanged; }
    bool ParentIdChanged() const { return FParentIdChanged; }

    TERPSerial& WithId(const QString& AId);
    TERPSerial& WithParentId(const QString& AParentId); // also sets ParentIdChanged
    TERPSerial& WithShortName(const QString& AShortName);
    TERPSerial& WithSerialNumber(const QString& ASerialNumber);
    TERPSerial& WithSerialNumberAlias(const QString& ASerialNumberAlias);
    TERPSerial& WithIsInWarranty(bool AIsInWarranty);
    TERPSerial& WithCalibrationTrayPreparedByUser(const QString& AUser);
    TERPSerial& WithDateLastCalibration(core::TDateTime ADate);
    // The data setters also set DataChanged.
    TERPSerial& WithDataJson(const QString& ADataJson);
    TERPSerial& WithDataInfo(const QString& AInfo);
    TERPSerial& WithDataDeviceId(const QString& ADeviceId);
    TERPSerial& WithDataHWVersion(const QString& AHWVersion);
    TERPSerial& WithDataFWVersion(const QString& AFWVersion);
    TERPSerial& WithDataModuleName(const QString& AModuleName);
    TERPSerial& WithDataPositionIndex(const QString& APositionIndex);
    TERPSerial& WithDataCalibrationDate(const QString& ACalibrationDate);
    TERPSerial& WithParentIdChanged(bool AChanged);
    TERPSerial& WithDataChanged(bool AChanged);

private:
    QString FId;
    QString FParentId;
    QString FShortName;
    QString FSerialNumber;
    QString FSerialNumberAlias;
    bool FIsInWarranty = false;
    QString FCalibrationTrayPreparedByUser;
    core::TDateTime FDateLastCalibration = 0;
    QString FDataJson;
    QString FDataInfo;
    QString FDataDeviceId;
    QString FDataHWVersion;
    QString FDataFWVersion;
    QString FDataModuleName;
    QString FDataPositionIndex;
    QString FDataCalibrationDate;
    bool FDataChanged = false;
    bool FParentIdChanged = false;
};

// A list of serials, owning its members.
class TTERPSerialList : public TERPRequestObject {
public:
    TTERPSerialList();
    void Clear() override;

    std::vector<std::unique_ptr<TERPSerial>>& List() { return FList; }
    const std::vector<std::unique_ptr<TERPSerial>>& List() const { return FList; }

private:
    std::vector<std::unique_ptr<TERPSerial>> FList;
};

// A bill-of-material entry; the whole entry stays readable as Json.
class TERPSerialBom : public TERPJsonRequestObject {
public:
    TERPSerialBom();
    void Clear() override;
    bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue) override;

    bool IsValid() const { return !FId.isEmpty(); }
    const QString& Id() const { return FId; }
    TERPSerialBom& WithId(const QString& AId);

private:
    QString FId;
};

} // namespace velmora::erp
