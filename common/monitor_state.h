// MonitorState: the one process-wide state record of the library, made of one
// record per concern. Nothing else survives between calls. Each record's
// initial values are written where its fields are declared; ResetMonitorState()
// releases what is owned and assigns fresh records.
#pragma once

#include <cstdint>

#include "common/packed_point.h"
#include "common/packed_words.h"
#include "common/text.h"

struct PortEntry;  // monitor/port_list.h
struct JobEntry;   // monitor/job_entries.h

// ---- Settings (read once by InitializePrintMonitor) ----------------------
struct Settings {
    int32_t sortMode = 1;
    int32_t samePoint = 1;
    int32_t sameBlock = 6;
    int32_t japaneseMessages = 0;  // 1 when the system default language is Japanese
};

// ---- Ports (guarded by the platform's one re-entrant lock) ---------------
struct PortListState {
    PortEntry* head = nullptr;  // newest first
    // The language seen by the last OpenPortEx, for the next document (it
    // reaches settings.japaneseMessages at once only while none is in progress).
    int32_t japaneseAtLastOpen = 0;
};

// ---- Job-level state: one document at a time across all ports -------------
constexpr int32_t kGoOn = 2;
constexpr int kNameUnits = 260;
// The platform's longest command line (32767 units) and its terminator: the
// controller's line is never cut, and with names of at most 259 units each it
// always fits.
constexpr int kCommandLineUnits = 32768;

struct JobState {
    PortEntry* currentPort = nullptr;       // port of the document started last
    PortEntry* documentPort = nullptr;      // port whose document is in progress, or null
    WideChar driverName[kNameUnits] = {};   // the job's printer's driver, cut at 259 units
    WideChar printerName[kNameUnits] = {};  // the job's printer's own name, cut at 259 units
    int32_t headerCode = 0;                 // 0..5 from the job header
    int32_t translating = 0;                // the header asked for translation
    int32_t launchRequested = 0;            // the header asked for the controller
    int32_t irFlag = 0;                     // " /IR1" or " /IR0" on the controller's line
    int32_t writeCount = 0;                 // WritePort calls so far in this document
    int32_t pageNumber = 0;
    int32_t outputState = kGoOn;
    int32_t outputAborted = 0;  // a USB flush failed with a cancel or CRC error
    // The store and tables of this job could be made. When they cannot, the
    // rest of a translated job goes to the port as it came.
    int32_t translationUsable = 0;
    WideChar promptText[kNameUnits] = {};
    WideChar controllerPath[kNameUnits] = {};
    WideChar commandLine[kCommandLineUnits] = {};
};

// ---- Tokenizer (reading across writes) -------------------------------------
constexpr int32_t kCarryInitialBytes = 64 * 1024;
constexpr int32_t kParamSlots = 2048;

// Where the data of an unfinished command ended (translate/tokenizer.cpp), so
// that the next write goes on reading it from there: its complete parameters
// stay in the caller's array, and the carry holds only the digits of the number
// under way that can still change it.
struct UnfinishedRead {
    int32_t stage = 0;        // 0: none under way
    bool kept = false;        // KeepUnfinished kept it: the next reading goes on with it
    uint8_t letters[2] = {};  // first and second letter; 0, 0 for bare numbers
    int32_t count = 0;        // parameters complete
    bool negative = false;    // the number under way
    int64_t integer = 0;
    int64_t fraction = 0;
    int32_t fractionDigits = 0;
};

struct StreamReader {
    const uint8_t* readPos = nullptr;
    int32_t remaining = 0;
    const uint8_t* nextData = nullptr;
    int32_t nextLength = 0;
    bool hasNext = false;
    bool stopAtJoin = false;
    const uint8_t* pendingStart = nullptr;  // first byte of the command being read
    int32_t pendingLength = 0;
    bool stopped = false;      // the end-of-carry stop was met: this call reads no more
    bool finalData = false;    // the end of the data completes a number and a command
    uint8_t* carry = nullptr;  // heap; grows beyond 64 KiB when the rest of a write needs it
    int32_t carryCapacity = 0;
    const uint8_t* pageCarry = nullptr;  // into the carry, not always at its start
    uint8_t letters[3] = {};             // survives from command to command and job to job
    UnfinishedRead unfinished;
};

