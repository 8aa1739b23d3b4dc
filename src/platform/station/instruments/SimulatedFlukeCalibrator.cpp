// The station's multifunction calibrator on the wire.
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"

#include "platform/station/instruments/SimulatedScpiText.h"

#include <cmath>

namespace velmora::platform::station {

namespace {

// Status bits of the instrument status register that the simulator keeps.
constexpr int IsrOperate = 0x0001;
// The bits are independent of one another; StatusLocked combines them into the number that "ISR?"
// answers.
constexpr int IsrEarth = 0x0004;
constexpr int IsrSettled = 0x1000;
constexpr int IsrRemote = 0x2000;

// DC and AC count as one family in ExecuteOut, where the frequency alone decides between them.
bool IsVoltage(TSimCalibratorFunction AFunction) { return AFunction == scfDCVoltage || AFunction == scfACVoltage; }
bool IsCurrent(TSimCalibratorFunction AFunction) { return AFunction == scfDCCurrent || AFunction == scfACCurrent; }

// Scale of a unit text with its prefix; 0 when the unit is not one of AUnits' family.
double UnitScale(const QString& AUnit, const QString& ABase)
{
    // Returning 0 for a foreign unit lets ExecuteOut try one base unit after another until a scale
    // fits. Units are compared in upper case only.
    if (AUnit == ABase)
        return 1;
    if (AUnit.size() == ABase.size() + 1 && AUnit.endsWith(ABase)) {
        // Upper case makes milli and mega the same letter, so the base unit decides: "MV" is 1e-3
        // and "MOHM" is 1e6. A prefix is exactly one character, and an unknown one ends in the 0
        // below.
        switch (AUnit.at(0).unicode()) {
        case 'U': return 1e-6;
        case 'M': return ABase == QLatin1String("OHM") || ABase == QLatin1String("HZ") ? 1e6 : 1e-3;
        case 'K': return 1e3;
        default: break;
        }
    }
    return 0;
}

} // namespace

TSimulatedFlukeCalibrator::TSimulatedFlukeCalibrator(const QString& AModel, TTimeSource ANow)
    : FNow(TimeSourceOrSteady(std::move(ANow))), FModel(AModel), FTraits(TraitsOf(AModel))
{
    // Nothing has changed yet, so the output counts as settled from the start.
    FSettledAt = FNow();
}

TSimulatedFlukeCalibrator::TModelTraits TSimulatedFlukeCalibrator::TraitsOf(const QString& AModel)
{
    // The model text is searched for the number, so a suffix as in "5522A" does not matter. The
    // first group that matches wins, and a model that matches none keeps the defaults of
    // TModelTraits.
    TModelTraits traits;
    if (AModel.contains(QLatin1String("5700")) || AModel.contains(QLatin1String("5720")) ||
        AModel.contains(QLatin1String("5730"))) {
        // 5700 family: standby from 22 V, current on the output low terminal, guard instead of earth,
        // no thermocouple functions.
        traits.HighVoltageThreshold = 22;
        // This also decides which command is understood: with false "EXTGUARD" is accepted and
        // "EARTH" is an error, with true the other way round.
        traits.EarthCommand = false;
        traits.HasThermocouple = false;
    } else if (AModel.contains(QLatin1String("5530")) || AModel.contains(QLatin1String("5540")) ||
               AModel.contains(QLatin1String("5550")) || AModel.contains(QLatin1String("5560"))) {
        // 5530 family: standby from 30 V, a dedicated high-current terminal from 3.1 A, and a
        // temperature output that always starts in standby.
        traits.HighVoltageThreshold = 30;
        // IsHighCurrent counts the threshold itself as high, so 3.1 A already uses the other
        // terminal.
        traits.HighCurrentThreshold = 3.1;
        traits.EarthCommand = false;
        traits.TemperatureNeedsOperate = true;
    } else if (AModel.contains(QLatin1String("5520")) || AModel.contains(QLatin1String("5522")) ||
               AModel.contains(QLatin1String("5502"))) {
        traits.HighCurrentThreshold = 3; // the 20 A terminal from 3 A
    }
    return traits;
}

TInstrumentAnswerFunction TSimulatedFlukeCalibrator::AnswerFunction()
{
    // The returned function holds a plain pointer, so the calibrator must outlive it.
    return [this](const QByteArray& ALine) { return ReplyNow(ReceiveLine(QString::fromLatin1(ALine))); };
}

QByteArray TSimulatedFlukeCalibrator::ReceiveLine(const QString& ALine)
{
    // The handler is copied under the lock and called after its release, so it may itself call
    // methods that take FLock; called inside the block it would wait for a lock its own thread
    // holds. It runs once for a line, however many commands the line held, and also when the
    // calibrator is silent.
    std::function<void()> onCommand;
    QByteArray result;
    {
        std::lock_guard lock(FLock);
        result = ReceiveLineLocked(ALine);
        onCommand = FOnCommand;
    }
    if (onCommand)
        onCommand();
    return result;
}

void TSimulatedFlukeCalibrator::SetOnCommand(std::function<void()> AHandler)
{
    std::lock_guard lock(FLock);
    FOnCommand = std::move(AHandler);
}

QByteArray TSimulatedFlukeCalibrator::ReceiveLineLocked(const QString& ALine)
{
    QStringList answers;
    // The caller holds FLock for the whole line, so its commands take effect without another
    // thread's changes in between.
    for (const QString& command : SplitScpiCommands(ALine)) {
        AppendReceivedCommand(FReceived, command);
        ExecuteLocked(command, answers);
    }
    // The commands have run by now: silence holds back echo, answers and prompt, but not the
    // changes of state.
    if (FSilent)
        return {};
    QByteArray result;
    // With echo on, "*OPC?" gives back the line itself, then "1", both ended by CR LF, and then
    // the prompt.
    if (FEcho)
        result.append(ALine.toLatin1()).append("\r\n");
    for (const QString& answer : answers)
        result.append(answer.toLatin1()).append("\r\n");
    // The prompt follows also when there was no answer, so a program can wait for it after a
    // command that is no query. It has no line end.
    result.append('>');
    return result;
}

void TSimulatedFlukeCalibrator::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    // The branches are tried from the top. A header that the model's traits switch off, or that
    // needs another function, falls through to the last branch and queues -100 like an unknown
    // one.
    const TScpiCommand command = ParseScpiCommand(ACommand);
    const QString& header = command.Header;
    const QString parameter = command.Parameter.toUpper();
    // Only the words are understood here, not 1 and 0. Other text queues an error and leaves the
    // field unchanged.
    const auto onOff = [&](bool& AField) {
        if (parameter == QLatin1String("ON"))
            AField = true;
        else if (parameter == QLatin1String("OFF"))
            AField = false;
        else
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
    };

    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModel + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("ISR?")) {
        AAnswers.append(QString::number(StatusLocked()));
    } else if (header == QLatin1String("ERR?")) {
        // Hands out the oldest error and removes it from the queue.
        AAnswers.append(FErrors.isEmpty() ? QStringLiteral("0,No Error") : FErrors.takeFirst());
    } else if (header == QLatin1String("*RST")) {
        ResetLocked();
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("REMOTE")) {
        FRemote = true;
    } else if (header == QLatin1String("LOCAL")) {
        FRemote = false;
    } else if (header == QLatin1String("TEMP_STD")) {
        // The scale is checked but not stored; nothing else here depends on it.
        if (parameter != QLatin1String("ITS_90") && parameter != QLatin1String("IPTS_68"))
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
    } else if (header == QLatin1String("OPER")) {
        // Settling starts again only on the change from standby to operate. A repeated "OPER"
        // leaves the settled bit as it is.
        if (!FOutput.Operate) {
            FOutput.Operate = true;
            OutputChangedLocked();
        }
    } else if (header == QLatin1String("STBY")) {
        // The settling deadline is left alone, so going to standby does not clear the settled bit.
        FOutput.Operate = false;
    } else if (header == QLatin1String("OUT")) {
        ExecuteOut(command.Parameter);
    } else if (header == QLatin1String("OUT?")) {
        AAnswers.append(OutAnswerLocked());
    } else if (header == QLatin1String("DC_OFFSET")) {
        double value = 0;
        QString unit;
        // Any unit of the volt family is taken and stored in volts, so "50 MV" becomes 0.05. The
        // offset lasts until an "OUT" command selects something other than AC voltage, or until a
        // reset.
        if (ParseSimNumberWithUnit(command.Parameter, value, unit) && UnitScale(unit, QStringLiteral("V")) != 0) {
            FOutput.DCOffset = value * UnitScale(unit, QStringLiteral("V"));
            OutputChangedLocked();
        } else {
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
        }
    } else if (header == QLatin1String("CUR_POST")) {
        if (parameter == QLatin1String("AUX") || parameter == QLatin1String("A20"))
            FOutput.CurrentPost = parameter;
        else
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
    } else if (header == QLatin1String("LCOMP")) {
        onOff(FOutput.LoadCompensation);
    } else if (header == QLatin1String("LCOMP?")) {
        AAnswers.append(FOutput.LoadCompensation ? QStringLiteral("ON") : QStringLiteral("OFF"));
    } else if (header == QLatin1String("EXTSENSE")) {
        onOff(FOutput.ExternalSense);
    } else if (header == QLatin1String("EARTH") && FTraits.EarthCommand) {
        if (parameter == QLatin1String("TIED") || parameter == QLatin1String("OPEN"))
            FOutput.EarthTied = parameter == QLatin1String("TIED");
        else
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
    } else if (header == QLatin1String("EXTGUARD") && !FTraits.EarthCommand) {
        // The guard is kept as the opposite of the earth tie. Starting from the present state
        // means that an illegal parameter, which leaves guard unchanged, also leaves the tie
        // unchanged.
        bool guard = !FOutput.EarthTied;
        onOff(guard);
        FOutput.EarthTied = !guard;
    } else if (header == QLatin1String("ZCOMP")) {
        if (parameter == QLatin1String("NONE") || parameter == QLatin1String("WIRE2") || parameter == QLatin1String("WIRE4"))
            FOutput.ImpedanceCompensation = parameter;
        else
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
    } else if (header == QLatin1String("WAVE")) {
        // Stored as sent, in upper case and without a check against known shapes.
        FOutput.Waveform = parameter;
    } else if (header == QLatin1String("TSENS_TYPE") && FTraits.HasThermocouple) {
        FOutput.SensorType = parameter;
    } else if (header == QLatin1String("TC_TYPE") && FTraits.HasThermocouple) {
        FOutput.ThermocoupleType = parameter;
    } else if (header == QLatin1String("RTD_TYPE") && FTraits.HasThermocouple) {
        // The comparison must come before the new type is stored. Sending the present type again
        // keeps the output in operate.
        if (FTraits.TemperatureNeedsOperate && parameter != FOutput.RTDType)
            FOutput.Operate = false; // a new sensor curve starts in standby on these models
        FOutput.RTDType = parameter;
    } else if (header == QLatin1String("TC_MEAS") && FTraits.HasThermocouple) {
        // From here on the calibrator measures instead of sourcing. "VAL?" and "VVAL?" are
        // answered only while this function is selected, and the next accepted "OUT" with an
        // amplitude leaves it.
        FOutput.Function = scfTCMeasure;
        FOutput.Value = 0;
        FOutput.Frequency = 0;
        FOutput.Operate = false;
    } else if (header == QLatin1String("TC_OFFSET") && FTraits.HasThermocouple) {
        // accepted; the simulated thermometer has no offset of its own
    } else if (header == QLatin1String("VAL?") && FOutput.Function == scfTCMeasure) {
        AAnswers.append(FThermocoupleOpen ? FormatSimReal(0) + QStringLiteral(",OPENTC")
                                          : FormatSimReal(FMeasuredTemperature) + QStringLiteral(",CEL"));
    } else if (header == QLatin1String("VVAL?") && FOutput.Function == scfTCMeasure) {
        AAnswers.append(FormatSimReal(FMeasuredTCVoltage) + QStringLiteral(",V"));
    } else {
        FErrors.append(QStringLiteral("-100,Command error"));
    }
}

