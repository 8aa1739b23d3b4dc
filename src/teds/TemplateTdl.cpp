// The describe mode of the record builders and the TDL file of the maker's templates.
//
// Placeholder bodies until the TDL writer lands: nothing is described.
#include "teds/Template.h"

namespace velmora::teds {

void TTemplate::DescribeRecord(const TRecordEntry& ARecord, const QString& AFormat)
{
    Q_UNUSED(ARecord);
    Q_UNUSED(AFormat);
}

std::int32_t TTemplate::DescribeSelectCase(const TRecordEntry& ASelect)
{
    Q_UNUSED(ASelect);
    MakeTDL().SetMType(-2);
    return 0;
}

std::int32_t TTemplate::DescribeStructArray(const TRecordEntry& ARecord)
{
    Q_UNUSED(ARecord);
    MakeTDL().SetMType(-2);
    return 1;
}

bool TTemplate::DescribeSelectLoop(std::uint8_t ALevel) { return DescribeStructArrayLoop(ALevel); }

bool TTemplate::DescribeStructArrayLoop(std::uint8_t ALevel)
{
    MakeTDL().SetMLevel(ALevel);
    if (MakeTDL().MType() == -1) {
        MakeTDL().SetMType(0);
        return true;
    }
    MakeTDL().SetMType(-1);
    return false;
}

void TTemplate::CreateTDL(const QString& AStorePath, const QString& AVerStr)
{
    Q_UNUSED(AStorePath);
    Q_UNUSED(AVerStr);
    SetUpdateType(tutTDL);
}

} // namespace velmora::teds
