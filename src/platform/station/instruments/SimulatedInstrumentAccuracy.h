// The stated accuracy of the station's simulated instruments: for each model, per function, one row
// per range (and frequency band), in the form an accuracy table file holds them. Plain data: the
// simulators state it, and the program's first start fills its accuracy tables from it, so that the
// program's tables and the instruments it talks to agree. Immutable; read from any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace velmora::platform::station {

enum TSimAccuracyFunction : std::uint8_t {
    safDCVoltage,
    safACVoltage,
    safACFrequency, // the accuracy of the frequency of an AC output
    safResistance,
    safTemperature,
    safDCCurrent,
    safACCurrent,
};

// One row. A source quotes AbsUncert in the unit of the quantity and RelUncert as a fraction of the
// value; a multimeter quotes RelUncert in percent of the reading and AbsUncert in percent of the
// range. MaxFrequency is the top of an AC row's band (0 for the others); SensorType names the
// thermocouple or RTD curve of a temperature row.
struct TSimAccuracyRow {
    TSimAccuracyFunction Function;
    double MaxRange;
    double AbsUncert;
    double RelUncert;
    double MaxFrequency = 0;
    const char* SensorType = "";
};

enum TSimAccuracyOwner : std::uint8_t { saoSource, saoMultimeter };

// The statement of one model. ConfidenceLevel is the level the figures are quoted at, numbered
// as an accuracy table file numbers it (0: 95 %, 1: 99 %, 2: 95.5 %, 3: 99.7 %, 4: rectangular
// limits, 5: standard uncertainty).
struct TSimAccuracyTable {
    const char* Model;
    TSimAccuracyOwner Owner;
    std::uint8_t ConfidenceLevel;
    std::span<const TSimAccuracyRow> Rows;

    // True when the statement has a row of AFunction.
    bool Covers(TSimAccuracyFunction AFunction) const;
};

// The multifunction calibrator of the 5500 and 5520 families (the station's calibrator).
const TSimAccuracyTable& SimulatedCalibratorAccuracy();
// The digital multimeters: the 34401A, the 34410A, and the 34465A and 34470A.
const TSimAccuracyTable& SimulatedMultimeter34401AAccuracy();
const TSimAccuracyTable& SimulatedMultimeter34410AAccuracy();
const TSimAccuracyTable& SimulatedMultimeter34465AAccuracy();
// The statement of the model whose identification model field is AModel ("5520A", "34401A",
// "34410A", ...); nullptr for a model the station does not simulate with a statement.
const TSimAccuracyTable* SimulatedAccuracyOfModel(const QString& AModel);

} // namespace velmora::platform::station
