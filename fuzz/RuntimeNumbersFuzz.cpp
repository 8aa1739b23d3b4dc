// Fuzz target runtime_numbers: the number texts and Format of the runtime. The first byte
// chooses: parsing a text as integers, floats and Booleans (what parses reads back from its own
// text; StrToInt and friends raise EConvertError exactly where the Try forms fail); writing
// numbers (FloatToText writes what FloatToStrF writes, integers read back from IntToStr, UIntToStr
// and IntToHex, a float from its 15-digit text to the same text); Format against its buffer twin
// FormatToBufferFS (the same text, the same errors, a cut text for a short buffer); and
// FormatFloat with the rounding and integer arithmetic, checked against exact arithmetic.
#include "FuzzSupport.h"

#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace runtimenumbersfuzz {
namespace {

using namespace velmora::core;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// The remainder maps every byte value to one of three settings: byte 7 gives 7 % 3 = 1,
// CommaFormatSettings. The result is a reference, which the checks hold for their whole run and
// pass to both the writing and the reading call, so that a text is read with the separators it was
// written with.
const TFormatSettings& SettingsOf(std::uint8_t ASelector)
{
    switch (ASelector % 3) {
    case 0: return InvariantFormatSettings();
    case 1: return CommaFormatSettings();
    default: return DMYFormatSettings();
    }
}

// A float whose 15-digit text rounds beyond the largest double does not parse back ("Out-of-range
// values fail"); every other one does.
bool TextParsesBack(double AValue) { return !std::isfinite(AValue) || std::fabs(AValue) <= 1.79769313486231e308; }

// One text goes to every parser in turn. Only the settings byte may be taken before it, because
// Rest hands over everything that is left. The parsers are judged independently, apart from the
// 32-bit and 64-bit signed results, which are held against each other.
void CheckParsing(TFuzzInput& AInput)
{
    const TFormatSettings& settings = SettingsOf(AInput.Byte());
    // QString::fromUtf8 replaces malformed sequences with the replacement character, so arbitrary
    // bytes still give a text to parse.
    const QString text = QString::fromUtf8(AInput.Rest());

    std::int32_t i32 = 0;
    const bool isInt = TryStrToInt(text, i32);
    if (isInt) {
        std::int32_t back = 0;
        VELMORA_FUZZ_CHECK(TryStrToInt(IntToStr(i32), back) && back == i32);
        VELMORA_FUZZ_CHECK(StrToInt(text) == i32);
    } else {
        // The check behind the call is reached only if StrToInt returns, and then it fails. Only
        // EConvertError counts as the proper refusal; an exception of another type is not caught
        // here and leaves this function.
        try {
            StrToInt(text);
            VELMORA_FUZZ_CHECK_MSG(false, QStringLiteral("StrToInt accepts what TryStrToInt refuses: ") + Visible(text));
        } catch (const EConvertError&) {
        }
    }
    // A refused text must give exactly the default passed in, without an exception.
    VELMORA_FUZZ_CHECK(StrToIntDef(text, 77) == (isInt ? i32 : 77));

    std::int64_t i64 = 0;
    const bool isInt64 = TryStrToInt64(text, i64);
    if (isInt) {
        // A decimal text is the same number either way. A hexadecimal one is a bit pattern of
        // the integer's width: "$FFFFFFFF" is -1 as 32 bits and 4294967295 as 64; the low 32 bits agree.
        const bool hexText = text.contains(QLatin1Char('$')) || text.contains(QLatin1Char('x'), Qt::CaseInsensitive);
        // A text that reads as 32 bits must also read as 64. The casts keep the value modulo 2^32,
        // so -1 and 4294967295 both become 4294967295 and compare equal. The weaker comparison is
        // allowed only for hexText, so a decimal text must give the same number in both widths.
        VELMORA_FUZZ_CHECK(isInt64 && (i64 == i32 || (hexText && static_cast<std::uint32_t>(i64) == static_cast<std::uint32_t>(i32))));
    }
    if (isInt64) {
        std::int64_t back = 0;
        // The numbers are compared, not the texts, since the input may be spelled differently from
        // what IntToStr writes, as a hexadecimal one is.
        VELMORA_FUZZ_CHECK(TryStrToInt64(IntToStr(i64), back) && back == i64);
        VELMORA_FUZZ_CHECK(StrToInt64(text) == i64);
    } else {
        try {
            StrToInt64(text);
            VELMORA_FUZZ_CHECK_MSG(false, QStringLiteral("StrToInt64 accepts what TryStrToInt64 refuses: ") + Visible(text));
        } catch (const EConvertError&) {
        }
    }
    std::uint32_t u32 = 0;
    // The unsigned parsers are checked by their round trip alone; there is no raising form beside
    // them here, so a refused text needs no further check.
    if (TryStrToUInt(text, u32)) {
        std::uint32_t back = 0;
        VELMORA_FUZZ_CHECK(TryStrToUInt(UIntToStr(u32), back) && back == u32);
    }
    std::uint64_t u64 = 0;
    if (TryStrToUInt64(text, u64)) {
        std::uint64_t back = 0;
        VELMORA_FUZZ_CHECK(TryStrToUInt64(UIntToStr(u64), back) && back == u64);
    }

    double value = 0;
    const bool isFloat = TryStrToFloat(text, value, settings);
    if (isFloat) {
        const QString written = FloatToStr(value, settings);
        double back = 0;
        // Values at the very top of the double range are left out, because their rounded text may
        // lie beyond it. NaN and the infinities pass TextParsesBack, so their texts do have to
        // read back.
        if (TextParsesBack(value)) {
            VELMORA_FUZZ_CHECK_MSG(TryStrToFloat(written, back, settings),
                                   QStringLiteral("%1 read as %2, written as %3, does not read back")
                                       .arg(Visible(text), QString::number(value, 'g', 17), Visible(written)));
            // The second text is compared with the first, not the second double with the first.
            // Fifteen digits do not tell neighbouring doubles apart: 0.30000000000000004 is
            // written as 0.3, which reads back as a different double but is written as 0.3 again.
            VELMORA_FUZZ_CHECK_MSG(FloatToStr(back, settings) == written,
                                   QStringLiteral("%1 reads back as %2").arg(written, FloatToStr(back, settings)));
        }
        // NaN is unequal to itself, so the two forms are compared by whether they give NaN and not
        // by value.
        VELMORA_FUZZ_CHECK(std::isnan(StrToFloat(text, settings)) == std::isnan(value));
    } else {
        try {
            StrToFloat(text, settings);
            VELMORA_FUZZ_CHECK_MSG(false, QStringLiteral("StrToFloat accepts what TryStrToFloat refuses: ") + Visible(text));
        } catch (const EConvertError&) {
        }
    }

    bool flag = false;
    if (TryStrToBool(text, flag)) {
        VELMORA_FUZZ_CHECK(StrToBool(text) == flag);
        // Starting from the opposite of the expected value exposes a TryStrToBool that reports
        // success without storing its result.
        bool back = !flag;
        VELMORA_FUZZ_CHECK(TryStrToBool(BoolToStr(flag, true), back) && back == flag);
    } else {
        try {
            StrToBool(text);
            VELMORA_FUZZ_CHECK_MSG(false, QStringLiteral("StrToBool accepts what TryStrToBool refuses: ") + Visible(text));
        } catch (const EConvertError&) {
        }
    }
}

// Takes its fields from the input in a fixed order, each with a fixed size. Inserting or moving a
// read shifts the meaning of all later bytes, so existing corpus files would then test other
// values.
void CheckWriting(TFuzzInput& AInput)
{
    const TFormatSettings& settings = SettingsOf(AInput.Byte());
    const double value = AInput.Raw<double>();
    const auto format = static_cast<TFloatFormat>(AInput.Byte() % 5);
    // Precision and digits run from -4 to 35 (byte 0 gives -4, byte 39 gives 35, byte 40 gives -4
    // again), which covers negative requests and ones far beyond the digits a double holds.
    const int precision = AInput.Byte() % 40 - 4;
    const int digits = AInput.Byte() % 40 - 4;
    const QString text = FloatToStrF(value, format, precision, digits, settings);
    // The eight extra units let a FloatToText that writes more than FloatToStrF show up as a wrong
    // length, and they keep the buffer from being empty.
    std::vector<char16_t> buffer(static_cast<std::size_t>(text.size()) + 8, u'#');
    const std::size_t length = FloatToText(buffer.data(), buffer.size(), value, format, precision, digits, settings);
    // The length is compared first, so the text is built from the buffer only when the length is
    // known to fit. The message limits the length with std::min for the same reason.
    VELMORA_FUZZ_CHECK_MSG(length == static_cast<std::size_t>(text.size()) &&
                               QString(reinterpret_cast<const QChar*>(buffer.data()), static_cast<qsizetype>(length)) == text,
                           QStringLiteral("FloatToStrF %1, FloatToText %2")
                               .arg(text, QString(reinterpret_cast<const QChar*>(buffer.data()),
                                                  static_cast<qsizetype>(std::min(length, buffer.size())))));
    // Half the text must fit and the rest must be dropped. A text of 7 units gives small = 3 and a
    // vector of 4, whose last unit is a guard outside the capacity passed on. FloatToText still
    // has to return the full length, 7, and must leave the guard as '#'. No terminator is
    // expected, since all 3 units hold text.
    const std::size_t small = text.size() / 2;
    std::vector<char16_t> cut(small + 1, u'#');
    VELMORA_FUZZ_CHECK(FloatToText(cut.data(), small, value, format, precision, digits, settings) == length);
    VELMORA_FUZZ_CHECK(cut[small] == u'#');
    VELMORA_FUZZ_CHECK(QString(reinterpret_cast<const QChar*>(cut.data()), static_cast<qsizetype>(small)) == text.left(small));

    const QString general = FloatToStr(value, settings);
    double back = 0;
    if (TextParsesBack(value)) {
        VELMORA_FUZZ_CHECK_MSG(TryStrToFloat(general, back, settings),
                               QStringLiteral("%1 written as %2 does not read back").arg(QString::number(value, 'g', 17), general));
        VELMORA_FUZZ_CHECK_MSG(FloatToStr(back, settings) == general,
                               QStringLiteral("%1 reads back as %2").arg(general, FloatToStr(back, settings)));
    }

    const auto i64 = AInput.Raw<std::int64_t>();
    std::int64_t i64Back = 0;
    VELMORA_FUZZ_CHECK(TryStrToInt64(IntToStr(i64), i64Back) && i64Back == i64);
    const auto u64 = AInput.Raw<std::uint64_t>();
    std::uint64_t u64Back = 0;
    VELMORA_FUZZ_CHECK(TryStrToUInt64(UIntToStr(u64), u64Back) && u64Back == u64);
    // Widths run from 0 to 19, while 64 bits need at most 16 hexadecimal digits. The width is a
    // minimum: larger numbers may be longer, and widths 17 to 19 make the parser accept leading
    // zeros beyond 16 digits.
    const int hexDigits = AInput.Byte() % 20;
    const QString hex = IntToHex(u64, hexDigits);
    VELMORA_FUZZ_CHECK(hex.size() >= hexDigits && hex == hex.toUpper());
    VELMORA_FUZZ_CHECK_MSG(TryStrToUInt64(QStringLiteral("$") + hex, u64Back) && u64Back == u64, hex);
}

// The length is given explicitly so that NUL characters inside a formatted text are compared too.
// It must not exceed the size of the buffer.
QString BufferText(const std::vector<char16_t>& ABuffer, std::size_t ALength)
{
    return QString(reinterpret_cast<const QChar*>(ABuffer.data()), static_cast<qsizetype>(ALength));
}

// Builds up to five arguments of mixed kinds. The caller owns ATexts and must keep it alive as
// long as the returned records, which may refer to its strings.
std::vector<TVarRec> FormatArguments(TFuzzInput& AInput, std::vector<QString>& ATexts)
{
    std::vector<TVarRec> args;
    const int count = AInput.Byte() % 6;
    // Each argument adds at most one text, so this reserve covers every push_back below. Without
    // it, a growing vector would move strings already handed to a TVarRec.
    ATexts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (AInput.Byte() % 7) {
        case 0: args.emplace_back(AInput.Raw<std::int32_t>()); break;
        case 1: args.emplace_back(static_cast<long long>(AInput.Raw<std::int64_t>())); break;
        case 2: args.emplace_back(static_cast<unsigned long long>(AInput.Raw<std::uint64_t>())); break;
        case 3: args.emplace_back(AInput.Raw<double>()); break;
        case 4: ATexts.push_back(QString::fromUtf8(AInput.Piece(16))); args.emplace_back(ATexts.back()); break;
        // Any 16-bit unit is possible here, lone surrogates and NUL included.
        case 5: args.emplace_back(QChar(AInput.Raw<char16_t>())); break;
        default: args.emplace_back(static_cast<const void*>(nullptr)); break;
        }
    }
    return args;
}

