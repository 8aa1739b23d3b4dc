// The TOML-style INI file: value texts and their conversions.
#include "network/TomlFile.h"

#include "platform/system/ProfileIniFile.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velmora::network {

namespace {

[[noreturn]] void RaiseTomlRangeError()
{
    throw core::ERangeError(QStringLiteral("Range check error"));
}

bool IsTomlHexDigit(QChar AChar)
{
    return (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9')) || (AChar >= QLatin1Char('a') && AChar <= QLatin1Char('f'))
           || (AChar >= QLatin1Char('A') && AChar <= QLatin1Char('F'));
}

// The hexadecimal digits as 64 bits; false for an empty text, a non-digit or more than 64 bits.
bool TomlHexValue(QStringView ADigits, std::uint64_t& AValue)
{
    if (ADigits.isEmpty())
        return false;
    std::uint64_t value = 0;
    for (const QChar digit : ADigits) {
        if (!IsTomlHexDigit(digit) || value >> 60 != 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(QString(digit).toUInt(nullptr, 16));
    }
    AValue = value;
    return true;
}

// Binary digits read from the last one backwards: a "1" at distance i sets bit i, any other
// character counts as 0. A set bit beyond 64 raises ERangeError.
std::uint64_t TomlBinaryValue(QStringView ADigits)
{
    std::uint64_t value = 0;
    const qsizetype count = ADigits.size();
    for (qsizetype distance = 0; distance < count; ++distance) {
        if (ADigits[count - 1 - distance] != QLatin1Char('1'))
            continue;
        if (distance >= 64)
            RaiseTomlRangeError();
        value |= std::uint64_t{1} << distance;
    }
    return value;
}

// Octal digits; false for an empty text or a character that is not an octal digit ("8" and "9"
// included). More than 64 bits raises EIntOverflow.
bool TomlOctalValue(QStringView ADigits, std::uint64_t& AValue)
{
    if (ADigits.isEmpty())
        return false;
    std::uint64_t value = 0;
    for (const QChar digit : ADigits) {
        if (digit < QLatin1Char('0') || digit > QLatin1Char('7'))
            return false;
        if (value >> 61 != 0)
            throw core::EIntOverflow();
        value = value << 3 | static_cast<std::uint64_t>(digit.unicode() - u'0');
    }
    AValue = value;
    return true;
}

std::int64_t TomlSignedFromUnsigned(std::uint64_t AValue)
{
    if (AValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        RaiseTomlRangeError();
    return static_cast<std::int64_t>(AValue);
}

QString TomlTwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

// yyyy-mm-ddThh:nn:ss.zzz of the wall-clock fields.
QString TomlDateTimeFields(core::TDateTime AValue)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    core::DecodeDateTime(AValue, year, month, day, hour, minute, second, milli);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(TomlTwoDigits(month), TomlTwoDigits(day), TomlTwoDigits(hour), TomlTwoDigits(minute), TomlTwoDigits(second))
        .arg(milli, 3, 10, QLatin1Char('0'));
}

QDateTime TomlParseDateTime(const QString& AText)
{
    QString text = AText;
    // TOML allows a blank in place of the "T".
    if (text.size() > 10 && text[10] == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        throw core::EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
    return value;
}

} // namespace

QString TomlQuotedString(const QString& AText)
{
    QString result;
    result.reserve(AText.size() + 2);
    result.append(QLatin1Char('"'));
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case u'"':
            result.append(QStringLiteral("\\\""));
            break;
        case u'\\':
            result.append(QStringLiteral("\\\\"));
            break;
        case u'\b':
            result.append(QStringLiteral("\\b"));
            break;
        case u'\t':
            result.append(QStringLiteral("\\t"));
            break;
        case u'\n':
            result.append(QStringLiteral("\\n"));
            break;
        case u'\f':
            result.append(QStringLiteral("\\f"));
            break;
        case u'\r':
            result.append(QStringLiteral("\\r"));
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                result.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                result.append(c);
        }
    }
    result.append(QLatin1Char('"'));
    return result;
}

QString TomlValueText(const QString& ARawValue)
{
    if (ARawValue.startsWith(QLatin1Char('"'))) {
        QString result;
        const qsizetype size = ARawValue.size();
        for (qsizetype i = 1; i < size; ++i) {
            const QChar c = ARawValue[i];
            if (c == QLatin1Char('"'))
                return result;
            if (c != QLatin1Char('\\') || i + 1 >= size) {
                result.append(c);
                continue;
            }
            const QChar escape = ARawValue[++i];
            switch (escape.unicode()) {
            case u'b':
                result.append(QLatin1Char('\b'));
                break;
            case u't':
                result.append(QLatin1Char('\t'));
                break;
            case u'n':
                result.append(QLatin1Char('\n'));
                break;
            case u'f':
                result.append(QLatin1Char('\f'));
                break;
            case u'r':
                result.append(QLatin1Char('\r'));
                break;
            case u'"':
            case u'\\':
                result.append(escape);
                break;
            case u'u':
            case u'U': {
                const qsizetype digits = escape == QLatin1Char('u') ? 4 : 8;
                const QString hex = ARawValue.mid(i + 1, digits);
                bool ok = hex.size() == digits;
                for (const QChar d : hex) {
                    const char16_t u = d.unicode();
                    ok = ok && ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
                }
                const uint code = ok ? hex.toUInt(&ok, 16) : 0;
                // Only Unicode scalar values: a surrogate or a code beyond U+10FFFF is no
                // character, and the escape is kept as it stands.
                ok = ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
                if (ok && i + digits < size) {
                    const char32_t point = code;
                    result.append(QString::fromUcs4(&point, 1));
                    i += digits;
                } else {
                    result.append(QLatin1Char('\\')).append(escape);
                }
                break;
            }
            default:
                // Not a TOML escape: kept as it stands.
                result.append(QLatin1Char('\\')).append(escape);
            }
        }
        return result; // no closing quote: the text as far as it goes
    }
    if (ARawValue.startsWith(QLatin1Char('\''))) {
        const qsizetype close = ARawValue.indexOf(QLatin1Char('\''), 1);
        return close < 0 ? ARawValue.mid(1) : ARawValue.mid(1, close - 1);
    }
    // A bare value ends where a comment begins.
    for (qsizetype i = 0; i < ARawValue.size(); ++i)
        if (ARawValue[i] == QLatin1Char('#') && (i == 0 || ARawValue[i - 1].isSpace()))
            return ARawValue.left(i).trimmed();
    return ARawValue;
}

TTomlFile::TTomlFile(const QString& AFileName)
    : FFileName(AFileName), FIni(std::make_unique<platform::system::TProfileIniFile>(AFileName))
{
    FFormatSettings = core::TFormatSettings::Invariant();
    FFormatSettings.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    FFormatSettings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    FFormatSettings.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    FFormatSettings.DecimalSeparator = QLatin1Char('.');
    FFormatSettings.DateSeparator = QLatin1Char('-');
    FFormatSettings.TimeSeparator = QLatin1Char(':');
}

TTomlFile::~TTomlFile() = default;

QString TTomlFile::ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const
{
    QString raw;
    if (!FIni->ReadRawValue(ASection, AIdent, raw))
        return ADefault.left(platform::system::TProfileIniFile::MaxValueLength);
    return TomlValueText(raw).left(platform::system::TProfileIniFile::MaxValueLength);
}

void TTomlFile::WriteString(const QString& ASection, const QString& AIdent, const QString& AValue)
{
    WriteRawString(ASection, AIdent, TomlQuotedString(AValue));
}

void TTomlFile::WriteRawString(const QString& ASection, const QString& AIdent, const QString& AValue)
{
    if (!FIni->WriteString(ASection, AIdent, AValue))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

std::int32_t TTomlFile::ReadInteger(const QString& ASection, const QString& AIdent, std::int32_t ADefault) const
{
    const std::int64_t value = ReadInt64(ASection, AIdent, ADefault);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        RaiseTomlRangeError();
    return static_cast<std::int32_t>(value);
}

std::int64_t TTomlFile::ReadInt64(const QString& ASection, const QString& AIdent, std::int64_t ADefault) const
{
    QString text = ReadString(ASection, AIdent, QString());
    std::int64_t value = 0;
    if (text.size() < 3)
        return core::TryStrToInt64(text, value) ? value : ADefault;
    text.remove(QLatin1Char('_'));
    const QStringView digits = QStringView(text).mid(2);
    std::uint64_t bits = 0;
    if (text.startsWith(QLatin1String("0x")))
        // Two's complement: what WriteHexadecimal writes for a negative value reads back as it.
        return TomlHexValue(digits, bits) ? static_cast<std::int64_t>(bits) : ADefault;
    if (text.startsWith(QLatin1String("0b")))
        return TomlSignedFromUnsigned(TomlBinaryValue(digits));
    if (text.startsWith(QLatin1String("0o")))
        return TomlOctalValue(digits, bits) ? TomlSignedFromUnsigned(bits) : ADefault;
    return core::TryStrToInt64(text, value) ? value : ADefault;
}

std::uint64_t TTomlFile::ReadUInt64(const QString& ASection, const QString& AIdent, std::uint64_t ADefault) const
{
    const QString text = ReadString(ASection, AIdent, QString());
    std::uint64_t value = 0;
    if (text.size() < 3)
        return core::TryStrToUInt64(text, value) ? value : ADefault;
    const QStringView digits = QStringView(text).mid(2);
    if (text.startsWith(QLatin1String("0x")))
        return TomlHexValue(digits, value) ? value : ADefault;
    if (text.startsWith(QLatin1String("0b")))
        return TomlBinaryValue(digits);
    if (text.startsWith(QLatin1String("0o")))
        return TomlOctalValue(digits, value) ? value : ADefault;
    return core::TryStrToUInt64(text, value) ? value : ADefault;
}

void TTomlFile::WriteInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue)
{
    WriteRawString(ASection, AIdent, QString::number(AValue));
}

void TTomlFile::WriteInt64(const QString& ASection, const QString& AIdent, std::int64_t AValue)
{
    WriteInteger(ASection, AIdent, AValue);
}

void TTomlFile::WriteReadableInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue)
{
    const QString digits = AValue < 0 ? QString::number(AValue).mid(1) : QString::number(AValue);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.append(QLatin1Char('_'));
        grouped.append(digits[i]);
    }
    WriteRawString(ASection, AIdent, AValue < 0 ? QLatin1Char('-') + grouped : grouped);
}

