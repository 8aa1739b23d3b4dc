// Translation of whole user-interface objects: every caption, text, title, tool tip and item text
// of a widget, of the objects it owns (its QObject children) and of the actions and menus it
// refers to, with per-call and process-wide rules for what to leave alone, and a record of the
// untranslated texts so that the object can be translated again. Used on the user-interface
// thread only; the rule lists and the retranslators are not locked.
#pragma once

#include "core/i18n/GNUGetText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct QMetaObject;

namespace velmora::core {

// Something that can be run again.
class TExecutable {
public:
    virtual ~TExecutable();
    virtual void Execute() = 0;
};

// One remembered text: the object (null once it is destroyed), the property, the untranslated
// text. For an item list the property is the list's name ("items", "headerItems", ...) and the
// untranslated text of each item is kept on the item itself.
struct TTP_RetranslatorItem {
    QPointer<QObject> obj;
    QString Propname;
    QString OldValue;
};

// The untranslated texts of one translated object, in the order they were translated. Every
// retranslator is listed process-wide while it lives. Items of destroyed objects are dropped.
class TTP_Retranslator : public TExecutable {
public:
    explicit TTP_Retranslator(TGnuGettextInstance& AInstance);
    ~TTP_Retranslator() override;

    void Remember(QObject* AObj, const QString& APropName, const QString& AOldValue);
    void Execute() override;
    // The items whose objects still exist.
    std::vector<TTP_RetranslatorItem> Items() const;

    QString TextDomain;
    TGnuGettextInstance* Instance;

private:
    void DropDestroyed();
    std::vector<TTP_RetranslatorItem> list;
};

// Owned by a translated object under the name "GNUgettextMarker": the object has been translated
// and is not walked again as part of its owner.
class TGnuGettextComponentMarker : public QObject {
public:
    TGnuGettextComponentMarker();
    ~TGnuGettextComponentMarker() override;

    QString LastLanguage;
    std::unique_ptr<TTP_Retranslator> Retranslator;
};

// Hands an object of a class to other code instead of translating it.
using TTranslator = std::function<void(QObject* AObject)>;

// One class rule: no properties and no handler ignores the class wholly; properties ignore those
// (upper-cased names); a handler takes objects of the class. Covers descendants of HClass.
struct TClassMode {
    const QMetaObject* HClass = nullptr;
    TTranslator SpecialHandler;
    QStringList PropertiesToIgnore; // sorted, upper case
};

// The component translation of one instance (kept with the instance, see ComponentTranslator).
//
// What is translated: windowTitle, toolTip, statusTip and whatsThis of every widget; text of
// labels, buttons and actions (toolTip, statusTip and whatsThis of actions too); title of group
// boxes and menus; placeholderText of line, text and plain-text edits; and the item lists "items"
// (combo boxes, list widgets, tree widgets), "headerItem" (tree widgets), "horizontalHeaderItems"
// and "verticalHeaderItems" (table widgets), "tabs" (tab bars, so tab widgets) and "items" (tool
// boxes). A tool button with a default action takes its texts from the action. The objectName
// ("Name") of every object is never translated.
class TComponentTranslator : public TGnuGettextExtension {
public:
    explicit TComponentTranslator(TGnuGettextInstance& AInstance);
    ~TComponentTranslator() override;

    // Translates AnObject once: a second call in the same language does nothing; a call in
    // another language reports the "Error" problem and translates nothing. TextDomain empty: the
    // current domain, then the component domains.
    void TranslateComponent(QObject* AnObject, const QString& TextDomain = QString());
    // Translates a translated object again from its untranslated texts after a language change.
    void RetranslateComponent(QObject* AnObject, const QString& TextDomain = QString());
    // The walk itself; per-call rules are used up by it.
    void TranslateProperties(QObject* AnObject, const QString& textdomain = QString());

    // Per-call rules, for the next TranslateProperties: an owned object by name, ".prop" (a
    // property of the object handed to the call) or "name.prop".
    void TP_Ignore(QObject* AnObject, const QString& AName);
    void TP_IgnoreClass(const QMetaObject& IgnClass);
    void TP_IgnoreClassProperty(const QMetaObject& IgnClass, const QString& propertyname);
    // Process-wide rules.
    void TP_GlobalIgnoreClass(const QMetaObject& IgnClass);
    bool TP_TryGlobalIgnoreClass(const QMetaObject& IgnClass);
    void TP_GlobalIgnoreClassProperty(const QMetaObject& IgnClass, const QString& propertyname);
    void TP_GlobalHandleClass(const QMetaObject& HClass, TTranslator Handler);
    // Remembers a text during a first translation (a class handler's own texts).
    void TP_Remember(QObject* AnObject, const QString& PropName, const QString& OldValue);
    bool IsClassIgnored(const QMetaObject& AClass) const;

    // The marker of a translated object, or null.
    static TGnuGettextComponentMarker* FindMarker(const QObject* AnObject);

    // Translates a list of texts as a string list: every non-empty line through dgettext when
    // ATextDomain is neither empty nor "default", else through TranslateComponentText.
    QStringList TranslateLines(const QStringList& ALines, const QString& ATextDomain);
    QString TranslateText(const QString& AText, const QString& ATextDomain, bool AListRule);

    TGnuGettextInstance& Instance() { return FInstance; }

private:
    void TranslateOneProperty(QObject* AObject, const char* APropertyName, const QString& ATextDomain);
    void TranslateItemList(QObject* AObject, const QString& AListName, const QString& ATextDomain);

    TGnuGettextInstance& FInstance;
    std::vector<TClassMode> TP_GlobalClassHandling;
    std::vector<TClassMode> TP_ClassHandling;
    QStringList TP_IgnoreList; // sorted, upper case
    TTP_Retranslator* TP_Retranslator = nullptr;
    // The retranslator of a first translation that failed: still TP_Retranslator until the next
    // TranslateComponent starts one of its own.
    std::unique_ptr<TTP_Retranslator> FUnfinishedRetranslator;

    friend class TTP_Retranslator;
};

// The component translation kept with AInstance, created on first use with the process-wide rule
// that keeps objectName untranslated.
TComponentTranslator& ComponentTranslator(TGnuGettextInstance& AInstance);

// TranslateComponent and RetranslateComponent of the global instance.
void TranslateComponent(QObject* AnObject, const QString& TextDomain = QString());
void RetranslateComponent(QObject* AnObject, const QString& TextDomain = QString());

} // namespace velmora::core
