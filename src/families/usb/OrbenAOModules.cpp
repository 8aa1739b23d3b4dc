// The analog-output rack modules: channels, plans and the DAC factors of the adjustment.
#include "families/usb/OrbenAOModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUnit.h"
#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include <array>
#include <memory>

namespace velmora::families::usb {

using namespace procedure;

namespace {

// The adjustment drives each output at 8 V at the slow DAC rate and at 80000 S/s.
constexpr std::int32_t OrbenAOSlowRate = 10000;
// Any rate other than the slow one counts as fast when the factors are stored, so changing this
// value needs no change there, while the slow rate must match the one the plans use.
constexpr std::int32_t OrbenAOFastRate = 80000;
constexpr double OrbenAOAdjustVolts = 8.0;
constexpr double OrbenAOCheckVolts = 9.9;
constexpr std::int32_t OrbenAOOutputCount = 8;
// The single output's check limits (percent, volts).
constexpr double OrbenAO1CheckRelative = 0.1;
constexpr double OrbenAO1CheckAbsolute = 0.02;

// Builds the output channel for both modules. The board channel wraps at the board's channel
// count, so index 9 on a board of eight would land on 1, and the amplifier index -1 marks a
// channel that has none. The caller takes ownership.
std::unique_ptr<TModuleChannel> OrbenAOChannel(const TDeviceModule& AModule, std::int32_t AIndex,
                                               std::int32_t ABoardChannel)
{
    auto channel = std::make_unique<TModuleChannel>(mctAO);
    channel->SetChannelIndex(AIndex);
    channel->SetChannelOffset(AModule.ChannelOffsets().AOCount());
    channel->SetTestBoardChIdx(ABoardChannel % TModuleChannel::GetTestBoardChannelCount());
    channel->SetAmplIndex(-1);
    return channel;
}

// Gain and -offset / 1000 of each finished AO test into the slow (10000 S/s) or fast factor and
// offset of its output; an output outside the arrays raises before anything is written.
template <std::size_t N>
void OrbenAOStoreDACFactors(const TDeviceModule& AModule, std::array<float, N>& ASlowFactor,
                            std::array<float, N>& ASlowOffset, std::array<float, N>& AFastFactor,
                            std::array<float, N>& AFastOffset)
{
    for (const auto& item : AModule.Tests()) {
        // A test that did not finish is passed over, so the factors already in the record stay for
        // its output and rate.
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAO)
            continue;
        const auto* test = dynamic_cast<const TAOTest*>(item.get());
        if (test == nullptr)
            continue;
        // The bound N comes from the length of the record's arrays. A negative index is caught
        // before the cast, which would otherwise turn it into a huge unsigned value.
        const std::int32_t c = test->ModuleChIndex();
        if (c < 0 || static_cast<std::size_t>(c) >= N)
            throw core::ERangeError(QStringLiteral("Output channel index %1 out of range").arg(c));
        const auto ci = static_cast<std::size_t>(c);
        const core::TExtendedLogData logData = core::TExtendedLogData::Create(
            QStringLiteral("OrbenAOModules"), AModule.ClassName(), QStringLiteral("StoreAdjustmentResults"));
        // An unusable measurement is logged and skipped without ending the loop, so the other
        // outputs still get their new factors.
        if (!OrbenPairComputableOrLogged(AModule, *test, test->MeasGroup(), logData))
            continue;
        // The offset changes sign and is divided by 1000, so a calculated offset of 5 is stored as
        // -0.005. When two finished tests share output and rate, the later one in the list wins.
        const auto gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        const auto offset = static_cast<float>(-test->MeasGroup().CalculateOffset() / 1000);
        if (test->Samplerate == OrbenAOSlowRate) {
            ASlowFactor[ci] = gain;
            ASlowOffset[ci] = offset;
        } else {
            AFastFactor[ci] = gain;
            AFastOffset[ci] = offset;
        }
    }
}

} // namespace

// ---- TOrbenAOModule

TOrbenAOModule::TOrbenAOModule(devices::TUnitUnderTest* AUUT)
    : TOrbenBivaneModule(AUUT)
{
    SetSkipPassInitialization(true);
}

