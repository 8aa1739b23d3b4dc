// The two USB test devices: the modular amplifier rack (a motherboard and up to nine amplifier
// slot modules) and the single-box instrument. They name the DAQ project and setup of a run, say
// which modules take part, reset the rack's stored ADC offsets before every procedure, and write
// the adjustment results and calibration dates back into the device at the end of a run.
//
// Threads: the procedure thread only; the write-backs run at the end of a run on the same thread.
#pragma once

#include "families/usb/OrbenTestDeviceUnit.h"

#include <QString>

namespace velmora::families::usb {

class TOrbenTestDevice : public TKVUSBTestDevice {
public:
    using TKVUSBTestDevice::TKVUSBTestDevice;

    // The inherited enabling, then every empty slot left out (it stays in Modules).
    void InitEnabledModules() override;
    // The inherited step; then the rack's ADC offsets record (device ids 4 and 200: the 284-byte
    // ADC4 record, 7 and 202: the 215-byte ADC7 record) replaced by the empty record, its old bytes
    // written to the procedure log first; a failed store raises core::Exception with the store's
    // result. Then the prompt to unplug the LEMO counter connectors of the enabled high-speed
    // modules that have them.
    void BeforePrepareProject(bool AUncalibrated) override;
    // For each enabled module in order: a rack amplifier stores its adjustment results and writes
    // them into the amplifier, the motherboard its VCXO pulse width and date. A module whose write
    // fails does not stop the others; afterwards one core::Exception names every such module with
    // its message. Failures of the motherboard and of storing the results raise at once.
    void AdjustDevice() override;
    // The calibration date of every enabled rack amplifier and of the motherboard whose procedure
    // did not fail.
    void FixCalibrationDate() override;
    // "CalibratorProject.vzp" and "Testboard".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
};

class TMaro43TestDevice : public TKVUSBTestDevice {
public:
    using TKVUSBTestDevice::TKVUSBTestDevice;

    // With exactly one enabled module: its adjustment into the device's ADC2 record; with any
    // other number nothing is written.
    void AdjustDevice() override;
    // With exactly one enabled module whose procedure did not fail: its calibration date.
    void FixCalibrationDate() override;
    // "CalibratorProject.vzp" and "Testboard".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
};

} // namespace velmora::families::usb
