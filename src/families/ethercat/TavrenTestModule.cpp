// The module base of the first EtherCAT module family: channels from the stored coefficients, the
// dispatch to the family's routines, the analog-input, ISO 17025 DC and noise-floor steps, the
// shared builders and the module keys of the result file. DAQ, board and EtherCAT failures are not
// caught: they end the run.
#include "families/ethercat/TavrenTestModule.h"

#include "families/ethercat/TavrenCoefficientSets.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "erp/ERPSerial.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::families::ethercat {


namespace {

template <class TKind>
bool TavrenModuleIsKind(const procedure::TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

bool TavrenModuleIsAnyKind(const procedure::TSingleTest&) { return true; }

// The family's rows of the dispatch; a test that matches none goes to the inherited dispatch. A
// row without a routine ("nothing" / "false") stops the test there.
struct TTavrenPrepareRow {
    procedure::TTestGroupType Group;
    bool (*IsKind)(const procedure::TSingleTest&);
    void (TTavrenTestModule::*Routine)();
};
struct TTavrenPerformRow {
    procedure::TTestGroupType Group;
    bool (*IsKind)(const procedure::TSingleTest&);
    bool (TTavrenTestModule::*Routine)();
};

constexpr TTavrenPrepareRow TavrenPrepareRows[] = {
    {procedure::tgMotherboard, TavrenModuleIsKind<procedure::TECATRetransmitTest>, &TTavrenTestModule::PrepareECATRetransmitTest},
    {procedure::tgAI, TavrenModuleIsKind<procedure::TInternalShuntCurrentTest>, &TTavrenTestModule::PrepareInternalShuntCurrentTest},
    {procedure::tgTC, TavrenModuleIsKind<procedure::TPT1000AdjustTest>, &TTavrenTestModule::PreparePT1000AdjustTest},
    {procedure::tgTC, TavrenModuleIsKind<procedure::TTemperatureTest>, &TTavrenTestModule::PrepareTemperatureTest},
    {procedure::tgTC, TavrenModuleIsAnyKind, nullptr},
    {procedure::tgResistance, TavrenModuleIsKind<procedure::TResistanceTest>, &TTavrenTestModule::PrepareResistanceTest},
    {procedure::tgResistance, TavrenModuleIsAnyKind, nullptr},
    {procedure::tgCounters, TavrenModuleIsKind<procedure::TTachoSupplyTest>, &TTavrenTestModule::PrepareTachoTest},
    {procedure::tgCounters, TavrenModuleIsKind<procedure::TTachoInputTest>, &TTavrenTestModule::PrepareTachoTest},
    {procedure::tgMEMSAngle, TavrenModuleIsAnyKind, &TTavrenTestModule::PrepareMEMSTest},
    {procedure::tgMEMS, TavrenModuleIsAnyKind, &TTavrenTestModule::PrepareMEMSTest},
};

constexpr TTavrenPerformRow TavrenPerformRows[] = {
    {procedure::tgMotherboard, TavrenModuleIsKind<procedure::TCANExcitationTest>, &TTavrenTestModule::PerformCANExcitationTest},
    {procedure::tgMotherboard, TavrenModuleIsKind<procedure::TCANTest>, &TTavrenTestModule::PerformCANTest},
    {procedure::tgMotherboard, TavrenModuleIsKind<procedure::TECATRetransmitTest>, &TTavrenTestModule::PerformECATRetransmitTest},
    {procedure::tgAI, TavrenModuleIsKind<procedure::TInternalShuntCurrentTest>, &TTavrenTestModule::PerformInternalShuntCurrentTest},
    {procedure::tgTC, TavrenModuleIsKind<procedure::TPT1000AdjustTest>, &TTavrenTestModule::PerformPT1000AdjustTest},
    {procedure::tgTC, TavrenModuleIsKind<procedure::TTemperatureTest>, &TTavrenTestModule::PerformTemperatureTest},
    {procedure::tgTC, TavrenModuleIsAnyKind, nullptr},
    {procedure::tgResistance, TavrenModuleIsKind<procedure::TResistanceTest>, &TTavrenTestModule::PerformResistanceTest},
    {procedure::tgResistance, TavrenModuleIsAnyKind, nullptr},
    {procedure::tgAO, TavrenModuleIsKind<procedure::TAOTest>, &TTavrenTestModule::PerformAOTest},
    {procedure::tgAO, TavrenModuleIsAnyKind, nullptr},
    {procedure::tgTEDS, TavrenModuleIsKind<procedure::TI2CSensorMemTest>, &TTavrenTestModule::PerformI2CSensorMemTest},
    {procedure::tgExcitation, TavrenModuleIsKind<procedure::TIEPECurrentTest>, &TTavrenTestModule::PerformIEPECurrentTest},
    {procedure::tgExcitation, TavrenModuleIsKind<procedure::TIEPEVoltageTest>, &TTavrenTestModule::PerformIEPEVoltageTest},
    {procedure::tgExcitation, TavrenModuleIsKind<procedure::TExcitationMonitoringTest>, &TTavrenTestModule::PerformExcitationMonitoringTest},
    {procedure::tgExcitation, TavrenModuleIsKind<procedure::TCANExcitationModuleTest>, &TTavrenTestModule::PerformCANExcitationTest},
    {procedure::tgCounters, TavrenModuleIsKind<procedure::TTachoInputTest>, &TTavrenTestModule::PerformTachoTest},
    {procedure::tgCounters, TavrenModuleIsKind<procedure::TTachoSupplyTest>, &TTavrenTestModule::PerformTachoTest},
    {procedure::tgMEMSAngle, TavrenModuleIsAnyKind, &TTavrenTestModule::PerformMEMSAngleTest},
    {procedure::tgMEMS, TavrenModuleIsAnyKind, &TTavrenTestModule::PerformMEMSTest},
};

template <class TRow, std::size_t N>
const TRow* FindTavrenRow(const TRow (&ARows)[N], const procedure::TSingleTest& ATest)
{
    for (const TRow& row : ARows)
        if (row.Group == ATest.TestGroupType() && row.IsKind(ATest))
            return &row;
    return nullptr;
}

core::TExtendedLogData TavrenModuleLogData(const TTavrenTestModule& AModule, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("TavrenTestModuleUnit"), AModule.ClassName(), AMethod);
}

} // namespace

