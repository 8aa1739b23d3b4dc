// The simulated DAQ application and the host it runs on. TSimulatedMarokin answers the automation
// interface as the real application does: run mode and start-up calls, setup and measure modes,
// acquisition start and status, sample rate, channels whose samples come from a replaceable
// per-channel signal, amplifiers that keep their settings, CAN ports a test-board simulator can
// sit on, and injected failures (an RPC failure inside a call, a crash). TSimulatedMarokinHost is
// the machine around it: the registry, the installed executables, the processes, the class
// factory and elevated registration. Threads: any thread; each application and the host have a
// lock of their own. Time comes from a time source (milliseconds), by default the steady clock.
// Devices it is told are external (the EtherCAT modules) take their samples from the installed
// external acquisition (ExternalAcquisition.h) while it measures.
#pragma once

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/StationClock.h"
#include "platform/station/daqapp/ExternalAcquisition.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {


// The signal a channel delivers: the value of sample AIndex (0 = first sample of the acquisition)
// at ATime seconds after the acquisition started. Called with the application's lock held.
class IChannelSignal {
public:
    virtual ~IChannelSignal();
    virtual double SampleAt(std::int64_t AIndex, double ATime) = 0;
    // The ACount samples from AFirst on at ARate samples a second (sample i at i / ARate seconds;
    // at 0 s without a rate), appended to AValues: by default SampleAt of each.
    virtual void SamplesAt(std::int64_t AFirst, std::int64_t ACount, double ARate, std::vector<double>& AValues);
};
using IChannelSignalPtr = std::shared_ptr<IChannelSignal>;

// A value, a noise level and a frequency. Frequency 0: the constant Value; above 0: a sine whose
// RMS is Value (peak Value * sqrt 2). Noise: the standard deviation of a Gaussian noise that is
// a fixed function of the seed and the sample index, so a sample reads the same every time.
struct TSignalModel {
    double Value = 0.0;
    double Noise = 0.0;
    double Frequency = 0.0;
};

class TModelSignal : public IChannelSignal {
public:
    explicit TModelSignal(const TSignalModel& AModel, std::uint32_t ASeed = 1);
    double SampleAt(std::int64_t AIndex, double ATime) override;
    const TSignalModel& Model() const { return FModel; }

private:
    TSignalModel FModel;
    std::uint32_t FSeed;
};

enum TSimMarokinFaultKind : std::uint8_t {
    smfRpcFailure,       // the call fails with "The remote procedure call failed"; nothing changes
    smfServerUnavailable, // the call fails with "The RPC server is unavailable"
    smfWrongThread,      // the call fails with the marshalling error
    smfCrash,            // the application crashes inside the call: this call fails as an RPC
                         // failure, every later one as "server unavailable", the process is gone
    smfComError,         // the call fails with the system error ErrorCode
};

struct TSimMarokinFault {
    TSimMarokinFaultKind Kind = smfRpcFailure;
    // The operation it applies to ("IApp.RunMode", "IAmplifier.IOControl", ...); empty: any.
    QString Operation;
    // Occasions left; -1 until cleared.
    std::int32_t Count = 1;
    std::uint32_t ErrorCode = 0;
};

struct TSimMarokinVersion {
    // The executable's version resource: "super.major.minor.build" with the build as YYDDD.
    QString FileVersion = QStringLiteral("7.26.2.26276");
    // What the running application reports.
    std::int32_t Super = 7;
    std::int32_t Major = 26;
    std::int32_t Minor = 2;
    std::int32_t Build = 26100400; // yymmddhh
    std::int32_t ComVersion = 464;
};

// How a device's VCXO answers the pulse width of its control (FPGA command 111): the frequency
// its VCXO channel reads.
enum TSimVCXOResponse : std::uint8_t {
    svrLinear,       // Frequency + (pulse width - CentrePulseWidth) x HzPerStep
    svrConstant,     // Frequency whatever the pulse width
    svrNonMonotonic, // linear up to FoldPulseWidth, falling again as steeply above it
};

struct TSimVCXOModel {
    TSimVCXOResponse Response = svrLinear;
    double Frequency = 1000.0;
    double CentrePulseWidth = 8437.0;
    double HzPerStep = 0.0005;
    double FoldPulseWidth = 8300.0;
    // The standard deviation of the reading's noise (Hz).
    double Noise = 0.0;

    double FrequencyAt(double APulseWidth) const;
};

// The VCXO channel "VCXO <d>" of the device with device index d, at that device's VCXO address.
struct TSimVCXOChannel {
    std::int32_t DeviceIndex = 0;
    // The control value the device's oscillator runs on now: a USB device's FPGA pulse width (16
    // bits), a network device's VCXO value (32 bits). Called with the application's lock held.
    std::function<std::uint32_t()> PulseWidth;
    TSimVCXOModel Model;
    // Where the application lists the channel when the device's kind puts it elsewhere than a USB
    // device's VCXO address (type, sub type, index, sub index), and the serial number it is listed
    // under (empty: the layout's DeviceSerial).
    std::optional<std::array<std::int32_t, 4>> Address;
    QString DeviceSerial;
};

