// Fixtures of the property view tests: a template chain on its own bit array and basic header
// (manufacturer 106), record access that must succeed, and a record of initial settings with
// every field at its none value.
#pragma once

#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::teds::viewstest {

struct TViewsChain {
    TViewsChain() : Chain(&Bits, &Header, TTedsProps{}) { Header.InitKVProps(); }

    TTemplate& At(std::int32_t AIndex) { return *Chain.Items(AIndex); }
    // Appends a template; fails the test for an unknown kind.
    TTemplate& Add(std::int32_t ATID, std::int32_t AMID = 0)
    {
        const std::int32_t idx = Chain.AddEmptyTemplate(ATID, AMID, 0);
        EXPECT_GE(idx, 0) << "template " << AMID << "/" << ATID;
        return *Chain.Items(idx < 0 ? 0 : idx);
    }
    std::int32_t UsedCount()
    {
        std::int32_t n = 0;
        while (n < Chain.Count() && At(n).Used())
            ++n;
        return n;
    }

    TTedsHeader Header;
    TDataBitArray Bits;
    TTemplateArray Chain;
};

// Record writes of a fixture: a select case or value that the template must hold.
inline void ViewsSetCase(TTemplate& ATemplate, const char* AID, std::int64_t ACase)
{
    ASSERT_TRUE(ATemplate.SetRecordInteger(AID, ACase)) << AID;
}
inline void ViewsSetReal(TTemplate& ATemplate, const char* AID, double AValue)
{
    ASSERT_TRUE(ATemplate.SetRecordDouble(AID, AValue)) << AID;
}

// Every field at the value that means "not given".
inline TInitProps ViewsNoneInitProps()
{
    constexpr double none = -9999;
    constexpr double inf = std::numeric_limits<double>::infinity();
    TInitProps p;
    p.AmplExcVal = p.AmplExcMin = p.AmplExcMax = none;
    p.AmplExtShuntResistor = p.AmplExtShuntPower = none;
    p.AmplBrResistance = p.AmplBrShuntOhm = p.AmplBrSensorOffset = none;
    p.AmplHPFilter = p.AmplFilter = none;
    p.AmplFilterOrder = -9999;
    p.AmplBivane = -1;
    p.AmplBrActiveLegPos = true;
    p.AmplBrWires = -9999;
    p.ChScale = 1;
    p.ChOffset = 0;
    p.ElecX1 = p.ElecX2 = p.PhysY1 = p.PhysY2 = none;
    p.ChBridgeCorrF = p.ChKFactor = p.ChBridgeFactor = p.ChYoungsModule = none;
    p.ChShuntCalTarget = p.ChShuntCalResistor = none;
    p.ChSensorMinLimit = -inf;
    p.ChSensorMaxLimit = inf;
    p.ChSR_Hz = p.ChSR_Div = p.ChGroup = p.ChDecimals = p.ChColor = -9999;
    p.ChWarnLow = p.ChCriticalLow = -inf;
    p.ChWarnHigh = p.ChCriticalHigh = p.ChHysteresis = p.ChHoldTime = inf;
    p.SensorNewCalDate = 45000; // 14 March 2023
    p.SensorNewCalPeriod = 365;
    p.SensorNewCalInitials = QStringLiteral("AB");
    return p;
}

} // namespace velmora::teds::viewstest
