// The procedures of the adapters that are configured through their own commands (the universal
// temperature adapter, the DC-coupled charge adapter) and the thermocouple reading. A command the
// adapter does not confirm finishes its test failed: a value measured on an unknown configuration
// is no result.
#include "families/adapters/KVIChargeModules.h"
#include "families/adapters/KVITemperatureModules.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"

#include <cmath>

namespace velmora::families::adapters {

namespace {

instruments::TStandardExternalDevices& KVIConfigDevices() { return instruments::StandardExternalDevices(); }

// Ends the test failed after an unconfirmed adapter command; answers true (no further step).
bool KVIConfigUnconfirmed(procedure::TSingleTest& ATest, const QString& AModule, const QString& ACommand)
{
    core::LogProcedureInfo(core::TExtendedLogData::Create(QStringLiteral("KVIAdapterConfigProcedures"), AModule,
                                                          ACommand),
                           QStringLiteral("The adapter did not confirm ") + ACommand + QStringLiteral("."));
    ATest.FinishTest(false);
    return true;
}

void KVIConfigPrompt(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlert);
}

} // namespace

// ---- Thermocouple adapters ---------------------------------------------------------------------

bool TKVI_THModule::PerformCurrentTest()
{
    if (auto* test = dynamic_cast<procedure::TTemperatureTest*>(CurrentTest()); test && FirstCh())
        return PerformTemperatureTest(*test);
    return TKVIModule::PerformCurrentTest();
}

bool TKVI_THModule::PerformTemperatureTest(procedure::TTemperatureTest& ATest)
{
    instruments::TStandardExternalDevices& devices = KVIConfigDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const std::int32_t step = CurrentTestStep();
    const std::int32_t channel = FirstCh()->TestBoardChIdx();
    board.EnableChannel(channel);
    board.Apply();
    core::SleepMs(500);
    procedure::TTempSinglePoint& point = ATest.MeasPoint(step);
    const double raw = devices.Multimeter()->GetDCValue();
    point.RawValue = raw;
    const double temperature = FSensorScaling->GetScaledValue((raw + FAIOffset) * 1000);
    try {
        point.SetMeasuredValue(temperature);
        instruments::TSignalGenerator& calibrator = *devices.SigGen();
        const double source = calibrator.LastUncertainty();
        const double cable = calibrator.Uncertainties().GetThermocoupleCableUncertainty();
        point.ExternalDevicesUncertainty = std::sqrt(source * source + cable * cable);
    } catch (const std::exception&) {
        point.ExternalDevicesUncertainty = 0;
    }
    board.DisableChannel(channel);
    board.Apply();
    if (step + 1 >= ATest.MeasPointCount()) {
        ATest.FinishTemperatureTest();
        return true;
    }
    return false;
}

// ---- Universal temperature adapter ---------------------------------------------------------------

void TKVI_THUModule::PrepareCurrentTest()
{
    auto* test = dynamic_cast<procedure::TTemperatureTest*>(CurrentTest());
    if (!test || dynamic_cast<procedure::TTemperatureAdjustTest*>(test) || CurrentTestStep() != 0 ||
        CalibrationStep() != procedure::csCheck || !FirstCh()) {
        TKVI_THModule::PrepareCurrentTest();
        return;
    }
    daq::TMarokin& marokin = KVIConfigDevices().Marokin();
    const std::int32_t channel = FirstCh()->MarokinChIdx();
    marokin.ChSetupMode();
    marokin.SetRange(channel, TKVIStatusTHUHelper::RangeIndexToAmplifierRangeIndex(0, marokin.GetAmplifier(channel)),
                     false);
    marokin.UpdateAmplifier(channel);
    FRangeConfirmed = FStatus->SetRangeIndex(
        marokin.GetAmplifier(channel), TKVIStatusTHUHelper::ScalingTypeToAdapterRangeIndex(test->ScalingType));
}

bool TKVI_THUModule::PerformCurrentTest()
{
    auto* test = dynamic_cast<procedure::TTemperatureTest*>(CurrentTest());
    if (test && FirstCh() && CalibrationStep() == procedure::csAdjustment)
        if (auto* adjust = dynamic_cast<procedure::TTemperatureAdjustTest*>(test))
            return PerformTemperatureAdjustTest(*adjust);
    if (test && FirstCh() && CalibrationStep() == procedure::csCheck && CurrentTestStep() == 0 && !FRangeConfirmed)
        return KVIConfigUnconfirmed(*test, ClassName(), QStringLiteral("SetRangeIndex"));
    return TKVI_THModule::PerformCurrentTest();
}

