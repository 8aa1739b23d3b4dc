// What the OrbenVOV modules write into the records the station's device keeps after an adjustment:
// finished tests only, fits that cannot be made keep the stored values, and a record that cannot
// be fetched, loaded or trusted fails its module with nothing written while the device goes on
// with the others and then names every failed module.
#include "OrbenVovStation.h"

#include "core/runtime/Exception.h"
#include "families/network/OrbenVovSensorModules.h"
#include "families/network/OrbenVovTestDevice.h"
#include "families/network/OrbenVovVoltageModules.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QDir>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;
using velmora::network::TSingleGainOffset;

// 14.11.2023, a valid adjustment date.
constexpr std::int64_t Adjusted = 1700000000;

// Parses stored bytes back into a record object, so a test reads the pairs as a later user of the
// device would. A failed load is reported but the object is still returned, so the checks after it
// run on whatever it then holds.
template <class TRecord>
std::unique_ptr<TRecord> Load(const QByteArray& ABytes)
{
    auto record = std::make_unique<TRecord>();
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(record->LoadFromStream(buffer));
    return record;
}

// Counterpart of Load. It takes the record by non-const reference because the checksum is
// recalculated in the caller's object; without that step the bytes would carry the checksum from
// before the setters ran.
template <class TRecord>
QByteArray Save(TRecord& ARecord)
{
    ARecord.RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ARecord.SaveToStream(buffer));
    return buffer.data();
}

// Finishes ATest as if measured through gain AGain and offset AOffset.
void FinishWith(TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    // The reading is derived backwards from the wanted correction: reference / gain + offset. With
    // gain 1.12 and offset 0.002 a reference of 100 reads about 89.2877, so the fit has to come
    // out at gain 1.12 again.
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
        ATest.FinishMeasurement(i, points[static_cast<std::size_t>(i)].Reference / AGain + AOffset, -1);
    // Measured points alone do not count: the write-back takes a test's fit only once the test
    // itself is finished.
    ATest.FinishTest(true);
}

// Returns the tests in the order the module lists them, which callers rely on when they index by
// range or set point. Objects of a kind derived from TKind match as well. The pointers are
// borrowed; the module keeps ownership.
template <class TKind>
std::vector<TKind*> TestsOf(TDeviceModule& AModule)
{
    std::vector<TKind*> result;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()))
            result.push_back(kind);
    return result;
}

// Pins the clock for the whole test, so the adjustment date a module writes can be compared with a
// known value.
class OrbenVovWriteBack : public OrbenVovStationFixture {
protected:
    // Counted in days: the fraction 10/24 is ten in the morning. Declared before FNowSource, whose
    // callback reads it, so it is set first and destroyed last.
    const core::TDateTime FNow = 46096.0 + 10.0 / 24;
    core::TScopedNowSource FNowSource{[this] { return FNow; }};

    // A record already adjusted once, with pairs that differ from the reset values of gain 1 and
    // offset 0. A test can therefore tell a value that was kept from one that was reset.
    QByteArray LVRecord()
    {
        velmora::network::TOrbenVovLVTestModuleCalibration record;
        record.ResetCalibrationData();
        record.SetAdjustmentDateSeconds(Adjusted);
        record.SetExcUniGain(1.01f);
        record.SetExcUniOffset(0.02f);
        record.SetExcBiGain(0.99f);
        record.SetExcBiOffset(-0.03f);
        record.SetAnalogIn(1, TSingleGainOffset{1.5f, 0.25f});
        return Save(record);
    }
};

