// The USB module base: the analog input, AC, noise-floor, ISO 17025, DAC offset, overload,
// polarisation, bridge resistance and digital-out pin steps, the group preparation and the
// warranty flag. DAQ and instrument failures are not caught: they end the procedure.
#include "families/usb/OrbenTestDeviceUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "erp/ERPSerial.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <limits>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// Drives a Marokin DAQ channel, the test board, the signal generator and the multimeter through
// the calibration tests of a USB module. PrepareCurrentTest and PerformCurrentTest pick a step by
// the current test's group and class and hand kinds they do not know to the parent class. A
// prepare method sets the channel up, and the matching perform method reads it, stores the result
// in the test and returns true once the step has finished. Multi-point tests share
// CurrentTestStep, which selects the point. A negative sample count stored in a test carries a
// failed reading to its finish, where it becomes NaN.
core::TExtendedLogData USBModuleLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenTestDeviceUnit"), QStringLiteral("TKVUSBDeviceModule"),
                                          AMethod);
}

// The module channel a test names; core::ERangeError outside the module's channel list.
const TModuleChannel& USBModuleChannelOf(const TDeviceModule& AModule, const TSingleTest& ATest)
{
    // Valid indexes run from 0 to size - 1, so with 4 channels 3 passes and 4 throws. The check
    // works on the signed value because -1 cast to size_t would turn into a huge index. The
    // returned reference points at the module's own channel object and holds only while the
    // channel list does.
    const auto& channels = AModule.ModuleChannels();
    const std::int32_t index = ATest.ModuleChIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(channels.size()))
        throw core::ERangeError(QStringLiteral("Module channel index %1 is outside the channel list").arg(index));
    return *channels[static_cast<std::size_t>(index)];
}

// Range, high-pass, low-pass and input type as far as the test has them, then the amplifier update.
void USBModuleApplyChannelSettings(daq::TMarokin& AMarokin, std::int32_t AChannel, const TSRRangeTest& ATest)
{
    // A setting the test does not have is not written, so the channel keeps whatever an earlier
    // step gave it.
    if (ATest.HasRangeIndex())
        AMarokin.SetRange(AChannel, ATest.RangeIndex(), ATest.Bivane());
    if (ATest.HasHPFilter())
        AMarokin.SetHPFilter(AChannel, ATest.HPFilterIndex());
    if (ATest.HasLPFilter())
        AMarokin.SetLPFilter(AChannel, ATest.LPFilterIndex());
    if (ATest.HasInputType())
        AMarokin.SetInputType(AChannel, ATest.InputTypeIndex());
    // One update follows the whole set of setters. Callers that change something afterwards, such
    // as the short or the excitation, need an update of their own.
    AMarokin.UpdateAmplifier(AChannel);
}

