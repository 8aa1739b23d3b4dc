// Number and Boolean texts, float and integer parsing, picture formatting, rounding and integer
// arithmetic. Float texts start from the exact decimal expansion of the value and round half away
// from zero at the last digit shown; nothing here depends on the C library's locale.
#include "core/runtime/SysUtils.h"

#include "core/i18n/ResourceStrings.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <limits>
#include <string>

namespace velmora::core {

namespace {

constexpr int KMaxPrecision = 18;   // significant digits a float text can ask for
constexpr int KMaxDecimals = 18;    // decimals of the fixed, number and currency formats
constexpr int KMaxExpDigits = 4;    // minimum exponent digits that can be asked for

// ---------------------------------------------------------------------------------------------
// Decimal digits

// The exact decimal expansion of a finite non-zero magnitude: |value| = 0.D1D2...Dn x 10^Exponent
// with D1 not zero and no trailing zeros. A double has at most 767 significant digits.
struct TExactDigits {
    char Digits[772];
    int Count = 0;
    int Exponent = 0;
};

// The digits of a text std::to_chars wrote in scientific form ("d.ddd...e-ddd" in
// [AText, AEnd)), trailing zeros dropped.
void ReadScientificDigits(const char* AText, const char* AEnd, TExactDigits& ADigits)
{
    const char* e = AText;
    while (e < AEnd && *e != 'e')
        ++e;
    int count = 0;
    for (const char* p = AText; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            ADigits.Digits[count++] = *p;
    while (count > 0 && ADigits.Digits[count - 1] == '0')
        --count;
    ADigits.Count = count;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), AEnd, exponent);
    ADigits.Exponent = exponent + 1;
}

// AMagnitude's digits as std::to_chars writes them in scientific form with APrecision digits after
// the point, into AText.
void GetScientificDigits(double AMagnitude, int APrecision, char* AText, std::size_t ASize, TExactDigits& ADigits)
{
    const std::to_chars_result res =
        std::to_chars(AText, AText + ASize, AMagnitude, std::chars_format::scientific, APrecision);
    ReadScientificDigits(AText, res.ptr, ADigits);
}

void GetExactDigits(double AMagnitude, TExactDigits& AExact)
{
    // "d.ddd...e-ddd": 767 digits, the point, the exponent.
    char text[800];
    GetScientificDigits(AMagnitude, 766, text, sizeof(text), AExact);
}

// A finite value rounded for display: |value| = 0.D1D2...Dn x 10^Exponent, D1 not zero, no
// trailing zeros; Count 0 for zero (Exponent then 0).
struct TDecimal {
    static constexpr int KCapacity = KMaxPrecision + 2;
    char Digits[KCapacity];
    int Count = 0;
    int Exponent = 0;
    bool Negative = false;

