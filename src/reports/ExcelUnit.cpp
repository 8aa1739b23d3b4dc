// The in-memory workbook of TExcel and its writing through libxlsxwriter.
#include "reports/ExcelUnit.h"

#include "core/runtime/Clock.h"
#include "core/runtime/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace velmora::reports {

// One cell holds either text or a number, and IsNumber decides which fields count. Readers must
// test it first, because a text written over a number leaves the old Number and NumberFormat in
// place.
struct TExcelCell {
    bool IsNumber = false;
    QString Text;
    double Number = 0;
    QString NumberFormat; // how the program shows a number (a date is a number); empty: general
};

struct TExcelSheet {
    QString Name;
    // The order by row, then column, keeps the cells of a row next to each other, which CopyRow
    // relies on to walk a row. A position without an entry is an empty cell.
    std::map<std::pair<std::int32_t, std::int32_t>, TExcelCell> Cells; // (row, column), from 1
    // Keyed by row from 1; a row without an entry has the default height.
    std::map<std::int32_t, double> RowHeights;
    // Keyed by column from 1; a width of exactly 0 makes the writer hide the column.
    std::map<std::int32_t, double> ColumnWidths;
    QString CenterFooter;
    bool EnableCalculation = true;
    bool FirstCellSelected = false;
};

struct TExcelWorkBook {
    std::vector<TExcelSheet> Sheets;
    // Index from 0 into Sheets. It stays valid because a workbook starts with one sheet and sheets
    // are only ever appended.
    std::size_t ActiveSheet = 0;
    // Empty until a SaveAs has succeeded; Save refuses to work while it is empty.
    QString FileName;
    // Number to try for the next default name. It only counts up, even past names that turn out to
    // be taken.
    std::int32_t NextSheetNumber = 1;
};

namespace {

// The largest sheet of the file format.
constexpr std::int32_t ExcelMaxRow = 1048576;
constexpr std::int32_t ExcelMaxColumn = 16384;
constexpr double ExcelDefaultRowHeight = LXW_DEF_ROW_HEIGHT;

using TExcelClock = std::chrono::steady_clock;

// Sheet names as the file format allows them: 1 to 31 characters, none of []:*?/\, not starting
// or ending with an apostrophe, unique regardless of letter case.
void ExcelCheckSheetName(const TExcelWorkBook& ABook, const QString& AName, const TExcelSheet* ARenamed)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    const bool badChar = std::any_of(AName.cbegin(), AName.cend(), [](QChar c) { return forbidden.contains(c); });
    if (AName.isEmpty() || AName.size() > LXW_SHEETNAME_MAX || badChar || AName.startsWith(QLatin1Char('\''))
        || AName.endsWith(QLatin1Char('\'')))
        throw EExcelError(QStringLiteral("Invalid sheet name \"%1\".").arg(AName));
    for (const TExcelSheet& sheet : ABook.Sheets) {
        // ARenamed is the sheet about to take the name. It is left out of the comparison so that
        // it can keep its name or change only the letter case; with nullptr every sheet is
        // compared.
        if (&sheet != ARenamed && sheet.Name.compare(AName, Qt::CaseInsensitive) == 0)
            throw EExcelError(QStringLiteral("A sheet named \"%1\" exists already.").arg(AName));
    }
}