// The pointer form of dynamic_cast yields null instead of throwing, so this can be asked of any
// test. It also matches classes derived from TKind, which matters for the order of checks if one
// kind ever derives from another.
template <class TKind>
bool USBModuleTestIs(const TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

// Point AStep of a test's measurement group: the source's uncertainty (AImprovedUncertainty of the
// point's reference with the improved uncertainty calculation, else the signal generator's last
// one), the type-A uncertainty and sample count, then the reading.
template <class TKind, class TImproved>
void USBModuleFinishPoint(TKind& ATest, std::int32_t AStep, double AReading, double ATypeA, std::int32_t ASamples,
                          TImproved AImprovedUncertainty)
{
    // The reference reaches into the test's own group, so the values written below stay in the
    // test. AStep must be below the number of measurements, which the callers check first.
    // AImprovedUncertainty is called only when the option is on; otherwise the generator's last
    // value is used and the point's reference plays no part.
    TASingleMeasurement& point = ATest.MeasGroup().SingleMeasurements[static_cast<std::size_t>(AStep)];
    const double sourceUncertainty = core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                                         ? AImprovedUncertainty(point.Reference)
                                         : instruments::StandardExternalDevices().SigGen()->LastUncertainty();
    ATest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(sourceUncertainty);
    point.TypeAUncertainty = ATypeA;
    point.SamplesCount = ASamples;
    ATest.FinishMeasurement(AStep, AReading, -1);
}

// The percent of tolerance a DC test finishes on: none where one of its readings got no samples
// (its sample count below 0), so that it fails without a measured value, else its points' largest.
double USBModuleFinishPercent(const TAnalogMeasurementGroupTest& ATest)
{
    // A single failed reading decides the whole test: with a stored count of -1 the result is NaN
    // even if the other points were well within tolerance.
    return ATest.SamplesCount() < 0 ? std::numeric_limits<double>::quiet_NaN() : ATest.MeasGroup().MaxPercOfTolerance();
}

// Every test of the step in turn: its test-board channel enabled and applied, then its channel
// settings.
void USBModuleSelectChannels(const TKVUSBDeviceModule& AModule)
{
    // Leaves the board channels of the step's tests enabled one after the other, with an Apply for
    // each, before that test's amplifier channel is set. Used where the settings stay the same for
    // the whole test.
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    for (TSingleTest* single : AModule.ModuleTests()) {
        // The reference form of dynamic_cast throws std::bad_cast for a test of another class, so
        // a wrongly planned step stops here instead of running with missing settings.
        auto& test = dynamic_cast<TSRRangeTest&>(*single);
        const TModuleChannel& channel = USBModuleChannelOf(AModule, test);
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        USBModuleApplyChannelSettings(marokin, channel.MarokinChIdx(), test);
    }
}

// A DC analog input step of TDCKind tests (the plain and the ISO 17025 kind): at step 0 the
// channel settings and, for all but the high-voltage kind THVKind, the test-board channel; after
// the last point the input shorted for the offset where the module can and the test allows, and
// the amplifier updated.
template <class TDCKind, class THVKind>
void USBModulePrepareDCInput(const TKVUSBDeviceModule& AModule)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    // With 3 points, step 0 makes the settings, steps 1 and 2 change nothing here, and step 3
    // shorts the input. The matching perform method reads that shorted input as the offset and
    // takes the short off again.
    const std::int32_t step = AModule.CurrentTestStep();
    for (TSingleTest* single : AModule.ModuleTests()) {
        auto& test = dynamic_cast<TDCKind&>(*single);
        const TModuleChannel& channel = USBModuleChannelOf(AModule, test);
        const std::int32_t ch = channel.MarokinChIdx();
        if (step == 0) {
            USBModuleApplyChannelSettings(marokin, ch, test);
            if (dynamic_cast<const THVKind*>(&test) == nullptr)
                board.EnableChannel(channel.TestBoardChIdx());
        }
        // The comparison is for equality, so the short is set exactly once, on the step after the
        // last point (step 3 of points 0 to 2). The amplifier is updated even when the short is
        // left out.
        if (step == test.MeasGroup().NumOfMeasurements()) {
            if (AModule.SupportsInternalShort() && !test.SkipInternalShort)
                marokin.SetShort(ch, true);
            marokin.UpdateAmplifier(ch);
        }
    }
}

} // namespace

TKVUSBDeviceModule::TKVUSBDeviceModule(devices::TUnitUnderTest* AUUT) : TMarokinInterfaceSlaveTestModule(AUUT) {}

TKVUSBDeviceModule::~TKVUSBDeviceModule() = default;

QString TKVUSBDeviceModule::ClassName() const { return QStringLiteral("TKVUSBDeviceModule"); }

// Nothing is written at this level, so calling it on a plain USB module has no effect.
void TKVUSBDeviceModule::WriteAdjustmentValues() {}

void TKVUSBDeviceModule::WriteCalCheckDate() {}

bool TKVUSBDeviceModule::IsRackChargeModule() const { return false; }

bool TKVUSBDeviceModule::IsRackHSModule() const { return false; }

// PrepareTestGroup writes this mode to every module channel, and the bridge resistance step
// returns its channel to it, so both places must keep using the same value.
std::int32_t TKVUSBDeviceModule::GetMeasurementMode() const { return 0; }

// Returns the range value itself as a peak figure; PerformNoiseFloorTest does the division by the
// square root of 2.
double TKVUSBDeviceModule::GetNoiseFloorFullScale(std::int32_t ARangeIndex) const { return GetRange(ARangeIndex); }

// Later tests move down by one: deleting index 2 of 5 puts the former test 3 at index 2. A caller
// that deletes several by index should therefore go from the highest down.
void TKVUSBDeviceModule::DeleteTestAt(std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(FTests.size()))
        throw core::ERangeError(QStringLiteral("Test index %1 is outside the plan").arg(AIndex));
    FTests.erase(FTests.begin() + AIndex);
}

