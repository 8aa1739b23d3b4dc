// The current-clamp test device and the clamp test module with its model classes.
#include "families/adapters/CurrentClampTestDevice.h"

#include "families/adapters/CurrentClampHighCurrent.h"
#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/SerialNumberProviders.h"

#include "amplifiers/TedsHelper.h"
#include "core/options/CalOptionsUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "daq/MarokinUnit.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/settings/ExtDevice.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/HighCurrentTestUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmora::families::adapters {

namespace {

// The group of the trigger device's channels whose first is the trigger output.
constexpr std::int32_t ClampTriggerChannelGroup = 17;

void ClampDeviceLog(const QString& AMethod, const QString& AText)
{
    core::LogProcedureInfo(core::TExtendedLogData::Create(QStringLiteral("CurrentClampTestDevice"),
                                                          QStringLiteral("TCurrentClampTestDevice"), AMethod),
                           AText);
}

// Used for the mismatches found by CheckTedsPresence. It only informs, with a single OK button;
// the caller still has to return false.
void ClampTedsError(const QString& AMessage)
{
    core::ShowMessageDialog(AMessage, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
}

} // namespace

// ---- Device

bool TCurrentClampTestDevice::PrepareProcedure()
{
    // The base class prepares first, and when it fails no current source is touched.
    if (!TMarokinInterfaceSlaveTestDevice::PrepareProcedure())
        return false;
    // The modules the run takes (the engine's list: the procedure dialog drops the unticked ones).
    instruments::THighCurrentExternalDevices& sources = instruments::HighCurrentExternalDevices();
    // Need and presence are tested separately, because the set hands out a pointer that may be
    // null.
    if (NeedsChromaSigGen() && sources.ChromaSignalGenerator())
        sources.ChromaSignalGenerator()->Initialize();
    if (NeedsTDKSigGen() && sources.TDKLambdaMainSignalGenerator())
        sources.TDKLambdaMainSignalGenerator()->Initialize();
    return true;
}

// Mirrors PrepareProcedure in reverse: the sources are released first, the base class ends last.
// The conditions are the same as there, so the answers of NeedsChromaSigGen and NeedsTDKSigGen
// must not change during a run, or a source would stay initialized.
bool TCurrentClampTestDevice::EndProcedure()
{
    instruments::THighCurrentExternalDevices& sources = instruments::HighCurrentExternalDevices();
    if (NeedsChromaSigGen() && sources.ChromaSignalGenerator())
        sources.ChromaSignalGenerator()->Uninitialize();
    if (NeedsTDKSigGen() && sources.TDKLambdaMainSignalGenerator())
        sources.TDKLambdaMainSignalGenerator()->Uninitialize();
    return TMarokinInterfaceSlaveTestDevice::EndProcedure();
}

// Dates each enabled clamp on its own. One failed write is reported and the loop goes on, so the
// other clamps still get their date.
void TCurrentClampTestDevice::FixCalibrationDate()
{
    TMarokinInterfaceSlaveTestDevice::FixCalibrationDate();
    for (procedure::TDeviceModule* module : EnabledModules()) {
        auto* clamp = dynamic_cast<TCurrentClampTestModule*>(module);
        // A clamp whose procedure failed is left with its previous date. Modules of another type
        // drop out here too, since the cast gives null for them.
        if (!clamp || clamp->TestProcedureFailed())
            continue;
        if (clamp->FixCalibrationDate())
            continue;
        // The run passed, but the clamp does not carry the new date: say so rather than leave
        // the operator to find the old date on the next calibration.
        const QString line = QStringLiteral("Writing the calibration date into the TEDS of the clamp on input %1 failed.")
                                 .arg(clamp->ModuleIndex() + 1);
        // The line names the input counted from 1, so module index 0 appears as input 1. It goes
        // to the run's error list as well as to the log.
        ErrorList().append(line);
        ClampDeviceLog(QStringLiteral("FixCalibrationDate"), line);
    }
}

void TCurrentClampTestDevice::GetDeviceSerialNumber(QString& ASerialNumber)
{
    // With exactly one enabled module its serial number stands for the device. With none or
    // several no single number would fit, so the fixed text "CLAMP" is used.
    const std::vector<procedure::TDeviceModule*>& enabled = EnabledModules();
    ASerialNumber = enabled.size() == 1 ? enabled.front()->GetSerialNumber() : QStringLiteral("CLAMP");
}

QString TCurrentClampTestDevice::GetDefaultProject() const
{
    // Only the high-current calibration mode has its own project file; the other modes share the
    // calibrator's.
    return core::CalOptions().CalibrationMode() == core::cmHighCurrent ? QStringLiteral("CurrentClampCalibration.vzp")
                                                                       : QStringLiteral("CalibratorProject.vzp");
}

QString TCurrentClampTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard_CurrentClamp"); }

namespace {

// The clamp DC test of group tgHC that ATest is; nullptr for any other test.
procedure::TCurrentClampDCTest* ClampHighCurrentTest(procedure::TSingleTest& ATest)
{
    // Both conditions count: a test of this class in another group gets nullptr as well, and so do
    // other test classes within tgHC. The hooks below use this to leave such tests to the base
    // class.
    return ATest.TestGroupType() == procedure::tgHC ? dynamic_cast<procedure::TCurrentClampDCTest*>(&ATest) : nullptr;
}

} // namespace

// In this hook and the next two the base class acts first, then the high-current part is added for
// a clamp DC test of group tgHC. Source and bridge are handled in those added parts, which take
// the step index to do their one-time work at step 0.
void TCurrentClampTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    if (ClampHighCurrentTest(ATest))
        ClampHighCurrentBeforePrepare(AStep);
}

void TCurrentClampTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    if (const procedure::TCurrentClampDCTest* test = ClampHighCurrentTest(ATest))
        ClampHighCurrentAfterPrepare(*test, AStep);
}

void TCurrentClampTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPerformCurrentTest(ATest, AStep);
    // Gets the test as well as the step, because only the test tells whether this step was its
    // last point.
    if (const procedure::TCurrentClampDCTest* test = ClampHighCurrentTest(ATest))
        ClampHighCurrentAfterPerform(*test, AStep);
}

void TCurrentClampTestDevice::AfterFinishTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterFinishTestGroupModules(AGroup);
    // No test is at hand here, so the group type alone decides: the source goes to standby and the
    // bridge off after a tgHC group, whatever tests it held.
    if (AGroup == procedure::tgHC)
        ClampHighCurrentAfterGroup();
}

// Adds the high-current source and the H-bridge to the base class's safe state. A run that doesn't
// need the main DC source returns early and leaves the bridge alone.
void TCurrentClampTestDevice::EnterSafeState()
{
    TMarokinInterfaceSlaveTestDevice::EnterSafeState();
    if (!NeedsTDKSigGen())
        return;
    // Runs each action in its own try block, so that a source that doesn't answer can't keep the
    // bridge from being switched off. The failure is logged with the step's name and not passed
    // on.
    const auto attempt = [](const QString& AStep, const std::function<void()>& AAction) {
        try {
            AAction();
        } catch (const std::exception& AError) {
            ClampDeviceLog(QStringLiteral("EnterSafeState"), AStep + QStringLiteral(" failed: ") +
                                                                 QString::fromLocal8Bit(AError.what()));
        }
    };
    // The source goes first, so that the bridge relays are switched once the current has been told
    // to stop. Swapping the two would open them under load.
    attempt(QStringLiteral("Main DC source standby"), [] {
        if (instruments::TSignalGenerator* source = instruments::HighCurrentExternalDevices().TDKLambdaMainSignalGenerator())
            source->EnterStandbyMode();
    });
    attempt(QStringLiteral("H-bridge off"), [] { ClampSetHBridge(instruments::hbmOff); });
}

// ---- Module

TCurrentClampTestModule::TCurrentClampTestModule(devices::TUnitUnderTest* AUUT,
                                                 const TCurrentClampTestModuleClass& AClass)
    : TMarokinInterfaceSlaveTestModule(AUUT), FClass(&AClass), FCurrentClamp(AClass.CreateCurrentClamp())
{
}

TCurrentClampTestModule::~TCurrentClampTestModule() = default;

QString TCurrentClampTestModule::GetProductName() const { return FClass->GetProductName(); }

QString TCurrentClampTestModule::ClassName() const { return FClass->ClassName(); }

