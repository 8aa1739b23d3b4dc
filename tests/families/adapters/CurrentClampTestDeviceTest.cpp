// The clamp test module and device on chips of the simulated station: which TEDS on an input a
// model accepts (and the message of each refusal), the scaling from the TEDS ranges, the result
// header, the report folder, the date stamp after a check with a write the memory refuses, the
// device's serial number and the reference transducer's warnings and instrument record.
#include "families/adapters/CurrentClampTestDevice.h"

#include "families/adapters/CurrentClampClasses.h"
#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/KVIModuleUnit.h"

#include "amplifiers/AmplifierStation.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "core/runtime/Exception.h"
#include "families/usb/KVUSBSensorClasses.h"
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"
#include "families/usb/USBRackAmplStation.h"
#include "procedure/TestDeviceFactoryUnit.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "procedure/HighCurrentTestUnit.h"
#include "procedure/SingleTestUnit.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

// Three inputs of a carrier: a KV-CLAMP-20DC clamp TEDS on input 1, an empty chip on input 2, no
// chip on input 3; a KV-CLAMP-30DC or a KVI-NOLVO-1000 adapter on request.
class CurrentClampModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }

    // The order counts: the helper needs its TEDS module, and that needs the simulated bus. The
    // first scan must be done before WriteModel, which fills the content the helper holds for an
    // input. Inputs are counted from 0 in the code and from 1 in messages and result files.
    void SetUp() override
    {
        // The global options point at a member of this fixture, so TearDown has to reset them
        // before the fixture is destroyed.
        core::SetCalOptions(&FOptions);
        // The hook records each message and answers with the default button. No dialog can block
        // the run, and the tests can compare the exact texts.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.append(AMessage);
            return ADefault;
        });
        ClampDataByChannel().clear();
        FTeds.SetDeviceID(2);
        FTeds.SetFPGA(&FStation.Slave.Fpga);
        for (std::uint32_t ch = 0; ch < 2; ++ch)
            FStation.Fpga().TedsLine(ch)->SetChip(std::make_shared<sim::TSimOneWireChip>(
                sim::MakeSimOneWireChip(0x23, {0x11, 0x22, 0x33, 0x44, std::uint8_t(0x55 + ch), 0x66})));
        FHelper.SetTedsModule(&FTeds);
        FHelper.SetCount(3);
        FHelper.ScanTeds();
        WriteModel(0, "KV-CLAMP-20DC", QStringLiteral("4711"));
    }
    // The message hook captures this fixture and the options pointer refers to its member, so both
    // must be withdrawn here; later code would otherwise reach a destroyed object.
    void TearDown() override
    {
        ClampDataByChannel().clear();
        core::SetMessageDialogHook({});
        core::SetCalOptions(nullptr);
    }

    // The model's TEDS content (with ASerial) on the chip of AInput, read back.
    void WriteModel(std::int32_t AInput, const char* AModel, const QString& ASerial)
    {
        // The content goes from a fresh model into the helper's copy, from there to the chip, and
        // is then scanned back. This works for clamp models only, since the adapter kind writes
        // nothing in WriteProps; adapters go through WriteAdapter.
        std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(QString::fromLatin1(AModel));
        ASSERT_NE(clamp, nullptr);
        clamp->SetSerialNumber(ASerial);
        clamp->WriteProps(*FHelper.Teds(AInput));
        // A failed assertion leaves only this helper function, not the test that called it. The
        // test then carries on with whatever the chip holds.
        ASSERT_TRUE(FHelper.WriteTeds(AInput));
        FHelper.ScanTeds();
    }
    // A KVI-NOLVO-1000 adapter (or one of AType) with ASerial (and, when given, the shunt in ohm
    // and the transducer's ratio) on the chip of AInput, read back.
    void WriteAdapter(std::int32_t AInput, const QString& ASerial, double AShunt = 0, double ARatio = 0,
                      const char* AType = "KVI-NOLVO-1000")
    {
        // The adapter's TEDS is built in a separate object and copied over as a whole. A shunt or
        // ratio of 0 means "not given" and leaves the value of the created type.
        auto adapter = std::make_unique<teds::TTeds>();
        ASSERT_TRUE(adapter->KVI_JWQCreate(AType, KVIAdapterTypes()));
        adapter->TemplateArray().Items(0)->SetSerialNr(ASerial);
        if (AShunt > 0)
            adapter->TemplateArray().Items(0)->SetCurrentShuntCustRes(AShunt);
        if (ARatio > 0)
            adapter->TemplateArray().Items(0)->SetTransducerConversionRatio(ARatio);
        // The properties set above must be written into the memory image before the copy, or the
        // helper would get the image from before the changes.
        adapter->WriteTData();
        teds::TTeds::CopyTeds(*adapter, *FHelper.Teds(AInput));
        ASSERT_TRUE(FHelper.WriteTeds(AInput));
        FHelper.ScanTeds();
    }
    // A module of the model with that product name on AInput, linked as the factory links it.
    std::unique_ptr<TCurrentClampTestModule> Module(const char* AProduct, std::int32_t AInput,
                                                    const char* AModuleName = nullptr)
    {
        // Looks up the model by its product name and builds its module, without reading the chip;
        // that happens in InitiateModule. A separate module name lets a test pretend that
        // something else was selected than the model that was built.
        const QString product = QString::fromLatin1(AProduct);
        const TCurrentClampTestModuleClass* model = nullptr;
        for (const TCurrentClampTestModuleClass* item : CurrentClampModelClasses())
            if (item->GetProductName() == product)
                model = item;
        EXPECT_NE(model, nullptr) << AProduct;
        auto module = CreateCurrentClampTestModule(nullptr, *model);
        module->SetModuleIndex(AInput);
        module->SetModuleName(AModuleName ? QString::fromLatin1(AModuleName) : product);
        module->SetTedsHelper(&FHelper);
        return module;
    }
    static QString HeaderValue(TCurrentClampTestModule& AModule, const QString& AName)
    {
        core::TXMLSetup xml;
        xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        xml.SetWrite(true);
        core::TVzNode* node = xml.CreateNode(xml.StartNode(), QStringLiteral("Module"), true);
        AModule.WriteXMLModuleHeader(xml, node);
        // The same object both writes and reads, so it has to leave write mode before ReadString
        // can fetch a value.
        xml.SetWrite(false);
        QString value;
        xml.ReadString(node, AName, value, QStringLiteral("<none>"));
        return value;
    }

    core::TCalOptions FOptions;
    QStringList FMessages;
    // The declaration order matters: members are destroyed in reverse, so the helper goes before
    // the TEDS module it points to, and that goes before the station whose bus it uses.
    amplifiers::ampltests::TAmplBusStation FStation{2};
    amplifiers::TKVTEDSModule FTeds;
    amplifiers::TTedsHelper FHelper;
};

