// The date-time number of the settings, result and log files: encoding and decoding to the
// millisecond, the calendar helpers, the pattern formatter and the parsers that follow the
// format settings. Everything here is a pure function of its arguments except Now, Date, Time,
// NowUTC and the parsers' current year; all of it is thread-safe.
#include "core/runtime/DateTime.h"

#include "core/i18n/ResourceStrings.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace velmora::core {

namespace {

constexpr std::int64_t KMSecsPerDay = 86400000;
// Days from 1 January 0001 up to 30 December 1899, the zero of TDateTime.
constexpr std::int64_t KDateDelta = 693594;
// Beyond this many days from the zero a value is no calendar day at all (about 2.7 million
// years); decoding such values gives zero fields instead of overflowing.
constexpr double KMaxDecodableDays = 1.0e9;

constexpr std::array<int, 12> KDaysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Splits a value into its calendar day (days from the zero, the integer part) and the
// milliseconds of the time of day (the absolute value of the fraction, rounded). A time that
// rounds up to 24:00 becomes midnight of the next calendar day. False for non-finite values and
// values beyond any calendar.
bool SplitValue(TDateTime AValue, std::int64_t& ADay, std::int64_t& AMSecs)
{
    if (!std::isfinite(AValue) || std::fabs(AValue) > KMaxDecodableDays) {
        ADay = 0;
        AMSecs = 0;
        return false;
    }
    const double whole = std::trunc(AValue);
    ADay = static_cast<std::int64_t>(whole);
    AMSecs = std::llround(std::fabs(AValue - whole) * MSecsPerDay);
    if (AMSecs >= KMSecsPerDay) {
        AMSecs -= KMSecsPerDay;
        ++ADay;
    }
    return true;
}

// Civil date of a count of days from the zero (proleptic Gregorian calendar, any range).
void CivilFromDays(std::int64_t ADays, int& AYear, int& AMonth, int& ADay)
{
    // Shift to days from 1 March 0000, the start of a 400-year era (1 March 0000 lies
    // 693899 days before 30 December 1899).
    const std::int64_t z = ADays + 693899;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;                                // [0, 146096]
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);         // [0, 365]
    const std::int64_t mp = (5 * doy + 2) / 153;                              // [0, 11], March first
    ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    AYear = static_cast<int>(yoe + era * 400 + (AMonth <= 2 ? 1 : 0));
}

void FieldsOfMSecs(std::int64_t AMSecs, int& AHour, int& AMinute, int& ASecond, int& AMilliSecond)
{
    AHour = static_cast<int>(AMSecs / 3600000);
    AMinute = static_cast<int>(AMSecs / 60000 % 60);
    ASecond = static_cast<int>(AMSecs / 1000 % 60);
    AMilliSecond = static_cast<int>(AMSecs % 1000);
}

// A date and a time of day joined as the classic representation wants them: the time is added
// to days from the zero on and subtracted from days before it.
TDateTime Compose(TDateTime ADate, TDateTime ATime) { return ADate >= 0 ? ADate + ATime : ADate - ATime; }

int DayOfWeekOfDay(std::int64_t ADay)
{
    // 1 January 0001 was a Monday: day 1 of that count gives 2.
    std::int64_t r = (ADay + KDateDelta) % 7;
    if (r < 0)
        r += 7;
    return static_cast<int>(r) + 1;
}

// ---------------------------------------------------------------------------------------------
// The formatter

