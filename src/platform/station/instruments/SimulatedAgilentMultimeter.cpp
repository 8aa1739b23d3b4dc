// The station's digital multimeter on the wire.
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"

#include "platform/station/instruments/SimulatedScpiText.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace velmora::platform::station {

namespace {

// The multimeters' overload reading.
constexpr double OverloadReading = 9.9e37;
// The longest a command waits for the other instruments to take in what they were sent before it
// (real ms): far more than a busy machine keeps a simulator's thread from running.
constexpr int MeasureAfterOthersMs = 2000;

// Long SCPI keywords and their short forms, for the headers the simulator understands.
QString ShortHeader(const QString& AHeader)
{
    // Built once, on the first call. The keys are upper-case long forms, so a header in another
    // case passes through unshortened. A query mark is part of the last keyword, which is why
    // "RANGE?" and "FETCH?" have entries of their own beside the plain words.
    static const QHash<QString, QString> shortForms{
        {QStringLiteral("VOLTAGE"), QStringLiteral("VOLT")},   {QStringLiteral("CURRENT"), QStringLiteral("CURR")},
        {QStringLiteral("RESISTANCE"), QStringLiteral("RES")}, {QStringLiteral("CONFIGURE"), QStringLiteral("CONF")},
        {QStringLiteral("RANGE"), QStringLiteral("RANG")},     {QStringLiteral("RANGE?"), QStringLiteral("RANG?")},
        {QStringLiteral("SAMPLE"), QStringLiteral("SAMP")},    {QStringLiteral("COUNT"), QStringLiteral("COUN")},
        {QStringLiteral("SOURCE"), QStringLiteral("SOUR")},    {QStringLiteral("TRIGGER"), QStringLiteral("TRIG")},
        {QStringLiteral("TIMER"), QStringLiteral("TIM")},      {QStringLiteral("BANDWIDTH"), QStringLiteral("BAND")},
        {QStringLiteral("DETECTOR"), QStringLiteral("DET")},   {QStringLiteral("INPUT"), QStringLiteral("INP")},
        {QStringLiteral("IMPEDANCE"), QStringLiteral("IMP")},  {QStringLiteral("SYSTEM"), QStringLiteral("SYST")},
        {QStringLiteral("LOCAL"), QStringLiteral("LOC")},      {QStringLiteral("REMOTE"), QStringLiteral("REM")},
        {QStringLiteral("DISPLAY"), QStringLiteral("DISP")},   {QStringLiteral("FETCH?"), QStringLiteral("FETC?")},
        {QStringLiteral("INITIATE"), QStringLiteral("INIT")},  {QStringLiteral("ABORT"), QStringLiteral("ABOR")},
        {QStringLiteral("APERTURE"), QStringLiteral("APER")},  {QStringLiteral("ENABLE"), QStringLiteral("ENAB")},
        {QStringLiteral("SLOPE"), QStringLiteral("SLOP")},     {QStringLiteral("SENSE"), QStringLiteral("SENS")},
    };
    // Brings a header to the one spelling that ExecuteLocked compares with. "SENSE:VOLTAGE:RANGE"
    // becomes "SENS:VOLT:RANG", loses its first part and gains the default function:
    // "VOLT:DC:RANG". A keyword without an entry stays as it is, so an unknown header reaches the
    // final error branch unchanged.
    QStringList parts = AHeader.split(QLatin1Char(':'));
    for (QString& part : parts)
        part = shortForms.value(part, part);
    // The optional root is dropped only after the shortening, because the test knows just the
    // short form. It also has to go before the DC default is filled in, which looks for VOLT or
    // CURR in the first place.
    if (!parts.isEmpty() && parts.first() == QLatin1String("SENS"))
        parts.removeFirst();
    // VOLT and CURR without DC or AC mean DC
    if (parts.size() >= 2 && (parts.at(0) == QLatin1String("VOLT") || parts.at(0) == QLatin1String("CURR")) &&
        parts.at(1) != QLatin1String("DC") && parts.at(1) != QLatin1String("AC"))
        parts.insert(1, QStringLiteral("DC"));
    // Under CONF the function stands in the second place, so the rule above does not reach it.
    // "CONF:VOLT" becomes "CONF:VOLT:DC", while "CONF:VOLT:AC" already has three parts and is left
    // alone.
    if (parts.size() >= 2 && parts.at(0) == QLatin1String("CONF") &&
        (parts.at(1) == QLatin1String("VOLT") || parts.at(1) == QLatin1String("CURR")) && parts.size() == 2)
        parts.append(QStringLiteral("DC"));
    return parts.join(QLatin1Char(':'));
}

// The function a header path starts with ("VOLT:DC", "CURR:AC", "RES"); false for none.
bool FunctionOfPath(const QString& APath, TSimMultimeterFunction& AFunction)
{
    // Only the start of the path is compared, so "VOLT:DC:RANG:AUTO" gives the same function as
    // "VOLT:DC". The DC or AC part must be present, which ShortHeader sees to. On false AFunction
    // keeps what the caller put there.
    if (APath.startsWith(QLatin1String("VOLT:DC")))
        AFunction = smfDCVoltage;
    else if (APath.startsWith(QLatin1String("VOLT:AC")))
        AFunction = smfACVoltage;
    else if (APath.startsWith(QLatin1String("CURR:DC")))
        AFunction = smfDCCurrent;
    else if (APath.startsWith(QLatin1String("CURR:AC")))
        AFunction = smfACCurrent;
    else if (APath.startsWith(QLatin1String("RES")))
        AFunction = smfResistance;
    else
        return false;
    return true;
}

} // namespace

