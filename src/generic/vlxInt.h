// vlxInt.h -- the records, constants and prototypes shared by the modules of
// the package.
//
// Every module of src/generic includes this one header. It declares the
// widget record, the common item header and the item-kind descriptor, the
// small geometric records, the resource layer and the entry points each
// module offers the others. The window system is reached only through the
// surface of src/surface, by the VlxSurface functions declared at the end:
// the GL context's binding to the window, the kept picture of the saveunder
// modes with the 2-D drawing into it, and the raster of a text. Code here
// calls Tcl, Tk and OpenGL, never Xlib.

#ifndef VLXINT_H
#define VLXINT_H

#include <stddef.h>
#include <tcl.h>
#include <tk.h>
#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Assertions. Internal invariants only: user errors always come back as a Tcl
// error. A failure prints "file:line: failed assertion `expr'" to stderr and
// aborts the process.

void VlxAssertFail(const char *zFile, unsigned int line, const char *zExpr);
#define VLX_ASSERT(expr) \
    ((expr) ? (void)0 : VlxAssertFail(__FILE__, __LINE__, #expr))

// ---------------------------------------------------------------------------
// Constants.

enum {                              // VlxWidget.eState, increasing extent
    STATE_NONE = 0,
    STATE_REDRAW_WINDOW = 1,
    STATE_REDRAW_OVERLAY = 2,
    STATE_REDRAW_ALL = 3
};

enum {                              // VlxWidget.saveunder
    SAVEUNDER_NONE = 0,
    SAVEUNDER_3D = 1,
    SAVEUNDER_ALL = 2
};

enum {                              // VlxWidget.projection
    PROJECTION_PERSPECTIVE = 0,
    PROJECTION_ORTHOGRAPHIC = 1
};

enum {                              // VlxItem.flags
    ITEMFLAG_NORMALS_VALID = 1,
    ITEMFLAG_SAVEDOPTIONS_VALID = 2,
    ITEMFLAG_BITMAP_VALID = 4,
    ITEMFLAG_FILL_VALID = 8,        // a 2dpolygon's triangles fit its points
    ITEMFLAG_BOX_STALE = 16,        // the scene's pick index holds an old
                                    // box of the item (VlxPickIndexRefit)
    ITEMFLAG_INDEX_STALE = 32,      // pHitIndex holds old boxes of the
                                    // item's parts (VlxBvhRefit)
    ITEMFLAG_RECORD_COPY = 64       // the header is a copy at the start of
                                    // an option record kept apart from the
                                    // item (VlxOptionStore); its pNextHash
                                    // is the item (VlxRecordItem)
};

enum {                              // flags of VlxSearch
    SEARCH_FIRST = 1,
    SEARCH_COLLECT = 2
};

enum {                              // VlxPolygonItem.style
    POLYGON_SOLID = 0,
    POLYGON_OUTLINE = 1
};

enum {                              // VlxItemType.eVariant
    VARIANT_NONE = 0,
    VARIANT_POINTS = 1,             // point kind; 2dline kind (polylines)
    VARIANT_LINES = 2,              // line kind (strips); 2dpolygon kind
    VARIANT_2DLINE = 1,
    VARIANT_2DPOLYGON = 2
};

enum { VLX_MAX_LIGHT = 8 };         // OpenGL's guaranteed light count

enum {                              // VlxWidget.ePickIndex
    PICKINDEX_VALID = 0,            // pPickIndex, if any, fits the draw list
    PICKINDEX_REFIT = 1,            // items may have moved or been hidden
    PICKINDEX_REBUILD = 2           // items came or went
};

enum {                              // VlxItemType.eKind: one per descriptor
    KIND_POLYGON = 0,
    KIND_LIGHT = 1,
    KIND_2DLINE = 2,
    KIND_TEXT = 3,                  // both "text" and "2dtext"
    KIND_LINE = 4,
    KIND_POINT = 5,
    KIND_2DPOLYGON = 6,
    KIND_LABEL = 7,
    KIND_COUNT = 8
};

// ---------------------------------------------------------------------------
// Records.

typedef struct VlxWidget VlxWidget;
typedef struct VlxItem VlxItem;
typedef struct VlxItemType VlxItemType;
typedef struct VlxTag VlxTag;
typedef struct VlxOverlay VlxOverlay;
typedef struct VlxCallback VlxCallback;
typedef struct VlxSurface VlxSurface;   // defined by src/surface
typedef struct VlxSurfacePen VlxSurfacePen;  // defined by src/surface
typedef struct VlxPending VlxPending;
typedef struct VlxPickRay VlxPickRay;
typedef struct VlxPickHit VlxPickHit;
typedef struct VlxDrawTarget VlxDrawTarget;
typedef struct VlxDepthProbe VlxDepthProbe;
typedef struct VlxPickVolume VlxPickVolume;
typedef struct VlxBvh VlxBvh;
typedef struct VlxPickIndex VlxPickIndex;

// A point or a direction, single precision.
typedef struct VlxVertex {
    float x, y, z;
} VlxVertex;

// A point of the triangles that fill a polygon's face: corner a moved the
// fraction t of the way to corner b, which is corner a itself when a == b
// and t == 0. Corners are numbered across the item, one per corner of each
// face in the order of its coordinate lists. An affine map of the corners
// maps the point along, so the triangles stay right when the item moves.
typedef struct VlxFacePoint {
    int a, b;
    float t;
} VlxFacePoint;

// A growing array of face points from VlxAlloc: n in use of nAlloc.
typedef struct VlxFacePoints {
    VlxFacePoint *a;
    int n;
    int nAlloc;
} VlxFacePoints;

// A compiled transform: one 4x4 matrix stored row by row, acting on column
// vectors. A plain value: the functions that make one fill a record of the
// caller's, usually on its stack.
typedef struct VlxTransform {
    float m[16];
} VlxTransform;

// The value of every colour option. Tk keeps the value object in pObj; the
// four floats from red on are handed to OpenGL as one RGBA array.
typedef struct VlxColor {
    Tcl_Obj *pObj;
    float red, green, blue, alpha;
} VlxColor;

// The material of lit faces as it is handed to OpenGL (shininess already
// held to 0..128).
typedef struct VlxMaterial {
    float ambient[4];               // RGBA, as the colour options hold them
    float diffuse[4];
    float specular[4];
    float shininess;
} VlxMaterial;

// The value of -teximage: the fields, then width*height RGBA texels in the
// same block. texName is the GL texture object made for the value the first
// time it is drawn (0 until then) in the context of pWidget; it is deleted
// together with the value. mipmapped: the object is known to hold all the
// smaller levels too (they are made the first time a face drawn with it
// asks for mipmaps).
typedef struct VlxTexImage {
    Tcl_Obj *pObj;
    int nRef;                       // option records holding the value
    int width;
    int height;
    unsigned char *aPixel;
    VlxWidget *pWidget;
    GLuint texName;
    int mipmapped;
} VlxTexImage;

// The value of -texcoords: the fields, then 2*nCoord floats in the same block.
// Like a texture value and an attribute value it is never changed once
// made, and is freed when the last option record holding it (nRef) lets go.
typedef struct VlxTexCoords {
    Tcl_Obj *pObj;
    int nRef;
    int nCoord;
    float *aCoord;
} VlxTexCoords;

// The value of -colors, -facecolors and -normals: one entry per vertex,
// corner or face of its item, nComp floats each (3: r g b or x y z; 4:
// r g b a), in one block with the fields. pObj is the value as given, held,
// which cget reports. Normals are stored of unit length (a zero normal
// stays zero). isOpaque: every entry's alpha is 1 (always so for rgb
// colours and for normals).
typedef struct VlxAttrib {
    Tcl_Obj *pObj;
    int nRef;                       // option records holding the value
    int nEntry;
    int nComp;
    int isOpaque;
    float *aValue;
} VlxAttrib;

enum {                              // VlxAttribRule.eAttr
    ATTRIB_COLOR = 0,
    ATTRIB_NORMAL = 1
};

// What a kind's attribute option holds, for the "attrib" option type of
// vlxoptions.cpp: the kind points the clientData of its option entry (of
// type TK_OPTION_STRING, at the record's VlxAttrib* slot) to such a rule,
// and VlxCreateOptionTable makes the entry a custom option that reads its
// value against the rule. xCount (required) gives the number of entries
// the item takes, from its geometry; zEach names what each entry belongs
// to ("vertex", "corner", "face") in messages. The rule is written once,
// by the rewrite (custom is its Tk descriptor, clientData the rule), and
// only read afterwards.
typedef struct VlxAttribRule {
    int eAttr;                      // ATTRIB_*
    const char *zEach;
    int (*xCount)(const VlxItem *pItem);
    Tk_ObjCustomOption custom;      // filled by VlxCreateOptionTable
} VlxAttribRule;

// One item's membership in one tag: a node of its item's tag list and of its
// tag's item list at once.
struct VlxTag {
    Tcl_Obj *pTag;
    VlxItem *pItem;
    VlxTag *pNextItem;
    VlxTag *pPrevItem;
    VlxTag *pNextTag;
    VlxTag *pPrevTag;
};

// The node that links an overlay item into its widget's overlay list. It lies
// inside the overlay item's record.
struct VlxOverlay {
    VlxOverlay *pNext;
    VlxOverlay *pPrev;
    VlxItem *pItem;
};

// The common header, first member ("common") of every kind's record. The item
// record is also the Tk option record of the item, but for a kind with an
// option store (VlxOptionStore), whose records of option values start with
// a copy of it.
struct VlxItem {
    VlxWidget *pWidget;
    const VlxItemType *pType;
    int id;                         // given by the scene (VlxSceneInsert)
    int nVertex;
    VlxVertex *aVertex;
    VlxTag *pTagList;               // the tag store's (vlxtag.cpp)
    VlxPending *pPending;           // a configuration in progress, else null
    int flags;
    int hidden;
    VlxItem *pNextHash;             // the scene's item table
    VlxBvh *pHitIndex;              // the kind's index of the item's parts
                                    // for hit tests, or null; freed by the
                                    // scene when the item leaves it
};

// A configuration in progress, from VlxItemConfigure to its commit or
// rollback: Tk's record of the old values, the option record Tk works on
// (the item itself, or a record of a kind with an option store) and,
// while VlxItemCreate copies a template's values into the template's
// replacement, the template's option record (else null). Tk hands an
// option type only the record, so an option type that keeps a value of the
// template (the texels of a texture whose photo is gone) finds the
// template's value here, at the option's offset in that record.
struct VlxPending {
    Tk_SavedOptions saved;
    char *pRecord;
    const VlxItem *pTemplate;
};

// The item whose option record starts with pHeader: the item itself, or,
// for a copy of its header at the start of a record kept apart from it
// (ITEMFLAG_RECORD_COPY), the item the copy names.
static inline VlxItem *VlxRecordItem(const VlxItem *pHeader) {
    return (pHeader->flags & ITEMFLAG_RECORD_COPY) ? pHeader->pNextHash
                                                   : (VlxItem *)pHeader;
}

// The option store of a kind whose option values live apart from its items
// (VlxItemType.pStore), so that items of equal values can share one record
// of them. An option record of such a kind starts with a copy of the item's
// header (ITEMFLAG_RECORD_COPY; its pNextHash names the item), so that the
// options kept in the header or in the tag store (-hidden, -tags) reach the
// item; the framework runs Tk on such records only. All slots are required.
typedef struct VlxOptionStore {
    // A new option record for pItem, for Tk to configure: the item's values,
    // each held anew by the record, or no values at all when the item has
    // none yet (the framework then runs Tk_InitOptions on it).
    char *(*xOpen)(VlxItem *pItem);
    // Makes the values of the record pRecord (from xOpen, after Tk is done
    // with it) the item's, lets go of those the item had, copies the
    // header's options back into the item and frees the record.
    void (*xCommit)(VlxItem *pItem, char *pRecord);
    // Frees a record from xOpen with the values it holds.
    void (*xDiscard)(VlxItem *pItem, char *pRecord);
    // A new record for reading the item's values (cget, the values a
    // template gives its replacement), holding none of them: the caller
    // frees it with VlxFree while the item is unchanged.
    char *(*xView)(const VlxItem *pItem);
    // Gives the new item (with no values yet) the default values, as
    // Tk_InitOptions on a new record and xCommit would, and returns 1. With
    // mayMake 0 it does so only when the store has them at hand, and
    // otherwise returns 0 and leaves the item alone.
    int (*xDefaults)(VlxItem *pItem, int mayMake);
    // Lets go of the item's values (the item is being deleted).
    void (*xRelease)(VlxItem *pItem);
} VlxOptionStore;

// ---------------------------------------------------------------------------
// The GL state protocol. Every drawer -- a kind's xDraw or xDrawRun, a
// callback queued with VlxDrawQueue, VlxDrawLights -- relies on it; the
// drawing module (vlxdraw.cpp) keeps it, and no other comment retells it.
//
// The standing state of a redraw, set before the first drawer runs: the
// viewport covers the window; depth test on, depth writes on, smooth
// shading; blending (source alpha, one minus source alpha) on exactly when
// the widget's -enablealpha is; multisampling as OpenGL starts it (on when
// the visual has samples), no alpha test, no point or line smoothing, no
// colour material; the projection matrix holds the camera, the modelview
// matrix is the identity and is the current matrix, so vertices and lights
// go to OpenGL in world coordinates; the lights are set and lighting is on exactly when the
// widget has lights; the material last sent (VlxWidget.material) is
// unknown.
//
// Each drawer sets what it needs and restores nothing: lighting, texturing
// and the texture bound with its filters, the colour, the material (through
// the widget's material record), line width, point size, the offset of
// filled faces and pixel-store modes are set by every drawer that depends
// on them, and are left as that drawer set them. OpenGL ignores a switch to
// the state it is in, so items drawn one after another with the same needs
// stay in one batch of vertices, which switching back after each would cut.
// The standing state is not a drawer's to change: it leaves the matrices
// (overlays take theirs from VlxDrawOverlayBegin), the depth switches and
// the viewport alone, and one that changes blending, multisampling, the
// alpha test or smoothing, or enables client arrays or colour material,
// puts them back before it returns (colour material overwrites the
// material, so such a drawer also marks the material record unknown); only overlays may leave blending on, which the overlay pass
// puts back (texts blend also without -enablealpha, and texts drawn one
// after another stay in one batch only when none turns it off).
//
// The passes set the rest: the depth-sorted queue runs with depth writes
// off; the overlay pass runs with depth test and depth writes off (the depth
// buffer keeps what the 3-D passes left, which overlays may ask about
// through depth probes), and the
// first VlxDrawOverlayBegin of the pass puts the overview transform on the
// projection stack until the pass ends (every call selects the modelview
// matrix, turns lighting and texturing off and blending back to the
// standing state). Both passes leave the standing state behind them.
//
// The package answers hit tests on the CPU (xHit). While selectMode is set
// -- only the test library sets it, to draw the scene into OpenGL's
// selection buffer as the reference the CPU answer is checked against --
// nothing is cleared or shown and the projection is narrowed to the pick
// rectangle; the test library loads the item's identifier as the selection
// name before its drawer runs, and the drawer must not change the name
// stack; only where the geometry falls counts, so a drawer may leave out
// colours, materials, normals and textures; and VlxDrawQueue runs a
// callback at once instead of queueing it.

// One kind of item: a static, constant table of operations and the kind's
// constants. Each slot says whether a kind must fill it and what a null
// slot means; there is no single rule for all of them.
struct VlxItemType {
    // Required: the kind's name, which "type" reports and a search's
    // type(...) term matches.
    const char *zName;
    // Optional. Null: the item lives in the world; with xDraw it is a drawn
    // 3-D item (draw list, depth, statistics, bbox and bounding sphere take
    // it), without xDraw it is never drawn. Non-null: the kind is an
    // overlay; the slot returns the VlxOverlay node inside the item's
    // record, by which the framework keeps it in the widget's overlay list;
    // creating, moving or deleting such an item asks only for an overlay
    // redraw.
    VlxOverlay *(*xOverlay)(VlxItem *pItem);
    // Exactly one of xCreate and xMultiCreate is set, the other is null.
    // xCreate makes the item from its one coordinate word, xMultiCreate from
    // the coordinate lists VlxGetCoords found. pTemplate is null for
    // "create"; for "coords" it is the item the new one will replace (of
    // this kind), whose options VlxItemCreate copies once the kind has made
    // the record. Either returns a new block whose header is zeroed but for
    // aVertex and nVertex (the framework fills in pType and pWidget and then
    // the options), or null with a message in the widget's interpreter,
    // holding nothing then.
    VlxItem *(*xCreate)(VlxWidget *pWidget, Tcl_Obj *pCoords,
                        const VlxItem *pTemplate);
    VlxItem *(*xMultiCreate)(VlxWidget *pWidget, int nList,
                             Tcl_Obj *const apList[],
                             const VlxItem *pTemplate);
    // Optional: releases the record and what the kind keeps beside it,
    // after Tk has freed the option values. Null: the record is one block
    // from VlxAlloc, which the framework frees.
    void (*xDelete)(VlxItem *pItem);
    // Optional: draws the item (a 3-D kind) or queues its drawing (an
    // overlay). Null: the kind is never drawn and has no depth, statistics,
    // window extent or bounding sphere (lights). Follows the GL state
    // protocol above.
    void (*xDraw)(VlxWidget *pWidget, VlxItem *pItem);
    // Required: the kind's Tk option array, ending with TK_OPTION_END. It is
    // handed to VlxCreateOptionTable, which rewrites it once for the whole
    // process; each widget makes its table of the kind from it on first use
    // (Tk's tables belong to one thread).
    Tk_OptionSpec *aOptionSpec;
    // Optional: adds to aCount[0] the vertices beyond nVertex, which the
    // framework counts, and to aCount[1] the faces. Null: nVertex vertices
    // and no face. Called only for drawn 3-D items.
    void (*xStatistics)(VlxItem *pItem, Tcl_WideInt aCount[2]);
    // Optional: fills the empty list pList with the item's coordinates in
    // the form its creation takes (VlxCoordsWrite writes the numbers).
    // Null: one flat list x y z of the nVertex vertices.
    void (*xCoords)(VlxItem *pItem, Tcl_Obj *pList);
    // Optional: the answer of "segment" for window pixel (x, y), asked only
    // while the window has an area. Null: "segment" answers 0.0.
    double (*xSegment)(VlxItem *pItem, int x, int y);
    // The kind's variant, VARIANT_*, by which kinds that share their code
    // tell themselves apart; VARIANT_NONE for the others.
    int eVariant;
    // Required: KIND_*, the kind's own slot in
    // VlxWidget.aItemOptionTable, one per descriptor.
    int eKind;
    // Optional: the exact hit of "pick" on the item (vlxpick.cpp calls it
    // for the items that a viewport search over the pick square delivers).
    // Returns 1 and fills *pHit with the part of the item that pRay meets
    // nearest the eye, or, for an overlay, with its stacking key; returns
    // 0 when the item is not hit. Null: the kind is never picked.
    int (*xPick)(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit);
    // Optional: the hit of a viewport search on the item. Returns 1 when any
    // of the geometry that the item's drawer sends (as selectMode has it:
    // faces, outlines, lines and points without their width, a text's box)
    // keeps something inside the pick volume pVol once clipped to it, and
    // then widens aDepth (least, greatest) by the window depths of every
    // vertex of the clipped geometry; returns 0 and leaves aDepth alone
    // otherwise. A null aDepth asks only whether: the kind may stop at the
    // first part hit. pVol is the 3-D volume for items in the world and the
    // window-pixel volume for overlays. Null: the kind is never hit.
    int (*xHit)(VlxItem *pItem, const VlxPickVolume *pVol, double aDepth[2]);
    // Optional, for a drawn 3-D kind: draws items that follow one another
    // in the draw list, apItem[0] (of this kind) to at most apItem[nItem-1],
    // as many from the first on as it can draw in one setting of the GL
    // state, as xDraw would draw each; returns how many it drew, at least
    // 1. Null: xDraw draws every item alone. Many small items then cost one
    // state setting and one batch of vertices instead of one each.
    size_t (*xDrawRun)(VlxWidget *pWidget, VlxItem *const apItem[],
                       size_t nItem);
    // Optional, with xDrawRun: called in an opaque pass that draws in runs
    // before the kind's first run, with the whole draw list (nDraw items,
    // of every kind), which the pass's xDrawRun calls take their apItem
    // from. The kind may arrange what it derives from the list for its runs
    // (vlxpolygon.cpp lays its small items' geometry out in draw order); it
    // keeps what it made while the list stays the same
    // (VlxWidget.drawListMade).
    void (*xDrawPrepare)(VlxWidget *pWidget, VlxItem *const apDraw[],
                         size_t nDraw);
    // Optional: the kind keeps its option values apart from its items (see
    // VlxOptionStore). Null: the item record is its own option record.
    const VlxOptionStore *pStore;
};

// A queued depth-sorted draw call.
typedef void VlxDrawProc(VlxItem *pItem, ClientData iArg);
struct VlxCallback {
    float depth;
    VlxDrawProc *xCallback;
    VlxItem *pItem;
    ClientData iArg;
};

// The widget record: everything of one widget. The option record starts at
// closeenough: its address is the record pointer of every Tk option call, so
// option offsets are taken relative to it (VLX_WIDGET_OPTION_OFFSET).
struct VlxWidget {
    Tk_OptionTable optionTable;
    double closeenough;             // -closeenough (start of option record)
    int width;                      // -width
    int height;                     // -height
    int enablealpha;                // -enablealpha
    VlxColor background;            // -background
    double visibleangle;            // -visibleangle, degrees
    VlxVertex *cameralocation;      // -cameralocation, owned
    VlxVertex *cameracenter;        // -cameracenter, owned
    VlxVertex *cameraup;            // -cameraup, owned
    Tk_Cursor cursor;               // -cursor
    int saveunder;                  // -saveunder, SAVEUNDER_*
    int multisample;                // -multisample: the samples per pixel
                                    // asked for until the window exists,
                                    // then those of the visual it got
    int smooth;                     // -smooth: antialiased lines and points
    int polygonoffset;              // -polygonoffset: filled faces yield
                                    // to lines and outlines at their depth
    double zNear;                   // -near, 0: a thirtieth of the distance
    double zFar;                    // -far, 0: thirty times the distance
    int projection;                 // -projection, PROJECTION_*
    Tk_ClassProcs *pClassProcs;     // owned
    Tcl_Interp *interp;
    Tk_Window tkwin;
    VlxSurface *glContext;          // owned; null when no context could be made
    int depthBits;                  // bits of the context's depth buffer
    int pixmapwidth;                // size of the surface's kept picture
    int pixmapheight;               // (saveunder modes), 0 x 0 when none
    int eState;                     // pending redraw, STATE_* (the scene's)

    // The drawing module's (vlxdraw.cpp); drawers read them.
    int selectMode;                 // drawing into the selection buffer
    float aSelectRect[4];           // pick rectangle, device coordinates
    int nSelectBuf;                 // the test library's selection buffer
                                    // capacity in words
    VlxMaterial material;           // the material last sent to OpenGL
    int materialValid;              // in this redraw; else unknown
    int overlayProjection;          // the overlay pass has put the overview
                                    // transform on the projection stack
    const VlxDrawTarget *pTarget;   // while an off-screen picture is
                                    // drawn (VlxDrawPicture): its size and
                                    // the part drawn now; else null
    VlxTransform frameProjection;   // the camera projection of the frame or
    int hasFrameProjection;         // hit test being drawn, never narrowed
                                    // to a pick rectangle; 0: none
    int probeOpen;                  // overlays may ask for depth probes
    int probeFrame;                 // this overlay pass reads depth probes
                                    // (not a hit test, an export or a
                                    // multisampled snapshot, whose overlays
                                    // keep what the last frame found)
    int nProbe;                     // depth probes asked for in this pass
    int nProbeAlloc;                // entries of aProbe
    VlxDepthProbe *aProbe;          // owned

    // The scene's (vlxscene.cpp): written by it alone. Drawers may read
    // the light slots.
    VlxItem **apDraw;               // the cached draw list: nDraw items
    size_t nDraw;                   // in the order of the item table
    int drawListValid;
    unsigned long long drawListMade;  // counts the times the list was made,
                                    // so that a drawer can tell whether
                                    // what it derived from it still holds
    int nLight;                     // 0 to VLX_MAX_LIGHT
    VlxItem *aLight[VLX_MAX_LIGHT]; // light i is OpenGL's light i
    int nextId;
    VlxItem **apBucket;             // owned: the item table's nBucket
    int nBucket;                    // chains (through pNextHash), one
                                    // block with apDraw behind them
    int nItem;                      // items in the table
    int nRebuild;                   // nItem at which the table grows
    int downShift;                  // the bucket of an identifier: bits
    unsigned int bucketMask;        // of its hash, shifted and masked

    Tcl_HashTable tagTable;         // the tag store's: name -> first VlxTag
    Tk_OptionTable aItemOptionTable[KIND_COUNT];  // each kind's option table,
                                    // made on first use, given back with
                                    // VlxItemReleaseOptionTables
    struct VlxPolygonLooks *pPolygonLooks;  // the polygon kind's: the
                                    // option records its items share, or
                                    // null while there are none
    struct VlxPolygonRuns *pPolygonRuns;    // the polygon kind's: the
                                    // geometry of its one-triangle items
                                    // in draw order, or null while there
                                    // is none

    // The drawing module's depth-sorted queue.
    size_t nCallbackAlloc;          // entries of aCallback
    size_t nCallback;               // entries queued, in all blocks
    VlxCallback *aCallback;         // owned: the queue's first block
    VlxCallback *aCallbackSpare;    // owned, as large: scratch for sorting
    int nCallbackMore;              // blocks in apCallbackMore
    VlxCallback **apCallbackMore;   // the queue's further blocks, each full
                                    // size; they live only until the queue
                                    // is run
    size_t nCallbackBlock;          // entries per block; 0: the largest
                                    // that one block can hold (the tests
                                    // make it small)
    int nExportBufferMax;           // the export's feedback buffer at most,
                                    // in values, starting at a quarter of
                                    // it; 0: the package's own sizes (the
                                    // tests make it small)
    VlxOverlay *pOverlay;           // the scene's: first node of the
                                    // overlay list
    VlxPickIndex *pPickIndex;       // the scene's: the index of the draw
                                    // list for hit tests, or null
    int ePickIndex;                 // the scene's: PICKINDEX_*

    // Bookkeeping of the widget's life, beyond the drawing state above.
    Tcl_Command widgetCmd;          // token of the widget command
    int isDestroyed;                // the window is gone; the record waits
                                    // for Tcl_EventuallyFree
    int nRedraw;                    // full redraws drawn so far
    int nCopy;                      // pixmap-to-window copies so far

    // The scene's observers: called for every item that leaves the scene
    // (pSuccessor its replacement under "coords", else null) and after
    // every redraw. Set by a module above the scene (the binding module
    // sets both at the widget's creation); null: nobody is told. The scene
    // calls up through them, so it names no module above it.
    void (*xItemLeaving)(VlxWidget *pWidget, VlxItem *pItem,
                         VlxItem *pSuccessor);
    void (*xRedrawn)(VlxWidget *pWidget);

    // The binding module's (vlxbind.cpp): item bindings and the current
    // item. Written by it alone; the scene tells it of items that leave.
    Tk_BindingTable bindingTable;   // null until the first binding
    Tcl_HashTable boundTable;       // one-word keys: the binding objects
                                    // (Tk_Uid) that have a binding now
    Tcl_Obj *pCurrentTag;           // "current", held
    VlxItem *pCurrent;              // the item under the pointer, or null
    VlxItem *pNewCurrent;           // during a change of the current item:
                                    // the item that is to become current
    XEvent pickEvent;               // the last event that placed the pointer
    int pointerInside;              // the pointer is in the window
    unsigned buttonsDown;           // Button1Mask... of the buttons held
    int inPick;                     // a change of the current item runs
    int nPick;                      // picks for bindings so far

    // The pick's (vlxpick.cpp): the keys of its result, made once, as a
    // Tcl list holds them shared: "item" "face" "point" "depth", held,
    // or null before the first hit.
    Tcl_Obj *apPickKey[4];
};

#define VLX_WIDGET_OPTION_OFFSET(field) \
    ((int)(offsetof(VlxWidget, field) - offsetof(VlxWidget, closeenough)))
#define VLX_WIDGET_OPTION_RECORD(pWidget) ((char *)&(pWidget)->closeenough)

// Search callbacks: TCL_OK goes on, anything else stops the search.
typedef int VlxSearchCallback(ClientData clientData, VlxItem *pItem);

// ---------------------------------------------------------------------------
// vlxres.cpp -- accounted resources.

// The largest block VlxAlloc hands out, in bytes: Tcl 8.6's allocator takes
// an unsigned int, and the block's guard words take 16 bytes more. Every size
// that follows from a script's input is computed in 64 bits and checked
// against this limit (VlxCheckBlockSize) before it is allocated; VlxAlloc
// only asserts it. A build may lower it (the fuzz harnesses do, so that
// their small inputs reach it).
#ifndef VLX_BLOCK_MAX
#define VLX_BLOCK_MAX 0xFFFFFF00u
#endif

void *VlxAlloc(size_t nByte);
int VlxCheckBlockSize(Tcl_Interp *interp, Tcl_WideUInt nByte);
void *VlxRealloc(void *z, size_t nByte);
void VlxFree(void *z);
Tcl_Obj *VlxIncrRefCount(Tcl_Obj *pObj);
void VlxDecrRefCount(Tcl_Obj *pObj);
GC VlxGetGC(Tk_Window tkwin, unsigned long valueMask, XGCValues *pValues);
void VlxFreeGC(Display *display, GC gc);
Pixmap VlxGetPixmap(Display *display, Drawable d, int width, int height,
                    int depth);
void VlxFreePixmap(Display *display, Pixmap pixmap);
XColor *VlxAllocColorFromObj(Tcl_Interp *interp, Tk_Window tkwin,
                             Tcl_Obj *pObj);
XColor *VlxGetColorByValue(Tk_Window tkwin, XColor *pColor);
void VlxFreeColor(XColor *pColor);
int VlxAllocCommand(ClientData clientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]);

// Counters of the resource layer, in the order vorlix_alloc reports them.
enum {
    RES_MEMORY = 0,
    RES_TCLOBJ = 1,
    RES_GC = 2,
    RES_PIXMAP = 3,
    RES_XCOLOR = 4,
    RES_COUNT = 5
};
int VlxResCount(int eRes);

// ---------------------------------------------------------------------------
// vlxoptions.cpp -- option tables and the custom option types.

Tk_OptionTable VlxCreateOptionTable(Tcl_Interp *interp, Tk_OptionSpec *aSpec);
extern const VlxTexCoords defCoords;
// A colour read as the colour options read it, for commands outside them.
int VlxColorFromObj(Tcl_Interp *interp, Tk_Window tkwin, Tcl_Obj *pValue,
                    float aRGBA[4]);

// ---------------------------------------------------------------------------
// vlxcoords.cpp -- coordinate lists: the one reader and the one writer.

// One message of a coordinate rule. The text is formatted by Tcl_ObjPrintf
// with the rule's nMax as its only argument (so it holds no "%" but a "%d"
// for that limit); with showList the list's string follows it.
typedef struct VlxCoordMessage {
    const char *zText;
    int showList;
} VlxCoordMessage;

// What a coordinate list must hold, and what its reader says otherwise: a
// flat list of nDim numbers per point, nMin to nMax points. The reader
// stores each point's nDim floats nStride floats after the previous point's
// (3 for a VlxVertex array, also of 2-D points, whose z stays as the caller
// set it). notList may be null (zText null): Tcl's own message for a word
// that is no list; the other messages are required wherever they can occur
// (many only with nMax >= 0).
typedef struct VlxCoordRule {
    int nDim;                       // numbers per point, 2 or 3
    int nStride;                    // floats per point in the block, >= nDim
    int nMin;                       // fewest points, >= 0
    int nMax;                       // most points; -1: no limit
    VlxCoordMessage notList;        // the word is no list
    VlxCoordMessage bad;            // numbers not whole points, or none at
                                    // all while nMin > 0
    VlxCoordMessage few;            // fewer than nMin points
    VlxCoordMessage many;           // more than nMax points
} VlxCoordRule;

int VlxCoordsCheck(Tcl_Interp *interp, Tcl_Obj *pList,
                   const VlxCoordRule *pRule, int *pnPoint);
int VlxCoordsRead(Tcl_Interp *interp, Tcl_Obj *pList, const VlxCoordRule *pRule,
                  int iFirst, int nPoint, float *aOut);
void VlxCoordsWrite(Tcl_Obj *pList, int nDim, const VlxVertex *aVertex,
                    const int *aIndex, int nPoint);

// ---------------------------------------------------------------------------
// vlxtag.cpp -- the tag store.

void VlxTagInit(VlxWidget *pWidget);
void VlxTagFinish(VlxWidget *pWidget);
int VlxAddTagToItem(VlxWidget *pWidget, Tcl_Obj *pTagName, VlxItem *pItem);
int VlxRemoveTagFromItem(VlxWidget *pWidget, Tcl_Obj *pTagName,
                         VlxItem *pItem);
int VlxGetTags(VlxItem *pItem, Tcl_Obj *pList);
VlxTag *VlxTagFind(VlxWidget *pWidget, const char *zName, int nName);
int VlxItemHasTag(const VlxItem *pItem, const char *zName, int nName);
void VlxTagCheckNode(const VlxTag *pTag);
size_t VlxTagCheckItem(const VlxItem *pItem);
size_t VlxTagCheck(VlxWidget *pWidget);

// ---------------------------------------------------------------------------
// vlxbind.cpp -- item bindings and the current item.

void VlxBindInit(VlxWidget *pWidget);
void VlxBindDestroy(VlxWidget *pWidget);
int VlxBindCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]);
void VlxBindItemLeaving(VlxWidget *pWidget, VlxItem *pItem,
                        VlxItem *pSuccessor);
