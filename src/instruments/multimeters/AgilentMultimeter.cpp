// The SCPI dialogue of the 344xxA multimeter family.
#include "instruments/multimeters/AgilentMultimeter.h"

#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "instruments/transports/SerialDeviceInterface.h"
#include "instruments/transports/TCPIPDeviceInterface.h"

#include <QSerialPort>

#include <array>
#include <cmath>
#include <limits>

namespace velmora::instruments {

namespace {

const QString UnitName = QStringLiteral("AgilentMultimeter");

double ToDouble(const QString& AText)
{
    double value = 0;
    return core::TryStrToFloat(AText.trimmed(), value, core::InvariantFormatSettings()) ? value : NaN;
}

} // namespace

int AgilentACBandwidth(int AFrequency)
{
    if (AFrequency < 20)
        return 3;
    if (AFrequency < 200)
        return 20;
    return 200;
}

double AgilentDCCurrentRange(double AExpectedValue, TMultimeterSubType ASubType)
{
    static constexpr std::array<double, 8> ranges{1e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1, 1, 3};
    if (AExpectedValue <= 0 || AExpectedValue >= 7)
        throw core::Exception(QStringLiteral("Expected current out of range."));
    // the 34465A and 34470A have the two lowest ranges; the others start at 100 uA
    const std::size_t first = (ASubType == mst34465A || ASubType == mst34470A) ? 0 : 2;
    for (std::size_t i = first; i < ranges.size(); ++i)
        if (ranges[i] >= AExpectedValue)
            return ranges[i];
    return 0;
}

QList<double> ParseAgilentReadings(const QString& AAnswer)
{
    QStringList items = AAnswer.split(QLatin1Char(','));
    // "#" n <n length digits> <data>: the data starts at index n + 2. Only a leading "#" marks the
    // header, so a plain first reading such as "+2.5E-01" keeps its digits.
    if (!items.isEmpty() && items.first().size() > 1 && items.first().at(0) == QLatin1Char('#') &&
        items.first().at(1).isDigit()) {
        const int headerDigits = items.first().at(1).digitValue();
        items.first() = items.first().mid(headerDigits + 2);
    }
    QList<double> values;
    for (const QString& item : items)
        values.append(ToDouble(item));
    return values;
}

QString AgilentUncertaintyTableName(TMultimeterSubType ASubType)
{
    switch (ASubType) {
    case mst34410A: return QStringLiteral("Keysight34410A");
    case mst34401A: return QStringLiteral("Keysight34401A");
    case mst34465A: return QStringLiteral("Keysight34465A");
    case mst34470A: return QStringLiteral("Keysight34470A");
    default: return QStringLiteral("Unknown");
    }
}

// ---------------------------------------------------------------------------------------------
// TAgilent

TAgilent::TAgilent() = default;

TAgilent::~TAgilent() = default;

bool TAgilent::Connect()
{
    const bool result = TMultimeter::Connect();
    if (result)
        LoadUncertainties();
    return result;
}

void TAgilent::LoadUncertainties()
{
    FUncertainties->LoadSettings(core::GetExtDeviceUncertaintiesFolder() + AgilentUncertaintyTableName(FMultimeterSubType) +
                                 QStringLiteral(".xml"));
}

void TAgilent::SendCommand(const QString& ACommand)
{
    if (HasInterface())
        FInterface->Write(ACommand, GetCommandTimeout());
}

void TAgilent::LogReading(const QString& AMethod, const QString& AText)
{
    Log(core::TExtendedLogData::Create(UnitName, ClassName(), AMethod), AText);
}

void TAgilent::ClearLastReading()
{
    FFrequency = 0;
    FVoltage = 0;
    FCurrent = 0;
    FResistance = 0;
    FRange = 0;
}

QString TAgilent::GetInputImpedanceCommand(const QString&) const { return QString(); }
QString TAgilent::GetACVoltageBandwidthCommand(int) const { return QString(); }
QString TAgilent::GetACCurrentBandwidthCommand(int) const { return QString(); }

double TAgilent::ReadDoubleValue(const QString& AQuery)
{
    double value = NaN;
    int count = 0;
    do {
        ++count;
        const QString answer = HasInterface() ? StripCRLF(FInterface->WriteAndRead(AQuery, 10000)) : QString();
        value = ToDouble(answer);
        LogReading(QStringLiteral("ReadDoubleValue"),
                   core::Format(QStringLiteral("Count=%d RawData=%s Value=%f"), {count, answer, value}));
    } while (std::isnan(value) && count <= 10);
    return value;
}

double TAgilent::GetUncertainty()
{
    const bool isDC = std::fabs(FFrequency) <= 1e-12;
    double result = NaN;
    double value = 0;
    QString quantity;
    switch (FOutputMode) {
    case omVoltage:
        value = FVoltage;
        quantity = QStringLiteral(", Voltage: ") + Num(value) + QStringLiteral(" V");
        result = isDC ? FUncertainties->GetDCVoltageUncert(FRange, FVoltage)
                      : FUncertainties->GetACVoltageUncert(FRange, FVoltage, FFrequency);
        break;
    case omResistance:
        value = FResistance;
        quantity = QStringLiteral(", Resistance: ") + Num(value) + QStringLiteral(" Ohm");
        result = FUncertainties->GetResistanceUncert(FRange, FResistance);
        break;
    case omCurrent:
        value = FCurrent;
        quantity = QStringLiteral(", Current: ") + Num(value) + QStringLiteral(" A");
        result = isDC ? FUncertainties->GetDCCurrentUncert(FRange, FCurrent)
                      : FUncertainties->GetACCurrentUncert(FRange, FCurrent, FFrequency);
        break;
    }
    QString error;
    if (std::isnan(result) || std::isinf(result) || std::fabs(result) > 1000) {
        error = QStringLiteral("Uncertainty could not be calculated! Range: ") + Num(FRange) + quantity;
        if (!isDC)
            error += QStringLiteral(" Frequency: ") + Num(FFrequency) + QStringLiteral(" Hz");
    }
    LogReading(QStringLiteral("GetUncertainty"), core::Format(QStringLiteral("Uncertainty=%e Error=%s"), {result, error}));
    return result;
}

double TAgilent::GetDCValue()
{
    ClearLastReading();
    double result = NaN;
    const QString impedance = GetInputImpedanceCommand(FVoltageInputImpedance);
    if (!impedance.isEmpty()) {
        const QString configure = QStringLiteral("CONF:VOLT:DC\r\n") + impedance;
        if (FUseNPLC) {
            result = ReadValue(QStringLiteral("VOLT:DC:NPLC ") + Num(FNPLC), configure);
        } else {
            SendCommand(QStringLiteral("VOLT:APER:ENAB ON"));
            result = ReadValue(QStringLiteral("VOLT:DC:APER ") + Num(FTimeInterval), configure);
        }
    }
    FRange = ReadDoubleValue(QStringLiteral("SENS:VOLT:DC:RANG?"));
    FVoltage = result;
    FOutputMode = omVoltage;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetDCValue"), core::Format(QStringLiteral("Range=%f V Measured=%f V Uncertainty=%f"),
                                                          {FRange, FVoltage, FLastUncertainty}));
    return result;
}

