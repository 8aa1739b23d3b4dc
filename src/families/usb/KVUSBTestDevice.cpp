// The USB test device: the calibrator, test-board and DAQ-application actions around every group
// and every step of a test, the counter connection prompts and the 50 kHz pruning of the plan.
// Instrument and DAQ failures are not caught: they end the procedure.
#include "families/usb/OrbenTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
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

#include <algorithm>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// The rows of the step hooks. Within a group the rows are tried in this order and the first whose
// class the test is wins: TAIACTest before TAITest (an AC test is an analog input test),
// TISO17025AIHVDCTest and TAIHVTest share a row.
enum TUSBHookRow : std::uint8_t {
    // Row of a test that no table entry fits. The step hooks then do only the inherited work and
    // whatever goes by the test group after their switches: an unlisted class in the counters
    // group still gets setup mode and the "Testboard" setup in AfterPerformCurrentTest.
    uhrNone,
    uhrCMRSet,
    uhrCMRCheck,
    uhrChargeAdapterRead,
    uhrAIAC,
    uhrISO17025AIDC,
    uhrAIDC,
    uhrDACOffset,
    uhrOverloadIndication,
    uhrCurrentClampIndication,
    uhrAIHV,
    uhrNoiseFloor,
    uhrLPFilter,
    uhrHPFilter,
    uhrTEDS,
    uhrPolarizationCheck,
    uhrPolarizationAdjust,
    uhrExcitationStatus,
    uhrExcitationCurrent,
    uhrIEPECurrent,
    uhrCharge,
    uhrChargeInjection,
    uhrChargeOffset,
    uhrCounter,
    uhrCounterDigitalOutPin,
};

