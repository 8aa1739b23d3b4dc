// The sensor-interface adapters on the station's board cables: what each one makes of the signal
// the board puts on its input, as the multimeter sees it on the adapter's output while the board
// routes the excitation bus to the meter (the adapter modes): a voltage divider, a current shunt, a
// charge amplifier fed through the charge calibration adapter's capacitor in front of it (the
// voltage the board puts across the capacitor moves its charge into the input, which the amplifier
// holds, DC coupled, or lets decay through its high-pass corner), a thermocouple input (the EMF of
// the calibrator's simulated temperature, reference junction at 0 °C), an RTD input (a fixed sense
// current through the calibrator's resistance) and an IEPE supply (its constant current, and its
// AC-coupled output: a step of the supply line passes the coupling and decays on the station's
// clock). Each output carries the adapter's hidden gain and offset error, which only a calibrated
// TEDS range undoes. The controller's status byte follows what reaches the input (open: 2, shorted
// or driven: 0, in bits 2 and 3), and two adapters answer their commands of amplifier call 273: the
// DC-coupled charge adapter its configuration byte (range in bits 6-5, filter in bits 4-2: its
// range's sensitivity and errors, its high-pass corner, filter 5 the charge reset that empties and
// holds the input) and the universal temperature adapter its range code and its two stored
// calibration values. The universal temperature adapter puts out its own reference in its voltage
// ranges (codes 9, 10 and 11: -1, 0 and 5 mV), and in its thermocouple ranges corrects its output
// by the readings of the -1 mV and 5 mV references stored while those ranges were set (its gain and
// offset, which a reset of its calibration values forgets). A controller fault makes one command go
// unanswered and undone, as a controller that missed it does (the DAQ application then hands back
// its default answer).
// Threads: every call takes the adapter's own lock; none calls out while holding it.
#pragma once

#include "platform/station/StationBoardRoute.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

enum TStationAdapterKind : std::uint8_t {
    sakVoltage,      // output = input volts x Ratio
    sakShunt,        // output = input amperes x Ratio (ohm)
    sakCharge,       // output = charge (pC: Capacitance x its volts) x the range's Ratio (V/pC)
    sakThermocouple, // output = EMF (V) of the calibrator's temperature for Thermocouple x Ratio
    sakRTD,          // output = the calibrator's resistance x SenseCurrent
    sakIEPE,         // output = the supply line's steps through the AC coupling, x OutputGain
};

// The EMF in mV of thermocouple type AType ('K', 'J', ...) at ATemperature °C; the program gives
// the station its reference functions.
using TStationThermocoupleEmf = std::function<double(char AType, double ATemperature)>;

// One range of a charge adapter: its sensitivity and its hidden errors (output x (1 + GainError) +
// Offset).
struct TStationChargeRange {
    double Ratio = 1e-4; // V/pC
    double GainError = 0;
    double Offset = 0; // V
};

// The charge adapter's filter setting that resets its input: the charge is emptied and held at 0.
inline constexpr int StationChargeResetFilter = 5;

struct TStationAdapterSpec {
    TStationAdapterKind Kind = sakVoltage;
    double Ratio = 1;
    // A charge adapter: the capacitor of the charge calibration adapter in front of its input (pF;
    // 0: none, no charge reaches the input). Only in the board's charge mode does the capacitor sit
    // between the board's voltage and the input; bypassed, it keeps the voltage it had.
    double Capacitance = 0;
    // Its ranges by the range bits of its configuration byte; without any, the one range of Ratio,
    // GainError and Offset.
    std::vector<TStationChargeRange> ChargeRanges;
    // Its high-pass corners (Hz) by the filter bits of its configuration byte (an adapter without a
    // controller stays at entry 0, its AC coupling); a corner of 0 holds the charge (DC coupled).
    std::vector<double> ChargeFilterHz{0.07};
    // Its output's second-order low-pass corner (Hz); the output saturates at +-10.5 V.
    double ChargeLowPassHz = 400000;
    // The charge (pC/s) that leaks into a DC-coupled input from its last reset on.
    double ChargeDrift = 0;
    char Thermocouple = 'K';
    double SenseCurrent = 0.001; // A
    double SupplyVolts = 24;     // IEPE open voltage
    double SupplyMilliamps = 4;  // IEPE constant current
    // The IEPE coupling's corner as the adapter's TEDS states it: on an amplifier input of 10 MOhm,
    // which the adapter's 1 MOhm output impedance drives. On a high-impedance input (the meter's)
    // only the coupling's own 1.1 MOhm shunt discharges it: the corner seen there is DecayHz / 1.1.
    double DecayHz = 0.8;
    // The IEPE output stage: the coupled line voltage x OutputGain (a step of the whole supply
    // stays within the carrier's +-10 V).
    double OutputGain = 0.4;
    // The hidden error: output x (1 + GainError) + Offset (V); the IEPE coupling's capacitor off
    // its nominal value by CouplingError (its corners x 1 / (1 + CouplingError)). A charge
    // adapter's corners and ranges above carry their errors already.
    double GainError = 0;
    double Offset = 0;
    double CouplingError = 0;
    // Which adapter answers call 273 (0 none, 1 the DC-coupled charge adapter, 2 the universal
    // temperature adapter).
    int Controller = 0;
};

