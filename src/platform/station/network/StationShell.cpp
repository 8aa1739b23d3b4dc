/*
 * Cuts a command line into words and operators, groups them into simple commands and runs these in
 * turn against files and folders held in memory. Run parses the whole line before the first
 * command starts, so a syntax error leaves the files untouched. RunSimple then fills in "$?",
 * reads the input file, calls Execute and routes the collected output to the streams or to files.
 * Execute tries the built-in tools first and the added commands after them. The last status
 * belongs to the shell object, so "$?" and "&&" see it from one line to the next.
 */
#include "platform/station/network/StationShell.h"

#include <QFileInfo>

#include <utility>
#include <vector>

namespace velmora::platform::station::network {

namespace {

// Stands for "$?" until the command runs.
const QChar StationShellStatusMark(0xE000);

struct TStationShellToken {
    // Set for operators only: a quoted ";" comes out as a word with the same text and this flag
    // false, so Run takes it as an argument.
    bool Operator = false;
    QString Text;
};

// Walks the line once, collecting characters into a word until a space or an operator ends it.
// Quoted and unquoted pieces that touch join into one word: a'b c'd gives "ab cd". On false,
// AError holds the message without the "sh: " prefix, and ATokens may already hold the tokens
// found before the error.
bool StationShellTokenize(const QString& ALine, std::vector<TStationShellToken>& ATokens, QString& AError)
{
    QString word;
    // Kept apart from the text of the word, because '' or "" makes a word that is empty but still
    // counts as an argument.
    bool inWord = false;
    const auto flush = [&]() {
        if (inWord)
            ATokens.push_back({false, word});
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        const QChar c = ALine[i];
        const QChar next = i + 1 < ALine.size() ? ALine[i + 1] : QChar();
        if (c == QLatin1Char('\'')) {
            const qsizetype end = ALine.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                AError = QStringLiteral("Unterminated quoted string");
                return false;
            }
            // Single quotes take everything up to the next one literally, so neither a backslash
            // nor "$?" has a meaning inside them.
            word += ALine.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            qsizetype j = i + 1;
            for (; j < ALine.size() && ALine[j] != QLatin1Char('"'); ++j) {
                // Inside double quotes a backslash escapes just these four characters; before
                // another one it stays in the word, so "a\n" keeps both the backslash and the n.
                if (ALine[j] == QLatin1Char('\\') && j + 1 < ALine.size()
                    && QStringLiteral("\"\\$`").contains(ALine[j + 1])) {
                    word += ALine[++j];
                } else if (ALine[j] == QLatin1Char('$') && j + 1 < ALine.size() && ALine[j + 1] == QLatin1Char('?')) {
                    word += StationShellStatusMark;
                    ++j;
                } else {
                    word += ALine[j];
                }
            }
            if (j >= ALine.size()) {
                AError = QStringLiteral("Unterminated quoted string");
                return false;
            }
            i = j;
        } else if (c == QLatin1Char('\\')) {
            // A backslash at the very end of the line has nothing to escape and is dropped.
            if (next.isNull())
                continue;
            word += next;
            inWord = true;
            ++i;
        } else if (c == QLatin1Char('$') && next == QLatin1Char('?')) {
            word += StationShellStatusMark;
            inWord = true;
            ++i;
        } else if (c.isSpace()) {
            // "2>&1" and "2>" count only where a word could begin. In "echo a2>b" the 2 is already
            // part of "a2", so the line writes "a2" to b. The longer form is tested first, since
            // the "2>" branch would match it too.
            flush();
        } else if (c == QLatin1Char('2') && !inWord && next == QLatin1Char('>') && i + 3 < ALine.size()
                   && ALine[i + 2] == QLatin1Char('&') && ALine[i + 3] == QLatin1Char('1')) {
            flush();
            ATokens.push_back({true, QStringLiteral("2>&1")});
            i += 3;
        } else if (c == QLatin1Char('2') && !inWord && next == QLatin1Char('>')) {
            flush();
            ATokens.push_back({true, QStringLiteral("2>")});
            ++i;
        } else if (c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('>')
                   || c == QLatin1Char('<')) {
            flush();
            QString op(c);
            // Doubles "&", "|" and ">" when the same character follows; ";" and "<" stay single.
            // The pipe check comes after this step, so "||" passes and a lone "|" is refused.
            if ((c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('>')) && next == c) {
                op += next;
                ++i;
            }
            if (op == QLatin1String("|")) {
                AError = QStringLiteral("Syntax error: pipes are not supported");
                return false;
            }
            ATokens.push_back({true, op});
        } else {
            word += c;
            inWord = true;
        }
    }
    flush();
    return true;
}

QString StationShellPath(const QString& APath)
{
    return APath.startsWith(QLatin1Char('/')) ? APath : QStringLiteral("/") + APath;
}

} // namespace