// Names are unique regardless of case, so at most one sheet matches. The reference points into the
// Sheets vector and must not be used after a sheet is appended, which may move them all.
TExcelSheet& ExcelSheetByName(TExcelWorkBook& ABook, const QString& AName)
{
    for (TExcelSheet& sheet : ABook.Sheets) {
        if (sheet.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return sheet;
    }
    throw EExcelError(QStringLiteral("The workbook has no sheet \"%1\".").arg(AName));
}

// Checks the position and creates an empty cell if there is none. Column 16384 is accepted, 16385
// throws. Some callers want only the check; the empty text cell they may leave behind reads as an
// empty string and is skipped by the writer.
TExcelCell& ExcelCellAt(TExcelSheet& ASheet, std::int32_t ARow, std::int32_t AColumn)
{
    if (ARow < 1 || ARow > ExcelMaxRow || AColumn < 1 || AColumn > ExcelMaxColumn)
        throw EExcelError(QStringLiteral("Cell (%1, %2) lies outside the sheet.").arg(ARow).arg(AColumn));
    return ASheet.Cells[{ARow, AColumn}];
}

void ExcelSetText(TExcelSheet& ASheet, std::int32_t ARow, std::int32_t AColumn, const QString& AText)
{
    TExcelCell& cell = ExcelCellAt(ASheet, ARow, AColumn);
    cell.IsNumber = false;
    cell.Text = AText;
}

// The format is replaced along with the value, so writing a number without a format drops the one
// the cell had before.
void ExcelSetNumber(TExcelSheet& ASheet, std::int32_t ARow, std::int32_t AColumn, double AValue,
                    const QString& AFormat = QString())
{
    TExcelCell& cell = ExcelCellAt(ASheet, ARow, AColumn);
    cell.IsNumber = true;
    cell.Number = AValue;
    cell.NumberFormat = AFormat;
    cell.Text.clear();
}

// Uses find, not ExcelCellAt, so that reading never adds a cell. A position off the sheet is no
// error here and reads as empty.
QString ExcelCellText(const TExcelSheet& ASheet, std::int32_t ARow, std::int32_t AColumn)
{
    const auto it = ASheet.Cells.find({ARow, AColumn});
    if (it == ASheet.Cells.end())
        return QString();
    return it->second.IsNumber ? core::FloatToStr(it->second.Number) : it->second.Text;
}

double ExcelRowHeight(const TExcelSheet& ASheet, std::int32_t ARow)
{
    const auto it = ASheet.RowHeights.find(ARow);
    return it == ASheet.RowHeights.end() ? ExcelDefaultRowHeight : it->second;
}

// Builds a sheet with a free default name but does not add it; the caller appends it. If the first
// sheet was renamed to "Sheet2", the next call finds "Sheet2" taken, goes on to "Sheet3" and
// leaves the counter at 4.
TExcelSheet ExcelNewSheet(TExcelWorkBook& ABook)
{
    TExcelSheet sheet;
    do {
        sheet.Name = QStringLiteral("Sheet%1").arg(ABook.NextSheetNumber++);
    } while (std::any_of(ABook.Sheets.cbegin(), ABook.Sheets.cend(), [&](const TExcelSheet& AOther) {
        return AOther.Name.compare(sheet.Name, Qt::CaseInsensitive) == 0;
    }));
    return sheet;
}

// Turns a library error code into an exception; AWhat says which part of the workbook was refused.
void ExcelCheck(lxw_error AError, const QString& AWhat)
{
    if (AError != LXW_NO_ERROR)
        throw EExcelError(AWhat + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(AError)));
}

