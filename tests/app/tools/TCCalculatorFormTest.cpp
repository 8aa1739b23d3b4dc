// The thermocouple calculator driven through its edits: the opening state against the ITS-90
// type K reference (Seebeck coefficient 39.45 uV/°C and 100 °C at 4.096 mV), the type modes,
// both decimal separators, the scale-difference limit, a hand-set Seebeck coefficient and the
// clipboard, busy or not.
#include "app/tools/TCCalculatorFormUnit.h"

#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "app/tools/ToolsTestHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::app {
namespace {

using toolstests::TToolsDialogScope;

class TCCalculator : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        core::ReinitializeFormatSettings();
        FForm = std::make_unique<TTCCalculatorForm>();
        FForm->SetClipboardSleeper([this](int AMilliseconds) { FSlept += AMilliseconds; });
    }
    void TearDown() override
    {
        FForm.reset();
        core::ResetUserLocale();
        core::ReinitializeFormatSettings();
    }
    void ChooseType(const QString& AName) { FForm->KVComboBoxTCType->setCurrentText(AName); }

    TToolsDialogScope FDialogs;
    std::unique_ptr<TTCCalculatorForm> FForm;
    int FSlept = 0;
};

TEST_F(TCCalculator, OpensOnTypeKAtZeroWithTheOffsetErrorOfTheReferenceSeebeckCoefficient)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Thermocouple calculator"));
    EXPECT_EQ(FForm->KVComboBoxTCType->currentText(), QStringLiteral("Type K"));
    EXPECT_EQ(FForm->KVComboBoxTCType->count(), 19);
    EXPECT_EQ(FForm->KVEditTEVoltage->text(), QStringLiteral("0"));
    EXPECT_EQ(FForm->KVEditTCVoltageOffsetError->text(), QStringLiteral("0.01"));
    EXPECT_EQ(FForm->KVEditTCVoltageGainError->text(), QStringLiteral("0.02"));
    EXPECT_TRUE(FForm->KVEditTEVoltage->isEnabled());
    EXPECT_FALSE(FForm->KVEditTCTemperature->isEnabled());
    EXPECT_FALSE(FForm->KVEditPolynomialScaleDiff->isEnabled());
    EXPECT_DOUBLE_EQ(FForm->TCOffsetError(), 0.01 / FForm->SeebeckCoefficient());
    // ITS-90 type K at 0 °C: 39.45 uV/°C, so 0.01 mV is 0.2535 °C.
    EXPECT_NEAR(FForm->TCOffsetError(), 0.2535, 0.2535 * 0.01);
    EXPECT_DOUBLE_EQ(FForm->TCGainError(), 0);
    EXPECT_DOUBLE_EQ(FForm->TCTotalError(), FForm->TCOffsetError());
    EXPECT_EQ(FForm->KVEditTCOffsetError->text(), core::FloatToStr(FForm->TCOffsetError()));
}