void VlxBindRedrawn(VlxWidget *pWidget);

// ---------------------------------------------------------------------------
// vlxsearch.cpp -- the search-expression language.

int VlxSearch(VlxWidget *pWidget, Tcl_Obj *pSearch, int flags,
              VlxSearchCallback *xCallback, ClientData clientData);

// ---------------------------------------------------------------------------
// vlxmatrix.cpp -- vectors, matrices, compiled transforms' application, the
// camera projection, the overview transform (and, below, the mapping of
// world points to window pixels).

void VlxCross(float x1, float y1, float z1, float x2, float y2, float z2,
              float *pX, float *pY, float *pZ);
float VlxDot(float x1, float y1, float z1, float x2, float y2, float z2);
float VlxMagnitude(float x, float y, float z);
void VlxNormalize(float *pX, float *pY, float *pZ, float *pLength);
void VlxTransformIdentity(VlxTransform *pM);
int VlxTransformIsFinite(const VlxTransform *pM);
void VlxTransformCombine(const VlxTransform *pM1, const VlxTransform *pM2,
                         VlxTransform *pOut);
void VlxTransformApply(const VlxTransform *pTransform, VlxVertex *pVertex);
void VlxTransformApplyArray(const VlxTransform *pTransform, VlxVertex *aVertex,
                            int n);
