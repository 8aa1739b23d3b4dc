// The rack family's module base and what every rack module class shares: the coefficient set read
// from the module (its channel count, the adjustment write-back and the calibration-date stamp,
// each in one helper), the two-point arithmetic of the adjustments and the table that picks a rack
// module class by device id.
//
// Threads: the procedure thread only; the transfers take the slave's command lock.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include <functional>
#include <memory>

namespace velmora::ethercat::calibration {
class TTavrenCalib;
}
namespace velmora::procedure {
class TAnalogMeasGroup;
}

namespace velmora::families::ethercat {

// The common base of most rack classes; it adds nothing to the family's base but the channel
// count taken from the module's own coefficient set.
class TPelmirTestModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    void InitModuleChannels() override;
    QString ClassName() const override;
};

// ---- What every rack class shares

// Two values are the same when they differ by at most max(1e-12 x the smaller magnitude, 1e-12).
bool PelmirSameValue(double A, double B);

// A gain and offset as the module stores them; gain 1, offset 0 when they cannot be calculated.
struct TPelmirGainOffset {
    double Gain = 1;
    double Offset = 0;
};

// The pair through (AM0, AR0) and (AM1, AR1): gain = (R1 - R0) / (M1 - M0), offset = R0 / gain - M0,
// so that (M + offset) x gain = R at both points; the neutral pair when either is not finite.
TPelmirGainOffset PelmirTwoPointPair(double AR0, double AR1, double AM0, double AM1);
// Offset (CalculateOffset) and gain (CalculateGain, zero points kept) of a finished group; the
// neutral pair when either fails.
TPelmirGainOffset PelmirGroupGainOffset(const procedure::TAnalogMeasGroup& AGroup);

// The module's analog-input channels as its coefficient set reports them; 0 without a slave or set.
std::int32_t PelmirAIChannelCount(TTavrenTestModule& AModule);

// The module's coefficient set, read whole after the port reconnected its adapter. ETavrenCalibError
// "No EtherCAT slave: nothing written." without a slave, and "Calibration data of <serial> could not
// be read (<entry>): nothing written." when any value was not answered; nothing is written then.
std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadPelmirCalib(TTavrenTestModule& AModule);

// The write-back of an adjustment: reads the set, lets AUpdate store the finished tests' results
// into it and, only when AUpdate answers that it stored something, sets the adjustment date to now
// and writes the whole set. A failed read raises before AUpdate runs; AUpdate's exceptions (range
// errors) end it before the write; a failed write propagates ("Writing calibration data failed:
// <entry>"). True when the set was written.
bool StorePelmirAdjustment(TTavrenTestModule& AModule,
                           const std::function<bool(velmora::ethercat::calibration::TTavrenCalib&)>& AUpdate);

// The calibration date after a full check: read the set, CalibDate := now, write it whole.
void StorePelmirCalibrationDate(TTavrenTestModule& AModule);

// The set as the class that the module's adjustment fills; ETavrenCalibError (nothing written) when
// the slave's set is of another module type.
template <class TSet>
TSet& PelmirCalibAs(velmora::ethercat::calibration::TTavrenCalib& ASet, const QString& ASerialNumber)
{
    auto* set = dynamic_cast<TSet*>(&ASet);
    if (set == nullptr)
        throw ETavrenCalibError(
            QStringLiteral("Calibration data of %1 are not of this module type: nothing written.").arg(ASerialNumber));
    return *set;
}

// ---- The rack module classes by device id

// The class of a rack module of ADeviceId (the hardware front version chooses between the two
// four-channel universal classes), its short and long name set; nullptr for a rack id whose class
// is not built here, which the factory answers as a device it does not support.
std::unique_ptr<TTavrenTestModule> MakePelmirTestModule(devices::TUnitUnderTest* AUUT, std::int32_t ADeviceId,
                                                        std::int32_t AHWFrontVersion);

} // namespace velmora::families::ethercat
