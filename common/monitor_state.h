// MonitorState: the one process-wide state record of the library, made of one
// record per concern. Nothing else survives between calls. Each record's
// initial values are written where its fields are declared; ResetMonitorState()
// releases what is owned and assigns fresh records (tests, and the command
// between jobs).
//
// How long each record lives, and who starts it afresh:
//   loaded    settings, ports: from InitializePrintMonitor (and OpenPortEx for
//             the ports) until the library is unloaded. Never reset in the DLL.
//   job       job: one document at a time across all ports. Its own fields
//             cross documents on purpose: the claim (documentPort,
//             currentPort), outputState (StartDocPort does not reset it; the
//             first write of each document sets it), pageNumber (set by the
//             first write, read by the command after the document's end).
//   document  job.document: assigned afresh by every successful StartDocPort.
//   reader    reader: reads the command stream across writes, pages and
//             jobs. Its carry is held from a translated job's first page to
//             its release; pageCarry hands the bytes after a page end to the
//             next page's InitTranslation.
//   output    output: assigned afresh by every InitTranslation, but for
//             capacity, which is set on the first page of a job and kept by the
//             later ones; the trailer lives until ReleaseTranslation.
//   page      interp and store: assigned afresh by every InitTranslation
//             (InitPathStore for the store), released by ReleaseTranslation.
#pragma once

#include <cstdint>

#include "common/packed_point.h"
#include "common/packed_words.h"
#include "common/text.h"

struct PortEntry;  // monitor/port_list.h
struct JobEntry;   // monitor/job_entries.h

// ---- Settings (loaded: the registry's read by InitializePrintMonitor) -----
struct Settings {
    // SortMode: bits 0-1 not both 0: the chains are ordered (bit 0: by
    // Manhattan cost); bit 2: all pens in one group.
    int32_t sortMode = 1;
    int32_t samePoint = 1;  // SamePoint, input units: the store's point tolerance is 10x + 1
    int32_t sameBlock = 6;  // SameBlock, input units: the store's blockTolerance is 10x + 1
    // 1 when the messages are Japanese (the system default language at the
    // last OpenPortEx). Not a registry setting: each StartDocPort takes
    // ports.japaneseAtLastOpen, and an OpenPortEx sets it while no document
    // is in progress; it then holds for the document.
    int32_t japaneseMessages = 0;
};

// ---- Ports (loaded; guarded by the platform's one re-entrant lock) --------
struct PortListState {
    PortEntry* head = nullptr;  // the open ports, newest first; OpenPort adds, ClosePort removes
    // The language seen by the last OpenPortEx, for the next document (it
    // reaches settings.japaneseMessages at once only while none is in progress).
    int32_t japaneseAtLastOpen = 0;
};

// ---- Job-level state: one document at a time across all ports -------------
// What the job's outputState holds besides the controller's own exit code:
// output goes on only at kGoOn; the answer Cancel to a prompt stops it.
constexpr int32_t kGoOn = 2;
constexpr int32_t kOutputStopped = 0;
constexpr int kNameUnits = 260;
// The platform's longest command line (32767 units) and its terminator: the
// controller's line is never cut, and with names of at most 259 units each it
// always fits.
constexpr int kCommandLineUnits = 32768;

// What a document's first write decides and its writes count. Every
// successful StartDocPort starts it afresh, with one assignment, once the port
// monitor has taken the document.
struct DocumentState {
    int32_t headerCode = 0;       // 0..5 from the job header, set by the first write
    int32_t translating = 0;      // 1: the header asked for translation (first write)
    int32_t launchRequested = 0;  // 1: the header asked for the controller (first write)
    int32_t irFlag = 0;           // 1: " /IR1", 0: " /IR0" on the controller's line (first write)
    int32_t writeCount = 0;       // WritePort calls so far in this document; 0 before the first
    // 1 once a USB flush failed with a cancel or CRC error (port writing):
    // nothing more of the document reaches the port.
    int32_t outputAborted = 0;
    // The store and tables of this job could be made (first write; cleared
    // when a later page's cannot). When they cannot, the rest of a translated
    // job goes to the port as it came.
    int32_t translationUsable = 0;
};

