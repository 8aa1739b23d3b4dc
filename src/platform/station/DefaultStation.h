// The station the program runs on when nothing else is attached: the assembled station (DAQ
// application on its simulated host, calibrator, multimeter, test board and function generator
// on pseudo-terminals and loopback ports) and the simulated USB driver with two measuring devices
// under one hub, installed as the driver backend while it runs; the first device carries two
// amplifier modules with TEDS chips on their inputs (SimulatedStationModules.h), read on the
// station's inputs after the single box's; on request an adapter carrier follows them, with
// sensor-interface adapters on its eight inputs (SimulatedAdapterCarrier.h), and a clamp carrier
// with the current clamps' TEDS memories on its inputs (SimulatedClampCarrier.h); the high-current
// bench beside them (StationHighCurrentBench.h). On request a
// single box comes first under the hub, wired to the station as its single box. What a device's
// descriptor memory holds is written by the caller (the device layer knows its layout), so that
// this folder keeps to the platform. With a memory folder, what the devices keep lasts from one run
// to the next, and the single box's inputs carry the hidden errors of its serial number
// (StationHiddenErrors.h). Nothing here opens anything but pseudo-terminals and loopback addresses.
// Threads: create, start, stop and free it on the main thread.
#pragma once

#include "platform/station/SimulatedEnvironmentServer.h"
#include "platform/station/Station.h"
#include "platform/station/StationHighCurrentBench.h"
#include "platform/station/StationMemories.h"
#include "platform/station/network/SimulatedNetworkDevice.h"
#include "platform/station/network/StationVariableCounters.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"
#include "platform/station/usb/SimulatedClampCarrier.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedUsbDriver.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::usbdriver {
class IUsbDriverBackend;
}

