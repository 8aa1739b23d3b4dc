// The EtherCAT test-device factory: the device class by unit type, the module class by device id,
// one ordered table per module family. Rows are tried from the top; the first whose id matches and
// whose condition holds builds the module, so a row with a condition stands before the row of the
// same id without one.
#include "families/ethercat/KVECATTestDeviceFactory.h"

#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/calibration/BridgeCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "families/ethercat/PelmirBridgeModules.h"
#include "families/ethercat/PelmirTestDevice.h"
#include "families/ethercat/PelmirTestModule.h"
#include "families/ethercat/PelmirThermoModules.h"
#include "families/ethercat/PelmirVoltageModules.h"
#include "families/ethercat/TavrenBridgeModules.h"
#include "families/ethercat/TavrenBusModules.h"
#include "families/ethercat/TavrenIEPEModules.h"
#include "families/ethercat/TavrenLVModules.h"
#include "families/ethercat/TavrenMemsModules.h"
#include "families/ethercat/TavrenSingleChannelModules.h"
#include "families/ethercat/TavrenSyncJunctionModule.h"
#include "families/ethercat/TavrenTestDevice.h"
#include "families/ethercat/TavrenThermoModules.h"

#include <iterator>

namespace velmora::families::ethercat {

using velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave;
using velmora::ethercat::transport::TKVECATUnitUnderTest;

namespace {

using TModuleCondition = bool (*)(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave& ASlave);
using TModuleCreate = std::unique_ptr<TTavrenTestModule> (*)(devices::TUnitUnderTest* AUUT);

struct TECATModuleRow {
    std::int32_t DeviceId;
    TModuleCondition Condition; // nullptr: always
    TModuleCreate Create;       // nullptr: the class is not built yet; the id is not supported
    const char* ShortName;
    const char* LongName;
};

template <class TModule>
std::unique_ptr<TTavrenTestModule> Make(devices::TUnitUnderTest* AUUT)
{
    return std::make_unique<TModule>(AUUT);
}

std::unique_ptr<TTavrenTestModule> MakeLV2With100V(devices::TUnitUnderTest* AUUT)
{
    auto module = std::make_unique<TTavrenLV2TestModule>(AUUT);
    module->FHas100VRange = true;
    return module;
}

// A rack module class, chosen by id and hardware front version.
std::unique_ptr<TTavrenTestModule> MakeRackModule(devices::TUnitUnderTest* AUUT)
{
    return MakePelmirTestModule(AUUT, AUUT->DeviceId(), AUUT->HWFrontVersion());
}

bool SubType1(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&) { return AUUT.SubType() == 1; }
bool Major1Or2(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&)
{
    return AUUT.HWMajorVersion() == 1 || AUUT.HWMajorVersion() == 2;
}
bool Major4(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&) { return AUUT.HWMajorVersion() == 4; }
bool Major1(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&) { return AUUT.HWMajorVersion() == 1; }
bool FrontVersion2(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&) { return AUUT.HWFrontVersion() == 2; }
bool SubType2Or3(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&)
{
    return AUUT.SubType() == 2 || AUUT.SubType() == 3;
}
bool DeviceInterface1(devices::TUnitUnderTest& AUUT, TKVDaqEtherCATInterfaceSlave&) { return AUUT.DeviceInterface() == 1; }
bool Supports4Wire(devices::TUnitUnderTest&, TKVDaqEtherCATInterfaceSlave& ASlave)
{
    return TPelmirSTGSTestModule::GetSupports4Wire(ASlave.Master(), ASlave.SlaveNo());
}

// The first family (unit type ddtTavren). Order: for id 101 the sub-type row first (a low-current
// module of any hardware), then major 1 or 2, then 4; the last 101 row takes every other major.
constexpr TECATModuleRow FactoryTavrenRows[] = {
    {100, nullptr, &Make<TTavrenTHTestModule>, "TH", "Thermocouple"},
    {101, &SubType1, &Make<TTavrenLATestModule>, "LA", "Low current"},
    {101, &Major1Or2, &Make<TTavrenLVTestModule>, "LV", "Low voltage"},
    {101, &Major4, &MakeLV2With100V, "LV", "Low voltage"},
    {101, nullptr, &Make<TTavrenLV2TestModule>, "LV", "Low voltage"},
    {103, nullptr, &Make<TTavrenSyncJunctionTestModule>, "SJ", "SJ"},
    {104, &Major1, &Make<TTavrenSTGTestModule>, "STG", "STG"},
    {104, nullptr, &Make<TTavrenSTG2TestModule>, "STG", "STG"},
    {106, nullptr, &Make<TTavrenRTDTestModule>, "RTD", "RTD"},
    {107, nullptr, &Make<TTavrenCNT4TestModule>, "CNT", "4xCNT"},
    {108, nullptr, &Make<TTavrenACCTestModule>, "ACC", "ACC"},
    {112, nullptr, &Make<TTavrenTH_HSTestModule>, "TH", "Thermocouple"},
    {113, nullptr, &Make<TTavrenRTD_HSTestModule>, "RTD", "RTD-HS"},
    {152, nullptr, &Make<TTavrenHV1TestModule>, "HV", "1xHV"},
    {153, nullptr, &Make<TTavrenAO1TestModule>, "AO", "1xAO"},
    {154, nullptr, &Make<TTavrenCAN1TestModule>, "CAN", "1xCAN"},
    {157, nullptr, &Make<TTavrenACC1TestModule>, "ACC", "1xACC"},
    {158, nullptr, &Make<TTavrenSTG1TestModule>, "STG", "1xSTG"},
    {159, nullptr, &Make<TTavrenCNT1TestModule>, "CNT", "1xCNT"},
    {160, nullptr, &Make<TTavrenTH1_HVTestModule>, "TH", "1xTH"},
    {161, nullptr, &Make<TTavrenLV1_BNCTestModule>, "LV", "1xLV-BNC"},
    {162, nullptr, &Make<TTavrenMEMSTestModule>, "MEMS", "3xMEMS"},
    {163, nullptr, &Make<TTavrenCANFD1TestModule>, "CAN", "1xCAN-FD"},
    {166, nullptr, &Make<TTavrenASITestModule>, "ASI", "2xASI"},
    {170, nullptr, &Make<TTavrenMEMS_STestModule>, "MEMS-S", "3xMEMS-S"},
    {171, nullptr, &Make<TTavrenMEMSTestModule>, "MEMS-T", "3xMEMS-T"},
};

// The second family (unit type ddtPelmir). A row without Create answers dbsDeviceNotSupported
// until its class is built; the flags of 248 and 249 are set by their makers. Conditional rows
// stand before the row of the same id without a condition.
constexpr TECATModuleRow FactoryPelmirRows[] = {
    {226, nullptr, &MakeRackModule, "LV", "4xLV-BAN"},
    {227, nullptr, &MakeRackModule, "UNI", "6xUNI"},
    {229, nullptr, &MakeRackModule, "UNI", "8xUNI"},
    {231, &FrontVersion2, &MakeRackModule, "UNI", "4xUNI-HV"},
    {231, nullptr, &MakeRackModule, "UNI", "4xUNI"},
    {233, nullptr, &Make<TPelmirLA16TestModule>, "LA", "16xLA"},
    {234, nullptr, &MakeRackModule, "CFB", "4xCFB"},
    {235, nullptr, &Make<TPelmirTH_HV4TestModule>, "TH-HV", "4xTH-HV"},
    {236, nullptr, &MakeRackModule, "CAN", "4xCAN-FD"},
    {239, nullptr, &Make<TPelmirLVe8TestModule>, "LVe", "8xLVe"},
    {240, nullptr, &Make<TPelmirHV4TestModule>, "HV", "4xHV"},
    {241, nullptr, &MakeRackModule, "ACC", "8xACC"},
    {242, nullptr, &Make<TPelmirRTD_HSTestModule>, "RTD", "RTD-HS"},
    {243, nullptr, &Make<TPelmirTH_HSTestModule>, "TH", "Thermocouple"},
    {244, &Supports4Wire, &Make<TPelmirSTGSv2TestModule>, "STGS", "8xSTGSv2"},
    {244, nullptr, &Make<TPelmirSTGSTestModule>, "STGS", "8xSTGS"},
    {246, nullptr, &MakeRackModule, "CNT", "4xCNT"},
    {247, nullptr, &MakeRackModule, "AO", "16xAO"},
    {248, nullptr, &MakePelmirLV16TestModule, "LV", "16xLV"},
    {249, &SubType2Or3, &Make<TPelmirLATestModule>, "LA", "8xLA"},
    {249, nullptr, &MakePelmirLV8TestModule, "LV", "8xLV"},
    {250, nullptr, &MakeRackModule, "G", "Gate"},
    {252, nullptr, &MakeRackModule, "STG", "STG"},
    {253, nullptr, &Make<TPelmirTHTestModule>, "TH", "Thermocouple"},
    {254, &DeviceInterface1, &Make<TPelmirRTDpTestModule>, "RTDp", "RTDp"},
    {254, nullptr, &Make<TPelmirRTDTestModule>, "RTD", "RTD"},
};

template <std::size_t N>
const TECATModuleRow* FindRow(const TECATModuleRow (&ARows)[N], devices::TUnitUnderTest& AUUT,
                              TKVDaqEtherCATInterfaceSlave& ASlave)
{
    const std::int32_t id = AUUT.DeviceId();
    for (const TECATModuleRow& row : ARows)
        if (row.DeviceId == id && (row.Condition == nullptr || row.Condition(AUUT, ASlave)))
            return &row;
    return nullptr;
}

// The second family's device replaces three step hooks of the first family's.
std::unique_ptr<procedure::TTestDevice> CreatePelmirTestDevice(devices::TUnitUnderTest* AUUT)
{
    return std::make_unique<TPelmirTestDevice>(AUUT);
}

} // namespace

std::unique_ptr<TTavrenTestModule> CreateECATModule(bool ARackFamily, devices::TUnitUnderTest& AUUT,
                                                    TKVDaqEtherCATInterfaceSlave& ASlave, QString& AShortName,
                                                    QString& ALongName)
{
    AShortName.clear();
    ALongName.clear();
    const TECATModuleRow* row =
        ARackFamily ? FindRow(FactoryPelmirRows, AUUT, ASlave) : FindRow(FactoryTavrenRows, AUUT, ASlave);
    if (row == nullptr || row->Create == nullptr)
        return nullptr;
    AShortName = QString::fromLatin1(row->ShortName);
    ALongName = QString::fromLatin1(row->LongName);
    return row->Create(&AUUT);
}

bool TKVECATTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    return dynamic_cast<TKVECATUnitUnderTest*>(&AUUT) != nullptr;
}