// The cast also accepts classes derived from TKind, which is what makes the order of the table
// matter. Each instantiation is an ordinary function, so its address can stand in the constexpr
// table.
template <class TKind>
bool USBHookIsKind(const TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

// A row is taken when both the group and the class fit, so a class that occurs in two groups needs
// an entry for each of them.
struct TUSBHookRowEntry {
    TTestGroupType Group;
    bool (*IsKind)(const TSingleTest&);
    TUSBHookRow Row;
};

// Because the noise floor row takes whatever class comes, its hook cases cast to TSRRangeTest by
// pointer and handle nullptr, where the other rows cast by reference.
bool USBHookIsAnyKind(const TSingleTest& /*ATest*/) { return true; }

// A class derived from another one listed for the same group has to stand above it, or its row is
// never reached. If TAITest stood first in tgAI, a TAIACTest would get uhrAIDC and the calibrator
// would be given DC voltages instead of an amplitude with a frequency.
constexpr TUSBHookRowEntry USBHookRows[] = {
    {tgPrepare, USBHookIsKind<TCMRSetTest>, uhrCMRSet},
    {tgPrepare, USBHookIsKind<TCMRCheckTest>, uhrCMRCheck},
    {tgPrepare, USBHookIsKind<TChargeAdapterReadTest>, uhrChargeAdapterRead},
    {tgAI, USBHookIsKind<TAIACTest>, uhrAIAC},
    {tgAI, USBHookIsKind<TISO17025AIDCTest>, uhrISO17025AIDC},
    {tgAI, USBHookIsKind<TAITest>, uhrAIDC},
    {tgAI, USBHookIsKind<TDACOffsetTest>, uhrDACOffset},
    {tgAI, USBHookIsKind<TOverloadIndicationTest>, uhrOverloadIndication},
    {tgAI, USBHookIsKind<TCurrentClampIndicationTest>, uhrCurrentClampIndication},
    {tgAIHV, USBHookIsKind<TISO17025AIHVDCTest>, uhrAIHV},
    {tgAIHV, USBHookIsKind<TAIHVTest>, uhrAIHV},
    {tgNoiseFloor, USBHookIsAnyKind, uhrNoiseFloor},
    {tgFilters, USBHookIsKind<TLPFilterTest>, uhrLPFilter},
    {tgFilters, USBHookIsKind<THPFilterTest>, uhrHPFilter},
    {tgTEDS, USBHookIsKind<TTEDSTest>, uhrTEDS},
    {tgExcitation, USBHookIsKind<TPolarizationVoltageCheckTest>, uhrPolarizationCheck},
    {tgExcitation, USBHookIsKind<TPolarizationVoltageAdjustTest>, uhrPolarizationAdjust},
    {tgExcitation, USBHookIsKind<TExcitationStatusTest>, uhrExcitationStatus},
    {tgExcitation, USBHookIsKind<TExcitationCurrentTest>, uhrExcitationCurrent},
    {tgExcitation, USBHookIsKind<TIEPECurrentTest>, uhrIEPECurrent},
    {tgCharge, USBHookIsKind<TChargeTest>, uhrCharge},
    {tgCharge, USBHookIsKind<TChargeInjectionTest>, uhrChargeInjection},
    {tgCharge, USBHookIsKind<TChargeOffsetTest>, uhrChargeOffset},
    {tgCounters, USBHookIsKind<TCounterTest>, uhrCounter},
    {tgDO, USBHookIsKind<TCounterDigitalOutPinTest>, uhrCounterDigitalOutPin},
};

// Scans from the top and compares the group before it casts, so IsKind runs only for rows of the
// test's own group. Each hook looks the row up again; nothing is kept between steps.
TUSBHookRow USBHookRowOf(const TSingleTest& ATest)
{
    for (const TUSBHookRowEntry& entry : USBHookRows) {
        if (entry.Group == ATest.TestGroupType() && entry.IsKind(ATest))
            return entry.Row;
    }
    return uhrNone;
}

// Steps 0 to count - 1 measure the references, and the step equal to the count is the extra one
// with shorted inputs in the DC rows. With 5 references, step 5 is the shorted one. The cast
// throws std::bad_cast for a test without a measurement group, so call this only from rows whose
// classes have one.
std::int32_t USBHookPointCount(const TSingleTest& ATest)
{
    return dynamic_cast<const TAnalogMeasurementGroupTest&>(ATest).MeasGroup().NumOfMeasurements();
}

// at() throws for a step past the last reference, so callers compare AStep with USBHookPointCount
// first.
double USBHookReference(const TSingleTest& ATest, std::int32_t AStep)
{
    return dynamic_cast<const TAnalogMeasurementGroupTest&>(ATest)
        .MeasGroup()
        .SingleMeasurements.at(static_cast<std::size_t>(AStep))
        .Reference;
}

// Setup mode, the test's sample rate and the board mode.
void USBHookSetUp(daq::TMarokin& AMarokin, instruments::TDuvEziTestBoard& ABoard, const TSRRangeTest& ATest,
                  instruments::TTestBoardMode AMode)
{
    // Setup mode comes before the new rate and board mode. The board mode is only selected here;
    // Apply follows in AfterPrepareCurrentTest for every row that uses this helper.
    AMarokin.ChSetupMode();
    AMarokin.SampleRate(ATest.SampleRate());
    ABoard.SetMode(AMode);
}

// "Channel <board channel of the first channel + 1>" and CR LF for every listed module.
QString USBHookChannelList(const std::vector<TDeviceModule*>& AModules)
{
    QString list;
    for (const TDeviceModule* module : AModules) {
        // A module without channels adds no line. Board channel indexes count from 0 and the
        // operator's numbering from 1, so index 4 is listed as "Channel 5".
        if (const TModuleChannel* first = module->FirstCh())
            list += QStringLiteral("Channel %1\r\n").arg(first->TestBoardChIdx() + 1);
    }
    return list;
}

void USBHookConnectionPrompt(const QString& ATitle, const std::vector<TDeviceModule*>& AModules)
{
    // With no module concerned there is nothing to plug or unplug, so the operator is not
    // interrupted.
    if (AModules.empty())
        return;
    core::ShowMessageDialog(ATitle + QStringLiteral("\r\n") + USBHookChannelList(AModules), core::mtInformation,
                            core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
}

} // namespace

// Runs once before a group: rebuilds the set of used analog inputs from the enabled modules,
// updates the charge adapter mode, and then does what the single group needs. The step hooks later
// build on this state, for example on the calibrator being in standby during the noise floor
// group.
void TKVUSBTestDevice::BeforePrepareTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareTestGroupModules(AGroup);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // All inputs are cleared first, so that channels of modules no longer enabled do not stay
    // marked from an earlier group.
    marokin.ChangeAIChannelsUsed(false);
    for (const TDeviceModule* module : EnabledModules()) {
        for (const auto& channel : module->ModuleChannels()) {
            if (channel->ChannelType() != mctAI)
                continue;
            // One module channel may cover several consecutive Marokin inputs: index 6 with a
            // count of 2 marks inputs 6 and 7.
            for (std::int32_t k = 0; k < channel->ChannelCount(); ++k)
                marokin.ChangeAIChannelUsed(channel->MarokinChIdx() + k, true);
        }
    }
    UpdateChargeAdapterMode(AGroup);
    switch (AGroup) {
    case tgAIHV:
        devices.TestBoard()->SetMode(instruments::tbmAIHV);
        break;
    case tgNoiseFloor: {
        instruments::TSignalGenerator& calibrator = *devices.SigGen();
        // The output is set to 0 before standby, and the noise floor steps never touch the
        // calibrator, so it stays quiet for the whole group. AfterFinishTestGroupModules brings it
        // back to operate mode.
        calibrator.SetACVoltage(0, 0);
        calibrator.EnterStandbyMode();
        if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest)
            core::ShowMessageDialog(QStringLiteral("Do things and press OK"), core::mtInformation,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
        break;
    }
    case tgCounters: {
        // The modules are collected first so that the operator gets one prompt for each kind of
        // connection instead of one for each module.
        std::vector<TDeviceModule*> chargeModules;
        std::vector<TDeviceModule*> lemoModules;
        for (TDeviceModule* module : EnabledModules()) {
            const auto* usbModule = dynamic_cast<const TKVUSBDeviceModule*>(module);
            if (usbModule == nullptr)
                continue;
            // The two conditions are independent, not alternatives. They also ask different
            // things: a charge module must have a counters group in its plan, a high-speed module
            // must have Lemo counters.
            if (usbModule->IsRackChargeModule() && module->HasTestGroup(tgCounters))
                chargeModules.push_back(module);
            if (usbModule->IsRackHSModule() && module->HasLemoCounters())
                lemoModules.push_back(module);
        }
        USBHookConnectionPrompt(QStringLiteral("Disconnect charge adapters on DuvEzi channels:"), chargeModules);
        USBHookConnectionPrompt(QStringLiteral("Connect counter connectors on DuvEzi channels:"), lemoModules);
        break;
    }
    default:
        break;
    }
}

