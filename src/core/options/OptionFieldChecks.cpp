#include "core/options/OptionFieldChecks.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include <QRegularExpression>

#include <cmath>

namespace velmora::core {

namespace {

const QString KOptionFieldMissing = QStringLiteral("\u0001missing");

QString OptionFieldNumberText(double AValue, const TFormatSettings& AFormatSettings)
{
    return FloatToStr(AValue, AFormatSettings);
}

QString OptionFieldMessage(const TNumberField& AField, const QString& AProblem, const TFormatSettings& AFormatSettings)
{
    return QStringLiteral("%1: %2. Allowed: %3.")
        .arg(AField.Caption, AProblem, NumberFieldAllowedText(AField, AFormatSettings));
}

TNumberFieldCheck OptionFieldFailure(const TNumberField& AField, const QString& AProblem,
                                     const TFormatSettings& AFormatSettings)
{
    TNumberFieldCheck check;
    check.Error = OptionFieldMessage(AField, AProblem, AFormatSettings);
    return check;
}

bool OptionFieldInRange(const TNumberField& AField, double AValue)
{
    // Written so that NaN is outside every range.
    return AValue >= AField.Min && AValue <= AField.Max;
}

// The typed text in quotes; a long one (a paste gone wrong) by its start, so that the message
// stays one readable line.
QString OptionFieldQuoted(const QString& AText)
{
    constexpr int KShownCharacters = 40;
    if (AText.size() <= KShownCharacters)
        return QLatin1Char('"') + AText + QLatin1Char('"');
    return QLatin1Char('"') + AText.left(KShownCharacters - 3) + QStringLiteral("...\" (%1 characters)").arg(AText.size());
}

// The empty text and the range, shared by both kinds; false when AValue still has to be read.
bool OptionFieldEmpty(const TNumberField& AField, const QString& ATrimmed, TNumberFieldCheck& ACheck,
                      const TFormatSettings& AFormatSettings)
{
    if (!ATrimmed.isEmpty())
        return false;
    if (AField.EmptyAllowed) {
        ACheck.Valid = true;
        ACheck.Value = AField.EmptyValue;
    } else {
        ACheck = OptionFieldFailure(AField, QStringLiteral("a value is required"), AFormatSettings);
    }
    return true;
}

TNumberFieldCheck OptionFieldRanged(const TNumberField& AField, const QString& ATrimmed, double AValue,
                                    const TFormatSettings& AFormatSettings)
{
    if (!OptionFieldInRange(AField, AValue))
        return OptionFieldFailure(AField, OptionFieldQuoted(ATrimmed) + QStringLiteral(" is out of range"),
                                  AFormatSettings);
    TNumberFieldCheck check;
    check.Valid = true;
    check.Value = AValue;
    return check;
}

// The general-log line of a stored value that is not taken.
void LogRejectedOption(const QString& AOwner, const QString& AName, const QString& AText, const TNumberField& AField,
                       const QString& ADefault)
{
    const TFormatSettings& invariant = InvariantFormatSettings();
    LogWarn(TExtendedLogData::Create(QStringLiteral("CalOptionsUnit"), AOwner, QStringLiteral("UpdateXML")),
            QStringLiteral("Stored value %1 %2 is not allowed (%3); the default %4 is used.")
                .arg(AName, OptionFieldQuoted(AText), NumberFieldAllowedText(AField, invariant), ADefault));
}

} // namespace

QString NumberFieldAllowedText(const TNumberField& AField, const TFormatSettings& AFormatSettings)
{
    QString text = std::isinf(AField.Max)
                       ? OptionFieldNumberText(AField.Min, AFormatSettings) + QStringLiteral(" or more")
                       : OptionFieldNumberText(AField.Min, AFormatSettings) + QStringLiteral(" to ") +
                             OptionFieldNumberText(AField.Max, AFormatSettings);
    if (!AField.Unit.isEmpty())
        text += QLatin1Char(' ') + AField.Unit;
    if (AField.Kind == nfkWhole)
        text += QStringLiteral(", whole numbers");
    if (AField.EmptyAllowed)
        text += QStringLiteral(", or empty");
    return text;
}

QString NumberFieldAllowedText(const TNumberField& AField)
{
    return NumberFieldAllowedText(AField, FormatSettings());
}

TNumberFieldCheck CheckWholeNumberField(const TNumberField& AField, const QString& AText)
{
    const TFormatSettings& settings = FormatSettings();
    const QString text = AText.trimmed();
    TNumberFieldCheck check;
    if (OptionFieldEmpty(AField, text, check, settings))
        return check;
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch()) {
        double real = 0;
        const bool isReal = TryStrToFloat(text, real, settings) && std::isfinite(real);
        return OptionFieldFailure(AField,
                                  OptionFieldQuoted(text) +
                                      (isReal ? QStringLiteral(" is not a whole number") : QStringLiteral(" is not a number")),
                                  settings);
    }
    std::int64_t value = 0;
    if (!TryStrToInt64(text, value)) // more digits than 64 bits hold: out of every range
        return OptionFieldFailure(AField, OptionFieldQuoted(text) + QStringLiteral(" is out of range"), settings);
    return OptionFieldRanged(AField, text, static_cast<double>(value), settings);
}

