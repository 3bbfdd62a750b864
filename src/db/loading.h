// loading.h -- the database side of reading a file back: which database a
// load may go into, the tables emptied for it, the counters it sets, and
// the database put back when it fails.
//
// A load goes into a database holding nothing but model 0 and its
// attribute block, or nothing at all. Load_Begin remembers every table's
// counters and empties the model and attribute tables, keeping the slots of
// model 0 and its block: the file's first model and block are read over
// them, and a failed load copies them back without needing memory. While a
// load is open, a failed read cuts its table back no further than those
// slots. Load_Commit confirms what was read; Load_Undo puts the database
// back as Load_Begin found it. Both close the load.
#ifndef GEOEXPORT_DB_LOADING_H
#define GEOEXPORT_DB_LOADING_H

#include <cstdint>

#include "db/registry.h"

// True when the database holds nothing but model 0 and its block (or
// nothing) and a load may begin.
bool Load_Can_Begin(void);

// Remembers the database and empties it for the load.
void Load_Begin(void);

// Confirms every record read and gives each type the next number its
// section carried (found[t]), or 1 when the file had no section of it. The
// remembered model 0 or block that the file did not write over goes, so
// that a new record there starts from zeros.
void Load_Commit(const bool found[kTypeCount], const uint32_t number[kTypeCount]);

// Releases what the load read and puts back every counter, model 0 and its
// block. Needs no memory.
void Load_Undo(void);

// The slots of type that an open load keeps whatever its reads do (model 0
// and its block); 0 when no load is open.
uint32_t Load_Kept_Slots(ElementType type);

#endif
