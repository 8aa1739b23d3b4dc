// The station's routing: the instruments' hooks, the board's relays and counter lines followed,
// the buses fed to the inputs, the multimeter's input, and the hooks into each new instance of
// the DAQ application (input signals, amplifier settings and read-backs, outputs, counters and
// their encoder channels, the first-generation board on the CAN port).
#include "platform/station/StationRouting.h"

#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::platform::station {

namespace {

// Each burst of the board's counter test: this many pulses on lines A and B (one on Z), at this
// rate.
constexpr int StationBurstPulses = 1000;
constexpr double StationPulsesPerMs = 10;
// The encoder test turns the encoder once in this time and then holds it.
constexpr double StationEncoderTurnMs = 100;
// What the meter's ohm function reads across open terminals (beyond every range).
constexpr double StationOpenOhm = 9.9e37;
// The lead resistance in front of a bridge completion: the meter sits behind it.
constexpr double StationLeadOhm = 0.13;
// The meter's DC voltage input impedance on its high ranges.
constexpr double StationMeterInputOhm = 1e7;
constexpr std::size_t StationMaxCounterEvents = 10000;

// The memory of the board's TEDS calibration chip: 16 lines of 32 bytes, line k holding
// (31 k + j) mod 256 at byte j = 1 .. 31 after a byte that makes the line's sum 0 mod 256.
QByteArray StationBoardTedsChip()
{
    QByteArray bytes(16 * 32, '\0');
    for (int k = 0; k < 16; ++k) {
        int sum = 0;
        for (int j = 1; j < 32; ++j) {
            const int value = (31 * k + j - 1) % 256;
            bytes[32 * k + j] = char(value);
            sum += value;
        }
        bytes[32 * k] = char((256 - sum % 256) % 256);
    }
    return bytes;
}

// A first-revision charge calibration adapter is in its charge mode while the counter pins are
// all low (bypass and TEDS modes raise some of them).
bool StationChargeAdapterCharging(const std::array<bool, 3>& APins) { return !APins[0] && !APins[1] && !APins[2]; }

// A charge calibration adapter puts its own memory on the input's TEDS line in its TEDS mode: Z
// high with A low (a first-revision adapter's B and Z held high, a second-revision one latched by
// a pulse on B and Z, Z kept high); in its other modes the line passes through to the board.
bool StationChargeAdapterTedsMode(const std::array<bool, 3>& APins) { return !APins[0] && APins[2]; }

// A bus driven by both sources: levels add, sines add in power at the larger one's frequency.
TStationBusSignal StationCombineBuses(const TStationBusSignal& AFirst, const TStationBusSignal& ASecond)
{
    TStationBusSignal bus;
    bus.Dc = AFirst.Dc + ASecond.Dc;
    bus.DcCurrent = AFirst.DcCurrent + ASecond.DcCurrent;
    bus.AcRms = std::hypot(AFirst.AcRms, ASecond.AcRms);
    bus.AcCurrentRms = std::hypot(AFirst.AcCurrentRms, ASecond.AcCurrentRms);
    bus.Frequency = AFirst.AcRms + AFirst.AcCurrentRms >= ASecond.AcRms + ASecond.AcCurrentRms ? AFirst.Frequency
                                                                                              : ASecond.Frequency;
    bus.Ohm = std::isfinite(AFirst.Ohm) ? AFirst.Ohm : ASecond.Ohm;
    return bus;
}

// The nominal resistance at 0 degrees of the calibrator's platinum curves (RTD_TYPE) that follow
// IEC 60751; 0 for another curve.
double StationPlatinumNominalOhm(const QString& ARtdType)
{
    const QString type = ARtdType.trimmed().toUpper();
    constexpr std::pair<const char*, double> curves[] = {
        {"PT385", 100}, {"PT385_200", 200}, {"PT385_500", 500}, {"PT385_1K", 1000}};
    for (const auto& [name, ohm] : curves)
        if (type == QLatin1String(name))
            return ohm;
    return 0;
}

TStationBusSignal StationCalibratorBus(const TSimCalibratorOutput& AOutput)
{
    TStationBusSignal bus;
    if (!AOutput.Operate)
        return bus;
    if (AOutput.Function == scfDCVoltage) {
        bus.Dc = AOutput.Value;
    } else if (AOutput.Function == scfACVoltage) {
        bus.AcRms = AOutput.Value;
        bus.Frequency = AOutput.Frequency;
        bus.Dc = AOutput.DCOffset;
    } else if (AOutput.Function == scfDCCurrent) {
        bus.DcCurrent = AOutput.Value;
    } else if (AOutput.Function == scfACCurrent) {
        bus.AcCurrentRms = AOutput.Value;
        bus.Frequency = AOutput.Frequency;
    } else if (AOutput.Function == scfResistance) {
        bus.Ohm = AOutput.Value;
    } else if (AOutput.Function == scfTemperature && AOutput.SensorType.trimmed().compare(QLatin1String("RTD"), Qt::CaseInsensitive) == 0) {
        // The resistance a platinum thermometer has at the temperature it simulates.
        if (const double nominal = StationPlatinumNominalOhm(AOutput.RTDType); nominal > 0)
            bus.Ohm = nominal * StationPlatinumRatio(AOutput.Value);
    }
    return bus;
}

TStationBusSignal StationGeneratorBus(const TSimFunctionGeneratorChannel& AChannel)
{
    TStationBusSignal bus;
    if (!AChannel.OutputOn)
        return bus;
    // The amplitude is set for the configured load; the inputs are high impedance, so a 50 ohm
    // setting gives twice the voltage (the source resistance is not loaded).
    const double factor = std::isinf(AChannel.Load) ? 1 : 2;
    bus.Dc = AChannel.Offset * factor;
    // Every shape reaches the inputs as a sine of the same peak-to-peak amplitude.
    if (AChannel.Function != QLatin1String("DC")) {
        bus.AcRms = AChannel.Amplitude * factor / (2 * std::numbers::sqrt2);
        bus.Frequency = AChannel.Frequency;
    }
    return bus;
}

class TStationInputSignal : public IChannelSignal {
public:
    TStationInputSignal(std::weak_ptr<TStationRouting> ARouting, std::weak_ptr<TSimulatedMarokin> AApp, std::int32_t AInput)
        : FRouting(std::move(ARouting)), FApp(std::move(AApp)), FInput(AInput) {}
    double SampleAt(std::int64_t, double ATime) override
    {
        const auto routing = FRouting.lock();
        const auto app = FApp.lock();
        if (!routing || !app)
            return 0;
        return routing->Channel(FInput).SampleAt(double(app->AcquisitionStartMs()) + ATime * 1000, app->SampleRateNow());
    }
    void SamplesAt(std::int64_t AFirst, std::int64_t ACount, double ARate, std::vector<double>& AValues) override
    {
        const auto routing = FRouting.lock();
        const auto app = FApp.lock();
        if (!routing || !app) {
            AValues.insert(AValues.end(), std::size_t(std::max<std::int64_t>(0, ACount)), 0.0);
            return;
        }
        // The same times as SampleAt's, read from the input under one hold of its lock.
        routing->Channel(FInput).SamplesAt(double(app->AcquisitionStartMs()), AFirst, ACount, ARate,
                                           app->SampleRateNow(), AValues);
    }

private:
    std::weak_ptr<TStationRouting> FRouting;
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::int32_t FInput;
};

class TStationCounterSignal : public IChannelSignal {
public:
    TStationCounterSignal(std::weak_ptr<TStationRouting> ARouting, std::weak_ptr<TSimulatedMarokin> AApp,
                          std::int32_t ACounter, int AWhat)
        : FRouting(std::move(ARouting)), FApp(std::move(AApp)), FCounter(ACounter), FWhat(AWhat) {}
    double SampleAt(std::int64_t, double ATime) override
    {
        const auto routing = FRouting.lock();
        const auto app = FApp.lock();
        if (!routing || !app)
            return 0;
        const double start = double(app->AcquisitionStartMs());
        return routing->CounterValueAt(FCounter, FWhat, start, start + ATime * 1000);
    }

private:
    std::weak_ptr<TStationRouting> FRouting;
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::int32_t FCounter;
    int FWhat;
};

bool StationIsVolts(const TStationAmplifierState& AState)
{
    return AState.ExcitationUnit.compare(QLatin1String("V"), Qt::CaseInsensitive) == 0;
}

} // namespace