TNumberFieldCheck CheckRealNumberField(const TNumberField& AField, const QString& AText,
                                       const TFormatSettings& AFormatSettings)
{
    const QString text = AText.trimmed();
    TNumberFieldCheck check;
    if (OptionFieldEmpty(AField, text, check, AFormatSettings))
        return check;
    double value = 0;
    if (!TryStrToFloat(text, value, AFormatSettings) || !std::isfinite(value)) {
        // "23.5" where the user's format writes "23,5" (or the other way round) is not silently
        // read as another number: it is named as such.
        const QChar own = AFormatSettings.DecimalSeparator;
        const QChar other = own == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        QString swapped = text;
        swapped.replace(other, own);
        double ignored = 0;
        if (text.contains(other) && TryStrToFloat(swapped, ignored, AFormatSettings) && std::isfinite(ignored))
            return OptionFieldFailure(AField,
                                      OptionFieldQuoted(text) +
                                          QStringLiteral(" is not a number in this computer's format (decimal "
                                                         "separator \"%1\")")
                                              .arg(own),
                                      AFormatSettings);
        return OptionFieldFailure(AField, OptionFieldQuoted(text) + QStringLiteral(" is not a number"),
                                  AFormatSettings);
    }
    return OptionFieldRanged(AField, text, value, AFormatSettings);
}

TNumberFieldCheck CheckRealNumberField(const TNumberField& AField, const QString& AText)
{
    return CheckRealNumberField(AField, AText, FormatSettings());
}

TNumberFieldCheck CheckNumberField(const TNumberField& AField, const QString& AText)
{
    return AField.Kind == nfkWhole ? CheckWholeNumberField(AField, AText) : CheckRealNumberField(AField, AText);
}

// --- the fields

namespace {

TNumberField OptionFieldOf(const char* ACaption, TNumberFieldKind AKind, double AMin, double AMax,
                           const QString& AUnit = QString(), bool AEmptyAllowed = false)
{
    TNumberField field;
    field.Caption = QString::fromUtf8(ACaption);
    field.Kind = AKind;
    field.Min = AMin;
    field.Max = AMax;
    field.Unit = AUnit;
    field.EmptyAllowed = AEmptyAllowed;
    return field;
}

const QString KOptionFieldCelsius = QStringLiteral("\u00B0C");
constexpr double KOptionFieldUnbounded = std::numeric_limits<double>::infinity();

} // namespace

// A laboratory that calibrates holds its room between these; a text outside is a typing error.
const TNumberField& TemperatureField()
{
    static const TNumberField field = OptionFieldOf("Temperature", nfkReal, 0, 50, KOptionFieldCelsius);
    return field;
}

const TNumberField& HumidityField()
{
    static const TNumberField field = OptionFieldOf("Humidity", nfkReal, 0, 100, QStringLiteral("%"));
    return field;
}

const TNumberField& EnvironmentServerPortField()
{
    static const TNumberField field = OptionFieldOf("Port", nfkWhole, 1, 65535);
    return field;
}

const TNumberField& ISO17025TemperatureToleranceField()
{
    static const TNumberField field =
        OptionFieldOf("Temperature tolerance", nfkReal, 0, 50, KOptionFieldCelsius);
    return field;
}

