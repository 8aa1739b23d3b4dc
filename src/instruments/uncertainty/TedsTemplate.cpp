// The template interface's destructors.
#include "instruments/uncertainty/TedsTemplate.h"

namespace velmora::instruments {

TRecordEntry::~TRecordEntry() = default;

TTemplate::~TTemplate() = default;

} // namespace velmora::instruments
