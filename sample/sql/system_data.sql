-- Sample rows of the main (system) database: message texts, the data dictionary entries of the
-- BOM list report (both editions), the caption dictionary of job QBRL07, the job-server
-- configuration and the function items of program QBRL07.
-- Load after system.sql. Plain INSERTs: runs unchanged on SQLite and PostgreSQL.

-- Report texts (type "R"). 000001 is the caption of the print-date head line; 100209, 100279,
-- 200825 and 100211 are the column captions of the quantity-range scrap drill lines. 999999 has
-- an empty text, so a lookup of it falls back to the caller's default.
INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES
  ('R', '000001', '制表日期'),
  ('R', '000002', '页次'),
  ('R', '000003', '制表人'),
  ('R', '100001', '品号'),
  ('R', '100002', '品名'),
  ('R', '100003', '规格'),
  ('R', '100209', '数量以上'),
  ('R', '100211', '备注'),
  ('R', '100279', '损耗率%'),
  ('R', '200825', '固定损耗'),
  ('R', '999999', '');
INSERT INTO MSGENG (TYPE, ID, MSG) VALUES
  ('R', '000001', 'Print date'),
  ('R', '000002', 'Page'),
  ('R', '000003', 'Prepared by'),
  ('R', '100001', 'Item'),
  ('R', '100002', 'Description'),
  ('R', '100003', 'Specification'),
  ('R', '100209', 'Qty from'),
  ('R', '100211', 'Remark'),
  ('R', '100279', 'Scrap %'),
  ('R', '200825', 'Fixed scrap'),
  ('R', '999999', '');

-- Data dictionary: every field the BOM list report takes from ADMMD, in both editions
-- (BOMMD.MD015 and MD019..MD023 are edition 7.0 columns). MD005 "A" text, "N" number; MD006 the
-- size in code-page bytes (a Chinese character counts two), at least the column width of the
-- schema, and for numbers length.decimals.
INSERT INTO ADMMD (MD001, MD002, MD003, MD004, MD005, MD006) VALUES
  ('BOMMC', 1, 'MC001', '主件品号', 'A', '20'),
  ('BOMMC', 4, 'MC004', '标准批量', 'N', '16.6'),
  ('BOMMC', 5, 'MC005', 'BOM类别', 'A', '4'),
  ('BOMMC', 9, 'MC009', '图号', 'A', '20'),
  ('BOMMC', 10, 'MC010', '备注', 'A', '255'),
  ('BOMMD', 2, 'MD002', '序号', 'A', '4'),
  ('BOMMD', 7, 'MD007', '底数', 'N', '16.6'),
  ('BOMMD', 8, 'MD008', '损耗率', 'N', '8.4'),
  ('BOMMD', 9, 'MD009', '工艺', 'A', '20'),
  ('BOMMD', 13, 'MD013', '插件位置', 'A', '60'),
  ('BOMMD', 15, 'MD015', '备注', 'A', '255'),
  ('BOMMD', 16, 'MD016', '参考说明', 'A', '20'),
  ('BOMMD', 19, 'MD019', '自定义一', 'A', '20'),
  ('BOMMD', 20, 'MD020', '自定义二', 'A', '20'),
  ('BOMMD', 21, 'MD021', '自定义三', 'A', '20'),
  ('BOMMD', 22, 'MD022', '自定义四', 'A', '20'),
  ('BOMMD', 23, 'MD023', '自定义五', 'A', '20'),
  ('INVMB', 2, 'MB002', '品名', 'A', '60'),
  ('INVMB', 3, 'MB003', '规格', 'A', '60'),
  ('CMSMQ', 2, 'MQ002', '名称', 'A', '30'),
  ('BOMMH', 2, 'MH002', '供应商', 'A', '10'),
  ('BOMMH', 3, 'MH003', '供应商品号', 'A', '40'),
  ('BOMMH', 5, 'MH005', '供应商品名', 'A', '60'),
  ('BOMMH', 6, 'MH006', '供应商规格', 'A', '60'),
  ('BOMMH', 10, 'MH010', '备注', 'A', '255'),
  ('PURMA', 1, 'MA001', '供应商编号', 'A', '10'),
  ('PURMA', 2, 'MA002', '简称', 'A', '60');

-- Caption dictionary of job QBRL07: the line flag MD014 (column "MD014,A,14") and the item
-- nature MB025 (column "MB025,A,10") are shown by caption. Every Chinese caption fits its column
-- in code-page bytes; English runs widen both columns by 50.
INSERT INTO ADMMP (MP001, MP002, MP003, MP004, MP005, MP006) VALUES
  ('CHT', 'QBRL07', 'MD014', 1, 'Y', '是'),
  ('CHT', 'QBRL07', 'MD014', 2, 'N', '否'),
  ('CHT', 'QBRL07', 'MB025', 1, 'M', '自制件'),
  ('CHT', 'QBRL07', 'MB025', 2, 'P', '采购件'),
  ('CHT', 'QBRL07', 'MB025', 3, 'S', '委外件'),
  ('ENG', 'QBRL07', 'MD014', 1, 'Y', 'Yes'),
  ('ENG', 'QBRL07', 'MD014', 2, 'N', 'No'),
  ('ENG', 'QBRL07', 'MB025', 1, 'M', 'Made'),
  ('ENG', 'QBRL07', 'MB025', 2, 'P', 'Purchased'),
  ('ENG', 'QBRL07', 'MB025', 3, 'S', 'Subcontract');

-- Job-server configuration. ServerName and PassWord are placeholders: the test and demo setups
-- replace this row with the login of their own report database. No real password belongs here.
INSERT INTO WebReportConfig (UserName, PassWord, DbName, TempDbName, ServerName, ConnectionTimeOut, CommandTimeOut) VALUES
  ('report', 'sample-not-a-password', 'JOBDB', 'REPORTDB', 'postgresql:host=REPLACED-BY-TEST-OR-DEMO-SETUP dbname=reportdb', '30', '300');

-- Function items of program QBRL07. MH005 decides the default right when ADMMU has no "Y"/"N":
-- "98" always N, "99" always Y, "01" character 9, "02" character 1, "07" character 12 of the
-- user's first 16-character rights string, any other type N. PRINT also carries a second key.
-- Rows are in key order; the item statement has no ORDER BY, so compare its entries as a set.
INSERT INTO ADMMH (MH001, MH002, MH003, MH004, MH005, MH006) VALUES
  ('QBRL07', 'COST', '显示成本', 5, '02', ''),
  ('QBRL07', 'EXPORT', '导出', 2, '07', ''),
  ('QBRL07', 'MAIL', '邮件发送', 3, '98', ''),
  ('QBRL07', 'PRINT', '打印', 1, '01', 'PREVIEW'),
  ('QBRL07', 'QUERY', '查询', 4, '99', ''),
  ('QBRL07', 'SETUP', '格式设置', 6, '11', NULL);
