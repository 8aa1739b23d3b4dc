// The X-series test device and module base.
#include "families/network/PelmirXTestDevice.h"

#include "core/MessageDialogUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"

#include <QStringList>

#include <cmath>
#include <exception>

namespace velmora::families::network {

namespace {

// Supplies what the X-series modules share: walks over a device's enabled modules that adjust
// them, store calibration dates and prompt for rewiring, and a module base that builds channels
// and tests. The device runs its inherited step first, then each record module, gathering the
// failures into a single exception. The module base's test builders take ranges, tolerances and
// noise figures from virtual getters, so a concrete class changes its plan by overriding those.
// The fit helpers turn measured points into a gain and an offset, or report that none exists.
// Record writes can be confirmed by a front-end reset and a check.
core::TExtendedLogData PelmirXLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("PelmirXTestDeviceUnit"), AClass, AMethod);
}

// Both sample-rate lists are seeded from here. The value 10000 has to stay in the noise-floor
// list, because AddNoiseFloorSweep tests ranges above 0 at that rate alone.
constexpr std::int32_t PelmirXDefaultRates[] = {200000, 10000, 1000, 100};
// Counts every write, the first included, so the operator is asked at most twice before the third
// failure ends the loop.
constexpr std::int32_t PelmirXVerifiedWrites = 3;

const QString PelmirXConnectionChange = QStringLiteral("Connection change is required to continue!\r\n\r\n");

bool PelmirXDevIsPelmirXSubType(std::int32_t ASubType) { return ASubType == 100 || ASubType == 101 || ASubType == 106; }

// The calibrator's current output sits where the operator has to move two wires.
bool PelmirXDevNeedsCurrentRewiring()
{
    // Without assigned external devices, or without a signal generator among them, no rewiring is
    // asked for.
    instruments::TSignalGenerator* calibrator =
        instruments::IsStandardExternalDevicesAssigned() ? instruments::StandardExternalDevices().SigGen() : nullptr;
    if (calibrator == nullptr)
        return false;
    const auto post = calibrator->SupportsCurrentTerminalPostConfiguration();
    return post == instruments::TSignalGenerator::ctpcOutputLowSelectable
           || post == instruments::TSignalGenerator::ctpcDedicated;
}

bool PelmirXDevRewiringBoard()
{
    if (!instruments::IsStandardExternalDevicesAssigned())
        return false;
    // Only these three board types lead to the wiring prompts; with another board both test hooks
    // return the inherited result.
    const instruments::TDuvEziType type = instruments::StandardExternalDevices().DuvEziProps().DuvEziType();
    return type == instruments::cbtDuvEzi1v3 || type == instruments::cbtDuvEzi1v1 || type == instruments::cbtDuvEzi2;
}

// Every internal-shunt test of every enabled module satisfies APredicate.
template <class TPredicate>
bool PelmirXDevEveryShuntTest(const procedure::TTestDevice& ADevice, TPredicate APredicate)
{
    // The search covers all enabled modules, not just the one under test, because the wires are
    // moved once for the whole device. With no shunt test at all the answer is true, so callers
    // first make sure that their own test is one.
    for (const procedure::TDeviceModule* module : ADevice.EnabledModules())
        for (const auto& single : module->Tests())
            if (dynamic_cast<const procedure::TInternalShuntCurrentTest*>(single.get()) != nullptr
                && !APredicate(*single))
                return false;
    return true;
}

// Runs AStep on every enabled record module; the failures, named, in one exception at the end.
template <class TStep>
void PelmirXDevForEveryRecordModule(procedure::TTestDevice& ADevice, const QString& AMethod, TStep AStep)
{
    // One failing module must not keep the others from their turn, so errors are collected here
    // and thrown after the loop. A caller that gets the exception can therefore not assume that
    // nothing was done: with three modules and a failure in the second, the first and third have
    // completed the step.
    QStringList failures;
    for (procedure::TDeviceModule* module : ADevice.EnabledModules()) {
        auto* rt = dynamic_cast<TRTLinuxTestModule*>(module);
        // Enabled modules that are not record modules are passed over silently and do not count as
        // failures.
        if (rt == nullptr)
            continue;
        try {
            AStep(*rt);
        } catch (const std::exception& error) {
            const QString message = QString::fromUtf8(error.what());
            core::LogProcedureError(PelmirXLogData(QStringLiteral("TPelmirXTestDevice"), AMethod),
                                    module->LongIdx() + QStringLiteral(": ") + message);
            failures << QStringLiteral("%1 (%2): %3").arg(module->LongIdx(), module->ModuleName(), message);
        }
    }
    if (!failures.isEmpty())
        throw core::Exception(failures.join(QStringLiteral("; ")));
}

} // namespace