// Writes the workbook in the file format; every refusal of the library becomes EExcelError and
// the partly built workbook is freed without a file.
void ExcelWriteWorkbook(const TExcelWorkBook& ABook, const QString& AFileName)
{
    const QByteArray fileName = QFile::encodeName(AFileName);
    lxw_workbook* workbook = workbook_new(fileName.constData());
    if (!workbook)
        throw EExcelError(QStringLiteral("Cannot create the workbook ") + AFileName);
    struct TExcelWorkbookCloser {
        // A reference to the caller's pointer, not a copy: setting that variable to null later is
        // what stops the destructor from freeing the workbook.
        lxw_workbook*& Workbook;
        ~TExcelWorkbookCloser()
        {
            if (Workbook)
                lxw_workbook_free(Workbook);
        }
    } closer{workbook};

    // One format object per number format, owned by the workbook.
    std::map<QString, lxw_format*> numberFormats;
    // Returns null for an empty format, which the library takes as the default format. Cells with
    // equal format strings share one object, so a thousand dates in one format add a single format
    // to the file.
    const auto formatOf = [&](const QString& ANumberFormat) -> lxw_format* {
        if (ANumberFormat.isEmpty())
            return nullptr;
        // The first lookup of a format inserts a null pointer; the reference then lets the new
        // object be stored in that same entry.
        lxw_format*& format = numberFormats[ANumberFormat];
        if (!format) {
            format = workbook_add_format(workbook);
            if (!format)
                throw EExcelError(QStringLiteral("Cannot add the number format \"%1\".").arg(ANumberFormat));
            const QByteArray text = ANumberFormat.toUtf8();
            format_set_num_format(format, text.constData());
        }
        return format;
    };
    // Filled in the order of ABook.Sheets, so that ActiveSheet indexes both lists alike.
    std::vector<lxw_worksheet*> worksheets;
    for (const TExcelSheet& sheet : ABook.Sheets) {
        const QByteArray name = sheet.Name.toUtf8();
        // Validated separately because this call returns an error code that can be reported, while
        // adding the sheet signals a failure only by null.
        ExcelCheck(workbook_validate_sheet_name(workbook, name.constData()), QStringLiteral("Sheet \"") + sheet.Name + QLatin1Char('"'));
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, name.constData());
        if (!worksheet)
            throw EExcelError(QStringLiteral("Cannot add the sheet \"%1\".").arg(sheet.Name));
        worksheets.push_back(worksheet);
        for (const auto& [position, cell] : sheet.Cells) {
            // The library counts rows and columns from 0, so cell (1, 1) here becomes (0, 0)
            // there.
            const auto row = static_cast<lxw_row_t>(position.first - 1);
            const auto column = static_cast<lxw_col_t>(position.second - 1);
            if (cell.IsNumber) {
                ExcelCheck(worksheet_write_number(worksheet, row, column, cell.Number, formatOf(cell.NumberFormat)),
                           QStringLiteral("Cell"));
            } else if (!cell.Text.isEmpty()) {
                const QByteArray text = cell.Text.toUtf8();
                ExcelCheck(worksheet_write_string(worksheet, row, column, text.constData(), nullptr),
                           QStringLiteral("Cell"));
            }
        }
        for (const auto& [row, height] : sheet.RowHeights)
            ExcelCheck(worksheet_set_row(worksheet, static_cast<lxw_row_t>(row - 1), height, nullptr),
                       QStringLiteral("Row"));
        // First and last column are the same index, so each call sets one column. Only width 0
        // sets the hidden flag; a tiny width such as 0.09 leaves the column shown.
        for (const auto& [column, width] : sheet.ColumnWidths) {
            const auto index = static_cast<lxw_col_t>(column - 1);
            lxw_row_col_options hidden{};
            hidden.hidden = width == 0 ? 1 : 0;
            ExcelCheck(worksheet_set_column_opt(worksheet, index, index, width, nullptr, &hidden), QStringLiteral("Column"));
        }
        if (!sheet.CenterFooter.isEmpty()) {
            QString footer = sheet.CenterFooter;
            // An ampersand starts a control code in a footer, so those in the text are doubled
            // before the "&C" for the centre section is put in front: "R&D" becomes "&CR&&D".
            footer.replace(QLatin1Char('&'), QStringLiteral("&&"));
            const QByteArray text = (QStringLiteral("&C") + footer).toUtf8();
            ExcelCheck(worksheet_set_footer(worksheet, text.constData()), QStringLiteral("Footer"));
        }
        if (sheet.FirstCellSelected)
            worksheet_set_selection(worksheet, 0, 0, 0, 0);
    }
    if (ABook.ActiveSheet < worksheets.size())
        worksheet_activate(worksheets[ABook.ActiveSheet]);
    // The pointer is cleared before the call because ExcelCheck may throw afterwards, and the
    // closer would then free the workbook a second time.
    lxw_workbook* closing = workbook;
    workbook = nullptr; // workbook_close frees it, whatever its result
    ExcelCheck(workbook_close(closing), QStringLiteral("Cannot write the workbook ") + AFileName);
}

