// The OrbenVOV test device and module base.
#include "families/network/OrbenVovTestDevice.h"

#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"

#include <QStringList>

#include <cmath>
#include <exception>

namespace velmora::families::network {

namespace {

// Runs the adjustment and calibration-date steps of a network device across its record modules,
// and gives those modules a common base that builds their measurement tests. The device methods do
// the inherited step first, then pass a lambda to one shared loop that collects failures. On the
// module side, the builders create a test, hand it to the module through AddTest, fill in limits
// and uncertainty data, and return a reference for further changes. The limits come from virtual
// getters, so a derived class changes the figures without touching the builders. The two
// sample-rate lists filled in the constructor feed both the noise-floor lookup and the result-file
// header.
core::TExtendedLogData VovLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenVOVTestDeviceUnit"), AClass, AMethod);
}

// Copied in this order into FAISamplerates by the constructor.
constexpr std::int32_t VovAIRates[] = {15000000, 1000000, 100000};
// The order matters: AddVovNoiseFloorTest passes a rate's position in the list, not the rate, to
// GetNoiseFloorSpec, and AddHPFilterTest asks for position 0. Reordering the table would shift the
// figures of an override that depends on the position.
constexpr std::int32_t VovNoiseFloorRates[] = {15000000, 1000000, 100000, 10000};
// Exclusive bound: 1000000 passes without the option, while 2000000 itself and 15000000 need it.
constexpr std::int32_t VovHighRateBound = 2000000;
// Resistance put in parallel with the bridge resistance to work out the expected debalanced
// reading in AddVovBridgeTest, so it has the same unit as ABridgeResistance.
constexpr double VovDebalanceShunt = 30000;

// Runs AStep on every enabled record module; the failures, named, in one exception at the end.
template <class TStep>
void VovForEveryRecordModule(procedure::TTestDevice& ADevice, const QString& AMethod, TStep AStep)
{
    QStringList failures;
    for (procedure::TDeviceModule* module : ADevice.EnabledModules()) {
        // Enabled modules of another kind have no record to write and are passed over without an
        // error.
        auto* rt = dynamic_cast<TRTLinuxTestModule*>(module);
        if (rt == nullptr)
            continue;
        // The try block sits inside the loop so that one module's failure leaves the rest to run.
        // An exception not derived from std::exception is not caught here and ends the loop at
        // once.
        try {
            AStep(*rt);
        } catch (const std::exception& error) {
            const QString message = QString::fromUtf8(error.what());
            core::LogProcedureError(VovLogData(QStringLiteral("TOrbenVovTestDevice"), AMethod),
                                    module->LongIdx() + QStringLiteral(": ") + message);
            // The three texts go into one arg call, which replaces the markers in a single pass;
            // with chained calls, a "%2" inside an error message would be taken for a marker.
            failures << QStringLiteral("%1 (%2): %3").arg(module->LongIdx(), module->ModuleName(), message);
        }
    }
    // Raised only after the last module, so the work of the modules that succeeded is already done
    // when the caller sees the error.
    if (!failures.isEmpty())
        throw core::Exception(failures.join(QStringLiteral("; ")));
}

} // namespace

// ---- device

TOrbenVovTestDevice::TOrbenVovTestDevice(devices::TUnitUnderTest* AUUT) : TMarokinRTTestDevice(AUUT) {}
TOrbenVovTestDevice::~TOrbenVovTestDevice() = default;

void TOrbenVovTestDevice::AdjustDevice()
{
    // If the inherited step throws, no module is adjusted.
    TMarokinRTTestDevice::AdjustDevice();
    VovForEveryRecordModule(*this, QStringLiteral("AdjustDevice"), [](TRTLinuxTestModule& AModule) {
        AModule.AdjustModule();
    });
}

void TOrbenVovTestDevice::FixCalibrationDate()
{
    TMarokinRTTestDevice::FixCalibrationDate();
    VovForEveryRecordModule(*this, QStringLiteral("FixCalibrationDate"), [](TRTLinuxTestModule& AModule) {
        AModule.FixCalibrationDate();
    });
    // Reached only when the loop above raised nothing, so the description is generated after the
    // module dates have been stored. Without an RT unit the regeneration is left out and no error
    // is raised.
    if (velmora::network::TKVRTUnitUnderTest* unit = RTUnit())
        if (!unit->RTLinux().DeviceInfoTool().GenerateSystemXML())
            throw ERTRecordError(QStringLiteral("The device description could not be regenerated."));
}