bool IsAsciiLetter(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t UpperAscii(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool StartsWithNoCase(const QString& AText, qsizetype AIndex, QLatin1StringView AWord)
{
    return AText.mid(AIndex, AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0;
}

class TDateTimeFormatter {
public:
    TDateTimeFormatter(TDateTime AValue, const TFormatSettings& AFormatSettings)
        : FSettings(AFormatSettings)
    {
        std::int64_t day = 0;
        std::int64_t msecs = 0;
        // A value that is no calendar day gives zero fields and no names.
        if (!SplitValue(AValue, day, msecs))
            return;
        CivilFromDays(day, FYear, FMonth, FDay);
        FieldsOfMSecs(msecs, FHour, FMinute, FSecond, FMilliSecond);
        FDayOfWeek = DayOfWeekOfDay(day);
    }

    QString Run(const QString& AFormat)
    {
        Append(AFormat.isEmpty() ? QStringLiteral("c") : AFormat, 0);
        return FResult;
    }

private:
    // The patterns of the settings may nest one level (c, ddddd, dddddd, t, tt); a pattern met
    // deeper than that is left out, so that a setting naming itself cannot recurse.
    static constexpr int KMaxNesting = 1;

    void AppendNumber(int AValue, int ADigits)
    {
        FResult += QString::number(AValue).rightJustified(ADigits, QLatin1Char('0'));
    }

    static const QString& NameOf(const auto& ANames, int AOneBasedIndex)
    {
        static const QString empty;
        if (AOneBasedIndex < 1 || AOneBasedIndex > static_cast<int>(ANames.size()))
            return empty;
        return ANames[static_cast<std::size_t>(AOneBasedIndex - 1)];
    }

    // True when the pattern holds an am/pm, a/p or ampm marker outside quotes: its hours then
    // count on the 12-hour clock.
    static bool UsesTwelveHourClock(const QString& AFormat)
    {
        for (qsizetype i = 0; i < AFormat.size(); ++i) {
            const QChar c = AFormat.at(i);
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                const qsizetype end = AFormat.indexOf(c, i + 1);
                if (end < 0)
                    return false;
                i = end;
            } else if (UpperAscii(c) == u'A' &&
                       (StartsWithNoCase(AFormat, i, QLatin1StringView("am/pm")) ||
                        StartsWithNoCase(AFormat, i, QLatin1StringView("a/p")) ||
                        StartsWithNoCase(AFormat, i, QLatin1StringView("ampm")))) {
                return true;
            }
        }
        return false;
    }

    void Append(const QString& AFormat, int ANesting)
    {
        if (ANesting > KMaxNesting)
            return;
        const bool twelveHour = UsesTwelveHourClock(AFormat);
        // The last letter token: an "m" right after an hour token (only non-letters between)
        // counts minutes.
        char16_t lastToken = u' ';
        const qsizetype n = AFormat.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar starter = AFormat.at(i);
            char16_t token = UpperAscii(starter);
            qsizetype count = 1;
            while (i + count < n && UpperAscii(AFormat.at(i + count)) == token && IsAsciiLetter(starter))
                ++count;
            if (IsAsciiLetter(starter)) {
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            switch (token) {
            case u'Y':
                if (count <= 2)
                    AppendNumber(((FYear % 100) + 100) % 100, 2);
                else
                    AppendNumber(FYear, 4);
                break;
            case u'M':
                if (count <= 2)
                    AppendNumber(FMonth, static_cast<int>(count));
                else if (count == 3)
                    FResult += NameOf(FSettings.ShortMonthNames, FMonth);
                else
                    FResult += NameOf(FSettings.LongMonthNames, FMonth);
                break;
            case u'D':
                switch (count) {
                case 1:
                case 2: AppendNumber(FDay, static_cast<int>(count)); break;
                case 3: FResult += NameOf(FSettings.ShortDayNames, FDayOfWeek); break;
                case 4: FResult += NameOf(FSettings.LongDayNames, FDayOfWeek); break;
                case 5: Append(FSettings.ShortDateFormat, ANesting + 1); break;
                default: Append(FSettings.LongDateFormat, ANesting + 1); break;
                }
                break;
            case u'H': {
                int hour = FHour;
                if (twelveHour) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                AppendNumber(hour, count > 2 ? 2 : static_cast<int>(count));
                break;
            }
            case u'N': AppendNumber(FMinute, count > 2 ? 2 : static_cast<int>(count)); break;
            case u'S': AppendNumber(FSecond, count > 2 ? 2 : static_cast<int>(count)); break;
            case u'Z': AppendNumber(FMilliSecond, count > 3 ? 3 : static_cast<int>(count)); break;
            case u'T':
                Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, ANesting + 1);
                break;
            case u'C':
                Append(FSettings.ShortDateFormat, ANesting + 1);
                if (FHour != 0 || FMinute != 0 || FSecond != 0 || FMilliSecond != 0) {
                    FResult += QLatin1Char(' ');
                    Append(FSettings.LongTimeFormat, ANesting + 1);
                }
                break;
            case u'A':
                count = AppendMarker(AFormat, i);
                break;
            case u'/':
                if (!FSettings.DateSeparator.isNull())
                    FResult += FSettings.DateSeparator;
                break;
            case u':':
                if (!FSettings.TimeSeparator.isNull())
                    FResult += FSettings.TimeSeparator;
                break;
            case u'\'':
            case u'"': {
                // Quoted text as it stands; an unclosed quote runs to the end of the pattern.
                qsizetype end = AFormat.indexOf(starter, i + 1);
                if (end < 0)
                    end = n;
                FResult += AFormat.mid(i + 1, end - i - 1);
                count = end < n ? end - i + 1 : end - i;
                break;
            }
            default:
                // Any other character, letters without a meaning included, is copied once.
                FResult += starter;
                count = 1;
                break;
            }
            i += count;
        }
    }

    // The marker starting at AIndex with "a" or "A": am/pm and a/p copy the pattern's own letters
    // (so their case), ampm writes the settings' AM or PM text, aaaa and aaa the day names. A
    // lone "a" is copied. Returns the number of pattern characters used.
    qsizetype AppendMarker(const QString& AFormat, qsizetype AIndex)
    {
        const bool pm = FHour >= 12;
        if (StartsWithNoCase(AFormat, AIndex, QLatin1StringView("am/pm"))) {
            FResult += AFormat.mid(pm ? AIndex + 3 : AIndex, 2);
            return 5;
        }
        if (StartsWithNoCase(AFormat, AIndex, QLatin1StringView("a/p"))) {
            FResult += AFormat.mid(pm ? AIndex + 2 : AIndex, 1);
            return 3;
        }
        if (StartsWithNoCase(AFormat, AIndex, QLatin1StringView("ampm"))) {
            FResult += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        if (StartsWithNoCase(AFormat, AIndex, QLatin1StringView("aaaa"))) {
            FResult += NameOf(FSettings.LongDayNames, FDayOfWeek);
            return 4;
        }
        if (StartsWithNoCase(AFormat, AIndex, QLatin1StringView("aaa"))) {
            FResult += NameOf(FSettings.ShortDayNames, FDayOfWeek);
            return 3;
        }
        FResult += AFormat.at(AIndex);
        return 1;
    }

    const TFormatSettings& FSettings;
    QString FResult;
    int FYear = 0;
    int FMonth = 0;
    int FDay = 0;
    int FHour = 0;
    int FMinute = 0;
    int FSecond = 0;
    int FMilliSecond = 0;
    int FDayOfWeek = 0;
};

// ---------------------------------------------------------------------------------------------
// The parsers

int CurrentYear() { return QDate::currentDate().year(); }

class TScanner {
public:
    explicit TScanner(const QString& AText) : FText(AText) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    qsizetype Pos() const { return FPos; }

    void SkipBlanks()
    {
        while (FPos < FText.size() && (FText.at(FPos) == QLatin1Char(' ') || FText.at(FPos) == QLatin1Char('\t')))
            ++FPos;
    }

    // Decimal digits after optional blanks; ADigits tells how many there were. Values beyond
    // nine digits fail: no field of a date or time is that long.
    bool Number(int& AValue, int& ADigits)
    {
        SkipBlanks();
        qsizetype i = FPos;
        std::int64_t value = 0;
        while (i < FText.size() && FText.at(i) >= QLatin1Char('0') && FText.at(i) <= QLatin1Char('9')) {
            value = value * 10 + (FText.at(i).unicode() - u'0');
            ++i;
            if (i - FPos > 9)
                return false;
        }
        if (i == FPos)
            return false;
        ADigits = static_cast<int>(i - FPos);
        AValue = static_cast<int>(value);
        FPos = i;
        return true;
    }

    bool Char(QChar AChar)
    {
        SkipBlanks();
        if (AChar.isNull() || FPos >= FText.size() || FText.at(FPos) != AChar)
            return false;
        ++FPos;
        return true;
    }

    // AWord (not empty) in any letter case, after optional blanks.
    bool Word(const QString& AWord)
    {
        SkipBlanks();
        if (AWord.isEmpty() || FText.mid(FPos, AWord.size()).compare(AWord, Qt::CaseInsensitive) != 0)
            return false;
        FPos += AWord.size();
        return true;
    }

private:
    const QString& FText;
    qsizetype FPos = 0;
};

// The order of day, month and year in a date pattern, as indexes 0 = day, 1 = month, 2 = year,
// taken from the first "d", "m" and "y" outside quotes. Fields the pattern leaves out follow in
// the order month, day, year.
std::array<int, 3> DateOrder(const QString& AFormat)
{
    std::array<int, 3> order{};
    int found = 0;
    auto add = [&](int AField) {
        for (int k = 0; k < found; ++k)
            if (order[static_cast<std::size_t>(k)] == AField)
                return;
        order[static_cast<std::size_t>(found++)] = AField;
    };
    for (qsizetype i = 0; i < AFormat.size() && found < 3; ++i) {
        const QChar c = AFormat.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = AFormat.indexOf(c, i + 1);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        switch (UpperAscii(c)) {
        case u'D': add(0); break;
        case u'M': add(1); break;
        case u'Y': add(2); break;
        default: break;
        }
    }
    add(1);
    add(0);
    add(2);
    return order;
}

// Two-digit years: into the hundred years that begin TwoDigitYearCenturyWindow years before the
// current one (with a window of 0, into the current century).
int ExpandTwoDigitYear(int AYear, int AWindow)
{
    const int centuryBase = CurrentYear() - AWindow;
    int year = AYear + centuryBase / 100 * 100;
    if (AWindow > 0 && year < centuryBase)
        year += 100;
    return year;
}

bool ScanDate(TScanner& AScanner, const TFormatSettings& AFormatSettings, TDateTime& AValue)
{
    const QChar sep = AFormatSettings.DateSeparator;
    int n1 = 0;
    int n2 = 0;
    int n3 = 0;
    int l1 = 0;
    int l2 = 0;
    int l3 = 0;
    if (!AScanner.Number(n1, l1) || !AScanner.Char(sep) || !AScanner.Number(n2, l2))
        return false;
    const std::array<int, 3> order = DateOrder(AFormatSettings.ShortDateFormat);
    std::array<int, 3> fields{}; // day, month, year
    std::array<int, 3> lengths{};
    if (AScanner.Char(sep)) {
        if (!AScanner.Number(n3, l3))
            return false;
        const std::array<int, 3> numbers = {n1, n2, n3};
        const std::array<int, 3> numberLengths = {l1, l2, l3};
        for (std::size_t k = 0; k < 3; ++k) {
            fields[static_cast<std::size_t>(order[k])] = numbers[k];
            lengths[static_cast<std::size_t>(order[k])] = numberLengths[k];
        }
        if (lengths[2] <= 2)
            fields[2] = ExpandTwoDigitYear(fields[2], AFormatSettings.TwoDigitYearCenturyWindow);
    } else {
        // Day and month in the order the pattern gives them; the year is the current one.
        const std::array<int, 2> numbers = {n1, n2};
        std::size_t next = 0;
        for (std::size_t k = 0; k < 3; ++k)
            if (order[k] != 2)
                fields[static_cast<std::size_t>(order[k])] = numbers[next++];
        fields[2] = CurrentYear();
    }
    // A trailing separator, as in patterns that end with one, is allowed.
    AScanner.Char(sep);
    AScanner.SkipBlanks();
    return TryEncodeDate(fields[2], fields[1], fields[0], AValue);
}

bool ScanMarker(TScanner& AScanner, const TFormatSettings& AFormatSettings, int& ABaseHour)
{
    if (AScanner.Word(AFormatSettings.TimeAMString) || AScanner.Word(QStringLiteral("AM"))) {
        ABaseHour = 0;
        return true;
    }
    if (AScanner.Word(AFormatSettings.TimePMString) || AScanner.Word(QStringLiteral("PM"))) {
        ABaseHour = 12;
        return true;
    }
    return false;
}

bool ScanTime(TScanner& AScanner, const TFormatSettings& AFormatSettings, TDateTime& AValue)
{
    const QChar sep = AFormatSettings.TimeSeparator;
    int baseHour = -1;
    if (ScanMarker(AScanner, AFormatSettings, baseHour))
        AScanner.SkipBlanks();
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    int digits = 0;
    if (!AScanner.Number(hour, digits) || !AScanner.Char(sep) || !AScanner.Number(minute, digits))
        return false;
    if (AScanner.Char(sep)) {
        if (!AScanner.Number(second, digits))
            return false;
        // The fraction of the second, after the decimal separator or a point: up to three
        // digits, "5" being 500 milliseconds.
        if (AScanner.Char(AFormatSettings.DecimalSeparator) || AScanner.Char(QLatin1Char('.'))) {
            // The digits follow the separator directly.
            const qsizetype fractionStart = AScanner.Pos();
            int fraction = 0;
            if (!AScanner.Number(fraction, digits) || digits > 3 || AScanner.Pos() - digits != fractionStart)
                return false;
            msec = fraction;
            for (int k = digits; k < 3; ++k)
                msec *= 10;
        }
    }
    if (baseHour < 0)
        ScanMarker(AScanner, AFormatSettings, baseHour);
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    AScanner.SkipBlanks();
    return TryEncodeTime(hour, minute, second, msec, AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding and decoding

bool IsLeapYear(int AYear) { return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0); }

int DaysInAMonth(int AYear, int AMonth)
{
    if (AMonth < 1 || AMonth > 12)
        return 0;
    return AMonth == 2 && IsLeapYear(AYear) ? 29 : KDaysInMonth[static_cast<std::size_t>(AMonth - 1)];
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AValue)
{
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > DaysInAMonth(AYear, AMonth))
        return false;
    std::int64_t dayOfYear = ADay;
    for (int m = 1; m < AMonth; ++m)
        dayOfYear += DaysInAMonth(AYear, m);
    const std::int64_t y = AYear - 1;
    AValue = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - KDateDelta);
    return true;
}

bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime& AValue)
{
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 ||
        AMilliSecond < 0 || AMilliSecond > 999)
        return false;
    const std::int64_t msecs = ((static_cast<std::int64_t>(AHour) * 60 + AMinute) * 60 + ASecond) * 1000 + AMilliSecond;
    AValue = static_cast<double>(msecs) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                       int AMilliSecond, TDateTime& AValue)
{
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, date) || !TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, time))
        return false;
    AValue = Compose(date, time);
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime result = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, result))
        throw EConvertError(TranslateResourceText(QStringLiteral("Invalid argument to date encode")));
    return result;
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond)
{
    TDateTime result = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, result))
        throw EConvertError(TranslateResourceText(QStringLiteral("Invalid argument to time encode")));
    return result;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                         int AMilliSecond)
{
    return Compose(EncodeDate(AYear, AMonth, ADay), EncodeTime(AHour, AMinute, ASecond, AMilliSecond));
}