TEST_F(TCCalculator, EachKindOfTypeEnablesItsOwnInput)
{
    struct TCase {
        const char* Type;
        TCalculationMode Mode;
        bool ScaleDiffEnabled;
    };
    const TCase cases[] = {{"Type K (Inverse polynomial)", tctTemperature, true},
                           {"Type J (polynomial)", tctVoltage, true},
                           {"Type T (1°C)", tctVoltage, false},
                           {"Type J", tctVoltage, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        ChooseType(QString::fromUtf8(c.Type));
        EXPECT_EQ(FForm->Scaling().ScalingType(), instruments::TSensorScaling::GetNameToScalingType(QString::fromUtf8(c.Type)));
        EXPECT_EQ(FForm->CalculationMode(), c.Mode);
        EXPECT_EQ(FForm->KVEditTEVoltage->isEnabled(), c.Mode == tctVoltage);
        EXPECT_EQ(FForm->KVEditTCTemperature->isEnabled(), c.Mode == tctTemperature);
        EXPECT_EQ(FForm->KVEditPolynomialScaleDiff->isEnabled(), c.ScaleDiffEnabled);
    }
}

TEST_F(TCCalculator, VoltageWithCommaOrPointGivesTheSameAndBadTextKeepsTheLastValue)
{
    FForm->KVEditTEVoltage->setText(QStringLiteral("4.096"));
    // ITS-90 type K: 4.096 mV is 100 °C.
    EXPECT_NEAR(FForm->KVEditTCTemperature->text().toDouble(), 100.0, 0.1);

    FForm->KVEditTEVoltage->setText(QStringLiteral("1,5"));
    const QString comma = FForm->KVEditTCTemperature->text();
    const double commaGain = FForm->TCGainError();
    FForm->KVEditTEVoltage->setText(QStringLiteral("1.5"));
    EXPECT_EQ(FForm->KVEditTCTemperature->text(), comma);
    EXPECT_DOUBLE_EQ(FForm->TEVoltage(), 1.5);
    EXPECT_DOUBLE_EQ(FForm->TCGainError(), commaGain);
    EXPECT_FALSE(TTCCalculatorForm::IsMarkedInvalid(FForm->KVEditTEVoltage));

    for (const char* bad : {"abc", "1.000,5", "100000"}) {
        SCOPED_TRACE(bad);
        FForm->KVEditTEVoltage->setText(QString::fromLatin1(bad));
        EXPECT_TRUE(TTCCalculatorForm::IsMarkedInvalid(FForm->KVEditTEVoltage));
        EXPECT_DOUBLE_EQ(FForm->TEVoltage(), 1.5);
        EXPECT_EQ(FForm->KVEditTCTemperature->text(), comma);
    }
}

TEST_F(TCCalculator, AScaleDifferenceBelowAHundredthDisablesCopy)
{
    ChooseType(QStringLiteral("Type K (polynomial)"));
    EXPECT_TRUE(FForm->KVButtonCopy->isEnabled());
    FForm->KVEditPolynomialScaleDiff->setText(QStringLiteral("0.005"));
    EXPECT_TRUE(TTCCalculatorForm::IsMarkedInvalid(FForm->KVEditPolynomialScaleDiff));
    EXPECT_FALSE(FForm->KVButtonCopy->isEnabled());
    FForm->KVEditPolynomialScaleDiff->setText(QStringLiteral("0.01"));
    EXPECT_FALSE(TTCCalculatorForm::IsMarkedInvalid(FForm->KVEditPolynomialScaleDiff));
    EXPECT_TRUE(FForm->KVButtonCopy->isEnabled());
    EXPECT_DOUBLE_EQ(FForm->ScaleDifference(), 0.01);
}

TEST_F(TCCalculator, AHandSetSeebeckCoefficientGivesTheOffsetErrorAndZeroKeepsTheErrors)
{
    FForm->KVButtonManualSetSeebeckCoeff->click();
    EXPECT_TRUE(FForm->KVEditTCSeebeckCoeff->isEnabled());
    FForm->KVEditTCSeebeckCoeff->setText(QStringLiteral("0.04"));
    EXPECT_DOUBLE_EQ(FForm->TCOffsetError(), 0.25);
    EXPECT_EQ(FForm->KVEditTCOffsetAndGainError->text(), QStringLiteral("0.2500 + 0.5 + 0.0000"));

    FForm->KVEditTCSeebeckCoeff->setText(QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(FForm->TCOffsetError(), 0.25);
    EXPECT_EQ(FForm->KVEditTCOffsetAndGainError->text(), QStringLiteral("0.2500 + 0.5 + 0.0000"));

    FForm->KVButtonManualSetSeebeckCoeff->click();
    EXPECT_FALSE(FForm->KVEditTCSeebeckCoeff->isEnabled());
    EXPECT_NEAR(FForm->TCOffsetError(), 0.2535, 0.2535 * 0.01);
}

TEST_F(TCCalculator, CopyPutsTheTableOnTheClipboardAndABusyClipboardEndsWithTheError)
{
    FDialogs.Clipboard->BusyAttempts = 3;
    FForm->KVButtonCopy->click();
    EXPECT_TRUE(FDialogs.Messages.empty());
    EXPECT_EQ(FDialogs.Clipboard->Attempts, 4);
    const QStringList lines = FDialogs.Clipboard->Text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Type K"));
    EXPECT_EQ(lines[1], QStringLiteral("Scale: ") + core::FloatToStr(FForm->ScaleDifference()));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("[mV]\t[°C]"));
    EXPECT_EQ(lines.size(), static_cast<int>(FForm->Scaling().ScaleArr().size()) + 5);

    FDialogs.Clipboard->BusyAttempts = -1;
    FDialogs.Clipboard->Attempts = 0;
    FSlept = 0;
    FForm->KVButtonCopy->click();
    EXPECT_EQ(FDialogs.Clipboard->Attempts, TTCCalculatorForm::ClipboardTries);
    EXPECT_EQ(FSlept, (TTCCalculatorForm::ClipboardTries - 1) * TTCCalculatorForm::ClipboardRetryMs);
    ASSERT_EQ(FDialogs.Messages.size(), 1U);
    EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("Clipboard is busy."));
    EXPECT_EQ(FDialogs.Messages[0].Type, core::mtError);
    EXPECT_EQ(FForm->result(), 0);

    FDialogs.Clipboard->BusyAttempts = 0;
    FForm->KVEditTEVoltage->setText(QStringLiteral("2.5"));
    FForm->KVEditTEVoltageButton->click();
    EXPECT_EQ(FDialogs.Clipboard->Text, QStringLiteral("2.5"));
}

TEST_F(TCCalculator, APolynomialTableRunsFromTheMinimumInScaleSteps)
{
    ChooseType(QStringLiteral("Type K (Inverse polynomial)"));
    FForm->KVEditPolynomialScaleDiff->setText(QStringLiteral("100"));
    const QStringList lines = FForm->ConversionTableText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[1], QStringLiteral("Scale: 100"));
    EXPECT_EQ(lines[2], QStringLiteral("[°C]\t[mV]"));
    const QStringList first = lines[3].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 2);
    EXPECT_DOUBLE_EQ(first[0].toDouble(), FForm->Scaling().ScaleMin());
    // ITS-90 type K: 100 °C is 4.096 mV.
    bool found = false;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("100\t"))) {
            found = true;
            EXPECT_NEAR(line.section(QLatin1Char('\t'), 1).toDouble(), 4.096, 0.001);
        }
    EXPECT_EQ(found, std::fmod(FForm->Scaling().ScaleMin(), 100.0) == 0);
}

} // namespace
} // namespace velmora::app
