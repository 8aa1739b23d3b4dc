#include "platform/station/usb/SimulatedStationModules.h"

#include "platform/station/Station.h"
#include "platform/station/StationDraw.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "platform/station/usb/SimulatedStationCharge.h"
#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationHighVoltage.h"
#include "platform/station/usb/SimulatedStationMicrophone.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"
#include "platform/station/usb/SimulatedStationUniversal.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmora::platform::station {

namespace {

constexpr std::uint8_t StationModulesDs2431 = 0x2D;

std::shared_ptr<TSimOneWireChip> StationModulesChip(const std::array<std::uint8_t, 6>& ASerial, const QByteArray& APage)
{
    auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationModulesDs2431, ASerial));
    chip->Memory.replace(0, APage.size(), APage);
    return chip;
}

// A module kind the station's rack can hold: its amplifier type, the serial number it leaves the
// factory with, its hardware version (major, PCB, assembly and front version from the top byte
// down), its range table as the module sends it (with the gain of its head) and its filter tables.
struct TStationModuleKind {
    std::uint8_t Type;
    std::uint32_t Serial;
    std::uint32_t HWVersion;
    std::uint8_t RangVer;
    std::vector<std::uint16_t> Ranges;
    std::vector<std::uint16_t> LowPass;
    std::vector<std::int16_t> HighPass;
    std::uint16_t Gain = 1;
    // The number UsbRackModules names a variant by (0: its type).
    std::uint8_t Option = 0;
};

// A range below 0.1 V in the module's range table: bit 15 set, its tenths of a volt as hundredths
// below 65536.
constexpr std::uint16_t StationModulesHundredths(std::uint16_t AHundredthsOfTenths)
{
    return static_cast<std::uint16_t>(65536 - AHundredthsOfTenths);
}