void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay)
{
    std::int64_t day = 0;
    std::int64_t msecs = 0;
    if (!SplitValue(AValue, day, msecs)) {
        AYear = AMonth = ADay = 0;
        return;
    }
    CivilFromDays(day, AYear, AMonth, ADay);
}

void DecodeTime(TDateTime AValue, int& AHour, int& AMinute, int& ASecond, int& AMilliSecond)
{
    std::int64_t day = 0;
    std::int64_t msecs = 0;
    SplitValue(AValue, day, msecs);
    FieldsOfMSecs(msecs, AHour, AMinute, ASecond, AMilliSecond);
}

void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMinute,
                    int& ASecond, int& AMilliSecond)
{
    DecodeDate(AValue, AYear, AMonth, ADay);
    DecodeTime(AValue, AHour, AMinute, ASecond, AMilliSecond);
}

int DayOfWeek(TDateTime AValue)
{
    std::int64_t day = 0;
    std::int64_t msecs = 0;
    SplitValue(AValue, day, msecs);
    return DayOfWeekOfDay(day);
}

TDateTime DateOf(TDateTime AValue) { return std::trunc(AValue); }

TDateTime TimeOf(TDateTime AValue) { return AValue - std::trunc(AValue); }

// ---------------------------------------------------------------------------------------------
// The clock and Qt's date-times

