#include "ethercat/transport/KVECATUnitUnderTest.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/PelmirUniversalCalib.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/standin/ECATDevicePreviewStandIn.h"

#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"
#include "devices/uut/standin/KVDevicePreviewsStandIn.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

namespace velmora::ethercat::transport {

namespace {

bool EtuIdIn(std::int32_t AId, std::initializer_list<std::int32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

struct TSelfTestEntry {
    std::int32_t Id;
    const char* Name;
    const char* Description;
};

constexpr TSelfTestEntry SelfTestEntries[] = {
    {1, "I2C PLL error", "PLL device not detected on the I2C bus"},
    {2, "I2C DIALOG error", "DIALOG device not detected on the I2C bus"},
    {3, "I2C CDCE error", "CDCE device not detected on the I2C bus"},
    {4, "I2C TMP100 error", "TMP100 temperature sensor not detected on the I2C bus"},
    {5, "EEPROM error", "EEPROM read operation failed"},
    {6, "SDRAM error", "SDRAM read and/or write operation failed"},
    {7, "ET1100A error", "ET1100 on bus 1 not detected or chip configuration failed"},
    {8, "ET1100B error", "ET1100 on bus 2 not detected or chip configuration failed"},
};

// The picture of a ready unit by device id (see CreateDevicePreview): its class name and whether
// it shows the module's connectors.
struct TPreviewChoice {
    const char* ClassName = nullptr;
    bool Connector = false;
};

TPreviewChoice EtuPreviewOf(std::int32_t AId, std::int32_t AAICount, const TSlave* ARecord, std::int32_t AHWMajor,
                            std::int32_t ASubType)
{
    const bool skelda = ARecord && ARecord->Skelda;
    const bool waterproof = ARecord && ARecord->DeviceFlags.IsWaterproof;
    const bool gps = ARecord && ARecord->DeviceFlags.HasGPS;
    switch (AId) {
    case 100:
    case 112:
        return {AAICount == 8 ? "TKVTavrenTH8DevicePreview" : "TKVTavrenTH16DevicePreview", false};
    case 101:
        return {AAICount == 4 ? "TKVTavrenLV4DevicePreview" : "TKVTavrenLV8DevicePreview", true};
    case 103:
        return {gps ? "TKVSyncJunctionGPSDevicePreview" : "TKVSyncJunctionDevicePreview", false};
    case 104:
        return {AAICount == 3 ? "TKVTavrenSTG3DevicePreview" : "TKVTavrenSTG6DevicePreview", true};
    case 106: return {"TKVTavrenRTD8DevicePreview", true};
    case 107: return {"TKVTavrenCNT4DevicePreview", false};
    case 108:
        // Only the eight-channel picture shows the connectors.
        return AAICount == 4 ? TPreviewChoice{"TKVTavrenACC4DevicePreview", false}
                             : TPreviewChoice{"TKVTavrenACC8DevicePreview", true};
    case 113: return {"TKVTavrenRTD_HS8DevicePreview", true};
    case 152: return {"TKVTavrenHV1DevicePreview", false};
    case 153: return {"TKVTavrenACC1DevicePreview", false};
    case 154: return {"TKVTavrenCAN1DevicePreview", false};
    case 157: return {skelda ? "TKVSkeldaACC1DevicePreview" : "TKVTavrenACC1DevicePreview", false};
    case 158: return {skelda ? "TKVSkeldaSTG1DevicePreview" : "TKVTavrenSTG1DevicePreview", false};
    case 159: return {"TKVTavrenCNT1DevicePreview", false};
    case 160: return {"TKVTavrenTH1_HVDevicePreview", false};
    case 161: return {"TKVTavrenLV1_BNCDevicePreview", false};
    case 162:
        if (skelda)
            return {waterproof ? "TKVSkeldaMEMSWDevicePreview" : "TKVSkeldaMEMSDevicePreview", false};
        return {waterproof ? "TKVPELMIRdMEMSWDevicePreview" : "TKVPELMIRdMEMSDevicePreview", false};
    case 163: return {"TKVTavrenCANFD1DevicePreview", false};
    case 166: return {skelda ? "TKVSkeldaASI2DevicePreview" : "TKVPELMIRdASI2DevicePreview", false};
    case 170: return {waterproof ? "TKVPELMIRdMEMS_SWDevicePreview" : "TKVPELMIRdMEMS_SDevicePreview", false};
    case 171: return {waterproof ? "TKVPELMIRdMEMS_TWDevicePreview" : "TKVPELMIRdMEMS_TDevicePreview", false};
    case 226: return {"TKVPelmirLVBAN4DevicePreview", false};
    case 227: return {"TKVPelmirUNI6DevicePreview", false};
    case 228: return {"TKVPelmirBlankDevicePreview", false};
    case 229: return {"TKVPelmirUNI8DevicePreview", false};
    case 230: return {"TKVPelmirRTD8NTCpDevicePreview", false};
    case 231: return {"TKVPelmirUNI4DevicePreview", true};
    case 233: return {"TKVPelmirLA16DevicePreview", true};
    case 235: return {"TKVPelmirTHHV4DevicePreview", false};
    case 236: return {"TKVPelmir4xCANFDDevicePreview", false};
    case 239: return {"TKVPelmirLVe8DevicePreview", true};
    case 240: return {"TKVPelmirHV4DevicePreview", false};
    case 241: return {"TKVPelmirACC8DevicePreview", false};
    case 242:
    case 254: return {"TKVPelmirRTD8DevicePreview", true};
    case 243:
    case 253: return {"TKVPelmirTH8DevicePreview", false};
    case 244: return {"TKVPelmirSTGS8DevicePreview", true};
    case 246: return {"TKVPelmirCNT4DevicePreview", false};
    case 247: return {"TKVPelmirAODevicePreview", false};
    case 248: return {AHWMajor == 3 ? "TKVPelmirLV16_10VDevicePreview" : "TKVPelmirLV16DevicePreview", false};
    case 249:
        return {ASubType == 2 || ASubType == 3 ? "TKVPelmirLA8DevicePreview" : "TKVPelmirLV8DevicePreview", true};
    case 250: return {"TKVPelmirGateDevicePreview", false};
    case 251: return {"TKVPelmirDI32DevicePreview", false};
    case 252: return {"TKVPelmirSTG6DevicePreview", false};
    default: return {};
    }
}

} // namespace

std::uint64_t GetSelfTestBitMask(std::int32_t ADeviceId, std::int32_t AId)
{
    static constexpr std::uint64_t Device98[9] = {0, 0x1, 0, 0, 0x8, 0, 0x80, 0x100, 0};
    static constexpr std::uint64_t Device238[9] = {0, 0x1, 0x2, 0x4, 0x8, 0x40, 0x80, 0x100, 0x200};
    if (AId < 1 || AId > 8)
        return 0;
    if (ADeviceId == 98)
        return Device98[AId];
    if (ADeviceId == 238)
        return Device238[AId];
    return 0;
}

QString FormatSelfTestRegister(std::uint16_t AIndex, std::uint8_t ASubIndex, std::uint64_t AMask)
{
    return QStringLiteral("SDO 0x%1:%2, bit mask 0x%3")
        .arg(QString::number(AIndex, 16), QString::number(ASubIndex, 16), QString::number(AMask, 16));
}

// ---- the unit -----------------------------------------------------------------------------------

TKVECATUnitUnderTest::TKVECATUnitUnderTest() = default;

TKVECATUnitUnderTest::~TKVECATUnitUnderTest()
{
    FTavrenCalib.reset();
}

devices::TUnitUnderTestPropertiesClass TKVECATUnitUnderTest::GetPropertiesClass() const
{
    return &devices::PropertiesClassOf<TKVECATUnitUnderTestProperties>;
}

void TKVECATUnitUnderTest::SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue)
{
    devices::TKVInterfaceSlaveUnitUnderTest::SetInterfaceSlave(AValue);
    FECATInterfaceSlave = dynamic_cast<TKVDaqEtherCATInterfaceSlave*>(AValue);
}

core::TDateTime TKVECATUnitUnderTest::AdjustmentDate()
{
    return FTavrenCalib ? FTavrenCalib->AdjustDate : 0.0;
}

bool TKVECATUnitUnderTest::Connect()
{
    FTavrenCalib.reset();
    if (FECATInterfaceSlave != nullptr) {
        // Right after the scan the set it read is the module's; a later connect reads it again.
        FTavrenCalib = FECATInterfaceSlave->TakeScannedCalibData();
        if (!FTavrenCalib) {
            FTavrenCalib = FECATInterfaceSlave->CreateTavrenCalib();
            if (FTavrenCalib)
                FECATInterfaceSlave->ReadCalibData(*FTavrenCalib);
        }
    }
    return devices::TKVInterfaceSlaveUnitUnderTest::Connect();
}

void TKVECATUnitUnderTest::Disconnect()
{
    devices::TKVInterfaceSlaveUnitUnderTest::Disconnect();
    FTavrenCalib.reset();
}

bool TKVECATUnitUnderTest::IsReady()
{
    return FECATInterfaceSlave != nullptr && FECATInterfaceSlave->Connected();
}

void TKVECATUnitUnderTest::GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode)
{
    devices::TKVInterfaceSlaveUnitUnderTest::GetChannelsCount(AChannelsCount, ARawMode);
    if (FInterfaceSlave == nullptr || !FInterfaceSlave->IsReady())
        return;
    AChannelsCount.Clear();
    if (!FTavrenCalib)
        return;
    std::int32_t ai = FTavrenCalib->GetAIChannelCount();
    if (ARawMode) {
        const std::int32_t id = DeviceId();
        if (EtuIdIn(id, {100, 160, 253}))
            ai *= 3;
        else if (EtuIdIn(id, {112, 243}))
            ai *= 2;
    }
    AChannelsCount.Init(ai, FTavrenCalib->GetAOChannelCount(), FTavrenCalib->GetCNTChannelCount(),
                        FTavrenCalib->GetCANChannelCount());
}