void TTomlFile::WriteHexadecimal(const QString& ASection, const QString& AIdent, std::int64_t AValue)
{
    WriteRawString(ASection, AIdent, QStringLiteral("0x") + core::IntToHex(static_cast<std::uint64_t>(AValue), 16));
}

void TTomlFile::WriteOctal(const QString& ASection, const QString& AIdent, std::uint64_t AValue)
{
    WriteRawString(ASection, AIdent, QStringLiteral("0o") + QString::number(AValue, 8));
}

void TTomlFile::WriteBinaryInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue)
{
    WriteBinaryInteger(ASection, AIdent, static_cast<std::uint64_t>(AValue));
}

void TTomlFile::WriteBinaryInteger(const QString& ASection, const QString& AIdent, std::uint64_t AValue)
{
    WriteRawString(ASection, AIdent, QStringLiteral("0b") + QString::number(AValue, 2));
}

bool TTomlFile::ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const
{
    return core::StrToBool(ReadString(ASection, AIdent, ADefault ? QStringLiteral("true") : QStringLiteral("false")));
}

void TTomlFile::WriteBool(const QString& ASection, const QString& AIdent, bool AValue)
{
    WriteRawString(ASection, AIdent, AValue ? QStringLiteral("true") : QStringLiteral("false"));
}

