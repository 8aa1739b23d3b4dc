// The accuracy tables: which row a look-up takes at the edges of its ranges, the two formulas with
// their level conversion, the table files as the settings framework writes and reads them, and
// the procedure log's line for a look-up that finds no row.
#include "instruments/uncertainty/ExtDevicesUncertainties.h"

#include "core/ProgramFolder.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace velmora::instruments {
namespace {

// Rows with RelUncert 0 and distinct AbsUncert, quoted and asked at the standard level, so the
// result names the row that was taken.
template <typename TRow>
TRow& AddRow(TUncertaintyList<TRow>& ATable, double AMaxRange, double AAbs, double AMaxFrequency = 0)
{
    ATable.push_back(std::make_unique<TRow>());
    TRow& row = *ATable.back();
    row.MaxRange = AMaxRange;
    row.AbsUncert = AAbs;
    if constexpr (std::is_base_of_v<TACUncertainty, TRow>)
        row.MaxFrequency = AMaxFrequency;
    return row;
}

TEST(CoverageFactors, ConvertBetweenTheQuotedAndTheAskedLevel)
{
    EXPECT_DOUBLE_EQ(CoverageFactor(cl100_rectangular), std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(CoverageFactor(clStandard), 1.0);
    EXPECT_DOUBLE_EQ(CoverageFactor(static_cast<TConfidenceLevel>(9)), 0.0);

    TSignalGeneratorUncertainties table;
    EXPECT_EQ(table.InputConfidenceLevel(), cl95);
    EXPECT_EQ(table.OutputConfidenceLevel(), cl95_5);
    auto& row = AddRow(table.DCVoltageUncert(), 10, 5e-6);
    row.RelUncert = 1e-5;
    // (1 V * 1e-5 + 5e-6) / 2.5758293035489: quoted at 99 %, asked as standard uncertainty.
    EXPECT_NEAR(table.GetDCVoltageUncert(1.0, cl99, clStandard), 5.8234e-6, 5e-11);
    EXPECT_NEAR(table.GetDCVoltageUncert(-1.0, cl99, clStandard), 5.8234e-6, 5e-11) << "the value counts by magnitude";
    // The forms without levels use the object's: 95 % in, 95.5 % out.
    EXPECT_NEAR(table.GetDCVoltageUncert(1.0), 1.5e-5 / 1.95996398454005 * 2.0046544617651, 1e-15);
}

TEST(SignalGeneratorTable, RowSelectionAtTheEdgesOfEachTable)
{
    TSignalGeneratorUncertainties t;
    t.SetInputConfidenceLevel(clStandard);
    t.SetOutputConfidenceLevel(clStandard);
    AddRow(t.DCVoltageUncert(), 0.33, 1);
    AddRow(t.DCVoltageUncert(), 3.3, 2);
    AddRow(t.DCCurrentUncert(), 0.1, 3);
    AddRow(t.ResistanceUncert(), 100, 4);
    AddRow(t.ResistanceUncert(), 1000, 5);
    AddRow(t.ACVoltageUncert(), 1, 6, 1000);
    AddRow(t.ACVoltageUncert(), 1, 7, 10000);
    AddRow(t.ACCurrentUncert(), 2, 8, 440);
    AddRow(t.TemperatureUncert(), 0, 9).TCType = QStringLiteral("K");
    AddRow(t.TemperatureUncert(), 1000, 10).TCType = QStringLiteral("K");
    auto& freq = AddRow(t.ACFreqUncert(), 10, 0, 100000);
    freq.RelUncert = 1e-6;

    struct TCase {
        const char* Name;
        double Result;
        double Expected;
    };
    const double nan = std::nan("");
    const TCase cases[] = {
        {"DC 0.33 V exceeds the 0.33 V row (strict)", t.GetDCVoltageUncert(0.33), 2},
        {"DC 0.3299 V in the 0.33 V row", t.GetDCVoltageUncert(0.3299), 1},
        {"DC -0.3299 V by magnitude", t.GetDCVoltageUncert(-0.3299), 1},
        {"DC 3.3 V beyond the table", t.GetDCVoltageUncert(3.3), nan},
        {"DC current 0.1 A beyond its only row", t.GetDCCurrentUncert(0.1), nan},
        {"resistance 100 Ohm in the 100 Ohm row (inclusive)", t.GetResistanceUncert(100), 4},
        {"resistance 100.1 Ohm in the next", t.GetResistanceUncert(100.1), 5},
        {"AC 1 V at 1 kHz in the first row", t.GetACVoltageUncert(1, 1000), 6},
        {"AC 1 V at 1.001 kHz in the second", t.GetACVoltageUncert(1, 1001), 7},
        {"AC 1 V above every frequency", t.GetACVoltageUncert(1, 20000), nan},
        {"AC 1.01 V above every range", t.GetACVoltageUncert(1.01, 50), nan},
        {"AC current at 440 Hz", t.GetACCurrentUncert(-2, 440), 8},
        {"AC current at 441 Hz", t.GetACCurrentUncert(2, 441), nan},
        {"temperature -50 is signed: first K row", t.GetTemperatureUncert(-50, QStringLiteral("K")), 9},
        {"temperature 0.5 in the second K row", t.GetTemperatureUncert(0.5, QStringLiteral("K")), 10},
        {"temperature type compared with case", t.GetTemperatureUncert(20, QStringLiteral("k")), nan},
        {"temperature type without rows", t.GetTemperatureUncert(20, QStringLiteral("J")), nan},
        {"frequency uncertainty from the frequency", t.GetACFreqUncert(5, 50000), 0.05},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::isnan(c.Expected))
            EXPECT_TRUE(std::isnan(c.Result)) << c.Result;
        else
            EXPECT_NEAR(c.Result, c.Expected, 1e-12);
    }
}

TEST(MultimeterTable, RangeSelectsTheRowAndTheFormulaUsesRowOrRequestedRange)
{
    TDMMUncertainties t;
    t.SetOutputConfidenceLevel(clStandard); // quoted at 95 %
    auto& dc = AddRow(t.DCVoltageUncert(), 10, 0.0004);
    dc.RelUncert = 0.0015;
    auto& one = AddRow(t.DCVoltageUncert(), 1, 99); // never reached: the 10 V row comes first
    one.RelUncert = 99;
    // (5 * 0.0015 / 100 + 0.0004 / 100 * 10) / 1.95996398454005
    EXPECT_NEAR(t.GetDCVoltageUncert(10, 5), 5.867e-5, 5e-9);
    EXPECT_NEAR(t.GetDCVoltageUncert(1, 5), 5.867e-5, 5e-9) << "DC takes R from the row, not the range";
    EXPECT_TRUE(std::isnan(t.GetDCVoltageUncert(100, 5)));

    TDMMUncertainties ac;
    ac.SetInputConfidenceLevel(clStandard);
    ac.SetOutputConfidenceLevel(clStandard);
    auto& acRow = AddRow(ac.ACVoltageUncert(), 10, 0.1, 20000);
    acRow.TempCoefficientAbs = 0.01;
    // AC takes R from the requested range: 1 V range (0.1 + 0.01) / 100 * 1, 10 V range * 10.
    EXPECT_NEAR(ac.GetACVoltageUncert(1, 0, 1000), 0.0011, 1e-15);
    EXPECT_NEAR(ac.GetACVoltageUncert(10, 0, 1000), 0.011, 1e-15);
    EXPECT_TRUE(std::isnan(ac.GetACVoltageUncert(10, 0, 20001)));

    TDMMUncertainties one1;
    AddRow(one1.DCVoltageUncert(), 1, 0);
    EXPECT_FALSE(std::isnan(one1.GetDCVoltageUncert(1, 0.5))) << "a 1 V row serves the 1 V range";
}

class TableFiles : public ::testing::Test {
protected:
    QString Path(const char* AName) const { return FDir.filePath(QString::fromLatin1(AName)); }
    static void WriteFile(const QString& APath, const QByteArray& AText)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }
    QTemporaryDir FDir;
};

