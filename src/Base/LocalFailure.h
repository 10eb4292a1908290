#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

// The user-facing failure: one Russian sentence that the windows show as is.
class LocalFailure : public std::exception {
public:
    explicit LocalFailure(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// The one cancellation error: every cooperative cancellation check throws it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Операция отменена."; }
};

// Throws Cancelled when the operation's stop was requested.
inline void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw Cancelled();
}

// An error of another kind that keeps its own description (file system, network, audio server…).
class SystemError : public std::runtime_error {
public:
    explicit SystemError(const QString& description)
        : std::runtime_error(description.toStdString()) {}
};

// The text the windows show for any error.
QString describe(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);
