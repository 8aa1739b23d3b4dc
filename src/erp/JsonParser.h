// The path reader over a parsed ERP answer: walks object members and array indexes, answers texts,
// element counts and lists, and never raises (a path that leads nowhere gives none, -1 or false).
// A value is held by copy (Qt's JSON values share their data); "none" is the undefined value.
// Not thread-safe: one request's reader is used by one thread at a time.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace velmora::erp {

class TJsonParser {
public:
    TJsonParser() = default;
    ~TJsonParser() { Clear(); }

    // Replaces the held value; an undefined AValue holds none.
    TJsonParser& WithValue(const QJsonValue& AValue);
    void Clear();

    const QJsonValue& Value() const { return FValue; }
    bool IsValid() const { return !FValue.isUndefined(); }

    // The value at APath from AValue (or from the held value); undefined when none is held, when
    // a step leads nowhere, or when an array index is no decimal integer within the array.
    QJsonValue GetValue(const QJsonValue& AValue, const QStringList& APath) const;
    QJsonValue GetValue(const QStringList& APath) const;

    // The text of the value found, else ADefault: a string's content, a number's literal, "true",
    // "false", "null", and the empty text for an object or an array.
    QString Get(const QStringList& APath, const QString& ADefault) const;
    QString Get(const QJsonValue& AValue, const QStringList& APath, const QString& ADefault) const;
    QString Get(const QJsonValue& AValue, const QString& AName, const QString& ADefault) const;
    QString Get(const QString& AName, const QString& ADefault) const;

    // The element count when the value found is an array, else -1.
    int GetArrayCount(const QStringList& APath) const;
    int GetArrayCount(const QJsonValue& AValue, const QStringList& APath) const;
    int GetArrayCount(const QJsonValue& AValue, const QString& AName) const;
    int GetArrayCount(const QJsonValue& AValue) const;
    int GetArrayCount(const QString& AName) const;
    int GetArrayCount() const;

    // When the value found is an array: AList becomes the texts of its elements, true. Otherwise
    // false and AList is left alone.
    bool GetList(const QJsonValue& AValue, const QStringList& APath, QStringList& AList) const;
    bool GetList(const QJsonValue& AValue, const QString& AName, QStringList& AList) const;
    bool GetList(const QStringList& APath, QStringList& AList) const;
    bool GetList(const QString& AName, QStringList& AList) const;

    // The text of one value by the rule of Get (the empty text for undefined).
    static QString ValueText(const QJsonValue& AValue);

private:
    QJsonValue FValue{QJsonValue::Undefined};
};

} // namespace velmora::erp
