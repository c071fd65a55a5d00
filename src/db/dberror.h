#pragma once

#include <QString>
#include <stdexcept>

namespace dovra {

// An error reported by the database engine; what() carries the engine's own message.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace dovra
