// The text window: the lines it is given are exactly the lines it shows, under its caption, and
// the operator cannot change them.
#include "controls/MemoFormUnit.h"

#include "support/QtPrinters.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::controls {
namespace {

TEST(MemoWindow, CalibrationInfoShowsExactlyTheGivenLines)
{
    struct TCase {
        const char* Name;
        QStringList Lines;
    };
    const TCase cases[] = {
        {"none", {}},
        {"one", {QStringLiteral("Gain: 1.000012")}},
        {"empty lines kept", {QStringLiteral("Module 1"), QString(), QStringLiteral("  Offset: -0.0003"), QString()}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Memo"));
        form.SetLines({QStringLiteral("earlier text")});
        form.InitCalInfo(c.Lines);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Calibration info"));
        EXPECT_EQ(form.Lines(), c.Lines);
    }
}

TEST(MemoWindow, TheTextIsReadOnlyInAFixedFont)
{
    TMemoForm form;
    form.InitCalInfo({QStringLiteral("abc")});
    form.show();
    form.MemoText()->setFocus();
    QTest::keyClicks(form.MemoText(), QStringLiteral("xyz"));
    QTest::keyClick(form.MemoText(), Qt::Key_Backspace);
    EXPECT_EQ(form.Lines(), QStringList{QStringLiteral("abc")});
    EXPECT_EQ(form.MemoText()->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(form.MemoText()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

} // namespace
} // namespace velmora::controls