// Solves Reference = gain * (Measured + base) from two points. The base is thus added before
// scaling, in measured units. Example: measured 0.1 for reference 0 and measured 5.1 for reference
// 10 give gain 10 / 5 = 2 and base 0 / 2 - 0.1 = -0.1; checking the second point, 2 * (5.1 - 0.1)
// = 10. A missing point gives no fit.
std::optional<TPelmirXFit> PelmirXTwoPointFit(const std::optional<TPelmirXPoint>& APoint0,
                                              const std::optional<TPelmirXPoint>& APoint1)
{
    if (!APoint0 || !APoint1)
        return std::nullopt;
    const double gain = (APoint1->Reference - APoint0->Reference) / (APoint1->Measured - APoint0->Measured);
    // Two equal measured values divide by zero and yield an infinity or NaN, caught here. Equal
    // references yield gain 0, which has to be refused before the next line divides by it.
    if (!std::isfinite(gain) || gain == 0.0)
        return std::nullopt;
    const double base = APoint0->Reference / gain - APoint0->Measured;
    if (!std::isfinite(base))
        return std::nullopt;
    return TPelmirXFit{gain, base};
}

// ---- device

TPelmirXTestDevice::TPelmirXTestDevice(devices::TUnitUnderTest* AUUT) : TMarokinRTTestDevice(AUUT) {}
TPelmirXTestDevice::~TPelmirXTestDevice() = default;

// Asks for the current wiring once, ahead of the first internal-shunt test. The return value tells
// whether the test may go on; when the prompt is shown, it is true only if the dialog was answered
// with OK.
bool TPelmirXTestDevice::BeforeStartCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    bool result = TMarokinRTTestDevice::BeforeStartCurrentTest(ATest, AStep);
    const auto* test = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(&ATest);
    if (test == nullptr || !PelmirXDevRewiringBoard() || FInternalShuntTestsStarted)
        return result;
    // If one shunt test has already left the waiting state, the group is under way and the wires
    // are not to be moved now. This relies on the current test still being in the waiting state
    // when the hook is called.
    if (!PelmirXDevEveryShuntTest(*this, [](const procedure::TSingleTest& A) { return A.TestStatus() == procedure::tsWaiting; }))
        return result;
    if ((test->TestBoardMode() == instruments::tbmAICurrent || test->TestBoardMode() == instruments::tbmAICurrentAux)
        && PelmirXDevNeedsCurrentRewiring())
        result = core::ShowMessageDialog(PelmirXConnectionChange
                                             + QStringLiteral("- Connect DUV-EZI SENSE+ to Fluke calibrator "
                                                              "AUX-CURRENT-OUTPUT\r\n"
                                                              "- Connect DUV-EZI SENSE- to Fluke calibrator OUTPUT-LO"),
                                         core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm)
                 == core::mrOk;
    // Set even when no prompt was needed, and whatever the answer was, so later shunt tests skip
    // the search and the dialog.
    FInternalShuntTestsStarted = true;
    return result;
}

// Counterpart of BeforeStartCurrentTest: after the last internal-shunt test it asks for the sense
// wires to go back to the calibrator's SENSE terminals. It has its own flag, so each of the two
// prompts is handled independently.
bool TPelmirXTestDevice::AfterFinishCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    bool result = TMarokinRTTestDevice::AfterFinishCurrentTest(ATest, AStep);
    const auto* test = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(&ATest);
    if (test == nullptr || !PelmirXDevRewiringBoard() || FInternalShuntTestsFinished)
        return result;
    // A single shunt test on any enabled module that is not done holds the prompt back, so the
    // wires stay in place while tests that need them remain.
    if (!PelmirXDevEveryShuntTest(*this, [](const procedure::TSingleTest& A) { return A.TestStatus() == procedure::tsDone; }))
        return result;
    if ((test->TestBoardMode() == instruments::tbmAICurrent || test->TestBoardMode() == instruments::tbmAICurrentAux)
        && PelmirXDevNeedsCurrentRewiring())
        result = core::ShowMessageDialog(PelmirXConnectionChange
                                             + QStringLiteral("- Connect DUV-EZI SENSE+ to Fluke calibrator SENSE-HI\r\n"
                                                              "- Connect DUV-EZI SENSE- to Fluke calibrator SENSE-LO"),
                                         core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone)
                 == core::mrOk;
    FInternalShuntTestsFinished = true;
    return result;
}

