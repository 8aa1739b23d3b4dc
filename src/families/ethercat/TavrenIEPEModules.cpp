// The ACC and ACC1 modules: their constant tables, the IEPE block of their checks, the two-pass
// split and the write-back.
#include "families/ethercat/TavrenIEPEModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/RangeCheck.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <iterator>

namespace velmora::families::ethercat {


namespace {

constexpr double IEPEFraction = 0.98;
constexpr double IEPEGainHalfWindow = 0.2;
constexpr std::int32_t IEPEAdjustmentRate = 1000;

struct TIEPERangeRow {
    double FullScale;   // V
    double GainCentre;  // ACC's expected adjustment gain
    double NoiseACC1k;  // ACC's typical noise floor at 1000 S/s, dB
    double NoiseACC10k; // at 10000 S/s
    double NoiseACC1_100;
    double NoiseACC1_5k;
    double NoiseACC1_10k;
    double NoiseACC1_20k;
};
constexpr TIEPERangeRow IEPERanges[] = {
    {10, 1.23, 115, 106, 124, 105, 102, 99},
    {5, 1.23, 999, 106, 123, 105, 102, 99},
    {1, 1.175, 999, 106, 123, 105, 102, 99},
    {0.2, 1.21, 999, 102, 122, 104, 101, 98},
};
constexpr double ACCOtherGainCentre = 1.0;
// ACC1 gives every adjustment test one window.
constexpr double ACC1GainMin = 1.2;
constexpr double ACC1GainMax = 1.3;
constexpr std::int32_t ACC1Samplerates[] = {100, 5000, 10000, 20000};
// ACC measures the noise floor at 1000 S/s on range 0 only.
constexpr std::int32_t ACCRangeZeroOnlyNoiseRate = 1000;
// Entries of ACC's coefficient arrays per channel.
constexpr std::int32_t ACCRangesPerChannel = 4;

std::int32_t IEPERangeCount() { return static_cast<std::int32_t>(std::size(IEPERanges)); }

double IEPEFullScale(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex < IEPERangeCount() ? IEPERanges[ARangeIndex].FullScale : 0;
}

// The IEPE block of a channel's check.
void AddTavrenIEPEBlock(TTavrenTestModule& AModule, std::int32_t AChannel, std::int32_t AStatusWaitTime)
{
    AModule.AddTEDSTest(instruments::tbmTedsIEPE, 1, 100, AChannel);
    AModule.AddHPFilterTest(0.1, 0, 20000, 1, 3.0, 0.1, AChannel);
    AModule.AddHPFilterTest(1.0, 0, 20000, 2, 3.0, 0.1, AChannel);
    AModule.AddIEPEVoltageTest(0, 23.5, 0, 1.0, AChannel);
    AModule.AddIEPECurrentTest(0, 4.0, 10, 0, AChannel);
    AModule.AddIEPECurrentTest(1, 8.0, 10, 0, AChannel);
    AModule.AddExcitationStatusTest(1, AChannel).AdditionalWaitTime = AStatusWaitTime;
}

} // namespace

bool IsTwoPassACCHardware(const QString& AHWVersion)
{
    const QStringList parts = AHWVersion.split(QLatin1Char('.'));
    return parts.size() >= 4 && parts[0] == QStringLiteral("1") && parts[1].toUpper() == QStringLiteral("F")
           && parts[2] == QStringLiteral("4");
}

void ACCGainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax)
{
    const double centre =
        ARangeIndex >= 0 && ARangeIndex < IEPERangeCount() ? IEPERanges[ARangeIndex].GainCentre : ACCOtherGainCentre;
    AMin = centre - IEPEGainHalfWindow;
    AMax = centre + IEPEGainHalfWindow;
}

// ---- ACC

TTavrenACCTestModule::TTavrenACCTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT) {}

QString TTavrenACCTestModule::ClassName() const { return QStringLiteral("TTavrenACCTestModule"); }
bool TTavrenACCTestModule::GetNeedsGroundedCalibrator() const { return true; }
bool TTavrenACCTestModule::GetNeedsTerminationForNoiseFloorTests() const { return true; }
bool TTavrenACCTestModule::GetSupportsISO17025Calibration() const { return true; }
double TTavrenACCTestModule::GetMaxAIGainDrift() const { return 20; }
double TTavrenACCTestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 3 * GetRange(ARangeIdx) + 2; }
double TTavrenACCTestModule::GetRange(std::int32_t ARangeIndex) const { return IEPEFullScale(ARangeIndex); }
std::int32_t TTavrenACCTestModule::GetRangeCount() const { return IEPERangeCount(); }

void TTavrenACCTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                          double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0002;
}

void TTavrenACCTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    AMaxError = 3.0;
    ATypical = 999;
    if (ARangeIndex < 0 || ARangeIndex >= IEPERangeCount())
        return;
    if (ASampleRate == 1000)
        ATypical = IEPERanges[ARangeIndex].NoiseACC1k;
    else if (ASampleRate == 10000)
        ATypical = IEPERanges[ARangeIndex].NoiseACC10k;
}

void TTavrenACCTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        double low = 0;
        double high = 0;
        ACCGainWindow(test->RangeIndex(), low, high);
        test->SetExpectedAdjustmentGain(static_cast<float>(low), static_cast<float>(high));
    }
}

