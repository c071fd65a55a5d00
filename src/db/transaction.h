#pragma once

#include "db/database.h"

namespace dovra {

// One transaction around a block of statements: begun here unless one is open already (then the
// block joins it and the outer owner commits), committed by commit(), rolled back when the block
// is left without it (an exception), so a failure never leaves half of the work written.
class Transaction
{
public:
    explicit Transaction(Database &db)
        : m_db(db)
        , m_own(!db.inTransaction())
    {
        if (m_own)
            m_db.beginTransaction();
    }
    ~Transaction()
    {
        if (m_own && !m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        if (m_own)
            m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_own;
    bool m_done = false;
};

} // namespace dovra
