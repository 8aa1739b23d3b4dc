// The diagnostics window ("Test form"): one command per button for every piece of the station
// (the DAQ application, the test board, the calibrator, the multimeters, the function generator,
// the high-current sources) and for the amplifiers and sensor-interface adapters of the selected
// device. Each command runs to its end on the user interface thread and reports in the coloured
// result line at the bottom. The window keeps almost no state: commands go to the registered
// instrument sets, the DAQ application object they own or the selected unit under test.
// An exception a command does not catch goes to the exception handler (by default an error
// dialog with its message) and the window stays open.
// Threads: user interface thread only.
#pragma once

#include "app/diagnostics/AmplifierSettingsUnit.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TUnitUnderTestController;
} // namespace velmora::devices
namespace velmora::ethercat::calibration {
class TSyncJunctionCalib;
}
namespace velmora::daq {
class TMarokin;
}
namespace velmora::instruments {
class TExternalDevices;
}
namespace velmora::platform::daqapp {
class IAmplifier;
}

namespace velmora::families::adapters {
class TKVIStatusCHGHelper;
class TKVIStatusTHUHelper;
} // namespace velmora::families::adapters

namespace velmora::app {

class TTestBoardGeekForm;

enum TResultType : std::uint8_t { rtNormal, rtSuccess, rtError, rtWarning };

// What the device commands ask of the selected slave, over its amplifier bus and TEDS module.
// The window's own access reads the selected unit of the controller; tests stand in a device.
class TTestFormDeviceAccess {
public:
    explicit TTestFormDeviceAccess(devices::TUnitUnderTestController* AController);
    virtual ~TTestFormDeviceAccess();

    virtual devices::TKVDaqInterfaceSlave* SelectedSlave();
    virtual bool HasSlave();
    // High-density amplifier modules (more than one channel on a module).
    virtual bool IsHD();
    // The number of entries in the amplifier module list (0 without amplifier bus).
    virtual int AmplifierCount();
    // Trims module AIndex (listed) without writing its memory; the result code.
    virtual std::int32_t SetCMR(int AIndex, std::uint8_t AValue);
    virtual bool HasTEDSModule();
    // The sensor-interface adapter's status byte over the TEDS channel; 0 on success.
    virtual std::int32_t KVITedsGetStatus(std::int32_t AChIdx, std::uint8_t& AStatus);
    // The sync-junction calibration of an EtherCAT slave; nullptr for any other.
    virtual std::unique_ptr<ethercat::calibration::TSyncJunctionCalib> CreateSyncJunctionCalib();
    virtual std::int32_t SlaveNo();
    // Holds the port's command mutex between the two calls (nothing without a slave).
    virtual void AcquirePort();
    virtual void ReleasePort();

private:
    devices::TUnitUnderTestController* FController;
};

class TTestForm : public QDialog {
public:
    // AMainWindow (not owned, may be nullptr) is hidden while the window is shown and shown again
    // when it closes.
    TTestForm(QWidget* AOwner, devices::TUnitUnderTestController* AUUTController, QWidget* AMainWindow = nullptr);
    ~TTestForm() override;

    void SetResultText(const QString& AText, TResultType AResultType);
    QString ResultText() const;
    // The instrument set of the calibration mode (high current or standard).
    instruments::TExternalDevices& CurrentExternalDevices() const;
    bool ShouldShowWarning(int AIndex, bool AMarkShown);
    // Raises core::Exception "Warning message not defined." for other indexes than 0 and 1.
    static QString GetWarningText(int AIndex);
    void SetWarningsEnabled(bool AEnabled);
    TAmplifierSettings& AmplifierSettings() { return FAmplifierSettings; }
    bool EncoderTestRunning() const { return FEncoderTestRunning; }
    std::uint8_t TemperatureType() const { return FTemperatureType; }

    void SetDeviceAccess(std::unique_ptr<TTestFormDeviceAccess> AAccess);
    // Where an exception escaping a command goes; by default an error dialog with its message.
    using TExceptionHandler = std::function<void(const std::exception& AException)>;
    void SetExceptionHandler(TExceptionHandler AHandler) { FExceptionHandler = std::move(AHandler); }
    // Runs ACommand; an exception goes to the exception handler.
    void RunCommand(const std::function<void()>& ACommand);

    QTabWidget* PageControl() const { return FPageControl; }

    // ---- top panel and page "Marokin"
    void ComboBoxKVModeSelect();
    void ButtonMKOpenClick();
    void ButtonMKCloseClick();
    void ButtonCBLoadSetupClick();
    void ButtonMarokinIOControlClick();
    void MenuItemClearWarningsClick();

