// Adding many files at once. The scan reads every file once (its bytes for the duplicate test,
// its text for the details; Word and Excel files through the warm converter), several at a time,
// and changes nothing. The import makes the pages on several workers and commits one file at a
// time: the file in place, then its row, as the single add does.
#include "library/ImportService.h"
#include "library/ScanLayer.h"
#include "library/Validity.h"

#include "categories/CategoryService.h"
#include "library/CallUnits.h"
#include "library/CommaText.h"
#include "library/DocumentDetails.h"
#include "library/FileStamps.h"
#include "library/ListColumns.h"
#include "library/OfficeFile.h"
#include "library/OfficeConvert.h"
#include "library/RecycleBin.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/LawPaths.h"
#include "storage/TextCodec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

struct Found {
    QString source;
    QStringList folders; // sub-folders between the chosen folder and the file
    QString skipped;     // why the import leaves this entry alone (never read), or empty
};

// Files the import never takes: Office's own lock files and hidden files.
bool skippedName(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1String("~$"));
}

// Why an entry that is no plain file or folder is left alone; it is never opened, so a FIFO
// cannot hold the scan. Empty for a plain file or folder (a link counts as a link, not followed).
QString specialReason(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return QStringLiteral("是链接（快捷方式），导入不跟随链接");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("是命名管道，不是普通文件，没有读取");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("是套接字，不是普通文件，没有读取");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("是设备文件，不是普通文件，没有读取");
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return QStringLiteral("不是普通文件，没有读取");
    return {};
}

QString hiddenReason(const QString &name, bool folder)
{
    if (name.startsWith(QLatin1String("~$"))) return QStringLiteral("是 Office 的临时锁定文件，不导入");
    return folder ? QStringLiteral("是隐藏文件夹，其中的文件不导入") : QStringLiteral("是隐藏文件，不导入");
}

// One folder's entries below the chosen folder `root`, depth first; what is left alone is listed
// with its reason, so the review and the report name everything the folder held.
void walk(const QString &dir, const QStringList &folders, std::vector<Found> &out)
{
    QDir d(dir);
    d.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    d.setSorting(QDir::Name);
    if (!d.isReadable()) {
        out.push_back({dir, folders, QStringLiteral("文件夹无法读取，其中的文件没有导入")});
        return;
    }
    std::vector<std::pair<QString, QStringList>> subFolders;
    const QFileInfoList entries = d.entryInfoList();
    for (const QFileInfo &fi : entries) {
        const QString path = fi.absoluteFilePath();
        if (const QString special = specialReason(path); !special.isEmpty()) {
            out.push_back({path, folders, special});
        } else if (fi.isDir()) {
            // A library's recycle bin is the program's own: neither imported nor listed.
            if (fi.fileName() == RecycleBin::FolderName()) continue;
            if (skippedName(fi.fileName())) out.push_back({path, folders, hiddenReason(fi.fileName(), true)});
            else subFolders.push_back({path, folders + QStringList{fi.fileName()}});
        } else if (skippedName(fi.fileName())) {
            out.push_back({path, folders, hiddenReason(fi.fileName(), false)});
        } else {
            out.push_back({path, folders, {}});
        }
    }
    for (const auto &[path, sub] : subFolders) walk(path, sub, out);
}

void collect(const QString &path, std::vector<Found> &out)
{
    const QFileInfo info(path);
    // A library's recycle bin holds deleted documents, none to bring in.
    if (QDir::cleanPath(info.absoluteFilePath()).split(QLatin1Char('/')).contains(RecycleBin::FolderName())) return;
    if (const QString special = specialReason(info.absoluteFilePath()); !special.isEmpty()) {
        out.push_back({info.absoluteFilePath(), {}, special});
        return;
    }
    if (!info.isDir()) {
        out.push_back({info.absoluteFilePath(), {}, {}}); // a file, or reported as unreadable
        return;
    }
    const QString root = QDir(info.absoluteFilePath()).absolutePath();
    std::vector<Found> here;
    walk(root, {}, here);
    // A stable order: folder by folder, names in order.
    std::stable_sort(here.begin(), here.end(), [](const Found &a, const Found &b) {
        if (a.folders != b.folders) return a.folders.join(QChar(1)) < b.folders.join(QChar(1));
        return a.source < b.source;
    });
    out.insert(out.end(), here.begin(), here.end());
}

// SHA-256 of the file, streamed from the device so that a large file is not loaded whole. A file
// that cannot be opened gives an empty array and a false ok; a read that breaks off also sets ok
// to false, so callers must look at ok before using the result.
QByteArray hashOf(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    *ok = h.addData(&f);
    return h.result();
}

QString readTextFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // At most 4 MiB (4 << 20 is 4194304 bytes) are read, which bounds the memory per worker. The
    // byte order mark is cut off before decoding so that it does not become part of the first
    // word.
    QByteArray bytes = f.read(4 << 20);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Runs `work(i)` for i in [0, count) on `workers` threads while the calling thread reports
