// The MEMS modules: ranges by hardware and firmware, plans and the multiplicative write-back.
#include "families/ethercat/TavrenMemsModules.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/TestKindsUnit.h"

#include <cmath>
#include <exception>
#include <iterator>

namespace velmora::families::ethercat {

using velmora::ethercat::calibration::TTavrenMEMSCalib;

namespace {

constexpr double MEMSRanges[] = {2.048, 4.096, 8.192};     // g
constexpr double MEMSHighRanges[] = {10.24, 20.48, 40.96}; // g, hardware 3
constexpr std::int32_t MEMSRangeCount = 3;
constexpr std::int32_t MEMSAxisCount = 3;
constexpr double MEMSAngleRange = 15; // degrees, range 0 of the check's angle tests
constexpr double MEMSAngleWarningLimit = 1.5;

struct TMEMSCorrectionRow {
    double Gain;
    double Offset;
};
// Axis X, Y, Z: how ranges 1 and 2 differ from range 0.
constexpr TMEMSCorrectionRow MEMSCorrections[] = {{1.0035, 0.001}, {1.0035, 0.00025}, {1.0066, 0}};

QString TruncatedRangeName(double AFullScale)
{
    return QString::number(static_cast<std::int64_t>(std::trunc(AFullScale))) + QStringLiteral(" g");
}

} // namespace

void GetMEMSCorrectionFactors(std::int32_t AAxis, double& AGain, double& AOffset)
{
    if (AAxis >= 0 && AAxis < static_cast<std::int32_t>(std::size(MEMSCorrections))) {
        AGain = MEMSCorrections[AAxis].Gain;
        AOffset = MEMSCorrections[AAxis].Offset;
    } else {
        AGain = 1;
        AOffset = 0;
    }
}

// ---- MEMS

TTavrenMEMSTestModule::TTavrenMEMSTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT) {}

QString TTavrenMEMSTestModule::ClassName() const { return QStringLiteral("TTavrenMEMSTestModule"); }
bool TTavrenMEMSTestModule::GetNeedsInclinometer() const { return true; }
bool TTavrenMEMSTestModule::GetNeedsCalibrator() const { return false; }
bool TTavrenMEMSTestModule::GetNeedsMultimeter() const { return false; }
bool TTavrenMEMSTestModule::GetNeedsDuvEzi() const { return false; }
std::int32_t TTavrenMEMSTestModule::GetMEMSADCBitCount() const { return 20; }

QString TTavrenMEMSTestModule::SlaveHardware() const
{
    const velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    return slave != nullptr ? slave->HWVersion() : QString();
}

QString TTavrenMEMSTestModule::SlaveFirmware() const
{
    const velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    return slave != nullptr ? slave->FWVersion() : QString();
}

double TTavrenMEMSTestModule::GetRange(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= MEMSRangeCount)
        return 0;
    const QString hardware = SlaveHardware();
    const bool high = hardware.size() > 1 && hardware.startsWith(QLatin1Char('3'));
    return high ? MEMSHighRanges[ARangeIndex] : MEMSRanges[ARangeIndex];
}

void TTavrenMEMSTestModule::GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.001;
}

void TTavrenMEMSTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TMEMSTest*>(&ATest))
        test->SetExpectedAdjustmentGain(0.8f, 1.2f);
}

void TTavrenMEMSTestModule::InitModuleChannels()
{
    if (const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList())
        BuildLimitedTavrenAIChannels(set->AIChannelCount(), 16, 1);
}

void TTavrenMEMSTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TTavrenTestModule::PrepareModule(ACalibrationStep);
    SetNeedsCalibratedDevice(true);
}

void TTavrenMEMSTestModule::AddAngleTests(std::int32_t ASampleRate, bool ACheck)
{
    for (std::int32_t axis = 0; axis < FNumOfChannels; ++axis) {
        procedure::TMEMSAngleTest& test = AddMEMSAngleTest(0, ASampleRate, axis, procedure::zmZeroOnly, 0.98);
        if (ACheck) {
            test.WithRange(QString::number(MEMSAngleRange) + QStringLiteral(" deg"));
            test.MeasGroup().RelErr = 0.05;
            test.MeasGroup().AbsErr = 0.05;
        } else {
            test.WithRange(QString::number(GetRange(0)) + QStringLiteral(" deg"));
        }
    }
}

void TTavrenMEMSTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.6"));
    AddAngleTests(FSampleRate, false);
    const std::int32_t ranges = core::CalOptions().MEMSTestOneRangeAdjust() ? 1 : MEMSRangeCount;
    for (std::int32_t range = 0; range < ranges; ++range)
        for (std::int32_t axis = 0; axis < FNumOfChannels; ++axis)
            AddMEMSTest(range, FSampleRate, axis, procedure::zmSkipZero).WithRange(TruncatedRangeName(GetRange(range)));
}

void TTavrenMEMSTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.6"));
    AddAngleTests(FSampleRate, true);
    for (std::int32_t range = 0; range < MEMSRangeCount; ++range)
        for (std::int32_t axis = 0; axis < FNumOfChannels; ++axis) {
            procedure::TMEMSTest& test = AddMEMSTest(range, FSampleRate, axis, procedure::zmIncludeZero);
            test.WithRange(TruncatedRangeName(GetRange(range)));
            if (range > 0) {
                test.MeasGroup().RelErr = 0.2;
                test.MeasGroup().AbsErr = 0.003;
            }
            // The Z axis sees the gravity offset: its own limits on every range (set last).
            if (axis == 2) {
                test.MeasGroup().RelErr = 0.1;
                test.MeasGroup().AbsErr = 0.005;
            }
        }
}

