// Profile-string files: the line model (each line with its own end), lookups and in-place edits.
#include "platform/system/ProfileIniFile.h"

#include <QFile>
#include <QSaveFile>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::platform::system {

namespace {

struct TProfileLine {
    QString Text;
    QString Ending; // "\r\n", "\n", "\r" or empty for a last line without one
};

struct TProfileDocument {
    bool Bom = false;
    std::vector<TProfileLine> Lines;
};

constexpr char16_t ProfileBom = 0xFEFF;

bool IsProfileBlank(QChar AChar)
{
    return AChar == QLatin1Char(' ') || AChar == QLatin1Char('\t');
}

QString TrimProfileBlanks(QStringView AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && IsProfileBlank(AText[begin]))
        ++begin;
    while (end > begin && IsProfileBlank(AText[end - 1]))
        --end;
    return AText.mid(begin, end - begin).toString();
}

bool SameProfileName(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

std::optional<TProfileDocument> LoadProfileDocument(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    TProfileDocument document;
    if (!text.isEmpty() && text.front() == QChar(ProfileBom)) {
        document.Bom = true;
        text.remove(0, 1);
    }
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        TProfileLine line;
        line.Text = text.mid(start, end - start);
        if (end < size) {
            if (text[end] == QLatin1Char('\r') && end + 1 < size && text[end + 1] == QLatin1Char('\n'))
                line.Ending = QStringLiteral("\r\n");
            else
                line.Ending = text.mid(end, 1);
        }
        start = end + line.Ending.size();
        document.Lines.push_back(std::move(line));
    }
    return document;
}

