// The device under calibration as the procedure sees it: an ordered list of modules with their
// planned tests. The engine prepares the modules for a step, then runs a group pass by pass, one
// test set at a time: every enabled module that has a waiting test sharing the example's setup
// takes part in each step, and device families hook into every stage. Around the test loop stand
// the services the main window and the remote run use before and during a run: instrument needs,
// operator warnings and checks, the error text of the preparation, the details of a group and the
// reply about the current test.
//
// Threads: the engine and the hooks run on the procedure thread. UserStop may be written from any
// thread. The remote current-test reply runs on another thread; it reads a copy of the current
// test's state that the engine refreshes under the device lock when a set starts, after every
// step and when the set ends, so it never waits for a set and never sees one half-changed.
#pragma once

#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::core {
class TXMLSetup;
} // namespace velmora::core

namespace velmora::devices {
class TUnitUnderTestChannelsCount;
} // namespace velmora::devices

namespace velmora::erp {
class TERPIsoCalibrations;
class TERPSerial;
} // namespace velmora::erp

namespace velmora::instruments {
enum TFlukeSubType : std::uint8_t;
} // namespace velmora::instruments

namespace velmora::reports {
class TOverviewReportGenerator;
} // namespace velmora::reports

namespace velmora::procedure {

class TDeviceModule;
class TProcedureXMLOverviewReport;

class TTestDevice {
public:
    using TNotifyEvent = std::function<void(TTestDevice* ASender)>;
    using TModuleList = std::vector<std::unique_ptr<TDeviceModule>>;

    TTestDevice();
    virtual ~TTestDevice();
    TTestDevice(const TTestDevice&) = delete;
    TTestDevice& operator=(const TTestDevice&) = delete;

    // ---- Hooks of the device families (the base writes a procedure log line or does nothing) ----

