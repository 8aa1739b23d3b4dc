// Instrument settings and records: element names, order and defaults in both directions, the due
// date moving between locales, and the report order of records.
#include "instruments/settings/ExtDevice.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/settings/ExtDeviceProps.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora::instruments {
namespace {

QStringList ChildNames(core::TXMLSetup& ASetup, core::PVzNode ANode)
{
    QStringList names;
    for (int i = 0; i < ASetup.GetChildCount(ANode); ++i)
        names << ASetup.GetNodeName(ASetup.GetChild(ANode, i));
    return names;
}

QString ChildText(core::TXMLSetup& ASetup, core::PVzNode ANode, const QString& AName)
{
    core::PVzNode child = ASetup.FindNode(ANode, AName);
    return child ? ASetup.GetNodeText(child) : QStringLiteral("<missing>");
}

// Writes AProps with defaults kept (so every element shows) into a fresh document.
template <typename TProps>
void WriteAll(core::TXMLSetup& ASetup, TProps& AProps, bool AWriteDefault = true)
{
    ASetup.CreateXmlDocument(QStringLiteral("Instrument"), 1);
    ASetup.SetWriteDefault(AWriteDefault);
    AProps.UpdateXML(ASetup, ASetup.StartNode());
}

template <typename TProps>
void ReadFrom(const QString& AXml, TProps& AProps)
{
    core::TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(AXml, true));
    setup.SetWrite(false);
    AProps.UpdateXML(setup, setup.StartNode());
}

