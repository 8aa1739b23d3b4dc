// The module of every device family measured through the DAQ application: it hands each step of
// the engine to one prepare and one perform routine per test kind (chosen by the test's group and
// class), builds the tests of the families' plans, answers the small questions the families
// override (ranges, tolerances, references, default modes), writes common-mode trim settings into
// the unit and measures excitation currents. The measurement routines live in MarokinAIRoutines.cpp,
// MarokinFilterRoutines.cpp, MarokinExcitationRoutines.cpp, MarokinChargeRoutines.cpp and
// MarokinCMRCounterRoutines.cpp.
//
// Threads: the procedure thread only, inside the engine's per-set lock. The module keeps no state
// between steps; a routine of several steps takes its phase from CurrentTestStep.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <QString>

#include <cstdint>
#include <map>

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TUnitUnderTest;
class TUnitUnderTestModule;
} // namespace velmora::devices

namespace velmora::procedure {

enum TCounterDigitalOutPinTestType : std::uint8_t;
enum TExcitationType : std::uint8_t;
enum TZeroMeasurement : std::uint8_t;

class TAITest;
class TAIHVTest;
class TAOTest;
class TBridgeTest;
class TCANExcitationTest;
class TChargeAdapterReadTest;
class TChargeDriftTest;
class TChargeHPFilterTest;
class TChargeInjectionTest;
class TChargeOffsetTest;
class TChargeTest;
class TCMRCheckTest;
class TCMRPolynomialSetTest;
class TCMRSetTest;
class TCounterTest;
class TCurrentClampIndicationTest;
class TExcitationCurrentTest;
class TExcitationMonitoringTest;
class TExcitationReferenceTest;
class TExcitationSenseTest;
class TExcitationStatusTest;
class TExcitationVoltageLoadTest;
class TExcitationVoltageTest;
class THPFilterTest;
class TIEPECurrentTest;
class TIEPEVoltageTest;
class TInputTypeTest;
class TInternalShuntCurrentTest;
class TISO17025AIDCTest;
class TISO17025AIHVDCTest;
class TMEMSAngleTest;
class TMEMSTest;
class TRatiometricSupplyTest;
class TTEDSTest;

class TMarokinTestModule : public TDeviceModule {
public:
    // The unit is not owned.
    explicit TMarokinTestModule(devices::TUnitUnderTest* AUUT);
    ~TMarokinTestModule() override;

    // ---- What a family answers (the base answers the common case)

