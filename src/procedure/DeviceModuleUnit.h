// The base of one module of a unit under test: the part of the unit that is calibrated, reported
// and certified on its own. It owns its channels and its test plan, answers which instruments it
// needs, chooses the tests of a step (its own first waiting test that shares the example's setup,
// and one such test per channel), widens limits by the option factors, and names its report files
// and certificate number. Module families derive from it, build the plans and measure. Used on the
// procedure thread; the report phase reads a module after the procedure has ended.
#pragma once

#include "instruments/settings/ExtDevice.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::devices {
class TUnitUnderTestChannelsCount;
} // namespace velmora::devices

namespace velmora::erp {
class TERPIsoCalibrations;
class TERPSerial;
} // namespace velmora::erp

namespace velmora::instruments {
class TChargeAdapterProps;
enum TFlukeSubType : std::uint8_t;
} // namespace velmora::instruments

namespace velmora::procedure {

class TProcedureXMLOverviewReport;

// "None", "Adjustment", "Check"; "Unknown" for any other value.
QString CalibrationStepToString(TCalibrationStep AStep);
// The group captions of the procedure ("Motherboard", "Init/Prepare", ...); "Unknown" for any
// value outside the groups.
QString TestGroupTypeToString(TTestGroupType AGroup);
// The group element of the procedure files ("Motherboard", "Init", "AI" for both analog input
// groups, ...); "Unknown" for any value outside the groups.
QString TestGroupTypeToXMLName(TTestGroupType AGroup);
// Every group, in the order the procedure runs them.
inline constexpr TTestGroupType AllTestGroupTypes[] = {
    tgMotherboard, tgPrepare, tgRatiometricSupply, tgAI,  tgAIHV,      tgTC,   tgResistance,
    tgNoiseFloor,  tgFilters, tgAO,                tgTEDS, tgExcitation, tgBridge, tgCharge,
    tgCounters,    tgDO,      tgHC,                tgMEMSAngle, tgMEMS};

enum TTemperatureType : std::uint8_t { ttUnknown, ttBeforeCalibration, ttAfterCalibration };

// One device temperature for the result file, as the family reads it from the device.
struct TTemperature {
    std::int32_t Index = 0;
    TTemperatureType Type = ttUnknown;
    bool Valid = false;
    float Temperature = 0;
};

class TDeviceModule {
public:
    using TTestList = std::vector<std::unique_ptr<TSingleTest>>;
    using TChannelList = std::vector<std::unique_ptr<TModuleChannel>>;
    using TExtDeviceList = std::vector<std::unique_ptr<instruments::TExtDevice>>;

    TDeviceModule();
    virtual ~TDeviceModule();
    TDeviceModule(const TDeviceModule&) = delete;
    TDeviceModule& operator=(const TDeviceModule&) = delete;

    // ---- What a family answers (the base answers are the common case) ----

