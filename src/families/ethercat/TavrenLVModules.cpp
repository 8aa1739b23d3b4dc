// The LV and second-generation LV modules: their constant tables, plans and write-back.
#include "families/ethercat/TavrenLVModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"

namespace velmora::families::ethercat {


namespace {

constexpr std::int32_t LVSamplerates[] = {100, 5000, 10000, 20000};
// The adjustment's rates: the slow path at 5000 S/s, the fast one at 20000 S/s.
constexpr std::int32_t LVSlowAdjustmentRate = 5000;
constexpr std::int32_t LVAdjustmentRates[] = {LVSlowAdjustmentRate, 20000};
constexpr double LVFraction = 0.98;
constexpr double LVRelativeError = 0.03;
constexpr double LVAbsoluteError = 0.005;

struct TLV2NoiseFloorRow {
    std::int32_t SampleRate;
    double Typical;
};
constexpr TLV2NoiseFloorRow LV2NoiseFloorRows[] = {{100, 120}, {5000, 109}, {10000, 106}, {20000, 103}};

// The expected adjustment gain of the second generation by range (a window of +-0.2 around it).
constexpr double LV2Gain100V = 0.95;
constexpr double LV2Gain50V = 1.03;
constexpr double LVGainHalfWindow = 0.2;
// Connector type 3 inverts the input.
constexpr std::int32_t LVInvertedConnectorType = 3;

} // namespace

TTavrenLVTestModule::TTavrenLVTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenLVTestModule::FillAISampleratesList();
    TTavrenLVTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenLVTestModule::ClassName() const { return QStringLiteral("TTavrenLVTestModule"); }
bool TTavrenLVTestModule::GetNeedsMultimeter() const { return false; }
bool TTavrenLVTestModule::GetSupportsISO17025Calibration() const { return true; }
double TTavrenLVTestModule::GetMaxAIGainDrift() const { return 20; }
double TTavrenLVTestModule::GetMaxAIOffsetDrift(std::int32_t) const { return 10; }
double TTavrenLVTestModule::GetRange(std::int32_t) const { return 100; }

void TTavrenLVTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                         double& AAbsolute) const
{
    TTavrenTestModule::GetAITolerance(ARangeIndex, ASampleRate, ARelative, AAbsolute);
    ARelative = LVRelativeError;
    AAbsolute = LVAbsoluteError;
}

void TTavrenLVTestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t, double& ATypical,
                                                     double& AMaxError) const
{
    ATypical = 98.0;
    AMaxError = 8.0;
}

void TTavrenLVTestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FAISamplerates.Clear();
    for (const std::int32_t rate : LVSamplerates)
        FAISamplerates.Add(rate);
}

void TTavrenLVTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : LVSamplerates)
        FNoiseFloorSamplerates.Add(rate);
}

void TTavrenLVTestModule::PrepareAdjustment()
{
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : LVAdjustmentRates)
            AddAITest(0, rate, ch, LVFraction);
}

void TTavrenLVTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.5"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates)
            AddAITest(0, rate, ch, LVFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            AddNoiseFloorTest(0, rate, ch);
    }
    AddLPFilterTests();
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenLVTestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            AddAITest(0, rate, ch, LVFraction);
            AddNoiseFloorTest(0, rate, ch);
            double relative = 0;
            double absolute = 0;
            GetAITolerance(0, rate, relative, absolute);
            const double range = GetRange(0);
            auto& linearity = AddTest(std::make_unique<procedure::TAITest>());
            linearity.InitLinearityTest(0, GetRangeName(0), rate, relative, absolute, -range, range, range / 10,
                                        QStringLiteral("V"));
            linearity.SetModuleChIndex(ch);
        }
}

void TTavrenLVTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            AddISO17025AIDCTest(0, rate, ch, LVFraction);
}

