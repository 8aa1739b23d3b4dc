// The instrument sets: settings layout, creating and connecting the drivers of the active
// calibration mode, the checks before a procedure, due-date warnings, result-file records, the
// DAQ application's crash handler and the H-bridge outputs.
#include "instruments/sets/ExternalDevicesUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/generators/KeysightFunctionGenerator.h"
#include "instruments/generators/PowerSourceSignalGenerator.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/generators/SimulatedSignalGenerator.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/multimeters/SimulatedMultimeter.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardDeviceCanPortInterfaceUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "platform/daqapp/AutomationErrors.h"
#include "platform/daqapp/MarokinAutomation.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace velmora::instruments {

namespace {

Q_LOGGING_CATEGORY(lcInstrumentSets, "velmora.instruments.sets", QtWarningMsg)

constexpr std::uint16_t MultimeterTcpPort = 5025;
// The window-show code of a minimised window that is not activated.
constexpr std::int32_t MarokinShowStyle = 7;
const QString ErrorSeparator = QStringLiteral(" | ");

TStandardExternalDevices* GStandardExternalDevices = nullptr;
THighCurrentExternalDevices* GHighCurrentExternalDevices = nullptr;


// The class name an exception reports in log texts: the automation errors name themselves, the
// program's exceptions by their C++ class without namespaces.
QString ExceptionClassName(const std::exception& AException)
{
    if (const auto* automation = dynamic_cast<const platform::daqapp::EAutomationError*>(&AException))
        return QString::fromLatin1(automation->ClassName());
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(AException).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(AException).name());
    std::free(demangled);
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

QString ExceptionMessage(const std::exception& AException)
{
    if (const auto* own = dynamic_cast<const core::Exception*>(&AException))
        return own->Message();
    if (const auto* automation = dynamic_cast<const platform::daqapp::EAutomationError*>(&AException))
        return automation->Message();
    return QString::fromUtf8(AException.what());
}

core::TModalResult AlarmDialog(const QString& AText, const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault)
{
    return core::ShowMessageDialog(AText, core::mtWarning, AButtons, ADefault, core::sfAlarm);
}

// One record in a new "Device" element below ANode, written whatever the setup's direction was.
void WriteRecord(core::TXMLSetup& ASetup, core::TVzNode* ANode, TExtDevice& ARecord)
{
    const bool wasWriting = ASetup.Write();
    ASetup.SetWrite(true);
    ARecord.UpdateXML(ASetup, ASetup.CreateNode(ANode, QStringLiteral("Device"), true));
    ASetup.SetWrite(wasWriting);
}

void WriteSignalGeneratorRecord(core::TXMLSetup& ASetup, core::TVzNode* ANode, TSignalGenerator* AGenerator,
                                const TExtDeviceProps& AProps)
{
    TExtDevice record;
    if (AGenerator)
        record.InitDevice(AGenerator->Company(), AGenerator->Model(), AGenerator->Description(),
                          AGenerator->SerialNumber(), AProps.DueDate(), AProps.CertificateNumber(), QString(),
                          QString());
    else
        record.InitDevice(QString(), QString(), QString(), QString(), AProps.DueDate(), AProps.CertificateNumber(),
                          QString(), QString());
    WriteRecord(ASetup, ANode, record);
}

void WriteMultimeterRecord(core::TXMLSetup& ASetup, core::TVzNode* ANode, TMultimeter* AMultimeter,
                           const TExtDeviceProps& AProps)
{
    TExtDevice record;
    if (AMultimeter)
        record.InitDevice(AMultimeter->Company(), AMultimeter->Model(), AMultimeter->Description(),
                          AMultimeter->SerialNumber(), AProps.DueDate(), AProps.CertificateNumber(), QString(),
                          QString());
    else
        record.InitDevice(QString(), QString(), QString(), QString(), AProps.DueDate(), AProps.CertificateNumber(),
                          QString(), QString());
    WriteRecord(ASetup, ANode, record);
}

bool GeneratorConnected(TSignalGenerator* AGenerator) { return AGenerator && AGenerator->IsConnected(); }
bool MultimeterConnected(TMultimeter* AMultimeter) { return AMultimeter && AMultimeter->IsConnected(); }

void DisconnectGenerator(std::unique_ptr<TSignalGenerator>& AGenerator)
{
    if (!AGenerator)
        return;
    AGenerator->Disconnect();
    AGenerator.reset();
}

void DisconnectMultimeter(std::unique_ptr<TMultimeter>& AMultimeter)
{
    if (!AMultimeter)
        return;
    AMultimeter->Disconnect();
    AMultimeter.reset();
}

// Connects one instrument of a set. Connection problems never raise from the sets: a driver whose
// Connect raised (a network instrument that accepted the connection and closed it sends into a
// closed socket) gets its transport closed, so that it reports IsConnected false and the set's
// error string names it.
template <class TDriver>
void ConnectSetInstrument(TDriver& ADriver)
{
    try {
        ADriver.Connect();
    } catch (const std::exception& e) {
        qCWarning(lcInstrumentSets) << "connect failed:" << ExceptionMessage(e);
        if (ADriver.HasInterface())
            ADriver.DeviceInterface()->Disconnect();
    }
}

std::unique_ptr<TMultimeter> CreateAgilent34410A(const TMultimeterProps& AProps)
{
    auto multimeter = std::make_unique<TAgilent34410A>();
    multimeter->DeviceInterface()->SetIPAddress(AProps.IPAddress());
    multimeter->DeviceInterface()->SetPort(MultimeterTcpPort);
    return multimeter;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// THBridgeSettingsList

THBridgeSettingsList::THBridgeSettingsList()
    : FHBridgeOff{1, 0, 1, 0}, FHBridgeNegativePolarity{0, 1, 1, 1}, FHBridgePositivePolarity{1, 1, 0, 1}
{
}

// ---------------------------------------------------------------------------------------------
// TExternalDevices

TExternalDevices::TExternalDevices() : FMarokin(std::make_unique<daq::TMarokin>())
{
    FMarokin->Controller().SetOnMarokinException(
        [this](const std::exception& AException, daq::TMarokinExceptionType AType,
               const core::TExtendedLogData& ALogData) { return HandleMarokinException(AException, AType, ALogData); });
    SetTestBoardMarokin(FMarokin.get());
}

TExternalDevices::~TExternalDevices()
{
    // Destroying either set clears the reference, as the board's transport must not reach a
    // wrapper that is about to go.
    SetTestBoardMarokin(nullptr);
    FMarokin->Controller().SetOnMarokinException({});
}

void TExternalDevices::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode, bool AOnlyOldSettings)
{
    if (ASetup.Write())
        ValidateSettings();
    if (AOnlyOldSettings) {
        if (!ASetup.Write())
            ValidateSettings();
        return;
    }
    core::TVzNode* general = ASetup.UpdateNode(AParentNode, QStringLiteral("General"));
    std::int32_t days = FDueDateWarningDays;
    ASetup.UpdateInteger(general, QStringLiteral("DueDateWarningDays"), days, 21);
    FDueDateWarningDays = static_cast<std::uint8_t>(std::clamp<std::int32_t>(days, 0, 255));

    core::TVzNode* marokin = ASetup.UpdateNode(AParentNode, QStringLiteral("Marokin"));
    ASetup.UpdateBoolean(marokin, QStringLiteral("Visible"), FMarokinVisible, false);
    ASetup.UpdateString(marokin, QStringLiteral("FileName"), FMarokinFilename, QString());
    ASetup.UpdateBoolean(marokin, QStringLiteral("RelativePath"), FMarokinRelativePath, false);
    ASetup.UpdateBoolean(marokin, QStringLiteral("DefaultPath"), FMarokinDefaultPath, true);
    if (!ASetup.Write())
        ValidateSettings();
}

void TExternalDevices::ValidateSettings()
{
    if (FMarokinDefaultPath) {
        FMarokinFilename = QStringLiteral("..\\Marokin\\Marokin.exe");
        FMarokinRelativePath = true;
    }
}

QString TExternalDevices::MarokinFilenameAbsPath() const
{
    if (!FMarokinRelativePath)
        return FMarokinFilename;
    // The stored text may use the Windows separator; this system's paths take "/".
    QString path = FMarokinFilename;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void TExternalDevices::ApplySettings()
{
    FMarokin->Init(MarokinFilenameAbsPath(), FMarokinVisible, MarokinShowStyle);
    const core::TCalOptions& options = core::CalOptions();
    FMarokin->SetAutoRestartAcquisitionEnabled(options.AutoRestartAcquisitionEnabled());
    FMarokin->SetUncertaintyCalculationLoggingEnabled(options.UncertaintyCalculationLoggingEnabled());
}

bool TExternalDevices::NeedsDuvEzi() const { return false; }

void TExternalDevices::ConnectDuvEzi() {}

bool TExternalDevices::SupportsDuvEziConnectedCheck() const { return true; }

QStringList TExternalDevices::CreateAndGetDueDateWarningsList() { return {}; }

void TExternalDevices::GetExternalDevicesErrorsString(QString&) {}

void TExternalDevices::LoadMarokinSetup(const QString& Filename)
{
    FLastMarokinSetup = Filename;
    FMarokin->LoadSetup(core::IncludeTrailingPathDelimiter(core::GetTemplatesFolder()) + Filename +
                        QStringLiteral(".vzs"));
}

QString TExternalDevices::GetErrorString(TExternalDeviceErrType ErrorType)
{
    switch (ErrorType) {
    case etNone:
        return QString();
    case etDuvEziNotConnected:
        return QStringLiteral("Cal box not connected");
    case etFlukeSigGenNotConnected:
        return QStringLiteral("Signal generator not connected");
    case etMultimeterNotConnected:
        return QStringLiteral("Multimeter not connected");
    case etTDKLambdaSigGenNotConnected:
        return QStringLiteral("TDK Lambda signal generator not connected");
    case etChromaSigGenNotConnected:
        return QStringLiteral("Chroma signal generator not connected");
    case etSoundCalNotDefined:
        return QStringLiteral("Sound calibrator properties not defined correctly");
    case etMicrophoneNotDefined:
        return QStringLiteral("Microphone properties not defined correctly");
    case etRefMultimeterNotConnected:
        return QStringLiteral("Reference multimeter not connected");
    case etUUTMultimeterNotConnected:
        return QStringLiteral("UUT multimeter not connected");
    case etRefNolvoNotDefined:
        return QStringLiteral("Reference NOLVO properties not defined correctly");
    case etFuncGenNotConnected:
        return QStringLiteral("Function generator not connected");
    case etDuvEziNotSupported:
        return QStringLiteral("Connected DUV-EZI not supported for at least one module.");
    case etFlukeNotSupported:
        return QStringLiteral("Connected FLUKE model not supported for at least one module.");
    }
    return QString();
}

QString TExternalDevices::DueDateWarning(const QString& AName, core::TDateTime ADueDate, core::TDateTime ANow) const
{
    if (std::floor(ANow) < ADueDate) {
        // Whole days between now and the due date, as the runtime's day count (half a
        // millisecond of tolerance).
        const double halfMs = 0.5 / 86400000.0;
        const std::int64_t days = static_cast<std::int64_t>(std::trunc(std::fabs(ADueDate - ANow) + halfMs));
        if (days + 1 < FDueDateWarningDays)
            return AName + QStringLiteral(" calibration will expire in ") + QString::number(days + 1) +
                   QStringLiteral(" days.");
        return QString();
    }
    return AName + QStringLiteral(" calibration has expired.");
}

void TExternalDevices::AppendMarokinErrors(QString& AErrorString)
{
    daq::TController& controller = FMarokin->Controller();
    daq::TMarokinErrorType error = daq::detNone;
    if (!controller.IsMarokinInstalled())
        error = daq::detNotInstalled;
    else if (!QFileInfo(controller.MarokinRunnableFileName()).isFile())
        error = daq::detExecutableNotDefined;
    if (error != daq::detNone) {
        core::AppendWithSeparator(AErrorString, daq::TMarokin::GetErrorString(error), ErrorSeparator);
        return;
    }
    if (!FMarokin->CheckMarokinSysFolder())
        core::AppendWithSeparator(AErrorString, daq::TMarokin::GetErrorString(daq::detSystemFolder), ErrorSeparator);
    if (!controller.CheckMarokinVersionPlatform())
        core::AppendWithSeparator(AErrorString, daq::TMarokin::GetErrorString(daq::detPlatformMismatch),
                                  ErrorSeparator);
    if (!controller.IsMarokinCOMServerRegistered())
        core::AppendWithSeparator(AErrorString, daq::TMarokin::GetErrorString(daq::detCOMServerRegistration),
                                  ErrorSeparator);
}

bool TExternalDevices::HandleMarokinException(const std::exception& AException,
                                              daq::TMarokinExceptionType AExceptionType,
                                              const core::TExtendedLogData& ALogData)
{
    daq::TController& controller = FMarokin->Controller();
    bool result = true;
    bool restart = false;
    if (!core::CalOptions().MarokinRestartEnabled()) {
        controller.KillMarokin();
    } else {
        if (AExceptionType == daq::detErrorRemoteProcedureCall) {
            restart = AlarmDialog(QStringLiteral("MarokinX has crashed or terminated.\r\n"
                                                 "Do you want to restart and continue?"),
                                  core::mbOKCancel, core::mrOk) == core::mrOk;
        } else {
            const QString text = QStringLiteral("MarokinX has encountered the following error: \r\n") +
                                 ExceptionMessage(AException) + QStringLiteral("\r\n") + QStringLiteral("\r\n") +
                                 QStringLiteral("Abort stops the procedure.") + QStringLiteral("\r\n") +
                                 QStringLiteral("Retry restarts MarokinX and continues the procedure.") +
                                 QStringLiteral("\r\n") + QStringLiteral("Ignore continues the procedure.");
            const core::TModalResult answer = AlarmDialog(text, core::mbAbortRetryIgnore, core::mrIgnore);
            if (answer == core::mrRetry)
                restart = true;
            else if (answer == core::mrIgnore)
                result = false;
        }
        // Each round is an operator's decision: Cancel (the default without an operator) ends it.
        while (restart) {
            controller.SetRestartCount(controller.RestartCount() + 1);
            controller.SetMarokinVisible(true);
            controller.KillMarokin();
            if (FMarokin->StartMarokin()) {
                AlarmDialog(QStringLiteral("MarokinX has been restarted successfully.\r\n\r\n"
                                           "Please set the following up manually to continue:\r\n"
                                           "- Enable channels\r\n- Set up amplifier settings"),
                            core::TMsgDlgButtons{core::mbOK}, core::mrOk);
                result = false;
                break;
            }
            const core::TModalResult answer =
                AlarmDialog(QStringLiteral("MarokinX failed to start.\r\n\r\nCancel stops the procedure.\r\n"
                                           "OK restarts MarokinX and continues the procedure."),
                            core::mbOKCancel, core::mrCancel);
            if (answer != core::mrOk) {
                result = true;
                break;
            }
        }
    }
    core::LogProcedureError(
        ALogData, core::Format(QStringLiteral("Exception=%s ExceptionType=%d Message=%s Restart=%s RestartCount=%d "
                                              "Handled=%s"),
                               {ExceptionClassName(AException), static_cast<int>(AExceptionType),
                                ExceptionMessage(AException), BoolText(restart), controller.RestartCount(),
                                BoolText(!result)}));
    return result;
}

// ---------------------------------------------------------------------------------------------
// TStandardExternalDevices

TStandardExternalDevices::TStandardExternalDevices() = default;

TStandardExternalDevices::~TStandardExternalDevices() { FreeDevices(); }

void TStandardExternalDevices::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode, bool AOnlyOldSettings)
{
    TExternalDevices::UpdateXML(ASetup, AParentNode, AOnlyOldSettings);
    FChargeAdapters.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("ChargeAdapters")));
    if (!AOnlyOldSettings) {
        FSigGenProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("Calibrator")));
        FMultimeterProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("Multimeter")));
        FDuvEziProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("TestBoard")));
        FFuncGenProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("FunctionGenerator")));
        FTimingSourceProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("TimingSource")));
        FInclinometerProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("Inclinometer")));
    }
    if (!ASetup.Write())
        ValidateSettings();
}

