// What the procedure engine's tests share: a registered options object for the length of a test.
#pragma once

#include "core/options/CalOptionsUnit.h"

#include <gtest/gtest.h>

namespace velmora::procedure::proceduretests {

class ProcedureOptionsFixture : public ::testing::Test {
protected:
    void SetUp() override { core::SetCalOptions(&FOptions); }
    void TearDown() override { core::SetCalOptions(nullptr); }
    core::TCalOptions FOptions;
};

} // namespace velmora::procedure::proceduretests