// The channels, amplifiers and ports an application instance starts with.
struct TSimMarokinLayout {
    QString DeviceSerial = QStringLiteral("D0001");
    std::int32_t AnalogInputs = 4;
    std::int32_t AnalogOutputs = 2;
    std::int32_t DigitalOutputs = 2;
    std::int32_t Counters = 1;
    std::int32_t MathChannels = 1;
    std::int32_t CANPorts = 1;
    double SampleRate = 1000.0;
    // CAN ports 0 and 1 are wired to each other (needs two ports): a frame sent on one arrives on
    // the other when that one acknowledges it (is not listen-only). While the setup "Maro43CAN" is
    // loaded the channels "CAN<p>_<k>" (p 0 or 1, k 0 .. 7) hold data byte k of every frame port p
    // received since the acquisition started.
    bool CANPortsWired = false;
    std::vector<TSimVCXOChannel> VCXOChannels;
    // The serial number an analog input is listed under, by input index from 0, where it is not
    // DeviceSerial: the inputs of the other devices the application measures with (an empty entry:
    // an input listed under no device).
    std::map<std::int32_t, QString> InputSerials;
    // Devices whose inputs the application lists several times over in its uncalibrated mode
    // (serial number, channels per input): the first family's thermocouple module shows each
    // input's converter channels there (the thermocouple, the cold-junction sensor, its reference
    // resistor) in a row. See SimUncalibratedLayout.
    std::map<QString, std::int32_t> UncalibratedChannelsPerInput;
    // Places the station wires to no input of its own by their place (the further channels of an
    // uncalibrated listing; its external devices bind them by name).
    std::set<std::int32_t> UnwiredInputs;
};

// The layout an instance in the uncalibrated mode lists: after each input of a device of
// UncalibratedChannelsPerInput its further channels under the same serial number, every later
// input moved on by them (those further places in UnwiredInputs).
TSimMarokinLayout SimUncalibratedLayout(const TSimMarokinLayout& ALayout);

// The setup that shows the wired CAN ports' receive channels.
inline const char* const SimCANSetupName = "Maro43CAN";

// Group ids of the channel kinds (6, 13 and 17 are the application's; the others are this
// simulation's choice).
inline constexpr std::int32_t sgAnalogInput = 1;
inline constexpr std::int32_t sgDigitalOutput = 15;
inline constexpr std::int32_t sgTimebase = 20;
inline constexpr std::int32_t sgCANReceive = 21;
// The application's group of an EtherCAT device's "Retransmitted Samples" channel.
inline constexpr std::int32_t sgRetransmit = 19;

class TSimulatedMarokin;

// One channel. Names: "AI 1", "AO 1", "DO 1", "CNT 1", "Math 1" (numbered from 1 per kind).
// A filter's response in progress on an external input: the change it follows, on the
// application's clock and on the external devices' clock (ms), and how long after it (the
// application's ms) it has settled.
struct TExternalResponse {
    double SinceMs = 0;
    double SinceDeviceMs = 0;
    double SettledAfterMs = 0;
};

class TSimulatedChannel : public daqapp::IChannel {
public:
    TSimulatedChannel(std::weak_ptr<TSimulatedMarokin> AApp, QString AName, std::int32_t AGroupId,
                      std::int32_t AKindBits, bool AControl, std::int32_t AControlType, QString ADeviceSerial);

    // --- the station side (no fault check, any thread)
    std::int32_t GroupId() const { return FGroupId; }
    const QString& DeviceSerial() const { return FDeviceSerial; }
    // An input of an external device (its samples come from the external acquisition).
    bool External() const { return FExternal; }
    // A place of the layout that the station wires to no input by its place (UnwiredInputs).
    bool Unwired() const { return FUnwired; }
    void SetSignal(IChannelSignalPtr ASignal);
    void SetSignalModel(const TSignalModel& AModel);
    // Fixed samples instead of the acquisition: DataCount is their number. Empty: back to the signal.
    void SetScriptedSamples(std::vector<double> ASamples);
    void SetSingleValue(std::optional<double> AValue);
    void SetOwnRate(std::optional<double> ARate);
    // The value an output holds (control value, digital value or applied output value).
    double OutputValue() const;
    // Called when an output value changes (with the application's lock held).
    void SetOnOutput(std::function<void(TSimulatedChannel&, double)> AHandler);
    // The response an external input follows since its last change while a filter of the device
    // is in force, asked at each reading (nullptr or none: no response in progress). The device
    // then sends the response at its samples' own spacing from the change on however far the
    // application's clock ran ahead since, and a reading takes the samples that lie where its
    // window lies after the change (waiting for them in real time), not the newest ones.
    void SetExternalResponse(std::function<std::optional<TExternalResponse>()> AResponse);
    // The channel is found by name only while the setup ASetup (file name without folder and
    // extension) is loaded; empty: always.
    void SetSetup(const QString& ASetup);
    const QString& Setup() const { return FSetup; }