const TNumberField& ISO17025HumidityToleranceField()
{
    static const TNumberField field = OptionFieldOf("Humidity tolerance", nfkReal, 0, 100, QStringLiteral("%"));
    return field;
}

const TNumberField& WarmupTimeLimitField()
{
    static const TNumberField field = OptionFieldOf("Default time limit", nfkWhole, 0, 3600, QStringLiteral("s"));
    return field;
}

const TNumberField& WarmupTemperatureLimitField()
{
    static const TNumberField field =
        OptionFieldOf("Default temperature limit", nfkReal, 20, 60, KOptionFieldCelsius);
    return field;
}

const TNumberField& RemoteServerPortField()
{
    static const TNumberField field = OptionFieldOf("Remote control port", nfkWhole, 1, 65535);
    return field;
}

const TNumberField& ToleranceWarningLimitField()
{
    static const TNumberField field = OptionFieldOf("Warning limit", nfkWhole, 0, 100, QStringLiteral("%"));
    return field;
}

TNumberField ToleranceFactorField(const QString& ACaption)
{
    TNumberField field = OptionFieldOf("", nfkReal, 0.01, 100);
    field.Caption = ACaption.trimmed() + QStringLiteral(" tolerance factor");
    return field;
}

const TNumberField& DueDateWarningDaysField()
{
    static const TNumberField field =
        OptionFieldOf("Days remaining to due date", nfkWhole, 0, 255, QStringLiteral("days"));
    return field;
}

const TNumberField& TimingSourceUncertaintyField()
{
    static const TNumberField field =
        OptionFieldOf("Timing source uncertainty", nfkReal, 0, KOptionFieldUnbounded, QString(), true);
    return field;
}

const TNumberField& ReferenceShuntField()
{
    static const TNumberField field = OptionFieldOf("Shunt", nfkReal, 0, KOptionFieldUnbounded, QString(), true);
    return field;
}

const TNumberField& ReferenceOffsetField()
{
    static const TNumberField field = OptionFieldOf("Offset", nfkReal, -10, 10, QStringLiteral("V"), true);
    return field;
}

// --- the settings file

void UpdateRangedDouble(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, double& AValue, double ADefault,
                        const TNumberField& AField, const QString& AOwner)
{
    if (ASetup.Write()) {
        ASetup.WriteDouble(ANode, AName, AValue, ADefault);
        return;
    }
    QString text;
    ASetup.ReadString(ANode, AName, text, KOptionFieldMissing);
    if (text == KOptionFieldMissing) {
        AValue = ADefault;
        return;
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    ASetup.ReadDouble(ANode, AName, value, std::numeric_limits<double>::quiet_NaN());
    // The option itself is real: a stored fraction in a field typed as a whole number still loads.
    if (OptionFieldInRange(AField, value)) {
        AValue = value;
        return;
    }
    AValue = ADefault;
    LogRejectedOption(AOwner, AName, text, AField, FloatToStr(ADefault, InvariantFormatSettings()));
}

void UpdateRangedInteger(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, std::int32_t& AValue,
                         std::int32_t ADefault, const TNumberField& AField, const QString& AOwner)
{
    if (ASetup.Write()) {
        ASetup.WriteInteger(ANode, AName, AValue, ADefault);
        return;
    }
    QString text;
    ASetup.ReadString(ANode, AName, text, KOptionFieldMissing);
    if (text == KOptionFieldMissing) {
        AValue = ADefault;
        return;
    }
    std::int64_t value = 0;
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(text.trimmed()).hasMatch() && TryStrToInt64(text.trimmed(), value) &&
        OptionFieldInRange(AField, static_cast<double>(value))) {
        AValue = static_cast<std::int32_t>(value);
        return;
    }
    AValue = ADefault;
    LogRejectedOption(AOwner, AName, text, AField, QString::number(ADefault));
}

void UpdateRangedWord(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, std::uint16_t& AValue,
                      std::uint16_t ADefault, const TNumberField& AField, const QString& AOwner)
{
    if (ASetup.Write()) {
        ASetup.WriteWord(ANode, AName, AValue, ADefault);
        return;
    }
    std::int32_t value = AValue;
    UpdateRangedInteger(ASetup, ANode, AName, value, ADefault, AField, AOwner);
    AValue = static_cast<std::uint16_t>(value);
}

} // namespace velmora::core