TStationRouting::TStationRouting(const TStationRoutingOptions& AOptions)
    : FNow(AOptions.TimeSource ? AOptions.TimeSource : TTimeSource(SteadyNowMs)),
      FGeneration(AOptions.TestBoardGeneration == 1 || AOptions.TestBoardGeneration == 3 ? AOptions.TestBoardGeneration : 2),
      FCalibrator(std::make_unique<TSimulatedFlukeCalibrator>(AOptions.CalibratorModel, FNow)),
      FMultimeter(std::make_unique<TSimulatedAgilentMultimeter>(AOptions.MultimeterModel, FNow)),
      FFunctionGenerator(std::make_unique<TSimulatedKeysightFunctionGenerator>()),
      FTestBoard(std::make_unique<TSimulatedTestBoard>(FGeneration))
{
    FCalibrator->SetSettlingTimeMs(AOptions.CalibratorSettlingMs);
    for (std::int32_t i = 0; i < std::max<std::int32_t>(0, AOptions.AnalogInputs); ++i) {
        FChannels.push_back(std::make_unique<TStationChannel>(FLock, FNow, std::uint32_t(1000 + i)));
        FBoardChannels.push_back(i);
    }
    FCounterFaults.resize(std::size_t(std::max<std::int32_t>(0, AOptions.Counters)));
    FOutputs.resize(std::size_t(std::max<std::int32_t>(0, AOptions.AnalogOutputs)));
    FRoute = RouteTestBoard(FGeneration, FTestBoard->MainSwitches(), FTestBoard->ModuleSwitches(), false);
}

TStationRouting::~TStationRouting() = default;

void TStationRouting::Connect()
{
    const std::weak_ptr<TStationRouting> self = weak_from_this();
    const auto reroute = [self] {
        if (const auto routing = self.lock())
            routing->Reroute();
    };
    FCalibrator->SetOnCommand(reroute);
    FFunctionGenerator->SetOnCommand(reroute);
    FTestBoard->SetOnCommand(reroute);
    FMultimeter->SetMeasuredValueSource([self](TSimMultimeterFunction AFunction, std::int64_t ANowMs) {
        const auto routing = self.lock();
        if (!routing)
            return 0.0;
        std::lock_guard guard(routing->FLock);
        if (routing->FMeterSignalHook)
            if (const std::optional<double> own = routing->FMeterSignalHook(AFunction, ANowMs))
                return *own * (1 + routing->FMeterGainError)
                       + (AFunction == smfDCVoltage ? routing->FMeterOffset : 0.0);
        return routing->MeterInput(AFunction, ANowMs) * (1 + routing->FMeterGainError)
               + (AFunction == smfDCVoltage ? routing->FMeterOffset : 0.0);
    });
}

void TStationRouting::SetMeterSignalHook(TMeterSignalHook AHook)
{
    std::lock_guard guard(FLock);
    FMeterSignalHook = std::move(AHook);
}

void TStationRouting::Disconnect()
{
    FCalibrator->SetOnCommand(nullptr);
    FFunctionGenerator->SetOnCommand(nullptr);
    FTestBoard->SetOnCommand(nullptr);
    FMultimeter->SetMeasuredValueSource(nullptr);
}

std::int32_t TStationRouting::AddInput(int ABoardChannel)
{
    std::int32_t input = 0;
    {
        std::lock_guard guard(FLock);
        input = std::int32_t(FChannels.size());
        FChannels.push_back(std::make_unique<TStationChannel>(FLock, FNow, std::uint32_t(1000 + input)));
        FBoardChannels.push_back(ABoardChannel);
    }
    Reroute();
    return input;
}

void TStationRouting::SetBoardChannel(std::int32_t AInput, int ABoardChannel)
{
    {
        std::lock_guard guard(FLock);
        FBoardChannels.at(std::size_t(AInput)) = ABoardChannel;
    }
    Reroute();
}

int TStationRouting::BoardChannel(std::int32_t AInput) const
{
    std::lock_guard guard(FLock);
    return FBoardChannels.at(std::size_t(AInput));
}

