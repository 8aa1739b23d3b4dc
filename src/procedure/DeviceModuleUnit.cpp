// The device module base: instrument needs, test selection and step sharing, pass indexes,
// tolerance factors and the naming of report files and certificates.
#include "procedure/DeviceModuleUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "erp/ERPIsoCalibrations.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

namespace {

// A serial number or calibration id as part of a report file name or certificate number: path
// delimiters become "_", and a name that would stand for a folder is refused.
QString ModuleReportNamePart(const QString& AText)
{
    // For example "A/12" becomes "A_12". A serial number that really is "A_12" gives the same
    // part, so reports of both share one numbering.
    QString part = AText;
    part.replace(QLatin1Char('/'), QLatin1Char('_'));
    part.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Only the complete texts "." and ".." are refused; dots inside a longer serial number stay as
    // they are.
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        throw core::Exception(QStringLiteral("Invalid serial number \"%1\" for a report file name.").arg(AText));
    return part;
}

// The caller supplies the check prefix, which keeps normal and ISO 17025 check reports apart. A
// module without a step falls under "Custom".
QString ModuleReportKindPrefix(TCalibrationStep AStep, const QString& ACheckPrefix)
{
    switch (AStep) {
    case csAdjustment:
        return QStringLiteral("Adjustment");
    case csCheck:
        return ACheckPrefix;
    default:
        return QStringLiteral("Custom");
    }
}

} // namespace

