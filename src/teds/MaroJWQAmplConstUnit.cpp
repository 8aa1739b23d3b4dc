// The adapter type table: the built-in rows, the reader of the data file and the look-up.
#include "teds/MaroJWQAmplConstUnit.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>
#include <mutex>

namespace velmora::teds {

namespace {

// Builds the table of adapter types and finds the row for a header. JWQTypes serves the shared
// table: two built-in rows, followed by the rows LoadJWQTypes gets from ParseJWQTypeRows once the
// file exists. FindJWQType takes the first matching row, so table order is priority, and falls
// back to the not-found row. A malformed line throws an exception that names the file, line and
// reason.
constexpr int KJWQTypeFieldCount = 22;

// Reads one line's fields left to right, with FIndex moved on by each read, so the calls must
// follow the column order. It holds references to the field list and file name, which must outlive
// it.
class TJWQTypeLineReader {
public:
    TJWQTypeLineReader(const QStringList& AFields, const QString& AFileName, int ALine)
        : FFields(AFields), FFileName(AFileName), FLine(ALine) {}

    AnsiString Text() { return core::UnicodeToAnsi(FFields[FIndex++]); }
    std::int32_t Integer()
    {
        std::int32_t value = 0;
        // FIndex is still on the failing field, so adding 1 gives the column counted from 1.
        if (!core::TryStrToInt(FFields[FIndex].trimmed(), value))
            Fail(QStringLiteral("field %1 is not an integer").arg(FIndex + 1));
        ++FIndex;
        return value;
    }
    double Number()
    {
        double value = 0;
        // Invariant settings keep the file's decimal sign independent of the computer's locale.
        if (!core::TryStrToFloat(FFields[FIndex].trimmed(), value, core::TFormatSettings::Invariant()))
            Fail(QStringLiteral("field %1 is not a number").arg(FIndex + 1));
        ++FIndex;
        return value;
    }
    float Single() { return static_cast<float>(Number()); }
    bool Boolean()
    {
        const QString field = FFields[FIndex].trimmed();
        if (field != QLatin1String("0") && field != QLatin1String("1"))
            Fail(QStringLiteral("field %1 is not 0 or 1").arg(FIndex + 1));
        ++FIndex;
        return field == QLatin1String("1");
    }
    [[noreturn]] void Fail(const QString& AReason) const
    {
        throw core::Exception(QStringLiteral("%1: line %2: %3").arg(FFileName).arg(FLine).arg(AReason));
    }

private:
    const QStringList& FFields;
    const QString& FFileName;
    int FLine;
    int FIndex = 0;
};

bool JWQTypeRowMatches(const TJWQType& ARow, const TJWQHeader& AHeader)
{
    const bool sameIdentity = ARow.Nr == AHeader.Nr && ARow.VerChr == AHeader.VerChr && ARow.VerNr == AHeader.VerNr;
    const bool makerTemplate = ARow.ManID == AHeader.HeaderManID && AHeader.HeaderManID == AHeader.TemplateManID;
    // ID 30 needs a template maker of 0, while 8, 9 and 10 need it equal to the header's maker. ID
    // 9 compares the makers alone, so the first row of that maker wins.
    switch (AHeader.TemplateID) {
    case 30: return ARow.ManID == AHeader.HeaderManID && AHeader.TemplateManID == 0 && sameIdentity;
    case 8: return makerTemplate && sameIdentity;
    case 9: return makerTemplate;
    case 10: return makerTemplate && ARow.JWQTypeNew == AHeader.JWQTypeNew;
    default: return false;
    }
}

} // namespace

std::vector<TJWQType> BuiltInJWQTypes()
{
    TJWQType chargeAdapter;
    chargeAdapter.ManID = 106;
    chargeAdapter.Nr = -1;
    chargeAdapter.ModelName = "QRN-PEL-ADAPTER";
    chargeAdapter.MUnit = "V";
    chargeAdapter.DefScaleX1 = -5;
    chargeAdapter.DefScaleX2 = 5;
    chargeAdapter.ScaleY1 = -5;
    chargeAdapter.ScaleY2 = 5;
    chargeAdapter.DefExc = chargeAdapter.MinExc = chargeAdapter.MaxExc = -1;
    chargeAdapter.MinRange = chargeAdapter.MaxRange = -1;
    chargeAdapter.Measurement = "VOLTAGE";

    TJWQType notFound = chargeAdapter;
    notFound.ManID = 0;
    notFound.ModelName = "JWQ-NOT-FOUND";
    notFound.VerChr = "A";
    notFound.VerNr = 1;
    // The order matters: FindJWQType picks the fallback by its fixed index KJWQTypeNotFoundRow.
    return {chargeAdapter, notFound};
}

std::vector<TJWQType> ParseJWQTypeRows(const QString& AText, const QString& AFileName)
{
    std::vector<TJWQType> rows;
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A # marks a comment only in the first column; with a space before it the line is read as
        // data and has to pass the field count.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        TJWQTypeLineReader reader(fields, AFileName, i + 1);
        // Has to precede the reads, which index without a bounds test. Empty fields count, so a
        // line needs exactly 21 tabs.
        if (fields.size() != KJWQTypeFieldCount)
            reader.Fail(QStringLiteral("%1 fields instead of %2").arg(fields.size()).arg(KJWQTypeFieldCount));
        TJWQType row;
        row.ManID = reader.Integer();
        row.Nr = reader.Integer();
        row.VerChr = reader.Text();
        row.VerNr = reader.Integer();
        row.ModelName = reader.Text();
        row.MUnit = reader.Text();
        row.DefScaleX1 = reader.Single();
        row.DefScaleX2 = reader.Single();
        row.ScaleY1 = reader.Single();
        row.ScaleY2 = reader.Single();
        row.DefExc = reader.Single();
        row.MinExc = reader.Single();
        row.MaxExc = reader.Single();
        row.MinRange = reader.Single();
        row.MaxRange = reader.Single();
        row.ACCoupling = reader.Number();
        row.Bandwidth = reader.Single();
        row.Measurement = reader.Text();
        row.ShowOffline = reader.Boolean();
        row.JWQTypeNew = reader.Integer();
        row.ExtShuntRes = reader.Single();
        row.ExtShuntPow = reader.Single();
        rows.push_back(row);
    }
    return rows;
}

