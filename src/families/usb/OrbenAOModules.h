// The analog-output rack modules: eight outputs (type 7) and one output (type 40). They share the
// two-path base only for the rack machinery and build no input tests: their plans drive each
// output at known voltages, and the adjustment turns each output's measured gain and offset into
// the DAC calibration factors of the status record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>

namespace velmora::families::usb {

// Eight analog outputs, channels 0 .. 7 on board channels 0 .. 7.
class TOrbenAOModule : public TOrbenBivaneModule {
public:
    // The unit is not owned. The engine skips the pass initialisation; increased accuracy is off
    // until the factory sets it (hardware major version 2).
    explicit TOrbenAOModule(devices::TUnitUnderTest* AUUT);

    // Eight output channels: offset = the unit's AO count before the module, board channel =
    // channel index mod the board's channel count, no amplifier index.
    void InitModuleChannels() override;
    // "/".
    QString MainRange() const override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 0.
    std::int32_t GetRangeCount() const override;
    // 0.05 % and 3 mV with increased accuracy, else 0.1 % and 20 mV, whatever the range and path.
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // No gain-over-sample-rate tests.
    void PrepareSRCheck() override;
    // Nothing: the outputs need no channel settings per group.
    void PrepareTestGroup(procedure::TTestGroupType AGroup) override;
    // Per output 10000 and 80000 S/s at 8 V.
    void PrepareAdjustment() override;
    // Per output each AO rate at 9.9 V with the range limits.
    void PrepareCheck() override;
    // Finished AO tests: gain and -offset / 1000 into the slow (10000 S/s) or fast DAC fields of
    // the output; an output above 7 raises core::ERangeError.
    void StoreAdjustmentResults() override;
    QString ClassName() const override;

    bool HasIncreasedAccuracy() const { return FHasIncreasedAccuracy; }
    void SetHasIncreasedAccuracy(bool AValue) { FHasIncreasedAccuracy = AValue; }

protected:
    bool FHasIncreasedAccuracy = false;
};

// One analog output on the board channel of its slot.
class TOrbenAO1Module : public TOrbenBivaneModule {
public:
    // The unit is not owned. The engine skips the pass initialisation.
    explicit TOrbenAO1Module(devices::TUnitUnderTest* AUUT);

    // One output channel: board channel = slot mod the board's channel count.
    void InitModuleChannels() override;
    // Sets neither value: the single output's tests carry their own limits.
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // 10000 and 80000 S/s at 8 V.
    void PrepareAdjustment() override;
    // Each AO rate at 9.9 V, 0.1 % and 20 mV.
    void PrepareCheck() override;
    // As the eight-output module's, into the DAC fields; an output above 1 raises
    // core::ERangeError.
    void StoreAdjustmentResults() override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