bool TKVECATUnitUnderTest::ListCalibrationData(QStringList& AList)
{
    if (FECATInterfaceSlave == nullptr)
        return false;
    std::unique_ptr<calibration::TTavrenCalib> calib = FECATInterfaceSlave->CreateTavrenCalib();
    if (!calib)
        return false;
    // The listing reads the device: it holds the command mutex like every other transfer, so that
    // no command of another thread runs in between.
    std::lock_guard<devices::IDaqMutex> lock(*FECATInterfaceSlave->SyncCmd());
    calib->ReadCalibDataAll(FECATInterfaceSlave->SlaveNo());
    calib->PrintCalibDataAll(FECATInterfaceSlave->SlaveNo(), AList);
    return true;
}

std::unique_ptr<devices::TDevicePreview> TKVECATUnitUnderTest::CreateDevicePreview()
{
    if (CalDeviceMode() == devices::cdmTEDS)
        return std::make_unique<devices::TKVIDevicePreview>();
    if (!IsReady())
        return devices::TKVInterfaceSlaveUnitUnderTest::CreateDevicePreview();
    const TPreviewChoice choice = EtuPreviewOf(DeviceId(), ChannelsCount().AICount(),
                                               FECATInterfaceSlave->DetectedRecord(), HWMajorVersion(), SubType());
    if (choice.ClassName == nullptr)
        return devices::TKVInterfaceSlaveUnitUnderTest::CreateDevicePreview();
    auto preview = std::make_unique<TECATDevicePreviewStandIn>(QString::fromLatin1(choice.ClassName));
    if (choice.Connector)
        preview->ConnectorType = ConnectorType();
    return preview;
}