// Each excitation kind is fitted on its own, so a kind without a usable fit must not stop the
// other kind or the analog ranges from being written.
TEST_F(OrbenVovWriteBack, LVEqualExcitationPointsKeepTheirKindAndTheOtherKindIsFitted)
{
    StartUnit({{QStringLiteral("35.0.1.0"), LVRecord()}});
    auto module = Module<TOrbenVovLVModule>(0);
    module->PrepareModule(csAdjustment);
    auto ai = TestsOf<TAITest>(*module);
    ASSERT_EQ(ai.size(), 11u);
    // Only range 0 is finished; the other ten ranges stay open and must keep their stored pairs.
    FinishWith(*ai[0], 1.12, 0.002);
    auto excitation = TestsOf<TExcitationVoltageTest>(*module);
    ASSERT_EQ(excitation.size(), 4u); // 2 V and 20 V unipolar, 3 V and 28 V bipolar
    // Both unipolar points read 5.0, so the slope would be (20 - 2) / (5 - 5), a division by zero.
    // No fit exists and the stored 1.01 and 0.02 have to survive.
    excitation[0]->FinishAbsRelTest(5.0);
    excitation[1]->FinishAbsRelTest(5.0);
    // The bipolar readings differ, which gives gain 25 / 24.6, about 1.0163, and offset 3 / 1.0163
    // - 2.9, about 0.052.
    excitation[2]->FinishAbsRelTest(2.9);
    excitation[3]->FinishAbsRelTest(27.5);
    module->AdjustModule();

    const auto stored = Load<velmora::network::TOrbenVovLVTestModuleCalibration>(StoredRecord(0));
    EXPECT_FLOAT_EQ(stored->ExcUniGain(), 1.01f);
    EXPECT_FLOAT_EQ(stored->ExcUniOffset(), 0.02f);
    // (28 - 3) / (27.5 - 2.9) and 3 / gain - 2.9, computed here independently.
    const float gain = static_cast<float>(25.0 / 24.6);
    // The expected gain is rounded to float before the offset is derived from it, since the record
    // gives its gain back as a float.
    EXPECT_FLOAT_EQ(stored->ExcBiGain(), gain);
    EXPECT_NEAR(stored->ExcBiOffset(), 3.0 / gain - 2.9, 1e-6);
    EXPECT_NEAR(stored->GetAnalogIn(0).Gain, 1.12, 1e-5);
    // Range 1 did not finish: its pair stays.
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1).Gain, 1.5f);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1).Offset, 0.25f);
    // One second of tolerance, written as a fraction of a day.
    EXPECT_NEAR(stored->GetAdjustmentDate(), FNow, 1.0 / 86400);

}

// HV gains are negative here. With -1.09 and 0.01 a reference of 100 reads about -91.733, and the
// fit must keep the sign.
TEST_F(OrbenVovWriteBack, HVWritesOnlyFinishedTests)
{
    velmora::network::TOrbenVovHVTestModuleCalibration record;
    record.ResetCalibrationData();
    record.SetAdjustmentDateSeconds(Adjusted);
    record.SetAnalogIn(1, TSingleGainOffset{-1.1f, 0.5f});
    StartUnit({{QStringLiteral("36.0.1.0"), Save(record)}});
    auto module = Module<TOrbenVovHVModule>(0);
    module->PrepareModule(csAdjustment);
    auto ai = TestsOf<TAIHVTest>(*module);
    ASSERT_EQ(ai.size(), 4u);
    FinishWith(*ai[0], -1.09, 0.01);
    // Range 1 ran but did not finish.
    ai[1]->FinishMeasurement(0, 100, -1);
    module->AdjustModule();

    const auto stored = Load<velmora::network::TOrbenVovHVTestModuleCalibration>(StoredRecord(0));
    EXPECT_NEAR(stored->GetAnalogIn(0).Gain, -1.09, 1e-5);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1).Gain, -1.1f);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(1).Offset, 0.5f);
}

// Each row has to throw before anything is uploaded, leaving the device's bytes exactly as they
// were.
TEST_F(OrbenVovWriteBack, ARecordThatCannotBeTrustedFailsTheModuleWithNothingWritten)
{
    // The nonzero adjustment date matters: the same flipped bit in a record with date 0 leads to a
    // reset and a normal write instead of an error.
    QByteArray damaged = FreshRecord(35, Adjusted);
    damaged[12] = static_cast<char>(damaged[12] ^ 0x40);
    QByteArray newer = FreshRecord(35, Adjusted);
    newer[0] = 9;
    const struct {
        const char* Name;
        QByteArray Record;
    } cases[] = {{"empty", QByteArray()}, {"damaged", damaged}, {"unknown version", newer}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        StartUnit({{QStringLiteral("35.0.1.0"), row.Record}});
        // Sets the device's stored bytes outright, so the comparison after the failed adjustment
        // starts from exactly this row's record.
        FDevice->Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), row.Record);
        auto module = Module<TOrbenVovLVModule>(0);
        module->PrepareModule(csAdjustment);
        FinishWith(*TestsOf<TAITest>(*module)[0], 1.12, 0.002);
        // Drops the commands logged while connecting and preparing, so the log checked below holds
        // only what AdjustModule sent.
        FDevice->Device().ClearCommandLines();
        EXPECT_THROW(module->AdjustModule(), ERTRecordError);
        EXPECT_EQ(StoredRecord(0), row.Record);
        // Comparing the bytes alone would miss an upload of identical content; the command log
        // shows it.
        for (const QString& line : FDevice->Device().CommandLines())
            EXPECT_FALSE(line.contains(QStringLiteral("-s calibration"))) << line.toStdString();
        // The unit goes before the device it is connected to, as in TearDown. Otherwise the next
        // StartUnit would replace the device while the old unit still existed.
        FUnit.reset();
        FDevice.reset();
    }
}

