// Before a procedure runs: the accuracy-table rows its tests will look up that the instruments'
// tables lack, so that the operator hears of an unknown uncertainty before the run, not from the
// certificate. The look-ups followed are those of the analog input points the calibrator sources
// as DC voltage and of the low-pass points (the calibrator's AC voltage and frequency, or the
// multimeter reading the reference amplitude). Main thread; reads the tests and tables only.
#pragma once

#include <QStringList>

namespace velmora::instruments {
class TDMMUncertainties;
class TSignalGeneratorUncertainties;
} // namespace velmora::instruments

namespace velmora::procedure {

class TTestDevice;

// One line per missing row, each once, in test order: "<table>: <function> <value>", for example
// "Fluke5520A: DC voltage 9.8 V" or "Keysight34401A: AC voltage range 3.5 V at 95000 Hz". A table
// that is not given (nullptr) is not asked.
QStringList MissingAccuracyRows(const TTestDevice& ADevice, const instruments::TSignalGeneratorUncertainties* ACalibrator,
                                const instruments::TDMMUncertainties* AMultimeter);

} // namespace velmora::procedure
