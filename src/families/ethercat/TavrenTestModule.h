// The module base of the first EtherCAT module family (and of the second family's classes): the
// channel list from the coefficients stored in the module, the sample-rate lists the plans are
// built from, the shared builders, the analog-input, ISO 17025 DC and noise-floor steps through
// the DAQ application and the family's own test kinds (retransmit check, internal-shunt current,
// PT1000, temperature, resistance, tacho and MEMS steps, in TavrenModuleRoutines.cpp). Each class
// supplies its plans, ranges, tolerances and the write-back of its coefficients.
//
// Threads: the procedure thread only, one step at a time under the engine's step lock; the
// EtherCAT transfers take the slave's own locks. A coefficient object lives for one call.
#pragma once

#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmora::ethercat::transport {
class TKVDaqEtherCATInterfaceSlave;
}
namespace velmora::ethercat::calibration {
class TTavrenCalib;
}
namespace velmora::procedure {
class TAnalogMeasGroup;
class TECATRetransmitTest;
class TI2CSensorMemTest;
class TNoiseFloorTest;
class TSyncJunctionTest;
} // namespace velmora::procedure

namespace velmora::families::ethercat {

// Raised when the module's coefficients cannot be reached or stored.
class ETavrenCalibError : public core::Exception {
public:
    using core::Exception::Exception;
};

// The module's coefficient object as the class it writes; ETavrenCalibError when the slave's
// coefficients are of another module type (nothing is written then).
template <class TCalib>
TCalib& TavrenCalibAs(velmora::ethercat::calibration::TTavrenCalib& ACalib, const QString& ASerialNumber)
{
    auto* calib = dynamic_cast<TCalib*>(&ACalib);
    if (calib == nullptr)
        throw ETavrenCalibError(
            QStringLiteral("Calibration data of %1 are not of this module type: nothing written.").arg(ASerialNumber));
    return *calib;
}

// Entry AIndex of a coefficient array; core::ERangeError outside it (nothing is written then).
template <typename T, std::size_t N>
T& TavrenCoefficient(T (&AArray)[N], std::int32_t AIndex)
{
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= N)
        core::RangeError();
    return AArray[static_cast<std::size_t>(AIndex)];
}

class TTavrenTestModule : public procedure::TMarokinInterfaceSlaveTestModule {
public:
    // The unit is not owned. Both rate lists are filled by the class's fillers.
    explicit TTavrenTestModule(devices::TUnitUnderTest* AUUT);
    ~TTavrenTestModule() override;

    // ---- What a class answers (virtual slots of the family; the base answers the common case)

