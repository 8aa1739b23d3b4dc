// Fuzz target runtime_texts: date, time and list texts of the runtime. The first byte chooses:
// parsing a text as a date, a time, a date-time, a displayed date-time or telemetry stamp and a
// duration (StrToDate and friends raise EConvertError exactly where the Try forms fail; a parsed
// date reads back from its own text); writing date-times and durations (each PChar twin writes
// what its text form writes, and the displayed texts parse back to the value within their
// resolution); and delimited string lists (a list reads back from its delimited text, its comma
// text and its line text).
#include "FuzzSupport.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/TimeFormatter.h"

#include <cmath>
#include <vector>

namespace runtimetextsfuzz {
namespace {

using namespace velmora::core;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// Date-times count days, with the time of day as the fraction; multiplying a difference by this
// gives milliseconds.
constexpr double KMsPerDay = 86400000.0;
constexpr double KFirstDay = -693593.0; // 1 January 0001
constexpr double KLastDay = 2958465.0;  // 31 December 9999

// Selector 5 gives 5 % 3 = 2, the settings FormatSettings() returns. CheckParsing uses higher bits
// of the same byte for a second choice.
const TFormatSettings& SettingsOf(std::uint8_t ASelector)
{
    switch (ASelector % 3) {
    case 0: return InvariantFormatSettings();
    case 1: return DMYFormatSettings();
    default: return FormatSettings();
    }
}

// Without a length, QString::fromUtf16 reads up to the first zero unit. The buffer must therefore
// be terminated, and anything left behind the terminator by an earlier, longer text is ignored.
QString Text16(const std::vector<char16_t>& ABuffer) { return QString::fromUtf16(ABuffer.data()); }

// ---------------------------------------------------------------------------------------------
// Parsing

template <typename TTry, typename TRaise>
void CheckTryAndRaise(const QString& AText, const TFormatSettings& ASettings, TTry ATry, TRaise ARaise, const char* AName)
{
    // A marker value: a Try form that refuses the text has to leave it untouched. It is a valid
    // date itself, which does no harm, as it is looked for only after a refusal.
    TDateTime value = 12345.5;
    const bool ok = ATry(AText, value, ASettings);
    // An accepted value may lie anywhere in the last day, so the upper limit is the day after it,
    // exclusive: 2958465.75 is still valid.
    if (!ok)
        VELMORA_FUZZ_CHECK_MSG(value == 12345.5, QStringLiteral("%1 changed the value of a text it refused").arg(AName));
    else
        VELMORA_FUZZ_CHECK_MSG(value >= KFirstDay && value < KLastDay + 1, QStringLiteral("%1: %2").arg(AName).arg(value));
    // The raising form runs whatever the Try form answered, so a disagreement shows in both
    // directions. If it returns, the Try form must have accepted the text with exactly the same
    // value; if it raises EConvertError, the Try form must have refused.
    try {
        const TDateTime raised = ARaise(AText, ASettings);
        VELMORA_FUZZ_CHECK_MSG(ok && raised == value, QStringLiteral("%1 and its Try form differ on %2").arg(AName, Visible(AText)));
    } catch (const EConvertError&) {
        VELMORA_FUZZ_CHECK_MSG(!ok, QStringLiteral("%1 raised on what its Try form reads: %2").arg(AName, Visible(AText)));
    }
}

void CheckParsing(TFuzzInput& AInput)
{
    // One byte makes two choices: its remainder picks the settings, and its value shifted right by
    // two picks the kind passed to TimeStrToDateTime. Byte 9 gives settings 0 and kind 2.
    const std::uint8_t selector = AInput.Byte();
    const TFormatSettings& settings = SettingsOf(selector);
    const QString text = QString::fromUtf8(AInput.Rest());

    // The lambdas give the date, time and date-time functions one common shape, so a single
    // template can check all three pairs.
    CheckTryAndRaise(text, settings, [](const QString& A, TDateTime& V, const TFormatSettings& S) { return TryStrToDate(A, V, S); },
                     [](const QString& A, const TFormatSettings& S) { return StrToDate(A, S); }, "StrToDate");
    CheckTryAndRaise(text, settings, [](const QString& A, TDateTime& V, const TFormatSettings& S) { return TryStrToTime(A, V, S); },
                     [](const QString& A, const TFormatSettings& S) { return StrToTime(A, S); }, "StrToTime");
    CheckTryAndRaise(text, settings,
                     [](const QString& A, TDateTime& V, const TFormatSettings& S) { return TryStrToDateTime(A, V, S); },
                     [](const QString& A, const TFormatSettings& S) { return StrToDateTime(A, S); }, "StrToDateTime");

    TDateTime date = 0;
    // The round trip needs a four-digit year in the short date format; with fewer digits the
    // written date would not carry its century.
    if (TryStrToDate(text, date, settings) && settings.ShortDateFormat.contains(QLatin1String("yyyy"))) {
        TDateTime back = -1;
        const QString written = DateToStr(date, settings);
        // The written text holds no time of day, so the date read back is compared with the
        // whole-day part.
        VELMORA_FUZZ_CHECK_MSG(TryStrToDate(written, back, settings) && back == DateOf(date),
                               QStringLiteral("%1 read as %2, written as %3").arg(Visible(text)).arg(date).arg(written));
    }

    // Neither result is compared; arbitrary text just goes through both readers.
    TTimeFormatter::StrToRelTime(text);
    TTimeFormatter::TimeStrToDateTime(text, (selector >> 2) % 3);
}

// ---------------------------------------------------------------------------------------------
// Writing date-times

void CheckDateTimeTexts(TFuzzInput& AInput)
{
    // Resolutions run from -4 to 3. Byte 4 gives 0, the millisecond resolution needed by the round
    // trip at the end.
    const std::int32_t resolution = static_cast<std::int32_t>(AInput.Byte() % 8) - 4;
    double value = AInput.Raw<double>();
    const bool clamp = (AInput.Byte() & 1) != 0;
    // Raw doubles rarely fall among the valid dates, so half of the selector values fold them in:
    // -2958466.25 becomes 2958466.25 and then 1.25. Without the fold, negative, huge and
    // non-finite values reach the writers as they are.
    if (clamp && std::isfinite(value))
        value = std::fmod(std::fabs(value), KLastDay);
    const QString pattern = QString::fromUtf8(AInput.Piece(48));

    FormatDateTime(pattern, value, InvariantFormatSettings());
    DateTimeToStr(value, InvariantFormatSettings());

    std::vector<char16_t> buffer(256, u'#');
    const QString time = TTimeFormatter::TimeToStrEx(value, resolution);
    TTimeFormatter::TimeToStrExPChar(buffer.data(), buffer.size(), value, resolution);
    // The buffer form is measured against the text of the absolute value, because it drops the
    // sign. The same buffer serves all three buffer forms, each of which has to terminate its
    // text.
    VELMORA_FUZZ_CHECK_MSG(Text16(buffer) == TTimeFormatter::TimeToStrEx(std::fabs(value), resolution),
                           QStringLiteral("%1: TimeToStrEx %2, TimeToStrExPChar %3").arg(value, 0, 'g', 17).arg(time, Text16(buffer)));
    const QString stamp = TTimeFormatter::DateTimeToStrEx(value, resolution);
    TTimeFormatter::DateTimeToStrExPChar(buffer.data(), buffer.size(), value, resolution);
    const QString stampPChar = Text16(buffer);
    // The buffer twins drop the sign of a negative value where the texts say "Invalid time".
    const bool twinsAgree = !(value < 0);
    // Writing the condition as !(value < 0) keeps NaN in the comparison, which value >= 0 would
    // leave out.
    VELMORA_FUZZ_CHECK_MSG(!twinsAgree || stampPChar == stamp,
                           QStringLiteral("%1: DateTimeToStrEx %2, DateTimeToStrExPChar %3").arg(value, 0, 'g', 17).arg(stamp, Text16(buffer)));
    const QString telemetry = TTimeFormatter::TelTimeToStr(value, resolution);
    TTimeFormatter::TelTimeToStrPChar(buffer.data(), buffer.size(), value, resolution);
    VELMORA_FUZZ_CHECK_MSG(!twinsAgree || Text16(buffer) == telemetry,
                           QStringLiteral("%1: TelTimeToStr %2, TelTimeToStrPChar %3").arg(value, 0, 'g', 17).arg(telemetry, Text16(buffer)));
    // A short buffer holds the start of the text.
    std::vector<char16_t> cut(6, u'#');
    // A capacity of 5 leaves four characters and a terminator, and the sixth unit is a guard. The
    // reference is the long buffer text, not stamp, so the check also holds for negative values.
    TTimeFormatter::DateTimeToStrExPChar(cut.data(), 5, value, resolution);
    VELMORA_FUZZ_CHECK(cut[5] == u'#' && Text16(cut) == stampPChar.left(4));

    // Displayed at millisecond resolution, a date-time of the valid years parses back.
    if (resolution == 0 && std::isfinite(value) && value >= 0 && value < KLastDay) {
        // Rounding to a millisecond moves the value by at most 0.5 ms. The remaining 0.1 covers
        // the precision of a double, whose step near the year 9999 is about 0.04 ms.
        const TDateTime back = TTimeFormatter::TimeStrToDateTime(stamp, 0);
        VELMORA_FUZZ_CHECK_MSG(std::fabs(back - value) * KMsPerDay <= 0.6,
                               QStringLiteral("%1 shown as %2 reads back as %3").arg(value, 0, 'g', 17).arg(stamp).arg(back, 0, 'g', 17));
        int year = 0;
        int month = 0;
        int day = 0;
        DecodeDate(value, year, month, day);
        // The telemetry text is read back as days since 1 January of its year, so that day is
        // subtracted from the value before comparing: noon on 2 February is expected as 32.5.
        const TDateTime telemetryBack = TTimeFormatter::TimeStrToDateTime(telemetry, 2);
        const double expected = value - EncodeDate(year, 1, 1);
        // (a time that rounds up to midnight is shown as the next day, which may be in the next year)
        const bool nextDay = (value - std::floor(value)) * KMsPerDay > KMsPerDay - 0.5;
        // In the last half millisecond of a day the text already shows the next day. At 31
        // December the telemetry text would start over with the new year while expected still
        // counts from the old one, so such values are not compared.
        VELMORA_FUZZ_CHECK_MSG(nextDay || std::fabs(telemetryBack - expected) * KMsPerDay <= 0.6,
                               QStringLiteral("%1 shown as %2 reads back as %3").arg(value, 0, 'g', 17).arg(telemetry).arg(telemetryBack, 0, 'g', 17));
    }
}

// ---------------------------------------------------------------------------------------------
// Durations

void CheckDurations(TFuzzInput& AInput)
{
    const std::int32_t resolution = static_cast<std::int32_t>(AInput.Byte() % 8) - 4;
    const auto display = static_cast<TRelativeTimeDisplay>(AInput.Byte() % 4);
    const bool showZero = (AInput.Byte() & 1) != 0;
    // The double may be any bit pattern. When the next byte is odd, std::fmod brings a finite one
    // below 1e8 in size and keeps its sign: -2.5e8 becomes -5e7, so negative durations are covered
    // too.
    double seconds = AInput.Raw<double>();
    if ((AInput.Byte() & 1) != 0 && std::isfinite(seconds))
        seconds = std::fmod(seconds, 1e8);

    // Both exception types count as a refusal and leave text empty; raised then switches off the
    // comparisons that need it.
    QString text;
    bool raised = false;
    try {
        text = TTimeFormatter::RelTimeToStr(seconds, showZero, resolution, display);
    } catch (const ERangeError&) {
        raised = true;
    } catch (const EInvalidOp&) {
        raised = true;
    }
    std::vector<char16_t> buffer(256, u'#');
    // This call stands outside the try block, since the buffer form is expected to return even
    // where the text form raised.
    TTimeFormatter::RelTimeToStrPChar(buffer.data(), buffer.size(), seconds, showZero, resolution, display);
    // The buffer twin counts hours in 32 bits: where the text raises for more than 65535 hours,
    // it still writes the duration, so the two are compared only when the text did not raise.
    VELMORA_FUZZ_CHECK_MSG(raised || Text16(buffer) == text,
                           QStringLiteral("%1 s: RelTimeToStr %2, RelTimeToStrPChar %3")
                               .arg(seconds, 0, 'g', 17)
                               .arg(raised ? QStringLiteral("(raised)") : text, Text16(buffer)));
    // Reading back makes sense only for millisecond texts in the two displays named here. The
    // limit of 1e8 seconds is about 27778 hours, well below the 65535 at which the text form
    // raises.
    if (raised || resolution != 0 || (display != rtdNormal && display != rtdHoursOnly) || std::fabs(seconds) > 1e8)
        return;
    const double back = TTimeFormatter::StrToRelTime(text);
    // The tolerance is 0.6 ms in seconds: half a millisecond of rounding plus a little for
    // floating-point error.
    VELMORA_FUZZ_CHECK_MSG(std::fabs(back - seconds) <= 0.0006,
                           QStringLiteral("%1 s shown as %2 reads back as %3 s").arg(seconds, 0, 'g', 17).arg(text).arg(back, 0, 'g', 17));
}

// ---------------------------------------------------------------------------------------------
// Delimited lists

QChar ListChar(std::uint8_t AByte)
{
    // The array is built from single characters without a terminator, so sizeof is exactly 10 and
    // each entry can be chosen: byte 13 gives index 3, the double quote.
    static const char chars[] = {',', ';', '|', '"', '\'', ' ', '\t', ':', '=', '/'};
    return QLatin1Char(chars[AByte % sizeof chars]);
}

// Delimiter and quote come from the same table and may be equal. Such a list is still written and
// read, but the result is not compared, since the text would be ambiguous.
void CheckLists(TFuzzInput& AInput)
{
    const QChar delimiter = ListChar(AInput.Byte());
    const QChar quote = ListChar(AInput.Byte());
    const bool strict = (AInput.Byte() & 1) != 0;
    const bool fromText = (AInput.Byte() & 1) != 0;
    const QByteArray rest = AInput.Rest();
    // Non-strict lists skip blanks around items, so a blank delimiter or quote cannot come back.
    const bool exact = delimiter != quote && (strict || (delimiter.unicode() > 0x20 && quote.unicode() > 0x20));

    TStringList list;
    // The three settings must be in place before SetDelimitedText, which splits the text by them.
    list.SetDelimiter(delimiter);
    list.SetQuoteChar(quote);
    list.SetStrictDelimiter(strict);
    if (fromText) {
        list.SetDelimitedText(QString::fromUtf8(rest));
    } else {
        // Items added directly can hold delimiters, quotes and line breaks, so writing them out
        // depends on proper quoting.
        for (const QByteArray& piece : velmora::fuzz::SplitAtFF(rest))
            list.Add(QString::fromUtf8(piece));
    }
    // The reference is the list as it stands now, not the input text, which may spell the same
    // items in another way.
    const QStringList items = list.Items();

    const QString delimited = list.DelimitedText();
    TStringList back;
    // The reading list needs the same delimiter, quote and strictness as the writing one, or the
    // text would split differently.
    back.SetDelimiter(delimiter);
    back.SetQuoteChar(quote);
    back.SetStrictDelimiter(strict);
    back.SetDelimitedText(delimited);
    if (exact)
        VELMORA_FUZZ_CHECK_MSG(back.Items() == items, QStringLiteral("%1 items written as %2 read back as %3 items")
                                                        .arg(items.size())
                                                        .arg(Visible(delimited))
                                                        .arg(back.Count()));

    const QString comma = list.CommaText();
    TStringList commaBack;
    // The comma text has a fixed form that does not depend on the delimiter and quote chosen
    // above. The reading list therefore gets no settings, and the items must come back in every
    // case.
    commaBack.SetCommaText(comma);
    VELMORA_FUZZ_CHECK_MSG(commaBack.Items() == items, QStringLiteral("%1 items written as %2 read back as %3 items")
                                                         .arg(items.size())
                                                         .arg(Visible(comma))
                                                         .arg(commaBack.Count()));

    // A line break inside an item turns into an item boundary in the line text: "a\nb" would come
    // back as two items. Such lists are still converted but not compared.
    const bool hasLineBreak = std::any_of(items.begin(), items.end(), [](const QString& AItem) {
        return AItem.contains(QLatin1Char('\r')) || AItem.contains(QLatin1Char('\n'));
    });
    TStringList lines;
    lines.SetText(list.Text());
    if (!hasLineBreak)
        VELMORA_FUZZ_CHECK(lines.Items() == items);
    // The results are dropped; each item, with or without a name and value in it, goes through
    // both lookups.
    for (int i = 0; i < list.Count(); ++i) {
        list.Names(i);
        list.ValueFromIndex(i);
    }
}

} // namespace
} // namespace runtimetextsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace runtimetextsfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // As the committed inputs rely on this numbering, a new check should not change the
        // divisor or the existing cases without renewing them.
        switch (input.Byte() % 4) {
        case 0: CheckParsing(input); break;
        case 1: CheckDateTimeTexts(input); break;
        case 2: CheckDurations(input); break;
        default: CheckLists(input); break;
        }
    });
}