void TStandardExternalDevices::ApplySettings()
{
    TExternalDevices::ApplySettings();
    FreeDevices();
    if (core::CalOptions().CalibrationMode() == core::cmStandard)
        CreateDevices();
}

void TStandardExternalDevices::CreateDevices()
{
    const core::TCalOptions& options = core::CalOptions();
    const bool simulation = options.SimulationEnabled();
    if (simulation) {
        FSigGen = std::make_unique<TSimulatedSignalGenerator>();
        FSigGen->Connect();
        FMultimeter = std::make_unique<TSimulatedMultimeter>();
        FFuncGen = std::make_unique<TKeysight33500FunctionGenerator>();
        FFuncGen->ChangeInterface(TNullDeviceInterface::Class());
    } else {
        auto calibrator = std::make_unique<TFlukeSignalGenerator>();
        calibrator->SetPort(FSigGenProps.ComPort());
        FSigGen = std::move(calibrator);
        switch (FMultimeterProps.MultimeterType()) {
        case mtAgilent34410A:
            FMultimeter = CreateAgilent34410A(FMultimeterProps);
            break;
        case mtAgilent34401A: {
            auto multimeter = std::make_unique<TAgilent34401A>();
            multimeter->DeviceInterface()->SetSerialPort(FMultimeterProps.ComPort());
            multimeter->SetSerialNumber(FMultimeterProps.SerialNumber());
            FMultimeter = std::move(multimeter);
            break;
        }
        }
        if (FFuncGenProps.Used()) {
            FFuncGen = std::make_unique<TKeysight33500FunctionGenerator>();
            FFuncGen->DeviceInterface()->SetIPAddress(FFuncGenProps.IPAddress());
            FFuncGen->DeviceInterface()->SetPort(FFuncGenProps.Port());
        }
    }

    switch (FDuvEziProps.DuvEziType()) {
    case cbtDuvEzi1v3:
    case cbtDuvEzi1v1:
        FTestBoard = std::make_unique<TDuvEziV1>();
        break;
    case cbtDuvEzi2:
        FTestBoard = std::make_unique<TDuvEziV2>();
        break;
    case cbtDuvEzi3:
        FTestBoard = std::make_unique<TDuvEziV3>();
        break;
    }

    if (FSigGen)
        ConnectSetInstrument(*FSigGen);
    if (FMultimeter)
        ConnectSetInstrument(*FMultimeter);
    if (FFuncGen)
        ConnectSetInstrument(*FFuncGen);

    FMarokin->SetStoreMarokinData(options.MeasurementStoringEnabled());

    if (FTestBoard) {
        TTestBoardInterface& transport = FTestBoard->Interface();
        transport.SetIsSimulated(simulation);
        if (transport.HasDeviceCanPort())
            transport.SetDeviceCanPortIndex(0);
        if (transport.HasSerialPort())
            transport.SetSerialPort(FDuvEziProps.ComPort());
        FTestBoard->SetChargeAdapterType(static_cast<TChargeAdapterType>(FDuvEziProps.ChargeAdapterType()));
        FTestBoard->SetOnLogEvent([this](const core::TExtendedLogData& AData, const QString& AText) {
            LogTestBoardText(AData, AText);
        });
        FTestBoard->Connect();
    }
}