void TKVUSBTestDevice::AfterPrepareTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareTestGroupModules(AGroup);
    // The AIHV mode was selected in BeforePrepareTestGroupModules and takes effect with this
    // Apply, after the inherited preparation. It is left out when the tests do not need the DuvEzi
    // board.
    if (AGroup == tgAIHV && NeedsDuvEzi())
        instruments::StandardExternalDevices().TestBoard()->Apply();
}

void TKVUSBTestDevice::AfterFinishTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterFinishTestGroupModules(AGroup);
    if (AGroup == tgNoiseFloor) {
        // Counterpart of the noise floor case in BeforePrepareTestGroupModules. The output is set
        // to 0 again before operate mode, so the calibrator does not come back with a voltage on
        // it.
        instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();
        calibrator.SetACVoltage(0, 0);
        calibrator.EnterOperateMode();
    }
}

// First half of a step: puts the DAQ into setup mode and selects rate and board mode. The second
// half, AfterPrepareCurrentTest, applies the board, starts measuring and sets the stimulus. Tests
// with many steps mostly set up at step 0 only and keep that state for the later steps.
void TKVUSBTestDevice::BeforePrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const TUSBHookRow row = USBHookRowOf(ATest);
    // This switch and the one in AfterPrepareCurrentTest name every row and have no default, so a
    // compiler that checks enum switches can point to a row added without a case.
    // AfterPerformCurrentTest has a default and gives no such hint.
    switch (row) {
    case uhrCMRSet:
        marokin.ChSetupMode();
        // Step 0 selects the board mode. The later steps stop the DAQ instead, because
        // AfterPrepareCurrentTest starts measuring anew on each step of this test.
        if (AStep == 0)
            board.SetMode(instruments::tbmCMR);
        else
            marokin.Stop();
        break;
    case uhrCMRCheck:
        USBHookSetUp(marokin, board, dynamic_cast<const TSRRangeTest&>(ATest), instruments::tbmCMR);
        break;
    case uhrChargeAdapterRead:
        marokin.ChSetupMode();
        board.EnableChargeAdapterMode(instruments::caTEDS);
        break;
    case uhrAIAC:
    case uhrPolarizationCheck:
        // Only step 0 sets up, because AfterPrepareCurrentTest enters measure mode at step 0 only.
        // Setting up again at a later reference would put the DAQ back into setup mode with
        // nothing to restart it.
        if (AStep == 0) {
            const auto& test = dynamic_cast<const TSRRangeTest&>(ATest);
            USBHookSetUp(marokin, board, test, test.TestBoardMode());
        }
        break;
    case uhrISO17025AIDC:
    case uhrAIDC:
    case uhrAIHV: {
        const auto& test = dynamic_cast<const TSRRangeTest&>(ATest);
        if (AStep == 0)
            USBHookSetUp(marokin, board, test, row == uhrAIHV ? test.TestBoardMode() : instruments::tbmAI);
        // This is the step after the last reference. The short is only prepared here, while the
        // calibrator still has the last reference set; AfterPrepareCurrentTest sets 0 V first and
        // then requests the short itself.
        if (AStep == USBHookPointCount(ATest)) {
            board.PrepareShortAllChannels();
            board.Apply();
        }
        break;
    }
    case uhrDACOffset:
    case uhrOverloadIndication:
        if (AStep == 0)
            USBHookSetUp(marokin, board, dynamic_cast<const TSRRangeTest&>(ATest), instruments::tbmAI);
        break;
    case uhrCurrentClampIndication:
        marokin.ChSetupMode();
        board.SetMode(instruments::tbmCurrentClamp);
        break;
    case uhrNoiseFloor: {
        marokin.ChSetupMode();
        // A noise floor test that is no TSRRangeTest has no rate or short type of its own: it
        // keeps the current sample rate and gets the standard short.
        const auto* test = dynamic_cast<const TSRRangeTest*>(&ATest);
        if (test != nullptr)
            marokin.SampleRate(test->SampleRate());
        board.SetMode(instruments::tbmAI);
        board.ShortAllChannels(test != nullptr ? test->ShortType() : instruments::stStandard);
        board.ShortHVChannels();
        break;
    }
    case uhrLPFilter:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const TLPFilterTest&>(ATest);
            // The calibrator goes to 0 before the board mode changes, so no voltage left by an
            // earlier test is present during the change. The filter amplitude follows in
            // AfterPrepareCurrentTest.
            devices.SigGen()->SetVoltage(0);
            USBHookSetUp(marokin, board, test, instruments::tbmAI);
            board.EnableMultimeter(test.UseMultimeter);
        }
        break;
    case uhrHPFilter:
        BeforePrepareHPFilterTest(dynamic_cast<THPFilterTest&>(ATest), AStep);
        break;
    case uhrTEDS: {
        const auto& test = dynamic_cast<const TTEDSTest&>(ATest);
        marokin.ChSetupMode();
        marokin.SampleRate(test.SampleRate);
        board.SetMode(test.TestBoardMode);
        break;
    }
    case uhrPolarizationAdjust:
        if (AStep == 0) {
            marokin.ChSetupMode();
            board.SetMode(dynamic_cast<const TPolarizationVoltageAdjustTest&>(ATest).TestBoardMode);
        }
        break;
    case uhrExcitationStatus: {
        const auto& test = dynamic_cast<const TExcitationStatusTest&>(ATest);
        // The steps build on each other: 0 selects the board mode, 1 switches the load on if the
        // present test is enabled, 2 shorts the channels. Without the present test, step 1 leaves
        // the board as step 0 set it. AfterPrepareCurrentTest applies the board after each step.
        if (AStep == 0)
            board.SetMode(test.TestBoardMode);
        else if (AStep == 1 && test.PresentTestEnabled)
            board.EnableLoad(true);
        else if (AStep == 2)
            board.ShortAllChannels(instruments::stStandard);
        break;
    }
    case uhrIEPECurrent:
        // The bypass is needed only where a charge adapter is in use; without one the board is
        // left as it is.
        if (AStep == 0 && NeedsChargeAdapterType() != instruments::catNone)
            board.EnableChargeAdapterMode(instruments::caBypass);
        break;
    case uhrCharge:
    case uhrChargeInjection:
    case uhrChargeOffset:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const TSRRangeTest&>(ATest);
            USBHookSetUp(marokin, board, test, test.TestBoardMode());
        }
        break;
    case uhrCounter:
        marokin.ChSetupMode();
        if (AStep < 2) {
            // Steps 0 and 1 load "Orben_CNT_In0" and "Orben_CNT_In1". The setup is loaded in setup
            // mode, and the DAQ then measures for a second before the board starts its counter
            // test, so the start of the test is not missed.
            devices.LoadMarokinSetup(QStringLiteral("Orben_CNT_In") + QString::number(AStep));
            board.Reset();
            marokin.MeasureMode();
            core::SleepMs(1000);
            board.PerformCounterTest();
            core::SleepMs(1000);
        } else {
            devices.LoadMarokinSetup(QStringLiteral("Orben_CNT_Encoder"));
            marokin.MeasureMode();
            core::SleepMs(1000);
            // The encoder signal runs for ten seconds before the reading and stays on until
            // AfterPerformCurrentTest switches it off after step 2.
            board.EnableEncoderTest(true);
            core::SleepMs(10000);
        }
        break;
    case uhrCounterDigitalOutPin:
        marokin.ChSetupMode();
        board.SetMode(dynamic_cast<const TCounterDigitalOutPinTest&>(ATest).TestBoardMode);
        break;
    case uhrExcitationCurrent:
    case uhrNone:
        break;
    }
    // Every filter test: the adapter's path after the rows above.
    if (ATest.TestGroupType() == tgFilters && AStep == 0 && dynamic_cast<const TFilterTest*>(&ATest) != nullptr
        && NeedsChargeAdapterType() != instruments::catNone)
        board.EnableChargeAdapterMode(dynamic_cast<const TChargeHPFilterTest*>(&ATest) != nullptr ? instruments::caCharge
                                                                                                 : instruments::caBypass);
}

