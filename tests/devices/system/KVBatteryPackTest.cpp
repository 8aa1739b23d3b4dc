// Battery packs, the pack list, the HID binding and the HID system box against simulated packs on
// a fake HID library: product-string matching, per-type read-outs, the 2 s status reuse, EEPROM
// rules, the boot-loader request, the calibration reference, and the HID box's reads and writes.
#include "devices/system/KVBatteryPackUnit.h"

#include "core/runtime/Clock.h"
#include "platform/hid/FakeHidApi.h"
#include "platform/station/usb/SimulatedBatteryPack.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using platform::hid::TFakeHidApi;
using platform::station::TSimBatteryKind;
using platform::station::TSimBatteryStatus;
using platform::station::TSimulatedBatteryPack;

// Both fakes are members, so they are already installed when SetUp runs and still installed during
// TearDown. A test plugs simulated packs into FHid, lets the list find them, and keeps the
// returned simulator to change what later reads see.
class KVBatteryPackTest : public ::testing::Test {
protected:
    // The loaded state of THID is shared by all tests in the process. Unloading here makes the
    // first use in each test load again from the fake, so a load result set by one test cannot
    // leak into the next.
    void SetUp() override { THID::UnloadLibrary(); }
    void TearDown() override { THID::UnloadLibrary(); }

    // The product id is 0x0100 plus the kind, so packs of different kinds differ in PID as well as
    // in product string. The returned object is the one registered with the fake, so values set on
    // it later show up in the pack's next read.
    std::shared_ptr<TSimulatedBatteryPack> Plug(TSimBatteryKind AKind, const QString& ASerial = QStringLiteral("S1"))
    {
        auto pack = std::make_shared<TSimulatedBatteryPack>(AKind);
        FHid->AddDevice(pack->DeviceInfo(0x1234, 0x0100 + AKind, ASerial), pack);
        return pack;
    }

    // The pack as the list finds it, connected.
    std::unique_ptr<TKVBatteryPack> Connected(TSimBatteryKind AKind, TBatteryPackType AType)
    {
        // A list made with false does not delete its items; the unique_ptrs below take them over
        // instead. An owning list would delete every pack a second time.
        TSystemDeviceList list(false);
        TKVBatteryPackList::Enum(list);
        for (int i = 0; i < list.Count(); ++i) {
            // Ownership is taken before the type is known, so a pack of another type is freed at
            // the end of its pass. Its list entry then dangles and must not be used again.
            std::unique_ptr<TKVBatteryPack> pack(static_cast<TKVBatteryPack*>(list[i]));
            if (pack->BatteryType() == AType) {
                // The packs after the match still have no owner. Each is wrapped once so that it
                // is deleted, since the function returns before the outer loop would reach them.
                for (int j = i + 1; j < list.Count(); ++j)
                    std::unique_ptr<TSystemDevice> rest(list[j]);
                // EXPECT is needed here because the ASSERT macros return void and cannot be used
                // in a function with a result. A pack that failed to connect is therefore still
                // returned.
                EXPECT_TRUE(pack->Connect());
                return pack;
            }
        }
        // The failure is recorded but does not stop the test, so callers check the null result
        // with ASSERT_TRUE before using the pack.
        ADD_FAILURE() << "no pack of type " << int(AType);
        return nullptr;
    }

    // Tests use this clock to age a status report with Advance and to measure requested pauses
    // with Slept. It must be declared before FScopedClock, which is built from it.
    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
    std::shared_ptr<TFakeHidApi> FHid = std::make_shared<TFakeHidApi>();
    platform::hid::TScopedHidApi FScopedHid{FHid};
};

// Batteries 0 and 2 present; battery 1 carries values that must be ignored.
TSimBatteryStatus TwoBatteries()
{
    // Raw report units: millivolts and milliamperes per battery. The per-battery temperature is
    // read as hundredths of a degree or as tenths of a kelvin, depending on the pack type, so one
    // set of numbers gives different expected temperatures.
    TSimBatteryStatus status;
    status.VersionHI = 1;
    status.VersionLO = 20;
    // 0x05 is binary 101, so bits 0 and 2 mark the present batteries.
    status.BattPresent = 0x05;
    // Battery 1 would show at once if it were counted: the mean would be (12000 + 30000 + 12600) /
    // 3 = 18.2 V instead of 12.3 V.
    status.Voltage = {12000, 30000, 12600, 0};
    status.Current = {-1500, 7000, 500, 0};
    status.Temperature = {2549, 9000, 3050, 0};
    status.InternalTemperature = 215;
    // The per-battery values of the two present batteries average (150 + 60) / 2 = 105, so an
    // answer of 77 can only come from this field.
    status.StateOfChargeAverage = 77;
    status.StateOfCharge = {150, 10, 60, 0};
    status.RunTimeToEmpty = 345;
    status.InputVoltage = 2410;
    status.OutputVoltage = 1205;
    status.OutputCurrent = -310;
    return status;
}

