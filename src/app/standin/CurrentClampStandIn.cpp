#include "app/standin/CurrentClampStandIn.h"

#include <array>

namespace velmora::app {

namespace {

struct TCurrentClampModelRow {
    const char* Name;
    THWVersionData HWVersion;
};

const std::array<TCurrentClampModelRow, 3> KCurrentClampModels{{
    {"KV-CC 20A", {21, 'A', 1}},
    {"KV-CC 200A", {22, 'A', 2}},
    {"KV-CC 1000A", {23, 'B', 1}},
}};

} // namespace

QString THWVersionData::FormatToString() const
{
    return QStringLiteral("%1-%2-%3").arg(ModelNumber).arg(QChar::fromLatin1(VersionLetter)).arg(VersionNumber);
}

TCurrentClamp::TCurrentClamp(QString AModelName, THWVersionData AHWVersion)
    : FModelName(std::move(AModelName)), FHWVersion(AHWVersion)
{
}

TCurrentClamp::~TCurrentClamp() = default;

void TCurrentClamp::GetCurrentClampList(TCurrentClampRecordList& AList)
{
    AList.clear();
    for (std::size_t i = 0; i < KCurrentClampModels.size(); ++i)
        AList.push_back({QString::fromLatin1(KCurrentClampModels[i].Name), std::int32_t(i)});
}

std::unique_ptr<TCurrentClamp> TCurrentClamp::CreateCurrentClamp(const TCurrentClampRecord& ARecord)
{
    if (ARecord.ClampClass < 0 || std::size_t(ARecord.ClampClass) >= KCurrentClampModels.size())
        return nullptr;
    const TCurrentClampModelRow& row = KCurrentClampModels[std::size_t(ARecord.ClampClass)];
    return std::unique_ptr<TCurrentClamp>(new TCurrentClamp(QString::fromLatin1(row.Name), row.HWVersion));
}

} // namespace velmora::app