// ---- Dispatch

void TKVUSBDeviceModule::PrepareCurrentTest()
{
    // Without a current test there is no group or class to choose by, so the parent class handles
    // the call alone.
    if (FCurrentTest == nullptr) {
        TMarokinInterfaceSlaveTestModule::PrepareCurrentTest();
        return;
    }
    const TSingleTest& test = *FCurrentTest;
    const TTestGroupType group = test.TestGroupType();
    // Group and class must both match; a DAC offset test filed under another group goes to the
    // parent class instead. In the branches handled here the qualified call runs TDeviceModule's
    // part directly, past the immediate parent, and this class's own preparation follows it.
    if (group == tgAI && USBModuleTestIs<TDACOffsetTest>(test)) {
        TDeviceModule::PrepareCurrentTest();
        PrepareDACOffsetTest();
    } else if (group == tgAI && USBModuleTestIs<TOverloadIndicationTest>(test)) {
        TDeviceModule::PrepareCurrentTest();
        PrepareOverloadIndicationTest();
    } else if (group == tgExcitation && USBModuleTestIs<TPolarizationVoltageAdjustTest>(test)) {
        TDeviceModule::PrepareCurrentTest();
        PreparePolarizationVoltageAdjustTest();
    } else if (group == tgExcitation && USBModuleTestIs<TPolarizationVoltageCheckTest>(test)) {
        TDeviceModule::PrepareCurrentTest();
        PreparePolarizationVoltageCheckTest();
    } else {
        TMarokinInterfaceSlaveTestModule::PrepareCurrentTest();
    }
}

// Mirrors PrepareCurrentTest, but covers more kinds: the CAN, sync, analog output, IEPE and bridge
// steps have no branch of their own there. A kind added to one of the two methods may need its
// counterpart in the other.
bool TKVUSBDeviceModule::PerformCurrentTest()
{
    if (FCurrentTest == nullptr)
        return TMarokinInterfaceSlaveTestModule::PerformCurrentTest();
    const TSingleTest& test = *FCurrentTest;
    // Cases that know the test's class return from inside the switch. A break means the group is
    // known but the class is not, and control then reaches the parent's version at the end.
    switch (test.TestGroupType()) {
    case tgMotherboard:
        // The base-board kinds are this module's own (KVUSBBoardTests.cpp).
        if (USBModuleTestIs<TCANDataTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformCANDataTest();
        }
        if (USBModuleTestIs<TSyncTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformSyncTest();
        }
        break;
    case tgAI:
        if (USBModuleTestIs<TDACOffsetTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformDACOffsetTest();
        }
        if (USBModuleTestIs<TOverloadIndicationTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformOverloadIndicationTest();
        }
        break;
    case tgAO:
        // The analog output group is taken as a whole: no class is checked, so whatever test it
        // holds goes to PerformAOTest.
        TDeviceModule::PerformCurrentTest();
        return PerformAOTest();
    case tgExcitation:
        if (USBModuleTestIs<TPolarizationVoltageAdjustTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformPolarizationVoltageAdjustTest();
        }
        if (USBModuleTestIs<TPolarizationVoltageCheckTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformPolarizationVoltageCheckTest();
        }
        if (USBModuleTestIs<TIEPECurrentTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformIEPECurrentTest();
        }
        break;
    case tgBridge:
        if (USBModuleTestIs<TBridgeResistanceTest>(test)) {
            TDeviceModule::PerformCurrentTest();
            return PerformBridgeResistanceTest();
        }
        break;
    default:
        break;
    }
    return TMarokinInterfaceSlaveTestModule::PerformCurrentTest();
}

void TKVUSBDeviceModule::PrepareTestGroup(TTestGroupType AGroup)
{
    // The parent's preparation runs first and for every group; the measurement mode is then
    // written on top of it, for the analog input, high-voltage and noise-floor groups only.
    TMarokinInterfaceSlaveTestModule::PrepareTestGroup(AGroup);
    if (AGroup != tgAI && AGroup != tgAIHV && AGroup != tgNoiseFloor)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (const auto& channel : ModuleChannels()) {
        // Goes through the module's channel list, not the planned tests, so channels without a
        // test get the mode too.
        marokin.SetMeasurementMode(channel->MarokinChIdx(), GetMeasurementMode());
        marokin.UpdateAmplifier(channel->MarokinChIdx());
    }
}