// The workbook goes to a temporary file beside AFileName, whose bytes then replace the old file
// through QSaveFile (written beside it, flushed to the disk and renamed over it) only once they are
// complete: a crash or a failure half-way leaves the old workbook, or none, whole.
void ExcelWriteFile(const TExcelWorkBook& ABook, const QString& AFileName)
{
    const QFileInfo target(AFileName);
    // For "report.xlsx" the template is ".report.xlsx.XXXXXX" in the same directory; Qt replaces
    // the X's with a unique ending.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw EExcelError(QStringLiteral("Cannot create the workbook ") + AFileName);
    temporary.close(); // the library writes it by name; the object removes it in every case
    ExcelWriteWorkbook(ABook, temporary.fileName());
    QFile written(temporary.fileName());
    if (!written.open(QIODevice::ReadOnly))
        throw EExcelError(QStringLiteral("Cannot write the workbook ") + AFileName);
    const QByteArray bytes = written.readAll();
    QSaveFile file(AFileName);
    // The order matters: empty output is refused before the target is touched, and commit runs
    // only after every byte was accepted. Without a commit QSaveFile discards its own file and
    // leaves the old one.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EExcelError(QStringLiteral("Cannot write the workbook ") + AFileName);
}

} // namespace

// Ticks per second of the clock: a clock that ticks in nanoseconds has the period 1/1000000000,
// which gives 1000000000.
TExcel::TExcel() : QPF(TExcelClock::period::den / TExcelClock::period::num) {}

TExcel::~TExcel() = default;

bool TExcel::IsExcelInstalled() { return true; }

// With both offsets at 1, the relative methods count from 0: row 0, column 0 is the first cell. No
// workbook is created here.
void TExcel::Init()
{
    FInitialized = true;
    FVisible = false;
    FRowOffset = 1;
    FColumnOffset = 1;
}

// Creates a workbook on demand, so a true result guarantees one. It is false, without an
// exception, before Init and after ExitApp.
bool TExcel::GuardI()
{
    if (!FInitialized)
        return false;
    if (!FWorkBook)
        NewWorkBook();
    return true;
}

// The strict counterpart of GuardI: it neither creates a workbook nor lets the call pass quietly,
// but throws.
TExcelWorkBook& TExcel::Book() const
{
    if (!FInitialized || !FWorkBook)
        throw EExcelError(QStringLiteral("No workbook is open."));
    return *FWorkBook;
}

QStringList TExcel::SheetNames() const
{
    QStringList names;
    if (FWorkBook) {
        for (const TExcelSheet& sheet : FWorkBook->Sheets)
            names.append(sheet.Name);
    }
    return names;
}

// Replaces the current workbook, dropping whatever was not saved. The new one has one sheet,
// "Sheet1", which is active because ActiveSheet starts at 0.
void TExcel::NewWorkBook()
{
    if (!FInitialized)
        throw EExcelError(QStringLiteral("The workbook writer is not initialised."));
    FWorkBook = std::make_unique<TExcelWorkBook>();
    FWorkBook->Sheets.push_back(ExcelNewSheet(*FWorkBook));
}

void TExcel::LoadWorkBook(const QString& APath)
{
    throw EExcelError(QStringLiteral("Opening an existing workbook is not supported: ") + APath);
}

void TExcel::CloseWorkBook() { FWorkBook.reset(); }

// Writes to the name of the last successful SaveAs. The half-second pause follows success and
// failure alike; only a false GuardW returns without it.
void TExcel::Save()
{
    if (!GuardW())
        return;
    const auto pause = [] { core::SleepMs(500); };
    try {
        if (FWorkBook->FileName.isEmpty())
            throw EExcelError(QStringLiteral("The workbook has not been saved under a name yet."));
        ExcelWriteFile(*FWorkBook, FWorkBook->FileName);
    } catch (...) {
        pause();
        throw;
    }
    pause();
}

// A name without a suffix gets ".xlsx", so "report" becomes "report.xlsx".
void TExcel::SaveAs(const QString& AFilename)
{
    if (!GuardW())
        return;
    QString fileName = AFilename;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    ExcelWriteFile(*FWorkBook, fileName);
    // Recorded only once the file is written, so a failed SaveAs leaves Save pointing at the
    // earlier name.
    FWorkBook->FileName = fileName;
}