void TStandardExternalDevices::FreeDevices()
{
    DisconnectGenerator(FSigGen);
    DisconnectMultimeter(FMultimeter);
    if (FTestBoard) {
        FTestBoard->SetOnLogEvent({});
        FTestBoard->Disconnect();
        FTestBoard.reset();
    }
    DisconnectGenerator(FFuncGen);
}

void TStandardExternalDevices::LogTestBoardText(const core::TExtendedLogData& AData, const QString& AText)
{
    core::LogProcedureInfo(AData, AText);
}

void TStandardExternalDevices::ConnectDuvEzi()
{
    if (!FTestBoard)
        return;
    TTestBoardInterface& transport = FTestBoard->Interface();
    if (transport.HasDeviceCanPort()) {
        std::int32_t count = 0;
        // Without an attached application there are no CAN ports to ask for.
        if (FMarokin->MarokinApp())
            count = FMarokin->CallPattern(QStringLiteral("ConnectDuvEzi"),
                                          [this] { return FMarokin->App().CANPorts()->Count(); });
        transport.SetDeviceCanPortIndex(count > 0 ? 0 : -1);
    }
    if (!FTestBoard->Connect())
        TestBoardDebugOutput(QStringLiteral("WARNING: Failed to reconnect to the DUV-EZI."));
}

