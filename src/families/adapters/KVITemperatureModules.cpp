// Plans, scaling and adjustments of the temperature adapters.
#include "families/adapters/KVITemperatureModules.h"

#include "families/adapters/MaroKVIStatusHelperUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora::families::adapters {

instruments::TSensorScalingType KVIThermocoupleTypeOf(const QString& AProductName)
{
    static const std::pair<const char*, instruments::TSensorScalingType> names[] = {
        {"TH-K", instruments::sstTypeK}, {"TH-J", instruments::sstTypeJ}, {"TH-T", instruments::sstTypeT},
        {"TH-R", instruments::sstTypeR}, {"TH-S", instruments::sstTypeS}, {"TH-E", instruments::sstTypeE},
        {"TH-C", instruments::sstTypeC}};
    for (const auto& [text, type] : names)
        if (AProductName.contains(QLatin1String(text)))
            return type;
    return instruments::sstNone;
}

namespace {

struct TKVIThermoPoint {
    double Reference;
    double AbsErr;
};

void KVIAddTemperatureTest(TKVIModule& AModule, instruments::TSensorScalingType AType,
                           const std::vector<TKVIThermoPoint>& APoints)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.ScalingType = AType;
    for (const TKVIThermoPoint& point : APoints)
        test.AddMeasPoint(point.Reference, point.AbsErr, 0);
}

} // namespace

// ---- TKVI_THModule -------------------------------------------------------------------------------

TKVI_THModule::TKVI_THModule(devices::TUnitUnderTest* AUUT)
    : TKVIModule(AUUT),
      FSensorScaling(std::make_unique<instruments::TSensorScaling>(instruments::sstNone,
                                                                   std::numeric_limits<double>::quiet_NaN()))
{
}

TKVI_THModule::~TKVI_THModule() = default;

void TKVI_THModule::PrepareAdapter() { FSensorScaling->SetScalingType(KVIThermocoupleTypeOf(ProductName())); }

void TKVI_THModule::InitAIScaling(procedure::TCalibrationStep ACalibrationStep)
{
    FAIFactor = 1;
    FAIOffset = 0;
    if (ACalibrationStep == procedure::csAdjustment || !Teds())
        return;
    const double offset = GetAdapterType().DefScaleX1 - Teds()->AmplProps().JWQ_ElecValMin();
    FAIOffset = std::isfinite(offset) ? offset : 0.0;
}

void TKVI_THModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    KVIAddTemperatureTest(*this, FSensorScaling->ScalingType(), {{0, 0}});
}

void TKVI_THModule::PrepareCheck()
{
    const instruments::TSensorScalingType type = FSensorScaling->ScalingType();
    switch (type) {
    case instruments::sstTypeK:
        SetProcedureVersion(QStringLiteral("1.2"));
        KVIAddTemperatureTest(*this, type, {{-150, 2}, {0, 1}, {100, 1}, {500, 1}, {1300, 1}});
        break;
    case instruments::sstTypeJ:
        SetProcedureVersion(QStringLiteral("1.2"));
        KVIAddTemperatureTest(*this, type, {{-150, 2}, {0, 1}, {100, 1}, {400, 1}, {800, 1}, {1190, 1}});
        break;
    case instruments::sstTypeT:
        SetProcedureVersion(QStringLiteral("1.2"));
        KVIAddTemperatureTest(*this, type, {{-150, 2}, {0, 1}, {100, 1}, {390, 1}});
        break;
    case instruments::sstTypeE:
        SetProcedureVersion(QStringLiteral("1.2"));
        KVIAddTemperatureTest(*this, type, {{-150, 2}, {0, 1}, {100, 1}, {500, 1}, {990, 1}});
        break;
    case instruments::sstTypeR:
    case instruments::sstTypeS:
        SetProcedureVersion(QStringLiteral("1.0"));
        KVIAddTemperatureTest(*this, type, {{0, 1}, {500, 1}, {1000, 1}, {1700, 1}});
        break;
    case instruments::sstTypeC:
        SetProcedureVersion(QStringLiteral("1.1"));
        KVIAddTemperatureTest(*this, type, {{10, 1}, {500, 1}, {1000, 1}, {2300, 2}});
        break;
    default:
        // A type the adapter does not name: no check.
        break;
    }
}