void TKVUSBDeviceModule::UpdateUnderWarrantyFlag()
{
    // The flag is skipped without a message when there is no interface slave, no memory module or
    // no ERP connection.
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    if (memory == nullptr || ERPSerial() == nullptr)
        return;
    devices::TRUVARED_CustomDescription description = memory->RUVARED_CustomDesc();
    // The description is read, changed in this one flag and written back as a whole, so the other
    // fields go back as they were read.
    devices::TKVDadezMemoryModule::SetHas7YearWarranty(description, ERPSerial()->IsInWarranty());
    const std::int32_t result = memory->SetCustomDescription(description);
    // The flag is not worth stopping the run for; the failed store is only recorded.
    if (result != 0)
        core::LogProcedureWarn(USBModuleLogData(QStringLiteral("UpdateUnderWarrantyFlag")),
                               QStringLiteral("Storing the warranty flag failed with result %1").arg(result));
}

// ---- AI DC (and HV)

void TKVUSBDeviceModule::PrepareAITest()
{
    USBModulePrepareDCInput<TAITest, TAIHVTest>(*this);
}

// Each call handles one step for all tests: a point while the step is below the number of
// measurements, the offset after that. With 3 points, steps 0 to 2 return false and step 3 returns
// true. The result turns true as soon as one test finishes, so tests sharing a step should have
// the same number of points.
bool TKVUSBDeviceModule::PerformAITest()
{
    if (ModuleTests().empty())
        return false;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TAITest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // Only a negative count is passed on to the test, and a later good reading does not
        // overwrite it. A failure at the first point therefore still counts when the test
        // finishes.
        marokin.GetMeanValueAndTypeAUncert(ch, 0.5, mean, typeA, samples);
        // A reading of a point or of the internal short that got no samples leaves the test
        // without a measured value.
        if (samples < 0)
            test.SetSamplesCount(samples);
        if (step < test.MeasGroup().NumOfMeasurements()) {
            // The lambda gives the generator's DC uncertainty for the point's reference voltage;
            // USBModuleFinishPoint decides whether it is called.
            USBModuleFinishPoint(test, step, mean, typeA, samples, [](double AReference) {
                return instruments::TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(AReference);
            });
        } else {
            // The shorted input is the offset of the points.
            test.MeasGroup().CompensateOffset(mean);
            // Must come after the offset compensation, because the percentage is taken from the
            // group's points at this moment.
            test.FinishTest(USBModuleFinishPercent(test));
            // Undoes the short set in the preparation; the update passes the change on, so that
            // the next test on this channel does not start with a shorted input.
            marokin.SetShort(ch, false);
            marokin.UpdateAmplifier(ch);
            done = true;
        }
    }
    return done;
}

// ---- AI AC

void TKVUSBDeviceModule::PrepareAIACTest()
{
    // The channels stay as set at step 0 for all later points, so nothing is repeated here.
    if (CurrentTestStep() != 0)
        return;
    USBModuleSelectChannels(*this);
}

bool TKVUSBDeviceModule::PerformAIACTest()
{
    if (ModuleTests().empty())
        return false;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TAIACTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        double mean = 0;
        double acRMS = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // The measuring time is 80 percent of the test's wait time divided by 1000: a wait time of
        // 2000 gives 1.6.
        marokin.GetACRMSAndTypeAUncert(ch, test.GetWaitTime() * 0.8 / 1000, mean, acRMS, typeA, samples);
        // As in the DC step: a point whose reading got no samples leaves the test without a value.
        if (samples < 0)
            test.SetSamplesCount(samples);
        TAnalogMeasGroup& group = test.MeasGroup();
        if (step < group.NumOfMeasurements()) {
            // The AC RMS value is the reading here, not the mean. The improved uncertainty depends
            // on the test's frequency as well as on the reference, hence the capture of the test.
            USBModuleFinishPoint(test, step, acRMS, typeA, samples, [&test](double AReference) {
                return instruments::TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(AReference, test.Frequency);
            });
        }
        // AC tests have no offset step, so the last point also finishes the test: with 3 points,
        // step 2 gives 3 >= 3. A group without points finishes at step 0 without storing a
        // measurement.
        if (step + 1 >= group.NumOfMeasurements()) {
            test.FinishTest(USBModuleFinishPercent(test));
            done = true;
        }
    }
    return done;
}

