// TExcel: the spreadsheet workbook behind the Excel certificate. The workbook is held in memory
// (sheets, cells, row heights, column widths, footers, the active sheet) and written as an .xlsx
// file with libxlsxwriter when it is saved, so no spreadsheet program is needed. What only a
// running spreadsheet program can do (open an existing workbook, print, export a PDF, move linked
// pictures) is answered as for a workbook without pictures or refused with EExcelError.
// One object is used by one thread at a time.
#pragma once

#include "core/runtime/Exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace velmora::reports {

// A call the workbook refuses: an invalid sheet name, a cell outside the sheet, a missing sheet,
// a file that cannot be written, an operation that needs the spreadsheet program.
class EExcelError : public core::Exception {
public:
    using Exception::Exception;
};

struct TExcelWorkBook;

class TExcel {
public:
    TExcel();
    virtual ~TExcel();
    TExcel(const TExcel&) = delete;
    TExcel& operator=(const TExcel&) = delete;

    // True: the workbook is written directly, no program has to be installed.
    static bool IsExcelInstalled();

    // Marks the wrapper initialised, invisible, with row and column offsets of 1.
    void Init();
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue) { FVisible = AValue; }

    // A new workbook with one sheet, "Sheet1", which is active.
    void NewWorkBook();
    // EExcelError: an existing workbook cannot be read back without the spreadsheet program.
    void LoadWorkBook(const QString& APath);
    void CloseWorkBook();
    // Writes the workbook under the name it was last saved as (EExcelError when it has none yet),
    // then pauses 500 ms in every case.
    void Save();
    // Writes the workbook as .xlsx; a name without extension gets ".xlsx". EExcelError when the
    // file cannot be written or a sheet name is refused.
    void SaveAs(const QString& AFilename);
    // With Overwrite set, removes AFilename + ".xls", AFilename + ".xlsx" and AFilename first.
    void CopyFile(const QString& AFilename);
    // EExcelError: rendering a sheet as PDF needs the spreadsheet program.
    void SavePDF(const QString& AFilename);
    // EExcelError: printing needs the spreadsheet program.
    void PrintOut();
    // Drops the workbook unsaved and ends the wrapper's initialised state.
    void ExitApp();

    // Sheet ASheet (from 1) gets the name AName; an index one beyond the last adds a sheet.
    void SetSheet(std::int32_t ASheet, const QString& AName);
    void SetActiveSheet(const QString& AName);
    void SelectFirstCell();
    // Copies the sheet "Template" after the last sheet under ASheetName; the copy becomes active.
    void CopyTemplate(const QString& ASheetName);
    // The first row 1..100 of the sheet "Template" whose first cell holds ALineName; -1 when none.
    std::int32_t FindRow(const QString& ALineName);
    // Copies the values of one row to another (rows from 1, no offset); blanks overwrite.
    void CopyRow(const QString& AFromSheet, std::int32_t AFromRow, const QString& AToSheet, std::int32_t AToRow);

    // Relative cells of the active sheet: column and row plus the offsets.
    virtual void Write(std::int32_t AColumn, std::int32_t ARow, const QString& AText);
    void WriteMultiple(std::int32_t AColumn, std::int32_t ARow, const QString& AValue);
    void WriteDouble(std::int32_t AColumn, std::int32_t ARow, double AValue);
    // Absolute cells (from 1) of a named sheet; the time taken is added to WriteTime.
    void AbsWrite(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, const QString& AText);
    void AbsWriteDouble(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, double AValue);
    // A number shown in ANumberFormat (the file format's number formats: "0.000", "0.0E+00",
    // "dd.mm.yyyy hh:mm:ss" for a date, which is a day number from 30 December 1899 like
    // TDateTime); timed like AbsWrite.
    void AbsWriteNumber(const QString& ASheet, std::int32_t AColumn, std::int32_t ARow, double AValue,
                        const QString& ANumberFormat);
    // "Output", "Ch 0", "Ch 1", ... in row 1 from column 1.
    void WriteHeader(const QString& ASheet, std::int32_t ANumOfChannels);
    // The text of a relative cell of the active sheet (numbers in the regional format).
    QString ReadString(std::int32_t AColumn, std::int32_t ARow);
    // That text as a number in the regional format; 0 when it is none.
    double ReadDouble(std::int32_t AColumn, std::int32_t ARow);
    void SetRowHeight(std::int32_t ARow, std::int32_t AHeight);
    std::int32_t GetRowHeight(std::int32_t ARow);
    // The top of the relative row on the first sheet, in points.
    std::int32_t GetCellTop(std::int32_t ARow);
    // Column 1 becomes 0.09 wide, any other column 0 (hidden).
    void HideColumn(const QString& ASheet, std::int32_t AColumn);
    void SetAutoCalculate(bool AAuto);
    void SetCenterFooter(const QString& AText);

    // Pictures: a workbook made here holds none, so tops and bottoms are 0 and changes do nothing.
    std::int32_t GetPictureTop(const QString& APictureName);
    std::int32_t GetPictureBottom(const QString& APictureName);
    void SetPictureVisible(const QString& APictureName, bool APicVisible);
    void SetPictureTop(const QString& APictureName, std::int32_t ATop);
    void SetPictureLineCount(const QString& APictureName, std::int32_t ALineCount);
    void UnlinkPictures(bool AUnlink);

    // Seconds spent in AbsWrite and AbsWriteDouble.
    double WriteTime() const { return FWriteTime; }
    std::int32_t RowOffset() const { return FRowOffset; }
    void SetRowOffset(std::int32_t AValue) { FRowOffset = AValue; }
    std::int32_t ColumnOffset() const { return FColumnOffset; }
    void SetColumnOffset(std::int32_t AValue) { FColumnOffset = AValue; }
    bool Overwrite() const { return FOverwrite; }
    void SetOverwrite(bool AValue) { FOverwrite = AValue; }
    bool IsInitialized() const { return FInitialized; }
    bool HasWorkBook() const { return FWorkBook != nullptr; }
    // The names of the current workbook's sheets, in order.
    QStringList SheetNames() const;

private:
    bool GuardW() const { return FInitialized && FWorkBook; }
    bool GuardI();
    TExcelWorkBook& Book() const;

    std::int64_t QPF = 0;
    double FWriteTime = 0;
    QStringList FPicFormulas;
    std::int32_t FRowOffset = 0;
    std::int32_t FColumnOffset = 0;
    bool FOverwrite = false;
    bool FInitialized = false;
    bool FVisible = false;
    std::unique_ptr<TExcelWorkBook> FWorkBook;
};

} // namespace velmora::reports