// --- TStationFileSystem

TStationFileSystem::TStationFileSystem()
{
    // The root has no parent that could be checked for, so it is put in directly. Remove refuses
    // to take it away, and MakeDir relies on it to end its climb.
    FDirs.insert(QStringLiteral("/"));
}

// Gives the one spelling under which the maps hold a path: "/a/./b/../c/" becomes "/a/c". There is
// no working folder, so "x" means "/x", and ".." at the root stays at the root.
QString TStationFileSystem::NormalPath(const QString& APath)
{
    QStringList parts;
    for (const QString& part : StationShellPath(APath).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return QStringLiteral("/") + parts.join(QLatin1Char('/'));
}

// Expects a path from NormalPath: "/a/b" gives "/a", while "/a" and "/" both give "/".
static QString StationShellParent(const QString& ANormalPath)
{
    const qsizetype slash = ANormalPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : ANormalPath.left(slash);
}

bool TStationFileSystem::IsFile(const QString& APath) const { return FFiles.count(NormalPath(APath)) != 0; }
bool TStationFileSystem::IsDir(const QString& APath) const { return FDirs.count(NormalPath(APath)) != 0; }

bool TStationFileSystem::Read(const QString& APath, QByteArray& AData) const
{
    const auto found = FFiles.find(NormalPath(APath));
    if (found == FFiles.end())
        return false;
    AData = found->second;
    return true;
}

bool TStationFileSystem::Write(const QString& APath, const QByteArray& AData, bool AAppend)
{
    const QString path = NormalPath(APath);
    // Keeps the rule that a path is never both a file and a folder and that a file's folder
    // exists. Folders are not made here; Put does that.
    if (FDirs.count(path) || !FDirs.count(StationShellParent(path)))
        return false;
    if (AAppend)
        FFiles[path] += AData;
    else
        FFiles[path] = AData;
    return true;
}

void TStationFileSystem::Put(const QString& APath, const QByteArray& AData)
{
    const QString path = NormalPath(APath);
    // Made with parents, so a folder that is already there counts as success and a whole missing
    // chain is created.
    MakeDir(StationShellParent(path), true);
    Write(path, AData);
}

bool TStationFileSystem::Remove(const QString& APath, bool ARecursive)
{
    // Takes a file whatever ARecursive says. A folder needs ARecursive even when it is empty, and
    // a missing path answers false.
    const QString path = NormalPath(APath);
    if (FFiles.erase(path))
        return true;
    if (!FDirs.count(path) || path == QLatin1String("/") || !ARecursive)
        return false;
    // The closing slash keeps neighbours out: removing "/a" takes "/a/b" but leaves "/ab".
    const QString prefix = path + QLatin1Char('/');
    std::erase_if(FFiles, [&prefix](const auto& AItem) { return AItem.first.startsWith(prefix); });
    std::erase_if(FDirs, [&prefix](const QString& ADir) { return ADir.startsWith(prefix); });
    FDirs.erase(path);
    return true;
}

bool TStationFileSystem::MakeDir(const QString& APath, bool AParents)
{
    const QString path = NormalPath(APath);
    // An existing folder is an error for a plain "mkdir" and a success with "-p", which AParents
    // stands for.
    if (FDirs.count(path))
        return AParents;
    if (FFiles.count(path))
        return false;
    const QString parent = StationShellParent(path);
    // Climbs until it meets an existing folder, then creates on the way back down. When a file
    // blocks the way the climb fails before anything is inserted, so no half-made chain stays
    // behind.
    if (!FDirs.count(parent) && !(AParents && MakeDir(parent, true)))
        return false;
    FDirs.insert(path);
    return true;
}

QStringList TStationFileSystem::List(const QString& APath) const
{
    const QString path = NormalPath(APath);
    // The root already ends in a slash; adding a second one would match no entry.
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    // Files and folders go into one set, which sorts them together by name.
    std::set<QString> names;
    for (const auto& [file, data] : FFiles)
        if (file.startsWith(prefix) && !file.mid(prefix.size()).contains(QLatin1Char('/')))
            names.insert(file.mid(prefix.size()));
    for (const QString& dir : FDirs)
        if (dir != path && dir.startsWith(prefix) && !dir.mid(prefix.size()).contains(QLatin1Char('/')))
            names.insert(dir.mid(prefix.size()));
    return QStringList(names.begin(), names.end());
}

// --- TStationShell

TStationShell::TStationShell(TStationFileSystem& AFiles) : FFiles(AFiles) {}

// Adding a name a second time replaces the earlier command. A command named like a built-in tool
// is not reached, since Execute asks the built-ins first.
void TStationShell::AddCommand(const QString& ANameOrPath, TCommand ACommand)
{
    FCommands[ANameOrPath] = std::move(ACommand);
}

TShellOutput TStationShell::Run(const QString& ALine)
{
    // Recorded before parsing, so lines with a syntax error are in the list too.
    FCommandLines.append(ALine);
    TShellOutput output;
    std::vector<TStationShellToken> tokens;
    QString error;
    if (!StationShellTokenize(ALine, tokens, error)) {
        output.Err = "sh: " + error.toUtf8() + "\n";
        // The status is stored as well as returned, so that "$?" in the next line gives 2 after a
        // syntax error.
        output.Status = FLastStatus = 2;
        return output;
    }
    // Simple commands with the operator that joins each to the one before.
    std::vector<std::pair<QString, TSimpleCommand>> commands;
    // The first command counts as joined by ";", so it runs whatever the previous line's status
    // was.
    QString joiner = QStringLiteral(";");
    TSimpleCommand current;
    // True once the current command has a word or a redirection. A redirection alone is enough: ">
    // f" is a command that creates or empties f.
    bool any = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TStationShellToken& token = tokens[i];
        if (!token.Operator) {
            current.Args.append(token.Text);
            any = true;
            continue;
        }
        if (token.Text == QLatin1String("2>&1")) {
            // Copies the output target as it stands at this point of the line: in "cmd > f 2>&1"
            // the errors get f as well.
            current.ErrFile = current.OutFile;
            current.ErrToOut = true;
            any = true;
            continue;
        }
        if (token.Text == QLatin1String(">") || token.Text == QLatin1String(">>") || token.Text == QLatin1String("2>")
            || token.Text == QLatin1String("<")) {
            if (i + 1 >= tokens.size() || tokens[i + 1].Operator) {
                output.Err = "sh: Syntax error: redirection without a file\n";
                output.Status = FLastStatus = 2;
                return output;
            }
            const QString target = tokens[++i].Text;
            if (token.Text == QLatin1String("2>"))
                current.ErrFile = target;
            else if (token.Text == QLatin1String("<"))
                current.InFile = target;
            else {
                current.OutFile = target;
                current.Append = token.Text == QLatin1String(">>");
            }
            any = true;
            continue;
        }
        // An operator with no command before it, as in "; ls" or the second one of "a ;; b".
        if (!any) {
            output.Err = "sh: Syntax error: \"" + token.Text.toUtf8() + "\" unexpected\n";
            output.Status = FLastStatus = 2;
            return output;
        }
        commands.emplace_back(joiner, current);
        current = TSimpleCommand();
        any = false;
        joiner = token.Text;
    }
    // A line may end in ";" or "&", but "&&" and "||" need a command after them. An empty line
    // reaches the loop below with no commands and answers the previous status.
    if (any)
        commands.emplace_back(joiner, current);
    else if (joiner == QLatin1String("&&") || joiner == QLatin1String("||")) {
        output.Err = "sh: Syntax error: end of file unexpected\n";
        output.Status = FLastStatus = 2;
        return output;
    }

    for (const auto& [join, command] : commands) {
        // A skipped command leaves the status alone, so the next operator tests the last command
        // that ran. In "false && echo a || echo b" the first echo is skipped, the status stays 1,
        // and b is printed.
        if ((join == QLatin1String("&&") && FLastStatus != 0) || (join == QLatin1String("||") && FLastStatus == 0))
            continue;
        FLastStatus = RunSimple(command, output);
    }
    output.Status = FLastStatus;
    return output;
}

