// The Tavren test device: the instrument, test-board and DAQ-application actions around every group
// and step, the operator's wiring prompts and the write-back after a run. Instrument and DAQ
// failures are not caught: they end the procedure.
#include "families/ethercat/TavrenTestDevice.h"
#include "families/ethercat/TavrenTestModule.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/runtime/Clock.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

namespace velmora::families::ethercat {


namespace {

// The rows of the step hooks; within a group the first row whose class the test is wins:
// TAISenseTest before TAITest (a sense test is an analog-input test), TNoiseFloorResistanceTest
// before TNoiseFloorTest.
enum TTavrenHookRow : std::uint8_t {
    thrNone,
    thrSyncJunction,
    thrRetransmit,
    thrCMRPolynomial,
    thrISO17025AIDC,
    thrAISense,
    thrAI,
    thrInternalShunt,
    thrAIHV,
    thrTemperature,
    thrPT1000,
    thrResistance,
    thrNoiseFloorResistance,
    thrNoiseFloor,
    thrLPFilter,
    thrHPFilter,
    thrTEDS,
    thrExcitationStatus,
    thrExcitationVoltage,
    thrCounter,
    thrTacho,
    thrMEMS,
};

template <class TKind>
bool TavrenHookIsKind(const procedure::TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

bool TavrenHookIsAnyKind(const procedure::TSingleTest&) { return true; }

struct TTavrenHookRowEntry {
    procedure::TTestGroupType Group;
    bool (*IsKind)(const procedure::TSingleTest&);
    TTavrenHookRow Row;
};

constexpr TTavrenHookRowEntry TavrenHookRows[] = {
    {procedure::tgMotherboard, TavrenHookIsKind<procedure::TSyncJunctionTest>, thrSyncJunction},
    {procedure::tgMotherboard, TavrenHookIsKind<procedure::TECATRetransmitTest>, thrRetransmit},
    {procedure::tgPrepare, TavrenHookIsKind<procedure::TCMRPolynomialSetTest>, thrCMRPolynomial},
    {procedure::tgAI, TavrenHookIsKind<procedure::TISO17025AIDCTest>, thrISO17025AIDC},
    {procedure::tgAI, TavrenHookIsKind<procedure::TAISenseTest>, thrAISense},
    {procedure::tgAI, TavrenHookIsKind<procedure::TAITest>, thrAI},
    {procedure::tgAI, TavrenHookIsKind<procedure::TInternalShuntCurrentTest>, thrInternalShunt},
    {procedure::tgAIHV, TavrenHookIsAnyKind, thrAIHV},
    {procedure::tgTC, TavrenHookIsKind<procedure::TTemperatureTest>, thrTemperature},
    {procedure::tgTC, TavrenHookIsKind<procedure::TPT1000AdjustTest>, thrPT1000},
    {procedure::tgResistance, TavrenHookIsKind<procedure::TResistanceTest>, thrResistance},
    {procedure::tgNoiseFloor, TavrenHookIsKind<procedure::TNoiseFloorResistanceTest>, thrNoiseFloorResistance},
    {procedure::tgNoiseFloor, TavrenHookIsKind<procedure::TNoiseFloorTest>, thrNoiseFloor},
    {procedure::tgFilters, TavrenHookIsKind<procedure::TLPFilterTest>, thrLPFilter},
    {procedure::tgFilters, TavrenHookIsKind<procedure::THPFilterTest>, thrHPFilter},
    {procedure::tgTEDS, TavrenHookIsKind<procedure::TTEDSTest>, thrTEDS},
    {procedure::tgExcitation, TavrenHookIsKind<procedure::TExcitationStatusTest>, thrExcitationStatus},
    {procedure::tgExcitation, TavrenHookIsKind<procedure::TExcitationVoltageTest>, thrExcitationVoltage},
    {procedure::tgCounters, TavrenHookIsKind<procedure::TCounterTest>, thrCounter},
    {procedure::tgCounters, TavrenHookIsKind<procedure::TTachoInputTest>, thrTacho},
    {procedure::tgMEMSAngle, TavrenHookIsAnyKind, thrMEMS},
    {procedure::tgMEMS, TavrenHookIsAnyKind, thrMEMS},
};

TTavrenHookRow TavrenHookRowOf(const procedure::TSingleTest& ATest)
{
    for (const TTavrenHookRowEntry& entry : TavrenHookRows)
        if (entry.Group == ATest.TestGroupType() && entry.IsKind(ATest))
            return entry.Row;
    return thrNone;
}

std::int32_t TavrenHookPointCount(const procedure::TSingleTest& ATest)
{
    const auto* test = dynamic_cast<const procedure::TAnalogMeasurementGroupTest*>(&ATest);
    return test != nullptr ? test->MeasGroup().NumOfMeasurements() : 0;
}

double TavrenHookReference(const procedure::TSingleTest& ATest, std::int32_t AStep)
{
    return dynamic_cast<const procedure::TAnalogMeasurementGroupTest&>(ATest)
        .MeasGroup()
        .SingleMeasurements.at(static_cast<std::size_t>(AStep))
        .Reference;
}

// Setup mode and the test's sample rate.
void TavrenHookSetUp(daq::TMarokin& AMarokin, std::int32_t ASampleRate)
{
    AMarokin.ChSetupMode();
    AMarokin.SampleRate(ASampleRate);
}

// W + D + T of a test: its wait, the sample-rate delay and its own wait time.
std::int64_t TavrenHookWait(const procedure::TSRRangeTest& ATest, bool AWithDelay = true, double AWaitFactor = 1.0)
{
    const std::int64_t wait = AWaitFactor == 1.0 ? ATest.GetWaitTime() : core::Round(AWaitFactor * ATest.GetWaitTime());
    return wait + (AWithDelay ? core::SampleRateDelayMs(ATest.SampleRate()) : 0) + ATest.TestWaitTime();
}

void TavrenHookShowAlarm(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
}

bool TavrenCalibratorNeedsCurrentRewiring(instruments::TSignalGenerator& ACalibrator)
{
    const auto post = ACalibrator.SupportsCurrentTerminalPostConfiguration();
    return post == instruments::TSignalGenerator::ctpcOutputLowSelectable
           || post == instruments::TSignalGenerator::ctpcDedicated;
}

const QString TavrenConnectionChange = QStringLiteral("Connection change is required to continue!\r\n\r\n");

} // namespace

TTavrenTestDevice::TTavrenTestDevice(devices::TUnitUnderTest* AUUT) : TMarokinInterfaceSlaveTestDevice(AUUT) {}

TTavrenTestDevice::~TTavrenTestDevice() = default;

const TTavrenTestModule* TTavrenTestDevice::FirstTavrenModule() const
{
    return Modules().empty() ? nullptr : dynamic_cast<const TTavrenTestModule*>(Modules().front().get());
}

void TTavrenTestDevice::BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareTestGroupModules(AGroup);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    marokin.ChangeAIChannelsUsed(false);
    for (const procedure::TDeviceModule* module : EnabledModules())
        for (const auto& channel : module->ModuleChannels()) {
            if (channel->ChannelType() != procedure::mctAI)
                continue;
            for (std::int32_t k = 0; k < channel->ChannelCount(); ++k)
                marokin.ChangeAIChannelUsed(channel->MarokinChIdx() + k, true);
        }
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    calibrator.SetACVoltage(0, 0);
    const TTavrenTestModule* first = FirstTavrenModule();
    switch (AGroup) {
    case procedure::tgAI:
        if (first != nullptr && first->IsFastThermocoupleModule() && CalibrationStep() == procedure::csCheck)
            TavrenHookShowAlarm(QStringLiteral("Please connect Type T cables to the inputs."), core::mtInformation);
        break;
    case procedure::tgNoiseFloor: {
        calibrator.EnterStandbyMode();
        const QString terminators = GetNoiseFloorTerminatorChannels();
        if (!terminators.isEmpty())
            TavrenHookShowAlarm(QStringLiteral("Please connect terminators to the inputs:\r\n") + terminators,
                                core::mtInformation);
        if (first != nullptr && (first->IsThermocoupleModule() || first->IsFastThermocoupleModule()))
            TavrenHookShowAlarm(QStringLiteral("Please connect terminators to the inputs."), core::mtInformation);
        break;
    }
    case procedure::tgTEDS:
        if (first != nullptr && first->IsSensorInterfaceModule()) {
            marokin.Stop();
            core::SleepMs(500);
        }
        break;
    default:
        break;
    }
}

void TTavrenTestDevice::AfterFinishTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterFinishTestGroupModules(AGroup);
    instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();
    if (AGroup == procedure::tgNoiseFloor) {
        const QString terminators = GetNoiseFloorTerminatorChannels();
        if (!terminators.isEmpty() && !AllModulesFinished())
            TavrenHookShowAlarm(QStringLiteral("Please connect back all the input channels:\r\n") + terminators,
                                core::mtInformation);
        calibrator.SetACVoltage(0, 0);
        calibrator.EnterOperateMode();
    } else if (AGroup == procedure::tgFilters) {
        const TTavrenTestModule* first = FirstTavrenModule();
        if (first != nullptr && first->IsLowCurrentModule() && TavrenCalibratorNeedsCurrentRewiring(calibrator))
            core::ShowMessageDialog(TavrenConnectionChange
                                        + QStringLiteral("- Connect DUV-EZI SENSE+ to Fluke calibrator SENSE-HI\r\n"
                                                         "- Connect DUV-EZI SENSE- to Fluke calibrator SENSE-LO"),
                                    core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
    }
}

void TTavrenTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const bool needed = NeedsDuvEzi();
    switch (TavrenHookRowOf(ATest)) {
    case thrSyncJunction:
        if (needed) {
            board.EnablePPSInput(true);
            board.Apply();
        }
        break;
    case thrRetransmit:
        TavrenHookSetUp(marokin, dynamic_cast<const procedure::TECATRetransmitTest&>(ATest).Samplerate);
        board.SetMode(instruments::tbmNone);
        break;
    case thrCMRPolynomial:
        if (AStep == 0) {
            TavrenHookSetUp(marokin, dynamic_cast<const procedure::TSRRangeTest&>(ATest).SampleRate());
            board.SetMode(instruments::tbmCMR);
        }
        break;
    case thrISO17025AIDC:
        if (AStep == 0) {
            TavrenHookSetUp(marokin, dynamic_cast<const procedure::TSRRangeTest&>(ATest).SampleRate());
            board.SetMode(instruments::tbmAI);
        }
        break;
    case thrAISense:
    case thrAI: {
        const auto& test = dynamic_cast<const procedure::TAITest&>(ATest);
        if (AStep == 0) {
            TavrenHookSetUp(marokin, test.SampleRate());
            if (needed)
                board.SetMode(test.TestBoardMode());
            board.EnableMultimeter(test.HasMultimeterReference);
        }
        if (AStep == TavrenHookPointCount(test)) {
            board.PrepareShortAllChannels();
            board.Apply();
        }
        break;
    }
    case thrInternalShunt:
    case thrTemperature:
    case thrResistance:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
            TavrenHookSetUp(marokin, test.SampleRate());
            if (needed)
                board.SetMode(test.TestBoardMode());
        }
        break;
    case thrAIHV:
        if (AStep == 0) {
            TavrenHookSetUp(marokin, dynamic_cast<const procedure::TSRRangeTest&>(ATest).SampleRate());
            if (needed)
                board.SetMode(instruments::tbmAIHV);
        }
        break;
    case thrPT1000:
        TavrenHookSetUp(marokin, dynamic_cast<const procedure::TSRRangeTest&>(ATest).SampleRate());
        break;
    case thrNoiseFloorResistance: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        TavrenHookSetUp(marokin, test.SampleRate());
        board.SetMode(test.TestBoardMode());
        break;
    }
    case thrNoiseFloor: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        TavrenHookSetUp(marokin, test.SampleRate());
        if (needed) {
            board.SetMode(test.TestBoardMode());
            if (!test.HasDCOffset()) {
                board.ShortAllChannels(test.ShortType());
                board.ShortHVChannels();
            }
        }
        break;
    }
    case thrLPFilter:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
            TavrenHookSetUp(marokin, test.SampleRate());
            if (needed)
                board.SetMode(test.TestBoardMode());
        }
        break;
    case thrHPFilter:
        BeforePrepareHPFilterTest(dynamic_cast<procedure::THPFilterTest&>(ATest), AStep);
        break;
    case thrTEDS: {
        const auto& test = dynamic_cast<const procedure::TTEDSTest&>(ATest);
        TavrenHookSetUp(marokin, test.SampleRate);
        board.SetMode(test.TestBoardMode);
        break;
    }
    case thrExcitationStatus: {
        const auto& test = dynamic_cast<const procedure::TExcitationStatusTest&>(ATest);
        if (AStep == 0) {
            board.Reset();
            board.SetMode(test.TestBoardMode);
        } else if (AStep == 1 && test.PresentTestEnabled) {
            board.EnableLoad(true);
        } else if (AStep == 2) {
            board.ShortAllChannels(instruments::stStandard);
        }
        break;
    }
    case thrCounter:
        marokin.ChSetupMode();
        if (AStep <= 1) {
            devices.LoadMarokinSetup(QStringLiteral("Tavren_CNT_In%1").arg(AStep));
            board.Reset();
            marokin.MeasureMode();
            core::SleepMs(1000);
            board.PerformCounterTest();
            core::SleepMs(1000);
        } else {
            devices.LoadMarokinSetup(QStringLiteral("Tavren_CNT_Encoder"));
            marokin.MeasureMode();
            core::SleepMs(1000);
            board.EnableEncoderTest(true);
            core::SleepMs(10000);
        }
        break;
    case thrTacho:
        marokin.ChSetupMode();
        devices.LoadMarokinSetup(QStringLiteral("TachoTest"));
        board.Reset();
        core::SleepMs(100);
        break;
    case thrMEMS:
        if (AStep == 0) {
            marokin.ChSetupMode();
            devices.LoadMarokinSetup(QStringLiteral("MEMS_Inclination"));
            marokin.SampleRate(dynamic_cast<const procedure::TSRRangeTest&>(ATest).SampleRate());
        }
        break;
    case thrExcitationVoltage:
    case thrNone:
        break;
    }
}

void TTavrenTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const bool needed = NeedsDuvEzi();
    const auto zeroCalibrator = [&] {
        if (calibrator.Voltage() != 0)
            calibrator.SetVoltage(0);
    };
    switch (TavrenHookRowOf(ATest)) {
    case thrRetransmit:
        board.Apply();
        marokin.MeasureMode();
        core::SleepMs(dynamic_cast<const procedure::TECATRetransmitTest&>(ATest).MeasurementTime());
        break;
    case thrCMRPolynomial: {
        const auto& test = dynamic_cast<const procedure::TCMRPolynomialSetTest&>(ATest);
        if (AStep == 0) {
            calibrator.SetACVoltage(0, 0);
            board.Apply();
            marokin.MeasureMode();
            calibrator.SetACVoltage(test.InV, test.Frequency);
        }
        core::SleepMs(500);
        break;
    }
    case thrISO17025AIDC: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        const std::int32_t points = TavrenHookPointCount(ATest);
        if (AStep == 0) {
            board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < points) {
            calibrator.SetVoltage(TavrenHookReference(ATest, AStep));
            core::SleepMs(TavrenHookWait(test));
        } else if (AStep == points) {
            zeroCalibrator();
            board.ShortAllChannels(test.ShortType());
            board.Apply();
            core::SleepMs(TavrenHookWait(test, true, 1.5));
        }
        break;
    }
    case thrAISense:
    case thrAI: {
        const auto& test = dynamic_cast<const procedure::TAITest&>(ATest);
        const bool sense = TavrenHookRowOf(ATest) == thrAISense;
        const bool thermocouple = !sense && test.UseTHConnector;
        const std::int32_t points = TavrenHookPointCount(ATest);
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
            if (thermocouple)
                calibrator.SetThermocoupleType(QStringLiteral("X"));
        }
        if (AStep < points) {
            if (thermocouple)
                calibrator.SetTemperature(TavrenHookReference(ATest, AStep));
            else
                calibrator.SetVoltage(TavrenHookReference(ATest, AStep));
            core::SleepMs(TavrenHookWait(test, !thermocouple));
            if (test.HasMultimeterReference)
                SetAIReferenceValue(AStep, devices.Multimeter()->GetDCValue());
        } else if (AStep == points && needed) {
            zeroCalibrator();
            board.ShortAllChannels(test.ShortType());
            board.EnableMultimeter(test.HasMultimeterReference);
            board.Apply();
            core::SleepMs(TavrenHookWait(test, !thermocouple, 1.5));
        }
        break;
    }
    case thrInternalShunt: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < TavrenHookPointCount(ATest)) {
            const double current = TavrenHookReference(ATest, AStep) / 1000;
            calibrator.SetCurrent(test.TestBoardMode() == instruments::tbmAICurrentAux ? -current : current);
        }
        break;
    }
    case thrAIHV: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        const std::int32_t points = TavrenHookPointCount(ATest);
        const std::int64_t wait = core::Round(1.5 * test.GetWaitTime());
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
            calibrator.SetFrequency(0);
        }
        if (AStep < points) {
            calibrator.SetVoltage(TavrenHookReference(ATest, AStep));
            core::SleepMs(wait);
        } else if (AStep == points) {
            zeroCalibrator();
            if (needed) {
                board.ShortHVChannels();
                board.Apply();
            }
            core::SleepMs(wait);
        }
        break;
    }
    case thrTemperature: {
        const auto& test = dynamic_cast<const procedure::TTemperatureTest&>(ATest);
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
            if (test.ScalingType == instruments::sstPT100 || test.ScalingType == instruments::sstPT1000) {
                calibrator.SetRTDType(test.ScalingType == instruments::sstPT100 ? QStringLiteral("PT385")
                                                                                : QStringLiteral("PT385_1K"));
                calibrator.SetTemperature(0);
                calibrator.SetImpendanceCompensation(instruments::TSignalGenerator::ct4Wire);
            } else {
                calibrator.SetThermocoupleType(test.GetTCTypeName());
            }
        }
        if (AStep < test.MeasPointCount()) {
            calibrator.SetTemperature(test.MeasPoint(AStep).Reference);
            if (!needed)
                core::SleepMs(test.GetWaitTime() + test.TestWaitTime());
        }
        break;
    }
    case thrPT1000: {
        const auto& test = dynamic_cast<const procedure::TPT1000AdjustTest&>(ATest);
        marokin.MeasureMode();
        calibrator.SetThermocoupleType(test.GetTCTypeName());
        calibrator.SetTemperature(0);
        core::SleepMs(test.GetWaitTime());
        break;
    }
    case thrResistance: {
        const auto& test = dynamic_cast<const procedure::TResistanceTest&>(ATest);
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
        }
        if (AStep < TavrenHookPointCount(ATest)) {
            calibrator.SetResistance(TavrenHookReference(ATest, AStep));
            calibrator.SetImpendanceCompensation(test.ImpendanceCompensationType());
        }
        break;
    }
    case thrNoiseFloorResistance:
        calibrator.SetResistance(dynamic_cast<const procedure::TNoiseFloorResistanceTest&>(ATest).Reference);
        calibrator.SetImpendanceCompensation(instruments::TSignalGenerator::ct4Wire);
        marokin.MeasureMode();
        break;
    case thrNoiseFloor: {
        const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
        if (test.HasDCOffset())
            calibrator.SetVoltage(test.DCOffset());
        if (needed)
            board.Apply();
        marokin.MeasureMode();
        core::SleepMs(TavrenHookWait(test));
        break;
    }
    case thrLPFilter: {
        const auto& test = dynamic_cast<const procedure::TLPFilterTest&>(ATest);
        if (AStep == 0) {
            if (needed)
                board.Apply();
            marokin.MeasureMode();
            const double frequency = test.FilterPoint(0).Frequency;
            if (test.HasDCOffset())
                calibrator.SetACVoltageWithDCOffset(test.InV, test.DCOffset(), frequency);
            else if (test.Input == procedure::fiVoltage)
                calibrator.SetACVoltage(test.InV, frequency);
            else
                calibrator.SetACCurrent(test.InV / 1000, frequency, false);
        } else if (AStep < test.FilterPointCount()) {
            calibrator.SetFrequency(test.FilterPoint(AStep).Frequency);
        }
        if (test.Input == procedure::fiVoltage)
            core::SleepMs(test.GetWaitTime() + core::SampleRateDelayMs(test.SampleRate()));
        break;
    }
    case thrHPFilter:
        AfterPrepareHPFilterTest(dynamic_cast<procedure::THPFilterTest&>(ATest), AStep);
        break;
    case thrTEDS:
        board.Apply();
        marokin.MeasureMode();
        break;
    case thrExcitationVoltage:
        core::SleepMs(dynamic_cast<const procedure::TExcitationVoltageTest&>(ATest).AdditionalWaitTime);
        break;
    case thrExcitationStatus:
        board.Apply();
        break;
    case thrTacho: {
        const auto& test = dynamic_cast<const procedure::TTachoInputTest&>(ATest);
        calibrator.SetACVoltageWithDCOffset(test.TestAmplitude, test.TestDCOffset, test.TestFrequency);
        core::SleepMs(2000);
        marokin.MeasureMode();
        core::SleepMs(3000);
        break;
    }
    case thrMEMS:
        if (AStep == 0) {
            const auto& test = dynamic_cast<const procedure::TSRRangeTest&>(ATest);
            marokin.MeasureMode();
            if (TavrenHookPointCount(ATest) >= 1)
                core::SleepMs(test.GetWaitTime() + core::SampleRateDelayMs(test.SampleRate()));
        }
        break;
    case thrSyncJunction:
    case thrCounter:
    case thrNone:
        break;
    }
}

void TTavrenTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPerformCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    switch (TavrenHookRowOf(ATest)) {
    case thrSyncJunction:
        if (NeedsDuvEzi()) {
            board.EnablePPSInput(false);
            board.Apply();
        }
        break;
    case thrRetransmit:
    case thrTEDS:
        marokin.ChSetupMode();
        break;
    case thrCMRPolynomial:
        if (ATest.TestStatus() == procedure::tsDone)
            calibrator.SetACVoltage(0, 0);
        break;
    case thrLPFilter: {
        const auto& test = dynamic_cast<const procedure::TLPFilterTest&>(ATest);
        if (AStep == test.FilterPointCount() - 1) {
            if (test.HasDCOffset())
                calibrator.SetACVoltageWithDCOffset(0, 0, 0);
            else
                calibrator.SetACVoltage(0, 0);
        }
        break;
    }
    default:
        break;
    }
    if (ATest.TestGroupType() == procedure::tgCounters) {
        if (TavrenHookRowOf(ATest) == thrCounter && AStep == 2)
            board.EnableEncoderTest(false);
        if (TavrenHookRowOf(ATest) == thrTacho)
            calibrator.SetACVoltageWithDCOffset(0, 0, 0);
        marokin.ChSetupMode();
        devices.LoadMarokinSetup(QStringLiteral("Testboard"));
    }
}