// ---- Output buffer (translated text on its way to the port) ----------------
enum class OutputPhase : int32_t { Prologue = 0, Drawing = 1, Trailer = 2 };
constexpr int32_t kOutputCapacity = 1024;

struct OutputBuffer {
    uint8_t start[kOutputCapacity] = {};
    uint8_t* writePos =
        nullptr;  // into start, or into trailer in the Trailer phase; fixed up on reset
    int32_t count = 0;
    int32_t capacity = kOutputCapacity;
    OutputPhase phase = OutputPhase::Prologue;
    uint8_t* savedWritePos = nullptr;
    int32_t savedCount = 0;
    uint8_t* trailer = nullptr;  // heap; grows so that held-back text is never cut
    int32_t trailerCapacity = 0;
    bool writeFailed = false;
};

// ---- Interpreter (drawing state, tables, attribute words) ------------------
struct LineTypeEntry {
    int32_t first = 0, second = 0, third = 0;
};
struct WindowEntry {
    int32_t lowX = 0, lowY = 0, highX = 0, highY = 0;
};
struct WindowCorner {
    int32_t x = 0, y = 0;
};
// Entry 0 of the window table: the window in force while none was given.
constexpr WindowCorner kDefaultWindowLow{-9999, -9999};
constexpr WindowCorner kDefaultWindowHigh{99999, 99999};
constexpr WindowEntry kDefaultWindow{kDefaultWindowLow.x, kDefaultWindowLow.y, kDefaultWindowHigh.x,
                                     kDefaultWindowHigh.y};
constexpr int kPenCount = 16;

// A hash index over the entries of a window or line-type table, by value
// (translate/attribute_commands.h). slots is null while no index is held: the
// table is then searched from the start.
struct TableIndex {
    int32_t* slots = nullptr;  // AllocateIndexMemory; entry index + 1, 0 for an empty slot
    int32_t mask = 0;          // slot count - 1 (a power of two)
    int32_t entered = 0;       // the table's entries below this one are in the index
};

struct InterpreterState {
    int32_t currentX = 0;
    int32_t currentY = 0;
    uint8_t lastDrawLetter = 'M';
    int32_t currentPen = 0;  // always 0..15
    bool penSelected = false;
    uint32_t penTable[kPenCount] = {};
    uint32_t currentPenWord = 0;
    uint32_t lineTypeWord = kNoLineTypeWord;
    uint32_t windowWord = 0;
    uint32_t lastPenWord = 0;
    uint32_t lastLineTypeWord = kNoLineTypeWord;
    uint32_t lastWindowWord = 0;
    LineTypeEntry* lineTypes = nullptr;
    int32_t lineTypeCount = 0;
    int32_t lineTypeCapacity = 0;
    WindowEntry* windows = nullptr;
    int32_t windowCount = 0;
    int32_t windowCapacity = 0;
    TableIndex lineTypeIndex;
    TableIndex windowIndex;
    WindowCorner windowLow = kDefaultWindowLow;
    WindowCorner windowHigh = kDefaultWindowHigh;
    WindowCorner lastWindowLow = kDefaultWindowLow;
    WindowCorner lastWindowHigh = kDefaultWindowHigh;
    bool windowChanged = false;
    int32_t params[kParamSlots] = {};
};

// ---- Path store (one page of segments and chains) --------------------------
struct Segment {
    PackedPoint* data = nullptr;  // first data word, inside a point block
    int32_t next = 0;             // 1-based; own index at the open end
    int32_t prev = 0;             // 1-based; own index at the open start
    uint32_t shape = 0;
    uint32_t penWord = 0;
    uint32_t lineTypeWord = 0;
    uint32_t windowWord = 0;
};

