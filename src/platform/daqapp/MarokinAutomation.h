// The DAQ application's automation interface as the program sees it: the application object and
// its data object, channels, channel lists, amplifier slots, CAN ports and event list, and the
// server that creates the application object (CoApp). Every call may raise an automation error
// (AutomationErrors.h); objects are reference-counted and compared by identity (the pointer).
// Calls are made on the thread that created the application object; implementations say what
// else they allow.
#pragma once

#include "platform/daqapp/AutomationErrors.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::platform::daqapp {

class IApp;
class IDataObject;
class IChannel;
class IChannels;
class IChannelGroups;
class IChannelListEx;
class IAmplifier;
class IAmplifierSlot;
class IAmplifierSlots;
class ICANPort;
class ICANPorts;
class IEvents;

using IAppPtr = std::shared_ptr<IApp>;
using IDataObjectPtr = std::shared_ptr<IDataObject>;
using IChannelPtr = std::shared_ptr<IChannel>;
using IChannelsPtr = std::shared_ptr<IChannels>;
using IChannelGroupsPtr = std::shared_ptr<IChannelGroups>;
using IChannelListExPtr = std::shared_ptr<IChannelListEx>;
using IAmplifierPtr = std::shared_ptr<IAmplifier>;
using IAmplifierSlotPtr = std::shared_ptr<IAmplifierSlot>;
using IAmplifierSlotsPtr = std::shared_ptr<IAmplifierSlots>;
using ICANPortPtr = std::shared_ptr<ICANPort>;
using ICANPortsPtr = std::shared_ptr<ICANPorts>;
using IEventsPtr = std::shared_ptr<IEvents>;

// Channel group ids of the data object.
inline constexpr std::int32_t cgCounter = 6;
inline constexpr std::int32_t cgMath = 13;
inline constexpr std::int32_t cgAnalogOutput = 17;

// IChannel.KindBits: the low three bits name the kind.
inline constexpr std::int32_t ckKindMask = 7;
inline constexpr std::int32_t ckDigitalOutput = 0;
inline constexpr std::int32_t ckAnalogOutput = 2;

// IChannel.ControlType of control channels.
inline constexpr std::int32_t ctAnalog = 5;
inline constexpr std::int32_t ctDigital = 7;

// Event kind of the text events that mark a stored measurement.
inline constexpr std::int32_t ekTextEvent = 21;

// One channel of the application.
class IChannel {
public:
    virtual ~IChannel();
    virtual QString Name() = 0;
    virtual bool Used() = 0;
    virtual void SetUsed(bool AValue) = 0;
    // Samples held for the channel; the newest is at DataCount - 1.
    virtual std::int32_t DataCount() = 0;
    // ACount samples from AStart (oldest first); nothing when the result is not an array (for
    // example a range outside the held samples).
    virtual std::optional<std::vector<double>> ReadSamples(std::int32_t AStart, std::int32_t ACount) = 0;
    virtual bool HasSingleValue() = 0;
    virtual double SingleValue() = 0;
    virtual bool HasOwnRate() = 0;
    virtual double OwnSampleRate() = 0;
    virtual std::int32_t RateDivider() = 0;
    virtual void SetRateDivider(std::int32_t AValue) = 0;
    virtual std::int32_t KindBits() = 0;
    virtual bool IsControlChannel() = 0;
    virtual std::int32_t ControlType() = 0;
    virtual void SetControlValue(double AValue) = 0;
    virtual void SetDigitalValue(double AValue, std::int32_t AReserved) = 0;
    // An output value takes effect with ApplyOutputValue.
    virtual void SetOutputValue(double AValue) = 0;
    virtual void ApplyOutputValue() = 0;
};

// A read-only list of channels (the analog inputs, one channel group).
class IChannels {
public:
    virtual ~IChannels();
    virtual std::int32_t Count() = 0;
    // The item; nullptr when the item at AIndex is not a channel. An index outside 0 .. Count - 1
    // raises.
    virtual IChannelPtr Item(std::int32_t AIndex) = 0;
};

