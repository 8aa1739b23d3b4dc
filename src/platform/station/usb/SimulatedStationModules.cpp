#include "platform/station/usb/SimulatedStationModules.h"

#include "platform/station/Station.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace velmora::platform::station {

namespace {

constexpr std::uint8_t StationModulesDs2431 = 0x2D;

std::shared_ptr<TSimOneWireChip> StationModulesChip(const std::array<std::uint8_t, 6>& ASerial, const QByteArray& APage)
{
    auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationModulesDs2431, ASerial));
    chip->Memory.replace(0, APage.size(), APage);
    return chip;
}

void StationModulesPlug(TSimulatedAmplBus& ABus, std::int32_t ASlot, std::uint8_t AType, std::uint32_t ASerial,
                        std::vector<std::uint16_t> ARanges, std::shared_ptr<TSimOneWireChip> AChip)
{
    TSimAmplModule module;
    module.Memory.Ranges = std::move(ARanges);
    module.ModuleType = AType;
    module.Serial = ASerial;
    module.FWVersion = 0x0200;
    TSimAmplEepromRecord record;
    record.ModuleType = AType;
    record.SerialNumber2 = ASerial;
    record.CalDay = 15;
    record.CalMonth = 3;
    record.CalYear = 2024;
    module.Memory.Eeprom = MakeSimAmplEeprom(record, TSimAmplEepromState::NotAdjusted);
    module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
    module.TedsLines[0]->SetChip(std::move(AChip));
    ABus.Plug(ASlot, module);
}

} // namespace

QByteArray StationSensorTedsPage()
{
    return QByteArray::fromHex("4b6a40062004bbaa0364b01308000000102b01000000000e0000000000000000");
}

QByteArray StationAdapterTedsPage()
{
    return QByteArray::fromHex("566a8000200467120025dc30d882c160310000c01f321cb66e62250080b63800");
}

void PlugStationAmplifierModules(TSimulatedAmplBus& ABus)
{
    // The IEPE module's ranges of 10 V and 0.5 V, the voltage module's of 50 V and 5 V.
    StationModulesPlug(ABus, 0, 1, 0x00C45B11, {100, 5},
                       StationModulesChip({0x11, 0x5B, 0xC4, 0x00, 0x00, 0x00}, StationSensorTedsPage()));
    StationModulesPlug(ABus, 1, 6, 0x00C45B12, {500, 50},
                       StationModulesChip({0x12, 0x5B, 0xC4, 0x00, 0x00, 0x00}, StationAdapterTedsPage()));
}