QString CalibrationStepToString(TCalibrationStep AStep)
{
    switch (AStep) {
    case csNone:
        return QStringLiteral("None");
    case csAdjustment:
        return QStringLiteral("Adjustment");
    case csCheck:
        return QStringLiteral("Check");
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler that warns
    // about enum switches can point out a step that was added but not named here.
    return QStringLiteral("Unknown");
}

QString TestGroupTypeToString(TTestGroupType AGroup)
{
    switch (AGroup) {
    case tgMotherboard:
        return QStringLiteral("Motherboard");
    case tgPrepare:
        return QStringLiteral("Init/Prepare");
    case tgRatiometricSupply:
        return QStringLiteral("Ratiometric Supply");
    case tgAI:
        return QStringLiteral("Analog IN");
    case tgAIHV:
        return QStringLiteral("High voltage IN");
    case tgTC:
        return QStringLiteral("Temperature");
    case tgResistance:
        return QStringLiteral("Resistance");
    case tgNoiseFloor:
        return QStringLiteral("Noise floor");
    case tgFilters:
        return QStringLiteral("Filters");
    case tgAO:
        return QStringLiteral("Analog OUT");
    case tgTEDS:
        return QStringLiteral("TEDS");
    case tgExcitation:
        return QStringLiteral("Excitation");
    case tgBridge:
        return QStringLiteral("Bridge");
    case tgCharge:
        return QStringLiteral("Charge");
    case tgCounters:
        return QStringLiteral("Counters");
    case tgDO:
        return QStringLiteral("Digital OUT");
    case tgHC:
        return QStringLiteral("Current (DC)");
    case tgMEMSAngle:
        return QStringLiteral("MEMS Angle");
    case tgMEMS:
        return QStringLiteral("MEMS");
    }
    return QStringLiteral("Unknown");
}

TDeviceModule::TDeviceModule()
    : FChargeAdapterProps(std::make_unique<instruments::TChargeAdapterProps>()),
      FChannelOffsets(std::make_unique<devices::TUnitUnderTestChannelsCount>())
{
}

TDeviceModule::~TDeviceModule() = default;

bool TDeviceModule::IsSupportedVersion() const { return true; }
bool TDeviceModule::GetNeedsGroundedCalibrator() const { return true; }
bool TDeviceModule::GetNeedsInclinometer() const { return false; }
bool TDeviceModule::GetNeedsCalibrator() const { return true; }
// The option is read at each call, so the answer changes as soon as ISO 17025 calibration is
// switched on or off.
bool TDeviceModule::GetNeedsMultimeter() const { return !core::CalOptions().ISO17025Calibration().Enabled; }
bool TDeviceModule::GetNeedsFunctionGenerator() const { return false; }
bool TDeviceModule::GetNeedsDuvEzi() const { return true; }
bool TDeviceModule::GetNeedsTerminationForNoiseFloorTests() const { return false; }
bool TDeviceModule::GetNeedsTerminationForFilterTests() const { return false; }
bool TDeviceModule::GetNeedsTimingSource() const { return false; }
instruments::TChargeAdapterType TDeviceModule::GetNeedsChargeAdapterType() const { return instruments::catNone; }
void TDeviceModule::GetUserWarnings(QStringList& /*ALines*/) const {}
bool TDeviceModule::GetNeedsChromaSigGen() const { return false; }
bool TDeviceModule::GetNeedsRefMultimeter() const { return false; }
bool TDeviceModule::GetNeedsTDKSigGen() const { return false; }
bool TDeviceModule::GetNeedsUUTMultimeter() const { return false; }
void TDeviceModule::InitAdjustmentGainLimits(TSingleTest& /*ATest*/) {}

// The base leaves the module without channels. InitTestPassIndices then changes nothing and
// FindCurrentTest collects no channel tests.
void TDeviceModule::InitModuleChannels() { FModuleChannels.clear(); }

void TDeviceModule::InitTestPassIndices()
{
    // Without channels the tests keep the pass index they have.
    if (FModuleChannels.empty())
        return;
    const auto count = static_cast<std::int32_t>(FModuleChannels.size());
    for (const auto& test : FTests) {
        // ModuleChIndex is used as a position in FModuleChannels, so the order in which channels
        // are added matters. With 4 channels, a test on channel 2 takes the pass of the third
        // channel, while a test with index -1 or 4 goes to pass 0. The channels must have their
        // passes before this runs.
        const std::int32_t channel = test->ModuleChIndex();
        test->SetMultiPassIndex(channel >= 0 && channel < count
                                    ? FModuleChannels[static_cast<std::size_t>(channel)]->PassIndex()
                                    : 0);
    }
}

void TDeviceModule::PrepareAdjustment() {}
void TDeviceModule::PrepareCheck() {}
void TDeviceModule::PrepareSRCheck() {}
void TDeviceModule::PrepareISO17025Check() {}
std::int32_t TDeviceModule::GetChargeHPFilterCount(std::int32_t /*ARangeIndex*/) const { return 0; }
double TDeviceModule::GetChargeHPFilter(std::int32_t /*ARangeIndex*/, std::int32_t /*AFilterIndex*/) const
{
    return -1;
}

std::int32_t TDeviceModule::GetChargeHPFilterIndex(std::int32_t ARangeIndex, double AFrequency) const
{
    const std::int32_t count = GetChargeHPFilterCount(ARangeIndex);
    for (std::int32_t i = 0; i < count; ++i) {
        // Compares with a tolerance because both frequencies are floating-point values; the first
        // match wins, and -1 means no filter fits.
        if (core::SameValue(GetChargeHPFilter(ARangeIndex, i), AFrequency))
            return i;
    }
    return -1;
}

QString TDeviceModule::GetSystemSN() const { return QString(); }

void TDeviceModule::GetSupportedDuvEziTypes(std::vector<instruments::TDuvEziType>& AList) const
{
    // Appends to the caller's list without clearing it, so an override that supports fewer boards
    // must not call this one as well.
    AList.insert(AList.end(), {instruments::cbtDuvEzi1v3, instruments::cbtDuvEzi1v1, instruments::cbtDuvEzi2});
}

void TDeviceModule::GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const
{
    using namespace instruments;
    AList.insert(AList.end(), {fst5500, fst5520, fst5522, fst5700, fst5720, fst5502, fst5730, fst5530, fst5540,
                               fst5550, fst5560});
}

void TDeviceModule::UpdateChannelOffsets() {}

void TDeviceModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // Stored before the virtual calls below so that they can read the step; IsStandardCheck and
    // the report names depend on it later.
    FCalibrationStep = ACalibrationStep;
    // A module named "M1" prepared for a check gets the procedure name "M1 check".
    FProcedureName = FModuleName + QLatin1Char(' ') + CalibrationStepToString(ACalibrationStep).toLower();
    // Channels come before the tests, so the Prepare methods below can plan by channel. The
    // external devices are emptied first as well, otherwise those of an earlier preparation would
    // remain listed.
    InitModuleChannels();
    FModuleExtDevices.clear();
    switch (ACalibrationStep) {
    case csAdjustment:
        PrepareAdjustment();
        break;
    case csCheck: {
        core::TCalOptions& options = core::CalOptions();
        // The sample rate check takes precedence: while it is selected, an enabled ISO 17025
        // calibration has no effect on the plan.
        if (options.SpecialCheck() == core::scGainOverSamplerate
            || options.SpecialCheck() == core::scGainOverSamplerateUncalibrated) {
            PrepareSRCheck();
        } else if (options.ISO17025Calibration().Enabled) {
            // A module without ISO 17025 support gets no plan from this branch; it does not fall
            // back to the normal check.
            if (GetSupportsISO17025Calibration())
                PrepareISO17025Check();
        } else {
            PrepareCheck();
        }
        break;
    }
    case csNone:
        break;
    }
}

