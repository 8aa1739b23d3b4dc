// The one module of the single-box USB instrument: eight voltage inputs with four ranges, its
// tolerances, the adjustment, check and ISO 17025 check plans, the supply-voltage step, the
// write-back of adjustment results and calibration dates into the device's ADC2 descriptor, and
// its header in the result file.
//
// Threads: the procedure thread only, one step at a time under the test device's step lock; the
// write-backs run at the end of a run on the same thread. The module keeps no state between runs.
#pragma once

#include "families/usb/OrbenTestDeviceUnit.h"

#include <QString>

#include <cstdint>

namespace velmora::devices {
class TKVDadezMemoryModule;
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::procedure {
class TLPFilterTest;
} // namespace velmora::procedure

namespace velmora::families::usb {

class TMaro43Module : public TKVUSBDeviceModule {
public:
    // The unit is not owned.
    explicit TMaro43Module(devices::TUnitUnderTest* AUUT);

    // ---- What the single box answers
    bool GetNeedsGroundedCalibrator() const override;
    bool GetNeedsTimingSource() const override;
    // The engine's limits, then the adjustment gain window 1.4 .. 1.5 for an analog input test of
    // range 0 to 3.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // Eight analog inputs; board channel = channel index mod 8, amplifier index = channel index.
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    // A supply-voltage test of the excitation group goes to PerformSupplyVoltageTest, every other
    // test to the USB module's dispatch.
    bool PerformCurrentTest() override;
    // The engine's header, then SN, SystemSN, HWVersion, FWVersion, LastAdjustmentDate,
    // LastCalibrationDate and DeviceID, then the nodes Settings and Ranges.
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    bool HasLemoCounters() const override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // GetRange x 10 + 5.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    std::int32_t GetAIADCBitCount() const override;
    // 10, 1, 0.1 and 0.01 V for the ranges 0 to 3; 0 for any other index.
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // 0.05 % of the reading plus 0.001, 0.0002, 0.0001, 0.0001 V for the ranges 0 to 3 (another
    // index keeps the absolute error 0); the sample rate does not matter.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // The engine's builder, then the single box's noise, time-accuracy, range and error
    // specifications, reset filter 0 and the decay delay.
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    // Moves the calibration date of the ADC2 descriptor to today and adds the days since the
    // stored date to the day offset, so that the adjustment date stays; nothing is written when
    // today and that offset are stored already. A failed store raises "Error adjusting calibration
    // date".
    void WriteCalCheckDate() override;
    QString ClassName() const override;

    // ---- Write-back after an adjustment run
    // Copies the finished results into the ADC2 descriptor and stores it: the gain and offset
    // tables from the analog input tests (only when the group did not fail), the pulse width of a
    // passed VCXO adjustment, today's date with day offset 0. A channel above 7, a range above 3 or
    // a pulse width outside 0 .. 65535 raises core::ERangeError before anything is stored; a failed
    // store raises "Error adjusting module".
    void AdjustModule();

    // ---- Builders of the plans
    // One analog input test per channel 0 .. 7 at the range, the rate and the fraction of the range.
    void AddChannelAITests(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction);
    // Per channel an excitation voltage test, the same under load and a supply-voltage test.
    void AddSupplyTests();
    procedure::TLPFilterTest& AddLPFilterTest(double ACutOff, std::int32_t ASampleRate, std::int32_t ARangeIndex,
                                              std::int32_t ALPFilterIndex);
    // One noise-floor test per channel at range 0 and the rate.
    void AddNoiseFloorProblemTests(std::int32_t ASampleRate);

    // The perform step of a supply-voltage test: the board's 12 V supply mode on the channel, the
    // multimeter's reading judged at 12 V +- 1 V. A channel beyond the list raises
    // std::out_of_range.
    bool PerformSupplyVoltageTest();

    const QString& DeviceSN() const { return FDeviceSN; }
    void SetDeviceSN(const QString& AValue) { FDeviceSN = AValue; }
    const QString& SystemSN() const { return FSystemSN; }
    void SetSystemSN(const QString& AValue) { FSystemSN = AValue; }

private:
    // The descriptor memory of the module's interface slave; nullptr without one.
    devices::TKVDadezMemoryModule* Maro43Memory() const;

    QString FDeviceSN;
    QString FSystemSN;
};

} // namespace velmora::families::usb