namespace {

std::uint64_t StationModulesMix(std::uint64_t AValue)
{
    AValue += 0x9E3779B97F4A7C15ull;
    AValue = (AValue ^ (AValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    AValue = (AValue ^ (AValue >> 27)) * 0x94D049BB133111EBull;
    return AValue ^ (AValue >> 31);
}

// A value in [-1, 1) fixed by the serial number, the range, the path and what it is for.
double StationModulesDraw(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath, std::uint32_t AWhat)
{
    const std::uint64_t key = (std::uint64_t(ASerial) << 32) ^ (std::uint64_t(std::uint32_t(ARange)) << 8)
                              ^ (ASecondPath ? 0x80u : 0u) ^ AWhat;
    return double(StationModulesMix(key) >> 11) / 4503599627370496.0 - 1.0; // 2^52
}

void StationModulesFollowRanges(const TSimAmplModule& AModule, TStationAmplifierModel& AModel)
{
    if (AModule.Memory.Ranges.empty())
        return;
    AModel.Ranges.clear();
    for (const std::uint16_t range : AModule.Memory.Ranges)
        AModel.Ranges.push_back(range / 10.0);
}

std::optional<std::uint16_t> StationModulesCmr(const TSimAmplModule& AModule, std::uint8_t ACmd)
{
    const auto& settings = AModule.Settings[0];
    const auto it = settings.find(ACmd);
    if (it == settings.end() || it->second.isEmpty())
        return std::nullopt;
    return static_cast<std::uint8_t>(it->second[0]);
}

void StationModulesFollowSlot(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput,
                              const TStationModuleMemoryReader& AReader, std::int32_t ASlot)
{
    if (ASlot < 0 || ASlot > 8 || AFirstInput + ASlot >= AStation.ChannelCount())
        return;
    const std::optional<TSimAmplModule> module = ABus.Module(ASlot);
    if (!module)
        return;
    TStationChannel& channel = AStation.Channel(AFirstInput + ASlot);
    const TStationModuleCorrections corrections =
        AReader ? AReader(module->ModuleType, module->Memory.Eeprom) : TStationModuleCorrections();
    TStationAmplifierModel model = channel.Model();
    StationModulesFollowRanges(*module, model);
    model.HasSecondPath = corrections.TwoPaths;
    std::set<std::int32_t> ranges;
    for (std::size_t r = 0; r < model.Ranges.size(); ++r)
        ranges.insert(std::int32_t(r));
    for (const auto& entry : corrections.Coefficients)
        ranges.insert(entry.first.first);
    for (const std::int32_t range : ranges)
        for (const bool second : {false, true}) {
            const TStationModuleRangeError error = StationModuleRangeError(module->Serial, range, second, module->ModuleType);
            channel.SetRangeError(range, error.GainError, error.Offset, second);
        }
    TStationChannelErrors errors = channel.Errors();
    StationModuleIEPEErrors(module->Serial, errors);
    channel.SetErrors(errors);
    channel.ResetCoefficients();
    for (const auto& [key, coefficients] : corrections.Coefficients)
        channel.SetCoefficients(key.first, coefficients, key.second);
    channel.FollowCmrSettings(0, StationModulesCmr(*module, 234), StationModulesCmr(*module, 236));
    channel.SetModel(model);
}

} // namespace

TStationModuleRangeError StationModuleRangeError(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath)
{
    TStationModuleRangeError error;
    error.GainError = -0.13 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1);
    error.Offset = 0.0005 * StationModulesDraw(ASerial, ARange, ASecondPath, 2);
    return error;
}

TStationModuleRangeError StationModuleRangeError(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath,
                                                 std::uint8_t AModuleType)
{
    // The IEPE modules' second path measures with the core of their 0.5 V range (range 1).
    if ((AModuleType == 1 || AModuleType == 5) && ASecondPath)
        return StationModuleRangeError(ASerial, 1, false, AModuleType);
    TStationModuleRangeError error = StationModuleRangeError(ASerial, ARange, ASecondPath);
    // The raw main path's nominal gain by module type and range, where the amplifier scales it so.
    struct TNominal {
        std::uint8_t ModuleType;
        std::int32_t Range;
        double Gain;
    };
    static constexpr TNominal nominals[] = {{1, 0, 1.0 / 1.35}, {6, 0, 1.0 / 2.35}};
    for (const TNominal& nominal : nominals)
        if (!ASecondPath && nominal.ModuleType == AModuleType && nominal.Range == ARange)
            error.GainError = nominal.Gain * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    return error;
}

void StationModuleFilters(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != 1 && AModuleType != 6)
        return;
    AModel.AntiAliasOrder = 3;
    AModel.AntiAliasCorner = 63000;
    if (AModuleType == 6) {
        AModel.LowPassCorners = {0, 5000};
        AModel.LowPassOrders = {1, 2};
    } else {
        AModel.LowPassCorners = {0};
        AModel.HighPassCorners = {0, 1.0};
    }
}

void StationModuleIEPESource(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != 1)
        return;
    AModel.MeasurementKinds = {mkVoltage, mkIEPE};
    AModel.IEPECurrents = {4, 8};
    AModel.IEPEComplianceVolts = 24;
}

void StationModuleIEPEErrors(std::uint32_t ASerial, TStationChannelErrors& AErrors)
{
    const auto magnitude = [ASerial](std::uint32_t AWhat, double ALow, double AHigh) {
        const double draw = StationModulesDraw(ASerial, 0, false, AWhat);
        const double size = ALow + (AHigh - ALow) * std::fabs(draw);
        return draw < 0 ? -size : size;
    };
    AErrors.IEPECurrentError = magnitude(3, 0.002, 0.03);
    AErrors.IEPEVoltageError = magnitude(4, 0.001, 0.01);
}

void FollowStationAmplifierRanges(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput)
{
    for (std::int32_t slot = 0; slot <= 8 && AFirstInput + slot < AStation.ChannelCount(); ++slot) {
        const std::optional<TSimAmplModule> module = ABus.Module(slot);
        if (!module || module->Memory.Ranges.empty())
            continue;
        TStationChannel& channel = AStation.Channel(AFirstInput + slot);
        TStationAmplifierModel model = channel.Model();
        StationModulesFollowRanges(*module, model);
        channel.SetModel(model);
    }
}

void FollowStationAmplifierModules(TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput,
                                   TStationModuleMemoryReader AReader)
{
    TSimulatedAmplBus* bus = &ABus;
    TStation* station = &AStation;
    auto follow = [bus, station, AFirstInput, reader = std::move(AReader)](std::int32_t ASlot) {
        StationModulesFollowSlot(*bus, *station, AFirstInput, reader, ASlot);
    };
    for (std::int32_t slot = 0; slot <= 8; ++slot)
        follow(slot);
    ABus.SetOnModuleChanged(std::move(follow));
}

void StopFollowingStationAmplifierModules(TSimulatedAmplBus& ABus)
{
    ABus.SetOnModuleChanged(nullptr);
}

} // namespace velmora::platform::station