void TSimulatedFlukeCalibrator::ExecuteOut(const QString& AParameter)
{
    // The parts are gathered in local variables and FOutput is written only near the end, so an
    // error in any part leaves the output, its operate state and the settling time as they were.
    // The copy gives the rules below the old settings to compare with.
    const TSimCalibratorOutput before = FOutput;
    bool hasPrimary = false;
    bool hasFrequency = false;
    double primary = 0;
    double frequency = 0;
    TSimCalibratorFunction family = before.Function;
    // The parts may come in any order, told apart by their units: "10 V, 50 HZ" sets an amplitude
    // and a frequency. If two parts give an amplitude, the later one counts.
    for (const QString& part : AParameter.split(QLatin1Char(','))) {
        double value = 0;
        QString unit;
        if (!ParseSimNumberWithUnit(part, value, unit)) {
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
            return;
        }
        // A scale of 0 means that the unit belongs to another family, so the search goes on.
        if (const double scale = UnitScale(unit, QStringLiteral("HZ")); scale != 0) {
            hasFrequency = true;
            frequency = value * scale;
        } else if (const double vScale = UnitScale(unit, QStringLiteral("V")); vScale != 0) {
            hasPrimary = true;
            primary = value * vScale;
            // Only the family is noted here. Whether it becomes AC is decided once the frequency
            // is known, since that may stand in a later part.
            family = scfDCVoltage;
        } else if (const double aScale = UnitScale(unit, QStringLiteral("A")); aScale != 0) {
            hasPrimary = true;
            primary = value * aScale;
            family = scfDCCurrent;
        } else if (const double rScale = UnitScale(unit, QStringLiteral("OHM")); rScale != 0) {
            hasPrimary = true;
            primary = value * rScale;
            family = scfResistance;
        } else if (unit == QLatin1String("CEL") && FTraits.HasThermocouple) {
            // Celsius takes no prefix, hence no scale.
            hasPrimary = true;
            primary = value;
            family = scfTemperature;
        } else {
            FErrors.append(QStringLiteral("-224,Illegal parameter value"));
            return;
        }
    }
    if (!hasPrimary) {
        // a frequency alone changes the frequency of a voltage or current output
        if (!hasFrequency || !(IsVoltage(before.Function) || IsCurrent(before.Function))) {
            FErrors.append(QStringLiteral("-221,Settings conflict"));
            return;
        }
        // "60 HZ" sent to an output of 10 V at 50 Hz keeps the 10 V. The family starts as DC
        // again, and the frequency makes it AC below, so "0 HZ" turns an AC output into DC.
        primary = before.Value;
        family = IsVoltage(before.Function) ? scfDCVoltage : scfDCCurrent;
    }
    // Must be worked out while family still holds the DC member. DC and AC count as the same
    // family here; the change between them is tested separately for voltage.
    const bool sameFamily = (IsVoltage(family) && IsVoltage(before.Function)) ||
                            (IsCurrent(family) && IsCurrent(before.Function)) || family == before.Function;
    if (!hasFrequency) {
        // an amplitude alone keeps the frequency of a voltage or current output
        frequency = (IsVoltage(before.Function) || IsCurrent(before.Function)) ? before.Frequency : 0;
    }
    // A frequency sent along with a resistance or a temperature is dropped without an error.
    if (family == scfResistance || family == scfTemperature)
        frequency = 0;
    if (family == scfDCVoltage && frequency != 0)
        family = scfACVoltage;
    if (family == scfDCCurrent && frequency != 0)
        family = scfACCurrent;

    // Where the instrument drops to standby: a new function (except into current), the voltage
    // crossing the high-voltage threshold upward, a switch between DC and AC voltage, a change of
    // the current terminal, and any temperature output on the 5530 family.
    bool standby = false;
    if (IsVoltage(family)) {
        // Magnitudes are compared, so a change of sign is no crossing. With a threshold of 30 V,
        // going from 10 V to 50 V drops to standby, while 50 V to 100 V or back to 10 V does not.
        const double old = IsVoltage(before.Function) ? std::fabs(before.Value) : 0;
        standby = !sameFamily || (std::fabs(primary) >= FTraits.HighVoltageThreshold && old < FTraits.HighVoltageThreshold) ||
                  ((frequency == 0) != (before.Frequency == 0));
    } else if (IsCurrent(family)) {
        // Coming from another function the old current counts as 0. On a model with a threshold of
        // 3 A, 1 A after a voltage therefore stays in operate, while 5 A drops to standby because
        // the terminal changes.
        const double old = IsCurrent(before.Function) ? before.Value : 0;
        standby = IsHighCurrent(primary) != IsHighCurrent(old);
    } else if (family == scfResistance) {
        standby = !sameFamily;
    } else if (family == scfTemperature) {
        standby = !sameFamily || FTraits.TemperatureNeedsOperate;
    }
    // Everything has been accepted by now; from here on the command cannot fail.
    FOutput.Function = family;
    FOutput.Value = primary;
    FOutput.Frequency = frequency;
    if (family != scfACVoltage)
        FOutput.DCOffset = 0; // an offset exists only on an AC voltage
    // "OUT" can only take the output out of operate. After a drop the program has to send "OPER"
    // again.
    if (standby)
        FOutput.Operate = false;
    // Settling starts anew with each accepted command, even if it repeats the present values.
    OutputChangedLocked();
}

