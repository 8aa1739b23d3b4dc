// The high-current device's steps, the transducer module's point and write-back, and the table of
// transducer sizes.
#include "families/network/HighCurrentRTTestDeviceUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/HighCurrentTestUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace velmora::families::network {

namespace {

// The transducer sizes. The 500 A class keeps its first check version: its plan did not change.
constexpr TOrbenVovDCCTClass DCCT1000A{"TOrbenVovPwrDCCT1000ATestModule", {2000, 1000, 400, 200}, 1000, "1.0", "1.1"};
constexpr TOrbenVovDCCTClass DCCT500A{"TOrbenVovPwrDCCT500ATestModule", {1000, 500, 200, 100}, 1000, "1.0", "1.0"};
// The third number caps the test current. In this size range 0 is 500 A, and 500 * 0.9 = 450 A is
// cut to 100 A, while range 3 at 50 A runs uncapped at 45 A.
constexpr TOrbenVovDCCTClass DCCT250A{"TOrbenVovPwrDCCT250ATestModule", {500, 250, 100, 50}, 100, "1.0", "1.1"};

// The expected adjustment gain of an analog-input voltage test by range index.
constexpr float DCCTExpectedGains[4] = {1.12f, 1.09f, 1.08f, 1.08f};

// This is the one rate the module constructor puts into FAISamplerates, and PrepareAdjustment uses
// it directly. A change here therefore moves adjustment and check together.
constexpr std::int32_t HighCurrentSampleRate = 100000;
// Fraction of the range used as the current level, before the cap of the transducer size. For a
// 200 A range the adjustment goes to 180 A and the check, with the fraction below, to 196 A.
constexpr double DCCTAdjustmentFraction = 0.9;
constexpr double DCCTCheckFraction = 0.98;
// The supply's voltage limit while it drives the bench current.
constexpr double HighCurrentSupplyVoltage = 10.0;

// Returns null for a missing test, for a test of another group and for a high-current group test
// of another type. Callers take null to mean that the inherited network behaviour applies, so the
// device hooks can pass in whatever test they get.
procedure::THighCurrentDCTest* AsHighCurrentTest(procedure::TSingleTest* ATest)
{
    if (ATest == nullptr || ATest->TestGroupType() != procedure::tgHC)
        return nullptr;
    return dynamic_cast<procedure::THighCurrentDCTest*>(ATest);
}

core::TExtendedLogData HighCurrentLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("HighCurrentRTTestDeviceUnit"), AClass, AMethod);
}

// Shared by the device and the module, so both drive the same supply object. It throws instead of
// returning null, which lets callers use the reference without a check of their own.
instruments::TSignalGenerator& RequireDCSupply()
{
    instruments::TSignalGenerator* supply = instruments::HighCurrentExternalDevices().TDKLambdaMainSignalGenerator();
    if (supply == nullptr)
        throw core::Exception(QStringLiteral("The DC current supply is not assigned."));
    return *supply;
}

} // namespace

// ---- device

void THighCurrentRTTestDevice::BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup)
{
    // The network device marks exactly the enabled modules' analog inputs as used, for every group.
    TOrbenVovTestDevice::BeforePrepareTestGroupModules(AGroup);
}

void THighCurrentRTTestDevice::AfterFinishTestGroupModules(procedure::TTestGroupType AGroup)
{
    if (AGroup != procedure::tgHC) {
        TOrbenVovTestDevice::AfterFinishTestGroupModules(AGroup);
        return;
    }
    // The network device's group steps concern the calibrator's groups only.
    TMarokinTestDevice::AfterFinishTestGroupModules(AGroup);
    // Standby comes before the bridge is switched off, so that the relays open without current.
    // Swapping these two lines would break the rule that the bridge does not switch under load.
    DCSupply().EnterStandbyMode();
    SetHBridge(instruments::hbmOff);
}

void THighCurrentRTTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    procedure::THighCurrentDCTest* test = AsHighCurrentTest(&ATest);
    if (test == nullptr) {
        TOrbenVovTestDevice::BeforePrepareCurrentTest(ATest, AStep);
        return;
    }
    // The call goes to the grandparent on purpose, passing over the network device's own step for
    // high-current tests. Other tests took the full inherited path above.
    TMarokinTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    // Setup mode and sample rate are set on the first step and hold for the remaining points.
    // AfterPrepareCurrentTest switches to measure mode, also on step 0, so channel settings belong
    // between the two hooks.
    if (AStep == 0)
        SetUpAcquisition(test->SampleRate());
}