TTavrenTestModule::TTavrenTestModule(devices::TUnitUnderTest* AUUT) : TMarokinInterfaceSlaveTestModule(AUUT)
{
    // The base's lists; a class's own fillers replace them once its constructor has run (the
    // factory builds through the class, which calls them again).
    TTavrenTestModule::FillAISampleratesList();
    TTavrenTestModule::FillNoiseFloorSampleratesList();
}

TTavrenTestModule::~TTavrenTestModule() = default;

// ---- virtual slots of the family

bool TTavrenTestModule::PerformI2CSensorMemTest() { return false; }
void TTavrenTestModule::AfterRatiometricSupplyTest() {}

void TTavrenTestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t, double& ATypical,
                                                   double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3.0;
}

double TTavrenTestModule::GetInternalShuntCurrent(std::int32_t) const { return 0; }

void TTavrenTestModule::GetInternalShuntCurrentTolerance(std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
}

void TTavrenTestModule::FillAISampleratesList()
{
    FAISamplerates.Clear();
    for (const std::int32_t rate : {100, 1000, 20000})
        FAISamplerates.Add(rate);
}

void TTavrenTestModule::FillNoiseFloorSampleratesList()
{
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : {1000, 10000})
        FNoiseFloorSamplerates.Add(rate);
}

bool TTavrenTestModule::UsesMarokinShort() const { return false; }
bool TTavrenTestModule::NeedsChannelSRDiv() const { return false; }
bool TTavrenTestModule::IsThermocoupleModule() const { return false; }
bool TTavrenTestModule::IsFastThermocoupleModule() const { return false; }
bool TTavrenTestModule::IsSensorInterfaceModule() const { return false; }
bool TTavrenTestModule::IsLowCurrentModule() const { return false; }

std::int32_t TTavrenTestModule::GetMeasurementTypeIndex() const { return 0; }

QString TTavrenTestModule::ClassName() const { return QStringLiteral("TTavrenTestModule"); }

velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* TTavrenTestModule::ECatSlave() const
{
    return dynamic_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave*>(InterfaceSlave());
}

