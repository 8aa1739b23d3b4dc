// The network test-device base: the choreography table of the per-step hooks, the module base's
// analog-input, ISO 17025 DC and noise-floor steps, and the calibration-record operations with the
// shared write-back. Instrument and DAQ failures are not caught: they end the run.
#include "families/network/MarokinRTTestDevice.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace velmora::families::network {

namespace {

// The rows of the step hooks; within a group the first row whose class the test is wins
// (TCMRPolynomialSetTest before TCMRSetTest, TISO17025AIDCTest before TAITest, the ISO 17025 HV
// test before TAIHVTest).
enum TRTHookRow : std::uint8_t {
    rhNone,
    rhCMRPolynomial,
    rhCMRSet,
    rhCMRCheck,
    rhChargeAdapterRead,
    rhISO17025AIDC,
    rhAI,
    rhInternalShunt,
    rhISO17025AIHVDC,
    rhAIHV,
    rhNoiseFloor,
    rhLPFilter,
    rhHPFilter,
    rhTEDS,
    rhExcitationStatus,
    rhCharge,
    rhChargeOffset,
    rhChargeDrift,
    rhChargeInjection,
};

// dynamic_cast also accepts derived classes. That is why a special test class has to stand before
// its base in RTHookRows: with the base first, the special row would never be reached.
template <class TKind>
bool RTHookIsKind(const procedure::TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

struct TRTHookRowEntry {
    procedure::TTestGroupType Group;
    bool (*IsKind)(const procedure::TSingleTest&);
    TRTHookRow Row;
};

// Group and class must both fit. A test of a listed class that runs in another group gets rhNone
// and no row-specific handling, although the group checks that follow the switches, for the
// filters and the noise floor, still apply to it.
constexpr TRTHookRowEntry RTHookRows[] = {
    {procedure::tgPrepare, RTHookIsKind<procedure::TCMRPolynomialSetTest>, rhCMRPolynomial},
    {procedure::tgPrepare, RTHookIsKind<procedure::TCMRSetTest>, rhCMRSet},
    {procedure::tgPrepare, RTHookIsKind<procedure::TCMRCheckTest>, rhCMRCheck},
    {procedure::tgPrepare, RTHookIsKind<procedure::TChargeAdapterReadTest>, rhChargeAdapterRead},
    {procedure::tgAI, RTHookIsKind<procedure::TISO17025AIDCTest>, rhISO17025AIDC},
    {procedure::tgAI, RTHookIsKind<procedure::TAITest>, rhAI},
    {procedure::tgAI, RTHookIsKind<procedure::TInternalShuntCurrentTest>, rhInternalShunt},
    {procedure::tgAIHV, RTHookIsKind<procedure::TISO17025AIHVDCTest>, rhISO17025AIHVDC},
    {procedure::tgAIHV, RTHookIsKind<procedure::TAIHVTest>, rhAIHV},
    {procedure::tgNoiseFloor, RTHookIsKind<procedure::TNoiseFloorTest>, rhNoiseFloor},
    {procedure::tgFilters, RTHookIsKind<procedure::TLPFilterTest>, rhLPFilter},
    {procedure::tgFilters, RTHookIsKind<procedure::THPFilterTest>, rhHPFilter},
    {procedure::tgTEDS, RTHookIsKind<procedure::TTEDSTest>, rhTEDS},
    {procedure::tgExcitation, RTHookIsKind<procedure::TExcitationStatusTest>, rhExcitationStatus},
    {procedure::tgCharge, RTHookIsKind<procedure::TChargeTest>, rhCharge},
    {procedure::tgCharge, RTHookIsKind<procedure::TChargeOffsetTest>, rhChargeOffset},
    {procedure::tgCharge, RTHookIsKind<procedure::TChargeDriftTest>, rhChargeDrift},
    {procedure::tgCharge, RTHookIsKind<procedure::TChargeInjectionTest>, rhChargeInjection},
};

// All three step hooks classify the test through this one lookup, so a new row takes effect in
// each of them, and each switch has to be looked at when one is added.
TRTHookRow RTHookRowOf(const procedure::TSingleTest& ATest)
{
    for (const TRTHookRowEntry& entry : RTHookRows)
        if (entry.Group == ATest.TestGroupType() && entry.IsKind(ATest))
            return entry.Row;
    return rhNone;
}

// With n points the steps 0 to n-1 measure and step n is the closing short, which is why the hooks
// compare AStep with this count. Other test classes give 0; only rows with measurement points use
// the value.
std::int32_t RTHookPointCount(const procedure::TSingleTest& ATest)
{
    const auto* test = dynamic_cast<const procedure::TAnalogMeasurementGroupTest*>(&ATest);
    return test != nullptr ? test->MeasGroup().NumOfMeasurements() : 0;
}

// Valid only for a step below the point count: at() throws beyond the last point, and the
// reference cast throws for a test without a measurement group. Callers therefore check AStep <
// points first.
double RTHookReference(const procedure::TSingleTest& ATest, std::int32_t AStep)
{
    return dynamic_cast<const procedure::TAnalogMeasurementGroupTest&>(ATest)
        .MeasGroup()
        .SingleMeasurements.at(static_cast<std::size_t>(AStep))
        .Reference;
}

// The reference form of dynamic_cast throws std::bad_cast instead of giving a null pointer, so a
// row whose class is not a TSRRangeTest fails at once and not with a wrong sample rate.
const procedure::TSRRangeTest& RTSR(const procedure::TSingleTest& ATest)
{
    return dynamic_cast<const procedure::TSRRangeTest&>(ATest);
}

// Leaves the application in setup mode. The hooks call MeasureMode only after the preparation, so
// the channel settings made by the modules fall between the two.
void RTSetUp(daq::TMarokin& AMarokin, std::int32_t ASampleRate)
{
    AMarokin.ChSetupMode();
    AMarokin.SampleRate(ASampleRate);
}

// Negative waits are a range error.
void RTWait(std::int64_t AMilliseconds)
{
    // The parameter is 64 bits wide and callers widen one operand before adding, so two large
    // 32-bit times cannot overflow into a negative sum. A negative value that still arrives comes
    // from the test's own settings and is refused here.
    if (AMilliseconds < 0)
        core::RangeError();
    core::SleepMs(AMilliseconds);
}

// There is one button only, so the dialog's answer carries no information and is dropped.
void RTInformation(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
}

core::TExtendedLogData RTLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MarokinRTTestDeviceUnit"), AClass, AMethod);
}

} // namespace

