// Loading a run-time library by file name and resolving its functions by exact name. A library is
// a table of exported names; the log-in library ("mk_syslib.dll") is built into the program and
// exports its table, and tests install a loader that offers tables of their own (an older version,
// a missing feature, no library at all). Thread-safe.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::platform::login {

// Every exported function is carried as this type and cast back to its own by the caller.
using TExportedFunction = void (*)();

struct TExportEntry {
    const char* Name = nullptr;
    TExportedFunction Function = nullptr;
};

// A loaded library. Releasing the last reference unloads it.
class TLibraryModule {
public:
    explicit TLibraryModule(std::vector<TExportEntry> AExports) : FExports(std::move(AExports)) {}
    // The function exported under exactly AName; nullptr when there is none.
    TExportedFunction Resolve(const char* AName) const;
    const std::vector<TExportEntry>& Exports() const { return FExports; }

private:
    std::vector<TExportEntry> FExports;
};

using TLibraryModulePtr = std::shared_ptr<const TLibraryModule>;
// Loads the library of a file name; nullptr when there is none of that name.
using TLibraryLoader = std::function<TLibraryModulePtr(const QString& AFileName)>;

// Loads AFileName through the installed loader (the built-in libraries until a test installs one).
TLibraryModulePtr LoadLibraryModule(const QString& AFileName);
// The built-in libraries: "mk_syslib.dll" (compared ignoring case) is the log-in library.
TLibraryModulePtr LoadBuiltInLibrary(const QString& AFileName);
// Installs ALoader (empty restores the built-in one) and returns the previous one.
TLibraryLoader SetLibraryLoader(TLibraryLoader ALoader);

// The log-in library's export table.
std::vector<TExportEntry> LoginLibraryExports();
// AExports with the function of AName replaced (or added when it is missing; nullptr removes it).
std::vector<TExportEntry> WithExport(std::vector<TExportEntry> AExports, const char* AName,
                                     TExportedFunction AFunction);

// Installs a loader for one scope and restores the previous one.
class TScopedLibraryLoader {
public:
    explicit TScopedLibraryLoader(TLibraryLoader ALoader) : FPrevious(SetLibraryLoader(std::move(ALoader))) {}
    ~TScopedLibraryLoader() { SetLibraryLoader(std::move(FPrevious)); }
    TScopedLibraryLoader(const TScopedLibraryLoader&) = delete;
    TScopedLibraryLoader& operator=(const TScopedLibraryLoader&) = delete;

private:
    TLibraryLoader FPrevious;
};

} // namespace velmora::platform::login
