// A library of a million documents under 10,010 categories, on the file or on a throwaway server
// (scripts/pg-test-server.sh), made by one bulk statement: the start until the whole list shows, a
// click on a top category and the general search's window, each beside the same statement run by
// the database's own command-line program (sqlite3 or psql) in the same run, and the resident
// memory after the list shows and after ten category clicks.
// The program's content index is on, as in the program, and the memory is also told once its first
// pass over the library is done.
// Run by hand: build/bench_million [--server] [--docs N] [--runs R]
// build/bench_million --make FOLDER [--docs N] writes only the library's Law.mdb into FOLDER, to try
// the program itself on it (copy the program beside it: the portable arrangement).
#include "BenchHome.h"
#include "app/FrmLawMain.h"
#include "app/Startup.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "search/ContentIndex.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double statusMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k)) return line.mid(k.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
double residentMb() { return statusMb("VmRSS"); }
double peakResidentMb() { return statusMb("VmHWM"); }

struct Catalogue {
    bool server = false;
    QString dir, file, socket, database;
    // The same statement through the engine's own command-line program, its output thrown away.
    double cli(const QString &sql) const
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        if (server) p.start(QStringLiteral("psql"), {QStringLiteral("-h"), socket, QStringLiteral("-U"), QStringLiteral("zv"),
                                                     QStringLiteral("-d"), database, QStringLiteral("-Atqc"), sql});
        else p.start(QStringLiteral("sqlite3"), {file, sql});
        p.waitForFinished(-1);
        return t.nsecsElapsed() / 1e9;
    }
};

void generate(AdoConnection &db, int docs)
{
    AdoQuery q(db);
    db.inTransaction([&] {
        // 20 top categories, 20 below each, then 24 below those until 10,010.
        struct Cat { qint64 id; QString code; };
        std::vector<Cat> level1, level2;
        int count = 0;
        const auto add = [&](qint64 parent, const QString &name, const QString &code) {
            LawSql::insertType(q, parent, name, code);
            AdoQuery id(db);
            id.open(QStringLiteral("select max(ObjID) from LawType"));
            ++count;
            return id.fieldAsString(0).toLongLong();
        };
        for (int i = 1; i <= 20; ++i) {
            const QString code = QString::asprintf("%02d", i);
            level1.push_back({add(0, QStringLiteral("类别%1").arg(code), code), code});
        }
        for (const Cat &p : level1)
            for (int i = 1; i <= 20; ++i) {
                const QString code = p.code + QString::asprintf("%02d", i);
                level2.push_back({add(p.id, QStringLiteral("子类%1").arg(code), code), code});
            }
        for (const Cat &p : level2)
            for (int i = 1; i <= 24 && count < 10010; ++i) {
                const QString code = p.code + QString::asprintf("%02d", i);
                add(p.id, QStringLiteral("细类%1").arg(code), code);
            }
        // The documents in one statement, spread over every category.
        const QString numbers = db.onServer()
            ? QStringLiteral("select i::bigint as i from generate_series(0, %1) as g(i)").arg(docs - 1)
            : QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) select i from n").arg(docs - 1);
        AdoQuery first(db);
        first.open(QStringLiteral("select min(ObjID) from LawType"));
        const qint64 firstId = first.fieldAsString(0).toLongLong(); // the categories' IDs follow each other
        first.close();
        const QString text = db.onServer() ? QStringLiteral("n.i::text") : QStringLiteral("n.i");
        db.execDirect(QStringLiteral(
            "insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName) "
            "select t.ObjID, '关于第' || %1 || '号文件的通知.Html', "
            "case n.i %% 10 when 0 then '税收 政策' when 1 then '劳动 合同' when 2 then '安全生产' when 3 then '环境 教育' "
            "when 4 then '金融 土地' when 5 then '交通' when 6 then '税收 劳动' when 7 then '教育' when 8 then '合同 金融' else '政策' end, "
            "case n.i %% 6 when 0 then '国务院' when 1 then '国务院办公厅' when 2 then '财政部' when 3 then '国家税务总局' "
            "when 4 then '劳动和社会保障部' else '北京市人民政府' end, "
            "'国发〔' || (1995 + n.i %% 30) || '〕' || (n.i %% 997) || '号', "
            "(1995 + n.i %% 30) || '0315', t.Objjc, t.ObjName "
            "from (%2) n join LawType t on t.ObjID = %3 + (n.i * 7919) %% %4")
                          .arg(text, numbers, QString::number(firstId))
                          .arg(count)
                          .replace(QStringLiteral("%%"), QStringLiteral("%")));
    });
    db.execDirect(QStringLiteral("analyze"));
}

} // namespace