// Four lookalikes differ from a known product string by a version, by case, by a trailing space or
// by one extra character. They must all be left out, which shows that the comparison is exact and
// neither trims nor ignores case.
TEST_F(KVBatteryPackTest, ListTakesExactlyTheSixProductStrings)
{
    const struct {
        TSimBatteryKind Kind;
        TBatteryPackType Type;
        std::int32_t Pause;
    } kinds[] = {
        {platform::station::sbkBattery, ppt_Battery, 0},
        {platform::station::sbkPowerController, ppt_PowerController, 0},
        {platform::station::sbkPowerControllerV2, ppt_PowerControllerV2, 50},
        {platform::station::sbkBatteryV2, ppt_BatteryV2, 50},
        {platform::station::sbkBatteryV3, ppt_BatteryV3, 50},
        {platform::station::sbkGenericController, ppt_GenericBatteryController, 0},
    };
    // A separate serial per kind lets the loop below prove that each list entry kept the data of
    // its own device. That loop also relies on the list keeping the order of plugging.
    for (const auto& k : kinds)
        Plug(k.Kind, QStringLiteral("SN%1").arg(int(k.Kind)));
    for (const char* lookalike : {"Battery Controller V4", "battery controller", "Marokin Power Controller V2 ",
                                  "Generic Battery Controller2"}) {
        platform::hid::THidDeviceInfo info;
        info.VendorId = 0x1234;
        info.ProductString = QString::fromLatin1(lookalike);
        // A working simulated battery stands behind each lookalike, so nothing but the product
        // string can keep it out of the list.
        FHid->AddDevice(info, std::make_shared<TSimulatedBatteryPack>(platform::station::sbkBattery));
    }

    TKVBatteryPackList list;
    ASSERT_TRUE(list.Enum());
    // The count is asserted because the loop below indexes six entries.
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        auto* pack = static_cast<TKVBatteryPack*>(list[i]);
        EXPECT_EQ(pack->BatteryType(), kinds[i].Type);
        EXPECT_EQ(pack->CmdSleep(), kinds[i].Pause);
        EXPECT_EQ(pack->SerialNumber(), QStringLiteral("SN%1").arg(int(kinds[i].Kind)));
        EXPECT_EQ(pack->PID(), 0x0100 + int(kinds[i].Kind));
    }
    EXPECT_EQ(list.GetFirstBatteryPack(), list[0]);
    EXPECT_TRUE(list.Connect());
    // One open handle per connected pack. Clearing the list has to release them all, without a
    // separate Disconnect.
    EXPECT_EQ(FHid->OpenHandles(), 6);
    list.Clear();
    EXPECT_EQ(FHid->OpenHandles(), 0);
}

// The plugged pack would be found if the library loaded, so the empty list is due to the load
// result alone. That result must be set before LoadLibrary is called.
TEST_F(KVBatteryPackTest, WithoutTheLibraryNoPackIsFound)
{
    Plug(platform::station::sbkBatteryV2);
    FHid->SetLoadResult(platform::hid::HidLoadFileMissing);
    EXPECT_EQ(THID::LoadLibrary(), 1);
    EXPECT_FALSE(THID::IsLoaded());
    TKVBatteryPackList list;
    EXPECT_FALSE(list.Enum());
    EXPECT_EQ(list.Count(), 0);
    // Zero enumerations show that Enum gave up before asking for devices, rather than asking and
    // getting an empty answer.
    EXPECT_EQ(FHid->EnumerateCount(), 0);
}