    bool IsZero() const { return Count == 0; }
    // The digit at AIndex counted from the first significant digit; zeros outside the digits.
    char DigitAt(int AIndex) const { return AIndex >= 0 && AIndex < Count ? Digits[AIndex] : '0'; }
};

// Keeps AKeep significant digits of the exact value, rounding half away from zero. With AKeep 0
// the value becomes one unit of the next higher position or zero.
TDecimal RoundExact(const TExactDigits& AExact, int AKeep, bool ANegative)
{
    TDecimal r;
    r.Negative = ANegative;
    if (AExact.Count == 0 || AKeep < 0)
        return r;
    AKeep = std::min(AKeep, TDecimal::KCapacity - 1);
    if (AKeep == 0) {
        if (AExact.Digits[0] >= '5') {
            r.Digits[0] = '1';
            r.Count = 1;
            r.Exponent = AExact.Exponent + 1;
        }
        return r;
    }
    int n = std::min(AKeep, AExact.Count);
    std::copy(AExact.Digits, AExact.Digits + n, r.Digits);
    r.Exponent = AExact.Exponent;
    if (AKeep < AExact.Count && AExact.Digits[AKeep] >= '5') {
        int i = n - 1;
        while (i >= 0 && r.Digits[i] == '9') {
            r.Digits[i] = '0';
            --i;
        }
        if (i < 0) {
            r.Digits[0] = '1';
            n = 1;
            ++r.Exponent;
        } else {
            ++r.Digits[i];
        }
    }
    while (n > 0 && r.Digits[n - 1] == '0')
        --n;
    r.Count = n;
    if (n == 0)
        r.Exponent = 0;
    return r;
}

// The value's first KNearDigits significant digits, correctly rounded, in the form of the exact
// digits: far fewer to produce than the exact expansion. False when they carried into the next
// power of ten (...999 rounded up to 1), where the exponent of the exact value may be one less.
constexpr int KNearDigits = 25;

bool GetNearDigits(double AMagnitude, TExactDigits& ANear)
{
    char text[KNearDigits + 12];
    GetScientificDigits(AMagnitude, KNearDigits - 1, text, sizeof(text), ANear);
    const int count = ANear.Count;
    const int exponent = ANear.Exponent - 1; // of the first digit
    if (count == 1 && ANear.Digits[0] == '1') {
        // The powers of ten that a double holds exactly are what they read.
        static constexpr double KExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return exponent >= 0 && exponent <= 22 && AMagnitude == KExactPowers[exponent];
    }
    return true;
}

// Rounding the near digits at AKeep gives what rounding the exact expansion gives, except when
// they stand exactly half-way between two kept values: the exact value may lie on either side.
bool NearDigitsAtHalfWay(const TExactDigits& ANear, int AKeep)
{
    return AKeep >= 0 && AKeep + 1 == ANear.Count && ANear.Digits[AKeep] == '5';
}

// The fewest digits that read back as the value, the nearest of them when several do (the
// shortest form of std::to_chars): cheaper still than the near digits. They decide the rounding
// at AKeep digits wherever the checks below allow. False for a subnormal value, whose digits
// stand farther from it, and for a shortest form 1 x 10^k that may stand for a value just below
// 10^k, where the exponent of the exact value would be one less.
bool GetShortestDigits(double AMagnitude, TExactDigits& AShortest)
{
    if (AMagnitude < std::numeric_limits<double>::min())
        return false;
    char text[32];
    const std::to_chars_result res =
        std::to_chars(text, text + sizeof(text), AMagnitude, std::chars_format::scientific);
    ReadScientificDigits(text, res.ptr, AShortest);
    return !(AShortest.Count == 1 && AShortest.Digits[0] == '1');
}

// The shortest digits S of a normal value X lie within half a unit in the last place of X, and
// no shorter text, nor one as long but nearer to X, lies between them. Rounding at AKeep digits:
// - with fewer digits kept than S has, a half-way point between X and S would be such a text,
//   so S rounds as X does, unless S is that half-way point itself (X may lie on either side);
// - with all of S kept and AKeep at most 15, X lies within less than half a unit of the kept
//   position from S (half a unit in the last place is below 1.2E-16 of the value), so X rounds
//   to S.
constexpr int KShortestKeepsExactly = 15;

bool ShortestDigitsDecide(const TExactDigits& AShortest, int AKeep)
{
    return AKeep < AShortest.Count ? !NearDigitsAtHalfWay(AShortest, AKeep) : AKeep <= KShortestKeepsExactly;
}

// The magnitude rounded half away from zero at AKeepOf(exponent of its first digit) significant
// digits; from the shortest digits or the near digits where they decide, else from the exact
// expansion.
template <typename F>
TDecimal RoundedDecimal(double AMagnitude, bool ANegative, F AKeepOf)
{
    TExactDigits digits;
    if (GetShortestDigits(AMagnitude, digits)) {
        const int keep = std::min(AKeepOf(digits.Exponent), TDecimal::KCapacity - 1);
        if (ShortestDigitsDecide(digits, keep))
            return RoundExact(digits, keep, ANegative);
    }
    if (GetNearDigits(AMagnitude, digits)) {
        const int keep = std::min(AKeepOf(digits.Exponent), TDecimal::KCapacity - 1);
        if (!NearDigitsAtHalfWay(digits, keep))
            return RoundExact(digits, keep, ANegative);
    }
    GetExactDigits(AMagnitude, digits);
    return RoundExact(digits, AKeepOf(digits.Exponent), ANegative);
}

// The value with APrecision significant digits.
TDecimal SignificantDecimal(double AValue, int APrecision)
{
    if (AValue == 0.0)
        return TDecimal{};
    return RoundedDecimal(std::fabs(AValue), AValue < 0, [APrecision](int) { return APrecision; });
}

// The value rounded to ADecimals decimals, but to no more than APrecision significant digits.
TDecimal FixedDecimal(double AValue, int ADecimals, int APrecision)
{
    if (AValue == 0.0)
        return TDecimal{};
    return RoundedDecimal(std::fabs(AValue), AValue < 0, [ADecimals, APrecision](int AExponent) {
        const long keep = std::min<long>(static_cast<long>(AExponent) + ADecimals, APrecision);
        return static_cast<int>(std::max<long>(keep, -1));
    });
}

// ---------------------------------------------------------------------------------------------
// Writing float texts into a bounded UTF-16 buffer

// Writes into a caller's buffer up to its capacity and counts every unit it was given.
class TUnitWriter {
public:
    TUnitWriter(char16_t* ABuffer, std::size_t ACapacity) : FBuffer(ABuffer), FCapacity(ACapacity) {}

