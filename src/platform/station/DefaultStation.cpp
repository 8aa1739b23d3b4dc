#include "platform/station/DefaultStation.h"

#include "platform/station/SimulatedEnvironmentServer.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/StationSyncWire.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"
#include "platform/station/network/StationNetworkCharge.h"
#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationHighVoltage.h"
#include "platform/station/usb/SimulatedStationCharge.h"
#include "platform/station/usb/SimulatedStationMicrophone.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationOutputs.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"
#include "platform/station/usb/SimulatedStationUniversal.h"
#include "platform/usbdriver/UsbDriverBackend.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora::platform::station {

namespace {

// The inputs a measuring device's amplifier bus has, whether its slots are filled or not.
constexpr std::int32_t StationMeasuringDeviceInputs = 8;
// The port of the program's default environment server setting.
constexpr std::uint16_t StationEnvironmentServerPort = 5001;

// What the input of a network module offers by its module type (the first number of its id):
// the full scales of its ranges (V), its low-pass filters (0 none, 1 the 1 MHz filter or, where
// the hardware capabilities carry the faster one, the 2 MHz filter, 2 the 100 kHz anti-alias
// filter the module measures with by default), its high-pass filters (0 DC) and its noise (the
// front end's and the converter's per unit of full scale, V per square root of Hz). Every noise
// figure keeps the input a few dB quieter than the module's data sheet gives as typical.
struct TStationNetworkInputKind {
    int ModuleType;
    std::int32_t Channels;
    std::vector<double> Ranges;
    int FastFilterCapabilities; // the hardware capabilities with the 2 MHz filter (-1: none)
    std::vector<double> HighPassCorners;
    double InputNoiseDensity;
    double RangeNoiseDensity;
    // The converter's anti-alias filter (order 0: none), whatever filter index is set: its corner
    // in Hz, or as a part of the sample rate when it follows the rate.
    std::int32_t AntiAliasOrder = 0;
    double AntiAliasCorner = 0;
    double AntiAliasCornerPerRate = 0;
    // The kind of each measurement mode (empty: the station input's), the IEPE source's currents
    // (mA) by excitation index and the voltage it rises to into an open input.
    std::vector<TStationMeasurementKind> MeasurementKinds = {};
    std::vector<double> IEPECurrents = {};
    double IEPEComplianceVolts = 0;
    // The converter runs its fast mode above this sample rate (S/s; 0: one mode).
    double FastRateAbove = 0;
    // The module has one sensor supply per channel, set without an excitation type, which errs as
    // the input's unipolar output does.
    bool UntypedExcitation = false;
    // What the module's raw path reads of its input, by range (empty: all of it); the gains its
    // record keeps make up for it.
    std::vector<double> RawGains = {};
    // The module's internal bridge shunts in ohm by shunt index 1, 2, ... (a negative one across
    // the other arm; empty: the station input's).
    std::vector<double> ShuntOhms = {};
    // What the raw path of a current measured through the internal shunt reads of it, by shunt
    // range (empty: the module measures no current); each range errs by a hidden gain and offset
    // of its own and is corrected by the pair the record keeps for it.
    std::vector<double> ShuntRawGains = {};
    // The highest current (mA) of each excitation-current range by range index (empty: the
    // current source errs and is corrected as the voltage excitation of the type in force).
    std::vector<double> ExcitationCurrentRanges = {};
    // The module's own quarter-bridge completion arms (ohm) by bridge-type index, with the gauge
    // behind a lead of about LeadOhm (empty: the board's completion makes up the bridge).
    std::vector<double> QuarterBridgeCompletions = {};
    double QuarterBridgeLeadOhm = 0;
    // Each channel's common-mode trim (index 0) rejects best at a setting of its own, and the
    // module follows the trim settings the device-information tool keeps.
    bool CmrTrim = false;
    // The part of the hidden low-pass corner error the converter's filter shows (a steep filter
    // trimmed at the factory errs less).
    double CornerErrorScale = 1;
    // The module's channel k is cabled to the test board's channel (k + the application's index
    // of the module's first input) mod 8, as its plan expects, instead of k mod 8.
    bool BoardChannelByInput = false;
    // The IEPE current set in mA is the excitation-current source's output: it errs as that
    // source does (and its record's pairs correct it), with no error of its own on top.
    bool IEPEFromExcitationCurrent = false;
};

// The X-series LV16 and ACC8 keep every noise floor their data sheets give (200 V range: 98 dB
// at 100 kS/s to 126 dB at 100 S/s; the ACC8's 0.2 V range 106 dB at 10 kS/s) with about 3 dB
// to spare. Their converters' filters follow the sample rate, -3 dB at 0.433 of it (43.3 kHz at
// 100 kS/s, 4.33 kHz at 10 kS/s) and flat a decade below. The ACC8 measures voltage or IEPE
// (mode 1) with its source at 2, 4 or 6 mA (the 6-channel ACC: 2, 4 or 6.4 mA) rising to 24.7 V
// into an open input; above 100 kS/s
// its converter runs a fast mode with a gain of its own, which the module's fast-rate correction
// undoes.
const std::vector<TStationNetworkInputKind>& StationNetworkInputKinds()
{
    static const std::vector<TStationNetworkInputKind> kinds = {
        {35, 1, {100, 50, 20, 10, 5, 2.5, 1, 0.5, 0.25, 0.1, 0.05}, 1, {0, 1.0}, 10e-9, 1.4e-8},        // LV
        {36, 1, {2000, 1000, 400, 200}, 1, {0}, 1e-6, 1.0e-8},                                           // HV
        {37, 1, {2000, 1000, 400, 200}, -1, {0}, 1e-6, 1.0e-8},                                          // DCCT
        // ACC: voltage or IEPE (mode 1), its source at 2, 4, 8, 12 or 16 mA by excitation index
        // rising to 24.4 V into an open input; its raw path reads some 12 % low (the gains its
        // adjustment expects centre on 1.14).
        {.ModuleType = 39, .Channels = 1, .Ranges = {10, 5, 2, 1, 0.4, 0.2}, .FastFilterCapabilities = -1,
         .HighPassCorners = {0, 0.1, 1.0}, .InputNoiseDensity = 10e-9, .RangeNoiseDensity = 8e-9,
         .MeasurementKinds = {mkVoltage, mkIEPE}, .IEPECurrents = {2, 4, 8, 12, 16}, .IEPEComplianceVolts = 24.4,
         .RawGains = {1 / 1.14, 1 / 1.14, 1 / 1.14, 1 / 1.14, 1 / 1.14, 1 / 1.14}},
        // UNI: voltage, bridge and IEPE (modes 0 to 2) with its excitation voltage (unipolar and
        // bipolar) and current (ranges up to 100, 20 and 1 mA; its IEPE current is that source's,
        // set in mA); its raw path reads 1 / 1.2 of its input in every range (the gains its
        // adjustment expects), its four internal shunts are 59.88 and 175 kOhm across either arm,
        // and its common-mode trim follows the settings the device-information tool keeps. The
        // 2 MHz filter comes with hardware capabilities 2.
        {.ModuleType = 41, .Channels = 1, .Ranges = {100, 50, 20, 10, 5, 2.5, 1, 0.5, 0.25, 0.1, 0.05},
         .FastFilterCapabilities = 2, .HighPassCorners = {0, 0.15}, .InputNoiseDensity = 10e-9,
         .RangeNoiseDensity = 1.4e-8, .MeasurementKinds = {mkVoltage, mkBridge, mkIEPE},
         .IEPECurrents = {2, 4, 8, 12, 16, 20}, .IEPEComplianceVolts = 24.4,
         .RawGains = std::vector<double>(11, 1 / 1.2), .ShuntOhms = {59880, -59880, 175000, -175000},
         .ExcitationCurrentRanges = {100, 20, 1}, .CmrTrim = true, .IEPEFromExcitationCurrent = true},
        // CHG: voltage, IEPE and charge (modes 0 to 2; its charge path in StationNetworkCharge.h),
        // its IEPE source at 2, 4, 8, 12, 16 or 20 mA by excitation index rising to 24.4 V into an
        // open input; its raw path reads low by the gains its adjustment's windows centre on.
        {.ModuleType = 43, .Channels = 1, .Ranges = {10, 5, 1, 0.5, 0.1}, .FastFilterCapabilities = -1,
         .HighPassCorners = {0, 0.1, 1.0}, .InputNoiseDensity = 10e-9, .RangeNoiseDensity = 3e-8,
         .MeasurementKinds = {mkVoltage, mkIEPE, mkCharge}, .IEPECurrents = {2, 4, 8, 12, 16, 20},
         .IEPEComplianceVolts = 24.4, .RawGains = {1 / 1.11, 1 / 1.09, 1 / 1.10, 1 / 1.08, 1 / 1.09}},
        {203, 16, {200, 10}, -1, {0}, 5e-8, 2.8e-8, 3, 0, 0.433},                                        // X LV16
        {204, 8, {10, 5, 1, 0.2}, -1, {0, 0.1, 1.0}, 4e-9, 7e-9, 3, 0, 0.433, {mkVoltage, mkIEPE}, {2, 4, 6}, 24.7, 100000}, // X ACC8
        {205, 8, {100, 5}, -1, {0}, 5e-8, 1.4e-8, 3, 0, 0.433, {}, {}, 0, 100000, true},             // X LVE8
        {206, 8, {1, 0.1, 0.02}, -1, {0}, 5e-9, 1.4e-8, 3, 0, 0.433, {mkBridge, mkBridge, mkVoltage, mkExcitationSense}, {}, 0, 0, true,
         {1 / 1.106, 1 / 1.228, 1 / 1.227}, {100000, -100000}}, // X STGS8
        {207, 6, {10, 5, 1, 0.2}, -1, {0, 0.1, 1.0}, 4e-9, 7e-9, 3, 0, 0.433, {mkVoltage, mkIEPE}, {2, 4, 6.4}, 24.7, 100000}, // X ACC6
        {209, 0, {}, -1, {0}, 0, 0},                                                                     // X CANFD4 (no inputs)
        // X UNI8 (new hardware, five ranges): voltage, bridge, IEPE and current through its
        // internal shunts (modes 0 to 3); its raw path reads low by the factors its adjustment's
        // gain windows centre on; four internal shunts (59.88 and 175 kOhm across either arm);
        // above 100 kS/s its converter runs a fast mode, as the ACC8's does.
        {.ModuleType = 208, .Channels = 8, .Ranges = {100, 10, 5, 1, 0.1}, .FastFilterCapabilities = -1,
         .HighPassCorners = {0, 0.15}, .InputNoiseDensity = 7.7e-9, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 3,
         .AntiAliasCornerPerRate = 0.433, .MeasurementKinds = {mkVoltage, mkBridge, mkIEPE, mkCurrent},
         .IEPECurrents = {2, 4, 8, 12, 16, 20}, .IEPEComplianceVolts = 24.4, .FastRateAbove = 100000,
         .RawGains = {1 / 1.09, 1 / 1.09, 1 / 1.09, 1 / 1.05, 1 / 1.31}, .ShuntOhms = {59880, -59880, 175000, -175000},
         .ShuntRawGains = {1 / 1.11, 1 / 1.39}, .ExcitationCurrentRanges = {100, 20, 1}, .CmrTrim = true},
        // X UNI4: four ranges, a converter up to 500 kS/s whose steep filter (twelfth order) is
        // 3 dB down at 0.437 of the rate, its own quarter-bridge completions behind a lead of some
        // 2.4 ohm (a quarter bridge reads some 5 mV/V at 120 ohm, 1.7 mV/V at 350 ohm), two 100 kOhm
        // shunts across either arm, no fast converter mode.
        {.ModuleType = 211, .Channels = 4, .Ranges = {100, 10, 1, 0.1}, .FastFilterCapabilities = -1,
         .HighPassCorners = {0, 0.15}, .InputNoiseDensity = 8e-9, .RangeNoiseDensity = 7e-9, .AntiAliasOrder = 12,
         .AntiAliasCornerPerRate = 0.437, .MeasurementKinds = {mkVoltage, mkBridge, mkIEPE, mkCurrent},
         .IEPECurrents = {2, 4, 8, 12, 16, 20}, .IEPEComplianceVolts = 24.4,
         .RawGains = {1 / 1.09, 1 / 1.09, 1 / 1.05, 1 / 1.31}, .ShuntOhms = {100000, -100000},
         .ShuntRawGains = {1 / 1.11, 1 / 1.39}, .ExcitationCurrentRanges = {100, 20, 1},
         .QuarterBridgeCompletions = {0, 0, 0, 0, 120, 350}, .QuarterBridgeLeadOhm = 2.4, .CmrTrim = true,
         .CornerErrorScale = 0.15, .BoardChannelByInput = true},
    };
    return kinds;
}

// What a network module's raw path reads of its input, by range (empty: all of it).
std::vector<double> StationNetworkRawGains(const QString& AModuleId)
{
    const int type = AModuleId.section(QLatin1Char('.'), 0, 0).toInt();
    for (const TStationNetworkInputKind& kind : StationNetworkInputKinds())
        if (kind.ModuleType == type)
            return kind.RawGains;
    return {};
}

// The kind of a network module (nullptr: a kind the table does not hold).
const TStationNetworkInputKind* StationNetworkInputKind(const QString& AModuleId)
{
    const int type = AModuleId.section(QLatin1Char('.'), 0, 0).toInt();
    for (const TStationNetworkInputKind& kind : StationNetworkInputKinds())
        if (kind.ModuleType == type)
            return &kind;
    return nullptr;
}

// Whether a network module's sensor supply is set without an excitation type.
bool StationNetworkUntypedExcitation(const QString& AModuleId)
{
    const TStationNetworkInputKind* kind = StationNetworkInputKind(AModuleId);
    return kind != nullptr && kind->UntypedExcitation;
}

// The best common-mode trim setting of channel AChannel of a network module: 67 to 187, fixed by
// the serial number (a seeded unit value from the noise factor of places no other error uses).
double StationNetworkCmrOptimum(const QString& ASerial, std::int32_t AChannel)
{
    const double unit = (StationHiddenNetworkInputErrors(ASerial, 0x1200 + AChannel).NoiseFactor - 0.8) / 0.3;
    return 67 + std::round(std::clamp(unit, 0.0, 1.0) * 120);
}

// What a universal module's input has beyond the other kinds: its current path through the
// internal shunts, its excitation-current source, its common-mode trim, its filter and its
// quarter-bridge lead.
void StationWireNetworkUniversalInput(const TStationNetworkInputKind& AKind, const QString& ASerial,
                                      std::int32_t AChannel, TStationChannel& AInput)
{
    // Each shunt range reads its current (mA) through its raw gain and a hidden gain and offset
    // of its own.
    for (std::size_t r = 0; r < AKind.ShuntRawGains.size(); ++r) {
        const TStationChannelErrors shunt = StationHiddenErrors(ASerial, 0x310 + 2 * AChannel + std::int32_t(r));
        AInput.SetRangeError(StationInternalShuntPath + std::int32_t(r), AKind.ShuntRawGains[r] * (1 + shunt.GainError) - 1,
                             shunt.Offset * 10);
    }
    // The current source errs by 0.1 % to 0.4 % and 0.5 uA to 3 uA of either sign.
    if (!AKind.ExcitationCurrentRanges.empty()) {
        const TStationChannelErrors current = StationHiddenErrors(ASerial, 0x330 + AChannel);
        AInput.SetExcitationError(StationExcitationCurrentType, TStationExcitationError{current.GainError, current.Offset * 10});
    }
    if (AKind.CmrTrim)
        AInput.SetCmrOptimum(0, StationNetworkCmrOptimum(ASerial, AChannel));
    TStationChannelErrors errors = AInput.Errors();
    errors.LowPassCornerError *= AKind.CornerErrorScale;
    // The lead of a quarter bridge: 2.3 to 2.5 ohm.
    if (AKind.QuarterBridgeLeadOhm > 0)
        errors.QuarterBridgeLeadOhm =
            AKind.QuarterBridgeLeadOhm + 0.1 * StationHiddenErrors(ASerial, 0x340 + AChannel).Offset / 0.0003;
    AInput.SetErrors(errors);
}

// The X-series CAN FD module: four CAN FD ports, each with a 5.3 V and a 12 V sensor supply on
// its connector, and no analog input.
constexpr int StationCANFDModuleType = 209;
constexpr std::int32_t StationCANFDPorts = 4;

// The CAN ports of a network module.
std::int32_t StationNetworkCANPorts(const QString& AModuleId)
{
    return AModuleId.section(QLatin1Char('.'), 0, 0).toInt() == StationCANFDModuleType ? StationCANFDPorts : 0;
}

// The high-current transducer modules of the powered variant.
constexpr int StationTransducerModuleType = 37;

int StationNetworkModuleType(const QString& AModuleId)
{
    return AModuleId.section(QLatin1Char('.'), 0, 0).toInt();
}

// The inputs of every module of a network device.
std::int32_t StationNetworkDeviceInputs(const network::TStationNetworkDeviceModel& AModel)
{
    std::int32_t inputs = 0;
    for (const network::TStationNetworkModule& module : AModel.Modules)
        inputs += TDefaultStation::NetworkModuleChannels(module.Id);
    return inputs;
}

// The amplifier of a network module's input from its id ("type.hardware capabilities.firmware
// capabilities.connector"); a kind not in the table keeps the station input's.
TStationAmplifierModel StationNetworkInputModel(const QString& AModuleId, const TStationAmplifierModel& AModel)
{
    TStationAmplifierModel model = AModel;
    const int type = StationNetworkModuleType(AModuleId);
    const int capabilities = AModuleId.section(QLatin1Char('.'), 1, 1).toInt();
    for (const TStationNetworkInputKind& kind : StationNetworkInputKinds()) {
        if (kind.ModuleType != type)
            continue;
        model.Ranges = kind.Ranges;
        const bool fast = kind.FastFilterCapabilities >= 0 && capabilities == kind.FastFilterCapabilities;
        model.LowPassCorners = {0, fast ? 2e6 : 1e6, 100e3};
        model.HighPassCorners = kind.HighPassCorners;
        model.AntiAliasOrder = kind.AntiAliasOrder;
        model.AntiAliasCorner = kind.AntiAliasCorner;
        model.AntiAliasCornerPerRate = kind.AntiAliasCornerPerRate;
        model.FastRateAbove = kind.FastRateAbove;
        if (!kind.MeasurementKinds.empty())
            model.MeasurementKinds = kind.MeasurementKinds;
        if (!kind.ShuntOhms.empty())
            model.ShuntOhms = kind.ShuntOhms;
        if (!kind.ShuntRawGains.empty())
            model.ShuntRangeBase = StationInternalShuntPath;
        model.ExcitationCurrentRanges = kind.ExcitationCurrentRanges;
        if (!kind.QuarterBridgeCompletions.empty())
            model.QuarterBridgeCompletions = kind.QuarterBridgeCompletions;
        if (!kind.IEPECurrents.empty()) {
            model.IEPECurrents = kind.IEPECurrents;
            model.IEPEComplianceVolts = kind.IEPEComplianceVolts;
        }
        model.InputNoiseDensity = kind.InputNoiseDensity;
        model.RangeNoiseDensity = kind.RangeNoiseDensity;
    }
    return model;
}

} // namespace