int VlxTransformKeepsFinite(const VlxTransform *pTransform,
                            const VlxVertex *aVertex, int n, int nTimes);
void VlxTransformToMatrix(const VlxTransform *pTransform, double aMatrix[16]);
void VlxTransformOverview(VlxWidget *pWidget, VlxTransform *pOut);
int VlxTransformProjection(VlxWidget *pWidget, VlxTransform *pOut);
void VlxTransformNarrow(const float aRect[4], VlxTransform *pM);

// ---------------------------------------------------------------------------
// vlxtransform.cpp -- the transform language.

int VlxTransformCompile(Tcl_Interp *interp, VlxWidget *pWidget,
                        Tcl_Obj *pScript, VlxTransform *pOut);

// ---------------------------------------------------------------------------
// vlxcamera.cpp -- the camera.

int VlxCameraTransform(VlxWidget *pWidget, const VlxTransform *pTransform);
int VlxBoundingSphere(VlxWidget *pWidget, Tcl_Obj *pSearch, int *pFound,
                      double *pRadius, double *pX, double *pY, double *pZ);

// ---------------------------------------------------------------------------
// vlxitem.cpp -- the item framework.

VlxItem *VlxItemCreate(VlxWidget *pWidget, int objc, Tcl_Obj *const objv[],
                       VlxItem *pTemplate);
