// The device-id to family table, the family to class slots and the building of units.
#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

#include "devices/layer/KVDaqInterface.h"

#include "core/runtime/Exception.h"

namespace velmora::devices {

namespace {

struct TUutIdRange {
    std::int32_t First;
    std::int32_t Last;
};

// The EtherCAT modules of the Tavren line.
constexpr TUutIdRange TavrenIds[] = {{96, 98},   {100, 101}, {103, 108}, {111, 113},
                                     {152, 166}, {170, 175}};
// The EtherCAT rack modules of the Pelmir line (232 and 237 are not among them).
constexpr TUutIdRange PelmirIds[] = {{226, 231}, {233, 236}, {238, 254}};

template <std::size_t N>
bool InUutIdRanges(std::int32_t AId, const TUutIdRange (&ARanges)[N])
{
    for (const TUutIdRange& range : ARanges)
        if (AId >= range.First && AId <= range.Last)
            return true;
    return false;
}

// What a USB device gets before the amplifier library fills the USB slot: the identity of its
// slave, ready while the slave is, and nothing the amplifier modules would give (no modules,
// channels, adjustment date or calibration data; options that read nothing).
class TUutFactoryPlainUSBUnit final : public TKVInterfaceSlaveUnitUnderTest {
public:
    TUnitUnderTestPropertiesClass GetPropertiesClass() const override
    {
        return &PropertiesClassOf<TPlainUnitUnderTestProperties>;
    }
    core::TDateTime AdjustmentDate() override { return 0.0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return FInterfaceSlave && FInterfaceSlave->IsReady(); }
};

TUnitUnderTestClass DefaultUSBClass()
{
    return {QStringLiteral("TKVInterfaceSlaveUnitUnderTest"),
            []() -> std::unique_ptr<TUnitUnderTest> { return TUnitUnderTest::Create<TUutFactoryPlainUSBUnit>(); }};
}


struct TClassSlots {
    TUnitUnderTestClass USB = DefaultUSBClass();
    TUnitUnderTestClass ECAT; // installed by the EtherCAT subsystem
    TNetworkUnitUnderTestClass Network; // installed by the network subsystem
};

TClassSlots& ClassSlots()
{
    static TClassSlots slots;
    return slots;
}

} // namespace

TUnitUnderTestType TUnitUnderTestFactory::GetUnitUnderTestType(std::int32_t ADeviceId, bool ASecondarySyncInterface)
{
    if (ADeviceId == 2)
        return ddtRI43;
    if (ADeviceId >= 3 && ADeviceId <= 8)
        return ddtOrben;
    if (InUutIdRanges(ADeviceId, TavrenIds))
        return ddtTavren;
    // The USB devices that also have an EtherCAT interface: their secondary slave is the
    // EtherCAT side of the pair.
    if (ADeviceId == 200 || ADeviceId == 202)
        return ASecondarySyncInterface ? ddtTavren : ddtOrben;
    if (InUutIdRanges(ADeviceId, PelmirIds))
        return ddtPelmir;
    return ddtNone;
}

TUnitUnderTestType TUnitUnderTestFactory::GetUnitUnderTestType(TKVDaqInterfaceSlave* AInterfaceSlave)
{
    if (!AInterfaceSlave)
        return ddtNone;
    return GetUnitUnderTestType(AInterfaceSlave->DeviceID(), AInterfaceSlave->IsSecondarySyncInterface());
}

TUnitUnderTestClassSlot TUnitUnderTestFactory::GetUnitUnderTestClassSlot(TUnitUnderTestType AType)
{
    switch (AType) {
    case ddtOrben:
    case ddtRI43:
        return ucsUSB;
    case ddtOrbenVOV:
    case ddtPelmirX:
    case ddtGrenwit:
    case ddtRT:
        return ucsRT;
    case ddtTavren:
    case ddtPelmir:
        return ucsECAT;
    case ddtNone:
    case ddtOrbenX:
    case ddtTavrenX:
    case ddtDMM:
        break;
    }
    return ucsNone;
}

const TUnitUnderTestClass* TUnitUnderTestFactory::GetUnitUnderTestClass(TKVDaqInterfaceSlave* AInterfaceSlave)
{
    const TUnitUnderTestClass* result = nullptr;
    switch (GetUnitUnderTestClassSlot(GetUnitUnderTestType(AInterfaceSlave))) {
    case ucsUSB:
        result = &ClassSlots().USB;
        break;
    case ucsECAT:
        result = &ClassSlots().ECAT;
        break;
    case ucsRT:   // a slave never has a network family; network units come from an address
    case ucsNone:
        break;
    }
    return result && result->Create ? result : nullptr;
}

std::unique_ptr<TUnitUnderTest>
TUnitUnderTestFactory::CreateInterfaceSlaveUnitUnderTest(TKVDaqInterfaceSlave* AInterfaceSlave)
{
    const TUnitUnderTestClass* unitClass = GetUnitUnderTestClass(AInterfaceSlave);
    if (!unitClass)
        return nullptr;
    std::unique_ptr<TUnitUnderTest> unit = unitClass->Create();
    if (auto* slaveUnit = dynamic_cast<TKVInterfaceSlaveUnitUnderTest*>(unit.get()))
        slaveUnit->SetInterfaceSlave(AInterfaceSlave);
    // A unit that did not connect stays; its IsReady tells the state.
    (void)unit->Connect();
    return unit;
}

std::unique_ptr<TUnitUnderTest> TUnitUnderTestFactory::CreateMarokinRTUnitUnderTest(const QString& AIPAddress)
{
    const TNetworkUnitUnderTestClass& networkClass = ClassSlots().Network;
    if (!networkClass.Create)
        return nullptr;
    std::unique_ptr<TUnitUnderTest> unit = networkClass.Create(AIPAddress);
    // A device that stopped answering is listed as such; an address without one is not.
    if (!unit->Connect() && !unit->Unreachable())
        return nullptr;
    return unit;
}

void TUnitUnderTestFactory::SetUnitUnderTestClass(TUnitUnderTestClassSlot ASlot, TUnitUnderTestClass AClass)
{
    // Only the USB and EtherCAT slots hold slave unit classes (the network slot has its own setter).
    VELMORA_ASSERT(ASlot == ucsUSB || ASlot == ucsECAT);
    (ASlot == ucsUSB ? ClassSlots().USB : ClassSlots().ECAT) = std::move(AClass);
}

void TUnitUnderTestFactory::SetNetworkUnitUnderTestClass(TNetworkUnitUnderTestClass AClass)
{
    ClassSlots().Network = std::move(AClass);
}

void TUnitUnderTestFactory::ResetUnitUnderTestClasses()
{
    ClassSlots() = TClassSlots();
}

const TNetworkUnitUnderTestClass& TUnitUnderTestFactory::NetworkUnitUnderTestClass()
{
    return ClassSlots().Network;
}

} // namespace velmora::devices
