// The high-current DC step of a clamp behind its KVI-NOLVO adapter and the device's hooks around
// it, on the high-current test kind (TCurrentClampDCTest). The source is the high-current set's
// main DC supply, the bridge its H-bridge; the trigger output is the clamp module's. Threads: the
// procedure thread.
#pragma once

#include <cstdint>

namespace velmora::procedure {
class TCurrentClampDCTest;
}

namespace velmora::families::adapters {

class TCurrentClampTestModule;

// The module's step AStep (the point of that index): trigger low, both multimeters armed for one
// externally triggered reading ("0.001" for a zero point, else "1"), the bridge set when the
// polarity changes (or at step 0) while the source is in standby, 10 ms, operate, 10 ms (a zero
// point goes back to standby at once), 500 ms, the edge, both readings, the reference reading's
// sign corrected by the polarity, the point finished, standby. True after the last point, once the
// test is finished.
bool PerformClampHighCurrentStep(TCurrentClampTestModule& AModule, procedure::TCurrentClampDCTest& ATest, std::int32_t AStep);

// The device's hooks around a step of such a test: before it is prepared (step 0: the DAQ
// application to channel-setup mode), after it is prepared (step 0: measure mode, 2 V, bridge high,
// operate and the ramp in 100 A steps every 10 ms below point 0's current, then standby and bridge
// off; every step with a point: its current), after it ran (current 0; after the last point the
// bridge outputs reset) and after the group (standby, bridge off).
// The H-bridge's relays ("1-DO1" to "1-DO4", the off pattern first, then the pattern of AMode)
// written through the DAQ application the procedure runs on (the standard set's wrapper, which the
// device starts); ClampResetHBridge writes the off pattern.
void ClampSetHBridge(std::uint8_t AMode);
void ClampResetHBridge();

void ClampHighCurrentBeforePrepare(std::int32_t AStep);
void ClampHighCurrentAfterPrepare(const procedure::TCurrentClampDCTest& ATest, std::int32_t AStep);
void ClampHighCurrentAfterPerform(const procedure::TCurrentClampDCTest& ATest, std::int32_t AStep);
void ClampHighCurrentAfterGroup();

} // namespace velmora::families::adapters
