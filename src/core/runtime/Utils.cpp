// Small shared helpers: clipboard retries, address checks, file helpers, the executable machine
// check, 8-bit number texts, the buffer writers with their digit-pair tables, and arithmetic.
#include "core/runtime/Utils.h"

#include "core/i18n/ResourceStrings.h"

#include "core/runtime/Clock.h"
#include "core/runtime/RangeCheck.h"
#include "platform/system/Clipboard.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora::core {

namespace {

constexpr int KClipboardAttempts = 5;
constexpr std::int64_t KClipboardRetryMs = 200;

// "00" to "99", two characters per pair.
constexpr std::array<char16_t, 200> KDecimalPairs = [] {
    std::array<char16_t, 200> table{};
    for (int i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char16_t>(u'0' + i / 10);
        table[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
    return table;
}();

// "00" to "FF", two characters per pair, then the 16 single digits.
constexpr std::array<char16_t, 528> KHexPairs = [] {
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::array<char16_t, 528> table{};
    for (int i = 0; i < 256; ++i) {
        table[2 * i] = digits[i >> 4];
        table[2 * i + 1] = digits[i & 15];
    }
    for (int i = 0; i < 16; ++i)
        table[512 + i] = digits[i];
    return table;
}();

// Enough for the 20 digits of the largest 64-bit number and a sign.
constexpr std::size_t KNumberRoom = 24;

// Writes the decimal digits of AValue (below 10^8) backwards, ending before AEnd, two at a time
// with one single digit first when their count is odd; with AFullBlock always eight digits.
char16_t* WriteBlockBackwards(char16_t* AEnd, std::uint32_t AValue, bool AFullBlock)
{
    char16_t* p = AEnd;
    if (AFullBlock) {
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t pair = AValue % 100;
            AValue /= 100;
            p -= 2;
            p[0] = KDecimalPairs[2 * pair];
            p[1] = KDecimalPairs[2 * pair + 1];
        }
        return p;
    }
    while (AValue >= 100) {
        const std::uint32_t pair = AValue % 100;
        AValue /= 100;
        p -= 2;
        p[0] = KDecimalPairs[2 * pair];
        p[1] = KDecimalPairs[2 * pair + 1];
    }
    if (AValue >= 10) {
        p -= 2;
        p[0] = KDecimalPairs[2 * AValue];
        p[1] = KDecimalPairs[2 * AValue + 1];
    } else {
        *--p = static_cast<char16_t>(u'0' + AValue);
    }
    return p;
}

// 64-bit values go in blocks of eight digits from the low end.
char16_t* WriteDecimalBackwards(char16_t* AEnd, std::uint64_t AValue)
{
    constexpr std::uint64_t block = 100000000;
    char16_t* p = AEnd;
    while (AValue >= block) {
        p = WriteBlockBackwards(p, static_cast<std::uint32_t>(AValue % block), true);
        AValue /= block;
    }
    return WriteBlockBackwards(p, static_cast<std::uint32_t>(AValue), false);
}

// Copies what fits of [AFrom, AFrom + ALength) and terminates; returns the terminator.
char16_t* CopyToBuffer(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFrom, std::size_t ALength)
{
    const std::size_t count = std::min(ALength, ACapacity - 1);
    std::memcpy(ABuffer, AFrom, count * sizeof(char16_t));
    ABuffer[count] = 0;
    return ABuffer + count;
}

char16_t* SignedToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::int64_t AValue)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    char16_t digits[KNumberRoom];
    char16_t* end = digits + KNumberRoom;
    // The magnitude in unsigned arithmetic, so that the most negative value needs no special case.
    const std::uint64_t magnitude = AValue < 0 ? 0 - static_cast<std::uint64_t>(AValue)
                                               : static_cast<std::uint64_t>(AValue);
    char16_t* start = WriteDecimalBackwards(end, magnitude);
    if (AValue < 0)
        *--start = u'-';
    return CopyToBuffer(ABuffer, ACapacity, start, static_cast<std::size_t>(end - start));
}

template <typename T>
T ReadLittleEndian(const QByteArray& ABytes, qsizetype AOffset)
{
    T value = 0;
    for (qsizetype i = static_cast<qsizetype>(sizeof(T)) - 1; i >= 0; --i)
        value = static_cast<T>((value << 8) | static_cast<std::uint8_t>(ABytes.at(AOffset + i)));
    return value;
}

bool IsDecimalDigit(QChar AChar) { return AChar.unicode() >= u'0' && AChar.unicode() <= u'9'; }

