// The driver of the multifunction calibrators over a serial port.
#include "instruments/generators/FlukeSignalGenerator.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "instruments/transports/SerialDeviceInterface.h"

#include <QSerialPort>

#include <array>
#include <cmath>
#include <limits>

namespace velmora::instruments {

namespace {

// Turns requested outputs into text commands for a calibrator on a serial line and parses its
// answers. Commands go out through TrySend, which takes the ">" prompt as the end of an answer;
// Send adds an exception when the prompt is missing. Connect identifies the model and so selects a
// row of the traits table, from which capabilities, limits and command variants follow. An output
// setter sends its command, waits for the settled bit, then stores mode and value and looks up the
// uncertainty. Until that point the stored fields describe the previous output, and the decision
// to send OPER compares them with the new request, so they must not be updated early.
constexpr int SettledBit = 4096;    // bit 12 of the instrument status register
// Bounds the polling in WaitForSettling, so an output that stays unsettled ends in an exception
// instead of an endless loop.
constexpr int MaxSettlingQueries = 101;
// Characters of an unreadable answer quoted in the error text.
constexpr qsizetype FlukeAnswerExcerptChars = 40;

using TSG = TSignalGenerator;

// One row per subtype, in the order of TFlukeSubType.
constexpr std::array<TFlukeModelTraits, 12> ModelTable{{
    {fstUnknown, "", "Unknown", false, false, false, false, false, TSG::ctpcNotAvailable, 33},
    {fst5500, "5500", "Fluke5500A", true, false, true, false, false, TSG::ctpcSenseLow, 33},
    {fst5520, "5520", "Fluke5520A", true, false, true, false, true, TSG::ctpcSense, 33},
    {fst5522, "5522", "Fluke5522A", true, false, true, false, true, TSG::ctpcSense, 33},
    {fst5700, "5700", "Fluke5700A", false, true, false, false, false, TSG::ctpcOutputLowSelectable, 22},
    {fst5720, "5720", "Fluke5720A", false, true, false, false, false, TSG::ctpcOutputLowSelectable, 22},
    {fst5502, "5502", "Fluke5502E", true, false, true, true, true, TSG::ctpcSense, 33},
    {fst5730, "5730", "Fluke5730A", false, true, false, false, false, TSG::ctpcOutputLowSelectable, 22},
    {fst5540, "5540", "Fluke5540A", false, false, true, false, false, TSG::ctpcDedicated, 30},
    {fst5530, "5530", "Fluke5530A", false, false, true, false, false, TSG::ctpcDedicated, 30},
    {fst5550, "5550", "Fluke5550A", false, false, true, false, false, TSG::ctpcDedicated, 30},
    {fst5560, "5560", "Fluke5560A", false, false, true, false, false, TSG::ctpcDedicated, 30},
}};

// The order in which model texts are tested against the identification.
constexpr std::array<TFlukeSubType, 11> MatchOrder{fst5700, fst5720, fst5730, fst5500, fst5502, fst5520,
                                                   fst5522, fst5530, fst5540, fst5550, fst5560};

bool Is5530Family(TFlukeSubType ASubType)
{
    return ASubType == fst5530 || ASubType == fst5540 || ASubType == fst5550 || ASubType == fst5560;
}

bool Is5700Family(TFlukeSubType ASubType)
{
    return ASubType == fst5700 || ASubType == fst5720 || ASubType == fst5730;
}

QStringList SplitNonStrict(const QString& AText)
{
    core::TStringList list;
    core::SetDelimitedText(QLatin1Char(','), AText, list, false);
    return list.Items();
}

} // namespace

const TFlukeModelTraits& FlukeModelTraits(TFlukeSubType ASubType)
{
    // The subtype is used directly as an index, so the rows must stay in enumeration order. A
    // value beyond the table gets the fstUnknown row instead of reading past the end.
    return ASubType < ModelTable.size() ? ModelTable[ASubType] : ModelTable[fstUnknown];
}

// Finds the subtype by substring, so a suffix does not matter: "5520A" contains "5520" and gives
// fst5520. The first hit in MatchOrder wins, and a model that matches no row gives fstUnknown,
// which Connect treats as unsupported.
TFlukeSubType FlukeSubTypeOfModel(const QString& AModel)
{
    for (const TFlukeSubType subType : MatchOrder)
        if (AModel.contains(QLatin1String(ModelTable[subType].ModelText)))
            return subType;
    return fstUnknown;
}

// Returns the second item of the answer, because the first one is the echoed command. An answer
// with fewer than two items gives an empty string, which ReadBackOutput then rejects as not being
// a number.
QString FlukeValueField(const QString& AAnswer)
{
    const QStringList items = SplitNonStrict(AAnswer);
    return items.size() > 1 ? items.at(1) : QString();
}

// Reads the status from the line after the echo: "ISR?\r\n4096\r\n>" gives 4096. A missing or
// non-numeric line gives 0, which WaitForSettling sees as "not settled yet" and simply asks again.
int FlukeStatusOfAnswer(const QString& AAnswer)
{
    const QStringList lines = AAnswer.split(QStringLiteral("\r\n"));
    std::int32_t status = 0;
    if (lines.size() > 1 && core::TryStrToInt(lines.at(1).trimmed(), status))
        return status;
    return 0;
}

// Looks for a line holding just "1" after trimming, so the echo and the prompt around it do not
// matter. Trimming also removes the carriage return that splitting at "\n" leaves behind.
bool FlukeOperationComplete(const QString& AAnswer)
{
    for (const QString& line : AAnswer.split(QLatin1Char('\n')))
        if (line.trimmed() == QLatin1String("1"))
            return true;
    return false;
}

TFlukeSignalGenerator::TFlukeSignalGenerator() { CreateDefaultInterface(); }

TFlukeSignalGenerator::~TFlukeSignalGenerator() = default;

TExternalDeviceInterfaceClassList TFlukeSignalGenerator::SupportedInterfaceList() const
{
    return {TSerialDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TFlukeSignalGenerator::GetDefaultInterfaceClass() const { return TSerialDeviceInterface::Class(); }

// Only a serial interface has line settings; another kind of interface is left untouched.
void TFlukeSignalGenerator::ApplyInterfaceSettings(TExternalDeviceInterface& AInterface)
{
    auto* serial = dynamic_cast<TSerialDeviceInterface*>(&AInterface);
    if (serial == nullptr)
        return;
    serial->SetDelimiter(QStringLiteral("\n"));
    QSerialPort* port = serial->ComPort();
    port->setBaudRate(9600);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
}

// Gives an empty name when the interface is not a serial one; SetPort ignores the name in that
// case.
QString TFlukeSignalGenerator::Port() const
{
    auto* serial = dynamic_cast<TSerialDeviceInterface*>(FInterface.get());
    return serial ? serial->ComPort()->portName() : QString();
}

void TFlukeSignalGenerator::SetPort(const QString& AValue)
{
    if (auto* serial = dynamic_cast<TSerialDeviceInterface*>(FInterface.get()))
        serial->ComPort()->setPortName(AValue);
}

// ---------------------------------------------------------------------------------------------
// Exchanges

bool TFlukeSignalGenerator::TrySend(const QString& ACommand, int ATimeout, QString* AAnswer)
{
    // sent once: the retry time lies beyond the fail time
    const QString answer =
        HasInterface() ? FInterface->WriteAndRead(ACommand, QStringLiteral(">"), ATimeout + 1, ATimeout) : QString();
    // The answer is handed out even when the prompt is missing, so GetInfo and ExecuteCommand can
    // still use whatever text arrived.
    if (AAnswer)
        *AAnswer = answer;
    // Success means only that the prompt came. The content of the answer is not checked here, and
    // without an interface the empty answer counts as a failure.
    return answer.endsWith(QLatin1Char('>'));
}

// The throwing form of TrySend, for commands whose loss must stop the sequence. The error is
// logged before the throw, so callers that catch it need not log it again.
QString TFlukeSignalGenerator::Send(const QString& ACommand, int ATimeout)
{
    QString answer;
    if (!TrySend(ACommand, ATimeout, &answer)) {
        const QString message = QStringLiteral("Calibrator did not answer \"%1\"").arg(ACommand);
        core::LogProcedureError(LogData(QStringLiteral("Send")), message);
        throw ESignalGeneratorError(message);
    }
    return answer;
}

// Blocks until the instrument reports that earlier commands are done. It asks once, after a short
// pause, and relies on the long timeout for slow operations; an answer without a "1" line throws.
void TFlukeSignalGenerator::WaitForOperationComplete()
{
    core::SleepMs(50);
    if (!FlukeOperationComplete(Send(QStringLiteral("*OPC?"), LongTimeout()))) {
        const QString message = QStringLiteral("Calibrator did not complete the operation");
        core::LogProcedureError(LogData(QStringLiteral("WaitForOperationComplete")), message);
        throw ESignalGeneratorError(message);
    }
}

// Waits for completion first, then polls the status register until the settled bit is set. There
// is no pause between the queries, so the pace is set by the exchanges themselves. A query left
// without a prompt throws from Send at once, before the count runs out.
void TFlukeSignalGenerator::WaitForSettling()
{
    WaitForOperationComplete();
    for (int count = 0; count < MaxSettlingQueries; ++count)
        if (FlukeStatusOfAnswer(Send(QStringLiteral("ISR?"), LongTimeout())) & SettledBit)
            return;
    const QString message = QStringLiteral("Calibrator output did not settle");
    core::LogProcedureError(LogData(QStringLiteral("WaitForSettling")), message);
    throw ESignalGeneratorError(message);
}

// Decides whether the change from the stored output to the requested one needs a new OPER. It
// reads FOutputMode, FVoltage, FCurrent and FFreq as the old state, so callers must ask before
// they overwrite these fields; afterwards old and new would be equal and the answer false.
bool TFlukeSignalGenerator::NeedsOperateMode(TOutputMode AMode, double AValue, double AFrequency) const
{
    if (AMode != FOutputMode)
        return true;
    switch (AMode) {
    case omVoltage: {
        // Only crossing the threshold upwards counts. With a threshold of 33, going from 10 V to
        // 40 V needs OPER, while 40 V to 50 V or 40 V to 10 V does not, as far as the voltage is
        // concerned.
        const double threshold = Traits().HighVoltageThreshold;
        if (std::fabs(AValue) >= threshold && std::fabs(FVoltage) < threshold)
            return true;
        break;
    }
    case omCurrent:
        if (NeedsHighCurrentOutput(AValue, FFreq) != NeedsHighCurrentOutput(FCurrent, FFreq))
            return true;
        break;
    case omResistance:
    case omTemperature:
        return false;
    default:
        break;
    }
    // A switch between DC and AC needs OPER as well: 0 to 50 Hz or 50 to 0 Hz gives true, 50 to 60
    // Hz gives false.
    return (AFrequency == 0 && FFreq != 0) || (AFrequency != 0 && FFreq == 0);
}

void TFlukeSignalGenerator::OperateWhenNeeded(TOutputMode AMode, double AValue, double AFrequency)
{
    if (FForceOperateMode && NeedsOperateMode(AMode, AValue, AFrequency))
        EnterOperateMode();
}

// Works from the stored mode, value and frequency, so setters call it last, once these fields hold
// the new output.
void TFlukeSignalGenerator::UpdateUncertainty()
{
    // A frequency this close to zero counts as DC and selects the DC tables; the frequency is then
    // not used in the lookup.
    const bool isDC = std::fabs(FFreq) <= 1e-12;
    switch (FOutputMode) {
    case omVoltage:
        FLastUncertainty = isDC ? FUncertainties->GetDCVoltageUncert(FVoltage) : FUncertainties->GetACVoltageUncert(FVoltage, FFreq);
        break;
    case omResistance:
        FLastUncertainty = FUncertainties->GetResistanceUncert(FResistance);
        break;
    case omTemperature:
        // The two sensor setters clear each other's type, so at most one of them is filled after
        // either has run. With no sensor type chosen there is no table to consult, and the result
        // is NaN rather than a misleading 0.
        if (!FTCType.isEmpty())
            FLastUncertainty = FUncertainties->GetTemperatureUncert(FTemperature, FTCType);
        else if (!FRTDType.isEmpty())
            FLastUncertainty = FUncertainties->GetTemperatureUncert(FTemperature, FRTDType);
        else
            FLastUncertainty = NaN;
        break;
    case omCurrent:
        FLastUncertainty = isDC ? FUncertainties->GetDCCurrentUncert(FCurrent) : FUncertainties->GetACCurrentUncert(FCurrent, FFreq);
        break;
    default:
        FLastUncertainty = 0;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Connection

void TFlukeSignalGenerator::GetInfo(QString& ACompany, QString& AModel, QString& ADescription, QString& ASerialNumber)
{
    ACompany.clear();
    AModel.clear();
    ADescription.clear();
    ASerialNumber.clear();
    QString answer;
    // A tenth of the command timeout is enough for the identification, but not less than 1000: a
    // timeout of 30000 gives 3000, while 5000 gives 1000 instead of 500.
    TrySend(QStringLiteral("*IDN?"), std::max(GetCommandTimeout() / 10, 1000), &answer);
    const QStringList items = SplitNonStrict(answer);
    // The maker's name is searched for because the echo comes before it. In "FLUKE,5520A,1234567"
    // the model is the next item and the serial number the one after; the bound check makes sure
    // both exist.
    const qsizetype index = items.indexOf(QStringLiteral("FLUKE"));
    if (index >= 0 && index + 2 < items.size()) {
        ACompany = items.at(index);
        AModel = items.at(index + 1);
        ADescription = QStringLiteral("Calibrator");
        ASerialNumber = items.at(index + 2);
    }
}

// Each call that passes the base check sends "*IDN?" over the line, so this costs an exchange and
// may wait for its timeout. The results go into locals, leaving the stored identification
// unchanged.
bool TFlukeSignalGenerator::IsConnected()
{
    if (!TSignalGenerator::IsConnected())
        return false;
    QString company, model, description, serial;
    GetInfo(company, model, description, serial);
    return company == QLatin1String("FLUKE");
}

// The file name comes from the traits row, so the subtype must be set first: fst5520 loads
// "Fluke5520A.xml".
void TFlukeSignalGenerator::LoadUncertainties()
{
    FUncertainties->LoadSettings(core::GetExtDeviceUncertaintiesFolder() + QLatin1String(Traits().TableName) +
                                 QStringLiteral(".xml"));
}

bool TFlukeSignalGenerator::Connect()
{
    bool result = TSignalGenerator::Connect();
    // Reset before identification, so that the subtype of an earlier calibrator does not survive a
    // failed connect.
    FFlukeSubType = fstUnknown;
    if (result && FInterface->IsConnected()) {
        GetInfo(FCompany, FModel, FDescription, FSerialNumber);
        QString message;
        // No identification at all fails without a dialog; only a device that answered but is not
        // supported produces a message.
        if (FCompany.isEmpty()) {
            result = false;
        } else if (FCompany != QLatin1String("FLUKE")) {
            message = QStringLiteral("Unsupported signal generator model: ") + FCompany + QLatin1Char(' ') + FModel;
            result = false;
        } else {
            FFlukeSubType = FlukeSubTypeOfModel(FModel);
            if (FFlukeSubType == fstUnknown) {
                message = QStringLiteral("Unsupported FLUKE model: ") + FModel;
                result = false;
            }
        }
        if (!result) {
            if (!message.isEmpty())
                core::ShowMessageDialog(message, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
            Disconnect();
            // Disconnect closes only a calibrator that identifies itself; the port is closed in
            // every case so that a failed connect leaves nothing open.
            if (FInterface->IsConnected())
                FInterface->Disconnect();
        }
    } else if (result) {
        result = false; // the port did not open (an unknown port name opens nothing)
    }
    // Runs after failures too. The subtype is then fstUnknown, so the table of an earlier
    // calibrator is not kept by default.
    LoadUncertainties();
    return result;
}

// Brings the instrument and the stored state to a common start. Connect must have set the subtype,
// since the thermocouple and grounding steps depend on it. A command left without a prompt throws
// and ends the sequence, so OPER is reached only after the earlier steps were answered.
void TFlukeSignalGenerator::Initialize()
{
    FOutputMode = omVoltage;
    FVoltage = 0;
    FFreq = 0;
    Send(QStringLiteral("REMOTE"), GetCommandTimeout());
    Send(QStringLiteral("*RST"), GetCommandTimeout());
    Send(QStringLiteral("*CLS"), GetCommandTimeout());
    if (SupportsThermocouple())
        Send(QStringLiteral("TEMP_STD ITS_90"), GetCommandTimeout());
    SetGrounded(false);
    WaitForOperationComplete();
    EnterOperateMode();
}

// Shuts down as far as the line allows: a failure to set the output to zero does not keep STBY and
// LOCAL from being sent.
void TFlukeSignalGenerator::Uninitialize()
{
    try {
        SetACVoltage(0, 0);
    } catch (const ESignalGeneratorError&) {
        // already logged; standby and local are still asked for
    }
    // TrySend is used on purpose here, because an exception from Send after a missing STBY answer
    // would skip LOCAL.
    TrySend(QStringLiteral("STBY"), GetCommandTimeout());
    TrySend(QStringLiteral("LOCAL"), GetCommandTimeout());
    FVoltage = 0;
    FFreq = 0;
}

void TFlukeSignalGenerator::EnterOperateMode()
{
    Send(QStringLiteral("OPER"), GetCommandTimeout());
    WaitForOperationComplete();
}

void TFlukeSignalGenerator::EnterStandbyMode()
{
    Send(QStringLiteral("STBY"), GetCommandTimeout());
    WaitForOperationComplete();
}

// Passes a raw command through and returns the whole text, echo and prompt included. A missing
// prompt does not throw; the caller must judge the answer, which is logged either way.
QString TFlukeSignalGenerator::ExecuteCommand(const QString& ACommand)
{
    QString answer;
    TrySend(ACommand, GetCommandTimeout(), &answer);
    Log(QStringLiteral("ExecuteCommand"), core::Format(QStringLiteral("Command=%s Result=%s"), {ACommand, answer}));
    return answer;
}

QString TFlukeSignalGenerator::ExecuteQuery(const QString& AQuery) { return ExecuteCommand(AQuery + QLatin1Char('?')); }

// ---------------------------------------------------------------------------------------------
// Capabilities

bool TFlukeSignalGenerator::SupportsResistance() const { return Traits().ACHighFrequencyAndResistance; }
bool TFlukeSignalGenerator::SupportsACHighFrequency() const { return Traits().ACHighFrequencyAndResistance; }
bool TFlukeSignalGenerator::SupportsSquareWaveAndLowFrequency() const { return Traits().SquareWaveLowFrequencyDCOffsetThermocouple; }
bool TFlukeSignalGenerator::SupportsThermocouple() const { return Traits().SquareWaveLowFrequencyDCOffsetThermocouple; }
bool TFlukeSignalGenerator::SupportsResistance3Wire() const { return Traits().Resistance3Wire; }
bool TFlukeSignalGenerator::SupportsDCOffset() const { return Traits().SquareWaveLowFrequencyDCOffsetThermocouple; }
TSignalGenerator::TCurrentTerminalPostConfiguration TFlukeSignalGenerator::SupportsCurrentTerminalPostConfiguration() const
{
    return Traits().CurrentPost;
}

// The permitted frequency depends on the current: 0.1 A is allowed up to 1000 Hz, 1 A only up to
// 440 Hz, so 1 A at 500 Hz gives false. Models without the feature always give false.
bool TFlukeSignalGenerator::IsLoadCompensationAvailable(double ACurrent, double AFrequency) const
{
    if (!Traits().LoadCompensation)
        return false;
    return (ACurrent < 0.24 && AFrequency <= 1000) || (ACurrent >= 0.24 && AFrequency <= 440);
}

// The limit applies to the magnitude, so -3 A counts like 3 A. Models whose post type is neither
// of the two listed do not switch to a high current output here.
bool TFlukeSignalGenerator::NeedsHighCurrentOutput(double ACurrent, double) const
{
    switch (Traits().CurrentPost) {
    case ctpcSense: return std::fabs(ACurrent) >= 3;
    case ctpcDedicated: return std::fabs(ACurrent) >= 3.1;
    default: return false;
    }
}

double TFlukeSignalGenerator::GetFrequencyUncertainty(double AFrequency)
{
    return FUncertainties->GetACFreqUncert(FVoltage, AFrequency);
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFlukeSignalGenerator::SetVoltage(double AValue)
{
    TSignalGenerator::SetVoltage(AValue);
    Send(QStringLiteral("OUT ") + Num(AValue) + QStringLiteral("V"), LongTimeout());
    // FVoltage still holds the old value here, which the threshold comparison needs.
    OperateWhenNeeded(omVoltage, AValue, FFreq);
    WaitForSettling();
    FOutputMode = omVoltage;
    FVoltage = AValue;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetACVoltage(double AVoltage, double AFrequency)
{
    TSignalGenerator::SetACVoltage(AVoltage, AFrequency);
    // Zero amplitude is sent as 0 V at 0 Hz, so the stored frequency becomes 0 and the uncertainty
    // comes from the DC table. Coming from 50 Hz, this also counts as a switch from AC to DC.
    if (AVoltage == 0)
        AFrequency = 0;
    Send(QStringLiteral("OUT ") + Num(AVoltage) + QStringLiteral("V, ") + Num(AFrequency) + QStringLiteral("HZ"), LongTimeout());
    WaitForSettling();
    OperateWhenNeeded(omVoltage, AVoltage, AFrequency);
    FOutputMode = omVoltage;
    FVoltage = AVoltage;
    FFreq = AFrequency;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetACVoltageWithDCOffset(double AVoltage, double ADCOffset, double AFrequency)
{
    TSignalGenerator::SetACVoltageWithDCOffset(AVoltage, ADCOffset, AFrequency);
    // Without an amplitude neither frequency nor offset is kept, so the output goes fully to zero.
    if (AVoltage == 0) {
        AFrequency = 0;
        ADCOffset = 0;
    }
    // Both settings travel in one line, so there is a single prompt to wait for: 1 V at 1000 Hz
    // with 0.5 V offset becomes "OUT 1V, 1000HZ; DC_OFFSET 0.5V".
    Send(QStringLiteral("OUT ") + Num(AVoltage) + QStringLiteral("V, ") + Num(AFrequency) + QStringLiteral("HZ; ") +
             QStringLiteral("DC_OFFSET ") + Num(ADCOffset) + QStringLiteral("V"),
         LongTimeout());
    WaitForSettling();
    OperateWhenNeeded(omVoltage, AVoltage, AFrequency);
    FOutputMode = omVoltage;
    FVoltage = AVoltage;
    FFreq = AFrequency;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetDCOffset(double ADCOffset)
{
    TSignalGenerator::SetDCOffset(ADCOffset);
    Send(QStringLiteral("DC_OFFSET ") + Num(ADCOffset) + QStringLiteral("V"), LongTimeout());
    WaitForSettling();
}

void TFlukeSignalGenerator::SetCurrent(double AValue)
{
    TSignalGenerator::SetCurrent(AValue);
    Send(QStringLiteral("OUT ") + Num(AValue) + QStringLiteral("A"), LongTimeout());
    if (Is5700Family(FFlukeSubType))
        Send(QStringLiteral("CUR_POST AUX"), GetCommandTimeout());
    WaitForSettling();
    FOutputMode = omCurrent;
    FCurrent = AValue;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetACCurrent(double ACurrent, double AFrequency, bool ALoadCompensation)
{
    TSignalGenerator::SetACCurrent(ACurrent, AFrequency, ALoadCompensation);
    if (ACurrent == 0)
        AFrequency = 0;
    QString command = QStringLiteral("OUT ") + Num(ACurrent) + QStringLiteral("A, ") + Num(AFrequency) + QStringLiteral("HZ");
    // The part is added only where the current and frequency allow it; outside that range
    // ALoadCompensation has no effect on the command. The check uses the frequency after it was
    // forced to 0 for zero current.
    if (IsLoadCompensationAvailable(ACurrent, AFrequency))
        command += QStringLiteral("; LCOMP ") + BoolToOnOff(ALoadCompensation);
    Send(command, LongTimeout());
    WaitForSettling();
    FOutputMode = omCurrent;
    FCurrent = ACurrent;
    FFreq = AFrequency;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetFrequency(double AValue)
{
    // Other modes have no frequency: the request is dropped without an exchange and the stored
    // value set to 0.
    if (FOutputMode != omVoltage && FOutputMode != omCurrent) {
        FFreq = 0;
        return;
    }
    TSignalGenerator::SetFrequency(AValue);
    Send(QStringLiteral("OUT ") + Num(AValue) + QStringLiteral("HZ"), LongTimeout());
    // Mode and voltage are passed unchanged, so only a switch between zero and non-zero frequency
    // can lead to OPER here.
    if (FOutputMode == omVoltage)
        OperateWhenNeeded(omVoltage, FVoltage, AValue);
    WaitForSettling();
    FFreq = AValue;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetResistance(double AValue)
{
    TSignalGenerator::SetResistance(AValue);
    Send(QStringLiteral("OUT ") + core::IntToStr(core::Round(AValue)) + QStringLiteral("OHM"), LongTimeout());
    OperateWhenNeeded(omResistance, AValue, FFreq);
    WaitForSettling();
    FOutputMode = omResistance;
    FResistance = AValue;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetTemperature(double AValue)
{
    FTemperature = AValue;
    // the linear-output types "X" (10 uV/degC) and "Z" (1 mV/degC) take the scaled value
    double sent = AValue;
    if (FTCType == QLatin1String("X"))
        sent = AValue * 100000;
    else if (FTCType == QLatin1String("Z"))
        sent = AValue * 1000;
    TSignalGenerator::SetTemperature(sent);
    Send(QStringLiteral("OUT ") + Num(sent) + QStringLiteral("CEL"), LongTimeout());
    // The 5530 family gets OPER on each temperature setting, whatever FForceOperateMode says. The
    // other models follow the usual comparison, which for temperature comes down to a change of
    // output mode.
    if ((FForceOperateMode && NeedsOperateMode(omTemperature, AValue, FFreq)) || Is5530Family(FFlukeSubType))
        EnterOperateMode();
    WaitForSettling();
    FOutputMode = omTemperature;
    UpdateUncertainty();
}

void TFlukeSignalGenerator::SetThermocoupleType(const QString& AValue)
{
    TSignalGenerator::SetThermocoupleType(AValue);
    Send(QStringLiteral("TSENS_TYPE TC"), LongTimeout());
    Send(QStringLiteral("TC_TYPE ") + AValue, LongTimeout());
    WaitForOperationComplete();
    // Stored only after the instrument has confirmed, and the RTD type is cleared so that
    // UpdateUncertainty picks the thermocouple table.
    FTCType = AValue;
    FRTDType.clear();
}

void TFlukeSignalGenerator::SetRTDType(const QString& AValue)
{
    TSignalGenerator::SetRTDType(AValue);
    Send(QStringLiteral("TSENS_TYPE RTD"), LongTimeout());
    Send(QStringLiteral("RTD_TYPE ") + AValue, LongTimeout());
    // The comparison has to come before the assignment below, or the types could not differ.
    // Selecting the same type again therefore sends no OPER.
    if (Is5530Family(FFlukeSubType) && FRTDType != AValue && FForceOperateMode)
        EnterOperateMode();
    WaitForOperationComplete();
    FRTDType = AValue;
    FTCType.clear();
}

void TFlukeSignalGenerator::SetFunctionShape(TFunctionShape AValue)
{
    TSignalGenerator::SetFunctionShape(AValue);
    QString wave;
    switch (AValue) {
    case fsSine: wave = QStringLiteral("SINE"); break;
    case fsSquare: wave = QStringLiteral("SQUARE"); break;
    case fsTriangle: wave = QStringLiteral("TRI"); break;
    // The shape is checked before WAVE is sent, so an unsupported one causes no exchange, though
    // the base setter has already run.
    default: throw core::Exception(QStringLiteral("Unsupported function shape."));
    }
    Send(QStringLiteral("WAVE ") + wave, LongTimeout());
}

void TFlukeSignalGenerator::SetGrounded(bool AValue)
{
    TSignalGenerator::SetGrounded(AValue);
    FGrounded = AValue;
    // Without an identified model it is not known which command applies, so only the flag is
    // stored and nothing is sent.
    if (FFlukeSubType == fstUnknown)
        return;
    // The two command forms have opposite senses: grounded means EARTH TIED on one group of models
    // and EXTGUARD OFF on the other.
    if (Traits().EarthCommand)
        Send(AValue ? QStringLiteral("EARTH TIED") : QStringLiteral("EARTH OPEN"), GetCommandTimeout());
    else
        Send(AValue ? QStringLiteral("EXTGUARD OFF") : QStringLiteral("EXTGUARD ON"), GetCommandTimeout());
    WaitForOperationComplete();
}

void TFlukeSignalGenerator::SetExSense(bool AValue)
{
    TSignalGenerator::SetExSense(AValue);
    FExSense = AValue;
    Send(AValue ? QStringLiteral("EXTSENSE ON") : QStringLiteral("EXTSENSE OFF"), GetCommandTimeout());
    WaitForOperationComplete();
}

void TFlukeSignalGenerator::SetImpendanceCompensation(TImpendanceCompensationType AValue)
{
    // ctUndefined has no text: it asks for nothing (and writes no line, which would need one)
    if (AValue == ctUndefined)
        return;
    TSignalGenerator::SetImpendanceCompensation(AValue);
    Send(QStringLiteral("ZCOMP ") + ImpedanceCompensationToStr(AValue), LongTimeout());
    WaitForOperationComplete();
}

void TFlukeSignalGenerator::SetLoadCompensation(bool AValue)
{
    // Judged by the stored current and frequency, so the current must be set first. In other modes
    // or outside the permitted range the call does nothing.
    if (FOutputMode != omCurrent || !IsLoadCompensationAvailable(FCurrent, FFreq))
        return;
    TSignalGenerator::SetLoadCompensation(AValue);
    Send(QStringLiteral("LCOMP ") + BoolToOnOff(AValue), LongTimeout());
    WaitForOperationComplete();
}

void TFlukeSignalGenerator::SetTCMeasure()
{
    if (!SupportsThermocouple())
        return;
    TSignalGenerator::SetTCMeasure();
    Send(QStringLiteral("TC_MEAS CEL"), GetCommandTimeout());
    Send(QStringLiteral("TC_OFFSET 0 CEL"), GetCommandTimeout());
    WaitForOperationComplete();
    // This differs from the modes the output setters ask for, so the next call of NeedsOperateMode
    // from one of them returns true.
    FOutputMode = omTemperatureMeasure;
}

// ---------------------------------------------------------------------------------------------
// Read-backs

double TFlukeSignalGenerator::ReadBackOutput(const QString& AMethod)
{
    const QString field = FlukeValueField(Send(QStringLiteral("OUT?"), GetCommandTimeout()));
    double value = 0;
    if (!core::TryStrToFloat(field, value, core::InvariantFormatSettings())) {
        // A garbled answer fails like a missing one; only the start of the field goes into the text.
        const QString message = QStringLiteral("Calibrator answered \"OUT?\" with \"%1\", not a number")
                                    .arg(field.left(FlukeAnswerExcerptChars));
        core::LogProcedureError(LogData(AMethod), message);
        throw ESignalGeneratorError(message);
    }
    return value;
}

double TFlukeSignalGenerator::Resistance()
{
    // In another mode "OUT?" would report a different quantity, so 0 is returned without asking.
    if (FOutputMode != omResistance)
        return 0;
    return ReadBackOutput(QStringLiteral("Resistance"));
}

double TFlukeSignalGenerator::Temperature()
{
    // the value field after the echo, as for the resistance
    if (FOutputMode != omTemperature)
        return 0;
    return ReadBackOutput(QStringLiteral("Temperature"));
}

bool TFlukeSignalGenerator::LoadCompensation()
{
    if (FOutputMode != omCurrent)
        return false;
    // Searching for "ON" tolerates surrounding text and cannot match "OFF". An answer without a
    // value field gives false.
    return FlukeValueField(Send(QStringLiteral("LCOMP?"), GetCommandTimeout())).contains(QLatin1String("ON"));
}

namespace {

// Line 1 of a "VAL?" or "VVAL?" answer, cut at commas.
QStringList MeasurementItems(const QString& AAnswer)
{
    QString text = AAnswer;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.size() > 1 ? lines.at(1).split(QLatin1Char(',')) : QStringList();
}

} // namespace

// Failures are reported by the result, not by an exception, and leave the temperature at 0, so the
// result must be checked before the value is used. The mode is not verified here; SetTCMeasure is
// what selects the measurement.
bool TFlukeSignalGenerator::MeasureTCTemperature(double& ATemperature)
{
    ATemperature = 0;
    if (!SupportsThermocouple())
        return false;
    QString answer;
    if (!TrySend(QStringLiteral("VAL?"), GetCommandTimeout(), &answer))
        return false;
    const QStringList items = MeasurementItems(answer);
    // The second item is the unit or the mark of an open thermocouple. It is checked before the
    // number, so a value that comes with "OPENTC" is not passed on.
    if (items.size() < 2 || items.at(1).trimmed() == QLatin1String("OPENTC"))
        return false;
    double value = 0;
    if (!core::TryStrToFloat(items.at(0).trimmed(), value, core::InvariantFormatSettings()))
        return false;
    ATemperature = value;
    return true;
}

bool TFlukeSignalGenerator::MeasureTCVoltage(double& AVoltage)
{
    AVoltage = 0;
    if (!SupportsThermocouple())
        return false;
    QString answer;
    if (!TrySend(QStringLiteral("VVAL?"), GetCommandTimeout(), &answer))
        return false;
    const QStringList items = MeasurementItems(answer);
    double value = 0;
    // One item is enough here, since only the number is read. As with the temperature, a failure
    // leaves the output at 0 and returns false.
    if (items.isEmpty() || !core::TryStrToFloat(items.at(0).trimmed(), value, core::InvariantFormatSettings()))
        return false;
    AVoltage = value;
    return true;
}

} // namespace velmora::instruments
