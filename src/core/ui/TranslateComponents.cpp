// Component translation on Qt widgets: the walk over an object and everything it owns, the text
// properties and item lists of the widget classes, the class and name rules, the marker that
// keeps an object from being translated twice, and the retranslators.
#include "core/ui/TranslateComponents.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <deque>
#include <optional>

namespace velmora::core {

namespace {

const QString cMarkerName = QStringLiteral("GNUgettextMarker");

// The untranslated text of an item, kept on the item while its object has a retranslator.
constexpr int cUntranslatedRole = Qt::UserRole + 0x4747;
// The same for tabs and tool-box pages, which have no item data of their own: a list by index.
const char* const cUntranslatedTabsProperty = "velmoraUntranslatedTabs";

std::vector<TTP_Retranslator*>& AllRetranslators()
{
    static std::vector<TTP_Retranslator*> retranslators;
    return retranslators;
}

struct TTextPropertyRow {
    const QMetaObject* Class;
    QStringList Properties;
};

// The translatable text properties by class; an object takes the rows of its class and of every
// ancestor, in the order its class declares the properties.
const std::vector<TTextPropertyRow>& TextPropertyRows()
{
    static const std::vector<TTextPropertyRow> rows = {
        {&QWidget::staticMetaObject,
         {QStringLiteral("windowTitle"), QStringLiteral("toolTip"), QStringLiteral("statusTip"), QStringLiteral("whatsThis")}},
        {&QAction::staticMetaObject,
         {QStringLiteral("text"), QStringLiteral("toolTip"), QStringLiteral("statusTip"), QStringLiteral("whatsThis")}},
        {&QLabel::staticMetaObject, {QStringLiteral("text")}},
        {&QAbstractButton::staticMetaObject, {QStringLiteral("text")}},
        {&QGroupBox::staticMetaObject, {QStringLiteral("title")}},
        {&QMenu::staticMetaObject, {QStringLiteral("title")}},
        {&QLineEdit::staticMetaObject, {QStringLiteral("placeholderText")}},
        {&QTextEdit::staticMetaObject, {QStringLiteral("placeholderText")}},
        {&QPlainTextEdit::staticMetaObject, {QStringLiteral("placeholderText")}},
    };
    return rows;
}

QList<QByteArray> TextPropertiesOf(const QObject* AObject)
{
    const QMetaObject* meta = AObject->metaObject();
    QSet<QString> wanted;
    for (const TTextPropertyRow& row : TextPropertyRows()) {
        if (meta->inherits(row.Class))
            for (const QString& name : row.Properties)
                wanted.insert(name);
    }
    QList<QByteArray> names;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.typeId() == QMetaType::QString && wanted.contains(QString::fromLatin1(property.name())))
            names.append(QByteArray(property.name()));
    }
    return names;
}

// One text of an item list, with the untranslated text kept beside it.
struct TTextSlot {
    std::function<QString()> Get;
    std::function<void(const QString&)> Set;
    std::function<QVariant()> Original;
    std::function<void(const QString&)> SetOriginal;
};

TTextSlot TreeItemSlot(QTreeWidgetItem* AItem, int AColumn)
{
    return {[AItem, AColumn] { return AItem->text(AColumn); },
            [AItem, AColumn](const QString& AText) { AItem->setText(AColumn, AText); },
            [AItem, AColumn] { return AItem->data(AColumn, cUntranslatedRole); },
            [AItem, AColumn](const QString& AText) { AItem->setData(AColumn, cUntranslatedRole, AText); }};
}

TTextSlot TableItemSlot(QTableWidgetItem* AItem)
{
    return {[AItem] { return AItem->text(); }, [AItem](const QString& AText) { AItem->setText(AText); },
            [AItem] { return AItem->data(cUntranslatedRole); },
            [AItem](const QString& AText) { AItem->setData(cUntranslatedRole, AText); }};
}

