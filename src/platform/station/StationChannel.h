// One analog input of the station's device as a signal path: what the board routes to its input,
// the amplifier settings in force (measurement kind, range, low- and high-pass filter, input type,
// excitation, IEPE source, bridge shunt, short and offset DAC, charge generator), the input's
// hidden gain, offset, corner, excitation, IEPE, bridge, charge, status-input and common-mode
// errors and its noise, and what the device keeps for it (the
// calibration coefficients applied unless the application runs uncalibrated, the CMR trim
// settings). An amplifier with two converter paths keeps the errors and coefficients of each
// path apart; the application's auto-range flag (setting 118) selects the second one. A sample's value follows from everything that happened before it: each change starts
// a new stretch of time from which first-order filters evolve in closed form.
// Threads: every call takes the lock handed to the constructor (the station's routing lock).
#pragma once

#include "platform/station/StationBoardRoute.h"
#include "platform/station/StationClock.h"

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::platform::station {

enum TStationMeasurementKind : std::uint8_t {
    mkVoltage, // readings in V
    mkBridge,  // readings in mV/V of the excitation
    mkCharge,  // readings in pC
    mkCurrent, // readings in mA of a current driven through the internal shunt
    mkIEPE,    // readings in V, with the IEPE source feeding the input
    // readings in V: the channel's own measurement of its excitation output, whatever its input
    // holds, through its sense error and the pair kept for StationExcitationSensePath
    mkExcitationSense,
    // readings in degrees Celsius: a thermocouple's voltage, read through the errors and the
    // coefficients of the model's ThermocoupleRange, turned into a temperature by the model's
    // ThermocoupleTemperature (the module's cold-junction compensation and linearisation)
    mkThermocouple,
    // readings in ohm: the resistance across the input's terminals (TStationBusSignal::Ohm), read
    // through the errors and the coefficients of the path ResistancePathBase + range
    mkResistance,
    // readings in degrees Celsius: a resistance thermometer's resistance, read as mkResistance on
    // the resistance range RtdResistanceRanges[range], turned into a temperature by the model's
    // RtdTemperature (the module's linearisation of the sensor the range index names)
    mkRtdTemperature,
    // readings in V: the voltage across the sense lines of the channel's bridge connector (what
    // the board puts there, or the excitation at a bridge completion), read on the sense range of
    // the range index through the errors and the coefficients of the path SenseRangeBase + range
    mkSenseLines,
};

// The coefficient path (in place of a range) of a channel's reading of its excitation output.
constexpr std::int32_t StationExcitationSensePath = -2;
// The coefficient path of a channel's reading of the excitation current it drives (in mA): the
// module reports the sensed current x as x x Gain + Offset of the pair kept there.
constexpr std::int32_t StationExcitationSenseCurrentPath = -3;

// Where a module that reads a current through its internal shunts keeps that path's errors and
// coefficients (TStationAmplifierModel::ShuntRangeBase): this path plus the shunt range, apart
// from its voltage ranges.
constexpr std::int32_t StationInternalShuntPath = 8;

// Where a charge amplifier that reads charge through a path of its own keeps that path's errors
// and coefficients (TStationAmplifierModel::ChargeRangeBase): this path plus the charge range,
// apart from its voltage ranges.
constexpr std::int32_t StationChargeRangePath = 12;

// Where a module that reads the sense lines of its bridge connector keeps the errors and
// coefficients of its sense ranges (TStationAmplifierModel::SenseRangeBase): this path plus the
// sense range.
constexpr std::int32_t StationSenseLinesPath = 20;

// The excitation type under which a channel with current ranges of its own keeps the error of its
// excitation current (set in mA); its coefficients are kept per range under this type followed
// by the range index ("CURRENT0", ...).
inline constexpr char StationExcitationCurrentType[] = "CURRENT";

// The excitation type under which a channel whose IEPE source is apart from its excitation
// outputs (TStationAmplifierModel::IEPESourceApart) keeps the coefficients of that source.
inline constexpr char StationIEPECurrentType[] = "IEPE";

// What a broken status input of a current clamp reports.
enum TStationStatusFault : std::uint8_t {
    ssfNone,         // it reports what the board's clamp contact does
    ssfStuckOpen,    // it never reports the clamp closed
    ssfStuckClosed,  // it always reports the clamp closed
};

// What the input's amplifier offers, by the indexes the application's settings use.
struct TStationAmplifierModel {
    // Full scale in the measurement kind's unit by range index.
    std::vector<double> Ranges{10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625, 0.078125};
    // First-order corners in Hz by filter index; 0 means no filter (DC coupled for the high-pass).
    std::vector<double> LowPassCorners{0, 10, 30, 100, 300, 1000, 3000, 10000};
    // The order of each low-pass filter by filter index, a Butterworth response for the sines
    // (indexes beyond the list: first order); the filter's step and noise bandwidth stay those of
    // its first-order corner.
    std::vector<std::int32_t> LowPassOrders;
    // The low-pass filters by filter index that respond as a second-order Bessel filter, 3 dB
    // down at their corner (in place of the order above; indexes beyond the list: Butterworth).
    // Such a filter shapes the sines only, with no step response and noise bandwidth of its own.
    std::vector<bool> LowPassBessel;
    std::vector<double> HighPassCorners{0, 0.1, 0.3, 1, 3, 10};
    // A charge amplifier whose charge readings (mkCharge) switch high-pass corners of their own
    // keeps them here by filter index (empty: HighPassCorners serve every kind).
    std::vector<double> ChargeHighPassCorners;
    // A charge amplifier whose charge corners move with the range (its feedback capacitor) keeps
    // a list per charge range here, by range index (a range beyond the list, or with an empty list,
    // has ChargeHighPassCorners).
    std::vector<std::vector<double>> RangeChargeHighPassCorners;
    // The full scale (pC) of each charge range by range index, where a charge reading's ranges are
    // not those of Ranges (empty: Ranges serve every kind).
    std::vector<double> ChargeRanges;
    // A range whose input network moves the high-pass corners keeps its own list here, by range
    // index (a range beyond the list, or with an empty list, has HighPassCorners).
    std::vector<std::vector<double>> RangeHighPassCorners;
    // The converter's anti-alias filter, whatever filter index is set: a Butterworth low-pass of
    // this order with its -3 dB corner in Hz (order 0: none). It shapes the sines only.
    std::int32_t AntiAliasOrder = 0;
    double AntiAliasCorner = 0;
    // A range whose input network (its attenuator) rolls the sines off before the converter keeps a
    // first-order -3 dB corner in Hz here, by range index (0, or a range beyond the list: none).
    std::vector<double> RangeInputCorners;
    // A converter whose filter follows its sample rate: the corner as a part of the rate the
    // input is read at (0: AntiAliasCorner holds), off by the input's low-pass corner error.
    double AntiAliasCornerPerRate = 0;
    // A converter that runs a faster mode at sample rates above this one (S/s; 0: one mode for
    // every rate): read in that mode, the input's gain is off by its FastRateGainError too, and
    // the device multiplies its corrected readings by the fast-rate correction it keeps.
    double FastRateAbove = 0;
    // A converter whose decimation filters differ by sample-rate group: the highest rate (S/s) of
    // groups 0, 1 and 2 (every higher rate is group 3; 0, 0, 0: no groups). Read in group g, the
    // input's gain is off by its RateGroupGainErrors[g] too.
    std::array<double, 3> RateGroupBounds{};
    // An input whose current source, with the excitation type "AC" and no excitation set, drives
    // its alternating excitation, which reaches this RMS (V) on open excitation lines, off by the
    // error kept for the type "AC" (0: none).
    double AcExcitationOpenVolts = 0;
    // What the input's sensor supply pin gives (V); NaN: the pin is not modelled, and the board's
    // supply route leaves the calibrator's terminals on the multimeter.
    double SensorSupplyVolts = std::numeric_limits<double>::quiet_NaN();
    // An input that puts its excitation output (a microphone's polarization voltage) on its
    // sensor supply pin through this source resistance (ohm), which the multimeter's input
    // loads; 0: the pin is as SensorSupplyVolts says.
    double PolarizationSourceOhm = 0;
    // The kind of each measurement mode index; modes beyond the list measure voltage.
    std::vector<TStationMeasurementKind> MeasurementKinds{mkVoltage, mkBridge, mkCharge};
    // Internal shunt resistors in ohm, by shunt index 1, 2, ...: across the arm facing the
    // measured one (the reading rises), or, kept as a negative value, across the measured arm (it
    // falls).
    std::vector<double> ShuntOhms{100000, 59880, 29940};
    // An amplifier that switches each internal shunt across either arm of the measured half: shunt
    // index 2k + 1 puts ShuntOhms[k] across the arm facing the measured one (the reading rises),
    // 2k + 2 across the measured arm itself (it falls).
    bool ShuntArmPairs = false;
    // A converter that measures volts: in a bridge mode it reads the bridge's output over the
    // excitation it supplies, so the full scale of range r is Ranges[r] x 1000 / the excitation
    // set (mV/V; Ranges[r] x 1000 without an excitation in V).
    bool BridgeRatioOfRanges = false;
    // The amplifier's own completion arm in ohm by bridge-type index (setting 202) for the
    // quarter-bridge types (0 or beyond the list: the board's completion makes up the bridge). A
    // quarter bridge's measured arm is the board's gauge in series with the input's lead
    // (TStationChannelErrors::QuarterBridgeLeadOhm).
    std::vector<double> QuarterBridgeCompletions;
    // The charge generator: a sine of this RMS through the capacitance at the input.
    double ChargeInjectionVolts = 1;
    double ChargeInjectionFrequency = 80;
    // What a charge reset takes, as the amplifier answers it.
    std::int32_t ChargeResetMs = 100;
    // The resistance from the input's low side to ground by input type index (0 differential,
    // 1 single ended); types beyond the list leave it open.
    std::vector<double> InputTypeOhms{20e6, 10};
    // What an uncalibrated reading is of the calibrated one: a device whose raw path reads low
    // keeps a factor that makes up for it (the coefficients apply to calibrated readings).
    double RawScale = 1;
    // The IEPE source: its current in mA by excitation index 1, 2, ... and the voltage it rises
    // to into an open input.
    std::vector<double> IEPECurrents{4, 8};
    double IEPEComplianceVolts = 24;
    // An IEPE source of its own beside the excitation outputs: an IEPE current set as an
    // excitation in mA, or set by excitation index (its nominal current), is driven through the
    // coefficients kept for StationIEPECurrentType (as set without them, or uncalibrated) and
    // errs by IEPECurrentError alone, not by the excitation current's error and ranges.
    bool IEPESourceApart = false;
    // What the board's IEPE load reads as to a source whose current is set freely (up to 20 mA):
    // a sensor that holds this bias voltage (V) whatever current it is fed; 0: the load is a
    // resistor (1500 ohm), as to the sources of fixed 4 and 8 mA.
    double IEPELoadBiasVolts = 0;
    // The sensor status the amplifier reports from the voltage the IEPE source drives into the
    // input: open at or above SensorOpenVolts, short at or below SensorShortVolts, else present.
    double SensorOpenVolts = 20;
    double SensorShortVolts = 1;
    // The least excitation (V) with which the status input of a current clamp sees its contact.
    double StatusMinExcitation = 1;
    // The amplifier has a second converter path, measured while the application's auto-range
    // flag is set; without one the flag changes nothing.
    bool HasSecondPath = false;
    // The excitation-current ranges: the highest current (mA) of each by range index. With them
    // an excitation set in mA errs by the error kept for StationExcitationCurrentType and is
    // driven through the coefficients of the smallest range that holds it; without them (or
    // without that error) it errs and is driven as the excitation type in force.
    std::vector<double> ExcitationCurrentRanges;
    // A voltage excitation output driven into a short (the test board's current path to the
    // multimeter) delivers the current it limits to (mA), off by the input's
    // ExcitationCurrentLimitError, whatever voltage is set; 0: it drives none there.
    double ExcitationCurrentLimit = 0;
    // An internal shunt with errors and coefficients of its own: a current reading (mkCurrent) of
    // range r uses the range errors and coefficients kept for range ShuntRangeBase + r; -1 uses
    // those of range r itself.
    std::int32_t ShuntRangeBase = -1;
    // A charge path with errors and coefficients of its own: a charge reading (mkCharge) of range
    // r uses those kept for range ChargeRangeBase + r; -1 uses those of range r itself.
    std::int32_t ChargeRangeBase = -1;
    // The sense ranges (full scale in V) of a sense-lines reading (mkSenseLines) by range index,
    // each with the errors and coefficients kept for range SenseRangeBase + index.
    std::vector<double> SenseRanges;
    std::int32_t SenseRangeBase = StationSenseLinesPath;
    // A bridge offset DAC in front of the amplifier's gain: set to a raw code c (offset binary) it
    // adds (c - 32768) / 32768 of the range's full scale to a voltage reading, off by the input's
    // OffsetDacGainError; released, it adds nothing.
    bool OffsetDac = false;
    // The amplifier reports an overload (getter 240) while the input's peak exceeds this part of
    // the full scale of the range set; 0: it answers no overload status.
    double OverloadAbove = 0;
    // The full scale (V) a converter reads the channel's own excitation output at in the
    // excitation-sense mode (mkExcitationSense), through a divider of its own; 0: the range's.
    double ExcitationSenseFullScale = 0;
    // The excitation sense voltage the channel answers is its own reading of its output (through
    // its sense error and the pair kept for StationExcitationSensePath), and the resistance it
    // reports is that reading over its sensed current; false: the output itself.
    bool ExcitationSenseMonitor = false;
    // White noise of the input, in the reading's unit per square root of Hz: the front end's
    // (whatever the range) and the converter's and attenuators' (per unit of the range's full
    // scale). Each sample carries it over the bandwidth it is taken with, half the sample rate or
    // the low-pass filter's noise bandwidth where that is narrower; 0 and 0: none.
    double InputNoiseDensity = 0;
    double RangeNoiseDensity = 0;
    // The converter's noise on the second path as a part of the main path's (a second path that
    // amplifies the input before its converter sees less of it).
    double SecondPathNoiseScale = 1;
    // A thermocouple input (mkThermocouple): the voltage range it measures through, whatever
    // range index is set (-1: the range set), the full scale of its readings (degrees Celsius)
    // and the function that turns the corrected voltage read at ASampleRate (S/s) into the
    // temperature it reports (none: the voltage itself).
    std::int32_t ThermocoupleRange = -1;
    double ThermocoupleFullScale = 0;
    std::function<double(double AVolts, double ASampleRate)> ThermocoupleTemperature;
    // An input that measures resistance (mkResistance, mkRtdTemperature): the full scale (ohm) of
    // each resistance range, the path of range 0's errors and coefficients (range r's at
    // ResistancePathBase + r, apart from the voltage ranges; -1: none), the resistance range each
    // temperature range index reads through, the full scale of the temperatures (degrees
    // Celsius), and the function that turns a corrected resistance read on temperature range
    // ARange into the temperature it reports (none: the resistance itself).
    std::vector<double> ResistanceRanges;
    std::int32_t ResistancePathBase = -1;
    std::vector<std::int32_t> RtdResistanceRanges;
    double RtdFullScale = 0;
    std::function<double(std::int32_t ARange, double AOhm)> RtdTemperature;
};

// The hidden part of the input: what a calibration finds out.
struct TStationChannelErrors {
    double GainError = 0;  // relative: 0.001 reads 0.1 % high (every range without its own)
    double Offset = 0;     // V, after the gain (every range without its own)
    double Noise = 0;      // standard deviation of each sample, in the reading's unit
    double LowPassCornerError = 0;  // relative error of every low-pass corner
    double HighPassCornerError = 0; // relative error of every high-pass corner
    double FastRateGainError = 0;   // relative gain error added in the converter's fast mode
    // relative gain error added in each sample-rate group (TStationAmplifierModel::RateGroupBounds)
    std::array<double, 4> RateGroupGainErrors{};
    double ExcitationGainError = 0; // relative error of the excitation output
    double ExcitationOffset = 0;    // V or mA, while an excitation is set
    double BridgeOffset = 0;        // mV/V of a balanced bridge
    double QuarterBridgeLeadOhm = 0; // in series with a quarter bridge's gauge (its wiring and switch)
    double ChargeOffset = 0;        // pC
    // pC/s since the last charge reset, DC coupled; under a high-pass of time constant tau the
    // drift's ramp settles at drift x tau
    double ChargeDrift = 0;
    double InternalCapacitance = 0; // pF the charge generator sees besides the adapter
    double CmrSlope = 1e-4;         // common-mode residue per trim step away from the best setting
    double CmrFloor = 1e-6;         // residue (AC) at the best setting
    double CmrOptimum = 127;        // best setting of a trim index without one of its own
    double IEPECurrentError = 0;    // relative error of the IEPE source's current (-1: dead)
    double IEPEVoltageError = 0;    // relative error of the IEPE source's open-input voltage
    double SenseCurrentError = 0;   // relative error of the excitation current the amplifier senses
    double SenseCurrentOffset = 0;  // mA, of that reading
    double SenseVoltageError = 0;   // relative error of the channel's reading of its excitation
    double SenseVoltageOffset = 0;  // V, of that reading
    double OffsetDacGainError = 0;  // relative error of the bridge offset DAC's step
    double ExcitationCurrentLimitError = 0; // relative error of the excitation output's current limit
    TStationStatusFault StatusFault = ssfNone;
};

// A filter's response in progress on an input (TStationChannel::Evolution).
struct TStationEvolution {
    double SinceMs = 0;       // the change, on the station's clock
    double SinceSteadyMs = 0; // the change, on the steady clock
    double SettledAfterMs = 0;
};

// The hidden error of an excitation output of one type ("UNIPOLAR", "BIPOLAR", ...).
struct TStationExcitationError {
    double GainError = 0; // relative
    double Offset = 0;    // V or mA
};

// What the device keeps per range: reading = raw reading x Gain + Offset.
struct TStationCoefficients {
    double Gain = 1;
    double Offset = 0;
    // A pair of its own for the readings taken above FastAboveRate S/s (0: none).
    double FastAboveRate = 0;
    double FastGain = 1;
    double FastOffset = 0;
    // Pairs of their own by the converter's clock and the low-pass filter (ByClockAndFilter):
    // index 2 for the rates 15 MHz divides and 10 MHz does not (the high clock), plus 1 while a
    // low-pass filter is in the path. Gain and Offset serve none of them then.
    bool ByClockAndFilter = false;
    std::array<std::pair<double, double>, 4> ClockFilterPairs = {};
    // Pairs of their own by sample-rate group (ByRateGroup): group g for the rates up to
    // RateGroupBounds[g] (every higher rate group 3). Gain and Offset serve none of them then.
    bool ByRateGroup = false;
    std::array<double, 3> RateGroupBounds{};
    std::array<std::pair<double, double>, 4> RateGroupPairs = {};
    // Gain corrections of its own by sample-rate group of RateGroupBounds (bounds 0, 0, 0: none):
    // a reading in group g is the one its pair gives times RateGroupCorrections[g].
    std::array<double, 4> RateGroupCorrections{1, 1, 1, 1};
};

// The sample-rate group of ASampleRate among the highest rates ABounds of groups 0, 1 and 2.
std::size_t StationRateGroup(const std::array<double, 3>& ABounds, double ASampleRate);

// The settings the application sent with its last amplifier update (bridge short and charge
// generator take effect at once).
struct TStationAmplifierState {
    std::int32_t MeasurementMode = 0;
    std::int32_t Range = 0;
    bool SecondPath = false; // the auto-range flag sent with the range (setting 118)
    std::int32_t LowPass = 0;
    std::int32_t HighPass = 0;
    std::int32_t InputType = 0;
    std::int32_t IEPEIndex = 0; // 0: no IEPE current by index
    double Excitation = 0;
    QString ExcitationUnit = QStringLiteral("V");
    QString ExcitationType;
    double BridgeOhm = 350;
    std::int32_t BridgeType = 0; // the bridge-type index (setting 202)
    std::int32_t Shunt = 1;
    bool ShuntOn = false;
    bool Short = false;
    bool ChargeInjection = false;
    // The raw code of the bridge offset DAC (setting 230); -1: released.
    std::int32_t OffsetDacCode = -1;
};

// A signal on one of the board's buses: a DC level plus a sine of AcRms at Frequency.
struct TStationBusSignal {
    double Dc = 0;
    double AcRms = 0;
    double Frequency = 0;
    double DcCurrent = 0; // A, a current source's output, seen only by an input measuring current
    double AcCurrentRms = 0; // A, a current source's alternating output at Frequency, seen likewise
    // ohm across the terminals, seen only by an input measuring resistance (infinite: open)
    double Ohm = std::numeric_limits<double>::infinity();
};

// What the board connects to the input.
struct TStationChannelInput {
    TStationInputKind Kind = sikOpen;
    TStationBusSignal Bus;
    bool Debalance = false;
    bool InvertedBridge = false;
    double CompletionOhm = 350;
    // What the excitation sees across the completion (the half bridge's two arms in series).
    double ExcitationLoadOhm = 350;
    // The board closes the current clamp's contact between the excitation and the status input.
    bool StatusLoop = false;
    // The charge adapter's capacitor is in the path (its charge mode).
    bool AdapterCharging = true;
    // The bus (the calibrator's) is on the sense lines of the channel's bridge connector.
    bool SenseCalibrator = false;
};

// How often what a station input reads has changed, over every input of the process: a new
// input signal, range or measurement path, new errors or coefficients. (A reading of samples made
// before a change need not show the input as it is now; samples made since the last change do.)
std::uint64_t StationInputChangeCount();
// When what a station input reads last changed, on the steady clock (SteadyNowMs); 0 before the
// first change. Read after StationInputChangeCount, it is the time of that count's change or of a
// later one.
std::int64_t StationInputChangedSteadyMs();

class TStationChannel {
public:
    TStationChannel(std::recursive_mutex& ALock, TTimeSource ANow, std::uint32_t ASeed);
    TStationChannel(const TStationChannel&) = delete;
    TStationChannel& operator=(const TStationChannel&) = delete;

    // --- the hidden input (changes take effect from now on)
    TStationChannelErrors Errors() const;
    void SetErrors(const TStationChannelErrors& AErrors);
    // Gain error and offset of one range, in place of the channel's defaults; the second path's
    // range without its own takes the main path's. On a charge path (ChargeRangeBase + range) the
    // offset (pC) adds to the charge offset.
    void SetRangeError(std::int32_t ARange, double AGainError, double AOffset, bool ASecondPath = false);
    // The best CMR setting of trim index AIndex.
    void SetCmrOptimum(std::int32_t AIndex, double ASetting);
    // The error of the excitation output while the excitation type (setting 187, compared without
    // case) is AType, in place of the channel's excitation errors.
    void SetExcitationError(const QString& AType, const TStationExcitationError& AError);
    TStationAmplifierModel Model() const;
    void SetModel(const TStationAmplifierModel& AModel);
    // The charge calibration adapter in front of the input: its capacitance in pF (0: none) and
    // the record text its memory holds (what the slot's TEDS read answers).
    void SetChargeAdapter(double ACapacitance, const QString& ARecords = QString());
    double ChargeAdapterCapacitance() const;
    QString ChargeAdapterRecords() const;

    // --- what the device keeps
    // By range and path; a range without coefficients of its own reads uncorrected.
    TStationCoefficients Coefficients(std::int32_t ARange, bool ASecondPath = false) const;
    void SetCoefficients(std::int32_t ARange, const TStationCoefficients& ACoefficients, bool ASecondPath = false);
    // What the device keeps for its excitation output of type AType: it drives the set value
    // through them (set x Gain + Offset) unless the application runs uncalibrated. A type without
    // coefficients drives the set value as it is.
    void SetExcitationCoefficients(const QString& AType, const TStationCoefficients& ACoefficients);
    // What the device multiplies its corrected readings by at the converter's fast sample rates
    // (the model's FastRateAbove); 1 unless set.
    void SetFastRateCorrection(double AFactor);
    double FastRateCorrection() const;
    // Forgets the coefficients of every range and every excitation type and the fast-rate
    // correction.
    void ResetCoefficients();
    // Puts what the device keeps in place of all of it at once (ranges by range and path,
    // excitation types, the fast-rate correction), so that no reading sees it half replaced.
    void ReplaceCoefficients(const std::map<std::pair<std::int32_t, bool>, TStationCoefficients>& ARanges,
                             const std::map<QString, TStationCoefficients>& AExcitation, double AFastRateCorrection);
    // A CMR trim setting, volatile (until PowerCycle) or permanent; always accepted.
    bool WriteCmrSetting(std::int32_t AIndex, bool AVolatile, std::uint16_t AValue);
    // The setting in force: the volatile one, else the permanent one, else 127.
    std::uint16_t CmrSetting(std::int32_t AIndex) const;
    std::optional<std::uint16_t> PermanentCmrSetting(std::int32_t AIndex) const;
    // Both settings of trim index AIndex as the device that keeps them holds them (none: unset).
    void FollowCmrSettings(std::int32_t AIndex, std::optional<std::uint16_t> AVolatile,
                           std::optional<std::uint16_t> APermanent);
    // The device is switched off and on: volatile settings are gone.
    void PowerCycle();

    // --- the state the station reads
    TStationAmplifierState Amplifier() const;
    // The full scale of the range set now in the unit of the measurement in force (0 without
    // ranges): what a converter of the channel scales its codes by, read once a sample.
    double RangeFullScale() const;
    // The response the reading follows since the last change of what the input reads while a
    // high- or low-pass filter is in force: when the change came, on the station's clock and on
    // the steady clock, and how long after it (station ms) the response has settled to a few
    // parts in 10^5 (ten time constants of the slowest filter). None while no filter is in
    // force: the reading is then the same at any time after the change.
    std::optional<TStationEvolution> Evolution() const;
    // When (station ms) the reading last changed: a sample at this time or later reads the input
    // as it is now.
    double LastChangeMs() const;
    // Evolution, LastChangeMs and RangeFullScale under one hold of the lock: what a converter
    // that takes the channel's samples one by one asks before each.
    struct TConverterState {
        std::optional<TStationEvolution> Evolution;
        double LastChangeMs = 0;
        double FullScale = 0;
    };
    TConverterState ConverterState() const;
    TStationChannelInput Input() const;
    bool Uncalibrated() const;
    // The excitation the output really gives (V or mA as the unit says); 0 while none is set.
    double ExcitationOutput() const;
    // The current (mA) a voltage excitation set drives into a short (TStationAmplifierModel::
    // ExcitationCurrentLimit); 0 while none is set or the output has no limit.
    double ExcitationShortCircuitCurrent() const;
    // The current the IEPE source drives in mA (0 while the input does not measure IEPE) and the
    // voltage it gives into an open input.
    double IEPECurrent() const;
    double IEPEOpenVoltage() const;
    // The resistance from the input's low side to ground with the input type in force.
    double InputTypeResistance() const;

    // --- fed by the station's routing and the application (at the time source's now)
    void SetInput(const TStationChannelInput& AInput);
    void SetAmplifier(const TStationAmplifierState& AState);
    void SetUncalibrated(bool AValue);
    // The value the application reads at AMs on the time source, sampled at ASampleRate (S/s; 0:
    // without the noise densities of the model).
    double SampleAt(double AMs, double ASampleRate = 0) const;
    // SampleAt of ACount evenly spaced times appended to AValues, under one hold of the lock: the
    // times AStartMs + (i / AStepRate) x 1000 ms for i from AFirst on (AStartMs alone where
    // AStepRate is not positive), each sampled at ASampleRate. A stretch's terms are worked out
    // once for all its samples.
    void SamplesAt(double AStartMs, std::int64_t AFirst, std::int64_t ACount, double AStepRate, double ASampleRate,
                   std::vector<double>& AValues) const;
    // The answer of an amplifier getter the signal path knows (ranges, bridge and excitation
    // read-backs, sensor status, the status input of a current clamp, charge reset); false for
    // the others.
    bool Answer(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam);

private:
    // One stretch of time with constant input and settings.
    struct TStretch {
        double StartMs = -1e18;
        double StartSteadyMs = -1e18; // the same moment on the steady clock
        TStationMeasurementKind Kind = mkVoltage;
        std::int32_t Range = 0;
        bool SecondPath = false;
        double Dc = 0;      // the DC input in the reading's unit
        double Ac = 0;      // the RMS of the sine part after the filters
        double Frequency = 0;
        double TauHigh = 0; // s; 0: DC coupled
        double TauLow = 0;  // s; 0: no low-pass
        double High0 = 0;   // the high-pass coupling's state at StartMs
        double Low0 = 0;    // the low-pass output at StartMs
    };
    // What every sample of one stretch at one sample rate shares.
    struct TStretchTerms {
        const TStretch* Stretch = nullptr;
        double FromMs = 0; // the stretch holds from FromMs (inclusive) to ToMs (exclusive)
        double ToMs = 0;
        double AntiAlias = 1;
        std::int32_t Path = 0;
        bool FastMode = false;
        double Gain = 1;
        double Offset = 0; // not for a charge reading, whose offset drifts
        double Noise = 0;
        double Limit = -1; // < 0: not clipped
        const TStationCoefficients* Coefficients = nullptr;
        // The noise of the last microsecond asked (samples closer than that share it).
        std::int64_t NoiseMicroseconds = std::numeric_limits<std::int64_t>::min();
        double NoiseValue = 0;
    };
    void StretchTermsLocked(double AMs, double ASampleRate, TStretchTerms& ATerms) const;
    // The terms of the last sample SampleAt took, for the next one: they hold while no change
    // has been counted since (StationInputChangeCount) and it is taken at the same rate.
    TStretchTerms& KeptTermsLocked(double ASampleRate) const;
    double SampleLocked(double AMs, double ASampleRate, TStretchTerms& ATerms) const;
    void UpdateLocked();
    TStretch TargetLocked() const;
    // The high-pass coupling's capacitor (High) and the low-pass output (Low) ADtSeconds into a stretch.
    struct TFilterState {
        double High = 0;
        double Low = 0;
    };
    static TFilterState FilterStateAt(const TStretch& AStretch, double ADtSeconds);
    TStationMeasurementKind KindLocked() const;
    double CmrResidueLocked() const;
    bool SecondPathLocked() const;
    const std::pair<double, double>* RangeErrorLocked(std::int32_t ARange, bool ASecondPath) const;
    double GainLocked(std::int32_t ARange, bool ASecondPath) const;
    double OffsetLocked(std::int32_t ARange, bool ASecondPath, TStationMeasurementKind AKind, double AMs) const;
    double ExcitationLocked() const;
    // The excitation current through the load (mA) as the channel senses it and reports it.
    double SensedCurrentLocked() const;
    // The excitation output (V) as the channel's excitation sense reads it and reports it.
    double SensedExcitationLocked() const;
    // The high-pass corners a reading of AKind switches by filter index, with the range set.
    const std::vector<double>& HighPassCornersLocked(TStationMeasurementKind AKind) const;
    // The full scale of range ARange (clamped to the list) read as AKind.
    double FullScaleLocked(std::int32_t ARange, TStationMeasurementKind AKind) const;
    // The resistance range a reading of AKind on range ARange measures through, and the path of
    // its errors and coefficients; -1 for a reading of no resistance (or of a range without one).
    std::int32_t ResistanceRangeLocked(TStationMeasurementKind AKind, std::int32_t ARange) const;
    std::int32_t ResistancePathLocked(TStationMeasurementKind AKind, std::int32_t ARange) const;
    // The bridge's output in mV/V: the completion's arms with the debalance and shunt switched in.
    double BridgeRatioLocked() const;
    // The standard deviation of a sample of AStretch taken at ASampleRate.
    double NoiseLocked(const TStretch& AStretch, double ASampleRate) const;
    double IEPECurrentLocked() const;
    double IEPEOpenVoltageLocked() const;
    std::int32_t SensorStatusLocked() const;

    std::recursive_mutex& FLock;
    TTimeSource FNow;
    std::uint32_t FSeed;
    TStationChannelErrors FErrors;
    // Keyed by range and path (true: the second).
    std::map<std::pair<std::int32_t, bool>, std::pair<double, double>> FRangeErrors;
    std::map<std::int32_t, double> FCmrOptima;
    // Keyed by the excitation type in upper case.
    std::map<QString, TStationExcitationError> FExcitationErrors;
    std::map<QString, TStationCoefficients> FExcitationCoefficients;
    TStationAmplifierModel FModel;
    double FAdapterCapacitance = 0;
    QString FAdapterRecords;
    std::map<std::pair<std::int32_t, bool>, TStationCoefficients> FCoefficients;
    double FFastRateCorrection = 1;
    std::map<std::int32_t, std::uint16_t> FVolatileCmr;
    std::map<std::int32_t, std::uint16_t> FPermanentCmr;
    TStationAmplifierState FAmplifier;
    TStationChannelInput FInput;
    bool FUncalibrated = false;
    double FChargeResetMs = 0;
    std::vector<TStretch> FStretches;
    mutable TStretchTerms FKeptTerms;
    mutable double FKeptTermsRate = 0;
    mutable std::uint64_t FKeptTermsChanges = std::numeric_limits<std::uint64_t>::max();
};

} // namespace velmora::platform::station
