#pragma once

#include <QString>
#include <stdexcept>

namespace dovra {

// An error of the data layer. The message is always the user's language: the engine's own
// (English) text never reaches it; code() keeps the engine's result code for the program.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString &message() const { return m_message; }
    // The engine's (extended) result code; 0 for errors found by the program itself.
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

// A file that was to be made exists already; it was left as it was.
class FileExistsError : public DbError
{
public:
    using DbError::DbError;
};

// What a user is told for an engine result code (primary or extended) on the data file at path
// (may be empty).
QString engineErrorText(int code, const QString &path = QString());

// The message for a data file that cannot be used because it is damaged.
QString damagedFileText(const QString &path);

} // namespace dovra