// The copy is made by SaveAs, so its name becomes the workbook's own and a later Save writes
// there.
void TExcel::CopyFile(const QString& AFilename)
{
    if (!GuardW())
        return;
    if (FOverwrite) {
        // For "plan" this removes "plan.xls", "plan.xlsx" and "plan". The results are ignored,
        // since some of these files usually do not exist.
        for (const QString& name : {AFilename + QStringLiteral(".xls"), AFilename + QStringLiteral(".xlsx"), AFilename})
            QFile::remove(name);
    }
    SaveAs(AFilename);
}

void TExcel::SavePDF(const QString& AFilename)
{
    if (!GuardW())
        return;
    throw EExcelError(QStringLiteral("Exporting a workbook as PDF is not supported: ") + AFilename);
}

void TExcel::PrintOut()
{
    Book();
    throw EExcelError(QStringLiteral("Printing a workbook is not supported."));
}

// Discards the workbook unsaved; Init must run again before a new one can be made.
void TExcel::ExitApp()
{
    FWorkBook.reset();
    FInitialized = false;
}

// Names sheet ASheet, counted from 1. A number past the end appends at most one sheet, so with one
// sheet present 2 works and 4 is refused.
void TExcel::SetSheet(std::int32_t ASheet, const QString& AName)
{
    if (!GuardW())
        return;
    TExcelWorkBook& book = *FWorkBook;
    if (ASheet > static_cast<std::int32_t>(book.Sheets.size()))
        book.Sheets.push_back(ExcelNewSheet(book));
    if (ASheet < 1 || ASheet > static_cast<std::int32_t>(book.Sheets.size()))
        throw EExcelError(QStringLiteral("The workbook has no sheet %1.").arg(ASheet));
    // Taken only after the possible append, which can move the sheets in memory.
    TExcelSheet& sheet = book.Sheets[static_cast<std::size_t>(ASheet - 1)];
    ExcelCheckSheetName(book, AName, &sheet);
    sheet.Name = AName;
}

void TExcel::SetActiveSheet(const QString& AName)
{
    TExcelWorkBook& book = Book();
    TExcelSheet& sheet = ExcelSheetByName(book, AName);
    // The distance between the found element and the start of the vector is its index.
    book.ActiveSheet = static_cast<std::size_t>(&sheet - book.Sheets.data());
}

void TExcel::SelectFirstCell()
{
    if (GuardW())
        FWorkBook->Sheets[FWorkBook->ActiveSheet].FirstCellSelected = true;
}

void TExcel::CopyTemplate(const QString& ASheetName)
{
    if (!GuardW())
        return;
    TExcelWorkBook& book = *FWorkBook;
    // A full copy by value, so cells, row heights, column widths and footer all come along, and
    // appending to the vector cannot disturb it.
    TExcelSheet copy = ExcelSheetByName(book, QStringLiteral("Template"));
    // Checked before anything changes: a bad or taken name leaves the workbook and its active
    // sheet as they were.
    ExcelCheckSheetName(book, ASheetName, nullptr);
    copy.Name = ASheetName;
    book.Sheets.push_back(std::move(copy));
    book.ActiveSheet = book.Sheets.size() - 1;
}

// Searches column 1 of "Template" in rows 1 to 100 for an exact, case-sensitive match; number
// cells are compared by their text. The result is an absolute row that ignores FRowOffset, or -1.
// An empty name matches the first row whose column 1 is empty.
std::int32_t TExcel::FindRow(const QString& ALineName)
{
    if (!GuardW())
        return -1;
    const TExcelSheet& sheet = ExcelSheetByName(*FWorkBook, QStringLiteral("Template"));
    for (std::int32_t row = 1; row <= 100; ++row) {
        if (ExcelCellText(sheet, row, 1) == ALineName)
            return row;
    }
    return -1;
}

