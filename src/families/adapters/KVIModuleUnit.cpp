// The sensor-adapter module base: channel, scaling, adapter identity, report folder, result header
// and the calibration-date stamp.
#include "families/adapters/KVIModuleUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "teds/AmplProps.h"
#include "teds/SensorProps.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QHash>

#include <cmath>
#include <mutex>

namespace velmora::families::adapters {

TKVIScaling KVIScalingFromRanges(double APhysMin, double APhysMax, double AElecMin, double AElecMax)
{
    // Starts as factor 1 and offset 0, so each early return hands back readings unchanged.
    TKVIScaling scaling;
    // The finiteness check also catches a NaN or infinite range end, which the comparison with 0
    // would let through.
    const double span = AElecMax - AElecMin;
    if (span == 0 || !std::isfinite(span))
        return scaling;
    // The line runs through both range ends. With a physical range of 0 to 100 and an electrical
    // one of 4 to 20, the span is 16, the factor 6.25 and the offset 100 - 6.25 x 20 = -25; a
    // reading of 4 then gives 0 and a reading of 20 gives 100.
    const double factor = (APhysMax - APhysMin) / span;
    const double offset = APhysMax - factor * AElecMax;
    if (!std::isfinite(factor) || !std::isfinite(offset))
        return scaling;
    scaling.Factor = factor;
    scaling.Offset = offset;
    return scaling;
}

// Both ends are replaced together even if only one is not finite, so a value of the range is never
// paired with one of the fallback. A NaN minimum with maximum 10 and fallback -5 to 5 becomes -5
// to 5.
void KVIFiniteRange(double& AMin, double& AMax, double AFallbackMin, double AFallbackMax)
{
    if (!std::isfinite(AMin) || !std::isfinite(AMax)) {
        AMin = AFallbackMin;
        AMax = AFallbackMax;
    }
}

namespace {

// One mutex guards both the table slot and the model defaults cache, because the cached values are
// derived from the table. It is not recursive.
std::mutex& KVIAdapterTypesLock()
{
    static std::mutex lock;
    return lock;
}

// A null pointer here means that no table has been set and the process-wide one applies.
std::shared_ptr<const std::vector<teds::TJWQType>>& KVIAdapterTypesSlot()
{
    static std::shared_ptr<const std::vector<teds::TJWQType>> table;
    return table;
}

// The model data of a current-line adapter as a new TEDS of that model holds them, by model name.
struct TKVIModelDefaults {
    bool Valid = false;
    double PhysMin = 0, PhysMax = 0, ElecMin = 0, ElecMax = 0, Excitation = 0, Coupling = 0;
};

QHash<QString, TKVIModelDefaults>& KVIModelDefaultsCache()
{
    static QHash<QString, TKVIModelDefaults> cache;
    return cache;
}

// Builds a scratch TEDS of the named model from the current table, reads the first template's
// ranges, excitation and coupling, and remembers them by name. Valid stays false when the model
// cannot be created or its first template is missing or unused.
TKVIModelDefaults KVIModelDefaultsOf(const QString& AModelName)
{
    // Must come before the guard: KVIAdapterTypes takes the same mutex, and locking it twice on
    // one thread would deadlock.
    const std::vector<teds::TJWQType>& table = KVIAdapterTypes();
    std::lock_guard<std::mutex> guard(KVIAdapterTypesLock());
    QHash<QString, TKVIModelDefaults>& cache = KVIModelDefaultsCache();
    const auto found = cache.constFind(AModelName);
    if (found != cache.constEnd())
        return found.value();
    TKVIModelDefaults defaults;
    teds::TTeds fresh;
    if (fresh.KVI_JWQCreate(core::UnicodeToAnsi(AModelName), table) && fresh.TemplateArray().Count() > 0) {
        const teds::TTemplate& first = *fresh.TemplateArray().GetItem(0);
        if (first.Used()) {
            defaults.Valid = true;
            defaults.PhysMin = first.PhysValMin();
            defaults.PhysMax = first.PhysValMax();
            defaults.ElecMin = first.ElecValMin();
            defaults.ElecMax = first.ElecValMax();
            defaults.Excitation = first.Excitation();
            // The AC-coupling cut-off of the IEPE and charge models is their high-pass record.
            double highPass = 0;
            defaults.Coupling =
                first.GetRecordNumber(core::AnsiString("%MDEF_HPFilterValue"), highPass) ? highPass : first.Coupling();
        }
    }
    // Failed lookups are stored too, so an unknown model is not created again on each call; the
    // entry lasts until SetKVIAdapterTypes clears the cache.
    cache.insert(AModelName, defaults);
    return defaults;
}

// A value of the model data that the TEDS model marks as not given (-9999) counts as 0. Only the
// marker itself: a charge adapter's physical minimum lies well below it (-50000 pC, -500000 pC).
constexpr double KVIModelNotGiven = -9999;
// The comparison is exact: -9999 and NaN give 0, while -50000 passes unchanged.
double KVIModelValue(double AValue) { return AValue == KVIModelNotGiven || !std::isfinite(AValue) ? 0.0 : AValue; }

} // namespace

const std::vector<teds::TJWQType>& KVIAdapterTypes()
{
    std::lock_guard<std::mutex> guard(KVIAdapterTypesLock());
    const auto& table = KVIAdapterTypesSlot();
    return table ? *table : teds::JWQTypes();
}

void SetKVIAdapterTypes(std::vector<teds::TJWQType> ATable)
{
    std::lock_guard<std::mutex> guard(KVIAdapterTypesLock());
    KVIAdapterTypesSlot() =
        ATable.empty() ? nullptr : std::make_shared<const std::vector<teds::TJWQType>>(std::move(ATable));
    // Cleared under the same lock as the table change, since the cached defaults were built from
    // the previous table and a model may differ in the new one.
    KVIModelDefaultsCache().clear();
}

TKVIModule::TKVIModule(devices::TUnitUnderTest* AUUT) : FUnitUnderTest(AUUT) {}

TKVIModule::~TKVIModule() = default;

void TKVIModule::InitModuleChannels()
{
    TDeviceModule::InitModuleChannels();
    auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
    channel->SetChannelIndex(ModuleIndex());
    // The DAQ application lists the analog inputs of the units before the carrier first.
    channel->SetChannelOffset(ChannelOffsets().AICount());
    // Modules beyond the test board's channel count wrap round: with 8 channels, module index 9
    // uses channel 1.
    channel->SetTestBoardChIdx(ModuleIndex() % procedure::TModuleChannel::GetTestBoardChannelCount());
    AddChannel(std::move(channel));
}

void TKVIModule::UpdateChannelOffsets()
{
    TDeviceModule::UpdateChannelOffsets();
    // Clearing first keeps the result of an earlier call from surviving when there is no
    // controller or no carrier.
    ChannelOffsets().Clear();
    if (devices::TUnitUnderTestController* controller = procedure::MarokinUUTController(); controller && FUnitUnderTest)
        controller->CalculateChannelOffsets(FUnitUnderTest, ChannelOffsets(), false);
}

QString TKVIModule::GetSerialNumber() const
{
    if (!FTeds)
        return QString();
    return FTeds->SensorProps().SerialNr();
}

void TKVIModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // Without a carrier the check is skipped and the plan is still built.
    if (FUnitUnderTest && !FUnitUnderTest->SupportsKVICalibration(FUnitUnderTest, ModuleIndex(), FTeds)) {
        // The carrier cannot calibrate this adapter: no channel and no tests.
        FCalibrationStep = ACalibrationStep;
        // The base preparation is not reached on this path, so the step is stored directly above
        // and whatever an earlier preparation left is removed here.
        FModuleChannels.clear();
        FTests.clear();
        return;
    }
    // The order matters: adapter properties must be read before the plan is built, and
    // InitModuleChannels copies the analog input offset into the new channel, so the offsets have
    // to be current before it runs.
    PrepareAdapter();
    UpdateChannelOffsets();
    TDeviceModule::PrepareModule(ACalibrationStep);
    InitAIScaling(ACalibrationStep);
}

void TKVIModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TDeviceModule::WriteXMLModuleHeader(AXML, ANode);
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), GetHWVersion(), QString());
    QString lastDate;
    // The TEDS model reads a missing date as today, a new template holds its date records' create
    // default "31.12.2099", and the adapter initialisation stores date 0, which the chip keeps as
    // its first day 1.1.1998: none of them is a last calibration.
    const teds::TTemplate* first =
        FTeds && FTeds->TemplateArray().Count() > 0 ? FTeds->TemplateArray().GetItem(0) : nullptr;
    QString stored;
    if (first && first->GetRecordString(core::AnsiString("%CalDate"), stored) && !stored.trimmed().isEmpty() &&
        stored.trimmed() != QLatin1String("31.12.2099")) {
        const double date = FTeds->AmplProps().CalDate();
        // The date's fraction is its time of day; floor drops it so that any time on 1.1.1998
        // counts as the chip's first day.
        if (std::floor(date) != core::EncodeDate(1998, 1, 1))
            lastDate = core::DateToStrDMY(date);
    }
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"), lastDate, QString());
}

QString TKVIModule::GetReportFolder() const
{
    // The folder separator of this system.
    return (FModType == mtJWQ ? QStringLiteral("JWQ") : QStringLiteral("KVI")) + QLatin1Char('/') + ProductName() +
           QLatin1Char('/') + GetSerialNumber();
}

