// What the tests of the test kinds share: one test's element written into a file of its own, as
// the result or specifications writer would (defaults written), and read back through xmllint;
// and a user locale pinned for one scope.
#pragma once

#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/SingleTestUnit.h"
#include "support/XmlLint.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::procedure::proceduretests {

// The element of one test below the root "Velmora", saved to a temporary file.
class TKindXmlFile {
public:
    // The element carries the test's XMLName; ASpecs writes the specifications part.
    void Write(TSingleTest& ATest, bool ASpecs)
    {
        core::TXMLSetup xml;
        xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        xml.SetWrite(true);
        xml.SetWriteDefault(true);
        core::TVzNode* node = xml.CreateNode(xml.StartNode(), ATest.XMLName(), true);
        if (ASpecs)
            ATest.WriteSpecsXML(xml, node);
        else
            ATest.WriteXML(xml, node);
        FFileName = FDir.filePath(QStringLiteral("kind.xml"));
        xml.SaveToFile(FFileName, true);
        ASSERT_TRUE(testsupport::XmlLintAccepts(FFileName));
    }

    // The string values of the XPath expressions, as xmllint reads them, in one run.
    QStringList Values(const QStringList& AXPaths) const
    {
        QStringList parts;
        for (const QString& path : AXPaths)
            parts << QStringLiteral("string(%1)").arg(path);
        const QString concat = AXPaths.size() == 1
                                   ? parts.front()
                                   : QStringLiteral("concat(%1)").arg(parts.join(QStringLiteral(",'|',")));
        const testsupport::TXmlLintRun run =
            testsupport::RunXmlLint({QStringLiteral("--xpath"), concat, FFileName});
        QString text = QString::fromUtf8(run.Out);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('|'));
    }
    QString Value(const QString& AXPath) const { return Values({AXPath}).front(); }
    // The names of the children of the element at AXPath that the kind writes after the fields
    // every test and range test write first, in document order (up to ACount).
    QStringList ChildNames(const QString& AXPath, int ACount) const
    {
        static const QStringList baseFields = {
            QStringLiteral("DescriptionColName"), QStringLiteral("Description"),      QStringLiteral("Time"),
            QStringLiteral("PercOfTolerance"),    QStringLiteral("Pass"),             QStringLiteral("Uncertainty"),
            QStringLiteral("TypeAUncertainty"),   QStringLiteral("SamplesCount"),     QStringLiteral("RangeIdx")};
        QStringList paths;
        for (int i = 1; i <= ACount + baseFields.size(); ++i)
            paths << QStringLiteral("name(%1/*[%2])").arg(AXPath).arg(i);
        QStringList names = Values(paths);
        names.removeAll(QString());
        while (!names.isEmpty() && baseFields.contains(names.front()))
            names.removeFirst();
        return names.mid(0, ACount);
    }

private:
    QTemporaryDir FDir;
    QString FFileName;
};

// Pins the user's locale for one scope and puts en_US (the test main's) back.
class TKindScopedLocale {
public:
    explicit TKindScopedLocale(const QLocale& ALocale) { Set(ALocale); }
    ~TKindScopedLocale() { Set(QLocale(QLocale::English, QLocale::UnitedStates)); }
    TKindScopedLocale(const TKindScopedLocale&) = delete;
    TKindScopedLocale& operator=(const TKindScopedLocale&) = delete;

private:
    static void Set(const QLocale& ALocale)
    {
        core::SetUserLocale(ALocale);
        core::ReinitializeFormatSettings();
    }
};

} // namespace velmora::procedure::proceduretests