// All four types receive the same status report, so the differences between the rows come only
// from how each type combines and scales it.
TEST_F(KVBatteryPackTest, StatusTypeReadOutsFollowTheirType)
{
    const struct {
        TSimBatteryKind Kind;
        TBatteryPackType Type;
        double Voltage, Current, Temperature;
        std::int32_t RunTime;
    } cases[] = {
        // mean volts, mean amps, each rounded (30.5 -> 30), then the mean 27.5 rounded to even 28
        {platform::station::sbkBatteryV2, ppt_BatteryV2, 12.3, -0.5, 28.0, 345},
        {platform::station::sbkPowerControllerV2, ppt_PowerControllerV2, 12.3, -0.5, 28.0, 345},
        // summed amps; tenths of kelvin: (254.9 - 273.15 + 305.0 - 273.15) / 2
        {platform::station::sbkBatteryV3, ppt_BatteryV3, 12.3, -1.0, 6.8, 345},
        // largest volts; largest of 21.5 (internal) and 31.85; run time from report 0x60
        {platform::station::sbkGenericController, ppt_GenericBatteryController, 12.6, -1.0, 31.85, 0x012345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Removes the device of the previous row, so that the list finds just the pack under test.
        FHid->Clear();
        auto sim = Plug(c.Kind);
        sim->SetStatus(TwoBatteries());
        // Battery 2 counts only on a model with enough slots; a two-battery model would ignore it
        // and change the expected means.
        sim->SetDeviceType(bdtKVBP4i);
        platform::station::TSimBatteryLegacyValues legacy;
        // This run time differs from the 345 in the status report, so the result tells which
        // report was used. It also needs more than 16 bits, which checks that the upper byte is
        // not lost.
        legacy.RunTime = 0x012345;
        sim->SetLegacyValues(legacy);
        const auto pack = Connected(c.Kind, c.Type);
        ASSERT_TRUE(pack);
        double value = 0;
        ASSERT_EQ(pack->GetVoltageInfo(value), 0);
        EXPECT_NEAR(value, c.Voltage, 1e-9);
        ASSERT_EQ(pack->GetCurrentInfo(value), 0);
        EXPECT_NEAR(value, c.Current, 1e-9);
        ASSERT_EQ(pack->GetTemperature(value), 0);
        EXPECT_NEAR(value, c.Temperature, 1e-9);
        std::int16_t power = 0;
        ASSERT_EQ(pack->GetActivePower(power), 0);
        // -18.0 + 6.3 = -11.7 becomes -12, so the power is rounded; cutting off the fraction would
        // give -11.
        EXPECT_EQ(power, -12); // 12.0 * -1.5 + 12.6 * 0.5 = -11.7
        std::int32_t percent = 0;
        ASSERT_EQ(pack->GetRemainingCapacity(percent), 0);
        EXPECT_EQ(percent, 77);
        std::int32_t runTime = 0;
        ASSERT_EQ(pack->GetRunTimeToEmpty(runTime), 0);
        EXPECT_EQ(runTime, c.RunTime);
        // The start value differs from the expected one, so an output that is never written fails
        // the check.
        TActivePowerStatus status = aps_charging;
        ASSERT_EQ(pack->GetPowerStatusInfo(status), 0);
        EXPECT_EQ(status, aps_discharging);
    }
}

// Legacy packs deliver each value in its own report, so the values here are unrelated to each
// other. The status report still matters for the firmware number, which decides how the
// temperature is scaled.
TEST_F(KVBatteryPackTest, LegacyTypesReadOneReportPerValue)
{
    auto sim = Plug(platform::station::sbkBattery);
    platform::station::TSimBatteryLegacyValues legacy;
    legacy.Voltage = 1234;
    legacy.Current = -250;
    legacy.Temperature = 2550;
    legacy.ActivePower = -7;
    legacy.Capacity = 55;
    sim->SetLegacyValues(legacy);
    TSimBatteryStatus status;
    status.VersionHI = 1;
    status.VersionLO = 15; // firmware number 1015: the temperature is not scaled
    sim->SetStatus(status);
    const auto pack = Connected(platform::station::sbkBattery, ppt_Battery);
    ASSERT_TRUE(pack);

    double value = 0;
    ASSERT_EQ(pack->GetVoltageInfo(value), 0);
    EXPECT_DOUBLE_EQ(value, 12.34);
    ASSERT_EQ(pack->GetCurrentInfo(value), 0);
    EXPECT_DOUBLE_EQ(value, -2.5);
    ASSERT_EQ(pack->GetTemperature(value), 0);
    EXPECT_DOUBLE_EQ(value, 2550);
    // Minor version 16 makes the firmware number 1 * 1000 + 16 = 1016, the first at which the raw
    // 2550 is divided by 100 and gives 25.5.
    status.VersionLO = 16;
    sim->SetStatus(status);
    // The new firmware number reaches the pack through the status report, so that report is read
    // again before the temperature is checked.
    pack->UpdateStatus();
    ASSERT_EQ(pack->GetTemperature(value), 0);
    EXPECT_DOUBLE_EQ(value, 25.5);
    std::int16_t power = 0;
    ASSERT_EQ(pack->GetActivePower(power), 0);
    // The power is passed on as reported: 12.34 V times -2.5 A would give about -31, not -7.
    EXPECT_EQ(power, -7);
    std::int32_t percent = 0;
    ASSERT_EQ(pack->GetRemainingCapacity(percent), 0);
    EXPECT_EQ(percent, 55);

    // Without bit 0x80 there is no battery. With it, 0x04 means charging and wins over 0x40, as
    // 0xC4 shows; 0x40 alone means external power, and neither bit means discharging.
    const struct {
        std::uint8_t Flags;
        TActivePowerStatus Status;
    } flags[] = {{0x00, aps_battery_not_present}, {0x84, aps_charging}, {0xC4, aps_charging},
                 {0xC0, aps_AC_present}, {0x80, aps_discharging}};
    for (const auto& f : flags) {
        SCOPED_TRACE(int(f.Flags));
        legacy.PowerStatus = f.Flags;
        sim->SetLegacyValues(legacy);
        TActivePowerStatus result = aps_discharging;
        ASSERT_EQ(pack->GetPowerStatusInfo(result), 0);
        EXPECT_EQ(result, f.Status);
    }

    // Report 0x20 carries the legacy voltage. When it cannot be read the getter answers -1 instead
    // of passing on the last value.
    sim->SetFailingReport(0x20, true);
    EXPECT_EQ(pack->GetVoltageInfo(value), -1);
    // A legacy pack reads the status report every time.
    const int reads = sim->ReadCount(0x62);
    // The clock does not move between these calls, so a pack that reused its status would read at
    // most once here.
    pack->UpdateStatus();
    pack->UpdateStatus();
    EXPECT_EQ(sim->ReadCount(0x62), reads + 2);
}

// A status is reused while it is younger than 2000 ms and read again at exactly 2000 ms. The read
// counter is compared with a baseline, because connecting may already have read the report.
TEST_F(KVBatteryPackTest, StatusReportIsReusedWithinTwoSeconds)
{
    auto sim = Plug(platform::station::sbkBatteryV2);
    sim->SetStatus(TwoBatteries());
    const auto pack = Connected(platform::station::sbkBatteryV2, ppt_BatteryV2);
    ASSERT_TRUE(pack);
    // Makes any status read during Connect too old, so the first getter below must read and the
    // second must reuse that read.
    FClock->Advance(2000);
    const int before = sim->ReadCount(0x62);
    double value = 0;
    ASSERT_EQ(pack->GetVoltageInfo(value), 0);
    ASSERT_EQ(pack->GetVoltageInfo(value), 0);
    EXPECT_EQ(sim->ReadCount(0x62), before + 1);
    // At an age of 1999 ms the report is still reused; the one further millisecond below brings it
    // to the limit and causes the next read.
    FClock->Advance(1999);
    pack->GetCurrentInfo(value);
    EXPECT_EQ(sim->ReadCount(0x62), before + 1);
    FClock->Advance(1);
    pack->GetCurrentInfo(value);
    EXPECT_EQ(sim->ReadCount(0x62), before + 2);
    // Passing true forces a read even though the current status has an age of zero.
    pack->UpdateStatus(true);
    EXPECT_EQ(sim->ReadCount(0x62), before + 3);

    // A failed read replaces the status and answers -1; it is not reused as if it had succeeded.
    sim->SetFailingReport(0x62, true);
    EXPECT_EQ(pack->UpdateStatus(true), -1);
    // The earlier 1.20 must be gone: a failed read clears the stored status, so old values cannot
    // pass for current ones.
    EXPECT_EQ(pack->Status().VersionHI, 0);
    EXPECT_EQ(pack->FWVersion(), QString());
    EXPECT_EQ(pack->GetVoltageInfo(value), -1);
    // Six reads since the baseline: three good ones, the failed forced one, and two more attempts
    // by the calls after it. A failure therefore does not hold off the next attempt for two
    // seconds.
    EXPECT_EQ(sim->ReadCount(0x62), before + 6);
    sim->SetFailingReport(0x62, false);
    // The clock has not moved, yet the version is back, because the call reads again as soon as
    // the report works.
    EXPECT_EQ(pack->FWVersion(), QStringLiteral("1.20"));
}

// With no battery present a mean has nothing to divide by, so the voltage answers 1, which differs
// from the -1 of a failed read. The V3 type sums its currents, and an empty sum is a valid 0.
TEST_F(KVBatteryPackTest, NoPresentBatteryHasNoMeanButASum)
{
    auto sim = Plug(platform::station::sbkBatteryV3);
    TSimBatteryStatus status = TwoBatteries();
    status.BattPresent = 0;
    sim->SetStatus(status);
    const auto pack = Connected(platform::station::sbkBatteryV3, ppt_BatteryV3);
    ASSERT_TRUE(pack);
    // Starting from 5 proves that the current getter really writes the 0.0 checked below.
    double value = 5;
    EXPECT_EQ(pack->GetVoltageInfo(value), 1);
    EXPECT_EQ(pack->GetCurrentInfo(value), 0);
    EXPECT_EQ(value, 0.0);
    TActivePowerStatus powerStatus = aps_charging;
    EXPECT_EQ(pack->GetPowerStatusInfo(powerStatus), 0);
    EXPECT_EQ(powerStatus, aps_battery_not_present);
}

// On this type the EEPROM identity wins over the serial that the HID library reports, which is why
// the two are set differently.
TEST_F(KVBatteryPackTest, GenericControllerReadsItsIdentityFromTheEeprom)
{
    auto sim = Plug(platform::station::sbkGenericController, QStringLiteral("HIDSERIAL"));
    sim->SetDeviceType(bdtKVBP2i);
    // The first eight bytes hold the serial with the lowest byte first, so ef cd ab 34 12 reads as
    // 1234ABCDEF. The next four are the hardware version, one byte per part in reading order.
    sim->SetEeprom(0, QByteArray::fromHex("efcdab3412000000" "01020304"));
    TSimBatteryStatus status = TwoBatteries();
    status.BattPresent = 0x06; // battery 2 lies beyond the two this model has
    // Tenths of a kelvin: 2981 is 298.1 K, and 298.1 - 273.15 = 24.95 degrees.
    status.Temperature = {0, 2981, 3000, 0};
    sim->SetStatus(status);
    const auto pack = Connected(platform::station::sbkGenericController, ppt_GenericBatteryController);
    ASSERT_TRUE(pack);

    EXPECT_EQ(pack->DeviceType(), bdtKVBP2i);
    EXPECT_EQ(pack->Name(), QStringLiteral("RI-ZO2d"));
    EXPECT_EQ(pack->SerialNumber(), QStringLiteral("1234ABCDEF"));
    EXPECT_EQ(pack->HWVersion(), QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(pack->SupportsHWVersion());
    EXPECT_EQ(pack->GetBatteryCount(), 2);
    EXPECT_FALSE(pack->GetIsValidBatteryIndex(2));

    TBatteryData data;
    // The slot count of the model decides before the present bits do: index 2 is refused with 1
    // although its bit is set.
    EXPECT_EQ(pack->GetBatteryData(2, data), 1);
    ASSERT_EQ(pack->GetBatteryData(1, data), 0);
    EXPECT_TRUE(data.Present);
    EXPECT_FLOAT_EQ(data.Voltage, 30.0f);
    EXPECT_FLOAT_EQ(data.Current, 7.0f);
    EXPECT_FLOAT_EQ(data.Power, 210.0f);
    EXPECT_NEAR(data.Temperature, 24.95, 1e-4);
    EXPECT_EQ(data.StateOfCharge, 10);
    // An empty slot is a successful answer. The data object still holds battery 1 from the call
    // above, so the zero voltage shows that the fields are cleared, and that the raw 12000 is not
    // passed on.
    ASSERT_EQ(pack->GetBatteryData(0, data), 0);
    EXPECT_FALSE(data.Present);
    EXPECT_EQ(data.Voltage, 0.0f);

    double value = 0;
    ASSERT_TRUE(pack->GetInputVoltage(value));
    EXPECT_DOUBLE_EQ(value, 24.10);
    ASSERT_TRUE(pack->GetOutputCurrent(value));
    EXPECT_DOUBLE_EQ(value, -3.10);

    EXPECT_TRUE(pack->WriteDeviceType(bdtKVBP4i));
    EXPECT_EQ(sim->DeviceType(), bdtKVBP4i);
    EXPECT_TRUE(pack->WriteSerialNumber(QStringLiteral("1E8480")));
    // 1E8480 is hexadecimal text for 2000000, stored lowest byte first. The write covers all eight
    // bytes, so the old 34 12 at offsets 3 and 4 is cleared as well.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sim->Eeprom().data()), 8).toHex(), QByteArray("80841e0000000000"));
}

// Offset plus length may reach 60 but not pass it: 52 + 8 = 60 is accepted, while 53 + 8 = 61 and
// 56 + 8 = 64 are refused with 1.
TEST_F(KVBatteryPackTest, EepromRangeAndHardwareVersionRules)
{
    auto sim = Plug(platform::station::sbkGenericController);
    const auto pack = Connected(platform::station::sbkGenericController, ppt_GenericBatteryController);
    ASSERT_TRUE(pack);
    std::uint8_t data[8] = {};
    EXPECT_EQ(pack->ReadEEPROM(56, 8, data), 1);
    EXPECT_EQ(pack->WriteEEPROM(53, 8, data), 1);
    EXPECT_EQ(pack->ReadEEPROM(52, 8, data), 0);

    const int sends = sim->SendCount(0x64);
    // An empty part, too few parts, too many parts and a part that is not a number. Each must be
    // refused before anything is sent, otherwise a bad text could leave the version half written.
    for (const char* text : {"1..2.3", "1.2.3", "1.2.3.4.5", "a.2.3.4"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(pack->WriteHWVersion(QString::fromLatin1(text)));
    }
    EXPECT_EQ(sim->SendCount(0x64), sends);
    const std::int64_t before = FClock->Slept();
    // Each part is stored in one byte. 260 does not fit, and only its low byte is kept: 260 - 256
    // = 4, hence the 04 at the end of the stored bytes.
    EXPECT_TRUE(pack->WriteHWVersion(QStringLiteral("1.2.3.260")));
    EXPECT_EQ(FClock->Slept() - before, 40); // 10 ms per EEPROM byte
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sim->Eeprom().data()) + 8, 4).toHex(), QByteArray("01020304"));
    // EEPROM writes go out through report 0x64, so a refused send has to turn the result into
    // false.
    sim->SetFailingReport(0x64, true);
    EXPECT_FALSE(pack->WriteHWVersion(QStringLiteral("1.2.3.4")));
}