// ---- Noise floor

void TKVUSBDeviceModule::PrepareNoiseFloorTest()
{
    // No step check is needed, since PerformNoiseFloorTest finishes all its tests in one call.
    USBModuleSelectChannels(*this);
}

bool TKVUSBDeviceModule::PerformNoiseFloorTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TNoiseFloorTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        // Turns the peak full scale into the RMS of a full-scale sine, so that it compares with
        // the AC RMS reading: a range of 10 gives about 7.07.
        const double fullScaleRMS = GetNoiseFloorFullScale(test.RangeIndex()) / std::sqrt(2.0);
        double mean = 0;
        double acRMS = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetACRMSAndTypeAUncert(ch, 1.0, mean, acRMS, typeA, samples);
        test.SetTypeAUncertainty(typeA);
        // The count is stored whatever its sign, unlike in the point-by-point steps, because a
        // single reading makes up the whole test.
        test.SetSamplesCount(samples);
        // No source value enters this reading, so the external part is set to 0 explicitly. It is
        // set before the finishing call, as are the type-A uncertainty and the sample count.
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0);
        test.FinishNoiseFloorTest(fullScaleRMS, acRMS);
    }
    return true;
}

// ---- Counter digital-out pins

bool TKVUSBDeviceModule::PerformCounterDigitalOutPinTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& multimeter = *devices.Multimeter();
    // A unit of another type gives null here. The amplifier calls are then skipped, while the
    // board switching and the multimeter readings still take place.
    auto* usbUnit = dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(FUUT);
    amplifiers::TKVAmplModule* bus = usbUnit != nullptr ? usbUnit->AmplBus() : nullptr;
    if (bus != nullptr) {
        // Puts each amplifier that has a digital-out level into the same starting state, alarm
        // off, before the first pin is measured. This covers the whole bus, not just the
        // amplifiers the tests name.
        for (const auto& ampl : bus->AmplList()) {
            if (ampl->SupportsDoLevel()) {
                ampl->SetDoLevel(false, false);
                ampl->SetAlarm(0, true);
            }
        }
    }
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TCounterDigitalOutPinTest&>(*single);
        const TModuleChannel& channel = USBModuleChannelOf(*this, test);
        amplifiers::TKVAmplStatus* ampl = usbUnit != nullptr ? usbUnit->GetAmplStatus(channel.AmplIndex()) : nullptr;
        // Does nothing when the channel has no amplifier, so the sequence below needs no null
        // checks.
        const auto setAlarm = [ampl](bool AOn) {
            if (ampl != nullptr)
                ampl->SetAlarm(AOn ? 1 : 0, true);
        };
        if (test.HasTestBoardMode()) {
            board.EnableChannel(channel.TestBoardChIdx());
            board.Apply();
        }
        // The pull-up decision is made before the alarm is switched, from a reading taken after a
        // one-second wait. The measured value is stored before NeedsPullUp is asked. With the
        // check off, PullUpEnabled keeps the value the test already had.
        if (test.PullUpCheckEnabled) {
            core::SleepMs(1000);
            test.PullUpMeasured = multimeter.GetDCValue();
            test.PullUpEnabled = test.NeedsPullUp();
        }
        if (test.HasTestBoardMode()) {
            board.EnablePullUp(test.PullUpEnabled);
            board.Apply();
        }
        // Reads the pin with the alarm off, then on, each after one second of settling. A test
        // thus waits 2 seconds, or 3 with the pull-up check; four tests with the check wait 12.
        setAlarm(false);
        core::SleepMs(1000);
        const double disabled = multimeter.GetDCValue();
        setAlarm(true);
        core::SleepMs(1000);
        const double enabled = multimeter.GetDCValue();
        test.FinishCounterDigitalOutPinTest(disabled, enabled);
        // Alarm, pull-up and board channel are all put back before the next test, so that its pin
        // is not measured with this one still connected.
        setAlarm(false);
        if (test.HasTestBoardMode()) {
            board.EnablePullUp(false);
            board.DisableChannel(channel.TestBoardChIdx());
            board.Apply();
        }
    }
    return true;
}

// ---- ISO 17025 AI DC (and HV)

void TKVUSBDeviceModule::PrepareISO17025AIDCTest()
{
    USBModulePrepareDCInput<TISO17025AIDCTest, TISO17025AIHVDCTest>(*this);
}

