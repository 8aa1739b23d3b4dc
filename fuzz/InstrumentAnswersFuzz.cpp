// Fuzz target instrument_answers: what the reference instruments answer, fed to their drivers
// through a scripted transport. The first byte chooses: multimeter readings written as the
// instrument writes them (they must parse back to the same values), a raw reading answer, the
// multimeter driver's readings, the calibrator's answer parsing, and the calibrator driver's
// identification and read-backs (resistance, temperature, load compensation, thermocouple
// temperature and voltage). A reading never raises; a calibrator read-back that gets a garbled
// answer raises the signal generator's error and nothing else.
#include "FuzzSupport.h"

#include "core/MessageDialogUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/multimeters/AgilentMultimeter.h"

#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>

namespace instrumentanswersfuzz {
namespace {

using namespace velmora::instruments;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// A transport that answers each query from a function and takes every plain command.
class TScriptedInterface : public TExternalDeviceInterface {
public:
    using TAnswer = std::function<QString(const QString& ACommand)>;
    explicit TScriptedInterface(TAnswer AAnswer) : FAnswer(std::move(AAnswer)) {}

    // The address of the one static record serves as the class identity, so every call,
    // ClassType() included, returns the same pointer.
    static TExternalDeviceInterfaceClass Class()
    {
        static const TExternalDeviceInterfaceClassInfo info{"TScriptedInterface", nullptr};
        return &info;
    }
    TExternalDeviceInterfaceClass ClassType() const override { return Class(); }
    bool IsConnected() override { return true; }
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    void Write(const QString&, int) override {}
    // Succeeds when the scripted answer ends with the awaited text. This too calls FAnswer, so a
    // script that steps through pieces moves on by one here as it does for a read.
    bool Write(const QString& AData, const QString& AWaitForResponse, int, int) override
    {
        return FAnswer(AData).endsWith(AWaitForResponse);
    }
    QString WriteAndRead(const QString& AData, int) override { return FAnswer(AData); }
    QString WriteAndReadFast(const QString& AData) override { return FAnswer(AData); }
    QString WriteAndRead(const QString& AData, const QString&, int, int) override { return FAnswer(AData); }

private:
    // The scripts below capture locals by reference, so those locals are declared before the
    // driver that owns this transport and outlive it.
    TAnswer FAnswer;
};

// Derives from the real driver only to reach FInterface: the scripted transport is put in its
// place and the driver owns it from then on.
class TFuzzAgilent : public TAgilent34410A {
public:
    void UseInterface(std::unique_ptr<TExternalDeviceInterface> AInterface) { FInterface = std::move(AInterface); }
};

class TFuzzFluke : public TFlukeSignalGenerator {
public:
    void UseInterface(std::unique_ptr<TExternalDeviceInterface> AInterface) { FInterface = std::move(AInterface); }
};

// ---------------------------------------------------------------------------------------------
// Multimeter

// Readings as the 344xxA family writes them ("+1.23456789012345670E+00", 17 digits), with or
// without the definite-length block header of "R?".
void CheckReadingsRoundTrip(TFuzzInput& AInput)
{
    const bool block = (AInput.Byte() & 1) != 0;
    QList<double> values;
    QStringList items;
    // Each value takes 8 bytes and at most 32 are read; a tail shorter than 8 bytes is ignored.
    while (AInput.Left() >= 8 && values.size() < 32) {
        double value = AInput.Raw<double>();
        // NaN compares unequal even to itself, so the exact comparison at the end would fail on
        // it; an ordinary number takes its place.
        if (std::isnan(value))
            value = 9.91e37; // the instrument's "not a number" reading
        values.append(value);
        // Format 'E' with 16 decimals gives 17 significant digits, enough for every finite double
        // to parse back to exactly the same value.
        QString item = QString::number(value, 'E', 16);
        if (!item.startsWith(QLatin1Char('-')))
            item.prepend(QLatin1Char('+'));
        items.append(item);
    }
    if (values.isEmpty())
        return;
    QString answer = items.join(QLatin1Char(','));
    // The header is "#", the number of digits in the length, then the length. The single reading
    // +1.5000000000000000E+00 has 23 characters, so its answer starts with "#223". The length
    // covers neither the header nor the newline added below.
    if (block) {
        const QString length = QString::number(answer.size());
        answer = QStringLiteral("#") + QString::number(length.size()) + length + answer;
    }
    const QList<double> parsed = ParseAgilentReadings(answer + QStringLiteral("\n"));
    VELMORA_FUZZ_CHECK_MSG(parsed.size() == values.size(), answer);
    for (qsizetype i = 0; i < values.size(); ++i)
        VELMORA_FUZZ_CHECK_MSG(parsed.at(i) == values.at(i) || (std::isinf(values.at(i)) && parsed.at(i) == values.at(i)),
                               QStringLiteral("%1 parsed as %2").arg(items.at(i), QString::number(parsed.at(i), 'g', 17)));
}

void CheckRawReadings(TFuzzInput& AInput)
{
    const QString answer = QString::fromUtf8(AInput.Rest());
    const QList<double> parsed = ParseAgilentReadings(answer);
    // Each comma separates two fields and each field must yield one reading, even one that is
    // empty or no number: "1,,2" gives three and an empty answer gives one.
    VELMORA_FUZZ_CHECK(parsed.size() == answer.count(QLatin1Char(',')) + 1);
}

// The driver's readings: every query is answered by the next piece of the input, in turn.
void CheckMultimeterDriver(TFuzzInput& AInput)
{
    // Splitting gives at least one piece even for empty input, so the modulo below never divides
    // by zero.
    QList<QByteArray> pieces = velmora::fuzz::SplitAtFF(AInput.Rest());
    int next = 0;
    auto driver = std::make_unique<TFuzzAgilent>();
    driver->UseInterface(std::make_unique<TScriptedInterface>([&](const QString&) {
        // The pieces are used in a circle: with three of them, the fourth query gets the first one
        // again.
        const QByteArray& piece = pieces.at(next++ % pieces.size());
        return QString::fromUtf8(piece);
    }));
    // The results are dropped, as only an exception counts here. The order of the calls decides
    // which piece reaches which reading, so changing it changes what existing inputs exercise.
    driver->ReadIdentification();
    driver->GetDCValue();
    driver->GetACValue(1000);
    driver->GetResistance();
    driver->GetACAValue(50);
    driver->GetRawSample();
    velmora::core::TMeasurementList list;
    driver->EndDecayMeasurement(list);
    driver->ReadDoubleValue(QStringLiteral("FETC?"));
}

// ---------------------------------------------------------------------------------------------
// Calibrator

void CheckCalibratorParsing(TFuzzInput& AInput)
{
    const QString answer = QString::fromUtf8(AInput.Rest());
    // The first three calls only have to return without raising, whatever the text.
    FlukeValueField(answer);
    FlukeStatusOfAnswer(answer);
    FlukeOperationComplete(answer);
    const TFlukeSubType subType = FlukeSubTypeOfModel(answer);
    // Whatever subtype the model text leads to, the traits looked up for it must be its own and
    // not those of another entry.
    VELMORA_FUZZ_CHECK(FlukeModelTraits(subType).SubType == subType);
}

// The values come straight from an input byte modulo 6, so a new entry needs that divisor changed,
// and reordering gives existing inputs another meaning.
enum TReadBack : std::uint8_t { rbIdentify, rbResistance, rbTemperature, rbLoadCompensation, rbTCTemperature, rbTCVoltage };

// The calibrator's answer: the echoed command, the answer lines, the prompt.
QString Answer(const QString& ACommand, const QString& ALines)
{
    // Answer("*OPC?", "1") gives "*OPC?\r\n1\r\n>"; with empty ALines the echo is followed
    // directly by the prompt, without a blank line.
    return ACommand + QStringLiteral("\r\n") + (ALines.isEmpty() ? QString() : ALines + QStringLiteral("\r\n")) +
           QStringLiteral(">");
}

void CheckCalibratorDriver(TFuzzInput& AInput)
{
    const auto readBack = static_cast<TReadBack>(AInput.Byte() % 6);
    const QString fuzzed = QString::fromUtf8(AInput.Rest());
    // The one command whose answer is replaced by the input; resistance and temperature both read
    // back through "OUT?".
    const QString query = readBack == rbIdentify            ? QStringLiteral("*IDN?")
                          : readBack == rbLoadCompensation ? QStringLiteral("LCOMP?")
                          : readBack == rbTCTemperature    ? QStringLiteral("VAL?")
                          : readBack == rbTCVoltage        ? QStringLiteral("VVAL?")
                                                           : QStringLiteral("OUT?");
    // Identification is fuzzed from the start, so that Connect() meets it. For the other
    // read-backs the switch stays off until the driver is connected, so that garbled text reaches
    // only the part under test.
    bool armed = readBack == rbIdentify;
    auto driver = std::make_unique<TFuzzFluke>();
    driver->UseInterface(std::make_unique<TScriptedInterface>([&](const QString& ACommand) {
        const QString command = ACommand.trimmed();
        // The input is returned bare: echo and prompt are there only if the input holds them.
        // Every repeat of the query gets the same text.
        if (armed && command == query)
            return fuzzed;
        if (command == QLatin1String("*IDN?"))
            return Answer(command, QStringLiteral("FLUKE,5520A,9100123,1.6"));
        if (command == QLatin1String("*OPC?"))
            return Answer(command, QStringLiteral("1"));
        if (command == QLatin1String("ISR?"))
            return Answer(command, QStringLiteral("4096"));
        // All other commands, and the chosen query while not yet armed, get just the echo and the
        // prompt.
        return Answer(command, QString());
    }));
    // A refused connection is a valid outcome, for instance after a garbled identification. The
    // call stands outside the try block, so any exception from it, ESignalGeneratorError included,
    // is a finding.
    if (!driver->Connect())
        return;
    armed = true;
    // Only ESignalGeneratorError is accepted, from the setting calls as well as from the
    // read-backs; any other exception goes on to RunInput, which aborts.
    try {
        switch (readBack) {
        case rbIdentify: break;
        case rbResistance:
            driver->SetResistance(100);
            driver->Resistance();
            break;
        case rbTemperature:
            driver->SetRTDType(QStringLiteral("PT385"));
            driver->SetTemperature(25);
            driver->Temperature();
            break;
        case rbLoadCompensation:
            driver->SetCurrent(0.01);
            driver->LoadCompensation();
            break;
        case rbTCTemperature: {
            double value = 0;
            driver->MeasureTCTemperature(value);
            break;
        }
        case rbTCVoltage: {
            double value = 0;
            driver->MeasureTCVoltage(value);
            break;
        }
        }
    } catch (const ESignalGeneratorError&) {
        // the documented answer to a calibrator that did not answer as expected
    }
}

} // namespace
} // namespace instrumentanswersfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    // One fake clock replaces the program's clock before the first input and is shared by all
    // inputs; it is not reset between them.
    static auto clock = std::make_shared<velmora::core::TFakeClock>();
    velmora::core::SetClock(clock);
    // Answers each message dialog with its default result, so that no run waits for a user.
    velmora::core::SetMessageDialogHook([](const QString&, velmora::core::TMsgDlgType, const velmora::core::TMsgDlgButtons&,
                                           velmora::core::TModalResult ADefault, velmora::core::TSoundFile) { return ADefault; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace instrumentanswersfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // The first byte modulo 5 picks the check: 7 gives 2, the multimeter driver. Empty input
        // reads as 0 and ends in the round trip, which returns at once for lack of values.
        switch (input.Byte() % 5) {
        case 0: CheckReadingsRoundTrip(input); break;
        case 1: CheckRawReadings(input); break;
        case 2: CheckMultimeterDriver(input); break;
        case 3: CheckCalibratorParsing(input); break;
        default: CheckCalibratorDriver(input); break;
        }
    });
}