// ---- device

TMarokinRTTestDevice::TMarokinRTTestDevice(devices::TUnitUnderTest* AUUT) : TMarokinTestDevice(AUUT) {}
TMarokinRTTestDevice::~TMarokinRTTestDevice() = default;

// Gives nullptr both for no unit and for a unit of another class, since dynamic_cast passes a null
// pointer through. The unit keeps its owner.
velmora::network::TKVRTUnitUnderTest* TMarokinRTTestDevice::RTUnit() const
{
    return dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(UUT());
}

void TMarokinRTTestDevice::GetDeviceSerialNumber(QString& ASerialNumber)
{
    ASerialNumber = UUT() != nullptr ? UUT()->SystemSerialNumber() : QString();
}

// Runs once per group, before its tests: it rebuilds the set of used channels, updates the charge
// adapter and asks the operator for terminators where the group needs them.
// AfterFinishTestGroupModules takes back the terminator request.
void TMarokinRTTestDevice::BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinTestDevice::BeforePrepareTestGroupModules(AGroup);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // Everything is switched off first and then only what the enabled modules need is switched on.
    // Without this, channels of a module disabled since the last group would remain in use.
    marokin.ChangeAIChannelsUsed(false);
    for (const procedure::TDeviceModule* module : EnabledModules())
        for (const auto& channel : module->ModuleChannels()) {
            if (channel->ChannelType() != procedure::mctAI)
                continue;
            // One module channel may cover several application channels in a row: a start index of
            // 8 with a count of 4 marks 8, 9, 10 and 11.
            for (std::int32_t k = 0; k < channel->ChannelCount(); ++k)
                marokin.ChangeAIChannelUsed(channel->MarokinChIdx() + k, true);
        }
    UpdateChargeAdapterMode(AGroup);
    if (AGroup == procedure::tgNoiseFloor) {
        // The generator leaves operate mode before the operator is asked to change connections,
        // and it does so even when no terminators are needed. AfterFinishTestGroupModules brings
        // it back.
        devices.SigGen()->EnterStandbyMode();
        const QString terminators = GetNoiseFloorTerminatorChannels();
        // The dialog appears only if some channel needs a terminator; an empty list passes without
        // a stop.
        if (!terminators.isEmpty())
            RTInformation(QStringLiteral("Please connect terminators to the inputs:\r\n") + terminators);
    } else if (AGroup == procedure::tgFilters) {
        const QString terminators = GetFilterTerminatorChannels();
        if (!terminators.isEmpty())
            RTInformation(QStringLiteral("Please connect terminators to the inputs:\r\n") + terminators);
    }
}

void TMarokinRTTestDevice::AfterFinishTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinTestDevice::AfterFinishTestGroupModules(AGroup);
    instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();
    if (AGroup == procedure::tgNoiseFloor) {
        const QString terminators = GetNoiseFloorTerminatorChannels();
        if (!terminators.isEmpty())
            RTInformation(QStringLiteral("Please connect back all the input channels:\r\n") + terminators);
        // The level is set to zero before the output goes back to operate, so the generator does
        // not return with the level of an earlier test. This comes after the message, when the
        // operator has reconnected the inputs.
        calibrator.SetACVoltage(0, 0);
        calibrator.EnterOperateMode();
    } else if (AGroup == procedure::tgFilters) {
        const QString terminators = GetFilterTerminatorChannels();
        if (!terminators.isEmpty())
            RTInformation(QStringLiteral("Please connect back all the input channels:\r\n") + terminators);
    }
}

