// Numbers keep their integer literal when the answer held an integer; other numbers are written
// in the shortest form that reads back as the same double.
#include "erp/JsonParser.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

namespace velmora::erp {
namespace {

// A path step into an array: digits only (no sign, no blanks), within the element count.
bool JsonParserArrayIndex(const QString& AStep, qsizetype ACount, qsizetype& AIndex)
{
    if (AStep.isEmpty())
        return false;
    // Checked ahead of toLongLong, which would also take a sign or surrounding blanks: "-1" would
    // parse, pass the upper bound test below and reach array.at() as a negative index. Leading
    // zeros are allowed, so "01" means element 1.
    for (const QChar c : AStep)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qlonglong index = AStep.toLongLong(&ok);
    // A run of digits too long for 64 bits leaves ok false. With three elements "2" passes and "3"
    // does not; an empty array refuses every index. AIndex is written only on success.
    if (!ok || index >= ACount)
        return false;
    AIndex = static_cast<qsizetype>(index);
    return true;
}

} // namespace

TJsonParser& TJsonParser::WithValue(const QJsonValue& AValue)
{
    FValue = AValue;
    return *this;
}

// Undefined rather than null, because a JSON null is a value of its own that IsValid accepts and
// ValueText writes as "null".
void TJsonParser::Clear() { FValue = QJsonValue(QJsonValue::Undefined); }

QJsonValue TJsonParser::GetValue(const QJsonValue& AValue, const QStringList& APath) const
{
    // This tests the held value even when the caller passes another AValue: a reader that holds
    // nothing finds nothing anywhere.
    if (!IsValid())
        return QJsonValue(QJsonValue::Undefined);
    // With an empty path the loop does not run and AValue itself is the result, which the
    // GetArrayCount forms without a path rely on.
    QJsonValue current = AValue;
    for (const QString& step : APath) {
        if (current.isUndefined())
            return current;
        // The kind of the current value decides how a step is read: "0" is an index in an array
        // but a member name in an object. On {"data":[{"id":7}]} the path data, 0, id goes through
        // the array and its first object to 7.
        if (current.isArray()) {
            const QJsonArray array = current.toArray();
            qsizetype index = 0;
            if (!JsonParserArrayIndex(step, array.size(), index))
                return QJsonValue(QJsonValue::Undefined);
            current = array.at(index);
        } else if (current.isObject()) {
            const QJsonObject object = current.toObject();
            const auto member = object.constFind(step);
            if (member == object.constEnd())
                return QJsonValue(QJsonValue::Undefined);
            current = member.value();
        } else {
            return QJsonValue(QJsonValue::Undefined);
        }
    }
    return current;
}

QJsonValue TJsonParser::GetValue(const QStringList& APath) const { return GetValue(FValue, APath); }

QString TJsonParser::ValueText(const QJsonValue& AValue)
{
    switch (AValue.type()) {
    case QJsonValue::String:
        return AValue.toString();
    case QJsonValue::Bool:
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Double: {
        // The variant shows whether the number is stored as an integer. Through a double,
        // 9007199254740993 (above 2^53) would lose its last digit.
        const QVariant variant = AValue.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return QString::number(variant.toLongLong());
        return QString::number(AValue.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    default:
        return QString();
    }
}

QString TJsonParser::Get(const QJsonValue& AValue, const QStringList& APath, const QString& ADefault) const
{
    const QJsonValue value = GetValue(AValue, APath);
    // ADefault replaces only an undefined value. A member that is present as JSON null gives the
    // text "null", so callers that want it empty must convert it themselves.
    return value.isUndefined() ? ADefault : ValueText(value);
}

QString TJsonParser::Get(const QStringList& APath, const QString& ADefault) const
{
    return Get(FValue, APath, ADefault);
}

QString TJsonParser::Get(const QJsonValue& AValue, const QString& AName, const QString& ADefault) const
{
    return Get(AValue, QStringList{AName}, ADefault);
}

QString TJsonParser::Get(const QString& AName, const QString& ADefault) const
{
    return Get(FValue, QStringList{AName}, ADefault);
}

int TJsonParser::GetArrayCount(const QJsonValue& AValue, const QStringList& APath) const
{
    const QJsonValue value = GetValue(AValue, APath);
    // -1 keeps "no array" apart from an empty array, which gives 0; a loop running while index <
    // count does nothing for either.
    return value.isArray() ? static_cast<int>(value.toArray().size()) : -1;
}

int TJsonParser::GetArrayCount(const QStringList& APath) const { return GetArrayCount(FValue, APath); }

int TJsonParser::GetArrayCount(const QJsonValue& AValue, const QString& AName) const
{
    return GetArrayCount(AValue, QStringList{AName});
}

int TJsonParser::GetArrayCount(const QJsonValue& AValue) const { return GetArrayCount(AValue, QStringList()); }

int TJsonParser::GetArrayCount(const QString& AName) const { return GetArrayCount(FValue, QStringList{AName}); }

int TJsonParser::GetArrayCount() const { return GetArrayCount(FValue, QStringList()); }

bool TJsonParser::GetList(const QJsonValue& AValue, const QStringList& APath, QStringList& AList) const
{
    const QJsonValue value = GetValue(AValue, APath);
    if (!value.isArray())
        return false;
    AList.clear();
    // Each element gives one entry, so positions are kept: [1,null,{}] becomes "1", "null" and an
    // empty text.
    for (const QJsonValue element : value.toArray())
        AList.append(ValueText(element));
    return true;
}

bool TJsonParser::GetList(const QJsonValue& AValue, const QString& AName, QStringList& AList) const
{
    return GetList(AValue, QStringList{AName}, AList);
}

bool TJsonParser::GetList(const QStringList& APath, QStringList& AList) const { return GetList(FValue, APath, AList); }

bool TJsonParser::GetList(const QString& AName, QStringList& AList) const
{
    return GetList(FValue, QStringList{AName}, AList);
}

} // namespace velmora::erp