void TTavrenLVTestModule::AddLPFilterTestsWith(const TLPFilterPointRow* APoints, std::size_t ACount)
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddTest(std::make_unique<procedure::TLPFilterTest>());
        test.WithRangeIndex(0)
            .WithRange(QString::number(core::Round(GetRange(0))) + QStringLiteral("V"))
            .WithSampleRate(20000)
            .WithLPFilter(0)
            .WithHPFilter(0)
            .WithBivane(false, false);
        test.WithFilterName(test.PrepareFilterName());
        test.InV = 7.0;
        test.UseMultimeter = false;
        for (std::size_t i = 0; i < ACount; ++i)
            test.AddFilterPoint(APoints[i].Frequency, APoints[i].Expected, -1);
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
        test.SetModuleChIndex(ch);
    }
}

void TTavrenLVTestModule::AddLPFilterTests()
{
    static constexpr TLPFilterPointRow points[] = {{9000, 0}};
    AddLPFilterTestsWith(points, std::size(points));
}

void TTavrenLVTestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenLVCalib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        const procedure::TAnalogMeasGroup& group = test->MeasGroup();
        if (!TavrenPairComputableOrLogged(group, ch, test->RangeIndex()))
            continue;
        if (test->SampleRate() == LVSlowAdjustmentRate) {
            TavrenCoefficient(calib.VoltageSlowGain, ch) = static_cast<float>(group.CalculateGain(false));
            TavrenCoefficient(calib.VoltageOffset, ch) = static_cast<float>(group.CalculateOffset());
        } else {
            TavrenCoefficient(calib.VoltageFastGain, ch) = static_cast<float>(group.CalculateGain(false));
        }
    }
    calib.AdjustDate = core::Now();
    WriteTavrenCalib(calib);
}

void TTavrenLVTestModule::FixCalibrationDate() { StoreCalibrationDate(); }

// ---- second generation

TTavrenLV2TestModule::TTavrenLV2TestModule(devices::TUnitUnderTest* AUUT) : TTavrenLVTestModule(AUUT) {}

QString TTavrenLV2TestModule::ClassName() const { return QStringLiteral("TTavrenLV2TestModule"); }

void TTavrenLV2TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenLVTestModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<procedure::TAITest*>(&ATest);
    if (test == nullptr)
        return;
    double gain = FHas100VRange ? LV2Gain100V : LV2Gain50V;
    if (UUT() != nullptr && UUT()->ConnectorType() == LVInvertedConnectorType)
        gain = -gain;
    test->SetExpectedAdjustmentGain(static_cast<float>(gain - LVGainHalfWindow),
                                    static_cast<float>(gain + LVGainHalfWindow));
}

void TTavrenLV2TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddAITest(0, 20000, ch, LVFraction);
}

double TTavrenLV2TestModule::GetRange(std::int32_t) const { return FHas100VRange ? 100 : 50; }

void TTavrenLV2TestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t ASampleRate, double& ATypical,
                                                      double& AMaxError) const
{
    AMaxError = 3.0;
    ATypical = 999;
    for (const TLV2NoiseFloorRow& row : LV2NoiseFloorRows)
        if (row.SampleRate == ASampleRate)
            ATypical = row.Typical;
}

void TTavrenLV2TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenLVCalib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        if (!TavrenPairComputableOrLogged(test->MeasGroup(), ch, test->RangeIndex()))
            continue;
        const float gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        TavrenCoefficient(calib.VoltageOffset, ch) = static_cast<float>(test->MeasGroup().CalculateOffset());
        TavrenCoefficient(calib.VoltageSlowGain, ch) = gain;
        TavrenCoefficient(calib.VoltageFastGain, ch) = gain;
    }
    calib.AdjustDate = core::Now();
    WriteTavrenCalib(calib);
}

void TTavrenLV2TestModule::AddLPFilterTests()
{
    static constexpr TLPFilterPointRow points[] = {{1000, 0}, {5000, 0}, {9800, -2.5}};
    AddLPFilterTestsWith(points, std::size(points));
}

} // namespace velmora::families::ethercat