TDefaultStation::TDefaultStation(TDefaultStationOptions AOptions) : FOptions(std::move(AOptions)) {}

TDefaultStation::~TDefaultStation()
{
    Stop();
}

QString TDefaultStation::DeviceLinkName(int AIndex)
{
    return QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#station%1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}").arg(AIndex);
}

QString TDefaultStation::SingleBoxLinkName()
{
    return QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#stationbox#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}");
}

bool TDefaultStation::Start()
{
    if (FRunning)
        return true;
    TStationOptions options;
    options.InstallFolder = FOptions.InstallFolder;
    // The multimeter: the 34410A on the SCPI port the program's LAN driver assumes, the one that
    // samples decays on its own timer; on request the 34401A the program's serial driver speaks to.
    options.MultimeterModel = smm34410A;
    options.MultimeterTcpPort = 5025;
    if (FOptions.SerialMultimeter)
        options.MultimeterModel = smm34401A;
    // The calibrator settles within the 50 ms its driver waits before it asks: its settling
    // queries follow each other as fast as the pseudo-terminal answers.
    options.CalibratorSettlingMs = 20;
    // A rack module whose plans take one calibrator model alone stands on a bench that has it.
    if (const QString model = EthercatRackCalibratorModel(); !model.isEmpty())
        options.CalibratorModel = model;
    if (FOptions.TimeSource)
        options.TimeSource = FOptions.TimeSource;
    // The single box measures with its eight inputs and counts with its eight counters, listed
    // under its serial number.
    if (FOptions.SingleBox) {
        options.Layout.AnalogInputs = std::max<std::int32_t>(options.Layout.AnalogInputs, 8);
        options.Layout.Counters = std::max<std::int32_t>(options.Layout.Counters, 8);
        if (!FOptions.SingleBoxSerial.isEmpty())
            options.Layout.DeviceSerial = FOptions.SingleBoxSerial;
    }
    // The modules of the first measuring device have their inputs after the single box's, one for
    // each of its slots up to the last that holds a module (at least two).
    if (FOptions.DeviceCount > 0)
        options.Layout.AnalogInputs =
            std::max<std::int32_t>(options.Layout.AnalogInputs, FirstModuleInput() + UsbRackInputs());
    // The application lists the devices' inputs in the order of the device list: the USB devices',
    // the EtherCAT rack modules', the network device's.
    LayOutEthercatRack(options.Layout);
    LayOutNetworkDevice(options.Layout);
    const bool variableCounters = FNetworkFirstInput >= 0 && FOptions.NetworkVariableCounters;
    if (variableCounters) {
        options.Layout.Counters = 0;
        // The counter inputs are calibrated with raw readings, which the 34410A family takes.
        options.MultimeterModel = smm34410A;
        options.MultimeterTcpPort = 5025;
    }
    FStation = std::make_unique<TStation>(options);
    SupplyNetworkRackCANPorts();
    if (variableCounters)
        StartVariableCounters(options.TimeSource);
    if (FNetworkFirstInput >= 0) {
        TSimVCXOChannel vcxo;
        vcxo.DeviceIndex = NetworkDeviceIndex();
        vcxo.Address = NetworkVCXOAddress(vcxo.DeviceIndex);
        vcxo.DeviceSerial = NetworkDeviceModel().SystemSerialNumber;
        vcxo.Model = NetworkVCXOModel(NetworkDeviceModel().SerialNumber);
        vcxo.PulseWidth = [running = FNetworkVCXO]() -> std::uint32_t { return running->load(); };
        FStation->AddVCXOChannel(vcxo);
    }
    if (!FStation->Start()) {
        FStation.reset();
        FNetworkFirstInput = -1;
        FNetworkRackFirstInput = -1;
        return false;
    }
    if (FOptions.HighCurrentBench) {
        TStationHighCurrentBenchOptions bench = FOptions.HighCurrentBenchOptions;
        if (!bench.TimeSource)
            bench.TimeSource = FOptions.TimeSource;
        FHighCurrentBench = std::make_unique<TStationHighCurrentBench>(bench);
        // Without the bench the rest of the station still serves.
        if (!FHighCurrentBench->Start(*FStation))
            FHighCurrentBench.reset();
    }
    if (!FOptions.MemoryFolder.isEmpty())
        FMemories = std::make_unique<TStationMemories>(FOptions.MemoryFolder);
    // The laboratory's environment server where the program looks by default (localhost, port
    // 5001); a free port when another station on this machine holds that one already.
    FEnvironmentServer = OpenEnvironmentServer(StationEnvironmentServerPort);
    FDriver = std::make_unique<TSimulatedUsbDriver>();
    const std::uint32_t hub = FDriver->AddHub(QStringLiteral("USB Root Hub"));
    const auto plug = [this, hub](const std::shared_ptr<TSimulatedUsbDevice>& ADevice) {
        TSimulatedNodeSpec spec;
        spec.LinkName = ADevice->LinkName();
        spec.FriendlyName = QStringLiteral("Marokin USB Device");
        spec.ParentDevInst = hub;
        spec.Opener = [ADevice]() { return ADevice->Open(); };
        FDriver->AddNode(spec, true);
    };
    if (FOptions.SingleBox) {
        FSingleBox = std::make_shared<TSimulatedUsbDevice>(SingleBoxLinkName());
        if (FOptions.WriteSingleBoxMemory)
            FOptions.WriteSingleBoxMemory(*FSingleBox);
        // What the box kept from its last run replaces the factory's memory.
        if (FMemories && !FOptions.SingleBoxSerial.isEmpty()) {
            FMemories->KeepEeprom(FOptions.SingleBoxSerial, FSingleBox->Eeprom());
            FMemories->KeepBitstream(FOptions.SingleBoxSerial, FSingleBox->BridgeChip());
        }
        FStation->AttachSingleBox(FSingleBox, 0);
        if (!FOptions.SingleBoxSerial.isEmpty())
            for (std::int32_t c = 0; c < 8 && c < FStation->ChannelCount(); ++c)
                FStation->Channel(c).SetErrors(StationHiddenErrors(FOptions.SingleBoxSerial, c));
        // Its converter's anti-alias filter: third order with its corner at 68 kHz, flat to 10 kHz,
        // about -0.6 dB at 50 kHz and -9.3 dB at 95 kHz; and the 12 V sensor supply of each input.
        for (std::int32_t c = 0; c < 8 && c < FStation->ChannelCount(); ++c) {
            TStationAmplifierModel model = FStation->Channel(c).Model();
            model.AntiAliasOrder = 3;
            model.AntiAliasCorner = 68000;
            model.SensorSupplyVolts = 12.02; // its 12 V sensor supply
            FStation->Channel(c).SetModel(model);
        }
        if (FOptions.ApplySingleBoxMemory) {
            const auto apply = FOptions.ApplySingleBoxMemory;
            TSimulatedUsbDevice* box = FSingleBox.get();
            TStation* station = FStation.get();
            apply(*box, *station);
            box->Eeprom().SetOnChanged([apply, box, station]() { apply(*box, *station); });
        }
        if (FOptions.PowerUpSingleBox)
            FOptions.PowerUpSingleBox(*FSingleBox);
        plug(FSingleBox);
    }
    for (int i = 0; i < FOptions.DeviceCount; ++i) {
        auto device = std::make_shared<TSimulatedUsbDevice>(DeviceLinkName(i));
        if (FOptions.WriteDeviceMemory)
            FOptions.WriteDeviceMemory(i, *device);
        if (FMemories && i < FOptions.DeviceSerials.size() && !FOptions.DeviceSerials[i].isEmpty()) {
            FMemories->KeepEeprom(FOptions.DeviceSerials[i], device->Eeprom());
            FMemories->KeepBitstream(FOptions.DeviceSerials[i], device->BridgeChip());
        }
        // Every module on a device's bus keeps its own memory, whoever plugs it in.
        if (FMemories)
            FMemories->KeepAmplBus(device->Fpga().AmplBus());
        if (FOptions.PowerUpDevice)
            FOptions.PowerUpDevice(*device);
        AddDeviceVCXOChannel(device, (FOptions.SingleBox ? 1 : 0) + i, FOptions.DeviceSerials.value(i));
        if (i == 0) {
            // The modules' filters, and their converters' white noise of 2 nV per square root of
            // Hz per volt of the range's full scale, which keeps each module's noise floor above
            // what its data sheet gives at every range, path and rate (the IEPE module's second
            // path at 100 kS/s, 122 dB, by 2 dB).
            PlugStationAmplifierModules(device->Fpga().AmplBus(), FOptions.UsbRackModules);
            const std::vector<TStationModuleInput> inputs = StationModuleInputs(FOptions.UsbRackModules);
            for (std::int32_t s = 0; s < UsbRackInputs() && FirstModuleInput() + s < FStation->ChannelCount(); ++s) {
                TStationAmplifierModel model = FStation->Channel(FirstModuleInput() + s).Model();
                model.RangeNoiseDensity = 2e-9;
                if (const std::optional<TSimAmplModule> module = device->Fpga().AmplBus().Module(inputs[std::size_t(s)].Slot)) {
                    StationModuleFilters(module->ModuleType, model);
                    StationHighVoltageModel(module->ModuleType, model);
                    StationModuleIEPESource(module->ModuleType, model);
                    StationStrainGaugeModel(module->ModuleType, model, module->HWVersion);
                    StationHighDensityModel(module->ModuleType, model);
                    StationUniversalModel(module->ModuleType, model);
                    StationChargeModel(module->ModuleType, model);
                    StationMicrophoneModel(module->ModuleType, model);
                    // The microphone module reads the TEDS of the preamplifier on its input pins.
                    if (module->ModuleType == StationMicrophoneModuleType)
                        FStation->Routing().SetTedsOnInputPins(FirstModuleInput() + s);
                }
                FStation->Channel(FirstModuleInput() + s).SetModel(model);
            }
            FollowStationAmplifierModules(device->Fpga().AmplBus(), *FStation, FirstModuleInput(),
                                          FOptions.ReadAmplifierModuleMemory);
            PlugStationModuleOutputs(device, *FStation, FOptions.ReadAmplifierModuleMemory);
            FUsbRackCounters = PlugStationModuleCounters(device, *FStation);
            // The test board's channels are cabled to the rack's inputs as to the single box's:
            // slot s on board channel s (the slots its modules are in), a two-channel module's
            // channel c on board channel 2 s + c.
            for (std::int32_t s = 0; s < UsbRackInputs() && FirstModuleInput() + s < FStation->ChannelCount(); ++s)
                FStation->Routing().SetBoardChannel(FirstModuleInput() + s, inputs[std::size_t(s)].BoardChannel);
        }
        // The test board's sync cable reaches each rack's sync connectors as the single box's.
        if (FStation->SyncWire() != nullptr)
            FStation->SyncWire()->AttachDevice(device->Fpga());
        plug(device);
        FDevices.push_back(std::move(device));
    }
    StartAdapterCarrier(plug);
    StartClampCarrier(plug);
    FPreviousBackend = usbdriver::InstallUsbDriverBackend(FDriver.get());
    StartEthercatRack();
    StartNetworkDevice();
    FRunning = true;
    return true;
}