namespace {

std::mutex GNowSourceLock;
TNowSource GNowSource;                    // guarded by GNowSourceLock
std::atomic<bool> GNowSourceSet{false}; // lets Now skip the lock while no source is installed

} // namespace

TDateTime Now()
{
    if (GNowSourceSet.load(std::memory_order_acquire)) {
        TNowSource source;
        {
            std::lock_guard<std::mutex> guard(GNowSourceLock);
            source = GNowSource;
        }
        if (source)
            return source();
    }
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TNowSource SetNowSource(TNowSource ASource)
{
    std::lock_guard<std::mutex> guard(GNowSourceLock);
    TNowSource previous = std::exchange(GNowSource, std::move(ASource));
    GNowSourceSet.store(static_cast<bool>(GNowSource), std::memory_order_release);
    return previous;
}

// Both follow Now, so that a test's clock also moves the date and the time of day.
TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

TDateTime NowUTC() { return QDateTimeToDateTime(QDateTime::currentDateTimeUtc()); }

QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
    if (year < 1 || year > 9999)
        return {};
    // A named time zone needs a QTimeZone; without one the local time is meant.
    const Qt::TimeSpec spec = ASpec == Qt::TimeZone ? Qt::LocalTime : ASpec;
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), spec);
}

TDateTime QDateTimeToDateTime(const QDateTime& AValue)
{
    if (!AValue.isValid())
        return 0;
    const QDate date = AValue.date();
    const QTime time = AValue.time();
    TDateTime result = 0;
    if (!TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                           time.msec(), result))
        return 0;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Texts

