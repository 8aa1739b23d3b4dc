// STAND-IN for the TEDS images of a device's inputs and the helper that reads them: the list of
// images, its count and the scan and clear steps, without reading any TEDS memory (the TEDS
// module of this build has none to read), and the read-outs the device list shows for an input
// in the sensor-adapter mode (found, serial number, adapter model name, version text, calibration
// date), which a caller sets. The TEDS and amplifier subsystems replace this file.
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::devices {

class TKVTEDSModule;

// One TEDS image of a sensor or adapter. The stand-in only knows whether it was read.
class TTeds {
public:
    TTeds() = default;
    virtual ~TTeds();
    TTeds(const TTeds&) = delete;
    TTeds& operator=(const TTeds&) = delete;

    bool Scanned() const { return FScanned; }
    void SetScanned(bool AValue) { FScanned = AValue; }
    // Empties the image (the read-outs too).
    void Clear();

    // ---- read-outs of a sensor-interface adapter's TEDS
    // Whether a TEDS memory answered on the input.
    bool Found() const { return FFound; }
    void SetFound(bool AValue) { FFound = AValue; }
    // The adapter type's model name (the matching adapter-type row of the image's first template).
    const QString& KVIModelName() const { return FKVIModelName; }
    void SetKVIModelName(const QString& AValue) { FKVIModelName = AValue; }
    const QString& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const QString& AValue) { FSerialNumber = AValue; }
    // The header's model number, version letter and version number.
    void SetVersion(std::int32_t AModelNumber, const QString& AVersionLetter, std::int32_t AVersionNumber);
    // Model number, "-", version letter, "-", version number, e.g. "1-A-1".
    QString VersionText() const;
    // The calibration date of the amplifier-settings view; 0 when none is stored.
    core::TDateTime CalDate() const { return FCalDate; }
    void SetCalDate(core::TDateTime AValue) { FCalDate = AValue; }

private:
    bool FScanned = false;
    bool FFound = false;
    QString FKVIModelName;
    QString FSerialNumber;
    std::int32_t FModelNumber = 0;
    QString FVersionLetter;
    std::int32_t FVersionNumber = 0;
    core::TDateTime FCalDate = 0;
};

// One TEDS image per input. Threads: the owning unit's thread.
class TTedsHelper {
public:
    TTedsHelper() = default;
    ~TTedsHelper();
    TTedsHelper(const TTedsHelper&) = delete;
    TTedsHelper& operator=(const TTedsHelper&) = delete;

    // The module through which the images are read (not owned).
    TKVTEDSModule* TedsModule = nullptr;

    int Count() const { return int(FItems.size()); }
    TTeds* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    // Grows the list with new empty images or removes images from its end.
    void SetCount(int AValue);
    // Reads every input's TEDS memory into its image through TedsModule. The stand-in marks each
    // image as read.
    void ScanTeds();
    // Clears every image; the count stays.
    void ClearTeds();
    // Whether a TEDS was found on input AIndex (false outside the list).
    bool GetFound(int AIndex) const;
    // The image of input AIndex, or nullptr outside the list.
    TTeds* GetTeds(int AIndex) const;
    // The TEDS serial number of input AIndex; empty when none was found.
    QString GetSerialNumber(int AIndex) const;
    // How often ScanTeds ran (the stand-in's trace for callers' tests).
    int ScanCount() const { return FScanCount; }

private:
    std::vector<std::unique_ptr<TTeds>> FItems;
    int FScanCount = 0;
};

} // namespace velmora::devices
