// The device-id register: which transport serves which device id, and the list of transport
// interfaces built from it (one interface per transport class, in the order the classes first
// occur: USB, then EtherCAT).
#pragma once

#include "devices/layer/KVDaqInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::devices {

class TKVDaqRegisterItem {
public:
    TKVDaqRegisterItem(std::int32_t ADeviceID, TKVDaqInterfaceClass AInterfaceClass)
        : FDeviceID(ADeviceID), FInterfaceClass(std::move(AInterfaceClass))
    {
    }
    std::int32_t DeviceID() const { return FDeviceID; }
    const TKVDaqInterfaceClass& InterfaceClass() const { return FInterfaceClass; }

private:
    std::int32_t FDeviceID;
    TKVDaqInterfaceClass FInterfaceClass;
};

// The fixed table (79 rows); nothing adds or removes rows after construction. The EtherCAT rows
// name the transport class the program installs at start-up (SetEtherCATInterfaceClass); until
// then they create no interface. Threads: main thread.
class TKVDaqRegister {
public:
    TKVDaqRegister();
    ~TKVDaqRegister();
    TKVDaqRegister(const TKVDaqRegister&) = delete;
    TKVDaqRegister& operator=(const TKVDaqRegister&) = delete;

    int Count() const { return int(FItems.size()); }
    const TKVDaqRegisterItem& Items(int AIndex) const { return *FItems.at(std::size_t(AIndex)); }

    // For each row in order: when AList holds no interface of exactly the row's class, creates one
    // and adds it with AddKVDaqInterface. Interfaces already there stay.
    void FillAndCreateInterfaceList(TKVDaqInterfaceList& AList) const;
    bool ItemExists(std::int32_t ADeviceID) const;

    // The transport classes the table names; the EtherCAT class has no constructor until one is
    // installed.
    static TKVDaqInterfaceClass USBInterfaceClass();
    static TKVDaqInterfaceClass EtherCATInterfaceClass();
    // Installs the EtherCAT transport class (for registers made afterwards); a class without a
    // constructor empties the slot.
    static void SetEtherCATInterfaceClass(TKVDaqInterfaceClass AClass);

private:
    std::vector<std::unique_ptr<TKVDaqRegisterItem>> FItems;
};

} // namespace velmora::devices