// Each case pairs a chosen model with what is on the input. The checks cover whether a chip was
// found, whether its content can be read as a clamp and whether it is the selected model; each
// kind of mismatch has its own message.
TEST_F(CurrentClampModuleTest, TheTedsOnTheInputMustAgreeWithTheChosenModel)
{
    const struct {
        const char* Name;
        const char* Model;
        const char* ModuleName; // nullptr: the model's product name
        std::int32_t Input;
        bool Accepted;
        const char* Message; // nullptr: none
    } cases[] = {
        {"the model's clamp", "KV-CLAMP-20DC", nullptr, 0, true, nullptr},
        {"selected under another name", "KV-CLAMP-20DC", "KV-CLAMP-30DC", 0, false,
         "Different type of adapter or current clamp is connected than selected."},
        {"another clamp model's TEDS", "KV-CLAMP-30DC", nullptr, 0, false,
         "Different type of adapter or current clamp is connected than selected."},
        {"an empty chip", "KV-CLAMP-20DC", nullptr, 1, false,
         "Different type of adapter or current clamp is connected or TEDS is not initialized properly."},
        {"no chip for a model with TEDS", "KV-CLAMP-20DC", nullptr, 2, false,
         "TEDS not detected, but the selected current clamp model supports TEDS."},
        {"a chip for a model without TEDS", "KV-SHUNT-05", nullptr, 0, false,
         "TEDS detected, but the selected current clamp model does not support TEDS."},
        {"no chip for a model without TEDS", "KV-SHUNT-05", nullptr, 2, true, nullptr},
    };
    // The cases rely on index 1 having a chip without content and index 2 having none; the two
    // lead to different messages.
    ASSERT_TRUE(FHelper.Found(1));
    ASSERT_FALSE(FHelper.Found(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        // The module is first placed on input 0 and then initiated on the input of the case. The
        // checks below thus show that InitiateModule moves the module and its channel, even when
        // it refuses the clamp.
        auto module = Module(c.Model, 0, c.ModuleName);
        EXPECT_EQ(module->InitiateModule(c.Input), c.Accepted);
        EXPECT_EQ(FMessages, c.Message ? QStringList{QString::fromLatin1(c.Message)} : QStringList{});
        EXPECT_EQ(module->ModuleIndex(), c.Input);
        // The count is asserted because FirstCh in the next check needs a channel to exist.
        ASSERT_EQ(module->ModuleChannels().size(), 1u);
        EXPECT_EQ(module->FirstCh()->TestBoardChIdx(), c.Input);
    }
    // An accepted clamp carries what the chip holds.
    auto module = Module("KV-CLAMP-20DC", 0);
    ASSERT_TRUE(module->InitiateModule(0));
    EXPECT_EQ(module->GetSerialNumber(), QStringLiteral("4711"));
}

// The factor is the physical span divided by the electrical span: 2000 A / 8 V = 250 for the first
// row and 10 A / 1 V = 10 for the second. Where there are no usable ranges the reading passes
// unchanged, with factor 1 and offset 0, which also avoids a division by zero.
TEST_F(CurrentClampModuleTest, ReadingsScaleByTheTedsRanges)
{
    const struct {
        const char* Model;
        double Factor;
        double Offset;
    } cases[] = {
        {"KV-CLAMP-500DC", 250, 0}, // -1000..1000 A over -4..4 V
        {"KV-CLAMP-5AC", 10, 0},    // -5..5 A over -0.5..0.5 V
        {"KV-SHUNT-05", 1, 0},      // no TEDS content: all ranges 0
        {"NOLVO-60", 1, 0},         // no standard template
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        // InitiateModule is not called, so the ranges come from the model's own content and not
        // from the KV-CLAMP-20DC chip on input 0.
        auto module = Module(c.Model, 0);
        module->InitAIScaling();
        EXPECT_DOUBLE_EQ(module->AIFactor(), c.Factor);
        EXPECT_DOUBLE_EQ(module->AIOffset(), c.Offset);
    }
    // An offset range: 1 V reads 0 A and 5 V reads 100 A.
    auto module = Module("KV-CLAMP-20DC", 0);
    // The span is 100 A over 4 V, so the factor is 25. The offset has to be -25 for 1 V to read as
    // 0 A, and 5 V then gives 125 - 25 = 100 A.
    module->CurrentClamp()->SetMinPhysicalValue(0);
    module->CurrentClamp()->SetMaxPhysicalValue(100);
    module->CurrentClamp()->SetMinElectricalValue(1);
    module->CurrentClamp()->SetMaxElectricalValue(5);
    module->InitAIScaling();
    EXPECT_NEAR(1 * module->AIFactor() + module->AIOffset(), 0, 1e-9);
    EXPECT_NEAR(5 * module->AIFactor() + module->AIOffset(), 100, 1e-9);
}

// Behind an adapter the chip's serial number belongs to the adapter and is written under its own
// name. The serial number of the clamp itself is a separate entry, which a plain clamp takes from
// its chip.
TEST_F(CurrentClampModuleTest, TheResultHeaderNamesTheAdapterOnlyBehindOne)
{
    WriteAdapter(1, QStringLiteral("NV1234"));
    auto adapter = Module("NOLVO-1000", 1);
    ASSERT_TRUE(adapter->InitiateModule(1)) << FMessages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(HeaderValue(*adapter, QStringLiteral("KVI-NOLVO-SN")), QStringLiteral("NV1234"));
    // The slot is the module index plus one.
    EXPECT_EQ(HeaderValue(*adapter, QStringLiteral("Slot")), QStringLiteral("2"));
    EXPECT_EQ(HeaderValue(*adapter, QStringLiteral("SN")), QStringLiteral("<none>")) << "no serial entered";

    auto clamp = Module("KV-CLAMP-20DC", 0);
    ASSERT_TRUE(clamp->InitiateModule(0));
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("KVI-NOLVO-SN")), QStringLiteral("<none>"));
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("Slot")), QStringLiteral("1"));
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("SN")), QStringLiteral("4711"));
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("HWVersion")), QStringLiteral("150-E-1"));
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("LastCalibrationDate")), QStringLiteral("<none>"));
    // The date entry appears only once the clamp has been dated, so the same header is read before
    // and after the stamp.
    ASSERT_TRUE(clamp->FixCalibrationDate());
    EXPECT_EQ(HeaderValue(*clamp, QStringLiteral("LastCalibrationDate")), core::DateToStrDMY(core::Date()));
}

