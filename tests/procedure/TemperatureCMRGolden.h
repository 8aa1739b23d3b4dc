// Golden fragments of the temperature and common-mode kinds: one test's element written as the
// result (or specifications) writer would, reduced to the attributes and child elements that the
// kind itself writes (with everything below them, in document order), so that the comparison
// holds whatever the base writers add; and the committed files under tests/procedure/golden.
#pragma once

#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmora::procedure::proceduretests {

// The formatted text of the test's element holding only AAttributes and AChildren.
inline QByteArray TempCMRKindFragment(TSingleTest& ATest, bool ASpecs, const QStringList& AAttributes,
                                      const QStringList& AChildren)
{
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetWriteDefault(true);
    core::TVzNode* written = xml.CreateNode(xml.StartNode(), ATest.XMLName(), true);
    if (ASpecs)
        ATest.WriteSpecsXML(xml, written);
    else
        ATest.WriteXML(xml, written);

    core::TVzNode* kept = xml.CreateNode(xml.StartNode(), ATest.XMLName(), true);
    for (std::int32_t i = 0; i < core::NodeAttributeCount(written); ++i) {
        const core::TVzNode* attribute = core::NodeAttribute(written, i);
        const QString name = QString::fromUtf8(attribute->Name);
        if (AAttributes.contains(name))
            xml.SetAttr(kept, name, QString::fromUtf8(attribute->Value));
    }
    std::vector<core::TVzNode*> moved;
    for (std::int32_t i = 0; i < core::NodeChildCount(written); ++i) {
        core::TVzNode* child = core::NodeChild(written, i);
        if (AChildren.contains(QString::fromUtf8(child->Name)))
            moved.push_back(child);
    }
    for (core::TVzNode* child : moved) {
        core::NodeRemoveChild(written, child);
        core::NodeAddChild(kept, child);
    }
    QByteArray text;
    xml.SaveToString(text, true, kept);
    return text;
}

inline QByteArray TempCMRGoldenFile(const QString& AName)
{
    QFile file(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../procedure/golden/") + AName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velmora::procedure::proceduretests