// progress at least every 100 ms; false from `progress` stops handing out work (what is under way
// finishes or is taken back by `work`).
void runParallel(int count, int workers, const std::function<void(int)> &work,
                 const std::function<bool(int done)> &progress, std::atomic<bool> &cancelled)
{
    // next hands out the indexes: the atomic increment gives an index to one thread only, so work
    // needs no lock for data that belongs to its own index.
    std::atomic<int> next{0}, done{0}, running{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::thread> threads;
    // At least one thread starts even for a count of 0; it draws index 0, finds it not below the
    // count and ends. With 4 workers and 2 files, 2 threads start.
    const int n = std::max(1, std::min(workers, count));
    // Set before the first thread exists. Counted up by the threads themselves, it could still be
    // 0 when the loop below first looks, and that loop would stop reporting too early.
    running = n;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                // Cancelling is looked at before an index is drawn, so a drawn index is always
                // worked on. An exception must not leave work: it would escape the thread function
                // and end the process.
                if (cancelled) break;
                const int i = next++;
                if (i >= count) break;
                work(i);
                ++done;
                std::lock_guard<std::mutex> lock(m);
                cv.notify_all();
            }
            --running;
            std::lock_guard<std::mutex> lock(m);
            cv.notify_all();
        });
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m);
            // There is no predicate on purpose: a missed or spurious wake-up costs at most one 100
            // ms turn, since the state is read from the atomics afterwards.
            cv.wait_for(lock, std::chrono::milliseconds(100));
        }
        // progress runs on the calling thread and without the mutex held, so a slow callback does
        // not block the workers.
        if (progress && !progress(done.load())) cancelled = true;
        if (running.load() == 0) break;
    }
    for (std::thread &t : threads) t.join();
    // The last count is reported once more after the join, because files may have finished between
    // the load of done above and the end of the threads. The answer no longer matters here.
    if (progress) progress(done.load());
}

// Progress for the parts that run on the calling thread: reported at most every 100 ms.
class Ticker {
public:
    Ticker(const ImportService::Progress &progress, int total) : m_progress(progress), m_total(total) { m_clock.start(); }
    // False when the caller asked to stop.
    bool tick()
    {
        // Between two reports the last answer is repeated, so a stop once asked for stays in
        // force. Without a progress function tick returns true throughout.
        if (!m_progress || m_clock.elapsed() < 100) return !m_stopped;
        m_clock.restart();
        if (!m_progress(0, m_total, QString())) m_stopped = true;
        return !m_stopped;
    }

private:
    // A reference, not a copy: the progress function must outlive the Ticker. Scan and Import keep
    // to this by passing their own parameter to a local Ticker.
    const ImportService::Progress &m_progress;
    int m_total;
    QElapsedTimer m_clock;
    bool m_stopped = false;
};

QString targetTextOf(const QString &categoryName, const QString &categoryPath, const QStringList &newFolders)
{
    QString text = categoryPath.isEmpty() ? categoryName : LawPaths::toNative(categoryPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The backslash is left out while the text is still empty, so a target without category name
    // or path starts with the folder name itself.
    for (const QString &f : newFolders) text += (text.isEmpty() ? QString() : QStringLiteral("\\")) + f;
    return text;
}

} // namespace

ImportService::ImportService(QString lawDirPath, CatalogueSource catalogue, QString settingsFile)
    : m_lawDir(std::move(lawDirPath)), m_settingsFile(std::move(settingsFile)), m_catalogue(std::move(catalogue))
{
}

ImportService::ImportService(QString lawDirPath, const QString &databaseFile, QString settingsFile)
    : m_lawDir(std::move(lawDirPath)), m_settingsFile(std::move(settingsFile)),
      m_catalogue(CatalogueSource::configured(m_settingsFile, databaseFile))
{
}

QString ImportService::StatusText(Status status)
{
    switch (status) {
    case Status::Ready: return QStringLiteral("可以导入");
    case Status::Duplicate: return QStringLiteral("内容重复");
    case Status::NameTaken: return QStringLiteral("同名文件");
    case Status::Unreadable: return QStringLiteral("无法读取");
    case Status::Damaged: return QStringLiteral("文件损坏");
    case Status::Protected: return QStringLiteral("设有密码");
    case Status::Empty: return QStringLiteral("空文件");
    case Status::BadName: return QStringLiteral("名称不可用");
    case Status::Excluded: return QStringLiteral("不导入");
    }
    return {};
}

qint64 ImportService::AskAboveBytes(const QString &settingsFile)
{
    bool ok = false;
    const qint64 mb = IniFile::readString(settingsFile, QStringLiteral("Config"), QStringLiteral("LargeFileMB"), QString())
                          .trimmed().toLongLong(&ok);
    return (ok && mb > 0 && mb < (qint64(1) << 40) ? mb : 200) * 1024 * 1024;
}

QString ImportService::SizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30)) return QStringLiteral("%1 GB").arg(double(bytes) / double(qint64(1) << 30), 0, 'f', 1);
    if (bytes >= (qint64(1) << 20)) return QStringLiteral("%1 MB").arg((bytes + (1 << 19)) >> 20);
    return QStringLiteral("%1 KB").arg(std::max<qint64>(1, (bytes + 512) >> 10));
}