QString TOrbenVovTestDevice::GetDefaultProject() const
{
    // A missing unit counts as sub type 0 and so gets the fallback project.
    const std::int32_t subType = UUT() != nullptr ? UUT()->SubType() : 0;
    if (subType == 1)
        return QStringLiteral("MarokinRTProject.vzp");
    if (subType == 2)
        return QStringLiteral("OrbenVovRack.vzp");
    return QStringLiteral("CalibratorProject.vzp");
}

QString TOrbenVovTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

// ---- module base

TOrbenVovTestModule::TOrbenVovTestModule(devices::TUnitUnderTest* AUUT) : TRTLinuxTestModule(AUUT)
{
    // Both lists start in table order; AISamplerates() hands out a changeable reference, so the
    // analog-input list may differ later.
    for (const std::int32_t rate : VovAIRates)
        FAISamplerates.Add(rate);
    for (const std::int32_t rate : VovNoiseFloorRates)
        FNoiseFloorSamplerates.Add(rate);
}

TOrbenVovTestModule::~TOrbenVovTestModule() = default;

QString TOrbenVovTestModule::ClassName() const { return QStringLiteral("TOrbenVovTestModule"); }

// Leaves the module with exactly one analog-input channel, whatever the inherited step set up. The
// builders below rely on this when they set channel index 0 on their tests.
void TOrbenVovTestModule::InitModuleChannels()
{
    TRTLinuxTestModule::InitModuleChannels();
    FModuleChannels.clear();
    auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
    channel->SetChannelIndex(0);
    channel->SetChannelOffset(ChannelOffsets().AICount());
    // The modulo wraps modules onto the test board's channels: with 8 board channels, module index
    // 9 would use channel 1. The channel count must not be 0.
    channel->SetTestBoardChIdx(ModuleIndex() % procedure::TModuleChannel::GetTestBoardChannelCount());
    // The pointer is empty after the move, so the channel has to be configured completely before
    // this line.
    AddChannel(std::move(channel));
}

QString TOrbenVovTestModule::GetSerialNumber() const
{
    devices::TUnitUnderTestModule* module = GetUUTModule();
    return module != nullptr ? module->SerialNumber() : QString();
}

QString TOrbenVovTestModule::GetSystemSN() const
{
    return UUT() != nullptr ? UUT()->SystemSerialNumber() : QString();
}

// Looks the module up again on each call instead of keeping a pointer. The 0 for a missing module
// cannot be told from a module that reports 0; the two capability getters below behave alike.
std::int32_t TOrbenVovTestModule::UnitConnectorType() const
{
    devices::TUnitUnderTestModule* module = UUT() != nullptr ? UUT()->Modules().GetModule(ModuleIndex()) : nullptr;
    return module != nullptr ? module->ConnectorType() : 0;
}

std::int32_t TOrbenVovTestModule::UnitHWCapabilities() const
{
    devices::TUnitUnderTestModule* module = UUT() != nullptr ? UUT()->Modules().GetModule(ModuleIndex()) : nullptr;
    return module != nullptr ? module->HWCapabilities() : 0;
}

std::int32_t TOrbenVovTestModule::UnitFWCapabilities() const
{
    devices::TUnitUnderTestModule* module = UUT() != nullptr ? UUT()->Modules().GetModule(ModuleIndex()) : nullptr;
    return module != nullptr ? module->FWCapabilities() : 0;
}

// Adds to the node the inherited method has already filled. A missing unit or module gives empty
// texts, not an error, so a header can still be written without a device.
void TOrbenVovTestModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TRTLinuxTestModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TUnitUnderTest* unit = UUT();
    devices::TUnitUnderTestModule* module = unit != nullptr ? unit->Modules().GetModule(ModuleIndex()) : nullptr;
    // Slots are counted from 1 in the result file, the index from 0: module index 0 becomes slot
    // 1.
    AXML.WriteInteger(ANode, QStringLiteral("Slot"), ModuleIndex() + 1, 0);
    AXML.WriteString(ANode, QStringLiteral("SN"), SerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("MotherboardSN"), unit != nullptr ? unit->SerialNumber() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), GetSystemSN(), QString());
    AXML.WriteString(ANode, QStringLiteral("ModuleID"), module != nullptr ? module->ModuleId() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), module != nullptr ? module->HWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), module != nullptr ? module->FWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     module != nullptr ? core::DateToStrDMY(module->CalDate()) : QString(), QString());
    core::TVzNode* settings = AXML.CreateNode(ANode, QStringLiteral("Settings"));
    QStringList ai;
    // The lists are written as they stand, without asking IsSampleRateEnabled, so a rate that the
    // options switch off still appears.
    for (const std::int32_t rate : FAISamplerates)
        ai << QString::number(rate);
    QStringList nf;
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        nf << QString::number(rate);
    AXML.WriteStringList(settings, QStringLiteral("AISamplerates"), ai);
    AXML.WriteStringList(settings, QStringLiteral("NoiseFloorSamplerates"), nf);
    core::TVzNode* ranges = AXML.CreateNode(ANode, QStringLiteral("Ranges"));
    QStringList names;
    // The names come from the virtual GetRangeName, so a derived module's own names end up in the
    // file.
    for (std::int32_t i = 0; i < GetRangeCount(); ++i)
        names << GetRangeName(i);
    AXML.WriteStringList(ranges, QStringLiteral("Ranges"), names);
}

