// The validated edit and its input validator: the checks by value kind, the hexadecimal pattern
// through PCRE2, the background colours, the message window and the two commit modes.
#include "controls/KVEdit.h"

#include "controls/ControlsText.h"
#include "controls/KVComponentsCommon.h"
#include "controls/OverpaintUnit.h"
#include "core/i18n/GNUGetText.h"
#include "core/measurement/GeoPosConverterUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "core/ui/ScaleUnit.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>

namespace velmora::controls {

namespace {

constexpr TColor PendingEditColor = 11206655; // #FFFFAA

// The compiled pattern, made once for the process; matching creates its own match data, so any
// thread may use it.
class THexPattern {
public:
    THexPattern()
    {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        static const char pattern[] = "^[0-9A-Fa-f]+$";
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &errorCode,
                              &errorOffset, nullptr);
    }
    ~THexPattern()
    {
        if (FCode != nullptr)
            pcre2_code_free(FCode);
    }
    THexPattern(const THexPattern&) = delete;
    THexPattern& operator=(const THexPattern&) = delete;

    bool Matches(const QString& AText) const
    {
        if (FCode == nullptr)
            return false;
        const QByteArray utf8 = AText.toUtf8();
        pcre2_match_data* matchData = pcre2_match_data_create_from_pattern(FCode, nullptr);
        if (matchData == nullptr)
            return false;
        const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(utf8.constData()),
                                   static_cast<PCRE2_SIZE>(utf8.size()), 0, 0, matchData, nullptr);
        pcre2_match_data_free(matchData);
        return rc > 0;
    }

private:
    pcre2_code* FCode = nullptr;
};

QString AngleFormatMessage()
{
    return Tr("Invalid format, supported: DD.DDD\u00B0 DD\u00B0 MM.MMM'', DD\u00B0 MM'' SS.SSS\"");
}

} // namespace

bool IsHexDigitsText(const QString& AText)
{
    static const THexPattern pattern;
    return pattern.Matches(AText);
}

// --- TKVInputValidator

TKVInputValidator::TKVInputValidator(QWidget* AOwner) : FOwner(AOwner) {}

TKVInputValidator::~TKVInputValidator() = default;

void TKVInputValidator::Changed()
{
    if (OnValidateChanged)
        OnValidateChanged(this);
}

void TKVInputValidator::SetMinValue(double AValue)
{
    FMinValue = AValue;
    Changed();
}

void TKVInputValidator::SetMaxValue(double AValue)
{
    FMaxValue = AValue;
    Changed();
}

void TKVInputValidator::SetValidateType(TValidateType AValue)
{
    FValidateType = AValue;
    Changed();
}

void TKVInputValidator::SetOnCustomValidate(TCustomValidateEvent AValue)
{
    FOnCustomValidate = std::move(AValue);
    Changed();
}

void TKVInputValidator::MarkPassed()
{
    FValidatePassed = true;
    FValidateMessage.clear();
}

void TKVInputValidator::ValidateInteger(const QString& AInputStr)
{
    std::int32_t value = 0;
    if (core::TryStrToInt(AInputStr, value)) {
        if (HasRange() && value < FMinValue) {
            FValidatePassed = false;
            FClosestValue = core::IntToStr(core::Round(FMinValue));
            FValidateMessage = Tr("Value must be at least") + QLatin1Char(' ') + FClosestValue;
        } else if (HasRange() && value > FMaxValue) {
            FValidatePassed = false;
            FClosestValue = core::IntToStr(core::Round(FMaxValue));
            FValidateMessage = Tr("Value must not be above") + QLatin1Char(' ') + FClosestValue;
        } else {
            FClosestValue = AInputStr;
        }
        return;
    }
    FValidatePassed = false;
    std::int32_t last = 0;
    FClosestValue = core::TryStrToInt(FLastValidValue, last) ? FLastValidValue : core::IntToStr(core::Round(FMinValue));
    FValidateMessage = Tr("Only integer numbers are allowed");
}

