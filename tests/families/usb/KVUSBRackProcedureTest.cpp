// The rack through the engine on the station: the factory turns a rack with a type-4 and a type-16
// strain-gauge amplifier into its test device, the engine's adjustment procedure measures its
// analog inputs through the station's DAQ application, calibrator and test board, the amplifiers'
// EEPROMs read afresh give the factors that undo the station's hidden errors and today's date,
// and a check on a later day passes and moves the dates; a coefficient spoilt in one module's
// EEPROM fails exactly its range and path, in the run and in the module's result file; a module
// never adjusted fails by its hidden errors. The station's inputs follow the modules:
// their hidden errors come from the modules' serial numbers and their corrections from what the
// modules' EEPROMs hold, read by the program's own module reader; the tests never set them.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackAmplStation.h"

#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "core/threads/ThreadEx.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "support/StationCatchUp.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"
#include "support/ExternalTools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;

// The serial numbers of the modules in slots 0 and 1 (USBRackModule's 0x5000 + n).
constexpr std::uint32_t RackProcedureSerial[2] = {0x5001, 0x5002};

// The station's hidden error of the module in ASlot, range ARange, on the second path or the main.
platform::station::TStationModuleRangeError RackProcedureError(std::int32_t ASlot, int ARange, bool ASecondPath)
{
    return platform::station::StationModuleRangeError(RackProcedureSerial[ASlot], ARange, ASecondPath);
}

// Goes on from AStart by each sleep at once and sleeps at most 2 ms for real.
class TRackProcedureClock : public core::IClock {
public:
    explicit TRackProcedureClock(std::int64_t AStart) : FNow(AStart) {}
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        testsupport::LetTheStationCatchUp();
        FNow += step;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(step, 2)));
    }

private:
    std::atomic<std::int64_t> FNow;
};

class KVUSBRackProcedure : public procedure::proceduretests::MarokinRoutineStation {
protected:
    void SetUp() override
    {
        procedure::proceduretests::MarokinRoutineStation::SetUp();
        if (HasFatalFailure())
            return;
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            const std::lock_guard<std::mutex> lock(FDialogLock);
            FDialogs << AMessage;
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        // The project a procedure copies from the templates and prepares.
        QFile project(FDir.path() + QStringLiteral("/Templates/CalibratorProject.vzp"));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("<Project/>");
        project.close();
        InstallUSBTestDeviceFactory();
        // The strain-gauge modules report their ranges 50, 10, 1 and 0.1 V.
        const auto ranges = [this](usbtests::rackstation::TSimAmplModule AModule) {
            AModule.Memory.Ranges = {500, 100, 10, 1};
            if (FNeverAdjusted) {
                usbtests::rackstation::TSimAmplEepromRecord record;
                record.ModuleType = AModule.ModuleType;
                AModule.Memory.Eeprom =
                    usbtests::rackstation::MakeSimAmplEeprom(record, usbtests::rackstation::TSimAmplEepromState::NotAdjusted);
            }
            return AModule;
        };
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots[0] = ranges(usbtests::USBRackModule(4, 2, 1));
        setup.Slots[1] = ranges(usbtests::USBRackModule(16, 0, 2));
        const std::int64_t before = core::NowMs();
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        ASSERT_NE(FRack->Slave, nullptr);
        // The rack's device layer brings a clock that never sleeps; the instruments on their
        // pseudo-terminals need a moment of real time to answer.
        FRackClock.emplace(std::make_shared<TRackProcedureClock>(std::max(before, core::NowMs())));
        ASSERT_TRUE(FRack->Unit->Connect());
        // The program's list of units, through which a module finds its channels in the
        // application's channel list.
        auto units = std::make_unique<devices::TUnitUnderTestList>(false);
        units->Add(FRack->Unit.get());
        devices::SetKVDaqController(FRack->Controller.get());
        FUnits = std::make_unique<devices::TUnitUnderTestController>();
        FUnits->SetUUTList(std::move(units));
        SetMarokinUUTController(FUnits.get());
        platform::station::FollowStationAmplifierModules(FRack->SimBus(), *FStation, 0,
                                                         &amplifiers::ReadStationModuleMemory);
    }
    void TearDown() override
    {
        if (FRack)
            platform::station::StopFollowingStationAmplifierModules(FRack->SimBus());
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        SetMarokinUUTController(nullptr);
        FUnits.reset();
        devices::SetKVDaqController(nullptr);
        FRackClock.reset();
        FRack.reset();
        core::SetMessageDialogHook(nullptr);
        procedure::proceduretests::MarokinRoutineStation::TearDown();
    }

