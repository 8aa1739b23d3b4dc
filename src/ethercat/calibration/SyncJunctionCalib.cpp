/*
 * Handles the flywheel value, the adjust and calibration dates and the live clock functions of the
 * sync junction and gate modules. TFlywheelCalibration sends single requests through the master
 * for the slave number it holds, while TSyncJunctionCalib owns one such object and moves the
 * stored values in passes whose transfers are counted. ReadCalibDataAll hands its slave number to
 * that object, so the flywheel methods act on the slave last read unless SetSlaveNo is called
 * separately. The Supports methods tell by module variant and firmware what a module offers.
 */
#include "ethercat/calibration/SyncJunctionCalib.h"

#include "ethercat/calibration/CalibDescriptor.h"

#include "ethercat/KVDaqECATMasterModule.h"

namespace velmora::ethercat::calibration {

namespace {

constexpr std::uint16_t SyncJunctionSettings = 0x8020;
// This entry works in both directions: a flywheel command is written to it and the answer is read
// back from it.
constexpr std::uint8_t SyncJunctionFlywheelSub = 7;
constexpr std::uint8_t SyncJunctionAdjustDateSub = 9;
constexpr std::uint8_t SyncJunctionCalibDateSub = 10;
// The junction's clock counts 8e7 steps per second.
constexpr double SyncJunctionStepsPerSecond = 8e7;
// The clock mode in which the digital output is the program's.
constexpr std::uint16_t SyncJunctionDOClockMode = 19;

template <class T>
std::unique_ptr<TTavrenCalib> SyncJunctionCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

} // namespace

// ---- TFlywheelCalibration ---------------------------------------------------------------------------

TFlywheelCalibration::TFlywheelCalibration(TEthercatMaster* AECATMaster) : FECATMaster(AECATMaster) {}

TFlywheelCalibration::~TFlywheelCalibration() = default;

// Asks the master at each call and keeps no copy; without a master the mode is 0.
std::uint16_t TFlywheelCalibration::ClockMode() { return FECATMaster != nullptr ? FECATMaster->GetSJMode(FSlaveNo) : 0; }

void TFlywheelCalibration::SetClockMode(std::uint16_t AValue)
{
    if (FECATMaster != nullptr)
        FECATMaster->SetSJMode(FSlaveNo, AValue);
}

// A lock alone is not enough: a locked clock with a warning gives false. Adjust and Check both
// depend on this answer.
bool TFlywheelCalibration::Status()
{
    bool locked = false;
    bool warning = true;
    bool error = true;
    GetAdvancedStatus(locked, warning, error);
    return locked && !warning && !error;
}

// The outputs are preset to the worst case, so without a master the clock appears unlocked, with
// warning and error, and Status is false.
void TFlywheelCalibration::GetAdvancedStatus(bool& ALocked, bool& AWarning, bool& AError)
{
    ALocked = false;
    AWarning = true;
    AError = true;
    if (FECATMaster != nullptr)
        FECATMaster->GetSJStatus(FSlaveNo, ALocked, AWarning, AError);
}

// Carries the reset, adjust, get-adjusted and check commands. Without a master the answer is 0,
// which is also a possible flywheel value; Adjust and Check ask Status first, which is false in
// that case.
std::int16_t TFlywheelCalibration::SendCommand(std::uint8_t ACommand)
{
    std::int16_t value = 0;
    if (FECATMaster != nullptr)
        FECATMaster->SendSJFlywheelCommand(FSlaveNo, static_cast<TFlywheelCalibrationCmd>(ACommand), value);
    return value;
}

// Sent without asking Status, so a reset also goes out while the clock is not locked.
void TFlywheelCalibration::Reset() { (void)SendCommand(fcReset); }

// The result tells that the clock status was good and the command was issued; the value that comes
// back with the command is dropped.
bool TFlywheelCalibration::Adjust()
{
    const bool status = Status();
    if (status)
        (void)SendCommand(fcAdjust);
    return status;
}

// Hands out the current flywheel value, not the adjusted one, and its distance from the adjusted
// one. When the status is not good, no command is sent and both outputs are 0.
bool TFlywheelCalibration::Check(std::int16_t& AFlywheelValue, double& ADiffInPPM)
{
    AFlywheelValue = 0;
    ADiffInPPM = 0;
    if (!Status())
        return false;
    const std::int16_t adjusted = GetAdjustedFlywheelValue();
    const std::int16_t current = GetCurrentFlywheelValue();
    AFlywheelValue = current;
    // One ppm is 80 steps: adjusted 100 and current 180 give 80 / 8e7 * 1e6 = 1. The result is
    // positive when the current value is the greater one.
    ADiffInPPM = (static_cast<double>(current) - static_cast<double>(adjusted)) / SyncJunctionStepsPerSecond * 1e6;
    return true;
}

std::int16_t TFlywheelCalibration::GetAdjustedFlywheelValue() { return SendCommand(fcGetAdjusted); }

std::int16_t TFlywheelCalibration::GetCurrentFlywheelValue() { return SendCommand(fcCheck); }

// The mode is asked anew for each call, and in any mode but 19 the request is dropped without
// notice to the caller.
void TFlywheelCalibration::SetDOStatus(std::uint8_t AStatus)
{
    if (FECATMaster != nullptr && ClockMode() == SyncJunctionDOClockMode)
        FECATMaster->SetSJDigitalOutStatus(FSlaveNo, AStatus);
}

std::uint8_t TFlywheelCalibration::GetDIStatus() { return FECATMaster != nullptr ? FECATMaster->GetSJDigitalInStatus(FSlaveNo) : 0; }

// ---- TSyncJunctionCalib -----------------------------------------------------------------------------

TSyncJunctionCalib::TSyncJunctionCalib(TEthercatMaster* AECATmodule)
    : TTavrenCalib(AECATmodule), FFlywheelCalibration(std::make_unique<TFlywheelCalibration>(AECATmodule))
{
}

TSyncJunctionCalib::~TSyncJunctionCalib() = default;

TTavrenCalibClass TSyncJunctionCalib::Class() { return {"TSyncJunctionCalib", &SyncJunctionCreate<TSyncJunctionCalib>}; }

// The usability test must stay first, because the slave number is used as an index into
// FDetectedSlaves right after it. An unusable slave counts as not having the version.
bool TSyncJunctionCalib::FirmwareAtLeast(std::int32_t ASlaveNo, const char* AVersion) const
{
    if (IsNotUsable(ASlaveNo))
        return false;
    return TEthercatMaster::Supports(FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->FWVersion, QString::fromLatin1(AVersion));
}

// 0 is a real sub-id as well as the answer for an unusable slave. The callers here also ask
// FirmwareAtLeast, which is false for the unusable one.
std::uint8_t TSyncJunctionCalib::SlaveSubId(std::int32_t ASlaveNo) const
{
    return IsNotUsable(ASlaveNo) ? 0 : FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveSubId;
}

// The required firmware depends on the variant: 0.50 is enough with a non-zero sub-id, but not
// with sub-id 0.
bool TSyncJunctionCalib::SupportsCalibDates(std::int32_t ASlaveNo)
{
    return FirmwareAtLeast(ASlaveNo, SlaveSubId(ASlaveNo) != 0 ? "0.45" : "0.94");
}

// A non-zero sub-id rules this out whatever the firmware.
bool TSyncJunctionCalib::SupportsFlywheelCalibration(std::int32_t ASlaveNo)
{
    return SlaveSubId(ASlaveNo) == 0 && FirmwareAtLeast(ASlaveNo, "1.20");
}

bool TSyncJunctionCalib::SupportsPinCheck(std::int32_t ASlaveNo) { return SlaveSubId(ASlaveNo) == 0 && FirmwareAtLeast(ASlaveNo, "1.20"); }

// The count starts at BeginTransfers, so it must come before the first transfer for the final
// answer to cover this read alone. What the module does not support is not asked for:
// FlywheelValue then becomes 0, while the dates keep what they held.
bool TSyncJunctionCalib::ReadCalibDataAll(std::int32_t ASlaveNo)
{
    BeginTransfers();
    if (IsNotUsable(ASlaveNo) || !MasterConnected())
        return false;
    FFlywheelCalibration->SetSlaveNo(ASlaveNo);
    TCalibPass pass(*this, cpRead, ASlaveNo);
    FlywheelValue = 0;
    if (SupportsFlywheelCalibration(ASlaveNo)) {
        // The command, then the same entry read back as the value (what the flywheel calibration's
        // GetAdjustedFlywheelValue does), with both transfers counted.
        const std::uint16_t command = fcGetAdjusted;
        // The entry is read only after the command was answered; otherwise its content need not
        // belong to this request. If either transfer fails, FlywheelValue stays 0.
        if (pass.WriteBytes(SyncJunctionSettings, SyncJunctionFlywheelSub, &command, sizeof(command))) {
            std::int16_t value = 0;
            if (pass.ReadBytes(SyncJunctionSettings, SyncJunctionFlywheelSub, &value, sizeof(value)))
                FlywheelValue = value;
        }
    }
    if (SupportsCalibDates(ASlaveNo)) {
        double date = 0;
        // Going through a local gives the member either the answered date or 0, so a date from an
        // earlier read does not survive a failed one.
        AdjustDate = pass.ReadBytes(SyncJunctionSettings, SyncJunctionAdjustDateSub, &date, sizeof(date)) ? date : 0;
        date = 0;
        CalibDate = pass.ReadBytes(SyncJunctionSettings, SyncJunctionCalibDateSub, &date, sizeof(date)) ? date : 0;
    }
    return AllTransfersAnswered();
}

// A module without the dates counts as success with nothing sent. Otherwise both members go out as
// they stand, so they have to be read or set beforehand. The flywheel value is not part of a
// write.
bool TSyncJunctionCalib::WriteCalibDataAll(std::int32_t ASlaveNo)
{
    BeginTransfers();
    if (IsNotUsable(ASlaveNo) || !MasterConnected())
        return false;
    if (!SupportsCalibDates(ASlaveNo))
        return true;
    TCalibPass pass(*this, cpWrite, ASlaveNo);
    pass.WriteBytes(SyncJunctionSettings, SyncJunctionAdjustDateSub, &AdjustDate, sizeof(AdjustDate));
    pass.WriteBytes(SyncJunctionSettings, SyncJunctionCalibDateSub, &CalibDate, sizeof(CalibDate));
    return AllTransfersAnswered();
}

// Lists the value kept from the last read, without a transfer of its own, and leaves out the
// dates. With an unusable slave or no connection the list stays as it was.
void TSyncJunctionCalib::PrintCalibDataAll(std::int32_t ASlaveNo, QStringList& AList)
{
    if (IsNotUsable(ASlaveNo) || !MasterConnected())
        return;
    AList << QStringLiteral("FlywheelValue := %1;").arg(FlywheelValue);
}

// ---- the gate modules -------------------------------------------------------------------------------

TTavrenCalibClass TPelmirGateCalib::Class() { return {"TPelmirGateCalib", &SyncJunctionCreate<TPelmirGateCalib>}; }

// Answers without looking at the slave; ReadCalibDataAll and WriteCalibDataAll turn away an
// unusable one before they ask.
bool TPelmirGateCalib::SupportsCalibDates(std::int32_t) { return true; }

bool TPelmirGateCalib::SupportsFlywheelCalibration(std::int32_t ASlaveNo) { return FirmwareAtLeast(ASlaveNo, "1.20"); }

// Needs more than the flywheel calibration does: firmware 1.20 has that one but not yet the pin
// check.
bool TPelmirGateCalib::SupportsPinCheck(std::int32_t ASlaveNo) { return FirmwareAtLeast(ASlaveNo, "1.24"); }

TTavrenCalibClass TPelmirGateLXCalib::Class() { return {"TPelmirGateLXCalib", &SyncJunctionCreate<TPelmirGateLXCalib>}; }

// For this module the three answers are fixed and depend on neither slave nor firmware: the dates
// are there, the flywheel calibration and the pin check are not.
bool TPelmirGateLXCalib::SupportsCalibDates(std::int32_t) { return true; }

bool TPelmirGateLXCalib::SupportsFlywheelCalibration(std::int32_t) { return false; }

bool TPelmirGateLXCalib::SupportsPinCheck(std::int32_t) { return false; }

} // namespace velmora::ethercat::calibration
