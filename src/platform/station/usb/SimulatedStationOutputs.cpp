// The output modules of the station's first rack: their station outputs, hidden errors and
// application channels.
#include "platform/station/usb/SimulatedStationOutputs.h"

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/station/Station.h"
#include "platform/station/StationDraw.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QString>

#include <cmath>
#include <utility>
#include <vector>

namespace velmora::platform::station {

namespace {

constexpr std::int32_t StationOutputBoardChannels = 8;

// The output module kinds: the eight-output module's output k is on the board channel k mod 8,
// the single output on the board channel of the module's slot mod 8.
struct TStationOutputKind {
    std::uint8_t Type;
    std::int32_t Outputs;
    bool OnSlotsChannel;
};
constexpr TStationOutputKind StationOutputKinds[] = {{7, 8, false}, {40, 1, true}};

const TStationOutputKind* StationOutputKind(std::uint8_t AType)
{
    for (const TStationOutputKind& kind : StationOutputKinds)
        if (kind.Type == AType)
            return &kind;
    return nullptr;
}

// A size between ALow and AHigh of either sign, fixed by the serial number, the output and what
// it is for.
double StationOutputsDraw(std::uint32_t ASerial, std::int32_t AOutput, std::uint32_t AWhat, double ALow, double AHigh)
{
    const std::uint64_t key = (std::uint64_t(ASerial) << 32) ^ (std::uint64_t(std::uint32_t(AOutput)) << 8) ^ AWhat
                              ^ 0xA0000000ull;
    const double draw = StationDraw(key);
    const double size = ALow + (AHigh - ALow) * std::fabs(draw);
    return draw < 0 ? -size : size;
}

// An output module's slot while the station runs: its serial number and the station outputs of
// its outputs, in order.
struct TStationOutputSlot {
    std::int32_t Slot = 0;
    std::uint8_t Type = 0;
    std::uint32_t Serial = 0;
    QString SerialText;
    std::vector<std::int32_t> Outputs;
};

// The serial number the module reports, as the application lists its channels under it: the
// serial it answers with, below the EEPROM's second serial word from record version 6 on
// (hexadecimal, at least eight digits, ten with a second word).
QString StationOutputsSerialText(const TSimAmplModule& AModule)
{
    const std::uint8_t version = AModule.Memory.Eeprom[36];
    std::uint32_t second = 0;
    if (version != 0xFF && version > 5)
        for (int i = 3; i >= 0; --i)
            second = (second << 8) | AModule.Memory.Eeprom[std::size_t(28 + i)];
    const std::uint64_t value = (std::uint64_t(second) << 32) | AModule.Serial;
    return QString::number(value, 16).toUpper().rightJustified(second == 0 ? 8 : 10, QLatin1Char('0'));
}

} // namespace

TStationOutputErrors StationModuleOutputErrors(std::uint32_t ASerial, std::int32_t AOutput)
{
    TStationOutputErrors errors;
    errors.GainError = StationOutputsDraw(ASerial, AOutput, 1, 0.005, 0.02);
    errors.Offset = StationOutputsDraw(ASerial, AOutput, 2, 0.002, 0.010);
    errors.FastGainError = StationOutputsDraw(ASerial, AOutput, 3, 0.001, 0.004);
    return errors;
}

double StationModuleOutputValue(const TStationCoefficients& APair, const TStationOutputErrors& AErrors, double AValue,
                                double ARate, bool AUncalibrated)
{
    const bool fast = ARate > StationOutputFastAboveRate;
    double value = AValue;
    if (!AUncalibrated) {
        const bool fastPair = APair.FastAboveRate > 0 && ARate > APair.FastAboveRate;
        value = fastPair ? APair.FastGain * (AValue - APair.FastOffset) : APair.Gain * (AValue - APair.Offset);
    }
    return value * (1 + AErrors.GainError) * (fast ? 1 + AErrors.FastGainError : 1.0) + AErrors.Offset;
}

void PlugStationModuleOutputs(const std::shared_ptr<TSimulatedUsbDevice>& ADevice, TStation& AStation,
                              TStationModuleMemoryReader AReader)
{
    if (!ADevice)
        return;
    TStationRouting& routing = AStation.Routing();
    std::vector<TStationOutputSlot> slots;
    for (std::int32_t slot = 0; slot < 8; ++slot) {
        const std::optional<TSimAmplModule> module = ADevice->Fpga().AmplBus().Module(slot);
        const TStationOutputKind* kind = module ? StationOutputKind(module->ModuleType) : nullptr;
        if (kind == nullptr)
            continue;
        TStationOutputSlot entry;
        entry.Slot = slot;
        entry.Type = kind->Type;
        entry.Serial = module->Serial;
        entry.SerialText = StationOutputsSerialText(*module);
        // The routing keeps no errors of these outputs: the module's own model below puts them in,
        // its fast mode included.
        for (std::int32_t k = 0; k < kind->Outputs; ++k)
            entry.Outputs.push_back(routing.AddOutput((kind->OnSlotsChannel ? slot : k) % StationOutputBoardChannels));
        slots.push_back(std::move(entry));
    }
    if (slots.empty())
        return;
    const std::weak_ptr<TSimulatedUsbDevice> deviceRef = ADevice;
    const std::weak_ptr<TStationRouting> routingRef = AStation.RoutingPtr();
    AStation.AddAppCreatedHook([slots, deviceRef, routingRef, AReader](TSimulatedMarokin& AApp) {
        const std::weak_ptr<TSimulatedMarokin> appRef = AApp.weak_from_this();
        for (const TStationOutputSlot& slot : slots) {
            const QString& serial = slot.SerialText;
            for (std::int32_t k = 0; k < std::int32_t(slot.Outputs.size()); ++k) {
                const TSimulatedChannelPtr channel =
                    AApp.AddChannel(daqapp::cgAnalogOutput, QStringLiteral("%1/AO %2").arg(serial).arg(k + 1), serial);
                const std::int32_t output = slot.Outputs[std::size_t(k)];
                const std::int32_t index = slot.Slot;
                const std::uint32_t moduleSerial = slot.Serial;
                const std::uint8_t type = slot.Type;
                // Called on the application's thread with its lock held; the module's EEPROM is
                // read as the value is set, so that what an adjustment wrote takes effect at once.
                channel->SetOnOutput([deviceRef, routingRef, appRef, AReader, output, index, moduleSerial, type,
                                      k](TSimulatedChannel&, double AValue) {
                    const auto device = deviceRef.lock();
                    const auto routing = routingRef.lock();
                    const auto app = appRef.lock();
                    if (!device || !routing || !app)
                        return;
                    const std::optional<TSimAmplModule> module = device->Fpga().AmplBus().Module(index);
                    if (!module || module->ModuleType != type || module->Serial != moduleSerial)
                        return;
                    TStationCoefficients pair;
                    if (AReader) {
                        const TStationModuleCorrections corrections = AReader(module->ModuleType, module->Memory.Eeprom);
                        if (std::size_t(k) < corrections.Outputs.size())
                            pair = corrections.Outputs[std::size_t(k)];
                    }
                    routing->SetAnalogOutput(output,
                                             StationModuleOutputValue(pair, StationModuleOutputErrors(moduleSerial, k), AValue,
                                                                      app->SampleRateNow(), app->Uncalibrated()));
                });
            }
        }
    });
}

std::vector<std::int32_t> PlugStationModuleCounters(const std::shared_ptr<TSimulatedUsbDevice>& ADevice,
                                                    TStation& AStation)
{
    if (!ADevice)
        return {};
    // The serial number each counter is listed under and its counter input, in slot order.
    std::vector<std::pair<QString, std::int32_t>> counters;
    for (std::int32_t slot = 0; slot < 8; ++slot) {
        const std::optional<TSimAmplModule> module = ADevice->Fpga().AmplBus().Module(slot);
        if (!module)
            continue;
        const std::int32_t count = StationModuleCounterCount(module->ModuleType, module->HWVersion);
        for (std::int32_t k = 0; k < count; ++k)
            counters.emplace_back(StationOutputsSerialText(*module), AStation.Routing().AddCounter());
    }
    if (counters.empty())
        return {};
    const std::weak_ptr<TStationRouting> routingRef = AStation.RoutingPtr();
    AStation.AddAppCreatedHook([counters, routingRef](TSimulatedMarokin& AApp) {
        const auto routing = routingRef.lock();
        if (!routing)
            return;
        std::vector<TSimulatedChannelPtr> channels;
        std::vector<std::int32_t> inputs;
        QString last;
        std::int32_t number = 0;
        for (const auto& [serial, input] : counters) {
            number = serial == last ? number + 1 : 1;
            last = serial;
            channels.push_back(AApp.AddChannel(daqapp::cgCounter, QStringLiteral("%1/CNT %2").arg(serial).arg(number), serial));
            inputs.push_back(input);
        }
        routing->BindCounters(AApp, channels, inputs);
    });
    std::vector<std::int32_t> inputs;
    for (const auto& entry : counters)
        inputs.push_back(entry.second);
    return inputs;
}

} // namespace velmora::platform::station