// ---- coefficients

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> TTavrenTestModule::CreateTavrenCalib()
{
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    if (slave == nullptr)
        return nullptr;
    // The port reconnects its adapter first, so that the read finds the module on a live link.
    if (auto* port = dynamic_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfacePort*>(slave->InterfacePort()))
        port->Reconnect();
    // The set of the class the slave's initiation chose, on the port's master.
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = slave->CreateTavrenCalib();
    if (!calib || !slave->ReadCalibData(*calib)) {
        core::LogProcedureWarn(TavrenModuleLogData(*this, QStringLiteral("CreateTavrenCalib")),
                               QStringLiteral("Reading the calibration data of %1 failed").arg(SerialNumber()));
        return nullptr;
    }
    return calib;
}

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> TTavrenTestModule::ReadChannelListCalib()
{
    FUnreadCoefficients.clear();
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    if (slave == nullptr)
        return nullptr;
    if (auto* port = dynamic_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfacePort*>(slave->InterfacePort()))
        port->Reconnect();
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = slave->CreateTavrenCalib();
    if (!calib)
        return nullptr;
    if (slave->ReadCalibData(*calib))
        return calib;
    const core::TExtendedLogData logData = TavrenModuleLogData(*this, QStringLiteral("ReadChannelListCalib"));
    if (calib->UnansweredTransfers().empty()) {
        // Nothing came back: the module is not reachable, its channel count unknown.
        core::LogProcedureWarn(logData, QStringLiteral("Reading the calibration data of %1 failed: device not reachable")
                                            .arg(SerialNumber()));
        return nullptr;
    }
    for (const velmora::ethercat::calibration::TTavrenCalib::TEntry& entry : calib->UnansweredTransfers()) {
        const std::int32_t channel = entry.Index >= 0x8040 && entry.Index < 0x8050 ? entry.Index - 0x8040 : -1;
        FUnreadCoefficients.push_back({entry.Text(), channel});
        core::LogProcedureWarn(logData, QStringLiteral("Coefficient %1 of %2 was not answered").arg(entry.Text(), SerialNumber()));
    }
    return calib;
}

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> TTavrenTestModule::ReadTavrenCalibForWrite()
{
    if (ECatSlave() == nullptr)
        throw ETavrenCalibError(QStringLiteral("No EtherCAT slave: nothing written."));
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = CreateTavrenCalib();
    if (!calib)
        throw ETavrenCalibError(QStringLiteral("Calibration data of %1 could not be read: nothing written.")
                                    .arg(SerialNumber()));
    return calib;
}

void TTavrenTestModule::WriteTavrenCalib(velmora::ethercat::calibration::TTavrenCalib& ACalib)
{
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    if (slave == nullptr)
        throw ETavrenCalibError(QStringLiteral("No EtherCAT slave: nothing written."));
    try {
        slave->WriteCalibData(ACalib);
    } catch (const core::Exception& e) {
        throw ETavrenCalibError(QStringLiteral("Calibration data of %1 could not be written (%2).").arg(SerialNumber(), e.Message()));
    }
}

void TTavrenTestModule::StoreCalibrationDate()
{
    std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadTavrenCalibForWrite();
    calib->CalibDate = core::Now();
    WriteTavrenCalib(*calib);
}

void TTavrenTestModule::WriteTavrenRangeGainsAndOffsets(velmora::ethercat::calibration::TTavrenCalib& ACalib,
                                                        std::span<float> AGains, std::span<float> AOffsets)
{
    const auto cell = [](std::span<float> ACells, std::int32_t ARangeIndex) -> float& {
        if (ARangeIndex < 0 || static_cast<std::size_t>(ARangeIndex) >= ACells.size())
            core::RangeError();
        return ACells[static_cast<std::size_t>(ARangeIndex)];
    };
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone)
            continue;
        float& gain = cell(AGains, test->RangeIndex());
        float& offset = cell(AOffsets, test->RangeIndex());
        if (!TavrenPairComputableOrLogged(test->MeasGroup(), test->ModuleChIndex(), test->RangeIndex()))
            continue;
        gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        offset = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
    ACalib.AdjustDate = core::Now();
    WriteTavrenCalib(ACalib);
}