// First half of a step's choreography: it puts the DAQ application into setup mode and chooses the
// board's mode. The modules then set their channels, and AfterPrepareCurrentTest applies the
// board, starts measuring and drives the generator. Most of this is needed at step 0 only, because
// the mode and sample rate hold for the test's later points.
void TMarokinRTTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t points = RTHookPointCount(ATest);
    switch (RTHookRowOf(ATest)) {
    case rhCMRPolynomial:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(instruments::tbmCMR);
        }
        break;
    case rhCMRSet:
        // Setup mode is entered at every step here, not only at step 0, because
        // AfterPrepareCurrentTest switches this test to measure mode at every step.
        marokin.ChSetupMode();
        if (AStep == 0) {
            board.SetMode(instruments::tbmCMR);
            marokin.SampleRate(RTSR(ATest).SampleRate());
        } else {
            marokin.Stop();
        }
        break;
    case rhCMRCheck:
        RTSetUp(marokin, RTSR(ATest).SampleRate());
        board.SetMode(instruments::tbmCMR);
        break;
    case rhChargeAdapterRead:
        board.Reset();
        marokin.ChSetupMode();
        // The adapter stays in TEDS mode for this one read; AfterPerformCurrentTest puts it back
        // to bypass.
        board.EnableChargeAdapterMode(instruments::caTEDS);
        break;
    case rhISO17025AIDC:
    case rhAI:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
            // The multimeter path is switched with the flag's value, true or false, so a test
            // without a multimeter reference also turns off a path left on by the test before it.
            if (const auto* ai = dynamic_cast<const procedure::TAITest*>(&ATest))
                board.EnableMultimeter(ai->HasMultimeterReference);
        }
        // The step after the last point, step 5 for five points, only prepares the short here. The
        // short itself follows in AfterPrepareCurrentTest, once the calibrator has been set to 0
        // V, so the calibrator does not drive its last test voltage into shorted channels.
        if (AStep == points) {
            board.PrepareShortAllChannels();
            board.Apply();
        }
        break;
    case rhInternalShunt:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            // The board is touched only when a module needs it; AfterPrepareCurrentTest asks the
            // same question before Apply, and both must agree.
            if (NeedsDuvEzi())
                board.SetMode(RTSR(ATest).TestBoardMode());
        }
        break;
    case rhISO17025AIHVDC:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
        }
        break;
    case rhAIHV:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
        }
        // Same split as for the low-voltage inputs: prepared here, closed with ShortHVChannels
        // after the calibrator is at 0 V.
        if (AStep == points) {
            board.PrepareShortAllChannels();
            board.Apply();
        }
        break;
    case rhNoiseFloor:
        // There is no check for step 0 because PerformNoiseFloorTest finishes in a single step.
        // Both the normal and the high-voltage inputs are shorted, so that what is measured is the
        // noise of the module and not a signal.
        RTSetUp(marokin, RTSR(ATest).SampleRate());
        board.SetMode(instruments::tbmAI);
        board.ShortAllChannels(RTSR(ATest).ShortType());
        board.ShortHVChannels();
        break;
    case rhLPFilter:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const procedure::TLPFilterTest&>(ATest);
            RTSetUp(marokin, test.SampleRate());
            board.SetMode(instruments::tbmAI);
            if (test.UseMultimeter)
                board.EnableMultimeter(true);
        }
        break;
    case rhHPFilter:
        BeforePrepareHPFilterTest(dynamic_cast<procedure::THPFilterTest&>(ATest), AStep);
        break;
    case rhTEDS: {
        const auto& test = dynamic_cast<const procedure::TTEDSTest&>(ATest);
        marokin.ChSetupMode();
        marokin.SampleRate(test.SampleRate);
        board.SetMode(test.TestBoardMode);
        break;
    }
    case rhExcitationStatus: {
        const auto& test = dynamic_cast<const procedure::TExcitationStatusTest&>(ATest);
        // Each step has its own board state: the mode at step 0, the load at step 1 if the test
        // checks for presence, and the short at step 2. AfterPrepareCurrentTest applies whatever
        // was chosen.
        if (AStep == 0)
            board.SetMode(test.TestBoardMode);
        else if (AStep == 1 && test.PresentTestEnabled)
            board.EnableLoad(true);
        else if (AStep == 2)
            board.ShortAllChannels(instruments::stStandard);
        break;
    }
    case rhCharge:
    case rhChargeInjection:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
        }
        break;
    case rhChargeOffset:
        if (AStep == 0) {
            // The generator is taken to 0 V before the board changes its mode, so the offset test
            // does not start on a voltage left by an earlier test.
            calibrator.SetVoltage(0);
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
        }
        break;
    case rhChargeDrift:
        if (AStep == 0) {
            RTSetUp(marokin, RTSR(ATest).SampleRate());
            board.SetMode(RTSR(ATest).TestBoardMode());
            board.EnableChargeAdapterMode(instruments::caCharge);
        }
        break;
    case rhNone:
        break;
    }
    // Stands after the switch because it must follow the board mode set there, and because it
    // holds for every test of the filter group, including one without a row of its own.
    if (ATest.TestGroupType() == procedure::tgFilters && AStep == 0) {
        bool needsAdapter = false;
        // One enabled module that needs an adapter is enough. The adapter then goes to charge mode
        // for a charge high-pass test and to bypass for any other filter test; without such a
        // module its mode is not touched.
        for (const procedure::TDeviceModule* module : EnabledModules())
            needsAdapter = needsAdapter || module->NeedsChargeAdapterType() != instruments::catNone;
        if (needsAdapter)
            board.EnableChargeAdapterMode(dynamic_cast<const procedure::TChargeHPFilterTest*>(&ATest) != nullptr
                                              ? instruments::caCharge
                                              : instruments::caBypass);
    }
}

