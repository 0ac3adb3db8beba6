-- Company database: BOMs and BOM change orders, item and supplier masters, company settings
-- and the rights tables.
-- Runs unchanged on SQLite and PostgreSQL. Item codes are 20 wide (the all-parents value of
-- BOMMB.MB002 is twenty asterisks); dates are "YYYYMMDD" texts; CREATE_DATE and MODI_DATE
-- are "YYYYMMDDhhmmssnnn" texts whose first eight characters are the date.
-- Every table starts with the ERP's audit columns COMPANY .. FLAG; the data rule tests
-- CREATOR and USR_GROUP of the main table.

-- BOM header: one row per parent item.
CREATE TABLE BOMMC (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MC001 varchar(20) NOT NULL,   -- parent item
  MC002 varchar(4),             -- unit
  MC003 varchar(4),             -- second unit
  MC004 numeric(16,6),          -- standard batch quantity
  MC005 varchar(4),             -- BOM kind code (CMSMQ.MQ001)
  MC006 varchar(4),             -- last change order: type
  MC007 varchar(11),            --   number
  MC008 varchar(4),             --   sequence
  MC009 varchar(20),            -- drawing number
  MC010 varchar(255),           -- remark
  MC011 varchar(8),             -- last change date
  MC012 varchar(10),            -- engineer
  MC013 numeric(16,6),          -- yield rate
  MC014 varchar(1),             -- costing flag
  MC015 varchar(6),             -- routing code
  MC016 varchar(8),             -- approval date
  MC017 varchar(10),            -- approver
  MC018 varchar(20),            -- reserved text
  MC019 varchar(1),             -- header flag: "Y", "y" or "N"
  PRIMARY KEY (MC001)
);

-- BOM line: one row per component of a parent item.
CREATE TABLE BOMMD (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MD001 varchar(20) NOT NULL,   -- parent item
  MD002 varchar(4)  NOT NULL,   -- line sequence
  MD003 varchar(20),            -- component item
  MD004 varchar(4),             -- unit
  MD005 varchar(1),             -- component kind
  MD006 numeric(16,6),          -- quantity per batch
  MD007 numeric(16,6),          -- base quantity
  MD008 numeric(8,4),           -- scrap rate, as a fraction
  MD009 varchar(20),            -- operation
  MD010 varchar(1),             -- issue kind
  MD011 varchar(8),             -- valid from (inclusive)
  MD012 varchar(8),             -- valid to (exclusive)
  MD013 varchar(60),            -- insertion position
  MD014 varchar(1),             -- line flag
  MD015 varchar(255),           -- remark
  MD016 varchar(20),            -- reference text
  MD017 varchar(8),             -- change order reference
  MD018 numeric(16,6),          -- fixed scrap
  MD019 varchar(20),            -- user fields
  MD020 varchar(20),
  MD021 varchar(20),
  MD022 varchar(20),
  MD023 varchar(20),
  MDC01 text,                   -- long remark
  MD030 numeric(16,6),          -- quantity kept with the scrap-table flag
  MD031 varchar(1),             -- "Y": the line has a quantity-range scrap table (BOMMQ)
  PRIMARY KEY (MD001, MD002)
);

-- BOM change-order header: one row per change order and parent item.
CREATE TABLE BOMCA (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  CA001 varchar(4)  NOT NULL,   -- change order type
  CA002 varchar(11) NOT NULL,   -- change order number
  CA003 varchar(20) NOT NULL,   -- parent item
  CA004 varchar(8),             -- change date
  CA005 varchar(255),           -- reason
  CA006 numeric(16,6),          -- as BOMMC: MC004 .. MC010
  CA007 varchar(4),
  CA008 varchar(4),
  CA009 varchar(11),
  CA010 varchar(4),
  CA011 varchar(20),
  CA012 varchar(255),
  CA013 varchar(1),             -- printed flag
  CA014 varchar(8),             -- confirmation date
  CA015 varchar(1),             -- header flag: "Y", "y" or "N"
  CA016 varchar(10),            -- confirmed by
  CA017 varchar(1),             -- "N" while the order is not carried into the BOM
  PRIMARY KEY (CA001, CA002, CA003)
);

