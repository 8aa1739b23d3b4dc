// The one rule every clock that hurries the program's time keeps with the simulated station: time
// moves only once the station's instruments have answered what the program sent them. They answer
// at once in the program's time, as a real instrument answers well within the pauses and time-outs
// its driver allows; without the rule a busy machine that has not yet run a simulator's thread
// lets a driver's pause end before the answer it waits out has come (a stale answer then meets the
// next query) or a time-out expire before the answer is sent.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"

namespace velmora::testsupport {

// The real time after which a clock moves on all the same: an instrument stuck in its answer is a
// fault that no pause would mend, and the test sees it as such.
inline constexpr int StationCatchUpLimitMs = 5000;

// Waits until every running simulated instrument has caught up (at most the limit above).
inline void LetTheStationCatchUp()
{
    platform::station::WaitForSimulatedInstrumentsCaughtUp(StationCatchUpLimitMs);
}

} // namespace velmora::testsupport