// Second half of a step's choreography, after the modules have set their channels. The common
// pattern is Apply for the board, MeasureMode for the application, the stimulus, then a wait long
// enough for settling and for the data that the module's perform step averages.
void TMarokinRTTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    marokin.WaitForAcquisitionStart(0);
    const std::int32_t points = RTHookPointCount(ATest);
    switch (RTHookRowOf(ATest)) {
    case rhCMRPolynomial: {
        const auto& test = dynamic_cast<const procedure::TCMRPolynomialSetTest&>(ATest);
        if (AStep == 0) {
            // The output is zero while the board switches, and the real level comes only after
            // Apply and MeasureMode.
            calibrator.SetACVoltage(0, 0);
            board.Apply();
            marokin.MeasureMode();
            calibrator.SetACVoltage(test.InV, test.Frequency);
        }
        RTWait(static_cast<std::int64_t>(test.TestWaitTime()) + test.MeasureTime());
        break;
    }
    case rhCMRSet: {
        const auto& test = dynamic_cast<const procedure::TCMRSetTest&>(ATest);
        if (AStep == 0) {
            calibrator.SetACVoltage(0, 0);
            board.Apply();
        }
        // The test voltage is applied from step 2 on; steps 0 and 1 run without it. MeasureMode
        // and the 1500 ms wait follow at each step, because BeforePrepareCurrentTest left measure
        // mode.
        if (AStep == 2)
            calibrator.SetVoltage(test.InV);
        marokin.MeasureMode();
        RTWait(1500);
        break;
    }
    case rhCMRCheck: {
        const auto& test = dynamic_cast<const procedure::TCMRCheckTest&>(ATest);
        marokin.MeasureMode();
        board.Apply();
        calibrator.SetACVoltage(test.InV, test.Frequency);
        // The offset is sent only to a generator that can produce one; otherwise the test runs
        // with the AC level alone.
        if (calibrator.SupportsDCOffset())
            calibrator.SetDCOffset(test.DCOffset());
        RTWait(1000);
        break;
    }
    case rhISO17025AIDC:
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < points) {
            calibrator.SetVoltage(RTHookReference(ATest, AStep));
            RTWait(500);
        } else if (AStep == points) {
            // The order matters: the source goes to 0 V, then the channels are shorted, then Apply
            // makes it effective. The longer wait of 1500 ms against 500 ms per point lets the
            // inputs settle on the short before the offset is taken.
            calibrator.SetVoltage(0);
            board.ShortAllChannels(RTSR(ATest).ShortType());
            board.Apply();
            RTWait(1500);
        }
        break;
    case rhAI: {
        const auto& test = dynamic_cast<const procedure::TAITest&>(ATest);
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < points) {
            calibrator.SetVoltage(RTHookReference(ATest, AStep));
            // The multimeter is read only after the settling time, and its value becomes the
            // point's reference in place of the nominal one. PerformAITest later asks the same
            // multimeter for its last uncertainty, so no other reading should come between.
            RTWait(test.GetWaitTime());
            if (test.HasMultimeterReference)
                SetAIReferenceValue(AStep, devices.Multimeter()->GetDCValue());
        } else if (AStep == points) {
            calibrator.SetVoltage(0);
            board.ShortAllChannels(test.ShortType());
            board.Apply();
            RTWait(800);
        }
        // This wait fills the window that PerformAITest averages: MeasureTime if the test has one,
        // else 500 ms to match the 0.5 s used there. With no measure time and a test wait of 200
        // ms it is 700 ms, on top of the settling wait above. The two defaults have to change
        // together.
        RTWait((test.HasMeasureTime() ? test.MeasureTime() : 500) + static_cast<std::int64_t>(test.TestWaitTime()));
        break;
    }
    case rhInternalShunt: {
        const auto& test = RTSR(ATest);
        if (AStep == 0) {
            if (NeedsDuvEzi())
                board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < points) {
            // The reference is held in thousandths of the unit that SetCurrent takes: 20 becomes
            // 0.02. In the auxiliary current mode the sign is turned, so the same point drives
            // -0.02.
            const double current = RTHookReference(ATest, AStep) / 1000;
            calibrator.SetCurrent(test.TestBoardMode() == instruments::tbmAICurrentAux ? -current : current);
        }
        break;
    }
    case rhISO17025AIHVDC:
    case rhAIHV: {
        const bool iso = RTHookRowOf(ATest) == rhISO17025AIHVDC;
        // The settling time is capped at 500 ms: a configured 300 stays 300, while 2000 becomes
        // 500.
        const std::int64_t wait = std::min<std::int64_t>(RTSR(ATest).GetWaitTime(), 500);
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < points) {
            calibrator.SetVoltage(RTHookReference(ATest, AStep));
            // The plain high-voltage test waits here after a point and 800 ms after the short. The
            // ISO 17025 test skips both and takes the capped wait once below, at every step
            // including the short.
            if (!iso)
                RTWait(wait);
        } else if (AStep == points) {
            calibrator.SetVoltage(0);
            board.ShortHVChannels();
            board.Apply();
            if (!iso)
                RTWait(800);
        }
        if (iso)
            RTWait(wait);
        break;
    }
    case rhNoiseFloor:
        break;
    case rhLPFilter: {
        const auto& test = dynamic_cast<const procedure::TLPFilterTest&>(ATest);
        board.Apply();
        // Level and first frequency are set together at step 0. Later points change the frequency
        // only, so the amplitude stays the same across the filter curve. A step at or beyond the
        // point count leaves the generator as it is.
        if (AStep == 0) {
            marokin.MeasureMode();
            calibrator.SetACVoltage(test.InV, test.FilterPoint(0).Frequency);
        } else if (AStep < test.FilterPointCount()) {
            calibrator.SetFrequency(test.FilterPoint(AStep).Frequency);
        }
        RTWait(test.MeasureTime() + static_cast<std::int64_t>(test.TestWaitTime()));
        break;
    }
    case rhHPFilter:
        AfterPrepareHPFilterTest(dynamic_cast<procedure::THPFilterTest&>(ATest), AStep);
        break;
    case rhTEDS:
        board.Apply();
        marokin.MeasureMode();
        break;
    case rhExcitationStatus:
        board.Apply();
        break;
    case rhCharge:
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        break;
    case rhChargeOffset: {
        const auto& test = dynamic_cast<const procedure::TChargeOffsetTest&>(ATest);
        // Step 0 closes the short and lets it settle for two seconds while the application is
        // still in setup mode. The recording starts at the next step and runs for the rise time
        // plus one second: 500 gives a wait of 1500 ms.
        if (AStep == 0) {
            board.ShortAllChannels(test.ShortType());
            board.Apply();
            RTWait(2000);
        } else {
            marokin.MeasureMode();
            RTWait(static_cast<std::int64_t>(test.RiseTime()) + 1000);
        }
        break;
    }
    case rhChargeDrift:
        // Recording starts before the short is made, the reverse of the offset test, so the data
        // include the moment of shorting and the two seconds after it.
        marokin.MeasureMode();
        board.ShortAllChannels(RTSR(ATest).ShortType());
        board.Apply();
        RTWait(2000);
        break;
    case rhChargeInjection:
        // Here the short is in place before recording begins; the test's own wait follows at step
        // 1, with the recording already running.
        if (AStep == 0) {
            board.ShortAllChannels(RTSR(ATest).ShortType());
            board.Apply();
            marokin.MeasureMode();
        } else if (AStep == 1) {
            RTWait(RTSR(ATest).TestWaitTime());
        }
        break;
    case rhChargeAdapterRead:
    case rhNone:
        break;
    }
    // Every test of the noise-floor group, whatever its class.
    if (ATest.TestGroupType() == procedure::tgNoiseFloor) {
        // This block does the work for which the noise-floor row above is empty.
        // PerformNoiseFloorTest looks back over GetWaitTime, so the wait contains at least that
        // time, plus a share that depends on the sample rate and the test's extra wait. A test
        // without a sample rate and range is left out.
        if (const auto* test = dynamic_cast<const procedure::TSRRangeTest*>(&ATest)) {
            board.Apply();
            marokin.MeasureMode();
            RTWait(static_cast<std::int64_t>(test->GetWaitTime()) + core::SampleRateDelayMs(test->SampleRate())
                   + test->TestWaitTime());
        }
    }
}