QString TCurrentClampTestModule::GetSerialNumber() const
{
    // Read from the clamp object, so after a successful CheckTedsPresence it reflects what was
    // read from the chip. Without a clamp object it is empty.
    return FCurrentClamp ? FCurrentClamp->SerialNumber() : QString();
}

// Adds the module's single analog input. ModuleIndex must be set before this call, because the
// test board channel is derived from it.
void TCurrentClampTestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
    channel->SetChannelIndex(0);
    channel->SetChannelOffset(ChannelOffsets().AICount());
    // Wraps around when there are more modules than board channels: on a board with 8 channels,
    // module index 9 would use channel 1.
    channel->SetTestBoardChIdx(ModuleIndex() % procedure::TModuleChannel::GetTestBoardChannelCount());
    AddChannel(std::move(channel));
}

void TCurrentClampTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TMarokinInterfaceSlaveTestModule::PrepareModule(ACalibrationStep);
    // Done at preparation, so that it uses the ranges the clamp object has by then, including
    // those read from a chip. The current tests rely on the resulting factor and offset.
    InitAIScaling();
}

// Picks the routine by the test's class. A null test fails each cast and so ends up in the base
// class, like any class not listed.
bool TCurrentClampTestModule::PerformCurrentTest()
{
    procedure::TSingleTest* test = CurrentTest();
    // The AC kind derives from the DC kind: it is asked first.
    if (auto* ac = dynamic_cast<procedure::TKVIACCurrentTest*>(test))
        return PerformACCurrentTest(*ac);
    if (auto* dc = dynamic_cast<procedure::TKVIDCCurrentTest*>(test))
        return PerformDCCurrentTest(*dc);
    // This kind is run one point per call, while the two above measure their points in a single
    // call.
    if (auto* high = dynamic_cast<procedure::TCurrentClampDCTest*>(test))
        return PerformHighCurrentDCTest(*high);
    return TMarokinInterfaceSlaveTestModule::PerformCurrentTest();
}

void TCurrentClampTestModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TMarokinInterfaceSlaveTestModule::WriteXMLModuleHeader(AXML, ANode);
    // Slots are counted from 1 in the XML, module indexes from 0.
    AXML.WriteInteger(ANode, QStringLiteral("Slot"), ModuleIndex() + 1, -1);
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), GetHWVersion(), QString());
    // Written only for a clamp behind an adapter, whose serial number is separate from the clamp's
    // own "SN".
    if (FCurrentClamp && FCurrentClamp->HasKVINOLVOSerialNumber())
        AXML.WriteString(ANode, QStringLiteral("KVI-NOLVO-SN"), FCurrentClamp->KVINOLVOSerialNumber(), QString());
    // A date of 0 stands for "none" and is passed on as an empty text instead of being formatted
    // as a day.
    const core::TDateTime date = FCurrentClamp ? FCurrentClamp->CalDate() : 0;
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"), date > 0 ? core::DateToStrDMY(date) : QString(),
                     QString());
}

// Looks up the clamp record by module index. Callers must expect nullptr, and the object stays
// with the dictionary.
const TCurrentClampData* TCurrentClampTestModule::ClampData() const
{
    const TClampDataDictionary& data = ClampDataByChannel();
    const auto entry = data.find(ModuleIndex());
    return entry != data.end() ? entry->second.get() : nullptr;
}

QString TCurrentClampTestModule::GetReportFolder() const
{
    // A standard station's single-clamp frame keeps no clamp records: the model names the folder
    // there (a failing look-up would end the report step with an item-not-found error).
    const TCurrentClampData* data = ClampData();
    // The record's name wins over the model's. Without a record, a KV-CLAMP-20DC with serial
    // number 123 gives "CLAMPS/KV-CLAMP-20DC/123".
    const QString name = data ? data->Name() : GetProductName();
    // One folder per level, with this system's separator.
    return QStringLiteral("CLAMPS/") + name + QLatin1Char('/') + GetSerialNumber();
}

QString TCurrentClampTestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    // Up to 15 significant digits without trailing zeros: 1000.0 becomes "1000A" and 0.5 becomes
    // "0.5A".
    return QString::number(GetRange(ARangeIndex), 'g', 15) + QLatin1Char('A');
}

