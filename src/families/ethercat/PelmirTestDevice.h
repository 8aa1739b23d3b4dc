// The test device of one rack-family unit: the first family's device with one addition, the
// common-mode-rejection check driven from the calibrator's AC output in the prepare group.
//
// Threads: the procedure thread only, inside the engine's per-step lock; the hooks keep no state.
#pragma once

#include "families/ethercat/TavrenTestDevice.h"

namespace velmora::families::ethercat {

class TPelmirTestDevice : public TTavrenTestDevice {
public:
    using TTavrenTestDevice::TTavrenTestDevice;

    // The first family's hook, then for a CMR check: channel-setup mode, the test's sample rate
    // and its test-board mode.
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The first family's hook, then for a CMR check: measure mode, the board applied, the AC
    // common-mode voltage at the test's frequency with its DC offset where the calibrator has one,
    // and a 1000 ms settling wait.
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The first family's hook, then for a CMR check: AC 0 V at 0 Hz and the DC offset back to 0.
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
};

} // namespace velmora::families::ethercat
