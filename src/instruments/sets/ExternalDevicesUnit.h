// The station's instrument sets: the standard set (calibrator, multimeter, function generator, test
// board, timing source, inclinometer, charge adapters) and the high-current set (AC source, DC
// supplies, two multimeters, reference transducer, H-bridge), both owning the DAQ application
// wrapper and its crash handler. Threads: loading, applying and the checks run on the user
// interface thread; the crash handler runs on the thread whose automation call failed. No lock.
#pragma once

#include "core/runtime/DateTime.h"
#include "daq/ControllerUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/settings/ReferenceNolvo.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
struct TExtendedLogData;
} // namespace velmora::core

namespace velmora::daq {
class TMarokin;
}

namespace velmora::instruments {

class TSignalGenerator;
class TMultimeter;
class TDuvEziTestBoard;

enum TExternalDeviceErrType : std::uint8_t {
    etNone,
    etDuvEziNotConnected,
    etFlukeSigGenNotConnected,
    etMultimeterNotConnected,
    etTDKLambdaSigGenNotConnected,
    etChromaSigGenNotConnected,
    etSoundCalNotDefined,
    etMicrophoneNotDefined,
    etRefMultimeterNotConnected,
    etUUTMultimeterNotConnected,
    etRefNolvoNotDefined,
    etFuncGenNotConnected,
    etDuvEziNotSupported,
    etFlukeNotSupported,
};

enum THBridgeMode : std::uint8_t { hbmOff, hbmHigh, hbmLow };

// The fixed values of the four digital outputs that drive the H-bridge ("1-DO1" to "1-DO4").
class THBridgeSettingsList {
public:
    THBridgeSettingsList();

    const QList<int>& HBridgeOff() const { return FHBridgeOff; }
    const QList<int>& HBridgeNegativePolarity() const { return FHBridgeNegativePolarity; }
    const QList<int>& HBridgePositivePolarity() const { return FHBridgePositivePolarity; }

private:
    QList<int> FHBridgeOff;
    QList<int> FHBridgeNegativePolarity;
    QList<int> FHBridgePositivePolarity;
};

class TExternalDevices {
public:
    // Creates the DAQ application wrapper, installs the crash handler on its controller and
    // registers the wrapper as the one the test board's CAN transport uses.
    TExternalDevices();
    // Clears that registration (whichever set made it) and frees the wrapper.
    virtual ~TExternalDevices();
    TExternalDevices(const TExternalDevices&) = delete;
    TExternalDevices& operator=(const TExternalDevices&) = delete;

    // "General" ("DueDateWarningDays", 21, clamped to 0..255) and "Marokin" ("Visible",
    // "FileName", "RelativePath", "DefaultPath") under AParentNode; with AOnlyOldSettings only
    // ValidateSettings when reading.
    virtual void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode, bool AOnlyOldSettings);
    // With the default path: "..\Marokin\Marokin.exe", relative.
    virtual void ValidateSettings();
    // Hands the executable and window settings to the wrapper and copies the acquisition
    // restart and uncertainty-logging switches from the options.
    virtual void ApplySettings();
    virtual bool NeedsDuvEzi() const;
    virtual void ConnectDuvEzi();
    virtual bool SupportsDuvEziConnectedCheck() const;
    // The calibration due-date warnings, one line each (base: none).
    virtual QStringList CreateAndGetDueDateWarningsList();
    // Appends the texts of what is missing to AErrorString, " | " between texts.
    virtual void GetExternalDevicesErrorsString(QString& AErrorString);

    // Remembers the name and loads templates folder + Filename + ".vzs" into the application.
    void LoadMarokinSetup(const QString& Filename);
    static QString GetErrorString(TExternalDeviceErrType ErrorType);

    // The due-date warning of one instrument at ANow; empty when none is due.
    QString DueDateWarning(const QString& AName, core::TDateTime ADueDate, core::TDateTime ANow) const;

    // The crash handler installed on the controller: true re-raises, false repeats the call.
    bool HandleMarokinException(const std::exception& AException, daq::TMarokinExceptionType AExceptionType,
                                const core::TExtendedLogData& ALogData);

