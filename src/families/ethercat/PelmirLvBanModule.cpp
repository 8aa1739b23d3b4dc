// The LV-BAN module's plans and adjustment.
#include "families/ethercat/PelmirLvBanModule.h"

#include "families/ethercat/PelmirTestModule.h"
#include "families/ethercat/PelmirUniversalModules.h"

#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/calibration/PelmirUniversalCalib.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

namespace {

// Plans the adjustment and check tests of a four-range voltage module and writes a finished
// adjustment back to it. The constructor fills the rate lists and InitModuleChannels builds the
// channels from the count in the module's own coefficient set; the plans loop over both, so they
// must be in place first. A plan only queues tests. AdjustModule later walks that queue, takes the
// AI tests that finished and stores one offset and one gain per channel and range.
constexpr std::int32_t LVBANRanges = 4;
constexpr std::int32_t LVBANSetChannels = 4; // the channels of the module's coefficient set
constexpr std::int32_t LVBANAdjustmentRate = 20000;
constexpr double LVBANGainMin = 0.8;
constexpr double LVBANGainMax = 1.2;

// The HP filter tests of a channel: the slow cut-off at a rate of its own.
struct TLVBANHPFilterRow {
    double CutOff;
    std::int32_t RangeIndex;
    std::int32_t SampleRate;
};
constexpr TLVBANHPFilterRow LVBANHPFilterRows[] = {{0.015, 0, 2000}, {0.15, 1, 20000}};

} // namespace

TPelmir4xLVBANTestModule::TPelmir4xLVBANTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    // A virtual call in a constructor does not reach a derived class, and the qualified names make
    // that plain. A class derived from this one has to fill the lists again itself.
    TPelmir4xLVBANTestModule::FillAISampleratesList();
    TPelmir4xLVBANTestModule::FillNoiseFloorSampleratesList();
}

QString TPelmir4xLVBANTestModule::ClassName() const { return QStringLiteral("TPelmir4xLVBANTestModule"); }

void TPelmir4xLVBANTestModule::InitModuleChannels()
{
    // The call names a base above TTavrenTestModule, so the first family's own channel setup does
    // not run and the list comes from the count below.
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    BuildModuleChannels(PelmirAIChannelCount(*this));
}

bool TPelmir4xLVBANTestModule::GetNeedsGroundedCalibrator() const { return true; }

void TPelmir4xLVBANTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base limits go in first, so that the 0.8 to 1.2 window set afterwards is the one an AI
    // test keeps; other kinds of test stay with the base's limits.
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(static_cast<float>(LVBANGainMin), static_cast<float>(LVBANGainMax));
}

double TPelmir4xLVBANTestModule::GetRange(std::int32_t ARangeIndex) const { return PelmirFourChannelRange(ARangeIndex); }
std::int32_t TPelmir4xLVBANTestModule::GetRangeCount() const { return LVBANRanges; }

// The sample rate parameter has no name because the tolerance depends on the range alone.
void TPelmir4xLVBANTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                              double& AAbsolute) const
{
    PelmirFourChannelAITolerance(ARangeIndex, ARelative, AAbsolute);
}

void TPelmir4xLVBANTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                          double& ATypical, double& AMaxError) const
{
    // Both calls get the same two outputs, so whatever the four-channel helper writes replaces the
    // base's values.
    TTavrenTestModule::GetNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    PelmirFourChannelNoiseFloor(ARangeIndex, ASampleRate, ATypical, AMaxError);
}

void TPelmir4xLVBANTestModule::FillAISampleratesList() { FillPelmirAISamplerates(FAISamplerates); }
void TPelmir4xLVBANTestModule::FillNoiseFloorSampleratesList() { FillPelmirNoiseFloorSamplerates(FNoiseFloorSamplerates); }

void TPelmir4xLVBANTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // One test per channel and range at a single rate: the set has one cell for each pair, and a
    // second test of the same cell would overwrite the first in AdjustModule.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < LVBANRanges; ++r)
            AddAITest(r, LVBANAdjustmentRate, ch, 0.9);
}

void TPelmir4xLVBANTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < LVBANRanges; ++r)
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, 0.98);
        // Range 0 at every noise-floor rate, the others at 100 and 10000 S/s only.
        for (std::int32_t r = 0; r < LVBANRanges; ++r)
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (r == 0 || (rate != 40000 && rate != 1000))
                    AddNoiseFloorTest(r, rate, ch);
        // Each channel gets two of these tests: 0.015 in range 0 at 2000 S/s and 0.15 in range 1
        // at 20000 S/s.
        for (const TLVBANHPFilterRow& row : LVBANHPFilterRows) {
            procedure::THPFilterTest& test = AddHPFilterTest(row.CutOff, row.RangeIndex, row.SampleRate, 1, 3.0, 0.2, ch);
            test.WithRange(GetRangeName(row.RangeIndex)).WithBivane(false, false);
        }
    }
    AddPelmirFourChannelLPFilterTests(*this);
    // Runs once for the module at the last rate of the list; the index Count() - 1 needs at least
    // one entry.
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TPelmir4xLVBANTestModule::PrepareSRCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < LVBANRanges; ++r) {
                double relative = 0;
                double absolute = 0;
                GetAITolerance(r, rate, relative, absolute);
                const double range = GetRange(r);
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                // The sweep covers both polarities in tenths of full scale: a 10 V range runs from
                // -10 V to 10 V in 1 V steps.
                test.InitLinearityTest(r, QString::number(core::Round(range)) + QStringLiteral("V"), rate, relative,
                                       absolute, -range, range, range / 10, QStringLiteral("V"));
                test.SetModuleChIndex(ch);
            }
}

void TPelmir4xLVBANTestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmir4xLVBANCalib>(ASet, SerialNumber());
        bool stored = false;
        for (const auto& single : Tests()) {
            const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
            // Unfinished tests are passed over, so their cells keep the values just read from the
            // module.
            if (test == nullptr || test->TestStatus() != procedure::tsDone)
                continue;
            const std::int32_t ch = test->ModuleChIndex();
            const std::int32_t r = test->RangeIndex();
            // The arrays below are indexed directly, so both indices are checked first; the range
            // error also ends the adjustment before the set is written.
            if (ch < 0 || ch >= LVBANSetChannels || r < 0 || r >= LVBANRanges)
                core::RangeError();
            // A group that cannot be calculated yields gain 1 and offset 0, and that pair is
            // stored like any other.
            const TPelmirGainOffset pair = PelmirGroupGainOffset(test->MeasGroup());
            set.VoltageOffset[ch][r] = static_cast<float>(pair.Offset);
            set.VoltageGain[ch][r] = static_cast<float>(pair.Gain);
            stored = true;
        }
        return stored;
    });
}

void TPelmir4xLVBANTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

} // namespace velmora::families::ethercat
