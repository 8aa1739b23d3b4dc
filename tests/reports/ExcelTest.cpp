// TExcel writes real .xlsx files: what it saves is read back with openpyxl, not with the writer.
#include "reports/ExcelUnit.h"

#include "core/runtime/Clock.h"
#include "reports/ReportsWorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::reports::exceltests {

namespace {

// GoogleTest makes a new fixture object for each test, so each one starts with an empty folder and
// a TExcel on which Init has not been called.
class ExcelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString& AName) const { return FDir.filePath(AName); }
    // A failed read is reported with the reader's error text but does not stop the test; the empty
    // object returned then fails the comparisons that follow.
    QJsonObject ReadBack(const QString& AFileName)
    {
        QString error;
        QJsonObject book = workbooktests::ReadWorkbook(AFileName, error);
        EXPECT_FALSE(book.isEmpty()) << error.toStdString();
        return book;
    }

    QTemporaryDir FDir;
    // Left without Init on purpose of the tests that check the state before it; the others call
    // Init and then NewWorkBook.
    TExcel FExcel;
};

} // namespace

TEST_F(ExcelTest, SavedWorkbookHoldsSheetsCellsAndTheActiveSheet)
{
    EXPECT_TRUE(TExcel::IsExcelInstalled());
    FExcel.Init();
    FExcel.NewWorkBook();
    EXPECT_EQ(FExcel.SheetNames(), QStringList{QStringLiteral("Sheet1")});
    // Sheet positions count from 1. Position 1 exists already and is renamed from "Sheet1";
    // positions 2 and 3 are each one past the end and add a sheet.
    FExcel.SetSheet(1, QStringLiteral("Header"));
    FExcel.SetSheet(2, QStringLiteral("Data"));
    FExcel.SetSheet(3, QStringLiteral("Spare"));
    FExcel.SetSheet(3, QStringLiteral("Spare")); // renaming to its own name is no clash
    // The sheet is found regardless of case: "data" selects "Data", and the saved book keeps the
    // original spelling. The relative writes below go to this sheet.
    FExcel.SetActiveSheet(QStringLiteral("data"));
    // Relative writes take the column first, then the row, both from 0: (0, 0) is A1, (1, 0) is B1
    // and (2, 1) is C2.
    FExcel.Write(0, 0, QStringLiteral("A1 text"));
    FExcel.WriteDouble(1, 0, 2.5);
    FExcel.Write(2, 1, QStringLiteral("C2, with comma"));
    // The row counts from 0 here as well, so the height belongs to the row that the file calls 2.
    FExcel.SetRowHeight(1, 30);
    // An ampersand starts a formatting code in an Excel footer, so a literal one must be stored
    // doubled, as the read-back shows.
    FExcel.SetCenterFooter(QStringLiteral("Page & footer"));
    FExcel.WriteHeader(QStringLiteral("Header"), 2);
    // Absolute writes name their sheet and count from 1: column 1, row 3 is A3, whichever sheet is
    // active. The degree and ohm signs check that text outside ASCII survives.
    FExcel.AbsWrite(QStringLiteral("Header"), 1, 3, QStringLiteral("\u00B0C \u03A9"));
    FExcel.HideColumn(QStringLiteral("Spare"), 2);
    FExcel.SaveAs(Path(QStringLiteral("book"))); // the default extension is added

    const QJsonObject book = ReadBack(Path(QStringLiteral("book.xlsx")));
    EXPECT_EQ(workbooktests::WorkbookSheetTitles(book),
              (QStringList{QStringLiteral("Header"), QStringLiteral("Data"), QStringLiteral("Spare")}));
    EXPECT_EQ(book.value(QStringLiteral("active")).toString(), QStringLiteral("Data"));
    const QJsonObject data = workbooktests::WorkbookSheet(book, QStringLiteral("Data"));
    // Rows are filled up to the widest column used, here C, so blank cells come back as empty
    // strings.
    EXPECT_EQ(workbooktests::WorkbookRows(data),
              (QList<QStringList>{{QStringLiteral("A1 text"), QStringLiteral("2.5"), QString()},
                                  {QString(), QString(), QStringLiteral("C2, with comma")}}));
    EXPECT_EQ(data.value(QStringLiteral("heights")).toObject().value(QStringLiteral("2")).toDouble(), 30.0);
    EXPECT_EQ(data.value(QStringLiteral("footer")).toString(), QStringLiteral("Page && footer"));
    EXPECT_EQ(workbooktests::WorkbookRows(workbooktests::WorkbookSheet(book, QStringLiteral("Header"))),
              (QList<QStringList>{{QStringLiteral("Output"), QStringLiteral("Ch 0"), QStringLiteral("Ch 1")},
                                  {QString(), QString(), QString()},
                                  {QStringLiteral("\u00B0C \u03A9"), QString(), QString()}}));
    EXPECT_EQ(workbooktests::WorkbookSheet(book, QStringLiteral("Spare")).value(QStringLiteral("hidden")).toArray(),
              QJsonArray{QStringLiteral("B")});
    // Read in one go with others, a file that is no workbook spoils only its own answer.
    QFile junk(Path(QStringLiteral("junk.xlsx")));
    // The junk file is read between two reads of the good one, so that a reader upset by it would
    // show in the third answer.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no zip archive");
    junk.close();
    const QList<workbooktests::TWorkbookRead> reads = workbooktests::ReadWorkbooks(
        {Path(QStringLiteral("book.xlsx")), Path(QStringLiteral("junk.xlsx")), Path(QStringLiteral("book.xlsx"))});
    ASSERT_EQ(reads.size(), 3);
    EXPECT_EQ(reads[0].Book, book);
    EXPECT_TRUE(reads[1].Book.isEmpty());
    // BadZipFile is Python's own exception: an .xlsx file is a zip archive, and this content is
    // not one.
    EXPECT_TRUE(reads[1].Error.contains(QStringLiteral("BadZipFile"))) << reads[1].Error.toStdString();
    EXPECT_EQ(reads[2].Book, book);

    // Saving does not close the workbook: the cells can still be read from memory, at the same
    // zero-based positions that were written.
    EXPECT_EQ(FExcel.ReadString(2, 1), QStringLiteral("C2, with comma"));
    EXPECT_EQ(FExcel.ReadDouble(1, 0), 2.5);
    // A1 holds text, and reading text as a number gives 0 instead of an error.
    EXPECT_EQ(FExcel.ReadDouble(0, 0), 0.0);
    EXPECT_EQ(FExcel.GetRowHeight(1), 30);
}