const std::vector<TStationModuleKind>& StationModuleKinds()
{
    static const std::vector<TStationModuleKind> kinds = {
        // The IEPE module: 10 V and 0.5 V.
        {1, 0x00C45B11, 0x01000000, 1, {100, 5}, {1000}, {10}},
        // The voltage module: 50 V and 5 V.
        {6, 0x00C45B12, 0x01000000, 1, {500, 50}, {1000}, {10}},
        // The high-voltage module, PCB version 0: its table holds 1000 V alone, with the gain 20
        // that makes its second range (and its second path) 50 V; the voltage module's filters.
        {StationHighVoltageModuleType, 0x00C45BC1, 0x01000000, 1, {10000}, {1000}, {10}, 20},
        // The two-path low-voltage module in its BNC variant (front version 5: sub-module 13, no
        // sensor supply, no counters): 200, 10, 1 and 0.1 V, with the gain 20 of its second path,
        // the voltage module's filters and its input coupling's 1 Hz (tenths of Hz).
        {StationLowVoltage2ModuleType, 0x00C45BD1, 0x01000005, 1, {2000, 100, 10, 1}, {1000}, {10}, 20},
        // The high-speed voltage module in its BNC variant (front version 5: sub-module 13, no
        // sensor supply, no counters), PCB version 2: eleven ranges from 100 V to 0.05 V, its
        // filters "LP Off" and "LP 100kHz".
        {17, 0x00C45B21, 0x01020005, 2, {1000, 500, 200, 100, 50, 20, 10, 5, 2, 1, StationModulesHundredths(50)},
         {0xFFFF, 10000}, {100}},
        // The high-speed high-voltage module, PCB version 2: seven ranges from 1600 V to 20 V, its
        // filters "LP Off" and "LP 100kHz".
        {15, 0x00C45B23, 0x01020000, 2, {16000, 8000, 4000, 2000, 1000, 500, 200}, {0xFFFF, 10000}, {100}},
        // The high-speed IEPE module, PCB version 2: 10, 5, 1 and 0.2 V, its filters "LP Off" and
        // "LP 100kHz", "HP 1Hz".
        {10, 0x00C45B22, 0x01020000, 2, {100, 50, 10, 2}, {0xFFFF, 10000}, {100}},
        // The analog-output module, hardware major version 2 (the increased-accuracy line): eight
        // outputs of +-10 V, no input ranges or filters of its own.
        {7, 0x00C45B31, 0x02020000, 1, {100}, {0xFFFF}, {}},
        // The single-output module: one output of +-10 V.
        {40, 0x00C45B32, 0x01020000, 1, {100}, {0xFFFF}, {}},
        // The strain-gauge module (front version 0: sub-module 2, with input-type selection):
        // 50, 10, 1 and 0.1 V, its filters "LP 100kHz" and "LP 5kHz", no input coupling.
        {4, 0x00C45B41, 0x01000000, 1, {500, 100, 10, 1}, {10000, 500}, {}},
        // The high-density voltage module (front version 1: sub-module 13, no sensor supply), PCB
        // version 2, assembly version 3: two channels, each with 100, 10, 1 and 0.1 V, its
        // filters "LP 100kHz" and "LP 5kHz", no input coupling.
        {StationHighDensityVoltageType, 0x00C45B51, 0x01020301, 1, {1000, 100, 10, 1}, {10000, 500}, {}},
        // The universal module (front version 0: sub-module 2, "ORBEN-UNI" with every sensor
        // supply), PCB version 0: 100, 10, 1 and 0.1 V, its filters "LP 100kHz" and "LP 5kHz" and
        // its input coupling's 0.16 Hz (sent negative: in mHz), the one custom high-pass filter
        // the program reads for the type.
        {42, 0x00C45B42, 0x01000000, 1, {1000, 100, 10, 1}, {10000, 500}, {-160}},
        // The charge module, hardware major version 2 and PCB version 3 (front version 0:
        // sub-module 13, no counters): 10 V and 0.5 V, its filters "LP 100kHz" and "LP 5kHz",
        // high-pass filters at 0.1, 1, 10 and 100 Hz; its charge filters in the module's memory.
        {StationChargeModuleType, 0x00C45B61, 0x02030000, 1, {100, 5}, {10000, 500}, {1, 10, 100, 1000}},
        // The high-speed charge module, hardware major version 2 and PCB version 2 (front version
        // 0: sub-module 13, no counters): 10, 5, 2, 1, 0.5, 0.2 and 0.1 V, its filters "LP Off"
        // and "LP 100kHz", the charge module's high-pass filters; its charge filters in memory.
        {StationHighSpeedChargeModuleType, 0x00C45B71, 0x02020000, 1, {100, 50, 20, 10, 5, 2, 1}, {0xFFFF, 10000},
         {1, 10, 100, 1000}},
        // The high-density IEPE module, PCB version 2: two channels, each with 10, 5, 1 and 0.2 V,
        // its filters "LP 100kHz" and "LP 5kHz", its input coupling's 0.1 and 1 Hz (tenths of Hz).
        {StationHighDensityIEPEType, 0x00C45B81, 0x01020000, 1, {100, 50, 10, 2}, {10000, 500}, {1, 10}},
        // The high-density bridge module, hardware major version 2 and PCB version 1 (front version
        // 0: sub-module 2, with its shunt and the board's TEDS): two channels, each with 10, 1, 0.1
        // and 0.01 V, its filters "LP 100kHz" and "LP 5kHz", no input coupling.
        {StationHighDensityStrainGaugeType, 0x00C45BA1, 0x02010000, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}},
        // Its first hardware (major version 1: calibration version 1, no read-back of its
        // excitation) and its variant without internal shunt (front version 7: sub-module 32, no
        // TEDS on its inputs): the same ranges and filters.
        {StationHighDensityStrainGaugeType, 0x00C45BA2, 0x01010000, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}, 1, StationHighDensityStrainGaugeV1Option},
        {StationHighDensityStrainGaugeType, 0x00C45BA3, 0x02010007, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}, 1, StationHighDensityStrainGaugeShuntlessOption},
        // The high-speed bridge module, PCB version 2 (front version 0: sub-module 2, no
        // counters): eleven ranges from 50 V to 0.02 V, its filters "LP Off" and "LP 100kHz",
        // "HP 1Hz".
        {StationHighSpeedStrainGaugeType, 0x00C45BB1, 0x01020000, 2,
         {500, 200, 100, 50, 20, 10, 4, 2, 1, StationModulesHundredths(40), StationModulesHundredths(20)},
         {0xFFFF, 10000}, {100}},
        // The multi-function bridge module (front version 1: sub-module 2, "STGM", without analog
        // output and counters): 10, 1, 0.1 and 0.05 V, its filters "LP 100kHz" and "LP 5kHz", no
        // input coupling.
        {StationStrainGaugeMultiType, 0x00C45BE1, 0x01000001, 1, {100, 10, 1, StationModulesHundredths(50)},
         {10000, 500}, {}},
        // Its second kind (front version 0: sub-module 2, without counters; hardware major version
        // 1 on PCB version 0, so calibration version 1, the internal excitation check and no
        // hardware-version change): 10, 1, 0.1 and 0.01 V, the same filters.
        {StationStrainGaugeMulti2Type, 0x00C45BF1, 0x01000000, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}},
        // Its later hardware (major version 2 on PCB version 2, so calibration version 2 and, before
        // an adjustment, the program's offer to raise its major version to 3; front version 0):
        // the same ranges and filters.
        {StationStrainGaugeMulti2Type, 0x00C45BF2, 0x02020000, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}, 1, StationStrainGaugeMulti2LaterOption},
        // Its third kind (front version 0: sub-module 2): the second kind's ranges and filters.
        {StationStrainGaugeMulti3Type, 0x00C45C01, 0x01000000, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}},
        // Its variant with the single-line counter (front version 4: sub-module 11): the same ranges
        // and filters, its counter on the board's counter lines (SimulatedStationOutputs.h).
        {StationStrainGaugeMulti3Type, 0x00C45C02, 0x01000004, 1, {100, 10, 1, StationModulesHundredths(10)},
         {10000, 500}, {}, 1, StationStrainGaugeMulti3CounterOption},
        // The microphone module: 10 V and 0.5 V, its filter "LP 100kHz", no high-pass filter to
        // switch (its input coupling is always in).
        {StationMicrophoneModuleType, 0x00C45B91, 0x01000000, 1, {100, 5}, {10000}, {}},
    };
    return kinds;
}

