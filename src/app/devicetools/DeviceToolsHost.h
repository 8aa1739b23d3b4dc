// What the device tools menu asks of the device list frame that holds it: the selected unit, the
// ERP records, the report folders and the rescan. The frame (devicelist/) implements it and hands
// itself to the menu it builds, so that the menu never reaches up into the frame's own header.
//
// Threads: user-interface thread only.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

#include <cstdint>
#include <functional>

class QWidget;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::devices {
class TKVInterfaceSlaveUnitUnderTest;
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::erp {
class TERPIsoCalibrations;
class TERPSerial;
class TMarokinERP;
} // namespace velmora::erp

namespace velmora::app {

// Which report folder a folder command opens.
enum TReportType : std::uint8_t { rtXml, rtPdf };

class TDeviceToolsHost {
public:
    // The frame as a widget: the parent of the menu's dialogs and where its clamp frames are found.
    virtual QWidget& HostWidget() = 0;
    virtual devices::TUnitUnderTestController* UUTController() const = 0;
    virtual core::TNotificationWindowThread* NotificationWindow() const = 0;
    virtual erp::TMarokinERP* MarokinERP() const = 0;
    virtual devices::TCalDeviceMode CalDeviceMode() const = 0;
    virtual erp::TERPSerial& ERPSerial() const = 0;
    virtual erp::TERPIsoCalibrations& ERPIsoCalibrations() const = 0;
    // The selected unit when it is an interface-slave unit, else nullptr.
    virtual devices::TKVInterfaceSlaveUnitUnderTest* GetInterfaceSlaveUnitUnderTest() const = 0;
    // The rescan that leaves the window serving; AOnListed runs once the list is known.
    virtual void RescanDevices(std::function<void()> AOnListed) = 0;
    virtual void RefreshSelectedDevice() = 0;
    // The XML or PDF report folder of the device (ATagNum 0) or of the grid row's module (1).
    virtual void OpenXmlOrPdfReportFolder(TReportType AReportType, int ATagNum) = 0;
    virtual void MenuItemViewCalibrationDataClick() = 0;
    virtual void MenuItemDeviceOpenSerialOnERPClick() = 0;
    virtual void MenuItemDeviceOpenCalibrationTaskOnERPClick() = 0;

protected:
    TDeviceToolsHost() = default;
    ~TDeviceToolsHost() = default;
    TDeviceToolsHost(const TDeviceToolsHost&) = default;
    TDeviceToolsHost& operator=(const TDeviceToolsHost&) = default;
};

} // namespace velmora::app
