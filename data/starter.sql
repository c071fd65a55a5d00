-- A new household: the settings row, the default member, two accounts, a starting set of
-- categories with their mnemonic codes, and a budget row for every top-level expense category.

INSERT INTO sys_sys (id, skinx, daytxt, isji, isuser, ispwd)
VALUES (1, '1', '欢迎使用DovraBook2012！勤俭持家，从记好每一笔账开始。', 0, '', '');

INSERT INTO s_user (id, sys_name, sys_pwd) VALUES (1, '管理员', '');

INSERT INTO z_zhanghu (id, z_name, z_qcje, z_shouru, z_zhichu, z_jieru, z_jiechu, z_zhuanru, z_zhuanchu, z_yue, z_other)
VALUES (1, '现金', 0, 0, 0, 0, 0, 0, 0, 0, '家里的现金'),
       (2, '银行卡', 0, 0, 0, 0, 0, 0, 0, 0, '工资卡');

-- Top-level expense categories.
INSERT INTO s_fenlei (id, f_id, f_class, f_name, f_pinyin) VALUES
    (1, 0, 'Z', '食品酒水', 'spjs'),
    (2, 0, 'Z', '衣服饰品', 'yfsp'),
    (3, 0, 'Z', '居家物业', 'jjwy'),
    (4, 0, 'Z', '行车交通', 'xcjt'),
    (5, 0, 'Z', '交流通讯', 'jltx'),
    (6, 0, 'Z', '休闲娱乐', 'xxyl'),
    (7, 0, 'Z', '学习进修', 'xxjx'),
    (8, 0, 'Z', '人情往来', 'rqwl'),
    (9, 0, 'Z', '医疗保健', 'ylbj'),
    (10, 0, 'Z', '金融保险', 'jrbx'),
    (11, 0, 'Z', '其他杂项', 'qtzx');

-- Top-level income categories.
INSERT INTO s_fenlei (id, f_id, f_class, f_name, f_pinyin) VALUES
    (12, 0, 'S', '职业收入', 'zysr'),
    (13, 0, 'S', '投资收入', 'tzsr'),
    (14, 0, 'S', '其他收入', 'qtsr');

-- Sub-categories carry their parent's kind.
INSERT INTO s_fenlei (f_id, f_class, f_name, f_pinyin) VALUES
    (1, 'Z', '早午晚餐', 'zwwc'),
    (1, 'Z', '买菜', 'mc'),
    (1, 'Z', '水果零食', 'sgls'),
    (1, 'Z', '烟酒茶', 'yjc'),
    (2, 'Z', '衣服裤子', 'yfkz'),
    (2, 'Z', '鞋帽包包', 'xmbb'),
    (2, 'Z', '化妆饰品', 'hzsp'),
    (3, 'Z', '日常用品', 'rcyp'),
    (3, 'Z', '水电煤气', 'sdmq'),
    (3, 'Z', '房租', 'fz'),
    (3, 'Z', '物业管理', 'wygl'),
    (3, 'Z', '维修保养', 'wxby'),
    (4, 'Z', '公共交通', 'ggjt'),
    (4, 'Z', '打车租车', 'dczc'),
    (4, 'Z', '私家车费用', 'sjcfy'),
    (5, 'Z', '手机费', 'sjf'),
    (5, 'Z', '上网费', 'swf'),
    (5, 'Z', '座机费', 'zjf'),
    (5, 'Z', '邮寄费', 'yjf'),
    (6, 'Z', '运动健身', 'ydjs'),
    (6, 'Z', '休闲玩乐', 'xxwl'),
    (6, 'Z', '旅游度假', 'lydj'),
    (6, 'Z', '宠物宝贝', 'cwbb'),
    (7, 'Z', '书报杂志', 'sbzz'),
    (7, 'Z', '培训进修', 'pxjx'),
    (7, 'Z', '学费', 'xf'),
    (8, 'Z', '送礼请客', 'slqk'),
    (8, 'Z', '孝敬长辈', 'xjzb'),
    (8, 'Z', '慈善捐助', 'csjz'),
    (9, 'Z', '药品费', 'ypf'),
    (9, 'Z', '保健费', 'bjf'),
    (9, 'Z', '治疗费', 'zlf'),
    (10, 'Z', '银行手续', 'yhsx'),
    (10, 'Z', '保险费', 'bxf'),
    (10, 'Z', '按揭还款', 'ajhk'),
    (10, 'Z', '投资亏损', 'tzks'),
    (11, 'Z', '其他支出', 'qtzc'),
    (11, 'Z', '意外丢失', 'ywds'),
    (12, 'S', '工资收入', 'gzsr'),
    (12, 'S', '奖金收入', 'jjsr'),
    (12, 'S', '加班收入', 'jbsr'),
    (12, 'S', '兼职收入', 'jzsr'),
    (13, 'S', '利息收入', 'lxsr'),
    (13, 'S', '理财收益', 'lcsy'),
    (13, 'S', '股票基金', 'gpjj'),
    (14, 'S', '礼金收入', 'ljsr'),
    (14, 'S', '中奖收入', 'zjsr'),
    (14, 'S', '经营所得', 'jysd'),
    (14, 'S', '意外来钱', 'ywlq');

INSERT INTO s_yushuan (f_id, y_money, y_x)
SELECT id, 0, '' FROM s_fenlei WHERE f_id = 0 AND f_class = 'Z' ORDER BY id;
