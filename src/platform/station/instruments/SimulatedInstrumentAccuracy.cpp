// The stated accuracy of the station's simulated instruments, one year after calibration at
// 23 +-5 degrees Celsius. Rows are ordered as the program's look-ups expect them: ascending range,
// and within a range ascending frequency band, since the first row that covers a value answers.
#include "platform/station/instruments/SimulatedInstrumentAccuracy.h"

namespace velmora::platform::station {

namespace {

// Calibrator, quoted at 99 %: absolute parts in V, A, ohm or degrees Celsius, relative parts as
// fractions of the output. Its DC voltage ranges end just below 0.33, 3.3, 33 and 330 V and at
// 1020 V, its current ranges below 0.33 mA, 3.3 mA, 33 mA, 330 mA, 1.1 A, 3 A, 11 A and at 20.5 A.
constexpr TSimAccuracyRow CalibratorAccuracyRows[] = {
    {safDCVoltage, 0.33, 1e-6, 15e-6},
    {safDCVoltage, 3.3, 2e-6, 9e-6},
    {safDCVoltage, 33, 20e-6, 10e-6},
    {safDCVoltage, 330, 150e-6, 15e-6},
    {safDCVoltage, 1020, 1.5e-3, 15e-6},

    {safACVoltage, 0.033, 6e-6, 8e-4, 10e3},
    {safACVoltage, 0.033, 8e-6, 1e-3, 30e3},
    {safACVoltage, 0.033, 32e-6, 3e-3, 100e3},
    {safACVoltage, 0.033, 70e-6, 8e-3, 500e3},
    {safACVoltage, 0.33, 8e-6, 1.5e-4, 10e3},
    {safACVoltage, 0.33, 15e-6, 3e-4, 30e3},
    {safACVoltage, 0.33, 40e-6, 8e-4, 100e3},
    {safACVoltage, 0.33, 200e-6, 3e-3, 500e3},
    {safACVoltage, 3.3, 50e-6, 1.5e-4, 10e3},
    {safACVoltage, 3.3, 100e-6, 2.4e-4, 30e3},
    {safACVoltage, 3.3, 300e-6, 8e-4, 100e3},
    {safACVoltage, 3.3, 1e-3, 3e-3, 500e3},
    {safACVoltage, 33, 650e-6, 1.9e-4, 10e3},
    {safACVoltage, 33, 1.5e-3, 3e-4, 30e3},
    {safACVoltage, 33, 3e-3, 8e-4, 100e3},
    {safACVoltage, 330, 10e-3, 2e-4, 10e3},
    {safACVoltage, 330, 15e-3, 3e-4, 30e3},
    {safACVoltage, 330, 100e-3, 1.5e-3, 100e3},
    {safACVoltage, 1020, 50e-3, 4e-4, 5e3},
    {safACVoltage, 1020, 100e-3, 7e-4, 10e3},

    // The frequency of every AC output: 25 ppm of the frequency.
    {safACFrequency, 1020, 10e-6, 25e-6, 2e6},

    {safResistance, 11, 1e-3, 40e-6},
    {safResistance, 33, 1.5e-3, 30e-6},
    {safResistance, 110, 1.4e-3, 28e-6},
    {safResistance, 330, 2e-3, 28e-6},
    {safResistance, 1.1e3, 2e-3, 28e-6},
    {safResistance, 3.3e3, 20e-3, 28e-6},
    {safResistance, 11e3, 20e-3, 28e-6},
    {safResistance, 33e3, 200e-3, 28e-6},
    {safResistance, 110e3, 200e-3, 28e-6},
    {safResistance, 330e3, 2, 32e-6},
    {safResistance, 1.1e6, 2, 32e-6},
    {safResistance, 3.3e6, 30, 60e-6},
    {safResistance, 11e6, 50, 130e-6},
    {safResistance, 33e6, 2.5e3, 250e-6},
    {safResistance, 110e6, 3e3, 500e-6},
    {safResistance, 330e6, 100e3, 3e-3},
    {safResistance, 1.1e9, 500e3, 1.5e-2},

    // Thermocouple outputs up to the top of each curve, a little worse at the cold end; RTD
    // outputs up to 630 degrees Celsius (800 for the PT385 curves).
    {safTemperature, -100, 0.5, 0, 0, "B"},
    {safTemperature, 1820, 0.44, 0, 0, "B"},
    {safTemperature, 2316, 0.5, 0, 0, "C"},
    {safTemperature, -100, 0.4, 0, 0, "E"},
    {safTemperature, 1000, 0.16, 0, 0, "E"},
    {safTemperature, -100, 0.5, 0, 0, "J"},
    {safTemperature, 1200, 0.17, 0, 0, "J"},
    {safTemperature, -100, 0.66, 0, 0, "K"},
    {safTemperature, 1372, 0.3, 0, 0, "K"},
    {safTemperature, -100, 0.8, 0, 0, "N"},
    {safTemperature, 1300, 0.3, 0, 0, "N"},
    {safTemperature, 1767, 0.57, 0, 0, "R"},
    {safTemperature, 1767, 0.57, 0, 0, "S"},
    {safTemperature, -100, 0.6, 0, 0, "T"},
    {safTemperature, 400, 0.18, 0, 0, "T"},
    {safTemperature, 900, 0.2, 0, 0, "L"},
    {safTemperature, 600, 0.3, 0, 0, "U"},
    // The linear thermocouple output "X" (10 uV a degree) up to the 300 mV of the thermocouple
    // connector: 3 uV and 0.003 % of the output.
    {safTemperature, 30000, 0.3, 3e-5, 0, "X"},
    {safTemperature, 800, 0.06, 0, 0, "PT385"},
    {safTemperature, 800, 0.06, 0, 0, "PT385_200"},
    {safTemperature, 800, 0.06, 0, 0, "PT385_500"},
    {safTemperature, 800, 0.06, 0, 0, "PT385_1K"},
    {safTemperature, 630, 0.06, 0, 0, "PT3926"},
    {safTemperature, 630, 0.06, 0, 0, "PT3916"},
    {safTemperature, 260, 0.08, 0, 0, "NI120"},
    {safTemperature, 260, 0.3, 0, 0, "CU10"},

    {safDCCurrent, 0.33e-3, 20e-9, 1.5e-4},
    {safDCCurrent, 3.3e-3, 50e-9, 1e-4},
    {safDCCurrent, 33e-3, 250e-9, 1e-4},
    {safDCCurrent, 0.33, 2.5e-6, 1e-4},
    {safDCCurrent, 1.1, 40e-6, 2e-4},
    {safDCCurrent, 3, 40e-6, 3.8e-4},
    {safDCCurrent, 11, 500e-6, 5e-4},
    {safDCCurrent, 20.5, 750e-6, 1e-3},

    {safACCurrent, 0.33e-3, 100e-9, 1.2e-3, 1e3},
    {safACCurrent, 0.33e-3, 150e-9, 4e-3, 5e3},
    {safACCurrent, 0.33e-3, 200e-9, 8e-3, 10e3},
    {safACCurrent, 0.33e-3, 400e-9, 1.6e-2, 30e3},
    {safACCurrent, 3.3e-3, 150e-9, 9e-4, 1e3},
    {safACCurrent, 3.3e-3, 200e-9, 2e-3, 5e3},
    {safACCurrent, 3.3e-3, 300e-9, 5e-3, 10e3},
    {safACCurrent, 3.3e-3, 600e-9, 1e-2, 30e3},
    {safACCurrent, 33e-3, 2e-6, 9e-4, 1e3},
    {safACCurrent, 33e-3, 2e-6, 2e-3, 5e3},
    {safACCurrent, 33e-3, 4e-6, 4e-3, 10e3},
    {safACCurrent, 33e-3, 8e-6, 8e-3, 30e3},
    {safACCurrent, 0.33, 20e-6, 9e-4, 1e3},
    {safACCurrent, 0.33, 50e-6, 2e-3, 5e3},
    {safACCurrent, 0.33, 100e-6, 5e-3, 10e3},
    {safACCurrent, 0.33, 200e-6, 1e-2, 30e3},
    {safACCurrent, 1.1, 100e-6, 1e-3, 1e3},
    {safACCurrent, 1.1, 500e-6, 3e-3, 5e3},
    {safACCurrent, 1.1, 1e-3, 1e-2, 10e3},
    {safACCurrent, 3, 100e-6, 1.2e-3, 1e3},
    {safACCurrent, 3, 500e-6, 3.5e-3, 5e3},
    {safACCurrent, 3, 1e-3, 1.2e-2, 10e3},
    {safACCurrent, 11, 2e-3, 1.5e-3, 1e3},
    {safACCurrent, 11, 2e-3, 5e-3, 5e3},
    {safACCurrent, 20.5, 5e-3, 1.8e-3, 1e3},
    {safACCurrent, 20.5, 5e-3, 6e-3, 5e3},
};

// Multimeters, quoted at 95 %: relative parts in percent of the reading, absolute parts in percent
// of the range. The AC bands start at 10 Hz (3 Hz with the slow filter).
#define VELMORA_SIM_DMM_ACV_RANGE(ARange)                                                                               \
    {safACVoltage, ARange, 0.03, 0.06, 20e3}, {safACVoltage, ARange, 0.05, 0.12, 50e3},                              \
        {safACVoltage, ARange, 0.08, 0.60, 100e3}, {safACVoltage, ARange, 0.50, 4.00, 300e3}

constexpr TSimAccuracyRow Multimeter34401AAccuracyRows[] = {
    {safDCVoltage, 0.1, 0.0035, 0.0050},
    {safDCVoltage, 1, 0.0007, 0.0040},
    {safDCVoltage, 10, 0.0005, 0.0035},
    {safDCVoltage, 100, 0.0006, 0.0045},
    {safDCVoltage, 1000, 0.0010, 0.0045},

    VELMORA_SIM_DMM_ACV_RANGE(0.1),
    VELMORA_SIM_DMM_ACV_RANGE(1),
    VELMORA_SIM_DMM_ACV_RANGE(10),
    VELMORA_SIM_DMM_ACV_RANGE(100),
    VELMORA_SIM_DMM_ACV_RANGE(750),

    {safResistance, 100, 0.004, 0.010},
    {safResistance, 1e3, 0.001, 0.010},
    {safResistance, 1e4, 0.001, 0.010},
    {safResistance, 1e5, 0.001, 0.010},
    {safResistance, 1e6, 0.001, 0.010},
    {safResistance, 1e7, 0.001, 0.040},
    {safResistance, 1e8, 0.010, 0.800},

    {safDCCurrent, 0.01, 0.020, 0.050},
    {safDCCurrent, 0.1, 0.005, 0.050},
    {safDCCurrent, 1, 0.010, 0.100},
    {safDCCurrent, 3, 0.020, 0.120},

    {safACCurrent, 1, 0.04, 0.10, 5e3},
    {safACCurrent, 3, 0.06, 0.12, 5e3},
};

// The 34410A family adds the low current ranges, AC current ranges from 100 uA and 1 Gohm.
constexpr TSimAccuracyRow Multimeter34410AAccuracyRows[] = {
    {safDCVoltage, 0.1, 0.0035, 0.0050},
    {safDCVoltage, 1, 0.0007, 0.0040},
    {safDCVoltage, 10, 0.0005, 0.0035},
    {safDCVoltage, 100, 0.0006, 0.0045},
    {safDCVoltage, 1000, 0.0010, 0.0045},

    VELMORA_SIM_DMM_ACV_RANGE(0.1),
    VELMORA_SIM_DMM_ACV_RANGE(1),
    VELMORA_SIM_DMM_ACV_RANGE(10),
    VELMORA_SIM_DMM_ACV_RANGE(100),
    VELMORA_SIM_DMM_ACV_RANGE(750),

    {safResistance, 100, 0.004, 0.010},
    {safResistance, 1e3, 0.001, 0.010},
    {safResistance, 1e4, 0.001, 0.010},
    {safResistance, 1e5, 0.001, 0.010},
    {safResistance, 1e6, 0.001, 0.010},
    {safResistance, 1e7, 0.001, 0.040},
    {safResistance, 1e8, 0.010, 0.800},
    {safResistance, 1e9, 0.010, 2.000},

    {safDCCurrent, 1e-4, 0.025, 0.050},
    {safDCCurrent, 1e-3, 0.006, 0.050},
    {safDCCurrent, 0.01, 0.020, 0.050},
    {safDCCurrent, 0.1, 0.005, 0.050},
    {safDCCurrent, 1, 0.010, 0.100},
    {safDCCurrent, 3, 0.020, 0.120},

    {safACCurrent, 1e-4, 0.04, 0.10, 5e3},
    {safACCurrent, 1e-3, 0.04, 0.10, 5e3},
    {safACCurrent, 0.01, 0.04, 0.10, 5e3},
    {safACCurrent, 0.1, 0.04, 0.10, 5e3},
    {safACCurrent, 1, 0.04, 0.10, 5e3},
    {safACCurrent, 3, 0.06, 0.12, 5e3},
};

// The 34465A and 34470A add the 1 uA and 10 uA ranges and the 10 A range to the 34410A's.
constexpr TSimAccuracyRow Multimeter34465AAccuracyRows[] = {
    {safDCVoltage, 0.1, 0.0035, 0.0050},
    {safDCVoltage, 1, 0.0007, 0.0040},
    {safDCVoltage, 10, 0.0005, 0.0035},
    {safDCVoltage, 100, 0.0006, 0.0045},
    {safDCVoltage, 1000, 0.0010, 0.0045},

    VELMORA_SIM_DMM_ACV_RANGE(0.1),
    VELMORA_SIM_DMM_ACV_RANGE(1),
    VELMORA_SIM_DMM_ACV_RANGE(10),
    VELMORA_SIM_DMM_ACV_RANGE(100),
    VELMORA_SIM_DMM_ACV_RANGE(750),

    {safResistance, 100, 0.004, 0.010},
    {safResistance, 1e3, 0.001, 0.010},
    {safResistance, 1e4, 0.001, 0.010},
    {safResistance, 1e5, 0.001, 0.010},
    {safResistance, 1e6, 0.001, 0.010},
    {safResistance, 1e7, 0.001, 0.040},
    {safResistance, 1e8, 0.010, 0.800},
    {safResistance, 1e9, 0.010, 2.000},

    {safDCCurrent, 1e-6, 0.020, 0.050},
    {safDCCurrent, 1e-5, 0.020, 0.050},
    {safDCCurrent, 1e-4, 0.025, 0.050},
    {safDCCurrent, 1e-3, 0.006, 0.050},
    {safDCCurrent, 0.01, 0.020, 0.050},
    {safDCCurrent, 0.1, 0.005, 0.050},
    {safDCCurrent, 1, 0.010, 0.100},
    {safDCCurrent, 3, 0.020, 0.120},
    {safDCCurrent, 10, 0.010, 0.150},

    {safACCurrent, 1e-4, 0.04, 0.10, 5e3},
    {safACCurrent, 1e-3, 0.04, 0.10, 5e3},
    {safACCurrent, 0.01, 0.04, 0.10, 5e3},
    {safACCurrent, 0.1, 0.04, 0.10, 5e3},
    {safACCurrent, 1, 0.04, 0.10, 5e3},
    {safACCurrent, 3, 0.06, 0.12, 5e3},
};

#undef VELMORA_SIM_DMM_ACV_RANGE

constexpr TSimAccuracyTable CalibratorAccuracy{"5520A", saoSource, 1, CalibratorAccuracyRows};
constexpr TSimAccuracyTable Multimeter34401AAccuracy{"34401A", saoMultimeter, 0, Multimeter34401AAccuracyRows};
constexpr TSimAccuracyTable Multimeter34410AAccuracy{"34410A", saoMultimeter, 0, Multimeter34410AAccuracyRows};
constexpr TSimAccuracyTable Multimeter34465AAccuracy{"34465A", saoMultimeter, 0, Multimeter34465AAccuracyRows};

} // namespace

bool TSimAccuracyTable::Covers(TSimAccuracyFunction AFunction) const
{
    for (const TSimAccuracyRow& row : Rows)
        if (row.Function == AFunction)
            return true;
    return false;
}

const TSimAccuracyTable& SimulatedCalibratorAccuracy() { return CalibratorAccuracy; }
const TSimAccuracyTable& SimulatedMultimeter34401AAccuracy() { return Multimeter34401AAccuracy; }
const TSimAccuracyTable& SimulatedMultimeter34410AAccuracy() { return Multimeter34410AAccuracy; }
const TSimAccuracyTable& SimulatedMultimeter34465AAccuracy() { return Multimeter34465AAccuracy; }

const TSimAccuracyTable* SimulatedAccuracyOfModel(const QString& AModel)
{
    // The 5500 and 5520 families share one statement; the 5700 and 5530 families have none here.
    for (const char* model : {"5500", "5502", "5520", "5522"})
        if (AModel.contains(QLatin1String(model)))
            return &CalibratorAccuracy;
    if (AModel.contains(QLatin1String("34401")))
        return &Multimeter34401AAccuracy;
    if (AModel.contains(QLatin1String("34410")))
        return &Multimeter34410AAccuracy;
    if (AModel.contains(QLatin1String("34465")) || AModel.contains(QLatin1String("34470")))
        return &Multimeter34465AAccuracy;
    return nullptr;
}

} // namespace velmora::platform::station
