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

bool PerformClampHighCurrentStep(TCurrentClampTestModule& AModule, TClampHighCurrentTest& ATest, std::int32_t AStep)
{
    if (AStep < 0 || AStep >= ATest.PointCount())
        return true;
    instruments::THighCurrentExternalDevices& set = instruments::HighCurrentExternalDevices();
    instruments::TSignalGenerator& source = ClampSource();
    instruments::TMultimeter& reference = ClampMeter(set.ReferenceMultimeter(), "reference");
    instruments::TMultimeter& uut = ClampMeter(set.UUTMultimeter(), "unit-under-test");
    const TClampHighCurrentPoint point = ATest.Point(AStep);

    AModule.SetTriggerOutputLow();
    const QString range = point.IsZeroMeasurement ? QStringLiteral("0.001") : QStringLiteral("1");
    reference.ConfigureExtTriggerDCValue(range);
    uut.ConfigureExtTriggerDCValue(range);
    // The relays switch only here, with the source in standby (a relay opened under 1000 A burns).
    if (AStep == 0 || ATest.Point(AStep - 1).Polarity != point.Polarity)
        ClampSetHBridge(point.Polarity == 1 ? instruments::hbmLow : instruments::hbmHigh);
    core::SleepMs(10);
    source.EnterOperateMode();
    core::SleepMs(10);
    if (point.IsZeroMeasurement)
        source.EnterStandbyMode();
    core::SleepMs(500);
    AModule.SetTriggerOutputHigh();
    double r = reference.GetExtTriggeredDCValue();
    const double c = uut.GetExtTriggeredDCValue();
    if (point.Polarity == 0 && r < 0)
        r = std::fabs(r);
    else if (point.Polarity == 1 && r > 0)
        r = -r;
    const double u = instruments::TUncertaintyHelper::CalcCurrentClampDCUncertainty();
    if (ATest.HasNOLVO())
        ATest.FinishNOLVOPoint(AStep, c, r, 0, ATest.NOLVOShuntResistance(), ATest.NOLVOTransducerConversionRatio(), u);
    else
        ATest.FinishPoint(AStep, c, r, u);
    source.EnterStandbyMode();
    if (AStep + 1 < ATest.PointCount())
        return false;
    ATest.FinishTest();
    return true;
}

void ClampHighCurrentBeforePrepare(std::int32_t AStep)
{
    if (AStep == 0)
        instruments::StandardExternalDevices().Marokin().ChSetupMode();
}

void ClampHighCurrentAfterPrepare(const TClampHighCurrentTest& ATest, std::int32_t AStep)
{
    instruments::TSignalGenerator& source = ClampSource();
    if (AStep == 0) {
        instruments::StandardExternalDevices().Marokin().MeasureMode();
        source.SetVoltage(2);
        ClampSetHBridge(instruments::hbmHigh);
        source.EnterOperateMode();
        // The pre-ramp: the bus and the transducers come up in 100 A steps below the first point.
        const double first = ATest.PointCount() > 0 ? ATest.Point(0).SetCurrentReference : 0;
        for (int x = 0; x < first; x += 100) {
            source.SetCurrent(x);
            core::SleepMs(10);
        }
        source.EnterStandbyMode();
        ClampSetHBridge(instruments::hbmOff);
    }
    if (AStep < ATest.PointCount())
        source.SetCurrent(ATest.Point(AStep).SetCurrentReference);
}

void ClampHighCurrentAfterPerform(const TClampHighCurrentTest& ATest, std::int32_t AStep)
{
    ClampSource().SetCurrent(0);
    if (AStep + 1 == ATest.PointCount())
        ClampResetHBridge();
}

void ClampHighCurrentAfterGroup()
{
    ClampSource().EnterStandbyMode();
    ClampSetHBridge(instruments::hbmOff);
}

} // namespace velmora::families::adapters
