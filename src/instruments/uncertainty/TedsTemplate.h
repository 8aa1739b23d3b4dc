// The part of a decoded TEDS template that the charge adapters read and write: record entries with
// an identifier such as "%CalDate", a value and typed updates. TTemplate and TRecordEntry are the
// interface through which the charge adapters see a template of the TEDS model (the amplifier
// library presents the model's templates through it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace velmora::instruments {

class TRecordEntry {
public:
    virtual ~TRecordEntry();

    // The entry's identifier (8-bit text), e.g. "%MDEF_CalCapacitorValue".
    virtual QByteArray ID() const = 0;
    // The current value: a text for text and date entries (dates as "dd.mm.yyyy"), a double for
    // numbers, an integer for integer entries; null when unset.
    virtual QVariant Value() const = 0;
    // Set the value after the entry's data type; an entry without bits ignores every update.
    virtual void UpdateValueFromString(const QString& AValue) = 0;
    // Numbers are clamped to the entry's range and snapped to its coded grid.
    virtual void UpdateValueFromDouble(double AValue) = 0;
    // Integers are clamped to the entry's range.
    virtual void UpdateValueFromInteger(std::int64_t AValue) = 0;
};

class TTemplate {
public:
    virtual ~TTemplate();

    virtual int GetCount() const = 0;
    int Count() const { return GetCount(); }
    // The entry at AIndex (from 0); the template keeps it.
    virtual TRecordEntry* GetItem(int AIndex) const = 0;
};

} // namespace velmora::instruments
