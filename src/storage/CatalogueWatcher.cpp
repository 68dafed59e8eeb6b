/*
 * Turns two kinds of change signal into changed(), driven by a timer. Each poll compares the
 * connection's generation with the last one seen. On a server a difference means subscribing
 * again, after which notifications arrive by themselves; on a file the stored counter value
 * decides.
 */
#include "storage/CatalogueWatcher.h"

#include "storage/LawDatabase.h"

#include <QSqlDriver>
#include <QSqlQuery>

namespace {
const QString kChannel = QStringLiteral("zelvora_catalogue");
}

CatalogueWatcher::CatalogueWatcher(AdoConnection &db, int intervalMs, QObject *parent) : QObject(parent), m_db(db)
{
    connect(&m_timer, &QTimer::timeout, this, &CatalogueWatcher::poll);
    m_timer.start(intervalMs);
    poll();
}

void CatalogueWatcher::poll()
{
    // Between the statements of a change the counter would only report the program's own work.
    if (!m_db.isOpen() || m_db.inTransaction()) return;
    QSqlDatabase db = m_db.database();
    // -1 means no poll has got through yet, so the first opening is not a reopening.
    const bool reopened = m_generation != -1 && m_generation != m_db.generation();
    if (m_db.onServer()) {
        if (m_generation != m_db.generation()) {
            QSqlDriver *driver = db.driver();
            // A reconnect may keep the driver object, and connecting it twice would emit changed()
            // twice per notification.
            if (driver != m_driver) {
                m_driver = driver;
                connect(driver, &QSqlDriver::notification, this,
                    [this](const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload) {
                        onNotification(name, int(source), payload);
                    });
            }
            driver->subscribeToNotification(kChannel);
            m_generation = m_db.generation();
            // Whatever others did while the connection was down went unheard.
            if (reopened) emit changed();
        }
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("pragma data_version")) || !q.next()) return;
    const qint64 version = q.value(0).toLongLong();
    q.finish();
    // Counter values compare only within one connection: 5 then 7 emits once, but 5, a reopening,
    // then 2 only stores the 2.
    const bool first = m_dataVersion == -1 || reopened;
    m_generation = m_db.generation();
    if (version != m_dataVersion) {
        m_dataVersion = version;
        if (!first) emit changed();
    }
}

void CatalogueWatcher::onNotification(const QString &name, int source, const QVariant &)
{
    if (name == kChannel && source == int(QSqlDriver::OtherSource)) emit changed();
}
