// The in-memory model of a current clamp's TEDS: the clamp object owns its own TEDS image and reads
// and writes fields of the image's templates (the IEEE standard template 30 and the maker's
// amplifier (6) and sensor (7) templates). The adapter kind, a current transducer behind a
// KVI-NOLVO adapter, holds only the maker's adapter template (10) and never writes it back. A clamp
// never talks to a memory chip: ReadProps copies a channel TEDS read by the TEDS helper into the
// image, WriteProps copies the image into a channel TEDS that the caller then writes.
// Also the hardware version record, the per-channel clamp record and the program-wide dictionary
// of the clamp grid.
// Threads: a clamp object is used by one thread at a time; ClampDataByChannel by the user-interface
// thread (the grid) and the procedure thread while the grid waits for the run.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace velmora::teds {
class TTeds;
class TTedsHeader;
class TTemplate;
class TRecordEntry;
} // namespace velmora::teds

namespace velmora::families::adapters {

class TCurrentClampRecordList;

// A TEDS header's hardware version: model number, version letter, version number.
class THWVersionData {
public:
    std::int32_t ModelNumber() const { return FModelNumber; }
    void SetModelNumber(std::int32_t AValue) { FModelNumber = AValue; }
    char VersionLetter() const { return FVersionLetter; }
    void SetVersionLetter(char AValue) { FVersionLetter = AValue; }
    std::int32_t VersionNumber() const { return FVersionNumber; }
    void SetVersionNumber(std::int32_t AValue) { FVersionNumber = AValue; }

    // Model number, "-", letter, "-", version number ("150-E-1").
    QString FormatToString() const;

private:
    char FVersionLetter = 'A';
    std::int32_t FVersionNumber = 1;
    std::int32_t FModelNumber = 1;
};

class TCurrentClamp {
public:
    // The maker's IEEE manufacturer ID and the templates a clamp image uses.
    static constexpr std::int32_t KMakerID = 106;
    static constexpr std::int32_t KStandardTemplateID = 30;
    static constexpr std::int32_t KAmplifierTemplateID = 6;
    static constexpr std::int32_t KMakerSensorTemplateID = 7;
    static constexpr std::int32_t KAdapterTemplateID = 10;

    // The image with the clamp templates, header 1-A-1, calibration period 720 days, initials
    // "KV", no calibration date; the model name AName.
    explicit TCurrentClamp(const QString& AName);
    virtual ~TCurrentClamp();
    TCurrentClamp(const TCurrentClamp&) = delete;
    TCurrentClamp& operator=(const TCurrentClamp&) = delete;

    // Fills the list with one record per clamp model, in model-list order (emptied first).
    static void GetCurrentClampList(TCurrentClampRecordList* AList);
    // The clamp a channel TEDS holds: a clamp when it has the three clamp templates, else the
    // adapter kind when it has the adapter template, else nullptr.
    static std::unique_ptr<TCurrentClamp> CreateCurrentClamp(teds::TTeds& ATeds);
    // The clamp of the model with that product name; nullptr for no model.
    static std::unique_ptr<TCurrentClamp> CreateCurrentClamp(const QString& AName);

    // Clears the image and resets the header to the maker's ID.
    virtual void ResetTeds();
    // Appends the kind's missing templates (empty).
    virtual void AddMissingTemplates();
    // Copies a channel TEDS into the image when it holds the kind's templates; false, nothing
    // copied, otherwise.
    virtual bool ReadProps(teds::TTeds& ATeds);
    // Copies the image over a channel TEDS when writing is allowed.
    virtual void WriteProps(teds::TTeds& ATeds);
    virtual bool WritePropsAllowed() const { return true; }

    void InitHeader(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber);
    void InitCal(core::TDateTime ACalDate, std::int32_t ACalPeriod, const core::AnsiString& ACalInitials);
    void GetHWVersion(THWVersionData& AHWVersion) const;

    // The header serial number of a serial text: the longest tail that fits the header's serial
    // field (AMaxSerialNr), read as decimal when it can be, else as hexadecimal; 0 for a text
    // that is no hexadecimal number.
    static std::int32_t HeaderSerialFromText(const QString& AText, std::int64_t AMaxSerialNr);

    teds::TTeds& Teds() const { return *FTeds; }
    const teds::TTedsHeader& Header() const;

    virtual QString Name() const;
    virtual void SetName(const QString& AValue);
    // The serial text ("0" reads as empty).
    virtual QString SerialNumber() const;
    // Into the sensor properties, and into the header HeaderSerialFromText of it.
    virtual void SetSerialNumber(const QString& AValue);
    bool HasTeds() const { return FHasTeds; }
    void SetHasTeds(bool AValue) { FHasTeds = AValue; }
    std::int32_t ProductId() const { return FProductId; }
    void SetProductId(std::int32_t AValue) { FProductId = AValue; }