bool TSimulatedFlukeCalibrator::IsHighCurrent(double AValue) const
{
    // A threshold of 0 stands for a model without a separate high-current terminal, so no current
    // counts as high there.
    return FTraits.HighCurrentThreshold > 0 && std::fabs(AValue) >= FTraits.HighCurrentThreshold;
}

void TSimulatedFlukeCalibrator::ResetLocked()
{
    const bool remote = FRemote;
    // The output goes back to its defaults. The remote state, a separate field, survives, while
    // the error queue is emptied and settling starts again.
    FOutput = TSimCalibratorOutput();
    FRemote = remote;
    FErrors.clear();
    OutputChangedLocked();
}

void TSimulatedFlukeCalibrator::OutputChangedLocked()
{
    // There is one deadline, and a further change moves it on. The settling time is read at this
    // moment, so a new one set later applies from the next change.
    FSettledAt = FNow() + FSettlingTimeMs;
}

bool TSimulatedFlukeCalibrator::SettledLocked() const
{
    // The moment of the deadline counts as settled, so a settling time of 0 shows the bit at once.
    return !FNeverSettles && FNow() >= FSettledAt;
}

int TSimulatedFlukeCalibrator::StatusLocked() const
{
    // Worked out afresh for each query, since the settled bit changes with time alone. Operate,
    // settled and remote together give 0x3001, answered as 12289.
    int status = 0;
    if (FOutput.Operate)
        status |= IsrOperate;
    if (FOutput.EarthTied)
        status |= IsrEarth;
    if (SettledLocked())
        status |= IsrSettled;
    if (FRemote)
        status |= IsrRemote;
    return status;
}

