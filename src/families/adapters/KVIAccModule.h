// The accelerometer adapter, which powers an IEPE sensor and passes its signal AC-coupled: checked
// only (IEPE voltage and current, AC-coupling cut-off, TEDS pass-through, excitation status); an
// adjustment run has no test for it. Threads: as TKVIModule.
#pragma once

#include "families/adapters/KVIModuleUnit.h"

namespace velmora::families::adapters {

class TKVI_AccModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;

    void GetUserWarnings(QStringList& ALines) const override;
    void PrepareCheck() override;
    void AdjustModule() override {}
    QString ClassName() const override;

    // 25 V for the older line; 21.5 V for a "-20mA" adapter of header model number 1 or less;
    // else 23.5 V.
    double GetExpectedIEPEVoltage() const;
};

} // namespace velmora::families::adapters
