#pragma once

#include <QString>
#include <optional>

namespace dovra {

// A member's stored password: "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>". A stored value
// without that marker is a plain-text password from an older data file.
namespace PasswordHash {
inline constexpr int DefaultIterations = 600000;
// Fewer would make a stolen file cheap to guess from; more would stall the login.
inline constexpr int MinIterations = 100000;
inline constexpr int MaxIterations = 2000000; // about 2.5 s a login on a slow machine; more would stall it
inline constexpr QStringView Marker = u"pbkdf2-sha256$";

bool iterationsAllowed(qint64 iterations);
// Throws std::invalid_argument for an iteration count that is not allowed.
QString make(const QString &password, int iterations = DefaultIterations);
bool isHash(const QString &stored);
// Checks a typed password against a stored value: a hash by recomputing it with its salt and
// iteration count (compared in constant time), plain text by exact comparison. A damaged hash, or
// one whose iteration count is not allowed, matches nothing.
bool verify(const QString &typed, const QString &stored);
} // namespace PasswordHash

// The remembered login password: encrypted with AES-256-GCM under a random key that belongs to
// the user's account (a 0600 file in the user's config folder), stored as
// "aesgcm-user$<nonce, cipher text and tag, b64>". A value without the marker is plain text from an
// older data file.
namespace ProtectedPassword {
inline constexpr QStringView Marker = u"aesgcm-user$";

// Creates the key on first use, and a new one in place of an empty or short key file; two
// processes doing so at once end up with the same key. Throws std::runtime_error (a message for
// the user) when the key cannot be made or read, or when its file is open to group or others.
QString protect(const QString &password);
bool isProtected(const QString &stored);
// Plain text comes back as it is; a protected value that this user cannot open (no key, a key
// file open to group or others, another key) gives nothing.
std::optional<QString> unprotect(const QString &stored);
// The key file: $XDG_CONFIG_HOME/DovraBook2012/login.key (or ~/.config/...).
QString keyFilePath();
} // namespace ProtectedPassword

} // namespace dovra
