// Two-blank indentation and the all-or-nothing writing of the procedure engine's XML files.
#include "procedure/ProcedureXMLFile.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <QSaveFile>

namespace velmora::procedure {

namespace {

QString ProcedureXMLFileError(const QString& AVerb, const QString& AFileName, const QString& AReason)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3").arg(AVerb, AFileName, AReason);
}

} // namespace

QByteArray ReindentProcedureXMLText(const QByteArray& ATabIndented)
{
    const char* const data = ATabIndented.constData();
    const qsizetype size = ATabIndented.size();
    QByteArray text;
    // Every level adds one byte per line; a tenth more covers the usual depths.
    text.reserve(size + size / 10 + 2);
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype tabs = 0;
        while (pos + tabs < size && data[pos + tabs] == '\t')
            ++tabs;
        text.append(2 * tabs, ' ');
        pos += tabs;
        const qsizetype end = ATabIndented.indexOf("\r\n", pos);
        const qsizetype next = end < 0 ? size : end + 2;
        text.append(data + pos, next - pos);
        pos = next;
    }
    if (!text.endsWith("\r\n"))
        text.append("\r\n");
    return text;
}

QByteArray ProcedureXMLText(core::TXMLSetup& AXML)
{
    QByteArray text;
    AXML.SaveToString(text, true);
    return ReindentProcedureXMLText(text);
}

TProcedureXMLFile::TProcedureXMLFile(const QString& AFileName)
    : FFileName(AFileName), FFile(std::make_unique<QSaveFile>(AFileName))
{
    if (!FFile->open(QIODevice::WriteOnly))
        throw core::EStreamError(ProcedureXMLFileError(QStringLiteral("create"), AFileName, FFile->errorString()));
}

// QSaveFile removes a temporary file that was not committed.
TProcedureXMLFile::~TProcedureXMLFile() = default;

void TProcedureXMLFile::Commit(const QByteArray& AText)
{
    // Flushed before the commit: the commit does not notice a failure to flush buffered bytes.
    const bool written = FFile->write(AText) == AText.size() && FFile->flush();
    if (!written) {
        const QString reason = FFile->errorString();
        FFile->cancelWriting();
        throw core::EStreamError(ProcedureXMLFileError(QStringLiteral("write"), FFileName, reason));
    }
    if (!FFile->commit())
        throw core::EStreamError(ProcedureXMLFileError(QStringLiteral("write"), FFileName, FFile->errorString()));
}

} // namespace velmora::procedure
