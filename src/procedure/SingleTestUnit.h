// The base of every calibration test kind: status, pass, group, channel, verdict, percent of
// tolerance and uncertainty, with the one rule that turns a percentage into pass, warning or fail;
// and the range test that every analog-input kind measures through. Tests are created, run and
// finished on the procedure thread; reports read them only after the procedure has ended.
#pragma once

#include "core/runtime/DateTime.h"
#include "instruments/testboard/TestBoardConstsUnit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::instruments {
class TFactoryUncertaintyHelper;
} // namespace velmora::instruments

namespace velmora::procedure {

enum TTestStatus : std::uint8_t { tsWaiting, tsWorking, tsDone };
enum TTestResult : std::uint8_t { trNone, trPass, trFail, trWarn };
enum TCalibrationStep : std::uint8_t { csNone, csAdjustment, csCheck };
// The procedure runs the groups in this order.
enum TTestGroupType : std::uint8_t {
    tgMotherboard, tgPrepare, tgRatiometricSupply, tgAI, tgAIHV, tgTC, tgResistance, tgNoiseFloor,
    tgFilters, tgAO, tgTEDS, tgExcitation, tgBridge, tgCharge, tgCounters, tgDO, tgHC, tgMEMSAngle, tgMEMS
};

class TSingleTest {
public:
    using TTestFinishedEvent = std::function<void(TSingleTest* ASender)>;

    TSingleTest();
    virtual ~TSingleTest();
    TSingleTest(const TSingleTest&) = delete;
    TSingleTest& operator=(const TSingleTest&) = delete;

    virtual QString GetDescription() const;
    // A failure explanation for reports: the reason a test could not be measured (empty unless
    // FailWithReason gave one); kinds add their own details to it.
    virtual QString GetDetailString() const;
    // True when the kind also judges its result during an adjustment run.
    virtual bool GetAdjustmentCheckSupported() const;
    virtual double GetPercentOfTolerance() const;
    virtual void SetCalibrationStep(TCalibrationStep AValue);
    // The base test fields of the result file's test element.
    virtual void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode);
    // The test's part of the specifications file.
    virtual void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode);
    // Kinds multiply their limits by AFactor; nothing here.
    virtual void IncreaseTolerance(double AFactor);
    // Whether this waiting test can be measured in the same step as AExample, another test of the
    // same group: kinds that can share a step answer from their own setup (both tests of the kind,
    // agreeing in what the stimulus depends on). The module has already answered the test itself,
    // a module that needs its own connection and tests of different groups. False here.
    virtual bool SharesSetupWith(const TSingleTest& AExample) const;

    // TestTime := now, status working.
    void StartTest();
    // Passed (or an adjustment run of a kind without adjustment check) gives 0 % and a pass,
    // otherwise 100 % and a fail; the has-percentage flag is cleared.
    void FinishTest(bool APassed);
    // Stores the percentage (0 in an adjustment run of a kind without adjustment check) and judges
    // it by GetResultFromPercent. A percentage that is no number after a reading that found no
    // samples (SamplesCount below 0), or a point of the kind whose reading found none, finishes
    // the test as FinishTestFailed and marks it NoSamples.
    void FinishTest(double APercentOfTolerance);
    // Done with 100 % and a fail in any run, an adjustment of a kind without adjustment check
    // included: for a test that could not be measured.
    void FinishTestFailed();
    // The reading of the test's channel gave no samples: the test failed without a measured value.
    bool NoSamples() const { return FNoSamples; }
    // What a report line shows after the description: the kind's detail, or for a test without
    // samples the words that say so (never a value that is no number).
    QString ResultDetail() const;
    // FinishTestFailed for a test that is not to be measured at all, with the reason its report
    // line shows.
    void FailWithReason(const QString& AReason);
    const QString& FailureReason() const { return FFailureReason; }
    // |percent| below the warning limit of the options passes, below 100 warns, else (NaN too)
    // fails; trNone while no percentage is set.
    TTestResult GetResultFromPercent() const;

    QString Description() const { return GetDescription(); }
    double PercentOfTolerance() const { return GetPercentOfTolerance(); }
    void SetPercentOfTolerance(double AValue) { FPercentOfTolerance = AValue; }
    // The last result came from a percentage, or a non-negative percentage is stored.
    bool HasPercentOfTolerance() const { return FHasPercentOfTolerance || FPercentOfTolerance >= 0; }
    TCalibrationStep CalibrationStep() const { return FCalibrationStep; }

    std::int32_t MultiPassIndex() const { return FMultiPassIndex; }
    void SetMultiPassIndex(std::int32_t AValue) { FMultiPassIndex = AValue; }
    TTestResult TestResult() const { return FTestResult; }
    void SetTestResult(TTestResult AValue) { FTestResult = AValue; }
    instruments::TFactoryUncertaintyHelper& UncertaintyCalcHelper() const { return *FUncertaintyCalcHelper; }
    double TypeAUncertainty() const { return FTypeAUncertainty; }
    void SetTypeAUncertainty(double AValue) { FTypeAUncertainty = AValue; }
    double Uncertainty() const { return FUncertainty; }
    void SetUncertainty(double AValue) { FUncertainty = AValue; }
    std::int32_t SamplesCount() const { return FSamplesCount; }
    void SetSamplesCount(std::int32_t AValue) { FSamplesCount = AValue; }
    core::TDateTime TestTime() const { return FTestTime; }
    void SetTestTime(core::TDateTime AValue) { FTestTime = AValue; }
    TTestStatus TestStatus() const { return FTestStatus; }
    void SetTestStatus(TTestStatus AValue) { FTestStatus = AValue; }
    const TTestFinishedEvent& OnTestFinished() const { return FOnTestFinished; }
    void SetOnTestFinished(TTestFinishedEvent AValue) { FOnTestFinished = std::move(AValue); }
    TTestGroupType TestGroupType() const { return FTestGroupType; }
    void SetTestGroupType(TTestGroupType AValue) { FTestGroupType = AValue; }
    std::int32_t ModuleChIndex() const { return FModuleChIndex; }
    void SetModuleChIndex(std::int32_t AValue) { FModuleChIndex = AValue; }
    const QString& ModuleChName() const { return FModuleChName; }
    void SetModuleChName(const QString& AValue) { FModuleChName = AValue; }
    const QString& ParentXMLName() const { return FParentXMLName; }
    void SetParentXMLName(const QString& AValue) { FParentXMLName = AValue; }
    const QString& XMLName() const { return FXMLName; }
    void SetXMLName(const QString& AValue) { FXMLName = AValue; }
    const QString& ReportDescription() const { return FReportDescription; }
    void SetReportDescription(const QString& AValue) { FReportDescription = AValue; }
    const QString& ReportDescriptionColName() const { return FReportDescriptionColName; }
    void SetReportDescriptionColName(const QString& AValue) { FReportDescriptionColName = AValue; }

