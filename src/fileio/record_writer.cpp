// record_writer.cpp -- the scratch room of the record write loop.
#include "fileio/record_writer.h"

namespace {
// Static, as the stream's fallback buffer is: a save needs no heap.
uint8_t g_record_scratch[kRecordPrefixBytes + kMaxRecordLength];
}  // namespace

uint8_t *Record_Scratch(size_t n) { return n <= sizeof g_record_scratch ? g_record_scratch : nullptr; }