TSimulatedAgilentMultimeter::TSimulatedAgilentMultimeter(TSimMultimeterModel AModel, TTimeSource ANow)
    : FModel(AModel), FNow(TimeSourceOrSteady(std::move(ANow)))
{
    // SetIdentity takes FLock itself and reads FModel to decide about the label, so it can run
    // here only because the initializer list has already set the model and no lock is held.
    switch (AModel) {
    case smm34410A:
        SetIdentity(QStringLiteral("Agilent Technologies"), QStringLiteral("34410A"), QStringLiteral("MY47000001"),
                    QStringLiteral("2.35-2.35-0.09-46-09"));
        break;
    case smm34465A:
        SetIdentity(QStringLiteral("Keysight Technologies"), QStringLiteral("34465A"), QStringLiteral("MY54500001"),
                    QStringLiteral("A.02.14-02.40-02.14-00.49-03-01"));
        break;
    case smm34470A:
        SetIdentity(QStringLiteral("Keysight Technologies"), QStringLiteral("34470A"), QStringLiteral("MY54600001"),
                    QStringLiteral("A.02.14-02.40-02.14-00.49-03-01"));
        break;
    case smm34401A:
        // As the instrument answers "*IDN?": its serial number is not part of the answer.
        SetIdentity(QStringLiteral("HEWLETT-PACKARD"), QStringLiteral("34401A"), QStringLiteral("0"),
                    QStringLiteral("11-5-2"));
        // Set directly, because SetIdentity leaves the label's number alone on this model.
        FLabelSerial = QStringLiteral("MY41000001");
        break;
    }
}

QString TSimulatedAgilentMultimeter::LabelSerialNumber() const
{
    std::lock_guard lock(FLock);
    return FLabelSerial;
}

void TSimulatedAgilentMultimeter::SetLabelSerialNumber(const QString& ASerial)
{
    std::lock_guard lock(FLock);
    // Changes the label alone; "*IDN?" goes on answering FSerial.
    FLabelSerial = ASerial;
}

