// Binary values of the settings document: inline base64 values, side files in memory and in a
// binary folder, the read handlers, side-file names from document text, and the "CheckSum" and
// "Version" attributes.
#include "core/xml/XMLSetupUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/xml/Base64EncoderUnit.h"
#include "core/xml/BinaryFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace velmora::core;

namespace {

// Makes an open in-memory stream that stands at position 0 with AData already in it. The data has
// to be set before open(), because QBuffer ignores setData() on an open buffer. ReadWrite lets the
// same helper serve as a source and as a target.
std::unique_ptr<QBuffer> Buffer(const QByteArray& AData = QByteArray())
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AData);
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

QByteArray Content(QIODevice* AStream)
{
    if (!AStream)
        return QByteArray("<none>");
    const qint64 pos = AStream->pos();
    AStream->seek(0);
    const QByteArray data = AStream->readAll();
    AStream->seek(pos);
    return data;
}

// Reads through a handle of its own, so it sees what has reached the disk and not what another
// open QFile still buffers. A file that can't be opened gives "<missing>", which keeps it apart
// from an empty file.
QByteArray FileContent(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Googletest builds a new fixture object for each test, so document, side-file list, folder name,
// handlers and flags start afresh in every test below and need no reset at its end.
class XMLSetupBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSetup.CreateXmlDocument(QStringLiteral("Root"), 1);
        FRoot = FSetup.StartNode();
    }

    // Reads an attribute as text. Where an attribute that is absent has to be told from one with
    // empty text, the tests ask HasAttr as well.
    QString Attr(PVzNode ANode, const char* AName) const
    {
        return FSetup.GetAttr(ANode, QLatin1String(AName)).toString();
    }

    // An element written by hand, as a document from elsewhere holds it.
    PVzNode Element(const char* AName, const QString& AText, const char* ADt)
    {
        // Goes around WriteStream and WriteBinaryStream, so a test can place wrong text, odd
        // letter case or no "dt" at all. A null ADt leaves the attribute out instead of writing it
        // empty.
        PVzNode node = FSetup.CreateNodeWithText(FRoot, QLatin1String(AName), AText);
        if (ADt)
            FSetup.SetAttr(node, QStringLiteral("dt"), QLatin1String(ADt));
        return node;
    }

    // Holds the document and the list behind BinaryFiles(); FRoot is a node of this document and
    // is set in SetUp.
    TXMLSetup FSetup;
    PVzNode FRoot = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TBinaryFiles

TEST_F(XMLSetupBinary, AutomaticNamesCountUpPerBaseAndExtension)
{
    // DuplCount is the number placed between base and extension; 0 stands for a name without a
    // number, so "image.2.jpeg" goes with 2.
    struct TCase {
        const char* Content;
        const char* Name;
        int DuplCount;
    };
    // Added in this order to one list.
    const TCase cases[] = {
        {"image/jpeg", "image.jpeg", 0},   {"image/jpeg", "image.1.jpeg", 1},
        {"IMAGE/JPEG", "image.2.jpeg", 2}, {"image/jpg", "image.jpg", 0},
        {"application/x", "data.bin", 0},  {"", "data.1.bin", 1},
        {"image/png", "image.bin", 0},     {"addon/plugin", "data.dll", 0},
        {"addon/visualcontrol", "data.vc", 0}, {"addon/export", "data.exp", 0},
        {"addon/math", "data.mth", 0},     {"image/bmp", "image.bmp", 0},
        {"image/gif", "image.gif", 0},     {"image/gif", "image.1.gif", 1},
    };
    // The number is counted per pair of base and extension: "image.jpg" starts at 0 although three
    // jpeg names are listed, and "image.bin" does so beside "data.bin" and "data.1.bin". Letter
    // case of the content type makes no difference to the name, yet Content() returns the type as
    // it was given.
    TBinaryFiles& files = FSetup.BinaryFiles();
    // One stream can feed all entries because AddContent copies it from position 0.
    auto data = Buffer("x");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Content);
        TBinaryFile* file = files.AddContent(data.get(), QLatin1String(c.Content));
        EXPECT_EQ(file->Name(), QLatin1String(c.Name));
        EXPECT_EQ(file->DuplCount(), c.DuplCount);
        EXPECT_EQ(file->Content(), QLatin1String(c.Content));
    }
    EXPECT_EQ(files.Count(), static_cast<int>(std::size(cases)));
}