bool TTavrenTestModule::TavrenPairComputableOrLogged(const procedure::TAnalogMeasGroup& AGroup, std::int32_t AChannel,
                                                     std::int32_t ARange, bool AIgnoreZeroMeas) const
{
    const bool measured = std::all_of(AGroup.SingleMeasurements.begin(), AGroup.SingleMeasurements.end(),
                                      [](const procedure::TASingleMeasurement& APoint) {
                                          return std::isfinite(APoint.MeasuredValue);
                                      });
    const double gain = AGroup.CalculateGain(AIgnoreZeroMeas);
    if (measured && std::isfinite(gain) && gain != 0 && std::isfinite(AGroup.CalculateOffset()))
        return true;
    LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                           QStringLiteral("%1 channel %2 range %3: no valid gain; the stored values are kept.")
                               .arg(SerialNumber())
                               .arg(AChannel + 1)
                               .arg(ARange));
    return false;
}

// ---- channels and module slots

void TTavrenTestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> calib = ReadChannelListCalib();
    BuildModuleChannels(calib ? calib->GetAIChannelCount() : 0);
}

void TTavrenTestModule::AddSingleChannelISO17025Tests(double AFraction)
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddISO17025AIDCTest(range, rate, 0, AFraction);
}

void TTavrenTestModule::AddSingleChannelAICheckTests(double AFraction)
{
    for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
        for (const std::int32_t rate : FAISamplerates)
            AddAITest(range, rate, 0, AFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            AddNoiseFloorTest(range, rate, 0);
    }
}

void TTavrenTestModule::AddSingleChannelSRCheck(double AFraction)
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            AddAITest(range, rate, 0, AFraction);
            AddNoiseFloorTest(range, rate, 0);
            AddTavrenLinearityTest(range, rate, 0, QString::number(core::Round(GetRange(range))) + QStringLiteral("V"), 20);
        }
}

procedure::TAITest& TTavrenTestModule::AddTavrenLinearityTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                              std::int32_t AChannel, const QString& ARangeName,
                                                              double AStepDivider)
{
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double fullScale = GetRange(ARangeIndex);
    auto& linearity = AddTest(std::make_unique<procedure::TAITest>());
    linearity.WithBivane(false, false);
    linearity.SetModuleChIndex(AChannel);
    linearity.InitLinearityTest(ARangeIndex, ARangeName, ASampleRate, relative, absolute, -fullScale, fullScale,
                                fullScale / AStepDivider, QStringLiteral("V"));
    return linearity;
}

std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> TTavrenTestModule::StartTavrenChannelList()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    FNumOfChannels = 0;
    FNumOfMarokinChannels = 0;
    return ReadChannelListCalib();
}

bool TTavrenTestModule::BuildLimitedTavrenAIChannels(std::int32_t ACount, std::int32_t ALimit, std::int32_t ADaqChannels)
{
    if (ALimit > 0 && ACount > ALimit) {
        // No channel list, so no plan either: the tests would name inputs the module lacks.
        ShowTavrenChannelCountError(ACount);
        return false;
    }
    FNumOfChannels = ACount;
    BuildTavrenAIChannels(*this, ACount, ADaqChannels);
    FNumOfMarokinChannels = static_cast<std::uint32_t>(ADaqChannels * ACount);
    return true;
}

void TTavrenTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // A class that builds its channels without the channel-list read leaves nothing noted.
    FUnreadCoefficients.clear();
    TMarokinInterfaceSlaveTestModule::PrepareModule(ACalibrationStep);
    for (const TUnreadCoefficient& unread : FUnreadCoefficients) {
        if (unread.Channel < 0)
            continue;
        const QString reason = QStringLiteral("Coefficient %1 could not be read from the module.").arg(unread.Entry);
        std::int32_t failed = 0;
        for (const auto& test : Tests())
            if (test->ModuleChIndex() == unread.Channel && test->TestStatus() != procedure::tsDone) {
                test->FailWithReason(reason);
                ++failed;
            }
        if (failed > 0)
            core::LogProcedureError(TavrenModuleLogData(*this, QStringLiteral("PrepareModule")),
                                    QStringLiteral("%1 %2 test(s) of channel %3 fail.").arg(reason).arg(failed).arg(unread.Channel + 1));
    }
}

void TTavrenTestModule::BuildModuleChannels(std::int32_t ACount)
{
    const std::int32_t count = ACount;
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(std::max(count, 0));
    if (count > 16) {
        core::ShowMessageDialog(QStringLiteral("Number of channels is %1.").arg(count), core::mtError,
                                core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().AICount());
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AddChannel(std::move(channel));
    }
}

QString TTavrenTestModule::GetSerialNumber() const
{
    return InterfaceSlave() != nullptr ? InterfaceSlave()->DeviceSerialNumber() : QString();
}

