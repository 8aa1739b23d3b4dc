#include "core/runtime/TimeFormatter.h"

#include "core/i18n/ResourceStrings.h"

#include "core/runtime/ESBDates.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>

namespace velmora::core {

namespace {

constexpr std::int64_t KTextMaxHours = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t KBufferMaxHours = std::numeric_limits<std::int32_t>::max();
// Extra digits beyond the milliseconds that a 64-bit count can carry.
constexpr std::int32_t KMaxExtraDigits = 18;
// Room for the longest time text: ten hour digits, ":mm:ss", separator, milliseconds, extra digits.
constexpr std::size_t KTimeCapacity = 64;

const char16_t KInvalid[] = u"Invalid";

[[noreturn]] void InvalidOp() { throw EInvalidOp(TranslateResourceText(QStringLiteral("Invalid floating point operation"))); }

// The fields of a time text; Carry tells that rounding passed midnight of a time of day.
struct TTimeParts {
    std::int64_t H = 0;
    int M = 0;
    int S = 0;
    int F = 0;
    std::int64_t E = 0;
    bool Carry = false;
};

void CarrySecond(TTimeParts& AParts, bool ATimeOfDay)
{
    AParts.F = 0;
    if (++AParts.S < 60)
        return;
    AParts.S = 0;
    if (++AParts.M < 60)
        return;
    AParts.M = 0;
    if (++AParts.H == 24 && ATimeOfDay) {
        AParts.H = 0;
        AParts.Carry = true;
    }
}

std::int64_t PowerOfTen(int AExponent)
{
    std::int64_t result = 1;
    for (int i = 0; i < AExponent; ++i)
        result *= 10;
    return result;
}

// Splits a non-negative value in days into the fields of the resolution, rounding as the
// resolution asks; hours beyond AMaxHours are a range error. The text and the buffer operations
// share these rules (carries of the reduced resolutions included), so that a display drawn through
// either shows the same text for the same value.
TTimeParts SplitTime(double AValue, bool ATimeOfDay, std::int32_t AResolution, std::int64_t AMaxHours)
{
    if (!std::isfinite(AValue))
        InvalidOp();
    if (AResolution > KMaxExtraDigits)
        RangeError();
    const double value = ATimeOfDay ? AValue - std::trunc(AValue) : AValue;
    const double h = value * 24.0;
    if (h >= static_cast<double>(AMaxHours) + 1.0)
        RangeError();
    TTimeParts parts;
    parts.H = static_cast<std::int64_t>(h);
    const double m = (h - static_cast<double>(parts.H)) * 60.0;
    parts.M = static_cast<int>(m);
    const double s = (m - parts.M) * 60.0;
    parts.S = static_cast<int>(s);
    const double fraction = s - parts.S;

    if (AResolution == -1 || AResolution == -2) {
        const bool hundredths = AResolution == -1;
        const double step = hundredths ? 0.01 : 0.001;
        if (fraction >= 1.0 - step)
            CarrySecond(parts, ATimeOfDay);
        else
            parts.F = TruncWithTolerance(fraction * (hundredths ? 100.0 : 10.0), step);
    } else if (AResolution < 0) {
        if (fraction >= 1.0 - 0.001)
            CarrySecond(parts, ATimeOfDay);
    } else {
        const double ms = fraction * 1000.0;
        if (AResolution == 0) {
            parts.F = static_cast<int>(Round(ms));
        } else {
            parts.F = static_cast<int>(ms);
            const std::int64_t power = PowerOfTen(AResolution);
            parts.E = Round((ms - parts.F) * static_cast<double>(power));
            if (parts.E >= power) {
                parts.E = 0;
                ++parts.F;
            }
        }
        if (parts.F >= 1000)
            CarrySecond(parts, ATimeOfDay);
    }
    if (parts.H > AMaxHours)
        RangeError();
    return parts;
}

// A format with its arguments, built on the stack.
class TTimeFormat {
public:
    void Put(const char16_t* AText)
    {
        while (*AText != u'\0')
            FText[FLength++] = *AText++;
        FText[FLength] = u'\0';
    }
    void PutSeparator(char16_t ASeparator)
    {
        if (ASeparator == u'%') {
            Put(u"%%");
            return;
        }
        const char16_t text[2] = {ASeparator, u'\0'};
        Put(text);
    }
    // "%.<n>d" of the extra digits (n at most two digits).
    void PutExtra(std::int32_t ADigits)
    {
        char16_t text[6] = {u'%', u'.'};
        std::size_t i = 2;
        if (ADigits >= 10)
            text[i++] = static_cast<char16_t>(u'0' + ADigits / 10);
        text[i++] = static_cast<char16_t>(u'0' + ADigits % 10);
        text[i++] = u'd';
        text[i] = u'\0';
        Put(text);
    }
    void Arg(std::int64_t AValue) { FArgs[FCount++] = TVarRec(static_cast<long long>(AValue)); }