// The folder is built from a fixed part, the model name and the serial number. A clamp with TEDS
// takes the serial from its chip, the reference transducer from the record entered for its
// channel.
TEST_F(CurrentClampModuleTest, TheReportFolderFallsBackToTheModelWithoutAClampRecord)
{
    auto clamp = Module("KV-CLAMP-20DC", 0);
    ASSERT_TRUE(clamp->InitiateModule(0));
    EXPECT_EQ(clamp->GetReportFolder(), QStringLiteral("CLAMPS/KV-CLAMP-20DC/4711"));

    auto reference = Module("KV-CT-1000I", 3);
    EXPECT_NE(dynamic_cast<ZEDUDED1000A*>(reference.get()), nullptr);
    // No record exists for channel 3 yet, so the model name stands in for the record's name, and
    // the path ends in a slash with an empty serial part.
    EXPECT_EQ(reference->GetReportFolder(), QStringLiteral("CLAMPS/KV-CT-1000I/"));
    auto record = std::make_unique<TCurrentClampData>();
    record->SetName(QStringLiteral("KV-CT-1000I"));
    record->SetSerialNumber(QStringLiteral("DA17000001"));
    // The record is filed under the module's index. The module looks it up at each call, so the
    // folder changes without the module being set up again.
    ClampDataByChannel()[3] = std::move(record);
    EXPECT_EQ(reference->GetReportFolder(), QStringLiteral("CLAMPS/KV-CT-1000I/DA17000001"));
    EXPECT_EQ(reference->GetRangeName(0), QStringLiteral("1000A"));
}