// The boot-loader request succeeds only when both sends were taken; a library failure (-1) is
// a failure.
TEST_F(KVBatteryPackTest, GotoBootLoadNeedsBothSendsTaken)
{
    auto sim = Plug(platform::station::sbkBatteryV2);
    const auto pack = Connected(platform::station::sbkBatteryV2, ppt_BatteryV2);
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->GotoBootLoad());
    // One call sends the request twice, and the simulator counts both.
    EXPECT_EQ(sim->BootLoaderRequests(), 2);
    sim->SetFailingReport(0x61, true);
    EXPECT_FALSE(pack->GotoBootLoad());
    // Without an open device the request cannot be sent either, and this must also count as a
    // failure.
    pack->Disconnect();
    EXPECT_FALSE(pack->GotoBootLoad());
}

TEST_F(KVBatteryPackTest, CalibrationReferenceNeedsAV2OrV3AboveFirmware1003)
{
    // The limit is strict: 1004 qualifies and 1003 does not. The last row has a high enough
    // firmware, 1040, and is refused for its type alone.
    const struct {
        TSimBatteryKind Kind;
        TBatteryPackType Type;
        std::uint8_t Minor;
        bool Supported;
    } cases[] = {
        {platform::station::sbkBatteryV2, ppt_BatteryV2, 4, true},
        {platform::station::sbkBatteryV3, ppt_BatteryV3, 4, true},
        {platform::station::sbkBatteryV2, ppt_BatteryV2, 3, false},
        {platform::station::sbkPowerControllerV2, ppt_PowerControllerV2, 40, false},
    };
    for (const auto& c : cases) {
        // The type alone would not tell the two V2 rows apart in a failure message, so the minor
        // version is added.
        SCOPED_TRACE(int(c.Type) * 100 + c.Minor);
        FHid->Clear();
        auto sim = Plug(c.Kind);
        TSimBatteryStatus status;
        status.VersionHI = 1;
        status.VersionLO = c.Minor;
        sim->SetStatus(status);
        const auto pack = Connected(c.Kind, c.Type);
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->SupportsCalRef(), c.Supported);
        if (!c.Supported) {
            // Asking an unsupported pack is an error, not a plain false, so callers must check
            // SupportsCalRef first.
            EXPECT_THROW(pack->CalRefOn(), core::Exception);
            continue;
        }
        EXPECT_FALSE(pack->CalRefOn());
        pack->SetCalRefOn(true);
        EXPECT_TRUE(pack->CalRefOn());
    }
}