// Takes back what a step must not leave behind for the next one: generator levels, the adapter
// mode and measure mode. The analog-input and high-voltage tests with a closing short need nothing
// here, as that step has already set the calibrator to 0 V.
void TMarokinRTTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinTestDevice::AfterPerformCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    switch (RTHookRowOf(ATest)) {
    case rhCMRPolynomial:
        // The status is asked instead of the step number, so the level stays on through all steps
        // until the test reports itself done.
        if (ATest.TestStatus() == procedure::tsDone)
            calibrator.SetACVoltage(0, 0);
        break;
    case rhCMRCheck:
        calibrator.SetACVoltage(0, 0);
        break;
    case rhChargeAdapterRead:
        board.EnableChargeAdapterMode(instruments::caBypass);
        break;
    case rhLPFilter:
        // FilterPointCount() - 1 is the last point: with five points the output goes to zero after
        // step 4 and stays on between the others.
        if (AStep == dynamic_cast<const procedure::TLPFilterTest&>(ATest).FilterPointCount() - 1)
            calibrator.SetACVoltage(0, 0);
        break;
    case rhHPFilter:
        // In decay mode neither the application nor the generator is touched after a step;
        // otherwise each step ends in setup mode with the output at zero.
        if (!dynamic_cast<const procedure::THPFilterTest&>(ATest).DecayMode()) {
            marokin.ChSetupMode();
            calibrator.SetACVoltage(0, 0);
        }
        break;
    case rhTEDS:
    case rhChargeDrift:
        marokin.ChSetupMode();
        break;
    case rhCharge:
        // Only step 0 records in this test, so setup mode returns right after it.
        if (AStep == 0)
            marokin.ChSetupMode();
        break;
    case rhChargeOffset:
    case rhChargeInjection:
        // In the offset and the injection test the data belong to step 1; returning to setup mode
        // after step 0 would cut the injection recording short.
        if (AStep == 1)
            marokin.ChSetupMode();
        break;
    default:
        break;
    }
}

// ---- module base

TMarokinRTTestModule::TMarokinRTTestModule(devices::TUnitUnderTest* AUUT) : TMarokinTestModule(AUUT) {}
TMarokinRTTestModule::~TMarokinRTTestModule() = default;

QString TMarokinRTTestModule::ClassName() const { return QStringLiteral("TMarokinRTTestModule"); }

// Maps a test to its channel object. The index is checked before the cast, because a test without
// a channel, -1 for example, would otherwise become a huge unsigned index. The reference belongs
// to the module and is not to be kept beyond it.
const procedure::TModuleChannel& TMarokinRTTestModule::ChannelOf(const procedure::TSingleTest& ATest) const
{
    const std::int32_t index = ATest.ModuleChIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(ModuleChannels().size()))
        core::RangeError();
    return *ModuleChannels()[static_cast<std::size_t>(index)];
}

