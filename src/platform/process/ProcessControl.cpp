// The installed process control (by default the simulated station's DAQ host), the Windows
// error texts and the refusing fake for tests.
#include "platform/process/ProcessControl.h"

#include "platform/station/daqapp/SimulatedMarokin.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace velmora::platform::process {

IProcessControl::~IProcessControl() = default;

QString WindowsErrorText(std::int32_t AErrorCode)
{
    switch (AErrorCode) {
    case weSuccess:
        return QStringLiteral("The operation completed successfully");
    case weFileNotFound:
        return QStringLiteral("The system cannot find the file specified");
    case weAccessDenied:
        return QStringLiteral("Access is denied");
    case weCancelled:
        return QStringLiteral("The operation was canceled by the user");
    default:
        return QStringLiteral("Unknown error (%1)").arg(AErrorCode);
    }
}

namespace {

std::mutex& ControlLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IProcessControl>& InstalledControl()
{
    static std::shared_ptr<IProcessControl> control;
    return control;
}

} // namespace

IProcessControl& ProcessControl()
{
    std::lock_guard<std::mutex> guard(ControlLock());
    if (InstalledControl())
        return *InstalledControl();
    return *station::DefaultMarokinHost();
}

std::shared_ptr<IProcessControl> SetProcessControl(std::shared_ptr<IProcessControl> AControl)
{
    std::lock_guard<std::mutex> guard(ControlLock());
    return std::exchange(InstalledControl(), std::move(AControl));
}

// ---------------------------------------------------------------------------------------------

TFakeProcessControl::TFakeProcessControl(std::shared_ptr<IProcessControl> AInner) : FInner(std::move(AInner)) {}

void TFakeProcessControl::RefuseLaunch(std::optional<std::int32_t> AShellResult)
{
    std::lock_guard<std::mutex> guard(FLock);
    FLaunchRefusal = AShellResult;
}

void TFakeProcessControl::RefuseTerminate(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRefuseTerminate = AValue;
}

void TFakeProcessControl::RefuseElevation(std::optional<std::int32_t> AErrorCode)
{
    std::lock_guard<std::mutex> guard(FLock);
    FElevationRefusal = AErrorCode;
}

void TFakeProcessControl::IgnoreCloseMessage(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FIgnoreClose = AValue;
}

QString TFakeProcessControl::RegistryPath(TRegistryRoot ARoot, const QString& AKey, const QString& AValueName)
{
    return QString::number(ARoot) + QLatin1Char('|') + AKey.toLower() + QLatin1Char('|') + AValueName.toLower();
}

void TFakeProcessControl::OverrideRegistry(TRegistryRoot ARoot, const QString& AKey, const QString& AValueName,
                                           std::optional<QString> AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRegistry.insert(RegistryPath(ARoot, AKey, AValueName), std::move(AValue));
}

void TFakeProcessControl::OverrideFileVersion(const QString& AFileName, const QString& AVersion)
{
    std::lock_guard<std::mutex> guard(FLock);
    FFileVersions.insert(AFileName, AVersion);
}

std::uint32_t TFakeProcessControl::AddForeignProcess(const QString& ACaption)
{
    std::lock_guard<std::mutex> guard(FLock);
    TProcessEntry entry;
    entry.ProcessId = FNextForeignId++;
    entry.Caption = ACaption;
    FForeign.push_back(entry);
    return entry.ProcessId;
}

QStringList TFakeProcessControl::Calls() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls;
}

void TFakeProcessControl::ClearCalls()
{
    std::lock_guard<std::mutex> guard(FLock);
    FCalls.clear();
}

void TFakeProcessControl::Record(const QString& ACall)
{
    std::lock_guard<std::mutex> guard(FLock);
    FCalls << ACall;
}

std::vector<TProcessEntry> TFakeProcessControl::Processes()
{
    std::vector<TProcessEntry> result;
    {
        std::lock_guard<std::mutex> guard(FLock);
        result = FForeign;
    }
    if (FInner) {
        const std::vector<TProcessEntry> inner = FInner->Processes();
        result.insert(result.end(), inner.begin(), inner.end());
    }
    return result;
}

bool TFakeProcessControl::Terminate(std::uint32_t AProcessId)
{
    Record(QStringLiteral("Terminate %1").arg(AProcessId));
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FRefuseTerminate)
            return false;
        const auto it = std::find_if(FForeign.begin(), FForeign.end(),
                                     [&](const TProcessEntry& AEntry) { return AEntry.ProcessId == AProcessId; });
        if (it != FForeign.end()) {
            FForeign.erase(it);
            return true;
        }
    }
    return FInner && FInner->Terminate(AProcessId);
}

TLaunchResult TFakeProcessControl::Launch(const QString& AFileName, const QString& AParameters,
                                          const QString& AWorkingFolder, std::int32_t AShowCommand)
{
    Record(QStringLiteral("Launch ") + AFileName + QLatin1Char(' ') + AParameters);
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FLaunchRefusal) {
            TLaunchResult refused;
            refused.ShellResult = *FLaunchRefusal;
            return refused;
        }
    }
    if (!FInner) {
        TLaunchResult none;
        none.ShellResult = weFileNotFound;
        return none;
    }
    return FInner->Launch(AFileName, AParameters, AWorkingFolder, AShowCommand);
}

std::int32_t TFakeProcessControl::RunElevated(const QString& AFileName, const QString& AParameters,
                                              const QString& AWorkingFolder)
{
    Record(QStringLiteral("RunElevated ") + AFileName + QLatin1Char(' ') + AParameters);
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FElevationRefusal)
            return *FElevationRefusal;
    }
    return FInner ? FInner->RunElevated(AFileName, AParameters, AWorkingFolder) : weFileNotFound;
}

void TFakeProcessControl::PostCloseMessage(std::int32_t AWindowHandle)
{
    Record(QStringLiteral("PostClose %1").arg(AWindowHandle));
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FIgnoreClose)
            return;
    }
    if (FInner)
        FInner->PostCloseMessage(AWindowHandle);
}

std::optional<QString> TFakeProcessControl::ReadRegistryString(TRegistryRoot ARoot, const QString& AKey,
                                                               const QString& AValueName)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FRegistry.constFind(RegistryPath(ARoot, AKey, AValueName));
        if (it != FRegistry.constEnd())
            return it.value();
    }
    return FInner ? FInner->ReadRegistryString(ARoot, AKey, AValueName) : std::nullopt;
}

QString TFakeProcessControl::FileVersion(const QString& AFileName)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FFileVersions.constFind(AFileName);
        if (it != FFileVersions.constEnd())
            return it.value();
    }
    return FInner ? FInner->FileVersion(AFileName) : QString();
}

} // namespace velmora::platform::process
