#pragma once
// Where the shared catalogue lives when it is on a database server: section [Server] of
// "LawConfig.ini", or a libpq-style connection text ("host=… dbname=…") given to the schema tool.
// A password is never part of it: libpq takes it from the user's ~/.pgpass or a service file.
#include <QString>

struct ServerSettings {
    QString driver;   // "QPSQL"; empty: the catalogue is the file "Law.mdb"
    QString service;  // a libpq service name (pg_service.conf); replaces the four below
    QString host;     // a host name, or the folder of a Unix socket
    int port = 0;     // 0: libpq's default
    QString database;
    QString user;
    // How long a change waits for the catalogue lock before giving up (milliseconds).
    int lockTimeoutMs = 10000;
    // How long one statement may run, and how long the program waits for a server that does not
    // answer at all (a stopped or unreachable one), before the connection counts as lost.
    int statementTimeoutMs = 30000;
    // How long a connection attempt may take (seconds; libpq's least is 2).
    int connectTimeoutS = 5;

    // The statement limit the server applies: above the lock wait, which ends first.
    int effectiveStatementTimeoutMs() const;
    // libpq's sslmode and sslrootcert (the file of the certificate authority that signed the
    // server's certificate). An empty mode: verify-full for another machine, libpq's own choice
    // for this machine and a Unix socket.
    QString sslMode;
    QString sslRootCert;

    bool isSet() const { return !driver.isEmpty(); }

    // Reads [Server] from the settings file. Throws ZError for a value the program cannot use
    // (an unknown driver, a password, a bad number).
    static ServerSettings fromIni(const QString &iniFile);
    // Parses "key=value key=value" (host, port, dbname, user, service, lock_timeout, sslmode,
    // sslrootcert). Throws ZError.
    static ServerSettings fromConnectionText(const QString &text);

    // Whether `host` names this machine: empty (libpq's socket), a socket folder, localhost or a
    // loopback address.
    static bool isThisMachine(const QString &host);
    // The sslmode the connection asks for: the one set, else verify-full for another machine.
    QString effectiveSslMode() const;

    // The libpq options beyond host, port, database and user (the service, TLS), for the driver.
    QString connectOptions() const;
    // A short description for messages: "服务器 host:port 上的数据库 name" or the service.
    QString describe() const;
};
