// model_records.h -- the records of models (8) and attribute blocks (30)
// in the geometry file: their writers and readers, installed in the two
// kinds' rows as every other kind's are. A model is its attribute index and
// its placement in its parent's frame (fileio/geometry_file.h gives the
// letters); an attribute record is framed by its length and holds the name
// as a text, the flags' fields, the layer bytes, user_long and model. The
// loader derives the models' frames once the attribute blocks, which name
// their parents, are in.
#ifndef GEOEXPORT_ELEMENTS_MODEL_RECORDS_H
#define GEOEXPORT_ELEMENTS_MODEL_RECORDS_H

#include <cstdint>

#include "geoexport.h"

int16_t Model_Write(GeoFile *stream, int16_t *section_flag);
int16_t Model_Read(GeoFile *stream, uint16_t version, uint32_t count);
int16_t Attributes_Write(GeoFile *stream, int16_t *section_flag);
int16_t Attributes_Read(GeoFile *stream, uint16_t version, uint32_t count);

#endif