struct Chain {
    PackedPoint start = 0;
    PackedPoint end = 0;
    int32_t first = 0;  // 0 when absorbed
    int32_t last = 0;   // 0 for a ring (or absorbed)
    int32_t order = 0;
    uint32_t group = 0;
    uint32_t windowWord = 0;
    // Kept by joining, while the page is filled and completed:
    int32_t serial = 0;    // creation order in the page: the end index's key for the chain
    int32_t segments = 0;  // segments linked into it (decides which side a join rewrites)
    uint32_t flipped = 0;  // 1: its segments' next/prev and reversed bits are stored swapped
};

// Where each open chain's two ends are, by pen, window word and a grid cell of
// the tolerance's size, so that attaching and joining look only at ends that
// can meet. Entries are keyed by chain serial (2 x serial, + 1 for the end):
// compaction moves chains but not their entries.
struct EndEntry {
    int32_t next = -1;    // entry in the same bucket, -1 at the tail
    int32_t prev = -1;    // -1 at the head
    int32_t bucket = -1;  // -1 while not in the index
    int32_t pen = 0;      // the chain's, so that other chains' ends sharing a
    uint32_t window = 0;  // bucket are passed over without reading the chain
    PackedPoint point = 0;
};
struct EndIndex {
    bool active = false;       // memory is held and every open chain's ends are entered
    int32_t tolerance = 0;     // the tolerance it was built for; queries need no more
    int64_t cellSize = 1;      // half to twice that tolerance, set at every rebucketing
    int32_t* heads = nullptr;  // bucket heads, -1 for empty
    int32_t bucketMask = 0;    // bucket count - 1 (a power of two)
    EndEntry* entries = nullptr;
    int32_t* positionOf = nullptr;  // serial -> chain position, -1 once absorbed or a ring
    int32_t serialCapacity = 0;     // serials the two arrays above can hold
    int32_t entered = 0;            // entries in buckets
};

// The ends of the open chains for ordering's join pass, where chains only
// absorb and never grow by new points: every end ever needed is one of the
// ends the pass starts with, so the ends can lie in rows sorted once (by pen,
// window word, row of the tolerance's height, then x) and an absorption only
// hands an end from one chain to another.
struct RowEnd {
    int32_t x = 0, y = 0;
    int32_t owner = -1;  // chain position, -1 once no chain ends there
    int32_t side = 0;    // 0 the owner's start, 1 its end
};
struct RowSlot {
    int32_t begin = 0, end = 0;  // the row's ends, sorted by x; begin == end: empty slot
    int32_t pen = 0;
    uint32_t window = 0;
    int64_t row = 0;
};
struct EndRows {
    bool active = false;
    int32_t tolerance = 0;  // the tolerance they were built for; queries need no more
    int64_t height = 1;     // row height: the tolerance (at least 1)
    RowEnd* ends = nullptr;
    int32_t count = 0;
    int32_t* samples = nullptr;  // x of every kSampleStep-th end, to find a row's x quickly
    int32_t* endAt = nullptr;    // 2 x position + side -> its entry in ends, -1 for none
    RowSlot* slots = nullptr;    // open addressing by (pen, window, row)
    int32_t slotMask = 0;
};

