// Tests of the component translation on widgets: a small form translated once (a catalogue
// compiled by msgfmt maps every translation to a sentinel, so a second translation would show),
// item lists, menus and actions, the ignore rules and class handlers, retranslation after a
// language change, and a failing property.
#include "core/ui/TranslateComponents.h"

#include "core/i18n/GetTextCatalog.h"

#include "support/QtPrinters.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {

using TPairs = QList<std::pair<QString, QString>>;

// Every German text is also a key that translates to "TWICE": a text translated a second time
// shows it.
TPairs GermanPairs()
{
    // The ampersand of "&Open" belongs to the key, just as it stands in the action's text, and the
    // German text places its own accelerator. Each translation has to differ from the others that
    // get a sentinel, because CompileCatalogue writes one further entry per translation.
    return {{QStringLiteral("Settings"), QStringLiteral("Einstellungen")},
            {QStringLiteral("Apply"), QStringLiteral("Übernehmen")},
            {QStringLiteral("Device name:"), QStringLiteral("Gerätename:")},
            {QStringLiteral("Options"), QStringLiteral("Optionen")},
            {QStringLiteral("Enter a name"), QStringLiteral("Namen eingeben")},
            {QStringLiteral("Shows the device"), QStringLiteral("Zeigt das Gerät")},
            {QStringLiteral("Red"), QStringLiteral("Rot")},
            {QStringLiteral("Green"), QStringLiteral("Grün")},
            {QStringLiteral("Blue"), QStringLiteral("Blau")},
            {QStringLiteral("File"), QStringLiteral("Datei")},
            {QStringLiteral("&Open"), QStringLiteral("Ö&ffnen")},
            {QStringLiteral("Save"), QStringLiteral("Speichern")},
            {QStringLiteral("Column A"), QStringLiteral("Spalte A")},
            {QStringLiteral("Row 1"), QStringLiteral("Zeile 1")},
            {QStringLiteral("First page"), QStringLiteral("Erste Seite")},
            {QStringLiteral("Channel"), QStringLiteral("Kanal")},
            // The object names of the form: never looked up, so never "WRONG".
            {QStringLiteral("buttonApply"), QStringLiteral("WRONG")},
            {QStringLiteral("labelName"), QStringLiteral("WRONG")}};
}

// Holds only the texts the French checks need. "Device name:" is left out on purpose, so a
// retranslation to French has to fall back to the English text. The three colours sort differently
// from the English and German ones: Green is the middle row, but "Vert" comes last after "Bleu"
// and "Rouge".
TPairs FrenchPairs()
{
    return {{QStringLiteral("Settings"), QStringLiteral("Paramètres")},
            {QStringLiteral("Apply"), QStringLiteral("Appliquer")},
            {QStringLiteral("Red"), QStringLiteral("Rouge")},
            {QStringLiteral("Green"), QStringLiteral("Vert")},
            {QStringLiteral("Blue"), QStringLiteral("Bleu")}};
}

// Makes a quoted string of the .po syntax from a text. Line breaks are not escaped, so the texts
// in the pair lists have to stay on one line.
QString PoQuote(const QString& AText)
{
    QString text = AText;
    // Backslashes must be doubled before the quotes are escaped. A text a"b becomes a\"b; in the
    // opposite order the backslash just added would be doubled too, giving a\\"b, where the quote
    // ends the string early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Writes the pairs as a .po file beside the target and has msgfmt turn it into the .mo file, so
// the tests need msgfmt on the search path. The function returns void because the ASSERT macros
// leave it with a plain return.
void CompileCatalogue(const QString& AMoFile, const TPairs& APairs, bool ASentinels)
{
    // The entry with the empty msgid is the catalogue's header. Its charset has to match the
    // toUtf8 call below, as the German and French texts contain letters outside ASCII.
    QString po = QStringLiteral("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
    QStringList keys;
    for (const auto& [id, str] : APairs) {
        po += QStringLiteral("msgid ") + PoQuote(id) + QStringLiteral("\nmsgstr ") + PoQuote(str) + QStringLiteral("\n\n");
        keys.append(id);
    }
    // Adds the translations as keys of their own: "Settings" gives "Einstellungen", and the extra
    // entry turns "Einstellungen" into "TWICE". A translation that is already a key is skipped,
    // because msgfmt rejects a msgid defined twice. "WRONG" is skipped for the same reason, since
    // it stands in the list two times.
    if (ASentinels)
        for (const auto& [id, str] : APairs)
            if (!keys.contains(str) && str != QLatin1String("WRONG"))
                po += QStringLiteral("msgid ") + PoQuote(str) + QStringLiteral("\nmsgstr \"TWICE\"\n\n");
    // Neither QFile nor msgfmt creates missing folders, so the language's LC_MESSAGES folder has
    // to exist before either of them writes.
    QDir().mkpath(QFileInfo(AMoFile).absolutePath());
    QFile file(AMoFile + QStringLiteral(".po"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(po.toUtf8());
    // Closing flushes the buffered text to disk; msgfmt would otherwise read an empty or
    // incomplete file.
    file.close();
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), AMoFile, file.fileName()});
    // Also fails when msgfmt could not be started at all, so a machine without the gettext tools
    // shows up here and not as an untranslated text later.
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0) << msgfmt.readAllStandardError().toStdString();
}

