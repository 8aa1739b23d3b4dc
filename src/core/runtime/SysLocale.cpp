// The user's locale and the format settings derived from it.
#include "core/runtime/SysUtils.h"

#include <memory>
#include <mutex>
#include <vector>

namespace velmora::core {

ILocaleProvider::~ILocaleProvider() = default;

namespace {

class TSystemLocaleProvider : public ILocaleProvider {
public:
    QLocale UserLocale() const override { return QLocale::system(); }
};

class TFixedLocaleProvider : public ILocaleProvider {
public:
    explicit TFixedLocaleProvider(QLocale ALocale) : FLocale(std::move(ALocale)) {}
    QLocale UserLocale() const override { return FLocale; }

private:
    QLocale FLocale;
};

std::mutex GLocaleLock;
std::unique_ptr<ILocaleProvider> GProvider;   // guarded by GLocaleLock
std::unique_ptr<TFormatSettings> GSettings;   // built on first use, rebuilt when the locale changes

const std::array<const char*, 12> KMonthNames = {"January", "February", "March",     "April",
                                                 "May",     "June",     "July",      "August",
                                                 "September", "October", "November", "December"};
const std::array<const char*, 7> KDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

// One piece of a Qt date-time pattern: a field (a run of one pattern letter; "AP", "ap", "A" and
// "a" are one marker field with the letter 'a') or literal text (quotes resolved).
struct TQtPatternPiece {
    char16_t Letter = 0; // 0 for literal text
    qsizetype Count = 0;
    QString Text;
};

std::vector<TQtPatternPiece> SplitQtPattern(const QString& APattern)
{
    std::vector<TQtPatternPiece> pieces;
    auto addLiteral = [&pieces](const QString& AText) {
        if (pieces.empty() || pieces.back().Letter != 0)
            pieces.push_back({});
        pieces.back().Text += AText;
    };
    const qsizetype n = APattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = APattern.at(i);
        if (c == QLatin1Char('\'')) {
            // '' is a quote; otherwise the text up to the closing quote ('' inside it a quote).
            if (i + 1 < n && APattern.at(i + 1) == QLatin1Char('\'')) {
                addLiteral(QStringLiteral("'"));
                i += 2;
                continue;
            }
            QString text;
            qsizetype j = i + 1;
            while (j < n) {
                if (APattern.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && APattern.at(j + 1) == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += APattern.at(j++);
            }
            addLiteral(text);
            i = j + 1;
            continue;
        }
        const char16_t letter = c.unicode();
        switch (letter) {
        case u'd': case u'M': case u'y': case u'h': case u'H': case u'm': case u's': case u'z': case u't': {
            qsizetype count = 1;
            while (i + count < n && APattern.at(i + count) == c)
                ++count;
            pieces.push_back({letter, count, QString()});
            i += count;
            break;
        }
        case u'A': case u'a': {
            const bool pair = i + 1 < n && (APattern.at(i + 1) == QLatin1Char('P') || APattern.at(i + 1) == QLatin1Char('p'));
            pieces.push_back({u'a', 1, QString()});
            i += pair ? 2 : 1;
            break;
        }
        default:
            addLiteral(QString(c));
            ++i;
        }
    }
    return pieces;
}

// Literal text of a Qt pattern for a FormatDateTime pattern: quoted when FormatDateTime would
// take one of its characters for a field, a separator or a quote.
QString QuoteQtPatternLiteral(const QString& AText)
{
    bool special = false;
    for (const QChar c : AText)
        special = special || (c.unicode() < 0x80 && c.isLetter()) || c == QLatin1Char('/') || c == QLatin1Char(':') ||
                  c == QLatin1Char('"') || c == QLatin1Char('\'');
    if (!special)
        return AText;
    if (!AText.contains(QLatin1Char('"')))
        return QLatin1Char('"') + AText + QLatin1Char('"');
    if (!AText.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + AText + QLatin1Char('\'');
    QString out; // both quotes: each character on its own
    for (const QChar c : AText)
        out += c == QLatin1Char('"') ? QStringLiteral("'\"'") : QLatin1Char('"') + QString(c) + QLatin1Char('"');
    return out;
}

// Qt's date-time pattern language to the one of FormatDateTime: months "M" become "m", minutes
// "m" become "n", "H" becomes "h", the AM/PM marker becomes "ampm", the time zone goes, and
// literal text is quoted where FormatDateTime would read it as a field.
QString ConvertQtPattern(const QString& APattern)
{
    QString out;
    for (const TQtPatternPiece& piece : SplitQtPattern(APattern)) {
        switch (piece.Letter) {
        case 0: out += QuoteQtPatternLiteral(piece.Text); break;
        case u'M': out += QString(piece.Count, QLatin1Char('m')); break;
        case u'm': out += QString(piece.Count, QLatin1Char('n')); break;
        case u'H': out += QString(piece.Count, QLatin1Char('h')); break;
        case u'a': out += QStringLiteral("ampm"); break;
        case u't': break; // time zone: not part of the program's patterns
        default: out += QString(piece.Count, QChar(piece.Letter)); break;
        }
    }
    return out.trimmed();
}

// The separator of a numeric date or time: the literal text between its first two fields,
// without blanks and the invisible direction marks, when that is one character other than a
// letter or digit; else ADefault.
QChar QtPatternSeparator(const QString& ALiteral, bool AFieldBetween, QChar ADefault)
{
    QString text;
    for (const QChar c : ALiteral)
        if (!c.isSpace() && c.category() != QChar::Other_Format)
            text += c;
    if (AFieldBetween || text.size() != 1 || text.at(0).isLetterOrNumber())
        return ADefault;
    return text.at(0);
}

// The numeric short date of a Qt short date pattern: day, month and year in the pattern's order
// with the "/" separator placeholder between them ("d/m/yyyy"), a month written with its name
// as a number, and four-digit years (two-digit years in stored dates would be ambiguous). The
// separator comes back in ASeparator ("/" when the pattern has none of its own).
QString NumericDateFormatOfQtPattern(const QString& APattern, QChar& ASeparator)
{
    QStringList fields; // in the pattern's order
    QString day;
    QString month;
    QString between;
    bool fieldBetween = false;
    for (const TQtPatternPiece& piece : SplitQtPattern(APattern)) {
        QString field;
        if (piece.Letter == u'd' && piece.Count <= 2 && day.isEmpty())
            field = day = QString(piece.Count, QLatin1Char('d'));
        else if (piece.Letter == u'M' && month.isEmpty())
            field = month = QString(piece.Count == 2 ? 2 : 1, QLatin1Char('m'));
        else if (piece.Letter == u'y' && !fields.contains(QStringLiteral("yyyy")))
            field = QStringLiteral("yyyy");
        if (!field.isEmpty()) {
            fields.append(field);
            continue;
        }
        if (fields.size() == 1) {
            if (piece.Letter == 0)
                between += piece.Text;
            else
                fieldBetween = true;
        }
    }
    ASeparator = QtPatternSeparator(between, fieldBetween || fields.size() < 2, QLatin1Char('/'));
    // Fields the pattern leaves out follow in the order month, day, year.
    if (month.isEmpty())
        fields.append(QStringLiteral("m"));
    if (day.isEmpty())
        fields.append(QStringLiteral("d"));
    if (!fields.contains(QStringLiteral("yyyy")))
        fields.append(QStringLiteral("yyyy"));
    return fields.join(QLatin1Char('/'));
}

// The numeric short and long times of a Qt time pattern: hours, minutes and (in the long form
// always) seconds with the ":" separator placeholder, and the AM/PM marker before or after them
// where the pattern has a twelve-hour clock with a marker and the locale names its halves of
// the day; else a 24-hour clock. Literal text goes. The separator comes back in ASeparator
// (":" when the pattern has none of its own).
void NumericTimeFormatsOfQtPattern(const QString& APattern, bool AHasMarkerTexts, QString& AShort, QString& ALong,
                                   QChar& ASeparator)
{
    QString hours;
    QString minutes;
    QString seconds;
    bool twelveHour = false;
    bool markerFirst = false;
    bool marker = false;
    QString between;
    bool fieldBetween = false;
    for (const TQtPatternPiece& piece : SplitQtPattern(APattern)) {
        const qsizetype width = piece.Count >= 2 ? 2 : 1;
        if ((piece.Letter == u'h' || piece.Letter == u'H') && hours.isEmpty()) {
            hours = QString(width, QLatin1Char('h'));
            twelveHour = piece.Letter == u'h';
        } else if (piece.Letter == u'm' && minutes.isEmpty()) {
            minutes = QString(width, QLatin1Char('n'));
        } else if (piece.Letter == u's' && seconds.isEmpty()) {
            seconds = QString(width, QLatin1Char('s'));
        } else if (piece.Letter == u'a' && !marker) {
            marker = true;
            markerFirst = hours.isEmpty();
        } else if (!hours.isEmpty() && minutes.isEmpty()) {
            if (piece.Letter == 0)
                between += piece.Text;
            else
                fieldBetween = true;
        }
    }
    ASeparator = QtPatternSeparator(between, fieldBetween || hours.isEmpty() || minutes.isEmpty(), QLatin1Char(':'));
    const bool hasSeconds = !seconds.isEmpty();
    if (hours.isEmpty())
        hours = QStringLiteral("hh");
    if (minutes.isEmpty())
        minutes = QStringLiteral("nn");
    if (seconds.isEmpty())
        seconds = QStringLiteral("ss");
    QString shortTime = hours + QLatin1Char(':') + minutes;
    QString longTime = shortTime + QLatin1Char(':') + seconds;
    if (hasSeconds)
        shortTime = longTime;
    if (marker && twelveHour && AHasMarkerTexts) {
        const QString ampm = QStringLiteral("ampm");
        shortTime = markerFirst ? ampm + QLatin1Char(' ') + shortTime : shortTime + QLatin1Char(' ') + ampm;
        longTime = markerFirst ? ampm + QLatin1Char(' ') + longTime : longTime + QLatin1Char(' ') + ampm;
    }
    AShort = shortTime;
    ALong = longTime;
}

} // namespace

TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings fs;
    fs.CurrencyString = QString(QChar(0x00A4));
    fs.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, dd mmmm yyyy");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    for (int i = 0; i < 12; ++i) {
        fs.LongMonthNames[i] = QString::fromLatin1(KMonthNames[i]);
        fs.ShortMonthNames[i] = fs.LongMonthNames[i].left(3);
    }
    for (int i = 0; i < 7; ++i) {
        fs.LongDayNames[i] = QString::fromLatin1(KDayNames[i]);
        fs.ShortDayNames[i] = fs.LongDayNames[i].left(3);
    }
    return fs;
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& ALocale)
{
    TFormatSettings fs = Invariant();
    fs.CurrencyString = ALocale.currencySymbol();
    fs.DecimalSeparator = ALocale.decimalPoint().isEmpty() ? QLatin1Char('.') : ALocale.decimalPoint().at(0);
    fs.ThousandSeparator = ALocale.groupSeparator().isEmpty() ? QLatin1Char(',') : ALocale.groupSeparator().at(0);
    // Without a grouping character the locale would use the decimal separator twice.
    if (fs.ThousandSeparator == fs.DecimalSeparator)
        fs.ThousandSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    fs.ListSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');

    // Dates and times to read back: numeric, in the locale's order, with one separator.
    fs.ShortDateFormat = NumericDateFormatOfQtPattern(ALocale.dateFormat(QLocale::ShortFormat), fs.DateSeparator);
    // The long form keeps its punctuation and names ("dddd, mmmm d, yyyy").
    fs.LongDateFormat = ConvertQtPattern(ALocale.dateFormat(QLocale::LongFormat));
    NumericTimeFormatsOfQtPattern(ALocale.timeFormat(QLocale::ShortFormat),
                                  !ALocale.amText().isEmpty() && !ALocale.pmText().isEmpty(), fs.ShortTimeFormat,
                                  fs.LongTimeFormat, fs.TimeSeparator);
    fs.TimeAMString = ALocale.amText();
    fs.TimePMString = ALocale.pmText();
    for (int i = 0; i < 12; ++i) {
        fs.LongMonthNames[i] = ALocale.standaloneMonthName(i + 1, QLocale::LongFormat);
        fs.ShortMonthNames[i] = ALocale.standaloneMonthName(i + 1, QLocale::ShortFormat);
    }
    for (int i = 0; i < 7; ++i) {
        const int qtDay = i == 0 ? 7 : i; // Qt counts Monday as 1 and Sunday as 7
        fs.LongDayNames[i] = ALocale.standaloneDayName(qtDay, QLocale::LongFormat);
        fs.ShortDayNames[i] = ALocale.standaloneDayName(qtDay, QLocale::ShortFormat);
    }
    fs.CurrencyDecimals = 2;
    return fs;
}