protected:
    // An adjustment run of a kind that does not judge itself during adjustment.
    bool IsUncheckedAdjustment() const;
    // How long the test's reading waited for its signal, in ms, for the procedure log; -1 when
    // the kind has no such wait.
    virtual std::int32_t ReadingWaitMs() const { return -1; }
    // Whether the kind's measured value is a number; a kind whose percentage stays a number
    // without one (a fixed 100 %) answers from its own value.
    virtual bool HasMeasuredValue() const { return true; }
    // Whether a point of a kind that reads several points got no samples from its reading and so
    // has no measured value; false for a kind with one reading.
    virtual bool HasPointWithoutSamples() const { return false; }

    std::int32_t FMultiPassIndex = 0;
    TTestResult FTestResult = trNone;
    std::unique_ptr<instruments::TFactoryUncertaintyHelper> FUncertaintyCalcHelper;
    double FTypeAUncertainty = 0;
    double FUncertainty = 0;
    std::int32_t FSamplesCount = 0;
    core::TDateTime FTestTime = 0;
    TTestStatus FTestStatus = tsWaiting;
    TTestFinishedEvent FOnTestFinished;
    TTestGroupType FTestGroupType = tgMotherboard;
    std::int32_t FModuleChIndex = 0;
    QString FModuleChName;
    TCalibrationStep FCalibrationStep = csNone;
    double FPercentOfTolerance = -1.0; // -1: no percentage set
    bool FHasPercentOfTolerance = false;
    bool FNoSamples = false;
    QString FParentXMLName;
    QString FXMLName = QStringLiteral("NotDefined");
    QString FReportDescription;
    QString FReportDescriptionColName;
    QString FFailureReason;
};