bool TStandardExternalDevices::SupportsDuvEziConnectedCheck() const
{
    return FDuvEziProps.DuvEziType() != cbtDuvEzi1v3 && FDuvEziProps.DuvEziType() != cbtDuvEzi1v1;
}

bool TStandardExternalDevices::HasFlukeCurrentMode() const
{
    return FSigGen && FTestBoard && FSigGen->SupportsResistance() && FTestBoard->SupportsMode(tbmExcFlukeCurrent);
}

QStringList TStandardExternalDevices::CreateAndGetDueDateWarningsList()
{
    QStringList warnings;
    const core::TDateTime now = core::Now();
    const QString sigGen = DueDateWarning(QStringLiteral("Signal generator"), FSigGenProps.DueDate(), now);
    if (!sigGen.isEmpty())
        warnings << sigGen;
    const QString multimeter = DueDateWarning(QStringLiteral("Multimeter"), FMultimeterProps.DueDate(), now);
    if (!multimeter.isEmpty())
        warnings << multimeter;
    return warnings;
}

void TStandardExternalDevices::GetExternalDevicesErrorsString(QString& AErrorString)
{
    if (!GeneratorConnected(FSigGen.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etFlukeSigGenNotConnected), ErrorSeparator);
    if (!MultimeterConnected(FMultimeter.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etMultimeterNotConnected), ErrorSeparator);
    if (FFuncGenProps.Used() && !GeneratorConnected(FFuncGen.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etFuncGenNotConnected), ErrorSeparator);
    if (SupportsDuvEziConnectedCheck() && !(FTestBoard && FTestBoard->IsConnected()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etDuvEziNotConnected), ErrorSeparator);
    AppendMarokinErrors(AErrorString);
}