    void Put(char16_t AUnit)
    {
        if (FLength < FCapacity)
            FBuffer[FLength] = AUnit;
        ++FLength;
    }
    void Put(QChar AChar) { Put(static_cast<char16_t>(AChar.unicode())); }
    void PutAscii(const char* AText)
    {
        for (; *AText != '\0'; ++AText)
            Put(static_cast<char16_t>(*AText));
    }
    void PutText(const QString& AText)
    {
        for (const QChar c : AText)
            Put(c);
    }
    void PutZeros(int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            Put(u'0');
    }
    std::size_t Length() const { return FLength; }

private:
    char16_t* FBuffer;
    std::size_t FCapacity;
    std::size_t FLength = 0;
};

void PutExponentNumber(TUnitWriter& AOut, int AExponent, int AMinDigits)
{
    char digits[12];
    int n = 0;
    unsigned value = static_cast<unsigned>(AExponent);
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    AOut.PutZeros(AMinDigits - n);
    while (n > 0)
        AOut.Put(static_cast<char16_t>(digits[--n]));
}

// General form: plain notation for decimal exponents -3 .. APrecision (of the 0.d1d2 form), else
// "d.dddE-x" with a minus sign only, at least AExpDigits exponent digits.
void PutGeneral(TUnitWriter& AOut, const TDecimal& AValue, int APrecision, int AExpDigits, QChar ADecimal)
{
    if (AValue.IsZero()) {
        AOut.Put(u'0');
        return;
    }
    if (AValue.Negative)
        AOut.Put(u'-');
    const int exponent = AValue.Exponent;
    if (exponent > APrecision || exponent < -3) {
        AOut.Put(static_cast<char16_t>(AValue.Digits[0]));
        if (AValue.Count > 1) {
            AOut.Put(ADecimal);
            for (int i = 1; i < AValue.Count; ++i)
                AOut.Put(static_cast<char16_t>(AValue.Digits[i]));
        }
        AOut.Put(u'E');
        int shown = exponent - 1;
        if (shown < 0) {
            AOut.Put(u'-');
            shown = -shown;
        }
        PutExponentNumber(AOut, shown, AExpDigits);
    } else if (exponent <= 0) {
        AOut.Put(u'0');
        AOut.Put(ADecimal);
        AOut.PutZeros(-exponent);
        for (int i = 0; i < AValue.Count; ++i)
            AOut.Put(static_cast<char16_t>(AValue.Digits[i]));
    } else {
        for (int i = 0; i < exponent; ++i)
            AOut.Put(static_cast<char16_t>(AValue.DigitAt(i)));
        if (AValue.Count > exponent) {
            AOut.Put(ADecimal);
            for (int i = exponent; i < AValue.Count; ++i)
                AOut.Put(static_cast<char16_t>(AValue.Digits[i]));
        }
    }
}

// "-d.ddddE+ddd": APrecision digits, a sign on the exponent, at least AExpDigits exponent digits.
void PutExponentForm(TUnitWriter& AOut, const TDecimal& AValue, int APrecision, int AExpDigits, QChar ADecimal)
{
    if (AValue.Negative && !AValue.IsZero())
        AOut.Put(u'-');
    AOut.Put(static_cast<char16_t>(AValue.IsZero() ? '0' : AValue.Digits[0]));
    if (APrecision > 1) {
        AOut.Put(ADecimal);
        for (int i = 1; i < APrecision; ++i)
            AOut.Put(static_cast<char16_t>(AValue.DigitAt(i)));
    }
    AOut.Put(u'E');
    int shown = AValue.IsZero() ? 0 : AValue.Exponent - 1;
    if (shown < 0) {
        AOut.Put(u'-');
        shown = -shown;
    } else {
        AOut.Put(u'+');
    }
    PutExponentNumber(AOut, shown, AExpDigits);
}

// The digits of a fixed-point value without sign: integer part (with AThousands between groups of
// three when it is not null), then ADecimals decimals.
void PutFixedBody(TUnitWriter& AOut, const TDecimal& AValue, int ADecimals, QChar ADecimal, QChar AThousands)
{
    const int intDigits = AValue.Exponent;
    if (intDigits <= 0) {
        AOut.Put(u'0');
    } else {
        for (int i = 0; i < intDigits; ++i) {
            AOut.Put(static_cast<char16_t>(AValue.DigitAt(i)));
            const int left = intDigits - 1 - i;
            if (!AThousands.isNull() && left > 0 && left % 3 == 0)
                AOut.Put(AThousands);
        }
    }
    if (ADecimals > 0) {
        AOut.Put(ADecimal);
        for (int i = 0; i < ADecimals; ++i)
            AOut.Put(static_cast<char16_t>(AValue.DigitAt(intDigits + i)));
    }
}

void PutCurrency(TUnitWriter& AOut, const TDecimal& AValue, int ADecimals, const TFormatSettings& AFormatSettings)
{
    const QString& cs = AFormatSettings.CurrencyString;
    const QChar ds = AFormatSettings.DecimalSeparator;
    const QChar ts = AFormatSettings.ThousandSeparator;
    const auto body = [&] { PutFixedBody(AOut, AValue, ADecimals, ds, ts); };
    if (!AValue.Negative || AValue.IsZero()) {
        switch (AFormatSettings.CurrencyFormat) {
        case 1: body(); AOut.PutText(cs); break;
        case 2: AOut.PutText(cs); AOut.Put(u' '); body(); break;
        case 3: body(); AOut.Put(u' '); AOut.PutText(cs); break;
        default: AOut.PutText(cs); body(); break;
        }
        return;
    }
    switch (AFormatSettings.NegCurrFormat) {
    case 1: AOut.Put(u'-'); AOut.PutText(cs); body(); break;
    case 2: AOut.PutText(cs); AOut.Put(u'-'); body(); break;
    case 3: AOut.PutText(cs); body(); AOut.Put(u'-'); break;
    case 4: AOut.Put(u'('); body(); AOut.PutText(cs); AOut.Put(u')'); break;
    case 5: AOut.Put(u'-'); body(); AOut.PutText(cs); break;
    case 6: body(); AOut.Put(u'-'); AOut.PutText(cs); break;
    case 7: body(); AOut.PutText(cs); AOut.Put(u'-'); break;
    case 8: AOut.Put(u'-'); body(); AOut.Put(u' '); AOut.PutText(cs); break;
    case 9: AOut.Put(u'-'); AOut.PutText(cs); AOut.Put(u' '); body(); break;
    case 10: body(); AOut.Put(u' '); AOut.PutText(cs); AOut.Put(u'-'); break;
    case 11: AOut.PutText(cs); AOut.Put(u' '); body(); AOut.Put(u'-'); break;
    case 12: AOut.PutText(cs); AOut.Put(u' '); AOut.Put(u'-'); body(); break;
    case 13: body(); AOut.Put(u'-'); AOut.Put(u' '); AOut.PutText(cs); break;
    case 14: AOut.Put(u'('); AOut.PutText(cs); AOut.Put(u' '); body(); AOut.Put(u')'); break;
    case 15: AOut.Put(u'('); body(); AOut.Put(u' '); AOut.PutText(cs); AOut.Put(u')'); break;
    default: AOut.Put(u'('); AOut.PutText(cs); body(); AOut.Put(u')'); break;
    }
}

void PutFloat(TUnitWriter& AOut, double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
              const TFormatSettings& AFormatSettings)
{
    if (std::isnan(AValue)) {
        AOut.PutAscii("NAN");
        return;
    }
    if (std::isinf(AValue)) {
        AOut.PutAscii(AValue < 0 ? "-INF" : "INF");
        return;
    }
    const QChar ds = AFormatSettings.DecimalSeparator;
    const int precision = std::clamp(APrecision, 1, KMaxPrecision);
    switch (AFormat) {
    case ffGeneral:
        PutGeneral(AOut, SignificantDecimal(AValue, precision), precision,
                   std::clamp(ADigits, 0, KMaxExpDigits), ds);
        return;
    case ffExponent:
        PutExponentForm(AOut, SignificantDecimal(AValue, precision), precision,
                        std::clamp(ADigits, 0, KMaxExpDigits), ds);
        return;
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        break;
    }
    int decimals = ADigits;
    if (decimals < 0)
        decimals = AFormat == ffCurrency ? AFormatSettings.CurrencyDecimals : 2;
    decimals = std::min(decimals, KMaxDecimals);
    const TDecimal value = FixedDecimal(AValue, decimals, precision);
    // More integer digits than the precision: the general form, as the classic routine does.
    if (value.Exponent > precision) {
        PutGeneral(AOut, SignificantDecimal(AValue, precision), precision, 0, ds);
        return;
    }
    if (AFormat == ffCurrency) {
        PutCurrency(AOut, value, decimals, AFormatSettings);
        return;
    }
    if (value.Negative && !value.IsZero())
        AOut.Put(u'-');
    PutFixedBody(AOut, value, decimals, ds, AFormat == ffNumber ? AFormatSettings.ThousandSeparator : QChar());
}

// ---------------------------------------------------------------------------------------------
// Picture formatting (FormatFloat)

struct TPicture {
    int IntCount = 0;    // digit placeholders before the decimal point
    int FracCount = 0;   // digit placeholders after it
    int MinInt = 0;      // integer digits always shown (from the first "0" on)
    int MinFrac = 0;     // decimals always shown (up to the last "0")
    bool Thousands = false;
    bool Scientific = false;
    int ExpDigits = 0;
};

bool IsQuote(QChar AChar) { return AChar == QLatin1Char('\'') || AChar == QLatin1Char('"'); }

bool IsExponentMarker(QStringView ASection, qsizetype AIndex)
{
    const QChar c = ASection.at(AIndex);
    if (c != QLatin1Char('E') && c != QLatin1Char('e'))
        return false;
    if (AIndex + 1 >= ASection.size())
        return false;
    const QChar sign = ASection.at(AIndex + 1);
    return sign == QLatin1Char('+') || sign == QLatin1Char('-');
}

TPicture AnalyzePicture(QStringView ASection)
{
    TPicture p;
    int firstIntZero = -1;
    bool decimalSeen = false;
    bool afterExponent = false;
    QChar quote;
    for (qsizetype i = 0; i < ASection.size(); ++i) {
        const QChar c = ASection.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        if (afterExponent)
            continue;
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!decimalSeen) {
                if (c == QLatin1Char('0') && firstIntZero < 0)
                    firstIntZero = p.IntCount;
                ++p.IntCount;
            } else {
                ++p.FracCount;
                if (c == QLatin1Char('0'))
                    p.MinFrac = p.FracCount;
            }
        } else if (c == QLatin1Char('.')) {
            decimalSeen = true;
        } else if (c == QLatin1Char(',')) {
            p.Thousands = true;
        } else if (IsExponentMarker(ASection, i)) {
            p.Scientific = true;
            afterExponent = true;
            i += 1;
            while (i + 1 < ASection.size() && ASection.at(i + 1) == QLatin1Char('0')) {
                ++p.ExpDigits;
                ++i;
            }
            p.ExpDigits = std::min(p.ExpDigits, KMaxExpDigits);
        }
    }
    p.MinInt = firstIntZero >= 0 ? p.IntCount - firstIntZero : 0;
    if (p.Scientific)
        p.Thousands = false;
    return p;
}