// Second half of a step. The usual order is to apply the board, enter measure mode, set the
// calibrator and then wait for the signal to settle. The waits come last because the reading
// follows this hook.
void TKVUSBTestDevice::AfterPrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const TUSBHookRow row = USBHookRowOf(ATest);
    switch (row) {
    case uhrCMRSet:
        if (AStep == 0) {
            calibrator.SetACVoltage(0, 0);
            board.Apply();
        } else if (AStep == 2) {
            // The calibrator is at 0 from step 0, step 1 measures with that value unchanged, and
            // step 2 puts out the test's InV.
            calibrator.SetVoltage(dynamic_cast<const TCMRSetTest&>(ATest).InV);
        }
        marokin.MeasureMode();
        core::SleepMs(1500);
        break;
    case uhrCMRCheck: {
        const auto& test = dynamic_cast<const TCMRCheckTest&>(ATest);
        marokin.MeasureMode();
        board.Apply();
        // The stimulus comes on only after the board has its CMR path and the DAQ is measuring.
        // AfterPerformCurrentTest takes it off again.
        calibrator.SetACVoltage(test.InV, test.Frequency);
        core::SleepMs(1000);
        break;
    }
    case uhrAIAC:
    case uhrPolarizationCheck: {
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        // The check keeps USBHookReference within range. A step past the last reference leaves the
        // calibrator alone and just waits.
        if (AStep < USBHookPointCount(ATest))
            calibrator.SetACVoltage(USBHookReference(ATest, AStep), dynamic_cast<const TAIACTest&>(ATest).Frequency);
        core::SleepMs(500);
        break;
    }
    case uhrISO17025AIDC:
    case uhrAIDC:
    case uhrAIHV: {
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
            // Frequency 0 has to be set before the first reference, so that the DC voltages are
            // not put out at a frequency left over from an AC test.
            calibrator.SetFrequency(0);
        }
        const std::int32_t points = USBHookPointCount(ATest);
        if (AStep < points) {
            calibrator.SetVoltage(USBHookReference(ATest, AStep));
            // The high-voltage row waits as long as the test asks, but at most 500 ms: 300 stays
            // 300, 2000 becomes 500. The plain DC row waits 1000 ms and the ISO 17025 row 500 ms.
            if (row == uhrAIHV)
                core::SleepMs(std::min<std::int32_t>(dynamic_cast<const TSRRangeTest&>(ATest).GetWaitTime(), 500));
            else
                core::SleepMs(row == uhrAIDC ? 1000 : 500);
        } else if (AStep == points) {
            // The calibrator goes to 0 before the inputs are shorted and the board is applied. The
            // high-voltage row shorts the HV channels, the other two rows use the test's own short
            // type.
            calibrator.SetVoltage(0);
            if (row == uhrAIHV)
                board.ShortHVChannels();
            else
                board.ShortAllChannels(dynamic_cast<const TSRRangeTest&>(ATest).ShortType());
            board.Apply();
            core::SleepMs(800);
        }
        break;
    }
    case uhrDACOffset:
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        core::SleepMs(1500);
        break;
    case uhrOverloadIndication: {
        if (AStep == 0)
            board.Apply();
        const auto& points = dynamic_cast<const TOverloadIndicationTest&>(ATest).Points();
        // A step beyond the list of points keeps the voltage of the last one set, and only the
        // wait is carried out.
        if (AStep < static_cast<std::int32_t>(points.size()))
            calibrator.SetVoltage(points[static_cast<std::size_t>(AStep)].Voltage);
        core::SleepMs(1000);
        break;
    }
    case uhrCurrentClampIndication:
        board.Apply();
        break;
    case uhrNoiseFloor: {
        board.Apply();
        marokin.MeasureMode();
        core::SleepMs(1500);
        const auto* test = dynamic_cast<const TSRRangeTest*>(&ATest);
        // The test's own wait comes on top of the fixed 1500 ms, it does not replace it: a wait
        // time of 2000 gives 3500 ms in all.
        if (test != nullptr && test->HasTestWaitTime())
            core::SleepMs(test->TestWaitTime());
        break;
    }
    case uhrLPFilter: {
        const auto& test = dynamic_cast<const TLPFilterTest&>(ATest);
        board.Apply();
        if (AStep < test.FilterPointCount()) {
            // The first point sets amplitude and frequency together. Later points change the
            // frequency only, so the amplitude stays at InV over the whole sweep.
            if (AStep == 0) {
                marokin.MeasureMode();
                calibrator.SetACVoltage(test.InV, test.FilterPoint(0).Frequency);
            } else {
                calibrator.SetFrequency(test.FilterPoint(AStep).Frequency);
            }
        }
        // Both parts count: the test's own wait and a delay that depends on the sample rate. This
        // is also waited on steps beyond the last filter point.
        core::SleepMs(test.GetWaitTime() + core::SampleRateDelayMs(test.SampleRate()));
        break;
    }
    case uhrHPFilter:
        board.Apply();
        AfterPrepareHPFilterTest(dynamic_cast<THPFilterTest&>(ATest), AStep);
        break;
    case uhrTEDS:
    case uhrCounterDigitalOutPin:
        board.Apply();
        marokin.MeasureMode();
        break;
    case uhrExcitationStatus:
        board.Apply();
        break;
    case uhrExcitationCurrent: {
        const auto& test = dynamic_cast<const TExcitationCurrentTest&>(ATest);
        if (test.HasWarmUp())
            core::SleepMs(test.WarmUpTime);
        break;
    }
    case uhrCharge:
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        break;
    case uhrChargeInjection: {
        const auto& test = dynamic_cast<const TSRRangeTest&>(ATest);
        // Step 0 shorts the channels and starts measuring; step 1 only waits while the same
        // measurement goes on. AfterPerformCurrentTest therefore returns to setup mode after step
        // 1, not after step 0.
        if (AStep == 0) {
            board.ShortAllChannels(test.ShortType());
            board.Apply();
            marokin.MeasureMode();
        } else if (AStep == 1) {
            core::SleepMs(test.TestWaitTime());
        }
        break;
    }
    case uhrChargeOffset: {
        const auto& test = dynamic_cast<const TChargeOffsetTest&>(ATest);
        // Step 0 lets the shorted channels settle for two seconds before any measuring. The later
        // steps start the DAQ and wait for the rise time plus one second, so a rise time of 500
        // gives 1500 ms.
        if (AStep == 0) {
            board.ShortAllChannels(test.ShortType());
            board.Apply();
            core::SleepMs(2000);
        } else {
            marokin.MeasureMode();
            core::SleepMs(test.RiseTime() + 1000);
        }
        break;
    }
    case uhrChargeAdapterRead:
    case uhrPolarizationAdjust:
    case uhrIEPECurrent:
    case uhrCounter:
    case uhrNone:
        break;
    }
}