// Format runs first, and its text or its error message is what FormatToBufferFS is measured
// against. The arguments are read before the format because the format takes the rest of the
// input.
void CheckFormat(TFuzzInput& AInput)
{
    const TFormatSettings& settings = SettingsOf(AInput.Byte());
    std::vector<QString> texts;
    const std::vector<TVarRec> args = FormatArguments(AInput, texts);
    QString format = QString::fromUtf8(AInput.Rest()).left(200);
    // The buffer twin takes a terminated format.
    if (const qsizetype nul = format.indexOf(QChar(0)); nul >= 0)
        format.truncate(nul);
    // The span only points into args, so args must stay unchanged until the last formatting call.
    const TFormatArgs span(args.data(), args.size());

    QString text;
    // An empty string stands for "Format did not raise", which relies on the messages of
    // EConvertError not being empty.
    QString error;
    try {
        text = Format(format, span, settings);
    } catch (const EConvertError& e) {
        error = QString::fromUtf8(e.what());
    }
    // There is room for the text, its terminator and one unit more. If Format raised, text is
    // empty and the buffer has two units; its twin is still called and has to raise the same
    // message.
    std::vector<char16_t> buffer(static_cast<std::size_t>(text.size()) + 2, u'#');
    try {
        FormatToBufferFS(buffer.data(), buffer.size(), reinterpret_cast<const char16_t*>(format.utf16()), span, settings);
        VELMORA_FUZZ_CHECK_MSG(error.isEmpty(), QStringLiteral("Format raised \"%1\", FormatToBufferFS did not").arg(error));
        // Compared by length: a text argument may hold NUL characters.
        const QString written = BufferText(buffer, static_cast<std::size_t>(text.size()));
        VELMORA_FUZZ_CHECK_MSG(written == text && buffer[static_cast<std::size_t>(text.size())] == 0,
                               QStringLiteral("format %1: Format %2, FormatToBufferFS %3")
                                   .arg(Visible(format), Visible(text.left(200)), Visible(written.left(200))));
    } catch (const EConvertError& e) {
        VELMORA_FUZZ_CHECK_MSG(QString::fromUtf8(e.what()) == error,
                               QStringLiteral("Format raised \"%1\", FormatToBufferFS \"%2\"").arg(error, QString::fromUtf8(e.what())));
    }
    // A format that raised would raise again below, outside any try block, and an empty text has
    // nothing to cut.
    if (!error.isEmpty() || text.isEmpty())
        return;
    // A text of 10 units gives capacity 6: five units of text and a terminator, with a guard at
    // index 6. A text of one unit gives capacity 1, which leaves room for the terminator alone.
    const std::size_t capacity = static_cast<std::size_t>(text.size()) / 2 + 1;
    std::vector<char16_t> cut(capacity + 1, u'#');
    FormatToBufferFS(cut.data(), capacity, reinterpret_cast<const char16_t*>(format.utf16()), span, settings);
    VELMORA_FUZZ_CHECK(cut[capacity] == u'#');
    // Cut after capacity - 1 units, or one earlier where that would split a surrogate pair.
    std::size_t kept = capacity - 1;
    // The unit at kept - 1 is the last one kept and the unit at kept the first one dropped. If
    // units 4 and 5 form a pair and kept is 5, it becomes 4 and the whole pair goes.
    if (kept > 0 && text.at(static_cast<qsizetype>(kept) - 1).isHighSurrogate() &&
        text.at(static_cast<qsizetype>(kept)).isLowSurrogate())
        --kept;
    VELMORA_FUZZ_CHECK(cut[kept] == 0);
    VELMORA_FUZZ_CHECK(BufferText(cut, kept) == text.left(static_cast<qsizetype>(kept)));
}