    daq::TMarokin& Marokin() const { return *FMarokin; }
    const QString& LastMarokinSetup() const { return FLastMarokinSetup; }
    std::uint8_t DueDateWarningDays() const { return FDueDateWarningDays; }
    void SetDueDateWarningDays(std::uint8_t AValue) { FDueDateWarningDays = AValue; }
    bool MarokinVisible() const { return FMarokinVisible; }
    void SetMarokinVisible(bool AValue) { FMarokinVisible = AValue; }
    const QString& MarokinFilename() const { return FMarokinFilename; }
    void SetMarokinFilename(const QString& AValue) { FMarokinFilename = AValue; }
    bool MarokinDefaultPath() const { return FMarokinDefaultPath; }
    void SetMarokinDefaultPath(bool AValue) { FMarokinDefaultPath = AValue; }
    bool MarokinRelativePath() const { return FMarokinRelativePath; }
    void SetMarokinRelativePath(bool AValue) { FMarokinRelativePath = AValue; }
    // MarokinFilename against the current directory when relative (either path separator
    // accepted), else MarokinFilename itself.
    QString MarokinFilenameAbsPath() const;

protected:
    // The DAQ application checks shared by both sets.
    void AppendMarokinErrors(QString& AErrorString);

    std::unique_ptr<daq::TMarokin> FMarokin;
    QString FLastMarokinSetup;
    std::uint8_t FDueDateWarningDays = 21;
    bool FMarokinVisible = false;
    QString FMarokinFilename;
    bool FMarokinDefaultPath = true;
    bool FMarokinRelativePath = false;
};

class TStandardExternalDevices : public TExternalDevices {
public:
    TStandardExternalDevices();
    ~TStandardExternalDevices() override;

    // The inherited part, "ChargeAdapters", then (unless AOnlyOldSettings) "Calibrator",
    // "Multimeter", "TestBoard", "FunctionGenerator", "TimingSource", "Inclinometer".
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode, bool AOnlyOldSettings) override;
    // The inherited step, the drivers freed, and in the standard calibration mode created and
    // connected again. Never raises on a connection problem: the instrument stays not connected.
    void ApplySettings() override;
    bool NeedsDuvEzi() const override { return true; }
    void ConnectDuvEzi() override;
    bool SupportsDuvEziConnectedCheck() const override;
    // "Signal generator" (calibrator props), then "Multimeter".
    QStringList CreateAndGetDueDateWarningsList() override;
    // Expects the drivers of an applied standard mode.
    void GetExternalDevicesErrorsString(QString& AErrorString) override;

    // One "Device" record per flag set, in this order, appended below ANode in writing mode.
    void WriteXML(core::TXMLSetup& ASetup, core::TVzNode* ANode, bool AHasDuvEzi, bool AHasSigGen,
                  bool AHasMultimeter, bool AHasFuncGen, bool AHasTimingSource, bool AHasInclinometer);
    // The calibrator outputs resistance and the test board has the calibrator-current mode.
    bool HasFlukeCurrentMode() const;

    TSignalGenerator* SigGen() const { return FSigGen.get(); }
    TDuvEziTestBoard* TestBoard() const { return FTestBoard.get(); }
    TMultimeter* Multimeter() const { return FMultimeter.get(); }
    TSignalGenerator* FuncGen() const { return FFuncGen.get(); }
    std::vector<std::unique_ptr<TExtDevice>>& AdditionalDevices() { return FAdditionalDevices; }
    TChargeAdapterPropsList& ChargeAdapters() { return FChargeAdapters; }
    TMultimeterProps& MultimeterProps() { return FMultimeterProps; }
    TSignalGeneratorProps& SigGenProps() { return FSigGenProps; }
    TDuvEziProps& DuvEziProps() { return FDuvEziProps; }
    TFunctionGeneratorProps& FuncGenProps() { return FFuncGenProps; }
    TTimingSourceProps& TimingSourceProps() { return FTimingSourceProps; }
    TInclinometerProps& InclinometerProps() { return FInclinometerProps; }

protected:
    virtual void CreateDevices();
    virtual void FreeDevices();

private:
    void LogTestBoardText(const core::TExtendedLogData& AData, const QString& AText);
    void FillTestBoardRecord(TExtDevice& ARecord) const;

    std::unique_ptr<TSignalGenerator> FSigGen;
    std::unique_ptr<TDuvEziTestBoard> FTestBoard;
    std::unique_ptr<TMultimeter> FMultimeter;
    std::unique_ptr<TSignalGenerator> FFuncGen;
    std::vector<std::unique_ptr<TExtDevice>> FAdditionalDevices;
    TChargeAdapterPropsList FChargeAdapters;
    TMultimeterProps FMultimeterProps;
    TSignalGeneratorProps FSigGenProps;
    TDuvEziProps FDuvEziProps;
    TFunctionGeneratorProps FFuncGenProps;
    TTimingSourceProps FTimingSourceProps;
    TInclinometerProps FInclinometerProps;
};

