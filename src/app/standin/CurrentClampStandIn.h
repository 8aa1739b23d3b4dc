// STAND-IN for the clamp model list of the sensor-adapter subsystem: the clamp models with their
// names and the hardware version each writes into a clamp's basic TEDS header by default, and the
// hardware version record. The sensor-adapter subsystem replaces this file.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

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

class TCurrentClamp {
public:
    virtual ~TCurrentClamp();
    // Fills the list with one record per clamp model, in model-list order (the list is emptied first).
    static void GetCurrentClampList(TCurrentClampRecordList& AList);
    // The clamp object of that model (the caller owns it); nullptr for an unknown class.
    static std::unique_ptr<TCurrentClamp> CreateCurrentClamp(const TCurrentClampRecord& ARecord);

    const QString& ModelName() const { return FModelName; }
    // Copies the model's default header model number, letter and version.
    void GetHWVersion(THWVersionData& AHWVersion) const { AHWVersion = FHWVersion; }

private:
    TCurrentClamp(QString AModelName, THWVersionData AHWVersion);
    QString FModelName;
    THWVersionData FHWVersion;
};

} // namespace velmora::app
