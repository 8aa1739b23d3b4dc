// The adapter initialisation dialog offscreen: the first entry on opening, the hardware-version
// rule, the rows of the custom transducer adapters and their validation.
#include "families/adapters/ui/KVIInitFormUnit.h"

#include "families/adapters/KVIModuleUnit.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::families::adapters {
namespace {

class KVIInitFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }

    static std::int32_t EntryIndex(const TKVIInitForm& AForm, const QString& AName)
    {
        for (const auto& entry : AForm.Adapters())
            if (entry->Name() == AName)
                return entry->Index();
        return -1;
    }
    template <class T>
    static T* Find(TKVIInitForm& AForm, const char* AName)
    {
        return AForm.findChild<T*>(QLatin1String(AName));
    }
    static QPushButton* OK(TKVIInitForm& AForm) { return Find<QPushButton>(AForm, "ButtonOK"); }
    static void Type(TKVIInitForm& AForm, const char* AEdit, const QString& AText)
    {
        QLineEdit* edit = Find<QLineEdit>(AForm, AEdit);
        edit->selectAll();
        QTest::keyClicks(edit, AText.isEmpty() ? QString() : AText);
        if (AText.isEmpty())
            edit->clear();
    }
    // The custom rows the operator sees (label shown), the hardware version not counted.
    static int VisibleCustomRows(TKVIInitForm& AForm)
    {
        int count = 0;
        for (const char* name :
             {"EditUserModelName", "EditNominalShuntResistor", "EditTransducerNominalRange",
              "EditTransducerConversionRatio", "EditTransducerPeakRangeFactor", "EditTransducerResponseTime",
              "EditNominalShuntPower", "EditNominalExcitation", "ComboExcitationType", "ComboInterlockStatus"}) {
            QWidget* field = AForm.findChild<QWidget*>(QLatin1String(name));
            count += field && field->isVisibleTo(&AForm) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(KVIInitFormTest, OpensOnTheFirstEntryWithItsVersionAndOKEnabled)
{
    TKVIInitForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("KVI module initialization"));
    ASSERT_NE(form.Adapter(), nullptr);
    EXPECT_EQ(form.Adapter()->Index(), 0);
    EXPECT_EQ(form.Adapter()->Name(), QStringLiteral("QRN-PEL-ADAPTER1-1nF"));
    EXPECT_EQ(Find<QComboBox>(form, "ComboHardwareVersion")->currentText(), QStringLiteral("1-A-1"));
    EXPECT_TRUE(OK(form)->isEnabled());
    EXPECT_EQ(VisibleCustomRows(form), 0);
    // Catalogue: three charge calibration adapters, then the current line's types with their ids.
    ASSERT_GT(form.Adapters().size(), 3u);
    EXPECT_EQ(form.Adapters()[2]->HWVersion(), QStringLiteral("2-A-1"));
    EXPECT_EQ(form.Adapters()[3]->Name(), QStringLiteral("KVI-NOLVO-60"));
    const std::int32_t v200 = EntryIndex(form, QStringLiteral("KVI-V-200"));
    ASSERT_GE(v200, 0);
    EXPECT_EQ(form.Adapters()[std::size_t(v200)]->HWVersion(), QStringLiteral("2-A-1")); // type 7
    EXPECT_EQ(form.Adapters()[std::size_t(EntryIndex(form, QStringLiteral("KVI-ACC")))]->HWVersion(),
              QStringLiteral("2-B-1")); // type 6
}

TEST_F(KVIInitFormTest, HardwareVersionTexts)
{
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {{"2-A-1", true},   {"0-Z-63", true}, {"32767-B-0", true}, {"2-a-1", false}, {"2-A-64", false},
                 {"32768-A-1", false}, {"2-A", false}, {"", false},        {"2-AB-1", false}, {"x-A-1", false}};
    for (const auto& c : cases) {
        std::int32_t model = -7, number = -7;
        char letter = '?';
        EXPECT_EQ(TKVIInitForm::GetHardwareVersion(QLatin1String(c.Text), model, letter, number), c.Valid) << c.Text;
        if (!c.Valid) {
            EXPECT_EQ(model, -7) << "outputs written for " << c.Text;
        }
    }
    EXPECT_EQ(TKVIInitForm::GetHardwareVersion(2, 'B', 5), QStringLiteral("2-B-5"));

    TKVIInitForm form;
    form.show();
    QComboBox* version = Find<QComboBox>(form, "ComboHardwareVersion");
    version->setEditText(QStringLiteral("2-a-1"));
    EXPECT_FALSE(OK(form)->isEnabled());
    version->setEditText(QStringLiteral("3-C-7"));
    EXPECT_TRUE(OK(form)->isEnabled());
    EXPECT_EQ(form.ModelNumber(), 3);
    EXPECT_EQ(form.VersionLetter(), 'C');
    EXPECT_EQ(form.VersionNumber(), 7);
}

TEST_F(KVIInitFormTest, CustomTransducerAdaptersShowTheirRowsAndValidateThem)
{
    TKVIInitForm form;
    form.show();
    form.SelectAdapter(EntryIndex(form, QStringLiteral("KVI-NOLVO-CUSTOM")));
    ASSERT_TRUE(form.IsNOLVOCustomA());
    EXPECT_EQ(VisibleCustomRows(form), 6);
    QLineEdit* range = Find<QLineEdit>(form, "EditTransducerNominalRange");
    auto unitBeside = [&form](QWidget* AField) {
        // The unit label is the field's right neighbour in the properties grid.
        for (QLabel* label : form.findChildren<QLabel*>())
            if (label->parentWidget() == AField->parentWidget() && label->geometry().left() > AField->geometry().left() &&
                std::abs(label->geometry().center().y() - AField->geometry().center().y()) < 5)
                return label->text();
        return QStringLiteral("?");
    };
    EXPECT_EQ(unitBeside(range), QStringLiteral("A"));
    EXPECT_TRUE(OK(form)->isEnabled());

    // A conversion ratio of 2000 suits the current-output adapter, not the voltage-output one.
    Type(form, "EditTransducerConversionRatio", QStringLiteral("2000"));
    EXPECT_TRUE(OK(form)->isEnabled());
    EXPECT_EQ(form.TransducerConversionRatio(), 2000.0f);
    // An empty response time is "not given"; 0 is refused and the previous value stays.
    Type(form, "EditTransducerResponseTime", QString());
    EXPECT_TRUE(std::isnan(form.TransducerResponseTime()));
    EXPECT_TRUE(OK(form)->isEnabled());
    Type(form, "EditTransducerResponseTime", QStringLiteral("0"));
    EXPECT_FALSE(OK(form)->isEnabled());
    EXPECT_TRUE(std::isnan(form.TransducerResponseTime()));
    Type(form, "EditTransducerResponseTime", QStringLiteral("0.5"));
    EXPECT_TRUE(OK(form)->isEnabled());
    Type(form, "EditNominalShuntResistor", QStringLiteral("151"));
    EXPECT_FALSE(OK(form)->isEnabled());
    Type(form, "EditNominalShuntResistor", QStringLiteral("0.5"));
    EXPECT_EQ(form.NominalShuntResistor(), 0.5f);

    form.SelectAdapter(EntryIndex(form, QStringLiteral("KVI-NOLVO-CUSTOM-VA")));
    ASSERT_TRUE(form.IsNOLVOCustomV());
    EXPECT_EQ(VisibleCustomRows(form), 10);
    EXPECT_EQ(unitBeside(range), QStringLiteral("V"));
    EXPECT_EQ(unitBeside(Find<QLineEdit>(form, "EditTransducerConversionRatio")), QStringLiteral("V/mA"));
    EXPECT_FALSE(OK(form)->isEnabled()) << "2000 is above the voltage-output adapter's 1500";
    Type(form, "EditTransducerConversionRatio", QStringLiteral("1000"));
    EXPECT_TRUE(OK(form)->isEnabled());
    Type(form, "EditNominalExcitation", QStringLiteral("61"));
    EXPECT_FALSE(OK(form)->isEnabled());
    Type(form, "EditNominalExcitation", QString());
    EXPECT_EQ(form.NominalExcitation(), 0.0f);
    Find<QComboBox>(form, "ComboInterlockStatus")->setCurrentIndex(2);
    EXPECT_EQ(form.InterlockStatus(), 2);
    EXPECT_TRUE(OK(form)->isEnabled());

    // Another adapter: the custom rows go, and only the hardware version decides.
    form.SelectAdapter(EntryIndex(form, QStringLiteral("KVI-V-200")));
    EXPECT_EQ(VisibleCustomRows(form), 0);
    EXPECT_TRUE(OK(form)->isEnabled());
}

} // namespace
} // namespace velmora::families::adapters
