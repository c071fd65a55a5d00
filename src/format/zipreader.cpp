/*
 * Unpacks one zip member as a sequential device and stops it at its limits. The constructor tests
 * the sizes the directory claims, then readData() counts the bytes that really come out and tests
 * them again. The first failure is kept, and later reads return -1.
 */
#include "format/zipreader.h"

namespace dovra {

ZipMember::ZipMember(unzFile zip, const char *name, qint64 limit, int ratio, qint64 fileSize)
    : m_zip(zip)
    , m_limit(limit)
    , m_ratio(ratio)
{
    unz_file_info64 info{};
    if (unzLocateFile(zip, name, 0) != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        m_failure = Failure::Missing;
        return;
    }
    // Capped at the file's own size, so an inflated claim cannot loosen the ratio test.
    m_packed = qint64(qMin<ZPOS64_T>(info.compressed_size, ZPOS64_T(fileSize)));
    // Capping at limit + 1 makes a huge claim fit a signed number and still fail.
    if (!allowed(qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(limit) + 1))))
        return; // what the directory says is already too much
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        m_failure = Failure::Broken;
        return;
    }
    m_open = true;
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZipMember::~ZipMember()
{
    if (m_open)
        unzCloseCurrentFile(m_zip);
}

void ZipMember::finish()
{
    char buffer[16384];
    while (m_open && m_failure == Failure::None && readData(buffer, sizeof buffer) > 0) {
    }
}

qint64 ZipMember::readData(char *data, qint64 most)
{
    if (!m_open || m_failure != Failure::None)
        return m_failure == Failure::None ? 0 : -1;
    const int n = unzReadCurrentFile(m_zip, data, unsigned(qMin<qint64>(most, 1 << 20)));
    if (n < 0) {
        m_failure = Failure::Broken;
        return -1;
    }
    if (n == 0) {
        // Cleared before the close, so the destructor does not close the member again.
        m_open = false;
        if (unzCloseCurrentFile(m_zip) != UNZ_OK) { // where the CRC is checked
            m_failure = Failure::Broken;
            return -1;
        }
        return 0;
    }
    m_unpacked += n;
    return allowed(m_unpacked) ? n : -1;
}

// With a ratio of 100 and 20000 packed bytes, 2000099 unpacked bytes pass and 2000100 are refused.
// Dividing avoids the overflow a product could bring.
bool ZipMember::allowed(qint64 unpacked)
{
    if (unpacked > m_limit)
        m_failure = Failure::TooLarge;
    else if (unpacked > (1 << 20) && unpacked / m_ratio > m_packed)
        m_failure = Failure::TooPacked;
    return m_failure == Failure::None;
}

qint64 zipMemberSize(unzFile zip, const char *name, qint64 limit)
{
    unz_file_info64 info{};
    if (unzLocateFile(zip, name, 0) != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return 0;
    return qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(limit)));
}

} // namespace dovra