QString TSimulatedFlukeCalibrator::OutAnswerLocked() const
{
    // The answer has five fields: value, base unit, two zeros and the frequency. The value is in
    // the base unit whatever prefix was sent, and the setting is answered in standby too.
    QString unit;
    switch (FOutput.Function) {
    case scfDCVoltage:
    case scfACVoltage: unit = QStringLiteral("V"); break;
    case scfDCCurrent:
    case scfACCurrent: unit = QStringLiteral("A"); break;
    case scfResistance: unit = QStringLiteral("OHM"); break;
    case scfTemperature:
    case scfTCMeasure: unit = QStringLiteral("CEL"); break;
    }
    return FormatSimReal(FOutput.Value) + QLatin1Char(',') + unit + QLatin1Char(',') + FormatSimReal(0) +
           QStringLiteral(",0,") + FormatSimReal(FOutput.Frequency);
}

TSimCalibratorOutput TSimulatedFlukeCalibrator::Output() const
{
    std::lock_guard lock(FLock);
    // Settled depends on the clock, so it is filled into the copy here and not kept up to date in
    // FOutput.
    TSimCalibratorOutput output = FOutput;
    output.Settled = SettledLocked();
    return output;
}

bool TSimulatedFlukeCalibrator::IsOperate() const
{
    std::lock_guard lock(FLock);
    return FOutput.Operate;
}