QString TKVIModule::ClassName() const { return QStringLiteral("TKVIModule"); }

void TKVIModule::InitAIScaling(procedure::TCalibrationStep ACalibrationStep)
{
    // Reset first, so that an adjustment or a missing TEDS leaves unscaled readings and not the
    // factors of the previous step.
    FAIFactor = 1.0;
    FAIOffset = 0.0;
    if (ACalibrationStep == procedure::csAdjustment || !FTeds)
        return;
    try {
        const teds::TJWQType row = GetAdapterType();
        teds::TAmplProps& props = FTeds->AmplProps();
        // The physical ends come from the adapter type row, the electrical ends from this
        // adapter's own TEDS. A row of 0 to 1000 with -10 to 10 gives factor 50 and offset 500.
        const TKVIScaling scaling =
            KVIScalingFromRanges(row.ScaleY1, row.ScaleY2, props.JWQ_ElecValMin(), props.JWQ_ElecValMax());
        FAIFactor = scaling.Factor;
        FAIOffset = scaling.Offset;
    } catch (const std::exception&) {
        // A TEDS that cannot give its range measures unscaled.
        FAIFactor = 1.0;
        FAIOffset = 0.0;
    }
}

void TKVIModule::PrepareAdapter() {}

instruments::TTestBoardMode TKVIModule::TestBoardVoltageMode() const { return instruments::tbmKVI_ACC; }

void TKVIModule::FixCalibrationDate()
{
    if (!FTeds)
        return;
    teds::TAmplProps& props = FTeds->AmplProps();
    props.SetCalDate(core::Now());
    props.SetCalInitials(core::AnsiString("KV"));
    props.SetCalPeriod(730);
}