    // The engine's run of AStep on the test device the factory chain builds for the rack: the
    // analog input group only; the error text it ends with.
    QString RunProcedure(TCalibrationStep AStep, std::unique_ptr<TTestDevice>& ADevice)
    {
        ADevice = TTestDeviceFactory::CreateAndBuildTestDevice(FRack->Unit.get());
        EXPECT_NE(dynamic_cast<TOrbenTestDevice*>(ADevice.get()), nullptr);
        if (!ADevice)
            return QStringLiteral("no device");
        // As the main window builds a run's device; the procedure starts the DAQ application
        // itself, with the raw mode of its step.
        instruments::StandardExternalDevices().Marokin().StopMarokin();
        EXPECT_TRUE(AStep != csAdjustment || ADevice->CheckSupportedVersion());
        ADevice->PrepareDevice(AStep);
        ADevice->UpdateChannelOffsets();
        auto procedure = core::TThreadEx::Create<TTestProcedure>(true);
        procedure->SetTestDevice(ADevice.get());
        procedure->SetDisableReportGeneration(true);
        for (const TTestGroupType group : AllTestGroupTypes)
            procedure->SetTestGroupEnabled(group, group == tgAI);
        procedure->Start();
        procedure->WaitFor();
        return procedure->ErrorString();
    }
    // The AI tests of the enabled modules that ran, and how many of them passed.
    static std::pair<int, int> AIResults(TTestDevice& ADevice)
    {
        int done = 0;
        int passed = 0;
        for (const TDeviceModule* module : ADevice.EnabledModules())
            for (const auto& test : module->Tests())
                if (dynamic_cast<const TAITest*>(test.get()) != nullptr && test->TestStatus() == tsDone) {
                    ++done;
                    passed += test->TestResult() == trPass ? 1 : 0;
                }
        return {done, passed};
    }
    // The status record of ASlot as the amplifier's EEPROM holds it: read again after the record
    // in memory was spoilt.
    devices::TKVAmplStatusStruc FreshRecord(std::int32_t ASlot)
    {
        amplifiers::TKVAmplStatus* status = FRack->AmplBus()->MasterAmplList().at(static_cast<std::size_t>(ASlot));
        status->AmplStrucPtr()->RFactor[0][0] = -7;
        status->AmplStrucPtr()->CalYear = 1999;
        EXPECT_EQ(status->ReadStatus(true), 0);
        return status->AmplStruc();
    }

    QStringList Dialogs() const
    {
        const std::lock_guard<std::mutex> lock(FDialogLock);
        return FDialogs;
    }

    mutable std::mutex FDialogLock;
    QStringList FDialogs;
    std::optional<core::TScopedClock> FRackClock;
    std::unique_ptr<devices::TUnitUnderTestController> FUnits;
    core::TScopedNowSource FToday{[] { return core::EncodeDateTime(2026, 3, 15, 10, 0, 0, 0); }};
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
    bool FNeverAdjusted = false;
};

// Every module's EEPROM says it was never adjusted.
class KVUSBRackProcedureNeverAdjusted : public KVUSBRackProcedure {
protected:
    void SetUp() override
    {
        FNeverAdjusted = true;
        KVUSBRackProcedure::SetUp();
    }
};

