// The sync junction of the first EtherCAT family: the flywheel oscillator trimmed in the adjustment,
// its remaining deviation checked in ppm, and every sync pin tested in both directions through the
// calibration test board. The clock work goes through the flywheel object of the module's
// coefficient set; the steps are plain functions over a bench (the DAQ application's two modes and
// the board's sync pins) so that they run without the station. A step always leaves the junction in
// the clock mode it had and the DAQ application in channel-setup mode.
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include <cstdint>

namespace velmora::ethercat::calibration {
class TFlywheelCalibration;
}
namespace velmora::procedure {
class TSyncTest;
class TSyncJunctionTest;
} // namespace velmora::procedure

namespace velmora::families::ethercat {

// What the pin and frequency steps drive besides the junction.
class ITavrenSyncBench {
public:
    virtual ~ITavrenSyncBench() = default;
    virtual void Stop() = 0;
    virtual void ChSetupMode() = 0;
    // False when the board gives no answer (a board without sync-pin commands).
    virtual bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) = 0;
    virtual bool SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin) = 0;
};

// Clock modes the junction's firmware knows for these steps.
inline constexpr std::uint16_t SyncClockModeDigitalOut = 19;
inline constexpr std::uint16_t SyncClockModeDigitalInClkTrig = 18;
inline constexpr std::uint16_t SyncClockModeDigitalInRes = 21;
// Status polls while waiting for the lock, 250 ms apart.
inline constexpr std::int32_t SyncLockPolls = 100;

// The levels the board must read while the junction drives output status APinIndex.
bool SyncOutputPinMatches(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes);
// The levels the board drives to test input APinIndex; the input status the junction must report.
std::uint8_t SyncInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes);

// Steps 3 to 5 of the frequency test on a junction whose set supports it: the test's clock mode,
// up to 100 polls for the lock, the adjustment or the check; the old clock mode back. A test that
// never locked fails (also in an adjustment, where the flywheel is then not adjusted).
void RunTavrenFrequencyTest(procedure::TSyncJunctionTest& ATest, velmora::ethercat::calibration::TFlywheelCalibration& AFlywheel,
                            const TTavrenTestModule* ALogModule);
// The pin test on a junction whose set supports it: six output then six input pins; a first-
// generation board has every pin access bracketed by ChSetupMode and Stop. A pin the board gives no
// answer for fails and is logged with "no answer".
void RunTavrenPinTest(procedure::TSyncTest& ATest, velmora::ethercat::calibration::TFlywheelCalibration& AFlywheel,
                      ITavrenSyncBench& ABench, bool AFirstGenerationBoard, const TTavrenTestModule* ALogModule);

class TTavrenSyncJunctionTestModule : public TTavrenTestModule {
public:
    explicit TTavrenSyncJunctionTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsCalibrator() const override;
    bool GetNeedsMultimeter() const override;
    void InitModuleChannels() override;
    // With frequency tests: one frequency test marked as adjustment.
    void PrepareAdjustment() override;
    // With frequency tests: one within +-20 ppm; then the pin test when the junction and the board
    // support it.
    void PrepareCheck() override;
    bool PerformCurrentTest() override;
    bool PerformVCXOTest() override;
    // The dates only: the flywheel stores its adjustment itself.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    virtual bool GetSupportsFlywheelCalibration();
    virtual bool GetSupportsPinCheck();
    virtual bool CheckOutputPinState(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes) const;
    virtual std::uint8_t GetInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes) const;
    virtual bool PerformSyncTest();

    // The option is on, the board is not of type cbtDuvEzi1v1 and the junction supports it.
    bool FrequencyTestsPlanned();
    // The junction supports the pin check and the board reads sync pins (not cbtDuvEzi3).
    bool PinTestPlanned();
};

} // namespace velmora::families::ethercat
