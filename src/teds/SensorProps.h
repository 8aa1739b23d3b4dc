// The identity of a sensor (manufacturer, model, serial number), its limits and lock password as
// one view over a TEDS: names are read from the templates first and from the basic header when no
// template holds one; written into the header when it can hold them, else into the maker's sensor
// template (appended when missing). The view owns no data; the chain and its header are not
// owned. Used on the chain's thread.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::teds {

class TTemplateArray;

class TSensorProps {
public:
    // Keeps the chain (its basic header comes with it).
    explicit TSensorProps(TTemplateArray* ATemplates);

    TTemplateArray* TemplateArray() const { return FTemplateArray; }

    // The first used template with a manufacturer name, else the header's manufacturer name.
    QString ManufacturerName() const;
    void SetManufacturerName(const QString& AValue);
    // The first used template with a model name (or a model name record, even empty), else
    // "<model number>-<version letter>-<version number>" of the header.
    QString ModelName() const;
    void SetModelName(const QString& AValue);
    // The first used template's serial text, else the header's number; "_Y" or "_Z" appended for
    // direction 1 or 2 of the last used template that defines one. Written into the sensor
    // template only, the header keeps its number.
    QString SerialNr() const;
    void SetSerialNr(const QString& AValue);
    // Of the sensor template; false, +infinity, -infinity and the empty text without one (a NaN
    // limit reads as its infinity). The password is written only into an existing sensor template.
    bool SensorLimitsDefined() const;
    double SensorMaxLimit() const;
    double SensorMinLimit() const;
    QString LockPassword() const;
    void SetLockPassword(const QString& AValue);

    // The last position holding the maker's sensor template (used or not); without one, -1, or
    // with AAddIfMissing the position of a new one appended to the chain.
    std::int32_t FindSensorTemplate(bool AAddIfMissing) const;

private:
    TTemplateArray* FTemplateArray;
};

} // namespace velmora::teds
