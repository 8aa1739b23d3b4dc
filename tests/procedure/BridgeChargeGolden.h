// Golden fragments of the bridge and charge kinds: one test's result element as the program's own
// XML writer serialises it, with what the single-test and range-test bases write (their elements
// at every depth and their attributes) left out, so a fragment shows the kind's own part only and
// stays the same whatever the bases add. Compared byte for byte with a committed file in
// tests/procedure/golden/.
#pragma once

#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace velmora::procedure::proceduretests {

// The elements and attributes the base writers put on a test element or a sub test's element.
inline bool IsBridgeChargeBaseElement(const QString& AName)
{
    static const QSet<QString> names = {
        QStringLiteral("DescriptionColName"), QStringLiteral("Description"),      QStringLiteral("Time"),
        QStringLiteral("PercOfTolerance"),    QStringLiteral("Pass"),             QStringLiteral("Uncertainty"),
        QStringLiteral("TypeAUncertainty"),   QStringLiteral("SamplesCount"),     QStringLiteral("RangeIdx"),
    };
    return names.contains(AName);
}

inline bool IsBridgeChargeBaseAttribute(const QString& AName)
{
    static const QSet<QString> names = {
        QStringLiteral("Range"),         QStringLiteral("Samplerate"),    QStringLiteral("MeasurementIdx"),
        QStringLiteral("LPFilterIndex"), QStringLiteral("HPFilterIndex"), QStringLiteral("InputTypeIdx"),
        QStringLiteral("Bivane"),
    };
    return names.contains(AName);
}

inline void CopyBridgeChargeOwnPart(const core::TXMLSetup& ASource, core::TVzNode* AFrom, core::TXMLSetup& ATarget,
                                    core::TVzNode* ATo)
{
    for (std::int32_t i = 0; i < core::NodeAttributeCount(AFrom); ++i) {
        const core::TVzNode* attribute = core::NodeAttribute(AFrom, i);
        const QString name = QString::fromUtf8(attribute->Name);
        if (!IsBridgeChargeBaseAttribute(name))
            ATarget.SetAttr(ATo, name, QString::fromUtf8(attribute->Value));
    }
    const std::int32_t count = ASource.GetChildCount(AFrom);
    if (count == 0) {
        ATarget.SetNodeText(ATo, ASource.GetNodeText(AFrom));
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        core::TVzNode* child = ASource.GetChild(AFrom, i);
        const QString name = ASource.GetNodeName(child);
        if (!IsBridgeChargeBaseElement(name))
            CopyBridgeChargeOwnPart(ASource, child, ATarget, ATarget.CreateNode(ATo, name, true));
    }
}

// ATest's element of the result file (specifications file with ASpecs), written as the writers
// write it (defaults included), without the bases' part, serialised with tabs.
inline QByteArray BridgeChargeOwnFragment(TSingleTest& ATest, bool ASpecs)
{
    core::TXMLSetup written;
    written.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    written.SetWrite(true);
    written.SetWriteDefault(true);
    core::TVzNode* node = written.CreateNode(written.StartNode(), ATest.XMLName(), true);
    if (ASpecs)
        ATest.WriteSpecsXML(written, node);
    else
        ATest.WriteXML(written, node);

    core::TXMLSetup own;
    own.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    own.SetWrite(true);
    core::TVzNode* ownNode = own.CreateNode(own.StartNode(), ATest.XMLName(), true);
    CopyBridgeChargeOwnPart(written, node, own, ownNode);
    QByteArray text;
    own.SaveToString(text, true, ownNode);
    return text;
}

inline QString BridgeChargeGoldenPath(const QString& AName)
{
    return QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../procedure/golden/") + AName);
}

inline void ExpectBridgeChargeGolden(const QByteArray& AFragment, const QString& AName)
{
    QFile file(BridgeChargeGoldenPath(AName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray golden = file.readAll();
    EXPECT_EQ(AFragment, golden) << "written:\n" << AFragment.toStdString() << "\ngolden:\n" << golden.toStdString();
}

} // namespace velmora::procedure::proceduretests
