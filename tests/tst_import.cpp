// Importing many files at once on the real LibreOffice: a mixed folder with sub-folders, damaged
// and protected files, a name clash and a duplicate; a cancel part-way; an add cut short by a kill.
#include "TestSupport.h"
#include "categories/CategoryService.h"
#include "library/CommaText.h"
#include "library/DocumentService.h"
#include "library/ImportService.h"
#include "library/LibraryCheck.h"
#include "storage/Journal.h"
#include "library/OfficeConvert.h"
#include "library/OfficeFile.h"
#include "search/PdfText.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// The source folder comes in as a string literal at compile time and is joined with the rest of
// the path. The final slash lets file names be appended directly.
const QString kFixtures = QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office/");

// Wraps ready-made paragraphs in a flat OpenDocument text, a single XML file that LibreOffice
// opens without any zip packing. The body is inserted as it stands, so it has to be well-formed
// XML already.
QByteArray flatText(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
}

// An official notice in miniature: issuing unit, document number, title, body, unit again and
// date. The scan has to read its details from this text; the last line, for example, has to come
// out as 20240305.
const QByteArray kHeader = flatText("<text:p>某某市人民政府文件</text:p>\n<text:p>某政发〔2024〕12号</text:p>\n"
                                    "<text:p>关于加强安全生产工作的通知</text:p>\n<text:p>各区县：正文。</text:p>\n"
                                    "<text:p>某某市人民政府</text:p>\n<text:p>2024年3月5日</text:p>\n");


const char *const kChildLib = "ZELVORA_IMPORT_CHILD_LIB";
const char *const kChildStep = "ZELVORA_IMPORT_CHILD_STEP";
const char *const kChildHang = "ZELVORA_IMPORT_CHILD_HANG";

// Every file below `dir`, relative, sorted (hidden ones too).
QStringList tree(const QString &dir)
{
    QStringList out;
    // Only files are listed, so an empty result means that no file is left; empty folders may
    // still be there.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The CRC-32 that zip entries carry, computed bytewise with a table that is filled on the first
// call.
quint32 crc32(const QByteArray &data)
{
    static quint32 table[256];
    static bool made = false;
    if (!made) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // One bit per round: if the lowest bit is set, the shifted value is combined with the
            // reversed polynomial, otherwise it is only shifted.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends the lowest bytes of a number, least significant first, as zip headers want them. For
// example, 0x04034b50 in 4 bytes becomes 50 4B 03 04, the "PK" signature of an entry.
void le(QByteArray &out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// A zip file of deflated entries (what a .docx is), written by hand: qCompress gives zlib's
// stream, whose raw deflate part is what a zip entry holds.
QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Two buffers grow side by side: the entries themselves, and the central directory, which
    // repeats each header and has to follow after the last entry.
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        const QByteArray z = qCompress(data, 9);
        const QByteArray deflated = z.mid(4 + 2, z.size() - 4 - 2 - 4); // size prefix, zlib header, adler32
        // Taken before the entry is appended, because the directory has to point at the start of
        // the entry's header.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        QByteArray head;
        // The local header: signature, version needed, flags, method 8 for deflate, then time and
        // date left at zero. With no flags set, checksum and both sizes have to stand here in the
        // header, ahead of the data.
        le(head, 0x04034b50, 4); le(head, 20, 2); le(head, 0, 2); le(head, 8, 2); le(head, 0, 2); le(head, 0, 2);
        le(head, crc, 4); le(head, quint32(deflated.size()), 4); le(head, quint32(data.size()), 4);
        le(head, quint32(name.size()), 2); le(head, 0, 2);
        out += head + name + deflated;
        // The matching directory record. It holds the same checksum, sizes and name length, and
        // ends with the offset of the local header, followed by the name.
        le(central, 0x02014b50, 4); le(central, 20, 2); le(central, 20, 2); le(central, 0, 2); le(central, 8, 2);
        le(central, 0, 2); le(central, 0, 2); le(central, crc, 4); le(central, quint32(deflated.size()), 4);
        le(central, quint32(data.size()), 4); le(central, quint32(name.size()), 2); le(central, 0, 2); le(central, 0, 2);
        le(central, 0, 2); le(central, 0, 2); le(central, 0, 4); le(central, offset, 4);
        central += name;
    }
    // The end record has to say where the directory starts, so the position is noted before the
    // directory is appended.
    const quint32 at = quint32(out.size());
    out += central;
    // The end record closes the archive: two disk numbers, the entry count twice, the directory's
    // size and position, and a comment length of zero.
    le(out, 0x06054b50, 4); le(out, 0, 2); le(out, 0, 2); le(out, quint32(entries.size()), 2);
    le(out, quint32(entries.size()), 2); le(out, quint32(central.size()), 4); le(out, at, 4); le(out, 0, 2);
    return out;
}

// A web server on 127.0.0.1 (an ephemeral port) that answers every request with a small PNG and
// counts the connections it was asked for.
class CountingServer {
public:
    CountingServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(m_fd, 16) != 0) return;
        socklen_t len = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0) continue;
                ++m_requests;
                char buf[4096];
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) > 0) (void)::read(c, buf, sizeof(buf));
                const QByteArray png = QByteArray::fromBase64(
                    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
                const QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
                                         + "\r\nConnection: close\r\n\r\n" + png;
                (void)::write(c, reply.constData(), size_t(reply.size()));
                ::close(c);
            }
        });
    }
    ~CountingServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    int m_fd = -1, m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An official notice as Word writes it, with pictures linked rather than embedded: the organ's
