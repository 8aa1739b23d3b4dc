#include "families/adapters/SerialNumberProviders.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"

#include <limits>

namespace velmora::families::adapters {

namespace {

TSerialNumberPrompt& InstalledPrompt()
{
    static TSerialNumberPrompt prompt;
    return prompt;
}

const QString KTypeNotDefined = QStringLiteral("Serial number type not defined.");
const QString KProviderMissing = QStringLiteral("Implementation missing for serial number provider.");

constexpr TSerialNumberProvider KProviders[] = {snpNone, snpScanned, snpCustom, snpSame};
constexpr TSerialNumberType KTypes[] = {sntUndefined, snt8Digits, snt10DigitsSmart, snt10Digits};

} // namespace

void SetSerialNumberPrompt(TSerialNumberPrompt APrompt) { InstalledPrompt() = std::move(APrompt); }

std::int32_t TSerialNumberProviders::ProviderPriority(TSerialNumberProvider AProvider)
{
    switch (AProvider) {
    case snpNone:
        return 0;
    case snpScanned:
        return 10;
    case snpCustom:
        return 8;
    case snpSame:
        return 9;
    }
    return -1;
}

QString TSerialNumberProviders::ProviderToName(TSerialNumberProvider AProvider)
{
    switch (AProvider) {
    case snpNone:
        return QStringLiteral("Not supported");
    case snpScanned:
        return QStringLiteral("Scanned S/N");
    case snpCustom:
        return QStringLiteral("Custom S/N");
    case snpSame:
        return QStringLiteral("Use same S/N");
    }
    throw core::Exception(KProviderMissing);
}

TSerialNumberProvider TSerialNumberProviders::NameToProvider(const QString& AName)
{
    for (TSerialNumberProvider provider : KProviders)
        if (ProviderToName(provider) == AName)
            return provider;
    return snpNone;
}

TSerialNumberProvider TSerialNumberProviders::MainProvider(const TSerialNumberProviderSet& AProviders)
{
    TSerialNumberProvider best = snpNone;
    std::int32_t bestPriority = std::numeric_limits<std::int32_t>::min();
    for (TSerialNumberProvider provider : KProviders)
        if (AProviders.Contains(provider) && ProviderPriority(provider) > bestPriority) {
            best = provider;
            bestPriority = ProviderPriority(provider);
        }
    return best;
}

std::int32_t TSerialNumberProviders::GetSerialNumberLength(TSerialNumberType AType)
{
    switch (AType) {
    case snt8Digits:
        return 8;
    case snt10DigitsSmart:
    case snt10Digits:
        return 10;
    case sntUndefined:
        break;
    }
    throw core::Exception(KTypeNotDefined);
}

bool TSerialNumberProviders::CheckSerialNumberValid(TSerialNumberType AType, const QString& ASerialNumber)
{
    if (ASerialNumber.size() != GetSerialNumberLength(AType))
        return false;
    bool ok = false;
    const qulonglong value = ASerialNumber.toULongLong(&ok, 16);
    if (!ok || !ASerialNumber.startsWith(QLatin1Char('D')))
        return false;
    switch (AType) {
    case snt8Digits:
        return value >= 0xD0000000ULL && value <= 0xDFFFFFFFULL;
    case snt10DigitsSmart:
        return value >= 0xD000000000ULL && value <= 0xDFFFFFFFFFULL;
    case snt10Digits:
        return value >= 0xDA17000000ULL && value <= 0xDFFFFFFFFFULL;
    case sntUndefined:
        break;
    }
    return false;
}

bool TSerialNumberProviders::CheckSerialNumberValid(const TSerialNumberTypeSet& ATypes, const QString& ASerialNumber)
{
    for (TSerialNumberType type : KTypes)
        if (ATypes.Contains(type) && CheckSerialNumberValid(type, ASerialNumber))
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
                                                                        const TSerialNumberTypeSet& ATypes,
                                                                        QString& ASerialNumber)
{
    TSerialNumberProviderResult result = snprSuccess;
    switch (AProvider) {
    case snpNone:
        ASerialNumber.clear();
        break;
    case snpScanned: {
        ASerialNumber.clear();
        QString text;
        for (;;) {
            const TSerialNumberPrompt& prompt = InstalledPrompt();
            if (!prompt ||
                !prompt(QStringLiteral("Serial number"), QStringLiteral("Enter (scan) serial number:"), text)) {
                result = snprErrorUserAborted;
                break;
            }
            if (CheckSerialNumberValid(ATypes, text)) {
                ASerialNumber = text;
                break;
            }
            core::ShowMessageDialog(QStringLiteral("Invalid serial number."), core::mtError, {core::mbOK},
                                    core::mrNone, core::sfNone);
        }
        break;
    }
    case snpCustom:
        ASerialNumber = CustomSerialNumber();
        break;
    case snpSame:
        ASerialNumber = LastSerialNumber();
        break;
    default:
        throw core::Exception(KProviderMissing);
    }
    LastSerialNumber() = ASerialNumber;
    return result;
}

} // namespace velmora::families::adapters