TEST_F(TableFiles, SavedFileHoldsCategoriesInOrderAndCoefficientsOnlyWhenSet)
{
    TDMMUncertainties t;
    AddRow(t.DCVoltageUncert(), 1, 0.0006);
    t.LoadSettings(Path("Keysight34410A.xml")); // missing: empty tables, name remembered
    EXPECT_TRUE(t.DCVoltageUncert().empty());
    AddRow(t.DCVoltageUncert(), 1, 0.0006).TempCoefficientRel = 0.0005;
    AddRow(t.ACVoltageUncert(), 10, 0.03, 20000).RelUncert = 0.06;
    t.SetInputConfidenceLevel(cl99);
    t.SaveSettings(QStringLiteral("DMMUncertainties"));

    core::TXMLSetup setup;
    setup.LoadXMLDocument(Path("Keysight34410A.xml"));
    auto names = [&](core::PVzNode ANode) {
        QStringList list;
        for (int i = 0; i < setup.GetChildCount(ANode); ++i)
            list << setup.GetNodeName(setup.GetChild(ANode, i));
        return list;
    };
    core::PVzNode root = setup.StartNode();
    EXPECT_EQ(setup.GetNodeName(root), QStringLiteral("DMMUncertainties"));
    EXPECT_EQ(names(root), (QStringList{"ConfidenceLevel", "DCVoltage", "ACVoltage", "Resistance", "DCCurrent",
                                        "ACCurrent"}))
        << "no HasTemperatureCompensation while it is false";
    core::PVzNode dcRow = setup.GetChild(setup.FindNode(root, QStringLiteral("DCVoltage")), 0);
    EXPECT_EQ(names(dcRow), (QStringList{"MaxRange", "AbsUncert", "RelUncert", "TempCoefficientRel"}));
    core::PVzNode acRow = setup.GetChild(setup.FindNode(root, QStringLiteral("ACVoltage")), 0);
    EXPECT_EQ(names(acRow), (QStringList{"MaxRange", "AbsUncert", "RelUncert", "MaxFrequency"}))
        << "defaults are written, coefficients only when set";
    EXPECT_EQ(setup.GetNodeText(setup.FindNode(root, QStringLiteral("ConfidenceLevel"))), QStringLiteral("1"));

    TDMMUncertainties back;
    back.LoadSettings(Path("Keysight34410A.xml"));
    EXPECT_EQ(back.InputConfidenceLevel(), cl99);
    ASSERT_EQ(back.ACVoltageUncert().size(), 1u);
    EXPECT_DOUBLE_EQ(back.ACVoltageUncert()[0]->MaxFrequency, 20000);
    EXPECT_DOUBLE_EQ(back.ACVoltageUncert()[0]->RelUncert, 0.06);
    EXPECT_DOUBLE_EQ(back.DCVoltageUncert()[0]->TempCoefficientRel, 0.0005);
}

