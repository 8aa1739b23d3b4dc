// STAND-IN for the serial-number providers of the sensor-adapter subsystem, reduced to the
// validity check of a typed or scanned serial number and the providers that obtain one (the scan
// prompt, the custom number, the same number as last time). Every kind is a hexadecimal text whose
// first character is an upper-case "D"; the ten-digit kind runs from "DA17000000" to
// "DFFFFFFFFF". The sensor-adapter subsystem replaces it with the providers themselves.
// Threads: user-interface thread (the two program-wide texts are not guarded).
#pragma once

#include <QString>

#include <initializer_list>

namespace velmora::app {

enum TSerialNumberType { sntUndefined, snt8Digits, snt10DigitsSmart, snt10Digits };
enum TSerialNumberProvider { snpNone, snpScanned, snpCustom, snpSame };
enum TSerialNumberProviderResult { snprSuccess, snprErrorUserAborted };

class TSerialNumberProviders {
public:
    // True when ASerialNumber has the length of AType, is a hexadecimal number beginning with an
    // upper-case "D" and lies in the range of AType; false for sntUndefined.
    static bool CheckSerialNumberValid(TSerialNumberType AType, const QString& ASerialNumber);
    // True when one of the kinds accepts ASerialNumber (false for none).
    static bool CheckSerialNumberValid(std::initializer_list<TSerialNumberType> ATypes, const QString& ASerialNumber);

    // A serial number from the provider. snpScanned asks the operator ("Serial number", "Enter
    // (scan) serial number:") until a text that one of ATypes accepts is entered ("Invalid serial
    // number." after any other) or the prompt is cancelled (an empty number, snprErrorUserAborted).
    // snpNone gives an empty number, snpCustom CustomSerialNumber, snpSame LastSerialNumber. Every
    // answer becomes LastSerialNumber.
    static TSerialNumberProviderResult ProvideSerialNumber(TSerialNumberProvider AProvider,
                                                           std::initializer_list<TSerialNumberType> ATypes,
                                                           QString& ASerialNumber);

    // What the custom provider answers and the number provided last; both start empty.
    static QString& CustomSerialNumber();
    static QString& LastSerialNumber();
};

} // namespace velmora::app