double TTomlFile::ReadFloat(const QString& ASection, const QString& AName, double ADefault) const
{
    QString text = ReadString(ASection, AName, QString());
    if (text.isEmpty())
        return ADefault;
    text.remove(QLatin1Char('_'));
    double value = 0;
    return core::TryStrToFloat(text, value, FFormatSettings) ? value : ADefault;
}

void TTomlFile::WriteFloat(const QString& ASection, const QString& AName, double AValue)
{
    QString text;
    if (std::isnan(AValue))
        text = QStringLiteral("nan");
    else if (std::isinf(AValue))
        text = AValue < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    else {
        text = core::FloatToStr(AValue, FFormatSettings);
        // Fifteen digits that do not read back as the value (DBL_MAX rounds beyond the range):
        // the value's 17 digits, which do.
        double back = 0;
        if (!core::TryStrToFloat(text, back, FFormatSettings) || back != AValue)
            text = QString::number(AValue, 'g', 17);
        // A bare "3" would read as an integer in TOML.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('E')) && !text.contains(QLatin1Char('e')))
            text.append(QStringLiteral(".0"));
    }
    WriteRawString(ASection, AName, text);
}

core::TDateTime TTomlFile::ReadDate(const QString& ASection, const QString& AName, core::TDateTime ADefault) const
{
    const QString text = ReadString(ASection, AName, QString());
    core::TDateTime value = ADefault;
    if (text.isEmpty() || !core::TryStrToDate(text, value, FFormatSettings))
        return ADefault;
    return value;
}