    const char16_t* Text() const { return FText.data(); }
    QString ToString() const { return QString(reinterpret_cast<const QChar*>(FText.data()), FLength); }
    TFormatArgs Args() const { return TFormatArgs(FArgs.data(), FCount); }

private:
    std::array<char16_t, 64> FText{};
    qsizetype FLength = 0;
    std::array<TVarRec, 5> FArgs{0, 0, 0, 0, 0};
    std::size_t FCount = 0;
};

// The directives of the time text for the fields.
void ComposeTime(const TTimeParts& AParts, bool AShowHours, std::int32_t AResolution, char16_t ASeparator,
                 TTimeFormat& AFormat)
{
    const bool noHours = AParts.H == 0;
    const bool noMinutes = AParts.M == 0;
    if (AResolution < 0) {
        if (!noHours || AShowHours) {
            AFormat.Put(u"%.2d:");
            AFormat.Arg(AParts.H);
        }
        if (!noHours || !noMinutes || AParts.Carry || AShowHours) {
            AFormat.Put(u"%.2d:");
            AFormat.Arg(AParts.M);
        }
        const bool alone = noHours && noMinutes && !AShowHours;
        AFormat.Put(alone ? u"%d" : u"%.2d");
        AFormat.Arg(AParts.S);
        if (AResolution >= -2) {
            AFormat.PutSeparator(ASeparator);
            AFormat.Put(AResolution == -1 ? u"%.2d" : u"%.d");
            AFormat.Arg(AParts.F);
        }
        return;
    }
    if (AShowHours) {
        AFormat.Put(u"%.2d:%.2d:%.2d");
        AFormat.Arg(AParts.H);
        AFormat.Arg(AParts.M);
        AFormat.Arg(AParts.S);
    } else {
        if (!noHours) {
            AFormat.Put(u"%.2d:");
            AFormat.Arg(AParts.H);
        }
        if (!noHours || !noMinutes) {
            AFormat.Put(u"%.2d:");
            AFormat.Arg(AParts.M);
        }
        AFormat.Put(noHours && noMinutes ? u"%.1d" : u"%.2d");
        AFormat.Arg(AParts.S);
    }
    AFormat.PutSeparator(ASeparator);
    AFormat.Put(u"%.3d");
    AFormat.Arg(AParts.F);
    if (AResolution > 0) {
        AFormat.PutExtra(AResolution);
        AFormat.Arg(AParts.E);
    }
}

QChar SeparatorOf(const QString& ADecSeparator)
{
    return ADecSeparator.isEmpty() ? FormatSettings().DecimalSeparator : ADecSeparator.at(0);
}

// The time text of a value in days; "Invalid time" for a negative value.
QString TimeText(double AValue, bool& ACarry, bool AShowHours, std::int32_t AResolution, bool ATimeOfDay,
                 QChar ASeparator)
{
    if (AValue < 0)
        return QStringLiteral("Invalid time");
    const TTimeParts parts = SplitTime(AValue, ATimeOfDay, AResolution, KTextMaxHours);
    if (parts.Carry)
        ACarry = true;
    TTimeFormat format;
    ComposeTime(parts, AShowHours, AResolution, ASeparator.unicode(), format);
    return Format(format.ToString(), format.Args(), FormatSettings());
}

// The same text written into the buffer, the value's sign dropped, with the process separator.
void TimeToBuffer(char16_t* AOutput, std::size_t ACapacity, double AValue, bool& ACarry, bool AShowHours,
                  std::int32_t AResolution, bool ATimeOfDay)
{
    const TTimeParts parts = SplitTime(std::fabs(AValue), ATimeOfDay, AResolution, KBufferMaxHours);
    ACarry = parts.Carry;
    TTimeFormat format;
    ComposeTime(parts, AShowHours, AResolution, FormatSettings().DecimalSeparator.unicode(), format);
    FormatToBuffer(AOutput, ACapacity, format.Text(), format.Args());
}

// Appends the zero-terminated AText behind the text already in the buffer, cut at the capacity.
void AppendToBuffer(char16_t* AOutput, std::size_t ACapacity, const char16_t* AText)
{
    std::size_t length = 0;
    while (length + 1 < ACapacity && AOutput[length] != u'\0')
        ++length;
    while (length + 1 < ACapacity && *AText != u'\0')
        AOutput[length++] = *AText++;
    AOutput[length] = u'\0';
}

void WriteInvalid(char16_t* AOutput, std::size_t ACapacity)
{
    FormatToBuffer(AOutput, ACapacity, KInvalid, TFormatArgs());
}

// The single-number displays of a duration.
QString SecondsText(double ATime, std::int32_t AResolution, TRelativeTimeDisplay ATimeDisplay,
                    const QString& ADecSeparator)
{
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = SeparatorOf(ADecSeparator);
    if (ATimeDisplay == rtdMilisecondsOnly)
        return FormatFloat(QStringLiteral("0.0"), TruncateDecimals(ATime, 1), settings);
    if (AResolution >= 0)
        return FormatFloat(QStringLiteral("0.000") + QString(AResolution, QLatin1Char('0')),
                           TruncateDecimals(ATime, AResolution + 3), settings);
    if (AResolution == -1)
        return FormatFloat(QStringLiteral("0.00"), ATime, settings);
    if (AResolution == -2)
        return FormatFloat(QStringLiteral("0.0"), ATime, settings);
    return IntToStr(Trunc(ATime));
}

bool IsSingleNumber(TRelativeTimeDisplay ATimeDisplay)
{
    return ATimeDisplay == rtdSecondsOnly || ATimeDisplay == rtdMilisecondsOnly;
}

} // namespace

QString TTimeFormatter::TimeToStrEx(TDateTime ADateTime, std::int32_t AShowMicroSecRes)
{
    try {
        bool carry = false;
        return TimeText(ADateTime, carry, true, AShowMicroSecRes, true, SeparatorOf(QString()));
    } catch (const std::exception&) {
        return QString::fromUtf16(KInvalid);
    }
}

char16_t* TTimeFormatter::TimeToStrExPChar(char16_t* AOutput, std::size_t ACapacity, TDateTime ADateTime,
                                           std::int32_t AShowMicroSecRes)
{
    if (AOutput == nullptr || ACapacity == 0)
        return AOutput;
    try {
        bool carry = false;
        TimeToBuffer(AOutput, ACapacity, ADateTime, carry, true, AShowMicroSecRes, true);
    } catch (const std::exception&) {
        WriteInvalid(AOutput, ACapacity);
    }
    return AOutput;
}

QString TTimeFormatter::DateTimeToStrEx(TDateTime ADateTime, std::int32_t AShowMicroSecRes,
                                        const QString& AFormatStyle, const QString& ADecSeparator)
{
    try {
        bool carry = false;
        const QString time = TimeText(ADateTime, carry, true, AShowMicroSecRes, true, SeparatorOf(ADecSeparator));
        const QString date = DateToStr(std::trunc(ADateTime) + (carry ? 1 : 0));
        return Format(AFormatStyle, {date, time});
    } catch (const std::exception&) {
        return QString::fromUtf16(KInvalid);
    }
}

char16_t* TTimeFormatter::DateTimeToStrExPChar(char16_t* AOutput, std::size_t ACapacity, TDateTime ADateTime,
                                               std::int32_t AShowMicroSecRes)
{
    if (AOutput == nullptr || ACapacity == 0)
        return AOutput;
    try {
        char16_t time[KTimeCapacity];
        bool carry = false;
        TimeToBuffer(time, KTimeCapacity, ADateTime, carry, true, AShowMicroSecRes, true);
        const QString date = DateToStr(std::trunc(ADateTime) + (carry ? 1 : 0));
        FormatToBuffer(AOutput, ACapacity, u"%s ", {date});
        AppendToBuffer(AOutput, ACapacity, time);
    } catch (const std::exception&) {
        WriteInvalid(AOutput, ACapacity);
    }
    return AOutput;
}

QString TTimeFormatter::TelTimeToStr(TDateTime ADateTime, std::int32_t AShowMicroSecRes, const QString& ADecSeparator)
{
    try {
        int day = DayOfYearOfDate(ADateTime);
        bool carry = false;
        const QString time = TimeText(ADateTime, carry, true, AShowMicroSecRes, true, SeparatorOf(ADecSeparator));
        if (carry)
            ++day;
        return Format(QStringLiteral("%d, %s"), {day, time});
    } catch (const std::exception&) {
        return QString::fromUtf16(KInvalid);
    }
}

char16_t* TTimeFormatter::TelTimeToStrPChar(char16_t* AOutput, std::size_t ACapacity, TDateTime ADateTime,
                                            std::int32_t AShowMicroSecRes)
{
    if (AOutput == nullptr || ACapacity == 0)
        return AOutput;
    try {
        int day = DayOfYearOfDate(ADateTime);
        char16_t time[KTimeCapacity];
        bool carry = false;
        TimeToBuffer(time, KTimeCapacity, ADateTime, carry, true, AShowMicroSecRes, true);
        if (carry)
            ++day;
        FormatToBuffer(AOutput, ACapacity, u"%d, ", {day});
        AppendToBuffer(AOutput, ACapacity, time);
    } catch (const std::exception&) {
        WriteInvalid(AOutput, ACapacity);
    }
    return AOutput;
}

// A time of day that rounds up to midnight adds a day; the time is then written with its hours,
// as the whole day count it now follows would have it ("1, 00:00:00.000", not "1, 0.000").
QString TTimeFormatter::RelTimeToStr(double ATime, bool AShowZero, std::int32_t AShowMicroSecRes,
                                     TRelativeTimeDisplay ATimeDisplay, const QString& ADecSeparator)
{
    if (IsSingleNumber(ATimeDisplay))
        return SecondsText(ATime, AShowMicroSecRes, ATimeDisplay, ADecSeparator);
    const double days = std::fabs(ATime) / SecsPerDay;
    std::int64_t dayCount = Trunc(days);
    const bool normal = ATimeDisplay == rtdNormal;
    const QChar separator = SeparatorOf(ADecSeparator);
    const bool showHours = AShowZero || dayCount > 0;
    bool carry = false;
    QString time = TimeText(days, carry, showHours, AShowMicroSecRes, normal, separator);
    if (carry) {
        ++dayCount;
        if (!showHours)
            time = TimeText(days, carry, true, AShowMicroSecRes, normal, separator);
    }
    if (normal && dayCount > 0)
        time = Format(QStringLiteral("%d, %s"), {static_cast<long long>(dayCount), time});
    return ATime < 0 ? QLatin1Char('-') + time : time;
}

char16_t* TTimeFormatter::RelTimeToStrPChar(char16_t* AOutput, std::size_t ACapacity, double ATime, bool AShowZero,
                                            std::int32_t AShowMicroSecRes, TRelativeTimeDisplay ATimeDisplay)
{
    if (AOutput == nullptr || ACapacity == 0)
        return AOutput;
    try {
        if (IsSingleNumber(ATimeDisplay)) {
            const QString text = SecondsText(ATime, AShowMicroSecRes, ATimeDisplay, QString());
            FormatToBuffer(AOutput, ACapacity, u"%s", {text});
            return AOutput;
        }
        const double days = std::fabs(ATime) / SecsPerDay;
        std::int64_t dayCount = Trunc(days);
        const bool normal = ATimeDisplay == rtdNormal;
        const bool showHours = AShowZero || dayCount > 0;
        char16_t time[KTimeCapacity];
        bool carry = false;
        TimeToBuffer(time, KTimeCapacity, days, carry, showHours, AShowMicroSecRes, normal);
        if (carry) {
            ++dayCount;
            if (!showHours)
                TimeToBuffer(time, KTimeCapacity, days, carry, true, AShowMicroSecRes, normal);
        }
        // "<sign><time>", or "<sign><days>, <time>" for the normal display with whole days.
        const bool negative = ATime < 0;
        if (!normal || dayCount <= 0)
            FormatToBuffer(AOutput, ACapacity, negative ? u"-" : u"", TFormatArgs());
        else
            FormatToBuffer(AOutput, ACapacity, negative ? u"-%d, " : u"%d, ", {static_cast<long long>(dayCount)});
        AppendToBuffer(AOutput, ACapacity, time);
    } catch (const std::exception&) {
        WriteInvalid(AOutput, ACapacity);
    }
    return AOutput;
}

// The parsers; any failure, an exception included, makes the result 0.
namespace {

double ParseRelTime(const QString& AText)
{
    // A leading "-" (as RelTimeToStr writes it) negates the whole duration.
    QString text = AText;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);

