// The special units' test device and module, and the laboratory multimeter's plan.
#include "families/adapters/SpecialTestDeviceUnit.h"

#include "families/adapters/DMMUnitUnderTestUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include <memory>

namespace velmora::families::adapters {

namespace {

// The multimeter's checked ranges in volts, in plan order.
constexpr double DMMLowVoltageRanges[] = {0.0005, 0.0025, 0.005, 0.01, 0.02, 0.04, 0.05, 0.1, 0.2,
                                          0.5,    1,      2,     5,    10,   20,   50,   100,  200};
constexpr double DMMHighVoltageRanges[] = {400, 800, 1000};
// Each reference is the range times this fraction, so it stays just below full scale: the 200 V
// range is checked at 196 V, the 1000 V range at 980 V.
constexpr double DMMRangeFraction = 0.98;

// Both multimeter test kinds and only those (a TDMMAIHVTest is a TDMMAITest).
procedure::TDMMAITest* AsDMMTest(procedure::TSingleTest* ATest)
{
    // Null is accepted, so callers can pass CurrentTest() straight in. The group is compared as
    // well as the class, and a null result means that the caller takes its inherited path.
    if (ATest == nullptr
        || (ATest->TestGroupType() != procedure::tgAI && ATest->TestGroupType() != procedure::tgAIHV))
        return nullptr;
    return dynamic_cast<procedure::TDMMAITest*>(ATest);
}

bool IsDMMGroup(procedure::TTestGroupType AGroup) { return AGroup == procedure::tgAI || AGroup == procedure::tgAIHV; }

instruments::TMultimeter* DMMOf(devices::TUnitUnderTest* AUUT)
{
    // The unit's own meter comes first. A multimeter unit without a meter falls through to the
    // standard set just like any other unit, and that result may be null too.
    if (auto* dmm = dynamic_cast<TDMMUnitUnderTest*>(AUUT); dmm != nullptr && dmm->Multimeter() != nullptr)
        return dmm->Multimeter();
    return instruments::StandardExternalDevices().Multimeter();
}

// Turns a missing meter into an exception, so the hooks can use the reference without a check of
// their own. RequireBoard and RequireCalibrator follow the same pattern.
instruments::TMultimeter& RequireDMM(devices::TUnitUnderTest* AUUT)
{
    instruments::TMultimeter* meter = DMMOf(AUUT);
    if (meter == nullptr)
        throw core::Exception(QStringLiteral("Multimeter is not assigned."));
    return *meter;
}

instruments::TDuvEziTestBoard& RequireBoard()
{
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    if (board == nullptr)
        throw core::Exception(QStringLiteral("Test board not recognized"));
    return *board;
}

instruments::TSignalGenerator& RequireCalibrator()
{
    instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen();
    if (calibrator == nullptr)
        throw core::Exception(QStringLiteral("Signal generator is not assigned."));
    return *calibrator;
}

void DMMPrompt(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
}

} // namespace

// ---- device

TSpecialTestDevice::TSpecialTestDevice(devices::TUnitUnderTest* AUUT) : TMarokinTestDevice(AUUT)
{
    // The calibrator, the board and the multimeter are all this device measures with.
    procedure::SetMarokinInUse(false);
}

TSpecialTestDevice::~TSpecialTestDevice() = default;

instruments::TMultimeter* TSpecialTestDevice::Multimeter() const { return DMMOf(UUT()); }

bool TSpecialTestDevice::LVChannelTested(std::int32_t AIndex) const
{
    // The range check has to stand before the array access; an index outside 0..7 reads as not
    // asked.
    return AIndex >= 0 && AIndex < 8 && FDMMLVAITestChTested[static_cast<std::size_t>(AIndex)];
}

bool TSpecialTestDevice::HVChannelTested(std::int32_t AIndex) const
{
    return AIndex >= 0 && AIndex < 8 && FDMMHVAITestChTested[static_cast<std::size_t>(AIndex)];
}

void TSpecialTestDevice::BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinTestDevice::BeforePrepareTestGroupModules(AGroup);
    if (!IsDMMGroup(AGroup))
        return;
    instruments::TMultimeter& meter = RequireDMM(UUT());
    // The fixed interval replaces NPLC integration for the whole group;
    // AfterFinishTestGroupModules sets NPLC again.
    meter.SetUseNPLC(false);
    meter.SetTimeInterval(1.0);
    // The prompt comes before the auto-calibration because the short must be in place when that
    // starts.
    DMMPrompt(QStringLiteral("Short multimeter."), core::mtInformation);
    meter.PerformAutoCalibration();
    core::SleepMs(25000);
    // The first reading after the auto-calibration is not used.
    meter.GetDCValue();
}

