// The import's review of a drop into a large library: the scan of 20 dropped text files (the
// duplicate test and the details read), until the review table could be shown, in a library of
// many documents with real files (default 100,000, in 100 category folders; sizes 200-4,000 bytes,
// so that many documents share a dropped file's size). Two of the dropped files are copies of
// documents of the library. Side by side, interleaved, in one run:
//   - with every document stamped (LawFileStamp: size and digest), as the program keeps them;
//   - the same library without stamps: every document's file looked at, as before the stamps.
// Warm and cold (the library's files and its catalogue dropped from the page cache first).
//
//   bench_duplicates [documents] [runs] [--files N]     defaults 100000, 3, every document
//
// With --files N only the first N documents have files (the others are rows with stamps, as in
// bench_import's library of a million): a library of a million rows without writing a million files.
#include "library/FileStamps.h"
#include "library/ImportService.h"
#include "storage/LawDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray textOf(int index, int size)
{
    QByteArray s = QStringLiteral("关于第%1号文件的通知\r\n").arg(index).toUtf8();
    std::mt19937 rng(quint32(index) * 2654435761u);
    while (s.size() < size) s.append(char('a' + rng() % 26));
    s.truncate(size);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Only this library's files leave the page cache (posix_fadvise), so other programs keep theirs.
void dropCaches(const QString &appDir)
{
    ::sync();
    QDirIterator it(appDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    int withFiles = documents;
    for (int i = 3; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--files") == 0) withFiles = std::clamp(atoi(argv[i + 1]), 0, documents);

    QTemporaryDir tmp(QDir::currentPath() + QStringLiteral("/bench-duplicates-XXXXXX"));
    const QString appDir = tmp.path() + QStringLiteral("/");
    const QString dbFile = appDir + QStringLiteral("Law.mdb");
    const QString lawDir = appDir + QStringLiteral("Law");
    QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"), {dbFile});

    QElapsedTimer gen;
    gen.start();
    std::mt19937 rng(11);
    std::vector<int> sizes(static_cast<size_t>(documents));
    {
        AdoConnection db;
        db.open(dbFile);
        AdoQuery q(db);
        db.inTransaction([&] {
            for (int c = 1; c <= 100; ++c) {
                const QString code = QString::asprintf("%03d", c);
                LawSql::insertType(q, 0, QStringLiteral("类别%1").arg(code), code);
                QDir().mkpath(lawDir + QStringLiteral("/类别") + code);
            }
            for (int i = 0; i < documents; ++i) {
                const int c = i % 100 + 1;
                const QString code = QString::asprintf("%03d", c);
                const QString name = QStringLiteral("文件%1.txt").arg(i);
                sizes[size_t(i)] = 200 + int(rng() % 3800);
                const QString file = lawDir + QStringLiteral("/类别") + code + QLatin1Char('/') + name;
                const QByteArray bytes = textOf(i, sizes[size_t(i)]);
                if (i < withFiles && !write(file, bytes)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    std::exit(1);
                }
                LawSql::insertDocument(q, {c + 1, name, QString(), QString(), QString(), QString(),
                                           QStringLiteral("类别") + code, code});
                const FileStamps::Stamp s = i < withFiles ? FileStamps::Of(file) : FileStamps::Stamp{bytes.size(), 0};
                q.exec(QStringLiteral("insert into LawFileStamp (ID, Size, MTime, Digest) values (?, ?, ?, ?)"),
                       {i + 1, s.size, s.mtime,
                        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
            }
        });
    }
    std::printf("library: %d documents, %d of them with their files, made in %.1f s\n", documents, withFiles,
                gen.elapsed() / 1000.0);

    // The drop: 18 new files of sizes the library holds too, and two copies of its documents.
    const QString drop = appDir + QStringLiteral("drop");
    QDir().mkpath(drop);
    QStringList files;
    for (int k = 0; k < 20; ++k) {
        const QString file = drop + QStringLiteral("/新文件%1.txt").arg(k);
        const int copyOf = k < 2 ? std::max(1, withFiles) / 3 * (k + 1) : -1;
        write(file, copyOf >= 0 ? textOf(copyOf, sizes[size_t(copyOf)]) : textOf(documents + k, sizes[size_t(k * 7)]));
        files << file;
    }

    // The stamps set aside (and put back) in one statement each, so both forms run on one library.
    const QString stampsOff = QStringLiteral("alter table LawFileStamp rename to LawFileStampAside; "
                                             "create table LawFileStamp (ID integer primary key, Size integer not null, "
                                             "MTime integer not null, Digest text collate nocase not null default '')");
    const auto setStamps = [&](bool on) {
        AdoConnection db;
        db.open(dbFile);
        db.inTransaction([&] {
            AdoQuery q(db);
            const bool aside = [&] {
                q.open(QStringLiteral("select count(*) from sqlite_master where name = 'LawFileStampAside'"));
                return q.fieldAsString(0) == QLatin1String("1");
            }();
            q.close();
            if (on && aside) {
                db.execDirect(QStringLiteral("drop table LawFileStamp"));
                db.execDirect(QStringLiteral("alter table LawFileStampAside rename to LawFileStamp"));
            } else if (!on && !aside) {
                for (const QString &sql : stampsOff.split(QStringLiteral("; "))) db.execDirect(sql);
            }
        });
    };

    ImportService::ScanOptions options;
    options.categoryId = QStringLiteral("2");
    options.categoryPath = QStringLiteral("类别001");
    options.categoryName = QStringLiteral("类别001");
    std::vector<double> times[2][2]; // [stamped][cold]
    int duplicates[2] = {0, 0};
    const bool canDrop = true;
    for (int r = 0; r < runs; ++r) {
        for (int cold = 0; cold < (canDrop ? 2 : 1); ++cold) {
            for (int stamped = 1; stamped >= 0; --stamped) {
                setStamps(stamped != 0);
                if (cold) dropCaches(appDir);
                ImportService service(lawDir, dbFile, appDir + QStringLiteral("LawConfig.ini"));
                QElapsedTimer t;
                t.start();
                const std::vector<ImportService::Row> rows = service.Scan(files, options);
                times[stamped][cold].push_back(t.nsecsElapsed() / 1e9);
                int d = 0;
                for (const ImportService::Row &row : rows) d += row.status == ImportService::Status::Duplicate ? 1 : 0;
                duplicates[stamped] = d;
            }
        }
    }
    setStamps(true);
    std::printf("review of a 20-file drop (medians of %d runs; duplicates found: stamped %d, without stamps %d)\n", runs,
                duplicates[1], duplicates[0]);
    std::printf("%-8s %-22s %-34s %s\n", "", "stamps (LawFileStamp)", "no stamps (every file looked at)", "ratio");
    for (int cold = 0; cold < (canDrop ? 2 : 1); ++cold)
        std::printf("%-8s %-22s %-34s %.3f\n", cold ? "cold" : "warm",
                    qPrintable(QString::asprintf("%.3f s", median(times[1][cold]))),
                    qPrintable(QString::asprintf("%.3f s", median(times[0][cold]))),
                    median(times[1][cold]) / median(times[0][cold]));
    return 0;
}