QString ImportService::LargeFilesQuestion(const std::vector<std::pair<QString, qint64>> &files, qint64 limit)
{
    if (files.empty()) return {};
    QStringList lines;
    for (size_t i = 0; i < files.size() && i < 10; ++i)
        lines << QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(files[i].first), SizeText(files[i].second));
    if (files.size() > 10) lines << QStringLiteral("……");
    const QString what = files.size() == 1 ? QStringLiteral("这个文件") : QStringLiteral("这 %1 个文件").arg(files.size());
    return QStringLiteral("%1大于 %2：\n%3\n导入后它在资料库中占用同样大的磁盘空间，显示和检索也会很慢。\n仍要导入%4吗？（选择“否”则不导入%4。）")
        .arg(what, SizeText(limit), lines.join(QLatin1Char('\n')), files.size() == 1 ? QStringLiteral("它") : QStringLiteral("它们"));
}

std::vector<int> ImportService::LargeRows(const std::vector<Row> &rows, qint64 limit)
{
    std::vector<int> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].importable() && rows[i].choice != Choice::Skip && rows[i].size > limit) out.push_back(int(i));
    return out;
}

// Returns the message for the first limit broken, or an empty string when the details can be
// stored. Import calls it per row, as the details may have been edited since they were read.
QString ImportService::DetailsProblem(const Row &row)
{
    // The details dialog's limits, in GBK bytes.
    if (Gbk::byteLength(row.queryWord) > 200) return QStringLiteral("查询词最多不能超过200个字符(100个汉字)！");
    if (Gbk::byteLength(row.callUnit) > 200) return QStringLiteral("发文单位最多不能超过200个字符(100个汉字)！");
    if (Gbk::byteLength(row.callCode) > 50) return QStringLiteral("发文号最多不能超过50个字符(25个汉字)！");
    // The date is empty, YYYY, YYYYMM, YYYYMMDD, or YYYY, two spaces and DD, where the month is
    // unknown. So "202403" and "2024  15" pass, while "202413" fails because months end at 12.
    static const QRegularExpression stored(QStringLiteral("^(?:|[0-9]{4}|[0-9]{4}(?:0[1-9]|1[0-2])|[0-9]{4}(?:0[1-9]|1[0-2])(?:0[1-9]|[12][0-9]|3[01])|[0-9]{4}  (?:0[1-9]|[12][0-9]|3[01]))$"));
    if (!stored.match(row.callDate).hasMatch()) return QStringLiteral("发文时间“%1”无效！").arg(row.callDate);
    return {};
}

void ImportService::assignNames(std::vector<Row> &rows, AdoConnection &db, const std::function<void()> &tick)
{
    DocumentService docs(db, m_lawDir);
    std::map<QString, QStringList> reserved; // target -> names given in this import
    for (Row &row : rows) {
        if (!row.importable()) continue;
        if (row.status == Status::NameTaken) row.status = Status::Ready;
        if (row.choice == Choice::Skip) continue;
        const QString fileName = QFileInfo(row.source).fileName();
        const QString key = row.categoryPath + QLatin1Char('|') + row.newFolders.join(QLatin1Char('\\'));
        QStringList &names = reserved[key];
        DocumentService::Placement p;
        if (row.newFolders.isEmpty()) {
            p = docs.PlacementOf(row.categoryPath, fileName, names);
        } else {
            // A category still to be made holds only what this import brings.
            p.storedName = DocumentService::StoredNameOf(fileName);
            p.taken = names.contains(p.storedName);
            if (p.taken && DocumentService::ConversionOf(fileName) != DocumentService::Conversion::None) {
                const QString kinded = LawPaths::baseName(fileName) + QStringLiteral("(%1).Html")
                                           .arg(LawPaths::upperExtension(fileName).mid(1).toLower());
                if (!names.contains(kinded)) p = {kinded, false};
            }
        }
        row.storedName = p.storedName;
        if (p.taken) {
            if (row.status == Status::Ready) {
                row.status = Status::NameTaken;
                row.reason = QStringLiteral("目标类别中已有“%1”").arg(p.storedName);
            }
            if (row.choice == Choice::Import) row.choice = Choice::KeepBoth;
            if (row.choice == Choice::KeepBoth) {
                row.storedName = row.newFolders.isEmpty() ? docs.KeepBothNameOf(row.categoryPath, fileName, names) : QString();
                if (row.storedName.isEmpty()) {
                    // In a category still to be made only this import's names count.
                    const QString stored = DocumentService::StoredNameOf(fileName);
                    const QString base = LawPaths::baseName(stored), ext = stored.mid(base.size());
                    for (int n = 2; row.storedName.isEmpty() || names.contains(row.storedName); ++n)
                        row.storedName = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
                }
            }
        } else if (row.choice == Choice::Replace || row.choice == Choice::KeepBoth) {
            if (row.status != Status::Duplicate) row.choice = Choice::Import; // nothing to replace or keep beside
        }
        // What the import could not store is said now, not at its end.
        const QString folder = LawPaths::join(m_lawDir, row.categoryPath) + (row.newFolders.isEmpty() ? QString()
                                   : QLatin1Char('/') + row.newFolders.join(QLatin1Char('/')));
        if (const QString problem = DocumentService::StoredNameProblem(
                folder, row.storedName, DocumentService::ConversionOf(fileName) != DocumentService::Conversion::None);
            !problem.isEmpty()) {
            row.status = Status::BadName;
            row.reason = problem;
            continue;
        }
        names << row.storedName;
        if (tick) tick();
    }
}

void ImportService::Recheck(std::vector<Row> &rows)
{
    AdoConnection db;
    db.openSource(m_catalogue);
    assignNames(rows, db);
}

