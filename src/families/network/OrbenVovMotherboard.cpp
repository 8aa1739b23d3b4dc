// The OrbenVOV motherboard: the VCXO search and check, the device dates and the system header.
#include "families/network/OrbenVovMotherboard.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "network/KVRTLinuxClient.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/BoardStatusTestsUnit.h"

#include <cmath>
#include <limits>

namespace velmora::families::network {

namespace {

using platform::daqapp::IChannelPtr;

// PerformVCXOTest hands this deviation to FinishVCXOTest when neither the search nor the reading
// gave a value. It lies far outside the -0.1 to 0.1 that PreparePlan sets as limits, so such a run
// cannot pass for a good one.
constexpr double FailedPPM = 9999;

void MotherboardError(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
}

core::TExtendedLogData MotherboardLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenVOVMotherboardUnit"),
                                          QStringLiteral("TOrbenVovMotherboard"), AMethod);
}

// The DAQ application's clock-frequency channel of the device; nullptr when it has none.
IChannelPtr FindVCXOChannel(devices::TUnitUnderTest* AUnit, std::int32_t ADeviceIndex)
{
    // Tarvik units are looked up by channel name, all others by address. The device index enters
    // the address shifted by 100, so device 0 is asked for as 100. A missing data object counts as
    // a missing channel and ends in the retry dialog of LocateVCXOChannel.
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    if (AUnit != nullptr && AUnit->Properties().IsTarvik()) {
        const platform::daqapp::IDataObjectPtr data = marokin.App().DataObject();
        return data ? data->ChannelByName(QStringLiteral("Clock frequency")) : nullptr;
    }
    return marokin.App().ChannelByAddress(3, 1000000, ADeviceIndex + 100, 135);
}

// The channel found (the operator may retry), marked used, measuring after the settling wait;
// the operator's cancel raises.
IChannelPtr LocateVCXOChannel(devices::TUnitUnderTest* AUnit, std::int32_t ADeviceIndex)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    IChannelPtr channel;
    // Each Retry looks the channel up afresh, so a channel that appears while the dialog is open
    // is found on the next pass. Any other answer leaves through the exception, so the code after
    // the loop can rely on a non-null channel.
    for (;;) {
        channel = FindVCXOChannel(AUnit, ADeviceIndex);
        if (channel)
            break;
        if (core::ShowMessageDialog(QStringLiteral("VCXO channel not found."), core::mtWarning,
                                    core::TMsgDlgButtons{core::mbRetry, core::mbCancel}, core::mrCancel,
                                    core::sfAlarm)
            != core::mrRetry)
            throw core::Exception(QStringLiteral("VCXO channel not found."));
    }
    // FindVCXO and ReadVCXO switch to setup mode before calling here. The channel is marked while
    // that mode holds, and measuring starts only afterwards.
    channel->SetUsed(true);
    marokin.MeasureMode();
    core::SleepMs(TOrbenVovMotherboard::SettlingTimeMs);
    return channel;
}

double MeanOf(const IChannelPtr& AChannel)
{
    // Starts as NaN so that a mean that was never written cannot look like a frequency. In
    // SearchVCXO a NaN makes the slope check fail or never meets the tolerance.
    double mean = std::numeric_limits<double>::quiet_NaN();
    instruments::StandardExternalDevices().Marokin().GetMeanValue(AChannel, TOrbenVovMotherboard::MeasuringTime,
                                                                  mean);
    return mean;
}

std::uint32_t RoundToValue(double AValue)
{
    // nearbyint follows the current rounding mode, by default ties to even, so 2.5 becomes 2. The
    // range is checked before the cast because converting a NaN, a negative or a too large double
    // to uint32 is undefined.
    const double rounded = std::nearbyint(AValue);
    if (!std::isfinite(rounded) || rounded < 0 || rounded > 4294967295.0)
        core::RangeError();
    return static_cast<std::uint32_t>(rounded);
}

} // namespace

TOrbenVovMotherboard::TOrbenVovMotherboard(devices::TUnitUnderTest* AUUT) : TRTLinuxTestModule(AUUT) {}