namespace velmora::platform::station {

class TSimulatedEthercatChain;
class TSimulatedEthercatSlave;
class TSimulatedCoefficientFollower;
class TStationThermocoupleModule;
class TStationRtdModule;
struct TStationRackOutputs;
struct TStationRackCounters;
class TStationMemsMount;

// The number EthercatRackModules names the 8-channel bridge module's second generation by (its
// device id is the first generation's, 244; its sub-module reports hardware 1.5.0.0).
inline constexpr std::uint32_t StationRackBridgeV2Option = 0x100F4;
// The number it names the 8-channel low-current module by (its device id is the 8-channel voltage
// module's, 249; its information EEPROM holds sub type 2).
inline constexpr std::uint32_t StationRackLowCurrentOption = 0x100F9;
// The number it names the first family's 8-channel low-current module by (its device id is the
// first family's 8-channel voltage module's, 101; its information EEPROM holds sub type 1).
inline constexpr std::uint32_t StationTavrenLowCurrentOption = 0x10065;
// The number it names the first family's 8-channel IEPE module by in its hardware 1.F.4.0, whose
// inputs are checked in two passes, half of them cabled at a time (its device id is the one-pass
// hardware's, 108).
inline constexpr std::uint32_t StationTavrenIEPETwoPassOption = 0x1006C;
// The number it names the RTD module with three resistance ranges (RTDp) by (its device id is the
// 8-channel RTD module's, 254; it reports device interface 1).
inline constexpr std::uint32_t StationRackRtdpOption = 0x100FE;

struct TDefaultStationOptions {
    // Where the DAQ application is installed (created); required.
    QString InstallFolder;
    // The measuring devices plugged in at the start.
    int DeviceCount = 2;
    // Fills the descriptor memory of device AIndex (from 0) before it is plugged in.
    std::function<void(int AIndex, TSimulatedUsbDevice& ADevice)> WriteDeviceMemory;
    // A single box plugged in before the measuring devices (so that it is found first) and made
    // the station's single box (device index 0 of the DAQ application); WriteSingleBoxMemory fills
    // its descriptor memory (device id 2) before it is plugged in.
    bool SingleBox = false;
    std::function<void(TSimulatedUsbDevice& ADevice)> WriteSingleBoxMemory;
    // Sets the station's inputs from what the single box keeps in its descriptor memory (its
    // coefficients): called once it is plugged in and after every change of its memory, on the
    // writer's thread.
    std::function<void(TSimulatedUsbDevice& ADevice, TStation& AStation)> ApplySingleBoxMemory;
    // What the single box's firmware does as the box is powered, once its memory is what it kept:
    // it loads the settings its memory holds into its hardware (the VCXO's pulse width). Called
    // as it is plugged in, at the start and again when it is plugged back in.
    std::function<void(TSimulatedUsbDevice& ADevice)> PowerUpSingleBox;
    // The same for a measuring device and the adapter carrier (a rack's converter record holds its
    // VCXO's pulse width). Each of them has its VCXO channel in the DAQ application (device index:
    // after the single box's, in the order they are plugged), its oscillator's centre fixed by its
    // serial number (DeviceSerials).
    std::function<void(TSimulatedUsbDevice& ADevice)> PowerUpDevice;
    // Reads the calibration values of an amplifier module's EEPROM. The inputs after the single
    // box's (from input 0 without one) follow the modules of the first measuring device: their
    // ranges, their hidden errors and what their EEPROMs hold (FollowStationAmplifierModules);
    // without a reader they follow the ranges and hidden errors only.
    TStationModuleMemoryReader ReadAmplifierModuleMemory;
    // The amplifier modules of the first measuring device by slot (from 0; at most eight): the
    // module kind each slot holds by its amplifier type (a variant by its number,
    // StationUsbRackModuleType), 0 for an empty slot
    // (PlugStationAmplifierModules names the kinds the station models). Each module's input is
    // the station input of its slot after the single box's, on the test board's channel of its
    // slot; a two-channel module's second input follows its first (StationModuleInputs).
    std::vector<std::uint8_t> UsbRackModules{1, 6};
    // The serial number under which the DAQ application lists the single box's channels (that of
    // its descriptor memory); empty: the application's default.
    QString SingleBoxSerial;
    // The time of the station's simulators; by default the steady clock.
    TTimeSource TimeSource;
    // Where the devices' memories are kept between runs (StationMemories.h): each device's file
    // is read as it is plugged in and written after every change. Empty: the devices start
    // factory-fresh and forget on Stop.
    QString MemoryFolder;
    // The serial numbers the measuring devices' files are named by, by index; a device without
    // one is not kept. (The single box's file is named by SingleBoxSerial.)
    QStringList DeviceSerials;
    // The adapter carrier (SimulatedAdapterCarrier.h), plugged after the measuring devices as
    // device index DeviceCount: WriteDeviceMemory fills its descriptor memory with that index and
    // DeviceSerials names its file at that index. The inputs (the adapters' TEDS images, made by
    // the program's TEDS model, and their signal paths) come from AdapterCarrierInputs; unset: no
    // carrier. ThermocoupleEmf gives the thermocouple adapters their reference functions.
    std::function<std::array<TStationCarrierInput, StationCarrierInputs>()> AdapterCarrierInputs;
    TStationThermocoupleEmf ThermocoupleEmf;
    // The clamp carrier (SimulatedClampCarrier.h), plugged after the adapter carrier as the last
    // measuring device: WriteClampCarrierMemory fills its descriptor memory, ClampCarrierSerial
    // names its file, and its chips hold what ClampCarrierInputs gives when they are new (what the
    // program wrote into them since lasts in the memory folder); unset: no clamp carrier.
    std::function<std::array<TStationClampInput, StationClampCarrierInputs>()> ClampCarrierInputs;
    std::function<void(TSimulatedUsbDevice& ADevice)> WriteClampCarrierMemory;
    QString ClampCarrierSerial;
    // The high-current bench (StationHighCurrentBench.h): the main DC supply, the H-bridge, the
    // reference transducer and the clamp under test with their two triggered multimeters.
    bool HighCurrentBench = true;
    TStationHighCurrentBenchOptions HighCurrentBenchOptions;
    // The EtherCAT rack on a wired adapter of the station (DefaultStationEthercat.cpp): a gate and
    // behind it the modules EthercatRackModules names by device id, in their order (the rack can
    // hold the 4-channel universal module 231, the LV-BAN module 226, the 8-channel voltage module
    // 249, the 4-channel high-voltage module 240, the 8-channel IEPE module 241, the 16-channel
    // analog-output module 247, the 4-channel counter module 246, the first family's
    // single-channel strain-gauge module 158, the 6-channel strain-gauge module 252 (its
    // inputs, excitation and internal shunt), the 8-channel bridge module 244 (its second
    // generation StationRackBridgeV2Option), the 4-channel CFB module 234, the 16-channel voltage
    // module 248, the 8-channel voltage module with its excitation option 239, the 8-channel
    // low-current module StationRackLowCurrentOption, the 4-port CAN-FD
    // module 236, the 8-channel thermocouple module 253, the 8-channel RTD module 254, its variant
    // with three resistance ranges StationRackRtdpOption, the fast RTD module 242 and the
    // first family's 8-channel thermocouple module 100, 8-channel RTD module 106, fast RTD module
    // 113, 6-channel
    // strain-gauge module 104, three-axis MEMS module 162, 8-channel and single-channel IEPE
    // modules 108 and 157, single-channel voltage and high-voltage modules 161 and 152,
    // single-channel analog-output module 153, single-port CAN and CAN-FD modules 154 and 163,
    // single-channel and 4-channel counter modules 159 and 107 and 8-channel low-current module
    // StationTavrenLowCurrentOption; the 8-channel IEPE module in its two-pass hardware
    // StationTavrenIEPETwoPassOption), then the first family's voltage module
    // (EthercatVoltageModule).
    bool EthercatRack = true;
    std::vector<std::uint32_t> EthercatRackModules{231, 226};
    bool EthercatVoltageModule = true;
    // The root password of the station's network devices (each behind an SSH server in this
    // process): the OrbenVOV with two LV modules at 192.168.10.1 and the X-series rack at
    // 192.168.20.1 (NetworkRack); empty: no network device.
    QByteArray NetworkDevicePassword;
    // The network device is the OrbenVOV's powered variant (PoweredNetworkDeviceModel: sub type 1
    // with three high-current transducers, type 37, in place of the LV modules); each
    // transducer's channel reads the high-current bench's bus current (signed by its H-bridge)
    // through the transducer's hidden gain and offset per range and what its record holds.
    bool NetworkDevicePowered = false;
    // The modules of the (unpowered) network device by module type, in slot order (the OrbenVOV
    // can hold the LV module 35, the HV module 36 (its inputs on the board's high-voltage path),
    // the IEPE module 39, the universal module 41 and the charge module 43; other types are left
    // out); empty: its two LV modules.
    std::vector<int> NetworkDeviceModules;
    // The X-series rack beside the network device (DefaultNetworkRackModel): sub type 100 with
    // the modules NetworkRackModules names by module type, in slot order (the rack can hold the
    // 16-channel LV module 203, the 8-channel ACC module 204, the 8-channel LV module with
    // excitation 205, the 8-channel strain-gauge module 206, the 6-channel ACC module 207, the
    // 8-channel universal module 208, the 4-port CAN FD module 209 and the 4-channel universal
    // module 211),
    // its inputs after the network device's.
    bool NetworkRack = true;
    std::vector<int> NetworkRackModules{203, 204};
    // The calibration record a factory-fresh module of AModuleType keeps (the caller knows the
    // records' layout); empty or unset: the module keeps none.
    std::function<QByteArray(int AModuleType)> NetworkModuleRecord;
    // What a network module's calibration record makes of the readings of its input AChannel
    // (from 0), by range (the caller knows the records' layout). Each channel of a module of a
    // network device is an input of the station (NetworkModuleInput, NetworkRackInput) read
    // through its hidden errors and, unless the application runs uncalibrated, through what this
    // finds in the record the module keeps now; unset or an undecodable record: the input reads
    // uncorrected.
    std::function<TStationModuleCorrections(int AModuleType, std::int32_t AChannel, const QByteArray& ARecord)>
        ReadNetworkModuleRecord;
    // The network device carries the 24 counter inputs with variable trigger levels
    // (StationVariableCounters.h); their counter channels then take the DAQ application's counter
    // group in place of the station's own counter, and the station's multimeter is the 34410A on
    // its loopback port whatever SerialMultimeter asks (the raw readings need it). Off by default:
    // it would take the counters from every other road, and it lengthens the device's road.
    bool NetworkVariableCounters = false;
    // The station's multimeter is a 34401A on a pseudo-terminal (the program's settings name its
    // port) in place of the 34410A on port 5025 of a loopback address. The 34401A samples no decay
    // and takes no raw samples, so the IEPE and charge adapters' high-pass tests cannot pass on
    // it; the serial driver's tests ask for it.
    bool SerialMultimeter = false;
    // How a multimeter reading of the counter inputs' signal spends station time (a virtual
    // clock's advance); unset: the time passes by itself.
    std::function<void(std::int64_t AMs)> SpendStationTime;
};

class TDefaultStation {
public:
    explicit TDefaultStation(TDefaultStationOptions AOptions);
    ~TDefaultStation();
    TDefaultStation(const TDefaultStation&) = delete;
    TDefaultStation& operator=(const TDefaultStation&) = delete;