    // The test device prepares only modules that answer true (families answer from the firmware).
    virtual bool IsSupportedVersion() const;
    virtual bool GetNeedsGroundedCalibrator() const;
    virtual bool GetNeedsInclinometer() const;
    virtual bool GetNeedsCalibrator() const;
    // True unless ISO 17025 calibration is enabled in the options.
    virtual bool GetNeedsMultimeter() const;
    virtual bool GetNeedsFunctionGenerator() const;
    virtual bool GetNeedsDuvEzi() const;
    virtual bool GetNeedsTerminationForNoiseFloorTests() const;
    virtual bool GetNeedsTerminationForFilterTests() const;
    virtual bool GetNeedsTimingSource() const;
    virtual instruments::TChargeAdapterType GetNeedsChargeAdapterType() const;
    // Families append operator warnings, one per line.
    virtual void GetUserWarnings(QStringList& ALines) const;
    virtual bool GetNeedsChromaSigGen() const;
    virtual bool GetNeedsRefMultimeter() const;
    virtual bool GetNeedsTDKSigGen() const;
    virtual bool GetNeedsUUTMultimeter() const;
    // Families give analog tests their expected adjustment-gain window in adjustment runs.
    virtual void InitAdjustmentGainLimits(TSingleTest& ATest);
    // Clears the channel list; families add their channels.
    virtual void InitModuleChannels();
    // Every test takes the pass index of its channel (0 for a channel index outside the list); a
    // module without channels keeps the indexes its builder set.
    virtual void InitTestPassIndices();
    virtual void PrepareAdjustment();
    virtual void PrepareCheck();
    virtual void PrepareSRCheck();
    virtual void PrepareISO17025Check();
    virtual std::int32_t GetChargeHPFilterCount(std::int32_t ARangeIndex) const;
    // In Hz; -1 here.
    virtual double GetChargeHPFilter(std::int32_t ARangeIndex, std::int32_t AFilterIndex) const;
    // The first filter index whose frequency is AFrequency (relative 1e-12), else -1.
    virtual std::int32_t GetChargeHPFilterIndex(std::int32_t ARangeIndex, double AFrequency) const;
    virtual QString GetSerialNumber() const = 0;
    virtual QString GetSystemSN() const;
    virtual void GetSupportedDuvEziTypes(std::vector<instruments::TDuvEziType>& AList) const;
    virtual void GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const;
    virtual void UpdateChannelOffsets();
    // Sets the step and the procedure name, rebuilds the channels, forgets the instruments and
    // builds the plan of the step (none for csNone, and none for an ISO 17025 check of a module
    // that does not support it).
    virtual void PrepareModule(TCalibrationStep ACalibrationStep);
    // The plan for the specifications files, without a device: AChannelsCount analog input channels.
    virtual void WriteSpecsPrepareModule(TCalibrationStep ACalibrationStep, std::int32_t AChannelsCount,
                                         bool AIsISO17025Calibration);
    // The step of the engine: families prepare instruments and unit for CurrentTest and
    // ModuleTests, measure (false: the tests need another step) and finish the tests. The base
    // writes a procedure log line; PerformCurrentTest answers true.
    virtual void PrepareCurrentTest();
    virtual void FinishCurrentTest();
    virtual bool PerformCurrentTest();
    virtual void PrepareTestGroup(TTestGroupType AGroup);
    // The Module element of the result file; families call this first and append their elements.
    virtual void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode);
    // Writes the result file of the module: the header of the run, then every test that was
    // started, and records the file in the overview report. The file appears complete or not at
    // all. A file that cannot be created raises core::EStreamError; a failure while writing it (or
    // recording it) shows "Failed to create file: " + AFileName and answers false, leaving no file
    // under that name, so that the report phase skips the module. True when the file is written.
    virtual bool WriteXML(const QString& AFileName);
    // AText lists the hardware-version changes the module needs; with ADoChange the module makes
    // them. False (and no text) here.
    virtual bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange);
    virtual bool HasLemoCounters() const;
    virtual QString GetReportFolder() const = 0;
    virtual std::int32_t GetReportModuleIndex() const;
    virtual void UpdateUnderWarrantyFlag();
    // Families read the device temperatures into AList.
    virtual void UpdateTemperatureList(TTemperatureType AType, std::vector<TTemperature>& AList);
    // Both drifts known (non-zero).
    virtual bool GetISO17025CalibrationValid() const;
    virtual bool GetSupportsISO17025Calibration() const;
    virtual double GetMaxAIGainDrift() const;
    virtual double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const;
    // core::Exception "AI ADC bit count is not defined" here.
    virtual std::int32_t GetAIADCBitCount() const;
    // core::Exception "AI ADC resolution uncertainty is not defined" here.
    virtual double GetAIADCResolution(double ARangeMax) const;

    // ---- Test selection ----

    // The first test of the group in plan order that is waiting in the current pass.
    TSingleTest* FindNextTest(TTestGroupType AGroup) const;
    // A waiting test of the group in the current pass: the engine then asks FindNextTest for it.
    virtual bool NeedsTestGroup(TTestGroupType AGroup) const { return FindNextTest(AGroup) != nullptr; }
    // The plan holds a test of the group (any status, any pass).
    bool HasTestGroup(TTestGroupType AGroup) const;
    std::int32_t NumOfTests(TTestGroupType AGroup) const;
    // Tests of the group whose status is not done.
    std::int32_t NumOfUnfinishedTests(TTestGroupType AGroup) const;
    // Every test done; true for an empty plan.
    bool AllTestsFinished() const;
    // A started or finished test of the group failed / warned.
    bool TestGroupFailed(TTestGroupType AGroup) const;
    bool TestGroupWarn(TTestGroupType AGroup) const;
    // The largest percent of tolerance of the group's finished tests, from 0.
    double TestGroupPercOfTol(TTestGroupType AGroup) const;
    bool TestProcedureFailed() const;
    // The first waiting test of the current pass that shares the example's setup.
    TSingleTest* FindNextTest(const TSingleTest& ATestExample) const;
    // The same on module channel AChIndex.
    TSingleTest* FindChannelTest(const TSingleTest& ATestExample, std::int32_t AChIndex) const;
    // Chooses CurrentTest and ModuleTests (at most one per channel) for a step of the example's
    // set; false when the module sits the step out.
    bool FindCurrentTest(const TSingleTest& ATestExample, std::int32_t AStep);
    // The test itself; otherwise never with a separate connection or across groups, else as the
    // kind answers.
    bool IsSameTestSetup(const TSingleTest& ATest, const TSingleTest& ATestExample) const;
    // Multiplies every test's limits by the options' factor of its group.
    void InitTestTolerances();
    std::int32_t GetMaxPassIndex() const;

    // ---- Plan and instruments ----

    // Appends a test to the plan and answers it.
    template <typename T>
    T& AddTest(std::unique_ptr<T> ATest)
    {
        T& test = *ATest;
        FTests.push_back(std::move(ATest));
        return test;
    }
    TModuleChannel& AddChannel(std::unique_ptr<TModuleChannel> AChannel);
    // Lists the record unless an equal one (same serial, description, name and company) is listed.
    void AddExternalDevice(std::unique_ptr<instruments::TExtDevice> ADevice);
    // The same with a copy of ADevice.
    void AddExternalDevice(const instruments::TExtDevice& ADevice);
    // Calls the family's UpdateTemperatureList with the module's list.
    void UpdateTemperatureList(TTemperatureType AType);

    // ---- Report files ----

    // Folder + "Adjustment"/"Report"/"Custom" + "_" + serial + "_" + ddmmyy + "_" + Index + ".xml"
    // with the smallest free Index from 1; a standard check gets the certificate number serial +
    // "-" + ddmmyy (+ "-" + Index above 1), other runs none. "/" and "\" in the serial become "_";
    // a serial that is "." or ".." raises core::Exception.
    void GetReportFileName(const QString& AFolder, QString& AFileName, std::int32_t& AIndex);
    // The ISO 17025 report: certificate C = (system serial, else serial) + "-" + calibration id,
    // Index 0 when C.pdf is not stored with the ERP calibration yet, else the first free C_i.pdf;
    // the file is Folder + "Adjustment"/"ReportISO17025"/"Custom" + "_" + serial + "-" +
    // calibration id + "_" + (Index + 1) + ".xml"; a standard check gets C (+ "_" + Index from 1).
    void GetISO17025ReportFileName(const QString& AFolder, QString& AFileName, std::int32_t& AIndex);
    // A check run without a special check.
    bool IsStandardCheck() const;
    // Writes the specifications file of the prepared plan: every planned test, whatever its
    // status. Errors raise (core::EStreamError for the file); no part of a file is left behind.
    void WriteSpecsXML(const QString& AFileName);
    // The element a test of the group on module channel AChannelIndex goes under: below the root,
    // the "Channel" element with "Index" AChannelIndex + 1 (and "Name" AChannelName when given),
    // each found or created, then its group element; motherboard tests have no channel element.
    core::TVzNode* CreateTestGroupNode(core::TXMLSetup& AXML, std::int32_t AChannelIndex, const QString& AChannelName,
                                       TTestGroupType AGroup) const;
    // The parent of test ATestIndex of the plan: AGroupNode, or its child named by the test's
    // ParentXMLName (found or created) when the kind sets one.
    core::TVzNode* GetParentXMLNode(core::TXMLSetup& AXML, std::int32_t ATestIndex, core::TVzNode* AGroupNode) const;

    // ---- Properties ----

    TModuleChannel* FirstCh() const { return FModuleChannels.empty() ? nullptr : FModuleChannels.front().get(); }
    bool HasCurrentTest() const { return FCurrentTest != nullptr; }
    double AIOffsetDrift() const { return GetMaxAIOffsetDrift(0); }
    QString SerialNumber() const { return GetSerialNumber(); }
    QString SystemSerialNumber() const { return GetSystemSN(); }
    bool NeedsGroundedCalibrator() const { return GetNeedsGroundedCalibrator(); }
    bool NeedsInclinometer() const { return GetNeedsInclinometer(); }
    bool NeedsSigGen() const { return GetNeedsCalibrator(); }
    bool NeedsMultimeter() const { return GetNeedsMultimeter(); }
    bool NeedsFunctionGenerator() const { return GetNeedsFunctionGenerator(); }
    bool NeedsDuvEzi() const { return GetNeedsDuvEzi(); }
    bool NeedsTerminationForNoiseFloorTests() const { return GetNeedsTerminationForNoiseFloorTests(); }
    bool NeedsTerminationForFilterTests() const { return GetNeedsTerminationForFilterTests(); }
    bool NeedsTimingSource() const { return GetNeedsTimingSource(); }
    bool NeedsChromaSigGen() const { return GetNeedsChromaSigGen(); }
    bool NeedsRefMultimeter() const { return GetNeedsRefMultimeter(); }
    bool NeedsTDKSigGen() const { return GetNeedsTDKSigGen(); }
    bool NeedsUUTMultimeter() const { return GetNeedsUUTMultimeter(); }
    instruments::TChargeAdapterType NeedsChargeAdapterType() const { return GetNeedsChargeAdapterType(); }

    bool NeedsSeparateConnection() const { return FNeedsSeparateConnection; }
    void SetNeedsSeparateConnection(bool AValue) { FNeedsSeparateConnection = AValue; }
    bool NeedsCalibratedDevice() const { return FNeedsCalibratedDevice; }
    void SetNeedsCalibratedDevice(bool AValue) { FNeedsCalibratedDevice = AValue; }
    bool MultiPass() const { return FMultiPass; }
    void SetMultiPass(bool AValue) { FMultiPass = AValue; }
    const instruments::TExtDeviceDataComparer& ExtDeviceComparer() const { return FExtDeviceComparer; }
    erp::TERPSerial* ERPSerial() const { return FERPSerial; }
    void SetERPSerial(erp::TERPSerial* AValue) { FERPSerial = AValue; }
    erp::TERPIsoCalibrations* ERPIsoCalibrations() const { return FERPIsoCalibrations; }
    void SetERPIsoCalibrations(erp::TERPIsoCalibrations* AValue) { FERPIsoCalibrations = AValue; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    const TChannelList& ModuleChannels() const { return FModuleChannels; }
    const TExtDeviceList& ModuleExtDevices() const { return FModuleExtDevices; }
    TCalibrationStep CalibrationStep() const { return FCalibrationStep; }
    void SetCalibrationStep(TCalibrationStep AValue) { FCalibrationStep = AValue; }
    instruments::TChargeAdapterProps& ChargeAdapterProps() const { return *FChargeAdapterProps; }
    const TTestList& Tests() const { return FTests; }
    TSingleTest* CurrentTest() const { return FCurrentTest; }
    const std::vector<TSingleTest*>& ModuleTests() const { return FModuleTests; }
    std::int32_t CurrentTestStep() const { return FCurrentTestStep; }
    std::int32_t CurrentPass() const { return FCurrentPass; }
    void SetCurrentPass(std::int32_t AValue) { FCurrentPass = AValue; }
    bool SkipPassInitialization() const { return FSkipPassInitialization; }
    void SetSkipPassInitialization(bool AValue) { FSkipPassInitialization = AValue; }
    const QString& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString& AValue) { FDeviceName = AValue; }
    const QString& ModuleName() const { return FModuleName; }
    void SetModuleName(const QString& AValue) { FModuleName = AValue; }
    std::int32_t ModuleIndex() const { return FModuleIndex; }
    void SetModuleIndex(std::int32_t AValue) { FModuleIndex = AValue; }
    const QString& ShortIdx() const { return FShortIdx; }
    void SetShortIdx(const QString& AValue) { FShortIdx = AValue; }
    const QString& LongIdx() const { return FLongIdx; }
    void SetLongIdx(const QString& AValue) { FLongIdx = AValue; }
    devices::TUnitUnderTestChannelsCount& ChannelOffsets() const { return *FChannelOffsets; }
    const QString& ProcedureName() const { return FProcedureName; }
    const QString& ProcedureVersion() const { return FProcedureVersion; }
    void SetProcedureVersion(const QString& AValue) { FProcedureVersion = AValue; }
    const QString& XLSTemplate() const { return FXLSTemplate; }
    void SetXLSTemplate(const QString& AValue) { FXLSTemplate = AValue; }
    const QString& UserComment() const { return FUserComment; }
    void SetUserComment(const QString& AValue) { FUserComment = AValue; }
    const QString& FoundLeftString() const { return FFoundLeftString; }
    void SetFoundLeftString(const QString& AValue) { FFoundLeftString = AValue; }
    const QString& CertificateNumber() const { return FCertificateNumber; }
    TProcedureXMLOverviewReport* OverviewReport() const { return FOverviewReport; }
    void SetOverviewReport(TProcedureXMLOverviewReport* AValue) { FOverviewReport = AValue; }
    bool HasBivane() const { return FHasBivane; }
    void SetHasBivane(bool AValue) { FHasBivane = AValue; }
    const std::vector<TTemperature>& TemperatureList() const { return FTemperatureList; }

    // The class named in the module's log lines; families answer their own.
    virtual QString ClassName() const;

