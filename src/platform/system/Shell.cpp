#include "platform/system/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace velmora::platform {

IShell::~IShell() = default;

QStringList ShellArguments(const QString& AParameters) { return QProcess::splitCommand(AParameters); }

namespace {

// False where the desktop names no program for folders: the opener would start and then fail
// without a word. Where that cannot be asked, the opener is trusted.
bool FolderHandlerKnown()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("inode/directory")});
    if (!query.waitForStarted(2000))
        return true;
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return query.exitCode() != 0 || !query.readAllStandardOutput().trimmed().isEmpty();
#else
    return true;
#endif
}

class TQtShell : public IShell {
public:
    bool OpenFolder(const QString& AFolder) override
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Only the desktop's opener hands a folder to the file manager: Qt's fallback would start a
        // web browser with it, or nothing at all, and still answer true.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty() || !FolderHandlerKnown())
            return false;
        return QProcess::startDetached(opener, {AFolder});
#else
        return FolderHandlerKnown() && QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder));
#endif
    }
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