bool TKVI_THUModule::PerformTemperatureAdjustTest(procedure::TTemperatureAdjustTest& ATest)
{
    instruments::TStandardExternalDevices& devices = KVIConfigDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& meter = *devices.Multimeter();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t boardChannel = FirstCh()->TestBoardChIdx();
    board.EnableChannel(boardChannel);
    board.Apply();
    const std::int32_t channel = ModuleChannels().at(std::size_t(ATest.ModuleChIndex()))->MarokinChIdx();
    platform::daqapp::IAmplifierPtr amplifier = marokin.GetAmplifier(channel);
    FStatus->ResetCalibrationValues(amplifier);
    marokin.ChSetupMode();
    marokin.SetRange(channel, TKVIStatusTHUHelper::RangeIndexToAmplifierRangeIndex(0, amplifier), false);
    marokin.UpdateAmplifier(channel);
    KVIConfigPrompt(QStringLiteral("Connect terminator to adapter on channel ") + QString::number(channel + 1));

    // The two voltage calibration values, at -1 mV (range 8) and 5 mV (range 10).
    double* targets[] = {&ATest.VoltageMeasurementMOne, &ATest.VoltageMeasurementFive};
    const std::int32_t ranges[] = {8, 10};
    for (int i = 0; i < 2; ++i) {
        if (!FStatus->SetRangeIndex(marokin.GetAmplifier(channel), ranges[i]))
            return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("SetRangeIndex"));
        marokin.MeasureMode();
        core::SleepMs(500);
        const double value = meter.GetDCValue() * 1000;
        const bool stored = FStatus->SetCalibrationValue(amplifier, TKVIStatusTHUHelper::cmVoltage, value);
        *targets[i] = value;
        marokin.ChSetupMode();
        if (!stored || !FStatus->Stored())
            return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("SetCalibrationValue"));
    }

    KVIConfigPrompt(QStringLiteral("Connect signal generator to adapter on channel ") + QString::number(channel + 1));
    const std::int32_t range = TKVIStatusTHUHelper::ScalingTypeToAdapterRangeIndex(ATest.ScalingType);
    if (!FStatus->SetRangeIndex(marokin.GetAmplifier(channel), range))
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("SetRangeIndex"));
    marokin.MeasureMode();
    core::SleepMs(500);
    const std::int32_t step = CurrentTestStep();
    procedure::TTempSinglePoint& point = ATest.MeasPoint(step);
    const double raw = meter.GetDCValue();
    point.RawValue = raw;
    const double temperature = SensorScaling().GetScaledValue(raw * 1000);
    const bool stored = FStatus->SetCalibrationValue(amplifier, TKVIStatusTHUHelper::cmTemperature, temperature);
    point.SetMeasuredValue(temperature);
    board.DisableChannel(boardChannel);
    board.Apply();
    if (!stored || !FStatus->Stored())
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("SetCalibrationValue"));
    if (step + 1 >= ATest.MeasPointCount()) {
        ATest.FinishTemperatureTest();
        return true;
    }
    return false;
}

// ---- DC-coupled charge adapter -------------------------------------------------------------------

bool TKVI_CHG_DC_Module::Configure(std::int32_t ARangeIndex, std::int32_t AFilterIndex, bool ASetRange)
{
    daq::TMarokin& marokin = KVIConfigDevices().Marokin();
    const std::int32_t channel = FirstCh()->MarokinChIdx();
    FStatus->SetRangeIndex(std::uint8_t(ARangeIndex));
    FStatus->SetFilterIndex(std::uint8_t(AFilterIndex));
    platform::daqapp::IAmplifierPtr amplifier = marokin.GetAmplifier(channel);
    const bool written = FStatus->WriteConfig(amplifier) && FStatus->Response();
    if (ASetRange)
        marokin.SetRange(channel, TKVIStatusCHGHelper::RangeIndexToAmplifierRangeIndex(ARangeIndex, amplifier), false);
    return written;
}

bool TKVI_CHG_DC_Module::ChargeResetConfirmed()
{
    daq::TMarokin& marokin = KVIConfigDevices().Marokin();
    return FStatus->ChargeReset(marokin.GetAmplifier(FirstCh()->MarokinChIdx())) && FStatus->Response();
}

