// The catalogue on the library file and on a PostgreSQL server through the same code: branch
// lists, the general search and single-row reads over a generated library of 100,000 documents.
// The server is a throwaway one started for the run (scripts/pg-test-server.sh, Unix socket).
// Run by hand: build/bench_catalogue [runs]
#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "search/SearchService.h"
#include "storage/LawDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// Sorts its own copy, so main can call it again on the same samples for the ratio and for the
// printed line. The vector must not be empty; an even count gives the upper middle value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 10 categories with 10 below each; 100,000 documents spread over the 100 lower ones.
void generate(AdoConnection &db)
{
    AdoQuery q(db);
    const QStringList words{"税收", "政策", "安全生产", "劳动", "合同", "环境", "教育", "金融", "土地", "交通"};
    const QStringList units{"国务院", "国务院办公厅", "财政部", "国家税务总局", "劳动和社会保障部", "北京市人民政府"};
    db.inTransaction([&] {
        // Holds the ids of the lower categories in the order they are made: category i, j (both
        // from 1) sits at index (i - 1) * 10 + (j - 1).
        std::vector<qint64> lower;
        for (int i = 1; i <= 10; ++i) {
            LawSql::insertType(q, 0, QStringLiteral("类别%1").arg(i), QString::asprintf("%02d", i));
            // After insertType the new row's id is in field 0 of the same query. It has to be read
            // before the inner loop uses q for the next insert.
            const qint64 top = q.fieldAsString(0).toLongLong();
            for (int j = 1; j <= 10; ++j) {
                LawSql::insertType(q, top, QStringLiteral("子类%1").arg(j), QString::asprintf("%02d%02d", i, j));
                lower.push_back(q.fieldAsString(0).toLongLong());
            }
        }
        std::mt19937 rng(11);
        for (int i = 0; i < 100000; ++i) {
            // One number from 0 to 99 picks the category, and id, code and path must all follow
            // from it. For 47: code 0508, path 类别5\子类8, and lower[47], which is the id stored for
            // i = 5, j = 8.
            const int c = int(rng() % 100);
            const QString code = QString::asprintf("%02d%02d", c / 10 + 1, c % 10 + 1);
            const QString path = QStringLiteral("类别%1\\子类%2").arg(c / 10 + 1).arg(c % 10 + 1);
            const QString qw = words[rng() % words.size()] + QLatin1Char(' ') + words[rng() % words.size()];
            // Years run from 1990 to 2019. Days stop at 28, so the date exists in every month.
            const QString date = QString::asprintf("%04d%02d%02d", 1990 + int(rng() % 30), 1 + int(rng() % 12), 1 + int(rng() % 28));
            LawSql::insertDocument(q, {lower[c], QStringLiteral("文件%1.txt").arg(i), qw, units[rng() % units.size()],
                                       QStringLiteral("发〔%1〕号").arg(i), date, path, code});
        }
    });
}

// One measured operation. main calls the same function with the file's connection and with the
// server's, so a difference in time comes from the storage behind it.
struct Case {
    const char *name;
    std::function<qint64(AdoConnection &, const QString &)> run; // returns a count, so nothing is optimised away
};

} // namespace