    // ---- test board
    void ButtonCBResetClick();
    void ButtonCBAllChannelsToFlukeClick();
    void ButtonCBOnlyHVChannelsToFlukeClick();
    void ButtonCBShortAllChannelsClick();
    void ButtonCBShortAllChannelsNoGNDClick();
    void ButtonCBShortAllChannelsNoGNDMidExcClick();
    void MenuItemCBCMRModeClick();
    void MenuItemCBCMRModeMidExcClick();
    void ButtonCBCounterTestClick();
    void ButtonCBEnablePPSSyncClick();
    void ButtonCBTEDSEnableMultiClick();
    void ButtonCBTEDSEnableIEPEClick();
    void ComboBoxCBCARevisionChange();
    void ButtonCBCAClick(int AMode);
    void ButtonCBAOEnableClick();
    void ButtonCBAODisableClick();
    void ButtonCBExcitationSetClick();
    void ButtonCBExcitationMultimeterToExcClick();
    void ButtonCBBRSetClick();
    void ButtonCBBRAddDebalanceClick();
    void ButtonCBBRRemoveDebalanceClick();
    void ButtonCBRTDResistanceClick();
    void ButtonCBRTDVoltageClick();
    void ButtonCBRTDShortChannelClick();
    void MenuItemGNDExcShortClick();
    void ButtonCBInternalShuntAICurrentClick();
    void ButtonCBInternalShuntAICurrentAuxClick();
    void ButtonCBExcSenseClick();
    void ButtonStatusSetSensorStatusModeClick();
    void ButtonCBEchoClick();
    void ButtonCBReadInfoClick();
    void ButtonCBReadSyncClick();
    void ButtonCBEncoderTestClick();
    void MenuItemCBCANEchoClick();
    void MenuItemListCANPortSettingsClick();
    void ButtonCBTEDSReadClick();
    void MenuItemCBChangeCANPortClick();
    void MenuItemCBWriteSerialNumberClick();
    void MenuItemCBWriteHWVersionClick();
    void MenuItemGeekModeClick();
    // Position by position: the reading's character, "!" + the pattern's where the reading is
    // short, "<" + pattern + "=" + reading + ">" where they differ.
    static QString CompareTedsWithPattern(const QByteArray& AReading, const QByteArray& APattern);

    // ---- calibrator and function generator
    void ButtonSigGenReadInfoClick();
    void ButtonSigGenQueryClick();
    void ButtonSigGenSetVoltageClick();
    void ButtonSigGenSetVoltageFrequencyClick();
    void ButtonSigGenSetFrequencyClick();
    void ButtonSigGenSetCurrentClick();
    void ButtonSigGenCurrentFrequencyClick();
    void ButtonSigGenSetResistanceClick();
    void ButtonSigGenSetMeasClick();
    void ButtonSigGenMeasTemperatureClick();
    void ButtonSigGenMeasVoltageClick();
    void ComboBoxSigGenShapeChange();
    void ButtonSigGenSetTemperatureClick();
    void UpdateTemperatureControls(int AType);
    void UpdateFunctionShapeControls();
    void ButtonFuncGenReadInfoClick();
    void ButtonFuncGenFuncShapeClick();
    void ButtonFuncGenAmplitudeClick();
    void ButtonFuncGenFrequencyClick();
    void ButtonFuncGenOffsetClick();
    void ButtonFuncGenTerminationLoadClick();

    // ---- multimeters and high-current instruments
    enum TDMMPosition : std::uint8_t { dmmStandard, dmmReference, dmmUUT };
    void DMMMeasureClick(TDMMPosition APosition, int AKind);
    void DMMCommandClick(TDMMPosition APosition);
    void DMMQueryClick(TDMMPosition APosition);
    void ButtonDMMReconnectClick();
    void ButtonDMMConfDecayClick();
    void ButtonDMMStartDecayClick();
    void ButtonDMMDecayEndClick();
    void HighCurrentSourceReadInfoClick(bool AChroma);
    void HighCurrentSourceQueryClick(bool AChroma);
    void BtnChromaSigGenSetVClick();
    void BtnChromaSigGenSetFreqClick();
    void BtnChromaSigGenSetACVClick();
    void BtnTDKLambdaSigGenSetVClick();
    void BtnTDKSigGenSetIClick();
    void ButtonSkeldaReadAIClick();
    void ButtonSkeldaSetDOClick();
    void ButtonSkeldaSetHBridgeClick();

