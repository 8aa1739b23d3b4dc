// The TEDS images of a unit's inputs as the device layer and the program see them: one image per
// input, read through the slave's TEDS memory access. The amplifier library installs a factory
// for the real helper at start-up; without one every unit gets a helper that keeps a count of
// inputs and never finds a TEDS.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::teds {
class TTeds;
}

namespace velmora::devices {

class TKVTEDSModule;

// Threads: as the implementation says (the installed helper guards itself).
class IUnitTedsHelper {
public:
    virtual ~IUnitTedsHelper();

    // The TEDS memory access the inputs are read through (the slave's; not owned). One that the
    // implementation cannot read through is taken as none.
    virtual void SetDeviceTedsModule(TKVTEDSModule* AValue) = 0;
    virtual std::int32_t Count() const = 0;
    // Appends empty images or frees images from the end.
    virtual void SetCount(std::int32_t AValue) = 0;
    // Reads every input's TEDS memory into its image.
    virtual void ScanTeds() = 0;
    // Empties every image; the count stays.
    virtual void ClearTeds() = 0;
    // A TEDS memory answered on input AIndex (false outside the list).
    virtual bool Found(std::int32_t AIndex) const = 0;
    // The image of input AIndex when Found, else nullptr.
    virtual teds::TTeds* Teds(std::int32_t AIndex) const = 0;
    // The TEDS serial number of a found input.
    virtual QString SerialNumber(std::int32_t AIndex) const = 0;
};

using TUnitTedsHelperFactory = std::function<std::unique_ptr<IUnitTedsHelper>()>;

// Installs the factory every interface-slave unit creates its helper with (an empty one restores
// the helper that finds nothing). Called at start-up, before any unit exists.
void SetUnitTedsHelperFactory(TUnitTedsHelperFactory AFactory);
// A new helper from the installed factory, or the one that finds nothing.
std::unique_ptr<IUnitTedsHelper> CreateUnitTedsHelper();

} // namespace velmora::devices