    // Standard template. Without it the getters give the defaults noted, the setters do nothing.
    QString Measurand() const; // ""
    void SetMeasurand(const QString& AValue);
    double MinPhysicalValue() const; // 0
    void SetMinPhysicalValue(double AValue);
    double MaxPhysicalValue() const; // 0
    void SetMaxPhysicalValue(double AValue);
    // The electrical setters select "Full precision" first.
    double MinElectricalValue() const; // 0
    void SetMinElectricalValue(double AValue);
    double MaxElectricalValue() const; // 0
    void SetMaxElectricalValue(double AValue);
    bool ACCoupling() const; // false
    void SetACCoupling(bool AValue);
    double TransducerResponseTime() const; // 1e-6 s
    void SetTransducerResponseTime(double AValue);
    bool NeedsExcitation() const; // false
    void SetNeedsExcitation(bool AValue);
    double Excitation() const;
    void SetExcitation(double AValue);
    double ExcitationMax() const;
    void SetExcitationMax(double AValue);
    double ExcitationMin() const;
    void SetExcitationMin(double AValue);
    QString ExcitationType() const;
    void SetExcitationType(const QString& AValue);
    double CurrentDraw() const; // NaN
    void SetCurrentDraw(double AValue);
    core::TDateTime CalDate() const;
    void SetCalDate(core::TDateTime AValue);
    std::int32_t CalPeriod() const;
    void SetCalPeriod(std::int32_t AValue);
    QString CalInitials() const;
    void SetCalInitials(const QString& AValue);
    // Amplifier template.
    bool UseCommon32BitPrecision() const;
    void SetUseCommon32BitPrecision(bool AValue);
    QString UserLPFilter() const;
    void SetUserLPFilter(const QString& AValue);
    double UserLPFilterValue() const;
    void SetUserLPFilterValue(double AValue);
    std::int32_t UserLPFilterOrder() const;
    void SetUserLPFilterOrder(std::int32_t AValue);
    QString UserInputType() const;
    void SetUserInputType(const QString& AValue);
    QString UserRange() const;
    void SetUserRange(const QString& AValue);
    bool UserRangeDualCode() const;
    void SetUserRangeDualCode(bool AValue);
    // Maker sensor template.
    bool UserSensorOffsetChangeable() const;
    void SetUserSensorOffsetChangeable(bool AValue);
    bool UserSensorScaleChangeable() const;
    void SetUserSensorScaleChangeable(bool AValue);
    // 0, 1, or -1 when no status is defined (also without the template); the setter raises
    // ERangeError outside -128..127.
    std::int32_t ClampErrorStatus() const;
    void SetClampErrorStatus(std::int32_t AValue);

    virtual bool HasKVINOLVOSerialNumber() const { return false; }
    virtual QString KVINOLVOSerialNumber() const { return {}; }
    virtual core::TDateTime KVINOLVODueDate() const { return 0; }

    // The first template of the image with that ID and manufacturer ID; nullptr when none.
    static teds::TTemplate* FindTemplate(const teds::TTeds& ATeds, std::int32_t ATemplateID, std::int32_t AManID);
    // The template's first built record with that ID; nullptr when none.
    static teds::TRecordEntry* FindRecord(const teds::TTemplate* ATemplate, const core::AnsiString& ARecordID);

protected:
    // For the adapter kind: no initialisation here, Initialize of the kind runs.
    struct TNoInit {};
    explicit TCurrentClamp(TNoInit);
    virtual void Initialize(const QString& AName);

    teds::TTemplate* StandardTemplate() const;
    teds::TTemplate* AmplifierTemplate() const;
    teds::TTemplate* MakerSensorTemplate() const;
    teds::TTemplate* AdapterTemplate() const;
    void SelectFullPrecision();

    std::unique_ptr<teds::TTeds> FTeds;
    bool FHasTeds = true;
    std::int32_t FProductId = -1;
};

// A current transducer behind a KVI-NOLVO adapter: the image holds the adapter's template only;
// the name is the adapter type without "KVI-", the serial number lives in the object only.
class TCurrentClampNOLVO : public TCurrentClamp {
public:
    // The adapter TEDS of the type "KVI-" + AName when AName names a NOLVO type, else an empty
    // adapter template. No header and no calibration values are set.
    explicit TCurrentClampNOLVO(const QString& AName);

    void AddMissingTemplates() override;
    bool ReadProps(teds::TTeds& ATeds) override;
    bool WritePropsAllowed() const override { return false; }
    void WriteProps(teds::TTeds& ATeds) override;

    QString Name() const override;
    // Selects the adapter type "KVI-" + AValue... when the type list knows it; else nothing.
    void SetName(const QString& AValue) override;
    QString SerialNumber() const override { return FSerialNumber; }
    void SetSerialNumber(const QString& AValue) override { FSerialNumber = AValue; }

    bool HasKVINOLVOSerialNumber() const override { return true; }
    QString KVINOLVOSerialNumber() const override;
    core::TDateTime KVINOLVODueDate() const override;
    double NOLVOShuntResistance() const;
    double NOLVOTransducerConversionRatio() const;

    // "KVI-" + AName when AName contains "NOLVO", else empty.
    static QString AdapterTypeName(const QString& AName);

protected:
    void Initialize(const QString& AName) override;

private:
    QString FSerialNumber;
};

// What the clamp grid knows of the clamp on one channel.
class TCurrentClampData {
public:
    TCurrentClampData() = default;
    TCurrentClampData(const TCurrentClampData&) = delete;
    TCurrentClampData& operator=(const TCurrentClampData&) = delete;

    const QString& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const QString& AValue) { FSerialNumber = AValue; }
    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    const QString& HWVersionString() const { return FHWVersionString; }
    void SetHWVersionString(const QString& AValue) { FHWVersionString = AValue; }
    // Owned.
    TCurrentClamp* CurrentClamp() const { return FCurrentClamp.get(); }
    void SetCurrentClamp(std::unique_ptr<TCurrentClamp> AValue) { FCurrentClamp = std::move(AValue); }

private:
    QString FSerialNumber;
    QString FName;
    QString FHWVersionString;
    std::unique_ptr<TCurrentClamp> FCurrentClamp;
};

// Channel index 0..7 to the clamp record of that channel; owns the records (replacing or erasing an
// entry frees the old one).
using TClampDataDictionary = std::map<std::int32_t, std::unique_ptr<TCurrentClampData>>;
// The program-wide dictionary, filled by the clamp grid and read by the clamp test module and the
// USB test-device factory.
TClampDataDictionary& ClampDataByChannel();

} // namespace velmora::families::adapters