void TTavrenTestModule::WriteSpecsPrepareModule(procedure::TCalibrationStep AStep, std::int32_t AChannelCount, bool AIsISO17025)
{
    FNumOfChannels = AChannelCount;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(std::max(AChannelCount, 0));
    TMarokinInterfaceSlaveTestModule::WriteSpecsPrepareModule(AStep, AChannelCount, AIsISO17025);
}

void TTavrenTestModule::PrepareCurrentTest()
{
    if (CurrentTest() != nullptr) {
        if (const TTavrenPrepareRow* row = FindTavrenRow(TavrenPrepareRows, *CurrentTest())) {
            LogModuleStep(QStringLiteral("PrepareCurrentTest"));
            if (row->Routine != nullptr)
                (this->*row->Routine)();
            return;
        }
    }
    TMarokinInterfaceSlaveTestModule::PrepareCurrentTest();
}

bool TTavrenTestModule::PerformCurrentTest()
{
    if (CurrentTest() != nullptr) {
        if (const TTavrenPerformRow* row = FindTavrenRow(TavrenPerformRows, *CurrentTest())) {
            LogModuleStep(QStringLiteral("PerformCurrentTest"));
            return row->Routine != nullptr && (this->*row->Routine)();
        }
    }
    return TMarokinInterfaceSlaveTestModule::PerformCurrentTest();
}

void TTavrenTestModule::FinishCurrentTest()
{
    TMarokinInterfaceSlaveTestModule::FinishCurrentTest();
    if (CurrentTest() != nullptr && CurrentTest()->TestGroupType() == procedure::tgRatiometricSupply)
        AfterRatiometricSupplyTest();
}

void TTavrenTestModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TMarokinInterfaceSlaveTestModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TUnitUnderTest* unit = UUT();
    AXML.WriteString(ANode, QStringLiteral("SN"), SerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), unit != nullptr ? unit->HWVersion() : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), unit != nullptr ? unit->FWVersion() : QString(), QString());
    AXML.WriteInteger(ANode, QStringLiteral("DeviceID"), unit != nullptr ? unit->DeviceId() : 0, 0);
    AXML.WriteString(ANode, QStringLiteral("LastAdjustmentDate"),
                     unit != nullptr ? core::DateToStrDMY(unit->AdjustmentDate()) : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     unit != nullptr ? core::DateToStrDMY(unit->CalibrationDate()) : QString(), QString());
}

void TTavrenTestModule::UpdateUnderWarrantyFlag()
{
    // The ERP serial record's in-warranty flag becomes the module's extended-warranty flag.
    if (ERPSerial() != nullptr && ECatSlave() != nullptr)
        ECatSlave()->WriteExtendedWarranty(ERPSerial()->IsInWarranty());
}

void TTavrenTestModule::UpdateTemperatureList(procedure::TTemperatureType AType, std::vector<procedure::TTemperature>& AList)
{
    devices::TUnitUnderTest* unit = UUT();
    if (unit == nullptr || !unit->SupportsTemperatureReadout())
        return;
    for (std::int32_t i = 0; i < unit->GetTemperatureReadoutCount(); ++i) {
        float value = 0;
        const bool valid = unit->GetTemperatureReadout(i, value);
        auto found = std::find_if(AList.begin(), AList.end(),
                                  [&](const procedure::TTemperature& AItem) { return AItem.Index == i && AItem.Type == AType; });
        if (found != AList.end()) {
            found->Valid = valid;
            found->Temperature = value;
        } else {
            AList.push_back(procedure::TTemperature{i, AType, valid, value});
        }
    }
}

std::int32_t TTavrenTestModule::GetAIADCBitCount() const { return 24; }

const procedure::TModuleChannel& TTavrenTestModule::ChannelOf(const procedure::TSingleTest& ATest) const
{
    const std::int32_t index = ATest.ModuleChIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(ModuleChannels().size()))
        core::RangeError();
    return *ModuleChannels()[static_cast<std::size_t>(index)];
}

// ---- analog inputs

void TTavrenTestModule::ApplyChannelSampleRates(std::int32_t ARate)
{
    if (!NeedsChannelSRDiv() || CurrentTestStep() != 0 || ModuleChannels().empty())
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t first = ModuleChannels().front()->MarokinChIdx();
    for (std::uint32_t i = 0; i < FNumOfMarokinChannels; ++i) {
        marokin.SetChannelSamplerate(first + static_cast<std::int32_t>(i), ARate);
        marokin.UpdateAmplifier(first + static_cast<std::int32_t>(i));
    }
}

