// STAND-IN for the current-clamp helper of the sensor-adapter subsystem, reduced to what the
// device tools use: the clamp on an input recognised from its TEDS, the initialisation of a clamp
// TEDS with a scanned serial number registered in the ERP, and the calibration data written into
// a clamp TEDS. The sensor-adapter subsystem replaces this file.
// Threads: user-interface thread (the prompt and the ERP requests block it).
#pragma once

#include "app/standin/CurrentClampStandIn.h"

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

namespace velmora::app {

class TCurrentClampHelper {
public:
    // Neither is owned.
    amplifiers::TTedsHelper* TedsHelper = nullptr;
    devices::TKVDaqInterfaceSlave* InterfaceSlave = nullptr;
    // The ERP client the serial numbers are registered with; the process-wide one when none.
    erp::TMarokinERP* MarokinERP = nullptr;

    // False for an index outside 0..7 (AClamp unchanged); without a TEDS memory on the input
    // AClamp := none and false; otherwise the clamp its TEDS holds (the caller owns it), true
    // when there is one.
    bool DetectDevice(std::int32_t AIndex, std::unique_ptr<TCurrentClamp>& AClamp) const;
    // Today's date, 730 days and "KV" into the clamp and through it into the input's TEDS, which
    // is written (the adapter kind writes the TEDS unchanged).
    void InitializeCalibrationData(std::int32_t AIndex, TCurrentClamp* AClamp);
    // Asks for the clamp's serial number (scan), registers it in the ERP (updated when known,
    // else created, with the hardware version text and the clamp's name) and on success puts the
    // serial number, the hardware version (when given) and the clamp image into the input's TEDS,
    // which is written. "Failed to initialize TEDS due to ERP error" when the look-up fails. True
    // when the TEDS was written.
    bool InitializeTEDS(std::int32_t AChIdx, TCurrentClamp* AClamp, const THWVersionData* AHWVersion);

private:
    bool Usable(std::int32_t AIndex, const TCurrentClamp* AClamp) const;
};

} // namespace velmora::app