TEST_F(TableFiles, LoadingReadsEveryChildAsARowAndLeavesMissingCategoriesEmpty)
{
    WriteFile(Path("Cal.xml"), "<SigGenUncertainties><ConfidenceLevel>5</ConfidenceLevel>"
                               "<DCVoltage><Row><MaxRange>0.33</MaxRange><AbsUncert>1e-6</AbsUncert></Row>"
                               "<Other><MaxRange>3.3</MaxRange><AbsUncert>2,5e-6</AbsUncert></Other></DCVoltage>"
                               "</SigGenUncertainties>");
    TSignalGeneratorUncertainties t;
    AddRow(t.TemperatureUncert(), 100, 1).TCType = QStringLiteral("K");
    t.SetOutputConfidenceLevel(clStandard);
    t.LoadSettings(Path("Cal.xml"));
    EXPECT_EQ(t.InputConfidenceLevel(), clStandard);
    ASSERT_EQ(t.DCVoltageUncert().size(), 2u);
    EXPECT_NEAR(t.GetDCVoltageUncert(1), 2.5e-6, 1e-18) << "comma decimals are read too";
    EXPECT_TRUE(t.TemperatureUncert().empty()) << "loading replaces the old rows";
    EXPECT_TRUE(std::isnan(t.GetTemperatureUncert(20, QStringLiteral("K"))));

    t.LoadSettings(Path("Missing.xml"));
    EXPECT_TRUE(t.DCVoltageUncert().empty());
    EXPECT_TRUE(std::isnan(t.GetDCVoltageUncert(0.1)));

    TSignalGeneratorUncertainties unnamed;
    unnamed.SaveSettings(QStringLiteral("SigGenUncertainties")); // no file remembered: nothing
    unnamed.SetNumOfDCVoltageUncert(3);
    EXPECT_EQ(unnamed.DCVoltageUncert().size(), 3u);
    EXPECT_DOUBLE_EQ(unnamed.DCVoltageUncert()[2]->MaxRange, 0);
    unnamed.SetNumOfDCVoltageUncert(1);
    EXPECT_EQ(unnamed.DCVoltageUncert().size(), 1u);
    EXPECT_DOUBLE_EQ(unnamed.GetThermocoupleCableUncertainty(), 0.5);
}

