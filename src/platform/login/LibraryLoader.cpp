// The library search of the platform layer: the installed loader, by default the libraries built
// into the program, and the name lookup in a library's export table.
#include "platform/login/LibraryLoader.h"

#include <cstring>
#include <mutex>

namespace velmora::platform::login {

TExportedFunction TLibraryModule::Resolve(const char* AName) const
{
    if (!AName)
        return nullptr;
    for (const TExportEntry& entry : FExports)
        if (entry.Name && std::strcmp(entry.Name, AName) == 0)
            return entry.Function;
    return nullptr;
}

namespace {

std::mutex& LoaderLock()
{
    static std::mutex lock;
    return lock;
}

TLibraryLoader& InstalledLoader()
{
    static TLibraryLoader loader;
    return loader;
}

} // namespace

TLibraryModulePtr LoadBuiltInLibrary(const QString& AFileName)
{
    if (AFileName.compare(QStringLiteral("mk_syslib.dll"), Qt::CaseInsensitive) == 0)
        return std::make_shared<const TLibraryModule>(LoginLibraryExports());
    return nullptr;
}

TLibraryModulePtr LoadLibraryModule(const QString& AFileName)
{
    TLibraryLoader loader;
    {
        std::lock_guard<std::mutex> guard(LoaderLock());
        loader = InstalledLoader();
    }
    return loader ? loader(AFileName) : LoadBuiltInLibrary(AFileName);
}

TLibraryLoader SetLibraryLoader(TLibraryLoader ALoader)
{
    std::lock_guard<std::mutex> guard(LoaderLock());
    return std::exchange(InstalledLoader(), std::move(ALoader));
}

std::vector<TExportEntry> WithExport(std::vector<TExportEntry> AExports, const char* AName,
                                     TExportedFunction AFunction)
{
    for (auto it = AExports.begin(); it != AExports.end(); ++it) {
        if (it->Name && std::strcmp(it->Name, AName) == 0) {
            if (AFunction)
                it->Function = AFunction;
            else
                AExports.erase(it);
            return AExports;
        }
    }
    if (AFunction)
        AExports.push_back(TExportEntry{AName, AFunction});
    return AExports;
}

} // namespace velmora::platform::login
