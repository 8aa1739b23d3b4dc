// The test device and module bases of the network devices measured through the DAQ application:
// the per-group and per-step instrument choreography (channels in use, test-board modes,
// calibrator outputs, settle waits, terminator prompts), the analog-input, ISO 17025 DC and
// noise-floor steps through the application's statistics calls, and the module base of modules
// whose coefficients live in a calibration record on the device (read into a temporary file,
// written back, verified by reading back), with the write-back every module kind feeds.
//
// Threads: the procedure thread only, one step at a time under the engine's step lock; prompts
// block that thread until the operator answers.
#pragma once

#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::network {
class TDeviceInfoTool;
class TKVRTLinuxClient;
class TKVRTUnitUnderTest;
class TOrbenVovTestModuleCalibration;
class TPelmirXTestModuleCalibration;
class TRTDeviceCalibration;
} // namespace velmora::network

namespace velmora::families::network {

// A module's record could not be read, loaded, accepted or stored: nothing of the adjustment
// reached the device.
class ERTRecordError : public core::Exception {
public:
    using core::Exception::Exception;
};

class TMarokinRTTestDevice : public procedure::TMarokinTestDevice {
public:
    explicit TMarokinRTTestDevice(devices::TUnitUnderTest* AUUT);
    ~TMarokinRTTestDevice() override;

    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The unit's system serial number (empty without a unit).
    void GetDeviceSerialNumber(QString& ASerialNumber) override;

    // The network unit under test, nullptr for a unit of another kind.
    velmora::network::TKVRTUnitUnderTest* RTUnit() const;
};

class TMarokinRTTestModule : public procedure::TMarokinTestModule {
public:
    explicit TMarokinRTTestModule(devices::TUnitUnderTest* AUUT);
    ~TMarokinRTTestModule() override;

    void PrepareAITest() override;
    bool PerformAITest() override;
    void PrepareAIACTest() override;
    bool PerformAIACTest() override;
    void PrepareNoiseFloorTest() override;
    bool PerformNoiseFloorTest() override;
    void PrepareISO17025AIDCTest() override;
    bool PerformISO17025AIDCTest() override;
    // A board channel's supply test (the excitation group's TCANExcitationModuleTest) goes to
    // PerformCANExcitationTest; every other test to the inherited dispatch.
    bool PerformCurrentTest() override;
    QString ClassName() const override;

protected:
    // The module channel of the test (core::ERangeError outside the list).
    const procedure::TModuleChannel& ChannelOf(const procedure::TSingleTest& ATest) const;
    void PrepareAnalogInputs(bool AISO17025);
    void ApplyChannelSettings(procedure::TSingleTest& ATest, std::int32_t AChIdx);
};

class TRTLinuxTestModule : public TMarokinRTTestModule {
public:
    explicit TRTLinuxTestModule(devices::TUnitUnderTest* AUUT);
    ~TRTLinuxTestModule() override;

    // A new empty file "tmp…" in the temporary folder (the caller deletes it, also on false) and
    // the device-info tool's read of the module's record into it; false without a tool.
    virtual bool ReadCalibrationRecord(QString& AFileName);
    virtual bool WriteCalibrationRecord(const QString& AFileName);
    // The module's record read back equals AFileName byte for byte (the read-back file is kept).
    virtual bool VerifyCalibrationRecord(const QString& AFileName);
    // The adjustment's results into the module / the calibration date after a full check. Empty
    // here. A write-back that cannot reach or store the record raises ERTRecordError.
    virtual void AdjustModule();
    virtual void FixCalibrationDate();

    velmora::network::TDeviceInfoTool* GetDeviceInfoTool() const;
    velmora::network::TKVRTLinuxClient* GetLinuxClient() const;
    // The module index as the device-info tool's target (core::ERangeError from 65536 on).
    std::uint32_t DeviceModuleIndex() const;
    // The newest record version the device supports, when the record class knows it; the record
    // keeps its version otherwise. True when the device answered.
    bool UpdateRecordVersion(velmora::network::TOrbenVovTestModuleCalibration& ARecord);
    bool UpdateRecordVersion(velmora::network::TPelmirXTestModuleCalibration& ARecord);

    QString ClassName() const override;

protected:
    // The write-back every module kind uses: the module's record read into a temporary file and
    // loaded (a read or load failure, or a record damaged or of a version the class does not know
    // while its adjustment date is valid, raises ERTRecordError and writes nothing); a record
    // with an invalid adjustment date is reset; the adjustment date becomes now; AFill feeds
    // the results in; with AUpdateVersion the device's newest known version is taken; the
    // record is saved and written (a failure raises). The temporary file is deleted on every
    // path.
    template <class TRecord>
    void WriteBackRecord(const std::function<void(TRecord&)>& AFill, bool AUpdateVersion);
    void WriteBackRecordImpl(velmora::network::TRTDeviceCalibration& ARecord, const std::function<void()>& AFill,
                             const std::function<void()>& AUpdateVersion);
};

template <class TRecord>
void TRTLinuxTestModule::WriteBackRecord(const std::function<void(TRecord&)>& AFill, bool AUpdateVersion)
{
    TRecord record;
    WriteBackRecordImpl(
        record,
        [&] {
            record.SetAdjustmentDate(core::Now());
            AFill(record);
        },
        [&] {
            if (AUpdateVersion)
                UpdateRecordVersion(record);
        });
}

} // namespace velmora::families::network