QString FormatDateTime(const QString& AFormat, TDateTime AValue)
{
    return FormatDateTime(AFormat, AValue, FormatSettings());
}

QString FormatDateTime(const QString& AFormat, TDateTime AValue, const TFormatSettings& AFormatSettings)
{
    return TDateTimeFormatter(AValue, AFormatSettings).Run(AFormat);
}

QString DateToStr(TDateTime AValue) { return DateToStr(AValue, FormatSettings()); }

QString DateToStr(TDateTime AValue, const TFormatSettings& AFormatSettings)
{
    return FormatDateTime(QStringLiteral("ddddd"), AValue, AFormatSettings);
}

QString TimeToStr(TDateTime AValue) { return TimeToStr(AValue, FormatSettings()); }

QString TimeToStr(TDateTime AValue, const TFormatSettings& AFormatSettings)
{
    return FormatDateTime(QStringLiteral("tt"), AValue, AFormatSettings);
}

QString DateTimeToStr(TDateTime AValue) { return DateTimeToStr(AValue, FormatSettings()); }

QString DateTimeToStr(TDateTime AValue, const TFormatSettings& AFormatSettings)
{
    return FormatDateTime(QStringLiteral("c"), AValue, AFormatSettings);
}

bool TryStrToDate(const QString& AText, TDateTime& AValue) { return TryStrToDate(AText, AValue, FormatSettings()); }

