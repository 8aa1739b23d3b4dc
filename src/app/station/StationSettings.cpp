/*
 * Fills the descriptor memory of the simulated station's devices, describes the adapters on its
 * carrier and points the instrument settings at its endpoints. Endpoints travel as one
 * TStationEndpoints value: read from the station, optionally filtered down to the settings that
 * may change, then applied, with empty fields meaning no change. Identity records are written
 * first, and the power-up and apply functions later read the converter record back from the same
 * memory, so writer and reader have to agree on addresses, keys and byte layout. Nothing here
 * keeps state of its own; what persists lives in the device memory, the station and the instrument
 * settings passed in.
 */
#include "app/station/StationSettings.h"

#include "amplifiers/AmplStationMemory.h"
#include "devices/KVDadezMemoryRecords.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/ThermocoupleReference.h"
#include "platform/station/Station.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace velmora::app {

namespace {

// Turns a descriptor record into the byte block that the memory's Write takes. TRecord has to
// offer a Size constant and an Encode that stays within Size bytes, since Encode gets a bare
// pointer without a length.
template <typename TRecord>
QByteArray StationRecordBytes(const TRecord& ARecord)
{
    // Zero-filled up front, so a byte that Encode leaves untouched is written as 0 and not as
    // leftover memory.
    QByteArray bytes(static_cast<qsizetype>(TRecord::Size), '\0');
    ARecord.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// Stores the number least significant byte first: 0xD00000C45B01 starts with the bytes 01, 5B, C4.
// Bits beyond the width of the field are dropped.
devices::TSerialNumberField StationSerialField(std::uint64_t AValue)
{
    devices::TSerialNumberField field{};
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = static_cast<std::uint8_t>(AValue >> (8 * i));
    return field;
}

} // namespace

// Takes a snapshot; later changes of the station do not reach the returned value. The result can
// go straight to PointInstrumentsAt on a first start or through FollowStationEndpoints on a later
// one.
TStationEndpoints StationEndpointsOf(platform::station::TStation& AStation)
{
    TStationEndpoints endpoints;
    endpoints.CalibratorPort = AStation.CalibratorPort();
    endpoints.MultimeterPort = AStation.MultimeterPort();
    // The label's number belongs to the multimeter on the serial port, so a station that offers
    // its meter by address leaves it empty.
    if (!endpoints.MultimeterPort.isEmpty())
        endpoints.MultimeterSerialNumber = AStation.Multimeter().LabelSerialNumber();
    endpoints.MultimeterAddress = AStation.MultimeterAddress();
    endpoints.TestBoardPort = AStation.TestBoardPort();
    endpoints.FunctionGeneratorAddress = AStation.FunctionGeneratorAddress();
    endpoints.FunctionGeneratorPort = AStation.FunctionGeneratorTcpPort();
    endpoints.MarokinExecutable = AStation.MarokinExecutable();
    return endpoints;
}

TStationEndpoints LoopbackOnlyEndpoints()
{
    TStationEndpoints endpoints;
    endpoints.FunctionGeneratorAddress = QStringLiteral("127.0.0.1");
    // The port has to differ from 0, because PointInstrumentsAt skips a 0 and would leave the
    // earlier port in the settings.
    endpoints.FunctionGeneratorPort = 1; // nothing listens there
    return endpoints;
}

// Each field is applied independently and an empty one leaves its setting as it is.
// FollowStationEndpoints relies on this: it blanks whatever must not change and then calls this
// function.
void PointInstrumentsAt(const TStationEndpoints& AEndpoints, instruments::TStandardExternalDevices& AStandard,
                        instruments::THighCurrentExternalDevices& AHighCurrent)
{
    if (!AEndpoints.CalibratorPort.isEmpty())
        AStandard.SigGenProps().SetComPort(AEndpoints.CalibratorPort);
    // The serial port wins when both forms of the multimeter are given. The type is set together
    // with its connection, so the settings never pair one model with the other model's kind of
    // endpoint.
    if (!AEndpoints.MultimeterPort.isEmpty()) {
        AStandard.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        AStandard.MultimeterProps().SetComPort(AEndpoints.MultimeterPort);
        // A number already entered is kept; only an empty one is filled in.
        if (AStandard.MultimeterProps().SerialNumber().isEmpty())
            AStandard.MultimeterProps().SetSerialNumber(AEndpoints.MultimeterSerialNumber);
    } else if (!AEndpoints.MultimeterAddress.isEmpty()) {
        AStandard.MultimeterProps().SetMultimeterType(instruments::mtAgilent34410A);
        AStandard.MultimeterProps().SetIPAddress(AEndpoints.MultimeterAddress);
    }
    if (!AEndpoints.TestBoardPort.isEmpty()) {
        AStandard.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        AStandard.DuvEziProps().SetComPort(AEndpoints.TestBoardPort);
    }
    if (!AEndpoints.FunctionGeneratorAddress.isEmpty())
        AStandard.FuncGenProps().SetIPAddress(AEndpoints.FunctionGeneratorAddress);
    if (AEndpoints.FunctionGeneratorPort != 0)
        AStandard.FuncGenProps().SetPort(AEndpoints.FunctionGeneratorPort);
    // The executable is the one endpoint that goes into both instrument sets; the others concern
    // the standard set alone.
    if (!AEndpoints.MarokinExecutable.isEmpty()) {
        for (instruments::TExternalDevices* set :
             {static_cast<instruments::TExternalDevices*>(&AStandard), static_cast<instruments::TExternalDevices*>(&AHighCurrent)}) {
            // Both path switches are turned off, so that the file name set below counts as given
            // and is taken neither as the default nor as a relative path.
            set->SetMarokinDefaultPath(false);
            set->SetMarokinRelativePath(false);
            set->SetMarokinFilename(AEndpoints.MarokinExecutable);
        }
    }
}

// Builds a reduced copy of the endpoints, holding only those whose present setting still looks
// like a station's, and hands it to PointInstrumentsAt. The executable is not copied, so both sets
// keep theirs.
void FollowStationEndpoints(const TStationEndpoints& AEndpoints, instruments::TStandardExternalDevices& AStandard,
                            instruments::THighCurrentExternalDevices& AHighCurrent)
{
    // A port under /dev/pts/ is a pseudo-terminal, which is how a setting left by a station is
    // told from a real serial port such as /dev/ttyUSB0.
    const auto isStationPort = [](const QString& APort) { return APort.startsWith(QLatin1String("/dev/pts/")); };
    TStationEndpoints follow;
    if (isStationPort(AStandard.SigGenProps().ComPort()))
        follow.CalibratorPort = AEndpoints.CalibratorPort;
    // The station's multimeter, whichever of its two forms it has now.
    const auto& meter = AStandard.MultimeterProps();
    // The type is tested along with the endpoint, because the settings may still hold a port or
    // address of the form not in use.
    if ((meter.MultimeterType() == instruments::mtAgilent34401A && isStationPort(meter.ComPort())) ||
        (meter.MultimeterType() == instruments::mtAgilent34410A && meter.IPAddress().startsWith(QLatin1String("127.")))) {
        // All three fields go over whichever form matched, since the station may now offer the
        // other one. For example, a 34401A setting on /dev/pts/3 becomes a 34410A when this
        // station has only a multimeter address.
        follow.MultimeterPort = AEndpoints.MultimeterPort;
        follow.MultimeterSerialNumber = AEndpoints.MultimeterSerialNumber;
        follow.MultimeterAddress = AEndpoints.MultimeterAddress;
    }
    if (isStationPort(AStandard.DuvEziProps().ComPort()))
        follow.TestBoardPort = AEndpoints.TestBoardPort;
    // Unlike the multimeter's test for the 127. prefix, this one wants the exact address
    // 127.0.0.1.
    if (AStandard.FuncGenProps().IPAddress() == QLatin1String("127.0.0.1")) {
        follow.FunctionGeneratorAddress = AEndpoints.FunctionGeneratorAddress;
        follow.FunctionGeneratorPort = AEndpoints.FunctionGeneratorPort;
    }
    PointInstrumentsAt(follow, AStandard, AHighCurrent);
}

// The descriptor memory of a station device: its device text and serial number, and the serial
// number of the system it belongs to (0: none).
void WriteStationIdentity(platform::station::TSimulatedUsbDevice& ADevice, const QByteArray& ADeviceText,
                          std::uint64_t ASerial, std::uint64_t ASystemSerial)
{
    platform::station::TSimulatedEeprom& eeprom = ADevice.Eeprom();
    devices::TRUVARED_Description desc;
    // The text is copied over a zeroed field, so a short text is padded with zeros and one longer
    // than the field is cut off.
    desc.DeviceID.fill(0);
    for (qsizetype i = 0; i < ADeviceText.size() && std::size_t(i) < desc.DeviceID.size(); ++i)
        desc.DeviceID[std::size_t(i)] = static_cast<std::uint8_t>(ADeviceText.at(i));
    desc.SerialNumber = StationSerialField(ASerial);
    desc.HWVersion_Hi = 2;
    desc.HWVersion_Lo = 1;
    // Every record has its own address and is written whole. Those that follow also carry a key,
    // which has to be set before encoding; PowerUpStationRack, for one, ignores a converter record
    // whose key does not match.
    eeprom.Write(devices::DescriptionAddress, StationRecordBytes(desc));
    devices::TRUVARED_CustomDescription custom;
    custom.Key = devices::CustomDescriptionKey;
    custom.Version = 1;
    eeprom.Write(devices::CustomDescriptionAddress, StationRecordBytes(custom));
    devices::TRUVARED_DescriptionEx descEx;
    descEx.Key = devices::DescriptionExKey;
    descEx.Version = 1;
    eeprom.Write(devices::DescriptionExAddress, StationRecordBytes(descEx));
    devices::TRUVARED_GroupDescription group;
    group.Key = devices::GroupDescriptionKey;
    // With a system serial of 0 the group record is still written, with a field of zeros, so a
    // device outside any system also replaces what stood there before.
    group.SerialNumber = StationSerialField(ASystemSerial);
    eeprom.Write(devices::GroupDescriptionAddress, StationRecordBytes(group));
    devices::TRUVARED_GroupDescriptionEx groupEx;
    groupEx.Key = devices::GroupDescriptionExKey;
    groupEx.BoxSerialNumber = StationSerialField(0);
    eeprom.Write(devices::GroupDescriptionExAddress, StationRecordBytes(groupEx));
    // A rack's converter record as the factory leaves it: its calibration date and the pulse width
    // its oscillator was set to there.
    if (ADeviceText == "RUVARED4") {
        // Written for this device text only. PowerUpStationRack reads the record back and accepts
        // its pulse width, as 8437 lies within 3000 to 13000.
        devices::TRUVARED_Desc_ADC4 converter;
        converter.Key = devices::DescADC4Key;
        converter.Version = 1;
        converter.CalDay = 15;
        converter.CalMonth = 3;
        converter.CalYear = 2024;
        converter.VCXOPulseWidth = StationRackFactoryPulseWidth;
        eeprom.Write(devices::ConverterDescAddress, StationRecordBytes(converter));
    }
}

void WriteStationDeviceMemory(int AIndex, platform::station::TSimulatedUsbDevice& ADevice)
{
    // An index out of range is moved to the nearest valid one, so -1 gets the identity of device 0
    // and 7 that of device 2.
    const int index = std::clamp(AIndex, 0, 2);
    WriteStationIdentity(ADevice, QByteArrayLiteral("RUVARED4"), StationDeviceSerial[index],
                         index == 1 ? StationSystemSerial : 0);
}

// Looks the letter up in a small table and passes the temperature on to ThermocoupleEmf. Letters
// are matched exactly, so 'k' is unknown although 'K' is not, and an unknown letter gives NaN
// rather than a voltage that looks plausible.
double StationThermocoupleEmf(char AType, double ATemperature)
{
    using namespace instruments;
    static const std::pair<char, TThermocoupleLetter> letters[] = {{'K', tclK}, {'J', tclJ}, {'T', tclT},
                                                                   {'E', tclE}, {'R', tclR}, {'S', tclS},
                                                                   {'N', tclN}, {'B', tclB}, {'C', tclC}};
    for (const auto& [letter, type] : letters)
        if (letter == AType)
            return ThermocoupleEmf(type, ATemperature);
    return std::nan("");
}

// Builds each input in two steps: first the TEDS image, chip serial and ratio that all adapters
// have, then the signal path chosen from the model name. The range, ratios and corners are asked
// of the same TEDS types that produce the image, so the simulated signal and the stated TEDS agree
// except where a branch below overrides them.
std::array<platform::station::TStationCarrierInput, 8> StationAdapterCarrierInputs()
{
    using namespace platform::station;
    std::array<TStationCarrierInput, 8> inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString name = QString::fromLatin1(StationCarrierAdapters[i].ModelName);
        TStationCarrierInput& input = inputs[i];
        input.TedsImage = amplifiers::StationAdapterTedsImage(
            name, QString::fromLatin1(StationCarrierAdapters[i].SerialNumber), teds::JWQTypes());
        // The first byte runs from 0x21 to 0x28 over the eight inputs, which keeps the chip
        // serials distinct.
        input.ChipSerial = {std::uint8_t(0x21 + i), 0x5C, 0xC4, 0x00, 0x00, 0x00};
        double physMin = 0, physMax = 0, elecMin = 0, elecMax = 0;
        // The physical span is the divisor below, so a span that is not finite or is practically
        // zero counts as no range, and the ratio falls back to 1.
        const bool ranged = amplifiers::StationAdapterNominalRange(name, teds::JWQTypes(), physMin, physMax, elecMin, elecMax) &&
                            std::isfinite(physMax - physMin) && std::abs(physMax - physMin) > 1e-12 &&
                            std::isfinite(elecMax - elecMin);
        // Electrical span per physical span: a range of -200 to 200 put out as -10 to 10 would
        // give 20 / 400 = 0.05.
        const double ratio = ranged ? (elecMax - elecMin) / (physMax - physMin) : 1.0;
        TStationAdapterSpec& spec = input.Adapter;
        spec.Ratio = ratio;
        // The order of the name tests matters, because the first match wins. "KVI-TH-UNI" also
        // contains "-TH-" and would otherwise be given the thermocouple type 'I', the last letter
        // of its name.
        if (name.contains(QLatin1String("-CHG"))) {
            spec.Kind = sakCharge;
            spec.Controller = name.contains(QLatin1String("CHG-DC")) ? 1 : 0;
            if (spec.Controller == 1) {
                // One entry per range ratio that the TEDS model lists; the selectable filter
                // corners come from the station's own table instead.
                for (const double rangeRatio : amplifiers::StationAdapterRangeRatios(name, teds::JWQTypes()))
                    spec.ChargeRanges.push_back({rangeRatio, 0, 0});
                spec.ChargeFilterHz.assign(std::begin(StationChargeDCFilterHz), std::end(StationChargeDCFilterHz));
            } else {
                // The AC coupling its TEDS states.
                const double corner = amplifiers::StationAdapterHighPassHz(name, teds::JWQTypes());
                // Exactly one corner here; a TEDS without a usable corner counts as 0.
                spec.ChargeFilterHz = {std::isfinite(corner) ? corner : 0.0};
            }
            // Only inputs with a calibration capacitor in the table get a capacitance: input 4
            // receives 100180 pF and input 7 receives 1000.6 pF.
            for (const TStationChargeCalibrationAdapter& capacitor : StationChargeCalibrationAdapters)
                if (std::size_t(capacitor.Input) == i)
                    spec.Capacitance = capacitor.Capacitance;
        } else if (name.contains(QLatin1String("TH-UNI"))) {
            spec.Kind = sakThermocouple;
            // The ratio from the nominal range is replaced by 1 for both thermocouple branches.
            spec.Ratio = 1;
            spec.Controller = 2;
        } else if (name.contains(QLatin1String("-TH-"))) {
            spec.Kind = sakThermocouple;
            spec.Ratio = 1;
            // The last character of the model name is the type letter, so "KVI-TH-K" gives 'K',
            // one of the letters StationThermocoupleEmf knows.
            spec.Thermocouple = name.back().toLatin1();
        } else if (name.contains(QLatin1String("-RTD"))) {
            spec.Kind = sakRTD;
        } else if (name.contains(QLatin1String("-ACC"))) {
            spec.Kind = sakIEPE;
            // The coupling's corner as the adapter's TEDS states it.
            const double corner = amplifiers::StationAdapterHighPassHz(name, teds::JWQTypes());
            // Without a finite corner the spec keeps its default decay.
            if (std::isfinite(corner))
                spec.DecayHz = corner;
        } else if (name.endsWith(QLatin1Char('A'))) {
            spec.Kind = sakShunt;
            // The high-current shunts put out what their adjustment expects (the gain window's
            // centre, in amperes per volt), not the round default range of their TEDS.
            if (name.contains(QLatin1String("-10A")))
                spec.Ratio = 1 / 4.8;
            else if (name.contains(QLatin1String("-20A")))
                spec.Ratio = 1 / 9.62;
        } else {
            spec.Kind = sakVoltage;
        }
    }
    return inputs;
}