// Three clamps are set up, but only two belong to the run and one of those has a chip that refuses
// writes. The three chips then show the three outcomes: dated, refused and left alone.
TEST_F(CurrentClampModuleTest, AfterACheckEachPassedClampIsDatedAndARefusedWriteIsListed)
{
    WriteModel(1, "KV-CLAMP-30DC", QStringLiteral("815"));
    FStation.Fpga().TedsLine(2)->SetChip(std::make_shared<sim::TSimOneWireChip>(
        sim::MakeSimOneWireChip(0x23, {0x11, 0x22, 0x33, 0x44, 0x57, 0x66})));
    // The new chip has to be scanned before WriteModel can fill the content for input index 2.
    FHelper.ScanTeds();
    WriteModel(2, "KV-CLAMP-20DC", QStringLiteral("999"));
    TCurrentClampTestDevice device(nullptr);
    // The device takes ownership of the module and returns a reference to the base type. The cast
    // is valid because Module creates clamp test modules only.
    auto& first = static_cast<TCurrentClampTestModule&>(device.AddModule(Module("KV-CLAMP-20DC", 0)));
    auto& second = static_cast<TCurrentClampTestModule&>(device.AddModule(Module("KV-CLAMP-30DC", 1)));
    auto& unticked = static_cast<TCurrentClampTestModule&>(device.AddModule(Module("KV-CLAMP-20DC", 2)));
    ASSERT_TRUE(first.InitiateModule(0));
    ASSERT_TRUE(second.InitiateModule(1));
    ASSERT_TRUE(unticked.InitiateModule(2));
    // The run takes the modules of the engine's list (the procedure dialog drops unticked ones),
    // whatever a module's own flag says.
    unticked.SetEnabled(true);
    // The engine's list holds plain pointers to modules that the device owns. With a single module
    // the device answers with that module's serial number; with two there is no single number, and
    // it answers "CLAMP".
    device.EnabledModules() = {&first};
    QString serial;
    device.GetDeviceSerialNumber(serial);
    EXPECT_EQ(serial, QStringLiteral("4711"));
    device.EnabledModules() = {&first, &second};
    device.GetDeviceSerialNumber(serial);
    EXPECT_EQ(serial, QStringLiteral("CLAMP"));

    // The chip of input 2 refuses every page.
    FStation.Fpga().TedsLine(1)->SetFaults(sim::sowWrongEcho);
    device.FixCalibrationDate();
    EXPECT_EQ(device.ErrorList(),
              QStringList{QStringLiteral("Writing the calibration date into the TEDS of the clamp on input 2 failed.")});
    // The fault has to be cleared before the scan, so that the check below reads what the chip
    // really holds.
    FStation.Fpga().TedsLine(1)->SetFaults(0);
    FHelper.ScanTeds();
    const auto dated = TCurrentClamp::CreateCurrentClamp(*FHelper.Teds(0));
    ASSERT_NE(dated, nullptr);
    // Both sides are cut to whole days, so a time of day in either value does not matter.
    EXPECT_EQ(std::floor(dated->CalDate()), std::floor(core::Date()));
    // The stamp also sets the calibration period: 730 here, against the 720 of a fresh clamp.
    EXPECT_EQ(dated->CalPeriod(), 730);
    EXPECT_EQ(dated->CalInitials(), QStringLiteral("KV"));
    EXPECT_EQ(TCurrentClamp::CreateCurrentClamp(*FHelper.Teds(1))->CalDate(), 0) << "the refused chip";
    EXPECT_EQ(TCurrentClamp::CreateCurrentClamp(*FHelper.Teds(2))->CalDate(), 0) << "not in this run";
}

