// Charge adapters: the record from the TEDS text, the settings elements
// with their merge by serial number, the channel assignments, and the list files.
#include "instruments/uncertainty/ChargeAdapterProps.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::instruments {
namespace {

using core::EncodeDate;
using core::TXMLSetup;

// The text form of an adapter's TEDS: token, TAB, value, TAB per line.
QString TedsText(const QString& ASerialNumber, const QString& ACapacitance, const QString& ADate,
                 const QString& APeriod)
{
    QString text;
    if (!ASerialNumber.isNull())
        text += QStringLiteral("%MDEF_CalCapacitorSerialNr\t") + ASerialNumber + QStringLiteral("\t\r\n");
    text += QStringLiteral("%MDEF_CalCapacitorValue\t") + ACapacitance + QStringLiteral("\tnF\r\n");
    text += QStringLiteral("%MDEF_CalCapacitorCertificateID\tC-77\t\r\n");
    text += QStringLiteral("%CalDate\t") + ADate + QStringLiteral("\t\r\n");
    text += QStringLiteral("%CalInitials\tXY\t\r\n");
    text += QStringLiteral("%CalPeriod\t") + APeriod + QStringLiteral("\t\r\n");
    return text;
}

std::unique_ptr<TChargeAdapterProps> Adapter(const QString& ASerialNumber, double ACapacitance)
{
    auto adapter = std::make_unique<TChargeAdapterProps>();
    adapter->SetSerialNumber(ASerialNumber);
    adapter->SetCapacitorValue(ACapacitance);
    adapter->SetCalDate(EncodeDate(2024, 3, 15));
    return adapter;
}

// Reads a list from an XML text whose root holds the list's elements.
void ReadList(TChargeAdapterPropsList& AList, const QString& AXml)
{
    TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(AXml, false));
    setup.SetWrite(false);
    AList.UpdateXML(setup, setup.StartNode());
}

TEST(ChargeAdapterProps, CreatedWithDefaultsAndExpiryFollowsDateAndPeriod)
{
    TChargeAdapterProps adapter;
    EXPECT_EQ(adapter.SerialNumber(), QStringLiteral("0"));
    EXPECT_EQ(adapter.CalPeriod(), 365);
    EXPECT_EQ(adapter.ExpDate(), 365.0);
    EXPECT_FALSE(adapter.Initialized());

    adapter.SetCalDate(EncodeDate(2024, 1, 1));
    EXPECT_EQ(adapter.ExpDate(), EncodeDate(2024, 12, 31)); // 2024 has 366 days
    adapter.SetCalPeriod(31);
    EXPECT_EQ(adapter.ExpDate(), EncodeDate(2024, 2, 1));
}

TEST(ChargeAdapterProps, ReadsTheTedsText)
{
    TChargeAdapterProps adapter;
    adapter.SetCalInitials(QStringLiteral("AB"));
    adapter.ReadProps(TedsText(QStringLiteral("SN-4711"), QStringLiteral("1.02"), QStringLiteral("15.03.2024"),
                               QStringLiteral("730")));
    EXPECT_TRUE(adapter.Initialized());
    EXPECT_EQ(adapter.SerialNumber(), QStringLiteral("SN-4711"));
    EXPECT_DOUBLE_EQ(adapter.CapacitorValue(), 1020.0);
    EXPECT_EQ(adapter.CertNumber(), QStringLiteral("C-77"));
    EXPECT_EQ(adapter.CalDate(), EncodeDate(2024, 3, 15));
    EXPECT_EQ(adapter.CalPeriod(), 730);
    EXPECT_EQ(adapter.ExpDate(), EncodeDate(2024, 3, 15) + 730);
    EXPECT_EQ(adapter.CalInitials(), QStringLiteral("AB")); // not part of the text form

    // The fixed format holds whatever the user's locale.
    core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    adapter.ReadProps(TedsText(QStringLiteral("SN-4712"), QStringLiteral("2.5"), QStringLiteral("16.03.2024"),
                               QStringLiteral("1")));
    core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_DOUBLE_EQ(adapter.CapacitorValue(), 2500.0);
    EXPECT_EQ(adapter.CalDate(), EncodeDate(2024, 3, 16));

    // No number and no period: both 0.
    adapter.ReadProps(TedsText(QStringLiteral("SN-1"), QStringLiteral("n/a"), QStringLiteral("01.02.2023"),
                               QStringLiteral("")));
    EXPECT_EQ(adapter.CapacitorValue(), 0.0);
    EXPECT_EQ(adapter.CalPeriod(), 0);
    EXPECT_EQ(adapter.ExpDate(), EncodeDate(2023, 2, 1));
}