std::int32_t TDefaultStation::UsbRackInputs() const
{
    return std::int32_t(StationModuleInputs(FOptions.UsbRackModules).size());
}

void TDefaultStation::AddDeviceVCXOChannel(const std::shared_ptr<TSimulatedUsbDevice>& ADevice, std::int32_t ADeviceIndex,
                                           const QString& ASerial)
{
    // FNV-1a of the serial number: the same oscillator on every run, its centre within 15 steps of
    // the factory's pulse width.
    std::uint32_t hash = 2166136261u;
    for (const char c : ASerial.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    TSimVCXOChannel vcxo;
    vcxo.DeviceIndex = ADeviceIndex;
    vcxo.DeviceSerial = ASerial;
    vcxo.Model.CentrePulseWidth = 8437.0 + double(hash % 31u) - 15.0;
    const std::weak_ptr<TSimulatedUsbDevice> device = ADevice;
    vcxo.PulseWidth = [device]() -> std::uint32_t {
        const auto rack = device.lock();
        return rack ? rack->Fpga().VCXOPulseWidth() : 8192;
    };
    FStation->AddVCXOChannel(vcxo);
}

// --- the adapter carrier

void TDefaultStation::StartAdapterCarrier(const std::function<void(const std::shared_ptr<TSimulatedUsbDevice>&)>& APlug)
{
    if (!FOptions.AdapterCarrierInputs)
        return;
    const int index = int(FDevices.size());
    auto device = std::make_shared<TSimulatedUsbDevice>(DeviceLinkName(index));
    if (FOptions.WriteDeviceMemory)
        FOptions.WriteDeviceMemory(index, *device);
    if (FMemories && index < FOptions.DeviceSerials.size() && !FOptions.DeviceSerials[index].isEmpty()) {
        FMemories->KeepEeprom(FOptions.DeviceSerials[index], device->Eeprom());
        FMemories->KeepBitstream(FOptions.DeviceSerials[index], device->BridgeChip());
    }
    // The adapters' chips keep what the program wrote into them.
    if (FMemories)
        FMemories->KeepAmplBus(device->Fpga().AmplBus());
    if (FOptions.PowerUpDevice)
        FOptions.PowerUpDevice(*device);
    AddDeviceVCXOChannel(device, (FOptions.SingleBox ? 1 : 0) + index, FOptions.DeviceSerials.value(index));
    // The application lists the carrier's slots after the single box's inputs and the eight of each
    // measuring device before it.
    const std::int32_t first = FirstModuleInput() + StationMeasuringDeviceInputs * std::max(0, FOptions.DeviceCount);
    const std::array<TStationCarrierInput, StationCarrierInputs> inputs = FOptions.AdapterCarrierInputs();
    FCarrierInputs = inputs;
    FCarrierFirstInput = first + StationCarrierInputs <= FStation->ChannelCount() ? first : -1;
    PlugStationAdapterCarrier(device->Fpga().AmplBus(), inputs, FStation->Routing().shared_from_this(),
                              FOptions.ThermocoupleEmf, FCarrierFirstInput);
    // The adapters' controllers keep their settings and calibration values, each under its chip's
    // serial bytes.
    if (FMemories)
        for (int slot = 0; slot < StationCarrierInputs; ++slot) {
            const std::shared_ptr<TStationAdapter> adapter = FStation->Routing().BoardAdapter(slot);
            if (!adapter || adapter->Spec().Controller == 0)
                continue;
            const auto& serial = inputs[std::size_t(slot)].ChipSerial;
            FMemories->KeepAdapterController(
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(serial.data()), int(serial.size())).toHex()),
                adapter);
        }
    APlug(device);
    FCarrier = device.get();
    FDevices.push_back(std::move(device));
}

