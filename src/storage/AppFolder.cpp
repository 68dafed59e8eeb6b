#include "storage/AppFolder.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef ZELVORA_DATA_FROM_BIN
#define ZELVORA_DATA_FROM_BIN "../share/zelvora"
#endif

namespace AppFolder {
namespace {

const QString kDatabase = QStringLiteral("Law.mdb");
const QString kSettings = QStringLiteral("LawConfig.ini");

QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

bool isInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path), f = QDir::cleanPath(folder);
    return p == f || p.startsWith(withSlash(f));
}

constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
    QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Copies a file to a scratch name in `folder`, then gives it the name `target` without replacing
// anything: a copy cut short never carries the target's name. False when it could not be written;
// true also when another start placed the target meanwhile.
bool placeCopy(const QString &source, const QString &folder, const QString &target, QString *why)
{
    const QString scratch = FolderOps::ScratchPath(folder);
    if (!QFile::copy(source, scratch)) {
        QFile::remove(scratch);
        *why = QStringLiteral("无法写入“%1”").arg(target);
        return false;
    }
    QFile::setPermissions(scratch, kPrivateFile);
    if (!FolderOps::RenameNoReplace(scratch, target)) {
        QFile::remove(scratch);
        if (!FolderOps::ExistsNoFollow(target)) {
            *why = QStringLiteral("无法写入“%1”").arg(target);
            return false;
        }
    }
    return true;
}

// The library of an earlier build in `legacyDir`, copied into `userData`. Returns false when there
// is none to take over (no database there, or one with no rows); the caller then starts from the
// supplied database.
bool takeOver(const QString &legacyDir, const QString &userData, Place &place)
{
    const QString legacyDb = legacyDir + QLatin1Char('/') + kDatabase;
    if (!QFileInfo(legacyDb).isFile()) return false;

    AdoConnection legacy;
    try {
        legacy.open(legacyDb);
        if (!LawSql::holdsLibraryRows(legacy)) return false;
    } catch (const ZError &e) {
        place.notice = QStringLiteral("以前版本的数据库“%1”无法读取（%2），没有复制；已在“%3”新建空的数据库。该文件未作任何改动。")
                           .arg(legacyDb, e.message(), userData);
        return false;
    }

    const QString legacyIni = legacyDir + QLatin1Char('/') + kSettings;
    QString legacyLib = IniFile::readString(legacyIni, QStringLiteral("Config"), QStringLiteral("LawDir"), QString());
    const bool namedInSettings = !legacyLib.isEmpty();
    if (!namedInSettings) legacyLib = legacyDir + QStringLiteral("/Law");
    // A library elsewhere is safe where it is and stays there; one inside the build folder moves
    // with the database.
    const bool libraryInside = isInside(legacyLib, legacyDir);
    const QString lib = userData + QStringLiteral("/Law");
    auto failed = [&](const QString &what) {
        place.error = QStringLiteral("无法将以前版本的政策法规库从“%1”复制到“%2”：%3。原来的文件未作任何改动，下次启动时将再试一次")
                          .arg(legacyDir, userData, what);
        return true;
    };

    if (libraryInside && FolderOps::IsRealFolder(legacyLib)) {
        bool placed = false;
        if (!FolderOps::ExistsNoFollow(lib)) {
            const QString scratch = FolderOps::ScratchPath(userData);
            const FolderOps::CopyReport r = FolderOps::CopyFolderTree(legacyLib, scratch, true);
            if (!r.complete()) {
                FolderOps::DeleteFolderTree(scratch, true);
                return failed(QStringLiteral("“%1”未能复制").arg(r.failed.value(0, legacyLib)));
            }
            placed = FolderOps::RenameNoReplace(scratch, lib);
            if (!placed) FolderOps::DeleteFolderTree(scratch, true);
        }
        // A library folder there already (a start cut short after placing it, or another start):
        // what is missing is added, nothing is replaced.
        if (!placed) {
            if (!FolderOps::IsRealFolder(lib)) return failed(QStringLiteral("“%1”已被占用").arg(lib));
            const FolderOps::CopyReport r = FolderOps::MergeFolderTree(legacyLib, lib);
            if (!r.complete()) return failed(QStringLiteral("“%1”未能复制").arg(r.failed.value(0, legacyLib)));
        }
    }

    const QString ini = userData + QLatin1Char('/') + kSettings;
    if (QFileInfo(legacyIni).isFile() && !FolderOps::ExistsNoFollow(ini)) {
        QString why;
        if (!placeCopy(legacyIni, userData, ini, &why)) return failed(why);
        try {
            if (libraryInside && namedInSettings)
                IniFile::writeString(ini, QStringLiteral("Config"), QStringLiteral("LawDir"), QString());
        } catch (const ZError &e) {
            return failed(e.message());
        }
    }

    // The database comes last: while it is missing, the next start takes over again.
    const QString db = userData + QLatin1Char('/') + kDatabase;
    const QString scratch = FolderOps::ScratchPath(userData);
    try {
        LawSql::copyDatabaseTo(legacy, scratch);
    } catch (const ZError &e) {
        QFile::remove(scratch);
        return failed(e.message());
    }
    legacy.close();
    QFile::setPermissions(scratch, kPrivateFile);
    if (!FolderOps::RenameNoReplace(scratch, db)) {
        QFile::remove(scratch);
        if (!FolderOps::ExistsNoFollow(db)) return failed(QStringLiteral("无法写入“%1”").arg(db));
        return true; // another start was quicker; its database stands
    }
    QString where = lib;
    if (!libraryInside) where = legacyLib;
    place.notice = QStringLiteral("已将以前版本保存在“%1”中的政策法规库复制到“%2”，今后的数据都保存在这里；文件库为“%3”。"
                                  "原来的文件仍在原处，未作任何改动。")
                       .arg(legacyDir, userData, where);
    return true;
}

