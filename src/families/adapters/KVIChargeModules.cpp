// Plans, capacitor choice, warnings and adjustments of the charge adapters.
#include "families/adapters/KVIChargeModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"

#include <algorithm>
#include <cmath>

namespace velmora::families::adapters {

void KVIChargeRange(double AMeasured, double AReferenceCharge, double AOffset, double AFullRange, double AFallbackMin,
                    double AFallbackMax, double& AElecMin, double& AElecMax)
{
    const double s = AMeasured / AReferenceCharge;
    AElecMin = AOffset - s * AFullRange;
    AElecMax = s * AFullRange + AOffset;
    KVIFiniteRange(AElecMin, AElecMax, AFallbackMin, AFallbackMax);
}

double KVICHGDCStepVoltage(std::int32_t ARangeIndex, double ACapacitance)
{
    const double voltage = TKVIStatusCHGHelper::GetMaxFullRange(ARangeIndex) / ACapacitance / 2;
    if (!std::isfinite(voltage))
        return 0.1;
    return std::clamp(voltage, 0.1, 4.5);
}

namespace {

// The ideal capacitance in nF as the operator reads it ("1", "100").
QString KVIChargeNanoFarads(double APicoFarads) { return core::FloatToStr(APicoFarads / 1000); }

} // namespace

// ---- TKVI_CHG50 ----------------------------------------------------------------------------------

TKVI_CHG50::TKVI_CHG50(devices::TUnitUnderTest* AUUT)
    : TKVIModule(AUUT), FAdapter(std::make_unique<instruments::TChargeAdapterProps>())
{
}

TKVI_CHG50::~TKVI_CHG50() = default;

instruments::TChargeAdapterType TKVI_CHG50::GetNeedsChargeAdapterType() const { return instruments::catRevision1; }

void TKVI_CHG50::SelectChargeAdapter()
{
    if (FAdapter->Initialized() || !instruments::IsStandardExternalDevicesAssigned())
        return;
    instruments::TChargeAdapterPropsList& list = instruments::StandardExternalDevices().ChargeAdapters();
    const QStringList& assignments = list.Assignments();
    if (ModuleIndex() < 0 || ModuleIndex() >= assignments.size())
        return;
    if (const instruments::TChargeAdapterProps* found = list.FindBySerialNumber(assignments.at(ModuleIndex())))
        FAdapter->Assign(*found);
}

double TKVI_CHG50::GetAdapterCapacitance() const { return FAdapter->CapacitorValue(); }

bool TKVI_CHG50::IsValidCapacitance(double ACapacitance) const
{
    return std::abs(ACapacitance - GetIdealCapacitance()) <= 50;
}

void TKVI_CHG50::GetUserWarnings(QStringList& ALines) const
{
    TKVIModule::GetUserWarnings(ALines);
    if (FAdapter->Initialized()) {
        if (!IsValidCapacitance(GetAdapterCapacitance()))
            ALines << QStringLiteral("Charge calibration adapter with capacitance of ") +
                          KVIChargeNanoFarads(GetIdealCapacitance()) + QStringLiteral(" nF is required.");
        if (core::Now() > FAdapter->ExpDate())
            ALines << QStringLiteral("Charge calibration adapter (serial number ") + FAdapter->SerialNumber() +
                          QStringLiteral(") has expired.");
    } else {
        ALines << QStringLiteral("Charge calibration adapter must be selected.");
    }
    if (instruments::IsStandardExternalDevicesAssigned() &&
        dynamic_cast<instruments::TAgilent34401A*>(instruments::StandardExternalDevices().Multimeter()))
        ALines << QStringLiteral("Multimeter may not support some functionalities required for calibration.");
}

void TKVI_CHG50::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TKVIModule::PrepareModule(ACalibrationStep);
    SelectChargeAdapter();
    if (!FAdapter->Initialized())
        return;
    auto device = std::make_unique<instruments::TExtDevice>();
    device->InitDevice(QStringLiteral("Marokin"), QStringLiteral("Charge adapter"),
                       KVIChargeNanoFarads(GetIdealCapacitance()) + QStringLiteral(" nF"), FAdapter->SerialNumber(),
                       FAdapter->ExpDate(), FAdapter->CertNumber(), QString(), QString());
    AddExternalDevice(std::move(device));
}

