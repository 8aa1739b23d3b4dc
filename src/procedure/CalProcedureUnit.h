// The procedure thread: one calibration step (adjustment or check) on one prepared test device.
// It lets the family get the instruments ready, runs every enabled group pass by pass, and after a
// good run asks for the operator's remaining input, writes the reports, the calibration date and
// warranty, and for an adjustment the new coefficients into the device. A failure ends the run
// with one text whose prefix names the phase.
//
// Threads: the owner (the user interface thread, or the automated procedure) sets the procedure up
// before Start and frees it after it has ended. The run touches the user interface only through
// synchronised calls, so the user interface thread must keep serving them while it waits.
// UserStop, WaitForUser and ProcedureStatus may be used from any thread at any time; UserComment
// and FoundLeftString are written by the user interface thread before it clears WaitForUser.
#pragma once

#include "core/threads/ThreadEx.h"
#include "procedure/SingleTestUnit.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::procedure {

class TTestDevice;

enum TCalibrationProcedureType : std::uint8_t { cptAdjustment, cptCheck, cptAdjustmentAndCheck };
enum TCalibrationProcedureStatus : std::uint8_t { cpsNotStarted, cpsInProgress, cpsDone };

// The number of test groups (TTestGroupType).
inline constexpr std::size_t TestGroupTypeCount = static_cast<std::size_t>(tgMEMS) + 1;

class TTestProcedure : public core::TThreadEx {
public:
    using TProcedureEvent = std::function<void(TTestProcedure* ASender)>;

    // Status not started, every group enabled, calibration-date update on, no upload.
    explicit TTestProcedure(bool ACreateSuspended);
    ~TTestProcedure() override;

    // The group is enabled and the device has a waiting test of it in the current pass.
    bool HasTestGroup(TTestGroupType AGroup) const;
    // The device's tests of the group when the group is enabled, else 0.
    std::int32_t NumOfTests(TTestGroupType AGroup) const;
    // False when a disabled group holds tests of the device's enabled modules. The run decides
    // it before the first group (afterwards no test waits any more) and updates the calibration
    // date and warranty only after a full check.
    bool IsFullReport() const;

    TTestDevice* TestDevice() const { return FTestDevice; }
    void SetTestDevice(TTestDevice* AValue) { FTestDevice = AValue; }
    bool UserStop() const { return FUserStop.load(); }
    // Also the device's stop request.
    void SetUserStop(bool AValue);
    // Empty after a good or stopped run.
    QString ErrorString() const;
    bool UpdateCalDate() const { return FUpdateCalDate.load(); }
    void SetUpdateCalDate(bool AValue) { FUpdateCalDate.store(AValue); }
    bool UploadToDatabase() const { return FUploadToDatabase.load(); }
    void SetUploadToDatabase(bool AValue) { FUploadToDatabase.store(AValue); }
    TCalibrationProcedureStatus ProcedureStatus() const { return FProcedureStatus.load(); }
    void SetProcedureStatus(TCalibrationProcedureStatus AValue) { FProcedureStatus.store(AValue); }
    // True from raising OnUserFoundLeftInput until the procedure window has the operator's answer.
    bool WaitForUser() const { return FWaitForUser.load(); }
    void SetWaitForUser(bool AValue) { FWaitForUser.store(AValue); }
    const QString& UserComment() const { return FUserComment; }
    void SetUserComment(const QString& AValue) { FUserComment = AValue; }
    // "As-found", "As-left", "Found-left" or empty.
    const QString& FoundLeftString() const { return FFoundLeftString; }
    void SetFoundLeftString(const QString& AValue) { FFoundLeftString = AValue; }
    // No custom fields after the tests, found-left input, reports, calibration date or warranty.
    bool DisableReportGeneration() const { return FDisableReportGeneration; }
    void SetDisableReportGeneration(bool AValue) { FDisableReportGeneration = AValue; }
    bool TestGroupEnabled(TTestGroupType AGroup) const { return FTestGroupEnabled[AGroup]; }
    void SetTestGroupEnabled(TTestGroupType AGroup, bool AValue) { FTestGroupEnabled[AGroup] = AValue; }
    // False while the tests run, true from the end of the test part on.
    bool ProcedureFinishedHelper() const { return FProcedureFinishedHelper.load(); }

    // At the start of every pass, on the user interface thread.
    void SetOnProcedureStep(TProcedureEvent AValue) { FOnProcedureStep = std::move(AValue); }
    // Once at the very end, on the user interface thread.
    void SetOnProcedureEnded(TProcedureEvent AValue) { FOnProcedureEnded = std::move(AValue); }
    // After a good check with reports, on the user interface thread: the window asks the
    // found-left text and a note and clears WaitForUser.
    void SetOnUserFoundLeftInput(TProcedureEvent AValue) { FOnUserFoundLeftInput = std::move(AValue); }
    // After a good run, on the procedure thread.
    void SetOnPlaySound(TProcedureEvent AValue) { FOnPlaySound = std::move(AValue); }

    // Asks the run to end before the base starts a procedure that never ran, so that such a
    // procedure runs nothing (the base would start it first and ask it to end only then).
    void BeforeDestruction() override;

protected:
    void Execute() override;

private:
    // The test part: preparation, passes and groups, the end of the procedure. False when it
    // failed or was stopped. Exceptions leave it.
    bool RunTestPart();
    // The remaining operator input and the reports of a good run. Exceptions leave it.
    void RunReportPhase(bool AFullReport);
    void RaiseOnUserInterfaceThread(const TProcedureEvent& AEvent);
    void SetErrorString(const QString& AValue);

    TTestDevice* FTestDevice = nullptr;
    std::atomic<bool> FProcedureFinishedHelper{false};
    TProcedureEvent FOnProcedureStep;
    TProcedureEvent FOnProcedureEnded;
    std::atomic<bool> FUserStop{false};
    TProcedureEvent FOnUserFoundLeftInput;
    TProcedureEvent FOnPlaySound;
    mutable std::mutex FErrorSync; // guards FErrorString
    QString FErrorString;
    std::atomic<bool> FUpdateCalDate{true};
    std::atomic<TCalibrationProcedureStatus> FProcedureStatus{cpsNotStarted};
    std::atomic<bool> FWaitForUser{false};
    QString FUserComment;
    QString FFoundLeftString;
    bool FDisableReportGeneration = false;
    std::array<bool, TestGroupTypeCount> FTestGroupEnabled;
    std::atomic<bool> FUploadToDatabase{false};
};

} // namespace velmora::procedure