// Writes only the settings that the test has; the others keep their present value on the channel.
// A test that depends on a certain filter or input type must therefore carry it, as an earlier
// test may have changed it.
void TMarokinRTTestModule::ApplyChannelSettings(procedure::TSingleTest& ATest, std::int32_t AChIdx)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    auto& test = dynamic_cast<procedure::TSRRangeTest&>(ATest);
    if (test.HasMeasurementType())
        marokin.SetMeasurementMode(AChIdx, test.MeasurementTypeIndex());
    if (test.HasRangeIndex())
        marokin.SetRange(AChIdx, test.RangeIndex(), test.Bivane());
    if (test.HasInputType())
        marokin.SetInputType(AChIdx, test.InputTypeIndex());
    if (test.HasHPFilter())
        marokin.SetHPFilter(AChIdx, test.HPFilterIndex());
    if (test.HasLPFilter())
        marokin.SetLPFilter(AChIdx, test.LPFilterIndex());
    // Called once after all setters, so the amplifier is updated for the complete set of settings
    // and not for each one. Changes of the internal short elsewhere follow the same pattern: set,
    // then update.
    marokin.UpdateAmplifier(AChIdx);
}

// Shared by the plain and the ISO 17025 preparation. It acts at two steps only: step 0 sets up the
// channel, and the step after the last point closes the module's internal short. For the points
// between, the channel stays as it is and only the calibrator changes, which the device's hooks
// do.
void TMarokinRTTestModule::PrepareAnalogInputs(bool AISO17025)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAnalogMeasurementGroupTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        const std::int32_t ch = channel.MarokinChIdx();
        // High-voltage tests get their channel settings but no EnableChannel call on the board;
        // the device's hooks short them through ShortHVChannels instead.
        const bool hv = dynamic_cast<const procedure::TAIHVTest*>(&test) != nullptr
                        || dynamic_cast<const procedure::TISO17025AIHVDCTest*>(&test) != nullptr;
        if (step == 0) {
            ApplyChannelSettings(test, ch);
            if (!hv)
                devices.TestBoard()->EnableChannel(channel.TestBoardChIdx());
        }
        if (step == test.MeasGroup().NumOfMeasurements() && SupportsInternalShort()) {
            const auto* ai = dynamic_cast<const procedure::TAITest*>(&test);
            // With AISO17025 set the internal short is never skipped. Otherwise high-voltage tests
            // skip it, and so does any analog-input test that asks for it.
            const bool skip = !AISO17025 && (dynamic_cast<const procedure::TAIHVTest*>(&test) != nullptr
                                             || (ai != nullptr && ai->SkipInternalShort));
            if (!skip) {
                // The perform step opens this short again after taking the offset; if it stayed
                // closed, the channel would not see the next test's signal.
                marokin.SetShort(ch, true);
                marokin.UpdateAmplifier(ch);
            }
        }
    }
}

bool TMarokinRTTestModule::PerformCurrentTest()
{
    const procedure::TSingleTest* test = CurrentTest();
    // CAN excitation tests take their own route. The qualified call runs TDeviceModule's step and
    // bypasses the one of TMarokinTestModule; its result is dropped, because
    // PerformCANExcitationTest decides whether the test is finished.
    if (test != nullptr && test->TestGroupType() == procedure::tgExcitation
        && dynamic_cast<const procedure::TCANExcitationModuleTest*>(test) != nullptr) {
        procedure::TDeviceModule::PerformCurrentTest();
        return PerformCANExcitationTest();
    }
    return procedure::TMarokinTestModule::PerformCurrentTest();
}

void TMarokinRTTestModule::PrepareAITest() { PrepareAnalogInputs(false); }
void TMarokinRTTestModule::PrepareISO17025AIDCTest() { PrepareAnalogInputs(true); }
void TMarokinRTTestModule::PrepareAIACTest() {}
// Nothing is prepared and nothing measured for AC tests at this level; the true ends such a test
// at its first step.
bool TMarokinRTTestModule::PerformAIACTest() { return true; }

// One call handles one step for all channels tested in parallel. Steps below the point count store
// a measurement; the step after the last point takes the mean on the shorted input as the offset
// and finishes the test. With five points, steps 0 to 4 return false and step 5 returns true.
bool TMarokinRTTestModule::PerformAITest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAITest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // MeasureTime is in milliseconds and the call takes seconds: 2000 becomes 2.0. The hook
        // AfterPrepareCurrentTest has waited at least this long, so the window holds data of the
        // present point only.
        marokin.GetMeanValueAndTypeAUncert(ch, test.HasMeasureTime() ? test.MeasureTime() / 1000.0 : 0.5, mean, typeA,
                                           samples);
        if (step < group.NumOfMeasurements()) {
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            double external = 0;
            // The source of the external uncertainty is chosen in this order: the improved
            // calculation works from the nominal reference value, a multimeter reference uses the
            // multimeter's last reading, and otherwise the generator's last setting counts.
            if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
                external = instruments::TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(point.Reference);
            else if (test.HasMultimeterReference)
                external = devices.Multimeter()->LastUncertainty();
            else
                external = devices.SigGen()->LastUncertainty();
            // The uncertainty parts and the sample count are stored before FinishMeasurement
            // closes the point, so they are in place when its result is worked out.
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(external);
            test.FinishMeasurement(step, mean, -1);
        } else {
            // The mean on the short is the channel's zero error, which can be applied to the
            // points only now that they have all been stored.
            test.CompensateOffset(mean);
            // Opens the short made by PrepareAnalogInputs. This also runs for tests that skipped
            // the short, where it merely confirms the open state.
            if (SupportsInternalShort()) {
                marokin.SetShort(ch, false);
                marokin.UpdateAmplifier(ch);
            }
            done = true;
        }
    }
    return done;
}

