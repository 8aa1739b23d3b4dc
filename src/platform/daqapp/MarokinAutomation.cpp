// The interfaces' destructors and the installed automation server (by default the simulated
// station's DAQ host).
#include "platform/daqapp/MarokinAutomation.h"

#include "platform/station/daqapp/SimulatedMarokin.h"

#include <mutex>

namespace velmora::platform::daqapp {

IChannel::~IChannel() = default;
IChannels::~IChannels() = default;
IChannelGroups::~IChannelGroups() = default;
IChannelListEx::~IChannelListEx() = default;
IDataObject::~IDataObject() = default;
IAmplifier::~IAmplifier() = default;
IAmplifierSlot::~IAmplifierSlot() = default;
IAmplifierSlots::~IAmplifierSlots() = default;
ICANPort::~ICANPort() = default;
ICANPorts::~ICANPorts() = default;
IEvents::~IEvents() = default;
IApp::~IApp() = default;
IAppServer::~IAppServer() = default;

namespace {

std::mutex& ServerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IAppServer>& InstalledServer()
{
    static std::shared_ptr<IAppServer> server;
    return server;
}

} // namespace

IAppServer& AppServer()
{
    std::lock_guard<std::mutex> guard(ServerLock());
    if (InstalledServer())
        return *InstalledServer();
    return *station::DefaultMarokinHost();
}

std::shared_ptr<IAppServer> SetAppServer(std::shared_ptr<IAppServer> AServer)
{
    std::lock_guard<std::mutex> guard(ServerLock());
    return std::exchange(InstalledServer(), std::move(AServer));
}

IAppPtr CreateCoApp()
{
    return AppServer().CreateApp();
}

} // namespace velmora::platform::daqapp