    double result = 0;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (comma >= 0 && colon >= 0 && comma < colon) {
        std::int32_t days = 0;
        if (!TryStrToInt(text.left(comma), days))
            return 0;
        result += days * SecsPerDay;
        text = text.mid(comma + 2);
    }

    const QChar separator = FormatSettings().DecimalSeparator;
    const qsizetype point = text.indexOf(separator);
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1).remove(separator);

    const QStringList fields = whole.split(QLatin1Char(':'));
    if (fields.size() > 3)
        return 0;
    static constexpr double KFieldSeconds[] = {1.0, 60.0, 3600.0};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& field = fields.at(fields.size() - 1 - i);
        if (field.isEmpty())
            continue;
        std::int32_t value = 0;
        if (!TryStrToInt(field, value))
            return 0;
        result += value * KFieldSeconds[i];
    }

    if (!fraction.isEmpty()) {
        // 10^digits must stay a 32-bit number.
        if (fraction.size() > 9)
            return 0;
        std::int32_t value = 0;
        if (!TryStrToInt(fraction, value))
            return 0;
        result += value / std::pow(10.0, static_cast<double>(fraction.size()));
    }
    return negative ? -result : result;
}

TDateTime ParseDateTime(const QString& ADateTimeStr, std::int32_t ATimeDisplay)
{
    const bool telemetry = ATimeDisplay == 2;
    TStringList parts;
    parts.SetDelimiter(telemetry ? QLatin1Char(',') : QLatin1Char(' '));
    parts.SetQuoteChar(QLatin1Char('"'));
    parts.SetStrictDelimiter(false);
    parts.SetDelimitedText(ADateTimeStr);
    if (parts.Count() < 2)
        return 0;
    QString timePart = parts[1];
    for (int i = 2; i < parts.Count(); ++i)
        timePart += QLatin1Char(',') + parts[i];

    TDateTime date = 0;
    if (telemetry) {
        std::int32_t dayOfYear = 0;
        // A day count outside the years a date-time holds is no date.
        if (!TryStrToInt(parts[0], dayOfYear) || dayOfYear - 1.0 < MinDateTime ||
            dayOfYear - 1.0 > std::floor(MaxDateTime))
            return 0;
        date = dayOfYear - 1.0;
    } else if (!TryStrToDate(parts[0], date, FormatSettings())) {
        return 0;
    }

    const QStringList fields = timePart.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return 0;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    double seconds = 0;
    if (!TryStrToInt(fields[0], hours) || !TryStrToInt(fields[1], minutes) ||
        !TryStrToFloat(fields[2], seconds, FormatSettings()))
        return 0;
    return date + hours / 24.0 + minutes / 1440.0 + static_cast<double>(Round(seconds * 1000.0)) / MSecsPerDay;
}

} // namespace

double TTimeFormatter::StrToRelTime(const QString& AText)
{
    try {
        return ParseRelTime(AText);
    } catch (const std::exception&) {
        return 0;
    }
}

TDateTime TTimeFormatter::TimeStrToDateTime(const QString& ADateTimeStr, std::int32_t ATimeDisplay)
{
    try {
        return ParseDateTime(ADateTimeStr, ATimeDisplay);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace velmora::core
