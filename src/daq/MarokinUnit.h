// TMarokin: the program's single wrapper of the DAQ application. It owns the process controller
// and the channel list helper, runs every automation call through one call pattern (log record,
// liveness check, body repeated while the controller's handler says so), starts and stops the
// application with the operator dialogs, switches setup and measure modes and waits (bounded)
// for the acquisition to start. Measurements, amplifier calls, projects and channel access are
// members of the same class defined in files of their own (named at each group below).
// Threads: called from procedure threads and the user interface thread; holds no lock of its own.
#pragma once

#include "core/logs/LogUnit.h"
#include "core/runtime/Exception.h"
#include "daq/ControllerUnit.h"
#include "platform/daqapp/MarokinAutomation.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>

namespace velmora::core {
class TMeasurementList;
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::daq {

class TMarokin;

enum TMarokinErrorType : std::uint8_t {
    detNone,
    detNotInstalled,
    detExecutableNotDefined,
    detSystemFolder,
    detPlatformMismatch,
    detCOMServerRegistration,
};

// The process-wide notification overlay the wrapper shows during long operations (nullptr: none).
// The owner of the overlay registers it and clears the registration before freeing it.
core::TNotificationWindowThread* MarokinNotificationOverlay();
void SetMarokinNotificationOverlay(core::TNotificationWindowThread* AOverlay);

// The unit-wide store counter of temporary measurement files (0 with every new wrapper).
std::int32_t MarokinStoreCounter();

// One channel list of the application for the program. Defined in daq/ChannelListHelper.cpp.
class TChannelListHelper {
public:
    explicit TChannelListHelper(TMarokin* AMarokin);
    ~TChannelListHelper();
    TChannelListHelper(const TChannelListHelper&) = delete;
    TChannelListHelper& operator=(const TChannelListHelper&) = delete;

    // core::Exception "Marokin is not initialized." when the wrapper is not initialized.
    void Acquire();
    void Release();
    void Clear();
    // core::Exception "Channel list is not acquired." without a list.
    void Fill(std::int32_t AGroupID);
    void Fill(const QString& ASerialNumber, std::int32_t AGroupID);
    void ClearAOChannels();
    void ClearDOChannels();
    bool IsAOChannel(const platform::daqapp::IChannelPtr& AChannel);
    bool IsDOChannel(const platform::daqapp::IChannelPtr& AChannel);
    void EnableAOChannel(const platform::daqapp::IChannelPtr& AChannel, bool ADisableOthers);
    void SetChannelValue(const platform::daqapp::IChannelPtr& AChannel, float AValue);
    platform::daqapp::IChannelPtr GetChannel(std::int32_t AIndex);
    platform::daqapp::IChannelPtr GetChannelFromName(const QString& AChName);

    platform::daqapp::IChannelPtr Channel(std::int32_t AIndex) { return GetChannel(AIndex); }
    const platform::daqapp::IChannelListExPtr& List() const { return FList; }
    bool Acquired() const { return FList != nullptr; }
    std::int32_t Count();

private:
    TMarokin* FMarokin;
    platform::daqapp::IChannelListExPtr FList;
};

class TMarokin {
public:
    TMarokin();
    ~TMarokin();
    TMarokin(const TMarokin&) = delete;
    TMarokin& operator=(const TMarokin&) = delete;

    // --- core (daq/MarokinUnit.cpp)

    TController& Controller() { return *FController; }
    // The application object held by the controller's unit; nullptr when none is attached.
    platform::daqapp::IAppPtr MarokinApp() const { return MarokinAppReference(); }
    // The attached application; EMarokinNotAttached when none is.
    platform::daqapp::IApp& App() const;
    bool Initialized() const { return FController->MarokinStarted(); }
    TChannelListHelper& Channels() { return *FChannels; }
    const QString& LastProject() const { return FLastProject; }
    const QString& LastProjectFilename() const { return FLastProjectFilename; }

    bool CalibrationMode() const { return FCalibrationMode; }
    void SetCalibrationMode(bool AValue) { FCalibrationMode = AValue; }
    bool UncalibratedMode() const { return FUncalibratedMode; }
    void SetUncalibratedMode(bool AValue) { FUncalibratedMode = AValue; }
    bool KVIAdapters() const { return FKVIAdapters; }
    void SetKVIAdapters(bool AValue) { FKVIAdapters = AValue; }
    bool VCXOCalibrationMode() const { return FVCXOCalibrationMode; }
    void SetVCXOCalibrationMode(bool AValue) { FVCXOCalibrationMode = AValue; }
    bool VariableCntCalibrationMode() const { return FVariableCntCalibrationMode; }
    void SetVariableCntCalibrationMode(bool AValue) { FVariableCntCalibrationMode = AValue; }
    bool HWDebugChannels() const { return FHWDebugChannels; }
    void SetHWDebugChannels(bool AValue) { FHWDebugChannels = AValue; }
    bool StoreMarokinData() const { return FStoreMarokinData; }
    void SetStoreMarokinData(bool AValue) { FStoreMarokinData = AValue; }
    const QString& IOControlErrString() const { return FIOControlErrString; }
    void SetIOControlErrString(const QString& AValue) { FIOControlErrString = AValue; }
    bool UncertaintyCalculationLoggingEnabled() const { return FUncertaintyCalculationLoggingEnabled; }
    void SetUncertaintyCalculationLoggingEnabled(bool AValue) { FUncertaintyCalculationLoggingEnabled = AValue; }
    bool AutoRestartAcquisitionEnabled() const { return FAutoRestartAcquisitionEnabled; }
    void SetAutoRestartAcquisitionEnabled(bool AValue) { FAutoRestartAcquisitionEnabled = AValue; }
    bool NotificationEnabled() const { return FNotificationEnabled; }
    void SetNotificationEnabled(bool AValue) { FNotificationEnabled = AValue; }
    const QString& SysFolder() const { return FSysFolder; }
    std::int32_t AutoRestartAcquisitionCount() const { return FAutoRestartAcquisitionCount; }
    std::uint64_t TimeWaitingForAcquisitionStart() const { return FTimeWaitingForAcquisitionStart; }

    void Init(const QString& AMarokinFileName, bool AMarokinVisible, std::int32_t AMarokinShowStyle);
    bool StartMarokin();
    bool StopMarokin();
    // IApp.StopAcquisition under the call pattern.
    void Stop();
    void ChSetupMode();
    void MeasureMode();
    // Milliseconds; 0 with automatic restart on means 5000.
    bool WaitForAcquisitionStart(std::uint32_t ATimeout);
    // Writes IApp.AcquisitionSampleRate (Hz).
    void SampleRate(double SR);
    void StartDataSync();
    void StopDataSync();
    bool CheckMarokinSysFolder();
    bool CheckRunningMarokinVersion();
    static QString GetErrorString(TMarokinErrorType ErrorType);

    // Constants of the wait for acquisition start.
    static constexpr std::int64_t AcquisitionPollMs = 100;
    static constexpr std::uint32_t AcquisitionDefaultTimeoutMs = 5000;
    static constexpr std::int32_t AcquisitionRestartLimit = 5;
    // Upper bound of a wait called with time-out 0 and automatic restart off; on expiry the wait
    // answers false with a warning line.
    static constexpr std::uint32_t AcquisitionUnboundedWaitLimitMs = 60000;
    // Rounds of StartMarokin (a kill or a registration, then a new start) before it gives up.
    static constexpr std::int32_t StartAttemptLimit = 5;

    // The call pattern: a log record titled AMethod, the liveness check, then ABody in a loop in
    // which a handled exception goes to the controller's handler: true re-raises it, false runs the
    // whole body again. Other raised objects pass through. Returns the body's result.
    template <class TBody>
    auto CallPattern(const QString& AMethod, TBody&& ABody) -> decltype(ABody())
    {
        const core::TExtendedLogData logData = LogData(AMethod);
        FController->PerformMarokinCheck(logData);
        return RetryLoop(logData, std::forward<TBody>(ABody));
    }
    // Step 3 of the call pattern alone (the caller made its own record and check).
    template <class TBody>
    auto RetryLoop(const core::TExtendedLogData& ALogData, TBody&& ABody) -> decltype(ABody())
    {
        for (;;) {
            try {
                return ABody();
            } catch (const std::exception& e) {
                if (!TController::IsHandledException(e) || FController->HandleMarokinException(e, ALogData))
                    throw;
            }
        }
    }
    // The log record of an operation of this wrapper ("MarokinUnit.TMarokin.<AMethod>: ").
    core::TExtendedLogData LogData(const QString& AMethod) const;

    // DataObject.StartDataSync / StopDataSync directly, without log or retry.
    void DoStartDataSync();
    void DoStopDataSync();
    // Appends a line to IOControlErrString (CR LF between lines).
    void AddIOControlError(const QString& AText);
    // Raises the store counter and answers ProgramFolder + "\Temp\Measurement<n>.vzd" (the folder
    // is not created); ERangeError on overflow.
    QString NextMeasurementFileName();

    // --- measurement primitives (defined in daq/MarokinMeasure.cpp)

    static std::int32_t GetMaxSampleCountLimit();
    std::int32_t GetChannelSamplerate(const platform::daqapp::IChannelPtr& AChannel);
    void SetChannelSamplerate(std::int32_t AChIndex, double ARate);

    bool GetMeanValue(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue);
    bool GetMeanValue(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue);
    bool GetMeanValue(const QString& AChName, double AMeasureTime, double& AMeanValue);
    bool GetMeanValueAndTypeAUncert(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime,
                                    double& AMeanValue, double& ATypeAUncertainty, std::int32_t& ASampleCount);
    bool GetMeanValueAndTypeAUncert(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue,
                                    double& ATypeAUncertainty, std::int32_t& ASampleCount);
    bool GetACRMSAndTypeAUncert(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime,
                                double& AMeanValue, double& AACRMSValue, double& ATypeAUncertainty,
                                std::int32_t& ASampleCount);
    bool GetACRMSAndTypeAUncert(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue, double& AACRMSValue,
                                double& ATypeAUncertainty, std::int32_t& ASampleCount);
    bool GetValues(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue,
                   double& ARMSValue, double& AACRMSValue);
    bool GetValues(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue, double& ARMSValue,
                   double& AACRMSValue);
    bool GetPeakPeakValue(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime,
                          double& APeakPeakValue, double& ATypeAUncertainty, std::int32_t& ASampleCount);
    bool GetPeakPeakValue(std::int32_t AChIdx, double AMeasureTime, double& APeakPeakValue,
                          double& ATypeAUncertainty, std::int32_t& ASampleCount);
    // The decay in the AMeasureTime seconds of samples that end AEndBeforeNow seconds before the
    // newest (0: the newest ones; so a late read still finds a fall that began long ago).
    bool MeasureDecay(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime, double AStartLevel,
                      double& AEndLevel, double& ADecayTime, double& ATypeAUncertainty, std::int32_t& ASampleCount,
                      double AEndBeforeNow = 0);
    bool MeasureDecay(std::int32_t AChIdx, double AMeasureTime, double AStartLevel, double& AEndLevel,
                      double& ADecayTime, double& ATypeAUncertainty, std::int32_t& ASampleCount,
                      double AEndBeforeNow = 0);
    void GetSamples(const platform::daqapp::IChannelPtr& AChannel, double AMeasureTime, core::TMeasurementList& AList);
    void GetLastValue(const platform::daqapp::IChannelPtr& AChannel, double& ALastValue);
    void GetLastValue(std::int32_t AChIdx, double& ALastValue);
    void GetLastValue(const QString& AChName, double& ALastValue);

    // --- amplifier control calls (defined in daq/MarokinAmplifier.cpp)

    void SetMeasurementMode(std::int32_t ChIndex, std::int32_t MeasurementMode);
    void SetRange(std::int32_t ChIndex, std::int32_t RangeIndex, bool AutoRange);
    void SetLPFilter(std::int32_t ChIndex, std::int32_t FilterIndex);
    void SetHPFilter(std::int32_t ChIndex, std::int32_t FilterIndex);
    void SetInputType(std::int32_t ChIndex, std::int32_t InputTypeIndex);
    void SetIEPE(std::int32_t ChIndex, std::int32_t IEPEIndex, std::int32_t ExcIndex);
    bool SetExcitation(std::int32_t ChIndex, double Excitation, const QString& ExcUnit);
    void SetExcitationType(std::int32_t ChIndex, const QString& ExcType);
    void SetExcitationSense(std::int32_t ChIndex, const QString& ExcSense);
    void SetBridge(std::int32_t ChIndex, std::int32_t MeasIndex, std::int32_t MeasRange, std::int32_t BridgeMode);
    void SetShunt(std::int32_t ChIndex, std::int32_t ShuntIndex);
    void SetShuntOnOff(std::int32_t ChIndex, bool ShuntOn);
    void SetBridgeOhm(std::int32_t ChIndex, double BridgeOhm);
    void SetShort(std::int32_t ChIndex, bool ShortOn);
    bool GetSupportsDisabled(std::int32_t ChIndex);
    bool GetDisabled(std::int32_t ChIndex);
    void SetDisabled(std::int32_t AChIndex, bool ADisabled);
    double GetBridgeResistance(std::int32_t ChIndex);
    double GetBridgeVoltage(std::int32_t ChIndex);
    double GetBridgeCurrent(std::int32_t ChIndex);
    std::int32_t GetSensorStatus(std::int32_t AChIndex, std::int32_t AStatusType);
    double GetExcSenseCurrent(std::int32_t ChIndex);
    double GetExcSenseVoltage(std::int32_t ChIndex);
    void SetBrDACOffset(std::int32_t ChIndex, std::int32_t RawDACOffset);
    void SetBridgeWires(std::int32_t ChIndex, std::int32_t BridgeWiresIndex);
    void SetBridgeLegPosition(std::int32_t ChIndex, std::int32_t BridgeLegPosition);
    std::int32_t GetBridgeLegPosition(std::int32_t ChIndex);
    std::int32_t GetBridgeLegPositionCount(std::int32_t ChIndex);
    bool GetOVLIndication(std::int32_t ChIndex);
    void EnableChargeInjection(std::int32_t AChannelIndex, bool AEnableChargeInjection);
    bool PerformChargeReset(std::int32_t AChannelIndex, std::int32_t& ATimeout);
    bool PerformChargeReset(std::int32_t AChannelIndex);
    bool GetNOLVOStatus(std::int32_t ChIndex);
    void SetConnectionType(std::int32_t ChIndex, std::int32_t ConnectionTypeIndex);
    void UpdateAmplifier(std::int32_t ChIndex);
    platform::daqapp::IAmplifierPtr GetAmplifier(std::int32_t AAmplIndex);
    // Hexadecimal text of the sensor's TEDS bytes ("Amplifier does not support Teds" for -99);
    // a one-byte string.
    QByteArray ReadTeds(std::int32_t ChIndex);
    QString ReadTedsRecords(std::int32_t ChIndex);

    // --- projects, setups and application settings (defined in daq/MarokinProject.cpp)

    // Copies templates folder + AProjectName over the system folder's copy. A name that is not one
    // plain file name (".", "..", a path, a NUL) copies nothing and leaves LastProjectFilename empty.
    void CopyProject(const QString& AProjectName);
    bool PrepareProject();
    void LoadProject(const QString& ProjectName);
    void LoadSetup(const QString& Filename);

    // --- channel access and output control (defined in daq/MarokinChannels.cpp)

    platform::daqapp::IChannelPtr GetAIChannel(std::int32_t AChIndex);
    platform::daqapp::IChannelPtr GetAOChannel(std::int32_t AChIndex);
    platform::daqapp::IChannelPtr GetCNTChannel(std::int32_t AChIndex);
    platform::daqapp::IChannelPtr GetMathChannel(const QString& AName);
    bool IsAIChannelUsed(std::int32_t AChIndex);
    bool IsAOChannelUsed(std::int32_t AChIndex);
    void ChangeAIChannelUsed(std::int32_t AChIndex, bool AUsed);
    void ChangeAOChannelUsed(std::int32_t AChIndex, bool AUsed);
    void ChangeAIChannelsUsed(bool AUsed);
    void ChangeAOChannelsUsed(bool AUsed);
    void ChangeAIChannelsUsed(std::int32_t AFirstChIndex, std::int32_t ACount, bool AUsed);
    void ChangeAOChannelsUsed(std::int32_t AFirstChIndex, std::int32_t ACount, bool AUsed);
    bool SetAOChannelValue(std::int32_t AChIndex, float AValue);
    void SetVariableTrigLevels(std::uint32_t PinIndex, double LevelLow, double LevelHigh);
    void BeginTarvikUpdate(const QString& SerialNumber);
    void EndTarvikUpdate(const QString& SerialNumber);
    // IApp.Events, add with kind 21 and AText; directly, without log or retry.
    void AddDataEvent(const QString& AText);

private:
    // (daq/MarokinAmplifier.cpp) The dispatcher of every amplifier control call.
    std::int32_t CallAmplIOControl(std::int32_t ChIdx, std::int32_t IOCtl, const QVariant& InParam,
                                   QVariant& OutParam);

    // (daq/MarokinUnit.cpp)
    std::int32_t ShowNotification(const QString& AText);
    void HideNotification(std::int32_t AID);
    void SetNotificationVisible(bool AValue);
    void SwitchToSetupMode();
    void SwitchToMeasureMode();
    bool WaitForAcquisitionStartInternal(std::uint32_t ATimeout);
    // One dialog of the start, the overlay hidden around it.
    int StartDialog(const QString& AMessage, std::uint8_t ADialogType, std::uint16_t AButtonsMask,
                    int ADefaultResponse);

    std::unique_ptr<TController> FController;
    std::unique_ptr<TChannelListHelper> FChannels;
    QString FLastProject;
    QString FLastProjectFilename;
    bool FCalibrationMode = true;
    bool FUncalibratedMode = false;
    bool FKVIAdapters = false;
    bool FVCXOCalibrationMode = false;
    bool FVariableCntCalibrationMode = false;
    bool FHWDebugChannels = false;
    bool FStoreMarokinData = false;
    QString FSysFolder;
    bool FNotificationEnabled = true;
    QString FIOControlErrString;
    bool FUncertaintyCalculationLoggingEnabled = false;
    bool FAutoRestartAcquisitionEnabled = true;
    std::int32_t FAutoRestartAcquisitionCount = 0;
    std::uint64_t FTimeWaitingForAcquisitionStart = 0;
};

} // namespace velmora::daq
