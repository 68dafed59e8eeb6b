// The content index against the full scan, on a real library (database, files, companion folders,
// a PDF): for every word list the search with the index finds exactly what reading every file
// finds, also after files changed outside the program, documents moved or added, and with the
// index's file missing or damaged.
#include "TestSupport.h"

#include "library/LibraryCheck.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/SearchService.h"
#include "storage/LawDatabase.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using TestSupport::AppFixture;

namespace {

QByteArray g(const QString &text) { return Gbk::fromUnicode(text); }
QByteArray u(const QString &text) { return text.toUtf8(); }
const QByteArray kBom = "\xEF\xBB\xBF";

QByteArray page(const QByteArray &head, const QByteArray &body)
{
    return "<html><head>" + head + "<title>t</title></head>\r\n<body>\r\n" + body + "\r\n</body></html>\r\n";
}

void setModified(const QString &path, qint64 seconds)
{
    utimbuf times{time_t(seconds), time_t(seconds)};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// The word whose GBK bytes are the trail byte of 中 and the lead byte of 文: in "中文" it lies
// across a character boundary.
QString straddling() { return Gbk::toUnicode(QByteArray("\xD0\xCE")); }

struct Library {
    AppFixture f;
    AdoConnection db;
    qint64 top = 0, sub = 0;
    QStringList docs;

    Library()
    {
        top = f.addType(0, "规章", "01");
        sub = f.addType(top, "财税", "0101");
        db.open(f.appDir() + "Law.mdb");
        PdfText::SetCacheFolder(f.appDir() + "pdfcache");
    }
    QString lawDir() const { return f.lawDir(); }
    // A document in the sub-category; its files as given (names inside the category's folder).
    void add(const QString &fileName, const QMap<QString, QByteArray> &files)
    {
        for (auto it = files.begin(); it != files.end(); ++it)
            TestSupport::writeFile(lawDir() + "/规章/财税/" + it.key(), it.value());
        f.addDoc(sub, fileName, "规章\\财税", "0101");
        docs << fileName;
    }
    SearchService service() { return SearchService(db, lawDir()); }

    QStringList search(const QString &words)
    {
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = words;
        QStringList out;
        for (const SearchHit &h : service().FullTextSearch(c)) out << h.id + ":" + h.fileName;
        return out;
    }
};

// Every word list of the comparisons.
QStringList wordLists()
{
    return {"税收", "税收,政策", "政策", straddling(), "中文", "ISO", "9001", "PM2.5", "PM2", "Tax", "tax", "policy",
            "Tax policy", "雪人☃", "☃", "税", "收政", "通知", "关于税收政策的通知", "x", "한글", "第一条", "页内", "深处",
            "宋体", "黑体", "red", "font", "仿宋", "水利", "税收 政策", "2024", "人民政府文件", "决定", "县人民"};
}

} // namespace

class TestContentIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<Library> lib;

    // The hits of every word list with and without the index, side by side.
    void compareWithScan(const char *when)
    {
        for (const QString &words : wordLists()) {
            FullText::ContentIndex::SetEnabled(false);
            const QStringList scanned = lib->search(words);
            FullText::ContentIndex::SetEnabled(true);
            const QStringList indexed = lib->search(words);
            QVERIFY2(indexed == scanned, qPrintable(QStringLiteral("%1: %2: index %3, scan %4")
                                                        .arg(when, words, indexed.join(' '), scanned.join(' '))));
        }
    }

    std::shared_ptr<FullText::ContentIndex> readyIndex()
    {
        FullText::ContentIndex::SetEnabled(true);
        auto index = FullText::ContentIndex::ForLibrary(lib->lawDir());
        lib->service().RefreshContentIndex();
        index->WaitIdle();
        return index;
    }

    // What the index leaves out for these words, by file name.
    QStringList leftOut(const QStringList &words)
    {
        auto index = FullText::ContentIndex::ForLibrary(lib->lawDir());
        FullText::IndexRows rows;
        for (const QStringList &r : lib->f.rows("select ID, Path, FileName from LawInfo order by ID"))
            rows.add(r[0].toLongLong(), r[1], r[2]);
        const auto may = index->MayContain(words, rows);
        if (!may) return {"not ready"};
        QStringList out;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!(*may)[i]) out << rows.fileName(i);
        return out;
    }