// Up to three sections split at ";" outside quotes.
int SplitSections(const QString& AFormat, QStringView (&ASections)[3])
{
    int count = 0;
    qsizetype start = 0;
    QChar quote;
    for (qsizetype i = 0; i < AFormat.size() && count < 2; ++i) {
        const QChar c = AFormat.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            ASections[count++] = QStringView(AFormat).mid(start, i - start);
            start = i + 1;
        }
    }
    qsizetype end = AFormat.size();
    if (count == 2) { // a fourth section is ignored
        quote = QChar();
        for (qsizetype i = start; i < AFormat.size(); ++i) {
            const QChar c = AFormat.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (IsQuote(c)) {
                quote = c;
            } else if (c == QLatin1Char(';')) {
                end = i;
                break;
            }
        }
    }
    ASections[count++] = QStringView(AFormat).mid(start, end - start);
    return count;
}

TDecimal RoundForPicture(double AValue, const TPicture& APicture)
{
    if (APicture.Scientific)
        return SignificantDecimal(AValue, std::clamp(APicture.IntCount + APicture.FracCount, 1, KMaxPrecision));
    return FixedDecimal(AValue, APicture.FracCount, KMaxPrecision);
}

QString WritePicture(QStringView ASection, const TPicture& APicture, const TDecimal& AValue, bool AMinus,
                     const TFormatSettings& AFormatSettings)
{
    // Integer digits: the scientific form fills every integer placeholder; the fixed form shows
    // the value's integer digits, padded with zeros up to MinInt.
    int intLength = 0;
    int intPad = 0;
    int exponent = 0;
    int fracStart = 0; // index in AValue's digits of the first decimal
    if (APicture.Scientific) {
        intLength = APicture.IntCount;
        exponent = AValue.IsZero() ? 0 : AValue.Exponent - APicture.IntCount;
        fracStart = APicture.IntCount;
    } else {
        const int valueDigits = std::max(AValue.Exponent, 0);
        intLength = std::max(valueDigits, APicture.MinInt);
        intPad = intLength - valueDigits;
        fracStart = AValue.Exponent;
    }
    const auto intDigit = [&](int AFromLeft) -> QChar {
        if (APicture.Scientific)
            return QLatin1Char(AValue.DigitAt(AFromLeft));
        return AFromLeft < intPad ? QLatin1Char('0') : QLatin1Char(AValue.DigitAt(AFromLeft - intPad));
    };
    const auto fracDigit = [&](int AIndex) { return QLatin1Char(AValue.DigitAt(fracStart + AIndex)); };
    int fracShown = APicture.FracCount;
    while (fracShown > APicture.MinFrac && fracDigit(fracShown - 1) == QLatin1Char('0'))
        --fracShown;

    QString out;
    if (AMinus)
        out += QLatin1Char('-');
    // Writes the integer digit at APos (counted from the right, 0 = units) and a separator after it.
    const auto putIntDigit = [&](int APos) {
        out += intDigit(intLength - 1 - APos);
        if (APicture.Thousands && APos > 0 && APos % 3 == 0 && !AFormatSettings.ThousandSeparator.isNull())
            out += AFormatSettings.ThousandSeparator;
    };
    const auto putAllIntDigits = [&] {
        for (int pos = intLength - 1; pos >= 0; --pos)
            putIntDigit(pos);
    };

    int intIndex = 0;
    int fracIndex = 0;
    bool decimalPassed = false;
    bool afterExponent = false;
    QChar quote;
    for (qsizetype i = 0; i < ASection.size(); ++i) {
        const QChar c = ASection.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        if (!afterExponent && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
            if (!decimalPassed) {
                if (intIndex == 0) // digits beyond the placeholders come before the first one
                    for (int pos = intLength - 1; pos >= APicture.IntCount; --pos)
                        putIntDigit(pos);
                const int pos = APicture.IntCount - 1 - intIndex;
                if (pos < intLength)
                    putIntDigit(pos);
                ++intIndex;
            } else {
                if (fracIndex < fracShown) {
                    if (fracIndex == 0)
                        out += AFormatSettings.DecimalSeparator;
                    out += fracDigit(fracIndex);
                }
                ++fracIndex;
            }
        } else if (c == QLatin1Char('.')) {
            if (!decimalPassed && APicture.IntCount == 0)
                putAllIntDigits();
            decimalPassed = true;
        } else if (c == QLatin1Char(',')) {
            // only switches the separators on
        } else if (!afterExponent && APicture.Scientific && IsExponentMarker(ASection, i)) {
            const bool plus = ASection.at(i + 1) == QLatin1Char('+');
            out += c;
            i += 1;
            while (i + 1 < ASection.size() && ASection.at(i + 1) == QLatin1Char('0'))
                ++i;
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (plus)
                out += QLatin1Char('+');
            const QString number = QString::number(std::abs(exponent));
            for (int k = static_cast<int>(number.size()); k < APicture.ExpDigits; ++k)
                out += QLatin1Char('0');
            out += number;
            afterExponent = true;
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool IsSpaceOrTab(QChar AChar) { return AChar == QLatin1Char(' ') || AChar == QLatin1Char('\t'); }

bool IsDigit(QChar AChar) { return AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9'); }

int HexValue(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Optional leading blanks, a sign, then decimal digits or hexadecimal digits after "$", "0x",
// "0X", "x" or "X", up to the end of the text. Fails beyond the unsigned 64-bit range.
bool ParseIntegerMagnitude(const QString& AText, bool& ANegative, std::uint64_t& AMagnitude, bool& AHex)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n && IsSpaceOrTab(AText.at(i)))
        ++i;
    ANegative = false;
    if (i < n && (AText.at(i) == QLatin1Char('-') || AText.at(i) == QLatin1Char('+'))) {
        ANegative = AText.at(i) == QLatin1Char('-');
        ++i;
    }
    AHex = false;
    if (i < n && AText.at(i) == QLatin1Char('$')) {
        AHex = true;
        ++i;
    } else if (i < n && (AText.at(i) == QLatin1Char('x') || AText.at(i) == QLatin1Char('X'))) {
        AHex = true;
        ++i;
    } else if (i + 1 < n && AText.at(i) == QLatin1Char('0') &&
               (AText.at(i + 1) == QLatin1Char('x') || AText.at(i + 1) == QLatin1Char('X'))) {
        AHex = true;
        i += 2;
    }
    if (i >= n)
        return false;
    const std::uint64_t base = AHex ? 16 : 10;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = AHex ? HexValue(AText.at(i)) : (IsDigit(AText.at(i)) ? AText.at(i).unicode() - u'0' : -1);
        if (digit < 0)
            return false;
        if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base)
            return false;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    AMagnitude = value;
    return true;
}

// Float text with ADecimal as the only decimal separator; see TryStrToFloat.
bool ParseFloat(const QString& AText, QChar ADecimal, double& AValue)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && AText.at(end - 1).unicode() <= u' ')
        --end;
    if (begin == end)
        return false;
    QStringView text = QStringView(AText).mid(begin, end - begin);
    bool negative = false;
    qsizetype i = 0;
    if (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+')) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    const QStringView word = text.mid(i);
    if (word.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0) {
        AValue = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (i == 0 && word.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0) {
        AValue = std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()) + 1);
    int intDigits = 0;
    int fracDigits = 0;
    int leadingZeros = 0;  // zeros before the first significant digit
    bool significant = false;
    bool decimalSeen = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (IsDigit(c)) {
            ascii += static_cast<char>(c.unicode());
            if (decimalSeen)
                ++fracDigits;
            else
                ++intDigits;
            if (c != QLatin1Char('0'))
                significant = true;
            else if (!significant)
                ++leadingZeros;
        } else if (c == ADecimal && !decimalSeen) {
            ascii += '.';
            decimalSeen = true;
        } else {
            break;
        }
    }
    if (intDigits + fracDigits == 0)
        return false;
    long exponent = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('e'))) {
        ascii += 'e';
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
            expNegative = text.at(i) == QLatin1Char('-');
            ascii += expNegative ? '-' : '+';
            ++i;
        }
        const qsizetype firstDigit = i;
        for (; i < text.size() && IsDigit(text.at(i)); ++i) {
            ascii += static_cast<char>(text.at(i).unicode());
            if (exponent < 1000000)
                exponent = exponent * 10 + (text.at(i).unicode() - u'0');
        }
        if (i == firstDigit)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return false;

    double value = 0.0;
    const std::from_chars_result res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ptr != ascii.data() + ascii.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range: overflow fails, underflow gives zero. The first significant digit
        // stands at 10^(intDigits - leadingZeros - 1 + exponent).
        if (intDigits - leadingZeros + exponent > 0)
            return false;
        value = 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    AValue = negative ? -value : value;
    return true;
}