// Sets the current of the coming point while the supply is in standby: step 0 puts it there below,
// and on later steps PerformHighCurrentDCTest left it there. The current does not flow until that
// method calls EnterOperateMode, after the bridge has its direction.
void THighCurrentRTTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    procedure::THighCurrentDCTest* test = AsHighCurrentTest(&ATest);
    if (test == nullptr) {
        TOrbenVovTestDevice::AfterPrepareCurrentTest(ATest, AStep);
        return;
    }
    TMarokinTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    instruments::TSignalGenerator& supply = DCSupply();
    if (AStep == 0) {
        StartAcquisition();
        // The supply comes out of its initialisation in operate: it goes to
        // standby before its first current, so that the bridge's relays, which the first point
        // sets, never switch under current.
        supply.EnterStandbyMode();
        supply.SetVoltage(HighCurrentSupplyVoltage);
    }
    const procedure::THighCurrentMeasurementGroup& group = test->MeasurementGroup();
    // A step outside the group leaves the supply's current setting as it is and keeps the index
    // valid for GetSingleMeasurement.
    if (AStep >= 0 && AStep < group.NumOfMeasurements())
        supply.SetCurrent(group.GetSingleMeasurement(AStep).SetCurrentReference);
}

void THighCurrentRTTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    procedure::THighCurrentDCTest* test = AsHighCurrentTest(&ATest);
    if (test == nullptr) {
        TOrbenVovTestDevice::AfterPerformCurrentTest(ATest, AStep);
        return;
    }
    TMarokinTestDevice::AfterPerformCurrentTest(ATest, AStep);
    // The set value returns to zero after each point, so a later switch to operate cannot bring
    // back the old current. The next point's value comes from AfterPrepareCurrentTest.
    DCSupply().SetCurrent(0.0);
    // The bridge keeps its state between points, because the module switches it just on a change
    // of polarity. It is reset once the last point is done; in a group of 6 points that is step 5.
    if (AStep == test->MeasurementGroup().NumOfMeasurements() - 1)
        ResetHBridge();
}

bool THighCurrentRTTestDevice::PrepareProcedure()
{
    // The modules need neither the calibrator nor the test board: what the base prepares beyond
    // the DAQ application does not apply to them.
    if (!TOrbenVovTestDevice::PrepareProcedure())
        return false;
    // The sources are initialized after the inherited preparation has succeeded. One that is
    // needed but not assigned is skipped here; for the DC supply, the first call of DCSupply then
    // throws.
    instruments::THighCurrentExternalDevices& sources = instruments::HighCurrentExternalDevices();
    if (NeedsChromaSigGen() && sources.ChromaSignalGenerator() != nullptr)
        sources.ChromaSignalGenerator()->Initialize();
    if (NeedsTDKSigGen() && sources.TDKLambdaMainSignalGenerator() != nullptr)
        sources.TDKLambdaMainSignalGenerator()->Initialize();
    return true;
}

bool THighCurrentRTTestDevice::EndProcedure()
{
    // Mirrors PrepareProcedure in reverse: the sources are released first, under the same
    // conditions, and the inherited end step runs last and gives the result.
    instruments::THighCurrentExternalDevices& sources = instruments::HighCurrentExternalDevices();
    if (NeedsChromaSigGen() && sources.ChromaSignalGenerator() != nullptr)
        sources.ChromaSignalGenerator()->Uninitialize();
    if (NeedsTDKSigGen() && sources.TDKLambdaMainSignalGenerator() != nullptr)
        sources.TDKLambdaMainSignalGenerator()->Uninitialize();
    return TOrbenVovTestDevice::EndProcedure();
}

QString THighCurrentRTTestDevice::GetDefaultProject() const { return QStringLiteral("HighCurrentCalibration.vzp"); }

QString THighCurrentRTTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard_HighCurrent"); }

instruments::TSignalGenerator& THighCurrentRTTestDevice::DCSupply() const { return RequireDCSupply(); }

void THighCurrentRTTestDevice::SetHBridge(instruments::THBridgeMode AMode)
{
    instruments::HighCurrentExternalDevices().SetHBridgeChannels(AMode);
}

void THighCurrentRTTestDevice::ResetHBridge() { instruments::HighCurrentExternalDevices().ResetHBridgeChannels(); }

// Channel setup mode has to come before the sample rate is set. The amplifier settings made in
// PrepareHighCurrentDCTest rely on the same mode, which lasts until StartAcquisition.
void THighCurrentRTTestDevice::SetUpAcquisition(std::int32_t ASampleRate)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.ChSetupMode();
    marokin.SampleRate(ASampleRate);
}