bool TTavrenTestDevice::BeforeStartCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    const bool inherited = TMarokinInterfaceSlaveTestDevice::BeforeStartCurrentTest(ATest, AStep);
    const auto* test = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(&ATest);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (test == nullptr || devices.DuvEziProps().DuvEziType() == instruments::cbtDuvEzi3 || FInternalShuntTestsStarted)
        return inherited;
    for (const procedure::TDeviceModule* module : EnabledModules())
        for (const auto& single : module->Tests())
            if (dynamic_cast<const procedure::TInternalShuntCurrentTest*>(single.get()) != nullptr
                && single->TestStatus() != procedure::tsWaiting)
                return inherited;
    bool result = inherited;
    if ((test->TestBoardMode() == instruments::tbmAICurrent || test->TestBoardMode() == instruments::tbmAICurrentAux)
        && TavrenCalibratorNeedsCurrentRewiring(*devices.SigGen()))
        result = core::ShowMessageDialog(TavrenConnectionChange
                                             + QStringLiteral("- Connect DUV-EZI SENSE+ to Fluke calibrator "
                                                              "AUX-CURRENT-OUTPUT\r\n"
                                                              "- Disconnect DUV-EZI INPUT- from Fluke calibrator "
                                                              "OUTPUT-LO\r\n"
                                                              "- Connect DUV-EZI SENSE- to Fluke calibrator OUTPUT-LO"),
                                         core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm)
                 == core::mrOk;
    FInternalShuntTestsStarted = true;
    return result;
}