// Tabs and tool-box pages keep their untranslated texts in a list property of the widget.
TTextSlot IndexedSlot(QObject* AObject, int AIndex, std::function<QString(int)> AGet,
                      std::function<void(int, const QString&)> ASet)
{
    return {[AGet, AIndex] { return AGet(AIndex); }, [ASet, AIndex](const QString& AText) { ASet(AIndex, AText); },
            [AObject, AIndex]() -> QVariant {
                const QStringList list = AObject->property(cUntranslatedTabsProperty).toStringList();
                return AIndex < list.size() && !list.at(AIndex).isNull() ? QVariant(list.at(AIndex)) : QVariant();
            },
            [AObject, AIndex](const QString& AText) {
                QStringList list = AObject->property(cUntranslatedTabsProperty).toStringList();
                while (list.size() <= AIndex)
                    list.append(QString());
                list[AIndex] = AText;
                AObject->setProperty(cUntranslatedTabsProperty, list);
            }};
}

QStringList ItemListNames(const QObject* AObject)
{
    if (qobject_cast<const QComboBox*>(AObject) != nullptr || qobject_cast<const QListWidget*>(AObject) != nullptr ||
        qobject_cast<const QToolBox*>(AObject) != nullptr)
        return {QStringLiteral("items")};
    if (qobject_cast<const QTreeWidget*>(AObject) != nullptr)
        return {QStringLiteral("headerItem"), QStringLiteral("items")};
    if (qobject_cast<const QTableWidget*>(AObject) != nullptr)
        return {QStringLiteral("horizontalHeaderItems"), QStringLiteral("verticalHeaderItems")};
    if (qobject_cast<const QTabBar*>(AObject) != nullptr)
        return {QStringLiteral("tabs")};
    return {};
}

// The texts of one item list, taken before any is changed: sorted lists re-sort themselves when a
// text changes, so the items are held, not their positions.
std::vector<TTextSlot> ItemListSlots(QObject* AObject, const QString& AListName)
{
    std::vector<TTextSlot> textSlots;
    if (auto* combo = qobject_cast<QComboBox*>(AObject)) {
        for (int i = 0; i < combo->count(); ++i)
            textSlots.push_back({[combo, i] { return combo->itemText(i); },
                             [combo, i](const QString& AText) { combo->setItemText(i, AText); },
                             [combo, i] { return combo->itemData(i, cUntranslatedRole); },
                             [combo, i](const QString& AText) { combo->setItemData(i, AText, cUntranslatedRole); }});
    } else if (auto* list = qobject_cast<QListWidget*>(AObject)) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            textSlots.push_back({[item] { return item->text(); }, [item](const QString& AText) { item->setText(AText); },
                             [item] { return item->data(cUntranslatedRole); },
                             [item](const QString& AText) { item->setData(cUntranslatedRole, AText); }});
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(AObject)) {
        const int columns = tree->columnCount();
        if (AListName == QLatin1String("headerItem")) {
            for (int c = 0; c < columns; ++c)
                textSlots.push_back(TreeItemSlot(tree->headerItem(), c));
        } else {
            std::vector<QTreeWidgetItem*> pending;
            for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
                pending.push_back(tree->topLevelItem(i));
            while (!pending.empty()) { // depth first, in display order
                QTreeWidgetItem* item = pending.back();
                pending.pop_back();
                for (int c = 0; c < columns; ++c)
                    textSlots.push_back(TreeItemSlot(item, c));
                for (int i = item->childCount() - 1; i >= 0; --i)
                    pending.push_back(item->child(i));
            }
        }
    } else if (auto* table = qobject_cast<QTableWidget*>(AObject)) {
        const bool horizontal = AListName == QLatin1String("horizontalHeaderItems");
        const int count = horizontal ? table->columnCount() : table->rowCount();
        for (int i = 0; i < count; ++i) {
            QTableWidgetItem* item = horizontal ? table->horizontalHeaderItem(i) : table->verticalHeaderItem(i);
            if (item != nullptr)
                textSlots.push_back(TableItemSlot(item));
        }
    } else if (auto* tabs = qobject_cast<QTabBar*>(AObject)) {
        for (int i = 0; i < tabs->count(); ++i)
            textSlots.push_back(IndexedSlot(
                tabs, i, [tabs](int AIndex) { return tabs->tabText(AIndex); },
                [tabs](int AIndex, const QString& AText) { tabs->setTabText(AIndex, AText); }));
    } else if (auto* box = qobject_cast<QToolBox*>(AObject)) {
        for (int i = 0; i < box->count(); ++i)
            textSlots.push_back(IndexedSlot(
                box, i, [box](int AIndex) { return box->itemText(AIndex); },
                [box](int AIndex, const QString& AText) { box->setItemText(AIndex, AText); }));
    }
    return textSlots;
}