    // Starts the assembled station, then plugs the devices in and installs the driver; false (and
    // nothing left running or installed) when the station does not start.
    bool Start();
    void Stop();
    bool Running() const { return FRunning; }

    TStation& Station() { return *FStation; }
    TSimulatedUsbDriver& Driver() { return *FDriver; }
    // The measuring devices, without the single box; the adapter carrier and the clamp carrier last.
    const std::vector<std::shared_ptr<TSimulatedUsbDevice>>& Devices() const { return FDevices; }
    // The adapter carrier; nullptr without one or while stopped.
    TSimulatedUsbDevice* AdapterCarrier() const { return FCarrier; }
    // Puts the station's reference capacitor (AReference) or the charge calibration adapter back
    // in front of the charge amplifier of analog input AInput of the DAQ application, as the
    // operator swaps them there; false when no charge calibration adapter sits on a carrier input
    // at that place.
    bool ConnectCarrierCapacitor(std::int32_t AInput, bool AReference);
    // The application's analog input of the carrier's first slot; -1 without a carrier there.
    std::int32_t AdapterCarrierFirstInput() const { return FCarrierFirstInput; }
    // The high-current bench; nullptr without one or while stopped.
    TStationHighCurrentBench* HighCurrentBench() const { return FHighCurrentBench.get(); }
    // The clamp carrier; nullptr without one or while stopped.
    TSimulatedUsbDevice* ClampCarrier() const { return FClampCarrier; }
    // The station input of the first module of the first measuring device.
    std::int32_t FirstModuleInput() const { return FOptions.SingleBox ? 8 : 0; }
    // The single box; nullptr without one or while stopped.
    const std::shared_ptr<TSimulatedUsbDevice>& SingleBox() const { return FSingleBox; }
    // The device path of device AIndex, and of the single box.
    static QString DeviceLinkName(int AIndex);
    static QString SingleBoxLinkName();
    // The station's environment server on 127.0.0.1 (a free port), running while started.
    TSimulatedEnvironmentServer& EnvironmentServer() { return *FEnvironmentServer; }
    // Where the devices' memories are kept; nullptr without a memory folder or while stopped.
    TStationMemories* Memories() const { return FMemories.get(); }

