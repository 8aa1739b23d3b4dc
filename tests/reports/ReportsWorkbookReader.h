// Reads an .xlsx file back with openpyxl (python3-openpyxl), independently of the writer: sheet
// titles in order, the active sheet, every cell value by row (dates as ISO texts) with its kind
// ("number", "date", "text", "empty") and number format, hidden columns, row heights and the
// centre footer, handed over as JSON.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace velmora::reports::workbooktests {

inline const char* WorkbookReaderScript()
{
    return R"PY(
import datetime, json, sys
import openpyxl
def kind(cell):
    if cell.value is None:
        return "empty"
    if isinstance(cell.value, (datetime.datetime, datetime.date, datetime.time)):
        return "date"
    if isinstance(cell.value, (int, float)):
        return "number"
    return "text"
def read(name):
    book = openpyxl.load_workbook(name)
    out = {"active": book.active.title, "sheets": []}
    for ws in book.worksheets:
        rows, kinds, formats = [], [], []
        for row in ws.iter_rows():
            rows.append([cell.value.isoformat() if kind(cell) == "date" else cell.value for cell in row])
            kinds.append([kind(cell) for cell in row])
            formats.append([cell.number_format for cell in row])
        out["sheets"].append({
            "title": ws.title,
            "rows": rows,
            "kinds": kinds,
            "formats": formats,
            "hidden": sorted(k for k, d in ws.column_dimensions.items() if d.hidden),
            "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None},
            "footer": ws.oddFooter.center.text or "",
        })
    return out
# One line per file, in the order given: a book that cannot be read (or holds a number JSON cannot
# carry) spoils its own line only.
for name in sys.argv[1:]:
    try:
        line = json.dumps({"book": read(name)}, allow_nan=False)
    except Exception as error:
        line = json.dumps({"error": "%s: %s" % (type(error).__name__, error)})
    print(line, flush=True)
)PY";
}

// The first Python that has openpyxl: the system's own first (a user's Python on the path may
// lack the package that install-deps installs).
inline QString WorkbookReaderPython()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates.append(onPath);
    for (const QString& python : candidates) {
        if (!QFile::exists(python))
            continue;
        QProcess probe;
        // Finding the package is enough: importing it costs a quarter of a second each time.
        probe.start(python, {QStringLiteral("-c"),
                             QStringLiteral("import importlib.util, sys; sys.exit(0 if importlib.util.find_spec('openpyxl') else 1)")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return QString();
}

// A workbook as openpyxl sees it, or why it could not be read.
struct TWorkbookRead {
    QJsonObject Book;
    QString Error;
};

// The workbooks as openpyxl sees them, in the order of AFileNames, read by one process; a book that
// cannot be read is empty, with its error.
inline QList<TWorkbookRead> ReadWorkbooks(const QStringList& AFileNames)
{
    QList<TWorkbookRead> reads(AFileNames.size());
    if (AFileNames.isEmpty())
        return reads;
    static const QString python = WorkbookReaderPython();
    if (python.isEmpty()) {
        for (TWorkbookRead& read : reads)
            read.Error = QStringLiteral("no python3 with openpyxl (package python3-openpyxl)");
        return reads;
    }
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(WorkbookReaderScript())} + AFileNames);
    const bool finished = process.waitForFinished(60000 + 15000 * static_cast<int>(AFileNames.size()));
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    const QString failure = finished && process.exitCode() == 0 ? QString()
                                                                : QString::fromUtf8(process.readAllStandardError());
    for (qsizetype i = 0; i < reads.size(); ++i) {
        const QJsonObject line = i < lines.size() ? QJsonDocument::fromJson(lines[i]).object() : QJsonObject();
        reads[i].Book = line.value(QStringLiteral("book")).toObject();
        if (reads[i].Book.isEmpty()) {
            reads[i].Error = line.contains(QStringLiteral("error")) ? line.value(QStringLiteral("error")).toString()
                                                                    : failure;
            if (reads[i].Error.isEmpty())
                reads[i].Error = QStringLiteral("no readable answer for this workbook");
        }
    }
    return reads;
}

// The workbook as openpyxl sees it; an empty object (and AError set) when it cannot be read.
inline QJsonObject ReadWorkbook(const QString& AFileName, QString& AError)
{
    const TWorkbookRead read = ReadWorkbooks({AFileName}).front();
    AError = read.Error;
    return read.Book;
}

inline QStringList WorkbookSheetTitles(const QJsonObject& ABook)
{
    QStringList titles;
    for (const QJsonValue& sheet : ABook.value(QStringLiteral("sheets")).toArray())
        titles.append(sheet.toObject().value(QStringLiteral("title")).toString());
    return titles;
}

inline QJsonObject WorkbookSheet(const QJsonObject& ABook, const QString& ATitle)
{
    for (const QJsonValue& sheet : ABook.value(QStringLiteral("sheets")).toArray()) {
        if (sheet.toObject().value(QStringLiteral("title")).toString() == ATitle)
            return sheet.toObject();
    }
    return {};
}

// The rows of a sheet as texts ("" for an empty cell, numbers in JSON's form).
inline QList<QStringList> WorkbookRows(const QJsonObject& ASheet)
{
    QList<QStringList> rows;
    for (const QJsonValue& row : ASheet.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            if (cell.isDouble())
                cells.append(QString::number(cell.toDouble()));
            else
                cells.append(cell.toString());
        }
        rows.append(cells);
    }
    return rows;
}

// The kinds or the number formats of a sheet's cells by row ("kinds" or "formats").
inline QList<QStringList> WorkbookCellTable(const QJsonObject& ASheet, const QString& AWhat)
{
    QList<QStringList> rows;
    for (const QJsonValue& row : ASheet.value(AWhat).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

} // namespace velmora::reports::workbooktests
