// The rack family's universal input modules: four channels (and the four-channel high-voltage
// front), six and eight channels. Each channel measures voltage in four ranges, supplies and reads
// bridges and IEPE sensors through its excitation sources and monitors, measures current through
// internal shunts and has a trimmable common-mode rejection. One body serves the four classes; what
// differs between them is one constant model per class (PelmirUniversalModules.cpp). The
// adjustment turns the finished tests into the set's gains and offsets, each two-point pair only
// from a channel's own two points.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/PelmirTestModule.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace velmora::families::ethercat {

enum TPelmirUniversalKind : std::uint8_t { pukUNI4, pukUNI4HV, pukUNI6, pukUNI8 };

struct TPelmirUniversalModel;
const TPelmirUniversalModel& PelmirUniversalModel(TPelmirUniversalKind AKind);

// What the four-channel universal module shares with the four-channel LV-BAN module: the ranges
// 100, 10, 1 and 0.1 V (0 for any other index), the AI tolerance (0.03 % and full scale x 0.0002 +
// 0.0001), the noise floor (false for a rate outside the table, the figures left then), the LP
// filter tests of every channel and the sample-rate lists (AI 100, 1000, 20000; noise floor 100,
// 1000, 10000, 40000).
double PelmirFourChannelRange(std::int32_t ARangeIndex);
void PelmirFourChannelAITolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute);
bool PelmirFourChannelNoiseFloor(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical, double& AMaxError);
void AddPelmirFourChannelLPFilterTests(TTavrenTestModule& AModule);
void FillPelmirAISamplerates(procedure::TSampleRateList& AList);
void FillPelmirNoiseFloorSamplerates(procedure::TSampleRateList& AList);

// The body of the universal classes over the family base they derive from.
template <class TBase>
class TPelmirUniversalModule : public TBase {
public:
    TPelmirUniversalModule(devices::TUnitUnderTest* AUUT, TPelmirUniversalKind AKind);

    void InitModuleChannels() override;
    // False: the inputs need a floating calibrator output.
    bool GetNeedsGroundedCalibrator() const override;
    // The base's, then a warning when the calibrator is a model that cannot drive the internal
    // shunt current tests.
    void GetUserWarnings(QStringList& ALines) const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    bool UsesExcitationForIEPE() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // The given errors are replaced by those of GetExcCurrentTolerance.
    procedure::TExcitationCurrentTest& AddExcitationCurrentTest(double AReference, double ARelError, double AAbsError,
                                                                std::int32_t AChIndex) override;
    std::int32_t GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Gains and offsets of the finished tests into the module's set, written whole with the
    // adjustment date; nothing written when no finished test gave a value.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    // The excitation-current settings' points (mA); core::Exception "Unsupported range" outside 0..2.
    double GetExcCurrentLowPoint(std::int32_t ASetting) const;
    double GetExcCurrentHighPoint(std::int32_t ASetting) const;
    void GetExcCurrentTolerance(double ACurrent, double& ARelative, double& AAbsolute) const;
    std::int32_t GetInternalShuntRangeCount() const;

    const TPelmirUniversalModel& Model() const { return FModel; }

private:
    void PrepareFourChannelCheck();
    void PrepareWideCheck();
    void AddShuntTest(std::int32_t AChannel, std::int32_t ASetting, std::int32_t ASampleRate, bool ACheck);
    void AddCMRTrimTest(std::int32_t AChannel, double AFrequency, bool AAllSettings);
    void AddMonitoringTest(std::int32_t AChannel, std::int32_t ARangeIndex, double AExcitation, double ATolerance,
                           double AResistance, instruments::TBridgeMode AMode);
    void AddExcitationVoltageTests(std::int32_t AChannel, const double* AReferences, std::size_t ACount,
                                   procedure::TExcitationType AType, bool ALoad);
    void AddExcitationCurrentTests(std::int32_t AChannel, const double* AReferences, std::size_t ACount);
    void AddBridgeTests(std::int32_t AChannel);
    void AddTEDSTests(std::int32_t AChannel);
    void AddCMRCheckTests(std::int32_t AChannel);
    void AddHPFilterTests(std::int32_t AChannel);
    void AddNoiseFloorTests(std::int32_t AChannel);
    void AddLPFilterTests();
    void AddLinearityTests(std::int32_t AChannel);
    void AddExcitationSweeps(std::int32_t AChannel);
    void AddExcitationCurrentSweep(std::int32_t AChannel);

    const TPelmirUniversalModel& FModel;
};

extern template class TPelmirUniversalModule<TPelmirTestModule>;
extern template class TPelmirUniversalModule<TTavrenTestModule>;

class TPelmirUNI4TestModule : public TPelmirUniversalModule<TPelmirTestModule> {
public:
    explicit TPelmirUNI4TestModule(devices::TUnitUnderTest* AUUT) : TPelmirUniversalModule(AUUT, pukUNI4) {}
};

class TPelmirUNI4HVTestModule : public TPelmirUniversalModule<TPelmirTestModule> {
public:
    explicit TPelmirUNI4HVTestModule(devices::TUnitUnderTest* AUUT) : TPelmirUniversalModule(AUUT, pukUNI4HV) {}
};

class TPelmirUNI8TestModule : public TPelmirUniversalModule<TTavrenTestModule> {
public:
    explicit TPelmirUNI8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirUniversalModule(AUUT, pukUNI8) {}
};

class TPelmirUNI6TestModule : public TPelmirUniversalModule<TTavrenTestModule> {
public:
    explicit TPelmirUNI6TestModule(devices::TUnitUnderTest* AUUT) : TPelmirUniversalModule(AUUT, pukUNI6) {}
};

} // namespace velmora::families::ethercat
