// The X-series module classes: 16-channel LV (type 203), 8- and 6-channel ACC (204, 207), LV with
// excitation (205), strain gauge (206), 8- and 4-channel universal (208, 211) and CAN FD (209).
// Their plans, tolerances, noise-floor figures and write-backs; the tables are in
// PelmirXVoltageModules.cpp and PelmirXBridgeModules.cpp. A fit that cannot be made keeps the
// stored values; the strain-gauge and the 8-channel universal module verify what they write.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/PelmirXTestDevice.h"

namespace velmora::procedure {
enum TExcitationType : std::uint8_t;
}

namespace velmora::families::network {

class TPelmirXLV16TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXLV16TestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // A channel without a finite fit fails the module with nothing written.
    void AdjustModule() override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetChannelCount() const override;
    void FillSampleRateLists() override;
    QString ClassName() const override;
};

// The shared plan of the 8-channel and the 6-channel ACC modules.
class TPelmirXACCTestModuleBase : public TPelmirXTestModule {
public:
    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;

protected:
    explicit TPelmirXACCTestModuleBase(devices::TUnitUnderTest* AUUT, bool AIsACC8);
    // The first walk (5000 S/s pairs) and the fast correction into a record of either layout.
    template <class TRecord>
    void FillACCRecord(TRecord& ARecord);

private:
    bool FIsACC8;
};

class TPelmirXACC8TestModule : public TPelmirXACCTestModuleBase {
public:
    explicit TPelmirXACC8TestModule(devices::TUnitUnderTest* AUUT);
    void AdjustModule() override;
    std::int32_t GetChannelCount() const override;
    QString ClassName() const override;
};

class TTavrenXACC6TestModule : public TPelmirXACCTestModuleBase {
public:
    explicit TTavrenXACC6TestModule(devices::TUnitUnderTest* AUUT);
    void AdjustModule() override;
    std::int32_t GetChannelCount() const override;
    QString ClassName() const override;
};

class TPelmirXLVE8TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXLVE8TestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void AdjustModule() override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetChannelCount() const override;
    QString ClassName() const override;

    // The unit module reports hardware capabilities above 0.
    bool HasBipolarExcitation() const;
    void AddExcitationChecks(std::int32_t AChIndex);

private:
    procedure::TExcitationType ExcitationKind() const;
};

class TPelmirXSTGS8TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXSTGS8TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    // The inherited step, then every range test measures with the short type stNoGndMidExc.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    std::int32_t GetDefaultMeasurementMode() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void AdjustModule() override;
    std::int32_t GetBridgeShuntCount() const override;
    double GetBridgeShuntResistance(std::int32_t AIndex) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetChannelCount() const override;
    void FillSampleRateLists() override;
    bool UsesVerifiedWrite() const override;
    QString ClassName() const override;

    void AddCMRChecks(std::int32_t AChIndex);
    void AddLPFilterChecks();
};

class TPelmirXUNI8TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXUNI8TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    // Older hardware with firmware for the new one: the major hardware version becomes 2.
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override;
    std::int32_t GetDefaultMeasurementMode() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void AdjustModule() override;
    std::int32_t GetBridgeShuntCount() const override;
    double GetBridgeShuntResistance(std::int32_t AIndex) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetChannelCount() const override;
    bool UsesVerifiedWrite() const override;
    // True: the module's IEPE source is its programmable current source, set as an excitation in
    // mA (its IEPE current checks name 4 to 20 mA and no excitation index; its sensor-status check
    // sets an excitation of 8).
    bool UsesExcitationForIEPE() const override;
    QString ClassName() const override;

    // The unit module's major hardware version is above 1 (five ranges).
    bool IsNewHW() const;
    // The module's firmware is 0.0.0.64 or newer.
    bool IsFirmwareForNewHW() const;
    bool ChangeHWVersion(const QString& AVersion, bool ADoChange);
    void AddCMRChecks(std::int32_t AChIndex);
    // Current range 0, 1, 2: 26 / 95, 2 / 18, 0.015 / 0.95 mA; another raises core::Exception.
    static double GetExcitationCurrentLowPoint(std::int32_t ARange);
    static double GetExcitationCurrentHighPoint(std::int32_t ARange);
};

class TPelmirXCANFD4TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXCANFD4TestModule(devices::TUnitUnderTest* AUUT);

    // One CAN channel per port.
    void InitModuleChannels() override;
    void PrepareCheck() override;
    void GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const override;
    void GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    std::int32_t GetChannelCount() const override;
    QString ClassName() const override;
};

class TPelmirXUNI4TestModule : public TPelmirXTestModule {
public:
    explicit TPelmirXUNI4TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // As the base, the board channel counted from the module's first analog input.
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    std::int32_t GetDefaultMeasurementMode() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void AdjustModule() override;
    std::int32_t GetBridgeShuntCount() const override;
    double GetBridgeShuntResistance(std::int32_t AIndex) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetChannelCount() const override;
    void FillSampleRateLists() override;
    QString ClassName() const override;

    bool IsHighIsolated() const;
    void AddCMRChecks(std::int32_t AChIndex);
    // Excitation index 0 .. 5: 2, 4, 8, 12, 16, 20 mA; another raises core::Exception.
    static double GetIEPEExcitationCurrent(std::int32_t AIndex);
};

} // namespace velmora::families::network