void THighCurrentRTTestDevice::StartAcquisition() { instruments::StandardExternalDevices().Marokin().MeasureMode(); }

// ---- module

THighCurrentRTTestModule::THighCurrentRTTestModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT)
{
    // The inherited list of rates is replaced, not extended. PrepareCheck loops over this list, so
    // one entry gives at most one check test for each range.
    FAISamplerates.Clear();
    FAISamplerates.Add(HighCurrentSampleRate);
}

THighCurrentRTTestModule::~THighCurrentRTTestModule() = default;

void THighCurrentRTTestModule::PrepareCurrentTest()
{
    TOrbenVovTestModule::PrepareCurrentTest();
    if (procedure::THighCurrentDCTest* test = AsHighCurrentTest(CurrentTest()))
        PrepareHighCurrentDCTest(*test);
}

// The inherited step runs for all tests, but its result counts just for those that are not
// high-current. For a high-current test the result is false until the last point is finished, then
// true.
bool THighCurrentRTTestModule::PerformCurrentTest()
{
    const bool done = TOrbenVovTestModule::PerformCurrentTest();
    if (procedure::THighCurrentDCTest* test = AsHighCurrentTest(CurrentTest()))
        return PerformHighCurrentDCTest(*test);
    return done;
}

QString THighCurrentRTTestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return core::FloatToStr(GetRange(ARangeIndex)) + QLatin1Char('A');
}

QString THighCurrentRTTestModule::ClassName() const { return QStringLiteral("THighCurrentRTTestModule"); }

// Default cap in amperes for modules that do not override it; the transducers return the value
// from their size entry instead.
double THighCurrentRTTestModule::GetMaxCurrent() const { return 1000; }

void THighCurrentRTTestModule::PrepareHighCurrentDCTest(procedure::THighCurrentDCTest& ATest)
{
    // The channel is configured once per test. Range, filters and input type do not change from
    // point to point, so later steps leave the amplifier alone.
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t ch = ChannelOf(ATest).MarokinChIdx();
    // Each setting is written just when the test defines it; otherwise the channel keeps what it
    // has. UpdateAmplifier comes last so that it covers all the values set above it.
    if (ATest.HasRange())
        marokin.SetRange(ch, ATest.RangeIndex(), false);
    if (ATest.HasHPFilter())
        marokin.SetHPFilter(ch, ATest.HPFilterIndex());
    if (ATest.HasLPFilter())
        marokin.SetLPFilter(ch, ATest.LPFilterIndex());
    if (ATest.HasInputType())
        marokin.SetInputType(ch, ATest.InputTypeIndex());
    marokin.UpdateAmplifier(ch);
}

// Measures one point: set the bridge, switch the supply on, wait, read the reference, read the
// channel, store both, go back to standby. The bridge must be set before EnterOperateMode, since
// the supply is still in standby at that moment. The current value itself was set earlier by the
// device's AfterPrepareCurrentTest.
bool THighCurrentRTTestModule::PerformHighCurrentDCTest(procedure::THighCurrentDCTest& ATest)
{
    const procedure::THighCurrentMeasurementGroup& group = ATest.MeasurementGroup();
    const std::int32_t step = CurrentTestStep();
    const procedure::THighCurrentMeasurement point = group.GetSingleMeasurement(step);
    // The test for step 0 comes first, so step - 1 is never used as index -1. After that the
    // relays move just when the sign changes: for the polarities +, +, -, - they switch at steps 0
    // and 2.
    if (step == 0 || group.GetSingleMeasurement(step - 1).Polarity != point.Polarity)
        SetHBridge(point.Polarity == procedure::epPositive ? instruments::hbmHigh : instruments::hbmLow);
    instruments::TSignalGenerator& supply = DCSupply();
    supply.EnterOperateMode();
    core::SleepMs(10);
    // A zero point is measured with the supply back in standby, so no current is driven. The wait
    // and both readings below are the same as for the other points.
    if (point.IsZeroMeasurement)
        supply.EnterStandbyMode();
    // The current needs time to settle before the reading; shortening this wait would let the
    // reference and the channel see different currents. The reference is read first, then the
    // channel is averaged.
    core::SleepMs(500);
    double reference = ReferenceMultimeter().GetDCValue();
    // The transducer reads the bench current through the bridge: its sign is the point's.
    if (point.Polarity == procedure::epPositive)
        reference = std::fabs(reference);
    else
        reference = -std::fabs(reference);
    double mean = 0;
    // Filled by ReadChannelMean along with the mean, and passed on to PointUncertainty as the
    // scatter of the channel reading.
    double typeA = 0;
    // Averages over 0.5 s, which is 50000 samples at 100000 samples per second. On failure the
    // mean becomes NaN, because the starting value 0 could pass for a real reading. AdjustModule
    // refuses a gain or offset that is not finite.
    if (!ReadChannelMean(ChannelOf(ATest).MarokinChIdx(), 0.5, mean, typeA))
        mean = std::numeric_limits<double>::quiet_NaN();
    ATest.FinishMeasurement(step, mean, reference, PointUncertainty(typeA));
    supply.EnterStandbyMode();
    // False means that points remain. With 6 points, steps 0 to 4 return here and step 5 goes on
    // to FinishTest, which needs the results of the whole group.
    if (step < group.NumOfMeasurements() - 1)
        return false;
    ATest.FinishTest(group.MaxPercOfTolerance());
    return true;
}