class IChannelGroups {
public:
    virtual ~IChannelGroups();
    // The channels of group AGroupId (an empty list for a group that holds none).
    virtual IChannelsPtr Item(std::int32_t AGroupId) = 0;
};

// A channel list the program fills and edits.
class IChannelListEx {
public:
    virtual ~IChannelListEx();
    virtual void Add(const IChannelPtr& AChannel) = 0;
    virtual void Clear() = 0;
    virtual std::int32_t Count() = 0;
    // An index outside 0 .. Count - 1 raises.
    virtual IChannelPtr Item(std::int32_t AIndex) = 0;
    virtual void Delete(std::int32_t AIndex) = 0;
};

class IDataObject {
public:
    virtual ~IDataObject();
    virtual IChannelGroupsPtr ChannelGroups() = 0;
    // nullptr when no channel has that name.
    virtual IChannelPtr ChannelByName(const QString& AName) = 0;
    // Between the two calls the sample data stay steady (counts and samples do not move).
    virtual void StartDataSync() = 0;
    virtual void StopDataSync() = 0;
    // Either value nonzero: the acquisition has started.
    virtual void AcquisitionStatus(std::int32_t& AStatus1, std::int32_t& AStatus2) = 0;
};

// The amplifier of one analog input.
class IAmplifier {
public:
    virtual ~IAmplifier();
    // The control call with code ACode; 0 is success. AOutParam is written by getters.
    virtual std::int32_t IOControl(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam) = 0;
};

// The amplifier slot of one analog input: item 0 is its amplifier.
class IAmplifierSlot {
public:
    virtual ~IAmplifierSlot();
    virtual std::int32_t Count() = 0;
    virtual IAmplifierPtr Item(std::int32_t AIndex) = 0;
    // The slot's own control call (TEDS: code 10001); 0 is success.
    virtual std::int32_t Control(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam) = 0;
};

class IAmplifierSlots {
public:
    virtual ~IAmplifierSlots();
    virtual std::int32_t Count() = 0;
    virtual IAmplifierSlotPtr Item(std::int32_t AIndex) = 0;
};

// A CAN port of the application.
class ICANPort {
public:
    virtual ~ICANPort();
    virtual void SetCaptured(bool AValue) = 0;
    virtual void SetTransmitEnabled(bool AValue) = 0;
    virtual void SetBaudRate(std::int32_t AValue) = 0;
    virtual std::int32_t BaudRate() const = 0;
    // Listen-only is the port's read-only mode: it acknowledges nothing and sends nothing.
    virtual bool ListenOnly() = 0;
    virtual void SetListenOnly(bool AValue) = 0;
    // Between the two calls the received frames are counted and read.
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    virtual std::int32_t ReceivedCount() = 0;
    // Takes the oldest waiting frame: data byte k is byte k of ALow for k below 4, byte k - 4 of
    // AHigh above. False when no frame could be read.
    virtual bool ReadMessage(double& ATimestamp, std::int32_t& AArbId, std::uint32_t& ALow, std::uint32_t& AHigh) = 0;
    // Sends one frame; AFrame holds data byte k in bits 8k .. 8k + 7. False when not sent.
    virtual bool SendMessage(std::int32_t AReserved, std::int32_t AArbId, std::uint64_t AFrame,
                             std::int32_t ALength) = 0;
};

class ICANPorts {
public:
    virtual ~ICANPorts();
    virtual std::int32_t Count() = 0;
    virtual ICANPortPtr Item(std::int32_t AIndex) = 0;
};

class IEvents {
public:
    virtual ~IEvents();
    virtual void Add(std::int32_t AKind, const QString& AText) = 0;
};

// The application object.
class IApp {
public:
    virtual ~IApp();