// Undoes what the two prepare hooks set up, once the reading of the step is done. Many rows act
// only after a certain step, because the stimulus or the running measurement is still needed by
// the steps before it.
void TKVUSBTestDevice::AfterPerformCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPerformCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    switch (USBHookRowOf(ATest)) {
    case uhrCMRCheck:
        calibrator.SetACVoltage(0, 0);
        break;
    case uhrAIAC:
        // Steps count from 0, so with 4 references the calibrator is set to 0 after step 3. Doing
        // so earlier would be pointless, as each further step sets its own reference.
        if (AStep == USBHookPointCount(ATest) - 1)
            calibrator.SetACVoltage(0, 0);
        break;
    case uhrOverloadIndication:
        if (AStep == static_cast<std::int32_t>(dynamic_cast<const TOverloadIndicationTest&>(ATest).Points().size()) - 1)
            calibrator.SetVoltage(0);
        break;
    case uhrLPFilter:
        if (AStep == dynamic_cast<const TLPFilterTest&>(ATest).FilterPointCount() - 1)
            calibrator.SetACVoltage(0, 0);
        break;
    case uhrHPFilter:
        // In decay mode the DAQ and the calibrator are left as they are after the step; otherwise
        // measuring ends and the stimulus is taken off.
        if (!dynamic_cast<const THPFilterTest&>(ATest).DecayMode()) {
            marokin.ChSetupMode();
            calibrator.SetACVoltage(0, 0);
        }
        break;
    case uhrTEDS:
    case uhrCounterDigitalOutPin:
        marokin.ChSetupMode();
        break;
    case uhrPolarizationCheck:
    case uhrPolarizationAdjust:
        board.SetMode(instruments::tbmNone);
        board.Apply();
        marokin.ChSetupMode();
        break;
    case uhrCharge:
        if (AStep == 0)
            marokin.ChSetupMode();
        break;
    case uhrChargeInjection:
    case uhrChargeOffset:
        if (AStep == 1)
            marokin.ChSetupMode();
        break;
    case uhrCounter:
        if (AStep == 2)
            board.EnableEncoderTest(false);
        break;
    default:
        break;
    }
    // Every test of the counters group hands the board's setup back after the rows above.
    if (ATest.TestGroupType() == tgCounters) {
        // The counter steps loaded an "Orben_CNT_" setup in place of the usual one. Setup mode
        // comes first here as well, as it does before those setups are loaded.
        marokin.ChSetupMode();
        devices.LoadMarokinSetup(QStringLiteral("Testboard"));
    }
}