VlxItem *VlxItemCreateFrom(VlxWidget *pWidget, const VlxItemType *pType,
                           VlxItem *pItem, int objc, Tcl_Obj *const objv[]);
void VlxItemDelete(VlxItem *pItem);
void VlxItemReleaseOptionTables(VlxWidget *pWidget);
int VlxItemConfigure(VlxWidget *pWidget, VlxItem *pItem, int objc,
                     Tcl_Obj *const objv[]);
void VlxItemConfigureCommit(VlxItem *pItem);
void VlxItemConfigureRollback(VlxItem *pItem);
int VlxItemCget(VlxWidget *pWidget, VlxItem *pItem, Tcl_Obj *pOption);
int VlxItemConfigureInfo(VlxWidget *pWidget, VlxItem *pItem,
                         Tcl_Obj *pOption);
void VlxItemCoords(VlxItem *pItem, Tcl_Obj *pList);
void VlxItemGetType(VlxItem *pItem, Tcl_Obj *pObj);
void VlxItemStatistics(VlxItem *pItem, Tcl_WideInt aCount[2]);
float VlxItemDepth(const VlxTransform *pProjection, VlxItem *pItem);
int VlxGetCoords(int objc, Tcl_Obj *const objv[], int *pnList,
                 Tcl_Obj *const **papList);