// The first open, with a serial, throws inside the library; a second try without one must then
// succeed. The fake records only the open that got through, hence a single entry with no serial.
TEST_F(KVBatteryPackTest, OpenFallsBackToNoSerialWhenTheLibraryRejectsIt)
{
    Plug(platform::station::sbkBatteryV2, QStringLiteral("S1"));
    FHid->SetThrowOnSerialOpen(true);
    // The other tests let the list load the library. THID::Open is called directly here, so it has
    // to be loaded first.
    ASSERT_EQ(THID::LoadLibrary(), 0);
    THIDDevicePtr device = THID::Open(0x1234, 0x0100 + platform::station::sbkBatteryV2, QStringLiteral("S1"));
    EXPECT_NE(device, nullptr);
    ASSERT_EQ(FHid->OpenedSerials().size(), 1u);
    EXPECT_EQ(FHid->OpenedSerials()[0], QString());
    THID::Close(device);
    EXPECT_EQ(FHid->OpenHandles(), 0);
}

TEST_F(KVBatteryPackTest, ConnectFailsWhenTheDeviceCannotBeOpenedOrMadeNonBlocking)
{
    Plug(platform::station::sbkBatteryV2);
    TKVBatteryPackList list;
    list.Enum();
    ASSERT_EQ(list.Count(), 1);
    // The device opens but cannot be switched to non-blocking mode. Connect must then close it
    // again, which the handle count of zero confirms.
    FHid->SetFailNonBlocking(true);
    EXPECT_FALSE(list.Connect());
    EXPECT_FALSE(list[0]->IsConnected());
    EXPECT_EQ(FHid->OpenHandles(), 0);
    FHid->SetFailNonBlocking(false);
    // The device disappears after it was listed: the pack object remains, but there is nothing
    // left to open.
    FHid->Clear();
    EXPECT_FALSE(list.Connect());
}