bool TDefaultStation::ConnectCarrierCapacitor(std::int32_t AInput, bool AReference)
{
    if (!FStation || !FCarrier || FCarrierFirstInput < 0 || AInput < FCarrierFirstInput ||
        AInput >= FCarrierFirstInput + StationCarrierInputs)
        return false;
    return ConnectStationCarrierCapacitor(FStation->Routing(), FCarrierInputs[std::size_t(AInput - FCarrierFirstInput)],
                                          AInput, AReference);
}

// --- the clamp carrier

void TDefaultStation::StartClampCarrier(const std::function<void(const std::shared_ptr<TSimulatedUsbDevice>&)>& APlug)
{
    if (!FOptions.ClampCarrierInputs)
        return;
    auto device = std::make_shared<TSimulatedUsbDevice>(DeviceLinkName(int(FDevices.size())));
    if (FOptions.WriteClampCarrierMemory)
        FOptions.WriteClampCarrierMemory(*device);
    if (FMemories && !FOptions.ClampCarrierSerial.isEmpty()) {
        FMemories->KeepEeprom(FOptions.ClampCarrierSerial, device->Eeprom());
        FMemories->KeepBitstream(FOptions.ClampCarrierSerial, device->BridgeChip());
    }
    // The clamps' chips keep what the program wrote into them.
    if (FMemories)
        FMemories->KeepAmplBus(device->Fpga().AmplBus());
    PlugStationClampCarrier(device->Fpga().AmplBus(), FOptions.ClampCarrierInputs());
    APlug(device);
    FClampCarrier = device.get();
    FDevices.push_back(std::move(device));
}