std::vector<ImportService::Row> ImportService::Scan(const QStringList &paths, const ScanOptions &options,
                                                    const Progress &progress)
{
    AdoConnection db;
    db.openSource(m_catalogue);
    CategoryService categories(db, m_lawDir);
    DocumentService docs(db, m_lawDir);
    const QStringList known = CommaText::Read(CallUnits::Load(m_settingsFile));

    std::vector<Found> found;
    for (const QString &p : paths) collect(p, found);
    std::vector<Row> rows(found.size());
    Ticker ticker(progress, int(found.size()));

    // Targets: existing categories as far as they go, the rest to be made at the import.
    QHash<QString, std::pair<QString, QString>> existing; // "parentId|name" -> (id, relFolder)
    for (size_t i = 0; i < found.size(); ++i) {
        Row &row = rows[i];
        row.source = found[i].source;
        if (!found[i].skipped.isEmpty()) {
            row.status = Status::Excluded;
            row.reason = found[i].skipped;
            row.choice = Choice::Skip;
        }
        row.categoryId = options.categoryId;
        row.categoryPath = options.categoryPath;
        if (options.subFolders == SubFolders::AsCategories) {
            for (const QString &name : found[i].folders) {
                if (!CategoryService::NameProblem(name).isEmpty()) break; // stays in the category above
                if (!row.newFolders.isEmpty()) {
                    row.newFolders << name;
                    continue;
                }
                const QString key = row.categoryId + QLatin1Char('|') + name;
                auto it = existing.constFind(key);
                if (it == existing.constEnd()) {
                    AdoQuery q(db);
                    LawSql::selectTypeByName(q, row.categoryId.toLongLong(), name);
                    std::pair<QString, QString> value;
                    if (!q.eof())
                        value = {q.fieldAsString(QStringLiteral("ObjID")),
                                 LawPaths::childRelative(row.categoryPath, q.fieldAsString(QStringLiteral("Objjc")))};
                    it = existing.insert(key, value);
                }
                if (it->first.isEmpty()) {
                    row.newFolders << name;
                } else {
                    row.categoryId = it->first;
                    row.categoryPath = it->second;
                }
            }
        }
        row.targetText = targetTextOf(options.categoryName, row.categoryPath, row.newFolders);
        ticker.tick();
    }

    // What the library holds of the dropped files' sizes, for the duplicate test (a page's
    // original, else the file): from the documents' stamps, so that no other document's file is
    // looked at. Documents without a stamp yet (an older library before the index's pass gave them
    // one) are looked at on disk as before.
    struct Held {
        QString file, shown;
        bool stamped = false;
        FileStamps::Candidate stamp;
    };
    std::multimap<qint64, Held> bySize;
    {
        std::vector<qint64> sizes;
        QSet<qint64> sizeSet;
        for (const Row &row : rows) {
            if (row.status == Status::Excluded) continue;
            const qint64 size = QFileInfo(row.source).size();
            if (size > 0 && !sizeSet.contains(size)) {
                sizeSet.insert(size);
                sizes.push_back(size);
            }
        }
        const auto shownOf = [](const QString &path, const QString &fileName) {
            return path.trimmed().isEmpty() ? fileName : path.trimmed() + QLatin1Char('\\') + fileName;
        };
        for (FileStamps::Candidate &c : FileStamps::WithSizes(db, sizes)) {
            ticker.tick();
            if (!DocumentService::StaysInLibrary(c.path, c.fileName)) continue;
            Held h;
            h.shown = shownOf(c.path, c.fileName);
            h.stamped = true;
            const qint64 size = c.stamp.size;
            h.stamp = std::move(c);
            bySize.emplace(size, std::move(h));
        }
        for (const FileStamps::Unstamped &u : FileStamps::WithoutStamp(db)) {
            ticker.tick();
            if (!DocumentService::StaysInLibrary(u.path, u.fileName)) continue;
            const QString compared = FileStamps::ContentFile(LawPaths::documentPath(m_lawDir, u.path, u.fileName));
            const qint64 size = QFileInfo(compared).size();
            if (!sizeSet.contains(size)) continue;
            bySize.emplace(size, Held{compared, shownOf(u.path, u.fileName), false, {}});
        }
    }

    // Each file read once, several at a time. The pages stay for the import, in a scratch folder
    // that a killed program's next start sweeps away.
    if (!m_pages || !m_pages->isValid()) {
        m_pages = std::make_shared<QTemporaryDir>(
            QDir::tempPath() + QStringLiteral("/zelvora-office-%1-XXXXXX").arg(qint64(QCoreApplication::applicationPid())));
        m_pageToken = QStringLiteral("zvpage-%1-").arg(QString::fromLatin1(
            QCryptographicHash::hash(QFileInfo(m_pages->path()).fileName().toUtf8() + QByteArray::number(QDateTime::currentMSecsSinceEpoch()),
                                     QCryptographicHash::Sha256).toHex().left(12)));
    }
    const QString pagesFolder = m_pages->isValid() ? m_pages->path() : QString();
    std::vector<QByteArray> hashes(rows.size());
    std::mutex libraryHashes;
    QHash<QString, QByteArray> hashed;
    QHash<qint64, QString> readDigests;       // of stamped documents without one, read in this scan
    std::vector<FileStamps::Candidate> toKeep; // those to store, once the workers are done
    std::atomic<bool> cancelled{false};
    // Two threads more than LibreOffice workers: while one thread reads a converted page's details
    // (or copies the next file), every worker's LibreOffice is converting another file.
    const int workers = options.workers > 0 ? options.workers : Office::WarmConverter::shared().Workers() + 2;
    // Scans are recognised on every core, not only on the converter's few workers.
    QStringList scans;
    for (const Row &row : rows)
        if (row.status != Status::Excluded) scans << row.source;
    const ScanText::Ahead recognisedAhead(scans, &cancelled);
    const qint64 askAbove = AskAboveBytes(m_settingsFile);
    auto work = [&](int i) {
        const Office::CancelScope cancelScope(&cancelled); // a cancel ends the conversion under way
        Row &row = rows[i];
        if (row.status == Status::Excluded) return; // never opened
        const QFileInfo info(row.source);
        bool ok = false;
        if (!info.isFile()) {
            row.status = Status::Unreadable;
            row.reason = QStringLiteral("找不到文件，或者它不是文件");
            return;
        }
        hashes[i] = hashOf(row.source, &ok);
        if (!ok) {
            row.status = Status::Unreadable;
            row.reason = QStringLiteral("无法读取文件");
            return;
        }
        if (info.size() == 0) {
            row.status = Status::Empty;
            row.reason = QStringLiteral("文件没有内容");
            return;
        }
        row.size = info.size();
        // Same bytes as a document of the library: by the stamp's digest where it has one (read
        // once and kept where not), else by reading the file.
        const QString digest = QString::fromLatin1(hashes[i].toHex());
        const auto range = bySize.equal_range(info.size());
        for (auto it = range.first; it != range.second && row.duplicateOf.isEmpty(); ++it) {
            const Held &held = it->second;
            if (held.stamped) {
                QString known = held.stamp.digest;
                if (!known.isEmpty()) {
                    // A file changed by another program since its stamp is read as it is now.
                    const QString file = FileStamps::ContentFile(LawPaths::documentPath(m_lawDir, held.stamp.path, held.stamp.fileName));
                    if (known == digest && FileStamps::Of(file) != held.stamp.stamp) known = FileStamps::DigestOf(file);
                } else {
                    {
                        std::lock_guard<std::mutex> lock(libraryHashes);
                        known = readDigests.value(held.stamp.id);
                    }
                    if (known.isEmpty()) {
                        bool current = false;
                        known = FileStamps::ReadDigest(m_lawDir, held.stamp, &current);
                        std::lock_guard<std::mutex> lock(libraryHashes);
                        readDigests.insert(held.stamp.id, known);
                        if (current) {
                            FileStamps::Candidate kept = held.stamp;
                            kept.digest = known;
                            toKeep.push_back(std::move(kept));
                        }
                    }
                }
                if (!known.isEmpty() && known == digest) row.duplicateOf = held.shown;
                continue;
            }
            QByteArray h;
            {
                std::lock_guard<std::mutex> lock(libraryHashes);
                h = hashed.value(held.file);
            }
            if (h.isEmpty()) {
                bool hok = false;
                h = hashOf(held.file, &hok);
                std::lock_guard<std::mutex> lock(libraryHashes);
                hashed.insert(held.file, h);
            }
            if (h == hashes[i]) row.duplicateOf = held.shown;
        }
        // A file above the size is asked about before the import, and not read for its details
        // now: a conversion of it could take the scan's whole time.
        if (info.size() > askAbove) {
            row.note = QStringLiteral("大文件：%1，开始导入时会先询问").arg(SizeText(info.size()));
            return;
        }
        // The text, for the details.
        QString text;
        const DocumentService::Conversion conversion = DocumentService::ConversionOf(info.fileName());
        const QString ext = LawPaths::upperExtension(info.fileName());
        try {
            if (conversion != DocumentService::Conversion::None) {
                if (pagesFolder.isEmpty()) throw ZError(QStringLiteral("无法建立转换用的临时文件夹：%1").arg(m_pages->errorString()));
                const QString base = m_pageToken + QString::number(m_pageCount++);
                const QString page = pagesFolder + QLatin1Char('/') + base + QStringLiteral(".Html");
                const qint64 size = info.size(), time = info.lastModified().toMSecsSinceEpoch();
                Office::WarmConverter::shared().Convert(conversion == DocumentService::Conversion::Word ? Office::Kind::Word
                                                                                                         : Office::Kind::Excel,
                                                        row.source, page, base);
                text = DocumentDetails::FileText(page);
                row.page = page;
                row.pageSourceSize = size;
                row.pageSourceTime = time;
            } else if (ext == QLatin1String(".PDF") || ScanText::IsPicture(row.source)) {
                // A scan's pages are recognised here; their text reads like any other.
                const QString cached = ScanText::TextFile(row.source, &cancelled);
                if (!cached.isEmpty()) text = readTextFile(cached);
                row.recognisedPages = ScanText::RecognisedPages(row.source);
                // Imported all the same, but no search will find it: the clerk is told now.
                if (!cancelled) row.note = ScanText::NoTextNote(row.source, cached);
            } else {
                text = DocumentDetails::FileText(row.source);
            }
        } catch (const Office::Cancelled &) {
            hashes[i].clear(); // not read: left out with the rows the cancel stopped
            return;
        } catch (const ZError &e) {
            // A protected file is a whole container with encrypted contents; anything else that
            // LibreOffice cannot open is damaged (the converter's message names both).
            row.status = OfficeFile::StateOf(row.source) == OfficeFile::State::Protected ? Status::Protected : Status::Damaged;
            row.reason = e.message();
            return;
        }
        const DocumentDetails::Found d = DocumentDetails::Read(text, known);
        row.queryWord = d.queryWord;
        row.callUnit = d.callUnit;
        row.callCode = d.callCode;
        row.callDate = d.callDate;
        if (!d.queryWord.isEmpty()) row.readFields << QStringLiteral("QueryWord");
        if (!d.callUnit.isEmpty()) row.readFields << QStringLiteral("CallUnit");
        if (!d.callCode.isEmpty()) row.readFields << QStringLiteral("CallCode");
        if (!d.callDate.isEmpty()) row.readFields << QStringLiteral("CallDate");
        row.doubts = d.doubts;
        const DocumentDetails::ValidityHints hints = DocumentDetails::ReadValidity(text);
        row.validitySuggestion = DocumentDetails::ValiditySuggestion(hints, QDate::currentDate());
        if (QDate::fromString(hints.validFrom, QStringLiteral("yyyyMMdd")) > QDate::currentDate()) row.suggestedSince = hints.validFrom;
        row.suggestedRepeals = hints.repeals;
        row.suggestedRepealCodes = hints.repealCodes;
        // Read from recognised text: a character may be misread, so every such detail is checked.
        if (row.recognisedPages > 0)
            for (const QString &field : std::as_const(row.readFields))
                if (!row.doubts.contains(field)) row.doubts.insert(field, QStringLiteral("取自扫描件识别出的文字，个别字可能认错"));
    };
    const int total = int(rows.size());
    runParallel(total, workers, work,
                [&](int done) { return !progress || progress(done, total, QString()); }, cancelled);
    // The digests read for the duplicate test are kept, so no later import reads those files again.
    try {
        FileStamps::StoreDigests(db, toKeep);
    } catch (const ZError &) {
        // A busy catalogue: they are read again next time.
    }
    if (cancelled) {
        // The rows not read yet are left out.
        std::vector<Row> kept;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!hashes[i].isEmpty() || rows[i].status != Status::Ready) kept.push_back(rows[i]);
        rows.swap(kept);
        hashes.resize(rows.size());
    }

    // Same bytes twice in this import: the later ones are flagged.
    QHash<QByteArray, QString> first;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        if (!row.importable() || hashes[i].isEmpty()) continue;
        if (row.duplicateOf.isEmpty()) {
            auto it = first.constFind(hashes[i]);
            if (it != first.constEnd()) row.duplicateOf = *it;
            else first.insert(hashes[i], row.source);
        }
        if (!row.duplicateOf.isEmpty()) {
            row.status = Status::Duplicate;
            row.reason = QStringLiteral("与“%1”内容相同").arg(row.duplicateOf);
            row.choice = Choice::Skip;
        }
    }
    assignNames(rows, db, [&] { ticker.tick(); });
    return rows;
}

