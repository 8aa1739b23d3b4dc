// The operating system shell's "open" verb, shown normally: opens a link in the default browser,
// or starts a program with its command line. The default goes to the desktop (QDesktopServices for
// a link, a detached process for a program); tests install a fake so that no browser starts.
// Thread-safe; the default needs a QGuiApplication and is called on the user-interface thread.
#pragma once

#include <QString>

#include <functional>

namespace velmora::platform {

// True when the shell reports success (on Windows a result above 32).
using TShellOpener = std::function<bool(const QString& AFileOrLink, const QString& AParameters)>;

// AParameters empty: AFileOrLink is a link (or a document) opened with its associated program;
// otherwise AFileOrLink is a program started with the command line AParameters.
bool ShellOpen(const QString& AFileOrLink, const QString& AParameters = QString());
// Installs AOpener (empty restores the desktop's) and returns the previous one.
TShellOpener SetShellOpener(TShellOpener AOpener);

// Installs an opener for one scope and restores the previous one.
class TScopedShellOpener {
public:
    explicit TScopedShellOpener(TShellOpener AOpener) : FPrevious(SetShellOpener(std::move(AOpener))) {}
    ~TScopedShellOpener() { SetShellOpener(std::move(FPrevious)); }
    TScopedShellOpener(const TScopedShellOpener&) = delete;
    TScopedShellOpener& operator=(const TScopedShellOpener&) = delete;

private:
    TShellOpener FPrevious;
};

} // namespace velmora::platform