int VlxItemIsOverlay(const VlxItem *pItem);

// Whether the item is a drawn 3-D item: of a kind that is drawn and is not
// an overlay (so neither a light nor a 2-D overlay). Such items make the
// draw list and take part in depth, statistics, bounding boxes and spheres.
static inline int VlxItemIsDrawn3d(const VlxItem *pItem) {
    return pItem->pType->xDraw != NULL && pItem->pType->xOverlay == NULL;
}

// The item kinds, in the order of ItemTypeNames.
const VlxItemType *VlxPolygon(void);        // vlxpolygon.cpp
const VlxItemType *VlxLight(void);          // vlxlight.cpp
const VlxItemType *Vlx2dLine(void);         // vlxoverlay2d.cpp
const VlxItemType *VlxText(void);           // vlxtext.cpp
const VlxItemType *VlxLine(void);           // vlxline.cpp
const VlxItemType *VlxPoint(void);          // vlxline.cpp
const VlxItemType *Vlx2dPolygon(void);      // vlxoverlay2d.cpp
const VlxItemType *VlxLabel(void);          // vlxtext.cpp

int VlxDrawLights(VlxWidget *pWidget);      // vlxlight.cpp

// The triangles that fill one face of a polygon item, as it is drawn and
// hit (VlxPolygonFaceTriangles): nTriangle triangles, either the fan from
// the face's first corner iFirst, (iFirst, iFirst + i + 1, iFirst + i + 2)
// for triangle i, when aPoint is null, or else three points of aPoint per
// triangle. VlxPolygonTriangle gives triangle i's points and places.
typedef struct VlxFaceTriangles {
    int nTriangle;
    int iFirst;
    const VlxFacePoint *aPoint;
} VlxFaceTriangles;
VlxFaceTriangles VlxPolygonFaceTriangles(const VlxItem *pItem, int f);
void VlxPolygonTriangle(const VlxItem *pItem, const VlxFaceTriangles *pTri,
                        int i, VlxFacePoint aQ[3], VlxVertex aV[3]);
int VlxPolygonFaceCount(const VlxItem *pItem);
void VlxPolygonSpans(const VlxWidget *pWidget, size_t aCount[2]);

// A polygon record made from an indexed triangle mesh, for
// VlxItemCreateFrom; the corners' indices are overwritten (vlxpolygon.cpp;
// see there).
VlxItem *VlxPolygonFromTriangles(VlxWidget *pWidget, int nFace,
                                 const VlxVertex *aPoint, int nPoint,
                                 unsigned int *aCorner);

// Releases the GL texture object of a texture value, if it has one, in the
// context of the widget that made it (vlxpolygon.cpp).
void VlxTexImageRelease(VlxTexImage *pTexImage);

// What the overlay kinds share (vlxoverlay2d.cpp): OverlayCoord truncates a
// window coordinate toward zero into the range +-OVERLAY_COORD_LIMIT, which
// the window system's 16-bit coordinates can carry.
enum { OVERLAY_COORD_LIMIT = 16384 };
int VlxOverlayCoord(double v);

// The pick volume of a viewport search: what OpenGL's selection would clip
// to, the camera projection (or, for overlays, the overview transform)
// narrowed to the pick rectangle. A vertex is inside when its clip
// coordinates (x, y, z, w) = aClip (x, y, z, 1) keep -sw <= x, y, z <= sw,
// s = 1 + slack; slack is 0 but in the test library, which widens and
// narrows the volume to tell stable cases from ties. aPlane holds the same
// six planes in the vertex space (inside where a x + b y + c z + d >= 0),
// a millionth farther out, for the boxes of an index.
struct VlxPickVolume {
    double aClip[16];               // row by row
    double aPlane[6][4];
    double scale;                   // 1 + slack
    int isEmpty;                    // 1: nothing is inside (no projection)
};