// A command byte of the adapter's controller (the charge adapter's 138 "write configuration", the
// temperature adapter's range selections 1-12 and value stores 32 and 34) that the controller
// neither carries out nor answers: the first After such commands still work, then Count of them
// (-1: every one) fail.
struct TStationControllerFault {
    std::int32_t Command = -1; // -1: none
    std::int32_t After = 0;
    std::int32_t Count = -1;
};

class TStationAdapter {
public:
    explicit TStationAdapter(const TStationAdapterSpec& ASpec, TStationThermocoupleEmf AEmf = {});

    const TStationAdapterSpec& Spec() const { return FSpec; }
    // What the multimeter reads for AFunction on the adapter's output at ANowMs while the
    // calibrator is set to ACalibrator and reaches the input as AInput says.
    double Output(const TSimCalibratorOutput& ACalibrator, TStationInputKind AInput, TSimMultimeterFunction AFunction,
                  double ANowMs) const;
    // An IEPE adapter's supply line follows what reaches its input from ANowMs on (open: the open
    // voltage; shorted: 0; driven: the calibrator's DC voltage): a change steps the coupled output,
    // which then decays. A charge adapter's capacitor follows the board's voltage while
    // ACapacitorInPath (shorted: 0; driven: the calibrator's DC voltage; open: it keeps its own):
    // each change moves capacitance x change into the input. The routing calls it whenever the
    // board or the calibrator changes.
    void FollowInput(const TSimCalibratorOutput& ACalibrator, TStationInputKind AInput, double ANowMs,
                     bool ACapacitorInPath = true);
    // An IEPE adapter's supply as the board's IEPE modes put it on the meter (open voltage in V,
    // the constant current in A); NaN for an adapter without one.
    double IEPEOpenVoltage() const;
    double IEPECurrent() const;
    // The corner (Hz) at which the IEPE coupling decays on a high-impedance input: the hidden
    // capacitor's, without the load of a 10 MOhm input; NaN for an adapter without one.
    double HighImpedanceCornerHz() const;
    // The controller's status byte for what reaches the input now.
    static std::uint8_t Status(TStationInputKind AInput);
    // The answer to the request bytes of call 273 (the leading count byte first) at ANowMs on the
    // station's clock; nullopt when no adapter controller answers (an adapter that has none, or a
    // request it does not know).
    std::optional<QByteArray> Answer(const QByteArray& ARequest, double ANowMs = 0);
    // Replaces the controller's fault (a default one clears it).
    void SetControllerFault(const TStationControllerFault& AFault);

    // What the controller keeps from one power-up to the next (the charge adapter's configuration,
    // the temperature adapter's range code and calibration values), as bytes, and back (bytes of
    // another kind change nothing). AOnChanged is called, without the adapter's lock, after each
    // command that changed it.
    QByteArray KeptImage() const;
    void RestoreKeptImage(const QByteArray& AImage);
    void SetOnKeptChanged(std::function<void()> AOnChanged);

    // The state of the two controllers.
    std::uint8_t ChargeConfig() const;
    int TemperatureRangeCode() const;

private:
    // What is left at ANowMs of the coupled output's last step (before the output stage).
    double CoupledStepLocked(double ANowMs) const;
    // The charge adapter's range, high-pass corner (Hz, 0: DC coupled) and whether its input is
    // held in reset, by its configuration byte.
    TStationChargeRange ChargeRangeLocked() const;
    double ChargeCornerLocked() const;
    bool ChargeResetLocked() const;
    // The charge (pC) the input holds at ANowMs, and that charge made the start of a new stretch.
    double ChargeLocked(double ANowMs) const;
    void AnchorChargeLocked(double ANowMs);
    // The charge adapter's output for AFunction (its range's errors applied).
    double ChargeOutputLocked(const TSimCalibratorOutput& ACalibrator, bool ADriven, double ALeak,
                              TSimMultimeterFunction AFunction, double ANowMs) const;
    // The universal temperature adapter's reference (mV) in the voltage range set now; none in a
    // thermocouple range.
    std::optional<double> TemperatureReferenceLocked() const;
    // Its output (V) as its stored voltage calibration corrects it in a thermocouple range.
    double TemperatureCorrectedLocked(double AOutput) const;
    // Whether the controller misses ACommand now (counts the occasion).
    bool MissesCommandLocked(std::uint8_t ACommand);
    std::optional<QByteArray> AnswerLocked(const QByteArray& ARequest, double ANowMs);

    TStationAdapterSpec FSpec;
    TStationThermocoupleEmf FEmf;
    mutable std::mutex FLock;
    std::uint8_t FConfig = 0;
    int FRangeCode = 1; // 1: THERM_K
    std::uint16_t FCalTemperature = 0;
    std::uint16_t FCalVoltage = 0;
    // The voltage calibration values by the range code set when each was stored.
    std::map<int, std::uint16_t> FCalVoltages;
    TStationControllerFault FFault;
    std::function<void()> FOnKeptChanged;
    // The IEPE supply line (or the charge adapter's capacitor): its voltage now, and the coupled
    // output's step at its last change.
    double FLineVolts = 0;
    bool FLineKnown = false;
    double FStepVolts = 0;
    double FStepMs = 0;
    // The charge adapter: whether its capacitor is in the path, the voltage across it, and the
    // charge (pC) its input held at the start of the present stretch (FChargeMs).
    bool FCapacitorInPath = true;
    bool FChargeStarted = false;
    double FCharge = 0;
    double FChargeMs = 0;
};

} // namespace velmora::platform::station