// --- the network device

network::TStationNetworkDeviceModel TDefaultStation::DefaultNetworkDeviceModel(const std::vector<int>& AModuleTypes)
{
    network::TStationNetworkDeviceModel model;
    model.Address = QStringLiteral("192.168.10.1");
    model.SubType = 0;
    model.Model = QStringLiteral("OrbenVOV");
    model.DisplayName = QStringLiteral("OrbenVOV");
    model.SerialNumber = QStringLiteral("VOV0001023");
    model.SystemSerialNumber = QStringLiteral("SYS0001023");
    model.HardwareVersion = QStringLiteral("3.7.1.2");
    model.AdjustmentDate = QStringLiteral("15.03.2024");
    model.CalibrationDate = QStringLiteral("15.03.2024");
    // A module's serial number is its kind's prefix and type, then its slot from 1. The charge
    // module has hardware capabilities 0 (its charge high-pass filters of the generation with three).
    const struct {
        int Type;
        const char* Id;
        const char* Name;
        const char* Prefix;
    } kinds[] = {{35, "35.0.1.0", "LV", "LV35001"}, {36, "36.0.1.0", "HV", "HV36001"}, {39, "39.0.1.0", "ACC", "ACC39001"},
                 {41, "41.1.1.0", "UNI", "UNI41001"}, {43, "43.0.1.0", "CHG", "CHG43001"}};
    const std::vector<int> types = AModuleTypes.empty() ? std::vector<int>{35, 35} : AModuleTypes;
    for (const int type : types) {
        const auto row = std::find_if(std::begin(kinds), std::end(kinds), [type](const auto& AKind) { return AKind.Type == type; });
        if (row == std::end(kinds))
            continue;
        network::TStationNetworkModule module;
        module.Id = QString::fromLatin1(row->Id);
        module.Name = QString::fromLatin1(row->Name);
        module.SerialNumber =
            QString::fromLatin1(row->Prefix) + QStringLiteral("%1").arg(model.Modules.size() + 1, 2, 10, QLatin1Char('0'));
        module.HWVersion = QStringLiteral("1.3.0.0");
        module.FWVersion = QStringLiteral("2.4.1");
        module.CalibrationDate = QStringLiteral("15.03.2024");
        model.Modules.push_back(module);
    }
    return model;
}

network::TStationNetworkDeviceModel TDefaultStation::PoweredNetworkDeviceModel()
{
    network::TStationNetworkDeviceModel model = DefaultNetworkDeviceModel();
    model.SubType = 1;
    model.Modules.clear();
    int slot = 0;
    for (const char* size : {"1000", "500", "250"}) {
        network::TStationNetworkModule module;
        // Each size is a kind of its own (the program names a module by its kind's definition).
        module.Id = QStringLiteral("37.%1.1.0").arg(slot);
        module.Name = QStringLiteral("DCCT-%1").arg(QLatin1String(size));
        module.SerialNumber = QStringLiteral("HC37001%1").arg(++slot, 2, 10, QLatin1Char('0'));
        module.HWVersion = QStringLiteral("1.1.0.0");
        module.FWVersion = QStringLiteral("2.4.1");
        module.CalibrationDate = QStringLiteral("15.03.2024");
        model.Modules.push_back(module);
    }
    return model;
}

network::TStationNetworkDeviceModel TDefaultStation::NetworkDeviceModel() const
{
    return FOptions.NetworkDevicePowered ? PoweredNetworkDeviceModel() : DefaultNetworkDeviceModel(FOptions.NetworkDeviceModules);
}

double TDefaultStation::TransducerScale(std::int32_t ARange)
{
    constexpr double gains[4] = {1.12, 1.09, 1.08, 1.08};
    return ARange >= 0 && ARange < 4 ? 1 / gains[ARange] : 1.0;
}

std::vector<double> TDefaultStation::TransducerRanges(const QString& AModuleName)
{
    // "1000" before "250" before "500", as the program reads the size.
    if (AModuleName.contains(QLatin1String("1000")))
        return {2000, 1000, 400, 200};
    if (AModuleName.contains(QLatin1String("250")))
        return {500, 250, 100, 50};
    return {1000, 500, 200, 100};
}