// Both skipped cases are put through one run: an adapter, whose chip must stay as it is, and a
// clamp with a failed test, which must keep date 0. Skipping is not an error, so the error list
// stays empty.
TEST_F(CurrentClampModuleTest, NothingIsDatedBehindAnAdapterOrAfterAFailedTest)
{
    WriteAdapter(1, QStringLiteral("NV1234"));
    // The whole memory is kept for a comparison byte by byte, which would also show a write that
    // has nothing to do with the date.
    const QByteArray adapterImage = FStation.Fpga().TedsLine(1)->Chip()->Memory;
    TCurrentClampTestDevice device(nullptr);
    auto& adapter = static_cast<TCurrentClampTestModule&>(device.AddModule(Module("NOLVO-1000", 1)));
    ASSERT_TRUE(adapter.InitiateModule(1));
    auto failed = Module("KV-CLAMP-20DC", 0);
    ASSERT_TRUE(failed->InitiateModule(0));
    auto test = std::make_unique<procedure::TSingleTest>();
    // Finishing a test with false is enough to make the whole module count as failed, which the
    // assertion below confirms before the run.
    test->FinishTest(false);
    failed->AddTest(std::move(test));
    ASSERT_TRUE(failed->TestProcedureFailed());
    // The plain pointer must be taken before the next line moves the module into the device,
    // because "failed" is null afterwards. The module itself stays at the same address.
    device.EnabledModules() = {&adapter, failed.get()};
    device.AddModule(std::move(failed));

    device.FixCalibrationDate();
    EXPECT_TRUE(device.ErrorList().isEmpty());
    EXPECT_EQ(FStation.Fpga().TedsLine(1)->Chip()->Memory, adapterImage);
    FHelper.ScanTeds();
    EXPECT_EQ(TCurrentClamp::CreateCurrentClamp(*FHelper.Teds(0))->CalDate(), 0);
}

TEST_F(CurrentClampModuleTest, TheDeviceNamesItsProjectByTheStation)
{
    TCurrentClampTestDevice device(nullptr);
    EXPECT_EQ(device.GetDefaultProject(), QStringLiteral("CalibratorProject.vzp"));
    // Internal mode is switched on before the calibration mode is set, and the mode is read back,
    // so a rejected setting stops the test here and does not show up as a wrong project name.
    FOptions.SetInternalModeEnabled(true);
    FOptions.SetCalibrationMode(core::cmHighCurrent);
    ASSERT_EQ(FOptions.CalibrationMode(), core::cmHighCurrent);
    EXPECT_EQ(device.GetDefaultProject(), QStringLiteral("CurrentClampCalibration.vzp"));
    EXPECT_EQ(device.GetDefaultSetup(), QStringLiteral("Testboard_CurrentClamp"));
}

