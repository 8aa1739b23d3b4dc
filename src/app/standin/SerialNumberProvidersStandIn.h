// STAND-IN for the serial-number providers of the sensor-adapter subsystem, reduced to the
// validity check of a typed or scanned serial number. Every kind is a hexadecimal text whose
// first character is an upper-case "D"; the ten-digit kind runs from "DA17000000" to
// "DFFFFFFFFF". The sensor-adapter subsystem replaces it with the providers themselves.
// Threads: any (no state).
#pragma once

#include <QString>

namespace velmora::app {

enum TSerialNumberType { sntUndefined, snt8Digits, snt10DigitsSmart, snt10Digits };

class TSerialNumberProviders {
public:
    // True when ASerialNumber has the length of AType, is a hexadecimal number beginning with an
    // upper-case "D" and lies in the range of AType; false for sntUndefined.
    static bool CheckSerialNumberValid(TSerialNumberType AType, const QString& ASerialNumber);
};

} // namespace velmora::app