std::vector<TJWQType> LoadJWQTypes(const QString& AFileName)
{
    std::vector<TJWQType> rows = BuiltInJWQTypes();
    QFile file(AFileName);
    if (file.open(QIODevice::ReadOnly)) {
        // The limit counts the built-in rows too. Rows beyond it are dropped, though the whole
        // text is parsed first, so a bad line there still throws.
        for (const TJWQType& row : ParseJWQTypeRows(QString::fromUtf8(file.readAll()), AFileName))
            if (static_cast<int>(rows.size()) < KJWQTypeRowsMax)
                rows.push_back(row);
    }
    return rows;
}

const std::vector<TJWQType>& JWQTypes()
{
    // The templates folder's table, read once the file is there: a look-up before the program's
    // folder holds its templates gets the built-in rows, and the file is looked for again next time
    // (the table does not stay without the folder's adapter types).
    static std::mutex lock;
    static std::unique_ptr<const std::vector<TJWQType>> loaded;
    static const std::vector<TJWQType> builtIn = BuiltInJWQTypes();
    const std::lock_guard guard(lock);
    if (loaded)
        return *loaded;
    const QString fileName = core::GetTemplatesFolder() + QStringLiteral("/TEDS/AdapterTypes.txt");
    if (!QFileInfo::exists(fileName))
        return builtIn;
    // If parsing throws, loaded stays empty and the next call reads the file again. Once set it is
    // not replaced, so the returned reference stays valid after the lock is released.
    loaded = std::make_unique<const std::vector<TJWQType>>(LoadJWQTypes(fileName));
    return *loaded;
}

TJWQType FindJWQType(const TJWQHeader& AHeader) { return FindJWQType(AHeader, JWQTypes()); }

TJWQType FindJWQType(const TJWQHeader& AHeader, const std::vector<TJWQType>& ATable)
{
    for (const TJWQType& row : ATable)
        if (JWQTypeRowMatches(row, AHeader))
            return row;
    // A short table falls back to a temporary built-in one; returning by value copies the row
    // before that temporary is gone.
    return ATable.size() > KJWQTypeNotFoundRow ? ATable[KJWQTypeNotFoundRow] : BuiltInJWQTypes()[KJWQTypeNotFoundRow];
}

} // namespace velmora::teds