struct JobState {
    // Set by StartDocPort with the job entry, under the lock; cleared when
    // its port is dropped. Flushes go to it.
    PortEntry* currentPort = nullptr;
    // The port whose document is in progress, or null: claimed by StartDocPort
    // under the lock (the busy test), released when the start fails, at
    // EndDocPort and at ClosePort.
    PortEntry* documentPort = nullptr;
    // The document's printer's driver and own name, cut at 259 units: written
    // by each StartDocPort, read by the controller's launch.
    WideChar driverName[kNameUnits] = {};
    WideChar printerName[kNameUnits] = {};
    // The page counter: 1 from a document's first write, raised at each page
    // prompt. StartDocPort leaves it to the first write; the command reads it
    // after a document's end.
    int32_t pageNumber = 0;
    // Crosses documents on purpose: StartDocPort does not reset it; the first
    // write of every document sets it (by the controller's launch, or to
    // GoOn), and later only a page prompt's answer changes it. Output reaches
    // the port only while it is GoOn.
    int32_t outputState = kGoOn;
    DocumentState document;  // reset by every successful StartDocPort
    // Scratch of the write driver and the controller's launch, written
    // before each use; their contents matter only within the call.
    WideChar promptText[kNameUnits] = {};          // the formatted page prompt
    WideChar controllerPath[kNameUnits] = {};      // the controller's path from the settings
    WideChar commandLine[kCommandLineUnits] = {};  // the controller's command line
};

// ---- Tokenizer (reading across writes, pages and jobs) --------------------
constexpr int32_t kCarryInitialBytes = 64 * 1024;
constexpr int32_t kParamSlots = 2048;

// Where the data of an unfinished command ended (translate/tokenizer.cpp), so
// that the next write goes on reading it from there: its complete parameters
// stay in the caller's array, and the carry holds only the digits of the number
// under way that can still change it. Written by KeepUnfinished at the end of a
// write's data, read by the next write's reading; InitTranslation drops it.
struct UnfinishedRead {
    int32_t stage = 0;           // 0: none under way (else the tokenizer's stage constants)
    bool kept = false;           // KeepUnfinished kept it: the next reading goes on with it
    uint8_t letters[2] = {};     // first and second letter; 0, 0 for bare numbers
    int32_t count = 0;           // parameters complete
    bool negative = false;       // the sign of the number under way
    int64_t integer = 0;         // its integer digits so far
    int64_t fraction = 0;        // its fraction digits so far, as an integer
    int32_t fractionDigits = 0;  // how many fraction digits that integer holds
};

// The reading position of the interpreter's current call and what is held
// between calls. Written by the tokenizer (translate/tokenizer.cpp), the page
// end (translate/interpreter.cpp) and InitTranslation; never reset as a
// whole but by ResetMonitorState.
struct StreamReader {
    const uint8_t* readPos = nullptr;   // next byte to read: in the write or the carry (one call)
    int32_t remaining = 0;              // bytes left at readPos (one call)
    const uint8_t* nextData = nullptr;  // the write to read once carried bytes are used up
    int32_t nextLength = 0;             // its length
    bool hasNext = false;               // nextData is still to be read (one call)
    // A page end's rest lies in the carry: reading stops where it ends
    // rather than going on into the write behind it, which was read already.
    bool stopAtJoin = false;
    // Bytes held from one call to the next (a command cut by the end of a
    // write, or the rest after a page end), read first by the next call; null
    // when none. pendingLength is their length.
    const uint8_t* pendingStart = nullptr;
    int32_t pendingLength = 0;
    bool stopped = false;    // the end-of-carry stop was met: this call reads no more
    bool finalData = false;  // the end of the data completes a number and a command
    // Heap (HoldCarry); grows beyond 64 KiB when the rest of a write needs it.
    // Held from a translated job's first page until ReleaseCarryIfUnused finds
    // nothing in it.
    uint8_t* carry = nullptr;
    int32_t carryCapacity = 0;  // bytes at carry
    // The carry handed from a page end to the next page: the rest of the data
    // after the page end, into the carry (not always at its start). Set by
    // the page end, taken over as pendingStart by the next page's
    // InitTranslation.
    const uint8_t* pageCarry = nullptr;
    // The letters of the command being read (ReadCommand); survives from
    // command to command and job to job.
    uint8_t letters[3] = {};
    UnfinishedRead unfinished;  // the command cut by the end of the last write
    // The complete parameters of the command being read, in the tokenizer's
    // fixed point; read by the interpreter's commands. Valid up to the count
    // ReadCommand returned; kept across writes for an unfinished command.
    int32_t params[kParamSlots] = {};
};

