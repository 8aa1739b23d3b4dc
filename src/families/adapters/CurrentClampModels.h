// The 28 models of current clamps, flexible probes, shunts and current transducers the station
// knows, as one table: each model is a class item that answers its product name and a new clamp
// object pre-filled with the model's TEDS content. The model list serves the clamp frames' combo
// and grid, the lookup of a detected clamp and the USB test-device factory.
// Threads: the table is constant; a list belongs to its caller.
#pragma once

#include "families/adapters/CurrentClampUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::families::adapters {

struct TCurrentClampModelRow;

// One clamp model (the class reference of its test module).
class TCurrentClampTestModuleClass {
public:
    explicit constexpr TCurrentClampTestModuleClass(const TCurrentClampModelRow& ARow) : FRow(&ARow) {}

    // The model's class name ("TKVClamp20DC").
    QString ClassName() const;
    QString GetProductName() const;
    // A new clamp object with the model's TEDS content; the caller owns it.
    std::unique_ptr<TCurrentClamp> CreateCurrentClamp() const;
    const TCurrentClampModelRow& Row() const { return *FRow; }

private:
    const TCurrentClampModelRow* FRow;
};

struct TCurrentClampRecord {
    QString Name;
    const TCurrentClampTestModuleClass* ClassItem = nullptr;
};

class TCurrentClampRecordList : public std::vector<TCurrentClampRecord> {
public:
    // The first record with that name (case-sensitive); -1 when none.
    std::int32_t IndexOfByName(const QString& AName) const;
    // The first record whose class answers that product name (case-sensitive); -1 when none.
    std::int32_t IndexOfByProductName(const QString& AProductName) const;
};

// Every model's class item, in list order.
const std::vector<const TCurrentClampTestModuleClass*>& CurrentClampModelClasses();
// The class item of that class name ("ZEDUDED1000A"); nullptr when none.
const TCurrentClampTestModuleClass* CurrentClampModelClassByName(const QString& AClassName);

} // namespace velmora::families::adapters