void TDeviceModule::WriteSpecsPrepareModule(TCalibrationStep ACalibrationStep, std::int32_t AChannelsCount,
                                            bool AIsISO17025Calibration)
{
    // Plans the tests from a bare channel count instead of InitModuleChannels. The caller's flag
    // alone chooses the kind of check: neither the options nor GetSupportsISO17025Calibration are
    // asked here. The procedure name and the external devices stay untouched, and csNone plans
    // nothing.
    FCalibrationStep = ACalibrationStep;
    FModuleChannels.clear();
    for (std::int32_t i = 0; i < AChannelsCount; ++i) {
        auto channel = std::make_unique<TModuleChannel>(mctAI);
        channel->SetChannelIndex(i);
        FModuleChannels.push_back(std::move(channel));
    }
    if (ACalibrationStep == csAdjustment)
        PrepareAdjustment();
    else if (ACalibrationStep == csCheck)
        AIsISO17025Calibration ? PrepareISO17025Check() : PrepareCheck();
}

void TDeviceModule::LogModuleStep(const QString& AMethod) const
{
    core::LogProcedureInfo(core::TExtendedLogData::Create(QStringLiteral("DeviceModuleUnit"), ClassName(), AMethod),
                           QStringLiteral("Module=%1 Index=%2").arg(FModuleName, FLongIdx));
}

QString TDeviceModule::ClassName() const { return QStringLiteral("TDeviceModule"); }

void TDeviceModule::PrepareCurrentTest() { LogModuleStep(QStringLiteral("PrepareCurrentTest")); }

void TDeviceModule::FinishCurrentTest() { LogModuleStep(QStringLiteral("FinishCurrentTest")); }

bool TDeviceModule::PerformCurrentTest()
{
    LogModuleStep(QStringLiteral("PerformCurrentTest"));
    return true;
}

void TDeviceModule::PrepareTestGroup(TTestGroupType /*AGroup*/) { LogModuleStep(QStringLiteral("PrepareTestGroup")); }

bool TDeviceModule::GetHWVersionChangeNeeded(QString& AText, bool /*ADoChange*/)
{
    // Clearing the text keeps a caller that passes the same string to several modules from reading
    // an earlier module's answer again.
    AText.clear();
    return false;
}

bool TDeviceModule::HasLemoCounters() const { return false; }
std::int32_t TDeviceModule::GetReportModuleIndex() const { return FModuleIndex; }
void TDeviceModule::UpdateUnderWarrantyFlag() {}
void TDeviceModule::UpdateTemperatureList(TTemperatureType /*AType*/, std::vector<TTemperature>& /*AList*/) {}

bool TDeviceModule::GetISO17025CalibrationValid() const
{
    // Drifts count as defined only when they differ from zero by more than 1e-12. The base drifts
    // are both 0, so a module must override the gain and the offset drift before this can be true.
    // Only range 0 is asked for the offset.
    return std::abs(GetMaxAIGainDrift()) > 1e-12 && std::abs(GetMaxAIOffsetDrift(0)) > 1e-12;
}

bool TDeviceModule::GetSupportsISO17025Calibration() const { return false; }
double TDeviceModule::GetMaxAIGainDrift() const { return 0; }
double TDeviceModule::GetMaxAIOffsetDrift(std::int32_t /*ARangeIdx*/) const { return 0; }

std::int32_t TDeviceModule::GetAIADCBitCount() const
{
    // There is no neutral default, so a module whose calculation asks for the bit count must
    // override this or the calculation stops here.
    throw core::Exception(QStringLiteral("AI ADC bit count is not defined"));
}

double TDeviceModule::GetAIADCResolution(double /*ARangeMax*/) const
{
    throw core::Exception(QStringLiteral("AI ADC resolution uncertainty is not defined"));
}

