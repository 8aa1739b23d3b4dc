// The desktop shell as the program uses it: show a folder in the file manager, open a file or a
// link with its program, start a program with one argument. Each answers true when the desktop
// took the request. The default is Qt's (QDesktopServices, a detached process); tests install the
// recording shell so that nothing starts. Thread-safe to install; the Qt shell is called on the
// user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform {

class IShell {
public:
    virtual ~IShell();
    virtual bool OpenFolder(const QString& AFolder) = 0;
    virtual bool OpenFile(const QString& AFileName) = 0;
    virtual bool OpenUrl(const QString& AUrl) = 0;
    // AArgument is the program's parameter text as a command line holds it: blanks part the
    // arguments, double quotes keep a text with blanks together and are taken away (see
    // ShellArguments). Empty: the program is started without arguments.
    virtual bool RunProgram(const QString& AProgram, const QString& AArgument) = 0;
};

// The arguments a parameter text of RunProgram stands for: "\"C:/My report.pdf\"" is the one
// argument C:/My report.pdf; a tripled double quote inside quotes is one literal quote.
QStringList ShellArguments(const QString& AParameters);

enum TShellRequestKind : std::uint8_t { srkOpenFolder, srkOpenFile, srkOpenUrl, srkRunProgram };

struct TShellRequest {
    TShellRequestKind Kind = srkOpenFolder;
    QString Target;
    QString Argument;
    bool operator==(const TShellRequest&) const = default;
};

// Records every request and answers Result.
class TRecordingShell : public IShell {
public:
    bool OpenFolder(const QString& AFolder) override { return Record({srkOpenFolder, AFolder, QString()}); }
    bool OpenFile(const QString& AFileName) override { return Record({srkOpenFile, AFileName, QString()}); }
    bool OpenUrl(const QString& AUrl) override { return Record({srkOpenUrl, AUrl, QString()}); }
    bool RunProgram(const QString& AProgram, const QString& AArgument) override
    {
        return Record({srkRunProgram, AProgram, AArgument});
    }
    std::vector<TShellRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests;
    }
    bool Result = true;

private:
    bool Record(TShellRequest ARequest)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(std::move(ARequest));
        return Result;
    }
    mutable std::mutex FLock;
    std::vector<TShellRequest> FRequests;
};

// The installed shell; Qt's until something else is installed.
IShell& Shell();
// Installs AShell (nullptr restores Qt's); returns the previous one.
std::shared_ptr<IShell> SetShell(std::shared_ptr<IShell> AShell);

} // namespace velmora::platform
