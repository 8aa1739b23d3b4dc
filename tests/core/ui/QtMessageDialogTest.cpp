// The toolkit's dialogs, offscreen: each test answers the real modal QMessageBox from a timer,
// checks what the operator would see and which result the pressed button gives. Also the wave
// reader on the program's own sounds and the sound player.
#include "core/ui/QtMessageDialog.h"
#include "core/ui/SoundPlayer.h"

#include "core/MessageDialogUnit.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::core {
namespace {

// What the box showed when it was answered.
struct TSeenBox {
    bool Shown = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons; // standard buttons as Qt names them, custom ones by their text
    QString DefaultButton;
    QWidget* Parent = nullptr;
    int Width = 0;      // the box's
    int TitleWidth = 0; // its title as a title bar shows it, with the program's name
};

QString ButtonName(QMessageBox& ABox, QAbstractButton* AButton)
{
    if (!AButton)
        return QString();
    switch (ABox.standardButton(AButton)) {
    case QMessageBox::Ok: return QStringLiteral("Ok");
    case QMessageBox::Cancel: return QStringLiteral("Cancel");
    case QMessageBox::Yes: return QStringLiteral("Yes");
    case QMessageBox::No: return QStringLiteral("No");
    case QMessageBox::Abort: return QStringLiteral("Abort");
    case QMessageBox::Retry: return QStringLiteral("Retry");
    case QMessageBox::Ignore: return QStringLiteral("Ignore");
    case QMessageBox::NoToAll: return QStringLiteral("NoToAll");
    case QMessageBox::YesToAll: return QStringLiteral("YesToAll");
    case QMessageBox::Help: return QStringLiteral("Help");
    case QMessageBox::Close: return QStringLiteral("Close");
    case QMessageBox::NoButton: return QStringLiteral("'") + AButton->text() + QLatin1Char('\'');
    default: return QStringLiteral("other");
    }
}

QMessageBox* VisibleMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Waits for the next modal box, records it into ASeen and clicks the button named AClick (a
// ButtonName). A box that is still open afterwards is rejected, so that no test hangs in exec().
void AnswerNextBox(TSeenBox& ASeen, const QString& AClick)
{
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, &ASeen, AClick]() {
        QMessageBox* box = VisibleMessageBox();
        if (!box) {
            if (++*tries > 500) // five seconds
                poll->deleteLater();
            return;
        }
        poll->deleteLater();
        ASeen.Shown = true;
        ASeen.Title = box->windowTitle();
        ASeen.Width = box->width();
        ASeen.TitleWidth = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle() + QStringLiteral(" \u2014 ") +
                                                                      QGuiApplication::applicationDisplayName());
        ASeen.Text = box->text();
        ASeen.Icon = box->icon();
        ASeen.Parent = box->parentWidget();
        ASeen.DefaultButton = ButtonName(*box, box->defaultButton());
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            const QString name = ButtonName(*box, button);
            ASeen.Buttons << name;
            if (name == AClick)
                target = button;
        }
        ASeen.Buttons.sort();
        if (target)
            QTest::mouseClick(target, Qt::LeftButton);
        if (box->isVisible())
            box->reject();
    });
    poll->start(10);
}

class QtMessageDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousPlatform = InstallMessageDialogPlatform(&FDialog);
        FPreviousPlayer = InstallSoundPlayer(nullptr);
        SetMessageDialogHook({});
        FPreviousTitle = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    }

    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(FPreviousTitle);
        InstallMessageDialogPlatform(FPreviousPlatform);
        InstallSoundPlayer(FPreviousPlayer);
    }

    TQtMessageDialog FDialog;

private:
    IMessageDialogPlatform* FPreviousPlatform = nullptr;
    ISoundPlayer* FPreviousPlayer = nullptr;
    QString FPreviousTitle;
};