TSingleTest* TDeviceModule::FindNextTest(TTestGroupType AGroup) const
{
    // The order of FTests is the order of execution within a group. The answer points into FTests,
    // which keeps ownership.
    for (const auto& test : FTests) {
        if (test->TestGroupType() == AGroup && test->TestStatus() == tsWaiting
            && test->MultiPassIndex() == FCurrentPass)
            return test.get();
    }
    return nullptr;
}

bool TDeviceModule::HasTestGroup(TTestGroupType AGroup) const
{
    // Looks at neither status nor pass, so it stays true after the group has run, unlike the
    // device's method of the same name, which wants a waiting test in the current pass.
    return std::any_of(FTests.begin(), FTests.end(),
                       [AGroup](const auto& ATest) { return ATest->TestGroupType() == AGroup; });
}

std::int32_t TDeviceModule::NumOfTests(TTestGroupType AGroup) const
{
    return static_cast<std::int32_t>(std::count_if(
        FTests.begin(), FTests.end(), [AGroup](const auto& ATest) { return ATest->TestGroupType() == AGroup; }));
}

std::int32_t TDeviceModule::NumOfUnfinishedTests(TTestGroupType AGroup) const
{
    return static_cast<std::int32_t>(std::count_if(FTests.begin(), FTests.end(), [AGroup](const auto& ATest) {
        // Everything short of tsDone counts, including a test that has started but not ended.
        return ATest->TestGroupType() == AGroup && ATest->TestStatus() != tsDone;
    }));
}

bool TDeviceModule::AllTestsFinished() const
{
    // A module without tests counts as finished.
    return std::all_of(FTests.begin(), FTests.end(), [](const auto& ATest) { return ATest->TestStatus() == tsDone; });
}

bool TDeviceModule::TestGroupFailed(TTestGroupType AGroup) const
{
    return std::any_of(FTests.begin(), FTests.end(), [AGroup](const auto& ATest) {
        // A failure counts as soon as the test has left the waiting state, even before it is done.
        // A waiting test is ignored whatever result it carries.
        return ATest->TestGroupType() == AGroup && ATest->TestStatus() != tsWaiting && ATest->TestResult() == trFail;
    });
}

bool TDeviceModule::TestGroupWarn(TTestGroupType AGroup) const
{
    return std::any_of(FTests.begin(), FTests.end(), [AGroup](const auto& ATest) {
        // Independent of TestGroupFailed: a group with one failed and one warning test answers
        // true to both, so a caller showing a single state has to ask for the failure first.
        return ATest->TestGroupType() == AGroup && ATest->TestStatus() != tsWaiting && ATest->TestResult() == trWarn;
    });
}

double TDeviceModule::TestGroupPercOfTol(TTestGroupType AGroup) const
{
    // The worst finished test decides: 40, 85 and 60 percent give 85. The answer is 0 when no test
    // of the group is done.
    double result = 0;
    for (const auto& test : FTests) {
        if (test->TestGroupType() == AGroup && test->TestStatus() == tsDone)
            result = std::max(result, test->GetPercentOfTolerance());
    }
    return result;
}

bool TDeviceModule::TestProcedureFailed() const
{
    // Only the groups listed in AllTestGroupTypes are asked, so a new group must be added there or
    // its failures do not count.
    return std::any_of(std::begin(AllTestGroupTypes), std::end(AllTestGroupTypes),
                       [this](TTestGroupType AGroup) { return TestGroupFailed(AGroup); });
}

TSingleTest* TDeviceModule::FindNextTest(const TSingleTest& ATestExample) const
{
    // The example may belong to another module. This is how a module finds its own counterpart and
    // joins the set that the example leads.
    for (const auto& test : FTests) {
        if (test->TestGroupType() == ATestExample.TestGroupType() && test->TestStatus() == tsWaiting
            && test->MultiPassIndex() == FCurrentPass && IsSameTestSetup(*test, ATestExample))
            return test.get();
    }
    return nullptr;
}

TSingleTest* TDeviceModule::FindChannelTest(const TSingleTest& ATestExample, std::int32_t AChIndex) const
{
    for (const auto& test : FTests) {
        if (test->TestGroupType() == ATestExample.TestGroupType() && test->TestStatus() == tsWaiting
            && test->MultiPassIndex() == FCurrentPass && test->ModuleChIndex() == AChIndex
            && IsSameTestSetup(*test, ATestExample))
            return test.get();
    }
    return nullptr;
}