bool TKVECATUnitUnderTest::SupportsProperties()
{
    return FTavrenCalib != nullptr;
}

bool TKVECATUnitUnderTest::SetCmrSetting(std::int32_t AChannel, std::int32_t, bool AVolatile, std::uint16_t AValue)
{
    // Only the universal rack modules (227, 229, 231) carry the setting, in their coefficient set.
    if (UnitUnderTestType() != devices::ddtPelmir || FECATInterfaceSlave == nullptr || !FTavrenCalib)
        return false;
    const std::int32_t slaveNo = FECATInterfaceSlave->SlaveNo();
    switch (FECATInterfaceSlave->DeviceID()) {
    case 227:
        if (auto* uni6 = dynamic_cast<calibration::TPelmirUNI6Calib*>(FTavrenCalib.get())) {
            uni6->SetCMR(slaveNo, AChannel, AValue, AVolatile);
            return true;
        }
        break;
    case 229:
        if (auto* uni8 = dynamic_cast<calibration::TPelmirUNI8Calib*>(FTavrenCalib.get())) {
            uni8->SetCMR(slaveNo, AChannel, AValue, AVolatile);
            return true;
        }
        break;
    case 231:
        if (auto* uni4 = dynamic_cast<calibration::TPelmirUNI4Calib*>(FTavrenCalib.get())) {
            uni4->SetCMR(slaveNo, AChannel, AValue, AVolatile);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// ---- the properties ----------------------------------------------------------------------------

TKVECATUnitUnderTestProperties::TKVECATUnitUnderTestProperties(devices::TUnitUnderTest* AOwner)
    : devices::TUnitUnderTestProperties(AOwner)
{
    FECATUUT = dynamic_cast<TKVECATUnitUnderTest*>(AOwner);
}

TKVECATUnitUnderTestProperties::~TKVECATUnitUnderTestProperties()
{
    FSelfTestStatusList.reset();
}

calibration::TTavrenCalib* TKVECATUnitUnderTestProperties::TavrenCalib() const
{
    return FECATUUT ? FECATUUT->TavrenCalib() : nullptr;
}

void TKVECATUnitUnderTestProperties::SetOwner(devices::TUnitUnderTest* AValue)
{
    devices::TUnitUnderTestProperties::SetOwner(AValue);
    FECATUUT = dynamic_cast<TKVECATUnitUnderTest*>(AValue);
}

TKVDaqEtherCATInterfaceSlave* TKVECATUnitUnderTestProperties::Slave() const
{
    return FECATUUT ? FECATUUT->ECATInterfaceSlave() : nullptr;
}

bool TKVECATUnitUnderTestProperties::IsPelmirDevice()
{
    TKVDaqEtherCATInterfaceSlave* slave = Slave();
    return slave != nullptr && TEthercatMaster::IsPelmirDevice(slave->DeviceID());
}

std::int32_t TKVECATUnitUnderTestProperties::SyncJunctionSubType()
{
    TKVDaqEtherCATInterfaceSlave* slave = Slave();
    if (slave == nullptr || slave->DeviceID() != 103)
        return 0;
    const TSlave* record = slave->DetectedRecord();
    return record ? record->SlaveSubId : 0;
}

bool TKVECATUnitUnderTestProperties::SupportsWaterproofFlag()
{
    TKVDaqEtherCATInterfaceSlave* slave = Slave();
    return slave != nullptr
           && EtuIdIn(slave->DeviceID(), {226, 227, 228, 229, 231, 236, 239, 241, 242, 243, 244, 245, 246, 252});
}

void TKVECATUnitUnderTestProperties::Initialize()
{
    FDeviceFlags = {};
    if (TKVDaqEtherCATInterfaceSlave* slave = Slave()) {
        if (const TSlave* record = slave->DetectedRecord())
            FDeviceFlags = record->DeviceFlags;
    }
    BuildSelfTestList();
    UpdateSelfTestStatus();
}

void TKVECATUnitUnderTestProperties::BuildSelfTestList()
{
    TKVDaqEtherCATInterfaceSlave* slave = Slave();
    const std::int32_t id = slave ? slave->DeviceID() : 0;
    if (id != 98 && id != 238) {
        FSelfTestStatusList.reset();
        return;
    }
    if (FSelfTestStatusList)
        FSelfTestStatusList->Clear();
    else
        FSelfTestStatusList = std::make_unique<devices::TGenericFirmwareSelfTestStatusList>();
    const QString firmware = slave->FWVersion();
    std::vector<std::int32_t> ids;
    if (id == 238 && TEthercatMaster::Supports(firmware, QStringLiteral("0.07")))
        ids = {1, 2, 3, 4, 5, 6, 7, 8};
    else if (id == 98 && TEthercatMaster::Supports(firmware, QStringLiteral("0.05")))
        ids = {1, 4, 6, 7};
    for (const std::int32_t entry : ids) {
        const TSelfTestEntry& row = SelfTestEntries[entry - 1];
        FSelfTestStatusList->CreateOrUpdate(row.Id, QString::fromLatin1(row.Name), QString::fromLatin1(row.Description));
    }
}

void TKVECATUnitUnderTestProperties::UpdateSelfTestStatus()
{
    TKVDaqEtherCATInterfaceSlave* slave = Slave();
    if (!FSelfTestStatusList || FSelfTestStatusList->Count() == 0 || slave == nullptr)
        return;
    const std::int32_t id = slave->DeviceID();
    TEthercatMaster* master = slave->Master();
    if ((id != 98 && id != 238) || master == nullptr)
        return;
    std::uint16_t testedIndex = 0;
    std::uint8_t testedSub = 0;
    std::uint16_t resultIndex = 0;
    std::uint8_t resultSub = 0;
    std::uint64_t tested = 0;
    std::uint64_t result = 0;
    {
        std::lock_guard<devices::IDaqMutex> lock(*slave->SyncCmd());
        tested = master->GetGenericDeviceSelfTestTested(slave->SlaveNo(), testedIndex, testedSub);
        result = master->GetGenericDeviceSelfTestResult(slave->SlaveNo(), resultIndex, resultSub);
    }
    for (int i = 0; i < FSelfTestStatusList->Count(); ++i) {
        devices::TGenericFirmwareSelfTestStatus& entry = *FSelfTestStatusList->Items(i);
        const std::uint64_t mask = GetSelfTestBitMask(id, entry.Id());
        if (mask == 0)
            throw core::Exception(QStringLiteral("Bit mask for self-test status is not defined"));
        const bool wasTested = (tested & mask) == mask;
        entry.SetStatus(wasTested, wasTested && (result & mask) == mask);
        entry.SetTestedRegister(FormatSelfTestRegister(testedIndex, testedSub, mask));
        entry.SetResultRegister(FormatSelfTestRegister(resultIndex, resultSub, mask));
    }
}

} // namespace velmora::ethercat::transport