// Builds a test, hands its ownership to the module through AddTest and returns a reference to the
// stored object. Tolerance, range name and cap come from virtual methods, so a derived module
// shapes the test by overriding those.
procedure::THighCurrentDCTest& THighCurrentRTTestModule::AddHighCurrentDCTest(std::int32_t ARangeIndex,
                                                                             std::int32_t ASampleRate, bool AIsCheck,
                                                                             std::int32_t AChIndex, double AFraction)
{
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    auto test = std::make_unique<procedure::THighCurrentDCTest>();
    test->SetModuleChIndex(AChIndex);
    // The level is the smaller of range times fraction and the module's cap. In the 1000 A size,
    // range 0 gives 2000 * 0.9 = 1800 and is cut to 1000 A, while range 1 gives 900 A and stays.
    test->InitHCTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                     std::min(GetRange(ARangeIndex) * AFraction, GetMaxCurrent()), AIsCheck, QStringLiteral("A"));
    return AddTest(std::move(test));
}

instruments::TSignalGenerator& THighCurrentRTTestModule::DCSupply() const { return RequireDCSupply(); }

instruments::TMultimeter& THighCurrentRTTestModule::ReferenceMultimeter() const
{
    instruments::TMultimeter* meter = instruments::HighCurrentExternalDevices().ReferenceMultimeter();
    if (meter == nullptr)
        throw core::Exception(QStringLiteral("The reference multimeter is not assigned."));
    return *meter;
}

void THighCurrentRTTestModule::SetHBridge(instruments::THBridgeMode AMode)
{
    instruments::HighCurrentExternalDevices().SetHBridgeChannels(AMode);
}

bool THighCurrentRTTestModule::ReadChannelMean(std::int32_t AChIdx, double ASeconds, double& AMean,
                                               double& ATypeAUncertainty)
{
    // The call demands a place for the sample count; the value is not used further.
    std::int32_t samples = 0;
    return instruments::StandardExternalDevices().Marokin().GetMeanValueAndTypeAUncert(AChIdx, ASeconds, AMean,
                                                                                       ATypeAUncertainty, samples);
}

double THighCurrentRTTestModule::PointUncertainty(double ATypeAUncertainty) const
{
    return instruments::TUncertaintyHelper::CalcHighCurrentDCUncertainty(ATypeAUncertainty);
}

// ---- transducers

TOrbenVovPwrDCCTTestModule::TOrbenVovPwrDCCTTestModule(devices::TUnitUnderTest* AUUT, const TOrbenVovDCCTClass& AClass)
    : THighCurrentRTTestModule(AUUT), FClass(&AClass)
{
}