void TTavrenTestModule::SetStepShort(bool AOn, bool AISO17025Prepare)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::vector<procedure::TSingleTest*>& tests = ModuleTests();
    if (tests.empty())
        return;
    if (SupportsInternalShort()) {
        for (procedure::TSingleTest* test : tests) {
            marokin.SetShort(ChannelOf(*test).MarokinChIdx(), AOn);
            if (!AOn)
                marokin.UpdateAmplifier(ChannelOf(*test).MarokinChIdx());
        }
    } else if (UsesMarokinShort() && !AISO17025Prepare) {
        // One short command for the whole module, on its last channel of the step.
        const std::int32_t ch = ChannelOf(*tests.back()).MarokinChIdx();
        marokin.SetShort(ch, AOn);
        if (AOn)
            marokin.WaitForAcquisitionStart(0);
        else
            marokin.UpdateAmplifier(ch);
    }
}

void TTavrenTestModule::PrepareAnalogInputs(bool AISO17025)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    bool shortStep = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAnalogMeasurementGroupTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        const std::int32_t ch = channel.MarokinChIdx();
        rate = std::min(rate, test.SampleRate());
        if (step == 0) {
            if (test.HasMeasurementType())
                marokin.SetMeasurementMode(ch, AISO17025 ? test.MeasurementTypeIndex() : GetMeasurementTypeIndex());
            if (test.HasRangeIndex())
                marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
            if (test.HasInputType())
                marokin.SetInputType(ch, test.InputTypeIndex());
            if (test.HasHPFilter())
                marokin.SetHPFilter(ch, test.HPFilterIndex());
            if (test.HasLPFilter())
                marokin.SetLPFilter(ch, test.LPFilterIndex());
            marokin.UpdateAmplifier(ch);
            if (AISO17025 || (NeedsDuvEzi() && dynamic_cast<const procedure::TAIHVTest*>(&test) == nullptr))
                devices.TestBoard()->EnableChannel(channel.TestBoardChIdx());
        }
        if (step == test.MeasGroup().NumOfMeasurements())
            shortStep = true;
    }
    if (shortStep)
        SetStepShort(true, AISO17025);
    ApplyChannelSampleRates(rate);
}

void TTavrenTestModule::PrepareAITest() { PrepareAnalogInputs(false); }

bool TTavrenTestModule::PerformAITest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    bool releaseShort = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAITest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        const std::int32_t points = group.NumOfMeasurements();
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetMeanValueAndTypeAUncert(ch, test.GetWaitTime() * 0.8 / 1000, mean, typeA, samples);
        // A reading of a point or of the internal short that got no samples leaves the test
        // without a measured value: it fails as such (below) instead of showing a value that is
        // no number.
        if (samples < 0)
            test.SetSamplesCount(samples);
        const auto finish = [&test, &group] {
            test.FinishTest(test.SamplesCount() < 0 ? std::numeric_limits<double>::quiet_NaN() : group.MaxPercOfTolerance());
        };
        if (test.HasDCOffset()) {
            // A ratiometric measurement is handled alone.
            if (step < points) {
                const double uncertainty = test.HasMultimeterReference ? devices.Multimeter()->LastUncertainty()
                                                                       : devices.SigGen()->LastUncertainty();
                test.FinishRatiometricMeasurement(step, mean, uncertainty);
                return false;
            }
            finish();
            return true;
        }
        if (step < points) {
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            double external = core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                                  ? instruments::TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(point.Reference)
                                  : devices.SigGen()->LastUncertainty();
            if (test.HasMultimeterReference)
                external = devices.Multimeter()->LastUncertainty();
            test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(external);
            test.FinishMeasurement(step, mean, -1);
        } else {
            group.CompensateOffset(mean);
            releaseShort = true;
        }
        const std::int32_t last = NeedsDuvEzi() ? points : points - 1;
        if (step == last) {
            if (test.UseTHConnector && test.NeedsAdditionalCompensation)
                test.StartTest(); // its class compensates it later
            else
                finish();
            done = true;
        }
    }
    if (releaseShort)
        SetStepShort(false, false);
    return done;
}