TStationCounterFaults TStationRouting::CounterFaults(std::int32_t ACounter) const
{
    std::lock_guard guard(FLock);
    return ACounter >= 0 && std::size_t(ACounter) < FCounterFaults.size() ? FCounterFaults[std::size_t(ACounter)]
                                                                         : TStationCounterFaults();
}

void TStationRouting::SetCounterFaults(std::int32_t ACounter, const TStationCounterFaults& AFaults)
{
    std::lock_guard guard(FLock);
    if (ACounter < 0)
        return;
    if (std::size_t(ACounter) >= FCounterFaults.size())
        FCounterFaults.resize(std::size_t(ACounter) + 1);
    FCounterFaults[std::size_t(ACounter)] = AFaults;
}

std::int32_t TStationRouting::AddCounter()
{
    std::lock_guard guard(FLock);
    FCounterFaults.emplace_back();
    return std::int32_t(FCounterFaults.size()) - 1;
}

void TStationRouting::SetMeterLeadsOnBoardChannel(int ABoardChannel)
{
    std::lock_guard guard(FLock);
    FMeterLeads = ABoardChannel < 0 ? -1 : ABoardChannel;
}

int TStationRouting::MeterLeadsBoardChannel() const
{
    std::lock_guard guard(FLock);
    return FMeterLeads;
}

void TStationRouting::SetMultimeterError(double AGainError, double AOffset)
{
    std::lock_guard guard(FLock);
    FMeterGainError = AGainError;
    FMeterOffset = AOffset;
}

void TStationRouting::SetAnalogOutputError(std::int32_t AOutput, double AGainError, double AOffset)
{
    std::lock_guard guard(FLock);
    if (AOutput < 0)
        return;
    if (std::size_t(AOutput) >= FOutputs.size())
        FOutputs.resize(std::size_t(AOutput) + 1);
    FOutputs[std::size_t(AOutput)].GainError = AGainError;
    FOutputs[std::size_t(AOutput)].Offset = AOffset;
}

double TStationRouting::AnalogOutputValue(std::int32_t AOutput) const
{
    std::lock_guard guard(FLock);
    if (AOutput < 0 || std::size_t(AOutput) >= FOutputs.size())
        return 0;
    const TOutput& output = FOutputs[std::size_t(AOutput)];
    return output.Value * (1 + output.GainError) + output.Offset;
}

std::int32_t TStationRouting::AddOutput(int ABoardChannel)
{
    std::lock_guard guard(FLock);
    TOutput output;
    output.BoardChannel = ABoardChannel;
    FOutputs.push_back(output);
    return std::int32_t(FOutputs.size()) - 1;
}

void TStationRouting::SetAnalogOutput(std::int32_t AOutput, double AValue)
{
    std::lock_guard guard(FLock);
    if (AOutput >= 0)
        SetAnalogOutputLocked(std::size_t(AOutput), AValue);
}

void TStationRouting::SetAnalogOutputLocked(std::size_t AOutput, double AValue)
{
    if (AOutput >= FOutputs.size())
        FOutputs.resize(AOutput + 1);
    FOutputs[AOutput].Value = AValue;
    FOutputs[AOutput].SetAt = ++FOutputSets;
}

double TStationRouting::BoardOutputValue(int ABoardChannel) const
{
    std::lock_guard guard(FLock);
    std::int32_t chosen = -1;
    std::uint64_t latest = 0;
    for (std::size_t j = 0; j < FOutputs.size(); ++j) {
        const TOutput& output = FOutputs[j];
        const int board = output.BoardChannel >= 0 ? output.BoardChannel : int(j);
        if (board != ABoardChannel)
            continue;
        if (chosen < 0 || output.SetAt > latest) {
            chosen = std::int32_t(j);
            latest = output.SetAt;
        }
    }
    return chosen >= 0 ? AnalogOutputValue(chosen) : 0;
}

void TStationRouting::SetSupplyVoltages(double AFiveVolt, double ATwelveVolt)
{
    std::lock_guard guard(FLock);
    FSupplies = {AFiveVolt, ATwelveVolt};
}

void TStationRouting::SetBoardChannelSupplyVoltages(int ABoardChannel, double AFiveVolt, double ATwelveVolt)
{
    std::lock_guard guard(FLock);
    FChannelSupplies[ABoardChannel] = {AFiveVolt, ATwelveVolt};
}

void TStationRouting::SetCanSupplyVoltages(int APort, double AFiveVolt, double ATwelveVolt)
{
    std::lock_guard guard(FLock);
    if (APort >= 0 && std::size_t(APort) < FCanSupplies.size())
        FCanSupplies[std::size_t(APort)] = {AFiveVolt, ATwelveVolt};
}

void TStationRouting::SetBoardCanLinePorts(int APorts)
{
    std::lock_guard guard(FLock);
    FBoardCanLinePorts = APorts;
}

int TStationRouting::BoardCanLinePorts() const
{
    std::lock_guard guard(FLock);
    return FBoardCanLinePorts;
}

TStationBoardRoute TStationRouting::BoardRoute() const
{
    std::lock_guard guard(FLock);
    return FRoute;
}

std::optional<QByteArray> TStationRouting::BoardTedsOn(std::int32_t AInput) const
{
    std::lock_guard guard(FLock);
    const int board = AInput >= 0 && std::size_t(AInput) < FBoardChannels.size() ? FBoardChannels[std::size_t(AInput)] : -1;
    if (board < 0 || std::size_t(board) >= FRoute.Inputs.size())
        return std::nullopt;
    // A charge calibration adapter in front of the input answers with its own memory (the records
    // the application hands over with the slot's TEDS).
    if (std::size_t(AInput) < FChannels.size() && !FChannels[std::size_t(AInput)]->ChargeAdapterRecords().isEmpty()
        && StationChargeAdapterTedsMode(FTestBoard->CounterPins()))
        return std::nullopt;
    const TStationInputRoute& route = FRoute.Inputs[std::size_t(board)];
    // The chip on the board's TEDS line, on the sensor line that an input's IEPE source powers
    // (the chip answers over the IEPE pair while the source drives it), or on an input whose pins
    // read the sensor's chip.
    const bool sensorLine = route.SensorTeds
                            && ((std::size_t(AInput) < FChannels.size() && FChannels[std::size_t(AInput)]->IEPECurrent() > 0)
                                || FTedsOnInputPins.count(AInput) != 0);
    if (!route.Teds && !sensorLine)
        return std::nullopt;
    return StationBoardTedsChip();
}

