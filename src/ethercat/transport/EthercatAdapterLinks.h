// The link names of the EtherCAT transport: the computer's wired Ethernet adapters with a
// connector, named as the capture driver of the EtherCAT library names them ("\Device\NPF_{...}"
// where the adapter map says "\Device\TCPIP_{...}").
// Threads: any thread.
#pragma once

#include <QStringList>

namespace velmora::platform::network {
class TNetworkAdapters;
}

namespace velmora::ethercat::transport {

// Failed map or row queries leave the adapter (or all) out; nothing is raised.
QStringList GetAdapterLinkNames(platform::network::TNetworkAdapters& AAdapters);

} // namespace velmora::ethercat::transport
