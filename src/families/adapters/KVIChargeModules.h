// The charge adapters: 50000 pC (also the base of the others), 100000 pC, differential, and the
// DC-coupled adapter with two ranges whose range and filter are switched through its configuration
// byte. Each is calibrated through a calibration capacitor of the station (assigned to the
// adapter's input in the station's charge-adapter list); plans are built only when that capacitor
// fits the adapter. Threads: as TKVIModule.
#pragma once

#include "families/adapters/KVIModuleUnit.h"

#include <array>
#include <memory>

namespace velmora::instruments {
class TChargeAdapterProps;
} // namespace velmora::instruments

namespace velmora::procedure {
class TChargeTest;
} // namespace velmora::procedure

namespace velmora::families::adapters {

class TKVIStatusCHGHelper;

// The electrical range of a charge adapter of full range AFullRange (pC) from a charge test:
// s = AMeasured / AReferenceCharge; min = offset - s x full range, max = s x full range + offset.
// A zero reference or a result that is not finite keeps AFallbackMin..AFallbackMax.
void KVIChargeRange(double AMeasured, double AReferenceCharge, double AOffset, double AFullRange, double AFallbackMin,
                    double AFallbackMax, double& AElecMin, double& AElecMax);
// The DC-coupled adapter's high-pass step voltage: full range of the range / capacitance / 2,
// limited to 0.1 .. 4.5 V (0.1 V for a capacitance that gives no number).
double KVICHGDCStepVoltage(std::int32_t ARangeIndex, double ACapacitance);

class TKVI_CHG50 : public TKVIModule {
public:
    explicit TKVI_CHG50(devices::TUnitUnderTest* AUUT);
    ~TKVI_CHG50() override;

    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override;
    void GetUserWarnings(QStringList& ALines) const override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    void AdjustModule() override;
    QString ClassName() const override;

    // Copies the station capacitor assigned to this input, unless one is selected already.
    virtual void SelectChargeAdapter();
    // pF.
    virtual double GetIdealCapacitance() const { return 1000; }
    virtual double GetAdapterCapacitance() const;
    virtual bool IsValidCapacitance(double ACapacitance) const;

    instruments::TChargeAdapterProps& Adapter() const { return *FAdapter; }

protected:
    // The full range of the adapter in pC.
    virtual double FullRange() const { return 50000; }
    virtual QString RangeName() const { return QStringLiteral("50000pC"); }
    virtual double CheckHighVoltage() const { return 35; }
    virtual double HPFactor() const { return ModType() == mtJWQ ? 0.2 : 0.1; }
    // The procedure version stored, the capacitor selected; false when it does not fit.
    bool BeginPlan(const QString& AVersion);
    procedure::TChargeTest& AddKVIChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AVoltage);

    std::unique_ptr<instruments::TChargeAdapterProps> FAdapter;
};

class TKVI_CHG100 : public TKVI_CHG50 {
public:
    using TKVI_CHG50::TKVI_CHG50;
    QString ClassName() const override;

protected:
    double FullRange() const override { return 100000; }
    QString RangeName() const override { return QStringLiteral("100000pC"); }
    double CheckHighVoltage() const override { return 70; }
    double HPFactor() const override { return 0.1; }
};

class TKVI_CHG_DIFF : public TKVI_CHG50 {
public:
    using TKVI_CHG50::TKVI_CHG50;
    QString ClassName() const override;
};

class TKVI_CHG_DC_Module : public TKVI_CHG50 {
public:
    explicit TKVI_CHG_DC_Module(devices::TUnitUnderTest* AUUT);
    ~TKVI_CHG_DC_Module() override;

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void InitAIScaling(procedure::TCalibrationStep ACalibrationStep) override;
    void AdjustModule() override;
    QString ClassName() const override;
    // The adapter's own procedures (KVIAdapterConfigProcedures.cpp); a configuration or charge
    // reset the adapter does not confirm finishes the test failed.
    bool PerformChargeTest(procedure::TChargeTest& ATest) override;
    bool PerformChargeDriftTest(procedure::TChargeDriftTest& ATest) override;
    bool PerformHPFilterTest(procedure::THPFilterTest& ATest) override;
    double GetIdealCapacitance() const override { return 100000; }
    bool IsValidCapacitance(double ACapacitance) const override;

    // 0 for range 0, 1 for every other range.
    static std::int32_t GetRangeGroup(std::int32_t ARangeIndex) { return ARangeIndex == 0 ? 0 : 1; }
    double GroupFactor(std::int32_t AGroup) const { return FGroupFactor.at(std::size_t(AGroup)); }
    double GroupOffset(std::int32_t AGroup) const { return FGroupOffset.at(std::size_t(AGroup)); }
    TKVIStatusCHGHelper& Status() const { return *FStatus; }

private:
    // Range and filter written to the adapter (and with ASetRange the DAQ range for the range);
    // true when the adapter confirmed the configuration.
    bool Configure(std::int32_t ARangeIndex, std::int32_t AFilterIndex, bool ASetRange);
    bool ChargeResetConfirmed();

    std::unique_ptr<TKVIStatusCHGHelper> FStatus;
    std::array<double, 2> FGroupFactor{1.0, 1.0};
    std::array<double, 2> FGroupOffset{0.0, 0.0};
};

} // namespace velmora::families::adapters
