// STAND-IN for the clamp model list and the clamp TEDS model of the sensor-adapter subsystem: the
// clamp models with their names and the hardware version each writes into a clamp's basic TEDS
// header by default, the hardware version record, and a clamp object holding its own TEDS image
// with the few properties the device tools use (name, serial number, calibration date, copying
// from and into a channel TEDS). The sensor-adapter subsystem replaces this file.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::teds {
class TTeds;
} // namespace velmora::teds

namespace velmora::app {

// A basic TEDS header's hardware version.
struct THWVersionData {
    std::int32_t ModelNumber = 1;
    char VersionLetter = 'A';
    std::int32_t VersionNumber = 1;

    // Model number, "-", letter, "-", version number, e.g. "1-A-1".
    QString FormatToString() const;
};

// One clamp model: its name and its class (the position in the stand-in's model table).
struct TCurrentClampRecord {
    QString ModelName;
    std::int32_t ClampClass = 0;
};
using TCurrentClampRecordList = std::vector<TCurrentClampRecord>;

// A clamp and its TEDS image. A clamp image holds the standard template 30 and the maker's
// amplifier (6) and sensor (7) templates; the adapter kind (a current transducer behind a
// KVI-NOLVO adapter) holds only the maker's adapter template (10) and never writes it back.
// Threads: user-interface thread.
class TCurrentClamp {
public:
    virtual ~TCurrentClamp();
    TCurrentClamp(const TCurrentClamp&) = delete;
    TCurrentClamp& operator=(const TCurrentClamp&) = delete;

    // Fills the list with one record per clamp model, in model-list order (the list is emptied first).
    static void GetCurrentClampList(TCurrentClampRecordList& AList);
    // The clamp object of that model (the caller owns it); nullptr for an unknown class.
    static std::unique_ptr<TCurrentClamp> CreateCurrentClamp(const TCurrentClampRecord& ARecord);
    // The clamp a channel TEDS holds (the caller owns it): a clamp when the TEDS has the three
    // clamp templates, else the adapter kind when it has the adapter template, else nullptr.
    static std::unique_ptr<TCurrentClamp> CreateCurrentClamp(teds::TTeds& ATeds);

    const QString& ModelName() const { return FModelName; }
    // Copies the header's model number, letter and version.
    void GetHWVersion(THWVersionData& AHWVersion) const;

    bool HasTeds() const { return FHasTeds; }
    bool IsAdapterKind() const { return FAdapterKind; }
    teds::TTeds& Teds() const { return *FTeds; }
    // The image's model name; for the adapter kind the adapter type without "KVI-".
    QString Name() const;
    // The image's serial text ("0" reads as empty); the adapter kind keeps it in the object only.
    QString SerialNumber() const;
    // Into the image: the serial text, and into the header the longest tail of it that fits the
    // header's serial field, read as decimal when it can be, else as hexadecimal.
    void SetSerialNumber(const QString& AValue);
    void InitHeader(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber);
    // Calibration date, period (days) and initials into the standard template.
    void InitCal(core::TDateTime ACalDate, std::int32_t ACalPeriod, const core::AnsiString& ACalInitials);
    core::TDateTime CalDate() const;

    // Copies a channel TEDS into the image when it holds this kind's templates; false otherwise.
    bool ReadProps(teds::TTeds& ATeds);
    // Copies the image over a channel TEDS (nothing for the adapter kind).
    void WriteProps(teds::TTeds& ATeds);
    bool WritePropsAllowed() const { return !FAdapterKind; }

    // The header serial number the text gives for a header whose largest serial is AMaxSerialNr.
    static std::int32_t HeaderSerialFromText(const QString& AText, std::int64_t AMaxSerialNr);

private:
    TCurrentClamp(QString AModelName, bool AAdapterKind);
    // Clears the image (maker's header) and adds the templates of the kind that are missing.
    void ResetTeds();

    QString FModelName;
    bool FAdapterKind = false;
    bool FHasTeds = true;
    QString FAdapterSerialNumber;
    std::unique_ptr<teds::TTeds> FTeds;
};

} // namespace velmora::app