TEST_F(CurrentClampModuleTest, TheReferenceTransducerWarnsOfAnInvalidSerialAndListsItsShunt)
{
    // A custom transducer adapter: its calibrated 1 ohm shunt and the transducer's 1000:1.
    WriteAdapter(1, QStringLiteral("NV1234"), 1.00037, 1000, "KVI-NOLVO-CUSTOM");
    // InitiateModule is not called. The adapter's values expected further down are fetched from
    // the chip on the input while the check is prepared.
    auto module = Module("KV-CT-1000I", 1);
    auto record = std::make_unique<TCurrentClampData>();
    record->SetName(QStringLiteral("KV-CT-1000I"));
    record->SetSerialNumber(QStringLiteral("DA16FFFFFF"));
    // The reference stays valid after the move below, since only ownership changes and not the
    // record's address. It lets the test correct the serial number in place, and the next call for
    // warnings sees the change.
    TCurrentClampData& entered = *record;
    ClampDataByChannel()[1] = std::move(record);
    QStringList warnings;
    module->GetUserWarnings(warnings);
    // Only this one text is looked for, so other warnings in the list do not matter.
    EXPECT_TRUE(warnings.contains(QStringLiteral("Serial number is not valid.")));
    entered.SetSerialNumber(QStringLiteral("DA17000001"));
    warnings.clear();
    module->GetUserWarnings(warnings);
    EXPECT_FALSE(warnings.contains(QStringLiteral("Serial number is not valid.")));

    // This call fills everything checked below: the procedure version, the list of external
    // instruments and the list of tests.
    module->PrepareModule(procedure::csCheck);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
    ASSERT_EQ(module->ModuleExtDevices().size(), 1u);
    const instruments::TExtDevice& shunt = *module->ModuleExtDevices().front();
    EXPECT_EQ(shunt.Description(), QStringLiteral("Reference Shunt"));
    EXPECT_EQ(shunt.Company(), QStringLiteral("Marokin"));
    EXPECT_EQ(shunt.Serial(), QStringLiteral("NV1234")) << "read from the adapter on the input";
    EXPECT_EQ(shunt.CertificateNo(), QStringLiteral("/"));

    // The check: one high-current test at 98 % of the 1000 A range, read through the adapter's
    // shunt and ratio, +0, +980, -0, -980, -0 A within 1 % and 0.1 A.
    ASSERT_EQ(module->Tests().size(), 1u);
    const auto* check = dynamic_cast<const procedure::TCurrentClampDCTest*>(module->Tests().front().get());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->TestGroupType(), procedure::tgHC);
    EXPECT_EQ(check->Range(), QStringLiteral("1000A"));
    EXPECT_TRUE(check->HasNOLVO());
    // The shunt was written as 1.00037 ohm, but the chip stores it in steps, so a small difference
    // is accepted. The ratio must come back exactly.
    EXPECT_NEAR(check->NOLVOShuntResistance(), 1.00037, 3e-6) << "within the chip's step";
    EXPECT_DOUBLE_EQ(check->NOLVOTransducerConversionRatio(), 1000);
    const procedure::THighCurrentMeasurementGroup& group = check->MeasurementGroup();
    EXPECT_DOUBLE_EQ(group.RelErr(), 0.01);
    EXPECT_DOUBLE_EQ(group.AbsErr(), 0.1);
    EXPECT_EQ(group.AUnit(), QStringLiteral("A"));
    // The sequence is zero, plus, zero, minus, zero, and the polarity of a zero step is that of
    // the plus or minus step it belongs to. The last entry therefore repeats the negative zero
    // after the negative current.
    const std::vector<std::pair<bool, procedure::TElectricalPolarity>> expected = {
        {true, procedure::epPositive}, {false, procedure::epPositive}, {true, procedure::epNegative},
        {false, procedure::epNegative}, {true, procedure::epNegative}};
    ASSERT_EQ(group.SingleMeasurements().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Zero steps carry the reference current of 980 A as well, so only IsZeroMeasurement tells
        // that no current is to flow.
        EXPECT_DOUBLE_EQ(group.SingleMeasurements()[i].SetCurrentReference, 980);
        EXPECT_EQ(group.SingleMeasurements()[i].IsZeroMeasurement, expected[i].first);
        EXPECT_EQ(group.SingleMeasurements()[i].Polarity, expected[i].second);
    }
    // The transducer has nothing to adjust.
    auto adjusted = Module("KV-CT-1000I", 1);
    adjusted->PrepareModule(procedure::csAdjustment);
    EXPECT_TRUE(adjusted->Tests().empty());
}