TEST_F(QtMessageDialog, RequestButtonsAreShownAndThePressedOneGivesTheResult)
{
    struct TCase {
        const char* Name;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        QString Click;
        TModalResult Result;
        QStringList Shown; // sorted
        QMessageBox::Icon Icon;
        QString Title;
    };
    const TCase cases[] = {
        {"confirmation", mtConfirmation, mbYesNo, "No", mrNo, {"No", "Yes"}, QMessageBox::Question, "Confirmation"},
        {"warning", mtWarning, mbYesNoCancel, "Cancel", mrCancel, {"Cancel", "No", "Yes"}, QMessageBox::Warning,
         "Warning"},
        {"custom All", mtCustom, TMsgDlgButtons{mbYes, mbAll, mbNoToAll}, "'All'", mrAll, {"'All'", "NoToAll", "Yes"},
         QMessageBox::NoIcon, "Velmora"},
        {"error", mtError, mbAbortRetryIgnore, "Ignore", mrIgnore, {"Abort", "Ignore", "Retry"}, QMessageBox::Critical,
         "Error"},
        {"help and close", mtInformation, TMsgDlgButtons{mbOK, mbHelp, mbClose}, "Close", mrClose,
         {"Close", "Help", "Ok"}, QMessageBox::Information, "Information"},
        {"yes to all", mtConfirmation, TMsgDlgButtons{mbYesToAll, mbNo}, "YesToAll", mrYesToAll, {"No", "YesToAll"},
         QMessageBox::Question, "Confirmation"},
        {"retry", mtWarning, TMsgDlgButtons{mbRetry, mbCancel}, "Retry", mrRetry, {"Cancel", "Retry"},
         QMessageBox::Warning, "Warning"},
        {"no buttons", mtInformation, TMsgDlgButtons{}, "Ok", mrOk, {"Ok"}, QMessageBox::Information, "Information"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeenBox seen;
        AnswerNextBox(seen, c.Click);
        const QString message = QStringLiteral("Message for ") + QLatin1String(c.Name);
        EXPECT_EQ(FDialog.ExecuteMessageDialog(message, c.Type, c.Buttons), c.Result);
        ASSERT_TRUE(seen.Shown);
        EXPECT_EQ(seen.Text, message);
        EXPECT_EQ(seen.Buttons, c.Shown);
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Title, c.Title);
    }
}

TEST_F(QtMessageDialog, AShortQuestionsBoxIsWideEnoughForItsWholeTitleAtBothScales)
{
    const QFont normal = QApplication::font();
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QFont font = normal;
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * scale);
        else
            font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
        TSeenBox seen;
        AnswerNextBox(seen, QStringLiteral("Ok"));
        EXPECT_EQ(FDialog.ExecuteMessageDialog(QStringLiteral("OK?"), mtConfirmation, TMsgDlgButtons{mbOK}), mrOk);
        ASSERT_TRUE(seen.Shown);
        EXPECT_EQ(seen.Title, QStringLiteral("Confirmation"));
        EXPECT_GT(seen.Width, seen.TitleWidth);
    }
    QApplication::setFont(normal);
}

TEST_F(QtMessageDialog, ServiceWithoutHookShowsTheRealDialog)
{
    TSeenBox seen;
    AnswerNextBox(seen, QStringLiteral("Yes"));
    EXPECT_EQ(ShowMessageDialog(QStringLiteral("Want to continue?"), mtConfirmation, mbYesNo, mrNo, sfNone), mrYes);
    EXPECT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, QStringLiteral("Want to continue?"));
}

TEST_F(QtMessageDialog, MessageBoxFlagsGiveButtonsDefaultAndIcon)
{
    struct TCase {
        const char* Name;
        int Flags;
        QString Click;
        int Result;
        QStringList Shown; // sorted
        QString Default;
        QMessageBox::Icon Icon;
    };
    const TCase cases[] = {
        {"ok", mbfOK, "Ok", idOK, {"Ok"}, "Ok", QMessageBox::NoIcon},
        {"ok cancel", mbfOKCancel | mbfIconWarning, "Cancel", idCancel, {"Cancel", "Ok"}, "Ok", QMessageBox::Warning},
        {"yes no, second default", mbfYesNo | mbfIconQuestion | mbfDefButton2, "Yes", idYes, {"No", "Yes"}, "No",
         QMessageBox::Question},
        {"yes no cancel", mbfYesNoCancel | mbfDefButton3, "No", idNo, {"Cancel", "No", "Yes"}, "Cancel",
         QMessageBox::NoIcon},
        {"abort retry ignore", mbfAbortRetryIgnore | mbfIconError, "Abort", idAbort, {"Abort", "Ignore", "Retry"},
         "Abort", QMessageBox::Critical},
        {"retry cancel", mbfRetryCancel | mbfIconInformation, "Retry", idRetry, {"Cancel", "Retry"}, "Retry",
         QMessageBox::Information},
        {"try again", mbfCancelTryContinue | mbfDefButton2, "'Try Again'", idTryAgain,
         {"'Continue'", "'Try Again'", "Cancel"}, "'Try Again'", QMessageBox::NoIcon},
        {"continue", mbfCancelTryContinue, "'Continue'", idContinue, {"'Continue'", "'Try Again'", "Cancel"},
         "Cancel", QMessageBox::NoIcon},
        {"default beyond the buttons", mbfYesNo | mbfDefButton4, "No", idNo, {"No", "Yes"}, "Yes",
         QMessageBox::NoIcon},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeenBox seen;
        AnswerNextBox(seen, c.Click);
        EXPECT_EQ(FDialog.ShowMessageBox(nullptr, QStringLiteral("Box text"), QStringLiteral("Box caption"), c.Flags),
                  c.Result);
        ASSERT_TRUE(seen.Shown);
        EXPECT_EQ(seen.Text, QStringLiteral("Box text"));
        EXPECT_EQ(seen.Title, QStringLiteral("Box caption"));
        EXPECT_EQ(seen.Buttons, c.Shown);
        EXPECT_EQ(seen.DefaultButton, c.Default);
        EXPECT_EQ(seen.Icon, c.Icon);
    }
}

