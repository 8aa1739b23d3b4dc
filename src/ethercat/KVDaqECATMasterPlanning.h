// The records of the acquisition planning of the EtherCAT master: the time-regulation state and
// its controller inputs and outputs, one time measurement of the reference, and the test
// settings of the cyclic exchange. The owner's start time is a core::TDateTime.
#pragma once

#include "core/runtime/DateTime.h"
#include "platform/soem/SoemLibrary.h"

#include <cstdint>
#include <vector>

namespace velmora::ethercat {

using TEC_MarokinMsgInfo = platform::soem::TEC_MarokinMsgInfo;
using TEC_MarokinMsgOutputInfo = platform::soem::TEC_MarokinMsgOutputInfo;

// One output buffer of an output group: 80 images of its group.
constexpr int OutputBufferSamples = 80;
// Data groups end below the command groups.
constexpr int LastDataGroup = 29;
// TimeRegInfo.Group when no slave regulates the time.
constexpr std::uint8_t NoTimeRegulationGroup = 250;

struct TTimeRegulationInputs {
    double RefTimeDiff = 0; // drift of the reference (ns per interval, or change of the filtered difference)
    double OldRefTimeDiff = 0;
    double Diff = 0; // measured minus wanted time, µs
};

struct TTimeRegulationOutputs {
    int BurstSamplesCnt = 0;        // how many entries of ControlValues are sent
    std::vector<int> ControlValues; // -1, 0 or +1 per tick of a second
};

struct TTimeRegulationValues {
    TTimeRegulationInputs Inputs;
    TTimeRegulationOutputs Outputs;
    int ControlPosition = 0;
    std::uint64_t OldMeasuredTime = 0; // 0: no measurement yet
    double OldDiff = 0;
    int NTPFilterCnt = 0; // values in the moving average, 0..20
    bool Enabled = false;
    int NTPCnt = 0; // calls modulo 1200
    double NTPSum = 0;
};

// The time state of the chain; the junction's and the regulation slave's positions are the
// master's FSyncJunctionDevicePosition and FTimeRegulationDevicePosition.
struct TTimeDeviceInfo {
    TTimeRegulationValues TimeRegulationValues;
};

// One measurement of the reference, ns.
struct TTimeMeasurement {
    std::uint64_t MeasuredTime = 0;
    std::uint64_t WantedTime = 0;
};

// Test settings of the cyclic exchange: by default nothing is disabled and no loss is forced.
struct TTestProcedures {
    bool DisableRetransmit = false;
    bool ActivateDataLost = false;
    int MaxForceDataLostCnt = 0;
    int ForceDataLostRateMs = 0;
};

} // namespace velmora::ethercat