void CheckPicturesAndArithmetic(TFuzzInput& AInput)
{
    const TFormatSettings& settings = SettingsOf(AInput.Byte());
    const double value = AInput.Raw<double>();
    const QString picture = QString::fromUtf8(AInput.Piece(64));
    // The result is dropped, as there is no second source to compare it with; the call just
    // exercises an arbitrary picture.
    FormatFloat(picture, value, settings);

    // Round (ties to even) and Trunc: the exact answer, EInvalidOp where it leaves 64 bits.
    constexpr double two63 = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 is one more than the largest 64-bit integer, while
    // -2^63 is itself valid. With the default rounding mode std::nearbyint takes ties to even, so
    // 2.5 gives 2 and 3.5 gives 4.
    for (const bool round : {true, false}) {
        const double exact = round ? std::nearbyint(value) : std::trunc(value);
        const bool fits = std::isfinite(exact) && exact >= -two63 && exact < two63;
        try {
            const std::int64_t result = round ? Round(value) : Trunc(value);
            // Testing fits first matters: converting a double outside the 64-bit range to an
            // integer is undefined behaviour.
            VELMORA_FUZZ_CHECK_MSG(fits && result == static_cast<std::int64_t>(exact),
                                   QStringLiteral("%1(%2) = %3").arg(round ? "Round" : "Trunc").arg(value, 0, 'g', 17).arg(result));
        } catch (const EInvalidOp&) {
            VELMORA_FUZZ_CHECK_MSG(!fits, QStringLiteral("%1(%2) raised").arg(round ? "Round" : "Trunc").arg(value, 0, 'g', 17));
        }
    }
    Frac(value);
    Int(value);
    // Digits run from -40 to 39. The results of these rounding calls are not compared with
    // anything.
    const int digit = AInput.Byte() % 80 - 40;
    RoundTo(value, digit);
    SimpleRoundTo(value, digit);
    SameValue(value, AInput.Raw<double>(), 0);

    const auto a = AInput.Raw<std::int64_t>();
    const auto b = AInput.Raw<std::int64_t>();
    // The built-in / and % are undefined for a zero divisor and for the smallest integer divided
    // by -1, whose quotient 2^63 does not fit. Both pairs go to the other branch, where Div has to
    // raise.
    if (b != 0 && !(a == std::numeric_limits<std::int64_t>::min() && b == -1)) {
        VELMORA_FUZZ_CHECK(Div(a, b) == a / b);
        VELMORA_FUZZ_CHECK(Mod(a, b) == a % b);
    } else {
        try {
            Div(a, b);
            VELMORA_FUZZ_CHECK_MSG(false, QStringLiteral("Div(%1, %2) did not raise").arg(a).arg(b));
        } catch (const EDivByZero&) {
            // Only b = 0 and b = -1 reach this branch, so checking b is enough to tie each
            // exception type to its own case.
            VELMORA_FUZZ_CHECK(b == 0);
        } catch (const ERangeError&) {
            VELMORA_FUZZ_CHECK(b == -1);
        }
    }
    const auto x = AInput.Raw<std::int32_t>();
    const auto y = AInput.Raw<std::int32_t>();
    const auto z = AInput.Raw<std::int32_t>();
    // The answer for a zero divisor and for a quotient outside 32 bits. A true quotient of -1
    // looks the same.
    std::int32_t expected = -1;
    if (z != 0) {
        const __int128 product = static_cast<__int128>(x) * y;
        __int128 quotient = product / z;
        const __int128 remainder = product % z;
        const __int128 absRemainder = remainder < 0 ? -remainder : remainder;
        const __int128 absDivisor = z < 0 ? -static_cast<__int128>(z) : z;
        // Halves round away from zero: 7 / 2 has quotient 3 and remainder 1, and 2 * 1 >= 2 makes
        // it 4; -7 / 2 becomes -4. The direction comes from the signs of product and divisor
        // because the quotient may be 0, as in -1 / 2, which has to become -1.
        if (2 * absRemainder >= absDivisor)
            quotient += ((product < 0) != (z < 0)) ? -1 : 1;
        // The range is tested after rounding, since the last step can push the quotient over the
        // limit. 2147483647 * 2 / 1 does not fit, so -1 stays.
        if (quotient >= std::numeric_limits<std::int32_t>::min() && quotient <= std::numeric_limits<std::int32_t>::max())
            expected = static_cast<std::int32_t>(quotient);
    }
    VELMORA_FUZZ_CHECK_MSG(MulDiv(x, y, z) == expected,
                           QStringLiteral("MulDiv(%1, %2, %3) = %4, not %5").arg(x).arg(y).arg(z).arg(MulDiv(x, y, z)).arg(expected));
}

} // namespace
} // namespace runtimenumbersfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace runtimenumbersfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // The case numbers are part of the input format: byte 5 means CheckWriting. Reordering
        // them or changing the divisor sends existing corpus files to other checks.
        switch (input.Byte() % 4) {
        case 0: CheckParsing(input); break;
        case 1: CheckWriting(input); break;
        case 2: CheckFormat(input); break;
        default: CheckPicturesAndArithmetic(input); break;
        }
    });
}