bool TKVUSBDeviceModule::PerformISO17025AIDCTest()
{
    if (ModuleTests().empty())
        return false;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    const core::TExtendedLogData logData = USBModuleLogData(QStringLiteral("PerformISO17025AIDCTest"));
    bool done = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TISO17025AIDCTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        TAnalogMeasGroup& group = test.MeasGroup();
        // True on the step after the last point, where SingleMeasurements has no element for the
        // step; the log text and the point handling below both depend on this to stay inside the
        // list.
        const bool shortStep = step >= group.NumOfMeasurements();
        core::LogProcedureInfo(logData, QStringLiteral("Module=%1 Index=%2 Step=%3").arg(ModuleName(), LongIdx()).arg(step));
        if (core::CalOptions().UncertaintyCalculationLoggingEnabled()) {
            const QString reference =
                shortStep ? QStringLiteral("SHORT")
                          : QString::number(group.SingleMeasurements[static_cast<std::size_t>(step)].Reference);
            core::LogUncertaintyInfo(logData, QStringLiteral("\n  Channel=%1\n  SampleRate=%2\n  Range=%3\n  Bivane=%4\n"
                                                             "  Reference=%5\n")
                                                  .arg(ch)
                                                  .arg(test.SampleRate())
                                                  .arg(test.Range(),
                                                       test.Bivane() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                                                       reference));
        }
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetMeanValueAndTypeAUncert(ch, 0.5, mean, typeA, samples);
        // As in the analog-input step: a reading without samples leaves the test without a value.
        if (samples < 0)
            test.SetSamplesCount(samples);
        // Unlike the plain analog input step, no source uncertainty is set for each point; the
        // points keep only their type-A part and sample count until the group's uncertainty is
        // calculated at the end.
        if (!shortStep) {
            TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            test.FinishMeasurement(step, mean, -1);
        } else {
            // The order matters: the offset, with its own type-A uncertainty, goes into the group
            // first, then the uncertainty is calculated, and only then is the finishing percentage
            // read.
            group.CompensateOffset(mean, typeA);
            group.CalculateUncertainty(test.UncertaintyCalcHelper());
            test.FinishTest(USBModuleFinishPercent(test));
            marokin.SetShort(ch, false);
            marokin.UpdateAmplifier(ch);
            done = true;
        }
    }
    return done;
}

// ---- DAC offset

void TKVUSBDeviceModule::PrepareDACOffsetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    // Three steps are used: 0 and 1 write the two raw DAC values of the test, and 2 writes -1. The
    // channel settings are made once, at step 0.
    const std::int32_t step = CurrentTestStep();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TDACOffsetTest&>(*single);
        const TModuleChannel& channel = USBModuleChannelOf(*this, test);
        const std::int32_t ch = channel.MarokinChIdx();
        if (step == 0) {
            board.EnableChannel(channel.TestBoardChIdx());
            board.Apply();
            marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
            if (test.HasInputType())
                marokin.SetInputType(ch, test.InputTypeIndex());
            // With the input shorted, the readings of steps 0 and 1 show the effect of the DAC
            // value and not of a signal at the input.
            marokin.SetShort(ch, true);
        }
        // The minimum and the maximum raw DAC value, then the DAC released.
        marokin.SetBrDACOffset(ch, step < 2 ? test.DACOffsetMeasurements[static_cast<std::size_t>(step)].RAWDAC : -1);
        marokin.UpdateAmplifier(ch);
    }
}

bool TKVUSBDeviceModule::PerformDACOffsetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TDACOffsetTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        // Steps 0 and 1 each store one reading, and step 2 takes none. A failed reading marks the
        // test with -1 but does not break off the sequence, so step 2 still runs and removes the
        // short.
        if (step < 2) {
            double mean = 0;
            // A reading without samples (no mean) leaves the test without a measured value.
            if (!marokin.GetMeanValue(ch, 0.5, mean) || !std::isfinite(mean))
                test.SetSamplesCount(-1);
            test.FinishDACOffsetTest(step, mean);
        } else {
            // The mark may come from either earlier reading. NaN goes to the numeric FinishTest
            // for a test without a value, while true goes to the one that takes a bool.
            if (test.SamplesCount() < 0)
                test.FinishTest(std::numeric_limits<double>::quiet_NaN());
            else
                test.FinishTest(true);
            marokin.SetShort(ch, false);
            done = true;
        }
    }
    return done;
}