// The validity suggestions the clerk kept, once their documents are in: a later date sets 尚未生效
// on the new document; a repealed document is found by the number written beside its title when
// exactly one other document of the library has that number (brackets and digit widths as the
// list's order reads them), else by a title that names exactly one other document (its subject or
// its name without the extension), and set 已废止, changed by the new one. A number or title that
// names none or several is left for the clerk. A failure here loses nothing: the documents are in.
void ImportService::applyKeptValidity(const std::vector<Row> &rows, const std::vector<std::pair<int, QString>> &kept)
{
    try {
        AdoConnection db;
        db.openSource(m_catalogue);
        Validity::Service validity(db);
        for (const auto &[index, id] : kept) {
            const Row &row = rows[size_t(index)];
            if (id.isEmpty()) continue;
            if (!row.suggestedSince.isEmpty())
                validity.Set({id}, {Validity::State::NotYetInForce, row.suggestedSince, QString()});
            for (qsizetype i = 0; i < row.suggestedRepeals.size(); ++i) {
                const QString &title = row.suggestedRepeals[i];
                const QString code = i < row.suggestedRepealCodes.size() ? row.suggestedRepealCodes[i] : QString();
                const QString codeKey = code.isEmpty() ? QString() : ListColumns::CallCodeOrderText(code);
                AdoQuery q(db);
                q.open(QStringLiteral("select ID, FileName, QueryWord, CallCode from LawInfo where ID <> ?"), {id.toLongLong()});
                QStringList byCode, byTitle;
                for (; !q.eof(); q.next()) {
                    const QString other = q.fieldAsString(QStringLiteral("ID"));
                    if (!codeKey.isEmpty() && byCode.size() < 2
                        && ListColumns::CallCodeOrderText(q.fieldAsString(QStringLiteral("CallCode"))) == codeKey)
                        byCode << other;
                    if (title.isEmpty() || byTitle.size() >= 2) continue;
                    const QString name = q.fieldAsString(QStringLiteral("FileName"));
                    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                    if ((dot > 0 ? name.left(dot) : name) == title || q.fieldAsString(QStringLiteral("QueryWord")) == title)
                        byTitle << other;
                }
                if (byCode.size() == 1) validity.Set(byCode, {Validity::State::Repealed, QString(), id});
                else if (byTitle.size() == 1) validity.Set(byTitle, {Validity::State::Repealed, QString(), id});
            }
        }
    } catch (const ZError &) {
        // Left for the clerk to set by hand.
    }
}