bool TCurrentClampTestModule::InitiateModule(std::int32_t AChannel)
{
    // The index has to come first: InitModuleChannels derives the board channel from it and
    // CheckTedsPresence the TEDS input. The result is that of the TEDS check alone.
    SetModuleIndex(AChannel);
    InitModuleChannels();
    return CheckTedsPresence();
}

// Compares what the model promises with what the input shows. Model with TEDS and chip found: the
// content must fit. Only one of the two: an error dialog and false. Neither: true, as there is
// nothing to compare.
bool TCurrentClampTestModule::CheckTedsPresence()
{
    const bool modelHasTeds = FCurrentClamp && FCurrentClamp->HasTeds();
    // An input outside the helper's range, or no helper at all, counts as "no chip found" and
    // takes the same paths below.
    const std::int32_t input = ModuleIndex();
    teds::TTeds* found = FTedsHelper && input >= 0 && input < FTedsHelper->Count() && FTedsHelper->Found(input)
                             ? FTedsHelper->Teds(input)
                             : nullptr;
    if (modelHasTeds && found) {
        // Any clamp content reads into a clamp object, so a plain clamp's TEDS name is compared
        // too: a KV-CLAMP-20DC chip under the choice KV-CLAMP-30DC would otherwise be measured
        // and reported as the chosen model. (Behind an adapter the name is the adapter's type.)
        const QString modelName = FCurrentClamp->HasKVINOLVOSerialNumber() ? QString() : FCurrentClamp->Name();
        // Reading replaces the clamp's properties, its name included, which is why modelName was
        // copied beforehand. From here on Name() is the chip's name.
        if (!FCurrentClamp->ReadProps(*found)) {
            ClampTedsError(QStringLiteral(
                "Different type of adapter or current clamp is connected or TEDS is not initialized properly."));
            return false;
        }
        // Two separate checks: the model must match the module's selected name, and the chip's
        // name must match the model's. The second is skipped when modelName is empty, as it is
        // behind an adapter.
        if (GetProductName() != ModuleName() || (!modelName.isEmpty() && FCurrentClamp->Name() != modelName)) {
            ClampTedsError(QStringLiteral("Different type of adapter or current clamp is connected than selected."));
            return false;
        }
        return true;
    }
    if (modelHasTeds) {
        ClampTedsError(QStringLiteral("TEDS not detected, but the selected current clamp model supports TEDS."));
        return false;
    }
    if (found) {
        ClampTedsError(QStringLiteral("TEDS detected, but the selected current clamp model does not support TEDS."));
        return false;
    }
    return true;
}

// Derives the straight line that turns a meter reading into amperes: value * FAIFactor +
// FAIOffset.
void TCurrentClampTestModule::InitAIScaling()
{
    // Set to 1:1 first, so that each early return below leaves a usable scaling and not the
    // previous clamp's.
    FAIFactor = 1.0;
    FAIOffset = 0.0;
    if (!FCurrentClamp)
        return;
    const double pMin = FCurrentClamp->MinPhysicalValue();
    const double pMax = FCurrentClamp->MaxPhysicalValue();
    const double eMin = FCurrentClamp->MinElectricalValue();
    const double eMax = FCurrentClamp->MaxElectricalValue();
    // Slope from the two spans. KV-CLAMP-20DC has -40..40 over -4..4, so 80 / 8 = 10, and the
    // offset is 40 - 10 * 4 = 0; a reading of 1.5 then means 15 A. An empty electrical span
    // divides by zero, and the resulting infinity or NaN is caught by the isfinite test.
    const double factor = (pMax - pMin) / (eMax - eMin);
    const double offset = pMax - factor * eMax;
    // A zero physical span (a model without TEDS content) would read every value as 0 A.
    if (!std::isfinite(factor) || !std::isfinite(offset) || factor == 0.0)
        return;
    FAIFactor = factor;
    FAIOffset = offset;
}

QString TCurrentClampTestModule::GetHWVersion() const
{
    if (!FCurrentClamp)
        return QString();
    THWVersionData version;
    FCurrentClamp->GetHWVersion(version);
    return version.FormatToString();
}