bool TKVI_CHG50::BeginPlan(const QString& AVersion)
{
    SetProcedureVersion(AVersion);
    SelectChargeAdapter();
    return IsValidCapacitance(GetAdapterCapacitance());
}

procedure::TChargeTest& TKVI_CHG50::AddKVIChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AVoltage)
{
    auto& test = AddTest(std::make_unique<procedure::TChargeTest>());
    test.WithTestBoardMode(instruments::tbmKVI_ACC).WithBivane(false, false);
    test.InitChargeTest(ARangeIndex, ARange, AVoltage, 1000);
    test.WithReferenceCapacitance(GetIdealCapacitance()).WithActualCapacitance(GetAdapterCapacitance());
    return test;
}

void TKVI_CHG50::PrepareAdjustment()
{
    if (!BeginPlan(QStringLiteral("1.0")))
        return;
    AddKVIChargeTest(0, RangeName(), 10).WithMeasureOffsetEnabled(true);
}

void TKVI_CHG50::PrepareCheck()
{
    if (!BeginPlan(QStringLiteral("1.0")))
        return;
    AddKVIChargeTest(0, RangeName(), 10);
    AddKVIChargeTest(0, RangeName(), CheckHighVoltage());
    auto& offset = AddTest(std::make_unique<procedure::TChargeOffsetTest>());
    offset.WithSampleRate(0).WithBivane(false, false);
    offset.InitChargeOffsetTest(0, RangeName(), 0, 0, 20);
    // Negative maximum errors select the default of a test without filter frequency (0.5 dB).
    auto& lp = AddTest(std::make_unique<procedure::TChgLPFilterTest>());
    lp.InV = 30;
    lp.ChangeCapacitorValue(GetAdapterCapacitance());
    lp.AddFilterPoint(10000, 0, -0.1);
    lp.AddFilterPoint(100000, 0, -0.3);
    lp.WithFilterName(lp.PrepareFilterName());
    auto& lpHigh = AddTest(std::make_unique<procedure::TChgLPFilterTest>());
    lpHigh.InV = 3;
    lpHigh.ChangeCapacitorValue(GetAdapterCapacitance());
    lpHigh.AddFilterPoint(200000, 0, 1);
    lpHigh.WithFilterName(lpHigh.PrepareFilterName());
    const double coupling = Teds() ? GetAdapterType().ACCoupling : 0.0;
    AddChargeHPFilterTest(0, GetAdapterCapacitance(), coupling, HPFactor()).WithInputVoltage(7);
}

void TKVI_CHG50::AdjustModule()
{
    if (!Teds())
        return;
    teds::TAmplProps& props = Teds()->AmplProps();
    for (procedure::TChargeTest* test : FinishedTests<procedure::TChargeTest>()) {
        double elecMin = 0, elecMax = 0;
        KVIChargeRange(test->MeasuredCharge(), test->ReferenceCharge(), test->MeasuredOffset(), FullRange(),
                       props.JWQ_ElecValMin(), props.JWQ_ElecValMax(), elecMin, elecMax);
        props.SetJWQ_ElecValMin(elecMin);
        props.SetJWQ_ElecValMax(elecMax);
    }
}

QString TKVI_CHG50::ClassName() const { return QStringLiteral("TKVI_CHG50"); }

QString TKVI_CHG100::ClassName() const { return QStringLiteral("TKVI_CHG100"); }

QString TKVI_CHG_DIFF::ClassName() const { return QStringLiteral("TKVI_CHG_DIFF"); }

// ---- TKVI_CHG_DC_Module --------------------------------------------------------------------------

TKVI_CHG_DC_Module::TKVI_CHG_DC_Module(devices::TUnitUnderTest* AUUT)
    : TKVI_CHG50(AUUT), FStatus(std::make_unique<TKVIStatusCHGHelper>())
{
}

