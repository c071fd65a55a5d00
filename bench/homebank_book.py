#!/usr/bin/env python3
"""bench/homebank_book.py DATA_FILE OUT.xhb [KEY]: writes the book of a data file made by gen-data as
a HomeBank file (accounts, two-level categories, every income and expense), so that both programs
can be timed opening the same household. Reads the data file with the sqlcipher shell."""
import csv
import datetime
import io
import subprocess
import sys
from xml.sax.saxutils import quoteattr

data_file, out = sys.argv[1], sys.argv[2]
key = sys.argv[3] if len(sys.argv) > 3 else "kq7w2rtx9pbe"


def rows(sql):
    script = f"PRAGMA key='{key}';\nPRAGMA cipher_page_size=4096;\n.headers off\n.mode csv\n{sql};\n"
    done = subprocess.run(["sqlcipher", data_file], input=script, capture_output=True, text=True, check=True)
    text = "\n".join(line for line in done.stdout.splitlines() if line != "ok")
    return list(csv.reader(io.StringIO(text)))


def money(units):  # amounts are kept in ten-thousandths
    return f"{int(units) / 10000:.2f}"


accounts = rows("select id, z_name, coalesce(z_qcje, 0) from z_zhanghu order by id")
categories = rows("select id, f_id, f_class, f_name from s_fenlei order by f_id, id")
entries = rows("select s_date, s_jine, s_zhanghuid, f_fenleiid, f_class, s_other from s_shouru "
               "where s_date is not null order by s_date, id")

with open(out, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0"?>\n<homebank v="1.4" d="050602">\n')
    f.write('<properties title="gen-data" curr="1" auto_smode="1" auto_weekday="1"/>\n')
    f.write('<cur key="1" flags="0" iso="CNY" name="Yuan Renminbi" symb="¥" syprf="1" dchar="." '
            'gchar="," frac="2" rate="0" mdate="0"/>\n')
    for pos, (aid, name, initial) in enumerate(accounts, 1):
        f.write(f'<account key="{aid}" pos="{pos}" type="1" curr="1" name={quoteattr(name)} '
                f'initial="{money(initial)}" minimum="0"/>\n')
    for cid, parent, kind, name in categories:
        flags = (1 if parent != "0" else 0) | (2 if kind == "S" else 0)  # sub-category, income
        parent_attr = f' parent="{parent}"' if parent != "0" else ""
        f.write(f'<cat key="{cid}"{parent_attr} flags="{flags}" name={quoteattr(name)}/>\n')
    for date, amount, account, category, kind, note in entries:
        day = datetime.date.fromisoformat(date).toordinal()  # GLib's julian day: 0001-01-01 is 1
        value = money(amount) if kind == "S" else "-" + money(amount)
        f.write(f'<ope date="{day}" amount="{value}" account="{account}" paymode="0" flags="0" '
                f'category="{category}" wording={quoteattr(note)}/>\n')
    f.write('</homebank>\n')
print(f"{out}: {len(accounts)} accounts, {len(categories)} categories, {len(entries)} entries")