bool TTavrenTestDevice::AfterFinishCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    const bool inherited = TMarokinInterfaceSlaveTestDevice::AfterFinishCurrentTest(ATest, AStep);
    const auto* test = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(&ATest);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (test == nullptr || devices.DuvEziProps().DuvEziType() == instruments::cbtDuvEzi3 || FInternalShuntTestsFinished)
        return inherited;
    const TTavrenTestModule* first = FirstTavrenModule();
    if (first != nullptr && first->IsLowCurrentModule())
        return inherited; // its restore prompt comes at the end of the filter group
    for (const procedure::TDeviceModule* module : EnabledModules())
        for (const auto& single : module->Tests())
            if (dynamic_cast<const procedure::TInternalShuntCurrentTest*>(single.get()) != nullptr
                && single->TestStatus() != procedure::tsDone)
                return inherited;
    bool result = inherited;
    if ((test->TestBoardMode() == instruments::tbmAICurrent || test->TestBoardMode() == instruments::tbmAICurrentAux)
        && TavrenCalibratorNeedsCurrentRewiring(*devices.SigGen()))
        result = core::ShowMessageDialog(TavrenConnectionChange
                                             + QStringLiteral("- Connect DUV-EZI SENSE+ to Fluke calibrator SENSE-HI\r\n"
                                                              "- Connect DUV-EZI SENSE- to Fluke calibrator SENSE-LO\r\n"
                                                              "- Connect DUV-EZI INPUT- to Fluke calibrator OUTPUT-LO"),
                                         core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm)
                 == core::mrOk;
    FInternalShuntTestsFinished = true;
    return result;
}