void TStationRouting::SetTedsOnInputPins(std::int32_t AInput)
{
    std::lock_guard guard(FLock);
    FTedsOnInputPins.insert(AInput);
}

void TStationRouting::SetBoardAdapter(int ABoardChannel, std::shared_ptr<TStationAdapter> AAdapter)
{
    std::lock_guard guard(FLock);
    if (AAdapter) {
        FBoardAdapters[ABoardChannel] = std::move(AAdapter);
        FollowBoardAdaptersLocked();
    } else {
        FBoardAdapters.erase(ABoardChannel);
        FBoardAdapterInputs.erase(ABoardChannel);
    }
}

void TStationRouting::SetBoardAdapterInput(int ABoardChannel, std::int32_t AInput)
{
    {
        std::lock_guard guard(FLock);
        if (AInput < 0 || std::size_t(AInput) >= FBoardChannels.size())
            return;
        FBoardAdapterInputs[ABoardChannel] = AInput;
    }
    SetBoardChannel(AInput, ABoardChannel);
}

std::shared_ptr<TStationAdapter> TStationRouting::BoardAdapter(int ABoardChannel) const
{
    std::lock_guard guard(FLock);
    const auto it = FBoardAdapters.find(ABoardChannel);
    return it != FBoardAdapters.end() ? it->second : nullptr;
}

std::uint8_t TStationRouting::BoardAdapterStatus(int ABoardChannel) const
{
    std::lock_guard guard(FLock);
    const TStationInputKind kind = ABoardChannel >= 0 && std::size_t(ABoardChannel) < FRoute.Inputs.size()
                                       ? FRoute.Inputs[std::size_t(ABoardChannel)].Kind
                                       : sikOpen;
    return TStationAdapter::Status(kind);
}

std::optional<QByteArray> TStationRouting::BoardSensorTeds(int ABoardChannel) const
{
    std::lock_guard guard(FLock);
    if (ABoardChannel < 0 || std::size_t(ABoardChannel) >= FRoute.Inputs.size() ||
        !FRoute.Inputs[std::size_t(ABoardChannel)].SensorTeds)
        return std::nullopt;
    return StationBoardTedsChip();
}

int TStationRouting::InputOfBoardChannelLocked(int ABoardChannel) const
{
    // The first input wired to the channel, unless another one on it was set up later.
    int found = -1;
    std::uint64_t latest = 0;
    for (std::size_t i = 0; i < FBoardChannels.size(); ++i) {
        if (FBoardChannels[i] != ABoardChannel || ABoardChannel < 0)
            continue;
        const std::uint64_t update = i < FLastUpdates.size() ? FLastUpdates[i] : 0;
        if (found < 0 || update > latest) {
            found = int(i);
            latest = update;
        }
    }
    return found;
}

void TStationRouting::FollowBoardAdaptersLocked()
{
    const TSimCalibratorOutput calibrator = FCalibrator->Output();
    const double now = double(FNow());
    // The charge calibration adapters in front of the charge adapters put their capacitor in the
    // path in their charge mode.
    const bool charging = StationChargeAdapterCharging(FTestBoard->CounterPins());
    for (const auto& [board, adapter] : FBoardAdapters) {
        if (!adapter)
            continue;
        const TStationInputKind kind =
            board >= 0 && std::size_t(board) < FRoute.Inputs.size() ? FRoute.Inputs[std::size_t(board)].Kind : sikOpen;
        adapter->FollowInput(calibrator, kind, now, charging);
    }
}

void TStationRouting::FollowBoardLocked()
{
    FRoute = RouteTestBoard(FGeneration, FTestBoard->MainSwitches(), FTestBoard->ModuleSwitches(),
                            FTestBoard->InputsShorted());
    const double now = double(FNow());
    const int tests = FTestBoard->CounterTestCount();
    for (; FSeenCounterTests < tests; ++FSeenCounterTests)
        FCounterEvents.push_back({now, -1});
    const std::array<bool, 3> pins = FTestBoard->CounterPins();
    for (int line = 0; line < 3; ++line) {
        if (pins[std::size_t(line)] && !FSeenPins[std::size_t(line)])
            FCounterEvents.push_back({now, line}); // a rising edge
    }
    FSeenPins = pins;
    const bool encoder = FTestBoard->EncoderTestEnabled();
    if (encoder && !FSeenEncoder)
        FEncoderTurns.emplace_back(now, std::numeric_limits<double>::infinity());
    else if (!encoder && FSeenEncoder && !FEncoderTurns.empty())
        FEncoderTurns.back().second = now;
    FSeenEncoder = encoder;
    if (FCounterEvents.size() > StationMaxCounterEvents)
        FCounterEvents.erase(FCounterEvents.begin(), FCounterEvents.begin() + std::ptrdiff_t(StationMaxCounterEvents / 2));
    if (FEncoderTurns.size() > StationMaxCounterEvents)
        FEncoderTurns.erase(FEncoderTurns.begin(), FEncoderTurns.begin() + std::ptrdiff_t(StationMaxCounterEvents / 2));
}

void TStationRouting::SetExternalInput(std::int32_t AInput, std::optional<TStationChannelInput> ASource)
{
    {
        std::lock_guard guard(FLock);
        if (AInput < 0 || AInput >= ChannelCount())
            return;
        if (ASource)
            FExternalInputs[AInput] = *ASource;
        else
            FExternalInputs.erase(AInput);
    }
    Reroute();
}

void TStationRouting::SetThermocoupleConnectorInputs(const std::vector<std::int32_t>& AInputs,
                                                     std::function<double(char AType, double ATemperature)> AEmf,
                                                     double AColdJunction)
{
    {
        std::lock_guard guard(FLock);
        FThermocoupleInputs.insert(AInputs.begin(), AInputs.end());
        FThermocoupleEmf = std::move(AEmf);
        FColdJunction = AColdJunction;
    }
    Reroute();
}

