// The clamps on the eight inputs of one USB carrier: the rescan of their TEDS memories, the clamp
// an input's TEDS holds, a new calibration date stored in a clamp TEDS, and the initialisation of
// a clamp TEDS with a scanned serial number first registered in the ERP. Also the states of one
// input as the clamp frames show them.
// Threads: user-interface thread (the serial-number prompt and the ERP requests block it).
#pragma once

#include "families/adapters/CurrentClampUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::amplifiers {
class TTedsHelper;
} // namespace velmora::amplifiers

namespace velmora::devices {
class TKVDaqInterfaceSlave;
} // namespace velmora::devices

namespace velmora::erp {
class TMarokinERP;
} // namespace velmora::erp

namespace velmora::families::adapters {

enum TCurrentClampTEDSStatus : std::uint8_t { tsUnsupportedTEDS, tsNotSupported, tsNotFound, tsNotInitialized, tsDetected };
// "Unsupported TEDS device", "No TEDS supported", "TEDS NOT DETECTED", "TEDS NOT INITIALIZED",
// "Detected".
QString CurrentClampTEDSStatusText(TCurrentClampTEDSStatus AStatus);

class TCurrentClampHelper {
public:
    // None is owned.
    amplifiers::TTedsHelper* TedsHelper = nullptr;
    devices::TKVDaqInterfaceSlave* InterfaceSlave = nullptr;
    // The ERP client the serial numbers are registered with; the process-wide one when none.
    erp::TMarokinERP* MarokinERP = nullptr;

    // A ready carrier with clamp inputs (device IDs 4, 7, 200, 202): eight channels read through
    // its TEDS module; any other carrier: the models cleared.
    void ScanTEDS();
    // The last ScanTEDS read the carrier and a TEDS memory answered on input AIndex (after a scan
    // that cleared the models no input has one, whatever chip record the TEDS helper keeps).
    bool MemoryFound(std::int32_t AIndex) const;
    // False for an index outside 0..7 (AClamp unchanged); without a TEDS memory on the input
    // AClamp := none and false; otherwise the clamp its TEDS holds (the caller owns it), true
    // when there is one with TEDS.
    bool DetectDevice(std::int32_t AIndex, std::unique_ptr<TCurrentClamp>& AClamp) const;
    // Today's date, 730 days and "KV" into the clamp and through it into the input's TEDS, which
    // is written (the adapter kind writes the TEDS unchanged). True when the memory took it.
    bool InitializeCalibrationData(std::int32_t AIndex, TCurrentClamp* AClamp);
    // Asks for the clamp's serial number (scan), registers it in the ERP (updated when known,
    // else created, with the hardware version text and the clamp's name) and on success puts the
    // serial number, the hardware version (when given) and the clamp image into the input's TEDS,
    // which is written. "Failed to initialize TEDS due to ERP error" when the look-up fails. True
    // only when the memory took the TEDS.
    bool InitializeTEDS(std::int32_t AChIdx, TCurrentClamp* AClamp, const THWVersionData* AHWVersion);
    // The last InitializeCalibrationData or InitializeTEDS reached the memory and the memory
    // refused the write (a refusal before it, a cancelled prompt or an ERP failure, is not one).
    bool LastWriteFailed() const { return FLastWriteFailed; }

private:
    bool Usable(std::int32_t AIndex, const TCurrentClamp* AClamp) const;
    bool WriteChannel(std::int32_t AIndex);

    bool FLastWriteFailed = false;
    bool FScanned = false;
};

} // namespace velmora::families::adapters