[[noreturn]] void RaiseInvalidOp() { throw EInvalidOp(TranslateResourceText(QStringLiteral("Invalid floating point operation"))); }

// Range of the 64-bit integers as doubles: [-2^63, 2^63).
bool FitsInt64(double AValue)
{
    return AValue >= -9223372036854775808.0 && AValue < 9223372036854775808.0;
}

// Rounds the shortest text that reads back as AValue at 10^ADigit, ties to even or away from
// zero. Working on that text makes 1.245 a tie, as it reads, although its binary value is
// slightly above.
double RoundDecimalText(double AValue, int ADigit, bool ATiesAway)
{
    if (!std::isfinite(AValue) || AValue == 0.0)
        return AValue;
    char text[40];
    const std::to_chars_result res =
        std::to_chars(text, text + sizeof(text), std::fabs(AValue), std::chars_format::scientific);
    const char* e = text;
    while (e < res.ptr && *e != 'e')
        ++e;
    char digits[24];
    int count = 0;
    for (const char* p = text; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    int exponent = 0; // of the first digit: value = d1.d2... x 10^exponent
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), res.ptr, exponent);
    const long keep = static_cast<long>(exponent) - ADigit + 1;
    if (keep >= count)
        return AValue;
    if (keep < 0)
        return 0.0;
    const int k = static_cast<int>(keep);
    bool restNonZero = false;
    for (int i = k + 1; i < count; ++i)
        restNonZero = restNonZero || digits[i] != '0';
    const char next = digits[k];
    bool up = next > '5' || (next == '5' && restNonZero);
    if (next == '5' && !restNonZero) {
        const bool lastOdd = k > 0 && (digits[k - 1] - '0') % 2 == 1;
        up = ATiesAway || lastOdd;
    }
    // The kept digits, with one more in front for a carry.
    char kept[26];
    kept[0] = '0';
    std::copy(digits, digits + k, kept + 1);
    int n = k + 1;
    if (up) {
        int i = n - 1;
        while (kept[i] == '9') {
            kept[i] = '0';
            --i;
        }
        ++kept[i];
    }
    std::string number(kept, kept + n);
    number += 'e';
    number += std::to_string(ADigit);
    double result = 0.0;
    const std::from_chars_result back = std::from_chars(number.data(), number.data() + number.size(), result);
    if (back.ec == std::errc::result_out_of_range)
        result = std::numeric_limits<double>::infinity();
    return AValue < 0 ? -result : result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Float texts