// The inherited adjustment comes first, then each record module's AdjustModule. The failures of
// all modules arrive together in one exception.
void TPelmirXTestDevice::AdjustDevice()
{
    TMarokinRTTestDevice::AdjustDevice();
    PelmirXDevForEveryRecordModule(*this, QStringLiteral("AdjustDevice"), [](TRTLinuxTestModule& AModule) {
        AModule.AdjustModule();
    });
}

// Dates are stored module by module before the system description is regenerated. If any module
// fails, the walk throws and the regeneration is not reached.
void TPelmirXTestDevice::FixCalibrationDate()
{
    TMarokinRTTestDevice::FixCalibrationDate();
    PelmirXDevForEveryRecordModule(*this, QStringLiteral("FixCalibrationDate"), [](TRTLinuxTestModule& AModule) {
        AModule.FixCalibrationDate();
    });
    // A device without an RT unit skips this step without an error.
    if (velmora::network::TKVRTUnitUnderTest* unit = RTUnit())
        if (!unit->RTLinux().DeviceInfoTool().GenerateSystemXML())
            throw ERTRecordError(QStringLiteral("The device description could not be regenerated."));
}

QString TPelmirXTestDevice::GetDefaultProject() const
{
    // The two family projects apply to sub-types 100, 101 and 106 only; any other sub-type, or no
    // unit at all, falls back to the calibrator project.
    devices::TUnitUnderTest* unit = UUT();
    if (unit == nullptr || !PelmirXDevIsPelmirXSubType(unit->SubType()))
        return QStringLiteral("CalibratorProject.vzp");
    return unit->Properties().IsTarvik() ? QStringLiteral("TarvikProject.vzp") : QStringLiteral("MarokinRTProject.vzp");
}

QString TPelmirXTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

// ---- module base

TPelmirXTestModule::TPelmirXTestModule(devices::TUnitUnderTest* AUUT) : TRTLinuxTestModule(AUUT)
{
    // Named with its class because a virtual call in a constructor cannot reach a derived
    // override. A class with its own rates has to run its FillSampleRateLists itself, once its own
    // construction has begun.
    TPelmirXTestModule::FillSampleRateLists();
}

TPelmirXTestModule::~TPelmirXTestModule() = default;

QString TPelmirXTestModule::ClassName() const { return QStringLiteral("TPelmirXTestModule"); }

void TPelmirXTestModule::FillSampleRateLists()
{
    for (const std::int32_t rate : PelmirXDefaultRates)
        FAISamplerates.AddOnce(rate);
    for (const std::int32_t rate : PelmirXDefaultRates)
        FNoiseFloorSamplerates.AddOnce(rate);
}

// Rebuilds the analog-input channels from the virtual GetChannelCount, so this must run on a fully
// constructed module. Every channel carries the same offset, the module's AICount, and is told
// apart by its index.
void TPelmirXTestModule::InitModuleChannels()
{
    TRTLinuxTestModule::InitModuleChannels();
    FNumOfChannels = GetChannelCount();
    // Drops the channels already present, including any from the inherited call, so a repeated
    // call does not pile up duplicates.
    FModuleChannels.clear();
    for (std::int32_t i = 0; i < FNumOfChannels; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().AICount());
        // A module may have more channels than the test board, so the board channels are reused in
        // turn. With 8 board channels, module channel 7 uses board channel 7 and channel 8 starts
        // again at 0.
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AddChannel(std::move(channel));
    }
}

devices::TUnitUnderTestModule* TPelmirXTestModule::UnitModule() const
{
    return UUT() != nullptr ? UUT()->Modules().GetModule(ModuleIndex()) : nullptr;
}