int Utf16HexDigit(char16_t AChar)
{
    if (AChar >= u'0' && AChar <= u'9')
        return AChar - u'0';
    if (AChar >= u'A' && AChar <= u'F')
        return AChar - u'A' + 10;
    if (AChar >= u'a' && AChar <= u'f')
        return AChar - u'a' + 10;
    return -1;
}

// A non-empty text of decimal digits whose value is at most AMaximum.
bool IsDecimalUpTo(QStringView AText, std::uint32_t AMaximum)
{
    if (AText.isEmpty())
        return false;
    std::uint64_t value = 0;
    for (QChar c : AText) {
        if (!IsDecimalDigit(c))
            return false;
        value = value * 10 + (c.unicode() - u'0');
        if (value > AMaximum)
            return false;
    }
    return true;
}

// A non-empty text of hexadecimal digits whose value is at most 0xFFFF.
bool IsHexGroup(QStringView AText)
{
    if (AText.isEmpty())
        return false;
    std::uint32_t value = 0;
    for (QChar c : AText) {
        const int digit = Utf16HexDigit(c.unicode());
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
        if (value > 0xFFFF)
            return false;
    }
    return true;
}

// The groups of AText between ":" characters; an empty text has no groups.
bool AreHexGroups(QStringView AText)
{
    if (AText.isEmpty())
        return true;
    for (QStringView group : AText.split(QLatin1Char(':')))
        if (!IsHexGroup(group))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Clipboard and files

bool TrySetClipboardText(const QString& AText, int AAttempts, std::int64_t AIntervalMs,
                         const TClipboardRetrySleeper& ASleeper)
{
    for (int attempt = 1;; ++attempt) {
        try {
            platform::Clipboard().SetText(AText);
            return true;
        } catch (const platform::EClipboardBusy&) {
            if (attempt >= AAttempts)
                return false;
        }
        if (ASleeper)
            ASleeper(AIntervalMs);
        else
            SleepMs(AIntervalMs);
    }
}

void SetClipboardText(const QString& AText)
{
    if (!TrySetClipboardText(AText, KClipboardAttempts, KClipboardRetryMs))
        throw Exception(QStringLiteral("Cannot write to clipboard"));
}

QString GetClipboardText()
{
    for (int attempt = 1;; ++attempt) {
        try {
            return platform::Clipboard().GetText();
        } catch (const platform::EClipboardBusy&) {
            if (attempt == KClipboardAttempts)
                throw Exception(QStringLiteral("Cannot access clipboard"));
        }
        SleepMs(KClipboardRetryMs);
    }
}

void GetFileSizeAndAge(const QString& AFileName, std::int64_t& ASize, std::int32_t& AAge)
{
    ASize = 0;
    AAge = -1;
    const QFileInfo info(AFileName);
    if (!info.exists())
        return;
    ASize = info.size();
    const QDateTime written = info.lastModified().toLocalTime();
    if (!written.isValid())
        return;
    const QDate date = written.date();
    const QTime time = written.time();
    if (date.year() < 1980 || date.year() > 2107)
        return;
    const std::uint32_t packed = static_cast<std::uint32_t>(date.year() - 1980) << 25 |
                                 static_cast<std::uint32_t>(date.month()) << 21 |
                                 static_cast<std::uint32_t>(date.day()) << 16 |
                                 static_cast<std::uint32_t>(time.hour()) << 11 |
                                 static_cast<std::uint32_t>(time.minute()) << 5 |
                                 static_cast<std::uint32_t>(time.second() / 2);
    AAge = static_cast<std::int32_t>(packed);
}

bool ReadFileToByteArray(const QString& AFileName, QByteArray& ABytes)
{
    if (!QFile::exists(AFileName))
        return false;
    try {
        QFile file(AFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EStreamError(TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2")).arg(AFileName, file.errorString()));
        const qint64 size = file.size();
        ABytes.resize(static_cast<qsizetype>(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file.read(ABytes.data() + done, size - done);
            if (got <= 0)
                break;
            done += got;
        }
        if (done != size)
            throw EStreamError(QStringLiteral("Stream read error"));
    } catch (const std::exception& e) {
        RaiseWithContext(e, QStringLiteral("Utils.ReadFileToByteArray"));
    }
    return true;
}

TPEMachineKind GetPEMachineKind(const QString& AFileName)
{
    constexpr qint64 dosHeaderSize = 64;
    constexpr qint64 ntHeadersSize = 264; // signature, file header, 64-bit optional header
    constexpr std::uint16_t dosSignature = 0x5A4D; // "MZ"
    constexpr std::uint32_t peSignature = 0x00004550; // "PE\0\0"

    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EStreamError(TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2")).arg(AFileName, file.errorString()));
    const QByteArray dosHeader = file.read(dosHeaderSize);
    if (dosHeader.size() < dosHeaderSize)
        throw EStreamError(QStringLiteral("Stream read error"));
    const std::uint32_t headerOffset = ReadLittleEndian<std::uint32_t>(dosHeader, 60);
    if (ReadLittleEndian<std::uint16_t>(dosHeader, 0) != dosSignature || headerOffset == 0)
        throw EInvalidPE(QStringLiteral("Invalid PE format"));
    if (!file.seek(headerOffset))
        throw EStreamError(QStringLiteral("Stream read error"));
    const QByteArray ntHeaders = file.read(ntHeadersSize);
    if (ntHeaders.size() < ntHeadersSize)
        throw EStreamError(QStringLiteral("Stream read error"));
    if (ReadLittleEndian<std::uint32_t>(ntHeaders, 0) != peSignature)
        throw EInvalidPE(QStringLiteral("Invalid PE format"));
    switch (ReadLittleEndian<std::uint16_t>(ntHeaders, 4)) {
    case 0x014C: return pmkX86;
    case 0x0200: // Itanium
    case 0x8664: return pmk64Bit;
    default: return pmkOther;
    }
}

bool IsPE64File(const QString& AFileName)
{
    try {
        return GetPEMachineKind(AFileName) == pmk64Bit;
    } catch (...) {
        return false;
    }
}

void RaiseWithContext(const std::exception& AException, const QString& AContext)
{
    const auto* own = dynamic_cast<const Exception*>(&AException);
    const QString message = own ? own->Message() : QString::fromUtf8(AException.what());
    throw Exception(AContext + QLatin1Char('~') + message);
}

// ---------------------------------------------------------------------------------------------
// Texts and addresses

bool IsValidIPAddress(const QString& AText)
{
    if (AText.isEmpty())
        return false;
    return IsValidIPv4Address(AText) || IsValidIPv6Address(AText);
}

bool IsValidIPv4Address(const QString& AText)
{
    const QList<QStringView> parts = QStringView(AText).split(QLatin1Char(':'));
    if (parts.size() > 2)
        return false;
    if (parts.size() == 2 && !IsDecimalUpTo(parts.at(1), 65535))
        return false;
    int groups = 0;
    for (QStringView group : parts.at(0).split(QLatin1Char('.'))) {
        if (!IsDecimalUpTo(group, 255) || (group.size() > 1 && group.at(0) == QLatin1Char('0')))
            return false;
        ++groups;
    }
    return groups == 4;
}

bool IsValidIPv6Address(const QString& AText)
{
    QString text = AText;
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const qsizetype zone = text.indexOf(QLatin1Char('%'));
    if (zone >= 0) {
        if (!IsDecimalUpTo(QStringView(text).mid(zone + 1), std::numeric_limits<std::int32_t>::max()))
            return false;
        text.truncate(zone);
    }
    if (text.count(QLatin1Char(':')) >= 8 || text.size() > 39)
        return false;

    const qsizetype gap = text.indexOf(QLatin1String("::"));
    if (gap < 0) {
        const QList<QStringView> groups = QStringView(text).split(QLatin1Char(':'));
        return groups.size() == 8 && std::all_of(groups.cbegin(), groups.cend(), IsHexGroup);
    }
    if (!text.contains(QLatin1Char('.')))
        return AreHexGroups(QStringView(text).left(gap)) && AreHexGroups(QStringView(text).mid(gap + 2));

    // Only the IPv4-mapped form: "::" "FFFF", one separator, four decimal groups. What stands
    // before the "::" and after the fourth group is not looked at.
    const QStringView mapped = QStringView(text).mid(gap + 2);
    if (mapped.size() < 5 || mapped.left(4).compare(QLatin1String("FFFF"), Qt::CaseInsensitive) != 0)
        return false;
    const QList<QStringView> groups = mapped.mid(5).split(QLatin1Char('.'));
    if (groups.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!IsDecimalUpTo(groups.at(i), 255))
            return false;
    return true;
}

QString ChangeComma(const QString& AText)
{
    try {
        const QChar separator = FormatSettings().DecimalSeparator;
        const auto changes = [separator](QChar AChar) {
            return (AChar == QLatin1Char('.') || AChar == QLatin1Char(',')) && AChar != separator;
        };
        // A text that already has the separator (or none) is shared, not copied.
        if (std::none_of(AText.cbegin(), AText.cend(), changes))
            return AText;
        QString result = AText;
        for (QChar& c : result)
            if (changes(c))
                c = separator;
        return result;
    } catch (const std::exception& e) {
        RaiseWithContext(e, QStringLiteral("Utils.ChangeComma"));
    }
}

QString LineBreaksToSpaces(const QString& AText)
{
    QString result;
    result.reserve(AText.size());
    bool inBreak = false;
    for (QChar c : AText) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (!inBreak)
                result += QLatin1Char(' ');
            inBreak = true;
        } else {
            result += c;
            inBreak = false;
        }
    }
    return result;
}

void SplitToStrings(TStringList& AList, const QString& AText, const QString& ADelimiter)
{
    VELMORA_ASSERT(!ADelimiter.isEmpty());
    AList.BeginUpdate();
    try {
        AList.Clear();
        qsizetype from = 0;
        while (true) {
            const qsizetype at = AText.indexOf(ADelimiter, from);
            if (at < 0) {
                AList.Add(AText.mid(from));
                break;
            }
            AList.Add(AText.mid(from, at - from));
            from = at + ADelimiter.size();
        }
    } catch (...) {
        AList.EndUpdate();
        throw;
    }
    AList.EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// Numbers and 8-bit texts

AnsiString IntToAnsiStr(std::int32_t AValue) { return QByteArray::number(AValue); }

AnsiString Int64ToAnsiStr(std::int64_t AValue) { return QByteArray::number(static_cast<qlonglong>(AValue)); }

AnsiString IntToHexAnsi(std::int32_t AValue, int ADigits)
{
    return QByteArray::number(static_cast<std::uint32_t>(AValue), 16).toUpper().rightJustified(ADigits, '0');
}

AnsiString UInt64ToHexAnsi(std::uint64_t AValue, int AWidth)
{
    return QByteArray::number(static_cast<qulonglong>(AValue), 16).toUpper().rightJustified(AWidth, '0');
}

std::int32_t AnsiStrToInt(const AnsiString& AText) { return StrToInt(AnsiToUnicode(AText)); }

AnsiString FloatToAnsiStr(double AValue) { return UnicodeToAnsi(FloatToStr(AValue, FormatSettings())); }

bool TryPWideCharToInt(const char16_t* AText, std::int32_t& AValue)
{
    if (!AText || *AText == 0)
        return false;
    const char16_t* p = AText;
    while (*p == u' ')
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';

    bool hex = false;
    if (*p == u'$' || *p == u'x' || *p == u'X') {
        hex = true;
        ++p;
    } else if (*p == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        hex = true;
        p += 2;
    }

    std::uint32_t value = 0;
    const char16_t* digits = p;
    if (hex) {
        // At most eight digits: the value is the 32-bit pattern.
        for (int digit = Utf16HexDigit(*p); digit >= 0 && value <= 0x0FFFFFFF; digit = Utf16HexDigit(*++p))
            value = value * 16 + static_cast<std::uint32_t>(digit);
    } else {
        const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            const std::uint64_t next = std::uint64_t{value} * 10 + (*p - u'0');
            if (next > limit)
                return false;
            value = static_cast<std::uint32_t>(next);
        }
    }
    if (p == digits || *p != 0)
        return false;
    AValue = static_cast<std::int32_t>(negative ? 0u - value : value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Buffer writers

char16_t* IntToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::int32_t AValue)
{
    return SignedToBuffer(ABuffer, ACapacity, AValue);
}

char16_t* Int64ToPWideChar(char16_t* ABuffer, std::size_t ACapacity, std::int64_t AValue)
{
    return SignedToBuffer(ABuffer, ACapacity, AValue);
}

char16_t* UInt64ToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::uint64_t AValue)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    char16_t digits[KNumberRoom];
    char16_t* end = digits + KNumberRoom;
    const char16_t* start = WriteDecimalBackwards(end, AValue);
    return CopyToBuffer(ABuffer, ACapacity, start, static_cast<std::size_t>(end - start));
}

char16_t* HexToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::uint64_t AValue, int AMinDigits)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    char16_t digits[16];
    char16_t* end = digits + 16;
    char16_t* p = end;
    std::uint64_t value = AValue;
    while (value >= 0x100) {
        const unsigned pair = static_cast<unsigned>(value & 0xFF);
        value >>= 8;
        p -= 2;
        p[0] = KHexPairs[2 * pair];
        p[1] = KHexPairs[2 * pair + 1];
    }
    if (value >= 0x10) {
        p -= 2;
        p[0] = KHexPairs[2 * value];
        p[1] = KHexPairs[2 * value + 1];
    } else {
        *--p = KHexPairs[512 + value];
    }
    const std::size_t count = static_cast<std::size_t>(end - p);
    const std::size_t padding = AMinDigits > 0 && static_cast<std::size_t>(AMinDigits) > count
                                    ? static_cast<std::size_t>(AMinDigits) - count
                                    : 0;
    const std::size_t zeros = std::min(padding, ACapacity - 1);
    std::fill(ABuffer, ABuffer + zeros, u'0');
    return CopyToBuffer(ABuffer + zeros, ACapacity - zeros, p, count);
}

