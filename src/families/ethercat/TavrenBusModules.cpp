// The AO1, CAN1, CANFD1, CNT1 and CNT4 modules: channels, plans and the dates they store.
#include "families/ethercat/TavrenBusModules.h"

#include "core/runtime/DateTime.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

namespace velmora::families::ethercat {


namespace {

// The CAN supply references of both CAN modules (V).
constexpr double CANSupplyLow = 5.3;
constexpr double CANSupplyHigh = 12.0;

struct TCANToleranceRow {
    double Min;
    double Max;
    double Relative; // percent
    double Absolute; // V
};
constexpr TCANToleranceRow CANToleranceRows[] = {{4, 6, 0, 0.2}, {11, 13, 10, 0}};

// CNT4's counter supply checks, in order: impedance, reference, relative error.
struct TCNT4SupplyRow {
    double Reference;
    double Relative;
};
constexpr TCNT4SupplyRow CNT4SupplyRows[] = {{5.1, 10}, {12.1, 5}};
const char* const CNT4InputImpedance = "10M";

// The channels of one kind the stored coefficients report, each on its board channel.
void TavrenCounterOrOutputChannels(TTavrenTestModule& AModule, procedure::TModuleChannelType AType, std::int32_t ACount,
                                   std::int32_t AOffset)
{
    for (std::int32_t i = 0; i < ACount; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(AType);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(AOffset);
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AModule.AddChannel(std::move(channel));
    }
}

} // namespace

// ---- AO1

QString TTavrenAO1TestModule::ClassName() const { return QStringLiteral("TTavrenAO1TestModule"); }

void TTavrenAO1TestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadChannelListCalib();
    const std::int32_t count = calib ? calib->GetAOChannelCount() : 0;
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(count);
    TavrenCounterOrOutputChannels(*this, procedure::mctAO, count, ChannelOffsets().AOCount());
}

void TTavrenAO1TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    AddAOTest(1000, 8.0, 0, 0, 0);
}

void TTavrenAO1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddAOTest(1000, 10.0, 0.02, 0.0001, 0);
}

void TTavrenAO1TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCalibForWrite();
    auto& calib = TavrenCalibAs<velmora::ethercat::calibration::TTavrenAO1Calib>(*record, SerialNumber());
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAOTest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone
            || !TavrenPairComputableOrLogged(test->MeasGroup(), test->ModuleChIndex(), 0))
            continue;
        calib.VoltageGain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        calib.VoltageOffset = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
    calib.AdjustDate = core::Now();
    WriteTavrenCalib(calib);
}

void TTavrenAO1TestModule::FixCalibrationDate() { StoreCalibrationDate(); }

// ---- CAN1 and CANFD1

QString TTavrenCAN1TestModule::ClassName() const { return QStringLiteral("TTavrenCAN1TestModule"); }

void TTavrenCAN1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    AddCANExcitationTest(CANSupplyLow, instruments::tbcsCAN1_5V);
    AddCANExcitationTest(CANSupplyHigh, instruments::tbcsCAN1_12V);
    AddTest(std::make_unique<procedure::TCANTest>());
}

void TTavrenCAN1TestModule::GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const
{
    AFirst = CANSupplyLow;
    ASecond = CANSupplyHigh;
}

void TTavrenCAN1TestModule::GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
    for (const TCANToleranceRow& row : CANToleranceRows)
        if (AReference >= row.Min && AReference <= row.Max) {
            ARelative = row.Relative;
            AAbsolute = row.Absolute;
        }
}

void TTavrenCAN1TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadTavrenCalibForWrite();
    calib->AdjustDate = core::Now();
    WriteTavrenCalib(*calib);
}

void TTavrenCAN1TestModule::FixCalibrationDate() { StoreCalibrationDate(); }

QString TTavrenCANFD1TestModule::ClassName() const { return QStringLiteral("TTavrenCANFD1TestModule"); }

void TTavrenCANFD1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddCANExcitationTest(CANSupplyLow, instruments::tbcsCAN1_5V);
    AddCANExcitationTest(CANSupplyHigh, instruments::tbcsCAN1_12V);
}

void TTavrenCANFD1TestModule::AdjustModule() {}

// ---- CNT1 and CNT4

QString TTavrenCNT1TestModule::ClassName() const { return QStringLiteral("TTavrenCNT1TestModule"); }

void TTavrenCNT1TestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadChannelListCalib();
    const std::int32_t count = calib ? calib->GetCNTChannelCount() : 0;
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(count);
    TavrenCounterOrOutputChannels(*this, procedure::mctCNT, count, ChannelOffsets().CNTCount());
}

void TTavrenCNT1TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddCounterTests(0, false);
}

void TTavrenCNT1TestModule::AdjustModule()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadTavrenCalibForWrite();
    calib->AdjustDate = core::Now();
    WriteTavrenCalib(*calib);
}

void TTavrenCNT1TestModule::FixCalibrationDate() { StoreCalibrationDate(); }

QString TTavrenCNT4TestModule::ClassName() const { return QStringLiteral("TTavrenCNT4TestModule"); }

void TTavrenCNT4TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const TCNT4SupplyRow& row : CNT4SupplyRows) {
            auto& test = AddTest(std::make_unique<procedure::TCounterExcTest>());
            test.VoltageInputImpedance = QString::fromLatin1(CNT4InputImpedance);
            test.InitAbsRelTest(row.Reference, row.Relative, 0);
            test.SetModuleChIndex(ch);
        }
        auto& counter = AddTest(std::make_unique<procedure::TCounterTest>());
        counter.SingleLineCounter = false;
        counter.SetModuleChIndex(ch);
    }
}

void TTavrenCNT4TestModule::GetCounterExcitationReferences(double& AFirst, double& ASecond) const
{
    AFirst = CNT4SupplyRows[0].Reference;
    ASecond = CNT4SupplyRows[1].Reference;
}

void TTavrenCNT4TestModule::AdjustModule() {}

} // namespace velmora::families::ethercat
