// vlxbind.cpp -- item bindings and the current item: "bind".
//
// Bindings live in one Tk binding table per widget, made at the first
// "bind". Its binding objects are Tk_Uids: a tag's name, or the decimal
// string of an identifier. An event for an item is dispatched with
// Tk_BindEvent to the Uids of the item's tags, then "all", then its
// identifier, so Tk's own event-pattern machinery does the matching and the
// percent substitution.
//
// The current item is the item under the pointer, as the pick subcommand
// finds it (VlxPickItem); it carries the tag "current" in the tag store
// while it is current. An event handler on the widget's window keeps it up
// to date on Enter, Leave, Motion and button events, and sends Leave to the
// item that stops being current and Enter to the one that becomes current.
// While a button is held the current item stays (an implicit grab), and it
// is picked again on release. After every redraw the item under a still
// pointer is picked again, since the scene may have moved. Nothing is
// picked while no binding exists.
//
// Motion events are picked one by one, as they arrive: Tk collapses the
// motion events waiting in its queue into the last of them (its default
// motion compression), so when they come faster than the picks run, the
// picks follow the latest position and never queue up.
//
// Owns: the binding table, the set of bound objects, the current item's
// pointers and the window's pointer-event handler. Calls: the pick engine,
// the tag store and Tk's binding functions. The scene calls in, through the
// observers VlxBindInit sets in the widget record, when an item leaves
// (VlxBindItemLeaving) and after a redraw (VlxBindRedrawn).

#include "vlxInt.h"

#include <stdio.h>
#include <string.h>

namespace {

// The events a binding may name: items get no keyboard focus.
const unsigned long BIND_EVENT_MASK =
    ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
    PointerMotionMask | Button1MotionMask | Button2MotionMask |
    Button3MotionMask | Button4MotionMask | Button5MotionMask |
    ButtonMotionMask | MouseWheelMask;

// The events the window's handler takes.
const unsigned long HANDLER_MASK =
    EnterWindowMask | LeaveWindowMask | PointerMotionMask | ButtonPressMask |
    ButtonReleaseMask | MouseWheelMask;

const unsigned ALL_BUTTONS =
    Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The state mask of button number b, 0 beyond button 5.
unsigned buttonMask(unsigned b) {
    return b >= 1 && b <= 5 ? (unsigned)Button1Mask << (b - 1) : 0u;
}

// Whether any binding object has a binding: only then is anything picked.
bool hasBindings(const VlxWidget *pWidget) {
    return pWidget->bindingTable != nullptr &&
           pWidget->boundTable.numEntries > 0;
}

// The binding object of the word pWord: the Uid of an identifier's decimal
// string when the word is all digits, else the Uid of the tag name. A word
// that is empty or holds a search expression's operator, parenthesis,
// comma or white space is refused with a message in interp.
int bindObject(Tcl_Interp *interp, Tcl_Obj *pWord, ClientData *pObject) {
    int n;
    const char *z = Tcl_GetStringFromObj(pWord, &n);
    bool isDigits = n > 0;
    for (int i = 0; i < n; i++) {
        if (z[i] < '0' || z[i] > '9') isDigits = false;
        if (strchr(" \t\n\r\v\f!^()&|,", z[i]) != nullptr || z[i] == '\0') {
            n = 0;                                  // refused below
            break;
        }
    }
    if (n == 0) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "bad tag or identifier \"", z,
                         "\": bind takes one tag name or item identifier, "
                         "not a search expression", (char *)nullptr);
        return TCL_ERROR;
    }
    if (isDigits) {
        Tcl_WideInt id;
        if (Tcl_GetWideIntFromObj(nullptr, pWord, &id) == TCL_OK) {
            char zId[32];
            snprintf(zId, sizeof(zId), "%lld", (long long)id);
            *pObject = (ClientData)Tk_GetUid(zId);
            return TCL_OK;
        }
    }
    *pObject = (ClientData)Tk_GetUid(z);
    return TCL_OK;
}

