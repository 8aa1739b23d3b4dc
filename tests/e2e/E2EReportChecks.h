// What every road's certificates must never print: a number the program could not compute
// ("nan", "NAN", "inf"), nor, since the default station's instruments carry complete accuracy
// tables, the "n/a" of an uncertainty without a table row. Each PDF below a folder is read with
// pdftotext, each workbook with openpyxl; the e2e fixture runs this over the program folder at
// the end of every road, and looks through every result file for the same.
#pragma once

#include "reports/ReportsWorkbookReader.h"
#include "support/ExternalTools.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::e2etests {

// The words that mark a number the program could not compute, however they are cased.
inline const QRegularExpression& E2EUnknownNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\b(nan|inf|infinity|n/a)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The lines of AText that hold such a word.
inline QStringList E2EUnknownNumberLines(const QString& AText)
{
    QStringList lines;
    for (const QString& line : AText.split(QLatin1Char('\n')))
        if (E2EUnknownNumberPattern().match(line).hasMatch())
            lines << line.trimmed();
    return lines;
}

// Every certificate (*.pdf) and workbook (*.xlsx) below AFolder: none prints an unknown number;
// with AAllowNotAvailable a road that took a row out of a table may show "n/a". The files checked,
// for the caller to count.
inline QStringList ExpectCertificatesWithoutUnknownNumbers(const QString& AFolder, bool AAllowNotAvailable = false)
{
    QStringList checked;
    QStringList files;
    QStringList workbooks;
    QDirIterator it(AFolder, {QStringLiteral("*.pdf"), QStringLiteral("*.xlsx")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
        if (files.back().endsWith(QLatin1String(".xlsx")))
            workbooks << files.back();
    }
    // The workbooks are read by one process: starting one for each costs more than reading them.
    const QList<reports::workbooktests::TWorkbookRead> books = reports::workbooktests::ReadWorkbooks(workbooks);
    qsizetype nextBook = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QString text;
        if (file.endsWith(QLatin1String(".pdf"))) {
            text = testsupport::PdfTextPages(file).join(QLatin1Char('\n'));
            if (text.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
                continue; // the tool is missing: the roads' own checks say so
        } else {
            const reports::workbooktests::TWorkbookRead& read = books[nextBook++];
            const QJsonObject& book = read.Book;
            EXPECT_FALSE(book.isEmpty()) << read.Error.toStdString();
            // One cell per line, so that a hit names its cell.
            text = QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Indented));
        }
        EXPECT_FALSE(text.isEmpty());
        QStringList hits = E2EUnknownNumberLines(AAllowNotAvailable ? QString(text).remove(QStringLiteral("n/a")) : text);
        EXPECT_TRUE(hits.isEmpty()) << hits.join(QLatin1Char('\n')).toStdString();
        checked << file;
    }
    return checked;
}

// Every XML file below AFolder (the procedures' result files and the files that describe their tests): no value
// is a number the program could not compute ("NAN", "INF", "-INF"); with AAllowUnknownUncertainty
// (a road that took a row out of an accuracy table) an uncertainty may be one. The files checked.
inline QStringList ExpectResultFilesWithoutUnknownNumbers(const QString& AFolder, bool AAllowUnknownUncertainty = false)
{
    static const QRegularExpression unknown(QStringLiteral(">\\s*-?(NAN|INF)\\s*<|=\"-?(NAN|INF)\""));
    QStringList checked;
    QDirIterator it(AFolder, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile xml(file);
        if (!xml.open(QIODevice::ReadOnly))
            continue;
        QStringList hits;
        for (const QString& line : QString::fromUtf8(xml.readAll()).split(QLatin1Char('\n')))
            if (unknown.match(line).hasMatch() && !(AAllowUnknownUncertainty && line.trimmed().startsWith(QLatin1String("<Uncertainty>"))))
                hits << line.trimmed();
        EXPECT_TRUE(hits.isEmpty()) << file.toStdString() << ":\n" << hits.mid(0, 20).join(QLatin1Char('\n')).toStdString();
        checked << file;
    }
    return checked;
}

} // namespace velmora::e2etests