class THighCurrentExternalDevices : public TExternalDevices {
public:
    THighCurrentExternalDevices();
    ~THighCurrentExternalDevices() override;

    // The inherited part, then (also with AOnlyOldSettings) "ChromaSignalGenerator",
    // "TDKLambdaMainSignalGenerator", "TDKLambdaHelperSignalGenerator", "ReferenceMultimeter",
    // "UUTMultimeter", "NOLVO", "ClampTriggerDeviceSerial".
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode, bool AOnlyOldSettings) override;
    void ApplySettings() override;
    void GetExternalDevicesErrorsString(QString& AErrorString) override;

    // The records of the used positions below ANode in writing mode.
    void WriteXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);
    // Every used "1-DO<i>" channel to the off pattern. Automation failures raise.
    void ResetHBridgeChannels();
    // The off pattern first, then the pattern of AHBridgeMode.
    void SetHBridgeChannels(THBridgeMode AHBridgeMode);

    TSignalGenerator* ChromaSignalGenerator() const { return FACCurrentSource.get(); }
    TSignalGenerator* TDKLambdaMainSignalGenerator() const { return FDCCurrentSourceMain.get(); }
    TMultimeter* ReferenceMultimeter() const { return FReferenceMultimeter.get(); }
    TMultimeter* UUTMultimeter() const { return FUUTMultimeter.get(); }
    TReferenceNolvo& ReferenceNolvo() { return FReferenceNolvo; }
    TSignalGeneratorProps& ChromaSigGenProps() { return FACCurrentSourceProps; }
    TSignalGeneratorProps& TDKLambdaMainSigGenProps() { return FDCCurrentSourceMainProps; }
    TExtDevice& TDKLambdaHelperSigGenProps() { return FDCCurrentSourceHelper; }
    TMultimeterProps& RefMultimeterProps() { return FRefMultimeterProps; }
    TMultimeterProps& UUTMultimeterProps() { return FUUTMultimeterProps; }
    const THBridgeSettingsList& HBridgeSettingsList() const { return FHBridgeSettingsList; }
    // The serial number of the station DAQ device whose analog output 0 triggers the reference and
    // the unit-under-test multimeters at once ("ClampTriggerDeviceSerial"; no built-in value).
    const QString& ClampTriggerDeviceSerial() const { return FClampTriggerDeviceSerial; }
    void SetClampTriggerDeviceSerial(const QString& AValue) { FClampTriggerDeviceSerial = AValue; }
    static constexpr std::int32_t DCCTTransformerRatio() { return 1680; }
    static constexpr double DCCTReferenceResistor() { return 0.5; }

protected:
    virtual void CreateDevices();
    virtual void FreeDevices();

private:
    void WriteChannels(const QList<int>& AValues);

    std::unique_ptr<TSignalGenerator> FACCurrentSource;
    TSignalGeneratorProps FACCurrentSourceProps;
    std::unique_ptr<TSignalGenerator> FDCCurrentSourceMain;
    TSignalGeneratorProps FDCCurrentSourceMainProps;
    TExtDevice FDCCurrentSourceHelper;
    std::unique_ptr<TMultimeter> FReferenceMultimeter;
    TMultimeterProps FRefMultimeterProps;
    std::unique_ptr<TMultimeter> FUUTMultimeter;
    TMultimeterProps FUUTMultimeterProps;
    TReferenceNolvo FReferenceNolvo;
    THBridgeSettingsList FHBridgeSettingsList;
    QString FClampTriggerDeviceSerial;
};

// The registered sets; EAssertionFailed "StandardExternalDevices object is not assigned." or
// "HighCurrentExternalDevices object is not assigned." when none is registered. The owner (the
// main window) registers them after creating them and clears the registration (nullptr) before
// freeing them.
TStandardExternalDevices& StandardExternalDevices();
THighCurrentExternalDevices& HighCurrentExternalDevices();
void SetStandardExternalDevices(TStandardExternalDevices* ADevices);
void SetHighCurrentExternalDevices(THighCurrentExternalDevices* ADevices);
bool IsStandardExternalDevicesAssigned();
bool IsHighCurrentExternalDevicesAssigned();

} // namespace velmora::instruments