// Brings the entry of pObject in the set of bound objects up to date with
// the binding table; when no binding is left, no item is current. Leaves
// the interpreter result empty.
void boundUpdate(VlxWidget *pWidget, Tcl_Interp *interp, ClientData pObject) {
    Tk_GetAllBindings(interp, pWidget->bindingTable, pObject);
    int n = 0;
    if (Tcl_ListObjLength(nullptr, Tcl_GetObjResult(interp), &n) != TCL_OK) {
        n = 1;
    }
    Tcl_ResetResult(interp);
    Tcl_HashEntry *pEntry = Tcl_FindHashEntry(&pWidget->boundTable,
                                              (const char *)pObject);
    if (n > 0 && pEntry == nullptr) {
        int isNew;
        Tcl_CreateHashEntry(&pWidget->boundTable, (const char *)pObject,
                            &isNew);
    } else if (n == 0 && pEntry != nullptr) {
        Tcl_DeleteHashEntry(pEntry);
    }
    if (!hasBindings(pWidget) && pWidget->pCurrent != nullptr) {
        // Without bindings nothing keeps the current item up to date: it
        // stops being current, without an event.
        VlxRemoveTagFromItem(pWidget, pWidget->pCurrentTag, pWidget->pCurrent);
        pWidget->pCurrent = nullptr;
    }
}

// Dispatches pEvent through the binding table to the item pItem: its tags,
// "all" and its identifier. The object list is made before any script
// runs, so a script may delete the item. The caller preserves the widget.
void dispatchToItem(VlxWidget *pWidget, VlxItem *pItem, XEvent *pEvent) {
    if (!hasBindings(pWidget) || pItem == nullptr) return;
    Tcl_Obj *pTags = VlxIncrRefCount(Tcl_NewListObj(0, nullptr));
    VlxGetTags(pItem, pTags);
    int nTag = 0;
    Tcl_Obj **apTag = nullptr;
    Tcl_ListObjGetElements(nullptr, pTags, &nTag, &apTag);
    ClientData aStatic[16];
    ClientData *aObject = aStatic;
    if (nTag + 2 > 16) {
        aObject = (ClientData *)VlxAlloc((size_t)(nTag + 2) * sizeof(ClientData));
    }
    int n = 0;
    for (int i = 0; i < nTag; i++) {
        aObject[n++] = (ClientData)Tk_GetUid(Tcl_GetString(apTag[i]));
    }
    aObject[n++] = (ClientData)Tk_GetUid("all");
    char zId[32];
    snprintf(zId, sizeof(zId), "%d", pItem->id);
    aObject[n++] = (ClientData)Tk_GetUid(zId);
    VlxDecrRefCount(pTags);

    Tk_BindEvent(pWidget->bindingTable, pEvent, pWidget->tkwin, n, aObject);
    if (aObject != aStatic) VlxFree(aObject);
}

// A crossing event of type eType made from the pointer event pFrom: the
// pointer fields that motion, button and crossing events share.
void crossingFrom(const XEvent *pFrom, int eType, XEvent *pOut) {
    *pOut = *pFrom;
    pOut->xcrossing.type = eType;
    pOut->xcrossing.mode = NotifyNormal;
    pOut->xcrossing.detail = NotifyAncestor;
    pOut->xcrossing.same_screen = True;
    pOut->xcrossing.focus = False;
}