double TSimulatedFlukeCalibrator::AppliedValue(double* AFrequency) const
{
    std::lock_guard lock(FLock);
    // In standby, and while a thermocouple is measured, nothing is at the terminals and both
    // results are 0. AFrequency may be null. Value and frequency are read under one lock, so they
    // belong to the same setting.
    const bool applied = FOutput.Operate && FOutput.Function != scfTCMeasure;
    if (AFrequency)
        *AFrequency = applied ? FOutput.Frequency : 0;
    return applied ? FOutput.Value : 0;
}

QStringList TSimulatedFlukeCalibrator::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedFlukeCalibrator::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

QString TSimulatedFlukeCalibrator::Model() const
{
    std::lock_guard lock(FLock);
    return FModel;
}

const TSimAccuracyTable* TSimulatedFlukeCalibrator::StatedAccuracy() const
{
    // Model() takes FLock and returns a copy, so this method does not lock itself and must not be
    // called with the lock held.
    return SimulatedAccuracyOfModel(Model());
}

void TSimulatedFlukeCalibrator::SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial,
                                            const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModel = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
    // The traits must follow the model, or the old model's thresholds and commands would stay in
    // force. The present output is not touched.
    FTraits = TraitsOf(AModel);
}

void TSimulatedFlukeCalibrator::SetEcho(bool AValue)
{
    std::lock_guard lock(FLock);
    FEcho = AValue;
}