void TTavrenTestModule::PrepareAIACTest() { TMarokinInterfaceSlaveTestModule::PrepareAIACTest(); }
bool TTavrenTestModule::PerformAIACTest() { return true; }

void TTavrenTestModule::PrepareISO17025AIDCTest() { PrepareAnalogInputs(true); }

bool TTavrenTestModule::PerformISO17025AIDCTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    const core::TExtendedLogData logData = TavrenModuleLogData(*this, QStringLiteral("PerformISO17025AIDCTest"));
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TISO17025AIDCTest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        const bool shortStep = step >= group.NumOfMeasurements();
        if (core::CalOptions().UncertaintyCalculationLoggingEnabled()) {
            const QString reference =
                shortStep ? QStringLiteral("SHORT")
                          : QString::number(group.SingleMeasurements[static_cast<std::size_t>(step)].Reference);
            core::LogUncertaintyInfo(logData, core::UnescapeControlChars(
                                                  QStringLiteral("\\n  Channel=%1\\n  SampleRate=%2\\n  Range=%3\\n"
                                                                 "  Reference=%4\\n"))
                                                  .arg(ch)
                                                  .arg(test.SampleRate())
                                                  .arg(test.Range(), reference));
        }
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetMeanValueAndTypeAUncert(ch, test.GetWaitTime() * 0.8 / 1000, mean, typeA, samples);
        if (!shortStep) {
            test.FinishMeasurement(step, mean, -1);
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
        } else {
            test.CompensateOffset(mean, typeA, test.UncertaintyCalcHelper());
            done = true;
        }
    }
    if (done)
        SetStepShort(false, false);
    return done;
}

// ---- noise floor

void TTavrenTestModule::PrepareNoiseFloorTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TSRRangeTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        const std::int32_t ch = channel.MarokinChIdx();
        rate = std::min(rate, test.SampleRate());
        if (test.HasMeasurementType())
            marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
        if (test.HasRangeIndex())
            marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
        if (test.HasInputType())
            marokin.SetInputType(ch, test.InputTypeIndex());
        if (test.HasHPFilter())
            marokin.SetHPFilter(ch, test.HPFilterIndex());
        if (test.HasLPFilter())
            marokin.SetLPFilter(ch, test.LPFilterIndex());
        marokin.UpdateAmplifier(ch);
        if (NeedsDuvEzi() && dynamic_cast<const procedure::TNoiseFloorResistanceTest*>(&test) == nullptr)
            devices.TestBoard()->EnableChannel(channel.TestBoardChIdx());
    }
    ApplyChannelSampleRates(rate);
}

bool TTavrenTestModule::PerformNoiseFloorTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TNoiseFloorTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        const bool resistance = dynamic_cast<const procedure::TNoiseFloorResistanceTest*>(&test) != nullptr;
        if (resistance) {
            board.EnableChannel(channel.TestBoardChIdx());
            board.Apply();
            core::SleepMs(test.GetWaitTime() + core::SampleRateDelayMs(test.SampleRate()));
        }
        double mean = 0;
        double acrms = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetACRMSAndTypeAUncert(channel.MarokinChIdx(), test.GetWaitTime() / 1000.0, mean, acrms, typeA,
                                       samples);
        test.SetTypeAUncertainty(typeA);
        test.SetSamplesCount(samples);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0);
        CompensateAIOffsets(test, mean);
        CompensatePT1000Tests();
        test.FinishNoiseFloorTest(test.RangeMax / std::sqrt(2.0), acrms);
        if (resistance) {
            board.DisableChannel(channel.TestBoardChIdx());
            board.Apply();
        }
    }
    return true;
}

void TTavrenTestModule::CompensateAIOffsets(const procedure::TNoiseFloorTest& ATest, double AValue)
{
    for (const auto& single : Tests()) {
        auto* test = dynamic_cast<procedure::TAITest*>(single.get());
        if (test != nullptr && test->UseTHConnector && test->ModuleChIndex() == ATest.ModuleChIndex()
            && test->SampleRate() == ATest.SampleRate() && test->RangeIndex() == ATest.RangeIndex())
            test->CompensateOffset(AValue);
    }
}

void TTavrenTestModule::CompensatePT1000Tests()
{
    if (CalibrationStep() != procedure::csAdjustment)
        return;
    for (const auto& single : Tests()) {
        auto* test = dynamic_cast<procedure::TPT1000AdjustTest*>(single.get());
        if (test == nullptr)
            continue;
        if (procedure::TAITest* done = FindDoneAITest(test->ModuleChIndex(), 1, test->SampleRate()))
            test->CompensateAIGainOffset(*done);
    }
}