bool TDeviceModule::FindCurrentTest(const TSingleTest& ATestExample, std::int32_t AStep)
{
    // The current test is the first match on whatever channel, while the list below takes at most
    // one match per channel, in channel order. If channels 0 and 1 each have two matching tests,
    // the list gets two tests and the others wait for a later set. A test whose index fits no
    // channel can be current without being in the list.
    FCurrentTest = FindNextTest(ATestExample);
    FModuleTests.clear();
    const auto count = static_cast<std::int32_t>(FModuleChannels.size());
    for (std::int32_t i = 0; i < count; ++i) {
        if (TSingleTest* test = FindChannelTest(ATestExample, i))
            FModuleTests.push_back(test);
    }
    // The searches above accept only waiting tests, so a test that needs several steps must stay
    // waiting between them or it is not found again.
    FCurrentTestStep = AStep;
    return FCurrentTest != nullptr;
}

bool TDeviceModule::IsSameTestSetup(const TSingleTest& ATest, const TSingleTest& ATestExample) const
{
    // Must come first: the rules below refuse sharing for separate connections and for some
    // groups, and without this line the module that owns the example would not find its own test.
    if (&ATest == &ATestExample)
        return true;
    // A module with a separate connection therefore takes part only in sets led by one of its own
    // tests, and with that single test.
    if (FNeedsSeparateConnection || ATest.TestGroupType() != ATestExample.TestGroupType())
        return false;
    switch (ATest.TestGroupType()) {
    // Tests of these groups run one at a time, even when their settings are equal.
    case tgMotherboard:
    case tgRatiometricSupply:
    case tgAO:
    case tgBridge:
    case tgHC:
        return false;
    default:
        return ATest.SharesSetupWith(ATestExample);
    }
}

void TDeviceModule::InitTestTolerances()
{
    // Groups that are not named in the switch, such as temperature, TEDS, charge and counters,
    // keep their planned tolerance.
    const core::TToleranceFactors& factors = core::CalOptions().Tolerances();
    for (const auto& test : FTests) {
        switch (test->TestGroupType()) {
        case tgPrepare:
            test->IncreaseTolerance(factors.CMRToleranceFactor());
            break;
        case tgRatiometricSupply:
        case tgExcitation:
            test->IncreaseTolerance(factors.ExcToleranceFactor());
            break;
        case tgAI:
        case tgAIHV:
        case tgResistance:
            test->IncreaseTolerance(factors.AIToleranceFactor());
            break;
        case tgNoiseFloor:
            test->IncreaseTolerance(factors.NoiseFloorToleranceFactor());
            break;
        case tgFilters:
            test->IncreaseTolerance(factors.FiltersToleranceFactor());
            break;
        case tgAO:
            test->IncreaseTolerance(factors.AOToleranceFactor());
            break;
        case tgBridge:
            test->IncreaseTolerance(factors.BridgeToleranceFactor());
            break;
        default:
            break;
        }
    }
}

std::int32_t TDeviceModule::GetMaxPassIndex() const
{
    // The answer is 0 without tests, the same as when every test belongs to the first pass.
    std::int32_t result = 0;
    for (const auto& test : FTests)
        result = std::max(result, test->MultiPassIndex());
    return result;
}

TModuleChannel& TDeviceModule::AddChannel(std::unique_ptr<TModuleChannel> AChannel)
{
    // The reference is taken before the move, which leaves AChannel empty. It stays valid when the
    // vector grows, because the channel itself lives on the heap.
    TModuleChannel& channel = *AChannel;
    FModuleChannels.push_back(std::move(AChannel));
    return channel;
}

void TDeviceModule::AddExternalDevice(std::unique_ptr<instruments::TExtDevice> ADevice)
{
    const bool listed = std::any_of(FModuleExtDevices.begin(), FModuleExtDevices.end(), [&ADevice](const auto& AListed) {
        return instruments::TExtDeviceDataComparer::Compare(*AListed, *ADevice) == 0;
    });
    // A device that equals a listed one is destroyed on return, so a caller must not keep a
    // pointer to what it handed over.
    if (!listed)
        FModuleExtDevices.push_back(std::move(ADevice));
}

void TDeviceModule::AddExternalDevice(const instruments::TExtDevice& ADevice)
{
    // The list owns its devices, so the caller's object is copied and stays with the caller.
    auto copy = std::make_unique<instruments::TExtDevice>();
    copy->Assign(ADevice);
    AddExternalDevice(std::move(copy));
}

