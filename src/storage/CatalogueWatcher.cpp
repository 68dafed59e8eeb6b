#include "storage/CatalogueWatcher.h"

#include "storage/Errors.h"
#include "storage/LawDatabase.h"

#include <QDateTime>

#include <QSqlDriver>
#include <QSqlQuery>

namespace {
const QString kChannel = AdoConnection::changeChannel();
// How often a lost server is tried again: each try may wait for the connection timeout.
constexpr qint64 kRetryMs = 5000;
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
    if (m_db.inTransaction() || m_db.generation() == 0) return;
    if (m_db.onServer() && m_db.serverConnectionLost()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now < m_retryAt) return;
        try {
            m_db.ensureConnected();
        } catch (const ZError &) {
            m_retryAt = now + kRetryMs;
            return;
        }
    }
    if (!m_db.isOpen()) return;
    QSqlDatabase db = m_db.database();
    const bool reopened = m_generation != -1 && m_generation != m_db.generation();
    if (m_db.onServer()) {
        // Notices that came in with a statement's answer wait in libpq until the socket stirs.
        if (m_generation == m_db.generation() && m_db.takeChangeNotices() > 0) emit changed();
        if (m_generation != m_db.generation()) {
            QSqlDriver *driver = db.driver();
            if (driver != m_driver) {
                m_driver = driver;
                connect(driver, &QSqlDriver::notification, this,
                    [this](const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload) {
                        onNotification(name, int(source), payload);
                    });
            }
            {
                AdoConnection::ServerWait wait(m_db);
                driver->subscribeToNotification(kChannel);
            }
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