// A captured localisation problem.
class TProblemCapture {
public:
    // Collects the reported problems for as long as the object lives. The handler holds this
    // object's address, so the destructor has to put the previous handler back, and captures that
    // overlap must end in reverse order of their creation.
    TProblemCapture()
    {
        // Caption and message are joined into one line, so a problem with the caption "Error" is
        // stored as "Error: ..." and a test can compare both parts at once.
        FPrevious = SetLocalizationProblemHandler(
            [this](const QString& ACaption, const QString& AMessage) { Problems.append(ACaption + QStringLiteral(": ") + AMessage); });
    }
    ~TProblemCapture() { SetLocalizationProblemHandler(FPrevious); }
    QStringList Problems;

private:
    TLocalizationProblemHandler FPrevious;
};

// The form most tests translate.
struct TForm {
    // The widget is held by value and owns the controls below through Qt's parent links. The
    // pointers are therefore plain observers that become invalid together with the form, and none
    // of them may be deleted here.
    QWidget Widget;
    QPushButton* Apply;
    QLabel* Name;
    QGroupBox* Group;
    QLineEdit* Edit;

    TForm()
    {
        Widget.setWindowTitle(QStringLiteral("Settings"));
        Widget.setToolTip(QStringLiteral("Shows the device"));
        Apply = new QPushButton(QStringLiteral("Apply"), &Widget);
        Apply->setObjectName(QStringLiteral("buttonApply"));
        Name = new QLabel(QStringLiteral("Device name:"), &Widget);
        Name->setObjectName(QStringLiteral("labelName"));
        Name->setToolTip(QStringLiteral("Shows the device"));
        // The group box and its edit get no object name, unlike the button and the label. The
        // tests of the ignore rules rely on having both named and unnamed children.
        Group = new QGroupBox(QStringLiteral("Options"), &Widget);
        // The edit is a child of the group box and not of the form, which gives the tests a second
        // level: whatever keeps the walk out of the group box also keeps it away from the
        // placeholder text.
        Edit = new QLineEdit(Group);
        Edit->setPlaceholderText(QStringLiteral("Enter a name"));
        Edit->setText(QStringLiteral("Apply")); // the operator's input is no caption
    }
};

class TranslateComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder is checked before anything is written to it, and both catalogues
        // are compiled before the instance is created, so a language switch inside a test finds
        // its file ready.
        ASSERT_TRUE(FDir.isValid());
        StartGnuGettext(); // the component domain list
        CompileCatalogue(FDir.filePath(QStringLiteral("locale/de/LC_MESSAGES/default.mo")), GermanPairs(), true);
        CompileCatalogue(FDir.filePath(QStringLiteral("locale/fr/LC_MESSAGES/default.mo")), FrenchPairs(), false);
        // No file named velmora is created. The path only places the instance in the temporary
        // folder, beside the locale tree written above, so the tests read these catalogues and not
        // installed ones.
        FInstance = std::make_unique<TGnuGettextInstance>(QStringLiteral("de"), FLocator, FDir.filePath(QStringLiteral("velmora")));
    }
    // Fetched anew for nearly every call. The tests rely on getting the same translator for the
    // same instance, because a rule added by one call has to be known to the next.
    TComponentTranslator& Translator() { return ComponentTranslator(*FInstance); }

    QTemporaryDir FDir;
    // Declared before the instance, which receives it in its constructor. Members are destroyed in
    // reverse order, so the instance goes first while the locator and the folder still exist.
    TFileLocator FLocator;
    std::unique_ptr<TGnuGettextInstance> FInstance;
};

} // namespace