// Generates the library in the file, imports it into the server, then times each case on both and
// prints the ratio. The verdict at the end is only printed; a ratio above the goal does not change
// the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp;
    // The server runs as the postgres user when this runs as root: it must reach its folder.
    QFile::setPermissions(tmp.path(), QFile::permissions(tmp.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString file = tmp.path() + "/Law.mdb";
    const QString lawDir = tmp.path() + "/Law";
    // The services are given this folder, but it stays empty: generate writes rows and no document
    // files.
    QDir().mkpath(lawDir);
    const QString mkdb = QCoreApplication::applicationDirPath() + "/zelvora-mkdb";
    if (QProcess::execute(mkdb, {file}) != 0) return 1;

    QElapsedTimer t;
    t.start();
    AdoConnection sqlite;
    sqlite.open(file);
    // The transaction in generate has ended when this returns, so the import below, a separate
    // process, can read the rows from the file.
    generate(sqlite);
    std::printf("generated 100,000 documents in the library file: %.1f s\n", t.elapsed() / 1000.0);

    // The throwaway server, filled from the same file by the schema tool's import.
    const QString script = QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/pg-test-server.sh");
    const QString pgDir = tmp.path() + "/pg";
    // Both the script's exit code and its ready file are checked before anything connects.
    if (QProcess::execute(script, {"start", pgDir}) != 0 || !QFile::exists(pgDir + "/ready")) {
        std::fprintf(stderr, "no PostgreSQL server (postgresql-15): only the file is measured\n");
        return 1;
    }
    const QString socket = pgDir + "/sock";
    // The database must exist before the import connects to it. psql takes a host that begins with
    // a slash as the folder of a Unix socket.
    QProcess::execute("psql", {"-h", socket, "-U", "zv", "-d", "postgres", "-qc", "create database bench"});
    t.restart();
    const QString connection = QStringLiteral("host=%1 user=zv dbname=bench").arg(socket);
    if (QProcess::execute(mkdb, {"--import", file, "--server", connection}) != 0) return 1;
    std::printf("imported into the server: %.1f s\n", t.elapsed() / 1000.0);
    // Gathers the planner's statistics right after the bulk import. Without it the first queries
    // could be planned on default estimates until autovacuum gets to the tables.
    QProcess::execute("psql", {"-h", socket, "-U", "zv", "-d", "bench", "-qc", "analyze"});

    AdoConnection pg;
    ServerSettings s = ServerSettings::fromConnectionText(connection);
    pg.openServer(s);

    // Each case builds its service inside the timed call, so that small cost is counted on both
    // sides.
    const std::vector<Case> cases{
        {"branch list, top category (~10,000)", [](AdoConnection &db, const QString &dir) {
             // Documents hang only on the lower categories, about 1,000 on each, so the ten codes
             // from 0301 to 0310 make up the 10,000.
             return qint64(DocumentService(db, dir).ListBranch("03").size());
         }},
        {"branch list, lower category (~1,000)", [](AdoConnection &db, const QString &dir) {
             return qint64(DocumentService(db, dir).ListBranch("0507").size());
         }},
        {"whole library list (100,000)", [](AdoConnection &db, const QString &dir) {
             return qint64(DocumentService(db, dir).ListBranch(QString()).size());
         }},
        {"general search: subject word", [](AdoConnection &db, const QString &dir) {
             SearchConditions c;
             c.bySubject = true;
             // Each row draws two of ten words, possibly the same one twice, so about 19 % of the
             // rows carry a given word (1 - 0.9 x 0.9).
             c.subjectText = "税收";
             return qint64(SearchService(db, dir).GeneralSearch(c).size());
         }},
        {"general search: word + unit + date + branch", [](AdoConnection &db, const QString &dir) {
             SearchConditions c;
             c.bySubject = true;
             c.subjectText = "劳动 合同";
             c.byUnit = true;
             c.unitText = "国务院";
             c.byDate = true;
             c.dateMode = SearchConditions::DateMode::After;
             c.dateAfter = "2000年01月01日";
             c.categoryId = "1"; // the top row; no branch restriction
             return qint64(SearchService(db, dir).GeneralSearch(c).size());
         }},
        {"general search in a branch", [](AdoConnection &db, const QString &dir) {
             SearchConditions c;
             c.bySubject = true;
             c.subjectText = "环境";
             // The id follows from the insert order in generate: 1 is the top row, 2 the first
             // category, 3 to 12 its ten lower ones, so the second category gets 13. Changing the
             // loops there changes this number.
             c.categoryId = "13"; // 类别2
             return qint64(SearchService(db, dir).GeneralSearch(c).size());
         }},
        {"1,000 single-row reads", [](AdoConnection &db, const QString &dir) {
             DocumentService d(db, dir);
             qint64 n = 0;
             // The step of 97 spreads the reads over the table, from id 97 to 97,000, within the
             // 100,000 rows.
             for (int i = 1; i <= 1000; ++i) n += d.Find(QString::number(i * 97)) ? 1 : 0;
             return n;
         }},
        {"tree load (110 categories)", [](AdoConnection &db, const QString &dir) {
             return qint64(CategoryService(db, dir).LoadTree().nodes.size());
         }},
    };

    std::printf("\n%-46s %12s %12s %8s %8s\n", "median of runs (ms)", "file", "server", "ratio", "rows");
    bool allWithin = true;
    for (const Case &c : cases) {
        std::vector<double> a, b;
        qint64 ra = 0, rb = 0;
        // Round 0 warms up both sides and is not recorded, so 5 runs mean 6 rounds. File and
        // server take turns within a round, so a change in the machine's load touches both.
        for (int r = 0; r < runs + 1; ++r) {
            QElapsedTimer e;
            e.start();
            ra = c.run(sqlite, lawDir);
            if (r) a.push_back(e.nsecsElapsed() / 1e6);
            e.restart();
            rb = c.run(pg, lawDir);
            if (r) b.push_back(e.nsecsElapsed() / 1e6);
        }
        const double ratio = median(b) / median(a);
        // The goal holds for the lists and the searches; a single-row read is one round trip to
        // the server against a call into the file's library, and is shown for what it costs.
        const QString name = QString::fromLatin1(c.name);
        // The case's name decides whether it counts: the three lists and three searches do, the
        // single-row reads and the tree load do not. Renaming a case can therefore change the
        // verdict. A ratio of exactly 1.2 still passes.
        if (ratio > 1.2 && (name.contains("list") || name.contains("search"))) allWithin = false;
        // The rows shown are the file's, from the last round. Only the counts are compared, and a
        // difference is marked here without affecting the verdict.
        std::printf("%-46s %12.2f %12.2f %8.2f %8lld%s\n", c.name, median(a), median(b), ratio, (long long)ra,
                    ra == rb ? "" : "  (rows differ!)");
    }
    std::printf("\nlists and searches on the server within 1.2 x the file: %s\n", allWithin ? "yes" : "no");
    // The connection is closed before the server is stopped, and the server is stopped before tmp
    // removes the folder it runs in.
    pg.close();
    QProcess::execute(script, {"stop", pgDir});
    return 0;
}