QLocale UserLocale()
{
    std::lock_guard<std::mutex> lock(GLocaleLock);
    if (!GProvider)
        GProvider = std::make_unique<TSystemLocaleProvider>();
    return GProvider->UserLocale();
}

void SetUserLocale(const QLocale& ALocale)
{
    std::lock_guard<std::mutex> lock(GLocaleLock);
    GProvider = std::make_unique<TFixedLocaleProvider>(ALocale);
    GSettings = std::make_unique<TFormatSettings>(TFormatSettings::FromLocale(ALocale));
}

void ResetUserLocale()
{
    std::lock_guard<std::mutex> lock(GLocaleLock);
    GProvider = std::make_unique<TSystemLocaleProvider>();
    GSettings = std::make_unique<TFormatSettings>(TFormatSettings::FromLocale(GProvider->UserLocale()));
}

const TFormatSettings& FormatSettings()
{
    std::lock_guard<std::mutex> lock(GLocaleLock);
    if (!GSettings) {
        if (!GProvider)
            GProvider = std::make_unique<TSystemLocaleProvider>();
        GSettings = std::make_unique<TFormatSettings>(TFormatSettings::FromLocale(GProvider->UserLocale()));
    }
    return *GSettings;
}

AnsiString UnicodeToAnsi(const QString& AText) { return AText.toLatin1(); }
QString AnsiToUnicode(const AnsiString& AText) { return QString::fromLatin1(AText); }

} // namespace velmora::core
