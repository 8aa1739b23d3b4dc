// The station's digital multimeter on the wire, in two models: the 34410A family (34410A, 34465A,
// 34470A; lines over a loopback TCP port) and the 34401A (lines with CR LF on a serial port). It
// keeps the configuration the SCPI commands set, measures through a replaceable source of the
// value at its input (which the station wires to the calibrator) and answers in the instruments' forms.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedInstrumentAccuracy.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

enum TSimMultimeterModel : std::uint8_t { smm34410A, smm34465A, smm34470A, smm34401A };

enum TSimMultimeterFunction : std::uint8_t { smfDCVoltage, smfACVoltage, smfDCCurrent, smfACCurrent, smfResistance };

// The true value at the input for the configured function (V, A or ohm; AC values as RMS), at
// ANowMs on the simulator's time source.
using TMeasuredValueSource = std::function<double(TSimMultimeterFunction AFunction, std::int64_t ANowMs)>;

// The configuration the commands left, for the station and for tests.
struct TSimMultimeterState {
    TSimMultimeterFunction Function = smfDCVoltage;
    bool AutoRange = true;
    double Range = 10;          // range in force (the one autoranging chose for the last reading)
    double NPLC = 10;
    bool ApertureEnabled = false;
    double Aperture = 0.1;      // s
    bool InputImpedanceAuto = false; // true: high impedance on the low ranges ("HiZ")
    double Bandwidth = 20;      // Hz
    bool AutoZero = true;
    int SampleCount = 1;
    bool TimerSampling = false;
    double SampleInterval = 0.001; // s
    bool ExternalTrigger = false;
    bool Remote = false;
    bool DisplayOn = true;
};

// Threads: ReceiveLine runs on the hosting endpoint's thread; every call takes the simulator's
// lock, so the station reads and sets it from any thread.
class TSimulatedAgilentMultimeter {
public:
    explicit TSimulatedAgilentMultimeter(TSimMultimeterModel AModel = smm34410A, TTimeSource ANow = TTimeSource());

    // One command line without its line end; returns what the multimeter sends back (each answer
    // line ended by LF, on the 34401A by CR LF).
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint (the simulator must outlive it).
    TInstrumentAnswerFunction AnswerFunction();

    // The value source; without one the values set with SetMeasuredValue are read.
    void SetMeasuredValueSource(TMeasuredValueSource ASource);
    void SetMeasuredValue(TSimMultimeterFunction AFunction, double AValue);
    // The reading an external trigger takes now (after "INIT" with "TRIG:SOUR EXT").
    void Trigger();

    TSimMultimeterModel Model() const { return FModel; }
    // The accuracy the multimeter states for its model.
    const TSimAccuracyTable& StatedAccuracy() const;
    TSimMultimeterState State() const;
    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    // The serial number on the instrument's label. The 34410A family answers it in its
    // identification; the 34401A answers 0 there, so a laboratory enters the label's number in its
    // settings.
    QString LabelSerialNumber() const;
    void SetLabelSerialNumber(const QString& ASerial);
    // A silent multimeter answers nothing.
    void SetSilent(bool AValue);
    // The next ACount readings asked with "READ?" are taken but answered with a line that is no
    // number (a reading spoilt on its way).
    void SetGarbledReadings(int ACount);

    // The model's ranges of a function, ascending.
    std::vector<double> Ranges(TSimMultimeterFunction AFunction) const;

private:
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);
    void ConfigureLocked(TSimMultimeterFunction AFunction, const QString& ARange);
    bool SetRangeLocked(TSimMultimeterFunction AFunction, const QString& AValue);
    double ReadingLocked(std::int64_t ANowMs);
    QString ReadingsLocked(int ACount);
    double ValueLocked(TSimMultimeterFunction AFunction, std::int64_t ANowMs) const;
    double RangeFor(TSimMultimeterFunction AFunction, double AValue) const;

    mutable std::mutex FLock;
    TSimMultimeterModel FModel;
    TTimeSource FNow;
    QString FCompany;
    QString FModelText;
    QString FSerial;
    QString FLabelSerial;
    QString FFirmware;
    TSimMultimeterState FState;
    TMeasuredValueSource FSource;
    double FValues[5] = {0, 0, 0, 0, 0};
    QStringList FReceived;
    QStringList FErrors;
    bool FSilent = false;
    int FGarbledReadings = 0;
    bool FInitiated = false;
    std::int64_t FInitTime = 0;
    std::vector<double> FStored; // readings taken by INIT or a trigger, for FETC? and R?
    std::vector<std::int64_t> FStoredDue; // when each timed sample of FStored is taken
};

} // namespace velmora::platform::station