    // Once per group and pass, before any module prepares the group.
    virtual void BeforePrepareTestGroupModules(TTestGroupType AGroup);
    // After every enabled module prepared the group.
    virtual void AfterPrepareTestGroupModules(TTestGroupType AGroup);
    // After the group's last test set.
    virtual void AfterFinishTestGroupModules(TTestGroupType AGroup);
    // The step hooks get the example test of the set and the step number within the set (from 0).
    // Second hook of a step, before the modules prepare.
    virtual void BeforePrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep);
    // After the modules prepared.
    virtual void AfterPrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep);
    // After the modules measured.
    virtual void AfterPerformCurrentTest(TSingleTest& ATest, std::int32_t AStep);
    // First hook of a step, after the modules chose their tests. True here (the answer is unused).
    virtual bool BeforeStartCurrentTest(TSingleTest& ATest, std::int32_t AStep);
    // Last hook of a step, after the modules finished. True here (the answer is unused).
    virtual bool AfterFinishCurrentTest(TSingleTest& ATest, std::int32_t AStep);
    // Enables every module, gives each test the run's step, the adjustment gain windows of an
    // adjustment and the tolerance factors. Families leave modules or tests out and call or repeat
    // this.
    virtual void InitEnabledModules();
    virtual std::int32_t GetNoOfAIChannels() const;
    virtual void UpdateChannelOffsets();
    // Before the first group; false means not ready, with at least one line in the error list.
    // False here: a family must say how it gets ready.
    virtual bool PrepareProcedure();
    // At the end of the test part, also after a stop or a failed preparation.
    virtual bool EndProcedure();
    // After a successful adjustment: writes the results into the device.
    virtual void AdjustDevice();
    // After a full check with calibration-date update: stores today in the device.
    virtual void FixCalibrationDate();
    virtual void GetDeviceSerialNumber(QString& ASerialNumber) = 0;
    // The ERP warranty update of the report phase, by the installed report phase (ReportPhase.h);
    // nothing without one.
    virtual void UpdateUnderWarrantyFlag(bool AUploadToDatabase);
    // The report phase of a good run, on the user interface thread: result files, certificates
    // and their upload, by the installed report phase; nothing without one.
    virtual void WriteReport(bool AUploadToDatabase);
    // After an exception in the test part, where EndProcedure does not run: puts the calibrator
    // in standby and resets the test board when the device needs them, and gives the DAQ
    // application back its settings for normal use when a run left it in calibration mode. Each
    // step is tried on its own; failures are logged. Families add their own instruments.
    virtual void EnterSafeState();

    // ---- The engine ----

    // Prepares every supported module for the step and enables the modules.
    void PrepareDevice(TCalibrationStep AStep);
    void PrepareTestGroup(TTestGroupType AGroup);
    // Runs every waiting test of the group in the current pass, one test set at a time, until no
    // enabled module has one or the user stops. A set still unfinished after MaxStepsPerTestSet
    // steps ends with its unfinished tests failed and a line in the procedure log.
    // core::Exception "PerformTestGroup error: ..." when a module reports a waiting test it
    // cannot return.
    void PerformTestGroup(TTestGroupType AGroup);
    // Far above the steps of any routine (one per filter point or trim setting).
    static constexpr std::int32_t MaxStepsPerTestSet = 1000;
    void FinishTestGroup();
    // Assigns every channel on the calibration test board its pass (the n-th module on a board
    // channel is measured in pass n) and answers the number of passes (at least 1).
    std::int32_t InitPasses();
    void IncreasePass();
    // "Channel <n> (<module long index>)" for every channel of the current pass, joined by CR LF.
    QString CurrentPassModulesString() const;
    // An enabled module still has a waiting test of the group in the current pass.
    bool HasTestGroup(TTestGroupType AGroup) const;
    std::int32_t NumOfTests(TTestGroupType AGroup) const;
    std::int32_t NumOfUnfinishedTests(TTestGroupType AGroup) const;
    // The finished share of all tests of all groups in percent; 100 for a device without tests.
    std::int32_t ProgressPercent() const;
    bool TestProcedureFailed() const;
    bool TestProcedurePassed() const { return !TestProcedureFailed(); }
    void InitProcedureOverviewReport(TProcedureXMLOverviewReport* AReport) { FProcedureXMLOverviewReport = AReport; }
    void InitPDFOverviewReport(reports::TOverviewReportGenerator* AGenerator) { FPDFOverviewReportGenerator = AGenerator; }
    // Copies the text into every enabled module.
    void SetUserComment(const QString& AValue);
    void SetFoundLeftString(const QString& AValue);

    // ---- Services ----

    // Some enabled module needs the instrument.
    bool NeedsDuvEzi() const;
    bool NeedsSigGen() const;
    bool NeedsMultimeter() const;
    bool NeedsChromaSigGen() const;
    bool NeedsTDKSigGen() const;
    bool NeedsRefMultimeter() const;
    bool NeedsUUTMultimeter() const;
    // The first module answer other than catNone.
    instruments::TChargeAdapterType NeedsChargeAdapterType() const;
    // Every enabled module supports the test board (true without enabled modules).
    bool SupportsDuvEziType(instruments::TDuvEziType AType) const;
    // Every enabled module supports the calibrator; always in simulation.
    bool SupportsFlukeSigGenType(instruments::TFlukeSubType AType) const;
    // With a charge adapter: the charge path for the charge group, the bypass for every other.
    void UpdateChargeAdapterMode(TTestGroupType AGroup);
    // Collects the operator warnings of all modules and asks (Abort/Ignore); true means stop.
    bool DisplayUserWarnings();
    // Empty, or the message that the calibrator modules need different output grounding.
    QString CheckGroundedSignalGenerator() const;
    // Lists the hardware-version changes of all modules and lets the operator apply them; false
    // when the operator declines.
    bool CheckSupportedVersion();
    // The error lines joined by CR LF; "Unknown error" without any.
    QString ErrorStr() const;
    // The details lines of the group for the procedure window (caller owns the list).
    QStringList GetTestGroupDetails(TTestGroupType AGroup) const;
    // Appends "test" (with the current test's state, when a set has run) to the reply's "data".
    void GetCurrentTestInfo(core::TXMLSetup& AReply) const;

    // ---- Properties ----

    const TModuleList& Modules() const { return FModules; }
    // Appends a module the device owns; families build their modules with it.
    TDeviceModule& AddModule(std::unique_ptr<TDeviceModule> AModule);
    std::vector<TDeviceModule*>& EnabledModules() { return FEnabledModules; }
    const std::vector<TDeviceModule*>& EnabledModules() const { return FEnabledModules; }
    bool UserStop() const { return FUserStop.load(); }
    void SetUserStop(bool AValue) { FUserStop.store(AValue); }
    TProcedureXMLOverviewReport* OverviewReport() const { return FProcedureXMLOverviewReport; }
    reports::TOverviewReportGenerator* PDFOverviewReportGenerator() const { return FPDFOverviewReportGenerator; }
    const TNotifyEvent& OnTestsPrepared() const { return FOnTestsPrepared; }
    void SetOnTestsPrepared(TNotifyEvent AValue) { FOnTestsPrepared = std::move(AValue); }
    const TNotifyEvent& OnTestsFinished() const { return FOnTestsFinished; }
    void SetOnTestsFinished(TNotifyEvent AValue) { FOnTestsFinished = std::move(AValue); }
    std::int32_t NoOfAIChannels() const { return GetNoOfAIChannels(); }
    void SetNoOfAIChannels(std::int32_t AValue) { FNoOfAIChannels = AValue; }
    // The example test of the running set, or of the last one; nullptr before the first set.
    TSingleTest* CurrentTest() const { return FCurrentTest; }
    erp::TERPSerial* ERPSerial() const { return FERPSerial; }
    void SetERPSerial(erp::TERPSerial* AValue) { FERPSerial = AValue; }
    erp::TERPIsoCalibrations* ERPIsoCalibrations() const { return FERPIsoCalibrations; }
    void SetERPIsoCalibrations(erp::TERPIsoCalibrations* AValue) { FERPIsoCalibrations = AValue; }
    TCalibrationStep CalibrationStep() const { return FCalibrationStep; }
    TTestGroupType CurGroupType() const { return FCurGroupType; }
    QStringList& ErrorList() { return FErrorList; }
    devices::TUnitUnderTestChannelsCount& ChannelOffsets() const { return *FChannelOffsets; }