bool TryStrToDate(const QString& AText, TDateTime& AValue, const TFormatSettings& AFormatSettings)
{
    TScanner scanner(AText);
    TDateTime value = 0;
    if (!ScanDate(scanner, AFormatSettings, value) || !scanner.AtEnd())
        return false;
    AValue = value;
    return true;
}

bool TryStrToTime(const QString& AText, TDateTime& AValue) { return TryStrToTime(AText, AValue, FormatSettings()); }

bool TryStrToTime(const QString& AText, TDateTime& AValue, const TFormatSettings& AFormatSettings)
{
    TScanner scanner(AText);
    TDateTime value = 0;
    if (!ScanTime(scanner, AFormatSettings, value) || !scanner.AtEnd())
        return false;
    AValue = value;
    return true;
}

bool TryStrToDateTime(const QString& AText, TDateTime& AValue)
{
    return TryStrToDateTime(AText, AValue, FormatSettings());
}

bool TryStrToDateTime(const QString& AText, TDateTime& AValue, const TFormatSettings& AFormatSettings)
{
    TScanner scanner(AText);
    TDateTime date = 0;
    TDateTime time = 0;
    if (ScanDate(scanner, AFormatSettings, date) &&
        (scanner.AtEnd() || (ScanTime(scanner, AFormatSettings, time) && scanner.AtEnd()))) {
        AValue = Compose(date, time);
        return true;
    }
    // A time alone.
    return TryStrToTime(AText, AValue, AFormatSettings);
}

TDateTime StrToDate(const QString& AText, const TFormatSettings& AFormatSettings)
{
    TDateTime result = 0;
    if (!TryStrToDate(AText, result, AFormatSettings))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid date")).arg(AText));
    return result;
}

TDateTime StrToTime(const QString& AText, const TFormatSettings& AFormatSettings)
{
    TDateTime result = 0;
    if (!TryStrToTime(AText, result, AFormatSettings))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid time")).arg(AText));
    return result;
}

TDateTime StrToDateTime(const QString& AText, const TFormatSettings& AFormatSettings)
{
    TDateTime result = 0;
    if (!TryStrToDateTime(AText, result, AFormatSettings))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid date and time")).arg(AText));
    return result;
}

} // namespace velmora::core