void TTomlFile::WriteDate(const QString& ASection, const QString& AName, core::TDateTime AValue)
{
    WriteRawString(ASection, AName, core::FormatDateTime(QStringLiteral("yyyy-mm-dd"), AValue, FFormatSettings));
}

core::TDateTime TTomlFile::ReadTime(const QString& ASection, const QString& AName, core::TDateTime ADefault) const
{
    const QString text = ReadString(ASection, AName, QString());
    if (text.isEmpty())
        return ADefault;
    return core::StrToTime(text, FFormatSettings);
}

void TTomlFile::WriteTime(const QString& ASection, const QString& AName, core::TDateTime AValue)
{
    WriteRawString(ASection, AName, core::FormatDateTime(QStringLiteral("hh:nn:ss"), AValue, FFormatSettings));
}

core::TDateTime TTomlFile::ReadDateTime(const QString& ASection, const QString& AName, core::TDateTime ADefault) const
{
    const QString text = ReadString(ASection, AName, QString());
    if (text.isEmpty())
        return ADefault;
    return core::QDateTimeToDateTime(TomlParseDateTime(text).toLocalTime());
}

void TTomlFile::WriteDateTime(const QString& ASection, const QString& AName, core::TDateTime AValue)
{
    const QDateTime local = core::DateTimeToQDateTime(AValue, Qt::LocalTime);
    const int offset = local.isValid() ? local.offsetFromUtc() : 0;
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(TomlTwoDigits(minutes / 60), TomlTwoDigits(minutes % 60));
    WriteRawString(ASection, AName, TomlDateTimeFields(AValue) + zone);
}

core::TDateTime TTomlFile::ReadDateTimeUTC(const QString& ASection, const QString& AName, core::TDateTime ADefault) const
{
    const QString text = ReadString(ASection, AName, QString());
    if (text.isEmpty())
        return ADefault;
    return core::QDateTimeToDateTime(TomlParseDateTime(text).toUTC());
}

void TTomlFile::WriteDateTimeUTC(const QString& ASection, const QString& AName, core::TDateTime AValue)
{
    WriteRawString(ASection, AName, TomlDateTimeFields(AValue) + QLatin1Char('Z'));
}

void TTomlFile::DeleteKey(const QString& ASection, const QString& AIdent)
{
    if (!FIni->DeleteKey(ASection, AIdent))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

void TTomlFile::EraseSection(const QString& ASection)
{
    if (!FIni->EraseSection(ASection))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

bool TTomlFile::SectionExists(const QString& ASection) const
{
    return FIni->SectionExists(ASection);
}

bool TTomlFile::ValueExists(const QString& ASection, const QString& AIdent) const
{
    return FIni->ValueExists(ASection, AIdent);
}

QStringList TTomlFile::ReadSection(const QString& ASection) const
{
    return FIni->ReadSection(ASection);
}

QStringList TTomlFile::ReadSections() const
{
    return FIni->ReadSections();
}

} // namespace velmora::network
