// Encrypted connections to the shared catalogue: what [Server] asks libpq for, a TLS connection to
// a throwaway server with a certificate of its own authority, and the connections that must be
// refused (a wrong authority, no authority at all, a server that speaks no TLS, no TLS asked for).
#include "TestSupport.h"

#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"
#include "storage/ServerSettings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Called with "start" or "stop" and the server's folder; "tls" after the folder asks for a server
// with certificates.
const QString kScript = QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/pg-test-server.sh");

// A server that answers every client's request for TLS with "no" (the protocol's 'N'), as a
// PostgreSQL without ssl=on does. Listens on 127.0.0.1, a port of the kernel's choice.
class PlainServer {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once, even before the thread reaches accept().
    PlainServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port. getsockname() then reads back which one it was,
        // in network byte order, hence the ntohs() below.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            qFatal("plain server: cannot listen on loopback");
        m_port = ntohs(a.sin_port);
        // Serves a single client and ends. m_fd and m_port are set before the thread starts, so
        // they need no lock; the two results are atomics because the test reads them from its own
        // thread.
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            char request[8];
            // TCP may deliver the eight bytes in pieces; MSG_WAITALL waits for all of them. A
            // client that hangs up earlier leaves both results at their starting values.
            if (::recv(c, request, sizeof request, MSG_WAITALL) == sizeof request) {
                // The first four bytes are the length, the last four the request code. 0xD2 needs
                // the cast: where char is signed the received byte is -46, which would never equal
                // the int 210. The other values are below 0x80 and compare equal as they are.
                m_askedForTls = request[4] == 0x04 && request[5] == char(0xD2) && request[6] == 0x16 && request[7] == 0x2F;
                (void)!::send(c, "N", 1, 0);
                // What follows would be the login in the clear: it must not come.
                char more[64];
                // Blocks until the client sends something or closes. An orderly close gives 0,
                // which cannot be confused with the starting value -1.
                m_receivedAfter = ::recv(c, more, sizeof more, 0);
            }
            ::close(c);
        });
    }
    // The thread must be joined before the socket is closed and the members go: destroying a
    // std::thread that is still joinable ends the program.
    ~PlainServer()
    {
        finish();
        ::close(m_fd);
    }
    // Waits for the one client to be served (or stops waiting for one).
    void finish()
    {
        // Makes a second call harmless: the test calls finish() itself and the destructor calls it
        // again.
        if (!m_thread.joinable()) return;
        ::shutdown(m_fd, SHUT_RDWR);
        // The shutdown above wakes a thread still waiting in accept(), but does not touch a
        // connection already accepted. The client must therefore have hung up by now, or this
        // would wait for it. After the join the results are final.
        m_thread.join();
    }
    int port() const { return m_port; }
    bool askedForTls() const { return m_askedForTls; }
    // Bytes the client sent after the refusal (0: it hung up, as it must).
    long receivedAfter() const { return m_receivedAfter; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    // Both start at values that mean "nothing seen", so a client that never came cannot pass for
    // one that behaved.
    std::atomic<bool> m_askedForTls{false};
    std::atomic<long> m_receivedAfter{-1};
};

} // namespace

// One throwaway server is started for the whole class and shared by the tests that need a real
// PostgreSQL. The tests on settings work from configuration files alone, and the refusal of a
// plain server uses PlainServer, so those run where PostgreSQL is not installed.
class TestConnection : public QObject {
    Q_OBJECT

    QTemporaryDir m_pg{QDir::tempPath() + QStringLiteral("/zvtls-XXXXXX")};
    int m_port = 0;
    bool m_running = false;

    QString ca() const { return m_pg.path() + QStringLiteral("/tls/ca.crt"); }

    ServerSettings tcp(const QString &mode, const QString &rootCert) const
    {
        ServerSettings s;
        s.driver = QStringLiteral("QPSQL");
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_port;
        s.user = QStringLiteral("zv");
        s.database = QStringLiteral("postgres");
        s.sslMode = mode;
        s.sslRootCert = rootCert;
        return s;
    }

