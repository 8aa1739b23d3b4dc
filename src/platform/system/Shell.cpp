#include "platform/system/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace velmora::platform {

IShell::~IShell() = default;

QStringList ShellArguments(const QString& AParameters) { return QProcess::splitCommand(AParameters); }

namespace {

class TQtShell : public IShell {
public:
    bool OpenFolder(const QString& AFolder) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); }
    bool OpenFile(const QString& AFileName) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(AFileName));
    }
    bool OpenUrl(const QString& AUrl) override { return QDesktopServices::openUrl(QUrl(AUrl)); }
    bool RunProgram(const QString& AProgram, const QString& AArgument) override
    {
        return QProcess::startDetached(AProgram, ShellArguments(AArgument));
    }
};

std::mutex GShellLock;
std::shared_ptr<IShell> GShell; // guarded by GShellLock

} // namespace

IShell& Shell()
{
    std::lock_guard<std::mutex> lock(GShellLock);
    if (!GShell)
        GShell = std::make_shared<TQtShell>();
    return *GShell;
}

std::shared_ptr<IShell> SetShell(std::shared_ptr<IShell> AShell)
{
    std::lock_guard<std::mutex> lock(GShellLock);
    std::shared_ptr<IShell> previous = std::move(GShell);
    GShell = std::move(AShell);
    return previous;
}

} // namespace velmora::platform