QString TOrbenVovMotherboard::ClassName() const { return QStringLiteral("TOrbenVovMotherboard"); }
bool TOrbenVovMotherboard::GetNeedsCalibrator() const { return false; }

QString TOrbenVovMotherboard::GetSerialNumber() const { return UUT() != nullptr ? UUT()->SerialNumber() : QString(); }

QString TOrbenVovMotherboard::GetSystemSN() const
{
    return UUT() != nullptr ? UUT()->SystemSerialNumber() : QString();
}

// Only subtype 1 has its own project. A missing unit falls into the other branch and gets the
// calibrator project.
QString TOrbenVovMotherboard::GetVCXOProjectName() const
{
    return UUT() != nullptr && UUT()->SubType() == 1 ? QStringLiteral("MarokinRTProject.vzp")
                                                     : QStringLiteral("CalibratorProject.vzp");
}

bool TOrbenVovMotherboard::SupportsVCXOTest() const
{
    if (UUT() == nullptr)
        return false;
    devices::TUnitUnderTestProperties& properties = UUT()->Properties();
    return properties.SupportsSyncFlag() && properties.HasSync() && properties.SupportsVCXOPulseWidth();
}

// Common to adjustment and check. The plan stays empty when frequency tests are switched off, when
// the assigned test board is of type cbtDuvEzi1v1, or when the unit lacks one of the three sync
// properties. The external devices are asked for their board only after the check that they are
// assigned.
void TOrbenVovMotherboard::PreparePlan(bool AAdjustment)
{
    SetProcedureVersion(QStringLiteral("1.0"));
    if (!core::CalOptions().FrequencyTestsEnabled()
        || (instruments::IsStandardExternalDevicesAssigned()
            && instruments::StandardExternalDevices().DuvEziProps().DuvEziType() == instruments::cbtDuvEzi1v1)
        || !SupportsVCXOTest())
        return;
    auto& test = AddTest(std::make_unique<procedure::TVCXOTest>());
    test.ProjectFileName = GetVCXOProjectName();
    // The limits are in ppm, as is the value given to FinishVCXOTest: 0.1 ppm of 150 MHz is 15 Hz.
    // The search stops within 1 Hz, about 0.007 ppm, so a found value lies well inside them.
    test.InitMinMaxTest(-0.1, 0.1);
    // This flag steers the later steps: PerformVCXOTest searches when it is set and only reads the
    // stored value otherwise, and AdjustModule writes back only from tests that carry it.
    if (AAdjustment)
        test.Adjustment = true;
    else
        test.CounterTimebase = TargetFrequency;
}

void TOrbenVovMotherboard::PrepareAdjustment() { PreparePlan(true); }
void TOrbenVovMotherboard::PrepareCheck() { PreparePlan(false); }

bool TOrbenVovMotherboard::RestartMarokin(const QString& AProject, bool AUncalibrated, bool AVCXOMode)
{
    // Project and modes are all set before PrepareProject, and the application is started only
    // once the preparation succeeded. VCXO calibration mode and the hardware debug channels are
    // switched together by AVCXOMode.
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.CopyProject(AProject);
    marokin.SetCalibrationMode(true);
    marokin.SetUncalibratedMode(AUncalibrated);
    marokin.SetKVIAdapters(false);
    marokin.SetVCXOCalibrationMode(AVCXOMode);
    marokin.SetHWDebugChannels(AVCXOMode);
    if (!marokin.PrepareProject()) {
        MotherboardError(QStringLiteral("Failed to prepare project."));
        return false;
    }
    marokin.SetNotificationEnabled(false);
    if (!marokin.StartMarokin()) {
        MotherboardError(QStringLiteral("Marokin failed to start."));
        return false;
    }
    return true;
}