    // --- IChannel
    QString Name() override;
    bool Used() override;
    void SetUsed(bool AValue) override;
    std::int32_t DataCount() override;
    std::optional<std::vector<double>> ReadSamples(std::int32_t AStart, std::int32_t ACount) override;
    bool HasSingleValue() override;
    double SingleValue() override;
    bool HasOwnRate() override;
    double OwnSampleRate() override;
    std::int32_t RateDivider() override;
    void SetRateDivider(std::int32_t AValue) override;
    std::int32_t KindBits() override;
    bool IsControlChannel() override;
    std::int32_t ControlType() override;
    void SetControlValue(double AValue) override;
    void SetDigitalValue(double AValue, std::int32_t AReserved) override;
    void SetOutputValue(double AValue) override;
    void ApplyOutputValue() override;

private:
    friend class TSimulatedMarokin;
    std::shared_ptr<TSimulatedMarokin> Enter(const char* AOperation);
    double Rate(const TSimulatedMarokin& AApp) const;
    std::int64_t TotalSamples(const TSimulatedMarokin& AApp) const;
    void SetOutput(double AValue);
    std::optional<std::vector<double>> ReadExternalSamples(std::shared_ptr<TSimulatedMarokin> AApp, std::int32_t AStart,
                                                           std::int32_t ACount);

    std::weak_ptr<TSimulatedMarokin> FApp;
    QString FName;
    std::int32_t FGroupId;
    std::int32_t FKindBits;
    bool FControl;
    std::int32_t FControlType;
    QString FDeviceSerial;
    bool FUsed = true;
    std::int32_t FRateDivider = 1;
    std::optional<double> FSingleValue;
    std::optional<double> FOwnRate;
    IChannelSignalPtr FSignal;
    std::optional<std::vector<double>> FScripted;
    double FOutputValue = 0.0;
    double FPendingOutput = 0.0;
    std::function<void(TSimulatedChannel&, double)> FOnOutput;
    QString FSetup;
    bool FExternal = false;
    bool FUnwired = false;
    std::int32_t FExternalIndex = 0; // the channel's number in its device, from 0
    std::function<std::optional<TExternalResponse>()> FExternalResponse;
};
using TSimulatedChannelPtr = std::shared_ptr<TSimulatedChannel>;

// The amplifier of one analog input: setter codes keep their input, getters answer from the
// settings or from configured answers; a code can be made to fail with a result.
class TSimulatedAmplifier : public daqapp::IAmplifier {
public:
    // Called with the application's lock held after a setter kept its input or an update (10000)
    // was carried out, with the code.
    using TControlHandler = std::function<void(std::int32_t ACode)>;
    // Asked for a getter that has no configured answer, before the built-in answers, with the
    // application's lock held: true when it wrote AOutParam.
    using TResponder = std::function<bool(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam)>;

    explicit TSimulatedAmplifier(std::weak_ptr<TSimulatedMarokin> AApp);

    // --- the station side
    // The last input of setter ACode (invalid when never set).
    QVariant Setting(std::int32_t ACode) const;
    // Getter ACode answers AValue.
    void SetAnswer(std::int32_t ACode, const QVariant& AValue);
    // ACode answers AResult (and does nothing) while set; nothing: back to normal.
    void SetResult(std::int32_t ACode, std::optional<std::int32_t> AResult);
    // The codes received, oldest first.
    std::vector<std::int32_t> ReceivedCodes() const;
    std::int32_t UpdateCount() const;
    void SetOnControl(TControlHandler AHandler);
    void SetResponder(TResponder AResponder);

    std::int32_t IOControl(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam) override;

    // The full scale of the range set (setting 113) as the amplifier answers it (getter 212).
    // Called with the application's lock held.
    double FullScaleLocked() const;
    // Settings set since the last update reach the device as the application goes to measure
    // mode, as an update would bring them (not counted as one). Called with the application's
    // lock held.
    void ApplyPendingSettingsLocked();

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    QHash<std::int32_t, QVariant> FSettings;
    QHash<std::int32_t, QVariant> FAnswers;
    QHash<std::int32_t, std::int32_t> FResults;
    std::vector<std::int32_t> FReceived;
    std::int32_t FUpdateCount = 0;
    bool FSettingsPending = false;
    TControlHandler FOnControl;
    TResponder FResponder;
};
using TSimulatedAmplifierPtr = std::shared_ptr<TSimulatedAmplifier>;