TEST(ChargeAdapterProps, TedsTextWithoutSerialNumberOrWithABadDate)
{
    TChargeAdapterProps adapter;
    adapter.SetCapacitorValue(5.0);
    adapter.SetInitialized(true);
    adapter.ReadProps(TedsText(QString(), QStringLiteral("1.02"), QStringLiteral("15.03.2024"), QStringLiteral("730")));
    EXPECT_FALSE(adapter.Initialized());
    EXPECT_EQ(adapter.CapacitorValue(), 5.0);
    EXPECT_EQ(adapter.SerialNumber(), QStringLiteral("0"));

    // A serial token without the closing TAB has no value either.
    adapter.ReadProps(QStringLiteral("%MDEF_CalCapacitorSerialNr\tSN-9"));
    EXPECT_FALSE(adapter.Initialized());

    EXPECT_THROW(adapter.ReadProps(TedsText(QStringLiteral("SN-2"), QStringLiteral("1"), QStringLiteral("2024-03-15"),
                                            QStringLiteral("1"))),
                 core::EConvertError);
}

TEST(ChargeAdapterPropsList, SettingsRoundTripKeepsRecordsExpiryAndAssignments)
{
    TChargeAdapterPropsList list;
    list.Add(Adapter(QStringLiteral("A1"), 1000.0)).SetExpDate(EncodeDate(2030, 1, 1));
    list.Add(Adapter(QStringLiteral("B2"), 2000.0)).SetCalInitials(QStringLiteral("QQ"));
    list.Assignments()[0] = QStringLiteral("B2");
    list.Assignments()[3] = QStringLiteral("A1");

    QString xml;
    {
        TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Settings"), 1);
        core::PVzNode node = setup.UpdateNode(setup.StartNode(), QStringLiteral("ChargeAdapters"));
        setup.CreateNode(node, QStringLiteral("Stale"), true);
        list.UpdateXML(setup, node);
        setup.SaveToString(xml, true);
    }
    EXPECT_FALSE(xml.contains(QStringLiteral("Stale")));

    TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(xml, false));
    setup.SetWrite(false);
    TChargeAdapterPropsList loaded;
    loaded.UpdateXML(setup, setup.UpdateNode(setup.StartNode(), QStringLiteral("ChargeAdapters")));
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Items(0).SerialNumber(), QStringLiteral("A1"));
    EXPECT_EQ(loaded.Items(0).CapacitorValue(), 1000.0);
    EXPECT_EQ(loaded.Items(0).CalDate(), EncodeDate(2024, 3, 15));
    EXPECT_EQ(loaded.Items(0).ExpDate(), EncodeDate(2030, 1, 1)); // as stored, not recomputed
    EXPECT_TRUE(loaded.Items(0).Initialized());
    EXPECT_EQ(loaded.Items(1).CalInitials(), QStringLiteral("QQ"));
    EXPECT_EQ(loaded.Assignments(), (QStringList{QStringLiteral("B2"), QStringLiteral("/"), QStringLiteral("/"),
                                                 QStringLiteral("A1"), QStringLiteral("/"), QStringLiteral("/"),
                                                 QStringLiteral("/"), QStringLiteral("/")}));
}