int main(int argc, char **argv)
{
    // Settings, caches and view memory of the bench's own, never the user's; each start begins
    // with none, so it lists the whole library.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zv-million-home-XXXXXX"));
    const QString config = home.path() + QStringLiteral("/config");
    UseOwnHome(home);
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    Catalogue c;
    int docs = 1000000, runs = 3;
    QString make;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--server") c.server = true;
        else if (a == "--make" && i + 1 < argc) make = QFile::decodeName(argv[++i]);
        else if (a == "--docs" && i + 1 < argc) docs = std::max(1, atoi(argv[++i]));
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    }
    const QString mkdb = QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb");
    if (!make.isEmpty()) {
        const QString file = make + QStringLiteral("/Law.mdb");
        if (QFileInfo::exists(file)) {
            std::fprintf(stderr, "%s already exists\n", qPrintable(file));
            return 1;
        }
        QDir().mkpath(make);
        if (QProcess::execute(mkdb, {file}) != 0) return 1;
        AdoConnection db;
        db.open(file);
        generate(db, docs);
        std::printf("wrote %s: 10,010 categories and %d documents\n", qPrintable(file), docs);
        return 0;
    }
    FullText::ContentIndex::SetEnabled(true);
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/zv-million-XXXXXX"));
    c.dir = tmp.path();
    const QString script = QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/pg-test-server.sh");
    // Two application folders: the big library, and an empty one for the start of the program itself.
    const QString big = c.dir + QStringLiteral("/big/"), empty = c.dir + QStringLiteral("/empty/");
    for (const QString &d : {big, empty}) {
        QDir().mkpath(d);
        QProcess::execute(mkdb, {d + QStringLiteral("Law.mdb")});
    }
    c.file = big + QStringLiteral("Law.mdb");
    if (c.server) {
        if (QProcess::execute(script, {QStringLiteral("start"), c.dir + QStringLiteral("/pg")}) != 0) return 1;
        QFile ready(c.dir + QStringLiteral("/pg/ready"));
        ready.open(QIODevice::ReadOnly);
        c.socket = QString::fromUtf8(ready.readAll()).trimmed();
        for (const QString &name : {QStringLiteral("big"), QStringLiteral("empty")}) {
            QProcess::execute(QStringLiteral("psql"), {QStringLiteral("-h"), c.socket, QStringLiteral("-U"), QStringLiteral("zv"),
                                                       QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-qc"),
                                                       QStringLiteral("create database %1").arg(name)});
            QProcess::execute(mkdb, {QStringLiteral("--server"), QStringLiteral("host=%1 user=zv dbname=%2").arg(c.socket, name)});
            const QString ini = (name == QLatin1String("big") ? big : empty) + QStringLiteral("LawConfig.ini");
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Driver"), QStringLiteral("QPSQL"));
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), c.socket);
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Database"), name);
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("User"), QStringLiteral("zv"));
        }
        c.database = QStringLiteral("big");
    }
    {
        AdoConnection db;
        if (c.server) {
            ServerSettings s;
            s.driver = QStringLiteral("QPSQL");
            s.host = c.socket;
            s.user = QStringLiteral("zv");
            s.database = c.database;
            db.openServer(s);
        } else {
            db.open(c.file);
        }
        QElapsedTimer gen;
        gen.start();
        generate(db, docs);
        std::printf("%s: generated 10,010 categories and %d documents in %.1f s\n", c.server ? "server" : "file", docs,
                    gen.elapsed() / 1000.0);
    }
    std::fflush(stdout);
    Msg::Seam seam;
    Msg::installSeam(&seam);

    const QString whole = QStringLiteral("select * from LawInfo order by ID");
    const QString top = QStringLiteral("select * from LawInfo where ObjName like '01%' escape '\\' order by ObjName, ID");
    const QString word = QStringLiteral("select ID, FileName, Path from LawInfo where QueryWord like '%税收%'");

    // The start until the whole library's list shows, past the start on an empty library.
    std::vector<double> startBig, startEmpty, rawWhole;
    double rssShown = 0, rssClicks = 0, rssEmpty = 0, rssIndexed = 0, rssPeak = 0, indexPass = 0;
    std::vector<double> sorts(LawListColumn::Count, 0.0);
    std::vector<double> clicks, rawTop, searchWindow, rawWord;
    int listed = 0, topRows = 0, hits = 0;
    for (int r = 0; r < runs; ++r) {
        rawWhole.push_back(c.cli(whole));
        for (const QString &d : {empty, big}) {
            QDir(config).removeRecursively();
            QDir().mkpath(config);
            QElapsedTimer t;
            t.start();
            auto w = std::make_unique<TFormLawMain>(d + QStringLiteral("zelvora"));
            w->show();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            (d == big ? startBig : startEmpty).push_back(t.nsecsElapsed() / 1e9);
            if (d != big) {
                if (r == 0) rssEmpty = residentMb();
                continue;
            }
            listed = w->List()->LvwLaw->count();
            if (r == 0) {
                rssShown = residentMb();
                // A header click on the whole list, every column; the third click goes back.
                for (int column = 0; column < LawListColumn::Count; ++column) {
                    QElapsedTimer ht;
                    ht.start();
                    w->List()->LvwLaw->sortByHeader(column);
                    QCoreApplication::processEvents();
                    sorts[size_t(column)] = ht.nsecsElapsed() / 1e9;
                    w->List()->LvwLaw->sortByHeader(column);
                    w->List()->LvwLaw->sortByHeader(column);
                }
            }
            // Ten clicks on top categories, beside the statement of the first one's.
            QTreeWidgetItem *root = w->Tree()->TreeLaw->topLevelItem(0);
            for (int k = 0; k < 10 && k < root->childCount(); ++k) {
                if (k == 0) rawTop.push_back(c.cli(top));
                QElapsedTimer ct;
                ct.start();
                w->Tree()->TreeLaw->setCurrentItem(root->child(k));
                QCoreApplication::processEvents();
                if (k == 0) {
                    clicks.push_back(ct.nsecsElapsed() / 1e9);
                    topRows = w->List()->LvwLaw->count();
                }
            }
            if (r == 0) {
                rssClicks = residentMb();
                // The index's pass over the whole library, begun at the start: the window reads the
                // catalogue for it between events, the index's thread does the rest.
                QElapsedTimer it;
                it.start();
                if (const auto index = FullText::ContentIndex::ForLibrary(big + QStringLiteral("Law"))) {
                    while (index->RefreshReadAfter() >= 0 && it.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    index->WaitIdle();
                }
                indexPass = it.nsecsElapsed() / 1e9;
                rssIndexed = residentMb();
                rssPeak = peakResidentMb();
            }
            // The general search, one word, from the clerk's OK until its window is filled.
            QElapsedTimer st;
            Msg::setModalHook([&](QDialog *dlg) -> int {
                if (auto *q = qobject_cast<TFormQuery *>(dlg)) {
                    q->RzCheckBox1->setChecked(true);
                    q->EdtFileStr->setText(QStringLiteral("税收"));
                    st.start();
                    return QDialog::Accepted;
                }
                if (auto *res = qobject_cast<TFormQueryResult *>(dlg)) {
                    searchWindow.push_back(st.nsecsElapsed() / 1e9);
                    hits = res->LvwLaw->count();
                }
                return QDialog::Rejected;
            });
            // The first search makes the window; the second is the one measured.
            w->Search()->RzBitBtn12Click();
            QCoreApplication::processEvents();
            searchWindow.pop_back();
            rawWord.push_back(c.cli(word));
            w->Search()->RzBitBtn12Click();
            QCoreApplication::processEvents();
            Msg::setModalHook({});
        }
    }
    const double sb = median(startBig), se = median(startEmpty), rw = median(rawWhole);
    const double ck = median(clicks), rt = median(rawTop), sw = median(searchWindow), rwd = median(rawWord);
    const char *cli = c.server ? "psql" : "sqlite3";
    std::printf("whole list (%d rows): start %.3f s, empty start %.3f s, so %.3f s past it; %s whole-list statement %.3f s; "
                "ratio %.2f (goal <= 1.5)\n",
                listed, sb, se, sb - se, cli, rw, (sb - se) / rw);
    std::printf("top category click (%d rows): %.3f s; %s statement %.3f s; ratio %.2f (goal <= 2.0)\n", topRows, ck, cli, rt,
                ck / rt);
    std::printf("general search window, one word (%d hits): %.3f s; %s statement %.3f s; ratio to statement + 0.03 s %.2f "
                "(goal <= 1.5)\n",
                hits, sw, cli, rwd, sw / (rwd + 0.03));
    std::printf("VmRSS: %.0f MB with the list shown, %.0f MB after ten category clicks (goal <= 400 MB); %.0f MB after the "
                "start on an empty library\n",
                rssShown, rssClicks, rssEmpty);
    std::printf("VmRSS: %.0f MB once the content index's first pass is done (%.1f s after the clicks, the window in use meanwhile); peak %.0f MB\n",
                rssIndexed, indexPass, rssPeak);
    std::printf("header click on the whole list (name, unit, date, number, validity):");
    for (double v : sorts) std::printf(" %.3f s", v);
    std::printf("\n");
    std::printf("medians of %d runs\n", runs);
    Msg::installSeam(nullptr);
    if (c.server) QProcess::execute(script, {QStringLiteral("stop"), c.dir + QStringLiteral("/pg")});
    return 0;
}
