// The faults of the end-to-end roads: a clock that hurries through the drivers' time-outs once a
// fault has struck, and a trigger that strikes in the middle of a run.
#pragma once

#include "core/runtime/Clock.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "support/StationCatchUp.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace velmora::e2etests {

// The suite's clock (each sleep moves it at once, 1 ms of real sleep per call) that, once a fault
// has struck, moves at least 50 ms per call: the drivers' polls of a silent instrument then use up
// their long time-outs in a fiftieth of the real time, while the instruments that still answer do
// so well within their deadlines.
class TE2EFaultClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        testsupport::LetTheStationCatchUp();
        FNow += FCompressed.load() ? std::max<std::int64_t>(step, 50) : step;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Compress() { FCompressed.store(true); }

private:
    std::atomic<std::int64_t> FNow{1000};
    std::atomic<bool> FCompressed{false};
};

// Acts once, on a thread of its own, when the calibrator has received ACount commands of the
// output kind ("OUT ..."): a fault that strikes in the middle of a run.
class TE2EFaultTrigger {
public:
    TE2EFaultTrigger(platform::station::TSimulatedFlukeCalibrator& ACalibrator, int ACount, std::function<void()> AAction)
        : FThread([this, &ACalibrator, ACount, AAction = std::move(AAction)]() {
              while (!FStop.load()) {
                  int outputs = 0;
                  for (const QString& command : ACalibrator.ReceivedCommands())
                      outputs += command.startsWith(QLatin1String("OUT ")) ? 1 : 0;
                  if (outputs >= ACount) {
                      AAction();
                      FFired.store(true);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~TE2EFaultTrigger()
    {
        FStop.store(true);
        FThread.join();
    }
    bool Fired() const { return FFired.load(); }

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

} // namespace velmora::e2etests