QString TOrbenVovTestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return TRTLinuxTestModule::GetRangeName(ARangeIndex);
}

std::int32_t TOrbenVovTestModule::GetAIADCBitCount() const { return 24; }

// Translates a bridge mode into the index stored in a test's BridgeTypeIdx. The listed modes do
// not map to consecutive numbers: half bridge is 2 and the first quarter-bridge mode is 4.
std::int32_t TOrbenVovTestModule::GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const
{
    switch (ABridgeMode) {
    case instruments::bmFull:
        return 0;
    case instruments::bmHalf:
        return 2;
    case instruments::bmQ120:
        return 4;
    case instruments::bmQ350:
        return 5;
    case instruments::bmQ120_4wire:
        return 6;
    case instruments::bmQ350_4wire:
        return 7;
    default:
        // A mode without its own case passes through as its enumerator value, so a newly added
        // mode gets a number here without any warning.
        return static_cast<std::int32_t>(ABridgeMode);
    }
}

void TOrbenVovTestModule::FixCalibrationDate()
{
    TRTLinuxTestModule::FixCalibrationDate();
    // The device tool is addressed by DeviceModuleIndex(), whereas the unit's module list
    // elsewhere in this class uses ModuleIndex(); the two should not be swapped.
    const std::uint32_t index = DeviceModuleIndex();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    // A missing tool and a refused write end in the same error. The time is read per module, so
    // the dates within one device run can differ slightly.
    if (tool == nullptr || !tool->SetModuleCalibrationDate(index, core::Now()))
        throw ERTRecordError(QStringLiteral("the calibration date could not be stored on the device"));
}

bool TOrbenVovTestModule::Supports2MHzFilter() const { return false; }

// Ignores range and rate position; a derived module with real figures overrides it. The
// noise-floor and HP filter builders both take their values from here.
void TOrbenVovTestModule::GetNoiseFloorSpec(std::int32_t, std::int32_t, double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3;
}

bool TOrbenVovTestModule::IsSampleRateEnabled(std::int32_t ASampleRate) const
{
    // The option is read on each call, so a changed setting takes effect without rebuilding the
    // module.
    return core::CalOptions().HighSampleRateCalibrationEnabled() || ASampleRate < VovHighRateBound;
}

// With a count of 0 the shunt loop in AddVovBridgeTest adds nothing. An override of the count
// needs one of the resistance too: the 0.0 below would give an expected shunt value of (r / r -
// 0.5) * 1000 = 500.
std::int32_t TOrbenVovTestModule::GetBridgeShuntCount() const { return 0; }
double TOrbenVovTestModule::GetBridgeShuntResistance(std::int32_t) const { return 0.0; }

bool TOrbenVovTestModule::IsNewFirmwareVersion(const QString& AVersion)
{
    // Empty parts are kept by the split. "1.4" and "1." count as new, "0.9" does not, and neither
    // do "2" with its single part or ".5" with its empty first part.
    const QStringList parts = AVersion.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    bool ok = false;
    // Only the first part has to be a number; a prefix such as in "v1.2" makes the conversion fail
    // and the version count as old.
    const int major = parts.front().toInt(&ok);
    return ok && major > 0;
}

bool TOrbenVovTestModule::HasNewFirmware() const
{
    return UUT() != nullptr && IsNewFirmwareVersion(UUT()->FWVersion());
}

