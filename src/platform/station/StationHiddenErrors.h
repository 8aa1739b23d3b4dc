// The hidden errors of a simulated device's inputs, fixed by its serial number: every station
// that simulates the device with that serial number, today or after a restart, gives its inputs
// the same gain and offset errors, as a real device keeps its own. They are what an adjustment
// finds out and what a check of a device that was never adjusted fails on.
// Threads: pure functions.
#pragma once

#include "platform/station/StationChannel.h"

#include <QString>

#include <cstdint>

namespace velmora::platform::station {

// The errors of input AInput of the device with serial number ASerial: a gain error between
// 0.1 % and 0.4 % of either sign (beyond what a check of the 10 V range allows at 9.8 V) and an
// offset between 0.05 mV and 0.3 mV of either sign, and in the converter's fast mode, where the
// input has one, a further gain error between 0.1 % and 0.3 % of either sign; the other errors none.
TStationChannelErrors StationHiddenErrors(const QString& ASerial, std::int32_t AInput);

// The hidden errors of input AInput of the network module with serial number ASerial: those of
// StationHiddenErrors, the corners of its low- and high-pass filters off by 0.5 % to 2 % of
// either sign, the gain of its converter's fast mode off by another 0.1 % to 0.4 % of either
// sign (as far beyond a check's tolerance as the gain error), its noise a factor of 0.8 to 1.1 of the kind's, and each excitation output (the
// unipolar and the bipolar one) with a gain error between 0.2 % and 0.6 % and an offset between
// 2 mV and 8 mV of either sign (beyond what a check of a 24 V excitation allows).
struct TStationNetworkInputErrors {
    TStationChannelErrors Errors;
    double NoiseFactor = 1;
    TStationExcitationError Unipolar;
    TStationExcitationError Bipolar;
};
TStationNetworkInputErrors StationHiddenNetworkInputErrors(const QString& ASerial, std::int32_t AInput);

} // namespace velmora::platform::station
