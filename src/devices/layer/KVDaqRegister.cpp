// The device-id register's table and the interface list built from it.
#include "devices/layer/KVDaqRegister.h"

#include "devices/usb/KVDaqUSBInterface.h"

#include <algorithm>
#include <initializer_list>

namespace velmora::devices {

namespace {

enum TTransport { tUSB, tEtherCAT };

struct TRegisterRun {
    TTransport Transport;
    // The list only refers to its array and doesn't own it. The ids stay valid here because the
    // rows are initialised in place at namespace scope.
    std::initializer_list<std::int32_t> DeviceIds;
};

// The rows in their fixed order; the order decides only which interface is created first, so the
// first row must stay a USB id (the USB interface is the first of the list).
const TRegisterRun RegisterRows[] = {
    {tUSB, {2, 3, 4, 5, 7, 8}},
    {tEtherCAT, {100, 101, 102, 103, 104, 105, 106}},
    {tUSB, {200}},
    {tEtherCAT, {153, 155, 157, 158, 156, 99, 108, 251, 250, 252, 244, 152, 160, 161, 159, 154, 163, 253, 162, 171,
                 254, 249, 109, 166, 248, 164, 110}},
    {tUSB, {202}},
    {tEtherCAT, {246, 167, 168, 111, 112, 245, 243, 107, 242, 240, 241, 239, 232, 170, 113, 169, 236, 96, 97, 98, 238,
                 247, 151, 165, 172, 173, 174, 175, 233, 234, 230, 231, 229, 227, 226, 228, 208}},
};

TKVDaqInterfaceClass& EtherCATSlot()
{
    // Starts with the name alone; until a class with both functions is set, EtherCAT ids are
    // registered but create no interface.
    static TKVDaqInterfaceClass slot{QStringLiteral("TKVDaqEtherCATInterface"), {}, {}};
    return slot;
}

} // namespace

TKVDaqInterfaceClass TKVDaqRegister::USBInterfaceClass()
{
    return TKVDaqInterfaceClass::Of<TKVDaqUSBInterface>(QStringLiteral("TKVDaqUSBInterface"));
}

TKVDaqInterfaceClass TKVDaqRegister::EtherCATInterfaceClass()
{
    return EtherCATSlot();
}

void TKVDaqRegister::SetEtherCATInterfaceClass(TKVDaqInterfaceClass AClass)
{
    // Create and IsClassOf are accepted only as a pair, because the list filling tests Create
    // alone before it calls IsClassOf. A half-filled class resets the slot to the bare name.
    if (!AClass.Create || !AClass.IsClassOf)
        AClass = {QStringLiteral("TKVDaqEtherCATInterface"), {}, {}};
    EtherCATSlot() = std::move(AClass);
}

TKVDaqRegister::TKVDaqRegister()
{
    // Both classes are copied once here, so an EtherCAT class set later reaches only registers
    // constructed after that.
    const TKVDaqInterfaceClass usb = USBInterfaceClass();
    const TKVDaqInterfaceClass ethercat = EtherCATInterfaceClass();
    for (const TRegisterRun& run : RegisterRows)
        for (std::int32_t id : run.DeviceIds)
            FItems.push_back(std::make_unique<TKVDaqRegisterItem>(id, run.Transport == tUSB ? usb : ethercat));
}

TKVDaqRegister::~TKVDaqRegister() = default;

void TKVDaqRegister::FillAndCreateInterfaceList(TKVDaqInterfaceList& AList) const
{
    // Many ids share one interface: with an empty list, id 2 adds the USB interface, and ids 3 to
    // 8 then find it present.
    for (const auto& item : FItems) {
        const TKVDaqInterfaceClass& cls = item->InterfaceClass();
        if (!cls.Create)
            continue;
        bool present = false;
        // Entries already in the list on entry count too, so a class they satisfy is not created
        // again.
        for (int i = 0; i < AList.Count() && !present; ++i)
            present = cls.IsClassOf(*AList.Items(i));
        if (!present)
            AList.AddKVDaqInterface(cls.Create());
    }
}

bool TKVDaqRegister::ItemExists(std::int32_t ADeviceID) const
{
    // Looks at the id alone, so 100 is found even while no EtherCAT interface can be created.
    return std::any_of(FItems.begin(), FItems.end(), [ADeviceID](const auto& AItem) {
        return AItem->DeviceID() == ADeviceID;
    });
}

} // namespace velmora::devices