// A menu's own action carries its title: the menu translates it.
bool IsMenuAction(const QObject* AObject)
{
    const auto* action = qobject_cast<const QAction*>(AObject);
    return action != nullptr && action->menu() != nullptr;
}

// True when AObject or one of its owners has been translated already.
bool IsInsideTranslated(const QObject* AObject)
{
    for (const QObject* owner = AObject; owner != nullptr; owner = owner->parent())
        if (TComponentTranslator::FindMarker(owner) != nullptr)
            return true;
    return false;
}

// The objects a widget refers to without owning them: its actions, their menus, its menu.
QList<QObject*> ReferencedObjects(QObject* AObject)
{
    QList<QObject*> objects;
    auto addAction = [&objects](QAction* AAction) {
        if (AAction == nullptr)
            return;
        if (QMenu* menu = AAction->menu())
            objects.append(menu);
        else
            objects.append(AAction);
    };
    if (auto* widget = qobject_cast<QWidget*>(AObject)) {
        for (QAction* action : widget->actions())
            addAction(action);
    }
    if (auto* toolButton = qobject_cast<QToolButton*>(AObject)) {
        addAction(toolButton->defaultAction());
        if (toolButton->menu() != nullptr)
            objects.append(toolButton->menu());
    }
    if (auto* button = qobject_cast<QPushButton*>(AObject); button != nullptr && button->menu() != nullptr)
        objects.append(button->menu());
    return objects;
}

QString ErrorReason(const std::exception& AError)
{
    if (const auto* error = dynamic_cast<const Exception*>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}

[[noreturn]] void RaisePropertyError(const QObject* AObject, const QString& APropertyName, const QString& AReason)
{
    const QString className = QString::fromLatin1(AObject->metaObject()->className());
    throw EGGComponentError(QStringLiteral("Property cannot be translated.\r\nAdd TP_GlobalIgnoreClassProperty(") + className +
                            QStringLiteral(",'") + APropertyName + QStringLiteral("') to your source code or use\r\n") +
                            QStringLiteral("TP_Ignore (self,'.") + APropertyName +
                            QStringLiteral("') to prevent this message.\r\nReason: ") + AReason);
}

QString DuplicateClassMessage(const QMetaObject& AClass)
{
    return QStringLiteral("You cannot add a class to the ignore list that is already on that list: ") +
           QString::fromLatin1(AClass.className()) + QLatin1Char('.');
}

// Inserts a rule before the first rule for one of its ancestors, so that the most specific rule
// comes first. Returns false when the class has a rule already.
bool AddClassRule(std::vector<TClassMode>& AList, const QMetaObject& AClass, TTranslator AHandler)
{
    for (const TClassMode& rule : AList)
        if (rule.HClass == &AClass)
            return false;
    TClassMode mode;
    mode.HClass = &AClass;
    mode.SpecialHandler = std::move(AHandler);
    const auto ancestor = std::find_if(AList.begin(), AList.end(),
                                       [&AClass](const TClassMode& ARule) { return AClass.inherits(ARule.HClass); });
    AList.insert(ancestor, std::move(mode));
    return true;
}

void AddPropertyRule(std::vector<TClassMode>& AList, const QMetaObject& AClass, const QString& AProperty,
                     bool ADuplicateIsError)
{
    const QString name = AProperty.toUpper();
    for (TClassMode& rule : AList) {
        if (rule.HClass != &AClass)
            continue;
        if (rule.SpecialHandler)
            throw EGGProgrammingError(QStringLiteral("You cannot ignore a class property for a class that has a handler set."));
        const auto at = std::lower_bound(rule.PropertiesToIgnore.begin(), rule.PropertiesToIgnore.end(), name);
        if (at != rule.PropertiesToIgnore.end() && *at == name) {
            if (ADuplicateIsError)
                throw Exception(QStringLiteral("String list does not allow duplicates"));
            return;
        }
        rule.PropertiesToIgnore.insert(at, name);
        return;
    }
    AddClassRule(AList, AClass, TTranslator());
    for (TClassMode& rule : AList)
        if (rule.HClass == &AClass)
            rule.PropertiesToIgnore.append(name);
}

} // namespace

