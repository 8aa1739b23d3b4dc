// Tests of the adapter type table: the built-in rows, the look-up rule of each template ID on a
// small table, the data file reader with its limits, and the coded filter value test.
#include "teds/MaroJWQAmplConstUnit.h"

#include "core/runtime/Exception.h"
#include "teds/AmplConstUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::teds;

namespace {

// Sets only the fields the look-up cases vary, plus the model name that identifies the answer. The
// other fields keep whatever TJWQType starts with, so don't compare them on these rows.
TJWQType JWQFixtureRow(std::int32_t AManID, std::int32_t ANr, const char* AVerChr, std::int32_t AVerNr,
                       const char* AModelName, std::int32_t AJWQTypeNew)
{
    TJWQType row;
    row.ManID = AManID;
    row.Nr = ANr;
    row.VerChr = AVerChr;
    row.VerNr = AVerNr;
    row.ModelName = AModelName;
    row.JWQTypeNew = AJWQTypeNew;
    return row;
}

// The defaults let a case spell out only what its template ID is matched on. The braces fill
// TJWQHeader by position, so these values must stay in its member order; swapping two neighbouring
// integers would still compile.
TJWQHeader JWQFixtureHeader(std::int32_t ATemplateID, std::int32_t AHeaderManID, std::int32_t ATemplateManID,
                            std::int32_t ANr = 0, const char* AVerChr = "", std::int32_t AVerNr = 0,
                            std::int32_t AJWQTypeNew = 0)
{
    return {ATemplateID, AHeaderManID, ATemplateManID, ANr, AVerChr, AVerNr, AJWQTypeNew};
}

} // namespace

TEST(JWQTypes, BuiltInRowsAreTheChargeAdapterAndTheNotFoundRow)
{
    const std::vector<TJWQType> rows = BuiltInJWQTypes();
    // Stops the test here on a wrong size, because the checks below index both rows directly.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ManID, 106);
    EXPECT_EQ(rows[0].Nr, -1);
    EXPECT_EQ(rows[0].Measurement, "VOLTAGE");
    EXPECT_EQ(rows[0].DefScaleX1, -5.0f);
    EXPECT_EQ(rows[0].DefScaleX2, 5.0f);
    EXPECT_EQ(rows[0].ScaleY1, -5.0f);
    EXPECT_EQ(rows[0].ScaleY2, 5.0f);
    EXPECT_EQ(rows[1].ModelName, "JWQ-NOT-FOUND");
    EXPECT_EQ(rows[1].Nr, -1);
    EXPECT_EQ(rows[1].VerChr, "A");
    EXPECT_EQ(rows[1].VerNr, 1);
    EXPECT_EQ(rows[1].Measurement, "VOLTAGE");
    EXPECT_EQ(rows[1].ScaleY1, -5.0f);
    EXPECT_EQ(rows[1].ScaleY2, 5.0f);
}