network::TStationNetworkDeviceModel TDefaultStation::NetworkRackModel() const
{
    return DefaultNetworkRackModel(FOptions.NetworkRackModules);
}

network::TStationNetworkDeviceModel TDefaultStation::DefaultNetworkRackModel(const std::vector<int>& AModuleTypes)
{
    network::TStationNetworkDeviceModel model;
    model.Address = QStringLiteral("192.168.20.1");
    model.SubType = 100;
    model.Model = QStringLiteral("PelmirX");
    model.DisplayName = QStringLiteral("PelmirX");
    model.SerialNumber = QStringLiteral("PLX0002047");
    model.SystemSerialNumber = QStringLiteral("SYS0002047");
    model.HardwareVersion = QStringLiteral("1.2.0.0");
    model.AdjustmentDate = QStringLiteral("20.06.2024");
    model.CalibrationDate = QStringLiteral("20.06.2024");
    // Its inputs are isolated: the isolation bit of its line's flags.
    model.FlagsMask = 0x4;
    // The 8-channel universal module is of the hardware generation with five ranges (hardware
    // major version 2), as its firmware expects.
    const struct {
        int Type;
        const char* Id;
        const char* Name;
        const char* Serial;
        const char* HWVersion = "1.1.0.0";
    } kinds[] = {{203, "203.0.1.0", "LV16", "XLV1600311"},
                 {204, "204.0.1.0", "ACC8", "XACC800412"},
                 {205, "205.0.1.0", "LVE8", "XLVE800614"},
                 {206, "206.0.1.0", "STGS8", "XSTG800816"},
                 {207, "207.0.1.0", "ACC6", "XACC600513"},
                 {208, "208.0.1.0", "UNI8", "XUNI800917", "2.1.0.0"},
                 {209, "209.0.1.0", "CANFD4", "XCAN400715"},
                 {211, "211.0.1.0", "UNI4", "XUNI401018"}};
    for (const int type : AModuleTypes) {
        const auto row = std::find_if(std::begin(kinds), std::end(kinds), [type](const auto& AKind) { return AKind.Type == type; });
        if (row == std::end(kinds))
            continue;
        // A second module of a kind has a serial number of its own: the slot in its last digit.
        QString serial = QString::fromLatin1(row->Serial);
        for (const network::TStationNetworkModule& earlier : model.Modules)
            if (earlier.SerialNumber == serial) {
                serial.chop(1);
                serial += QString::number(model.Modules.size() % 10);
            }
        network::TStationNetworkModule module;
        module.Id = QString::fromLatin1(row->Id);
        module.Name = QString::fromLatin1(row->Name);
        module.SerialNumber = serial;
        module.HWVersion = QString::fromLatin1(row->HWVersion);
        module.FWVersion = QStringLiteral("1.6.2");
        module.CalibrationDate = QStringLiteral("20.06.2024");
        model.Modules.push_back(module);
    }
    return model;
}

std::int32_t TDefaultStation::NetworkModuleChannels(const QString& AModuleId)
{
    const int type = StationNetworkModuleType(AModuleId);
    for (const TStationNetworkInputKind& kind : StationNetworkInputKinds())
        if (kind.ModuleType == type)
            return kind.Channels;
    return 1;
}

std::int32_t TDefaultStation::NetworkModuleInput(std::int32_t ASlot) const
{
    if (FNetworkFirstInput < 0 || ASlot < 0
        || std::size_t(ASlot) >= NetworkDeviceModel().Modules.size())
        return -1;
    return FNetworkFirstInput + ASlot;
}

std::int32_t TDefaultStation::NetworkRackInput(std::int32_t ASlot, std::int32_t AChannel) const
{
    const network::TStationNetworkDeviceModel model = NetworkRackModel();
    if (FNetworkRackFirstInput < 0 || ASlot < 0 || std::size_t(ASlot) >= model.Modules.size() || AChannel < 0
        || AChannel >= NetworkModuleChannels(model.Modules[std::size_t(ASlot)].Id))
        return -1;
    std::int32_t input = FNetworkRackFirstInput;
    for (std::int32_t s = 0; s < ASlot; ++s)
        input += NetworkModuleChannels(model.Modules[std::size_t(s)].Id);
    return input + AChannel;
}

std::int32_t TDefaultStation::NetworkRackIndex() const
{
    return NetworkDeviceIndex() + 1;
}

std::int32_t TDefaultStation::MeasuringDeviceCount() const
{
    return std::max(0, FOptions.DeviceCount) + (FOptions.AdapterCarrierInputs ? 1 : 0) + (FOptions.ClampCarrierInputs ? 1 : 0);
}

std::int32_t TDefaultStation::NetworkDeviceIndex() const
{
    return (FOptions.SingleBox ? 1 : 0) + MeasuringDeviceCount() + (FOptions.EthercatRack ? EthercatRackModuleCount() : 0);
}

std::array<std::int32_t, 4> TDefaultStation::NetworkVCXOAddress(std::int32_t ADeviceIndex)
{
    return {3, 1000000, ADeviceIndex + 100, 135};
}