TEST_F(QtMessageDialog, RoutedShowMessageReturnsOkWhenTheOperatorPressesOk)
{
    TSeenBox seen;
    AnswerNextBox(seen, QStringLiteral("Ok"));
    EXPECT_EQ(RoutedShowMessage(QStringLiteral("Upgrade finished.")), idOK);
    EXPECT_EQ(seen.Title, QStringLiteral("Velmora"));
    EXPECT_EQ(seen.Buttons, QStringList{QStringLiteral("Ok")});

    // Over a given owner window, with the application title for the empty caption.
    QWidget owner;
    TSeenBox seenOwned;
    AnswerNextBox(seenOwned, QStringLiteral("No"));
    EXPECT_EQ(RoutedAppMessageBox(QStringLiteral("Erase?"), mbfYesNo, &owner), idNo);
    EXPECT_EQ(seenOwned.Parent, &owner);
    EXPECT_EQ(seenOwned.Title, QStringLiteral("Velmora"));
}

// ---------------------------------------------------------------------------------------------
// Sounds

QString SoundsFolder()
{
    return QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Sounds"));
}

TEST(SoundPlayer, DialogSoundsAreShortPcmWaveFiles)
{
    struct TCase {
        const char* Name;
        int Frames; // the note lengths of scripts/make-sounds at 22050 Hz
    };
    const TCase cases[] = {
        {"Pass1.wav", 2646 + 3969},
        {"Fail1.wav", 3969 + 3969 + 5292},
        {"Warn1.wav", 6615},
        {"Alert1.wav", 3 * 2205 + 2 * 1323},
        {"Alarm1.wav", 6 * 2205},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile file(SoundsFolder() + QLatin1Char('/') + QLatin1String(c.Name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_LT(file.size(), 40 * 1024);
        TWaveSound sound;
        ASSERT_TRUE(ReadWaveSound(file.readAll(), sound));
        EXPECT_EQ(sound.SampleRate, 22050);
        EXPECT_EQ(sound.Channels, 1);
        EXPECT_EQ(sound.BitsPerSample, 16);
        EXPECT_FALSE(sound.IsFloat);
        EXPECT_EQ(sound.FrameCount(), c.Frames);
    }
}

// A wave image: the RIFF header and the chunks given, each as id and body (padded to even).
QByteArray WaveImage(const std::vector<std::pair<QByteArray, QByteArray>>& AChunks, qint64 ADeclaredLast = -1)
{
    QByteArray body = "WAVE";
    for (std::size_t i = 0; i < AChunks.size(); ++i) {
        const auto& [id, data] = AChunks[i];
        const bool last = i + 1 == AChunks.size();
        const quint32 size = static_cast<quint32>(last && ADeclaredLast >= 0 ? ADeclaredLast : data.size());
        body += id;
        for (int shift = 0; shift < 32; shift += 8)
            body += static_cast<char>((size >> shift) & 0xFF);
        body += data;
        if (data.size() % 2 && !last)
            body += '\0';
    }
    QByteArray image = "RIFF";
    const quint32 riffSize = static_cast<quint32>(body.size());
    for (int shift = 0; shift < 32; shift += 8)
        image += static_cast<char>((riffSize >> shift) & 0xFF);
    return image + body;
}

QByteArray FormatChunk(quint16 ATag, quint16 AChannels, quint32 ARate, quint16 ABits, quint16 ASubTag = 0)
{
    QByteArray fmt;
    auto put16 = [&fmt](quint16 AValue) { fmt += char(AValue & 0xFF); fmt += char(AValue >> 8); };
    auto put32 = [&put16](quint32 AValue) { put16(AValue & 0xFFFF); put16(AValue >> 16); };
    const quint16 block = static_cast<quint16>(AChannels * ABits / 8);
    put16(ATag);
    put16(AChannels);
    put32(ARate);
    put32(ARate * block);
    put16(block);
    put16(ABits);
    if (ATag == 0xFFFE) {
        put16(22);    // extension size
        put16(ABits); // valid bits
        put32(0);     // channel mask
        put16(ASubTag);
        fmt += QByteArray(14, '\x01'); // rest of the sub-format GUID
    }
    return fmt;
}

TEST(SoundPlayer, ReadsPcmAndFloatWaveImagesAndRejectsOthers)
{
    const QByteArray samples8(10, '\x80');
    const QByteArray samples16(12, '\x01');
    struct TCase {
        const char* Name;
        QByteArray Image;
        bool Valid;
        int Rate, Channels, Bits, Frames;
        bool IsFloat;
    };
    const TCase cases[] = {
        {"pcm 16 stereo", WaveImage({{"fmt ", FormatChunk(1, 2, 44100, 16)}, {"data", samples16}}), true, 44100, 2, 16,
         3, false},
        {"pcm 8 mono after an odd-sized chunk",
         WaveImage({{"LIST", QByteArray("abc")}, {"fmt ", FormatChunk(1, 1, 8000, 8)}, {"data", samples8}}), true,
         8000, 1, 8, 10, false},
        {"float 32", WaveImage({{"fmt ", FormatChunk(3, 1, 48000, 32)}, {"data", QByteArray(8, '\0')}}), true, 48000,
         1, 32, 2, true},
        {"extensible pcm", WaveImage({{"fmt ", FormatChunk(0xFFFE, 1, 22050, 16, 1)}, {"data", samples16}}), true,
         22050, 1, 16, 6, false},
        {"truncated data keeps whole frames",
         WaveImage({{"fmt ", FormatChunk(1, 2, 22050, 16)}, {"data", QByteArray(7, '\x02')}}, 4000), true, 22050, 2,
         16, 1, false},
        {"mu-law", WaveImage({{"fmt ", FormatChunk(7, 1, 8000, 8)}, {"data", samples8}}), false, 0, 0, 0, 0, false},
        {"24 bit", WaveImage({{"fmt ", FormatChunk(1, 1, 8000, 24)}, {"data", QByteArray(6, '\0')}}), false, 0, 0, 0,
         0, false},
        {"data before fmt", WaveImage({{"data", samples16}, {"fmt ", FormatChunk(1, 1, 8000, 16)}}), false, 0, 0, 0, 0,
         false},
        {"no samples", WaveImage({{"fmt ", FormatChunk(1, 1, 8000, 16)}, {"data", QByteArray()}}), false, 0, 0, 0, 0,
         false},
        {"no data chunk", WaveImage({{"fmt ", FormatChunk(1, 1, 8000, 16)}}), false, 0, 0, 0, 0, false},
        {"not riff", QByteArray("RIFX\0\0\0\0WAVEfmt ", 16), false, 0, 0, 0, 0, false},
        {"short", QByteArray("RIFF"), false, 0, 0, 0, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaveSound sound;
        ASSERT_EQ(ReadWaveSound(c.Image, sound), c.Valid);
        if (!c.Valid)
            continue;
        EXPECT_EQ(sound.SampleRate, c.Rate);
        EXPECT_EQ(sound.Channels, c.Channels);
        EXPECT_EQ(sound.BitsPerSample, c.Bits);
        EXPECT_EQ(sound.FrameCount(), c.Frames);
        EXPECT_EQ(sound.IsFloat, c.IsFloat);
    }
}

TEST(SoundPlayer, MissingOrBrokenFilesAreSkippedSilentlyAndLoadNoAudioModule)
{
    TSoundPlayer player(QStringLiteral(VELMORA_AUDIO_MODULE_DIR));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile broken(folder.filePath(QStringLiteral("Broken.wav")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a wave file at all");
    broken.close();

    for (const QString& name : {folder.filePath(QStringLiteral("Missing.wav")), folder.path(), QString(),
                                broken.fileName()})
        player.Play(name);
    EXPECT_EQ(player.ActiveCount(), 0);
    EXPECT_FALSE(player.AudioModuleLoaded()) << "only a sound to play loads the audio libraries";

    // A real sound loads the module and returns at once: playing, or skipped on a machine without
    // audio output.
    player.Play(SoundsFolder() + QStringLiteral("/Pass1.wav"));
    EXPECT_TRUE(player.AudioModuleLoaded());
    EXPECT_EQ(player.ActiveCount(), QMediaDevices::defaultAudioOutput().isNull() ? 0 : 1);
}

TEST(SoundPlayer, AFolderWithoutTheAudioModuleSkipsEverySound)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    TSoundPlayer player(empty.path());
    for (int i = 0; i < 2; ++i)
        player.Play(SoundsFolder() + QStringLiteral("/Pass1.wav"));
    EXPECT_FALSE(player.AudioModuleLoaded());
    EXPECT_EQ(player.ActiveCount(), 0);
}

} // namespace
} // namespace velmora::core