// vlxray.cpp -- the geometry of a pick ray.
//
// A pick looks along the ray through window point (x, y): from the point on
// the near plane (t = 0) to the point on the far plane (t = 1), both in world
// coordinates. 3-D faces are hit where the ray crosses them; lines, points
// and overlays when they meet the square of half side "reach" around the
// window point (VlxPickReach). All window coordinates are pixels, y down.
struct VlxPickRay {
    double x, y;                    // the window point
    double half;                    // half side of the pick square, >= 0.5
    double margin;                  // how far beyond it a wide line or point
                                    // can still be hit (VlxPickReach)
    int width, height;              // the window's size in pixels
    int has3d;                      // 0: no camera projection, no 3-D hit
    double aProj[16];               // world to clip coordinates, row by row
    double aInv[16];                // its inverse, device to world
    double aOrigin[3];              // the ray at t = 0 ...
    double aDir[3];                 // ... plus aDir at t = 1
    VlxPickVolume square;           // the frustum of the pick square
                                    // widened by PICK_GUARD, empty without
                                    // a 3-D part: where faces are sought
};
// The tube around a pick ray (VlxPickRayTube) in which lies whatever the
// ray can cross, rounding included: every point of the frustum of the
// square of half side PICK_GUARD around the window point lies, for t its
// own place on the ray (the foot of its perpendicular), at a t from tLo to
// tHi, and within reach + grow (t - tLo) (in distance) of the ray's point
// aOrigin + t aDir.
struct VlxPickTube {
    double aOrigin[3];              // the ray of the VlxPickRay
    double aDir[3];
    double reach;                   // >= 0
    double grow;                    // >= 0
    double tLo, tHi;
};
struct VlxPickHit {
    int iFace;                      // the part: face, segment, point; -1
    double aPoint[3];               // 3-D: the world point of the hit
    double depth;                   // 3-D: its window depth, 0 to 1
    double dist;                    // 3-D: its window distance from (x, y)
    float layer;                    // overlays: the stacking key
};
void VlxPickRaySetup(VlxWidget *pWidget, double x, double y, double half,
                     VlxPickRay *pRay);
VlxItem *VlxPickItem(VlxWidget *pWidget, double x, double y,
                     double closeenough);
double VlxPickReach(const VlxPickRay *pRay, double width);
int VlxPickRayTube(const VlxPickRay *pRay, VlxPickTube *pTube);
int VlxPickCloser(const VlxPickHit *pHit, const VlxPickHit *pThan);
int VlxPickTriangle(const VlxPickRay *pRay, const VlxVertex *pA,
                    const VlxVertex *pB, const VlxVertex *pC, double *pT,
                    double aUV[2]);
void VlxPickOnTriangle(const VlxPickRay *pRay, const VlxVertex *pA,
                       const VlxVertex *pB, const VlxVertex *pC,
                       const double aUV[2], VlxPickHit *pHit);
int VlxPickSegment(const VlxPickRay *pRay, const VlxVertex *pA,
                   const VlxVertex *pB, double reach, VlxPickHit *pHit);
int VlxPickPoint(const VlxPickRay *pRay, const VlxVertex *pP, double reach,
                 VlxPickHit *pHit);
int VlxPickSegment2d(const VlxPickRay *pRay, double x1, double y1, double x2,
                     double y2, double reach);

void VlxPickVolumeSetup(const VlxTransform *pClip, double slack,
                        VlxPickVolume *pVol);
void VlxPickRayVolume(const VlxPickRay *pRay, double grow,
                      VlxPickVolume *pVol);
// How far, in pixels, the frustum that narrows a pick's candidates reaches
// beyond what the kinds' xPick can hit: a guard against rounding, which
// costs little more than the frustum itself (both are double precision).
#define PICK_GUARD 0.01
int VlxPickVolumeBox(const VlxPickVolume *pVol, const float aBox[6]);
int VlxPickVolumeTriangle(const VlxPickVolume *pVol, const VlxVertex *pA,
                          const VlxVertex *pB, const VlxVertex *pC,
                          double aDepth[2]);
int VlxPickVolumeSegment(const VlxPickVolume *pVol, const VlxVertex *pA,
                         const VlxVertex *pB, double aDepth[2]);
int VlxPickVolumePoint(const VlxPickVolume *pVol, const VlxVertex *pP,
                       double aDepth[2]);

// vlxbvh.cpp -- bounding volume hierarchies over boxes (six floats each:
// least x y z, greatest x y z), for hit tests: an item's parts, the scene's
// draw list.
typedef int VlxBvhVisit(void *pCtx, int iPrim);
VlxBvh *VlxBvhBuild(const float *aBox, int nPrim);
void VlxBvhRefit(VlxBvh *pBvh, const float *aBox);
void VlxBvhFree(VlxBvh *pBvh);
int VlxBvhQuery(const VlxBvh *pBvh, const VlxPickVolume *pVol,
                VlxBvhVisit *xVisit, void *pCtx);
int VlxBvhNearest(const VlxBvh *pBvh, const VlxPickTube *pTube,
                  const double *pBound, VlxBvhVisit *xVisit, void *pCtx);
void VlxBoxOfVertices(const VlxVertex *aVertex, const int *aIndex, int n,
                      float aBox[6]);
VlxPickIndex *VlxPickIndexBuild(VlxItem *const *apDraw, size_t nDraw);
int VlxPickIndexFits(const VlxPickIndex *pIndex, VlxItem *const *apDraw,
                     size_t nDraw);
void VlxPickIndexRefit(VlxPickIndex *pIndex);
void VlxPickIndexFree(VlxPickIndex *pIndex);
int VlxPickIndexQuery(const VlxPickIndex *pIndex, const VlxPickVolume *pVol,
                      unsigned kindMask, int **paOrdinal);
VlxItem *VlxPickIndexItem(const VlxPickIndex *pIndex, int iOrdinal);
int VlxPickIndexSize(const VlxPickIndex *pIndex);

// vlxpick.cpp -- the exact hit of a window point on the items ("pick").
int VlxPick(VlxWidget *pWidget, double x, double y, double closeenough);
void VlxPickDestroy(VlxWidget *pWidget);

// vlxfill.cpp -- the triangles that fill an outline by the even-odd rule:
// of a 2dpolygon in window coordinates, and of a polygon's face, cut in its
// plane (VlxFillFace).
void VlxFillTriangulate(const VlxVertex *aPoint, int n, float **paOut,
                        int *pnOut);

enum {                              // VlxFillFace's answers
    VLX_FACE_FAN = 0,               // filled by the fan of its first corner
    VLX_FACE_CUT = 1,               // cut into the triangles appended
    VLX_FACE_FULL = 2               // the triangles would pass the limit
};
int VlxFillFace(const VlxVertex *aV, const int *aIdx, int n, int iBase,
                int nMax, VlxFacePoints *pOut);

// ---------------------------------------------------------------------------
// vlxscene.cpp -- the scene: the item table, identifiers, the draw list, the
// light slots, the overlay list, the redraw request, the pick pass and its
// index.

typedef struct VlxDrawContent VlxDrawContent;     // vlxdraw.cpp's, below

// A walk over the items in the order of the item table.
typedef struct VlxSceneIter {
    VlxWidget *pWidget;
    int iBucket;                    // the bucket after the one of pNext
    VlxItem *pNext;                 // the item to return next, or null
} VlxSceneIter;

// The identifiers of the items a viewport search hit, in the order the
// scene draws them (the 3-D items in draw-list order, then the overlays in
// the order of the overlay list), and, when asked for, for each the least
// and the greatest window depth of what was hit (aDepth[2 i],
// aDepth[2 i + 1]): the hit records OpenGL's selection would give. aId and
// aDepth are owned blocks or null, released with VlxHitsFree.
typedef struct VlxHits {
    int nId;
    int *aId;
    double *aDepth;
} VlxHits;

void VlxSceneInit(VlxWidget *pWidget);
void VlxSceneDestroy(VlxWidget *pWidget);
int VlxSceneInsert(VlxWidget *pWidget, VlxItem *pItem);
void VlxSceneReplace(VlxItem *pOld, VlxItem *pNew);
void VlxSceneRemove(VlxItem *pItem);
void VlxSceneTouch(VlxItem *pItem);
void VlxSceneChanged(VlxWidget *pWidget);
VlxItem *VlxSceneFind(VlxWidget *pWidget, int id);
VlxItem *VlxSceneFirst(VlxWidget *pWidget, VlxSceneIter *pIter);
VlxItem *VlxSceneNext(VlxSceneIter *pIter);
const VlxOverlay *VlxSceneOverlays(VlxWidget *pWidget);
void VlxSceneRedraw(VlxWidget *pWidget, int state);
void VlxSceneRedrawCancel(VlxWidget *pWidget);
void VlxScenePick(VlxWidget *pWidget, const float aRect[4], VlxHits *pOut);
void VlxSceneHitTest(VlxWidget *pWidget, const float aRect[4], double slack,
                     int withDepth, VlxHits *pOut);
size_t VlxScenePickCandidates(VlxWidget *pWidget, const VlxPickVolume *pNear,
                              const VlxPickVolume *pWide, unsigned wideMask,
                              VlxItem ***papItem);
