/*
 * Checks serial numbers against the format of a kind and obtains one from a chosen provider.
 * ProvideSerialNumber fills the caller's text; only the scanned provider puts it through
 * CheckSerialNumberValid, while custom and repeated numbers are handed on unchecked. Two
 * function-local texts hold the custom and the last number for the whole program, and each call
 * ends by storing its answer as the last one.
 */
#include "app/standin/SerialNumberProvidersStandIn.h"

#include "core/MessageDialogUnit.h"
#include "core/ui/UserDialogs.h"

#include <cstdint>

namespace velmora::app {

bool TSerialNumberProviders::CheckSerialNumberValid(TSerialNumberType AType, const QString& ASerialNumber)
{
    int length = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    switch (AType) {
    case snt8Digits:
        length = 8;
        low = 0xD0000000ULL;
        high = 0xDFFFFFFFULL;
        break;
    case snt10DigitsSmart:
        length = 10;
        low = 0xD000000000ULL;
        high = 0xDFFFFFFFFFULL;
        break;
    case snt10Digits:
        length = 10;
        low = 0xDA17000000ULL;
        high = 0xDFFFFFFFFFULL;
        break;
    case sntUndefined:
        return false;
    }
    // The length has to match as well as the range, and the leading "D" rules out a sign, a space
    // or an "0x" prefix that toULongLong would accept. Later digits may be lower case.
    if (ASerialNumber.size() != length || !ASerialNumber.startsWith(QLatin1Char('D')))
        return false;
    bool ok = false;
    const std::uint64_t value = ASerialNumber.toULongLong(&ok, 16);
    return ok && value >= low && value <= high;
}

bool TSerialNumberProviders::CheckSerialNumberValid(std::initializer_list<TSerialNumberType> ATypes,
                                                    const QString& ASerialNumber)
{
    // An empty list accepts nothing, so a scan prompt given no kinds can end only by cancelling.
    for (TSerialNumberType type : ATypes)
        if (CheckSerialNumberValid(type, ASerialNumber))
            return true;
    return false;
}

QString& TSerialNumberProviders::CustomSerialNumber()
{
    static QString value;
    return value;
}

QString& TSerialNumberProviders::LastSerialNumber()
{
    static QString value;
    return value;
}

TSerialNumberProviderResult TSerialNumberProviders::ProvideSerialNumber(TSerialNumberProvider AProvider,
                                                                        std::initializer_list<TSerialNumberType> ATypes,
                                                                        QString& ASerialNumber)
{
    TSerialNumberProviderResult result = snprSuccess;
    switch (AProvider) {
    case snpNone:
        ASerialNumber.clear();
        break;
    case snpScanned: {
        ASerialNumber.clear();
        // Declared outside the loop, so a refused entry is handed back to the next prompt.
        QString text;
        for (;;) {
            if (!core::UserDialogs().InputText(QStringLiteral("Serial number"),
                                               QStringLiteral("Enter (scan) serial number:"), text)) {
                result = snprErrorUserAborted;
                break;
            }
            if (CheckSerialNumberValid(ATypes, text)) {
                ASerialNumber = text;
                break;
            }
            core::ShowMessageDialog(QStringLiteral("Invalid serial number."), core::mtError, {core::mbOK}, core::mrNone,
                                    core::sfNone);
        }
        break;
    }
    case snpCustom:
        ASerialNumber = CustomSerialNumber();
        break;
    case snpSame:
        ASerialNumber = LastSerialNumber();
        break;
    }
    // Runs after a cancelled scan too: the last number is then empty, and a following snpSame
    // returns that empty text with snprSuccess.
    LastSerialNumber() = ASerialNumber;
    return result;
}

} // namespace velmora::app
