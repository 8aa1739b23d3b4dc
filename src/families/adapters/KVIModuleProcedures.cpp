// The measurement procedures of the adapter module base and the dispatch that picks them: the
// calibrator feeds the adapter through the calibration test board and the multimeter reads the
// adapter's output (the charge calibration adapter is read through the DAQ application). Each
// procedure answers true when its test needs no further step. Instrument and DAQ failures are not
// caught: they end the run.
#include "families/adapters/KVIModuleUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "core/MessageDialogUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <numbers>

namespace velmora::families::adapters {

namespace {

instruments::TStandardExternalDevices& KVIDevices() { return instruments::StandardExternalDevices(); }
instruments::TDuvEziTestBoard& KVIBoard() { return *KVIDevices().TestBoard(); }
instruments::TSignalGenerator& KVICalibrator() { return *KVIDevices().SigGen(); }
instruments::TMultimeter& KVIMeter() { return *KVIDevices().Multimeter(); }

double KVIRootSum(double A, double B) { return std::sqrt(A * A + B * B); }

// Asks the operator to move the current leads when the calibrator's need for the high current
// output changed with the last setting.
void KVICheckCurrentOutputConnection(bool APreviousNeedsHigh)
{
    const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(&KVICalibrator());
    const QString text = KVICurrentConnectionPrompt(APreviousNeedsHigh, KVICalibrator().NeedsHighCurrentOutput(),
                                                    fluke ? fluke->FlukeSubType() : instruments::fstUnknown);
    if (!text.isEmpty())
        core::ShowMessageDialog(text, core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlert);
}

std::int32_t KVIRound(double AValue) { return std::int32_t(std::nearbyint(AValue)); }

// The cut-off of the decay the multimeter sampled every 10 ms; 0 when none can be computed.
double KVIDecayCutOff()
{
    core::TMeasurementList samples(0.01);
    KVIMeter().EndDecayMeasurement(samples);
    const double cutOff = samples.CalculateDecayFrequency();
    return std::isfinite(cutOff) ? cutOff : 0.0;
}

} // namespace

QString KVICurrentConnectionPrompt(bool APreviousNeedsHigh, bool ANeedsHigh, instruments::TFlukeSubType ASubType)
{
    if (ANeedsHigh == APreviousNeedsHigh)
        return QString();
    const QString level = ANeedsHigh ? QStringLiteral("HIGH") : QStringLiteral("LOW");
    QString posts;
    switch (ASubType) {
    case instruments::fst5520:
    case instruments::fst5522:
    case instruments::fst5502:
        posts = ANeedsHigh ? QStringLiteral("20A and AUX LO") : QStringLiteral("AUX HI and AUX LO");
        break;
    case instruments::fst5530:
    case instruments::fst5540:
    case instruments::fst5550:
    case instruments::fst5560:
        posts = ANeedsHigh ? QStringLiteral("30A and OUTPUT LO") : QStringLiteral("VI-AUX and OUTPUT LO");
        break;
    default:
        return QStringLiteral("Please make a connection to %1 current output.").arg(level);
    }
    return QStringLiteral("Connection change is required to continue!\r\n\r\n") +
           QStringLiteral("Connect the current input to the calibrator %1 posts (%2 current output).").arg(posts, level);
}

bool TKVIModule::PerformCurrentTest()
{
    TDeviceModule::PerformCurrentTest();
    procedure::TSingleTest* test = CurrentTest();
    if (!test || !FirstCh())
        return false;
    using namespace procedure;
    switch (test->TestGroupType()) {
    case tgPrepare:
        if (auto* t = dynamic_cast<TCMRCheckTest*>(test))
            return PerformCMRTest(*t);
        break;
    case tgAI:
        if (auto* t = dynamic_cast<TKVIACCurrentTest*>(test))
            return PerformACCurrentTest(*t);
        if (auto* t = dynamic_cast<TKVIDCCurrentTest*>(test))
            return PerformDCCurrentTest(*t);
        if (auto* t = dynamic_cast<TAITest*>(test))
            return PerformAIStep(*t);
        break;
    case tgAIHV:
        if (auto* t = dynamic_cast<TAIHVTest*>(test))
            return PerformAIStep(*t);
        break;
    case tgResistance:
        if (auto* t = dynamic_cast<TResistanceTest*>(test))
            return PerformResistanceTest(*t);
        break;
    case tgFilters:
        if (auto* t = dynamic_cast<TLPFilterTest*>(test))
            return PerformLPFilterTest(*t);
        if (auto* t = dynamic_cast<THPFilterTest*>(test))
            return PerformHPFilterTest(*t);
        break;
    case tgTEDS:
        if (dynamic_cast<TTEDSTest*>(test))
            return PerformTEDSTest(*test);
        break;
    case tgExcitation:
        if (auto* t = dynamic_cast<TIEPECurrentTest*>(test))
            return PerformIEPECurrentTest(*t);
        if (auto* t = dynamic_cast<TIEPEVoltageTest*>(test))
            return PerformIEPEVoltageTest(*t);
        if (auto* t = dynamic_cast<TExcitationStatusTest*>(test))
            return PerformExcitationStatusTest(*t);
        break;
    case tgBridge:
        if (auto* t = dynamic_cast<TShuntResistorTest*>(test))
            return PerformShuntResistorTest(*t);
        break;
    case tgCharge:
        if (auto* t = dynamic_cast<TChargeTest*>(test))
            return PerformChargeTest(*t);
        if (auto* t = dynamic_cast<TChargeOffsetTest*>(test))
            return PerformChargeOffsetTest(*t);
        if (auto* t = dynamic_cast<TChargeDriftTest*>(test))
            return PerformChargeDriftTest(*t);
        if (auto* t = dynamic_cast<TChargeAdapterTest*>(test))
            return PerformChargeAdapterTest(*t);
        break;
    default:
        break;
    }
    return false;
}

bool TKVIModule::PerformAIStep(procedure::TAITest& ATest)
{
    const std::int32_t step = CurrentTestStep();
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    KVIBoard().EnableChannel(board);
    KVIBoard().Apply();
    core::SleepMs(500);
    const double value = KVIMeter().GetDCValue() * FAIFactor + FAIOffset;
    const double uncertainty = KVIRootSum(KVIMeter().LastUncertainty() * FAIFactor, KVICalibrator().LastUncertainty());
    ATest.FinishMeasurement(step, value, uncertainty);
    KVIBoard().DisableChannel(board);
    KVIBoard().Apply();
    if (step + 1 == ATest.MeasGroup().NumOfMeasurements()) {
        ATest.FinishTest(ATest.MeasGroup().MaxPercOfTolerance());
        return true;
    }
    return false;
}

bool TKVIModule::PerformCurrentPoints(procedure::TKVIDCCurrentTest& ATest, bool AAC)
{
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    instruments::TSignalGenerator& calibrator = KVICalibrator();
    instruments::TMultimeter& meter = KVIMeter();
    KVIBoard().SetMode(ATest.TestBoardMode());
    KVIBoard().EnableChannel(board);
    KVIBoard().Apply();
    const double unitFactor = !AAC && ATest.MeasGroup().AUnit.contains(QLatin1String("mA")) ? 0.001 : 1.0;
    auto* ac = dynamic_cast<procedure::TKVIACCurrentTest*>(&ATest);
    for (std::int32_t i = 0; i < ATest.MeasGroup().NumOfMeasurements(); ++i) {
        const double current =
            ATest.MeasGroup().SingleMeasurements.at(std::size_t(i)).Reference / ATest.NumberOfTurns * unitFactor;
        const bool neededHigh = calibrator.NeedsHighCurrentOutput();
        if (AAC && ac)
            calibrator.SetACCurrent(current, ac->Frequency, ac->LoadCompensation);
        else
            calibrator.SetCurrent(current);
        KVICheckCurrentOutputConnection(neededHigh);
        calibrator.EnterOperateMode();
        if (ATest.WarmupSeconds > 0)
            core::SleepMs(std::int64_t(ATest.WarmupSeconds) * 1000);
        core::SleepMs(100);
        double value = 0;
        double sourceUncertainty = 0;
        if (AAC && ac) {
            value = meter.GetACValue(KVIRound(ac->Frequency));
            sourceUncertainty = calibrator.Uncertainties().GetACCurrentUncert(calibrator.Current(), calibrator.Frequency());
        } else {
            value = meter.GetDCValue();
            sourceUncertainty = calibrator.LastUncertainty();
        }
        const double scaled = value * FAIFactor + FAIOffset;
        ATest.FinishMeasurement(i, scaled, KVIRootSum(sourceUncertainty, FAIFactor * meter.LastUncertainty()));
    }
    ATest.FinishTest(ATest.MeasGroup().MaxPercOfTolerance());
    if (AAC)
        calibrator.SetACVoltage(0, 0);
    else
        calibrator.SetVoltage(0);
    KVIBoard().DisableChannel(board);
    KVIBoard().Apply();
    return true;
}

bool TKVIModule::PerformDCCurrentTest(procedure::TKVIDCCurrentTest& ATest) { return PerformCurrentPoints(ATest, false); }

bool TKVIModule::PerformACCurrentTest(procedure::TKVIACCurrentTest& ATest) { return PerformCurrentPoints(ATest, true); }

bool TKVIModule::PerformCMRTest(procedure::TCMRCheckTest& ATest)
{
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    KVIBoard().EnableChannel(board);
    KVIBoard().Apply();
    core::SleepMs(500);
    const double reading = KVIMeter().GetACValue(KVIRound(ATest.Frequency));
    ATest.FinishCMRCheck(reading * FAIFactor);
    KVIBoard().DisableChannel(board);
    KVIBoard().Apply();
    return true;
}

bool TKVIModule::PerformResistanceTest(procedure::TResistanceTest& ATest)
{
    const std::int32_t step = CurrentTestStep();
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    instruments::TSignalGenerator& calibrator = KVICalibrator();
    if (step == 0) {
        KVIBoard().SetMode(instruments::tbmExcVoltage);
        KVIBoard().EnableChannel(board);
        KVIBoard().Apply();
    }
    calibrator.SetResistance(ATest.MeasGroup().SingleMeasurements.at(std::size_t(step)).Reference);
    calibrator.SetImpendanceCompensation(instruments::TSignalGenerator::ct4Wire);
    core::SleepMs(500);
    ATest.FinishMeasurement(step, KVIMeter().GetDCValue() * FAIFactor + FAIOffset, calibrator.LastUncertainty());
    if (step + 1 >= ATest.MeasGroup().NumOfMeasurements()) {
        calibrator.SetVoltage(0);
        KVIBoard().DisableChannel(board);
        KVIBoard().Apply();
        return true;
    }
    return false;
}

bool TKVIModule::PerformLPFilterTest(procedure::TLPFilterTest& ATest)
{
    const std::int32_t step = CurrentTestStep();
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    auto* charge = dynamic_cast<procedure::TChgLPFilterTest*>(&ATest);
    KVIBoard().EnableChannel(board);
    if (charge)
        KVIBoard().EnableChargeAdapterMode(instruments::caCharge);
    KVIBoard().Apply();
    core::SleepMs(charge ? 5000 : 500);
    procedure::TLPFilterPoint& point = ATest.FilterPoint(step);
    const double f = point.Frequency;
    const double reading = KVIMeter().GetACValue(KVIRound(f));
    const double measured = reading * FAIFactor;
    const double reference = charge ? ATest.InV * charge->Capacitor : ATest.InV;
    point.FreqUncertPerc = KVICalibrator().GetFrequencyUncertainty(f) / f * 100;
    ATest.FinishFilterPoint(step, reference, measured);
    point.AmplUncertDB = 20 / std::numbers::ln10 *
                         KVIRootSum(KVIMeter().LastUncertainty() / reading, KVICalibrator().LastUncertainty() / ATest.InV);
    KVIBoard().DisableChannel(board);
    KVIBoard().Apply();
    return step + 1 >= ATest.FilterPointCount();
}

bool TKVIModule::PerformHPFilterTest(procedure::THPFilterTest& ATest)
{
    daq::TMarokin& marokin = KVIDevices().Marokin();
    instruments::TDuvEziTestBoard& board = KVIBoard();
    instruments::TMultimeter& meter = KVIMeter();
    const std::int32_t channel = FirstCh()->TestBoardChIdx();
    marokin.MeasureMode();
    const bool ownDecay = std::abs(ATest.InputVoltage()) <= 1e-12;
    if (ownDecay) {
        const std::int32_t delay = ATest.DecayDelayTime();
        meter.ConfigureVoltageDecayMeasurement(10, 2.0 * delay, 10);
        board.Reset();
        core::SleepMs(delay + 500);
        board.SetMode(instruments::tbmKVI_ACC);
        board.EnableChannel(channel);
        board.ShortAllChannels(instruments::stStandard);
        board.EnableMultimeter(true);
        board.Apply();
        core::SleepMs(50);
        meter.StartDecayMeasurement();
        core::SleepMs(std::int64_t(std::nearbyint(2.0 * delay * 1.1)));
    } else {
        board.Reset();
        if (dynamic_cast<procedure::TChargeHPFilterTest*>(&ATest))
            board.EnableChargeAdapterMode(instruments::caCharge);
        board.Apply();
        KVICalibrator().SetVoltage(ATest.InputVoltage());
        board.SetMode(instruments::tbmAI);
        board.EnableChannel(channel);
        board.ShortAllChannels(instruments::stStandard);
        board.Apply();
        core::SleepMs(5000);
        board.PerformStateReset();
        board.SetMode(instruments::tbmKVI_ACC);
        board.EnableChannel(channel);
        meter.ConfigureVoltageDecayMeasurement(1, 10000, 10);
        board.Apply();
        core::SleepMs(10);
        meter.StartDecayMeasurement();
        core::SleepMs(11000);
    }
    double cutOff = KVIDecayCutOff();
    if (ATest.NeedsImpedanceCorrection() && HasImpedanceCorrectedInput())
        cutOff /= 0.909;
    ATest.FinishFilterTest(cutOff, false);
    if (!ownDecay)
        KVICalibrator().SetVoltage(0);
    return true;
}

bool TKVIModule::HasImpedanceCorrectedInput() const
{
    auto* unit = dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(FUnitUnderTest);
    if (!unit)
        return false;
    const std::int32_t id = unit->DeviceId();
    if (id != 4 && id != 7 && id != 200 && id != 202)
        return false;
    amplifiers::TKVAmplModule* bus = unit->AmplBus();
    const std::int32_t index = FirstCh() ? FirstCh()->TestBoardChIdx() : -1;
    if (!bus || index < 0 || index >= std::int32_t(bus->MasterAmplList().size()))
        return false;
    const std::uint8_t type = bus->MasterAmplList()[std::size_t(index)]->ModuleType();
    return type == 4 || type == 16;
}

bool TKVIModule::PerformTEDSTest(procedure::TSingleTest& ATest)
{
    daq::TMarokin& marokin = KVIDevices().Marokin();
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    marokin.ChSetupMode();
    KVIBoard().SetMode(instruments::tbmTedsIEPE);
    KVIBoard().EnableChannel(board);
    KVIBoard().Apply();
    marokin.Stop();
    core::SleepMs(1000);
    const QString subTeds = FTedsHelper ? QString::fromLatin1(FTedsHelper->ReadSubTEDS(board)) : QString();
    ATest.FinishTest(IsTedsTestPattern(subTeds));
    marokin.ChSetupMode();
    return true;
}

bool TKVIModule::IsTedsTestPattern(const QString& ASubTeds)
{
    return ASubTeds == instruments::TTestBoardConsts::GetTedsCalibrationPattern();
}

double TKVIModule::ChargeAdapterCapacitance(double ACapacitance, double AReferenceReading, double AAdapterReading)
{
    if (!(std::abs(AReferenceReading) > 1e-12))
        return 0.0;
    const double capacitance = ACapacitance * AAdapterReading / AReferenceReading;
    return std::isfinite(capacitance) ? capacitance : 0.0;
}

bool TKVIModule::PerformIEPECurrentTest(procedure::TIEPECurrentTest& ATest)
{
    KVIBoard().SetMode(instruments::tbmIEPESpec);
    KVIBoard().EnableChannel(FirstCh()->TestBoardChIdx());
    KVIBoard().Apply();
    core::SleepMs(2000);
    const double current = KVIMeter().GetDCAValue((ATest.Reference + 1) / 1000, false);
    ATest.FinishAbsRelTest(current * 1000);
    ATest.SetUncertainty(KVIMeter().LastUncertainty() * 1000);
    return true;
}

bool TKVIModule::PerformIEPEVoltageTest(procedure::TIEPEVoltageTest& ATest)
{
    KVIBoard().SetMode(instruments::tbmIEPEVoltage);
    KVIBoard().EnableChannel(FirstCh()->TestBoardChIdx());
    KVIBoard().Apply();
    core::SleepMs(500);
    ATest.FinishAbsRelTest(KVIMeter().GetDCValue());
    ATest.SetUncertainty(KVIMeter().LastUncertainty());
    return true;
}

std::int32_t TKVIModule::ReadExcitationStatus() const
{
    auto* unit = dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(FUnitUnderTest);
    amplifiers::TKVTEDSModule* tedsModule = FTedsHelper ? FTedsHelper->TedsModule() : nullptr;
    if (!tedsModule && !unit)
        return -1;
    if (!tedsModule)
        return -1;
    std::uint8_t status = 0;
    if (tedsModule->KVITedsGetStatus_Adv(FirstCh()->TestBoardChIdx(), status) != 0)
        return -1;
    return (status >> 2) & 0x03;
}

bool TKVIModule::PerformExcitationStatusTest(procedure::TExcitationStatusTest& ATest)
{
    const std::int32_t step = CurrentTestStep();
    if (step >= 2)
        return true;
    const std::int32_t status = ReadExcitationStatus();
    if (step == 0) {
        ATest.OpenTestPass = status == 2;
        return false;
    }
    ATest.ShortTestPass = status == 0;
    ATest.FinishTest(ATest.OpenTestPass && status == 0);
    return false;
}

bool TKVIModule::PerformShuntResistorTest(procedure::TShuntResistorTest& ATest)
{
    instruments::TSignalGenerator& calibrator = KVICalibrator();
    instruments::TMultimeter& meter = KVIMeter();
    calibrator.SetCurrent(ATest.IMeas);
    calibrator.EnterOperateMode();
    const double sourceUncertainty = calibrator.LastUncertainty();
    core::SleepMs(500);
    const double positive = meter.GetDCValue();
    const double positiveUncertainty = meter.LastUncertainty();
    calibrator.SetCurrent(-ATest.IMeas);
    core::SleepMs(500);
    const double negative = meter.GetDCValue();
    const double negativeUncertainty = meter.LastUncertainty();
    calibrator.EnterStandbyMode();
    ATest.FinishShuntResTest(positive, negative);
    const double uncertainty = (std::max(positiveUncertainty, negativeUncertainty) / positive +
                                sourceUncertainty / ATest.IMeas) * ATest.MeasuredValue;
    ATest.SetUncertainty(std::isfinite(uncertainty) ? uncertainty : 0.0);
    return true;
}

bool TKVIModule::PerformChargeTest(procedure::TChargeTest& ATest)
{
    daq::TMarokin& marokin = KVIDevices().Marokin();
    const std::int32_t board = FirstCh()->TestBoardChIdx();
    marokin.ChSetupMode();
    KVIBoard().SetMode(ATest.TestBoardMode());
    KVIBoard().EnableChannel(board);
    KVIBoard().EnableChargeAdapterMode(instruments::caCharge);
    KVIBoard().Apply();
    KVICalibrator().SetACVoltage(ATest.ActualVoltage(), ATest.Frequency());
    core::SleepMs(5000);
    const double charge = KVIMeter().GetACValue(KVIRound(ATest.Frequency())) * FAIFactor;
    if (ATest.MeasureOffsetEnabled()) {
        core::SleepMs(15000);
        ATest.SetMeasuredOffset(KVIMeter().GetDCValue() * FAIFactor + FAIOffset);
    }
    ATest.FinishChargeTest(charge);
    KVICalibrator().SetACVoltage(0, 0);
    return true;
}

bool TKVIModule::PerformChargeOffsetTest(procedure::TChargeOffsetTest& ATest)
{
    daq::TMarokin& marokin = KVIDevices().Marokin();
    marokin.ChSetupMode();
    KVIBoard().SetMode(instruments::tbmKVI_ACC);
    KVIBoard().EnableChannel(FirstCh()->TestBoardChIdx());
    KVIBoard().EnableChargeAdapterMode(instruments::caCharge);
    KVIBoard().Apply();
    KVICalibrator().SetVoltage(0);
    core::SleepMs(20000);
    ATest.FinishChargeOffsetTest(KVIMeter().GetDCValue() * FAIFactor + FAIOffset);
    return true;
}

bool TKVIModule::PerformChargeDriftTest(procedure::TChargeDriftTest& /*ATest*/)
{
    throw core::Exception(QStringLiteral("Not implemented."));
}

bool TKVIModule::PerformChargeAdapterTest(procedure::TChargeAdapterTest& ATest)
{
    daq::TMarokin& marokin = KVIDevices().Marokin();
    instruments::TSignalGenerator& calibrator = KVICalibrator();
    const std::int32_t channel = FirstCh()->MarokinChIdx();
    double mean = 0, rms = 0, acRms = 0;
    double capacitance = 0;
    if (CalibrationStep() == procedure::csAdjustment) {
        const double voltage = ATest.ReferenceCharge() / ATest.ReferenceCapacitorCapacitance();
        calibrator.SetACVoltage(voltage, ATest.Frequency());
        marokin.MeasureMode();
        core::ShowMessageDialog(QStringLiteral("Connect reference capacitor to module channel %1.").arg(channel + 1),
                                core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlert);
        core::SleepMs(1500);
        marokin.GetValues(channel, 1, mean, rms, acRms);
        const double reference = acRms;
        core::ShowMessageDialog(QStringLiteral("Connect QRN-PEL adapter to module channel %1.").arg(channel + 1),
                                core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlert);
        core::SleepMs(1500);
        marokin.GetValues(channel, 1, mean, rms, acRms);
        capacitance = ChargeAdapterCapacitance(ATest.ReferenceCapacitorCapacitance(), reference, acRms);
    } else {
        const double voltage = ATest.GetReferenceVoltage();
        calibrator.SetACVoltage(voltage, ATest.Frequency());
        marokin.MeasureMode();
        core::SleepMs(1500);
        marokin.GetValues(channel, 1, mean, rms, acRms);
        capacitance = acRms / voltage;
    }
    ATest.FinishChargeAdapterTest(std::isfinite(capacitance) ? capacitance : 0.0);
    marokin.ChSetupMode();
    marokin.SetMeasurementMode(channel, 0);
    marokin.UpdateAmplifier(channel);
    return true;
}

} // namespace velmora::families::adapters
