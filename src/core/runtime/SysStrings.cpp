// Text helpers of the runtime library: ASCII and locale-aware case folding and comparison,
// trimming, quoting, replacing, file-name parts, and the delimited string list with its
// name=value, delimited-text and line-text conventions.
#include "core/runtime/SysUtils.h"

#include "core/i18n/ResourceStrings.h"

#include <QCollator>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace velmora::core {

namespace {

constexpr char16_t KBlank = u' ';

bool IsSpaceOrControl(QChar AChar) { return AChar.unicode() <= KBlank; }

int Sign(int AValue) { return (AValue > 0) - (AValue < 0); }

// One collator per thread for the user's locale, made again when the locale changes. QCollator
// objects are not safe to share between threads.
QCollator& UserCollator()
{
    thread_local std::optional<QLocale> locale;
    thread_local std::optional<QCollator> collator;
    const QLocale current = UserLocale();
    if (!collator || !locale || *locale != current) {
        collator.emplace(current);
        collator->setCaseSensitivity(Qt::CaseSensitive);
        locale = current;
    }
    return *collator;
}

// The quoted text starting at AIndex (which holds AQuote): the characters up to the first quote
// that is not doubled, doubled quotes made single. AIndex ends after the closing quote, or at
// the end of the text when there is none.
QString ExtractQuoted(const QString& AText, qsizetype& AIndex, QChar AQuote)
{
    QString result;
    qsizetype i = AIndex + 1;
    const qsizetype n = AText.size();
    while (i < n) {
        const QChar c = AText.at(i);
        if (c == AQuote) {
            if (i + 1 < n && AText.at(i + 1) == AQuote) {
                result += AQuote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        result += c;
        ++i;
    }
    AIndex = i;
    return result;
}

bool IsPathDelimiter(QChar AChar)
{
    return AChar == QLatin1Char('/') || AChar == QLatin1Char('\\');
}

// The ":" after a drive letter ("C:").
bool IsDriveColon(const QString& AFileName, qsizetype AIndex)
{
    if (AIndex != 1 || AFileName.at(1) != QLatin1Char(':'))
        return false;
    const char16_t drive = AFileName.at(0).unicode();
    return (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
}

// The index of the last path delimiter or drive colon, -1 when there is none. With
// AWithDot the last "." counts as well.
qsizetype LastNameDelimiter(const QString& AFileName, bool AWithDot)
{
    for (qsizetype i = AFileName.size() - 1; i >= 0; --i) {
        const QChar c = AFileName.at(i);
        if (IsPathDelimiter(c) || IsDriveColon(AFileName, i) || (AWithDot && c == QLatin1Char('.')))
            return i;
    }
    return -1;
}

[[noreturn]] void IndexError(int AIndex)
{
    throw ERangeError(TranslateResourceText(QStringLiteral("List index out of bounds (%1)")).arg(AIndex));
}

QString BuildDelimited(const QStringList& AItems, QChar ADelimiter, QChar AQuote, bool AStrict)
{
    if (AItems.size() == 1 && AItems.first().isEmpty())
        return QString(AQuote) + AQuote;
    QString result;
    for (qsizetype i = 0; i < AItems.size(); ++i) {
        const QString& item = AItems.at(i);
        const bool needsQuotes = std::any_of(item.cbegin(), item.cend(), [&](QChar c) {
            return c == AQuote || c == ADelimiter || c.unicode() == 0 || (!AStrict && IsSpaceOrControl(c));
        });
        if (i > 0)
            result += ADelimiter;
        result += needsQuotes ? AnsiQuotedStr(item, AQuote) : item;
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Case folding and comparison

QString UpperCase(const QString& AText)
{
    QString result = AText;
    for (QChar& c : result)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(static_cast<char16_t>(c.unicode() - (u'a' - u'A')));
    return result;
}

QString LowerCase(const QString& AText)
{
    QString result = AText;
    for (QChar& c : result)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(static_cast<char16_t>(c.unicode() + (u'a' - u'A')));
    return result;
}

int CompareText(const QString& A, const QString& B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A.at(i).unicode();
        char16_t b = B.at(i).unicode();
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - (u'a' - u'A'));
        if (b >= u'a' && b <= u'z')
            b = static_cast<char16_t>(b - (u'a' - u'A'));
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
    }
    return Sign(static_cast<int>(A.size() - B.size()));
}

bool SameText(const QString& A, const QString& B)
{
    return A.size() == B.size() && CompareText(A, B) == 0;
}

int CompareStr(const QString& A, const QString& B)
{
    return Sign(QString::compare(A, B, Qt::CaseSensitive));
}

QString AnsiUpperCase(const QString& AText) { return UserLocale().toUpper(AText); }

QString AnsiLowerCase(const QString& AText) { return UserLocale().toLower(AText); }

bool AnsiSameText(const QString& A, const QString& B)
{
    return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

// The collation of the user's locale; texts it ranks alike but that differ (canonically
// equivalent forms, ignorable characters) are ordered by their code units, so that 0 means equal.
int AnsiCompareStr(const QString& A, const QString& B)
{
    if (A == B)
        return 0;
    const int result = UserCollator().compare(A, B);
    return result != 0 ? Sign(result) : CompareStr(A, B);
}

// Both texts case-folded, then compared as AnsiCompareStr: 0 exactly when AnsiSameText holds.
int AnsiCompareText(const QString& A, const QString& B)
{
    const QString a = A.toCaseFolded();
    const QString b = B.toCaseFolded();
    if (a == b)
        return 0;
    const int result = UserCollator().compare(a, b);
    return result != 0 ? Sign(result) : CompareStr(a, b);
}

// ---------------------------------------------------------------------------------------------
// Trimming, quoting and replacing

QString Trim(const QString& AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size() - 1;
    while (first <= last && IsSpaceOrControl(AText.at(first)))
        ++first;
    while (last >= first && IsSpaceOrControl(AText.at(last)))
        --last;
    return AText.mid(first, last - first + 1);
}

QString TrimLeft(const QString& AText)
{
    qsizetype first = 0;
    while (first < AText.size() && IsSpaceOrControl(AText.at(first)))
        ++first;
    return AText.mid(first);
}

QString TrimRight(const QString& AText)
{
    qsizetype last = AText.size() - 1;
    while (last >= 0 && IsSpaceOrControl(AText.at(last)))
        --last;
    return AText.left(last + 1);
}

QString QuotedStr(const QString& AText) { return AnsiQuotedStr(AText, QLatin1Char('\'')); }

QString AnsiQuotedStr(const QString& AText, QChar AQuote)
{
    QString result;
    result.reserve(AText.size() + 2);
    result += AQuote;
    for (QChar c : AText) {
        result += c;
        if (c == AQuote)
            result += AQuote;
    }
    result += AQuote;
    return result;
}

// A text that neither starts nor ends with the quote, and an unterminated quoted text, come
// back unchanged; otherwise the quoted part up to the first single closing quote.
QString AnsiDequotedStr(const QString& AText, QChar AQuote)
{
    if (AText.isEmpty() || AText.at(0) != AQuote)
        return AText;
    qsizetype end = 0;
    const QString result = ExtractQuoted(AText, end, AQuote);
    if ((result.isEmpty() || end >= AText.size()) && AText.at(AText.size() - 1) != AQuote)
        return AText;
    return result;
}

QString StringReplace(const QString& AText, const QString& AOld, const QString& ANew, int AFlags)
{
    if (AOld.isEmpty())
        return AText;
    const Qt::CaseSensitivity cs = (AFlags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = AText.indexOf(AOld, from, cs);
        if (at < 0)
            break;
        result += QStringView(AText).mid(from, at - from);
        result += ANew;
        from = at + AOld.size();
        if (!(AFlags & rfReplaceAll))
            break;
    }
    result += QStringView(AText).mid(from);
    return result;
}

// ---------------------------------------------------------------------------------------------
// File names

// An empty path stays empty: a lone delimiter would turn "the current folder" into the root.
// The delimiter added is the one the path already uses, "/" when it has none.
QString IncludeTrailingPathDelimiter(const QString& APath)
{
    if (APath.isEmpty() || IsPathDelimiter(APath.back()))
        return APath;
    const bool backslashes = APath.contains(QLatin1Char('\\')) && !APath.contains(QLatin1Char('/'));
    return APath + (backslashes ? QLatin1Char('\\') : QLatin1Char('/'));
}

QString ExcludeTrailingPathDelimiter(const QString& APath)
{
    if (!APath.isEmpty() && IsPathDelimiter(APath.back()))
        return APath.left(APath.size() - 1);
    return APath;
}

QString ExtractFileName(const QString& AFileName)
{
    return AFileName.mid(LastNameDelimiter(AFileName, false) + 1);
}

QString ExtractFilePath(const QString& AFileName)
{
    return AFileName.left(LastNameDelimiter(AFileName, false) + 1);
}

// The folder without its trailing delimiter, except where the delimiter is the root ("/",
// "C:\") or follows another delimiter.
QString ExtractFileDir(const QString& AFileName)
{
    qsizetype i = LastNameDelimiter(AFileName, false);
    if (i > 0 && IsPathDelimiter(AFileName.at(i)) && !IsPathDelimiter(AFileName.at(i - 1)) &&
        !IsDriveColon(AFileName, i - 1))
        --i;
    return AFileName.left(i + 1);
}

QString ExtractFileExt(const QString& AFileName)
{
    const qsizetype i = LastNameDelimiter(AFileName, true);
    if (i >= 0 && AFileName.at(i) == QLatin1Char('.'))
        return AFileName.mid(i);
    return QString();
}

QString ChangeFileExt(const QString& AFileName, const QString& AExtension)
{
    qsizetype i = LastNameDelimiter(AFileName, true);
    if (i < 0 || AFileName.at(i) != QLatin1Char('.'))
        i = AFileName.size();
    return AFileName.left(i) + AExtension;
}

// ---------------------------------------------------------------------------------------------
// TStringList

TStringList::TStringList(const QStringList& ALines) : FItems(ALines) {}

const QString& TStringList::operator[](int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        IndexError(AIndex);
    return FItems.at(AIndex);
}

QString& TStringList::operator[](int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        IndexError(AIndex);
    return FItems[AIndex];
}

int TStringList::Compare(const QString& A, const QString& B) const
{
    return FCaseSensitive ? AnsiCompareStr(A, B) : AnsiCompareText(A, B);
}

// Binary search of a sorted list. AIndex is the position of the match (the first of equal
// items when duplicates are accepted) or the position where AText belongs.
bool TStringList::Find(const QString& AText, int& AIndex) const
{
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = Compare(FItems.at(middle), AText);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != dupAccept)
                    low = middle;
            }
        }
    }
    AIndex = low;
    return found;
}

int TStringList::Add(const QString& AText)
{
    int index = Count();
    if (FSorted && Find(AText, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw Exception(TranslateResourceText(QStringLiteral("String list does not allow duplicates")));
    }
    FItems.insert(index, AText);
    return index;
}

void TStringList::AddStrings(const QStringList& ALines)
{
    BeginUpdate();
    for (const QString& line : ALines)
        Add(line);
    EndUpdate();
}

void TStringList::Insert(int AIndex, const QString& AText)
{
    if (FSorted)
        throw Exception(TranslateResourceText(QStringLiteral("Operation not allowed on sorted list")));
    if (AIndex < 0 || AIndex > Count())
        IndexError(AIndex);
    FItems.insert(AIndex, AText);
}

void TStringList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        IndexError(AIndex);
    FItems.removeAt(AIndex);
}

void TStringList::Clear() { FItems.clear(); }

void TStringList::Exchange(int AIndex1, int AIndex2)
{
    if (AIndex1 < 0 || AIndex1 >= Count())
        IndexError(AIndex1);
    if (AIndex2 < 0 || AIndex2 >= Count())
        IndexError(AIndex2);
    FItems.swapItemsAt(AIndex1, AIndex2);
}

void TStringList::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const QString& A, const QString& B) { return Compare(A, B) < 0; });
}

