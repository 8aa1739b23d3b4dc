/*
 * Holds amplifier settings as variants and sends them to one analog channel. Once the list is
 * filled, GetPromptArray and GetValueArray supply names and values by position,
 * UpdateValuesFromArray takes edited texts back in the same order, and ApplySettings converts them
 * and makes the calls. A default value changes type on the way: it starts as a byte, comes back as
 * text and becomes a 32-bit integer just before sending. SetMarokin has to supply the target
 * before ApplySettings runs.
 */
#include "app/diagnostics/AmplifierSettingsUnit.h"

#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"

#include <QMetaType>

namespace velmora::app {

namespace {

// A bool, a floating value, a text and a null variant give false, so AmplSettingToInt does not
// take them as numbers.
bool AmplSettingIsNumberType(const QVariant& AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The value as a 32-bit integer: numbers as they are, texts through the integer parser.
bool AmplSettingToInt(const QVariant& AValue, std::int32_t& AResult)
{
    if (AmplSettingIsNumberType(AValue)) {
        bool ok = false;
        const qlonglong value = AValue.toLongLong(&ok);
        // An unsigned 3000000000 is refused here; the cast below would otherwise turn it into
        // -1294967296.
        if (!ok || value < INT32_MIN || value > INT32_MAX)
            return false;
        AResult = std::int32_t(value);
        return true;
    }
    if (AValue.typeId() == QMetaType::QString)
        return core::TryStrToInt(AValue.toString(), AResult);
    return false;
}

} // namespace

TAmplifierSetting::TAmplifierSetting(std::int32_t AId, const QString& AName, const QVariant& AValue,
                                     const QVariant& ADisabledValue)
    : FId(AId), FName(AName), FValue(AValue), FDisabledValue(ADisabledValue)
{
}

// A null value switches a default setting off, since its disabled value is not null. With both
// null a setting counts as enabled, and ApplySettings then stops at it with arNotANumber if its id
// is 1 to 6.
bool TAmplifierSetting::IsEnabled() const
{
    return !(FValue.isNull() && !FDisabledValue.isNull());
}

bool TAmplifierSetting::IsInteger() const
{
    return FValue.typeId() == QMetaType::Int;
}

void TAmplifierSettings::Add(std::unique_ptr<TAmplifierSetting> ASetting)
{
    FItems.push_back(std::move(ASetting));
}

void TAmplifierSettings::AddDefaultSettings()
{
    // The byte types keep IsInteger false, so UpdateValuesFromArray stores an entered 3 as the
    // text "3" and ApplySettings parses it later.
    const QVariant one = QVariant::fromValue(std::uint8_t(1));
    const QVariant zero = QVariant::fromValue(std::uint8_t(0));
    const QVariant minusOne = QVariant::fromValue(std::int8_t(-1));
    Add(std::make_unique<TAmplifierSetting>(asChannel, QStringLiteral("Channel index"), one, zero));
    Add(std::make_unique<TAmplifierSetting>(asMeasurementType, QStringLiteral("Measurement type index"), minusOne,
                                            minusOne));
    Add(std::make_unique<TAmplifierSetting>(asRange, QStringLiteral("Range index"), minusOne, minusOne));
    Add(std::make_unique<TAmplifierSetting>(asInputType, QStringLiteral("Input type index"), minusOne, minusOne));
    Add(std::make_unique<TAmplifierSetting>(asHPFilter, QStringLiteral("HP filter index"), minusOne, minusOne));
    Add(std::make_unique<TAmplifierSetting>(asLPFilter, QStringLiteral("LP filter index"), minusOne, minusOne));
    // Stays last: ApplySettings sends in list order, so the update follows the mode, range, input
    // type and filters.
    Add(std::make_unique<TAmplifierSetting>(asUpdateAmplifier, QStringLiteral("Perform UpdateAmplifier"), one, zero));
}

QStringList TAmplifierSettings::GetPromptArray() const
{
    QStringList result;
    for (const auto& item : FItems)
        result.append(item->Name());
    return result;
}

QStringList TAmplifierSettings::GetValueArray() const
{
    QStringList result;
    for (const auto& item : FItems) {
        const QVariant& value = item->Value();
        if (AmplSettingIsNumberType(value))
            result.append(QString::number(value.toLongLong()));
        else
            result.append(value.toString());
    }
    return result;
}

bool TAmplifierSettings::UpdateValuesFromArray(const QStringList& AValueArray)
{
    bool result = true;
    for (int i = 0; i < AValueArray.size(); ++i) {
        // A surplus text makes the result false, while the texts before it still count. With fewer
        // texts than settings the remaining settings keep their values and the result stays true.
        if (i >= Count()) {
            result = false;
            continue;
        }
        TAmplifierSetting& setting = Item(i);
        if (setting.IsInteger()) {
            std::int32_t value = 0;
            // With a disabled value of -1, the text "abc" stores -1 and still counts as success;
            // the element fails when neither converts.
            if (!core::TryStrToInt(AValueArray[i], value) && !AmplSettingToInt(setting.DisabledValue(), value)) {
                result = false;
                continue;
            }
            setting.SetValue(QVariant::fromValue(value));
        } else {
            setting.SetValue(QVariant(AValueArray[i]));
        }
    }
    return result;
}

// With duplicate ids the first in the list wins. The list keeps ownership of the result.
TAmplifierSetting* TAmplifierSettings::FindById(std::int32_t AId) const
{
    for (const auto& item : FItems)
        if (item->Id() == AId)
            return item.get();
    return nullptr;
}

TAmplifierSettings::TApplyResult TAmplifierSettings::ApplySettings(QString* ABadText)
{
    TAmplifierSetting* channelSetting = FindById(asChannel);
    if (!channelSetting)
        return arNoChannel;
    // Every value is converted before the first call, so that a text that is no number sends
    // nothing instead of leaving the channel half set.
    std::vector<std::int32_t> values(FItems.size(), 0);
    std::int32_t channel = 0;
    const auto badText = [ABadText](const TAmplifierSetting& ASetting) {
        if (ABadText)
            *ABadText = ASetting.Value().toString();
        return arNotANumber;
    };
    // The channel is converted whatever its enabled state, so a null value ends with arNotANumber.
    // The number goes to the calls as entered, without a shift to zero-based.
    if (!AmplSettingToInt(channelSetting->Value(), channel))
        return badText(*channelSetting);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TAmplifierSetting& setting = *FItems[i];
        // This id range has to cover the cases of the switch below; an id handled there but
        // skipped here would be sent as 0.
        if (!setting.IsEnabled() || setting.Id() < asMeasurementType || setting.Id() > asUpdateAmplifier)
            continue;
        if (!AmplSettingToInt(setting.Value(), values[i]))
            return badText(setting);
    }
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TAmplifierSetting& setting = *FItems[i];
        if (!setting.IsEnabled())
            continue;
        const std::int32_t value = values[i];
        switch (setting.Id()) {
        case asMeasurementType:
            FMarokin->SetMeasurementMode(channel, value);
            break;
        case asRange:
            FMarokin->SetRange(channel, value, true);
            break;
        case asInputType:
            FMarokin->SetInputType(channel, value);
            break;
        case asHPFilter:
            FMarokin->SetHPFilter(channel, value);
            break;
        case asLPFilter:
            FMarokin->SetLPFilter(channel, value);
            break;
        case asUpdateAmplifier:
            // Other integers pass the conversion but cause no call.
            if (value == 1)
                FMarokin->UpdateAmplifier(channel);
            break;
        default:
            break;
        }
    }
    return arApplied;
}

} // namespace velmora::app
