// The AC source and the high-current DC supply of a high-current station.
#include "instruments/generators/PowerSourceSignalGenerator.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "instruments/transports/SerialDeviceInterface.h"

#include <QSerialPort>

namespace velmora::instruments {

namespace {

// The answer of a query as a number; the line end the instrument sends is not part of it.
double AnswerToDouble(const QString& AAnswer) { return core::StrToFloat(AAnswer.trimmed(), core::InvariantFormatSettings()); }

QString SerialPortOf(TExternalDeviceInterface* AInterface)
{
    auto* serial = dynamic_cast<TSerialDeviceInterface*>(AInterface);
    return serial ? serial->ComPort()->portName() : QString();
}

void SetSerialPortOf(TExternalDeviceInterface* AInterface, const QString& AValue)
{
    if (auto* serial = dynamic_cast<TSerialDeviceInterface*>(AInterface))
        serial->ComPort()->setPortName(AValue);
}

void ApplySerialSettings(TExternalDeviceInterface& AInterface, const QString& ADelimiter, qint32 ABaudRate)
{
    auto* serial = dynamic_cast<TSerialDeviceInterface*>(&AInterface);
    if (serial == nullptr)
        return;
    serial->SetDelimiter(ADelimiter);
    QSerialPort* port = serial->ComPort();
    port->setBaudRate(ABaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
}

// The identity from a "*IDN?" answer cut strictly at commas: the first item equal to ACompany
// at index i, when i + 2 is below the count. False (texts untouched) otherwise.
bool IdentityFromAnswer(const QString& AAnswer, const QString& ACompany, QString& ACompanyOut, QString& AModel,
                        QString& ASerialField)
{
    QStringList items = AAnswer.split(QLatin1Char(','));
    for (QString& item : items)
        item.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    const qsizetype index = items.indexOf(ACompany);
    if (index < 0 || index + 2 >= items.size())
        return false;
    ACompanyOut = items.at(index);
    AModel = items.at(index + 1);
    ASerialField = items.at(index + 2);
    return true;
}

void ShowConnectError(const QString& AMessage)
{
    if (!AMessage.isEmpty())
        core::ShowMessageDialog(AMessage, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AC source

QString TChromaSignalGenerator::Port() const { return SerialPortOf(FInterface.get()); }
void TChromaSignalGenerator::SetPort(const QString& AValue) { SetSerialPortOf(FInterface.get(), AValue); }

TChroma61505SignalGenerator::TChroma61505SignalGenerator() { CreateDefaultInterface(); }

TChroma61505SignalGenerator::~TChroma61505SignalGenerator() = default;

TExternalDeviceInterfaceClassList TChroma61505SignalGenerator::SupportedInterfaceList() const
{
    return {TSerialDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TChroma61505SignalGenerator::GetDefaultInterfaceClass() const
{
    return TSerialDeviceInterface::Class();
}

void TChroma61505SignalGenerator::ApplyInterfaceSettings(TExternalDeviceInterface& AInterface)
{
    ApplySerialSettings(AInterface, QStringLiteral("\n"), 19200);
}

void TChroma61505SignalGenerator::GetInfo(QString& ACompany, QString& AModel, QString& ADescription, QString& ASerialNumber)
{
    if (!HasInterface())
        return;
    QString company, model, serial;
    if (IdentityFromAnswer(FInterface->WriteAndRead(QStringLiteral("*IDN?"), 10000), QStringLiteral("Chroma ATE"), company,
                           model, serial)) {
        ACompany = company;
        AModel = model;
        ADescription = QStringLiteral("Calibrator");
        ASerialNumber = model + serial; // the serial field of the answer lacks the model number
    }
}

bool TChroma61505SignalGenerator::IsConnected()
{
    if (!TSignalGenerator::IsConnected())
        return false;
    QString company, model, description, serial;
    GetInfo(company, model, description, serial);
    return company == QLatin1String("Chroma ATE");
}

bool TChroma61505SignalGenerator::CheckModel(bool AConnected, QString& AMessage)
{
    if (!AConnected)
        return false;
    GetInfo(FCompany, FModel, FDescription, FSerialNumber);
    if (FCompany.isEmpty())
        return true;
    if (FCompany != QLatin1String("Chroma ATE")) {
        AMessage = QStringLiteral("Unsupported signal generator model: ") + FCompany + QLatin1Char(' ') + FModel;
        return false;
    }
    if (!FModel.contains(QLatin1String("61505"))) {
        AMessage = QStringLiteral("Unsupported CHROMA model: ") + FModel;
        return false;
    }
    return true;
}

bool TChroma61505SignalGenerator::Connect()
{
    const bool connected = TSignalGenerator::Connect();
    QString message;
    if (CheckModel(connected, message))
        return true;
    ShowConnectError(message);
    Disconnect();
    if (HasInterface() && FInterface->IsConnected())
        FInterface->Disconnect();
    return false;
}

QString TChroma61505SignalGenerator::ExecuteCommand(const QString& ACommand)
{
    const QString answer = HasInterface() ? FInterface->WriteAndRead(ACommand, 1000) : QString();
    Log(QStringLiteral("ExecuteCommand"), core::Format(QStringLiteral("Command=%s Result=%s"), {ACommand, answer}));
    return answer;
}

QString TChroma61505SignalGenerator::ExecuteQuery(const QString& AQuery) { return ExecuteCommand(AQuery + QLatin1Char('?')); }

QString TChroma61505SignalGenerator::ReadError() { return ExecuteQuery(QStringLiteral("SYST:ERR")); }

void TChroma61505SignalGenerator::WaitForOperationComplete()
{
    core::SleepMs(50);
    if (HasInterface())
        FInterface->Write(QStringLiteral("*OPC?"), 2000);
}

void TChroma61505SignalGenerator::Initialize()
{
    if (!HasInterface())
        return;
    FInterface->Write(QStringLiteral("SYST:REM"), 1000);
    FInterface->Write(QStringLiteral("*RST"), 10000);
    FInterface->Write(QStringLiteral("*CLS"), 1000);
    FOutputMode = omVoltage;
    TSignalGenerator::SetGrounded(false);
    WaitForOperationComplete();
    EnterOperateMode();
}

void TChroma61505SignalGenerator::Uninitialize()
{
    if (!HasInterface())
        return;
    FInterface->Write(QStringLiteral("FREQ 0 ; VOLT:AC 0"), 1000);
    FInterface->Write(QStringLiteral("OUTP:STAT OFF"), 1000);
    FInterface->Write(QStringLiteral("*RST"), 10000);
    FInterface->Write(QStringLiteral("*CLS"), 1000);
    FInterface->Write(QStringLiteral("SYST:LOC"), 1000);
}

void TChroma61505SignalGenerator::EnterOperateMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP:STAT ON"), 1000);
    WaitForOperationComplete();
}

void TChroma61505SignalGenerator::EnterStandbyMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP:STAT OFF"), 1000);
    WaitForOperationComplete();
}

void TChroma61505SignalGenerator::SetACVoltage(double AVoltage, double AFrequency)
{
    TSignalGenerator::SetACVoltage(AVoltage, AFrequency);
    if (HasInterface())
        FInterface->Write(QStringLiteral("FREQ ") + Num(AFrequency) + QStringLiteral(" ; VOLT:AC ") + Num(AVoltage), 1000);
    WaitForOperationComplete();
    FOutputMode = omVoltage;
}

void TChroma61505SignalGenerator::SetFrequency(double AValue)
{
    TSignalGenerator::SetFrequency(AValue);
    if (HasInterface())
        FInterface->Write(QStringLiteral("FREQ ") + Num(AValue), 1000);
    WaitForOperationComplete();
    FOutputMode = omVoltage;
}

void TChroma61505SignalGenerator::SetVoltage(double AValue)
{
    TSignalGenerator::SetVoltage(AValue);
    if (HasInterface())
        FInterface->Write(QStringLiteral("VOLT:AC ") + Num(AValue), 1000);
    WaitForOperationComplete();
    FOutputMode = omVoltage;
}

double TChroma61505SignalGenerator::Voltage() { return AnswerToDouble(ExecuteQuery(QStringLiteral("VOLT:AC"))); }

double TChroma61505SignalGenerator::Frequency() { return AnswerToDouble(ExecuteQuery(QStringLiteral("FREQ"))); }

// ---------------------------------------------------------------------------------------------
// DC supply

QString TTDKLambdaSignalGenerator::Port() const { return SerialPortOf(FInterface.get()); }
void TTDKLambdaSignalGenerator::SetPort(const QString& AValue) { SetSerialPortOf(FInterface.get(), AValue); }

TTDKLambdaGS10_1000SignalGenerator::TTDKLambdaGS10_1000SignalGenerator() { CreateDefaultInterface(); }

TTDKLambdaGS10_1000SignalGenerator::~TTDKLambdaGS10_1000SignalGenerator() = default;

TExternalDeviceInterfaceClassList TTDKLambdaGS10_1000SignalGenerator::SupportedInterfaceList() const
{
    return {TSerialDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TTDKLambdaGS10_1000SignalGenerator::GetDefaultInterfaceClass() const
{
    return TSerialDeviceInterface::Class();
}

void TTDKLambdaGS10_1000SignalGenerator::ApplyInterfaceSettings(TExternalDeviceInterface& AInterface)
{
    ApplySerialSettings(AInterface, QStringLiteral("\r\n"), 115200);
}

void TTDKLambdaGS10_1000SignalGenerator::GetInfo(QString& ACompany, QString& AModel, QString& ADescription,
                                                 QString& ASerialNumber)
{
    if (!HasInterface())
        return;
    QString company, model, serial;
    if (IdentityFromAnswer(FInterface->WriteAndRead(QStringLiteral("*IDN?"), 1000), QStringLiteral("TDK-LAMBDA"), company,
                           model, serial)) {
        ACompany = company;
        AModel = model;
        ADescription = QStringLiteral("Calibrator");
        ASerialNumber = serial;
    }
}

bool TTDKLambdaGS10_1000SignalGenerator::IsConnected()
{
    if (!TSignalGenerator::IsConnected())
        return false;
    QString company, model, description, serial;
    GetInfo(company, model, description, serial);
    return company == QLatin1String("TDK-LAMBDA");
}

bool TTDKLambdaGS10_1000SignalGenerator::CheckModel(bool AConnected, QString& AMessage)
{
    if (!AConnected)
        return false;
    GetInfo(FCompany, FModel, FDescription, FSerialNumber);
    if (FCompany.isEmpty())
        return true;
    if (FCompany != QLatin1String("TDK-LAMBDA")) {
        AMessage = QStringLiteral("Unsupported signal generator model: ") + FCompany + QLatin1Char(' ') + FModel;
        return false;
    }
    if (!FModel.contains(QLatin1String("GS10-1000"))) {
        AMessage = QStringLiteral("Unsupported TDK-LAMBDA model: ") + FModel;
        return false;
    }
    return true;
}

bool TTDKLambdaGS10_1000SignalGenerator::Connect()
{
    const bool connected = TSignalGenerator::Connect();
    // a connected supply ends with its output off
    Initialize();
    EnterStandbyMode();
    QString message;
    if (CheckModel(connected, message))
        return true;
    ShowConnectError(message);
    Disconnect();
    if (HasInterface() && FInterface->IsConnected())
        FInterface->Disconnect();
    return false;
}

QString TTDKLambdaGS10_1000SignalGenerator::ExecuteCommand(const QString& ACommand)
{
    const QString answer = HasInterface() ? FInterface->WriteAndRead(ACommand, 1000) : QString();
    Log(QStringLiteral("ExecuteCommand"), core::Format(QStringLiteral("Command=%s Result=%s"), {ACommand, answer}));
    return answer;
}

QString TTDKLambdaGS10_1000SignalGenerator::ExecuteQuery(const QString& AQuery)
{
    return ExecuteCommand(AQuery + QLatin1Char('?'));
}

QString TTDKLambdaGS10_1000SignalGenerator::ReadError() { return ExecuteQuery(QStringLiteral("SYST:ERR")); }

void TTDKLambdaGS10_1000SignalGenerator::WaitForOperationComplete()
{
    core::SleepMs(50);
    if (HasInterface())
        FInterface->Write(QStringLiteral("*OPC?"), 1000);
}

void TTDKLambdaGS10_1000SignalGenerator::Initialize()
{
    if (!HasInterface())
        return;
    FInterface->Write(QStringLiteral("INST:NSEL 6"), 1000); // the supply at address 6 of the chain
    FInterface->Write(QStringLiteral("SYST:SET REM"), 1000);
    FInterface->Write(QStringLiteral("*RST"), 1000);
    FInterface->Write(QStringLiteral("*CLS"), 1000);
    FOutputMode = omCurrent;
    TSignalGenerator::SetGrounded(false);
    WaitForOperationComplete();
    EnterOperateMode();
}

void TTDKLambdaGS10_1000SignalGenerator::Uninitialize()
{
    if (!HasInterface())
        return;
    FInterface->Write(QStringLiteral("CURR 0"), 1000);
    FInterface->Write(QStringLiteral("OUTP:STAT OFF"), 1000);
    FInterface->Write(QStringLiteral("*RST"), 1000);
    FInterface->Write(QStringLiteral("*CLS"), 1000);
    FInterface->Write(QStringLiteral("SYST:REM LOC"), 1000);
}

void TTDKLambdaGS10_1000SignalGenerator::EnterOperateMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP:STAT ON"), 1000);
    WaitForOperationComplete();
}

void TTDKLambdaGS10_1000SignalGenerator::EnterStandbyMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP:STAT OFF"), 1000);
    WaitForOperationComplete();
}

void TTDKLambdaGS10_1000SignalGenerator::SetCurrent(double AValue)
{
    TSignalGenerator::SetCurrent(AValue);
    if (HasInterface())
        FInterface->Write(QStringLiteral("CURR ") + Num(AValue), 2000);
    WaitForOperationComplete();
    FOutputMode = omCurrent;
}

void TTDKLambdaGS10_1000SignalGenerator::SetVoltage(double AValue)
{
    TSignalGenerator::SetVoltage(AValue);
    if (HasInterface())
        FInterface->Write(QStringLiteral("VOLT ") + Num(AValue), 1000);
    WaitForOperationComplete();
    FOutputMode = omVoltage;
}

double TTDKLambdaGS10_1000SignalGenerator::Current() { return AnswerToDouble(ExecuteQuery(QStringLiteral("CURR"))); }

double TTDKLambdaGS10_1000SignalGenerator::Voltage() { return AnswerToDouble(ExecuteQuery(QStringLiteral("VOLT"))); }

} // namespace velmora::instruments
