#include "library/ScanLayer.h"

#include "library/DocumentService.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace ScanLayer {
namespace {

struct Stamp {
    qint64 size = -1, seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp &o) const { return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds; }
};

Stamp stampOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20), y = fb.read(1 << 20);
        if (x != y || x.isEmpty()) return x == y && fa.atEnd();
    }
    return fb.atEnd();
}

bool swapIn(const QString &made, const QString &document)
{
    return std::rename(QFile::encodeName(made).constData(), QFile::encodeName(document).constData()) == 0;
}

} // namespace

bool Enabled(const QString &settingsFile)
{
    return IniFile::readString(settingsFile, QStringLiteral("Config"), QStringLiteral("ScanTextLayer"), QStringLiteral("1"))
           != QLatin1String("0");
}

Outcome MakeSearchable(const QString &lawDir, const QString &relFolder, const QString &storedName,
                       const std::atomic<bool> *cancel)
{
    if (LawPaths::upperExtension(storedName) != QLatin1String(".PDF") || !DocumentService::StaysInLibrary(relFolder, storedName))
        return Outcome::NotNeeded;
    const QString document = LawPaths::documentPath(lawDir, relFolder, storedName);
    const QFileInfo info(document);
    if (info.isSymLink() || !info.isFile() || ScanText::RecognisedPages(document) <= 0 || ScanText::Lines(document).empty())
        return Outcome::NotNeeded;
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const QString companionName = LawPaths::baseName(storedName) + QStringLiteral(".files");
    const QString companion = folder + companionName;
    // Something else of the companion's name (a file, a link) is left alone, and so is the scan.
    if (FolderOps::ExistsNoFollow(companion) && !FolderOps::IsRealFolder(companion)) return Outcome::Failed;
    const bool companionNew = !FolderOps::ExistsNoFollow(companion);
    const QString original = companion + QLatin1Char('/') + storedName;
    const Stamp before = stampOf(document);
    const QString made = FolderOps::ScratchPath(folder);

    std::optional<Journal::Intent> intent;
    try {
        intent.emplace(lawDir, QString::fromLatin1(kIntentKind),
                       Journal::Fields{{QStringLiteral("document"), document},
                                       {QStringLiteral("made"), made},
                                       {QStringLiteral("original"), original},
                                       {QStringLiteral("companionNew"), companionNew ? QStringLiteral("1") : QStringLiteral("0")}});
    } catch (const ZError &) {
        return Outcome::Failed; // without its intent the change does not start
    }
    auto takeBack = [&] {
        QFile::remove(made);
        if (companionNew && FolderOps::IsRealFolder(companion)) {
            QFile::remove(original);
            QDir().rmdir(companion);
        }
        intent->finish();
        return Outcome::Failed;
    };
    const ScanText::Layer layered = ScanText::WriteSearchable(document, made, cancel);
    if (layered != ScanText::Layer::Written) {
        takeBack();
        return layered == ScanText::Layer::Nothing ? Outcome::NotNeeded : Outcome::Failed;
    }
    StepHook::Reached("scan-layer.made");
    try {
        QString error;
        if (companionNew && !FolderOps::MakeFolderPath(companion, &error)) throw ZError(error);
        // The scan as it came, beside the copy, before the copy takes its place.
        if (FolderOps::ExistsNoFollow(original)) {
            if (!QFileInfo(original).isFile() || QFileInfo(original).isSymLink()) throw ZError(QString());
            // The original of a document this one replaced: it goes, the new one comes.
            if (!QFile::remove(original)) throw ZError(QString());
        }
        FolderOps::CopyFileChecked(document, original);
    } catch (const ZError &) {
        return takeBack();
    }
    // The kept scan takes the recognised text along (the cache knows a file by its path and time),
    // so that the copy can take it from there whenever it is swapped in.
    ScanText::Adopt(document, original);
    StepHook::Reached("scan-layer.kept");
    // The scan must still be the one recognised and kept: another clerk may have replaced it.
    if (!(stampOf(document) == before) || !sameBytes(document, original) || (cancel && cancel->load())) return takeBack();
    if (!swapIn(made, document)) return takeBack();
    FolderOps::SyncFileSystem(folder);
    StepHook::Reached("scan-layer.swapped");
    // The copy is searched by the scan's recognised text and its own text is read once now.
    ScanText::Adopt(original, document);
    PdfText::CachedTextFile(document);
    intent->finish();
    return Outcome::Searchable;
}

bool Mend(const QString &lawDir, const QMap<QString, QString> &f)
{
    const QString document = f.value(QStringLiteral("document")), made = f.value(QStringLiteral("made")),
                  original = f.value(QStringLiteral("original"));
    // Every path of the intent lies in the library; one that does not was not written here.
    const QString root = lawDir.endsWith(QLatin1Char('/')) ? lawDir : lawDir + QLatin1Char('/');
    for (const QString &p : {document, made, original})
        if (!p.startsWith(root) || p.contains(QLatin1String("/../"))) return true;
    if (FolderOps::ExistsNoFollow(made)) {
        // Never swapped in: the document is the scan as it came.
        QFile::remove(made);
        if (f.value(QStringLiteral("companionNew")) == QLatin1String("1") && QFileInfo(document).isFile()) {
            const QString companion = QFileInfo(original).absolutePath();
            if (sameBytes(document, original)) QFile::remove(original);
            QDir().rmdir(companion);
        }
        return true;
    }
    // Swapped in: the copy keeps the scan's text (the cache may have missed it).
    if (QFileInfo(original).isFile() && QFileInfo(document).isFile() && !sameBytes(document, original))
        ScanText::Adopt(original, document);
    return true;
}

} // namespace ScanLayer