double StationCarrierCalibrationAdapterCapacitance()
{
    // The draw depends on the serial number, so repeated calls give the same capacitance.
    const double draw =
        platform::station::StationHiddenErrors(QLatin1String(StationCarrierCalibrationAdapter.SerialNumber), 0).GainError;
    // The draw lies within 0.1 % to 0.4 % of either sign.
    const double error = 5 * draw + (draw < 0 ? -0.007 : 0.007);
    return StationCarrierCalibrationAdapter.Nominal * (1 + error);
}

// Starts from the normal inputs and changes a single one. That input keeps its chip serial, while
// its TEDS image and signal path are replaced.
std::array<platform::station::TStationCarrierInput, 8> StationAdapterCarrierInputsWithCalibrationAdapter()
{
    std::array<platform::station::TStationCarrierInput, 8> inputs = StationAdapterCarrierInputs();
    const std::size_t slot = std::size_t(StationCarrierCalibrationAdapter.Input);
    platform::station::TStationCarrierInput& input = inputs[slot];
    // The image states the nominal capacitance and not the true one, so that the deviation has to
    // be found by measuring. Dividing by 1000 turns 1000 pF into 1 nF.
    input.TedsImage = amplifiers::StationChargeCalibrationAdapterTedsImage(
        QLatin1String(StationCarrierCalibrationAdapter.SerialNumber), StationCarrierCalibrationAdapter.Nominal / 1000, 1,
        teds::JWQTypes());
    // Resets the whole spec, otherwise the charge adapter's kind, filter and capacitor would
    // remain on the input.
    input.Adapter = platform::station::TStationAdapterSpec();
    input.CalibrationCapacitance = StationCarrierCalibrationAdapterCapacitance();
    for (const TStationChargeCalibrationAdapter& capacitor : StationChargeCalibrationAdapters)
        if (std::size_t(capacitor.Input) == slot)
            input.ReferenceCapacitance = capacitor.Capacitance;
    return inputs;
}

