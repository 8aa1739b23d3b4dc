// Fuzz target teds_tables: the first byte chooses the table file, the rest is its text.
//   even  the TEDS manufacturer list ("<ID><tab><name>" lines): every row has an ID in 17..16381,
//         listed once, a trimmed name, and a header with that ID is named by it; the rows written
//         back one a line read again to the same rows.
//   odd   the sensor-adapter type table (22 tab-separated fields a row): the rows written back with
//         every number in full precision read again to the same rows.
// A malformed line raises core::Exception, which is the readers' documented refusal.
#include "FuzzSupport.h"

#include "core/runtime/Exception.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/TedsHeaderUnit.h"

#include <cmath>
#include <set>

namespace tedstablesfuzz {
namespace {

using namespace velmora;

// Passed to both readers as the file name that goes with the text. The text itself always comes
// from the fuzz input.
const QString KTedsTablesFile = QStringLiteral("fuzz.txt");

// Reads the text, checks each row by itself, then checks that a header finds the row's name, and
// finally writes the rows out and reads them again. The first read decides whether the later steps
// run at all.
void TedsTablesManufacturers(const QString& AText)
{
    std::vector<teds::TTedsManufacturer> rows;
    try {
        rows = teds::ParseTedsManufacturerRows(AText, KTedsTablesFile);
    } catch (const core::Exception&) {
        // A refused text is a valid outcome, so the input ends here without a failed check.
        // Another kind of exception is not caught at this point.
        return;
    }
    // The header look-up below runs on the built-in entries plus the parsed rows, so a parsed name
    // has to be found among the built-in ones.
    std::vector<teds::TTedsManufacturer> list = teds::BuiltInTedsManufacturers();
    std::set<std::int32_t> ids;
    QString written;
    for (const teds::TTedsManufacturer& row : rows) {
        VELMORA_FUZZ_CHECK_MSG(row.ID >= 17 && row.ID <= 16381, QString::number(row.ID));
        // insert() returns false in .second when the ID is already in the set, so the second row
        // with the same ID fails the check.
        VELMORA_FUZZ_CHECK_MSG(ids.insert(row.ID).second, QStringLiteral("ID %1 twice").arg(row.ID));
        VELMORA_FUZZ_CHECK_MSG(row.Name == row.Name.trimmed(), velmora::fuzz::Visible(row.Name));
        // Goes in before the last built-in entry, so that entry stays last however many rows are
        // added.
        list.insert(list.end() - 1, row);
        written += QString::number(row.ID) + QLatin1Char('\t') + row.Name + QLatin1Char('\n');
    }
    // A separate loop, because each header is built from the list and the list must already hold
    // all the parsed rows.
    for (const teds::TTedsManufacturer& row : rows) {
        teds::TTedsHeader header(list);
        header.SetManufacturID(row.ID);
        VELMORA_FUZZ_CHECK_MSG(header.ManufacturerName() == row.Name, velmora::fuzz::Visible(header.ManufacturerName()));
    }
    std::vector<teds::TTedsManufacturer> again;
    try {
        again = teds::ParseTedsManufacturerRows(written, KTedsTablesFile);
    } catch (const core::Exception& e) {
        // Unlike the first read, a refusal here is a failure: the text was made from rows the
        // reader had already accepted.
        velmora::fuzz::FailCheck("rows written back read again", __FILE__, __LINE__, e.Message());
    }
    // Must come before the loop, which indexes both vectors up to rows.size().
    VELMORA_FUZZ_CHECK(again.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        VELMORA_FUZZ_CHECK_MSG(again[i].ID == rows[i].ID && again[i].Name == rows[i].Name,
                               velmora::fuzz::Visible(again[i].Name));
}

// 17 significant digits are enough to tell any two doubles apart, so the text identifies the exact
// value. 0.1, for example, becomes 0.10000000000000001.
QString TedsTablesNumber(double AValue) { return QString::number(AValue, 'g', 17); }

// Gives the row in the column order the reader expects. The comparison after the second read also
// works on this text, so a field left out here would not be compared.
QString TedsTablesAdapterRow(const teds::TJWQType& A)
{
    const QStringList fields{QString::number(A.ManID),
                             QString::number(A.Nr),
                             core::AnsiToUnicode(A.VerChr),
                             QString::number(A.VerNr),
                             core::AnsiToUnicode(A.ModelName),
                             core::AnsiToUnicode(A.MUnit),
                             TedsTablesNumber(A.DefScaleX1),
                             TedsTablesNumber(A.DefScaleX2),
                             TedsTablesNumber(A.ScaleY1),
                             TedsTablesNumber(A.ScaleY2),
                             TedsTablesNumber(A.DefExc),
                             TedsTablesNumber(A.MinExc),
                             TedsTablesNumber(A.MaxExc),
                             TedsTablesNumber(A.MinRange),
                             TedsTablesNumber(A.MaxRange),
                             TedsTablesNumber(A.ACCoupling),
                             TedsTablesNumber(A.Bandwidth),
                             core::AnsiToUnicode(A.Measurement),
                             A.ShowOffline ? QStringLiteral("1") : QStringLiteral("0"),
                             QString::number(A.JWQTypeNew),
                             TedsTablesNumber(A.ExtShuntRes),
                             TedsTablesNumber(A.ExtShuntPow)};
    return fields.join(QLatin1Char('\t'));
}

void TedsTablesAdapterTypes(const QString& AText)
{
    std::vector<teds::TJWQType> rows;
    try {
        rows = teds::ParseJWQTypeRows(AText, KTedsTablesFile);
    } catch (const core::Exception&) {
        return;
    }
    QString written;
    // These lines end in CR LF, while the manufacturer rows are written with LF alone.
    for (const teds::TJWQType& row : rows)
        written += TedsTablesAdapterRow(row) + QStringLiteral("\r\n");
    std::vector<teds::TJWQType> again;
    try {
        again = teds::ParseJWQTypeRows(written, KTedsTablesFile);
    } catch (const core::Exception& e) {
        // The report quotes at most the first 2000 characters of the rewritten text, which keeps a
        // failure on a large input readable.
        velmora::fuzz::FailCheck("rows written back read again", __FILE__, __LINE__,
                                 e.Message() + QStringLiteral("\n  ") + velmora::fuzz::Visible(written.left(2000)));
    }
    VELMORA_FUZZ_CHECK(again.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Both rows are rendered and compared as text, which covers the 22 columns at once. A NaN
        // also equals itself this way, which it would not as a double.
        const QString first = TedsTablesAdapterRow(rows[i]);
        const QString second = TedsTablesAdapterRow(again[i]);
        VELMORA_FUZZ_CHECK_MSG(first == second, velmora::fuzz::Visible(first) + QStringLiteral("\n  read back as ") +
                                                    velmora::fuzz::Visible(second));
    }
    // The look-up always answers a row of the table or the not-found row.
    std::vector<teds::TJWQType> table = teds::BuiltInJWQTypes();
    // At most KJWQTypeRowsMax - 2 parsed rows join the built-in ones. The std::min also keeps the
    // end iterator inside rows when there are fewer.
    table.insert(table.end(), rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), teds::KJWQTypeRowsMax - 2));
    // Goes through all parsed rows, including those the limit above kept out of the table, so the
    // look-up also meets headers whose row was not added.
    for (const teds::TJWQType& row : rows) {
        for (const std::int32_t templateId : {8, 9, 10, 30}) {
            teds::TJWQHeader header;
            header.TemplateID = templateId;
            header.HeaderManID = row.ManID;
            // Template 30 is tried with manufacturer 0 in the template, the other three with the
            // row's own. HeaderManID is the row's in all four cases.
            header.TemplateManID = templateId == 30 ? 0 : row.ManID;
            header.Nr = row.Nr;
            header.VerChr = row.VerChr;
            header.VerNr = row.VerNr;
            header.JWQTypeNew = row.JWQTypeNew;
            (void)teds::FindJWQType(header, table);
        }
    }
}

} // namespace
} // namespace tedstablesfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tedstablesfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint8_t selector = input.Byte();
        // fromUtf8 puts a replacement character where the bytes are not valid UTF-8, so arbitrary
        // input still gives a text to parse.
        const QString text = QString::fromUtf8(input.Rest());
        // A seed file can start with a readable digit: '0' is byte 48 and selects the manufacturer
        // list, '1' is 49 and selects the adapter table.
        if (selector % 2 == 0)
            TedsTablesManufacturers(text);
        else
            TedsTablesAdapterTypes(text);
    });
}