TKVI_CHG_DC_Module::~TKVI_CHG_DC_Module() = default;

bool TKVI_CHG_DC_Module::IsValidCapacitance(double ACapacitance) const
{
    return std::abs(ACapacitance - 100000) <= 5000;
}

void TKVI_CHG_DC_Module::PrepareAdjustment()
{
    if (!BeginPlan(QStringLiteral("1.1")))
        return;
    AddKVIChargeTest(0, QStringLiteral("500000 pC"), 2).WithMeasureOffsetEnabled(true).WithHPFilter(0);
    AddKVIChargeTest(1, QStringLiteral("50000 pC"), 0.2).WithMeasureOffsetEnabled(true).WithHPFilter(0);
}

void TKVI_CHG_DC_Module::PrepareCheck()
{
    if (!BeginPlan(QStringLiteral("1.2")))
        return;
    AddKVIChargeTest(0, QStringLiteral("500000 pC"), 2).WithHPFilter(3);
    AddKVIChargeTest(1, QStringLiteral("50000 pC"), 0.2).WithHPFilter(3);
    AddTest(std::make_unique<procedure::TChargeDriftTest>())
        .InitChargeDriftTest(0, QStringLiteral("500000 pC"), 0, 0, 1.0)
        .WithIntervalTime(10000)
        .WithUnit(QStringLiteral("pC/s"));
    AddTest(std::make_unique<procedure::TChargeDriftTest>())
        .InitChargeDriftTest(1, QStringLiteral("50000 pC"), 0, 0, 0.5)
        .WithIntervalTime(10000)
        .WithUnit(QStringLiteral("pC/s"));
    // All four run in range 0.
    AddChargeHPFilterTest(4, GetAdapterCapacitance(), 0.14, 0.1);
    AddChargeHPFilterTest(3, GetAdapterCapacitance(), 0.014, 0.1);
    AddChargeHPFilterTest(2, GetAdapterCapacitance(), 0.0014, 0.1);
    AddChargeHPFilterTest(1, GetAdapterCapacitance(), 0.00014, 0.1);
}

void TKVI_CHG_DC_Module::InitAIScaling(procedure::TCalibrationStep ACalibrationStep)
{
    TKVIModule::InitAIScaling(ACalibrationStep);
    for (std::int32_t group = 0; group < 2; ++group) {
        FGroupFactor[std::size_t(group)] = 1.0;
        FGroupOffset[std::size_t(group)] = 0.0;
        if (ACalibrationStep == procedure::csAdjustment || !Teds())
            continue;
        try {
            teds::TAmplProps& props = Teds()->AmplProps();
            const TKVIScaling scaling = KVIScalingFromRanges(props.GetKVIPhyMin(group), props.GetKVIPhyMax(group),
                                                             props.GetKVIElecMin(group), props.GetKVIElecMax(group));
            FGroupFactor[std::size_t(group)] = scaling.Factor;
            FGroupOffset[std::size_t(group)] = scaling.Offset;
        } catch (const std::exception&) {
            // That group measures unscaled.
        }
    }
}

void TKVI_CHG_DC_Module::AdjustModule()
{
    if (!Teds())
        return;
    teds::TAmplProps& props = Teds()->AmplProps();
    for (procedure::TChargeTest* test : FinishedTests<procedure::TChargeTest>()) {
        const std::int32_t group = GetRangeGroup(test->RangeIndex());
        double elecMin = 0, elecMax = 0;
        KVIChargeRange(test->MeasuredCharge(), test->ReferenceCharge(), test->MeasuredOffset(),
                       TKVIStatusCHGHelper::GetMaxFullRange(group), props.GetKVIElecMin(group),
                       props.GetKVIElecMax(group), elecMin, elecMax);
        props.SetKVIElecMin(group, elecMin);
        props.SetKVIElecMax(group, elecMax);
    }
}

QString TKVI_CHG_DC_Module::ClassName() const { return QStringLiteral("TKVI_CHG_DC_Module"); }

} // namespace velmora::families::adapters