// True means "done or nothing to do"; false means that the date should have reached the chip but
// did not. The device turns false into an entry of its error list.
bool TCurrentClampTestModule::FixCalibrationDate()
{
    if (!FCurrentClamp)
        return true;
    // The clamp object gets the new calibration data in any case, also for a model without TEDS.
    // Only the writing to the chip depends on the tests that follow.
    FCurrentClamp->InitCal(core::Now(), 730, core::AnsiString("KV"));
    if (!FCurrentClamp->HasTeds() || !FCurrentClamp->WritePropsAllowed())
        return true;
    const std::int32_t input = ModuleIndex();
    // The clamp is known to have writable TEDS at this point, so a missing helper or an input out
    // of range is a failure and not a reason to skip.
    if (!FTedsHelper || input < 0 || input >= FTedsHelper->Count() || !FTedsHelper->Teds(input))
        return false;
    // Two stages: the properties go into the helper's TEDS object for this input, then WriteTeds
    // transfers that object and reports the result.
    FCurrentClamp->WriteProps(*FTedsHelper->Teds(input));
    return FTedsHelper->WriteTeds(input);
}

// Low is -5 V, not 0 V, so the step to high is an edge of 10 V through zero. The multimeters wait
// for that edge, so low has to be set before they are armed.
void TCurrentClampTestModule::SetTriggerOutputLow() { SetTriggerOutput(-5.0f); }

void TCurrentClampTestModule::SetTriggerOutputHigh() { SetTriggerOutput(5.0f); }

// Sets the trigger output of the device whose serial number the high-current set names. The
// channel list is shared with other users of the DAQ application, so it is filled anew for each
// call.
void TCurrentClampTestModule::SetTriggerOutput(float AVolts)
{
    const QString serial = instruments::HighCurrentExternalDevices().ClampTriggerDeviceSerial();
    daq::TChannelListHelper& list = instruments::StandardExternalDevices().Marokin().Channels();
    // Outside the try block on purpose: if Acquire itself throws, there is nothing to release.
    list.Acquire();
    try {
        list.Fill(serial, ClampTriggerChannelGroup);
        list.ClearDOChannels();
        // An empty list: the application does not know the device (or it is unplugged), so no
        // multimeter would ever be triggered.
        const platform::daqapp::IChannelPtr output = list.Count() > 0 ? list.GetChannel(0) : nullptr;
        if (!output)
            throw core::Exception(QStringLiteral("The trigger device \"%1\" is not in the DAQ application's device list.")
                                      .arg(serial));
        // The channel is enabled before it gets its value.
        list.EnableAOChannel(output, true);
        list.SetChannelValue(output, AVolts);
    } catch (...) {
        // Released on the failing path too, then the error goes on to the caller. Without this the
        // list would stay acquired after an unknown trigger device.
        list.Release();
        throw;
    }
    list.Release();
}

bool TCurrentClampTestModule::PerformACCurrentTest(procedure::TKVIACCurrentTest& ATest)
{
    // The flag must agree with the test's class: PerformCurrentPoints relies on it for an
    // unchecked cast to the AC class.
    return PerformCurrentPoints(ATest, true);
}

bool TCurrentClampTestModule::PerformDCCurrentTest(procedure::TKVIDCCurrentTest& ATest)
{
    return PerformCurrentPoints(ATest, false);
}