// The slot of one analog input: its amplifier and the TEDS read of code 10001.
class TSimulatedAmplifierSlot : public daqapp::IAmplifierSlot {
public:
    TSimulatedAmplifierSlot(std::weak_ptr<TSimulatedMarokin> AApp, TSimulatedAmplifierPtr AAmplifier);

    TSimulatedAmplifier& Amplifier() { return *FAmplifier; }
    // The sensor's TEDS bytes and record text; nothing: the amplifier does not support TEDS (-99).
    // Replaces a TEDS source set before.
    void SetTeds(std::optional<QByteArray> ABytes, const QString& ARecords = QString());
    // A chip that something outside the sensor puts on the input's TEDS line: while the source
    // answers bytes, the TEDS read answers them (without records) in place of the sensor's.
    using TTedsSource = std::function<std::optional<QByteArray>()>;
    void SetTedsSource(TTedsSource ASource);

    std::int32_t Count() override;
    daqapp::IAmplifierPtr Item(std::int32_t AIndex) override;
    // Code 10001: the output is an array whose element 3 holds the TEDS bytes one character per
    // byte and element 5 the record text; -99 without TEDS support; other codes -1.
    std::int32_t Control(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam) override;

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    TSimulatedAmplifierPtr FAmplifier;
    std::optional<QByteArray> FTeds;
    QString FTedsRecords;
    TTedsSource FTedsSource;
};
using TSimulatedAmplifierSlotPtr = std::shared_ptr<TSimulatedAmplifierSlot>;

struct TSimCANFrame {
    double Timestamp = 0.0; // seconds
    std::int32_t ArbId = 0;
    std::array<std::uint8_t, 8> Data{};
    std::int32_t Length = 0;
};

// A CAN port. Frames sent go to the peer (a test-board simulator); the peer answers with Deliver.
class TSimulatedCANPort : public daqapp::ICANPort {
public:
    using TPeer = std::function<void(TSimulatedCANPort& APort, const TSimCANFrame& AFrame)>;
    explicit TSimulatedCANPort(std::weak_ptr<TSimulatedMarokin> AApp);

    // --- the station side
    void SetPeer(TPeer APeer);
    // A further node on the port's bus: it hears every frame sent, after the peer.
    void SetBusNode(TPeer ANode);
    // A frame arriving from the bus (time stamped with the application's clock).
    void Deliver(std::int32_t AArbId, const std::array<std::uint8_t, 8>& AData, std::int32_t ALength);
    bool Captured() const;
    bool TransmitEnabled() const;
    std::int32_t BaudRate() const override;
    std::vector<TSimCANFrame> SentFrames() const;

    void SetCaptured(bool AValue) override;
    void SetTransmitEnabled(bool AValue) override;
    void SetBaudRate(std::int32_t AValue) override;
    bool ListenOnly() override;
    void SetListenOnly(bool AValue) override;
    void BeginRead() override;
    void EndRead() override;
    std::int32_t ReceivedCount() override;
    bool ReadMessage(double& ATimestamp, std::int32_t& AArbId, std::uint32_t& ALow, std::uint32_t& AHigh) override;
    // False (nothing sent) while the port is listen-only or transmission is not enabled.
    bool SendMessage(std::int32_t AReserved, std::int32_t AArbId, std::uint64_t AFrame, std::int32_t ALength) override;

private:
    friend class TSimulatedMarokin;
    std::weak_ptr<TSimulatedMarokin> FApp;
    bool FCaptured = false;
    bool FTransmitEnabled = false;
    std::int32_t FBaudRate = 500000;
    bool FListenOnly = true;
    std::deque<TSimCANFrame> FReceived;
    std::vector<TSimCANFrame> FSent;
    TPeer FPeer;
    TPeer FBusNode;
};
using TSimulatedCANPortPtr = std::shared_ptr<TSimulatedCANPort>;

// One running instance of the application (one process). Create with Create().
class TSimulatedMarokin : public daqapp::IApp, public std::enable_shared_from_this<TSimulatedMarokin> {
public:
    static std::shared_ptr<TSimulatedMarokin> Create(const TSimMarokinLayout& ALayout, const TSimMarokinVersion& AVersion,
                                                     TTimeSource ATimeSource, std::int32_t AWindowHandle);
    ~TSimulatedMarokin() override;

