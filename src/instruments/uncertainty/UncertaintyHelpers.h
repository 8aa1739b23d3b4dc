// Helpers shared by the uncertainty budgets (FactoryUncertaintyHelper.cpp and
// ISO17025UncertaintyHelper.cpp): the square of a contribution and the calibrator of the standard
// instrument set that every budget takes its uncertainties from.
#pragma once

#include "core/runtime/Exception.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"

namespace velmora::instruments {

inline double Sq(double AValue) { return AValue * AValue; }

// The signal generator of the standard set; Exception "Signal generator is not assigned." without one.
inline TSignalGenerator& StandardCalibrator()
{
    TSignalGenerator* calibrator = StandardExternalDevices().SigGen();
    if (!calibrator)
        throw core::Exception(QStringLiteral("Signal generator is not assigned."));
    return *calibrator;
}

} // namespace velmora::instruments
