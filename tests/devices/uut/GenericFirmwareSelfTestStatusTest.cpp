// The self-test list of a device: lookup by number and the re-declaration of tests.
#include "devices/uut/GenericFirmwareSelfTestStatus.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

// Reduces a list to its test numbers, so that one comparison checks membership and order together.
// The tests build a list through CreateOrUpdate, change a test's reading and declare the same
// number again. What counts is that a repeated number reuses the object and its place, while a new
// number is appended.
std::vector<std::int32_t> SelfTestIds(const TGenericFirmwareSelfTestStatusList& AList)
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.push_back(AList.Items(i)->Id());
    return ids;
}

TEST(GenericFirmwareSelfTestStatusList, IndexOfFindsTheFirstTestOrAnswersMinusOne)
{
    TGenericFirmwareSelfTestStatusList list;
    EXPECT_EQ(list.IndexOf(0), -1);
    list.CreateOrUpdate(3, "a", "");
    list.CreateOrUpdate(9, "b", "");
    EXPECT_EQ(list.IndexOf(9), 1);
    EXPECT_EQ(list.IndexOf(4), -1);
}

TEST(GenericFirmwareSelfTestStatusList, DeclaringATestAgainResetsItsReadingInPlace)
{
    TGenericFirmwareSelfTestStatusList list;
    // The pointer stays usable after the second declaration, since that call answers the same
    // object instead of a new one.
    TGenericFirmwareSelfTestStatus* test = list.CreateOrUpdate(4, "Old", "old text");
    EXPECT_FALSE(test->Tested());
    EXPECT_TRUE(test->TestedRegister().isEmpty());
    test->SetStatus(true, true);
    test->SetTestedRegister("0x0F");
    test->SetResultRegister("0x01");
    EXPECT_EQ(list.CreateOrUpdate(4, "Supply", "Supply voltage out of range"), test);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(test->Id(), 4);
    EXPECT_EQ(test->Name(), "Supply");
    EXPECT_EQ(test->Description(), "Supply voltage out of range");
    EXPECT_FALSE(test->Tested());
    EXPECT_FALSE(test->Result());
    EXPECT_TRUE(test->TestedRegister().isEmpty());
    EXPECT_TRUE(test->ResultRegister().isEmpty());
}

TEST(GenericFirmwareSelfTestStatusList, ALargerDeclarationKeepsTheKnownTestsAndAppendsTheNewOne)
{
    TGenericFirmwareSelfTestStatusList list;
    for (std::int32_t id : {1, 4, 6})
        list.CreateOrUpdate(id, QString::number(id), "");
    // Index 2 holds test 6. Declaring 1, 4, 6 and 7 afterwards must keep this object there and
    // forget its status.
    TGenericFirmwareSelfTestStatus* six = list.Items(2);
    six->SetStatus(true, false);
    for (std::int32_t id : {1, 4, 6, 7})
        list.CreateOrUpdate(id, QString::number(id), "");
    EXPECT_EQ(SelfTestIds(list), (std::vector<std::int32_t>{1, 4, 6, 7}));
    EXPECT_EQ(list.Items(2), six);
    EXPECT_FALSE(six->Tested());
}

} // namespace
} // namespace velmora::devices