    // --- the station side (no fault check)
    bool Alive() const;
    // The process ends: every later call fails with "The RPC server is unavailable".
    void Crash();
    // The close-window message: the application ends unless it ignores it.
    void Close();
    void SetIgnoresClose(bool AValue);
    void InjectFault(const TSimMarokinFault& AFault);
    void ClearFaults();
    // Milliseconds after the start until RunMode answers 1 (-1: never); default 500.
    void SetInitDurationMs(std::int64_t AValue);
    // Milliseconds after an acquisition start until AcquisitionStatus reports it; default 100.
    void SetAcquisitionStartDelayMs(std::int64_t AValue);
    // The next ACount acquisition starts never report started.
    void FailAcquisitionStarts(std::int32_t ACount);
    std::int32_t AcquisitionStartCount() const;
    // Every call made, "IApp.LoadProject" etc., oldest first (the newest 10000).
    QStringList Calls() const;
    void ClearCalls();
    // State the calls left behind.
    QString LoadedProject() const;
    bool ProjectLoadFinished() const;
    QString LoadedSetup() const;
    QString StoringFile() const; // empty while not storing
    std::vector<std::pair<std::int32_t, QString>> EventList() const;
    bool StartupSwitch(int AIndex) const; // 0 = A, 1 = B, 2 = C
    std::array<std::int32_t, 4> WindowRect() const; // left, top, width, height
    std::vector<std::array<double, 3>> TriggerLevels() const; // pin, low, high
    QStringList DeviceUpdates() const; // "Begin <serial>", "End <serial>"
    // What a device does with the trigger levels the application sets (pin, low and high in mV);
    // called with the application's lock held.
    void SetOnVariableTriggerLevels(std::function<void(std::uint32_t APin, double ALow, double AHigh)> AHandler);

    const std::vector<TSimulatedChannelPtr>& AnalogInputs() const { return FAnalogInputs; }
    const std::vector<TSimulatedChannelPtr>& AllChannels() const { return FChannels; }
    TSimulatedChannelPtr ChannelNamed(const QString& AName) const;
    const std::vector<TSimulatedAmplifierSlotPtr>& AmplifierSlots() const { return FSlots; }
    const std::vector<TSimulatedCANPortPtr>& CANPortList() const { return FCANPorts; }
    // The next frame sent on port ASendingPort whose first data byte is AFirstByte is lost on the
    // wire between the wired ports (once per call).
    void DropCANFrame(std::int32_t ASendingPort, std::uint8_t AFirstByte);
    // Puts AChannel at an address (replacing the channel there); nullptr removes the address.
    void SetChannelAddress(std::int32_t AType, std::int32_t ASubType, std::int32_t AIndex, std::int32_t ASubIndex,
                           TSimulatedChannelPtr AChannel);
    // The VCXO model of device index ADeviceIndex from now on (no effect without its channel).
    void SetVCXOModel(std::int32_t ADeviceIndex, const TSimVCXOModel& AModel);
    // The device with serial number ASerial is unplugged or plugged back: while it is gone every
    // call on one of its channels fails with the application's error "Device <serial> is not
    // connected." and its channels are left out of the device's channel lists.
    void SetDeviceConnected(const QString& ASerial, bool AConnected);
    bool DeviceConnected(const QString& ASerial) const;
    // Adds a channel of the given kind (group sgAnalogInput, cgAnalogOutput, sgDigitalOutput,
    // cgCounter or cgMath) and, for an analog input, its amplifier slot.
    TSimulatedChannelPtr AddChannel(std::int32_t AGroupId, const QString& AName, const QString& ADeviceSerial);
    std::int64_t NowMs() const;
    // When the running (or last) acquisition started, on the time source; sample i of a channel
    // was taken i / rate seconds after it.
    std::int64_t AcquisitionStartMs() const;
    // The acquisition's sample rate (S/s), for the station's signals (no fault applies).
    double SampleRateNow() const;
    // Whether the instance applies no calibration to its readings: what "General/Uncalibrated"
    // of the system folder's "GlobalSettings.xml" said when the host started it.
    bool Uncalibrated() const;
    void SetUncalibrated(bool AValue);