void TSpecialTestDevice::AfterFinishTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinTestDevice::AfterFinishTestGroupModules(AGroup);
    if (IsDMMGroup(AGroup))
        RequireDMM(UUT()).SetNPLC(10.0);
}

void TSpecialTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    procedure::TDMMAITest* test = AsDMMTest(&ATest);
    // The connection and the board mode hold for the whole test, so later steps have nothing to do
    // here.
    if (test == nullptr || AStep != 0)
        return;
    const std::int32_t channel = test->ModuleChIndex();
    const bool hv = test->TestGroupType() == procedure::tgAIHV;
    // A reference, not a copy: the mark set below must land in the member. Low and high voltage
    // are tracked apart, so one channel can be prompted twice, once for each path. Module channel
    // 2 of a tgAI test asks for "LV channel 3".
    std::array<bool, 8>& asked = hv ? FDMMHVAITestChTested : FDMMLVAITestChTested;
    if (channel >= 0 && channel < 8 && !asked[static_cast<std::size_t>(channel)]) {
        DMMPrompt(QStringLiteral("Connect %1 channel %2 directly to multimeter.")
                      .arg(hv ? QStringLiteral("HV") : QStringLiteral("LV"))
                      .arg(channel + 1),
                  core::mtConfirmation);
        // Marked only after the prompt returns. Further tests on the same channel and path then
        // run without stopping for the operator.
        asked[static_cast<std::size_t>(channel)] = true;
    }
    // This only selects the mode; the Apply in AfterPrepareCurrentTest follows at step 0, once the
    // module has chosen its channel.
    RequireBoard().SetMode(test->TestBoardMode());
}

void TSpecialTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    procedure::TDMMAITest* test = AsDMMTest(&ATest);
    if (test == nullptr)
        return;
    instruments::TDuvEziTestBoard& board = RequireBoard();
    instruments::TSignalGenerator& calibrator = RequireCalibrator();
    // Steps 0 to points - 1 are measuring points and step number points is the offset step. With
    // one point, step 0 sets the reference voltage and step 1 shorts the inputs.
    // PerformCurrentTest in the module splits the steps in the same way, so the two must change
    // together.
    const std::int32_t points = test->MeasGroup().NumOfMeasurements();
    if (AStep == 0)
        board.Apply();
    if (AStep < points) {
        calibrator.SetVoltage(test->MeasGroup().SingleMeasurements.at(static_cast<std::size_t>(AStep)).Reference);
        // Gives the new voltage half a second before the module takes its reading.
        core::SleepMs(500);
    } else if (AStep == points) {
        // The source goes to 0 V before the channels are shorted, so the short is not switched
        // onto a live reference.
        if (calibrator.Voltage() != 0)
            calibrator.SetVoltage(0);
        if (test->TestGroupType() == procedure::tgAIHV)
            board.ShortHVChannels();
        else
            board.ShortAllChannels(test->ShortType());
        // A second Apply is needed because the shorts were selected after the one made at step 0.
        board.Apply();
    }
}

QString TSpecialTestDevice::GetDefaultProject() const { return QStringLiteral("CalibratorProject.vzp"); }

QString TSpecialTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

void TDMMTestDevice::GetDeviceSerialNumber(QString& ASerialNumber) { ASerialNumber.clear(); }

// ---- module

instruments::TMultimeter* TSpecialTestDeviceModule::Multimeter() const { return DMMOf(UUT()); }

void TSpecialTestDeviceModule::PrepareCurrentTest()
{
    procedure::TDMMAITest* test = AsDMMTest(CurrentTest());
    if (test == nullptr) {
        // Tests that are not multimeter tests get the full Marokin preparation.
        TMarokinTestModule::PrepareCurrentTest();
        return;
    }
    // Calls the base above TMarokinTestModule on purpose: a multimeter test skips the Marokin
    // level, as the readings come from the meter.
    TDeviceModule::PrepareCurrentTest();
    if (CurrentTestStep() != 0)
        return;
    instruments::TDuvEziTestBoard& board = RequireBoard();
    const std::int32_t channel = test->ModuleChIndex();
    const auto& channels = ModuleChannels();
    // The test's channel is matched by position in the module's list, while the board is addressed
    // by that channel's own board index. Disabling the others leaves at most one channel of this
    // module enabled; an index matching no position disables them all.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (static_cast<std::int32_t>(i) == channel)
            board.EnableChannel(channels[i]->TestBoardChIdx());
        else
            board.DisableChannel(channels[i]->TestBoardChIdx());
    }
}