    // ---- device and adapter commands
    void ButtonModuleEnableClick(bool ADisable);
    void ButtonCBCMRSetClick();
    void ButtonKVIExcStatusClick();
    void ButtonSJStatusClick();
    void ButtonSJModeClick();
    void ButtonSJPerformClick();
    void ButtonZED200ReadTEDSClick();
    void ButtonStatusReadSensorStatusClick();
    void ButtonKVICHGDCSetupClick();
    void ButtonKVICHGDCReadConfigClick();
    void ButtonKVICHGDCWriteConfigClick();
    void ButtonKVICHGDCResetChargeClick();
    enum TKVITHUCommand : std::uint8_t {
        thuSetRange, thuGetRange, thuSetTempCal, thuSetVoltCal, thuGetTempCal, thuGetVoltCal, thuResetCal
    };
    void KVITHUCommandClick(TKVITHUCommand ACommand);
    // The text between the first and the second TAB after the start of AKey; empty when any is missing.
    static QString ExtractTabbedValue(const QString& AKey, const QString& AText);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void done(int AResult) override;

    // The free-text prompt (caption "Velmora" unless given): false on Cancel.
    virtual bool InputQuery(const QString& ACaption, const QString& APrompt, QString& AValue);
    // The dialog "Apply amplifier settings": one field per prompt; false on Cancel.
    virtual bool EditAmplifierSettings(const QStringList& APrompts, QStringList& AValues);
    // Shows the switch editor modally; true on OK.
    virtual bool ExecuteGeekForm(TTestBoardGeekForm& AForm);
    virtual std::unique_ptr<families::adapters::TKVIStatusCHGHelper> CreateCHGHelper();
    virtual std::unique_ptr<families::adapters::TKVIStatusTHUHelper> CreateTHUHelper();

private:
    void CreateControls();
    QWidget* CreateMarokinPage();
    QWidget* CreateBoardPage();
    QWidget* CreateSigGenPage();
    QWidget* CreateMultimeterPage();
    QWidget* CreateFuncGenPage();
    QWidget* CreateModulePage();
    QWidget* CreateCustomPage();
    QWidget* CreateCustom2Page();
    QWidget* CreateHighCurrentSourcesPage();
    QWidget* CreateHighCurrentDMMsPage();
    QWidget* CreateHighCurrentOtherPage();
    QPushButton* AddButton(QWidget* AParent, const QString& ACaption, const QString& AName,
                           const std::function<void()>& AHandler);
    QLineEdit* AddEdit(QWidget* AParent, const QString& ALabel, const QString& AName, const QString& AText);
    QComboBox* AddCombo(QWidget* AParent, const QString& ALabel, const QString& AName, const QStringList& AItems,
                        int AIndex);
    static QWidget* NewRow(QWidget* AParent);
    static QWidget* NewGroup(QWidget* AParent, const QString& ATitle);
    static QWidget* NewPage();
    void FillProjectAndSetupLists();
    void ApplyPageVisibility();
    void ShowMainWindowAgain();

    // Channel and number readings; false after the failure was reported (nothing to send).
    bool ReadStrictInt(const QLineEdit* AEdit, std::int32_t& AValue);
    static std::int32_t ReadLenientInt(const QLineEdit* AEdit);
    bool ReadChannelIndex(const QLineEdit* AEdit, std::int32_t& AChannel);
    bool ReadFloat(const QLineEdit* AEdit, double& AValue);
    static QString FloatText(double AValue);
    void NotANumber(const QString& AText);
    void ShowDialog(const QString& AText, int ADialogType);
    void BoardSetModeAndChannels(int AMode, bool AReset, bool AAllOff, std::int32_t AChannel);
    void BoardAllChannels(int AMode, int AShortType);
    void BoardRTDShort(int AShortType);
    void SigGenHighVoltage(bool AWithFrequency);
    void HighCurrentSet(bool AChroma, const QLineEdit* AEdit, const QString& AQuery, const QString& AUnit,
                        bool ACurrent);
    // The amplifier of the charge adapter's channel; nullptr after "Amplifier not found." was shown
    // (the adapter's requests go through it, so without one there is nothing to send).
    std::shared_ptr<platform::daqapp::IAmplifier> CHGAmplifier();
    // 0 status, 1 change mode, 2 perform: under the port mutex when the slave supports it.
    void RunSyncJunction(int AAction);
    QLineEdit* Edit(const char* AName) const;
    QComboBox* Combo(const char* AName) const;
    QCheckBox* Check(const char* AName) const;

    devices::TUnitUnderTestController* FUUTController;
    QWidget* FMainWindow;
    bool FEncoderTestRunning = false;
    std::uint8_t FTemperatureType = 255;
    TAmplifierSettings FAmplifierSettings;
    std::array<bool, 2> FWarningShown{};
    std::unique_ptr<TTestFormDeviceAccess> FDeviceAccess;
    TExceptionHandler FExceptionHandler;
    QTabWidget* FPageControl = nullptr;
    QLineEdit* FEditResult = nullptr;
    QLabel* FLabelTemperatureType = nullptr;
    QPushButton* FButtonEncoderTest = nullptr;
    bool FMainWindowShownAgain = false;
};

} // namespace velmora::app