private slots:
    void init()
    {
        lib = std::make_unique<Library>();
        const QByteArray both = g("关于税收政策的通知");
        lib->add("gbk.txt", {{"gbk.txt", both + "\r\nISO9001 PM2.5 Tax\r\n第一条"}});
        lib->add("straddle.txt", {{"straddle.txt", g("中文")}});
        lib->add("boundary.txt", {{"boundary.txt", "a" + QByteArray("\xD0\xCE") + "b"}});
        lib->add("zero.txt", {{"zero.txt", g("税收") + QByteArray(1, '\0') + g("政策 深处")}});
        lib->add("lines.txt", {{"lines.txt", g("税\r\n收 政\t策")}});
        lib->add("split.Html", {{"split.Html", page("", g("税收"))}, {"split.files/p1.htm", page("", g("政策"))}});
        lib->add("inpage.Html", {{"inpage.Html", page("", "x")}, {"inpage.files/p.htm", page("", both + g("页内"))}});
        lib->add("deep.Html", {{"deep.Html", page("", "y")},
                               {"deep.files/a.htm", page("", "z")},
                               {"deep.files/a.files/b.htm", page("", g("深处") + both)}});
        lib->add("bom.txt", {{"bom.txt", kBom + u("税收政策")}});
        lib->add("undeclared.txt", {{"undeclared.txt", u("关于税收政策的通知 雪人☃ 한글")}});
        lib->add("utf8.Html", {{"utf8.Html", page("<meta charset=\"utf-8\">", u("税收 政策 ☃"))}});
        lib->add("gbkpage.Html", {{"gbkpage.Html", page("<meta charset=\"gb2312\">", u("税收政策") + g("通知"))}});
        lib->add("policy.pdf", {{"policy.pdf", TestSupport::pdfWithText("Tax policy notice")}});
        lib->add("word.doc", {{"word.doc", both}});
        lib->add("missing.txt", {});
        lib->add("ascii.ini", {{"ascii.ini", "[a]\r\ntax=ISO 9001 x\r\n"}});
        // Spaced headings and names of official documents, and what is never a spaced word.
        lib->add("spaced.txt", {{"spaced.txt", g("某某县人民政府　　文件\r\n通　　知\r\n〔20 24〕")}});
        lib->add("spaced.Html", {{"spaced.Html", page("<meta charset=\"utf-8\">", u("<p align=center>决&nbsp;&nbsp;定</p><p>通\u3000知</p>"))}});
        lib->add("cells.Html", {{"cells.Html", page("<meta charset=\"gb2312\">", g("<table><tr><td>决 </td><td> 定</td></tr></table>"))}});
        // A converted page's markup: words only its tags, comments and style hold, a word across
        // inline tags, a reference.
        lib->add("markup.Html",
                 {{"markup.Html", page("<meta charset=\"gb2312\"><style>p { font-family: \"" + g("黑体") + "\" }</style>",
                                       "<!-- " + g("仿宋") + " --><p><font face=\"" + g("宋体") + "\" color=\"red\">" + g("税<b>收</b>")
                                           + "&#27700;" + g("利") + "</font></p>")}});
    }

    void cleanup()
    {
        FullText::ContentIndex::ShutdownAll();
        FullText::ContentIndex::SetEnabled(false);
        PdfText::SetCacheFolder(QString());
        lib.reset();
    }

    void notReadyReadsEveryFile()
    {
        FullText::ContentIndex::SetEnabled(true);
        auto index = FullText::ContentIndex::ForLibrary(lib->lawDir());
        QVERIFY(!index->Ready());
        QCOMPARE(leftOut({"税收"}), QStringList{"not ready"});
        compareWithScan("before any pass");
    }

    void hitsEqualTheScan()
    {
        auto index = readyIndex();
        QVERIFY(index->Ready());
        QVERIFY(QFileInfo(FullText::ContentIndex::FileFor(lib->lawDir())).isFile());
        QCOMPARE(index->Statistics().documents, lib->docs.size());
        compareWithScan("built");

        // It does leave documents out: nothing after a zero byte, no word across a line break or a
        // character boundary, nothing of other kinds, the PDF only with its own words.
        const QStringList out = leftOut({"政策"});
        for (const char *name : {"zero.txt", "word.doc", "missing.txt", "straddle.txt", "policy.pdf", "ascii.ini"})
            QVERIFY2(out.contains(name), name);
        // "政\t策" is a spaced word; "税\r\n收" is not.
        QVERIFY(!out.contains("lines.txt"));
        QVERIFY(leftOut({"税收"}).contains("lines.txt"));
        QVERIFY(!leftOut({"通知"}).contains("spaced.txt"));
        QVERIFY(!leftOut({"决定"}).contains("spaced.Html"));
        QVERIFY(leftOut({"决定"}).contains("cells.Html"));
        QVERIFY(leftOut({"2024"}).contains("spaced.txt"));
        for (const char *name : {"gbk.txt", "split.Html", "inpage.Html", "deep.Html", "bom.txt", "undeclared.txt", "utf8.Html"})
            QVERIFY2(!out.contains(name), name);
        QVERIFY(!leftOut({"policy"}).contains("policy.pdf"));
        QVERIFY(leftOut({straddling()}).contains("straddle.txt"));
        QVERIFY(!leftOut({straddling()}).contains("boundary.txt"));
        QVERIFY(!leftOut({"深处"}).contains("deep.Html"));
        QVERIFY(leftOut({"深处"}).contains("zero.txt"));
        QVERIFY(!leftOut({"☃"}).contains("undeclared.txt"));
        // A page's terms are those of its text: its markup's words are none of them.
        for (const char *word : {"宋体", "黑体", "仿宋", "red", "font"}) QVERIFY2(leftOut({word}).contains("markup.Html"), word);
        QVERIFY(!leftOut({"税收"}).contains("markup.Html"));
        QVERIFY(!leftOut({"水利"}).contains("markup.Html"));
    }

    void filesChangedOutsideAreIndexedAnew()
    {
        auto index = readyIndex();
        const QString folder = lib->lawDir() + "/规章/财税/";
        // Contents, a companion page added and one changed, a PDF replaced; each with another time.
        TestSupport::writeFile(folder + "gbk.txt", g("别的内容"));
        setModified(folder + "gbk.txt", 1600000000);
        TestSupport::writeFile(folder + "zero.txt", g("税收政策一号"));
        setModified(folder + "zero.txt", 1600000000);
        TestSupport::writeFile(folder + "split.files/p2.htm", page("", g("税收政策二号")));
        TestSupport::writeFile(folder + "inpage.files/p.htm", page("", "nothing"));
        setModified(folder + "inpage.files/p.htm", 1600000000);
        TestSupport::writeFile(folder + "policy.pdf", TestSupport::pdfWithText("Other words"));
        setModified(folder + "policy.pdf", 1600000000);
        TestSupport::writeFile(folder + "missing.txt", g("税收政策三号"));
        index->Recheck();
        index->WaitIdle();
        compareWithScan("after changes outside");
        QVERIFY(!leftOut({"一号"}).contains("zero.txt"));
        QVERIFY(!leftOut({"二号"}).contains("split.Html"));
        QVERIFY(!leftOut({"三号"}).contains("missing.txt"));
        QVERIFY(leftOut({"政策"}).contains("gbk.txt"));
    }

    void movedRenamedAddedAndDeletedDocuments()
    {
        auto index = readyIndex();
        const QString folder = lib->lawDir() + "/规章/财税/";
        // Moved up a level, renamed, added; right away, before the index knows.
        QVERIFY(QFile::rename(folder + "gbk.txt", lib->lawDir() + "/规章/gbk.txt"));
        lib->f.sql("update LawInfo set Path='规章', ObjName='01' where FileName='gbk.txt'");
        QVERIFY(QFile::rename(folder + "bom.txt", folder + "bom2.txt"));
        lib->f.sql("update LawInfo set FileName='bom2.txt' where FileName='bom.txt'");
        lib->add("new.txt", {{"new.txt", g("新的税收政策通知")}});
        lib->f.sql("delete from LawInfo where FileName='undeclared.txt'");
        lib->docs.removeAll("undeclared.txt");
        compareWithScan("right after");
        // The searches handed the changes to the index; once it has them, still the same.
        index->WaitIdle();
        QVERIFY(!leftOut({"新的"}).isEmpty());
        QVERIFY(!leftOut({"新的"}).contains("new.txt"));
        compareWithScan("indexed");
        lib->service().RefreshContentIndex();
        index->WaitIdle();
        QCOMPARE(index->Statistics().documents, lib->docs.size());
        compareWithScan("refreshed");
    }

    // A large catalogue is read for the index a slice at a time, each slice a statement of its
    // own: the first at the start, the rest while the clerk works. Rows added while the reading is
    // under way are in the pass, a reading begun anew starts over, and the index then holds every
    // document and finds what the scan finds.
    void largeCatalogueReadInSlices()
    {
        // 25,000 more documents without files (the bulk of a library the reading has to get through).
        lib->f.sql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 25000) "
                   "insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName) "
                   "select ?, 'bulk' || i || '.txt', '', '', '', '', '规章\\财税', '0101' from n",
                   {lib->sub});
        FullText::ContentIndex::SetEnabled(true);
        auto index = FullText::ContentIndex::ForLibrary(lib->lawDir());
        lib->service().StartContentIndexRefresh();
        const qint64 firstSlice = index->RefreshReadAfter();
        QVERIFY(firstSlice > 0);
        QVERIFY(index->RefreshRequested());
        index->WaitIdle();
        QVERIFY(!index->Ready()); // nothing handed over until the last slice

        // Begun anew (a second start, an import meanwhile): from the first row again.
        lib->service().StartContentIndexRefresh();
        QCOMPARE(index->RefreshReadAfter(), firstSlice);
        // A document added while the reading is under way.
        lib->add("late.txt", {{"late.txt", g("迟到的税收通知")}});
        int calls = 0; // each of them a slice
        bool more = true;
        while (more) {
            more = lib->service().ContinueContentIndexRefresh(0);
            ++calls;
        }
        QVERIFY(calls >= 2);
        QCOMPARE(index->RefreshReadAfter(), qint64(-1));
        index->WaitIdle();
        QVERIFY(index->Ready());
        const qint64 all = lib->f.rows("select count(*) from LawInfo").value(0).value(0).toLongLong();
        QCOMPARE(index->Statistics().documents, all);
        QVERIFY(leftOut({"迟到"}).contains("gbk.txt"));
        QVERIFY(!leftOut({"迟到"}).contains("late.txt"));
        QCOMPARE(lib->search("迟到"), lib->search("迟到的税收"));
        QCOMPARE(lib->search("迟到").size(), 1);

        // A second pass over the same catalogue indexes none of them anew (only the few kinds it
        // always looks at again).
        lib->service().RefreshContentIndex();
        index->WaitIdle();
        QVERIFY(index->Statistics().lastPassIndexed < 10);
        QCOMPARE(index->Statistics().documents, all);
    }

    // Documents added one at a time each make a small part of the index; the next whole pass
    // makes one of many, and the hits stay those of the scan.
    void smallPartsAreMerged()
    {
        auto index = readyIndex();
        const qint64 before = index->Statistics().segments;
        for (int i = 0; i < 20; ++i) {
            lib->add(QStringLiteral("add%1.txt").arg(i), {{QStringLiteral("add%1.txt").arg(i), g(QStringLiteral("第%1件税收政策").arg(i))}});
            const QStringList r = lib->f.rows("select max(ID) from LawInfo").value(0);
            index->Note(FullText::IndexRows::One(r[0].toLongLong(), "规章\\财税", QStringLiteral("add%1.txt").arg(i)));
            index->WaitIdle();
        }
        // One changed, one deleted: their old terms go with the merge.
        TestSupport::writeFile(lib->lawDir() + "/规章/财税/add3.txt", g("换了"));
        setModified(lib->lawDir() + "/规章/财税/add3.txt", 1600000000);
        lib->f.sql("delete from LawInfo where FileName='add4.txt'");
        lib->docs.removeAll("add4.txt");
        // Merged as they come, not only at a pass over the whole library.
        QVERIFY2(index->Statistics().segments < before + 20, QByteArray::number(index->Statistics().segments));
        lib->service().RefreshContentIndex();
        index->WaitIdle();
        QVERIFY2(index->Statistics().segments <= 2, QByteArray::number(index->Statistics().segments));
        compareWithScan("merged");
        QVERIFY(!leftOut({"第7件"}).contains("add7.txt"));
        QVERIFY(leftOut({"第3件"}).contains("add3.txt"));
        QVERIFY(!leftOut({"换了"}).contains("add3.txt"));
        FullText::ContentIndex::ShutdownAll();
        index = readyIndex();
        QCOMPARE(index->Statistics().lastPassIndexed, 0);
        compareWithScan("merged, opened again");
    }

    void keptAcrossRunsRebuiltWhenMissingOrDamaged()
    {
        readyIndex();
        FullText::ContentIndex::ShutdownAll();
        // Opened again: nothing to index.
        auto index = readyIndex();
        QCOMPARE(index->Statistics().lastPassIndexed, 0);
        compareWithScan("reopened");

        // Removed while the program was not running: built again in the background.
        FullText::ContentIndex::ShutdownAll();
        QVERIFY(QDir(FullText::ContentIndex::FolderFor(lib->lawDir())).removeRecursively());
        index = readyIndex();
        QVERIFY(index->Ready());
        QCOMPARE(index->Statistics().lastPassIndexed, lib->docs.size());
        compareWithScan("rebuilt");

        // Garbage in its place: made anew.
        FullText::ContentIndex::ShutdownAll();
        const QString file = FullText::ContentIndex::FileFor(lib->lawDir());
        for (const char *suffix : {"-wal", "-shm"}) QFile::remove(file + suffix);
        TestSupport::writeFile(file, QByteArray(20000, 'x'));
        index = readyIndex();
        QVERIFY(index->Ready());
        QCOMPARE(index->Statistics().lastPassIndexed, lib->docs.size());
        compareWithScan("after damage");
    }

    // A year of adds and deletes: parts are merged and the postings of documents gone or changed
    // dropped, so the index stays near the size of a fresh build of the same library.
    void churnKeepsTheIndexSmall()
    {
        QRandomGenerator rng(20240601);
        const auto text = [&rng](int chars) {
            QString t;
            for (int i = 0; i < chars; ++i) t += QChar(char16_t(0x4E00 + rng.bounded(3000)));
            return g(t);
        };
        QStringList churned;
        for (int i = 0; i < 240; ++i) {
            const QString name = QString("doc%1.txt").arg(i);
            lib->add(name, {{name, text(1500) + g("税收") + text(200)}});
            if (i % 2 == 0) churned << name;
        }
        auto index = readyIndex();
        QVERIFY(index->Ready());
        const QString folder = lib->lawDir() + "/规章/财税/";
        for (int round = 0; round < 9; ++round) {
            for (const QString &name : churned) {
                lib->f.sql("delete from LawInfo where FileName=?", {name});
                QVERIFY(QFile::remove(folder + name));
            }
            lib->service().RefreshContentIndex();
            index->WaitIdle();
            for (const QString &name : churned) {
                TestSupport::writeFile(folder + name, text(1500) + g(round % 2 ? "政策" : "税收") + text(200));
                lib->f.addDoc(lib->sub, name, "规章\\财税", "0101");
            }
            lib->service().RefreshContentIndex();
            index->WaitIdle();
            if (round == 4) compareWithScan("after five rounds");
        }
        compareWithScan("after nine rounds");
        QCOMPARE(index->Statistics().documents, lib->docs.size());

        // Both sizes of the index file alone, its log folded in at the close.
        const QString file = FullText::ContentIndex::FileFor(lib->lawDir());
        FullText::ContentIndex::ShutdownAll();
        const qint64 churnedSize = QFileInfo(file).size();
        QVERIFY(QDir(FullText::ContentIndex::FolderFor(lib->lawDir())).removeRecursively());
        index = readyIndex();
        compareWithScan("fresh");
        FullText::ContentIndex::ShutdownAll();
        const qint64 freshSize = QFileInfo(file).size();
        qInfo("index after churn %lld bytes, fresh build %lld bytes", churnedSize, freshSize);
        QVERIFY2(churnedSize <= freshSize * 12 / 10, qPrintable(QString("after churn %1 bytes, fresh %2 bytes").arg(churnedSize).arg(freshSize)));
    }

    // A link or a non-folder at the index's place is refused: nothing where it points is removed
    // or written, the user is told once, and the searches read every file as without an index.
    void aLinkOrFileAtTheIndexPlaceIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to a folder outside") << "folder link";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link in place of the index file") << "file link";
        QTest::newRow("a link in place of its log") << "log link";
    }
    void aLinkOrFileAtTheIndexPlaceIsRefused()
    {
        QFETCH(QString, planted);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QByteArray precious = "someone else's data";
        for (const char *name : {"content.db", "content.db-wal", "content.db-shm", "other"})
            TestSupport::writeFile(outside.filePath(name), precious + name);
        const QString folder = FullText::ContentIndex::FolderFor(lib->lawDir());
        if (planted == "folder link") {
            QVERIFY(QFile::link(outside.path(), folder));
        } else if (planted == "file") {
            TestSupport::writeFile(folder, precious);
        } else {
            QVERIFY(QDir().mkpath(folder));
            const QString name = planted == "file link" ? "content.db" : "content.db-wal";
            QVERIFY(QFile::link(outside.filePath(name), folder + "/" + name));
        }

        auto index = readyIndex();
        QVERIFY(!index->Ready());
        compareWithScan("refused");
        const QString notice = index->TakeNotice();
        QVERIFY2(notice.contains("内容索引") && notice.contains("逐个读取文件"), qPrintable(notice));
        QVERIFY(index->TakeNotice().isEmpty()); // once
        lib->service().RefreshContentIndex();
        index->WaitIdle();
        QVERIFY(index->TakeNotice().isEmpty());

        for (const char *name : {"content.db", "content.db-wal", "content.db-shm", "other"})
            QCOMPARE(TestSupport::readFile(outside.filePath(name)), precious + name);
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
        if (planted == "file") QCOMPARE(TestSupport::readFile(folder), precious);
        else QVERIFY(QFileInfo(folder).isSymLink() || QFileInfo(folder).isDir());
    }

    // The index folder is the program's own: the library check reports it neither as a folder
    // without a category nor its files as documents, and the start's sweep leaves it.
    void libraryCheckAndSweepLeaveIt()
    {
        readyIndex();
        const LibraryCheck::Report r = LibraryCheck(lib->db, lib->lawDir()).Check();
        for (const auto &f : r.foldersWithoutCategories) QVERIFY2(f.name != ".zvindex", qPrintable(f.parentRelFolder));
        for (const auto &f : r.filesWithoutRows) QVERIFY2(!f.relFolder.contains(".zvindex"), qPrintable(f.fileName));
        FullText::ContentIndex::ShutdownAll();
        LibraryRecovery::Sweep(lib->lawDir(), true, 0);
        QVERIFY(QFileInfo(FullText::ContentIndex::FileFor(lib->lawDir())).isFile());
        QCOMPARE(readyIndex()->Statistics().lastPassIndexed, 0);
    }

    // Killed while it builds, between two steps or inside one: the next run finds every step
    // written before the kill, none in part, and goes on from there.
    void killedWhileBuilding_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("inside a step") << false;
        QTest::newRow("after a step") << true;
    }
    void killedWhileBuilding()
    {
        QFETCH(bool, committed);
        QTemporaryDir dir;
        const QString law = dir.filePath("Law");
        FullText::IndexRows rows;
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            TestSupport::writeFile(law + "/类/" + name, g(QStringLiteral("第%1号 ").arg(i)) + (i % 3 ? g("税收政策") : g("其他")));
            rows.add(i + 1, "类", name);
            paths << law + "/类/" + name;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            FullText::ContentIndex::SetBatchBytesForTesting(1); // a step per document
            auto steps = std::make_shared<int>(0);
            FullText::ContentIndex::SetStepHookForTesting([committed, steps](int, bool done) {
                if (!done) ++*steps;
                if (*steps == 5 && done == committed) ::raise(SIGKILL);
            });
            FullText::ContentIndex index(law);
            index.Refresh(rows);
            index.WaitIdle();
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        FullText::ContentIndex index(law);
        index.Refresh(rows);
        index.WaitIdle();
        QVERIFY(index.Ready());
        QCOMPARE(index.Statistics().lastPassIndexed, qint64(rows.size()) - (committed ? 5 : 4));
        QCOMPARE(index.Statistics().documents, qint64(rows.size()));
        for (const QStringList &words : {QStringList{"税收"}, QStringList{"其他"}, QStringList{"第1号"}, QStringList{"号", "政策"}}) {
            const auto may = index.MayContain(words, rows);
            QVERIFY(may);
            FullText::WordMatcher matcher(words);
            int left = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const bool hit = matcher.FileContainsWords(paths[qsizetype(i)]);
                QVERIFY2(!hit || (*may)[i], qPrintable(words.join(',') + ' ' + paths[qsizetype(i)]));
                left += (*may)[i] ? 0 : 1;
            }
            QVERIFY(words.first() == "号" || left > 0);
        }
    }

    // A huge text: its terms are gathered in bounded memory and none is lost.
    void termsOfAHugeText()
    {
        QByteArray text = g("的一是在不了有和人这").repeated(300000); // 6 MB, 3 million characters
        text += g("税收");
        const auto got = FullText::ContentIndex::TermsOf(text, FullText::ContentIndex::Readings::Gbk);
        QVERIFY(std::is_sorted(got.begin(), got.end()));
        QVERIFY(std::adjacent_find(got.begin(), got.end()) == got.end());
        QCOMPARE(got.size(), size_t(10 + 10 + 2 + 2)); // 10 characters and their 10 pairs (one round), 税 收 and two pairs
        const QByteArray pair = g("税收");
        quint64 v = 0;
        for (const char c : pair) v = (v << 8) | static_cast<unsigned char>(c);
        QVERIFY(std::binary_search(got.begin(), got.end(), v));
    }

    // The terms are the matcher's characters: GBK characters as it splits them, UTF-8 characters
    // for the other reading, nothing after a zero byte, no pair across a blank or a line break.
    void termsOfAText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("readings");
        QTest::addColumn<QList<quint64>>("terms");
        QTest::newRow("GBK pair") << g("中文") << 0 << QList<quint64>{0xD6D0, 0xCEC4, 0xD6D0CEC4};
        QTest::newRow("zero byte ends it") << QByteArray("ab\0cd", 5) << 0 << QList<quint64>{'a', 'b', 0x6162};
        QTest::newRow("blank breaks pairs") << QByteArray("a b\r\nc") << 0 << QList<quint64>{'a', 'b', 'c'};
        QTest::newRow("lone lead before ASCII") << QByteArray("\x81" "1") << 0 << QList<quint64>{'1', 0x81, 0x8131};
        QTest::newRow("lead and trail") << QByteArray("\x81" "a") << 0 << QList<quint64>{0x8161};
        QTest::newRow("UTF-8") << u("中a") << 1 << QList<quint64>{'a', 0xE4B8AD, 0xE4B8AD61};
        // Bytes that are no whole character take part in nothing.
        QTest::newRow("UTF-8 cut short") << QByteArray("\xE4\xB8" "ab") << 1 << QList<quint64>{'a', 'b', 0x6162};
        // Two characters of several bytes around blanks (not a line break) also make a pair.
        QTest::newRow("GBK pair across blanks") << g("中　 文") << 0
                                                << QList<quint64>{0xD6D0, 0xA1A1, 0xCEC4, 0xD6D0A1A1, 0xD6D0CEC4};
        QTest::newRow("UTF-8 pair across a no-break blank") << u("中\u00A0文") << 1
                                                            << QList<quint64>{0xE4B8AD, 0xC2A0, 0xE69687, 0xE4B8ADC2A0,
                                                                              0xC2A0E69687, 0xE4B8ADE69687};
        QTest::newRow("no pair across a line break") << g("中 \r\n文") << 0 << QList<quint64>{0xD6D0, 0xCEC4};
        QTest::newRow("no pair of ASCII across blanks") << QByteArray("2 0") << 0 << QList<quint64>{'0', '2'};
        QTest::newRow("GBK read as UTF-8") << g("中文") << 1 << QList<quint64>{};
        QTest::newRow("empty") << QByteArray() << 2 << QList<quint64>{};
    }
    void termsOfAText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, readings);
        QFETCH(QList<quint64>, terms);
        const auto got = FullText::ContentIndex::TermsOf(text, FullText::ContentIndex::Readings(readings));
        QList<quint64> sorted = terms;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(QList<quint64>(got.begin(), got.end()), sorted);
    }
};

ZELVORA_CORE_TEST_MAIN(TestContentIndex)
#include "tst_contentindex.moc"
