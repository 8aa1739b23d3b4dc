// The OrbenVOV network amplifier system as test device and the base of its plug-in modules: the
// sample-rate lists, the module's channel, the result-file module header, the per-module
// calibration date, the family's own builders (noise floor, LP filter, ISO 17025 DC, bridge) and
// the answers each module class gives (ranges, tolerances, noise-floor figures, bridge shunts).
// After an adjustment every record module writes its record; a module that fails does not stop
// the others, and the device then raises one error naming every failed module.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/MarokinRTTestDevice.h"

#include <QString>

#include <cstdint>

namespace velmora::procedure {
class TISO17025AIDCTest;
class TLPFilterTest;
class TNoiseFloorTest;
class TBridgeTest;
} // namespace velmora::procedure

namespace velmora::families::network {

class TOrbenVovTestDevice : public TMarokinRTTestDevice {
public:
    explicit TOrbenVovTestDevice(devices::TUnitUnderTest* AUUT);
    ~TOrbenVovTestDevice() override;

    // The inherited step, then every enabled record module in module order; failures are logged,
    // the other modules still written, then one core::Exception "<long index> (<name>): <reason>"
    // joined by "; " names them all.
    void AdjustDevice() override;
    // The same for the calibration dates, then the device's description regenerated; a failing
    // date or regeneration raises.
    void FixCalibrationDate() override;
    // By the unit's sub type: 1 "MarokinRTProject.vzp", 2 "OrbenVovRack.vzp", else
    // "CalibratorProject.vzp".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
};

class TOrbenVovTestModule : public TRTLinuxTestModule {
public:
    explicit TOrbenVovTestModule(devices::TUnitUnderTest* AUUT);
    ~TOrbenVovTestModule() override;

    void InitModuleChannels() override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    std::int32_t GetAIADCBitCount() const override;
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    std::int32_t GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const override;
    // The module's calibration date on the device; a refusal raises ERTRecordError.
    void FixCalibrationDate() override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    QString ClassName() const override;

    virtual bool Supports2MHzFilter() const;
    // Typical noise floor and allowed deviation (dB) of a range at a position of the noise-floor
    // rate list: 999 and 3 here.
    virtual void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                   double& AMaxError) const;
    // The option of high rates is on, or the rate is below 2000000.
    virtual bool IsSampleRateEnabled(std::int32_t ASampleRate) const;
    virtual std::int32_t GetBridgeShuntCount() const;
    virtual double GetBridgeShuntResistance(std::int32_t AIndex) const;

    procedure::TNoiseFloorTest& AddVovNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate);
    procedure::TLPFilterTest& AddVovLPFilterTest(double AFilterFrequency, std::int32_t ASampleRate,
                                                 std::int32_t ARangeIndex, std::int32_t ALPFilterIndex,
                                                 double AInputVoltage);
    procedure::TISO17025AIDCTest& AddVovISO17025AIDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                         std::int32_t AConnectionKind, double AFactor);
    procedure::TBridgeTest& AddVovBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                             instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                             double ABalanceLimit);
    // The unit's firmware version has at least two parts and its first is an integer above 0.
    bool HasNewFirmware() const;
    static bool IsNewFirmwareVersion(const QString& AVersion);

    procedure::TSampleRateList& AISamplerates() { return FAISamplerates; }
    const procedure::TSampleRateList& AISamplerates() const { return FAISamplerates; }
    const procedure::TSampleRateList& NoiseFloorSamplerates() const { return FNoiseFloorSamplerates; }

protected:
    // The unit module's connector type, hardware and firmware capabilities (0 without one).
    std::int32_t UnitConnectorType() const;
    std::int32_t UnitHWCapabilities() const;
    std::int32_t UnitFWCapabilities() const;
    // LP filter index 2 with new firmware on analog-input tests.
    void ApplyNewFirmwareLP(procedure::TSRRangeTest& ATest) const;
    // The two LP points of a filter test; the second only when the calibrator reaches 1 MHz.
    void AddFilterPoints(procedure::TLPFilterTest& ATest, double AFirstFrequency, double AFirstExpected,
                         double AFirstMaxError, double ASecondFrequency, double ASecondExpected,
                         double ASecondMaxError) const;
    // Every TAITest: the expected adjustment gain AGain +- 0.2 (single precision).
    static void SetGainWindow(procedure::TSingleTest& ATest, float AGain);

    procedure::TSampleRateList FAISamplerates;
    procedure::TSampleRateList FNoiseFloorSamplerates;
};

} // namespace velmora::families::network