void TOrbenAOModule::InitModuleChannels()
{
    // Clearing first keeps a repeated call from adding the eight outputs a second time.
    FModuleChannels.clear();
    for (std::int32_t c = 0; c < OrbenAOOutputCount; ++c)
        AddChannel(OrbenAOChannel(*this, c, c));
}

QString TOrbenAOModule::MainRange() const { return QStringLiteral("/"); }

QString TOrbenAOModule::GetRangeName(std::int32_t) const { return QStringLiteral("/"); }

std::int32_t TOrbenAOModule::GetRangeCount() const { return 0; }

// Both values depend only on the accuracy flag, so the flag has to be set before PrepareCheck
// copies the limits into the tests.
void TOrbenAOModule::RangeLimit(std::int32_t, bool, double& ARelative, double& AAbsolute) const
{
    ARelative = FHasIncreasedAccuracy ? 0.05 : 0.1;
    AAbsolute = FHasIncreasedAccuracy ? 0.003 : 0.02;
}

void TOrbenAOModule::PrepareSRCheck() {}

void TOrbenAOModule::PrepareTestGroup(TTestGroupType) {}

// Gives sixteen tests, two per output. Both rates are needed because each fills only its own pair
// of fields in StoreAdjustmentResults.
void TOrbenAOModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    for (std::int32_t c = 0; c < OrbenAOOutputCount; ++c) {
        AddAOTest(OrbenAOSlowRate, OrbenAOAdjustVolts, 0, 0, c);
        AddAOTest(OrbenAOFastRate, OrbenAOAdjustVolts, 0, 0, c);
    }
}

void TOrbenAOModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    double relative = 0;
    double absolute = 0;
    // Asked once before the loops, since neither the output nor the rate changes the limits. The
    // arguments 0 and false are placeholders that RangeLimit ignores.
    RangeLimit(0, false, relative, absolute);
    for (std::int32_t c = 0; c < OrbenAOOutputCount; ++c)
        for (const std::int32_t rate : AOSamplerates())
            AddAOTest(rate, OrbenAOCheckVolts, relative, absolute, c);
}

// Changes only the status record in memory, through a reference into it. Without a status there is
// nowhere to put the factors and the call does nothing.
void TOrbenAOModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    OrbenAOStoreDACFactors(*this, record.ExDACSlowFactor, record.ExDACSlowOffset, record.ExDACFastFactor,
                           record.ExDACFastOffset);
}

QString TOrbenAOModule::ClassName() const { return QStringLiteral("TOrbenAOModule"); }

// ---- TOrbenAO1Module

TOrbenAO1Module::TOrbenAO1Module(devices::TUnitUnderTest* AUUT)
    : TOrbenBivaneModule(AUUT)
{
    SetSkipPassInitialization(true);
}

void TOrbenAO1Module::InitModuleChannels()
{
    FModuleChannels.clear();
    // The channel index stays 0 while the slot selects the board channel, so several of these
    // modules in one rack can use different board channels.
    AddChannel(OrbenAOChannel(*this, 0, ModuleIndex()));
}

// The caller's variables keep whatever they held, so they must be initialised before the call.
void TOrbenAO1Module::RangeLimit(std::int32_t, bool, double&, double&) const {}

void TOrbenAO1Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddAOTest(OrbenAOSlowRate, OrbenAOAdjustVolts, 0, 0, 0);
    AddAOTest(OrbenAOFastRate, OrbenAOAdjustVolts, 0, 0, 0);
}

// Passes its limits as constants because RangeLimit of this class supplies none.
void TOrbenAO1Module::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : AOSamplerates())
        AddAOTest(rate, OrbenAOCheckVolts, OrbenAO1CheckRelative, OrbenAO1CheckAbsolute, 0);
}

// Uses the same helper with the DAC fields instead of the ExDAC fields. The plans create tests for
// output 0 only, so only the first element of each array changes.
void TOrbenAO1Module::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    OrbenAOStoreDACFactors(*this, record.DACSlowFactor, record.DACSlowOffset, record.DACFastFactor,
                           record.DACFastOffset);
}

QString TOrbenAO1Module::ClassName() const { return QStringLiteral("TOrbenAO1Module"); }

} // namespace velmora::families::usb
