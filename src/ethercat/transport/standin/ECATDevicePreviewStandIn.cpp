#include "ethercat/transport/standin/ECATDevicePreviewStandIn.h"

namespace velmora::ethercat::transport {

TECATDevicePreviewStandIn::TECATDevicePreviewStandIn(const QString& AClassName) : FClassName(AClassName)
{
    Caption = AClassName;
}

TECATDevicePreviewStandIn::~TECATDevicePreviewStandIn() = default;

} // namespace velmora::ethercat::transport
