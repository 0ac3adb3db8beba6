// The database access layer: connections, queries with named parameters, in-memory data
// sets and data sources. Every failure raises qbrl::DbEngineError with secrets scrubbed.
//
//   Connection   TQzADOConnection   connection.h
//   Query        TQzADOQuery        query.h
//   MemDataSet   TClientDataSet     mem_dataset.h
//   DataSource   TDataSource        mem_dataset.h
//   DataSet, Field                  dataset.h, field.h
#pragma once

#include "db/connection.h"
#include "db/dataset.h"
#include "db/field.h"
#include "db/mem_dataset.h"
#include "db/query.h"
