// The firmware updater of one amplifier module, reduced to its link with the module's entry: a
// placeholder that the firmware-upgrade subsystem replaces with the real upgrade steps.
#pragma once

#include "devices/KVDaqFWUpdater.h"

namespace velmora::amplifiers {

class TKVAmplStatus;

class TKVDaqAmplFWUpdater : public devices::TKVDaqFWUpdater {
public:
    TKVDaqAmplFWUpdater() = default;
    ~TKVDaqAmplFWUpdater() override;

    // The entry it upgrades (not owned); set by the entry right after creating it.
    TKVAmplStatus* Ampl() const { return FAmpl; }
    void SetAmpl(TKVAmplStatus* AValue) { FAmpl = AValue; }

private:
    TKVAmplStatus* FAmpl = nullptr;
};

} // namespace velmora::amplifiers