// A range of more than 1000 A is checked at 1000 A at most.
TEST_F(CurrentClampModuleTest, AClampDCCheckIsCappedAtAThousandAmperes)
{
    // Only the range is replaced, which lets the cap be tested without a real model above 1000 A.
    class TBigTransducer : public ZEDUDED1000A {
    public:
        using ZEDUDED1000A::ZEDUDED1000A;
        double GetRange(std::int32_t) const override { return 3000; }
    };
    TBigTransducer module(nullptr);
    // The first two fractions give 2940 A and 1500 A and are both held at 1000 A; the third gives
    // 600 A and passes unchanged.
    for (const double fraction : {0.98, 0.5, 0.2}) {
        SCOPED_TRACE(fraction);
        const procedure::TCurrentClampDCTest& test = module.AddClampDCCheckTest(fraction);
        // Entry 0 is the zero step, so entry 1 is the first one with current.
        EXPECT_DOUBLE_EQ(test.MeasurementGroup().SingleMeasurements().at(1).SetCurrentReference,
                         std::min(3000 * fraction, 1000.0));
        // The cap applies to the current alone; the range name keeps the full 3000 A.
        EXPECT_EQ(test.Range(), QStringLiteral("3000A"));
    }
}

// The USB factory on the station's rack with a KV-CLAMP-20DC TEDS on input 2: the chosen model is
// built with its links when the chip agrees with it, refused with its message when not.
TEST(CurrentClampFactoryRoad, AStandardStationBuildsTheChosenModelWhenItsTedsAgrees)
{
    // Options and messages are locals of this test that global hooks refer to, so both hooks are
    // reset at the end, before the locals go.
    core::TCalOptions options;
    core::SetCalOptions(&options);
    QStringList messages;
    core::SetMessageDialogHook([&messages](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                           core::TModalResult ADefault, core::TSoundFile) {
        messages.append(AMessage);
        return ADefault;
    });
    // Registers the clamp classes and the USB factory in global state, which
    // CreateAndBuildTestDevice uses further down.
    InstallCurrentClampClasses();
    usb::InstallUSBTestDeviceFactory();
    {
        usb::usbtests::TUSBRackAmplStation::TSetup setup;
        // The modules and their chips are plugged in from this callback because they must be in
        // the rack before the unit connects and looks for them. Both chips start without content;
        // only the one on channel 1 is written later.
        setup.BeforeConnect = [](sim::TSimulatedUsbDevice& ADevice) {
            for (std::int32_t slot = 0; slot < 2; ++slot) {
                sim::TSimAmplModule module = usb::usbtests::USBRackModule(1, 0, std::uint32_t(slot + 1));
                module.TedsLines[0] = std::make_shared<sim::TSimOneWireLine>();
                module.TedsLines[0]->SetChip(std::make_shared<sim::TSimOneWireChip>(
                    sim::MakeSimOneWireChip(0x23, {0x31, 0x42, 0x53, 0x64, std::uint8_t(0x75 + slot), 0x86})));
                ADevice.Fpga().AmplBus().Plug(slot, module);
            }
        };
        usb::usbtests::TUSBRackAmplStation rack(setup);
        rack.Unit->Connect();
        amplifiers::TKVUSBUnitUnderTest& unit = *rack.Unit;
        // The TEDS must be read once before the helper can report a chip or offer content to fill,
        // and again after writing, so that the unit works with what the chip now holds.
        unit.ReadTEDS();
        amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(unit);
        ASSERT_NE(helper, nullptr);
        ASSERT_TRUE(helper->Found(1));
        auto clamp = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CLAMP-20DC"));
        clamp->SetSerialNumber(QStringLiteral("4711"));
        clamp->WriteProps(*helper->Teds(1));
        ASSERT_TRUE(helper->WriteTeds(1));
        unit.ReadTEDS();
        // These three settings are the user's choice as the factory sees it: clamp mode, the
        // channel counted from 0, and the product name of the model.
        unit.SetCalDeviceMode(devices::cdmCurrentClamps);
        unit.ClampChannelIndex = 1;
        unit.ClampName = QStringLiteral("KV-CLAMP-20DC");

        std::unique_ptr<procedure::TTestDevice> built = procedure::TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
        auto* device = dynamic_cast<TCurrentClampTestDevice*>(built.get());
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->Modules().size(), 1u);
        auto* module = dynamic_cast<TCurrentClampTestModule*>(device->Modules().front().get());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), QStringLiteral("TKVClamp20DC"));
        // The module must use the unit's own helper, as that one holds the TEDS that was just
        // read.
        EXPECT_EQ(module->TedsHelper(), helper);
        EXPECT_EQ(module->GetSerialNumber(), QStringLiteral("4711"));
        QString serial;
        device->EnabledModules() = {module}; // as the procedure dialog leaves it
        device->GetDeviceSerialNumber(serial);
        EXPECT_EQ(serial, QStringLiteral("4711"));
        EXPECT_TRUE(messages.isEmpty());

        const struct {
            const char* Model;
            std::int32_t Channel;
            const char* Message;
        } refusals[] = {
            {"KV-CLAMP-30DC", 1, "Different type of adapter or current clamp is connected than selected."},
            {"KV-CLAMP-20DC", 0,
             "Different type of adapter or current clamp is connected or TEDS is not initialized properly."},
            {"KV-FLEX-3000-35", 1, "TEDS detected, but the selected current clamp model does not support TEDS."},
        };
        // The unit and its chips stay as they are and only the choice changes. Channel 0 still has
        // its empty chip, which gives the second message.
        for (const auto& c : refusals) {
            SCOPED_TRACE(c.Model);
            messages.clear();
            unit.ClampName = QString::fromLatin1(c.Model);
            unit.ClampChannelIndex = c.Channel;
            QString failure;
            // If no exception comes, the failure text stays empty and the comparison below fails.
            // The exception has the same general text each time; the actual reason arrives only
            // through the message dialog.
            try {
                procedure::TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
            } catch (const core::Exception& AError) {
                failure = AError.Message();
            }
            EXPECT_EQ(failure, QStringLiteral("Device not supported."));
            EXPECT_EQ(messages, QStringList{QString::fromLatin1(c.Message)});
        }
    }
    // The rack and the built device are gone by now, since their block has ended. The
    // registrations are then undone so that later tests start without them.
    procedure::TTestDeviceFactory::ResetTestDeviceFactoryClasses();
    usb::ResetKVUSBSensorClasses();
    core::SetMessageDialogHook({});
    core::SetCalOptions(nullptr);
}

