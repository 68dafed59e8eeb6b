/*
 * Keeps view values in a per-user ini file, opened afresh by each call, under a group derived from
 * the application folder.
 */
#include "storage/ViewMemory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelvora"), QStringLiteral("view"));
}

} // namespace

ViewMemory::ViewMemory(const QString &appDir)
{
    // A group name from the folder's path: any path, however odd, gives a plain key.
    const QString canonical = QFileInfo(appDir).absoluteFilePath();
    // Links are not resolved, so the same folder reached through a link gets a group of its own.
    m_group = QStringLiteral("library-") +
              QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QVariant ViewMemory::value(const QString &key, const QVariant &fallback) const
{
    QSettings s = userSettings();
    s.beginGroup(m_group);
    return s.value(key, fallback);
}

bool ViewMemory::setValue(const QString &key, const QVariant &value)
{
    QSettings s = userSettings();
    s.beginGroup(m_group);
    // An unchanged value costs no write.
    if (s.value(key) == value) return true;
    s.setValue(key, value);
    s.endGroup();
    // Writes now, so that status() below can report a failed write.
    s.sync();
    return s.status() == QSettings::NoError;
}

QString ViewMemory::fileName()
{
    return userSettings().fileName();
}
