#include "families/adapters/CurrentClampHighCurrent.h"

#include "families/adapters/CurrentClampTestDevice.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/HighCurrentTestUnit.h"

#include <cmath>

namespace velmora::families::adapters {

namespace {

instruments::TSignalGenerator& ClampSource()
{
    instruments::TSignalGenerator* source = instruments::HighCurrentExternalDevices().TDKLambdaMainSignalGenerator();
    if (!source)
        throw core::Exception(QStringLiteral("The main DC current source is not connected."));
    return *source;
}

instruments::TMultimeter& ClampMeter(instruments::TMultimeter* AMeter, const char* AWhich)
{
    if (!AMeter)
        throw core::Exception(QStringLiteral("The %1 multimeter is not connected.").arg(QLatin1String(AWhich)));
    return *AMeter;
}

// The relays' values through the procedure's application: a relay the application does not list
// or does not use is left alone.
void ClampWriteRelays(const QList<int>& AValues)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    platform::daqapp::IApp& app = marokin.App();
    for (qsizetype i = 0; i < AValues.size(); ++i) {
        const platform::daqapp::IChannelPtr channel =
            app.DataObject()->ChannelByName(QStringLiteral("1-DO") + QString::number(i + 1));
        if (channel && channel->Used())
            marokin.Channels().SetChannelValue(channel, static_cast<float>(AValues.at(i)));
    }
}

// The points of the test's group.
std::int32_t ClampPointCount(const procedure::TCurrentClampDCTest& ATest)
{
    return ATest.MeasurementGroup().NumOfMeasurements();
}
const procedure::THighCurrentMeasurement& ClampPoint(const procedure::TCurrentClampDCTest& ATest, std::int32_t AIndex)
{
    return ATest.MeasurementGroup().SingleMeasurements().at(std::size_t(AIndex));
}

} // namespace

void ClampResetHBridge()
{
    ClampWriteRelays(instruments::HighCurrentExternalDevices().HBridgeSettingsList().HBridgeOff());
}

void ClampSetHBridge(std::uint8_t AMode)
{
    const instruments::THBridgeSettingsList& patterns = instruments::HighCurrentExternalDevices().HBridgeSettingsList();
    ClampResetHBridge();
    if (AMode == instruments::hbmHigh)
        ClampWriteRelays(patterns.HBridgePositivePolarity());
    else if (AMode == instruments::hbmLow)
        ClampWriteRelays(patterns.HBridgeNegativePolarity());
}

bool PerformClampHighCurrentStep(TCurrentClampTestModule& AModule, procedure::TCurrentClampDCTest& ATest,
                                 std::int32_t AStep)
{
    const std::int32_t points = ClampPointCount(ATest);
    if (AStep < 0 || AStep >= points)
        return true;
    instruments::THighCurrentExternalDevices& set = instruments::HighCurrentExternalDevices();
    instruments::TSignalGenerator& source = ClampSource();
    instruments::TMultimeter& reference = ClampMeter(set.ReferenceMultimeter(), "reference");
    instruments::TMultimeter& uut = ClampMeter(set.UUTMultimeter(), "unit-under-test");
    const procedure::THighCurrentMeasurement point = ClampPoint(ATest, AStep);

    AModule.SetTriggerOutputLow();
    const QString range = point.IsZeroMeasurement ? QStringLiteral("0.001") : QStringLiteral("1");
    reference.ConfigureExtTriggerDCValue(range);
    uut.ConfigureExtTriggerDCValue(range);
    // The relays switch only here, with the source in standby (a relay opened under 1000 A burns).
    if (AStep == 0 || ClampPoint(ATest, AStep - 1).Polarity != point.Polarity)
        ClampSetHBridge(point.Polarity == procedure::epNegative ? instruments::hbmLow : instruments::hbmHigh);
    core::SleepMs(10);
    source.EnterOperateMode();
    core::SleepMs(10);
    if (point.IsZeroMeasurement)
        source.EnterStandbyMode();
    core::SleepMs(500);
    AModule.SetTriggerOutputHigh();
    double r = reference.GetExtTriggeredDCValue();
    const double c = uut.GetExtTriggeredDCValue();
    if (point.Polarity == procedure::epPositive && r < 0)
        r = std::fabs(r);
    else if (point.Polarity == procedure::epNegative && r > 0)
        r = -r;
    const double u = instruments::TUncertaintyHelper::CalcCurrentClampDCUncertainty();
    if (ATest.HasNOLVO())
        ATest.FinishMeasurement(AStep, c, r, 0, ATest.NOLVOShuntResistance(), ATest.NOLVOTransducerConversionRatio(), u);
    else
        ATest.FinishMeasurement(AStep, c, r, u);
    source.EnterStandbyMode();
    if (AStep + 1 < points)
        return false;
    ATest.FinishTest(ATest.MeasurementGroup().MaxPercOfTolerance());
    return true;
}

void ClampHighCurrentBeforePrepare(std::int32_t AStep)
{
    if (AStep == 0)
        instruments::StandardExternalDevices().Marokin().ChSetupMode();
}

void ClampHighCurrentAfterPrepare(const procedure::TCurrentClampDCTest& ATest, std::int32_t AStep)
{
    instruments::TSignalGenerator& source = ClampSource();
    if (AStep == 0) {
        instruments::StandardExternalDevices().Marokin().MeasureMode();
        source.SetVoltage(2);
        ClampSetHBridge(instruments::hbmHigh);
        source.EnterOperateMode();
        // The pre-ramp: the bus and the transducers come up in 100 A steps below the first point.
        const double first = ClampPointCount(ATest) > 0 ? ClampPoint(ATest, 0).SetCurrentReference : 0;
        for (int x = 0; x < first; x += 100) {
            source.SetCurrent(x);
            core::SleepMs(10);
        }
        source.EnterStandbyMode();
        ClampSetHBridge(instruments::hbmOff);
    }
    if (AStep < ClampPointCount(ATest))
        source.SetCurrent(ClampPoint(ATest, AStep).SetCurrentReference);
}

void ClampHighCurrentAfterPerform(const procedure::TCurrentClampDCTest& ATest, std::int32_t AStep)
{
    ClampSource().SetCurrent(0);
    if (AStep + 1 == ClampPointCount(ATest))
        ClampResetHBridge();
}

void ClampHighCurrentAfterGroup()
{
    ClampSource().EnterStandbyMode();
    ClampSetHBridge(instruments::hbmOff);
}

} // namespace velmora::families::adapters
