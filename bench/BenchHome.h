#pragma once
// A benchmark's own settings, caches and data, never the user's: the XDG folders pointed into a
// temporary folder that goes with the benchmark. Call before the application is made.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

inline void UseOwnHome(const QTemporaryDir &home)
{
    for (const char *dir : {"cache", "config", "data"}) {
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
        qputenv((QByteArray("XDG_") + QByteArray(dir).toUpper() + "_HOME").constData(),
                QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(dir)));
    }
}