void TOrbenVovTestModule::ApplyNewFirmwareLP(procedure::TSRRangeTest& ATest) const
{
    // With older firmware, or without a unit, the test keeps the filter it already has.
    if (HasNewFirmware())
        ATest.WithLPFilter(2);
}

void TOrbenVovTestModule::SetGainWindow(procedure::TSingleTest& ATest, float AGain)
{
    // A gain of 1.0 gives the window 0.8 to 1.2. Tests of another type are left unchanged, so
    // callers need not check the type first.
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(AGain - 0.2f, AGain + 0.2f);
}

procedure::TNoiseFloorTest& TOrbenVovTestModule::AddVovNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate)
{
    // The module takes ownership of the test; the returned reference is valid only as long as the
    // module keeps it.
    auto& test = AddTest(std::make_unique<procedure::TNoiseFloorTest>());
    const std::int32_t rateIndex = FNoiseFloorSamplerates.IndexOf(ASampleRate);
    // These presets stay in force if an override of GetNoiseFloorSpec leaves an output untouched.
    double typical = 999;
    double maxError = 3;
    GetNoiseFloorSpec(ARangeIndex, rateIndex, typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    // Must be set before the next line, which reads it back to get the ADC resolution.
    test.RangeMax = GetRange(ARangeIndex);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(test.RangeMax));
    test.SetModuleChIndex(0);
    return test;
}

// Builds the test without any measuring point; AddFilterPoints supplies those on the returned
// reference.
procedure::TLPFilterTest& TOrbenVovTestModule::AddVovLPFilterTest(double AFilterFrequency, std::int32_t ASampleRate,
                                                                  std::int32_t ARangeIndex, std::int32_t ALPFilterIndex,
                                                                  double AInputVoltage)
{
    auto& test = AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(ARangeIndex)
        .WithRange(GetRangeName(ARangeIndex))
        .WithSampleRate(ASampleRate)
        .WithLPFilter(ALPFilterIndex)
        .WithHPFilter(0)
        .WithBivane(false, false)
        .WithTestWaitTime(500);
    test.WithFilterFrequency(AFilterFrequency);
    // The test prepares its own name, so this comes after the filter index and frequency have been
    // set.
    test.WithFilterName(test.PrepareFilterName());
    test.InV = AInputVoltage;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    test.SetModuleChIndex(0);
    return test;
}

void TOrbenVovTestModule::AddFilterPoints(procedure::TLPFilterTest& ATest, double AFirstFrequency,
                                          double AFirstExpected, double AFirstMaxError, double ASecondFrequency,
                                          double ASecondExpected, double ASecondMaxError) const
{
    ATest.AddFilterPoint(AFirstFrequency, AFirstExpected, AFirstMaxError);
    // The device set is asked for only once it is known to be assigned. Without a set or a
    // generator the test keeps just the first point.
    instruments::TSignalGenerator* calibrator =
        instruments::IsStandardExternalDevicesAssigned() ? instruments::StandardExternalDevices().SigGen() : nullptr;
    if (calibrator != nullptr && calibrator->SupportsACHighFrequency())
        ATest.AddFilterPoint(ASecondFrequency, ASecondExpected, ASecondMaxError);
    ATest.UseMultimeter = false;
}

procedure::TISO17025AIDCTest& TOrbenVovTestModule::AddVovISO17025AIDCTest(std::int32_t ARangeIndex,
                                                                          std::int32_t ASampleRate,
                                                                          std::int32_t AConnectionKind, double AFactor)
{
    auto& test = AddTest(std::make_unique<procedure::TISO17025AIDCTest>());
    test.WithBivane(true, false);
    double relative = 0;
    double absolute = 0;
    // Fetched once and used for both the test limits and the uncertainty calculation, so the two
    // cannot drift apart.
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = GetRange(ARangeIndex);
    // The last number is the range scaled by AFactor: a range of 10 with factor 0.9 gives 9.
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute, range * AFactor,
                    QStringLiteral("V"));
    test.UncertaintyCalcHelper()
        .WithConnectionType(AConnectionKind == 4 ? instruments::ctDCV_HV : instruments::ctDCV_LV)
        .WithADCResolution(GetAIADCResolution(range))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    test.SetModuleChIndex(0);
    return test;
}