// ---- Overload indication

void TKVUSBDeviceModule::PrepareOverloadIndicationTest()
{
    // Later points only read the overload indication, so one set-up at step 0 serves them all.
    if (CurrentTestStep() != 0)
        return;
    USBModuleSelectChannels(*this);
}

bool TKVUSBDeviceModule::PerformOverloadIndicationTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TOverloadIndicationTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        // Taken by reference so that the detected state is written into the test itself.
        auto& points = test.Points();
        if (step < static_cast<std::int32_t>(points.size()))
            points[static_cast<std::size_t>(step)].OverloadDetected = marokin.GetOVLIndication(ch);
        // The last point is stored before the result is asked for, so the result covers it as
        // well. With 2 points the test finishes at step 1; without points it finishes at step 0.
        if (step + 1 >= static_cast<std::int32_t>(points.size())) {
            test.FinishTest(test.GetOverloadIndicationResult());
            done = true;
        }
    }
    return done;
}

// ---- Polarisation voltage

void TKVUSBDeviceModule::PreparePolarizationVoltageAdjustTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    // Works on the current test alone, not on the module's test list, although the excitation of
    // the other channels is set too.
    auto& test = dynamic_cast<TPolarizationVoltageAdjustTest&>(*FCurrentTest);
    const TModuleChannel& channel = USBModuleChannelOf(*this, test);
    const std::int32_t ch = channel.MarokinChIdx();
    marokin.ChSetupMode();
    marokin.SetMeasurementMode(ch, test.MeasurementIdx);
    // A negative index means that the test has no input type to set, and the channel keeps the one
    // it has.
    if (test.InputTypeIndex >= 0)
        marokin.SetInputType(ch, test.InputTypeIndex);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    // The excitation type goes to all module channels, not just the tested one, and before any
    // voltage is set. With etDefault it is left as it is.
    if (test.ExcitationType != etDefault) {
        for (const auto& other : ModuleChannels()) {
            marokin.SetExcitationType(other->MarokinChIdx(), TExcitationVoltageTest::ExcitationTypeToName(test.ExcitationType));
            marokin.UpdateAmplifier(other->MarokinChIdx());
        }
    }
    for (const auto& other : ModuleChannels()) {
        const std::int32_t otherCh = other->MarokinChIdx();
        // Only the tested channel gets the reference voltage. With a reference of 200 and the
        // bipolar type, it gets 200 V and the others 2 V; with another type the others get 0 V.
        const double excitation = otherCh == ch ? test.Reference : (test.ExcitationType == etBipolar ? 2.0 : 0.0);
        marokin.SetExcitation(otherCh, excitation, QStringLiteral("V"));
        marokin.UpdateAmplifier(otherCh);
    }
    // Lets the voltage settle before PerformPolarizationVoltageAdjustTest reads the multimeter.
    core::SleepMs(1500);
}

bool TKVUSBDeviceModule::PerformPolarizationVoltageAdjustTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    auto& test = dynamic_cast<TPolarizationVoltageAdjustTest&>(*FCurrentTest);
    const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
    // The reading must come before the excitation is set to 0 below, or the multimeter would
    // measure a channel that is switched off. The value then serves both the uncertainty and the
    // adjustment result.
    const double value = devices.Multimeter()->GetDCValue();
    test.SetUncertainty(
        instruments::TUncertaintyHelper::CalcPolarizationVoltageUncertainty(value, test.ModuleImpedance));
    marokin.SetExcitation(ch, 0, QStringLiteral("V"));
    marokin.UpdateAmplifier(ch);
    test.FinishAdjustmentTest(value);
    return true;
}

void TKVUSBDeviceModule::PreparePolarizationVoltageCheckTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TSRRangeTest&>(*single);
        const TModuleChannel& channel = USBModuleChannelOf(*this, test);
        const std::int32_t ch = channel.MarokinChIdx();
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        // Already includes an amplifier update; the one after SetExcitation is still needed for
        // the voltage set in between.
        USBModuleApplyChannelSettings(marokin, ch, test);
        // Every test in the step gets the same 200 V, which PerformPolarizationVoltageCheckTest
        // sets back to 0 as it finishes each one.
        marokin.SetExcitation(ch, 200, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
    }
}