TExecutable::~TExecutable() = default;

// ---------------------------------------------------------------------------------------------
// TTP_Retranslator

TTP_Retranslator::TTP_Retranslator(TGnuGettextInstance& AInstance) : Instance(&AInstance)
{
    AllRetranslators().push_back(this);
}

TTP_Retranslator::~TTP_Retranslator()
{
    auto& all = AllRetranslators();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TTP_Retranslator::DropDestroyed()
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const TTP_RetranslatorItem& AItem) { return AItem.obj.isNull(); }),
               list.end());
}

void TTP_Retranslator::Remember(QObject* AObj, const QString& APropName, const QString& AOldValue)
{
    DropDestroyed();
    list.push_back({QPointer<QObject>(AObj), APropName, AOldValue});
}

std::vector<TTP_RetranslatorItem> TTP_Retranslator::Items() const
{
    std::vector<TTP_RetranslatorItem> items;
    for (const TTP_RetranslatorItem& item : list)
        if (!item.obj.isNull())
            items.push_back(item);
    return items;
}

void TTP_Retranslator::Execute()
{
    DropDestroyed();
    TComponentTranslator& translator = ComponentTranslator(*Instance);
    const std::vector<TTP_RetranslatorItem> items = list;
    for (const TTP_RetranslatorItem& item : items) {
        QObject* obj = item.obj.data();
        if (obj == nullptr)
            continue; // destroyed meanwhile
        TGnuGettextComponentMarker* marker = TComponentTranslator::FindMarker(obj);
        if (marker != nullptr && marker->Retranslator && marker->Retranslator.get() != this) {
            marker->Retranslator->Execute();
            continue;
        }
        if (ItemListNames(obj).contains(item.Propname)) {
            for (const TTextSlot& slot : ItemListSlots(obj, item.Propname)) {
                const QVariant original = slot.Original();
                if (original.isValid() && !original.toString().isEmpty())
                    slot.Set(translator.TranslateText(original.toString(), TextDomain, true));
            }
            continue;
        }
        const QByteArray name = item.Propname.toLatin1();
        if (obj->metaObject()->indexOfProperty(name.constData()) >= 0)
            obj->setProperty(name.constData(), translator.TranslateText(item.OldValue, TextDomain, true));
    }
}

// ---------------------------------------------------------------------------------------------
// TGnuGettextComponentMarker

TGnuGettextComponentMarker::TGnuGettextComponentMarker()
{
    setObjectName(cMarkerName);
}

TGnuGettextComponentMarker::~TGnuGettextComponentMarker() = default;

// ---------------------------------------------------------------------------------------------
// TComponentTranslator

TComponentTranslator::TComponentTranslator(TGnuGettextInstance& AInstance) : FInstance(AInstance)
{
    // The objectName of every object plays the role of a component's Name: never translated.
    TP_GlobalIgnoreClassProperty(QObject::staticMetaObject, QStringLiteral("objectName"));
}