// Measures the points of a calibrator test in one call: set the current, wait, read the clamp's
// output, scale it to amperes and finish the point with its combined uncertainty. The standard set
// must hold test board, calibrator and multimeter, as the pointers are used without a test.
bool TCurrentClampTestModule::PerformCurrentPoints(procedure::TKVIDCCurrentTest& ATest, bool AAC)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    instruments::TMultimeter& meter = *devices.Multimeter();
    // Falls back to board channel 0 when InitModuleChannels has not added a channel.
    const std::int32_t boardChannel = FirstCh() ? FirstCh()->TestBoardChIdx() : 0;
    board.SetMode(instruments::tbmExcVoltage);
    board.EnableChannel(boardChannel);
    board.Apply();
    auto* ac = AAC ? static_cast<procedure::TKVIACCurrentTest*>(&ATest) : nullptr;
    // At least 1, because the reference is divided by it. With 10 turns through the clamp, a
    // reference of 100 A needs only 10 A from the calibrator.
    const std::int32_t turns = ATest.NumberOfTurns >= 1 ? ATest.NumberOfTurns : 1;
    for (std::int32_t i = 0; i < ATest.MeasGroup().NumOfMeasurements(); ++i) {
        const double current = ATest.MeasGroup().SingleMeasurements.at(std::size_t(i)).Reference / turns;
        // Has to be read before the new current is set; comparing it with the answer afterwards
        // shows whether this point moves to the other output. The operator is asked to replug only
        // on such a change, not at each point.
        const bool neededHigh = calibrator.NeedsHighCurrentOutput();
        if (ac)
            calibrator.SetACCurrent(current, ac->Frequency, ac->LoadCompensation);
        else
            calibrator.SetCurrent(current);
        const bool needsHigh = calibrator.NeedsHighCurrentOutput();
        if (needsHigh != neededHigh)
            core::ShowMessageDialog(needsHigh ? QStringLiteral("Please make a connection to HIGH current output (20A).")
                                              : QStringLiteral("Please make a connection to LOW current output (AUX)."),
                                    core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
        calibrator.EnterOperateMode();
        // The warm-up applies to each point and comes on top of the fixed 100 ms. The cast to 64
        // bits comes before the multiplication, so a long time in seconds can't overflow.
        if (ATest.NeedsWarmup())
            core::SleepMs(std::int64_t(ATest.WarmupSeconds) * 1000);
        core::SleepMs(100);
        double value = 0;
        double sourceUncertainty = 0;
        if (ac) {
            // The meter takes a whole frequency, so it is rounded here, while the calibrator was
            // given the exact one.
            value = meter.GetACValue(int(std::nearbyint(ac->Frequency)));
            sourceUncertainty = calibrator.Uncertainties().GetACCurrentUncert(calibrator.Current(), calibrator.Frequency());
        } else {
            value = meter.GetDCValue();
            sourceUncertainty = calibrator.LastUncertainty();
        }
        // The meter's uncertainty is in the clamp's output unit and needs the factor to become
        // amperes; the offset shifts a value but not its spread. With a factor of 10, 0.001
        // becomes 0.01, and together with 0.02 from the source the root of 0.0004 + 0.0001 is
        // about 0.0224.
        const double meterUncertainty = FAIFactor * meter.LastUncertainty();
        ATest.FinishMeasurement(i, value * FAIFactor + FAIOffset,
                                std::sqrt(sourceUncertainty * sourceUncertainty + meterUncertainty * meterUncertainty));
    }
    // The test as a whole is judged by its worst point, so this has to wait until the loop has
    // finished them all.
    ATest.FinishTest(ATest.MeasGroup().MaxPercOfTolerance());
    // The source is put in standby before the board channel is disconnected.
    calibrator.EnterStandbyMode();
    board.DisableChannel(boardChannel);
    board.Apply();
    // Says that the test is complete, not that it passed; the verdict is kept in ATest.
    return true;
}

bool TCurrentClampTestModule::PerformHighCurrentDCTest(procedure::TCurrentClampDCTest& ATest)
{
    // One call measures one point, chosen by CurrentTestStep. It answers true only after the last
    // point, so the test is called again until then.
    return PerformClampHighCurrentStep(*this, ATest, CurrentTestStep());
}

// Creates the one-point DC check at a fraction of the clamp's first range. The module takes
// ownership of the test; the reference returned lets the caller add settings to it.
procedure::TCurrentClampDCTest& TCurrentClampTestModule::AddClampDCCheckTest(double AFraction)
{
    auto test = std::make_unique<procedure::TCurrentClampDCTest>();
    double relative = 0;
    double absolute = 0;
    GetAITolerance(0, 0, relative, absolute);
    // Capped at 1000 A: a range of 1000 with the fraction 0.98 gives 980 A, while a range of 2000
    // would give 1960 and is cut to 1000.
    const double reference = std::min(GetRange(0) * AFraction, 1000.0);
    test->InitHCTest(0, GetRangeName(0), relative, absolute, reference, QStringLiteral("A"));
    return AddTest(std::move(test));
}

// ---- The reference transducer

namespace {

const TCurrentClampTestModuleClass& ReferenceTransducerClass()
{
    // The look-up result is dereferenced without a test, so the model table must keep a row of
    // exactly this class name.
    return *CurrentClampModelClassByName(QStringLiteral("ZEDUDED1000A"));
}

} // namespace

ZEDUDED1000A::ZEDUDED1000A(devices::TUnitUnderTest* AUUT) : TCurrentClampTestModule(AUUT, ReferenceTransducerClass())
{
}