TEST_F(ExcelTest, GuardsSkipCallsWithoutWrapperOrWorkbook)
{
    // Before Init, writing and saving do nothing and FindRow reports -1, but SetActiveSheet
    // throws. The last line of the test confirms that this SaveAs left no file.
    FExcel.Write(0, 0, QStringLiteral("x"));
    FExcel.WriteDouble(0, 0, 1);
    FExcel.SaveAs(Path(QStringLiteral("never.xlsx")));
    EXPECT_FALSE(FExcel.HasWorkBook());
    EXPECT_EQ(FExcel.FindRow(QStringLiteral("x")), -1);
    EXPECT_THROW(FExcel.SetActiveSheet(QStringLiteral("Sheet1")), EExcelError);

    FExcel.Init();
    // Both offsets are 1: they carry the zero-based relative positions over to Excel's count from
    // 1, so (0, 0) becomes A1.
    EXPECT_EQ(FExcel.RowOffset(), 1);
    EXPECT_EQ(FExcel.ColumnOffset(), 1);
    FExcel.Write(0, 0, QStringLiteral("x")); // needs a workbook
    EXPECT_FALSE(FExcel.HasWorkBook());
    // Unlike Write, WriteMultiple makes the missing workbook itself, but it is called here only
    // after Init.
    FExcel.WriteMultiple(0, 0, QStringLiteral("made one")); // makes one
    ASSERT_TRUE(FExcel.HasWorkBook());
    EXPECT_EQ(FExcel.ReadString(0, 0), QStringLiteral("made one"));
    // ExitApp undoes Init as well as dropping the workbook, so both queries go back to false.
    FExcel.ExitApp();
    EXPECT_FALSE(FExcel.IsInitialized());
    EXPECT_FALSE(FExcel.HasWorkBook());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("never.xlsx"))));
}