// Can be called again without harm to the settings: an entry found by its serial number is left
// with its present values, and an assignment is made only where none exists.
void AssignStationChargeAdapters(core::TDateTime AToday, instruments::TStandardExternalDevices& AStandard)
{
    instruments::TChargeAdapterPropsList& list = AStandard.ChargeAdapters();
    list.ValidateAssignments();
    for (const TStationChargeCalibrationAdapter& station : StationChargeCalibrationAdapters) {
        const QString serial = QLatin1String(station.SerialNumber);
        if (!list.FindBySerialNumber(serial)) {
            auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
            adapter->SetSerialNumber(serial);
            adapter->SetCapacitorValue(station.Capacitance);
            adapter->SetCertNumber(QLatin1String(station.CertNumber));
            adapter->SetCalInitials(QStringLiteral("KV"));
            // The whole part of a date value is the day, so rounding down removes the time of day.
            adapter->SetCalDate(std::floor(AToday));
            adapter->SetCalPeriod(365);
            adapter->SetInitialized(true);
            list.Add(std::move(adapter));
        }
        QStringList& assignments = list.Assignments();
        // "/" marks an input without an adapter. An input beyond the end of the list is skipped,
        // and a serial number already assigned to some input is not assigned a second time.
        if (station.Input < assignments.size() && assignments[station.Input] == QLatin1String("/") &&
            !assignments.contains(serial))
            assignments[station.Input] = serial;
    }
}