TSimVCXOModel TDefaultStation::NetworkVCXOModel(const QString& ASerial)
{
    // FNV-1a of the serial number: the same oscillator on every run.
    std::uint32_t hash = 2166136261u;
    for (const char c : ASerial.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    TSimVCXOModel model;
    model.Response = svrLinear;
    model.Frequency = 150000000.0;
    model.CentrePulseWidth = 2600000.0 + double(hash % 400000u);
    model.HzPerStep = 0.012;
    return model;
}

void TDefaultStation::LayOutNetworkDevice(TSimMarokinLayout& ALayout)
{
    FNetworkFirstInput = -1;
    FNetworkRackFirstInput = -1;
    if (FOptions.NetworkDevicePassword.isEmpty())
        return;
    const network::TStationNetworkDeviceModel model = NetworkDeviceModel();
    // Before the network device's module inputs the application lists the inputs of the devices
    // before it in the device list: the single box's, the eight slots of each measuring device's
    // amplifier bus, then the EtherCAT rack modules' inputs. The places the station does not wire
    // list under no device.
    const std::int32_t before = FirstModuleInput() + StationMeasuringDeviceInputs * MeasuringDeviceCount();
    FNetworkFirstInput = std::max(ALayout.AnalogInputs, before);
    for (std::int32_t i = ALayout.AnalogInputs; i < FNetworkFirstInput; ++i)
        ALayout.InputSerials[i] = QString();
    for (std::size_t s = 0; s < model.Modules.size(); ++s)
        ALayout.InputSerials[FNetworkFirstInput + std::int32_t(s)] = model.SystemSerialNumber;
    ALayout.AnalogInputs = FNetworkFirstInput + StationNetworkDeviceInputs(model);
    if (!FOptions.NetworkRack)
        return;
    // The rack follows the network device in the device list (its address is probed after the
    // network device's): its modules' channels in slot order right after the device's inputs.
    const network::TStationNetworkDeviceModel rack = NetworkRackModel();
    FNetworkRackFirstInput = ALayout.AnalogInputs;
    const std::int32_t inputs = StationNetworkDeviceInputs(rack);
    for (std::int32_t i = 0; i < inputs; ++i)
        ALayout.InputSerials[FNetworkRackFirstInput + i] = rack.SystemSerialNumber;
    ALayout.AnalogInputs = FNetworkRackFirstInput + inputs;
    // No device before the rack in the list has CAN ports the program counts (the USB devices'
    // and the default chain's have none), so the rack's CAN ports are the application's first.
    FNetworkRackCANPorts = 0;
    for (const network::TStationNetworkModule& module : rack.Modules)
        FNetworkRackCANPorts += StationNetworkCANPorts(module.Id);
    ALayout.CANPorts = std::max(ALayout.CANPorts, FNetworkRackCANPorts);
}

void TDefaultStation::SupplyNetworkRackCANPorts()
{
    if (FNetworkRackCANPorts <= 0)
        return;
    // The test board's CAN line reaches each of the rack's CAN ports (port k is cabled to the
    // board channel k as a module's channels are), and each port's connector puts its two sensor
    // supplies on that board channel's supply lines, off by the hidden gain and offset errors of
    // the module's serial number.
    TStationRouting& routing = FStation->Routing();
    routing.SetBoardCanLinePorts(FNetworkRackCANPorts);
    std::int32_t port = 0;
    for (const network::TStationNetworkModule& module : NetworkRackModel().Modules) {
        for (std::int32_t k = 0; k < StationNetworkCANPorts(module.Id); ++k, ++port) {
            const TStationChannelErrors five = StationHiddenErrors(module.SerialNumber, 2 * k);
            const TStationChannelErrors twelve = StationHiddenErrors(module.SerialNumber, 2 * k + 1);
            routing.SetBoardChannelSupplyVoltages(port % 8, 5.3 * (1 + five.GainError) + five.Offset,
                                                  12.0 * (1 + twelve.GainError) + twelve.Offset);
        }
    }
}

void TDefaultStation::WireNetworkInputs(const network::TStationNetworkDeviceModel& AModel, std::int32_t AFirst)
{
    if (AFirst < 0)
        return;
    std::int32_t input = AFirst;
    for (const network::TStationNetworkModule& module : AModel.Modules) {
        const std::int32_t channels = NetworkModuleChannels(module.Id);
        for (std::int32_t c = 0; c < channels; ++c, ++input) {
            if (input >= FStation->ChannelCount())
                return;
            // The module's channels take the board's channels in turn, as its test plan expects;
            // a one-channel module takes the channel of its slot. A transducer is on the
            // high-current bench's bus, not on the board.
            const bool transducer = StationNetworkModuleType(module.Id) == StationTransducerModuleType;
            const TStationNetworkInputKind* kind = StationNetworkInputKind(module.Id);
            std::int32_t board = c;
            if (channels == 1)
                board = std::int32_t(&module - AModel.Modules.data());
            else if (kind != nullptr && kind->BoardChannelByInput)
                board = input;
            FStation->Routing().SetBoardChannel(input, transducer ? -1 : int(board % 8));
            TStationChannel& channel = FStation->Channel(input);
            // Each input errs as its module's serial number says: gain and offset, filter
            // corners, noise and each excitation output.
            const TStationNetworkInputErrors hidden = StationHiddenNetworkInputErrors(module.SerialNumber, c);
            TStationAmplifierModel amplifier = StationNetworkInputModel(module.Id, channel.Model());
            StationNetworkChargeModel(module.Id, amplifier);
            amplifier.InputNoiseDensity *= hidden.NoiseFactor;
            amplifier.RangeNoiseDensity *= hidden.NoiseFactor;
            if (transducer) {
                amplifier.Ranges = TransducerRanges(module.Name);
                // Its own gain and offset per range: the transducer's scale with the hidden error.
                for (std::int32_t r = 0; r < std::int32_t(amplifier.Ranges.size()); ++r) {
                    const TStationChannelErrors range = StationHiddenErrors(module.SerialNumber, 0x370 + r);
                    channel.SetRangeError(r, TransducerScale(r) * (1 + range.GainError) - 1,
                                          range.Offset * amplifier.Ranges[std::size_t(r)]);
                }
                FBenchInputs.push_back(input);
            }
            channel.SetModel(amplifier);
            // A channel that reads its own excitation output errs there by a gain and an offset
            // of its own.
            TStationChannelErrors errors = hidden.Errors;
            if (kind != nullptr && kind->IEPEFromExcitationCurrent)
                errors.IEPECurrentError = 0;
            const TStationChannelErrors sensing = StationHiddenErrors(module.SerialNumber, 0x300 + c);
            errors.SenseVoltageError = sensing.GainError;
            errors.SenseVoltageOffset = sensing.Offset;
            channel.SetErrors(errors);
            // A raw path that reads low errs by the hidden gain error on top of it.
            const std::vector<double> raw = StationNetworkRawGains(module.Id);
            for (std::size_t r = 0; r < raw.size(); ++r)
                channel.SetRangeError(std::int32_t(r), raw[r] * (1 + hidden.Errors.GainError) - 1, hidden.Errors.Offset);
            channel.SetExcitationError(QStringLiteral("UNIPOLAR"), hidden.Unipolar);
            channel.SetExcitationError(QStringLiteral("BIPOLAR"), hidden.Bipolar);
            if (StationNetworkUntypedExcitation(module.Id))
                channel.SetExcitationError(QString(), hidden.Unipolar);
            if (kind != nullptr)
                StationWireNetworkUniversalInput(*kind, module.SerialNumber, c, channel);
            StationNetworkChargeErrors(module.Id, module.SerialNumber, raw, hidden.Errors, channel);
        }
    }
}

void TDefaultStation::FollowNetworkRecords(network::TSimulatedNetworkDevice& ADevice, std::int32_t AFirst, bool AClock)
{
    network::TStationNetworkDevice& device = ADevice.Device();
    const std::int32_t first = AFirst;
    TStation* station = FStation.get();
    const auto reader = FOptions.ReadNetworkModuleRecord;
    const std::shared_ptr<std::atomic<std::uint32_t>> running = AClock ? FNetworkVCXO : nullptr;
    const std::shared_ptr<network::TStationVariableCounters> counters = AClock ? FVariableCounters : nullptr;
    const auto follow = [&device, first, station, reader, running, counters] {
        if (running)
            running->store(device.RunningVCXOValue());
        if (counters)
            counters->RegistersChanged();
        if (first < 0)
            return;
        const std::vector<network::TStationNetworkModule>& modules = device.Model().Modules;
        std::int32_t input = first;
        for (std::size_t s = 0; s < modules.size(); ++s) {
            // A module in raw mode reads its inputs without its record.
            const bool raw = device.ToolValue(QString::number(s), QStringLiteral("rawmode")) == "1";
            const QByteArray record = device.ModuleRecord(std::int32_t(s));
            const int type = StationNetworkModuleType(modules[s].Id);
            const std::int32_t channels = NetworkModuleChannels(modules[s].Id);
            for (std::int32_t c = 0; c < channels; ++c, ++input) {
                if (input >= station->ChannelCount())
                    return;
                const TStationModuleCorrections corrections =
                    reader && !raw && !record.isEmpty() ? reader(type, c, record) : TStationModuleCorrections();
                TStationChannel& channel = station->Channel(input);
                // At once: a reading in between would see the channel uncorrected.
                channel.ReplaceCoefficients(corrections.Coefficients, corrections.Excitation, corrections.FastRateGain);
                // The common-mode trim of the channel (index 0) as the device-information tool
                // keeps it for the module.
                const auto cmr = [&device, s, c](const char* AKey) -> std::optional<std::uint16_t> {
                    bool ok = false;
                    const QByteArray value =
                        device.ToolValue(QString::number(s), QStringLiteral("%1:0:%2").arg(QLatin1String(AKey)).arg(c));
                    const int setting = value.trimmed().toInt(&ok);
                    return ok && setting >= 0 && setting <= 0xFFFF ? std::optional<std::uint16_t>(std::uint16_t(setting))
                                                                   : std::nullopt;
                };
                if (const TStationNetworkInputKind* kind = StationNetworkInputKind(modules[s].Id); kind && kind->CmrTrim)
                    channel.FollowCmrSettings(0, cmr("cmr_volatile"), cmr("cmr"));
            }
        }
    };
    follow();
    device.SetOnStateChanged(follow);
}

void TDefaultStation::StartNetworkDevice()
{
    if (FOptions.NetworkDevicePassword.isEmpty())
        return;
    network::TStationNetworkDeviceModel model = NetworkDeviceModel();
    if (FOptions.NetworkModuleRecord)
        for (network::TStationNetworkModule& module : model.Modules)
            module.Record = FOptions.NetworkModuleRecord(module.Id.section(QLatin1Char('.'), 0, 0).toInt());
    FNetworkDevice = std::make_unique<network::TSimulatedNetworkDevice>(std::move(model), FOptions.NetworkDevicePassword);
    if (!FNetworkDevice->Start(FMemories ? FMemories->Store() : nullptr)) {
        FNetworkDevice.reset();
        return;
    }
    FBenchInputs.clear();
    WireNetworkInputs(FNetworkDevice->Device().Model(), FNetworkFirstInput);
    FollowBenchCurrent();
    if (FVariableCounters)
        FVariableCounters->AttachDevice(&FNetworkDevice->Device(), FNetworkDevice->Device().Model().SerialNumber);
    FollowNetworkRecords(*FNetworkDevice, FNetworkFirstInput, true);
    StartNetworkRack();
}

void TDefaultStation::StartNetworkRack()
{
    if (!FOptions.NetworkRack)
        return;
    network::TStationNetworkDeviceModel model = NetworkRackModel();
    if (FOptions.NetworkModuleRecord)
        for (network::TStationNetworkModule& module : model.Modules)
            module.Record = FOptions.NetworkModuleRecord(StationNetworkModuleType(module.Id));
    FNetworkRack = std::make_unique<network::TSimulatedNetworkDevice>(std::move(model), FOptions.NetworkDevicePassword);
    // Without the rack the rest of the station still serves.
    if (!FNetworkRack->Start(FMemories ? FMemories->Store() : nullptr)) {
        FNetworkRack.reset();
        return;
    }
    WireNetworkInputs(FNetworkRack->Device().Model(), FNetworkRackFirstInput);
    FollowNetworkRecords(*FNetworkRack, FNetworkRackFirstInput, false);
}

void TDefaultStation::StartVariableCounters(const TTimeSource& ATimeSource)
{
    TStationRouting* routing = &FStation->Routing();
    FVariableCounters = std::make_shared<network::TStationVariableCounters>(ATimeSource, [routing] {
        network::TStationCounterSignal signal;
        if (!routing->BoardRoute().VariableCounters)
            return signal;
        const TSimCalibratorOutput output = routing->Calibrator().Output();
        if (!output.Operate)
            return signal;
        if (output.Function == scfACVoltage) {
            signal.Connected = true;
            signal.Square = output.Waveform.toUpper().startsWith(QLatin1String("SQU"));
            signal.Frequency = output.Frequency;
            // A square wave's RMS is its peak.
            signal.Peak = signal.Square ? output.Value : output.Value * std::sqrt(2.0);
            signal.Offset = output.DCOffset;
        } else if (output.Function == scfDCVoltage) {
            signal.Connected = true;
            signal.Offset = output.Value;
        }
        return signal;
    });
    FVariableCounters->SetSpendTime(FOptions.SpendStationTime);
    const std::weak_ptr<network::TStationVariableCounters> counters = FVariableCounters;
    routing->SetMeterSignalHook([counters](TSimMultimeterFunction AFunction, std::int64_t ANowMs) -> std::optional<double> {
        const auto model = counters.lock();
        if (!model || AFunction != smfDCVoltage)
            return std::nullopt;
        return model->MeterReading(ANowMs);
    });
    const QString serial = NetworkDeviceModel().SystemSerialNumber;
    FStation->AddAppCreatedHook([counters, serial](TSimulatedMarokin& AApp) {
        if (const auto model = counters.lock())
            model->Bind(AApp, serial);
    });
}

void TDefaultStation::FollowBenchCurrent()
{
    if (!FHighCurrentBench || FBenchInputs.empty())
        return;
    // The transducers' inputs read the bus current as a DC source of their own.
    const std::weak_ptr<TStationRouting> routing = FStation->Routing().weak_from_this();
    FHighCurrentBench->SetBusListener([routing, inputs = FBenchInputs](double ACurrent) {
        const auto held = routing.lock();
        if (!held)
            return;
        TStationChannelInput source;
        source.Kind = sikCalibrator;
        source.Bus.Dc = ACurrent;
        for (const std::int32_t input : inputs)
            held->SetExternalInput(input, source);
    });
}

void TDefaultStation::StopNetworkDevice()
{
    if (FHighCurrentBench)
        FHighCurrentBench->SetBusListener(nullptr);
    for (const std::int32_t input : FBenchInputs)
        FStation->Routing().SetExternalInput(input, std::nullopt);
    FBenchInputs.clear();
    if (FVariableCounters)
        FVariableCounters->AttachDevice(nullptr, QString());
    if (FNetworkRack)
        FNetworkRack->Device().SetOnStateChanged(nullptr);
    FNetworkRack.reset();
    FNetworkRackFirstInput = -1;
    if (FNetworkDevice)
        FNetworkDevice->Device().SetOnStateChanged(nullptr);
    FNetworkDevice.reset();
    FNetworkFirstInput = -1;
}

bool TDefaultStation::SetNetworkDevicePresent(bool APresent)
{
    if (!FRunning || !FNetworkDevice)
        return false;
    if (!APresent)
        FNetworkDevice->Stop();
    else if (!FNetworkDevice->Running())
        return FNetworkDevice->Start(FMemories ? FMemories->Store() : nullptr);
    return true;
}

bool TDefaultStation::SetDevicePlugged(const TSimulatedUsbDevice& ADevice, bool APlugged)
{
    if (!FRunning)
        return false;
    const bool singleBox = FSingleBox.get() == &ADevice;
    const auto measuring = std::find_if(FDevices.begin(), FDevices.end(),
                                        [&ADevice](const auto& ADeviceOfStation) { return ADeviceOfStation.get() == &ADevice; });
    if (!singleBox && measuring == FDevices.end())
        return false;
    const qsizetype index = measuring - FDevices.begin();
    // The application lists no channels of the clamp carrier: only its chips are read.
    const QString serial = singleBox                   ? FOptions.SingleBoxSerial
                           : &ADevice == FClampCarrier ? QString()
                                                       : FOptions.DeviceSerials.value(index);
    const std::uint32_t node = FDriver->FindNode(ADevice.LinkName());
    if (node == 0)
        return false;
    // Plugged back in, the device powers up as at the start.
    if (singleBox && APlugged && FOptions.PowerUpSingleBox)
        FOptions.PowerUpSingleBox(*FSingleBox);
    if (!singleBox && APlugged && &ADevice != FClampCarrier && FOptions.PowerUpDevice)
        FOptions.PowerUpDevice(*measuring->get());
    // The application hears of it before the driver: a measurement on the box fails from now
    // on, whatever the program asks the driver next.
    if (!serial.isEmpty())
        FStation->SetDeviceConnected(serial, APlugged);
    FDriver->SetNodePresent(node, APlugged);
    return true;
}

void TDefaultStation::Stop()
{
    if (!FRunning)
        return;
    FRunning = false;
    StopEthercatRack();
    StopNetworkDevice();
    if (FVariableCounters) {
        FStation->Routing().SetMeterSignalHook(nullptr);
        FVariableCounters.reset();
    }
    usbdriver::InstallUsbDriverBackend(FPreviousBackend);
    FPreviousBackend = nullptr;
    if (!FDevices.empty())
        StopFollowingStationAmplifierModules(FDevices.front()->Fpga().AmplBus());
    FDriver.reset();
    if (FCarrier)
        UnplugStationAdapterCarrier(FStation->Routing());
    FCarrier = nullptr;
    FCarrierFirstInput = -1;
    FClampCarrier = nullptr;
    // The devices stop telling their files before they go.
    FMemories.reset();
    if (FStation->SyncWire() != nullptr)
        for (const std::shared_ptr<TSimulatedUsbDevice>& device : FDevices)
            FStation->SyncWire()->DetachDevice(device->Fpga());
    FDevices.clear();
    if (FSingleBox) {
        FSingleBox->Eeprom().SetOnChanged(nullptr);
        FStation->AttachSingleBox(nullptr, 0);
    }
    FSingleBox.reset();
    FEnvironmentServer.reset();
    FHighCurrentBench.reset();
    FStation->Stop();
    FStation.reset();
}

} // namespace velmora::platform::station