void TKVI_THModule::AdjustModule()
{
    if (!Teds())
        return;
    const teds::TJWQType row = GetAdapterType();
    const std::vector<double>& table = FSensorScaling->ScaleArr();
    const double zeroIndex = std::nearbyint(-FSensorScaling->ScaleMin() / 10);
    if (!(zeroIndex >= 0 && zeroIndex < double(table.size())))
        return;
    const double tableZero = table[std::size_t(zeroIndex)] / 1000;
    for (procedure::TTemperatureTest* test : FinishedTests<procedure::TTemperatureTest>()) {
        if (test->MeasPointCount() == 0)
            continue;
        const double c = tableZero - test->MeasPoint(0).RawValue;
        double elecMin = row.DefScaleX1 - c;
        double elecMax = row.DefScaleX2 - c;
        KVIFiniteRange(elecMin, elecMax, row.DefScaleX1, row.DefScaleX2);
        Teds()->AmplProps().SetJWQ_ElecValMin(elecMin);
        Teds()->AmplProps().SetJWQ_ElecValMax(elecMax);
    }
}

QString TKVI_THModule::ClassName() const { return QStringLiteral("TKVI_THModule"); }

// ---- TKVI_THUModule ------------------------------------------------------------------------------

TKVI_THUModule::TKVI_THUModule(devices::TUnitUnderTest* AUUT)
    : TKVI_THModule(AUUT), FStatus(std::make_unique<TKVIStatusTHUHelper>())
{
}

TKVI_THUModule::~TKVI_THUModule() = default;

void TKVI_THUModule::PrepareAdapter()
{
    TKVI_THModule::PrepareAdapter();
    SensorScaling().SetScalingType(instruments::sstTypeT);
}

void TKVI_THUModule::InitAIScaling(procedure::TCalibrationStep ACalibrationStep)
{
    TKVI_THModule::InitAIScaling(ACalibrationStep);
    FAIOffset = 0;
}

void TKVI_THUModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    auto& test = AddTest(std::make_unique<procedure::TTemperatureAdjustTest>());
    test.AdjustmentCheckSupported = true;
    test.ScalingType = instruments::sstTypeT;
    test.AddMeasPoint(25, 5, 0);
}

void TKVI_THUModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    KVIAddTemperatureTest(*this, instruments::sstTypeT, {{-150, 2}, {0, 1}, {100, 1}, {400, 1}});
}

QString TKVI_THUModule::ClassName() const { return QStringLiteral("TKVI_THUModule"); }

// ---- TKVI_RTDModule ------------------------------------------------------------------------------

void TKVI_RTDModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddTest(std::make_unique<procedure::TResistanceTest>())
        .InitLinearityTest(0, QString(), 0, 1.0, 1.0, 0, 6000, 6000, QStringLiteral("Ohm"));
}

void TKVI_RTDModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const auto& [low, high, step] : {std::tuple{0.0, 100.0, 100.0}, std::tuple{1000.0, 2000.0, 1000.0},
                                          std::tuple{3000.0, 6000.0, 3000.0}})
        AddTest(std::make_unique<procedure::TResistanceTest>())
            .InitLinearityTest(0, QString(), 0, 0.02, 0.04, low, high, step, QStringLiteral("Ohm"));
}

void TKVI_RTDModule::AdjustModule()
{
    if (!Teds())
        return;
    for (procedure::TResistanceTest* test : FinishedTests<procedure::TResistanceTest>()) {
        const auto& points = test->MeasGroup().SingleMeasurements;
        if (points.size() < 2 || !std::isfinite(points[0].MeasuredValue) || !std::isfinite(points[1].MeasuredValue))
            continue;
        Teds()->AmplProps().SetJWQ_ElecValMin(points[0].MeasuredValue);
        Teds()->AmplProps().SetJWQ_ElecValMax(points[1].MeasuredValue);
    }
}

QString TKVI_RTDModule::ClassName() const { return QStringLiteral("TKVI_RTDModule"); }

} // namespace velmora::families::adapters