const TSimAccuracyTable& TSimulatedAgilentMultimeter::StatedAccuracy() const
{
    // Needs no lock, since FModel is set in the constructor and not changed afterwards. The 34410A
    // leaves the switch and gets the table returned last; the two newer models share one table.
    switch (FModel) {
    case smm34401A: return SimulatedMultimeter34401AAccuracy();
    case smm34465A:
    case smm34470A: return SimulatedMultimeter34465AAccuracy();
    case smm34410A: break;
    }
    return SimulatedMultimeter34410AAccuracy();
}

std::vector<double> TSimulatedAgilentMultimeter::Ranges(TSimMultimeterFunction AFunction) const
{
    // The lists must stay ascending and hold at least one range for each function: RangeFor and
    // SetRangeLocked take the first range that fits, and callers use front() and back() as the
    // smallest and largest without checking for an empty list. No guarded state is read, so the
    // method works with or without FLock held.
    const bool is34401 = FModel == smm34401A;
    const bool isTruevolt = FModel == smm34465A || FModel == smm34470A;
    switch (AFunction) {
    case smfDCVoltage: return {0.1, 1, 10, 100, 1000};
    case smfACVoltage: return {0.1, 1, 10, 100, 750};
    case smfDCCurrent:
        if (is34401)
            return {0.01, 0.1, 1, 3};
        if (isTruevolt)
            return {1e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1, 1, 3, 10};
        return {1e-4, 1e-3, 0.01, 0.1, 1, 3};
    case smfACCurrent:
        if (is34401)
            return {1, 3};
        return {1e-4, 1e-3, 0.01, 0.1, 1, 3};
    case smfResistance:
        if (is34401)
            return {100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
        return {100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    }
    return {};
}

double TSimulatedAgilentMultimeter::RangeFor(TSimMultimeterFunction AFunction, double AValue) const
{
    // the smallest range that holds the value without overload (120 % of the range)
    const std::vector<double> ranges = Ranges(AFunction);
    // With DC voltage 11.5 V stays on the 10 V range, whose limit is 12 V, and 12.5 V goes to the
    // 100 V range. The sign does not matter.
    for (const double range : ranges)
        if (std::fabs(AValue) <= range * 1.2)
            return range;
    // Reached for a value above 120 % of the largest range and for NaN, which fails every
    // comparison. ReadingLocked then turns either into an overload reading.
    return ranges.back();
}

TInstrumentAnswerFunction TSimulatedAgilentMultimeter::AnswerFunction()
{
    // The function holds a plain pointer to this simulator. The wait comes before ReceiveLine
    // takes FLock, so other threads can still read and set the multimeter meanwhile, and the
    // command is carried out whatever the wait came to.
    return [this](const QByteArray& ALine) {
        // A reading shows what the program set on the other instruments before it asked.
        WaitForOtherSimulatedInstrumentsCaughtUp(MeasureAfterOthersMs);
        return ReplyNow(ReceiveLine(QString::fromLatin1(ALine)));
    };
}

QByteArray TSimulatedAgilentMultimeter::ReceiveLine(const QString& ALine)
{
    // The lock is held for the whole line, so no other thread sees or changes the state between
    // two commands of one line. The value source is called under it too.
    std::lock_guard lock(FLock);
    QStringList answers;
    for (const QString& command : SplitScpiCommands(ALine)) {
        // Recorded before it is carried out, so the list also holds commands that end in an error
        // or go unanswered.
        AppendReceivedCommand(FReceived, command);
        ExecuteLocked(command, answers);
    }
    // The silence is tested only after the commands have run: a silent multimeter still changes
    // its configuration, takes readings and queues errors. A line without a query gives an empty
    // result, with no line end.
    if (FSilent || answers.isEmpty())
        return {};
    // "*OPC?;*CAL?" comes back as "1;+0" with a single line end.
    const QByteArray lineEnd = FModel == smm34401A ? QByteArray("\r\n") : QByteArray("\n");
    // several queries in one line are answered in one line, separated by ";"
    return answers.join(QLatin1Char(';')).toLatin1() + lineEnd;
}

void TSimulatedAgilentMultimeter::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    // Runs one command; the caller holds FLock. The branches are tried from the top, and some of
    // them parse the number within their condition. A known header whose number does not parse or
    // is refused there therefore falls through to the last branch: "SAMP:COUN 0" queues -113, not
    // a range error.
    const TScpiCommand raw = ParseScpiCommand(ACommand);
    const QString header = ShortHeader(raw.Header);
    // The upper-case copy serves the keyword comparisons; numbers and ranges are read from the raw
    // text.
    const QString parameter = raw.Parameter.toUpper();
    const bool is34401 = FModel == smm34401A;
    const auto error = [this] { FErrors.append(QStringLiteral("-113,\"Undefined header\"")); };
    // Any other text queues -224 and leaves the field as it was.
    const auto onOff = [&](bool& AField) {
        if (parameter == QLatin1String("ON") || parameter == QLatin1String("1"))
            AField = true;
        else if (parameter == QLatin1String("OFF") || parameter == QLatin1String("0"))
            AField = false;
        else
            FErrors.append(QStringLiteral("-224,\"Illegal parameter value\""));
    };
    // Both are filled inside the conditions below, by ParseSimNumber and FunctionOfPath, and used
    // in the branch that follows. A failed condition may leave a value behind, so a branch must
    // use them only after its own condition has set them.
    double number = 0;
    TSimMultimeterFunction function = smfDCVoltage;

    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModelText + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*RST")) {
        // A reset keeps the remote state. The error queue stays as well: it empties through "*CLS"
        // or by reading it with "SYST:ERR?".
        const bool remote = FState.Remote;
        FState = TSimMultimeterState();
        FState.Remote = remote;
        FStored.clear();
        FStoredDue.clear();
        FInitiated = false;
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("*CAL?")) {
        AAnswers.append(QStringLiteral("+0"));
    } else if (header == QLatin1String("SYST:REM")) {
        FState.Remote = true;
    } else if (header == QLatin1String("SYST:LOC")) {
        FState.Remote = false;
    } else if (header == QLatin1String("SYST:ERR?")) {
        // The oldest error is answered first and removed, so a program repeats the query until it
        // gets "+0".
        AAnswers.append(FErrors.isEmpty() ? QStringLiteral("+0,\"No error\"") : FErrors.takeFirst());
    } else if (header.startsWith(QLatin1String("CONF:")) && FunctionOfPath(header.mid(5), function)) {
        // mid(5) cut off "CONF:", so FunctionOfPath saw a path such as "VOLT:DC".
        ConfigureLocked(function, raw.Parameter);
    } else if (header.endsWith(QLatin1String(":NPLC")) && FunctionOfPath(header, function) &&
               ParseSimNumber(raw.Parameter, number)) {
        // Integration by line cycles and by aperture exclude each other, and the command sent last
        // wins: this one switches the aperture off, "VOLT:DC:APER" switches it on. The number is
        // kept for the multimeter as a whole, not for the function named.
        FState.NPLC = number;
        FState.ApertureEnabled = false;
    } else if (header == QLatin1String("VOLT:DC:APER:ENAB") && !is34401) {
        onOff(FState.ApertureEnabled);
    } else if (header == QLatin1String("VOLT:DC:APER") && !is34401 && ParseSimNumber(raw.Parameter, number)) {
        FState.Aperture = number;
        FState.ApertureEnabled = true;
    } else if (((header == QLatin1String("VOLT:DC:IMP:AUTO") || header == QLatin1String("VOLT:IMP:AUTO")) && !is34401) ||
               (header == QLatin1String("INP:IMP:AUTO") && is34401)) {
        onOff(FState.InputImpedanceAuto);
    } else if (((header == QLatin1String("VOLT:AC:BAND") || header == QLatin1String("CURR:AC:BAND")) && !is34401) ||
               (header == QLatin1String("DET:BAND") && is34401)) {
        // Only these three filter settings exist, and voltage and current share the one field. A
        // value such as 50 queues -222 and changes nothing.
        if (ParseSimNumber(raw.Parameter, number) && (number == 3 || number == 20 || number == 200))
            FState.Bandwidth = number;
        else
            FErrors.append(QStringLiteral("-222,\"Data out of range\""));
    } else if (header.endsWith(QLatin1String(":RANG:AUTO")) && FunctionOfPath(header, function)) {
        // The parameter is parsed into a copy so that a wrong one is reported even when the
        // command names a function that is not selected. The state itself changes only for the
        // selected function.
        bool autoRange = FState.AutoRange;
        onOff(autoRange);
        if (function == FState.Function)
            FState.AutoRange = autoRange;
    } else if (header.endsWith(QLatin1String(":RANG")) && FunctionOfPath(header, function)) {
        // A valid range for a function that is not selected raises no error but is not stored
        // either; see SetRangeLocked.
        if (!SetRangeLocked(function, raw.Parameter))
            FErrors.append(QStringLiteral("-222,\"Data out of range\""));
    } else if (header.endsWith(QLatin1String(":RANG?")) && FunctionOfPath(header, function)) {
        // For the selected function this is the range in force, which under autoranging is the one
        // the last reading chose. No range is stored for the other functions, so they answer their
        // largest.
        AAnswers.append(FormatSimReal(function == FState.Function ? FState.Range : Ranges(function).back()));
    } else if (header.endsWith(QLatin1String(":ZERO:AUTO")) && FunctionOfPath(header, function)) {
        onOff(FState.AutoZero);
    } else if (header == QLatin1String("SAMP:COUN") && ParseSimNumber(raw.Parameter, number) && number >= 1) {
        // The cast drops a fraction, so 2.7 gives 2 samples; the condition keeps the count at 1 or
        // more.
        FState.SampleCount = static_cast<int>(number);
    } else if (header == QLatin1String("SAMP:SOUR")) {
        FState.TimerSampling = parameter == QLatin1String("TIM");
    } else if (header == QLatin1String("SAMP:TIM") && ParseSimNumber(raw.Parameter, number) && number > 0) {
        FState.SampleInterval = number;
    } else if (header == QLatin1String("TRIG:COUN") || header == QLatin1String("TRIG:SLOP")) {
        // one trigger on the rising edge is all the simulated trigger input knows
    } else if (header == QLatin1String("TRIG:SOUR")) {
        FState.ExternalTrigger = parameter == QLatin1String("EXT");
    } else if (header == QLatin1String("INIT")) {
        // A new measurement discards the readings of the one before. FStored and FStoredDue are
        // cleared in the same branch because their entries belong together by index.
        FStored.clear();
        FInitiated = true;
        FInitTime = FNow();
        FStoredDue.clear();
        // Without an external trigger the samples are computed now, also those whose time is still
        // to come. With 3 samples at 0.5 s they are due at 0, 500 and 1000 ms after the start, and
        // the value source is asked for those times, so it must be able to answer ahead of the
        // clock.
        if (!FState.ExternalTrigger) {
            for (int i = 0; i < FState.SampleCount; ++i) {
                const std::int64_t due = FInitTime + static_cast<std::int64_t>(i * FState.SampleInterval * 1000);
                FStored.push_back(ReadingLocked(due));
                FStoredDue.push_back(due);
            }
            // The measurement is complete, so a later Trigger() adds nothing. With an external
            // trigger the flag stays set until Trigger() or "ABOR".
            FInitiated = false;
        }
    } else if (header == QLatin1String("ABOR")) {
        // Only disarms the trigger; stored readings can still be fetched.
        FInitiated = false;
    } else if (header == QLatin1String("READ?")) {
        // The readings are taken before the garbling is looked at, so autoranging still moves the
        // range. One spoilt answer counts once, however many samples it would have held. FStored
        // is not touched.
        const QString readings = ReadingsLocked(FState.SampleCount);
        if (FGarbledReadings > 0) {
            --FGarbledReadings;
            AAnswers.append(QStringLiteral("--------"));
        } else
            AAnswers.append(readings);
    } else if (header == QLatin1String("FETC?")) {
        if (FStored.empty()) // a trigger that has not come yet: the reading is taken now
            FStored.push_back(ReadingLocked(FNow()));
        // The whole store is answered and kept, so a second "FETC?" gives the same values. Due
        // times are not looked at here, unlike in "R?".
        QStringList values;
        for (const double value : FStored)
            values.append(FormatSimReal(value));
        AAnswers.append(values.join(QLatin1Char(',')));
    } else if (header == QLatin1String("R?") && !is34401) {
        // Reads and erases the readings taken so far; timed samples still to come stay.
        QStringList values;
        const std::int64_t now = FNow();
        std::size_t taken = 0;
        // Counts the readings whose time has come. With samples due at 0, 500 and 1000 ms, a query
        // at 600 ms takes two and leaves the third. Stopping at the first later one relies on due
        // times that ascend. A reading from Trigger() or "FETC?" has no due time and counts as
        // taken.
        for (; taken < FStored.size(); ++taken) {
            if (taken < FStoredDue.size() && FStoredDue[taken] > now)
                break;
            values.append(FormatSimReal(FStored[taken]));
        }
        // Both lists lose the same leading entries and so stay in step. FStoredDue can be the
        // shorter one, and the minimum keeps its erase within its end.
        FStored.erase(FStored.begin(), FStored.begin() + std::ptrdiff_t(taken));
        FStoredDue.erase(FStoredDue.begin(), FStoredDue.begin() + std::ptrdiff_t(std::min(taken, FStoredDue.size())));
        const QString data = values.join(QLatin1Char(','));
        // The answer is a block that states its own length: "#", the number of digits of the
        // length, the length, then the data. For 31 characters it starts with "#231"; with nothing
        // due it is "#10".
        const QString length = QString::number(data.size());
        AAnswers.append(QLatin1Char('#') + QString::number(length.size()) + length + data);
    } else if (header == QLatin1String("DISP")) {
        onOff(FState.DisplayOn);
    } else {
        error();
    }
}