int TStringList::IndexOf(const QString& AText) const
{
    if (FSorted) {
        int index = 0;
        return Find(AText, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(FItems.at(i), AText) == 0)
            return i;
    return -1;
}

void TStringList::SetCaseSensitive(bool AValue)
{
    if (AValue == FCaseSensitive)
        return;
    FCaseSensitive = AValue;
    if (FSorted)
        Sort();
}

void TStringList::SetSorted(bool AValue)
{
    if (AValue && !FSorted)
        Sort();
    FSorted = AValue;
}

QString TStringList::Names(int AIndex) const
{
    const QString& line = (*this)[AIndex];
    const qsizetype at = line.indexOf(FNameValueSeparator);
    return at < 0 ? QString() : line.left(at);
}

QString TStringList::ValueFromIndex(int AIndex) const
{
    const QString& line = (*this)[AIndex];
    const qsizetype at = line.indexOf(FNameValueSeparator);
    return at < 0 ? QString() : line.mid(at + 1);
}

// Lines without the separator have no name and never match.
int TStringList::IndexOfName(const QString& AName) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString& line = FItems.at(i);
        const qsizetype at = line.indexOf(FNameValueSeparator);
        if (at >= 0 && Compare(line.left(at), AName) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString& AName) const
{
    const int index = IndexOfName(AName);
    return index < 0 ? QString() : ValueFromIndex(index);
}

// On a sorted list a changed line moves to its sorted position.
void TStringList::SetValues(const QString& AName, const QString& AValue)
{
    const int index = IndexOfName(AName);
    if (AValue.isEmpty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    const QString line = AName + FNameValueSeparator + AValue;
    if (index < 0) {
        Add(line);
    } else if (!FSorted) {
        FItems[index] = line;
    } else {
        Delete(index);
        Add(line);
    }
}

QString TStringList::DelimitedText() const
{
    return BuildDelimited(FItems, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// Items are separated by the delimiter; non-strict, also by runs of blanks and control
// characters, which are skipped around items. An item starting with the quote runs to the
// closing quote. A delimiter at the very end adds an empty item.
void TStringList::SetDelimitedText(const QString& AText)
{
    BeginUpdate();
    Clear();
    const qsizetype n = AText.size();
    const auto skipBlanks = [&](qsizetype& AIndex) {
        if (!FStrictDelimiter)
            while (AIndex < n && IsSpaceOrControl(AText.at(AIndex)))
                ++AIndex;
    };
    qsizetype i = 0;
    skipBlanks(i);
    while (i < n) {
        QString item;
        if (AText.at(i) == FQuoteChar) {
            item = ExtractQuoted(AText, i, FQuoteChar);
        } else {
            const qsizetype start = i;
            while (i < n && AText.at(i) != FDelimiter && (FStrictDelimiter || !IsSpaceOrControl(AText.at(i))))
                ++i;
            item = AText.mid(start, i - start);
        }
        Add(item);
        skipBlanks(i);
        if (i < n && AText.at(i) == FDelimiter) {
            if (i + 1 == n)
                Add(QString());
            ++i;
            skipBlanks(i);
        }
    }
    EndUpdate();
}

QString TStringList::CommaText() const
{
    return BuildDelimited(FItems, QLatin1Char(','), QLatin1Char('"'), false);
}

void TStringList::SetCommaText(const QString& AText)
{
    const QChar delimiter = FDelimiter;
    const QChar quote = FQuoteChar;
    const bool strict = FStrictDelimiter;
    FDelimiter = QLatin1Char(',');
    FQuoteChar = QLatin1Char('"');
    FStrictDelimiter = false;
    try {
        SetDelimitedText(AText);
    } catch (...) {
        FDelimiter = delimiter;
        FQuoteChar = quote;
        FStrictDelimiter = strict;
        throw;
    }
    FDelimiter = delimiter;
    FQuoteChar = quote;
    FStrictDelimiter = strict;
}

QString TStringList::Text() const
{
    QString result;
    for (const QString& line : FItems) {
        result += line;
        result += QLatin1String("\r\n");
    }
    return result;
}

void TStringList::SetText(const QString& AText)
{
    BeginUpdate();
    Clear();
    const qsizetype n = AText.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        Add(AText.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && AText.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        Add(AText.mid(start));
    EndUpdate();
}

void TStringList::LoadFromFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EStreamError(TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2")).arg(AFileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EStreamError(TranslateResourceText(QStringLiteral("Cannot read file \"%1\". %2")).arg(AFileName, file.errorString()));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    SetText(QString::fromUtf8(bytes));
}

// Written to a temporary file that replaces the old one only when complete, so that a failed
// write leaves the previous contents in place.
void TStringList::SaveToFile(const QString& AFileName) const
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EStreamError(TranslateResourceText(QStringLiteral("Cannot create file \"%1\". %2")).arg(AFileName, file.errorString()));
    const QByteArray bytes = Text().toUtf8();
    // Flushed first: commit does not notice when flushing the buffered bytes fails.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw EStreamError(TranslateResourceText(QStringLiteral("Cannot write file \"%1\". %2")).arg(AFileName, file.errorString()));
}

} // namespace velmora::core
