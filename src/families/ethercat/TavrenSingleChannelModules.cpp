// The LV1_BNC, LA and HV1 modules: their constant tables, plans and write-back.
#include "families/ethercat/TavrenSingleChannelModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <iterator>

namespace velmora::families::ethercat {


namespace {

constexpr double TavrenGainHalfWindow = 0.2;
constexpr double TavrenFraction = 0.98;

// ---- LV1_BNC: four ranges on one channel.
struct TLV1_BNCRangeRow {
    double FullScale;      // V
    float GainCentre;      // expected adjustment gain (single precision, widened before +-0.2)
    double NoiseFloor100;  // dB at 100 S/s
    double NoiseFloor40k;  // dB at 40000 S/s
};
constexpr TLV1_BNCRangeRow LV1_BNCRanges[] = {
    {50, -1.22f, 123, 97},
    {10, -1.69f, 119, 93},
    {1, -1.14f, 123, 97},
    {0.1, -1.14f, 116, 90},
};
constexpr float LV1_BNCOtherGainCentre = -1.0f;
constexpr std::int32_t LV1_BNCAISamplerates[] = {100, 1000, 40000};
constexpr std::int32_t LV1_BNCNoiseFloorSamplerates[] = {100, 40000};
constexpr std::int32_t LV1_BNCAdjustmentRate = 5000;

// ---- LA: internal shunt current on every channel.
constexpr double LAShuntCurrent = 20; // mA
constexpr float LAGainCentre = 1.37f;
constexpr std::int32_t LAAISamplerates[] = {100, 1000, 20000};
constexpr std::int32_t LANoiseFloorSamplerates[] = {100, 20000};
constexpr std::int32_t LAAdjustmentRate = 5000;
// The check's five-point rate; the other rates have three points.
constexpr std::int32_t LAFivePointRate = 20000;

// ---- HV1: one 1000 V range.
constexpr double HV1FullScale = 1000;
constexpr std::int32_t HV1Samplerates[] = {100, 1000, 40000};
constexpr double HV1CheckPoints[] = {-900, -100, 0, 100, 900};

struct TTavrenNoiseFloorRow {
    std::int32_t SampleRate;
    double Typical;
};
constexpr TTavrenNoiseFloorRow LANoiseFloor[] = {{100, 109}, {20000, 92}};
constexpr TTavrenNoiseFloorRow HV1NoiseFloor[] = {{100, 115}, {1000, 103}, {40000, 90}};

template <std::size_t N>
double TavrenNoiseFloorOf(const TTavrenNoiseFloorRow (&ARows)[N], std::int32_t ASampleRate)
{
    for (const TTavrenNoiseFloorRow& row : ARows)
        if (row.SampleRate == ASampleRate)
            return row.Typical;
    return 999;
}

template <std::size_t N>
void TavrenFillRates(procedure::TSampleRateList& AList, const std::int32_t (&ARates)[N])
{
    AList.Clear();
    for (const std::int32_t rate : ARates)
        AList.Add(rate);
}

struct TTavrenFilterPointRow {
    double Frequency;
    double Expected;
};

// A low-pass test of the check: range 0, the filters off, no second path, the name from its own
// settings, the default error of each point's frequency.
procedure::TLPFilterTest& AddTavrenLPFilterTest(TTavrenTestModule& AModule, const QString& ARangeName, std::int32_t ASampleRate,
                                     double AInV, std::int32_t AChannel, const TTavrenFilterPointRow* APoints,
                                     std::size_t ACount, double AResolutionRange)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(0).WithRange(ARangeName).WithSampleRate(ASampleRate).WithLPFilter(0).WithHPFilter(0).WithBivane(
        false, false);
    test.WithFilterName(test.PrepareFilterName());
    test.InV = AInV;
    test.UseMultimeter = false;
    for (std::size_t i = 0; i < ACount; ++i)
        test.AddFilterPoint(APoints[i].Frequency, APoints[i].Expected, -1);
    test.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(AResolutionRange));
    test.SetModuleChIndex(AChannel);
    return test;
}

} // namespace

void LV1_BNCGainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax)
{
    const float centre = ARangeIndex >= 0 && ARangeIndex < static_cast<std::int32_t>(std::size(LV1_BNCRanges))
                             ? LV1_BNCRanges[ARangeIndex].GainCentre
                             : LV1_BNCOtherGainCentre;
    AMin = static_cast<double>(centre) - TavrenGainHalfWindow;
    AMax = static_cast<double>(centre) + TavrenGainHalfWindow;
}

// ---- LV1_BNC

TTavrenLV1_BNCTestModule::TTavrenLV1_BNCTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenLV1_BNCTestModule::FillAISampleratesList();
    TTavrenLV1_BNCTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenLV1_BNCTestModule::ClassName() const { return QStringLiteral("TTavrenLV1_BNCTestModule"); }