// ---- Output buffer (translated text on its way to the port) ----------------
enum class OutputPhase : int32_t { Prologue = 0, Drawing = 1, Trailer = 2 };
constexpr int32_t kOutputCapacity = 1024;

// Written by the output writer (translate/output_writer.cpp) and emission;
// flushed through FlushOutput.
struct OutputBuffer {
    uint8_t start[kOutputCapacity] = {};  // the text not yet flushed; count bytes of it are used
    // Where the next byte goes: into start, or into trailer in the Trailer
    // phase. Set to start by every InitTranslation; null after ResetMonitorState, read as start.
    uint8_t* writePos = nullptr;
    int32_t count = 0;  // bytes written since the last flush; 0 at every page's start
    // Flushed when count reaches it. Set on the first page of each job;
    // the later pages of the job keep it.
    int32_t capacity = kOutputCapacity;
    // Prologue at every page's start; Drawing once a shape is drawn; Trailer
    // while echoed text after the drawing is held back in trailer.
    OutputPhase phase = OutputPhase::Prologue;
    // writePos and count of start when the Trailer phase began, for going
    // back to Drawing; written on entering it.
    uint8_t* savedWritePos = nullptr;
    int32_t savedCount = 0;
    // Heap; the held-back text, grown so that it is never cut. Lives until
    // ReleaseTrailer (ReleaseTranslation).
    uint8_t* trailer = nullptr;
    int32_t trailerCapacity = 0;  // bytes at trailer
    // A flush at capacity failed (WriteChar). EmitPage clears it at its start
    // and stops the page when one of its own flushes fails.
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

// One page's drawing state. Assigned afresh by every InitTranslation, which
// then makes the tables; written by the interpreter and its attribute commands
// (translate/). While the page is written, the output walk and emission reuse
// the words and corners for what goes out.
struct InterpreterState {
    int32_t currentX = 0;  // the current point, tokenizer fixed point (x10)
    int32_t currentY = 0;
    uint8_t lastDrawLetter = 'M';       // 'D' after a drawing command (a path is open), else 'M'
    int32_t currentPen = 0;             // always 0..15
    bool penSelected = false;           // a pen command came on this page (emission asks)
    uint32_t penTable[kPenCount] = {};  // pen word of each pen, as its commands set it
    uint32_t currentPenWord = 0;        // pen word in force
    uint32_t lineTypeWord = kNoLineTypeWord;  // line-type word in force
    uint32_t windowWord = 0;                  // window word in force (bits 0-15: table entry)
    // The words CheckAttributes last found in force (while reading) and
    // emission last wrote (while writing, which starts them afresh).
    uint32_t lastPenWord = 0;
    uint32_t lastLineTypeWord = kNoLineTypeWord;
    uint32_t lastWindowWord = 0;
    LineTypeEntry* lineTypes = nullptr;  // heap; the page's line-type table
    int32_t lineTypeCount = 0;           // entries used
    int32_t lineTypeCapacity = 0;        // entries held
    WindowEntry* windows = nullptr;      // heap; the page's window table; entry 0 the default
    int32_t windowCount = 0;             // entries used
    int32_t windowCapacity = 0;          // entries held
    TableIndex lineTypeIndex;            // over lineTypes, while its memory is held
    TableIndex windowIndex;              // over windows, while its memory is held
    WindowCorner windowLow = kDefaultWindowLow;  // window corners as last set by command
    WindowCorner windowHigh = kDefaultWindowHigh;
    // The corners last entered into windowWord (reading) or written (emission).
    WindowCorner lastWindowLow = kDefaultWindowLow;
    WindowCorner lastWindowHigh = kDefaultWindowHigh;
    bool windowChanged = false;  // a window command came since the corners were last entered
};

// ---- Path store (one page of segments and chains) --------------------------
struct Segment {
    PackedPoint* data = nullptr;  // first data word, inside a point block
    int32_t next = 0;             // 1-based; own index at the open end
    int32_t prev = 0;             // 1-based; own index at the open start
    uint32_t shape = 0;           // shape word: word count, kind, pen, reversed
    uint32_t penWord = 0;         // the interpreter's pen word when it was begun
    uint32_t lineTypeWord = 0;    // the interpreter's line-type word when it was begun
    uint32_t windowWord = 0;      // the interpreter's window word when it was begun
};

struct Chain {
    // start, end and order each hold something different in each phase of
    // the page; the accessors below the record name those uses.
    //
    // While the page is filled and joined: the first point and the last point
    // of the chain as cut (BeginSegment and joining). From ComputeChainBounds
    // until Rearrange: the low and the high corner of its box (BoxLow,
    // BoxHigh). From Rearrange on, start is the rank the chain is placed at
    // (PlacementRank), and end is stale: Rearrange moves only first, last,
    // group and start, so a slot's other fields are not its chain's after it.
    PackedPoint start = 0;
    PackedPoint end = 0;
    int32_t first = 0;  // 1-based first segment; 0 when absorbed (joining)
    int32_t last = 0;   // 1-based last segment; 0 for a ring (or absorbed) (joining)
    // 0 outside ordering. While OrderChains places chains: bit 31 is set once
    // the chain is placed (IsPlaced), and bits 0-30 of the k-th slot hold the
    // position of the chain placed k-th (PlacedPosition). Rearrange clears it.
    int32_t order = 0;
    uint32_t group = 0;       // group word (pen, parent); pen set when made, parent by bounds
    uint32_t windowWord = 0;  // the window word of its first segment, set when made
    // Kept by joining, while the page is filled and completed:
    int32_t serial = 0;    // creation order in the page: the end index's key for the chain
    int32_t segments = 0;  // segments linked into it (decides which side a join rewrites)
    uint32_t flipped = 0;  // 1: its segments' next/prev and reversed bits are stored swapped
};

// The box of a chain, from ComputeChainBounds until Rearrange.
inline PackedPoint BoxLow(const Chain& c) {
    return c.start;
}
inline PackedPoint BoxHigh(const Chain& c) {
    return c.end;
}
inline void SetBox(Chain& c, PackedPoint low, PackedPoint high) {
    c.start = low;
    c.end = high;
}

// The placing of ordering, in order; bit 31 is the placed mark.
constexpr uint32_t kPlacedBit = 0x80000000u;
inline bool IsPlaced(const Chain& c) {
    return (static_cast<uint32_t>(c.order) & kPlacedBit) != 0;
}
inline void MarkPlaced(Chain& c) {
    c.order = static_cast<int32_t>(static_cast<uint32_t>(c.order) | kPlacedBit);
}
inline int32_t PlacedPosition(const Chain& slot) {
    return static_cast<int32_t>(static_cast<uint32_t>(slot.order) & ~kPlacedBit);
}
inline void SetPlacedPosition(Chain& slot, int32_t position) {
    const uint32_t placed = static_cast<uint32_t>(slot.order) & kPlacedBit;
    slot.order = static_cast<int32_t>(placed | (static_cast<uint32_t>(position) & ~kPlacedBit));
}

// The rank a chain is moved to by Rearrange, the last step of ordering, kept
// in start (its box is no longer needed); the chain count for an unplaced one.
inline int64_t PlacementRank(const Chain& c) {
    return static_cast<int64_t>(c.start);
}
inline void SetPlacementRank(Chain& c, int32_t rank) {
    c.start = static_cast<PackedPoint>(rank);
}

// Where each open chain's two ends are, by pen, window word and a grid cell of
// the tolerance's size, so that attaching and joining look only at ends that
// can meet. Entries are keyed by chain serial (2 x serial, + 1 for the end):
// compaction moves chains but not their entries.
// One end of an open chain in the end index's table, with everything a query
// compares inline, so that a probe reads one cache line and no other record.
struct EndSlot {
    int32_t x = 0, y = 0;  // the end's point, as entered
    uint32_t window = 0;   // the chain's window word
    int32_t key = -1;      // serial << 5 | pen << 1 | side (1: the end); -1 for an empty slot
};
struct EndIndex {
    bool active = false;            // memory is held and every open chain's ends are entered
    int32_t tolerance = 0;          // the tolerance it was built for; queries need no more
    int32_t cellShift = 0;          // cells are 1 << cellShift wide, set at every rebuilding
    EndSlot* slots = nullptr;       // open addressing by (pen, window word, cell), linear probing
    int32_t slotMask = 0;           // slot count - 1 (a power of two)
    int32_t* slotOf = nullptr;      // by 2 x serial, + 1 for the end: its slot, -1 when not in
    int32_t* positionOf = nullptr;  // serial -> chain position, -1 once absorbed or a ring
    int32_t serialCapacity = 0;     // serials the two arrays above can hold
    int32_t entered = 0;            // ends in slots
};

// The ends of the open chains for ordering's join pass, where chains only
// absorb and never grow by new points: every end ever needed is one of the
// ends the pass starts with, so the ends can lie in rows sorted once (by pen,
// window word, row more than twice the tolerance high, then x) and an
// absorption only hands an end from one chain to another.
struct RowEnd {
    int32_t x = 0, y = 0;  // the end's point
    int32_t key = -1;      // 2 x owner's position, + 1 for its end; -1 once no chain ends there
    // While the rows are built, the ordinal of its row. Then, in rows with
    // bands, the segment at that end of the chain that had it when the rows
    // were built (a chain is not changed before it is absorbed or has its
    // turn); in rows without, the first entry at or past its x in the row
    // beside (below for a y in the lower half of its row, else above) when
    // its y lies within the tolerance of that edge, else -1.
    int32_t aux = -1;
};
// Where an end's entries are, by key (2 x position + side).
struct RowEndPlace {
    int32_t at = -1;    // its entry in its own row's band, -1 once it has left
    int32_t twin = -1;  // its entry in the band of the row beside, or -1
};
struct RowSlot {
    int64_t row = 0;      // the slot's key: row (y over the row height, rounded down),
    int32_t pen = 0;      // pen
    uint32_t window = 0;  // and window word
    int32_t begin = -1;   // the row's ends, sorted by x; -1: an unused slot
    int32_t end = -1;
};
// Held only while OrderChains joins (BuildEndRows to FreeEndRows).
struct EndRows {
    bool active = false;    // memory is held and the ends are entered
    int32_t tolerance = 0;  // the tolerance they were built for; queries need no more
    int64_t height = 1;     // row height: 2 x tolerance + 1 to 8 x tolerance + 1
    // Whether each row's band holds the ends within the tolerance of the row
    // as well as its own (else a query looks at the row beside).
    bool banded = false;
    RowEnd* ends = nullptr;         // every row's band of ends, row by row, each sorted by x
    int32_t count = 0;              // entries in ends
    int32_t* samples = nullptr;     // x of every kSampleStep-th end, to find a row's x quickly
    RowEndPlace* places = nullptr;  // 2 x position + side -> its entries
    RowSlot* slots = nullptr;       // open addressing by (pen, window, row)
    int32_t slotMask = 0;           // slot count - 1 (a power of two)
    int32_t rows = 0;               // slots in use
};

// The cutting-order search's index of entry points, held only while
// OrderChains runs. Every way into an unplaced chain is an entry: an open
// chain's start and end, every segment start of a ring. The entries form one
// tree per pen group (the search without a filter) and one per parent chain
// (the search among a figure's direct inner chains), each over slots in
// Z order of the entry points.
struct SearchEntry {
    // An open chain: the other end, where the cut leaves when entered here.
    // A ring: the segment entered (where the cut leaves is where it enters).
    int32_t exitX = 0, exitY = 0;
    uint32_t parentSub = 0;  // as a SearchOutcome's
    int32_t chain = 0;       // 0-based position
    int32_t slot = -1;       // its slot in byGroup, -1 before it has one
    int32_t cycleNext = 0;   // the next entry id of its chain; the last names the first
};
// What a search's winner tells the placement, beside its slot: read for the
// winner only, and near the last winner's, as its slot is. The placement of
// the winner's chain reads nothing else that lies in position order: its
// other entries follow from sibling, their slots in the other trees from twin.
struct SearchOutcome {
    // An open chain: where the cut leaves it when entered here. A ring: the
    // segment entered (where the cut leaves is where it enters).
    int32_t exitX = 0, exitY = 0;
    uint32_t parentSub = 0;  // its chain's parent (1-based, 0 for none), the bits below
    int32_t chain = 0;       // its chain's position
    int32_t twin = -1;       // the same entry's slot in the other trees, -1 when in none
    int32_t sibling = 0;     // the slot of its chain's next entry here (itself when alone)
};
// The entry's kind, in the high bits of parentSub; below them whether its
// chain is the parent of any chain (when not, the placement need not ask how
// many of those are unplaced, which it would find by position).
constexpr uint32_t kOutcomeStart = 0u << 30, kOutcomeEnd = 1u << 30, kOutcomeRing = 2u << 30;
constexpr uint32_t kOutcomeKindMask = 3u << 30;
constexpr uint32_t kOutcomeHasInner = 1u << 29;
// A node of a tree: the unplaced entries of each of its two children, kept as
// chains are placed, so that choosing a child reads one line. The children
// split the node's entries where their Z-order codes first differ, so they
// cover disjoint quadrants (or halves) of the plane.
struct alignas(64) SearchNode {
    int32_t minX[2] = {0, 0}, minY[2] = {0, 0};  // their box
    int32_t maxX[2] = {0, 0}, maxY[2] = {0, 0};
    uint32_t minKey[2] = {0, 0};  // their least key; all ones when there are none
    int32_t child[2] = {0, 0};    // a node, or ~slot: a leaf of at most kSearchLeaf from slot
    uint32_t live[2] = {0, 0};    // a leaf child's slots still unplaced, bit i for slot i
    int32_t up = -1;              // 2 x the parent node + this node's side there; -1: a root
    // Its cell: the quadrant (or half) of the plane that its entries' common
    // Z-order prefix names, the low cellBits bits of a code being free (the
    // cell of any point in it follows). No entry of its tree outside the node
    // lies in the cell, unless the node is one half of entries on one point.
    uint8_t cellBits = 0;
    uint8_t owned = 0;  // 1: every entry of its tree in the cell is in the node
};
constexpr int32_t kSearchLeaf = 16;  // at most 32: a leaf's live slots are one mask word
// The tree of one key: its slots run from lo to the next key's lo.
struct SearchTree {
    int32_t lo = 0;
    int32_t root = -1;  // -1 when it has no slots
};
struct SearchTrees {
    // An entry in a tree's leaf, by slot, field by field so that a leaf's
    // costs are worked out lane by lane: its point and its tie key (tieRank
    // << 31 | entry id; entry ids follow the scan's order of offering,
    // position then place in the chain, so the tie key is (tieRank, id)).
    // Each array runs kSearchLeaf slots past the last, so that any leaf can
    // be read as kSearchLeaf lanes.
    int32_t* slotX = nullptr;
    int32_t* slotY = nullptr;
    uint32_t* slotKey = nullptr;
    SearchOutcome* outcomes = nullptr;  // by slot
    int32_t* holders = nullptr;   // by slot: 2 x the node whose leaf holds it + the leaf's side
    SearchNode* nodes = nullptr;  // in nodeBlock, aligned to a line
    void* nodeBlock = nullptr;
    SearchTree* trees = nullptr;  // by key; key + 1 gives the end
    int32_t keys = 0;             // trees; trees[keys].lo is the slot count
    // Where the last search of these trees left the reference point (the
    // winner's exit, an entry of these trees): the next one starts at its
    // leaf when it searches the same tree.
    int32_t lastKey = -1;
    int32_t lastHolder = -1;
    uint32_t lastX = 0, lastY = 0;  // that exit, in offsets from the least corner
};
struct SearchIndex {
    bool active = false;         // memory is held and the entries are in their trees
    bool allPens = false;        // one group of every pen (key 0); else a chain's key is its pen
    int32_t minX = 0, minY = 0;  // the least corner of every entry, the origin of the codes
    SearchEntry* entries = nullptr;  // by id, chain by chain in position order; only while built
    int32_t entryCount = 0;          // entries made
    int32_t* innerLeft = nullptr;    // by position: unplaced chains whose parent it is
    SearchTrees byGroup;             // keyed by pen (or 0 when all pens go together)
    SearchTrees byParent;            // keyed by parent (1-based position)
};

enum class PenState : int32_t { Up, InLine, AfterCurve };

constexpr int32_t kBlockWords = 16384;
constexpr int32_t kMaxBlocks = 512;
constexpr int32_t kOrderTolerance = 201;

// One page of segments and chains. Assigned afresh by every InitPathStore
// (each InitTranslation) and by ReleasePathStore; filled by shape recording
// (translate/shape_recording.cpp) and paths/, read by emission. A segment is
// made by BeginSegment, linked into chains by joining and handed out by the
// output walk; a chain is made with its first segment.
struct PathStore {
    bool created = false;         // memory is held (between InitPathStore and ReleasePathStore)
    Segment* segments = nullptr;  // slot i holds segment i + 1
    int32_t segmentCount = 0;     // segments made
    int32_t segmentCapacity = 0;  // slots held
    int32_t openSegment = 0;      // 1-based; 0 while none is open (see HasOpenSegment)
    Chain* chains = nullptr;      // by position; compaction and ordering move them
    int32_t chainCount = 0;       // chains at positions 0..chainCount-1
    int32_t chainCapacity = 0;    // chains held
    PackedPoint* blocks[kMaxBlocks] = {};  // point blocks of kBlockWords words each, heap
    int32_t blockCount = 0;                // blocks held
    PackedPoint* cursor = nullptr;         // next free word in the last block
    int32_t room = 0;                      // words left after cursor
    PackedPoint segStart = 0;              // first point of the open segment (shape recording)
    PackedPoint segEnd = 0;  // last point of the open segment, or none (shape recording)
    int32_t segPen = -1;     // its pen; -1: no open segment to continue from
    // The meeting distance in force, units x10: pointTolerance while the page
    // is filled, orderTolerance while ordering completes the chains,
    // blockTolerance for the output walk's continuing segments.
    int32_t tolerance = 0;
    int32_t pointTolerance = 0;                // SamePoint x 10 + 1 (InitPathStore)
    int32_t blockTolerance = 0;                // SameBlock x 10 + 1 (InitPathStore)
    int32_t orderTolerance = kOrderTolerance;  // ordering's joining and ring-closing distance
    int32_t maxPen = 0;                        // highest pen of a chain, set by ComputeChainBounds
    PackedPoint refPoint = 0;          // ordering: where the cut is; the output walk: the last exit
    int32_t walkSegment = 0;           // the output walk: the next segment of the chain handed out
    bool walkAtChainStart = false;     // the next segment handed out opens a chain
    int32_t* outputScratch = nullptr;  // heap; a segment's values as the output walk hands them out
    int32_t outputScratchValues = 0;   // room in outputScratch: 32768, a full block of words
    // kept for shape recording, while the page is filled:
    PenState penState = PenState::Up;  // the pen between shapes: up, in a line, after a curve
    bool deferredValid = false;        // deferredPoint holds a line point too near to store
    bool startFromDeferred = false;    // the next line starts at deferredPoint, not moveStart
    PackedPoint moveStart = 0;         // where the next line starts after a move
    PackedPoint deferredPoint = 0;     // a point held back: too near the last one to store
    // kept for joining
    int32_t nextSerial = 0;  // serial of the next chain made
    EndIndex ends;           // while the page is filled (and as ordering's fallback)
    EndRows endRows;         // held only while OrderChains joins
    SearchIndex search;      // held only while OrderChains runs
};

struct MonitorState {
    Settings settings;        // loaded
    PortListState ports;      // loaded
    JobState job;             // job-level; job.document per document
    StreamReader reader;      // across writes, pages and jobs
    OutputBuffer output;      // page, but capacity per job and the trailer until release
    InterpreterState interp;  // page
    PathStore store;          // page
};

extern MonitorState state;

// Frees everything the state owns (store, tables, carry, trailer, port and job
// entries are left to their owners' release calls) and starts from fresh
// records. For tests, and for the command between jobs.
void ResetMonitorState();
