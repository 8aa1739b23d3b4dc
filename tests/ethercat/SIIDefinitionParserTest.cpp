// ESI file names of firmware packages: the parsed items and the choice of a device's one file.
#include "ethercat/SIIDefinitionParserUnit.h"

#include "EthercatTestSupport.h"

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

TEST(TSIIFileDescriptionTest, NamePartsParseIntoTheirItems)
{
    struct TCase {
        const char* Name;
        const char* Family;     // nullptr: invalid
        const char* Device;
        int Bus;                // -1: invalid
        long long Revision;     // -1: invalid
        const char* Description;
        int Latest;             // -1 invalid, 0 clear, 1 set
        const char* Item;
    };
    const TCase cases[] = {
        {"C:\\pkg\\PELMIRi_8xSTG_bus2_rev0x0001000A_descfirst_latest.sii", "PELMIRi", "8xSTG", 2, 65546, "first", 1,
         "PELMIRi 8xSTG Bus:2 Rev:0x0001000A Desc:first [Latest]"},
        {"/pkg/Tavren_STG_rev12_old.sii", "Tavren", "STG", -1, 12, nullptr, 0, "Tavren STG Rev:0x0000000C"},
        {"Tavren_LV_revX.sii", "Tavren", "LV", -1, -1, nullptr, 0, "Tavren LV"},
        {"Tavren_LV_busB_rev0x.sii", "Tavren", "LV", -1, -1, nullptr, 0, "Tavren LV"},
        {"Tavren_LV_rev4294967296.sii", "Tavren", "LV", -1, -1, nullptr, 0, "Tavren LV"},
        {"plainname.sii", nullptr, nullptr, -1, -1, nullptr, -1, "plainname"},
        {"a.sii.sii", nullptr, nullptr, -1, -1, nullptr, -1, "a"},
        {"Tavren__bus1", "Tavren", "", 1, -1, nullptr, 0, "Tavren  Bus:1"},
    };
    for (const TCase& c : cases) {
        TSIIFileDescription d;
        d.SetFileName(QString::fromLatin1(c.Name));
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(d.DeviceFamilyValid(), c.Family != nullptr);
        EXPECT_EQ(d.DeviceFamily(), QString::fromLatin1(c.Family != nullptr ? c.Family : ""));
        EXPECT_EQ(d.DeviceName(), QString::fromLatin1(c.Device != nullptr ? c.Device : ""));
        EXPECT_EQ(d.BusNumberValid(), c.Bus >= 0);
        EXPECT_EQ(d.BusNumber(), c.Bus >= 0 ? c.Bus : 0);
        EXPECT_EQ(d.RevisionValid(), c.Revision >= 0);
        EXPECT_EQ(d.Revision(), c.Revision >= 0 ? std::uint32_t(c.Revision) : 0u);
        EXPECT_EQ(d.DescriptionValid(), c.Description != nullptr);
        EXPECT_EQ(d.LatestValid(), c.Latest >= 0);
        EXPECT_EQ(d.Latest(), c.Latest == 1);
        EXPECT_EQ(d.ItemDescription(), QString::fromLatin1(c.Item));
    }
    // Setting a new name forgets the old items.
    TSIIFileDescription d;
    d.SetFileName(QStringLiteral("Tavren_LV_bus2.sii"));
    d.SetFileName(QStringLiteral("x.sii"));
    EXPECT_FALSE(d.BusNumberValid());
    EXPECT_FALSE(d.DeviceFamilyValid());
}

TEST(TSIIFileDescriptionTest, MatchingTable)
{
    TEthercatLogCapture log;
    struct TCase {
        QStringList Names;
        const char* FullName;
        int Bus;
        const char* Type;
        const char* Want;
    };
    const QStringList pair = {QStringLiteral("/p/Tavren_STG_bus1.sii"), QStringLiteral("/p/Tavren_STG_bus2.sii")};
    const TCase cases[] = {
        {pair, "Tavren STG", 2, "", "/p/Tavren_STG_bus2.sii"},
        {pair, "Tavren STG", 1, "", "/p/Tavren_STG_bus1.sii"},
        {{QStringLiteral("Tavren_STG.sii")}, "Tavren STG", 1, "", "Tavren_STG.sii"},
        {{QStringLiteral("Tavren_STG.sii")}, "Tavren STG", 0, "", "Tavren_STG.sii"},
        {{QStringLiteral("Tavren_STG.sii")}, "Tavren STG", 3, "", ""},
        {{QStringLiteral("PELMIRi_8xSTG.sii")}, "PELMIRi-8xSTG", 1, "", "PELMIRi_8xSTG.sii"},
        {{QStringLiteral("Other_8xSTG.sii")}, "PELMIR 8xSTG gate", 1, "", "Other_8xSTG.sii"},
        {{QStringLiteral("Other_8xSTG.sii")}, "PELMIR 8xSTG", 1, "", ""},
        {{QStringLiteral("PELMIR_R8_bus1.sii")}, "PELMIRr R8", 1, "", ""},
        {{QStringLiteral("PELMIRr_R8_bus1.sii")}, "PELMIRr R8", 1, "", "PELMIRr_R8_bus1.sii"},
        // By device type: contained, or the first two parts equal.
        {{QStringLiteral("X_PLMR-4UNI_rev3.sii")}, "Some device", 1, "plmr-4uni", "X_PLMR-4UNI_rev3.sii"},
        {{QStringLiteral("TAVR_STG_rev3.sii")}, "Some device", 1, "tavr-stg-b", "TAVR_STG_rev3.sii"},
        {{QStringLiteral("TAV_STG_rev3.sii")}, "Some device", 1, "tav-stg-b", ""},
        {{QStringLiteral("TAVR_STG_rev3.sii")}, "Generic Marokin device", 1, "tavr-stg", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TSIIFileDescription::GetMatchedEsiFilename(c.Names, QString::fromLatin1(c.FullName), c.Bus,
                                                             QString::fromLatin1(c.Type)),
                  QString::fromLatin1(c.Want))
            << c.FullName << " bus " << c.Bus << " type " << c.Type;
    EXPECT_TRUE(log.LinesContaining(QStringLiteral("Found more than one ESI file")).isEmpty());

    // Two matches: empty and the error line.
    EXPECT_EQ(TSIIFileDescription::GetMatchedEsiFilename({QStringLiteral("Tavren_STG_rev1.sii"), QStringLiteral("Tavren_STG_rev2.sii")},
                                                         QStringLiteral("Tavren STG"), 1, QString()),
              QString());
    EXPECT_EQ(log.LinesContaining(QStringLiteral(
                  "Found more than one ESI file to upload. Update terminated! Please check update package and try again."))
                  .size(),
              1);
}
