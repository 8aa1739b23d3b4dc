// Plans and adjustments of the voltage, shunt and current-transducer adapters.
#include "families/adapters/KVIVoltageCurrentModules.h"

#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace velmora::families::adapters {

void KVIGainOffsetRange(double APhysMin, double APhysMax, double AGain, double AOffset, double& AElecMin,
                        double& AElecMax)
{
    AElecMin = (APhysMin - AGain * AOffset) / AGain;
    AElecMax = (APhysMax - AGain * AOffset) / AGain;
    KVIFiniteRange(AElecMin, AElecMax, APhysMin, APhysMax);
}

namespace {

using procedure::TAIHVTest;
using procedure::TCMRCheckTest;
using procedure::TKVIACCurrentTest;
using procedure::TKVIDCCurrentTest;
using procedure::TLPFilterTest;
using procedure::TShuntResistorTest;

TAIHVTest& KVIVoltageAITest(TKVIModule& AModule, double AReference)
{
    auto& test = AModule.AddTest(std::make_unique<TAIHVTest>());
    test.InitAITest(-1, QString(), 0, 0, 0, AReference, QStringLiteral("V"));
    return test;
}

TAIHVTest& KVIVoltageLinearity(TKVIModule& AModule, double ARel, double AAbs, double AMin, double AMax, double AStep)
{
    auto& test = AModule.AddTest(std::make_unique<TAIHVTest>());
    test.InitLinearityTest(-1, QString(), 0, ARel, AAbs, AMin, AMax, AStep, QStringLiteral("V"));
    return test;
}

TLPFilterTest& KVIVoltageLP(TKVIModule& AModule, double AInV, double AFrequency, double AMaxErr)
{
    auto& test = AModule.AddTest(std::make_unique<TLPFilterTest>());
    test.InV = AInV;
    test.AddFilterPoint(AFrequency, 0, AMaxErr);
    test.WithFilterName(test.PrepareFilterName());
    return test;
}

TCMRCheckTest& KVIVoltageCMR(TKVIModule& AModule, double AInputVoltage, double ATypical)
{
    auto& test = AModule.AddTest(std::make_unique<TCMRCheckTest>());
    test.InitCMRTest(0, 0, QString(), AInputVoltage, 1000);
    test.MaxErr = 0;
    test.TypicalCMR = ATypical;
    return test;
}

template <class TTest>
TTest& KVICurrentTest(TKVIModule& AModule, double ARel, double AAbs, const QString& AUnit,
                      std::initializer_list<double> APoints, std::int32_t AWarmup)
{
    auto& test = AModule.AddTest(std::make_unique<TTest>());
    if constexpr (std::is_same_v<TTest, TKVIACCurrentTest>)
        test.InitKVIACCurrentTest(ARel, AAbs, 50, 1, AUnit);
    else
        test.InitKVIDCCurrentTest(ARel, AAbs, 1, AUnit);
    for (double point : APoints)
        test.AddMeasurement(point);
    test.WarmupSeconds = AWarmup;
    return test;
}

void KVISRCheck(TKVIModule& AModule, double ADCMax, double AACMax)
{
    auto& dc = AModule.AddTest(std::make_unique<TKVIDCCurrentTest>());
    dc.InitKVIDCCurrentLinearityTest(0.5, 0.02, -ADCMax, ADCMax, 0.5, 1, QStringLiteral("A"));
    dc.WarmupSeconds = 2;
    auto& ac = AModule.AddTest(std::make_unique<TKVIACCurrentTest>());
    ac.InitKVIACCurrentLinearityTest(0.5, 0.02, 50, 0.5, AACMax, 0.5, 1, QStringLiteral("A"));
    ac.WarmupSeconds = 2;
}

void KVISetGainWindow(procedure::TSingleTest& ATest, float ACentre, float AHalfWidth, bool AWithAC)
{
    auto* current = dynamic_cast<TKVIDCCurrentTest*>(&ATest);
    if (!current || (!AWithAC && dynamic_cast<TKVIACCurrentTest*>(&ATest)))
        return;
    current->SetExpectedAdjustmentGain(ACentre - AHalfWidth, ACentre + AHalfWidth);
}

// Each finished analog input test's gain and offset undo the physical range.
void KVIAdjustVoltageModule(TKVIModule& AModule)
{
    teds::TTeds* tedsModel = AModule.Teds();
    if (!tedsModel)
        return;
    const teds::TJWQType row = AModule.GetAdapterType();
    for (procedure::TAITest* test : AModule.FinishedTests<procedure::TAITest>()) {
        const double gain = test->MeasGroup().CalculateGain(false);
        const double offset = test->MeasGroup().CalculateOffset() / 1000;
        double elecMin = 0, elecMax = 0;
        KVIGainOffsetRange(row.ScaleY1, row.ScaleY2, gain, offset, elecMin, elecMax);
        tedsModel->AmplProps().SetJWQ_ElecValMin(elecMin);
        tedsModel->AmplProps().SetJWQ_ElecValMax(elecMax);
    }
}

} // namespace

