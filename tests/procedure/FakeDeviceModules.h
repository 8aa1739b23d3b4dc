// Scripted modules and devices for the engine's tests: they record every hook and module call in a
// shared journal, finish their tests when a step measured them, and answer needs and checks as the
// test sets them.
#pragma once

#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace velmora::procedure::proceduretests {

// A plain test of a group on a channel (not a range test).
class TFakeTest : public TSingleTest {
public:
    TFakeTest(TTestGroupType AGroup, std::int32_t AChannel, const QString& AName)
    {
        SetTestGroupType(AGroup);
        SetModuleChIndex(AChannel);
        SetXMLName(AName);
    }
    // Stores the factor and leaves the limits alone, so a test can see how often and by how much a
    // tolerance was to be widened.
    void IncreaseTolerance(double AFactor) override { ToleranceFactors.push_back(AFactor); }
    // Tests with the same setup key share steps.
    bool SharesSetupWith(const TSingleTest& AExample) const override
    {
        // The cast gives null for a test of another class, which then shares nothing. Keys 3 and 3
        // share their steps, while two tests left at the default -1 do not, because a negative key
        // means no sharing.
        const auto* example = dynamic_cast<const TFakeTest*>(&AExample);
        return example != nullptr && SetupKey >= 0 && SetupKey == example->SetupKey;
    }
    std::vector<double> ToleranceFactors;
    int SetupKey = -1;
};

// An analog input test at a range whose first reference is AReference (points +ref, -ref, 0).
inline std::unique_ptr<TAITest> MakeFakeAITest(std::int32_t AChannel, double AReference, std::int32_t ASampleRate)
{
    // AReference serves both as the range label and as the reference value: 10 gives the label
    // "10V" and the reference 10.
    auto test = std::make_unique<TAITest>();
    test->InitAITest(0, QStringLiteral("%1V").arg(AReference), ASampleRate, 0.01, 0.001, AReference,
                     QStringLiteral("V"));
    test->SetModuleChIndex(AChannel);
    return test;
}

// Scripted module: its public fields are the answers to the engine's questions, and its hooks
// write to the journal. PerformCurrentTest decides whether a step measured, and FinishCurrentTest
// relies on that decision to finish the tests or leave them open.
class TFakeModule : public TDeviceModule {
public:
    explicit TFakeModule(const QString& AName, QStringList* AJournal = nullptr, std::int32_t AChannels = 1,
                         std::int32_t ATestBoardChannel = 0)
        : FJournal(AJournal)
    {
        SetModuleName(AName);
        SetLongIdx(AName);
        // Channels are numbered from 0 and mapped to consecutive board channels: three channels
        // starting at board channel 4 get 4, 5 and 6. A negative start gives -1 to all of them
        // instead of counting up from it.
        for (std::int32_t i = 0; i < AChannels; ++i)
            AddBoardChannel(i, ATestBoardChannel < 0 ? -1 : ATestBoardChannel + i);
    }

    TModuleChannel& AddBoardChannel(std::int32_t AIndex, std::int32_t ATestBoardChannel)
    {
        auto channel = std::make_unique<TModuleChannel>(mctAI);
        channel->SetChannelIndex(AIndex);
        channel->SetTestBoardChIdx(ATestBoardChannel);
        return AddChannel(std::move(channel));
    }
    TFakeTest& AddFakeTest(TTestGroupType AGroup, std::int32_t AChannel, const QString& AName)
    {
        return AddTest(std::make_unique<TFakeTest>(AGroup, AChannel, AName));
    }

    QString GetSerialNumber() const override { return Serial; }
    QString GetSystemSN() const override { return SystemSerial; }
    QString GetReportFolder() const override { return QString(); }
    bool IsSupportedVersion() const override { return Supported; }
    bool GetNeedsCalibrator() const override { return NeedsCalibrator; }
    bool GetNeedsGroundedCalibrator() const override { return Grounded; }
    bool GetNeedsDuvEzi() const override { return NeedsBoard; }
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override { return ChargeAdapter; }
    bool GetSupportsISO17025Calibration() const override { return SupportsISO; }
    void GetUserWarnings(QStringList& ALines) const override { ALines << Warnings; }
    bool NeedsTestGroup(TTestGroupType AGroup) const override
    {
        // The flag overrides the base answer, so a module can claim a group that the base class
        // would deny it.
        return ClaimsEveryGroup || TDeviceModule::NeedsTestGroup(AGroup);
    }
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override
    {
        // The text is written even when it is empty, which clears what the caller passed in.
        // Applying the change sets the flag but keeps HWChangeText, so a later call still answers
        // true until the test empties the text.
        AText = HWChangeText;
        if (ADoChange && !HWChangeText.isEmpty())
            HWChangesApplied = true;
        return !HWChangeText.isEmpty();
    }
    void InitModuleChannels() override {} // the channels are the test's
    // The set keeps addresses as identities, so preparing the same test twice leaves one entry.
    void InitAdjustmentGainLimits(TSingleTest& ATest) override { GainLimitTests.insert(&ATest); }
    void PrepareAdjustment() override { Record(QStringLiteral("PrepareAdjustment")); }
    void PrepareCheck() override { Record(QStringLiteral("PrepareCheck")); }
    void PrepareSRCheck() override { Record(QStringLiteral("PrepareSRCheck")); }
    void PrepareISO17025Check() override { Record(QStringLiteral("PrepareISO17025Check")); }
    void PrepareTestGroup(TTestGroupType /*AGroup*/) override { Record(QStringLiteral("PrepareTestGroup")); }
    void PrepareCurrentTest() override { Record(QStringLiteral("PrepareCurrentTest ") + TestNames()); }
    bool PerformCurrentTest() override
    {
        Record(QStringLiteral("PerformCurrentTest ") + TestNames());
        // Runs after the journal entry and before the result is worked out, so a callback that
        // changes NeedsSecondStep affects this very call.
        if (OnPerform)
            OnPerform(*this);
        // Steps count from 0: with NeedsSecondStep the call at step 0 answers false and the one at
        // step 1 answers true.
        const bool done = NeedsSecondStep ? CurrentTestStep() > 0 : true;
        // Kept for FinishCurrentTest, which must tell a measured step from an unfinished one.
        FMeasured = done;
        return done;
    }
    void FinishCurrentTest() override
    {
        Record(QStringLiteral("FinishCurrentTest ") + TestNames());
        // After a step that did not measure, the journal shows the call but the tests stay open
        // for the next step.
        if (!FMeasured)
            return;
        for (TSingleTest* test : ModuleTests())
            test->FinishTest(true);
        // Covers a current test that the loop above did not bring to done. The status check avoids
        // finishing it twice.
        if (CurrentTest()->TestStatus() != tsDone)
            CurrentTest()->FinishTest(true);
    }