    // Perform step of a sensor-memory test. False here.
    virtual bool PerformI2CSensorMemTest();
    // After every finished test of the ratiometric supply group. Nothing here.
    virtual void AfterRatiometricSupplyTest();
    // Typical noise floor and the allowed deviation in dB: 999 and 3.0 here.
    virtual void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                            double& AMaxError) const;
    // The current through the internal shunt (mA) and the tolerance of its tests. 0 here.
    virtual double GetInternalShuntCurrent(std::int32_t ARangeIndex) const;
    virtual void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const;
    // Clear and fill the rate lists: AI 100, 1000, 20000 and noise floor 1000, 10000 here.
    virtual void FillAISampleratesList();
    virtual void FillNoiseFloorSampleratesList();
    // The inputs are shorted by the DAQ application's short command, one command for the module
    // on its last channel. False here.
    virtual bool UsesMarokinShort() const;
    // Writes the adjustment results into the module / stores now as its calibration date. Each
    // reads the coefficients fresh and writes them back whole; ETavrenCalibError when the module
    // has no slave, its coefficients cannot be read (nothing written) or the write fails.
    virtual void AdjustModule() = 0;
    virtual void FixCalibrationDate() = 0;
    // The module's channels take the lowest sample rate of the step as their own rate. False here.
    virtual bool NeedsChannelSRDiv() const;
    // The class tests of the test device's prompts, answered by the named classes and their
    // descendants: thermocouple (TH), fast thermocouple (TH_HS), sensor interface (ASI) and
    // low-current module of either family. False here.
    virtual bool IsThermocoupleModule() const;
    virtual bool IsFastThermocoupleModule() const;
    virtual bool IsSensorInterfaceModule() const;
    virtual bool IsLowCurrentModule() const;
    // The DAQ measurement-type index of the module's analog-input and noise-floor tests, also the
    // mode a channel returns to after current tests. 0 here.
    virtual std::int32_t GetMeasurementTypeIndex() const;

    // ---- Overridden engine and module slots

    void InitModuleChannels() override;
    // The inherited preparation (channel list, then plan); then every test of a channel one of
    // whose coefficients the module did not answer fails, naming the entry.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    QString GetSerialNumber() const override;
    void WriteSpecsPrepareModule(procedure::TCalibrationStep AStep, std::int32_t AChannelCount,
                                 bool AIsISO17025) override;
    void PrepareCurrentTest() override;
    void FinishCurrentTest() override;
    bool PerformCurrentTest() override;
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void UpdateUnderWarrantyFlag() override;
    void UpdateTemperatureList(procedure::TTemperatureType AType,
                               std::vector<procedure::TTemperature>& AList) override;
    std::int32_t GetAIADCBitCount() const override;
    void PrepareAITest() override;
    bool PerformAITest() override;
    void PrepareAIACTest() override;
    bool PerformAIACTest() override;
    void PrepareNoiseFloorTest() override;
    bool PerformNoiseFloorTest() override;
    void PrepareISO17025AIDCTest() override;
    bool PerformISO17025AIDCTest() override;
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    procedure::TBridgeTest& AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                          instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                          double ABalancedLimit, double AExcitationVoltage,
                                          std::int32_t AChIndex) override;
    QString ClassName() const override;

    // ---- The family's routines (TavrenModuleRoutines.cpp); perform routines answer true when the
    // step is finished for the module.
    virtual void PrepareECATRetransmitTest();
    virtual bool PerformECATRetransmitTest();
    void PrepareInternalShuntCurrentTest() override;
    bool PerformInternalShuntCurrentTest() override;
    virtual void PreparePT1000AdjustTest();
    virtual bool PerformPT1000AdjustTest();
    virtual void PrepareTemperatureTest();
    virtual bool PerformTemperatureTest();
    virtual void PrepareResistanceTest();
    virtual bool PerformResistanceTest();
    virtual void PrepareTachoTest();
    virtual bool PerformTachoTest();
    virtual void PrepareMEMSTest();
    virtual bool PerformMEMSTest();
    virtual bool PerformMEMSAngleTest();

    // ---- Builders shared by the classes

    procedure::TECATRetransmitTest& AddECATRetransmitTest(std::int32_t ASampleRate, std::int32_t AMeasurementTime);
    procedure::TExcitationReferenceTest& AddTavrenExcitationReferenceTest(double AReference, double ARelError,
                                                                          double AAbsError, std::int32_t AChIndex);
    procedure::TExcitationSenseTest& AddTavrenExcitationSenseTest(double AReference, std::int32_t AChIndex);
    procedure::TI2CSensorMemTest& AddI2CSensorMemTest(std::int32_t AChIndex);
    procedure::TNoiseFloorTest& AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                  std::int32_t AChIndex);
    procedure::TSyncJunctionTest& AddSyncJunctionTest(double AMinimum, double AMaximum);

    // ---- Helpers of the classes

    // The module's coefficient object read fresh from the slave (the caller owns it); nullptr
    // without a slave or when the read fails.
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> CreateTavrenCalib();
    // The same for a write-back: ETavrenCalibError without a slave or when the read fails.
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadTavrenCalibForWrite();
    // The object read for the channel list: kept when coefficients went unanswered, since the
    // channel count is the module's own (its information memory), and those entries are noted for
    // PrepareModule (UnreadCoefficients). nullptr without a slave or class, or when the module
    // answered nothing at all (logged).
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadChannelListCalib();
    // A coefficient the last channel-list read did not get: its entry ("0x8043:2") and the module
    // channel of its object (0x8040 + channel; -1 for the module's own objects, such as the dates).
    struct TUnreadCoefficient {
        QString Entry;
        std::int32_t Channel = -1;
    };
    const std::vector<TUnreadCoefficient>& UnreadCoefficients() const { return FUnreadCoefficients; }
    // Writes the whole object back; ETavrenCalibError when the slave refuses it.
    void WriteTavrenCalib(velmora::ethercat::calibration::TTavrenCalib& ACalib);
    // Reads the object, sets CalibDate to now and writes it back.
    void StoreCalibrationDate();
    // The write-back of a module with one gain and offset per range: each finished AI test's gain
    // and offset into the cells of its range of ACalib, AdjustDate now, the whole object written
    // back (core::ERangeError for a range outside the cells, before anything is written).
    void WriteTavrenRangeGainsAndOffsets(velmora::ethercat::calibration::TTavrenCalib& ACalib,
                                         std::span<float> AGains, std::span<float> AOffsets);
    // A finished test's group gives a gain and offset worth storing: every point's measured value a
    // number (a reading that got no samples is not), the gain (AIgnoreZeroMeas as the gain's own)
    // finite and not 0, the offset finite. Otherwise the cells of AChannel and ARange keep what the
    // set holds, as for a test that did not finish, and the procedure log says so ("<serial>
    // channel <n> range <r>: no valid gain; the stored values are kept.").
    bool TavrenPairComputableOrLogged(const procedure::TAnalogMeasGroup& AGroup, std::int32_t AChannel,
                                      std::int32_t ARange, bool AIgnoreZeroMeas = false) const;
    // Offset compensation of the module's thermocouple-connector AI tests of the noise-floor
    // test's channel, rate and range; the PT1000 tests' gain and offset in an adjustment.
    void CompensateAIOffsets(const procedure::TNoiseFloorTest& ATest, double AValue);
    void CompensatePT1000Tests();

    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* ECatSlave() const;
    std::int32_t NumOfChannels() const { return FNumOfChannels; }
    std::uint32_t NumOfMarokinChannels() const { return FNumOfMarokinChannels; }
    procedure::TSampleRateList& AISamplerates() { return FAISamplerates; }
    const procedure::TSampleRateList& AISamplerates() const { return FAISamplerates; }
    procedure::TSampleRateList& NoiseFloorSamplerates() { return FNoiseFloorSamplerates; }
    const procedure::TSampleRateList& NoiseFloorSamplerates() const { return FNoiseFloorSamplerates; }

