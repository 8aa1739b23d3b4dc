// The rows of a certificate table: one kind per family of test results. A report generator asks
// every row for the caption, value text and unit of its printed columns by index without knowing
// the kind; the kinds decide which columns they have, hide those that carry nothing for a row and
// print numbers with the user's decimal separator. TTestComparer gives the row order of a group.
// Rows are made by the channel section readers and not changed afterwards except by sorting; a row
// is used by the one thread that generates its report.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::reports {

// One printed column of a row kind: an empty caption means the column does not exist.
struct TTestColumn {
    QString Header;
    QString Data;
    QString Unit;
};

class TTestData {
public:
    TTestData();
    virtual ~TTestData();
    TTestData(const TTestData&) = delete;
    TTestData& operator=(const TTestData&) = delete;

    bool Pass = false;
    QString Description;
    QString DescriptionColumnName;

    QString PassString() const;
    bool HasDescription() const;

    // The kind's own columns, index 0 being its first column.
    virtual QString GetHeaderString(int AIndex) const = 0;
    virtual QString GetDataString(int AIndex) const = 0;
    virtual QString GetUnitString(int AIndex) const = 0;

    // The printed columns: the description column first when the row has a description.
    QString GetRealHeaderString(int AIndex) const;
    QString GetRealDataString(int AIndex) const;
    QString GetRealUnitString(int AIndex) const;

    // The uncertainty rounded to two significant digits; values that cannot be rounded come back
    // unchanged with a warning in the calibration-procedure log.
    double RoundUncertainty(double AValue) const;

protected:
    // The class name the log lines carry.
    virtual QString RowClassName() const = 0;
};

// A row kind whose three texts come from one column function.
class TColumnTestData : public TTestData {
public:
    QString GetHeaderString(int AIndex) const override { return Column(AIndex).Header; }
    QString GetDataString(int AIndex) const override { return Column(AIndex).Data; }
    QString GetUnitString(int AIndex) const override { return Column(AIndex).Unit; }

protected:
    virtual TTestColumn Column(int AIndex) const = 0;
};

class TAnalogTestData : public TColumnTestData {
public:
    std::int32_t SR = 0; // Hz
    QString Range;
    double Measured = 0;
    double Reference = 0;
    double AbsTol = 0;
    double RelTol = 0; // percent
    double MaxTol = 0;
    double PercOfTol = 0;
    double Uncertainty = 0;
    std::int32_t MeasurementIdx = 0;
    std::int32_t InputTypeIdx = 0;
    QString UnitStr;
    std::int32_t CustomSortIdx = 0;
    bool Bivane = false;
    std::int32_t RangeIdx = 0;
    bool IsAIACTest = false;
    std::int32_t Frequency = 0; // Hz
    double TypicalValue = 0;
    double AbsMeasurementError = 0;
    bool IsISO17025AITest = false;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TAnalogTestData"); }
};

class THighCurrentTestData : public TColumnTestData {
public:
    std::int32_t SampleRate = 0;
    QString Range;
    std::int32_t RangeIdx = 0;
    double Measured = 0;
    double Reference = 0;
    double AbsTol = 0;
    double RelTol = 0;
    double MaxTol = 0;
    double PercOfTol = 0;
    std::int32_t MeasurementIdx = 0;
    std::int32_t InputTypeIdx = 0;
    QString UnitStr;
    std::int32_t CustomSortIdx = 0;
    double AbsMeasurementError = 0; // not used

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("THighCurrentTestData"); }
};

// Values in dB.
class TNoiseFloorTestData : public TColumnTestData {
public:
    std::int32_t SR = 0;
    double Measured = 0;
    double Typical = 0;
    double MaxTol = 0;
    double PercOfTol = 0;
    std::int32_t LPFilterIdx = 0;
    double Uncertainty = 0;
    QString Range;
    bool Bivane = false;
    std::int32_t RangeIdx = 0;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TNoiseFloorTestData"); }
};

class TCMRTestData : public TNoiseFloorTestData {
public:
    double Frequency = 0; // Hz
    double MaxCMR = 0;    // dB

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TCMRTestData"); }
};