void VlxHitsFree(VlxHits *pHits);
void VlxSceneCheck(VlxWidget *pWidget);

// ---------------------------------------------------------------------------
// vlxdraw.cpp -- drawing: the frame, its passes and the depth-sorted queue,
// after the GL state protocol above.

// Asks the processor to fetch the start of an item's block into the cache
// while the items before it are drawn, as the opaque pass, the depth-sorted
// queue and runs of items (xDrawRun) do, VLX_PREFETCH_AHEAD items ahead in
// the draw list: its order is the item table's, which scatters the records
// of a large scene over memory, and a frame of thousands of small items
// otherwise waits on memory for each. VLX_PREFETCH_BYTES covers the record
// and geometry of a one-face polygon.
enum { VLX_PREFETCH_BYTES = 448, VLX_PREFETCH_AHEAD = 8 };
static inline void VlxPrefetchItem(const VlxItem *pItem) {
    const char *p = (const char *)pItem;
    for (int k = 0; k < VLX_PREFETCH_BYTES; k += 64) __builtin_prefetch(p + k);
}

// A depth probe: the depth buffer's value (0 to 1) after the 3-D pass at
// window pixel (x, y), y down, which an overlay asked for while the overlay
// pass queued its drawing (VlxDrawDepthProbe).
struct VlxDepthProbe {
    int x, y;
    float depth;
};

// What a frame draws, as the scene hands it over: the draw list (nDraw
// items in one array, every item a visible drawn 3-D item) and the overlay
// list.
struct VlxDrawContent {
    VlxItem *const *apDraw;
    size_t nDraw;
    VlxOverlay *pOverlay;
};

// An off-screen picture of width x height pixels, drawn in parts: the part
// drawn now is the w x h pixels from (x, y) (from the picture's top-left
// corner), which land in the lower-left w x h pixels of the framebuffer
// bound, upside down by the projection when isFlipped (for a framebuffer
// that does not take its rows top first itself, as the window's buffer
// does: see VlxSurfaceOffscreenBegin). The whole picture in one part, in
// the window buffer's orientation, draws what the window shows at that
// size. xItem, when set, is called before each item is drawn (in the
// depth-sorted queue: before each of its queued calls); the export module
// gives gl2ps the items' line widths through it. xText, when set, is
// called by the text kinds in place of drawing each line of a text: the
// nByte bytes of zLine in font and the colour aRGBA (its alpha as drawn),
// the baseline starting at window pixel (x, y); the export module writes
// texts as text through it. Both take clientData.
struct VlxDrawTarget {
    int width, height;
    int x, y, w, h;
    int isFlipped;
    void (*xItem)(VlxWidget *pWidget, VlxItem *pItem, ClientData clientData);
    void (*xText)(VlxWidget *pWidget, const char *zLine, int nByte,
                  Tk_Font font, const float aRGBA[4], double x, double y,
                  ClientData clientData);
    ClientData clientData;
};

int VlxDrawServe(VlxWidget *pWidget, int state);
void VlxDrawFrame(VlxWidget *pWidget, const VlxDrawContent *pContent);
void VlxDrawPicture(VlxWidget *pWidget, const VlxDrawContent *pContent,
                    const VlxDrawTarget *pTarget);
void VlxDrawQueue(VlxWidget *pWidget, VlxDrawProc *xCallback, VlxItem *pItem,
                  ClientData iArg, float depth);
void VlxDrawQueueRun(VlxWidget *pWidget);
void VlxDrawOverlayBegin(VlxWidget *pWidget);
const VlxTransform *VlxDrawFrameProjection(const VlxWidget *pWidget);
int VlxDrawDepthProbe(VlxWidget *pWidget, double x, double y);
float VlxDrawProbeDepth(const VlxWidget *pWidget, int iProbe);
void VlxDrawRelease(VlxWidget *pWidget);

// What the scene hands a frame (vlxscene.cpp); the test library's
// selection pass draws it too.
void VlxSceneContent(VlxWidget *pWidget, VlxDrawContent *pContent);

// ---------------------------------------------------------------------------
// vlxmain.cpp -- package entry, the widget record and its life.
int Vorlix_Init(Tcl_Interp *interp);
int Vorlix_SafeInit(Tcl_Interp *interp);
int Drapen_Init(Tcl_Interp *interp);

// vlxcommand.cpp -- the widget command and ::vorlix::transform.
int VlxWidgetCommand(ClientData clientData, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]);
int VlxTransformCommand(ClientData clientData, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]);

// vlxsnapshot.cpp -- "snapshot": the scene drawn off screen into a photo.
int VlxSnapshotCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]);
// The size of the picture that snapshot and export draw when no size is
// given: the window's, or the size it asks for while it has never been
// laid out.
void VlxPictureDefaultSize(VlxWidget *pWidget, int *pWidth, int *pHeight);
// Checks a picture size asked for: sides from 1 to nMax pixels; TCL_ERROR
// with a message naming the limit otherwise.
int VlxPictureSizeCheck(Tcl_Interp *interp, int width, int height, int nMax);
// Reads the option word objv[i] of snapshot's or export's option-value
// pairs: its index in azOption into *piOption, TCL_OK when a value follows;
// TCL_ERROR with Tcl's message for an unknown option, or "value for ...
// missing".
int VlxPictureOption(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                     int i, const char *const azOption[], int *piOption);

// vlxexport.cpp -- "export": the scene as vector graphics, through gl2ps.
int VlxExportCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]);

// vlximport.cpp -- the import subcommand: polygon items from mesh files.
int VlxImportCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]);
int VlxImportMemory(VlxWidget *pWidget, const char *zName, const void *pData,
                    size_t nByte, const char *zFormat, int objc,
                    Tcl_Obj *const objv[]);

// vlxcolormap.cpp -- ::vorlix::colormap, values to colour lists.
int VlxColormapCommand(ClientData clientData, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]);

// vlxconfig.cpp -- the widget's options: configure and cget.
int VlxWidgetConfigure(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]);
int VlxWidgetCget(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]);

// ---------------------------------------------------------------------------
// src/surface -- the window system: the binding of a GL context to the
// widget's window, the kept picture of the saveunder modes and the 2-D
// drawing into it, and the text raster. A second surface (another window
// system, or an off-screen one) implements these calls and nothing else.
// Each function works on pWidget->glContext; a widget without a context
// draws nothing, and these functions then do nothing and report failure.

// Tk's window-creation class procedure body: chooses a visual with RGBA
// colour and a depth buffer of at least 24 bits, with the most samples per
// pixel up to pWidget->multisample (none when there is no such visual),
// makes the native window under parent with it, creates the context,
// attaches and makes it current. Sets pWidget->multisample to the samples
// of the visual (0 when it is not multisampled) and pWidget->depthBits to
// the bits of its depth buffer.
// Returns the window; on failure of the GL part leaves one of the messages
// "vorlix: couldn't choose pixel format", "couldn't create context" or
// "couldn't set drawable" in pWidget->interp and glContext null.
Window VlxSurfaceCreateWindow(VlxWidget *pWidget, Window parent);
int VlxSurfaceAttach(VlxWidget *pWidget);        // MapNotify
void VlxSurfaceDetach(VlxWidget *pWidget);       // UnmapNotify
int VlxSurfaceMakeCurrent(VlxWidget *pWidget);   // 1 when current
void VlxSurfaceResize(VlxWidget *pWidget, int width, int height);
void VlxSurfaceBounds(VlxWidget *pWidget, int *pWidth, int *pHeight);
void VlxSurfacePresent(VlxWidget *pWidget);
// Releases the context and all the surface holds, the kept picture included.
void VlxSurfaceDestroy(VlxWidget *pWidget);

// The kept picture of the saveunder modes: a picture of the window's size
// that the surface holds, pWidget->pixmapwidth x pixmapheight (0 x 0 when
// there is none). The GL picture is read into it, the overlays are drawn
// over it with a pen, and the window is shown it by one copy.
//
// PixmapEnsure makes it exist at the window's present size, replacing one of
// another size; returns 1, or 0 when no picture of that size can be had (no
// area, too large, refused by the window system), and then none is kept.
int VlxSurfacePixmapEnsure(VlxWidget *pWidget);
// Releases the kept picture, if any; its size becomes 0 x 0.
void VlxSurfacePixmapFree(VlxWidget *pWidget);
// Copies the kept picture onto the window; the picture must exist.
void VlxSurfacePixmapShow(VlxWidget *pWidget);
// Copies the finished GL picture into the kept picture; nothing without one.
void VlxSurfaceReadIntoPixmap(VlxWidget *pWidget);