// ---------------------------------------------------------------------------------------------
// HID system box

class KVSystemHIDBoxTest : public KVBatteryPackTest {
protected:
    // A power controller holding a box identity in its EEPROM.
    std::shared_ptr<TSimulatedBatteryPack> Controller(TSimBatteryKind AKind, std::uint8_t AMinor)
    {
        // Builds a complete box identity whatever the kind, so tests can vary the type or the
        // firmware alone. The values must be in place before the box connects, because that is
        // when it reads them.
        auto sim = Plug(AKind);
        TSimBatteryStatus status;
        status.VersionHI = 1;
        status.VersionLO = AMinor;
        status.Temperatura = 253;
        sim->SetStatus(status);
        sim->SetEeprom(0, QByteArray::fromHex("80841e0000000000")); // serial 2000000
        sim->SetEeprom(8, QByteArray::fromHex("01000200"));
        // Offset 13 holds the remote mode, and offset 17 below it the ATX mode.
        sim->SetEeprom(13, QByteArray(1, 2));
        sim->SetEeprom(17, QByteArray(1, 2));
        TKVBoxProperties properties;
        properties.Key = 0x39;
        properties.Version = 1;
        properties.FKVDeviceType = ddt_R4;
        // Version 1 records do not carry options, yet the options are set to 1 below, so a reader
        // that ignores the version would let them through.
        properties.Options = 0x01;
        properties.SystemSerialNumber = 0xBEEF;
        sim->SetEeprom(20, properties.ToBytes());
        return sim;
    }
};