TComponentTranslator::~TComponentTranslator() = default;

TGnuGettextComponentMarker* TComponentTranslator::FindMarker(const QObject* AnObject)
{
    if (AnObject == nullptr)
        return nullptr;
    for (QObject* child : AnObject->children()) {
        if (child->objectName() == cMarkerName)
            if (auto* marker = dynamic_cast<TGnuGettextComponentMarker*>(child))
                return marker;
    }
    return nullptr;
}

QString TComponentTranslator::TranslateText(const QString& AText, const QString& ATextDomain, bool AListRule)
{
    const bool namedDomain =
        !ATextDomain.isEmpty() && (!AListRule || ATextDomain.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0);
    return namedDomain ? FInstance.dgettext(ATextDomain, AText) : TranslateComponentText(AText, &FInstance);
}

QStringList TComponentTranslator::TranslateLines(const QStringList& ALines, const QString& ATextDomain)
{
    QStringList lines = ALines;
    for (QString& line : lines)
        if (!line.isEmpty())
            line = TranslateText(line, ATextDomain, true);
    return lines;
}

void TComponentTranslator::TranslateComponent(QObject* AnObject, const QString& TextDomain)
{
    VELMORA_ASSERT(AnObject != nullptr);
    const QString language = FInstance.GetCurrentLanguage();
    TGnuGettextComponentMarker* marker = FindMarker(AnObject);
    if (marker == nullptr) {
        auto created = std::make_unique<TGnuGettextComponentMarker>();
        created->Retranslator = std::make_unique<TTP_Retranslator>(FInstance);
        TP_Retranslator = created->Retranslator.get();
        FUnfinishedRetranslator.reset();
        try {
            TranslateProperties(AnObject, TextDomain);
        } catch (...) {
            // The marker goes; the per-call rules and TP_Retranslator stay for the next call, so
            // the retranslator is kept until then.
            if (TP_Retranslator == created->Retranslator.get())
                FUnfinishedRetranslator = std::move(created->Retranslator);
            throw;
        }
        created->setParent(AnObject);
        marker = created.release();
    } else if (marker->LastLanguage != language) {
        ReportLocalizationProblem(
            QStringLiteral("Error"),
            QStringLiteral("This application tried to switch the language, but in an incorrect way. The programmer needs "
                           "to replace a call to TranslateComponent with a call to RetranslateComponent(). The change "
                           "log of the localisation unit explains the change."));
    }
    marker->LastLanguage = language;
}

void TComponentTranslator::RetranslateComponent(QObject* AnObject, const QString& TextDomain)
{
    TGnuGettextComponentMarker* marker = FindMarker(AnObject);
    if (marker == nullptr)
        throw EGGProgrammingError(QStringLiteral("Retranslate was called on an object that has not been translated before. "
                                                 "Please use TranslateComponent() before RetranslateComponent()."));
    const QString language = FInstance.GetCurrentLanguage();
    if (marker->LastLanguage != language && marker->Retranslator)
        marker->Retranslator->Execute();
    marker->LastLanguage = language;
}

void TComponentTranslator::TranslateOneProperty(QObject* AObject, const char* APropertyName, const QString& ATextDomain)
{
    const QString propertyName = QString::fromLatin1(APropertyName);
    try {
        const QMetaObject* meta = AObject->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(APropertyName));
        const QString value = property.read(AObject).toString();
        if (value.isEmpty() || !property.isWritable())
            return;
        if (TP_Retranslator != nullptr)
            TP_Retranslator->Remember(AObject, propertyName, value);
        const QString translation = TranslateText(value, ATextDomain, false);
        if (translation != value && !property.write(AObject, translation))
            throw Exception(QStringLiteral("The object did not accept the text."));
    } catch (const std::exception& e) {
        RaisePropertyError(AObject, propertyName, ErrorReason(e));
    }
}