void TStandardExternalDevices::FillTestBoardRecord(TExtDevice& ARecord) const
{
    const QString description = QStringLiteral("Calibration board");
    if (!FTestBoard)
        return;
    if (FTestBoard->Interface().IsSimulated())
        ARecord.InitDevice(QStringLiteral("/"), QStringLiteral("Simulated board"), description, QStringLiteral("/"),
                           0, QStringLiteral("/"), QString(), QString());
    else if (FDuvEziProps.DuvEziType() == cbtDuvEzi1v1)
        ARecord.InitDevice(QStringLiteral("Marokin"), QStringLiteral("VO-REZ 1"), description,
                           FDuvEziProps.SerialNumber(), 0, QString(), QString(), QString());
    else
        ARecord.InitDevice(QStringLiteral("Marokin"), FTestBoard->Name(), description, FTestBoard->SerialNumber(), 0,
                           QString(), FTestBoard->FWVersion(), FTestBoard->HWVersion());
}

void TStandardExternalDevices::WriteXML(core::TXMLSetup& ASetup, core::TVzNode* ANode, bool AHasDuvEzi,
                                        bool AHasSigGen, bool AHasMultimeter, bool AHasFuncGen,
                                        bool AHasTimingSource, bool AHasInclinometer)
{
    if (AHasDuvEzi) {
        TExtDevice record;
        FillTestBoardRecord(record);
        WriteRecord(ASetup, ANode, record);
    }
    if (AHasSigGen)
        WriteSignalGeneratorRecord(ASetup, ANode, FSigGen.get(), FSigGenProps);
    if (AHasMultimeter)
        WriteMultimeterRecord(ASetup, ANode, FMultimeter.get(), FMultimeterProps);
    if (AHasFuncGen)
        WriteSignalGeneratorRecord(ASetup, ANode, FFuncGen.get(), FFuncGenProps);
    if (AHasTimingSource && (!FTimingSourceProps.SerialNumber().isEmpty() || !FTimingSourceProps.Name().isEmpty())) {
        TExtDevice record;
        record.InitDevice(FTimingSourceProps.Company(), FTimingSourceProps.Name(), FTimingSourceProps.Description(),
                          FTimingSourceProps.SerialNumber(), FTimingSourceProps.DueDate(),
                          FTimingSourceProps.CertificateNumber(), QString(), QString());
        WriteRecord(ASetup, ANode, record);
    }
    if (AHasInclinometer) {
        TExtDevice record;
        record.InitDevice(FInclinometerProps.Manufacturer(), FInclinometerProps.Model(),
                          FInclinometerProps.Description(), FInclinometerProps.SerialNumber(),
                          FInclinometerProps.DueDate(), FInclinometerProps.CertificateNumber(), QString(), QString());
        WriteRecord(ASetup, ANode, record);
    }
}

