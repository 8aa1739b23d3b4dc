// The numeric options the settings and procedure dialogs edit, each with the range it allows, and
// the check of a typed text against one of them: a whole-number check and a real-number check in
// the user's number format, each giving the value or the message that names the field, the text
// and what is allowed. Reading the settings file takes a stored value outside its range as the
// default, with one line in the general log. Any thread; the fields are immutable.
#pragma once

#include <QString>

#include <cstdint>
#include <limits>

namespace velmora::core {

class TXMLSetup;
struct TVzNode;
struct TFormatSettings;

enum TNumberFieldKind : std::uint8_t { nfkWhole, nfkReal };

struct TNumberField {
    QString Caption; // the field as the dialog names it
    TNumberFieldKind Kind = nfkReal;
    double Min = 0;  // inclusive
    double Max = std::numeric_limits<double>::infinity(); // inclusive; infinity: no upper bound
    QString Unit;    // shown after the range, e.g. "%"; may be empty
    bool EmptyAllowed = false; // an empty text stands for EmptyValue
    double EmptyValue = 0;
};

struct TNumberFieldCheck {
    bool Valid = false;
    double Value = 0;
    QString Error; // empty when valid
};

// "0 to 100 %", "0 or more", numbers in the user's number format.
QString NumberFieldAllowedText(const TNumberField& AField);
QString NumberFieldAllowedText(const TNumberField& AField, const TFormatSettings& AFormatSettings);
// Blanks around are ignored; an optional sign and decimal digits only.
TNumberFieldCheck CheckWholeNumberField(const TNumberField& AField, const QString& AText);
// Blanks around are ignored; the user's decimal separator, no thousands separators, finite values.
TNumberFieldCheck CheckRealNumberField(const TNumberField& AField, const QString& AText);
TNumberFieldCheck CheckRealNumberField(const TNumberField& AField, const QString& AText,
                                       const TFormatSettings& AFormatSettings);
// The check of the field's kind.
TNumberFieldCheck CheckNumberField(const TNumberField& AField, const QString& AText);

// --- the fields

// Measurement conditions of the procedure dialog.
const TNumberField& TemperatureField();         // 0 to 50 °C
const TNumberField& HumidityField();            // 0 to 100 %
// Settings dialog.
const TNumberField& EnvironmentServerPortField(); // 1 to 65535
const TNumberField& ISO17025TemperatureToleranceField(); // 0 to 50 °C
const TNumberField& ISO17025HumidityToleranceField();    // 0 to 100 %
const TNumberField& WarmupTimeLimitField();     // 0 to 3600 s, whole
const TNumberField& WarmupTemperatureLimitField(); // 20 to 60 °C
const TNumberField& RemoteServerPortField();    // 1 to 65535
const TNumberField& ToleranceWarningLimitField(); // 0 to 100 %, whole
// ACaption: the factor's row ("Analog in", ...); 0.01 to 100.
TNumberField ToleranceFactorField(const QString& ACaption);
// Instrument page.
const TNumberField& DueDateWarningDaysField();  // 0 to 255, whole
const TNumberField& TimingSourceUncertaintyField(); // 0 or more, empty is 0
const TNumberField& ReferenceShuntField();      // 0 or more, empty is 0
const TNumberField& ReferenceOffsetField();     // -10 to 10 V, empty is 0

// --- the settings file

// Writing: the typed operation of the settings document. Reading: a value that is missing takes
// ADefault; one that is no number, not finite or outside AField's range takes ADefault too and
// writes one warning naming AOwner (the class that reads it), the element, the text and the range.
void UpdateRangedDouble(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, double& AValue, double ADefault,
                        const TNumberField& AField, const QString& AOwner);
void UpdateRangedInteger(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, std::int32_t& AValue,
                         std::int32_t ADefault, const TNumberField& AField, const QString& AOwner);
void UpdateRangedWord(TXMLSetup& ASetup, TVzNode* ANode, const QString& AName, std::uint16_t& AValue,
                      std::uint16_t ADefault, const TNumberField& AField, const QString& AOwner);

} // namespace velmora::core
