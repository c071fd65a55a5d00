#!/usr/bin/env python3
"""Writes the hostile files bench-readbill is run on (bench/README.md) into DIR:
big.html  a 250 MB page of one line, statement rows of a BOCOM credit-card mail
big.eml   the same page as a base64 mail, cut at 250 MB
big.csv   a 1,000,000-row CSV shaped as WeChat's bill
generic.csv  300,000 rows of a CSV of no known exporter
pN.pdf    a one-page PDF of N words drawn over each other (50000, 200000, 4000000)
usage: hostile.py DIR"""
import base64, os, sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
path = lambda name: os.path.join(out, name)

head = ('<html><head><meta charset="utf-8"><title>交通银行信用卡电子账单</title></head><body>'
        '<table><tr><td>账单日 2026/01/05</td><td>卡号末四位 8888</td></tr></table>'
        '<table border=1><tr><th>交易日期</th><th>记账日期</th><th>交易说明</th><th>交易币种/金额</th><th>入账币种/金额</th></tr>')
row = '<tr><td>12/28</td><td>12/29</td><td>消费 商店{}</td><td>CNY {}.18</td><td>CNY {}.18</td></tr>'
parts, size, i = [head], len(head.encode()), 0
while size < 250_000_000:
    r = row.format(i % 997, i % 500 + 1, i % 500 + 1)
    parts.append(r)
    size += len(r.encode())
    i += 1
page = ''.join(parts).encode()
open(path('big.html'), 'wb').write(page)
mail = (b'From: bank@example.com\r\nSubject: statement\r\nMIME-Version: 1.0\r\n'
        b'Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n')
open(path('big.eml'), 'wb').write(mail + base64.encodebytes(page)[:250_000_000 - 200])

with open(path('big.csv'), 'w', encoding='utf-8') as f:
    f.write('交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n')
    for i in range(1_000_000):
        f.write(f'2024-{i % 12 + 1:02d}-{i % 28 + 1:02d} 12:{i % 60:02d}:00,商户消费,商店{i % 997},商品{i},支出,'
                f'¥{i % 500 + 1}.00,零钱,支付成功,42000{i:012d},M{i},/\n')
with open(path('generic.csv'), 'w', encoding='utf-8') as f:
    f.write('日期,金额,说明,对方,编号\n')
    for i in range(300_000):
        f.write(f'2024-05-{i % 28 + 1:02d},-{i % 500 + 1}.5,买菜 {i},菜场{i % 300},N{i:010d}\n')


def pdf(words, name):
    line = b'BT /F1 8 Tf 20 %d Td (2024-05-01  1234.50  shop) Tj ET\n'
    body = b''.join(line % (800 - (i % 95) * 8) for i in range(words))
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
               b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 850] /Contents 4 0 R '
               b'/Resources << /Font << /F1 5 0 R >> >> >>',
               b'<< /Length %d >>\nstream\n' % len(body) + body + b'\nendstream',
               b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']
    data, offsets = bytearray(b'%PDF-1.4\n'), []
    for n, o in enumerate(objects):
        offsets.append(len(data))
        data += b'%d 0 obj\n' % (n + 1) + o + b'\nendobj\n'
    xref = len(data)
    data += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for o in offsets:
        data += b'%010d 00000 n \n' % o
    data += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    open(path(name), 'wb').write(data)


for words in (50_000, 200_000, 4_000_000):
    pdf(words, f'p{words}.pdf')
