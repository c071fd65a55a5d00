-- Layout of a household data file (fmy.dll).
-- Money columns (declared CURRENCY) hold whole ten-thousandths; date columns (declared DATE) hold
-- 'YYYY-MM-DD' text. The CHECK constraints make the engine refuse anything else, so a malformed
-- value fails its statement instead of being stored. Text compares without regard to case.

CREATE TABLE s_user (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    sys_name TEXT COLLATE NOCASE CHECK (length(sys_name) <= 50),
    sys_pwd  TEXT
);

CREATE TABLE s_fenlei (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    f_id     INTEGER DEFAULT 0,
    f_class  TEXT COLLATE NOCASE,
    f_name   TEXT NOT NULL COLLATE NOCASE UNIQUE CHECK (f_name <> '' AND length(f_name) <= 50),
    f_pinyin TEXT COLLATE NOCASE,
    f_other  TEXT COLLATE NOCASE
);

CREATE TABLE s_shouru (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    f_fenleiid  INTEGER,
    s_jine      CURRENCY CHECK (typeof(s_jine) IN ('integer', 'null')),
    s_userid    INTEGER,
    s_other     TEXT NOT NULL DEFAULT '' COLLATE NOCASE CHECK (length(s_other) <= 250),
    s_zhanghuid INTEGER,
    s_date      DATE CHECK (s_date IS NULL OR (typeof(s_date) = 'text' AND date(s_date, '+0 days') IS s_date)),
    f_class     TEXT COLLATE NOCASE
);

CREATE TABLE z_zhanghu (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    z_name     TEXT COLLATE NOCASE CHECK (length(z_name) <= 50),
    z_qcje     CURRENCY CHECK (typeof(z_qcje) IN ('integer', 'null')),
    z_shouru   CURRENCY CHECK (typeof(z_shouru) IN ('integer', 'null')),
    z_zhichu   CURRENCY CHECK (typeof(z_zhichu) IN ('integer', 'null')),
    z_jieru    CURRENCY CHECK (typeof(z_jieru) IN ('integer', 'null')),
    z_jiechu   CURRENCY CHECK (typeof(z_jiechu) IN ('integer', 'null')),
    z_zhuanru  CURRENCY CHECK (typeof(z_zhuanru) IN ('integer', 'null')),
    z_zhuanchu CURRENCY CHECK (typeof(z_zhuanchu) IN ('integer', 'null')),
    z_yue      CURRENCY CHECK (typeof(z_yue) IN ('integer', 'null')),
    z_other    TEXT COLLATE NOCASE CHECK (length(z_other) <= 255)
);

CREATE TABLE s_zhanghistory (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    zh1     INTEGER NOT NULL,
    zh2     INTEGER NOT NULL,
    zdate   DATE NOT NULL CHECK (typeof(zdate) = 'text' AND date(zdate, '+0 days') IS zdate),
    zXmoney CURRENCY NOT NULL CHECK (typeof(zXmoney) = 'integer'),
    other   TEXT COLLATE NOCASE CHECK (length(other) <= 250)
);

CREATE TABLE s_jie (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    j_class      TEXT COLLATE NOCASE CHECK (length(j_class) <= 50),
    j_date       DATE CHECK (j_date IS NULL OR (typeof(j_date) = 'text' AND date(j_date, '+0 days') IS j_date)),
    z_id         INTEGER,
    j_chuMoney   CURRENCY CHECK (typeof(j_chuMoney) IN ('integer', 'null')),
    j_ruMoney    CURRENCY DEFAULT 0 CHECK (typeof(j_ruMoney) IN ('integer', 'null')),
    j_yuMoney    CURRENCY CHECK (typeof(j_yuMoney) IN ('integer', 'null')),
    j_shoudate   DATE CHECK (j_shoudate IS NULL OR (typeof(j_shoudate) = 'text' AND date(j_shoudate, '+0 days') IS j_shoudate)),
    j_jiege      TEXT COLLATE NOCASE CHECK (length(j_jiege) <= 50),
    j_jiekuanren TEXT COLLATE NOCASE CHECK (length(j_jiekuanren) <= 50),
    j_other      TEXT COLLATE NOCASE CHECK (length(j_other) <= 250)
);

CREATE TABLE s_yushuan (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    f_id    INTEGER,
    y_money CURRENCY CHECK (typeof(y_money) IN ('integer', 'null')),
    y_x     TEXT COLLATE NOCASE CHECK (length(y_x) <= 50)
);

CREATE TABLE notebook (
    id     INTEGER PRIMARY KEY AUTOINCREMENT,
    n_date DATE CHECK (n_date IS NULL OR (typeof(n_date) = 'text' AND date(n_date, '+0 days') IS n_date)),
    n_info TEXT COLLATE NOCASE
);

CREATE TABLE sys_sys (
    id     INTEGER PRIMARY KEY,
    skinx  TEXT COLLATE NOCASE,
    daytxt TEXT COLLATE NOCASE,
    isji   INTEGER,
    isuser TEXT COLLATE NOCASE,
    ispwd  TEXT
);