QString ZEDUDED1000A::ClassName() const { return QStringLiteral("ZEDUDED1000A"); }

void ZEDUDED1000A::GetUserWarnings(QStringList& ALines) const
{
    TCurrentClampTestModule::GetUserWarnings(ALines);
    if (!TSerialNumberProviders::CheckSerialNumberValid({snt10Digits}, GetSerialNumber()))
        ALines.append(QStringLiteral("Serial number is not valid."));
}

void ZEDUDED1000A::PrepareCheck()
{
    TCurrentClampTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    TCurrentClamp* clamp = CurrentClamp();
    amplifiers::TTedsHelper* helper = TedsHelper();
    const std::int32_t input = ModuleIndex();
    // Read before the test is set up, because the shunt resistance and conversion ratio used below
    // belong to the clamp object and should be the chip's.
    if (clamp && clamp->HasTeds() && helper && input >= 0 && input < helper->Count() && helper->Teds(input))
        clamp->ReadProps(*helper->Teds(input));
    // The transducer's output is read as the voltage across its adapter's shunt.
    procedure::TCurrentClampDCTest& test = AddClampDCCheckTest(0.98);
    test.SetHasNOLVO(true);
    // The model's row is of the kind ckNOLVO, so the cast succeeds for its clamp object. A null
    // clamp gives null here and the test keeps its own defaults.
    if (const auto* adapter = dynamic_cast<const TCurrentClampNOLVO*>(clamp)) {
        test.SetNOLVOShuntResistance(adapter->NOLVOShuntResistance());
        test.SetNOLVOTransducerConversionRatio(adapter->NOLVOTransducerConversionRatio());
    }
}

QString ZEDUDED1000A::GetSerialNumber() const
{
    // Taken from the clamp record of this input, not from the clamp object as in the base class.
    // Without a record it is empty.
    const TCurrentClampData* data = ClampData();
    return data ? data->SerialNumber() : QString();
}

void ZEDUDED1000A::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TCurrentClampTestModule::PrepareModule(ACalibrationStep);
    AddReferenceShuntDevice();
}

// Fixed, as the model's table row carries no range. Together with the fraction in PrepareCheck it
// sets the check point at 980 A.
double ZEDUDED1000A::GetRange(std::int32_t /*ARangeIndex*/) const { return 1000.0; }

void ZEDUDED1000A::GetAITolerance(std::int32_t /*ARangeIndex*/, std::int32_t /*ASampleRate*/, double& ARelative,
                                  double& AAbsolute) const
{
    // The same tolerance for each range and sample rate; AddClampDCCheckTest passes both parts on
    // to the test.
    ARelative = 0.01;
    AAbsolute = 0.1;
}

// Lists the adapter's shunt among the external devices used. Called from PrepareModule after the
// base class, so the entry follows whatever was added there.
void ZEDUDED1000A::AddReferenceShuntDevice()
{
    const TCurrentClamp* clamp = CurrentClamp();
    if (!clamp)
        return;
    instruments::TExtDevice shunt;
    shunt.SetCompany(QStringLiteral("Marokin"));
    shunt.SetName(clamp->Name());
    shunt.SetDescription(QStringLiteral("Reference Shunt"));
    // Serial number and due date are the adapter's, not those of the transducer, whose own number
    // GetSerialNumber answers.
    shunt.SetSerial(clamp->KVINOLVOSerialNumber());
    shunt.SetCertificateNo(QStringLiteral("/"));
    shunt.SetCalExpDate(clamp->KVINOLVODueDate());
    shunt.SetHWVer(GetHWVersion());
    AddExternalDevice(shunt);
}

std::unique_ptr<TCurrentClampTestModule> CreateCurrentClampTestModule(devices::TUnitUnderTest* AUUT,
                                                                      const TCurrentClampTestModuleClass& AClass)
{
    // Compared by address, which works because each model has just one class item in the static
    // list. A copied class item would not match and would yield a plain module. ZEDUDED1000A needs
    // no AClass, as it looks up its own.
    if (&AClass == &ReferenceTransducerClass())
        return std::make_unique<ZEDUDED1000A>(AUUT);
    return std::make_unique<TCurrentClampTestModule>(AUUT, AClass);
}

} // namespace velmora::families::adapters
