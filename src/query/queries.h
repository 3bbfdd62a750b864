// queries.h -- element queries: the counts of a type and copies of its
// elements' records and attribute blocks, as stored or in the world
// (DB_Query_Count, DB_Query_Element, DB_Query_Members and DB_Query_Poles,
// declared in the public header, which is their manual).
//
// Above the element modules: a query reads each kind's record struct and
// copies its public fields into the host's struct of that kind. It changes
// nothing and allocates nothing.
#ifndef GEOEXPORT_QUERY_QUERIES_H
#define GEOEXPORT_QUERY_QUERIES_H

#include <cstdint>

// The results of the queries (their meanings: GEOEXPORT_RESULT_CODES).
enum QueryCode : int32_t {
    kQueryOk = 0,
    kQueryType = 1,      // outside 0 to 255, or not registered
    kQueryIndex = 2,     // negative or not below the type's count
    kQueryDead = 3,      // status 0 in the element's block; copied all the same
    kQueryNull = 5,      // an out pointer is NULL
    kQuerySize = 6,      // the host's struct is smaller than GeoElement
    kQueryFrame = 7,     // neither GEO_FRAME_STORED nor GEO_FRAME_WORLD
    kQueryModel = 8,     // the element's model names no model
    kQueryShort = 9,     // the host's array holds fewer than the element has
    kQueryNoPoles = 10,  // a spline whose poles are not all in table 31
};

#endif