// Starts from the not-found row, replaces it with the table row whose model name matches the TEDS,
// then fills in a missing physical range from the model's defaults. The result is a copy, so these
// changes do not reach the table.
teds::TJWQType TKVIModule::GetAdapterType() const
{
    const std::vector<teds::TJWQType>& table = KVIAdapterTypes();
    // A set table may be too short to hold the not-found row; the built-in table then supplies it.
    teds::TJWQType result = table.size() > std::size_t(teds::KJWQTypeNotFoundRow)
                                ? table[std::size_t(teds::KJWQTypeNotFoundRow)]
                                : teds::BuiltInJWQTypes()[std::size_t(teds::KJWQTypeNotFoundRow)];
    if (!FTeds)
        return result;
    const core::AnsiString name = FTeds->KVI_JWQGetProps(KVIAdapterTypes()).ModelName;
    // The first row with the name wins; without a match the not-found row stays.
    for (const teds::TJWQType& row : table) {
        if (row.ModelName == name) {
            result = row;
            break;
        }
    }
    // Equal scale ends mean that the row carries no physical range of its own. A row with
    // differing ends keeps all its values.
    if (result.JWQTypeNew > 0 && result.ScaleY1 == result.ScaleY2) {
        const TKVIModelDefaults defaults = KVIModelDefaultsOf(core::AnsiToUnicode(result.ModelName));
        if (defaults.Valid) {
            result.ScaleY1 = float(KVIModelValue(defaults.PhysMin));
            result.ScaleY2 = float(KVIModelValue(defaults.PhysMax));
            result.DefScaleX1 = float(KVIModelValue(defaults.ElecMin));
            result.DefScaleX2 = float(KVIModelValue(defaults.ElecMax));
            // Unlike the ranges above, excitation and coupling are taken from the model only where
            // the row gives nothing above 0.
            if (result.DefExc <= 0)
                result.DefExc = float(KVIModelValue(defaults.Excitation));
            if (result.ACCoupling <= 0)
                result.ACCoupling = KVIModelValue(defaults.Coupling);
        }
    }
    return result;
}

QString TKVIModule::ProductName() const
{
    if (!FTeds)
        return QString();
    return core::AnsiToUnicode(FTeds->KVI_JWQGetProps(KVIAdapterTypes()).ModelName);
}

float TKVIModule::GetAdapterExcitation() const
{
    const float excitation = GetAdapterType().DefExc;
    // Zero, negative and NaN values all end up as 0.
    return excitation > 0 ? excitation : 0.0f;
}

QString TKVIModule::GetHWVersion() const
{
    if (!FTeds)
        return QString();
    const teds::TTedsHeader& header = FTeds->Header();
    // Model number 5, version letter B and version number 2 give "5-B-2".
    return QString::number(header.ModelNumber()) + QLatin1Char('-') + QChar::fromLatin1(header.VersionLetter()) +
           QLatin1Char('-') + QString::number(header.VersionNumber());
}

procedure::TChargeHPFilterTest& TKVIModule::AddChargeHPFilterTest(std::int32_t AHPFilterIndex, double /*ACapacitance*/,
                                                                  double ACutOff, double AMaxErrorFactor)
{
    auto& test = AddTest(std::make_unique<procedure::TChargeHPFilterTest>());
    test.WithHPFilter(AHPFilterIndex).WithBivane(false, false).WithTestBoardMode(instruments::tbmAI);
    test.WithFilterFrequency(ACutOff);
    // The name is prepared by the test itself, so the filter index and frequency are set before
    // it.
    test.WithFilterName(test.PrepareFilterName());
    // The maximum error is absolute, in the unit of the cut-off: a cut-off of 0.5 with factor 0.2
    // allows 0.1.
    test.WithExpectedFrequency(ACutOff).WithMaxError(ACutOff * AMaxErrorFactor);
    const double delay = std::nearbyint(test.GetDecayRateConstant() * 2500.0);
    // A decay constant of 2 gives 5000; one of 10 would give 25000 and is held at 15000. Comparing
    // before the cast also sends NaN and huge values to 15000, which could not be converted to a
    // 32-bit integer.
    test.WithDecayDelayTime(delay < 15000 ? std::int32_t(delay) : 15000);
    return test;
}

} // namespace velmora::families::adapters