    // Pulls the cable of ADevice (the single box or a measuring device of this station) or plugs
    // it back: the driver reports its node gone or present again, and the DAQ application the
    // channels it lists under the device's serial number (SingleBoxSerial, DeviceSerials). False
    // for a device that is not on this station.
    bool SetDevicePlugged(const TSimulatedUsbDevice& ADevice, bool APlugged);

    // The EtherCAT rack's chain (nullptr without it or while stopped), its adapter and link name.
    TSimulatedEthercatChain* EthercatChain() const { return FEthercatChain.get(); }
    // The routing's counter inputs of the rack's counter module, by channel (empty: none on the
    // rack).
    std::vector<std::int32_t> EthercatRackCounterInputs() const;
    // The routing's counter inputs of the first rack's modules, in slot order (empty: none of its
    // modules has a counter).
    const std::vector<std::int32_t>& UsbRackCounterInputs() const { return FUsbRackCounters; }
    // The rack's MEMS module as the operator lays it (nullptr: none on the rack).
    TStationMemsMount* EthercatMemsMount() const { return FEthercatMems.get(); }
    // The station inputs of the chain's 8-channel voltage module (on the test board's channels,
    // its hidden errors, the coefficients it holds), empty without the rack.
    const std::vector<TStationChannel*>& EthercatInputs() const { return FEthercatInputs; }
    static QString EthercatAdapterGuid();
    static QString EthercatLinkName();
    // Pulls the rack's cable or plugs it back: the chain stops or starts answering and the
    // adapter reports its link down or up. False without the rack.
    bool SetEthercatLinkPlugged(bool APlugged);
    // Pulls the cable between the chain's slaves at positions APosition - 1 and APosition (from 0;
    // at least 1) or plugs it back: the slaves from APosition on stop or start answering, while
    // the adapter's link stays up with the slaves before the cable. False without the rack or for
    // a position it does not have.
    bool SetEthercatCablePlugged(int APosition, bool APlugged);
    // Damages the cable into the chain's slave at APosition (from 0; 0 is the adapter's own
    // cable): a share AFrameLoss (0 to 1) of the cyclic frames crossing it come back with bit
    // errors and the adapter drops them, the modules having sent their messages all the same; 0
    // makes it sound again. The link stays up. False without the rack, for a position it does not
    // have or a share outside 0 to 1.
    bool SetEthercatCableFrameLoss(int APosition, double AFrameLoss);
    // The cyclic frames the chain's damaged cables corrupted so far (0 without the rack).
    std::uint64_t EthercatCorruptedFrames() const;
    // The operator plugs the bench's cables on channels AChannels (from 0) of the rack module
    // ASerial whose inputs take them on half at a time, and pulls them off its other channels:
    // channel k then reads board channel k, the others nothing. False (and nothing changes) for a
    // module that takes its cables otherwise, or for channels it cannot take together (even and
    // odd ones, a channel it does not have). Any thread, between Start and Stop.
    bool PlugEthercatRackCables(const QString& ASerial, const std::vector<int>& AChannels);
    // The station's network device; nullptr without one or while stopped.
    network::TSimulatedNetworkDevice* NetworkDevice() const { return FNetworkDevice.get(); }
    // The X-series rack; nullptr without it or while stopped.
    network::TSimulatedNetworkDevice* NetworkRack() const { return FNetworkRack.get(); }
    // Its counter inputs with variable trigger levels; nullptr without them.
    network::TStationVariableCounters* NetworkVariableCounters() const { return FVariableCounters.get(); }
    // Takes the network device off the station (its address answers no more) or puts it back;
    // false without one.
    bool SetNetworkDevicePresent(bool APresent);
    // What the default network device is: its identity and its modules, the modules
    // AModuleTypes names by module type in slot order (empty: its two LV modules).
    static network::TStationNetworkDeviceModel DefaultNetworkDeviceModel(const std::vector<int>& AModuleTypes = {});
    // Its powered variant: sub type 1 with the transducers "DCCT-1000", "DCCT-500" and "DCCT-250"
    // (type 37) in slots 0 to 2.
    static network::TStationNetworkDeviceModel PoweredNetworkDeviceModel();
    // The network device the options give: the default or its powered variant.
    network::TStationNetworkDeviceModel NetworkDeviceModel() const;
    // The raw reading of a transducer of AModuleName ("DCCT-1000") per ampere on the bus, by
    // range index, before its hidden errors (the adjustment's gains undo it): 1 / 1.12, 1 / 1.09,
    // 1 / 1.08, 1 / 1.08. Its ranges (A) by the size its name gives.
    static double TransducerScale(std::int32_t ARange);
    static std::vector<double> TransducerRanges(const QString& AModuleName);
    // What the X-series rack is: its identity and the modules of AModuleTypes in slot order (by
    // default an LV16 in slot 0, an ACC8 in 1), each kind with its own serial number; a type the
    // rack cannot hold is left out.
    static network::TStationNetworkDeviceModel DefaultNetworkRackModel(const std::vector<int>& AModuleTypes = {203, 204});
    // The rack this station has (its NetworkRackModules).
    network::TStationNetworkDeviceModel NetworkRackModel() const;
    // The inputs a network module of the station has, by its id (the module type first): 16 of
    // an LV16, 8 of an ACC8 or an LVE8, 6 of a 6-channel ACC, one of every other kind.
    static std::int32_t NetworkModuleChannels(const QString& AModuleId);
    // The station input of the network device's module in slot ASlot (the DAQ application lists it
    // under the device's system serial number; the test board's channel ASlot mod 8 feeds it), -1
    // without the device. The inputs of the modules of the devices listed before it come first:
    // eight for each measuring device and the adapter carrier (its amplifier bus's slots; the
    // single box's own eight count apart, the EtherCAT rack's units list no modules), or the
    // station's inputs so far where they are more.
    std::int32_t NetworkModuleInput(std::int32_t ASlot) const;
    // The device index under which the DAQ application knows the network device (after the single
    // box, the measuring devices, the adapter carrier and each EtherCAT rack module), and where it
    // lists the device's VCXO channel, which follows the value the device's oscillator runs on.
    std::int32_t NetworkDeviceIndex() const;
    // The station input of channel AChannel of the rack's module in slot ASlot: the application
    // lists the rack after the network device, its modules' channels in slot order under the
    // rack's system serial number (the test board's channel AChannel mod 8 feeds each); -1
    // without the rack, for a slot or channel it does not have.
    std::int32_t NetworkRackInput(std::int32_t ASlot, std::int32_t AChannel) const;
    // The device index of the rack: the one after the network device's.
    std::int32_t NetworkRackIndex() const;
    static std::array<std::int32_t, 4> NetworkVCXOAddress(std::int32_t ADeviceIndex);
    // The network device's oscillator: 150 MHz at a control value fixed by the serial number
    // between 2600000 and 3000000, 0.012 Hz per step.
    static TSimVCXOModel NetworkVCXOModel(const QString& ASerial);
    // The number of the EtherCAT rack's units (the gate counts as one).
    std::int32_t EthercatRackModuleCount() const;

private:
    // The measuring devices, the adapter carrier and the clamp carrier: the USB devices after the
    // single box.
    std::int32_t MeasuringDeviceCount() const;
    // The inputs the application lists for the first measuring device's modules: one for each slot
    // up to the last that holds a module, at least two.
    std::int32_t UsbRackInputs() const;
    // ADevice's VCXO channel at device index ADeviceIndex, listed under ASerial.
    void AddDeviceVCXOChannel(const std::shared_ptr<TSimulatedUsbDevice>& ADevice, std::int32_t ADeviceIndex,
                              const QString& ASerial);
    void StartAdapterCarrier(const std::function<void(const std::shared_ptr<TSimulatedUsbDevice>&)>& APlug);
    // Keeps the places of the rack modules' inputs in the application's layout, after the
    // measuring devices' slots: the application lists them where the device list has the modules.
    void LayOutEthercatRack(TSimMarokinLayout& ALayout) const;
    // The calibrator model the rack's modules need (the first that names one); empty: the
    // station's own.
    QString EthercatRackCalibratorModel() const;
    void StartClampCarrier(const std::function<void(const std::shared_ptr<TSimulatedUsbDevice>&)>& APlug);
    void StartEthercatRack();
    void StopEthercatRack();
    void StartEthercatRackInputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels);
    void StartEthercatLVInputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels);
    // An analog-output module's outputs: station outputs on the board's channels (k mod 8) with
    // hidden errors, driven through the pairs the module holds by the output channels the
    // application lists under its serial number.
    void StartEthercatRackOutputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels);
    // A counter module's channels: counter inputs of the routing on the board's counter lines,
    // listed under its serial number by every application instance and sampled into its process
    // data, each with its sensor supplies on the supply lines of the board channel of its number.
    void StartEthercatRackCounters(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels);
    void StartNetworkDevice();
    // The counter inputs' model: the board's counter mode and the calibrator as its signal, the
    // multimeter's readings, the channels of every application instance.
    void StartVariableCounters(const TTimeSource& ATimeSource);
    void StopNetworkDevice();
    // The network device's and the rack's inputs in the application's layout, before the station
    // starts.
    void LayOutNetworkDevice(TSimMarokinLayout& ALayout);
    // The board's CAN line and the sensor supplies of the rack's CAN ports.
    void SupplyNetworkRackCANPorts();
    // The inputs of a network device from AFirst follow its modules' hidden errors and records;
    // the network device's clock follows its store too (AClock).
    void WireNetworkInputs(const network::TStationNetworkDeviceModel& AModel, std::int32_t AFirst);
    void FollowNetworkRecords(network::TSimulatedNetworkDevice& ADevice, std::int32_t AFirst, bool AClock);
    void StartNetworkRack();
    // The powered variant's transducer inputs follow the high-current bench's bus current.
    void FollowBenchCurrent();

    TDefaultStationOptions FOptions;
    std::unique_ptr<TSimulatedEthercatChain> FEthercatChain;
    std::vector<TStationChannel*> FEthercatInputs;
    // The station inputs of the rack modules whose inputs take the bench's cables on half at a
    // time, by serial number.
    std::map<QString, std::vector<std::int32_t>> FEthercatCabledInputs;
    std::vector<std::unique_ptr<TSimulatedCoefficientFollower>> FEthercatFollowers;
    std::vector<std::unique_ptr<TStationThermocoupleModule>> FEthercatThermocouples;
    std::vector<std::unique_ptr<TStationRtdModule>> FEthercatRtdModules;
    std::vector<std::shared_ptr<TStationRackOutputs>> FEthercatOutputs;
    std::vector<std::shared_ptr<TStationRackCounters>> FEthercatCounters;
    std::vector<std::int32_t> FUsbRackCounters;
    std::shared_ptr<TStationMemsMount> FEthercatMems;
    std::unique_ptr<TStation> FStation;
    std::unique_ptr<TSimulatedUsbDriver> FDriver;
    std::unique_ptr<TSimulatedEnvironmentServer> FEnvironmentServer;
    std::vector<std::shared_ptr<TSimulatedUsbDevice>> FDevices;
    TSimulatedUsbDevice* FCarrier = nullptr;
    // The carrier's inputs as plugged, and the application's place of its first slot (-1: none).
    std::array<TStationCarrierInput, StationCarrierInputs> FCarrierInputs{};
    std::int32_t FCarrierFirstInput = -1;
    TSimulatedUsbDevice* FClampCarrier = nullptr;
    std::unique_ptr<TStationHighCurrentBench> FHighCurrentBench;
    std::shared_ptr<TSimulatedUsbDevice> FSingleBox;
    std::unique_ptr<TStationMemories> FMemories;
    std::unique_ptr<network::TSimulatedNetworkDevice> FNetworkDevice;
    std::shared_ptr<network::TStationVariableCounters> FVariableCounters;
    // The first station input of the network device's modules (-1: none), and the value its
    // oscillator runs on, shared with the application's VCXO channel.
    std::int32_t FNetworkFirstInput = -1;
    // The station inputs of the powered variant's transducers.
    std::vector<std::int32_t> FBenchInputs;
    // The rack and the first station input of its modules (-1: none).
    std::unique_ptr<network::TSimulatedNetworkDevice> FNetworkRack;
    std::int32_t FNetworkRackFirstInput = -1;
    std::int32_t FNetworkRackCANPorts = 0; // the CAN ports of the rack's modules
    std::shared_ptr<std::atomic<std::uint32_t>> FNetworkVCXO = std::make_shared<std::atomic<std::uint32_t>>(0);
    usbdriver::IUsbDriverBackend* FPreviousBackend = nullptr;
    bool FRunning = false;
};

} // namespace velmora::platform::station