// A test measured through an analog input at a range and sample rate. The fluent setters return
// the same test so that plan builders can chain them.
class TSRRangeTest : public TSingleTest {
public:
    TSRRangeTest();

    // "SR: <rate>", "Range: <name>" and "Bivane", each when present, joined by ", ".
    QString GetDescription() const override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    virtual bool HasRange() const;
    virtual bool HasRangeIndex() const;
    virtual bool HasSampleRate() const;
    virtual bool HasMeasurementType() const;
    virtual bool HasLPFilter() const;
    virtual bool HasHPFilter() const;
    virtual bool HasInputType() const;
    virtual bool HasBivane() const;
    // Twenty sample periods in milliseconds, clamped to 500..10000 (10000 without a rate).
    virtual std::int32_t GetWaitTime() const;
    std::int32_t ReadingWaitMs() const override { return GetWaitTime(); }

    bool HasTestWaitTime() const { return FTestWaitTime > 0; }
    bool HasTestBoardMode() const { return FTestBoardMode != instruments::tbmNone; }
    bool HasDCOffset() const;
    bool HasShortType() const { return FShortType != instruments::stStandard; }
    bool HasMeasureTime() const { return FMeasureTime > 0; }

    TSRRangeTest& InitSRRangeTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate);
    TSRRangeTest& WithRange(const QString& ARange);
    TSRRangeTest& WithRangeIndex(std::int32_t ARangeIndex);
    TSRRangeTest& WithSampleRate(std::int32_t ASampleRate);
    TSRRangeTest& WithMeasurementType(std::int32_t AMeasurementTypeIndex);
    TSRRangeTest& WithLPFilter(std::int32_t ALPFilterIndex);
    TSRRangeTest& WithHPFilter(std::int32_t AHPFilterIndex);
    TSRRangeTest& WithInputType(std::int32_t AInputTypeIndex);
    TSRRangeTest& WithBivane(bool AHasBivane, bool ABivane);
    TSRRangeTest& WithTestWaitTime(std::int32_t ATestWaitTime);
    TSRRangeTest& WithTestBoardMode(instruments::TTestBoardMode ATestBoardMode);
    TSRRangeTest& WithDCOffset(double ADCOffset);
    TSRRangeTest& WithShortType(instruments::TShortType AShortType);
    TSRRangeTest& WithMeasureTime(std::int32_t AMeasureTime);

    // The indexes into the families' per-range tables of adjustment factors.
    void GetFactorIdxs(std::int32_t& ARIdx0, std::int32_t& ARIdx1) const;
    std::int32_t RFactorIdx0() const;
    std::int32_t RFactorIdx1() const;

    std::int32_t RangeIndex() const { return FRangeIndex; }
    const QString& Range() const { return FRange; }
    std::int32_t SampleRate() const { return FSampleRate; }
    std::int32_t MeasurementTypeIndex() const { return FMeasurementTypeIndex; }
    std::int32_t LPFilterIndex() const { return FLPFilterIndex; }
    std::int32_t HPFilterIndex() const { return FHPFilterIndex; }
    std::int32_t InputTypeIndex() const { return FInputTypeIndex; }
    bool Bivane() const { return FBivane; }
    std::int32_t TestWaitTime() const { return FTestWaitTime; }
    instruments::TTestBoardMode TestBoardMode() const { return FTestBoardMode; }
    double DCOffset() const { return FDCOffset; }
    instruments::TShortType ShortType() const { return FShortType; }
    std::int32_t MeasureTime() const { return FMeasureTime; }

    // Public switches of the module families.
    bool IgnoreSRAndRange = false;
    bool HasRatiometricInput = false;
    double RatiometricDCOffset = 0;

protected:
    std::int32_t FRangeIndex = 0;
    QString FRange;
    std::int32_t FSampleRate = 0;
    std::int32_t FMeasurementTypeIndex = 0;
    // Filter indexes start present; only a builder's -1 makes them absent.
    std::int32_t FLPFilterIndex = 0;
    std::int32_t FHPFilterIndex = 0;
    std::int32_t FInputTypeIndex = -1;
    bool FHasBivane = false;
    bool FBivane = false;
    std::int32_t FTestWaitTime = 0;
    instruments::TTestBoardMode FTestBoardMode = instruments::tbmNone;
    double FDCOffset = 0;
    instruments::TShortType FShortType = instruments::stStandard;
    std::int32_t FMeasureTime = 0;
};

} // namespace velmora::procedure
