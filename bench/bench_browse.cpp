// Times loading the category tree and listing the whole library on a generated library of
// 10,000 categories and 100,000 documents, beside the time SQLite alone takes for the same two
// statements. Run by hand: build/bench_browse [runs]
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Messages.h"
#include "app/Startup.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Sorts its own copy, so the caller's vector keeps its order. With an even count it takes the
// upper of the two middle values: four runs give v[2], the third smallest. The vector must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills an existing database with rows only; no document files are written. Everything goes into
// one transaction, so the inserts are not committed one by one.
void generate(const QString &dbFile)
{
    AdoConnection db;
    db.open(dbFile);
    AdoQuery q(db);
    struct Cat { qint64 id; QString code; };
    std::vector<Cat> cats;
    db.inTransaction([&] {
        // 20 top-level categories, 20 below each, then 24 below each of those until 10,000.
        qint64 next = 2;
        // Ids are counted here, not read back: the first category inserted is taken to be row 2.
        // Each insertType must therefore be paired with exactly one next++, in the same order, or
        // children and documents point at the wrong parent.
        std::vector<Cat> level1, level2;
        for (int i = 1; i <= 20; ++i) {
            const QString code = QString::asprintf("%02d", i);
            LawSql::insertType(q, 0, QStringLiteral("类别%1").arg(code), code);
            level1.push_back({next++, code});
        }
        for (const Cat &p : level1)
            for (int i = 1; i <= 20; ++i) {
                // Each level adds two digits to its parent's code: 01, then 0101, then 010124.
                const QString code = p.code + QString::asprintf("%02d", i);
                LawSql::insertType(q, p.id, QStringLiteral("子类%1").arg(code), code);
                level2.push_back({next++, code});
            }
        cats = level1;
        cats.insert(cats.end(), level2.begin(), level2.end());
        // The first two levels make 20 + 400 = 420 categories. 399 parents with 24 children each
        // bring that to 9,996, so the last parent gets only 4.
        for (const Cat &p : level2)
            for (int i = 1; i <= 24 && cats.size() < 10000; ++i) {
                const QString code = p.code + QString::asprintf("%02d", i);
                LawSql::insertType(q, p.id, QStringLiteral("细类%1").arg(code), code);
                cats.push_back({next++, code});
            }
        // The fixed seed spreads the documents over the categories the same way each time, which
        // keeps separate runs comparable.
        std::mt19937 rng(7);
        for (int i = 0; i < 100000; ++i) {
            const Cat &c = cats[rng() % cats.size()];
            LawSql::insertDocument(q, {c.id, QStringLiteral("文件%1.Html").arg(i), QStringLiteral("主题"),
                                       QStringLiteral("国务院办公厅"), QStringLiteral("国发〔2006〕%1号").arg(i),
                                       QStringLiteral("20060315"), QStringLiteral("x"), c.code});
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    // A missing argument gives 5 runs; zero, a negative number or text that is no number gives 1,
    // so median always has a value to pick.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    // Declared before the window, so the folder is removed only after the window has been
    // destroyed.
    QTemporaryDir tmp;
    const QString appDir = tmp.path() + QStringLiteral("/");
    const QString dbFile = appDir + QStringLiteral("Law.mdb");
    // Waits for the tool to end, because generate opens the file it makes. The tool is looked for
    // beside this executable.
    QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"), {dbFile});
    QElapsedTimer gen;
    gen.start();
    generate(dbFile);
    std::printf("generated 10,000 categories and 100,000 documents in %.2f s\n", gen.elapsed() / 1000.0);

    std::vector<double> raw1, raw13, tree, list;
    Msg::Seam seam;
    Msg::installSeam(&seam);
    TFormLawMain w(appDir + QStringLiteral("zelvora")); // first start creates the category folders
    for (int r = 0; r < runs; ++r) {
        {
            // Opened before the timer starts and closed at the end of this block, so neither falls
            // into a measured time.
            AdoConnection db;
            db.open(dbFile);
            AdoQuery q(db);
            QElapsedTimer t;
            t.start();
            LawSql::selectAllTypes(q);
            for (; !q.eof(); q.next()) {
                // The values are thrown away; reading them puts the cost of fetching the columns
                // into the raw time.
                q.fieldAsInteger(QStringLiteral("parentid"));
                q.fieldAsString(QStringLiteral("objjc"));
                q.fieldAsString(QStringLiteral("objID"));
                q.fieldAsString(QStringLiteral("OBjName"));
            }
            raw1.push_back(t.nsecsElapsed() / 1e9);
            t.restart();
            LawSql::selectDocumentsByCode(q, QString());
            for (; !q.eof(); q.next()) {
                q.fieldAsString(QStringLiteral("FileName"));
                q.fieldAsString(QStringLiteral("CallUnit"));
                q.fieldAsString(QStringLiteral("CallDate"));
                q.fieldAsString(QStringLiteral("ID"));
            }
            raw13.push_back(t.nsecsElapsed() / 1e9);
        }
        QElapsedTimer t;
        // Emptied before the timer starts, so every run loads into an empty tree and list.
        w.Tree()->TreeLaw->clear();
        w.List()->LvwLaw->clearRows();
        t.start();
        w.Tree()->LoadLawTree(); // ends with listing the top node
        const double total = t.nsecsElapsed() / 1e9;
        t.restart();
        w.List()->RefreshLawList(nullptr); // the top node
        const double l = t.nsecsElapsed() / 1e9;
        list.push_back(l);
        // LoadLawTree includes one listing, so the listing timed on its own is subtracted: 1.5 s
        // in total less 0.4 s leaves 1.1 s for the tree. Noise could push a small difference below
        // zero, hence the floor.
        tree.push_back(std::max(0.0, total - l));
        // A mismatch is only reported; the run's times still count towards the medians.
        if (w.List()->LvwLaw->count() != 100000 || w.Tree()->TreeLaw->topLevelItem(0)->childCount() != 20)
            std::printf("unexpected content: %d rows\n", w.List()->LvwLaw->count());
    }
    const double r1 = median(raw1), r13 = median(raw13), t = median(tree), l = median(list);
    std::printf("statement 1 alone:       %.3f s\n", r1);
    // The goal moves with the raw time: 0.05 s for the statement allows 0.4 s. It is printed for
    // comparison and does not affect the exit code.
    std::printf("LoadLawTree (no list):   %.3f s   goal <= %.3f s (2 x raw + 0.3 s)\n", t, 2 * r1 + 0.3);
    std::printf("statement 13 alone:      %.3f s\n", r13);
    std::printf("RefreshLawList (top):    %.3f s   goal < 1 s\n", l);
    // A click on a column header of the whole list: by name, by unit, by date, and back.
    for (int column = 0; column < 3; ++column) {
        QElapsedTimer t;
        t.start();
        w.List()->LvwLaw->sortByHeader(column);
        const double sorted = t.nsecsElapsed() / 1e9;
        // Only the first click is timed. These two complete the cycle, so the next column also
        // starts from the stored order.
        w.List()->LvwLaw->sortByHeader(column);
        w.List()->LvwLaw->sortByHeader(column); // the stored order again
        std::printf("sort %d rows by column %d: %.3f s\n", w.List()->LvwLaw->count(), column, sorted);
    }
    std::printf("medians of %d runs\n", runs);
    // The seam is a local of main, so its pointer is withdrawn before it goes out of scope.
    Msg::installSeam(nullptr);
    return 0;
}