// ---------------------------------------------------------------------------------------------
// THighCurrentExternalDevices

THighCurrentExternalDevices::THighCurrentExternalDevices() = default;

THighCurrentExternalDevices::~THighCurrentExternalDevices() { FreeDevices(); }

void THighCurrentExternalDevices::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode,
                                            bool AOnlyOldSettings)
{
    TExternalDevices::UpdateXML(ASetup, AParentNode, AOnlyOldSettings);
    FACCurrentSourceProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("ChromaSignalGenerator")));
    FDCCurrentSourceMainProps.UpdateXML(ASetup,
                                        ASetup.UpdateNode(AParentNode, QStringLiteral("TDKLambdaMainSignalGenerator")));
    FDCCurrentSourceHelper.UpdateXML(ASetup,
                                     ASetup.UpdateNode(AParentNode, QStringLiteral("TDKLambdaHelperSignalGenerator")));
    FRefMultimeterProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("ReferenceMultimeter")));
    FUUTMultimeterProps.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("UUTMultimeter")));
    FReferenceNolvo.UpdateXML(ASetup, ASetup.UpdateNode(AParentNode, QStringLiteral("NOLVO")));
    ASetup.UpdateString(AParentNode, QStringLiteral("ClampTriggerDeviceSerial"), FClampTriggerDeviceSerial, QString());
    if (!ASetup.Write())
        ValidateSettings();
}