TEST_F(KVSystemHIDBoxTest, ConnectsOnlyOnControllerTypes)
{
    // The same firmware and EEPROM are used for every row, so the pack type alone decides.
    // ppt_BatteryV2 connects as well, and of these types only ppt_PowerControllerV2 counts as a
    // computer.
    const struct {
        TSimBatteryKind Kind;
        TBatteryPackType Type;
        bool Connected;
        bool Computer;
    } cases[] = {
        {platform::station::sbkGenericController, ppt_GenericBatteryController, false, false},
        {platform::station::sbkBattery, ppt_Battery, false, false},
        {platform::station::sbkPowerController, ppt_PowerController, true, false},
        {platform::station::sbkPowerControllerV2, ppt_PowerControllerV2, true, true},
        {platform::station::sbkBatteryV2, ppt_BatteryV2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        FHid->Clear();
        Controller(c.Kind, 20);
        const auto pack = Connected(c.Kind, c.Type);
        ASSERT_TRUE(pack);
        // The box only borrows the pack. The pack is declared first and therefore outlives it.
        TKVSystemHIDBoxDevice box(pack.get());
        EXPECT_EQ(box.Connect(), c.Connected);
        EXPECT_EQ(box.IsConnected(), c.Connected);
        EXPECT_EQ(box.IsComputer(), c.Computer);
    }
}

TEST_F(KVSystemHIDBoxTest, ReadsIdentityAndSettingsFromTheControllerEeprom)
{
    auto sim = Controller(platform::station::sbkPowerControllerV2, 20);
    const auto pack = Connected(platform::station::sbkPowerControllerV2, ppt_PowerControllerV2);
    ASSERT_TRUE(pack);
    TKVSystemHIDBoxDevice box(pack.get());
    ASSERT_TRUE(box.Connect());
    EXPECT_EQ(box.Description(), QStringLiteral("Marokin HID system device"));
    EXPECT_EQ(box.FWVersion(), QStringLiteral("1.20"));
    EXPECT_EQ(box.SerialNumber(), QStringLiteral("1E8480"));
    EXPECT_EQ(box.HWVersion(), QStringLiteral("1.0.2.0"));
    EXPECT_EQ(box.ArhitectureDeviceType(), at_Kelbo);
    EXPECT_EQ(box.DeviceType(), ddt_R4);
    EXPECT_EQ(box.Properties().Options, 0u);        // version 1 carries no options
    EXPECT_EQ(box.SystemSerialNumber(), QStringLiteral("BEEF")); // but a system serial
    EXPECT_EQ(box.RemoteMode(), drm_remot_on_off);
    EXPECT_EQ(box.ATXMode(), dam_auto);

    // Polling gathers the values and publishing makes them visible to the getters, so both calls
    // are needed before a check.
    ASSERT_TRUE(box.PollStatus());
    box.PublishStatus();
    // The raw 253 is in tenths of a degree, and the fraction is not carried over.
    EXPECT_EQ(box.SysTemperature(), 25.0);
    sim->SetFailingReport(0x62, true);
    // Without this step the poll would be served from the status read less than two seconds ago
    // and would not notice the failing report. Afterwards the temperature shows -100, the mark for
    // no reading.
    FClock->Advance(2000);
    box.PollStatus();
    box.PublishStatus();
    EXPECT_EQ(box.SysTemperature(), -100.0);
}

// With minor version 17 the ATX byte is ignored although the EEPROM holds 2 there, and the default
// dam_atx stays. The remote-mode byte 5 is no known mode and is taken as off; the connection
// succeeds all the same.
TEST_F(KVSystemHIDBoxTest, OldFirmwareKeepsTheAtxDefaultAndUnknownRemoteModesAreOff)
{
    auto sim = Controller(platform::station::sbkPowerController, 17);
    sim->SetEeprom(13, QByteArray(1, 5));
    const auto pack = Connected(platform::station::sbkPowerController, ppt_PowerController);
    ASSERT_TRUE(pack);
    TKVSystemHIDBoxDevice box(pack.get());
    ASSERT_TRUE(box.Connect());
    EXPECT_FALSE(box.SupportsATXMode());
    EXPECT_EQ(box.ATXMode(), dam_atx);
    EXPECT_EQ(box.RemoteMode(), drm_remoteOff);
}

// The writes answer true only when the controller took every EEPROM write.
TEST_F(KVSystemHIDBoxTest, WritesSucceedOnlyWhenTheEepromWritesAreTaken)
{
    auto sim = Controller(platform::station::sbkPowerControllerV2, 20);
    const auto pack = Connected(platform::station::sbkPowerControllerV2, ppt_PowerControllerV2);
    ASSERT_TRUE(pack);
    TKVSystemHIDBoxDevice box(pack.get());
    ASSERT_TRUE(box.Connect());

    TKVBoxProperties properties;
    properties.FKVDeviceType = ddt_R2;
    EXPECT_TRUE(box.WriteRemoteMode(drm_only_remote_on));
    EXPECT_EQ(sim->Eeprom()[13], 1);
    EXPECT_TRUE(box.WriteProperties(properties));
    // Key 39, version 2, GPS type 0 and device type 5. The test sets only the device type, so the
    // key and version do not have to be filled in by the caller.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sim->Eeprom().data()) + 20, 4).toHex(), QByteArray("39020005"));
    EXPECT_TRUE(box.WriteHWVersionAndSerial(QStringLiteral("4.3.2.1"), QStringLiteral("ABCDEF")));
    // The serial takes eight bytes, lowest first, and the four version parts follow directly in
    // reading order.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sim->Eeprom().data()), 12).toHex(),
              QByteArray("efcdab0000000000" "04030201"));
    EXPECT_TRUE(box.WriteATXMode(dam_at));
    EXPECT_EQ(box.ATXMode(), dam_at);

    sim->SetFailingReport(0x64, true);
    EXPECT_FALSE(box.WriteRemoteMode(drm_remoteOff));
    EXPECT_FALSE(box.WriteProperties(properties));
    EXPECT_FALSE(box.WriteHWVersionAndSerial(QStringLiteral("4.3.2.1"), QStringLiteral("ABCDEF")));
    EXPECT_FALSE(box.WriteATXMode(dam_auto));
    // A refused write must not change the mode the box reports, so it stays at the last value that
    // was stored.
    EXPECT_EQ(box.ATXMode(), dam_at);
    EXPECT_FALSE(box.WriteHWVersionAndSerial(QStringLiteral("4.3.2"), QStringLiteral("ABCDEF")));
}