double TAgilent::GetACValue(int AFrequency)
{
    ClearLastReading();
    const int bandwidth = AgilentACBandwidth(AFrequency);
    const double result = ReadValue(GetACVoltageBandwidthCommand(bandwidth), QStringLiteral("CONF:VOLT:AC"));
    FRange = ReadDoubleValue(QStringLiteral("SENS:VOLT:AC:RANG?"));
    FVoltage = result;
    FFrequency = AFrequency;
    FOutputMode = omVoltage;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetACValue"),
               core::Format(QStringLiteral("Bandwidth=%d Hz Range=%f V Measured=%f V Uncertainty=%f"),
                            {bandwidth, FRange, FVoltage, FLastUncertainty}));
    return result;
}

double TAgilent::GetACAValue(int AFrequency)
{
    ClearLastReading();
    const int bandwidth = AgilentACBandwidth(AFrequency);
    const double result = ReadValue(GetACCurrentBandwidthCommand(bandwidth), QStringLiteral("CONF:CURR:AC"));
    FRange = ReadDoubleValue(QStringLiteral("CURR:AC:RANG?"));
    FCurrent = result;
    FFrequency = AFrequency;
    FOutputMode = omCurrent;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetACAValue"),
               core::Format(QStringLiteral("Bandwidth=%d Hz Range=%f A Measured=%f A Uncertainty=%f"),
                            {bandwidth, FRange, FCurrent, FLastUncertainty}));
    return result;
}

