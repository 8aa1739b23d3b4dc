// The X-series rack as test device and the base of its plug-in modules: the rewiring prompts
// around the internal-shunt current tests, the write-back of every module after an adjustment
// (a module that fails does not stop the others; the device then names every failed module),
// the calibration dates and the regenerated description, the DAQ project by firmware kind; and
// for the modules the channels, the sample-rate lists, the result-file module header, the bridge
// shunt sub-tests and the plan blocks every module class builds from (analog-input sweep,
// noise-floor sweep, linearity plan, CMR check), the two-point fits and the verified write.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/MarokinRTTestDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora::procedure {
class TLPFilterTest;
class TNoiseFloorTest;
class TCMRCheckTest;
class TAnalogMeasurementGroupTest;
} // namespace velmora::procedure

namespace velmora::families::network {

class TPelmirXTestDevice : public TMarokinRTTestDevice {
public:
    explicit TPelmirXTestDevice(devices::TUnitUnderTest* AUUT);
    ~TPelmirXTestDevice() override;

    // Before the first internal-shunt test of all enabled modules (first- and second-generation
    // test boards only): the operator moves the sense wires to the calibrator's current output
    // when the calibrator's current terminals need it. Once per device.
    bool BeforeStartCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // After the last internal-shunt test of all enabled modules has finished: the wires back.
    bool AfterFinishCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // Every enabled record module writes its record; the failures are logged, the other modules
    // still written, then one core::Exception "<long index> (<name>): <reason>" joined by "; ".
    void AdjustDevice() override;
    // The same for the calibration dates, then the device's description regenerated.
    void FixCalibrationDate() override;
    // Sub types 100, 101, 106: "TarvikProject.vzp" on Tarvik firmware, else
    // "MarokinRTProject.vzp"; any other sub type "CalibratorProject.vzp".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;

    bool InternalShuntTestsStarted() const { return FInternalShuntTestsStarted; }
    bool InternalShuntTestsFinished() const { return FInternalShuntTestsFinished; }

private:
    bool FInternalShuntTestsStarted = false;
    bool FInternalShuntTestsFinished = false;
};

// One measured point of a two-point fit.
struct TPelmirXPoint {
    double Reference = 0;
    double Measured = 0;
};

// Gain (R1 - R0) / (M1 - M0) and base R0 / gain - M0 of two points; nothing when a point is
// missing or a value is not finite or the gain is 0.
struct TPelmirXFit {
    double Gain = 1;
    double Base = 0;
};
std::optional<TPelmirXFit> PelmirXTwoPointFit(const std::optional<TPelmirXPoint>& APoint0,
                                              const std::optional<TPelmirXPoint>& APoint1);

// Commits a module's new hardware version text on the unit; true when the unit took it.
using TPelmirXHWVersionChanger =
    std::function<bool(devices::TUnitUnderTest& AUnit, std::int32_t AModuleIndex, const QString& AVersion)>;
// The program's services install their configurator road here; without one (or after an empty
// function) the change is reported as not possible.
void SetPelmirXHWVersionChanger(TPelmirXHWVersionChanger AChanger);
const TPelmirXHWVersionChanger& PelmirXHWVersionChanger();

class TPelmirXTestModule : public TRTLinuxTestModule {
public:
    explicit TPelmirXTestModule(devices::TUnitUnderTest* AUUT);
    ~TPelmirXTestModule() override;

    // One analog-input channel per module channel i (board channel i mod 8).
    void InitModuleChannels() override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    std::int32_t GetAIADCBitCount() const override;
    // The inherited bridge test with one sub-test per internal shunt (the expected debalance
    // +- 0.05 mV/V, its sign turned for an inverted bridge).
    procedure::TBridgeTest& AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                          instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                          double ABalancedLimit, double AExcitationVoltage,
                                          std::int32_t AChIndex) override;
    std::int32_t GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const override;
    // The module's calibration date on the device; a refusal raises ERTRecordError.
    void FixCalibrationDate() override;
    // With verified write (UsesVerifiedWrite): up to three writes, each followed by the module's
    // front-end power cycle and a read-back; a failure asks the operator (Abort, Retry, Ignore;
    // automation answers Abort). Abort or the third failure raises ERTRecordError "calibration
    // data not verified"; Ignore goes on with a warning in the procedure log.
    bool WriteCalibrationRecord(const QString& AFileName) override;
    QString ClassName() const override;

    virtual std::int32_t GetBridgeShuntCount() const;
    virtual double GetBridgeShuntResistance(std::int32_t AIndex) const;
    // Typical noise floor and allowed deviation (dB) of a range at a sample rate: 999 and 3 here.
    virtual void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                   double& AMaxError) const;
    virtual std::int32_t GetChannelCount() const = 0;
    // 200000, 10000, 1000, 100 S/s in both lists. Module classes call their own from their
    // constructor.
    virtual void FillSampleRateLists();
    virtual bool UsesVerifiedWrite() const;

    procedure::TLPFilterTest& AddLPFilterTest(double AFilterFrequency, std::int32_t ASampleRate,
                                              std::int32_t ARangeIndex, std::int32_t ALPFilterIndex,
                                              double AInputVoltage, std::int32_t AChIndex);
    procedure::TNoiseFloorTest& AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                  std::int32_t AChIndex);

    // The gain and the offset -(offset x gain / 1000) of a finished analog-input test; false
    // when either is not finite (a missing reading) or the gain is 0.
    static bool AIGainOffset(const procedure::TAnalogMeasurementGroupTest& ATest, float& AGain, float& AOffset);
    // A procedure log line that the stored values of AWhat stay.
    void LogKept(const QString& AWhat) const;

    std::int32_t NumOfChannels() const { return FNumOfChannels; }
    const procedure::TSampleRateList& AISamplerates() const { return FAISamplerates; }
    const procedure::TSampleRateList& NoiseFloorSamplerates() const { return FNoiseFloorSamplerates; }

protected:
    // Every rate of the AI list (outer) and range: AddAITest (range, rate, channel, 0.98); each
    // test is handed to AEach.
    void AddAICheckSweep(std::int32_t AChIndex, const std::function<void(procedure::TAITest&)>& AEach = {});
    // Range 0 at every noise-floor rate, the other ranges at 10000 S/s only; rates outer.
    void AddNoiseFloorSweep(std::int32_t AChIndex,
                            const std::function<void(procedure::TNoiseFloorTest&)>& AEach = {});
    // For every AI rate and range a linearity test of the channel from -F to +F in steps of
    // F / ADivisor.
    void AddLinearityTests(std::int32_t AChIndex, std::int32_t ADivisor,
                           const std::function<void(procedure::TAITest&)>& AEach = {});
    procedure::TCMRCheckTest& AddCMRCheck(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AInputVoltage,
                                          double AFrequency, double ATypicalCMR);
    // Every TAITest: the expected adjustment gain AGain +- 0.2 (single precision).
    static void SetGainWindow(procedure::TSingleTest& ATest, float AGain);


    devices::TUnitUnderTestModule* UnitModule() const;
    std::int32_t UnitHWCapabilities() const;
    std::int32_t UnitConnectorType() const;

    std::int32_t FNumOfChannels = 0;
    procedure::TSampleRateList FAISamplerates;
    procedure::TSampleRateList FNoiseFloorSamplerates;
};

} // namespace velmora::families::network