// Replaces the whole target row. Copying a row with columns 1 and 3 over one with column 2 leaves
// only 1 and 3, and an empty source row clears the target. Row heights are not copied.
void TExcel::CopyRow(const QString& AFromSheet, std::int32_t AFromRow, const QString& AToSheet, std::int32_t AToRow)
{
    if (!GuardW())
        return;
    const TExcelSheet& from = ExcelSheetByName(*FWorkBook, AFromSheet);
    // Source cells are copied out before the target row is erased, so that copying a row onto
    // itself does not lose it.
    std::vector<std::pair<std::int32_t, TExcelCell>> values;
    // Columns start at 1, so column 0 sorts just before the first cell of the row.
    for (auto it = from.Cells.lower_bound({AFromRow, 0}); it != from.Cells.end() && it->first.first == AFromRow; ++it)
        values.emplace_back(it->first.second, it->second);
    TExcelSheet& to = ExcelSheetByName(*FWorkBook, AToSheet);
    ExcelCellAt(to, AToRow, 1); // the row must exist on the sheet
    for (auto it = to.Cells.lower_bound({AToRow, 0}); it != to.Cells.end() && it->first.first == AToRow;)
        it = to.Cells.erase(it);
    for (auto& [column, cell] : values)
        to.Cells[{AToRow, column}] = std::move(cell);
}

// Takes the column before the row, while the helpers take the row first. The offsets are added
// here: after Init, (0, 0) is the first cell of the active sheet.
void TExcel::Write(std::int32_t AColumn, std::int32_t ARow, const QString& AText)
{
    if (GuardW())
        ExcelSetText(FWorkBook->Sheets[FWorkBook->ActiveSheet], ARow + FRowOffset, AColumn + FColumnOffset, AText);
}

// Differs from Write in its guard: GuardI creates the workbook if there is none yet.
void TExcel::WriteMultiple(std::int32_t AColumn, std::int32_t ARow, const QString& AValue)
{
    if (GuardI())
        ExcelSetText(FWorkBook->Sheets[FWorkBook->ActiveSheet], ARow + FRowOffset, AColumn + FColumnOffset, AValue);
}

void TExcel::WriteDouble(std::int32_t AColumn, std::int32_t ARow, double AValue)
{
    if (GuardI())
        ExcelSetNumber(FWorkBook->Sheets[FWorkBook->ActiveSheet], ARow + FRowOffset, AColumn + FColumnOffset, AValue);
}

// Column and row are absolute, counted from 1, and no offsets are added. The time spent is added
// to FWriteTime in seconds, also when the write throws.
void TExcel::AbsWrite(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, const QString& AText)
{
    const auto start = TExcelClock::now();
    const auto account = [&] { FWriteTime += std::chrono::duration<double>(TExcelClock::now() - start).count(); };
    try {
        if (GuardW())
            ExcelSetText(ExcelSheetByName(*FWorkBook, ASheet), ARow, AColumn, AText);
    } catch (...) {
        account();
        throw;
    }
    account();
}

// If GuardI has just made the workbook, its only sheet is "Sheet1", and any other ASheet throws.
void TExcel::AbsWriteDouble(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, double AValue)
{
    const auto start = TExcelClock::now();
    const auto account = [&] { FWriteTime += std::chrono::duration<double>(TExcelClock::now() - start).count(); };
    try {
        if (GuardI())
            ExcelSetNumber(ExcelSheetByName(*FWorkBook, ASheet), ARow, AColumn, AValue);
    } catch (...) {
        account();
        throw;
    }
    account();
}

void TExcel::AbsWriteNumber(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, double AValue,
                            const QString& ANumberFormat)
{
    const auto start = TExcelClock::now();
    const auto account = [&] { FWriteTime += std::chrono::duration<double>(TExcelClock::now() - start).count(); };
    try {
        if (GuardW())
            ExcelSetNumber(ExcelSheetByName(*FWorkBook, ASheet), ARow, AColumn, AValue, ANumberFormat);
    } catch (...) {
        account();
        throw;
    }
    account();
}

