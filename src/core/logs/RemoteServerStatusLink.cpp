#include "core/logs/RemoteServerStatusLink.h"

#include "core/runtime/Exception.h"

#include <atomic>

namespace velmora::core {

namespace {

std::atomic<IRemoteServerStatus*> GRemoteServerStatus{nullptr};

} // namespace

IRemoteServerStatus::~IRemoteServerStatus() = default;

IRemoteServerStatus& GetRemoteServerStatus()
{
    IRemoteServerStatus* server = GRemoteServerStatus.load();
    if (server == nullptr)
        throw EAssertionFailed(QStringLiteral("RemoteServer object is not assigned."));
    return *server;
}

void SetRemoteServerStatus(IRemoteServerStatus* AServer)
{
    GRemoteServerStatus.store(AServer);
}

bool IsRemoteServerStatusAssigned()
{
    return GRemoteServerStatus.load() != nullptr;
}

} // namespace velmora::core