void TSimulatedFlukeCalibrator::SetSettlingTimeMs(std::int64_t AValue)
{
    std::lock_guard lock(FLock);
    // A deadline already running is not changed.
    FSettlingTimeMs = AValue;
}

void TSimulatedFlukeCalibrator::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

void TSimulatedFlukeCalibrator::SetNeverSettles(bool AValue)
{
    std::lock_guard lock(FLock);
    // The deadline runs on meanwhile, so switching this off shows the output settled if its time
    // has passed.
    FNeverSettles = AValue;
}

void TSimulatedFlukeCalibrator::SetMeasuredTemperature(double AValue)
{
    std::lock_guard lock(FLock);
    FMeasuredTemperature = AValue;
}

void TSimulatedFlukeCalibrator::SetMeasuredThermocoupleVoltage(double AValue)
{
    std::lock_guard lock(FLock);
    // In volts; answered by "VVAL?" alone and not derived from the temperature.
    FMeasuredTCVoltage = AValue;
}

void TSimulatedFlukeCalibrator::SetThermocoupleOpen(bool AValue)
{
    std::lock_guard lock(FLock);
    // Affects "VAL?" only, which then answers 0 with the mark OPENTC; "VVAL?" still gives the set
    // voltage.
    FThermocoupleOpen = AValue;
}

} // namespace velmora::platform::station