TEST_F(ExcelTest, RefusesWhatTheFileFormatOrTheLibraryCannotDo)
{
    FExcel.Init();
    FExcel.NewWorkBook();
    FExcel.SetSheet(1, QStringLiteral("Header"));
    // One character more than the 31 Excel allows; the name of 31 below is accepted.
    const QString tooLong = QString(32, QLatin1Char('x'));
    // The other names hold a forbidden character, are empty, begin and end with an apostrophe, or
    // differ from the existing "Header" only in case, which counts as a clash.
    for (const QString& name : {tooLong, QStringLiteral("a/b"), QStringLiteral("[x]"), QString(),
                                QStringLiteral("'quoted'"), QStringLiteral("HEADER")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(FExcel.SetSheet(2, name), EExcelError);
    }
    // This also shows that the refused attempts left position 2 usable.
    EXPECT_NO_THROW(FExcel.SetSheet(2, QString(31, QLatin1Char('y'))));
    // With two sheets only position 3 could be added next; 5 would leave a gap.
    EXPECT_THROW(FExcel.SetSheet(5, QStringLiteral("Far")), EExcelError);
    EXPECT_THROW(FExcel.AbsWrite(QStringLiteral("Missing"), 1, 1, QStringLiteral("x")), EExcelError);
    // Absolute columns count from 1, so 0 is out of range.
    EXPECT_THROW(FExcel.AbsWrite(QStringLiteral("Header"), 0, 1, QStringLiteral("x")), EExcelError);
    // A sheet has 1048576 rows. Counted from 0 the last one is 1048575, so this index is the first
    // beyond the end.
    EXPECT_THROW(FExcel.Write(0, 1048576, QStringLiteral("x")), EExcelError);
    // SaveAs does not make missing folders; it reports the failure by throwing.
    EXPECT_THROW(FExcel.SaveAs(Path(QStringLiteral("no/such/folder/book.xlsx"))), EExcelError);
    EXPECT_THROW(FExcel.LoadWorkBook(Path(QStringLiteral("book.xlsx"))), EExcelError);
    EXPECT_THROW(FExcel.SavePDF(Path(QStringLiteral("book.pdf"))), EExcelError);
    EXPECT_THROW(FExcel.PrintOut(), EExcelError);
    // Asking for a picture's position is answered with 0, whereas PDF export and printing above
    // throw.
    EXPECT_EQ(FExcel.GetPictureTop(QStringLiteral("Logo")), 0);
    EXPECT_EQ(FExcel.GetPictureBottom(QStringLiteral("Logo")), 0);
}

TEST_F(ExcelTest, TemplateRowsAreFoundCopiedAndPastedAsValues)
{
    FExcel.Init();
    FExcel.NewWorkBook();
    FExcel.SetSheet(1, QStringLiteral("Template"));
    FExcel.SetActiveSheet(QStringLiteral("Template"));
    FExcel.Write(0, 0, QStringLiteral("Line A"));
    FExcel.Write(0, 1, QStringLiteral("Line B"));
    FExcel.WriteDouble(1, 1, 7);
    FExcel.Write(0, 100, QStringLiteral("Line C")); // row 101: beyond the search
    // FindRow answers in absolute rows: "Line B" was written at index 1 and is found in row 2.
    EXPECT_EQ(FExcel.FindRow(QStringLiteral("Line B")), 2);
    EXPECT_EQ(FExcel.FindRow(QStringLiteral("Line C")), -1);

    // The copy becomes the active sheet, so the relative Write that follows lands in it and leaves
    // the template as it was.
    FExcel.CopyTemplate(QStringLiteral("Copy"));
    // Index (2, 4) is C5, inside the row that CopyRow fills next; its rows count from 1, so
    // template row 2 goes to row 5 of the copy.
    FExcel.Write(2, 4, QStringLiteral("overwritten"));
    FExcel.CopyRow(QStringLiteral("Template"), 2, QStringLiteral("Copy"), 5);
    FExcel.SaveAs(Path(QStringLiteral("template.xlsx")));

    const QJsonObject book = ReadBack(Path(QStringLiteral("template.xlsx")));
    EXPECT_EQ(book.value(QStringLiteral("active")).toString(), QStringLiteral("Copy"));
    const QList<QStringList> rows = workbooktests::WorkbookRows(workbooktests::WorkbookSheet(book, QStringLiteral("Copy")));
    ASSERT_GE(rows.size(), 5);
    EXPECT_EQ(rows[1].mid(0, 2), (QStringList{QStringLiteral("Line B"), QStringLiteral("7")}));
    // Pasted values replace the whole row: the blank of column C overwrote "overwritten".
    EXPECT_EQ(rows[4], (QStringList{QStringLiteral("Line B"), QStringLiteral("7")}));
    EXPECT_EQ(rows.size(), 101); // the copy holds the template's row 101 too
}

TEST_F(ExcelTest, SaveRewritesTheFileAfterAPauseAndCopyFileReplacesOldFiles)
{
    // The fake clock adds up the requested pauses, so the test can check their length without
    // waiting.
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scopedClock(clock);
    FExcel.Init();
    FExcel.NewWorkBook();
    EXPECT_THROW(FExcel.Save(), EExcelError); // no name yet
    // The pause comes before the check for a file name: it has been spent although Save threw.
    EXPECT_EQ(clock->Slept(), 500);

    const QString name = Path(QStringLiteral("report"));
    // Old files under both extensions are put in the way: the .xls must be gone afterwards and the
    // .xlsx replaced by a real workbook.
    for (const QString& old : {name + QStringLiteral(".xls"), name + QStringLiteral(".xlsx")}) {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    FExcel.SetOverwrite(true);
    FExcel.CopyFile(name);
    EXPECT_FALSE(QFile::exists(name + QStringLiteral(".xls")));
    EXPECT_EQ(workbooktests::WorkbookSheetTitles(ReadBack(name + QStringLiteral(".xlsx"))),
              QStringList{QStringLiteral("Sheet1")});

    FExcel.AbsWrite(QStringLiteral("Sheet1"), 2, 2, QStringLiteral("later"));
    // Save works now because CopyFile gave the workbook its name; it rewrites that same .xlsx
    // file.
    FExcel.Save();
    // Two calls of Save at 500 each; CopyFile in between added no pause.
    EXPECT_EQ(clock->Slept(), 1000);
    EXPECT_EQ(workbooktests::WorkbookRows(workbooktests::WorkbookSheet(ReadBack(name + QStringLiteral(".xlsx")),
                                                                       QStringLiteral("Sheet1")))
                  .value(1)
                  .value(1),
              QStringLiteral("later"));
}

TEST_F(ExcelTest, WriteTimeSumsTheAbsoluteWrites)
{
    EXPECT_EQ(FExcel.WriteTime(), 0.0);
    FExcel.Init();
    FExcel.NewWorkBook();
    FExcel.Write(0, 0, QStringLiteral("relative writes are not timed"));
    EXPECT_EQ(FExcel.WriteTime(), 0.0);
    // A thousand writes, so that the sum clearly rises above zero even where a single write is too
    // short to measure.
    for (int row = 1; row <= 500; ++row) {
        FExcel.AbsWrite(QStringLiteral("Sheet1"), 1, row, QStringLiteral("cell"));
        FExcel.AbsWriteDouble(QStringLiteral("Sheet1"), 2, row, row);
    }
    const double afterWrites = FExcel.WriteTime();
    EXPECT_GT(afterWrites, 0.0);
    EXPECT_LT(afterWrites, 10.0);
    // The time before and after a throwing write is compared, so the measurement must be added on
    // the error path too.
    EXPECT_THROW(FExcel.AbsWrite(QStringLiteral("Missing"), 1, 1, QStringLiteral("x")), EExcelError);
    EXPECT_GT(FExcel.WriteTime(), afterWrites); // a failed write is timed as well
}

TEST_F(ExcelTest, CellTopsFollowTheRowHeightsOfTheFirstSheet)
{
    FExcel.Init();
    FExcel.NewWorkBook();
    // A cell's top is the sum of the heights above it. Row 0 keeps the default 15, so row 1 begins
    // at 15; with its own height of 30, row 2 begins at 15 + 30 = 45.
    FExcel.SetRowHeight(1, 30); // the second row
    EXPECT_EQ(FExcel.GetCellTop(0), 0);
    EXPECT_EQ(FExcel.GetCellTop(1), 15);
    EXPECT_EQ(FExcel.GetCellTop(2), 45);
    EXPECT_EQ(FExcel.GetRowHeight(0), 15);
}

} // namespace velmora::reports::exceltests