bool TOrbenVovMotherboard::PerformVCXOTest()
{
    // A current test of another kind is not an error: there is nothing to do, so the answer is
    // true.
    auto* test = dynamic_cast<procedure::TVCXOTest*>(CurrentTest());
    if (test == nullptr)
        return true;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    // Project and setup are noted before the first restart replaces them. The second restart and
    // the LoadMarokinSetup after it use them to bring back the earlier state.
    const QString lastProject = marokin.LastProject();
    const QString lastSetup = devices.LastMarokinSetup();
    marokin.ChSetupMode();
    board.EnablePPSInput(true);
    board.Apply();
    core::SleepMs(100);
    if (!RestartMarokin(test->ProjectFileName, false, true))
        return false;
    if (NeedsDuvEzi() && devices.NeedsDuvEzi())
        devices.ConnectDuvEzi();
    devices.LoadMarokinSetup(QStringLiteral("Testboard"));

    std::uint32_t value = NotFoundValue;
    double ppm = std::numeric_limits<double>::quiet_NaN();
    const bool found = test->Adjustment ? FindVCXO(value, ppm) : ReadVCXO(value, ppm);

    // Back to the operator's project with VCXO mode off. After an adjustment the application comes
    // up in uncalibrated mode, after a check in calibrated mode.
    if (!RestartMarokin(lastProject, test->Adjustment, false))
        return false;
    devices.LoadMarokinSetup(lastSetup);
    marokin.ChSetupMode();
    core::SleepMs(100);
    board.Reset();
    core::SleepMs(100);
    // The result is entered only after the earlier state is back. A value that was not found
    // leaves VCXOValue alone and still returns true, because the run itself was completed; the
    // failure shows in the deviation.
    if (found) {
        test->VCXOValue = value;
        test->FinishVCXOTest(ppm);
    } else {
        test->FinishVCXOTest(FailedPPM);
    }
    return true;
}

bool TOrbenVovMotherboard::SetVolatileVCXOAndWait(std::uint32_t AValue)
{
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    const bool result = tool != nullptr && tool->SetVolatileVCXOValue(AValue);
    // The wait follows a refused or impossible write as well, so the call takes at least five
    // seconds in every case.
    core::SleepMs(SettlingTimeMs);
    return result;
}

bool TOrbenVovMotherboard::FindVCXO(std::uint32_t& AValue, double& APPM)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    return marokin.RetryLoop(MotherboardLogData(QStringLiteral("FindVCXO")), [&]() -> bool {
        // RetryLoop may run this body several times, so both outputs are reset at the start of
        // each attempt and are filled only after a successful search.
        AValue = NotFoundValue;
        APPM = std::numeric_limits<double>::quiet_NaN();
        marokin.ChSetupMode();
        const IChannelPtr channel = LocateVCXOChannel(UUT(), DeviceIndex);
        // The lambda's AValue is the trial value and hides the output parameter of the same name.
        // Each trial sets it on the device, waits for the clock to settle and averages the
        // channel.
        const TVCXOSearch search = SearchVCXO([&](std::uint32_t AValue) {
            SetVolatileVCXOAndWait(AValue);
            return MeanOf(channel);
        });
        const bool success = search.Found;
        if (success) {
            AValue = search.Value;
            APPM = search.PPM;
        }
        marokin.ChSetupMode();
        return success;
    });
}

TOrbenVovMotherboard::TVCXOSearch TOrbenVovMotherboard::SearchVCXO(
    const std::function<double(std::uint32_t)>& ASetAndMeasure)
{
    // Two end points give a line f = k * value + b, which is solved for 150 MHz. With 149990000 Hz
    // at 1500000 and 150015000 Hz at 4000000, k is 0.01 Hz per step, b is 149975000 and the first
    // guess is 2500000. At most twelve trials are made, and Trials keeps them in order.
    TVCXOSearch result;
    const auto trial = [&](std::uint32_t AValue) {
        result.Trials.push_back(AValue);
        return ASetAndMeasure(AValue);
    };
    const double f1 = trial(LowestValue);
    const double f2 = trial(HighestValue);
    const double k = (f2 - f1) / (double(HighestValue) - double(LowestValue));
    const double b = f1 - k * LowestValue;
    // A clock that does not react to the value, or a mean that is NaN, would make the division by
    // k useless. The search then ends with Found false after the two end points.
    if (!std::isfinite(k) || std::fabs(k) <= 1e-12)
        return result;
    // A result below 0 or beyond 32 bits makes RoundToValue raise. One that fits 32 bits but lies
    // outside the two limits ends the search as not found further down.
    std::int64_t v = RoundToValue((TargetFrequency - b) / k);
    double f = f1;
    for (int round = 0; round < MaxRounds; ++round) {
        // Later rounds keep the slope and shift the value by the remaining error. If 2500000 gave
        // 150000003 Hz, the next value is 2500000 - 3 / 0.01 = 2499700. Round 0 tries the value
        // from the line unchanged.
        if (round > 0)
            v = RoundToValue(double(v) + (TargetFrequency - f) / k);
        if (v < LowestValue || v > HighestValue)
            return result;
        f = trial(static_cast<std::uint32_t>(v));
        if (std::fabs(TargetFrequency - f) <= Tolerance) {
            result.Found = true;
            result.Value = static_cast<std::uint32_t>(v);
            result.PPM = (f - TargetFrequency) / TargetFrequency * 1000000;
            return result;
        }
    }
    return result;
}

