// The current-clamp initialisation dialog: which hardware version texts parse, that OK after an
// invalid text hands over the last valid version, that choosing a model replaces a typed version,
// and its picture (build/<preset>/screenshots/clamp-init.png).
#include "app/devicetools/CurrentClampInitFormUnit.h"

#include "controls/KVEdit.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/search/SearchComboUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

// Checks the clamp dialog in two ways: by calling its parser directly, and by typing keys into a
// form that is shown. Versions are compared as formatted text. The table test feeds all its texts
// to one form, so each refused text is checked against the version held just before it. The
// fixture gives each test its own dialog, and the expected defaults are read from the clamp
// catalogue instead of being written into the tests.
QString ClampInitVersionText(const THWVersionData& AVersion) { return AVersion.FormatToString(); }

TEST(CurrentClampInitForm, ParseHWVersionAcceptsOnlyModelUpperLetterAndVersionInRange)
{
    // The pairs around the limits matter most: model 32767 and version 63 still parse, 32768 and
    // 64 do not, and zero is accepted for both numbers.
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"12-B-3", true},      {"32767-Z-63", true}, {"0-A-0", true},   {"12-b-3", false}, {"12-BB-3", false},
        {"12-B", false},       {"32768-A-1", false}, {"1-A-64", false}, {"", false},       {"12-B-3-4", false},
        {"12--3", false},      {"-12-B-3", false},   {"1 -A-1", false}, {"x-A-1", false},  {"1-A-", false},
        {"99999999-A-1", false},
    };
    TCurrentClampInitForm form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Taken by value before the call. The first refused text, "12-b-3", follows "0-A-0", so
        // the form must still answer 0-A-0 after it.
        const THWVersionData before = form.ProductHWVersion();
        EXPECT_EQ(form.ParseHWVersion(QString::fromLatin1(c.Text)), c.Valid);
        if (c.Valid)
            EXPECT_EQ(ClampInitVersionText(form.ProductHWVersion()), QString::fromLatin1(c.Text));
        else
            EXPECT_EQ(ClampInitVersionText(form.ProductHWVersion()), ClampInitVersionText(before));
    }
}

class CurrentClampInitFormShown : public ::testing::Test {
protected:
    void SetUp() override
    {
        FForm.show();
        QCoreApplication::processEvents();
    }
    void Type(const QString& AText)
    {
        controls::TKVEdit* edit = FForm.HWVersionRow()->Edit();
        // Emptied through the keyboard as a user would do it. The keys then arrive one by one, so
        // the form also sees the unfinished texts "7", "7-", "7-C" and "7-C-".
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, AText);
    }
    TCurrentClampInitForm FForm;
};

TEST_F(CurrentClampInitFormShown, AnInvalidTextIsMarkedAndOKHandsOverTheLastValidVersion)
{
    TCurrentClampRecordList models;
    TCurrentClamp::GetCurrentClampList(&models);
    ASSERT_FALSE(models.empty());
    // The first model's default is shown at the start.
    THWVersionData first;
    models[0].ClassItem->CreateCurrentClamp()->GetHWVersion(first);
    EXPECT_EQ(FForm.HWVersionRow()->Edit()->text(), first.FormatToString());

    Type(QStringLiteral("7-C-9"));
    EXPECT_FALSE(FForm.HWVersionRow()->Invalid());
    // No text on the way to "7-c-9" is a complete version, so 7-C-9 stays the last valid one.
    Type(QStringLiteral("7-c-9"));
    EXPECT_TRUE(FForm.HWVersionRow()->Invalid());
    FForm.done(QDialog::Accepted);
    EXPECT_EQ(FForm.result(), QDialog::Accepted);
    EXPECT_EQ(ClampInitVersionText(FForm.ProductHWVersion()), QStringLiteral("7-C-9"));
}

TEST_F(CurrentClampInitFormShown, ChoosingAnotherModelReplacesATypedVersion)
{
    TCurrentClampRecordList models;
    TCurrentClamp::GetCurrentClampList(&models);
    ASSERT_GE(models.size(), 2u);
    Type(QStringLiteral("9-Q-9"));
    ASSERT_EQ(ClampInitVersionText(FForm.ProductHWVersion()), QStringLiteral("9-Q-9"));
    // Index 1 must be the same model as models[1], so the combo has to list the clamps in
    // catalogue order.
    FForm.CurrentClampRow()->SearchCombo()->SetItemIndex(1);
    THWVersionData second;
    models[1].ClassItem->CreateCurrentClamp()->GetHWVersion(second);
    EXPECT_EQ(FForm.CurrentClampIdx(), 1);
    EXPECT_EQ(FForm.HWVersionRow()->Edit()->text(), second.FormatToString());
    EXPECT_EQ(ClampInitVersionText(FForm.ProductHWVersion()), second.FormatToString());
}

TEST_F(CurrentClampInitFormShown, Screenshot)
{
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    dir.mkpath(QStringLiteral("."));
    const QString file = dir.absoluteFilePath(QStringLiteral("clamp-init.png"));
    const QPixmap picture = FForm.grab();
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
    // Loading the file again shows that a readable picture of the same size was written.
    const QImage back(file);
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_EQ(FForm.windowTitle(), QStringLiteral("Current clamp initialization"));
}

} // namespace
} // namespace velmora::app