int TStationShell::RunSimple(const TSimpleCommand& ACommand, TShellOutput& AOutput)
{
    QStringList args;
    // Filled in here and not while tokenizing, because the status may come from an earlier command
    // of the same line: "false; echo $?" prints 1.
    for (QString arg : ACommand.Args)
        args.append(arg.replace(StationShellStatusMark, QString::number(FLastStatus)));
    QByteArray input;
    // A missing input file stops the command before it runs. The message goes to the shell's own
    // error stream, not to the command's "2>" target.
    if (!ACommand.InFile.isEmpty() && !FFiles.Read(ACommand.InFile, input)) {
        AOutput.Err += "sh: cannot open " + ACommand.InFile.toUtf8() + ": No such file\n";
        return 2;
    }
    // Collected apart from AOutput, which gathers the output of the whole line, so that the
    // redirections touch this command's output alone.
    TShellOutput own;
    const int status = args.isEmpty() ? 0 : Execute(args, input, own);
    const auto route = [this](const QString& AFile, const QByteArray& AData, bool AAppend, QByteArray& AStream) {
        if (AFile.isEmpty())
            AStream += AData;
        else if (AFile != QLatin1String("/dev/null"))
            FFiles.Write(AFile, AData, AAppend);
    };
    // This write carries no data: it empties the file for ">" or creates it if missing for ">>".
    // The real output is then appended below, which lets output and errors land in one file, one
    // after the other.
    if (!ACommand.OutFile.isEmpty() && ACommand.OutFile != QLatin1String("/dev/null")
        && !FFiles.Write(ACommand.OutFile, {}, ACommand.Append)) {
        AOutput.Err += "sh: cannot create " + ACommand.OutFile.toUtf8() + ": Directory nonexistent\n";
        return 2;
    }
    route(ACommand.OutFile, own.Out, true, AOutput.Out);
    // Errors that share the output's target are appended, since a plain write would wipe the
    // output just stored there. With no file named, they join the output stream. A separate "2>"
    // file is overwritten.
    if (ACommand.ErrToOut && ACommand.ErrFile == ACommand.OutFile)
        route(ACommand.ErrFile, own.Err, true, ACommand.ErrFile.isEmpty() ? AOutput.Out : AOutput.Err);
    else
        route(ACommand.ErrFile, own.Err, false, AOutput.Err);
    return status;
}