protected:
    // A procedure log line "Module=<name> Index=<long index>" tagged with AMethod.
    void LogModuleStep(const QString& AMethod) const;

    bool FNeedsSeparateConnection = false;
    bool FNeedsCalibratedDevice = false;
    bool FMultiPass = false;
    instruments::TExtDeviceDataComparer FExtDeviceComparer;
    erp::TERPSerial* FERPSerial = nullptr;
    erp::TERPIsoCalibrations* FERPIsoCalibrations = nullptr;
    bool FEnabled = false;
    TChannelList FModuleChannels;
    TExtDeviceList FModuleExtDevices;
    TCalibrationStep FCalibrationStep = csNone;
    std::unique_ptr<instruments::TChargeAdapterProps> FChargeAdapterProps;
    TTestList FTests;
    TSingleTest* FCurrentTest = nullptr;
    std::vector<TSingleTest*> FModuleTests;
    std::int32_t FCurrentTestStep = 0;
    std::int32_t FCurrentPass = 0;
    bool FSkipPassInitialization = false;
    QString FDeviceName;
    QString FModuleName = QStringLiteral("Unknown");
    std::int32_t FModuleIndex = 0;
    QString FShortIdx = QStringLiteral("?");
    QString FLongIdx = QStringLiteral("Undef");
    std::unique_ptr<devices::TUnitUnderTestChannelsCount> FChannelOffsets;
    QString FProcedureName = QStringLiteral("Unknown");
    QString FProcedureVersion = QStringLiteral("Unknown");
    QString FXLSTemplate;
    QString FUserComment;
    QString FFoundLeftString;
    QString FCertificateNumber;
    TProcedureXMLOverviewReport* FOverviewReport = nullptr;
    bool FHasBivane = false;
    std::vector<TTemperature> FTemperatureList;
};

} // namespace velmora::procedure