// The build folder that a build tree's marker names (relative to the data folder, on its first
// line); the folder two levels up when it names none.
QString buildFolder(const QString &dataDir, const QString &marker)
{
    QFile f(marker);
    QString rel;
    if (f.open(QIODevice::ReadOnly)) rel = QString::fromUtf8(f.readLine(4096)).trimmed();
    if (rel.isEmpty() || QDir::isAbsolutePath(rel)) rel = QStringLiteral("../..");
    return QDir::cleanPath(dataDir + QLatin1Char('/') + rel);
}

} // namespace

QString DataFolderFromProgram() { return QStringLiteral(ZELVORA_DATA_FROM_BIN); }

QString HelperProgram(const QString &programDir, const QString &name)
{
    const QString beside = programDir + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile()) return beside;
    const QString installed =
        QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(ZELVORA_LIBEXEC_FROM_BIN) + QLatin1Char('/') + name);
    if (QFileInfo(installed).isFile()) return installed;
    return beside;
}

QString UserDataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Zelvora");
}

Place Resolve(const QString &programFile, const QString &userDataFolder)
{
    Place place;
    const QString programDir = withSlash(QFileInfo(programFile).absolutePath());
    if (QFileInfo::exists(programDir + kDatabase)) {
        place.mode = Mode::Portable;
        place.appDir = programDir;
        return place;
    }
    const QString dataDir = QDir::cleanPath(programDir + DataFolderFromProgram());
    const QString supplied = dataDir + QLatin1Char('/') + kDatabase;
    if (!QFileInfo(supplied).isFile()) {
        place.mode = Mode::Missing;
        place.appDir = programDir;
        return place;
    }

    place.mode = Mode::Installed;
    QString user = QDir::cleanPath(userDataFolder);
    place.appDir = withSlash(user);
    const QString db = user + QLatin1Char('/') + kDatabase;
    if (FolderOps::ExistsNoFollow(db)) return place;

    QString why;
    if (!FolderOps::MakeFolderPath(user, &why)) {
        place.error = why;
        return place;
    }
    const QString marker = dataDir + QLatin1Char('/') + QLatin1String(kBuildTreeMarker);
    if (QFileInfo(marker).isFile() && takeOver(buildFolder(dataDir, marker), user, place)) return place;
    if (!placeCopy(supplied, user, db, &why))
        place.error = QStringLiteral("无法建立数据库：%1").arg(why);
    return place;
}

} // namespace AppFolder