void TSimulatedAgilentMultimeter::ConfigureLocked(TSimMultimeterFunction AFunction, const QString& ARange)
{
    // Puts the whole configuration back to its defaults except these two fields. Sample count,
    // trigger source, integration time and a fixed range set earlier are lost, so a program has to
    // send them after "CONF".
    const bool remote = FState.Remote;
    const bool impedance = FState.InputImpedanceAuto;
    FState = TSimMultimeterState();
    FState.Remote = remote;
    FState.InputImpedanceAuto = impedance;
    // Must be set before SetRangeLocked is called, which stores a range only for the selected
    // function.
    FState.Function = AFunction;
    // The largest range stands until the first reading, as the defaults have autoranging on. If
    // the range asked for is refused below, the new function stays selected with this range and
    // autoranging.
    FState.Range = Ranges(AFunction).back();
    if (!ARange.isEmpty() && ARange.toUpper() != QLatin1String("AUTO") && ARange.toUpper() != QLatin1String("DEF") &&
        !SetRangeLocked(AFunction, ARange))
        FErrors.append(QStringLiteral("-222,\"Data out of range\""));
}

bool TSimulatedAgilentMultimeter::SetRangeLocked(TSimMultimeterFunction AFunction, const QString& AValue)
{
    double value = 0;
    const QString text = AValue.trimmed().toUpper();
    const std::vector<double> ranges = Ranges(AFunction);
    double range = 0;
    if (text == QLatin1String("MAX"))
        range = ranges.back();
    else if (text == QLatin1String("MIN"))
        range = ranges.front();
    else if (ParseSimNumber(text, value)) {
        // the smallest range that holds the value
        for (const double candidate : ranges)
            if (std::fabs(value) <= candidate * (1 + 1e-9)) {
                range = candidate;
                break;
            }
    }
    // No range is 0, so 0 means that nothing fitted: the text was no number, or it lay above the
    // largest range, as 1500 does for DC voltage.
    if (range == 0)
        return false;
    // For another function the value is checked and accepted, but nothing is kept.
    if (AFunction == FState.Function) {
        FState.Range = range;
        // Choosing a range ends autoranging until a command turns it on again.
        FState.AutoRange = false;
    }
    return true;
}

