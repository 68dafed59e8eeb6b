// Times the general search with three conditions over a generated library of 100,000 documents,
// beside the same statement run by SQLite alone on the same file, and the filling of the results
// window with 100,000 hits, and the general search command from its click until its results
// window comes up (one word), beside that search's statement. Run by hand: build/bench_search [runs]
#include "app/FrmLawMain.h"
#include "widgets/Messages.h"
#include "app/Startup.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "search/ui/SearchCommands.h"
#include "storage/LawDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <random>
#include <sqlite3.h>

namespace {

// Takes its own copy, so sorting leaves the caller's list in run order. An even count gives the
// upper of the two middle values: four times give v[2]. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills a database file that must already exist. The generator has a fixed seed, so each benchmark
// run gets the same rows and hit counts can be compared between runs.
void generate(const QString &dbFile)
{
    AdoConnection db;
    db.open(dbFile);
    AdoQuery q(db);
    const QStringList words{"税收", "政策", "安全生产", "劳动", "合同", "环境", "教育", "金融", "土地", "交通"};
    const QStringList units{"国务院", "国务院办公厅", "财政部", "国家税务总局", "劳动和社会保障部", "北京市人民政府"};
    // One transaction around all the inserts; without it SQLite would commit every row on its own,
    // and filling would take far longer.
    db.inTransaction([&] {
        for (int i = 1; i <= 20; ++i) LawSql::insertType(q, 0, QStringLiteral("类别%1").arg(i), QString::asprintf("%02d", i));
        std::mt19937 rng(11);
        for (int i = 0; i < 100000; ++i) {
            const int cat = int(rng() % 20) + 1;
            // The two words are drawn independently and may be equal. The space between them
            // matters: the "every row" case below finds each document by it.
            const QString queryWord = words[rng() % words.size()] + QLatin1Char(' ') + words[rng() % words.size()];
            // Years run from 1995 to 2009 and days stop at 28, so every month is valid. Eight
            // digits with leading zeros make text order the same as date order.
            const QString date = QString::number(1995 + rng() % 15) + QString::asprintf("%02u%02u", unsigned(rng() % 12 + 1), unsigned(rng() % 28 + 1));
            LawSql::insertDocument(q, {cat + 1, QStringLiteral("文件%1.Html").arg(i), queryWord, units[rng() % units.size()],
                                       QStringLiteral("国发〔2006〕%1号").arg(i), date, QStringLiteral("类别%1").arg(cat),
                                       QString::asprintf("%02d", cat)});
        }
    });
}

// SQLite itself, reached directly, for the raw figure.
struct Sqlite {
    // Must stay the first member: members are initialised in declaration order, and each pointer
    // below is looked up through this handle.
    void *lib = dlopen("libsqlite3.so.0", RTLD_NOW);
    // The header supplies only the types, through decltype; the addresses come from the library at
    // run time. A symbol that is not found gives a null pointer.
    template <typename F> F get(const char *name) { return reinterpret_cast<F>(dlsym(lib, name)); }
    decltype(&sqlite3_open_v2) open = get<decltype(&sqlite3_open_v2)>("sqlite3_open_v2");
    decltype(&sqlite3_prepare_v2) prepare = get<decltype(&sqlite3_prepare_v2)>("sqlite3_prepare_v2");
    decltype(&sqlite3_bind_text) bind = get<decltype(&sqlite3_bind_text)>("sqlite3_bind_text");
    decltype(&sqlite3_step) step = get<decltype(&sqlite3_step)>("sqlite3_step");
    decltype(&sqlite3_column_text) text = get<decltype(&sqlite3_column_text)>("sqlite3_column_text");
    decltype(&sqlite3_column_bytes) bytes = get<decltype(&sqlite3_column_bytes)>("sqlite3_column_bytes");
    decltype(&sqlite3_finalize) finalize = get<decltype(&sqlite3_finalize)>("sqlite3_finalize");
    decltype(&sqlite3_close) close = get<decltype(&sqlite3_close)>("sqlite3_close");
};

// The statement the general search runs for these three conditions, and its values.
const char *kSql = "select ID, FileName, Path from LawInfo"
                   " where QueryWord like ? and CallUnit like ? and CallDate > ?";

} // namespace

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    // Text that is not a number reads as 0 and is raised to 1, so the medians of the timed loops
    // have at least one value.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir tmp;
    const QString appDir = tmp.path() + QStringLiteral("/");
    const QString dbFile = appDir + QStringLiteral("Law.mdb");
    // execute waits for the tool to end, so generate opens the file only afterwards.
    QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"), {dbFile});
    QElapsedTimer gen;
    gen.start();
    generate(dbFile);
    std::printf("generated 100,000 documents in %.2f s\n", gen.elapsed() / 1000.0);

    SearchConditions c;
    c.bySubject = true;
    c.subjectText = QStringLiteral("税收");
    c.byUnit = true;
    c.unitText = QStringLiteral("国务院");
    c.byDate = true;
    c.dateMode = SearchConditions::DateMode::After;
    // Month and day stay blank, and the plain statement gets just "2005". Compared as text,
    // "20050101" is greater than "2005" because it is longer with the same start, so documents of
    // 2005 itself count; "20041231" does not.
    c.dateAfter = QStringLiteral("2005年  月  日");

    Sqlite sq;
    if (!sq.lib || !sq.open) {
        std::fprintf(stderr, "libsqlite3.so.0 not found\n");
        return 1;
    }
    sqlite3 *raw = nullptr;
    sq.open(QFile::encodeName(dbFile).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    AdoConnection db;
    db.open(dbFile);

    // Two sets of three conditions: a narrow one, and one that every row meets (so the cost of
    // reading the rows shows).
    struct Case {
        const char *name;
        SearchConditions c;
        QByteArray word, unit, date;
    };
    // Conditions that exclude nothing: each subject text holds a space, the unit pattern "%%" fits
    // any text, and every date is greater than an empty string.
    SearchConditions broad = c;
    broad.subjectText = QStringLiteral("\" \"");
    broad.unitText = QString();
    broad.dateAfter = QStringLiteral("    年  月  日");
    // The last three values are what the plain statement binds for the same conditions. They are
    // written by hand, so a change to one side needs the same change on the other; the two hit
    // counts printed side by side show a mismatch.
    const Case cases[] = {{"narrow", c, "%税收%", "%国务院%", "2005"}, {"every row", broad, "% %", "%%", ""}};
    for (const Case &k : cases) {
        std::vector<double> rawTimes, ours;
        size_t rawRows = 0, ourRows = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            // Started before the statement is prepared and read after it is finalized, so
            // compiling and binding count too.
            t.start();
            sqlite3_stmt *st = nullptr;
            sq.prepare(raw, kSql, -1, &st, nullptr);
            // Parameters are numbered from 1, columns from 0. The length -1 means up to the
            // terminating zero.
            sq.bind(st, 1, k.word.constData(), -1, SQLITE_TRANSIENT);
            sq.bind(st, 2, k.unit.constData(), -1, SQLITE_TRANSIENT);
            sq.bind(st, 3, k.date.constData(), -1, SQLITE_TRANSIENT);
            size_t rows = 0, total = 0;
            while (sq.step(st) == SQLITE_ROW) {
                for (int i = 0; i < 3; ++i) {
                    // Fetching each column as text makes SQLite decode the row and turn the number
                    // ID into text, work that stepping alone would not show.
                    sq.text(st, i);
                    total += size_t(sq.bytes(st, i));
                }
                ++rows;
            }
            sq.finalize(st);
            rawTimes.push_back(t.nsecsElapsed() / 1e9);
            rawRows = rows;

            t.restart();
            const std::vector<SearchHit> hits = SearchService(db, appDir + QStringLiteral("Law")).GeneralSearch(k.c);
            // Read while the hits are still alive, so freeing them is not counted.
            ours.push_back(t.nsecsElapsed() / 1e9);
            ourRows = hits.size();
        }
        std::printf("three conditions (%s), %zu hits (SQLite alone %zu): SQLite alone %.1f ms, general search %.1f ms, "
                    "ratio %.2f (goal <= 2)\n",
                    k.name, ourRows, rawRows, median(rawTimes) * 1000, median(ours) * 1000, median(ours) / median(rawTimes));
    }
    sq.close(raw);

    // The results window with every document as a hit.
    const std::vector<SearchHit> all = SearchService(db, appDir + QStringLiteral("Law")).GeneralSearch({});
    std::vector<double> fill, searchAndFill;
    // Handed over by pointer, so it stays in main's scope and outlives the windows made below.
    Msg::Seam seam;
    Msg::installSeam(&seam);
    for (int r = 0; r < runs; ++r) {
        TFormQueryResult window;
        window.show();
        // Handles the events of showing the empty window before the timer starts, leaving only the
        // filling to be measured.
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        window.AppendHits(all);
        window.LvwLaw->selectOnly(0);
        QCoreApplication::processEvents(); // laid out and painted
        fill.push_back(t.nsecsElapsed() / 1e9);
        if (window.LvwLaw->count() != int(all.size())) std::printf("wrong count\n");

        TFormQueryResult second;
        second.show();
        QCoreApplication::processEvents();
        t.restart();
        // The search with no conditions runs inside the timed part here, unlike the window above,
        // which gets hits found beforehand.
        second.AppendHits(SearchService(db, appDir + QStringLiteral("Law")).GeneralSearch({}));
        second.LvwLaw->selectOnly(0);
        QCoreApplication::processEvents();
        searchAndFill.push_back(t.nsecsElapsed() / 1e9);
    }
    std::printf("results window: %zu hits filled in %.1f ms (goal < 1000 ms); search and fill %.1f ms\n", all.size(),
                median(fill) * 1000, median(searchAndFill) * 1000);

    // The command as the clerk runs it: one subject word, from the click until the results window
    // is filled and about to show; the first run makes the window, later ones reuse it.
    {
        TFormLawMain w(appDir + QStringLiteral("zelvora"));
        w.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        std::vector<double> window;
        int hits = -1;
        // Answers the dialogs in place of a user. The timer starts in the call for the query form
        // and is read in the later call for the results form, so both share t by reference.
        Msg::setModalHook([&](QDialog *d) -> int {
            if (auto *q = qobject_cast<TFormQuery *>(d)) {
                q->RzCheckBox1->setChecked(true);
                q->EdtFileStr->setText(QStringLiteral("税收"));
                t.start(); // the clerk's OK
                return QDialog::Accepted;
            }
            if (auto *r = qobject_cast<TFormQueryResult *>(d)) {
                window.push_back(t.nsecsElapsed() / 1e9);
                // Counted after the time is taken, so it adds nothing to the figure; hits stays -1
                // if no results form ever comes.
                hits = r->LvwLaw->count();
            }
            return QDialog::Rejected;
        });
        // One click more than runs: with 5 runs there are 6 times, the first reported apart and
        // the other five going into the median.
        for (int r = 0; r < runs + 1; ++r) {
            w.Search()->RzBitBtn12Click();
            QCoreApplication::processEvents();
        }
        // The hook holds references to locals of this block, so it is removed before they go out
        // of scope.
        Msg::setModalHook({});
        std::vector<double> rawTimes;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer rt;
            rt.start();
            // A new connection for each run, so opening the file and reading the schema are part
            // of this time, unlike the three-condition comparison.
            sqlite3 *raw1 = nullptr;
            sq.open(QFile::encodeName(dbFile).constData(), &raw1, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt *st = nullptr;
            sq.prepare(raw1, "select ID, FileName, Path from LawInfo where QueryWord like ?", -1, &st, nullptr);
            sq.bind(st, 1, "%税收%", -1, SQLITE_TRANSIENT);
            while (sq.step(st) == SQLITE_ROW)
                for (int i = 0; i < 3; ++i) sq.text(st, i);
            sq.finalize(st);
            sq.close(raw1);
            rawTimes.push_back(rt.nsecsElapsed() / 1e9);
        }
        const double first = window.empty() ? 0 : window.front();
        // Leaves out the first time; an empty list stays empty, and the line below then falls back
        // to first.
        std::vector<double> later(window.begin() + (window.empty() ? 0 : 1), window.end());
        const double raw1 = median(rawTimes), ours = later.empty() ? first : median(later);
        // Times are in seconds until printed. A statement of 40 ms gives a limit of 1.5 x 0.04 +
        // 0.03 = 0.09 s, shown as 90 ms.
        std::printf("general search window, one word (%d hits): first %.1f ms (makes the window), then %.1f ms; its "
                    "statement alone %.1f ms; ratio %.2f, goal <= 1.5 x statement + 30 ms = %.1f ms\n",
                    hits, first * 1000, ours * 1000, raw1 * 1000, ours / raw1, (1.5 * raw1 + 0.03) * 1000);
    }
    // Missed goals do not change the exit code; they can be seen only in the printed figures.
    return 0;
}