bool TSpecialTestDeviceModule::PerformCurrentTest()
{
    procedure::TDMMAITest* test = AsDMMTest(CurrentTest());
    if (test == nullptr) {
        // An analog-input test of another class is still measured the Marokin way; other groups,
        // and a missing test, go to the plain device module.
        if (CurrentTest() != nullptr && IsDMMGroup(CurrentTest()->TestGroupType()))
            return TMarokinTestModule::PerformCurrentTest();
        return TDeviceModule::PerformCurrentTest();
    }
    // The inherited result is dropped, because the step count below decides whether the test is
    // finished.
    TDeviceModule::PerformCurrentTest();
    instruments::TMultimeter& meter = RequireDMM(UUT());
    const std::int32_t step = CurrentTestStep();
    if (step < test->MeasGroup().NumOfMeasurements()) {
        // Read in a statement of its own, since LastUncertainty belongs to the latest reading and
        // C++ does not fix the order in which call arguments are evaluated.
        const double value = meter.GetDCValue();
        test->FinishMeasurement(step, value, meter.LastUncertainty());
        // False asks for another step. Even the last point returns it, because the offset step
        // still follows.
        return false;
    }
    // Runs at the step after the last point, with the inputs shorted. The reading has to be taken
    // before the board reset removes the short.
    test->CompensateOffset(meter.GetDCValue());
    RequireBoard().Reset();
    return true;
}

QString TSpecialTestDeviceModule::ClassName() const { return QStringLiteral("TSpecialTestDeviceModule"); }

void TSpecialTestDeviceModule::GetDMMAITolerance(double& ARelative, double& AAbsolute)
{
    ARelative = 0.1;
    AAbsolute = 0.001;
}

procedure::TDMMAITest& TSpecialTestDeviceModule::AddDMMAITest(std::int32_t AChIndex, double ARange, double AFraction)
{
    double relative = 0;
    double absolute = 0;
    GetDMMAITolerance(relative, absolute);
    auto test = std::make_unique<procedure::TDMMAITest>();
    test->SetModuleChIndex(AChIndex);
    // The reference is the product of range and fraction: 10 V at 0.98 gives 9.8 V.
    test->InitAITest(relative, absolute, ARange * AFraction, QStringLiteral("V"));
    // The module takes ownership of the test; the returned reference is for further setup by the
    // caller and must not outlive the module's test.
    return AddTest(std::move(test));
}

procedure::TDMMAIHVTest& TSpecialTestDeviceModule::AddDMMAIHVTest(std::int32_t AChIndex, double ARange,
                                                                  double AFraction)
{
    double relative = 0;
    double absolute = 0;
    // Both kinds of test take their tolerances from the same method, so a change there moves the
    // low-voltage and high-voltage checks together.
    GetDMMAITolerance(relative, absolute);
    auto test = std::make_unique<procedure::TDMMAIHVTest>();
    test->SetModuleChIndex(AChIndex);
    test->InitAITest(relative, absolute, ARange * AFraction, QStringLiteral("V"));
    return AddTest(std::move(test));
}

void TDMMTestDeviceModule::InitModuleChannels()
{
    TSpecialTestDeviceModule::InitModuleChannels();
    // PrepareCheck loops over this count, so the channels must be initialised first; while it is
    // still 0 the plan stays empty.
    FNumOfChannels = procedure::TModuleChannel::GetTestBoardChannelCount();
    for (std::int32_t i = 0; i < FNumOfChannels; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().AICount());
        // The remainder equals i here, as the loop ends at the same count: channel 7 of 8 maps to
        // board channel 7.
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AddChannel(std::move(channel));
    }
}

void TDMMTestDeviceModule::PrepareCheck()
{
    TSpecialTestDeviceModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    // Adds the 18 low-voltage tests of a channel and then its 3 high-voltage ones, 21 per channel,
    // which makes 168 for eight channels.
    for (std::int32_t channel = 0; channel < FNumOfChannels; ++channel) {
        for (const double range : DMMLowVoltageRanges)
            AddDMMAITest(channel, range, DMMRangeFraction);
        for (const double range : DMMHighVoltageRanges)
            AddDMMAIHVTest(channel, range, DMMRangeFraction);
    }
}

// Without a unit the serial number is an empty string, and the module header then gets that empty
// value.
QString TDMMTestDeviceModule::GetSerialNumber() const { return UUT() != nullptr ? UUT()->SerialNumber() : QString(); }

void TDMMTestDeviceModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSpecialTestDeviceModule::WriteXMLModuleHeader(AXML, ANode);
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
}

QString TDMMTestDeviceModule::ClassName() const { return QStringLiteral("TDMMTestDeviceModule"); }

} // namespace velmora::families::adapters