private:
    // The current test as the remote reply describes it.
    struct TCurrentTestState {
        bool Assigned = false;
        QString Name;
        TTestStatus Status = tsWaiting;
        TTestResult Result = trNone;
        bool IsRangeTest = false;
        bool HasMeasurementType = false;
        std::int32_t MeasurementTypeIndex = 0;
        QString Range;
        std::int32_t SampleRate = 0;
        bool HasInputType = false;
        std::int32_t InputTypeIndex = 0;
        bool HasLPFilter = false;
        std::int32_t LPFilterIndex = 0;
        bool HasHPFilter = false;
        std::int32_t HPFilterIndex = 0;
        bool HasBivane = false;
        bool Bivane = false;
    };

    // Copies the current test's state for the remote reply, under the lock.
    void PublishCurrentTest();
    // One step of the set led by AExample; answers whether every module finished its tests.
    bool PerformTestStep(TSingleTest& AExample, std::int32_t AStep);
    // The end of a set that reached the step limit: the step's unfinished tests of every module fail.
    void FailUnfinishedStepTests(TSingleTest& AExample, std::int32_t ASteps);
    // The IO-control failures of the step: logged, and in internal mode asked about.
    void HandleStepIOControlErrors(const TSingleTest& AExample);
    TDeviceModule* FirstModuleNeeding(TTestGroupType AGroup) const;
    template <typename APredicate>
    bool AnyEnabledModule(APredicate APred) const;

    TModuleList FModules;
    std::vector<TDeviceModule*> FEnabledModules;
    std::atomic<bool> FUserStop{false};
    TProcedureXMLOverviewReport* FProcedureXMLOverviewReport = nullptr;
    reports::TOverviewReportGenerator* FPDFOverviewReportGenerator = nullptr;
    TNotifyEvent FOnTestsPrepared;
    TNotifyEvent FOnTestsFinished;
    std::int32_t FNoOfAIChannels = 8;
    TSingleTest* FCurrentTest = nullptr;
    erp::TERPSerial* FERPSerial = nullptr;
    erp::TERPIsoCalibrations* FERPIsoCalibrations = nullptr;
    mutable std::mutex FSync; // guards FCurrentTestState
    TCurrentTestState FCurrentTestState;
    TCalibrationStep FCalibrationStep = csNone;
    TTestGroupType FCurGroupType = tgMotherboard;
    QStringList FErrorList;
    std::unique_ptr<devices::TUnitUnderTestChannelsCount> FChannelOffsets;
};

} // namespace velmora::procedure