std::size_t FloatToText(char16_t* ABuffer, std::size_t ACapacity, double AValue, TFloatFormat AFormat,
                        int APrecision, int ADigits, const TFormatSettings& AFormatSettings)
{
    TUnitWriter out(ABuffer, ABuffer ? ACapacity : 0);
    PutFloat(out, AValue, AFormat, APrecision, ADigits, AFormatSettings);
    return out.Length();
}

QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
                    const TFormatSettings& AFormatSettings)
{
    char16_t buffer[128];
    const std::size_t length = FloatToText(buffer, std::size(buffer), AValue, AFormat, APrecision, ADigits,
                                           AFormatSettings);
    if (length <= std::size(buffer))
        return QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(length));
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    FloatToText(reinterpret_cast<char16_t*>(text.data()), length, AValue, AFormat, APrecision, ADigits,
                AFormatSettings);
    return text;
}

QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits)
{
    return FloatToStrF(AValue, AFormat, APrecision, ADigits, FormatSettings());
}

QString FloatToStr(double AValue, const TFormatSettings& AFormatSettings)
{
    return FloatToStrF(AValue, ffGeneral, 15, 0, AFormatSettings);
}

QString FloatToStr(double AValue) { return FloatToStr(AValue, FormatSettings()); }

QString FormatFloat(const QString& AFormat, double AValue, const TFormatSettings& AFormatSettings)
{
    if (AFormat.isEmpty() || !std::isfinite(AValue))
        return FloatToStr(AValue, AFormatSettings);
    QStringView sections[3];
    const int count = SplitSections(AFormat, sections);
    int index = AValue > 0 ? 0 : (AValue < 0 ? 1 : 2);
    if (index >= count || sections[index].isEmpty())
        index = 0;
    if (sections[index].isEmpty())
        return FloatToStr(AValue, AFormatSettings);
    TPicture picture = AnalyzePicture(sections[index]);
    TDecimal value = RoundForPicture(AValue, picture);
    // Integer parts beyond the digits a double carries: the general form.
    if (!picture.Scientific && value.Exponent > KMaxPrecision)
        return FloatToStr(AValue, AFormatSettings);
    // A value that rounds to zero takes the zero section when there is one.
    if (value.IsZero() && index != 2 && count > 2 && !sections[2].isEmpty()) {
        index = 2;
        picture = AnalyzePicture(sections[2]);
        value = RoundForPicture(0.0, picture);
    }
    const bool minus = index == 0 && value.Negative && !value.IsZero();
    return WritePicture(sections[index], picture, value, minus, AFormatSettings);
}