TEST_F(TranslateComponents, SmallFormIsTranslatedOnceAndNotAgain)
{
    TProblemCapture problems;
    TForm form;
    Translator().TranslateComponent(&form.Widget);
    // The first pass checks the result of the translation above. The call at the end of that pass
    // translates again, and the second pass expects the same texts: a repeated lookup would show
    // "TWICE", and a looked-up object name "WRONG".
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(form.Widget.windowTitle(), QStringLiteral("Einstellungen"));
        EXPECT_EQ(form.Widget.toolTip(), QStringLiteral("Zeigt das Gerät"));
        EXPECT_EQ(form.Apply->text(), QStringLiteral("Übernehmen"));
        EXPECT_EQ(form.Name->text(), QStringLiteral("Gerätename:"));
        EXPECT_EQ(form.Name->toolTip(), QStringLiteral("Zeigt das Gerät"));
        EXPECT_EQ(form.Group->title(), QStringLiteral("Optionen"));
        EXPECT_EQ(form.Edit->placeholderText(), QStringLiteral("Namen eingeben"));
        // "Apply" is a key of the catalogue, so an edit whose input were treated as a caption
        // would read "Übernehmen" here.
        EXPECT_EQ(form.Edit->text(), QStringLiteral("Apply"));
        EXPECT_EQ(form.Apply->objectName(), QStringLiteral("buttonApply"));
        EXPECT_EQ(form.Name->objectName(), QStringLiteral("labelName"));
        Translator().TranslateComponent(&form.Widget);
    }
    // The marker is what a completed translation leaves on the component. It has to be an ASSERT,
    // as the next line dereferences the pointer.
    ASSERT_NE(TComponentTranslator::FindMarker(&form.Widget), nullptr);
    EXPECT_EQ(TComponentTranslator::FindMarker(&form.Widget)->LastLanguage, QStringLiteral("de"));
    EXPECT_TRUE(problems.Problems.isEmpty());

    // A translated child keeps its texts when its owner is translated later.
    QWidget owner;
    // The new owner has no marker yet while the form below it has one. Translating the owner must
    // therefore change its own title but stop at the form, or the button would read "TWICE".
    owner.setWindowTitle(QStringLiteral("Settings"));
    form.Widget.setParent(&owner);
    Translator().TranslateComponent(&owner);
    EXPECT_EQ(owner.windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Übernehmen"));
    // The owner was declared after the form and is destroyed first. Without this line it would
    // delete the form's widget as its child, although that widget is a member of a local object.
    form.Widget.setParent(nullptr);
}

TEST_F(TranslateComponents, TranslatingAgainInAnotherLanguageReportsTheErrorAndChangesNothing)
{
    TProblemCapture problems;
    TForm form;
    Translator().TranslateComponent(&form.Widget);
    FInstance->UseLanguage(QStringLiteral("fr"));
    // Only the language has changed since the first call, not the texts. The call reports a
    // problem and leaves the German texts as they are; switching a translated form is the task of
    // RetranslateComponent.
    Translator().TranslateComponent(&form.Widget);
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Übernehmen"));
    ASSERT_EQ(problems.Problems.size(), 1);
    // Only the beginning is compared, so the message may go on after this sentence. The leading
    // "Error: " is the caption that TProblemCapture puts in front.
    EXPECT_TRUE(problems.Problems[0].startsWith(
        QStringLiteral("Error: This application tried to switch the language, but in an incorrect way. The programmer "
                       "needs to replace a call to TranslateComponent with a call to RetranslateComponent().")));
    // The marker takes over the new language although the texts stayed German. That is why the
    // next call in French reports nothing and the count remains one.
    EXPECT_EQ(TComponentTranslator::FindMarker(&form.Widget)->LastLanguage, QStringLiteral("fr"));
    Translator().TranslateComponent(&form.Widget); // same language as last time now: silent
    EXPECT_EQ(problems.Problems.size(), 1);
}