void THighCurrentExternalDevices::ApplySettings()
{
    TExternalDevices::ApplySettings();
    FreeDevices();
    if (core::CalOptions().CalibrationMode() == core::cmHighCurrent)
        CreateDevices();
}

void THighCurrentExternalDevices::CreateDevices()
{
    if (core::CalOptions().SimulationEnabled()) {
        FACCurrentSource = std::make_unique<TSimulatedSignalGenerator>();
        FDCCurrentSourceMain = std::make_unique<TSimulatedSignalGenerator>();
        FReferenceMultimeter = std::make_unique<TSimulatedMultimeter>();
        FUUTMultimeter = std::make_unique<TSimulatedMultimeter>();
    } else {
        if (FACCurrentSourceProps.Used()) {
            auto source = std::make_unique<TChroma61505SignalGenerator>();
            source->SetPort(FACCurrentSourceProps.ComPort());
            FACCurrentSource = std::move(source);
        }
        if (FDCCurrentSourceMainProps.Used()) {
            auto supply = std::make_unique<TTDKLambdaGS10_1000SignalGenerator>();
            supply->SetPort(FDCCurrentSourceMainProps.ComPort());
            FDCCurrentSourceMain = std::move(supply);
        }
        if (FRefMultimeterProps.Used())
            FReferenceMultimeter = CreateAgilent34410A(FRefMultimeterProps);
        if (FUUTMultimeterProps.Used())
            FUUTMultimeter = CreateAgilent34410A(FUUTMultimeterProps);
    }
    if (FACCurrentSourceProps.Used() && FACCurrentSource)
        ConnectSetInstrument(*FACCurrentSource);
    if (FDCCurrentSourceMainProps.Used() && FDCCurrentSourceMain) {
        ConnectSetInstrument(*FDCCurrentSourceMain);
        FDCCurrentSourceHelper.SetCompany(FDCCurrentSourceMain->Company());
        FDCCurrentSourceHelper.SetName(FDCCurrentSourceMain->Model());
        FDCCurrentSourceHelper.SetDescription(FDCCurrentSourceMain->Description());
    }
    if (FRefMultimeterProps.Used() && FReferenceMultimeter)
        ConnectSetInstrument(*FReferenceMultimeter);
    if (FUUTMultimeterProps.Used() && FUUTMultimeter)
        ConnectSetInstrument(*FUUTMultimeter);
}

void THighCurrentExternalDevices::FreeDevices()
{
    DisconnectGenerator(FACCurrentSource);
    DisconnectGenerator(FDCCurrentSourceMain);
    DisconnectMultimeter(FReferenceMultimeter);
    DisconnectMultimeter(FUUTMultimeter);
}