// Returns 0 both when the module is absent and when it reports 0, so callers that test for a value
// above 0 treat a missing module as having no capabilities.
std::int32_t TPelmirXTestModule::UnitHWCapabilities() const
{
    devices::TUnitUnderTestModule* module = UnitModule();
    return module != nullptr ? module->HWCapabilities() : 0;
}

std::int32_t TPelmirXTestModule::UnitConnectorType() const
{
    devices::TUnitUnderTestModule* module = UnitModule();
    return module != nullptr ? module->ConnectorType() : 0;
}

QString TPelmirXTestModule::GetSerialNumber() const
{
    devices::TUnitUnderTestModule* module = GetUUTModule();
    return module != nullptr ? module->SerialNumber() : QString();
}

QString TPelmirXTestModule::GetSystemSN() const
{
    return UUT() != nullptr ? UUT()->SystemSerialNumber() : QString();
}

// Adds the identity, rates and range names to the inherited header. A missing unit or module does
// not stop the report: the affected entries are passed as empty strings.
void TPelmirXTestModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TRTLinuxTestModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TUnitUnderTest* unit = UUT();
    devices::TUnitUnderTestModule* module = UnitModule();
    QString calibrated;
    // A module without a stored date gets an empty text instead of a formatted zero date.
    if (module != nullptr && module->CalDate() > 0)
        calibrated = core::DateToStrDMY(module->CalDate());
    // Module indexes count from 0 and slots from 1, so module 0 is reported as slot 1.
    AXML.WriteInteger(ANode, QStringLiteral("Slot"), ModuleIndex() + 1, 0);
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("MotherboardSN"), unit != nullptr ? unit->SerialNumber() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), GetSystemSN(), QString());
    AXML.WriteString(ANode, QStringLiteral("ModuleID"), module != nullptr ? module->ModuleId() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), module != nullptr ? module->HWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), module != nullptr ? module->FWVersion() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"), calibrated, QString());
    core::TVzNode* settings = AXML.CreateNode(ANode, QStringLiteral("Settings"));
    QStringList ai;
    for (const std::int32_t rate : FAISamplerates)
        ai << QString::number(rate);
    QStringList nf;
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        nf << QString::number(rate);
    AXML.WriteStringList(settings, QStringLiteral("AISamplerates"), ai);
    AXML.WriteStringList(settings, QStringLiteral("NoiseFloorSamplerates"), nf);
    core::TVzNode* ranges = AXML.CreateNode(ANode, QStringLiteral("Ranges"));
    QStringList names;
    for (std::int32_t i = 0; i < GetRangeCount(); ++i)
        names << GetRangeName(i);
    AXML.WriteStringList(ranges, QStringLiteral("Ranges"), names);
}

std::int32_t TPelmirXTestModule::GetAIADCBitCount() const { return 24; }

// Maps a bridge mode to the index used for the bridge type. The named modes have fixed numbers
// that need not match the enumeration; any other mode passes through as its own enumerator value,
// so reordering the enumeration would change those results.
std::int32_t TPelmirXTestModule::GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const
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
        return static_cast<std::int32_t>(ABridgeMode);
    }
}

// Extends the inherited bridge test with one shunt check for each of the module's shunts. The base
// class reports no shunts, so modules that have them must override both the count and the
// resistance getter.
procedure::TBridgeTest& TPelmirXTestModule::AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                                          instruments::TBridgeSubType ABridgeSubType,
                                                          double ABridgeResistance, double ABalancedLimit,
                                                          double AExcitationVoltage, std::int32_t AChIndex)
{
    procedure::TBridgeTest& test = TRTLinuxTestModule::AddBridgeTest(ARangeIndex, ABridgeMode, ABridgeSubType,
                                                                     ABridgeResistance, ABalancedLimit,
                                                                     AExcitationVoltage, AChIndex);
    // An inverted bridge enters the calculation with a negated shunt resistance, so the expected
    // debalance is worked out for that polarity.
    const double sign = ABridgeSubType == instruments::bstInverted ? -1.0 : 1.0;
    for (std::int32_t i = 0; i < GetBridgeShuntCount(); ++i) {
        const double d = CalcShuntDebalance(ABridgeResistance, sign * GetBridgeShuntResistance(i));
        // The window is the calculated debalance plus or minus 0.05: a value of 1.20 accepts 1.15
        // to 1.25.
        test.AddShuntTest().InitMinMaxTest(d - 0.05, d + 0.05);
    }
    return test;
}

