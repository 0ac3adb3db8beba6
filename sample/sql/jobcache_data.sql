-- Sample rows of the job-cache database JOBDB (WebReportConfig.DbName). Load after jobcache.sql.
-- J0001/01 is a running job; J0002/01 was cancelled by the job server (BREAKOFF 'Y').
-- Plain INSERTs: runs unchanged on SQLite and PostgreSQL.
INSERT INTO JOBCACHE (JOBID, SUBID, JOBNAME, USERID, COMPANY, STATUS, SUBMIT_TIME, START_TIME, END_TIME, PROGRESS, BREAKOFF, REPORTFILE, MESSAGE) VALUES
  ('J0001', '01', 'Qbrl07', 'WANG', 'C01', 'R', '20261201080000000', '20261201080001000', '', 0, 'N', '', ''),
  ('J0002', '01', 'Qbrl07', 'ADMIN', 'C01', 'R', '20261201081000000', '20261201081002000', '', 0, 'Y', '', '');