bool TKVI_CHG_DC_Module::PerformChargeTest(procedure::TChargeTest& ATest)
{
    instruments::TStandardExternalDevices& devices = KVIConfigDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t group = GetRangeGroup(ATest.RangeIndex());
    if (!Configure(ATest.RangeIndex(), 4, true))
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    devices.Marokin().ChSetupMode();
    board.SetMode(ATest.TestBoardMode());
    board.EnableChannel(FirstCh()->TestBoardChIdx());
    board.EnableChargeAdapterMode(instruments::caCharge);
    board.Apply();
    calibrator.SetACVoltage(ATest.ActualVoltage(), ATest.Frequency());
    if (!Configure(ATest.RangeIndex(), ATest.HPFilterIndex(), true)) {
        calibrator.SetACVoltage(0, 0);
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    }
    core::SleepMs(5000);
    const double charge =
        devices.Multimeter()->GetACValue(std::int32_t(std::nearbyint(ATest.Frequency()))) * GroupFactor(group);
    calibrator.SetACVoltage(0, 0);
    if (ATest.MeasureOffsetEnabled()) {
        FStatus->SetFilterIndex(5);
        if (!(FStatus->WriteConfig(devices.Marokin().GetAmplifier(FirstCh()->MarokinChIdx())) && FStatus->Response()))
            return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
        core::SleepMs(1000);
        ATest.SetMeasuredOffset(devices.Multimeter()->GetDCValue() * GroupFactor(group) + GroupOffset(group));
    }
    ATest.FinishChargeTest(charge);
    return true;
}

bool TKVI_CHG_DC_Module::PerformChargeDriftTest(procedure::TChargeDriftTest& ATest)
{
    instruments::TStandardExternalDevices& devices = KVIConfigDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const std::int32_t group = GetRangeGroup(ATest.RangeIndex());
    devices.SigGen()->SetACVoltage(0, 0);
    if (!Configure(ATest.RangeIndex(), 4, true))
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    devices.Marokin().ChSetupMode();
    board.SetMode(instruments::tbmKVI_ACC);
    board.EnableChannel(FirstCh()->TestBoardChIdx());
    board.EnableChargeAdapterMode(instruments::caCharge);
    board.Apply();
    board.ShortAllChannels(instruments::stStandard);
    if (!Configure(ATest.RangeIndex(), ATest.HPFilterIndex(), true))
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    if (!ChargeResetConfirmed())
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("ChargeReset"));
    core::SleepMs(2500);
    const double first = devices.Multimeter()->GetDCValue();
    core::SleepMs(ATest.IntervalTime());
    const double second = devices.Multimeter()->GetDCValue();
    const double drift = (second - first) * GroupFactor(group) / (ATest.IntervalTime() / 1000.0);
    ATest.FinishChargeDriftTest(std::isfinite(drift) ? drift : 0.0);
    return true;
}

bool TKVI_CHG_DC_Module::PerformHPFilterTest(procedure::THPFilterTest& ATest)
{
    instruments::TStandardExternalDevices& devices = KVIConfigDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& meter = *devices.Multimeter();
    if (!Configure(ATest.RangeIndex(), 0, true))
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    devices.Marokin().ChSetupMode();
    board.SetMode(instruments::tbmKVI_ACC);
    board.EnableChannel(FirstCh()->TestBoardChIdx());
    board.EnableChargeAdapterMode(instruments::caCharge);
    board.Apply();
    if (!ChargeResetConfirmed())
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("ChargeReset"));
    core::SleepMs(2000);
    devices.SigGen()->SetVoltage(-KVICHGDCStepVoltage(ATest.RangeIndex(), GetAdapterCapacitance()));
    meter.ConfigureVoltageDecayMeasurement(10, 10000, 10);
    // The DAQ range is not set again.
    if (!Configure(ATest.RangeIndex(), ATest.HPFilterIndex(), false)) {
        devices.SigGen()->SetVoltage(0);
        return KVIConfigUnconfirmed(ATest, ClassName(), QStringLiteral("WriteConfig"));
    }
    meter.StartDecayMeasurement();
    core::SleepMs(10000);
    double cutOff = 0;
    try {
        core::TMeasurementList samples(0.01);
        meter.EndDecayMeasurement(samples);
        cutOff = samples.CalculateDecayFrequency();
    } catch (const std::exception&) {
        cutOff = 0;
    }
    ATest.FinishFilterTest(std::isfinite(cutOff) ? cutOff : 0.0, false);
    devices.SigGen()->SetVoltage(0);
    return true;
}

} // namespace velmora::families::adapters
