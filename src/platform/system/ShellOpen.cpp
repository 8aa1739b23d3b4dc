#include "platform/system/ShellOpen.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <mutex>
#include <utility>

namespace velmora::platform {

namespace {

std::mutex GShellOpenerLock;
TShellOpener GShellOpener; // guarded by GShellOpenerLock

bool DesktopShellOpen(const QString& AFileOrLink, const QString& AParameters)
{
    if (AFileOrLink.isEmpty())
        return false;
    if (AParameters.isEmpty()) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        return QDesktopServices::openUrl(QUrl::fromUserInput(AFileOrLink));
    }
    return QProcess::startDetached(AFileOrLink, QProcess::splitCommand(AParameters));
}

} // namespace

bool ShellOpen(const QString& AFileOrLink, const QString& AParameters)
{
    TShellOpener opener;
    {
        std::lock_guard<std::mutex> guard(GShellOpenerLock);
        opener = GShellOpener;
    }
    return opener ? opener(AFileOrLink, AParameters) : DesktopShellOpen(AFileOrLink, AParameters);
}

TShellOpener SetShellOpener(TShellOpener AOpener)
{
    std::lock_guard<std::mutex> guard(GShellOpenerLock);
    return std::exchange(GShellOpener, std::move(AOpener));
}

} // namespace velmora::platform