-- BOM change-order line.
CREATE TABLE BOMCB (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  CB001 varchar(20) NOT NULL,   -- parent item (BOMCA.CA003)
  CB002 varchar(4)  NOT NULL,   -- change order type (CA001)
  CB003 varchar(11) NOT NULL,   -- change order number (CA002)
  CB004 varchar(4)  NOT NULL,   -- line sequence
  CB005 varchar(20),            -- component item
  CB006 varchar(4),             -- unit
  CB007 varchar(1),             -- change kind
  CB008 numeric(16,6),          -- as BOMMD: MD006, MD007, MD008, MD009
  CB009 numeric(16,6),
  CB010 numeric(8,4),
  CB011 varchar(20),
  CB013 varchar(8),             -- valid from (inclusive)
  CB014 varchar(8),             -- valid to (exclusive)
  CB015 varchar(60),            -- as BOMMD: MD013 .. MD018
  CB016 varchar(1),
  CB017 varchar(255),
  CB018 varchar(20),
  CB019 varchar(8),
  CB020 numeric(16,6),
  CB021 text,                   -- long remark (MDC01)
  CB030 numeric(16,6),          -- MD030
  CB031 varchar(1),             -- MD031: "Y" has a quantity-range scrap table (BOMMP)
  PRIMARY KEY (CB001, CB002, CB003, CB004)
);

-- Item master.
CREATE TABLE INVMB (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MB001 varchar(20) NOT NULL,   -- item code
  MB002 varchar(60),            -- name
  MB003 varchar(60),            -- item description (规格)
  MB004 varchar(4),             -- unit
  MB005 varchar(6),             -- category codes of kinds 1 to 4 (INVMA)
  MB006 varchar(6),
  MB007 varchar(6),
  MB008 varchar(6),
  MB025 varchar(1),             -- item nature
  MB032 varchar(10),            -- main supplier (PURMA.MA001)
  MB072 varchar(4),             -- second unit
  PRIMARY KEY (MB001)
);

-- Substitutes of a component, for one parent item or for all (MB002 = twenty asterisks).
CREATE TABLE BOMMB (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MB001 varchar(20) NOT NULL,   -- component item
  MB002 varchar(20) NOT NULL,   -- parent item or "********************"
  MB003 varchar(4)  NOT NULL,   -- substitute sequence
  MB004 varchar(20),            -- substitute item
  MB005 numeric(16,6),          -- quantity factor
  MB006 varchar(8),             -- valid from (inclusive)
  MB007 varchar(8),             -- valid to (exclusive)
  MB008 varchar(255),           -- remark
  PRIMARY KEY (MB001, MB002, MB003)
);

-- Supplier master.
CREATE TABLE PURMA (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MA001 varchar(10) NOT NULL,   -- supplier code
  MA002 varchar(60),            -- short name
  MA003 varchar(255),           -- full name
  PRIMARY KEY (MA001)
);

-- Codes with their names (BOMMC.MC005).
CREATE TABLE CMSMQ (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MQ001 varchar(4) NOT NULL,    -- code
  MQ002 varchar(30),            -- name
  PRIMARY KEY (MQ001)
);

-- Item categories of the four kinds.
CREATE TABLE INVMA (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MA001 varchar(1) NOT NULL,    -- kind "1" to "4"
  MA002 varchar(6) NOT NULL,    -- category code
  MA003 varchar(60),            -- name
  PRIMARY KEY (MA001, MA002)
);

-- Suppliers of an item; MH004 "Y" marks the records the report lists.
CREATE TABLE BOMMH (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MH001 varchar(20) NOT NULL,   -- item
  MH002 varchar(10) NOT NULL,   -- supplier (PURMA.MA001)
  MH003 varchar(40),            -- supplier's item code
  MH004 varchar(1),             -- listed flag
  MH005 varchar(60),            -- supplier's item name
  MH006 varchar(60),            -- supplier's item description
  MH007 varchar(8),             -- approval date
  MH008 varchar(8),             -- valid from
  MH009 varchar(8),             -- valid to
  MH010 varchar(255),           -- remark
  PRIMARY KEY (MH001, MH002)
);

-- Quantity-range scrap table of a BOM line (BOMMD.MD031 = "Y").
CREATE TABLE BOMMQ (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MQ001 varchar(20) NOT NULL,   -- parent item (MD001)
  MQ002 varchar(4)  NOT NULL,   -- line sequence (MD002)
  MQ003 numeric(16,6) NOT NULL, -- from this quantity upwards
  MQ004 numeric(8,4),           -- scrap rate, as a fraction
  MQ005 numeric(16,6),          -- fixed scrap
  MQ006 varchar(255),           -- remark
  PRIMARY KEY (MQ001, MQ002, MQ003)
);