// The text "RUVARED2" does not match the rack test in WriteStationIdentity, so no converter record
// is written here and the memory at that address stays as it was.
void WriteStationSingleBoxMemory(platform::station::TSimulatedUsbDevice& ADevice)
{
    WriteStationIdentity(ADevice, QByteArrayLiteral("RUVARED2"), StationSingleBoxSerial, 0);
}

// Has to be called again after the ADC2 record changes, because the station's channels hold
// coefficients worked out from it and not the record itself.
void ApplyStationSingleBoxMemory(platform::station::TSimulatedUsbDevice& ADevice, platform::station::TStation& AStation)
{
    const QByteArray raw = ADevice.Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC2::Size);
    const devices::TRUVARED_Desc_ADC2 record =
        devices::TRUVARED_Desc_ADC2::Decode(reinterpret_cast<const std::uint8_t*>(raw.constData()));
    const double rawScale = 1 / StationSingleBoxNominalFactor;
    // The smaller of the two counts bounds the loop, so neither the record nor the station is
    // indexed past its end.
    const std::size_t inputs = std::min<std::size_t>(record.SlowFactor.size(), std::size_t(AStation.ChannelCount()));
    for (std::size_t c = 0; c < inputs; ++c) {
        platform::station::TStationChannel& channel = AStation.Channel(std::int32_t(c));
        platform::station::TStationAmplifierModel model = channel.Model();
        // Both sides come from the same expression once the scale is set, so the exact comparison
        // holds and an unchanged model is not set again.
        if (model.RawScale != rawScale) {
            model.RawScale = rawScale;
            channel.SetModel(model);
        }
        for (std::size_t r = 0; r < record.SlowFactor[c].size(); ++r) {
            const double factor = record.SlowFactor[c][r];
            const double offset = record.SlowOffset[c][r];
            platform::station::TStationCoefficients coefficients;
            // An entry that fails the test leaves the default coefficients, and these are still
            // set below, so no range keeps values from an earlier record.
            if (std::isfinite(factor) && factor > 0 && std::isfinite(offset)) {
                // The raw reading is the input / 1.45, so (raw + offset / 1000) x factor
                // multiplies out to this gain and offset. A factor of 1.45 with an offset of 2 mV
                // gives a gain of 1 and an offset of 0.0029.
                coefficients.Gain = rawScale * factor;
                coefficients.Offset = offset / 1000 * factor;
            }
            channel.SetCoefficients(std::int32_t(r), coefficients);
        }
    }
}