// Writes gain and offset of the finished high-current tests into the module's calibration record,
// indexed by range. Tests that are not done are skipped, so an incomplete run leaves the entries
// of the other ranges as they were read.
void TOrbenVovPwrDCCTTestModule::AdjustModule()
{
    WriteBackRecord<velmora::network::TOrbenVovDCCTTestModuleCalibration>(
        [this](velmora::network::TOrbenVovDCCTTestModuleCalibration& ARecord) {
            for (const auto& single : Tests()) {
                procedure::THighCurrentDCTest* test = AsHighCurrentTest(single.get());
                if (test == nullptr || test->TestStatus() != procedure::tsDone)
                    continue;
                const double gain = test->MeasurementGroup().CalculateGain();
                const double offset = test->MeasurementGroup().CalculateOffset();
                // A group without both current points gives no gain: the stored pair stays.
                if (gain == 0 || !std::isfinite(gain) || !std::isfinite(offset)) {
                    core::LogProcedureWarn(HighCurrentLogData(ClassName(), QStringLiteral("AdjustModule")),
                                           QStringLiteral("%1 range %2: no valid gain; the stored values are kept.")
                                               .arg(LongIdx(), test->Range()));
                    continue;
                }
                // The offset is stored in thousandths of the measured unit: a calculated 0.02
                // becomes 20. Both values are narrowed to float for the record.
                ARecord.SetAnalogIn(test->RangeIndex(), velmora::network::TSingleGainOffset{
                                                            static_cast<float>(gain), static_cast<float>(offset * 1000)});
            }
        },
        true);
}

void TOrbenVovPwrDCCTTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    const auto* test = dynamic_cast<const procedure::TSRRangeTest*>(&ATest);
    // The index check keeps the lookup inside the four-entry table. Tests without a range, or with
    // one outside 0 to 3, keep the gain limits they already have.
    if (test == nullptr || test->RangeIndex() < 0 || test->RangeIndex() >= 4)
        return;
    SetGainWindow(ATest, DCCTExpectedGains[test->RangeIndex()]);
}

void TOrbenVovPwrDCCTTestModule::PrepareAdjustment()
{
    THighCurrentRTTestModule::PrepareAdjustment();
    SetProcedureVersion(QString::fromLatin1(FClass->AdjustmentVersion));
    // One adjustment test per range on channel 0. AdjustModule later takes one gain and offset
    // pair from each, so every range needs its own test here.
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        AddHighCurrentDCTest(range, HighCurrentSampleRate, false, 0, DCCTAdjustmentFraction);
}

void TOrbenVovPwrDCCTTestModule::PrepareCheck()
{
    THighCurrentRTTestModule::PrepareCheck();
    SetProcedureVersion(QString::fromLatin1(FClass->CheckVersion));
    // Adds a check test for each combination of enabled rate and range. If the rate is disabled,
    // no high-current check tests are added.
    for (const std::int32_t rate : FAISamplerates) {
        if (!IsSampleRateEnabled(rate))
            continue;
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddHighCurrentDCTest(range, rate, true, 0, DCCTCheckFraction);
    }
}

double TOrbenVovPwrDCCTTestModule::GetRange(std::int32_t ARangeIndex) const
{
    // An unknown index gives 0 instead of reading past the table. A test built from it would have
    // a level of 0 A.
    if (ARangeIndex < 0 || ARangeIndex >= 4)
        return 0;
    return FClass->Ranges[ARangeIndex];
}

std::int32_t TOrbenVovPwrDCCTTestModule::GetRangeCount() const { return 4; }

void TOrbenVovPwrDCCTTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/,
                                                double& ARelative, double& AAbsolute) const
{
    // The absolute part is 50 millionths of the range plus a fixed 0.05: a 2000 A range gives 0.1
    // + 0.05 = 0.15, a 100 A range 0.005 + 0.05 = 0.055. GetRange returns a double, so the
    // division does not truncate. The sample rate has no influence.
    ARelative = 0.1;
    AAbsolute = GetRange(ARangeIndex) * 50 / 1000000 + 0.05;
}

double TOrbenVovPwrDCCTTestModule::GetMaxCurrent() const { return FClass->MaxCurrent; }

QString TOrbenVovPwrDCCTTestModule::ClassName() const { return QString::fromLatin1(FClass->Name); }

// The base class keeps a pointer to the size entry, not a copy. The entry must outlive the module,
// which the constants at namespace scope do; a temporary passed here would leave the pointer
// dangling.
TOrbenVovPwrDCCT1000ATestModule::TOrbenVovPwrDCCT1000ATestModule(devices::TUnitUnderTest* AUUT)
    : TOrbenVovPwrDCCTTestModule(AUUT, DCCT1000A)
{
}

TOrbenVovPwrDCCT500ATestModule::TOrbenVovPwrDCCT500ATestModule(devices::TUnitUnderTest* AUUT)
    : TOrbenVovPwrDCCTTestModule(AUUT, DCCT500A)
{
}

TOrbenVovPwrDCCT250ATestModule::TOrbenVovPwrDCCT250ATestModule(devices::TUnitUnderTest* AUUT)
    : TOrbenVovPwrDCCTTestModule(AUUT, DCCT250A)
{
}

} // namespace velmora::families::network