bool TTavrenLV1_BNCTestModule::GetSupportsISO17025Calibration() const { return false; }
double TTavrenLV1_BNCTestModule::GetMaxAIGainDrift() const { return 40; }
double TTavrenLV1_BNCTestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    return 10 * GetRange(ARangeIdx) + 2;
}
std::int32_t TTavrenLV1_BNCTestModule::GetRangeCount() const
{
    return static_cast<std::int32_t>(std::size(LV1_BNCRanges));
}

double TTavrenLV1_BNCTestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? LV1_BNCRanges[ARangeIndex].FullScale : 0;
}

void TTavrenLV1_BNCTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                              double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0001;
}

void TTavrenLV1_BNCTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                          double& ATypical, double& AMaxError) const
{
    AMaxError = 3.0;
    ATypical = 999;
    if (ARangeIndex < 0 || ARangeIndex >= GetRangeCount())
        return;
    if (ASampleRate == 100)
        ATypical = LV1_BNCRanges[ARangeIndex].NoiseFloor100;
    else if (ASampleRate == 40000)
        ATypical = LV1_BNCRanges[ARangeIndex].NoiseFloor40k;
}

void TTavrenLV1_BNCTestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    TavrenFillRates(FAISamplerates, LV1_BNCAISamplerates);
}

void TTavrenLV1_BNCTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    TavrenFillRates(FNoiseFloorSamplerates, LV1_BNCNoiseFloorSamplerates);
}

void TTavrenLV1_BNCTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        double low = 0;
        double high = 0;
        LV1_BNCGainWindow(test->RangeIndex(), low, high);
        test->SetExpectedAdjustmentGain(static_cast<float>(low), static_cast<float>(high));
    }
}

void TTavrenLV1_BNCTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        AddAITest(range, LV1_BNCAdjustmentRate, 0, TavrenFraction);
}

void TTavrenLV1_BNCTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    AddSingleChannelAICheckTests(TavrenFraction);
    static constexpr TTavrenFilterPointRow points[] = {{1000, 0}, {19600, -2.5}};
    AddTavrenLPFilterTest(*this, QStringLiteral("10V"), 40000, 7.0, 0, points, std::size(points), GetRange(0));
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenLV1_BNCTestModule::PrepareSRCheck()
{
    AddSingleChannelSRCheck(TavrenFraction);
}

void TTavrenLV1_BNCTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    AddSingleChannelISO17025Tests(TavrenFraction);
}

void TTavrenLV1_BNCTestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenLV1_BNCCalib>(*record, SerialNumber());
    WriteTavrenRangeGainsAndOffsets(calib, calib.VoltageGain, calib.VoltageOffset);
}

void TTavrenLV1_BNCTestModule::FixCalibrationDate() { StoreCalibrationDate(); }

// ---- LA

TTavrenLATestModule::TTavrenLATestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenLATestModule::FillAISampleratesList();
    TTavrenLATestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenLATestModule::ClassName() const { return QStringLiteral("TTavrenLATestModule"); }
bool TTavrenLATestModule::GetNeedsMultimeter() const { return false; }
bool TTavrenLATestModule::IsLowCurrentModule() const { return true; }
double TTavrenLATestModule::GetInternalShuntCurrent(std::int32_t) const { return LAShuntCurrent; }
double TTavrenLATestModule::GetRange(std::int32_t ARangeIndex) const { return GetInternalShuntCurrent(ARangeIndex); }

QString TTavrenLATestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return QString::number(GetRange(ARangeIndex)) + QStringLiteral("mA");
}

void TTavrenLATestModule::GetInternalShuntCurrentTolerance(std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.02;
    AAbsolute = 0.0072;
}

void TTavrenLATestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t ASampleRate, double& ATypical,
                                                     double& AMaxError) const
{
    ATypical = TavrenNoiseFloorOf(LANoiseFloor, ASampleRate);
    AMaxError = 3.0;
}

void TTavrenLATestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    TavrenFillRates(FAISamplerates, LAAISamplerates);
}

void TTavrenLATestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    TavrenFillRates(FNoiseFloorSamplerates, LANoiseFloorSamplerates);
}

void TTavrenLATestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest))
        test->SetExpectedAdjustmentGain(static_cast<float>(static_cast<double>(LAGainCentre) - TavrenGainHalfWindow),
                                        static_cast<float>(static_cast<double>(LAGainCentre) + TavrenGainHalfWindow));
}

void TTavrenLATestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    const double current = GetInternalShuntCurrent(0);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddInternalShuntCurrentTest(0, GetRangeName(0), LAAdjustmentRate, 0, 0, QStringLiteral("mA"));
        test.WithInputType(0);
        test.AddMeasurements({-0.9 * current, 0.9 * current, 0});
        test.SetModuleChIndex(ch);
    }
}

void TTavrenLATestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    const double current = GetInternalShuntCurrent(0);
    double relative = 0;
    double absolute = 0;
    GetInternalShuntCurrentTolerance(0, relative, absolute);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates) {
            auto& test = AddInternalShuntCurrentTest(0, GetRangeName(0), rate, relative, absolute, QStringLiteral("mA"));
            test.WithInputType(0);
            if (rate == LAFivePointRate)
                test.AddMeasurements({-current, -current / 5, 0, current / 5, current});
            else
                test.AddMeasurements({-current, 0, current});
            test.SetModuleChIndex(ch);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            AddNoiseFloorTest(0, rate, ch).WithTestBoardMode(instruments::tbmAICurrent);
    }
    static constexpr TTavrenFilterPointRow points[] = {{1000, 0}, {5000, 0}, {9800, -2.5}};
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& test = AddTavrenLPFilterTest(*this, QString::number(core::Round(current)) + QStringLiteral("mA"),
                                                    20000, 2.8, ch, points, std::size(points), current);
        test.WithTestBoardMode(instruments::tbmAICurrent);
        test.WithFilterName(test.PrepareFilterName());
        test.Input = procedure::fiCurrent;
    }
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenLATestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenLVCalib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(single.get());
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

void TTavrenLATestModule::FixCalibrationDate() { StoreCalibrationDate(); }

// ---- HV1

TTavrenHV1TestModule::TTavrenHV1TestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenHV1TestModule::FillAISampleratesList();
    TTavrenHV1TestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenHV1TestModule::ClassName() const { return QStringLiteral("TTavrenHV1TestModule"); }
bool TTavrenHV1TestModule::GetNeedsGroundedCalibrator() const { return false; }
double TTavrenHV1TestModule::GetRange(std::int32_t ARangeIndex) const { return ARangeIndex == 0 ? HV1FullScale : 0; }

void TTavrenHV1TestModule::GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = 0.2;
}

void TTavrenHV1TestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t ASampleRate, double& ATypical,
                                                      double& AMaxError) const
{
    ATypical = TavrenNoiseFloorOf(HV1NoiseFloor, ASampleRate);
    AMaxError = 3.0;
}

void TTavrenHV1TestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    TavrenFillRates(FAISamplerates, HV1Samplerates);
}

void TTavrenHV1TestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    TavrenFillRates(FNoiseFloorSamplerates, HV1Samplerates);
}

void TTavrenHV1TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddAIHVTest(0, 10000, ch, 0.7);
}

void TTavrenHV1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (const std::int32_t rate : FAISamplerates) {
        auto& test = AddTest(std::make_unique<procedure::TAIHVTest>());
        test.WithBivane(false, false);
        test.InitEmptyAITest(0, GetRangeName(0), rate, 0.03, 0.2, QStringLiteral("V"));
        test.AddMeasurements(std::vector<double>(std::begin(HV1CheckPoints), std::end(HV1CheckPoints)));
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
        test.SetModuleChIndex(0);
    }
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        AddNoiseFloorTest(0, rate, 0).WithTestBoardMode(instruments::tbmAIHV);
    static constexpr TTavrenFilterPointRow points[] = {{1000, 0}, {19600, -2.5}};
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddTavrenLPFilterTest(*this, QString::number(GetRange(0)) + QStringLiteral("V"), 40000, 7.0, ch, points,
                              std::size(points), GetRange(0));
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenHV1TestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            double relative = 0;
            double absolute = 0;
            GetAITolerance(0, rate, relative, absolute);
            const double fullScale = GetRange(0);
            auto& test = AddTest(std::make_unique<procedure::TAIHVTest>());
            test.WithBivane(false, false);
            test.SetModuleChIndex(ch);
            test.InitLinearityTest(0, GetRangeName(0), rate, relative, absolute, -fullScale, fullScale, fullScale / 20,
                                   QStringLiteral("V"));
        }
}

void TTavrenHV1TestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    for (const std::int32_t rate : FAISamplerates) {
        auto& test = AddTest(std::make_unique<procedure::TISO17025AIHVDCTest>());
        test.WithBivane(false, false);
        test.InitEmptyAITest(0, GetRangeName(0), rate, 0.03, 0.2, QStringLiteral("V"));
        test.AddMeasurements(std::vector<double>(std::begin(HV1CheckPoints), std::end(HV1CheckPoints)));
        test.SetModuleChIndex(0);
    }
}

void TTavrenHV1TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenHV1Calib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAIHVTest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone
            || !TavrenPairComputableOrLogged(test->MeasGroup(), test->ModuleChIndex(), test->RangeIndex()))
            continue;
        calib.VoltageGain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        calib.VoltageOffset = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
    calib.AdjustDate = core::Now();
    WriteTavrenCalib(calib);
}

void TTavrenHV1TestModule::FixCalibrationDate() { StoreCalibrationDate(); }

} // namespace velmora::families::ethercat