void TTavrenMEMSTestModule::ApplyAdjustment(TTavrenMEMSCalib& ASet) const
{
    const bool oneRange = core::CalOptions().MEMSTestOneRangeAdjust();
    const std::int32_t bits = GetMEMSADCBitCount();
    for (const auto& single : Tests()) {
        if (const auto* angle = FinishedTavrenTest<procedure::TMEMSAngleTest>(single)) {
            const std::int32_t axis = angle->ModuleChIndex();
            const auto& points = angle->MeasGroup().SingleMeasurements;
            const double measured = points.empty() ? 0 : points.front().MeasuredValue;
            float& stored = TavrenCell(ASet.Angle, axis, "Angle");
            if (!std::isfinite(measured)) {
                // A reading that got no samples: the axis keeps its stored angle.
                LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                                       QStringLiteral("%1 axis %2: no valid angle; the stored angle is kept.")
                                           .arg(SerialNumber())
                                           .arg(axis));
                continue;
            }
            stored = static_cast<float>(stored - measured);
            if (std::fabs(stored) > MEMSAngleWarningLimit)
                core::ShowMessageDialog(QStringLiteral("Calibration angle > 1.5° !! Please verify if another axis adjust "
                                                       "is needed.  Axis: ")
                                            + QString::number(axis) + QStringLiteral(" Angle: ")
                                            + QString::number(static_cast<double>(stored)) + QStringLiteral("°"),
                                        core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
        } else if (const auto* mems = FinishedTavrenTest<procedure::TMEMSTest>(single)) {
            const std::int32_t axis = mems->ModuleChIndex();
            float (&gains)[3] = TavrenCell(ASet.Gain, axis, "Gain");
            float (&offsets)[3] = TavrenCell(ASet.Offset, axis, "Offset");
            const procedure::TAnalogMeasGroup& group = mems->MeasGroup();
            if ((!oneRange || mems->RangeIndex() == 0) && !TavrenPairComputableOrLogged(group, axis, mems->RangeIndex()))
                continue;
            if (oneRange) {
                if (mems->RangeIndex() != 0)
                    continue;
                double factor = 1;
                double shift = 0;
                try {
                    factor = group.CalculateGain(false);
                    shift = group.CalculateMemsOffset(static_cast<float>(GetRange(0)), bits);
                } catch (const std::exception&) {
                    factor = 1;
                    shift = 0;
                }
                const double gain = gains[0] * factor;
                const double offset = offsets[0] + shift;
                gains[0] = static_cast<float>(gain);
                offsets[0] = static_cast<float>(offset);
                double gainCorrection = 1;
                double offsetCorrection = 0;
                GetMEMSCorrectionFactors(axis, gainCorrection, offsetCorrection);
                gains[1] = static_cast<float>(gain * gainCorrection);
                offsets[1] = static_cast<float>(
                    group.ApproximateMemsOffset(offset / 2, offsetCorrection, static_cast<float>(GetRange(1)), bits));
                gains[2] = static_cast<float>(gain * gainCorrection);
                offsets[2] = static_cast<float>(
                    group.ApproximateMemsOffset(offset / 4, offsetCorrection, static_cast<float>(GetRange(2)), bits));
            } else {
                const std::int32_t range = mems->RangeIndex();
                float& gain = TavrenCell(gains, range, "Gain range");
                float& offset = TavrenCell(offsets, range, "Offset range");
                gain = static_cast<float>(gain * group.CalculateGain(false));
                offset = static_cast<float>(offset + group.CalculateMemsOffset(static_cast<float>(GetRange(range)), bits));
            }
        }
    }
}

void TTavrenMEMSTestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenMEMSCalib>(*this);
}

void TTavrenMEMSTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- MEMS_S

TTavrenMEMS_STestModule::TTavrenMEMS_STestModule(devices::TUnitUnderTest* AUUT) : TTavrenMEMSTestModule(AUUT)
{
    FSampleRate = 1000;
}

QString TTavrenMEMS_STestModule::ClassName() const { return QStringLiteral("TTavrenMEMS_STestModule"); }

double TTavrenMEMS_STestModule::GetRange(std::int32_t) const
{
    return velmora::ethercat::TEthercatMaster::Supports(SlaveFirmware(), QStringLiteral("1.4")) ? 15 : 2;
}

void TTavrenMEMS_STestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                             double& AAbsolute) const
{
    TTavrenMEMSTestModule::GetAITolerance(ARangeIndex, ASampleRate, ARelative, AAbsolute);
}

std::int32_t TTavrenMEMS_STestModule::GetMEMSADCBitCount() const
{
    return velmora::ethercat::TEthercatMaster::Supports(SlaveFirmware(), QStringLiteral("1.4")) ? 27 : 24;
}

void TTavrenMEMS_STestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    AddAngleTests(FSampleRate, false);
    for (std::int32_t axis = 0; axis < FNumOfChannels; ++axis)
        AddMEMSTest(0, FSampleRate, axis, procedure::zmSkipZero).WithRange(TruncatedRangeName(GetRange(0)));
}

void TTavrenMEMS_STestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    AddAngleTests(FSampleRate, true);
    for (std::int32_t axis = 0; axis < FNumOfChannels; ++axis)
        AddMEMSTest(0, FSampleRate, axis, procedure::zmIncludeZero).WithRange(TruncatedRangeName(GetRange(0)));
}

} // namespace velmora::families::ethercat
