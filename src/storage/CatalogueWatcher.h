#pragma once
// Tells a program that another program changed the shared catalogue: on the server through
// LISTEN/NOTIFY (every change transaction notifies on commit), on the library file through its
// change counter (PRAGMA data_version), read every few seconds. The program's own changes are
// not reported.
#include <QObject>
#include <QPointer>
#include <QTimer>

class AdoConnection;
class QSqlDriver;

class CatalogueWatcher : public QObject {
    Q_OBJECT
public:
    explicit CatalogueWatcher(AdoConnection &db, int intervalMs = 2000, QObject *parent = nullptr);

    // Reads the counter (or subscribes again after a reconnect) now; the timer does it regularly.
    // A server connection found lost (the server restarted, or ended it) is opened again, at most
    // every few seconds while the server stays away, and the program then reads the whole state
    // once: what others changed meanwhile went unheard.
    void poll();

signals:
    void changed();

private:
    void onNotification(const QString &name, int source, const QVariant &payload);

    AdoConnection &m_db;
    QTimer m_timer;
    qint64 m_dataVersion = -1;
    int m_generation = -1;
    QPointer<QSqlDriver> m_driver;
    qint64 m_retryAt = 0; // when a lost server connection is tried again (ms since the epoch)
};