void TExcel::WriteHeader(const QString& ASheet, std::int32_t ANumOfChannels)
{
    AbsWrite(ASheet, 1, 1, QStringLiteral("Output"));
    // Column 1 holds "Output", so channel i goes to column i + 2: three channels fill columns 2 to
    // 4 with "Ch 0" to "Ch 2".
    for (std::int32_t i = 0; i < ANumOfChannels; ++i)
        AbsWrite(ASheet, i + 2, 1, QStringLiteral("Ch ") + QString::number(i));
}

QString TExcel::ReadString(std::int32_t AColumn, std::int32_t ARow)
{
    const TExcelWorkBook& book = Book();
    return ExcelCellText(book.Sheets[book.ActiveSheet], ARow + FRowOffset, AColumn + FColumnOffset);
}

// Goes through the text of the cell, so a numeric text is read as a number too. Empty or
// non-numeric cells give 0, which cannot be told from a real zero.
double TExcel::ReadDouble(std::int32_t AColumn, std::int32_t ARow)
{
    return core::StrToFloatDef(ReadString(AColumn, ARow), 0);
}

void TExcel::SetRowHeight(std::int32_t ARow, std::int32_t AHeight)
{
    TExcelWorkBook& book = Book();
    TExcelSheet& sheet = book.Sheets[book.ActiveSheet];
    // Called for its range check, so that no height is stored for a row outside the sheet.
    ExcelCellAt(sheet, ARow + FRowOffset, 1);
    sheet.RowHeights[ARow + FRowOffset] = AHeight;
}

std::int32_t TExcel::GetRowHeight(std::int32_t ARow)
{
    const TExcelWorkBook& book = Book();
    return static_cast<std::int32_t>(core::Round(ExcelRowHeight(book.Sheets[book.ActiveSheet], ARow + FRowOffset)));
}

// Adds up the heights of the rows above the given one, on the first sheet whichever is active.
// With offset 1 and default heights of 15, ARow 2 sums rows 1 and 2 and gives 30. Rounding happens
// once, on the total.
std::int32_t TExcel::GetCellTop(std::int32_t ARow)
{
    const TExcelSheet& sheet = Book().Sheets.front();
    double top = 0;
    for (std::int32_t row = 1; row < ARow + FRowOffset; ++row)
        top += ExcelRowHeight(sheet, row);
    return static_cast<std::int32_t>(core::Round(top));
}

void TExcel::HideColumn(const QString& ASheet, std::int32_t AColumn)
{
    TExcelSheet& sheet = ExcelSheetByName(Book(), ASheet);
    ExcelCellAt(sheet, 1, AColumn);
    // Width 0 is what the writer turns into a hidden column; column 1 is instead kept shown at a
    // width of 0.09.
    sheet.ColumnWidths[AColumn] = AColumn == 1 ? 0.09 : 0;
}

void TExcel::SetAutoCalculate(bool AAuto)
{
    for (TExcelSheet& sheet : Book().Sheets)
        sheet.EnableCalculation = AAuto;
}

// Keeps the text as given; ampersands are escaped only when the file is written.
void TExcel::SetCenterFooter(const QString& AText)
{
    TExcelWorkBook& book = Book();
    book.Sheets[book.ActiveSheet].CenterFooter = AText;
}

// Pictures are not modelled, so the picture getters return 0 and the setters change nothing. The
// Book call remains so that they still throw when no workbook is open.
std::int32_t TExcel::GetPictureTop(const QString&)
{
    Book();
    return 0;
}

std::int32_t TExcel::GetPictureBottom(const QString&)
{
    Book();
    return 0;
}

void TExcel::SetPictureVisible(const QString&, bool) { Book(); }

void TExcel::SetPictureTop(const QString&, std::int32_t) { Book(); }

void TExcel::SetPictureLineCount(const QString&, std::int32_t) { Book(); }

void TExcel::UnlinkPictures(bool AUnlink)
{
    Book();
    if (AUnlink)
        FPicFormulas.clear();
}

} // namespace velmora::reports