bool TKVUSBDeviceModule::PerformPolarizationVoltageCheckTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t step = CurrentTestStep();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TPolarizationVoltageCheckTest&>(*single);
        const std::int32_t ch = USBModuleChannelOf(*this, test).MarokinChIdx();
        // Needed for each test anew, because the end of this loop body puts the DAQ back into
        // set-up mode.
        marokin.MeasureMode();
        core::SleepMs(500);
        double mean = 0;
        double rms = 0;
        double acRMS = 0;
        // A reading without samples (no AC RMS value) leaves the test without a measured value.
        const bool measured = marokin.GetValues(ch, test.GetWaitTime() * 0.8 / 1000, mean, rms, acRMS) && std::isfinite(acRMS);
        // A refused reading and a non-finite AC RMS value are treated alike: the count of -1 makes
        // the test finish on NaN.
        if (!measured)
            test.SetSamplesCount(-1);
        TAnalogMeasGroup& group = test.MeasGroup();
        // Nothing measured has no uncertainty to look up in the calibrator's table.
        if (step < group.NumOfMeasurements())
            test.FinishMeasurement(step, acRMS,
                                   measured ? calibrator.Uncertainties().GetACVoltageUncert(acRMS, test.Frequency)
                                            : std::numeric_limits<double>::quiet_NaN());
        // The expected polarisation voltage of the first point must be the nominal 6 V.
        constexpr double nominal = 6.0;
        // A group without points counts as 0 V, which lies 6 V from the nominal value.
        const double typical = group.NumOfMeasurements() > 0 ? group.SingleMeasurements.front().TypicalValue : 0.0;
        // The relative error is a percentage of the nominal 6 V and the absolute error is added to
        // it: 1 percent and 0.02 V give 0.06 + 0.02 = 0.08 V, so 5.92 to 6.08 V is accepted.
        const double tolerance = std::fabs(nominal * group.RelErr / 100) + group.AbsErr;
        // The missing reading is checked first so that it ends as NaN and not as the fixed 100
        // percent, which stands for an expected value outside the tolerance.
        if (test.SamplesCount() < 0 || std::fabs(typical - nominal) <= tolerance)
            test.FinishTest(USBModuleFinishPercent(test));
        else
            test.FinishTest(100.0);
        // Set-up mode comes first and the excitation is then set to 0, so the 200 V is taken off
        // after each test whichever way it finished.
        marokin.ChSetupMode();
        marokin.SetExcitation(ch, 0, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
    }
    return true;
}

// ---- Bridge resistance

bool TKVUSBDeviceModule::PerformBridgeResistanceTest()
{
    // Does its own set-up, since PrepareCurrentTest has no branch for this class; one call sets
    // up, measures, finishes and puts the channel back.
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    auto& test = dynamic_cast<TBridgeResistanceTest&>(*FCurrentTest);
    const TModuleChannel& channel = USBModuleChannelOf(*this, test);
    const std::int32_t ch = channel.MarokinChIdx();
    // Board mode, bridge type and channel are collected first and take effect together with the
    // one Apply, before the excitation is switched on.
    board.SetMode(instruments::tbmBridge);
    board.SetBridgeMode(test.BridgeMode, test.BridgeSubType);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    marokin.ChSetupMode();
    marokin.SetBridge(ch, 1, test.RangeIdx, 0);
    marokin.SetExcitation(ch, test.ExcitationV, QStringLiteral("V"));
    marokin.UpdateAmplifier(ch);
    // Gives the excitation time to settle; the voltage, current and resistance are all read after
    // it.
    core::SleepMs(1500);
    // The excitation voltage and the bridge current are stored before FinishMinMaxTest, and all
    // three readings are taken while the excitation is still on.
    test.MeasuredExcV = devices.Multimeter()->GetDCValue();
    test.MeasuredCurrent = marokin.GetBridgeCurrent(ch);
    test.FinishMinMaxTest(marokin.GetBridgeResistance(ch));
    marokin.ChSetupMode();
    marokin.SetExcitation(ch, 0, QStringLiteral("V"));
    // Returns the channel from the bridge set-up to the module's usual mode, so that a following
    // test does not start in bridge mode.
    marokin.SetMeasurementMode(ch, GetMeasurementMode());
    marokin.UpdateAmplifier(ch);
    return true;
}

} // namespace velmora::families::usb
