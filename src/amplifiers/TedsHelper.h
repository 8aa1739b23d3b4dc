// The sensor TEDS on a device's inputs, one model per channel index: the scan that identifies the
// memory chip of a channel, reads its pages and decodes them into the model, the write that
// encodes a model and puts it on the chip page by page, and the model-level operations built on
// them (serial number, rebuilding a channel's TEDS as another adapter type, the TEDS of the sensor
// behind an adapter as a hexadecimal dump).
#pragma once

#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitTedsHelper.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::teds {
class TTeds;
}

namespace velmora::instruments {
class TChargeAdapterProps;
}

namespace velmora::devices {
class TKVInterfaceSlaveUnitUnderTest;
}

namespace velmora::amplifiers {

class TKVTEDSModule;

// Scan mode flags (TedsScan's ADebugState; TedsWrite counts only the first).
enum TTedsScanFlag : std::uint8_t {
    tsfRawRead = 1,      // read every page, decode once after the last, wrong checksums go on
    tsfKeepOnError = 2,  // a failed check leaves the decoded arrays and the chip record alone
    tsfReadOtp = 4,      // also read the OTP pages of a chip with OTP type 2
    tsfNoChecksum = 8,   // no page checksum check
};

// Threads: any thread. The list and its models are guarded by the helper's own lock (re-entrant);
// a scan or write also holds the TEDS module's lock from the basic read to the finalize, so no
// other conversation on the device comes between. Lock order: the helper's lock, then the TEDS
// module's. Teds() hands out a model the caller then uses alone. The helper the units under test
// of the device layer carry (InstallAmplifierBus installs it).
class TTedsHelper : public devices::IUnitTedsHelper {
public:
    TTedsHelper();
    ~TTedsHelper() override;
    TTedsHelper(const TTedsHelper&) = delete;
    TTedsHelper& operator=(const TTedsHelper&) = delete;

    // The module the chips are read through (not owned); set before any scan or write.
    TKVTEDSModule* TedsModule() const;
    void SetTedsModule(TKVTEDSModule* AValue);
    // The slave's TEDS memory access when it is this library's, else none.
    void SetDeviceTedsModule(devices::TKVTEDSModule* AValue) override;

    std::int32_t Count() const override;
    // Appends empty models or frees models from the end.
    void SetCount(std::int32_t AValue) override;
    // A chip answered the last basic read of channel AIndex.
    bool Found(std::int32_t AIndex) const override;
    // The model of channel AIndex when Found, else nullptr.
    teds::TTeds* Teds(std::int32_t AIndex) const override;
    // Replaces the model of a found channel (the helper takes it, the old one is freed); otherwise
    // the given model is freed and nothing changes.
    void SetTeds(std::int32_t AIndex, std::unique_ptr<teds::TTeds> AValue);
    // The first template's serial text, else the header's serial number in decimal. ERangeError
    // outside the list.
    QString SerialNumber(std::int32_t AIndex) const override;

    // Clears every model (the previous chip record stays).
    void ClearTeds() override;
    // Scans every channel in order (full read).
    void ScanTeds() override;
    // Encodes the model of a found channel and writes it to the chip; true on success.
    bool WriteTeds(std::int32_t AIndex);
    void WriteTeds();
    // The memory of the sensor behind the adapter on channel AIndex: checksum byte and data of every
    // page as upper-case hexadecimal digits, CR LF after every 32 bytes; empty when none was read.
    core::AnsiString ReadSubTEDS(std::int32_t AIndex);
    // Rebuilds the model of a found channel as the adapter of row AAdapterType + 1 of the adapter
    // type table (AAdapterType from -1 to 115) with that header identity; the serial text stays.
    // The model is not written. False when not found or the type has no row.
    bool ChangeAdapterType(std::int32_t AIndex, std::int32_t AAdapterType, const QString& AAdapterName,
                           std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber);
    void ChangeAdapterType(std::int32_t AAdapterType, const QString& AAdapterName, std::int32_t AModelNumber,
                           char AVersionLetter, std::int32_t AVersionNumber);

    // The position of the first calibration capacitor template (ID 9) of a found channel, else -1.
    std::int32_t FindChargeAdapterTemplate(std::int32_t AIndex) const;
    // A found channel whose first template is the calibration capacitor template: true, and the
    // adapter revision from the header's model number (1, 2, else none). AChargeAdapterType
    // (instruments::TChargeAdapterType) stays as it was when false.
    bool GetIsChargeCalibrationAdapter(std::int32_t AChannelIndex, std::uint8_t& AChargeAdapterType) const;
    // The adapter record from and into that template; the write also writes the chip.
    bool ReadChargeAdapterProps(std::int32_t AIndex, instruments::TChargeAdapterProps& AProps) const;
    bool WriteChargeAdapterProps(std::int32_t AIndex, const instruments::TChargeAdapterProps& AProps);

    // The row of the adapter type table for AAdapterType (-1 is row 0); false outside -1 to 115.
    static bool AdapterTypeRow(std::int32_t AAdapterType, std::int32_t& ARow);

    // Reads the TEDS of channel AChIdx into ATeds. 0 on success; -1 no chip, -2 unknown family,
    // -3 register read, -4 page read, -5 page checksum, -6 no decodable template, -7 the image
    // reaches beyond the bytes read.
    static std::int32_t TedsScan(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds, bool AFull,
                                 bool AIsKVIWithSensor, std::uint8_t ADebugState);
    // Writes the encoded image of ATeds to channel AChIdx. 0 on success; -1 basic read, -2 unknown
    // family, -3 register read, -4 register write, -5 page write, -6 the image does not fit (found
    // before anything is written), -7 a serial-number-only chip.
    static std::int32_t TedsWrite(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds, bool ALock,
                                  bool AIsKVIWithSensor, std::uint8_t ADebugState);

private:
    teds::TTeds& Model(std::int32_t AIndex) const;
    bool FoundLocked(std::int32_t AIndex) const;

    mutable std::recursive_mutex FLock;
    TKVTEDSModule* FTedsModule = nullptr;
    std::vector<std::unique_ptr<teds::TTeds>> FTeds;
};

// The helper a unit of the device layer carries when it is this library's, else nullptr.
TTedsHelper* TedsHelperOf(devices::TKVInterfaceSlaveUnitUnderTest& AUnit);

// What the device list and the serial-number scan show of a found TEDS: the model name of the
// adapter-type row that matches the image, the header's model number, version letter and version
// number ("1-A-1"), and the calibration date of the first template (as the template gives it).
QString TedsAdapterModelName(const teds::TTeds& ATeds);
QString TedsVersionText(const teds::TTeds& ATeds);
double TedsCalDate(teds::TTeds& ATeds);

} // namespace velmora::amplifiers