const TStationModuleKind* StationModuleKind(std::uint8_t AOption)
{
    for (const TStationModuleKind& kind : StationModuleKinds())
        if ((kind.Option != 0 ? kind.Option : kind.Type) == AOption)
            return &kind;
    return nullptr;
}

void StationModulesPlug(TSimulatedAmplBus& ABus, std::int32_t ASlot, const TStationModuleKind& AKind,
                        std::shared_ptr<TSimOneWireChip> AChip)
{
    TSimAmplModule module;
    module.Memory.Ranges = AKind.Ranges;
    module.Memory.RangVer = AKind.RangVer;
    module.Memory.LowPass = AKind.LowPass;
    module.Memory.HighPass = AKind.HighPass;
    module.Memory.Gain = AKind.Gain;
    module.ModuleType = AKind.Type;
    module.Serial = AKind.Serial;
    module.HWVersion = AKind.HWVersion;
    module.FWVersion = 0x0200;
    // The charge modules list their charge filters from firmware 2.1 on (the program asks for it).
    if (AKind.Type == StationChargeModuleType || AKind.Type == StationHighSpeedChargeModuleType) {
        module.Memory.ChargeHighPass = StationChargeHighPassCodes();
        module.FWVersion = 0x0201;
    }
    TSimAmplEepromRecord record;
    record.ModuleType = AKind.Type;
    // The serial number's high 32 bits (the module's serial fits in the low ones, which it
    // answers with): a second copy of it here would read as a ten-digit number of both.
    record.SerialNumber2 = 0;
    record.CalDay = 15;
    record.CalMonth = 3;
    record.CalYear = 2024;
    StationStrainGaugeRecord(AKind.Type, record, AKind.HWVersion);
    StationUniversalRecord(AKind.Type, record);
    module.Memory.Eeprom = MakeSimAmplEeprom(record, TSimAmplEepromState::NotAdjusted);
    module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
    if (AChip)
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

void PlugStationAmplifierModules(TSimulatedAmplBus& ABus, const std::vector<std::uint8_t>& ATypes)
{
    for (std::size_t slot = 0; slot < ATypes.size() && slot < 8; ++slot) {
        const TStationModuleKind* kind = StationModuleKind(ATypes[slot]);
        if (kind == nullptr)
            continue;
        // The IEPE modules' inputs hold the accelerometer's chip, the voltage module's the charge
        // calibration adapter's; the high-speed voltage modules' inputs hold none.
        std::shared_ptr<TSimOneWireChip> chip;
        const std::array<std::uint8_t, 6> chipSerial = {std::uint8_t(kind->Serial), std::uint8_t(kind->Serial >> 8),
                                                        std::uint8_t(kind->Serial >> 16), 0x00, 0x00, 0x00};
        if (kind->Type == 1 || kind->Type == 10)
            chip = StationModulesChip(chipSerial, StationSensorTedsPage());
        else if (kind->Type == 6)
            chip = StationModulesChip(chipSerial, StationAdapterTedsPage());
        StationModulesPlug(ABus, std::int32_t(slot), *kind, std::move(chip));
    }
}

namespace {

// A value in [-1, 1) fixed by the serial number, the range, the path and what it is for.
double StationModulesDraw(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath, std::uint32_t AWhat)
{
    const std::uint64_t key = (std::uint64_t(ASerial) << 32) ^ (std::uint64_t(std::uint32_t(ARange)) << 8)
                              ^ (ASecondPath ? 0x80u : 0u) ^ AWhat;
    return StationDraw(key);
}

void StationModulesFollowRanges(const TSimAmplModule& AModule, TStationAmplifierModel& AModel)
{
    if (AModule.Memory.Ranges.empty())
        return;
    AModel.Ranges.clear();
    // Tenths of a volt; with bit 15 set, hundredths of a tenth below 65536.
    for (const std::uint16_t range : AModule.Memory.Ranges)
        AModel.Ranges.push_back((range & 0x8000) != 0 ? (65536 - range) / 1000.0 : range / 10.0);
    // A table of one range with a gain above 1 (the high-voltage module's): its second range is
    // the first divided by the gain.
    if (AModel.Ranges.size() == 1 && AModule.Memory.Gain > 1)
        AModel.Ranges.push_back(AModel.Ranges[0] / AModule.Memory.Gain);
}

std::optional<std::uint16_t> StationModulesCmr(const TSimAmplModule& AModule, std::size_t ASubChannel, std::uint8_t ACmd)
{
    const auto& settings = AModule.Settings[ASubChannel];
    const auto it = settings.find(ACmd);
    if (it == settings.end() || it->second.isEmpty())
        return std::nullopt;
    return static_cast<std::uint8_t>(it->second[0]);
}

// The rack's inputs for the modules on ABus now.
std::vector<TStationModuleInput> StationModulesInputs(const TSimulatedAmplBus& ABus)
{
    std::vector<std::uint8_t> types;
    for (std::int32_t slot = 0; slot < 8; ++slot) {
        const std::optional<TSimAmplModule> module = ABus.Module(slot);
        types.push_back(module ? module->ModuleType : 0);
    }
    return StationModuleInputs(types);
}

void StationModulesFollowInput(const TSimAmplModule& AModule, TStationChannel& AChannel,
                               const TStationModuleCorrections& ACorrections, std::int32_t ASubChannel)
{
    TStationAmplifierModel model = AChannel.Model();
    StationModulesFollowRanges(AModule, model);
    model.HasSecondPath = ACorrections.TwoPaths;
    std::set<std::int32_t> ranges;
    for (std::size_t r = 0; r < model.Ranges.size(); ++r)
        ranges.insert(std::int32_t(r));
    for (const auto& entry : ACorrections.Coefficients)
        ranges.insert(entry.first.first);
    const bool twoChannels = AModule.IsTwoChannel();
    for (const std::int32_t range : ranges)
        for (const bool second : {false, true}) {
            const TStationModuleRangeError error =
                twoChannels && !second ? StationHighDensityRangeError(AModule.Serial, range, ASubChannel, AModule.ModuleType)
                                       : StationModuleRangeError(AModule.Serial, range, second, AModule.ModuleType,
                                                                 AModule.HWVersion);
            AChannel.SetRangeError(range, error.GainError, error.Offset, second);
        }
    TStationChannelErrors errors = AChannel.Errors();
    // Each channel of a two-channel module has an IEPE source of its own, erring by its own draw.
    StationModuleIEPEErrors(ASubChannel == 0 ? AModule.Serial : AModule.Serial ^ 0x80000000u, errors);
    // The high-speed modules' filter corners err within 2 % by the serial number.
    if (AModule.ModuleType == 10 || AModule.ModuleType == 14 || AModule.ModuleType == 15
        || AModule.ModuleType == 17) {
        errors.LowPassCornerError = 0.02 * StationModulesDraw(AModule.Serial, 0, false, 5);
        errors.HighPassCornerError = 0.02 * StationModulesDraw(AModule.Serial, 0, false, 6);
    }
    AChannel.SetErrors(errors);
    StationStrainGaugeErrors(AModule.ModuleType, ASubChannel == 0 ? AModule.Serial : AModule.Serial ^ 0x80000000u,
                             AChannel);
    StationUniversalErrors(AModule.ModuleType, AModule.Serial, AChannel);
    StationMicrophoneErrors(AModule.ModuleType, AModule.Serial, AChannel);
    StationHighVoltageErrors(AModule.ModuleType, AModule.Serial, AChannel);
    StationChargeErrors(AModule.ModuleType, AModule.Serial,
                        StationModuleRangeError(AModule.Serial, 0, false, AModule.ModuleType).GainError, AChannel);
    // At once: a reading in between would see the channel uncorrected.
    std::map<std::pair<std::int32_t, bool>, TStationCoefficients> kept;
    if (ASubChannel == 0) {
        kept = ACorrections.Coefficients;
    } else {
        for (const auto& [range, coefficients] : ACorrections.SecondChannel)
            kept[{range, false}] = coefficients;
    }
    AChannel.ReplaceCoefficients(kept, ASubChannel == 0 ? ACorrections.Excitation : ACorrections.SecondChannelExcitation, 1);
    // A two-channel module keeps the trims of each channel with that sub-channel's settings.
    const std::size_t sub = twoChannels && ASubChannel == 1 ? 1 : 0;
    AChannel.FollowCmrSettings(0, StationModulesCmr(AModule, sub, 234), StationModulesCmr(AModule, sub, 236));
    AChannel.SetModel(model);
}

void StationModulesFollowSlot(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput,
                              const TStationModuleMemoryReader& AReader, std::int32_t ASlot)
{
    if (ASlot < 0 || ASlot > 8)
        return;
    const std::optional<TSimAmplModule> module = ABus.Module(ASlot);
    if (!module)
        return;
    const TStationModuleCorrections corrections =
        AReader ? AReader(module->ModuleType, module->Memory.Eeprom) : TStationModuleCorrections();
    // Address 8 (the output module's) lies beyond the eight slots: it follows the input at that
    // place after the first.
    if (ASlot == 8) {
        if (AFirstInput + ASlot < AStation.ChannelCount())
            StationModulesFollowInput(*module, AStation.Channel(AFirstInput + ASlot), corrections, 0);
        return;
    }
    const std::vector<TStationModuleInput> inputs = StationModulesInputs(ABus);
    for (std::size_t i = 0; i < inputs.size() && AFirstInput + std::int32_t(i) < AStation.ChannelCount(); ++i)
        if (inputs[i].Slot == ASlot)
            StationModulesFollowInput(*module, AStation.Channel(AFirstInput + std::int32_t(i)), corrections,
                                      inputs[i].SubChannel);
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
                                                 std::uint8_t AModuleType, std::uint32_t AHWVersion)
{
    // The IEPE modules' second path measures with the core of their 0.5 V range (range 1).
    if ((AModuleType == 1 || AModuleType == 5 || AModuleType == StationChargeModuleType) && ASecondPath)
        return StationModuleRangeError(ASerial, 1, false, AModuleType);
    // The microphone module's ranges share each path's gain and offset (it keeps one pair a path).
    if (AModuleType == StationMicrophoneModuleType && ARange != 0)
        return StationModuleRangeError(ASerial, 0, ASecondPath, AModuleType);
    TStationModuleRangeError error = StationModuleRangeError(ASerial, ARange, ASecondPath);
    // The raw main path's nominal gain by module type and range, where the amplifier scales it so.
    struct TNominal {
        std::uint8_t ModuleType;
        std::int32_t Range;
        double Gain;
    };
    // The high-speed IEPE module's raw path inverts, near -1 / 1.1 on every range (its adjustment
    // expects factors of -1.2 to -1.0).
    // So does the high-speed high-voltage module's, near -1 / 1.05 (factors of -1.1 to -1.0). The
    // high-voltage module's reads near 1 / 1.42 on both ranges (its adjustment expects factors of
    // 1.3 to 1.5 on its 1000 V range, 1.35 to 1.5 on its 50 V range).
    static constexpr TNominal nominals[] = {
        {1, 0, 1.0 / 1.35},    {6, 0, 1.0 / 2.35},    {10, 0, -1.0 / 1.1},   {10, 1, -1.0 / 1.1},
        {10, 2, -1.0 / 1.1},   {10, 3, -1.0 / 1.1},   {15, 0, -1.0 / 1.05},  {15, 1, -1.0 / 1.05},
        {15, 2, -1.0 / 1.05},  {15, 3, -1.0 / 1.05},  {15, 4, -1.0 / 1.05},  {15, 5, -1.0 / 1.05},
        {15, 6, -1.0 / 1.05},  {StationHighVoltageModuleType, 0, 1.0 / 1.42},
        {StationHighVoltageModuleType, 1, 1.0 / 1.42}};
    for (const TNominal& nominal : nominals)
        if (!ASecondPath && nominal.ModuleType == AModuleType && nominal.Range == ARange)
            error.GainError = nominal.Gain * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    // The high-speed charge module's raw path inverts as the high-voltage module's does, near
    // -1 / 1.05 on each of its seven voltage ranges (its adjustment expects factors of -1.1 to -1.0).
    if (!ASecondPath && AModuleType == StationHighSpeedChargeModuleType && ARange >= 0 && ARange < 7)
        error.GainError = -1.0 / 1.05 * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    // The multi-function bridge module's raw paths invert, the main path near -1 / 1.3 and the
    // second near -1 / 1.5 on each of its four ranges (its adjustment expects factors of -1.4 to
    // -1.2 and -1.6 to -1.4).
    if (AModuleType == StationStrainGaugeMultiType && ARange >= 0 && ARange < 4)
        error.GainError =
            -1.0 / (ASecondPath ? 1.5 : 1.3) * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    // Its second kind's near -1 / 1.35 and -1 / 1.55 (the windows of its calibration version 1,
    // -1.4 to -1.3 and -1.6 to -1.5), its third kind's and the second kind's later hardware's near
    // -1 / 1.15 on both paths (-1.2 to -1.1).
    const bool laterSecondKind = StationStrainGaugeMulti2LaterHardware(AModuleType, AHWVersion);
    if (AModuleType == StationStrainGaugeMulti2Type && !laterSecondKind && ARange >= 0 && ARange < 4)
        error.GainError =
            -1.0 / (ASecondPath ? 1.55 : 1.35) * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    if ((AModuleType == StationStrainGaugeMulti3Type || laterSecondKind) && ARange >= 0 && ARange < 4)
        error.GainError = -1.0 / 1.15 * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    // The two-path low-voltage module's main path reads near 1 / 1.16 and its second path, which
    // inverts, near -1 / 1.16 on each of its four ranges, within 1 % (its adjustment expects
    // factors of 1.14 to 1.18 and -1.18 to -1.14).
    if (AModuleType == StationLowVoltage2ModuleType && ARange >= 0 && ARange < 4)
        error.GainError =
            (ASecondPath ? -1.0 : 1.0) / 1.16 * (1.0 + 0.01 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    // The high-speed bridge module's inverts near -1 / 1.1 on each of its eleven ranges (its
    // adjustment expects factors of -1.15 to -1.05).
    if (!ASecondPath && AModuleType == StationHighSpeedStrainGaugeType && ARange >= 0 && ARange < 11)
        error.GainError = -1.0 / 1.1 * (1.0 + 0.03 * StationModulesDraw(ASerial, ARange, ASecondPath, 1)) - 1.0;
    return error;
}

void StationModuleFilters(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType == 17 || AModuleType == 15 || AModuleType == 10 || AModuleType == 14) {
        // The high-speed converter's own first-order roll-off, 0.5 dB down at 490 kHz (1.76 dB
        // at 990 kHz); "LP 100kHz" a third-order low-pass (the IEPE module's 2 dB down at 100 kHz,
        // 26 dB at 300 kHz; the voltage module's 3 dB and 36 dB at 400 kHz); high-pass filter 1
        // at 1 Hz.
        AModel.AntiAliasOrder = 1;
        AModel.AntiAliasCorner = 1.4e6;
        AModel.LowPassCorners = {0, AModuleType == 10 ? 109300.0 : 100000.0};
        AModel.LowPassOrders = {1, 3};
        AModel.HighPassCorners = {0, 1.0};
        return;
    }
    if (AModuleType != 1 && AModuleType != 6 && AModuleType != StationHighVoltageModuleType
        && AModuleType != StationLowVoltage2ModuleType)
        return;
    AModel.AntiAliasOrder = 3;
    AModel.AntiAliasCorner = 63000;
    if (AModuleType == 6 || AModuleType == StationHighVoltageModuleType || AModuleType == StationLowVoltage2ModuleType) {
        AModel.LowPassCorners = {0, 5000};
        AModel.LowPassOrders = {1, 2};
        // The two-path low-voltage module's input coupling: high-pass filter 1 at 1 Hz.
        if (AModuleType == StationLowVoltage2ModuleType)
            AModel.HighPassCorners = {0, 1.0};
    } else {
        AModel.LowPassCorners = {0};
        AModel.HighPassCorners = {0, 1.0};
    }
}

void StationModuleIEPESource(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != 1 && AModuleType != 10)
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
