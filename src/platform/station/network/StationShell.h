// The shell of the station's simulated network device: a small command-line model over a virtual
// file system that never reaches the host. It knows single and double quotes, backslashes, ";",
// "&&", "||", "&" (run in place), the redirections ">", ">>", "2>" and "<", and "$?". Commands are
// the built-in file tools and the ones the device model adds by name or by path; any other answers
// "sh: <name>: not found" with status 127. Every command line is recorded.
// Threads: one caller at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

namespace velmora::platform::station::network {

// Absolute paths only; "." and ".." are resolved, and "/" is always a folder.
class TStationFileSystem {
public:
    TStationFileSystem();

    static QString NormalPath(const QString& APath);
    bool IsFile(const QString& APath) const;
    bool IsDir(const QString& APath) const;
    bool Read(const QString& APath, QByteArray& AData) const;
    // Fails when the parent folder is missing or the path is a folder.
    bool Write(const QString& APath, const QByteArray& AData, bool AAppend = false);
    // Writes after making the parent folders.
    void Put(const QString& APath, const QByteArray& AData);
    bool Remove(const QString& APath, bool ARecursive);
    bool MakeDir(const QString& APath, bool AParents);
    // The names directly below the folder, sorted.
    QStringList List(const QString& APath) const;

private:
    std::map<QString, QByteArray> FFiles;
    std::set<QString> FDirs;
};

struct TShellOutput {
    QByteArray Out;
    QByteArray Err;
    int Status = 0;
};

class TStationShell {
public:
    // The arguments (argv[0] first), standard input; writes into AOutput and answers the status.
    using TCommand = std::function<int(const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput)>;

    explicit TStationShell(TStationFileSystem& AFiles);

    // A command by plain name (found whatever the path it is called by) or by absolute path.
    void AddCommand(const QString& ANameOrPath, TCommand ACommand);
    TShellOutput Run(const QString& ALine);
    // One command by its argument list (argv[0] first), without a command line: a built-in file
    // tool, an added command, or "not found" with status 127. For commands that start others
    // ("sh script", "chroot root tool").
    int Execute(const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput);
    // Splits a command line into its words as Run would (quotes removed); false for a line with
    // an operator or redirection, or an unterminated quote.
    static bool SplitWords(const QString& ALine, QStringList& AWords);
    const QStringList& CommandLines() const { return FCommandLines; }
    TStationFileSystem& Files() { return FFiles; }

private:
    struct TSimpleCommand {
        QStringList Args;
        QString OutFile;
        bool Append = false;
        QString ErrFile;
        // "2>&1": the errors go where the output goes at that point.
        bool ErrToOut = false;
        QString InFile;
    };
    int RunSimple(const TSimpleCommand& ACommand, TShellOutput& AOutput);
    int RunBuiltIn(const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput, bool& AFound);

    TStationFileSystem& FFiles;
    std::map<QString, TCommand> FCommands;
    QStringList FCommandLines;
    int FLastStatus = 0;
};

} // namespace velmora::platform::station::network