// The calibration-procedure log of a scratch program folder, around tables loaded from files of
// that folder.
class MissingRows : public TableFiles {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        FLogging = std::make_unique<core::TVelmoraLogging>();
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    }
    void TearDown() override
    {
        core::SetLogging(nullptr);
        FLogging.reset();
        FFolder.reset();
    }
    QString LogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    std::unique_ptr<core::TScopedProgramFolder> FFolder;
    std::unique_ptr<core::TVelmoraLogging> FLogging;
};

TEST_F(MissingRows, ALookupWithoutARowNamesTableFunctionValueAndRangeOnceInTheProcedureLog)
{
    WriteFile(Path("Fluke5520A.xml"), "<SigGenUncertainties><ConfidenceLevel>1</ConfidenceLevel><DCVoltage>"
                                      "<Uncertainty><MaxRange>3.3</MaxRange><AbsUncert>5E-6</AbsUncert></Uncertainty>"
                                      "</DCVoltage></SigGenUncertainties>");
    WriteFile(Path("Keysight34401A.xml"), "<DMMUncertainties><ACVoltage><Uncertainty><MaxRange>10</MaxRange>"
                                          "<MaxFrequency>20000</MaxFrequency></Uncertainty></ACVoltage></DMMUncertainties>");
    TSignalGeneratorUncertainties calibrator;
    calibrator.LoadSettings(Path("Fluke5520A.xml"));
    TDMMUncertainties multimeter;
    multimeter.LoadSettings(Path("Keysight34401A.xml"));

    const struct {
        const char* What;
        std::function<double()> LookUp;
        const char* Line; // empty: the row exists, nothing is logged
    } cases[] = {
        {"covered", [&] { return calibrator.GetDCVoltageUncert(1); }, ""},
        {"DC above the table", [&] { return calibrator.GetDCVoltageUncert(-9.8); },
         "No row in the accuracy table \"Fluke5520A\" for DC voltage -9.8 V"},
        {"the same again", [&] { return calibrator.GetDCVoltageUncert(-9.8); }, ""},
        {"empty category", [&] { return calibrator.GetACVoltageUncert(3.5, 95000); },
         "No row in the accuracy table \"Fluke5520A\" for AC voltage 3.5 V at 95000 Hz"},
        {"sensor type", [&] { return calibrator.GetTemperatureUncert(100, QStringLiteral("K")); },
         "No row in the accuracy table \"Fluke5520A\" for temperature type \"K\" 100 °C"},
        {"multimeter band", [&] { return multimeter.GetACVoltageUncert(10, 7, 50000); },
         "No row in the accuracy table \"Keysight34401A\" for AC voltage 7 V at 50000 Hz in range 10 V"},
        {"multimeter range", [&] { return multimeter.GetDCVoltageUncert(100, 12); },
         "No row in the accuracy table \"Keysight34401A\" for DC voltage 12 V in range 100 V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString before = LogText();
        const double value = c.LookUp();
        const QString added = LogText().mid(before.size());
        if (*c.Line == 0) {
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
            continue;
        }
        EXPECT_TRUE(std::isnan(value));
        EXPECT_EQ(added.count(QLatin1Char('\n')), 1) << added.toStdString();
        EXPECT_TRUE(added.contains(QString::fromUtf8(c.Line))) << added.toStdString();
    }
    // A table loaded again names its missing rows again.
    calibrator.LoadSettings(Path("Fluke5520A.xml"));
    const QString before = LogText();
    EXPECT_TRUE(std::isnan(calibrator.GetDCVoltageUncert(-9.8)));
    EXPECT_TRUE(LogText().mid(before.size()).contains(QStringLiteral("for DC voltage -9.8 V")));
}

} // namespace
} // namespace velmora::instruments

