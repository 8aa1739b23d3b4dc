// What a simulated amplifier module of the station does with the calibration values its own
// EEPROM holds: the reader the program gives the station, so that a rack input reads through the
// factors and offsets an adjustment wrote into the module (the layout is this library's).
#pragma once

#include "platform/station/usb/SimulatedStationModules.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::amplifiers {

// The corrections of each range and path: reading = (raw reading + offset / 1000) x factor,
// offsets in mV. Two-path modules: range r (0 to 3) takes RFactor[r][1] and ROffset[r][1] on the
// main path and column 0 on the second path; ranges 4 and 5 take column 2 of rows (0 or 1) and
// (2 or 3), second path first. Single-path modules with a range table: row r mod 4, column r div 4;
// the high-density voltage, IEPE and bridge modules (types 13, 20 and 9): row r, column c for its
// channel c, the bridge module's excitation voltage of channel c the pair of element c. The
// high-speed bridge module (type 14): its ranges as the single-path modules', its excitation
// voltage and currents as the strain-gauge module's. The multi-function bridge module (types 2,
// 8 and 21): its ranges and paths as the two-path modules', its excitation voltage the pair of
// element 0.
// The two-path low-voltage module (type 18): its ranges and paths as the two-path modules', each
// pair above 4999 S/s times its path's rate ratio (RSRDif[0] the second path, [1] the main path).
// Modules without one: the slow factor and offset of index 0 for every range.
// The charge module (type 12): range 0's main path entry 1, range 1 and the second path entry 0;
// its charge ranges (the input's charge path) the charge factor of entry 6 or 9 times entry 1's
// factor and RSRDif[1]. The high-speed charge module (type 19): its seven voltage ranges as the
// single-path modules', its 100000 pC charge range the factor of index 7 (RFactor[3][1]) and its
// other charge ranges that of index 8 (RFactor[0][2]), each times range 0's factor (RFactor[0][0]).
// The eight-output module (type 7): no input corrections, a slow and a fast pair of each output
// (ExDAC factors and offsets, the offsets in volts); the single-output module (type 40) the same
// of its one output from the first DAC entry. The microphone module (type 38): both ranges of a
// path its slow pair up to 1000 S/s and its fast pair above (entry 1 the main path, entry 0 the
// second), its polarization output driven through ExcVFactor[0].
platform::station::TStationModuleCorrections ReadStationModuleMemory(std::uint8_t AModuleType,
                                                                     const std::array<std::uint8_t, 256>& AEeprom);

// The memory of a DS2431 on which the program wrote the TEDS of a new adapter of model
// AModelName (the name in the adapter type table ATable) with the serial number ASerial, from
// address 0: per page the checksum byte and the page's data, as the TEDS write puts them; empty
// for a model the table does not know.
QByteArray StationAdapterTedsImage(const QString& AModelName, const QString& ASerial,
                                   const std::vector<teds::TJWQType>& ATable);

// The memory of a DS2431 holding the TEDS of a charge calibration adapter as the maker leaves it:
// its calibration-capacitor template with the serial number ASerial and the capacitance
// ACapacitance (nF) it is labelled with, no certificate or calibration yet (period 365 days), and
// ARevision in the header's model number (hardware version <revision>-A-1); laid out as
// StationAdapterTedsImage.
QByteArray StationChargeCalibrationAdapterTedsImage(const QString& ASerial, double ACapacitance, std::int32_t ARevision,
                                                    const std::vector<teds::TJWQType>& ATable);

// The physical and electrical range a new TEDS of the model holds (false: none).
bool StationAdapterNominalRange(const QString& AModelName, const std::vector<teds::TJWQType>& ATable,
                                double& APhysMin, double& APhysMax, double& AElecMin, double& AElecMax);
// The sensitivity (electrical span / physical span) of each adapter range a new TEDS of the model
// states in its range records (the two-range charge adapter's ranges 0 and 1); empty for a model
// without them.
std::vector<double> StationAdapterRangeRatios(const QString& AModelName, const std::vector<teds::TJWQType>& ATable);
// The high-pass corner (Hz) a new TEDS of the model states ("%MDEF_HPFilterValue"); NaN for a
// model without one.
double StationAdapterHighPassHz(const QString& AModelName, const std::vector<teds::TJWQType>& ATable);

} // namespace velmora::amplifiers