void TComponentTranslator::TranslateItemList(QObject* AObject, const QString& AListName, const QString& ATextDomain)
{
    try {
        const std::vector<TTextSlot> textSlots = ItemListSlots(AObject, AListName);
        if (textSlots.empty())
            return;
        QStringList lines;
        for (const TTextSlot& slot : textSlots)
            lines.append(slot.Get());
        if (TP_Retranslator != nullptr) {
            TP_Retranslator->Remember(AObject, AListName, QString());
            for (std::size_t i = 0; i < textSlots.size(); ++i)
                if (!lines.at(static_cast<qsizetype>(i)).isEmpty())
                    textSlots[i].SetOriginal(lines.at(static_cast<qsizetype>(i)));
        }
        const QStringList translated = TranslateLines(lines, ATextDomain);
        for (std::size_t i = 0; i < textSlots.size(); ++i) {
            const auto index = static_cast<qsizetype>(i);
            if (translated.at(index) != lines.at(index))
                textSlots[i].Set(translated.at(index));
        }
    } catch (const std::exception& e) {
        RaisePropertyError(AObject, AListName, ErrorReason(e));
    }
}

void TComponentTranslator::TranslateProperties(QObject* AnObject, const QString& textdomain)
{
    if (TP_Retranslator != nullptr)
        TP_Retranslator->TextDomain = textdomain.isEmpty() ? FInstance.getcurrenttextdomain() : textdomain;
    // Each object with the name its "name.property" ignore entries go by: empty (the ".property"
    // entries) for the object handed to the call and the objects it refers to, the upper-cased
    // name for a named owned object, none for an unnamed owned object, whose properties no entry
    // can name.
    std::deque<std::pair<std::optional<QString>, QObject*>> work;
    work.emplace_back(QString(), AnObject);
    QSet<const QObject*> done;
    QStringList skip;
    while (!work.empty()) {
        const auto [name, object] = work.front();
        work.pop_front();
        if (object == nullptr || done.contains(object))
            continue;
        done.insert(object);
        skip.clear();
        if (IsMenuAction(object) || object->objectName() == cMarkerName)
            continue;

        // Class rules: the per-call list, then the process-wide one.
        const QMetaObject* meta = object->metaObject();
        const TClassMode* classRule = nullptr;
        for (const std::vector<TClassMode>* rules : {&TP_ClassHandling, &TP_GlobalClassHandling}) {
            for (const TClassMode& rule : *rules) {
                if (!meta->inherits(rule.HClass))
                    continue;
                if (rule.PropertiesToIgnore.isEmpty()) {
                    classRule = &rule;
                    break;
                }
                skip.append(rule.PropertiesToIgnore);
            }
            if (classRule != nullptr)
                break;
        }
        if (classRule != nullptr) {
            skip.clear();
            if (classRule->SpecialHandler)
                classRule->SpecialHandler(object);
            continue;
        }

        // A tool button with a default action shows the action's texts; the action is walked.
        const auto* toolButton = qobject_cast<const QToolButton*>(object);
        const bool textsFromAction = toolButton != nullptr && toolButton->defaultAction() != nullptr &&
                                     !IsClassIgnored(*toolButton->defaultAction()->metaObject());
        if (!textsFromAction) {
            QStringList names;
            for (const QByteArray& property : TextPropertiesOf(object))
                names.append(QString::fromLatin1(property));
            names.append(ItemListNames(object));
            for (const QString& property : names) {
                const QString upper = property.toUpper();
                if ((name && TP_IgnoreList.contains(*name + QLatin1Char('.') + upper)) || skip.contains(upper))
                    continue;
                if (ItemListNames(object).contains(property))
                    TranslateItemList(object, property, textdomain);
                else
                    TranslateOneProperty(object, property.toLatin1().constData(), textdomain);
            }
        }

        for (QObject* referenced : ReferencedObjects(object))
            if (!IsInsideTranslated(referenced))
                work.emplace_back(QString(), referenced);
        for (QObject* child : object->children()) {
            const QString childName = child->objectName().toUpper();
            if (child->objectName() == cMarkerName || (!childName.isEmpty() && TP_IgnoreList.contains(childName)) ||
                FindMarker(child) != nullptr)
                continue;
            work.emplace_back(childName.isEmpty() ? std::nullopt : std::optional<QString>(childName), child);
        }
    }
    TP_ClassHandling.clear();
    TP_IgnoreList.clear();
    TP_Retranslator = nullptr;
}

