// STAND-IN for the front-panel pictures of the EtherCAT modules: which picture the unit under test
// chose (the picture class's name) and the connector type it gave it, without drawing anything.
// The configurator subsystem replaces this file with the real previews.
#pragma once

#include "devices/uut/standin/DevicePreviewStandIn.h"

#include <QString>

#include <cstdint>

namespace velmora::ethercat::transport {

class TECATDevicePreviewStandIn : public devices::TDevicePreview {
public:
    explicit TECATDevicePreviewStandIn(const QString& AClassName);
    ~TECATDevicePreviewStandIn() override;

    // The picture class, e.g. "TKVPelmirUNI4DevicePreview".
    const QString& ClassName() const { return FClassName; }
    // 0 unless the picture shows the module's connectors.
    std::int32_t ConnectorType = 0;

private:
    QString FClassName;
};

} // namespace velmora::ethercat::transport