// The 2-D drawing into the kept picture. A pen holds the colour (and the
// font, when one is given) of one item's figures: red, green and blue of
// pColor clamped to 0..1, opaque, alpha ignored. PenCreate returns null when
// there is no kept picture; every drawing call then does nothing, and
// PenFree takes null. Take a pen per item and free it before the redraw
// ends: it holds window-system resources that the counters count.
// Coordinates are window pixels, y down, within the window system's 16-bit
// range (VlxOverlayCoord gives such values).
VlxSurfacePen *VlxSurfacePenCreate(VlxWidget *pWidget, const VlxColor *pColor,
                                   Tk_Font font);
void VlxSurfacePenFree(VlxSurfacePen *pPen);
// Fills the polygon of nPoint points aXY = x y x y ...; the outline may be
// concave or cross itself, the even-odd rule decides what is inside.
void VlxSurfaceFillPolygon(VlxSurfacePen *pPen, const int *aXY, int nPoint);
// Draws a one-pixel line from (x1, y1) to (x2, y2), both ends included.
void VlxSurfaceDrawLine(VlxSurfacePen *pPen, int x1, int y1, int x2, int y2);
// Draws nByte bytes of the UTF-8 string zText in the pen's font, which it
// must have, with the baseline starting at (x, y).
void VlxSurfaceDrawText(VlxSurfacePen *pPen, const char *zText, int nByte,
                        int x, int y);

// The raster of a text for OpenGL: draws nByte bytes of zText in font, black
// on white, into a picture of w x h pixels (both positive) with the baseline
// starting at (0, baseline), and fills aRgb, 3 * w * h bytes, with its red,
// green and blue bytes, rows top first. Returns 1; returns 0, with aRgb
// undefined, when the widget has no context or no image comes back.
int VlxSurfaceRasterText(VlxWidget *pWidget, Tk_Font font, const char *zText,
                         int nByte, int w, int h, int baseline,
                         unsigned char *aRgb);

// Off-screen drawing into a framebuffer of the surface's own, for pictures
// of any size whether the window is mapped, covered or not (snapshot).
//
// OffscreenBegin makes the widget's context current and directs its
// drawing into a framebuffer of w x h pixels with the window's depth bits
// and samples per pixel (the surface may keep a small one from one picture
// to the next); returns 1, or 0 with a message in interp and nothing kept
// when the widget has no context, the driver offers no framebuffer
// objects, or none of that size can be made. *pIsTurned says whether the
// framebuffer takes its rows top first, as the window's buffer; if not,
// the caller draws upside down (VlxDrawTarget.isFlipped). OffscreenMax
// (context current) is the largest side such a framebuffer and its
// viewport may have. OffscreenRead fills aRgba with the rows y to
// y + nRow - 1 of the lower-left w x h pixels drawn, 4 bytes each, lower
// rows first, resolving a multisampled framebuffer at the first rows (y
// 0) of each picture drawn; OffscreenDepthReadable
// says whether glReadPixels reads its depth (not when multisampled).
// OffscreenEnd directs
// drawing to the window again and releases the framebuffer unless it
// keeps it; safe after a failed Begin.
int VlxSurfaceOffscreenBegin(VlxWidget *pWidget, Tcl_Interp *interp, int w,
                             int h, int *pIsTurned);
int VlxSurfaceOffscreenMax(VlxWidget *pWidget);
void VlxSurfaceOffscreenRead(VlxWidget *pWidget, int w, int h, int y,
                             int nRow, unsigned char *aRgba);
int VlxSurfaceOffscreenDepthReadable(VlxWidget *pWidget);
void VlxSurfaceOffscreenEnd(VlxWidget *pWidget);

// vlxslots.cpp -- a pool of slots of one size (a multiple of 64 bytes, each
// 64-byte aligned), each held by one owner, that can be laid out in an
// order: Take and Give one slot (Give returns the slots still held; at 0
// the pool holds no memory); OrderBegin, then OrderNext for the slots in
// the order wanted (returns the slot's new address, which its owner must
// take), then OrderEnd, which moves the others and tells their owners
// through xRelocate.
typedef struct VlxSlotPool VlxSlotPool;
typedef void VlxSlotRelocateProc(void *pOwner, void *pSlot);
VlxSlotPool *VlxSlotPoolNew(size_t nSlotBytes, VlxSlotRelocateProc *xRelocate);
void VlxSlotPoolFree(VlxSlotPool *pPool);
size_t VlxSlotPoolLive(const VlxSlotPool *pPool);
void *VlxSlotTake(VlxSlotPool *pPool, void *pOwner);
size_t VlxSlotGive(VlxSlotPool *pPool, void *pSlot);
void VlxSlotPoolOrderBegin(VlxSlotPool *pPool);
void *VlxSlotPoolOrderNext(VlxSlotPool *pPool, void *pSlot);
void VlxSlotPoolOrderEnd(VlxSlotPool *pPool);

// vlxparts.cpp -- a job in parts at once, one thread each: the processors
// this process may run on, how many parts a job of nUnit units takes
// (each at least nUnitMin, at most nPartMax), and one step of it, which
// calls xPart(pData, i) for every part i, part 0 in the calling thread,
// and returns when all are done.
enum { VLX_PARTS_MAX = 8 };
typedef void VlxPartProc(void *pData, int iPart);
long VlxProcessorCount(void);
int VlxPartCount(size_t nUnit, size_t nUnitMin, int nPartMax);
void VlxRunParts(int nPart, VlxPartProc *xPart, void *pData);

#ifdef __cplusplus
}

static_assert(sizeof(VlxTransform) == 16 * sizeof(float),
              "a transform is its sixteen floats, without padding");
static_assert(sizeof(VlxVertex) == 3 * sizeof(float),
              "a vertex array is a block of floats, three per vertex");
static_assert(offsetof(VlxColor, alpha) - offsetof(VlxColor, red) ==
                  3 * sizeof(float),
              "colour components are handed to OpenGL as one RGBA array");
static_assert(offsetof(VlxItem, pWidget) == 0,
              "the -tags option tells an item record by its first word");

// The largest power of two not above n (1 for n below 2), for table and
// block sizes that must stay within VLX_BLOCK_MAX.
constexpr size_t VlxFloorPow2(size_t n) {
    return n < 2 ? 1 : 2 * VlxFloorPow2(n / 2);
}

// The rule of a list of world points x y z ... of nMin to nMax points (nMax
// -1: any number), with the messages every kind of world points gives.
constexpr VlxCoordRule VlxWorldCoordRule(int nMin, int nMax) {
    return VlxCoordRule{3, 3, nMin, nMax, {nullptr, 0},
                        {"Invalid coordinates list: ", 1},
                        {"Insufficient coordinates: ", 1},
                        {"Too many coordinates: ", 1}};
}

// vlxmatrix.cpp -- where world point (x, y, z) appears in a window of
// width x height pixels under the camera projection pProjection: column *pX
// and row *pY in pixels from the window's top-left corner, unrounded; a
// point in the camera's plane gives values that are no finite numbers. The
// arithmetic keeps the point's precision: an item's vertex (float) is
// mapped in single precision, a point a script gives (double) in double.
void VlxWorldToWindow(const VlxTransform *pProjection, int width, int height,
                      float x, float y, float z, double *pX, double *pY);
void VlxWorldToWindow(const VlxTransform *pProjection, int width, int height,
                      double x, double y, double z, double *pX, double *pY);
// Its last step, also of every other mapping to window pixels: device point
// (dx, dy), -1 to 1 across the window either way, to column *pX and row *pY
// of a window of width x height pixels. (dx + 1) / 2 and dx / 2 + 1 / 2 are
// the same number to the last bit, as halving is exact, so this spelling
// also stands for the one the older mappings used.
inline void VlxDeviceToWindow(double dx, double dy, int width, int height,
                              double *pX, double *pY) {
    *pX = (dx + 1.0) * 0.5 * width;
    *pY = (dy + 1.0) * 0.5 * height;
}

// A scoped holder for a temporary block from VlxAlloc: the block is released
// on every path out of the scope.
template <typename T>
class VlxScoped {
  public:
    explicit VlxScoped(T *p = nullptr) : p_(p) {}
    ~VlxScoped() { VlxFree(p_); }
    VlxScoped(const VlxScoped &) = delete;
    VlxScoped &operator=(const VlxScoped &) = delete;
    T *get() const { return p_; }
    T &operator[](size_t i) const { return p_[i]; }
    void reset(T *p) { if (p != p_) { VlxFree(p_); p_ = p; } }
    T *release() { T *p = p_; p_ = nullptr; return p; }
  private:
    T *p_;
};
#endif

#endif // VLXINT_H