// ---- TKVI_V200Module -----------------------------------------------------------------------------

void TKVI_V200Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVIVoltageAITest(*this, 150);
}

void TKVI_V200Module::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    if (ModType() == mtJWQ) {
        // The older line is judged at the ends with 2 % (not 0.02 %), then in the middle.
        KVIVoltageLinearity(*this, 2.0, 0.006, -200, 200, 400);
        KVIVoltageLinearity(*this, 0.02, 0.006, -140, 140, 140);
    } else {
        KVIVoltageLinearity(*this, 0.02, 0.005, -200, 200, 100);
    }
    KVIVoltageLP(*this, 30, 100000, 0.5);
    KVIVoltageLP(*this, 3, 300000, 1);
    TCMRCheckTest& cmr = KVIVoltageCMR(*this, 100, 60);
    cmr.MaxCMR = TCMRCheckTest::GetMaxMeasurableCMR(100, 50, 0.001);
}

void TKVI_V200Module::AdjustModule() { KVIAdjustVoltageModule(*this); }

QString TKVI_V200Module::ClassName() const { return QStringLiteral("TKVI_V200Module"); }

// ---- TKVI_V20Module ------------------------------------------------------------------------------

void TKVI_V20Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVIVoltageAITest(*this, 16);
}

void TKVI_V20Module::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVIVoltageLinearity(*this, 0.02, 0.005, -20, 20, 40);
    KVIVoltageLinearity(*this, 0.02, 0.005, -14, 14, 14);
    KVIVoltageLP(*this, 14, 100000, 0.5);
    KVIVoltageLP(*this, 3, 200000, 1);
    KVIVoltageCMR(*this, 14, 55);
}

void TKVI_V20Module::AdjustModule() { KVIAdjustVoltageModule(*this); }

QString TKVI_V20Module::ClassName() const { return QStringLiteral("TKVI_V20Module"); }

// ---- TKVI_NOLVOModule ----------------------------------------------------------------------------

void TKVI_NOLVOModule::PrepareAdapter()
{
    if (!Teds())
        return;
    teds::TAmplProps& props = Teds()->AmplProps();
    FShuntResistance = props.CurrentShuntNominalRes();
    FShuntPower = props.CurrentShuntCustPow();
    if (!(FShuntPower >= 0.01 && FShuntPower <= 3))
        FShuntPower = 1;
}

double TKVI_NOLVOModule::MeasurementCurrent() const
{
    if (FShuntResistance == 0)
        return 0;
    const double current = std::sqrt(FShuntPower * 0.1 / FShuntResistance);
    if (!std::isfinite(current))
        return 0;
    return std::clamp(current, 0.0, 0.3);
}

void TKVI_NOLVOModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    auto& test = AddTest(std::make_unique<TShuntResistorTest>());
    test.InitAbsRelTest(FShuntResistance, 0.1, 0);
    test.IMeas = MeasurementCurrent();
}

void TKVI_NOLVOModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    auto& test = AddTest(std::make_unique<TShuntResistorTest>());
    test.InitAbsRelTest(Teds() ? Teds()->AmplProps().CurrentShuntCustRes() : 0.0, 0.03, 0);
    test.IMeas = MeasurementCurrent();
}

void TKVI_NOLVOModule::AdjustModule()
{
    if (!Teds())
        return;
    for (TShuntResistorTest* test : FinishedTests<TShuntResistorTest>())
        if (std::isfinite(test->MeasuredValue))
            Teds()->AmplProps().SetCurrentShuntCustRes(test->MeasuredValue);
}

QString TKVI_NOLVOModule::ClassName() const { return QStringLiteral("TKVI_NOLVOModule"); }

// ---- TKVI_5AModule -------------------------------------------------------------------------------

void TKVI_5AModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0, 0, QStringLiteral("A"), {5}, 10);
}

void TKVI_5AModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0.1, 0.005, QStringLiteral("A"), {5, -5, 0}, 10);
}