    // --- devices read from outside (ExternalAcquisition.h)
    // Adds the AInputs analog inputs "<serial>/AI <n>" (n from 1) of the external device ASerial,
    // each with its amplifier slot, listed under that serial number; they start unused. The layout's
    // inputs listed under ASerial (places kept for the device, so that it is listed where the
    // device list has it) become its first inputs, the others follow all channels. While the
    // application measures (measure mode) the devices with a used input take part in the installed
    // external acquisition at the acquisition's rate: channel-setup mode, a stop, a project load,
    // a crash and the end of the instance end it, a new rate or a new range of a taking-part input
    // starts it again. A reading of such an input takes the samples of its window from the
    // external acquisition, waiting for them at most the external wait (real time); when they do
    // not come the reading fails (ReadSamples answers nothing). Beside the inputs the device has
    // its "Retransmitted Samples" channel (group sgRetransmit), which reads the samples of the
    // device the external acquisition took only when sent again. Returns the inputs in order.
    // AIndexes: the number in its device of each input in order, where they are not 0, 1, ...
    std::vector<TSimulatedChannelPtr> AddExternalDevice(const QString& ASerial, std::int32_t AInputs,
                                                        const std::vector<std::int32_t>& AIndexes = {});
    // Whether an external acquisition runs for this instance; the devices it was started with;
    // the reason the last start failed (empty after a good one).
    bool ExternalAcquisitionRunning() const;
    // The external acquisition the running (or last) measurement used; nullptr before any.
    IExternalAcquisitionPtr ExternalAcquisitionInUse() const;
    std::vector<TExternalDevice> ExternalAcquisitionDevices() const;
    QString ExternalAcquisitionError() const;
    // The longest a reading waits for its external samples, in real milliseconds; default 5000.
    void SetExternalWaitMs(std::int64_t AValue);
    // The clock the external devices send their samples on (ms): the steady clock however fast
    // the application's own time source runs (a test's hurried clock); nullptr: back to the steady
    // clock. The application counts an external input's samples on its own clock, as it counts its
    // own inputs', and hands a reading the device's samples that match its window on the device's
    // clock: the newest of the window is the newest due on the device's clock when the count was
    // taken. Where the application's clock went ahead of the device's since it last looked (a wait
    // that passed faster than real time), the samples the device sent before are of an input that
    // had no time to settle: a reading then takes the samples sent from that moment on, waiting for
    // them in real time (at most the external wait after the last of them is due).
    void SetExternalTimeSource(TTimeSource ASource);
    // A count of the changes to what the external inputs read (StationInputChangeCount). With it,
    // the application's clock going ahead drops the samples sent before only when the inputs
    // changed since the application last did so: samples of an input that has not changed since
    // it settled are as good as new ones (the other channels of a reading group, a reading after
    // another of the same input). Unset: every time.
    void SetExternalChangeCount(std::function<std::uint64_t()> ACount);
    // With the count, when the inputs last changed, on the external clock. A reading after a change
    // then never takes a sample the devices made before it, however the two clocks ran meanwhile:
    // on a busy machine a wait that the application's clock passes at once can pass no faster than
    // the program's own work between two readings, and the application's clock then seems not to
    // have gone ahead at all. Unset: only the clocks tell.
    void SetExternalChangeTime(TTimeSource AChangedAt);

    // --- IApp
    std::int32_t RunMode() override;
    void FirstStartupCall() override;
    void SecondStartupCall() override;
    void SetStartupSwitchA(bool AValue) override;
    void SetStartupSwitchB(bool AValue) override;
    void SetStartupSwitchC(bool AValue) override;
    bool Visible() override;
    void SetVisible(bool AValue) override;
    void SetWindowLeft(std::int32_t AValue) override;
    void SetWindowTop(std::int32_t AValue) override;
    void SetWindowWidth(std::int32_t AValue) override;
    void SetWindowHeight(std::int32_t AValue) override;
    std::int32_t MainWindowHandle() override;
    daqapp::IDataObjectPtr DataObject() override;
    daqapp::IChannelsPtr AnalogInputChannels() override;
    daqapp::IAmplifierSlotsPtr Amplifiers() override;
    daqapp::ICANPortsPtr CANPorts() override;
    daqapp::IEventsPtr Events() override;
    void StopAcquisition() override;
    void EnterSetupMode() override;
    std::int32_t EnterMeasureMode() override;
    bool InSetupMode() override;
    bool AcquisitionRunning() override;
    void StartStoring(const QString& AFileName) override;
    void StopStoring() override;
    double AcquisitionSampleRate() override;
    void SetAcquisitionSampleRate(double AValue) override;
    void LoadProject(const QString& AName) override;
    void FinishProjectLoad() override;
    void LoadSetupFile(const QString& AFileName) override;
    void GetComVersion(std::int32_t& AValue1, std::int32_t& AValue2, std::int32_t& AComVersion) override;
    void GetVersion(std::int32_t& ASuper, std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t& ABuild,
                    std::int32_t& AFlag) override;
    daqapp::IChannelListExPtr NewChannelList() override;
    void FillChannelList(const QString& ASerialNumber, std::int32_t AGroupId, daqapp::IChannelListExPtr& AList) override;
    void SetVariableTriggerLevels(std::uint32_t APin, double ALow, double AHigh) override;
    void BeginDeviceUpdate(const QString& ASerialNumber) override;
    void EndDeviceUpdate(const QString& ASerialNumber) override;
    daqapp::IChannelPtr ChannelByAddress(std::int32_t AType, std::int32_t ASubType, std::int32_t AIndex,
                                         std::int32_t ASubIndex) override;