namespace velmora::instruments {
namespace {

// The tables shipped beside the program: every model the drivers name loads, and the values give
// the standard uncertainties the tables are made for.
TEST(ShippedTables, EveryDriverModelHasATableThatLoads)
{
    // Resolved as text: the test-data folder need not exist.
    const QString folder =
        QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties")) + u'/';
    for (const char* name : {"Keysight34410A", "Keysight34401A", "Keysight34465A", "Keysight34470A"}) {
        SCOPED_TRACE(name);
        const QString file = folder + QLatin1String(name) + QStringLiteral(".xml");
        ASSERT_TRUE(QFile::exists(file));
        TDMMUncertainties t;
        t.LoadSettings(file);
        t.SetOutputConfidenceLevel(clStandard);
        EXPECT_NEAR(t.GetDCVoltageUncert(10, 5), 5.867e-5, 5e-9);
    }
    // The 34410A's 100 V row, which the raw sampling of the 45 V trigger setups reads on: its
    // absolute part is a percentage of the range like the 10 V row's, so it is not scaled again:
    // (45 x 0.0015 / 100 + 0.0004 / 100 x 100) / 1.95996 V.
    TDMMUncertainties raw;
    raw.LoadSettings(folder + QStringLiteral("Keysight34410A.xml"));
    raw.SetOutputConfidenceLevel(clStandard);
    EXPECT_NEAR(raw.GetDCVoltageUncert(100, 45), (45 * 0.0015 / 100 + 0.0004) / 1.95996398454005, 1e-9);
    for (const char* name : {"Fluke5500A", "Fluke5520A", "Fluke5522A", "Fluke5700A", "Fluke5720A", "Fluke5502E",
                             "Fluke5730A", "Fluke5540A", "Fluke5530A", "Fluke5550A", "Fluke5560A"}) {
        SCOPED_TRACE(name);
        const QString file = folder + QLatin1String(name) + QStringLiteral(".xml");
        ASSERT_TRUE(QFile::exists(file));
        TSignalGeneratorUncertainties t;
        t.LoadSettings(file);
        t.SetOutputConfidenceLevel(clStandard);
        EXPECT_NEAR(t.GetDCVoltageUncert(1), 5.8234e-6, 5e-11);
        EXPECT_NEAR(t.GetDCVoltageUncert(0.3299), (0.3299e-5 + 5e-6) / 2.5758293035489, 1e-15);
        EXPECT_TRUE(std::isnan(t.GetDCVoltageUncert(3.3)));
    }
}

} // namespace
} // namespace velmora::instruments