void TPelmirXTestModule::FixCalibrationDate()
{
    TRTLinuxTestModule::FixCalibrationDate();
    const std::uint32_t index = DeviceModuleIndex();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    // A missing info tool counts as a failure just like a refused write, so a date that was not
    // stored cannot pass unnoticed.
    if (tool == nullptr || !tool->SetModuleCalibrationDate(index, core::Now()))
        throw ERTRecordError(QStringLiteral("the calibration date could not be stored on the device"));
}

std::int32_t TPelmirXTestModule::GetBridgeShuntCount() const { return 0; }
double TPelmirXTestModule::GetBridgeShuntResistance(std::int32_t) const { return 0.0; }

void TPelmirXTestModule::GetNoiseFloorSpec(std::int32_t, std::int32_t, double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3;
}

bool TPelmirXTestModule::UsesVerifiedWrite() const { return false; }

// Without verification this is the plain inherited write. With it, each attempt writes, resets the
// front end and checks the record. True means verified, or accepted by the operator, or written
// with no client to check through; giving up throws ERTRecordError instead of returning false.
bool TPelmirXTestModule::WriteCalibrationRecord(const QString& AFileName)
{
    if (!UsesVerifiedWrite())
        return TRTLinuxTestModule::WriteCalibrationRecord(AFileName);
    const core::TExtendedLogData log = PelmirXLogData(ClassName(), QStringLiteral("WriteCalibrationRecord"));
    for (std::int32_t attempt = 1;; ++attempt) {
        const bool written = TRTLinuxTestModule::WriteCalibrationRecord(AFileName);
        velmora::network::TKVRTLinuxClient* client = GetLinuxClient();
        // Without a client neither the reset nor the check is possible, so the result of the plain
        // write is returned, with no retry.
        if (client == nullptr)
            return written;
        // The front end reloads its record on power-up: what it reads back is what it uses.
        QString reply;
        // The order matters: a failed write skips the reset, and a failed reset skips the check,
        // which would otherwise run against a front end that has not reloaded.
        const bool verified = written && client->SendResetPSOCCommand(static_cast<std::int32_t>(DeviceModuleIndex()), reply)
                              && VerifyCalibrationRecord(AFileName);
        if (verified)
            return true;
        core::LogProcedureError(log, QStringLiteral("%1: calibration data not verified (write %2 of %3).")
                                         .arg(LongIdx())
                                         .arg(attempt)
                                         .arg(PelmirXVerifiedWrites));
        // The last attempt throws without asking, since a retry is no longer on offer.
        if (attempt >= PelmirXVerifiedWrites)
            throw ERTRecordError(QStringLiteral("calibration data not verified"));
        const core::TModalResult answer =
            core::ShowMessageDialog(QStringLiteral("Failed to write calibration data."), core::mtInformation,
                                    core::mbAbortRetryIgnore, core::mrAbort,
                                    core::sfNone);
        // Ignoring returns true, so to the caller it equals a verified write; the warning in the
        // log is what tells the two apart.
        if (answer == core::mrIgnore) {
            core::LogProcedureWarn(log, QStringLiteral("%1: calibration data not verified, ignored by the operator; "
                                                          "the module keeps the record it holds.")
                                               .arg(LongIdx()));
            return true;
        }
        // Abort and any other way of leaving the dialog end here; only an explicit retry starts
        // the next attempt.
        if (answer != core::mrRetry)
            throw ERTRecordError(QStringLiteral("calibration data not verified"));
    }
}

procedure::TLPFilterTest& TPelmirXTestModule::AddLPFilterTest(double AFilterFrequency, std::int32_t ASampleRate,
                                                              std::int32_t ARangeIndex, std::int32_t ALPFilterIndex,
                                                              double AInputVoltage, std::int32_t AChIndex)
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
    // The name is prepared after the filter index and frequency have been set, so that it can draw
    // on them; keep this order.
    test.WithFilterName(test.PrepareFilterName());
    test.InV = AInputVoltage;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    test.SetModuleChIndex(AChIndex);
    return test;
}