// Makes the item under the pointer of the last pointer event current:
// Leave to the old item, then Enter to the new one, when it changes. While
// a button is held nothing changes. A script run by these events may
// delete items or destroy the widget (the caller preserves it); a change
// asked for meanwhile is ignored.
void pickCurrent(VlxWidget *pWidget) {
    if (pWidget->inPick || pWidget->isDestroyed || !hasBindings(pWidget)) {
        return;
    }
    XEvent *pEv = &pWidget->pickEvent;
    unsigned state = pEv->type == 0 ? 0u : pEv->xmotion.state;
    if (((state & ALL_BUTTONS) | pWidget->buttonsDown) != 0) return;

    VlxItem *pNew = nullptr;
    if (pWidget->pointerInside && pEv->type != LeaveNotify) {
        pWidget->nPick++;
        pNew = VlxPickItem(pWidget, pEv->xmotion.x, pEv->xmotion.y,
                           pWidget->closeenough);
    }
    if (pNew == pWidget->pCurrent) return;

    pWidget->inPick = 1;
    pWidget->pNewCurrent = pNew;
    if (pWidget->pCurrent != nullptr) {
        XEvent leave;
        crossingFrom(pEv, LeaveNotify, &leave);
        dispatchToItem(pWidget, pWidget->pCurrent, &leave);
        if (pWidget->isDestroyed) return;
        if (pWidget->pCurrent != nullptr) {
            VlxRemoveTagFromItem(pWidget, pWidget->pCurrentTag,
                                 pWidget->pCurrent);
            pWidget->pCurrent = nullptr;
        }
    }
    // The Leave script may have deleted the new item (the scene's hook
    // clears pNewCurrent then).
    pNew = pWidget->pNewCurrent;
    pWidget->pNewCurrent = nullptr;
    pWidget->inPick = 0;
    if (pNew == nullptr) return;
    pWidget->pCurrent = pNew;
    VlxAddTagToItem(pWidget, pWidget->pCurrentTag, pNew);
    XEvent enter;
    crossingFrom(pEv, EnterNotify, &enter);
    pWidget->inPick = 1;
    dispatchToItem(pWidget, pNew, &enter);
    if (!pWidget->isDestroyed) pWidget->inPick = 0;
}

// The window's handler of pointer events.
void bindEventProc(ClientData clientData, XEvent *pEvent) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    if (pWidget->isDestroyed) return;
    Tcl_Preserve(pWidget);
    switch (pEvent->type) {
        case MotionNotify:
            pWidget->pickEvent = *pEvent;
            pWidget->pointerInside = 1;
            pickCurrent(pWidget);
            dispatchToItem(pWidget, pWidget->pCurrent, pEvent);
            break;
        case ButtonPress: {
            // Pick with the state before the press, then hold the item.
            pWidget->pickEvent = *pEvent;
            pWidget->pointerInside = 1;
            pickCurrent(pWidget);
            pWidget->buttonsDown |= buttonMask(pEvent->xbutton.button);
            dispatchToItem(pWidget, pWidget->pCurrent, pEvent);
            break;
        }
        case ButtonRelease: {
            dispatchToItem(pWidget, pWidget->pCurrent, pEvent);
            if (pWidget->isDestroyed) break;
            unsigned mask = buttonMask(pEvent->xbutton.button);
            pWidget->buttonsDown &= ~mask;
            pWidget->pickEvent = *pEvent;
            pWidget->pickEvent.xbutton.state &= ~mask;
            pickCurrent(pWidget);
            break;
        }
        case EnterNotify:
            pWidget->pickEvent = *pEvent;
            pWidget->pointerInside = 1;
            pickCurrent(pWidget);
            break;
        case LeaveNotify:
            pWidget->pickEvent = *pEvent;
            pWidget->pointerInside = 0;
            pickCurrent(pWidget);
            break;
        case MouseWheelEvent:
            dispatchToItem(pWidget, pWidget->pCurrent, pEvent);
            break;
        default:
            break;
    }
    Tcl_Release(pWidget);
}

}  // namespace