// ---- builders

procedure::TECATRetransmitTest& TTavrenTestModule::AddECATRetransmitTest(std::int32_t ASampleRate, std::int32_t AMeasurementTime)
{
    auto& test = AddTest(std::make_unique<procedure::TECATRetransmitTest>());
    test.Samplerate = ASampleRate;
    test.SetMeasurementTime(AMeasurementTime);
    test.SetModuleChIndex(0);
    return test;
}

procedure::TExcitationReferenceTest& TTavrenTestModule::AddTavrenExcitationReferenceTest(double AReference, double ARelError,
                                                                             double AAbsError, std::int32_t AChIndex)
{
    return AddExcitationReferenceTest(AReference, ARelError, AAbsError, AChIndex);
}

procedure::TExcitationSenseTest& TTavrenTestModule::AddTavrenExcitationSenseTest(double AReference, std::int32_t AChIndex)
{
    return AddExcitationSenseTest(AReference, AChIndex);
}

procedure::TI2CSensorMemTest& TTavrenTestModule::AddI2CSensorMemTest(std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<procedure::TI2CSensorMemTest>());
    test.SetModuleChIndex(AChIndex);
    return test;
}

procedure::TNoiseFloorTest& TTavrenTestModule::AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<procedure::TNoiseFloorTest>());
    double typical = 0;
    double maxError = 0;
    GetNoiseFloorSpecification(ARangeIndex, ASampleRate, typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    test.WithMeasurementType(GetMeasurementTypeIndex());
    test.RangeMax = GetRange(ARangeIndex);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(test.RangeMax));
    test.SetModuleChIndex(AChIndex);
    return test;
}

procedure::TSyncJunctionTest& TTavrenTestModule::AddSyncJunctionTest(double AMinimum, double AMaximum)
{
    auto& test = AddTest(std::make_unique<procedure::TSyncJunctionTest>());
    test.InitMinMaxTest(AMinimum, AMaximum);
    return test;
}

procedure::THPFilterTest& TTavrenTestModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                                  std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                                  double AInputVoltage, double AMaxErrorFactor, std::int32_t AChIndex)
{
    procedure::THPFilterTest& test = TMarokinInterfaceSlaveTestModule::AddHPFilterTest(
        ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex, AInputVoltage, AMaxErrorFactor, AChIndex);
    double typical = 0;
    double maxError = 0;
    GetNoiseFloorSpecification(ARangeIndex, 10000, typical, maxError);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.WithNoiseFloorSpecificationTypical(typical)
        .WithTimeAccuracySpecificationTypical(20)
        .WithAIRangeSpecification(GetRange(ARangeIndex))
        .WithAbsoluteAIErrorSpecification(absolute)
        .WithRelativeAIErrorSpecification(relative)
        .WithResetHPFilterIndex(0);
    const std::int64_t delay = core::Round(test.GetDecayRateConstant() * 2500);
    test.WithDecayDelayTime(delay > 14999 ? 15000 : static_cast<std::int32_t>(delay));
    return test;
}

procedure::TBridgeTest& TTavrenTestModule::AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                              instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                              double ABalancedLimit, double AExcitationVoltage, std::int32_t AChIndex)
{
    procedure::TBridgeTest& test = TMarokinInterfaceSlaveTestModule::AddBridgeTest(
        ARangeIndex, ABridgeMode, ABridgeSubType, ABridgeResistance, ABalancedLimit, AExcitationVoltage, AChIndex);
    // Each internal shunt of the slave gives two checks, the debalance of the shunt across either
    // bridge arm, each within 0.05 mV/V.
    if (velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave()) {
        const std::int32_t shunts = slave->GetInternalShuntCount();
        for (std::int32_t k = 0; k < shunts; ++k) {
            const double rs = slave->ReadInternalShunt(AChIndex, k);
            for (const double sign : {1.0, -1.0}) {
                const double centre = CalcShuntDebalance(ABridgeResistance, sign * rs);
                test.AddShuntTest().InitMinMaxTest(centre - 0.05, centre + 0.05);
            }
        }
    }
    return test;
}

} // namespace velmora::families::ethercat