// Neither records a line nor changes the stored status, so a command may call it from inside a
// running line without disturbing "$?".
int TStationShell::Execute(const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput)
{
    if (AArgs.isEmpty())
        return 0;
    bool found = false;
    const int status = RunBuiltIn(AArgs, AInput, AOutput, found);
    if (found)
        return status;
    // The exact text is looked up first, which finds plain names and commands added by path. A
    // path that is not known itself falls back to its last part, but only if that file exists:
    // "/opt/x/tool" runs "tool" while the file is there.
    auto command = FCommands.find(AArgs[0]);
    if (command == FCommands.end() && AArgs[0].contains(QLatin1Char('/')) && FFiles.IsFile(AArgs[0]))
        command = FCommands.find(QFileInfo(AArgs[0]).fileName());
    if (command != FCommands.end())
        return command->second(AArgs, AInput, AOutput);
    AOutput.Err += "sh: " + AArgs[0].toUtf8() + ": not found\n";
    return 127;
}

bool TStationShell::SplitWords(const QString& ALine, QStringList& AWords)
{
    AWords.clear();
    std::vector<TStationShellToken> tokens;
    QString error;
    if (!StationShellTokenize(ALine, tokens, error))
        return false;
    for (const TStationShellToken& token : tokens) {
        // "$?" has no fixed text outside a running line, so a line that uses it is refused as
        // well. AWords may hold the words before the refused one and should be used only after
        // true.
        if (token.Operator || token.Text.contains(StationShellStatusMark))
            return false;
        AWords.append(token.Text);
    }
    return true;
}