// What the calibrator's thermocouple connector gives an input whose cold junction is at
// AColdJunction: the thermocouple voltage of a temperature the calibrator sources (V), its linear
// types as they stand; nothing while it sources anything else.
static std::optional<double> StationThermocoupleVolts(const TSimCalibratorOutput& AOutput,
                                               const std::function<double(char, double)>& AEmf, double AColdJunction)
{
    if (!AOutput.Operate || AOutput.Function != scfTemperature || AOutput.SensorType.compare(QLatin1String("TC"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString type = AOutput.ThermocoupleType.trimmed().toUpper();
    if (type.isEmpty())
        return std::nullopt;
    const char letter = type.at(0).toLatin1();
    if (letter == 'X')
        return AOutput.Value * 1e-5;
    if (letter == 'Z')
        return AOutput.Value * 1e-3;
    if (!AEmf)
        return std::nullopt;
    const double volts = (AEmf(letter, AOutput.Value) - AEmf(letter, AColdJunction)) / 1000;
    return std::isfinite(volts) ? std::optional<double>(volts) : std::nullopt;
}

void TStationRouting::Reroute()
{
    std::lock_guard guard(FLock);
    FollowBoardLocked();
    FollowBoardAdaptersLocked();
    const TStationBusSignal calibrator = StationCalibratorBus(FCalibrator->Output());
    const TStationBusSignal generator = StationGeneratorBus(FFunctionGenerator->Channel());
    const bool adapterCharging = StationChargeAdapterCharging(FTestBoard->CounterPins());
    const std::optional<double> thermocouple =
        FThermocoupleInputs.empty() ? std::nullopt : StationThermocoupleVolts(FCalibrator->Output(), FThermocoupleEmf, FColdJunction);
    for (std::size_t i = 0; i < FChannels.size(); ++i) {
        if (const auto external = FExternalInputs.find(std::int32_t(i)); external != FExternalInputs.end()) {
            FChannels[i]->SetInput(external->second);
            continue;
        }
        if (FThermocoupleInputs.count(std::int32_t(i)) != 0) {
            TStationChannelInput input;
            input.Kind = thermocouple ? sikCalibrator : sikOpen;
            input.Bus.Dc = thermocouple.value_or(0);
            FChannels[i]->SetInput(input);
            continue;
        }
        const int board = FBoardChannels[i];
        TStationInputRoute route;
        if (board >= 0 && std::size_t(board) < FRoute.Inputs.size())
            route = FRoute.Inputs[std::size_t(board)];
        TStationChannelInput input;
        input.Kind = route.Kind;
        input.Bus = StationCombineBuses(route.Calibrator || route.SenseCalibrator ? calibrator : TStationBusSignal(),
                                        route.FunctionGenerator ? generator : TStationBusSignal());
        input.SenseCalibrator = route.SenseCalibrator;
        if (route.CurrentReversed)
            input.Bus.DcCurrent = -input.Bus.DcCurrent;
        input.Debalance = FRoute.Debalance;
        input.InvertedBridge = FRoute.InvertedBridge;
        input.CompletionOhm = FRoute.CompletionOhm;
        input.ExcitationLoadOhm = FRoute.ExcitationLoadOhm;
        input.StatusLoop = route.StatusLoop;
        input.AdapterCharging = adapterCharging;
        FChannels[i]->SetInput(input);
    }
}

double TStationRouting::MeterInput(TSimMultimeterFunction AFunction) const { return MeterInput(AFunction, FNow()); }

double TStationRouting::MeterInput(TSimMultimeterFunction AFunction, std::int64_t ANowMs) const
{
    std::lock_guard guard(FLock);
    TStationMeterRoute meter = FRoute.Meter;
    const TSimCalibratorOutput calibrator = FCalibrator->Output();
    if (FMeterLeads >= 0) {
        // The leads on the channel's inputs: the calibrator only where the board connects it there.
        const TStationInputRoute input = std::size_t(FMeterLeads) < FRoute.Inputs.size()
                                             ? FRoute.Inputs[std::size_t(FMeterLeads)]
                                             : TStationInputRoute();
        if (input.Kind != sikCalibrator || !input.Calibrator)
            return AFunction == smfResistance ? (input.Kind == sikShort ? 0.0 : StationOpenOhm) : 0.0;
        meter.Kind = smrCalibrator;
    }
    if (meter.Kind == smrSensorSupply) {
        const int input = InputOfBoardChannelLocked(meter.Channel);
        // A polarization output behind its source resistance: the meter's 10 Mohm input divides it.
        const double source = input >= 0 ? FChannels[std::size_t(input)]->Model().PolarizationSourceOhm : 0;
        if (source > 0) {
            const double volts = FChannels[std::size_t(input)]->ExcitationOutput();
            return AFunction == smfDCVoltage ? volts * StationMeterInputOhm / (StationMeterInputOhm + source) : 0;
        }
        const double volts = input >= 0 ? FChannels[std::size_t(input)]->Model().SensorSupplyVolts
                                        : std::numeric_limits<double>::quiet_NaN();
        if (std::isfinite(volts))
            return AFunction == smfDCVoltage ? volts : 0;
        // An input without a modelled supply pin: the calibrator's terminals stand in for it.
        meter.Kind = smrCalibrator;
    }
    switch (meter.Kind) {
    case smrCalibrator: {
        if (!calibrator.Operate)
            return AFunction == smfResistance ? StationOpenOhm : 0;
        // The calibrator's current through a shunt adapter (its current posts wired to the adapter's
        // input, as the current tests prompt): with the board connecting nothing else, the meter's
        // voltage input is on the adapter's output.
        if ((calibrator.Function == scfDCCurrent || calibrator.Function == scfACCurrent)
            && (AFunction == smfDCVoltage || AFunction == smfACVoltage)) {
            for (const auto& [board, adapter] : FBoardAdapters)
                if (adapter && adapter->Spec().Kind == sakShunt)
                    return adapter->Output(calibrator, sikOpen, AFunction, double(ANowMs));
        }
        switch (AFunction) {
        case smfDCVoltage:
            return calibrator.Function == scfDCVoltage ? calibrator.Value
                   : calibrator.Function == scfACVoltage ? calibrator.DCOffset : 0;
        case smfACVoltage: return calibrator.Function == scfACVoltage ? calibrator.Value : 0;
        case smfDCCurrent: return calibrator.Function == scfDCCurrent ? calibrator.Value : 0;
        case smfACCurrent: return calibrator.Function == scfACCurrent ? calibrator.Value : 0;
        case smfResistance: return calibrator.Function == scfResistance ? calibrator.Value : StationOpenOhm;
        }
        return 0;
    }
    case smrAnalogOutput:
        return AFunction == smfDCVoltage ? BoardOutputValue(meter.Channel) : 0;
    case smrSupply5V:
    case smrSupply12V: {
        if (AFunction != smfDCVoltage)
            return 0;
        const std::size_t line = meter.Kind == smrSupply5V ? 0 : 1;
        const auto own = FChannelSupplies.find(meter.Channel);
        return own != FChannelSupplies.end() ? own->second[line] : FSupplies[line];
    }
    case smrCanSupply5V:
    case smrCanSupply12V:
        if (AFunction != smfDCVoltage || meter.Channel < 0 || std::size_t(meter.Channel) >= FCanSupplies.size())
            return 0;
        return FCanSupplies[std::size_t(meter.Channel)][meter.Kind == smrCanSupply5V ? 0 : 1];
    default:
        break;
    }
    // An adapter on the routed channel's cable puts its output on the excitation bus: in the board's
    // adapter modes, and whenever the carrier's input behind it is the one on the cable.
    const auto carrierOnCable = [&]() {
        const auto wired = FBoardAdapterInputs.find(meter.Channel);
        return wired != FBoardAdapterInputs.end() && InputOfBoardChannelLocked(meter.Channel) == wired->second;
    };
    if (meter.Kind == smrExcitationVoltage && (FRoute.AdapterMode || carrierOnCable())) {
        const auto adapter = FBoardAdapters.find(meter.Channel);
        if (adapter != FBoardAdapters.end() && adapter->second) {
            const TStationInputKind kind = meter.Channel >= 0 && std::size_t(meter.Channel) < FRoute.Inputs.size()
                                               ? FRoute.Inputs[std::size_t(meter.Channel)].Kind
                                               : sikOpen;
            return adapter->second->Output(calibrator, kind, AFunction, double(ANowMs));
        }
    }
    // An IEPE adapter on the routed channel's cable: the board's IEPE modes meet its supply, not the
    // input behind it; while the cable carries another device's inputs, theirs.
    if ((meter.Kind == smrInputVoltage || meter.Kind == smrInputCurrent) && (FRoute.AdapterMode || carrierOnCable())) {
        const auto adapter = FBoardAdapters.find(meter.Channel);
        if (adapter != FBoardAdapters.end() && adapter->second && adapter->second->Spec().Kind == sakIEPE) {
            if (meter.Kind == smrInputVoltage)
                return AFunction == smfDCVoltage ? adapter->second->IEPEOpenVoltage() : AFunction == smfResistance ? StationOpenOhm : 0;
            return AFunction == smfDCCurrent ? adapter->second->IEPECurrent() : 0;
        }
    }
    // The excitation of the input on the routed board channel.
    const int input = InputOfBoardChannelLocked(meter.Channel);
    if (input < 0)
        return AFunction == smfResistance ? StationOpenOhm : 0;
    const TStationChannel& channel = *FChannels[std::size_t(input)];
    switch (meter.Kind) {
    case smrInputVoltage:
        // The meter's input impedance does not load the IEPE source.
        return AFunction == smfDCVoltage ? channel.IEPEOpenVoltage() : AFunction == smfResistance ? StationOpenOhm : 0;
    case smrInputCurrent:
        return AFunction == smfDCCurrent ? channel.IEPECurrent() / 1000 : 0;
    case smrInputTypeResistance: {
        if (AFunction != smfResistance)
            return 0;
        const double ohm = channel.InputTypeResistance();
        return std::isfinite(ohm) ? ohm : StationOpenOhm;
    }
    default:
        break;
    }
    const TStationAmplifierState state = channel.Amplifier();
    const double excitation = channel.ExcitationOutput();
    const bool volts = StationIsVolts(state);
    const bool ac = state.ExcitationType.compare(QLatin1String("AC"), Qt::CaseInsensitive) == 0;
    switch (meter.Kind) {
    case smrExcitationVoltage:
        if (AFunction == smfDCVoltage)
            return volts && !ac ? excitation : 0;
        return AFunction == smfACVoltage && volts && ac ? excitation : 0;
    case smrExcitationCurrent:
        if (AFunction != smfDCCurrent)
            return 0;
        // A voltage output into the meter's current input drives the current it limits to.
        return volts ? channel.ExcitationShortCircuitCurrent() / 1000 : excitation / 1000;
    case smrExcitationIntoCalibrator:
        if (AFunction != smfDCVoltage || volts || !calibrator.Operate || calibrator.Function != scfResistance)
            return 0;
        return excitation / 1000 * calibrator.Value;
    case smrBridgeExcitation: {
        if (AFunction != smfDCVoltage || !volts)
            return 0;
        // Two arms in series on each side, the completion's 2000 ohm in parallel, behind the lead.
        const double ohm = state.BridgeOhm;
        const double load = 2 * ohm * 2000 / (2 * ohm + 2000);
        return excitation * load / (load + StationLeadOhm);
    }
    default:
        return 0;
    }
}

double TStationRouting::CounterValueAt(std::int32_t ACounter, int AWhat, double AStartMs, double AMs) const
{
    std::lock_guard guard(FLock);
    const TStationCounterFaults faults = CounterFaults(ACounter);
    if (AWhat == scvCount) {
        double count = 0;
        for (const TCounterEvent& event : FCounterEvents) {
            if (event.Ms < AStartMs || event.Ms > AMs)
                continue;
            if (event.Line >= 0) {
                count += event.Line == faults.Line ? 1 : 0;
                continue;
            }
            const int pulses = faults.Line == 2 ? 1 : StationBurstPulses;
            const double sent = std::min<double>(pulses, std::floor((AMs - event.Ms) * StationPulsesPerMs) + 1);
            const double missed = faults.Line == 2 ? 0 : faults.MissedPulses;
            count += std::max(0.0, std::min(sent, pulses - missed));
        }
        return count;
    }
    if (AWhat == scvMinimum)
        return 0;
    double turned = 0;
    for (const auto& turn : FEncoderTurns) {
        const double from = std::max(turn.first, AStartMs);
        const double to = std::min(turn.second, AMs);
        if (to > from)
            turned += (to - from) / StationEncoderTurnMs * 360;
    }
    return std::min(360.0, turned) * (1 + faults.EncoderError);
}

void TStationRouting::Bind(TSimulatedMarokin& AApp)
{
    const std::weak_ptr<TStationRouting> self = weak_from_this();
    const std::weak_ptr<TSimulatedMarokin> app = AApp.weak_from_this();
    const bool uncalibrated = AApp.Uncalibrated();
    {
        // A device's run: the multimeter is back in its usual place.
        std::lock_guard guard(FLock);
        FMeterLeads = -1;
    }
    // The external devices' samples of an input that has not changed since the application's
    // clock last went ahead are as good as new ones; those made before a change never are.
    AApp.SetExternalChangeCount(&StationInputChangeCount);
    AApp.SetExternalChangeTime(&StationInputChangedSteadyMs);
    const auto& inputs = AApp.AnalogInputs();
    // Input n of the station is the application's n-th place that the station wires by its place.
    std::size_t n = 0;
    for (std::size_t i = 0; i < inputs.size() && n < FChannels.size(); ++i) {
        if (inputs[i]->Unwired())
            continue;
        const std::size_t number = n++;
        TStationChannel& channel = *FChannels[number];
        channel.SetAmplifier(TStationAmplifierState()); // a new instance starts from the defaults
        channel.SetUncalibrated(uncalibrated);
        inputs[i]->SetSignal(std::make_shared<TStationInputSignal>(self, app, std::int32_t(number)));
        HookAmplifier(AApp, i, std::int32_t(number));
        const QString records = channel.ChargeAdapterRecords();
        if (!records.isEmpty() && i < AApp.AmplifierSlots().size())
            AApp.AmplifierSlots()[i]->SetTeds(QByteArray(), records);
        if (i < AApp.AmplifierSlots().size())
            AApp.AmplifierSlots()[i]->SetTedsSource([self, number]() -> std::optional<QByteArray> {
                const auto routing = self.lock();
                if (!routing)
                    return std::nullopt;
                return routing->BoardTedsOn(std::int32_t(number));
            });
    }
    std::vector<TSimulatedChannelPtr> outputs;
    std::vector<TSimulatedChannelPtr> counters;
    for (const TSimulatedChannelPtr& channel : AApp.AllChannels()) {
        if (channel->GroupId() == daqapp::cgAnalogOutput)
            outputs.push_back(channel);
        else if (channel->GroupId() == daqapp::cgCounter)
            counters.push_back(channel);
    }
    for (std::size_t j = 0; j < outputs.size(); ++j) {
        outputs[j]->SetOnOutput([self, j](TSimulatedChannel&, double AValue) {
            const auto routing = self.lock();
            if (!routing)
                return;
            std::lock_guard guard(routing->FLock);
            routing->SetAnalogOutputLocked(j, AValue);
        });
    }
    // The device's counter k is counter input k.
    std::vector<std::int32_t> numbers(counters.size());
    for (std::size_t k = 0; k < counters.size(); ++k)
        numbers[k] = std::int32_t(k);
    BindCounters(AApp, counters, numbers);
    if (FGeneration == 1 && !AApp.CANPortList().empty())
        FTestBoard->AttachTo(*AApp.CANPortList().front());
    // The second generation's CAN line is cabled to the application's first CAN port, the port
    // the program checks a device's CAN connection on, and to the further ports set.
    if (FGeneration == 2) {
        const std::size_t ports = std::min(AApp.CANPortList().size(), std::size_t(std::max(1, BoardCanLinePorts())));
        for (std::size_t p = 0; p < ports; ++p)
            FTestBoard->AttachCanLineTo(*AApp.CANPortList()[p]);
    }
    Reroute();
}

void TStationRouting::BindCounters(TSimulatedMarokin& AApp, const std::vector<TSimulatedChannelPtr>& AChannels,
                                   const std::vector<std::int32_t>& ACounters)
{
    const std::weak_ptr<TStationRouting> self = weak_from_this();
    const std::weak_ptr<TSimulatedMarokin> app = AApp.weak_from_this();
    const std::size_t count = std::min(AChannels.size(), ACounters.size());
    for (std::size_t k = 0; k < count; ++k)
        AChannels[k]->SetSignal(std::make_shared<TStationCounterSignal>(self, app, ACounters[k], scvCount));
    for (std::size_t k = 0; k < count; ++k) {
        const QString name = AChannels[k]->Name();
        const QString serial = AChannels[k]->DeviceSerial();
        AApp.AddChannel(daqapp::cgCounter, name + QStringLiteral("/MIN"), serial)
            ->SetSignal(std::make_shared<TStationCounterSignal>(self, app, ACounters[k], scvMinimum));
        AApp.AddChannel(daqapp::cgCounter, name + QStringLiteral("/MAX"), serial)
            ->SetSignal(std::make_shared<TStationCounterSignal>(self, app, ACounters[k], scvMaximum));
    }
}

void TStationRouting::BindInput(TSimulatedMarokin& AApp, const TSimulatedChannel& AChannel, std::int32_t AInput)
{
    const auto& inputs = AApp.AnalogInputs();
    const auto it = std::find_if(inputs.begin(), inputs.end(),
                                 [&AChannel](const TSimulatedChannelPtr& AInputChannel) { return AInputChannel.get() == &AChannel; });
    if (it == inputs.end() || AInput < 0 || AInput >= ChannelCount())
        return;
    Channel(AInput).SetAmplifier(TStationAmplifierState()); // a new instance starts from the defaults
    const std::size_t slot = std::size_t(it - inputs.begin());
    HookAmplifier(AApp, slot, AInput);
    // The device samples on the steady clock: a filter's response follows its change there.
    (*it)->SetExternalResponse([self = weak_from_this(), AInput]() -> std::optional<TExternalResponse> {
        const auto routing = self.lock();
        if (!routing || AInput >= routing->ChannelCount())
            return std::nullopt;
        const std::optional<TStationEvolution> evolution = routing->Channel(AInput).Evolution();
        if (!evolution)
            return std::nullopt;
        return TExternalResponse{evolution->SinceMs, evolution->SinceSteadyMs, evolution->SettledAfterMs};
    });
    if (slot < AApp.AmplifierSlots().size())
        AApp.AmplifierSlots()[slot]->SetTedsSource([self = weak_from_this(), AInput]() -> std::optional<QByteArray> {
            const auto routing = self.lock();
            return routing ? routing->BoardTedsOn(AInput) : std::nullopt;
        });
}

void TStationRouting::HookAmplifier(TSimulatedMarokin& AApp, std::size_t ASlot, std::int32_t AInput)
{
    if (ASlot >= AApp.AmplifierSlots().size())
        return;
    const std::weak_ptr<TStationRouting> self = weak_from_this();
    const std::weak_ptr<TSimulatedMarokin> app = AApp.weak_from_this();
    TSimulatedAmplifier& amplifier = AApp.AmplifierSlots()[ASlot]->Amplifier();
    amplifier.SetOnControl([self, app, ASlot, AInput](std::int32_t ACode) {
        const auto routing = self.lock();
        const auto instance = app.lock();
        if (routing && instance)
            routing->ApplyAmplifier(*instance, ASlot, AInput, ACode);
    });
    amplifier.SetResponder([self, AInput](std::int32_t ACode, const QVariant& AIn, QVariant& AOut) {
        const auto routing = self.lock();
        if (!routing)
            return false;
        if (ACode == 273) {
            const auto adapter = routing->BoardAdapter(routing->BoardChannel(AInput));
            const std::optional<QByteArray> answer =
                adapter ? adapter->Answer(AIn.toByteArray(), double(routing->NowMs())) : std::nullopt;
            if (answer)
                AOut = *answer;
            return answer.has_value();
        }
        return routing->Channel(AInput).Answer(ACode, AIn, AOut);
    });
}

void TStationRouting::ApplyAmplifier(TSimulatedMarokin& AApp, std::size_t ASlot, std::int32_t AInput, std::int32_t ACode)
{
    // Settings take effect with the update; the bridge short and the charge generator at once.
    const TSimulatedAmplifier& amplifier = AApp.AmplifierSlots()[ASlot]->Amplifier();
    TStationChannel& channel = Channel(AInput);
    TStationAmplifierState state;
    if (ACode == 211 || ACode == 250) {
        state = channel.Amplifier();
        if (ACode == 211)
            state.Short = amplifier.Setting(211).toBool();
        else
            state.ChargeInjection = amplifier.Setting(250).toInt() != 0;
        channel.SetAmplifier(state);
        return;
    }
    if (ACode != 10000)
        return;
    const auto read = [&](std::int32_t ASettingCode, auto& AField, auto AConvert) {
        const QVariant value = amplifier.Setting(ASettingCode);
        if (value.isValid())
            AField = AConvert(value);
    };
    const auto toInt = [](const QVariant& AValue) { return std::int32_t(AValue.toInt()); };
    const auto toDouble = [](const QVariant& AValue) { return AValue.toDouble(); };
    const auto toText = [](const QVariant& AValue) { return AValue.toString(); };
    const auto toBool = [](const QVariant& AValue) { return AValue.toBool(); };
    read(104, state.MeasurementMode, toInt);
    read(113, state.Range, toInt);
    read(118, state.SecondPath, toBool);
    read(124, state.LowPass, toInt);
    read(134, state.HighPass, toInt);
    read(144, state.InputType, toInt);
    read(174, state.IEPEIndex, toInt);
    read(176, state.Excitation, toDouble);
    read(184, state.ExcitationUnit, toText);
    read(187, state.ExcitationType, toText);
    read(207, state.BridgeOhm, toDouble);
    read(202, state.BridgeType, toInt);
    read(205, state.Shunt, toInt);
    read(206, state.ShuntOn, toBool);
    read(211, state.Short, toBool);
    read(250, state.ChargeInjection, [](const QVariant& AValue) { return AValue.toInt() != 0; });
    read(230, state.OffsetDacCode, toInt);
    // A follower measures in its leader's mode while the leader does.
    std::vector<std::pair<std::int32_t, TStationAmplifierState>> followers;
    {
        std::lock_guard guard(FLock);
        if (const auto follower = FModeLeaders.find(AInput); follower != FModeLeaders.end()) {
            follower->second.OwnMode = state.MeasurementMode;
            if (Channel(follower->second.Leader).Amplifier().MeasurementMode == follower->second.Mode)
                state.MeasurementMode = follower->second.Mode;
        }
        for (auto& [input, leader] : FModeLeaders)
            if (leader.Leader == AInput) {
                TStationAmplifierState followed = Channel(input).Amplifier();
                const std::int32_t mode = state.MeasurementMode == leader.Mode ? leader.Mode : leader.OwnMode;
                if (followed.MeasurementMode != mode) {
                    followed.MeasurementMode = mode;
                    followers.emplace_back(input, followed);
                }
            }
    }
    // Only an update that changes the settings moves the cable: the application sending every
    // amplifier its settings again leaves it where it was.
    const TStationAmplifierState before = channel.Amplifier();
    const bool changed = before.MeasurementMode != state.MeasurementMode || before.Range != state.Range
                         || before.LowPass != state.LowPass || before.HighPass != state.HighPass
                         || before.InputType != state.InputType || before.Excitation != state.Excitation
                         || before.ExcitationType != state.ExcitationType || before.IEPEIndex != state.IEPEIndex;
    if (changed) {
        std::lock_guard guard(FLock);
        if (AInput >= 0) {
            if (FLastUpdates.size() <= std::size_t(AInput))
                FLastUpdates.resize(std::size_t(AInput) + 1, 0);
            FLastUpdates[std::size_t(AInput)] = ++FUpdateCount;
        }
    }
    channel.SetAmplifier(state);
    for (const auto& [input, followed] : followers)
        Channel(input).SetAmplifier(followed);
}

void TStationRouting::SetMeasurementModeLeader(std::int32_t AFollower, std::int32_t ALeader, std::int32_t AMode)
{
    std::lock_guard guard(FLock);
    FModeLeaders[AFollower] = {ALeader, AMode, Channel(AFollower).Amplifier().MeasurementMode};
}

} // namespace velmora::platform::station