double TSimulatedAgilentMultimeter::ValueLocked(TSimMultimeterFunction AFunction, std::int64_t ANowMs) const
{
    // While a source is set, the values from SetMeasuredValue are ignored. FValues is indexed by
    // the function's enum value, so a new function needs a larger array.
    return FSource ? FSource(AFunction, ANowMs) : FValues[AFunction];
}

double TSimulatedAgilentMultimeter::ReadingLocked(std::int64_t ANowMs)
{
    const double value = ValueLocked(FState.Function, ANowMs);
    // The range must be chosen before the overload test, which compares with the range in force.
    // It is also stored, so that "RANG?" and State() show it afterwards.
    if (FState.AutoRange)
        FState.Range = RangeFor(FState.Function, value);
    // On a fixed 10 V range 12.5 V reads as +9.9e37 and -12.5 V as -9.9e37. NaN needs its own
    // test, because it would pass the comparison, and it is given the positive sign.
    if (std::isnan(value) || std::fabs(value) > FState.Range * 1.2)
        return std::copysign(OverloadReading, std::isnan(value) ? 1.0 : value);
    return value;
}

QString TSimulatedAgilentMultimeter::ReadingsLocked(int ACount)
{
    QStringList values;
    // The clock is read once, so the samples lie exactly one interval apart. Nothing waits here:
    // the values for the later times are computed and answered at once.
    const std::int64_t start = FNow();
    for (int i = 0; i < ACount; ++i)
        values.append(FormatSimReal(ReadingLocked(start + static_cast<std::int64_t>(i * FState.SampleInterval * 1000))));
    return values.join(QLatin1Char(','));
}