bool SaveProfileDocument(const QString& AFileName, const TProfileDocument& ADocument)
{
    QString text;
    if (ADocument.Bom)
        text.append(QChar(ProfileBom));
    for (const TProfileLine& line : ADocument.Lines) {
        text.append(line.Text);
        text.append(line.Ending);
    }
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// The line end new lines get: the file's first one, else the platform's.
QString ProfileLineEnding(const TProfileDocument& ADocument)
{
    for (const TProfileLine& line : ADocument.Lines)
        if (!line.Ending.isEmpty())
            return line.Ending;
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

// The section name of a "[name]" line.
std::optional<QString> ProfileSectionName(const QString& ALine)
{
    const QString trimmed = TrimProfileBlanks(ALine);
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        close = trimmed.size();
    return TrimProfileBlanks(QStringView(trimmed).mid(1, close - 1));
}

bool IsProfileComment(const QString& ALine)
{
    const QString trimmed = TrimProfileBlanks(ALine);
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// A "key = value" line: its key and where its value begins (after "=" and the blanks after it).
struct TProfileKeyLine {
    QString Key;
    qsizetype ValueStart = 0;
};

std::optional<TProfileKeyLine> ProfileKeyLine(const QString& ALine)
{
    if (IsProfileComment(ALine) || ProfileSectionName(ALine))
        return std::nullopt;
    const qsizetype equals = ALine.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    TProfileKeyLine result;
    result.Key = TrimProfileBlanks(QStringView(ALine).left(equals));
    if (result.Key.isEmpty())
        return std::nullopt;
    qsizetype start = equals + 1;
    while (start < ALine.size() && IsProfileBlank(ALine[start]))
        ++start;
    result.ValueStart = start;
    return result;
}

// The line range [first, last) of the first section of that name, the header excluded.
struct TProfileSectionRange {
    std::size_t Header = 0;
    std::size_t First = 0;
    std::size_t Last = 0;
};

std::optional<TProfileSectionRange> FindProfileSection(const TProfileDocument& ADocument, const QString& ASection)
{
    const std::size_t count = ADocument.Lines.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto name = ProfileSectionName(ADocument.Lines[i].Text);
        if (!name || !SameProfileName(*name, ASection))
            continue;
        TProfileSectionRange range;
        range.Header = i;
        range.First = i + 1;
        range.Last = range.First;
        while (range.Last < count && !ProfileSectionName(ADocument.Lines[range.Last].Text))
            ++range.Last;
        return range;
    }
    return std::nullopt;
}

std::optional<std::size_t> FindProfileKey(const TProfileDocument& ADocument, const TProfileSectionRange& ARange,
                                          const QString& AKey)
{
    for (std::size_t i = ARange.First; i < ARange.Last; ++i) {
        const auto keyLine = ProfileKeyLine(ADocument.Lines[i].Text);
        if (keyLine && SameProfileName(keyLine->Key, AKey))
            return i;
    }
    return std::nullopt;
}

} // namespace

TProfileIniFile::TProfileIniFile(QString AFileName) : FFileName(std::move(AFileName)) {}

bool TProfileIniFile::ReadRawValue(const QString& ASection, const QString& AKey, QString& AValue) const
{
    const auto document = LoadProfileDocument(FFileName);
    if (!document)
        return false;
    const auto range = FindProfileSection(*document, ASection);
    if (!range)
        return false;
    const auto index = FindProfileKey(*document, *range, AKey);
    if (!index)
        return false;
    const QString& line = document->Lines[*index].Text;
    AValue = TrimProfileBlanks(QStringView(line).mid(ProfileKeyLine(line)->ValueStart));
    return true;
}

QString TProfileIniFile::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const
{
    QString value;
    if (!ReadRawValue(ASection, AKey, value))
        return ADefault.left(MaxValueLength);
    if (value.size() >= 2 && value.front() == value.back()
        && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value.left(MaxValueLength);
}

bool TProfileIniFile::WriteString(const QString& ASection, const QString& AKey, const QString& AValue)
{
    TProfileDocument document = LoadProfileDocument(FFileName).value_or(TProfileDocument{});
    const QString ending = ProfileLineEnding(document);
    const QString newLine = AKey + QLatin1Char('=') + AValue;
    const auto range = FindProfileSection(document, ASection);
    if (!range) {
        if (!document.Lines.empty() && document.Lines.back().Ending.isEmpty())
            document.Lines.back().Ending = ending;
        document.Lines.push_back({QLatin1Char('[') + ASection + QLatin1Char(']'), ending});
        document.Lines.push_back({newLine, ending});
        return SaveProfileDocument(FFileName, document);
    }
    if (const auto index = FindProfileKey(document, *range, AKey)) {
        QString& line = document.Lines[*index].Text;
        line = line.left(ProfileKeyLine(line)->ValueStart) + AValue;
        return SaveProfileDocument(FFileName, document);
    }
    // After the section's last line that is not blank, so the blank lines before the next
    // section stay where they are.
    std::size_t insertAt = range->First;
    for (std::size_t i = range->First; i < range->Last; ++i)
        if (!TrimProfileBlanks(document.Lines[i].Text).isEmpty())
            insertAt = i + 1;
    if (insertAt > 0 && document.Lines[insertAt - 1].Ending.isEmpty())
        document.Lines[insertAt - 1].Ending = ending;
    document.Lines.insert(document.Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), {newLine, ending});
    return SaveProfileDocument(FFileName, document);
}

bool TProfileIniFile::DeleteKey(const QString& ASection, const QString& AKey)
{
    auto document = LoadProfileDocument(FFileName);
    if (!document)
        return true;
    const auto range = FindProfileSection(*document, ASection);
    if (!range)
        return true;
    bool changed = false;
    for (std::size_t i = range->Last; i > range->First; --i) {
        const auto keyLine = ProfileKeyLine(document->Lines[i - 1].Text);
        if (keyLine && SameProfileName(keyLine->Key, AKey)) {
            document->Lines.erase(document->Lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
            changed = true;
        }
    }
    return !changed || SaveProfileDocument(FFileName, *document);
}

bool TProfileIniFile::EraseSection(const QString& ASection)
{
    auto document = LoadProfileDocument(FFileName);
    if (!document)
        return true;
    const auto range = FindProfileSection(*document, ASection);
    if (!range)
        return true;
    document->Lines.erase(document->Lines.begin() + static_cast<std::ptrdiff_t>(range->Header),
                          document->Lines.begin() + static_cast<std::ptrdiff_t>(range->Last));
    return SaveProfileDocument(FFileName, *document);
}

bool TProfileIniFile::SectionExists(const QString& ASection) const
{
    const auto document = LoadProfileDocument(FFileName);
    return document && FindProfileSection(*document, ASection).has_value();
}

bool TProfileIniFile::ValueExists(const QString& ASection, const QString& AKey) const
{
    QString value;
    return ReadRawValue(ASection, AKey, value);
}

QStringList TProfileIniFile::ReadSection(const QString& ASection) const
{
    QStringList keys;
    const auto document = LoadProfileDocument(FFileName);
    if (!document)
        return keys;
    const auto range = FindProfileSection(*document, ASection);
    if (!range)
        return keys;
    for (std::size_t i = range->First; i < range->Last; ++i) {
        const auto keyLine = ProfileKeyLine(document->Lines[i].Text);
        if (keyLine && !keys.contains(keyLine->Key, Qt::CaseInsensitive))
            keys.append(keyLine->Key);
    }
    return keys;
}

QStringList TProfileIniFile::ReadSections() const
{
    QStringList sections;
    const auto document = LoadProfileDocument(FFileName);
    if (!document)
        return sections;
    for (const TProfileLine& line : document->Lines)
        if (const auto name = ProfileSectionName(line.Text); name && !sections.contains(*name, Qt::CaseInsensitive))
            sections.append(*name);
    return sections;
}

} // namespace velmora::platform::system