char16_t* CharToBuffer(char16_t* ABuffer, std::size_t ACapacity, char16_t AChar)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    return CopyToBuffer(ABuffer, ACapacity, &AChar, 1);
}

char16_t* AppendCharToBuffer(char16_t* ABuffer, std::size_t ACapacity, char16_t AChar)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    const char16_t* zero = std::find(ABuffer, ABuffer + ACapacity, u'\0');
    if (zero == ABuffer + ACapacity) {
        ABuffer[ACapacity - 1] = 0;
        return ABuffer + ACapacity - 1;
    }
    const std::size_t length = static_cast<std::size_t>(zero - ABuffer);
    return CopyToBuffer(ABuffer + length, ACapacity - length, &AChar, 1);
}

char16_t* TerminateBuffer(char16_t* ABuffer, std::size_t ACapacity, std::size_t APosition)
{
    if (!ABuffer || ACapacity == 0)
        return nullptr;
    char16_t* zero = ABuffer + std::min(APosition, ACapacity - 1);
    *zero = 0;
    return zero;
}

char16_t* FormatToBufferFS(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat,
                           std::initializer_list<TVarRec> AArgs, const TFormatSettings& AFormatSettings)
{
    return FormatToBufferFS(ABuffer, ACapacity, AFormat, TFormatArgs(AArgs.begin(), AArgs.size()),
                            AFormatSettings);
}