// The finished AI tests of ADevice by slot, range, path (true: second) and rate, with their result.
struct TRackProcedureAIResult {
    std::int32_t Slot = 0;
    std::int32_t Range = 0;
    bool SecondPath = false;
    std::int32_t SampleRate = 0;
    bool Passed = false;
    double Gain = 0;   // the factor that would undo the reading's gain
    double Offset = 0; // mV that would undo the reading's offset
};

// What a module's result file says: its "CalibrationPass" and each "AITest" (its "RangeIdx",
// its "Bivane" attribute, its own "Pass").
struct TRackProcedureResultFile {
    bool CalibrationPass = false;
    std::vector<std::tuple<int, QString, bool>> AITests;
};

TRackProcedureResultFile RackProcedureReadResultFile(const QString& AFileName)
{
    TRackProcedureResultFile result;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader reader(&file);
    int aiDepth = -1;
    int depth = 0;
    std::tuple<int, QString, bool> test;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.name().toString();
            if (name == QLatin1String("AITest")) {
                aiDepth = depth;
                test = {-1, reader.attributes().value(QLatin1String("Bivane")).toString(), false};
            } else if (aiDepth > 0 && depth == aiDepth + 1 && name == QLatin1String("RangeIdx")) {
                std::get<0>(test) = reader.readElementText().toInt();
                --depth;
            } else if (aiDepth > 0 && depth == aiDepth + 1 && name == QLatin1String("Pass")) {
                std::get<2>(test) = reader.readElementText() == QLatin1String("True");
                --depth;
            } else if (aiDepth < 0 && name == QLatin1String("CalibrationPass")) {
                result.CalibrationPass = reader.readElementText() == QLatin1String("True");
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == aiDepth) {
                result.AITests.push_back(test);
                aiDepth = -1;
            }
            --depth;
        }
    }
    return result;
}

std::vector<TRackProcedureAIResult> RackProcedureAIResults(TTestDevice& ADevice)
{
    std::vector<TRackProcedureAIResult> result;
    for (const TDeviceModule* module : ADevice.EnabledModules())
        for (const auto& test : module->Tests()) {
            const auto* ai = dynamic_cast<const TAITest*>(test.get());
            if (ai == nullptr || ai->TestStatus() != tsDone)
                continue;
            result.push_back({module->ModuleIndex(), ai->RangeIndex(), ai->HasBivane() && ai->Bivane(), ai->SampleRate(),
                              ai->TestResult() == trPass, ai->MeasGroup().CalculateGain(false),
                              ai->MeasGroup().CalculateOffset()});
        }
    return result;
}

