// The rack-family device's CMR check handling around the first family's step hooks. Instrument
// and DAQ failures are not caught: they end the procedure.
#include "families/ethercat/PelmirTestDevice.h"

#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/CMRTestsUnit.h"

namespace velmora::families::ethercat {

namespace {

// Extends the per-step hooks of the test device so that a CMR check in the prepare group sets up
// its own instruments. Each hook runs the base hook first and returns early for other tests. The
// acquisition device and board mode are set before preparation, the voltage is applied after it,
// and the output returns to zero after the test. The instruments are shared, so what one hook sets
// lasts until a later one changes it.
constexpr std::int64_t CMRCheckSettlingMs = 1000;

// The CMR check of a prepare-group step, nullptr for every other test.
const procedure::TCMRCheckTest* CMRCheckOf(const procedure::TSingleTest& ATest)
{
    // A CMR check in another group also gives nullptr, which leaves it to the base hooks.
    if (ATest.TestGroupType() != procedure::tgPrepare)
        return nullptr;
    return dynamic_cast<const procedure::TCMRCheckTest*>(&ATest);
}

} // namespace

void TPelmirTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TTavrenTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    const procedure::TCMRCheckTest* test = CMRCheckOf(ATest);
    if (test == nullptr)
        return;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    marokin.ChSetupMode();
    marokin.SampleRate(test->SampleRate());
    devices.TestBoard()->SetMode(test->TestBoardMode());
}

void TPelmirTestDevice::AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TTavrenTestDevice::AfterPrepareCurrentTest(ATest, AStep);
    const procedure::TCMRCheckTest* test = CMRCheckOf(ATest);
    if (test == nullptr)
        return;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    devices.Marokin().MeasureMode();
    devices.TestBoard()->Apply();
    calibrator.SetACVoltage(test->InV, test->Frequency);
    if (calibrator.SupportsDCOffset())
        calibrator.SetDCOffset(test->DCOffset());
    // The wait comes last, so that the voltage and the offset have both been set before it starts.
    core::SleepMs(CMRCheckSettlingMs);
}

void TPelmirTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TTavrenTestDevice::AfterPerformCurrentTest(ATest, AStep);
    if (CMRCheckOf(ATest) == nullptr)
        return;
    instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();
    // Without this the common-mode voltage would still be on when the next step begins.
    calibrator.SetACVoltage(0, 0);
    if (calibrator.SupportsDCOffset())
        calibrator.SetDCOffset(0);
}

} // namespace velmora::families::ethercat