char16_t* FormatToBuffer(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat, TFormatArgs AArgs)
{
    return FormatToBufferFS(ABuffer, ACapacity, AFormat, AArgs, FormatSettings());
}

char16_t* FormatToBuffer(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat,
                         std::initializer_list<TVarRec> AArgs)
{
    return FormatToBufferFS(ABuffer, ACapacity, AFormat, TFormatArgs(AArgs.begin(), AArgs.size()),
                            FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

// Worked in 64 bits so that the most negative value cannot overflow the remainder.
std::int32_t GreatestCommonDivisor(std::int32_t A, std::int32_t B)
{
    std::int64_t a = std::max(A, B);
    std::int64_t b = std::min(A, B);
    while (b != 0) {
        const std::int64_t rest = a % b;
        a = b;
        b = rest;
    }
    return static_cast<std::int32_t>(a);
}

std::int32_t LeastCommonMultiple(std::int32_t A, std::int32_t B)
{
    const std::int32_t divisor = GreatestCommonDivisor(A, B);
    if (divisor == 0)
        throw EDivByZero(TranslateResourceText(QStringLiteral("Division by zero")));
    const std::int64_t result = std::int64_t{A} * B / divisor;
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        RangeError();
    return static_cast<std::int32_t>(result);
}

std::uint32_t SwapEndian32(std::uint32_t& AValue)
{
    AValue = (AValue >> 24) | ((AValue >> 8) & 0x0000FF00u) | ((AValue << 8) & 0x00FF0000u) | (AValue << 24);
    return AValue;
}

void OrderMinMax(double& AMin, double& AMax)
{
    if (AMin > AMax)
        std::swap(AMin, AMax);
}

double TruncateDecimals(double AValue, int ADecimals)
{
    const float power = static_cast<float>(std::pow(10.0, ADecimals));
    return std::trunc(AValue * power) / power;
}

std::int32_t TruncWithTolerance(double AValue, double ATolerance)
{
    if (std::isnan(AValue))
        throw EInvalidOp(TranslateResourceText(QStringLiteral("Invalid floating point operation")));
    const double whole = std::trunc(AValue);
    const double result = AValue - whole >= 1.0 - ATolerance ? whole + 1.0 : whole;
    if (!(result >= std::numeric_limits<std::int32_t>::min() && result <= std::numeric_limits<std::int32_t>::max()))
        RangeError();
    return static_cast<std::int32_t>(result);
}

} // namespace velmora::core
