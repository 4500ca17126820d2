// Recording stand-ins for the shape operations and for FlushOutput. Link the
// object libraries cutmon_test_recording_shapes and cutmon_test_recording_flush in
// front of cutmon_engine; they replace translate/shape_recording.cpp and the
// engine's FlushOutput.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every call of StartPath, LineTo, AddCircle, AddArc, AddBezier and AddEllipse,
// as text with its arguments, points as x,y:
//   "StartPath 0 50,50"            pen, point
//   "LineTo 1 0 1000,0"            changed, pen, point
//   "AddCircle 0 0,0 1000"         pen, centre, radius
//   "AddArc 0 0,0 1000 0 359900"   pen, centre, radius, start, end
//   "AddBezier 0 0,0 10,10 20,10 30,0"
//   "AddEllipse 0 0,0 2000 1000 90000 180000 0"   pen, centre, a, b, start, end, rotation
struct RecordedShapes {
    std::vector<std::string> calls;
    int32_t refuseCall = 0;  // the n-th call (1-based) returns refuseResult; 0: none
    int32_t refuseFrom = 0;  // every call from the n-th on returns refuseResult; 0: none
    int32_t refuseResult = -3;
};
extern RecordedShapes recordedShapes;
void ResetRecordedShapes();

// Every call of FlushOutput. lengths holds the length of every call, failed ones
// included; bytes holds the bytes of the calls that succeeded, in order.
struct RecordedFlushes {
    std::string bytes;
    std::vector<int32_t> lengths;
    int32_t failFlush = 0;  // the n-th call (1-based) returns 0; 0: none
    int32_t failFrom = 0;   // every call from the n-th on returns 0; 0: none
};
extern RecordedFlushes recordedFlushes;
void ResetRecordedFlushes();