void TDeviceModule::UpdateTemperatureList(TTemperatureType AType) { UpdateTemperatureList(AType, FTemperatureList); }

bool TDeviceModule::IsStandardCheck() const
{
    // An ISO 17025 check also counts as standard here, since only the special check option is
    // examined.
    return FCalibrationStep == csCheck && core::CalOptions().SpecialCheck() == core::scDisabled;
}

void TDeviceModule::GetReportFileName(const QString& AFolder, QString& AFileName, std::int32_t& AIndex)
{
    const QString serial = ModuleReportNamePart(GetSerialNumber());
    const QString today = core::FormatDateTime(QStringLiteral("ddmmyy"), core::Now());
    const QString base = core::IncludeTrailingPathDelimiter(AFolder)
                         + ModuleReportKindPrefix(FCalibrationStep, QStringLiteral("Report")) + QLatin1Char('_')
                         + serial + QLatin1Char('_') + today;
    // Takes the first free number for this kind, serial number and day. With _1 and _2 present the
    // answer is 3, and if _1 has been deleted it is 1 again. Nothing is created here, so two calls
    // before the report is written give the same name.
    AIndex = 1;
    while (QFileInfo::exists(base + QStringLiteral("_%1.xml").arg(AIndex)))
        ++AIndex;
    AFileName = base + QStringLiteral("_%1.xml").arg(AIndex);
    if (IsStandardCheck()) {
        // The first report of the day has no suffix: serial number "A/12" gives "A_12-ddmmyy",
        // with the day in place of ddmmyy, and the second report gives "A_12-ddmmyy-2".
        FCertificateNumber = serial + QLatin1Char('-') + today;
        if (AIndex > 1)
            FCertificateNumber += QStringLiteral("-%1").arg(AIndex);
    } else {
        // Clears the number of an earlier standard check, so that an adjustment or special check
        // does not carry it on.
        FCertificateNumber.clear();
    }
}

void TDeviceModule::GetISO17025ReportFileName(const QString& AFolder, QString& AFileName, std::int32_t& AIndex)
{
    const QString systemSerial = GetSystemSN();
    const QString serial = ModuleReportNamePart(GetSerialNumber());
    // The certificate is named after the system when there is one, while the file name below keeps
    // the module's own serial number.
    const QString certificateSerial = systemSerial.isEmpty() ? serial : ModuleReportNamePart(systemSerial);
    const QString calibrationId =
        FERPIsoCalibrations ? ModuleReportNamePart(FERPIsoCalibrations->IsoCalibrationsId()) : QString();
    // Without the ERP object the calibration id and the stored files are empty, so the index stays
    // 0.
    const QStringList stored = FERPIsoCalibrations ? FERPIsoCalibrations->MediaFiles() : QStringList();
    const QString certificate = certificateSerial + QLatin1Char('-') + calibrationId;
    FCertificateNumber = certificate;

    AIndex = 0;
    // Numbering follows the stored PDF files, not the files in AFolder. For certificate "S-7"
    // nothing stored gives 0, "S-7.pdf" gives 1, and "S-7.pdf" with "S-7_1.pdf" gives 2.
    if (stored.contains(certificate + QStringLiteral(".pdf"))) {
        AIndex = 1;
        while (stored.contains(certificate + QStringLiteral("_%1.pdf").arg(AIndex)))
            ++AIndex;
    }
    // The XML number runs one ahead of the certificate suffix: index 0 gives "_1.xml" and a plain
    // certificate number, index 1 gives "_2.xml" and a certificate ending in "_1". The index
    // handed back starts at 0, whereas GetReportFileName starts at 1.
    AFileName = core::IncludeTrailingPathDelimiter(AFolder)
                + ModuleReportKindPrefix(FCalibrationStep, QStringLiteral("ReportISO17025")) + QLatin1Char('_') + serial
                + QLatin1Char('-') + calibrationId + QStringLiteral("_%1.xml").arg(AIndex + 1);
    if (IsStandardCheck()) {
        FCertificateNumber = certificate;
        if (AIndex >= 1)
            FCertificateNumber += QStringLiteral("_%1").arg(AIndex);
    } else {
        FCertificateNumber.clear();
    }
}

} // namespace velmora::procedure