bool TTavrenACCTestModule::HasTwoPasses() const
{
    return ModuleChannels().size() > 4 && InterfaceSlave() != nullptr && IsTwoPassACCHardware(InterfaceSlave()->HWVersion());
}

void TTavrenACCTestModule::InitTestPassIndices()
{
    if (HasTwoPasses())
        for (const auto& channel : ModuleChannels())
            channel->SetPassIndex((channel->MarokinChIdx() - ChannelOffsets().AICount()) % 2);
    TTavrenTestModule::InitTestPassIndices();
}

void TTavrenACCTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TTavrenTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests())
        if (auto* test = dynamic_cast<procedure::TSRRangeTest*>(single.get()))
            test->WithShortType(instruments::stNoGnd);
}

void TTavrenACCTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, IEPEAdjustmentRate, ch, IEPEFraction);
}

void TTavrenACCTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.5"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(range, rate, ch, IEPEFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (range == 0 || rate != ACCRangeZeroOnlyNoiseRate)
                    AddNoiseFloorTest(range, rate, ch);
        }
        AddTavrenIEPEBlock(*this, ch, 0);
    }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddTest(std::make_unique<procedure::TLPFilterTest>());
        test.WithRangeIndex(0).WithRange(QStringLiteral("10V")).WithSampleRate(20000).WithLPFilter(0).WithHPFilter(0).WithBivane(
            false, false);
        test.WithFilterName(test.PrepareFilterName());
        test.InV = 7.0;
        test.UseMultimeter = false;
        test.AddFilterPoint(1000, 0, -1);
        test.AddFilterPoint(5000, 0, -1);
        test.AddFilterPoint(9800, -2.5, -1);
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
        test.SetModuleChIndex(ch);
    }
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenACCTestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                AddAITest(range, rate, ch, IEPEFraction);
                AddNoiseFloorTest(range, rate, ch);
                AddTavrenLinearityTest(range, rate, ch, GetRangeName(range), 10);
            }
}

void TTavrenACCTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (const std::int32_t rate : FAISamplerates)
                AddISO17025AIDCTest(range, rate, ch, IEPEFraction);
}

void TTavrenACCTestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenACCCalib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        const std::int32_t range = test->RangeIndex();
        // A channel above 7 or a range above 3 is outside the arrays even when the entry number
        // would fit.
        if (ch < 0 || ch > 7 || range < 0 || range >= ACCRangesPerChannel)
            core::RangeError();
        if (!TavrenPairComputableOrLogged(test->MeasGroup(), ch, range))
            continue;
        calib.VoltageGain[ch][range] = static_cast<float>(test->MeasGroup().CalculateGain(false));
        calib.VoltageOffset[ch][range] = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
    calib.AdjustDate = core::Now();
    WriteTavrenCalib(calib);
}

void TTavrenACCTestModule::FixCalibrationDate() { StoreCalibrationDate(); }

// ---- ACC1

TTavrenACC1TestModule::TTavrenACC1TestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenACC1TestModule::FillAISampleratesList();
    TTavrenACC1TestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenACC1TestModule::ClassName() const { return QStringLiteral("TTavrenACC1TestModule"); }
bool TTavrenACC1TestModule::GetSupportsISO17025Calibration() const { return false; }
double TTavrenACC1TestModule::GetMaxAIGainDrift() const { return 40; }
double TTavrenACC1TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 10 * GetRange(ARangeIdx) + 2; }
double TTavrenACC1TestModule::GetRange(std::int32_t ARangeIndex) const { return IEPEFullScale(ARangeIndex); }
std::int32_t TTavrenACC1TestModule::GetRangeCount() const { return IEPERangeCount(); }

void TTavrenACC1TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                           double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0001;
}

void TTavrenACC1TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    AMaxError = 3.0;
    ATypical = 999;
    if (ARangeIndex < 0 || ARangeIndex >= IEPERangeCount())
        return;
    const TIEPERangeRow& row = IEPERanges[ARangeIndex];
    switch (ASampleRate) {
    case 100:
        ATypical = row.NoiseACC1_100;
        break;
    case 5000:
        ATypical = row.NoiseACC1_5k;
        break;
    case 10000:
        ATypical = row.NoiseACC1_10k;
        break;
    case 20000:
        ATypical = row.NoiseACC1_20k;
        break;
    default:
        break;
    }
}

void TTavrenACC1TestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FAISamplerates.Clear();
    for (const std::int32_t rate : ACC1Samplerates)
        FAISamplerates.Add(rate);
}

void TTavrenACC1TestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : ACC1Samplerates)
        FNoiseFloorSamplerates.Add(rate);
}

void TTavrenACC1TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(static_cast<float>(ACC1GainMin), static_cast<float>(ACC1GainMax));
}

void TTavrenACC1TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        AddAITest(range, IEPEAdjustmentRate, 0, IEPEFraction);
}

void TTavrenACC1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    AddSingleChannelAICheckTests(IEPEFraction);
    AddTavrenIEPEBlock(*this, 0, 3000);
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TTavrenACC1TestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    AddSingleChannelISO17025Tests(IEPEFraction);
}

void TTavrenACC1TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenACC1Calib>(*record, SerialNumber());
    WriteTavrenRangeGainsAndOffsets(calib, calib.VoltageGain, calib.VoltageOffset);
}

void TTavrenACC1TestModule::FixCalibrationDate() { StoreCalibrationDate(); }

} // namespace velmora::families::ethercat