-- Quantity-range scrap table of a change-order line (BOMCB.CB031 = "Y").
CREATE TABLE BOMMP (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MP001 varchar(4)  NOT NULL,   -- change order type
  MP002 varchar(11) NOT NULL,   -- change order number
  MP003 varchar(4)  NOT NULL,   -- line sequence (CB004)
  MP004 numeric(16,6) NOT NULL, -- from this quantity upwards
  MP005 numeric(8,4),           -- scrap rate, as a fraction
  MP006 numeric(16,6),          -- fixed scrap
  MP007 varchar(255),           -- remark
  MP008 varchar(20) NOT NULL,   -- parent item (CB001)
  PRIMARY KEY (MP001, MP002, MP008, MP003, MP004)
);

-- Companies.
CREATE TABLE CMSML (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  ML001 varchar(10) NOT NULL,   -- company
  ML002 varchar(60),            -- short name
  ML003 varchar(255),           -- full name
  PRIMARY KEY (ML001)
);

-- Company settings, one row. The seven audit columns come first; every later column is a
-- system value, numbered from 1 in column order (MA001 is "Sys001"). Keep the order.
CREATE TABLE CMSMA (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MA001 varchar(1),             -- Sys001: date format kind ("1" to "3")
  MA002 varchar(1),             -- Sys002: date separator
  MA003 varchar(4),             -- Sys003: local currency
  MA004 smallint,               -- Sys004: unit price decimals
  MA005 smallint                -- Sys005: amount decimals
);

-- Users; a row whose MF001 is "**********" is the template row of the group in MF004.
CREATE TABLE ADMMF (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MF001 varchar(10) NOT NULL,   -- user ID
  MF002 varchar(30),            -- user name
  MF003 varchar(10),            -- department
  MF004 varchar(10) NOT NULL,   -- group code
  MF005 varchar(1),             -- "Y": full rights
  PRIMARY KEY (MF001, MF004)
);

-- Rights of a user (or of a group's template row) on one program.
CREATE TABLE ADMMG (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MG001 varchar(10) NOT NULL,   -- user ID or "**********"
  MG002 varchar(20) NOT NULL,   -- program ID, upper case
  MG003 varchar(20),            -- program rights (first 14 characters used)
  MG004 varchar(1),             -- program flag
  MG005 varchar(1),             -- data rule active
  MG006 varchar(20),            -- rights strings (first 16 characters used)
  MG007 varchar(20),
  MG008 varchar(20),
  MG009 varchar(10) NOT NULL,   -- group code
  MG010 varchar(1),             -- data-rule tables on
  MG011 varchar(30),            -- data-rule table flags (first 20 characters used)
  PRIMARY KEY (MG001, MG009, MG002)
);

-- Groups; ME003 is the group's path, so that a LIKE on it finds the groups below.
CREATE TABLE ADMME (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  ME001 varchar(10) NOT NULL,   -- group code
  ME002 varchar(30),            -- group name
  ME003 varchar(255),           -- group path
  PRIMARY KEY (ME001)
);

-- Data-access rules of a user or of a group's template row.
CREATE TABLE ADMMT (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MT001 varchar(10) NOT NULL,   -- user ID or "**********"
  MT002 varchar(10) NOT NULL,   -- group code
  MT003 varchar(1)  NOT NULL,   -- rule type "A", "B", "C"
  MT004 varchar(500),           -- rule text: a condition on the rule's table
  PRIMARY KEY (MT001, MT002, MT003)
);

-- Per-user or per-group values of a program's function items (ADMMH).
CREATE TABLE ADMMU (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MU001 varchar(10) NOT NULL,   -- user ID or "**********"
  MU002 varchar(10) NOT NULL,   -- group code
  MU003 varchar(20) NOT NULL,   -- program ID
  MU004 varchar(20) NOT NULL,   -- item key (ADMMH.MH002)
  MU005 varchar(1),             -- "Y", "N" or empty (the item type decides)
  PRIMARY KEY (MU001, MU002, MU003, MU004)
);