void TKVInputValidator::ValidateDouble(const QString& AInputStr)
{
    double value = 0.0;
    const bool endsWithSeparator = AInputStr.endsWith(QLatin1Char('.')) || AInputStr.endsWith(QLatin1Char(','));
    if (!endsWithSeparator && core::TryStrToFloat(AInputStr, value, core::FormatSettings())) {
        if (HasRange() && value < FMinValue) {
            FValidatePassed = false;
            FClosestValue = core::FloatToStr(FMinValue);
            FValidateMessage = Tr("Value must be at least") + QLatin1Char(' ') + FClosestValue;
        } else if (HasRange() && value > FMaxValue) {
            FValidatePassed = false;
            FClosestValue = core::FloatToStr(FMaxValue);
            FValidateMessage = Tr("Value must not be above") + QLatin1Char(' ') + FClosestValue;
        } else {
            FClosestValue = AInputStr;
        }
        return;
    }
    FValidatePassed = false;
    double last = 0.0;
    FClosestValue = core::TryStrToFloat(FLastValidValue, last, core::FormatSettings()) ? FLastValidValue
                                                                                       : core::FloatToStr(FMinValue);
    FValidateMessage = Tr("Only numbers are allowed");
}

void TKVInputValidator::ValidateHex(const QString& AInputStr)
{
    FValidatePassed = false;
    QString digits = AInputStr;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    std::int32_t value = 0;
    if (IsHexDigitsText(digits) && core::TryStrToInt(QLatin1Char('$') + digits, value)) {
        if (HasRange() && value < FMinValue) {
            FClosestValue = core::IntToHex(static_cast<std::uint64_t>(core::Round(FMinValue)), 16);
            FValidateMessage = Tr("Value must be at least") + QLatin1Char(' ') + FClosestValue;
        } else if (HasRange() && value > FMaxValue) {
            FClosestValue = core::IntToHex(static_cast<std::uint64_t>(core::Round(FMaxValue)), 16);
            FValidateMessage = Tr("Value must not be above") + QLatin1Char(' ') + FClosestValue;
        } else {
            FValidatePassed = true;
            FClosestValue = digits;
        }
        return;
    }
    FValidateMessage =
        Tr("Invalid format, supported: hexadecimal number (digits 0\u20139, letters A\u2013F, optional 0x prefix)");
    FClosestValue = FLastValidValue;
}

bool TKVInputValidator::Validate(const QString& AInputStr)
{
    FValidatePassed = true;
    FValidateMessage.clear();
    switch (FValidateType) {
    case vtNone:
        FClosestValue = AInputStr;
        break;
    case vtInteger:
        ValidateInteger(AInputStr);
        break;
    case vtDouble:
        ValidateDouble(AInputStr);
        break;
    case vtIP:
        if (core::IsValidIPAddress(AInputStr)) {
            FClosestValue = AInputStr;
        } else {
            FValidatePassed = false;
            FValidateMessage = Tr("Not a valid IP address");
            FClosestValue = FLastValidValue.isEmpty() ? QStringLiteral("0.0.0.0") : FLastValidValue;
        }
        break;
    case vtLatitude:
    case vtLongitude: {
        const core::TGeoPosConverterResult result =
            FValidateType == vtLatitude ? core::TGeoPosConverter::LatitudeFromString(AInputStr, core::gpauDegrees)
                                        : core::TGeoPosConverter::LongitudeFromString(AInputStr, core::gpauDegrees);
        if (result.IsConversionOK) {
            FClosestValue = AInputStr;
        } else {
            FValidatePassed = false;
            FClosestValue = FLastValidValue;
            FValidateMessage = AngleFormatMessage();
        }
        break;
    }
    case vtHexInteger:
        ValidateHex(AInputStr);
        break;
    }

    if (FValidatePassed && FOnCustomValidate) {
        TCustomValidateProps props;
        props.ClosestValue = FClosestValue;
        FOnCustomValidate(this, AInputStr, props);
        FValidatePassed = props.ValidatePassed;
        FValidateMessage = props.ValidateMessage;
        FClosestValue = props.ClosestValue;
    }
    if (FValidatePassed)
        FLastValidValue = FClosestValue;
    return FValidatePassed;
}

double TKVInputValidator::ClosestValidDoubleValue() const
{
    double value = core::StrToFloatDef(FClosestValue, 0.0, core::FormatSettings());
    if (HasRange()) {
        if (value < FMinValue)
            value = FMinValue;
        if (value > FMaxValue)
            value = FMaxValue;
    }
    return value;
}

std::int32_t TKVInputValidator::ClosestValidIntegerValue() const
{
    const QString text = FValidateType == vtHexInteger ? QLatin1Char('$') + FClosestValue : FClosestValue;
    std::int32_t value = 0;
    if (!core::TryStrToInt(text, value))
        value = 0;
    if (!HasRange())
        return value;
    double limited = value;
    if (limited < FMinValue)
        limited = FMinValue;
    if (limited > FMaxValue)
        limited = FMaxValue;
    return static_cast<std::int32_t>(core::Trunc(limited));
}