TEST(JWQTypes, EachTemplateIDHasItsOwnMatchRule)
{
    // Starting from the built-in rows keeps the not-found row in the table. Each added row then
    // serves one rule: JWQ-12 for template 8, STD-30 for template 30 and KVI-41 for template 10,
    // which is found through its type number 41 because its Nr is just -1.
    std::vector<TJWQType> table = BuiltInJWQTypes();
    table.push_back(JWQFixtureRow(106, 12, "B", 3, "JWQ-12", 0));
    table.push_back(JWQFixtureRow(23, 7, "C", 2, "STD-30", 0));
    table.push_back(JWQFixtureRow(106, -1, "", 0, "KVI-41", 41));
    const QByteArray charge = table[0].ModelName;
    struct Case {
        const char* Name;
        TJWQHeader Header;
        QByteArray Model;
    };
    // Matching headers stand beside variants with one field changed, so a failure points at the
    // field the rule mishandles. With template 8, maker 106, number 12, "B" and version 3 give
    // JWQ-12, while "b" or version 4 gives the not-found row. The template maker counts in
    // opposite ways: template 8 fails with 0, template 30 needs 0.
    const Case cases[] = {
        {"capacitor template of the maker", JWQFixtureHeader(9, 106, 106), charge},
        {"capacitor template, other template maker", JWQFixtureHeader(9, 106, 0), "JWQ-NOT-FOUND"},
        {"basic JWQ", JWQFixtureHeader(8, 106, 106, 12, "B", 3), "JWQ-12"},
        {"basic JWQ, letter case counts", JWQFixtureHeader(8, 106, 106, 12, "b", 3), "JWQ-NOT-FOUND"},
        {"basic JWQ, other version", JWQFixtureHeader(8, 106, 106, 12, "B", 4), "JWQ-NOT-FOUND"},
        {"basic JWQ, template maker differs", JWQFixtureHeader(8, 106, 0, 12, "B", 3), "JWQ-NOT-FOUND"},
        {"standard template 30", JWQFixtureHeader(30, 23, 0, 7, "C", 2), "STD-30"},
        {"template 30 with a template maker", JWQFixtureHeader(30, 23, 23, 7, "C", 2), "JWQ-NOT-FOUND"},
        {"KVI adapter by type number", JWQFixtureHeader(10, 106, 106, 0, "", 0, 41), "KVI-41"},
        {"KVI adapter, unknown type number", JWQFixtureHeader(10, 106, 106, 0, "", 0, 99), "JWQ-NOT-FOUND"},
        {"other template", JWQFixtureHeader(11, 106, 106, 12, "B", 3), "JWQ-NOT-FOUND"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindJWQType(c.Header, table).ModelName, c.Model) << c.Name;

    // The process-wide table answers the same for the built-in rows.
    EXPECT_EQ(FindJWQType(JWQFixtureHeader(9, 106, 106)).ModelName, charge);
    EXPECT_EQ(FindJWQType(JWQFixtureHeader(30, 23, 106, 7, "C", 2)).ModelName, "JWQ-NOT-FOUND");
}

TEST(JWQTypes, DataFileRowsFollowTheBuiltInRows)
{
    // One full row of 22 tab-separated fields; the third is empty, which is why two tabs follow
    // -1. The literal is split after \xB0 because C is also a hex digit and would otherwise be
    // read as part of the escape.
    const QString line = QString::fromUtf8("106\t-1\t\t0\tKVI-TC\t\xC2\xB0" "C\t0\t0.05\t0\t1250\t-1\t-1\t-1\t-10\t10\t0.5\t"
                                           "1000\tTEMPERATURE\t1\t7\t0\t0");
    // The header line and the blank line must yield no row, and the carriage return must not spoil
    // the last field.
    const std::vector<TJWQType> rows =
        ParseJWQTypeRows(QStringLiteral("# header\n\n") + line + QStringLiteral("\r\n"), QStringLiteral("A.txt"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ManID, 106);
    EXPECT_EQ(rows[0].ModelName, "KVI-TC");
    // The unit arrives as the two UTF-8 bytes C2 B0 and is held as the single byte B0.
    EXPECT_EQ(rows[0].MUnit, "\xB0" "C");
    EXPECT_EQ(rows[0].DefScaleX2, 0.05f);
    EXPECT_EQ(rows[0].ScaleY2, 1250.0f);
    EXPECT_EQ(rows[0].MinRange, -10.0f);
    EXPECT_EQ(rows[0].ACCoupling, 0.5);
    EXPECT_EQ(rows[0].Bandwidth, 1000.0f);
    EXPECT_EQ(rows[0].Measurement, "TEMPERATURE");
    EXPECT_TRUE(rows[0].ShowOffline);
    EXPECT_EQ(rows[0].JWQTypeNew, 7);

    const std::pair<QString, QString> bad[] = {
        {QStringLiteral("106\t-1"), QStringLiteral("A.txt: line 1: 2 fields instead of 22")},
        {QString(line).replace(QStringLiteral("\t1250\t"), QStringLiteral("\t1,5\t")),
         QStringLiteral("A.txt: line 1: field 10 is not a number")},
        {QString(line).replace(QStringLiteral("TEMPERATURE\t1"), QStringLiteral("TEMPERATURE\tyes")),
         QStringLiteral("A.txt: line 1: field 19 is not 0 or 1")},
        {QStringLiteral("\n") + QString(line).replace(0, 3, QStringLiteral("x")),
         QStringLiteral("A.txt: line 2: field 1 is not an integer")},
    };
    for (const auto& [text, message] : bad) {
        try {
            ParseJWQTypeRows(text, QStringLiteral("A.txt"));
            // Reached only if the parser accepts the bad text.
            ADD_FAILURE() << text.toStdString();
        } catch (const velmora::core::Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("AdapterTypes.txt"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // With the two built-in rows this makes 122, more than the table may hold, so the load must
    // cut off at KJWQTypeRowsMax instead of failing.
    for (int i = 0; i < 120; ++i)
        file.write((line + QStringLiteral("\n")).toUtf8());
    // Closing flushes the rows to disk before the loader opens the file by name.
    file.close();
    const std::vector<TJWQType> loaded = LoadJWQTypes(fileName);
    ASSERT_EQ(loaded.size(), std::size_t(KJWQTypeRowsMax));
    EXPECT_EQ(loaded[1].ModelName, "JWQ-NOT-FOUND");
    EXPECT_EQ(loaded[2].ModelName, "KVI-TC");
    // A missing file is no error: the built-in rows alone come back.
    EXPECT_EQ(LoadJWQTypes(dir.filePath(QStringLiteral("missing.txt"))).size(), 2u);

    const QString shipped = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"));
    ASSERT_TRUE(QFile::exists(shipped));
    // Only a lower bound, so rows can be added to the shipped table without touching this test.
    EXPECT_GE(LoadJWQTypes(shipped).size(), 2u);
}

TEST(AmplConst, CodedFilterValuesAreNegativeButNotUndefined)
{
    // Coded values lie strictly between -9999 and 0: -9998.5 and -1e-9 count, while both ends and
    // anything below -9999 do not.
    const std::pair<double, bool> cases[] = {{-9999, false}, {-10000, false}, {0, false},      {5, false},
                                             {-1, true},     {-9998.5, true}, {-1e-9, true}};
    for (const auto& [value, coded] : cases)
        EXPECT_EQ(IsCodedFilterValue(value), coded) << value;
}