    // Writes one common-mode trim setting, volatile or permanent: an EtherCAT unit through
    // itself, any other unit through its module of this module's index; false without one.
    virtual bool SetCMRSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue);
    // The measurement mode set again after the TEDS test. 0 here.
    virtual std::int32_t GetTEDSMeasurementMode() const;
    // pttNone here: no digital-output pin test.
    virtual TCounterDigitalOutPinTestType GetCounterDigitalOutPinTestType() const;
    // Excitation voltage tests also judge the module's own reading. False here.
    virtual bool SupportsInternalExcitationCheck(double AReference) const;
    // The IEPE current is set as an excitation in mA instead of an IEPE index. False here.
    virtual bool UsesExcitationForIEPE() const;
    // The code the families hand to their ISO 17025 builders. 0 here.
    virtual std::uint8_t GetISO17025TestOption() const;
    // The measurement mode restored after special tests. 0 here.
    virtual std::int32_t GetDefaultMeasurementMode() const;
    // Full scale of an analog input range in volts. 0 here.
    virtual double GetRange(std::int32_t ARangeIndex) const;
    // GetRange in the invariant number format followed by "V" ("0.5V" in any locale).
    virtual QString GetRangeName(std::int32_t ARangeIndex) const;
    virtual std::int32_t GetRangeCount() const;
    // Relative (percent) and absolute tolerance of analog input tests. 0, 0 here.
    virtual void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                double& AAbsolute) const;
    // Relative (percent) and absolute tolerance of excitation and supply tests. 0, 0 here.
    virtual void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const;
    // Counter supply references: 5 and 12 here.
    virtual void GetCounterExcitationReferences(double& AFirst, double& ASecond) const;
    // CAN supply references on the board channels: 5 and 12 here.
    virtual void GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const;
    // 10 %, 0 here.
    virtual void GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const;

    // ---- The routines of the dispatch. "Prepare" routines set up the current tests of the step,
    // "Perform" routines measure them and answer true when the test (set) is complete, false when
    // the engine must run another step. Those without a measurement here are hooks: a family that
    // plans such tests overrides them (the prepare hooks do nothing, the perform hooks answer
    // false). The others are in the routine files named at the top.

    virtual bool PerformCANTest();
    virtual bool PerformCANExcitationTest();
    virtual void PrepareVCXOTest();
    virtual bool PerformVCXOTest();
    virtual void PrepareCMRCheckTest();
    virtual bool PerformCMRCheckTest();
    virtual void PrepareCMRSetTest();
    virtual bool PerformCMRSetTest();
    virtual void PreparePolynomialCMRSetTest();
    virtual bool PerformPolynomialCMRSetTest();
    virtual void PrepareChargeAdapterReadTest();
    virtual bool PerformChargeAdapterReadTest();
    // Of TAITest and TAIHVTest.
    virtual void PrepareAITest();
    virtual bool PerformAITest();
    virtual void PrepareAIACTest();
    virtual bool PerformAIACTest();
    virtual void PrepareAISenseTest();
    virtual bool PerformAISenseTest();
    virtual bool PerformInputTypeTest();
    virtual void PrepareCurrentClampIndicationTest();
    virtual bool PerformCurrentClampIndicationTest();
    virtual void PrepareNoiseFloorTest();
    // Of every test of the noise-floor group, whatever its class.
    virtual bool PerformNoiseFloorTest();
    virtual void PrepareLPFilterTest();
    virtual bool PerformLPFilterTest();
    virtual void PrepareHPFilterTest();
    virtual bool PerformHPFilterTest();
    // When the step of a high-pass decay test reached the inputs (the program's clock, ms), noted
    // by the device that applies it once every module is prepared.
    void SetDecayStepMs(std::int64_t AValue) { FDecayStepMs = AValue; }
    virtual void PrepareTEDSTest();
    virtual bool PerformTEDSTest();
    virtual void PrepareExcitationVoltageTest();
    virtual bool PerformExcitationVoltageTest();
    virtual void PrepareExcitationCurrentTest();
    virtual bool PerformExcitationCurrentTest();
    virtual void PrepareExcitationStatusTest();
    virtual bool PerformExcitationStatusTest();
    virtual void PrepareACExcitationCheckTest();
    virtual bool PerformACExcitationCheckTest();
    // Not called by the dispatch.
    virtual void PrepareExcitationMonitoringTest();
    virtual bool PerformExcitationMonitoringTest();
    virtual void PrepareInternalShuntCurrentTest();
    virtual bool PerformInternalShuntCurrentTest();
    // After every step of an internal-shunt current test.
    virtual void FinishInternalShuntCurrentTest();
    virtual void PrepareIEPEVoltageTest();
    virtual bool PerformIEPEVoltageTest();
    virtual void PrepareIEPECurrentTest();
    virtual bool PerformIEPECurrentTest();
    virtual void PrepareBridgeTest();
    virtual bool PerformBridgeTest();
    virtual void PrepareCounterExcTest();
    virtual bool PerformCounterExcTest();
    virtual void PrepareCounterTest();
    // Of TCounterTest.
    virtual bool PerformStandardCounterTest();
    virtual void PrepareVariableTriggerTest();
    virtual bool PerformVariableTriggerTest();
    virtual void PrepareChargeTest();
    virtual bool PerformChargeTest();
    virtual void PrepareChargeOffsetTest();
    virtual bool PerformChargeOffsetTest();
    virtual void PrepareChargeDriftTest();
    virtual bool PerformChargeDriftTest();
    virtual void PrepareChargeInjectionTest();
    virtual bool PerformChargeInjectionTest();
    virtual void PrepareCounterDigitalOutPinTest();
    virtual bool PerformCounterDigitalOutPinTest();
    // Of TISO17025AIDCTest and TISO17025AIHVDCTest.
    virtual void PrepareISO17025AIDCTest();
    virtual bool PerformISO17025AIDCTest();

    // ---- The builders a family may replace (the others are plain members below)

    virtual TChargeAdapterReadTest& AddChargeAdapterReadTest();
    virtual THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                           std::int32_t AHPFilterIndex, double AInputVoltage, double AMaxErrorFactor,
                                           std::int32_t AChIndex);
    virtual TChargeHPFilterTest& AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                       std::int32_t ARangeIndex, const QString& ARange);
    virtual TExcitationCurrentTest& AddExcitationCurrentTest(double AReference, double ARelError, double AAbsError,
                                                             std::int32_t AChIndex);
    virtual TExcitationVoltageTest& AddTypedExcitationVoltageTest(double AReference, TExcitationType AExcitationType,
                                                                  std::int32_t AChIndex);
    virtual TIEPECurrentTest& AddIEPECurrentMeasurementTest(double AReference, double ARelError, double AAbsError,
                                                            std::int32_t AMeasurementIndex, std::int32_t AChIndex);
    virtual TChargeTest& AddChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AReferenceVoltage,
                                       double AFrequency);
    virtual TChargeOffsetTest& AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange,
                                                   std::int32_t ALPFilterIndex, std::int32_t AHPFilterIndex,
                                                   double AAbsError);
    virtual TChargeDriftTest& AddChargeDriftTest(std::int32_t ARangeIndex, const QString& ARange,
                                                 std::int32_t AHPFilterIndex, std::int32_t ALPFilterIndex,
                                                 double AAbsError);
    virtual TChargeInjectionTest& AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange);
    virtual TBridgeTest& AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                       instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                       double ABalancedLimit, double AExcitationVoltage, std::int32_t AChIndex);

    // The DAQ application's bridge type index of a mode: its ordinal here.
    virtual std::int32_t GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const;
    // The module can short its inputs internally. False here.
    virtual bool SupportsInternalShort() const;

    // ---- Engine steps and the module base

    // The base's offsets up to this module of the unit (the whole unit when the unit lists no
    // module of this index), raw in an adjustment; then the channels are built again.
    void UpdateChannelOffsets() override;
    // The base's log line, then the prepare routine of the current test's group and class; a test
    // that matches no row gets none.
    void PrepareCurrentTest() override;
    // The base's log line, then the perform routine's answer; false when no row matches.
    bool PerformCurrentTest() override;
    // The base's log line, then FinishInternalShuntCurrentTest for an internal-shunt test of the
    // analog input group.
    void FinishCurrentTest() override;
    // ModuleName + "/" + SerialNumber.
    QString GetReportFolder() const override;
    // ARangeMax x 2200000 / 2^GetAIADCBitCount (the power in single precision).
    double GetAIADCResolution(double ARangeMax) const override;
    QString ClassName() const override;

    // ---- Services

    // The unit's module at AModuleIndex; nullptr (and a warning in the procedure log) outside the
    // unit's module list.
    devices::TUnitUnderTestModule* GetModule(std::int32_t AModuleIndex) const;
    devices::TUnitUnderTestModule* GetUUTModule() const { return GetModule(ModuleIndex()); }
    // The first finished analog input test on the channel at the range and sample rate; nullptr
    // when there is none.
    TAITest* FindDoneAITest(std::int32_t AChIndex, std::int32_t ARangeIndex, std::int32_t ASampleRate) const;
    // The excitation current in mA: with AUseCalibratorResistance and the calibrator-current mode
    // of the instrument set, from the multimeter's voltage over the calibrator's resistance output
    // (10 kohm up to 0.1 mA, 1 kohm up to 1 mA, 100 ohm up to 50 mA, else 10 ohm), with the
    // calibrator's grounding kept; otherwise from the multimeter's current reading. AUncertainty
    // gets the reading's uncertainty in mA.
    double MeasureExcitationCurrent(bool AUseCalibratorResistance, double ACurrent, double& AUncertainty,
                                    bool AAutoRange);
    // The calibrator resistance MeasureExcitationCurrent uses for ACurrent mA.
    static double ExcitationCurrentShunt(double ACurrent);
    // The routines a family calls (analog output) or the dispatch calls (ratiometric supply).
    bool PerformAOTest();
    bool PerformRatiometricSupplyTest();

    // ---- Builders

    TAITest& AddAITest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChIndex, double AFactor);
    // The amplitude is at most 1000 V.
    TAIHVTest& AddAIHVTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChIndex, double AFactor);
    TISO17025AIDCTest& AddISO17025AIDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChIndex,
                                           double AFactor);
    TISO17025AIHVDCTest& AddISO17025AIHVDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                               std::int32_t AChIndex, double AFactor);
    // Axis 0, 1, 2: "Axis X", "Axis Y", "Axis Z".
    TMEMSTest& AddMEMSTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AAxis,
                           TZeroMeasurement AZeroMeasurementType);
    TMEMSAngleTest& AddMEMSAngleTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AAxis,
                                     TZeroMeasurement AZeroMeasurementType, double AFactor);
    TInternalShuntCurrentTest& AddInternalShuntCurrentTest(std::int32_t ARangeIndex, const QString& ARange,
                                                           std::int32_t ASampleRate, double ARelError,
                                                           double AAbsError, const QString& AUnit);
    TInputTypeTest& AddInputTypeTest(std::int32_t ARangeIndex, bool ACheckSingleEnded, double ADiffResistanceLimit,
                                     double ASingleEndedResistanceLimit);
    TCurrentClampIndicationTest& AddCurrentClampIndicationTest(instruments::TTestBoardMode ATestBoardMode,
                                                               double AExcitation, TExcitationType AExcitationType,
                                                               std::int32_t AChIndex);
    TAOTest& AddAOTest(std::int32_t ASampleRate, double AReference, double ARelError, double AAbsError,
                       std::int32_t AChIndex);
    TTEDSTest& AddTEDSTest(instruments::TTestBoardMode ATestBoardMode, std::int32_t AMeasurementMode,
                           std::int32_t ASampleRate, std::int32_t AChIndex);
    TCMRCheckTest& AddCMRCheckTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AInputVoltage,
                                   double AFrequency);
    // Trim range 5 .. 250.
    TCMRSetTest& AddCMRSetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AInputVoltage);
    TCMRPolynomialSetTest& AddCMRPolynomialSetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                   double AInputVoltage, double AFrequency);
    TExcitationVoltageTest& AddExcitationVoltageTest(double AReference, std::int32_t AChIndex);
    TExcitationVoltageLoadTest& AddExcitationVoltageLoadTest(double AReference, std::int32_t AChIndex);
    TExcitationVoltageLoadTest& AddTypedExcitationVoltageLoadTest(double AReference, TExcitationType AExcitationType,
                                                                  std::int32_t AChIndex);
    TExcitationSenseTest& AddExcitationSenseTest(double AReference, std::int32_t AChIndex);
    TExcitationReferenceTest& AddExcitationReferenceTest(double AReference, double ARelError, double AAbsError,
                                                         std::int32_t AChIndex);
    TExcitationStatusTest& AddExcitationStatusTest(std::int32_t AMeasurementMode, std::int32_t AChIndex);
    // Limits ATestBoardResistance -+ ATestBoardResistance x ARelTolerance (a fraction).
    TExcitationMonitoringTest& AddExcitationMonitoringTest(std::int32_t AChIndex, std::int32_t ARangeIndex,
                                                           double AExcitationVoltage, double ARelTolerance,
                                                           double ATestBoardResistance);
    TRatiometricSupplyTest& AddRatiometricSupplyTest(double AReference, std::int32_t AChIndex);
    TIEPEVoltageTest& AddIEPEVoltageTest(std::int32_t AExcitationIndex, double AReference, double ARelError,
                                         double AAbsError, std::int32_t AChIndex);
    TIEPECurrentTest& AddIEPECurrentTest(std::int32_t AExcitationIndex, double AReference, double ARelError,
                                         double AAbsError, std::int32_t AChIndex);
    TCANExcitationTest& AddCANExcitationTest(double AReferenceVoltage, instruments::TTestBoardCANSupply ASupplyMode);
    // Two supply tests of the board channels, 5 V and 12 V modes.
    void AddCANExcitationModuleTests(std::int32_t AChIndex);
    // A supply and an input test of a tacho channel.
    void AddTachoTests(std::int32_t AChIndex, double AReference, double ARelError, double ATestFrequency,
                       double ATestAmplitude, double ATestDCOffset, double AMaxPeriodRelErr);
    // Unless single-line: two supply tests and the pin test of GetCounterDigitalOutPinTestType;
    // always the counter test, which is answered.
    TCounterTest& AddCounterTests(std::int32_t AChIndex, bool ASingleLine);

    // The debalance in mV/V of a bridge of ABridgeResistance with ARs across one arm, and the same
    // with the opposite sign; 0 when it cannot be calculated.
    static double CalcShuntedArmDebalance(double ABridgeResistance, double ARs);
    static double CalcShuntDebalance(double ABridgeResistance, double ARs);

    devices::TUnitUnderTest* UUT() const { return FUUT; }

    // The unit's index among the devices of one run; set and read by the families.
    std::int32_t DeviceIndex = 0;

protected:
    // The tests of the step: the current one and one per channel (each once).
    std::vector<TSingleTest*> StepTests() const;

    // The trim tests of the step whose final setting the unit refused to store permanently.
    std::vector<const TSingleTest*> FCMRUnstoredTests;
    // How often the board did not connect on the CAN port of a CAN test so far.
    std::map<const TSingleTest*, std::int32_t> FCANConnectFailures;
    // When the step of a high-pass decay test went to the inputs (the program's clock, ms): the
    // decay is read from there, however late the read comes. Set at the module's preparation and
    // again by the device when it applies the step.
    std::int64_t FDecayStepMs = 0;

    devices::TUnitUnderTest* FUUT;
};

// The module of a unit reached as an interface slave.
class TMarokinInterfaceSlaveTestModule : public TMarokinTestModule {
public:
    using TMarokinTestModule::TMarokinTestModule;

    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    // Not owned; set by the family.
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) { FInterfaceSlave = AValue; }

private:
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
};

} // namespace velmora::procedure