// The number comes from the names in the list, whichever way they got there. It is one more than
// the highest number found for the same base and extension, or none if no name matches.
TEST_F(XMLSetupBinary, AutomaticNamesNeverRepeatANameOfTheList)
{
    struct TCase {
        const char* Name;
        QStringList Existing;
        const char* Expected;
    };
    // In the first case the numbers 1 and 2 are free and the last entry has none, but the highest
    // is 3, so the result is "image.4.jpeg". "image.x.jpeg" does match base and extension with a
    // number of 0, hence 1. "image.jpeg.bak" has another extension and does not count.
    const TCase cases[] = {
        // Out of order, as after reading a document: the next free number, not the last one + 1.
        {"out of order", {"image.3.jpeg", "image.jpeg"}, "image.4.jpeg"},
        {"other case", {"IMAGE.JPEG"}, "image.1.jpeg"},
        {"no integer counts as 0", {"image.x.jpeg"}, "image.1.jpeg"},
        {"other base or extension", {"picture.jpeg", "image.jpg", "image.jpeg.bak"}, "image.jpeg"},
        {"name without dot", {"image"}, "image.jpeg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A separate object per case keeps the names of one case out of the numbering of the next.
        // The list works without a document having been created.
        TXMLSetup setup;
        for (const QString& name : c.Existing)
            setup.BinaryFiles().AddFileName(name, QString(), nullptr);
        auto data = Buffer("x");
        EXPECT_EQ(setup.BinaryFiles().AddContent(data.get(), QStringLiteral("image/jpeg"))->Name(),
                  QLatin1String(c.Expected));
    }
}

// There are two ways into the list with different ownership: AddContent copies the caller's
// stream, while AddFileName takes over the stream that is moved into it.
TEST_F(XMLSetupBinary, SideFilesHoldCopiesAndAreFoundByNameIgnoringCase)
{
    TBinaryFiles& files = FSetup.BinaryFiles();
    auto source = Buffer("payload");
    source->seek(source->size()); // copied from position 0 wherever the stream stands
    TBinaryFile* copy = files.AddContent(source.get(), QStringLiteral("image/jpeg"));
    // "changed" is as long as "payload", so the source is overwritten completely. If the entry
    // shared the source's data, the next check would read "changed".
    source->seek(0);
    source->write("changed");
    EXPECT_EQ(Content(copy->Data()), QByteArray("payload"));
    EXPECT_NE(copy->Data(), source.get());

    auto taken = Buffer("own");
    // The address is kept before the move, since the unique_ptr is empty afterwards and could no
    // longer be compared.
    QIODevice* takenPtr = taken.get();
    files.AddFileName(QStringLiteral("Logo.PNG"), QStringLiteral("image/png"), std::move(taken));
    EXPECT_EQ(files.FindByName(QStringLiteral("logo.png")), takenPtr); // taken over, not copied
    EXPECT_EQ(files.FindByNameInd(QStringLiteral("IMAGE.jpeg")), 0);
    EXPECT_EQ(files.FindByNameInd(QStringLiteral("logo.gif")), -1);
    EXPECT_EQ(files.FindByName(QStringLiteral("logo.gif")), nullptr);

    // Null is a valid argument and drops the data. An entry without a name, in contrast, refuses a
    // stream with EAssertionFailed.
    copy->SetData(nullptr);
    EXPECT_EQ(copy->Data(), nullptr);
    TBinaryFile unnamed(files);
    EXPECT_THROW(unnamed.SetData(source.get()), EAssertionFailed);
}

TEST_F(XMLSetupBinary, FileBasedSideFilesAreFilesInTheBinaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FSetup.SetFileBasedBinaries(true);
    EXPECT_TRUE(FSetup.BinaryFiles().FileBased());
    const QString sub = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkdir(sub));
    // The folder name may be given with or without a closing slash; both forms have to lead to the
    // same path.
    for (const QString& folder : {sub, sub + QLatin1Char('/')}) {
        SCOPED_TRACE(folder.toStdString());
        FSetup.SetBinaryDirName(folder);
        // The folder already holds "image.jpeg", but the automatic name stays without a number:
        // numbering looks at the list and not at the disk, so the existing file is replaced.
        QFile old(sub + QStringLiteral("/image.jpeg"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and longer file");
        old.close();

        // Without this the second pass would find "image.jpeg" still listed and get
        // "image.1.jpeg".
        FSetup.BinaryFiles().Clear();
        auto data = Buffer(AllBytes());
        TBinaryFile* file = FSetup.BinaryFiles().AddContent(data.get(), QStringLiteral("image/jpeg"));
        EXPECT_EQ(FileContent(sub + QStringLiteral("/image.jpeg")), AllBytes()); // on the disk at once
        ASSERT_NE(qobject_cast<QFile*>(file->Data()), nullptr);
        EXPECT_EQ(Content(file->Data()), AllBytes());
    }
    FSetup.BinaryFiles().Clear();
    EXPECT_EQ(FileContent(sub + QStringLiteral("/image.jpeg")), AllBytes()); // freeing keeps the file

    // With a folder that does not exist the file can't be created. The error reaches the caller as
    // EStreamError, and the failed entry must not stay in the list.
    FSetup.SetBinaryDirName(dir.filePath(QStringLiteral("missing")));
    auto data = Buffer("x");
    EXPECT_THROW(FSetup.BinaryFiles().AddContent(data.get(), QString()), EStreamError);
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 0);
}

// IsPlainFileName decides whether a name may be joined to the binary folder, and SideFilePath
// answers a refused name with an empty path. Callers can therefore take an empty path as a
// refusal.
TEST_F(XMLSetupBinary, SideFileNamesMustBePlainFileNames)
{
    struct TCase {
        QString Name;
        bool Plain;
    };
    // Leading dots alone are no reason to refuse: "..logo" is plain, while "." and ".." name
    // folders. Backslash and colon are refused on each platform, not just where they separate
    // paths. The embedded null character is built with QChar(0), as a literal would end there.
    const TCase cases[] = {
        {QStringLiteral("logo.png"), true},     {QStringLiteral("..logo"), true},
        {QStringLiteral("image.1.jpeg"), true}, {QString(), false},
        {QStringLiteral("."), false},           {QStringLiteral(".."), false},
        {QStringLiteral("../logo.png"), false}, {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a\\b.png"), false},    {QStringLiteral("C:logo.png"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(TBinaryFiles::IsPlainFileName(c.Name), c.Plain);
        EXPECT_EQ(FSetup.BinaryFiles().SideFilePath(c.Name).isEmpty(), !c.Plain);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The binary folder is a subfolder, so "../escaped.bin" would land in the temporary directory,
    // where the test can look for it.
    const QString inner = dir.filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkdir(inner));
    FSetup.SetBinaryDirName(inner);
    FSetup.SetFileBasedBinaries(true);
    auto data = Buffer("x");
    // Listing the name without a stream passes, because no file is touched yet. The refusal comes
    // when data is to be stored: SetData throws before a file appears outside the folder.
    TBinaryFile* file = FSetup.BinaryFiles().AddFileName(QStringLiteral("../escaped.bin"), QString(), nullptr);
    EXPECT_THROW(file->SetData(data.get()), Exception);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped.bin"))));
}

TEST_F(XMLSetupBinary, ContentTypeFollowsTheFileExtension)
{
    struct TCase {
        const char* FileName;
        const char* Content;
    };
    // The last extension decides, in any letter case: "a.png.txt" gives no type. A dot in a folder
    // part does not count, nor does a bare "png" without a dot. This mapping is not the reverse of
    // the automatic names: "logo.png" gives "image/png", but content "image/png" is named
    // "image.bin".
    const TCase cases[] = {
        {"a.jpg", "image/jpg"}, {"a.JPEG", "image/jpeg"}, {"a.bmp", "image/bmp"},
        {"a.gif", "image/gif"}, {"logo.png", "image/png"}, {"a.png.txt", ""},
        {"a.tif", ""},          {"png", ""},              {"dir.png/file", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FileName);
        EXPECT_EQ(TBinaryFiles::ContentTypeOfFileName(QLatin1String(c.FileName)), QLatin1String(c.Content));
    }
}

// ---------------------------------------------------------------------------------------------
// Inline values

TEST_F(XMLSetupBinary, WriteStreamStoresBase64TextMarkedBinBase64)
{
    // An empty stream and a null stream are treated alike: the result is null and no element is
    // created, so a reader can't tell them from a value that was not written.
    auto empty = Buffer();
    EXPECT_EQ(FSetup.WriteStream(FRoot, QStringLiteral("Empty"), empty.get()), nullptr);
    EXPECT_EQ(FSetup.WriteStream(FRoot, QStringLiteral("None"), nullptr), nullptr);
    EXPECT_EQ(FSetup.GetChildCount(FRoot), 0);

    // The alphabet is not the standard one, in which "abc" would be "YWJj". Padding works as
    // usual: three bytes fill a group of four characters, while the single byte "a" below needs
    // two "=" signs. These literals fix the stored format, so documents written earlier depend on
    // them.
    auto data = Buffer("abc");
    PVzNode node = FSetup.WriteStream(FRoot, QStringLiteral("Value"), data.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FSetup.GetNodeText(node), QStringLiteral("hJ2Y"));
    EXPECT_EQ(Attr(node, "dt"), QStringLiteral("bin.base64"));

    // A second write updates the element in place.
    auto other = Buffer("a");
    EXPECT_EQ(FSetup.WriteStream(FRoot, QStringLiteral("Value"), other.get()), node);
    EXPECT_EQ(FSetup.GetNodeText(node), QStringLiteral("hB=="));
    EXPECT_EQ(FSetup.GetChildCount(FRoot), 1);
}

TEST_F(XMLSetupBinary, ReadStreamDecodesOnlyElementsMarkedBinBase64)
{
    // "hJ2Y" is the text of "abc", so the first three elements differ in their mark alone. "Short"
    // has one character beyond a full group, and "BadChar" has its fault in the second group,
    // after "abc" could already have been decoded.
    Element("NoDt", QStringLiteral("hJ2Y"), nullptr);
    Element("Upper", QStringLiteral("hJ2Y"), "BIN.BASE64");
    Element("File", QStringLiteral("hJ2Y"), "bin.file");
    Element("Short", QStringLiteral("hJ2Yh"), "bin.base64");
    Element("BadChar", QStringLiteral("hJ2YhJ*Y"), "bin.base64");
    Element("EmptyText", QString(), "bin.base64");

    struct TCase {
        const char* Name;
        bool Result;
        QByteArray Stream;
    };
    // Three outcomes are possible. Without a matching mark the result is false and the stream
    // keeps its data; with the mark and valid text it is true; with the mark and bad or empty text
    // it is false and the stream is emptied. A false result therefore does not tell whether the
    // old data is still there.
    const TCase cases[] = {
        {"Missing", false, "untouched"},
        {"NoDt", false, "untouched"},
        {"File", false, "untouched"},
        {"Upper", true, "abc"},
        // A text that does not decode gives no value at all, not the bytes before the fault.
        {"Short", false, ""},
        {"BadChar", false, ""},
        {"EmptyText", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto stream = Buffer("untouched");
        // Starting in the middle shows that a successful read replaces the data from the start and
        // leaves the stream at position 0, ready to be read by the caller.
        stream->seek(3);
        EXPECT_EQ(FSetup.ReadStream(FRoot, QLatin1String(c.Name), stream.get()), c.Result);
        EXPECT_EQ(Content(stream.get()), c.Stream);
        if (c.Result) {
            EXPECT_EQ(stream->pos(), 0);
        }
    }
    auto stream = Buffer("untouched");
    EXPECT_FALSE(FSetup.ReadStream(nullptr, QStringLiteral("Upper"), stream.get()));
    EXPECT_EQ(Content(stream.get()), QByteArray("untouched"));
}

// A file needs to be cut as well as overwritten: 20 old bytes are replaced by 3, and without the
// cut 17 of them would remain behind "abc".
TEST_F(XMLSetupBinary, ReadStreamEmptiesAFileTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile target(dir.filePath(QStringLiteral("target.bin")));
    ASSERT_TRUE(target.open(QIODevice::ReadWrite));
    target.write("a longer old content");
    Element("Value", QStringLiteral("hJ2Y"), "bin.base64");
    Element("Broken", QStringLiteral("hJ2Y*J2Y"), "bin.base64");
    EXPECT_TRUE(FSetup.ReadStream(FRoot, QStringLiteral("Value"), &target));
    // QFile buffers its writes, and FileContent opens the file a second time, so the data has to
    // be flushed first.
    target.flush();
    EXPECT_EQ(FileContent(target.fileName()), QByteArray("abc"));
    EXPECT_FALSE(FSetup.ReadStream(FRoot, QStringLiteral("Broken"), &target));
    target.flush();
    EXPECT_EQ(FileContent(target.fileName()), QByteArray());
}

// One call serves both directions: SetWrite(true) makes UpdateStream store the stream in the
// element, SetWrite(false) makes it fill the stream from there. Two bytes give three characters
// and one "=".
TEST_F(XMLSetupBinary, UpdateStreamFollowsTheDirection)
{
    auto data = Buffer("ab");
    FSetup.SetWrite(true);
    FSetup.UpdateStream(FRoot, QStringLiteral("Value"), data.get());
    EXPECT_EQ(FSetup.GetNodeText(FSetup.FindNode(FRoot, QStringLiteral("Value"))), QStringLiteral("hJG="));
    FSetup.SetWrite(false);
    auto read = Buffer("old");
    FSetup.UpdateStream(FRoot, QStringLiteral("Value"), read.get());
    EXPECT_EQ(Content(read.get()), QByteArray("ab"));
}

// ---------------------------------------------------------------------------------------------
// Binary values with content type

TEST_F(XMLSetupBinary, InlineBinaryValueSurvivesASavedDocument)
{
    // External binaries are not switched on here, so the data goes into the element itself and the
    // side-file list stays empty. An empty stream creates no element, as with WriteStream.
    auto data = Buffer(AllBytes());
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Picture"), data.get(), QStringLiteral("image/jpeg"));
    auto empty = Buffer();
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Nothing"), empty.get(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(FSetup.FindNode(FRoot, QStringLiteral("Nothing")), nullptr);
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 0);

    QString xml;
    FSetup.SaveToString(xml, true);
    // A second object reads the saved text, so the value can't come from anything the writer still
    // holds in memory.
    TXMLSetup reader;
    ASSERT_TRUE(reader.LoadFromString(xml, true));
    // Both outputs start with "old" to show that they are replaced and not left as they were or
    // appended to.
    auto value = Buffer("old");
    QString content = QStringLiteral("old");
    reader.ReadBinaryStream(reader.StartNode(), QStringLiteral("Picture"), value.get(), content);
    EXPECT_EQ(Content(value.get()), AllBytes());
    EXPECT_EQ(value->pos(), 0);
    EXPECT_EQ(content, QStringLiteral("image/jpeg"));

    // Missing element: both outputs emptied.
    reader.ReadBinaryStream(reader.StartNode(), QStringLiteral("Missing"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray());
    EXPECT_TRUE(content.isEmpty());
}

TEST_F(XMLSetupBinary, ExternalBinaryWithFileNameTakesTheContentTypeOfItsExtension)
{
    // From here on the element holds the file name, marked "bin.file", and the data goes to the
    // side-file list. The content type is stored twice, in the "content" attribute and in the list
    // entry.
    FSetup.SetExternalBinaries(true);
    auto data = Buffer("PNG data");
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Logo"), data.get(), QString(), QStringLiteral("logo.png"));
    PVzNode node = FSetup.FindNode(FRoot, QStringLiteral("Logo"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FSetup.GetNodeText(node), QStringLiteral("logo.png"));
    EXPECT_EQ(Attr(node, "dt"), QStringLiteral("bin.file"));
    EXPECT_EQ(Attr(node, "content"), QStringLiteral("image/png"));
    ASSERT_EQ(FSetup.BinaryFiles().Count(), 1);
    EXPECT_EQ(FSetup.BinaryFiles().Items(0)->Content(), QStringLiteral("image/png"));
    EXPECT_EQ(Content(FSetup.BinaryFiles().FindByName(QStringLiteral("logo.png"))), QByteArray("PNG data"));

    // Written again under the same name: the side file is replaced, and reading gives the new data.
    auto newer = Buffer("newer PNG");
    // The explicit type differs from the "image/png" that the extension would give, so the last
    // check of this read proves that the new attribute value was stored.
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Logo"), newer.get(), QStringLiteral("image/x-png"),
                             QStringLiteral("logo.png"));
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 1);
    auto value = Buffer();
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Logo"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray("newer PNG"));
    EXPECT_EQ(content, QStringLiteral("image/x-png"));

    // An explicit content type wins; an unknown extension gives an empty "content" attribute.
    auto other = Buffer("x");
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Module"), other.get(), QString(), QStringLiteral("calc.mth"));
    PVzNode module = FSetup.FindNode(FRoot, QStringLiteral("Module"));
    ASSERT_NE(module, nullptr);
    // Comparing the text alone would not prove that the attribute was written, so HasAttr is asked
    // too. "mth" is an extension used for automatic names, but it is not among those that give a
    // content type.
    EXPECT_TRUE(FSetup.HasAttr(module, QStringLiteral("content")));
    EXPECT_EQ(Attr(module, "content"), QString());
}

TEST_F(XMLSetupBinary, ExternalBinaryWithoutFileNameGetsAnAutomaticName)
{
    FSetup.SetExternalBinaries(true);
    // Each value carries the name of its element, so reading "B" back shows that "image.1.jpeg"
    // leads to its own data and not to the first jpeg in the list.
    for (const char* name : {"A", "B", "C"}) {
        auto data = Buffer(QByteArray("jpeg ") + name);
        FSetup.WriteBinaryStream(FRoot, QLatin1String(name), data.get(), QStringLiteral("image/jpeg"));
    }
    EXPECT_EQ(FSetup.GetNodeText(FSetup.FindNode(FRoot, QStringLiteral("A"))), QStringLiteral("image.jpeg"));
    EXPECT_EQ(FSetup.GetNodeText(FSetup.FindNode(FRoot, QStringLiteral("B"))), QStringLiteral("image.1.jpeg"));
    PVzNode c = FSetup.FindNode(FRoot, QStringLiteral("C"));
    EXPECT_EQ(FSetup.GetNodeText(c), QStringLiteral("image.2.jpeg"));
    EXPECT_EQ(Attr(c, "dt"), QStringLiteral("bin.file"));
    EXPECT_EQ(Attr(c, "content"), QStringLiteral("image/jpeg"));

    auto value = Buffer();
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("B"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray("jpeg B"));
}

TEST_F(XMLSetupBinary, WriteBinaryStreamRefusesANameOutsideTheBinaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inner = dir.filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkdir(inner));
    FSetup.SetBinaryDirName(inner);
    FSetup.SetFileBasedBinaries(true);
    FSetup.SetExternalBinaries(true);
    auto data = Buffer("x");
    // A separator anywhere is enough for a refusal, so "sub/escaped.png" fails too, although it
    // would stay below the binary folder.
    for (const char* name : {"../escaped.png", "/tmp/escaped.png", "sub/escaped.png", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(FSetup.WriteBinaryStream(FRoot, QStringLiteral("Logo"), data.get(), QString(),
                                              QLatin1String(name)),
                     Exception);
    }
    // The name has to be checked before anything is changed: after the exception there is neither
    // a list entry nor an element that refers to a missing file.
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 0);
    EXPECT_EQ(FSetup.FindNode(FRoot, QStringLiteral("Logo")), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped.png"))));
}

// The data passes through a real file here: writing puts it in the binary folder at once, and
// reading finds it through the list entry. The content type comes from ".gif", as none is passed.
TEST_F(XMLSetupBinary, FileBasedExternalBinaryRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FSetup.SetBinaryDirName(dir.path());
    FSetup.SetFileBasedBinaries(true);
    FSetup.SetExternalBinaries(true);
    auto data = Buffer(AllBytes());
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Logo"), data.get(), QString(), QStringLiteral("logo.gif"));
    EXPECT_EQ(FileContent(dir.filePath(QStringLiteral("logo.gif"))), AllBytes());

    auto value = Buffer();
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Logo"), value.get(), content);
    EXPECT_EQ(Content(value.get()), AllBytes());
    EXPECT_EQ(content, QStringLiteral("image/gif"));
}

TEST_F(XMLSetupBinary, SideFileNotInTheListComesFromTheHandlers)
{
    // The element names a side file that the list does not have, as after loading a document. The
    // mark is in capitals, since "dt" is compared without regard to letter case.
    Element("Pic", QStringLiteral("pic.jpeg"), "BIN.FILE");
    FSetup.SetAttr(FSetup.FindNode(FRoot, QStringLiteral("Pic")), QStringLiteral("content"),
                   QStringLiteral("image/jpeg"));

    // Ex gets an open stream to write into; Plain returns a stream of its own or null. Value is
    // what the caller's stream holds afterwards, and Listed is the number of entries in the list
    // after the read.
    struct TCase {
        const char* Name;
        std::function<void(TXMLSetup*, const QString&, QIODevice*)> Ex;
        std::function<QIODevice*(TXMLSetup*, const QString&)> Plain;
        QByteArray Value;
        int Listed;
    };
    // An entry is made only if a handler delivers data. An exception from the handler does not
    // leave ReadBinaryStream, and the "partial" bytes written before it are dropped. Writing AName
    // into the data shows that the handler receives the element's text. release() gives up the
    // test's ownership of the returned stream, which leaves it to the caller.
    const TCase cases[] = {
        {"no handler", nullptr, nullptr, "", 0},
        {"Ex fills", [](TXMLSetup*, const QString& AName, QIODevice* AStream) {
             AStream->write(AName.toUtf8() + " data");
         }, nullptr, "pic.jpeg data", 1},
        {"Ex fills nothing", [](TXMLSetup*, const QString&, QIODevice*) {}, nullptr, "", 0},
        {"Ex throws after writing", [](TXMLSetup*, const QString&, QIODevice* AStream) {
             AStream->write("partial");
             throw std::runtime_error("archive damaged");
         }, nullptr, "", 0},
        {"Ex wins over the plain handler", [](TXMLSetup*, const QString&, QIODevice* AStream) {
             AStream->write("from Ex");
         }, [](TXMLSetup*, const QString&) -> QIODevice* { return Buffer("from plain").release(); },
         "from Ex", 1},
        {"plain returns a stream", nullptr,
         [](TXMLSetup*, const QString&) -> QIODevice* { return Buffer("from plain").release(); },
         "from plain", 1},
        {"plain returns none", nullptr, [](TXMLSetup*, const QString&) -> QIODevice* { return nullptr; },
         "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // An entry left by the previous case would be used directly, and the handler under test
        // would not be asked.
        FSetup.BinaryFiles().Clear();
        FSetup.OnReadBinaryStreamEx = c.Ex;
        FSetup.OnReadBinaryStream = c.Plain;
        auto value = Buffer("old value");
        QString content;
        FSetup.ReadBinaryStream(FRoot, QStringLiteral("Pic"), value.get(), content);
        EXPECT_EQ(Content(value.get()), c.Value);
        // The content type comes from the element's attribute, so it is set even when no data
        // could be had.
        EXPECT_EQ(content, QStringLiteral("image/jpeg"));
        // ASSERT ends the test here on a wrong count, because Items(0) below needs an entry to
        // exist.
        ASSERT_EQ(FSetup.BinaryFiles().Count(), c.Listed);
        if (c.Listed) {
            EXPECT_EQ(FSetup.BinaryFiles().Items(0)->Name(), QStringLiteral("pic.jpeg"));
            // The entry made from a handler's data does not take over the content type of the
            // element.
            EXPECT_TRUE(FSetup.BinaryFiles().Items(0)->Content().isEmpty());
        }
    }

    // Once listed, the handler is not asked again.
    int calls = 0;
    FSetup.BinaryFiles().Clear();
    FSetup.OnReadBinaryStream = nullptr;
    FSetup.OnReadBinaryStreamEx = [&calls](TXMLSetup*, const QString&, QIODevice* AStream) {
        ++calls;
        AStream->write("once");
    };
    for (int i = 0; i < 2; ++i) {
        auto value = Buffer();
        QString content;
        FSetup.ReadBinaryStream(FRoot, QStringLiteral("Pic"), value.get(), content);
        EXPECT_EQ(Content(value.get()), QByteArray("once"));
    }
    EXPECT_EQ(calls, 1);

    // A listed side file without data takes the stream instead of a second entry of its name.
    FSetup.BinaryFiles().Clear();
    // Spelled differently from the element's "pic.jpeg", but names match without regard to case.
    // The entry is found, has no data, and so the handler is asked once more, which brings calls
    // to 2.
    FSetup.BinaryFiles().AddFileName(QStringLiteral("PIC.jpeg"), QStringLiteral("image/jpeg"), nullptr);
    auto value = Buffer();
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Pic"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray("once"));
    ASSERT_EQ(FSetup.BinaryFiles().Count(), 1);
    EXPECT_EQ(Content(FSetup.BinaryFiles().Items(0)->Data()), QByteArray("once"));
    EXPECT_EQ(calls, 2);
}

TEST_F(XMLSetupBinary, FileBasedHandlerFillsAFileInTheBinaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FSetup.SetBinaryDirName(dir.path());
    FSetup.SetFileBasedBinaries(true);
    Element("Pic", QStringLiteral("pic.bmp"), "bin.file");
    // In file-based mode the handler is given a QFile and not a memory buffer. If the handler were
    // not called at all, the check for "bitmap" below would fail, so this inner check can't be
    // skipped unnoticed.
    FSetup.OnReadBinaryStreamEx = [](TXMLSetup*, const QString&, QIODevice* AStream) {
        EXPECT_NE(qobject_cast<QFile*>(AStream), nullptr);
        AStream->write("bitmap");
    };
    auto value = Buffer();
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Pic"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray("bitmap"));
    // Closing writes out what QFile still buffers, so that the second handle in FileContent sees
    // the full data.
    FSetup.BinaryFiles().Items(0)->Data()->close();
    EXPECT_EQ(FileContent(dir.filePath(QStringLiteral("pic.bmp"))), QByteArray("bitmap"));
}

// A document saved with file-based side files is read again by a new document object, whose list
// is empty: the handler is asked for the side file, and whatever it does, the file in the binary
// folder keeps its data until the handler delivers new data.
TEST_F(XMLSetupBinary, ReadingASideFileNeverDestroysTheFileInTheBinaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pic.bmp"));
    FSetup.SetBinaryDirName(dir.path());
    FSetup.SetFileBasedBinaries(true);
    Element("Pic", QStringLiteral("pic.bmp"), "bin.file");

    // The first handler reads "pic.bmp" while its own output stream is open. That works only if
    // the stream is not this file already emptied for writing. In the other two cases the value is
    // empty although the file holds data: the file on the disk is not used in place of the
    // handler's answer.
    const struct {
        const char* Name;
        std::function<void(TXMLSetup*, const QString&, QIODevice*)> Handler;
        QByteArray Value;
    } cases[] = {
        {"the handler reads the file itself",
         [&path](TXMLSetup*, const QString&, QIODevice* AStream) {
             QFile file(path);
             // ASSERT_TRUE returns from the enclosing function without a value, which compiles
             // here because the handler returns void.
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             AStream->write(file.readAll());
         },
         "bitmap on disk"},
        {"the handler delivers nothing", [](TXMLSetup*, const QString&, QIODevice*) {}, ""},
        {"the handler fails after writing",
         [](TXMLSetup*, const QString&, QIODevice* AStream) {
             AStream->write("partial");
             throw std::runtime_error("archive damaged");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Drops the entry of the previous case before the file is written anew; each case then
        // starts with an empty list and the same file on the disk.
        FSetup.BinaryFiles().Clear();
        QFile seed(path);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seed.write("bitmap on disk");
        seed.close();
        FSetup.OnReadBinaryStreamEx = c.Handler;
        auto value = Buffer("old");
        QString content;
        FSetup.ReadBinaryStream(FRoot, QStringLiteral("Pic"), value.get(), content);
        EXPECT_EQ(Content(value.get()), c.Value);
        EXPECT_EQ(FileContent(path), QByteArray("bitmap on disk"));
        // The folder must list the one file and nothing else, so a helper file used while the
        // handler writes may not stay behind after success or failure.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pic.bmp")});
    }
}

TEST_F(XMLSetupBinary, SideFileNameFromTheDocumentCannotLeaveTheBinaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With the subfolder as binary folder, "../outside.bin" leads to a file that really exists, so
    // overwriting it would show in its content.
    const QString inner = dir.filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkdir(inner));
    QFile outside(dir.filePath(QStringLiteral("outside.bin")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("must survive");
    outside.close();

    FSetup.SetBinaryDirName(inner);
    FSetup.SetFileBasedBinaries(true);
    Element("Evil", QStringLiteral("../outside.bin"), "bin.file");
    FSetup.SetAttr(FSetup.FindNode(FRoot, QStringLiteral("Evil")), QStringLiteral("content"),
                   QStringLiteral("image/bmp"));
    int calls = 0;
    // Counting the calls shows that the name is refused before the handler is asked, and not
    // merely when its data is stored.
    FSetup.OnReadBinaryStreamEx = [&calls](TXMLSetup*, const QString&, QIODevice* AStream) {
        ++calls;
        AStream->write("overwritten");
    };
    auto value = Buffer("old");
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Evil"), value.get(), content);
    // Reading a refused name does not throw, unlike writing one: the value is emptied and the
    // content type is still read from the element.
    EXPECT_EQ(Content(value.get()), QByteArray());
    EXPECT_EQ(content, QStringLiteral("image/bmp"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 0);
    EXPECT_EQ(FileContent(outside.fileName()), QByteArray("must survive"));

    QString fileName;
    // The refused name is not passed on to the caller either, so code that builds a path from the
    // reported name gets none.
    EXPECT_FALSE(FSetup.GetBinaryStreamFile(FRoot, QStringLiteral("Evil"), fileName, content));
    EXPECT_TRUE(fileName.isEmpty());
}

TEST_F(XMLSetupBinary, ReadBinaryStreamWithoutDtReadsOnlyTheContentType)
{
    // The text would decode to "abc", but without "dt" it is not taken as binary data. The caller
    // gets an empty stream, where ReadStream would leave the old data in place.
    PVzNode node = Element("Plain", QStringLiteral("hJ2Y"), nullptr);
    FSetup.SetAttr(node, QStringLiteral("content"), QStringLiteral("image/gif"));
    Element("Broken", QStringLiteral("hJ2Y*"), "bin.base64");
    auto value = Buffer("old");
    QString content;
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Plain"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray());
    EXPECT_EQ(content, QStringLiteral("image/gif"));
    // content still holds "image/gif" from the read before. "Broken" has no such attribute, so the
    // output has to be emptied and not kept.
    FSetup.ReadBinaryStream(FRoot, QStringLiteral("Broken"), value.get(), content);
    EXPECT_EQ(Content(value.get()), QByteArray());
    EXPECT_TRUE(content.isEmpty());
}

TEST_F(XMLSetupBinary, GetBinaryStreamFileReportsTheSideFileName)
{
    PVzNode file = Element("File", QStringLiteral("logo.png"), "Bin.File");
    FSetup.SetAttr(file, QStringLiteral("content"), QStringLiteral("image/png"));
    PVzNode inl = Element("Inline", QStringLiteral("hJ2Y"), "bin.base64");
    FSetup.SetAttr(inl, QStringLiteral("content"), QStringLiteral("image/gif"));
    Element("EmptyName", QString(), "bin.file");

    struct TCase {
        const char* Name;
        bool Result;
        const char* FileName;
        const char* Content;
    };
    // The result is true just for an element marked "bin.file" with a name in it. The content type
    // is reported regardless of that: "Inline" gives false and an empty file name, but
    // "image/gif".
    const TCase cases[] = {
        {"File", true, "logo.png", "image/png"},
        {"Inline", false, "", "image/gif"},
        {"EmptyName", false, "", ""},
        {"Missing", false, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Preset so that a failed call has to clear both outputs; a caller must not find the name
        // from an earlier call in them.
        QString fileName = QStringLiteral("old");
        QString content = QStringLiteral("old");
        EXPECT_EQ(FSetup.GetBinaryStreamFile(FRoot, QLatin1String(c.Name), fileName, content), c.Result);
        EXPECT_EQ(fileName, QLatin1String(c.FileName));
        EXPECT_EQ(content, QLatin1String(c.Content));
    }
}

TEST_F(XMLSetupBinary, DeleteBinariesForNodeRemovesTheSideFilesOfASubtree)
{
    FSetup.SetExternalBinaries(true);
    PVzNode group = FSetup.CreateNode(FRoot, QStringLiteral("Group"));
    PVzNode inner = FSetup.CreateNode(group, QStringLiteral("Inner"));
    // The same stream can be written three times because each side file gets its own copy, taken
    // from the start.
    auto data = Buffer("x");
    FSetup.WriteBinaryStream(inner, QStringLiteral("Deep"), data.get(), QString(), QStringLiteral("deep.bin"));
    FSetup.WriteBinaryStream(group, QStringLiteral("Near"), data.get(), QString(), QStringLiteral("near.bin"));
    FSetup.WriteBinaryStream(FRoot, QStringLiteral("Kept"), data.get(), QString(), QStringLiteral("kept.bin"));
    ASSERT_EQ(FSetup.BinaryFiles().Count(), 3);

    // The search goes through all levels below the node: "deep.bin" hangs two levels down and is
    // removed along with "near.bin". "kept.bin" belongs to a sibling of the group and stays.
    FSetup.DeleteBinariesForNode(group);
    ASSERT_EQ(FSetup.BinaryFiles().Count(), 1);
    EXPECT_EQ(FSetup.BinaryFiles().Items(0)->Name(), QStringLiteral("kept.bin"));
    // The elements stay; only the list changes.
    EXPECT_NE(FSetup.FindNode(inner, QStringLiteral("Deep")), nullptr);

    // The node passed in counts as well, not just its descendants.
    FSetup.DeleteBinariesForNode(FSetup.FindNode(FRoot, QStringLiteral("Kept")));
    EXPECT_EQ(FSetup.BinaryFiles().Count(), 0);
    FSetup.DeleteBinariesForNode(FRoot); // empty list: nothing to do
    FSetup.DeleteBinariesForNode(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Checksum and version attributes

TEST_F(XMLSetupBinary, CheckSumAndVersionAreSixteenBitAttributes)
{
    // A checksum of 0 means "none" when writing: no attribute is created. Reading gives 0 for a
    // missing attribute, so both directions agree for a new node.
    PVzNode node = FSetup.CreateNode(FRoot, QStringLiteral("Block"));
    FSetup.WriteNodeCheckSum(node, 0);
    EXPECT_FALSE(FSetup.HasAttr(node, QStringLiteral("CheckSum")));
    FSetup.WriteNodeCheckSum(node, 65535);
    EXPECT_EQ(Attr(node, "CheckSum"), QStringLiteral("65535"));
    FSetup.WriteNodeCheckSum(node, 0); // leaves the existing attribute
    EXPECT_EQ(Attr(node, "CheckSum"), QStringLiteral("65535"));

    struct TCase {
        const char* Text;
        std::uint16_t Value;
    };
    // Text outside 0 to 65535 gives 0 and is not cut to 16 bits: 70000 would otherwise become
    // 4464, and -1 would become 65535. Text that is a number only in part gives 0 too, so "12abc"
    // is not read as 12.
    const TCase cases[] = {{"0", 0}, {"1234", 1234}, {"65535", 65535}, {"70000", 0}, {"65536", 0},
                           {"-1", 0}, {"12abc", 0},  {"", 0},          {"1.5", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        FSetup.SetAttr(node, QStringLiteral("CheckSum"), QLatin1String(c.Text));
        FSetup.SetAttr(node, QStringLiteral("Version"), QLatin1String(c.Text));
        // 7 is the result of none of the cases, so an output that was left unassigned would be
        // noticed.
        std::uint16_t checkSum = 7;
        std::uint16_t version = 7;
        FSetup.ReadNodeCheckSum(node, checkSum);
        FSetup.ReadNodeVersion(node, version);
        EXPECT_EQ(checkSum, c.Value);
        EXPECT_EQ(version, c.Value);
    }
    std::uint16_t missing = 7;
    FSetup.ReadNodeCheckSum(FRoot, missing);
    EXPECT_EQ(missing, 0);
    missing = 7;
    // A null node is allowed and gives 0, the same as a node without the attribute.
    FSetup.ReadNodeVersion(nullptr, missing);
    EXPECT_EQ(missing, 0);
}

// The direction set with SetWrite decides here as it does for UpdateStream. Version and checksum
// are separate attributes, so writing one must not create the other.
TEST_F(XMLSetupBinary, UpdateNodeVersionFollowsTheDirection)
{
    PVzNode node = FSetup.CreateNode(FRoot, QStringLiteral("Block"));
    std::uint16_t version = 3;
    FSetup.SetWrite(true);
    FSetup.UpdateNodeVersion(node, version);
    EXPECT_EQ(Attr(node, "Version"), QStringLiteral("3"));
    EXPECT_FALSE(FSetup.HasAttr(node, QStringLiteral("CheckSum")));
    FSetup.SetWrite(false);
    // Reset so that the 3 checked below can come only from the attribute.
    version = 0;
    FSetup.UpdateNodeVersion(node, version);
    EXPECT_EQ(version, 3);
}
