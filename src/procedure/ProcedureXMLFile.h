// The files the procedure engine writes from a settings document (module result files,
// specifications files, procedure overviews): the document's text with two blanks of indentation
// per level, written under a temporary name beside the target and renamed over it only when
// complete, so that a failure or a crash never leaves a part of a file under the final name.
// One object is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

namespace velmora::core {
class TXMLSetup;
} // namespace velmora::core

namespace velmora::procedure {

// The document as UTF-8 text: the XML declaration, then one line per element, each indented by two
// blanks per nesting level and ended by CR LF (the last line too).
QByteArray ProcedureXMLText(core::TXMLSetup& AXML);
// The same from the framework's TAB-indented text: the TABs that lead each line become two blanks
// each. Values cannot hold a line end of their own (the framework writes CR as "&#13;"), so only
// indentation is touched.
QByteArray ReindentProcedureXMLText(const QByteArray& ATabIndented);

class TProcedureXMLFile {
public:
    // Creates the temporary file beside AFileName; core::EStreamError "Cannot create file ..." when
    // that fails (missing folder, no rights, a folder under that name).
    explicit TProcedureXMLFile(const QString& AFileName);
    // A file that was not committed is discarded: nothing appears under the final name.
    ~TProcedureXMLFile();
    TProcedureXMLFile(const TProcedureXMLFile&) = delete;
    TProcedureXMLFile& operator=(const TProcedureXMLFile&) = delete;

    // Writes AText and puts the file in place, replacing an earlier file of that name.
    // core::EStreamError "Cannot write file ..." when writing or renaming fails; the temporary file
    // is then gone and the final name untouched.
    void Commit(const QByteArray& AText);

    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
    std::unique_ptr<QSaveFile> FFile;
};

} // namespace velmora::procedure