// Follows the same step scheme as PerformAITest, with a fixed window of 0.5 s. It sets no external
// uncertainty here, and it hands the type-A uncertainty of the short on to the offset compensation
// together with the test's uncertainty helper.
bool TMarokinRTTestModule::PerformISO17025AIDCTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    const core::TExtendedLogData logData = RTLogData(ClassName(), QStringLiteral("PerformISO17025AIDCTest"));
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TISO17025AIDCTest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        // Decided once and used for the log and for the measurement: at the short step the step
        // number is one past the last point, so SingleMeasurements must not be indexed.
        const bool shortStep = step >= group.NumOfMeasurements();
        if (core::CalOptions().UncertaintyCalculationLoggingEnabled()) {
            const QString reference =
                shortStep ? QStringLiteral("SHORT")
                          : QString::number(group.SingleMeasurements[static_cast<std::size_t>(step)].Reference);
            // The control characters are unescaped before the values are filled in, so a backslash
            // in a value stays as it is. The last arg call fills %3 and %4 in one pass, so a
            // percent sign in the range text is not taken for a place marker.
            core::LogUncertaintyInfo(logData, core::UnescapeControlChars(
                                                  QStringLiteral("\\n  Channel=%1\\n  SampleRate=%2\\n  Range=%3\\n"
                                                                 "  Reference=%4\\n"))
                                                  .arg(ch)
                                                  .arg(test.SampleRate())
                                                  .arg(test.Range(), reference));
        }
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetMeanValueAndTypeAUncert(ch, 0.5, mean, typeA, samples);
        if (!shortStep) {
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            test.FinishMeasurement(step, mean, -1);
        } else {
            // Unlike a point, the short has no entry in the group to hold its uncertainty, so mean
            // and type-A value are passed on directly.
            test.CompensateOffset(mean, typeA, test.UncertaintyCalcHelper());
            if (SupportsInternalShort()) {
                marokin.SetShort(ch, false);
                marokin.UpdateAmplifier(ch);
            }
            done = true;
        }
    }
    return done;
}

// Enables the channel on the board and applies the test's settings. The device's hook has already
// requested the shorts, and its Apply afterwards makes both effective together.
void TMarokinRTTestModule::PrepareNoiseFloorTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    for (procedure::TSingleTest* single : ModuleTests()) {
        const procedure::TModuleChannel& channel = ChannelOf(*single);
        devices.TestBoard()->EnableChannel(channel.TestBoardChIdx());
        ApplyChannelSettings(*single, channel.MarokinChIdx());
    }
}

// The whole test is one step for all channels: the RMS value is taken over the test's wait time,
// for which the device's hook has waited before. True therefore comes at the first call.
bool TMarokinRTTestModule::PerformNoiseFloorTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TNoiseFloorTest&>(*single);
        double mean = 0;
        double acrms = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetACRMSAndTypeAUncert(ChannelOf(test).MarokinChIdx(), test.GetWaitTime() / 1000.0, mean, acrms,
                                       typeA, samples);
        test.SetTypeAUncertainty(typeA);
        test.SetSamplesCount(samples);
        // The inputs are shorted and no instrument supplies a reference, so only the type-A part
        // contributes to the uncertainty.
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0);
        // The full scale is passed as the RMS value of a sine that fills the range: a range of 10
        // gives 7.07. It then has the same kind of unit as the measured RMS noise, and the two can
        // be compared as a ratio.
        test.FinishNoiseFloorTest(GetRange(test.RangeIndex()) / std::sqrt(2.0), acrms);
    }
    return true;
}

// ---- record module base

TRTLinuxTestModule::TRTLinuxTestModule(devices::TUnitUnderTest* AUUT) : TMarokinRTTestModule(AUUT) {}
TRTLinuxTestModule::~TRTLinuxTestModule() = default;

QString TRTLinuxTestModule::ClassName() const { return QStringLiteral("TRTLinuxTestModule"); }

// The tool belongs to the unit under test. It is nullptr for a unit that is not a network unit,
// and the record operations below answer that with false.
velmora::network::TDeviceInfoTool* TRTLinuxTestModule::GetDeviceInfoTool() const
{
    auto* unit = dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(UUT());
    return unit != nullptr ? &unit->RTLinux().DeviceInfoTool() : nullptr;
}

velmora::network::TKVRTLinuxClient* TRTLinuxTestModule::GetLinuxClient() const
{
    auto* unit = dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(UUT());
    return unit != nullptr ? &unit->RTLinux() : nullptr;
}

// The device addresses its records by a 16-bit index. Without the check, -1 would turn into
// 4294967295 in the cast; here it raises a range error, as does 65536.
std::uint32_t TRTLinuxTestModule::DeviceModuleIndex() const
{
    const std::int32_t index = ModuleIndex();
    if (index < 0 || index > 0xFFFF)
        core::RangeError();
    return static_cast<std::uint32_t>(index);
}

// Fetches the record into a new temporary file and gives its name back. The name is set even if
// the reading itself fails, so that the caller can remove the file; it is empty only if no file
// could be created.
bool TRTLinuxTestModule::ReadCalibrationRecord(QString& AFileName)
{
    // Taken before the file is created, so an index out of range raises without leaving a file
    // behind.
    const std::uint32_t index = DeviceModuleIndex();
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tmpXXXXXX"));
    // The file has to outlive the QTemporaryFile object, because the record is read from it by
    // name later. It is closed before the tool writes to that name; WriteBackRecordImpl deletes it
    // at its end.
    file.setAutoRemove(false);
    if (!file.open()) {
        AFileName.clear();
        return false;
    }
    AFileName = file.fileName();
    file.close();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    return tool != nullptr && tool->ReadCalibration(index, AFileName);
}

