#include "platform/system/TimeZoneRules.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace velmora::platform {

ITimeZoneRules::~ITimeZoneRules() = default;

namespace {

// A change of the clocks as a yearly rule: the weekday, its occurrence in the month (5 when no
// later one follows in the month) and the wall-clock time before the change.
TSystemTimeRule RuleOf(const QDateTime& AWallClock)
{
    const QDate date = AWallClock.date();
    const QTime time = AWallClock.time();
    TSystemTimeRule rule;
    rule.Month = static_cast<std::uint16_t>(date.month());
    rule.DayOfWeek = static_cast<std::uint16_t>(date.dayOfWeek() % 7); // Qt: 7 = Sunday
    rule.Day = static_cast<std::uint16_t>(date.day() + 7 > date.daysInMonth() ? 5 : (date.day() - 1) / 7 + 1);
    rule.Hour = static_cast<std::uint16_t>(time.hour());
    rule.Minute = static_cast<std::uint16_t>(time.minute());
    rule.Second = static_cast<std::uint16_t>(time.second());
    rule.Milliseconds = static_cast<std::uint16_t>(time.msec());
    return rule;
}

std::mutex GTimeZoneRulesLock;
std::shared_ptr<const ITimeZoneRules> GRules; // guarded by GTimeZoneRulesLock

} // namespace

TQtTimeZoneRules::TQtTimeZoneRules() : FZone(std::make_unique<QTimeZone>(QTimeZone::systemTimeZone())) {}

TQtTimeZoneRules::TQtTimeZoneRules(const QByteArray& AZoneId) : FZone(std::make_unique<QTimeZone>(AZoneId)) {}

TQtTimeZoneRules::~TQtTimeZoneRules() = default;

bool TQtTimeZoneRules::IsValid() const { return FZone->isValid(); }

TTimeZoneRuleSet TQtTimeZoneRules::RulesForYear(int AYear) const
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto found = FCache.find(AYear);
        if (found != FCache.end())
            return found->second;
    }
    // Derived outside the lock: QTimeZone is safe to read from several threads, and two threads
    // deriving the same year store the same answer.
    const TTimeZoneRuleSet rules = Derive(AYear);
    std::lock_guard<std::mutex> lock(FLock);
    FCache.emplace(AYear, rules);
    return rules;
}

TTimeZoneRuleSet TQtTimeZoneRules::Derive(int AYear) const
{
    TTimeZoneRuleSet rules;
    if (!FZone->isValid())
        return rules;
    const QDateTime midYear(QDate(AYear, 7, 1), QTime(0, 0), Qt::UTC);
    rules.Bias = -FZone->offsetFromUtc(midYear) / 60;
    if (!FZone->hasTransitions())
        return rules;

    // The changes whose wall-clock time lies in the year; a day either side of the UTC year
    // catches those that local time puts into it.
    const QDateTime from(QDate(AYear - 1, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(AYear + 1, 1, 2), QTime(0, 0), Qt::UTC);
    std::optional<QTimeZone::OffsetData> daylightStart;
    std::optional<QTimeZone::OffsetData> standardStart;
    QDateTime daylightWallClock;
    QDateTime standardWallClock;
    for (const QTimeZone::OffsetData& change : FZone->transitions(from, to)) {
        const QDateTime before = change.atUtc.addMSecs(-1);
        const int daylightBefore = FZone->daylightTimeOffset(before);
        const QDateTime wallClock = change.atUtc.toUTC().addSecs(FZone->offsetFromUtc(before));
        if (wallClock.date().year() != AYear)
            continue;
        if (!daylightStart && daylightBefore == 0 && change.daylightTimeOffset != 0) {
            daylightStart = change;
            daylightWallClock = wallClock;
        } else if (!standardStart && daylightBefore != 0 && change.daylightTimeOffset == 0) {
            standardStart = change;
            standardWallClock = wallClock;
        }
    }
    // A year that only enters or only leaves daylight time keeps the mid-year bias alone.
    if (!daylightStart || !standardStart)
        return rules;
    rules.Bias = -daylightStart->standardTimeOffset / 60;
    rules.StandardBias = 0;
    rules.DaylightBias = -daylightStart->daylightTimeOffset / 60;
    rules.DaylightDate = RuleOf(daylightWallClock);
    rules.StandardDate = RuleOf(standardWallClock);
    return rules;
}

std::shared_ptr<const ITimeZoneRules> TimeZoneRules()
{
    std::lock_guard<std::mutex> lock(GTimeZoneRulesLock);
    if (!GRules)
        GRules = std::make_shared<TQtTimeZoneRules>();
    return GRules;
}

std::shared_ptr<const ITimeZoneRules> SetTimeZoneRules(std::shared_ptr<const ITimeZoneRules> ARules)
{
    std::lock_guard<std::mutex> lock(GTimeZoneRulesLock);
    std::shared_ptr<const ITimeZoneRules> previous = std::move(GRules);
    GRules = std::move(ARules);
    return previous;
}

} // namespace velmora::platform