// Derives the limits of the excitation, balanced, debalanced, short and shunt measurements from
// the bridge resistance and the excitation tolerance. ABridgeResistance must be above 0, since 0
// would lead to a division of 0 by 0.
procedure::TBridgeTest& TOrbenVovTestModule::AddVovBridgeTest(std::int32_t ARangeIndex,
                                                              instruments::TBridgeMode ABridgeMode,
                                                              instruments::TBridgeSubType ABridgeSubType,
                                                              double ABridgeResistance, double ABalanceLimit)
{
    auto& test = AddTest(std::make_unique<procedure::TBridgeTest>());
    test.RangeIdx = ARangeIndex;
    test.BridgeMode = ABridgeMode;
    test.BridgeTypeIdx = GetBridgeTypeIndex(ABridgeMode);
    test.BridgeResistance = ABridgeResistance;
    test.ExcitationV = 2.5;
    test.WithBridgeSubType(ABridgeSubType);
    double relative = 0;
    double absolute = 0;
    GetExcitationTolerance(2.5, relative, absolute);
    // The relative part is a percentage. With 0.1 and an absolute part of 0.001 the band is
    // 0.0035, giving limits of 2.4965 and 2.5035.
    const double band = relative / 100 * 2.5 + absolute;
    double low = 2.5 - band;
    double high = 2.5 + band;
    // Sub type 1 expects a slightly lower voltage: both limits move down by 0.008, so the width
    // stays the same. The example becomes 2.4885 to 2.4955.
    if (static_cast<std::int32_t>(ABridgeSubType) == 1) {
        low -= 0.008;
        high -= 0.008;
        // In these two modes half the voltage is expected, and the window halves with it: 1.24425
        // to 1.24775. The shift has to come first, because it is halved as well. The 4-wire modes
        // keep the full value.
        if (ABridgeMode == instruments::bmQ120 || ABridgeMode == instruments::bmQ350) {
            low /= 2;
            high /= 2;
        }
    }
    test.VoltageTest().InitMinMaxTest(low, high);
    // The limit is mirrored around 0, so it has to be passed as a positive number.
    test.BalancedTest().InitMinMaxTest(-ABalanceLimit, ABalanceLimit);
    const double r = ABridgeResistance;
    // One arm with the shunt in parallel, then the divider's departure from one half, times 1000.
    // For r = 350, rp is about 345.96 and d about -2.90, so the reading must lie between about
    // -3.0 and -2.8.
    const double rp = r * VovDebalanceShunt / (r + VovDebalanceShunt);
    const double d = (rp / (r + rp) - 0.5) * 1000;
    test.DebalancedTest().InitMinMaxTest(d - 0.1, d + 0.1);
    test.ShortTest().InitMinMaxTest(-1, 1);
    for (std::int32_t i = 0; i < GetBridgeShuntCount(); ++i) {
        const double s = GetBridgeShuntResistance(i);
        const double rs = r * s / (r + s);
        // Here the unshunted arm is in the numerator, so the expected value is positive, unlike d
        // above. With r = 350 and s = 100000 it is about 0.873, accepted within 0.05.
        const double value = (r / (rs + r) - 0.5) * 1000;
        test.AddShuntTest().InitMinMaxTest(value - 0.05, value + 0.05);
    }
    test.SetModuleChIndex(0);
    return test;
}

procedure::THPFilterTest& TOrbenVovTestModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                                               std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                                               double AInputVoltage, double AMaxErrorFactor,
                                                               std::int32_t AChIndex)
{
    // The inherited builder creates and registers the test; what follows only adds specifications
    // to it.
    procedure::THPFilterTest& test = TRTLinuxTestModule::AddHPFilterTest(
        ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex, AInputVoltage, AMaxErrorFactor, AChIndex);
    double typical = 999;
    double maxError = 3;
    // Uses the first position of the noise-floor list whatever ASampleRate is.
    GetNoiseFloorSpec(ARangeIndex, 0, typical, maxError);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.WithNoiseFloorSpecificationTypical(typical)
        .WithTimeAccuracySpecificationTypical(0.1)
        .WithAIRangeSpecification(GetRange(ARangeIndex))
        .WithAbsoluteAIErrorSpecification(absolute)
        .WithRelativeAIErrorSpecification(relative)
        .WithResetHPFilterIndex(0);
    // The delay grows with the decay constant up to 15000: a constant of 2 gives 5000, while 8
    // would give 20000 and is capped. The comparison is made in 64 bits, before the value is
    // narrowed.
    const std::int64_t delay = core::Round(test.GetDecayRateConstant() * 2500);
    test.WithDecayDelayTime(delay > 15000 ? 15000 : static_cast<std::int32_t>(delay));
    return test;
}

} // namespace velmora::families::network
