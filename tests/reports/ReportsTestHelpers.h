// What the report tests share: a registered options object with an empty customer serial-number
// list for the length of a test, a channel section read from XML text, a row's printed
// columns as "caption [unit]=value" texts, and the output of the PDF and zip tools.
#pragma once

#include "core/options/CalOptionsUnit.h"
#include "support/ExternalTools.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "reports/ReportDataUnit.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::reports::reportstests {

class ReportsOptionsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        procedure::CustomSerialNumbers().Clear();
    }
    void TearDown() override
    {
        procedure::CustomSerialNumbers().Clear();
        core::SetCalOptions(nullptr);
    }
    // A customer number for ASerial, with the option switched on.
    void AddCustomSerial(const QString& ASerial, const QString& ACustom)
    {
        procedure::TCustomSerialNumberProp entry;
        entry.SetCustomSerialNumber(ACustom);
        procedure::CustomSerialNumbers().AddOrSetValue(ASerial, entry);
        FOptions.SetCustomSerialNumbersEnabled(true);
    }
    core::TCalOptions FOptions;
};

// The section read from AXml, whose root element is the channel element.
inline std::unique_ptr<TChannelSection> ReadReportsSection(const QString& AXml, bool AHasBivane = false,
                                                           bool AIsISO = false)
{
    core::TXMLSetup xml;
    xml.LoadFromString(AXml, true);
    auto section = std::make_unique<TChannelSection>();
    section->HasBivane = AHasBivane;
    section->IsISO17025Calibration = AIsISO;
    section->ReadXML(xml, xml.StartNode());
    return section;
}

// "caption [unit]=value" per printed column, up to the first empty caption.
inline QStringList ReportsRowColumns(const TTestData& ARow)
{
    QStringList result;
    for (int i = 0; i < 12; ++i) {
        const QString caption = ARow.GetRealHeaderString(i);
        if (caption.isEmpty())
            break;
        const QString unit = ARow.GetRealUnitString(i);
        result << caption + (unit.isEmpty() ? QString() : QStringLiteral(" [") + unit + QLatin1Char(']'))
                      + QLatin1Char('=') + ARow.GetRealDataString(i);
    }
    return result;
}

inline QStringList ReportsGroupNames(const TChannelSection& ASection)
{
    QStringList result;
    for (const auto& group : ASection.TestGroups)
        result << group->Name + QLatin1Char(':') + QString::number(group->SortIndex) + QLatin1Char(':')
                      + QString::number(group->Tests.size());
    return result;
}

} // namespace velmora::reports::reportstests

#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"

namespace velmora::reports::reportstests {

// Pins the user's locale for one scope; back to the tests' English (United States) after it.
class TReportsScopedLocale {
public:
    explicit TReportsScopedLocale(const QLocale& ALocale) { Set(ALocale); }
    ~TReportsScopedLocale() { Set(QLocale(QLocale::English, QLocale::UnitedStates)); }
    TReportsScopedLocale(const TReportsScopedLocale&) = delete;
    TReportsScopedLocale& operator=(const TReportsScopedLocale&) = delete;

private:
    static void Set(const QLocale& ALocale)
    {
        core::SetUserLocale(ALocale);
        core::ReinitializeFormatSettings();
    }
};

// The rows of a tool's table below its "---" line.
inline QStringList ReportsToolTableRows(const QString& AOutput)
{
    QStringList rows = AOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (!rows.isEmpty() && !rows.front().startsWith(QLatin1String("---")))
        rows.pop_front();
    if (!rows.isEmpty())
        rows.pop_front();
    return rows;
}

} // namespace velmora::reports::reportstests