double TAgilent::GetDCAValue(double AExpectedValue, bool AUseAutoRange)
{
    ClearLastReading();
    double result = NaN;
    if (AUseAutoRange) {
        result = ReadValue(QStringLiteral("CURR:DC:NPLC ") + Num(FNPLC), QStringLiteral("CONF:CURR:DC"));
    } else if (const double range = AgilentDCCurrentRange(AExpectedValue, FMultimeterSubType); range > 0) {
        result = ReadValue(QStringLiteral("CURR:DC:NPLC ") + Num(FNPLC), QStringLiteral("CONF:CURR:DC ") + Num(range));
    }
    FRange = ReadDoubleValue(QStringLiteral("CURR:DC:RANG?"));
    FCurrent = result;
    FOutputMode = omCurrent;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetDCAValue"),
               core::Format(QStringLiteral("ExpectedValue=%f A Range=%f A Measured=%f A Uncertainty=%f"),
                            {AExpectedValue, FRange, FCurrent, FLastUncertainty}));
    return result;
}

double TAgilent::GetResistance()
{
    ClearLastReading();
    const double result = ReadValue(QStringLiteral("RES:NPLC 10"), QStringLiteral("CONF:RES"));
    FRange = ReadDoubleValue(QStringLiteral("RES:RANG?"));
    FResistance = result;
    FOutputMode = omResistance;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetResistance"), core::Format(QStringLiteral("Range=%f Ohm Measured=%f Ohm Uncertainty=%f"),
                                                             {FRange, FResistance, FLastUncertainty}));
    return result;
}

double TAgilent::GetExtTriggeredDCValue()
{
    ClearLastReading();
    const double result = ReadDoubleValue(QStringLiteral("FETC?"));
    FRange = ReadDoubleValue(QStringLiteral("SENS:VOLT:DC:RANG?"));
    FVoltage = result;
    FOutputMode = omVoltage;
    FLastUncertainty = GetUncertainty();
    LogReading(QStringLiteral("GetExtTriggeredDCValue"),
               core::Format(QStringLiteral("Range=%f V Measured=%f V Uncertainty=%f"), {FRange, FVoltage, FLastUncertainty}));
    return result;
}

// ---------------------------------------------------------------------------------------------
// TAgilent34410A

TAgilent34410A::TAgilent34410A()
{
    CreateDefaultInterface();
    FModel = QStringLiteral("34410A");
}

TAgilent34410A::~TAgilent34410A()
{
    if (IsConnected())
        Disconnect();
}