    // Start-up and window (process control).
    // 0 while the application is still initialising.
    virtual std::int32_t RunMode() = 0;
    virtual void FirstStartupCall() = 0;
    virtual void SecondStartupCall() = 0;
    virtual void SetStartupSwitchA(bool AValue) = 0;
    virtual void SetStartupSwitchB(bool AValue) = 0;
    virtual void SetStartupSwitchC(bool AValue) = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool AValue) = 0;
    virtual void SetWindowLeft(std::int32_t AValue) = 0;
    virtual void SetWindowTop(std::int32_t AValue) = 0;
    virtual void SetWindowWidth(std::int32_t AValue) = 0;
    virtual void SetWindowHeight(std::int32_t AValue) = 0;
    virtual std::int32_t MainWindowHandle() = 0;

    // Objects.
    virtual IDataObjectPtr DataObject() = 0;
    virtual IChannelsPtr AnalogInputChannels() = 0;
    virtual IAmplifierSlotsPtr Amplifiers() = 0;
    virtual ICANPortsPtr CANPorts() = 0;
    virtual IEventsPtr Events() = 0;

    // Modes and acquisition.
    virtual void StopAcquisition() = 0;
    virtual void EnterSetupMode() = 0;
    virtual std::int32_t EnterMeasureMode() = 0;
    virtual bool InSetupMode() = 0;
    virtual bool AcquisitionRunning() = 0;
    virtual void StartStoring(const QString& AFileName) = 0;
    virtual void StopStoring() = 0;
    // Hz.
    virtual double AcquisitionSampleRate() = 0;
    virtual void SetAcquisitionSampleRate(double AValue) = 0;

    // Projects and setups.
    virtual void LoadProject(const QString& AName) = 0;
    virtual void FinishProjectLoad() = 0;
    virtual void LoadSetupFile(const QString& AFileName) = 0;

    // Versions: AComVersion is the COM interface version; AFlag is not used by the program.
    virtual void GetComVersion(std::int32_t& AValue1, std::int32_t& AValue2, std::int32_t& AComVersion) = 0;
    virtual void GetVersion(std::int32_t& ASuper, std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t& ABuild,
                            std::int32_t& AFlag) = 0;

    // Channel lists and devices.
    virtual IChannelListExPtr NewChannelList() = 0;
    // Fills AList with the channels of group AGroupId of the device ASerialNumber; may replace AList.
    virtual void FillChannelList(const QString& ASerialNumber, std::int32_t AGroupId, IChannelListExPtr& AList) = 0;
    virtual void SetVariableTriggerLevels(std::uint32_t APin, double ALow, double AHigh) = 0;
    virtual void BeginDeviceUpdate(const QString& ASerialNumber) = 0;
    virtual void EndDeviceUpdate(const QString& ASerialNumber) = 0;

    // The channel at a hardware address of the application (type, sub-type, index, sub-index; the
    // VCXO channel of the device with device index d is at 3, 200, d x 9 + 8, 0); nullptr when no
    // channel has that address.
    virtual IChannelPtr ChannelByAddress(std::int32_t AType, std::int32_t ASubType, std::int32_t AIndex,
                                         std::int32_t ASubIndex) = 0;
};

// The address of the VCXO channel of the device with device index ADeviceIndex.
inline constexpr std::int32_t VCXOChannelAddressType = 3;
inline constexpr std::int32_t VCXOChannelAddressSubType = 200;
inline constexpr std::int32_t VCXOChannelAddressIndex(std::int32_t ADeviceIndex)
{
    return ADeviceIndex * 9 + 8;
}

// The automation server's class factory (CoApp): creates the application object in the running
// server, starting the registered server when none runs. Raises EOleSysError with
// hrClassNotRegistered when no server is registered.
class IAppServer {
public:
    virtual ~IAppServer();
    virtual IAppPtr CreateApp() = 0;
};

// The installed server; the simulated station's until something else is installed.
IAppServer& AppServer();
// Installs AServer (nullptr restores the default) and returns the previous one.
std::shared_ptr<IAppServer> SetAppServer(std::shared_ptr<IAppServer> AServer);

// CoApp.Create: the application object through the installed server.
IAppPtr CreateCoApp();

} // namespace velmora::platform::daqapp