ImportService::Report ImportService::Import(std::vector<Row> rows, const Progress &progress)
{
    Report report;
    AdoConnection db;
    db.openSource(m_catalogue);
    CategoryService categories(db, m_lawDir);

    Ticker ticker(progress, int(rows.size()));
    // Which rows go in.
    std::vector<int> todo;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        Outcome o{row.source, row.storedName, row.targetText, QString()};
        if (row.status == Status::Excluded) {
            o.reason = row.reason;
            report.skipped.push_back(o);
        } else if (!row.importable()) {
            o.reason = row.reason.isEmpty() ? StatusText(row.status) : row.reason;
            report.failed.push_back(o);
        } else if (row.choice == Choice::Skip) {
            o.reason = row.status == Status::Duplicate ? row.reason : QStringLiteral("按选择跳过");
            report.skipped.push_back(o);
        } else if (const QString problem = DetailsProblem(row); !problem.isEmpty()) {
            o.reason = problem;
            report.failed.push_back(o);
        } else {
            todo.push_back(int(i));
        }
    }

    // The categories of the sub-folders, made once each, top-down.
    QHash<QString, std::pair<QString, QString>> made; // parentId|name -> (id, relFolder)
    std::vector<int> ready;
    for (int i : todo) {
        Row &row = rows[i];
        QString problem;
        for (const QString &name : row.newFolders) {
            const QString key = row.categoryId + QLatin1Char('|') + name;
            auto it = made.constFind(key);
            if (it == made.constEnd()) {
                try {
                    AdoQuery q(db);
                    LawSql::selectTypeByName(q, row.categoryId.toLongLong(), name);
                    if (!q.eof()) {
                        it = made.insert(key, {q.fieldAsString(QStringLiteral("ObjID")),
                                               LawPaths::childRelative(row.categoryPath, q.fieldAsString(QStringLiteral("Objjc")))});
                    } else {
                        problem = categories.AddProblem(row.categoryId, name);
                        if (!problem.isEmpty()) break;
                        const TMyData data = categories.Add(row.categoryId, row.categoryPath, name);
                        report.newCategories << data.RelFolder;
                        report.madeCategories.push_back({row.categoryId, name, data});
                        it = made.insert(key, {data.RowId, data.RelFolder});
                    }
                } catch (const ZError &e) {
                    problem = e.message();
                    break;
                }
            }
            row.categoryId = it->first;
            row.categoryPath = it->second;
        }
        if (!problem.isEmpty()) {
            report.failed.push_back({row.source, row.storedName, row.targetText, QStringLiteral("无法建立类别：") + problem});
            continue;
        }
        row.newFolders.clear();
        ready.push_back(i);
        ticker.tick();
    }
    // Names in categories that existed before the scan may have been taken meanwhile.
    {
        std::vector<Row> pending;
        for (int i : ready) pending.push_back(rows[i]);
        assignNames(pending, db, [&] { ticker.tick(); });
        for (size_t k = 0; k < ready.size(); ++k) rows[ready[k]] = pending[k];
    }

    std::mutex commitLock;
    std::mutex reportLock;
    std::atomic<bool> cancelled{false};
    std::vector<Outcome> added(rows.size()), failed(rows.size());
    std::vector<std::pair<int, QString>> kept; // rows whose validity suggestion the clerk kept -> the new ID
    std::vector<char> state(rows.size(), 0); // 1 added, 2 failed, 3 not done
    const bool layer = ScanLayer::Enabled(m_settingsFile);
    std::atomic<int> searchable{0};
    QSet<QString> units;
    const int workers = Office::WarmConverter::shared().Workers();
    auto work = [&](int k) {
        const Office::CancelScope cancelScope(&cancelled); // a cancel ends the conversion under way
        Row &row = rows[ready[k]];
        const int index = ready[k];
        Outcome o{row.source, row.storedName, row.targetText, QString(), row.note};
        // A connection of this worker's own, closed when the worker's thread ends.
        thread_local std::unique_ptr<AdoConnection> conn;
        if (!conn) conn = std::make_unique<AdoConnection>();
        if (!conn->isOpen()) {
            try {
                conn->openSource(m_catalogue);
            } catch (const ZError &e) {
                // The file fails with the reason; the next file tries the catalogue again.
                o.reason = e.message();
                state[index] = 2;
                failed[index] = o;
                return;
            }
        }
        DocumentService docs(*conn, m_lawDir);
        DocumentService::AddRequest request{row.source, row.categoryId, row.categoryPath, row.queryWord,
                                            row.callUnit, row.callCode, row.callDate};
        // The scan's page while the source is as it was then; else a conversion now.
        QString page;
        if (!row.page.isEmpty()) {
            const QFileInfo now(row.source);
            if (now.size() == row.pageSourceSize && now.lastModified().toMSecsSinceEpoch() == row.pageSourceTime) page = row.page;
        }
        try {
            DocumentService::Made m = docs.Make(request, row.storedName, row.choice == Choice::Replace, 180000, page);
            std::lock_guard<std::mutex> lock(commitLock);
            if (cancelled) {
                docs.Abandon(m);
                state[index] = 3;
                return;
            }
            const DocumentService::AddResult r = docs.Commit(m);
            o.storedName = r.storedName;
            if (row.keepValidity && !row.validitySuggestion.isEmpty()) kept.push_back({index, r.id});
            state[index] = 1;
            added[index] = o;
        } catch (const ZError &e) {
            if (cancelled) { // ended by the cancel: taken back, as a file not begun
                state[index] = 3;
                return;
            }
            o.reason = e.message();
            state[index] = 2;
            failed[index] = o;
            return;
        }
        // The PDF text cache is filled now, so the first full-text search only reads it.
        if (LawPaths::upperExtension(row.storedName) == QLatin1String(".PDF"))
            PdfText::CachedTextFile(LawPaths::join(m_lawDir, row.categoryPath, row.storedName));
        // A scan's recognised text goes with the copy (the same bytes), or is recognised now.
        ScanText::CarryOver(row.source, LawPaths::join(m_lawDir, row.categoryPath, row.storedName), &cancelled);
        // A scanned PDF is kept searchable (the setting's default), the scan beside it as it came.
        if (layer && !cancelled && LawPaths::upperExtension(o.storedName) == QLatin1String(".PDF")
            && ScanLayer::MakeSearchable(m_lawDir, row.categoryPath, o.storedName, &cancelled) == ScanLayer::Outcome::Searchable)
            ++searchable;
        if (!row.callUnit.isEmpty()) {
            std::lock_guard<std::mutex> lock(reportLock);
            units.insert(row.callUnit);
        }
    };
    const int total = int(ready.size());
    runParallel(total, workers, work,
                [&](int done) { return !progress || progress(done, total, QString()); }, cancelled);
    report.cancelled = cancelled;
    report.searchable = searchable;
    if (!kept.empty()) applyKeptValidity(rows, kept);
    for (int i : ready) {
        if (state[i] == 1) {
            report.added.push_back(added[i]);
            if (rows[size_t(i)].recognisedPages > 0) {
                ++report.scans;
                report.recognisedPages += rows[size_t(i)].recognisedPages;
            }
        }
        else if (state[i] == 2) report.failed.push_back(failed[i]);
        else report.skipped.push_back({rows[i].source, rows[i].storedName, rows[i].targetText, QStringLiteral("导入已取消")});
    }
    // One LibreOffice stays warm for the next add; the others give their memory back.
    Office::WarmConverter::shared().KeepAtMost(1);
    DropPages();
    QStringList sortedUnits(units.begin(), units.end());
    sortedUnits.sort();
    // The documents are in by now: a settings file that cannot be written costs only the
    // remembered units, and the report says so after what landed.
    try {
        for (const QString &u : sortedUnits) CallUnits::Save(m_settingsFile, u);
    } catch (const ZError &e) {
        report.warnings << QStringLiteral("发文单位没有记住：%1").arg(e.message());
    }
    return report;
}