    // Answers whether the server runs and leaves the skipping to the caller, because QSKIP returns
    // only from the function it stands in. Under CI a missing server ends the run, so the TLS
    // cases cannot drop out unnoticed there.
    bool needServer()
    {
        if (m_running) return true;
        if (qgetenv("CI") == "true") qFatal("the TLS server did not start, but CI needs it");
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pg.isValid());
        // Two outcomes are kept apart: a nonzero exit is a server that failed to start and fails
        // the tests, while success without the "ready" file means there is no PostgreSQL and the
        // cases are skipped.
        if (QProcess::execute(kScript, {QStringLiteral("start"), m_pg.path(), QStringLiteral("tls")}) != 0)
            QFAIL("the throwaway TLS server did not start");
        m_running = QFileInfo::exists(m_pg.path() + QStringLiteral("/ready"));
        m_port = QString::fromUtf8(TestSupport::readFile(m_pg.path() + QStringLiteral("/port"))).trimmed().toInt();
        if (!m_running) qInfo("PostgreSQL is not installed: the TLS connection cases are skipped");
    }

    // Stops the server while its folder still exists; m_pg removes the folder later, when the test
    // object is destroyed.
    void cleanupTestCase()
    {
        QProcess::execute(kScript, {QStringLiteral("stop"), m_pg.path()});
    }

    // What each [Server] asks libpq for.
    void sslOptions_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("expectedMode");
        // An empty expectedOption means that no option starting with "ssl" may be present.
        QTest::addColumn<QString>("expectedOption");
        QTest::newRow("another machine") << "db.office" << "" << "" << "" << "verify-full" << "sslmode=verify-full";
        QTest::newRow("another machine's address") << "192.168.1.20" << "" << "" << "" << "verify-full" << "sslmode=verify-full";
        // One host elsewhere in the list is enough to require verify-full, even though localhost
        // comes first.
        QTest::newRow("one of two hosts elsewhere") << "localhost,db.office" << "" << "" << "" << "verify-full" << "sslmode=verify-full";
        QTest::newRow("this machine") << "localhost" << "" << "" << "" << "" << "";
        QTest::newRow("loopback") << "127.0.0.1" << "" << "" << "" << "" << "";
        QTest::newRow("other loopback") << "127.3.0.9" << "" << "" << "" << "" << "";
        QTest::newRow("ipv6 loopback") << "::1" << "" << "" << "" << "" << "";
        QTest::newRow("socket folder") << "/run/postgresql" << "" << "" << "" << "" << "";
        QTest::newRow("libpq's default") << "" << "" << "" << "" << "" << "";
        QTest::newRow("not loopback, looks like it") << "127.0.0.1.example" << "" << "" << "" << "verify-full" << "sslmode=verify-full";
        // With a service and no host, no mode is forced, since the service definition may set its
        // own.
        QTest::newRow("service decides") << "" << "office" << "" << "" << "" << "service=office";
        QTest::newRow("chosen mode kept") << "db.office" << "" << "require" << "" << "require" << "sslmode=require";
        QTest::newRow("plain asked for") << "db.office" << "" << "disable" << "" << "disable" << "sslmode=disable";
        // The mode is accepted in any letter case and passed on in lower case.
        QTest::newRow("mode letter case") << "db.office" << "" << "Verify-CA" << "" << "verify-ca" << "sslmode=verify-ca";
        QTest::newRow("root certificate") << "db.office" << "" << "" << "/etc/zelvora/ca.crt" << "verify-full"
                                          << "sslrootcert='/etc/zelvora/ca.crt'";
        // Inside the quoted value the quote gets a backslash: o'ca.crt becomes o\'ca.crt. The
        // doubled backslash here is C++ spelling for one.
        QTest::newRow("root certificate with blank and quote")
            << "db.office" << "" << "" << "/srv/证书 目录/o'ca.crt" << "verify-full" << "sslrootcert='/srv/证书 目录/o\\'ca.crt'";
    }
    void sslOptions()
    {
        QFETCH(QString, host);
        QFETCH(QString, service);
        QFETCH(QString, mode);
        QFETCH(QString, rootCert);
        QFETCH(QString, expectedMode);
        QFETCH(QString, expectedOption);
        QTemporaryDir dir;
        const QString ini = dir.path() + QStringLiteral("/LawConfig.ini");
        IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Driver"), QStringLiteral("QPSQL"));
        // Empty columns are not written at all, so these rows test a missing key and not a key
        // with an empty value.
        if (!host.isEmpty()) IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), host);
        if (!service.isEmpty()) IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Service"), service);
        if (!mode.isEmpty()) IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("SSLMode"), mode);
        if (!rootCert.isEmpty()) IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("SSLRootCert"), rootCert);
        const ServerSettings s = ServerSettings::fromIni(ini);
        QCOMPARE(s.effectiveSslMode(), expectedMode);
        // The options are separated by semicolons. Splitting there is sound because none of the
        // rows has one inside a value.
        const QStringList options = s.connectOptions().split(QLatin1Char(';'));
        if (expectedOption.isEmpty()) {
            for (const QString &o : options) QVERIFY2(!o.startsWith(QLatin1String("ssl")), qPrintable(o));
        } else {
            QVERIFY2(options.contains(expectedOption), qPrintable(s.connectOptions()));
        }
        // The schema tool's connection text says the same.
        QString text = QStringLiteral("dbname=law");
        if (!host.isEmpty()) text += QStringLiteral(" host=") + host;
        if (!service.isEmpty()) text += QStringLiteral(" service=") + service;
        if (!mode.isEmpty()) text += QStringLiteral(" sslmode=") + mode;
        // The text built here is unquoted and separated by blanks, so a path with a blank would
        // fall apart. That row is checked through the configuration file alone.
        if (!rootCert.isEmpty() && !rootCert.contains(QLatin1Char(' '))) {
            text += QStringLiteral(" sslrootcert=") + rootCert;
            QCOMPARE(ServerSettings::fromConnectionText(text).connectOptions(), s.connectOptions());
        } else if (rootCert.isEmpty()) {
            QCOMPARE(ServerSettings::fromConnectionText(text).connectOptions(), s.connectOptions());
        }
    }

    void badTlsSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown mode") << "SSLMode" << "verify" << "加密方式“verify”无效";
        // Let through, this value would end at the semicolon, and the rest would be read as a
        // further option that turns encryption off.
        QTest::newRow("semicolon in root certificate") << "SSLRootCert" << "/a;sslmode=disable" << "含有分号";
        QTest::newRow("control character") << "SSLRootCert" << "/a\tb" << "控制字符";
    }
    void badTlsSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString ini = dir.path() + QStringLiteral("/LawConfig.ini");
        IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Driver"), QStringLiteral("QPSQL"));
        IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), QStringLiteral("db.office"));
        IniFile::writeString(ini, QStringLiteral("Server"), key, value);
        try {
            // The refusal must come from reading the settings, before any connection is tried.
            // QFAIL returns and does not throw, so the handler below cannot swallow it.
            ServerSettings::fromIni(ini);
            QFAIL("accepted");
        } catch (const ZError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        }
    }

    void thisMachine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("socket") << "/tmp/sock" << true;
        QTest::newRow("abstract socket") << "@pg" << true;
        // The name is compared without regard to letter case.
        QTest::newRow("localhost") << "LocalHost" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("ipv6 loopback") << "::1" << true;
        QTest::newRow("office server") << "db.office" << false;
        QTest::newRow("address") << "10.0.0.5" << false;
        // Looking like 127.x.x.x is not enough: 256 is out of range for an address part, and the
        // bare "127" in the next row is no full address either.
        QTest::newRow("bad loopback") << "127.0.0.256" << false;
        QTest::newRow("short") << "127" << false;
        QTest::newRow("odd") << "\u6cd5" << false;
    }
    void thisMachine()
    {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(ServerSettings::isThisMachine(host), local);
    }

    // Under verify-full with the authority that signed the server's certificate: encrypted, and the
    // server sees it so; the schema tool reaches the server the same way.
    void tlsConnection()
    {
        if (!needServer()) QSKIP("no PostgreSQL");
        const QString text = QStringLiteral("host=127.0.0.1 port=%1 user=zv dbname=postgres sslmode=verify-full sslrootcert=%2")
                                 .arg(m_port)
                                 .arg(ca());
        // Runs before the program connects, because the schema version checked at the end is that
        // of the schema this tool sets up.
        QCOMPARE(QProcess::execute(QStringLiteral(ZELVORA_MKDB), {QStringLiteral("--server"), text}), 0);
        AdoConnection db;
        db.openServer(tcp(QStringLiteral("verify-full"), ca()));
        QVERIFY(db.encrypted());
        QVERIFY(db.plainRemoteHost().isEmpty());
        QVERIFY(db.plainConnectionWarning().isEmpty());
        AdoQuery q(db);
        // Asks the server about this very session, so the answer does not rest on the client's own
        // encrypted(). The cast to text makes the boolean arrive as "true".
        q.open(QStringLiteral("select ssl::text, version from pg_stat_ssl where pid = pg_backend_pid()"));
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString(0), QStringLiteral("true"));
        QVERIFY(q.fieldAsString(1).startsWith(QLatin1String("TLS")));
        QVERIFY(db.schemaVersion() >= 1);
    }

    // The socket of this machine: no TLS, and no warning either.
    void socketIsNoWarning()
    {
        if (!needServer()) QSKIP("no PostgreSQL");
        ServerSettings s = tcp(QString(), QString());
        // A host that is a folder makes libpq use the socket in it. The port from tcp() still
        // matters, since it is part of the socket's file name.
        s.host = m_pg.path() + QStringLiteral("/sock");
        AdoConnection db;
        db.openServer(s, false);
        QVERIFY(!db.encrypted());
        QVERIFY(db.plainRemoteHost().isEmpty());
        QVERIFY(db.plainConnectionWarning().isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("says");
        QTest::newRow("another authority") << "verify-full" << "other-ca.crt" << "证书未通过检查";
        QTest::newRow("no authority given") << "verify-full" << "" << "根证书文件";
        QTest::newRow("no TLS asked for") << "disable" << "" << "只接受加密连接";
    }
    void refused()
    {
        if (!needServer()) QSKIP("no PostgreSQL");
        QFETCH(QString, mode);
        QFETCH(QString, rootCert);
        QFETCH(QString, says);
        AdoConnection db;
        try {
            // An empty rootCert is passed on as empty and not turned into the bare tls folder,
            // which would test a wrong path instead of a missing one.
            db.openServer(tcp(mode, rootCert.isEmpty() ? QString() : m_pg.path() + QStringLiteral("/tls/") + rootCert), false);
            QFAIL("connected");
        } catch (const ZDatabaseError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
            QVERIFY2(e.message().startsWith(QStringLiteral("无法连接")), qPrintable(e.message()));
        }
        // A failed openServer() must leave the connection closed, not half open.
        QVERIFY(!db.isOpen());
    }

    // A server that speaks no TLS: under verify-full the program hangs up before its login.
    void plainServerRefused()
    {
        PlainServer server;
        ServerSettings s = tcp(QStringLiteral("verify-full"), QStringLiteral("/nonexistent/ca.crt"));
        s.port = server.port();
        // The authority file is read only once TLS is agreed: here it never is.
        s.sslRootCert = m_running ? ca() : QString();
        AdoConnection db;
        try {
            db.openServer(s, false);
            QFAIL("connected");
        } catch (const ZDatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("服务器不接受加密连接")), qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        // Waits for the server's thread before its results are read; without this the last recv()
        // might not have returned yet and receivedAfter() could still be -1.
        server.finish();
        QVERIFY(server.askedForTls());
        // The L suffix matters: QCOMPARE wants both sides of the same type, and receivedAfter()
        // returns long.
        QCOMPARE(server.receivedAfter(), 0L);
    }
};

int main(int argc, char **argv)
{
    // The temporary folder is created along with t and removed when main returns, after
    // cleanupTestCase() has stopped the server that lives in it.
    TestConnection t;
    return TestSupport::runCoreTests(&t, argc, argv);
}

#include "tst_connection.moc"