// Removes range tests above 50 kHz from the plan when the memory module reports that limit. Only
// the analog input, high-voltage input and noise floor groups are thinned out; filter tests, for
// example, stay whatever their rate.
void TKVUSBTestDevice::InitEnabledModules()
{
    TMarokinInterfaceSlaveTestDevice::InitEnabledModules();
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    // Without an interface slave or a memory module the limit is unknown, and the plan stays
    // complete.
    const devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    if (memory == nullptr || !memory->IsMaxSR50kHz())
        return;
    for (TDeviceModule* module : EnabledModules()) {
        auto* usbModule = dynamic_cast<TKVUSBDeviceModule*>(module);
        if (usbModule == nullptr)
            continue;
        // Runs from the end, because a deletion moves the later tests down by one. If test 3 of 0
        // to 4 is deleted, the old test 4 becomes 3, and the next index, 2, still means the same
        // test.
        for (auto index = static_cast<std::int32_t>(module->Tests().size()) - 1; index >= 0; --index) {
            const TSingleTest& test = *module->Tests()[static_cast<std::size_t>(index)];
            const TTestGroupType group = test.TestGroupType();
            if (group != tgAI && group != tgAIHV && group != tgNoiseFloor)
                continue;
            // A rate of exactly 50000 stays and 100000 goes. Tests that are no TSRRangeTest are
            // kept. The deletion is the last act of the pass, since test and rangeTest may refer
            // to nothing afterwards.
            const auto* rangeTest = dynamic_cast<const TSRRangeTest*>(&test);
            if (rangeTest != nullptr && rangeTest->SampleRate() > 50000)
                usbModule->DeleteTestAt(index);
        }
    }
}

} // namespace velmora::families::usb