extern "C" {

// Sets up the widget's part of bindings: no table yet, no current item, and
// the pointer-event handler on the window.
void VlxBindInit(VlxWidget *pWidget) {
    pWidget->bindingTable = nullptr;
    Tcl_InitHashTable(&pWidget->boundTable, TCL_ONE_WORD_KEYS);
    pWidget->pCurrentTag = VlxIncrRefCount(Tcl_NewStringObj("current", -1));
    pWidget->pCurrent = nullptr;
    pWidget->pNewCurrent = nullptr;
    memset(&pWidget->pickEvent, 0, sizeof(pWidget->pickEvent));
    Tk_CreateEventHandler(pWidget->tkwin, HANDLER_MASK, bindEventProc, pWidget);
    pWidget->xItemLeaving = VlxBindItemLeaving;
    pWidget->xRedrawn = VlxBindRedrawn;
}

// Deletes the handler, the binding table and the set of bound objects when
// the widget goes, before its items; no event reaches an item afterwards.
void VlxBindDestroy(VlxWidget *pWidget) {
    Tk_DeleteEventHandler(pWidget->tkwin, HANDLER_MASK, bindEventProc, pWidget);
    if (pWidget->bindingTable != nullptr) {
        Tk_DeleteBindingTable(pWidget->bindingTable);
        pWidget->bindingTable = nullptr;
    }
    Tcl_DeleteHashTable(&pWidget->boundTable);
    Tcl_InitHashTable(&pWidget->boundTable, TCL_ONE_WORD_KEYS);
    pWidget->pCurrent = nullptr;
    pWidget->pNewCurrent = nullptr;
    if (pWidget->pCurrentTag != nullptr) {
        VlxDecrRefCount(pWidget->pCurrentTag);
        pWidget->pCurrentTag = nullptr;
    }
}

// bind TAG-OR-ID ?SEQUENCE? ?COMMAND?: without a sequence the list of bound
// sequences, with a sequence the script bound to it (empty when none), with
// a command the new binding: an empty command removes it, one that starts
// with "+" is appended to the script there. Errors: a word that is not a
// tag or identifier, Tk's message for a bad sequence, and events other
// than button, motion, crossing and mouse-wheel ones (the binding is not
// made then).
int VlxBindCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]) {
    ClientData pObject;
    if (bindObject(interp, objv[2], &pObject) != TCL_OK) return TCL_ERROR;
    if (pWidget->bindingTable == nullptr) {
        if (objc < 4) return TCL_OK;                // nothing bound yet
        pWidget->bindingTable = Tk_CreateBindingTable(interp);
    }
    if (objc == 3) {
        Tk_GetAllBindings(interp, pWidget->bindingTable, pObject);
        return TCL_OK;
    }
    const char *zSequence = Tcl_GetString(objv[3]);
    if (objc == 4) {
        const char *zScript = Tk_GetBinding(interp, pWidget->bindingTable,
                                            pObject, zSequence);
        if (zScript == nullptr) {
            // Tk leaves a message for a bad sequence, none for no binding.
            return Tcl_GetCharLength(Tcl_GetObjResult(interp)) > 0 ? TCL_ERROR
                                                                   : TCL_OK;
        }
        Tcl_SetObjResult(interp, Tcl_NewStringObj(zScript, -1));
        return TCL_OK;
    }

    const char *zScript = Tcl_GetString(objv[4]);
    if (zScript[0] == '\0') {
        if (Tk_DeleteBinding(interp, pWidget->bindingTable, pObject,
                             zSequence) != TCL_OK) {
            return TCL_ERROR;
        }
        boundUpdate(pWidget, interp, pObject);
        return TCL_OK;
    }
    int isAppend = zScript[0] == '+';
    unsigned long mask = Tk_CreateBinding(interp, pWidget->bindingTable,
                                          pObject, zSequence,
                                          zScript + isAppend, isAppend);
    if (mask == 0) return TCL_ERROR;
    if (mask & ~BIND_EVENT_MASK) {
        // A sequence with such events could never have been bound: the
        // binding holds only what was just made.
        Tk_DeleteBinding(interp, pWidget->bindingTable, pObject, zSequence);
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "requested illegal events; only button, "
                         "motion, enter, leave and mouse-wheel events may be "
                         "used", (char *)nullptr);
        return TCL_ERROR;
    }
    boundUpdate(pWidget, interp, pObject);
    return TCL_OK;
}

// The scene's hook for an item that leaves: a current item passes to its
// replacement pSuccessor (which has its identifier and tags), or stops
// being current without an event; the pointer's item is picked again at the
// next redraw, which the removal asks for.
void VlxBindItemLeaving(VlxWidget *pWidget, VlxItem *pItem,
                        VlxItem *pSuccessor) {
    if (pWidget->pCurrent == pItem) pWidget->pCurrent = pSuccessor;
    if (pWidget->pNewCurrent == pItem) pWidget->pNewCurrent = pSuccessor;
}

// After a redraw: the item under a still pointer may have changed, so it is
// picked again when bindings exist and the pointer is in the window.
void VlxBindRedrawn(VlxWidget *pWidget) {
    if (pWidget->isDestroyed || !pWidget->pointerInside ||
        !hasBindings(pWidget)) {
        return;
    }
    Tcl_Preserve(pWidget);
    pickCurrent(pWidget);
    Tcl_Release(pWidget);
}

}  // extern "C"