    // The lock of this application and all its objects; the fault check of every call. Raises
    // the injected failure or the lost-server error. For the simulated objects.
    std::recursive_mutex& Lock() const { return FLock; }
    void CheckCall(const char* AOperation);
    // Milliseconds of the sample clock: frozen while a data sync is open.
    std::int64_t DataNowMs() const;

private:
    friend class TSimulatedChannel;
    friend class TSimulatedAmplifier;
    friend class TSimDataObject;
    friend class TSimEvents;
    friend class TSimulatedMarokinHost;
    TSimulatedMarokin(const TSimMarokinVersion& AVersion, TTimeSource ATimeSource, std::int32_t AWindowHandle);
    void StartAcquisition();
    void Build(const TSimMarokinLayout& ALayout);
    void WireCANPorts();
    void CarryCANFrame(std::int32_t AFromPort, const TSimCANFrame& AFrame);
    QString LoadedSetupName() const;
    // The external acquisition (with the lock held): the devices taking part now, start, stop, and
    // a new start when an amplifier update changed a taking-part input's range.
    std::vector<TExternalDevice> ExternalDevicesNowLocked() const;
    // The external clock's now, held while a data sync runs.
    std::int64_t ExternalDataNowMs() const;
    // The devices' first sample (at the acquisition's rate) made after external time ARealMs, as
    // the whole-ms clock reads it: made no earlier than its due time after the acquisition's start.
    std::int64_t ExternalSampleAfterLocked(std::int64_t ARealMs) const;
    // Compares how far both clocks went since the last look: where the application's went
    // further, the samples the devices sent before now are too early for any reading.
    void ObserveExternalClocksLocked();
    void StartExternalLocked();
    void StopExternalLocked();
    void AmplifierUpdatedLocked(const TSimulatedAmplifier& AAmplifier);
    bool TakesPartLocked(const TSimulatedChannel& AChannel) const;

    mutable std::recursive_mutex FLock;
    std::function<void(std::uint32_t, double, double)> FOnVariableTriggerLevels;
    TTimeSource FTimeSource;
    TSimMarokinVersion FVersion;
    std::int32_t FWindowHandle;
    bool FAlive = true;
    bool FIgnoresClose = false;
    bool FUncalibrated = false;
    std::vector<TSimMarokinFault> FFaults;
    QStringList FCalls;
    std::int64_t FStartMs = 0;
    std::int64_t FInitDurationMs = 500;
    bool FStartupCalls[2] = {false, false};
    bool FSwitches[3] = {false, false, false};
    bool FVisible = false;
    std::array<std::int32_t, 4> FWindowRect{0, 0, 800, 600};
    bool FInSetupMode = true;
    bool FAcquisitionRunning = false;
    std::int64_t FAcqStartMs = 0;
    std::int64_t FAcqStopMs = 0;
    std::int64_t FAcquisitionStartDelayMs = 100;
    std::int32_t FFailingStarts = 0;
    bool FThisStartFails = false;
    std::int32_t FAcquisitionStartCount = 0;
    int FDataSyncDepth = 0;
    std::int64_t FDataSyncMs = 0;
    std::int64_t FDataSyncExternalMs = 0;
    TTimeSource FExternalNow = SteadyNowMs;
    double FSampleRate = 1000.0;
    QString FProject;
    bool FProjectFinished = false;
    QString FSetup;
    QString FStoringFile;
    std::vector<std::pair<std::int32_t, QString>> FEvents;
    std::vector<std::array<double, 3>> FTriggerLevels;
    QStringList FDeviceUpdates;
    std::vector<TSimulatedChannelPtr> FChannels;
    std::vector<TSimulatedChannelPtr> FAnalogInputs;
    std::vector<TSimulatedAmplifierSlotPtr> FSlots;
    std::vector<TSimulatedCANPortPtr> FCANPorts;
    std::vector<std::pair<std::int32_t, std::uint8_t>> FCANDrops;
    std::map<std::array<std::int32_t, 4>, TSimulatedChannelPtr> FAddresses;
    std::map<std::int32_t, std::shared_ptr<TSimVCXOModel>> FVCXOModels;
    QStringList FGoneDevices;
    // External devices in the order they were added, and the acquisition of them.
    QStringList FExternalSerials;
    IExternalAcquisitionPtr FExternal; // the running acquisition's implementation
    std::vector<TExternalDevice> FExternalDevices;
    bool FExternalRunning = false;
    double FExternalRate = 0;
    std::int64_t FExternalStartMs = 0; // on the application's clock
    std::int64_t FExternalStopMs = 0;
    // On the external clock: when the devices began to sample, or a moment before.
    std::int64_t FExternalStartRealMs = 0;
    std::int64_t FExternalStopRealMs = 0;
    // Both clocks when the application last looked, and the first sample of the devices a reading
    // may take (at the acquisition's rate).
    std::int64_t FExternalSeenMs = 0;
    std::int64_t FExternalSeenRealMs = 0;
    std::int64_t FExternalFreshFrom = 0;
    // Every place FExternalFreshFrom moved to since the start, in order (the latest
    // ExternalFreshMarksKept): the first sample a reading of a response may take is the last of
    // them that lies before the response's change.
    std::deque<std::int64_t> FExternalFreshMarks;
    std::function<std::uint64_t()> FExternalChangeCount;
    // The change count when FExternalFreshFrom last moved; none after a start.
    std::optional<std::uint64_t> FExternalFreshChanges;
    TTimeSource FExternalChangeTime;
    // The change count when FExternalFreshFrom last moved past the samples made before a change.
    std::optional<std::uint64_t> FExternalSettledChanges;
    std::uint64_t FExternalSession = 0; // counts the starts
    // The start whose devices have delivered their first samples (AcquisitionStatus).
    std::uint64_t FExternalDeliveringSession = 0;
    QString FExternalError;
    std::int64_t FExternalWaitMs = 5000;
};
using TSimulatedMarokinPtr = std::shared_ptr<TSimulatedMarokin>;