void TKVI_5AModule::AdjustModule()
{
    if (!Teds())
        return;
    for (TKVIDCCurrentTest* test : FinishedTests<TKVIDCCurrentTest>()) {
        const auto& points = test->MeasGroup().SingleMeasurements;
        if (points.empty() || !std::isfinite(points.front().MeasuredValue))
            continue;
        const double value = points.front().MeasuredValue;
        Teds()->AmplProps().SetJWQ_ElecValMin(-value);
        Teds()->AmplProps().SetJWQ_ElecValMax(value);
    }
}

QString TKVI_5AModule::ClassName() const { return QStringLiteral("TKVI_5AModule"); }

// ---- TKVI_10AModule ------------------------------------------------------------------------------

void TKVI_10AModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    KVISetGainWindow(ATest, 4.8f, 0.2f, true);
}

void TKVI_10AModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0, 0, QStringLiteral("A"), {3, -3, 0}, 10);
    KVICurrentTest<TKVIACCurrentTest>(*this, 0, 0, QStringLiteral("A"), {0, 3}, 10);
}

void TKVI_10AModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0.5, 0.02, QStringLiteral("A"), {10, -10, 1, -1, 0}, 10);
    KVICurrentTest<TKVIACCurrentTest>(*this, 0.5, 0.02, QStringLiteral("A"), {1, 3, 5}, 10);
}

void TKVI_10AModule::PrepareSRCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVISRCheck(*this, 10, 8.5);
}

void TKVI_10AModule::AdjustModule()
{
    if (!Teds())
        return;
    double gain = 1;
    double offset = 0;
    for (TKVIDCCurrentTest* test : FinishedTests<TKVIDCCurrentTest>()) {
        if (dynamic_cast<TKVIACCurrentTest*>(test))
            gain = test->MeasGroup().CalculateGain(false);
        else
            offset = test->MeasGroup().CalculateOffset() / 1000;
    }
    const teds::TJWQType row = GetAdapterType();
    double elecMin = 0, elecMax = 0;
    KVIGainOffsetRange(row.ScaleY1, row.ScaleY2, gain, offset, elecMin, elecMax);
    Teds()->AmplProps().SetJWQ_ElecValMin(elecMin);
    Teds()->AmplProps().SetJWQ_ElecValMax(elecMax);
}

QString TKVI_10AModule::ClassName() const { return QStringLiteral("TKVI_10AModule"); }

// ---- TKVI_20AModule ------------------------------------------------------------------------------

void TKVI_20AModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    KVISetGainWindow(ATest, 9.62f, 0.2f, true);
}

void TKVI_20AModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0, 0, QStringLiteral("A"), {14, -14, 0}, 5);
    KVICurrentTest<TKVIACCurrentTest>(*this, 0, 0, QStringLiteral("A"), {2, 6}, 5);
}

void TKVI_20AModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0.5, 0.02, QStringLiteral("A"), {20, -20, 2, -2, 0}, 2);
    KVICurrentTest<TKVIACCurrentTest>(*this, 0.5, 0.02, QStringLiteral("A"), {1, 5, 10}, 2);
}

void TKVI_20AModule::PrepareSRCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVISRCheck(*this, 20, 17);
}

QString TKVI_20AModule::ClassName() const { return QStringLiteral("TKVI_20AModule"); }

// ---- TKVI_20mAModule -----------------------------------------------------------------------------

void TKVI_20mAModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    KVISetGainWindow(ATest, 20.0f, 0.05f, false);
}

void TKVI_20mAModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0, 0, QStringLiteral("mA"), {18, -18}, 1)
        .WithTestBoardMode(instruments::tbmKVI_AICurrent);
}

void TKVI_20mAModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVICurrentTest<TKVIDCCurrentTest>(*this, 0.01, 0, QStringLiteral("mA"), {20, -20}, 1)
        .WithTestBoardMode(instruments::tbmKVI_AICurrent);
}

void TKVI_20mAModule::AdjustModule()
{
    if (!Teds())
        return;
    const teds::TJWQType row = GetAdapterType();
    for (TKVIDCCurrentTest* test : FinishedTests<TKVIDCCurrentTest>()) {
        const double gain = test->MeasGroup().CalculateGain(false);
        double elecMin = row.ScaleY1 / gain;
        double elecMax = row.ScaleY2 / gain;
        KVIFiniteRange(elecMin, elecMax, row.DefScaleX1, row.DefScaleX2);
        Teds()->AmplProps().SetJWQ_ElecValMin(elecMin);
        Teds()->AmplProps().SetJWQ_ElecValMax(elecMax);
    }
}

QString TKVI_20mAModule::ClassName() const { return QStringLiteral("TKVI_20mAModule"); }

} // namespace velmora::families::adapters
