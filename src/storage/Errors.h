#pragma once
#include <QString>
#include <exception>

// An error that a command does not handle itself. It ends the event handler and reaches the
// standard error box with its text.
class ZError : public std::exception {
public:
    explicit ZError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Raised by the database layer with the engine's message.
class ZDatabaseError : public ZError {
public:
    using ZError::ZError;
};
