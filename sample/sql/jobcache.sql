-- Job-cache database (the database named by WebReportConfig.DbName): the job table shared
-- between the job server and the report runs. The job server inserts a row per job and
-- sub-job and sets BREAKOFF to "Y" to cancel; a report run writes PROGRESS (a percentage)
-- and reads BREAKOFF. Runs unchanged on SQLite and PostgreSQL; times are
-- "YYYYMMDDhhmmssnnn" texts.
CREATE TABLE JOBCACHE (
  JOBID       varchar(40) NOT NULL,  -- job id (request parameter 0)
  SUBID       varchar(20) NOT NULL,  -- sub id (request parameter 8)
  JOBNAME     varchar(20),           -- report job name ("Qbrl07")
  USERID      varchar(10),           -- requesting user
  COMPANY     varchar(10),           -- company of the request
  STATUS      varchar(1),            -- job server's state of the job
  SUBMIT_TIME varchar(17),
  START_TIME  varchar(17),
  END_TIME    varchar(17),
  PROGRESS    integer,               -- percentage written by the report run
  BREAKOFF    varchar(1),            -- "Y": stop the run
  REPORTFILE  varchar(60),           -- report file (table) name of the run
  MESSAGE     varchar(500),          -- result message
  PRIMARY KEY (JOBID, SUBID)
);