void PowerUpStationSingleBox(platform::station::TSimulatedUsbDevice& ADevice)
{
    const QByteArray raw = ADevice.Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC2::Size);
    const devices::TRUVARED_Desc_ADC2 record =
        devices::TRUVARED_Desc_ADC2::Decode(reinterpret_cast<const std::uint8_t*>(raw.constData()));
    // Both limits themselves are accepted. The comparison also rejects memory filled with 0x00 or
    // 0xFF, which would read as 0 or 65535.
    if (record.VCXOPulseWidth < 3000 || record.VCXOPulseWidth > 13000)
        return;
    platform::station::TSimulatedFpga& fpga = ADevice.Fpga();
    platform::station::TFpgaWords answer{};
    // One word carries both values, the period in the upper 16 bits and the pulse width in the
    // lower 16. The period is read from the FPGA and sent back, so only the pulse width changes;
    // the answer is not used.
    fpga.Execute({111, (std::uint32_t(fpga.VCXOPeriod()) << 16) | record.VCXOPulseWidth, 0}, answer);
}

void PowerUpStationRack(platform::station::TSimulatedUsbDevice& ADevice)
{
    const QByteArray raw = ADevice.Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC4::Size);
    const devices::TRUVARED_Desc_ADC4 record =
        devices::TRUVARED_Desc_ADC4::Decode(reinterpret_cast<const std::uint8_t*>(raw.constData()));
    // Here the key is checked as well as the pulse width, so bytes that are not a converter record
    // are ignored even if they happen to fall within the limits.
    if (record.Key != devices::DescADC4Key || record.VCXOPulseWidth < 3000 || record.VCXOPulseWidth > 13000)
        return;
    platform::station::TSimulatedFpga& fpga = ADevice.Fpga();
    platform::station::TFpgaWords answer{};
    fpga.Execute({111, (std::uint32_t(fpga.VCXOPeriod()) << 16) | record.VCXOPulseWidth, 0}, answer);
}