// AFound tells a tool's own status from "no such tool"; when it comes back false, the returned 0
// means nothing.
int TStationShell::RunBuiltIn(const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput, bool& AFound)
{
    AFound = true;
    const QString name = AArgs[0];
    const QStringList rest = AArgs.mid(1);
    // Accepted without effect: "sleep" does not wait, and "chmod" changes nothing because the
    // files carry no modes.
    if (name == QLatin1String("true") || name == QLatin1String("sleep") || name == QLatin1String("chmod") || name == QLatin1String("sync"))
        return 0;
    if (name == QLatin1String("false"))
        return 1;
    if (name == QLatin1String("echo")) {
        QStringList words = rest;
        const bool noNewline = !words.isEmpty() && words.first() == QLatin1String("-n");
        if (noNewline)
            words.removeFirst();
        AOutput.Out += words.join(QLatin1Char(' ')).toUtf8();
        if (!noNewline)
            AOutput.Out += '\n';
        return 0;
    }
    if (name == QLatin1String("cat")) {
        if (rest.isEmpty()) {
            AOutput.Out += AInput;
            return 0;
        }
        int status = 0;
        // A missing file is reported and sets the status to 1, but the files after it are still
        // printed.
        for (const QString& file : rest) {
            QByteArray data;
            if (FFiles.Read(file, data))
                AOutput.Out += data;
            else {
                AOutput.Err += "cat: can't open '" + file.toUtf8() + "': No such file or directory\n";
                status = 1;
            }
        }
        return status;
    }
    if (name == QLatin1String("ls")) {
        const QStringList targets = rest.isEmpty() ? QStringList{QStringLiteral("/")} : rest;
        int status = 0;
        for (const QString& target : targets) {
            if (FFiles.IsDir(target)) {
                for (const QString& entry : FFiles.List(target))
                    AOutput.Out += entry.toUtf8() + '\n';
            } else if (FFiles.IsFile(target)) {
                AOutput.Out += target.toUtf8() + '\n';
            } else {
                AOutput.Err += "ls: " + target.toUtf8() + ": No such file or directory\n";
                status = 1;
            }
        }
        return status;
    }
    if (name == QLatin1String("rm")) {
        bool force = false;
        bool recursive = false;
        int status = 0;
        for (const QString& arg : rest) {
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
                force = force || arg.contains(QLatin1Char('f'));
                recursive = recursive || arg.contains(QLatin1Char('r')) || arg.contains(QLatin1Char('R'));
                continue;
            }
            // "-f" forgives a path that is missing, but not a folder named without "-r": that one
            // is still there and is reported.
            if (!FFiles.Remove(arg, recursive) && !(force && !FFiles.IsDir(arg))) {
                AOutput.Err += "rm: can't remove '" + arg.toUtf8() + "'\n";
                status = 1;
            }
        }
        return status;
    }
    if (name == QLatin1String("mkdir")) {
        const bool parents = rest.contains(QStringLiteral("-p"));
        int status = 0;
        for (const QString& arg : rest)
            if (arg != QLatin1String("-p") && !FFiles.MakeDir(arg, parents)) {
                AOutput.Err += "mkdir: can't create directory '" + arg.toUtf8() + "'\n";
                status = 1;
            }
        return status;
    }
    if (name == QLatin1String("cp") || name == QLatin1String("mv")) {
        QByteArray data;
        if (rest.size() != 2 || !FFiles.Read(rest[0], data)) {
            AOutput.Err += name.toUtf8() + ": can't stat source\n";
            return 1;
        }
        QString target = rest[1];
        // A folder as target takes the source's file name: "cp /a/b /c" writes "/c/b" when "/c" is
        // a folder.
        if (FFiles.IsDir(target))
            target = TStationFileSystem::NormalPath(target) + QLatin1Char('/') + QFileInfo(rest[0]).fileName();
        if (!FFiles.Write(target, data)) {
            AOutput.Err += name.toUtf8() + ": can't create '" + rest[1].toUtf8() + "'\n";
            return 1;
        }
        if (name == QLatin1String("mv"))
            FFiles.Remove(rest[0], false);
        return 0;
    }
    // Answers 0 for true, 1 for false and 2 for a form it does not know. It takes one option with
    // one path, and "[" also needs its closing "]" as a separate word.
    if (name == QLatin1String("test") || name == QLatin1String("[")) {
        QStringList words = rest;
        if (name == QLatin1String("[")) {
            if (words.isEmpty() || words.last() != QLatin1String("]"))
                return 2;
            words.removeLast();
        }
        if (words.size() != 2)
            return 2;
        if (words[0] == QLatin1String("-f"))
            return FFiles.IsFile(words[1]) ? 0 : 1;
        if (words[0] == QLatin1String("-d"))
            return FFiles.IsDir(words[1]) ? 0 : 1;
        if (words[0] == QLatin1String("-e"))
            return FFiles.IsFile(words[1]) || FFiles.IsDir(words[1]) ? 0 : 1;
        return 2;
    }
    AFound = false;
    return 0;
}

} // namespace velmora::platform::station::network