void TComponentTranslator::TP_Ignore(QObject* AnObject, const QString& AName)
{
    const QString name = AName.toUpper();
    const auto at = std::lower_bound(TP_IgnoreList.begin(), TP_IgnoreList.end(), name);
    if (at == TP_IgnoreList.end() || *at != name)
        TP_IgnoreList.insert(at, name);
}

void TComponentTranslator::TP_IgnoreClass(const QMetaObject& IgnClass)
{
    if (!AddClassRule(TP_ClassHandling, IgnClass, TTranslator()))
        throw EGGProgrammingError(DuplicateClassMessage(IgnClass));
}

void TComponentTranslator::TP_IgnoreClassProperty(const QMetaObject& IgnClass, const QString& propertyname)
{
    AddPropertyRule(TP_ClassHandling, IgnClass, propertyname, true);
}

void TComponentTranslator::TP_GlobalIgnoreClass(const QMetaObject& IgnClass)
{
    if (!TP_TryGlobalIgnoreClass(IgnClass))
        throw EGGProgrammingError(DuplicateClassMessage(IgnClass) +
                                  QStringLiteral(" You should keep all TP_Global functions in one place in your source code."));
}

bool TComponentTranslator::TP_TryGlobalIgnoreClass(const QMetaObject& IgnClass)
{
    return AddClassRule(TP_GlobalClassHandling, IgnClass, TTranslator());
}

void TComponentTranslator::TP_GlobalIgnoreClassProperty(const QMetaObject& IgnClass, const QString& propertyname)
{
    AddPropertyRule(TP_GlobalClassHandling, IgnClass, propertyname, false);
}

void TComponentTranslator::TP_GlobalHandleClass(const QMetaObject& HClass, TTranslator Handler)
{
    if (!AddClassRule(TP_GlobalClassHandling, HClass, std::move(Handler)))
        throw EGGProgrammingError(QStringLiteral("You cannot set a handler for a class that has already been assigned otherwise."));
}

void TComponentTranslator::TP_Remember(QObject* AnObject, const QString& PropName, const QString& OldValue)
{
    if (TP_Retranslator == nullptr)
        throw EGGProgrammingError(QStringLiteral(
            "You can only call TP_Remember when doing the initial translation (TP_Retranslator is not set)."));
    TP_Retranslator->Remember(AnObject, PropName, OldValue);
}

bool TComponentTranslator::IsClassIgnored(const QMetaObject& AClass) const
{
    for (const TClassMode& rule : TP_GlobalClassHandling)
        if (rule.PropertiesToIgnore.isEmpty() && AClass.inherits(rule.HClass))
            return true;
    for (const TClassMode& rule : TP_ClassHandling)
        if (AClass.inherits(rule.HClass))
            return true;
    return false;
}

TComponentTranslator& ComponentTranslator(TGnuGettextInstance& AInstance)
{
    if (auto* translator = dynamic_cast<TComponentTranslator*>(AInstance.Extension()))
        return *translator;
    auto translator = std::make_unique<TComponentTranslator>(AInstance);
    TComponentTranslator& result = *translator;
    AInstance.SetExtension(std::move(translator));
    return result;
}

void TranslateComponent(QObject* AnObject, const QString& TextDomain)
{
    ComponentTranslator(DefaultInstance()).TranslateComponent(AnObject, TextDomain);
}

void RetranslateComponent(QObject* AnObject, const QString& TextDomain)
{
    ComponentTranslator(DefaultInstance()).RetranslateComponent(AnObject, TextDomain);
}

} // namespace velmora::core