// An LV module whose device refuses the upload.
class TRefusedWriteLVModule : public TOrbenVovLVModule {
public:
    using TOrbenVovLVModule::TOrbenVovLVModule;
    // Reports failure without calling the base class, so nothing reaches the device and its record
    // can be compared byte for byte.
    bool WriteCalibrationRecord(const QString&) override { return false; }
};

TEST_F(OrbenVovWriteBack, ARefusedWriteFailsTheModuleAndNoTemporaryFileIsLeft)
{
    const QByteArray before = FreshRecord(35, Adjusted);
    StartUnit({{QStringLiteral("35.0.1.0"), before}});
    const QString temporary = FLocal.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    // TMPDIR is where Qt looks for the temporary folder on Unix. Pointing it at an empty folder
    // makes a leftover file visible. The variable belongs to the whole process, so the old value
    // is kept for restoring; the new folder vanishes with the fixture.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.toLocal8Bit());
    auto refused = Module<TRefusedWriteLVModule>(0);
    refused->PrepareModule(csAdjustment);
    FinishWith(*TestsOf<TAITest>(*refused)[0], 1.12, 0.002);
    EXPECT_THROW(refused->AdjustModule(), ERTRecordError);
    EXPECT_EQ(StoredRecord(0), before);
    EXPECT_TRUE(QDir(temporary).isEmpty());
    // The same readings through the ordinary class succeed, so it was the refusal that failed the
    // first module. The temporary file must be gone after a successful write too.
    auto written = Module<TOrbenVovLVModule>(0);
    written->PrepareModule(csAdjustment);
    FinishWith(*TestsOf<TAITest>(*written)[0], 1.12, 0.002);
    written->AdjustModule();
    EXPECT_NE(StoredRecord(0), before);
    EXPECT_TRUE(QDir(temporary).isEmpty());
    // qgetenv gives an empty array for an unset variable, so empty is restored as unset.
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

TEST_F(OrbenVovWriteBack, UNISenseMonitoringFitsVoltageAndCurrentSense)
{
    velmora::network::TOrbenVovUNITestModuleCalibration before;
    before.ResetCalibrationData();
    before.SetAdjustmentDateSeconds(Adjusted);
    StartUnit({{QStringLiteral("41.1.2.0"), Save(before)}});
    auto module = Module<TOrbenVovUNIModule>(0);
    module->PrepareModule(csAdjustment);
    auto monitoring = TestsOf<TExcitationMonitoringTest>(*module);
    ASSERT_EQ(monitoring.size(), 2u);
    // (Vr, Vs, sense mA) at 5 V and at 15 V.
    const double point[2][3] = {{5.01, 4.98, 7.2}, {15.02, 14.95, 21.5}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(monitoring[i]->ExcitationV, i == 0 ? 5 : 15);
        monitoring[i]->MeasuredExcV = point[i][0];
        monitoring[i]->MeasuredExcSenseVoltage = point[i][1];
        monitoring[i]->MeasuredCurrent = point[i][2];
        // The value passed only finishes the test; the expected fits come from the three fields
        // set above.
        monitoring[i]->FinishMinMaxTest(monitoring[i]->MinVal);
    }
    module->AdjustModule();
    const auto stored = Load<velmora::network::TOrbenVovUNITestModuleCalibration>(StoredRecord(0));
    // Gain is -10.01 / -9.97, about 1.0040, which makes the offset about 0.010 V.
    const float vg = static_cast<float>((5.01 - 15.02) / (4.98 - 14.95));
    EXPECT_FLOAT_EQ(stored->VoltageSense().Gain, vg);
    EXPECT_NEAR(stored->VoltageSense().Offset, 5.01 / vg - 4.98, 1e-6);
    // The reference current comes from the sense voltage: 4.98 / 700 is about 7.114 mA against the
    // 7.2 mA measured.
    const double ir0 = 4.98 / 700;
    const double ir1 = 14.95 / 700;
    const float cg = static_cast<float>((ir0 - ir1) / (0.0072 - 0.0215));
    EXPECT_FLOAT_EQ(stored->CurrentSense().Gain, cg);
    // The fit runs in amperes and the stored offset is in milliamperes, hence the factor 1000.
    // Here it is about -0.057 mA.
    EXPECT_NEAR(stored->CurrentSense().Offset, (ir0 / cg - 0.0072) * 1000, 1e-4);
}

// With adjustment date 0 there are no earlier results to lose, so a bad checksum leads to a reset
// record. The finished range 0 is then written into it, and range 5 shows the reset gain of 1.
TEST_F(OrbenVovWriteBack, ADamagedRecordOfANeverAdjustedModuleIsResetAndWritten)
{
    QByteArray damaged = FreshRecord(35, 0);
    damaged[12] = static_cast<char>(damaged[12] ^ 0x40);
    StartUnit({{QStringLiteral("35.0.1.0"), damaged}});
    auto module = Module<TOrbenVovLVModule>(0);
    module->PrepareModule(csAdjustment);
    FinishWith(*TestsOf<TAITest>(*module)[0], 1.12, 0.002);
    module->AdjustModule();
    auto stored = Load<velmora::network::TOrbenVovLVTestModuleCalibration>(StoredRecord(0));
    EXPECT_TRUE(stored->StoredCRCValid());
    EXPECT_NEAR(stored->GetAnalogIn(0).Gain, 1.12, 1e-5);
    EXPECT_FLOAT_EQ(stored->GetAnalogIn(5).Gain, 1.0f);
}

TEST_F(OrbenVovWriteBack, TheDeviceGoesOnAfterAFailedModuleAndNamesEveryFailure)
{
    // The good record sits between two empty ones, so its write proves that the loop continues
    // after a failure, and the third module's name proves that it runs to the end.
    StartUnit({{QStringLiteral("35.0.1.0"), QByteArray()},
               {QStringLiteral("35.0.1.0"), FreshRecord(35, Adjusted)},
               {QStringLiteral("36.0.1.0"), QByteArray()}});
    TOrbenVovTestDevice device(FUnit.get());
    std::vector<TDeviceModule*> modules;
    for (std::int32_t i = 0; i < 3; ++i) {
        std::unique_ptr<TOrbenVovTestModule> module;
        if (i < 2)
            module = Module<TOrbenVovLVModule>(i);
        else
            module = Module<TOrbenVovHVModule>(i);
        module->PrepareModule(csAdjustment);
        FinishWith(*TestsOf<TAITest>(*module)[0], i == 2 ? -1.09 : 1.12, 0.002);
        // The device takes over the module, so from here on it is reached through the returned
        // reference.
        auto& added = device.AddModule(std::move(module));
        added.SetEnabled(true);
        modules.push_back(&added);
    }
    device.EnabledModules() = modules;
    try {
        device.AdjustDevice();
        ADD_FAILURE() << "no error";
    } catch (const core::Exception& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Module 1"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Module 3"))) << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(QStringLiteral("Module 2"))) << error.Message().toStdString();
    }
    EXPECT_NEAR(Load<velmora::network::TOrbenVovLVTestModuleCalibration>(StoredRecord(1))->GetAnalogIn(0).Gain, 1.12,
                1e-5);

    // A device that refuses the calibration dates fails every module's date.
    FDevice->Device().SetRefuseSessions(true);
    // Drops the session opened by StartUnit, so writing the dates needs a new one, which the
    // device now refuses.
    FUnit->RTLinux().SSHClient().Disconnect();
    EXPECT_THROW(device.FixCalibrationDate(), core::Exception);
}

} // namespace
} // namespace velmora::families::network::networktests