// Stops at the first failure; projects written before it stay in the folder. A folder that already
// exists counts as success for mkpath.
bool WriteStationProjects(const QString& ATemplatesFolder)
{
    if (!QDir().mkpath(ATemplatesFolder))
        return false;
    // Each missing project receives this same minimal content, whatever its name.
    const QByteArray project =
        QByteArrayLiteral("<?xml version=\"1.0\"?>\n<MarokinProject Version=\"3\"><ProjectSetup/></MarokinProject>\n");
    // The calibrator project, the EtherCAT modules' project with the test board, those the
    // network systems are measured with, and the current clamps' and the current transducers' at
    // the high-current bench.
    for (const QString& name : {QStringLiteral("CalibratorProject.vzp"), QStringLiteral("TavrenProject.vzp"),
                                QStringLiteral("OrbenVovRack.vzp"), QStringLiteral("MarokinRTProject.vzp"),
                                QStringLiteral("CurrentClampCalibration.vzp"), QStringLiteral("HighCurrentCalibration.vzp")}) {
        const QString fileName = QDir(ATemplatesFolder).filePath(name);
        // Leaving an existing file untouched preserves changes a user made to a project.
        if (QFile::exists(fileName))
            continue;
        QFile file(fileName);
        // QFile buffers its writes, so a full disk may show only at the flush; without that check
        // the function could report success too early.
        if (!file.open(QIODevice::WriteOnly) || file.write(project) != project.size() || !file.flush())
            return false;
    }
    return true;
}

} // namespace velmora::app