QString FormatFloat(const QString& AFormat, double AValue)
{
    return FormatFloat(AFormat, AValue, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Float parsing

bool TryStrToFloat(const QString& AText, double& AValue, const TFormatSettings& AFormatSettings)
{
    return ParseFloat(AText, AFormatSettings.DecimalSeparator, AValue);
}

bool TryStrToFloat(const QString& AText, double& AValue)
{
    return TryStrToFloat(AText, AValue, FormatSettings());
}

double StrToFloat(const QString& AText, const TFormatSettings& AFormatSettings)
{
    double value = 0.0;
    if (!TryStrToFloat(AText, value, AFormatSettings))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid floating point value")).arg(AText));
    return value;
}

double StrToFloat(const QString& AText) { return StrToFloat(AText, FormatSettings()); }

double StrToFloatDef(const QString& AText, double ADefault, const TFormatSettings& AFormatSettings)
{
    double value = 0.0;
    return TryStrToFloat(AText, value, AFormatSettings) ? value : ADefault;
}

double StrToFloatDef(const QString& AText, double ADefault)
{
    return StrToFloatDef(AText, ADefault, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Integer texts

bool TryStrToInt(const QString& AText, std::int32_t& AValue)
{
    bool negative = false;
    bool hex = false;
    std::uint64_t magnitude = 0;
    if (!ParseIntegerMagnitude(AText, negative, magnitude, hex))
        return false;
    if (hex) {
        // Up to eight hexadecimal digits as a 32-bit pattern: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFu)
            return false;
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative)
            bits = 0u - bits;
        AValue = static_cast<std::int32_t>(bits);
        return true;
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u))
        return false;
    AValue = negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(magnitude))
                      : static_cast<std::int32_t>(magnitude);
    return true;
}

bool TryStrToInt64(const QString& AText, std::int64_t& AValue)
{
    bool negative = false;
    bool hex = false;
    std::uint64_t magnitude = 0;
    if (!ParseIntegerMagnitude(AText, negative, magnitude, hex))
        return false;
    if (hex) {
        const std::uint64_t bits = negative ? 0u - magnitude : magnitude;
        AValue = static_cast<std::int64_t>(bits);
        return true;
    }
    const std::uint64_t limit = negative ? 9223372036854775808u : 9223372036854775807u;
    if (magnitude > limit)
        return false;
    AValue = static_cast<std::int64_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

bool TryStrToUInt(const QString& AText, std::uint32_t& AValue)
{
    bool negative = false;
    bool hex = false;
    std::uint64_t magnitude = 0;
    if (!ParseIntegerMagnitude(AText, negative, magnitude, hex) || (negative && magnitude != 0) ||
        magnitude > 0xFFFFFFFFu)
        return false;
    AValue = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool TryStrToUInt64(const QString& AText, std::uint64_t& AValue)
{
    bool negative = false;
    bool hex = false;
    std::uint64_t magnitude = 0;
    if (!ParseIntegerMagnitude(AText, negative, magnitude, hex) || (negative && magnitude != 0))
        return false;
    AValue = magnitude;
    return true;
}

std::int32_t StrToInt(const QString& AText)
{
    std::int32_t value = 0;
    if (!TryStrToInt(AText, value))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid integer value")).arg(AText));
    return value;
}

std::int64_t StrToInt64(const QString& AText)
{
    std::int64_t value = 0;
    if (!TryStrToInt64(AText, value))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid integer value")).arg(AText));
    return value;
}

std::int32_t StrToIntDef(const QString& AText, std::int32_t ADefault)
{
    std::int32_t value = 0;
    return TryStrToInt(AText, value) ? value : ADefault;
}

std::int64_t StrToInt64Def(const QString& AText, std::int64_t ADefault)
{
    std::int64_t value = 0;
    return TryStrToInt64(AText, value) ? value : ADefault;
}

QString IntToStr(std::int64_t AValue) { return QString::number(static_cast<qlonglong>(AValue)); }

QString UIntToStr(std::uint64_t AValue) { return QString::number(static_cast<qulonglong>(AValue)); }

QString IntToHex(std::uint64_t AValue, int ADigits)
{
    return QString::number(static_cast<qulonglong>(AValue), 16).toUpper().rightJustified(ADigits, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Boolean texts

QString BoolToStr(bool AValue, bool AUseBoolStrs)
{
    if (AUseBoolStrs)
        return AValue ? QStringLiteral("True") : QStringLiteral("False");
    return AValue ? QStringLiteral("-1") : QStringLiteral("0");
}

bool TryStrToBool(const QString& AText, bool& AValue)
{
    std::int64_t integer = 0;
    if (TryStrToInt64(AText, integer)) {
        AValue = integer != 0;
        return true;
    }
    double number = 0.0;
    if ((ParseFloat(AText, FormatSettings().DecimalSeparator, number) ||
         ParseFloat(AText, QLatin1Char('.'), number)) &&
        std::isfinite(number)) {
        AValue = number != 0.0;
        return true;
    }
    if (AText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        AValue = true;
        return true;
    }
    if (AText.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        AValue = false;
        return true;
    }
    return false;
}

bool StrToBool(const QString& AText)
{
    bool value = false;
    if (!TryStrToBool(AText, value))
        throw EConvertError(TranslateResourceText(QStringLiteral("'%1' is not a valid boolean value")).arg(AText));
    return value;
}

bool StrToBoolDef(const QString& AText, bool ADefault)
{
    bool value = false;
    return TryStrToBool(AText, value) ? value : ADefault;
}

// ---------------------------------------------------------------------------------------------
// Rounding and integer arithmetic

std::int64_t Round(double AValue)
{
    if (!std::isfinite(AValue))
        RaiseInvalidOp();
    double whole = std::trunc(AValue);
    const double fraction = AValue - whole; // exact
    if (std::fabs(fraction) > 0.5 || (std::fabs(fraction) == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += AValue < 0 ? -1.0 : 1.0;
    if (!FitsInt64(whole))
        RaiseInvalidOp();
    return static_cast<std::int64_t>(whole);
}

std::int64_t Trunc(double AValue)
{
    if (!std::isfinite(AValue))
        RaiseInvalidOp();
    const double whole = std::trunc(AValue);
    if (!FitsInt64(whole))
        RaiseInvalidOp();
    return static_cast<std::int64_t>(whole);
}

double Frac(double AValue)
{
    if (!std::isfinite(AValue))
        return std::numeric_limits<double>::quiet_NaN();
    return AValue - std::trunc(AValue);
}

double Int(double AValue) { return std::trunc(AValue); }

double RoundTo(double AValue, int ADigit) { return RoundDecimalText(AValue, ADigit, false); }

double SimpleRoundTo(double AValue, int ADigit) { return RoundDecimalText(AValue, ADigit, true); }

bool SameValue(double A, double B, double AEpsilon)
{
    if (A == B) // also equal infinities, which the difference below would miss
        return true;
    if (!std::isfinite(A) || !std::isfinite(B)) // the scaled tolerance of an infinity is infinite
        return false;
    // The classic rule: 1E-12 relative to the smaller magnitude, at least 1E-12.
    constexpr double KResolution = 1e-12;
    if (AEpsilon == 0.0)
        AEpsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * KResolution, KResolution);
    return A > B ? (A - B) <= AEpsilon : (B - A) <= AEpsilon;
}

std::int64_t Div(std::int64_t A, std::int64_t B)
{
    if (B == 0)
        throw EDivByZero(TranslateResourceText(QStringLiteral("Division by zero")));
    if (B == -1 && A == std::numeric_limits<std::int64_t>::min())
        throw ERangeError(TranslateResourceText(QStringLiteral("Integer overflow")));
    return A / B;
}

std::int64_t Mod(std::int64_t A, std::int64_t B)
{
    if (B == 0)
        throw EDivByZero(TranslateResourceText(QStringLiteral("Division by zero")));
    if (B == -1)
        return 0;
    return A % B;
}

std::int32_t MulDiv(std::int32_t A, std::int32_t B, std::int32_t C)
{
    if (C == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(A) * B;
    std::int64_t quotient = product / C;
    const std::int64_t remainder = product % C;
    const std::uint64_t twiceRemainder = 2u * static_cast<std::uint64_t>(remainder < 0 ? -remainder : remainder);
    const std::uint64_t divisor = static_cast<std::uint64_t>(C < 0 ? -static_cast<std::int64_t>(C) : C);
    if (twiceRemainder >= divisor)
        quotient += (product < 0) != (C < 0) ? -1 : 1;
    if (quotient < std::numeric_limits<std::int32_t>::min() || quotient > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(quotient);
}

} // namespace velmora::core