// mark from a web address (DrawingML, as Word 2007 and later write a linked picture), a seal by
// the older VML form, and a picture from a file elsewhere on the disk.
QByteArray linkedPicturesDocx(const QString &webPicture, const QString &sealPicture, const QString &filePicture)
{
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    auto link = [](const char *id, const QString &target) {
        return QByteArray("<Relationship Id=\"") + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\""
               + target.toUtf8() + "\" TargetMode=\"External\"/>";
    };
    const QByteArray docRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               + link("rId5", webPicture) + link("rId6", sealPicture) + link("rId7", filePicture) + "</Relationships>";
    auto p = [](const char *text, const char *align = nullptr) {
        QByteArray out = "<w:p>";
        if (align) out += QByteArray("<w:pPr><w:jc w:val=\"") + align + "\"/></w:pPr>";
        return out + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
    };
    auto drawing = [](const char *id, int n) {
        return QByteArray("<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"") + QByteArray::number(n)
               + "\" name=\"pic" + QByteArray::number(n) + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                 "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + QByteArray::number(n) + "\" name=\"pic.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
                 "<pic:blipFill><a:blip r:link=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                 "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
                 "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    };
    const QByteArray body =
        drawing("rId5", 1) + p("某某市人民政府文件", "center") + p("某政发〔2024〕12号", "center") + p("关于加强安全生产工作的通知", "center")
        + p("各区县人民政府：") + p("现将有关事项通知如下。")
        + "<w:p><w:r><w:pict><v:shape id=\"seal\" style=\"width:80pt;height:80pt\"><v:imagedata r:id=\"rId6\" o:title=\"\"/></v:shape></w:pict></w:r></w:p>"
        + drawing("rId7", 2) + p("某某市人民政府", "right") + p("2024年3月5日", "right");
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
        " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
        " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"><w:body>"
        + body + "</w:body></w:document>";
    return zipOf({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/_rels/document.xml.rels", docRels},
                  {"word/document.xml", document}});
}

// Whether a child of this program may have a user and network namespace of its own.
bool namespacesAllowed()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray netNamespaceOf(qint64 pid)
{
    char buf[256];
    const ssize_t n = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/ns/net").constData(), buf, sizeof(buf));
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// A small .docx that unpacks into a huge document (a million and a half paragraphs): LibreOffice
// works on it for minutes, or runs out of a lowered memory limit.
QByteArray hugeDocx()
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
                      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    const QByteArray paragraph = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    body.reserve(body.size() + paragraph.size() * 1500000 + 64);
    for (int i = 0; i < 1500000; ++i) body += paragraph;
    body += "</w:body></w:document>";
    return zipOf({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", body},
    });
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

    QTemporaryDir made;
    bool haveOffice = false;
    QString doc, xls, docx, locked, pdf, pictured;

    // On false the missing program has been reported and the caller has to return at once, since a
    // helper function cannot end the test slot for it.
    bool requireOffice()
    {
        if (haveOffice) return true;
        TestSupport::officeMissing(__FILE__, __LINE__);
        return false;
    }

    // One test's library: a category with code 01 and a child with code 0101, both with their
    // folders on disk. Rows and folders are made together, because the code under test looks at
    // both.
    struct Lib {
        AppFixture f;
        qint64 cat = 0;
        QString folder;
        Lib()
        {
            cat = f.addType(0, "法规", "01");
            // The child is there so that a source sub-folder of the same name can be matched to
            // it. It also takes code 0101, so the next new child gets 0102.
            f.addType(cat, "已有", "0101");
            folder = f.lawDir() + "/法规/";
            QDir().mkpath(folder + "已有");
        }
        // Note the slashes: lawDir comes without one at its end, appDir with one, so the file
        // names can be joined to it directly.
        ImportService service() const
        {
            return ImportService(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini");
        }
        // By default sub-folders of the source become categories below the target; a test can ask
        // for everything to go into the target itself.
        ImportService::ScanOptions options(ImportService::SubFolders mode = ImportService::SubFolders::AsCategories) const
        {
            ImportService::ScanOptions o;
            o.categoryId = QString::number(cat);
            o.categoryPath = "法规";
            o.categoryName = "法规";
            o.subFolders = mode;
            return o;
        }
    };

    // LibreOffice's working folders (lu<pid><chars>.tmp) under this program's temporary folder and
    // its cache (the profiles): a LibreOffice ended by force leaves its own behind.
    static QStringList officeTempFolders()
    {
        QStringList found;
        static const QRegularExpression name("^lu.*\\.tmp$");
        for (const QString &root : {QDir::tempPath(), QFileInfo(Office::ProfileFolder()).absolutePath()}) {
            QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (name.match(it.fileName()).hasMatch()) found << path;
            }
        }
        return found;
    }

    // Finds a row by the source's file name alone, whatever its folder; the first match wins and
    // nullptr means none. The pointer leads into the vector, so it is valid only while the vector
    // is not resized.
    static const ImportService::Row *rowOf(const std::vector<ImportService::Row> &rows, const QString &name)
    {
        for (const auto &r : rows)
            if (QFileInfo(r.source).fileName() == name) return &r;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(made.isValid());
        haveOffice = !Office::OfficeProgram().isEmpty();
        // A helper run of this program gets its files from the test that starts it.
        if (!haveOffice || qEnvironmentVariableIsSet(kChildLib)) return;
        const QString profile = made.filePath("profile");
        writeFile(made.filePath("src/header.fodt"), kHeader);
        QVERIFY(TestSupport::runOffice({"--convert-to", "doc", "--outdir", made.filePath("src"), made.filePath("src/header.fodt")}, profile));
        QVERIFY(TestSupport::runOffice({"--convert-to", "docx", "--outdir", made.filePath("src"), made.filePath("src/header.fodt")}, profile));
        QVERIFY(TestSupport::runOffice({"--convert-to", "pdf", "--outdir", made.filePath("src"), made.filePath("src/header.fodt")}, profile));
        QVERIFY(TestSupport::runOffice({"--convert-to", "xls", "--outdir", made.filePath("src"), kFixtures + "sheet.fods"}, profile));
        QVERIFY(TestSupport::runOffice({"--convert-to", "doc", "--outdir", made.filePath("src"), kFixtures + "word.fodt"}, profile));
        pictured = made.filePath("src/word.doc");
        doc = made.filePath("src/header.doc");
        docx = made.filePath("src/header.docx");
        pdf = made.filePath("src/header.pdf");
        xls = made.filePath("src/sheet.xls");
        for (const QString &f : {doc, docx, pdf, xls, pictured}) QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        // A .docx with an open password, stored through a macro.
        const QString module = profile + "/user/basic/Standard/Module1.xba";
        QVERIFY(QFileInfo::exists(module));
        writeFile(module, TestSupport::kEncryptMacro);
        locked = made.filePath("src/locked.docx");
        QVERIFY(TestSupport::runOffice({QString("macro:///Standard.Module1.Encrypt(\"%1\",\"%2\",\"secret\")")
                               .arg(QUrl::fromLocalFile(kFixtures + "word.fodt").toString(QUrl::FullyEncoded),
                                    QUrl::fromLocalFile(locked).toString(QUrl::FullyEncoded))},
                          profile));
        QVERIFY(QFileInfo::exists(locked));
        PdfText::SetCacheFolder(made.filePath("pdftext"));
    }

    // The converter keeps its LibreOffice running between conversions, so it has to be ended
    // explicitly after the last test.
    void cleanupTestCase() { Office::WarmConverter::shared().Shutdown(); }

    // A PDF that gives no text (a blank page, one with an open password) goes in, but the review
    // row, the report and the library check say that no search will find it; one with text does not.
    void textlessPdfs()
    {
        if (!requireOffice()) return;
        Lib lib;
        const QString in = made.filePath("textless");
        QVERIFY(QDir().mkpath(in + "/enc"));
        writeFile(in + "/空白.pdf", TestSupport::pdfWithText(""));
        QVERIFY(QFile::copy(pdf, in + "/正常.pdf"));
        QVERIFY(TestSupport::runOffice({"--convert-to",
                                        "pdf:writer_pdf_Export:{\"EncryptFile\":{\"type\":\"boolean\",\"value\":\"true\"},"
                                        "\"DocumentOpenPassword\":{\"type\":\"string\",\"value\":\"secret\"}}",
                                        "--outdir", in + "/enc", made.filePath("src/header.fodt")},
                                       made.filePath("profile")));
        QVERIFY(QFile::rename(in + "/enc/header.pdf", in + "/加密.pdf"));
        QVERIFY(PdfText::IsEncrypted(in + "/加密.pdf"));
        QVERIFY(!PdfText::IsEncrypted(in + "/正常.pdf"));

        ImportService service = lib.service();
        auto rows = service.Scan({in + "/空白.pdf", in + "/正常.pdf", in + "/加密.pdf"}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const auto *blank = rowOf(rows, "空白.pdf");
        const auto *normal = rowOf(rows, "正常.pdf");
        const auto *locked = rowOf(rows, "加密.pdf");
        QVERIFY(blank && normal && locked);
        for (const auto *r : {blank, normal, locked}) QCOMPARE(int(r->status), int(ImportService::Status::Ready));
        QCOMPARE(blank->note, QString("PDF 没有可检索的文字"));
        QVERIFY2(locked->note.startsWith("PDF 没有可检索的文字") && locked->note.contains("密码"), qPrintable(locked->note));
        QVERIFY2(normal->note.isEmpty(), qPrintable(normal->note));

        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 3);
        const QStringList lines = report.Text().split('\n');
        auto lineOf = [&](const QString &name) {
            for (const QString &l : lines)
                if (l.contains(name)) return l;
            return QString();
        };
        QVERIFY2(lineOf("空白.pdf").contains("PDF 没有可检索的文字"), qPrintable(report.Text()));
        QVERIFY2(lineOf("加密.pdf").contains("PDF 没有可检索的文字") && lineOf("加密.pdf").contains("密码"), qPrintable(report.Text()));
        QVERIFY2(!lineOf("正常.pdf").isEmpty() && !lineOf("正常.pdf").contains("没有可检索"), qPrintable(report.Text()));

        const LibraryCheck::Report check = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
        QVERIFY(check.clean()); // no mismatch of rows and files
        QStringList listed;
        for (const auto &t : check.textlessPdfs) listed << t.relPath;
        listed.sort();
        QCOMPARE(listed, QStringList({"法规\\加密.pdf", "法规\\空白.pdf"}));
        const QString text = LibraryCheck::TextlessText(check);
        QVERIFY2(text.contains("空白.pdf") && text.contains("加密.pdf") && text.contains("密码") && !text.contains("正常.pdf"), qPrintable(text));
    }

    // The folder as a clerk brings it: sub-folders, a pair of originals of one base name, a
    // damaged and a protected file, a clash with a document there, a duplicate of one.
    void mixedFolder()
    {
        if (!requireOffice()) return;
        Lib lib;
        DocumentService docs(lib.f.db(), lib.f.lawDir());
        // In the library already: 通知.txt (other bytes) and 旧.txt (the same bytes as 重复.txt).
        writeFile(lib.folder + "通知.txt", "old notice");
        lib.f.addDoc(lib.cat, "通知.txt", "法规", "01", "旧单位");
        writeFile(lib.folder + "旧.txt", "same bytes");
        lib.f.addDoc(lib.cat, "旧.txt", "法规", "01");

        const QString in = made.filePath("in-mixed");
        QDir(in).removeRecursively();
        QDir().mkpath(in + "/2024");
        QDir().mkpath(in + "/已有");
        QDir().mkpath(in + "/.hidden");
        QVERIFY(QFile::copy(doc, in + "/2024/附件1.doc"));
        QVERIFY(QFile::copy(xls, in + "/2024/附件1.xls"));
        QVERIFY(QFile::copy(pdf, in + "/已有/报告.pdf"));
        QVERIFY(QFile::copy(locked, in + "/加密.docx"));
        writeFile(in + "/损坏.docx", "PK\x03\x04 this is no zip at all");
        writeFile(in + "/通知.txt", Gbk::fromUnicode("某县教育局文件\n某教发〔2022〕3号\n关于开学工作的意见\n某县教育局\n2022年8月20日\n"));
        writeFile(in + "/重复.txt", "same bytes");
        writeFile(in + "/.hidden/secret.txt", "never");
        writeFile(in + "/~$lock.doc", "office lock");

        ImportService service = lib.service();
        int calls = 0;
        std::vector<ImportService::Row> rows = service.Scan({in}, lib.options(), [&](int, int, const QString &) { return ++calls, true; });
        QVERIFY(calls > 0);
        QCOMPARE(int(rows.size()), 9);
        // The hidden folder and the lock file are listed as left alone, with the reason.
        QCOMPARE(int(rowOf(rows, ".hidden")->status), int(ImportService::Status::Excluded));
        QVERIFY(rowOf(rows, ".hidden")->reason.contains("隐藏文件夹"));
        QVERIFY(rowOf(rows, "~$lock.doc")->reason.contains("锁定文件"));
        QVERIFY(!rowOf(rows, "secret.txt"));
        // Nothing is written by the scan.
        QVERIFY(!QFileInfo::exists(lib.folder + "2024"));
        QCOMPARE(lib.f.rows("select count(*) from LawInfo").at(0).at(0), QString("2"));

        const auto *a = rowOf(rows, "附件1.doc");
        const auto *b = rowOf(rows, "附件1.xls");
        QVERIFY(a && b);
        QCOMPARE(a->newFolders, QStringList{"2024"});
        QCOMPARE(a->targetText, QString("法规\\2024"));
        QCOMPARE(a->storedName, QString("附件1.Html"));
        QCOMPARE(b->storedName, QString("附件1(xls).Html"));
        // Details read from the converted page.
        QCOMPARE(a->callUnit, QString("某某市人民政府"));
        QCOMPARE(a->callCode, QString("某政发〔2024〕12号"));
        QCOMPARE(a->callDate, QString("20240305"));
        QCOMPARE(a->queryWord, QString("关于加强安全生产工作的通知"));
        QVERIFY(a->readFields.contains("CallUnit"));
        // The existing child category is reused; the PDF's text gives its details.
        const auto *p = rowOf(rows, "报告.pdf");
        QVERIFY(p);
        QVERIFY(p->newFolders.isEmpty());
        QCOMPARE(p->categoryPath, QString("法规\\已有"));
        QCOMPARE(p->callDate, QString("20240305"));
        const auto *t = rowOf(rows, "通知.txt");
        QCOMPARE(int(t->status), int(ImportService::Status::NameTaken));
        QCOMPARE(int(t->choice), int(ImportService::Choice::KeepBoth));
        QCOMPARE(t->storedName, QString("通知_2.txt"));
        QCOMPARE(t->callUnit, QString("某县教育局"));
        const auto *d = rowOf(rows, "重复.txt");
        QCOMPARE(int(d->status), int(ImportService::Status::Duplicate));
        QCOMPARE(int(d->choice), int(ImportService::Choice::Skip));
        QCOMPARE(d->duplicateOf, QString("法规\\旧.txt"));
        const auto *k = rowOf(rows, "加密.docx");
        QCOMPARE(int(k->status), int(ImportService::Status::Protected));
        QVERIFY2(k->reason.contains("密码"), qPrintable(k->reason));
        const auto *z = rowOf(rows, "损坏.docx");
        QVERIFY2(!z->importable() && !z->reason.isEmpty(), qPrintable(z->reason));

        const ImportService::Report report = service.Import(rows);
        QVERIFY(!report.cancelled);
        // After the import one LibreOffice stays warm, the others have ended.
        QCOMPARE(Office::WarmConverter::shared().RunningProcesses().size(), 1);
        QCOMPARE(int(report.added.size()), 4);
        QCOMPARE(int(report.skipped.size()), 3);
        QCOMPARE(int(report.failed.size()), 2);
        QCOMPARE(report.newCategories, QStringList{"法规\\2024"});
        const QString text = report.Text();
        QVERIFY2(text.contains("增加 4 个文件") && text.contains("损坏.docx") && text.contains("加密.docx"), qPrintable(text));

        // Each added file: page, original, row.
        const QString y = lib.f.lawDir() + "/法规/2024/";
        QVERIFY(readFile(y + "附件1.Html").contains("charset=GBK"));
        QCOMPARE(readFile(y + "附件1.files/附件1.doc"), readFile(doc));
        QVERIFY(readFile(y + "附件1(xls).Html").contains("charset=GBK"));
        QCOMPARE(readFile(y + "附件1(xls).files/附件1.xls"), readFile(xls));
        QCOMPARE(DocumentService::OriginalOf(y + "附件1(xls).Html"), y + "附件1(xls).files/附件1.xls");
        QCOMPARE(DocumentService::OriginalOf(y + "附件1.Html"), y + "附件1.files/附件1.doc");
        QCOMPARE(readFile(lib.folder + "通知.txt"), QByteArray("old notice"));
        QVERIFY(QFileInfo::exists(lib.folder + "通知_2.txt"));
        QVERIFY(QFileInfo::exists(lib.folder + "已有/报告.pdf"));
        const auto docsRows = lib.f.rows("select FileName, Path, CallUnit, CallCode, CallDate from LawInfo order by ID");
        QCOMPARE(docsRows.size(), 6);
        QVERIFY(docsRows.contains(QStringList({"附件1.Html", "法规\\2024", "某某市人民政府", "某政发〔2024〕12号", "20240305"})));
        QVERIFY(docsRows.contains(QStringList({"通知_2.txt", "法规", "某县教育局", "某教发〔2022〕3号", "20220820"})));
        // The library check finds rows and files together: the originals belong to their pages.
        {
            const LibraryCheck::Report check = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
            QVERIFY(check.rowsWithoutFiles.empty());
            QVERIFY(check.filesWithoutRows.empty());
            QVERIFY(check.foldersWithoutCategories.empty());
        }
        // The new category is a real one, with its code.
        QCOMPARE(lib.f.rows("select ObjName from LawType where Objjc = '2024'"), QList<QStringList>({{"0102"}}));
        // Units read are remembered; no scratch file is left.
        QVERIFY(IniFile::readString(lib.f.appDir() + "LawConfig.ini", "Config", "CallUnit").contains("某某市人民政府"));
        for (const QString &f : tree(lib.f.lawDir())) QVERIFY2(!f.contains(".zelvora-"), qPrintable(f));
        // The PDF's text is in the cache for the library's copy: a search reads only the cache.
        const qint64 runs = PdfText::ToolRuns();
        QVERIFY(!PdfText::CachedTextFile(lib.folder + "已有/报告.pdf").isEmpty());
        QCOMPARE(PdfText::ToolRuns(), runs);

        // Deleting a converted document takes its original along; moving carries it.
        const QString id = lib.f.rows("select ID from LawInfo where FileName = '附件1(xls).Html'").at(0).at(0);
        QCOMPARE(docs.OriginalFile(id), y + "附件1(xls).files/附件1.xls");
        docs.Delete(id);
        QVERIFY(!QFileInfo::exists(y + "附件1(xls).files/附件1.xls"));
        const QString moved = lib.f.rows("select ID from LawInfo where FileName = '附件1.Html'").at(0).at(0);
        const auto m = docs.Move(moved, QString::number(lib.cat), "法规", "01", [](const QString &) { return true; });
        QCOMPARE(int(m.outcome), int(DocumentService::MoveOutcome::Moved));
        QCOMPARE(readFile(lib.folder + "附件1.files/附件1.doc"), readFile(doc));
        QCOMPARE(docs.OriginalFile(moved), lib.folder + "附件1.files/附件1.doc");
    }

    // A document's pictures linked to a web address or another file are never fetched by a
    // conversion: not in the scan, not in the import, not in the single add nor the one-off
    // conversion; LibreOffice runs in a network of its own where the system allows it, and its
    // settings refuse the links where it does not (the second round). A plain LibreOffice fetches
    // them, which shows that the server counts.
    void conversionsReachNoNetwork_data()
    {
        QTest::addColumn<bool>("withNamespace");
        QTest::newRow("network namespace and settings") << true;
        QTest::newRow("settings alone") << false;
    }
    void conversionsReachNoNetwork()
    {
        if (!requireOffice()) return;
        QFETCH(bool, withNamespace);
        if (withNamespace && !namespacesAllowed()) QSKIP("this system gives no user or network namespace; the settings alone guard here");
        Office::WarmConverter::shared().Shutdown();
        if (withNamespace) qunsetenv("ZELVORA_TEST_NO_NETNS");
        else qputenv("ZELVORA_TEST_NO_NETNS", "1");
        struct Restore {
            ~Restore()
            {
                qunsetenv("ZELVORA_TEST_NO_NETNS");
                Office::WarmConverter::shared().Shutdown();
            }
        } restore;

        CountingServer server;
        QVERIFY(server.port() > 0);
        const QString dir = made.filePath(QStringLiteral("in-network-%1").arg(withNamespace));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + "/in");
        const QByteArray secret = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR42mP8z8Dwn4GBgYGJAQoYGBgAJ/4D/fQ1mAoAAAAASUVORK5CYII=");
        writeFile(dir + "/secret.png", secret);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        writeFile(dir + "/in/通知.docx", linkedPicturesDocx(base + "mark.png", base + "seal.png",
                                                            QUrl::fromLocalFile(dir + "/secret.png").toString()));

        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rows = service.Scan({dir + "/in"}, lib.options());
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(int(rows[0].status), int(ImportService::Status::Ready));
        QCOMPARE(rows[0].callUnit, QString("某某市人民政府"));
        QCOMPARE(server.requests(), 0);
        // The workers run in a network of their own.
        const QList<qint64> workers = Office::WarmConverter::shared().RunningProcesses();
        QVERIFY(!workers.isEmpty());
        for (const qint64 pid : workers) {
            QVERIFY(!netNamespaceOf(pid).isEmpty());
            if (withNamespace) QVERIFY(netNamespaceOf(pid) != netNamespaceOf(::getpid()));
            else QCOMPARE(netNamespaceOf(pid), netNamespaceOf(::getpid()));
        }
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 1);
        QCOMPARE(server.requests(), 0);

        DocumentService docs(lib.f.db(), lib.f.lawDir());
        DocumentService::AddRequest r;
        r.source = dir + "/in/通知.docx";
        r.categoryId = QString::number(lib.cat);
        r.categoryPath = "法规";
        docs.Add(r, [] { return true; });
        Office::ConvertToHtml(Office::Kind::Word, dir + "/in/通知.docx", dir + "/once.Html", "once");
        QCOMPARE(server.requests(), 0);

        // No page holds the linked file's bytes, and no companion folder a copy of it.
        QDirIterator it(lib.f.lawDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList pages{dir + "/once.Html"};
        while (it.hasNext()) pages << it.next();
        QDirIterator once(dir + "/once.files", QDir::Files);
        while (once.hasNext()) pages << once.next();
        for (const QString &file : pages) {
            if (file.endsWith(".docx")) continue; // the original itself
            QVERIFY2(readFile(file) != secret, qPrintable(file));
        }
        QVERIFY(readFile(lib.folder + "通知.Html").contains(Gbk::fromUnicode("某某市人民政府")));

        // The control: LibreOffice on a profile of its own, as installed, asks the server.
        if (withNamespace) {
            QVERIFY(runOffice({"--convert-to", "html", "--outdir", dir + "/plain", dir + "/in/通知.docx"}, made.filePath("profile-plain")));
            QVERIFY2(server.requests() > 0, "the counting server heard nothing from a plain LibreOffice");
        }
    }

    // Joint issuers read from a document keep the blank between them, through the converter and
    // into the catalogue and the remembered units: a full-width blank as a full-width one, blanks
    // typed with the space bar as one blank, and in the PDF LibreOffice makes of the same notice.
    void jointIssuersReadKeepTheirBlank()
    {
        if (!requireOffice()) return;
        auto notice = [](const QByteArray &signature) {
            return flatText("<text:p>中共中央办公厅　国务院办公厅</text:p>\n<text:p>中办发〔2024〕3号</text:p>\n"
                            "<text:p>中共中央办公厅　国务院办公厅关于加强基层治理的意见</text:p>\n"
                            "<text:p>各省、自治区、直辖市党委和人民政府：</text:p>\n<text:p>现提出如下意见。</text:p>\n"
                            + signature + "\n<text:p>2024年3月5日</text:p>\n");
        };
        const QString dir = made.filePath("joint-read");
        QDir(dir).removeRecursively();
        writeFile(dir + "/src/全角.fodt", notice("<text:p>中共中央办公厅　　　　国务院办公厅</text:p>"));
        writeFile(dir + "/src/半角.fodt", notice("<text:p>中共中央办公厅<text:s text:c=\"4\"/>国务院办公厅</text:p>"));
        const QString profile = made.filePath("profile-joint");
        QVERIFY(runOffice({"--convert-to", "docx", "--outdir", dir + "/in", dir + "/src/全角.fodt"}, profile));
        QVERIFY(runOffice({"--convert-to", "doc", "--outdir", dir + "/in", dir + "/src/半角.fodt"}, profile));
        QVERIFY(runOffice({"--convert-to", "pdf", "--outdir", dir + "/in", dir + "/src/半角.fodt"}, profile));
        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rows = service.Scan({dir + "/in"}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const QString wide = QStringLiteral("中共中央办公厅\u3000国务院办公厅"), narrow = QStringLiteral("中共中央办公厅 国务院办公厅");
        QCOMPARE(rowOf(rows, "全角.docx")->callUnit, wide);
        QCOMPARE(rowOf(rows, "半角.doc")->callUnit, narrow);
        // The PDF's text layer has one blank there, as between spaced-out characters; the gap's width
        // tells it a blank of the document.
        QVERIFY2(rowOf(rows, "半角.pdf")->callUnit == narrow || rowOf(rows, "半角.pdf")->callUnit == wide,
                 qPrintable(rowOf(rows, "半角.pdf")->callUnit));
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 3);
        QCOMPARE(lib.f.rows("select CallUnit from LawInfo where FileName = '全角.Html'"), QList<QStringList>({{wide}}));
        QCOMPARE(lib.f.rows("select CallUnit from LawInfo where FileName = '半角.Html'"), QList<QStringList>({{narrow}}));
        const QStringList remembered = CommaText::Read(IniFile::readString(lib.f.appDir() + "LawConfig.ini", "Config", "CallUnit"));
        QVERIFY2(remembered.contains(wide) && remembered.contains(narrow), qPrintable(remembered.join("|")));
    }

    // A workbook of more rows than a page shows, made by LibreOffice as an office would send it:
    // its page keeps the first rows of the sheet and says so and where the whole sheet is; the
    // original goes in whole.
    void longSheetPageIsCapped()
    {
        if (!requireOffice()) return;
        const int total = Office::kMaxPageRows + 25;
        QByteArray rows;
        rows.reserve(total * 120);
        for (int i = 1; i <= total; ++i)
            rows += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>第" + QByteArray::number(i)
                    + "户</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" + QByteArray::number(i)
                    + "\"><text:p>" + QByteArray::number(i) + "</text:p></table:table-cell></table:table-row>\n";
        const QByteArray fods =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
            " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
            " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
            "<office:body><office:spreadsheet><table:table table:name=\"低保名册\">" + rows + "</table:table></office:spreadsheet></office:body></office:document>\n";
        const QString dir = made.filePath("long-sheet");
        QDir(dir).removeRecursively();
        writeFile(dir + "/src/名册.fods", fods);
        QVERIFY(runOffice({"--convert-to", "xlsx", "--outdir", dir + "/in", dir + "/src/名册.fods"}, made.filePath("profile-sheet")));
        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rowsFound = service.Scan({dir + "/in"}, lib.options());
        QCOMPARE(int(rowsFound.size()), 1);
        const ImportService::Report report = service.Import(rowsFound);
        QCOMPARE(int(report.added.size()), 1);
        const QString page = Gbk::toUnicode(readFile(lib.folder + "名册.Html"));
        QVERIFY(page.contains(QStringLiteral("第%1户").arg(Office::kMaxPageRows)));
        QVERIFY(!page.contains(QStringLiteral("第%1户").arg(Office::kMaxPageRows + 1)));
        QVERIFY2(page.contains(QStringLiteral("本页只显示此表的前 %1 行（全表共 %2 行）").arg(Office::kMaxPageRows).arg(total))
                     && page.contains("原文件“名册.xlsx”"),
                 qPrintable(page.right(600)));
        QCOMPARE(readFile(lib.folder + "名册.files/名册.xlsx"), readFile(dir + "/in/名册.xlsx"));
    }

    // What a dropped folder holds besides plain files and folders is listed as left alone, with
    // its reason, in the review and the report: links (to files and to folders, never followed),
    // FIFOs (never opened: one would hold the scan for good), sockets, devices, hidden entries and
    // Office's lock files. Only the plain files go in.
    void specialEntriesAreListedAsSkipped()
    {
        if (!requireOffice()) return;
        Lib lib;
        const QString in = made.filePath("in-special");
        const QString outside = made.filePath("outside-special");
        QDir(in).removeRecursively();
        QDir(outside).removeRecursively();
        QDir().mkpath(in + "/子目录");
        QDir().mkpath(outside);
        QVERIFY(QFile::copy(docx, in + "/通知.docx"));
        writeFile(in + "/子目录/说明.txt", Gbk::fromUnicode("某县教育局文件\n某教发〔2022〕3号\n"));
        writeFile(outside + "/外面.txt", "outside the dropped folder");
        QVERIFY(::mkfifo(QFile::encodeName(in + "/管道.docx").constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(in + "/子目录/管道.txt").constData(), 0600) == 0);
        QVERIFY(QFile::link(outside + "/外面.txt", in + "/链接.txt"));
        QVERIFY(QFile::link(outside, in + "/链接目录"));
        QVERIFY(QFile::link(in + "/不存在.txt", in + "/断开的链接.txt"));
        writeFile(in + "/.隐藏.txt", "hidden");
        writeFile(in + "/~$通知.docx", "lock");
        const QString socketPath = in + "/s.sock";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray sp = QFile::encodeName(socketPath);
        QVERIFY(size_t(sp.size()) < sizeof(addr.sun_path));
        memcpy(addr.sun_path, sp.constData(), size_t(sp.size()));
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);

        ImportService service = lib.service();
        // A device dropped by itself is left alone too.
        std::vector<ImportService::Row> rows = service.Scan({in, "/dev/null"}, lib.options());
        ::close(fd);
        struct Expect { const char *name, *reason; };
        const Expect left[] = {{"管道.docx", "命名管道"}, {"管道.txt", "命名管道"}, {"链接.txt", "链接"},
                               {"链接目录", "链接"}, {"断开的链接.txt", "链接"}, {".隐藏.txt", "隐藏文件"},
                               {"~$通知.docx", "锁定文件"}, {"s.sock", "套接字"}, {"null", "设备文件"}};
        for (const Expect &e : left) {
            const auto *r = rowOf(rows, QString::fromUtf8(e.name));
            QVERIFY2(r, e.name);
            QCOMPARE(int(r->status), int(ImportService::Status::Excluded));
            QVERIFY2(r->reason.contains(QString::fromUtf8(e.reason)), qPrintable(r->reason));
            QVERIFY(!r->importable());
        }
        QVERIFY(!rowOf(rows, "外面.txt")); // the linked folder was not entered
        QCOMPARE(int(rowOf(rows, "通知.docx")->status), int(ImportService::Status::Ready));
        QCOMPARE(rowOf(rows, "通知.docx")->callUnit, QString("某某市人民政府"));
        QCOMPARE(int(rowOf(rows, "说明.txt")->status), int(ImportService::Status::Ready));
        QCOMPARE(int(rows.size()), 11);

        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 2);
        QCOMPARE(int(report.skipped.size()), 9);
        QVERIFY(report.failed.empty());
        const QString text = report.Text();
        QVERIFY2(text.contains("管道.docx：是命名管道") && text.contains("链接目录：是链接") && text.contains("null：是设备文件"),
                 qPrintable(text));
        // The link's target and the FIFO stay as they were; nothing of them came in.
        QCOMPARE(readFile(outside + "/外面.txt"), QByteArray("outside the dropped folder"));
        QCOMPARE(lib.f.rows("select count(*) from LawInfo").at(0).at(0), QString("2"));
        QVERIFY(!QFileInfo::exists(lib.folder + "链接.txt"));
    }

    // A settings file that cannot be written at the end costs only the remembered units: the
    // report shows what landed, then the warning.
    void unwritableSettingsAtTheEndAreAWarning()
    {
        Lib lib;
        const QString in = made.filePath("in-settings");
        QDir(in).removeRecursively();
        writeFile(in + "/通知.txt", Gbk::fromUnicode("某县教育局文件\n某教发〔2022〕3号\n关于开学工作的意见\n某县教育局\n2022年8月20日\n"));
        QVERIFY(QDir().mkpath(lib.f.appDir() + "LawConfig.ini")); // a folder where the file should be
        ImportService service = lib.service();
        std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows.at(0).callUnit, QString("某县教育局"));
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 1);
        QCOMPARE(int(report.failed.size()), 0);
        QCOMPARE(report.warnings.size(), 1);
        const QString text = report.Text();
        QVERIFY2(text.startsWith("导入完成：增加 1 个文件"), qPrintable(text));
        QVERIFY2(text.indexOf("已增加：") < text.indexOf("发文单位没有记住"), qPrintable(text));
        QCOMPARE(lib.f.rows("select FileName, CallUnit from LawInfo"), QList<QStringList>({{"通知.txt", "某县教育局"}}));
        QVERIFY(QFileInfo(lib.f.appDir() + "LawConfig.ini").isDir());
    }

    // Names the import cannot store are said in the scan: one of the program's own scratch
    // names (swept after an unclean end) and a page name beyond the file system's 255 bytes. A
    // name that fits is imported; the single add refuses the same names.
    void namesThatCannotBeStoredAreSaidInTheScan()
    {
        if (!requireOffice()) return;
        Lib lib;
        const QString in = made.filePath("in-names");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        const QString scratchLike = in + "/.zelvora-0123456789ab";
        writeFile(scratchLike, "a document named like a scratch file");
        const QString longDoc = in + "/" + QString(251, QLatin1Char('a')) + ".doc"; // 255 bytes; its page 256
        QVERIFY(QFile::copy(doc, longDoc));
        const QString longText = in + "/" + QString(251, QLatin1Char('t')) + ".txt"; // 255 bytes, stored as it is
        writeFile(longText, "fits");
        ImportService service = lib.service();
        std::vector<ImportService::Row> rows = service.Scan({scratchLike, longDoc, longText}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const auto *s = rowOf(rows, ".zelvora-0123456789ab");
        const auto *l = rowOf(rows, QFileInfo(longDoc).fileName());
        const auto *t = rowOf(rows, QFileInfo(longText).fileName());
        QVERIFY(s && l && t);
        QCOMPARE(int(s->status), int(ImportService::Status::BadName));
        QVERIFY2(s->reason.contains("自用"), qPrintable(s->reason));
        QCOMPARE(int(l->status), int(ImportService::Status::BadName));
        QVERIFY2(l->reason.contains("太长"), qPrintable(l->reason));
        QCOMPARE(int(t->status), int(ImportService::Status::Ready));
        QCOMPARE(ImportService::StatusText(ImportService::Status::BadName), QString("名称不可用"));
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 1);
        QCOMPARE(int(report.failed.size()), 2);
        QCOMPARE(lib.f.rows("select FileName from LawInfo"), QList<QStringList>({{QFileInfo(longText).fileName()}}));
        QVERIFY(!QFileInfo::exists(lib.folder + ".zelvora-0123456789ab"));

        DocumentService docs(lib.f.db(), lib.f.lawDir());
        DocumentService::AddRequest r;
        r.source = scratchLike;
        r.categoryId = QString::number(lib.cat);
        r.categoryPath = "法规";
        QString message;
        try {
            docs.Add(r, [] { return true; });
        } catch (const ZError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains("自用"), qPrintable(message));
        QVERIFY(!QFileInfo::exists(lib.folder + ".zelvora-0123456789ab"));
        QCOMPARE(lib.f.rows("select count(*) from LawInfo").at(0).at(0), QString("1"));
    }

    // Random bytes named as a workbook or a document are refused in the scan, and the import
    // writes nothing for them.
    void garbageIsRefusedInTheScan()
    {
        if (!requireOffice()) return;
        Lib lib;
        const QString in = made.filePath("in-garbage");
        QDir(in).removeRecursively();
        QByteArray noise(2000, 0);
        for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
        writeFile(in + "/报表.xls", noise);
        writeFile(in + "/通知.docx", noise);
        QVERIFY(QFile::copy(doc, in + "/真的.doc"));
        ImportService service = lib.service();
        std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const auto *x = rowOf(rows, "报表.xls");
        const auto *w = rowOf(rows, "通知.docx");
        QVERIFY(x && w && rowOf(rows, "真的.doc"));
        QVERIFY(!x->importable() && !w->importable());
        QVERIFY2(x->reason.contains("文件损坏或不是 Excel 文件"), qPrintable(x->reason));
        QVERIFY2(w->reason.contains("文件损坏或不是 Word 文件"), qPrintable(w->reason));
        QVERIFY(rowOf(rows, "真的.doc")->importable());
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 1);
        QCOMPARE(int(report.failed.size()), 2);
        QVERIFY(!QFileInfo::exists(lib.folder + "报表.Html"));
        QVERIFY(!QFileInfo::exists(lib.folder + "通知.Html"));
        QCOMPARE(lib.f.rows("select FileName from LawInfo"), QList<QStringList>({{"真的.Html"}}));
    }

    // The scan's conversion is the import's: one conversion per Office file, the page's pictures
    // under the name it finally gets; a source changed after the scan is converted again.
    void scanConversionIsTheImports()
    {
        if (!requireOffice()) return;
        Lib lib;
        writeFile(lib.folder + "图示.Html", "taken"); // the picture page gets a name of its own
        lib.f.addDoc(lib.cat, "图示.Html", "法规", "01");
        const QString in = made.filePath("in-once");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        QVERIFY(QFile::copy(pictured, in + "/图示.doc"));
        QVERIFY(QFile::copy(doc, in + "/通知.doc"));
        QVERIFY(QFile::copy(xls, in + "/报表.xls"));
        QVERIFY(QFile::copy(docx, in + "/改过.docx"));

        Office::WarmConverter &converter = Office::WarmConverter::shared();
        ImportService service = lib.service();
        const qint64 before = converter.Conversions();
        std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
        QCOMPARE(int(rows.size()), 4);
        QCOMPARE(converter.Conversions() - before, qint64(4));
        const auto *picture = rowOf(rows, "图示.doc");
        QVERIFY(picture && !picture->page.isEmpty());
        QCOMPARE(picture->storedName, QString("图示_2.Html"));
        const QString scratch = QFileInfo(picture->page).absolutePath();
        QVERIFY(QFileInfo(scratch).isDir());

        // Changed after the scan (other bytes, another size): its page is made again.
        const QByteArray bytes = readFile(in + "/改过.docx");
        QVERIFY(QFile::remove(in + "/改过.docx"));
        QVERIFY(QFile::copy(pictured, in + "/改过.docx"));
        QVERIFY(bytes.size() != readFile(in + "/改过.docx").size());

        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 4);
        QCOMPARE(converter.Conversions() - before, qint64(5));
        // The scan's pages are gone with the import.
        QVERIFY(!QFileInfo::exists(scratch));

        // The page names its pictures under its own name, and they are there.
        const QByteArray page = readFile(lib.folder + "图示_2.Html");
        QVERIFY(page.contains("charset=GBK"));
        QVERIFY2(!page.contains("zvpage"), page.constData());
        const QStringList pictures = QDir(lib.folder + "图示_2.files").entryList({"*.png", "*.gif", "*.jpg"}, QDir::Files);
        QCOMPARE(pictures.size(), 1);
        QVERIFY2(page.contains(QUrl::toPercentEncoding("图示_2.files/" + pictures.at(0), "/")), page.constData());
        QCOMPARE(readFile(lib.folder + "图示_2.files/图示.doc"), readFile(pictured));
        // The changed file's page shows what it holds now (the picture document).
        QVERIFY(QDir(lib.folder + "改过.files").entryList({"*.png", "*.gif", "*.jpg"}, QDir::Files).size() == 1);
        QCOMPARE(readFile(lib.folder + "改过.files/改过.docx"), readFile(pictured));
        QVERIFY(readFile(lib.folder + "通知.Html").contains("charset=GBK"));
        QVERIFY(readFile(lib.folder + "报表.Html").contains("charset=GBK"));
        const LibraryCheck::Report check = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
        QVERIFY(check.rowsWithoutFiles.empty());
        QVERIFY(check.filesWithoutRows.empty());
    }

    // A scan that is not imported leaves no page behind.
    void droppedScanLeavesNothing()
    {
        if (!requireOffice()) return;
        Lib lib;
        const QString in = made.filePath("in-dropped");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        QVERIFY(QFile::copy(doc, in + "/通知.doc"));
        QString scratch;
        {
            ImportService service = lib.service();
            const std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
            QCOMPARE(int(rows.size()), 1);
            scratch = QFileInfo(rows.at(0).page).absolutePath();
            QVERIFY(QFileInfo::exists(rows.at(0).page));
        }
        QVERIFY(!scratch.isEmpty() && !QFileInfo::exists(scratch));
        QVERIFY(tree(lib.f.lawDir()).isEmpty() || !tree(lib.f.lawDir()).join(' ').contains(".Html"));
    }

    // The single add uses the import's converter: no LibreOffice is started again for it.
    // Official documents as offices write them, through the real converter (.docx, .doc, .pdf):
    // the import's review rows carry what the reader read and what it is unsure of.
    void officialDocumentsThroughTheConverter()
    {
        if (!requireOffice()) return;
        const QString dir = made.filePath("official");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        auto fodt = [](const QByteArray &body) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                   " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                   " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                   " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                   "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
        };
        auto p = [](const char *text) { return QByteArray("<text:p>") + text + "</text:p>\n"; };
        // A joint notice: the mark as a table, a long subject-words paragraph that the page export
        // wraps, the organs signing side by side, an attachment citing another number.
        const QByteArray joint = fodt(
            "<table:table table:name=\"mark\"><table:table-column table:number-columns-repeated=\"2\"/>\n"
            "<table:table-row><table:table-cell><text:p>中共某某市委办公室</text:p></table:table-cell>"
            "<table:table-cell table:number-rows-spanned=\"2\"><text:p>文件</text:p></table:table-cell></table:table-row>\n"
            "<table:table-row><table:table-cell><text:p>某某市人民政府办公室</text:p></table:table-cell><table:covered-table-cell/></table:table-row>\n"
            "</table:table>\n"
            + p("某委办发〔2023〕21号") + p("关于印发《某某市乡村振兴考核办法》的通知") + p("各县（市、区）党委和人民政府，市直各单位：")
            + p("现将《某某市乡村振兴考核办法》印发给你们，请认真贯彻执行。根据《某某省人民政府办公厅关于推进乡村振兴的意见》（某政办发〔2022〕59号）的要求，结合本市实际，制定本办法。")
            + p("中共某某市委办公室　　　　某某市人民政府办公室") + p("2023年7月3日")
            + p("主题词：农业 乡村振兴 考核 办法 通知 农村 工作 目标 责任 评价 奖励 惩戒 督查 检查 落实 年度 实施 方案 细则 意见")
            + p("附件") + p("某某省人民政府办公厅关于推进乡村振兴的意见") + p("（某政办发〔2022〕59号）"));
        // An order: organ and number in the order's line, the rules it makes public, the date in numerals.
        const QByteArray order = fodt(p("某某市人民政府令") + p("第56号")
            + p("《某某市城市供水管理办法》已经2023年11月2日市人民政府第35次常务会议通过，现予公布，自2024年1月1日起施行。")
            + p("市长　王某某") + p("二〇二三年十一月二十日") + p("某某市城市供水管理办法") + p("第一条　为了加强城市供水管理，制定本办法。"));
        // An announcement with a year and a number, laid out on lines (for the PDF).
        const QByteArray notice = fodt(p("某某省国家税务局公告") + p("2016年第6号")
            + p("某某省国家税务局关于发布《纳税人涉税事项办理规程》的公告") + p("为了方便纳税人办理涉税事项，现将规程予以发布。")
            + p("特此公告。") + p("某某省国家税务局") + p("2016年5月20日"));
        const QString profile = made.filePath("profile-official");
        writeFile(dir + "/src/joint.fodt", joint);
        writeFile(dir + "/src/order.fodt", order);
        writeFile(dir + "/src/notice.fodt", notice);
        QVERIFY(runOffice({"--convert-to", "docx", "--outdir", dir + "/in", dir + "/src/joint.fodt"}, profile));
        QVERIFY(runOffice({"--convert-to", "doc", "--outdir", dir + "/in", dir + "/src/order.fodt"}, profile));
        QVERIFY(runOffice({"--convert-to", "pdf", "--outdir", dir + "/in", dir + "/src/notice.fodt"}, profile));

        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rows = service.Scan({dir + "/in"}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const auto *j = rowOf(rows, "joint.docx");
        const auto *o = rowOf(rows, "order.doc");
        const auto *n = rowOf(rows, "notice.pdf");
        QVERIFY(j && o && n);
        QCOMPARE(j->callUnit, QString("中共某某市委办公室\u3000某某市人民政府办公室"));
        QCOMPARE(j->callCode, QString("某委办发〔2023〕21号"));
        QCOMPARE(j->callDate, QString("20230703"));
        QCOMPARE(j->queryWord, QString("农业 乡村振兴 考核 办法 通知 农村 工作 目标 责任 评价 奖励 惩戒 督查 检查 落实 年度 实施 方案 细则 意见"));
        QVERIFY2(j->doubts.isEmpty(), qPrintable(QStringList(j->doubts.values()).join(";")));
        QCOMPARE(o->callUnit, QString("某某市人民政府"));
        QCOMPARE(o->callCode, QString("某某市人民政府令第56号"));
        QCOMPARE(o->callDate, QString("20231120"));
        QCOMPARE(o->queryWord, QString("某某市城市供水管理办法"));
        QCOMPARE(n->callUnit, QString("某某省国家税务局"));
        QCOMPARE(n->callCode, QString("某某省国家税务局公告2016年第6号"));
        QCOMPARE(n->callDate, QString("20160520"));
        QCOMPARE(n->queryWord, QString("关于发布《纳税人涉税事项办理规程》的公告"));
        for (const auto *r : {j, o, n}) QCOMPARE(ImportService::DetailsProblem(*r), QString());
    }

    // A .docx or .doc cut short is damaged; only a whole container with encrypted contents has a
    // password.
    void damagedIsNotProtected()
    {
        if (!requireOffice()) return;
        const QString in = made.filePath("in-damaged");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        QByteArray half = readFile(docx);
        half.truncate(half.size() / 2);
        writeFile(in + "/半截.docx", half);
        QByteArray halfDoc = readFile(doc);
        halfDoc.truncate(halfDoc.size() / 2 + 100);
        writeFile(in + "/半截.doc", halfDoc);
        QVERIFY(QFile::copy(locked, in + "/加密.docx"));
        QCOMPARE(int(OfficeFile::StateOf(docx)), int(OfficeFile::State::Whole));
        QCOMPARE(int(OfficeFile::StateOf(doc)), int(OfficeFile::State::Whole));
        QCOMPARE(int(OfficeFile::StateOf(in + "/半截.docx")), int(OfficeFile::State::Damaged));
        QCOMPARE(int(OfficeFile::StateOf(in + "/加密.docx")), int(OfficeFile::State::Protected));

        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
        QCOMPARE(int(rows.size()), 3);
        const auto *h = rowOf(rows, "半截.docx");
        QCOMPARE(int(h->status), int(ImportService::Status::Damaged));
        QCOMPARE(ImportService::StatusText(h->status), QString("文件损坏"));
        QVERIFY2(h->reason.contains("已损坏") && !h->reason.contains("密码"), qPrintable(h->reason));
        const auto *d = rowOf(rows, "半截.doc");
        QVERIFY(d->status != ImportService::Status::Protected);
        QCOMPARE(int(OfficeFile::StateOf(in + "/半截.doc")), int(OfficeFile::State::Damaged));
        const auto *k = rowOf(rows, "加密.docx");
        QCOMPARE(int(k->status), int(ImportService::Status::Protected));
        QVERIFY2(k->reason.contains("密码"), qPrintable(k->reason));
    }

    // The single add uses the import's converter: no LibreOffice is started again for it.
    void singleAddUsesTheWarmConverter()
    {
        if (!requireOffice()) return;
        Lib lib;
        DocumentService docs(lib.f.db(), lib.f.lawDir());
        // Makes sure a LibreOffice is running before the starts are counted. Without it the add
        // could be the first to start one and the comparison below would fail.
        Office::WarmConverter::shared().Convert(Office::Kind::Word, doc, made.filePath("warm.Html"), "warm");
        const qint64 starts = Office::WarmConverter::shared().Starts();
        const QString source = made.filePath("single/单个.doc");
        QDir().mkpath(made.filePath("single"));
        // QFile::copy does not overwrite, so a copy left from before has to go first.
        QFile::remove(source);
        QVERIFY(QFile::copy(doc, source));
        // The fields are filled by position: source, category ID and category path come first, and
        // the fifth is the issuing unit, as the row read back further down shows.
        DocumentService::AddRequest r{source, QString::number(lib.cat), "法规", "", "", "", ""};
        // The question is answered with no, and a no leads to Declined, as the end of this test
        // shows. The outcome Added therefore means the add went through without needing a yes.
        QCOMPARE(int(docs.Add(r, [] { return false; }).outcome), int(DocumentService::AddOutcome::Added));
        QCOMPARE(Office::WarmConverter::shared().Starts(), starts);
        QCOMPARE(readFile(lib.folder + "单个.files/单个.doc"), readFile(doc));

        // A workbook of the same base name gets a page of its own, without a question; the Word
        // document's page, original and details stay.
        const QString workbook = made.filePath("single/单个.xls");
        QFile::remove(workbook);
        QVERIFY(QFile::copy(xls, workbook));
        int asked = 0;
        DocumentService::AddRequest w{workbook, QString::number(lib.cat), "法规", "", "财政局", "", "2024"};
        // The callback counts how often it is asked. The comma expression still returns true, so
        // it is the counter and not the outcome that reveals a needless question.
        const auto added = docs.Add(w, [&] { return ++asked, true; });
        QCOMPARE(asked, 0);
        QCOMPARE(int(added.outcome), int(DocumentService::AddOutcome::Added));
        QCOMPARE(added.storedName, QString("单个(xls).Html"));
        QCOMPARE(readFile(lib.folder + "单个(xls).files/单个.xls"), readFile(xls));
        QCOMPARE(readFile(lib.folder + "单个.files/单个.doc"), readFile(doc));
        // Both documents have a row of their own, and the first one's empty unit was not
        // overwritten by the workbook's.
        QCOMPARE(lib.f.rows("select FileName, CallUnit from LawInfo order by ID"),
                 QList<QStringList>({{"单个.Html", ""}, {"单个(xls).Html", "财政局"}}));
        // The same workbook again is the document it replaces, after the question.
        const auto again = docs.Add(w, [&] { return ++asked, false; });
        QCOMPARE(asked, 1);
        QCOMPARE(int(again.outcome), int(DocumentService::AddOutcome::Declined));
    }

    // A conversion past its time limit ends that LibreOffice; the next one starts a fresh one.
    void warmConverterTimeLimit()
    {
        if (!requireOffice()) return;
        Office::WarmConverter &c = Office::WarmConverter::shared();
        c.Convert(Office::Kind::Word, doc, made.filePath("t1.Html"), "t1");
        const QList<qint64> before = c.RunningProcesses();
        QVERIFY(!before.isEmpty());
        QString message;
        try {
            c.Convert(Office::Kind::Word, doc, made.filePath("t2.Html"), "t2", 1);
        } catch (const ZError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains("已终止"), qPrintable(message));
        QVERIFY(!QFileInfo::exists(made.filePath("t2.Html")));
        c.Convert(Office::Kind::Word, doc, made.filePath("t3.Html"), "t3");
        QVERIFY(readFile(made.filePath("t3.Html")).contains("charset=GBK"));
        c.Shutdown();
        QCOMPARE(officeTempFolders(), QStringList());
    }

    // A small .docx that unpacks into a huge document: LibreOffice runs out of its memory limit,
    // the file fails with a message, and the next conversion works.
    void zipBombFailsWithAMessage()
    {
        if (!requireOffice()) return;
        const QByteArray docx = hugeDocx();
        QVERIFY(docx.size() < 1 << 20);
        const QString bomb = made.filePath("bomb.docx");
        writeFile(bomb, docx);

        Office::WarmConverter &c = Office::WarmConverter::shared();
        const qint64 limit = Office::WarmConverter::MemoryLimit();
        c.Shutdown();
        Office::WarmConverter::SetMemoryLimit(qint64(1536) << 20); // a lower limit is reached sooner
        QString message;
        try {
            c.Convert(Office::Kind::Word, bomb, made.filePath("bomb.Html"), "bomb");
        } catch (const ZError &e) {
            message = e.message();
        }
        Office::WarmConverter::SetMemoryLimit(limit);
        c.Shutdown();
        QVERIFY2(message.contains("异常退出") || message.contains("已终止"), qPrintable(message));
        QVERIFY(message.size() < 600);
        QVERIFY(!QFileInfo::exists(made.filePath("bomb.Html")));
        c.Convert(Office::Kind::Word, doc, made.filePath("after.Html"), "after");
        QVERIFY(readFile(made.filePath("after.Html")).contains("charset=GBK"));
        c.Shutdown();
        QCOMPARE(officeTempFolders(), QStringList());
    }

    // A cancel during a conversion that would run for minutes ends it at once: the scan comes
    // back within moments, without the file, and the next conversion starts a fresh LibreOffice.
    void cancelEndsAHangingConversionAtOnce()
    {
        if (!requireOffice()) return;
        const QByteArray docx = hugeDocx();
        Lib lib;
        const QString in = made.filePath("in-cancel");
        QDir(in).removeRecursively();
        writeFile(in + "/炸弹.docx", docx);
        Office::WarmConverter &c = Office::WarmConverter::shared();
        c.Shutdown();
        const qint64 starts = c.Starts();
        ImportService service = lib.service();
        QElapsedTimer clock;
        clock.start();
        qint64 cancelledAt = -1;
        ImportService::ScanOptions options = lib.options();
        options.workers = 1;
        const std::vector<ImportService::Row> rows = service.Scan({in}, options, [&](int, int, const QString &) {
            // Once LibreOffice has begun on the file.
            if (c.Starts() > starts && clock.elapsed() > 3000) {
                if (cancelledAt < 0) cancelledAt = clock.elapsed();
                return false;
            }
            return true;
        });
        QVERIFY(cancelledAt > 0);
        const qint64 after = clock.elapsed() - cancelledAt;
        QVERIFY2(after < 10000, qPrintable(QString::number(after)));
        QVERIFY(rowOf(rows, "炸弹.docx") == nullptr);
        QVERIFY(c.RunningProcesses().isEmpty());
        c.Convert(Office::Kind::Word, doc, made.filePath("after-cancel.Html"), "after-cancel");
        QVERIFY(readFile(made.filePath("after-cancel.Html")).contains("charset=GBK"));
        QVERIFY(c.Starts() > starts + 1);
        c.Shutdown();
        QCOMPARE(officeTempFolders(), QStringList());
    }

    // A program killed in the middle of a conversion: its LibreOffice ends with it, and what that
    // left (its working folder among them) lies only in the program's own folders, cleared when
    // the next program takes the slot. Nothing is ever left in the temporary folder itself.
    void killedProgramLeavesNoOfficeFilesBehind()
    {
        if (!requireOffice()) return;
        Office::WarmConverter &c = Office::WarmConverter::shared();
        c.Shutdown(); // the slots are free: the child takes the first
        QCOMPARE(officeTempFolders(), QStringList());
        const QString dir = made.filePath("killed");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        writeFile(dir + "/炸弹.docx", hugeDocx());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildLib, dir);
        env.insert(kChildHang, dir + "/炸弹.docx");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"hangInChild"});
        QVERIFY(child.waitForStarted(30000));
        // Once its LibreOffice runs (its working folder is there) and has had the file a while.
        QElapsedTimer t;
        t.start();
        while (officeTempFolders().isEmpty() && t.elapsed() < 120000 && child.state() == QProcess::Running)
            QThread::msleep(50);
        QVERIFY2(!officeTempFolders().isEmpty(), child.readAll().constData());
        QThread::msleep(3000);
        QCOMPARE(child.state(), QProcess::Running);
        const QByteArray record = readFile(Office::WarmConverter::WorkersFolder() + "/1.pid");
        const pid_t office = pid_t(record.split('\n').value(0).toLongLong());
        QVERIFY2(office > 0, record.constData());
        const qint64 childPid = child.processId();
        ::kill(pid_t(childPid), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        // The LibreOffice goes with the program that started it.
        t.restart();
        while (::kill(office, 0) == 0 && t.elapsed() < 30000) QThread::msleep(50);
        QVERIFY(::kill(office, 0) != 0);
        const QStringList left = officeTempFolders();
        QVERIFY(!left.isEmpty());
        for (const QString &f : left) {
            QVERIFY2(QFileInfo(f).absolutePath() != QDir::tempPath(), qPrintable(f));
            QVERIFY2(QFileInfo(f).absolutePath().contains("/zelvora-office-" + QString::number(childPid) + "-"), qPrintable(f));
        }
        // The next conversion takes the slot and clears what the killed program left.
        c.Convert(Office::Kind::Word, doc, dir + "/next.Html", "next");
        QVERIFY(readFile(dir + "/next.Html").contains("charset=GBK"));
        c.Shutdown();
        QCOMPARE(officeTempFolders(), QStringList());
        const QStringList scratch = QDir(QDir::tempPath()).entryList({"zelvora-office-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(scratch, QStringList());
    }

    // The helper side of killedProgramLeavesNoOfficeFilesBehind: a conversion that runs until the
    // test kills this program.
    void hangInChild()
    {
        const QString bomb = qEnvironmentVariable(kChildHang);
        if (bomb.isEmpty()) QSKIP("a helper of killedProgramLeavesNoOfficeFilesBehind");
        Office::WarmConverter::shared().Convert(Office::Kind::Word, bomb, qEnvironmentVariable(kChildLib) + "/bomb.Html", "bomb");
    }

    // Many Office files through fewer LibreOffice programs than scan threads: a file that takes
    // its LibreOffice down (a zip bomb past the memory limit) and a damaged one fail alone; the
    // others are converted once each, and the import takes their pages without converting again.
    void failuresAmongManyLeaveTheRestConverted()
    {
        if (!requireOffice()) return;
        const QString in = made.filePath("in-many");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        QVERIFY(QFile::copy(doc, in + "/a通知.doc"));
        QVERIFY(QFile::copy(xls, in + "/b报表.xls"));
        writeFile(in + "/c炸弹.docx", hugeDocx());
        QByteArray half = readFile(docx);
        half.truncate(half.size() / 2);
        writeFile(in + "/d半截.docx", half);
        QVERIFY(QFile::copy(docx, in + "/e公告.docx"));
        QVERIFY(QFile::copy(pictured, in + "/f图示.doc"));

        Office::WarmConverter &c = Office::WarmConverter::shared();
        c.Shutdown();
        const int workers = c.Workers();
        const qint64 limit = Office::WarmConverter::MemoryLimit();
        c.SetWorkers(1);
        Office::WarmConverter::SetMemoryLimit(qint64(1536) << 20);
        Lib lib;
        ImportService service = lib.service();
        const qint64 before = c.Conversions();
        std::vector<ImportService::Row> rows = service.Scan({in}, lib.options());
        Office::WarmConverter::SetMemoryLimit(limit);
        c.SetWorkers(workers);
        c.Shutdown();
        QCOMPARE(int(rows.size()), 6);
        QCOMPARE(c.Conversions() - before, qint64(6));
        const auto *bomb = rowOf(rows, "c炸弹.docx");
        QCOMPARE(int(bomb->status), int(ImportService::Status::Damaged));
        QVERIFY2(bomb->reason.contains("异常退出") || bomb->reason.contains("已终止"), qPrintable(bomb->reason));
        QCOMPARE(int(rowOf(rows, "d半截.docx")->status), int(ImportService::Status::Damaged));
        for (const char *name : {"a通知.doc", "b报表.xls", "e公告.docx", "f图示.doc"}) {
            const auto *r = rowOf(rows, name);
            QVERIFY2(r->importable() && QFileInfo(r->page).isFile(), name);
        }
        QCOMPARE(rowOf(rows, "e公告.docx")->callCode, rowOf(rows, "a通知.doc")->callCode); // read from the page

        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 4);
        QCOMPARE(int(report.failed.size()), 2);
        QCOMPARE(c.Conversions() - before, qint64(6));
        for (const char *page : {"a通知.Html", "b报表.Html", "e公告.Html", "f图示.Html"})
            QVERIFY2(readFile(lib.folder + page).contains("charset=GBK"), page);
        QVERIFY(!QFileInfo::exists(lib.folder + "c炸弹.Html"));
    }

    // A cancel while files wait for the one LibreOffice that is busy with a file of minutes: the
    // conversion under way ends at once, and the waiting files end without a LibreOffice started
    // for them.
    void cancelEndsTheFilesWaitingForALibreOffice()
    {
        if (!requireOffice()) return;
        const QString in = made.filePath("in-waiting");
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        writeFile(in + "/a炸弹.docx", hugeDocx());
        QVERIFY(QFile::copy(doc, in + "/b通知.doc"));
        QVERIFY(QFile::copy(xls, in + "/c报表.xls"));
        QVERIFY(QFile::copy(docx, in + "/d公告.docx"));
        QVERIFY(QFile::copy(pictured, in + "/e图示.doc"));
        Office::WarmConverter &c = Office::WarmConverter::shared();
        c.Shutdown();
        const int workers = c.Workers();
        c.SetWorkers(1);
        // Its one LibreOffice running already: the scan starts none.
        c.Convert(Office::Kind::Word, doc, made.filePath("before-waiting.Html"), "before-waiting");
        const qint64 starts = c.Starts();
        qint64 cancelledAt = -1;
        QElapsedTimer clock;
        clock.start();
        Lib lib;
        ImportService service = lib.service();
        const std::vector<ImportService::Row> rows = service.Scan({in}, lib.options(), [&](int, int, const QString &) {
            // By now the file of minutes holds the LibreOffice, and the files after it wait.
            if (cancelledAt < 0 && clock.elapsed() > 3000) cancelledAt = clock.elapsed();
            return cancelledAt < 0;
        });
        const qint64 after = clock.elapsed() - cancelledAt;
        c.SetWorkers(workers);
        QVERIFY(cancelledAt > 0);
        QVERIFY2(after < 10000, qPrintable(QString::number(after)));
        QCOMPARE(c.Starts(), starts);
        QVERIFY(c.RunningProcesses().isEmpty());
        QVERIFY(rowOf(rows, "a炸弹.docx") == nullptr);
        QVERIFY(rows.size() < 5);
        for (const auto &r : rows) QVERIFY2(QFileInfo(r.page).isFile(), qPrintable(r.source)); // read whole, or left out
    }

    // What a killed run left is ended at the next start: the LibreOffice named by a worker's pid
    // file (still running on that worker's profile) and the scratch folders of a program gone.
    void leftoversOfAKilledRunAreEnded()
    {
        QProcess gone;
        gone.start("true", {});
        QVERIFY(gone.waitForFinished(10000));
        const qint64 deadPid = gone.processId();
        const QString folder = Office::WarmConverter::WorkersFolder();
        QDir().mkpath(folder);
        const QString profileUrl = "-env:UserInstallation=" + QUrl::fromLocalFile(folder + "/16").toString(QUrl::FullyEncoded);
        // Stands in for a LibreOffice on slot 16: its command line names the profile.
        QProcess leftover;
        // The word after the script becomes the shell's $0. It has no effect on what runs, but it
        // puts the profile's URL into the command line.
        leftover.start("sh", {"-c", "sleep 300", profileUrl});
        QVERIFY(leftover.waitForStarted(10000));
        const QString scratch = QDir::tempPath() + QString("/zelvora-office-%1-Leftov").arg(deadPid);
        writeFile(scratch + "/keep.txt", "\n");
        // The pid file has two lines: the worker's process ID and the scratch folder it was using.
        // Its name carries the same slot number as the profile folder.
        writeFile(folder + "/16.pid", QByteArray::number(leftover.processId()) + "\n" + scratch.toUtf8() + "\n");
        // A scratch folder of a program that still runs stays.
        const QString alive = QDir::tempPath() + QString("/zelvora-office-%1-Alive1").arg(leftover.processId());
        writeFile(alive + "/x", "x");

        Office::EndLeftovers();
        // The process would sleep for 300 seconds, so finishing within 10 shows that it was ended.
        QVERIFY(leftover.waitForFinished(10000));
        QVERIFY(!QFileInfo::exists(folder + "/16.pid"));
        QVERIFY(!QFileInfo::exists(scratch));
        QVERIFY(QFileInfo::exists(alive + "/x"));
        // This folder lies in the system's temporary folder and not in this test's own, so nothing
        // else would remove it.
        QDir(alive).removeRecursively();
    }

    // Two programs converting at once each take profiles of their own; both pages are made.
    void twoProgramsKeepTheirOwnLibreOffice()
    {
        if (!requireOffice()) return;
        const QString dir = made.filePath("two");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QList<QProcess *> programs;
        // Both helpers are started before either is waited for. Each waits for the other's files,
        // so running them one after the other would defeat the test.
        for (int i = 0; i < 2; ++i) {
            auto *p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildLib, dir);
            // The orders are the helper's number and the document to convert; the number goes into
            // the names of the files it writes.
            env.insert(kChildStep, QString::number(i) + "|" + doc);
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            // The program starts itself with the name of one slot, so Qt Test runs only that slot,
            // besides the set-up and clean-up.
            p->start(QCoreApplication::applicationFilePath(), {"convertInChild"});
            programs << p;
        }
        for (QProcess *p : programs) {
            // Longer than the two minutes a helper may spend waiting for the other one, so a
            // helper that gives up can still report why.
            QVERIFY(p->waitForFinished(300000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAll().constData());
        }
        qDeleteAll(programs);
        QVERIFY(readFile(dir + "/0.Html").contains("charset=GBK"));
        QVERIFY(readFile(dir + "/1.Html").contains("charset=GBK"));
        // Each helper wrote down the profile its LibreOffice ran on. Both have to be there, and
        // they have to differ.
        const QByteArray a = readFile(dir + "/profile-0"), b = readFile(dir + "/profile-1");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY2(a != b, a.constData());
    }

    // The helper side of twoProgramsKeepTheirOwnLibreOffice.
    void convertInChild()
    {
        const QString dir = qEnvironmentVariable(kChildLib);
        const QStringList parts = qEnvironmentVariable(kChildStep).split('|');
        // In an ordinary run of all tests the variables are not set and the slot skips itself. A
        // folder that holds a database belongs to killedMidAdd, whose orders also have three parts
        // instead of two.
        if (dir.isEmpty() || parts.size() != 2 || QFileInfo::exists(dir + "/Law.mdb")) QSKIP("a helper of twoProgramsKeepTheirOwnLibreOffice");
        // Both convert while both hold their LibreOffice.
        Office::WarmConverter &c = Office::WarmConverter::shared();
        // This first conversion only brings up the helper's LibreOffice. The ready file then tells
        // the other helper that it is running.
        c.Convert(Office::Kind::Word, parts[1], dir + "/warm-" + parts[0] + ".Html", "warm-" + parts[0]);
        writeFile(dir + "/ready-" + parts[0], "");
        // One timer covers both waits below, so together they are bounded by about 120 seconds. If
        // the other helper never appears, this one goes on instead of hanging.
        QElapsedTimer t;
        t.start();
        while (!(QFileInfo::exists(dir + "/ready-0") && QFileInfo::exists(dir + "/ready-1")) && t.elapsed() < 120000)
            QThread::msleep(10);
        c.Convert(Office::Kind::Word, parts[1], dir + "/" + parts[0] + ".Html", parts[0]);
        const QList<qint64> pids = c.RunningProcesses();
        QCOMPARE(pids.size(), 1);
        // The arguments in /proc are separated by NUL bytes and the last one ends with one too.
        // Turned into spaces, they let the profile argument be cut at the next space, wherever it
        // stands in the line.
        QByteArray cmd = readFile(QString("/proc/%1/cmdline").arg(pids.first()));
        cmd.replace('\0', ' ');
        const qsizetype at = cmd.indexOf("lo-workers/");
        QVERIFY(at >= 0);
        // Keeps only the part from "lo-workers/" up to the end of that argument, which names the
        // worker's profile and is what the parent compares.
        writeFile(dir + "/profile-" + parts[0], cmd.mid(at, cmd.indexOf(' ', at) - at));
        // Its LibreOffice is still running when the other converts: the other cannot have used it.
        while (!(QFileInfo::exists(dir + "/profile-0") && QFileInfo::exists(dir + "/profile-1")) && t.elapsed() < 120000)
            QThread::msleep(10);
    }

    // The duplicate test reads the documents' stamps, not the library: a dropped file is compared
    // only with documents whose stamp has its size, by digest (read once where a stamp has none,
    // then kept). A document of another size is never opened, even where its file now holds the
    // dropped bytes or is a pipe that would block whoever reads it.
    void duplicateTestReadsTheStampsNotTheLibrary()
    {
        Lib lib;
        const QString src = made.filePath("stamps-src"), in = made.filePath("stamps-in");
        const QByteArray a = Gbk::fromUnicode("关于印发安全生产规定的通知 甲");
        const QByteArray b = Gbk::fromUnicode("关于印发安全生产规定的通知 乙");
        const QByteArray d = Gbk::fromUnicode("关于印发安全生产规定的通知 丁");
        QCOMPARE(a.size(), b.size());
        writeFile(src + "/原件.txt", a);
        writeFile(src + "/同长.txt", b);
        writeFile(src + "/别的.txt", "other size");
        writeFile(src + "/管道.txt", "a pipe now");
        DocumentService docs(lib.f.db(), lib.f.lawDir());
        QMap<QString, QString> ids;
        // 别的.txt first: a check that looked at the files would find it before 原件.txt.
        for (const char *name : {"别的.txt", "原件.txt", "同长.txt", "管道.txt"}) {
            const auto r = docs.Add({src + "/" + name, QString::number(lib.cat), "法规", "", "", "", ""}, [] { return true; });
            QCOMPARE(int(r.outcome), int(DocumentService::AddOutcome::Added));
            ids.insert(name, r.id);
        }
        // Every add stamped its file with the digest of its bytes.
        QCOMPARE(lib.f.rows("select Digest from LawFileStamp where ID = ?", {ids["原件.txt"]}),
                 (QList<QStringList>{{QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha256).toHex())}}));
        // One stamp without its digest yet; a document's file changed to the dropped bytes behind
        // the program's back (its stamp says another size); one turned into a pipe.
        lib.f.sql("update LawFileStamp set Digest = '' where ID = ?", {ids["同长.txt"]});
        writeFile(lib.folder + "别的.txt", a);
        const QString pipe = lib.folder + "管道.txt";
        QVERIFY(QFile::remove(pipe));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        writeFile(in + "/新文件.txt", a);
        writeFile(in + "/另一个.txt", d);
        ImportService service = lib.service();
        ::alarm(120); // a read of the pipe would hang here: ended instead
        const auto rows = service.Scan({in}, lib.options());
        ::alarm(0);
        const auto *dup = rowOf(rows, "新文件.txt");
        const auto *unique = rowOf(rows, "另一个.txt");
        QVERIFY(dup && unique);
        QCOMPARE(int(dup->status), int(ImportService::Status::Duplicate));
        QCOMPARE(dup->duplicateOf, QString("法规\\原件.txt"));
        QCOMPARE(int(unique->status), int(ImportService::Status::Ready));
        // The digest read for the comparison is kept.
        QCOMPARE(lib.f.rows("select Digest from LawFileStamp where ID = ?", {ids["同长.txt"]}),
                 (QList<QStringList>{{QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex())}}));

        // A library without stamps yet (before the index's pass gave them): the files are looked at
        // as they are, and the document whose file now holds the bytes is the one named.
        lib.f.sql("delete from LawFileStamp");
        ::alarm(120);
        const auto unstamped = service.Scan({in}, lib.options());
        ::alarm(0);
        QCOMPARE(rowOf(unstamped, "新文件.txt")->duplicateOf, QString("法规\\别的.txt"));
        QCOMPARE(int(rowOf(unstamped, "另一个.txt")->status), int(ImportService::Status::Ready));
        QFile::remove(pipe);
    }

    // The clerk's choices: replace takes the new file and details; skip leaves it; all into one.
    void choices()
    {
        if (!requireOffice()) return;
        Lib lib;
        writeFile(lib.folder + "a.txt", "old");
        lib.f.addDoc(lib.cat, "a.txt", "法规", "01", "旧单位");
        const QString in = made.filePath("in-choices");
        QDir(in).removeRecursively();
        writeFile(in + "/a.txt", "new");
        writeFile(in + "/sub/b.txt", "b");
        writeFile(in + "/sub/c.txt", "c");
        ImportService service = lib.service();
        // In this mode the sub-folder's files go straight into the target category, so no row may
        // ask for a new folder.
        auto rows = service.Scan({in}, lib.options(ImportService::SubFolders::IntoTarget));
        QCOMPARE(int(rows.size()), 3);
        for (auto &r : rows) {
            QVERIFY(r.newFolders.isEmpty());
            QCOMPARE(r.categoryPath, QString("法规"));
            // Sets the choices as a clerk would in the dialog: the clashing file replaces the
            // stored one and brings a new unit, and c.txt is left out.
            if (r.source.endsWith("a.txt")) {
                r.choice = ImportService::Choice::Replace;
                r.callUnit = "新单位";
            }
            if (r.source.endsWith("c.txt")) r.choice = ImportService::Choice::Skip;
        }
        // The choices were changed after the scan, so the stored names have to be worked out
        // again: with Replace the file keeps the name a.txt instead of getting a numbered one.
        service.Recheck(rows);
        QCOMPARE(rowOf(rows, "a.txt")->storedName, QString("a.txt"));
        // A detail beyond the dialog's limit fails that row alone.
        for (auto &r : rows)
            if (r.source.endsWith("b.txt")) r.callCode = QString(26, QChar(0x53F7));
        // The character takes two bytes in GBK, so 26 of them make 52 and exceed the limit of 50.
        // The value is set after Recheck, which means that Import has to find the problem itself.
        QCOMPARE(ImportService::DetailsProblem(*rowOf(rows, "b.txt")), QString("发文号最多不能超过50个字符(25个汉字)！"));
        const auto report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 1);
        QCOMPARE(int(report.skipped.size()), 1);
        QCOMPARE(int(report.failed.size()), 1);
        QCOMPARE(readFile(lib.folder + "a.txt"), QByteArray("new"));
        // Still one row: the replacement changed the existing document's details and did not add a
        // second document.
        QCOMPARE(lib.f.rows("select FileName, CallUnit from LawInfo"), QList<QStringList>({{"a.txt", "新单位"}}));
        QVERIFY(!QFileInfo::exists(lib.folder + "b.txt"));
        QVERIFY(!QFileInfo::exists(lib.folder + "c.txt"));
    }

    // A cancel part-way: what was added is whole, the rest is not there at all.
    void cancelPartWay()
    {
        Lib lib;
        const QString in = made.filePath("in-cancel");
        QDir(in).removeRecursively();
        // The number is padded to two digits, giving f00.txt to f59.txt. It is also written into
        // the text, since equal contents would be taken for duplicates.
        for (int i = 0; i < 60; ++i) writeFile(in + QString("/f%1.txt").arg(i, 2, 10, QChar('0')), QByteArray::number(i) + " text");
        ImportService service = lib.service();
        auto rows = service.Scan({in}, lib.options());
        QCOMPARE(int(rows.size()), 60);
        int seen = 0, totalSeen = 0;
        // Asks to go on while fewer than five files are done and to stop from the fifth on.
        const auto report = service.Import(rows, [&](int done, int total, const QString &) {
            totalSeen = total;
            seen = done;
            return done < 5;
        });
        QCOMPARE(totalSeen, 60);
        QVERIFY(report.cancelled);
        QVERIFY(seen >= 5);
        // Only bounds are checked: at least the five files reported as done were added, and the
        // cancel came before the end.
        QVERIFY(report.added.size() >= 5 && report.added.size() < 60);
        // Files not reached because of the cancel count as skipped. The sum leaves no room for a
        // failed one.
        QCOMPARE(report.added.size() + report.skipped.size(), size_t(60));
        const auto stored = lib.f.rows("select FileName from LawInfo");
        QCOMPARE(size_t(stored.size()), report.added.size());
        // Hidden files are included, so a scratch file left in the folder would upset the count.
        QStringList files = QDir(lib.folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(size_t(files.size()), report.added.size());
        // With equal numbers on both sides, finding each row's file also means that no file is
        // without a row.
        for (const QStringList &r : stored) QVERIFY(files.contains(r.at(0)));
        for (const QString &f : tree(lib.f.lawDir())) QVERIFY2(!QFileInfo(f).fileName().startsWith(".zelvora-"), qPrintable(f));
        QVERIFY(report.Text().contains("已取消"));
    }

    // A program killed in the middle of an add: at the next start no page, original or scratch
    // file is left without its row. An add that had placed its page gets the row from its intent.
    void killedMidAdd_data()
    {
        // The step after which the helper kills itself, and whether the document is expected to
        // exist after the recovery. The page being in place is what divides the two outcomes.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("kept");
        QTest::newRow("after the page was made") << "made" << false;
        QTest::newRow("after the page was put in place") << "placed" << true;
        QTest::newRow("after the row was written") << "recorded" << true;
    }
    void killedMidAdd()
    {
        if (!requireOffice()) return;
        QFETCH(QString, step);
        QFETCH(bool, kept);
        Lib lib;
        const QString source = made.filePath("kill/附件.doc");
        QDir().mkpath(made.filePath("kill"));
        // The test runs once for each data row and uses the same path, and QFile::copy refuses to
        // overwrite.
        QFile::remove(source);
        QVERIFY(QFile::copy(doc, source));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildLib, lib.f.appDir());
        // Three parts: the step to stop at, the source file and the category's ID.
        env.insert(kChildStep, step + "|" + source + "|" + QString::number(lib.cat));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"addAndDie"});
        QVERIFY(child.waitForFinished(180000));
        // Death by a signal counts as a crash. A helper that skipped its work or failed a check
        // would exit normally and be noticed here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The add leaves an intent file in the library folder until it is complete. Finding it
        // proves that the helper died within the add, and it is what the recovery works from.
        bool intentLeft = false;
        for (const QString &name : QDir(lib.f.lawDir()).entryList(QDir::Files | QDir::Hidden))
            intentLeft = intentLeft || Journal::IsIntentName(name);
        QVERIFY2(intentLeft, child.readAll().constData());

        // Its LibreOffice ended with it.
        const QList<QByteArray> pids = readFile(lib.f.appDir() + "office.pids").split(' ');
        // Splitting an empty or missing file still gives one empty element, so this check catches
        // a helper that recorded no process.
        QVERIFY(!pids.value(0).isEmpty());
        for (const QByteArray &pid : pids) {
            QElapsedTimer t;
            t.start();
            // A process that has ended but has not been collected by its parent keeps its /proc
            // entry with an empty command line, so that counts as ended too.
            while (QFileInfo::exists("/proc/" + pid + "/cmdline") && !readFile("/proc/" + pid + "/cmdline").isEmpty()
                   && t.elapsed() < 10000)
                QThread::msleep(50);
            QVERIFY2(readFile("/proc/" + pid + "/cmdline").isEmpty(), pid.constData());
        }

        const LibraryRecovery::Result mended = LibraryRecovery::Run(lib.f.db(), lib.f.lawDir(), {}, 0);
        // Exactly one unfinished add was found and dealt with.
        QCOMPARE(mended.mended, 1);
        const QStringList left = tree(lib.folder);
        if (kept) {
            // One row in both kept cases: after "placed" it is made from the intent, and after
            // "recorded" the row already there must not be doubled.
            QCOMPARE(lib.f.rows("select FileName, CallUnit from LawInfo"), QList<QStringList>({{"附件.Html", "单位"}}));
            QVERIFY(left.contains("附件.Html"));
            QVERIFY(left.contains("附件.files/附件.doc"));
        } else {
            QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
            // The page had not been put in place, so the add is undone completely and even its
            // original must not stay behind.
            QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        }
        for (const QString &f : left) QVERIFY2(!f.contains(".zelvora-"), qPrintable(f));
        for (const QString &f : tree(lib.f.lawDir())) QVERIFY2(!QFileInfo(f).fileName().startsWith(".zelvora-"), qPrintable(f));
    }

    // The helper side of killedMidAdd: adds up to the step asked for, then dies by SIGKILL.
    void addAndDie()
    {
        // The helper opens the parent's library through its path. Building a Lib here would create
        // a new one, and the parent would have nothing to look at.
        const QString appDir = qEnvironmentVariable(kChildLib);
        if (appDir.isEmpty()) QSKIP("a helper of killedMidAdd");
        const QStringList parts = qEnvironmentVariable(kChildStep).split('|');
        AdoConnection db;
        db.open(appDir + "Law.mdb");
        DocumentService docs(db, appDir + "Law");
        DocumentService::AddRequest r{parts[1], parts[2], "法规", "", "单位", "", ""};
        // Make leaves the converted page and the copied original under scratch names. For the step
        // "made" the helper does nothing further with them before it dies.
        DocumentService::Made m = docs.Make(r, "附件.Html", false);
        if (parts[0] == "placed") {
            // What Commit does before the row: the original and the page in place.
            QVERIFY(QFile::rename(m.originalScratch, m.folder + m.companion + "/附件.doc"));
            // The page follows its original, so once the page is visible in the library its
            // original is already in place.
            QVERIFY(QFile::rename(m.scratch, m.folder + "附件.Html"));
        } else if (parts[0] == "recorded") {
            QVERIFY(QFile::rename(m.originalScratch, m.folder + m.companion + "/附件.doc"));
            QVERIFY(QFile::rename(m.scratch, m.folder + "附件.Html"));
            // Writes the row but does not finish the add, so the intent file is still there when
            // the helper dies.
            docs.Record("附件.Html", parts[2], "", "单位", "", "", "法规");
        }
        // The IDs have to be on disk before the kill, as nothing can be written afterwards. The
        // parent uses them to check that LibreOffice does not outlive the program that started it.
        QStringList pids;
        for (qint64 pid : Office::WarmConverter::shared().RunningProcesses()) pids << QString::number(pid);
        writeFile(appDir + "office.pids", pids.join(' ').toUtf8());
        ::kill(::getpid(), SIGKILL);
    }
};

ZELVORA_CORE_TEST_MAIN(TestImport)
#include "tst_import.moc"
