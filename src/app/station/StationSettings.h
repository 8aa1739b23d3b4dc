// How the program uses its default station: the descriptor memory of the station's single box and
// its two measuring devices (the second one part of a system with its own serial number) and the first start's
// instrument settings pointing at the station's endpoints (pseudo-terminals, 127.0.0.1 ports,
// the DAQ application it installed).
#pragma once

#include "core/runtime/DateTime.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace velmora::platform::station {
class TSimulatedUsbDevice;
class TStation;
struct TStationCarrierInput;
} // namespace velmora::platform::station
namespace velmora::instruments {
class THighCurrentExternalDevices;
class TStandardExternalDevices;
} // namespace velmora::instruments

namespace velmora::app {

// Where the instruments are; empty texts and 0 ports are left alone.
struct TStationEndpoints {
    QString CalibratorPort;
    QString MultimeterPort;
    // The serial number on the label of the multimeter on MultimeterPort (its identification does
    // not carry it).
    QString MultimeterSerialNumber;
    QString MultimeterAddress; // a multimeter of the 34410A family on the LAN
    QString TestBoardPort;
    QString FunctionGeneratorAddress;
    std::uint16_t FunctionGeneratorPort = 0;
    QString MarokinExecutable;
};

TStationEndpoints StationEndpointsOf(platform::station::TStation& AStation);
// A station without instruments: the function generator at a loopback port nobody listens on,
// so that nothing leaves the computer (tests).
TStationEndpoints LoopbackOnlyEndpoints();
// Points the standard set at the endpoints (calibrator, 34401A multimeter and second-generation
// test board on their serial ports, or the 34410A multimeter on its address, function generator
// on its address and port, the DAQ application's executable). The multimeter's serial number is
// entered where the settings have none.
void PointInstrumentsAt(const TStationEndpoints& AEndpoints, instruments::TStandardExternalDevices& AStandard,
                        instruments::THighCurrentExternalDevices& AHighCurrent);

// On a later start: the settings that still name an endpoint of an earlier station (a
// pseudo-terminal, the function generator on 127.0.0.1) follow this one's; real instruments are
// left alone.
void FollowStationEndpoints(const TStationEndpoints& AEndpoints, instruments::TStandardExternalDevices& AStandard,
                            instruments::THighCurrentExternalDevices& AHighCurrent);

// The device serial numbers of the default station (the two measuring devices and the adapter
// carrier), and the system serial number of the second.
inline constexpr std::uint64_t StationDeviceSerial[3] = {0xD00000C45B01ULL, 0xD00000C45B02ULL, 0xD00000C45B03ULL};
inline constexpr std::uint64_t StationSystemSerial = 0xD00000C4A001ULL;
// The identity of a station device in its descriptor memory: its device text ("RUVARED4"), serial
// number and the serial number of the system it belongs to (0: none); a rack ("RUVARED4") also
// gets its factory converter record.
void WriteStationIdentity(platform::station::TSimulatedUsbDevice& ADevice, const QByteArray& ADeviceText,
                          std::uint64_t ASerial, std::uint64_t ASystemSerial);
// The pulse width a station rack's oscillator was set to at the factory (its converter record).
inline constexpr std::uint16_t StationRackFactoryPulseWidth = 8437;
// Writes the identity of device AIndex (0, 1 or the carrier's 2) into its descriptor memory.
void WriteStationDeviceMemory(int AIndex, platform::station::TSimulatedUsbDevice& ADevice);

// The adapters on the station's adapter carrier, input by input: their model names and serial
// numbers, and the TEDS the program's TEDS model writes for a new adapter of each.
struct TStationCarrierAdapter {
    const char* ModelName;
    const char* SerialNumber;
};
inline constexpr TStationCarrierAdapter StationCarrierAdapters[8] = {
    {"KVI-V-200", "KV17000201"}, {"KVIi-10A", "KV17000202"},  {"KVI-TH-K", "KV17000203"},
    {"KVI-ACC", "KV17000204"},   {"KVI-CHG-DC", "KV17000205"}, {"KVI-TH-UNI", "KV17000206"},
    {"KVI-RTD", "KV17000207"},   {"KVI-CHG-50", "KV17000208"},
};
// The charge calibration adapters on the station's test board: each a capacitor with its
// certificate, plugged in front of the charge adapter on the board channel of carrier input Input
// (from 0). The station's capacitor is what the certificate states.
struct TStationChargeCalibrationAdapter {
    int Input;
    const char* SerialNumber;
    double Capacitance; // pF
    const char* CertNumber;
};
inline constexpr TStationChargeCalibrationAdapter StationChargeCalibrationAdapters[2] = {
    {4, "QP24000102", 100180, "QP-C-2417"}, // 100 nF for the KVI-CHG-DC
    {7, "QP24000101", 1000.6, "QP-C-2416"}, // 1 nF for the KVI-CHG-50
};
// A charge calibration adapter that the station can have plugged into a carrier input in place of
// that input's adapter (TProgramServicesOptions::CarrierChargeCalibrationAdapter): labelled with
// the nominal capacitance Nominal (pF) in its TEDS, never calibrated, first revision, on the
// KVI-CHG-50's input, to which the first start assigns the station's 1 nF reference capacitor.
struct TStationCarrierCalibrationAdapter {
    int Input;
    const char* SerialNumber;
    double Nominal; // pF
};
inline constexpr TStationCarrierCalibrationAdapter StationCarrierCalibrationAdapter = {7, "QP24000110", 1000};
// Its capacitor as it truly is (pF): off its nominal value by 1.2 % to 2.7 % of either sign, fixed
// by its serial number.
double StationCarrierCalibrationAdapterCapacitance();
// The carrier's inputs with that adapter on its input: its TEDS image and its capacitor, and the
// station's reference capacitor for the input.
std::array<platform::station::TStationCarrierInput, 8> StationAdapterCarrierInputsWithCalibrationAdapter();
// A first start's charge-adapter settings: every station calibration adapter the list lacks is
// entered (calibrated on AToday, initials "KV", due a year later) and assigned to its input where
// the input has none.
void AssignStationChargeAdapters(core::TDateTime AToday, instruments::TStandardExternalDevices& AStandard);
// The DC-coupled charge adapter's high-pass corners (Hz) by the filter bits of its configuration
// byte, as the maker builds them: 0 DC coupled, then 0.14 mHz to 0.14 Hz; setting 5 is its reset.
inline constexpr double StationChargeDCFilterHz[5] = {0, 0.00014, 0.0014, 0.014, 0.14};

// The carrier's inputs as the station plugs them: each adapter's factory TEDS image and signal
// path (the ratio of its nominal electrical to physical range; a charge adapter's ranges and
// corners as its TEDS states them, and the calibration adapter's capacitor in front of it).
std::array<platform::station::TStationCarrierInput, 8> StationAdapterCarrierInputs();
// The thermocouple reference functions the station's thermocouple adapters follow.
double StationThermocoupleEmf(char AType, double ATemperature);
// The station's single box (device id 2), listed first, and its identity.
inline constexpr std::uint64_t StationSingleBoxSerial = 0xD00000C45B00ULL;
void WriteStationSingleBoxMemory(platform::station::TSimulatedUsbDevice& ADevice);
// The single box's raw path reads its input divided by this nominal factor; its ADC2 descriptor
// keeps the factor (and offset) of each input and range that makes up for it.
inline constexpr double StationSingleBoxNominalFactor = 1.45;
// The station's eight inputs as the single box's descriptor memory says: uncalibrated readings at
// 1 / StationSingleBoxNominalFactor, calibrated ones corrected by the slow factors and offsets of
// its ADC2 descriptor ((raw + offset / 1000) x factor, offsets in mV); a range whose entries are
// not numbers or not positive reads as if its factor were the nominal one and its offset 0.
void ApplyStationSingleBoxMemory(platform::station::TSimulatedUsbDevice& ADevice, platform::station::TStation& AStation);

// The single box's firmware at power-up: the VCXO takes the pulse width its ADC2 descriptor keeps
// (FPGA command 111 with the FPGA's period); a pulse width outside 3000 ... 13000 (an erased or
// never adjusted memory) leaves the VCXO at its power-on centre.
void PowerUpStationSingleBox(platform::station::TSimulatedUsbDevice& ADevice);
// A rack's firmware at power-up: its VCXO takes the pulse width its converter record keeps (the
// same bounds).
void PowerUpStationRack(platform::station::TSimulatedUsbDevice& ADevice);

// The DAQ application's projects that the procedures copy from the program's templates folder
// ("CalibratorProject.vzp", "TavrenProject.vzp" of the EtherCAT modules measured on the test
// board, "OrbenVovRack.vzp" and "MarokinRTProject.vzp" of the network systems, and
// "CurrentClampCalibration.vzp" of the clamps at the high-current bench), each written there for
// the station's application when the folder has none; an
// existing project is left alone. False when one could not be written.
bool WriteStationProjects(const QString& ATemplatesFolder);

} // namespace velmora::app
