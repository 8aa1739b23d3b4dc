#include "app/standin/SerialNumberProvidersStandIn.h"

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
    if (ASerialNumber.size() != length || !ASerialNumber.startsWith(QLatin1Char('D')))
        return false;
    bool ok = false;
    const std::uint64_t value = ASerialNumber.toULongLong(&ok, 16);
    return ok && value >= low && value <= high;
}

} // namespace velmora::app
