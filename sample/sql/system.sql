-- System (main) database: data dictionary, caption dictionary, message tables, job-server
-- configuration and the function items of the programs.
-- Runs unchanged on SQLite and PostgreSQL. Dates are "YYYYMMDD" texts; CREATE_DATE and
-- MODI_DATE are "YYYYMMDDhhmmssnnn" texts whose first eight characters are the date.

-- Data dictionary: one row per field of a table. MD005 is the type code of a field
-- definition ("A" text, "N" number, "L" logical, "S" small number), MD006 its size as text
-- ("20", "16.6" or empty).
CREATE TABLE ADMMD (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MD001 varchar(20) NOT NULL,   -- table name
  MD002 smallint,               -- field order within the table
  MD003 varchar(20) NOT NULL,   -- field name
  MD004 varchar(60),            -- field caption
  MD005 varchar(1),             -- type code
  MD006 varchar(10),            -- size
  PRIMARY KEY (MD001, MD003)
);

-- Caption dictionary: display captions of coded values, per language and report job.
CREATE TABLE ADMMP (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MP001 varchar(4)  NOT NULL,   -- language code: "CHT", "ENG"
  MP002 varchar(20) NOT NULL,   -- job name, upper case ("QBRL07")
  MP003 varchar(20) NOT NULL,   -- field name, upper case
  MP004 smallint,               -- display order
  MP005 varchar(20) NOT NULL,   -- stored value
  MP006 varchar(60),            -- caption shown for the value
  PRIMARY KEY (MP001, MP002, MP003, MP005)
);

-- Message tables, one per language: "$$MSG" + language.
CREATE TABLE MSGCHT (
  TYPE varchar(1)  NOT NULL,    -- message type ("R" report texts)
  ID   varchar(10) NOT NULL,    -- message code ("000001")
  MSG  varchar(255),
  PRIMARY KEY (TYPE, ID)
);

CREATE TABLE MSGENG (
  TYPE varchar(1)  NOT NULL,
  ID   varchar(10) NOT NULL,
  MSG  varchar(255),
  PRIMARY KEY (TYPE, ID)
);

-- Job-server configuration: the report database login of job-server runs (first row only).
-- DbName names the database that holds JOBCACHE; TempDbName is the report database.
-- PassWord is that login's password as the connection string takes it: keep the table
-- readable only by the server's own account.
CREATE TABLE WebReportConfig (
  UserName          varchar(30),
  PassWord          varchar(255),
  DbName            varchar(30),
  TempDbName        varchar(30),
  ServerName        varchar(255),
  ConnectionTimeOut varchar(10),
  CommandTimeOut    varchar(10)
);

-- Function items of a program, with the type that decides their default right.
CREATE TABLE ADMMH (
  COMPANY     varchar(10),
  CREATOR     varchar(10),
  USR_GROUP   varchar(10),
  CREATE_DATE varchar(17),
  MODIFIER    varchar(10),
  MODI_DATE   varchar(17),
  FLAG        smallint,
  MH001 varchar(20) NOT NULL,   -- program ID, upper case
  MH002 varchar(20) NOT NULL,   -- item key
  MH003 varchar(60),            -- item caption
  MH004 smallint,               -- display order
  MH005 varchar(2),             -- item type: "01" to "10", "98", "99"
  MH006 varchar(20),            -- second item key (may be empty)
  PRIMARY KEY (MH001, MH002)
);