void THighCurrentExternalDevices::GetExternalDevicesErrorsString(QString& AErrorString)
{
    if (FDCCurrentSourceMainProps.Used() && !GeneratorConnected(FDCCurrentSourceMain.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etTDKLambdaSigGenNotConnected), ErrorSeparator);
    if (FACCurrentSourceProps.Used() && !GeneratorConnected(FACCurrentSource.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etChromaSigGenNotConnected), ErrorSeparator);
    if (FRefMultimeterProps.Used() && !MultimeterConnected(FReferenceMultimeter.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etRefMultimeterNotConnected), ErrorSeparator);
    if (FUUTMultimeterProps.Used() && !MultimeterConnected(FUUTMultimeter.get()))
        core::AppendWithSeparator(AErrorString, GetErrorString(etUUTMultimeterNotConnected), ErrorSeparator);
    AppendMarokinErrors(AErrorString);
}

void THighCurrentExternalDevices::WriteXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    if (FACCurrentSourceProps.Used())
        WriteSignalGeneratorRecord(ASetup, ANode, FACCurrentSource.get(), FACCurrentSourceProps);
    if (FDCCurrentSourceMainProps.Used()) {
        WriteSignalGeneratorRecord(ASetup, ANode, FDCCurrentSourceMain.get(), FDCCurrentSourceMainProps);
        WriteRecord(ASetup, ANode, FDCCurrentSourceHelper);
    }
    if (FRefMultimeterProps.Used())
        WriteMultimeterRecord(ASetup, ANode, FReferenceMultimeter.get(), FRefMultimeterProps);
    if (FUUTMultimeterProps.Used())
        WriteMultimeterRecord(ASetup, ANode, FUUTMultimeter.get(), FUUTMultimeterProps);
    if (FReferenceNolvo.Used()) {
        const bool wasWriting = ASetup.Write();
        ASetup.SetWrite(true);
        FReferenceNolvo.UpdateXML(ASetup, ASetup.CreateNode(ANode, QStringLiteral("Device"), true));
        ASetup.SetWrite(wasWriting);
    }
}

void THighCurrentExternalDevices::WriteChannels(const QList<int>& AValues)
{
    // Through the wrapper that started the application: this set's own, or the standard set's,
    // through which the procedures start it (a wrapper that did not start it writes nothing).
    daq::TMarokin& marokin =
        !FMarokin->Initialized() && GStandardExternalDevices && GStandardExternalDevices->Marokin().Initialized()
            ? GStandardExternalDevices->Marokin()
            : *FMarokin;
    platform::daqapp::IApp& app = marokin.App();
    for (qsizetype i = 0; i < AValues.size(); ++i) {
        const platform::daqapp::IChannelPtr channel =
            app.DataObject()->ChannelByName(QStringLiteral("1-DO") + QString::number(i + 1));
        if (channel && channel->Used())
            marokin.Channels().SetChannelValue(channel, static_cast<float>(AValues.at(i)));
    }
}

void THighCurrentExternalDevices::ResetHBridgeChannels() { WriteChannels(FHBridgeSettingsList.HBridgeOff()); }

void THighCurrentExternalDevices::SetHBridgeChannels(THBridgeMode AHBridgeMode)
{
    ResetHBridgeChannels();
    switch (AHBridgeMode) {
    case hbmOff:
        WriteChannels(FHBridgeSettingsList.HBridgeOff());
        break;
    case hbmHigh:
        WriteChannels(FHBridgeSettingsList.HBridgePositivePolarity());
        break;
    case hbmLow:
        WriteChannels(FHBridgeSettingsList.HBridgeNegativePolarity());
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The registered sets

TStandardExternalDevices& StandardExternalDevices()
{
    if (!GStandardExternalDevices)
        throw core::EAssertionFailed(QStringLiteral("StandardExternalDevices object is not assigned."));
    return *GStandardExternalDevices;
}

THighCurrentExternalDevices& HighCurrentExternalDevices()
{
    if (!GHighCurrentExternalDevices)
        throw core::EAssertionFailed(QStringLiteral("HighCurrentExternalDevices object is not assigned."));
    return *GHighCurrentExternalDevices;
}

void SetStandardExternalDevices(TStandardExternalDevices* ADevices) { GStandardExternalDevices = ADevices; }
void SetHighCurrentExternalDevices(THighCurrentExternalDevices* ADevices) { GHighCurrentExternalDevices = ADevices; }
bool IsStandardExternalDevicesAssigned() { return GStandardExternalDevices != nullptr; }
bool IsHighCurrentExternalDevicesAssigned() { return GHighCurrentExternalDevices != nullptr; }

} // namespace velmora::instruments
