// The seam through which the simulated DAQ application gets the samples of devices it does not
// reach itself (the EtherCAT modules, read by the program's own master through the cyclic loop):
// start with the devices and the rate, a window of a device's values per channel (or not yet),
// stop. The program's services install the implementation; without one the application has no
// samples for those devices. Threads: the installed object is shared; each implementation says
// what it allows (the application calls from the thread of the call it answers).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::platform::station {

// One device of an acquisition: its serial number as the application lists it and the full scale
// of each channel's range in force (in the channel's unit), channel 0 first.
struct TExternalDevice {
    QString Serial;
    std::vector<double> FullScales;
};

// The values of one window: one vector per channel of the device, each holding the window's
// samples oldest first.
using TExternalWindow = std::vector<std::vector<double>>;

class IExternalAcquisition {
public:
    virtual ~IExternalAcquisition();
    // Starts the acquisition of ADevices at ASampleRate (S/s), ending one that runs; the samples
    // of the new one count from 0. False, with the reason in AError, when it cannot start (a
    // device that no connected chain holds, no rate).
    virtual bool Start(const std::vector<TExternalDevice>& ADevices, double ASampleRate, QString& AError) = 0;
    // Samples AFirst .. AFirst + ACount - 1 of device ASerial in the unit of its channels' full
    // scales; nothing while they have not all arrived, or when one of them never will (lost on
    // the way, dropped as too old, a device outside the acquisition). Never blocks.
    virtual std::optional<TExternalWindow> Window(const QString& ASerial, std::int64_t AFirst, std::int32_t ACount) = 0;
    // Ends the acquisition (nothing when none runs); the samples that arrived stay readable
    // until the next start.
    virtual void Stop() = 0;
    // When the running acquisition's devices began to sample, on the steady clock in ns, or a
    // moment before: a device makes its sample i no earlier than i / rate after it, and shows the
    // input as it is when it makes it. None (the default): the implementation cannot tell, and the
    // application takes the moment its start returned.
    virtual std::optional<std::int64_t> SamplingSinceNs();
    // How many samples of device ASerial came only when sent again (a frame lost on the way)
    // since the start; 0 for a device outside the acquisition or an implementation without resends.
    virtual std::int64_t RetransmittedSamples(const QString& ASerial);
};
using IExternalAcquisitionPtr = std::shared_ptr<IExternalAcquisition>;

// The installed implementation (nullptr when none); installing returns the previous one.
IExternalAcquisitionPtr ExternalAcquisition();
IExternalAcquisitionPtr InstallExternalAcquisition(IExternalAcquisitionPtr AAcquisition);

} // namespace velmora::platform::station