TEST(ChargeAdapterPropsList, ReadingMergesBySerialNumberAndValidatesAssignments)
{
    TChargeAdapterPropsList list;
    list.Add(Adapter(QStringLiteral("OLD"), 1.0)); // cleared by reading
    ReadList(list, QStringLiteral(
        "<ChargeAdapters>"
        "<Adapter><SN>A1</SN><Capacitor>1000</Capacitor><CalDate>2024-03-15</CalDate></Adapter>"
        "<Other><SN>X</SN></Other>"
        "<Adapter><SN>B2</SN><Capacitor>2000.5</Capacitor></Adapter>"
        "<Adapter><SN>A1</SN><Capacitor>1100</Capacitor><CalPeriod>30</CalPeriod></Adapter>"
        "<Assigned><Item Index=\"0\">A1</Item><Item Index=\"1\">ZZ</Item><Item Index=\"2\">B2</Item></Assigned>"
        "</ChargeAdapters>"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(QStringLiteral("OLD")), -1);
    EXPECT_EQ(list.Items(0).SerialNumber(), QStringLiteral("A1"));
    EXPECT_EQ(list.Items(0).CapacitorValue(), 1100.0); // the later element's values, all of them
    EXPECT_EQ(list.Items(0).CalPeriod(), 30);
    EXPECT_EQ(list.Items(0).CalDate(), 0.0);
    EXPECT_EQ(list.Items(1).CapacitorValue(), 2000.5);
    EXPECT_EQ(list.FindBySerialNumber(QStringLiteral("B2")), &list.Items(1));
    EXPECT_EQ(list.FindBySerialNumber(QStringLiteral("b2")), nullptr);
    EXPECT_EQ(list.Assignments(), (QStringList{QStringLiteral("A1"), QStringLiteral("/"), QStringLiteral("B2"),
                                               QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/"),
                                               QStringLiteral("/"), QStringLiteral("/")}));
}

TEST(ChargeAdapterPropsList, AssignCopiesRecordsAndAssignments)
{
    TChargeAdapterPropsList source;
    source.Add(Adapter(QStringLiteral("A1"), 1.0)).SetInitialized(true);
    source.Assignments()[7] = QStringLiteral("A1");
    TChargeAdapterPropsList copy;
    copy.Add(Adapter(QStringLiteral("GONE"), 2.0));
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_NE(&copy.Items(0), &source.Items(0));
    EXPECT_TRUE(copy.Items(0).Initialized());
    EXPECT_EQ(copy.Assignments().at(7), QStringLiteral("A1"));
}

class ChargeAdapterFiles : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString Path(const char* AName) const { return FDir.filePath(QString::fromLatin1(AName)); }

    static void WriteFile(const QString& APath, const char* AText)
    {
        QFile file(APath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }
};

TEST_F(ChargeAdapterFiles, ExportThenImportUpdatesKnownAdaptersInPlace)
{
    TChargeAdapterPropsList station;
    station.Add(Adapter(QStringLiteral("A1"), 1000.0));
    station.Add(Adapter(QStringLiteral("B2"), 2000.0));
    station.Add(Adapter(QStringLiteral("C3"), 3000.0));
    ASSERT_TRUE(station.ExportXML({2, 0, 9}, Path("part.xml")));

    TXMLSetup check;
    check.LoadXMLDocument(Path("part.xml"));
    EXPECT_EQ(check.GetNodeName(check.StartNode()), QStringLiteral("Velmora"));
    core::PVzNode exported = check.FindIndexNode(check.StartNode(), QStringLiteral("ChargeAdapterList"),
                                                 QStringLiteral("Version"), QStringLiteral("1"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(check.GetChildCount(exported), 2);

    TChargeAdapterPropsList other;
    other.Add(Adapter(QStringLiteral("A1"), 1.0));
    TChargeAdapterProps* known = &other.Items(0);
    ASSERT_TRUE(other.ImportXML(Path("part.xml")));
    ASSERT_EQ(other.Count(), 2);
    EXPECT_EQ(&other.Items(0), known);
    EXPECT_EQ(known->CapacitorValue(), 1000.0);
    EXPECT_EQ(other.Items(1).SerialNumber(), QStringLiteral("C3"));

    // Importing the same file again changes nothing in length.
    ASSERT_TRUE(other.ImportXML(Path("part.xml")));
    EXPECT_EQ(other.Count(), 2);
}

TEST_F(ChargeAdapterFiles, ExportWithOnlyUnknownIndicesWritesAnEmptyList)
{
    TChargeAdapterPropsList station;
    for (const char* sn : {"A1", "B2", "C3"})
        station.Add(Adapter(QString::fromLatin1(sn), 1.0));
    ASSERT_TRUE(station.ExportXML({5}, Path("empty.xml")));
    TXMLSetup check;
    check.LoadXMLDocument(Path("empty.xml"));
    core::PVzNode exported = check.FindIndexNode(check.StartNode(), QStringLiteral("ChargeAdapterList"),
                                                 QStringLiteral("Version"), QStringLiteral("1"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(check.GetChildCount(exported), 0);

    ASSERT_TRUE(station.ExportXML({}, Path("all.xml")));
    TChargeAdapterPropsList imported;
    ASSERT_TRUE(imported.ImportXML(Path("all.xml")));
    EXPECT_EQ(imported.Count(), 3);

    EXPECT_FALSE(station.ExportXML({}, Path("missing-folder/all.xml")));
}

TEST_F(ChargeAdapterFiles, ImportRefusesMissingUnreadableAndForeignFiles)
{
    TChargeAdapterPropsList list;
    EXPECT_FALSE(list.ImportXML(Path("none.xml")));
    WriteFile(Path("v2.xml"), "<Velmora><ChargeAdapterList Version=\"2\"><Adapter><SN>A</SN></Adapter>"
                              "</ChargeAdapterList></Velmora>");
    EXPECT_FALSE(list.ImportXML(Path("v2.xml")));
    WriteFile(Path("broken.xml"), "<Velmora><ChargeAdapterList Version=\"1\">");
    EXPECT_FALSE(list.ImportXML(Path("broken.xml")));
    EXPECT_EQ(list.Count(), 0);

    WriteFile(Path("v1.xml"), "<Velmora><ChargeAdapterList Version=\"1\"><Adapter><SN>A</SN>"
                              "<Capacitor>1,5</Capacitor></Adapter></ChargeAdapterList></Velmora>");
    ASSERT_TRUE(list.ImportXML(Path("v1.xml")));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).CapacitorValue(), 1.5);
}

} // namespace
} // namespace velmora::instruments