class TLPFilterTestData : public TColumnTestData {
public:
    QString FilterName;
    QString Range;
    std::int32_t RangeIdx = 0;
    bool Bivane = false;
    std::int32_t SR = 0;
    std::int32_t Freq = 0;
    double Typical = 0;
    double MaxTol = 0;
    double Measured = 0;
    double PercOfTol = 0;
    double AmplUncertainty = 0;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TLPFilterTestData"); }
};

class THPFilterTestData : public TColumnTestData {
public:
    QString FilterName;
    QString Range;
    std::int32_t RangeIdx = 0;
    bool Bivane = false;
    std::int32_t SR = 0;
    double Typical = 0;
    double MaxTol = 0;
    double Measured = 0;
    double PercOfTol = 0;
    double Uncertainty = 0;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("THPFilterTestData"); }
};

class TFuncTestData : public TColumnTestData {
public:
    QString Name;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TFuncTestData"); }
};

// Sub-results as "PASS", "FAIL" or "-" (not tested); ShortTest is kept but not printed.
class TBridgeTestData : public TColumnTestData {
public:
    TBridgeTestData();

    QString BridgeMode;
    QString VoltageTest;
    QString BalancedTest;
    QString DebalancedTest;
    QString ShortTest;
    QString ShuntsTest;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TBridgeTestData"); }
};

// Values in PPM.
class TFreqAccuracyTestData : public TColumnTestData {
public:
    double PercOfTol = 0;
    double MaxTol = 0;
    double FreqError = 0;
    double Uncertainty = 0;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TFreqAccuracyTestData"); }
};

class TVariableTrigTestData : public TColumnTestData {
public:
    TVariableTrigTestData();

    const QString& ChannelName() const { return FChannelName; }
    void SetChannelName(const QString& AValue) { FChannelName = AValue; }
    const QString& PinName() const { return FPinName; }
    void SetPinName(const QString& AValue) { FPinName = AValue; }
    const QString& LevelType() const { return FLevelType; }
    void SetLevelType(const QString& AValue) { FLevelType = AValue; }
    const QString& UnitVoltage() const { return FUnit; }
    void SetUnitVoltage(const QString& AValue) { FUnit = AValue; }
    double TriggerAt() const { return FTriggerAt; }
    void SetTriggerAt(double AValue) { FTriggerAt = AValue; }
    double SetTrigger() const { return FSetTrigger; }
    void SetSetTrigger(double AValue) { FSetTrigger = AValue; }
    double Error() const { return FError; }
    void SetError(double AValue) { FError = AValue; }
    double Limit() const { return FLimit; }
    void SetLimit(double AValue) { FLimit = AValue; }
    double PercOfTol() const { return FPercOfTol; }
    void SetPercOfTol(double AValue) { FPercOfTol = AValue; }
    double Uncertainty() const { return FUncertainty; }
    void SetUncertainty(double AValue) { FUncertainty = AValue; }

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TVariableTrigTestData"); }

private:
    QString FChannelName;
    QString FPinName;
    QString FLevelType;
    QString FUnit;
    double FTriggerAt = 0;
    double FSetTrigger = 0;
    double FError = 0;
    double FLimit = 0;
    double FPercOfTol = 0;
    double FUncertainty = 0;
};

class TChargeTestData : public TColumnTestData {
public:
    std::int32_t SR = 0;
    double Measured = 0;
    double Reference = 0;
    double AbsTol = 0;
    double RelTol = 0;
    double MaxTol = 0;
    double PercOfTol = 0;
    QString UnitStr;
    std::int32_t HPFilterIdx = 0;
    double Uncertainty = 0;
    QString Range;
    bool Bivane = false;
    std::int32_t RangeIdx = 0;

protected:
    TTestColumn Column(int AIndex) const override;
    QString RowClassName() const override { return QStringLiteral("TChargeTestData"); }
};

// The row order of a test group; the keys are those of the left row's kind. Rows of other kinds
// (frequency accuracy) and rows of different kinds compare equal.
class TTestComparer {
public:
    int Compare(const TTestData& ALeft, const TTestData& ARight) const;
    bool operator()(const TTestData& ALeft, const TTestData& ARight) const { return Compare(ALeft, ARight) < 0; }
};

} // namespace velmora::reports