// --- TKVEdit

TKVEdit::TKVEdit(QWidget* AParent) : QLineEdit(AParent), FValidator(std::make_unique<TKVInputValidator>(this))
{
    resize(width(), 21);
    FValidator->OnValidateChanged = [this](TKVInputValidator*) { ValidateChanged(); };
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
}

TKVEdit::~TKVEdit()
{
    // The validator's notification must not reach a half-destroyed edit.
    FValidator->OnValidateChanged = nullptr;
}

void TKVEdit::SetDoubleValue(double AValue)
{
    if (FPrecision == -1)
        setText(core::FloatToStr(AValue, core::FormatSettings()));
    else
        setText(core::Format(QStringLiteral("%*.*f"), {1, static_cast<int>(FPrecision), AValue},
                             core::FormatSettings()));
}

void TKVEdit::SetIntegerValue(std::int32_t AValue) { setText(core::IntToStr(AValue)); }

void TKVEdit::ValidateChanged()
{
    FValidator->Validate(text());
    if (FValidator->HasMessage())
        ShowValidatorHint();
    else
        HideValidatorHint();
}

void TKVEdit::TextChanged()
{
    if (!FSelfChange)
        ValidateChanged();
    if (FChangeMode == cmOnKeyPress && OnChange)
        OnChange(this);
}

void TKVEdit::CommitChange()
{
    if (OnChange)
        OnChange(this);
    SetIsChanging(false);
}

void TKVEdit::SetIsChanging(bool AValue)
{
    if (AValue == FIsChanging)
        return;
    FIsChanging = AValue;
    UpdateColor();
}

void TKVEdit::keyPressEvent(QKeyEvent* AEvent)
{
    if (FChangeMode == cmOnFocusLostOrEnterPressed && !isReadOnly()) {
        if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
            CommitChange();
        else if (!AEvent->text().isEmpty())
            SetIsChanging(true);
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TKVEdit::focusInEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusInEvent(AEvent);
    if (OnEnter)
        OnEnter(this);
    ShowValidatorHint();
    FOldText = text();
}

void TKVEdit::focusOutEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // The edit's own context menu takes the focus for a moment; the edit is not left.
    if (AEvent->reason() == Qt::PopupFocusReason)
        return;
    if (OnExit)
        OnExit(this);
    if (!FValidator->ValidatePassed()) {
        FSelfChange = true;
        FValidator->MarkPassed();
        setText(FValidator->ClosestValidValue());
        FSelfChange = false;
    }
    HideValidatorHint();
    if (FChangeMode == cmOnFocusLostOrEnterPressed && text() != FOldText)
        CommitChange();
}

void TKVEdit::ShowValidatorHint()
{
    if (!FValidator->HasMessage())
        return;
    if (isVisible() && hasFocus()) {
        QPoint anchor = mapToGlobal(FValidatorHintPosition == vhpBottom ? QPoint(0, height()) : QPoint(0, 0));
        if (!FValidatorHint) {
            FValidatorHint = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
            FValidatorHint->setFont(core::UnscaledFont());
            FValidatorHint->setWordWrap(true);
            FValidatorHint->setMargin(2);
            FValidatorHint->setFrameShape(QFrame::Box);
            FValidatorHint->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        FValidatorHint->setMaximumWidth(core::ScaleValue(200));
        FValidatorHint->setText(FValidator->ValidateMessage());
        FValidatorHint->adjustSize();
        if (FValidatorHintPosition == vhpTop)
            anchor.ry() -= FValidatorHint->height();
        FValidatorHint->move(anchor);
        FValidatorHint->show();
    }
    UpdateColor();
}

void TKVEdit::HideValidatorHint()
{
    if (FValidatorHint) {
        FValidatorHint->hide();
        FValidatorHint.reset();
    }
    UpdateColor();
}

void TKVEdit::UpdateColor()
{
    if (!FValidator->ValidatePassed())
        FBackgroundColor = MainPalette().Invalid;
    else if (FValidator->HasMessage())
        FBackgroundColor = CellColors.WarningBackground;
    else if (FIsChanging)
        FBackgroundColor = PendingEditColor;
    else
        FBackgroundColor = clWhite;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(FBackgroundColor));
    setPalette(pal);
}

} // namespace velmora::controls
