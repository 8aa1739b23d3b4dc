// The remote-controlled calibration: an adjustment, a check, or an adjustment followed by a check
// of one unit, without the procedure window. Its own thread runs the two procedure threads one
// after the other and waits for each; the remote server asks it for status, progress, verdict and
// the current test while it runs, and may stop it.
//
// Threads: the main window sets it up (devices, type, controller, flags, the two init steps) on
// the user interface thread before Start; the remote server frees it there after it has ended.
// The queries may come from any thread: they read flags and counters, and the current-test reply
// takes the device's own lock. OnEndProcedure is raised on this object's thread; the progress
// handler runs on the procedure thread that finished a test.
#pragma once

#include "core/threads/ThreadEx.h"
#include "procedure/CalProcedureUnit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::core {
class TXMLSetup;
} // namespace velmora::core

namespace velmora::devices {
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::procedure {

class TTestDevice;

class TAutomatedTestProcedure : public core::TThreadEx {
public:
    // Raised with a null sender.
    using TEndEvent = std::function<void(TAutomatedTestProcedure* ASender)>;

    // Creates both inner procedures suspended.
    explicit TAutomatedTestProcedure(bool ACreateSuspended);
    // Ends and frees the inner procedures, then the devices.
    ~TAutomatedTestProcedure() override;

    // Binds the adjustment device, clears AbortCalibration and asks about conflicting calibrator
    // grounding (any answer but Ignore sets AbortCalibration); hooks the progress report.
    void InitAdjustmentProcedure();
    // Binds the check device and hooks the progress report.
    void InitCheckProcedure();

    // Not started until this thread runs, in progress from its start to its end (also between
    // the two parts), then done, also after a stop or an abort.
    TCalibrationProcedureStatus GetProcedureStatus() const { return FProcedureStatus.load(); }
    // The device's progress of the part, 100 for a part that is not requested.
    std::int32_t GetProcedureStatusPercent(bool AIsAdjustment) const;
    bool GetTestProcedureFailed(bool AIsAdjustment) const;
    // The current-test reply of the adjustment device while the adjustment part is requested and
    // not done, otherwise of the check device when the check part is requested.
    void GetCurrentTestInfo(core::TXMLSetup& AReply) const;
    // Both inner procedures back to not started, and this procedure too unless it is running.
    void ResetProcedureStatus();
    // The progress handler of the devices and tests: updates the remote notification.
    void UpdateProgress();

    // Passed on to both inner procedures.
    void SetUserStop(bool AValue);
    void SetUploadToDatabase(bool AValue);
    void SetUpdateCalDate(bool AValue);

    TCalibrationProcedureType CalibrationType() const { return FCalibrationType; }
    void SetCalibrationType(TCalibrationProcedureType AValue) { FCalibrationType = AValue; }
    devices::TUnitUnderTestController* UUTController() const { return FUUTController; }
    void SetUUTController(devices::TUnitUnderTestController* AValue) { FUUTController = AValue; }
    bool AbortCalibration() const { return FAbortCalibration.load(); }
    void SetAbortCalibration(bool AValue) { FAbortCalibration.store(AValue); }
    TTestDevice* AdjustmentTestDevice() const { return FAdjustmentTestDevice.get(); }
    void SetAdjustmentTestDevice(std::unique_ptr<TTestDevice> AValue);
    TTestDevice* CheckTestDevice() const { return FCheckTestDevice.get(); }
    void SetCheckTestDevice(std::unique_ptr<TTestDevice> AValue);
    TTestProcedure& AdjustmentTestProcedure() const { return *FAdjustmentTestProcedure; }
    TTestProcedure& CheckTestProcedure() const { return *FCheckTestProcedure; }
    void SetOnEndProcedure(TEndEvent AValue) { FOnEndProcedure = std::move(AValue); }

    bool AdjustmentRequested() const { return FCalibrationType != cptCheck; }
    bool CheckRequested() const { return FCalibrationType != cptAdjustment; }

    // Asks the run to end before the base starts a procedure that never ran: it runs nothing.
    void BeforeDestruction() override;

protected:
    void Execute() override;

private:
    // Hooks UpdateProgress to the device and to every test of its enabled modules.
    void HookProgress(TTestDevice& ADevice);
    // Shows the notification, runs the procedure with raw mode ARawMode and waits for its end;
    // the notification is hidden also when a step raises.
    void RunPart(TTestProcedure& AProcedure, const QString& AText, bool ARawMode);
    bool AdjustmentInProgress() const;

    core::TThreadExPtr<TTestProcedure> FAdjustmentTestProcedure;
    core::TThreadExPtr<TTestProcedure> FCheckTestProcedure;
    TCalibrationProcedureType FCalibrationType = cptAdjustment;
    devices::TUnitUnderTestController* FUUTController = nullptr;
    std::atomic<bool> FAbortCalibration{false};
    std::unique_ptr<TTestDevice> FAdjustmentTestDevice;
    std::unique_ptr<TTestDevice> FCheckTestDevice;
    TEndEvent FOnEndProcedure;
    std::atomic<TCalibrationProcedureStatus> FProcedureStatus{cpsNotStarted};
};

} // namespace velmora::procedure