// A pack that supports the calibration reference does not count for the list by itself; the box on
// top of it does. Setting the reference on the list then passes through the box to the same pack.
TEST_F(KVSystemHIDBoxTest, ListLeavesBatteryPacksOutOfTheCalibrationReference)
{
    Controller(platform::station::sbkBatteryV2, 4);
    const auto pack = Connected(platform::station::sbkBatteryV2, ppt_BatteryV2);
    ASSERT_TRUE(pack);
    ASSERT_TRUE(pack->SupportsCalRef());

    // The pack belongs to a unique_ptr and the box lives on the stack, so the list must not delete
    // either.
    TSystemDeviceList list(false);
    list.Add(pack.get());
    EXPECT_FALSE(list.SupportsCalRef());
    EXPECT_FALSE(list.CalRefOn());

    TKVSystemHIDBoxDevice box(pack.get());
    ASSERT_TRUE(box.Connect());
    list.Add(&box);
    EXPECT_TRUE(list.SupportsCalRef());
    list.SetCalRefOn(true);
    EXPECT_TRUE(list.CalRefOn());
    EXPECT_TRUE(pack->CalRefOn());
}

// Both packs connect, but the generic controller gives no box, so one box remains for two packs.
TEST_F(KVSystemHIDBoxTest, EnumAppendsABoxPerConnectablePack)
{
    Controller(platform::station::sbkPowerController, 20);
    Controller(platform::station::sbkGenericController, 20);
    // Declared before the boxes, which point into this list, so that the packs outlive them.
    TKVBatteryPackList packs;
    packs.Enum();
    ASSERT_TRUE(packs.Connect());
    TSystemDeviceList boxes;
    EXPECT_TRUE(TKVSystemHIDBoxDevice::Enum(boxes, packs));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(static_cast<TKVSystemHIDBoxDevice*>(boxes[0])->BatteryPack(), packs[0]);
    boxes.Clear();
}

} // namespace
} // namespace velmora::devices