// Checks the registration without any station: the list the factory offers, the single entry for
// the high-current clamp and the creator of the test device.
TEST(CurrentClampClasses, EveryModelReachesTheFactoryWithItsOwnModule)
{
    InstallCurrentClampClasses();
    usb::TKVUSBClampModelList models;
    usb::KVUSBSensorClasses().GetCurrentClampList(models);
    ASSERT_EQ(models.size(), 28u);
    EXPECT_EQ(models[5].ProductName, QStringLiteral("KV-CLAMP-20DC"));
    // The entry's Create is called directly, and the result is a base type. The cast shows that a
    // clamp module was made, and the names below that it is the one for this entry.
    auto module = models[5].Create(nullptr);
    auto* clamp = dynamic_cast<TCurrentClampTestModule*>(module.get());
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->GetProductName(), QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(clamp->ClassName(), QStringLiteral("TKVClamp20DC"));
    EXPECT_EQ(usb::KVUSBSensorClasses().HighCurrentClamp.ProductName, QStringLiteral("KV-CT-1000I"));
    // The created object is a temporary that lives until the end of the statement, so its pointer
    // may be used within the check but not kept.
    EXPECT_NE(dynamic_cast<ZEDUDED1000A*>(usb::KVUSBSensorClasses().HighCurrentClamp.Create(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<TCurrentClampTestDevice*>(usb::KVUSBSensorClasses().CurrentClampTestDevice(nullptr).get()),
              nullptr);
    usb::ResetKVUSBSensorClasses();
}

} // namespace
} // namespace velmora::families::adapters