protected:
    // The module channel of the test's channel index (core::ERangeError outside the list).
    const procedure::TModuleChannel& ChannelOf(const procedure::TSingleTest& ATest) const;
    // One analog-input channel per channel of the module (test-board channel = index mod 8); more
    // than 16 shows "Number of channels is <n>." and builds none.
    void BuildModuleChannels(std::int32_t ACount);
    // The start of a class's own channel list: the interface's channels, none of the module's, then
    // the channel-list read (ReadChannelListCalib); nullptr when no set came back.
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> StartTavrenChannelList();
    // ACount analog-input channels of ADaqChannels DAQ channels each (BuildTavrenAIChannels) and as
    // many Marokin channels; more than ALimit (0: no limit) shows "Number of channels is <n>.",
    // builds none and answers false.
    bool BuildLimitedTavrenAIChannels(std::int32_t ACount, std::int32_t ALimit, std::int32_t ADaqChannels);
    // The ISO 17025 DC tests of channel 0, by rate and within a rate by range, at AFraction of the
    // range.
    void AddSingleChannelISO17025Tests(double AFraction);
    // Channel 0's AI tests by range: at AFraction at every AI rate, then a noise-floor test at every
    // noise-floor rate.
    void AddSingleChannelAICheckTests(double AFraction);
    // Channel 0's gain-over-rate plan, by rate and within a rate by range: an AI test at AFraction,
    // a noise-floor test and a linearity test in steps of F / 20 named by its full scale F rounded
    // to whole volts ("10V").
    void AddSingleChannelSRCheck(double AFraction);
    // The gain-over-rate linearity test of a range on AChannel: -F .. F in steps of F / AStepDivider,
    // F the range's full scale, at the range's AI tolerance.
    procedure::TAITest& AddTavrenLinearityTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChannel,
                                               const QString& ARangeName, double AStepDivider);
    // One reading per test of the step (each a TTest) on its channel: with the test board, the
    // channel switched on for it (after the test's waits) and off after AUse; the mean, type A
    // uncertainty and sample count over 80 % of the test's wait time go to AUse(test, mean, typeA,
    // samples), which answers whether the test finished. True when one did.
    template <class TTest, class TUse>
    bool PerformTavrenChannelReadings(TUse AUse);
    // The shared channel setup of the AI and ISO 17025 DC steps.
    void PrepareAnalogInputs(bool AISO17025);
    // The lowest rate of the step, then the module channels' own rates when they take it.
    void ApplyChannelSampleRates(std::int32_t ARate);
    // The short of the step set or released, on the tests the module shorts.
    void SetStepShort(bool AOn, bool AISO17025Prepare);

    std::int32_t FNumOfChannels = 0;
    std::uint32_t FNumOfMarokinChannels = 0;
    procedure::TSampleRateList FAISamplerates;
    procedure::TSampleRateList FNoiseFloorSamplerates;
    std::vector<TUnreadCoefficient> FUnreadCoefficients;
};

} // namespace velmora::families::ethercat