procedure::TNoiseFloorTest& TPelmirXTestModule::AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                                  std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<procedure::TNoiseFloorTest>());
    // Starting values in case an override leaves an output untouched; they equal the base
    // specification.
    double typical = 999;
    double maxError = 3;
    GetNoiseFloorSpec(ARangeIndex, ASampleRate, typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    test.RangeMax = GetRange(ARangeIndex);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    test.SetModuleChIndex(AChIndex);
    return test;
}

// Adds one test for every pair of sample rate and range, with the rate in the outer loop. Four
// rates and five ranges make 20 tests for the channel. AEach may be empty; otherwise it gets each
// test after creation, to adjust it.
void TPelmirXTestModule::AddAICheckSweep(std::int32_t AChIndex, const std::function<void(procedure::TAITest&)>& AEach)
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            procedure::TAITest& test = AddAITest(range, rate, AChIndex, 0.98);
            if (AEach)
                AEach(test);
        }
}

void TPelmirXTestModule::AddNoiseFloorSweep(std::int32_t AChIndex,
                                            const std::function<void(procedure::TNoiseFloorTest&)>& AEach)
{
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (range == 0 || rate == 10000) {
                procedure::TNoiseFloorTest& test = AddNoiseFloorTest(range, rate, AChIndex);
                if (AEach)
                    AEach(test);
            }
}

// Adds a linearity test for every rate and range, spanning minus to plus full scale in steps of
// full scale / ADivisor. A range of 10 with divisor 5 runs from -10 to 10 in steps of 2. ADivisor
// must not be 0.
void TPelmirXTestModule::AddLinearityTests(std::int32_t AChIndex, std::int32_t ADivisor,
                                           const std::function<void(procedure::TAITest&)>& AEach)
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            double relative = 0;
            double absolute = 0;
            GetAITolerance(range, rate, relative, absolute);
            const double fs = GetRange(range);
            auto& test = AddTest(std::make_unique<procedure::TAITest>());
            test.WithBivane(false, false);
            test.SetModuleChIndex(AChIndex);
            test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fs, fs, fs / ADivisor,
                                   QStringLiteral("V"));
            if (AEach)
                AEach(test);
        }
}

procedure::TCMRCheckTest& TPelmirXTestModule::AddCMRCheck(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                          double AInputVoltage, double AFrequency, double ATypicalCMR)
{
    procedure::TCMRCheckTest& test = AddCMRCheckTest(ARangeIndex, ASampleRate, AInputVoltage, AFrequency);
    test.TypicalCMR = ATypicalCMR;
    test.MaxErr = 3;
    return test;
}

// Accepts adjustment gains within 0.2 either side of AGain, so 1.0 allows 0.8 to 1.2. Tests that
// are not analog-input tests are left alone, which lets callers pass any test.
void TPelmirXTestModule::SetGainWindow(procedure::TSingleTest& ATest, float AGain)
{
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(AGain - 0.2f, AGain + 0.2f);
}

// Converts a test's group result into the float pair for a record. The offset is scaled by the
// gain, divided by 1000 and negated: gain 2 and offset 5 give -(5 * 2 / 1000) = -0.01. On false
// neither output has been changed, so the caller's stored values survive.
bool TPelmirXTestModule::AIGainOffset(const procedure::TAnalogMeasurementGroupTest& ATest, float& AGain, float& AOffset)
{
    double gain = 0;
    double offset = 0;
    try {
        gain = ATest.MeasGroup().CalculateGain(false);
        offset = ATest.MeasGroup().CalculateOffset();
    } catch (const std::exception&) {
        // A group that cannot deliver a gain or offset throws; here that simply means there is no
        // fit.
        return false;
    }
    const float g = static_cast<float>(gain);
    const float o = static_cast<float>(-(offset * gain / 1000));
    // Checked after narrowing, because a double gain that is valid but tiny can become 0 as a
    // float.
    if (!std::isfinite(g) || !std::isfinite(o) || g == 0.0f)
        return false;
    AGain = g;
    AOffset = o;
    return true;
}

// Leaves a trace in the log when a fit is missing. It changes nothing and does not throw, so the
// caller decides whether the adjustment goes on.
void TPelmirXTestModule::LogKept(const QString& AWhat) const
{
    core::LogProcedureError(PelmirXLogData(ClassName(), QStringLiteral("AdjustModule")),
                            QStringLiteral("%1: %2 has no complete finished points, its stored values stay.")
                                .arg(LongIdx(), AWhat));
}

} // namespace velmora::families::network