void TSimulatedAgilentMultimeter::SetMeasuredValueSource(TMeasuredValueSource ASource)
{
    std::lock_guard lock(FLock);
    // The source is called with FLock held, so it must not call this multimeter's locking methods.
    // An empty function brings back the values from SetMeasuredValue.
    FSource = std::move(ASource);
}

void TSimulatedAgilentMultimeter::SetMeasuredValue(TSimMultimeterFunction AFunction, double AValue)
{
    std::lock_guard lock(FLock);
    FValues[AFunction] = AValue;
}

void TSimulatedAgilentMultimeter::Trigger()
{
    std::lock_guard lock(FLock);
    // A trigger without a preceding "INIT" is ignored. One trigger takes one reading, whatever the
    // sample count, and disarms the multimeter until the next "INIT".
    if (FInitiated && FState.ExternalTrigger) {
        FStored.push_back(ReadingLocked(FNow()));
        FInitiated = false;
    }
}

TSimMultimeterState TSimulatedAgilentMultimeter::State() const
{
    std::lock_guard lock(FLock);
    return FState;
}

QStringList TSimulatedAgilentMultimeter::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedAgilentMultimeter::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

void TSimulatedAgilentMultimeter::SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial,
                                              const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModelText = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
    // On the 34401A the answered serial number and the label's differ, so the label is changed
    // through SetLabelSerialNumber instead.
    if (FModel != smm34401A)
        FLabelSerial = ASerial;
}

void TSimulatedAgilentMultimeter::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

void TSimulatedAgilentMultimeter::SetGarbledReadings(int ACount)
{
    std::lock_guard lock(FLock);
    // Replaces what is left of an earlier count; 0 ends the garbling.
    FGarbledReadings = ACount;
}

} // namespace velmora::platform::station