bool TRTLinuxTestModule::WriteCalibrationRecord(const QString& AFileName)
{
    const std::uint32_t index = DeviceModuleIndex();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    return tool != nullptr && tool->WriteCalibration(index, AFileName);
}

// Reads the record back from the device and compares it byte by byte with the given file. A failed
// read, a missing file, a different size or a single different byte all give false, so the result
// does not tell the reason.
bool TRTLinuxTestModule::VerifyCalibrationRecord(const QString& AFileName)
{
    QString readBack;
    if (!ReadCalibrationRecord(readBack))
        return false;
    QFile expected(AFileName);
    QFile actual(readBack);
    if (!expected.exists() || !expected.open(QIODevice::ReadOnly) || !actual.open(QIODevice::ReadOnly))
        return false;
    // Comparing the sizes first settles most differences without reading, and it guarantees that
    // both files reach their end in the same round of the loop.
    if (expected.size() != actual.size())
        return false;
    constexpr qint64 block = 4096;
    while (true) {
        const QByteArray a = expected.read(block);
        const QByteArray b = actual.read(block);
        if (a.size() != b.size() || a != b)
            return false;
        // Two equal empty blocks mean that both files are at their end. A record of 10000 bytes
        // gives blocks of 4096, 4096 and 1808, then an empty one, and the answer is true.
        if (a.isEmpty())
            return true;
    }
}

// Empty defaults: a module class without an adjustment or a date to correct leaves its record on
// the device untouched.
void TRTLinuxTestModule::AdjustModule() {}
void TRTLinuxTestModule::FixCalibrationDate() {}

// Sets the record to the newest version the device itself says it supports, so that the device can
// read what is written. On false the record keeps the version it had.
bool TRTLinuxTestModule::UpdateRecordVersion(velmora::network::TOrbenVovTestModuleCalibration& ARecord)
{
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr)
        return false;
    std::uint16_t version = 0;
    if (!tool->GetLatestSupportedCalibrationRecordVersion(DeviceModuleIndex(), version))
        return false;
    // This record type stores the version in one byte. Without the check, 256 would be cut to 0
    // and the record written under a wrong version.
    if (version > 0xFF)
        core::RangeError();
    ARecord.SetRecordVersion(static_cast<std::uint8_t>(version));
    return true;
}

// The same query for the X-series record, which takes the full 16-bit version and so needs no
// range check.
bool TRTLinuxTestModule::UpdateRecordVersion(velmora::network::TPelmirXTestModuleCalibration& ARecord)
{
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr)
        return false;
    std::uint16_t version = 0;
    if (!tool->GetLatestSupportedCalibrationRecordVersion(DeviceModuleIndex(), version))
        return false;
    ARecord.SetRecordVersion(version);
    return true;
}

// The frame of every adjustment that writes a record: read, load, judge the stored data, let AFill
// change it, set the version, save, write. Nothing reaches the device before the last step, so an
// exception from any earlier one, callbacks included, leaves the device's record as it was.
void TRTLinuxTestModule::WriteBackRecordImpl(velmora::network::TRTDeviceCalibration& ARecord,
                                             const std::function<void()>& AFill,
                                             const std::function<void()>& AUpdateVersion)
{
    QString fileName;
    // The temporary file goes whatever happens below.
    struct TRemove {
        // Holds a reference, not a copy, because the name is still empty here and
        // ReadCalibrationRecord fills it in later. The object is declared after fileName and so is
        // destroyed before it, while the string still exists. It also runs when one of the
        // exceptions below is thrown.
        QString& Name;
        ~TRemove()
        {
            if (!Name.isEmpty())
                QFile::remove(Name);
        }
    } remove{fileName};
    if (!ReadCalibrationRecord(fileName))
        throw ERTRecordError(QStringLiteral("the calibration record could not be read from the device"));
    // A read can report success and still leave an empty file, so the size is checked before
    // loading.
    if (QFileInfo(fileName).size() == 0 || !ARecord.LoadFromFile(fileName))
        throw ERTRecordError(QStringLiteral("the calibration record read from the device could not be loaded"));
    // The date is judged first. A record without a valid date counts as never adjusted and is
    // reset, so its CRC and version are not asked. With a valid date the stored values are worth
    // keeping, and a wrong CRC or a refused version stops the adjustment instead of overwriting
    // them.
    if (!ARecord.GetIsValidAdjustmentDate()) {
        // A new module: nothing stored worth keeping.
        ARecord.ResetCalibrationData();
    } else if (!ARecord.StoredCRCValid()) {
        throw ERTRecordError(QStringLiteral("the calibration record on the device is damaged (CRC check failed)"));
    } else if (ARecord.RefusesWriteBack()) {
        throw ERTRecordError(QStringLiteral("the calibration record on the device is of a version this program "
                                            "does not know"));
    }
    // AFill comes first and the version second, so the version that is saved is the one set last,
    // whatever AFill did to the record.
    AFill();
    AUpdateVersion();
    if (!ARecord.SaveToFile(fileName))
        throw ERTRecordError(QStringLiteral("the calibration record could not be saved"));
    if (!WriteCalibrationRecord(fileName))
        throw ERTRecordError(QStringLiteral("the calibration record could not be written to the device"));
    // Reached only after the write to the device succeeded, so this line in the log stands for a
    // completed adjustment.
    core::LogProcedureInfo(RTLogData(ClassName(), QStringLiteral("AdjustModule")),
                           QStringLiteral("Calibration record of %1 written.").arg(LongIdx()));
}

} // namespace velmora::families::network