-- Scratch tables of the balance roll-up and of two reports: emptied and refilled on every use.
CREATE TABLE x_shou (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);
CREATE TABLE x_zhi  (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);
CREATE TABLE x_jie  (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);
CREATE TABLE x_chu  (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);
CREATE TABLE x_zc   (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);
CREATE TABLE x_zr   (xmoney CURRENCY CHECK (typeof(xmoney) IN ('integer', 'null')), xid INTEGER);

CREATE TABLE s_ls (
    s_date DATE CHECK (s_date IS NULL OR (typeof(s_date) = 'text' AND date(s_date, '+0 days') IS s_date)),
    s_a    CURRENCY CHECK (typeof(s_a) IN ('integer', 'null')),
    s_b    CURRENCY CHECK (typeof(s_b) IN ('integer', 'null'))
);

CREATE TABLE s_renls (
    sdate TEXT COLLATE NOCASE CHECK (length(sdate) <= 50),
    sname TEXT COLLATE NOCASE CHECK (length(sname) <= 100),
    s_s   CURRENCY CHECK (typeof(s_s) IN ('integer', 'null')),
    s_z   CURRENCY CHECK (typeof(s_z) IN ('integer', 'null'))
);

-- The entries carry two indexes; each one more would cost as many pages as the entries' own
-- (measured at 1M entries: 147 MB with five, 87 MB with these two, no query slower).
-- Entries per category over a period, with everything the sums need: the lists and the seven
-- days of the entry pages, the desktop's month sums, the journal, category, member and budget
-- reports, the print list, and deleting a category's entries.
CREATE INDEX ix_shouru_category_cover ON s_shouru (f_fenleiid, s_date, s_userid, s_zhanghuid, s_jine);
-- Sums per account without sorting: the roll-up of the account totals (at every start and before
-- the desktop and the accounts page), and the desktop's all-time top five, read from it alone.
CREATE INDEX ix_shouru_account ON s_shouru (s_zhanghuid, f_fenleiid, s_userid, s_jine);
CREATE INDEX ix_fenlei_parent ON s_fenlei (f_id, f_class);
CREATE INDEX ix_jie_kind ON s_jie (j_class, j_date);
CREATE INDEX ix_zhanghistory_date ON s_zhanghistory (zdate);
CREATE INDEX ix_notebook_date ON notebook (n_date);

-- Sub-categories with their kind and the name of their parent.
Create View v_fenlei as SELECT s_fenlei_x.f_class, s_fenlei.id, s_fenlei.f_id, s_fenlei.f_name, s_fenlei.f_pinyin, s_fenlei.f_other, s_fenlei_x.f_name AS ff_name FROM s_fenlei INNER JOIN s_fenlei as s_fenlei_x ON s_fenlei.f_id = s_fenlei_x.id;

-- Entries with the names of their category, member and account.
Create View s_z_all as SELECT v_fenlei.f_name, s_user.Sys_name, z_zhanghu.z_name, s_shouru.id, s_shouru.s_jine, s_shouru.s_userid, s_shouru.s_other, s_shouru.s_date, s_shouru.s_zhanghuid, v_fenlei.f_class
 FROM ((s_shouru INNER JOIN v_fenlei ON s_shouru.f_fenleiid = v_fenlei.id) INNER JOIN s_user ON s_shouru.s_userid = s_user.id) INNER JOIN z_zhanghu ON s_shouru.s_zhanghuid = z_zhanghu.id;

-- Entries with their top-level and sub-category; the same entries as s_z_all, so category
-- figures agree with the lists and the journal.
CREATE VIEW v_flbb AS
SELECT v_fenlei.ff_name AS dfenlei, v_fenlei.f_name AS xfenlei, v_fenlei.f_id AS f_id,
       v_fenlei.f_class AS f_class, s_shouru.s_date AS s_date, s_shouru.s_jine AS s_jine
  FROM ((s_shouru INNER JOIN v_fenlei ON s_shouru.f_fenleiid = v_fenlei.id)
        INNER JOIN s_user ON s_shouru.s_userid = s_user.id)
        INNER JOIN z_zhanghu ON s_shouru.s_zhanghuid = z_zhanghu.id;

-- Expense entries with their top-level category, for the budget comparison.
CREATE VIEW s_ys AS
SELECT v_fenlei.f_id AS xid, v_fenlei.ff_name AS f_name, s_shouru.s_jine AS s_jine, s_shouru.s_date AS s_date
  FROM ((s_shouru INNER JOIN v_fenlei ON s_shouru.f_fenleiid = v_fenlei.id)
        INNER JOIN s_user ON s_shouru.s_userid = s_user.id)
        INNER JOIN z_zhanghu ON s_shouru.s_zhanghuid = z_zhanghu.id
 WHERE v_fenlei.f_class = 'Z';