bool TOrbenVovMotherboard::ReadVCXO(std::uint32_t& AValue, double& APPM)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    return marokin.RetryLoop(MotherboardLogData(QStringLiteral("ReadVCXO")), [&]() -> bool {
        AValue = NotFoundValue;
        APPM = std::numeric_limits<double>::quiet_NaN();
        marokin.ChSetupMode();
        velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
        std::uint32_t stored = 0;
        // Without a tool or a readable stored value the attempt fails before the operator is asked
        // about a channel.
        if (tool == nullptr || !tool->GetVCXOValue(stored))
            return false;
        const IChannelPtr channel = LocateVCXOChannel(UUT(), DeviceIndex);
        // The stored value is also set as the volatile one, so the frequency measured belongs to
        // it and not to a trial value set earlier.
        SetVolatileVCXOAndWait(stored);
        const double f = MeanOf(channel);
        AValue = stored;
        // Reading and measuring count as success whatever the deviation is; judging it is left to
        // the test's limits. A clock at 150000015 Hz gives 0.1 ppm.
        APPM = (f - TargetFrequency) / TargetFrequency * 1000000;
        marokin.ChSetupMode();
        return true;
    });
}

void TOrbenVovMotherboard::AdjustModule()
{
    const procedure::TVCXOTest* found = nullptr;
    // Only finished adjustment tests of the motherboard group with a nonzero value count. If
    // several match, the last one wins.
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TVCXOTest*>(single.get());
        if (test != nullptr && test->TestStatus() == procedure::tsDone
            && test->TestGroupType() == procedure::tgMotherboard && test->Adjustment
            && test->VCXOValue != 0)
            found = test;
    }
    if (found == nullptr)
        return;
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    const auto value = static_cast<std::uint32_t>(found->VCXOValue);
    std::uint32_t readBack = 0;
    // The chain stops at the first failure, so the adjustment date is set only once the device has
    // returned the very value that was written.
    const bool ok = tool != nullptr && tool->SetVCXOValue(value) && tool->GetVCXOValue(readBack) && readBack == value
                    && tool->SetAdjustmentDate(core::Now());
    if (!ok)
        MotherboardError(QStringLiteral("Marokin failed to adjust device."));
}

void TOrbenVovMotherboard::FixCalibrationDate()
{
    // The inherited step runs first; the device's own date is written only if it did not raise.
    TRTLinuxTestModule::FixCalibrationDate();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr || !tool->SetCalibrationDate(core::Now()))
        throw ERTRecordError(QStringLiteral("the calibration date could not be stored on the device"));
}

void TOrbenVovMotherboard::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TRTLinuxTestModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TUnitUnderTest* unit = UUT();
    // A date of zero or below means none is known and is written as an empty string. A missing
    // unit likewise yields empty strings.
    const auto date = [](core::TDateTime AValue) { return AValue > 0 ? core::DateToStrDMY(AValue) : QString(); };
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), GetSystemSN(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), unit != nullptr ? unit->HWVersion() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), unit != nullptr ? unit->FWVersion() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastAdjustmentDate"), unit != nullptr ? date(unit->AdjustmentDate()) : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     unit != nullptr ? date(unit->CalibrationDate()) : QString(), QString());
}

} // namespace velmora::families::network