TExternalDeviceInterfaceClassList TAgilent34410A::SupportedInterfaceList() const
{
    return {TTCPIPDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TAgilent34410A::GetDefaultInterfaceClass() const { return TTCPIPDeviceInterface::Class(); }

bool TAgilent34410A::IsSupported() const { return FMultimeterSubType != mstUnknown; }

bool TAgilent34410A::SupportsRawVoltageMeasurement() const { return FMultimeterSubType == mst34410A; }

bool TAgilent34410A::ReadIdentification()
{
    FCompany = QStringLiteral("/");
    FModel = QStringLiteral("/");
    FSerialNumber = QStringLiteral("/");
    for (int attempt = 0; attempt < 10 && HasInterface(); ++attempt) {
        const QStringList items = StripCRLF(FInterface->WriteAndRead(QStringLiteral("*IDN?"), GetCommandTimeout()))
                                      .split(QLatin1Char(','));
        if (items.size() > 2) {
            FCompany = items.at(0);
            FModel = items.at(1);
            FSerialNumber = items.at(2);
            if (FModel.contains(QLatin1String("34410A")))
                FMultimeterSubType = mst34410A;
            else if (FModel.contains(QLatin1String("34465A")))
                FMultimeterSubType = mst34465A;
            else if (FModel.contains(QLatin1String("34470A")))
                FMultimeterSubType = mst34470A;
            else
                FMultimeterSubType = mstUnknown;
            return IsSupported();
        }
    }
    return false;
}

void TAgilent34410A::Initialize()
{
    if (!IsSupported())
        return;
    SendCommand(QStringLiteral("*RST"));
    SendCommand(QStringLiteral("*CLS"));
}

void TAgilent34410A::Uninitialize()
{
    if (!IsSupported() || !IsConnected())
        return;
    SendCommand(QStringLiteral("*RST"));
    SendCommand(QStringLiteral("*CLS"));
    if (FMultimeterSubType == mst34465A)
        SendCommand(QStringLiteral("SYST:LOC"));
}

void TAgilent34410A::ExecuteCommand(const QString& ACommand)
{
    if (IsConnected())
        FInterface->WriteAndRead(ACommand, GetCommandTimeout());
}

QString TAgilent34410A::ExecuteQuery(const QString& AQuery)
{
    return IsConnected() ? FInterface->WriteAndRead(AQuery, 10000) : QString();
}

int TAgilent34410A::GetMaxSamples()
{
    return (FMultimeterSubType == mst34410A || FMultimeterSubType == mst34465A || FMultimeterSubType == mst34470A) ? 50000 : 0;
}

QString TAgilent34410A::GetInputImpedanceCommand(const QString& AImpedance) const
{
    return AImpedance == QLatin1String("10M") ? QStringLiteral("VOLT:IMP:AUTO OFF") : QStringLiteral("VOLT:IMP:AUTO ON");
}

QString TAgilent34410A::GetACVoltageBandwidthCommand(int ABandwidth) const
{
    return QStringLiteral("VOLT:AC:BAND ") + core::IntToStr(ABandwidth);
}

QString TAgilent34410A::GetACCurrentBandwidthCommand(int ABandwidth) const
{
    return QStringLiteral("CURR:AC:BAND ") + core::IntToStr(ABandwidth);
}

double TAgilent34410A::ReadValue(const QString& ASetup, const QString& AConfigure)
{
    SendCommand(AConfigure);
    SendCommand(ASetup);
    return ReadDoubleValue(QStringLiteral("READ?"));
}

void TAgilent34410A::ConfigureVoltageDecayMeasurement(double ARange, double ASampleTime, double ASampleInterval)
{
    const std::int64_t count = core::Round(ASampleTime / ASampleInterval);
    if (count > GetMaxSamples())
        throw core::Exception(QStringLiteral("Number of samples is too large."));
    SendCommand(QStringLiteral("CONF:VOLT:DC"));
    SendCommand(QStringLiteral("VOLT:ZERO:AUTO OFF"));
    SendCommand(QStringLiteral("VOLT:RANGE ") + core::IntToStr(core::Round(ARange)));
    SendCommand(QStringLiteral("VOLT:NPLC 0.2"));
    SendCommand(GetInputImpedanceCommand(FVoltageInputImpedance));
    SendCommand(QStringLiteral("SAMP:COUN ") + core::IntToStr(count));
    SendCommand(QStringLiteral("SAMP:SOUR TIM"));
    SendCommand(QStringLiteral("SAMP:TIM ") + Num(ASampleInterval / 1000));
}

void TAgilent34410A::StartDecayMeasurement() { SendCommand(QStringLiteral("INIT")); }

void TAgilent34410A::EndDecayMeasurement(core::TMeasurementList& AList)
{
    const auto logList = [&] {
        LogReading(QStringLiteral("EndDecayMeasurement"), AList.PrintMeasurements());
    };
    try {
        const QString answer = HasInterface() ? FInterface->WriteAndRead(QStringLiteral("R?"), 1000) : QString();
        SendCommand(QStringLiteral("ABOR"));
        SendCommand(QStringLiteral("*RST"));
        for (const double value : ParseAgilentReadings(answer))
            AList.Add(value);
    } catch (...) {
        logList();
        throw;
    }
    logList();
}

void TAgilent34410A::ConfigureRawVoltageMeasurement(double ARange)
{
    FRange = ARange;
    SendCommand(QStringLiteral("*CLS"));
    SendCommand(QStringLiteral("*RST"));
    SendCommand(QStringLiteral("CONF:VOLT:DC ") + Num(ARange));
    SendCommand(QStringLiteral("VOLT:DC:NPLC 0.06"));
    SendCommand(QStringLiteral("VOLT:DC:ZERO:AUTO OFF"));
    SendCommand(QStringLiteral("DISP OFF"));
}

double TAgilent34410A::GetRawSample()
{
    try {
        return HasInterface() ? ToDouble(FInterface->WriteAndReadFast(QStringLiteral("READ?"))) : NaN;
    } catch (const std::exception& e) {
        LogReading(QStringLiteral("GetRawSample"), QString::fromUtf8(e.what()));
        return NaN;
    }
}

void TAgilent34410A::ConfigureExtTriggerDCValue(const QString& ARange)
{
    SendCommand(QStringLiteral("CONF:VOLT:DC"));
    SendCommand(QStringLiteral("VOLT:ZERO:AUTO OFF"));
    SendCommand(QStringLiteral("VOLT:RANGE:AUTO OFF"));
    SendCommand(QStringLiteral("VOLT:RANGE ") + ARange);
    SendCommand(QStringLiteral("VOLT:NPLC 10"));
    SendCommand(GetInputImpedanceCommand(FVoltageInputImpedance));
    SendCommand(QStringLiteral("SAMP:COUN 1"));
    SendCommand(QStringLiteral("TRIG:COUN 1"));
    SendCommand(QStringLiteral("TRIG:SOUR EXT;SLOP POS"));
    SendCommand(QStringLiteral("INIT"));
}

void TAgilent34410A::PerformAutoCalibration()
{
    LogReading(QStringLiteral("PerformAutoCalibration"), QStringLiteral("Performed auto calibration"));
    SendCommand(QStringLiteral("*CAL?"));
}

// ---------------------------------------------------------------------------------------------
// TAgilent34401A

TAgilent34401A::TAgilent34401A() { CreateDefaultInterface(); }

TAgilent34401A::~TAgilent34401A()
{
    if (IsConnected())
        Disconnect();
}

TExternalDeviceInterfaceClassList TAgilent34401A::SupportedInterfaceList() const
{
    return {TSerialDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TAgilent34401A::GetDefaultInterfaceClass() const { return TSerialDeviceInterface::Class(); }

void TAgilent34401A::ApplyInterfaceSettings(TExternalDeviceInterface& AInterface)
{
    auto* serial = dynamic_cast<TSerialDeviceInterface*>(&AInterface);
    if (serial == nullptr)
        return;
    serial->SetDelimiter(QStringLiteral("\r\n"));
    QSerialPort* port = serial->ComPort();
    port->setBaudRate(9600);
    port->setDataBits(QSerialPort::Data7);
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::TwoStop);
    // The instrument paces its output with DSR and wants DTR asserted. The serial port component
    // has no DSR/DTR flow control; DTR is asserted by the system when the port opens, and the
    // instrument's short answers fit the receive buffer, so no flow control is set.
    port->setFlowControl(QSerialPort::NoFlowControl);
}

bool TAgilent34401A::IsConnected() { return TAgilent::IsConnected() && FMultimeterSubType == mst34401A; }

bool TAgilent34401A::IsSupported() const { return FMultimeterSubType != mstUnknown; }

bool TAgilent34401A::ReadIdentification()
{
    FCompany = QStringLiteral("/");
    FModel = QStringLiteral("/");
    const QStringList items = HasInterface()
                                  ? StripCRLF(FInterface->WriteAndRead(QStringLiteral("*IDN?"), 2 * GetCommandTimeout()))
                                        .split(QLatin1Char(','))
                                  : QStringList();
    FCompany = QStringLiteral("Agilent");
    if (items.size() > 2) {
        FModel = items.at(1);
        if (FModel.contains(QLatin1String("34410A")))
            FMultimeterSubType = mst34410A;
        else if (FModel.contains(QLatin1String("34401A")))
            FMultimeterSubType = mst34401A;
        else if (FModel.contains(QLatin1String("34465A")))
            FMultimeterSubType = mst34465A;
        else if (FModel.contains(QLatin1String("34470A")))
            FMultimeterSubType = mst34470A;
        else
            FMultimeterSubType = mstUnknown;
    }
    return IsSupported();
}

void TAgilent34401A::Initialize()
{
    if (!IsSupported())
        return;
    SendCommand(QStringLiteral("SYST:REM"));
    SendCommand(QStringLiteral("*RST"));
    SendCommand(QStringLiteral("*CLS"));
}

void TAgilent34401A::Uninitialize()
{
    if (IsConnected())
        SendCommand(QStringLiteral("SYST:LOC"));
}

void TAgilent34401A::ExecuteCommand(const QString& ACommand)
{
    if (IsConnected())
        SendCommand(ACommand);
}

QString TAgilent34401A::ExecuteQuery(const QString& AQuery)
{
    return IsConnected() ? FInterface->WriteAndRead(AQuery, 10000) : QString();
}

QString TAgilent34401A::GetInputImpedanceCommand(const QString& AImpedance) const
{
    return AImpedance == QLatin1String("10M") ? QStringLiteral("INP:IMP:AUTO OFF") : QStringLiteral("INP:IMP:AUTO ON");
}

QString TAgilent34401A::GetACVoltageBandwidthCommand(int ABandwidth) const
{
    return QStringLiteral("DET:BAND ") + core::IntToStr(ABandwidth);
}

QString TAgilent34401A::GetACCurrentBandwidthCommand(int ABandwidth) const
{
    return QStringLiteral("DET:BAND ") + core::IntToStr(ABandwidth);
}

double TAgilent34401A::ReadValue(const QString& ASetup, const QString& AConfigure)
{
    SendCommand(AConfigure);
    SendCommand(ASetup);
    core::SleepMs(100);
    return ReadDoubleValue(QStringLiteral("READ?"));
}

double TAgilent34401A::GetRawSample() { return NaN; }

} // namespace velmora::instruments
