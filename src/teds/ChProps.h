// The channel settings a TEDS carries for the data-acquisition application (name, description,
// sample rate, use, storage, group, decimals, colour, warning and critical levels, hysteresis,
// hold time, each with its lock flag, and the lock of the whole channel), as one view over the
// maker's channel-properties template of the chain. Reads take the last used template that
// defines the setting; writes go to the chain's first channel-properties template and are dropped
// without one. The view owns no data; the chain is not owned. Used on the chain's thread.
#pragma once

#include "teds/TedsConstUnit.h"

#include <QString>

#include <cstdint>

namespace velmora::teds {

class TTemplateArray;

class TChProps {
public:
    explicit TChProps(TTemplateArray* ATemplates);

    TTemplateArray* TemplateArray() const { return FTemplateArray; }

    // Undefined: false, -9999, the empty text, -infinity for the low levels, +infinity for the
    // high levels and the hysteresis.
    bool ChannelLocked() const;
    void SetChannelLocked(bool AValue);
    // The chain holds a channel-properties template at a position above 0.
    bool ChTemplateFound() const;
    QString ChName() const;
    void SetChName(const QString& AValue);
    bool ChNameLocked() const;
    void SetChNameLocked(bool AValue);
    QString ChDescr() const;
    void SetChDescr(const QString& AValue);
    bool ChDescrLocked() const;
    void SetChDescrLocked(bool AValue);
    std::int32_t ChSR_Hz() const;
    void SetChSR_Hz(std::int32_t AValue);
    std::int32_t ChSR_Div() const;
    void SetChSR_Div(std::int32_t AValue);
    bool ChSRLocked() const;
    void SetChSRLocked(bool AValue);
    bool ChUsed() const;
    void SetChUsed(bool AValue);
    bool ChUsedLocked() const;
    void SetChUsedLocked(bool AValue);
    bool ChStored() const;
    void SetChStored(bool AValue);
    bool ChStoredLocked() const;
    void SetChStoredLocked(bool AValue);
    std::int32_t ChGroup() const;
    void SetChGroup(std::int32_t AValue);
    bool ChGroupLocked() const;
    void SetChGroupLocked(bool AValue);
    std::int32_t ChDecimals() const;
    void SetChDecimals(std::int32_t AValue);
    bool ChDecimalsLocked() const;
    void SetChDecimalsLocked(bool AValue);
    std::int32_t ChColor() const;
    void SetChColor(std::int32_t AValue);
    bool ChColorLocked() const;
    void SetChColorLocked(bool AValue);
    double ChWarnLow() const;
    void SetChWarnLow(double AValue);
    bool ChWarnLowLocked() const;
    void SetChWarnLowLocked(bool AValue);
    double ChWarnHigh() const;
    void SetChWarnHigh(double AValue);
    bool ChWarnHighLocked() const;
    void SetChWarnHighLocked(bool AValue);
    double ChCriticalLow() const;
    void SetChCriticalLow(double AValue);
    bool ChCriticalLowLocked() const;
    void SetChCriticalLowLocked(bool AValue);
    double ChCriticalHigh() const;
    void SetChCriticalHigh(double AValue);
    bool ChCriticalHighLocked() const;
    void SetChCriticalHighLocked(bool AValue);
    double ChHysteresis() const;
    void SetChHysteresis(double AValue);
    bool ChHysteresisLocked() const;
    void SetChHysteresisLocked(bool AValue);
    // -9999 when no used template defines it; +infinity when the chain has no used template.
    double ChHoldTime() const;
    void SetChHoldTime(double AValue);

    // Writes the channel fields of the record into the chain's channel-properties template,
    // appending one when needed: 0 done (also when every field is at its none value, the lock
    // flags apart from the channel lock not counting); -1 the template cannot be made, the chain
    // then emptied.
    std::int32_t InitKV(const TInitProps& AProps);

private:
    std::int32_t InitChannelTemplate(TInitProps AProps);

    TTemplateArray* FTemplateArray;
};

} // namespace velmora::teds