// The cutting-order search's index of entry points, held only while
// OrderChains runs. Every way into an unplaced chain is an entry: an open
// chain's start and end, every segment start of a ring. The entries form one
// KD-tree per pen group (the search without a filter) and one per parent
// chain (the search among a figure's direct inner chains), laid out in place in
// two arrays of entry ids.
struct SearchEntry {
    int32_t x = 0, y = 0;
    int32_t exitX = 0, exitY = 0;  // the other end of an open chain; a ring's entry point
    int32_t chain = 0;             // 0-based position
    int32_t sub = 0;      // open chain: 0 start, 1 end; ring: the segment's place from first
    int32_t segment = 0;  // the segment entered (rings)
    int32_t tieRank = 1;  // 0 for a ring's Polyline segment, which takes equal costs
};
struct SearchNode {
    int32_t x = 0, y = 0;          // the node's own entry point
    int32_t exitX = 0, exitY = 0;  // where the cut leaves the chain when entered here
    int64_t key = 0;               // its tie rank: (ring Polyline first, position, place in chain)
    int32_t entry = 0;             // its id
    int32_t segment = 0;           // the segment entered
    int32_t alive = 0;             // 1 while its chain is unplaced
    // Of the unplaced entries of the node's subtree (of every slot of a leaf),
    // kept as chains are placed:
    int32_t live = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int64_t minKey = 0;
};
struct SearchTrees {
    SearchNode* nodes = nullptr;    // each tree is a range, its root at the middle
    int32_t* slotOf = nullptr;      // entry id -> place in nodes, -1 when not in these trees
    int32_t* rangeStart = nullptr;  // tree key -> first place; key + 1 -> its end
};
struct SearchIndex {
    bool active = false;
    bool allPens = false;  // one group of every pen (key 0); else a chain's key is its pen
    SearchEntry* entries = nullptr;
    int32_t entryCount = 0;
    int32_t* chainEntries = nullptr;  // position -> first entry id; position + 1 -> its end
    int32_t* innerLeft = nullptr;     // position -> unplaced chains whose parent it is
    SearchTrees byGroup;              // keyed by pen (or 0 when all pens go together)
    SearchTrees byParent;             // keyed by parent (1-based position)
};

enum class PenState : int32_t { Up, InLine, AfterCurve };

constexpr int32_t kBlockWords = 16384;
constexpr int32_t kMaxBlocks = 512;
constexpr int32_t kOrderTolerance = 201;

struct PathStore {
    bool created = false;         // memory is held (between InitPathStore and ReleasePathStore)
    Segment* segments = nullptr;  // slot i holds segment i + 1
    int32_t segmentCount = 0;
    int32_t segmentCapacity = 0;
    int32_t openSegment = 0;  // 1-based; 0 while none is open (see HasOpenSegment)
    Chain* chains = nullptr;
    int32_t chainCount = 0;
    int32_t chainCapacity = 0;
    PackedPoint* blocks[kMaxBlocks] = {};
    int32_t blockCount = 0;
    PackedPoint* cursor = nullptr;
    int32_t room = 0;
    PackedPoint segStart = 0;
    PackedPoint segEnd = 0;
    int32_t segPen = -1;  // -1: no open segment to continue from
    int32_t tolerance = 0;
    int32_t pointTolerance = 0;
    int32_t blockTolerance = 0;
    int32_t orderTolerance = kOrderTolerance;
    int32_t maxPen = 0;
    PackedPoint refPoint = 0;
    int32_t walkSegment = 0;
    bool walkAtChainStart = false;  // the next segment handed out opens a chain
    int32_t* outputScratch = nullptr;
    int32_t outputScratchValues = 0;  // room in outputScratch: 32768, a full block of words
    // kept for shape recording
    PenState penState = PenState::Up;
    bool deferredValid = false;
    bool startFromDeferred = false;
    PackedPoint moveStart = 0;
    PackedPoint deferredPoint = 0;
    // kept for joining
    int32_t nextSerial = 0;  // serial of the next chain made
    EndIndex ends;
    EndRows endRows;     // held only while OrderChains joins
    SearchIndex search;  // held only while OrderChains runs
};

struct MonitorState {
    Settings settings;
    PortListState ports;
    JobState job;
    StreamReader reader;
    OutputBuffer output;
    InterpreterState interp;
    PathStore store;
};

extern MonitorState state;

// Frees everything the state owns (store, tables, carry, trailer, port and job
// entries are left to their owners' release calls) and starts from fresh
// records. For tests, and for the command between jobs.
void ResetMonitorState();