TEST(InstrumentProps, ElementsComeInTheirOrderForEveryKind)
{
    struct TCase {
        const char* Name;
        std::function<void(core::TXMLSetup&)> Write;
        QStringList Elements;
    };
    const QStringList base{"Used", "DueDate", "CertificateNo"};
    const TCase cases[] = {
        {"signal generator", [](core::TXMLSetup& s) { TSignalGeneratorProps p; WriteAll(s, p); }, base + QStringList{"SerialPort"}},
        {"function generator", [](core::TXMLSetup& s) { TFunctionGeneratorProps p; WriteAll(s, p); },
         base + QStringList{"Address", "Port", "SerialNumber"}},
        {"multimeter", [](core::TXMLSetup& s) { TMultimeterProps p; WriteAll(s, p); },
         base + QStringList{"Type", "SerialPort", "Address", "SerialNumber"}},
        {"test board", [](core::TXMLSetup& s) { TDuvEziProps p; WriteAll(s, p); },
         base + QStringList{"Type", "SerialPort", "SerialNumber", "ChargeAdapterType"}},
        {"timing source", [](core::TXMLSetup& s) { TTimingSourceProps p; WriteAll(s, p); },
         base + QStringList{"Name", "Company", "SerialNumber", "Uncertainty", "Description"}},
        {"inclinometer", [](core::TXMLSetup& s) { TInclinometerProps p; WriteAll(s, p); },
         base + QStringList{"Description", "Manufacturer", "Model", "SerialNumber"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        core::TXMLSetup setup;
        c.Write(setup);
        EXPECT_EQ(ChildNames(setup, setup.StartNode()), c.Elements);
    }
}

TEST(InstrumentProps, DefaultsOfFreshAndOfLoadedObjectsDiffer)
{
    TMultimeterProps fresh;
    EXPECT_EQ(fresh.MultimeterType(), mtAgilent34410A);
    EXPECT_EQ(fresh.IPAddress(), QString());
    TMultimeterProps loaded;
    ReadFrom(QStringLiteral("<Multimeter/>"), loaded);
    EXPECT_EQ(loaded.MultimeterType(), mtAgilent34401A) << "a file without Type selects the 34401A";
    EXPECT_EQ(loaded.IPAddress(), QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(loaded.Used());
    EXPECT_EQ(loaded.CertificateNumber(), QStringLiteral("/"));
    EXPECT_EQ(loaded.DueDate(), 0.0);

    TFunctionGeneratorProps generator;
    EXPECT_EQ(generator.IPAddress(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(generator.Port(), 5025);
    ReadFrom(QStringLiteral("<FunctionGenerator/>"), generator);
    EXPECT_EQ(generator.IPAddress(), QString());

    TDuvEziProps board;
    ReadFrom(QStringLiteral("<Board><Type>3</Type><ChargeAdapterType>2</ChargeAdapterType></Board>"), board);
    EXPECT_EQ(board.DuvEziType(), cbtDuvEzi3);
    EXPECT_EQ(board.ChargeAdapterType(), 2);
    ReadFrom(QStringLiteral("<Board/>"), board);
    EXPECT_EQ(board.DuvEziType(), cbtDuvEzi2);
    EXPECT_EQ(board.ChargeAdapterType(), 1);

    // Values equal to their defaults are not written (the settings file's usual mode).
    core::TXMLSetup setup;
    TMultimeterProps m;
    ReadFrom(QStringLiteral("<Multimeter/>"), m);
    WriteAll(setup, m, false);
    EXPECT_EQ(ChildNames(setup, setup.StartNode()), QStringList());
    m.SetMultimeterType(mtAgilent34410A);
    m.SetUsed(false);
    WriteAll(setup, m, false);
    EXPECT_EQ(ChildNames(setup, setup.StartNode()), (QStringList{"Used", "Type"}));
    EXPECT_EQ(ChildText(setup, setup.StartNode(), QStringLiteral("Type")), QStringLiteral("0"));
}

TEST(InstrumentProps, WrittenOnlyDescriptionsAndTheInclinometerTypeAfterLoading)
{
    core::TXMLSetup setup;
    TInclinometerProps inclinometer;
    inclinometer.SetInclinometerType(itStaticInclinometer);
    WriteAll(setup, inclinometer);
    EXPECT_EQ(ChildText(setup, setup.StartNode(), QStringLiteral("Description")), QStringLiteral("Static inclinometer"));
    inclinometer.SetInclinometerType(itStaticInclinometer);
    ReadFrom(QStringLiteral("<I><Description>Static inclinometer</Description><Model>X1</Model></I>"), inclinometer);
    EXPECT_EQ(inclinometer.InclinometerType(), itPrecisionLevel);
    EXPECT_EQ(inclinometer.Model(), QStringLiteral("X1"));

    TTimingSourceProps timing;
    WriteAll(setup, timing);
    EXPECT_EQ(ChildText(setup, setup.StartNode(), QStringLiteral("Description")), QStringLiteral("PPS timing source"));
    ReadFrom(QStringLiteral("<T><Description>Other</Description><Uncertainty>1.5e-7</Uncertainty></T>"), timing);
    EXPECT_EQ(timing.Description(), QStringLiteral("PPS timing source"));
    EXPECT_DOUBLE_EQ(timing.Uncertainty(), 1.5e-7);
}

TEST(InstrumentDueDates, WrittenUnderOneLocaleReadBackUnderAnother)
{
    const core::TDateTime due = core::EncodeDate(2027, 3, 1);
    QString text;
    {
        TScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
        core::TXMLSetup setup;
        TSignalGeneratorProps props;
        props.SetDueDate(due);
        WriteAll(setup, props);
        EXPECT_EQ(ChildText(setup, setup.StartNode(), QStringLiteral("DueDate")), QStringLiteral("01.03.2027"));
        setup.SaveToString(text, false);
    }
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Japanese, QLocale::Japan),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        TScopedLocale scoped(locale);
        TSignalGeneratorProps back;
        ReadFrom(text, back);
        EXPECT_EQ(back.DueDate(), due);
    }
}

TEST(InstrumentDueDates, FixedFormFirstThenTheLocaleFormThenZero)
{
    TScopedLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
    struct TCase {
        const char* Text;
        core::TDateTime Expected;
    };
    const TCase cases[] = {
        {"01.03.2027", core::EncodeDate(2027, 3, 1)},
        {"3/1/2027", core::EncodeDate(2027, 3, 1)}, // an older file in this station's short form
        {"0", 0},
        {"", 0},
        {"31.02.2027", 0},
        {"soon", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TMultimeterProps props;
        ReadFrom(QStringLiteral("<M><DueDate>%1</DueDate></M>").arg(QLatin1String(c.Text)), props);
        EXPECT_EQ(props.DueDate(), c.Expected);
    }
    EXPECT_EQ(DueDateToText(0), QStringLiteral("0"));
    EXPECT_EQ(DueDateToText(core::EncodeDate(2027, 3, 1)), QStringLiteral("01.03.2027"));
}

TEST(InstrumentRecord, LeavesOutDefaultsAfterTheIdentityAndWritesTheDueDateInTheFixedForm)
{
    TScopedLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
    core::TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Device"), 1);
    setup.SetWriteDefault(true);
    TExtDevice plain;
    plain.InitDevice(QStringLiteral("Maker"), QStringLiteral("5520A"), QStringLiteral("Calibrator"),
                     QStringLiteral("123"), 0, QStringLiteral("/"), QString(), QString());
    plain.UpdateXML(setup, setup.StartNode());
    EXPECT_EQ(ChildNames(setup, setup.StartNode()),
              (QStringList{"DeviceCompany", "DeviceName", "DeviceDescription", "DeviceSerial"}));
    EXPECT_TRUE(setup.WriteDefault()) << "the switch is restored";

    setup.CreateXmlDocument(QStringLiteral("Device"), 1);
    setup.SetWriteDefault(true);
    TExtDevice empty;
    empty.UpdateXML(setup, setup.StartNode());
    EXPECT_EQ(ChildNames(setup, setup.StartNode()),
              (QStringList{"DeviceCompany", "DeviceName", "DeviceDescription", "DeviceSerial", "CertificateNo"}))
        << "a fresh record's empty certificate differs from the default \"/\"";

    setup.CreateXmlDocument(QStringLiteral("Device"), 1);
    TExtDevice full;
    full.InitDevice(QStringLiteral("Maker"), QStringLiteral("5520A"), QStringLiteral("Calibrator"),
                    QStringLiteral("123"), core::EncodeDate(2027, 3, 1), QStringLiteral("C-77"), QStringLiteral("1.2"),
                    QStringLiteral("B"));
    full.UpdateXML(setup, setup.StartNode());
    EXPECT_EQ(ChildNames(setup, setup.StartNode()),
              (QStringList{"DeviceCompany", "DeviceName", "DeviceDescription", "DeviceSerial", "FWVersion",
                           "HWVersion", "CertificateNo", "DueDate"}));
    EXPECT_EQ(ChildText(setup, setup.StartNode(), QStringLiteral("DueDate")), QStringLiteral("01.03.2027"));

    QString xml;
    setup.SaveToString(xml, false);
    TScopedLocale::Set(QLocale(QLocale::German, QLocale::Germany));
    TExtDevice back;
    core::TXMLSetup reader;
    ASSERT_TRUE(reader.LoadFromString(xml, true));
    reader.SetWrite(false);
    back.UpdateXML(reader, reader.StartNode());
    EXPECT_EQ(back.CalExpDate(), core::EncodeDate(2027, 3, 1));
    EXPECT_EQ(back.CertificateNo(), QStringLiteral("C-77"));
    EXPECT_EQ(back.FWVer(), QStringLiteral("1.2"));

    TExtDevice keep;
    keep.SetCalExpDate(42);
    ASSERT_TRUE(reader.LoadFromString(QStringLiteral("<Device><DueDate>n/a</DueDate></Device>"), true));
    reader.SetWrite(false);
    keep.UpdateXML(reader, reader.StartNode());
    EXPECT_EQ(keep.CalExpDate(), 42.0) << "a text that is no date leaves the date";
    EXPECT_EQ(keep.CertificateNo(), QStringLiteral("/"));
}

TEST(InstrumentRecord, AssignLeavesTheVersionsAndTheComparerOrdersBySerialDescriptionNameCompany)
{
    TExtDevice source;
    source.InitDevice("C", "N", "D", "S", 5, "Cert", "FW", "HW");
    TExtDevice target;
    target.SetFWVer(QStringLiteral("mine"));
    target.Assign(source);
    EXPECT_EQ(target.Serial(), QStringLiteral("S"));
    EXPECT_EQ(target.CertificateNo(), QStringLiteral("Cert"));
    EXPECT_EQ(target.CalExpDate(), 5.0);
    EXPECT_EQ(target.FWVer(), QStringLiteral("mine"));
    EXPECT_EQ(target.HWVer(), QString());

    auto make = [](const char* ASerial, const char* ADescription, const char* AName, const char* ACompany) {
        TExtDevice d;
        d.InitDevice(ACompany, AName, ADescription, ASerial, 0, "", "", "");
        return d;
    };
    std::vector<TExtDevice> list{make("2", "A", "A", "A"), make("1", "B", "B", "A"), make("1", "B", "A", "Z"),
                                 make("1", "a", "Z", "Z"), make("1", "B", "A", "Y")};
    std::sort(list.begin(), list.end(), TExtDeviceDataComparer());
    QStringList order;
    for (const TExtDevice& d : list)
        order << d.Serial() + d.Description() + d.Name() + d.Company();
    EXPECT_EQ(order, (QStringList{"1BAY", "1BAZ", "1BBA", "1aZZ", "2AAA"})) << "exact code-unit order: B before a";
}

} // namespace
} // namespace velmora::instruments
