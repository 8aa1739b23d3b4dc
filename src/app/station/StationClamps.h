// The current clamps on the program's default station: the clamp carrier's identity and what its
// eight inputs hold when the station is new, each chip written as the program's clamp model
// writes it (input 1 the KVI-NOLVO-CUSTOM adapter of a KV-CT-1000I reference transducer, input 2 a
// KV-CLAMP-20DC, input 3 a chip nobody initialised, the others empty); the high-current bench's
// transducer as it truly is (its hidden error, fixed by the adapter's serial number), and the
// high-current instrument set pointed at the bench.
#pragma once

#include "platform/station/usb/SimulatedClampCarrier.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace velmora::platform::station {
class TDefaultStation;
class TSimulatedUsbDevice;
struct TStationHighCurrentBenchOptions;
} // namespace velmora::platform::station
namespace velmora::instruments {
class THighCurrentExternalDevices;
}
namespace velmora::teds {
class TTeds;
}

namespace velmora::app {

// The clamp carrier (device id 4), its serial number and that of the system it belongs to (which
// the device list shows).
inline constexpr std::uint64_t StationClampCarrierSerial = 0xD00000C45B04ULL;
inline constexpr std::uint64_t StationClampSystemSerial = 0xD00000C4A004ULL;
void WriteStationClampCarrierMemory(platform::station::TSimulatedUsbDevice& ADevice);

// The adapter on input 1 (its type) and the clamp on input 2: their serial numbers, the adapter's shunt (ohm),
// the transducer's conversion ratio and the adapter's re-calibration date (dd.mm.yyyy).
inline constexpr char StationClampAdapterType[] = "KVI-NOLVO-CUSTOM";
inline constexpr char StationClampAdapterSerial[] = "NV17000001";
inline constexpr char StationClampSerial[] = "4711";
inline constexpr double StationClampAdapterShunt = 1.0;
inline constexpr double StationClampTransducerRatio = 1000.0;

// The inputs as a new station's carrier holds them.
std::array<platform::station::TStationClampInput, platform::station::StationClampCarrierInputs> StationClampCarrierInputs();

// The memory of a DS2433 holding ATeds from address 0, page by page as the TEDS write puts it (the
// checksum byte, then the page's data); empty when the image does not fit the chip.
QByteArray StationClampChipImage(teds::TTeds& ATeds);

// The bench's clamp under test: the adapter's shunt and the transducer's ratio with the hidden
// gain error (within +-0.005 %) and offset (within +-0.01 mV) of the adapter with that serial
// number.
void StationClampBenchOptions(platform::station::TStationHighCurrentBenchOptions& AOptions);

// Points the high-current set at the station's bench: the main DC supply's port, both
// multimeters' addresses (all used, the AC current source unused: the bench has none), the
// trigger device and, on a first start, the reference transducer (the 2000:1 model,
// StationReferenceTransducerShunt, due in a year). On a later start (AFirstStart false) only the
// settings that still name an earlier bench (a pseudo-terminal, a loopback address, the bench's
// trigger device) follow this one; real instruments are left alone. Nothing without a bench.
void PointHighCurrentInstrumentsAt(platform::station::TDefaultStation& AStation,
                                   instruments::THighCurrentExternalDevices& AHighCurrent, bool AFirstStart);

// The shunt value (ohm) under which the set's 2000:1 transducer model reads the bench's 1680:1
// transducer into 0.5 ohm as the bus current.
double StationReferenceTransducerShunt();

} // namespace velmora::app