    QString Serial = QStringLiteral("12345678");
    QString SystemSerial;
    bool Supported = true;
    bool NeedsCalibrator = true;
    bool Grounded = true;
    bool NeedsBoard = true;
    bool SupportsISO = false;
    bool ClaimsEveryGroup = false;
    bool NeedsSecondStep = false; // the first step of every set answers false
    bool HWChangesApplied = false;
    instruments::TChargeAdapterType ChargeAdapter = instruments::catNone;
    QStringList Warnings;
    QString HWChangeText;
    std::set<const TSingleTest*> GainLimitTests;
    // May be left empty; PerformCurrentTest checks it before the call.
    std::function<void(TFakeModule&)> OnPerform;

private:
    void Record(const QString& AText)
    {
        // The module name comes first so that entries of several modules in one shared journal can
        // be told apart. Without a journal nothing is recorded.
        if (FJournal)
            FJournal->append(ModuleName() + QLatin1Char(' ') + AText);
    }
    QString TestNames() const
    {
        // Names follow the order of ModuleTests and are joined without spaces, as in "A,B".
        // Expected journal lines depend on this exact form.
        QStringList names;
        for (const TSingleTest* test : ModuleTests())
            names << test->XMLName();
        return names.join(QLatin1Char(','));
    }

    // Not owned: the test's list must outlive the module. Null turns recording off.
    QStringList* FJournal;
    bool FMeasured = false;
};

// Scripted device whose hooks write to the same journal as its modules, which makes the order of
// device and module calls visible in one list. Device entries carry no name in front, unlike those
// of the modules.
class TFakeDevice : public TTestDevice {
public:
    explicit TFakeDevice(QStringList* AJournal = nullptr) : FJournal(AJournal) {}

    TFakeModule& AddFakeModule(const QString& AName, std::int32_t AChannels = 1, std::int32_t ATestBoardChannel = 0)
    {
        // The cast back is valid because the object handed over was just created as a TFakeModule.
        // Passing FJournal on is what makes the journal shared.
        auto& module = static_cast<TFakeModule&>(
            AddModule(std::make_unique<TFakeModule>(AName, FJournal, AChannels, ATestBoardChannel)));
        return module;
    }

    void BeforePrepareTestGroupModules(TTestGroupType AGroup) override
    {
        // Recorded ahead of the base call, so anything the base call adds to the journal comes
        // after this entry.
        Record(QStringLiteral("BeforePrepareTestGroupModules"));
        TTestDevice::BeforePrepareTestGroupModules(AGroup);
    }
    void AfterPrepareTestGroupModules(TTestGroupType AGroup) override
    {
        Record(QStringLiteral("AfterPrepareTestGroupModules"));
        TTestDevice::AfterPrepareTestGroupModules(AGroup);
    }
    void AfterFinishTestGroupModules(TTestGroupType AGroup) override
    {
        Record(QStringLiteral("AfterFinishTestGroupModules"));
        TTestDevice::AfterFinishTestGroupModules(AGroup);
    }
    bool BeforeStartCurrentTest(TSingleTest& ATest, std::int32_t AStep) override
    {
        // The entry ends with the test's name and the step, for example "BeforeStartCurrentTest A
        // 0".
        Record(QStringLiteral("BeforeStartCurrentTest %1 %2").arg(ATest.XMLName()).arg(AStep));
        return true;
    }
    void BeforePrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep) override
    {
        Record(QStringLiteral("BeforePrepareCurrentTest %1 %2").arg(ATest.XMLName()).arg(AStep));
        TTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    }
    void AfterPrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep) override
    {
        Record(QStringLiteral("AfterPrepareCurrentTest %1 %2").arg(ATest.XMLName()).arg(AStep));
        // Called after the entry is written, so whatever the callback records follows it. An empty
        // callback is skipped.
        if (OnAfterPrepare)
            OnAfterPrepare(*this);
    }
    void AfterPerformCurrentTest(TSingleTest& ATest, std::int32_t AStep) override
    {
        Record(QStringLiteral("AfterPerformCurrentTest %1 %2").arg(ATest.XMLName()).arg(AStep));
    }
    bool AfterFinishCurrentTest(TSingleTest& ATest, std::int32_t AStep) override
    {
        Record(QStringLiteral("AfterFinishCurrentTest %1 %2").arg(ATest.XMLName()).arg(AStep));
        return true;
    }
    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber = QStringLiteral("SYS-1"); }

    std::function<void(TFakeDevice&)> OnAfterPrepare;

private:
    void Record(const QString& AText)
    {
        if (FJournal)
            FJournal->append(AText);
    }
    QStringList* FJournal;
};

} // namespace velmora::procedure::proceduretests
