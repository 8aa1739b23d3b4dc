// Serial numbers an operator types or scans: where one comes from (the scan prompt, the custom
// number, the same number as last time) and the check of a text against the maker's formats. All
// formats are hexadecimal texts whose first character is an upper-case "D": eight digits
// D0000000..DFFFFFFF, ten digits D000000000..DFFFFFFFFF ("smart") and DA17000000..DFFFFFFFFF.
// The scan prompt goes through the installed prompt function (the program installs its input
// dialog; without one the prompt counts as cancelled).
// Threads: user-interface thread (the two program-wide texts are not guarded).
#pragma once

#include "core/runtime/Sets.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace velmora::families::adapters {

enum TSerialNumberType : std::uint8_t { sntUndefined, snt8Digits, snt10DigitsSmart, snt10Digits };
using TSerialNumberTypeSet = core::TSet<TSerialNumberType, 4>;
enum TSerialNumberProvider : std::uint8_t { snpNone, snpScanned, snpCustom, snpSame };
using TSerialNumberProviderSet = core::TSet<TSerialNumberProvider, 4>;
enum TSerialNumberProviderResult : std::uint8_t { snprSuccess, snprErrorUserAborted };

// The prompt: caption, prompt text, and the entry's text in and out; false for a cancel.
using TSerialNumberPrompt = std::function<bool(const QString& ACaption, const QString& APrompt, QString& AText)>;
void SetSerialNumberPrompt(TSerialNumberPrompt APrompt);

class TSerialNumberProviders {
public:
    TSerialNumberProviderSet Providers;

    // The member of Providers with the highest priority.
    TSerialNumberProvider MainProvider() const { return MainProvider(Providers); }

    // Scanned 10, same 9, custom 8, none 0; -1 for another value.
    static std::int32_t ProviderPriority(TSerialNumberProvider AProvider);
    // "Not supported", "Scanned S/N", "Custom S/N", "Use same S/N"; another value raises
    // core::Exception "Implementation missing for serial number provider.".
    static QString ProviderToName(TSerialNumberProvider AProvider);
    // The provider of exactly that name; snpNone for none.
    static TSerialNumberProvider NameToProvider(const QString& AName);
    // The member with the highest priority; snpNone for the empty set.
    static TSerialNumberProvider MainProvider(const TSerialNumberProviderSet& AProviders);

    // 8 or 10; sntUndefined raises core::Exception "Serial number type not defined.".
    static std::int32_t GetSerialNumberLength(TSerialNumberType AType);
    // The length of the type (raises for sntUndefined), a hexadecimal number, an upper-case "D"
    // first, the value in the type's range.
    static bool CheckSerialNumberValid(TSerialNumberType AType, const QString& ASerialNumber);
    // True when a type of the set accepts it (tried in ascending order); false for the empty set.
    static bool CheckSerialNumberValid(const TSerialNumberTypeSet& ATypes, const QString& ASerialNumber);

    // snpNone: empty. snpScanned: the prompt ("Serial number", "Enter (scan) serial number:")
    // until a text that ATypes accepts ("Invalid serial number." after any other) or a cancel
    // (empty, snprErrorUserAborted). snpCustom: CustomSerialNumber; snpSame: LastSerialNumber.
    // Every answer becomes LastSerialNumber.
    static TSerialNumberProviderResult ProvideSerialNumber(TSerialNumberProvider AProvider,
                                                           const TSerialNumberTypeSet& ATypes,
                                                           QString& ASerialNumber);

    // What the custom provider answers and the number provided last; both start empty.
    static QString& CustomSerialNumber();
    static QString& LastSerialNumber();
};

} // namespace velmora::families::adapters