TEST_F(KVUSBRackProcedure, TheAdjustmentUndoesTheHiddenErrorsAndTheCheckOnALaterDayPassesAndMovesTheDates)
{
    std::unique_ptr<TTestDevice> adjustment;
    EXPECT_EQ(RunProcedure(csAdjustment, adjustment), QString());
    ASSERT_NE(adjustment, nullptr);
    // Four ranges on two paths at 1000 S/s and range 0 at 18000 S/s on both, in each module.
    EXPECT_EQ(AIResults(*adjustment), std::make_pair(20, 20));
    EXPECT_EQ(Dialogs(), QStringList());

    for (const std::int32_t slot : {0, 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(FRack->EepromDate(slot), (usbtests::TUSBRackEepromDate{15, 3, 2026, 0, FOptions.GetManufacturerID()}));
        const devices::TKVAmplStatusStruc record = FreshRecord(slot);
        EXPECT_EQ(record.CalYear, 2026);
        for (int range = 0; range < 4; ++range)
            for (const std::size_t column : {std::size_t(0), std::size_t(1)}) {
                SCOPED_TRACE(testing::Message() << "range " << range << " column " << column);
                // The factor undoes the path's gain error, the offset (mV) its offset; column 1 is
                // the main path, column 0 the second.
                const auto error = RackProcedureError(slot, range, column == 0);
                EXPECT_NEAR(record.RFactor[range][column], 1 / (1 + error.GainError), 2e-5);
                EXPECT_NEAR(record.ROffset[range][column], -error.Offset * 1000, 2e-3);
            }
    }
    adjustment.reset();

    const core::TScopedNowSource later([] { return core::EncodeDateTime(2026, 3, 25, 9, 0, 0, 0); });
    std::unique_ptr<TTestDevice> check;
    EXPECT_EQ(RunProcedure(csCheck, check), QString());
    ASSERT_NE(check, nullptr);
    const auto [done, passed] = AIResults(*check);
    EXPECT_GT(done, 0);
    EXPECT_EQ(passed, done);
    EXPECT_EQ(Dialogs(), QStringList());
    // The report phase of a passed full check moves the dates.
    check->FixCalibrationDate();
    for (const std::int32_t slot : {0, 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(FRack->EepromDate(slot), (usbtests::TUSBRackEepromDate{25, 3, 2026, 10, FOptions.GetManufacturerID()}));
        EXPECT_EQ(FreshRecord(slot).CalDay, 25);
    }
}

TEST_F(KVUSBRackProcedure, ACoefficientSpoiltInOneModulesEepromFailsTheCheckOfExactlyItsRangeAndPath)
{
    std::unique_ptr<TTestDevice> adjustment;
    ASSERT_EQ(RunProcedure(csAdjustment, adjustment), QString());
    adjustment.reset();
    // The main path's factor of range 2 in slot 1 (RFactor[2][1], the second Single at 121) drifts
    // by 1 % in the part, as a failing EEPROM cell would change it.
    const std::optional<usbtests::rackstation::TSimAmplModule> module = FRack->SimBus().Module(1);
    ASSERT_TRUE(module.has_value());
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(module->Memory.Eeprom[std::size_t(125 + i)]) << (8 * i);
    const std::uint32_t spoilt = std::bit_cast<std::uint32_t>(std::bit_cast<float>(bits) * 1.01f);
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char(spoilt >> (8 * i)));
    ASSERT_TRUE(FRack->SimBus().OverwriteEeprom(1, 125, bytes));

    const core::TScopedNowSource later([] { return core::EncodeDateTime(2026, 3, 25, 9, 0, 0, 0); });
    std::unique_ptr<TTestDevice> check;
    RunProcedure(csCheck, check);
    ASSERT_NE(check, nullptr);
    const std::vector<TRackProcedureAIResult> results = RackProcedureAIResults(*check);
    ASSERT_FALSE(results.empty());
    int failed = 0;
    for (const TRackProcedureAIResult& result : results) {
        SCOPED_TRACE(testing::Message() << "slot " << result.Slot << " range " << result.Range << " second path "
                                        << result.SecondPath << " rate " << result.SampleRate);
        const bool spoiltOne = result.Slot == 1 && result.Range == 2 && !result.SecondPath;
        EXPECT_EQ(result.Passed, !spoiltOne);
        failed += result.Passed ? 0 : 1;
        // The reading of the spoilt range is 1 % high: what undoes it is 1 % low.
        if (spoiltOne) {
            EXPECT_NEAR(result.Gain, 1 / 1.01, 1e-4);
        }
    }
    EXPECT_GE(failed, 1);
    // The module's result file says the same: its calibration failed, and of its AI tests exactly
    // those of range 2 on the main path.
    int files = 0;
    int spoiltInFile = 0;
    for (TDeviceModule* module : check->EnabledModules()) {
        const QString file = FDir.path() + QStringLiteral("/result%1.xml").arg(files++);
        ASSERT_TRUE(module->WriteXML(file));
        const TRackProcedureResultFile result = RackProcedureReadResultFile(file);
        if (result.AITests.empty())
            continue; // the motherboard
        SCOPED_TRACE(testing::Message() << "slot " << module->ModuleIndex());
        const bool spoiltModule = module->ModuleIndex() == 1;
        EXPECT_EQ(result.CalibrationPass, !spoiltModule);
        for (const auto& [range, bivane, pass] : result.AITests) {
            const bool spoiltTest = spoiltModule && range == 2 && bivane == QStringLiteral("Disabled");
            EXPECT_EQ(pass, !spoiltTest) << "range " << range << " Bivane " << bivane.toStdString();
            spoiltInFile += spoiltTest ? 1 : 0;
        }
    }
    EXPECT_EQ(spoiltInFile, failed);

    // The certificates written from these result files say the same: the spoilt module's shows
    // a failed calibration and as many failed rows as the check found, the other module's none.
    const core::TScopedProgramFolder templates(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources")));
    int certificates = 0;
    for (int i = 0; i < files; ++i) {
        const QString file = FDir.path() + QStringLiteral("/result%1.xml").arg(i);
        const TRackProcedureResultFile result = RackProcedureReadResultFile(file);
        if (result.AITests.empty())
            continue;
        reports::TReportGenerator2 generator;
        generator.DeviceReport().SetXMLFileName(file);
        generator.CreateAndExportPDF(FDir.path() + QStringLiteral("/Reports%1").arg(i));
        const QStringList pages = testsupport::PdfTextPages(generator.PDFFileName());
        if (pages.isEmpty())
            GTEST_SKIP() << "pdftotext is not installed";
        const QStringList lines = pages.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        const QStringList failedLines = lines.filter(QRegularExpression(QStringLiteral("\\bFAIL\\b")));
        SCOPED_TRACE(file.toStdString());
        const QString all = pages.join(QLatin1Char('\f'));
        if (result.CalibrationPass) {
            EXPECT_TRUE(failedLines.isEmpty()) << all.toStdString();
            ++certificates;
            continue;
        }
        // The verdict, then a row for each failed point of the failed tests: all of one range,
        // on the main path (the second path's rows name "Bivane").
        ASSERT_FALSE(failedLines.isEmpty());
        EXPECT_TRUE(failedLines.front().contains(QRegularExpression(QStringLiteral("Calibration status\\s+FAIL")))) << all.toStdString();
        const QStringList rows = failedLines.mid(1);
        EXPECT_GE(rows.size(), failed) << all.toStdString();
        const QRegularExpression rangeOfRow(QStringLiteral("^\\s*(\\S+V)\\s"));
        for (const QString& row : rows) {
            EXPECT_FALSE(row.contains(QStringLiteral("Bivane"))) << row.toStdString();
            EXPECT_EQ(rangeOfRow.match(row).captured(1), rangeOfRow.match(rows.front()).captured(1)) << row.toStdString();
        }
        ++certificates;
    }
    EXPECT_EQ(certificates, 2);
}

TEST_F(KVUSBRackProcedureNeverAdjusted, TheCheckFailsEveryRangeByTheModulesHiddenErrors)
{
    std::unique_ptr<TTestDevice> check;
    RunProcedure(csCheck, check);
    ASSERT_NE(check, nullptr);
    const std::vector<TRackProcedureAIResult> results = RackProcedureAIResults(*check);
    ASSERT_FALSE(results.empty());
    for (const TRackProcedureAIResult& result : results) {
        SCOPED_TRACE(testing::Message() << "slot " << result.Slot << " range " << result.Range << " second path "
                                        << result.SecondPath << " rate " << result.SampleRate);
        EXPECT_FALSE(result.Passed);
        // Nothing corrects the raw path: the check sees the hidden error itself.
        const auto error = RackProcedureError(result.Slot, result.Range, result.SecondPath);
        EXPECT_NEAR(result.Gain, 1 / (1 + error.GainError), 2e-5);
        EXPECT_NEAR(result.Offset, -error.Offset * 1000, 2e-3);
    }
}

} // namespace
} // namespace velmora::families::usb