std::int32_t TTavrenTestDevice::GetNoOfAIChannels() const
{
    std::int32_t count = 0;
    for (const procedure::TDeviceModule* module : EnabledModules())
        if (const auto* tavren = dynamic_cast<const TTavrenTestModule*>(module))
            count += static_cast<std::int32_t>(tavren->NumOfMarokinChannels());
    return count;
}

void TTavrenTestDevice::AdjustDevice()
{
    TMarokinInterfaceSlaveTestDevice::AdjustDevice();
    for (procedure::TDeviceModule* module : EnabledModules())
        if (auto* tavren = dynamic_cast<TTavrenTestModule*>(module))
            tavren->AdjustModule();
}

void TTavrenTestDevice::FixCalibrationDate()
{
    TMarokinInterfaceSlaveTestDevice::FixCalibrationDate();
    for (procedure::TDeviceModule* module : EnabledModules())
        if (auto* tavren = dynamic_cast<TTavrenTestModule*>(module))
            tavren->FixCalibrationDate();
}

QString TTavrenTestDevice::GetDefaultProject() const
{
    return NeedsDuvEzi() ? QStringLiteral("TavrenProject.vzp") : QStringLiteral("CalibratorProject.vzp");
}

QString TTavrenTestDevice::GetDefaultSetup() const
{
    return NeedsDuvEzi() ? QStringLiteral("Testboard") : QStringLiteral("Empty");
}

bool TTavrenTestDevice::AlwaysNeedsCalibratedDevice() const
{
    for (const procedure::TDeviceModule* module : EnabledModules())
        if (module->NeedsCalibratedDevice())
            return true;
    return false;
}

} // namespace velmora::families::ethercat