// The machine the application runs on.
class TSimulatedMarokinHost : public process::IProcessControl,
                              public daqapp::IAppServer,
                              public std::enable_shared_from_this<TSimulatedMarokinHost> {
public:
    TSimulatedMarokinHost();
    ~TSimulatedMarokinHost() override;

    void SetTimeSource(TTimeSource ATimeSource);
    // The layout and the initialisation time of every instance started from now on.
    void SetLayout(const TSimMarokinLayout& ALayout);
    void SetInitDurationMs(std::int64_t AValue);
    // Called with each new instance before anything can reach it.
    void SetOnAppCreated(std::function<void(TSimulatedMarokin&)> AHandler);

    // Installs the application into AFolder as an installer does: the executable "Marokin.exe",
    // its system folder "System" with "GlobalSettings.xml", the installation key and (with
    // ARegister) the automation server's registration. Returns the executable's path.
    QString Install(const QString& AFolder, const TSimMarokinVersion& AVersion = TSimMarokinVersion(),
                    bool ARegister = true);
    // Removes the installation key (the files stay).
    void Uninstall();
    // A registry value as the installer or the registration leaves it (AValue nothing: removed).
    void SetRegistryString(process::TRegistryRoot ARoot, const QString& AKey, const QString& AValueName,
                           std::optional<QString> AValue);
    // CreateApp raises this error (once per call, until cleared) instead of creating the object.
    void SetCreateAppFailure(std::optional<std::uint32_t> AErrorCode, bool AInterfaceCast = false);

    // The newest running instance; nullptr when none runs.
    TSimulatedMarokinPtr App() const;
    std::vector<TSimulatedMarokinPtr> RunningApps() const;
    // Starts an instance of the installed executable AFileName directly (a hand-started program).
    TSimulatedMarokinPtr StartByHand(const QString& AFileName);

    // --- IProcessControl
    std::vector<process::TProcessEntry> Processes() override;
    bool Terminate(std::uint32_t AProcessId) override;
    process::TLaunchResult Launch(const QString& AFileName, const QString& AParameters,
                                  const QString& AWorkingFolder, std::int32_t AShowCommand) override;
    std::int32_t RunElevated(const QString& AFileName, const QString& AParameters,
                             const QString& AWorkingFolder) override;
    void PostCloseMessage(std::int32_t AWindowHandle) override;
    std::optional<QString> ReadRegistryString(process::TRegistryRoot ARoot, const QString& AKey,
                                              const QString& AValueName) override;
    QString FileVersion(const QString& AFileName) override;

    // --- IAppServer
    daqapp::IAppPtr CreateApp() override;

    // The registry keys the installation writes.
    static QString InstallKey();
    static QString InstallValue();
    static QString ComRegistrationKey();

private:
    struct TProcess {
        std::uint32_t ProcessId = 0;
        QString ExecutablePath;
        TSimulatedMarokinPtr App;
    };
    static QString RegistryPath(process::TRegistryRoot ARoot, const QString& AKey, const QString& AValueName);
    static QString NormalPath(const QString& AFileName);
    TSimulatedMarokinPtr StartLocked(const QString& AExecutable);
    void RunRegistration(const QString& AExecutable, const QString& AParameters);

    mutable std::mutex FLock;
    TTimeSource FTimeSource;
    TSimMarokinLayout FLayout;
    std::int64_t FInitDurationMs = 500;
    std::function<void(TSimulatedMarokin&)> FOnAppCreated;
    QHash<QString, QString> FRegistry;
    QHash<QString, TSimMarokinVersion> FPrograms; // by normalised executable path
    std::vector<TProcess> FProcesses;
    std::uint32_t FNextProcessId = 4000;
    std::int32_t FNextWindowHandle = 0x00010000;
    std::optional<std::uint32_t> FCreateFailure;
    bool FCreateFailureIsCast = false;
};

// The process-wide host that serves when no other process control or automation server is
// installed (nothing installed on it until a station builder installs the application).
std::shared_ptr<TSimulatedMarokinHost> DefaultMarokinHost();

} // namespace velmora::platform::station