TEST_F(TranslateComponents, ItemListsAreTranslatedKeepingTheirDataAndSortOrder)
{
    QWidget form;
    auto* combo = new QComboBox(&form);
    combo->addItem(QStringLiteral("Red"), 1);
    combo->addItem(QStringLiteral("Green"), 2);
    combo->addItem(QStringLiteral("Blue"), 3);
    auto* sorted = new QListWidget(&form);
    // With sorting on, a list may move a row as soon as its text changes. A plain walk by row
    // number could then skip an item or reach one twice, and the latter would show as "TWICE".
    sorted->setSortingEnabled(true);
    sorted->addItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}); // Blue Green Red
    auto* unsorted = new QListWidget(&form);
    unsorted->addItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    // Data attached to an item shows whether the item itself was kept. Clearing the list and
    // adding the translated texts again would lose the 10.
    unsorted->item(0)->setData(Qt::UserRole, 10);
    auto* tree = new QTreeWidget(&form);
    tree->setHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Column A")});
    // The parent item carries a text in its second column and has a child, so the check covers all
    // columns and nested items and not just the first column of the top level.
    auto* parent = new QTreeWidgetItem(tree, {QStringLiteral("Red"), QStringLiteral("Green")});
    new QTreeWidgetItem(parent, {QStringLiteral("Blue"), QString()});
    auto* table = new QTableWidget(1, 2, &form);
    table->setHorizontalHeaderLabels({QStringLiteral("Column A"), QStringLiteral("Channel")});
    table->setVerticalHeaderLabels({QStringLiteral("Row 1")});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Red"))); // cell data: not a caption
    auto* tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, QStringLiteral("First page"));
    tabs->addTab(new QWidget, QStringLiteral("Settings"));

    Translator().TranslateComponent(&form);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Rot"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Blau"));
    EXPECT_EQ(combo->itemData(2).toInt(), 3);
    QStringList sortedTexts;
    for (int i = 0; i < sorted->count(); ++i)
        sortedTexts.append(sorted->item(i)->text());
    // Read row by row, so this checks the sort order together with the texts. The German words
    // happen to sort like the English ones; the French retranslation further down covers a changed
    // order.
    EXPECT_EQ(sortedTexts, QStringList({QStringLiteral("Blau"), QStringLiteral("Grün"), QStringLiteral("Rot")}));
    EXPECT_EQ(unsorted->item(0)->text(), QStringLiteral("Rot"));
    EXPECT_EQ(unsorted->item(0)->data(Qt::UserRole).toInt(), 10);
    EXPECT_EQ(unsorted->item(2)->text(), QStringLiteral("Blau"));
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Kanal"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Spalte A"));
    EXPECT_EQ(parent->text(1), QStringLiteral("Grün"));
    EXPECT_EQ(parent->child(0)->text(0), QStringLiteral("Blau"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Spalte A"));
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), QStringLiteral("Zeile 1"));
    // "Red" is in the catalogue, so a translated cell would read "Rot". The header items of the
    // same table are captions and do change.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Red"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Erste Seite"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Einstellungen"));
}