void ImportService::DropPages()
{
    m_pages.reset();
}

QString ImportService::Report::Text() const
{
    // Places are written as the review table shows them: the folders of this system, with "/".
    QString text = QStringLiteral("导入%1：增加 %2 个文件，跳过 %3 个，失败 %4 个。\n")
                       .arg(cancelled ? QStringLiteral("已取消") : QStringLiteral("完成"))
                       .arg(added.size())
                       .arg(skipped.size())
                       .arg(failed.size());
    if (scans > 0)
        text += QStringLiteral("其中扫描件 %1 个，共 %2 页的文字由识别得到，请核对读出的文号和日期。\n").arg(scans).arg(recognisedPages);
    if (searchable > 0)
        text += QStringLiteral("%1 个扫描的 PDF 已加上识别出的文字层，可在文档中查找和复制文字；原扫描件保存在各自的附属文件夹中。\n").arg(searchable);
    if (!newCategories.isEmpty())
        text += QStringLiteral("新建类别：%1\n").arg(newCategories.join(QStringLiteral("，")).replace(QLatin1Char('\\'), QLatin1Char('/')));
    auto section = [&text](const QString &title, const std::vector<Outcome> &list, bool withReason) {
        if (list.empty()) return;
        text += QLatin1Char('\n') + title + QLatin1Char('\n');
        for (const Outcome &o : list) {
            text += QStringLiteral("  ") + QDir::toNativeSeparators(o.source);
            if (!withReason)
                text += QStringLiteral(" → ") + QString(o.targetText).replace(QLatin1Char('\\'), QLatin1Char('/')) +
                        (o.targetText.isEmpty() ? QString() : QStringLiteral("/")) + o.storedName;
            if (!withReason && !o.note.isEmpty()) text += QStringLiteral("（") + o.note + QStringLiteral("）");
            else if (!o.reason.isEmpty()) text += QStringLiteral("：") + QString(o.reason).replace(QLatin1Char('\n'), QLatin1Char(' '));
            text += QLatin1Char('\n');
        }
    };
    section(QStringLiteral("已增加："), added, false);
    section(QStringLiteral("已跳过："), skipped, true);
    section(QStringLiteral("失败："), failed, true);
    if (!warnings.isEmpty()) {
        text += QStringLiteral("\n注意：\n");
        for (const QString &w : warnings) text += QStringLiteral("  ") + QString(w).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return text;
}