bool TKVECATTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    if (procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT) && AUUT != nullptr && CanBuild(*AUUT)) {
        FECATUUT = static_cast<TKVECATUnitUnderTest*>(AUUT);
        FECATInterfaceSlave = FECATUUT->ECATInterfaceSlave();
        return true;
    }
    FECATUUT = nullptr;
    FECATInterfaceSlave = nullptr;
    return false;
}

std::unique_ptr<procedure::TTestDevice> TKVECATTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FECATUUT == nullptr || FECATInterfaceSlave == nullptr)
        throw core::Exception(QStringLiteral("Device not present."));
    if (FECATUUT->CalDeviceMode() == devices::cdmNormal) {
        const devices::TUnitUnderTestType type = FECATUUT->UnitUnderTestType();
        if (type == devices::ddtTavren)
            return std::make_unique<TTavrenTestDevice>(FECATUUT);
        if (type == devices::ddtPelmir)
            return CreatePelmirTestDevice(FECATUUT);
    }
    throw core::Exception(QStringLiteral("Device not supported."));
}

procedure::TTestDeviceBuildStatus TKVECATTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    if (FECATUUT == nullptr || FECATInterfaceSlave == nullptr)
        return procedure::dbsDeviceNotPresent;
    procedure::TTestDeviceBuildStatus result = procedure::dbsValid;
    const bool normal = FECATUUT->CalDeviceMode() == devices::cdmNormal;
    const devices::TUnitUnderTestType type = FECATUUT->UnitUnderTestType();
    auto* device = dynamic_cast<procedure::TMarokinInterfaceSlaveTestDevice*>(&ADevice);
    if (normal && device != nullptr && (type == devices::ddtTavren || type == devices::ddtPelmir)) {
        QString shortName;
        QString longName;
        std::unique_ptr<TTavrenTestModule> module =
            CreateECATModule(type == devices::ddtPelmir, *FECATUUT, *FECATInterfaceSlave, shortName, longName);
        if (module) {
            module->SetShortIdx(shortName);
            module->SetLongIdx(longName);
            // The slave's device name as it stands (the rack family does the same).
            module->SetModuleName(FECATInterfaceSlave->DeviceName());
            module->DeviceIndex = FECATUUT->DeviceIndex();
            module->SetDeviceName(FECATUUT->DeviceName());
            module->SetInterfaceSlave(FECATInterfaceSlave);
            device->AddModule(std::move(module));
        } else {
            result = procedure::dbsDeviceNotSupported;
        }
    }
    if (device != nullptr) {
        device->SetInterfaceSlave(FECATInterfaceSlave);
        device->SetNoOfAIChannels(FECATUUT->ChannelsCount().AICount());
    }
    if (normal)
        result = ApplyISO17025Rule(ADevice, result);
    return result;
}

void InstallKVECATTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsEtherCAT,
        procedure::TTestDeviceFactoryClass::Of<TKVECATTestDeviceFactory>(QStringLiteral("TKVECATTestDeviceFactory")));
}

} // namespace velmora::families::ethercat