TEST_F(TranslateComponents, MenusAndActionsAreTranslatedOnceAndButtonsShowTheirAction)
{
    QWidget form;
    auto* menu = new QMenu(QStringLiteral("File"), &form);
    // This action is created by the menu and belongs to it, while the next one belongs to the form
    // directly. Both ways of owning an action have to be found by the walk.
    QAction* open = menu->addAction(QStringLiteral("&Open"));
    auto* save = new QAction(QStringLiteral("Save"), &form);
    auto* button = new QToolButton(&form);
    // The button takes its text from the action and follows later changes of it. If the walk also
    // translated the button's own text after the action's, "Speichern" would be looked up again
    // and end as "TWICE".
    button->setDefaultAction(save);
    // An action of another, already translated window keeps its translation.
    QWidget other;
    auto* foreign = new QAction(QStringLiteral("Apply"), &other);
    // This gives the other window its marker and its action the German text. Adding the action to
    // the form afterwards only lists it there; it still belongs to the other window, so the form's
    // translation has to leave it alone.
    Translator().TranslateComponent(&other);
    form.addAction(foreign);

    Translator().TranslateComponent(&form);
    EXPECT_EQ(menu->title(), QStringLiteral("Datei"));
    // A menu's title is the text of its menu action, so one text can be reached in two ways.
    // Translating it through both would give "TWICE".
    EXPECT_EQ(menu->menuAction()->text(), QStringLiteral("Datei"));
    EXPECT_EQ(open->text(), QStringLiteral("Ö&ffnen"));
    EXPECT_EQ(save->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(button->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(foreign->text(), QStringLiteral("Übernehmen"));
}

TEST_F(TranslateComponents, IgnoreRulesApplyToTheNextTranslationOnly)
{
    TForm form;
    // An entry starting with a dot names a property of the object handed to the call. The next
    // entry has no property part and keeps the whole object "buttonApply" untranslated, and the
    // third covers one property in all group boxes of the form.
    Translator().TP_Ignore(&form.Widget, QStringLiteral(".toolTip"));
    Translator().TP_Ignore(&form.Widget, QStringLiteral("buttonApply"));
    Translator().TP_IgnoreClassProperty(QGroupBox::staticMetaObject, QStringLiteral("title"));
    Translator().TranslateProperties(&form.Widget);
    EXPECT_EQ(form.Widget.toolTip(), QStringLiteral("Shows the device"));
    EXPECT_EQ(form.Name->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Apply"));
    EXPECT_EQ(form.Group->title(), QStringLiteral("Options"));
    EXPECT_EQ(form.Edit->placeholderText(), QStringLiteral("Namen eingeben")); // inside the group box

    TForm second;
    // A rule for the whole class already covers every label, so both the text and the tooltip stay
    // English although the entry after it names the text only.
    Translator().TP_IgnoreClass(QLabel::staticMetaObject);
    Translator().TP_Ignore(&second.Widget, QStringLiteral("LABELNAME.text")); // no effect under a class rule
    Translator().TranslateProperties(&second.Widget);
    EXPECT_EQ(second.Name->text(), QStringLiteral("Device name:"));
    EXPECT_EQ(second.Name->toolTip(), QStringLiteral("Shows the device"));
    // The button and the group box were kept by rules of the first call. Their being translated
    // here shows that a successful TranslateProperties uses up its rules.
    EXPECT_EQ(second.Apply->text(), QStringLiteral("Übernehmen"));
    EXPECT_EQ(second.Group->title(), QStringLiteral("Optionen"));

    TForm third; // the rules were used up
    // With a property part the entry covers just that property: the same label keeps its text and
    // still gets its tooltip translated.
    Translator().TP_Ignore(&third.Widget, QStringLiteral("labelName.text"));
    Translator().TranslateProperties(&third.Widget);
    EXPECT_EQ(third.Name->text(), QStringLiteral("Device name:"));
    EXPECT_EQ(third.Name->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(third.Widget.toolTip(), QStringLiteral("Zeigt das Gerät"));
}

// Qt children mostly have no objectName: an unnamed owned object is not the object handed to the
// call, so a ".property" entry leaves its property alone, at any depth.
TEST_F(TranslateComponents, DotEntryKeepsThePropertyOfTheObjectHandedToTheCallOnly)
{
    TForm form;
    auto* unnamed = new QLabel(QStringLiteral("Channel"), &form.Widget);
    unnamed->setToolTip(QStringLiteral("Shows the device"));
    form.Group->setToolTip(QStringLiteral("Shows the device")); // unnamed, owns the unnamed edit
    form.Edit->setToolTip(QStringLiteral("Shows the device"));
    Translator().TP_Ignore(&form.Widget, QStringLiteral(".toolTip"));
    // A plain QWidget has no such property, so the entry has nothing to keep back on the form
    // itself. The edit two levels down must not be caught by it and gets its placeholder
    // translated.
    Translator().TP_Ignore(&form.Widget, QStringLiteral(".placeholderText"));
    Translator().TranslateProperties(&form.Widget);
    EXPECT_EQ(form.Widget.toolTip(), QStringLiteral("Shows the device"));
    EXPECT_EQ(form.Name->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(unnamed->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(unnamed->text(), QStringLiteral("Kanal"));
    EXPECT_EQ(form.Group->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(form.Edit->toolTip(), QStringLiteral("Zeigt das Gerät"));
    EXPECT_EQ(form.Edit->placeholderText(), QStringLiteral("Namen eingeben"));
}

TEST_F(TranslateComponents, ClassRulesAndTheirErrors)
{
    TComponentTranslator& translator = Translator();
    translator.TP_IgnoreClass(QLabel::staticMetaObject);
    // Caught by hand and not with EXPECT_THROW, because the wording of the message is checked as
    // well.
    try {
        translator.TP_IgnoreClass(QLabel::staticMetaObject);
        ADD_FAILURE() << "no error";
    } catch (const EGGProgrammingError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("You cannot add a class to the ignore list that is already on that list: QLabel."));
    }
    // Naming a property narrows the rule that covered the whole class. Labels are now kept back in
    // their tooltip only, which the checks at the end confirm: the text is translated, the tooltip
    // is not.
    translator.TP_IgnoreClassProperty(QLabel::staticMetaObject, QStringLiteral("toolTip")); // becomes a property rule
    // Property names are compared without regard to case, so "TOOLTIP" counts as the property
    // already listed and is refused.
    EXPECT_THROW(translator.TP_IgnoreClassProperty(QLabel::staticMetaObject, QStringLiteral("TOOLTIP")), Exception);

    QList<QObject*> handled;
    // The handler writes into a local list by reference, so the translator must not meet a group
    // box after this test body has ended.
    translator.TP_GlobalHandleClass(QGroupBox::staticMetaObject, [&handled](QObject* AObject) { handled.append(AObject); });
    try {
        // A class with a handler counts as already listed. The message for the global functions is
        // the per-call one with a further sentence appended.
        translator.TP_GlobalIgnoreClass(QGroupBox::staticMetaObject);
        ADD_FAILURE() << "no error";
    } catch (const EGGProgrammingError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("You cannot add a class to the ignore list that is already on that list: "
                                              "QGroupBox. You should keep all TP_Global functions in one place in your source code."));
    }
    EXPECT_THROW(translator.TP_GlobalHandleClass(QGroupBox::staticMetaObject, {}), EGGProgrammingError);
    EXPECT_THROW(translator.TP_GlobalIgnoreClassProperty(QGroupBox::staticMetaObject, QStringLiteral("title")),
                 EGGProgrammingError);
    EXPECT_THROW(translator.TP_Remember(nullptr, QStringLiteral("text"), QStringLiteral("x")), EGGProgrammingError);
    translator.TP_GlobalIgnoreClassProperty(QComboBox::staticMetaObject, QStringLiteral("items"));
    // Repeating a global property rule is accepted, in contrast to the per-call rule above, where
    // the second entry for the same property throws.
    translator.TP_GlobalIgnoreClassProperty(QComboBox::staticMetaObject, QStringLiteral("items")); // no error

    TForm form;
    auto* combo = new QComboBox(&form.Widget);
    combo->addItem(QStringLiteral("Red"));
    translator.TranslateProperties(&form.Widget);
    EXPECT_EQ(form.Name->text(), QStringLiteral("Gerätename:"));           // property rule only now
    EXPECT_EQ(form.Name->toolTip(), QStringLiteral("Shows the device"));
    EXPECT_EQ(handled, QList<QObject*>{form.Group});                     // handed over, not walked
    EXPECT_EQ(form.Group->title(), QStringLiteral("Options"));
    // The edit sits inside the group box. As the handler got the group box in place of the walk,
    // its children were not visited either.
    EXPECT_EQ(form.Edit->placeholderText(), QStringLiteral("Enter a name"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Red"));
    EXPECT_FALSE(translator.IsClassIgnored(QLabel::staticMetaObject));  // the per-call rules are gone
    EXPECT_TRUE(translator.IsClassIgnored(QGroupBox::staticMetaObject)); // a handler rule has no properties
}

TEST_F(TranslateComponents, RetranslationUsesTheUntranslatedTextsAndSkipsDestroyedObjects)
{
    TForm form;
    auto* sorted = new QListWidget(&form.Widget);
    sorted->setSortingEnabled(true);
    sorted->addItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    auto* gone = new QLabel(QStringLiteral("Channel"), &form.Widget);
    // Before the first translation nothing has been remembered for this form, so there is no
    // untranslated text to start from and the call throws.
    EXPECT_THROW(Translator().RetranslateComponent(&form.Widget), EGGProgrammingError);
    Translator().TranslateComponent(&form.Widget);
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Übernehmen"));
    // Deleted after the translation, so its caption has already been remembered. The retranslation
    // must cope with an entry whose object no longer exists.
    delete gone;

    FInstance->UseLanguage(QStringLiteral("fr"));
    Translator().RetranslateComponent(&form.Widget);
    EXPECT_EQ(form.Widget.windowTitle(), QStringLiteral("Paramètres"));
    // The French catalogue has "Apply" as a key but not "Übernehmen". This text can only come from
    // the remembered English one, not from what the button showed before.
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Appliquer"));
    EXPECT_EQ(form.Name->text(), QStringLiteral("Device name:")); // no French text: the English one
    QStringList texts;
    for (int i = 0; i < sorted->count(); ++i)
        texts.append(sorted->item(i)->text());
    // The list has to be sorted anew: the former middle row, Green, is now "Vert" and stands last.
    EXPECT_EQ(texts, QStringList({QStringLiteral("Bleu"), QStringLiteral("Rouge"), QStringLiteral("Vert")}));
    EXPECT_EQ(TComponentTranslator::FindMarker(&form.Widget)->LastLanguage, QStringLiteral("fr"));
    for (const TTP_RetranslatorItem& item : TComponentTranslator::FindMarker(&form.Widget)->Retranslator->Items())
        EXPECT_NE(item.OldValue, QStringLiteral("Channel")); // the destroyed label's item was dropped
}

TEST_F(TranslateComponents, FailingPropertyStopsTheWalkAndLeavesNoMarker)
{
    const QString file = FDir.filePath(QStringLiteral("locale/xx/LC_MESSAGES/default.mo"));
    // Compiled as a valid catalogue first and cut short afterwards. The file is thus present but
    // unusable, which makes the lookup fail with an error and not just miss a text.
    CompileCatalogue(file, GermanPairs(), false);
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.resize(30));
    damaged.close();
    FInstance->UseLanguage(QStringLiteral("xx"));
    TForm form;
    // Added to find out what becomes of a per-call rule when the translation fails; the button's
    // text in the last check of this test gives the answer.
    Translator().TP_Ignore(&form.Widget, QStringLiteral("buttonApply"));
    try {
        Translator().TranslateComponent(&form.Widget);
        ADD_FAILURE() << "no error";
    } catch (const EGGComponentError& e) {
        // The message names the first property whose lookup failed, with its class and the ignore
        // entry that would suppress it. The entry starts with a dot because the window title
        // belongs to the object handed to the call. The reason ends with the catalogue's path, so
        // it has to be spelled exactly as in the variable above.
        EXPECT_EQ(e.Message(), QStringLiteral("Property cannot be translated.\r\nAdd TP_GlobalIgnoreClassProperty(QWidget,"
                                              "'windowTitle') to your source code or use\r\nTP_Ignore (self,'.windowTitle') "
                                              "to prevent this message.\r\nReason: This file is not a valid GNU gettext mo file: ") +
                                  file);
    }
    // A marker would make the next call take the form for translated and pass over it, leaving it
    // half done.
    EXPECT_EQ(TComponentTranslator::FindMarker(&form.Widget), nullptr);
    // TP_Retranslator stays as well: a class handler may still remember its texts.
    EXPECT_NO_THROW(Translator().TP_Remember(form.Name, QStringLiteral("text"), QStringLiteral("Device name:")));
    // The next call walks the form again, still under the per-call rule of the failed one.
    FInstance->UseLanguage(QStringLiteral("de"));
    Translator().TranslateComponent(&form.Widget);
    EXPECT_NE(TComponentTranslator::FindMarker(&form.Widget), nullptr);
    EXPECT_EQ(form.Widget.windowTitle(), QStringLiteral("Einstellungen"));
    // The failed call did not use up its rule, so the button is still kept back although the rest
    // of the form is now German.
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Apply"));
}

TEST_F(TranslateComponents, GlobalTranslateComponentUsesTheGlobalInstance)
{
    TForm form;
    // The global instance is stopped and started again with the temporary folder's path, so that
    // it reads the catalogues compiled there. The free function takes no instance and works on
    // this one, not on the fixture's.
    ShutdownGnuGettext();
    StartGnuGettext(FDir.filePath(QStringLiteral("velmora")));
    DefaultInstance().UseLanguage(QStringLiteral("de"));
    TranslateComponent(&form.Widget);
    EXPECT_EQ(form.Apply->text(), QStringLiteral("Übernehmen"));
    // Puts the global instance back to its default start for the tests that follow. The check
    // above is an EXPECT, so a failure there does not skip these two lines.
    ShutdownGnuGettext();
    StartGnuGettext();
}
