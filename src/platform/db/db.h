// The database access layer: connections, queries with named parameters, in-memory data
// sets and data sources. Every failure raises qbrl::DbEngineError with secrets scrubbed.
//
//   Connection   TQzADOConnection   connection.h
//   Query        TQzADOQuery        query.h
//   MemDataSet   TClientDataSet     mem_dataset.h
//   DataSource   TDataSource        mem_dataset.h
//   DataSet, Field                  dataset.h, field.h
#pragma once

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/mem_dataset.h"
#include "platform/db/query.h"
